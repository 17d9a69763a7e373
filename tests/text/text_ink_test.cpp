// Ink descriptions: the plain-ink test, the ramp geometry over a mask's ink box or a whole box,
// and the blurred mask of a blurred ink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/text/art_support.h"
#include "text/ynk_art_internal.h"
#include "text/ynk_text_ink.h"

namespace {

// A mask whose ink spans rows 3..12 and columns 2..7.
std::vector<uint8_t> tall_ink() {
  // The mask is ten columns by sixteen rows with no padding, so a pixel's index is y * 10 + x.
  std::vector<uint8_t> m(10 * 16, 0);
  for (uint32_t y = 3; y <= 12; y++)
    for (uint32_t x = 2; x <= 7; x++) m[y * 10 + x] = 200;
  return m;
}

// Red on top and blue at the bottom let a test tell which colour became stop 0 and which stop 1.
YNKTextDesign two_colours() {
  YNKTextDesign d = art_bare_design();
  d.style.top = {1, 0, 0, 1};
  d.style.bottom = {0, 0, 1, 1};
  return d;
}

// Each case edits a bare design and checks only the return value: 1 when the ink is plain enough
// to describe, 0 when it is refused. Settings that are enabled but change nothing, such as a curve
// of zeros or a height scale of 1, still count as plain.
TEST(TextInk, PlainInkTest) {
  std::vector<uint8_t> m = tall_ink();
  QuorlImage mask = art_mask(m, 10, 16);
  YNKTextInk ink;
  static const struct {
    const char *name;
    void (*edit)(YNKTextDesign &);
    int plain;
  } cases[] = {
      {"bare", [](YNKTextDesign &) {}, 1},
      {"perfect preset", [](YNKTextDesign &d) { d = ynk_text_recipe(1, 22, 1), d.style.gradient_radius = 1; }, 0},
      {"heading preset", [](YNKTextDesign &d) { d = ynk_text_recipe(0, 20, 1), d.style.gradient_radius = 1; }, 0},
      {"weight", [](YNKTextDesign &d) { d.weight = 0.1; }, 0},
      {"visible edge", [](YNKTextDesign &d) { d.style.edge.a = 0.5; }, 0},
      {"visible shadow", [](YNKTextDesign &d) { d.style.shadow.a = 0.5; }, 0},
      {"glow enabled", [](YNKTextDesign &d) { d.outer_glow.enabled = 1; }, 0},
      {"jelly enabled", [](YNKTextDesign &d) { d.jelly.enabled = 1; }, 0},
      {"extrusion enabled", [](YNKTextDesign &d) { d.extrusion.enabled = 1; }, 0},
      {"inner band enabled", [](YNKTextDesign &d) { d.inner_band = {1, 0, 1, 1, {0, 0, 0, 1}}; }, 0},
      {"inner shadow enabled", [](YNKTextDesign &d) { d.inner_shadow.enabled = 1; }, 0},
      {"width scale", [](YNKTextDesign &d) { d.width_scale = 1.1; }, 0},
      {"height scale 1", [](YNKTextDesign &d) { d.height_scale = 1; }, 1},
      {"rounding", [](YNKTextDesign &d) { d.rounding_radius = 1; }, 0},
      {"active curve", [](YNKTextDesign &d) { d.curve = {1, 0, {0.1, 0, 0, 0}}; }, 0},
      {"enabled zero curve", [](YNKTextDesign &d) { d.curve = {1, 0, {0, 0, 0, 0}}; }, 1},
      {"enabled zero warp", [](YNKTextDesign &d) { d.warp.enabled = 1; }, 1},
      {"uniform colour blurred", [](YNKTextDesign &d) { d.style.blur = 4; }, 1},
      {"two colours blurred", [](YNKTextDesign &d) { d.style.blur = 4, d.style.top = {0, 0, 0, 1}; }, 0},
      {"equal stops blurred",
       [](YNKTextDesign &d) {
         // A blur is accepted only with a single colour. Both stops here are the same red, so the
         // colour is uniform and the blur passes, while the black top in the case above is
         // refused.
         d.style.blur = 1, d.style.gradient_count = 2;
         d.style.gradient[0] = {0, {1, 0, 0, 1}}, d.style.gradient[1] = {1, {1, 0, 0, 1}};
       },
       1},
      {"recipe refuses", [](YNKTextDesign &d) { d.style.font_size = 2; }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh design for each case keeps one edit from reaching the next.
    YNKTextDesign d = art_bare_design();
    c.edit(d);
    EXPECT_EQ(ynk_text_ink(&mask, &d, &ink), c.plain);
  }
}

TEST(TextInk, RampGeometry) {
  std::vector<uint8_t> m = tall_ink();
  QuorlImage mask = art_mask(m, 10, 16);
  YNKTextInk ink;
  YNKTextDesign d = two_colours();
  ASSERT_EQ(ynk_text_ink(&mask, &d, &ink), 1);
  EXPECT_EQ(ink.kind, 0u);
  EXPECT_EQ(ink.params[0], 3);
  // The inked rows span 12 - 3 = 9 steps, so (y - 3) / 9 runs from 0 on the first inked row to 1
  // on the last.
  EXPECT_DOUBLE_EQ(ink.params[1], 1.0 / 9);
  EXPECT_EQ(ink.params[2], 0);
  EXPECT_EQ(ink.stop_count, 2u);
  EXPECT_EQ(ink.offsets[1], 1);
  EXPECT_EQ(ink.colors[0].r, 1);
  EXPECT_EQ(ink.colors[1].b, 1);
  EXPECT_EQ(ink.offsets[2], 0);
  EXPECT_EQ(ink.blur_px, 0u);

  d.style.gradient_type = 1;  // linear at 0 degrees runs top to bottom
  ASSERT_EQ(ynk_text_ink(&mask, &d, &ink), 1);
  EXPECT_EQ(ink.kind, 1u);
  // The first two values are the direction (0, 1), so x adds nothing. The next two repeat the
  // start 3 and scale 1/9 of the vertical ramp above.
  EXPECT_EQ(ink.params[0], 0);
  EXPECT_EQ(ink.params[1], 1);
  EXPECT_EQ(ink.params[2], 3);
  EXPECT_DOUBLE_EQ(ink.params[3], 1.0 / 9);

  d.style.gradient_type = 2;  // radial: centre of columns 2..7, rows 3..12
  d.style.gradient_radius = 2;
  ASSERT_EQ(ynk_text_ink(&mask, &d, &ink), 1);
  // The centre is midway between the first and last inked pixels: (2 + 7) / 2 = 4.5 and (3 + 12) /
  // 2 = 7.5.
  EXPECT_DOUBLE_EQ(ink.params[0], 4.5);
  EXPECT_DOUBLE_EQ(ink.params[1], 7.5);
  // Half the spans are (7 - 2) / 2 = 2.5 and (12 - 3) / 2 = 4.5. Their hypotenuse is about 5.15,
  // gradient_radius 2 doubles it to about 10.3, and the inverse is what gets stored.
  EXPECT_DOUBLE_EQ(ink.params[2], 1 / (std::hypot(2.5, 4.5) * 2));

  // A single inked row: the vertical scale is 1.
  std::vector<uint8_t> row(8 * 4, 0);
  // A coverage as faint as 9 still counts as ink. The first and last inked rows are both 2, so the
  // span is 0 and its inverse can't be used as the scale.
  row[2 * 8 + 5] = 9;
  QuorlImage r = art_mask(row, 8, 4);
  // The design is still radial from the step above, so the type has to go back to 0.
  d.style.gradient_type = 0;
  ASSERT_EQ(ynk_text_ink(&r, &d, &ink), 1);
  EXPECT_EQ(ink.params[0], 2);
  EXPECT_EQ(ink.params[1], 1);

  // Uniform colour with a blur: the stops are copied and the blur is in pixels.
  YNKTextDesign u = art_bare_design();
  u.style.blur = 4;
  u.style.density = 2;
  ASSERT_EQ(ynk_text_ink(&mask, &u, &ink), 1);
  // A blur of 4 at density 2 gives 4 * 2 = 8 pixels.
  EXPECT_EQ(ink.blur_px, 8u);

  // Gradient stops replace top and bottom.
  YNKTextDesign g = art_bare_design();
  g.style.gradient_count = 3;
  g.style.gradient[0] = {0, {1, 0, 0, 1}};
  g.style.gradient[1] = {0.3, {0, 1, 0, 1}};
  g.style.gradient[2] = {1, {0, 0, 1, 1}};
  ASSERT_EQ(ynk_text_ink(&mask, &g, &ink), 1);
  EXPECT_EQ(ink.stop_count, 3u);
  // The comparison is exact, so the offset has to come through without rounding.
  EXPECT_EQ(ink.offsets[1], 0.3);
  EXPECT_EQ(ink.colors[2].b, 1);
}

TEST(TextInk, RefusalsZeroTheDescription) {
  std::vector<uint8_t> m = tall_ink(), blank(16, 0);
  YNKTextDesign d = art_bare_design();
  YNKTextInk ink;
  enum Bytes { NONE, INK, BLANK };
  static const struct {
    const char *name;
    QuorlImage mask;  // pixels filled from bytes
    // The table is static while the pixel vectors are local, so a row names its bytes and the loop
    // fills in the pointer.
    Bytes bytes;
  } cases[] = {
      {"no pixels", {nullptr, 10, 16, 10}, NONE},
      {"zero width", {nullptr, 0, 16, 10}, INK},
      {"wider than 4096", {nullptr, 4097, 1, 4097}, INK},
      {"stride below width", {nullptr, 10, 16, 9}, INK},
      {"no ink", {nullptr, 4, 4, 4}, BLANK},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlImage mask = c.mask;
    // The ink vector holds 160 bytes, fewer than the 4097 one case claims, so that mask must be
    // refused on its size before its pixels are read.
    mask.pixels = c.bytes == INK ? m.data() : (c.bytes == BLANK ? blank.data() : nullptr);
    // Filling the description with nonzero bytes first means the zeros checked below can only come
    // from the call.
    std::memset(&ink, 0x33, sizeof ink);
    EXPECT_EQ(ynk_text_ink(&mask, &d, &ink), 0);
    EXPECT_EQ(ink.kind, 0u);
    EXPECT_EQ(ink.stop_count, 0u);
    EXPECT_EQ(ink.params[0], 0);
  }
  QuorlImage mask = art_mask(m, 10, 16);
  EXPECT_EQ(ynk_text_ink(&mask, nullptr, &ink), 0);
  EXPECT_EQ(ynk_text_ink(&mask, &d, nullptr), 0);
}

TEST(TextInk, Box) {
  YNKTextDesign d = two_colours();
  YNKTextInk ink;
  ASSERT_EQ(ynk_text_ink_box(&d, 20, 11, &ink), 1);
  EXPECT_EQ(ink.params[0], 0);
  // The ramp covers the whole box here, so 11 rows give 1 / (11 - 1) = 0.1.
  EXPECT_DOUBLE_EQ(ink.params[1], 0.1);
  d.style.gradient_type = 2;
  ASSERT_EQ(ynk_text_ink_box(&d, 20, 11, &ink), 1);
  // The centre is (20 - 1) / 2 = 9.5 across and (11 - 1) / 2 = 5 down.
  EXPECT_DOUBLE_EQ(ink.params[0], 9.5);
  EXPECT_DOUBLE_EQ(ink.params[1], 5);
  YNKTextDesign blurred = art_bare_design();
  blurred.style.blur = 1;
  // A uniform blurred ink passes over a mask but is refused for a box. The description was filled
  // by the call before, so the zero stop count shows that a refusal clears it.
  EXPECT_EQ(ynk_text_ink_box(&blurred, 20, 11, &ink), 0);
  EXPECT_EQ(ink.stop_count, 0u);
  EXPECT_EQ(ynk_text_ink_box(&d, 0, 11, &ink), 0);
  EXPECT_EQ(ynk_text_ink_box(nullptr, 20, 11, &ink), 0);
  EXPECT_EQ(ynk_text_ink_box(&d, 20, 11, nullptr), 0);
  YNKTextDesign heavy = art_bare_design();
  heavy.weight = 1;
  EXPECT_EQ(ynk_text_ink_box(&heavy, 20, 11, &ink), 0);
}

TEST(TextInk, Blurred) {
  std::vector<uint8_t> m(10 * 4, 0);
  m[1 * 10 + 4] = 255;
  QuorlImage mask = art_mask(m, 10, 4);
  unsigned w = 0, h = 0;
  uint8_t *b = ynk_text_ink_blurred(&mask, 2, &w, &h);
  ASSERT_NE(b, nullptr);
  // Radius 2 adds a margin of 6 on each side: 10 + 12 = 22 wide and 4 + 12 = 16 high.
  EXPECT_EQ(w, 22u);
  EXPECT_EQ(h, 16u);
  // Same bytes as the compositor's blur of the mask placed 6 pixels in.
  std::vector<uint8_t> want(22 * 16, 0), scratch(22 * 16);
  // The pixel at column 4, row 1 lands at column 10, row 7 once the margin is added.
  want[7 * 22 + 10] = 255;
  ynk_art::blur(want.data(), scratch.data(), 22, 16, 2, nullptr);
  EXPECT_EQ(std::memcmp(b, want.data(), want.size()), 0);
  // This rules out a match between two blank buffers.
  EXPECT_GT(b[7 * 22 + 10], 0);
  // The caller owns the returned pixels and releases them with free.
  std::free(b);

  b = ynk_text_ink_blurred(&mask, 0, &w, &h);  // radius 0: a copy
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(w, 10u);
  // Index 14 is still row 1, column 4 of a 10-wide row, so radius 0 adds no margin.
  EXPECT_EQ(b[14], 255);
  std::free(b);
  EXPECT_EQ(ynk_text_ink_blurred(&mask, 97, &w, &h), nullptr);
  EXPECT_EQ(ynk_text_ink_blurred(&mask, 2, nullptr, &h), nullptr);
  QuorlImage bad = mask;
  bad.stride = 9;
  EXPECT_EQ(ynk_text_ink_blurred(&bad, 2, &w, &h), nullptr);
  bad = mask;
  bad.pixels = nullptr;
  EXPECT_EQ(ynk_text_ink_blurred(&bad, 2, &w, &h), nullptr);
}

}  // namespace
