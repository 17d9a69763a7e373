// The host's main loop: one FIFO of posted jobs and a min-heap of timed entries on a monotonic
// clock. A turn runs the due timers in time order, then a snapshot of the FIFO (jobs posted
// meanwhile wait for the next turn); the caller pumps window events and sleeps between turns.
// Main thread only; no locks. The clock is injectable so pacing can be checked exactly.
#pragma once

#include <cstddef>
#include <cstdint>

struct QuorlLoop;

typedef void (*QuorlLoopFn)(void *user);

// The loop's clock: seconds on a monotonic time line. Null now() means CLOCK_MONOTONIC.
// sleep, when set, replaces the real sleep of the host's loop: it is given the wait in seconds
// (negative: nothing is scheduled) and a test clock advances its time by it.
struct QuorlLoopClock {
  void *user;
  double (*now)(void *user);  // current time in seconds
  void (*sleep)(void *user, double seconds);
};

// Creates a loop on the given clock (null: the monotonic clock). Null when out of memory.
QuorlLoop *quorl_loop_create(const QuorlLoopClock *clock);
// Frees the loop; pending jobs and timers are dropped without running. Null is ignored.
void quorl_loop_destroy(QuorlLoop *loop);

// The loop's current time (its clock's now).
double quorl_loop_now(const QuorlLoop *loop);

// Queues fn(user) for the next turn's FIFO. 0 for a null loop or fn.
int quorl_loop_post(QuorlLoop *loop, QuorlLoopFn fn, void *user);

// Adds a timed entry that runs fn(user) once the clock reaches `at`; with interval > 0 it repeats
// every interval seconds after that (each next time is the previous due time plus the interval,
// moved to now plus the interval when the loop fell behind). Returns a handle (never 0), 0 for a
// null loop or fn, an interval that is negative or not a number, or a time that is not a number.
uint64_t quorl_loop_timer(QuorlLoop *loop, double at, double interval, QuorlLoopFn fn, void *user);
// Cancels a timed entry; safe from inside any callback, a repeating entry cancelling itself
// included. Returns 1 when the entry was still scheduled (or running and repeating), else 0.
int quorl_loop_cancel(QuorlLoop *loop, uint64_t handle);

// One turn: the timers due at the turn's start, in time order (equal times in the order they
// were added), then the jobs that were queued when the FIFO part began. Returns how many
// callbacks ran.
size_t quorl_loop_turn(QuorlLoop *loop);

// Makes the turn in progress return after the callback that is running; what it had not run
// yet stays queued for a later turn. Outside a turn it does nothing.
void quorl_loop_break(QuorlLoop *loop);

// Seconds until the next timed entry is due (0 when posted jobs wait or a timer is overdue),
// or a negative value when nothing is scheduled.
double quorl_loop_wait(QuorlLoop *loop);

// Number of queued jobs and scheduled timers (for tests and for deciding whether to sleep).
size_t quorl_loop_pending_jobs(const QuorlLoop *loop);
size_t quorl_loop_pending_timers(const QuorlLoop *loop);

// Sleeps with clock_nanosleep on CLOCK_MONOTONIC until the given wait (seconds) has passed;
// a negative or zero wait returns at once, an infinite one sleeps for ever.
void quorl_loop_sleep(double seconds);

// CLOCK_MONOTONIC in seconds.
double quorl_loop_monotonic(void);
