// The twelve easing curves: both ends, known midpoints (worked out by hand from each curve's
// definition), the bounce breakpoints, the elastic period and an unknown kind.
#include <gtest/gtest.h>

#include <cmath>

#include "ui_scene/ynk_action.h"

namespace {

TEST(ActionEase, EndsAndKnownPoints) {
  static const struct {
    const char *name;
    YNKActionEase kind;
    double t, expected;
  } cases[] = {
      {"linear mid", YNK_EASE_LINEAR, 0.5, 0.5},
      {"linear quarter", YNK_EASE_LINEAR, 0.25, 0.25},
      {"in mid", YNK_EASE_IN, 0.5, 0.25},
      {"in quarter", YNK_EASE_IN, 0.25, 0.0625},
      {"out mid", YNK_EASE_OUT, 0.5, 0.75},
      {"out quarter", YNK_EASE_OUT, 0.25, 0.4375},
      {"inOut mid", YNK_EASE_IN_OUT, 0.5, 0.5},
      {"inOut quarter", YNK_EASE_IN_OUT, 0.25, 0.125},
      {"inOut three quarters", YNK_EASE_IN_OUT, 0.75, 0.875},
      // 2^-5 * sin((0.5 - 0.075) * 2pi / 0.3) + 1 = sin(150 degrees) / 32 + 1
      {"elasticOut mid", YNK_EASE_ELASTIC_OUT, 0.5, 1.015625},
      {"cubicIn mid", YNK_EASE_CUBIC_IN, 0.5, 0.125},
      {"cubicOut mid", YNK_EASE_CUBIC_OUT, 0.5, 0.875},
      {"cubicInOut quarter", YNK_EASE_CUBIC_IN_OUT, 0.25, 0.0625},
      {"cubicInOut mid", YNK_EASE_CUBIC_IN_OUT, 0.5, 0.5},
      {"cubicInOut three quarters", YNK_EASE_CUBIC_IN_OUT, 0.75, 0.9375},
      {"backIn mid", YNK_EASE_BACK_IN, 0.5, -0.0876975},
      {"backOut mid", YNK_EASE_BACK_OUT, 0.5, 1.0876975},
      {"bounceOut first arc", YNK_EASE_BOUNCE_OUT, 0.2, 0.3025},
      {"bounceOut first breakpoint", YNK_EASE_BOUNCE_OUT, 4.0 / 11, 1},
      {"bounceOut mid", YNK_EASE_BOUNCE_OUT, 0.5, 0.765625},
      {"bounceOut second arc top", YNK_EASE_BOUNCE_OUT, 6.0 / 11, 0.75},
      {"bounceOut third arc top", YNK_EASE_BOUNCE_OUT, 9.0 / 11, 0.9375},
      {"bounceOut last arc top", YNK_EASE_BOUNCE_OUT, 10.5 / 11, 0.984375},
      {"bounceOut below 0", YNK_EASE_BOUNCE_OUT, -0.5, 0},
      {"bounceOut above 1", YNK_EASE_BOUNCE_OUT, 1.5, 1},
      {"sineInOut mid", YNK_EASE_SINE_IN_OUT, 0.5, 0.5},
      {"sineInOut quarter", YNK_EASE_SINE_IN_OUT, 0.25, 0.14644660940672624},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument is the elastic period; the expected values of the other curves do not
    // depend on it.
    EXPECT_NEAR(ynk_action_ease(c.kind, c.t, 0.3), c.expected, 1e-12);
  }
}

TEST(ActionEase, EveryCurveRunsFromZeroToOne) {
  for (int k = 0; k < YNK_EASE_COUNT; k++) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(ynk_action_ease(YNKActionEase(k), 0, 0.3), 0, 1e-15);
    // The elastic formula alone would miss this: at t = 1 with period 0.3 it gives 1 + sin(30
    // degrees) / 1024, about 1.0005, so the end has to be answered separately.
    EXPECT_NEAR(ynk_action_ease(YNKActionEase(k), 1, 0.3), 1, 1e-15);
  }
  // The elastic curve answers its ends exactly, whatever the period.
  EXPECT_EQ(ynk_action_ease(YNK_EASE_ELASTIC_OUT, 0, 0.07), 0);
  EXPECT_EQ(ynk_action_ease(YNK_EASE_ELASTIC_OUT, 1, 0.07), 1);
}

// Each arc has its own offset and height, and a wrong constant would open a gap at a join. The
// steepest slope there is 5.5, so stepping 1e-9 to either side moves the result by about 5.5e-9,
// well inside the tolerance.
TEST(ActionEase, BounceArcsMeetAtTheirBreakpoints) {
  const double breaks[] = {4.0 / 11, 8.0 / 11, 10.0 / 11};
  for (double b : breaks) {
    SCOPED_TRACE(b);
    EXPECT_NEAR(ynk_action_ease(YNK_EASE_BOUNCE_OUT, b - 1e-9, 0.3), 1, 1e-7);
    EXPECT_NEAR(ynk_action_ease(YNK_EASE_BOUNCE_OUT, b + 1e-9, 0.3), 1, 1e-7);
  }
}

TEST(ActionEase, ElasticPeriodAndUnknownKinds) {
  // With period 1 at t = 0.75: 2^-7.5 * sin(0.5 * 2pi) + 1 = 1 (the sine is at a zero).
  EXPECT_NEAR(ynk_action_ease(YNK_EASE_ELASTIC_OUT, 0.75, 1), 1, 1e-12);
  // With period 1 at t = 0.5: 2^-5 * sin(0.25 * 2pi) + 1.
  EXPECT_NEAR(ynk_action_ease(YNK_EASE_ELASTIC_OUT, 0.5, 1), 1.03125, 1e-12);
  // 12 is the first number past the last curve. An unknown kind returns t itself, hence the exact
  // comparison, and the negative one checks the lower bound of the range.
  EXPECT_EQ(ynk_action_ease(YNKActionEase(12), 0.3, 0.3), 0.3);
  EXPECT_EQ(ynk_action_ease(YNKActionEase(-1), 0.7, 0.3), 0.7);
}

}  // namespace
