// The compositor: exact bytes of each stage on small masks, its limits and refusals, the effect
// pad and composed sizes, the picture release, and the fast dilation path against the direct one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/text/art_support.h"
#include "text/ynk_art_compose.h"
#include "text/ynk_art_internal.h"

namespace {

// Colours are expected premultiplied, so a half-covered red pixel has R equal to A. The checks are
// EXPECTs, so one wrong pixel reports all its channels and its position.
void expect_px(const QuorlImage &img, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t *p = art_px(img, x, y);
  EXPECT_EQ(p[0], r) << "R at " << x << "," << y;
  EXPECT_EQ(p[1], g) << "G at " << x << "," << y;
  EXPECT_EQ(p[2], b) << "B at " << x << "," << y;
  EXPECT_EQ(p[3], a) << "A at " << x << "," << y;
}

// Compares whole rows including any bytes between width and stride, so equal size and stride are
// checked first; only then is the length valid for both buffers. The cast makes the product size_t
// instead of 32-bit.
bool same_picture(const QuorlImage &a, const QuorlImage &b) {
  return a.width == b.width && a.height == b.height && a.stride == b.stride &&
         std::memcmp(a.pixels, b.pixels, (size_t)a.stride * a.height) == 0;
}

// Fields are changed one after another on the same design, so each expected pad builds on the
// settings before it.
TEST(EffectPad, Formula) {
  YNKTextDesign d = art_bare_design();
  EXPECT_EQ(ynk_text_effect_pad(&d), 3u);
  EXPECT_EQ(ynk_text_effect_pad(nullptr), 0u);
  d.style.density = 2;
  d.style.shadow_x = 2;
  d.style.shadow_y = -1;
  d.style.outline = 1;
  d.weight = 0.5;
  d.style.shadow_blur = 1;
  // At density 2 the 4 is the larger shadow offset, 2 x 2; the first 3 is outline plus weight, 1.5
  // x 2; 3 x 2 is three times the scaled shadow blur; the last 3 is the margin that the bare
  // design has too.
  EXPECT_EQ(ynk_text_effect_pad(&d), 16u);  // ceil(4 + 3 + 3 x 2 + 3)
  d.outer_glow = {1, 2, 1, {0, 0, 0, 1}};
  EXPECT_EQ(ynk_text_effect_pad(&d), 16u);  // glow: ceil(3 + 4 + 6 + 3) = 16
  d.outer_glow.spread = 3;
  // Shadow and glow share the room, so the larger one counts and not their sum. With spread 3 the
  // glow needs 3 + 6 + 6 + 3 = 18 and overtakes the shadow's 16.
  EXPECT_EQ(ynk_text_effect_pad(&d), 18u);
  d.extrusion = {1, -3, 1, {0, 0, 0, 1}};
  // The longer offset counts without its sign, -3 giving 3 x 2 = 6. Unlike the glow, this is added
  // on top: 18 + 6 = 24.
  EXPECT_EQ(ynk_text_effect_pad(&d), 24u);  // + ceil(2 x 3)
  d.extrusion.enabled = 0;
  EXPECT_EQ(ynk_text_effect_pad(&d), 18u);
  d.style.blur = 0.5;
  EXPECT_EQ(ynk_text_effect_pad(&d), 21u);  // + 3 x ceil(1)

  int w = 0, h = 0;
  YNKTextDesign s = art_bare_design();
  s.width_scale = 1.5;
  ynk_text_composed_size(10, 4, &s, &w, &h);
  // 10 x 1.5 = 15 columns plus the pad of 3 on both sides gives 21; the 4 unscaled rows give 4 + 6
  // = 10.
  EXPECT_EQ(w, 21);
  EXPECT_EQ(h, 10);
  s.height_scale = 0.5;
  ynk_text_composed_size(10, 5, &s, &w, &h);
  EXPECT_EQ(h, 9);  // ceil(2.5) + 6
}

// Two limits work together: no side above 4096, and no more than 4096 x 1024 = 4194304 pixels.
// 2048 x 2048 meets the area limit exactly, 4096 x 1025 breaks it, and 4097 x 1 breaks only the
// side limit. An empty side is refused.
TEST(ComposedFits, Limits) {
  static const struct {
    unsigned w, h;
    int fits;
  } cases[] = {{4096, 1024, 1}, {4096, 1025, 0}, {0, 10, 0}, {10, 0, 0}, {4097, 1, 0}, {1, 4096, 1}, {2048, 2048, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(ynk_text_composed_fits(c.w, c.h), c.fits);
  }
}

TEST(ImageFree, Rules) {
  std::vector<uint8_t> m = {255};
  QuorlImage mask = art_mask(m, 1, 1), out;
  YNKTextDesign d = art_bare_design();
  ASSERT_EQ(ynk_text_compose(&mask, &d, &out), 1);
  ynk_text_image_free(&out);
  // Clearing the fields is what makes the repeated release below harmless, since the second call
  // finds no pixels to free.
  EXPECT_EQ(out.pixels, nullptr);
  EXPECT_EQ(out.width, 0u);
  EXPECT_EQ(out.height, 0u);
  EXPECT_EQ(out.stride, 0u);
  ynk_text_image_free(&out);  // already released: nothing happens
  ynk_text_image_free(nullptr);
}

TEST(Compose, SinglePixelPlainFill) {
  std::vector<uint8_t> m = {255};
  QuorlImage mask = art_mask(m, 1, 1), out;
  YNKTextDesign d = art_bare_design();
  d.style.top = d.style.bottom = {1, 0.5, 0.2, 1};
  ASSERT_EQ(ynk_text_compose(&mask, &d, &out), 1);
  ASSERT_EQ(out.width, 7u);
  ASSERT_EQ(out.height, 7u);
  ASSERT_EQ(out.stride, 28u);
  for (uint32_t y = 0; y < 7; y++)
    for (uint32_t x = 0; x < 7; x++) {
      // The pad of 3 puts the ink at (3, 3) of a 7 x 7 picture. Channels round to nearest: 0.5 x
      // 255 = 127.5 becomes 128 and 0.2 x 255 becomes 51.
      if (x == 3 && y == 3) expect_px(out, x, y, 255, 128, 51, 255);
      else expect_px(out, x, y, 0, 0, 0, 0);
    }
  ynk_text_image_free(&out);
}

TEST(Compose, RefusalsLeaveOutEmpty) {
  std::vector<uint8_t> ink = {255}, none(16, 0);
  QuorlImage mask = art_mask(ink, 1, 1), blank = art_mask(none, 4, 4);
  YNKTextDesign good = art_bare_design();
  static const struct {
    const char *name;
    // The lambdas capture nothing, so they convert to plain function pointers and fit a static
    // table. Each breaks one setting of the design or mask. Some limits apply after scaling by
    // density: rounding 3 at density 3 is 9 pixels, above 8.
    void (*edit)(YNKTextDesign &, QuorlImage &);
  } cases[] = {
      {"no ink", [](YNKTextDesign &, QuorlImage &) {}},
      {"no pixels", [](YNKTextDesign &, QuorlImage &m) { m.pixels = nullptr; }},
      {"stride below width", [](YNKTextDesign &, QuorlImage &m) { m.stride = 3; }},
      {"side above 4096", [](YNKTextDesign &, QuorlImage &m) { m.width = 4097; }},
      {"rounding 9", [](YNKTextDesign &d, QuorlImage &) { d.rounding_radius = 9; }},
      {"rounding times density above 8", [](YNKTextDesign &d, QuorlImage &) { d.rounding_radius = 3, d.style.density = 3; }},
      {"density 0", [](YNKTextDesign &d, QuorlImage &) { d.style.density = 0; }},
      {"bad curve", [](YNKTextDesign &d, QuorlImage &) { d.curve = {0, 0, {2, 0, 0, 0}}; }},
      {"bad warp", [](YNKTextDesign &d, QuorlImage &) { d.warp = {0, {0.4, 0}, {0, 0}, {0, 0}, {0, 0}}; }},
      {"recipe refuses", [](YNKTextDesign &d, QuorlImage &) { d.width_scale = 2; }},
      {"jelly smoothing 16 px",
       [](YNKTextDesign &d, QuorlImage &) { d.jelly.enabled = 1, d.jelly.smoothness = 4, d.style.density = 4; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Design and mask are copied for each row, so an edit does not reach the next one.
    YNKTextDesign d = good;
    // The blank 4 x 4 mask for the cases about ink and stride, the 1 x 1 ink mask otherwise.
    bool blank_case = std::strcmp(c.name, "no ink") == 0 || std::strcmp(c.name, "stride below width") == 0;
    QuorlImage m = blank_case ? blank : mask;
    c.edit(d, m);
    // The pointer 1 would crash if it were read or freed. A refused call must treat out as plain
    // output and reset every field, so that a caller can release it without checking the result.
    QuorlImage out = {reinterpret_cast<uint8_t *>(1), 9, 9, 9};
    EXPECT_EQ(ynk_text_compose(&m, &d, &out), 0);
    EXPECT_EQ(out.pixels, nullptr);
    EXPECT_EQ(out.width, 0u);
    EXPECT_EQ(out.height, 0u);
    EXPECT_EQ(out.stride, 0u);
  }
  QuorlImage out = {reinterpret_cast<uint8_t *>(1), 9, 9, 9};
  EXPECT_EQ(ynk_text_compose(&mask, nullptr, &out), 0);
  EXPECT_EQ(out.pixels, nullptr);
  EXPECT_EQ(ynk_text_compose(&mask, &good, nullptr), 0);
  // A jelly smoothing radius of exactly 12 pixels composes.
  YNKTextDesign j = good;
  j.jelly.enabled = 1, j.jelly.smoothness = 3, j.style.density = 4;
  ASSERT_EQ(ynk_text_compose(&mask, &j, &out), 1);
  ynk_text_image_free(&out);
}

TEST(Compose, CanvasLimits) {
  YNKTextDesign d = art_bare_design();
  // Pad 3: 4090 x 1018 gives exactly 4096 x 1024.
  std::vector<uint8_t> big((size_t)4090 * 1019, 0);
  // One ink pixel is enough, and it is needed: a mask without ink is refused whatever its size.
  big[5] = 255;
  QuorlImage m = art_mask(big, 4090, 1018), out;
  ASSERT_EQ(ynk_text_compose(&m, &d, &out), 1);
  EXPECT_EQ(out.width, 4096u);
  EXPECT_EQ(out.height, 1024u);
  ynk_text_image_free(&out);
  // One more row makes the picture 1025 high and takes it over the area limit. The buffer was
  // allocated with 1019 rows, so the taller mask still lies within it.
  m.height = 1019;
  EXPECT_EQ(ynk_text_compose(&m, &d, &out), 0);
  std::vector<uint8_t> full((size_t)4096 * 1024, 0);
  full[0] = 255;
  QuorlImage f = art_mask(full, 4096, 1024);
  // Shows that the mask itself is within limits, so the refusal below comes from the composed
  // size: with the pad it would be 4102 x 1030.
  ASSERT_EQ(ynk_art::mask_accepted(&f), 1);
  EXPECT_EQ(ynk_text_compose(&f, &d, &out), 0);
  // Rounding limits the mask to 2048 a side; without rounding the same mask composes.
  std::vector<uint8_t> wide(2049, 255);
  QuorlImage w = art_mask(wide, 2049, 1);
  ASSERT_EQ(ynk_text_compose(&w, &d, &out), 1);
  ynk_text_image_free(&out);
  d.rounding_radius = 1;
  EXPECT_EQ(ynk_text_compose(&w, &d, &out), 0);
}

TEST(Compose, PlacementAndStride) {
  // Scale 1.5 widens 10 columns to 15, sampled bilinearly.
  std::vector<uint8_t> m(10, 240);
  QuorlImage mask = art_mask(m, 10, 1), out;
  YNKTextDesign d = art_bare_design();
  // The centre of output column 0 falls at 0.5 / 1.5 - 0.5 = -1/6 in the mask, so a sixth of the
  // sample comes from outside and 240 x 5/6 = 200 remains. Column 14 mirrors this, and the columns
  // between sample ink alone.
  d.width_scale = 1.5;
  ASSERT_EQ(ynk_text_compose(&mask, &d, &out), 1);
  ASSERT_EQ(out.width, 21u);
  ASSERT_EQ(out.height, 7u);
  expect_px(out, 2, 3, 0, 0, 0, 0);
  expect_px(out, 3, 3, 200, 200, 200, 200);
  for (uint32_t x = 4; x < 17; x++) expect_px(out, x, 3, 240, 240, 240, 240);
  expect_px(out, 17, 3, 200, 200, 200, 200);
  expect_px(out, 18, 3, 0, 0, 0, 0);
  ynk_text_image_free(&out);

  // A stride beyond the width reads the same rows as the packed mask.
  std::vector<uint8_t> packed = art_blobs(9, 6, 4), padded(12 * 6, 77);
  // The three spare bytes of each row keep the value 77. If the compositor read them as ink or
  // stepped by width instead of stride, the two pictures would differ.
  for (uint32_t y = 0; y < 6; y++) std::memcpy(&padded[y * 12], &packed[y * 9], 9);
  QuorlImage a = art_mask(packed, 9, 6), b = {padded.data(), 9, 6, 12}, oa, ob;
  d = art_bare_design();
  d.style.outline = 1;
  d.style.edge = {0, 0, 0, 1};
  ASSERT_EQ(ynk_text_compose(&a, &d, &oa), 1);
  ASSERT_EQ(ynk_text_compose(&b, &d, &ob), 1);
  EXPECT_TRUE(same_picture(oa, ob));
  EXPECT_EQ(padded[9], 77);  // the caller's mask is not changed
  ynk_text_image_free(&oa);
  ynk_text_image_free(&ob);
}

TEST(Compose, WeightWithVerticalFillEnds) {
  // Two ink rows; weight 1 reaches one row above and below, which take the end colours.
  std::vector<uint8_t> m = {255, 255};
  QuorlImage mask = art_mask(m, 1, 2), out;
  YNKTextDesign d = art_bare_design();
  d.weight = 1;
  d.style.top = {1, 0, 0, 1};
  d.style.bottom = {0, 0, 1, 1};
  ASSERT_EQ(ynk_text_compose(&mask, &d, &out), 1);
  ASSERT_EQ(out.width, 9u);  // pad ceil(1 + 3) = 4
  ASSERT_EQ(out.height, 10u);
  expect_px(out, 4, 3, 255, 0, 0, 255);  // above the ink: t = -1, the first colour
  expect_px(out, 4, 4, 255, 0, 0, 255);
  expect_px(out, 4, 5, 0, 0, 255, 255);
  expect_px(out, 4, 6, 0, 0, 255, 255);  // below: t = 2, the last colour
  // The diagonal neighbour is sqrt 2 = 1.414 away, so weight 1 covers 1 + 1 - 1.414 = 0.586 of it,
  // and 0.586 x 255 rounds to 149. Red carries the same value because the colour is premultiplied.
  expect_px(out, 3, 3, 149, 0, 0, 149);  // diagonal weight 2 - sqrt 2
  expect_px(out, 5, 6, 0, 0, 149, 149);
  expect_px(out, 4, 2, 0, 0, 0, 0);
  ynk_text_image_free(&out);
}

TEST(Compose, OutlineShadowExtrusionGlow) {
  std::vector<uint8_t> m = {255};
  QuorlImage mask = art_mask(m, 1, 1), out;

  YNKTextDesign o = art_bare_design();  // outline under a black fill
  o.style.top = o.style.bottom = {0, 0, 0, 1};
  o.style.outline = 1;
  o.style.edge = {1, 1, 1, 1};
  ASSERT_EQ(ynk_text_compose(&mask, &o, &out), 1);
  ASSERT_EQ(out.width, 9u);
  // The fill lies over the outline: the centre stays black although the white edge covers it too.
  // The direct neighbour is fully covered by outline 1, the diagonal one by 0.586.
  expect_px(out, 4, 4, 0, 0, 0, 255);
  expect_px(out, 5, 4, 255, 255, 255, 255);
  expect_px(out, 5, 5, 149, 149, 149, 149);
  ynk_text_image_free(&out);

  YNKTextDesign s = art_bare_design();  // drop shadow one pixel right
  s.style.shadow = {0, 0, 0, 1};
  s.style.shadow_x = 1;
  ASSERT_EQ(ynk_text_compose(&mask, &s, &out), 1);
  ASSERT_EQ(out.width, 9u);
  // The shadow lies under the body, so it shows only where its shifted copy leaves the ink, at
  // column 5. Nothing appears on the other side.
  expect_px(out, 4, 4, 255, 255, 255, 255);
  expect_px(out, 5, 4, 0, 0, 0, 255);
  expect_px(out, 3, 4, 0, 0, 0, 0);
  ynk_text_image_free(&out);

  YNKTextDesign e = art_bare_design();  // extrusion trailing two pixels to the right
  e.extrusion = {1, 2, 0, {0, 1, 0, 1}};
  ASSERT_EQ(ynk_text_compose(&mask, &e, &out), 1);
  ASSERT_EQ(out.width, 11u);  // pad 3 + 2
  expect_px(out, 5, 5, 255, 255, 255, 255);
  // The trail fills each step up to the offset, columns 6 and 7, and not just its end point.
  // Column 4 stays empty because the trail runs one way.
  expect_px(out, 6, 5, 0, 255, 0, 255);
  expect_px(out, 7, 5, 0, 255, 0, 255);
  expect_px(out, 8, 5, 0, 0, 0, 0);
  expect_px(out, 4, 5, 0, 0, 0, 0);
  ynk_text_image_free(&out);

  // Enabled without an offset it is inactive: the same bytes as no extrusion.
  YNKTextDesign e0 = art_bare_design(), none = art_bare_design();
  e0.extrusion = {1, 0, 0, {0, 1, 0, 1}};
  QuorlImage a, b;
  ASSERT_EQ(ynk_text_compose(&mask, &e0, &a), 1);
  ASSERT_EQ(ynk_text_compose(&mask, &none, &b), 1);
  EXPECT_TRUE(same_picture(a, b));
  ynk_text_image_free(&a);
  ynk_text_image_free(&b);

  YNKTextDesign g = art_bare_design();  // glow, the lowest layer
  g.outer_glow = {1, 1, 0, {1, 0, 0, 0.4}};
  ASSERT_EQ(ynk_text_compose(&mask, &g, &out), 1);
  ASSERT_EQ(out.width, 9u);  // max(3, ceil(1 + 3)) = 4
  expect_px(out, 4, 4, 255, 255, 255, 255);
  // Alpha 0.4 x 255 = 102 at the direct neighbour; on the diagonal 0.586 x 0.4 x 255 rounds to 60.
  // With blur 0 the glow ends after its spread of 1, so a pixel two away is empty.
  expect_px(out, 5, 4, 102, 0, 0, 102);
  expect_px(out, 5, 5, 60, 0, 0, 60);
  expect_px(out, 6, 4, 0, 0, 0, 0);
  ynk_text_image_free(&out);
}

TEST(Compose, LinearAndRadialRamps) {
  // A 3-pixel row with a linear ramp at 90 degrees: left to right.
  std::vector<uint8_t> row = {255, 255, 255};
  QuorlImage mask = art_mask(row, 3, 1), out;
  YNKTextDesign d = art_bare_design();
  d.style.top = {0, 0, 0, 1};
  d.style.bottom = {1, 1, 1, 1};
  d.style.gradient_type = 1;
  d.style.gradient_angle = 90;
  ASSERT_EQ(ynk_text_compose(&mask, &d, &out), 1);
  expect_px(out, 3, 3, 0, 0, 0, 255);
  // The three columns sit at 0, 0.5 and 1 along the ramp, so the middle one is 127.5, rounded to
  // 128.
  expect_px(out, 4, 3, 128, 128, 128, 255);
  expect_px(out, 5, 3, 255, 255, 255, 255);
  ynk_text_image_free(&out);

  // An ink box of one pixel: the linear projection is one value and the radial reach is 0, so
  // every body pixel takes the first colour.
  std::vector<uint8_t> one = {255};
  QuorlImage dot = art_mask(one, 1, 1);
  for (uint32_t type : {1u, 2u}) {
    SCOPED_TRACE(type);
    YNKTextDesign r = d;
    r.style.gradient_type = type;
    // Weight puts body pixels outside the one-pixel ink box, at column 5 for instance. They need a
    // colour too, although the box offers no length to divide by.
    r.weight = 1;
    ASSERT_EQ(ynk_text_compose(&dot, &r, &out), 1);
    expect_px(out, 4, 4, 0, 0, 0, 255);
    expect_px(out, 5, 4, 0, 0, 0, 255);
    ynk_text_image_free(&out);
  }
  // Radial from the centre of a 5-pixel row: the ends are 1 reach away.
  std::vector<uint8_t> five(5, 255);
  QuorlImage line = art_mask(five, 5, 1);
  // The ink spans columns 3 to 7 around the centre at 5, a reach of 2. Column 4 is one pixel away,
  // half the reach, and gets the middle grey.
  d.style.gradient_type = 2;
  ASSERT_EQ(ynk_text_compose(&line, &d, &out), 1);
  expect_px(out, 5, 3, 0, 0, 0, 255);
  expect_px(out, 3, 3, 255, 255, 255, 255);
  expect_px(out, 7, 3, 255, 255, 255, 255);
  expect_px(out, 4, 3, 128, 128, 128, 255);
  ynk_text_image_free(&out);

  // A radius so small that 1 / (radius x reach) overflows: the centre pixel (the ink box's
  // top-left corner here) takes the first colour, every other body pixel the last.
  std::vector<uint8_t> square(5 * 5, 255);
  QuorlImage box = art_mask(square, 5, 5);
  // The reciprocal is above the largest double, about 1.8e308, and becomes infinity. Multiplying
  // the centre's distance 0 by it would give NaN, which has no defined conversion to a byte, so
  // the centre must still come out as the first colour.
  d.style.gradient_radius = 1e-310;
  d.style.gradient_center[0] = 0;
  d.style.gradient_center[1] = 0;
  ASSERT_EQ(ynk_text_compose(&box, &d, &out), 1);
  expect_px(out, 3, 3, 0, 0, 0, 255);
  expect_px(out, 4, 3, 255, 255, 255, 255);
  expect_px(out, 7, 7, 255, 255, 255, 255);
  ynk_text_image_free(&out);
}

TEST(Compose, FinalBlurKeepsPremultiplied) {
  std::vector<uint8_t> m = art_blobs(12, 9, 3);
  QuorlImage mask = art_mask(m, 12, 9), out;
  YNKTextDesign d = art_bare_design();
  d.style.top = {1, 0.8, 0.2, 0.9};
  d.style.outline = 1;
  d.style.edge = {0.9, 0.9, 1, 1};
  d.style.blur = 1;
  ASSERT_EQ(ynk_text_compose(&mask, &d, &out), 1);
  ASSERT_EQ(out.width, 12u + 2 * 7);  // pad ceil(1 + 3) + 3
  for (uint32_t y = 0; y < out.height; y++)
    for (uint32_t x = 0; x < out.width; x++) {
      const uint8_t *p = art_px(out, x, y);
      // In premultiplied form no colour channel can exceed alpha. Blur averages and rounds the
      // channels, and a channel rounded above alpha would break later blending. ASSERT stops at
      // the first bad pixel instead of reporting hundreds.
      ASSERT_LE(p[0], p[3]);
      ASSERT_LE(p[1], p[3]);
      ASSERT_LE(p[2], p[3]);
    }
  ynk_text_image_free(&out);

  // A single pixel blurred with radius 1 reaches exactly 3 pixels.
  std::vector<uint8_t> one = {255};
  QuorlImage dot = art_mask(one, 1, 1);
  YNKTextDesign b = art_bare_design();
  b.style.blur = 1;
  ASSERT_EQ(ynk_text_compose(&dot, &b, &out), 1);
  // The pad is the margin 3 plus 3 for the blur, so 1 + 2 x 6 = 13 and the dot sits at (6, 6).
  // Column 9 is three pixels away and still tinted; column 10 and row 2 are four away and empty.
  ASSERT_EQ(out.width, 13u);
  EXPECT_GT(art_px(out, 6, 6)[3], 0);
  EXPECT_GT(art_px(out, 9, 6)[3], 0);
  EXPECT_EQ(art_px(out, 10, 6)[3], 0);
  EXPECT_EQ(art_px(out, 6, 2)[3], 0);
  ynk_text_image_free(&out);
}

TEST(Compose, NeutralTransformsChangeNothing) {
  std::vector<uint8_t> m = art_blobs(20, 12, 9);
  QuorlImage mask = art_mask(m, 20, 12), plain, bent, warped;
  YNKTextDesign d = art_bare_design();
  d.style.outline = 1;
  d.style.edge = {0, 0, 0, 1};
  ASSERT_EQ(ynk_text_compose(&mask, &d, &plain), 1);
  YNKTextDesign c = d;
  // The bend is enabled but all four of its values are 0, as are those of the warp below. Both
  // must give the plain picture to the byte, with no resampling blur and no change of size.
  c.curve = {1, 1, {0, 0, 0, 0}};
  ASSERT_EQ(ynk_text_compose(&mask, &c, &bent), 1);
  YNKTextDesign w = d;
  w.warp.enabled = 1;
  ASSERT_EQ(ynk_text_compose(&mask, &w, &warped), 1);
  EXPECT_TRUE(same_picture(plain, bent));
  EXPECT_TRUE(same_picture(plain, warped));
  ynk_text_image_free(&plain);
  ynk_text_image_free(&bent);
  ynk_text_image_free(&warped);

  // A bend moves the ink down: the composed picture grows by the bend.
  YNKTextDesign down = d;
  down.curve = {1, 0, {0.5, 0.5, 0.5, 0.5}};
  std::vector<uint8_t> ten = art_blobs(20, 10, 9);
  QuorlImage mask10 = art_mask(ten, 20, 10);
  ASSERT_EQ(ynk_text_compose(&mask10, &down, &bent), 1);
  // A bend of 0.5 shifts the ink by half the mask height, 5 of 10 rows. The 8 is the pad on both
  // sides, 4 each: margin 3 plus outline 1.
  EXPECT_EQ(bent.height, 10u + 5 + 8);
  ynk_text_image_free(&bent);
}

// Every stage, alone and together, on glyph-like ink: the fast dilation gives the direct bytes.
TEST(Compose, FastPathEqualsDirectPath) {
  static const struct {
    const char *name;
    // Each edit starts from the bare design. The row at density 2 has the widest reach: weight 1
    // plus outline 7 is 16 pixels, and glow spread 8 adds 16 more, so large dilation radii are
    // covered as well as the fractional ones.
    void (*edit)(YNKTextDesign &);
  } cases[] = {
      {"weight and outline", [](YNKTextDesign &d) { d.weight = 0.6, d.style.outline = 1.7, d.style.edge = {0.2, 0.1, 0, 1}; }},
      {"perfect preset", [](YNKTextDesign &d) { d = ynk_text_recipe(1, 22, 2), d.style.gradient_radius = 1; }},
      {"heading preset at density 3", [](YNKTextDesign &d) { d = ynk_text_recipe(0, 20, 3), d.style.gradient_radius = 1; }},
      {"glow spread and blur",
       [](YNKTextDesign &d) { d.style.outline = 1, d.style.edge = {0, 0, 0, 1}, d.outer_glow = {1, 3.3, 2, {1, 0, 1, 0.7}}; }},
      {"extrusion and shadow",
       [](YNKTextDesign &d) {
         d.style.outline = 0.5, d.style.edge = {0, 0, 0, 1}, d.extrusion = {1, 2.5, -1.5, {0.5, 0.2, 0, 1}};
         d.style.shadow = {0, 0, 0, 0.6}, d.style.shadow_x = -2, d.style.shadow_y = 3, d.style.shadow_blur = 1.5;
         d.outer_glow = {1, 2, 1, {1, 1, 0, 0.5}};
       }},
      {"surface effects",
       [](YNKTextDesign &d) {
         d.weight = 1, d.inner_band = {1, 1, 1, 0.8, {1, 0, 0, 1}}, d.inner_shadow = {1, 1, 1.5, 1, {0, 0, 0, 0.7}};
         d.jelly = ynk_text_recipe(1, 22, 1).jelly, d.jelly.enabled = 1, d.jelly.smoothness = 1;
       }},
      {"scaled and blurred", [](YNKTextDesign &d) { d.width_scale = 1.3, d.height_scale = 0.7, d.weight = 0.4, d.style.blur = 2; }},
      {"wide outline and glow at density 2",
       [](YNKTextDesign &d) {
         d.style.density = 2, d.weight = 1, d.style.outline = 7, d.style.edge = {0.1, 0.2, 0.3, 1};
         d.outer_glow = {1, 8, 2, {0.3, 0.02, 0.15, 0.8}};
       }},
      {"radial", [](YNKTextDesign &d) { d.style.gradient_type = 2, d.style.top = {1, 0, 0, 1}, d.weight = 0.3; }},
      {"curve warp rounding",
       [](YNKTextDesign &d) {
         d.curve = {1, 0, {0.1, -0.2, 0.3, 0}}, d.warp = {1, {0.1, 0}, {0, 0.05}, {0, 0}, {0.05, 0}};
         d.rounding_radius = 1.5, d.weight = 0.8;
       }},
  };
  std::vector<uint8_t> m = art_blobs(48, 20, 11);
  QuorlImage mask = art_mask(m, 48, 20);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKTextDesign d = art_bare_design();
    c.edit(d);
    QuorlImage fast, direct;
    ASSERT_EQ(ynk_art::compose(&mask, &d, &fast, 0), 1);
    // The last argument picks the path: 0 the fast dilation, 1 the direct one. Everything else is
    // the same, so a difference in the pictures comes from the dilation.
    ASSERT_EQ(ynk_art::compose(&mask, &d, &direct, 1), 1);
    // Equality is to the byte, with no tolerance. A faster dilation that is merely close would
    // fail here, so a change to it has to keep the direct path's rounding.
    EXPECT_TRUE(same_picture(fast, direct));
    ynk_text_image_free(&fast);
    ynk_text_image_free(&direct);
  }
}

}  // namespace
