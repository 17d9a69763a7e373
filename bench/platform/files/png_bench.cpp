// PNG encode and decode of a 1920x1080 RGBA frame, ours beside libpng at the same zlib level (6).
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/quorl_png.h"

namespace {

constexpr uint32_t W = 1920, H = 1080;

// A frame like a rendered UI: gradients, flat panels, some text-like noise and soft alpha.
const std::vector<uint8_t> &frame() {
  static std::vector<uint8_t> px = [] {
    std::vector<uint8_t> p(size_t(W) * H * 4);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < H; y++)
      for (uint32_t x = 0; x < W; x++) {
        uint8_t *q = &p[(size_t(y) * W + x) * 4];
        bool panel = (x / 240 + y / 180) % 3 == 0;
        seed = seed * 1103515245u + 12345u;
        bool ink = panel && ((x % 12) < 7) && ((y % 20) < 12) && ((seed >> 28) & 1);
        q[0] = panel ? (ink ? 20 : 240) : uint8_t(x * 255 / W);
        q[1] = panel ? (ink ? 20 : 240) : uint8_t(y * 255 / H);
        q[2] = panel ? (ink ? 30 : 245) : uint8_t((x + y) / 12);
        q[3] = uint8_t(x < 64 ? x * 4 : 255);
      }
    return p;
  }();
  return px;
}

struct TempPath {
  std::string dir, path;
  TempPath() {
    char tmpl[] = "/tmp/quorl-png-bench-XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
    path = dir + "/frame.png";
  }
  ~TempPath() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

bool libpng_write(const char *path, const uint8_t *px) {
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < H; y++) png_write_row(png, px + size_t(y) * W * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

std::vector<uint8_t> slurp(const std::string &path) {
  std::vector<uint8_t> b;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  fclose(f);
  return b;
}

void BM_PngEncodeOurs(benchmark::State &state) {
  TempPath t;
  char err[256];
  frame();  // made before the timed loop, not in its first round
  for (auto _ : state)
    if (!quorl_png_write_rgba(t.path.c_str(), frame().data(), W, H, 4, err)) state.SkipWithError(err);
  state.counters["bytes"] = double(slurp(t.path).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}

void BM_PngEncodeLibpng(benchmark::State &state) {
  TempPath t;
  frame();
  for (auto _ : state)
    if (!libpng_write(t.path.c_str(), frame().data())) state.SkipWithError("libpng write failed");
  state.counters["bytes"] = double(slurp(t.path).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}

// Both decoders read the same file (written by libpng, with its own filter choices).
const std::vector<uint8_t> &encoded() {
  static std::vector<uint8_t> b = [] {
    TempPath t;
    libpng_write(t.path.c_str(), frame().data());
    return slurp(t.path);
  }();
  return b;
}

void BM_PngDecodeOurs(benchmark::State &state) {
  char err[256];
  encoded();  // encoded with libpng before the timed loop, not in its first round
  for (auto _ : state) {
    QuorlPngImage image;
    if (!quorl_png_decode(encoded().data(), encoded().size(), &image, err)) state.SkipWithError(err);
    benchmark::DoNotOptimize(image.pixels);
    free(image.pixels);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}

void BM_PngDecodeLibpng(benchmark::State &state) {
  std::vector<uint8_t> out(size_t(W) * H * 4);
  encoded();
  for (auto _ : state) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, encoded().data(), encoded().size())) state.SkipWithError("begin");
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) state.SkipWithError("finish");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}

}  // namespace

BENCHMARK(BM_PngEncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
