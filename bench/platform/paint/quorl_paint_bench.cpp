// The CPU painter against pixman and memcpy on a 1920 x 1080 frame: 200 textured quads with the
// normal blend, and 50 full-frame translucent fills. pixman composites the same rectangles with
// OVER; memcpy of one frame is the bandwidth limit. After the runs a summary prints milliseconds
// per frame (medians when the runs are repeated), the ratio to pixman and, for the fills, the
// ratio to a memcpy of as many frames. The quads' frame is checked against pixman's first: the
// two must agree within one level in every byte.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/paint/quorl_paint.h"
#include "platform/paint/quorl_paint_cpu_internal.h"
#include "platform/paint/quorl_paint_spans.h"

namespace {

constexpr int W = 1920, H = 1080;
constexpr int QUADS = 200, FILLS = 50;
constexpr int TW = 192, TH = 128, TEXTURES = 4;

struct Placement {
  int x, y, texture;  // top-left pixel of the quad, texture index
};

std::vector<Placement> placements() {
  std::vector<Placement> out;
  uint32_t s = 12345;
  for (int i = 0; i < QUADS; i++) {
    s = s * 1664525u + 1013904223u;
    int x = static_cast<int>((s >> 8) % (W - TW));
    s = s * 1664525u + 1013904223u;
    int y = static_cast<int>((s >> 8) % (H - TH));
    out.push_back({x, y, i % TEXTURES});
  }
  return out;
}

// Premultiplied pictures with opaque, translucent and clear areas; bytes R, G, B, A.
std::vector<uint8_t> picture(int k) {
  std::vector<uint8_t> px(static_cast<size_t>(TW) * TH * 4);
  for (int y = 0; y < TH; y++)
    for (int x = 0; x < TW; x++) {
      uint8_t *p = &px[(static_cast<size_t>(y) * TW + x) * 4];
      int a = ((x / 16 + y / 16 + k) % 3) == 0 ? 255 : ((x + y) % 2 ? 160 : 0);
      p[0] = static_cast<uint8_t>((x * 3 + k * 40) % 256 * a / 255);
      p[1] = static_cast<uint8_t>((y * 5) % 256 * a / 255);
      p[2] = static_cast<uint8_t>((x + y) % 256 * a / 255);
      p[3] = static_cast<uint8_t>(a);
    }
  return px;
}

const float fill_colours[4][4] = {
    {0.2f, 0.1f, 0.05f, 0.4f}, {0.0f, 0.3f, 0.3f, 0.6f}, {0.1f, 0.1f, 0.1f, 0.25f}, {0.45f, 0.2f, 0.0f, 0.5f}};

struct CpuFixture {
  QuorlPaint *p;
  uint32_t target;
  uint32_t tex[TEXTURES];
  explicit CpuFixture(int fast) {
    p = quorl_paint_cpu_create(nullptr, 1, nullptr);
    quorl_paint_cpu_set_fast(p, fast);
    target = p->api->target_create(p, W, H);
    for (int k = 0; k < TEXTURES; k++) {
      std::vector<uint8_t> px = picture(k);
      tex[k] = p->api->texture_create(p, TW, TH, 0, px.data());
    }
  }
  ~CpuFixture() { p->api->destroy(p); }
};

QuorlPaintEffect pixel_effect() {
  QuorlPaintEffect e;
  std::memset(&e, 0, sizeof e);
  e.view[0] = 2.0f / W;
  e.view[1] = 2.0f / H;
  e.view[2] = -1.0f;
  e.view[3] = -1.0f;
  for (float &t : e.tint) t = 1.0f;
  return e;
}

void cpu_quad_frame(CpuFixture &f, const std::vector<Placement> &pl, const QuorlPaintEffect &e) {
  f.p->api->begin(f.p, f.target, W, H);
  f.p->api->clear(f.p, 0.1f, 0.1f, 0.1f, 1.0f);
  f.p->api->effect(f.p, &e);
  for (const Placement &q : pl) {
    float x0 = static_cast<float>(q.x), x1 = static_cast<float>(q.x + TW);
    float y1 = static_cast<float>(H - q.y), y0 = static_cast<float>(H - q.y - TH);
    const float v[24] = {x0, y0, 0, 1, x1, y0, 1, 1, x1, y1, 1, 0, x0, y0, 0, 1, x1, y1, 1, 0, x0, y1, 0, 0};
    f.p->api->draw(f.p, f.tex[q.texture], 0, v, 6);
  }
  f.p->api->end(f.p);
}

// level: the span loops of one processor level, or -1 for the painter's own choice.
void cpu_quads(benchmark::State &state, int fast, int level) {
  CpuFixture f(fast);
  if (level >= 0 && !quorl_paint_cpu_set_level(f.p, level)) {
    state.SkipWithError("this processor does not run these span loops");
    return;
  }
  std::vector<Placement> pl = placements();
  QuorlPaintEffect e = pixel_effect();
  for (auto _ : state) {
    cpu_quad_frame(f, pl, e);
    benchmark::ClobberMemory();
  }
}

void cpu_fills(benchmark::State &state, int fast) {
  CpuFixture f(fast);
  for (auto _ : state) {
    f.p->api->begin(f.p, f.target, W, H);
    f.p->api->clear(f.p, 0.1f, 0.1f, 0.1f, 1.0f);
    for (int i = 0; i < FILLS; i++) f.p->api->fill(f.p, 0, 0, W, H, fill_colours[i % 4]);
    f.p->api->end(f.p);
    benchmark::ClobberMemory();
  }
}

struct PixmanFixture {
  std::vector<uint32_t> frame;
  pixman_image_t *dst;
  std::vector<std::vector<uint32_t>> pixels;
  pixman_image_t *src[TEXTURES];
  PixmanFixture() : frame(static_cast<size_t>(W) * H) {
    dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, frame.data(), W * 4);
    for (int k = 0; k < TEXTURES; k++) {
      std::vector<uint8_t> px = picture(k);
      std::vector<uint32_t> argb(static_cast<size_t>(TW) * TH);
      for (size_t i = 0; i < argb.size(); i++)
        argb[i] = (uint32_t(px[i * 4 + 3]) << 24) | (uint32_t(px[i * 4]) << 16) | (uint32_t(px[i * 4 + 1]) << 8) | px[i * 4 + 2];
      pixels.push_back(argb);
      src[k] = pixman_image_create_bits(PIXMAN_a8r8g8b8, TW, TH, pixels.back().data(), TW * 4);
    }
  }
  ~PixmanFixture() {
    for (pixman_image_t *s : src) pixman_image_unref(s);
    pixman_image_unref(dst);
  }
  void clear() {
    pixman_color_t c = {26 * 257, 26 * 257, 26 * 257, 65535};  // the painter's clear of 0.1, 26
    pixman_rectangle16_t r = {0, 0, W, H};
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst, &c, 1, &r);
  }
};

void pixman_quad_frame(PixmanFixture &f, const std::vector<Placement> &pl) {
  f.clear();
  for (const Placement &q : pl)
    pixman_image_composite32(PIXMAN_OP_OVER, f.src[q.texture], nullptr, f.dst, 0, 0, 0, 0, q.x, q.y, TW, TH);
}

void pixman_quads(benchmark::State &state) {
  PixmanFixture f;
  std::vector<Placement> pl = placements();
  for (auto _ : state) {
    pixman_quad_frame(f, pl);
    benchmark::ClobberMemory();
  }
}

// The largest difference in any byte between the painter's quads (fast paths on) and pixman's,
// both as B, G, R, A bytes; -1 when the painter's frame cannot be read.
int quads_against_pixman() {
  CpuFixture c(1);
  std::vector<Placement> pl = placements();
  cpu_quad_frame(c, pl, pixel_effect());
  std::vector<uint8_t> ours(static_cast<size_t>(W) * H * 4);
  if (!c.p->api->read(c.p, c.target, 0, 0, W, H, 0, 1, ours.data())) return -1;
  PixmanFixture f;
  pixman_quad_frame(f, pl);
  const uint8_t *theirs = reinterpret_cast<const uint8_t *>(f.frame.data());
  int worst = 0;
  for (size_t i = 0; i < ours.size(); i++) {
    int d = ours[i] > theirs[i] ? ours[i] - theirs[i] : theirs[i] - ours[i];
    if (d > worst) worst = d;
  }
  return worst;
}

void pixman_fills(benchmark::State &state) {
  PixmanFixture f;
  for (auto _ : state) {
    f.clear();
    for (int i = 0; i < FILLS; i++) {
      const float *c = fill_colours[i % 4];
      pixman_color_t pc = {static_cast<uint16_t>(c[0] * 65535), static_cast<uint16_t>(c[1] * 65535),
                           static_cast<uint16_t>(c[2] * 65535), static_cast<uint16_t>(c[3] * 65535)};
      pixman_rectangle16_t r = {0, 0, W, H};
      pixman_image_fill_rectangles(PIXMAN_OP_OVER, f.dst, &pc, 1, &r);
    }
    benchmark::ClobberMemory();
  }
}

void memcpy_frame(benchmark::State &state) {
  std::vector<uint8_t> a(static_cast<size_t>(W) * H * 4, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK_CAPTURE(cpu_quads, fast, 1, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpu_quads, fast_sse2, 1, QUORL_SPAN_SSE2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpu_quads, fast_sse41, 1, QUORL_SPAN_SSE41)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpu_quads, general, 0, -1)->Unit(benchmark::kMillisecond);
BENCHMARK(pixman_quads)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpu_fills, fast, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpu_fills, general, 0)->Unit(benchmark::kMillisecond);
BENCHMARK(pixman_fills)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_frame)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time for the summary: a single run's, or the median of a repeated one.
class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      if ((median || single) && !r.error_occurred && r.iterations > 0)
        ms[r.run_name.str()] = r.GetAdjustedRealTime();  // in the run's unit: milliseconds
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int worst = quads_against_pixman();
  std::printf("200 quads against pixman: largest byte difference %d (%s)\n", worst,
              worst >= 0 && worst <= 1 ? "within one level" : "NOT within one level");
  if (worst < 0 || worst > 1) return 1;
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto get = [&](const char *name) {
    auto it = reporter.ms.find(name);
    return it == reporter.ms.end() ? 0.0 : it->second;
  };
  double copy = get("memcpy_frame");
  struct Row {
    const char *label, *ours, *pixman;
    int frames;  // frames of memcpy the row is held against (0: none)
  } rows[] = {{"200 textured quads", "cpu_quads/fast", "pixman_quads", 0},
              {"50 full-frame fills", "cpu_fills/fast", "pixman_fills", FILLS}};
  std::printf("\n%-22s %12s %12s %16s %14s %16s\n", "1920x1080 frame", "cpu ms", "pixman ms", "memcpy ms",
              "cpu / pixman", "cpu / memcpy");
  for (const Row &r : rows) {
    double o = get(r.ours), p = get(r.pixman);
    if (o <= 0 || p <= 0) continue;
    if (r.frames == 0 || copy <= 0) {
      std::printf("%-22s %12.3f %12.3f %16s %14.2f %16s\n", r.label, o, p, "-", o / p, "-");
      continue;
    }
    char head[32];
    std::snprintf(head, sizeof head, "%.3f x %d", copy, r.frames);
    std::printf("%-22s %12.3f %12.3f %16s %14.2f %16.2f\n", r.label, o, p, head, o / p, o / (copy * r.frames));
  }
  benchmark::Shutdown();
  return 0;
}
