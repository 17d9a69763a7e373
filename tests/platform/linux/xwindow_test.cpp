// A real window under Xvfb: the probe program opens a window, xdotool moves the pointer, clicks,
// scrolls and types, and the probe's report of what arrived is checked. Xvfb is started here on
// a display it picks itself; the test is skipped only when Xvfb or xdotool is not installed.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/quorl_loop.h"

extern char **environ;

namespace {

constexpr double STEP_SECONDS = 30;  // generous: CI machines are slow and noisy

bool on_path(const char *name) {
  const char *path = getenv("PATH");
  if (!path) return false;
  std::string all(path);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string candidate = all.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The environment of the children: ours with DISPLAY set and the host's overrides removed.
// Under the sanitizers the probe does not check leaks at exit: the X11 and D-Bus libraries that
// SDL loads keep allocations of their own (the host's own memory is checked in process).
std::vector<std::string> child_environment(const std::string &display) {
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=detect_leaks=0";
  for (char **e = environ; *e; e++) {
    if (!strncmp(*e, "DISPLAY=", 8) || !strncmp(*e, "SDL_VIDEODRIVER=", 16) ||
        !strncmp(*e, "QUORL_HOST_HEADLESS=", 20) || !strncmp(*e, "XAUTHORITY=", 11))
      continue;
    if (!strncmp(*e, "ASAN_OPTIONS=", 13)) {
      asan = std::string(*e) + ":detect_leaks=0";
      continue;
    }
    env.push_back(*e);
  }
  env.push_back(asan);
  env.push_back("DISPLAY=" + display);
  return env;
}

// Starts argv with fd `out_to` (1, or another number) writing into a pipe whose read end is
// returned in *read_end (non-blocking).
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> *env, int out_to, int *read_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], out_to);
  std::vector<char *> argv, envp;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  if (env) {
    for (const std::string &e : *env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  *read_end = fds[0];
  return pid;
}

// Lines read from a child's pipe, with waiting up to a deadline.
struct Lines {
  int fd = -1;
  std::string partial;
  std::vector<std::string> all;
  bool ended = false;

  void pump(double seconds) {
    struct pollfd p = {fd, POLLIN, 0};
    if (ended || poll(&p, 1, int(seconds * 1000)) <= 0) return;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) ended = true;
    if (n <= 0) return;
    partial.append(buf, size_t(n));
    size_t nl;
    while ((nl = partial.find('\n')) != std::string::npos) {
      all.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
  }
  // Waits until some line from `from` on satisfies pred; its index or -1 after the deadline.
  template <class Pred>
  int wait_for(size_t from, Pred pred) {
    double deadline = quorl_loop_monotonic() + STEP_SECONDS;
    for (;;) {
      for (size_t i = from; i < all.size(); i++)
        if (pred(all[i])) return int(i);
      double left = deadline - quorl_loop_monotonic();
      if (left <= 0 || ended) return -1;
      pump(left < 0.2 ? left : 0.2);
    }
  }
  int wait_line(size_t from, const std::string &line) {
    return wait_for(from, [&](const std::string &l) { return l == line; });
  }
  // The first line equal to `line` among those read so far, or -1; no waiting.
  int find(const std::string &line) const {
    for (size_t i = 0; i < all.size(); i++)
      if (all[i] == line) return int(i);
    return -1;
  }
};

void finish(pid_t pid, int *status) {
  if (pid <= 0) return;
  double deadline = quorl_loop_monotonic() + STEP_SECONDS;
  for (;;) {
    pid_t got = waitpid(pid, status, WNOHANG);
    if (got == pid || got < 0) return;
    if (quorl_loop_monotonic() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, status, 0);
      return;
    }
    usleep(10000);
  }
}

// Runs xdotool with the arguments and waits for it; its standard output.
std::string xdotool(const std::vector<std::string> &env, std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  int fd = -1;
  pid_t pid = spawn(args, &env, 1, &fd);
  if (pid < 0) return "";
  Lines out;
  out.fd = fd;
  double deadline = quorl_loop_monotonic() + STEP_SECONDS;
  while (!out.ended && quorl_loop_monotonic() < deadline) out.pump(0.2);
  close(fd);
  int status = 0;
  finish(pid, &status);
  std::string text;
  for (const std::string &l : out.all) text += l;
  return text + out.partial;
}

TEST(RealWindow, PointerWheelAndTypingArriveFromTheXServer) {
#ifndef QUORL_HOST_PROBE
  GTEST_SKIP() << "the probe program was not built";
#else
  if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  // Xvfb picks a free display and writes its number on fd 3 once it accepts connections.
  int display_fd = -1;
  pid_t xvfb = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, nullptr, 3,
                     &display_fd);
  ASSERT_GT(xvfb, 0);
  Lines xlines;
  xlines.fd = display_fd;
  int at = xlines.wait_for(0, [](const std::string &l) { return !l.empty(); });
  int xstatus = 0;
  if (at < 0) {
    kill(xvfb, SIGTERM);
    finish(xvfb, &xstatus);
    FAIL() << "Xvfb did not report a display";
  }
  std::string display = ":" + xlines.all[size_t(at)];
  std::vector<std::string> env = child_environment(display);

  int probe_fd = -1;
  pid_t probe = spawn({QUORL_HOST_PROBE}, &env, 1, &probe_fd);
  ASSERT_GT(probe, 0);
  Lines got;
  got.fd = probe_fd;

  auto step = [&](const std::vector<std::string> &args, const std::string &expect) {
    size_t from = got.all.size();
    xdotool(env, args);
    if (!expect.empty()) {
      EXPECT_GE(got.wait_line(from, expect), 0) << "after xdotool " << args[0] << ": " << expect;
    }
  };

  EXPECT_GE(got.wait_line(0, "ready"), 0);
  std::string wid = xdotool(env, {"search", "--sync", "--name", "^quorl-probe$"});
  ASSERT_FALSE(wid.empty());
  wid = wid.substr(0, wid.find_first_not_of("0123456789"));
  step({"windowfocus", wid}, "active 1");
  step({"mousemove", "--window", wid, "40", "30"}, "pointer 4 0 40 30");
  step({"click", "1"}, "pointer 3 0 40 30");
  step({"click", "5"}, "wheel 0 16");
  step({"click", "4"}, "wheel 0 -16");
  size_t typed_from = got.all.size();
  step({"type", "--delay", "20", "hello"}, "commit o");
  step({"key", "Left"}, "command move.left");
  step({"key", "shift+Return"}, "command insert.line");
  step({"key", "ctrl+s"}, "key s 8");
  step({"key", "ctrl+q"}, "stop");

  int probe_status = -1;
  finish(probe, &probe_status);
  while (!got.ended) got.pump(1);  // the rest of its output, up to its end
  close(probe_fd);
  kill(xvfb, SIGTERM);
  finish(xvfb, &xstatus);
  close(display_fd);

  EXPECT_TRUE(WIFEXITED(probe_status) && WEXITSTATUS(probe_status) == 0);
  std::string text;
  for (size_t i = typed_from; i < got.all.size(); i++)
    if (got.all[i].rfind("commit ", 0) == 0) text += got.all[i].substr(7);
  EXPECT_EQ(text, "hello");
  // The press came before its release, at the same place.
  int pressed = got.find("pointer 1 0 40 30");
  int released = got.find("pointer 3 0 40 30");
  EXPECT_GE(pressed, 0);
  EXPECT_LT(pressed, released);
  std::string all;
  for (const std::string &l : got.all) all += l + "\n";
  SCOPED_TRACE(all);
  EXPECT_EQ(got.find("key h 0"), -1);  // typed letters went to the field, not to key
#endif
}

}  // namespace
