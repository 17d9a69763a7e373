// Localization catalog: refusals that leave the catalog in use, selection by tag and alias,
// revisions, lookups with their fallbacks, and the normal and kept document walks compared as
// JSON trees.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <string>

#include "documents/quorl_localization.h"

namespace {

// The single message for every refused load, whatever the cause, so the cases below are told apart
// by their trace name only.
const char kInvalid[] = "Invalid localization catalog";

// locales is pasted in as the raw inside of the "locales" object. That lets a case repeat a member
// or leave the object empty, which building the catalog through a JSON library would make harder.
std::string catalog(const std::string &locales, const char *fallback = "en") {
  return std::string("{\"version\":1,\"defaultLocale\":\"") + fallback + "\",\"locales\":{" +
         locales + "}}";
}

// The two locales differ on purpose: "bye" exists only in en, so finding it while zh-Hant is in
// use proves the fallback to the default, and zh-TW leads to zh-Hant only through the alias.
const std::string kEnZh = catalog(
    "\"en\":{\"strings\":{\"hello\":\"Hello\",\"bye\":\"Bye\"},\"fonts\":{\"Body\":\"Inter\"}},"
    "\"zh-Hant\":{\"strings\":{\"hello\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"},\"fonts\":{\"Body\":\"Noto "
    "Sans TC\"},\"aliases\":[\"zh-TW\"]}");

// Owns one catalog handle for the length of a test. The destructor frees l, so a Loaded must not
// be copied, or two objects would free the same handle.
struct Loaded {
  QuorlLocalization *l = quorl_localization_create();
  // Starts with text that no load produces, so a later check for "" shows that a successful load
  // really clears the buffer.
  char err[256] = "unset";
  explicit Loaded(const std::string &json) { EXPECT_EQ(load(json), 1) << err; }
  ~Loaded() { quorl_localization_free(l); }
  int load(const std::string &json) {
    // The length is passed along with the bytes, which is how the case with a NUL inside reaches
    // the loader whole instead of ending at byte 10.
    return quorl_localization_load(l, json.data(), json.size(), err);
  }
  std::string locale() const { return quorl_localization_locale(l); }
  uint64_t revision() const { return quorl_localization_revision(l); }
};

TEST(Localization, RefusedCatalogsLeaveTheCatalogInUse) {
  // kEnZh padded with trailing spaces to exactly the size limit. It is valid as it stands, and one
  // more space makes the case that is over the limit.
  std::string big = kEnZh + std::string(QUORL_LOCALIZATION_MAX - kEnZh.size(), ' ');
  static const struct {
    const char *name;
    std::string json;
  } cases[] = {
      {"default names no locale", catalog("\"fr\":{\"strings\":{}}")},
      {"tag of 64 bytes", catalog("\"" + std::string(64, 'e') + "\":{\"strings\":{}}," +
                                  "\"en\":{\"strings\":{}}")},
      {"empty tag", catalog("\"\":{\"strings\":{}},\"en\":{\"strings\":{}}")},
      {"empty key", catalog("\"en\":{\"strings\":{\"\":\"x\"}}")},
      {"text not a string", catalog("\"en\":{\"strings\":{\"a\":1}}")},
      {"no strings", catalog("\"en\":{\"fonts\":{}}")},
      {"strings an array", catalog("\"en\":{\"strings\":[]}")},
      {"font not a string", catalog("\"en\":{\"strings\":{},\"fonts\":{\"a\":null}}")},
      {"fonts an array", catalog("\"en\":{\"strings\":{},\"fonts\":[]}")},
      {"alias not a string", catalog("\"en\":{\"strings\":{},\"aliases\":[1]}")},
      {"alias of 64 bytes",
       catalog("\"en\":{\"strings\":{},\"aliases\":[\"" + std::string(64, 'a') + "\"]}")},
      {"empty alias", catalog("\"en\":{\"strings\":{},\"aliases\":[\"\"]}")},
      {"aliases an object", catalog("\"en\":{\"strings\":{},\"aliases\":{}}")},
      {"locale not an object", catalog("\"en\":[]")},
      {"no locales", catalog("")},
      {"version 2", "{\"version\":2,\"defaultLocale\":\"en\",\"locales\":{\"en\":{\"strings\":{}}}}"},
      {"version text", "{\"version\":\"1\",\"defaultLocale\":\"en\",\"locales\":{\"en\":{\"strings\":{}}}}"},
      {"root array", "[]"},
      {"duplicate key", catalog("\"en\":{\"strings\":{\"a\":\"1\",\"a\":\"2\"}}")},
      {"duplicate locale", catalog("\"en\":{\"strings\":{}},\"en\":{\"strings\":{}}")},
      {"duplicate deep in an ignored member",
       "{\"version\":1,\"defaultLocale\":\"en\",\"x\":[{\"k\":{\"q\":1,\"q\":2}}],"
       "\"locales\":{\"en\":{\"strings\":{}}}}"},
      {"duplicate among many members",
       [] {
         std::string s = "\"en\":{\"strings\":{";
         // Every member ends in a comma, which is valid only because the repeated k57 follows as
         // the last one. The repeat is member 101, 43 places after the first k57, so comparing
         // neighbours alone would not find it.
         for (int i = 0; i < 100; i++) s += "\"k" + std::to_string(i) + "\":\"v\",";
         return catalog(s + "\"k57\":\"again\"}}");
       }()},
      {"control byte after", kEnZh + "\x01"},
      {"content after", kEnZh + "{}"},
      {"nul inside", kEnZh.substr(0, 10) + std::string(1, '\0') + kEnZh.substr(11)},
      {"over 4 MiB", big + " "},
      {"empty", ""},
  };
  // One catalog serves all cases, so a refusal that damaged it would also show up in the cases
  // that follow.
  Loaded loaded(kEnZh);
  // zh-Hant is not the default, so a refused load that fell back to the default locale would
  // change the name checked below.
  ASSERT_EQ(quorl_localization_select(loaded.l, "zh-Hant"), 1);
  uint64_t revision = loaded.revision();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loaded.load(c.json), 0);
    EXPECT_STREQ(loaded.err, kInvalid);
    EXPECT_EQ(loaded.revision(), revision);
    EXPECT_EQ(loaded.locale(), "zh-Hant");
    // "bye" comes from en while zh-Hant is selected, so this checks that the default locale's
    // strings survive as well as the selected one.
    EXPECT_STREQ(quorl_localization_text(loaded.l, "bye"), "Bye");
  }
  // The same text is accepted one byte shorter, which shows that the oversized case was refused
  // for its size and not for its padding.
  EXPECT_EQ(loaded.load(big), 1) << "exactly 4 MiB";
  EXPECT_STREQ(loaded.err, "");
  // Without a handle the load fails but still writes the message, so callers can read err after
  // any failure.
  EXPECT_EQ(quorl_localization_load(nullptr, kEnZh.data(), kEnZh.size(), loaded.err), 0);
  EXPECT_STREQ(loaded.err, kInvalid);
}

// Matching ignores case, treats underscore as hyphen and stops at whole subtags. "zh_hant_HK"
// reaches zh-Hant by its leading part, "zh-Hantx" does not, and plain "zh" does not reach the
// longer zh-Hant. When zh and zh-Hant both fit, as for "zh-Hant-TW", the longer one wins.
TEST(Localization, SelectionByTagAndAlias) {
  static const struct {
    const char *catalog_name;
    const char *tag;
    const char *want;
  } cases[] = {
      {"en zh-Hant", "zh_hant_HK", "zh-Hant"},
      {"en zh-Hant", "zh-tw", "zh-Hant"},
      {"en zh-Hant", "ZH-HANT", "zh-Hant"},
      {"en zh-Hant", "zh", "en"},
      {"en zh-Hant", "", "en"},
      {"en zh-Hant", "zh-Hantx", "en"},
      {"en zh-Hant", "en-GB", "en"},
      {"en zh-Hant", "fr", "en"},
      {"zh zh-Hant", "zh-Hant-TW", "zh-Hant"},
      {"zh zh-Hant", "zh-CN", "zh"},
      {"zh zh-Hant", "zh_Hans", "zh"},
      {"ties", "pt-BR", "pt"},
  };
  const std::string zh = catalog(
      "\"en\":{\"strings\":{}},\"zh\":{\"strings\":{}},\"zh-Hant\":{\"strings\":{}}");
  // For "pt-BR" the locale pt and the alias of br fit equally well, both with "pt". The expected
  // winner is pt, which is listed first and matches by its own name.
  const std::string ties = catalog(
      "\"en\":{\"strings\":{}},\"pt\":{\"strings\":{}},\"br\":{\"strings\":{},\"aliases\":[\"pt\"]}");
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.catalog_name) + " " + c.tag);
    // Any catalog name other than the two compared here gets the zh catalog, so a new catalog
    // needs its own branch.
    std::string json = std::strcmp(c.catalog_name, "en zh-Hant") == 0 ? kEnZh
                       : std::strcmp(c.catalog_name, "ties") == 0    ? ties
                                                                     : zh;
    Loaded loaded(json);
    // Selection reports success even when no locale fits and the default is used, as for "fr" or
    // the empty tag.
    EXPECT_EQ(quorl_localization_select(loaded.l, c.tag), 1);
    EXPECT_EQ(loaded.locale(), c.want);
  }
  QuorlLocalization *empty = quorl_localization_create();
  EXPECT_EQ(quorl_localization_select(empty, "en"), 0) << "no catalog";
  // Before any load the locale name is an empty string, not null, so it can be compared or printed
  // directly.
  EXPECT_STREQ(quorl_localization_locale(empty), "");
  EXPECT_EQ(quorl_localization_select(nullptr, "en"), 0);
  Loaded loaded(kEnZh);
  // A null tag is refused, unlike the empty tag, which selects the default.
  EXPECT_EQ(quorl_localization_select(loaded.l, nullptr), 0);
  quorl_localization_free(empty);
}

// The revision rises by one for a load and by one for each change of locale. The expected numbers
// depend on the exact sequence of calls, so a step added in the middle shifts all later ones.
TEST(Localization, RevisionsAndReloads) {
  const std::string with_fr = catalog("\"en\":{\"strings\":{}},\"fr\":{\"strings\":{\"a\":\"b\"}}");
  const std::string fr_default = catalog("\"fr\":{\"strings\":{}}", "fr");
  const std::string without_fr = catalog("\"en\":{\"strings\":{}},\"de\":{\"strings\":{}}");
  QuorlLocalization *l = quorl_localization_create();
  EXPECT_EQ(quorl_localization_revision(l), 0u);
  // A null error buffer is allowed, so a caller that wants only the result can leave it out.
  ASSERT_EQ(quorl_localization_load(l, with_fr.data(), with_fr.size(), nullptr), 1);
  EXPECT_EQ(quorl_localization_revision(l), 1u);
  EXPECT_STREQ(quorl_localization_locale(l), "en");
  quorl_localization_select(l, "en-US");
  EXPECT_EQ(quorl_localization_revision(l), 1u) << "same locale: no change";
  quorl_localization_select(l, "fr");
  EXPECT_EQ(quorl_localization_revision(l), 2u);
  ASSERT_EQ(quorl_localization_load(l, with_fr.data(), with_fr.size(), nullptr), 1);
  // The load resets the locale to en and makes 3, then the earlier choice of fr is found again and
  // makes 4.
  EXPECT_EQ(quorl_localization_revision(l), 4u) << "load, then fr selected again";
  EXPECT_STREQ(quorl_localization_locale(l), "fr");
  ASSERT_EQ(quorl_localization_load(l, fr_default.data(), fr_default.size(), nullptr), 1);
  // The default is already fr here, so nothing is selected after the load and the count moves from
  // 4 to 5 only.
  EXPECT_EQ(quorl_localization_revision(l), 5u) << "fr is the new default";
  EXPECT_STREQ(quorl_localization_locale(l), "fr");
  ASSERT_EQ(quorl_localization_load(l, without_fr.data(), without_fr.size(), nullptr), 1);
  // The new catalog has no fr, so the locale stays at the default en and only the load counts.
  EXPECT_EQ(quorl_localization_revision(l), 6u);
  EXPECT_STREQ(quorl_localization_locale(l), "en");
  EXPECT_EQ(quorl_localization_revision(nullptr), 0u);
  quorl_localization_free(l);
  // Freeing null is allowed, as the destructor of Loaded also relies on if creation ever returned
  // null.
  quorl_localization_free(nullptr);
}

// A lookup tries the selected locale, then the default, and last returns the key or font name it
// was given, so the caller gets something to show.
TEST(Localization, LookupsFallBack) {
  Loaded loaded(kEnZh);
  quorl_localization_select(loaded.l, "zh-TW");
  static const struct {
    const char *key;
    const char *text;
  } cases[] = {
      {"hello", "\xe4\xbd\xa0\xe5\xa5\xbd"},
      {"bye", "Bye"},
      {"missing", "missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_STREQ(quorl_localization_text(loaded.l, c.key), c.text);
  }
  EXPECT_STREQ(quorl_localization_text(loaded.l, nullptr), "");
  // With no catalog the key itself comes back, so text can be looked up before any localization
  // exists.
  EXPECT_STREQ(quorl_localization_text(nullptr, "k"), "k");
  EXPECT_STREQ(quorl_localization_font(loaded.l, "Body"), "Noto Sans TC");
  // Neither locale maps Mono, so the requested name passes through unchanged.
  EXPECT_STREQ(quorl_localization_font(loaded.l, "Mono"), "Mono");
  quorl_localization_select(loaded.l, "en");
  EXPECT_STREQ(quorl_localization_font(loaded.l, "Body"), "Inter");
}

// --- Document walks -----------------------------------------------------------------------------

const std::string kWalkCatalog = catalog(
    "\"en\":{\"strings\":{\"title\":\"Title\",\"ok\":\"OK\"},\"fonts\":{\"Body\":\"Inter\"}},"
    "\"fr\":{\"strings\":{\"title\":\"Titre\",\"ok\":\"\"},\"fonts\":{\"Body\":\"Marianne\"}},"
    "\"de\":{\"strings\":{\"title\":\"\",\"ok\":\"Gut\"}}");

// Runs one walk and folds the outcome into a string: the resulting JSON, or a marker that is not
// valid JSON.
std::string resolve(QuorlLocalization *l, const std::string &json, bool kept, char *err) {
  char *out = nullptr;
  int ok = kept ? quorl_localization_resolve_kept(l, json.data(), json.size(), &out, err)
                : quorl_localization_resolve(l, json.data(), json.size(), &out, err);
  // A failed walk must leave out untouched. The different marker makes a case that expects
  // "<refused>" fail if it was set.
  if (!ok) return out ? "<out set on failure>" : "<refused>";
  // The result is copied first because the buffer belongs to the localization library and is
  // released with its own function on the next line.
  std::string s(out);
  quorl_localization_json_free(out);
  return s;
}

// Equal as JSON trees (member order aside).
::testing::AssertionResult same_tree(const std::string &a, const std::string &b) {
  cJSON *x = cJSON_Parse(a.c_str());
  cJSON *y = cJSON_Parse(b.c_str());
  // The last argument makes member names compare with case. Text that does not parse, such as
  // "<refused>", gives a null tree and counts as different, even when both sides are the same
  // marker.
  bool same = x && y && cJSON_Compare(x, y, 1);
  cJSON_Delete(x);
  cJSON_Delete(y);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << "\n  differs from\n" << b;
}

// The selected locale is fr, reached from the tag fr-CA. Overrides are matched against the name fr
// and not the requested tag: the "fr-CA" override is skipped, "FR" matches without regard to case,
// and it beats the later "fr", giving w 2.
TEST(Localization, NormalWalk) {
  Loaded loaded(kWalkCatalog);
  quorl_localization_select(loaded.l, "fr-CA");
  // A null want marks a document that must be refused. In the style case only the first level
  // merges: size goes from 10 to 12, but fill is replaced whole, so {"a":1} becomes {"b":2} and a
  // is gone.
  static const struct {
    const char *name;
    const char *document;
    const char *want;
  } cases[] = {
      {"textKey becomes text", "{\"components\":[{\"textKey\":\"title\",\"text\":\"x\"}]}",
       "{\"components\":[{\"text\":\"Titre\"}]}"},
      {"empty translation is used", "{\"a\":{\"textKey\":\"ok\"}}", "{\"a\":{\"text\":\"\"}}"},
      {"missing key gives the key", "{\"textKey\":\"nope\"}", "{\"text\":\"nope\"}"},
      {"font mapped", "{\"style\":{\"font\":\"Body\"},\"font\":\"Mono\"}",
       "{\"style\":{\"font\":\"Marianne\"},\"font\":\"Mono\"}"},
      {"override applied and removed",
       "{\"width\":10,\"localeOverrides\":{\"fr\":{\"width\":20,\"x\":1},\"de\":{\"width\":30}}}",
       "{\"width\":20,\"x\":1}"},
      {"overrides match the locale's name, first of equals",
       "{\"w\":0,\"localeOverrides\":{\"fr-CA\":{\"w\":1},\"FR\":{\"w\":2},\"fr\":{\"w\":3}}}",
       "{\"w\":2}"},
      {"style merged one level",
       "{\"style\":{\"size\":10,\"fill\":{\"a\":1}},\"localeOverrides\":{\"fr\":{\"style\":{\"size\":"
       "12,\"fill\":{\"b\":2}}}}}",
       "{\"style\":{\"size\":12,\"fill\":{\"b\":2}}}"},
      {"style replaced when not an object",
       "{\"style\":\"plain\",\"localeOverrides\":{\"fr\":{\"style\":{\"size\":12}}}}",
       "{\"style\":{\"size\":12}}"},
      {"override brings a textKey",
       "{\"localeOverrides\":{\"fr\":{\"textKey\":\"title\"}}}", "{\"text\":\"Titre\"}"},
      {"no match removes the overrides", "{\"localeOverrides\":{\"ja\":{\"w\":1}}}", "{}"},
      {"arrays walked", "[1]", nullptr},
      {"override holding overrides", "{\"localeOverrides\":{\"fr\":{\"localeOverrides\":{}}}}", nullptr},
      {"overrides not an object", "{\"localeOverrides\":[]}", nullptr},
      {"override not an object", "{\"localeOverrides\":{\"de\":1}}", nullptr},
      {"empty textKey", "{\"textKey\":\"\"}", nullptr},
      {"textKey number", "{\"textKey\":4}", nullptr},
      {"font number", "{\"font\":4}", nullptr},
      {"duplicate members", "{\"a\":1,\"a\":2}", nullptr},
      {"content after", "{} x", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Left unset because the walk writes it on both outcomes: the message on refusal and an empty
    // string on success.
    char err[256];
    std::string got = resolve(loaded.l, c.document, false, err);
    if (!c.want) {
      EXPECT_EQ(got, "<refused>");
      EXPECT_STREQ(err, "Invalid localized UI document");
    } else {
      EXPECT_TRUE(same_tree(got, c.want));
      EXPECT_STREQ(err, "");
    }
  }
}

TEST(Localization, LongestOverrideWins) {
  Loaded loaded(kEnZh);
  quorl_localization_select(loaded.l, "zh-TW");  // selects zh-Hant through its alias
  char err[256];
  // Against zh-Hant, "zh" fits but is short, "zh_hant" fits in full, "zh-Hant-HK" is longer than
  // the locale and does not fit, and "ZH-HANT" only ties with the second. The first of the longest
  // wins, so w is 2.
  const std::string document =
      "{\"w\":0,\"localeOverrides\":{\"zh\":{\"w\":1},\"zh_hant\":{\"w\":2},\"zh-Hant-HK\":{\"w\":3},"
      "\"ZH-HANT\":{\"w\":4}}}";
  EXPECT_TRUE(same_tree(resolve(loaded.l, document, false, err), "{\"w\":2}"));
}

// Builds from the inside out: nested(2) gives {"a":{"a":1}}, two objects around a number.
std::string nested(int levels) {
  std::string s = "1";
  for (int i = 0; i < levels; i++) s = "{\"a\":" + s + "}";
  return s;
}

TEST(Localization, WalkDepthAndArguments) {
  Loaded loaded(kWalkCatalog);
  char err[256];
  // nested(n) puts the innermost value at level n.
  EXPECT_NE(resolve(loaded.l, nested(32), false, err), "<refused>");
  // One level past the accepted 32 is refused even though the innermost value is a plain number,
  // so values count towards the depth as well as objects.
  EXPECT_EQ(resolve(loaded.l, nested(33), false, err), "<refused>");
  EXPECT_EQ(resolve(loaded.l, nested(34), true, err), "<refused>");
  // Handed to the two failing calls below that take an output, and still null at the end, which
  // shows that neither of them wrote to it.
  char *out = nullptr;
  EXPECT_EQ(quorl_localization_resolve(loaded.l, "{}", 2, nullptr, err), 0);
  EXPECT_EQ(quorl_localization_resolve(nullptr, "{}", 2, &out, err), 0);
  QuorlLocalization *empty = quorl_localization_create();
  // A handle that never loaded a catalog cannot resolve even an empty document, the same as no
  // handle at all.
  EXPECT_EQ(quorl_localization_resolve(empty, "{}", 2, &out, err), 0);
  EXPECT_STREQ(err, "Invalid localized UI document");
  EXPECT_EQ(out, nullptr);
  quorl_localization_free(empty);
}

// Documents whose kept passes are compared: overrides of plain keys, of styles, of keys that only
// some locales set, translations that are empty in one locale, a text set by an override.
const char *const kKeptDocuments[] = {
    "{\"components\":[{\"type\":\"text\",\"textKey\":\"title\",\"text\":\"Authored\","
    "\"localeOverrides\":{\"fr\":{\"width\":120},\"de\":{\"x\":4}}}]}",
    "{\"components\":[{\"textKey\":\"ok\"},{\"textKey\":\"title\"}]}",
    "{\"style\":{\"size\":10,\"font\":\"Body\"},\"localeOverrides\":{\"fr\":{\"style\":{\"size\":"
    "12,\"weight\":700}},\"de\":{\"style\":{\"tracking\":1}}}}",
    "{\"style\":{\"size\":10},\"localeOverrides\":{\"fr\":{\"style\":\"plain\"},\"de\":{\"style\":{"
    "\"extra\":1}}}}",
    "{\"style\":{\"size\":10},\"localeOverrides\":{\"de\":{\"style\":{\"extra\":1}},\"fr\":{\"style\":"
    "\"plain\"}}}",
    "{\"localeOverrides\":{\"fr\":{\"textKey\":\"title\"}},\"text\":\"plain\"}",
    "{\"localeOverrides\":{\"fr\":{\"text\":\"Bonjour\"},\"de\":{\"textKey\":\"ok\"}}}",
    "{\"rows\":[{\"a\":{\"textKey\":\"title\",\"localeOverrides\":{\"de-AT\":{\"w\":1}}}}]}",
};

// A kept result can be fed back in after a change of locale and must come out as if the original
// had been resolved directly. All 25 ordered pairs of tags run on each document, including a tag
// followed by itself, where a second pass must change nothing.
TEST(Localization, KeptPassesAgreeWithAKeptPassOfTheOriginal) {
  Loaded loaded(kWalkCatalog);
  // ja is in no catalog entry and selects the default en, while de-AT selects de, so these two
  // cover tags that differ from the locale they end up with.
  const char *const tags[] = {"fr", "de", "en", "ja", "de-AT"};
  for (const char *document : kKeptDocuments) {
    for (const char *first : tags) {
      for (const char *second : tags) {
        SCOPED_TRACE(std::string(document) + " " + first + " then " + second);
        char err[256];
        quorl_localization_select(loaded.l, first);
        std::string once = resolve(loaded.l, document, true, err);
        // Stops the test at the first refusal, since a marker string is no use as input for the
        // second pass.
        ASSERT_NE(once, "<refused>");
        // The locale must change before both calls below: twice and direct have to be resolved for
        // the same locale, and only their input differs.
        quorl_localization_select(loaded.l, second);
        std::string twice = resolve(loaded.l, once, true, err);
        std::string direct = resolve(loaded.l, document, true, err);
        EXPECT_TRUE(same_tree(twice, direct));
      }
    }
  }
}

// The kept walk stores what it overwrote inside localeOverrides under the empty name. A null there
// means that the member did not exist before, so the next pass removes it, and any other value is
// put back.
TEST(Localization, KeptWalkKeepsKeysAndUndoesOverrides) {
  Loaded loaded(kWalkCatalog);
  char err[256];
  quorl_localization_select(loaded.l, "fr");
  const std::string document =
      "{\"textKey\":\"title\",\"text\":\"Authored\",\"font\":\"Body\","
      "\"localeOverrides\":{\"fr\":{\"width\":120}}}";
  std::string fr = resolve(loaded.l, document, true, err);
  // width was absent, so it is noted as null, and the authored text is noted before "Titre"
  // replaces it. The font stays "Body" although fr maps it to Marianne, so that a later pass can
  // still start from the authored name.
  EXPECT_TRUE(same_tree(fr,
                        "{\"textKey\":\"title\",\"text\":\"Titre\",\"font\":\"Body\",\"width\":120,"
                        "\"localeOverrides\":{\"fr\":{\"width\":120},\"\":{\"width\":null,"
                        "\"text\":\"Authored\"}}}"));
  // de has an empty title and no override: the authored text comes back and width goes.
  quorl_localization_select(loaded.l, "de");
  // The input is the French result and not the original, so "Authored" can come only from the
  // stored entry. An empty translation gives way to the authored text here, while the normal walk
  // uses the empty translation as it is.
  std::string de = resolve(loaded.l, fr, true, err);
  EXPECT_TRUE(same_tree(de,
                        "{\"textKey\":\"title\",\"text\":\"Authored\",\"font\":\"Body\","
                        "\"localeOverrides\":{\"fr\":{\"width\":120},\"\":{\"width\":null,"
                        "\"text\":\"Authored\"}}}"));
  // A kept pass maps no fonts but still checks overrides.
  EXPECT_EQ(resolve(loaded.l, "{\"localeOverrides\":{\"de\":5}}", true, err), "<refused>");
}

}  // namespace
