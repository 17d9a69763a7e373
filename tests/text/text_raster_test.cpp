// The one-line text-art raster over the fixture faces: exact pixels of small lines (goldens),
// refusals and their messages, letters, face runs, glyph placement and the ladder, the route
// without the glyph cache, and masks kept safe while the cache grows or evicts mid-line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/quorl_message.h"
#include "tests/text/art_support.h"
#include "tests/text/face_support.h"
#include "tests/common/golden.h"
#include "text/ynk_art_compose.h"
#include "text/ynk_glyph_cache.h"
#include "text/ynk_text_raster.h"

namespace {

// A flat white design without motion: what is drawn is the glyphs' own coverage.
YNKTextDesign flat(double size, double density) {
  YNKTextDesign d = art_bare_design();
  d.style.font_size = size;
  d.style.density = density;
  d.style.tracking = d.style.bounce = d.style.rotation = d.style.taper = d.style.spacing_rhythm = 0;
  d.style.slant = 0;
  d.style.transform_count = 0;
  d.height_scale = 1;
  return d;
}

class TextRaster : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    latin = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
    cjk = ynk_freetype_font_open(FACE_WQY, 0, nullptr);
  }
  static void TearDownTestSuite() {
    ynk_freetype_font_free(latin);
    ynk_freetype_font_free(cjk);
    ynk_freetype_cluster_faces_release();
  }
  void SetUp() override {
    ASSERT_NE(latin, nullptr);
    ASSERT_NE(cjk, nullptr);
    ynk_glyph_cache_configure(YNK_GLYPH_BUDGET_DEFAULT);
    ynk_glyph_cache_clear();
  }
  void TearDown() override {
    ynk_glyph_cache_configure(YNK_GLYPH_BUDGET_DEFAULT);
    ynk_glyph_cache_clear();
  }
  static YNKFreetypeFont *latin, *cjk;
};
YNKFreetypeFont *TextRaster::latin = nullptr;
YNKFreetypeFont *TextRaster::cjk = nullptr;

int same_pixels(const QuorlImage &a, const QuorlImage &b) {
  return a.width == b.width && a.height == b.height && a.stride == b.stride &&
         std::memcmp(a.pixels, b.pixels, a.stride * a.height) == 0;
}

TEST_F(TextRaster, SmallLinesMatchTheirGoldens) {
  static const struct {
    const char *name;
    const char *text;
    int face;      // 0 DejaVu, 1 WenQuanYi
    int fallback;  // 1: WenQuanYi behind DejaVu
    double size, density, rotation, slant, width_scale;
  } cases[] = {
      {"raster_dejavu_hello_12", "Hello", 0, 0, 12, 1, 0, 0, 1},
      {"raster_dejavu_ax_10_d2", "Ax", 0, 0, 10, 2, 0, 0, 1},
      {"raster_wqy_zhongwen_12", "\xe4\xb8\xad\xe6\x96\x87", 1, 0, 12, 1, 0, 0, 1},
      {"raster_fallback_a_zhong_12", "a\xe4\xb8\xad", 0, 1, 12, 1, 0, 0, 1},
      {"raster_dejavu_turned_slanted", "Ty", 0, 0, 12, 1, 20, 0.3, 1.25},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKTextDesign d = flat(c.size, c.density);
    d.style.rotation_degrees = c.rotation;
    d.style.slant = c.slant;
    d.width_scale = c.width_scale;
    Picture p;
    char err[QUORL_MESSAGE_SIZE];
    ASSERT_TRUE(ynk_text_render_freetype_fallback(c.face == 0 ? latin : cjk, c.fallback ? cjk : nullptr, c.text,
                                                  nullptr, &d, &p.img, nullptr, err))
        << err;
    EXPECT_STREQ(err, "");
    EXPECT_TRUE(golden_match(c.name, p.img));
  }
}

TEST_F(TextRaster, RefusalsKeepTheEntryMessage) {
  std::string long_ascii(257, 'a'), astral_129;
  for (int i = 0; i < 129; i++) astral_129 += "\xf0\x9f\x98\x80";
  static const char kEntry[] = "Invalid single-line text or recipe";
  YNKTextDesign good = flat(12, 1), bad = flat(12, 1);
  bad.style.font_size = 1000;
  QuorlImage out;
  const struct {
    const char *name;
    int null_face, null_out;
    const char *text;
    const YNKTextDesign *design;
    const char *message;
  } cases[] = {
      {"null face", 1, 0, "a", &good, kEntry},
      {"null text", 0, 0, nullptr, &good, kEntry},
      {"null design", 0, 0, "a", nullptr, kEntry},
      {"null out", 0, 1, "a", &good, kEntry},
      {"refused style", 0, 0, "a", &bad, kEntry},
      {"empty text", 0, 0, "", &good, kEntry},
      {"257 ASCII", 0, 0, long_ascii.c_str(), &good, kEntry},
      {"line feed", 0, 0, "a\nb", &good, kEntry},
      {"lone continuation byte", 0, 0, "a\x80", &good, kEntry},
      {"129 above U+FFFF", 0, 0, astral_129.c_str(), &good, kEntry},
      {"spaces only", 0, 0, "   ", &good, kEntry},
      {"glyph the face lacks", 0, 0, "ab\xe4\xb8\xad", &good, "Missing glyph at UTF-8 byte 2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[QUORL_MESSAGE_SIZE] = "stale";
    out = QuorlImage{reinterpret_cast<uint8_t *>(1), 1, 1, 4};  // must be emptied first
    EXPECT_FALSE(ynk_text_render_freetype(c.null_face ? nullptr : latin, c.text, nullptr, c.design,
                                          c.null_out ? nullptr : &out, nullptr, err));
    EXPECT_STREQ(err, c.message);
    if (!c.null_out) {
      EXPECT_EQ(out.pixels, nullptr);
    }
  }
}

TEST_F(TextRaster, LongestLinesDraw) {
  std::string cjk768;
  for (int i = 0; i < 256; i++) cjk768 += "\xe4\xb8\x80";  // U+4E00, three bytes each
  YNKTextDesign d = flat(4, 1);
  Picture p;
  YNKTextMetrics m;
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_TRUE(ynk_text_render_freetype(cjk, cjk768.c_str(), nullptr, &d, &p.img, &m, err)) << err;
  EXPECT_EQ(m.glyph_count, 256u);
  EXPECT_EQ(m.letter_count, 256u);
  ynk_text_image_free(&p.img);
  std::string astral128;  // U+1F600, which DejaVu has: 256 UTF-16 units
  for (int i = 0; i < 128; i++) astral128 += "\xf0\x9f\x98\x80";
  Picture q;
  ASSERT_TRUE(ynk_text_render_freetype(latin, astral128.c_str(), nullptr, &d, &q.img, &m, err)) << err;
  EXPECT_EQ(m.letter_count, 128u);
  std::string ascii257(257, 'l');
  EXPECT_FALSE(ynk_text_render_freetype(cjk, ascii257.c_str(), nullptr, &d, &p.img, &m, err));
}

TEST_F(TextRaster, MetricsCountLettersAndIgnoreMotion) {
  YNKTextDesign d = flat(20, 1);
  Picture a, b;
  YNKTextMetrics ma, mb;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "ab", nullptr, &d, &a.img, &ma, nullptr));
  EXPECT_EQ(ma.glyph_count, 2u);
  EXPECT_EQ(ma.letter_count, 2u);
  EXPECT_NEAR(ma.ascent, latin->ascent * 20 / latin->upem, 1e-9);
  EXPECT_NEAR(ma.descent, -latin->descent * 20 / latin->upem, 1e-9);
  EXPECT_EQ(ma.mask_width, a.img.width - 2 * ynk_text_effect_pad(&d));
  d.style.tracking = 0.2;
  d.style.transform_count = 1;
  d.style.transforms[0] = YNKLetterTransform{1, 10, -5, 30};
  ASSERT_TRUE(ynk_text_render_freetype(latin, "ab", nullptr, &d, &b.img, &mb, nullptr));
  EXPECT_DOUBLE_EQ(ma.advance, mb.advance);
  EXPECT_GT(mb.ink_width, ma.ink_width + 4);  // the second letter moved 4 + 10 points right
  // The ink box sits where the glyphs do: "ab" starts near the pen and stands on the baseline.
  EXPECT_NEAR(ma.ink_x, 1.0, 1.5);
  EXPECT_NEAR(ma.ink_y, 0.0, 1.0);
  EXPECT_NEAR(ma.mask_top, ma.ink_y + ma.mask_height - 2, 1e-9);
}

// Placement in whole pixels: moves of whole pixels widen the cut ink by exactly that much.
TEST_F(TextRaster, GlyphPlacement) {
  static const struct {
    const char *name;
    double tracking, move_x, density;
    int wider;  // pixels the mask gains
  } cases[] = {
      {"tracking a quarter em", 0.25, 0, 1, 5},
      {"tracking at density 2", 0.25, 0, 2, 10},
      {"letter 1 moved 7 points", 0, 7, 1, 7},
      {"letter 1 moved at density 3", 0, 7, 3, 21},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKTextDesign d = flat(20, c.density);
    Picture a, b;
    YNKTextMetrics ma, mb;
    ASSERT_TRUE(ynk_text_render_freetype(latin, "il", nullptr, &d, &a.img, &ma, nullptr));
    d.style.tracking = c.tracking;
    if (c.move_x != 0) {
      d.style.transform_count = 1;
      d.style.transforms[0] = YNKLetterTransform{1, c.move_x, 0, 0};
    }
    ASSERT_TRUE(ynk_text_render_freetype(latin, "il", nullptr, &d, &b.img, &mb, nullptr));
    EXPECT_EQ((int)mb.mask_width - (int)ma.mask_width, c.wider);
    EXPECT_EQ(mb.mask_height, ma.mask_height);
    EXPECT_NEAR(mb.ink_width - ma.ink_width, c.wider / c.density, 1e-9);
  }
  // A quarter turn clockwise stands the line up: its width becomes the height.
  YNKTextDesign d = flat(20, 1);
  YNKTextMetrics flat_m, turned;
  Picture a, b;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "Line", nullptr, &d, &a.img, &flat_m, nullptr));
  d.style.rotation_degrees = 90;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "Line", nullptr, &d, &b.img, &turned, nullptr));
  EXPECT_NEAR(turned.ink_height, flat_m.ink_width, 2);
  EXPECT_NEAR(turned.ink_width, flat_m.ink_height, 2);
  EXPECT_LT(turned.ink_y + turned.ink_height, 2);  // clockwise: the text hangs below the pen
}

TEST_F(TextRaster, AccentIsOneLetterWithItsBase) {
  YNKTextDesign d = flat(20, 1);
  YNKTextMetrics m;
  Picture p;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "e\xcc\x81x", nullptr, &d, &p.img, &m, nullptr));
  EXPECT_EQ(m.letter_count, 2u);
  // A whole-point move of letter 0 carries the accent with its "x" (no precomposed form): the cut ink is unchanged.
  Picture a, b;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "x\xcc\x81", nullptr, &d, &a.img, &m, nullptr));
  EXPECT_EQ(m.glyph_count, 2u);
  d.style.transform_count = 1;
  d.style.transforms[0] = YNKLetterTransform{0, 7, 12, 0};
  ASSERT_TRUE(ynk_text_render_freetype(latin, "x\xcc\x81", nullptr, &d, &b.img, &m, nullptr));
  EXPECT_TRUE(same_pixels(a.img, b.img));
  // Turning the letter turns both glyphs about the letter's origin, so the picture changes.
  Picture c;
  d.style.transforms[0] = YNKLetterTransform{0, 0, 0, 40};
  ASSERT_TRUE(ynk_text_render_freetype(latin, "x\xcc\x81", nullptr, &d, &c.img, &m, nullptr));
  EXPECT_FALSE(same_pixels(a.img, c.img));
}

TEST_F(TextRaster, SingleLetterKeepsItsScaleUnderTaper) {
  YNKTextDesign d = flat(20, 1);
  Picture a, b;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "W", nullptr, &d, &a.img, nullptr, nullptr));
  d.style.taper = 0.6;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "W", nullptr, &d, &b.img, nullptr, nullptr));
  EXPECT_TRUE(same_pixels(a.img, b.img));
  // Two letters: the first grows, the second shrinks, so the pictures differ.
  Picture c, e;
  d.style.taper = 0;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "WW", nullptr, &d, &c.img, nullptr, nullptr));
  d.style.taper = 0.6;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "WW", nullptr, &d, &e.img, nullptr, nullptr));
  EXPECT_FALSE(same_pixels(c.img, e.img));
}

TEST_F(TextRaster, FaceRunsUpToSixtyFour) {
  YNKTextDesign d = flat(8, 1);
  std::string runs64, runs65;
  for (int i = 0; i < 32; i++) runs64 += "a\xe4\xb8\xad";
  runs65 = runs64 + "a";
  Picture p;
  YNKTextMetrics m;
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_TRUE(ynk_text_render_freetype_fallback(latin, cjk, runs64.c_str(), nullptr, &d, &p.img, &m, err)) << err;
  EXPECT_EQ(m.glyph_count, 64u);
  ynk_text_image_free(&p.img);
  EXPECT_FALSE(ynk_text_render_freetype_fallback(latin, cjk, runs65.c_str(), nullptr, &d, &p.img, &m, err));
  EXPECT_STREQ(err, "Invalid single-line text or recipe");
  // The fallback equal to the face is no fallback: the glyph it lacks is missing.
  EXPECT_FALSE(ynk_text_render_freetype_fallback(latin, latin, "a\xe4\xb8\xad", nullptr, &d, &p.img, &m, err));
  EXPECT_STREQ(err, "Missing glyph at UTF-8 byte 1");
  // A combining mark after a CJK letter stays with the fallback's run.
  ASSERT_TRUE(ynk_text_render_freetype_fallback(latin, cjk, "a\xe4\xb8\xad\xcc\x81", nullptr, &d, &p.img, &m, err))
      << err;
  EXPECT_EQ(m.letter_count, 2u);
}

TEST_F(TextRaster, MasksAreCachedAtLadderSizes) {
  YNKTextDesign d = flat(10.5, 1);  // drawn at the rung 11 and scaled down
  Picture a, b;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "Mo", nullptr, &d, &a.img, nullptr, nullptr));
  YNKGlyphStats s1 = ynk_glyph_cache_stats();
  EXPECT_EQ(s1.entries, 2u);
  d.style.font_size = 10.8;  // the same rung: no new mask
  ASSERT_TRUE(ynk_text_render_freetype(latin, "Mo", nullptr, &d, &b.img, nullptr, nullptr));
  YNKGlyphStats s2 = ynk_glyph_cache_stats();
  EXPECT_EQ(s2.entries, 2u);
  EXPECT_EQ(s2.hits, s1.hits + 2);
  EXPECT_GT(s2.downscales, s1.downscales);
  // Warm or cold, a line is drawn the same.
  Picture c;
  d.style.font_size = 10.5;
  ASSERT_TRUE(ynk_text_render_freetype(latin, "Mo", nullptr, &d, &c.img, nullptr, nullptr));
  EXPECT_TRUE(same_pixels(a.img, c.img));
}

TEST_F(TextRaster, WithoutTheCacheLettersLandAlike) {
  static const struct {
    const char *name;
    double rotation, taper, width_scale, height_scale;
  } cases[] = {
      {"plain", 0, 0, 1, 1},
      {"turned and tapered", 15, 0.4, 1, 1},
      {"scaled", 0, 0, 1.5, 0.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKTextDesign d = flat(16, 2);
    d.style.rotation_degrees = c.rotation;
    d.style.taper = c.taper;
    d.width_scale = c.width_scale;
    d.height_scale = c.height_scale;
    Picture a, b;
    YNKTextMetrics ma, mb;
    ynk_glyph_cache_configure(YNK_GLYPH_BUDGET_DEFAULT);
    ASSERT_TRUE(ynk_text_render_freetype(latin, "Kiwi", nullptr, &d, &a.img, &ma, nullptr));
    ynk_glyph_cache_configure(0);
    ASSERT_TRUE(ynk_text_render_freetype(latin, "Kiwi", nullptr, &d, &b.img, &mb, nullptr));
    // Placement is whole-pixel with the cache, exact without: within a pixel or two.
    EXPECT_NEAR(ma.ink_x, mb.ink_x, 1.0);
    EXPECT_NEAR(ma.ink_y, mb.ink_y, 1.0);
    EXPECT_NEAR(ma.ink_width, mb.ink_width, 1.0);
    EXPECT_NEAR(ma.ink_height, mb.ink_height, 1.0);
    // The compositor scales the path route's margins (4d pixels) too.
    EXPECT_NEAR((double)a.img.width, (double)b.img.width, 8 * std::fabs(1 - c.width_scale) + 2);
    EXPECT_NEAR((double)a.img.height, (double)b.img.height, 8 * std::fabs(1 - c.height_scale) + 2);
  }
}

TEST_F(TextRaster, PathRouteBoundsItsElements) {
  // 256 copies of U+9F98, over 128 path elements each in WenQuanYi: more than 32,767 in all.
  std::string dense, half;
  for (int i = 0; i < 256; i++) dense += "\xe9\xbe\x98";
  for (int i = 0; i < 100; i++) half += "\xe9\xbe\x98";
  YNKTextDesign d = flat(4, 1);
  ynk_glyph_cache_configure(0);
  Picture p;
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_FALSE(ynk_text_render_freetype(cjk, dense.c_str(), nullptr, &d, &p.img, nullptr, err));
  EXPECT_STREQ(err, "Invalid single-line text or recipe");
  ASSERT_TRUE(ynk_text_render_freetype(cjk, half.c_str(), nullptr, &d, &p.img, nullptr, err)) << err;
  ynk_text_image_free(&p.img);
  ynk_glyph_cache_configure(YNK_GLYPH_BUDGET_DEFAULT);
  EXPECT_TRUE(ynk_text_render_freetype(cjk, dense.c_str(), nullptr, &d, &p.img, nullptr, err)) << err;
}

// The call holds its masks while later stores move the cache's entry array (it grows past
// 256 entries here) or evict earlier masks (a budget of a few masks): under the sanitizer a
// read of freed pixels stops the test.
TEST_F(TextRaster, MasksSurviveGrowthAndEvictionMidLine) {
  const char *text = "The quick brown fox jumps over a lazy dog";
  YNKTextDesign d = flat(24, 1);
  Picture want;
  ASSERT_TRUE(ynk_text_render_freetype(latin, text, nullptr, &d, &want.img, nullptr, nullptr));

  ynk_glyph_cache_clear();
  uint8_t one = 255;
  for (uint64_t k = 0; k < 250; k++) {  // 250 small entries: the line's stores cross 256
    YNKGlyphEntry e = {};
    e.pixels = static_cast<uint8_t *>(std::malloc(1));
    *e.pixels = one;
    e.width = e.height = e.channels = 1;
    ASSERT_NE(ynk_glyph_cache_put(0x1000 + k, &e), nullptr);
  }
  Picture grown;
  ASSERT_TRUE(ynk_text_render_freetype(latin, text, nullptr, &d, &grown.img, nullptr, nullptr));
  EXPECT_GT(ynk_glyph_cache_stats().entries, 256u);
  EXPECT_TRUE(same_pixels(want.img, grown.img));

  ynk_glyph_cache_clear();
  ynk_glyph_cache_configure(4096);  // a few 24-point masks at a time
  uint64_t evicted = ynk_glyph_cache_stats().evictions;
  Picture evicting;
  ASSERT_TRUE(ynk_text_render_freetype(latin, text, nullptr, &d, &evicting.img, nullptr, nullptr));
  EXPECT_GT(ynk_glyph_cache_stats().evictions, evicted + 10);
  EXPECT_TRUE(same_pixels(want.img, evicting.img));

  ynk_glyph_cache_configure(64);  // every mask refused: the transient ring holds them
  Picture refused;
  ASSERT_TRUE(ynk_text_render_freetype(latin, text, nullptr, &d, &refused.img, nullptr, nullptr));
  EXPECT_TRUE(same_pixels(want.img, refused.img));
}

}  // namespace
