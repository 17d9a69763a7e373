// The paragraph bridge: requests from a text component's paragraph keys, runs and editing keys
// with every refusal, the paragraph check's messages, and the content height and natural width
// through an installed height hook with the memo keyed by the revision.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "documents/quorl_ui_document.h"
#include "documents/quorl_ui_paragraph.h"
#include "documents/quorl_ui_resolve.h"
#include "tests/documents/resolve_support.h"
#include "text/ynk_text_design.h"

namespace {

// Owns the parsed tree and deletes it at the end of its scope, so items taken from root must not
// be used after that. Text that does not parse leaves root null, which cJSON_Delete accepts.
struct Json {
  explicit Json(const std::string &text) : root(cJSON_Parse(text.c_str())) {}
  ~Json() { cJSON_Delete(root); }
  cJSON *root;
};

// paragraph is inserted as raw JSON, so a test can pass something that is no object, such as 1.
// extra is either empty or starts with its own comma. The box of 100 x 40 and the size of 16 are
// the base for the numbers in the tests below.
std::string component(const std::string &paragraph, const std::string &extra = "") {
  return "{\"type\":\"text\",\"text\":\"h\xc3\xa9llo world\",\"x\":5,\"y\":6,\"width\":100,\"height\":40,"
         "\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":16},\"paragraph\":" +
         paragraph + extra + "}";
}

// Calls the bridge directly, without any layout: the box is the component's own width and height,
// so both keys must be present. The tree is gone when this returns, and callers look only at the
// plan.
int request_of(const std::string &json, QuorlParagraphPlan *plan, double density = 1) {
  Json c(json);
  EXPECT_NE(c.root, nullptr) << json;
  // The design is built here at size 16 and the given density. The component's style text is not
  // parsed by this helper, so changing the style in the JSON alone would not change the design
  // that is passed.
  YNKTextDesign d = ynk_text_recipe(0, 16, density);
  return qu_paragraph_request(cJSON_GetObjectItemCaseSensitive(c.root, "paragraph"), c.root, &d, plan,
                              cJSON_GetObjectItemCaseSensitive(c.root, "width")->valuedouble,
                              cJSON_GetObjectItemCaseSensitive(c.root, "height")->valuedouble);
}

// Starts with three paragraphs that are accepted, then breaks one rule at a time, mostly with a
// value just past its limit.
TEST(ParagraphRequest, PlanRefusals) {
  // The box cases follow from 100 x 40. An inset of 20 takes 2 x 20 = 40 from the height and
  // leaves nothing, and [10,19.6] leaves 40 - 39.2 = 0.8, under the one point that is needed.
  // scrollY is refused when scroll is false just as when it is missing, even at 0.
  const struct {
    const char *name;
    std::string paragraph, extra;
    double density;
    int ok;
  } cases[] = {
      {"empty", "{}", "", 1, 1},
      {"everything", "{\"align\":\"right\",\"minFontSize\":8,\"shrinkStep\":0.5,\"lineHeight\":1.5,\"tracking\":-0.5,\"maxLines\":3}", "", 1, 1},
      {"scrolling", "{\"scroll\":true,\"scrollY\":1000000}", "", 1, 1},
      {"another member", "{\"fontSize\":12}", "", 1, 0},
      {"scroll not a boolean", "{\"scroll\":1}", "", 1, 0},
      {"scroll with minFontSize", "{\"scroll\":true,\"minFontSize\":8}", "", 1, 0},
      {"scroll with shrinkStep", "{\"scroll\":true,\"shrinkStep\":1}", "", 1, 0},
      {"scrollY without scroll", "{\"scrollY\":0}", "", 1, 0},
      {"scrollY with scroll false", "{\"scroll\":false,\"scrollY\":0}", "", 1, 0},
      {"scrollY past 1000000", "{\"scroll\":true,\"scrollY\":1000001}", "", 1, 0},
      {"maxLines with scroll", "{\"scroll\":true,\"maxLines\":2}", "", 1, 0},
      {"maxLines 2.5", "{\"maxLines\":2.5}", "", 1, 0},
      {"maxLines 1001", "{\"maxLines\":1001}", "", 1, 0},
      {"minFontSize above the size", "{\"minFontSize\":17}", "", 1, 0},
      {"minFontSize 0.5", "{\"minFontSize\":0.5}", "", 1, 0},
      {"shrinkStep 0.2", "{\"shrinkStep\":0.2}", "", 1, 0},
      {"align middle", "{\"align\":\"middle\"}", "", 1, 0},
      {"align a number", "{\"align\":1}", "", 1, 0},
      {"lineHeight 0.4", "{\"lineHeight\":0.4}", "", 1, 0},
      {"tracking 0.6", "{\"tracking\":0.6}", "", 1, 0},
      {"tracking a string", "{\"tracking\":\"0\"}", "", 1, 0},
      {"inset negative", "{}", ",\"contentInset\":-1", 1, 0},
      {"inset of one", "{}", ",\"contentInset\":[1]", 1, 0},
      {"inset a string", "{}", ",\"contentInset\":\"1\"", 1, 0},
      {"inset eating the box", "{}", ",\"contentInset\":20", 1, 0},
      {"inset leaving under a point", "{}", ",\"contentInset\":[10,19.6]", 1, 0},
      {"box past 4096 pixels", "{}", "", 41, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlParagraphPlan plan;
    if (c.density > 4) {
      // A design at density 41 is no real design; it stands for a box too large at its density.
      Json j(component(c.paragraph, c.extra));
      YNKTextDesign d = ynk_text_recipe(0, 16, 1);
      // The density is set on a finished design instead of being passed to the recipe. 100 points
      // at 41 pixels a point are 4100 pixels, just over the 4096 limit, while the height of 40 x
      // 41 = 1640 would fit.
      d.style.density = 41;
      EXPECT_EQ(qu_paragraph_request(cJSON_GetObjectItemCaseSensitive(j.root, "paragraph"), j.root, &d, &plan, 100, 40),
                c.ok);
      continue;
    }
    EXPECT_EQ(request_of(component(c.paragraph, c.extra), &plan, c.density), c.ok);
  }
  QuorlParagraphPlan plan;
  YNKTextDesign small = ynk_text_recipe(0, 16, 1);
  // The design's own size has a lower limit too, so an empty paragraph with nothing wrong in it is
  // refused at 0.5.
  small.style.font_size = 0.5;
  Json j(component("{}"));
  EXPECT_FALSE(qu_paragraph_request(cJSON_GetObjectItemCaseSensitive(j.root, "paragraph"), j.root, &small, &plan, 100, 40));
}

// Reads the plan back field by field, first for a paragraph that may shrink and then for one that
// scrolls, since the two fill the smallest size differently.
TEST(ParagraphRequest, PlanFields) {
  QuorlParagraphPlan plan;
  ASSERT_TRUE(request_of(component("{\"align\":\"center\",\"minFontSize\":9,\"shrinkStep\":2,\"lineHeight\":2,\"tracking\":0.1,\"maxLines\":4}",
                                   ",\"contentInset\":[10,4]"),
                         &plan));
  // A reference into plan, not a copy, so after the second request below it would show the new
  // values.
  const QuorlParagraphRequest &r = plan.request;
  // An inset pair is across first, then down. Each is taken off twice, giving 100 - 20 = 80 and 40
  // - 8 = 32.
  EXPECT_EQ(plan.inset_x, 10);
  EXPECT_EQ(plan.inset_y, 4);
  EXPECT_EQ(r.width, 80);
  EXPECT_EQ(r.height, 32);
  EXPECT_EQ(r.font_size, 16);
  EXPECT_EQ(r.min_font_size, 9);
  EXPECT_EQ(r.shrink_step, 2);
  EXPECT_EQ(r.align, 1u);
  EXPECT_EQ(r.line_height, 2);
  EXPECT_EQ(r.tracking, 0.1);
  EXPECT_EQ(r.max_lines, 4u);
  EXPECT_EQ(r.editing, 0u);
  EXPECT_EQ(r.runs, nullptr);
  EXPECT_STREQ(r.font_key, "");

  // A single number is the inset on both axes: 100 - 6 = 94 and 40 - 6 = 34. The plan is reused,
  // so the values of the first paragraph have to be overwritten, including its step of 2 and
  // smallest size of 9.
  ASSERT_TRUE(request_of(component("{\"scroll\":true,\"scrollY\":12}", ",\"contentInset\":3"), &plan));
  EXPECT_EQ(plan.request.scroll, 1u);
  EXPECT_EQ(plan.request.scroll_y, 12);
  EXPECT_EQ(plan.request.min_font_size, 16);  // a scrolling paragraph never shrinks
  EXPECT_EQ(plan.request.shrink_step, 1);
  EXPECT_EQ(plan.request.width, 94);
  EXPECT_EQ(plan.request.height, 34);
}

TEST(ParagraphRequest, Runs) {
  // The text is 12 bytes: "h", "é" (2 bytes), "llo world".
  const struct {
    const char *name;
    const char *runs;
    int ok;
    uint32_t count, first_flags;
  } cases[] = {
      {"none", nullptr, 1, 0, 0},
      {"bold", "[[0,3,1]]", 1, 1, 1},
      {"a colour", "[[0,3,1,[1,0,0]]]", 1, 1, 0xFF000011u},
      {"a colour with alpha", "[[0,3,0,[0,0.5,1,0.2]]]", 1, 1, 0x0080FF10u},
      {"not on boundaries", "[[2,3,1]]", 1, 1, 1},
      {"ending at the text's length", "[[0,12,8]]", 1, 1, 8},
      {"flags 16", "[[0,3,16]]", 0, 0, 0},
      {"one past the text", "[[0,13,1]]", 0, 0, 0},
      {"empty", "[[3,3,1]]", 0, 0, 0},
      {"backwards", "[[4,3,1]]", 0, 0, 0},
      {"negative", "[[-1,3,1]]", 0, 0, 0},
      {"not whole", "[[0,2.5,1]]", 0, 0, 0},
      {"two members", "[[0,3]]", 0, 0, 0},
      {"five members", "[[0,3,1,[1,1,1],1]]", 0, 0, 0},
      {"a colour over 1", "[[0,3,1,[1.5,0,0]]]", 0, 0, 0},
      {"a colour of two", "[[0,3,1,[1,0]]]", 0, 0, 0},
      {"a colour of strings", "[[0,3,1,[\"1\",0,0]]]", 0, 0, 0},
      {"not an array", "{}", 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A null runs entry leaves the key out altogether, which is accepted and gives a count of 0.
    Json j(component("{}", c.runs != nullptr ? std::string(",\"runs\":") + c.runs : ""));
    QuorlParagraphPlan plan;
    // Prepares the plan from a component without runs, so the runs checked below can only come
    // from the qu_runs call.
    ASSERT_TRUE(request_of(component("{}"), &plan));
    EXPECT_EQ(qu_runs(j.root, "h\xc3\xa9llo world", &plan), c.ok);
    if (c.ok) {
      EXPECT_EQ(plan.request.run_count, c.count);
      if (c.count > 0) {
        // The request points at the plan's runs instead of holding its own, so the plan has to
        // stay in place for as long as the request is used.
        EXPECT_EQ(plan.request.runs, plan.runs);
        EXPECT_EQ(plan.runs[0].flags, c.first_flags);
      }
    }
  }
  std::string many = "[";
  // Builds 257 equal runs, one more than the limit. They may repeat the same range, so only their
  // number can be the reason for a refusal.
  for (int i = 0; i < 257; i++) many += std::string(i ? "," : "") + "[0,1,1]";
  many += "]";
  QuorlParagraphPlan plan;
  // Cuts the last 9 characters, which are the 8 of ",[0,1,1]" and the closing bracket, then closes
  // the list again with 256 runs in it.
  Json at_limit(component("{}", ",\"runs\":" + many.substr(0, many.size() - 9) + "]"));
  EXPECT_TRUE(qu_runs(at_limit.root, "abc", &plan));
  EXPECT_EQ(plan.request.run_count, 256u);
  Json over(component("{}", ",\"runs\":" + many));
  EXPECT_FALSE(qu_runs(over.root, "abc", &plan));
}

// Checks how the caret, composing and selection keys depend on each other. Composing needs a caret
// within its range, while a selection can do without a caret.
TEST(ParagraphRequest, Editing) {
  const char *text = "h\xc3\xa9llo";  // 6 bytes, byte 2 inside "é"
  // The boundaries of the text are 0, 1, 3, 4, 5 and 6. Rows that are refused leave out the
  // remaining numbers, which are then 0 and are not looked at. A caret of 3 lies within [1,4] and
  // one of 5 does not. A selection may be collapsed, as [3,3] is, but may not run backwards.
  const struct {
    const char *name;
    const char *keys;
    int ok;
    uint32_t editing, caret, hidden, c0, c1, s0, s1;
  } cases[] = {
      {"none", "", 1, 0, 0, 0, 0, 0, 0, 0},
      {"a caret", ",\"caret\":3", 1, 1, 3, 0, 0, 0, 0, 0},
      {"a caret at the end", ",\"caret\":6", 1, 1, 6, 0, 0, 0, 0, 0},
      {"a caret inside a character", ",\"caret\":2", 0},
      {"a caret past the text", ",\"caret\":7", 0},
      {"a caret not whole", ",\"caret\":1.5", 0},
      {"a caret in composing", ",\"caret\":3,\"composing\":[1,4]", 1, 1, 3, 0, 1, 4, 0, 0},
      {"composing without the caret", ",\"caret\":5,\"composing\":[1,4]", 0},
      {"composing backwards", ",\"caret\":3,\"composing\":[4,1]", 0},
      {"composing inside a character", ",\"caret\":3,\"composing\":[2,4]", 0},
      {"composing without a caret", ",\"composing\":[1,4],\"selection\":[1,4]", 0},
      {"a selection without a caret", ",\"selection\":[1,4]", 1, 1, 0, 1, 0, 0, 1, 4},
      {"a collapsed selection", ",\"caret\":1,\"selection\":[3,3]", 1, 1, 1, 0, 0, 0, 3, 3},
      {"a backward selection", ",\"caret\":1,\"selection\":[4,1]", 0},
      {"a selection of three", ",\"caret\":1,\"selection\":[1,2,3]", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The component's own text is the longer "héllo world", but the offsets are checked against
    // the text passed to qu_editing. That is why a caret of 7 is refused here, although it would
    // fit the component.
    Json j(component("{}", c.keys));
    // Starts zeroed, so the zeros expected for absent keys hold whether or not the call writes
    // them.
    QuorlParagraphRequest r = {};
    EXPECT_EQ(qu_editing(j.root, text, &r), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.editing, c.editing);
      EXPECT_EQ(r.caret, c.caret);
      EXPECT_EQ(r.caret_hidden, c.hidden);
      EXPECT_EQ(r.composing_start, c.c0);
      EXPECT_EQ(r.composing_end, c.c1);
      EXPECT_EQ(r.selection_start, c.s0);
      EXPECT_EQ(r.selection_end, c.s1);
    }
  }
}

// Each group of keys has one message that states its whole rule, whichever part was broken. When
// several groups are wrong the editing message comes before the one for the runs, so a caller sees
// one problem at a time.
TEST(ParagraphRequest, CheckMessages) {
  const std::string paragraph =
      "paragraph takes align with minFontSize and shrinkStep, or scroll with scrollY, lineHeight 0.5..4 times "
      "the size and tracking -0.5..0.5 ems, and lays out within the raster at its density (4096 pixels a side)";
  const std::string editing =
      "caret is a byte offset landing on a character boundary, composing is [start,end] on boundaries with the "
      "caret inside it, and a selection [start,end] on boundaries runs forward";
  const std::string runs =
      "runs is a list of [start,end,flags] or [start,end,flags,[r,g,b]]: byte ranges within the text, start "
      "before end, flags 1 bold, 2 italic, 4 code, 8 strike, a colour 0..1";
  const struct {
    const char *name;
    std::string json;
    std::string message;
  } cases[] = {
      {"accepted", component("{\"align\":\"center\"}", ",\"caret\":1,\"runs\":[[0,3,1]]"), ""},
      {"a paragraph key", component("{\"fontSize\":12}"), paragraph},
      {"a caret", component("{}", ",\"caret\":2"), editing},
      {"runs", component("{}", ",\"runs\":[[0,3,16]]"), runs},
      {"a caret and runs both wrong: the caret first", component("{}", ",\"caret\":2,\"runs\":[[0,3,16]]"), editing},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Json j(c.json);
    char err[256] = "";
    // An empty expected message stands for acceptance, so the result is derived from it and not
    // listed separately.
    EXPECT_EQ(quorl_ui_paragraph_check(nullptr, j.root, err), c.message.empty() ? 1 : 0);
    // The buffer has room for 255 characters and a terminator, so a longer message would be
    // compared by the part that fits.
    EXPECT_EQ(err, c.message.substr(0, 255));
  }
}

// Shows the same check at work inside a whole document. It is reached through the hook, and the
// document check puts the component's index and name in front of its message.
TEST(ParagraphRequest, DocumentCheckWithTheHook) {
  QuorlUiCheckHooks hooks{};
  hooks.paragraph = quorl_ui_paragraph_check;
  const std::string head = "{\"version\":1,\"width\":200,\"height\":100,\"components\":[";
  const std::string good = head + component("{\"align\":\"center\"}", ",\"name\":\"note\"") + "]}";
  const std::string bad = head + component("{}", ",\"name\":\"note\",\"caret\":2") + "]}";
  char err[256];
  EXPECT_TRUE(quorl_ui_document_check(good.data(), good.size(), &hooks, err)) << err;
  EXPECT_FALSE(quorl_ui_document_check(bad.data(), bad.size(), &hooks, err));
  // Searching backwards from position 0 can only match at the very start, so this tests the
  // beginning of the message and leaves the rest open.
  EXPECT_EQ(std::string(err).rfind("Component 0 (note): caret is a byte offset", 0), 0u) << err;
}

// A height hook over a made-up face: every byte is half the size wide, lines of 1.25 x size.
int measure_calls = 0;
int fake_height(const char *text, const char *, const YNKTextDesign *, const QuorlParagraphRequest *r, double *h) {
  measure_calls++;
  double per_line = std::floor(r->width / (r->font_size * 0.5));
  // A width below one byte, such as 6 points at size 16, can't be measured. Refusing here also
  // keeps the division below from dividing by zero.
  if (per_line < 1) return 0;
  double lines = std::ceil(std::strlen(text) / per_line);
  *h = std::fmax(lines, 1) * std::ceil(r->font_size * 1.25);
  return 1;
}
// Gives the same heights as fake_height from a different function, so a new measurement after
// switching hooks is due to the switch and not to a different result.
int other_height(const char *t, const char *k, const YNKTextDesign *d, const QuorlParagraphRequest *r, double *h) {
  return fake_height(t, k, d, r, h);
}
// Not reset between tests. They depend on it staying the same or changing, never on its value.
uint64_t revision = 1;
uint64_t fake_revision() { return revision; }

class ParagraphMeasure : public ::testing::Test {
 protected:
  // Installs both hooks before each test and sets the count to 0 afterwards, so a test counts only
  // its own measurements.
  void SetUp() override {
    quorl_ui_paragraph_height_hook(fake_height);
    quorl_ui_paragraph_revision_hook(fake_revision);
    measure_calls = 0;
  }
  void TearDown() override {
    quorl_ui_paragraph_height_hook(nullptr);
    quorl_ui_paragraph_revision_hook(nullptr);
  }
};

TEST_F(ParagraphMeasure, ContentHeight) {
  // The width is that of the whole component. In the first row the inset leaves 196 of 200 points,
  // room for 24 bytes, so one line of 20 plus twice the 3 down gives 26. A scrolling paragraph has
  // no content height, and the last row's 6 points are too narrow for the hook, whose refusal is
  // passed on.
  const struct {
    const char *name;
    std::string json;
    double width;
    int ok;
    double height;
  } cases[] = {
      {"one line", component("{}", ",\"contentInset\":[2,3]"), 200, 1, 20 + 6},
      {"two lines", component("{}"), 80, 1, 40},
      {"scrolling", component("{\"scroll\":true}"), 200, 0, 0},
      {"no paragraph object", component("1"), 200, 0, 0},
      {"a request refused", component("{\"fontSize\":3}"), 200, 0, 0},
      {"the hook refusing", component("{}"), 6, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Json j(c.json);
    double h = -1;
    EXPECT_EQ(quorl_ui_paragraph_content(j.root, &h, c.width), c.ok);
    if (c.ok) {
      EXPECT_EQ(h, c.height);
    }
  }
  Json j(component("{}"));
  double h = 0;
  // With no hook there is nothing to measure with, so a component that was fine a moment ago is
  // refused.
  quorl_ui_paragraph_height_hook(nullptr);
  EXPECT_FALSE(quorl_ui_paragraph_content(j.root, &h, 200));
}

// The count of calls to the hook shows when a height was remembered and when it was measured
// again. The steps build on each other, so each expected count includes those before it.
TEST_F(ParagraphMeasure, MemoFollowsRevisionAndHooks) {
  Json j(component("{}"));
  double h = 0;
  ASSERT_TRUE(quorl_ui_paragraph_content(j.root, &h, 200));
  ASSERT_TRUE(quorl_ui_paragraph_content(j.root, &h, 200));
  EXPECT_EQ(measure_calls, 1);
  ASSERT_TRUE(quorl_ui_paragraph_content(j.root, &h, 201));  // another width
  EXPECT_EQ(measure_calls, 2);
  revision++;  // new fonts or locale: older entries are unreachable
  ASSERT_TRUE(quorl_ui_paragraph_content(j.root, &h, 200));
  EXPECT_EQ(measure_calls, 3);
  quorl_ui_paragraph_height_hook(fake_height);  // the same hook keeps the memo
  ASSERT_TRUE(quorl_ui_paragraph_content(j.root, &h, 200));
  EXPECT_EQ(measure_calls, 3);
  quorl_ui_paragraph_height_hook(other_height);  // another clears it
  ASSERT_TRUE(quorl_ui_paragraph_content(j.root, &h, 200));
  EXPECT_EQ(measure_calls, 4);
  Json edited(component("{}", ",\"runs\":[[0,1,1]]"));  // the runs are part of the key
  ASSERT_TRUE(quorl_ui_paragraph_content(edited.root, &h, 200));
  EXPECT_EQ(measure_calls, 5);
  quorl_ui_paragraph_revision_hook(nullptr);  // without a revision nothing is kept
  ASSERT_TRUE(quorl_ui_paragraph_content(j.root, &h, 200));
  ASSERT_TRUE(quorl_ui_paragraph_content(j.root, &h, 200));
  // Two equal requests add two calls, taking the count from 5 to 7, where the same pair at the
  // start of the test added only one.
  EXPECT_EQ(measure_calls, 7);
}

// The layout reaches the height hook through the bridge's installers alone.
TEST_F(ParagraphMeasure, InstalledIntoTheLayout) {
  // The layout keys replace the component's fixed size of 100 x 40: the width becomes the
  // document's 400, and the height has to be measured.
  const std::string document = "{\"version\":1,\"width\":400,\"height\":300,\"components\":[" +
                               component("{}", ",\"layout\":{\"width\":\"stretch\",\"height\":\"content\"}") +
                               "]}";
  // Returns either the height or the error as text, so a failed resolve appears in the comparison
  // below with its reason.
  auto laid_height = [&]() {
    std::string out = resolve_text(document, nullptr, nullptr);
    if (out.rfind("error: ", 0) == 0) return out;
    Json tree(out);
    return std::to_string(json_at(tree.root, "components.0.height")->valuedouble);
  };
  EXPECT_EQ(laid_height(), std::to_string(20.0));  // one line at 400 points
  // Only a lower bound, because how many times the layout measures is not part of what is promised
  // here.
  EXPECT_GE(measure_calls, 1);
  quorl_ui_paragraph_height_hook(nullptr);
  EXPECT_EQ(laid_height().rfind("error: ", 0), 0u);
}

TEST_F(ParagraphMeasure, NaturalWidth) {
  // "héllo world" is 12 bytes: one line of 12 x 8 = 96 points at 16 points.
  Json j(component("{}"));
  double w = 0;
  ASSERT_TRUE(quorl_ui_paragraph_natural_width(j.root, &w, 300));
  // The exact width of 96 gives 96 x 1.02 + 2 = 99.92, rounded up to 100. The upper bound allows
  // the width found to be half a point over, which gives 100.43 and so 101.
  EXPECT_GE(w, std::ceil(96 * 1.02 + 2));
  EXPECT_LE(w, std::ceil(96.5 * 1.02 + 2));
  int calls = measure_calls;
  ASSERT_TRUE(quorl_ui_paragraph_natural_width(j.root, &w, 300));
  EXPECT_EQ(measure_calls, calls);  // memoised
  // Less room than the 100 or so points wanted. The result is cut to the room, even though a
  // result for the same component with more room is already remembered.
  ASSERT_TRUE(quorl_ui_paragraph_natural_width(j.root, &w, 97));
  EXPECT_EQ(w, 97);  // never wider than the room
  // Room of less than a point is refused instead of giving a tiny width, and so is a call with
  // nowhere to put the result.
  EXPECT_FALSE(quorl_ui_paragraph_natural_width(j.root, &w, 0.5));
  EXPECT_FALSE(quorl_ui_paragraph_natural_width(j.root, nullptr, 300));
}

}  // namespace
