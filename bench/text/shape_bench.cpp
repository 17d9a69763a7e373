// Shaping and measuring a 2,000-character mixed Latin and CJK paragraph with WenQuanYi Micro
// Hei: our breaker (uncached and cached), our system line and typesetter, against calling
// HarfBuzz directly on the same text and face (one hb_shape and a sum of advances).
#include <benchmark/benchmark.h>

#include <hb.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/ynk_freetype_shape.h"
#include "text/ynk_system_line.h"

namespace {

const char kFace[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

struct SelectFixtureFonts {
  SelectFixtureFonts() { setenv("FONTCONFIG_FILE", QUORL_SOURCE_ROOT "/tests/text/data/fonts.conf", 1); }
} select_fixture_fonts;

// 2,000 characters, one paragraph: Latin words between runs of four ideographs (drawn in a
// fixed order from U+4E00..U+6DFF, so that a few hundred distinct ones occur) and CJK commas
// and full stops.
const std::string &paragraph() {
  static std::string text;
  if (!text.empty()) return text;
  const char *words[] = {"The ", "quick ", "brown ", "fox ", "jumps ", "over ", "the ", "lazy ", "dog. "};
  size_t chars = 0;
  uint32_t seed = 1;
  auto put = [&](uint32_t cp) {
    if (chars == 2000) return;
    if (cp < 0x80) {
      text += (char)cp;
    } else {
      text += (char)(0xE0 | (cp >> 12));
      text += (char)(0x80 | ((cp >> 6) & 0x3F));
      text += (char)(0x80 | (cp & 0x3F));
    }
    chars++;
  };
  // put() counts the characters; the loop runs until it has counted 2,000.
  int i = 0;
  while (chars < 2000) {
    for (const char *c = words[i % 9]; *c; c++) put((unsigned char)*c);
    for (int k = 0; k < 4; k++) {
      seed = seed * 1103515245u + 12345u;
      put(0x4E00 + (seed >> 8) % 0x2000);
    }
    put(i % 3 == 0 ? 0x3002 : 0xFF0C);
    i++;
  }
  return text;
}

YNKFreetypeFont *face() {
  static YNKFreetypeFont *f = ynk_freetype_font_open(kFace, 0, nullptr);
  return f;
}

void BM_HarfBuzzDirect(benchmark::State &state) {
  hb_blob_t *blob = hb_blob_create_from_file(kFace);
  hb_face_t *hface = hb_face_create(blob, 0);
  hb_font_t *font = hb_font_create(hface);
  const std::string &text = paragraph();
  hb_buffer_t *buf = hb_buffer_create();
  for (auto _ : state) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text.data(), (int)text.size(), 0, (int)text.size());
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned n;
    hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &n);
    long sum = 0;
    for (unsigned i = 0; i < n; i++) sum += pos[i].x_advance;
    benchmark::DoNotOptimize(sum);
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(hface);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_HarfBuzzDirect)->Unit(benchmark::kMicrosecond);

// The breaker on a cold cache: every line's fit by gallop and bisection, then its positions.
void BM_OursParagraphUncached(benchmark::State &state) {
  const std::string &text = paragraph();
  for (auto _ : state) {
    ynk_freetype_paragraph_cache_clear();
    YNKFreetypeParagraph p;
    if (!ynk_freetype_paragraph(face(), text.c_str(), nullptr, &p, 16, 400)) state.SkipWithError("layout failed");
    benchmark::DoNotOptimize(p.lines);
    ynk_freetype_paragraph_free(&p);
  }
}
BENCHMARK(BM_OursParagraphUncached)->Unit(benchmark::kMicrosecond);

void BM_OursParagraphCached(benchmark::State &state) {
  const std::string &text = paragraph();
  for (auto _ : state) {
    YNKFreetypeParagraph p;
    if (!ynk_freetype_paragraph(face(), text.c_str(), nullptr, &p, 16, 400)) state.SkipWithError("layout failed");
    benchmark::DoNotOptimize(p.lines);
    ynk_freetype_paragraph_free(&p);
  }
}
BENCHMARK(BM_OursParagraphCached)->Unit(benchmark::kMicrosecond);

// The same paragraph on a Latin face: every ideograph is missing and takes its advance from
// a per-cluster face, most of them past the first sixteen.
void BM_OursParagraphFallback(benchmark::State &state) {
  static YNKFreetypeFont *latin = ynk_freetype_font_open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, nullptr);
  const std::string &text = paragraph();
  for (auto _ : state) {
    ynk_freetype_paragraph_cache_clear();
    YNKFreetypeParagraph p;
    if (!ynk_freetype_paragraph(latin, text.c_str(), nullptr, &p, 16, 400)) state.SkipWithError("layout failed");
    benchmark::DoNotOptimize(p.lines);
    ynk_freetype_paragraph_free(&p);
  }
}
BENCHMARK(BM_OursParagraphFallback)->Unit(benchmark::kMicrosecond);

// One shaped line over the whole text: coverage per character cluster, then HarfBuzz.
void BM_OursSystemLine(benchmark::State &state) {
  const std::string &text = paragraph();
  uint16_t *units;
  uint32_t n;
  ynk_utf16_from_utf8(text.data(), text.size(), &units, &n);
  YNKLineStyle st = {0, n, face(), 16, 0, {0, 0, 0, 1}};
  for (auto _ : state) {
    YNKSystemLine line;
    if (!ynk_system_line_create(units, n, &st, 1, &line)) state.SkipWithError("line failed");
    benchmark::DoNotOptimize(line.width);
    ynk_system_line_free(&line);
  }
  std::free(units);
}
BENCHMARK(BM_OursSystemLine)->Unit(benchmark::kMicrosecond);

// The typesetter: shape once, suggest every break and make every line.
void BM_OursTypesetterLines(benchmark::State &state) {
  const std::string &text = paragraph();
  uint16_t *units;
  uint32_t n;
  ynk_utf16_from_utf8(text.data(), text.size(), &units, &n);
  YNKLineStyle st = {0, n, face(), 16, 0, {0, 0, 0, 1}};
  for (auto _ : state) {
    YNKSystemTypesetter *ts = ynk_system_typesetter_create(units, n, &st, 1);
    uint32_t lines = 0;
    for (uint32_t at = 0; ts != nullptr && at < n; lines++) {
      uint32_t take = ynk_system_typesetter_suggest(ts, at, 400);
      YNKSystemLine line;
      ynk_system_typesetter_line(ts, at, take, &line);
      ynk_system_line_free(&line);
      at += take;
    }
    benchmark::DoNotOptimize(lines);
    ynk_system_typesetter_free(ts);
  }
  std::free(units);
}
BENCHMARK(BM_OursTypesetterLines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
