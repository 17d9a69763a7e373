// 1,000 frames (1/60 s each) of 20 instances each running a looping effect ("breathe", "sway",
// "float" and "blink" in turn) through the scene's tick, against the same 20 programs stepped
// on bare players: the difference is what the scene adds per frame. Figures are per 1,000 frames.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/ui_scene/bench_backend.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_effects.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/ynk_action.h"

namespace {

constexpr int MOTIONS = 20;
constexpr int FRAMES = 1000;
// Both benches pick an effect with i % 4, so the 20 motions are five of each and program i is the
// same effect on either side. Changing the choice in one bench alone would spoil the comparison.
const char *const LOOPS[4] = {"breathe", "sway", "float", "blink"};

// Replaces the shared table's loader, which would copy g_document; the documents here are passed
// in as text.
char *no_file(void *, const char *, size_t *) { return nullptr; }
int no_raster(const char *, const char *, const YNKTextDesign *, QuorlImage *) { return 0; }
uint64_t adopt(void *, QuorlImage *) { return 1; }

void BM_SceneTicks(benchmark::State &state) {
  EngineUiBackend table = bench_picture_table();
  table.load = no_file;
  table.text_raster = no_raster;
  table.adopt = adopt;
  EngineUi *ui = engine_ui_create(&table);
  EngineUiHandle handles[MOTIONS];
  char err[256];
  const std::string doc = R"({"version":1,"width":100,"height":40,"components":[]})";
  for (int i = 0; i < MOTIONS; i++) {
    handles[i] = engine_ui_load_text(ui, ("card" + std::to_string(i) + ".json").c_str(),
                                     doc.c_str(), err);
    // The message is reported before the scene is freed by hand, since the early return skips the
    // free at the end.
    if (!handles[i] || !engine_ui_effect(ui, handles[i], LOOPS[i % 4], nullptr, nullptr, err)) {
      state.SkipWithError(err);
      engine_ui_free(ui);
      return;
    }
  }
  // A tick of zero seconds, so the scene's first tick falls outside the timed loop.
  engine_ui_tick(ui, 0);
  for (auto _ : state) {
    // One iteration advances the effects by 1000 / 60, about 16.7 s, and the next one carries on
    // from there.
    for (int f = 0; f < FRAMES; f++) engine_ui_tick(ui, engine_ui_frame_seconds(ui, 1.0 / 60));
    benchmark::DoNotOptimize(engine_ui_moving(ui));
  }
  engine_ui_free(ui);
}
BENCHMARK(BM_SceneTicks)->Unit(benchmark::kMicrosecond);

// A step receives only the player and an event list, so the programs and nodes stay in place
// beside the players for the whole run.
void BM_BarePlayers(benchmark::State &state) {
  YNKActionProgram programs[MOTIONS];
  YNKNode nodes[MOTIONS];
  YNKActionPlayer players[MOTIONS];
  for (int i = 0; i < MOTIONS; i++) {
    char err[256];
    if (!engine_ui_effect_program(LOOPS[i % 4], nullptr, &programs[i], err)) {
      state.SkipWithError(err);
      return;
    }
    ynk_node_init(&nodes[i]);
    ynk_action_play(&players[i], &programs[i], &nodes[i]);
  }
  for (auto _ : state) {
    for (int f = 0; f < FRAMES; f++) {
      for (int i = 0; i < MOTIONS; i++) {
        // A fresh list for each step keeps events from piling up over the frames; clearing it is
        // part of the measured time.
        YNKActionEvents events = {};
        ynk_action_step(&players[i], &events, 1.0 / 60);
      }
    }
    benchmark::DoNotOptimize(nodes[0].x);
  }
}
BENCHMARK(BM_BarePlayers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
