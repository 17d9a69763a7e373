// PNG encode and decode of rendered-UI frames, ours beside libpng at the same zlib level (6):
// encode at 1920x1080 (ours syncs its file and folder; libpng plain, and once more synced the same
// way), decode at 1920x1080 and at 3840x2160 (four times the pixels). After the
// runs a table gives the medians and their ratios (ours / libpng), and the 2160p / 1080p ratio of
// each decoder, which is 4 when decoding is linear in pixels.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/files/quorl_png.h"

namespace {

struct Size {
  uint32_t w, h;
};
constexpr Size HD = {1920, 1080}, UHD = {3840, 2160};

// A frame like a rendered UI: gradients, flat panels, some text-like noise and soft alpha.
std::vector<uint8_t> make_frame(Size s) {
  std::vector<uint8_t> p(size_t(s.w) * s.h * 4);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < s.h; y++)
    for (uint32_t x = 0; x < s.w; x++) {
      uint8_t *q = &p[(size_t(y) * s.w + x) * 4];
      bool panel = (x / 240 + y / 180) % 3 == 0;
      seed = seed * 1103515245u + 12345u;
      bool ink = panel && ((x % 12) < 7) && ((y % 20) < 12) && ((seed >> 28) & 1);
      q[0] = panel ? (ink ? 20 : 240) : uint8_t(x * 255 / s.w);
      q[1] = panel ? (ink ? 20 : 240) : uint8_t(y * 255 / s.h);
      q[2] = panel ? (ink ? 30 : 245) : uint8_t((x + y) / 12);
      q[3] = uint8_t(x < 64 ? x * 4 : 255);
    }
  return p;
}

const std::vector<uint8_t> &frame(Size s) {
  static const std::vector<uint8_t> hd = make_frame(HD), uhd = make_frame(UHD);
  return s.w == HD.w ? hd : uhd;
}

// A scratch folder of this process's own.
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

// libpng's file at path; with synced, written beside it, synced, renamed over it and the folder
// synced, as our writer does, so the two can also be compared at the same durability.
bool libpng_write(const char *path, const uint8_t *px, Size s, bool synced = false) {
  std::string temp = std::string(path) + ".new";
  FILE *f = fopen(synced ? temp.c_str() : path, "wbe");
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
  png_set_IHDR(png, info, s.w, s.h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < s.h; y++) png_write_row(png, px + size_t(y) * s.w * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (!synced) return fclose(f) == 0;
  bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
  ok = fclose(f) == 0 && ok && rename(temp.c_str(), path) == 0;
  std::string folder = std::string(path).substr(0, std::string(path).rfind('/'));
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return ok;
}

std::vector<uint8_t> slurp(const std::string &path) {
  std::vector<uint8_t> b;
  FILE *f = fopen(path.c_str(), "rbe");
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
  const std::vector<uint8_t> &px = frame(HD);  // made before the timed loop, not in its first round
  for (auto _ : state)
    if (!quorl_png_write_rgba(t.path.c_str(), px.data(), HD.w, HD.h, 4, err)) state.SkipWithError(err);
  state.counters["bytes"] = double(slurp(t.path).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * HD.w * HD.h * 4);
}

void BM_PngEncodeLibpng(benchmark::State &state) {
  TempPath t;
  const std::vector<uint8_t> &px = frame(HD);
  for (auto _ : state)
    if (!libpng_write(t.path.c_str(), px.data(), HD)) state.SkipWithError("libpng write failed");
  state.counters["bytes"] = double(slurp(t.path).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * HD.w * HD.h * 4);
}

void BM_PngEncodeLibpngSynced(benchmark::State &state) {
  TempPath t;
  const std::vector<uint8_t> &px = frame(HD);
  for (auto _ : state)
    if (!libpng_write(t.path.c_str(), px.data(), HD, true)) state.SkipWithError("libpng write failed");
  state.counters["bytes"] = double(slurp(t.path).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * HD.w * HD.h * 4);
}

// Both decoders read the same file (written by libpng, with its own filter choices).
const std::vector<uint8_t> &encoded(Size s) {
  auto encode = [](Size z) {
    TempPath t;
    libpng_write(t.path.c_str(), frame(z).data(), z);
    return slurp(t.path);
  };
  static const std::vector<uint8_t> hd = encode(HD), uhd = encode(UHD);
  return s.w == HD.w ? hd : uhd;
}

void decode_ours(benchmark::State &state, Size s) {
  char err[256];
  const std::vector<uint8_t> &file = encoded(s);  // encoded before the timed loop
  QuorlPngImage check;
  if (!quorl_png_decode(file.data(), file.size(), &check, err)) {
    state.SkipWithError(err);
    return;
  }
  bool same = std::memcmp(check.pixels, frame(s).data(), frame(s).size()) == 0;
  free(check.pixels);
  if (!same) {
    state.SkipWithError("decoded pixels differ from the frame");
    return;
  }
  for (auto _ : state) {
    QuorlPngImage image;
    if (!quorl_png_decode(file.data(), file.size(), &image, err)) state.SkipWithError(err);
    benchmark::DoNotOptimize(image.pixels);
    free(image.pixels);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * s.w * s.h * 4);
}

// libpng decodes into a fresh block each round, as ours does.
void decode_libpng(benchmark::State &state, Size s) {
  const std::vector<uint8_t> &file = encoded(s);
  for (auto _ : state) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) state.SkipWithError("begin");
    image.format = PNG_FORMAT_RGBA;
    void *out = malloc(PNG_IMAGE_SIZE(image));
    if (!out || !png_image_finish_read(&image, nullptr, out, 0, nullptr)) state.SkipWithError("finish");
    benchmark::DoNotOptimize(out);
    free(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * s.w * s.h * 4);
}

void BM_PngDecodeOurs(benchmark::State &state) { decode_ours(state, HD); }
void BM_PngDecodeLibpng(benchmark::State &state) { decode_libpng(state, HD); }
void BM_PngDecodeOurs2160(benchmark::State &state) { decode_ours(state, UHD); }
void BM_PngDecodeLibpng2160(benchmark::State &state) { decode_libpng(state, UHD); }

// The console report, keeping each benchmark's median (or its single run without repetitions).
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.error_occurred || (r.run_type != Run::RT_Iteration && !median)) continue;
      if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;
      ms[r.run_name.str()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
    }
  }
  void row(const char *label, const char *a, const char *b) const {
    auto x = ms.find(a), y = ms.find(b);
    if (x == ms.end() || y == ms.end()) return;
    std::printf("%-28s %12.2f %12.2f %8.2f\n", label, x->second, y->second, x->second / y->second);
  }
};

}  // namespace

BENCHMARK(BM_PngEncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeLibpngSynced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeOurs2160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeLibpng2160)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-28s %12s %12s %8s\n", "medians (ms)", "ours", "libpng", "ratio");
  reporter.row("encode 1080p", "BM_PngEncodeOurs", "BM_PngEncodeLibpng");
  reporter.row("encode 1080p, both synced", "BM_PngEncodeOurs", "BM_PngEncodeLibpngSynced");
  reporter.row("decode 1080p", "BM_PngDecodeOurs", "BM_PngDecodeLibpng");
  reporter.row("decode 2160p", "BM_PngDecodeOurs2160", "BM_PngDecodeLibpng2160");
  std::printf("\n%-28s %12s %12s %8s\n", "decode 2160p / 1080p", "2160p", "1080p", "ratio");
  reporter.row("ours", "BM_PngDecodeOurs2160", "BM_PngDecodeOurs");
  reporter.row("libpng", "BM_PngDecodeLibpng2160", "BM_PngDecodeLibpng");
  benchmark::Shutdown();
  return 0;
}
