// The system line layer over the fixture faces: UTF-16 clusters, per-cluster fallback faces,
// typographic bounds, caret offsets and positions, kerning, break suggestions (hard breaks,
// ICU line breaks, the character fallback), character moves and outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/text/face_support.h"
#include "text/ynk_freetype_shape.h"
#include "text/ynk_system_line.h"

#include <unicode/ustring.h>
#include <cstring>

namespace {

// EXPECT_TRUE is used because gtest's ASSERT macros cannot return from a function that has a
// result. The units are copied into a vector and the malloc'd buffer is freed here, so callers own
// nothing raw. The length comes from strlen, so a test text cannot hold a NUL.
std::vector<uint16_t> utf16(const char *s) {
  uint16_t *buf = nullptr;
  uint32_t n = 0;
  EXPECT_TRUE(ynk_utf16_from_utf8(s, std::strlen(s), &buf, &n)) << s;
  std::vector<uint16_t> out(buf, buf + n);
  std::free(buf);
  return out;
}

class SystemLine : public ::testing::Test {
 protected:
  // The faces are opened once and shared by every test of the suite, so a test must not free them.
  static void SetUpTestSuite() {
    latin = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
    cjk = ynk_freetype_font_open(FACE_WQY, 0, nullptr);
  }
  static void TearDownTestSuite() {
    ynk_freetype_font_free(latin);
    ynk_freetype_font_free(cjk);
    // Fallback faces found by lookups live in a table outside the fixture, so freeing the two
    // fixture faces does not drop them.
    ynk_freetype_cluster_faces_release();
  }
  void SetUp() override { ASSERT_NE(latin, nullptr); }
  static YNKLineStyle style(YNKFreetypeFont *face, double size, double kerning = 0) {
    // The range starts at 0 and ends beyond any text used here, so one style covers the whole
    // text. Tests with several styles narrow start and end afterwards.
    return YNKLineStyle{0, 0xFFFFFFFF, face, size, kerning, {0, 0, 0, 1}};
  }
  static YNKFreetypeFont *latin, *cjk;
};
YNKFreetypeFont *SystemLine::latin = nullptr;
YNKFreetypeFont *SystemLine::cjk = nullptr;

// Gives the expected advances through the measuring call instead of the line layer, so the tests
// compare two separate routes to the same width.
double measured(const YNKFreetypeFont *face, const char *text, double size) {
  YNKTextMetrics m;
  EXPECT_TRUE(ynk_freetype_measure(face, text, nullptr, &m, size));
  return m.advance;
}

TEST_F(SystemLine, ClustersAreUtf16IndicesWithFallbackFaces) {
  // "a", U+1F600 (two units, DejaVu has none... nor the fixture CJK face), "中", "b".
  std::vector<uint16_t> t = utf16("a\xe4\xb8\xad" "b");
  YNKLineStyle st = style(latin, 20);
  YNKSystemLine line;
  ASSERT_TRUE(ynk_system_line_create(t.data(), (uint32_t)t.size(), &st, 1, &line));
  ASSERT_EQ(line.glyph_count, 3u);
  EXPECT_EQ(line.glyphs[0].index, 0u);
  EXPECT_EQ(line.glyphs[1].index, 1u);
  EXPECT_EQ(line.glyphs[2].index, 2u);
  // A run ends where the face changes: the ideograph falls back to another face and "b" returns to
  // the style's own, which makes three runs under a single style.
  ASSERT_EQ(line.run_count, 3u);
  EXPECT_EQ(line.runs[0].face, latin);
  // The fallback is compared by PostScript name, not by pointer, since the lookup need not return
  // the fixture's own cjk object.
  EXPECT_EQ(ynk_font_backend_postscript_name(line.runs[1].face->backend), std::string("WenQuanYiMicroHei"));
  EXPECT_NE(line.glyphs[1].glyph, 0u);
  EXPECT_EQ(line.runs[2].face, latin);
  EXPECT_NEAR(line.glyphs[1].advance, measured(cjk, "\xe4\xb8\xad", 20), 1e-9);
  EXPECT_NEAR(line.width, line.glyphs[0].advance + line.glyphs[1].advance + line.glyphs[2].advance, 1e-9);
  // The tallest face sets the bounds.
  EXPECT_NEAR(line.ascent, std::fmax(latin->ascent / latin->upem, cjk->ascent / cjk->upem) * 20, 1e-9);
  ynk_system_line_free(&line);

  std::vector<uint16_t> astral = utf16("x\xf0\x9d\x90\x80y");  // U+1D400, two units
  ASSERT_TRUE(ynk_system_line_create(astral.data(), (uint32_t)astral.size(), &st, 1, &line));
  ASSERT_EQ(line.glyph_count, 3u);
  // "x" is unit 0, the surrogate pair takes units 1 and 2, so "y" starts at 3 although it is the
  // third glyph.
  EXPECT_EQ(line.glyphs[2].index, 3u);
  EXPECT_EQ(ynk_system_line_offset(&line, 2), ynk_system_line_offset(&line, 1));  // inside the pair
  ynk_system_line_free(&line);
}

TEST_F(SystemLine, OffsetsAndPositions) {
  std::vector<uint16_t> t = utf16("ab c\n");
  YNKLineStyle st = style(latin, 10);
  YNKSystemLine line;
  ASSERT_TRUE(ynk_system_line_create(t.data(), (uint32_t)t.size(), &st, 1, &line));
  EXPECT_EQ(line.glyph_count, 4u);  // the line feed has none
  double a = measured(latin, "a", 10), ab = measured(latin, "ab", 10);
  // The text has five units but four glyphs. Index 4 (the line feed), 5 (the end) and 9 (beyond
  // it) all give the full width.
  const struct {
    uint32_t index;
    double x;
  } offsets[] = {{0, 0}, {1, a}, {2, ab}, {4, line.width}, {5, line.width}, {9, line.width}};
  for (const auto &c : offsets) {
    SCOPED_TRACE(c.index);
    EXPECT_NEAR(ynk_system_line_offset(&line, c.index), c.x, 1e-9);
  }
  EXPECT_NEAR(line.width, measured(latin, "ab c", 10), 1e-9);
  // A hit goes to the nearer edge of a character: 0.4 of the way through "a" gives 0, 0.6 gives 1.
  // Left of the line clamps to 0. Just inside the right edge gives 4, before the line feed, while
  // far past it gives 5, after the line feed.
  const struct {
    double x;
    uint32_t index;
  } hits[] = {{-3, 0}, {0, 0}, {a * 0.4, 0}, {a * 0.6, 1}, {a + 0.01, 1}, {line.width - 0.01, 4}, {1e6, 5}};
  for (const auto &c : hits) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(ynk_system_line_index_at(&line, c.x), c.index);
  }
  ynk_system_line_free(&line);

  // Kerning is added after each glyph, the last one included: four glyphs at 2 points widen the
  // line by 8, and the offset at index 2 has gained 2 * 2 = 4.
  YNKLineStyle kerned = style(latin, 10, 2);
  ASSERT_TRUE(ynk_system_line_create(t.data(), 4, &kerned, 1, &line));
  EXPECT_NEAR(line.width, measured(latin, "ab c", 10) + 8, 1e-9);
  EXPECT_NEAR(ynk_system_line_offset(&line, 2), ab + 4, 1e-9);
  ynk_system_line_free(&line);
}

TEST_F(SystemLine, StylesAndRefusals) {
  std::vector<uint16_t> t = utf16("abcd");
  YNKLineStyle two[2] = {style(latin, 10), style(cjk, 20)};
  // The end is exclusive: the styles cover units 0 to 1 and 2 to 3, meeting without a gap or an
  // overlap.
  two[0].end = 2;
  two[1].start = 2;
  YNKSystemLine line;
  ASSERT_TRUE(ynk_system_line_create(t.data(), 4, two, 2, &line));
  ASSERT_EQ(line.run_count, 2u);
  EXPECT_EQ(line.runs[1].style, 1u);
  EXPECT_EQ(line.runs[1].size, 20);
  EXPECT_NEAR(line.glyphs[2].x, measured(latin, "ab", 10), 1e-9);
  ynk_system_line_free(&line);
  // These two ranges both claim unit 2, and overlapping styles are refused.
  YNKLineStyle bad[2] = {style(latin, 10), style(latin, 10)};
  bad[0].end = 3;
  bad[1].start = 2;
  YNKLineStyle faceless = style(nullptr, 10), sizeless = style(latin, 0);
  EXPECT_FALSE(ynk_system_line_create(t.data(), 4, bad, 2, &line));
  EXPECT_FALSE(ynk_system_line_create(t.data(), 4, &faceless, 1, &line));
  EXPECT_FALSE(ynk_system_line_create(t.data(), 4, &sizeless, 1, &line));
  EXPECT_FALSE(ynk_system_line_create(t.data(), 4, nullptr, 0, &line));
  // The variable held a real line earlier, so this shows that a refused call leaves no stale glyph
  // pointer behind.
  EXPECT_EQ(line.glyphs, nullptr);
  // An empty text is one empty line with the style's bounds.
  YNKLineStyle st = style(latin, 10);
  ASSERT_TRUE(ynk_system_line_create(nullptr, 0, &st, 1, &line));
  EXPECT_EQ(line.glyph_count, 0u);
  // The bounds are font units scaled by size over units per em: 1901 * 10 / 2048 is about 9.28 up
  // and 483 * 10 / 2048 about 2.36 down.
  EXPECT_NEAR(line.ascent, 1901 * 10 / 2048.0, 1e-9);
  EXPECT_NEAR(line.descent, 483 * 10 / 2048.0, 1e-9);
  ynk_system_line_free(&line);
}

TEST_F(SystemLine, BreakSuggestions) {
  const double S = 10;
  const struct {
    const char *name;
    const char *text;
    const char *fits;  // the width is this text's advance plus 0.01 (null: 0.1)
    std::vector<std::string> lines;
  } cases[] = {
      {"words", "one two three", "one two th", {"one two ", "three"}},
      {"trailing spaces hang", "one two   three", "one two", {"one two   ", "three"}},
      {"hard breaks end lines", "ab\ncd\r\nef\rg", "abcdefg", {"ab\n", "cd\r\n", "ef\r", "g"}},
      {"a word wider than the box breaks by characters", "abcdefgh", "abc", {"abc", "def", "gh"}},
      {"narrower than a character: one each", "abc", nullptr, {"a", "b", "c"}},
      {"a combining mark stays with its letter", "e\xcc\x81" "e\xcc\x81", nullptr, {"e\xcc\x81", "e\xcc\x81"}},
      {"ideographs", "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97", "\xe4\xb8\xad\xe6\x96\x87",
       {"\xe4\xb8\xad\xe6\x96\x87", "\xe5\xad\x97"}},
      {"never before U+3002", "\xe4\xb8\xad\xe6\x96\x87\xe3\x80\x82", "\xe4\xb8\xad\xe6\x96\x87",
       {"\xe4\xb8\xad", "\xe6\x96\x87\xe3\x80\x82"}},
      {"after a hyphen", "well-known", "well-kn", {"well-", "known"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> t = utf16(c.text);
    // One face serves the Latin and the ideographic cases, so measured() with that face gives the
    // box width for each.
    YNKLineStyle st = style(cjk, S);
    // The 0.01 of slack keeps rounding from pushing out a text that fits exactly. At 0.1 no
    // character fits, yet a suggestion must still take one whole character.
    double width = c.fits != nullptr ? measured(cjk, c.fits, S) + 0.01 : 0.1;
    YNKSystemTypesetter *ts = ynk_system_typesetter_create(t.data(), (uint32_t)t.size(), &st, 1);
    ASSERT_NE(ts, nullptr);
    std::vector<std::string> got;
    // Each suggestion starts where the last one ended. For "abcdefgh" in the width of "abc", at
    // goes 0, 3, 6, 8.
    for (uint32_t at = 0; at < t.size();) {
      uint32_t n = ynk_system_typesetter_suggest(ts, at, width);
      // This has to stop the test, because a suggestion of 0 would leave at unchanged and the loop
      // would never end.
      ASSERT_GT(n, 0u);
      YNKSystemLine line;
      ASSERT_TRUE(ynk_system_typesetter_line(ts, at, n, &line));
      EXPECT_EQ(line.start, at);
      EXPECT_EQ(line.end, at + n);
      char utf8[256];
      int32_t len = 0;
      UErrorCode status = U_ZERO_ERROR;
      u_strToUTF8(utf8, sizeof utf8, &len, reinterpret_cast<const UChar *>(t.data() + at), (int32_t)n, &status);
      got.emplace_back(utf8, (size_t)len);
      ynk_system_line_free(&line);
      at += n;
    }
    EXPECT_EQ(got, c.lines);
    // Only at the end of the text is 0 the right answer.
    EXPECT_EQ(ynk_system_typesetter_suggest(ts, (uint32_t)t.size(), width), 0u);
    ynk_system_typesetter_free(ts);
  }
}

TEST_F(SystemLine, CharacterMoves) {
  std::vector<uint16_t> t = utf16("e\xcc\x81x\xf0\x9f\x98\x80\r\n");  // é as two, x, U+1F600 as two, CR LF
  const uint32_t n = (uint32_t)t.size();
  ASSERT_EQ(n, 7u);
  // Characters start at 0, 2, 3 and 5, and the text ends at 7. From inside one, next goes to its
  // end and previous to its start, so 6, between CR and LF, gives 7 and 5. The ends hold still,
  // and 9 is treated as 7.
  const struct {
    uint32_t from, next, previous;
  } cases[] = {{0, 2, 0}, {1, 2, 0}, {2, 3, 0}, {3, 5, 2}, {5, 7, 3}, {6, 7, 5}, {7, 7, 5}, {9, 7, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(ynk_system_next_character(t.data(), n, c.from), c.next);
    EXPECT_EQ(ynk_system_previous_character(t.data(), n, c.from), c.previous);
  }
}

// A line keeps its fallback faces alive while later lookups take their clusters' slots.
TEST_F(SystemLine, FallbackFacesOutliveTheirSlots) {
  // Earlier tests may have filled the table, and the slot counts below hold only if it starts
  // empty.
  ynk_freetype_cluster_faces_release();
  std::vector<unsigned char> bytes = face_tiny_bytes();
  YNKFreetypeFont *tiny = ynk_freetype_font_create(bytes.data(), bytes.size(), 0, nullptr);
  ASSERT_NE(tiny, nullptr);
  // The first sixteen clusters take the kept table, so the line's fallback lands in a spare.
  for (unsigned i = 0; i < YNK_CLUSTER_FACES; i++) {
    // Builds the UTF-8 of U+4E00 + i; changing the last byte alone makes each cluster distinct.
    char c[4] = {(char)0xE4, (char)0xB8, (char)(0x80 + i), 0};
    ASSERT_NE(ynk_freetype_cluster_face(tiny, c), nullptr);
  }
  std::vector<uint16_t> t = utf16("abcd");
  YNKLineStyle st = style(tiny, 10);
  YNKSystemLine line;
  ASSERT_TRUE(ynk_system_line_create(t.data(), 4, &st, 1, &line));
  ASSERT_EQ(line.run_count, 2u);
  EXPECT_EQ(line.runs[0].face, tiny);
  const YNKFreetypeFont *fallback = line.runs[1].face;
  EXPECT_EQ(ynk_font_backend_postscript_name(fallback->backend), std::string("DejaVuSans-Bold"));
  // Three times as many new clusters as there are spares, so the slot that held the line's
  // fallback is reused. From U+5000 on, none repeats a cluster already kept above.
  for (unsigned i = 0; i < 3 * YNK_CLUSTER_SPARE_FACES; i++) {
    unsigned cp = 0x5000 + i;
    // Three-byte UTF-8 by hand: U+5000 becomes E5 80 80.
    char c[4] = {(char)(0xE0 | (cp >> 12)), (char)(0x80 | ((cp >> 6) & 0x3F)), (char)(0x80 | (cp & 0x3F)), 0};
    ASSERT_NE(ynk_freetype_cluster_face(tiny, c), nullptr);
  }
  YNKFontPath path = {};
  EXPECT_TRUE(ynk_system_line_path(&line, 0, 0, &path));  // reads the fallback face's outlines
  EXPECT_GT(path.count, 0u);
  ynk_font_path_free(&path);
  ynk_system_line_free(&line);  // the last hold: the face goes now
  ynk_freetype_cluster_faces_release();
  ynk_freetype_font_free(tiny);
}

TEST_F(SystemLine, OutlinesAtTheirPlaces) {
  std::vector<uint16_t> t = utf16("l.");
  YNKLineStyle st = style(latin, 20.48);  // 0.01 points a font unit
  YNKSystemLine line;
  ASSERT_TRUE(ynk_system_line_create(t.data(), 2, &st, 1, &line));
  YNKFontPath path = {};
  ASSERT_TRUE(ynk_system_line_path(&line, 100, 50, &path));
  uint64_t elements = 0, closes = 0;
  // Walking the path through the callback must visit as many elements as the path says it holds.
  ynk_font_path_apply(&path, &elements, count_element);
  for (uint32_t i = 0; i < path.count; i++) closes += path.elements[i].verb == YNK_PATH_CLOSE;
  EXPECT_EQ(elements, path.count);
  EXPECT_EQ(closes, 2u);  // one contour each
  double box[4];
  uint32_t l = line.glyphs[0].glyph;
  ASSERT_TRUE(ynk_font_backend_glyph_box(latin->backend, l, box));
  double x0, y0, x1, y1;
  ASSERT_TRUE(ynk_font_path_bounds(&path, &x0, &y0, &x1, &y1));
  // The line's origin is added to the glyph's box scaled by 0.01. The "l" alone decides the left
  // and lower edges, since it comes first and the full stop does not reach below it.
  EXPECT_NEAR(x0, 100 + box[0] * 0.01, 1e-9);
  EXPECT_NEAR(y0, 50 + box[1] * 0.01, 1e-9);
  ynk_font_path_free(&path);
  ynk_system_line_free(&line);
}

}  // namespace
