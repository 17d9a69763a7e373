// Texts, edits and document parameters: remembered texts, refusals with the document bytes
// unchanged, carets, text keys, sources, resizes, paragraph scrolls and anchors.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "scene_support.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_text.h"

namespace {

// Has no src and no style; the source test relies on the missing src, and the resize tests on the
// 20x20 box at 0,30.
const std::string kPanel =
    "{\"type\":\"panel\",\"name\":\"pic\",\"x\":0,\"y\":30,\"width\":20,\"height\":20,\"radius\":0}";
// Names a template, which makes it a valid target for engine_ui_param. No test here puts a file
// for "t" in the fake.
const std::string kTemplate =
    "{\"type\":\"panel\",\"name\":\"tpl\",\"template\":\"t\",\"x\":0,\"y\":60,\"width\":20,"
    "\"height\":10,\"radius\":0}";

// Gives each test a new scene with one instance, h, of a 200x100 document holding title, other and
// pic in that order. The order matters, since layout messages give a component's index counted
// from 0.
class Edits : public ::testing::Test {
 protected:
  void SetUp() override {
    ui = fake_scene(&fake);
    h = load(doc_of(text_component("title", "Hi") + "," + text_component("other", "x") + "," + kPanel));
  }
  // Runs before the members are destroyed, so callbacks made while the scene is freed still find
  // fake alive.
  void TearDown() override { engine_ui_free(ui); }
  EngineUiHandle load(const std::string &doc) {
    // The document comes from the string, not from fake.files. The path still matters: some
    // refusals start with its last part, as in "card.json: caret refused".
    EngineUiHandle handle = engine_ui_load_text(ui, "ui/card.json", doc.c_str(), err);
    // A failed load is reported but does not stop the test, because ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_NE(handle, 0) << err;
    return handle;
  }
  std::string component_member(const char *name, const char *key) {
    cJSON *doc = cJSON_Parse(document_of(ui, h).c_str());
    cJSON *components = cJSON_GetObjectItemCaseSensitive(doc, "components");
    std::string out = "<none>";
    cJSON *item = nullptr;
    cJSON_ArrayForEach(item, components) {
      const cJSON *n = cJSON_GetObjectItemCaseSensitive(item, "name");
      if (!cJSON_IsString(n) || strcmp(n->valuestring, name) != 0) continue;
      const cJSON *v = cJSON_GetObjectItemCaseSensitive(item, key);
      if (v) {
        char *p = cJSON_PrintUnformatted(v);
        out = p;
        cJSON_free(p);
      }
      break;
    }
    cJSON_Delete(doc);
    return out;
  }
  FakeBackend fake;
  EngineUi *ui = nullptr;
  EngineUiHandle h = 0;
  char err[256] = "";
};

TEST_F(Edits, RememberedTextsAnswerWithoutParsing) {
  ASSERT_EQ(engine_ui_text(ui, h, "title", "Hello", err), 1) << err;
  EXPECT_EQ(component_member("title", "text"), "\"Hello\"");
  // The two counters tell apart what a return of 1 hides: reads rises when a set has to look at
  // the document, revision when a commit changes it. Setting the same text again must move
  // neither.
  uint64_t revision = instance_of(ui, h)->revision, reads = engine_ui_text_reads(ui);
  ASSERT_EQ(engine_ui_text(ui, h, "title", "Hello", err), 1);
  EXPECT_EQ(engine_ui_text_reads(ui), reads);
  EXPECT_EQ(instance_of(ui, h)->revision, revision);
  // Another text's change keeps title remembered (only that component changed).
  ASSERT_EQ(engine_ui_text(ui, h, "other", "y", err), 1);
  reads = engine_ui_text_reads(ui);
  ASSERT_EQ(engine_ui_text(ui, h, "title", "Hello", err), 1);
  EXPECT_EQ(engine_ui_text_reads(ui), reads);
  // Any other change to the document makes the next set edit again (and find it unchanged).
  EngineUiResize size = {"pic", 30, 0};
  ASSERT_EQ(engine_ui_resize(ui, h, &size, 1, err), 1) << err;
  // Taken again after the resize, which was a commit of its own. The next set then costs one read,
  // yet finds the same text and commits nothing.
  revision = instance_of(ui, h)->revision;
  ASSERT_EQ(engine_ui_text(ui, h, "title", "Hello", err), 1);
  EXPECT_EQ(engine_ui_text_reads(ui), reads + 1);
  EXPECT_EQ(instance_of(ui, h)->revision, revision);
}

TEST_F(Edits, RememberedTextLimits) {
  // A text of 192 bytes is applied but not remembered.
  std::string long_text(192, 'a');
  ASSERT_EQ(engine_ui_text(ui, h, "title", long_text.c_str(), err), 1) << err;
  uint64_t reads = engine_ui_text_reads(ui);
  // The repeat costs a read, which shows that it was not answered from a remembered entry.
  ASSERT_EQ(engine_ui_text(ui, h, "title", long_text.c_str(), err), 1);
  EXPECT_EQ(engine_ui_text_reads(ui), reads + 1);
  EXPECT_EQ(instance_of(ui, h)->remembered_count, 0);
  // A 49th component text takes entry (revision mod 48).
  std::string components;
  // The texts start as "-" and are set to "v" below, so each set is a real change and not an
  // unchanged one.
  for (int i = 0; i < 49; i++) {
    if (i) components += ',';
    components += text_component(numbered("t", i), "-");
  }
  EngineUiHandle many = load(doc_of(components));
  for (int i = 0; i < 49; i++)
    ASSERT_EQ(engine_ui_text(ui, many, numbered("t", i).c_str(), "v", err), 1) << err;
  // The array is full at 48, so the last text replaces an entry instead of adding one. With one
  // commit for each of the 49 sets, revision is 49 and t48 sits in entry 49 % 48 = 1.
  EngineUiInstance *in = instance_of(ui, many);
  EXPECT_EQ(in->remembered_count, 48);
  EXPECT_STREQ(in->remembered[in->revision % 48].name, "t48");
}

TEST_F(Edits, RefusalsLeaveTheDocumentAlone) {
  // One byte over 256 KiB (262144), while big is exactly at it; the pair pins both sides of the
  // text limit.
  std::string huge(262145, 'a');
  std::string big(262144, 'b');
  // A caret of -1 means no caret, so these rows fail on the component alone. The second name is 64
  // bytes long.
  static const struct {
    const char *name;
    const char *component;
    int caret;
    const char *expected;
  } cases[] = {
      {"empty name", "", -1, "component name length"},
      {"64-byte name", "0123456789012345678901234567890123456789012345678901234567890123", -1,
       "component name length"},
      {"no such component", "nope", -1, "no text component of that name"},
      {"not a text", "pic", -1, "no text component of that name"},
  };
  const std::string before = document_of(ui, h);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_ui_edit(ui, h, c.component, "x", c.caret, 0, 0, err), 0);
    EXPECT_STREQ(err, c.expected);
    EXPECT_EQ(document_of(ui, h), before);
  }
  // Refused because there is no caret; the Carets test shows the same empty text accepted with a
  // caret at 0.
  EXPECT_EQ(engine_ui_text(ui, h, "title", "", err), 0);
  EXPECT_STREQ(err, "a text component cannot be empty; show a placeholder state instead");
  EXPECT_EQ(engine_ui_text(ui, h, "title", huge.c_str(), err), 0);
  EXPECT_STREQ(err, "text length");
  // Four texts of 256 KiB: the fourth pushes the document past 1 MiB.
  ASSERT_EQ(engine_ui_text(ui, h, "title", big.c_str(), err), 1) << err;
  ASSERT_EQ(engine_ui_text(ui, h, "other", big.c_str(), err), 1) << err;
  // Three texts of 262144 bytes come to 786432 and still load. The fourth brings the texts alone
  // to 1048576, which is 1 MiB before any of the JSON around them is counted.
  EngineUiHandle four = load(doc_of(text_component("a", big) + "," + text_component("b", big) + "," +
                                    text_component("c", big) + "," + text_component("d", "x")));
  const std::string four_before = document_of(ui, four);
  EXPECT_EQ(engine_ui_text(ui, four, "d", big.c_str(), err), 0);
  EXPECT_STREQ(err, "document over its size limit");
  EXPECT_EQ(document_of(ui, four), four_before);
  EXPECT_EQ(engine_ui_text(ui, 99, "title", "x", err), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
  // Marks the buffer, which still holds the previous refusal's message, so the check can tell
  // whether the call wrote to it.
  err[0] = 'z';
  EXPECT_EQ(engine_ui_text(ui, h, nullptr, "x", err), 0);
  EXPECT_EQ(err[0], 'z');  // no message
}

TEST_F(Edits, ACommitTheResolverRefusesChangesNothing) {
  // A component pushed past the document's edge does not lay out; the commit reports the
  // resolver's own message without the instance name.
  const std::string before = document_of(ui, h);
  // 5000 is under the 16384 limit on a side, so the request passes the argument checks and fails
  // only in layout, where the box runs past the width of 200. Index 2 is pic, the third component.
  EngineUiResize wide = {"pic", 5000, 0};
  EXPECT_EQ(engine_ui_resize(ui, h, &wide, 1, err), 0);
  EXPECT_STREQ(err, "component 2 (pic): box 0,30 5000x20 leaves the 200x100 document");
  EXPECT_EQ(document_of(ui, h), before);
  // A refused commit must not advance the revision either, since the count is how these tests tell
  // whether anything was changed.
  EXPECT_EQ(instance_of(ui, h)->revision, 0u);
}

// A text laid out as a paragraph, which a caret edit needs.
const std::string kStyle = "\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":20}";
// Written without commas at either end, like kStyle; the tests join the two with one.
const std::string kParagraph = "\"paragraph\":{}";

TEST_F(Edits, Carets) {
  EngineUiHandle p = load(doc_of(text_component("body", "Hi", kStyle + "," + kParagraph)));
  h = p;  // component_member reads h
  ASSERT_EQ(engine_ui_edit(ui, p, "body", "", 0, 0, 0, err), 1) << err;  // empty with a caret
  // The numbers after the text are the caret and then the start and end of the composing run, all
  // offsets into the text.
  ASSERT_EQ(engine_ui_edit(ui, p, "body", "abc", 2, 0, 2, err), 1) << err;
  EXPECT_EQ(component_member("body", "caret"), "2");
  EXPECT_EQ(component_member("body", "composing"), "[0,2]");
  uint64_t revision = instance_of(ui, p)->revision;
  // Text, caret and composing run all match what is stored, so the edit succeeds without a commit.
  ASSERT_EQ(engine_ui_edit(ui, p, "body", "abc", 2, 0, 2, err), 1);
  EXPECT_EQ(instance_of(ui, p)->revision, revision);
  // No caret (-1), an empty composing run (0 to 0) and a selection from 1 to 3. Members for the
  // absent parts are removed from the document, not left with their old values.
  EngineUiTextView view = {-1, 0, 0, 1, 3};
  ASSERT_EQ(engine_ui_edit_view(ui, p, "body", "abc", &view, err), 1) << err;
  EXPECT_EQ(component_member("body", "caret"), "<none>");
  EXPECT_EQ(component_member("body", "composing"), "<none>");
  EXPECT_EQ(component_member("body", "selection"), "[1,3]");
  // A null view with the same text still counts as an edit: it takes the selection away.
  ASSERT_EQ(engine_ui_edit_view(ui, p, "body", "abc", nullptr, err), 1);
  EXPECT_EQ(component_member("body", "selection"), "<none>");
}

// In the last row the text is three bytes, h at 0 and a two-byte character at 1 and 2, so caret 2
// falls between the bytes of one character. The offsets are bytes, not characters.
TEST_F(Edits, ACaretEditThatGivesNoParagraphRequestIsRefused) {
  // Each resolves (the edit without a caret is accepted) but lays out no paragraph request.
  static const struct {
    const char *name;
    std::string members;
    const char *text;
    int caret;
    const char *expected;
  } cases[] = {
      {"no style", kParagraph, "abc", 1, "card.json: caret refused"},
      {"no paragraph", kStyle, "abc", 1, "card.json: body is not a text component with a paragraph"},
      {"caret inside a character", kStyle + "," + kParagraph, "h\xc3\xa9", 2,
       "card.json: body has a caret or composing run that is not on a boundary"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EngineUiHandle p = load(doc_of(text_component("body", "Hi", c.members)));
    const std::string before = document_of(ui, p);
    EXPECT_EQ(engine_ui_edit(ui, p, "body", c.text, c.caret, 0, 0, err), 0);
    EXPECT_STREQ(err, c.expected);
    EXPECT_EQ(document_of(ui, p), before);
    EXPECT_EQ(instance_of(ui, p)->revision, 0u);
    // The same caret through the view call must give the same message. The selection 0 to 1 lies
    // on boundaries in all the rows, so the caret remains the cause.
    EngineUiTextView view = {c.caret, 0, 0, 0, 1};
    EXPECT_EQ(engine_ui_edit_view(ui, p, "body", c.text, &view, err), 0);
    EXPECT_STREQ(err, c.expected);
    EXPECT_EQ(document_of(ui, p), before);
    // The same text without a view is accepted, which proves that the caret caused the refusals.
    // It is the first commit on this instance, hence revision 1.
    ASSERT_EQ(engine_ui_edit_view(ui, p, "body", c.text, nullptr, err), 1) << err;
    EXPECT_EQ(instance_of(ui, p)->revision, 1u);
  }
}

TEST_F(Edits, SettingATextTakesItsKeyAway) {
  EngineUiHandle keyed = load(doc_of(text_component("title", "Hi", "\"textKey\":\"greeting\"")));
  uint64_t revision = instance_of(ui, keyed)->revision;
  ASSERT_EQ(engine_ui_text(ui, keyed, "title", "Yo", err), 1) << err;
  // One call moves the revision by 2 here, so code that watches it should test for a change and
  // not for a step of one.
  EXPECT_EQ(instance_of(ui, keyed)->revision, revision + 2);
  EXPECT_EQ(document_of(ui, keyed).find("textKey"), std::string::npos);
}

TEST_F(Edits, Sources) {
  // With no source changed so far there is nothing to go back to: the call succeeds and commits
  // nothing.
  EXPECT_EQ(engine_ui_source(ui, h, "pic", nullptr, err), 1);  // nothing authored yet
  EXPECT_EQ(instance_of(ui, h)->revision, 0u);
  ASSERT_EQ(engine_ui_source(ui, h, "pic", "a.png", err), 1) << err;
  EXPECT_EQ(component_member("pic", "src"), "\"a.png\"");
  // A null src means going back to the authored one, not storing null. The panel was written
  // without a src, so the member disappears.
  ASSERT_EQ(engine_ui_source(ui, h, "pic", nullptr, err), 1) << err;
  EXPECT_EQ(component_member("pic", "src"), "<none>");  // the authored "no src" is back
  // A component never changed while another was: committed unchanged, its src recorded.
  uint64_t revision = instance_of(ui, h)->revision;
  ASSERT_EQ(engine_ui_source(ui, h, "title", nullptr, err), 1) << err;
  EXPECT_EQ(instance_of(ui, h)->revision, revision + 1);
  EXPECT_NE(std::string(instance_of(ui, h)->authored).find("\"title\":{\"src\":null}"), std::string::npos);
  // The null src in the "long src" row is a marker: the loop passes long_src, of 1025 bytes, in
  // its place.
  static const struct {
    const char *name, *component, *src, *expected;
  } cases[] = {
      {"empty src", "pic", "", "src length"},
      {"long src", "pic", nullptr, "src length"},
      {"unknown component", "nope", "a.png", "no component named \"nope\""},
  };
  std::string long_src(1025, 's');
  const std::string before = document_of(ui, h);
  // Copied because a refusal must leave the record of authored sources alone as well as the
  // document.
  const std::string authored = instance_of(ui, h)->authored;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_ui_source(ui, h, c.component, c.src ? c.src : long_src.c_str(), err), 0);
    EXPECT_STREQ(err, c.expected);
    EXPECT_EQ(document_of(ui, h), before);
    EXPECT_EQ(authored, instance_of(ui, h)->authored);
  }
}

TEST_F(Edits, Resizes) {
  // Sides of 0 or less are left as they are, so this request is valid but changes nothing and
  // makes no commit.
  EngineUiResize none[2] = {{"pic", 0, 0}, {"title", -3, 0}};
  ASSERT_EQ(engine_ui_resize(ui, h, none, 2, err), 1);
  EXPECT_EQ(instance_of(ui, h)->revision, 0u);
  // Each item changes one side and keeps the other. Both go into the document together, which the
  // revision of 1 confirms.
  EngineUiResize items[2] = {{"pic", 40, 0}, {"title", 0, 25}};
  ASSERT_EQ(engine_ui_resize(ui, h, items, 2, err), 1) << err;
  EXPECT_EQ(component_member("pic", "width"), "40");
  EXPECT_EQ(component_member("title", "height"), "25");
  EXPECT_EQ(instance_of(ui, h)->revision, 1u);  // one commit
  const std::string before = document_of(ui, h);
  // The valid item comes first on purpose: if items were applied one by one, pic would be 50 wide
  // by the time "nope" is refused. The unchanged document shows that a request is taken whole or
  // not at all.
  EngineUiResize bad_name[2] = {{"pic", 50, 0}, {"nope", 10, 10}};
  EngineUiResize nan_side = {"pic", NAN, 0};
  // One past the largest side allowed, 16384.
  EngineUiResize too_tall = {"pic", 0, 16385};
  // The "count 257" row passes an array of two, so the count has to be refused before the items
  // are read.
  static const struct {
    const char *name;
    const EngineUiResize *items;
    int count;
    const char *expected;
  } cases[] = {
      {"unknown among valid", bad_name, 2, "no component named \"nope\""},
      {"no items", nullptr, 1, "one to 256 components"},
      {"count 0", items, 0, "one to 256 components"},
      {"count 257", items, 257, "one to 256 components"},
      {"NaN side", &nan_side, 1, "a named component and finite sides up to 16384"},
      {"over 16384", &too_tall, 1, "a named component and finite sides up to 16384"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_ui_resize(ui, h, c.items, c.count, err), 0);
    EXPECT_STREQ(err, c.expected);
    EXPECT_EQ(document_of(ui, h), before);
  }
}

TEST_F(Edits, ParagraphScrollsAnchorsAndParams) {
  // Each component suits one call: body is a scrolling paragraph, below has an authored
  // layout.below, and tpl is a template instance. The plain text is none of these and serves as
  // the wrong target for all three calls.
  std::string d = doc_of(
      text_component("body", "text", "\"paragraph\":{\"scroll\":true}") + "," +
      text_component("plain", "t") + "," +
      text_component("below", "b", "\"layout\":{\"below\":\"plain\"}") + "," + kTemplate);
  EngineUiHandle p = engine_ui_load_text(ui, "p.json", d.c_str(), err);
  ASSERT_NE(p, 0) << err;
  // The paragraph has no stored offset and counts as being at 0, so scrolling to 0 succeeds
  // without a commit.
  ASSERT_EQ(engine_ui_scroll_text(ui, p, "body", err, 0), 1);
  EXPECT_EQ(instance_of(ui, p)->revision, 0u);
  static const struct {
    const char *name;
    // Wrapping each call lets refusals from three functions with different arguments share one
    // loop and the same check for an unchanged document. The loop supplies the message buffer.
    std::function<int(char *)> call;
    const char *expected;
  } cases[] = {
      {"negative offset", [&](char *e) { return engine_ui_scroll_text(ui, p, "body", e, -0.5); },
       "a component and an offset of 0 or more"},
      {"large offset", [&](char *e) { return engine_ui_scroll_text(ui, p, "body", e, 1000001); },
       "a component and an offset of 0 or more"},
      {"not scrolling", [&](char *e) { return engine_ui_scroll_text(ui, p, "plain", e, 5); },
       "no scrolling paragraph of that name"},
      {"anchor without other", [&](char *e) { return engine_ui_anchor(ui, p, "below", "", e); },
       "a component and what it goes below"},
      {"anchor without layout.below",
       [&](char *e) { return engine_ui_anchor(ui, p, "plain", "body", e); },
       "both components, and an authored layout.below"},
      {"anchor to nothing", [&](char *e) { return engine_ui_anchor(ui, p, "below", "nope", e); },
       "both components, and an authored layout.below"},
      {"param of a non-template", [&](char *e) { return engine_ui_param(ui, p, "plain", "w", "x", e); },
       "no template instance of that name"},
      {"param name empty", [&](char *e) { return engine_ui_param(ui, p, "tpl", "", "x", e); },
       "a component, a param and its words"},
  };
  // The accepted edits come after the loop, so the refusals are compared with the document as it
  // was loaded.
  const std::string before = document_of(ui, p);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(err), 0);
    EXPECT_STREQ(err, c.expected);
    EXPECT_EQ(document_of(ui, p), before);
  }
  ASSERT_EQ(engine_ui_scroll_text(ui, p, "body", err, 12), 1) << err;
  EXPECT_NE(document_of(ui, p).find("\"scrollY\":12"), std::string::npos);
  // Accepted because below was authored with a layout.below; the call swaps the name in it from
  // plain to body.
  ASSERT_EQ(engine_ui_anchor(ui, p, "below", "body", err), 1) << err;
  EXPECT_NE(document_of(ui, p).find("\"below\":\"body\""), std::string::npos);
}

TEST_F(Edits, FitHeight) {
  // The bottom edge is 400 + 12.3 = 412.3, and the fitted height is the next whole number, 413,
  // down from the authored 500.
  std::string low = "{\"type\":\"panel\",\"name\":\"low\",\"x\":0,\"y\":400,\"width\":10,"
                    "\"height\":12.3,\"radius\":0}";
  EngineUiHandle tall = load(doc_of(low, "", 200, 500));
  ASSERT_EQ(engine_ui_fit_height(ui, tall, err), 1) << err;
  EXPECT_NE(document_of(ui, tall).find("\"height\":413"), std::string::npos) << document_of(ui, tall);
  // Content below a size override's edge is measured at a height of 4096.
  EngineUiHandle squeezed = load(doc_of(low, "", 200, 500));
  // Sets the size override straight on the instance, so the document keeps its 200x500 while
  // layout uses 200x100.
  instance_of(ui, squeezed)->height = 100;
  instance_of(ui, squeezed)->width = 200;
  ASSERT_EQ(engine_ui_fit_height(ui, squeezed, err), 0);  // the commit resolves at the override
  EXPECT_STREQ(err, "component 0 (low): box 0,400 10x12.3 leaves the 200x100 document");
  // With no components there is no bottom edge to measure, so the call is refused and does not
  // shrink the document to 0.
  EngineUiHandle empty = load(doc_of(""));
  const std::string before = document_of(ui, empty);
  EXPECT_EQ(engine_ui_fit_height(ui, empty, err), 0);
  EXPECT_STREQ(err, "nothing laid out");
  EXPECT_EQ(document_of(ui, empty), before);
}

}  // namespace
