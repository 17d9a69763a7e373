// The document and locale ui.* functions run from flows: fills, segmented controls, boxes, the
// pending row list, template params, the scene palette and translation keys, with the
// compile-time refusals of their types, arity and effects.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "documents/engine_locale.h"
#include "ui_doc_flow.h"
#include "ui_scene/engine_ui_document_functions.h"

namespace {

using namespace uidoc;

// A panel with the authored top colour [1,1,1], which no palette token is written as, so a test
// can tell a filled panel from an untouched one. The text in more is pasted in as raw JSON and
// must begin with a comma.
std::string panel(const std::string &name, int x, int y, int w, int h, const std::string &more = "") {
  return "{\"type\":\"panel\",\"name\":\"" + name + "\",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(w) +
         ",\"height\":" + std::to_string(h) + ",\"radius\":0,\"style\":{\"top\":[1,1,1]}" + more +
         "}";
}

// A flow fixture that offers only the document functions. ui.key is added by the one test that
// sets a locale. The helpers read the result back from the document instead of from anything
// drawn.
class DocumentFunctions : public SceneFlow {
 protected:
  void SetUp() override {
    SceneFlow::SetUp();
    functions.resize(ENGINE_UI_DOCUMENT_FUNCTIONS);
    ASSERT_EQ(engine_ui_document_functions(ui, functions.data()), ENGINE_UI_DOCUMENT_FUNCTIONS);
  }
  // The named component's member as printed JSON; "<none>" when absent.
  std::string member(EngineUiHandle h, const char *name, const char *key) {
    return member_json(ui, h, name, key);
  }
  std::string top_of(EngineUiHandle h, const char *name) {
    // Changes may still be waiting in the instance, so they are written to the document before it
    // is read.
    engine_ui_flush(instance_of(ui, h));
    cJSON *doc = cJSON_Parse(document_of(ui, h).c_str());
    cJSON *c = engine_ui_component(doc, name);
    const cJSON *top = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(c, "style"), "top");
    char *p = top ? cJSON_PrintUnformatted(top) : nullptr;
    std::string out = p ? p : "<none>";
    // The printed text belongs to the caller and is freed here, after out has taken its copy; the
    // parsed tree goes with it.
    cJSON_free(p);
    cJSON_Delete(doc);
    return out;
  }
  // Lists the components after the waiting changes are written. Prototypes do not show up in it,
  // as the rows tests rely on.
  std::string names(EngineUiHandle h) {
    engine_ui_flush(instance_of(ui, h));
    return component_names(ui, h);
  }
};

TEST_F(DocumentFunctions, Table) {
  static const char *const expected[] = {"ui.fill", "ui.choose", "ui.box",   "ui.row",
                                         "ui.row_field", "ui.rows", "ui.param", "ui.palette"};
  for (int i = 0; i < ENGINE_UI_DOCUMENT_FUNCTIONS; i++) {
    EXPECT_STREQ(functions[i].name, expected[i]);
    EXPECT_EQ(functions[i].user_data, ui);
  }
  // Entry 2 is ui.box. Its reading effect is what makes the compiler refuse it inside an
  // expression, which CompileRefusals checks.
  EXPECT_EQ(functions[2].effect, QUORL_EFFECT_READS);
  EXPECT_EQ(functions[2].result_type, QUORL_TYPE_NUMBER);
  EXPECT_STREQ(functions[5].description,
               "Make the rows given since the last ui.rows from the prototype `prefix` "
               "(engine_ui_rows); the list then starts empty");
  // Without a scene or without room for the table, the answer is zero functions rather than a
  // crash.
  EXPECT_EQ(engine_ui_document_functions(nullptr, functions.data()), 0);
  EXPECT_EQ(engine_ui_document_functions(ui, nullptr), 0);
  QuorlHostFunction key[1] = {};
  EXPECT_EQ(engine_ui_locale_functions(ui, key), 0);  // no locale, no ui.key
}

// These steps are refused while compiling and never run, so the handle 1 in them need not exist.
TEST_F(DocumentFunctions, CompileRefusals) {
  static const struct {
    const char *name;
    std::string step;
    const char *code;
  } cases[] = {
      {"a number where a string goes", invoke("ui.box", {i64(1), str("a"), i64(3)}, "x"), "E_TYPE"},
      {"one argument short", invoke("ui.fill", {i64(1), str("a")}, "b"), "E_ARITY"},
      {"a bool result kept in a number", invoke("ui.row", {str("a"), str("b")}, "x"), "E_TYPE"},
      {"a reading call inside an expression",
       R"({"op":"invoke","call":"ui.row","args":[{"call":"ui.box","args":[)" + i64(1) + "," +
           str("a") + "," + str("x") + R"(]},)" + str("w") + "]}",
       "E_EFFECT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(flow.compile({c.step}, functions));
    // Only the code is looked for, so the wording of the compiler's message may change without
    // breaking the test.
    EXPECT_NE(std::string(flow.err).find(c.code), std::string::npos) << flow.err;
  }
}

// Covers a released handle, the handle 0 and one never given out. ui.row, ui.row_field and
// ui.palette take no handle and so have no case here.
TEST_F(DocumentFunctions, UnknownHandles) {
  EngineUiHandle h = load(doc_of(panel("box", 0, 0, 10, 10)));
  ASSERT_EQ(engine_ui_release(ui, h, err), 1);
  static const struct {
    const char *name;
    std::string step;
  } cases[] = {
      {"fill", invoke("ui.fill", {i64(h), str("box"), str("accent")}, "b")},
      {"choose", invoke("ui.choose", {i64(h), str("g"), str("a")}, "b")},
      {"box", invoke("ui.box", {i64(0), str("box"), str("x")}, "x")},
      {"rows", invoke("ui.rows", {i64(99), str("item")}, "b")},
      {"param", invoke("ui.param", {i64(h), str("t"), str("p"), str("v")}, "b")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run({c.step}), failure(0, "E_UI_HANDLE", "unknown or released UI instance"));
  }
}

TEST_F(DocumentFunctions, FillAndBox) {
  EngineUiHandle h = load(doc_of(panel("card", 10, 20, 30, 40) + "," +
                                     panel("hid", 5, 6, 7, 8, ",\"hidden\":true"),
                                 "\"palette\":{\"accent\":[1,0,0,1]}"));
  // The token may be written with or without its leading @; the document stores it without, as a
  // colorRef.
  EXPECT_EQ(run({invoke("ui.fill", {i64(h), str("card"), str("@accent")}, "b"),
                 invoke("ui.fill", {i64(h), str("nothing"), str("accent")}, "b2")}),
            "");
  EXPECT_TRUE(flow.b());
  EXPECT_FALSE(flow.b("b2"));  // refused, not an error
  EXPECT_EQ(top_of(h, "card"), "{\"colorRef\":\"accent\"}");
  // An empty token takes the fill away, and the colour the document was written with returns.
  EXPECT_EQ(run({invoke("ui.fill", {i64(h), str("card"), str("")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(top_of(h, "card"), "[1,1,1]");

  static const struct {
    const char *name, *component, *which;
    double expected;
  } cases[] = {
      {"x", "card", "x", 10},          {"y", "card", "y", 20},
      {"width", "card", "width", 30},  {"height", "card", "height", 40},
      {"hidden still measured", "hid", "height", 8},
      {"no such component", "nothing", "x", -1},
      {"empty name", "", "x", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run({invoke("ui.box", {i64(h), str(c.component), str(c.which)}, "x")}), "");
    EXPECT_EQ(flow.x(), c.expected);
  }
  // which is tested before the name.
  EXPECT_EQ(run({invoke("ui.box", {i64(h), str(""), str("X")}, "x")}),
            failure(0, "E_UI_BOX", "which is x, y, width or height"));
}

// The accent colours are the ones a segmented control uses when its document names no others; warm
// is there for the groups that do. The string closes the palette, so anything added after it must
// begin with a comma.
const char *kPalette = "\"palette\":{\"accent\":[1,0,0,1],\"accent-ink\":[1,1,1,1],\"warm\":[1,0.5,0,1]}";

// Two groups in one document. In size two segments have a label and odd has none; in swatch none
// has one. swatch.blue.x.y goes too deep to be a segment. The difference decides who takes part
// when a group is lit.
std::string segmented(const std::string &more = "") {
  return doc_of(panel("size.small", 0, 0, 20, 10) + "," + text_component("size.small.label", "S") +
                    "," + panel("size.big", 20, 0, 20, 10) + "," +
                    text_component("size.big.label", "B") + "," + panel("size.odd", 40, 0, 20, 10) +
                    "," + panel("swatch.red", 0, 20, 10, 10) + "," +
                    panel("swatch.blue", 10, 20, 10, 10) + "," + panel("swatch.blue.x.y", 20, 20, 5, 5),
                kPalette + more);
}

TEST_F(DocumentFunctions, ChooseLightsOneSegment) {
  // The colour is set for swatch alone, so size still lights up in the accent colour in the same
  // document.
  EngineUiHandle h = load(segmented(",\"choose\":{\"swatch\":{\"lit\":\"warm\"}}"));
  ASSERT_EQ(run({invoke("ui.choose", {i64(h), str("size"), str("big")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(top_of(h, "size.big"), "{\"colorRef\":\"accent\"}");
  EXPECT_EQ(top_of(h, "size.small"), "[1,1,1]");
  EXPECT_EQ(top_of(h, "size.odd"), "[1,1,1]");  // has no label while others have: untouched
  // The other segment next: the first one goes back to its authored look.
  ASSERT_EQ(run({invoke("ui.choose", {i64(h), str("size"), str("small")}, "b")}), "");
  EXPECT_EQ(top_of(h, "size.small"), "{\"colorRef\":\"accent\"}");
  EXPECT_EQ(top_of(h, "size.big"), "[1,1,1]");
  // A fill with no token on the lit segment brings back the lit colour.
  ASSERT_EQ(run({invoke("ui.fill", {i64(h), str("size.small"), str("warm")}, "b"),
                 invoke("ui.fill", {i64(h), str("size.small"), str("")}, "b2")}),
            "");
  EXPECT_EQ(top_of(h, "size.small"), "{\"colorRef\":\"accent\"}");
  // Swatches: no segment has a label, so every one takes part, in the group's own colour; a
  // deeper name is no segment.
  ASSERT_EQ(run({invoke("ui.choose", {i64(h), str("swatch"), str("blue")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(top_of(h, "swatch.blue"), "{\"colorRef\":\"warm\"}");
  EXPECT_EQ(top_of(h, "swatch.red"), "[1,1,1]");
  EXPECT_EQ(top_of(h, "swatch.blue.x.y"), "[1,1,1]");
  // A chosen text that matches no segment puts them all back and is no error.
  ASSERT_EQ(run({invoke("ui.choose", {i64(h), str("swatch"), str("green")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(top_of(h, "swatch.blue"), "[1,1,1]");
  // No segments: false, with the message the scene call gives.
  ASSERT_EQ(run({invoke("ui.choose", {i64(h), str("tabs"), str("a")}, "b")}), "");
  EXPECT_FALSE(flow.b());
  // The flow only sees false, so the scene call is made directly to read the message behind it. An
  // empty group name and an unknown instance share one message.
  EXPECT_EQ(engine_ui_choose(ui, h, "tabs", "a", err), 0);
  EXPECT_STREQ(err, "E_UI_CHOOSE: tabs has no segments (no component is named tabs.<x>)");
  EXPECT_EQ(engine_ui_choose(ui, h, "", "a", err), 0);
  EXPECT_STREQ(err, "E_UI_HANDLE: unknown instance or no group");
  EXPECT_EQ(engine_ui_choose(ui, 77, "size", "a", err), 0);
  EXPECT_STREQ(err, "E_UI_HANDLE: unknown instance or no group");
}

TEST_F(DocumentFunctions, ChooseNamesAMissingColour) {
  EngineUiHandle h = load(segmented(",\"choose\":{\"lit\":\"gold\"}"));
  // Kept to show that the colours are looked up before anything is changed, so a failed choice
  // leaves the document exactly as it was.
  const std::string before = document_of(ui, h);
  EXPECT_EQ(run({invoke("ui.choose", {i64(h), str("size"), str("big")}, "b")}),
            failure(0, "E_UI_CHOOSE",
                    "the document has no palette colour gold to light size with - add it to its "
                    "palette, or name others in \"choose\": {\"lit\": .., \"lit_label\": ..}"));
  EXPECT_EQ(document_of(ui, h), before);
  // The theme's palette counts as the document's.
  EngineUiHandle themed = load(segmented(",\"choose\":{\"lit\":\"gold\"},\"theme\":\"dark\","
                                         "\"themes\":{\"dark\":{\"palette\":{\"gold\":[1,1,0,1]}}}"),
                               "ui/themed.json");
  EXPECT_EQ(run({invoke("ui.choose", {i64(themed), str("size"), str("big")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  // The label colour is wanted only where a segment has a label.
  EngineUiHandle g = load(segmented(",\"choose\":{\"lit_label\":\"@ink\"}"), "ui/other.json");
  EXPECT_EQ(run({invoke("ui.choose", {i64(g), str("swatch"), str("red")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_NE(run({invoke("ui.choose", {i64(g), str("size"), str("big")}, "b")}).find("no palette colour @ink"),
            std::string::npos);
}

TEST_F(DocumentFunctions, RowsFromThePendingList) {
  const std::string item = panel("item", 0, 0, 100, 20) + "," + text_component("item.label", "-");
  EngineUiHandle h = load(doc_of(item));
  // The row a is given the text Alpha and then a field named label. The field wins, so a.label
  // reads "first" below.
  ASSERT_EQ(run({invoke("ui.row", {str("a"), str("Alpha")}, "b"),
                 invoke("ui.row_field", {str("label"), str("first")}, "b2"),
                 invoke("ui.row", {str("b"), str("")}, "b3")}),
            "");
  EXPECT_TRUE(flow.b() && flow.b("b2") && flow.b("b3"));
  // The list is the scene's: another run takes what this one gave.
  ASSERT_EQ(run({invoke("ui.rows", {i64(h), str("item")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  // Each row is a copy of the prototype with item replaced by the row's id, label included. The
  // prototype itself is not listed, yet later calls can still build from it.
  EXPECT_EQ(names(h), "a a.label b b.label");
  EXPECT_EQ(member(h, "a.label", "text"), "\"first\"");
  // The list starts empty again: zero rows remove the clones.
  ASSERT_EQ(run({invoke("ui.rows", {i64(h), str("item")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(names(h), "");
  // A failed ui.rows empties the list too.
  ASSERT_EQ(run({invoke("ui.row", {str("c"), str("")}, "b"),
                 invoke("ui.rows", {i64(h), str("nothing")}, "b2"),
                 invoke("ui.row", {str("d"), str("")}, "b3"),
                 invoke("ui.rows", {i64(h), str("item")}, "b")}),
            "");
  EXPECT_FALSE(flow.b("b2"));
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(names(h), "d d.label");
}

TEST_F(DocumentFunctions, RowLimits) {
  // A field belongs to the last row given, so with an empty list there is nothing for it to go to.
  ASSERT_EQ(run({invoke("ui.row_field", {str("label"), str("x")}, "b")}), "");
  EXPECT_FALSE(flow.b());  // no row yet
  // The cases run in order on one pending list. The accepted ones add up to two rows, the second
  // holding three fields, and the checks after the loop count on exactly that; refused ones take
  // no place.
  static const struct {
    const char *name;
    std::string step;
    bool accepted;
  } cases[] = {
      {"63-byte id", invoke("ui.row", {str(std::string(63, 'i')), str("")}, "b"), true},
      {"64-byte id", invoke("ui.row", {str(std::string(64, 'i')), str("")}, "b"), false},
      {"empty id", invoke("ui.row", {str(""), str("")}, "b"), false},
      {"511-byte text", invoke("ui.row", {str("t"), str(std::string(511, 'w'))}, "b"), true},
      {"512-byte text", invoke("ui.row", {str("t"), str(std::string(512, 'w'))}, "b"), false},
      {"127-byte value", invoke("ui.row_field", {str("n"), str(std::string(127, 'v'))}, "b"), true},
      {"128-byte value", invoke("ui.row_field", {str("n"), str(std::string(128, 'v'))}, "b"), false},
      {"empty value", invoke("ui.row_field", {str("n"), str("")}, "b"), true},
      {"127-byte name", invoke("ui.row_field", {str(std::string(127, 'n')), str("")}, "b"), true},
      {"128-byte name", invoke("ui.row_field", {str(std::string(128, 'n')), str("")}, "b"), false},
      {"empty name", invoke("ui.row_field", {str(""), str("v")}, "b"), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run({c.step}), "");
    EXPECT_EQ(flow.b(), c.accepted);
  }
  // The last row has three fields now: five more fit, the ninth does not.
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    // The same field name every time still uses up a place each time. With three held already, 3 +
    // 5 = 8 is the most a row takes.
    ASSERT_EQ(run({invoke("ui.row_field", {str("f"), str("")}, "b")}), "");
    EXPECT_EQ(flow.b(), i < 5);
  }
  // Two rows are pending; 62 more fit and the 65th is refused.
  for (int i = 0; i < 63; i++) {
    ASSERT_EQ(run({invoke("ui.row", {str(numbered("r", i)), str("")}, "b")}), "");
    // 2 + 62 = 64 rows is the limit, so the last turn of the loop is refused with false and no
    // error.
    EXPECT_EQ(flow.b(), i < 62) << i;
  }
}

TEST_F(DocumentFunctions, ParamAndPalette) {
  EngineUiHandle h = load(doc_of("{\"type\":\"panel\",\"name\":\"tpl\",\"template\":\"t\",\"x\":0,"
                                 "\"y\":0,\"width\":20,\"height\":10,\"radius\":0}",
                                 "\"palette\":{\"accent\":[1,0,0]}"));
  // A param is stored as text, so the count is looked for as "3" in quotes. A component that does
  // not exist gives false.
  ASSERT_EQ(run({invoke("ui.param", {i64(h), str("tpl"), str("count"), str("3")}, "b"),
                 invoke("ui.param", {i64(h), str("nothing"), str("count"), str("3")}, "b2")}),
            "");
  EXPECT_TRUE(flow.b());
  EXPECT_FALSE(flow.b("b2"));
  EXPECT_NE(document_of(ui, h).find("\"count\":\"3\""), std::string::npos) << document_of(ui, h);

  // The scene's palette takes no handle: it is laid over the instance's own, and its accent
  // replaces the document's.
  ASSERT_EQ(run({invoke("ui.palette", {str("{\"accent\":[0,0,1]}")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(member(h, "tpl", "template"), "\"t\"");
  EXPECT_NE(document_of(ui, h).find("\"accent\":[0,0,1]"), std::string::npos);
  // An empty object removes the scene's colours. The document's own red accent must return, so it
  // has to be kept while it is covered.
  ASSERT_EQ(run({invoke("ui.palette", {str("{}")}, "b")}), "");
  EXPECT_NE(document_of(ui, h).find("\"accent\":[1,0,0]"), std::string::npos);
  // Valid JSON is not enough: an array is refused as an error, not answered with false.
  EXPECT_EQ(run({invoke("ui.palette", {str("[1]")}, "b")}),
            failure(0, "E_UI_PALETTE", "the palette is a JSON object of at most 256 tokens"));
}

TEST_F(DocumentFunctions, KeysWithALocale) {
  const std::string catalog =
      "{\"version\":1,\"defaultLocale\":\"en\",\"locales\":{\"en\":{\"strings\":{\"hello\":\"Hello\"}}}}";
  // The test owns the locale and the scene only borrows it, which decides the order of the
  // clean-up at the end.
  EngineLocale *locale = engine_locale_create(catalog.data(), catalog.size(), err);
  ASSERT_NE(locale, nullptr) << err;
  engine_ui_set_locale(ui, locale);
  QuorlHostFunction key[1] = {};
  // The scene needs its locale before this call; without one it gives no ui.key, as the Table test
  // shows.
  ASSERT_EQ(engine_ui_locale_functions(ui, key), 1);
  EXPECT_STREQ(key[0].name, "ui.key");
  EXPECT_EQ(key[0].user_data, ui);
  functions.push_back(key[0]);
  EngineUiHandle h = load(doc_of(text_component("title", "Hi")));
  EXPECT_EQ(run({invoke("ui.key", {i64(h), str("title"), str("hello")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_NE(document_of(ui, h).find("\"text\":\"Hello\""), std::string::npos);
  // Unlike ui.fill or ui.param, a missing component is an error here and stops the flow. Searching
  // backwards from position 0 tests the start of the text only, leaving the rest of the message
  // open.
  std::string refused = run({invoke("ui.key", {i64(h), str("nothing"), str("hello")}, "b")});
  EXPECT_EQ(refused.rfind("E_EXECUTION /steps/0: E_UI_TEXT /expression: ", 0), 0u) << refused;
  EXPECT_EQ(run({invoke("ui.key", {i64(h + 1), str("title"), str("hello")}, "b")}),
            failure(0, "E_UI_HANDLE", "unknown or released UI instance"));
  // The scene goes first because it still points at the locale. ui is then cleared so that the
  // fixture is not left holding a freed scene.
  engine_ui_free(ui);
  ui = nullptr;
  engine_locale_free(locale);
}

}  // namespace
