// Surface effects inside the body: inner band, jelly lighting and inner shadow.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/text/art_support.h"
#include "text/ynk_art_compose.h"

namespace {

struct Composed {
  QuorlImage img = {nullptr, 0, 0, 0};
  ~Composed() { ynk_text_image_free(&img); }
};

int compose(std::vector<uint8_t> &m, uint32_t w, uint32_t h, const YNKTextDesign &d, Composed &out) {
  QuorlImage mask = art_mask(m, w, h);
  return ynk_text_compose(&mask, &d, &out.img);
}

std::vector<uint8_t> solid(uint32_t w, uint32_t h) { return std::vector<uint8_t>((size_t)w * h, 255); }

TEST(InnerBand, GaussianAtDepth) {
  // A 5 x 5 solid block with a black band at the edge (inset 0, width 1 point).
  std::vector<uint8_t> m = solid(5, 5);
  YNKTextDesign d = art_bare_design();
  d.inner_band = {1, 0, 1, 1, {0, 0, 0, 1}};
  Composed c;
  ASSERT_EQ(compose(m, 5, 5, d, c), 1);
  // Depth 1: u = 0.5, a = exp(-0.25); depth 2: u = 1.5; depth 3: u = 2.5.
  const uint8_t *edge = art_px(c.img, 3, 5), *mid = art_px(c.img, 4, 5), *core = art_px(c.img, 5, 5);
  EXPECT_EQ(edge[0], 56);
  EXPECT_EQ(mid[0], 228);
  EXPECT_EQ(core[0], 255);
  EXPECT_EQ(edge[3], 255);
  EXPECT_EQ(edge[1], 56);
  // Strength 0 or a transparent colour leaves the canvas as it was.
  Composed plain;
  YNKTextDesign none = art_bare_design();
  ASSERT_EQ(compose(m, 5, 5, none, plain), 1);
  for (double strength : {0.0, 1.0}) {
    YNKTextDesign off = d;
    off.inner_band.strength = strength;
    if (strength == 1.0) off.inner_band.color.a = 0;
    Composed o;
    ASSERT_EQ(compose(m, 5, 5, off, o), 1);
    EXPECT_EQ(std::memcmp(o.img.pixels, plain.img.pixels, plain.img.stride * plain.img.height), 0);
  }
}

TEST(InnerShadow, EdgesAndNoOffset) {
  // One pixel of half coverage beside full ones: with no offset and no blur only it darkens.
  std::vector<uint8_t> m = {255, 255, 128};
  YNKTextDesign d = art_bare_design();
  d.inner_shadow = {1, 0, 0, 0, {0, 0, 0, 1}};
  Composed c;
  ASSERT_EQ(compose(m, 3, 1, d, c), 1);
  EXPECT_EQ(art_px(c.img, 3, 3)[0], 255);
  EXPECT_EQ(art_px(c.img, 5, 3)[0], 96);  // 128 x (1 - (1 - 128/255) x 128/255)
  EXPECT_EQ(art_px(c.img, 5, 3)[3], 128);

  // Offset down by one point: the top row of a block darkens, the bottom row does not.
  std::vector<uint8_t> block = solid(4, 4);
  YNKTextDesign s = art_bare_design();
  s.inner_shadow = {1, 0, 1, 0, {0, 0, 0, 1}};
  Composed b;
  ASSERT_EQ(compose(block, 4, 4, s, b), 1);
  EXPECT_EQ(art_px(b.img, 4, 3)[0], 0);
  EXPECT_EQ(art_px(b.img, 4, 6)[0], 255);
  EXPECT_EQ(art_px(b.img, 4, 3)[3], 255);

  // A transparent shadow colour changes nothing.
  YNKTextDesign clear = s;
  clear.inner_shadow.color.a = 0;
  Composed a, plain;
  ASSERT_EQ(compose(block, 4, 4, clear, a), 1);
  YNKTextDesign none = art_bare_design();
  ASSERT_EQ(compose(block, 4, 4, none, plain), 1);
  EXPECT_EQ(std::memcmp(a.img.pixels, plain.img.pixels, plain.img.stride * plain.img.height), 0);
}

YNKTextDesign jelly_design(double roundness) {
  YNKTextDesign d = art_bare_design();
  d.style.top = d.style.bottom = {0.8, 0.4, 0.2, 1};
  d.jelly = ynk_text_recipe(1, 22, 1).jelly;
  d.jelly.enabled = 1;
  d.jelly.width = 2;
  d.jelly.height = 1;
  d.jelly.body_roundness = roundness;
  return d;
}

TEST(Jelly, FlatMiddleAndRounding) {
  std::vector<uint8_t> m = solid(30, 30);
  Composed flat, plain, round;
  ASSERT_EQ(compose(m, 30, 30, jelly_design(0), flat), 1);
  YNKTextDesign none = jelly_design(0);
  none.jelly.enabled = 0;
  ASSERT_EQ(compose(m, 30, 30, none, plain), 1);
  ASSERT_EQ(compose(m, 30, 30, jelly_design(1), round), 1);
  // The middle of a body wider than twice the bevel keeps its colour without roundness.
  int middle_changed_flat = 0, middle_changed_round = 0, slopes_lit = 0;
  for (uint32_t y = 10; y < 26; y++)
    for (uint32_t x = 10; x < 26; x++) {
      middle_changed_flat += std::memcmp(art_px(flat.img, x, y), art_px(plain.img, x, y), 4) != 0;
      middle_changed_round += std::memcmp(art_px(round.img, x, y), art_px(plain.img, x, y), 4) != 0;
    }
  for (uint32_t x = 3; x < 33; x++) slopes_lit += std::memcmp(art_px(flat.img, x, 4), art_px(plain.img, x, 4), 4) != 0;
  EXPECT_EQ(middle_changed_flat, 0);
  EXPECT_GT(middle_changed_round, 0);
  EXPECT_GT(slopes_lit, 0);
  // No alpha byte changes.
  for (uint32_t i = 0; i < flat.img.width * flat.img.height; i++) {
    ASSERT_EQ(flat.img.pixels[4 * i + 3], plain.img.pixels[4 * i + 3]);
    ASSERT_EQ(round.img.pixels[4 * i + 3], plain.img.pixels[4 * i + 3]);
  }
}

TEST(Jelly, TransparentBodyStaysClear) {
  std::vector<uint8_t> m = solid(8, 6);
  YNKTextDesign d = jelly_design(0.5);
  d.style.top = d.style.bottom = {1, 1, 1, 0};
  Composed c;
  ASSERT_EQ(compose(m, 8, 6, d, c), 1);
  for (uint32_t i = 0; i < c.img.width * c.img.height * 4; i++) ASSERT_EQ(c.img.pixels[i], 0) << i;
}

TEST(SurfaceEffects, AlphaNeverChanges) {
  std::vector<uint8_t> m = art_blobs(24, 16, 5);
  YNKTextDesign base = art_bare_design();
  base.style.top = {0.9, 0.6, 0.1, 0.8};
  base.weight = 0.5;
  YNKTextDesign all = base;
  all.inner_band = {1, 1, 1.5, 0.7, {1, 1, 1, 1}};
  all.jelly = jelly_design(0.3).jelly;
  all.jelly.smoothness = 1;
  all.inner_shadow = {1, -1, 2, 1, {0, 0, 0, 0.8}};
  Composed a, b;
  ASSERT_EQ(compose(m, 24, 16, base, a), 1);
  ASSERT_EQ(compose(m, 24, 16, all, b), 1);
  ASSERT_EQ(a.img.width, b.img.width);
  int colour_changes = 0;
  for (uint32_t i = 0; i < a.img.width * a.img.height; i++) {
    ASSERT_EQ(a.img.pixels[4 * i + 3], b.img.pixels[4 * i + 3]) << i;
    colour_changes += a.img.pixels[4 * i] != b.img.pixels[4 * i];
  }
  EXPECT_GT(colour_changes, 0);
}

// Exact bytes of a lit 12 x 12 block, worked out separately from the written rules: light from
// the right at 30 degrees, a bevel of 2 points and 2 points high, gloss 8, rim 0.5.
TEST(Jelly, LitBlockBytes) {
  std::vector<uint8_t> m = solid(12, 12);
  YNKTextDesign d = art_bare_design();
  d.style.top = d.style.bottom = {0.6, 0.4, 0.2, 1};
  d.jelly = {1, 2, 2, 0, 30, 0.5, 0.5, 8, 0.5, {1, 1, 1, 1}, 0, 0};
  Composed c;
  ASSERT_EQ(compose(m, 12, 12, d, c), 1);
  ASSERT_EQ(c.img.width, 18u);
  static const struct {
    uint32_t y;
    uint8_t rgb[12][3];
  } rows[] = {
      {3, {{127, 85, 42}, {136, 91, 45}, {144, 96, 48}, {147, 98, 49}, {147, 98, 49}, {147, 98, 49},
           {147, 98, 49}, {147, 98, 49}, {148, 98, 49}, {151, 100, 50}, {155, 105, 55}, {185, 150, 114}}},
      {4, {{117, 78, 39}, {130, 87, 43}, {144, 96, 48}, {150, 100, 50}, {150, 100, 50}, {150, 100, 50},
           {150, 100, 50}, {150, 100, 50}, {151, 101, 50}, {153, 102, 51}, {173, 132, 91}, {218, 200, 181}}},
      {8, {{112, 75, 37}, {126, 84, 42}, {144, 96, 48}, {152, 101, 51}, {153, 102, 51}, {153, 102, 51},
           {153, 102, 51}, {153, 102, 51}, {155, 105, 56}, {169, 126, 83}, {198, 169, 141}, {232, 220, 208}}},
  };
  for (const auto &row : rows)
    for (uint32_t i = 0; i < 12; i++) {
      const uint8_t *p = art_px(c.img, 3 + i, row.y);
      EXPECT_EQ(p[0], row.rgb[i][0]) << "R at " << 3 + i << "," << row.y;
      EXPECT_EQ(p[1], row.rgb[i][1]) << "G at " << 3 + i << "," << row.y;
      EXPECT_EQ(p[2], row.rgb[i][2]) << "B at " << 3 + i << "," << row.y;
      EXPECT_EQ(p[3], 255);
    }
}

}  // namespace
