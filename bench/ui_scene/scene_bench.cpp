// Scene costs that flows pay every frame or on every load: loading one 100 KiB document into 50
// instances without and with the load memo, unchanged texts against changing ones, fast fills
// against fills that are printed and resolved at once, and a state change with and without the
// resolution memo.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ui_scene/bench_backend.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_palette.h"
#include "ui_scene/engine_ui_rows.h"
#include "ui_scene/engine_ui_text.h"

namespace {

int bench_raster(const char *, const char *, const YNKTextDesign *, QuorlImage *) { return 0; }
int bench_direct(void *, const QuorlImage *, const EngineUiPlacement *) { return 1; }

EngineUi *bench_scene() {
  EngineUiBackend table = {};
  table.load = bench_load;
  table.text_raster = bench_raster;
  table.direct_draw = bench_direct;
  return engine_ui_create(&table);
}

// About 100 KiB: a text, a styled box with a hover state, and rows of plain panels.
const std::string &document_100k() {
  if (!g_document.empty()) return g_document;
  std::string components =
      "{\"type\":\"text\",\"name\":\"title\",\"x\":0,\"y\":0,\"width\":100,\"height\":20,\"text\":\"-\"},"
      "{\"type\":\"panel\",\"name\":\"box\",\"x\":0,\"y\":20,\"width\":10,\"height\":10,\"radius\":0,"
      "\"style\":{\"top\":[1,1,1]},\"states\":{\"hover\":{\"style\":{\"top\":[0,0,0]}}}}";
  for (int i = 0; components.size() < 102400; i++) {
    components += ",{\"type\":\"panel\",\"name\":\"p";
    components += std::to_string(i);
    components += "\",\"x\":" + std::to_string(i % 30) + ",\"y\":" + std::to_string(40 + i % 50) +
                  ",\"width\":8,\"height\":8,\"radius\":0}";
  }
  g_document = "{\"version\":1,\"width\":400,\"height\":400,\"palette\":{\"accent\":[1,0,0],"
               "\"ink\":[0,0,1]},\"components\":[" + components + "]}";
  return g_document;
}

void load_fifty(EngineUi *ui) {
  char err[256];
  for (int i = 0; i < 50; i++)
    if (!engine_ui_load(ui, "card.json", err)) abort();
}

// Every load parses, bounds, resolves and (with a cache) fills the memo.
void BM_Load50First(benchmark::State &state) {
  document_100k();
  for (auto _ : state) {
    EngineUi *ui = bench_scene();
    load_fifty(ui);
    engine_ui_free(ui);
  }
}
BENCHMARK(BM_Load50First)->Unit(benchmark::kMillisecond);

// Repeated loads: one read and one hash each, served by the load memo.
void BM_Load50Repeated(benchmark::State &state) {
  document_100k();
  EngineUiRasterCache *cache = engine_ui_raster_cache_create(256u << 20);
  {
    EngineUi *warm = bench_scene();
    engine_ui_use_raster_cache(warm, cache, nullptr);
    load_fifty(warm);
    engine_ui_free(warm);
  }
  for (auto _ : state) {
    EngineUi *ui = bench_scene();
    engine_ui_use_raster_cache(ui, cache, nullptr);
    load_fifty(ui);
    engine_ui_free(ui);
  }
  engine_ui_raster_cache_free(cache);
}
BENCHMARK(BM_Load50Repeated)->Unit(benchmark::kMillisecond);

struct Loaded {
  EngineUi *ui;
  EngineUiHandle handle;
  EngineUiRasterCache *cache;
  explicit Loaded(bool cached) {
    document_100k();
    ui = bench_scene();
    cache = cached ? engine_ui_raster_cache_create(256u << 20) : nullptr;
    engine_ui_use_raster_cache(ui, cache, nullptr);
    char err[256];
    handle = engine_ui_load(ui, "card.json", err);
  }
  ~Loaded() {
    engine_ui_free(ui);
    engine_ui_raster_cache_free(cache);
  }
};

// 1,000 unchanged texts: one string compare each.
void BM_Text1000Unchanged(benchmark::State &state) {
  Loaded l(true);
  char err[256];
  engine_ui_text(l.ui, l.handle, "title", "Score 10", err);
  for (auto _ : state)
    for (int i = 0; i < 1000; i++) benchmark::DoNotOptimize(engine_ui_text(l.ui, l.handle, "title", "Score 10", err));
}
BENCHMARK(BM_Text1000Unchanged)->Unit(benchmark::kMicrosecond);

// The peer: texts that change every call (parse, print, resolve, commit).
void BM_Text20Changing(benchmark::State &state) {
  Loaded l(true);
  char err[256], text[32];
  int n = 0;
  for (auto _ : state)
    for (int i = 0; i < 20; i++) {
      snprintf(text, sizeof text, "Score %d", n++);
      benchmark::DoNotOptimize(engine_ui_text(l.ui, l.handle, "title", text, err));
    }
}
BENCHMARK(BM_Text20Changing)->Unit(benchmark::kMicrosecond);

// 1,000 fast fills: a tree lookup and a few member changes; no print, no resolve.
void BM_Fill1000Fast(benchmark::State &state) {
  Loaded l(true);
  char err[256];
  for (auto _ : state)
    for (int i = 0; i < 1000; i++)
      benchmark::DoNotOptimize(engine_ui_fill(l.ui, l.handle, "box", i % 2 ? "accent" : "ink", err));
  state.counters["resolves"] = static_cast<double>(engine_ui_resolves(l.ui));
}
BENCHMARK(BM_Fill1000Fast)->Unit(benchmark::kMicrosecond);

// The peer: each fill printed and resolved at once (what a committing fill costs).
void BM_Fill20Resolved(benchmark::State &state) {
  Loaded l(false);
  char err[256];
  for (auto _ : state)
    for (int i = 0; i < 20; i++) {
      engine_ui_fill(l.ui, l.handle, "box", i % 2 ? "accent" : "ink", err);
      free(engine_ui_resolved(l.ui, l.handle));
    }
}
BENCHMARK(BM_Fill20Resolved)->Unit(benchmark::kMicrosecond);

// A state change re-resolves the document; with the memo the second and later are lookups.
void BM_StateChange(benchmark::State &state) {
  Loaded l(state.range(0) != 0);
  char err[256];
  int n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(engine_ui_state(l.ui, l.handle, n++ % 2 ? "hover" : "normal", err));
}
BENCHMARK(BM_StateChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// engine_ui_set_density with an unchanged value.
void BM_DensityUnchanged(benchmark::State &state) {
  Loaded l(false);
  for (auto _ : state) benchmark::DoNotOptimize(engine_ui_set_density(l.ui, 2.0));
}
BENCHMARK(BM_DensityUnchanged);

}  // namespace

BENCHMARK_MAIN();
