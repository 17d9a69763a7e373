// The paragraph renderer over the fixture faces: pixel goldens of styled and edited paragraphs,
// every refusal, selection, composing and caret geometry, synthetic italic, run colours, the
// glyph cache's part, sizes below the one-line raster's range, and a canvas that follows the ink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/text/art_support.h"
#include "tests/text/face_support.h"
#include "tests/common/golden.h"
#include "text/quorl_paragraph_render.h"
#include "text/quorl_paragraph_render_internal.h"
#include "text/ynk_glyph_cache.h"
#include "text/ynk_text_raster.h"

namespace {

// Renders short texts through the paragraph renderer and checks the resulting pixels, metrics and
// error messages. The three faces are opened once and shared by the suite, while each test gets a
// fresh design that it may change. Most tests build options with box(), call render(), compare the
// returned message with "" for success, and then own the picture until they free it. The glyph
// cache is shared state outside the fixture, so its budget is put back after each test.
class ParagraphRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    latin = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
    bold = ynk_freetype_font_open(FACE_DEJAVU_BOLD, 0, nullptr);
    mono = ynk_freetype_font_open(FACE_DEJAVU_MONO, 0, nullptr);
  }
  static void TearDownTestSuite() {
    for (YNKFreetypeFont *f : {latin, bold, mono}) ynk_freetype_font_free(f);
    ynk_freetype_cluster_faces_release();
  }
  void SetUp() override {
    // A face that failed to open shows up here as null. A fatal failure in SetUp keeps the test
    // body from running with it.
    ASSERT_NE(latin, nullptr);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(mono, nullptr);
    // Tests alter the shadow and slant in place, so the design is built anew here and not once per
    // suite.
    design = art_bare_design();
    design.style.top = {1, 0.5, 0, 1};
    design.style.bottom = {0, 0.3, 1, 1};
  }
  // Runs even when a test left early on a failed ASSERT, so a shrunken cache budget cannot leak
  // into the next test.
  void TearDown() override { ynk_glyph_cache_configure(YNK_GLYPH_BUDGET_DEFAULT); }

  // Renders and keeps the picture; the message on failure.
  std::string render(const char *text, const QuorlParagraphOptions &o, double d, QuorlImage *out,
                     QuorlParagraphMetrics *m, YNKFreetypeFont *face = nullptr) {
    // Starts as a non-empty text, so the check after a successful render proves that the renderer
    // itself cleared the message.
    char err[256] = "unset";
    *out = QuorlImage{};
    int ok = quorl_paragraph_render(face != nullptr ? face : latin, text, "en", &o, &design, out, m, err, d);
    if (ok) {
      EXPECT_STREQ(err, "");
    }
    return ok ? "" : err;
  }

  // Owned by the suite: tests borrow these faces and must not free them.
  static YNKFreetypeFont *latin, *bold, *mono;
  YNKTextDesign design;
};
YNKFreetypeFont *ParagraphRender::latin = nullptr;
YNKFreetypeFont *ParagraphRender::bold = nullptr;
YNKFreetypeFont *ParagraphRender::mono = nullptr;

// The minimum size equals the wanted size, so text that does not fit is refused, not shrunk. A
// test that wants shrinking lowers min_font_size afterwards. All other options stay zero: no runs,
// no editing, no scrolling.
QuorlParagraphOptions box(double width, double height, double size) {
  QuorlParagraphOptions o = {};
  o.width = width;
  o.height = height;
  o.font_size = size;
  o.min_font_size = size;
  o.shrink_step = 1;
  return o;
}

// Dimensions and stride must agree before the bytes are compared, because the length passed to
// memcmp is taken from the first picture alone.
bool same(const QuorlImage &a, const QuorlImage &b) {
  if (a.width != b.width || a.height != b.height || a.stride != b.stride) return false;
  return std::memcmp(a.pixels, b.pixels, (size_t)a.stride * a.height) == 0;
}

// Pixels are four bytes with alpha last. Nothing checks the coordinates, so callers must stay
// inside the picture.
uint8_t alpha_at(const QuorlImage &img, uint32_t x, uint32_t y) { return img.pixels[y * img.stride + 4 * x + 3]; }

TEST_F(ParagraphRender, Goldens) {
  // Colour and style flags share one word. The top byte is red, as the ItalicAndColour test shows,
  // and the low byte of the colour constant is zero to leave room for the flags.
  const QuorlParagraphRun runs[] = {
      {0, 5, QUORL_RUN_BOLD},
      {6, 10, QUORL_RUN_CODE},
      {11, 16, QUORL_RUN_STRIKE | QUORL_RUN_COLOR | 0x20C04000u},
      {17, 23, QUORL_RUN_ITALIC},
  };
  struct Case {
    const char *name;
    const char *text;
    QuorlParagraphOptions o;
    double d;
  };
  QuorlParagraphOptions styled = box(120, 80, 14);
  styled.runs = runs;
  styled.run_count = 4;
  styled.bold_face = bold;
  styled.mono_face = mono;
  QuorlParagraphOptions edited = box(90, 60, 12);
  edited.editing = 1;
  // Offsets count UTF-8 bytes. "Hello, " takes 0 to 7 and the two ideographs three bytes each, so
  // composing 7 to 13 covers exactly those two and the caret at 13 stands right after them.
  edited.caret = 13;
  edited.selection_start = 2;
  edited.selection_end = 16;
  edited.composing_start = 7;
  edited.composing_end = 13;
  edited.align = 1;
  const Case cases[] = {
      {"paragraph_styled_d2", "Bold, code strike italic", styled, 2},
      {"paragraph_edited_center_d1", "Hello, 世界 and more text", edited, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlImage img;
    QuorlParagraphMetrics m;
    ASSERT_EQ(render(c.text, c.o, c.d, &img, &m), "");
    EXPECT_TRUE(golden_match(c.name, img));
    // Ink metrics are in points and the picture in pixels, so they must agree exactly once
    // multiplied by the density.
    EXPECT_EQ(m.ink_width * c.d, img.width);
    EXPECT_EQ(m.ink_height * c.d, img.height);
    ynk_text_image_free(&img);
  }
}

TEST_F(ParagraphRender, Refusals) {
  QuorlParagraphOptions plain = box(200, 50, 16);
  // Takes the options by value, so each row gets its own edited copy and the plain ones stay as
  // they are.
  auto edit = [](QuorlParagraphOptions o, uint32_t caret, uint32_t s0, uint32_t s1, uint32_t c0, uint32_t c1) {
    o.editing = 1;
    o.caret = caret;
    o.selection_start = s0;
    o.selection_end = s1;
    o.composing_start = c0;
    o.composing_end = c1;
    return o;
  };
  QuorlParagraphOptions tight = box(20, 10, 16);
  // Shrinking is allowed but cannot succeed: at 12 points one line is already 15 points high, and
  // the box has only 10.
  tight.min_font_size = 12;
  const struct {
    const char *name;
    const char *text;
    QuorlParagraphOptions o;
    double d;
    const char *message;
  } cases[] = {
      {"density 0.5", "ab", plain, 0.5, "Invalid paragraph render"},
      {"density 4", "ab", plain, 4, "Invalid paragraph render"},
      {"density NaN", "ab", plain, NAN, "Invalid paragraph render"},
      {"bad layout", "ab", box(0, 50, 16), 1, "Invalid paragraph layout"},
      {"malformed text", "a\xff", plain, 1, "Paragraph shaping failed"},
      {"too big at the minimum", "a long text here", tight, 1, "Paragraph exceeds box at minimum font size"},
      {"selection past the text", "ab", edit(plain, 0, 0, 3, 0, 0), 1, "Selection runs past the text"},
      {"selection inside a cluster", "e\xcc\x81x", edit(plain, 0, 1, 3, 0, 0), 1,
       "Selection does not land on cluster boundaries"},
      {"composing past the text", "ab", edit(plain, 0, 0, 0, 0, 3), 1, "Composing run runs past the text"},
      {"composing inside a cluster", "e\xcc\x81x", edit(plain, 0, 0, 0, 1, 3), 1,
       "Composing run does not land on cluster boundaries"},
      {"caret inside a cluster", "e\xcc\x81x", edit(plain, 1, 0, 0, 0, 0), 1,
       "Caret does not land on a cluster boundary"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A marker picture whose pointer must never be read or freed. A refusal has to leave the
    // output alone, so the width of 7 must survive the call.
    QuorlImage img = {reinterpret_cast<uint8_t *>(0x1), 7, 7, 28};
    QuorlParagraphMetrics m;
    char err[256] = "";
    // Called directly because the render() helper clears the picture first, which would wipe out
    // the marker.
    EXPECT_FALSE(quorl_paragraph_render(latin, c.text, "en", &c.o, &design, &img, &m, err, c.d));
    EXPECT_STREQ(err, c.message);
    EXPECT_EQ(img.width, 7u);  // untouched
  }
  QuorlImage img;
  QuorlParagraphMetrics m;
  char err[256] = "";
  EXPECT_FALSE(quorl_paragraph_render(latin, "a", "en", &plain, nullptr, &img, &m, err, 1));
  EXPECT_STREQ(err, "Invalid paragraph render");
  EXPECT_FALSE(quorl_paragraph_render_document(latin, nullptr, &img, &m, err, 1));
  EXPECT_STREQ(err, "Missing paragraph document");
}

TEST_F(ParagraphRender, EmptyTextAndCaret) {
  // With a shadow the effect pad moves the canvas corner out of the box.
  design.style.shadow = {0, 0, 0, 0.5};
  design.style.shadow_y = 1;
  QuorlParagraphOptions o = box(100, 40, 16);
  QuorlImage img;
  QuorlParagraphMetrics m;
  // Even with nothing to draw the renderer succeeds and hands back a single transparent pixel, so
  // callers always have a picture to free.
  ASSERT_EQ(render("", o, 2, &img, &m), "");
  ASSERT_EQ(img.width, 1u);
  ASSERT_EQ(img.height, 1u);
  EXPECT_EQ(alpha_at(img, 0, 0), 0);
  EXPECT_LT(m.ink_x, 0);
  EXPECT_EQ(m.ink_x, m.ink_y);
  EXPECT_EQ(quorl_paragraph_render_canvas_bytes(), 0u);
  ynk_text_image_free(&img);

  // Editing turns the caret on, so the same empty text now has ink. The canvas fits the caret
  // alone: 0.96 points at density 2 is 1.92, drawn as 2 pixels, and 20 points become 40.
  o.editing = 1;
  ASSERT_EQ(render("", o, 2, &img, &m), "");
  EXPECT_EQ(img.width, 2u);    // max(1/2, 0.96) points at density 2
  EXPECT_EQ(img.height, 40u);  // one line of ceil(16 x 1.25) points
  EXPECT_EQ(m.ink_x, 0);
  EXPECT_EQ(m.ink_y, 0);
  ynk_text_image_free(&img);
}

TEST_F(ParagraphRender, SelectionGeometry) {
  // Spaces draw no glyphs, so only the selection boxes are ink.
  const char *text = "    \n    \n    ";
  QuorlParagraphOptions o = box(100, 100, 10);
  o.editing = 1;
  // A visible caret would add its own ink and disturb the measured selection edges.
  o.caret_hidden = 1;
  YNKFreetypeParagraph p;
  QuorlParagraphMetrics lm;
  // A separate layout supplies the expected x positions. Offset 1 follows the first space of line
  // one, and offset 13 follows the third space of line three, since each line break takes one
  // byte.
  ASSERT_TRUE(quorl_paragraph_layout(latin, text, nullptr, &o, &p, &lm, nullptr));
  double x1, y1, h, x13, y13;
  ASSERT_TRUE(quorl_paragraph_caret_box(&p, text, 1, &x1, &y1, &h, 10));
  ASSERT_TRUE(quorl_paragraph_caret_box(&p, text, 13, &x13, &y13, &h, 10));
  ynk_freetype_paragraph_free(&p);
  // Lines are ceil(10 x 1.25) = 13 points high, so three reach 39. A right of -1 means the edge is
  // not checked, and a bottom of 0 means that nothing is drawn. Over three lines the middle one
  // fills the whole box, hence 0 to 100.
  const struct {
    const char *name;
    uint32_t start, end;
    double left, top, right, bottom;
  } cases[] = {
      {"one line", 1, 3, x1, 0, -1, 13},
      {"three lines", 1, 13, 0, 0, 100, 39},
      {"collapsed", 2, 2, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    o.selection_start = c.start;
    o.selection_end = c.end;
    QuorlImage img;
    QuorlParagraphMetrics m;
    ASSERT_EQ(render(text, o, 1, &img, &m), "");
    if (c.bottom == 0) {
      EXPECT_EQ(img.width, 1u);
      EXPECT_EQ(alpha_at(img, 0, 0), 0);
    } else {
      EXPECT_NEAR(m.ink_x, std::round(c.left), 1e-9);
      EXPECT_EQ(m.ink_y, c.top);
      EXPECT_EQ(m.ink_y + m.ink_height, c.bottom);
      if (c.right > 0) {
        EXPECT_EQ(m.ink_x + m.ink_width, c.right);
      }
    }
    // Rows 2, 15 and 30 fall in the first, second and third line (0 to 13, 13 to 26, 26 to 39).
    // The added 1 steps past the rounded edge.
    if (c.end == 13) {
      // The first line starts at the start's x; the last ends at the end's x.
      EXPECT_EQ(alpha_at(img, 0, 2), 0);
      EXPECT_GT(alpha_at(img, (uint32_t)std::round(x1) + 1, 2), 0);
      EXPECT_GT(alpha_at(img, 0, 15), 0);
      EXPECT_GT(alpha_at(img, 99, 15), 0);
      EXPECT_EQ(alpha_at(img, (uint32_t)std::round(x13) + 1, 30), 0);
      EXPECT_GT(alpha_at(img, 0, 30), 0);
      // The selection is 32% opaque: 255 x 0.32 = 81.6, stored as 82. A box painted twice at this
      // pixel would come out darker.
      EXPECT_EQ(alpha_at(img, 0, 15), (uint8_t)std::round(255 * 0.32));
    }
    ynk_text_image_free(&img);
  }
}

TEST_F(ParagraphRender, ItalicAndColour) {
  const QuorlParagraphRun italic = {0, 2, QUORL_RUN_ITALIC};
  QuorlParagraphOptions o = box(100, 40, 16);
  QuorlImage plain, slanted, synthetic, faced;
  QuorlParagraphMetrics m;
  ASSERT_EQ(render("lk", o, 2, &plain, &m), "");
  o.runs = &italic;
  o.run_count = 1;
  ASSERT_EQ(render("lk", o, 2, &synthetic, &m), "");
  o.italic_face = latin;  // an italic face: drawn as it is, unslanted
  ASSERT_EQ(render("lk", o, 2, &faced, &m), "");
  // Drops the runs and the italic face, so the slant in the next picture comes from the design
  // alone. Adding 0.18 there must match what an italic run does without an italic face.
  o = box(100, 40, 16);
  design.style.slant += 0.18;
  ASSERT_EQ(render("lk", o, 2, &slanted, &m), "");
  EXPECT_TRUE(same(synthetic, slanted));
  EXPECT_FALSE(same(synthetic, plain));
  EXPECT_TRUE(same(faced, plain));
  for (QuorlImage *img : {&plain, &slanted, &synthetic, &faced}) ynk_text_image_free(img);

  design.style.slant -= 0.18;
  const QuorlParagraphRun red = {0, 2, QUORL_RUN_COLOR | 0xFF000000u};
  o.runs = &red;
  o.run_count = 1;
  QuorlImage img;
  ASSERT_EQ(render("HH", o, 1, &img, &m), "");
  int inked = 0;
  // A flat index works only because rows have no padding, the stride being four times the width.
  for (uint32_t i = 0; i < img.width * img.height; i++) {
    const uint8_t *px = img.pixels + 4 * i;
    if (px[3] == 0) continue;
    inked++;
    // Colours are premultiplied, so pure red has a red byte equal to its alpha: a half-covered
    // pixel reads 128, 0, 0, 128.
    EXPECT_EQ(px[0], px[3]);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
  }
  // Guards against an empty picture, for which the loop would check nothing and pass.
  EXPECT_GT(inked, 20);
  ynk_text_image_free(&img);
}

// A paragraph laid out below 4 points (the one-line raster's smallest style size) still draws.
TEST_F(ParagraphRender, SizesFromOnePoint) {
  for (double size : {1.0, 2.0, 3.5}) {
    SCOPED_TRACE(size);
    QuorlParagraphOptions o = box(100, 20, size);
    QuorlImage img;
    QuorlParagraphMetrics m;
    ASSERT_EQ(render("Hello HH", o, 3, &img, &m), "");
    EXPECT_EQ(m.font_size, size);
    int inked = 0;
    for (uint32_t i = 0; i < img.width * img.height; i++) inked += img.pixels[4 * i + 3] != 0;
    EXPECT_GT(inked, 0);
    // Ties the ink height to the requested size, so text drawn larger and never scaled back down
    // is caught.
    EXPECT_LT(m.ink_height, size * 2);
    ynk_text_image_free(&img);
  }
  // Shrinking from 16 into a box 3 points high: one line of ceil(1.25 x 2) points.
  QuorlParagraphOptions o = box(40, 3, 16);
  // Shrinking goes down one point at a time. Size 3 needs ceil(3.75) = 4 points and fails, while
  // size 2 needs ceil(2.5) = 3 and just fits.
  o.min_font_size = 1;
  QuorlImage img;
  QuorlParagraphMetrics m;
  ASSERT_EQ(render("Hi", o, 2, &img, &m), "");
  EXPECT_EQ(m.font_size, 2);
  ynk_text_image_free(&img);
}

// The cluster path has its own size check, 1..512 points; a line keeps the style's 4..512.
TEST_F(ParagraphRender, ClusterSizeCheck) {
  // Sizes sit on and just beyond each limit. Between 1 and 4 points the two entry points must
  // disagree, which shows that the cluster path does not go through the line's check.
  const struct {
    double size;
    bool line, cluster;
  } cases[] = {{0.5, false, false}, {1, false, true}, {3.9, false, true}, {4, true, true}, {512, true, true},
               {513, false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    YNKTextDesign d = design;
    d.style.font_size = c.size;
    d.style.density = 2;
    QuorlImage img;
    YNKTextMetrics m;
    char err[256];
    EXPECT_EQ(ynk_text_render_freetype(latin, "Hx", "en", &d, &img, &m, err) != 0, c.line);
    ynk_text_image_free(&img);
    EXPECT_EQ(ynk_text_render_cluster(latin, "Hx", "en", &d, &img, &m, err) != 0, c.cluster);
    if (c.cluster) {
      EXPECT_GT(img.width, 0u);
      // The ascent is in points: font units scaled by size over units per em. The density of 2
      // must not enter into it.
      EXPECT_NEAR(m.ascent, latin->ascent * c.size / latin->upem, 1e-9);
    }
    ynk_text_image_free(&img);
  }
}

// The canvas is only the band the ink reaches: a short text in a 4096-point box at density 3
// asks for a few kilobytes, and draws the same picture at the same place as in a small box.
TEST_F(ParagraphRender, CanvasFollowsInk) {
  QuorlImage small, huge;
  QuorlParagraphMetrics ms, mh;
  ASSERT_EQ(render("Hi there", box(200, 50, 16), 3, &small, &ms), "");
  // The count describes the latest render, so it is read before the next one replaces it.
  uint64_t small_bytes = quorl_paragraph_render_canvas_bytes();
  ASSERT_EQ(render("Hi there", box(4096, 4096, 16), 3, &huge, &mh), "");
  uint64_t huge_bytes = quorl_paragraph_render_canvas_bytes();
  EXPECT_TRUE(same(small, huge));
  EXPECT_EQ(ms.ink_x, mh.ink_x);
  EXPECT_EQ(ms.ink_y, mh.ink_y);
  EXPECT_EQ(small_bytes, huge_bytes);
  // A canvas for the full box would be 12288 x 12288 pixels of four bytes, about 604 million
  // bytes.
  EXPECT_LT(huge_bytes, 400u * 1024);
  ynk_text_image_free(&small);
  ynk_text_image_free(&huge);
}

TEST_F(ParagraphRender, GlyphCacheAndTransientPictures) {
  const char *text = "Cache me, cache me again";
  QuorlParagraphOptions o = box(120, 60, 14);
  QuorlImage cold, warm, uncached;
  QuorlParagraphMetrics m;
  // Emptied first so that the first render has to fill the cache. The counters are compared as
  // differences, not as absolute values.
  ynk_glyph_cache_clear();
  ASSERT_EQ(render(text, o, 2, &cold, &m), "");
  YNKGlyphStats before = ynk_glyph_cache_stats();
  ASSERT_EQ(render(text, o, 2, &warm, &m), "");
  YNKGlyphStats after = ynk_glyph_cache_stats();
  // No new misses means that every lookup of the second render was answered from the cache.
  EXPECT_EQ(after.misses, before.misses);
  EXPECT_GT(after.hits, before.hits);
  // A budget whose quarter holds the raster's glyph masks but no cluster picture: every cluster
  // becomes the transient picture.
  ynk_glyph_cache_configure(8192);
  ASSERT_EQ(render(text, o, 2, &uncached, &m), "");
  EXPECT_TRUE(same(cold, warm));
  EXPECT_TRUE(same(cold, uncached));
  // Shows that the last render really had pictures refused by the cache. Without this, equal
  // pixels could merely mean that cached ones were reused.
  EXPECT_GT(ynk_glyph_cache_stats().refused, after.refused);
  for (QuorlImage *img : {&cold, &warm, &uncached}) ynk_text_image_free(img);
}

TEST_F(ParagraphRender, ScrolledParagraph) {
  std::string text;
  for (int i = 0; i < 30; i++) text += "line\n";
  QuorlParagraphOptions o = box(100, 40, 16);
  // Thirty lines of 20 points are 600 points of text in a box of 40. With scrolling on, this is
  // neither refused nor shrunk, and an offset of 200 skips ten lines.
  o.scroll = 1;
  o.scroll_y = 200;
  QuorlImage img;
  QuorlParagraphMetrics m;
  ASSERT_EQ(render(text.c_str(), o, 1, &img, &m), "");
  EXPECT_EQ(m.font_size, 16);
  // The ink may stray a line and an em above the box and about two ems below it, but the other
  // lines must not be drawn. More than 20 points of ink means that more than one line shows.
  EXPECT_GT(m.ink_y, -16 - 20);
  EXPECT_LT(m.ink_y + m.ink_height, 40 + 2 * 16 + 1);
  EXPECT_GT(m.ink_height, 20);
  ynk_text_image_free(&img);
}

// Needs no face, so it stands outside the fixture. The picture is 10 x 16 around ink of 6 x 12,
// leaving 2 points spare on each side. From the pen at 10, x is 10 + 1 - 2 = 9. Ink heights count
// upwards from the baseline at 20, so the ink ends at 22, the picture at 24, and its top y is 24 -
// 16 = 8.
TEST(ParagraphGlyphOrigin, CentresOnInk) {
  YNKParagraphCluster c = {0, 1, 1, 0, 10, 20, 8};
  YNKTextMetrics tm = {};
  tm.ink_x = 1;
  tm.ink_y = -2;
  tm.ink_width = 6;
  tm.ink_height = 12;
  double x = 0, y = 0;
  quorl_paragraph_glyph_origin(&c, &tm, &x, &y, 10, 16);
  EXPECT_EQ(x, 10 + 1 - (10 - 6) / 2.0);
  EXPECT_EQ(y, 20 + 2 + (16 - 12) / 2.0 - 16);
}

}  // namespace
