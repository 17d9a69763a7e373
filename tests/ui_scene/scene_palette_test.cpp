// Palettes, tints, states and text keys, with their refusals and what they put back.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>

#include "scene_support.h"
#include "ui_scene/engine_ui_load.h"
#include "documents/engine_locale.h"
#include "ui_scene/engine_ui_palette.h"

namespace {

// Checks how palettes, tints, states and translated texts rewrite an instance's document, and what
// is restored when they are cleared or refused. A tint is laid over each document's own palette,
// and the values it replaced are kept in the instance's untinted text, so that a later tint, a new
// palette or clearing can start from them. Tests load documents built from JSON fragments, apply a
// change to the scene or to one instance, then compare the document text or read the instance's
// fields. Revisions and part counts show whether a change really reached the instance.
std::string box(const std::string &name, const std::string &style, const std::string &more = "") {
  return "{\"type\":\"panel\",\"name\":\"" + name + "\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,"
         "\"radius\":0,\"style\":" + style + (more.empty() ? "" : "," + more) + "}";
}

class Looks : public ::testing::Test {
 protected:
  void SetUp() override { ui = fake_scene(&fake); }
  void TearDown() override { engine_ui_free(ui); }
  EngineUiHandle load(const std::string &doc, const char *name = "ui/card.json") {
    EngineUiHandle h = engine_ui_load_text(ui, name, doc.c_str(), err);
    EXPECT_NE(h, 0) << err;
    return h;
  }
  std::string palette(EngineUiHandle h) {
    cJSON *doc = cJSON_Parse(document_of(ui, h).c_str());
    const cJSON *p = cJSON_GetObjectItemCaseSensitive(doc, "palette");
    char *printed = p ? cJSON_PrintUnformatted(p) : nullptr;
    std::string out = printed ? printed : "<none>";
    cJSON_free(printed);
    cJSON_Delete(doc);
    return out;
  }
  FakeBackend fake;
  EngineUi *ui = nullptr;
  char err[256] = "";
};

TEST_F(Looks, TintsPutBackWhatTheyReplaced) {
  EngineUiHandle red = load(doc_of("", "\"palette\":{\"accent\":[1,0,0]}"));
  EngineUiHandle bare = load(doc_of(""));
  ASSERT_EQ(engine_ui_tint(ui, "{\"accent\":[0,0,1]}", err), 1) << err;
  EXPECT_EQ(palette(red), "{\"accent\":[0,0,1]}");
  EXPECT_EQ(palette(bare), "{\"accent\":[0,0,1]}");
  // A second tint first restores the document's own values.
  ASSERT_EQ(engine_ui_tint(ui, "{\"accent\":[0,1,0]}", err), 1) << err;
  // Holds the document's red and not the first tint's blue. Had the second tint saved what it
  // found, clearing would bring back blue.
  EXPECT_STREQ(instance_of(ui, red)->untinted, "{\"accent\":[1,0,0]}");
  // A null records that the document had no such token, so clearing has to remove accent here and
  // not set it.
  EXPECT_STREQ(instance_of(ui, bare)->untinted, "{\"accent\":null}");
  ASSERT_EQ(engine_ui_tint(ui, nullptr, err), 1) << err;
  EXPECT_EQ(palette(red), "{\"accent\":[1,0,0]}");
  EXPECT_EQ(palette(bare), "{}");
  EXPECT_EQ(instance_of(ui, red)->untinted, nullptr);
  // Later loads take the tint too.
  ASSERT_EQ(engine_ui_tint(ui, "{\"accent\":[0,0,1]}", err), 1);
  EngineUiHandle late = load(doc_of("", "\"palette\":{\"accent\":[1,1,1]}"));
  EXPECT_EQ(palette(late), "{\"accent\":[0,0,1]}");
  EXPECT_STREQ(instance_of(ui, late)->untinted, "{\"accent\":[1,1,1]}");
}

TEST_F(Looks, TintRefusals) {
  EngineUiHandle h = load(doc_of("", "\"palette\":{\"accent\":[1,0,0]}"));
  const std::string before = document_of(ui, h);
  // Builds an object of 257 tokens, one more than the limit, so that only the count can be at
  // fault.
  std::string many = "{";
  for (int i = 0; i < 257; i++) {
    if (i) many += ',';
    many += '"';
    many += numbered("t", i);
    many += "\":1";
  }
  many += "}";
  static const char *const bad[] = {"[1,2]", "{", "3"};
  for (const char *b : bad) {
    SCOPED_TRACE(b);
    EXPECT_EQ(engine_ui_tint(ui, b, err), 0);
    EXPECT_STREQ(err, "the palette is a JSON object of at most 256 tokens");
  }
  EXPECT_EQ(engine_ui_tint(ui, many.c_str(), err), 0);
  EXPECT_STREQ(err, "the palette is a JSON object of at most 256 tokens");
  EXPECT_EQ(document_of(ui, h), before);
  // A refused tint is not remembered either; otherwise later loads would take it.
  EXPECT_EQ(ui->tint_tokens, nullptr);
  // An instance that refuses the tint keeps its document and its untinted values.
  EngineUiHandle refs = load(doc_of(box("b", "{\"top\":{\"colorRef\":\"accent\"}}"),
                                    "\"palette\":{\"accent\":[1,0,0]}"), "ui/refs.json");
  const std::string refs_before = document_of(ui, refs);
  // The value is well-formed JSON in a proper object, so it passes the check on the palette's
  // shape and is refused by the instances themselves. The message names the first of them,
  // instance 1, and refs is then checked for having kept its own document too.
  EXPECT_EQ(engine_ui_tint(ui, "{\"accent\":\"no colour\"}", err), 0);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the detail after the colon open.
  EXPECT_EQ(std::string(err).rfind("card.json (instance 1) kept its palette: ", 0), 0u) << err;
  EXPECT_EQ(document_of(ui, refs), refs_before);
  EXPECT_EQ(instance_of(ui, refs)->untinted, nullptr);
}

TEST_F(Looks, ScenePalette) {
  EngineUiHandle a = load(doc_of("", "\"palette\":{\"ink\":[0,0,0]}"));
  ASSERT_EQ(engine_ui_palette(ui, "{\"ink\":[1,1,1]}", err), 1) << err;
  EXPECT_EQ(palette(a), "{\"ink\":[1,1,1]}");
  // A null palette removes the member altogether, unlike clearing a tint, which can leave an empty
  // object.
  ASSERT_EQ(engine_ui_palette(ui, nullptr, err), 1) << err;
  EXPECT_EQ(palette(a), "<none>");
  EXPECT_EQ(engine_ui_palette(ui, "[1]", err), 0);
  EXPECT_STREQ(err, "a palette is a JSON object");
}

TEST_F(Looks, AFailedPaletteKeepsTheUntintedValuesOfTheKeptDocument) {
  // b's style needs "ink", which the new palette lacks: b refuses it, a takes it.
  EngineUiHandle a = load(doc_of("", "\"palette\":{\"accent\":[1,0,0]}"), "ui/a.json");
  EngineUiHandle b = load(doc_of(box("box", "{\"top\":{\"colorRef\":\"ink\"}}"),
                                 "\"palette\":{\"accent\":[0,1,0],\"ink\":[0,0,0]}"), "ui/b.json");
  ASSERT_EQ(engine_ui_tint(ui, "{\"accent\":[0,0,1]}", err), 1) << err;
  const std::string kept = document_of(ui, b);
  // The call reports failure because b refused, yet a has already changed: the palette is taken
  // instance by instance and is not rolled back.
  EXPECT_EQ(engine_ui_palette(ui, "{\"other\":[1,1,1]}", err), 0);
  EXPECT_EQ(std::string(err).rfind("instance 2 kept its palette: ", 0), 0u) << err;
  EXPECT_EQ(document_of(ui, b), kept);
  EXPECT_STREQ(instance_of(ui, b)->untinted, "{\"accent\":[0,1,0]}");
  // The tint is laid over the new palette again, so accent comes after other. Since that palette
  // has no accent of its own, clearing the tint removes the token from a.
  EXPECT_EQ(palette(a), "{\"other\":[1,1,1],\"accent\":[0,0,1]}");
  // Clearing the tint gives b its own accent back, not a value from the refused palette.
  EXPECT_EQ(engine_ui_tint(ui, nullptr, err), 1) << err;
  // The document listed accent before ink. Taking a token out and adding it again puts it last, so
  // the expected text has the two the other way round.
  EXPECT_EQ(palette(b), "{\"ink\":[0,0,0],\"accent\":[0,1,0]}");
  EXPECT_EQ(palette(a), "{\"other\":[1,1,1]}");
}

TEST_F(Looks, States) {
  EngineUiHandle plain = load(doc_of(""));
  ASSERT_EQ(engine_ui_state(ui, plain, "normal", err), 1) << err;
  EXPECT_EQ(engine_ui_state(ui, plain, "hover", err), 0);
  EXPECT_STREQ(err, "card.json: no component has a state \"hover\" (a component's \"states\" "
                    "names its states; \"normal\" is always there)");
  EngineUiHandle h = load(doc_of(box("b", "{\"top\":[1,1,1]}",
                                     "\"states\":{\"hover\":{\"style\":{\"top\":[0,0,0]}}}")));
  // A part stands in for rendered output, so its count shows whether a call threw that output
  // away.
  give_part(ui, h, 5, 100);
  ASSERT_EQ(engine_ui_state(ui, h, "normal", err), 1);
  EXPECT_EQ(instance_of(ui, h)->part_count, 1u);  // the current state again keeps the parts
  ASSERT_EQ(engine_ui_state(ui, h, "hover", err), 1) << err;
  EXPECT_EQ(instance_of(ui, h)->part_count, 0u);
  EXPECT_STREQ(engine_ui_state_name(ui, h), "hover");
  std::string long_state(65, 's');
  EXPECT_EQ(engine_ui_state(ui, h, long_state.c_str(), err), 0);
  EXPECT_STREQ(err, "state length");
  EXPECT_EQ(engine_ui_state(ui, h, "", err), 0);
  EXPECT_STREQ(err, "state length");
  // Neither refused name has touched the current state.
  EXPECT_STREQ(engine_ui_state_name(ui, h), "hover");
  EXPECT_EQ(engine_ui_state_name(ui, 99), nullptr);
  EXPECT_EQ(engine_ui_state(ui, 99, "normal", err), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
}

TEST_F(Looks, TextKeysNeedALocale) {
  EngineUiHandle h = load(doc_of(text_component("title", "Hi")));
  EXPECT_EQ(engine_ui_text_key(ui, h, "title", "greeting", err), 0);
  EXPECT_STREQ(err, "no locale catalog has been given to this UI");
  // The scene still has no locale, so this message shows that the handle is checked before the
  // catalog.
  EXPECT_EQ(engine_ui_text_key(ui, 99, "title", "greeting", err), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
}

TEST_F(Looks, TextKeys) {
  // French has no "bye", which lets the test see a key fall back to the default locale, English.
  const std::string catalog =
      "{\"version\":1,\"defaultLocale\":\"en\",\"locales\":{"
      "\"en\":{\"strings\":{\"hello\":\"Hello\",\"bye\":\"Bye\"}},"
      "\"fr\":{\"strings\":{\"hello\":\"Bonjour\"}}}}";
  EngineLocale *locale = engine_locale_create(catalog.data(), catalog.size(), err);
  ASSERT_NE(locale, nullptr) << err;
  engine_ui_set_locale(ui, locale);
  EXPECT_EQ(engine_ui_locale(ui), locale);
  std::string components;
  // Nine texts, k0 to k8, are one more than the eight keys an instance can hold.
  for (int i = 0; i < 9; i++) {
    if (i) components += ',';
    components += text_component(numbered("k", i), "-");
  }
  EngineUiHandle h = load(doc_of(components));
  ASSERT_EQ(engine_ui_text_key(ui, h, "k0", "hello", err), 1) << err;
  EXPECT_NE(document_of(ui, h).find("\"text\":\"Hello\""), std::string::npos);
  EXPECT_EQ(instance_of(ui, h)->keys_revision, engine_locale_revision(locale));
  // Re-keying replaces the key.
  ASSERT_EQ(engine_ui_text_key(ui, h, "k0", "bye", err), 1) << err;
  EXPECT_EQ(instance_of(ui, h)->text_key_count, 1);
  EXPECT_STREQ(instance_of(ui, h)->text_keys[0].key, "bye");
  // With k0 already keyed, k1 to k7 bring the count to eight, so k8 is the one that no longer
  // fits.
  for (int i = 1; i < 8; i++)
    ASSERT_EQ(engine_ui_text_key(ui, h, numbered("k", i).c_str(), "hello", err), 1) << err;
  // Taken with all eight keys in place and compared after three different refusals, none of which
  // may alter the document.
  const std::string before = document_of(ui, h);
  EXPECT_EQ(engine_ui_text_key(ui, h, "k8", "hello", err), 0);
  EXPECT_STREQ(err, "too many translated texts on one instance");
  EXPECT_EQ(engine_ui_text_key(ui, h, "k0", std::string(65, 'k').c_str(), err), 0);
  EXPECT_STREQ(err, "node or key length");
  EXPECT_EQ(engine_ui_text_key(ui, h, "nope", "hello", err), 0);
  EXPECT_EQ(document_of(ui, h), before);
  // A document loaded while a locale is attached is localised by its own text keys.
  EngineUiHandle keyed = load(doc_of(text_component("t", "-", "\"textKey\":\"hello\"")));
  EXPECT_NE(document_of(ui, keyed).find("\"text\":\"Hello\""), std::string::npos)
      << document_of(ui, keyed);
  // Keys written in the document are tracked by locale_revision, while those set through
  // engine_ui_text_key are tracked by keys_revision.
  EXPECT_EQ(instance_of(ui, keyed)->locale_revision, engine_locale_revision(locale));
  // A change of locale: the next draw applies the keys again.
  ASSERT_EQ(engine_locale_select(locale, "fr"), 1);
  give_part(ui, h, 3, 100);
  // Called directly here in place of a draw. The keys' revision is behind the locale's after the
  // switch, so the texts are looked up again: k1 to k7 turn into "Bonjour" and k0 keeps "Bye".
  ASSERT_EQ(engine_ui_localise(ui, instance_of(ui, h), err), 1) << err;
  EXPECT_EQ(instance_of(ui, h)->part_count, 0u);
  EXPECT_NE(document_of(ui, h).find("\"text\":\"Bonjour\""), std::string::npos);
  EXPECT_NE(document_of(ui, h).find("\"text\":\"Bye\""), std::string::npos);  // the default's
  EXPECT_EQ(instance_of(ui, h)->keys_revision, engine_locale_revision(locale));
  uint64_t revision = instance_of(ui, h)->revision;
  ASSERT_EQ(engine_ui_localise(ui, instance_of(ui, h), err), 1);
  EXPECT_EQ(instance_of(ui, h)->revision, revision);  // nothing moved since
  // Detaching resets the keys' revision to 0. It has to come before the locale is freed, since the
  // scene itself is freed only later, in TearDown.
  engine_ui_set_locale(ui, nullptr);
  EXPECT_EQ(instance_of(ui, h)->keys_revision, 0u);
  engine_locale_free(locale);
}

}  // namespace
