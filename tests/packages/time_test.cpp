// Time helpers: the zone offset under fixed TZ values across daylight-saving changes, standard
// offset changes and leap days; the fixed-step clock's refusals, carries, caps and very large
// step counts; the clamped easing and the pose mix.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "packages/engine_time.h"
#include "packages/engine_time_internal.h"
#include "ui_scene/ynk_action.h"

namespace {

// Sets TZ for one test and puts the old value back.
class Zone : public ::testing::Test {
 protected:
  // An unset TZ and an empty one are different states, so had_ records which it was. The text is
  // copied because a later setenv may overwrite the storage getenv points into.
  void SetUp() override {
    const char *old = std::getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      // Putting back an empty string instead would leave TZ set, which the C library does not
      // treat as the system's default zone.
      unsetenv("TZ");
    }
    // The C library caches the zone, so it has to read TZ again after the change. The locale is
    // reset here too because NowFollowsTZ may have switched it.
    tzset();
    std::setlocale(LC_ALL, "C");
  }
  static void Use(const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  bool had_ = false;
  std::string old_;
};

// Seconds since 1970 of a UTC date and time.
int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  // timegm reads the fields as UTC whatever TZ holds, so table entries built before Use runs stay
  // right. Years count from 1900 and months from 0: June 2024 is stored as 124 and 5.
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
}

TEST_F(Zone, OffsetsAtGivenInstants) {
  // Offsets are seconds east of UTC, so west is negative. The before and after rows sit one second
  // apart around a change, which catches an offset taken from the wrong side. A POSIX TZ string
  // has the opposite sign: "-5:45" means 5 h 45 min east, 5 * 3600 + 45 * 60 = 20700.
  static const struct {
    const char *name, *zone;
    int64_t when;
    double seconds;
  } cases[] = {
      {"UTC", "UTC", utc(2024, 6, 1, 0, 0, 0), 0},
      {"half hour east", "Asia/Kolkata", utc(2024, 1, 15, 12, 0, 0), 19800},
      {"POSIX rule", "<+0545>-5:45", utc(2024, 1, 15, 12, 0, 0), 20700},
      {"Berlin before spring", "Europe/Berlin", utc(2024, 3, 31, 0, 59, 59), 3600},
      {"Berlin after spring", "Europe/Berlin", utc(2024, 3, 31, 1, 0, 0), 7200},
      {"Berlin before autumn", "Europe/Berlin", utc(2024, 10, 27, 0, 59, 59), 7200},
      {"Berlin after autumn", "Europe/Berlin", utc(2024, 10, 27, 1, 0, 0), 3600},
      {"New York before spring", "America/New_York", utc(2024, 3, 10, 6, 59, 59), -18000},
      {"New York after spring", "America/New_York", utc(2024, 3, 10, 7, 0, 0), -14400},
      {"St John's winter", "America/St_Johns", utc(2024, 1, 1, 12, 0, 0), -12600},
      {"St John's summer", "America/St_Johns", utc(2024, 7, 1, 12, 0, 0), -9000},
      {"Lord Howe before autumn", "Australia/Lord_Howe", utc(2024, 4, 6, 14, 59, 59), 39600},
      {"Lord Howe after autumn", "Australia/Lord_Howe", utc(2024, 4, 6, 15, 0, 0), 37800},
      // Leap days, also where the local date is on the other side of midnight.
      {"leap day, far east", "Pacific/Kiritimati", utc(2024, 2, 29, 12, 0, 0), 50400},
      {"leap day, west", "America/Los_Angeles", utc(2024, 2, 29, 23, 30, 0), -28800},
      {"local 1 March after leap day", "Asia/Tokyo", utc(2024, 2, 29, 20, 0, 0), 32400},
      {"local leap day on UTC 1 March", "Pacific/Pago_Pago", utc(2024, 3, 1, 5, 0, 0), -39600},
      // Changes of a zone's standard offset.
      {"Moscow before 2014", "Europe/Moscow", utc(2014, 10, 25, 21, 59, 59), 14400},
      {"Moscow after 2014", "Europe/Moscow", utc(2014, 10, 25, 22, 0, 0), 10800},
      {"Moscow hours after 2014", "Europe/Moscow", utc(2014, 10, 25, 23, 30, 0), 10800},
      {"Apia before the skipped day", "Pacific/Apia", utc(2011, 12, 30, 9, 59, 59), -36000},
      {"Apia after the skipped day", "Pacific/Apia", utc(2011, 12, 30, 10, 0, 0), 50400},
      {"Apia on the skipped day", "Pacific/Apia", utc(2011, 12, 30, 20, 0, 0), 50400},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.zone);
    // No row expects -1, so a call that returns 1 without writing the offset still fails.
    double s = -1;
    ASSERT_EQ(quorl_clock_zone_at(c.when, &s), 1);
    EXPECT_EQ(s, c.seconds);
  }
  EXPECT_EQ(quorl_clock_zone_at(0, nullptr), 0);
}

TEST_F(Zone, NowFollowsTZ) {
  // These zones keep one offset all year, so the expected value does not depend on the day the
  // test runs. "<-03>3" is three hours west, hence -10800.
  static const struct {
    const char *zone;
    double seconds;
  } cases[] = {{"UTC", 0}, {"Asia/Kolkata", 19800}, {"<-03>3", -10800}, {"Asia/Tokyo", 32400}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zone);
    Use(c.zone);
    double s = -1;
    ASSERT_EQ(quorl_clock_zone(&s), 1);
    EXPECT_EQ(s, c.seconds);
  }
  // A zone with daylight saving: what the C library says of now.
  Use("Europe/Berlin");
  double s = -1;
  ASSERT_EQ(quorl_clock_zone(&s), 1);
  // Either offset is right, depending on the date of the run: 3600 in winter, 7200 in summer.
  EXPECT_TRUE(s == 3600 || s == 7200) << s;
  EXPECT_EQ(quorl_clock_zone(nullptr), 0);

  // The process locale plays no part.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    // setlocale returns null where this locale is not installed, and the check is then skipped.
    // TearDown puts "C" back.
    Use("Asia/Kolkata");
    ASSERT_EQ(quorl_clock_zone(&s), 1);
    EXPECT_EQ(s, 19800);
  }
}

// --- Fixed-step clock -------------------------------------------------------------------------

QuorlFixedClock make(unsigned max, double step) {
  QuorlFixedClock c;
  // EXPECT is used because a gtest ASSERT returns without a value and so cannot stand in a
  // function that returns the clock.
  EXPECT_EQ(quorl_fixed_clock_init(&c, max, step), 1);
  return c;
}

TEST(FixedClock, Init) {
  // Both limits are inclusive: 1 to 10000 for the step cap and 0.000001 to 1 for the step length.
  // The rows take each end and a value beyond it.
  static const struct {
    const char *name;
    unsigned max;
    double step;
    int ok;
  } cases[] = {
      {"max 0", 0, 0.1, 0},          {"max 10001", 10001, 0.1, 0},   {"step 0", 5, 0, 0},
      {"step 2", 5, 2, 0},           {"step 1e-7", 5, 0.0000001, 0}, {"step negative", 5, -0.1, 0},
      {"step NaN", 5, NAN, 0},       {"step infinite", 5, INFINITY, 0},
      {"max 1, step 1e-6", 1, 0.000001, 1}, {"max 10000, step 1", 10000, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlFixedClock clock;
    // The filler makes both outcomes visible: a successful init has to overwrite every field,
    // including reserved, and a refused one has to leave every byte as it was.
    std::memset(&clock, 0x5a, sizeof clock);
    QuorlFixedClock before = clock;
    EXPECT_EQ(quorl_fixed_clock_init(&clock, c.max, c.step), c.ok);
    if (c.ok) {
      EXPECT_EQ(clock.step, c.step);
      EXPECT_EQ(clock.max_steps, c.max);
      EXPECT_EQ(clock.carry, 0);
      EXPECT_EQ(clock.dropped, 0);
      EXPECT_EQ(clock.reserved, 0u);
    } else {
      EXPECT_EQ(std::memcmp(&clock, &before, sizeof clock), 0);
    }
  }
  EXPECT_EQ(quorl_fixed_clock_init(nullptr, 5, 0.1), 0);
}

TEST(FixedClock, StepsAndCarry) {
  QuorlFixedClock c = make(5, 0.1);
  unsigned steps = 99;
  // 0.25 s holds two steps of 0.1 and leaves 0.05 in carry. The next tick adds 0.05, which
  // completes one more step.
  ASSERT_EQ(quorl_fixed_clock_tick(&c, 0, &steps, 0.25), 1);
  EXPECT_EQ(steps, 2u);
  EXPECT_NEAR(c.carry, 0.05, 1e-12);
  ASSERT_EQ(quorl_fixed_clock_tick(&c, 0, &steps, 0.05), 1);
  EXPECT_EQ(steps, 1u);
  EXPECT_NEAR(c.carry, 0, 1e-12);

  // 0.3 / 0.1 falls just below 3; the slack lifts it and the negative carry becomes 0.
  c = make(5, 0.1);
  // In doubles 0.3 / 0.1 is 2.9999999999999996, and 0.3 - 3 * 0.1 is about -5.6e-17. Carry is
  // compared with 0 exactly because a negative carry, however small, would be refused by the next
  // tick.
  ASSERT_EQ(quorl_fixed_clock_tick(&c, 0, &steps, 0.3), 1);
  EXPECT_EQ(steps, 3u);
  EXPECT_EQ(c.carry, 0);

  // The cap: 10 steps are due, 5 are given and 0.5 s is dropped.
  c = make(5, 0.1);
  ASSERT_EQ(quorl_fixed_clock_tick(&c, 0, &steps, 1.0), 1);
  EXPECT_EQ(steps, 5u);
  EXPECT_NEAR(c.dropped, 0.5, 1e-12);
  EXPECT_NEAR(c.carry, 0, 1e-12);

  // Held: no steps, the carry is discarded, dropped stays.
  ASSERT_EQ(quorl_fixed_clock_tick(&c, 0, &steps, 0.07), 1);
  EXPECT_EQ(steps, 0u);
  EXPECT_NEAR(c.carry, 0.07, 1e-12);
  // The held frame's own 0.5 s is discarded along with the 0.07 carried. Neither is counted in
  // dropped, which grows only when the cap cuts steps.
  ASSERT_EQ(quorl_fixed_clock_tick(&c, 1, &steps, 0.5), 1);
  EXPECT_EQ(steps, 0u);
  EXPECT_EQ(c.carry, 0);
  EXPECT_NEAR(c.dropped, 0.5, 1e-12);
}

TEST(FixedClock, Refusals) {
  static const struct {
    const char *name;
    // A null spoil means the clock stays valid and dt alone is the reason for refusal. The other
    // rows keep a good dt and break one field, so each check is tried by itself. Carry must be at
    // least 0 and below one step.
    void (*spoil)(QuorlFixedClock *);
    double dt;
  } cases[] = {
      {"dt -1", nullptr, -1},
      {"dt infinite", nullptr, INFINITY},
      {"dt NaN", nullptr, NAN},
      {"dt above a day", nullptr, 86400.001},
      {"step 0", [](QuorlFixedClock *c) { c->step = 0; }, 0.1},
      {"step 2", [](QuorlFixedClock *c) { c->step = 2; }, 0.1},
      {"max 0", [](QuorlFixedClock *c) { c->max_steps = 0; }, 0.1},
      {"max 10001", [](QuorlFixedClock *c) { c->max_steps = 10001; }, 0.1},
      {"carry negative", [](QuorlFixedClock *c) { c->carry = -0.01; }, 0.1},
      {"carry a whole step", [](QuorlFixedClock *c) { c->carry = c->step; }, 0.1},
      {"carry NaN", [](QuorlFixedClock *c) { c->carry = NAN; }, 0.1},
      {"dropped negative", [](QuorlFixedClock *c) { c->dropped = -1; }, 0.1},
      {"dropped infinite", [](QuorlFixedClock *c) { c->dropped = INFINITY; }, 0.1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlFixedClock clock = make(5, 0.1);
    // With a carry that is not zero, a held call that cleared it before checking its input would
    // show up in the byte comparison.
    clock.carry = 0.04;
    if (c.spoil) c.spoil(&clock);
    QuorlFixedClock before = clock;
    unsigned steps = 77;
    EXPECT_EQ(quorl_fixed_clock_tick(&clock, 0, &steps, c.dt), 0);
    EXPECT_EQ(quorl_fixed_clock_tick(&clock, 1, &steps, c.dt), 0);  // held or not
    EXPECT_EQ(steps, 77u);
    // Bytes are compared because a NaN field never equals itself under ==. The snapshot is taken
    // after spoil, so it holds the broken value too.
    EXPECT_EQ(std::memcmp(&clock, &before, sizeof clock), 0);
  }
  QuorlFixedClock clock = make(5, 0.1);
  unsigned steps = 0;
  EXPECT_EQ(quorl_fixed_clock_tick(nullptr, 0, &steps, 0.1), 0);
  EXPECT_EQ(quorl_fixed_clock_tick(&clock, 0, nullptr, 0.1), 0);
  // Negative zero and a whole day are taken.
  EXPECT_EQ(quorl_fixed_clock_tick(&clock, 0, &steps, -0.0), 1);
  EXPECT_EQ(steps, 0u);
  EXPECT_EQ(quorl_fixed_clock_tick(&clock, 0, &steps, 86400), 1);
  EXPECT_EQ(steps, 5u);
}

// A day of one-microsecond steps is 8.64e10 of them, beyond 32 bits.
TEST(FixedClock, VeryManySteps) {
  QuorlFixedClock c = make(10000, 0.000001);
  unsigned steps = 0;
  // The cap lets through 10000 * 0.000001 = 0.01 s, so 86399.99 s goes to dropped. A step count
  // held in 32 bits could not represent the number due and would spoil that sum.
  ASSERT_EQ(quorl_fixed_clock_tick(&c, 0, &steps, 86400), 1);
  EXPECT_EQ(steps, 10000u);
  EXPECT_NEAR(c.dropped, 86400 - 0.01, 1e-6);
  EXPECT_LT(c.carry, c.step);
  // The second tick is accepted only if the first left a valid carry, and dropped adds up from
  // tick to tick.
  ASSERT_EQ(quorl_fixed_clock_tick(&c, 0, &steps, 86400), 1);
  EXPECT_NEAR(c.dropped, 2 * (86400 - 0.01), 1e-6);
}

// Rounding of step * n can leave a remainder of a whole step; the clock must stay usable.
TEST(FixedClock, RemainderStaysBelowAStep) {
  // Each dt lies just under a whole number of steps; the first is a hair below 127492788 steps of
  // 0.000541. The remainder is therefore almost a full step, where rounding can push it up to the
  // step itself. Tick refuses a carry that large, so storing it would block every later tick.
  static const struct {
    double step, dt;
  } cases[] = {
      {0.00054099999999999992, 68973.598307999986},
      {0.00021499999999999999, 46571.098614999995},
      {0.00013999999999999999, 8275.5822799999987},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dt);
    QuorlFixedClock clock = make(10000, c.step);
    unsigned steps = 0;
    ASSERT_EQ(quorl_fixed_clock_tick(&clock, 0, &steps, c.dt), 1);
    EXPECT_EQ(steps, 10000u);
    EXPECT_LT(clock.carry, clock.step);
    // The lower bound shows that the remainder was kept just under a step and not thrown away.
    EXPECT_GT(clock.carry, clock.step * 0.999);
    // The next frame gives the step that the remainder nearly was.
    ASSERT_EQ(quorl_fixed_clock_tick(&clock, 0, &steps, c.step * 0.01), 1);
    EXPECT_EQ(steps, 1u);
  }
}

// --- Easing and poses -------------------------------------------------------------------------

TEST(Ease, ClampsAndFollowsTheCurves) {
  // Kinds 0 to 11 are cast to YNKActionEase; 12 and 13 lie past them and are expected to behave as
  // linear. Exact equality is fair because the same curve function supplies the expected value.
  for (unsigned kind = 0; kind < 14; kind++) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(quorl_ease(kind, -1), 0);
    EXPECT_EQ(quorl_ease(kind, 0), 0);
    EXPECT_EQ(quorl_ease(kind, 1), 1);
    EXPECT_EQ(quorl_ease(kind, 2), 1);
    YNKActionEase k = kind < 12 ? static_cast<YNKActionEase>(kind) : YNK_EASE_LINEAR;
    for (double t : {0.1, 0.37, 0.5, 0.9}) EXPECT_EQ(quorl_ease(kind, t), ynk_action_ease(k, t, 0.3));
  }
  EXPECT_EQ(quorl_ease(99, 0.5), 0.5);
  // The largest unsigned value also falls back to linear, returning t unchanged, so it must not
  // turn into a valid kind in a conversion.
  EXPECT_EQ(quorl_ease(UINT32_MAX, 0.25), 0.25);
  EXPECT_DOUBLE_EQ(quorl_ease(YNK_EASE_IN, 0.5), 0.25);
  // The elastic curve uses the period 0.3.
  EXPECT_NE(quorl_ease(YNK_EASE_ELASTIC_OUT, 0.2), ynk_action_ease(YNK_EASE_ELASTIC_OUT, 0.2, 0.5));
}

TEST(PoseMix, MixesAndClampsTheFraction) {
  const QuorlPose from = {0, 10, 1, 0.2, -90};
  const QuorlPose to = {100, -10, 3, 1.0, 90};
  // Each field is from + (to - from) * t. For fraction that is 0.2 + 0.8 * 0.5 = 0.6.
  QuorlPose p = quorl_pose_mix(&from, &to, 0.5);
  EXPECT_DOUBLE_EQ(p.x, 50);
  EXPECT_DOUBLE_EQ(p.y, 0);
  EXPECT_DOUBLE_EQ(p.third, 2);
  EXPECT_DOUBLE_EQ(p.fraction, 0.6);
  EXPECT_DOUBLE_EQ(p.fifth, 0);

  const QuorlPose half = {0, 10, 1, 0.5, -90};
  // Only fraction is clamped: 0.5 + 0.5 * 2 = 1.5 becomes 1. The other fields run on past the
  // target, so y is 10 - 20 * 2 = -30 and fifth reaches 270 without wrapping.
  p = quorl_pose_mix(&half, &to, 2);
  EXPECT_DOUBLE_EQ(p.x, 200);
  EXPECT_DOUBLE_EQ(p.y, -30);
  EXPECT_DOUBLE_EQ(p.third, 5);
  EXPECT_EQ(p.fraction, 1);
  EXPECT_DOUBLE_EQ(p.fifth, 270);

  p = quorl_pose_mix(&half, &to, -1);
  EXPECT_EQ(p.fraction, 0);
  EXPECT_DOUBLE_EQ(p.x, -100);

  // A missing pose gives a zero result. Were it read as a pose of zeros and mixed, x would be 50
  // and fraction 0.5.
  p = quorl_pose_mix(nullptr, &to, 0.5);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.fraction, 0);
}

}  // namespace
