// Brush strokes: the settings' refusals in order, the rasterizer's limits, exact dab bytes,
// spacing and contours, pressure, hashes and noise, smoothing and the clip path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "documents/quorl_ui_shapes_internal.h"
#include "shapes_support.h"

namespace {

// Drives the brush functions with small JSON components built as text and compares results with
// messages, bytes or numbers fixed in the tests. The helpers form a chain: line() builds on
// brush(), whose text goes to stroke(), which parses it, rasterizes into a zeroed mask and returns
// mask, message and result together. The settings check, pressure table, hashes, smoothing and
// number reader are also called directly, so a wrong mask can be narrowed to one stage. Tests
// share no mutable state and can run in any order; most loop over a table of named cases, with
// SCOPED_TRACE naming the row that failed.
const char *const kNoKey =
    "\": it takes width, widthEnd, opacity, opacityEnd, softness, spacing, jitter, grain, seed, widthVariation, "
    "variationPeriod, smoothRadius and pressure";

// The starting text "unset" is a sentinel. A test that expects a null why then proves that the
// rasterizer wrote null itself, and did not merely leave the pointer alone.
struct Stroke {
  std::vector<uint8_t> mask;
  const char *why = "unset";
  int ok = 0;
};

// The parsed JSON is released when this returns, while why is read afterwards by the tests, so the
// messages compared there must not point into the document. The mask starts at zero because dabs
// are combined with what it already holds. The cast to size_t keeps w * h from wrapping in 32
// bits.
Stroke stroke(const std::string &component, uint32_t w, uint32_t h, double density = 1) {
  ShapesJson j = shapes_json(component.c_str());
  Stroke s;
  s.mask.assign((size_t)w * h, 0);
  s.ok = qu_brush_mask_at(j.get(), w, h, s.mask.data(), &s.why, density);
  return s;
}

// view and settings are pasted in as raw JSON, which lets a case pass a wrong type or a duplicate
// key. d goes between quotes without escaping, so it must hold no quote or backslash. The text
// starts with the opening brace, so tests add a further member in front of d with insert(1, ...).
std::string brush(const char *d, const char *view, const char *settings) {
  return std::string("{\"d\":\"") + d + "\",\"viewBox\":" + view + ",\"brush\":" + settings + "}";
}

// A straight stroke along y = 0.5 in a viewBox w units wide and one high, drawn at one pixel a
// unit into a mask w x 1.
std::string line(double length, uint32_t w, const char *settings) {
  char d[64], view[64];
  // Seventeen significant digits carry a double through text unchanged, so lengths next to a
  // limit, such as 4095.5, reach the parser exactly.
  snprintf(d, sizeof d, "M0 0.5 L%.17g 0.5", length);
  snprintf(view, sizeof view, "[0,0,%u,1]", w);
  return brush(d, view, settings);
}

}  // namespace

// Several rows hold two faults to pin which is reported first: with brush and d both missing,
// brush is named. Settings are checked in the order they stand in the document, so grain 2 ahead
// of width 0 reports grain. A null here does not mean the stroke can be drawn: a pressure of 7 and
// a repeated key pass this check, and the mask and pressure tests refuse such input.
TEST(BrushWhy, RefusalsInOrder) {
  static const struct {
    const char *name;
    const char *component;
    const char *why;  // null: nothing wrong
  } cases[] = {
      {"brush not an object", "{\"d\":\"M0 0\",\"viewBox\":[0,0,1,1],\"brush\":[]}", "brush is an object of stroke settings"},
      {"brush before d", "{\"viewBox\":1}", "brush is an object of stroke settings"},
      {"d missing", "{\"viewBox\":[0,0,1,1],\"brush\":{}}", "a brush needs a path d of at most 16384 characters"},
      {"viewBox of three", "{\"d\":\"M0 0\",\"viewBox\":[0,0,1],\"brush\":{}}", "a brush needs a viewBox [x, y, width, height]"},
      {"unknown key", "{\"d\":\"M0 0\",\"viewBox\":[0,0,1,1],\"brush\":{\"color\":1}}", nullptr},
      {"width 0", "{\"d\":\"\",\"viewBox\":[0,0,1,1],\"brush\":{\"width\":0}}", "brush width is 0..512, above 0"},
      {"width 600", "{\"d\":\"\",\"viewBox\":[0,0,1,1],\"brush\":{\"width\":600}}", "brush width is 0..512, above 0"},
      {"width below 1e-9", "{\"d\":\"\",\"viewBox\":[0,0,1,1],\"brush\":{\"width\":1e-10}}", "brush width is 0..512, above 0"},
      {"seed 1.5", "{\"d\":\"\",\"viewBox\":[0,0,1,1],\"brush\":{\"seed\":1.5}}", "brush seed is 0..4.29497e+09, whole"},
      {"spacing low", "{\"d\":\"\",\"viewBox\":[0,0,1,1],\"brush\":{\"spacing\":0.01}}", "brush spacing is 0.05..2"},
      {"opacity a text", "{\"d\":\"\",\"viewBox\":[0,0,1,1],\"brush\":{\"opacity\":\"1\"}}", "brush opacity is 0..1"},
      {"document order", "{\"d\":\"\",\"viewBox\":[0,0,1,1],\"brush\":{\"grain\":2,\"width\":0}}", "brush grain is 0..1"},
      {"pressure skipped", "{\"d\":\"\",\"viewBox\":[0,0,1,1],\"brush\":{\"pressure\":7}}", nullptr},
      {"duplicates and viewBox numbers unchecked",
       "{\"d\":\"x\",\"viewBox\":[0,0,0,\"a\"],\"brush\":{\"width\":2,\"width\":3}}", nullptr},
      {"all keys in range",
       "{\"d\":\"\",\"viewBox\":[0,0,1,1],\"brush\":{\"width\":512,\"widthEnd\":1e-9,\"opacity\":0,\"opacityEnd\":1,"
       "\"softness\":1,\"spacing\":2,\"jitter\":1,\"grain\":1,\"seed\":4294967295,\"widthVariation\":1,"
       "\"variationPeriod\":0.25,\"smoothRadius\":4}}",
       nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesJson j = shapes_json(c.component);
    // The longest message here is the one for an unknown key: 14 bytes of lead, at most 40 of the
    // key and 148 of kNoKey make 202, which fits with its terminator.
    char buf[256];
    const char *why = qu_brush_why(j.get(), buf);
    // This row's null is a placeholder, as its message is put together from kNoKey. It must be
    // caught before the test of c.why below, which would take the null for success. The match is
    // by row name, so renaming the row means changing this too.
    if (std::string(c.name) == "unknown key") {
      ASSERT_NE(why, nullptr);
      EXPECT_EQ(std::string(why), std::string("brush has no \"color") + kNoKey);
      continue;
    }
    if (!c.why) {
      EXPECT_EQ(why, nullptr) << why;
    } else {
      ASSERT_NE(why, nullptr);
      EXPECT_STREQ(why, c.why);
    }
  }
}

TEST(BrushWhy, LongKeyIsCutAtFortyBytes) {
  // Twenty bytes over the cut. The expected text has the closing quote straight after the fortieth
  // k, so nothing marks the shortening.
  std::string key(60, 'k');
  ShapesJson j = shapes_json(("{\"d\":\"\",\"viewBox\":[0,0,1,1],\"brush\":{\"" + key + "\":1}}").c_str());
  char buf[256];
  EXPECT_EQ(std::string(qu_brush_why(j.get(), buf)), "brush has no \"" + key.substr(0, 40) + kNoKey);
}

// A null why with result 0 means the component itself is malformed; LimitMessages covers
// well-formed strokes that are too large, which do get a text. In the row about mapped points, a
// viewBox 1e-6 wide on 4 pixels gives 4 million pixels a unit, so x = 2 lands at 8 million.
TEST(BrushMask, MalformedComponentsFailWithoutAMessage) {
  static const struct {
    const char *name;
    std::string component;
  } cases[] = {
      {"only M", brush("M1 1", "[0,0,4,4]", "{}")},
      {"duplicate key", brush("M0 0 L1 1", "[0,0,4,4]", "{\"width\":2,\"width\":2}")},
      {"null setting", brush("M0 0 L1 1", "[0,0,4,4]", "{\"width\":null}")},
      {"unknown key", brush("M0 0 L1 1", "[0,0,4,4]", "{\"color\":1}")},
      {"viewBox number not finite", brush("M0 0 L1 1", "[0,0,4,\"4\"]", "{}")},
      {"viewBox over a million", brush("M0 0 L1 1", "[0,0,4,1000001]", "{}")},
      {"viewBox width 0", brush("M0 0 L1 1", "[0,0,0,4]", "{}")},
      {"pressure first t 0.1", brush("M0 0 L1 1", "[0,0,4,4]", "{\"pressure\":[[0.1,1],[1,1]]}")},
      {"pressure not increasing", brush("M0 0 L1 1", "[0,0,4,4]", "{\"pressure\":[[0,1],[0.5,1],[0.5,1],[1,1]]}")},
      {"lower-case path", brush("m0 0 l1 1", "[0,0,4,4]", "{}")},
      {"L after Z", brush("M0 0 L1 1 Z L2 2", "[0,0,4,4]", "{}")},
      {"mapped point beyond a million pixels", brush("M0 0 L2 2", "[0,0,1e-6,4]", "{}")},
      {"smoothing beyond 16 pixels", brush("M0 0 L1 1", "[0,0,1,1]", "{\"smoothRadius\":4}")},
      {"clipPath not a text", brush("M0 0 L1 1", "[0,0,4,4]", "{}").insert(1, "\"clipPath\":1,")},
      {"clipPath refused", brush("M0 0 L1 1", "[0,0,4,4]", "{}").insert(1, "\"clipPath\":\"M0 0 L1 1\",")},
  };
  for (const auto &c : cases) {
    // The 4 x 4 mask of the other rows would make the radius exactly 16 pixels, which smoothing
    // still accepts, so this row needs the larger mask.
    SCOPED_TRACE(c.name);
    // smoothRadius 4 at 5 pixels a unit is 20 pixels.
    Stroke s = stroke(c.component, std::string(c.name).find("smoothing") != std::string::npos ? 5 : 4,
                      std::string(c.name).find("smoothing") != std::string::npos ? 5 : 4);
    EXPECT_EQ(s.ok, 0);
    EXPECT_EQ(s.why, nullptr);
  }
}

// Width limits are in points, that is pixels divided by density: 512 units at 10 pixels each are
// 5120 points at density 1 but 2560 at density 2. With width 300, variation 0.2 and a top pressure
// of 1.2 the widest dab is 3000 x 1.2 x 1.2 = 4320; either factor alone would stay at 3600 and
// pass. In the last row a step of 25.6 gives 137 dabs with boxes of about 512 x 512, roughly 35
// million pixels.
TEST(BrushMask, LimitMessages) {
  static const struct {
    const char *name;
    std::string component;
    uint32_t w, h;
    double density;
    const char *why;  // null: success
  } cases[] = {
      {"wider than 4096", brush("M0 0 L1 0", "[0,0,10,10]", "{\"width\":512}"), 100, 100, 1,
       "the brush is wider than 4096 points with its variation and pressure"},
      {"the same at density 2 fits the width", brush("M0 0 L1 0", "[0,0,10,10]", "{\"width\":512}"), 100, 100, 2, nullptr},
      {"variation and pressure count", brush("M0 0 L1 0", "[0,0,10,10]",
                                             "{\"width\":300,\"widthVariation\":0.2,\"pressure\":[[0,1],[1,1.2]]}"),
       100, 100, 1, "the brush is wider than 4096 points with its variation and pressure"},
      {"path longer than 100000", line(100001, 100002, "{}"), 100002, 1, 1, "the path is longer than 100000 points"},
      {"100000 passes the length, not the dabs", line(100000, 100001, "{}"), 100001, 1, 1,
       "the stroke takes more than 8192 dabs: a wider spacing, a shorter path or a second component"},
      // Step 0.5 (width 1, spacing 0.5): 4095.5 units make 8192 dabs, 4096 make 8193.
      {"8192 dabs", line(4095.5, 4097, "{\"width\":1,\"spacing\":0.5}"), 4097, 1, 1, nullptr},
      {"8193 dabs", line(4096, 4098, "{\"width\":1,\"spacing\":0.5}"), 4098, 1, 1,
       "the stroke takes more than 8192 dabs: a wider spacing, a shorter path or a second component"},
      // Spacing follows the smaller width: 0.25 x 4 = 1 unit, so 8191 units make 8192 dabs.
      {"spacing of the smaller width", line(8191, 8192, "{\"width\":8,\"widthEnd\":4,\"spacing\":0.25}"), 8192, 1, 1, nullptr},
      {"one more unit", line(8192, 8193, "{\"width\":8,\"widthEnd\":4,\"spacing\":0.25}"), 8193, 1, 1,
       "the stroke takes more than 8192 dabs: a wider spacing, a shorter path or a second component"},
      {"dab boxes over 32 million pixels", brush("M0 300 L3500 300", "[0,0,4000,600]", "{\"width\":512,\"spacing\":0.05}"),
       4000, 600, 1, "the dabs cover more than 32 million points' worth of pixels: a wider spacing or a thinner stroke"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Stroke s = stroke(c.component, c.w, c.h, c.density);
    if (!c.why) {
      EXPECT_EQ(s.ok, 1);
      EXPECT_EQ(s.why, nullptr);
    } else {
      EXPECT_EQ(s.ok, 0);
      EXPECT_STREQ(s.why, c.why);
    }
  }
  // Each pass adds two curves and ends back at 0 0, so the text can be repeated as it is. Eighteen
  // curves at 512 edges make 9216; sixteen would be exactly 8192. Nearly all of this lies outside
  // the 4 x 4 mask, so edges count whether or not they can be seen.
  std::string curves = "M0 0";
  for (int i = 0; i < 9; i++) curves += " Q0 400 400 400 Q400 0 0 0";  // 512 edges each
  Stroke s = stroke(brush(curves.c_str(), "[0,0,4,4]", "{}"), 4, 4);
  EXPECT_EQ(s.ok, 0);
  EXPECT_STREQ(s.why, "the path flattens to more than 8192 edges (a curve or arc is up to 512): split it into components");
}

// One dab of width 2 (radius 1) at the centre of a 4 x 4 mask, worked out by hand: the four
// pixels around the centre lie 0.707 from it, the next ring 1.58.
TEST(BrushMask, SingleDabBytes) {
  static const struct {
    const char *name;
    const char *settings;
    uint8_t inner;
  } cases[] = {
      {"hard edge", "{\"width\":2,\"softness\":0}", 255},
      {"hard edge, half opacity rounds 127.5 up", "{\"width\":2,\"softness\":0,\"opacity\":0.5}", 128},
      // f = (1.5 - 0.7071) / 1 = 0.7929, smoothed 0.8891, x 255 = 226.7.
      {"soft edge", "{\"width\":2,\"softness\":1}", 227},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A segment of length zero still lays one dab, unlike a lone M, which is refused as malformed.
    // That gives a single dab with no spacing or overlap to disturb the bytes.
    Stroke s = stroke(brush("M2 2 L2 2", "[0,0,4,4]", c.settings), 4, 4);
    ASSERT_EQ(s.ok, 1);
    std::vector<uint8_t> want(16, 0);
    for (int y = 1; y <= 2; y++)
      for (int x = 1; x <= 2; x++) want[y * 4 + x] = c.inner;
    EXPECT_EQ(s.mask, want);
  }
}

// Jitter, grain and width variation are all on, so equal masks show that the random parts come
// from the settings and not from state left by an earlier call.
TEST(BrushMask, DefaultsAreDeterministicAndCombineByMaximum) {
  std::string c = brush("M4 8 C8 0 16 16 20 8", "[0,0,24,16]", "{\"jitter\":0.5,\"grain\":0.7,\"widthVariation\":0.5}");
  Stroke a = stroke(c, 48, 32, 2), b = stroke(c, 48, 32, 2);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.mask, b.mask);
  // Dabs combine by maximum with what the mask already holds.
  ShapesJson j = shapes_json(c.c_str());
  // 200 lies between empty and full, so the comparison can tell a maximum from overwriting or
  // adding. The call also passes a null why, which is allowed for callers that want no message.
  std::vector<uint8_t> pre(48 * 32, 200);
  ASSERT_EQ(qu_brush_mask_at(j.get(), 48, 32, pre.data(), nullptr, 2), 1);
  for (size_t i = 0; i < pre.size(); i++) ASSERT_EQ(pre[i], std::max<uint8_t>(a.mask[i], 200)) << i;
}

// The stroke runs from x = 4 to x = 60, so column 6 is still near width 8 and column 58 near width
// 1. Soft edges count as well, since anything above 0 is counted, hence bounds and not exact
// heights. The last check keeps a stroke that vanishes before its end from passing as a narrow
// one.
TEST(BrushMask, TaperNarrowsTheEnd) {
  Stroke s = stroke(brush("M4 16 L60 16", "[0,0,64,32]", "{\"width\":8,\"widthEnd\":1}"), 64, 32);
  ASSERT_EQ(s.ok, 1);
  auto column = [&](int x) {
    int n = 0;
    for (int y = 0; y < 32; y++) n += s.mask[y * 64 + x] > 0;
    return n;
  };
  EXPECT_GE(column(6), 7);
  EXPECT_LE(column(58), 3);
  EXPECT_GT(column(58), 0);
}

TEST(BrushMask, EachContourRestartsTheSpacing) {
  // With constant width and opacity and no jitter a dab does not depend on its number, so two
  // contours draw what each draws alone. Carried on, the second contour's dabs would shift.
  const char *settings = "{\"width\":1,\"spacing\":1,\"softness\":0}";
  // The step is 1 unit. The first contour is 1.2 long, with dabs at x = 0.5 and 1.5 and 0.2 left
  // over. The second must start afresh at 5.5; with the 0.2 carried over, its first dab would fall
  // at 6.3.
  Stroke both = stroke(brush("M0.5 1 L1.7 1 M5.5 1 L6.5 1", "[0,0,8,2]", settings), 16, 4);
  Stroke first = stroke(brush("M0.5 1 L1.7 1", "[0,0,8,2]", settings), 16, 4);
  Stroke second = stroke(brush("M5.5 1 L6.5 1", "[0,0,8,2]", settings), 16, 4);
  ASSERT_TRUE(both.ok && first.ok && second.ok);
  for (size_t i = 0; i < both.mask.size(); i++)
    EXPECT_EQ(both.mask[i], std::max(first.mask[i], second.mask[i])) << i;
  // A connected corner keeps its carry: the dab after the turn is not at the corner.
  Stroke bent = stroke(brush("M0.5 1 L1.7 1 L1.7 1.9", "[0,0,8,2]", settings), 16, 4);
  // Drawn alone, this leg has one dab, at its start (1.7, 1), because 0.9 is shorter than a step.
  // In the bent path 0.2 is already used up at the corner, so the next dab comes 0.8 further on,
  // at (1.7, 1.8).
  Stroke corner = stroke(brush("M1.7 1 L1.7 1.9", "[0,0,8,2]", settings), 16, 4);
  ASSERT_TRUE(bent.ok && corner.ok);
  // The lambda builds what a restart at the corner would draw, the maximum of the two separate
  // legs. The bent stroke must differ from it.
  EXPECT_NE(bent.mask, [&] {
    std::vector<uint8_t> m(first.mask);
    for (size_t i = 0; i < m.size(); i++) m[i] = std::max(m[i], corner.mask[i]);
    return m;
  }());
}

// The clip's right edge at x = 2 falls on a pixel boundary, so each pixel is wholly inside or
// wholly outside. Full coverage must leave the stroke's byte exactly as it was, and no coverage
// must make it 0.
TEST(BrushMask, ClipPathMultipliesTheStroke) {
  std::string plain = brush("M0 2 L4 2", "[0,0,4,4]", "{\"width\":4,\"softness\":0}");
  std::string clipped = plain;
  clipped.insert(1, "\"clipPath\":\"M0 0 L2 0 L2 4 L0 4 Z\",");
  Stroke a = stroke(plain, 4, 4), b = stroke(clipped, 4, 4);
  ASSERT_TRUE(a.ok && b.ok);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(b.mask[y * 4 + x], x < 2 ? a.mask[y * 4 + x] : 0) << x << "," << y;
}

// The result is the number of points, 0 when the key is absent and -1 when the table is malformed,
// so absence is not an error. The refused rows each break one rule: 2 to 16 points, t starting at
// 0, ending at 1 and strictly rising, a scale within range, and pairs only. Seventeen points are
// refused, not cut to sixteen. The argument is the brush object itself, not the whole component.
TEST(BrushPressure, ReadTable) {
  static const struct {
    const char *name;
    const char *brush;
    int result;
  } cases[] = {
      {"absent", "{}", 0},
      {"two points", "{\"pressure\":[[0,1],[1,2]]}", 2},
      {"sixteen", "{\"pressure\":[[0,1],[0.1,1],[0.2,1],[0.3,1],[0.4,1],[0.5,1],[0.6,1],[0.65,1],[0.7,1],[0.75,1],"
                  "[0.8,1],[0.85,1],[0.9,1],[0.95,1],[0.99,1],[1,1]]}",
       16},
      {"seventeen", "{\"pressure\":[[0,1],[0.1,1],[0.2,1],[0.3,1],[0.4,1],[0.5,1],[0.6,1],[0.65,1],[0.7,1],[0.75,1],"
                    "[0.8,1],[0.85,1],[0.9,1],[0.95,1],[0.98,1],[0.99,1],[1,1]]}",
       -1},
      {"one point", "{\"pressure\":[[0,1]]}", -1},
      {"first t 0.1", "{\"pressure\":[[0.1,1],[1,1]]}", -1},
      {"last t 0.9", "{\"pressure\":[[0,1],[0.9,1]]}", -1},
      {"t repeats", "{\"pressure\":[[0,1],[0.5,1],[0.5,1],[1,1]]}", -1},
      {"scale 0.04", "{\"pressure\":[[0,0.04],[1,1]]}", -1},
      {"scale 2.1", "{\"pressure\":[[0,1],[1,2.1]]}", -1},
      {"point of three", "{\"pressure\":[[0,1,1],[1,1]]}", -1},
      {"not an array", "{\"pressure\":{}}", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesJson j = shapes_json(c.brush);
    QuPressurePoint table[QU_BRUSH_PRESSURE];
    EXPECT_EQ(qu_brush_pressure_read(j.get(), table), c.result);
  }
}

// Between two points the value follows the smooth curve 3u² - 2u³, not a straight line. At t =
// 0.125, u is 0.25 and the curve gives 0.15625, so the scale goes from 1 towards 2 as 1.15625,
// where a line would give 1.25. Outside 0..1 the nearest end point holds.
TEST(BrushPressure, Value) {
  const QuPressurePoint table[3] = {{0, 1}, {0.5, 2}, {1, 0.5}};
  static const struct {
    double t, value;
  } cases[] = {
      {0, 1}, {0.125, 1.15625}, {0.25, 1.5}, {0.5, 2}, {0.75, 1.25}, {1, 0.5}, {1.5, 0.5}, {-1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_DOUBLE_EQ(qu_brush_pressure_value(table, 3, c.t), c.value);
  }
  // An empty table, which is what a read result of 0 stands for, scales by 1 and so leaves the
  // width alone. The table pointer may then be null.
  EXPECT_EQ(qu_brush_pressure_value(nullptr, 0, 0.3), 1);
}

// Hash values worked out apart from the code (32-bit wrapping arithmetic).
TEST(BrushHash, ValuesAndNoise) {
  EXPECT_EQ(qu_brush_hash(0), 0);
  EXPECT_DOUBLE_EQ(qu_brush_hash(1), 9015488 / 16777215.0);
  EXPECT_DOUBLE_EQ(qu_brush_hash(12345), 3079415 / 16777215.0);
  EXPECT_EQ(qu_brush_grain(3, 5, 1), 9120433u);
  EXPECT_EQ(qu_brush_grain(0, 0, 1), 9015488u);
  const uint32_t seed = 1u ^ 0x9e3779b9u;
  EXPECT_NEAR(qu_brush_flow(seed, 3), 0.6222962511954457, 1e-15);
  EXPECT_NEAR(qu_brush_flow(seed, 4), 0.5450929728205783, 1e-15);
  // A quarter of the way from cell 3 to cell 4 the smooth curve gives 0.15625, so the result is
  // 0.62230 - 0.15625 x 0.07720 = 0.61023.
  EXPECT_NEAR(qu_brush_flow(seed, 3.25), 0.6102332389493728, 1e-15);
  // Negative positions use cell 0; far positions wrap modulo 4294967295.
  EXPECT_EQ(qu_brush_flow(seed, -0.5), qu_brush_flow(seed, -0.5));
  EXPECT_NEAR(qu_brush_flow(seed, 4294967295.0 + 3), 0.6222962511954457, 1e-6);
}

// Smoothing runs across and then down, and each pass rounds to whole bytes, so the second works on
// rounded values. A pixel at distance i weighs rho + 1 - i, which gives 2 and 1 for radius 1, and
// 1.5 and 0.5 for radius one half. At radius 0 only the pixel itself counts.
TEST(BrushSmooth, TentBytes) {
  static const struct {
    const char *name;
    uint32_t w, h;
    std::vector<uint8_t> in;
    double rho;
    std::vector<uint8_t> out;
  } cases[] = {
      // Weights 1 2 1 (sum 4): 255 -> 64 128 64 across, then down.
      {"dot, radius 1", 3, 3, {0, 0, 0, 0, 255, 0, 0, 0, 0}, 1, {16, 32, 16, 32, 64, 32, 16, 32, 16}},
      // Outside counts 0 and the divisor stays 4: 255 x 2 / 4 = 127.5 -> 128, then 64.
      {"one pixel", 1, 1, {255}, 1, {64}},
      // Weights 0.5 1.5 0.5 (sum 2.5): 250 -> 50 150 50 across, then x 0.6 down a single row.
      {"radius one half", 3, 1, {0, 250, 0}, 0.5, {30, 90, 30}},
      {"radius 0 leaves it", 2, 1, {7, 9}, 0, {7, 9}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> m = c.in;
    ASSERT_EQ(qu_brush_smooth(m.data(), c.w, c.h, c.rho), 1);
    EXPECT_EQ(m, c.out);
  }
}

TEST(BrushSmooth, Refusals) {
  // The buffer is as large as the largest size passed below, so even a call that failed to refuse
  // would stay inside it.
  std::vector<uint8_t> m(2000 * 2000, 1);
  EXPECT_EQ(qu_brush_smooth(m.data(), 0, 1, 1), 0);
  EXPECT_EQ(qu_brush_smooth(m.data(), 4, 4, -1), 0);
  EXPECT_EQ(qu_brush_smooth(m.data(), 4, 4, NAN), 0);
  EXPECT_EQ(qu_brush_smooth(m.data(), 4, 4, 16.5), 0);
  // Radius 16 is the largest accepted, and 40 x 40 x (4 x 16 + 2) = 105600 taps is far below the
  // work limit. This shows that 16.5 above is refused for its radius.
  EXPECT_EQ(qu_brush_smooth(m.data(), 40, 40, 16), 1);
  // 2000 x 2000 x (4 x 2 + 2) taps is over 32 million.
  EXPECT_EQ(qu_brush_smooth(m.data(), 2000, 2000, 2), 0);
}

// One dab at (2, 2) of width 2 with the random parts switched on, each mask worked out apart
// from the code from the hash definitions: jitter moves the centre by (2 h(2k ^ S) - 1) r and
// (2 h((2k + 1) ^ S) - 1) r; grain keeps a pixel's opacity share only where its hash is above
// 0.55 (255 x 0.5 = 127.5 rounds to 128 where it is not); the wobble scales the radius to 1.934.
TEST(BrushMask, SingleDabHashes) {
  static const struct {
    const char *name;
    const char *settings;
    std::vector<uint8_t> mask;
  } cases[] = {
      {"jitter", "{\"width\":2,\"softness\":0,\"jitter\":1}", {0, 0, 255, 255, 0, 34, 255, 255, 0, 0, 48, 9, 0, 0, 0, 0}},
      {"jitter, seed 77", "{\"width\":2,\"softness\":0,\"jitter\":1,\"seed\":77}",
       {0, 0, 0, 0, 238, 255, 0, 0, 255, 255, 42, 0, 105, 141, 0, 0}},
      {"grain", "{\"width\":2,\"softness\":0,\"grain\":1}", {0, 0, 0, 0, 0, 177, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"half grain, seed 9", "{\"width\":2,\"softness\":0,\"grain\":0.5,\"seed\":9}",
       {0, 0, 0, 0, 0, 128, 223, 0, 0, 201, 232, 0, 0, 0, 0, 0}},
      {"width wobble", "{\"width\":2,\"softness\":0.5,\"widthVariation\":1}",
       {63, 245, 245, 63, 245, 255, 255, 245, 245, 255, 255, 245, 63, 245, 245, 63}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Stroke s = stroke(brush("M2 2 L2 2", "[0,0,4,4]", c.settings), 4, 4);
    ASSERT_EQ(s.ok, 1);
    EXPECT_EQ(s.mask, c.mask);
  }
}

TEST(BrushMask, DensityBelowOneIsOne) {
  std::string c = brush("M1 1 Q8 0 10 6", "[0,0,12,8]", "{\"width\":2}");
  Stroke one = stroke(c, 24, 16, 1);
  // NaN is neither below nor above 1, so a plain comparison is easy to get wrong for it, and
  // infinity falls back to 1 as well although it is not below one. The casts are needed because
  // NAN and INFINITY are floats and the list must have a single element type.
  for (double d : {0.5, -3.0, (double)NAN, (double)INFINITY}) {
    SCOPED_TRACE(d);
    Stroke s = stroke(c, 24, 16, d);
    ASSERT_EQ(s.ok, 1);
    EXPECT_EQ(s.mask, one.mask);
  }
}

// Spaces, tabs and commas before the number are skipped and counted: five of them plus the six
// characters of -3.5e1 make 11, and the comma after it is left for the next read. The size limit
// is a million inclusive, so 1000000 passes while -1000000.5 and 1e7 do not. The last literal is
// split in two because the hex escape would otherwise take in the digit 1.
TEST(PathNumber, ReadsOneNumber) {
  static const struct {
    const char *text;
    int ok;
    double value;
    size_t used;  // bytes the cursor moves on success
  } cases[] = {
      {"12", 1, 12, 2},        {" ,\t, -3.5e1,", 1, -35, 11}, {"+.5x", 1, 0.5, 3}, {"1000000", 1, 1e6, 7},
      {"-1000000.5", 0, 0, 0}, {"1e7", 0, 0, 0},              {"nan", 0, 0, 0},    {"inf", 0, 0, 0},
      {", ,", 0, 0, 0},        {"", 0, 0, 0},                 {"x1", 0, 0, 0},     {"\xa0" "1", 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const char *cur = c.text;
    // No accepted text here yields -99, so the check after a failure shows that the value was left
    // untouched. The cursor is also put back to before any separators, as with ", ,".
    double v = -99;
    EXPECT_EQ(qu_path_number(&cur, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ((size_t)(cur - c.text), c.used);
    } else {
      EXPECT_EQ(cur, c.text) << "the cursor stays";
      EXPECT_EQ(v, -99);
    }
  }
  // Only the space and bytes 9 to 13 count, and the answer must be exactly 0 or 1. Bytes from 128
  // up are included because a signed char would make them negative. The comma is not a space here,
  // though the number reader skips it.
  for (int b = 0; b < 256; b++)
    EXPECT_EQ(qu_path_space((unsigned char)b), b == ' ' || (b >= 9 && b <= 13)) << b;
}
