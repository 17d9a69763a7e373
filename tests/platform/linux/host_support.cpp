/*
 * Runs a host under test with a TestApp as its application. The constructor fills the application
 * record with callbacks that get the TestApp back as user pointer, and run passes that record on,
 * by default with a clock that advances when the loop sleeps. The start callback stores the host
 * pointer, which the frame callback and the quit from a sleep then need.
 */
#include "host_support.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

double fake_now(void *user) { return static_cast<TestApp *>(user)->t; }

void fake_sleep(void *user, double seconds) {
  TestApp *a = static_cast<TestApp *>(user);
  a->sleeps++;
  // A negative wait has no wake-up time to add to the clock. The count stops a loop that sleeps on
  // without end.
  if (seconds < 0 || a->sleeps > 100000) {
    // Nothing can happen any more: end the run rather than hang.
    a->idle++;
    quorl_host_quit(a->host);
    return;
  }
  a->t += seconds;
  usleep(200);  // lets child processes of the host get on in real time
}

void cb_start(void *user, QuorlHost *host) {
  TestApp *a = static_cast<TestApp *>(user);
  a->host = host;
  a->note("start");
  if (a->on_start) a->on_start(a);
}

void cb_frame(void *user, QuorlHost *, uint64_t window) {
  TestApp *a = static_cast<TestApp *>(user);
  a->frames++;
  a->frame_times.push_back(host_now(a->host));
  if (a->on_frame) a->on_frame(a, window, a->frames);
}

void cb_stop(void *user) { static_cast<TestApp *>(user)->note("stop"); }

void cb_closing(void *user, uint64_t window) {
  TestApp *a = static_cast<TestApp *>(user);
  a->note("closing " + std::to_string(window));
  if (a->on_closing) a->on_closing(a, window);
}

void cb_resized(void *user, uint64_t window, double w, double h, double density) {
  char line[128];
  snprintf(line, sizeof line, "resized %llu %g %g %g", static_cast<unsigned long long>(window), w, h, density);
  static_cast<TestApp *>(user)->note(line);
}

}  // namespace

TestApp::TestApp() {
  app.user = this;
  app.start = cb_start;
  app.frame = cb_frame;
  app.stop = cb_stop;
  app.closing = cb_closing;
  app.resized = cb_resized;
}

int TestApp::run(bool fake) {
  QuorlLoopClock clock = {this, fake_now, fake_sleep};
  return quorl_host_linux_run(&app, fake ? &clock : nullptr);
}

void EnvScope::set(const char *name, const char *value) {
  const char *old = getenv(name);
  saved.emplace_back(name, old ? old : "\x01");
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

EnvScope::~EnvScope() {
  // Newest first, so a name set twice gets its oldest value back last: 64 then 300 for the rate
  // unwinds to whatever stood before 64.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    if (it->second == "\x01")
      unsetenv(it->first.c_str());
    else
      setenv(it->first.c_str(), it->second.c_str(), 1);
  }
}
