// The text service's face choice and line hook: registry faces by locale (chains, fallbacks,
// partial coverage, loops), the ring of 8 loaded faces with more than 8 faces in use, style
// siblings, script faces, the face order of one line (registry, system path, role, pinned),
// and the retry of a line whose faces lack a glyph.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/text/art_support.h"
#include "tests/text/face_support.h"
#include "tests/text/text_service_support.h"
#include "text/service/quorl_text_hooks.h"
#include "text/service/quorl_text_internal.h"
#include "text/ynk_text_raster.h"
#include "text/ynk_text_system.h"

using qtext::text;

namespace {

#define ZHONG "\xE4\xB8\xAD"       // U+4E2D, in the CJK faces only
#define JIS_MARK "\xE3\x80\x84"    // U+3004, in the default face only
#define PRIVATE_USE "\xEE\x80\x80" // U+E000, in no face

class TextHooks : public TextServiceTest {
 protected:
  // The shared configuration with DejaVu Sans Bold as the regular role face.
  void configure(uint32_t use_system, uint32_t verbose = 0) {
    TextServiceTest::configure(use_system, verbose, FACE_DEJAVU_BOLD);
  }
  // A registry of n faces "f0".."f{n-1}" over one file, each falling back to the next.
  void chain_registry(int n, const char *file) {
    ids_.clear();
    for (int i = 0; i < n; i++) {
      char id[16];
      std::snprintf(id, sizeof id, "f%d", i);
      ids_.push_back(id);
    }
    std::vector<QuorlTextFontEntry> entries;
    for (int i = 0; i < n; i++)
      entries.push_back({ids_[i].c_str(), file, i + 1 < n ? ids_[i + 1].c_str() : nullptr, nullptr, nullptr, nullptr});
    char err[QUORL_MESSAGE_SIZE];
    ASSERT_EQ(quorl_text_set_fonts(entries.data(), entries.size(), err), 1) << err;
  }
  std::vector<std::string> ids_;
};

// The registry id of a ring face, or "" when the face is in no slot.
std::string ring_id(const YNKFreetypeFont *face) {
  if (face == nullptr) return "";
  for (const auto &s : text.ring)
    if (s.face == face) return s.id;
  return "";
}

int holds_in_use() {
  int n = 0;
  for (const auto &h : text.holds) n += h.face != nullptr;
  return n;
}

TEST_F(TextHooks, RegistryFaceByLocale) {
  configure(0, 1);
  static const struct {
    const char *name;
    const char *key;
    const char *text;
    const char *chosen;  // registry id, or null for none
    const char *log;
  } cases[] = {
      {"covered", "body", "Abc", "body", "[quorl-text] Abc <- body (zh-Hant)\n"},
      {"by fallback", "body", ZHONG "x", "han", "[quorl-text] " ZHONG "x <- han (zh-Hant) by fallback\n"},
      {"a face that fails to load", "broken", "Abc", "body", "[quorl-text] Abc <- body (zh-Hant) by fallback\n"},
      {"partly covered", "code", "a" ZHONG, "code",
       "[quorl-text] a" ZHONG " <- code (zh-Hant), what it lacks by the pinned face\n"},
      {"covered only in spaces", "code", " " ZHONG " ", nullptr, ""},
      {"the chain ends without cover", "body", "a" PRIVATE_USE, "body",
       "[quorl-text] a" PRIVATE_USE " <- body (zh-Hant), what it lacks by the pinned face\n"},
      {"no such id", "nobody", "Abc", nullptr, ""},
      {"no key", nullptr, "Abc", nullptr, ""},
      {"empty text", "body", "", nullptr, ""},
      {"no text", "body", nullptr, nullptr, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qtext::Held held;
    const char *language = nullptr;
    ::testing::internal::CaptureStderr();
    YNKFreetypeFont *face = qtext::locale_face(c.key, c.text, &language, &held);
    std::string log = ::testing::internal::GetCapturedStderr();
    // The broken face logs its load once, the first time it is asked for.
    if (std::string(c.name) == "a face that fails to load") {
      std::string load = "[quorl-text] broken: the face at " SERVICE_FONTS
                         "/broken.ttf could not be parsed: Invalid or unsupported scalable font\n";
      ASSERT_EQ(log.compare(0, load.size(), load), 0) << log;
      log = log.substr(load.size());
    }
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(ring_id(face), c.chosen != nullptr ? c.chosen : "");
    if (c.chosen != nullptr) {
      EXPECT_STREQ(language, "zh-Hant");
    }
  }
  EXPECT_EQ(holds_in_use(), 0);
}

TEST_F(TextHooks, RegistryFaceFollowsTheLocale) {
  configure(0, 1);
  const char *catalog =
      "{\"version\":1,\"defaultLocale\":\"en\",\"locales\":{"
      "\"en\":{\"strings\":{\"k\":\"v\"},\"fonts\":{\"title\":\"body\"}},"
      "\"ja\":{\"strings\":{\"k\":\"w\"},\"fonts\":{\"title\":\"han\"}}}}";
  char err[QUORL_MESSAGE_SIZE];
  EngineLocale *locale = engine_locale_create(catalog, std::strlen(catalog), err);
  ASSERT_NE(locale, nullptr) << err;
  quorl_text_set_locale(locale);
  static const struct {
    const char *name;
    const char *select;
    const char *key;
    const char *chosen;
    const char *log;
  } cases[] = {
      {"mapped", "en", "title", "body", "[quorl-text] Abc <- body (en)\n"},
      {"mapped in another locale", "ja", "title", "han", "[quorl-text] Abc <- han (ja)\n"},
      {"unmapped names itself", "ja", "code", "code", "[quorl-text] Abc <- code (ja)\n"},
      {"no key", "en", nullptr, nullptr, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(engine_locale_select(locale, c.select));
    qtext::Held held;
    const char *language = nullptr;
    ::testing::internal::CaptureStderr();
    YNKFreetypeFont *face = qtext::locale_face(c.key, "Abc", &language, &held);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
    EXPECT_EQ(ring_id(face), c.chosen != nullptr ? c.chosen : "");
    if (c.chosen != nullptr) {
      EXPECT_STREQ(language, c.select);
    }
  }
  quorl_text_set_locale(nullptr);
  engine_locale_free(locale);
}

TEST_F(TextHooks, ALoopingChainStopsAfterAsManyStepsAsEntries) {
  configure(0);
  QuorlTextFontEntry loop[] = {{"a", SERVICE_FONTS "/latin.ttf", "b"}, {"b", SERVICE_FONTS "/code.ttf", "a"}};
  ASSERT_EQ(quorl_text_set_fonts(loop, 2, nullptr), 1);
  const uint64_t start = text.ring_counter;
  qtext::Held held;
  const char *language = nullptr;
  EXPECT_EQ(qtext::locale_face("a", PRIVATE_USE, &language, &held), nullptr);
  EXPECT_EQ(text.ring_counter - start, 2u);
}

TEST_F(TextHooks, NineFacesInTurnReuseTheFirstSlotAndLoadTheFirstAgain) {
  configure(0);
  chain_registry(9, SERVICE_FONTS "/latin.ttf");
  const uint64_t start = text.ring_counter;  // the counter only grows, across configurations too
  for (uint32_t i = 0; i < 9; i++) ASSERT_NE(qtext::registered_face(i), nullptr);
  EXPECT_STREQ(text.ring[start % 8].id, "f8");
  EXPECT_STREQ(text.ring[(start + 1) % 8].id, "f1");
  YNKFreetypeFont *again = qtext::registered_face(0);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(text.ring[(start + 1) % 8].id, "f0");
  EXPECT_EQ(again->fallback, quorl_text_face());
  EXPECT_EQ(qtext::registered_face(0), again);  // found, not loaded again
  EXPECT_EQ(text.ring_counter - start, 10u);
}

TEST_F(TextHooks, AFailedRegistryLoadIsNotRetriedWhileItsSlotKeepsIt) {
  configure(0);
  const uint64_t start = text.ring_counter;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(qtext::registered_face(4), nullptr);
  EXPECT_EQ(qtext::registered_face(4), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[quorl-text] broken: the face at " SERVICE_FONTS
            "/broken.ttf could not be parsed: Invalid or unsupported scalable font\n");
  EXPECT_EQ(text.ring_counter - start, 1u);
}

// Ten chained faces none of which covers the text: the walk reuses the first face's slot, and
// the first face is still chosen (it covers "a") and drawn; without holding it the draw would
// read a freed face.
TEST_F(TextHooks, AChainOfMoreThanEightFacesKeepsTheFaceItChose) {
  configure(0, 1);
  chain_registry(10, SERVICE_FONTS "/latin.ttf");
  const uint64_t start = text.ring_counter;
  YNKTextDesign design = art_bare_design();
  Picture drawn;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(quorl_text_raster("a" ZHONG, "f0", &design, &drawn.img), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[quorl-text] a" ZHONG " <- f0 (zh-Hant), what it lacks by the pinned face\n");
  EXPECT_STREQ(text.ring[start % 8].id, "f8");  // f0's slot
  EXPECT_EQ(holds_in_use(), 0);  // the parked face is freed once the line is drawn
  YNKFreetypeFont *latin = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
  ASSERT_NE(latin, nullptr);
  Picture want;
  ASSERT_EQ(ynk_text_render_freetype_fallback(latin, quorl_text_face(), "a" ZHONG, "zh-Hant", &design, &want.img,
                                              nullptr, nullptr),
            1);
  EXPECT_TRUE(art_same_rows(drawn.img, want.img));
  ynk_freetype_font_free(latin);
}

// The base face sits in the slot the next load takes: looking up its bold sibling reuses that
// slot while the call still draws with the base face.
TEST_F(TextHooks, StyleSiblingsKeepTheBaseFaceTheyReplace) {
  configure(0);
  ASSERT_EQ(service_register_base_and_fillers(), 1);
  const uint64_t start = text.ring_counter;
  ASSERT_NE(qtext::registered_face(0), nullptr);
  for (uint32_t i = 4; i < 11; i++) ASSERT_NE(qtext::registered_face(i), nullptr);
  ASSERT_EQ(text.ring_counter - start, 8u);  // the next load takes the base's slot

  qtext::Held held;
  const char *language = nullptr;
  YNKFreetypeFont *base = qtext::locale_face("base", "Abc", &language, &held);
  ASSERT_NE(base, nullptr);
  YNKFreetypeFont *siblings[3];
  for (int kind = 0; kind < 3; kind++) {
    siblings[kind] = qtext::sibling_face(base, kind);
    ASSERT_TRUE(qtext::hold(&held, siblings[kind]));
  }
  EXPECT_EQ(ring_id(siblings[0]), "base-bold");
  EXPECT_EQ(ring_id(siblings[1]), "base-italic");
  EXPECT_EQ(ring_id(siblings[2]), "base-mono");
  EXPECT_EQ(ring_id(base), "");  // its slot went to the bold face
  YNKTextDesign design = art_bare_design();
  Picture drawn;
  EXPECT_EQ(ynk_text_render_freetype(base, "Abc", "zh-Hant", &design, &drawn.img, nullptr, nullptr), 1);
  qtext::release_held(&held);
  EXPECT_EQ(holds_in_use(), 0);
}

TEST_F(TextHooks, SiblingLookups) {
  configure(0);
  YNKFreetypeFont *body = qtext::registered_face(0);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(ring_id(qtext::sibling_face(body, 0)), "body-bold");
  EXPECT_EQ(qtext::sibling_face(body, 1), nullptr);  // no italic named
  EXPECT_EQ(ring_id(qtext::sibling_face(body, 2)), "code");
  EXPECT_EQ(qtext::sibling_face(quorl_text_face(), 0), nullptr);  // not a registry face
  EXPECT_EQ(qtext::sibling_face(nullptr, 0), nullptr);
}

TEST_F(TextHooks, ScriptClasses) {
  static const struct {
    const char *text;
    uint32_t cls;
  } cases[] = {
      {"abc \xC3\xA9", 0},          {ZHONG, 1},
      {"\xE3\x81\x8B", 2},          {"\xCE\xA9mega", 3},
      {"\xCE\xA9\xE3\x81\x8B", 2},  {"\xE3\x81\x8B\xCE\xA9", 2},
      {"\xCE\xA9" ZHONG, 1},        {"\xE3\x90\x80", 1},  // U+3400
      {"\xEF\xA4\x80", 1},          {"\xC0\x80", 3},
      {"a\xE4\xB8", 3},             {"\xFF", 3},
      {ZHONG "\xFF", 1},            {"", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qtext::script_class(c.text), c.cls);
  }
}

TEST_F(TextHooks, ScriptFacesForParagraphs) {
  configure(1, 1);
  YNKTextDesign plain = {};
  ::testing::internal::CaptureStderr();
  YNKFreetypeFont *latin = qtext::paragraph_face(&plain, "Hello");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[quorl-text] script 0 <- Hello : system\n");
  ASSERT_NE(latin, nullptr);
  EXPECT_NE(latin, quorl_text_face());
  EXPECT_EQ(qtext::paragraph_face(&plain, "World"), latin);  // made once, from the first text
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(qtext::paragraph_face(&plain, "a\x01z"), quorl_text_face());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[quorl-text] script 0 does not cover a\x01z; pinned\n");
  YNKTextDesign mono = {};
  mono.face_mono = 1;
  EXPECT_EQ(qtext::paragraph_face(&mono, "Hello"), qtext::mono_face());
  EXPECT_EQ(qtext::paragraph_face(&plain, ""), quorl_text_face());

  configure(0, 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(qtext::paragraph_face(&plain, "Hello"), quorl_text_face());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

enum Drawer { REGISTRY, SYSTEM, REGULAR, MONO, PINNED };

TEST_F(TextHooks, FaceOrderForOneLine) {
  static const struct {
    const char *name;
    uint32_t use_system;
    const char *key;
    int role;  // 0 none, 1 regular, 2 mono
    const char *text;
    Drawer drawer;
    const char *file;  // the registry face's file
  } cases[] = {
      {"registry before the system path", 1, "body", 0, "Abc", REGISTRY, SERVICE_FONTS "/latin.ttf"},
      {"registry by fallback", 1, "body", 0, ZHONG "x", REGISTRY, SERVICE_FONTS "/han.ttc"},
      {"system path", 1, "nobody", 0, "Abc", SYSTEM, nullptr},
      {"system path before the role face", 1, nullptr, 2, "Abc", SYSTEM, nullptr},
      {"mono role face", 0, nullptr, 2, "Abc", MONO, nullptr},
      {"regular role face", 0, "nobody", 1, "Abc", REGULAR, nullptr},
      {"pinned face", 0, "nobody", 0, "Abc", PINNED, nullptr},
      {"spaces only leave the registry", 0, "code", 0, " " ZHONG " ", PINNED, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.use_system);
    YNKTextDesign design = art_bare_design();
    design.face_regular = c.role == 1;
    design.face_mono = c.role == 2;
    Picture drawn, want;
    ASSERT_EQ(quorl_text_raster(c.text, c.key, &design, &drawn.img), 1);
    int ok = 0;
    YNKFreetypeFont *own = nullptr;
    switch (c.drawer) {
      case REGISTRY:
        own = ynk_freetype_font_open(c.file, 0, nullptr);
        ok = ynk_text_render_freetype_fallback(own, quorl_text_face(), c.text, "zh-Hant", &design, &want.img,
                                               nullptr, nullptr);
        break;
      case SYSTEM:
        ok = ynk_text_render_system_plain(c.text, &design, &want.img);
        break;
      case REGULAR:
      case MONO:
        own = ynk_freetype_font_open(c.drawer == MONO ? FACE_DEJAVU_MONO : FACE_DEJAVU_BOLD, 0, nullptr);
        ok = ynk_text_render_freetype(own, c.text, "zh-Hant", &design, &want.img, nullptr, nullptr);
        break;
      case PINNED:
        ok = ynk_text_render_freetype(quorl_text_face(), c.text, "zh-Hant", &design, &want.img, nullptr, nullptr);
        break;
    }
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(art_same_rows(drawn.img, want.img));
    ynk_freetype_font_free(own);
  }
}

TEST_F(TextHooks, ALineWithoutThePinnedFaceIsNotDrawn) {
  std::string missing = service_scratch("missing.ttf");
  QuorlTextConfig config = service_config(missing.c_str());
  ASSERT_EQ(quorl_text_configure(&config, nullptr), 0);
  YNKTextDesign design = art_bare_design();
  Picture drawn;
  EXPECT_EQ(quorl_text_raster("Abc", nullptr, &design, &drawn.img), 0);
  EXPECT_EQ(quorl_text_raster(nullptr, nullptr, &design, &drawn.img), 0);
  EXPECT_EQ(quorl_text_raster("Abc", nullptr, nullptr, &drawn.img), 0);
}

// A line whose faces lack a glyph is drawn again with the characters nothing can draw made
// spaces; what the fallback face draws stays.
TEST_F(TextHooks, MissingGlyphsBecomeSpacesAndFallbackCoverageStays) {
  configure(0);
  static const struct {
    const char *name;
    const char *key;
    const char *text;
    const char *kept;
    int registry;  // 1: the mono registry face over the pinned face; 0: the pinned face alone
  } cases[] = {
      {"the pinned face's character stays", "code", "a" JIS_MARK PRIVATE_USE, "a" JIS_MARK " ", 1},
      {"a per-cluster face's character stays", "code", "a" ZHONG PRIVATE_USE, "a" ZHONG " ", 1},
      {"no fallback", "nobody", "a" PRIVATE_USE "b", "a b", 0},
      {"every character missing but one", "nobody", PRIVATE_USE PRIVATE_USE "b", "  b", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKTextDesign design = art_bare_design();
    Picture drawn, want, first;
    char err[QUORL_MESSAGE_SIZE];
    YNKFreetypeFont *mono = ynk_freetype_font_open(FACE_DEJAVU_MONO, 0, nullptr);
    YNKFreetypeFont *face = c.registry ? mono : quorl_text_face();
    YNKFreetypeFont *fallback = c.registry ? quorl_text_face() : nullptr;
    // The first draw does fail on the glyph.
    ASSERT_EQ(ynk_text_render_freetype_fallback(face, fallback, c.text, "zh-Hant", &design, &first.img, nullptr, err),
              0);
    ASSERT_EQ(std::strncmp(err, "Missing glyph", 13), 0) << err;
    ASSERT_EQ(quorl_text_raster(c.text, c.key, &design, &drawn.img), 1);
    ASSERT_EQ(ynk_text_render_freetype_fallback(face, fallback, c.kept, "zh-Hant", &design, &want.img, nullptr,
                                                nullptr),
              1);
    EXPECT_TRUE(art_same_rows(drawn.img, want.img));
    ynk_freetype_font_free(mono);
  }
}

}  // namespace
