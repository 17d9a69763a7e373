// Loading documents: the folder rule, bounds, themes files, the scene palette, the resolve
// check, the load memo and the memoised resolution.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

#include "scene_support.h"
#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_palette.h"
#include "ui_scene/engine_ui_rows.h"
#include "ui_scene/engine_ui_text.h"

namespace {

// Gives documents and themes files to the loader from an in-memory set of files, then checks the
// handle, the stored document, the error text and how much work was done. The fake backend holds
// the files by path and logs the paths asked for, which shows when a file was read or left alone.
// The memo tests attach a raster cache before their first load and compare the resolve, hit and
// miss counters around later loads. A scene palette or a folder has to be set before the load it
// should affect.
class Load : public ::testing::Test {
 protected:
  void SetUp() override { ui = fake_scene(&fake); }
  // The scene is freed before the cache it may have been given. Tests that did not call use_cache
  // pass null for the cache here.
  void TearDown() override {
    engine_ui_free(ui);
    engine_ui_raster_cache_free(cache);
  }
  void use_cache() {
    cache = engine_ui_raster_cache_create(1 << 20);
    engine_ui_use_raster_cache(ui, cache, nullptr);
  }
  // Prints one top-level member of the stored document as compact JSON, so that tests can compare
  // exact strings. A member that is absent comes back as an empty string.
  std::string member(EngineUiHandle h, const char *name) {
    cJSON *doc = cJSON_Parse(document_of(ui, h).c_str());
    char *printed = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(doc, name));
    std::string out = printed ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(doc);
    return out;
  }
  FakeBackend fake;
  EngineUi *ui = nullptr;
  EngineUiRasterCache *cache = nullptr;
  char err[256] = "";
};

// What the resolver itself says about a document.
std::string resolver_says(const std::string &doc) {
  char err[256] = "";
  QuorlUiState state = {-1, "normal", 0, 0};
  char *out = quorl_ui_resolve(doc.data(), doc.size(), &state, nullptr, err);
  free(out);
  return err;
}

TEST_F(Load, FolderRuleAndNames) {
  fake.files["pkg/ui/card.json"] = doc_of("");
  fake.files["ui/card.json"] = doc_of("");
  static const struct {
    const char *folder, *asked;
  } cases[] = {{"pkg", "pkg/ui/card.json"}, {"", "ui/card.json"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    // The log is emptied for each row, so that a size of 1 means one read for this load.
    fake.loads.clear();
    engine_ui_set_folder(ui, c.folder);
    EngineUiHandle h = engine_ui_load(ui, "ui/card.json", err);
    ASSERT_NE(h, 0) << err;
    ASSERT_EQ(fake.loads.size(), 1u);
    EXPECT_EQ(fake.loads[0], c.asked);
    EXPECT_STREQ(instance_of(ui, h)->name, "card.json");
    EXPECT_STREQ(instance_of(ui, h)->state, "normal");
  }
  // A path that does not fit is not read at all.
  engine_ui_set_folder(ui, std::string(255, 'f').c_str());
  fake.loads.clear();
  std::string name(1100, 'n');
  // The folder's 255 bytes and the name's 1100 are too long together. The empty log below shows
  // that the path was refused before the backend was asked.
  EXPECT_EQ(engine_ui_load(ui, name.c_str(), err), 0);
  EXPECT_TRUE(fake.loads.empty());
}

TEST_F(Load, Refusals) {
  // The padding alone is 1048576 bytes, the whole allowance, so the JSON around it pushes the
  // document over.
  std::string big = doc_of("", "\"pad\":\"" + std::string(1048576, 'a') + "\"");
  const std::string bounds = " (a document holds at most 1048576 bytes and 65536 values, nested 16 deep)";
  std::string too_wide = doc_of("", "", 5000);
  // by_text picks the entry point. An empty expected means that the middle of the message is left
  // open and just its start and end are checked.
  static const struct {
    const char *name;
    bool by_text;
    const char *text;
    std::string expected;
  } cases[] = {
      {"missing.json", false, nullptr, "missing.json: no document \"missing.json\" could be read"},
      {"empty.json", true, "", ""},
      {"big.json", true, big.c_str(), ""},
      {"wide.json", true, too_wide.c_str(), "wide.json: " + resolver_says(too_wide)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A refused load must not use up a handle number or leave a document in the first slot, which
    // is free because this scene has loaded nothing yet.
    int64_t counter = ui->handle_counter;
    EngineUiHandle h = c.by_text ? engine_ui_load_text(ui, c.name, c.text, err)
                                 : engine_ui_load(ui, c.name, err);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(ui->handle_counter, counter);
    EXPECT_EQ(ui->slots[0].document, nullptr);
    if (!c.expected.empty()) {
      EXPECT_EQ(std::string(err), c.expected);
    } else {
      // The name opens the bounds message once, and its limits close it.
      std::string m = err;
      // A search from the back that may start no later than position 0 matches just at the
      // beginning, so this is a "starts with" test.
      EXPECT_EQ(m.rfind(std::string(c.name) + ": ", 0), 0u) << m;
      EXPECT_EQ(m.find(std::string(c.name) + ": " + c.name), std::string::npos) << m;
      EXPECT_EQ(m.substr(m.size() - bounds.size()), bounds) << m;
    }
  }
  EXPECT_EQ(engine_ui_load(ui, nullptr, err), 0);
  EXPECT_STREQ(err, "no asset");
  EXPECT_EQ(engine_ui_load_text(ui, "a", nullptr, err), 0);
  EXPECT_STREQ(err, "no document");
  EXPECT_EQ(engine_ui_load_text(nullptr, "a", "{}", err), 0);
  EXPECT_STREQ(err, "no document");
}

TEST_F(Load, ThemesFile) {
  fake.files["themes.json"] = "{\"dark\":{\"palette\":{\"ink\":[0,0,0]}}}";
  fake.files["list.json"] = "[1,2]";
  EngineUiHandle h =
      engine_ui_load_text(ui, "ui/a.json", doc_of("", "\"themes\":\"themes.json\",\"theme\":\"dark\"").c_str(), err);
  ASSERT_NE(h, 0) << err;
  // The file's name in the document has been replaced by the file's content.
  EXPECT_EQ(member(h, "themes"), "{\"dark\":{\"palette\":{\"ink\":[0,0,0]}}}");
  static const struct {
    // list.json can be read but is an array, and none.json does not exist. Both end in the same
    // message.
    const char *themes, *expected;
  } cases[] = {
      {"list.json", "b.json: themes names \"list.json\", which is not a document of themes beside this one"},
      {"none.json", "b.json: themes names \"none.json\", which is not a document of themes beside this one"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.themes);
    std::string d = doc_of("", std::string("\"themes\":\"") + c.themes + "\",\"theme\":\"dark\"");
    EXPECT_EQ(engine_ui_load_text(ui, "b.json", d.c_str(), err), 0);
    EXPECT_STREQ(err, c.expected);
  }
}

TEST_F(Load, ScenePaletteReplacesTheDocuments) {
  ASSERT_EQ(engine_ui_palette(ui, "{\"ink\":[1,0,0]}", err), 1) << err;
  EngineUiHandle h = engine_ui_load_text(ui, "a.json", doc_of("", "\"palette\":{\"ink\":[0,1,0],\"x\":2}").c_str(), err);
  ASSERT_NE(h, 0) << err;
  // The scene's palette takes the place of the whole object and is not merged into it: ink has the
  // scene's colour, and x is gone.
  EXPECT_EQ(member(h, "palette"), "{\"ink\":[1,0,0]}");
}

TEST_F(Load, RepeatedLoadsComeFromTheMemo) {
  use_cache();
  fake.files["card.json"] = doc_of(text_component("title", "Hi"));
  EngineUiHandle first = engine_ui_load(ui, "card.json", err);
  ASSERT_NE(first, 0) << err;
  // Taken after the first load, so that an unchanged count later means the second load resolved
  // nothing.
  uint64_t resolves = engine_ui_resolves(ui);
  EngineUiHandle second = engine_ui_load(ui, "card.json", err);
  // A load served from the memo still makes an instance of its own, with the next handle.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(engine_ui_resolves(ui), resolves);
  EXPECT_EQ(document_of(ui, first), document_of(ui, second));
  EXPECT_EQ(fake.loads.size(), 2u);  // one read each
  EngineUiRasterCacheStats stats = engine_ui_raster_cache_stats(cache);
  EXPECT_EQ(stats.document_hits, 1u);
  // A new scene palette changes the key: the load runs again and takes the palette.
  ASSERT_EQ(engine_ui_palette(ui, "{\"ink\":[1,0,0]}", err), 1);
  // Read just before the third load, so the one extra miss belongs to that load.
  uint64_t misses = engine_ui_raster_cache_stats(cache).document_misses;
  EngineUiHandle third = engine_ui_load(ui, "card.json", err);
  ASSERT_NE(third, 0);
  EXPECT_EQ(engine_ui_raster_cache_stats(cache).document_misses, misses + 1);
  EXPECT_EQ(member(third, "palette"), "{\"ink\":[1,0,0]}");
}

TEST_F(Load, ThemesFileChangesMissTheMemo) {
  use_cache();
  fake.files["t.json"] = "{\"a\":{\"palette\":{}}}";
  std::string d = doc_of("", "\"themes\":\"t.json\",\"theme\":\"a\"");
  ASSERT_NE(engine_ui_load_text(ui, "a.json", d.c_str(), err), 0) << err;
  uint64_t resolves = engine_ui_resolves(ui);
  // Clearing the log leaves the themes file as the one possible read, since the document itself is
  // passed as text.
  fake.loads.clear();
  ASSERT_NE(engine_ui_load_text(ui, "a.json", d.c_str(), err), 0);
  EXPECT_EQ(engine_ui_resolves(ui), resolves);
  EXPECT_EQ(fake.loads.size(), 1u);  // the themes file read and hashed again
  // The file keeps its name and the document its text. The changed content alone must cause a new
  // resolve, or the old palette would live on.
  fake.files["t.json"] = "{\"a\":{\"palette\":{\"ink\":[1,1,1]}}}";
  ASSERT_NE(engine_ui_load_text(ui, "a.json", d.c_str(), err), 0);
  EXPECT_EQ(engine_ui_resolves(ui), resolves + 1);

  // A themes name of 128 bytes loads but is never memoised.
  std::string long_name(128, 't');
  fake.files[long_name] = "{\"a\":{\"palette\":{}}}";
  std::string l = doc_of("", "\"themes\":\"" + long_name + "\",\"theme\":\"a\"");
  ASSERT_NE(engine_ui_load_text(ui, "l.json", l.c_str(), err), 0) << err;
  // The count is taken between two identical loads. Had the first been memoised, the second would
  // be a hit and the count would stay.
  uint64_t misses = engine_ui_raster_cache_stats(cache).document_misses;
  ASSERT_NE(engine_ui_load_text(ui, "l.json", l.c_str(), err), 0);
  EXPECT_EQ(engine_ui_raster_cache_stats(cache).document_misses, misses + 1);  // the load key
}

TEST_F(Load, ResolvedReadsTheFilledTree) {
  std::string d = doc_of("{\"type\":\"panel\",\"name\":\"box\",\"x\":0,\"y\":0,\"width\":10,"
                         "\"height\":10,\"style\":{\"top\":[1,1,1]}}",
                         "\"palette\":{\"accent\":[1,0,0]}");
  EngineUiHandle h = engine_ui_load_text(ui, "a.json", d.c_str(), err);
  ASSERT_NE(h, 0) << err;
  ASSERT_EQ(engine_ui_fill(ui, h, "box", "accent", err), 1) << err;
  // Filling the panel just marks the tree as changed. Reading the resolved document brings it up
  // to date and clears the mark.
  EXPECT_EQ(instance_of(ui, h)->tree_dirty, 1);
  char *resolved = engine_ui_resolved(ui, h);
  ASSERT_NE(resolved, nullptr);
  // The returned text belongs to the caller and is released with free.
  free(resolved);
  EXPECT_EQ(instance_of(ui, h)->tree_dirty, 0);
  EXPECT_NE(document_of(ui, h).find("\"colorRef\":\"accent\""), std::string::npos);
  EXPECT_EQ(engine_ui_resolved(ui, 99), nullptr);
}

TEST_F(Load, KeepClear) {
  EngineUiHandle h = engine_ui_load_text(ui, "a.json", doc_of("", "\"keepClear\":true").c_str(), err);
  ASSERT_NE(h, 0) << err;
  // The document's boolean is carried over to a field of the instance as 1.
  EXPECT_EQ(instance_of(ui, h)->keep_clear, 1);
}

}  // namespace
