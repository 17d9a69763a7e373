// Time helpers for hosts: the local zone's offset from UTC (from the system's time zone
// database, under TZ), a fixed-step clock that turns frame times into whole simulation steps, an
// easing function that clamps its input, and a mix of two poses.
#pragma once

#include <cstdint>

constexpr double QUORL_FIXED_STEP_MIN = 0.000001;  // shortest simulation step, seconds
constexpr double QUORL_FIXED_STEP_MAX = 1.0;       // longest simulation step, seconds
constexpr unsigned QUORL_FIXED_MAX_STEPS = 10000;  // most steps one tick may give
constexpr double QUORL_FIXED_DT_MAX = 86400.0;     // longest frame time one tick takes, seconds

// A plain record the host owns, set up by quorl_fixed_clock_init.
struct QuorlFixedClock {
  double step;         // seconds of one simulation step, 0.000001..1
  double carry;        // frame seconds not yet used for a step, 0 <= carry < step
  double dropped;      // total seconds of steps dropped by the step cap, >= 0
  uint32_t max_steps;  // most steps one tick may give, 1..10000
  uint32_t reserved;   // 0
};

// Five plain numbers: a position pair, a third number, a fraction (0..1) and a fifth number.
struct QuorlPose {
  double x;
  double y;
  double third;
  double fraction;  // kept within 0..1 by the mix
  double fifth;
};

// 1 and the local time's offset from UTC now, in seconds east, daylight saving included; 0 when
// seconds is null or the system cannot convert the current time.
int quorl_clock_zone(double *seconds);

// 1 and the clock set to step with no carry and nothing dropped; 0 and the clock untouched for a
// null clock, max_steps outside 1..10000 or step not a finite number within 0.000001..1.
int quorl_fixed_clock_init(QuorlFixedClock *clock, unsigned max_steps, double step);

// 1 and the steps to run now for dt seconds of frame time (none, and the carry cleared, while
// held); 0 with nothing changed and *steps unwritten for a null pointer, a dt that is not finite
// within 0..86400, or a clock whose fields are unsound.
int quorl_fixed_clock_tick(QuorlFixedClock *clock, int held, unsigned *steps, double dt);

// The eased t: 0 for t <= 0, 1 for t >= 1, else the easing curve of kind (kinds 12 and above ease
// linearly) with the elastic period 0.3.
double quorl_ease(unsigned kind, double t);

// Each number of from moved toward to by t (not clamped, so t outside 0..1 extrapolates), the
// fraction then clamped to 0..1. All zeros when either pointer is null.
QuorlPose quorl_pose_mix(const QuorlPose *from, const QuorlPose *to, double t);
