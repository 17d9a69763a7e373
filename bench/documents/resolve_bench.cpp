// Resolving and laying out a 200-component document (two themes, a palette with colour
// references, a style catalog with extends, per-component states, template placements,
// checkboxes and sliders, rows of texts sized to their content): cold, with every "content" size
// drawn, against warm, with the single-line measures kept by the measure cache. The raster hook
// composes a glyph-like mask through the text-art compositor, as a line raster would.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/documents/line_mask.h"
#include "bench/flow/ratio_reporter.h"
#include "documents/quorl_ui_resolve.h"

namespace {

int lines_drawn = 0;

// A stroke per letter of the line at the design's size, composed with the design's effects.
int bench_raster(const char *text, const char *, const YNKTextDesign *design, QuorlImage *out) {
  lines_drawn++;
  return bench_line_mask(text, design->style.font_size, design, out);
}

uint64_t bench_revision() { return 1; }

std::string design(double size, const char *fill) {
  return "{\"version\":1,\"preset\":\"plain\",\"font_size\":" + std::to_string(size) +
         ",\"outline\":1,\"shadow_y\":1,\"top\":{\"colorRef\":\"" + fill +
         "\"},\"bottom\":{\"colorRef\":\"" + fill + "\"}}";
}

// 20 rows of: a title text sized to its content, a value text placed right of it, a panel behind
// the row with states, a checkbox, a slider, a template placement, and four more texts.
std::string document() {
  std::string c;
  auto add = [&](const std::string &component) {
    if (!c.empty()) c += ",";
    c += component;
  };
  for (int row = 0; row < 20; row++) {
    std::string r = std::to_string(row);
    std::string y = std::to_string(row * 40);
    add("{\"type\":\"panel\",\"name\":\"row" + r + "\",\"radius\":4,\"styleRef\":\"card\",\"x\":0,\"y\":" + y +
        ",\"width\":1200,\"height\":38,\"states\":{\"hover\":{\"style\":{\"outline\":2}},"
        "\"pressed\":{\"radius\":6}}}");
    add("{\"type\":\"text\",\"name\":\"title" + r + "\",\"text\":\"Setting number " + r +
        "\",\"textStyleRef\":\"label\",\"style\":" + design(16, "ink") +
        ",\"layout\":{\"relativeTo\":\"row" + r +
        "\",\"inset\":4,\"width\":\"content\",\"height\":\"content\",\"alignY\":\"center\"}}");
    add("{\"type\":\"text\",\"name\":\"value" + r + "\",\"text\":\"" + std::to_string(row * 7) +
        " units\",\"style\":" + design(14, "muted") + ",\"layout\":{\"rightOf\":\"title" + r +
        "\",\"alignWith\":\"title" + r + "\",\"gapX\":12,\"width\":\"content\",\"height\":\"content\"}}");
    add("{\"type\":\"checkbox\",\"text\":\"On\",\"checked\":" + std::string(row % 2 ? "true" : "false") +
        ",\"styleRef\":\"card\",\"labelStyle\":" + design(12, "ink") +
        ",\"fillStyle\":{\"top\":{\"colorRef\":\"accent\"}},\"x\":400,\"y\":" + y + ",\"width\":90,\"height\":38}");
    add("{\"type\":\"slider\",\"name\":\"level" + r + "\",\"text\":\"Level\",\"value\":0.4,\"x\":500,\"y\":" + y +
        ",\"width\":160,\"height\":48,\"style\":{},\"fillStyle\":{},\"labelStyle\":" + design(10, "ink") +
        ",\"bind\":{\"target\":\"row" + r + "\",\"property\":\"style.outline\"},\"layout\":{\"alignWith\":\"row" + r +
        "\",\"x\":500}}");
    add("{\"type\":\"component\",\"template\":\"badge\",\"params\":{\"label\":\"#" + r +
        "\"},\"x\":700,\"y\":" + y + ",\"width\":120,\"height\":38}");
    for (int k = 0; k < 4; k++) {
      add("{\"type\":\"text\",\"text\":\"Note " + std::to_string(k) + " of row " + r +
          "\",\"style\":" + design(11, "muted") + ",\"layout\":{\"relativeTo\":\"row" + r +
          "\",\"x\":" + std::to_string(840 + k * 90) + ",\"width\":\"content\",\"height\":\"content\"}}");
    }
  }
  std::string palette =
      "\"ink\":[0.1,0.1,0.12,1],\"muted\":{\"colorRef\":\"grey\"},\"grey\":[0.5,0.5,0.55,1],"
      "\"accent\":{\"colorRef\":\"brand\"},\"brand\":[0.9,0.3,0.1,1],\"gap\":6";
  return "{\"version\":1,\"width\":1280,\"height\":820,"
         "\"themes\":{\"light\":{\"palette\":{" + palette +
         ",\"paper\":[1,1,1,1]},\"styleOverrides\":{\"card\":{\"outline\":0.5}}},"
         "\"dark\":{\"palette\":{" + palette + ",\"paper\":[0,0,0,1]}}},\"theme\":\"light\","
         "\"palette\":{\"brand\":[0.2,0.5,0.9,1]},"
         "\"styles\":{\"base\":{\"top\":{\"colorRef\":\"paper\"},\"bottom\":{\"colorRef\":\"paper\"}},"
         "\"card\":{\"extends\":\"base\",\"outline\":{\"valueRef\":\"gap\"}},\"label\":{\"extends\":\"card\"}},"
         "\"templates\":{\"badge\":{\"defaults\":{\"label\":\"?\"},\"components\":["
         "{\"type\":\"panel\",\"x\":0,\"y\":0,\"width\":120,\"height\":38,\"radius\":8,\"styleRef\":\"card\"},"
         "{\"type\":\"text\",\"text\":{\"param\":\"label\"},\"style\":{\"version\":1,\"preset\":\"plain\","
         "\"font_size\":12},\"layout\":{\"width\":\"content\",\"height\":\"content\",\"alignX\":\"center\","
         "\"alignY\":\"center\"}}]}},"
         "\"components\":[" + c + "]}";
}

void run(benchmark::State &state, bool warm) {
  std::string text = document();
  quorl_ui_layout_revision_hook(warm ? bench_revision : nullptr);
  QuorlUiState hover{-1, "hover", 0, 0};
  char err[256];
  char *first = quorl_ui_resolve(text.data(), text.size(), &hover, bench_raster, err);
  if (!first) {
    state.SkipWithError(err);
    return;
  }
  std::free(first);
  lines_drawn = 0;
  for (auto _ : state) {
    char *out = quorl_ui_resolve(text.data(), text.size(), &hover, bench_raster, err);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.counters["lines_drawn"] =
      benchmark::Counter(lines_drawn, benchmark::Counter::kAvgIterations);
  quorl_ui_layout_revision_hook(nullptr);
}

void BM_ResolveCold(benchmark::State &state) { run(state, false); }
void BM_ResolveWarm(benchmark::State &state) { run(state, true); }
BENCHMARK(BM_ResolveCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveWarm)->Unit(benchmark::kMicrosecond);

const RatioPair kPairs[] = {
    {"200 components", "BM_ResolveWarm", "BM_ResolveCold", "warm cache ns", "cold ns"},
};

}  // namespace

int main(int argc, char **argv) {
  return ratio_main(argc, argv, "resolve and lay out (ns)", kPairs, std::size(kPairs));
}
