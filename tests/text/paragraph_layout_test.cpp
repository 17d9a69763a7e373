// The paragraph engine over the fixture faces: document reading and its refusals, layout (breaks,
// alignment, face runs from styled runs, line heights, shrink-to-fit, scrolling, the memo of shrunk
// layouts), and hit testing both ways (caret boxes and offsets at points).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/text/face_support.h"
#include "text/quorl_paragraph.h"
#include "text/quorl_paragraph_internal.h"

#include <cjson/cJSON.h>

namespace {

// Lays out short texts with real faces and compares the result with widths measured separately
// from the same faces, so no expected width is written down as a number. The four faces are opened
// once and shared by the whole suite, which means that a test changing one of them has to restore
// it before it ends. A typical test fills options with box, runs the layout, reads clusters and
// metrics, and frees the paragraph. The shrink tests also read running counters of the memo and
// the breaker cache, so there the order of layouts, clears and counter reads matters.
class Paragraph : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    latin = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
    bold = ynk_freetype_font_open(FACE_DEJAVU_BOLD, 0, nullptr);
    mono = ynk_freetype_font_open(FACE_DEJAVU_MONO, 0, nullptr);
    cjk = ynk_freetype_font_open(FACE_WQY, 0, nullptr);
  }
  static void TearDownTestSuite() {
    for (YNKFreetypeFont *f : {latin, bold, mono, cjk}) ynk_freetype_font_free(f);
    ynk_freetype_cluster_faces_release();
  }
  // A fatal failure in SetUp skips the test body, so a face that did not open is reported here and
  // never reaches a layout.
  void SetUp() override {
    ASSERT_NE(latin, nullptr);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(cjk, nullptr);
  }
  static YNKFreetypeFont *latin, *bold, *mono, *cjk;
};
YNKFreetypeFont *Paragraph::latin = nullptr;
YNKFreetypeFont *Paragraph::bold = nullptr;
YNKFreetypeFont *Paragraph::mono = nullptr;
YNKFreetypeFont *Paragraph::cjk = nullptr;

// The minimum equals the starting size, so a layout with these options cannot shrink; tests of
// shrinking lower it afterwards. The step still has to be a valid one, as the layout checks it
// anyway. Everything left at zero means left alignment, the default line height, no scrolling and
// no styled runs.
QuorlParagraphOptions box(double width, double height, double size) {
  QuorlParagraphOptions o = {};
  o.width = width;
  o.height = height;
  o.font_size = size;
  o.min_font_size = size;
  o.shrink_step = 1;
  return o;
}

// Measures the text as one string without the paragraph engine, which gives the layout tests an
// independent width to compare with.
double advance(const YNKFreetypeFont *face, const char *text, double size) {
  YNKTextMetrics m;
  EXPECT_TRUE(ynk_freetype_measure(face, text, nullptr, &m, size)) << text;
  return m.advance;
}

// Rebuilds each line from the byte ranges of its clusters. Line breaks have no cluster, so
// "a\n\nb" comes back as "a", "" and "b", while a space at a soft break stays at the end of its
// line.
std::vector<std::string> line_texts(const YNKFreetypeParagraph &p, const char *text) {
  std::vector<std::string> out(p.lines);
  for (uint32_t i = 0; i < p.count; i++)
    if (p.clusters[i].line < out.size()) out[p.clusters[i].line] += std::string(text + p.clusters[i].start, p.clusters[i].length);
  return out;
}

// The extra members are spliced in after style, just before the closing brace, so they must begin
// with a comma. Naming a member that is already there makes a duplicate; an empty string gives a
// valid document.
std::string document(const std::string &members) {
  return "{\"version\":1,\"type\":\"paragraph\",\"text\":\"Hello\",\"language\":\"en\",\"width\":200,"
         "\"height\":50,\"fontSize\":16,\"minFontSize\":8,\"shrinkStep\":1,\"align\":\"center\","
         "\"style\":{\"version\":1,\"preset\":\"plain\"}" + members + "}";
}

// Apart from the bare array, every refused document is the valid one with a single change, so the
// refusal can only come from that change. The text limit is tested from both sides: 8192 bytes
// pass and 8193 do not.
TEST(ParagraphDocument, Reading) {
  const std::string base = document("");
  std::string no_align = base;
  // The 17 characters replaced are the whole member with its leading comma, so what remains is
  // still well-formed JSON and only the missing member can be at fault.
  no_align.replace(no_align.find(",\"align\":\"center\""), 17, "");
  std::string big_min = base;
  big_min.replace(big_min.find("\"minFontSize\":8"), 15, "\"minFontSize\":17");
  std::string long_text = base;
  long_text.replace(long_text.find("Hello"), 5, std::string(8193, 'a'));
  std::string full_text = base;
  full_text.replace(full_text.find("Hello"), 5, std::string(8192, 'a'));
  std::string wide = base;
  wide.replace(wide.find("\"width\":200"), 11, "\"width\":4096.5");
  std::string left = base;
  // Despite its name, this holds an alignment word the reader does not know.
  left.replace(left.find("center"), 6, "middle");
  const struct {
    const char *name;
    std::string json;
    bool ok;
  } cases[] = {
      {"a document", base, true},
      {"trailing whitespace", base + " \n\t\r", true},
      {"8192 bytes of text", full_text, true},
      {"a scroll member", document(",\"scroll\":true"), false},
      {"a repeated member", document(",\"text\":\"x\""), false},
      {"a repeated member inside style", document("").replace(document("").find("\"plain\"") + 7, 0, ",\"preset\":\"plain\""), false},
      {"trailing text", base + "x", false},
      {"align missing", no_align, false},
      {"align unknown", left, false},
      {"minFontSize above fontSize", big_min, false},
      {"8193 bytes of text", long_text, false},
      {"width above 4096", wide, false},
      {"a bad style", document("").replace(document("").find("\"plain\""), 7, "\"neon-tube\""), false},
      {"not an object", "[1]", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlParagraphDocument *doc = new QuorlParagraphDocument;
    // Starts non-empty, so the check below proves that a successful parse writes an empty message
    // and does not merely leave the buffer alone.
    char err[256] = "x";
    int ok = quorl_paragraph_parse(c.json.data(), c.json.size(), doc, err);
    EXPECT_EQ(ok != 0, c.ok);
    EXPECT_STREQ(err, c.ok ? "" : "Invalid paragraph document");
    // Converting one side to std::string compares characters; two plain pointers would compare
    // addresses.
    if (ok && c.name == std::string("a document")) {
      EXPECT_STREQ(doc->text, "Hello");
      EXPECT_STREQ(doc->language, "en");
      EXPECT_EQ(doc->options.width, 200);
      EXPECT_EQ(doc->options.height, 50);
      EXPECT_EQ(doc->options.font_size, 16);
      EXPECT_EQ(doc->options.min_font_size, 8);
      // "center" is read as 1, the same number the layout takes for centred lines.
      EXPECT_EQ(doc->options.align, 1u);
      EXPECT_EQ(doc->options.editing, 0u);
      EXPECT_EQ(doc->design.style.density, 1);
    }
    delete doc;
  }
  QuorlParagraphDocument *doc = new QuorlParagraphDocument;
  char err[256];
  // Bad arguments, here a zero length and then a null result pointer, have a message of their own,
  // distinct from that of a bad document.
  EXPECT_FALSE(quorl_paragraph_parse(base.data(), 0, doc, err));
  EXPECT_STREQ(err, "Invalid paragraph input");
  EXPECT_FALSE(quorl_paragraph_parse(base.data(), base.size(), nullptr, err));
  EXPECT_STREQ(err, "Invalid paragraph input");
  delete doc;
}

// Two stages refuse input. Options out of range and a null text fail the first check; malformed
// UTF-8 and a line height of 5 pass it and are turned down later, which the different message
// shows. The numeric cases sit just past a limit where one is known from other tests: 4097 against
// 4096, 513 against 512.
TEST_F(Paragraph, OptionsAndRefusals) {
  const struct {
    const char *name;
    QuorlParagraphOptions o;
    const char *text;
    const char *message;
  } cases[] = {
      {"width 0", box(0, 10, 10), "a", "Invalid paragraph layout"},
      {"width 4097", box(4097, 10, 10), "a", "Invalid paragraph layout"},
      {"size 0.5", box(10, 10, 0.5), "a", "Invalid paragraph layout"},
      {"size 513", box(10, 10, 513), "a", "Invalid paragraph layout"},
      {"shrink step 0.2", [] { auto o = box(10, 10, 10); o.shrink_step = 0.2; return o; }(), "a", "Invalid paragraph layout"},
      {"align 3", [] { auto o = box(10, 10, 10); o.align = 3; return o; }(), "a", "Invalid paragraph layout"},
      {"scroll offset negative", [] { auto o = box(10, 10, 10); o.scroll = 1; o.scroll_y = -1; return o; }(), "a", "Invalid paragraph layout"},
      {"no text", box(10, 10, 10), nullptr, "Invalid paragraph layout"},
      {"malformed UTF-8", box(100, 100, 10), "a\xff", "Paragraph shaping failed"},
      {"a line height the breaker refuses", [] { auto o = box(100, 100, 10); o.line_height = 5; return o; }(), "a", "Paragraph shaping failed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKFreetypeParagraph p;
    QuorlParagraphMetrics m;
    char err[256] = "";
    EXPECT_FALSE(quorl_paragraph_layout(latin, c.text, nullptr, &c.o, &p, &m, err));
    EXPECT_STREQ(err, c.message);
  }
  // All options are valid here, so this length is refused in the shaping stage and not by the
  // option check. Scrolling is on to keep the height of the box out of the question.
  std::string over(16385, 'a');
  QuorlParagraphOptions o = box(4096, 4096, 10);
  o.scroll = 1;
  YNKFreetypeParagraph p;
  QuorlParagraphMetrics m;
  char err[256] = "";
  EXPECT_FALSE(quorl_paragraph_layout(latin, over.c_str(), nullptr, &o, &p, &m, err));
  EXPECT_STREQ(err, "Paragraph shaping failed");
}

// Empty text still has one line, without clusters, so it has a height. Line height 0 selects the
// default, 20 at size 16, and 2 means twice the size, 32. A box of 19 is one short of the default
// line and overflows, unless the paragraph scrolls.
TEST_F(Paragraph, EmptyText) {
  const struct {
    double line_height, height;
    uint32_t scroll;
    double L;
    uint32_t overflow;
  } cases[] = {{0, 100, 0, 20, 0}, {2, 100, 0, 32, 0}, {0, 19, 0, 20, 1}, {0, 19, 1, 20, 0}};
  for (const auto &c : cases) {
    QuorlParagraphOptions o = box(100, c.height, 16);
    o.line_height = c.line_height;
    o.scroll = c.scroll;
    YNKFreetypeParagraph p;
    QuorlParagraphMetrics m;
    // The message buffer is optional; null is accepted.
    ASSERT_TRUE(quorl_paragraph_layout(latin, "", nullptr, &o, &p, &m, nullptr));
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.lines, 1u);
    EXPECT_EQ(p.line_height, c.L);
    EXPECT_EQ(m.height, c.L);
    EXPECT_EQ(m.lines, 1u);
    EXPECT_EQ(m.overflow, c.overflow);
    EXPECT_EQ(m.font_size, 16);
    ynk_freetype_paragraph_free(&p);
  }
}

TEST_F(Paragraph, BreaksAndLineHeights) {
  // The soft-break case allows "hello " plus 5 units, too little for "world", so the break must
  // fall after the space.
  double word = advance(latin, "hello", 10), space = advance(latin, " ", 10);
  const struct {
    const char *name;
    const char *text;
    double width, line_height;
    std::vector<std::string> lines;
    double L;
  } cases[] = {
      {"one line", "hello world", 200, 0, {"hello world"}, 13},
      {"a soft break", "hello world", word + space + 5, 0, {"hello ", "world"}, 13},
      {"hard breaks", "a\n\nb", 200, 0, {"a", "", "b"}, 13},
      {"line height 2", "a\nb", 200, 2, {"a", "b"}, 20},
      {"Chinese", "中文中文", advance(cjk, "中文", 10) + 1, 0, {"中文", "中文"}, 13},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlParagraphOptions o = box(c.width, 500, 10);
    o.line_height = c.line_height;
    // The Chinese text has no spaces and its box fits two characters plus one unit, so the third
    // character has to wrap. It needs the face its width was measured with.
    YNKFreetypeFont *face = std::string(c.name) == "Chinese" ? cjk : latin;
    YNKFreetypeParagraph p;
    QuorlParagraphMetrics m;
    ASSERT_TRUE(quorl_paragraph_layout(face, c.text, nullptr, &o, &p, &m, nullptr));
    EXPECT_EQ(line_texts(p, c.text), c.lines);
    EXPECT_EQ(p.line_height, c.L);
    // The height is whole lines only: three lines of 13 give 39, and the empty middle line counts
    // like the others.
    EXPECT_EQ(m.height, c.L * c.lines.size());
    EXPECT_EQ(m.lines, c.lines.size());
    EXPECT_EQ(m.overflow, 0u);
    ynk_freetype_paragraph_free(&p);
  }
}

// The space left over in a line of width w is 100 - w: none of it goes before the text for 0, half
// for 1 and all of it for 2. Both lines are equal, so each must start at the same x.
TEST_F(Paragraph, Alignment) {
  const double w = advance(latin, "ab", 10);
  const struct {
    uint32_t align;
    double first_x;
  } cases[] = {{0, 0}, {1, (100 - w) / 2}, {2, 100 - w}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.align);
    QuorlParagraphOptions o = box(100, 100, 10);
    o.align = c.align;
    YNKFreetypeParagraph p;
    QuorlParagraphMetrics m;
    ASSERT_TRUE(quorl_paragraph_layout(latin, "ab\nab", nullptr, &o, &p, &m, nullptr));
    // The line break makes no cluster, so clusters 0 and 1 are the first line, 2 and 3 the second.
    ASSERT_EQ(p.count, 4u);
    EXPECT_NEAR(p.clusters[0].x, c.first_x, 1e-9);
    EXPECT_NEAR(p.clusters[2].x, c.first_x, 1e-9);
    EXPECT_NEAR(p.clusters[3].x + p.clusters[3].advance, c.first_x + w, 1e-9);
    ynk_freetype_paragraph_free(&p);
  }
}

TEST_F(Paragraph, ShrinkToFit) {
  // A text that fits in one line at 30 points but not at 31 in a box one line high at 40.
  const char *text = "Hello there";
  // Width per point of size, taken at 100. Multiplying it by 30.5 sets the box width between the
  // needs of sizes 30 and 31.
  double per_point = advance(latin, text, 100) / 100;
  const struct {
    const char *name;
    double min;
    double step;
    double size;
    uint32_t overflow;
  } cases[] = {
      {"steps of 4 down to 28", 12, 4, 28, 0},
      {"stops at the minimum 33", 33, 4, 33, 1},
      {"the minimum reached by a last short step", 29.5, 4, 29.5, 0},
  };
  // Sizes go down from 40 by the step and are held at the minimum. With step 4 they are 40, 36,
  // 32, 28, and 28 is the first to fit. With minimum 33 the step after 36 stops at 33, still too
  // wide for one line, so overflow is set. With minimum 29.5 the step after 32 stops at 29.5,
  // which fits.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlParagraphOptions o = box(per_point * 30.5, 50, 40);
    o.min_font_size = c.min;
    o.shrink_step = c.step;
    YNKFreetypeParagraph p;
    QuorlParagraphMetrics m;
    ASSERT_TRUE(quorl_paragraph_layout(latin, text, nullptr, &o, &p, &m, nullptr));
    EXPECT_EQ(m.font_size, c.size);
    EXPECT_EQ(m.overflow, c.overflow);
    ynk_freetype_paragraph_free(&p);
  }
  // A scrolling paragraph keeps its size and reports no overflow for its height.
  QuorlParagraphOptions o = box(per_point * 30.5, 10, 40);
  o.min_font_size = 12;
  o.scroll = 1;
  YNKFreetypeParagraph p;
  QuorlParagraphMetrics m;
  ASSERT_TRUE(quorl_paragraph_layout(latin, "Hello there\nand more", nullptr, &o, &p, &m, nullptr));
  EXPECT_EQ(m.font_size, 40);
  EXPECT_GT(m.height, 10);
  EXPECT_EQ(m.overflow, 0u);
  ynk_freetype_paragraph_free(&p);
}

// One layout's result, kept for byte comparison.
struct Laid {
  int ok;
  std::vector<YNKParagraphCluster> clusters;
  YNKFreetypeParagraph paragraph;  // clusters pointer cleared
  QuorlParagraphMetrics metrics;
};

// The clusters are copied before the paragraph is freed, so the result outlives it. The pointer is
// then cleared, because two equal layouts have different allocations and would otherwise differ
// byte for byte. A failed layout returns with ok 0 and no clusters, and there is nothing to free.
Laid lay_out(YNKFreetypeFont *face, const char *text, const char *language, const QuorlParagraphOptions &o) {
  Laid r = {};
  YNKFreetypeParagraph p;
  r.ok = quorl_paragraph_layout(face, text, language, &o, &p, &r.metrics, nullptr);
  if (!r.ok) return r;
  r.clusters.assign(p.clusters, p.clusters + p.count);
  r.paragraph = p;
  r.paragraph.clusters = nullptr;
  ynk_freetype_paragraph_free(&p);
  return r;
}

// Compares bytes, not near values: a remembered layout has to be identical to a computed one down
// to the last bit of each double. The cluster counts must agree first, since the last comparison
// takes its length from one side only.
void expect_same(const Laid &a, const Laid &b) {
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(0, std::memcmp(&a.paragraph, &b.paragraph, sizeof a.paragraph));
  EXPECT_EQ(0, std::memcmp(&a.metrics, &b.metrics, sizeof a.metrics));
  ASSERT_EQ(a.clusters.size(), b.clusters.size());
  EXPECT_EQ(0, std::memcmp(a.clusters.data(), b.clusters.data(), sizeof(YNKParagraphCluster) * a.clusters.size()));
}

// A repeat of a shrunk layout is answered from the memo without a single breaker lookup, and gives
// the bytes a fresh layout gives; a layout differing in any input is not.
TEST_F(Paragraph, ShrinkMemo) {
  const char *text = "Hello there, and then some more words";
  QuorlParagraphOptions base = box(200, 30, 512);  // steps of 1 from 512: hundreds of layouts
  base.min_font_size = 4;
  base.align = 1;
  const QuorlParagraphRun run = {0, 5, QUORL_RUN_BOLD};

  // Clearing the breaker cache empties the memo too, so the first layout is really computed and
  // exactly one entry is there afterwards, whatever ran earlier.
  ynk_freetype_paragraph_cache_clear();
  Laid fresh = lay_out(latin, text, "en", base);
  ASSERT_TRUE(fresh.ok);
  ASSERT_LT(fresh.metrics.font_size, 100);  // it did shrink a long way
  EXPECT_EQ(quorl_paragraph_memo_stats().entries, 1u);
  // The counters are running totals, so they are read after the fresh layout and only differences
  // are compared.
  QuorlParagraphMemoStats m0 = quorl_paragraph_memo_stats();
  YNKParagraphCacheStats c0 = ynk_freetype_paragraph_cache_stats();
  Laid again = lay_out(latin, text, "en", base);
  QuorlParagraphMemoStats m1 = quorl_paragraph_memo_stats();
  YNKParagraphCacheStats c1 = ynk_freetype_paragraph_cache_stats();
  EXPECT_EQ(m1.hits, m0.hits + 1);
  EXPECT_EQ(c1.hits, c0.hits);  // no step went to the breaker or its cache
  EXPECT_EQ(c1.misses, c0.misses);
  expect_same(fresh, again);

  // Each case changes one input of the layout. The lambdas must be captureless to convert to
  // function pointers and so cannot carry the run of this test; the run and the fallback, which
  // belongs to the face and not to the options, are therefore switched by flags.
  const struct {
    const char *name;
    void (*change)(QuorlParagraphOptions *o, const char **text, const char **language);
    int runs;      // 1: a bold run over the first word
    int fallback;  // 1: the base face falls back to the CJK face
  } cases[] = {
      {"text", [](QuorlParagraphOptions *, const char **t, const char **) { *t = "Hello there, and then some more wordz"; }, 0, 0},
      {"language", [](QuorlParagraphOptions *, const char **, const char **l) { *l = "fr"; }, 0, 0},
      {"no language", [](QuorlParagraphOptions *, const char **, const char **l) { *l = nullptr; }, 0, 0},
      {"width", [](QuorlParagraphOptions *o, const char **, const char **) { o->width = 201; }, 0, 0},
      {"height", [](QuorlParagraphOptions *o, const char **, const char **) { o->height = 31; }, 0, 0},
      {"font size", [](QuorlParagraphOptions *o, const char **, const char **) { o->font_size = 511; }, 0, 0},
      {"minimum", [](QuorlParagraphOptions *o, const char **, const char **) { o->min_font_size = 5; }, 0, 0},
      {"step", [](QuorlParagraphOptions *o, const char **, const char **) { o->shrink_step = 2; }, 0, 0},
      {"align", [](QuorlParagraphOptions *o, const char **, const char **) { o->align = 2; }, 0, 0},
      {"line height", [](QuorlParagraphOptions *o, const char **, const char **) { o->line_height = 1.5; }, 0, 0},
      {"tracking", [](QuorlParagraphOptions *o, const char **, const char **) { o->tracking = 0.01; }, 0, 0},
      {"face run", [](QuorlParagraphOptions *, const char **, const char **) {}, 1, 0},
      {"fallback", [](QuorlParagraphOptions *, const char **, const char **) {}, 0, 1},
  };
  // The face is shared with the other tests, so its fallback has to be put back.
  YNKFreetypeFont *old_fallback = latin->fallback;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlParagraphOptions o = base;
    const char *t = text, *l = "en";
    c.change(&o, &t, &l);
    if (c.runs) {
      o.runs = &run;
      o.run_count = 1;
      o.bold_face = bold;
    }
    // Doing this before every case makes sure the base layout is in the memo at that moment. A
    // miss below then comes from the changed input and not from an entry that has gone.
    expect_same(fresh, lay_out(latin, text, "en", base));  // the unchanged layout is remembered
    if (c.fallback) ynk_freetype_font_set_fallback(latin, cjk);
    // Read after the base layout above, so that its own lookup is not counted.
    QuorlParagraphMemoStats before = quorl_paragraph_memo_stats();
    Laid changed = lay_out(latin, t, l, o);
    QuorlParagraphMemoStats after = quorl_paragraph_memo_stats();
    // Restored before the assertions, because a failing ASSERT returns from the test and would
    // leave the shared face with the CJK fallback.
    ynk_freetype_font_set_fallback(latin, old_fallback);
    ASSERT_TRUE(changed.ok);
    // Only a layout that had to shrink is remembered, so a case that fitted at its first size
    // would prove nothing about the memo key.
    EXPECT_LT(changed.metrics.font_size, o.font_size);  // shrunk, so worth remembering
    EXPECT_EQ(after.hits, before.hits);
    EXPECT_EQ(after.misses, before.misses + 1);
  }

  // Emptying the breaker cache (as freeing a face does) makes every entry stale; the layout it
  // then runs step by step matches the remembered one.
  ynk_freetype_paragraph_cache_clear();
  EXPECT_EQ(quorl_paragraph_memo_stats().entries, 0u);
  QuorlParagraphMemoStats m2 = quorl_paragraph_memo_stats();
  Laid cold = lay_out(latin, text, "en", base);
  EXPECT_EQ(quorl_paragraph_memo_stats().hits, m2.hits);
  expect_same(fresh, cold);

  // A layout accepted at its first size is left to the breaker cache.
  QuorlParagraphOptions roomy = box(4000, 4000, 12);
  uint32_t entries = quorl_paragraph_memo_stats().entries;
  ASSERT_TRUE(lay_out(latin, text, "en", roomy).ok);
  EXPECT_EQ(quorl_paragraph_memo_stats().entries, entries);
}

// A face freed and another opened in its place, possibly at the same address, never meets the
// first face's remembered layout.
TEST_F(Paragraph, ShrinkMemoForgetsFreedFaces) {
  const char *text = "Hello there, and then some more words";
  QuorlParagraphOptions o = box(200, 30, 64);
  // Small enough to force shrinking from 64, as otherwise nothing would be remembered and the test
  // would be empty.
  o.min_font_size = 4;
  YNKFreetypeFont *face = ynk_freetype_font_open(FACE_DEJAVU_MONO, 0, nullptr);
  ASSERT_NE(face, nullptr);
  Laid mono_layout = lay_out(face, text, nullptr, o);
  ASSERT_TRUE(mono_layout.ok);
  ynk_freetype_font_free(face);
  // Freeing a face drops all entries, not just those found to be its own by address. That is what
  // protects a later face placed at the same address.
  EXPECT_EQ(quorl_paragraph_memo_stats().entries, 0u);
  face = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
  ASSERT_NE(face, nullptr);
  QuorlParagraphMemoStats before = quorl_paragraph_memo_stats();
  Laid latin_layout = lay_out(face, text, nullptr, o);
  EXPECT_EQ(quorl_paragraph_memo_stats().hits, before.hits);
  // The reopened face and the shared one come from the same file, so their layouts must be equal;
  // one left over from the monospaced face would differ.
  expect_same(latin_layout, lay_out(latin, text, nullptr, o));
  ynk_freetype_font_free(face);
}

TEST_F(Paragraph, FaceRuns) {
  const char *text = "hello world";  // eleven bytes
  // Run ends are exclusive byte offsets: 0 to 5 covers "hello" and leaves the space to the base
  // face.
  const QuorlParagraphRun run = {0, 5, QUORL_RUN_BOLD};
  const struct {
    const char *name;
    YNKFreetypeFont *bold_face;
    double first_word;
  } cases[] = {
      {"bold face", bold, advance(bold, "hello", 10)},
      {"no bold face", nullptr, advance(latin, "hello", 10)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlParagraphOptions o = box(500, 100, 10);
    o.runs = &run;
    o.run_count = 1;
    o.bold_face = c.bold_face;
    YNKFreetypeParagraph p;
    QuorlParagraphMetrics m;
    ASSERT_TRUE(quorl_paragraph_layout(latin, text, nullptr, &o, &p, &m, nullptr));
    ASSERT_EQ(p.count, 11u);
    // Cluster 5 is the space, so its x is the width of the word before it. Without a bold face the
    // run falls back to the base face, and the width is that of plain text.
    EXPECT_NEAR(p.clusters[5].x, c.first_word, 1e-9);
    ynk_freetype_paragraph_free(&p);
  }
}

// 256 requested runs, each bold over one letter with plain letters between, make 256 face runs;
// overlapping code runs split them further. Every letter is measured in the face it is drawn in.
TEST_F(Paragraph, FaceRunsPastSixtyFour) {
  std::string text(512, 'm');
  std::vector<QuorlParagraphRun> runs;
  // Run i covers the single byte 2i, so even letters are bold and odd ones plain.
  for (uint32_t i = 0; i < 256; i++) runs.push_back({2 * i, 2 * i + 1, QUORL_RUN_BOLD});
  QuorlParagraphOptions o = box(4096, 4096, 10);
  o.scroll = 1;
  o.runs = runs.data();
  o.run_count = 256;
  o.bold_face = bold;
  o.mono_face = mono;
  YNKFreetypeParagraph p;
  QuorlParagraphMetrics m;
  ASSERT_TRUE(quorl_paragraph_layout(latin, text.c_str(), nullptr, &o, &p, &m, nullptr));
  ASSERT_EQ(p.count, 512u);
  const double wide = advance(bold, "m", 10), plain = advance(latin, "m", 10);
  // If both faces had the same width for this letter, the loop below would pass even with the
  // wrong face.
  ASSERT_NE(wide, plain);
  for (uint32_t i = 0; i < p.count; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(p.clusters[i].advance, i % 2 == 0 ? wide : plain, 1e-9);
  }
  ynk_freetype_paragraph_free(&p);

  // 256 overlapping runs: bold over [4i, 4i + 3) with code over [4i + 1, 4i + 2) inside it, so
  // the faces go bold, mono, bold, base: 384 face runs.
  std::vector<QuorlParagraphRun> overlapping;
  // For i = 0 the runs are bold over bytes 0 to 2 and code over byte 1. Each group of four letters
  // makes three face runs and one plain letter, so 128 groups cover all 512 letters.
  for (uint32_t i = 0; i < 128; i++) {
    overlapping.push_back({4 * i, 4 * i + 3, QUORL_RUN_BOLD});
    overlapping.push_back({4 * i + 1, 4 * i + 2, QUORL_RUN_CODE});
  }
  o.runs = overlapping.data();
  o.run_count = (uint32_t)overlapping.size();
  ASSERT_TRUE(quorl_paragraph_layout(latin, text.c_str(), nullptr, &o, &p, &m, nullptr));
  ASSERT_EQ(p.count, 512u);
  const double code = advance(mono, "m", 10);
  for (uint32_t i = 0; i < p.count; i++) {
    SCOPED_TRACE(i);
    // Where bold and code overlap, the letter is measured in the monospaced face: code wins over
    // bold.
    double want = i % 4 == 1 ? code : i % 4 == 3 ? plain : wide;
    EXPECT_NEAR(p.clusters[i].advance, want, 1e-9);
  }
  ynk_freetype_paragraph_free(&p);
}

// The offset b counts bytes. Offset 2 in "ab\n" is before the break and stays at the end of the
// first line; offset 3 is after it and moves to x 0 on the next line, 13 lower. Two breaks lead to
// 26. An offset beyond the text, or between the two bytes of one character, is refused.
TEST_F(Paragraph, CaretBoxes) {
  const double ab = advance(latin, "ab", 10), a = advance(latin, "a", 10);
  const struct {
    const char *name;
    const char *text;
    uint32_t b;
    bool ok;
    double x, y;
  } cases[] = {
      {"start", "ab\n", 0, true, 0, 0},
      {"inside the line", "ab\n", 1, true, a, 0},
      {"after the last cluster", "ab\n", 2, true, ab, 0},
      {"after a line break", "ab\n", 3, true, 0, 13},
      {"two breaks", "ab\n\n", 4, true, 0, 26},
      {"past the text", "ab", 3, false, 0, 0},
      {"inside a character", "\xc3\xa9", 1, false, 0, 0},
      {"a leading break", "\nab", 0, true, 0, 0},
      {"after a leading break", "\nab", 1, true, 0, 13},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlParagraphOptions o = box(200, 200, 10);
    YNKFreetypeParagraph p;
    QuorlParagraphMetrics m;
    ASSERT_TRUE(quorl_paragraph_layout(latin, c.text, nullptr, &o, &p, &m, nullptr));
    // Preset to values no case expects, so a result that was never written is noticed.
    double x = -1, y = -1, h = -1;
    EXPECT_EQ(quorl_paragraph_caret_box(&p, c.text, c.b, &x, &y, &h, 10) != 0, c.ok);
    if (c.ok) {
      EXPECT_NEAR(x, c.x, 1e-9);
      EXPECT_NEAR(y, c.y, 1e-9);
      EXPECT_EQ(h, 13);
    }
    ynk_freetype_paragraph_free(&p);
  }
}

// Lines are 13 high at this size, so y 1 is in the first line and y 14 in the second. A point in
// the left half of a letter gives the offset before it, in the right half the one after. Points
// above or below the text are taken to the first or last line. Past the end of a line the answer
// stays before its break: 2, not 3. With CR LF the empty second line starts at byte 4, after "ab"
// and one two-byte break.
TEST_F(Paragraph, OffsetsAtPoints) {
  const double a = advance(latin, "a", 10), ab = advance(latin, "ab", 10);
  const struct {
    const char *name;
    const char *text;
    uint32_t align;
    double x, y;
    int offset;
  } cases[] = {
      {"left half of a", "ab\ncd", 0, a * 0.4, 1, 0},
      {"right half of a", "ab\ncd", 0, a * 0.6, 1, 1},
      {"after the line", "ab\ncd", 0, 150, 1, 2},
      {"second line", "ab\ncd", 0, 0.1, 14, 3},
      {"below the last line", "ab\ncd", 0, 150, 500, 5},
      {"above the first line", "ab\ncd", 0, 0.1, -30, 0},
      {"left of a centred line", "ab", 1, 1, 1, 0},
      {"an empty line", "ab\n\ncd", 0, 50, 14, 3},
      {"the line after a final break", "ab\n", 0, 50, 14, 3},
      {"CR LF counted once", "ab\r\n\r\ncd", 0, 50, 14, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlParagraphOptions o = box(200, 200, 10);
    o.align = c.align;
    YNKFreetypeParagraph p;
    QuorlParagraphMetrics m;
    ASSERT_TRUE(quorl_paragraph_layout(latin, c.text, nullptr, &o, &p, &m, nullptr));
    int offset = -1;
    EXPECT_TRUE(quorl_paragraph_offset_at(&p, c.text, &offset, c.x, c.y, 10));
    EXPECT_EQ(offset, c.offset);
    ynk_freetype_paragraph_free(&p);
  }
  (void)ab;
  int offset = 0;
  // A null paragraph is refused.
  EXPECT_FALSE(quorl_paragraph_offset_at(nullptr, "a", &offset, 0, 0, 10));
}

// Names need to be unique only within one object: two objects in an array may both have "a". The
// check goes down through arrays and objects, so a repeat three levels deep is still found.
TEST(ParagraphUnique, Nested) {
  const struct {
    const char *json;
    int ok;
  } cases[] = {
      {"{\"a\":1,\"b\":2}", 1},
      {"{\"a\":1,\"a\":2}", 0},
      {"[{\"a\":1},{\"a\":1}]", 1},
      {"{\"x\":[{\"k\":1,\"k\":2}]}", 0},
      {"{\"x\":{\"y\":{\"z\":1,\"z\":1}}}", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    // cJSON keeps both members when a name is repeated, which is why duplicates can be looked for
    // in the parsed tree.
    cJSON *root = cJSON_Parse(c.json);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(unique(root), c.ok);
    cJSON_Delete(root);
  }
}

}  // namespace
