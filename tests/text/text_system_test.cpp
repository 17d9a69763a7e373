// The system text path over the fixture configuration (system-ui is DejaVu Sans, its bold and
// mono faces DejaVu's, CJK from WenQuanYi per cluster): which designs are plain, the plain and
// art lines, paragraph layout (shrinking, pitch, kerning, runs, breaks), drawing of selection,
// composing and caret, caret and offset queries, the layout cache and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/text/art_support.h"
#include "tests/text/face_support.h"
#include "tests/common/golden.h"
#include "text/ynk_font_backend.h"
#include "text/ynk_freetype_shape.h"
#include "text/ynk_text_system.h"
#include "text/ynk_text_system_internal.h"

namespace {

// The regular role in black at 20 points, density 1, with the plain preset's letter motion.
YNKTextDesign plain(double size = 20, double density = 1) {
  YNKTextDesign d = ynk_text_recipe(0, size, density);
  d.style.top = d.style.bottom = YNKColor{0, 0, 0, 1};
  d.style.outline = d.style.shadow_x = d.style.shadow_y = d.style.shadow_blur = d.style.blur = 0;
  d.style.gradient_count = 0;
  d.weight = 0;
  d.width_scale = 1;
  d.height_scale = 1;
  d.face_regular = 1;
  return d;
}

class SystemText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dejavu = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr); }
  static void TearDownTestSuite() {
    ynk_freetype_font_free(dejavu);
    ynk_text_system_release();
    ynk_freetype_cluster_faces_release();
  }
  void SetUp() override {
    ASSERT_NE(dejavu, nullptr);
    ynk_text_system_cache_enable(1);
  }
  // The natural pitch of DejaVu Sans at size.
  static double pitch(double size) {
    YNKFontBackendMetrics m;
    ynk_font_backend_metrics(dejavu->backend, &m);
    return std::ceil((m.ascent - m.descent + m.leading) * size / m.upem);
  }
  static int para(const char *text, const YNKTextDesign &d, double bw, double bh, Picture *p, QuorlParagraphMetrics *m,
                  uint32_t align = 0, int64_t caret = -1, const uint32_t *comp = nullptr,
                  const uint32_t *sel = nullptr, const QuorlParagraphRun *runs = nullptr, uint32_t count = 0,
                  double min_size = 0, double step = 0, double scroll = 0) {
    ynk_text_image_free(&p->img);  // a picture reused for another paragraph
    return ynk_text_paragraph_system(text, &d, align, caret, comp, sel, runs, count, bw, bh, min_size, step, scroll,
                                     &p->img, m);
  }
  static YNKFreetypeFont *dejavu;
};
YNKFreetypeFont *SystemText::dejavu = nullptr;

TEST_F(SystemText, WhichDesignsArePlain) {
  static const struct {
    const char *name;
    void (*change)(YNKTextDesign &);
    int plain;
  } cases[] = {
      {"plain preset's motion", [](YNKTextDesign &) {}, 1},
      {"wave and taper", [](YNKTextDesign &d) { d.style.rotation = 0.2; d.style.taper = 0.3; }, 1},
      {"disabled jelly with values", [](YNKTextDesign &d) { d.jelly.height = 4; d.jelly.gloss = 9; }, 1},
      {"height scale 0", [](YNKTextDesign &d) { d.height_scale = 0; }, 1},
      {"outline", [](YNKTextDesign &d) { d.style.outline = 1; }, 0},
      {"shadow offset", [](YNKTextDesign &d) { d.style.shadow_y = 1; }, 0},
      {"shadow blur", [](YNKTextDesign &d) { d.style.shadow_blur = 1; }, 0},
      {"blur", [](YNKTextDesign &d) { d.style.blur = 1; }, 0},
      {"gradient stops", [](YNKTextDesign &d) {
         d.style.gradient_count = 2;
         d.style.gradient[0] = {0, {0, 0, 0, 1}};
         d.style.gradient[1] = {1, {0, 0, 0, 1}};
       }, 0},
      {"two colours", [](YNKTextDesign &d) { d.style.bottom = {1, 0, 0, 1}; }, 0},
      {"jelly", [](YNKTextDesign &d) { d.jelly.enabled = 1; }, 0},
      {"inner shadow", [](YNKTextDesign &d) { d.inner_shadow.enabled = 1; }, 0},
      {"inner band", [](YNKTextDesign &d) { d.inner_band.enabled = 1; d.inner_band.width = 1; }, 0},
      {"warp", [](YNKTextDesign &d) { d.warp.enabled = 1; }, 0},
      {"outer glow", [](YNKTextDesign &d) { d.outer_glow.enabled = 1; }, 0},
      {"extrusion", [](YNKTextDesign &d) { d.extrusion.enabled = 1; }, 0},
      {"curve", [](YNKTextDesign &d) { d.curve.enabled = 1; }, 0},
      {"weight", [](YNKTextDesign &d) { d.weight = 0.5; }, 0},
      {"width scale", [](YNKTextDesign &d) { d.width_scale = 1.2; }, 0},
      {"height scale", [](YNKTextDesign &d) { d.height_scale = 0.8; }, 0},
      {"rounding", [](YNKTextDesign &d) { d.rounding_radius = 2; }, 0},
      {"whole-text rotation", [](YNKTextDesign &d) { d.style.rotation_degrees = 5; }, 0},
      {"letter transform", [](YNKTextDesign &d) {
         d.style.transform_count = 1;
         d.style.transforms[0] = {0, 1, 0, 0};
       }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKTextDesign d = plain();
    c.change(d);
    ASSERT_TRUE(ynk_art_style_valid(&d.style));
    Picture p;
    EXPECT_EQ(ynk_text_render_system_plain("Ab", &d, &p.img), c.plain);
    EXPECT_EQ(p.img.pixels != nullptr, c.plain == 1);
    // The art line takes every one of them.
    Picture art;
    EXPECT_TRUE(ynk_text_render_system("Ab", &d, &art.img));
  }
}

TEST_F(SystemText, PlainLineDrawsWithoutMotionAtThePixelSize) {
  YNKTextDesign d = plain(20, 2);
  Picture moved, still;
  ASSERT_TRUE(ynk_text_render_system_plain("Hg", &d, &moved.img));
  d.style.tracking = d.style.bounce = 0;
  ASSERT_TRUE(ynk_text_render_system_plain("Hg", &d, &still.img));
  EXPECT_TRUE(art_same_bytes(moved.img, still.img));
  // A 40-pixel font: the cut is the ink of "Hg" at 40 points, within a pixel.
  YNKTextMetrics m;
  ASSERT_TRUE(ynk_freetype_measure(dejavu, "Hg", nullptr, &m, 40));
  EXPECT_NEAR(still.img.height, m.ink_height, 2);
  EXPECT_NEAR(still.img.width, m.ink_width, 2);
  EXPECT_EQ(still.img.stride, 4ull * still.img.width);

  Picture p;
  YNKTextDesign big = plain(512, 4);  // 2048 pixels
  EXPECT_FALSE(ynk_text_render_system_plain("a", &big, &p.img));
  EXPECT_FALSE(ynk_text_render_system_plain("", &d, &p.img));
  EXPECT_FALSE(ynk_text_render_system_plain("   ", &d, &p.img));  // no ink
  EXPECT_FALSE(ynk_text_render_system_plain(nullptr, &d, &p.img));
  EXPECT_FALSE(ynk_text_render_system_plain("a", nullptr, &p.img));
  EXPECT_FALSE(ynk_text_render_system_plain("a", &d, nullptr));
  YNKTextDesign bad = d;
  bad.style.density = 0.5;
  EXPECT_FALSE(ynk_text_render_system_plain("a", &bad, &p.img));
  EXPECT_EQ(p.img.pixels, nullptr);
}

TEST_F(SystemText, LinesMatchTheirGoldens) {
  YNKTextDesign d = plain(12, 1);
  d.style.top = d.style.bottom = YNKColor{0.2, 0.4, 0.9, 1};
  Picture a, b, c;
  ASSERT_TRUE(ynk_text_render_system_plain("Plain", &d, &a.img));
  EXPECT_TRUE(golden_match("system_plain_12", a.img));
  // CJK text in the Latin UI face still draws, through a per-cluster face.
  ASSERT_TRUE(ynk_text_render_system_plain("a\xe4\xb8\xad", &d, &b.img));
  EXPECT_TRUE(golden_match("system_plain_cjk_12", b.img));
  d.style.outline = 1;
  d.style.edge = YNKColor{1, 0, 0, 1};
  d.face_regular = 0;  // the emphasized role
  ASSERT_TRUE(ynk_text_render_system("Art", &d, &c.img));
  EXPECT_TRUE(golden_match("system_art_bold_12", c.img));
  // The art line also draws CJK through a per-cluster face, but not a character no face has.
  Picture cjk, none;
  EXPECT_TRUE(ynk_text_render_system("\xe4\xb8\xad\xe6\x96\x87", &d, &cjk.img));
  EXPECT_FALSE(ynk_text_render_system("a\xf4\x8f\xbf\xbd", &d, &none.img));
  EXPECT_EQ(none.img.pixels, nullptr);
}

TEST_F(SystemText, ParagraphShrinksBySteps) {
  YNKTextDesign d = plain(20);
  // One word as wide as the box at 14.5 points, one line high at 20: it fits from 14 down.
  YNKTextMetrics m;
  ASSERT_TRUE(ynk_freetype_measure(dejavu, "Shrinking", nullptr, &m, 14.5));
  const double bw = m.advance, bh = pitch(20);
  static const struct {
    const char *name;
    double min_size, step, size;
    uint32_t overflow;
  } cases[] = {
      {"steps of 3 to 14", 12, 3, 14, 0},
      {"a step of 0 reads as 0.5", 12, 0, 14.5, 0},
      {"a minimum above the size reads as the size", 30, 3, 20, 1},
      {"stops at the minimum, overflowing", 16, 3, 16, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Picture p;
    QuorlParagraphMetrics pm;
    ASSERT_TRUE(para("Shrinking", d, bw, bh, &p, &pm, 0, -1, nullptr, nullptr, nullptr, 0, c.min_size, c.step));
    EXPECT_DOUBLE_EQ(pm.font_size, c.size);
    EXPECT_EQ(pm.overflow, c.overflow);
    EXPECT_EQ(pm.lines, c.overflow ? 2u : 1u);  // too wide: broken inside the word
  }
}

TEST_F(SystemText, PitchKerningAndRuns) {
  YNKTextDesign d = plain(20);
  Picture p;
  QuorlParagraphMetrics m, spaced, tall;
  ASSERT_TRUE(para("abc", d, 400, 100, &p, &m));
  EXPECT_DOUBLE_EQ(m.height, pitch(20));
  EXPECT_EQ(m.lines, 1u);
  d.tracking_em = 0.1;
  ASSERT_TRUE(para("abc", d, 400, 100, &p, &spaced));
  EXPECT_NEAR(spaced.width, m.width + 3 * 20 * 0.1, 1e-9);
  d.tracking_em = 0;
  d.line_height = 1.5;
  ASSERT_TRUE(para("abc\n", d, 400, 100, &p, &tall));
  EXPECT_DOUBLE_EQ(tall.height, 2 * 30);  // ends with a line break: one more line
  d.line_height = 0;

  // Bold and code runs take wider faces; italic finds no italic among the fixture faces and
  // keeps its face (fontconfig's non-italic substitute is refused).
  static const struct {
    const char *name;
    uint32_t flags;
    int wider;
  } runs[] = {{"bold", QUORL_RUN_BOLD, 1}, {"code", QUORL_RUN_CODE, 1}, {"italic", QUORL_RUN_ITALIC, 0},
              {"strike is not drawn", QUORL_RUN_STRIKE, 0}};
  for (const auto &c : runs) {
    SCOPED_TRACE(c.name);
    QuorlParagraphRun run = {0, 3, c.flags};
    QuorlParagraphMetrics rm;
    Picture rp;
    ASSERT_TRUE(para("iii", d, 400, 100, &rp, &rm, 0, -1, nullptr, nullptr, &run, 1));
    Picture base;
    QuorlParagraphMetrics bm;
    ASSERT_TRUE(para("iii", d, 400, 100, &base, &bm));
    if (c.wider) {
      EXPECT_GT(rm.width, bm.width + 1);
    } else {
      EXPECT_DOUBLE_EQ(rm.width, bm.width);
      EXPECT_TRUE(art_same_bytes(rp.img, base.img));
    }
  }
  // A colour run paints its range in its colour; one whose end is past the text is ignored.
  QuorlParagraphRun red = {1, 2, QUORL_RUN_COLOR | 0xFF000000u};
  Picture coloured;
  QuorlParagraphMetrics cm;
  ASSERT_TRUE(para("lIl", d, 400, 100, &coloured, &cm, 0, -1, nullptr, nullptr, &red, 1));
  int reds = 0, blacks = 0;
  for (uint32_t y = 0; y < coloured.img.height; y++)
    for (uint32_t x = 0; x < coloured.img.width; x++) {
      const uint8_t *q = art_px(coloured.img, x, y);
      if (q[3] == 255 && q[0] == 255) reds++;
      if (q[3] == 255 && q[0] == 0) blacks++;
    }
  EXPECT_GT(reds, 10);
  EXPECT_GT(blacks, 20);
  QuorlParagraphRun past = {1, 9, QUORL_RUN_COLOR | 0xFF000000u};
  Picture ignored, none;
  ASSERT_TRUE(para("lIl", d, 400, 100, &ignored, &cm, 0, -1, nullptr, nullptr, &past, 1));
  ASSERT_TRUE(para("lIl", d, 400, 100, &none, &cm));
  EXPECT_TRUE(art_same_bytes(ignored.img, none.img));
}

TEST_F(SystemText, CaretsAndOffsets) {
  YNKTextDesign d = plain(20);
  const double P = pitch(20);
  double x, y, h;
  // A text ending in LF: the caret at its end is on the line after the last.
  ASSERT_TRUE(ynk_text_paragraph_system_caret("ab\n", &d, 0, nullptr, 0, 3, &x, &y, 300, 100, 0, 0, &h));
  EXPECT_EQ(x, 0);
  EXPECT_DOUBLE_EQ(y, P);
  EXPECT_DOUBLE_EQ(h, P);
  int64_t off = -1;
  ASSERT_TRUE(ynk_text_paragraph_system_offset_at("ab\n", &d, 0, nullptr, 0, &off, 300, 100, 0, 0, 5, 3 * P));
  EXPECT_EQ(off, 3);
  // A click right of a line ending in CR LF answers the offset before the CR.
  ASSERT_TRUE(ynk_text_paragraph_system_offset_at("ab\r\ncd", &d, 0, nullptr, 0, &off, 300, 100, 0, 0, 250, P / 2));
  EXPECT_EQ(off, 2);
  ASSERT_TRUE(ynk_text_paragraph_system_offset_at("ab\r\ncd", &d, 0, nullptr, 0, &off, 300, 100, 0, 0, 250, 1.5 * P));
  EXPECT_EQ(off, 6);
  ASSERT_TRUE(ynk_text_paragraph_system_offset_at("ab\r\ncd", &d, 0, nullptr, 0, &off, 300, 100, 0, 0, -5, -5));
  EXPECT_EQ(off, 0);
  // An offset at a line's start belongs to that line.
  ASSERT_TRUE(ynk_text_paragraph_system_caret("ab\ncd", &d, 0, nullptr, 0, 3, &x, &y, 300, 100, 0, 0, &h));
  EXPECT_EQ(x, 0);
  EXPECT_DOUBLE_EQ(y, P);
  // UTF-8 offsets over a multi-byte character: the middle of one is refused.
  EXPECT_FALSE(ynk_text_paragraph_system_caret("a\xc3\xa9" "b", &d, 0, nullptr, 0, 2, &x, &y, 300, 100, 0, 0, &h));
  ASSERT_TRUE(ynk_text_paragraph_system_caret("a\xc3\xa9" "b", &d, 0, nullptr, 0, 3, &x, &y, 300, 100, 0, 0, &h));
  double after_e = x;
  ASSERT_TRUE(ynk_text_paragraph_system_offset_at("a\xc3\xa9" "b", &d, 0, nullptr, 0, &off, 300, 100, 0, 0,
                                                  after_e + 0.5, 2));
  EXPECT_EQ(off, 3);

  // Right alignment: the caret answer includes the free width, and the drawn caret sits there.
  ASSERT_TRUE(ynk_text_paragraph_system_caret(" ", &d, 2, nullptr, 0, 0, &x, &y, 300, 100, 0, 0, &h));
  Picture p;
  QuorlParagraphMetrics m;
  ASSERT_TRUE(para(" ", d, 300, 100, &p, &m, 2, 0));
  YNKTextMetrics space;
  ASSERT_TRUE(ynk_freetype_measure(dejavu, " ", nullptr, &space, 20));
  EXPECT_NEAR(x, 300 - space.advance, 1e-9);
  EXPECT_NEAR(m.ink_x, std::floor(x), 1e-9);
  EXPECT_NEAR(m.ink_width, std::ceil(x + 1.2) - std::floor(x), 1e-9);  // a bar 0.06 x 20 wide
  EXPECT_DOUBLE_EQ(m.ink_y, 0);
  EXPECT_DOUBLE_EQ(m.ink_height, P);
  // An empty line after the last, centred, sits at half the box.
  ASSERT_TRUE(ynk_text_paragraph_system_caret("ab\n", &d, 1, nullptr, 0, 3, &x, &y, 300, 100, 0, 0, &h));
  EXPECT_DOUBLE_EQ(x, 150);
}

TEST_F(SystemText, SelectionComposingAndEmptyParagraphs) {
  YNKTextDesign d = plain(20);
  const double P = pitch(20);
  Picture plain_p, empty_sel, marked;
  QuorlParagraphMetrics m;
  ASSERT_TRUE(para("ab\ncd", d, 200, 100, &plain_p, &m));
  uint32_t nothing[2] = {1, 1};
  ASSERT_TRUE(para("ab\ncd", d, 200, 100, &empty_sel, &m, 0, -1, nullptr, nothing));
  EXPECT_TRUE(art_same_bytes(plain_p.img, empty_sel.img));
  // A selection ending at the second line's start marks 0.25 em of that line.
  uint32_t to_line[2] = {0, 3};
  ASSERT_TRUE(para("ab\ncd", d, 200, 100, &marked, &m, 0, -1, nullptr, to_line));
  EXPECT_EQ(m.ink_x, 0);
  EXPECT_EQ(m.ink_y, 0);
  uint32_t row = (uint32_t)P + 1;  // the second line's top band, above its letters
  EXPECT_EQ(art_px(marked.img, 1, row)[3], (uint8_t)std::lround(0.32 * 255));
  EXPECT_EQ(art_px(marked.img, 6, row)[3], 0);  // 0.25 em = 5 points
  // The first line to the box's edge.
  EXPECT_EQ(art_px(marked.img, 150, 1)[3], (uint8_t)std::lround(0.32 * 255));
  // A composing underline: a bar 1.2 points thick at the bottom of its line.
  Picture comp;
  uint32_t range[2] = {0, 2};
  ASSERT_TRUE(para("ab", d, 200, 100, &comp, &m, 0, -1, range));
  EXPECT_DOUBLE_EQ(m.ink_y + m.ink_height, P);
  EXPECT_DOUBLE_EQ(m.ink_x, 0);
  EXPECT_EQ(art_px(comp.img, 2, comp.img.height - 1)[3], 255);
  // Spaces only and no caret: the canvas's top-left pixel.
  Picture spaces;
  ASSERT_TRUE(para("   ", d, 200, 100, &spaces, &m));
  EXPECT_EQ(spaces.img.width, 1u);
  EXPECT_EQ(spaces.img.height, 1u);
  EXPECT_EQ(m.ink_width, 1);
  // CJK in the Latin UI face draws through a per-cluster face.
  Picture cjk;
  ASSERT_TRUE(para("\xe4\xb8\xad\xe6\x96\x87", d, 200, 100, &cjk, &m));
  EXPECT_GT(m.ink_width, 30);
}

TEST_F(SystemText, ParagraphGolden) {
  YNKTextDesign d = plain(12, 2);
  d.style.top = d.style.bottom = YNKColor{0.1, 0.1, 0.3, 1};
  uint32_t sel[2] = {6, 14};
  Picture p;
  QuorlParagraphMetrics m;
  ASSERT_TRUE(para("Typeset lines in a box", d, 80, 60, &p, &m, 1, 22, nullptr, sel));
  EXPECT_EQ(m.lines, 2u);
  EXPECT_TRUE(golden_match("system_paragraph_centred_d2", p.img));
}

TEST_F(SystemText, Refusals) {
  YNKTextDesign d = plain(20), outlined = plain(20), bad = plain(20);
  outlined.style.outline = 1;
  bad.style.font_size = 2;
  static const struct {
    const char *name;
    int text, design_kind, out;  // design 0 plain, 1 outlined, 2 refused, 3 null
    double bw, bh, scroll;
  } cases[] = {
      {"null text", 0, 0, 1, 100, 100, 0}, {"null design", 1, 3, 1, 100, 100, 0},
      {"null out", 1, 0, 0, 100, 100, 0},  {"not plain", 1, 1, 1, 100, 100, 0},
      {"refused style", 1, 2, 1, 100, 100, 0}, {"negative scroll", 1, 0, 1, 100, 100, -1},
      {"scroll not finite", 1, 0, 1, 100, 100, NAN}, {"no width", 1, 0, 1, 0, 100, 0},
      {"box too tall", 1, 0, 1, 100, 8193, 0}, {"canvas over 8192", 1, 0, 1, 4097, 100, 0},
  };
  d.style.density = 2;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const YNKTextDesign *design = c.design_kind == 0 ? &d : c.design_kind == 1 ? &outlined : c.design_kind == 2 ? &bad : nullptr;
    Picture p;
    QuorlParagraphMetrics m = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(ynk_text_paragraph_system(c.text ? "ab" : nullptr, design, 0, -1, nullptr, nullptr, nullptr, 0, c.bw,
                                           c.bh, 0, 0, c.scroll, c.out ? &p.img : nullptr, &m));
    EXPECT_EQ(p.img.pixels, nullptr);
    EXPECT_EQ(m.lines, 0u);
  }
  double x, y, h;
  int64_t off;
  EXPECT_FALSE(ynk_text_paragraph_system_caret("ab", &d, 0, nullptr, 0, 0, nullptr, &y, 100, 100, 0, 0, &h));
  EXPECT_FALSE(ynk_text_paragraph_system_caret("ab", &d, 0, nullptr, 0, 9, &x, &y, 100, 100, 0, 0, &h));
  EXPECT_FALSE(ynk_text_paragraph_system_caret("ab", &d, 0, nullptr, 0, 0, &x, &y, 0, 100, 0, 0, &h));
  EXPECT_FALSE(ynk_text_paragraph_system_offset_at("ab", &d, 0, nullptr, 0, nullptr, 100, 100, 0, 0, 1, 1));
  EXPECT_FALSE(ynk_text_paragraph_system_offset_at("ab", &bad, 0, nullptr, 0, &off, 100, 100, 0, 0, 1, 1));
  EXPECT_FALSE(ynk_text_paragraph_system_offset_at("", &d, 0, nullptr, 0, &off, 100, 100, 0, 0, 1, 1));  // no line
  EXPECT_FALSE(ynk_text_paragraph_system_offset_at("ab", &d, 0, nullptr, 1, &off, 100, 100, 0, 0, 1, 1));
}

TEST_F(SystemText, LayoutCacheChangesNoResult) {
  YNKTextDesign d = plain(18);
  const char *text = "A paragraph that wraps over a few lines in its box\nand a second one";
  uint32_t sel[2] = {2, 30};
  QuorlParagraphRun runs[2] = {{0, 1, QUORL_RUN_BOLD}, {10, 19, QUORL_RUN_COLOR | 0x00FF0000u}};
  Picture cached[2], direct;
  QuorlParagraphMetrics mc, md;
  YNKSystemLayoutStats before = ynk_text_system_cache_stats();
  for (Picture &p : cached) ASSERT_TRUE(para(text, d, 150, 60, &p, &mc, 1, 12, nullptr, sel, runs, 2, 10, 2, 5));
  YNKSystemLayoutStats after = ynk_text_system_cache_stats();
  EXPECT_EQ(after.misses, before.misses + 1);
  EXPECT_EQ(after.hits, before.hits + 1);
  double cx[3], dx[3];
  int64_t co, dof;
  ASSERT_TRUE(ynk_text_paragraph_system_caret(text, &d, 1, runs, 2, 40, &cx[0], &cx[1], 150, 60, 10, 2, &cx[2]));
  ASSERT_TRUE(ynk_text_paragraph_system_offset_at(text, &d, 1, runs, 2, &co, 150, 60, 10, 2, 60, 25));
  EXPECT_EQ(ynk_text_system_cache_stats().hits, after.hits + 2);

  ynk_text_system_cache_enable(0);
  ASSERT_TRUE(para(text, d, 150, 60, &direct, &md, 1, 12, nullptr, sel, runs, 2, 10, 2, 5));
  ASSERT_TRUE(ynk_text_paragraph_system_caret(text, &d, 1, runs, 2, 40, &dx[0], &dx[1], 150, 60, 10, 2, &dx[2]));
  ASSERT_TRUE(ynk_text_paragraph_system_offset_at(text, &d, 1, runs, 2, &dof, 150, 60, 10, 2, 60, 25));
  EXPECT_EQ(ynk_text_system_cache_stats().slots, 0u);
  EXPECT_TRUE(art_same_bytes(cached[0].img, direct.img));
  EXPECT_TRUE(art_same_bytes(cached[1].img, direct.img));
  EXPECT_EQ(std::memcmp(&mc, &md, sizeof mc), 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(cx[i], dx[i]);
  EXPECT_EQ(co, dof);
  // Another design colour is another layout.
  ynk_text_system_cache_enable(1);
  Picture a, b;
  ASSERT_TRUE(para("ab", d, 100, 50, &a, &mc));
  d.style.top = d.style.bottom = YNKColor{1, 0, 0, 1};
  ASSERT_TRUE(para("ab", d, 100, 50, &b, &mc));
  EXPECT_FALSE(art_same_bytes(a.img, b.img));
}

}  // namespace
