// Art images over the fixture faces: the picture's margin and bounds, letters as composed
// sequences, refusals, the shadow (offset and blur in pixels whatever the density), the
// outline stroke, the fill clipped to the outlines and its vertical ramp, the button, and the
// named-face text-art line; goldens for a styled text and both buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/text/art_support.h"
#include "tests/text/face_support.h"
#include "tests/common/golden.h"
#include "text/ynk_text_art_image.h"

namespace {

YNKArtStyle plain_style(double density) {
  YNKArtStyle s = art_bare_design().style;
  s.density = density;
  s.tracking = s.bounce = s.rotation = s.taper = s.spacing_rhythm = s.slant = 0;
  s.top = s.bottom = YNKColor{0, 0, 1, 1};
  s.edge = YNKColor{1, 0, 0, 1};
  return s;
}

const uint8_t *px(const QuorlImage &p, uint32_t x, uint32_t y) { return p.pixels + y * p.stride + 4 * (size_t)x; }

// The rows and columns holding pixels for which keep() answers 1: {x0, y0, x1, y1}, or x0 > x1.
template <typename F>
void extent(const QuorlImage &p, F keep, int box[4]) {
  box[0] = box[1] = 1 << 30;
  box[2] = box[3] = -1;
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t x = 0; x < p.width; x++)
      if (keep(px(p, x, y))) {
        box[0] = std::min(box[0], (int)x);
        box[1] = std::min(box[1], (int)y);
        box[2] = std::max(box[2], (int)x);
        box[3] = std::max(box[3], (int)y);
      }
}

class ArtImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { latin = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr); }
  static void TearDownTestSuite() {
    ynk_freetype_font_free(latin);
    ynk_freetype_cluster_faces_release();
  }
  void SetUp() override { ASSERT_NE(latin, nullptr); }
  static YNKFreetypeFont *latin;
};
YNKFreetypeFont *ArtImage::latin = nullptr;

TEST_F(ArtImage, MarginAndBounds) {
  YNKArtStyle s = plain_style(2);
  s.outline = 2;
  s.shadow_y = 3;
  s.shadow_blur = 1;
  QuorlRect box = {};
  Picture p(YNKArtTextCreateWithFont("Hi", latin, 20, &s, &box));
  ASSERT_NE(p.img.pixels, nullptr);
  EXPECT_GT(box.width, 5);
  EXPECT_GT(box.height, 10);
  EXPECT_NEAR(box.y, 0, 0.5);  // "Hi" stands on the baseline
  // A margin of ceil(3 + 2 + 3 + 2) = 10 points a side.
  EXPECT_EQ(p.img.width, (uint32_t)std::ceil(2 * (box.width + 20)));
  EXPECT_EQ(p.img.height, (uint32_t)std::ceil(2 * (box.height + 20)));
  EXPECT_EQ(p.img.stride, 4ull * p.img.width);
}

TEST_F(ArtImage, Refusals) {
  YNKArtStyle s = plain_style(1), bad = plain_style(1);
  bad.density = 9;
  std::string u256(256, 'x'), u257(257, 'x');
  Picture ok256(YNKArtTextCreateWithFont(u256.c_str(), latin, 4, &s, nullptr));
  EXPECT_NE(ok256.img.pixels, nullptr);
  const struct {
    const char *name;
    const char *text;
    YNKFreetypeFont *face;
    double size;
    const YNKArtStyle *style;
  } cases[] = {
      {"257 units", u257.c_str(), latin, 4, &s},
      {"U+2028", "a\xe2\x80\xa8" "b", latin, 12, &s},
      {"line feed", "a\nb", latin, 12, &s},
      {"empty", "", latin, 12, &s},
      {"malformed", "a\xff", latin, 12, &s},
      {"null text", nullptr, latin, 12, &s},
      {"null face", "a", nullptr, 12, &s},
      {"null style", "a", latin, 12, nullptr},
      {"refused style", "a", latin, 12, &bad},
      {"bad size", "a", latin, NAN, &s},
      {"no outline", "   ", latin, 12, &s},
      {"a character no face has", "a\xf4\x8f\xbf\xbd", latin, 12, &s},  // U+10FFFD
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlRect box = {1, 2, 3, 4};
    Picture p(YNKArtTextCreateWithFont(c.text, c.face, c.size, c.style, &box));
    EXPECT_EQ(p.img.pixels, nullptr);
    EXPECT_EQ(p.img.width, 0u);
    EXPECT_EQ(box.x, 1);  // untouched without a picture
  }
  EXPECT_EQ(Picture(YNKArtTextCreate("a", nullptr, &s)).img.pixels, nullptr);
  EXPECT_EQ(Picture(YNKArtTextCreate("a", "NoSuchFace-Regular", &s)).img.pixels, nullptr);
  EXPECT_EQ(Picture(YNKArtTextCreate("a", "DejaVuSans", &bad)).img.pixels, nullptr);
  EXPECT_NE(Picture(YNKArtTextCreate("a", "DejaVuSans", &s)).img.pixels, nullptr);
}

TEST_F(ArtImage, AccentMovesWithItsLetter) {
  YNKArtStyle s = plain_style(1);
  QuorlRect a = {}, b = {};
  Picture pa(YNKArtTextCreateWithFont("x\xcc\x81", latin, 20, &s, &a));
  s.transform_count = 1;
  s.transforms[0] = YNKLetterTransform{0, 0, 8, 0};
  Picture pb(YNKArtTextCreateWithFont("x\xcc\x81", latin, 20, &s, &b));
  ASSERT_NE(pa.img.pixels, nullptr);
  ASSERT_NE(pb.img.pixels, nullptr);
  // One letter: the accent goes down with the "x", so the box only moves.
  EXPECT_NEAR(b.y, a.y - 8, 1e-6);
  EXPECT_NEAR(b.height, a.height, 1e-6);
  EXPECT_EQ(pa.img.height, pb.img.height);
}

TEST_F(ArtImage, ShadowOffsetIsInPixelsAtAnyDensity) {
  for (double density : {1.0, 2.0}) {
    SCOPED_TRACE(density);
    YNKArtStyle s = plain_style(density);
    s.shadow = YNKColor{1, 0, 0, 1};
    s.shadow_x = 0;
    s.shadow_y = 5;
    Picture with(YNKArtTextCreateWithFont("I", latin, 20, &s, nullptr));
    s.shadow = YNKColor{0, 0, 0, 0};
    Picture without(YNKArtTextCreateWithFont("I", latin, 20, &s, nullptr));
    int ink[4], all[4];
    extent(without.img, [](const uint8_t *p) { return p[3] > 128; }, ink);
    extent(with.img, [](const uint8_t *p) { return p[3] > 128; }, all);
    EXPECT_EQ(all[3] - ink[3], 5);  // the red shadow shows 5 pixels below the blue fill
    EXPECT_EQ(all[1], ink[1]);
    const uint8_t *below = px(with.img, (ink[0] + ink[2]) / 2, ink[3] + 3);
    EXPECT_GT(below[0], 200);
    EXPECT_EQ(below[2], 0);
  }
}

TEST_F(ArtImage, OutlineStrokesInTheEdgeColourAndFillStaysInside) {
  YNKArtStyle s = plain_style(1);
  Picture fill(YNKArtTextCreateWithFont("I", latin, 30, &s, nullptr));
  s.outline = 2;
  Picture stroked(YNKArtTextCreateWithFont("I", latin, 30, &s, nullptr));
  ASSERT_NE(fill.img.pixels, nullptr);
  ASSERT_NE(stroked.img.pixels, nullptr);
  int inner[4], outer[4];
  extent(fill.img, [](const uint8_t *p) { return p[3] > 128; }, inner);
  extent(stroked.img, [](const uint8_t *p) { return p[3] > 128; }, outer);
  // The margin grew by 2 points; the stroke reaches 2 points past the outline.
  EXPECT_EQ(outer[2] - outer[0], inner[2] - inner[0] + 4);
  int y = (outer[1] + outer[3]) / 2;
  const uint8_t *edge = px(stroked.img, outer[0], y);
  EXPECT_GT(edge[0], 200);  // red edge
  EXPECT_EQ(edge[2], 0);
  const uint8_t *middle = px(stroked.img, (outer[0] + outer[2]) / 2, y);
  EXPECT_EQ(middle[2], 255);  // blue fill inside, clipped to the outline
  EXPECT_EQ(middle[0], 0);
  // Without an outline nothing is painted outside the glyph: the "I" is a bar.
  EXPECT_EQ(px(fill.img, inner[0] - 1, y)[3], 0);
}

TEST_F(ArtImage, RampRunsTopToBottomWhateverTheGradientType) {
  YNKArtStyle s = plain_style(1);
  s.top = YNKColor{1, 0, 0, 1};
  s.bottom = YNKColor{0, 0, 1, 1};
  Picture v(YNKArtTextCreateWithFont("I", latin, 40, &s, nullptr));
  int ink[4];
  extent(v.img, [](const uint8_t *p) { return p[3] == 255; }, ink);
  int x = (ink[0] + ink[2]) / 2;
  EXPECT_GT(px(v.img, x, ink[1])[0], 240);
  EXPECT_LT(px(v.img, x, ink[1])[2], 15);
  EXPECT_GT(px(v.img, x, ink[3])[2], 240);
  s.gradient_type = 2;
  s.gradient_radius = 1;
  Picture radial(YNKArtTextCreateWithFont("I", latin, 40, &s, nullptr));
  EXPECT_EQ(std::memcmp(v.img.pixels, radial.img.pixels, v.img.stride * v.img.height), 0);
  // With stops, the first stop sits at the top.
  s.gradient_count = 2;
  s.gradient[0] = YNKGradientStop{0, YNKColor{0, 1, 0, 1}};
  s.gradient[1] = YNKGradientStop{1, YNKColor{0, 0, 0, 1}};
  Picture stops(YNKArtTextCreateWithFont("I", latin, 40, &s, nullptr));
  EXPECT_GT(px(stops.img, x, ink[1])[1], 240);
  EXPECT_LT(px(stops.img, x, ink[3])[1], 15);
}

TEST_F(ArtImage, StyledTextMatchesItsGolden) {
  YNKArtStyle s = plain_style(1);
  s.outline = 1;
  s.edge = YNKColor{0.1, 0.1, 0.1, 1};
  s.shadow = YNKColor{0, 0, 0, 0.5};
  s.shadow_x = 1;
  s.shadow_y = 2;
  s.shadow_blur = 1;
  s.top = YNKColor{1, 0.8, 0.2, 1};
  s.bottom = YNKColor{0.9, 0.3, 0.1, 1};
  s.rotation = 0.2;
  s.bounce = 0.05;
  Picture p(YNKArtTextCreateWithFont("Art", latin, 14, &s, nullptr));
  ASSERT_NE(p.img.pixels, nullptr);
  EXPECT_TRUE(golden_match("art_text_styled", p.img));
}

TEST(ArtButton, SizesLooksAndRefusals) {
  static const struct {
    double scale;
    uint32_t width, height;  // 0: refused
  } cases[] = {{1, 68, 64}, {2.5, 170, 160}, {4, 272, 256}, {0.5, 0, 0}, {5, 0, 0}, {NAN, 0, 0}, {INFINITY, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.scale);
    Picture p(YNKArtButtonCreate(0, c.scale));
    EXPECT_EQ(p.img.width, c.width);
    EXPECT_EQ(p.img.height, c.height);
  }
  Picture raised(YNKArtButtonCreate(0, 1)), pressed(YNKArtButtonCreate(7, 1));
  EXPECT_TRUE(golden_match("art_button_raised", raised.img));
  EXPECT_TRUE(golden_match("art_button_pressed", pressed.img));
  // The body's gradient is lighter at its top (y up: the top of the picture).
  const uint8_t *top = px(raised.img, 34, 64 - 10 - 6 - 34), *bottom = px(raised.img, 34, 64 - 10 - 6 - 2);
  EXPECT_GT(top[2], bottom[2]);
}

TEST_F(ArtImage, NamedFaceLineIsComposed) {
  YNKTextDesign d = art_bare_design();
  d.style.density = 1;
  QuorlImage out = {reinterpret_cast<uint8_t *>(1), 1, 1, 4};
  EXPECT_FALSE(ynk_text_render_linux("a", "NoSuchFace", &d, &out));
  EXPECT_EQ(out.pixels, nullptr);
  EXPECT_FALSE(ynk_text_render_linux(nullptr, "DejaVuSans", &d, &out));
  EXPECT_FALSE(ynk_text_render_linux("a", "DejaVuSans", nullptr, &out));
  EXPECT_FALSE(ynk_text_render_linux("a", "DejaVuSans", &d, nullptr));
  YNKTextDesign bad = d;
  bad.style.font_size = 0;
  EXPECT_FALSE(ynk_text_render_linux("a", "DejaVuSans", &bad, &out));
  // The mask style ignores the design's outline and shadow; the compositor draws them.
  d.style.outline = 2;
  d.style.edge = YNKColor{1, 0, 0, 1};
  ASSERT_TRUE(ynk_text_render_linux("Ok", "DejaVuSans", &d, &out));
  int ink[4];
  extent(out, [](const uint8_t *p) { return p[3] > 128; }, ink);
  EXPECT_GT(px(out, ink[0], (ink[1] + ink[3]) / 2)[0], 0);
  EXPECT_TRUE(golden_match("art_named_line", out));
  ynk_text_image_free(&out);
}

}  // namespace
