// One frame (1/60 s) of many players, each a looping fade-and-slide with an event per loop, as
// a scene with many moving instances would step them; plus reading a typical Action file and
// resolving a node under two parents. Figures are per whole frame / per call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ui_scene/ynk_action.h"

namespace {

const char *const LOOP = R"({
  "initial": {"alpha": 0},
  "action": {"op": "repeat", "count": -1, "child": {"op": "sequence", "children": [
    {"op": "spawn", "children": [
      {"op": "tween", "duration": 0.4, "ease": "cubicOut", "values": {"alpha": 1, "y": 12}},
      {"op": "tween", "duration": 0.6, "ease": "elasticOut", "values": {"scaleX": 1.2, "scaleY": 1.2}}]},
    {"op": "event", "id": 1},
    {"op": "tween", "duration": 0.5, "ease": "sineInOut", "values": {"alpha": 0, "y": 0, "scaleX": 1, "scaleY": 1}}]}}
})";

void BM_StepPlayersOneFrame(benchmark::State &state) {
  const int count = int(state.range(0));
  YNKActionProgram program;
  char err[256];
  if (!ynk_action_load(LOOP, std::strlen(LOOP), &program, err)) {
    state.SkipWithError(err);
    return;
  }
  std::vector<YNKNode> nodes(count);
  std::vector<YNKActionPlayer> players(count);
  YNKActionEvents events{};
  for (int i = 0; i < count; i++) {
    ynk_node_init(&nodes[i]);
    ynk_action_play(&players[i], &program, &nodes[i]);
    // Spread the players over the loop so their nodes are in different phases.
    ynk_action_step(&players[i], &events, (i % 90) / 60.0);
  }
  for (auto _ : state) {
    for (int i = 0; i < count; i++) {
      events.count = 0;
      ynk_action_step(&players[i], &events, 1.0 / 60);
    }
    benchmark::DoNotOptimize(nodes.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StepPlayersOneFrame)->Arg(100)->Arg(1000);

void BM_LoadActionFile(benchmark::State &state) {
  YNKActionProgram program;
  char err[256];
  size_t length = std::strlen(LOOP);
  for (auto _ : state) benchmark::DoNotOptimize(ynk_action_load(LOOP, length, &program, err));
  state.SetBytesProcessed(state.iterations() * int64_t(length));
}
BENCHMARK(BM_LoadActionFile);

void BM_NodeWorldThreeDeep(benchmark::State &state) {
  YNKNode top, mid, leaf;
  ynk_node_init(&top);
  ynk_node_init(&mid);
  ynk_node_init(&leaf);
  top.rotation = 30;
  mid.parent = &top;
  mid.scaleX = 2;
  leaf.parent = &mid;
  leaf.width = leaf.height = 100;
  YNKNodeWorld world;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ynk_node_world(&leaf, &world));
    benchmark::DoNotOptimize(world);
  }
}
BENCHMARK(BM_NodeWorldThreeDeep);

}  // namespace

BENCHMARK_MAIN();
