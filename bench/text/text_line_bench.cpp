// The text-art line and the system text path: the one-line raster of a 40-character label at
// density 2 with a cold glyph cache (every mask drawn) and a warm one, against FreeType
// rendering the same 40 characters' bitmaps itself at the same pixel size; and a system-path
// paragraph's draw and caret query with and without the layout cache.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>

#include "text/ynk_glyph_cache.h"
#include "text/ynk_text_raster.h"
#include "text/ynk_text_system.h"
#include "text/ynk_text_system_internal.h"

namespace {

const char kFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kLabel[] = "Settings: Sound, Display & Notifications";  // 40 characters
// The 41 is the 40 characters plus the terminating zero. Editing the label to another length stops
// the build, which keeps the benchmark's stated size true.
static_assert(sizeof kLabel == 41, "a 40-character label");
// Plain ASCII, 168 bytes long, so byte and character offsets agree and the caret query's offsets,
// all below 150, fall inside the text.
const char kParagraph[] =
    "The system text path lays a paragraph out with the system typesetter, shrinking it by "
    "steps until it fits its box, then paints selection, composing underline and caret.";

// The constructor of this global runs before main, so the variable is set before any benchmark
// opens a font. The last argument, 1, replaces a value inherited from the shell.
struct SelectFixtureFonts {
  SelectFixtureFonts() { setenv("FONTCONFIG_FILE", QUORL_SOURCE_ROOT "/tests/text/data/fonts.conf", 1); }
} select_fixture_fonts;

// Opened on the first call and kept for the whole process, so the benchmarks share one font and
// only that first call pays for opening it.
YNKFreetypeFont *face() {
  static YNKFreetypeFont *f = ynk_freetype_font_open(kFace, 0, nullptr);
  return f;
}

// Argument 0: the emphasized preset (its weight and effects make the compositor the larger
// part); 1: a flat fill, so the raster's own work shows.
YNKTextDesign label_design(int flat) {
  YNKTextDesign d = ynk_text_recipe(1, 16, 2);
  if (flat) {
    // Equal top and bottom colours leave no gradient to blend.
    d.style.top = d.style.bottom = YNKColor{1, 1, 1, 1};
    d.style.outline = 0;
    d.style.shadow_x = d.style.shadow_y = d.style.shadow_blur = 0;
    d.weight = 0;
    d.jelly.enabled = d.inner_shadow.enabled = d.inner_band.enabled = d.outer_glow.enabled = 0;
    d.extrusion.enabled = d.warp.enabled = d.curve.enabled = 0;
  }
  return d;
}

void raster_once(benchmark::State &state, const YNKTextDesign &d) {
  QuorlImage out;
  if (!ynk_text_render_freetype(face(), kLabel, nullptr, &d, &out, nullptr, nullptr)) state.SkipWithError("raster failed");
  benchmark::DoNotOptimize(out.pixels);
  ynk_text_image_free(&out);
}

void BM_RasterLabelCold(benchmark::State &state) {
  YNKTextDesign d = label_design((int)state.range(0));
  for (auto _ : state) {
    // Inside the timed loop, so emptying the cache is part of the measured time, along with
    // drawing the masks again.
    ynk_glyph_cache_clear();
    raster_once(state, d);
  }
}
BENCHMARK(BM_RasterLabelCold)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RasterLabelWarm(benchmark::State &state) {
  YNKTextDesign d = label_design((int)state.range(0));
  // Clearing first makes the start the same whichever benchmark ran before. The untimed raster
  // that follows then stores the label's masks, so the first timed pass already finds them.
  ynk_glyph_cache_clear();
  raster_once(state, d);
  for (auto _ : state) raster_once(state, d);
}
BENCHMARK(BM_RasterLabelWarm)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The peer: FreeType loads and renders each character's anti-aliased bitmap at 32 pixels.
void BM_FreeTypeRenderLabel(benchmark::State &state) {
  FT_Library lib;
  FT_Face ft;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, kFace, 0, &ft) != 0) {
    state.SkipWithError("FreeType failed");
    return;
  }
  // Size 16 at density 2 in label_design gives the same 32 pixels.
  FT_Set_Pixel_Sizes(ft, 0, 32);
  for (auto _ : state) {
    unsigned long sum = 0;
    // The label is ASCII, so each byte is one character code. Every load overwrites the face's
    // single glyph slot, so each pass renders all 40 bitmaps anew.
    for (const char *c = kLabel; *c; c++) {
      if (FT_Load_Char(ft, (unsigned char)*c, FT_LOAD_RENDER) != 0) state.SkipWithError("glyph failed");
      sum += ft->glyph->bitmap.rows;
    }
    benchmark::DoNotOptimize(sum);
  }
  // The face goes before its library, because FT_Done_FreeType also destroys the faces still open
  // in it.
  FT_Done_Face(ft);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeRenderLabel)->Unit(benchmark::kMicrosecond);

YNKTextDesign paragraph_design() {
  YNKTextDesign d = ynk_text_recipe(0, 18, 2);
  d.style.top = d.style.bottom = YNKColor{0, 0, 0, 1};
  d.style.outline = d.style.shadow_x = d.style.shadow_y = d.style.shadow_blur = d.style.blur = 0;
  d.face_regular = 1;
  return d;
}

void draw_paragraph(benchmark::State &state, int cached) {
  // This switch outlives the call, so it is turned back on after the loop; otherwise an uncached
  // run would leave later benchmarks without the layout cache.
  ynk_text_system_cache_enable(cached);
  YNKTextDesign d = paragraph_design();
  uint32_t selection[2] = {4, 30};
  for (auto _ : state) {
    QuorlImage out;
    QuorlParagraphMetrics m;
    if (!ynk_text_paragraph_system(kParagraph, &d, 0, 40, nullptr, selection, nullptr, 0, 240, 80, 10, 1, 0, &out, &m))
      state.SkipWithError("draw failed");
    benchmark::DoNotOptimize(out.pixels);
    ynk_text_image_free(&out);
  }
  ynk_text_system_cache_enable(1);
}

void BM_SystemDrawUncached(benchmark::State &state) { draw_paragraph(state, 0); }
BENCHMARK(BM_SystemDrawUncached)->Unit(benchmark::kMicrosecond);
void BM_SystemDrawCached(benchmark::State &state) { draw_paragraph(state, 1); }
BENCHMARK(BM_SystemDrawCached)->Unit(benchmark::kMicrosecond);

void caret_query(benchmark::State &state, int cached) {
  ynk_text_system_cache_enable(cached);
  YNKTextDesign d = paragraph_design();
  int64_t offset = 0;
  for (auto _ : state) {
    double x, y, h;
    if (!ynk_text_paragraph_system_caret(kParagraph, &d, 1, nullptr, 0, offset, &x, &y, 240, 80, 10, 1, &h))
      state.SkipWithError("caret failed");
    benchmark::DoNotOptimize(x);
    // Steps 0, 7, 14 up to 147, then wraps to 4. As 7 and 150 share no factor, all 150 offsets
    // come up before one repeats, while the text and design stay the same between queries.
    offset = (offset + 7) % 150;
  }
  ynk_text_system_cache_enable(1);
}

void BM_SystemCaretUncached(benchmark::State &state) { caret_query(state, 0); }
BENCHMARK(BM_SystemCaretUncached)->Unit(benchmark::kMicrosecond);
void BM_SystemCaretCached(benchmark::State &state) { caret_query(state, 1); }
BENCHMARK(BM_SystemCaretCached)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
