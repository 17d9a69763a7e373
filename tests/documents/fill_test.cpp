// Fill patterns: defaults, refusals at each range's ends, and samples across stripes and cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "documents/quorl_ui_fill.h"

namespace {

int parse(const std::string &text, QuorlFill *out) {
  return quorl_fill_parse(text.data(), text.size(), out);
}

TEST(Fill, EmptyObjectGivesTheDefaults) {
  QuorlFill f;
  ASSERT_EQ(parse("{}", &f), 1);
  EXPECT_EQ(f.enabled, 1);
  EXPECT_EQ(f.type, QUORL_FILL_STRIPES);
  EXPECT_EQ(f.period, 24);
  EXPECT_EQ(f.angle, 45);
  EXPECT_EQ(f.speed, 14);
  EXPECT_EQ(f.duty, 0.5);
  EXPECT_EQ(f.softness, 0.04);
  EXPECT_EQ(f.strength, 0.28);
  EXPECT_EQ(f.phase, 0);
  EXPECT_EQ(f.color[0], 1);
  EXPECT_EQ(f.color[1], 0.62);
  EXPECT_EQ(f.color[2], 0.18);
}

TEST(Fill, MembersParseAndRefuse) {
  // Refused rows sit outside a range or have the wrong JSON type or shape: softness 0.05 is out
  // although 0.04 is the default, and 1e999 overflows a double to infinity. Key names are matched
  // with their case, so "Period" with a string value is ignored as unknown, while the type value
  // "Solid" is refused.
  static const struct {
    const char *name;
    const char *text;
    int ok;
  } cases[] = {
      {"checkerboard angle default", "{\"type\":\"checkerboard\"}", 1},
      {"checkerboard given angle", "{\"type\":\"checkerboard\",\"angle\":30}", 1},
      {"solid", "{\"type\":\"solid\",\"enabled\":false}", 1},
      {"range ends", "{\"period\":4,\"duty\":0.9,\"softness\":0.001,\"phase\":1,\"speed\":-200}", 1},
      {"other keys ignored", "{\"dots\":1,\"Period\":\"x\"}", 1},
      {"trailing whitespace", "{} \n", 1},
      {"softness 0.05", "{\"softness\":0.05}", 0},
      {"period 3", "{\"period\":3}", 0},
      {"angle 180.5", "{\"angle\":180.5}", 0},
      {"infinite speed", "{\"speed\":1e999}", 0},
      {"strength as text", "{\"strength\":\"0.5\"}", 0},
      {"colour of two", "{\"color\":[1,1]}", 0},
      {"colour above 1", "{\"color\":[1,1,1.5]}", 0},
      {"colour not numbers", "{\"color\":[1,1,\"1\"]}", 0},
      {"type dots", "{\"type\":\"dots\"}", 0},
      {"type upper case", "{\"type\":\"Solid\"}", 0},
      {"type number", "{\"type\":2}", 0},
      {"enabled 1", "{\"enabled\":1}", 0},
      {"array", "[]", 0},
      {"control byte after", "{}\x01", 0},
      {"two values", "{}{}", 0},
      {"empty", "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlFill f;
    // A known byte pattern, copied before the parse, shows a partial write when the text is
    // refused.
    std::memset(&f, 0x5a, sizeof f);
    QuorlFill before = f;
    EXPECT_EQ(parse(c.text, &f), c.ok);
    if (!c.ok) {
      EXPECT_EQ(std::memcmp(&f, &before, sizeof f), 0) << "record written on refusal";
    }
  }
  // The default angle depends on the type, 0 here against 45 for stripes, and an angle in the text
  // wins.
  QuorlFill f;
  ASSERT_EQ(parse("{\"type\":\"checkerboard\"}", &f), 1);
  EXPECT_EQ(f.angle, 0);
  EXPECT_EQ(f.type, QUORL_FILL_CHECKERBOARD);
  ASSERT_EQ(parse("{\"type\":\"checkerboard\",\"angle\":30}", &f), 1);
  EXPECT_EQ(f.angle, 30);
}

TEST(Fill, LengthAndNulRefuseBeforeParsing) {
  QuorlFill f;
  // The opening {"period":24 is 12 bytes, so 12 + 4083 + 1 = 4096, the longest text accepted; over
  // has one more space and is 4097.
  std::string big = "{\"period\":24" + std::string(4096 - 13, ' ') + "}";
  ASSERT_EQ(big.size(), 4096u);
  EXPECT_EQ(parse(big, &f), 1);
  const std::string over = "{\"period\":24" + std::string(4096 - 12, ' ') + "}";
  EXPECT_EQ(parse(over, &f), 0);
  // The length counts the NUL, so the text is refused even though whitespace after the object is
  // accepted.
  EXPECT_EQ(quorl_fill_parse("{}\0", 3, &f), 0);
  EXPECT_EQ(quorl_fill_parse(nullptr, 2, &f), 0);
  EXPECT_EQ(quorl_fill_parse("{}", 2, nullptr), 0);
}

TEST(Fill, StripeSamples) {
  QuorlFill f;
  ASSERT_EQ(parse("{\"angle\":0,\"period\":20}", &f), 1);
  // u = x / 20; stripe centres where u - floor(u) = 0.5, i.e. x = 10, 30, ...
  static const struct {
    double x;
    double want;
  } cases[] = {{10, 0.28}, {30, 0.28}, {0, 0}, {20, 0}, {-10, 0.28}, {15, 0.28 * 0.5}};
  // With the angle at 0, y has no effect. For x = -10, u = -0.5 and its floor is -1, which leaves
  // 0.5, a stripe centre, so the pattern continues unbroken below zero. For x = 15, u = 0.75 is
  // 0.25 from the centre, on the edge, and gives half of 0.28.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(quorl_fill_sample(&f, c.x, 7), c.want, 1e-12);
  }
  // The soft edge: at the stripe's half width (duty / 2 = 0.25 periods) the value is one half.
  // Above it is a point 5 from the centre: d = 0.25 exactly.
  EXPECT_NEAR(quorl_fill_sample(&f, 5, 0), 0.14, 1e-12);
  // Phase shifts the stripes by periods.
  ASSERT_EQ(parse("{\"angle\":0,\"period\":20,\"phase\":0.5}", &f), 1);
  // Half a period moves a stripe centre onto x = 0, where the unshifted pattern gives 0.
  EXPECT_NEAR(quorl_fill_sample(&f, 0, 0), 0.28, 1e-12);
  // Solid and disabled.
  ASSERT_EQ(parse("{\"type\":\"solid\",\"strength\":0.7}", &f), 1);
  EXPECT_EQ(quorl_fill_sample(&f, 123, -4), 0.7);
  ASSERT_EQ(parse("{\"type\":\"solid\",\"enabled\":false}", &f), 1);
  EXPECT_EQ(quorl_fill_sample(&f, 1, 1), 0);
  EXPECT_EQ(quorl_fill_sample(nullptr, 1, 1), 0);
}

TEST(Fill, CheckerboardCellsAlternate) {
  QuorlFill f;
  ASSERT_EQ(parse("{\"type\":\"checkerboard\",\"period\":40,\"strength\":1}", &f), 1);
  // Angle 0: cells 20 points wide, edges where x or y is an odd multiple of 10.
  static const struct {
    // Cells are centred on multiples of 20 and filled where x / 20 + y / 20 is odd: (60, 0) gives
    // 3 and is filled, (40, 40) gives 4 and is empty. On an edge between two cells, as at (10, 0),
    // the value is half the strength.
    double x, y, want;
  } cases[] = {
      {20, 0, 1}, {0, 20, 1}, {0, 0, 0}, {20, 20, 0}, {60, 0, 1}, {40, 40, 0}, {20, 40, 1},
      {10, 0, 0.5}, {0, 30, 0.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_NEAR(quorl_fill_sample(&f, c.x, c.y), c.want, 1e-9);
  }
}

}  // namespace
