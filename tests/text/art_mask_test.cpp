// Curve evaluation and the three mask transforms: bend, warp and rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/ynk_art_internal.h"
#include "text/ynk_art_mask.h"

namespace {

// These tests hand small hand-built byte planes to the curve, warp and rounding functions and
// check the size and bytes of the plane that comes back. The image wrapper copies nothing and sets
// the stride to the width, so the vector must outlive the image. A successful transform returns a
// new block that the test releases with std::free, while a refusal returns null. Checks run from
// simple properties, such as which pixels may change, up to full byte tables.
QuorlImage image_of(std::vector<uint8_t> &v, uint32_t w, uint32_t h) { return QuorlImage{v.data(), w, h, w}; }

TEST(CurveEvaluate, EndsSlopesAndRefusals) {
  // Here the four numbers are Bezier heights, so the curve starts at the first, ends at the last,
  // and its slope at 0 is three times the first step: 3 * (-0.7 - 0.2) = -2.7.
  const YNKCurve bezier = {1, 0, {0.2, -0.7, 0.9, -0.4}};
  double v = 0, s = 0;
  ASSERT_EQ(ynk_text_curve_evaluate(&bezier, &v, &s, 0), 1);
  EXPECT_DOUBLE_EQ(v, 0.2);
  EXPECT_DOUBLE_EQ(s, 3 * (-0.7 - 0.2));
  ASSERT_EQ(ynk_text_curve_evaluate(&bezier, &v, &s, 1), 1);
  EXPECT_DOUBLE_EQ(v, -0.4);
  // Negative zero compares equal to 0, so it must pass the range check on t.
  ASSERT_EQ(ynk_text_curve_evaluate(&bezier, &v, &s, -0.0), 1);
  // At one half the Bezier weights are 1/8, 3/8, 3/8 and 1/8, giving (0.2 - 2.1 + 2.7 - 0.4) / 8 =
  // 0.05.
  ASSERT_EQ(ynk_text_curve_evaluate(&bezier, &v, &s, 0.5), 1);
  EXPECT_DOUBLE_EQ(v, (0.2 + 3 * -0.7 + 3 * 0.9 - 0.4) / 8);

  // With the second flag set, the same four numbers mean start value, end value, start slope and
  // end slope, so both ends can be read straight back.
  const YNKCurve hermite = {0, 1, {0.25, -0.5, 3.5, -2}};  // enabled does not matter
  ASSERT_EQ(ynk_text_curve_evaluate(&hermite, &v, &s, 0), 1);
  EXPECT_DOUBLE_EQ(v, 0.25);
  EXPECT_DOUBLE_EQ(s, 3.5);
  ASSERT_EQ(ynk_text_curve_evaluate(&hermite, &v, &s, 1), 1);
  EXPECT_DOUBLE_EQ(v, -0.5);
  EXPECT_DOUBLE_EQ(s, -2);

  // Each row breaks one rule and keeps the rest valid. The limit depends on the curve kind: a
  // tangent of 3.5 passes above and 4.5 does not, while a Bezier height of 1.5 is already too
  // large.
  static const struct {
    const char *name;
    YNKCurve curve;
    double t;
  } refused[] = {
      {"t above 1", {1, 0, {0, 0, 0, 0}}, 1.0000001},
      {"t NaN", {1, 0, {0, 0, 0, 0}}, NAN},
      {"tangent 4.5", {1, 1, {0, 0, 4.5, 0}}, 0.5},
      {"bezier height 1.5", {1, 0, {0, 0, 0, 1.5}}, 0.5},
      {"enabled 2", {2, 0, {0, 0, 0, 0}}, 0.5},
      {"hermite flag 2", {1, 2, {0, 0, 0, 0}}, 0.5},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    // The 7s are markers: a refused call must leave both outputs as they were.
    double value = 7, slope = 7;
    EXPECT_EQ(ynk_text_curve_evaluate(&c.curve, &value, &slope, c.t), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(slope, 7);
  }
  EXPECT_EQ(ynk_text_curve_evaluate(&bezier, nullptr, &s, 0.5), 0);
  EXPECT_EQ(ynk_text_curve_evaluate(&bezier, &v, nullptr, 0.5), 0);
}

TEST(CurveMask, ShiftsColumns) {
  const uint32_t w = 4, h = 10;
  std::vector<uint8_t> m(w * h);
  // The bytes run from 1 to 235 without wrapping, so they are all different and none is 0. A
  // shifted or swapped pixel cannot pass for the right one or for the empty rows.
  for (uint32_t i = 0; i < w * h; i++) m[i] = (uint8_t)(i * 6 + 1);
  QuorlImage img = image_of(m, w, h);
  // Four equal heights make a flat curve, and heights are fractions of the mask height: 0.5 * 10
  // moves every column down 5 rows, so 15 rows come back.
  const YNKCurve down = {1, 0, {0.5, 0.5, 0.5, 0.5}};
  unsigned n = 0;
  uint8_t *bent = ynk_curve_mask(&img, &down, &n);
  ASSERT_NE(bent, nullptr);
  ASSERT_EQ(n, 15u);
  for (uint32_t y = 0; y < 15; y++)
    for (uint32_t x = 0; x < w; x++)
      EXPECT_EQ(bent[y * w + x], y < 5 ? 0 : m[(y - 5) * w + x]) << x << "," << y;
  std::free(bent);

  // A negative lift grows the mask upwards; half a row interpolates between rows.
  const YNKCurve up = {1, 0, {-0.05, -0.05, -0.05, -0.05}};
  // The lift is -0.05 * 10 = -0.5 row and the output starts at row -1, so output row y samples
  // source row y - 0.5. Row 1 mixes 200 and 100 to 150, and row 2 mixes 100 and 0 to 50.
  std::vector<uint8_t> col = {200, 100, 0, 0, 0, 0, 0, 0, 0, 0};
  QuorlImage c = image_of(col, 1, 10);
  bent = ynk_curve_mask(&c, &up, &n);
  ASSERT_NE(bent, nullptr);
  ASSERT_EQ(n, 11u);  // lo = -0.5, top = -1
  EXPECT_EQ(bent[0], 100);  // s = -0.5: half of row 0
  EXPECT_EQ(bent[1], 150);
  EXPECT_EQ(bent[2], 50);
  std::free(bent);

  // 1366 rows lifted by half their height need 2049 rows: refused.
  std::vector<uint8_t> tall(1366, 255);
  QuorlImage t = image_of(tall, 1, 1366);
  // A refusal must not touch the height, so the marker 77 has to survive.
  unsigned keep = 77;
  EXPECT_EQ(ynk_curve_mask(&t, &down, &keep), nullptr);
  EXPECT_EQ(keep, 77u);
  // The accepted side of the size limit: 1364 rows plus 682 of shift make 2046.
  std::vector<uint8_t> fits(1364, 255);
  QuorlImage f = image_of(fits, 1, 1364);
  bent = ynk_curve_mask(&f, &down, &keep);
  ASSERT_NE(bent, nullptr);
  EXPECT_EQ(keep, 2046u);
  std::free(bent);
}

TEST(WarpMask, IdentityAndWiden) {
  const uint32_t w = 10, h = 6;
  std::vector<uint8_t> m(w * h);
  // 37 is odd, so multiples of it repeat modulo 256 only after 256 steps, and all 60 bytes differ.
  for (uint32_t i = 0; i < w * h; i++) m[i] = (uint8_t)((i * 37) % 256);
  QuorlImage img = image_of(m, w, h);
  const YNKWarp identity = {1, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  unsigned ow = 0, oh = 0;
  uint8_t *out = ynk_warp_mask(&img, &identity, &ow, &oh);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(ow, w);
  ASSERT_EQ(oh, h);
  // With no corner moved, each sample lands exactly on a source pixel, so interpolation must not
  // change a single byte.
  EXPECT_EQ(std::memcmp(out, m.data(), w * h), 0);
  std::free(out);

  // Offsets are fractions of the mask size, in the order top left, top right, bottom right, bottom
  // left. Moving both right corners by 0.3 * 10 gives 13 columns.
  const YNKWarp wide = {1, {0, 0}, {0.3, 0}, {0.3, 0}, {0, 0}};
  out = ynk_warp_mask(&img, &wide, &ow, &oh);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ow, 13u);
  EXPECT_EQ(oh, h);
  // A uniform mask stays uniform inside the widened quad.
  std::free(out);
  std::vector<uint8_t> flat(w * h, 200);
  QuorlImage fimg = image_of(flat, w, h);
  out = ynk_warp_mask(&fimg, &wide, &ow, &oh);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[2 * ow + 6], 200);
  std::free(out);

  // A trapezoid: the top edge narrowed from both sides leaves the top corners empty.
  const YNKWarp trap = {1, {0.3, 0}, {-0.3, 0}, {0, 0}, {0, 0}};
  // The top edge now spans columns 3 to 7 while the bottom edge keeps its full 10, so the output
  // width does not change.
  out = ynk_warp_mask(&fimg, &trap, &ow, &oh);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ow, w);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[ow - 1], 0);
  EXPECT_EQ(out[(oh - 1) * ow + ow / 2], 200);
  std::free(out);
}

TEST(NeighborGroups, RingRuns) {
  // The ring of eight neighbours is read as a closed loop and the centre is ignored. In "opposite
  // sides" the left column is one inside run and the lower right corner another, with two outside
  // runs between them. A value of 128 counts as inside.
  static const struct {
    const char *name;
    uint8_t block[9];
    int inside_groups, outside_groups;
  } cases[] = {
      {"all inside", {255, 255, 255, 255, 0, 255, 255, 255, 255}, 1, 0},
      {"none inside", {0, 0, 0, 0, 255, 0, 0, 0, 0}, 0, 1},
      {"one edge", {255, 255, 255, 0, 0, 0, 0, 0, 0}, 1, 1},
      {"opposite sides", {255, 0, 0, 255, 0, 0, 255, 0, 255}, 2, 2},
      {"corner alone", {255, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 1},
      {"diagonal corners", {255, 0, 0, 0, 0, 0, 0, 0, 255}, 2, 2},
      {"threshold 128", {128, 127, 0, 0, 0, 0, 0, 0, 0}, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ynk_art::neighbor_groups(c.block, 3, 3, 1, 1, 1), c.inside_groups);
    EXPECT_EQ(ynk_art::neighbor_groups(c.block, 3, 3, 1, 1, 0), c.outside_groups);
  }
  // Beyond the plane counts as outside.
  const uint8_t full[4] = {255, 255, 255, 255};
  // At the corner of a 2 x 2 plane three neighbours are inside and the five beyond the edge join
  // into one outside run.
  EXPECT_EQ(ynk_art::neighbor_groups(full, 2, 2, 0, 0, 1), 1);
  EXPECT_EQ(ynk_art::neighbor_groups(full, 2, 2, 0, 0, 0), 1);
}

TEST(RoundMask, LimitsAndCopies) {
  std::vector<uint8_t> m(6 * 2, 255);
  uint8_t *r = ynk_round_mask(m.data(), 6, 2, 4);  // two rows: unchanged
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::memcmp(r, m.data(), m.size()), 0);
  std::free(r);
  // Radius 0 must return a plain copy, including grey values on both sides of 128.
  std::vector<uint8_t> n = {0, 30, 255, 128, 127, 1, 9, 200, 255};
  r = ynk_round_mask(n.data(), 3, 3, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::memcmp(r, n.data(), n.size()), 0);
  std::free(r);
  // A radius whose square underflows to 0 rounds nothing away.
  std::vector<uint8_t> block(12 * 12, 0);
  for (uint32_t y = 2; y < 10; y++)
    for (uint32_t x = 2; x < 10; x++) block[y * 12 + x] = 255;
  // The radius is above 0 but its square, 1e-400, is too small for a double, so a check for radius
  // 0 alone does not cover this case.
  r = ynk_round_mask(block.data(), 12, 12, 1e-200);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::memcmp(r, block.data(), block.size()), 0);
  std::free(r);
  // From here on the arguments are refused: radius too large, negative or not a number, then a
  // zero width and a width of 2049.
  EXPECT_EQ(ynk_round_mask(n.data(), 3, 3, 8.5), nullptr);
  EXPECT_EQ(ynk_round_mask(n.data(), 3, 3, -1), nullptr);
  EXPECT_EQ(ynk_round_mask(n.data(), 3, 3, NAN), nullptr);
  EXPECT_EQ(ynk_round_mask(n.data(), 0, 3, 1), nullptr);
  std::vector<uint8_t> wide(2049 * 3, 0);
  EXPECT_EQ(ynk_round_mask(wide.data(), 2049, 3, 1), nullptr);
}

// A solid square with a square counter (an "o"), a thin bar, and background round them.
struct Fixture {
  // The ring has walls 8 pixels thick, and 8 empty columns separate it from the bar, so each shape
  // can be judged alone.
  static constexpr uint32_t w = 48, h = 40;
  std::vector<uint8_t> m = std::vector<uint8_t>(w * h, 0);
  // The square must be filled before the counter is cleared, or the fill would close the hole
  // again.
  Fixture() {
    for (uint32_t y = 4; y < 30; y++)
      for (uint32_t x = 4; x < 30; x++) m[y * w + x] = 255;
    for (uint32_t y = 12; y < 22; y++)
      for (uint32_t x = 12; x < 22; x++) m[y * w + x] = 0;  // the counter
    for (uint32_t y = 4; y < 34; y++)
      for (uint32_t x = 38; x < 40; x++) m[y * w + x] = 255;  // a 2-pixel bar
  }
};

TEST(RoundMask, RoundsCornersKeepsCountersAndThinStrokes) {
  Fixture f;
  const uint32_t w = Fixture::w, h = Fixture::h;
  uint8_t *r = ynk_round_mask(f.m.data(), w, h, 4);
  ASSERT_NE(r, nullptr);
  // Counts changed pixels, since a plain copy of the input would pass each check inside the loop.
  int removed = 0;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      const uint32_t i = y * w + x;
      ASSERT_LE(r[i], f.m[i]) << "ink added at " << x << "," << y;
      removed += r[i] < f.m[i];
      // Pixels next to the counter keep their value.
      if (x >= 11 && x <= 22 && y >= 11 && y <= 22) {
        EXPECT_EQ(r[i], f.m[i]) << x << "," << y;
      }
      // The thin bar is left alone.
      if (x >= 37 && x <= 40) {
        EXPECT_EQ(r[i], f.m[i]) << x << "," << y;
      }
    }
  EXPECT_GT(removed, 0);
  // For radius 4 the arc centre lies at (8, 8), about 4.9 from the centre of the corner pixel, so
  // less than half of that pixel stays covered.
  EXPECT_LT(r[4 * w + 4], 128);    // the outer corner is cut
  EXPECT_GE(r[4 * w + 17], 128);   // the middle of a straight edge stays inside
  EXPECT_GE(r[17 * w + 4], 128);
  EXPECT_EQ(r[8 * w + 8], 255);    // deep ink is untouched
  std::free(r);
}

// Exact bytes of a rounded 10 x 8 rectangle with a one-pixel counter at radius 2, worked out
// separately from the written rules.
TEST(RoundMask, RectangleBytes) {
  // The rectangle covers columns 3 to 12 and rows 3 to 10, with the counter at column 6, row 6. In
  // the table the counter stays 0 and its eight neighbours stay 255, while the four outer corner
  // pixels drop to 0.
  const uint32_t w = 16, h = 14;
  std::vector<uint8_t> m(w * h, 0);
  for (uint32_t y = 3; y < 11; y++)
    for (uint32_t x = 3; x < 13; x++) m[y * w + x] = 255;
  m[6 * w + 6] = 0;
  static const uint8_t want[14 * 16] = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 73, 162, 209, 230, 235, 221, 174, 83, 0, 0, 0, 0,
      0, 0, 0, 73, 239, 255, 255, 255, 255, 255, 255, 255, 83, 0, 0, 0,
      0, 0, 0, 160, 255, 255, 255, 255, 255, 255, 255, 255, 174, 0, 0, 0,
      0, 0, 0, 201, 255, 255, 0, 255, 255, 255, 255, 255, 217, 0, 0, 0,
      0, 0, 0, 203, 255, 255, 255, 255, 255, 255, 255, 255, 217, 0, 0, 0,
      0, 0, 0, 165, 255, 255, 255, 255, 255, 255, 255, 255, 174, 0, 0, 0,
      0, 0, 0, 78, 248, 255, 255, 255, 255, 255, 255, 255, 83, 0, 0, 0,
      0, 0, 0, 0, 79, 170, 219, 239, 241, 224, 175, 255, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  };
  uint8_t *r = ynk_round_mask(m.data(), w, h, 2);
  ASSERT_NE(r, nullptr);
  for (uint32_t i = 0; i < w * h; i++) EXPECT_EQ(r[i], want[i]) << "at " << i % w << "," << i / w;
  std::free(r);
}

// Exact bytes of an 8 x 6 ramp warped by four uneven corner offsets, worked out separately from
// the written rules.
TEST(WarpMask, UnevenQuadBytes) {
  const uint32_t w = 8, h = 6;
  std::vector<uint8_t> m(w * h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) m[y * w + x] = (uint8_t)((x * 31 + y * 17) % 256);
  QuorlImage img = image_of(m, w, h);
  // The lower right corner moves out by 0.2 * 8 = 1.6, so the quad reaches 9.6 and needs 10
  // columns. The vertical offsets only pull corners inwards, so 6 rows remain.
  const YNKWarp warp = {1, {0.1, 0}, {-0.05, 0.1}, {0.2, 0}, {0, -0.1}};
  ASSERT_EQ(ynk_text_warp_valid(&warp), 1);
  static const uint8_t want[6 * 10] = {
      0, 11, 42, 65, 82, 93, 0, 0, 0, 0,
      0, 33, 64, 96, 128, 160, 193, 224, 0, 0,
      22, 54, 84, 113, 143, 173, 204, 235, 0, 0,
      40, 75, 103, 131, 159, 187, 216, 172, 50, 0,
      62, 96, 122, 148, 175, 202, 227, 237, 28, 0,
      0, 0, 75, 101, 131, 164, 202, 48, 36, 0,
  };
  unsigned ow = 0, oh = 0;
  uint8_t *out = ynk_warp_mask(&img, &warp, &ow, &oh);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(ow, 10u);
  ASSERT_EQ(oh, 6u);
  for (uint32_t i = 0; i < ow * oh; i++) EXPECT_EQ(out[i], want[i]) << "at " << i % ow << "," << i / ow;
  std::free(out);
}

}  // namespace
