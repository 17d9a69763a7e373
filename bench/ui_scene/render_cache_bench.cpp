// A frame of 50 placed instances of an eight-text card where one text of one instance changes
// per frame: drawn with partial re-layout and the raster cache's memos, against the same frame
// with the changed instance rendered in full and no cache (its parts dropped after the edit), a
// frame where nothing changes and one where every instance is rendered in full.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ui_scene/bench_backend.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_render.h"
#include "ui_scene/engine_ui_text.h"

namespace {

constexpr int INSTANCES = 50;
uint64_t g_next = 1;

// Lines as 6 x 16 pixel cells a byte, filled so that rastering costs what writing pixels costs.
int bench_raster(const char *text, const char *, const YNKTextDesign *, QuorlImage *out) {
  size_t n = strlen(text) ? strlen(text) : 1;
  out->width = static_cast<uint32_t>(6 * n);
  out->height = 16;
  out->stride = 4ull * out->width;
  out->pixels = static_cast<uint8_t *>(malloc(out->height * out->stride));
  if (!out->pixels) return 0;
  for (uint64_t i = 0; i < out->height * out->stride; i++)
    out->pixels[i] = static_cast<uint8_t>(text[i % n] + i);
  return 1;
}
uint64_t bench_adopt(void *, QuorlImage *) { return g_next++; }

std::string card() {
  std::string c;
  for (int i = 0; i < 8; i++) {
    if (i) c += ",";
    c += "{\"type\":\"text\",\"name\":\"t" + std::to_string(i) + "\",\"x\":0,\"y\":" +
         std::to_string(20 * i) + ",\"width\":200,\"height\":20,\"text\":\"line number " +
         std::to_string(i) + "\",\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":16}}";
  }
  return "{\"version\":1,\"width\":200,\"height\":160,\"components\":[" + c + "]}";
}

EngineUi *bench_scene(EngineUiHandle handles[INSTANCES], EngineUiRasterCache *cache) {
  g_document = card();
  EngineUiBackend table = bench_picture_table();
  table.text_raster = bench_raster;
  table.adopt = bench_adopt;
  EngineUi *ui = engine_ui_create(&table);
  if (cache) engine_ui_use_raster_cache(ui, cache, nullptr);
  char err[256];
  for (int i = 0; i < INSTANCES; i++) {
    handles[i] = engine_ui_load(ui, "card.json", err);
    engine_ui_place(ui, handles[i], err, (i % 10) * 210.0, (i / 10) * 170.0);
  }
  engine_ui_begin_frame(ui);
  engine_ui_draw_scene(ui, err);
  return ui;
}

// mode 0: the changed instance rendered in full; 1: with the caches; 2: nothing changes;
// 3: every instance rendered in full.
void frames(benchmark::State &state, int mode) {
  int cached = mode == 1;
  EngineUiRasterCache *cache = cached ? engine_ui_raster_cache_create(64u << 20) : nullptr;
  EngineUiHandle handles[INSTANCES];
  EngineUi *ui = bench_scene(handles, cache);
  char err[256];
  uint64_t frame = 0;
  for (auto _ : state) {
    frame++;
    EngineUiHandle h = handles[frame % INSTANCES];
    std::string text = "changed " + std::to_string(frame);
    if (mode != 2) engine_ui_text(ui, h, "t3", text.c_str(), err);
    if (mode == 0) engine_ui_drop_parts(ui, engine_ui_find(ui, h));
    for (int i = 0; mode == 3 && i < INSTANCES; i++)
      engine_ui_drop_parts(ui, engine_ui_find(ui, handles[i]));
    engine_ui_begin_frame(ui);
    benchmark::DoNotOptimize(engine_ui_draw_scene(ui, err));
  }
  engine_ui_free(ui);
  engine_ui_raster_cache_free(cache);
}

void BM_OneTextChangedCached(benchmark::State &state) { frames(state, 1); }
void BM_OneTextChangedFullRender(benchmark::State &state) { frames(state, 0); }
void BM_NothingChanged(benchmark::State &state) { frames(state, 2); }
void BM_EveryInstanceRendered(benchmark::State &state) { frames(state, 3); }
BENCHMARK(BM_OneTextChangedCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneTextChangedFullRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryInstanceRendered)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
