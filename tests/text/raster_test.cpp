// The rasteriser: coverage of small shapes worked out by hand, then fills and strokes against
// slow references (each pixel clipped to the polygon and measured; supersampled winding and
// distance tests with the shape's analytic area), clips, gradients, shadows and the paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "text/quorl_raster.h"

namespace {

using Poly = std::vector<std::array<double, 2>>;

// A canvas of the given format with a context over it.
struct Canvas {
  QuorlImage image{};
  QuorlRaster *raster = nullptr;
  Canvas(uint32_t w, uint32_t h, QuorlRasterFormat format = QUORL_RASTER_ALPHA) {
    image.width = w;
    image.height = h;
    image.stride = (uint64_t)w * format;
    image.pixels = static_cast<uint8_t *>(std::calloc(image.stride * h, 1));
    char err[256] = "";
    raster = quorl_raster_create(&image, format, err);
    EXPECT_NE(raster, nullptr) << err;
  }
  ~Canvas() {
    quorl_raster_destroy(raster);
    ynk_text_image_free(&image);
  }
  uint8_t at(uint32_t x, uint32_t y, int channel = 0) const {
    return image.pixels[y * image.stride + x * (image.stride / image.width) + channel];
  }
  std::vector<int> alpha() const {
    std::vector<int> v;
    int bpp = (int)(image.stride / image.width);
    for (uint32_t y = 0; y < image.height; y++)
      for (uint32_t x = 0; x < image.width; x++) v.push_back(at(x, y, bpp - 1));
    return v;
  }
};

struct PathHolder {
  QuorlPath p{};
  ~PathHolder() { quorl_raster_path_free(&p); }
};

void add_poly(QuorlPath *p, const Poly &poly) {
  quorl_raster_path_move_to(p, poly[0][0], poly[0][1]);
  for (size_t i = 1; i < poly.size(); i++) quorl_raster_path_line_to(p, poly[i][0], poly[i][1]);
  quorl_raster_path_close(p);
}

std::vector<int> fill_polys(uint32_t w, uint32_t h, const std::vector<Poly> &polys) {
  Canvas c(w, h);
  PathHolder path;
  for (const Poly &poly : polys) add_poly(&path.p, poly);
  char err[256] = "";
  EXPECT_EQ(quorl_raster_draw_path(c.raster, &path.p, QUORL_RASTER_FILL, err), 1) << err;
  return c.alpha();
}

// ---- References ----------------------------------------------------------------------------

// Area of a simple polygon within each pixel: the polygon clipped to the pixel's square
// (one half-plane at a time), measured by the shoelace formula.
std::vector<double> clipped_areas(const Poly &poly, uint32_t w, uint32_t h) {
  std::vector<double> out((size_t)w * h, 0);
  auto clip = [](const Poly &in, int axis, double v, bool keep_above) {
    Poly o;
    for (size_t i = 0; i < in.size(); i++) {
      const auto &a = in[i], &b = in[(i + 1) % in.size()];
      bool ia = keep_above ? a[axis] >= v : a[axis] <= v, ib = keep_above ? b[axis] >= v : b[axis] <= v;
      if (ia) o.push_back(a);
      if (ia != ib) {
        double t = (v - a[axis]) / (b[axis] - a[axis]);
        o.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
      }
    }
    return o;
  };
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      Poly q = clip(clip(clip(clip(poly, 0, x, true), 0, x + 1.0, false), 1, y, true), 1, y + 1.0, false);
      double a = 0;
      for (size_t i = 0; i < q.size(); i++) {
        const auto &p0 = q[i], &p1 = q[(i + 1) % q.size()];
        a += p0[0] * p1[1] - p1[0] * p0[1];
      }
      out[(size_t)y * w + x] = std::fabs(a) / 2;
    }
  return out;
}

// Fraction of an n x n grid of sample points in each pixel for which inside() holds.
std::vector<double> sampled(uint32_t w, uint32_t h, int n, const std::function<bool(double, double)> &inside) {
  std::vector<double> out((size_t)w * h, 0);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      int hits = 0;
      for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) hits += inside(x + (i + 0.5) / n, y + (j + 0.5) / n);
      out[(size_t)y * w + x] = (double)hits / (n * n);
    }
  return out;
}

// Non-zero winding of a point against closed polygons.
bool winding_inside(const std::vector<Poly> &polys, double px, double py) {
  int wn = 0;
  for (const Poly &p : polys)
    for (size_t i = 0; i < p.size(); i++) {
      const auto &a = p[i], &b = p[(i + 1) % p.size()];
      double cross = (b[0] - a[0]) * (py - a[1]) - (px - a[0]) * (b[1] - a[1]);
      if (a[1] <= py && b[1] > py && cross > 0) wn++;
      if (a[1] > py && b[1] <= py && cross < 0) wn--;
    }
  return wn != 0;
}

double segment_distance(double px, double py, const double *a, const double *b) {
  double dx = b[0] - a[0], dy = b[1] - a[1];
  double t = ((px - a[0]) * dx + (py - a[1]) * dy) / (dx * dx + dy * dy);
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(px - a[0] - t * dx, py - a[1] - t * dy);
}

// Largest difference in levels between drawn bytes and reference fractions.
int worst(const std::vector<int> &got, const std::vector<double> &want, size_t *where = nullptr) {
  int m = 0;
  for (size_t i = 0; i < got.size(); i++) {
    int d = std::abs(got[i] - (int)std::lround(want[i] * 255));
    if (d > m) {
      m = d;
      if (where) *where = i;
    }
  }
  return m;
}

double total(const std::vector<int> &v) {
  double s = 0;
  for (int b : v) s += b / 255.0;
  return s;
}

// ---- Coverage worked out by hand -----------------------------------------------------------

TEST(RasterFill, SmallShapesHaveTheirExactAreas) {
  static const struct {
    const char *name;
    uint32_t w, h;
    std::vector<Poly> polys;
    std::vector<int> want;
  } cases[] = {
      // A unit square at a half-pixel offset puts a quarter in each of four pixels.
      {"unit square at half offset", 3, 3, {{{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}}},
       {64, 64, 0, 64, 64, 0, 0, 0, 0}},
      // The diagonal of a right triangle halves the pixels it crosses (127.5 rounds up).
      {"triangle", 4, 4, {{{0, 0}, {4, 0}, {0, 4}}},
       {255, 255, 255, 128, 255, 255, 128, 0, 255, 128, 0, 0, 128, 0, 0, 0}},
      // x 0.25..2.75, y 0.5..1.25: 0.75 x 0.5, 1 x 0.5, then 0.75 x 0.25 and 1 x 0.25.
      {"rectangle over fractions", 3, 2, {{{0.25, 0.5}, {2.75, 0.5}, {2.75, 1.25}, {0.25, 1.25}}},
       {96, 128, 96, 48, 64, 48}},
      // One contour around two overlapping squares (crossing itself twice, joined by a bridge
      // walked both ways): their overlap winds twice and stays filled under non-zero.
      {"self-intersecting star",
       7,
       6,
       {{{0.5, 0},
         {4.5, 0},
         {4.5, 4},
         {0.5, 4},
         {0.5, 0},
         {2.5, 2},
         {6.5, 2},
         {6.5, 6},
         {2.5, 6},
         {2.5, 2}}},
       {128, 255, 255, 255, 128, 0,   0,   128, 255, 255, 255, 128, 0,   0,   128, 255, 255, 255, 255, 255, 128,
        128, 255, 255, 255, 255, 255, 128, 0,   0,   128, 255, 255, 255, 128, 0,   0,   128, 255, 255, 255, 128}},
      // An inner square wound the other way is a hole: 1 - hole share (0.25 -> 191, 0.5 -> 128).
      {"hole by winding",
       6,
       6,
       {{{0, 0}, {6, 0}, {6, 6}, {0, 6}}, {{1.5, 1.5}, {1.5, 4.5}, {4.5, 4.5}, {4.5, 1.5}}},
       {255, 255, 255, 255, 255, 255, 255, 191, 128, 128, 191, 255, 255, 128, 0,   0,   128, 255,
        255, 128, 0,   0,   128, 255, 255, 191, 128, 128, 191, 255, 255, 255, 255, 255, 255, 255}},
      // Wound the same way the inner square adds to the outer one: no hole.
      {"same winding fills",
       3,
       3,
       {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}}},
       {255, 255, 255, 255, 255, 255, 255, 255, 255}},
      // Mostly outside the canvas: what lies left still covers, what lies beyond is cut.
      {"clipped by the canvas", 3, 2, {{{-50, 0.5}, {1.5, 0.5}, {1.5, 90}, {-50, 90}}}, {128, 64, 0, 255, 128, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> want = c.want;
    EXPECT_EQ(fill_polys(c.w, c.h, c.polys), want);
  }
}

TEST(RasterFill, TransformAppliesBeforeDrawing) {
  // The unit square scaled by 2 and moved by (0.5, 0.5): pixels 0 and 2 get a half in each
  // axis, pixel 1 all of it.
  Canvas c(3, 3);
  quorl_raster_translate(c.raster, 0.5, 0.5);
  quorl_raster_scale(c.raster, 2, 2);
  PathHolder path;
  add_poly(&path.p, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  char err[256];
  ASSERT_EQ(quorl_raster_draw_path(c.raster, &path.p, QUORL_RASTER_FILL, err), 1) << err;
  EXPECT_EQ(c.alpha(), (std::vector<int>{64, 128, 64, 128, 255, 128, 64, 128, 64}));
  // Save and restore bring the identity back; a quarter turn about (1.5, 1.5) maps a bar along
  // x onto one along y.
  Canvas d(3, 3);
  ASSERT_EQ(quorl_raster_save(d.raster, err), 1);
  quorl_raster_translate(d.raster, 1.5, 1.5);
  quorl_raster_rotate(d.raster, std::acos(-1.0) / 2);
  quorl_raster_translate(d.raster, -1.5, -1.5);
  PathHolder bar;
  add_poly(&bar.p, {{0, 1}, {3, 1}, {3, 2}, {0, 2}});
  ASSERT_EQ(quorl_raster_draw_path(d.raster, &bar.p, QUORL_RASTER_FILL, err), 1) << err;
  EXPECT_EQ(d.alpha(), (std::vector<int>{0, 255, 0, 0, 255, 0, 0, 255, 0}));
  ASSERT_EQ(quorl_raster_restore(d.raster, err), 1);
  QuorlMatrix m = quorl_raster_ctm(d.raster);
  EXPECT_EQ(m.a, 1);
  EXPECT_EQ(m.tx, 0);
}

// ---- Against the references ----------------------------------------------------------------

TEST(RasterFill, PolygonsMatchTheClippedAreaReference) {
  static const struct {
    const char *name;
    Poly poly;
  } cases[] = {
      {"slanted triangle", {{1.3, 0.7}, {14.2, 3.1}, {5.5, 13.9}}},
      {"thin sliver", {{0.2, 1.1}, {15.8, 1.35}, {15.8, 1.6}}},
      {"steep quad", {{7.1, 0.1}, {8.4, 0.2}, {9.9, 15.7}, {7.6, 15.2}}},
      {"concave arrow", {{1, 1}, {14.5, 8}, {1, 15}, {5.25, 8}}},
      {"near-horizontal and near-vertical edges", {{2.01, 2}, {13.99, 2.02}, {14, 13.97}, {2, 14}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> got = fill_polys(16, 16, {c.poly});
    std::vector<double> want = clipped_areas(c.poly, 16, 16);
    size_t at = 0;
    EXPECT_LE(worst(got, want, &at), 1) << "pixel " << at;
  }
}

TEST(RasterFill, SelfIntersectingStarMatchesSampledWinding) {
  // A pentagram: its inner pentagon winds twice. Away from the five pixels that hold an inner
  // corner (where a doubly wound part meets an uncovered one), pixels match a 64 x 64 sampling.
  Poly star;
  const double cx = 16, cy = 16, r = 14, pi = std::acos(-1.0);
  for (int k = 0; k < 5; k++) {
    double a = -pi / 2 + k * 4 * pi / 5;
    star.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  std::vector<int> got = fill_polys(32, 32, {star});
  std::vector<double> want = sampled(32, 32, 64, [&](double x, double y) { return winding_inside({star}, x, y); });
  // The inner corners: where the star's edges cross.
  std::vector<std::array<double, 2>> corners;
  double ri = r * std::cos(2 * pi / 5) / std::cos(pi / 5);
  for (int k = 0; k < 5; k++) {
    double a = -pi / 2 + pi / 5 + k * 2 * pi / 5;
    corners.push_back({cx + ri * std::cos(a), cy + ri * std::sin(a)});
  }
  int max_diff = 0;
  for (uint32_t y = 0; y < 32; y++)
    for (uint32_t x = 0; x < 32; x++) {
      bool corner = false;
      for (auto &k : corners)  // the pixels whose closed square holds the corner
        corner |= k[0] >= x - 1e-9 && k[0] <= x + 1 + 1e-9 && k[1] >= y - 1e-9 && k[1] <= y + 1 + 1e-9;
      if (corner) continue;
      max_diff = std::max(max_diff, std::abs(got[y * 32 + x] - (int)std::lround(want[y * 32 + x] * 255)));
    }
  EXPECT_LE(max_diff, 4);  // sampling at 1/64 of a pixel
  EXPECT_EQ(got[16 * 32 + 16], 255);  // the centre, wound twice, is filled
  // Analytic area of the pentagram: 10 triangles of the outer and inner radii; the five
  // corner pixels may each count part of a pixel twice.
  double area = 5 * r * ri * std::sin(pi / 5);
  EXPECT_NEAR(total(got), area, 1.5);
}

TEST(RasterFill, CurvesStayWithinTheFlatness) {
  // A circle of cubics (a rounded square with full radius) against a sampled true circle:
  // chords stray inwards at most 1/16 pixel, so a boundary pixel loses at most 1/16 of its
  // area (16 levels) and the whole at most the perimeter times 1/16.
  Canvas c(24, 24);
  PathHolder path;
  quorl_raster_path_add_rounded_rect(&path.p, 2.3, 2.3, 19, 19, 9.5, 9.5);
  char err[256];
  ASSERT_EQ(quorl_raster_draw_path(c.raster, &path.p, QUORL_RASTER_FILL, err), 1) << err;
  std::vector<int> got = c.alpha();
  std::vector<double> want =
      sampled(24, 24, 64, [](double x, double y) { return std::hypot(x - 11.8, y - 11.8) <= 9.5; });
  EXPECT_LE(worst(got, want), 16);
  double area = std::acos(-1.0) * 9.5 * 9.5, perimeter = 2 * std::acos(-1.0) * 9.5;
  EXPECT_GE(total(got), area - perimeter / 16);
  EXPECT_LE(total(got), area + 0.1);
  // A quadratic bump filled against its chord: area 2/3 of width times height.
  Canvas q(16, 8);
  PathHolder bump;
  quorl_raster_path_move_to(&bump.p, 0, 8);
  quorl_raster_path_quad_to(&bump.p, 8, -8, 16, 8);
  quorl_raster_path_close(&bump.p);
  ASSERT_EQ(quorl_raster_draw_path(q.raster, &bump.p, QUORL_RASTER_FILL, err), 1) << err;
  EXPECT_NEAR(total(q.alpha()), 2.0 / 3 * 16 * 8, 0.5);
}

TEST(RasterFill, TallCanvasDrawsInBands) {
  // Wider than a band can hold in one pass: the bands must meet without a seam.
  const uint32_t w = 8192, h = 300;
  Poly tri = {{10.5, 3.25}, {8100.75, 150.5}, {40.25, 296.8}};
  std::vector<int> got = fill_polys(w, h, {tri});
  double area = std::fabs((tri[1][0] - tri[0][0]) * (tri[2][1] - tri[0][1]) -
                          (tri[2][0] - tri[0][0]) * (tri[1][1] - tri[0][1])) / 2;
  EXPECT_NEAR(total(got), area, area * 1e-4);
  // Rows at the band boundary (127 rows of 8194 cells fit 2^20) are like their neighbours.
  for (uint32_t y : {125u, 126u, 127u, 128u}) EXPECT_EQ(got[y * w + 100], 255) << y;
}

// ---- Strokes -------------------------------------------------------------------------------

TEST(RasterStroke, ShapesWorkedOutByHand) {
  char err[256];
  {
    // A line of width 1 at y = 2 from x 0.5 to 4.5, butt caps: half a row above and below.
    Canvas c(5, 4);
    PathHolder p;
    quorl_raster_path_move_to(&p.p, 0.5, 2);
    quorl_raster_path_line_to(&p.p, 4.5, 2);
    ASSERT_EQ(quorl_raster_draw_path(c.raster, &p.p, QUORL_RASTER_STROKE, err), 1) << err;
    EXPECT_EQ(c.alpha(), (std::vector<int>{0, 0, 0, 0, 0, 64, 128, 128, 128, 64, 64, 128, 128, 128, 64, 0, 0, 0, 0, 0}));
  }
  {
    // A closed square (2..8) of width 2: the band 1..9 less 3..7, its outer corners rounded
    // (a quarter disc of radius 1: 200 levels), its inner corners sharp.
    Canvas c(10, 10);
    PathHolder p;
    add_poly(&p.p, {{2, 2}, {8, 2}, {8, 8}, {2, 8}});
    quorl_raster_set_line_width(c.raster, 2);
    ASSERT_EQ(quorl_raster_draw_path(c.raster, &p.p, QUORL_RASTER_STROKE, err), 1) << err;
    for (uint32_t y = 0; y < 10; y++)
      for (uint32_t x = 0; x < 10; x++) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        bool band = x >= 1 && x < 9 && y >= 1 && y < 9 && !(x >= 3 && x < 7 && y >= 3 && y < 7);
        bool corner = (x == 1 || x == 8) && (y == 1 || y == 8);
        if (corner) EXPECT_NEAR(c.at(x, y), 200, 4);
        else EXPECT_EQ(c.at(x, y), band ? 255 : 0);
      }
  }
  {
    // The transform scales the width: width 1 under scale 2 covers two pixels.
    Canvas c(4, 4);
    quorl_raster_scale(c.raster, 2, 2);
    PathHolder p;
    quorl_raster_path_move_to(&p.p, 0, 1);
    quorl_raster_path_line_to(&p.p, 2, 1);
    ASSERT_EQ(quorl_raster_draw_path(c.raster, &p.p, QUORL_RASTER_STROKE, err), 1) << err;
    EXPECT_EQ(c.alpha(), (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0}));
  }
  {
    // Width 0, a single point and a closed point draw nothing.
    Canvas c(4, 4);
    PathHolder p;
    quorl_raster_path_move_to(&p.p, 1, 1);
    quorl_raster_path_line_to(&p.p, 3, 3);
    quorl_raster_set_line_width(c.raster, 0);
    ASSERT_EQ(quorl_raster_draw_path(c.raster, &p.p, QUORL_RASTER_STROKE, err), 1) << err;
    quorl_raster_set_line_width(c.raster, 2);
    PathHolder dot;
    quorl_raster_path_move_to(&dot.p, 2, 2);
    quorl_raster_path_line_to(&dot.p, 2, 2);
    quorl_raster_path_move_to(&dot.p, 1, 1);
    quorl_raster_path_close(&dot.p);
    ASSERT_EQ(quorl_raster_draw_path(c.raster, &dot.p, QUORL_RASTER_STROKE, err), 1) << err;
    EXPECT_EQ(total(c.alpha()), 0);
  }
}

TEST(RasterStroke, RoundJoinsMatchTheDistanceReference) {
  // A closed stroke with round joins is every point within half the width of the polygon;
  // an open one adds butt ends (the ends' discs are cut off by the end lines).
  static const struct {
    const char *name;
    std::vector<std::array<double, 2>> pts;
    bool closed;
    double width;
  } cases[] = {
      {"closed triangle", {{5.2, 4.1}, {26.7, 8.3}, {10.4, 27.5}}, true, 3},
      {"open zigzag", {{3.5, 5}, {12.25, 26}, {18.5, 6.5}, {28.75, 24.4}}, false, 2.5},
      {"closed concave", {{4, 4}, {28, 4}, {16, 14}, {28, 28}, {4, 28}}, true, 2},
      {"sharp turn", {{3, 16}, {28, 14}, {4, 19}}, false, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv(32, 32);
    PathHolder p;
    quorl_raster_path_move_to(&p.p, c.pts[0][0], c.pts[0][1]);
    for (size_t i = 1; i < c.pts.size(); i++) quorl_raster_path_line_to(&p.p, c.pts[i][0], c.pts[i][1]);
    if (c.closed) quorl_raster_path_close(&p.p);
    quorl_raster_set_line_width(cv.raster, c.width);
    char err[256];
    ASSERT_EQ(quorl_raster_draw_path(cv.raster, &p.p, QUORL_RASTER_STROKE, err), 1) << err;
    const double h = c.width / 2;
    auto inside = [&](double x, double y) {
      size_t n = c.pts.size(), segs = c.closed ? n : n - 1;
      for (size_t i = 0; i < segs; i++) {
        const double *a = c.pts[i].data(), *b = c.pts[(i + 1) % n].data();
        double dx = b[0] - a[0], dy = b[1] - a[1];
        double t = ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy);
        if (t >= 0 && t <= 1 && segment_distance(x, y, a, b) <= h) return true;
      }
      size_t first = c.closed ? 0 : 1, last = c.closed ? n : n - 1;
      for (size_t i = first; i < last; i++)
        if (std::hypot(x - c.pts[i][0], y - c.pts[i][1]) <= h) return true;
      return false;
    };
    std::vector<double> want = sampled(32, 32, 32, inside);
    size_t at = 0;
    int diff = worst(cv.alpha(), want, &at);
    EXPECT_LE(diff, 6) << "pixel " << at % 32 << "," << at / 32;  // sampled at 1/32 pixel
    double area = 0;
    for (double v : want) area += v;
    EXPECT_NEAR(total(cv.alpha()), area, area * 0.01);
  }
}

// ---- Clips ---------------------------------------------------------------------------------

TEST(RasterClip, ClipsMultiplyAndRestore) {
  char err[256];
  Canvas c(4, 2);
  PathHolder clip, all;
  add_poly(&clip.p, {{0, 0}, {1.5, 0}, {1.5, 2}, {0, 2}});
  add_poly(&all.p, {{0, 0.5}, {4, 0.5}, {4, 2}, {0, 2}});
  ASSERT_EQ(quorl_raster_save(c.raster, err), 1);
  ASSERT_EQ(quorl_raster_clip(c.raster, &clip.p, err), 1) << err;
  ASSERT_EQ(quorl_raster_draw_path(c.raster, &all.p, QUORL_RASTER_FILL, err), 1) << err;
  // Row 0: fill 0.5 x clip (1, 0.5); row 1: fill 1 x clip. 128 * 128 / 255 -> 64.
  EXPECT_EQ(c.alpha(), (std::vector<int>{128, 64, 0, 0, 255, 128, 0, 0}));
  // A second clip narrows the first: nothing of x >= 1 survives.
  PathHolder left;
  add_poly(&left.p, {{0, 0}, {1, 0}, {1, 2}, {0, 2}});
  ASSERT_EQ(quorl_raster_clip(c.raster, &left.p, err), 1) << err;
  ASSERT_EQ(quorl_raster_restore(c.raster, err), 1);
  // The clip is gone after restore.
  PathHolder right;
  add_poly(&right.p, {{3, 0}, {4, 0}, {4, 1}, {3, 1}});
  ASSERT_EQ(quorl_raster_draw_path(c.raster, &right.p, QUORL_RASTER_FILL, err), 1) << err;
  EXPECT_EQ(c.at(3, 0), 255);
  // An empty clip path clips everything away.
  Canvas e(2, 2);
  PathHolder none, square;
  ASSERT_EQ(quorl_raster_clip(e.raster, &none.p, err), 1) << err;
  add_poly(&square.p, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  ASSERT_EQ(quorl_raster_draw_path(e.raster, &square.p, QUORL_RASTER_FILL, err), 1) << err;
  EXPECT_EQ(total(e.alpha()), 0);
  // Nested clips intersect.
  Canvas n(4, 1);
  PathHolder a, b, wide;
  add_poly(&a.p, {{0, 0}, {3, 0}, {3, 1}, {0, 1}});
  add_poly(&b.p, {{1, 0}, {4, 0}, {4, 1}, {1, 1}});
  add_poly(&wide.p, {{0, 0}, {4, 0}, {4, 1}, {0, 1}});
  ASSERT_EQ(quorl_raster_clip(n.raster, &a.p, err), 1);
  ASSERT_EQ(quorl_raster_save(n.raster, err), 1);
  ASSERT_EQ(quorl_raster_clip(n.raster, &b.p, err), 1);
  ASSERT_EQ(quorl_raster_draw_path(n.raster, &wide.p, QUORL_RASTER_FILL, err), 1);
  EXPECT_EQ(n.alpha(), (std::vector<int>{0, 255, 255, 0}));
}

// ---- Gradients -----------------------------------------------------------------------------

TEST(RasterGradient, ExtendedAndNot) {
  // Black to white from x = 2 to x = 6 over eight pixel centres: t = (x + 0.5 - 2) / 4.
  static const struct {
    const char *name;
    unsigned extend;
    int want[8];  // red byte; -1 untouched (alpha 0)
  } cases[] = {
      {"both ends extended", QUORL_RASTER_EXTEND_START | QUORL_RASTER_EXTEND_END, {0, 0, 32, 96, 159, 223, 255, 255}},
      {"not extended", 0, {-1, -1, 32, 96, 159, 223, -1, -1}},
      {"start only", QUORL_RASTER_EXTEND_START, {0, 0, 32, 96, 159, 223, -1, -1}},
      {"end only", QUORL_RASTER_EXTEND_END, {-1, -1, 32, 96, 159, 223, 255, 255}},
  };
  const QuorlRasterStop stops[] = {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv(8, 1, QUORL_RASTER_RGBA);
    char err[256];
    ASSERT_EQ(quorl_raster_linear_gradient(cv.raster, stops, 2, 2, 0, 6, 0, c.extend, err), 1) << err;
    for (int x = 0; x < 8; x++) {
      SCOPED_TRACE(x);
      EXPECT_EQ(cv.at(x, 0, 3), c.want[x] < 0 ? 0 : 255);
      if (c.want[x] >= 0) {
        EXPECT_EQ(cv.at(x, 0, 0), c.want[x]);
      }
    }
  }
}

TEST(RasterGradient, StopsTransformAndClip) {
  char err[256];
  // Three stops, in straight alpha: the middle one half transparent red. Under a scale of 2
  // the axis 0..4 in user units spans 0..8 pixels; the clip keeps the left half.
  Canvas c(8, 1, QUORL_RASTER_RGBA);
  const QuorlRasterStop stops[] = {{0, {0, 0, 1, 1}}, {0.5, {1, 0, 0, 0.5}}, {1, {0, 1, 0, 1}}};
  quorl_raster_scale(c.raster, 2, 2);
  PathHolder clip;
  add_poly(&clip.p, {{0, 0}, {2, 0}, {2, 1}, {0, 1}});
  ASSERT_EQ(quorl_raster_clip(c.raster, &clip.p, err), 1) << err;
  ASSERT_EQ(quorl_raster_linear_gradient(c.raster, stops, 3, 0, 0, 4, 0, 0, err), 1) << err;
  // Pixel 3: t = 3.5/8 = 0.4375, f = 0.875 between blue and half red: a = 0.5625.
  double a = 1 + (0.5 - 1) * 0.875, red = 0.875, blue = 0.125;
  EXPECT_EQ(c.at(3, 0, 3), (int)std::lround(255 * a));
  EXPECT_EQ(c.at(3, 0, 0), (int)std::lround(255 * red * a));
  EXPECT_EQ(c.at(3, 0, 2), (int)std::lround(255 * blue * a));
  EXPECT_EQ(c.at(4, 0, 3), 0);  // clipped away
  // Refusals.
  EXPECT_EQ(quorl_raster_linear_gradient(c.raster, stops, 0, 0, 0, 1, 0, 0, err), 0);
  const QuorlRasterStop backwards[] = {{0.6, {0, 0, 0, 1}}, {0.2, {0, 0, 0, 1}}};
  EXPECT_EQ(quorl_raster_linear_gradient(c.raster, backwards, 2, 0, 0, 1, 0, 0, err), 0);
  EXPECT_STREQ(err, "gradient stops out of order");
  EXPECT_EQ(quorl_raster_linear_gradient(c.raster, stops, 3, 0, NAN, 1, 0, 0, err), 0);
}

// ---- Shadows -------------------------------------------------------------------------------

// Three box passes of radius r (sum over the window, floor division, zero outside) as worded.
std::vector<int> box_blur3(std::vector<int> v, int w, int h, int r) {
  for (int pass = 0; pass < 3; pass++) {
    std::vector<int> t(v.size());
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        int s = 0;
        for (int k = -r; k <= r; k++)
          if (x + k >= 0 && x + k < w) s += v[y * w + x + k];
        t[y * w + x] = s / (2 * r + 1);
      }
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        int s = 0;
        for (int k = -r; k <= r; k++)
          if (y + k >= 0 && y + k < h) s += t[(y + k) * w + x];
        v[y * w + x] = s / (2 * r + 1);
      }
  }
  return v;
}

TEST(RasterShadow, BlurIsThreeBoxPasses) {
  // A 4 x 4 square with a shadow moved 12 pixels right, blurred 1.5 (radius 2): the shadow's
  // alpha is the square's coverage moved and blurred as worded.
  const int w = 28, h = 16;
  Canvas c(w, h, QUORL_RASTER_RGBA);
  quorl_raster_set_fill(c.raster, {1, 1, 1, 1});
  quorl_raster_set_shadow(c.raster, 12, 0, 1.5, {0, 0, 0, 1});
  PathHolder sq;
  add_poly(&sq.p, {{4, 6}, {8, 6}, {8, 10}, {4, 10}});
  char err[256];
  ASSERT_EQ(quorl_raster_draw_path(c.raster, &sq.p, QUORL_RASTER_FILL, err), 1) << err;
  // The layer as the reference sees it: wide enough that its edges see no shadow.
  const int lw = 60, lh = 40, ox = 16, oy = 12;
  std::vector<int> layer(lw * lh, 0);
  for (int y = 6; y < 10; y++)
    for (int x = 16; x < 20; x++) layer[(y + oy) * lw + x + ox] = 255;
  std::vector<int> want = box_blur3(layer, lw, lh, 2);
  for (int y = 0; y < h; y++)
    for (int x = 10; x < w; x++) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      ASSERT_EQ(c.at(x, y, 3), want[(y + oy) * lw + x + ox]);
      ASSERT_EQ(c.at(x, y, 0), 0);
    }
  // The shape itself is drawn over its own place, white.
  EXPECT_EQ(c.at(5, 7, 0), 255);
}

TEST(RasterShadow, FillAndStrokeCastOneShadow) {
  // A white square filled and stroked (width 2) with a sharp black shadow 2 pixels right.
  // Drawn together, the stroke's shadow falls beneath the fill: the inside stays white. Drawn
  // apart, the stroke's shadow darkens the fill drawn before it.
  auto draw = [](bool together, Canvas &c) {
    quorl_raster_set_fill(c.raster, {1, 1, 1, 1});
    quorl_raster_set_stroke(c.raster, {1, 1, 1, 1});
    quorl_raster_set_line_width(c.raster, 2);
    quorl_raster_set_shadow(c.raster, 2, 0, 0, {0, 0, 0, 1});
    PathHolder sq;
    add_poly(&sq.p, {{4, 2}, {12, 2}, {12, 8}, {4, 8}});
    char err[256];
    if (together) {
      ASSERT_EQ(quorl_raster_draw_path(c.raster, &sq.p, QUORL_RASTER_FILL_STROKE, err), 1) << err;
    } else {
      ASSERT_EQ(quorl_raster_draw_path(c.raster, &sq.p, QUORL_RASTER_FILL, err), 1) << err;
      ASSERT_EQ(quorl_raster_draw_path(c.raster, &sq.p, QUORL_RASTER_STROKE, err), 1) << err;
    }
  };
  Canvas one(20, 10, QUORL_RASTER_RGBA), two(20, 10, QUORL_RASTER_RGBA);
  draw(true, one);
  draw(false, two);
  EXPECT_EQ(one.at(6, 5, 0), 255);  // inside the fill, under the stroke's moved left band
  EXPECT_EQ(two.at(6, 5, 0), 0);
  EXPECT_EQ(one.at(14, 5, 0), 0);  // shadow only: right of the stroke, black and opaque
  EXPECT_EQ(one.at(14, 5, 3), 255);
  EXPECT_EQ(one.at(1, 5, 3), 0);  // left of everything
  // A shadow colour of alpha 0 draws none.
  Canvas none(20, 10, QUORL_RASTER_RGBA);
  quorl_raster_set_shadow(none.raster, 2, 0, 0, {0, 0, 0, 0});
  PathHolder sq;
  add_poly(&sq.p, {{4, 2}, {12, 2}, {12, 8}, {4, 8}});
  char err[256];
  ASSERT_EQ(quorl_raster_draw_path(none.raster, &sq.p, QUORL_RASTER_FILL, err), 1);
  EXPECT_EQ(none.at(13, 5, 3), 0);
}

TEST(RasterShadow, ShadowBesideTheTarget) {
  // A shape left of the picture whose shadow falls beside it too (its layer meets the target
  // in rows but not in columns) paints nothing; one moved into the picture paints there.
  Canvas c(8, 8, QUORL_RASTER_RGBA);
  quorl_raster_set_shadow(c.raster, 0, 0, 1, {0, 0, 0, 1});
  PathHolder sq;
  add_poly(&sq.p, {{-8, 2}, {-4.5, 2}, {-4.5, 6}, {-8, 6}});  // its layer: x -3..-1
  char err[256];
  ASSERT_EQ(quorl_raster_draw_path(c.raster, &sq.p, QUORL_RASTER_FILL, err), 1) << err;
  EXPECT_EQ(total(c.alpha()), 0);
  quorl_raster_set_shadow(c.raster, 9, 0, 0, {0, 0, 0, 1});
  ASSERT_EQ(quorl_raster_draw_path(c.raster, &sq.p, QUORL_RASTER_FILL, err), 1) << err;
  EXPECT_EQ(c.at(1, 3, 3), 255);
  EXPECT_EQ(c.at(5, 3, 3), 0);
}

TEST(RasterShadow, HalfTransparentFillAndStrokeShareTheirAlpha) {
  // Fill and stroke at alpha 0.5 each: where both lie the shadow layer holds the stroke over
  // the fill, 128 then 191.5 -> 192, never more than one layer's worth of darkening.
  Canvas c(40, 12, QUORL_RASTER_RGBA);
  quorl_raster_set_fill(c.raster, {1, 0, 0, 0.5});
  quorl_raster_set_stroke(c.raster, {0, 0, 1, 0.5});
  quorl_raster_set_line_width(c.raster, 2);
  quorl_raster_set_shadow(c.raster, 20, 0, 0, {0, 0, 0, 1});
  PathHolder sq;
  add_poly(&sq.p, {{3, 2}, {11, 2}, {11, 10}, {3, 10}});
  char err[256];
  ASSERT_EQ(quorl_raster_draw_path(c.raster, &sq.p, QUORL_RASTER_FILL_STROKE, err), 1) << err;
  EXPECT_EQ(c.at(20 + 3, 5, 3), 192);  // x 3..4: inside the fill, under the stroke
  EXPECT_EQ(c.at(20 + 6, 5, 3), 128);  // fill only
  EXPECT_EQ(c.at(20 + 2, 5, 3), 128);  // stroke only (x 2..3, outside the fill)
}

// ---- Paths ---------------------------------------------------------------------------------

int count_visit(void *user, QuorlPathVerb verb, const double *) {
  *static_cast<std::string *>(user) += "MLQCZ"[verb];
  return 1;
}

int stop_after_two(void *user, QuorlPathVerb, const double *) { return ++*static_cast<int *>(user) < 2; }

TEST(RasterPath, ElementsWalkCountAndBounds) {
  PathHolder p;
  quorl_raster_path_move_to(&p.p, 0, 0);
  quorl_raster_path_quad_to(&p.p, 5, 10, 10, 0);
  quorl_raster_path_close(&p.p);
  quorl_raster_path_line_to(&p.p, 3, 3);  // continues from the start with a move there
  quorl_raster_path_cubic_to(&p.p, 4, -6, 5, -6, 6, 0);
  quorl_raster_path_close(&p.p);
  quorl_raster_path_close(&p.p);  // a second close is ignored
  std::string seen;
  EXPECT_EQ(quorl_raster_path_walk(&p.p, count_visit, &seen), 7u);
  EXPECT_EQ(seen, "MQZMLCZ");
  EXPECT_EQ(quorl_raster_path_count(&p.p), 7u);
  int visits = 0;
  EXPECT_EQ(quorl_raster_path_walk(&p.p, stop_after_two, &visits), 2u);  // a visit answering 0 stops
  EXPECT_EQ(visits, 2);
  QuorlRect box;
  ASSERT_EQ(quorl_raster_path_bounds(&p.p, &box), 1);
  // The quadratic peaks at y 5 (not its control's 10); the cubic's lowest point, found by
  // sampling it densely, lies above its controls' -6.
  double low = 0;
  for (int i = 0; i <= 100000; i++) {
    double t = i / 100000.0, u = 1 - t;
    low = std::fmin(low, u * u * u * 3 + 3 * u * u * t * -6 + 3 * u * t * t * -6);
  }
  EXPECT_DOUBLE_EQ(box.x, 0);
  EXPECT_DOUBLE_EQ(box.width, 10);
  EXPECT_NEAR(box.y, low, 1e-8);
  EXPECT_NEAR(box.y + box.height, 5, 1e-12);
  // Rounded rectangles: ten elements, five without a radius; radii clamp to half a side.
  PathHolder rr, sharp;
  quorl_raster_path_add_rounded_rect(&rr.p, 0, 0, 10, 4, 8, 8);
  quorl_raster_path_add_rounded_rect(&sharp.p, 0, 0, 10, 4, 0, 3);
  EXPECT_EQ(quorl_raster_path_count(&rr.p), 10u);
  EXPECT_EQ(quorl_raster_path_count(&sharp.p), 5u);
  ASSERT_EQ(quorl_raster_path_bounds(&rr.p, &box), 1);
  EXPECT_NEAR(box.width, 10, 1e-12);
  EXPECT_NEAR(box.height, 4, 1e-12);
  // A transformed copy.
  PathHolder copy;
  QuorlMatrix m = quorl_raster_matrix_concat(quorl_raster_matrix_scale(2, 2), quorl_raster_matrix_translate(1, 1));
  quorl_raster_path_add_path(&copy.p, &sharp.p, &m);
  ASSERT_EQ(quorl_raster_path_bounds(&copy.p, &box), 1);
  EXPECT_EQ(box.x, 1);
  EXPECT_EQ(box.width, 20);
  EXPECT_EQ(quorl_raster_path_count(&copy.p), 5u);
}

TEST(RasterPath, FailuresAreKeptAndRefused) {
  static const struct {
    const char *name;
    void (*build)(QuorlPath *);
    const char *message;
  } cases[] = {
      {"line without a move", [](QuorlPath *p) { quorl_raster_path_line_to(p, 1, 1); },
       "path element without a current point"},
      {"close without a contour", [](QuorlPath *p) { quorl_raster_path_close(p); }, "close without a contour"},
      {"not finite",
       [](QuorlPath *p) {
         quorl_raster_path_move_to(p, 0, 0);
         quorl_raster_path_line_to(p, INFINITY, 1);
         quorl_raster_path_line_to(p, 2, 2);
       },
       "path coordinate is not finite"},
      {"empty rounded rectangle", [](QuorlPath *p) { quorl_raster_path_add_rounded_rect(p, 0, 0, 0, 5, 1, 1); },
       "rounded rectangle without area"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PathHolder p;
    c.build(&p.p);
    quorl_raster_path_move_to(&p.p, 5, 5);  // ignored once failed
    EXPECT_EQ(quorl_raster_path_count(&p.p), 0u);
    EXPECT_EQ(quorl_raster_path_empty(&p.p), 1);
    Canvas cv(4, 4);
    char err[256] = "";
    EXPECT_EQ(quorl_raster_draw_path(cv.raster, &p.p, QUORL_RASTER_FILL, err), 0);
    EXPECT_STREQ(err, c.message);
    EXPECT_EQ(quorl_raster_clip(cv.raster, &p.p, err), 0);
    PathHolder copy;
    quorl_raster_path_add_path(&copy.p, &p.p, nullptr);
    EXPECT_EQ(quorl_raster_path_ok(&copy.p, err), 0);
    EXPECT_STREQ(err, c.message);
  }
  // A transform that overflows the device range is refused, not drawn.
  Canvas cv(4, 4);
  PathHolder big;
  add_poly(&big.p, {{0, 0}, {1e300, 0}, {0, 1}});
  quorl_raster_scale(cv.raster, 1e10, 1);
  char err[256] = "";
  EXPECT_EQ(quorl_raster_draw_path(cv.raster, &big.p, QUORL_RASTER_FILL, err), 0);
  EXPECT_STREQ(err, "path coordinate out of range");
}

TEST(RasterContext, TargetsAndStateStack) {
  char err[256];
  uint8_t px[64] = {};
  static const struct {
    const char *name;
    uint32_t w, h;
    uint64_t stride;
    QuorlRasterFormat format;
    bool ok;
  } cases[] = {
      {"alpha", 4, 4, 4, QUORL_RASTER_ALPHA, true},
      {"alpha with padding", 4, 2, 8, QUORL_RASTER_ALPHA, true},
      {"alpha stride below width", 4, 2, 3, QUORL_RASTER_ALPHA, false},
      {"alpha stride of RGBA", 4, 2, 16, QUORL_RASTER_ALPHA, false},
      {"rgba", 4, 4, 16, QUORL_RASTER_RGBA, true},
      {"rgba padded", 2, 2, 12, QUORL_RASTER_RGBA, false},
      {"empty", 0, 4, 0, QUORL_RASTER_ALPHA, false},
      {"too wide", QUORL_RASTER_SIDE_MAX + 1, 1, QUORL_RASTER_SIDE_MAX + 1, QUORL_RASTER_ALPHA, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlImage img{px, c.w, c.h, c.stride};
    QuorlRaster *r = quorl_raster_create(&img, c.format, err);
    EXPECT_EQ(r != nullptr, c.ok) << err;
    quorl_raster_destroy(r);
  }
  Canvas cv(2, 2);
  for (uint32_t i = 0; i < QUORL_RASTER_SAVE_MAX; i++) ASSERT_EQ(quorl_raster_save(cv.raster, err), 1);
  EXPECT_EQ(quorl_raster_save(cv.raster, err), 0);
  EXPECT_STREQ(err, "raster state saved too deeply");
  PathHolder clip;
  add_poly(&clip.p, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  ASSERT_EQ(quorl_raster_clip(cv.raster, &clip.p, err), 1);  // owned by the deepest level
  for (uint32_t i = 0; i < QUORL_RASTER_SAVE_MAX; i++) ASSERT_EQ(quorl_raster_restore(cv.raster, err), 1);
  EXPECT_EQ(quorl_raster_restore(cv.raster, err), 0);
  EXPECT_STREQ(err, "raster state restored without a save");
}

TEST(RasterPaint, CoveragePaintsSourceOverInBothFormats) {
  // A half-covered pixel in 50% red over opaque blue: alpha = 0.5 x 128 / 255.
  Canvas c(2, 1, QUORL_RASTER_RGBA);
  for (int x = 0; x < 2; x++) {
    c.image.pixels[x * 4 + 2] = 255;
    c.image.pixels[x * 4 + 3] = 255;
  }
  quorl_raster_set_fill(c.raster, {1, 0, 0, 0.5});
  PathHolder p;
  add_poly(&p.p, {{0, 0}, {1.5, 0}, {1.5, 1}, {0, 1}});
  char err[256];
  ASSERT_EQ(quorl_raster_draw_path(c.raster, &p.p, QUORL_RASTER_FILL, err), 1);
  double a = 0.5 * 128 / 255;
  EXPECT_EQ(c.at(1, 0, 0), (int)std::lround(255 * a));
  EXPECT_EQ(c.at(1, 0, 2), (int)std::lround(255 * (1 - a)));
  EXPECT_EQ(c.at(1, 0, 3), 255);
  EXPECT_EQ(c.at(0, 0, 0), 128);  // 127.5 rounds away from zero
  EXPECT_EQ(c.at(0, 0, 2), 128);
  // In an alpha mask over 100, a full-alpha half coverage: (255 x 128 + 100 x 127) / 255.
  Canvas m(2, 1);
  m.image.pixels[0] = m.image.pixels[1] = 100;
  ASSERT_EQ(quorl_raster_draw_path(m.raster, &p.p, QUORL_RASTER_FILL, err), 1);
  EXPECT_EQ(m.at(0, 0), 255);
  EXPECT_EQ(m.at(1, 0), (int)std::lround((255.0 * 128 + 100.0 * 127) / 255));
}

}  // namespace
