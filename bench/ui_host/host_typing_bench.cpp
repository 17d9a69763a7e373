// Typing into a host field: each key is a commit through the window's input object into a field
// of a 50-component document (49 text lines and the field's paragraph), followed by the frame
// that shows it (640 x 480 points on the CPU painter). Runs of 1,000 keystrokes; the time is per
// key. The peer is the same key with the instance rendered in full (its parts dropped after the
// edit), which is what every key would cost without the scene's partial re-layout.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files/quorl_assets.h"
#include "platform/paint/quorl_paint.h"
#include "platform/quorl_input.h"
#include "ui_host/engine_ui_host.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_internal.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_text.h"

namespace {

constexpr int COMPONENTS = 50;
constexpr int KEYS = 1000;  // keystrokes of one run; the field is emptied between runs
constexpr int WIDTH = 640, HEIGHT = 480;

// Pixels filled so that drawing a line costs what writing its pixels costs.
int fill(QuorlImage *out, uint32_t w, uint32_t h, const char *text) {
  size_t n = std::strlen(text) ? std::strlen(text) : 1;
  out->width = w ? w : 1;
  out->height = h ? h : 1;
  out->stride = 4ull * out->width;
  out->pixels = static_cast<uint8_t *>(std::malloc(out->height * out->stride));
  if (!out->pixels) return 0;
  for (uint64_t i = 0; i < out->height * out->stride; i++) out->pixels[i] = static_cast<uint8_t>(text[i % n] + i);
  return 1;
}

int bench_raster(const char *text, const char *, const YNKTextDesign *, QuorlImage *out) {
  return fill(out, static_cast<uint32_t>(6 * std::strlen(text)), 16, text);
}

int bench_paragraph(void *, const char *text, const char *, const YNKTextDesign *, const QuorlParagraphRequest *request,
                    QuorlImage *out, double *origin_x, double *origin_y, char *, double density) {
  if (origin_x) *origin_x = 0;
  if (origin_y) *origin_y = 0;
  return fill(out, static_cast<uint32_t>(request->width * density), static_cast<uint32_t>(request->height * density),
              text);
}

std::string document() {
  std::string c;
  for (int i = 0; i < COMPONENTS - 1; i++) {
    c += "{\"type\":\"text\",\"name\":\"t" + std::to_string(i) + "\",\"x\":" + std::to_string(10 + 320 * (i % 2)) +
         ",\"y\":" + std::to_string(40 + 17 * (i / 2)) + ",\"width\":300,\"height\":16,\"text\":\"line number " +
         std::to_string(i) + "\",\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":12}},";
  }
  c += "{\"type\":\"text\",\"name\":\"field\",\"x\":10,\"y\":8,\"width\":600,\"height\":24,\"text\":\" \","
       "\"paragraph\":{},\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":16}}";
  return "{\"version\":1,\"width\":640,\"height\":480,\"components\":[" + c + "]}";
}

struct Typing {
  QuorlPaint *paint = nullptr;
  QuorlAssets *assets = nullptr;
  EngineUiHost *host = nullptr;
  QuorlInput *input = nullptr;
  EngineUiHandle field = 0;
  bool ok = false;

  Typing() {
    paint = quorl_paint_cpu_create(nullptr, 0, nullptr);
    assets = quorl_assets_create();
    EngineUiHostConfig config = {};
    config.painter = paint;
    config.target = paint->api->target_create(paint, WIDTH, HEIGHT);
    config.assets = assets;
    config.text_raster = bench_raster;
    config.paragraph = bench_paragraph;
    char err[256] = "";
    host = engine_ui_host_create(&config, err);
    if (!host) return;
    field = engine_ui_host_load_json(host, document().c_str(), err);
    if (!field || !engine_ui_place(host->scene, field, err, 0, 0)) return;
    if (!engine_ui_host_field(host, field, "field", "Type here", 0, err)) return;
    QuorlInputSink sink = engine_ui_host_input_sink(host);
    input = quorl_input_create(&sink, err);
    engine_ui_host_set_input(host, input);
    engine_ui_host_focus(host, field);
    ok = input && frame();
  }
  ~Typing() {
    engine_ui_host_free(host);
    quorl_input_destroy(input);
    if (paint) paint->api->destroy(paint);
    quorl_assets_free(assets);
  }
  bool frame() {
    char err[256] = "";
    return engine_ui_host_frame(host, nullptr, err, WIDTH, HEIGHT, 1.0) == 1;
  }
};

void run(benchmark::State &state, bool full_render) {
  Typing t;
  if (!t.ok) {
    state.SkipWithError("the typing host could not be made");
    return;
  }
  int typed = 0;
  uint64_t resolves = engine_ui_resolves(t.host->scene);
  for (auto _ : state) {
    if (typed == KEYS) {
      state.PauseTiming();
      engine_ui_host_set_value(t.host, t.field, "");
      t.frame();
      typed = 0;
      state.ResumeTiming();
    }
    quorl_input_deliver_commit(t.input, "a", 1);
    if (full_render) engine_ui_drop_parts(t.host->scene, engine_ui_find(t.host->scene, t.field));
    if (!t.frame()) {
      state.SkipWithError("a frame failed");
      return;
    }
    typed++;
  }
  // Document resolutions per key.
  state.counters["resolves"] = benchmark::Counter(static_cast<double>(engine_ui_resolves(t.host->scene) - resolves),
                                                  benchmark::Counter::kAvgIterations);
  if (std::strlen(engine_ui_host_value(t.host, t.field)) != static_cast<size_t>(typed)) {
    state.SkipWithError("keys were lost");
  }
}

void BM_KeystrokeFrame(benchmark::State &state) { run(state, false); }
void BM_KeystrokeFrameFullRender(benchmark::State &state) { run(state, true); }

}  // namespace

BENCHMARK(BM_KeystrokeFrame)->Iterations(KEYS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeFrameFullRender)->Iterations(KEYS)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
