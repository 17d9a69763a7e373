// The text service's configuration: configure results and messages, face loading, release,
// the registry (its path rule and refusals that keep the old registry and revision), the
// engine fonts folder, the revision values and the default face the build extracts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/text/face_support.h"
#include "tests/text/text_service_support.h"
#include "text/service/quorl_text_hooks.h"
#include "text/service/quorl_text_internal.h"

using qtext::text;

namespace {

constexpr uint64_t K1 = 0x9e3779b97f4a7c15ull;
constexpr uint64_t K2 = 0xbf58476d1ce4e5b9ull;

// An empty subclass gives these tests their own suite name while they share the fixture of the
// other text service tests.
class TextConfig : public TextServiceTest {};

// The registry's ids in order, joined by ",", with each path after "=".
std::string registry_text() {
  std::string s;
  // Reads the service's live state, so two calls compare the registry before and after an
  // operation. One entry gives "a=/f/sub/x.ttf", and an empty registry gives "".
  for (uint32_t i = 0; i < text.registry_count; i++) {
    if (i) s += ",";
    s += std::string(text.registry[i].id) + "=" + text.registry[i].path;
  }
  return s;
}

// Runs one configure call per row and checks the result, the message, the printed log and the
// state left behind. The row with system_face "DejaVuSans-Bold" succeeds although its face path
// cannot be read, while an unknown system face name costs a log line and falls back to the file.
TEST_F(TextConfig, ConfigureResultsAndMessages) {
  std::string missing = service_scratch("missing.ttf");
  std::string empty = service_scratch("empty.ttf");
  std::string garbage = service_scratch("garbage.ttf");
  std::string huge = service_scratch("huge.ttf");
  ASSERT_TRUE(service_write(empty, ""));
  ASSERT_TRUE(service_write(garbage, "this is not a face at all"));
  ASSERT_TRUE(service_write(huge, "x"));
  // truncate extends the one-byte file to one byte past the limit without writing the content, so
  // the smallest refused size is tested cheaply.
  ASSERT_EQ(truncate(huge.c_str(), (off_t)QUORL_TEXT_FACE_FILE_MAX + 1), 0);

  static const struct {
    const char *name;
    int null_config;
    const char *face;  // "@x": the scratch file x
    const char *system_face;
    double synthetic_weight;
    int result;
    const char *message;  // "%s": the face path
    const char *log;      // a line the call prints, or ""
  } cases[] = {
      {"no config", 1, nullptr, nullptr, 0, 0, "no face_path: the pinned face is the fallback for every path", ""},
      {"null face path", 0, nullptr, nullptr, 0, 0, "no face_path: the pinned face is the fallback for every path", ""},
      {"empty face path", 0, "", nullptr, 0, 0, "no face_path: the pinned face is the fallback for every path", ""},
      {"missing file", 0, "@missing", nullptr, 0, 0, "the face at %s could not be read", ""},
      {"empty file", 0, "@empty", nullptr, 0, 0, "the face at %s is empty or over 32 MiB", ""},
      {"over 32 MiB", 0, "@huge", nullptr, 0, 0, "the face at %s is empty or over 32 MiB", ""},
      {"not a face", 0, "@garbage", nullptr, 0, 0,
       "the face at %s could not be parsed: Invalid or unsupported scalable font", ""},
      {"a face", 0, FACE_DEJAVU, nullptr, 0, 1, "", ""},
      {"a system face", 0, "@missing", "DejaVuSans-Bold", 0, 1, "", ""},
      {"no such system face", 0, FACE_DEJAVU, "NoSuchFace-Bold", 0, 1, "",
       "[quorl-text] no system face named NoSuchFace-Bold; falling back to the pinned file\n"},
      {"a near system face", 0, FACE_DEJAVU, "DejaVuSans-Bol", 0, 1, "",
       "[quorl-text] no system face named DejaVuSans-Bol; falling back to the pinned file\n"},
      {"synthetic bold", 0, FACE_DEJAVU, nullptr, 1.5, 1, "",
       "[quorl-text] synthetic bold: a synthetic weight is drawn on the FreeType path only; the pinned file is "
       "drawn as it is\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string face = c.face == nullptr ? "" : c.face;
    // "@empty" becomes the scratch path of "empty.ttf". "@missing" maps to a file this test does
    // not create, which gives the unreadable case.
    if (!face.empty() && face[0] == '@') face = service_scratch((face.substr(1) + ".ttf").c_str());
    // A null face must stay null here. Passing face.c_str() for it would turn the null row into a
    // second empty path row.
    QuorlTextConfig config = service_config(c.face == nullptr ? nullptr : face.c_str());
    config.system_face = c.system_face;
    config.synthetic_weight = c.synthetic_weight;
    uint64_t before = text.revision;
    // The old text shows that the call writes err on success too: rows that expect "" would fail
    // if the buffer were left alone.
    char err[QUORL_MESSAGE_SIZE] = "stale";
    ::testing::internal::CaptureStderr();
    int ok = quorl_text_configure(c.null_config ? nullptr : &config, err);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.result);
    char want[QUORL_MESSAGE_SIZE];
    // The message doubles as the format string. Rows without "%s" leave the extra argument unused,
    // which printf allows.
    std::snprintf(want, sizeof want, c.message, face.c_str());
    EXPECT_STREQ(err, want);
    EXPECT_EQ(log, c.log);
    // The counter moves on failure as well, because a failed configure still replaces the
    // configuration.
    EXPECT_EQ(text.revision, before + 1);
    // For failing rows this asks for the face once more after the call, so the bad files have to
    // stay on disk until the loop is done.
    EXPECT_EQ(quorl_text_face() != nullptr, c.result == 1);
    // The configuration stays either way.
    if (!c.null_config && c.face != nullptr && *c.face != 0) {
      EXPECT_STREQ(text.face_path, face.c_str());
    }
  }
  for (const char *name : {"empty.ttf", "garbage.ttf", "huge.ttf"})
    std::remove(service_scratch(name).c_str());
}

// A second configure with no config must undo everything the first one set: the loaded faces, the
// record of the fallback attempt, and the strings.
TEST_F(TextConfig, ConfigureReleasesEveryFaceAndKeepsEmptyStrings) {
  QuorlTextConfig config = service_config(FACE_DEJAVU);
  // An empty language is a value of its own and is reported as "". Only an absent one reads as
  // "zh-Hant", as the end of this test checks.
  config.language = "";
  config.fallback_path = FACE_WQY;
  ASSERT_EQ(quorl_text_configure(&config, nullptr), 1);
  EXPECT_STREQ(text.language, "");
  EXPECT_STREQ(qtext::configured_language(), "");
  // Checked before the link below, since two null pointers would also compare equal.
  ASSERT_NE(quorl_text_fallback_face(), nullptr);
  EXPECT_EQ(quorl_text_face()->fallback, quorl_text_fallback_face());
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(quorl_text_configure(nullptr, err), 0);
  EXPECT_EQ(text.pinned, nullptr);
  EXPECT_EQ(text.fallback, nullptr);
  // Without this reset the next configuration would inherit the old attempt and not try its own
  // fallback file.
  EXPECT_EQ(text.fallback_tried, 0u);
  EXPECT_EQ(text.face_path, nullptr);
  EXPECT_EQ(text.language, nullptr);
  EXPECT_STREQ(qtext::configured_language(), "zh-Hant");
  EXPECT_EQ(quorl_text_face(), nullptr);
}

TEST_F(TextConfig, ReleaseKeepsConfigurationAndTheNextUseLoadsAgain) {
  ASSERT_EQ(quorl_text_configure(nullptr, nullptr), 0);
  QuorlTextConfig config = service_config(FACE_DEJAVU);
  ASSERT_EQ(quorl_text_configure(&config, nullptr), 1);
  ASSERT_EQ(quorl_text_use_engine_fonts(SERVICE_FONTS, nullptr), 1);
  uint64_t revision = quorl_text_revision();
  // Release drops the loaded face but not the path it came from, so the later quorl_text_face()
  // call can load it again. The revision stays because nothing that decides a picture has changed.
  quorl_text_release();
  EXPECT_EQ(text.pinned, nullptr);
  EXPECT_EQ(quorl_text_revision(), revision);
  EXPECT_EQ(text.registry_count, 5u);
  EXPECT_NE(quorl_text_face(), nullptr);
}

TEST_F(TextConfig, FailedFacesAreLoggedOnceAndThePinnedFaceIsTriedAgain) {
  std::string missing = service_scratch("missing.ttf");
  // One bad path serves the pinned, fallback, regular and mono faces, so the expected log lines
  // differ in the role name alone.
  QuorlTextConfig config = service_config(missing.c_str());
  config.fallback_path = missing.c_str();
  config.regular_path = missing.c_str();
  config.mono_path = missing.c_str();
  ASSERT_EQ(quorl_text_configure(&config, nullptr), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(quorl_text_fallback_face(), nullptr);
  // The repeated call must return null without printing. The log is compared as a whole, so a
  // second line for the same role would fail the test.
  EXPECT_EQ(quorl_text_fallback_face(), nullptr);
  EXPECT_EQ(qtext::regular_face(), nullptr);
  EXPECT_EQ(qtext::regular_face(), nullptr);
  EXPECT_EQ(qtext::mono_face(), nullptr);
  std::string log = ::testing::internal::GetCapturedStderr();
  std::string why = "the face at " + missing + " could not be read";
  // The lines follow the order of the calls above. Asking for the regular and mono faces adds no
  // further fallback line, because that attempt is already recorded.
  EXPECT_EQ(log, "[quorl-text] fallback " + missing + ": " + why + "\n" + "[quorl-text] regular face " + missing +
                     ": " + why + "\n" + "[quorl-text] mono face " + missing + ": " + why + "\n");
  // The pinned face is tried on every use: once the file is there, it loads.
  ASSERT_TRUE(service_write(missing, std::string((const char *)face_file_bytes(FACE_DEJAVU).data(),
                                                 face_file_bytes(FACE_DEJAVU).size())));
  EXPECT_NE(quorl_text_face(), nullptr);
  // The same path now holds a good font, so null here comes from the remembered attempt and not
  // from the file. A fallback that appears later needs a new configure call.
  EXPECT_EQ(quorl_text_fallback_face(), nullptr);  // tried once per configuration
  std::remove(missing.c_str());
}

// The role faces form a chain through their fallback links: mono to regular, then regular to the
// configured fallback face.
TEST_F(TextConfig, RoleFacesFallBackAsTheyShould) {
  QuorlTextConfig config = service_config(FACE_DEJAVU);
  config.fallback_path = FACE_WQY;
  config.regular_path = FACE_DEJAVU_BOLD;
  config.mono_path = FACE_DEJAVU_MONO;
  ASSERT_EQ(quorl_text_configure(&config, nullptr), 1);
  YNKTextDesign mono = {};
  mono.face_mono = 1;
  YNKTextDesign regular = {};
  regular.face_regular = 1;
  YNKTextDesign neither = {};
  EXPECT_EQ(qtext::role_face(&mono, "code"), qtext::mono_face());
  EXPECT_EQ(qtext::mono_face()->fallback, qtext::regular_face());
  EXPECT_EQ(qtext::regular_face()->fallback, quorl_text_fallback_face());
  // Empty text has no character the mono face could lack, so the role is kept.
  EXPECT_EQ(qtext::role_face(&mono, ""), qtext::mono_face());
  // A text the mono face lacks takes the regular face.
  EXPECT_EQ(qtext::role_face(&mono, "\xE4\xB8\xAD"), qtext::regular_face());
  EXPECT_EQ(qtext::role_face(&regular, "x"), qtext::regular_face());
  // With neither flag set there is no role face, and null leaves the choice of another face to the
  // caller.
  EXPECT_EQ(qtext::role_face(&neither, "x"), nullptr);
}

// Each refused row must leave the registry, as saved in kept, and the revision untouched. Each
// accepted row must replace the registry and move the revision by one step.
TEST_F(TextConfig, RegistryRefusalsKeepTheOldRegistryAndRevision) {
  ASSERT_EQ(quorl_text_use_engine_fonts(SERVICE_FONTS, nullptr), 1);
  const std::string kept = registry_text();
  std::string many = "{\"fonts\":[";
  // Builds ids f0 to f32, one entry more than the limit of 32. The entries are valid on their own,
  // so the count is the sole reason for the refusal.
  for (int i = 0; i < 33; i++) {
    char one[64];
    std::snprintf(one, sizeof one, "%s{\"id\":\"f%d\",\"path\":\"a\"}", i ? "," : "", i);
    many += one;
  }
  many += "]}";
  // With "/xx.ttf" the same folder gives 1017 + 7 = 1024 bytes and is refused, so the two rows
  // that use it pin the limit from both sides.
  const std::string folder_1017(1017, 'd');  // "d...d/x.ttf" is 1023 bytes with a 5-byte name
  static const char *shape =
      "a registry is {\"fonts\":[{\"id\":...,\"path\":...}]} with at most 32 faces, read from a directory";
  // This message covers an id or path that is absent or of the wrong type, and a path that breaks
  // the rule. An id that is present but empty gets a different one, "face 0 has no id or no path",
  // with the same wording quorl_text_set_fonts uses.
  static const char *entry = "a registry entry has no id, or a path that is not a file name under the directory";
  const struct {
    const char *name;
    std::string json;
    const char *folder;
    const char *message;  // null: accepted
  } cases[] = {
      {"not JSON", "{\"fonts\":", "/f", shape},
      {"no fonts", "{}", "/f", shape},
      {"fonts not an array", "{\"fonts\":{}}", "/f", shape},
      {"33 faces", many, "/f", shape},
      {"no folder", "{\"fonts\":[]}", nullptr, shape},
      {"empty folder", "{\"fonts\":[]}", "", shape},
      {"absolute path", "{\"fonts\":[{\"id\":\"a\",\"path\":\"/x.ttf\"}]}", "/f", entry},
      {"two dots", "{\"fonts\":[{\"id\":\"a\",\"path\":\"sub/../x.ttf\"}]}", "/f", entry},
      {"two dots in a name", "{\"fonts\":[{\"id\":\"a\",\"path\":\"x..ttf\"}]}", "/f", entry},
      {"backslash", "{\"fonts\":[{\"id\":\"a\",\"path\":\"sub\\\\x.ttf\"}]}", "/f", entry},
      {"empty path", "{\"fonts\":[{\"id\":\"a\",\"path\":\"\"}]}", "/f", entry},
      {"no path", "{\"fonts\":[{\"id\":\"a\"}]}", "/f", entry},
      {"path not a string", "{\"fonts\":[{\"id\":\"a\",\"path\":3}]}", "/f", entry},
      {"no id", "{\"fonts\":[{\"path\":\"x.ttf\"}]}", "/f", entry},
      {"id not a string", "{\"fonts\":[{\"id\":1,\"path\":\"x.ttf\"}]}", "/f", entry},
      {"entry not an object", "{\"fonts\":[\"x.ttf\"]}", "/f", entry},
      {"joined path of 1024 bytes", "{\"fonts\":[{\"id\":\"a\",\"path\":\"xx.ttf\"}]}", folder_1017.c_str(), entry},
      {"empty id", "{\"fonts\":[{\"id\":\"\",\"path\":\"x.ttf\"}]}", "/f", "face 0 has no id or no path"},
      {"second id empty", "{\"fonts\":[{\"id\":\"a\",\"path\":\"x\"},{\"id\":\"\",\"path\":\"y\"}]}", "/f",
       "face 1 has no id or no path"},
      // Accepted rows last: each replaces the registry.
      {"joined path of 1023 bytes", "{\"fonts\":[{\"id\":\"a\",\"path\":\"x.ttf\"}]}", folder_1017.c_str(), nullptr},
      {"a path in a subfolder", "{\"fonts\":[{\"id\":\"a\",\"path\":\"sub/x.ttf\"}]}", "/f", nullptr},
      {"no faces", "{\"fonts\":[]}", "/f", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = registry_text();
    uint64_t revision = quorl_text_revision();
    char err[QUORL_MESSAGE_SIZE] = "stale";
    int ok = quorl_text_set_font_registry(c.json.data(), c.json.size(), c.folder, err);
    if (c.message != nullptr) {
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(err, c.message);
      // kept is the registry from before the loop, so a refused row placed after an accepted one
      // would fail here.
      EXPECT_EQ(registry_text(), kept);
      EXPECT_EQ(quorl_text_revision(), revision);
    } else {
      EXPECT_EQ(ok, 1);
      EXPECT_STREQ(err, "");
      // Neighbouring accepted rows need different registries for this to hold. They go from the
      // long path to "a=/f/sub/x.ttf" and then to an empty list.
      EXPECT_NE(registry_text(), before);
      // One counter step shows up as K1 because no locale is set in this test.
      EXPECT_EQ(quorl_text_revision(), revision + K1);
    }
  }
  EXPECT_EQ(text.registry_count, 0u);
}

TEST_F(TextConfig, RegistryEntriesAreCopiedWithEmptyOptionalsAbsent) {
  // The fields run id, path, fallback, bold, italic, mono. The first entry names "c" as its mono
  // face although no entry has that id, and the call still succeeds, so such names are not
  // resolved when the registry is set.
  QuorlTextFontEntry entries[] = {{"a", "/x/a.ttf", "", "b", nullptr, "c"}, {"b", "/x/b.ttf", "a", "", "", ""}};
  char err[QUORL_MESSAGE_SIZE] = "stale";
  ASSERT_EQ(quorl_text_set_fonts(entries, 2, err), 1);
  EXPECT_STREQ(err, "");
  ASSERT_EQ(text.registry_count, 2u);
  // EXPECT_NE on two char pointers compares addresses and not text, which is what proves the copy.
  EXPECT_NE(text.registry[0].id, entries[0].id);  // a copy
  EXPECT_STREQ(text.registry[0].path, "/x/a.ttf");
  EXPECT_EQ(text.registry[0].fallback, nullptr);
  EXPECT_STREQ(text.registry[0].bold, "b");
  EXPECT_EQ(text.registry[0].italic, nullptr);
  EXPECT_STREQ(text.registry[0].mono, "c");
  EXPECT_STREQ(text.registry[1].fallback, "a");
  EXPECT_EQ(text.registry[1].bold, nullptr);

  QuorlTextFontEntry many[33] = {};
  // All entries share the id "id", and the row with 32 of them is accepted, so duplicate ids are
  // no reason for a refusal.
  for (auto &e : many) e = {"id", "path", nullptr, nullptr, nullptr, nullptr};
  // The bad entry comes second to show that the message counts from 0 and names it "face 1".
  static const QuorlTextFontEntry no_path[] = {{"a", "p"}, {"b", nullptr}};
  static const QuorlTextFontEntry empty_path[] = {{"a", ""}};
  static const QuorlTextFontEntry no_id[] = {{nullptr, "p"}};
  static const struct {
    const char *name;
    const QuorlTextFontEntry *list;
    size_t count;
    int result;
    const char *message;
  } cases[] = {
      {"33 entries", many, 33, 0, "at most 32 faces, and a list to read them from"},
      {"no list", nullptr, 1, 0, "at most 32 faces, and a list to read them from"},
      {"no path", no_path, 2, 0, "face 1 has no id or no path"},
      {"empty path", empty_path, 1, 0, "face 0 has no id or no path"},
      {"no id", no_id, 1, 0, "face 0 has no id or no path"},
      {"32 entries", many, 32, 1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t revision = text.revision;
    uint32_t count = text.registry_count;
    EXPECT_EQ(quorl_text_set_fonts(c.list, c.count, err), c.result);
    EXPECT_STREQ(err, c.message);
    // The result is 0 or 1, so it also serves as the expected step of the counter.
    EXPECT_EQ(text.revision, revision + (uint64_t)c.result);
    EXPECT_EQ(text.registry_count, c.result ? (uint32_t)c.count : count);
  }
}

// Loads the registry from the folder's registry.json, then tries folders that cannot be used and
// checks that the first registry survives each one.
TEST_F(TextConfig, EngineFontsFolder) {
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_EQ(quorl_text_use_engine_fonts(SERVICE_FONTS, err), 1);
  EXPECT_STREQ(err, "");
  // The entries keep this order, and each relative path is joined to the folder. The broken face
  // is listed as well, since its file is not parsed at this point.
  EXPECT_EQ(registry_text(), std::string("body=" SERVICE_FONTS "/latin.ttf,han=" SERVICE_FONTS
                                         "/han.ttc,body-bold=" SERVICE_FONTS "/latin-bold.ttf,code=" SERVICE_FONTS
                                         "/code.ttf,broken=" SERVICE_FONTS "/broken.ttf"));
  EXPECT_STREQ(text.registry[0].fallback, "han");
  EXPECT_STREQ(text.registry[4].fallback, "body");
  EXPECT_EQ(text.registry[4].bold, nullptr);  // a number counts as absent
  const std::string kept = registry_text();

  std::string empty_dir = service_scratch("empty_dir");
  // "/registry.json" is 14 bytes, so this folder name has 1086 bytes and the next one 1085. The
  // first fails the length check, while the second passes it and fails on reading.
  std::string long_dir(1100 - std::strlen("/registry.json"), 'd');  // a file path of 1100 bytes
  std::string longest_dir(1099 - std::strlen("/registry.json"), 'd');
  std::string big_dir = service_scratch("big_dir");
  ASSERT_EQ(system(("mkdir -p " + empty_dir + " " + big_dir).c_str()), 0);
  ASSERT_TRUE(service_write(empty_dir + "/registry.json", ""));
  // One byte over the limit. The message is the same as for a file that cannot be read, so the
  // caller cannot tell the two apart.
  ASSERT_TRUE(service_write(big_dir + "/registry.json", std::string(QUORL_TEXT_REGISTRY_FILE_MAX + 1, ' ')));
  const std::string missing_dir = service_scratch("missing_dir");
  const struct {
    const char *name;
    const char *folder;
    std::string message;
  } cases[] = {
      {"no folder", nullptr, "the fonts directory is missing or too long"},
      {"empty folder", "", "the fonts directory is missing or too long"},
      {"1100-byte file path", long_dir.c_str(), "the fonts directory is missing or too long"},
      {"1099-byte file path", longest_dir.c_str(), longest_dir.substr(0, 200) + " could not be read"},
      {"no registry", missing_dir.c_str(), missing_dir + "/registry.json could not be read"},
      {"empty registry", empty_dir.c_str(), empty_dir + "/registry.json could not be read"},
      {"registry of 1 MiB", big_dir.c_str(), big_dir + "/registry.json could not be read"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorl_text_use_engine_fonts(c.folder, err), 0);
    EXPECT_EQ(std::string(err), c.message);
    EXPECT_EQ(registry_text(), kept);
  }
  EXPECT_EQ(system(("rm -rf " + empty_dir + " " + big_dir).c_str()), 0);
}

// Follows the published revision through every kind of change, with c as the counter at the start:
// configure gives c + 1, the registry c + 2, setting a locale c + 3 and removing it c + 4.
TEST_F(TextConfig, RevisionValues) {
  const char *catalog =
      "{\"version\":1,\"defaultLocale\":\"en\",\"locales\":{\"en\":{\"strings\":{\"k\":\"v\"}},"
      "\"zh-Hant\":{\"strings\":{\"k\":\"w\"}}}}";
  char err[QUORL_MESSAGE_SIZE];
  EngineLocale *locale = engine_locale_create(catalog, std::strlen(catalog), err);
  ASSERT_NE(locale, nullptr) << err;
  // Measured from the current value, because the counter need not be 0 when this test begins.
  uint64_t c = text.revision;
  EXPECT_EQ(quorl_text_revision(), c * K1);
  QuorlTextConfig config = service_config(FACE_DEJAVU);
  ASSERT_EQ(quorl_text_configure(&config, nullptr), 1);
  EXPECT_EQ(quorl_text_revision(), (c + 1) * K1);
  ASSERT_EQ(quorl_text_use_engine_fonts(SERVICE_FONTS, nullptr), 1);
  EXPECT_EQ(quorl_text_revision(), (c + 2) * K1);
  quorl_text_set_locale(locale);
  uint64_t l = engine_locale_revision(locale);
  // Setting the locale steps the counter and also mixes in the locale's own revision. The added 1
  // keeps the mixed term at 1 when l is 0, so such a locale still differs from having none.
  EXPECT_EQ(quorl_text_revision(), ((c + 3) * K1) ^ (l * K2 + 1));
  ASSERT_TRUE(engine_locale_select(locale, "zh-Hant"));
  ASSERT_NE(engine_locale_revision(locale), l);
  // The counter is still c + 3. Selecting another language changes the locale's revision, and the
  // service picks that up without being told.
  EXPECT_EQ(quorl_text_revision(), ((c + 3) * K1) ^ (engine_locale_revision(locale) * K2 + 1));
  // The locale is detached before it is freed below, so the service does not go on reading its
  // revision from freed memory.
  quorl_text_set_locale(nullptr);
  EXPECT_EQ(quorl_text_revision(), (c + 4) * K1);
  // Refusals and release leave it.
  EXPECT_EQ(quorl_text_set_fonts(nullptr, 1, nullptr), 0);
  quorl_text_release();
  EXPECT_EQ(quorl_text_revision(), (c + 4) * K1);
  engine_locale_free(locale);
}

// A plain TEST without the fixture, so it configures the service and releases the face itself.
TEST(TextDefaultFace, TheBuildExtractsTheTraditionalChineseFace) {
  std::vector<unsigned char> bytes = face_file_bytes(service_default_face().c_str());
  ASSERT_FALSE(bytes.empty()) << service_default_face();
  char names[256];
  ASSERT_TRUE(ynk_freetype_face_names(bytes.data(), bytes.size(), names, sizeof names));
  // Checks the name stored in the font, so a file with the right path but another regional variant
  // fails here.
  EXPECT_STREQ(names, "NotoSansCJKtc-Bold");
  const std::string face = service_default_face();
  QuorlTextConfig config = service_config(face.c_str());
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_EQ(quorl_text_configure(&config, err), 1) << err;
  EXPECT_TRUE(ynk_freetype_covers(quorl_text_face(), "\xE7\xB9\x81\xE9\xAB\x94 Abc"));  // 繁體
  quorl_text_release();
}

}  // namespace
