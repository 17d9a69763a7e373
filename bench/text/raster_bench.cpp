// Filling 1,000 glyph outlines of DejaVu Sans at 48 pixels into 8-bit masks: our rasteriser
// (a context per mask, as the glyph masks are drawn) against FreeType's FT_Outline_Render on
// the same outlines (unhinted, loaded with FreeType). Before timing, every mask of both is
// compared: the counters give the largest difference in levels and the pixels differing by
// more than one level. For the first 100 glyphs both are also held against the exact area of
// each pixel under the same chords (the outline flattened in FreeType's steps, every contour
// clipped to the pixel and measured), to show whose rounding the differences are.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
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
  int exact_ours = 0, exact_theirs = 0;  // largest differences from the exact areas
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

// ---- The exact reference -------------------------------------------------------------------

using Point = std::array<double, 2>;

struct Chords {
  std::vector<std::vector<Point>> contours;  // pixels, rows down
  Point at;
  double height;
};

Point pixel_of(const FT_Vector *v, double height) { return Point{v->x / 64.0, height - v->y / 64.0}; }

int chord_move(const FT_Vector *to, void *user) {
  Chords *c = static_cast<Chords *>(user);
  c->at = pixel_of(to, c->height);
  c->contours.push_back({c->at});
  return 0;
}
int chord_line(const FT_Vector *to, void *user) {
  Chords *c = static_cast<Chords *>(user);
  c->at = pixel_of(to, c->height);
  c->contours.back().push_back(c->at);
  return 0;
}
// 2^k uniform pieces, the fewest for which |p0 - 2p1 + p2| in 1/256 pixel, shifted right by 2
// k times, is at most 64.
int chord_conic(const FT_Vector *control, const FT_Vector *to, void *user) {
  Chords *c = static_cast<Chords *>(user);
  Point a = c->at, b = pixel_of(control, c->height), e = pixel_of(to, c->height);
  uint64_t q = (uint64_t)(std::fmax(std::fabs(a[0] - 2 * b[0] + e[0]), std::fabs(a[1] - 2 * b[1] + e[1])) * 256);
  unsigned n = 1;
  while (q > 64 && n < 1024) {
    q >>= 2;
    n *= 2;
  }
  for (unsigned k = 1; k <= n; k++) {
    double t = (double)k / n, u = 1 - t;
    c->contours.back().push_back(k == n ? e
                                        : Point{u * u * a[0] + 2 * u * t * b[0] + t * t * e[0],
                                                u * u * a[1] + 2 * u * t * b[1] + t * t * e[1]});
  }
  c->at = e;
  return 0;
}
int chord_cubic(const FT_Vector *, const FT_Vector *, const FT_Vector *, void *) { return 1; }  // none in this face

// Signed area of a contour within the pixel square at (x, y): the contour clipped to each of
// the square's four sides in turn, then the shoelace formula.
double pixel_area(const std::vector<Point> &contour, double x, double y) {
  auto clip = [](const std::vector<Point> &in, int axis, double v, bool above) {
    std::vector<Point> out;
    for (size_t i = 0; i < in.size(); i++) {
      const Point &a = in[i], &b = in[(i + 1) % in.size()];
      bool ia = above ? a[axis] >= v : a[axis] <= v, ib = above ? b[axis] >= v : b[axis] <= v;
      if (ia) out.push_back(a);
      if (ia != ib) {
        double t = (v - a[axis]) / (b[axis] - a[axis]);
        out.push_back(Point{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
      }
    }
    return out;
  };
  std::vector<Point> q = clip(clip(clip(clip(contour, 0, x, true), 0, x + 1, false), 1, y, true), 1, y + 1, false);
  double s = 0;
  for (size_t i = 0; i < q.size(); i++) s += q[i][0] * q[(i + 1) % q.size()][1] - q[(i + 1) % q.size()][0] * q[i][1];
  return s / 2;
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
  static const FT_Outline_Funcs chords = {chord_move, chord_line, chord_conic, chord_cubic, 0, 0};
  for (size_t i = 0; i < s.glyphs.size() && i < 100; i++) {
    Glyph &g = s.glyphs[i];
    Chords c;
    c.height = g.height;
    FT_Outline_Decompose(&g.outline, &chords, &c);
    for (unsigned y = 0; y < g.height; y++)
      for (unsigned x = 0; x < g.width; x++) {
        double a = 0;
        for (const auto &contour : c.contours) a += pixel_area(contour, x, y);
        int exact = (int)std::lround(std::fmin(std::fabs(a), 1) * 255);
        size_t at = s.offsets[i] + (size_t)y * g.width + x;
        s.exact_ours = std::max(s.exact_ours, std::abs(s.ours[at] - exact));
        s.exact_theirs = std::max(s.exact_theirs, std::abs(s.theirs[at] - exact));
      }
  }
  s.ok = s.glyphs.size() == GLYPHS;
  return s;
}

void report(benchmark::State &state, const Set &s) {
  state.counters["glyphs"] = (double)s.glyphs.size();
  state.counters["max_level_diff"] = s.worst;
  state.counters["pixels_over_1"] = (double)s.over_one;
  state.counters["pixels"] = (double)s.pixels;
  state.counters["ours_vs_exact"] = s.exact_ours;
  state.counters["freetype_vs_exact"] = s.exact_theirs;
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
