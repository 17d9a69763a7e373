// Filling 1,000 glyph outlines of DejaVu Sans at 48 pixels into 8-bit masks: our rasteriser
// (a context per mask, as the glyph masks are drawn) against FreeType's FT_Outline_Render on
// the same outlines (unhinted, loaded with FreeType). Before timing, every mask of both is
// compared: the counters give the largest difference in levels and the pixels differing by
// more than one level.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/quorl_raster.h"

namespace {

constexpr int GLYPHS = 1000;
constexpr const char *FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Glyph {
  FT_Outline outline;  // moved so its box starts at (0, 0), 26.6 pixels, y up
  QuorlPath path;      // the same outline in pixels, y up
  unsigned width, height;
};

struct Set {
  FT_Library library = nullptr;
  std::vector<Glyph> glyphs;
  std::vector<uint8_t> ours, theirs;  // a mask per glyph, rows down
  std::vector<size_t> offsets;
  int worst = 0;
  long over_one = 0, pixels = 0;
  bool ok = false;
};

int move_to(const FT_Vector *to, void *user) {
  QuorlPath *p = static_cast<QuorlPath *>(user);
  if (p->count > 0) quorl_raster_path_close(p);
  quorl_raster_path_move_to(p, to->x / 64.0, to->y / 64.0);
  return 0;
}
int line_to(const FT_Vector *to, void *user) {
  quorl_raster_path_line_to(static_cast<QuorlPath *>(user), to->x / 64.0, to->y / 64.0);
  return 0;
}
int conic_to(const FT_Vector *c, const FT_Vector *to, void *user) {
  quorl_raster_path_quad_to(static_cast<QuorlPath *>(user), c->x / 64.0, c->y / 64.0, to->x / 64.0, to->y / 64.0);
  return 0;
}
int cubic_to(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
  quorl_raster_path_cubic_to(static_cast<QuorlPath *>(user), c1->x / 64.0, c1->y / 64.0, c2->x / 64.0, c2->y / 64.0,
                             to->x / 64.0, to->y / 64.0);
  return 0;
}

void fill_ours(Glyph &g, uint8_t *mask) {
  std::memset(mask, 0, (size_t)g.width * g.height);
  QuorlImage image{mask, g.width, g.height, g.width};
  QuorlRaster *r = quorl_raster_create(&image, QUORL_RASTER_ALPHA, nullptr);
  // y up in the outline, rows down in the mask.
  quorl_raster_concat(r, QuorlMatrix{1, 0, 0, -1, 0, (double)g.height});
  quorl_raster_draw_path(r, &g.path, QUORL_RASTER_FILL, nullptr);
  quorl_raster_destroy(r);
}

void fill_theirs(FT_Library library, Glyph &g, uint8_t *mask) {
  std::memset(mask, 0, (size_t)g.width * g.height);
  FT_Bitmap bitmap;
  std::memset(&bitmap, 0, sizeof bitmap);
  bitmap.rows = g.height;
  bitmap.width = g.width;
  bitmap.pitch = (int)g.width;  // positive: the first row is the top
  bitmap.buffer = mask;
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params;
  std::memset(&params, 0, sizeof params);
  params.target = &bitmap;
  params.flags = FT_RASTER_FLAG_AA;
  FT_Outline_Render(library, &g.outline, &params);
}

Set &glyph_set() {
  static Set s;
  static bool made = false;
  if (made) return s;
  made = true;
  FT_Face face;
  if (FT_Init_FreeType(&s.library) || FT_New_Face(s.library, FACE, 0, &face) || FT_Set_Pixel_Sizes(face, 0, 48)) {
    std::fprintf(stderr, "cannot open %s\n", FACE);
    return s;
  }
  static const FT_Outline_Funcs funcs = {move_to, line_to, conic_to, cubic_to, 0, 0};
  for (FT_UInt gid = 1; gid < (FT_UInt)face->num_glyphs && s.glyphs.size() < GLYPHS; gid++) {
    if (FT_Load_Glyph(face, gid, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
    FT_Outline *o = &face->glyph->outline;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || o->n_points == 0) continue;
    Glyph g{};
    FT_Outline_New(s.library, o->n_points, o->n_contours, &g.outline);
    FT_Outline_Copy(o, &g.outline);
    FT_BBox box;
    FT_Outline_Get_CBox(&g.outline, &box);
    FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63;
    FT_Outline_Translate(&g.outline, -x0, -y0);
    g.width = (unsigned)((box.xMax - x0 + 63) >> 6);
    g.height = (unsigned)((box.yMax - y0 + 63) >> 6);
    if (g.width == 0 || g.height == 0) {
      FT_Outline_Done(s.library, &g.outline);
      continue;
    }
    quorl_raster_path_init(&g.path);
    FT_Outline_Decompose(&g.outline, &funcs, &g.path);
    if (g.path.count > 0) quorl_raster_path_close(&g.path);
    s.glyphs.push_back(g);
  }
  FT_Done_Face(face);
  size_t total = 0;
  for (const Glyph &g : s.glyphs) {
    s.offsets.push_back(total);
    total += (size_t)g.width * g.height;
  }
  s.ours.resize(total);
  s.theirs.resize(total);
  for (size_t i = 0; i < s.glyphs.size(); i++) {
    fill_ours(s.glyphs[i], s.ours.data() + s.offsets[i]);
    fill_theirs(s.library, s.glyphs[i], s.theirs.data() + s.offsets[i]);
  }
  for (size_t i = 0; i < total; i++) {
    int d = std::abs((int)s.ours[i] - (int)s.theirs[i]);
    if (d > s.worst) s.worst = d;
    if (d > 1) s.over_one++;
  }
  s.pixels = (long)total;
  s.ok = s.glyphs.size() == GLYPHS;
  return s;
}

void report(benchmark::State &state, const Set &s) {
  state.counters["glyphs"] = (double)s.glyphs.size();
  state.counters["max_level_diff"] = s.worst;
  state.counters["pixels_over_1"] = (double)s.over_one;
  state.counters["pixels"] = (double)s.pixels;
}

void BM_RasterFillGlyphs(benchmark::State &state) {
  Set &s = glyph_set();
  if (!s.ok) return state.SkipWithError("DejaVu Sans did not give 1,000 outlines");
  for (auto _ : state) {
    for (size_t i = 0; i < s.glyphs.size(); i++) fill_ours(s.glyphs[i], s.ours.data() + s.offsets[i]);
    benchmark::ClobberMemory();
  }
  report(state, s);
}
BENCHMARK(BM_RasterFillGlyphs)->Unit(benchmark::kMillisecond);

void BM_FreeTypeOutlineRender(benchmark::State &state) {
  Set &s = glyph_set();
  if (!s.ok) return state.SkipWithError("DejaVu Sans did not give 1,000 outlines");
  for (auto _ : state) {
    for (size_t i = 0; i < s.glyphs.size(); i++) fill_theirs(s.library, s.glyphs[i], s.theirs.data() + s.offsets[i]);
    benchmark::ClobberMemory();
  }
  report(state, s);
}
BENCHMARK(BM_FreeTypeOutlineRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
