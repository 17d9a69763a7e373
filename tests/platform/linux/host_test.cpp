// The host run headless, in process, on a fake clock: pacing, merging, timers, posts, quitting,
// closing, environment readings, folders and the headless services.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host_support.h"
#include "platform/paint/quorl_paint.h"
#include "platform/quorl_input.h"

namespace {

constexpr double T64 = 1.0 / 64;  // a period that binary fractions hold exactly

// Gives each test a headless host at 64 slots a second with no density set. The host is made
// later, inside run or by the test itself, so a test may still change a variable through env
// first. Members are destroyed in reverse order: the application goes before the environment is
// put back.
struct Headless : ::testing::Test {
  EnvScope env;
  TestApp a;
  void SetUp() override {
    env.set("QUORL_HOST_HEADLESS", "1");
    env.set("QUORL_HOST_HEADLESS_HZ", "64");
    env.set("QUORL_DENSITY", nullptr);
    env.set("QUORL_RUNTIME_CONFIG", nullptr);
  }
};

// Each row gives the variables and the readings expected from a new host. Headless is off when
// unset, empty or exactly "0", so "00" and "false" turn it on, and the application's own flag wins
// over "0". Densities 1, 1.5 and 3 are taken, while 0.5, 4 and abc fall back to 2. A rate that is
// unset or empty gives 60, values from 1 to 240 are taken, and 0.5, 300 or abc give 0, which turns
// pacing off.
TEST(HostEnvironment, ReadingsFollowTheRules) {
  static const struct {
    const char *name;
    const char *headless, *density, *hz;
    int app_headless;
    int want_headless;
    double want_density, want_rate;
  } cases[] = {
      {"all unset", nullptr, nullptr, nullptr, 0, 0, 2, 60},
      {"headless 0", "0", nullptr, nullptr, 0, 0, 2, 60},
      {"headless empty", "", nullptr, nullptr, 0, 0, 2, 60},
      {"headless 00", "00", nullptr, nullptr, 0, 1, 2, 60},
      {"headless false", "false", nullptr, nullptr, 0, 1, 2, 60},
      {"headless 1", "1", nullptr, nullptr, 0, 1, 2, 60},
      {"app flag", "0", nullptr, nullptr, 1, 1, 2, 60},
      {"density 0.5", "1", "0.5", nullptr, 0, 1, 2, 60},
      {"density 4", "1", "4", nullptr, 0, 1, 2, 60},
      {"density abc", "1", "abc", nullptr, 0, 1, 2, 60},
      {"density 1.5", "1", "1.5", nullptr, 0, 1, 1.5, 60},
      {"density 3", "1", "3", nullptr, 0, 1, 3, 60},
      {"density 1", "1", "1", nullptr, 0, 1, 1, 60},
      {"hz empty", "1", nullptr, "", 0, 1, 2, 60},
      {"hz 300", "1", nullptr, "300", 0, 1, 2, 0},
      {"hz 0.5", "1", nullptr, "0.5", 0, 1, 2, 0},
      {"hz abc", "1", nullptr, "abc", 0, 1, 2, 0},
      {"hz 240", "1", nullptr, "240", 0, 1, 2, 240},
      {"hz 1", "1", nullptr, "1", 0, 1, 2, 1},
      {"hz 30", "1", nullptr, "30", 0, 1, 2, 30},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A scope inside the loop undoes each row before the next, and null unsets the variable, so
    // values from the shell that started the tests cannot leak into a row.
    EnvScope env;
    env.set("QUORL_HOST_HEADLESS", c.headless);
    env.set("QUORL_DENSITY", c.density);
    env.set("QUORL_HOST_HEADLESS_HZ", c.hz);
    QuorlHostApp app = {};
    app.headless = c.app_headless;
    EXPECT_EQ(quorl_host_linux_wants_headless(&app), c.want_headless);
    QuorlHost *host = quorl_host_linux_create(&app);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(quorl_host_headless(host), c.want_headless);
    EXPECT_EQ(host->density, c.want_density);
    EXPECT_EQ(host->rate, c.want_rate);
    quorl_host_linux_destroy(host);
  }
}

TEST(HostRun, NullRecordFailsWithoutCallbacks) { EXPECT_EQ(quorl_host_run(nullptr, 0, nullptr), 1); }

// Frame 1 asks again from inside its callback; frame 2 asks twice (merged into one more frame
// plus one after it); later frames ask nothing.
void pace_frames(TestApp *a, uint64_t window, int count) {
  // Opening the window already brings frame 1. That frame asks for frame 2, which asks for frames
  // 3 and 4: its first request takes the next slot and the second, made while that one is pending,
  // the slot after. Closing the only window in frame 4 ends the run.
  if (count <= 2) quorl_host_request_frame(a->host, window);
  if (count == 2) quorl_host_request_frame(a->host, window);
  if (count == 4) quorl_host_window_close(a->host, window);
}

TEST_F(Headless, FramesRunAtSlotsAndMergeRequests) {
  // A start on a boundary runs the first frame at once: 100 * 64 = 6400 is whole. From 100.003 the
  // product is 6400.192, so the frame waits for slot 6401, at 100.015625.
  static const struct {
    const char *name;
    double start;
    double first;
  } cases[] = {
      {"start on a slot boundary", 100.0, 100.0},
      {"start between slots", 100.003, 100.0 + T64},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new application for each row, as the clock, the frame count and the recorded times carry
    // on from one run to the next.
    TestApp app;
    app.t = c.start;
    app.on_start = [](TestApp *x) { ASSERT_EQ(quorl_host_window_open(x->host, "w", 0, 320, 200), 1u); };
    app.on_frame = pace_frames;
    EXPECT_EQ(app.run(), 0);
    ASSERT_EQ(app.frame_times.size(), 4u);
    // Exact comparison works because multiples of 1/64 near 100 have no rounding: the first row
    // expects 100, 100.015625, 100.03125 and 100.046875.
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(app.frame_times[i], c.first + T64 * double(i)) << i;
    // Zero shows that closing the window ended the run, not the fake sleep giving up.
    EXPECT_EQ(app.idle, 0);
  }
}

TEST_F(Headless, RequestsWhilePendingGiveOneMoreFrameInTheNextSlot) {
  a.on_start = [](TestApp *x) {
    uint64_t w = quorl_host_window_open(x->host, "w", 0, 10, 10);
    for (int i = 0; i < 10; i++) quorl_host_request_frame(x->host, w);  // pending: merged, one again
  };
  a.on_frame = [](TestApp *x, uint64_t w, int count) {
    if (count == 2) quorl_host_window_close(x->host, w);
  };
  EXPECT_EQ(a.run(), 0);
  // Two frames, not eleven: the one the opening brings at 100, and a single one at 100.015625 for
  // all ten requests.
  ASSERT_EQ(a.frame_times.size(), 2u);
  EXPECT_EQ(a.frame_times[0], 100.0);
  EXPECT_EQ(a.frame_times[1], 100.0 + T64);
}

// On the real clock a frame that runs late (a loaded machine) may run closer to the next one
// than half a period; what holds is that no frame runs before its slot and that the slots are
// whole periods, at least half a period apart.
TEST_F(Headless, RealClockRunsFramesNoEarlierThanTheirSlots) {
  env.set("QUORL_HOST_HEADLESS_HZ", "60");
  // Static because the callbacks are plain function pointers, so a lambda that captured a local
  // could not be stored in them. Cleared before use in case the test runs again in the same
  // process.
  static std::vector<double> slots;
  slots.clear();
  a.on_start = [](TestApp *x) { quorl_host_window_open(x->host, "w", 0, 10, 10); };
  a.on_frame = [](TestApp *x, uint64_t w, int count) {
    // The slot has to be read here: the window's record holds the slot of the frame now running,
    // and the last frame closes the window.
    slots.push_back(host_find(x->host, w)->vblank);
    if (count < 6) quorl_host_request_frame(x->host, w);
    else quorl_host_window_close(x->host, w);
  };
  EXPECT_EQ(a.run(false), 0);
  ASSERT_EQ(a.frame_times.size(), 6u);
  ASSERT_EQ(slots.size(), 6u);
  for (size_t i = 0; i < slots.size(); i++) {
    EXPECT_GE(a.frame_times[i], slots[i]) << i;
    // A slot times the rate must be a whole number. The product is compared within 1e-4 of a
    // period, about 1.7 microseconds, because 1/60 has no exact binary form.
    EXPECT_NEAR(slots[i] * 60, std::round(slots[i] * 60), 1e-4) << i;
    if (i > 0) {
      EXPECT_GE(slots[i] - slots[i - 1], 0.5 / 60 - 1e-9) << i;
    }
  }
}

TEST_F(Headless, UnpacedFramesRunAtOnce) {
  env.set("QUORL_HOST_HEADLESS_HZ", "300");  // out of range: pacing off
  a.on_start = [](TestApp *x) { quorl_host_window_open(x->host, "w", 0, 10, 10); };
  a.on_frame = [](TestApp *x, uint64_t w, int count) {
    if (count < 5) {
      quorl_host_request_frame(x->host, w);
      quorl_host_request_frame(x->host, w);  // merged: no extra frame when unpaced
    } else {
      quorl_host_window_close(x->host, w);
    }
  };
  EXPECT_EQ(a.run(), 0);
  EXPECT_EQ(a.frame_times, (std::vector<double>(5, 100.0)));
}

TEST_F(Headless, WindowRecordsAndTheirRefusals) {
  a.on_start = [](TestApp *x) {
    QuorlHost *h = x->host;
    // Zero is the refusal value, so no window may have it as an id. A zero or negative side is
    // refused, and so is NaN, which a plain test for "not above zero" written as w <= 0 would let
    // through.
    EXPECT_EQ(quorl_host_window_open(h, "bad", 0, 0, 10), 0u);
    EXPECT_EQ(quorl_host_window_open(h, "bad", 0, 10, -1), 0u);
    EXPECT_EQ(quorl_host_window_open(h, "bad", 0, std::nan(""), 10), 0u);
    uint64_t w = quorl_host_window_open(h, "ok", QUORL_HOST_WINDOW_FULLSCREEN, 320, 200);
    EXPECT_EQ(w, 1u);  // the refusals took no id
    double width = 0, height = 0, density = 0;
    EXPECT_EQ(quorl_host_window_size(h, w, &width, &height, &density), 1);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(density, 2);
    // Filled with 9 so that a value left untouched shows; a headless window has no insets and must
    // write four zeros.
    double top = 9, left = 9, bottom = 9, right = 9;
    EXPECT_EQ(quorl_host_window_insets(h, w, &top, &left, &bottom, &right), 1);
    EXPECT_EQ(top + left + bottom + right, 0);
    QuorlPaint *paint = quorl_host_window_paint(h, w);
    ASSERT_NE(paint, nullptr);
    EXPECT_STREQ(paint->api->name, "offscreen screen");
    EXPECT_EQ(quorl_host_window_native(h, w), nullptr);
    EXPECT_EQ(quorl_host_window_state(h, w), ENGINE_WINDOW_FOCUSED);
    quorl_host_window_fullscreen(h, w, 1);   // nothing headless
    quorl_host_window_set_title(h, w, nullptr);
    uint64_t w2 = quorl_host_window_open(h, "two", 0, 10, 10);
    EXPECT_EQ(w2, 2u);
    quorl_host_window_close(h, w2);
    top = 9;
    EXPECT_EQ(quorl_host_window_insets(h, w2, &top, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(top, 9);
    EXPECT_EQ(quorl_host_window_size(h, w2, &width, nullptr, nullptr), 0);
    EXPECT_EQ(quorl_host_window_paint(h, w2), nullptr);
    EXPECT_EQ(quorl_host_window_state(h, 0), 0u);
    quorl_host_request_frame(h, w2);  // gone: ignored
    quorl_host_quit(h);
  };
  EXPECT_EQ(a.run(), 0);
  // Each opening logs its size. Window 2 closes through the explicit call and window 1 only at the
  // end of the run, hence 2 before 1, and stop comes last.
  EXPECT_EQ(a.log, (std::vector<std::string>{"start", "resized 1 320 200 2", "resized 2 10 10 2", "closing 2",
                                             "closing 1", "stop"}));
  EXPECT_EQ(a.frames, 0);  // the quit came before the first slot's frames ran
}

int ignore_commit(void *, const char *, size_t) { return 1; }
void ignore_compose(void *, const char *, size_t, int) {}

TEST_F(Headless, WindowInputIsMadeOnceFromASink) {
  a.on_start = [](TestApp *x) {
    QuorlHost *h = x->host;
    uint64_t w = quorl_host_window_open(h, "w", 0, 10, 10);
    EXPECT_EQ(quorl_host_window_input(h, w, nullptr), nullptr);  // no sink, none yet
    // Lacks compose, which is required along with commit; the error goes to stderr and null comes
    // back. The good sink below leaves its last two callbacks, command and caret, null, so those
    // are optional.
    QuorlInputSink bad = {nullptr, ignore_commit, nullptr, nullptr, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorl_host_window_input(h, w, &bad), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[quorl-host] input: E_INPUT: a sink needs commit and compose\n");
    QuorlInputSink sink = {nullptr, ignore_commit, ignore_compose, nullptr, nullptr};
    QuorlInput *input = quorl_host_window_input(h, w, &sink);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(quorl_host_window_input(h, w, nullptr), input);  // the existing one, whatever the sink
    EXPECT_EQ(quorl_host_window_input(h, w, &bad), input);
    EXPECT_EQ(quorl_host_window_input(h, 99, &sink), nullptr);
    quorl_host_quit(h);
  };
  EXPECT_EQ(a.run(), 0);
}

TEST(HostWindows, OpenFailsOutsideARun) {
  EnvScope env;
  env.set("QUORL_HOST_HEADLESS", "1");
  QuorlHostApp app = {};
  QuorlHost *host = quorl_host_linux_create(&app);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(quorl_host_window_open(host, "w", 0, 10, 10), 0u);
  // Still 0, so the refusal comes before an id is taken. The host exists here, but windows can be
  // opened only while it runs.
  EXPECT_EQ(host->next_id, 0u);
  quorl_host_linux_destroy(host);
  EXPECT_EQ(quorl_host_window_open(nullptr, "w", 0, 10, 10), 0u);
}

// ---- Timers and posts --------------------------------------------------------------------

struct Ticks {
  TestApp *a;
  const char *name;
  uint64_t id = 0;
  int runs = 0;
  // Zero never cancels; n makes the timer cancel itself during its nth run, through id, which the
  // test has to store after making the timer.
  int cancel_after = 0;
};

void tick(void *user) {
  Ticks *t = static_cast<Ticks *>(user);
  t->runs++;
  char line[96];
  // Ten significant digits show 100.0234375 in full, while a time such as 100.3, which has no
  // exact binary form, still prints short.
  snprintf(line, sizeof line, "%s %.10g", t->name, host_now(t->a->host));
  t->a->note(line);
  if (t->cancel_after && t->runs == t->cancel_after) quorl_host_timer_cancel(t->a->host, t->id);
}

void quit_now(void *user) { quorl_host_quit(static_cast<TestApp *>(user)->host); }

TEST_F(Headless, TimersFireOnTimeAndCancelFromInside) {
  static Ticks once{&a, "once"}, every{&a, "every", 0, 0, 3}, gone{&a, "cancelled"}, odd{&a, "odd"};
  a.on_start = [](TestApp *x) {
    QuorlHost *h = x->host;
    // The second argument is 0 for a one-shot and 1 for a repeating timer. A negative or NaN
    // delay, a missing callback and a missing host are refused with 0 and use up no id, so the
    // first valid timer gets 1.
    EXPECT_EQ(quorl_host_timer(h, 0, tick, &once, -1), 0u);
    EXPECT_EQ(quorl_host_timer(h, 0, tick, &once, std::nan("")), 0u);
    EXPECT_EQ(quorl_host_timer(h, 0, nullptr, &once, 1), 0u);
    EXPECT_EQ(quorl_host_timer(nullptr, 0, tick, &once, 1), 0u);
    once.id = quorl_host_timer(h, 0, tick, &once, 0.5);
    EXPECT_EQ(once.id, 1u);
    // Sixteen frame periods: first tick in the middle of the next slot, then every 0.25 s.
    every.id = quorl_host_timer(h, 1, tick, &every, 0.25);
    gone.id = quorl_host_timer(h, 1, tick, &gone, 0.1);
    quorl_host_timer_cancel(h, gone.id);
    quorl_host_timer_cancel(h, gone.id);  // twice: ignored
    quorl_host_timer_cancel(h, 999);
    odd.id = quorl_host_timer(h, 1, tick, &odd, 0.3);  // not whole periods: first at now + 0.3
    EXPECT_EQ(odd.id, 4u);
    quorl_host_timer(h, 0, quit_now, x, 0.65);
  };
  EXPECT_EQ(a.run(), 0);
  // With a slot of 0.015625 s, the next slot after 100 is 100.015625 and its middle 100.0234375,
  // where "every" starts; adding 0.25 twice gives its other ticks, after which it cancels itself.
  // "odd" takes 0.3 * 64 = 19.2 periods, so it keeps to 100.3 and 100.6. The quit at 100.65 comes
  // before its next tick at 100.9.
  EXPECT_EQ(a.log, (std::vector<std::string>{"start", "every 100.0234375", "every 100.2734375", "odd 100.3",
                                             "once 100.5", "every 100.5234375", "odd 100.6", "stop"}));
  EXPECT_EQ(once.runs, 1);
  EXPECT_EQ(gone.runs, 0);
}

TEST_F(Headless, EndlessTimersAreMadeAndNeverFire) {
  static Ticks once{&a, "once"}, every{&a, "every"};
  a.on_start = [](TestApp *x) {
    // An infinite delay is valid, unlike NaN: the timer gets an id and can be cancelled, but is
    // never due.
    once.id = quorl_host_timer(x->host, 0, tick, &once, HUGE_VAL);
    every.id = quorl_host_timer(x->host, 1, tick, &every, HUGE_VAL);
    EXPECT_NE(once.id, 0u);
    EXPECT_NE(every.id, 0u);
    quorl_host_timer_cancel(x->host, every.id);
    EXPECT_EQ(x->host->timers.count(every.id), 0u);
    quorl_host_timer(x->host, 0, quit_now, x, 10);
  };
  EXPECT_EQ(a.run(), 0);
  EXPECT_EQ(once.runs + every.runs, 0);
  EXPECT_EQ(a.t, 110);
}

TEST_F(Headless, OneShotIdIsGoneOnceItFired) {
  static Ticks once{&a, "once"};
  a.on_start = [](TestApp *x) {
    // Delay 0 is due at once. The check in the post below counts on the timer having fired first,
    // although both are made in the same callback.
    once.id = quorl_host_timer(x->host, 0, tick, &once, 0);
    quorl_host_post(x->host, [](void *u) {
      TestApp *y = static_cast<TestApp *>(u);
      EXPECT_EQ(y->host->timers.count(once.id), 0u);
      quorl_host_timer_cancel(y->host, once.id);
      quorl_host_quit(y->host);
    }, x);
  };
  EXPECT_EQ(a.run(), 0);
  EXPECT_EQ(once.runs, 1);
}

struct Posted {
  TestApp *a;
  std::string name;
  // Posted from inside this one's run, so it goes behind the work already queued.
  Posted *then = nullptr;
};

void posted(void *user) {
  Posted *p = static_cast<Posted *>(user);
  p->a->note(p->name);
  if (p->then) quorl_host_post(nullptr, posted, p->then);  // the running host's loop
}

TEST_F(Headless, PostsRunInOrderAfterTheCurrentWork) {
  static Posted d{&a, "d"}, c{&a, "c"}, b{&a, "b"}, first{&a, "a", &d}, last{&a, "quit"};
  a.on_start = [](TestApp *x) {
    quorl_host_post(x->host, posted, &first);
    quorl_host_post(x->host, posted, &b);
    quorl_host_post(x->host, nullptr, &b);
    quorl_host_post(x->host, posted, &c);
    x->note("start done");
    quorl_host_timer(x->host, 0, quit_now, x, 1);
  };
  EXPECT_EQ(a.run(), 0);
  // Posts wait until start has returned, hence "start done" before "a". "a" posts "d" while "b"
  // and "c" are already queued, so "d" comes after them.
  EXPECT_EQ(a.log, (std::vector<std::string>{"start", "start done", "a", "b", "c", "d", "stop"}));
}

// ---- Quitting and closing ----------------------------------------------------------------

TEST_F(Headless, QuitTwiceStopsOnceAndEveryWindowClosesOnce) {
  a.on_start = [](TestApp *x) {
    quorl_host_window_open(x->host, "one", 0, 10, 10);
    quorl_host_window_open(x->host, "two", 0, 10, 10);
    quorl_host_window_open(x->host, "three", 0, 10, 10);
    quorl_host_post(x->host, [](void *u) {
      TestApp *y = static_cast<TestApp *>(u);
      quorl_host_quit(y->host);
      quorl_host_quit(y->host);
      y->note("after quit");  // the running callback finishes
    }, x);
    // Queued behind the quitting callback, so it is still waiting when the run ends and is
    // dropped.
    quorl_host_post(x->host, [](void *u) { static_cast<TestApp *>(u)->note("never"); }, x);
  };
  // Closing 1 closes 3 (still open) and tries to close itself again.
  a.on_closing = [](TestApp *x, uint64_t w) {
    if (w == 1) {
      quorl_host_window_close(x->host, 3);
      quorl_host_window_close(x->host, 1);
    }
  };
  EXPECT_EQ(a.run(), 0);
  // Closing down takes the windows in the order of their opening. The closing of 1 closes 3 ahead
  // of 2; then 2 follows, and 3 is not closed a second time.
  EXPECT_EQ(a.log, (std::vector<std::string>{"start", "resized 1 10 10 2", "resized 2 10 10 2", "resized 3 10 10 2",
                                             "after quit", "closing 1", "closing 3", "closing 2", "stop"}));
}

// A window opened from closing at the end of the run would go without its own closing (its
// painter destroyed under the application): once closing down has begun, opens are refused.
TEST_F(Headless, NoWindowOpensOnceClosingDownBegan) {
  a.on_start = [](TestApp *x) {
    quorl_host_window_open(x->host, "one", 0, 10, 10);
    quorl_host_post(x->host, [](void *u) { quorl_host_quit(static_cast<TestApp *>(u)->host); }, x);
  };
  a.on_closing = [](TestApp *x, uint64_t) {
    uint64_t id = quorl_host_window_open(x->host, "late", 0, 10, 10);
    x->note("opened " + std::to_string(id));
  };
  EXPECT_EQ(a.run(), 0);
  EXPECT_EQ(a.log, (std::vector<std::string>{"start", "resized 1 10 10 2", "closing 1", "opened 0", "stop"}));
}

TEST_F(Headless, ClosingTheLastWindowEndsTheRun) {
  a.on_start = [](TestApp *x) {
    quorl_host_window_open(x->host, "one", 0, 10, 10);
    quorl_host_window_open(x->host, "two", 0, 10, 10);
  };
  // No quit anywhere in this test: each window closes in its first frame, and the run ends when
  // none is left.
  a.on_frame = [](TestApp *x, uint64_t w, int) { quorl_host_window_close(x->host, w); };
  a.on_closing = [](TestApp *x, uint64_t w) { quorl_host_window_close(x->host, w); };  // re-entrant: nothing
  EXPECT_EQ(a.run(), 0);
  EXPECT_EQ(a.log, (std::vector<std::string>{"start", "resized 1 10 10 2", "resized 2 10 10 2", "closing 1",
                                             "closing 2", "stop"}));
  EXPECT_EQ(a.idle, 0);
}

// ---- Folders, policy and services --------------------------------------------------------

TEST_F(Headless, FoldersAreMadeOnceAndCached) {
  std::string scratch = std::string(QUORL_BINARY_DIR) + "/host_folders_" + std::to_string(getpid());
  env.set("XDG_CACHE_HOME", (scratch + "/cache").c_str());
  // With no data folder set, the path falls back to .local/share under HOME; HOME therefore points
  // into the scratch folder too.
  env.set("XDG_DATA_HOME", nullptr);
  env.set("HOME", (scratch + "/home").c_str());
  a.app.name = "quorl-test";
  QuorlHost *h = quorl_host_linux_create(&a.app);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(quorl_host_directory(h, 0), nullptr);
  EXPECT_EQ(quorl_host_directory(h, 4), nullptr);
  EXPECT_EQ(quorl_host_directory(nullptr, 1), nullptr);
  const char *res = quorl_host_directory(h, QUORL_HOST_RESOURCES);
  ASSERT_NE(res, nullptr);
  // The same pointer, not just equal text: the host keeps the path and hands it out again.
  EXPECT_EQ(quorl_host_directory(h, QUORL_HOST_RESOURCES), res);
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  *strrchr(exe, '/') = 0;
  EXPECT_STREQ(res, exe);
  const char *caches = quorl_host_directory(h, QUORL_HOST_CACHES);
  ASSERT_NE(caches, nullptr);
  EXPECT_EQ(std::string(caches), scratch + "/cache/quorl-test");
  const char *support = quorl_host_directory(h, QUORL_HOST_SUPPORT);
  ASSERT_NE(support, nullptr);
  EXPECT_EQ(std::string(support), scratch + "/home/.local/share/quorl-test");
  struct stat st;
  EXPECT_EQ(stat(support, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  quorl_host_linux_destroy(h);

  // A folder under a plain file cannot be made: null, and tried again next time.
  std::string file = scratch + "/plain";
  FILE *f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  env.set("XDG_CACHE_HOME", file.c_str());
  // A host keeps the paths it has worked out, so the changed variable needs a new one.
  h = quorl_host_linux_create(&a.app);
  EXPECT_EQ(quorl_host_directory(h, QUORL_HOST_CACHES), nullptr);
  unlink(file.c_str());
  EXPECT_EQ(std::string(quorl_host_directory(h, QUORL_HOST_CACHES)), file + "/quorl-test");
  quorl_host_linux_destroy(h);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

TEST_F(Headless, RuntimePolicyIsSetOnlyWhenValid) {
  QuorlHost *h = quorl_host_linux_create(&a.app);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(quorl_host_runtime_source(h), "defaults");
  QuorlRuntimeConfig bad = quorl_runtime_config_default();
  bad.power = 2;
  // A policy with an invalid value is refused as a whole: the source text, which tells where the
  // policy in force comes from, stays "defaults".
  EXPECT_EQ(quorl_host_set_runtime(h, &bad), 0);
  EXPECT_STREQ(quorl_host_runtime_source(h), "defaults");
  QuorlRuntimeConfig good = quorl_runtime_config_default();
  good.logic = 2;
  EXPECT_EQ(quorl_host_set_runtime(h, &good), 1);
  EXPECT_STREQ(quorl_host_runtime_source(h), "set by the application");
  EXPECT_EQ(quorl_host_runtime(h)->logic, 2);
  EXPECT_EQ(quorl_host_state(h), h->state);
  EXPECT_EQ(quorl_host_hidden(h), 0);
  quorl_host_linux_destroy(h);
  EXPECT_EQ(quorl_host_set_runtime(nullptr, &good), 0);
  EXPECT_EQ(quorl_host_runtime(nullptr), nullptr);
  EXPECT_EQ(quorl_host_runtime_source(nullptr), nullptr);
  EXPECT_EQ(quorl_host_state(nullptr), nullptr);
}

TEST(HostUrls, AcceptanceRules) {
  EnvScope env;
  env.set("QUORL_HOST_HEADLESS", "1");
  QuorlHostApp app = {};
  QuorlHost *h = quorl_host_linux_create(&app);
  ASSERT_NE(h, nullptr);
  // The prefix has 8 characters, so this address is 4096 bytes long, the most that is accepted;
  // one more is refused.
  std::string longest = "https://" + std::string(4096 - 8, 'a');
  std::string too_long = longest + "a";
  static const struct {
    const char *name;
    const char *url;
    int accepted;
  } cases[] = {
      {"web prefix and one character", "http://a", 1},
      {"secure web prefix alone", "https://", 0},
      {"secure web address", "https://example.org/a?b=c#d", 1},
      {"mail address", "mailto:someone@example.org", 1},
      {"utf-8 allowed", "https://例え.jp/", 1},
      {"file scheme", "file:///etc/passwd", 0},
      {"upper case prefix", "HTTP://example.org", 0},
      {"space", "https://a b", 0},
      {"tab", "https://a\tb", 0},
      {"quote", "https://a\"b", 0},
      {"backquote", "https://a`b", 0},
      {"backslash", "https://a\\b", 0},
      {"less than", "https://a<b", 0},
      {"greater than", "https://a>b", 0},
      {"delete byte", "https://a\x7f", 0},
      {"too short", "http://", 0},
      {"null", nullptr, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorl_host_open_url(h, c.url), c.accepted);
  }
  EXPECT_EQ(quorl_host_open_url(h, longest.c_str()), 1);
  EXPECT_EQ(quorl_host_open_url(h, too_long.c_str()), 0);
  EXPECT_TRUE(h->children.empty());  // headless: nothing was opened
  quorl_host_linux_destroy(h);
}

TEST_F(Headless, HeadlessServicesAreQuietSubstitutes) {
  a.on_start = [](TestApp *x) {
    QuorlHost *h = x->host;
    EXPECT_EQ(quorl_host_clipboard_get(h), nullptr);
    EXPECT_EQ(quorl_host_clipboard_set(h, nullptr), 0);
    EXPECT_EQ(quorl_host_clipboard_set(h, "abc"), 1);
    char *first = quorl_host_clipboard_get(h);
    char *second = quorl_host_clipboard_get(h);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "abc");
    EXPECT_NE(first, second);  // a fresh copy each time
    free(first);
    free(second);
    EXPECT_EQ(quorl_host_linux_clip_get(nullptr), nullptr);
    EXPECT_EQ(quorl_host_linux_clip_set(nullptr, "x"), 0);

    uint64_t w = quorl_host_window_open(h, "w", 0, 10, 10);
    // The call returns 0 and must not run the callback later either; ADD_FAILURE would fail the
    // test if it did.
    auto done = [](void *, const char **, size_t) { ADD_FAILURE() << "no chooser headless"; };
    EXPECT_EQ(quorl_host_choose_files(h, w, 0, done, nullptr), 0);
    auto shot = [](void *, const uint8_t *, uint32_t, uint32_t, size_t, const char *) {
      ADD_FAILURE() << "no capture headless";
    };
    EXPECT_EQ(quorl_host_capture_window(h, w, shot, nullptr, 0), 0);
    EXPECT_EQ(quorl_host_capture_access(h, 1), -1);
    EXPECT_EQ(quorl_host_reduce_motion(h), 0);
    EXPECT_EQ(quorl_host_window_links(h, w, nullptr, 0), 0);
    quorl_host_cursor(h, w, 8);
    EXPECT_EQ(host_find(h, w)->cursor, 8);
    // 8 is the highest cursor taken; 9 and 0 lie outside the range and leave it as it was.
    quorl_host_cursor(h, w, 9);
    quorl_host_cursor(h, w, 0);
    EXPECT_EQ(host_find(h, w)->cursor, 8);
    quorl_host_quit(h);
  };
  EXPECT_EQ(a.run(), 0);
}

TEST(HostLanguage, FirstSetVariableAsATag) {
  // LANGUAGE and LC_ALL each win over LANG, and an empty variable counts as unset. The value found
  // is cut at a colon, dot or at sign and its underscore becomes a hyphen: "sr_RS@latin" gives
  // "sr-RS". C and POSIX give no language, and the search stops there, so an LC_ALL of C hides a
  // LANG of de_DE.
  static const struct {
    const char *name;
    const char *language, *all, *messages, *lang;
    const char *tag;  // null: none
  } cases[] = {
      {"LANG with codeset", nullptr, nullptr, nullptr, "de_DE.UTF-8", "de-DE"},
      {"LANGUAGE list first", "fr_CA:en", nullptr, nullptr, "de_DE.UTF-8", "fr-CA"},
      {"LC_ALL before LANG", "", "pt_BR.UTF-8", nullptr, "de_DE.UTF-8", "pt-BR"},
      {"LC_MESSAGES with modifier", nullptr, nullptr, "sr_RS@latin", nullptr, "sr-RS"},
      {"C gives none", nullptr, "C", nullptr, "de_DE.UTF-8", nullptr},
      {"C.UTF-8 gives none", nullptr, nullptr, nullptr, "C.UTF-8", nullptr},
      {"POSIX gives none", nullptr, nullptr, nullptr, "POSIX", nullptr},
      {"nothing set", nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EnvScope env;
    env.set("LANGUAGE", c.language);
    env.set("LC_ALL", c.all);
    env.set("LC_MESSAGES", c.messages);
    env.set("LANG", c.lang);
    const char *got = quorl_host_language();
    if (c.tag)
      EXPECT_STREQ(got, c.tag);
    else
      EXPECT_EQ(got, nullptr);
  }
  EnvScope env;
  env.set("LANGUAGE", std::string(100, 'x').c_str());
  // A long value is cut to 63 characters rather than refused.
  EXPECT_EQ(strlen(quorl_host_language()), 63u);
}

TEST(HostTime, MonotonicSeconds) {
  double a = quorl_host_time();
  double b = quorl_host_time();
  EXPECT_GT(a, 0);
  EXPECT_GE(b, a);
}

}  // namespace
