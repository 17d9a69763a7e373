// Milliseconds per compose of a 512 x 128 glyph-like mask: outline, shadow, glow and extrusion;
// and jelly lighting with an inner shadow. Each with the fast dilation and with the direct one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "text/ynk_art_compose.h"
#include "text/ynk_art_internal.h"

namespace {

// Strokes and rings with antialiased edges, like a line of bold letters.
std::vector<uint8_t> letters(uint32_t w, uint32_t h) {
  std::vector<uint8_t> m((size_t)w * h, 0);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      double cell = std::fmod(x, 64.0) - 32, cy = y - h / 2.0;
      double ring = std::fabs(std::hypot(cell, cy) - 24) - 7;  // an "o" per 64 columns
      double stem = std::fabs(cell - 28) - 4;                   // and a stem beside it
      double d = std::fmin(ring, std::fabs(cy) < 50 ? stem : 1e9);
      double cover = std::fmin(std::fmax(0.5 - d, 0), 1);
      m[(size_t)y * w + x] = (uint8_t)std::lround(cover * 255);
    }
  return m;
}

YNKTextDesign effects_design() {
  YNKTextDesign d = ynk_text_recipe(1, 22, 2);
  d.style.gradient_center[0] = d.style.gradient_center[1] = 0.5;
  d.style.gradient_radius = 1;
  d.style.outline = 2;
  d.style.shadow_x = 1;
  d.style.shadow_y = 2;
  d.style.shadow_blur = 2;
  d.outer_glow = {1, 4, 2, {0.3, 0.02, 0.15, 0.8}};
  d.extrusion = {1, 0, 3, {0.55, 0.19, 0.02, 1}};
  return d;
}

YNKTextDesign surface_design() {
  YNKTextDesign d = ynk_text_recipe(1, 22, 2);
  d.style.gradient_center[0] = d.style.gradient_center[1] = 0.5;
  d.style.gradient_radius = 1;
  d.jelly.enabled = 1;
  d.jelly.smoothness = 1;
  d.inner_shadow = {1, 0, 2, 2, {0.2, 0.07, 0.015, 0.55}};
  return d;
}

void run(benchmark::State &state, const YNKTextDesign &design, int reference) {
  std::vector<uint8_t> m = letters(512, 128);
  QuorlImage mask = {m.data(), 512, 128, 512};
  for (auto _ : state) {
    QuorlImage out;
    if (!ynk_art::compose(&mask, &design, &out, reference)) {
      state.SkipWithError("compose failed");
      return;
    }
    benchmark::DoNotOptimize(out.pixels);
    ynk_text_image_free(&out);
  }
}

void BM_EffectsFast(benchmark::State &s) { run(s, effects_design(), 0); }
void BM_EffectsDirect(benchmark::State &s) { run(s, effects_design(), 1); }
void BM_SurfaceFast(benchmark::State &s) { run(s, surface_design(), 0); }
void BM_SurfaceDirect(benchmark::State &s) { run(s, surface_design(), 1); }

// The soft dilation alone on the mask placed in a canvas with a 70-pixel pad, at a radius.
void dilation(benchmark::State &state, int reference) {
  const double rho = state.range(0) / 10.0;
  const uint32_t pad = 70, W = 512 + 2 * pad, H = 128 + 2 * pad;
  std::vector<uint8_t> m = letters(512, 128), src((size_t)W * H, 0), dst((size_t)W * H);
  for (uint32_t y = 0; y < 128; y++)
    for (uint32_t x = 0; x < 512; x++) src[(size_t)(y + pad) * W + x + pad] = m[(size_t)y * 512 + x];
  std::vector<uint32_t> work(2 * (size_t)(W + 1) * (H + 1));
  for (auto _ : state) {
    if (reference) {
      ynk_art::count_table(src.data(), W, H, work.data());
      ynk_art::grow_counted(src.data(), work.data(), dst.data(), W, H, rho);
    } else {
      ynk_art::grow_fast(src.data(), dst.data(), W, H, rho, work.data());
    }
    benchmark::DoNotOptimize(dst.data());
  }
}
void BM_DilationFast(benchmark::State &s) { dilation(s, 0); }
void BM_DilationDirect(benchmark::State &s) { dilation(s, 1); }
BENCHMARK(BM_DilationFast)->Arg(5)->Arg(34)->Arg(80)->Arg(240)->Arg(640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DilationDirect)->Arg(5)->Arg(34)->Arg(80)->Arg(240)->Arg(640)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_EffectsFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectsDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurfaceFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurfaceDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
