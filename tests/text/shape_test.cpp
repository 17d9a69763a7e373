// Shaping, measuring and line breaking over the fixture faces: line counts, every breaking
// rule as a table, clusters and marks, spacing, tracking, face runs and missing glyphs, the
// checks, centring, the paragraph cache and its drop on face free, and shaped runs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/text/face_support.h"
#include "text/ynk_freetype_shape.h"

namespace {

// Lays out and measures strings with two faces held for the whole suite, one Latin and one with
// ideographs, and checks the results against tables or against sums of measured advances. Widths
// mostly come from advance() and line contents from line_texts(), so the expectations follow the
// font files instead of hard-coded glyph widths. A successful layout hands the test a cluster
// array, which it frees before laying out into the same variable again. The cache test opens a
// third face of its own, because it has to free one midway.
class Shape : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    latin = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
    cjk = ynk_freetype_font_open(FACE_WQY, 0, nullptr);
  }
  static void TearDownTestSuite() {
    ynk_freetype_font_free(latin);
    ynk_freetype_font_free(cjk);
    // Lets go of the per-cluster faces that layout picks up when the base face lacks a glyph, as
    // in FaceRunsAndMissingGlyphs; they outlive the paragraphs that used them.
    ynk_freetype_cluster_faces_release();
  }
  // A fatal failure here skips the test body, so a font that did not open is reported as such and
  // no test runs with a null face.
  void SetUp() override {
    ASSERT_NE(latin, nullptr);
    ASSERT_NE(cjk, nullptr);
  }
  static YNKFreetypeFont *latin, *cjk;
};
YNKFreetypeFont *Shape::latin = nullptr;
YNKFreetypeFont *Shape::cjk = nullptr;

// Gives the one-line width of the text in points. The expectation inside records a refused
// measurement against the calling test, naming the text.
double advance(const YNKFreetypeFont *face, const char *text, double size) {
  YNKTextMetrics m;
  EXPECT_TRUE(ynk_freetype_measure(face, text, nullptr, &m, size)) << text;
  return m.advance;
}

// Rebuilds each line's text from the byte ranges of its clusters. The result starts with one empty
// string for every line, so a blank line shows up as "" and is not skipped.
std::vector<std::string> line_texts(const YNKFreetypeParagraph &p, const char *text) {
  std::vector<std::string> out(p.lines);
  for (uint32_t i = 0; i < p.count; i++) {
    const YNKParagraphCluster &c = p.clusters[i];
    // A line index outside the paragraph is left out instead of written past the vector; the
    // missing text then fails the comparison.
    if (c.line < out.size()) out[c.line] += std::string(text + c.start, c.length);
  }
  return out;
}

// The box is 1000 points wide, so only hard breaks split these texts. A break ends a line and does
// not open another at the end of the text: "a\n" is one line and "a\n\n" two. CR LF counts as a
// single break, while two CRs count as two, and break characters do not appear in the line texts.
TEST_F(Shape, LineCounts) {
  const struct {
    const char *text;
    uint32_t lines;
    std::vector<std::string> texts;
  } cases[] = {
      {"a", 1, {"a"}},
      {"a\n", 1, {"a"}},
      {"a\n\n", 2, {"a", ""}},
      {"\n", 1, {""}},
      {"a\n\nb", 3, {"a", "", "b"}},
      {"a\r\nb", 2, {"a", "b"}},
      {"a\rb", 2, {"a", "b"}},
      {"a\r\rb", 3, {"a", "", "b"}},
      {"a   ", 1, {"a   "}},
      {"a \n b", 2, {"a ", " b"}},
      {"   ", 1, {"   "}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    YNKFreetypeParagraph p;
    ASSERT_TRUE(ynk_freetype_paragraph(latin, c.text, nullptr, &p, 10, 1000));
    EXPECT_EQ(p.lines, c.lines);
    EXPECT_EQ(line_texts(p, c.text), c.texts);
    // At size 10 with the default spacing a line is 13 points high, and blank lines count in full:
    // "a\n\nb" gives 39.
    EXPECT_EQ(p.height, 13.0 * c.lines);
    ynk_freetype_paragraph_free(&p);
  }
}

// Each box is sized from a prefix of the text, so the table says what fits in letters. With room
// for "Hello, wo" the line goes back to the last space and "world" moves down whole. With room for
// two ideographs, one followed by U+3002, the full stop would overflow but may not start a line,
// so the second ideograph moves down with it and the first stays alone.
TEST_F(Shape, BreakingRules) {
  const double S = 10;
  const struct {
    const char *name;
    bool cjk_face;
    const char *text;
    const char *fits;  // the box is this text's advance plus 0.01; null: 0.1 points
    std::vector<std::string> lines;
  } cases[] = {
      {"after the space, which stays", false, "Hello, world", "Hello, wo", {"Hello, ", "world"}},
      {"inside a long word at the limit", false, "abcdefghij", "abcd", {"abcd", "efgh", "ij"}},
      {"two clusters a line in a narrow box", false, "abcdef", nullptr, {"ab", "cd", "ef"}},
      {"narrow box, hard break leaves one", false, "abc\nd", nullptr, {"ab", "c", "d"}},
      {"never before a comma", false, "aaa ,bbb", "aaa ,b", {"aaa ,b", "bb"}},
      {"never before a full stop", false, "aa .b", "aa .", {"aa .", "b"}},
      {"after a hyphen", false, "ab-cd", "ab-c", {"ab-", "cd"}},
      {"spaces after a soft break are dropped", false, "ab   cd", "ab  ", {"ab  ", "cd"}},
      {"between ideographs", true, "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xbd\x93", "\xe4\xb8\xad\xe6\x96\x87",
       {"\xe4\xb8\xad\xe6\x96\x87", "\xe5\xad\x97\xe4\xbd\x93"}},
      {"never before U+3002", true, "\xe4\xb8\xad\xe6\x96\x87\xe3\x80\x82\xe5\xad\x97", "\xe4\xb8\xad\xe6\x96\x87",
       {"\xe4\xb8\xad", "\xe6\x96\x87\xe3\x80\x82", "\xe5\xad\x97"}},
      {"never after U+300C", true, "\xe4\xb8\xad\xe3\x80\x8c\xe6\x96\x87\xe5\xad\x97", "\xe4\xb8\xad\xe3\x80\x8c",
       {"\xe4\xb8\xad", "\xe3\x80\x8c\xe6\x96\x87", "\xe5\xad\x97"}},
      {"never after U+FF08", true, "\xe4\xb8\xad\xef\xbc\x88\xe6\x96\x87\xe5\xad\x97", "\xe4\xb8\xad\xef\xbc\x88",
       {"\xe4\xb8\xad", "\xef\xbc\x88\xe6\x96\x87", "\xe5\xad\x97"}},
      {"never before U+FF0C", true, "\xe4\xb8\xad\xe6\x96\x87\xef\xbc\x8c\xe5\xad\x97", "\xe4\xb8\xad\xe6\x96\x87",
       {"\xe4\xb8\xad", "\xe6\x96\x87\xef\xbc\x8c", "\xe5\xad\x97"}},
      {"Latin then ideographs", true, "ab\xe4\xb8\xad\xe6\x96\x87", "ab\xe4\xb8\xad", {"ab\xe4\xb8\xad", "\xe6\x96\x87"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKFreetypeFont *face = c.cjk_face ? cjk : latin;
    // The extra 0.01 keeps rounding from turning an exact fit into an overflow. The 0.1 point box
    // is narrower than any letter here and shows the floor of two clusters a line, which only a
    // hard break or the end of the text undercuts.
    double width = c.fits != nullptr ? advance(face, c.fits, S) + 0.01 : 0.1;
    YNKFreetypeParagraph p;
    ASSERT_TRUE(ynk_freetype_paragraph(face, c.text, nullptr, &p, S, width));
    EXPECT_EQ(line_texts(p, c.text), c.lines);
    ynk_freetype_paragraph_free(&p);
  }
}

TEST_F(Shape, ClustersCarryMarksAndPositions) {
  // An "e", the two-byte combining acute U+0301 and an "x": four bytes, three code points, two
  // clusters.
  const char *text = "e\xcc\x81x";
  YNKFreetypeParagraph p;
  ASSERT_TRUE(ynk_freetype_paragraph(latin, text, nullptr, &p, 20, 1000));
  ASSERT_EQ(p.count, 2u);
  EXPECT_EQ(p.clusters[0].start, 0u);
  EXPECT_EQ(p.clusters[0].length, 3u);
  // The ordinal counts code points, not clusters or bytes: the mark took number 1, so "x" is 2
  // although it starts at byte 3.
  EXPECT_EQ(p.clusters[1].ordinal, 2u);
  EXPECT_NEAR(p.clusters[1].x, p.clusters[0].advance, 1e-9);
  EXPECT_NEAR(p.width, advance(latin, text, 20), 1e-9);
  EXPECT_EQ(p.clusters[0].baseline, 20);
  ynk_freetype_paragraph_free(&p);
  // The same marked letter alone, where the cluster ends the text and no following cluster bounds
  // it.
  ASSERT_TRUE(ynk_freetype_paragraph(latin, "e\xcc\x81", nullptr, &p, 20, 1000));
  ASSERT_EQ(p.count, 1u);
  EXPECT_NEAR(p.clusters[0].advance, advance(latin, "e\xcc\x81", 20), 1e-9);
  ynk_freetype_paragraph_free(&p);

  // Tabs lay out as spaces.
  YNKFreetypeParagraph tab, space;
  ASSERT_TRUE(ynk_freetype_paragraph(latin, "a\tb", nullptr, &tab, 12, 1000));
  ASSERT_TRUE(ynk_freetype_paragraph(latin, "a b", nullptr, &space, 12, 1000));
  ASSERT_EQ(tab.count, 3u);
  // Compared exactly, since both texts should take the same path once the tab is treated as a
  // space.
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(tab.clusters[i].x, space.clusters[i].x);
  ynk_freetype_paragraph_free(&tab);
  ynk_freetype_paragraph_free(&space);
}

// A factor of 0 means the default height; otherwise the line height is the factor times the size.
// The difference from the default height is split evenly above and below, which moves the first
// baseline: factor 2 at size 10 gives 10 + (20 - 13) / 2 = 13.5, and factor 1 gives 10 + (10 - 13)
// / 2 = 8.5. At size 7 the default height is 9.
TEST_F(Shape, LineHeightAndTracking) {
  const struct {
    const char *name;
    double size, h, e;
    double L, B0;
  } cases[] = {
      {"default", 10, 0, 0, 13, 10},
      {"factor 2 at 10", 10, 2, 0, 20, 13.5},
      {"factor 1 at 10", 10, 1, 0, 10, 8.5},
      {"factor 4 at 7", 7, 4, 0.5, 28, 7 + (28 - 9) / 2.0},
      {"tracking", 10, 0, 0.1, 13, 10},
      {"negative tracking", 10, 0, -0.5, 13, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKFreetypeParagraph p;
    ASSERT_TRUE(ynk_freetype_paragraph_spaced(latin, "abc\ndef", nullptr, &p, c.size, 1000, c.h, c.e));
    EXPECT_EQ(p.line_height, c.L);
    EXPECT_EQ(p.height, 2 * c.L);
    ASSERT_EQ(p.count, 6u);
    EXPECT_EQ(p.clusters[0].baseline, c.B0);
    EXPECT_EQ(p.clusters[3].baseline, c.B0 + c.L);
    // Tracking is a fraction of the size, so 0.1 at size 10 adds 1 point per gap. It shifts later
    // clusters but is not part of a cluster's own advance.
    double t = c.size * c.e, sum = 0;
    for (uint32_t i = 0; i < 3; i++) {
      EXPECT_NEAR(p.clusters[i].x, sum + t * i, 1e-9);
      sum += p.clusters[i].advance;
    }
    double def = p.clusters[3].advance + p.clusters[4].advance + p.clusters[5].advance;
    // Three clusters have two gaps between them and nothing is added after the last, hence 2 * t
    // on the wider line.
    EXPECT_NEAR(p.width, std::fmax(sum, def) + 2 * t, 1e-9);
    ynk_freetype_paragraph_free(&p);
  }
}

TEST_F(Shape, FaceRunsAndMissingGlyphs) {
  // The literal is split because "a" and "b" are hex digits and would otherwise be read as part of
  // the \x87 escape.
  const char *text = "\xe4\xb8\xad\xe6\x96\x87" "ab";
  double zhong = advance(cjk, "\xe4\xb8\xad", 16);
  // A run is a start and an exclusive end in bytes: 0 to 6 covers the two three-byte ideographs
  // and leaves "ab" to the base face.
  YNKFaceRun run = {0, 6, cjk};
  YNKFreetypeParagraph with_run, missing;
  ASSERT_TRUE(ynk_freetype_paragraph_faces(latin, &run, 1, text, "zh", &with_run, 16, 1000, 0, 0));
  ASSERT_EQ(with_run.count, 4u);
  EXPECT_NEAR(with_run.clusters[0].advance, zhong, 1e-9);
  EXPECT_NEAR(with_run.clusters[2].advance, advance(latin, "a", 16), 1e-9);
  // Without the run the base face lacks the ideographs; their advances come from the
  // per-cluster face, converted into the base face's units.
  ASSERT_TRUE(ynk_freetype_paragraph(latin, text, nullptr, &missing, 16, 1000));
  ASSERT_EQ(missing.count, 4u);
  EXPECT_NEAR(missing.clusters[0].advance, zhong, 1e-9);
  EXPECT_NEAR(missing.clusters[1].x, zhong, 1e-9);
  // Measuring must agree with layout on the substituted advance, or a box sized by one would not
  // fit the other.
  YNKTextMetrics m;
  ASSERT_TRUE(ynk_freetype_measure(latin, "\xe4\xb8\xad", nullptr, &m, 16));
  EXPECT_NEAR(m.advance, zhong, 1e-9);
  ynk_freetype_paragraph_free(&with_run);
  ynk_freetype_paragraph_free(&missing);
}

// Most limits are tested from both sides, with the last accepted value beside the first refused
// one. Text must be non-empty, well-formed UTF-8, and runs must be ordered, disjoint and have a
// face.
TEST_F(Shape, RefusedInput) {
  std::string limit(16384, 'a'), over(16385, 'a'), a512(512, 'a');
  YNKFaceRun good = {0, 1, cjk}, backwards = {2, 1, cjk}, faceless = {0, 1, nullptr};
  YNKFaceRun overlapping[2] = {{0, 2, cjk}, {1, 3, cjk}};
  std::vector<YNKFaceRun> many(512);
  // Touching one-byte runs, valid in themselves, so that only their number decides: 511 of this
  // array pass and all 512 do not.
  for (uint32_t i = 0; i < 512; i++) many[i] = {i, i + 1, cjk};
  const struct {
    const char *name;
    const char *text;
    const YNKFaceRun *runs;
    uint32_t count;
    double size, width, h, e;
    bool ok;
  } cases[] = {
      {"16,384 bytes", limit.c_str(), nullptr, 0, 10, 1e9, 0, 0, true},
      {"16,385 bytes", over.c_str(), nullptr, 0, 10, 1e9, 0, 0, false},
      {"empty", "", nullptr, 0, 10, 100, 0, 0, false},
      {"malformed", "ab\xc3", nullptr, 0, 10, 100, 0, 0, false},
      {"overlong", "\xc0\xaf", nullptr, 0, 10, 100, 0, 0, false},
      {"surrogate", "\xed\xa0\x80", nullptr, 0, 10, 100, 0, 0, false},
      {"size 0", "a", nullptr, 0, 0, 100, 0, 0, false},
      {"size 512", "a", nullptr, 0, 512, 100, 0, 0, true},
      {"size 512.5", "a", nullptr, 0, 512.5, 100, 0, 0, false},
      {"size NaN", "a", nullptr, 0, NAN, 100, 0, 0, false},
      {"width 0", "a", nullptr, 0, 10, 0, 0, 0, false},
      {"width infinite", "a", nullptr, 0, 10, INFINITY, 0, 0, false},
      {"line height 4", "a", nullptr, 0, 10, 100, 4, 0, true},
      {"line height 4.01", "a", nullptr, 0, 10, 100, 4.01, 0, false},
      {"line height negative", "a", nullptr, 0, 10, 100, -1, 0, false},
      {"tracking 0.5", "a", nullptr, 0, 10, 100, 0, -0.5, true},
      {"tracking 0.51", "a", nullptr, 0, 10, 100, 0, 0.51, false},
      {"a run", "ab", &good, 1, 10, 100, 0, 0, true},
      {"runs counted, not given", "ab", nullptr, 1, 10, 100, 0, 0, false},
      {"a backwards run", "abc", &backwards, 1, 10, 100, 0, 0, false},
      {"a run without a face", "ab", &faceless, 1, 10, 100, 0, 0, false},
      {"overlapping runs", "abc", overlapping, 2, 10, 100, 0, 0, false},
      {"511 runs", a512.c_str(), many.data(), 511, 10, 1e9, 0, 0, true},
      {"512 runs", a512.c_str(), many.data(), 512, 10, 1e9, 0, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKFreetypeParagraph p;
    // A leftover value that a refusal has to overwrite, proving that the output is cleared even on
    // failure.
    p.count = 77;
    int ok = ynk_freetype_paragraph_faces(latin, c.runs, c.count, c.text, nullptr, &p, c.size, c.width, c.h, c.e);
    EXPECT_EQ(ok != 0, c.ok);
    if (!ok) {
      EXPECT_EQ(p.clusters, nullptr);
      EXPECT_EQ(p.count, 0u);
    }
    // Also runs after a refusal, where the cleared paragraph has no clusters to release.
    ynk_freetype_paragraph_free(&p);
  }
  YNKFreetypeParagraph p;
  EXPECT_FALSE(ynk_freetype_paragraph(nullptr, "a", nullptr, &p, 10, 100));
  EXPECT_FALSE(ynk_freetype_paragraph(latin, nullptr, nullptr, &p, 10, 100));
  EXPECT_FALSE(ynk_freetype_paragraph(latin, "a", nullptr, nullptr, 10, 100));
}

TEST_F(Shape, Centring) {
  YNKFreetypeParagraph p;
  ASSERT_TRUE(ynk_freetype_paragraph(latin, "ab\nabcd", nullptr, &p, 10, 1000));
  std::vector<double> before;
  for (uint32_t i = 0; i < p.count; i++) before.push_back(p.clusters[i].x);
  // The right edge of the last cluster is the line's width before centring; clusters 0 and 1 form
  // the first line and 2 to 5 the second.
  double w0 = p.clusters[1].x + p.clusters[1].advance, w1 = p.clusters[5].x + p.clusters[5].advance;
  // Each line moves by half of its own free space, so the shorter first line moves further.
  ynk_freetype_paragraph_center(&p, 100);
  for (uint32_t i = 0; i < p.count; i++)
    EXPECT_NEAR(p.clusters[i].x, before[i] + ((i < 2 ? 100 - w0 : 100 - w1) / 2), 1e-9) << i;
  ynk_freetype_paragraph_center(&p, 1);  // narrower than the lines: nothing moves left
  EXPECT_NEAR(p.clusters[0].x, before[0] + (100 - w0) / 2, 1e-9);
  // A width that is not a number or is negative leaves the positions as they are, and a null
  // paragraph is accepted below.
  ynk_freetype_paragraph_center(&p, NAN);
  ynk_freetype_paragraph_center(&p, -5);
  EXPECT_NEAR(p.clusters[0].x, before[0] + (100 - w0) / 2, 1e-9);
  ynk_freetype_paragraph_free(&p);
  ynk_freetype_paragraph_center(nullptr, 10);
}

TEST_F(Shape, CacheHitsAndDropsWithTheFace) {
  // A private face, since freeing one of the shared faces would break the other tests.
  YNKFreetypeFont *face = ynk_freetype_font_open(FACE_DEJAVU_BOLD, 0, nullptr);
  ASSERT_NE(face, nullptr);
  ynk_freetype_paragraph_cache_clear();
  // Hits and misses are compared as differences from this snapshot, so counts from earlier tests
  // do not matter; slots are compared directly because the cache was just cleared.
  YNKParagraphCacheStats s0 = ynk_freetype_paragraph_cache_stats();
  YNKFreetypeParagraph a, b, other;
  ASSERT_TRUE(ynk_freetype_paragraph(face, "cached words here", "en", &a, 14, 60));
  ASSERT_TRUE(ynk_freetype_paragraph(face, "cached words here", "en", &b, 14, 60));
  YNKParagraphCacheStats s1 = ynk_freetype_paragraph_cache_stats();
  EXPECT_EQ(s1.misses - s0.misses, 1u);
  EXPECT_EQ(s1.hits - s0.hits, 1u);
  EXPECT_EQ(s1.slots, 1u);
  ASSERT_EQ(a.count, b.count);
  EXPECT_NE(a.clusters, b.clusters);  // each caller owns its copy
  for (uint32_t i = 0; i < a.count; i++) {
    EXPECT_EQ(a.clusters[i].x, b.clusters[i].x);
    EXPECT_EQ(a.clusters[i].line, b.clusters[i].line);
  }
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.width, b.width);
  // Another width, language or entry is another layout.
  ASSERT_TRUE(ynk_freetype_paragraph(face, "cached words here", "en", &other, 14, 61));
  ynk_freetype_paragraph_free(&other);
  ASSERT_TRUE(ynk_freetype_paragraph_faces(face, nullptr, 0, "cached words here", "en", &other, 14, 60, 0, 0));
  ynk_freetype_paragraph_free(&other);
  // A long language tag bypasses the cache.
  ASSERT_TRUE(ynk_freetype_paragraph(face, "cached words here", "en-Latn-GB-oxendict", &other, 14, 60));
  ynk_freetype_paragraph_free(&other);
  YNKParagraphCacheStats s2 = ynk_freetype_paragraph_cache_stats();
  // The new width and the other entry point each missed and took a slot. The long tag changed no
  // counter, neither hit nor miss.
  EXPECT_EQ(s2.misses - s1.misses, 2u);
  EXPECT_EQ(s2.hits, s1.hits);
  EXPECT_EQ(s2.slots, 3u);
  // A fourth slot under a different face, to show that freeing one face leaves the others' layouts
  // cached.
  ASSERT_TRUE(ynk_freetype_paragraph(latin, "another face", nullptr, &other, 14, 60));
  ynk_freetype_paragraph_free(&other);
  ynk_freetype_font_free(face);
  EXPECT_EQ(ynk_freetype_paragraph_cache_stats().slots, 1u);  // only the other face's slot stays
  // Freed after their face on purpose: the copies belong to the caller and do not go away with the
  // face or its cache slots.
  ynk_freetype_paragraph_free(&a);
  ynk_freetype_paragraph_free(&b);
}

TEST_F(Shape, Measure) {
  YNKTextMetrics m;
  // The size is 2048 / 100, so font units come out divided by 100 and the expected values can be
  // read off directly: 1901 becomes 19.01.
  ASSERT_TRUE(ynk_freetype_measure(latin, "Hello", nullptr, &m, 20.48));
  EXPECT_NEAR(m.ascent, 19.01, 1e-9);  // hhea 1901 at 2048 units per em
  EXPECT_NEAR(m.descent, 4.83, 1e-9);
  EXPECT_EQ(m.glyph_count, 5u);
  EXPECT_GT(m.ink_x, 0);
  // The ink's lower edge relative to the baseline, positive upwards: "Hello" rests on it, while
  // the tail of "g" below makes it negative.
  EXPECT_NEAR(m.ink_y, 0, 0.3);
  EXPECT_LT(m.ink_x + m.ink_width, m.advance);
  EXPECT_EQ(m.letter_count, 0u);
  EXPECT_EQ(m.mask_width, 0u);
  ASSERT_TRUE(ynk_freetype_measure(latin, "g", nullptr, &m, 10));
  EXPECT_LT(m.ink_y, 0);
  ASSERT_TRUE(ynk_freetype_measure(latin, "   ", nullptr, &m, 10));
  // Spaces move the pen but leave no ink, so the ink box is empty while the advance is not.
  EXPECT_GT(m.advance, 0);
  EXPECT_EQ(m.ink_width, 0);
  EXPECT_EQ(m.ink_height, 0);
  const struct {
    const char *name;
    const char *text;
    double size;
  } refused[] = {{"line feed", "a\nb", 10}, {"empty", "", 10}, {"size 0", "a", 0}, {"size 600", "a", 600},
                 {"malformed", "\xff", 10}};
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ynk_freetype_measure(latin, c.text, nullptr, &m, c.size));
  }
  // Measuring takes a far shorter text than layout does: 257 bytes are refused here, while a
  // paragraph accepts 16,384.
  std::string long_line(257, 'a');
  EXPECT_FALSE(ynk_freetype_measure(latin, long_line.c_str(), nullptr, &m, 10));
  EXPECT_FALSE(ynk_freetype_measure(nullptr, "a", nullptr, &m, 10));
  EXPECT_FALSE(ynk_freetype_measure(latin, "a", nullptr, nullptr, 10));
}

TEST_F(Shape, ShapedRunsKeepTheirContext) {
  const char *text = "ab\xe4\xb8\xad\xe6\x96\x87";
  YNKShapedRun run;
  // Start and length in bytes, unlike the start and end of a face run: 2 and 6 cover both
  // ideographs up to the end of the eight-byte text.
  ASSERT_TRUE(shape_run(&run, cjk, text, 2, 6, "zh-Hans"));
  EXPECT_EQ(run.face, cjk);
  unsigned count = 0;
  const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(run.buffer, &count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(info[0].cluster, 2u);  // clusters are offsets into the whole text
  EXPECT_EQ(info[1].cluster, 5u);
  // The caller owns the buffer of a successful run; the glyph infos point into it and must not be
  // read after this.
  hb_buffer_destroy(run.buffer);
  // Nine bytes from offset 5 would run past the end of the text. The buffer comes back null, so
  // there is nothing to destroy.
  EXPECT_FALSE(shape_run(&run, cjk, text, 5, 9, nullptr));
  EXPECT_EQ(run.buffer, nullptr);
  EXPECT_FALSE(shape_run(&run, nullptr, text, 0, 1, nullptr));
}

}  // namespace
