// Engine locale: creation and reloads with the remembered names, and the three locale.* host
// functions evaluated from one-call expression documents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "documents/engine_locale.h"
#include "flow/quorl_expression.h"
#include "flow/quorl_registry.h"
#include "flow/quorl_workspace.h"

namespace {

// The 4097-byte "long" and the "bad" text, a lead byte 0xC3 followed by '(' where a continuation
// byte is required, both load as catalog entries and are refused later, when locale.text returns
// them as a host result. French carries hello and nothing else, so a font looked up while fr is
// current has to come from the default locale.
const std::string kCatalog =
    "{\"version\":1,\"defaultLocale\":\"en\",\"locales\":{"
    "\"en\":{\"strings\":{\"hello\":\"Hello\",\"long\":\"" + std::string(4097, 'a') + "\","
    "\"bad\":\"\xc3(\"},\"fonts\":{\"Body\":\"Inter\"}},"
    "\"fr\":{\"strings\":{\"hello\":\"Bonjour\"}}}}";

// The text goes in unescaped, so a quote, backslash or control character in s would break the
// document.
std::string str_literal(const std::string &s) {
  return "{\"literal\":{\"type\":\"string\",\"value\":\"" + s + "\"}}";
}

// An empty argument means a call with no arguments, as locale.name needs, so a call with an empty
// string is asked for by the marker "<empty>". For example "hello" gives one string literal in
// args, "" gives args [] and "<empty>" gives one literal whose value is empty.
std::string call_document(const char *name, const std::string &argument) {
  std::string args = argument.empty() ? "" : str_literal(argument);
  if (argument == "<empty>") args = str_literal("");
  return std::string("{\"version\":2,\"kind\":\"expression\",\"name\":\"test.locale\","
                     "\"expression\":{\"call\":\"") +
         name + "\",\"args\":[" + args + "]}}";
}

// One compiled registry of the three functions over a locale (or a null user data).
struct Functions {
  QuorlHostFunction list[3];
  QuorlHostRegistry *registry = nullptr;
  QuorlExpressionWorkspace *workspace = quorl_expression_workspace_create();
  // Checks use EXPECT because ASSERT returns from its function and cannot be used in a
  // constructor.
  explicit Functions(EngineLocale *locale, bool null_user_data = false) {
    EngineLocale *any = locale;
    EXPECT_EQ(engine_locale_functions(any, list), 3u);
    if (null_user_data) {
      for (QuorlHostFunction &f : list) f.user_data = nullptr;
    }
    char err[256];
    registry = quorl_host_registry_prepare(list, 3, err);
    EXPECT_NE(registry, nullptr) << err;
  }
  // The locale belongs to the test, which frees it while this object is still in scope, so no run
  // may follow that free.
  ~Functions() {
    quorl_host_registry_free(registry);
    quorl_expression_workspace_free(workspace);
  }
  // The call's result as text ("true"/"false" for bools), or "error: <message>".
  std::string run(const char *name, const std::string &argument) {
    // Each run compiles its own document but shares the workspace and locale with the runs before
    // it, so a language chosen by one call is what the next call sees.
    std::string doc = call_document(name, argument);
    char err[256];
    QuorlExpression *e =
        quorl_expression_compile_invocation(doc.data(), doc.size(), nullptr, 0, registry, err);
    if (!e) return std::string("compile: ") + err;
    QuorlValue out{};
    int ok = quorl_expression_evaluate(e, nullptr, 0, workspace, &out, err);
    quorl_expression_free(e);
    if (!ok) return std::string("error: ") + err;
    if (out.type == QUORL_TYPE_BOOL) return out.payload.boolean ? "true" : "false";
    return std::string(out.payload.string, out.length);
  }
};

TEST(EngineLocale, CreateRefusesAndRemembersNames) {
  char err[256];
  EXPECT_EQ(engine_locale_create("{}", 2, err), nullptr);
  EXPECT_STREQ(err, "Invalid localization catalog");
  // A catalog that loads later in this test is refused here for want of an error buffer alone.
  EXPECT_EQ(engine_locale_create(kCatalog.data(), kCatalog.size(), nullptr), nullptr);
  std::string locales;
  // Forty locales, with two at the ends of the name limit: index 3 gets 40 bytes, which is too
  // long to remember, and index 4 gets 39, which still fits.
  for (int i = 0; i < 40; i++) {
    char number[16];
    std::snprintf(number, sizeof number, "l%d", i);
    std::string tag = number;
    if (i == 3) tag.assign(40, 'x');
    if (i == 4) tag.assign(39, 'y');
    if (i) locales += ",";
    locales += "\"";
    locales += tag;
    locales += "\":{\"strings\":{}}";
  }
  std::string forty = "{\"version\":1,\"defaultLocale\":\"l0\",\"locales\":{" + locales + "}}";
  EngineLocale *locale = engine_locale_create(forty.data(), forty.size(), err);
  ASSERT_NE(locale, nullptr) << err;
  EXPECT_STREQ(err, "");
  // The 40-byte name is skipped, so 32 names reach l32.
  EXPECT_STREQ(engine_locale_name_at(locale, 0), "l0");
  // Past the skipped entry a position holds the locale one index later: position 3 holds index 4
  // and position 31 holds l32. The names from l33 to l39 find no place, so position 32 gives null,
  // which also marks the end of the list.
  EXPECT_STREQ(engine_locale_name_at(locale, 3), std::string(39, 'y').c_str());
  EXPECT_STREQ(engine_locale_name_at(locale, 4), "l5");
  EXPECT_STREQ(engine_locale_name_at(locale, 31), "l32");
  EXPECT_EQ(engine_locale_name_at(locale, 32), nullptr);
  EXPECT_EQ(engine_locale_name_at(nullptr, 0), nullptr);
  // A refused reload keeps catalog and names; an accepted one refreshes them.
  EXPECT_EQ(engine_locale_reload(locale, "[]", 2, err), 0);
  EXPECT_STREQ(err, "Invalid localization catalog");
  EXPECT_STREQ(engine_locale_name_at(locale, 31), "l32");
  // l7 is chosen because the next catalog lacks it, so the accepted reload has to go to its
  // default, en.
  EXPECT_EQ(engine_locale_select(locale, "l7"), 1);
  // Read after the select, so the rise checked below can come from the reload alone.
  uint64_t revision = engine_locale_revision(locale);
  EXPECT_EQ(engine_locale_reload(locale, kCatalog.data(), kCatalog.size(), err), 1);
  EXPECT_GT(engine_locale_revision(locale), revision);
  EXPECT_STREQ(engine_locale_current(locale), "en");
  EXPECT_STREQ(engine_locale_name_at(locale, 1), "fr");
  EXPECT_EQ(engine_locale_name_at(locale, 2), nullptr);
  EXPECT_EQ(engine_locale_reload(nullptr, kCatalog.data(), kCatalog.size(), err), 0);
  engine_locale_free(locale);
  engine_locale_free(nullptr);
}

TEST(EngineLocale, LookupsAndResolve) {
  char err[256];
  EngineLocale *locale = engine_locale_create(kCatalog.data(), kCatalog.size(), err);
  ASSERT_NE(locale, nullptr) << err;
  EXPECT_EQ(engine_locale_select(locale, "fr-BE"), 1);
  EXPECT_STREQ(engine_locale_current(locale), "fr");
  EXPECT_STREQ(engine_locale_text(locale, "hello"), "Bonjour");
  // Body is defined for en alone, so this comes from the default locale while fr stays current.
  EXPECT_STREQ(engine_locale_font(locale, "Body"), "Inter");
  EXPECT_STREQ(engine_locale_text(locale, nullptr), "");
  EXPECT_STREQ(engine_locale_font(nullptr, "Body"), "");
  EXPECT_STREQ(engine_locale_current(nullptr), "");
  EXPECT_EQ(engine_locale_revision(nullptr), 0u);
  EXPECT_EQ(engine_locale_select(locale, nullptr), 0);
  EXPECT_EQ(engine_locale_select(nullptr, "fr"), 0);
  char *out = nullptr;
  const char doc[] = "{\"textKey\":\"hello\"}";
  EXPECT_EQ(engine_locale_resolve(nullptr, doc, sizeof doc - 1, &out, err), 0);
  EXPECT_STREQ(err, "no catalog");
  ASSERT_EQ(engine_locale_resolve(locale, doc, sizeof doc - 1, &out, err), 1) << err;
  // The kept form: the key stays, with the text and its authored value saved.
  EXPECT_STREQ(out, "{\"textKey\":\"hello\",\"localeOverrides\":{\"\":{\"text\":null}},\"text\":\"Bonjour\"}");
  quorl_localization_json_free(out);
  engine_locale_free(locale);
}

TEST(EngineLocale, HostFunctions) {
  char err[256];
  EngineLocale *locale = engine_locale_create(kCatalog.data(), kCatalog.size(), err);
  ASSERT_NE(locale, nullptr) << err;
  Functions f(locale);
  // The rows share one locale and depend on their order: fr-CA selects fr, the two text rows after
  // it run in French, and zh-Hant, which has no match, returns true yet puts the name back to en.
  // Tags and keys may be 1 to 64 bytes; 65 bytes or an empty string is an error. A key without a
  // translation comes back as itself, as the 64-byte key shows.
  static const struct {
    const char *function;
    std::string argument;
    std::string want;
  } cases[] = {
      {"locale.name", "", "en"},
      {"locale.select", "fr-CA", "true"},
      {"locale.name", "", "fr"},
      {"locale.text", "hello", "Bonjour"},
      {"locale.text", "nobody.has.this", "nobody.has.this"},
      {"locale.select", "zh-Hant", "true"},
      {"locale.name", "", "en"},
      {"locale.select", std::string(64, 'a'), "true"},
      {"locale.select", std::string(65, 'a'),
       "error: E_LOCALE_TAG /expression: Expected a language tag such as zh-Hant"},
      {"locale.select", "<empty>",
       "error: E_LOCALE_TAG /expression: Expected a language tag such as zh-Hant"},
      {"locale.text", std::string(65, 'k'),
       "error: E_LOCALE_KEY /expression: Expected a translation key"},
      {"locale.text", "<empty>", "error: E_LOCALE_KEY /expression: Expected a translation key"},
      {"locale.text", std::string(64, 'k'), std::string(64, 'k')},
      {"locale.text", "long",
       "error: E_HOST_RESULT /expression: invalid or oversized UTF-8 string"},
      {"locale.text", "bad", "error: E_HOST_RESULT /expression: invalid or oversized UTF-8 string"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.argument.substr(0, 20));
    EXPECT_EQ(f.run(c.function, c.argument), c.want);
  }
  // Reading and writing functions compile only as the root of an invocation.
  std::string doc = call_document("locale.name", "");
  EXPECT_EQ(quorl_expression_compile_with_host(doc.data(), doc.size(), nullptr, 0, f.registry, err),
            nullptr);
  EXPECT_EQ(std::string(err).rfind("E_EFFECT", 0), 0u) << err;
  doc = call_document("locale.select", "fr");
  EXPECT_EQ(quorl_expression_compile_with_host(doc.data(), doc.size(), nullptr, 0, f.registry, err),
            nullptr);
  EXPECT_EQ(std::string(err).rfind("E_EFFECT", 0), 0u) << err;
  // The descriptors.
  const QuorlHostFunction *select = quorl_host_lookup(f.registry, "locale.select");
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->effect, QUORL_EFFECT_WRITES);
  EXPECT_EQ(select->result_type, QUORL_TYPE_BOOL);
  EXPECT_STREQ(select->parameter_names[0], "tag");
  EXPECT_STREQ(select->description, "Show the interface in a language; true when the catalog was asked");
  const QuorlHostFunction *name = quorl_host_lookup(f.registry, "locale.name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->effect, QUORL_EFFECT_READS);
  EXPECT_EQ(name->parameter_count, 0u);
  EXPECT_STREQ(name->description, "The language the interface is showing");
  const QuorlHostFunction *text = quorl_host_lookup(f.registry, "locale.text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->effect, QUORL_EFFECT_READS);
  EXPECT_EQ(text->result_type, QUORL_TYPE_STRING);
  EXPECT_STREQ(text->parameter_names[0], "key");
  EXPECT_STREQ(text->description, "A translation key's text in the language being shown");
  QuorlHostFunction out[3];
  // No locale means no functions, which is why the next test clears user_data by hand instead of
  // passing null.
  EXPECT_EQ(engine_locale_functions(nullptr, out), 0u);
  EXPECT_EQ(engine_locale_functions(locale, nullptr), 0u);
  engine_locale_free(locale);
}

TEST(EngineLocale, HostFunctionsWithoutALocale) {
  char err[256];
  EngineLocale *locale = engine_locale_create(kCatalog.data(), kCatalog.size(), err);
  ASSERT_NE(locale, nullptr) << err;
  Functions f(locale, true);
  EXPECT_EQ(f.run("locale.select", "fr"), "false");
  EXPECT_EQ(f.run("locale.name", ""), "");
  EXPECT_EQ(f.run("locale.text", "hello"), "");
  // The argument is checked before the missing locale matters, so a bad tag is an error even here
  // and not a plain false.
  EXPECT_EQ(f.run("locale.select", "<empty>"),
            "error: E_LOCALE_TAG /expression: Expected a language tag such as zh-Hant");
  EXPECT_STREQ(engine_locale_current(locale), "en");
  engine_locale_free(locale);
}

}  // namespace
