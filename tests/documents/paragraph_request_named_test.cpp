// The paragraph request of a named text component: resolved and laid out by the real resolver,
// found by name, its design, box origin and request, every refusal's message, and a "content"
// height measured through the measures the paragraph bridge installs into the layout.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>
#include <string>

#include "documents/quorl_ui_paragraph.h"
#include "documents/quorl_ui_paragraph_request.h"
#include "resolve_support.h"
#include "text/ynk_text_design_json.h"

namespace {

// Begins with its own comma, so it goes straight after a finished member. A component built
// without it has no style at all, which the last case of ParserAndResolverMessagesArePassedOn
// relies on.
const std::string kStyle = std::string(",\"style\":") + kTestDesign;

// Takes components already joined by commas. An empty string gives an empty list, which is still a
// well-formed document and serves the "no components" refusal.
std::string doc(const std::string &components) {
  return "{\"version\":1,\"width\":400,\"height\":300,\"components\":[" + components + "]}";
}

// A panel "title" at (0, 10) 200 x 20, for the text component to be placed below.
const std::string kTitle =
    "{\"type\":\"panel\",\"radius\":0,\"name\":\"title\",\"x\":0,\"y\":10,\"width\":200,\"height\":20}";

// A text component named "body" with the given extra members.
std::string body(const std::string &members) {
  // The text is 12 bytes, with "é" on bytes 1 and 2, so offset 2 is inside a character and 12 is
  // the end. A comma always precedes members, so members must not be empty.
  return "{\"type\":\"text\",\"name\":\"body\",\"text\":\"h\xc3\xa9llo world\"" + kStyle + "," + members + "}";
}

// The request of name in document with its origin, result and message.
struct Answer {
  // Starts as a refusal, with an origin of -1, so a result or origin the call never wrote can't
  // pass for a real one such as (0, 0).
  int ok = 0;
  QuorlParagraphRequest request{};
  double x = -1, y = -1;
  std::string message;
};

// Runs one request with each output asked for except the design, which is passed as null. The
// buffer is filled with 'x' and holds no terminator, so the call has to write a terminated message
// on success as well as on refusal before it can be copied into a string.
Answer request_of(const std::string &document, const char *name = "body") {
  Answer a;
  char err[256];
  std::memset(err, 'x', sizeof err);
  a.ok = quorl_ui_paragraph_request(document.data(), document.size(), name, test_raster, &a.request, &a.x,
                                    &a.y, nullptr, err);
  a.message = err;
  return a;
}

// Parses the same design text the documents embed, giving the expected values without going
// through a document. It uses EXPECT rather than ASSERT because a fatal assertion can't be used in
// a function that returns a value.
YNKTextDesign test_design() {
  YNKTextDesign d{};
  char err[256];
  EXPECT_TRUE(ynk_text_design_parse(kTestDesign, std::strlen(kTestDesign), &d, err, sizeof err, 1)) << err;
  return d;
}

// Checks one component that sets nearly every key at once. The box is first placed by the layout,
// then the inset is taken off, so both the origin and the size differ from the numbers in the
// document.
TEST(ParagraphRequestNamed, LaidOutComponentGivesItsRequestAndOrigin) {
  // Placed by the layout below the title; the inset [10, 4] shrinks the 100 x 40 box to 80 x 32.
  std::string document = doc(kTitle + "," +
                             body("\"width\":100,\"height\":40,\"contentInset\":[10,4],"
                                  "\"layout\":{\"below\":\"title\",\"gapY\":5,\"x\":20},"
                                  "\"paragraph\":{\"align\":\"center\",\"lineHeight\":1.5,\"maxLines\":3},"
                                  "\"runs\":[[0,3,1,[1,0,0]],[7,12,8]],\"caret\":3,\"selection\":[1,7]"));
  // Both outputs are filled with 0x5A bytes, so a field the call forgets to write shows up, even
  // one whose right value is 0. The design's font key is then set to "K" to show later that this
  // one member is left alone.
  YNKTextDesign design;
  std::memset(&design, 0x5A, sizeof design);
  design.font_key[0] = 'K';
  design.font_key[1] = '\0';
  QuorlParagraphRequest request;
  std::memset(&request, 0x5A, sizeof request);
  double x = 0, y = 0;
  // A successful call has to clear the old message, not merely leave it.
  char err[256] = "stale";
  ASSERT_EQ(quorl_ui_paragraph_request(document.data(), document.size(), "body", test_raster, &request, &x, &y,
                                       &design, err),
            1)
      << err;
  EXPECT_STREQ(err, "");
  // The layout's x of 20 plus the inset of 10 across gives 30. Down, the title ends at 10 + 20 =
  // 30, and the gap of 5 and the inset of 4 bring y to 39.
  EXPECT_EQ(x, 20 + 10);
  EXPECT_EQ(y, 10 + 20 + 5 + 4);
  EXPECT_EQ(request.width, 80);
  EXPECT_EQ(request.height, 32);
  EXPECT_EQ(request.font_size, 20);
  // With neither minFontSize nor shrinkStep given, the request holds 0 for the smallest size and 1
  // for the step.
  EXPECT_EQ(request.min_font_size, 0);
  EXPECT_EQ(request.shrink_step, 1);
  EXPECT_EQ(request.align, 1u);
  EXPECT_EQ(request.line_height, 1.5);
  EXPECT_EQ(request.max_lines, 3u);
  EXPECT_EQ(request.scroll, 0u);
  // The caret key alone is enough to turn editing on. As the caret was given, it is not hidden,
  // and the absent composing run reads as 0 to 0.
  EXPECT_EQ(request.editing, 1u);
  EXPECT_EQ(request.caret, 3u);
  EXPECT_EQ(request.caret_hidden, 0u);
  EXPECT_EQ(request.selection_start, 1u);
  EXPECT_EQ(request.selection_end, 7u);
  EXPECT_EQ(request.composing_start, 0u);
  EXPECT_EQ(request.composing_end, 0u);
  ASSERT_EQ(request.run_count, 2u);
  ASSERT_NE(request.runs, nullptr);
  EXPECT_EQ(request.runs[0].start, 0u);
  EXPECT_EQ(request.runs[0].end, 3u);
  // The low four bits are the style flags, 0x10 marks that a colour is present, and the upper
  // three bytes are red, green and blue. Flag 1 with [1,0,0] therefore gives 0xFF000011, while the
  // second run has no colour and stays a plain 8.
  EXPECT_EQ(request.runs[0].flags, 0xFF000011u);
  EXPECT_EQ(request.runs[1].flags, 8u);
  // The request carries the design's font key; the design out keeps the caller's own.
  YNKTextDesign expected = test_design();
  EXPECT_STREQ(request.font_key, expected.font_key);
  EXPECT_STREQ(design.font_key, "K");
  EXPECT_EQ(design.style.font_size, 20);
  // Compares only the bytes ahead of font_key, since the key is meant to differ. Because design
  // began as 0x5A bytes, a member in that range which was not copied makes the comparison fail.
  EXPECT_EQ(std::memcmp(&design, &expected, offsetof(YNKTextDesign, font_key)), 0);
}

// The two components differ in width and scroll, so the values in the request tell which one was
// picked.
TEST(ParagraphRequestNamed, FirstOfTheNameAndOptionalOrigin) {
  // Two components share the name; the first is asked for, and x and y may be left out.
  std::string document = doc(body("\"x\":1,\"y\":2,\"width\":50,\"height\":30,\"paragraph\":{}") + "," +
                             body("\"x\":3,\"y\":4,\"width\":60,\"height\":30,\"paragraph\":{\"scroll\":true,"
                                  "\"scrollY\":7}"));
  QuorlParagraphRequest request{};
  char err[256];
  ASSERT_EQ(quorl_ui_paragraph_request(document.data(), document.size(), "body", test_raster, &request, nullptr,
                                       nullptr, nullptr, err),
            1)
      << err;
  // The second component would give a width of 60 and scroll 1. With no runs key the list is a
  // null pointer, and with no caret, composing or selection editing stays off.
  EXPECT_EQ(request.width, 50);
  EXPECT_EQ(request.scroll, 0u);
  EXPECT_EQ(request.runs, nullptr);
  EXPECT_EQ(request.editing, 0u);

  // A scrolling paragraph does not shrink: its smallest size is its size.
  std::string scrolling =
      doc(body("\"x\":3,\"y\":4,\"width\":60,\"height\":30,\"paragraph\":{\"scroll\":true,\"scrollY\":7}"));
  Answer a = request_of(scrolling);
  ASSERT_EQ(a.ok, 1) << a.message;
  EXPECT_EQ(a.request.scroll, 1u);
  EXPECT_EQ(a.request.scroll_y, 7);
  // Equal to the design's size of 20, where a paragraph without scroll and without minFontSize
  // gets 0. There is no inset here, so the origin is the component's own x and y.
  EXPECT_EQ(a.request.min_font_size, 20);
  EXPECT_EQ(a.x, 3);
  EXPECT_EQ(a.y, 4);
}

// A selection alone still counts as editing, but there is no caret position to show, so
// caret_hidden is set instead of a caret being drawn at offset 0.
TEST(ParagraphRequestNamed, SelectionWithoutCaretHidesTheCaret) {
  Answer a = request_of(doc(body("\"x\":0,\"y\":0,\"width\":100,\"height\":40,\"paragraph\":{},"
                                 "\"selection\":[0,3]")));
  ASSERT_EQ(a.ok, 1) << a.message;
  EXPECT_EQ(a.request.editing, 1u);
  EXPECT_EQ(a.request.caret_hidden, 1u);
  EXPECT_EQ(a.request.selection_end, 3u);
}

TEST(ParagraphRequestNamed, RefusalsSayWhy) {
  // Ends with a comma, so a further member has to follow it. The 100 x 40 size matters to the
  // inset case below: 50 on both sides takes the whole width and leaves 0.
  const std::string box = "\"x\":0,\"y\":0,\"width\":100,\"height\":40,";
  const std::string label = "{\"type\":\"text\",\"name\":\"label\",\"text\":\"hi\"" + kStyle + "," + box +
                            "\"paragraph\":true}";
  // Each case breaks one rule in an otherwise acceptable document. The offsets rest on the 12-byte
  // text: a run ending at 13 is one past it, a caret at 2 splits "é", and a caret at 1 lies
  // outside a composing run of 3 to 5. A panel, a text without a paragraph and a paragraph that is
  // not an object share one message, while a missing name has its own.
  static const struct {
    const char *name;
    std::string document;
    const char *component;
    // Null where the text comes from the style parser, the resolver or the reading of the JSON.
    // Those rows only check that some specific message arrived.
    const char *message;
  } cases[] = {
      {"unknown name", doc(kTitle), "nobody", "no component named nobody"},
      {"no components", doc(""), "body", "no component named body"},
      {"a panel", doc(kTitle), "title", "title is not a text component with a paragraph"},
      {"text without paragraph", doc(body(box + "\"runs\":[]")), "body",
       "body is not a text component with a paragraph"},
      {"paragraph not an object", doc(label), "label", "label is not a text component with a paragraph"},
      {"unknown paragraph member", doc(body(box + "\"paragraph\":{\"fontSize\":12}")), "body",
       "body has a paragraph this document cannot lay out"},
      {"maxLines with scroll", doc(body(box + "\"paragraph\":{\"scroll\":true,\"maxLines\":2}")), "body",
       "body has a paragraph this document cannot lay out"},
      {"inset leaves no box", doc(body(box + "\"contentInset\":[50,4],\"paragraph\":{}")), "body",
       "body has a paragraph this document cannot lay out"},
      {"flags above 15", doc(body(box + "\"paragraph\":{},\"runs\":[[0,3,16]]")), "body",
       "body has runs that are not [start,end,flags] within its text"},
      {"run past the text", doc(body(box + "\"paragraph\":{},\"runs\":[[0,13,1]]")), "body",
       "body has runs that are not [start,end,flags] within its text"},
      {"caret inside a character", doc(body(box + "\"paragraph\":{},\"caret\":2")), "body",
       "body has a caret or composing run that is not on a boundary"},
      {"composing without the caret", doc(body(box + "\"paragraph\":{},\"caret\":1,\"composing\":[3,5]")),
       "body", "body has a caret or composing run that is not on a boundary"},
      {"backward selection", doc(body(box + "\"paragraph\":{},\"selection\":[5,3]")), "body",
       "body has a caret or composing run that is not on a boundary"},
      {"style the parser refuses",
       doc("{\"type\":\"text\",\"name\":\"body\",\"text\":\"hi\",\"style\":{\"version\":1,\"font_size\":\"big\"}," +
           box + "\"paragraph\":{}}"),
       "body", nullptr},
      {"resolver refusal", doc(body("\"x\":0,\"y\":0,\"height\":40,\"paragraph\":{}")), "body", nullptr},
      {"not JSON", "{\"version\":1,", "body", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = request_of(c.document, c.component);
    EXPECT_EQ(a.ok, 0);
    if (c.message != nullptr) {
      EXPECT_EQ(a.message, c.message);
    } else {
      // Another module's message stands as it was written.
      EXPECT_FALSE(a.message.empty());
      // This is the message for mistakes in the call itself, as CallerMistakesAreInvalid shows. A
      // fault within the document must not fall back to it.
      EXPECT_NE(a.message, "Invalid UI document");
    }
  }
}

// Gets the expected messages by calling the parser and the resolver directly, so a change in their
// wording does not break this test.
TEST(ParagraphRequestNamed, ParserAndResolverMessagesArePassedOn) {
  const std::string box = "\"x\":0,\"y\":0,\"width\":100,\"height\":40,";
  std::string bad_style = doc("{\"type\":\"text\",\"name\":\"body\",\"text\":\"hi\",\"style\":{\"version\":1,"
                              "\"font_size\":\"big\"}," + box + "\"paragraph\":{}}");
  char err[256];
  YNKTextDesign design;
  // Has to stay the same as the style inside bad_style, because the two messages are compared in
  // full.
  const char style_json[] = "{\"version\":1,\"font_size\":\"big\"}";
  EXPECT_EQ(ynk_text_design_parse(style_json, std::strlen(style_json), &design, err, sizeof err, 1), 0);
  EXPECT_EQ(request_of(bad_style).message, err);

  std::string unsized = doc(body("\"x\":0,\"y\":0,\"height\":40,\"paragraph\":{}"));
  std::string resolved = resolve_text(unsized);
  // Fatal on failure, because the next step cuts off the first 7 characters, the length of "error:
  // ", and would compare nonsense if resolving had succeeded.
  ASSERT_EQ(resolved.rfind("error: ", 0), 0u) << resolved;
  EXPECT_EQ(request_of(unsized).message, resolved.substr(7));

  // A paragraph without a style leaves the resolver's cleared message.
  Answer a = request_of(doc("{\"type\":\"text\",\"name\":\"body\",\"text\":\"hi\"," + box + "\"paragraph\":{}}"));
  EXPECT_EQ(a.ok, 0);
  EXPECT_EQ(a.message, "");
}

// Each row spoils one argument and leaves the others usable, so the refusal can only come from
// that one. "no document" has a length of 10 for this reason: a length of 0 would be refused on
// its own.
TEST(ParagraphRequestNamed, CallerMistakesAreInvalid) {
  std::string document = doc(body("\"x\":0,\"y\":0,\"width\":100,\"height\":40,\"paragraph\":{}"));
  std::string with_nul = document;
  // Replaces the closing bracket of the component list and keeps the length, so the zero byte lies
  // within the counted bytes.
  with_nul[with_nul.size() - 2] = '\0';
  // One byte over the limit is the smallest length that has to be refused.
  std::string huge(QUORL_UI_REQUEST_DOCUMENT_MAX + 1, ' ');
  QuorlParagraphRequest request;
  static const struct {
    const char *name;
    const char *document;
    size_t length;
    const char *component;
    QuorlTextRasterHook raster;
    QuorlParagraphRequest *out;
  } cases[] = {
      {"no document", nullptr, 10, "body", test_raster, &request},
      {"empty", document.data(), 0, "body", test_raster, &request},
      {"too long", huge.data(), huge.size(), "body", test_raster, &request},
      {"NUL inside", with_nul.data(), with_nul.size(), "body", test_raster, &request},
      {"no name", document.data(), document.size(), nullptr, test_raster, &request},
      {"no raster", document.data(), document.size(), "body", nullptr, &request},
      {"no request", document.data(), document.size(), "body", test_raster, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[256] = "stale";
    EXPECT_EQ(quorl_ui_paragraph_request(c.document, c.length, c.component, c.raster, c.out, nullptr, nullptr,
                                         nullptr, err),
              0);
    EXPECT_STREQ(err, "Invalid UI document");
  }
  // Without a message buffer the call is refused even though all its other required arguments are
  // good, so the return value is the only sign of it.
  EXPECT_EQ(quorl_ui_paragraph_request(document.data(), document.size(), "body", test_raster, &request, nullptr,
                                       nullptr, nullptr, nullptr),
            0);
}

// A paragraph of 8 points a byte, lines of 25.5 points, wrapped at the request's width.
double last_width = 0;
int measure_calls = 0;
// Stands in for real text measuring with plain arithmetic: 40 bytes are 320 points, and 320 / 124
// = 2.58 rounds up to 3 lines. The line height of 25.5 gives a fractional total of 76.5, which
// makes the layout's rounding up visible. The width is recorded so a test can see which width the
// layout measured at.
int test_height(const char *text, const char *, const YNKTextDesign *, const QuorlParagraphRequest *request,
                double *height) {
  measure_calls++;
  last_width = request->width;
  double lines = std::ceil(8.0 * std::strlen(text) / request->width);
  *height = 25.5 * lines;
  return 1;
}

// The number itself doesn't matter. It only has to stay the same between calls, so that a cached
// entry can be found again.
uint64_t test_revision() { return 7; }

// The hooks outlast a single test, so they are removed after each one. A hook left in place would
// let a later test measure or cache where it expects neither.
class ParagraphContent : public ::testing::Test {
 protected:
  void TearDown() override {
    quorl_ui_paragraph_height_hook(nullptr);
    quorl_ui_paragraph_revision_hook(nullptr);
  }
};

TEST_F(ParagraphContent, ContentHeightComesThroughTheInstalledMeasures) {
  // 40 bytes at 8 points on a 124-point line (136 less the padding across) wrap to 3 lines.
  const std::string text(40, 'w');
  std::string document = doc(kTitle + ",{\"type\":\"text\",\"name\":\"body\",\"text\":\"" + text + "\"" + kStyle +
                             ",\"width\":136,\"paragraph\":{},\"layout\":{\"below\":\"title\",\"height\":\"content\","
                             "\"padding\":[6,3]}}");
  // Without a height hook the bridge installs no measures: the height is refused, not guessed.
  Answer refused = request_of(document);
  EXPECT_EQ(refused.ok, 0);
  // The index is 1 because the title panel is component 0.
  EXPECT_EQ(refused.message, "component 1 (body): \"content\" needs text and a style the raster can draw");

  quorl_ui_paragraph_height_hook(test_height);
  Answer a = request_of(document);
  ASSERT_EQ(a.ok, 1) << a.message;
  EXPECT_EQ(last_width, 124);
  // ceil(3 x 25.5) plus the padding down twice is the component; the request is the inner box.
  EXPECT_EQ(a.request.height, 77);
  EXPECT_EQ(a.request.width, 124);
  EXPECT_EQ(a.x, 0 + 6);
  EXPECT_EQ(a.y, 30 + 3);

  // Removing the hook removes the measures again.
  quorl_ui_paragraph_height_hook(nullptr);
  EXPECT_EQ(request_of(document).message, refused.message);
}

TEST_F(ParagraphContent, RevisionHookReachesTheLayoutCache) {
  // A single line's "content" size is drawn once while the revision keys the layout's cache.
  std::string document = doc("{\"type\":\"text\",\"name\":\"line\",\"text\":\"cached line\"" + kStyle +
                             ",\"layout\":{\"width\":\"content\",\"height\":\"content\"}}," +
                             body("\"x\":0,\"y\":100,\"width\":100,\"height\":40,\"paragraph\":{}"));
  quorl_ui_paragraph_revision_hook(test_revision);
  ASSERT_EQ(request_of(document).ok, 1);
  // Read after the first request, which may have to draw the line to fill the cache. From here on
  // an unchanged count means the cache answered.
  int calls = test_raster_calls;
  ASSERT_EQ(request_of(document).ok, 1);
  EXPECT_EQ(test_raster_calls, calls);
  // Without a revision nothing is cached: every resolve draws the line again.
  quorl_ui_paragraph_revision_hook(nullptr);
  ASSERT_EQ(request_of(document).ok, 1);
  EXPECT_GT(test_raster_calls, calls);
}

}  // namespace
