// Time helpers. The zone offset is the C library's breakdown of the instant, which reads the time
// zone database named by TZ; the fixed-step clock counts steps in double, since a day of
// one-microsecond steps is about 8.64e10 of them.
#include "packages/engine_time.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "packages/engine_time_internal.h"
#include "ui_scene/ynk_action.h"

namespace {

constexpr double STEP_SLACK = 0.000000001;  // lifts quotients that fall just below a whole step
constexpr double ELASTIC_PERIOD = 0.3;

bool step_ok(double step) {
  return std::isfinite(step) && step >= QUORL_FIXED_STEP_MIN && step <= QUORL_FIXED_STEP_MAX;
}

}  // namespace

int quorl_clock_zone_at(int64_t when, double *seconds) {
  if (!seconds) return 0;
  time_t now = static_cast<time_t>(when);
  struct tm local = {};
  if (!localtime_r(&now, &local)) return 0;
  // The offset the zone database gives for this instant. Converting the UTC breakdown back as a
  // local time instead lands hours away from the instant and goes wrong where a zone changed its
  // standard offset (a wrong answer for hours, or none for a skipped day).
  *seconds = static_cast<double>(local.tm_gmtoff);
  return 1;
}

int quorl_clock_zone(double *seconds) {
  time_t now = std::time(nullptr);
  if (now == static_cast<time_t>(-1)) return 0;
  return quorl_clock_zone_at(static_cast<int64_t>(now), seconds);
}

int quorl_fixed_clock_init(QuorlFixedClock *clock, unsigned max_steps, double step) {
  if (!clock || max_steps < 1 || max_steps > QUORL_FIXED_MAX_STEPS || !step_ok(step)) return 0;
  *clock = QuorlFixedClock{step, 0, 0, max_steps, 0};
  return 1;
}

int quorl_fixed_clock_tick(QuorlFixedClock *clock, int held, unsigned *steps, double dt) {
  if (!clock || !steps || !std::isfinite(dt) || dt < 0 || dt > QUORL_FIXED_DT_MAX) return 0;
  const QuorlFixedClock c = *clock;
  if (!step_ok(c.step) || c.max_steps < 1 || c.max_steps > QUORL_FIXED_MAX_STEPS) return 0;
  if (!std::isfinite(c.carry) || c.carry < 0 || c.carry >= c.step) return 0;
  if (!std::isfinite(c.dropped) || c.dropped < 0) return 0;
  if (held) {
    clock->carry = 0;
    *steps = 0;
    return 1;
  }
  double t = dt + c.carry;
  double n = std::floor(t / c.step + STEP_SLACK);  // up to about 8.64e10: kept in double
  double taken = std::min(n, static_cast<double>(c.max_steps));
  double dropped = c.dropped + c.step * (n - taken);
  if (!std::isfinite(dropped)) return 0;
  double carry = t - c.step * n;
  if (carry < 0) carry = 0;
  // With many steps in t the rounding of step * n can leave a remainder of a whole step; keep it
  // just below one, or every later tick would refuse the clock.
  if (carry >= c.step) carry = std::nextafter(c.step, 0.0);
  clock->carry = carry;
  clock->dropped = dropped;
  *steps = static_cast<unsigned>(taken);
  return 1;
}

double quorl_ease(unsigned kind, double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  YNKActionEase k = kind < static_cast<unsigned>(YNK_EASE_COUNT) ? static_cast<YNKActionEase>(kind) : YNK_EASE_LINEAR;
  return ynk_action_ease(k, t, ELASTIC_PERIOD);
}

QuorlPose quorl_pose_mix(const QuorlPose *from, const QuorlPose *to, double t) {
  QuorlPose p = {};
  if (!from || !to) return p;
  p.x = from->x + (to->x - from->x) * t;
  p.y = from->y + (to->y - from->y) * t;
  p.third = from->third + (to->third - from->third) * t;
  p.fraction = std::clamp(from->fraction + (to->fraction - from->fraction) * t, 0.0, 1.0);
  p.fifth = from->fifth + (to->fifth - from->fifth) * t;
  return p;
}
