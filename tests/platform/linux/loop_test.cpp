/*
 * Exercises the timer and job loop through its C calls, with a clock that moves only when a test
 * assigns it, so deadlines can be compared exactly. Callbacks receive a small record that points
 * back to the fixture and append to its shared log, whose order shows what ran and when. A test
 * schedules work, sets the time, runs one turn and checks the returned count of callbacks. The
 * last test leaves the fake clock and measures real sleeping.
 */
#include "platform/linux/quorl_loop.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// The loop gets this object's address as its user pointer, so the clock must stay in place as long
// as the loop may ask for the time.
struct FakeClock {
  double t = 0;
  static double now(void *user) { return static_cast<FakeClock *>(user)->t; }
};

struct Fixture : ::testing::Test {
  FakeClock clock;
  QuorlLoop *loop = nullptr;
  std::vector<std::string> log;
  void SetUp() override {
    QuorlLoopClock c{&clock, &FakeClock::now};
    loop = quorl_loop_create(&c);
    ASSERT_NE(loop, nullptr);
  }
  void TearDown() override { quorl_loop_destroy(loop); }
};

struct Note {
  Fixture *f;
  std::string text;
  uint64_t handle = 0;
  // A negative value means the callback never cancels; otherwise the run that reaches this count
  // cancels the timer through handle, which must be set before then.
  int cancel_self_after = -1;
  int runs = 0;
};

void note(void *user) {
  Note *n = static_cast<Note *>(user);
  n->runs++;
  n->f->log.push_back(n->text);
  if (n->cancel_self_after >= 0 && n->runs >= n->cancel_self_after) quorl_loop_cancel(n->f->loop, n->handle);
}

TEST_F(Fixture, TimersRunInTimeOrderThenPostedJobs) {
  Note a{this, "a"}, b{this, "b"}, c{this, "c"}, job{this, "job"};
  quorl_loop_timer(loop, 2.0, 0, note, &b);
  quorl_loop_timer(loop, 1.0, 0, note, &a);
  quorl_loop_timer(loop, 2.0, 0, note, &c);  // same time as b: after it
  quorl_loop_post(loop, note, &job);
  EXPECT_EQ(quorl_loop_wait(loop), 0);  // a job waits
  clock.t = 5;
  // Three timers and one job make four. The job was posted while no timer was due, yet it runs
  // after all of them.
  EXPECT_EQ(quorl_loop_turn(loop), 4u);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "job"}));
  EXPECT_LT(quorl_loop_wait(loop), 0);
}

struct Poster {
  Fixture *f;
  Note *inner;
};

void post_again(void *user) {
  Poster *p = static_cast<Poster *>(user);
  // Logged before the post, so an inner job run within the same turn would show up as a second
  // entry.
  p->f->log.push_back("outer");
  quorl_loop_post(p->f->loop, note, p->inner);
}

TEST_F(Fixture, JobsPostedDuringATurnWaitForTheNext) {
  Note inner{this, "inner"};
  Poster p{this, &inner};
  quorl_loop_post(loop, post_again, &p);
  EXPECT_EQ(quorl_loop_turn(loop), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"outer"}));
  EXPECT_EQ(quorl_loop_pending_jobs(loop), 1u);
  EXPECT_EQ(quorl_loop_turn(loop), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(Fixture, RepeatingTimerCancelsItselfFromInside) {
  Note r{this, "tick"};
  r.cancel_self_after = 3;
  r.handle = quorl_loop_timer(loop, 1.0, 0.5, note, &r);
  ASSERT_NE(r.handle, 0u);
  for (int i = 0; i < 10; i++) {
    // Turns happen at 0.5, 1.0, 1.5 and so on. The runs fall at 1.0, 1.5 and 2.0, the third
    // cancels, and the six turns left run nothing.
    clock.t += 0.5;
    quorl_loop_turn(loop);
  }
  EXPECT_EQ(r.runs, 3);
  EXPECT_EQ(quorl_loop_pending_timers(loop), 0u);
  EXPECT_EQ(quorl_loop_cancel(loop, r.handle), 0);
}

TEST_F(Fixture, WaitReportsTheNextDeadlineAndSkipsCancelled) {
  Note a{this, "a"}, b{this, "b"};
  uint64_t ha = quorl_loop_timer(loop, 1.0, 0, note, &a);
  quorl_loop_timer(loop, 3.0, 0, note, &b);
  EXPECT_DOUBLE_EQ(quorl_loop_wait(loop), 1.0);
  EXPECT_EQ(quorl_loop_cancel(loop, ha), 1);
  EXPECT_EQ(quorl_loop_cancel(loop, ha), 0);
  EXPECT_DOUBLE_EQ(quorl_loop_wait(loop), 3.0);
  clock.t = 2.0;
  EXPECT_EQ(quorl_loop_turn(loop), 0u);  // nothing due; the cancelled one never runs
  clock.t = 3.0;
  EXPECT_EQ(quorl_loop_turn(loop), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"b"}));
}

TEST_F(Fixture, RepeatingTimerKeepsItsCadenceAndCatchesUp) {
  Note r{this, "t"};
  quorl_loop_timer(loop, 1.0, 1.0, note, &r);
  clock.t = 1.0;
  quorl_loop_turn(loop);
  EXPECT_DOUBLE_EQ(quorl_loop_wait(loop), 1.0);  // next at 2.0
  clock.t = 10.5;                                 // far behind: one run, then now + interval
  EXPECT_EQ(quorl_loop_turn(loop), 1u);
  // After the late run at 10.5 the next is due at 11.5. Keeping the old cadence would have given
  // 11.0 and a wait of 0.5.
  EXPECT_DOUBLE_EQ(quorl_loop_wait(loop), 1.0);
  EXPECT_EQ(r.runs, 2);
}

struct Breaker {
  Fixture *f;
};

void break_turn(void *user) {
  Breaker *b = static_cast<Breaker *>(user);
  b->f->log.push_back("break");
  quorl_loop_break(b->f->loop);
}

TEST_F(Fixture, BreakEndsTheTurnAfterTheRunningCallback) {
  Breaker br{this};
  Note late{this, "late timer"}, job{this, "job"};
  quorl_loop_timer(loop, 1.0, 0, break_turn, &br);
  quorl_loop_timer(loop, 1.0, 0, note, &late);
  quorl_loop_post(loop, note, &job);
  clock.t = 1.0;
  EXPECT_EQ(quorl_loop_turn(loop), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"break"}));
  EXPECT_EQ(quorl_loop_turn(loop), 2u);  // what was left runs on the next turn
  EXPECT_EQ(log, (std::vector<std::string>{"break", "late timer", "job"}));
  quorl_loop_break(loop);  // outside a turn: nothing
  quorl_loop_post(loop, note, &job);
  // A break remembered from outside the turn would end this one early; the next check shows that a
  // break from a job also leaves later jobs queued.
  EXPECT_EQ(quorl_loop_turn(loop), 1u);

  quorl_loop_post(loop, break_turn, &br);
  quorl_loop_post(loop, note, &job);
  EXPECT_EQ(quorl_loop_turn(loop), 1u);
  EXPECT_EQ(quorl_loop_pending_jobs(loop), 1u);
}

TEST(Loop, RefusesBadArguments) {
  QuorlLoop *loop = quorl_loop_create(nullptr);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(quorl_loop_post(loop, nullptr, nullptr), 0);
  EXPECT_EQ(quorl_loop_post(nullptr, note, nullptr), 0);
  // Zero is the refusal value for timers, so a live handle is never 0.
  EXPECT_EQ(quorl_loop_timer(loop, 0, -1, note, nullptr), 0u);
  EXPECT_EQ(quorl_loop_timer(loop, 0, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(quorl_loop_timer(loop, std::nan(""), 0, note, nullptr), 0u);
  EXPECT_LT(quorl_loop_wait(loop), 0);
  quorl_loop_destroy(loop);
}

// A wait for ever (a timer set at infinity is the only thing scheduled) or one too far for the
// time fields sleeps; it does not spin. The sleeping thread is left behind when the test ends.
TEST(LoopSleep, EndlessAndFarWaitsSleepWithoutSpinning) {
  for (double wait : {HUGE_VAL, 1e300}) {
    SCOPED_TRACE(wait);
    std::thread sleeper([wait] { quorl_loop_sleep(wait); });
    clockid_t cpu_clock;
    // CPU time of the sleeping thread is read, not elapsed time: a spinning wait would use close
    // to 0.3 s here, while a sleeping one stays under 0.03 s.
    ASSERT_EQ(pthread_getcpuclockid(sleeper.native_handle(), &cpu_clock), 0);
    usleep(300000);
    struct timespec used;
    ASSERT_EQ(clock_gettime(cpu_clock, &used), 0);
    // Joining would block, as these waits do not end during the test, and destroying a thread
    // object still joinable ends the process.
    sleeper.detach();
    EXPECT_LT(double(used.tv_sec) + double(used.tv_nsec) * 1e-9, 0.03);
  }
  double before = quorl_loop_monotonic();
  // Not-a-number and negative waits have to return, or the test would hang here; only the 0.02 s
  // wait supplies the measured time.
  quorl_loop_sleep(std::nan(""));
  quorl_loop_sleep(-1);
  quorl_loop_sleep(0.02);
  EXPECT_GE(quorl_loop_monotonic() - before, 0.02);
}

}  // namespace
