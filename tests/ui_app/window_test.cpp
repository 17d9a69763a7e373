// A real window: under Xvfb, ui_app runs the counter package in an SDL window; xdotool clicks
// its button twice, the window is closed the way a window manager asks (WM_DELETE_WINDOW), the
// package's database (read with the sqlite3 program) holds the count, and the window's pixels
// captured with xwd are those of the headless PNG of the same two presses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/files/quorl_png.h"
#include "tests/ui_app/app_support.h"

namespace {

// The pixels of an xwd file of a 24-bit TrueColor window as opaque RGBA; empty when it is not one.
std::string xwd_rgba(const std::string &file, uint32_t *width, uint32_t *height) {
  if (file.size() < 100) return "";
  auto field = [&](int i) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(file.data()) + 4 * i;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  };
  const uint32_t header = field(0), format = field(2), w = field(4), h = field(5), order = field(7),
                 bpp = field(11), line = field(12), red = field(14), green = field(15), blue = field(16),
                 colours = field(19);
  const size_t start = size_t(header) + size_t(colours) * 12;
  if (format != 2 || bpp != 32 || red != 0xff0000 || green != 0xff00 || blue != 0xff || start + size_t(line) * h > file.size()) {
    return "";
  }
  std::string out(size_t(w) * h * 4, '\0');
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      const unsigned char *p = reinterpret_cast<const unsigned char *>(file.data()) + start + size_t(y) * line + 4 * x;
      const uint32_t v = order == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                                    : (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
      char *q = &out[(size_t(y) * w + x) * 4];
      q[0] = char((v >> 16) & 0xff);
      q[1] = char((v >> 8) & 0xff);
      q[2] = char(v & 0xff);
      q[3] = char(0xff);
    }
  }
  *width = w;
  *height = h;
  return out;
}

// Asks the window to close as a window manager does; 1 when the message was sent.
int ask_to_close(const std::string &display, unsigned long window);

class RealWindow : public ::testing::Test {
 protected:
  std::string dir, display;
  pid_t server = 0;
  void SetUp() override {
    dir = uiapp::scratch();
    for (const char *tool : {"Xvfb", "xdotool", "xwd", "sqlite3"}) {
      int status = 0;
      uiapp::shell(std::string("command -v ") + tool, &status);
      ASSERT_EQ(status, 0) << tool << " is missing: bash scripts/setup installs it";
    }
    // A display number of this process's own, so parallel runs do not meet.
    const int number = 200 + getpid() % 700;
    char name[16];
    std::snprintf(name, sizeof name, ":%d", number);
    display = name;
    server = fork();
    if (server == 0) {
      execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    struct stat st;
    for (int i = 0; i < 500 && stat(socket.c_str(), &st) != 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(stat(socket.c_str(), &st), 0) << "Xvfb did not start on " << display;
  }
  void TearDown() override {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
  // The windowed run's environment. Under the sanitizers it does not check leaks at exit: the X11
  // and D-Bus libraries SDL loads keep allocations of their own (the headless runs check ours).
  uiapp::Env windowed(uiapp::Env more) {
    const char *asan = std::getenv("ASAN_OPTIONS");
    more.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && asan[0] ? ":" : "") + "detect_leaks=0"});
    more.push_back({"DISPLAY", display});
    return more;
  }
  std::string x(const std::string &command, int *status = nullptr) {
    return uiapp::shell("DISPLAY=" + display + " " + command + " 2>&1", status);
  }
};

// Pixels of the shot that differ from the PNG, and the first of them (index) in *first.
size_t differing(const std::string &shot, const QuorlPngImage &png, size_t *first) {
  size_t count = 0;
  *first = SIZE_MAX;
  for (size_t i = 0; i < shot.size() && i < 4ull * png.width * png.height; i++) {
    if (static_cast<uint8_t>(shot[i]) != png.pixels[i]) {
      count++;
      if (*first == SIZE_MAX) *first = i / 4;
    }
  }
  return count;
}

TEST_F(RealWindow, TwoClicksCountTwoAndTheWindowShowsTheHeadlessFrame) {
  uiapp::shell("mkdir -p '" + dir + "/data'");
  const std::string manifest = uiapp::source("examples/ui_app/counter/manifest.json");
  // The same two presses headless, at the window's density, give the frame to expect.
  uiapp::write_file(dir + "/presses.json",
                    R"({"presses":[{"x":91,"y":126},{"x":91,"y":126}],"png":"headless.png"})");
  const uiapp::Result r = uiapp::run({manifest, dir + "/presses.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  QuorlPngImage png = {};
  char err[256] = "";
  ASSERT_TRUE(quorl_png_read((dir + "/headless.png").c_str(), &png, err)) << err;

  const pid_t app = uiapp::start({manifest}, windowed({{"QUORL_UI_APP_DATA", dir + "/data"}}),
                                 dir + "/out.txt", dir + "/err.txt");
  ASSERT_GT(app, 0);
  int status = 0;
  std::string window = x("timeout 20 xdotool search --sync --onlyvisible --name '^manifest.json$'", &status);
  window = window.substr(0, window.find('\n'));
  ASSERT_EQ(status, 0) << window << uiapp::read_file(dir + "/err.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The button is at (71, 106) from the window instance, which the flow places at (20, 20).
  for (int i = 0; i < 2; i++) {
    x("xdotool mousemove --window " + window + " 91 126 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const std::string db = uiapp::database(dir + "/data");
  EXPECT_FALSE(db.empty()) << "not exactly one package database";
  for (int i = 0; i < 250 && uiapp::query(db, "SELECT count FROM tally") != "2"; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The window shows the frame after the second click once it has been presented.
  uint32_t w = 0, h = 0;
  std::string shot;
  size_t wrong = SIZE_MAX, first = SIZE_MAX;
  for (int i = 0; i < 50 && wrong != 0; i++) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    x("xwd -silent -id " + window + " -out '" + dir + "/window.xwd'");
    shot = xwd_rgba(uiapp::read_file(dir + "/window.xwd"), &w, &h);
    if (!shot.empty() && w == png.width && h == png.height) wrong = differing(shot, png, &first);
  }
  ASSERT_TRUE(ask_to_close(display, std::strtoul(window.c_str(), nullptr, 10)));

  int raw = 0, exited = 0;
  for (int i = 0; i < 500 && !exited; i++) {
    exited = waitpid(app, &raw, WNOHANG) == app;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!exited) uiapp::finish(app);
  ASSERT_TRUE(exited) << "closing the window did not end ui_app";
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << uiapp::read_file(dir + "/err.txt");
  EXPECT_EQ(uiapp::query(db, "SELECT count FROM tally"), "2");

  ASSERT_FALSE(shot.empty()) << "not a 24-bit TrueColor xwd file";
  ASSERT_EQ(w, png.width);
  ASSERT_EQ(h, png.height);
  EXPECT_EQ(wrong, 0u) << "first differing pixel (" << first % w << ", " << first / w << ")";
  std::free(png.pixels);
}

TEST_F(RealWindow, TheSelfCheckPassesInItsWindow) {
  const uiapp::Result r = uiapp::run({uiapp::source("examples/ui_app/counter/manifest.json")},
                                     windowed({{"QUORL_EXAMPLE_CHECK", "1"}}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("PASS ui_app on cpu: manifest.json ran from its manifest", 0), 0u) << r.out << r.err;
}

}  // namespace

// Xlib last: its macros (None, Bool, Status) would clash with the test framework's names.
#include <X11/Xlib.h>

namespace {

int ask_to_close(const std::string &display, unsigned long window) {
  Display *d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const int ok = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XFlush(d);
  XCloseDisplay(d);
  return ok;
}

}  // namespace
