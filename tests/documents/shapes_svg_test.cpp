// SVG path masks: refusals in their order, the path grammar, exact coverage bytes, curve and
// arc flattening, and the bucketed fill against a plain model of the coverage rule.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "documents/quorl_ui_shapes_internal.h"
#include "shapes_support.h"

namespace {

// Turns path strings into coverage masks through qu_svg_mask_why and into edge lists through
// qu_path_edges and qu_path_arc, then checks status, message, bytes and points. Mask tests mostly
// go through draw, which bundles a call's results in a Mask; edge tests pass their own
// QU_PATH_EDGES array and a count. Expected values come from literal tables or from model_fill, a
// slow even-odd fill that the real one has to match byte for byte. The process locale is shared by
// the tests, so the one that changes it must put it back.
const char *const kGeneral =
    "a path is absolute M, L, H, V, Q, C, A and Z, each contour closed by Z, numbers within a million";

// The message starts as "unset", which is neither the null expected on success nor a refusal text,
// so a call that leaves it unwritten shows up.
struct Mask {
  std::vector<uint8_t> bytes;
  const char *why = "unset";
  int ok = 0;
};

Mask draw(const char *path, double vbx, double vby, double vbw, double vbh, uint32_t w, uint32_t h) {
  Mask m;
  // Filling with 0xAB exposes pixels the callee skips, which zeros would pass off as empty. The
  // extra byte keeps data() on real storage when a side is 0, and the resize below drops it before
  // any comparison.
  m.bytes.assign((size_t)w * h + 1, 0xAB);
  const double vb[4] = {vbx, vby, vbw, vbh};
  m.ok = qu_svg_mask_why(path, vb, w, h, m.bytes.data(), &m.why);
  m.bytes.resize((size_t)w * h);
  return m;
}

// The coverage rule written plainly: every sample line tests every edge of closed polygons.
std::vector<uint8_t> model_fill(const std::vector<std::vector<double>> &polys, uint32_t w, uint32_t h) {
  std::vector<uint8_t> out((size_t)w * h);
  for (uint32_t y = 0; y < h; y++) {
    std::vector<double> cover(w, 0);
    for (int s = 0; s < 4; s++) {
      double line = y + (s + 0.5) / 4;
      std::vector<double> xs;
      for (const auto &p : polys) {
        size_t n = p.size() / 2;
        for (size_t i = 0; i < n; i++) {
          double x0 = p[2 * i], y0 = p[2 * i + 1], x1 = p[2 * ((i + 1) % n)], y1 = p[2 * ((i + 1) % n) + 1];
          if (std::fmin(y0, y1) <= line && line < std::fmax(y0, y1)) xs.push_back(x0 + (line - y0) * (x1 - x0) / (y1 - y0));
        }
      }
      std::sort(xs.begin(), xs.end());
      // Sorted crossings taken in pairs give the even-odd rule: inside from the first to the
      // second, outside until the third. Each line weighs a quarter, so a span from 0 to 1.875
      // adds 0.25 to column 0 and 0.25 * 0.875 = 0.21875 to column 1.
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        double a = std::fmin(std::fmax(xs[i], 0), w), b = std::fmin(std::fmax(xs[i + 1], 0), w);
        for (uint32_t X = 0; X < w; X++) cover[X] += 0.25 * std::fmax(std::fmin(X + 1.0, b) - std::fmax((double)X, a), 0);
      }
    }
    for (uint32_t x = 0; x < w; x++) out[(size_t)y * w + x] = (uint8_t)std::floor(std::fmin(cover[x], 1) * 255 + 0.5);
  }
  return out;
}

// Joins x, y pairs into one closed contour. The six decimals matter to callers: a model fed the
// unrounded doubles would describe a slightly different polygon. snprintf follows the locale, so
// this needs one with a decimal point.
std::string polygon_path(const std::vector<double> &p) {
  std::string s;
  char buf[64];
  for (size_t i = 0; i < p.size(); i += 2) {
    snprintf(buf, sizeof buf, "%c%.6f %.6f ", i == 0 ? 'M' : 'L', p[i], p[i + 1]);
    s += buf;
  }
  return s + "Z";
}

}  // namespace

// Some cases break two rules at once, and the message shows which is checked first: width 0 with
// height 5000 must give the general message, and height 4097 with a NaN viewBox must give the side
// limit.
TEST(SvgMask, RefusalsInCheckOrder) {
  const double nan = NAN;
  static const struct {
    const char *name;
    const char *path;
    double vb[4];
    uint32_t w, h;
    const char *why;
  } cases[] = {
      {"null path", nullptr, {0, 0, 4, 4}, 4, 4, kGeneral},
      {"width 0 before the side limit", "M0 0 L1 0 L1 1 Z", {0, 0, 4, 4}, 0, 5000, kGeneral},
      {"4097 wide", "M0 0 L1 0 L1 1 Z", {0, 0, 4, 4}, 4097, 4,
       "a path is drawn at most 4096 pixels a side at its density: split it, or draw it at 1x"},
      {"side before viewBox", "M0 0 L1 0 L1 1 Z", {nan, 0, 4, 4}, 4, 4097,
       "a path is drawn at most 4096 pixels a side at its density: split it, or draw it at 1x"},
      {"viewBox not a number", "M0 0 L1 0 L1 1 Z", {0, nan, 4, 4}, 4, 4, "viewBox is four numbers within a million"},
      {"viewBox over a million", "M0 0 L1 0 L1 1 Z", {0, 0, 1000001, 4}, 4, 4, "viewBox is four numbers within a million"},
      {"viewBox width 0", "M0 0 L1 0 L1 1 Z", {0, 0, 0, 4}, 4, 4, "viewBox's width and height are above 0"},
      {"viewBox height negative", "M0 0 L1 0 L1 1 Z", {0, 0, 4, -1}, 4, 4, "viewBox's width and height are above 0"},
      {"path after viewBox", "m0 0", {0, 0, 4, 4}, 4, 4, kGeneral},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Room for 4 x 4 only, so the larger sizes in the table have to be refused before pixels are
    // written.
    uint8_t mask[16];
    const char *why = "unset";
    EXPECT_EQ(qu_svg_mask_why(c.path, c.vb, c.w, c.h, mask, &why), 0);
    EXPECT_STREQ(why, c.why);
  }
}

TEST(SvgMask, GrammarRefusesWithTheGeneralMessage) {
  static const struct {
    const char *name;
    const char *path;
  } cases[] = {
      {"empty", ""},
      {"only spaces", " \t\n"},
      {"only M", "M1 1"},
      {"last contour open", "M0 0 L4 0 L4 4 Z M1 1 L2 1 L2 2"},
      {"lower case", "m0 0 l4 0 l4 4 z"},
      {"S", "M0 0 S1 1 2 2 Z"},
      {"T", "M0 0 T1 1 Z"},
      {"implicit repeat", "M0 0 L4 0 4 4 Z"},
      {"too few numbers", "M0 0 L4 Z"},
      {"M while open", "M0 0 L4 0 M1 1 L2 2 Z"},
      {"L before M", "L1 1 Z"},
      {"Z twice", "M0 0 L4 0 L4 4 Z Z"},
      {"number over a million", "M0 0 L1000001 0 L4 4 Z"},
      {"not a number", "M0 0 Lx 0 L4 4 Z"},
      {"infinity", "M0 0 Linf 0 L4 4 Z"},
      {"mapped point beyond ten million pixels", "M0 0 L0.5 0 L0.5 0.5 Z"},
      {"other character", "M0 0 L4 0 L4 4 Z #"},
  };
  // The special viewBox is chosen by the case's name. Rename that case and it falls back to a
  // viewBox of 4, where its path is an ordinary small triangle and is no longer refused.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The ten-million case maps 0.5 units to 13 million pixels.
    double vbw = std::string(c.name).find("ten million") != std::string::npos ? 1.5e-7 : 4;
    Mask m = draw(c.path, 0, 0, vbw, vbw, 4, 4);
    EXPECT_EQ(m.ok, 0);
    EXPECT_STREQ(m.why, kGeneral);
  }
}

TEST(SvgMask, NumbersTakeCommasSignsAndExponents) {
  Mask a = draw("M1,1L3,1L3,3L1,3Z", 0, 0, 4, 4, 4, 4);
  Mask b = draw("M 1 1 L 3e0 +1 L3 3 L1 3Z", 0, 0, 4, 4, 4, 4);
  Mask c = draw("M1 1 L3 1 L3 3 L1 3 Z", 0, 0, 4, 4, 4, 4);
  ASSERT_TRUE(a.ok && b.ok && c.ok);
  EXPECT_EQ(a.bytes, c.bytes);
  EXPECT_EQ(b.bytes, c.bytes);
  // Pinning one mask to literal bytes matters because the two comparisons above would also hold if
  // all three spellings were misread alike.
  EXPECT_EQ(c.bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0}));
}

TEST(SvgMask, NumbersIgnoreADecimalCommaLocale) {
  const char *chosen = nullptr;
  for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if ((chosen = std::setlocale(LC_ALL, name)) != nullptr) break;
  if (!chosen) GTEST_SKIP() << "no decimal-comma locale installed";
  // A parser that follows the locale would stop at the point in "0.5" and lose the fraction. Read
  // properly, the first pixel is a quarter covered, hence 64.
  Mask m = draw("M0.5 0.5 L3.5 0.5 L3.5 3.5 L0.5 3.5 Z", 0, 0, 4, 4, 4, 4);
  // Restored before the assertion, which would leave the test on failure; later tests print and
  // parse decimals with locale-dependent functions.
  std::setlocale(LC_ALL, "C");
  ASSERT_TRUE(m.ok) << m.why;
  EXPECT_EQ(m.bytes[0], 64);
}

// Exact bytes worked out by hand from the four sample lines and exact column coverage.
TEST(SvgMask, ExactCoverage) {
  // Both nested cases expect the same bytes because winding plays no part: a line through the
  // middle crosses at 0, 1, 3 and 4, which pair as 0 to 1 and 3 to 4 and leave the hole between.
  static const struct {
    const char *name;
    const char *path;
    double vbw, vbh;
    uint32_t w, h;
    std::vector<uint8_t> bytes;
  } cases[] = {
      // Half-pixel border: corners get 2 lines x half a column = 0.25 (63.75 -> 64), sides 0.5
      // (127.5 rounds away from zero to 128).
      {"square on half pixels", "M0.5 0.5 L3.5 0.5 L3.5 3.5 L0.5 3.5 Z", 4, 4, 4, 4,
       {64, 128, 128, 64, 128, 255, 255, 128, 128, 255, 255, 128, 64, 128, 128, 64}},
      {"nested squares leave the inner one empty", "M0 0 L4 0 L4 4 L0 4 Z M1 1 L3 1 L3 3 L1 3 Z", 4, 4, 4, 4,
       {255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}},
      {"same nesting, other winding", "M0 0 L4 0 L4 4 L0 4 Z M1 1 L1 3 L3 3 L3 1 Z", 4, 4, 4, 4,
       {255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}},
      // Lines at 1/8, 3/8, 5/8, 7/8 cross the diagonal at 2 - y: column 1 gets (7+5+3+1)/8 / 4.
      {"triangle", "M0 0 L2 0 L0 2 Z", 2, 2, 2, 2, {255, 128, 128, 0}},
      {"one pixel wide, full", "M0 0 L1 0 L1 3 L0 3 Z", 1, 3, 1, 3, {255, 255, 255}},
      {"one pixel wide, half", "M0 0 L0.5 0 L0.5 3 L0 3 Z", 1, 3, 1, 3, {128, 128, 128}},
      {"H and V", "M1 1 H3 V3 H1 Z", 4, 4, 4, 4, {0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0}},
      {"outside the mask is cut", "M-4 -4 L8 -4 L8 8 L-4 8 Z", 4, 4, 2, 2, {255, 255, 255, 255}},
      {"viewBox scales", "M0 0 L10 0 L10 10 L0 10 Z", 20, 20, 4, 4,
       {255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Scale is pixels over viewBox units. With 20 units on 4 pixels it is 0.2, so a 10-unit square
    // covers 2 x 2 pixels; with 4 units on 2 pixels, the cut square runs from -2 to 4 and fills
    // the whole mask.
    Mask m = draw(c.path, 0, 0, c.vbw, c.vbh, c.w, c.h);
    ASSERT_EQ(m.ok, 1) << m.why;
    EXPECT_EQ(m.why, nullptr);
    EXPECT_EQ(m.bytes, c.bytes);
  }
}

TEST(SvgMask, ViewBoxOriginShiftsThePath) {
  // Subtracting the origin (10, 20) takes (11, 21) to (1, 1), the first corner of the second path.
  Mask a = draw("M11 21 L13 21 L13 23 L11 23 Z", 10, 20, 4, 4, 4, 4);
  Mask b = draw("M1 1 L3 1 L3 3 L1 3 Z", 0, 0, 4, 4, 4, 4);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(SvgMask, EdgeLimitMessages) {
  std::string lines = "M0 0";
  // The last command (i = 8191) ends at 1 1, away from the start, so Z needs an edge of its own.
  // That makes 8193 edges, and an overflow on Z gives the general message, while an overflow on a
  // line, curve or arc names its kind.
  for (int i = 0; i < 8192; i++) lines += (i % 2) ? " L1 1" : " L0 1";
  std::string curves = "M0 0";
  for (int i = 0; i < 1030; i++) curves += " C0 1 1 1 1 0";  // 8 edges each
  std::string arcs = "M0 0";
  for (int i = 0; i < 1030; i++) arcs += (i % 2) ? " A1 1 0 0 1 0 0" : " A1 1 0 0 1 2 0";
  static const struct {
    const char *name;
    std::string path;
    const char *why;
  } cases[] = {
      {"8192 lines then Z", lines + " Z", kGeneral},
      {"8193 lines", lines + " L2 2 Z", "the path flattens to more than 8192 edges: split it into components"},
      {"curves", curves + " Z", "the path flattens to more than 8192 edges (a curve is up to 256): split it into components"},
      {"arcs", arcs + " Z", "the path flattens to more than 8192 edges (an arc is up to 256): split it into components"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Mask m = draw(c.path.c_str(), 0, 0, 4, 4, 4, 4);
    EXPECT_EQ(m.ok, 0);
    EXPECT_STREQ(m.why, c.why);
  }
  // Each " L1 1" is five characters, so the cut removes exactly the last line command.
  Mask fits = draw((lines.substr(0, lines.size() - 5) + " Z").c_str(), 0, 0, 4, 4, 4, 4);
  EXPECT_EQ(fits.ok, 1) << "8191 lines and Z make 8192 edges";
}

TEST(SvgPath, CurveSegmentCounts) {
  static const struct {
    const char *name;
    const char *path;
    int edges;
  } cases[] = {
      {"cubic of 1 pixel: at least 8", "M0 0 C0.25 0 0.5 0 1 0 Z", 8 + 1},
      {"quadratic of 16 pixels: 8", "M0 0 Q8 0 16 0 Z", 8 + 1},
      {"quadratic of 25 pixels: ceil(2 x 5) = 10", "M0 0 Q12.5 0 25 0 Z", 10 + 1},
      {"cubic of 40000 pixels: at most 256", "M0 0 C10000 0 20000 0 40000 0 Z", 256 + 1},
  };
  // The expected count is ceil(2 sqrt(length)) held between 8 and 256, plus one edge for Z. A
  // length of 1 gives 2, raised to 8; a length of 40000 gives 400, lowered to 256.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The call takes no capacity, so the array must have the full QU_PATH_EDGES entries however
    // short the path is.
    std::vector<QuEdge> edges(QU_PATH_EDGES);
    int count = -1;
    const char *why = "unset";
    const double vb[4] = {0, 0, 1, 1};
    const QuPathRules rules = {0, 1e7, 0};
    ASSERT_EQ(qu_path_edges(c.path, vb, 1, 1, &rules, edges.data(), &count, &why), 1);
    EXPECT_EQ(count, c.edges);
    EXPECT_EQ(why, nullptr);
  }
}

TEST(SvgPath, CubicPointsFollowBernstein) {
  std::vector<QuEdge> edges(QU_PATH_EDGES);
  int count = 0;
  const char *why;
  const double vb[4] = {0, 0, 1, 1};
  const QuPathRules rules = {0, 1e7, 0};
  ASSERT_EQ(qu_path_edges("M0 0 C0 8 8 8 8 0 Z", vb, 1, 1, &rules, edges.data(), &count, &why), 1);
  // Lc = 24: n = ceil(2 sqrt(24)) = 10; at t = 0.5 the point is (4, 6).
  ASSERT_EQ(count, 11);
  // Edge 4 is the fifth of ten and ends at t = 0.5, where the weights are 1/8, 3/8, 3/8, 1/8: x =
  // 3 + 1 = 4 and y = 3 + 3 = 6. Edge 9 ends the curve, and edge 10 is the one Z adds.
  EXPECT_DOUBLE_EQ(edges[4].x1, 4);
  EXPECT_DOUBLE_EQ(edges[4].y1, 6);
  EXPECT_EQ(edges[9].x1, 8);
  EXPECT_EQ(edges[9].y1, 0);
}

TEST(SvgPath, ArcCountsAndEndPoints) {
  static const struct {
    const char *name;
    double start[2];
    double n[7];
    double scale, tolerance;
    int edges;
    double mid[2];  // the point halfway (when edges is even), else NaN
  } cases[] = {
      // Half circle of radius 1 from (0,0) to (2,0): M = pi, 2 sqrt(pi) = 3.5 -> at least 8.
      {"half circle, sweep", {0, 0}, {1, 1, 0, 0, 1, 2, 0}, 1, 0, 8, {1, -1}},
      {"half circle, no sweep", {0, 0}, {1, 1, 0, 0, 0, 2, 0}, 1, 0, 8, {1, 1}},
      {"radii too small are scaled up: half an ellipse", {0, 0}, {0.5, 0.25, 0, 0, 1, 2, 0}, 1, 0, 8, {1, -0.5}},
      {"large radius: at most 256", {0, 0}, {20000, 20000, 0, 0, 1, 40000, 0}, 1, 0, 256, {20000, -20000}},
      {"brush tolerance 1: ceil(pi / 0.75) = 5", {0, 0}, {1, 1, 0, 0, 1, 2, 0}, 1, 1, 5, {NAN, NAN}},
      {"brush tolerance, tiny arc: at least 2", {0, 0}, {0.01, 0.01, 0, 0, 1, 0.02, 0}, 1, 1, 2, {0.01, -0.01}},
      {"zero radius: one edge", {0, 0}, {0, 3, 0, 0, 1, 2, 5}, 1, 0, 1, {NAN, NAN}},
      {"start is the end: nothing", {2, 0}, {1, 1, 0, 0, 1, 2, 0}, 1, 0, 0, {NAN, NAN}},
      {"scaled by the viewBox factor", {0, 0}, {1, 1, 0, 0, 1, 2, 0}, 10, 0, 12, {10, -10}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QuEdge> edges(QU_PATH_EDGES);
    int count = 0;
    // The current point is held in pixels while the arc's numbers stay in path units, so the start
    // is scaled here. The call moves it to the arc's end, as checked below.
    double cur[2] = {c.start[0] * c.scale, c.start[1] * c.scale};
    ASSERT_EQ(qu_path_arc(edges.data(), &count, cur, c.n, 0, 0, c.scale, c.scale, c.tolerance), 1);
    ASSERT_EQ(count, c.edges);
    // With no edges, the index count - 1 below would fall before the array.
    if (count == 0) continue;
    // Chained, ending exactly on the end point.
    for (int i = 1; i < count; i++) {
      EXPECT_EQ(edges[i].x0, edges[i - 1].x1);
      EXPECT_EQ(edges[i].y0, edges[i - 1].y1);
    }
    // Exact equality, unlike the midpoint: the last point must be the given end itself, since one
    // computed from sine and cosine could miss it by a rounding step and leave a gap before the
    // next command.
    EXPECT_EQ(edges[count - 1].x1, c.n[5] * c.scale);
    EXPECT_EQ(edges[count - 1].y1, c.n[6] * c.scale);
    EXPECT_EQ(cur[0], c.n[5] * c.scale);
    EXPECT_EQ(cur[1], c.n[6] * c.scale);
    if (!std::isnan(c.mid[0])) {
      // Edge count / 2 - 1 ends halfway along: with 8 edges, edge 3 ends at 4/8. Radii 0.5 and
      // 0.25 must double to span a distance of 2, which puts that point at (1, -0.5).
      EXPECT_NEAR(edges[count / 2 - 1].x1, c.mid[0], 1e-9 * c.scale * 5000);
      EXPECT_NEAR(edges[count / 2 - 1].y1, c.mid[1], 1e-9 * c.scale * 5000);
    }
  }
}

TEST(SvgPath, ArcFailures) {
  std::vector<QuEdge> edges(QU_PATH_EDGES);
  double cur[2] = {0, 0};
  const double ok[7] = {1, 1, 0, 0, 1, 2, 0};
  int count = QU_PATH_EDGES - 3;
  EXPECT_EQ(qu_path_arc(edges.data(), &count, cur, ok, 0, 0, 1, 1, 0), 0) << "8 edges do not fit in 3";
  // With the array full, even the single edge of a zero-radius arc has to be refused.
  count = QU_PATH_EDGES;
  const double straight[7] = {0, 0, 0, 0, 0, 2, 0};
  // The current point is both input and output, so it is reset before each call rather than
  // relying on what the last one left.
  cur[0] = cur[1] = 0;
  EXPECT_EQ(qu_path_arc(edges.data(), &count, cur, straight, 0, 0, 1, 1, 0), 0);
  // Arc points need only be finite: an end beyond any pixel limit is drawn, an infinite one is not.
  count = 0;
  cur[0] = cur[1] = 0;
  const double far[7] = {0, 0, 0, 0, 0, 1e300, 0};
  EXPECT_EQ(qu_path_arc(edges.data(), &count, cur, far, 0, 0, 1, 1, 0), 1);
  count = 0;
  cur[0] = cur[1] = 0;
  // 1e300 times 1e10 is beyond the range of a double and becomes infinity, whereas the same end at
  // scale 1 stays finite.
  EXPECT_EQ(qu_path_arc(edges.data(), &count, cur, far, 0, 0, 1e10, 1e10, 0), 0);
}

TEST(SvgMask, ArcCircleFillsLikeItsPolygon) {
  // A full circle as two half arcs: its mask equals the model's fill of the same flattening.
  const char *path = "M2 8 A6 6 0 0 1 14 8 A6 6 0 0 1 2 8 Z";
  Mask m = draw(path, 0, 0, 16, 16, 16, 16);
  ASSERT_TRUE(m.ok) << m.why;
  std::vector<QuEdge> edges(QU_PATH_EDGES);
  int count = 0;
  const char *why;
  const double vb[4] = {0, 0, 16, 16};
  const QuPathRules rules = {0, 1e7, 0};
  // The scale factors of 1 keep path units as pixels, matching the mask drawn above with 16 units
  // on 16 pixels.
  ASSERT_TRUE(qu_path_edges(path, vb, 1, 1, &rules, edges.data(), &count, &why));
  std::vector<double> poly;
  // Start points alone are enough: each edge begins where the previous one ended, and the model
  // joins the last vertex to the first. This holds for a single contour only.
  for (int i = 0; i < count; i++) {
    poly.push_back(edges[i].x0);
    poly.push_back(edges[i].y0);
  }
  EXPECT_EQ(m.bytes, model_fill({poly}, 16, 16));
  // A centre pixel and a corner are pinned so that two equally empty or equally full masks cannot
  // pass.
  EXPECT_EQ(m.bytes[8 * 16 + 8], 255);
  EXPECT_EQ(m.bytes[0], 0);
}

// Row buckets, and the every-edge fallback above 256 x H entries, both give the model's bytes.
TEST(SvgMask, BucketedAndUnbucketedFillsMatchTheModel) {
  // Comb edges run from 0.3 to h - 0.2 and so touch all 4 rows. Twelve of them make about 48 row
  // entries, under the limit of 256 * 4 = 1024; 600 make about 2400, over it.
  static const struct {
    const char *name;
    int teeth;
    uint32_t h;
  } cases[] = {
      {"few tall edges: bucketed", 12, 4},
      {"600 tall edges on 4 rows: every row tests every edge", 600, 4},
      {"400 scattered vertices", 0, 9},
      {"400 scattered vertices on 2 rows, unbucketed", 0, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t w = 37;
    std::vector<double> poly;
    if (c.teeth > 0) {
      for (int i = 0; i <= c.teeth; i++) {  // a comb: spikes from the bottom to the top
        poly.push_back(w * (double)i / c.teeth);
        poly.push_back(i % 2 ? 0.3 : c.h - 0.2);
      }
      // The two bottom corners close the comb along the lower border, giving the spikes a common
      // base.
      poly.push_back(w);
      poly.push_back(c.h);
      poly.push_back(0);
      poly.push_back(c.h);
    } else {
      // Vertices scattered at random: the crossings' order changes wholly from line to line.
      uint32_t r = 12345;
      for (int i = 0; i < 400; i++) {
        // A fixed seed and unsigned wraparound give the same polygon on every run; the shift drops
        // the low bits, which vary least in such a generator. x runs from -1.5 to 38.49 and y from
        // -1 to h + 0.99, so vertices fall outside on all four sides and clipping is tested too.
        r = r * 1103515245u + 12345u;
        poly.push_back((r >> 8) % 4000 / 100.0 - 1.5);
        r = r * 1103515245u + 12345u;
        poly.push_back((r >> 8) % (c.h * 100 + 200) / 100.0 - 1);
      }
    }
    Mask m = draw(polygon_path(poly).c_str(), 0, 0, w, c.h, w, c.h);
    ASSERT_TRUE(m.ok) << m.why;
    // The model reads the same six-digit vertices the path text carries.
    std::vector<double> printed;
    // std::to_string prints six decimals like polygon_path, so 37 / 12 becomes 3.083333 on both
    // sides. A tiny difference in a crossing could otherwise tip a byte over a rounding step.
    for (double v : poly) printed.push_back(std::strtod(std::to_string(v).c_str(), nullptr));
    EXPECT_EQ(m.bytes, model_fill({printed}, w, c.h));
  }
}
