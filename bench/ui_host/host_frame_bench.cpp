// One steady frame of a UI host on the CPU painter: a 1280 x 800 point window at density 2
// (2560 x 1600 pixels) painting 40 draw items (a backdrop fill, card fills, pictures, masks and
// clipped pictures), against one memcpy of the frame's bytes as the peer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files/quorl_assets.h"
#include "platform/paint/quorl_paint.h"
#include "ui_host/engine_ui_host.h"
#include "ui_host/engine_ui_host_internal.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 800;  // points
constexpr double DENSITY = 2.0;
constexpr size_t FRAME_BYTES = size_t(WIDTH * 2) * size_t(HEIGHT * 2) * 4;

int no_raster(const char *, const char *, const YNKTextDesign *, QuorlImage *) { return 0; }

struct Scene {
  std::vector<uint64_t> pictures;  // in the host's picture table, 400 x 240 pixels
  std::vector<uint64_t> masks;     // 300 x 60 coverage masks (or colour pictures of that size)
  int items = 0;
};

// Adopts a picture of w x h through the host's backend: colour with a soft alpha ramp, or a
// coverage mask.
uint64_t adopt(EngineUiHost *host, uint32_t w, uint32_t h, int mask, uint8_t seed) {
  QuorlImage img = {};
  img.width = w;
  img.height = h;
  img.stride = mask ? w : 4ull * w;
  img.pixels = static_cast<uint8_t *>(malloc(img.stride * h));
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      if (mask) {
        img.pixels[y * img.stride + x] = static_cast<uint8_t>((x * 7 + y * 3 + seed) & 255);
      } else {
        uint8_t a = static_cast<uint8_t>(x < w / 2 ? 255 : 160);
        uint8_t *p = img.pixels + y * img.stride + x * 4;
        p[0] = static_cast<uint8_t>((x + seed) * a / 255 % (a + 1));
        p[1] = static_cast<uint8_t>(y * a / 255 % (a + 1));
        p[2] = static_cast<uint8_t>(seed * a / 255);
        p[3] = a;
      }
    }
  }
  uint64_t t = host->scene->backend.adopt(host, &img);
  free(img.pixels);
  return t;
}

int draw(void *user, EngineUiHost *host, char *) {
  Scene *s = static_cast<Scene *>(user);
  const EngineUiBackend *b = &host->scene->backend;
  const float back[4] = {0.95f, 0.95f, 0.97f, 1};
  const int32_t whole[4] = {0, 0, WIDTH * 2, HEIGHT * 2};
  b->fill(host, whole, back, nullptr);
  for (int i = 0; i < 9; i++) {
    const float card[4] = {0.2f + 0.05f * i, 0.3f, 0.4f, 1};
    const int32_t r[4] = {40 + (i % 3) * 840, 60 + (i / 3) * 520, 600, 400};
    b->fill(host, r, card, nullptr);
  }
  EngineUiPlacement p = {};
  for (int i = 0; i < 15; i++) {
    p.x = 60 + (i % 5) * 500;
    p.y = 100 + (i / 5) * 500;
    b->draw_picture(host, s->pictures[i], &p);
  }
  for (int i = 0; i < 10; i++) {
    p.x = 80 + (i % 5) * 500;
    p.y = 380 + (i / 5) * 900;
    b->draw_picture(host, s->masks[i], &p);
  }
  for (int i = 0; i < 5; i++) {
    int32_t c[4] = {200 + i * 460, 1300, 200, 120};
    p.x = 100 + i * 460;
    p.y = 1250;
    p.clip = c;
    b->draw_picture(host, s->pictures[i], &p);
    p.clip = nullptr;
  }
  s->items = static_cast<int>(host->item_count);
  return 1;
}

void BM_HostFrame(benchmark::State &state) {
  QuorlPaintLayer layer = {0, nullptr, nullptr};
  QuorlPaint *paint = quorl_paint_cpu_create(&layer, 0, nullptr);
  QuorlAssets *assets = quorl_assets_create();
  Scene scene;
  EngineUiHostConfig config = {};
  config.painter = paint;
  config.assets = assets;
  config.text_raster = no_raster;
  config.user = &scene;
  config.draw = draw;
  EngineUiHost *host = engine_ui_host_create(&config, nullptr);
  for (int i = 0; i < 15; i++) scene.pictures.push_back(adopt(host, 400, 240, 0, uint8_t(i * 9)));
  int masks = static_cast<int>(state.range(0));
  for (int i = 0; i < 10; i++) {
    scene.masks.push_back(adopt(host, 300, 60, masks ? 1 : 0, uint8_t(i * 5)));
  }
  char err[256] = "";
  if (!engine_ui_host_frame(host, nullptr, err, WIDTH, HEIGHT, DENSITY)) {
    state.SkipWithError(err);
  }
  for (auto _ : state) {
    int ok = engine_ui_host_frame(host, nullptr, err, WIDTH, HEIGHT, DENSITY);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["items"] = scene.items;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
  engine_ui_host_free(host);
  quorl_assets_free(assets);
  paint->api->destroy(paint);
}
// Argument 1: ten of the items are coverage masks; 0: colour pictures in their place.
BENCHMARK(BM_HostFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The peer: copying the frame's bytes once.
void BM_FrameMemcpy(benchmark::State &state) {
  std::vector<uint8_t> from(FRAME_BYTES, 7), to(FRAME_BYTES, 0);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), FRAME_BYTES);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
