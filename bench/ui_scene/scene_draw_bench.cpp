// Drawing a scene of 100 placed instances through an in-memory picture backend: the first frame
// (every instance rendered into parts and adopted) against steady frames (parts reused), and
// 10,000 hit tests with names over the drawn scene.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ui_scene/bench_backend.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_render.h"

namespace {

uint64_t g_next = 1;

int bench_raster(const char *, const char *, const YNKTextDesign *, QuorlImage *) { return 0; }
// Frees the pixels at once and keeps only a new number, so repeated first frames don't pile up
// picture memory.
uint64_t bench_adopt(void *, QuorlImage *picture) {
  ynk_text_image_free(picture);
  return g_next++;
}

// A 120 x 60 card: a backdrop, a named button with a hand cursor and two small named boxes.
std::string card() {
  std::string c;
  const char *names[] = {"back", "button", "badge", "dot"};
  // Each row is x, y, width, height within the card; the later three boxes lie on top of the
  // first, which covers the whole card.
  const int boxes[][4] = {{0, 0, 120, 60}, {10, 30, 60, 20}, {80, 5, 30, 12}, {100, 40, 8, 8}};
  for (int i = 0; i < 4; i++) {
    if (i) c += ",";
    c += std::string("{\"type\":\"panel\",\"name\":\"") + names[i] + "\",\"x\":" +
         std::to_string(boxes[i][0]) + ",\"y\":" + std::to_string(boxes[i][1]) +
         ",\"width\":" + std::to_string(boxes[i][2]) + ",\"height\":" +
         std::to_string(boxes[i][3]) +
         ",\"radius\":4,\"style\":{\"version\":1,\"preset\":\"plain\",\"top\":[0.2,0.4,0.8,1]}" +
         (i == 1 ? ",\"cursor\":\"hand\"" : "") + "}";
  }
  return "{\"version\":1,\"width\":120,\"height\":60,\"components\":[" + c + "]}";
}

EngineUi *bench_scene(EngineUiHandle handles[100]) {
  // Must be set before the loads below, because bench_load copies this string whatever name it is
  // asked for.
  g_document = card();
  EngineUiBackend table = bench_picture_table();
  table.text_raster = bench_raster;
  table.adopt = bench_adopt;
  EngineUi *ui = engine_ui_create(&table);
  char err[256];
  for (int i = 0; i < 100; i++) {
    handles[i] = engine_ui_load(ui, "card.json", err);
    // Ten columns 130 apart and ten rows 70 apart leave gaps of 10 around the cards. Instance 57
    // is in column 7, row 5, so it goes to (910, 350).
    engine_ui_place(ui, handles[i], err, (i % 10) * 130.0, (i / 10) * 70.0);
  }
  return ui;
}

void BM_FirstFrame(benchmark::State &state) {
  EngineUiHandle handles[100];
  EngineUi *ui = bench_scene(handles);
  char err[256];
  for (auto _ : state) {
    state.PauseTiming();
    // From the second round on the density is already 1, so going through 2 makes the next call a
    // real change. Both calls stay outside the timing.
    engine_ui_set_density(ui, 2);
    engine_ui_set_density(ui, 1);  // drops every instance's parts
    state.ResumeTiming();
    engine_ui_begin_frame(ui);
    benchmark::DoNotOptimize(engine_ui_draw_scene(ui, err));
  }
  engine_ui_free(ui);
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMicrosecond);

void BM_SteadyFrame(benchmark::State &state) {
  EngineUiHandle handles[100];
  EngineUi *ui = bench_scene(handles);
  char err[256];
  // Renders and adopts the parts before timing starts, so the loop measures only their reuse.
  engine_ui_draw_scene(ui, err);
  for (auto _ : state) {
    engine_ui_begin_frame(ui);
    benchmark::DoNotOptimize(engine_ui_draw_scene(ui, err));
  }
  engine_ui_free(ui);
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond);

void BM_HitTests(benchmark::State &state) {
  EngineUiHandle handles[100];
  EngineUi *ui = bench_scene(handles);
  char err[256];
  engine_ui_begin_frame(ui);
  engine_ui_draw_scene(ui, err);
  for (auto _ : state) {
    char name[64];
    int64_t sum = 0;
    for (int i = 0; i < 10000; i++) {
      // The steps 37 and 53 share no factor with 1300 and 700, so the points spread over the whole
      // grid, gaps included. For i = 20 the point is (740, 360): column 5, row 5, at (90, 10)
      // inside the card, which is on the badge.
      double x = (i * 37) % 1300, y = (i * 53) % 700;
      // Two queries per point, so one iteration is 20,000 lookups; summing the results keeps the
      // calls from being optimised away.
      sum += engine_ui_hit_name(ui, name, x, y) + engine_ui_hit_cursor(ui, x, y);
    }
    benchmark::DoNotOptimize(sum);
  }
  engine_ui_free(ui);
}
BENCHMARK(BM_HitTests)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
