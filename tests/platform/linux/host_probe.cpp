// A small windowed program for the real-window test: opens one window with a focused text
// field and prints every event it receives as one line on standard output. Ctrl+Q ends it.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/linux/quorl_host.h"
#include "platform/paint/quorl_paint.h"
#include "platform/quorl_input.h"

namespace {

QuorlHost *the_host;
// Serves only as a unique address that identifies the focused text field; its value is never read.
int field;
int frames;

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  putchar('\n');
  // Output to a pipe is normally block-buffered, so without this flush a test waiting for a line
  // could stall until the buffer filled.
  fflush(stdout);
}

int commit(void *, const char *text, size_t length) {
  // The precision caps the print at length bytes, so the text needs no terminating zero.
  say("commit %.*s", int(length), text);
  return 1;
}
void compose(void *, const char *text, size_t length, int caret) { say("compose %.*s %d", int(length), text, caret); }
void command(void *, const char *name) { say("command %s", name); }
int caret(void *, double rect[4]) {
  rect[0] = 20, rect[1] = 10, rect[2] = 1, rect[3] = 16;
  return 1;
}

void start(void *, QuorlHost *host) {
  the_host = host;
  uint64_t w = quorl_host_window_open(host, "quorl-probe", QUORL_HOST_WINDOW_RESIZABLE, 240, 160);
  // A zero handle means the open failed, so the probe asks the host to quit and returns before
  // focusing any input.
  if (!w) {
    say("no window");
    quorl_host_quit(host);
    return;
  }
  QuorlInputSink sink = {nullptr, commit, compose, command, caret};
  quorl_input_focus(quorl_host_window_input(host, w, &sink), &field);
}

void frame(void *, QuorlHost *host, uint64_t w) {
  QuorlPaint *p = quorl_host_window_paint(host, w);
  double width = 0, height = 0, density = 1;
  quorl_host_window_size(host, w, &width, &height, &density);
  // The paint size is the window size times density, cut to whole numbers: 240 by 160 at density 2
  // gives 480 by 320.
  if (p->api->begin(p, 0, int32_t(width * density), int32_t(height * density))) {
    p->api->clear(p, 0.2f, 0.4f, 0.6f, 1.0f);
    p->api->end(p);
  }
  // The increment comes first, so the test holds on the first frame alone and "ready" is printed
  // once.
  if (++frames == 1) say("ready");
}

void pointer(void *, uint64_t, int phase, unsigned bits, double x, double y) {
  say("pointer %d %u %g %g", phase, bits, x, y);
}
void wheel(void *, uint64_t, double, double, double dx, double dy) { say("wheel %g %g", dx, dy); }
void key(void *, uint64_t, const char *name, unsigned mods) { say("key %s %u", name, mods); }
void active(void *, int on) { say("active %d", on); }
void stop(void *) { say("stop"); }

}  // namespace

int main(int argc, char **argv) {
  // Zero-initialising leaves any callback not assigned below null instead of garbage.
  QuorlHostApp app = {};
  app.start = start;
  app.frame = frame;
  app.pointer = pointer;
  app.wheel = wheel;
  app.key = key;
  app.active = active;
  app.stop = stop;
  return quorl_host_run(&app, argc, argv);
}
