// The paragraph engine on a 16 KiB mixed Latin and CJK paragraph (exactly the breaker's 16,384
// byte ceiling) in DejaVu Sans with WenQuanYi Micro Hei filling in per cluster: layout and render
// at density 2, cold (paragraph and glyph caches emptied each time) and warm; shrink-to-fit from
// 512 points, cold and warm (a warm shrink is answered by the engine's memo of shrunk layouts;
// the counters tell breaker-cache and memo lookups of the last layout apart). The reference is
// the breaker called directly (one uncached run), which is what a cold layout at one size costs
// at least.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/quorl_paragraph_internal.h"
#include "text/quorl_paragraph_render.h"
#include "text/ynk_glyph_cache.h"

namespace {

struct SelectFixtureFonts {
  SelectFixtureFonts() { setenv("FONTCONFIG_FILE", QUORL_SOURCE_ROOT "/tests/text/data/fonts.conf", 1); }
} select_fixture_fonts;

// Latin words between runs of four ideographs (from a few hundred distinct ones) and CJK commas
// and full stops, padded with "a" to exactly 16,384 bytes.
const std::string &paragraph() {
  static std::string text;
  if (!text.empty()) return text;
  const char *words[] = {"The ", "quick ", "brown ", "fox ", "jumps ", "over ", "the ", "lazy ", "dog. "};
  uint32_t seed = 1;
  auto put3 = [&](uint32_t cp) {
    text += (char)(0xE0 | (cp >> 12));
    text += (char)(0x80 | ((cp >> 6) & 0x3F));
    text += (char)(0x80 | (cp & 0x3F));
  };
  for (int i = 0; text.size() < 16384 - 40; i++) {
    text += words[i % 9];
    for (int k = 0; k < 4; k++) {
      seed = seed * 1103515245u + 12345u;
      put3(0x4E00 + (seed >> 8) % 0x180);
    }
    put3(i % 3 == 0 ? 0x3002 : 0xFF0C);
  }
  text.append(16384 - text.size(), 'a');
  return text;
}

YNKFreetypeFont *face() {
  static YNKFreetypeFont *f = ynk_freetype_font_open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, nullptr);
  return f;
}

YNKTextDesign design() {
  YNKTextDesign d = ynk_text_recipe(0, 16, 1);
  d.style.outline = 0;
  d.style.shadow = {0, 0, 0, 0};
  d.style.shadow_blur = 0;
  d.style.shadow_x = d.style.shadow_y = 0;
  d.weight = 0;
  return d;
}

QuorlParagraphOptions options(double size) {
  QuorlParagraphOptions o = {};
  o.width = 4096;
  o.height = 4096;
  o.font_size = size;
  o.min_font_size = 4;
  o.shrink_step = 1;
  return o;
}

void cold() {
  ynk_freetype_paragraph_cache_clear();
  ynk_glyph_cache_clear();
}

void BM_BreakerDirect(benchmark::State &state) {
  const std::string &text = paragraph();
  for (auto _ : state) {
    ynk_freetype_paragraph_cache_clear();
    YNKFreetypeParagraph p;
    if (!ynk_freetype_paragraph_faces(face(), nullptr, 0, text.c_str(), "en", &p, 16, 4096, 0, 0))
      state.SkipWithError("breaker failed");
    ynk_freetype_paragraph_free(&p);
  }
}

void layout(benchmark::State &state, bool warm, double size) {
  const std::string &text = paragraph();
  QuorlParagraphOptions o = options(size);
  uint32_t lines = 0;
  double used = 0;
  uint64_t hits = 0, misses = 0, memo_hits = 0;
  for (auto _ : state) {
    if (!warm) cold();
    YNKParagraphCacheStats before = ynk_freetype_paragraph_cache_stats();
    QuorlParagraphMemoStats memo_before = quorl_paragraph_memo_stats();
    YNKFreetypeParagraph p;
    QuorlParagraphMetrics m;
    if (!quorl_paragraph_layout(face(), text.c_str(), "en", &o, &p, &m, nullptr)) state.SkipWithError("layout failed");
    lines = m.lines;
    used = m.font_size;
    ynk_freetype_paragraph_free(&p);
    YNKParagraphCacheStats after = ynk_freetype_paragraph_cache_stats();
    hits = after.hits - before.hits;
    misses = after.misses - before.misses;
    memo_hits = quorl_paragraph_memo_stats().hits - memo_before.hits;
  }
  state.counters["lines"] = lines;
  state.counters["size"] = used;
  state.counters["cache_hits"] = (double)hits;  // of the last layout
  state.counters["cache_misses"] = (double)misses;
  state.counters["memo_hits"] = (double)memo_hits;
}

void BM_LayoutCold(benchmark::State &state) { layout(state, false, 16); }
void BM_LayoutWarm(benchmark::State &state) { layout(state, true, 16); }
void BM_ShrinkFrom512Cold(benchmark::State &state) { layout(state, false, 512); }
void BM_ShrinkFrom512Warm(benchmark::State &state) { layout(state, true, 512); }

void render(benchmark::State &state, bool warm) {
  const std::string &text = paragraph();
  QuorlParagraphOptions o = options(16);
  YNKTextDesign d = design();
  uint32_t w = 0, h = 0;
  for (auto _ : state) {
    if (!warm) cold();
    QuorlImage img;
    QuorlParagraphMetrics m;
    char err[256];
    if (!quorl_paragraph_render(face(), text.c_str(), "en", &o, &d, &img, &m, err, 2)) state.SkipWithError(err);
    w = img.width;
    h = img.height;
    ynk_text_image_free(&img);
  }
  state.counters["width"] = w;
  state.counters["height"] = h;
}

void BM_RenderCold(benchmark::State &state) { render(state, false); }
void BM_RenderWarm(benchmark::State &state) { render(state, true); }

BENCHMARK(BM_BreakerDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShrinkFrom512Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShrinkFrom512Warm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
