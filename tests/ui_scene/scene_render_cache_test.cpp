// Render caches and partial re-layout: every scenario runs on a scene with a raster cache and on
// one without, and both must draw the same pictures at the same places; the counts show what was
// drawn again (text lines rastered), adopted and released.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scene_draw_support.h"
#include "scene_support.h"
#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_cache_internal.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_text.h"

namespace {

std::string four_texts(const char *text) {
  std::string components;
  for (int i = 0; i < 4; i++) {
    if (i) components += ",";
    std::string one =
        text_component(numbered("t", i), std::string(text) + std::to_string(i),
                       "\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":20}");
    one.replace(one.find("\"y\":0"), 5, "\"y\":" + std::to_string(25 * i));
    components += one;
  }
  return doc_of(components, "", 200, 120);
}

// Stored plans of four components (the memo also keeps resolved texts).
int plans_of_four(const EngineUiRasterCache *cache) {
  int n = 0;
  for (uint64_t i = 0; i < cache->document_count; i++)
    if (cache->documents[i].length == 12u + 33u * 4u) n++;
  return n;
}

struct Counts {
  int rastered, adopted, released;
};

struct Scene {
  DrawBackend backend;
  EngineUi *ui = nullptr;
  EngineUiRasterCache *cache = nullptr;
  int painter = 0;  // stands for the painter: only its address is used
  char err[256] = "";
  int rastered_at = 0;
  uint64_t adopted_at = 1;
  size_t released_at = 0;

  // kept: the backend keeps textures in the cache for the scene's painter.
  Scene(int cached, int direct, int kept = 0) {
    if (cached) cache = engine_ui_raster_cache_create(64u << 20);
    if (kept) {
      backend.cache = cache;
      backend.owner = reinterpret_cast<QuorlPaint *>(&painter);
    }
    EngineUiBackend table =
        direct ? direct_table(&backend) : kept ? kept_table(&backend) : draw_table(&backend);
    ui = engine_ui_create(&table);
    if (cached) engine_ui_use_raster_cache(ui, cache, nullptr);
    if (kept) engine_ui_use_raster_painter(ui, backend.owner);
    mark();
  }
  ~Scene() {
    engine_ui_free(ui);
    if (backend.owner) engine_ui_raster_cache_forget_textures(cache, backend.owner);
    engine_ui_raster_cache_free(cache);
  }
  void mark() {
    rastered_at = raster_count();
    adopted_at = backend.next_picture;
    released_at = backend.released.size();
  }
  Counts since() const {
    return {raster_count() - rastered_at, static_cast<int>(backend.next_picture - adopted_at),
            static_cast<int>(backend.released.size() - released_at)};
  }
  EngineUiHandle load(const std::string &doc) {
    EngineUiHandle h = engine_ui_load_text(ui, "ui/card.json", doc.c_str(), err);
    EXPECT_NE(h, 0) << err;
    return h;
  }
  // One frame of the instance: what it drew.
  std::string show(EngineUiHandle h) {
    backend.calls.clear();
    EXPECT_EQ(engine_ui_show(ui, h, err, 3, 4), 1) << err;
    return frame_text(backend);
  }
};

// Draws the document, edits the named texts, draws again; then a second instance of the edited
// document. Answers the three frames and fills the counts of the edit and the second instance.
std::vector<std::string> scenario(Scene *run, const std::string &doc,
                                  const std::vector<std::string> &edits, Counts *edit,
                                  Counts *second) {
  std::vector<std::string> frames;
  EngineUiHandle h = run->load(doc);
  frames.push_back(run->show(h));
  run->mark();
  for (const std::string &name : edits)
    EXPECT_EQ(engine_ui_text(run->ui, h, name.c_str(), "edited", run->err), 1) << run->err;
  frames.push_back(run->show(h));
  *edit = run->since();
  EngineUiHandle again = run->load(doc);
  for (const std::string &name : edits)
    EXPECT_EQ(engine_ui_text(run->ui, again, name.c_str(), "edited", run->err), 1) << run->err;
  run->mark();
  frames.push_back(run->show(again));
  *second = run->since();
  return frames;
}

TEST(RenderCache, CachedFramesMatchUncachedAndDrawOnlyWhatChanged) {
  static const struct {
    const char *name;
    std::vector<std::string> edits;
    int direct;
    Counts plain_edit, cached_edit;  // rastered, adopted, released by the edit's frame
    Counts plain_second, cached_second;
  } cases[] = {
      // One of four changed: only that component is drawn again, three pictures stay. The
      // re-drawn component is not memoised, so the second instance draws it once.
      {"one of four", {"t1"}, 0, {1, 1, 1}, {1, 1, 1}, {4, 4, 0}, {1, 4, 0}},
      // Three of four: everything is rendered again; the cache still knows the unchanged one.
      {"three of four", {"t0", "t1", "t3"}, 0, {4, 4, 4}, {3, 4, 4}, {4, 4, 0}, {0, 4, 0}},
      // A direct-draw backend draws the whole document as one picture.
      {"whole picture", {"t2"}, 1, {4, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 0, 0}},
      // Nothing changed (the same text set again): nothing is drawn.
      {"unchanged", {}, 0, {0, 0, 0}, {0, 0, 0}, {4, 4, 0}, {0, 4, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Scene plain(0, c.direct), cached(1, c.direct);
    Counts plain_edit, cached_edit, plain_second, cached_second;
    std::string doc = four_texts("text");
    std::vector<std::string> a = scenario(&plain, doc, c.edits, &plain_edit, &plain_second);
    std::vector<std::string> b = scenario(&cached, doc, c.edits, &cached_edit, &cached_second);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_FALSE(a[0].empty());
    EXPECT_EQ(a, b);
    if (!c.edits.empty()) {
      EXPECT_NE(a[0], a[1]);
    }
    EXPECT_EQ(a[1], a[2]);  // the second instance looks like the edited first
    const Counts *want[] = {&c.plain_edit, &c.cached_edit, &c.plain_second, &c.cached_second};
    const Counts *got[] = {&plain_edit, &cached_edit, &plain_second, &cached_second};
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i]->rastered, want[i]->rastered);
      EXPECT_EQ(got[i]->adopted, want[i]->adopted);
      EXPECT_EQ(got[i]->released, want[i]->released);
    }
  }
}

TEST(RenderCache, SecondInstanceTakesPlanAndPartsFromTheMemos) {
  Scene run(1, 0);
  std::string doc = four_texts("same");
  run.show(run.load(doc));
  EngineUiRasterCacheStats first = engine_ui_raster_cache_stats(run.cache);
  EXPECT_EQ(plans_of_four(run.cache), 1);
  EXPECT_EQ(first.parts_misses, 4u);
  EXPECT_EQ(first.parts_entries, 4u);
  run.mark();
  run.show(run.load(doc));
  EngineUiRasterCacheStats second = engine_ui_raster_cache_stats(run.cache);
  EXPECT_EQ(plans_of_four(run.cache), 1);
  EXPECT_EQ(second.parts_hits, first.parts_hits + 4);
  EXPECT_EQ(second.parts_misses, first.parts_misses);
  EXPECT_EQ(run.since().rastered, 0);
}

TEST(RenderCache, KeptTexturesServeLaterInstancesAndLostOnesAreDrawnAgain) {
  Scene plain(0, 0), kept(1, 0, 1);
  std::string doc = four_texts("kept");
  std::string want = plain.show(plain.load(doc));
  EXPECT_EQ(kept.show(kept.load(doc)), want);
  // The painter keeps every texture, so the memo keeps geometry only.
  ASSERT_EQ(kept.cache->parts_count, 4u);
  for (uint64_t i = 0; i < kept.cache->parts_count; i++)
    EXPECT_EQ(kept.cache->parts[i].bytes, 0u);
  EXPECT_EQ(engine_ui_raster_cache_stats(kept.cache).textures_kept, 4u);

  kept.mark();
  EXPECT_EQ(kept.show(kept.load(doc)), want);
  EXPECT_EQ(kept.since().rastered, 0);
  EXPECT_EQ(kept.since().adopted, 0);  // no new texture for the second instance

  // The painter loses one texture: that component alone is drawn again and kept anew.
  EngineUiRasterCache *cache = kept.cache;
  const uint8_t *lost_key = cache->textures[1].key;
  uint8_t key[32];
  memcpy(key, lost_key, 32);
  cache->texture_bytes -= cache->textures[1].bytes;
  cache->textures[1] = cache->textures[--cache->texture_count];
  kept.mark();
  EXPECT_EQ(kept.show(kept.load(doc)), want);
  EXPECT_EQ(kept.since().rastered, 1);
  EXPECT_EQ(kept.since().adopted, 1);
  EXPECT_EQ(engine_ui_raster_cache_stats(cache).textures_kept, 4u);
  for (uint64_t i = 0; i < cache->texture_count; i++) {
    // Three instances hold each texture; the references of the failed lookup were given back.
    EXPECT_EQ(cache->textures[i].references, memcmp(cache->textures[i].key, key, 32) ? 3 : 1);
  }
}

TEST(RenderCache, StoredPlanOfTheWrongLengthIsRebuilt) {
  Scene run(1, 0);
  std::string doc = four_texts("plan");
  std::string before = run.show(run.load(doc));
  ASSERT_EQ(plans_of_four(run.cache), 1);
  uint64_t count = run.cache->document_count;
  for (uint64_t i = 0; i < count; i++)
    if (run.cache->documents[i].length == 12u + 33u * 4u) run.cache->documents[i].length--;
  ASSERT_EQ(plans_of_four(run.cache), 0);  // no longer 12 + 33 x n
  run.mark();
  EXPECT_EQ(run.show(run.load(doc)), before);
  EXPECT_EQ(plans_of_four(run.cache), 1);
  EXPECT_EQ(run.cache->document_count, count);  // rebuilt in place of the broken one
  EXPECT_EQ(run.since().rastered, 0);  // the parts still came from the memo
}

TEST(RenderCache, DensityAndOptionsChangeTheKeys) {
  Scene run(1, 0);
  std::string doc = four_texts("dense");
  run.show(run.load(doc));
  ASSERT_EQ(engine_ui_set_density(run.ui, 2.0), 1);
  run.mark();
  EngineUiHandle h = run.load(doc);
  std::string at2 = run.show(h);
  EXPECT_EQ(run.since().rastered, 4);
  EXPECT_EQ(engine_ui_raster_cache_stats(run.cache).parts_entries, 8u);
  // The same frame at density 2 without a cache.
  Scene plain(0, 0);
  ASSERT_EQ(engine_ui_set_density(plain.ui, 2.0), 1);
  EXPECT_EQ(plain.show(plain.load(doc)), at2);
}

}  // namespace
