// Main loop: FIFO of jobs, min-heap of timed entries keyed by (due time, sequence).
#include "platform/linux/quorl_loop.h"

#include <errno.h>
#include <time.h>

#include <cmath>
#include <algorithm>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

constexpr double SLEEP_SLICE = 86400;  // the longest single sleep, in seconds

struct Job {
  QuorlLoopFn fn;
  void *user;
};

struct Timer {
  double due;
  double interval;   // 0: one-shot
  uint64_t seq;      // order of equal due times
  QuorlLoopFn fn;
  void *user;
  int cancelled;
  int running;
};

struct HeapEntry {
  double due;
  uint64_t seq;
  uint64_t handle;
};

// Min-heap order: earlier due first, then earlier sequence.
struct Later {
  bool operator()(const HeapEntry &a, const HeapEntry &b) const {
    if (a.due != b.due) return a.due > b.due;
    return a.seq > b.seq;
  }
};

}  // namespace

struct QuorlLoop {
  QuorlLoopClock clock;
  std::deque<Job> jobs;
  std::vector<HeapEntry> heap;                  // may hold entries of cancelled timers
  std::unordered_map<uint64_t, Timer> timers;   // live timers by handle
  uint64_t next_handle;
  uint64_t next_seq;
  int in_turn;     // a turn is running
  int breaking;    // quorl_loop_break was called during this turn
};

double quorl_loop_monotonic(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void quorl_loop_sleep(double seconds) {
  if (!(seconds > 0)) return;
  // In slices of at most a day, so that a far or endless wait (a timer set for ever) never
  // overflows the time fields; only an interruption is slept again.
  double end = quorl_loop_monotonic() + seconds;
  for (;;) {
    double left = end - quorl_loop_monotonic();
    if (!(left > 0)) return;
    if (left > SLEEP_SLICE) left = SLEEP_SLICE;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    double whole = std::floor(left);
    ts.tv_sec += static_cast<time_t>(whole);
    ts.tv_nsec += static_cast<long>((left - whole) * 1e9);
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec += 1;
      ts.tv_nsec -= 1000000000L;
    }
    int rc;
    while ((rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr)) == EINTR) {
    }
    if (rc != 0) return;
  }
}

QuorlLoop *quorl_loop_create(const QuorlLoopClock *clock) {
  QuorlLoop *loop = new (std::nothrow) QuorlLoop();
  if (!loop) return nullptr;
  if (clock) loop->clock = *clock;
  loop->next_handle = 1;
  loop->next_seq = 1;
  return loop;
}

void quorl_loop_destroy(QuorlLoop *loop) { delete loop; }

double quorl_loop_now(const QuorlLoop *loop) {
  if (loop && loop->clock.now) return loop->clock.now(loop->clock.user);
  return quorl_loop_monotonic();
}

int quorl_loop_post(QuorlLoop *loop, QuorlLoopFn fn, void *user) {
  if (!loop || !fn) return 0;
  loop->jobs.push_back(Job{fn, user});
  return 1;
}

static void push_entry(QuorlLoop *loop, uint64_t handle, Timer &t) {
  t.seq = loop->next_seq++;
  loop->heap.push_back(HeapEntry{t.due, t.seq, handle});
  std::push_heap(loop->heap.begin(), loop->heap.end(), Later());
}

uint64_t quorl_loop_timer(QuorlLoop *loop, double at, double interval, QuorlLoopFn fn, void *user) {
  if (!loop || !fn || std::isnan(at) || !(interval >= 0) || std::isinf(interval)) return 0;
  uint64_t handle = loop->next_handle++;
  Timer &t = loop->timers[handle];
  t = Timer{at, interval, 0, fn, user, 0, 0};
  push_entry(loop, handle, t);
  return handle;
}

int quorl_loop_cancel(QuorlLoop *loop, uint64_t handle) {
  if (!loop) return 0;
  auto it = loop->timers.find(handle);
  if (it == loop->timers.end() || it->second.cancelled) return 0;
  if (it->second.running) {
    // Running now: the entry is dropped after its callback returns instead of rescheduled.
    it->second.cancelled = 1;
    return it->second.interval > 0 ? 1 : 0;
  }
  loop->timers.erase(it);  // its heap entry is skipped when it surfaces
  return 1;
}

// Drops heap entries whose timer is gone or was rescheduled under a newer sequence.
static void prune_top(QuorlLoop *loop) {
  while (!loop->heap.empty()) {
    const HeapEntry &top = loop->heap.front();
    auto it = loop->timers.find(top.handle);
    if (it != loop->timers.end() && it->second.seq == top.seq && !it->second.cancelled) return;
    std::pop_heap(loop->heap.begin(), loop->heap.end(), Later());
    loop->heap.pop_back();
  }
}

size_t quorl_loop_turn(QuorlLoop *loop) {
  if (!loop) return 0;
  size_t ran = 0;
  loop->in_turn = 1;
  loop->breaking = 0;
  double now = quorl_loop_now(loop);
  uint64_t seq_limit = loop->next_seq;  // entries scheduled during this turn wait for the next
  for (;;) {
    prune_top(loop);
    if (loop->heap.empty()) break;
    HeapEntry top = loop->heap.front();
    if (top.due > now || top.seq >= seq_limit) break;
    std::pop_heap(loop->heap.begin(), loop->heap.end(), Later());
    loop->heap.pop_back();
    Timer &t = loop->timers[top.handle];
    t.running = 1;
    QuorlLoopFn fn = t.fn;
    void *user = t.user;
    fn(user);
    ran++;
    // The callback may have added timers (rehashing the table): look the entry up again.
    auto it = loop->timers.find(top.handle);
    if (it == loop->timers.end()) {
      if (loop->breaking) break;
      continue;
    }
    Timer &after = it->second;
    after.running = 0;
    if (after.cancelled || after.interval <= 0) {
      loop->timers.erase(it);
      if (loop->breaking) break;
      continue;
    }
    double next = after.due + after.interval;
    double current = quorl_loop_now(loop);
    if (next <= current) next = current + after.interval;
    after.due = next;
    push_entry(loop, top.handle, after);
    if (loop->breaking) break;
  }
  size_t count = loop->jobs.size();
  for (size_t i = 0; i < count && !loop->jobs.empty() && !loop->breaking; i++) {
    Job job = loop->jobs.front();
    loop->jobs.pop_front();
    job.fn(job.user);
    ran++;
  }
  loop->in_turn = 0;
  loop->breaking = 0;
  return ran;
}

void quorl_loop_break(QuorlLoop *loop) {
  if (loop && loop->in_turn) loop->breaking = 1;
}

double quorl_loop_wait(QuorlLoop *loop) {
  if (!loop) return -1;
  if (!loop->jobs.empty()) return 0;
  prune_top(loop);
  if (loop->heap.empty()) return -1;
  double wait = loop->heap.front().due - quorl_loop_now(loop);
  return wait > 0 ? wait : 0;
}

size_t quorl_loop_pending_jobs(const QuorlLoop *loop) { return loop ? loop->jobs.size() : 0; }

size_t quorl_loop_pending_timers(const QuorlLoop *loop) {
  if (!loop) return 0;
  size_t n = 0;
  for (const auto &kv : loop->timers)
    if (!kv.second.cancelled) n++;
  return n;
}
