// The glyph-mask cache: a hit among 4,096 stored masks, a miss, and a store into a full cache
// (each evicting its least recently used entry). Nanoseconds per operation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "text/ynk_glyph_cache.h"

namespace {

constexpr uint64_t kEntries = 4096;
constexpr uint32_t kSide = 24;  // a 24 x 24 mask, 576 bytes

uint64_t key_of(uint64_t i) { return ynk_glyph_key(0x14650fb0739d0383ull, &i, sizeof i); }

void fill(uint64_t count) {
  ynk_glyph_cache_clear();
  ynk_glyph_cache_configure(count * kSide * kSide);
  for (uint64_t i = 0; i < count; i++) {
    YNKGlyphEntry e = {};
    e.pixels = static_cast<uint8_t *>(std::malloc(kSide * kSide));
    std::memset(e.pixels, (int)i, kSide * kSide);
    e.width = e.height = kSide;
    e.channels = 1;
    if (ynk_glyph_cache_put(key_of(i), &e) == nullptr) std::free(e.pixels);
  }
}

void BM_GlyphCacheHit(benchmark::State &state) {
  fill(kEntries);
  uint64_t i = 0;
  for (auto _ : state) {
    const YNKGlyphEntry *e = ynk_glyph_cache_get(key_of(i++ % kEntries));
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_GlyphCacheHit);

void BM_GlyphCacheMiss(benchmark::State &state) {
  fill(kEntries);
  uint64_t i = kEntries;
  for (auto _ : state) {
    const YNKGlyphEntry *e = ynk_glyph_cache_get(key_of(i++));
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_GlyphCacheMiss);

// A miss answered by rasterising elsewhere and storing: here the store alone, with eviction.
void BM_GlyphCacheStoreEvicting(benchmark::State &state) {
  fill(kEntries);
  uint64_t i = kEntries;
  for (auto _ : state) {
    YNKGlyphEntry e = {};
    e.pixels = static_cast<uint8_t *>(std::malloc(kSide * kSide));
    e.width = e.height = kSide;
    e.channels = 1;
    if (ynk_glyph_cache_put(key_of(i++), &e) == nullptr) std::free(e.pixels);
  }
}
BENCHMARK(BM_GlyphCacheStoreEvicting);

}  // namespace

BENCHMARK_MAIN();
