// Rendering a 1920 x 1080 document of 60 components (panels, buttons, texts, images, SVG icons,
// a brush stroke and two progress bars) at density 2: to parts with and without the GPU options
// (flat panels and inked boxes skip rasterising), and to one picture. The raster hook composes a
// glyph-like mask through the text-art compositor, as a line raster would; images come from
// memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/documents/line_mask.h"
#include "documents/quorl_ui_render.h"

namespace {

// The mask is drawn in output pixels, so the font size is scaled by the style's density. Size 24
// at density 2 gives 48, and "Action" gets a mask of 160 x 62: 6 * 48 * 0.55 and 48 * 1.25,
// rounded down, plus 2 each.
int bench_raster(const char *text, const char *, const YNKTextDesign *design, QuorlImage *out) {
  return bench_line_mask(text, design->style.font_size * design->style.density, design, out);
}

// Both unnamed arguments are ignored, so each request gets the same gradient in a fresh heap
// buffer, which passes to the receiver of out. Returns 0 with null pixels if the allocation fails.
int bench_image(void *, const char *, QuorlImage *out) {
  const uint32_t side = 256;
  out->pixels = static_cast<uint8_t *>(malloc((size_t)side * side * 4));
  if (!out->pixels) return 0;
  out->width = out->height = side;
  out->stride = 4ull * side;
  for (uint32_t y = 0; y < side; y++)
    for (uint32_t x = 0; x < side; x++) {
      uint8_t *p = out->pixels + (size_t)y * out->stride + 4 * x;
      // A side of 256 lets each coordinate run from 0 to 255 in its byte without wrapping.
      p[0] = (uint8_t)x;
      p[1] = (uint8_t)y;
      p[2] = 128;
      p[3] = 255;
    }
  return 1;
}

// Gives four JSON members without braces or outer commas, which the callers add. %g prints at most
// 13 characters per number, so the text fits the buffer.
std::string box(double x, double y, double w, double h) {
  char b[128];
  std::snprintf(b, sizeof b, "\"x\":%g,\"y\":%g,\"width\":%g,\"height\":%g", x, y, w, h);
  return b;
}

std::string document_1080p() {
  const std::string flat = "{\"version\":1,\"preset\":\"plain\",\"top\":[0.2,0.3,0.4,1],\"bottom\":[0.2,0.3,0.4,1]}";
  const std::string ramp = "{\"version\":1,\"preset\":\"plain\",\"top\":[0.9,0.5,0.1,1],\"bottom\":[0.5,0.1,0.6,1]}";
  const std::string styled = "{\"version\":1,\"preset\":\"plain\",\"top\":[1,1,1,1],\"bottom\":[0.8,0.8,1,1],"
                             "\"outline\":1,\"edge\":[0,0,0,1],\"shadow\":[0,0,0,0.5],\"shadow_y\":2,\"shadow_blur\":3}";
  const std::string label = "{\"version\":1,\"preset\":\"perfect\",\"font_size\":24}";
  std::string c;
  auto add = [&c](const std::string &component) {
    if (!c.empty()) c += ",";
    c += component;
  };
  add("{\"type\":\"panel\"," + box(0, 0, 1400, 700) + ",\"radius\":0,\"style\":" + flat + "}");
  for (int k = 0; k < 15; k++) {  // cards: 8 flat, 7 with a ramp and effects
    // Five columns 370 apart and three rows 300 apart: k = 7 lands at x 780, y 360, and the last
    // card ends at 1860, 920, inside the page.
    double x = 40 + (k % 5) * 370, y = 60 + (k / 5) * 300;
    // Odd k takes styled (7 cards); even k takes flat when divisible by 3 (0, 6, 12) and ramp
    // otherwise (2, 4, 8, 10, 14).
    add("{\"type\":\"panel\"," + box(x, y, 340, 260) + ",\"radius\":16,\"style\":" + (k % 2 ? styled : k % 3 ? ramp : flat) +
        "}");
  }
  for (int k = 0; k < 15; k++) {
    // The card grid shifted by 20 both ways. Images and icons repeat the same pitch, so moving the
    // cards means changing all four loops.
    double x = 60 + (k % 5) * 370, y = 80 + (k / 5) * 300;
    add("{\"type\":\"text\"," + box(x, y, 300, 40) + ",\"text\":\"Card title " + std::to_string(k) +
        "\",\"style\":" + label + "}");
  }
  for (int k = 0; k < 10; k++) {
    double x = 60 + (k % 5) * 370, y = 140 + (k / 5) * 300;
    add("{\"type\":\"image\"," + box(x, y, 160, 120) + ",\"src\":\"photo\",\"fit\":\"cover\",\"radius\":8}");
  }
  for (int k = 0; k < 8; k++) {
    // Starts 20 right of the image, which ends at 220, and stops at 336, before the card's edge at
    // 380.
    double x = 240 + (k % 5) * 370, y = 150 + (k / 5) * 300;
    add("{\"type\":\"svgPath\"," + box(x, y, 96, 96) + ",\"viewBox\":[0,0,24,24],"
        "\"d\":\"M12 2 L15 9 L22 9 L16.5 13.5 L18.5 21 L12 16.5 L5.5 21 L7.5 13.5 L2 9 L9 9 Z\",\"style\":" + ramp + "}");
  }
  for (int k = 0; k < 8; k++) {
    add("{\"type\":\"button\"," + box(40 + k * 230, 960, 200, 60) + ",\"radius\":12,\"text\":\"Action\",\"style\":" +
        (k % 2 ? ramp : flat) + ",\"labelStyle\":" + label + "}");
  }
  add("{\"type\":\"brush\"," + box(1500, 700, 380, 200) + ",\"viewBox\":[0,0,380,200],\"d\":\"M10 100 C100 10 280 190 370 100\","
      "\"brush\":{},\"style\":" + ramp + "}");
  for (int k = 0; k < 2; k++) {
    add("{\"type\":\"progressBar\"," + box(40 + k * 760, 900, 700, 40) + ",\"current\":" + std::to_string(30 + 40 * k) +
        ",\"maximum\":100,\"radius\":12,\"labelMode\":\"percent\",\"trackStyle\":" + flat + ",\"fillStyle\":" + ramp +
        ",\"textStyle\":" + label + ",\"fillPattern\":{\"type\":\"stripes\",\"period\":16,\"strength\":0.3}}");
  }
  return "{\"version\":1,\"width\":1920,\"height\":1080,\"components\":[" + c + "]}";
}

const std::string &doc() {
  // Built on the first call and shared by the three benchmarks; returning a reference lets data()
  // and size() be asked for separately without another copy.
  static const std::string text = document_1080p();
  return text;
}

void parts(benchmark::State &state, int gpu) {
  QuorlUiHooks hooks = {};
  hooks.raster = bench_raster;
  hooks.image = bench_image;
  // One switch drives both options, so the two parts benchmarks differ in nothing else.
  hooks.shapes = gpu;
  hooks.inked_boxes = gpu;
  for (auto _ : state) {
    QuorlUiPart *list = nullptr;
    size_t count = 0;
    char err[256];
    if (!quorl_ui_draw_parts(doc().data(), doc().size(), &hooks, nullptr, 0, &list, &count, nullptr, nullptr, err, 2)) {
      state.SkipWithError(err);
      // SkipWithError does not leave a range-based loop by itself.
      return;
    }
    benchmark::DoNotOptimize(list);
    // Assigned, not added, so the report shows the parts of one drawing.
    state.counters["parts"] = (double)count;
    // The list is new on each pass, so freeing it belongs to the measured cost.
    quorl_ui_parts_free(list, count);
  }
}

void BM_Render1080pParts(benchmark::State &state) { parts(state, 0); }
BENCHMARK(BM_Render1080pParts)->Unit(benchmark::kMillisecond);

void BM_Render1080pPartsGpuShapes(benchmark::State &state) { parts(state, 1); }
BENCHMARK(BM_Render1080pPartsGpuShapes)->Unit(benchmark::kMillisecond);

void BM_Render1080pPicture(benchmark::State &state) {
  // Zeroing leaves shapes and inked_boxes off, as in the parts run without GPU options.
  QuorlUiHooks hooks = {};
  hooks.raster = bench_raster;
  hooks.image = bench_image;
  for (auto _ : state) {
    QuorlImage picture;
    char err[256];
    if (!quorl_ui_draw(doc().data(), doc().size(), &hooks, &picture, err, 2)) {
      state.SkipWithError(err);
      return;
    }
    benchmark::DoNotOptimize(picture.pixels);
    ynk_text_image_free(&picture);
  }
}
BENCHMARK(BM_Render1080pPicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
