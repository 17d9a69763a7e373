// The 2-D rasteriser: a path builder over doubles, a signed-area cell accumulator (each line
// segment adds its exact area and cover to the cells it crosses; a prefix sum along each row
// gives the winding integral of every pixel), a round-join stroker that builds the stroke's
// outline as a path, and a context that paints coverage with a clip and a shadow.
//
// Sections: paths, matrices, flattening, edges and cells, stroker, context, painting, drawing.
#include "text/quorl_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/quorl_message.h"
#include "text/ynk_art_internal.h"

namespace {

constexpr double FLATNESS = 1.0 / 16;         // device pixels: most a chord strays from its curve
constexpr uint32_t CURVE_PIECES_MAX = 1024;   // bounds the work of one curve whatever its size
constexpr size_t BAND_CELLS = (size_t)1 << 20;  // cells of one band of rows (4 MB)
constexpr double KAPPA = 0.5522847498307936;  // quarter circle as a cubic
constexpr double PI = 3.14159265358979323846;

// ---- Paths -------------------------------------------------------------------------------

int verb_points(uint8_t verb) {
  static const int n[] = {1, 1, 2, 3, 0};
  return verb <= QUORL_PATH_CLOSE ? n[verb] : 0;
}

void path_fail(QuorlPath *p, const char *message) {
  if (p->failed) return;
  p->failed = 1;
  std::snprintf(p->message, sizeof p->message, "%s", message);
}

// Room for one more verb and n more points; 0 (path failed) when it cannot be had.
int path_room(QuorlPath *p, uint32_t n) {
  if (p->count >= QUORL_PATH_ELEMENTS_MAX) {
    path_fail(p, "path has too many elements");
    return 0;
  }
  if (p->count == p->verb_capacity) {
    uint32_t cap = p->verb_capacity ? p->verb_capacity * 2 : 32;
    void *v = std::realloc(p->verbs, cap);
    if (!v) return path_fail(p, "out of memory"), 0;
    p->verbs = static_cast<uint8_t *>(v);
    p->verb_capacity = cap;
  }
  if (p->point_count + n > p->point_capacity) {
    uint64_t cap = p->point_capacity ? (uint64_t)p->point_capacity * 2 : 64;
    while (cap < (uint64_t)p->point_count + n) cap *= 2;
    void *v = std::realloc(p->points, (size_t)cap * 2 * sizeof(double));
    if (!v) return path_fail(p, "out of memory"), 0;
    p->points = static_cast<double *>(v);
    p->point_capacity = (uint32_t)cap;
  }
  return 1;
}

void path_push(QuorlPath *p, uint8_t verb, const double *xy, int n) {
  for (int i = 0; i < 2 * n; i++)
    if (!std::isfinite(xy[i])) return path_fail(p, "path coordinate is not finite");
  if (!path_room(p, (uint32_t)n)) return;
  p->verbs[p->count++] = verb;
  if (n > 0) std::memcpy(p->points + (size_t)p->point_count * 2, xy, (size_t)n * 2 * sizeof(double));
  p->point_count += (uint32_t)n;
}

// A drawing element needs a current point; after a close it continues from the contour's start.
int path_current(QuorlPath *p) {
  if (p->failed) return 0;
  if (p->state == 0) return path_fail(p, "path element without a current point"), 0;
  if (p->state == 2) {
    double start[2] = {p->points[(size_t)p->start * 2], p->points[(size_t)p->start * 2 + 1]};
    uint32_t at = p->point_count;
    path_push(p, QUORL_PATH_MOVE, start, 1);
    if (p->failed) return 0;
    p->start = at;
    p->state = 1;
  }
  return 1;
}

// Extrema of one axis of a quadratic or cubic (coefficients of its points) into lo/hi.
void quad_extent(double a, double b, double c, double *lo, double *hi) {
  double den = a - 2 * b + c;
  if (den != 0) {
    double t = (a - b) / den;
    if (t > 0 && t < 1) {
      double v = (1 - t) * (1 - t) * a + 2 * t * (1 - t) * b + t * t * c;
      *lo = std::fmin(*lo, v);
      *hi = std::fmax(*hi, v);
    }
  }
}

void cubic_extent(double a, double b, double c, double d, double *lo, double *hi) {
  // B'(t)/3 = (b - a)(1-t)^2 + 2(c - b)t(1-t) + (d - c)t^2 = A t^2 + B t + C
  double A = -a + 3 * b - 3 * c + d, B = 2 * (a - 2 * b + c), C = b - a;
  double roots[2];
  int n = 0;
  if (std::fabs(A) < 1e-12 * (std::fabs(B) + std::fabs(C) + 1e-300)) {
    if (B != 0) roots[n++] = -C / B;
  } else {
    double disc = B * B - 4 * A * C;
    if (disc >= 0) {
      double s = std::sqrt(disc);
      roots[n++] = (-B + s) / (2 * A);
      roots[n++] = (-B - s) / (2 * A);
    }
  }
  for (int i = 0; i < n; i++) {
    double t = roots[i];
    if (!(t > 0 && t < 1)) continue;
    double u = 1 - t;
    double v = u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
    *lo = std::fmin(*lo, v);
    *hi = std::fmax(*hi, v);
  }
}

// ---- Matrices ----------------------------------------------------------------------------

inline void apply(const QuorlMatrix &m, double x, double y, double *ox, double *oy) {
  *ox = m.a * x + m.c * y + m.tx;
  *oy = m.b * x + m.d * y + m.ty;
}

// Largest stretch of the matrix's linear part (its largest singular value).
double matrix_stretch(const QuorlMatrix &m) {
  double p = m.a * m.a + m.b * m.b, q = m.c * m.c + m.d * m.d, r = m.a * m.c + m.b * m.d;
  double mean = (p + q) / 2, diff = (p - q) / 2;
  return std::sqrt(mean + std::sqrt(diff * diff + r * r));
}

int matrix_invert(const QuorlMatrix &m, QuorlMatrix *out) {
  double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || det == 0) return 0;
  QuorlMatrix r;
  r.a = m.d / det;
  r.b = -m.b / det;
  r.c = -m.c / det;
  r.d = m.a / det;
  r.tx = -(r.a * m.tx + r.c * m.ty);
  r.ty = -(r.b * m.tx + r.d * m.ty);
  *out = r;
  return std::isfinite(r.a) && std::isfinite(r.b) && std::isfinite(r.c) && std::isfinite(r.d) &&
         std::isfinite(r.tx) && std::isfinite(r.ty);
}

// ---- Flattening --------------------------------------------------------------------------

// Pieces of a quadratic for the device flatness: with d = |p0 - 2p1 + p2| in 1/256 pixel (the
// larger axis), the fewest 2^k for which d, shifted right by 2 k times, is at most 64 (a quarter
// pixel): each chord then strays about 1/16 pixel at most. The steps are FreeType's, so glyph
// outlines flatten into the same chords as its own rasteriser draws.
uint32_t quad_pieces_device(const double *p) {
  double d = std::fmax(std::fabs(p[0] - 2 * p[2] + p[4]), std::fabs(p[1] - 2 * p[3] + p[5])) * 256;
  if (!(d < 4e18)) return CURVE_PIECES_MAX;
  uint64_t q = (uint64_t)d;
  uint32_t n = 1;
  while (q > 64 && n < CURVE_PIECES_MAX) {
    q >>= 2;
    n *= 2;
  }
  return n;
}

// Pieces of a cubic for a flatness tol: a chord of n uniform pieces strays at most
// (3/4) max|second difference| / n^2.
uint32_t cubic_pieces(const double *p, double tol) {
  double m = 0;
  for (int k = 0; k < 2; k++) {
    m = std::fmax(m, std::fabs(p[k] - 2 * p[2 + k] + p[4 + k]));
    m = std::fmax(m, std::fabs(p[2 + k] - 2 * p[4 + k] + p[6 + k]));
  }
  double n = std::ceil(std::sqrt(0.75 * m / tol));
  if (!(n >= 1)) return 1;
  return n > CURVE_PIECES_MAX ? CURVE_PIECES_MAX : (uint32_t)n;
}

uint32_t quad_pieces(const double *p, double tol) {
  double d = std::hypot(p[0] - 2 * p[2] + p[4], p[1] - 2 * p[3] + p[5]);
  double n = std::ceil(std::sqrt(d / (4 * tol)));
  if (!(n >= 1)) return 1;
  return n > CURVE_PIECES_MAX ? CURVE_PIECES_MAX : (uint32_t)n;
}

inline void quad_at(const double *p, double t, double *x, double *y) {
  double u = 1 - t;
  *x = u * u * p[0] + 2 * u * t * p[2] + t * t * p[4];
  *y = u * u * p[1] + 2 * u * t * p[3] + t * t * p[5];
}

inline void cubic_at(const double *p, double t, double *x, double *y) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  *x = a * p[0] + b * p[2] + c * p[4] + d * p[6];
  *y = a * p[1] + b * p[3] + c * p[5] + d * p[7];
}

}  // namespace

// ---- Context record ----------------------------------------------------------------------

struct RasterState {
  QuorlMatrix ctm;
  uint8_t *clip;  // width x height coverage, or null for no clip
  int owns_clip;  // this level allocated clip (freed on restore)
  QuorlRasterColor fill, stroke;
  double line_width;
  double shadow_dx, shadow_dy, shadow_blur;
  QuorlRasterColor shadow;
};

struct QuorlRaster {
  QuorlImage *target;
  QuorlRasterFormat format;
  uint32_t width, height;
  RasterState states[QUORL_RASTER_SAVE_MAX + 1];
  uint32_t depth;
  // Scratch, grown on demand and kept for the next call.
  double *dev;          // device points of the path being prepared
  size_t dev_capacity;  // doubles
  float *edges;         // x0, y0, x1, y1 relative to the region
  size_t edge_count, edge_capacity;
  float *cells;
  size_t cell_capacity;
  uint8_t *row;
  size_t row_capacity;
  QuorlPath stroke_path;
  double *poly;  // one flattened contour for the stroker (x, y pairs)
  size_t poly_count, poly_capacity;
  double *side;  // stroker working arrays: directions, normals, lengths (5 per segment)
  size_t side_capacity;
  int out_of_memory;
};

namespace {

template <typename T>
int grow(QuorlRaster *r, T **block, size_t *capacity, size_t need) {
  if (need <= *capacity) return 1;
  size_t cap = *capacity ? *capacity : 256;
  while (cap < need) cap *= 2;
  void *v = std::realloc(*block, cap * sizeof(T));
  if (!v) {
    r->out_of_memory = 1;
    return 0;
  }
  *block = static_cast<T *>(v);
  *capacity = cap;
  return 1;
}

struct Box {
  int64_t x0, y0, x1, y1;  // pixels [x0, x1) x [y0, y1)
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  uint64_t width() const { return (uint64_t)(x1 - x0); }
  uint64_t height() const { return (uint64_t)(y1 - y0); }
};

Box box_meet(const Box &a, const Box &b) {
  Box r{a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
        a.y1 < b.y1 ? a.y1 : b.y1};
  return r;
}

// ---- Edges and cells ---------------------------------------------------------------------

struct Prepared {
  Box region;  // pixels the coverage covers
  int any;     // 0: nothing to draw
};

void edge_push(QuorlRaster *r, float x0, float y0, float x1, float y1) {
  if (y0 == y1) return;
  if (!grow(r, &r->edges, &r->edge_capacity, (r->edge_count + 1) * 4)) return;
  float *e = r->edges + r->edge_count * 4;
  e[0] = x0;
  e[1] = y0;
  e[2] = x1;
  e[3] = y1;
  r->edge_count++;
}

// Adds a device line relative to the region w x h: clipped to 0..h in y; what lies left of the
// region becomes a vertical edge at x = 0 (the same cover to every pixel right of it), what
// lies right of it is dropped (it covers no pixel of the region).
void line_add(QuorlRaster *r, double w, double h, double x0, double y0, double x1, double y1) {
  if (y0 == y1) return;
  if ((y0 <= 0 && y1 <= 0) || (y0 >= h && y1 >= h)) return;
  if (x0 >= w && x1 >= w) return;
  // Clip in y.
  double dxdy = (x1 - x0) / (y1 - y0);
  if (y0 < 0) {
    x0 += (0 - y0) * dxdy;
    y0 = 0;
  } else if (y0 > h) {
    x0 += (h - y0) * dxdy;
    y0 = h;
  }
  if (y1 < 0) {
    x1 += (0 - y1) * dxdy;
    y1 = 0;
  } else if (y1 > h) {
    x1 += (h - y1) * dxdy;
    y1 = h;
  }
  if (y0 == y1) return;
  if (x0 <= 0 && x1 <= 0) return edge_push(r, 0, (float)y0, 0, (float)y1);
  if (x0 >= 0 && x1 >= 0 && x0 <= w && x1 <= w) return edge_push(r, (float)x0, (float)y0, (float)x1, (float)y1);
  // Split where the line crosses x = 0 and x = w.
  double ts[4] = {0, 0, 0, 1};
  int n = 1;
  double dx = x1 - x0;
  for (double edge : {0.0, w}) {
    double t = (edge - x0) / dx;
    if (t > 0 && t < 1) ts[n++] = t;
  }
  ts[n++] = 1;
  if (n == 4 && ts[1] > ts[2]) std::swap(ts[1], ts[2]);
  for (int i = 0; i + 1 < n; i++) {
    double ta = ts[i], tb = ts[i + 1];
    double ax = x0 + dx * ta, ay = y0 + (y1 - y0) * ta;
    double bx = x0 + dx * tb, by = y0 + (y1 - y0) * tb;
    double mid = (ax + bx) / 2;
    if (mid >= w) continue;
    if (mid <= 0) {
      edge_push(r, 0, (float)ay, 0, (float)by);
      continue;
    }
    ax = ax < 0 ? 0 : ax > w ? w : ax;
    bx = bx < 0 ? 0 : bx > w ? w : bx;
    edge_push(r, (float)ax, (float)ay, (float)bx, (float)by);
  }
}

// The device points of path under m into r->dev and their box (control points included).
// 0 with a message when a point is not finite or memory runs out.
int transform_points(QuorlRaster *r, const QuorlPath *path, const QuorlMatrix &m, double box[4], char *err) {
  if (!grow(r, &r->dev, &r->dev_capacity, (size_t)path->point_count * 2 + 2))
    return quorl_message_fail(err, "out of memory");
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  const double *p = path->points;
  double *d = r->dev;
  const double a = m.a, b = m.b, c = m.c, e = m.d, tx = m.tx, ty = m.ty;
  double finite = 0;
  for (uint32_t i = 0; i < path->point_count; i++) {
    double px = p[2 * i], py = p[2 * i + 1];
    double x = a * px + c * py + tx, y = b * px + e * py + ty;
    d[2 * i] = x;
    d[2 * i + 1] = y;
    finite += x * 0 + y * 0;
    x0 = x < x0 ? x : x0;
    y0 = y < y0 ? y : y0;
    x1 = x > x1 ? x : x1;
    y1 = y > y1 ? y : y1;
  }
  // x * 0 is 0 for a finite x and NaN for an infinity or a NaN (which the box would miss).
  if (!(finite == 0)) return quorl_message_fail(err, "path coordinate out of range");
  box[0] = x0;
  box[1] = y0;
  box[2] = x1;
  box[3] = y1;
  return 1;
}

Box box_of(const double b[4]) {
  // Coordinates beyond 2^52 are whole numbers already; clamp so the conversion is defined.
  auto lo = [](double v) { return (int64_t)std::floor(std::fmax(std::fmin(v, 4e15), -4e15)); };
  auto hi = [](double v) { return (int64_t)std::ceil(std::fmax(std::fmin(v, 4e15), -4e15)); };
  if (!(b[0] <= b[2])) return Box{0, 0, 0, 0};
  return Box{lo(b[0]), lo(b[1]), hi(b[2]), hi(b[3])};
}

// Flattens the transformed path (r->dev) into edges over the region; every contour is closed.
void flatten_edges(QuorlRaster *r, const QuorlPath *path, const Box &region) {
  r->edge_count = 0;
  const double ox = (double)region.x0, oy = (double)region.y0;
  const double w = (double)region.width(), h = (double)region.height();
  const double *d = r->dev;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  int open = 0;
  uint32_t pi = 0;
  for (uint32_t i = 0; i < path->count; i++) {
    uint8_t v = path->verbs[i];
    const double *p = d + (size_t)pi * 2;
    pi += (uint32_t)verb_points(v);
    switch (v) {
      case QUORL_PATH_MOVE:
        if (open) line_add(r, w, h, cx, cy, sx, sy);
        cx = sx = p[0] - ox;
        cy = sy = p[1] - oy;
        open = 1;
        break;
      case QUORL_PATH_LINE:
        line_add(r, w, h, cx, cy, p[0] - ox, p[1] - oy);
        cx = p[0] - ox;
        cy = p[1] - oy;
        break;
      case QUORL_PATH_QUAD:
      case QUORL_PATH_CUBIC: {
        int n = v == QUORL_PATH_QUAD ? 3 : 4;
        double c[8] = {cx, cy};
        double lox = cx, hix = cx, loy = cy, hiy = cy;
        for (int k = 1; k < n; k++) {
          c[2 * k] = p[2 * k - 2] - ox;
          c[2 * k + 1] = p[2 * k - 1] - oy;
          lox = c[2 * k] < lox ? c[2 * k] : lox;
          hix = c[2 * k] > hix ? c[2 * k] : hix;
          loy = c[2 * k + 1] < loy ? c[2 * k + 1] : loy;
          hiy = c[2 * k + 1] > hiy ? c[2 * k + 1] : hiy;
        }
        double ex = c[2 * n - 2], ey = c[2 * n - 1];
        // A curve wholly above, below, right or left of the region adds what its chord adds.
        if (hiy <= 0 || loy >= h || lox >= w || hix <= 0) {
          line_add(r, w, h, cx, cy, ex, ey);
        } else {
          uint32_t pieces = n == 3 ? quad_pieces_device(c) : cubic_pieces(c, FLATNESS);
          double px = cx, py = cy;
          for (uint32_t k = 1; k <= pieces; k++) {
            double x, y, t = (double)k / pieces;
            if (k == pieces) {
              x = ex;
              y = ey;
            } else if (n == 3) {
              quad_at(c, t, &x, &y);
            } else {
              cubic_at(c, t, &x, &y);
            }
            line_add(r, w, h, px, py, x, y);
            px = x;
            py = y;
          }
        }
        cx = ex;
        cy = ey;
        break;
      }
      case QUORL_PATH_CLOSE:
        line_add(r, w, h, cx, cy, sx, sy);
        cx = sx;
        cy = sy;
        open = 0;
        break;
    }
  }
  if (open) line_add(r, w, h, cx, cy, sx, sy);
}

// Adds one line's area and cover to the cells of a band (x in 0..w, y in 0..rows).
void deposit(float *cells, size_t stride, float x0, float y0, float x1, float y1) {
  float dir = 1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1;
  }
  const float dxdy = (x1 - x0) / (y1 - y0);
  float x = x0;
  const int ys = (int)y0, ye = (int)std::ceil(y1);
  for (int y = ys; y < ye; y++) {
    float *line = cells + (size_t)y * stride;
    float ylo = (float)y > y0 ? (float)y : y0;
    float yhi = (float)(y + 1) < y1 ? (float)(y + 1) : y1;
    float d = (yhi - ylo) * dir;
    float xnext = yhi == y1 ? x1 : x0 + dxdy * (yhi - y0);
    float xa = x < xnext ? x : xnext, xb = x < xnext ? xnext : x;
    // x >= 0 here, so truncation is the floor.
    int xai = (int)xa;
    float xaf = (float)xai;
    int xbi = (int)xb;
    xbi += (float)xbi < xb;
    if (xbi <= xai + 1) {
      float xmf = 0.5f * (x + xnext) - xaf;
      line[xai] += d - d * xmf;
      line[xai + 1] += d * xmf;
    } else {
      float s = 1.0f / (xb - xa);
      float x0f = xa - xaf;
      float a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
      float x1f = xb - (float)xbi + 1;
      float am = 0.5f * s * x1f * x1f;
      line[xai] += d * a0;
      if (xbi == xai + 2) {
        line[xai + 1] += d * (1 - a0 - am);
      } else {
        float a1 = s * (1.5f - x0f);
        line[xai + 1] += d * (a1 - a0);
        for (int xi = xai + 2; xi < xbi - 1; xi++) line[xi] += d * s;
        float a2 = a1 + (float)(xbi - xai - 3) * s;
        line[xbi - 1] += d * (1 - a2 - am);
      }
      line[xbi] += d * am;
    }
    x = xnext;
  }
}

// One row of coverage from its cells: the running sum is the pixel's winding integral, its
// magnitude clamped to 1 and scaled to 255, rounded half up.
void coverage_row(const float *line, uint8_t *row, size_t w) {
  size_t x = 0;
  float acc = 0;
#if defined(__SSE2__)
  // Four pixels at a time: a prefix sum within the vector, then the carry from the left.
  const __m128 one = _mm_set1_ps(1), scale = _mm_set1_ps(255), half = _mm_set1_ps(0.5f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  __m128 carry = _mm_setzero_ps();
  for (; x + 4 <= w; x += 4) {
    __m128 v = _mm_loadu_ps(line + x);
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
    v = _mm_add_ps(v, carry);
    carry = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 c = _mm_min_ps(_mm_andnot_ps(sign, v), one);
    __m128i b = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
    b = _mm_packs_epi32(b, b);
    b = _mm_packus_epi16(b, b);
    int32_t four = _mm_cvtsi128_si32(b);
    std::memcpy(row + x, &four, 4);
  }
  acc = _mm_cvtss_f32(carry);
#endif
  for (; x < w; x++) {
    acc += line[x];
    int v = (int)(std::fabs(acc) * 255 + 0.5f);
    row[x] = (uint8_t)(v < 255 ? v : 255);
  }
}

// Receives one row of coverage: the region's row y (device), columns x0 .. x0 + n.
typedef void (*RowSink)(void *user, int64_t x0, int64_t y, const uint8_t *coverage, size_t n);

// Sweeps the edges over the region band by band and hands every row to sink. 0: no memory.
int sweep(QuorlRaster *r, const Box &region, RowSink sink, void *user) {
  const size_t w = (size_t)region.width(), h = (size_t)region.height();
  const size_t stride = w + 2;
  size_t band = BAND_CELLS / stride;
  if (band < 1) band = 1;
  if (band > h) band = h;
  if (!grow(r, &r->cells, &r->cell_capacity, stride * band) || !grow(r, &r->row, &r->row_capacity, w)) return 0;
  float *cells = r->cells;
  uint8_t *row = r->row;
  for (size_t b0 = 0; b0 < h; b0 += band) {
    size_t rows = h - b0 < band ? h - b0 : band;
    std::memset(cells, 0, stride * rows * sizeof(float));
    const float fb0 = (float)b0, fb1 = (float)(b0 + rows);
    const float *e = r->edges;
    for (size_t i = 0; i < r->edge_count; i++, e += 4) {
      float x0 = e[0], y0 = e[1], x1 = e[2], y1 = e[3];
      if ((y0 <= fb0 && y1 <= fb0) || (y0 >= fb1 && y1 >= fb1)) continue;
      if (b0 != 0 || rows != h) {
        float dxdy = (x1 - x0) / (y1 - y0);
        if (y0 < fb0) x0 += (fb0 - y0) * dxdy, y0 = fb0;
        else if (y0 > fb1) x0 += (fb1 - y0) * dxdy, y0 = fb1;
        if (y1 < fb0) x1 += (fb0 - y1) * dxdy, y1 = fb0;
        else if (y1 > fb1) x1 += (fb1 - y1) * dxdy, y1 = fb1;
        if (y0 == y1) continue;
        const float fw = (float)w;
        x0 = x0 < 0 ? 0 : x0 > fw ? fw : x0;
        x1 = x1 < 0 ? 0 : x1 > fw ? fw : x1;
      }
      deposit(cells, stride, x0, y0 - fb0, x1, y1 - fb0);
    }
    for (size_t y = 0; y < rows; y++) {
      coverage_row(cells + y * stride, row, w);
      sink(user, region.x0, region.y0 + (int64_t)(b0 + y), row, w);
    }
  }
  return 1;
}

// Transforms and flattens path under m for the pixels of bound. *any = 0 when nothing lies
// there. 0 with a message on failure.
int prepare(QuorlRaster *r, const QuorlPath *path, const QuorlMatrix &m, const Box &bound, Prepared *out,
            char *err) {
  out->any = 0;
  if (!quorl_raster_path_ok(path, err)) return 0;
  if (path->count == 0) return 1;
  double b[4];
  if (!transform_points(r, path, m, b, err)) return 0;
  Box region = box_meet(box_of(b), bound);
  if (region.empty()) return 1;
  // Cover from the left reaches the region's pixels even when the path's box starts right of
  // its left edge, never otherwise: the region starts at the box.
  flatten_edges(r, path, region);
  if (r->out_of_memory) return quorl_message_fail(err, "out of memory");
  out->region = region;
  out->any = r->edge_count > 0;
  return 1;
}

// ---- Stroker -----------------------------------------------------------------------------

struct Stroker {
  QuorlRaster *r;
  QuorlPath *out;
  double h;    // half width
  double tol;  // flatness in user units
};

void poly_add(QuorlRaster *r, double x, double y) {
  if (r->poly_count > 0) {
    double px = r->poly[2 * r->poly_count - 2], py = r->poly[2 * r->poly_count - 1];
    if (px == x && py == y) return;
  }
  if (!grow(r, &r->poly, &r->poly_capacity, 2 * r->poly_count + 2)) return;
  r->poly[2 * r->poly_count] = x;
  r->poly[2 * r->poly_count + 1] = y;
  r->poly_count++;
}

inline void emit(Stroker &s, int *first, double x, double y) {
  if (*first) {
    quorl_raster_path_move_to(s.out, x, y);
    *first = 0;
  } else {
    quorl_raster_path_line_to(s.out, x, y);
  }
}

// The join at p between segments a and b on the left side: a round arc where the left is the
// outside of the turn; where it is the inside, the two offset lines' crossing when it lies on
// both segments, else through p (pieces overlapping inside the stroke, harmless to non-zero).
// An exact reversal is an outside turn when reversal_outer is set (one side only gets the cap).
void join(Stroker &s, int *first, const double *p, const double *da, const double *na, double la,
          const double *db, const double *nb, double lb, int reversal_outer) {
  const double h = s.h;
  double cross = da[0] * db[1] - da[1] * db[0];
  double dot = da[0] * db[0] + da[1] * db[1];
  if (cross == 0 && dot > 0) {
    emit(s, first, p[0] + h * na[0], p[1] + h * na[1]);
    return;
  }
  double theta = std::atan2(std::fabs(cross), dot);  // turn, 0..pi
  int outer = cross < 0 || (cross == 0 && reversal_outer);
  if (outer) {
    emit(s, first, p[0] + h * na[0], p[1] + h * na[1]);
    // Arcs are flattened four times finer than curves: their chords all fall inside.
    double tol = s.tol / 4;
    double step = tol < h ? 2 * std::acos(1 - tol / h) : PI / 2;
    double m = std::ceil(theta / step);
    uint32_t pieces = m < 1 ? 1 : m > CURVE_PIECES_MAX ? CURVE_PIECES_MAX : (uint32_t)m;
    for (uint32_t k = 1; k < pieces; k++) {
      double phi = -theta * k / pieces;  // turning clockwise from na towards nb
      double c = std::cos(phi), sn = std::sin(phi);
      emit(s, first, p[0] + h * (na[0] * c - na[1] * sn), p[1] + h * (na[0] * sn + na[1] * c));
    }
    emit(s, first, p[0] + h * nb[0], p[1] + h * nb[1]);
    return;
  }
  double reach = std::fmax(h * std::sin(theta), h * std::tan(theta / 2));
  if (theta < PI - 1e-9 && reach <= la && reach <= lb) {
    double k = h / (1 + dot);
    emit(s, first, p[0] + k * (na[0] + nb[0]), p[1] + k * (na[1] + nb[1]));
    return;
  }
  emit(s, first, p[0] + h * na[0], p[1] + h * na[1]);
  emit(s, first, p[0], p[1]);
  emit(s, first, p[0] + h * nb[0], p[1] + h * nb[1]);
}

// One side (the left of the polyline in the given order) of the contour in r->poly: n points,
// closed or not. seg holds, per segment, direction (2), normal (2) and length.
void side(Stroker &s, const double *pts, size_t n, int closed, int forward, int *first) {
  QuorlRaster *r = s.r;
  size_t segs = closed ? n : n - 1;
  double *seg = r->side;
  auto point = [&](size_t i) -> const double * { return pts + 2 * (forward ? i % n : n - 1 - i % n); };
  for (size_t i = 0; i < segs; i++) {
    const double *a = point(i), *b = point(i + 1);
    double dx = b[0] - a[0], dy = b[1] - a[1];
    double len = std::hypot(dx, dy);
    double *q = seg + 5 * i;
    q[0] = dx / len;
    q[1] = dy / len;
    q[2] = -q[1];
    q[3] = q[0];
    q[4] = len;
  }
  if (closed) {
    for (size_t j = 0; j < segs; j++) {
      const double *a = seg + 5 * ((j + segs - 1) % segs), *b = seg + 5 * j;
      join(s, first, point(j), a, a + 2, a[4], b, b + 2, b[4], forward);
    }
    return;
  }
  const double *p0 = point(0);
  emit(s, first, p0[0] + s.h * seg[2], p0[1] + s.h * seg[3]);
  for (size_t j = 1; j < segs; j++) {
    const double *a = seg + 5 * (j - 1), *b = seg + 5 * j;
    join(s, first, point(j), a, a + 2, a[4], b, b + 2, b[4], forward);
  }
  const double *pl = point(n - 1), *last = seg + 5 * (segs - 1);
  emit(s, first, pl[0] + s.h * last[2], pl[1] + s.h * last[3]);
}

// Strokes the contour gathered in r->poly into s.out.
void stroke_contour(Stroker &s, int closed) {
  QuorlRaster *r = s.r;
  size_t n = r->poly_count;
  const double *pts = r->poly;
  // Drop points too close to their neighbour to give a direction.
  double eps = s.h * 1e-9;
  size_t m = 0;
  for (size_t i = 0; i < n; i++) {
    if (m > 0 && std::hypot(pts[2 * i] - r->poly[2 * m - 2], pts[2 * i + 1] - r->poly[2 * m - 1]) <= eps) continue;
    r->poly[2 * m] = pts[2 * i];
    r->poly[2 * m + 1] = pts[2 * i + 1];
    m++;
  }
  if (closed && m > 1 && std::hypot(r->poly[2 * m - 2] - r->poly[0], r->poly[2 * m - 1] - r->poly[1]) <= eps) m--;
  r->poly_count = 0;
  if (m < 2) return;  // a point: butt caps and a closed point both draw nothing
  if (!grow(r, &r->side, &r->side_capacity, 5 * m)) return;
  int first = 1;
  side(s, r->poly, m, closed, 1, &first);
  if (closed) {
    quorl_raster_path_close(s.out);
    first = 1;
  }
  side(s, r->poly, m, closed, 0, &first);
  quorl_raster_path_close(s.out);
}

// Builds the outline of path stroked with width under m (for the flatness) into r->stroke_path.
int stroke_outline(QuorlRaster *r, const QuorlPath *path, double width, const QuorlMatrix &m, char *err) {
  QuorlPath *out = &r->stroke_path;
  quorl_raster_path_reset(out);
  double stretch = matrix_stretch(m);
  if (!(width > 0) || !std::isfinite(width) || !(stretch > 0) || !std::isfinite(stretch)) return 1;
  Stroker s{r, out, width / 2, FLATNESS / stretch};
  r->poly_count = 0;
  const double *p = path->points;
  double cx = 0, cy = 0;
  uint32_t pi = 0;
  for (uint32_t i = 0; i < path->count; i++) {
    uint8_t v = path->verbs[i];
    const double *q = p + (size_t)pi * 2;
    pi += (uint32_t)verb_points(v);
    if (v == QUORL_PATH_MOVE) {
      stroke_contour(s, 0);
      poly_add(r, q[0], q[1]);
      cx = q[0];
      cy = q[1];
    } else if (v == QUORL_PATH_LINE) {
      poly_add(r, q[0], q[1]);
      cx = q[0];
      cy = q[1];
    } else if (v == QUORL_PATH_QUAD || v == QUORL_PATH_CUBIC) {
      double c[8] = {cx, cy, q[0], q[1], q[2], q[3], v == QUORL_PATH_CUBIC ? q[4] : 0, v == QUORL_PATH_CUBIC ? q[5] : 0};
      uint32_t n = v == QUORL_PATH_QUAD ? quad_pieces(c, s.tol) : cubic_pieces(c, s.tol);
      for (uint32_t k = 1; k <= n; k++) {
        double x, y, t = (double)k / n;
        if (v == QUORL_PATH_QUAD) quad_at(c, t, &x, &y);
        else cubic_at(c, t, &x, &y);
        if (k == n) {
          x = v == QUORL_PATH_QUAD ? c[4] : c[6];
          y = v == QUORL_PATH_QUAD ? c[5] : c[7];
        }
        poly_add(r, x, y);
      }
      cx = v == QUORL_PATH_QUAD ? c[4] : c[6];
      cy = v == QUORL_PATH_QUAD ? c[5] : c[7];
    } else {
      stroke_contour(s, 1);
      // The next element continues from the contour's start (a move is added there).
    }
    if (r->out_of_memory) break;
  }
  stroke_contour(s, 0);
  if (r->out_of_memory) return quorl_message_fail(err, "out of memory");
  // Offsets of coordinates near the double range overflow: the same refusal as a transform's.
  if (out->failed && std::strcmp(out->message, "path coordinate is not finite") == 0)
    return quorl_message_fail(err, "path coordinate out of range");
  return quorl_raster_path_ok(out, err);
}

// ---- Painting ----------------------------------------------------------------------------

inline uint8_t byte_of(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return (uint8_t)(v + 0.5);
}

QuorlRasterColor clamp_color(QuorlRasterColor c) {
  auto f = [](double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; };
  return QuorlRasterColor{f(c.r), f(c.g), f(c.b), f(c.a)};
}

// Paints a colour with alpha a (0..1, coverage included) over one pixel of the format.
inline void over(uint8_t *px, QuorlRasterFormat format, const QuorlRasterColor &c, double a) {
  double keep = 1 - a;
  if (format == QUORL_RASTER_ALPHA) {
    px[0] = byte_of(255 * a + px[0] * keep);
    return;
  }
  px[0] = byte_of(c.r * 255 * a + px[0] * keep);
  px[1] = byte_of(c.g * 255 * a + px[1] * keep);
  px[2] = byte_of(c.b * 255 * a + px[2] * keep);
  px[3] = byte_of(255 * a + px[3] * keep);
}

struct PaintSink {
  QuorlRaster *r;
  QuorlRasterColor color;
  const uint8_t *clip;
};

void paint_row(void *user, int64_t x0, int64_t y, const uint8_t *cov, size_t n) {
  const PaintSink *s = static_cast<const PaintSink *>(user);
  QuorlRaster *r = s->r;
  const QuorlImage *t = r->target;
  const int bpp = r->format;
  uint8_t *px = t->pixels + (size_t)y * t->stride + (size_t)x0 * bpp;
  const uint8_t *clip = s->clip ? s->clip + (size_t)y * r->width + (size_t)x0 : nullptr;
  const double a = s->color.a;
  if (bpp == 1 && !clip && a == 1) {
    // The same bytes as the general form: (255c + v(255 - c)) / 255 never ends in a half, and
    // q / 255 = (q + 1 + (q >> 8)) >> 8 for every q up to 65534.
    // Every step fits 16 bits (q <= 65152), so the loop runs on 16-bit lanes.
    for (size_t i = 0; i < n; i++) {
      uint16_t c = cov[i];
      uint16_t q = (uint16_t)(255 * c + px[i] * (255 - c) + 127);
      px[i] = (uint8_t)((uint16_t)(q + 1 + (q >> 8)) >> 8);
    }
    return;
  }
  for (size_t i = 0; i < n; i++, px += bpp) {
    unsigned c = cov[i];
    if (c == 0) continue;
    double alpha = a * c / 255;
    if (clip) {
      if (clip[i] == 0) continue;
      alpha = alpha * clip[i] / 255;
    }
    over(px, r->format, s->color, alpha);
  }
}

// A coverage layer over a box: rows paint an alpha over it (the shadow's source) or are copied.
struct LayerSink {
  uint8_t *plane;
  Box box;
  double alpha;  // < 0: copy the coverage
};

void layer_row(void *user, int64_t x0, int64_t y, const uint8_t *cov, size_t n) {
  const LayerSink *s = static_cast<const LayerSink *>(user);
  uint8_t *px = s->plane + (size_t)(y - s->box.y0) * s->box.width() + (size_t)(x0 - s->box.x0);
  if (s->alpha < 0) {
    std::memcpy(px, cov, n);
    return;
  }
  for (size_t i = 0; i < n; i++)
    if (cov[i]) px[i] = byte_of(255 * (s->alpha * cov[i] / 255) + px[i] * (1 - s->alpha * cov[i] / 255));
}

}  // namespace

// ---- Public: paths -----------------------------------------------------------------------

void quorl_raster_path_init(QuorlPath *path) {
  if (path) std::memset(path, 0, sizeof *path);
}

void quorl_raster_path_free(QuorlPath *path) {
  if (!path) return;
  std::free(path->verbs);
  std::free(path->points);
  std::memset(path, 0, sizeof *path);
}

void quorl_raster_path_reset(QuorlPath *path) {
  if (!path) return;
  path->count = path->point_count = 0;
  path->start = 0;
  path->state = 0;
  path->failed = 0;
  path->message[0] = '\0';
}

void quorl_raster_path_move_to(QuorlPath *path, double x, double y) {
  if (!path || path->failed) return;
  double xy[2] = {x, y};
  uint32_t at = path->point_count;
  path_push(path, QUORL_PATH_MOVE, xy, 1);
  if (path->failed) return;
  path->start = at;
  path->state = 1;
}

void quorl_raster_path_line_to(QuorlPath *path, double x, double y) {
  if (!path || !path_current(path)) return;
  double xy[2] = {x, y};
  path_push(path, QUORL_PATH_LINE, xy, 1);
}

void quorl_raster_path_quad_to(QuorlPath *path, double cx, double cy, double x, double y) {
  if (!path || !path_current(path)) return;
  double xy[4] = {cx, cy, x, y};
  path_push(path, QUORL_PATH_QUAD, xy, 2);
}

void quorl_raster_path_cubic_to(QuorlPath *path, double c1x, double c1y, double c2x, double c2y, double x,
                                double y) {
  if (!path || !path_current(path)) return;
  double xy[6] = {c1x, c1y, c2x, c2y, x, y};
  path_push(path, QUORL_PATH_CUBIC, xy, 3);
}

void quorl_raster_path_close(QuorlPath *path) {
  if (!path || path->failed) return;
  if (path->state == 0) return path_fail(path, "close without a contour");
  if (path->state == 2) return;  // already closed: nothing to close
  path_push(path, QUORL_PATH_CLOSE, nullptr, 0);
  if (!path->failed) path->state = 2;
}

void quorl_raster_path_add_rounded_rect(QuorlPath *path, double x, double y, double width, double height,
                                        double rx, double ry) {
  if (!path || path->failed) return;
  if (!(width > 0) || !(height > 0)) return path_fail(path, "rounded rectangle without area");
  rx = std::fmin(std::fmax(rx, 0.0), width / 2);
  ry = std::fmin(std::fmax(ry, 0.0), height / 2);
  if (!std::isfinite(rx) || !std::isfinite(ry)) return path_fail(path, "path coordinate is not finite");
  double x1 = x + width, y1 = y + height;
  if (rx == 0 || ry == 0) {
    quorl_raster_path_move_to(path, x, y);
    quorl_raster_path_line_to(path, x1, y);
    quorl_raster_path_line_to(path, x1, y1);
    quorl_raster_path_line_to(path, x, y1);
    quorl_raster_path_close(path);
    return;
  }
  double kx = rx * KAPPA, ky = ry * KAPPA;
  quorl_raster_path_move_to(path, x + rx, y);
  quorl_raster_path_line_to(path, x1 - rx, y);
  quorl_raster_path_cubic_to(path, x1 - rx + kx, y, x1, y + ry - ky, x1, y + ry);
  quorl_raster_path_line_to(path, x1, y1 - ry);
  quorl_raster_path_cubic_to(path, x1, y1 - ry + ky, x1 - rx + kx, y1, x1 - rx, y1);
  quorl_raster_path_line_to(path, x + rx, y1);
  quorl_raster_path_cubic_to(path, x + rx - kx, y1, x, y1 - ry + ky, x, y1 - ry);
  quorl_raster_path_line_to(path, x, y + ry);
  quorl_raster_path_cubic_to(path, x, y + ry - ky, x + rx - kx, y, x + rx, y);
  quorl_raster_path_close(path);
}

void quorl_raster_path_add_path(QuorlPath *path, const QuorlPath *src, const QuorlMatrix *m) {
  if (!path || path->failed || !src || src == path) return;
  if (src->failed) return path_fail(path, src->message);
  uint32_t pi = 0;
  for (uint32_t i = 0; i < src->count && !path->failed; i++) {
    uint8_t v = src->verbs[i];
    int n = verb_points(v);
    double xy[6];
    for (int k = 0; k < n; k++) {
      double x = src->points[(size_t)(pi + k) * 2], y = src->points[(size_t)(pi + k) * 2 + 1];
      if (m) apply(*m, x, y, &x, &y);
      xy[2 * k] = x;
      xy[2 * k + 1] = y;
    }
    pi += (uint32_t)n;
    switch (v) {
      case QUORL_PATH_MOVE: quorl_raster_path_move_to(path, xy[0], xy[1]); break;
      case QUORL_PATH_LINE: quorl_raster_path_line_to(path, xy[0], xy[1]); break;
      case QUORL_PATH_QUAD: quorl_raster_path_quad_to(path, xy[0], xy[1], xy[2], xy[3]); break;
      case QUORL_PATH_CUBIC: quorl_raster_path_cubic_to(path, xy[0], xy[1], xy[2], xy[3], xy[4], xy[5]); break;
      default: quorl_raster_path_close(path); break;
    }
  }
}

int quorl_raster_path_empty(const QuorlPath *path) { return !path || path->failed || path->count == 0; }

uint32_t quorl_raster_path_count(const QuorlPath *path) { return !path || path->failed ? 0 : path->count; }

int quorl_raster_path_bounds(const QuorlPath *path, QuorlRect *box) {
  if (box) *box = QuorlRect{0, 0, 0, 0};
  if (!box || quorl_raster_path_empty(path)) return 0;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  double cx = 0, cy = 0;
  uint32_t pi = 0;
  for (uint32_t i = 0; i < path->count; i++) {
    uint8_t v = path->verbs[i];
    const double *p = path->points + (size_t)pi * 2;
    int n = verb_points(v);
    pi += (uint32_t)n;
    if (n == 0) continue;
    const double *e = p + 2 * (n - 1);
    x0 = std::fmin(x0, e[0]);
    x1 = std::fmax(x1, e[0]);
    y0 = std::fmin(y0, e[1]);
    y1 = std::fmax(y1, e[1]);
    if (v == QUORL_PATH_QUAD) {
      quad_extent(cx, p[0], p[2], &x0, &x1);
      quad_extent(cy, p[1], p[3], &y0, &y1);
    } else if (v == QUORL_PATH_CUBIC) {
      cubic_extent(cx, p[0], p[2], p[4], &x0, &x1);
      cubic_extent(cy, p[1], p[3], p[5], &y0, &y1);
    }
    cx = e[0];
    cy = e[1];
  }
  *box = QuorlRect{x0, y0, x1 - x0, y1 - y0};
  return 1;
}

uint32_t quorl_raster_path_walk(const QuorlPath *path, QuorlPathVisit visit, void *user) {
  if (!visit || quorl_raster_path_empty(path)) return 0;
  uint32_t pi = 0;
  for (uint32_t i = 0; i < path->count; i++) {
    uint8_t v = path->verbs[i];
    const double *p = path->points + (size_t)pi * 2;
    pi += (uint32_t)verb_points(v);
    if (!visit(user, (QuorlPathVerb)v, p)) return i + 1;
  }
  return path->count;
}

int quorl_raster_path_ok(const QuorlPath *path, char *err) {
  if (!path) return quorl_message_fail(err, "no path");
  if (path->failed) return quorl_message_fail(err, "%s", path->message);
  return 1;
}

// ---- Public: matrices --------------------------------------------------------------------

QuorlMatrix quorl_raster_matrix_identity() { return QuorlMatrix{1, 0, 0, 1, 0, 0}; }

QuorlMatrix quorl_raster_matrix_concat(const QuorlMatrix &f, const QuorlMatrix &s) {
  QuorlMatrix r;
  r.a = s.a * f.a + s.c * f.b;
  r.b = s.b * f.a + s.d * f.b;
  r.c = s.a * f.c + s.c * f.d;
  r.d = s.b * f.c + s.d * f.d;
  r.tx = s.a * f.tx + s.c * f.ty + s.tx;
  r.ty = s.b * f.tx + s.d * f.ty + s.ty;
  return r;
}

QuorlMatrix quorl_raster_matrix_translate(double tx, double ty) { return QuorlMatrix{1, 0, 0, 1, tx, ty}; }
QuorlMatrix quorl_raster_matrix_scale(double sx, double sy) { return QuorlMatrix{sx, 0, 0, sy, 0, 0}; }
QuorlMatrix quorl_raster_matrix_rotate(double t) {
  double c = std::cos(t), s = std::sin(t);
  return QuorlMatrix{c, s, -s, c, 0, 0};
}

// ---- Public: context ---------------------------------------------------------------------

QuorlRaster *quorl_raster_create(QuorlImage *target, QuorlRasterFormat format, char *err) {
  if (!target || !target->pixels || target->width == 0 || target->height == 0)
    return quorl_message_fail(err, "raster target is empty"), nullptr;
  if (format != QUORL_RASTER_ALPHA && format != QUORL_RASTER_RGBA)
    return quorl_message_fail(err, "raster format is unknown"), nullptr;
  if (target->width > QUORL_RASTER_SIDE_MAX || target->height > QUORL_RASTER_SIDE_MAX)
    return quorl_message_fail(err, "raster target is larger than %u pixels a side", QUORL_RASTER_SIDE_MAX),
           nullptr;
  uint64_t row = (uint64_t)target->width * (uint64_t)format;
  if (format == QUORL_RASTER_RGBA ? target->stride != row : (target->stride < row || target->stride >= 4 * row))
    return quorl_message_fail(err, "raster target stride does not suit its format"), nullptr;
  QuorlRaster *r = static_cast<QuorlRaster *>(std::calloc(1, sizeof(QuorlRaster)));
  if (!r) return quorl_message_fail(err, "out of memory"), nullptr;
  r->target = target;
  r->format = format;
  r->width = target->width;
  r->height = target->height;
  RasterState &s = r->states[0];
  s.ctm = quorl_raster_matrix_identity();
  s.fill = s.stroke = QuorlRasterColor{0, 0, 0, 1};
  s.line_width = 1;
  return r;
}

void quorl_raster_destroy(QuorlRaster *r) {
  if (!r) return;
  for (uint32_t i = 0; i <= r->depth; i++)
    if (r->states[i].owns_clip) std::free(r->states[i].clip);
  std::free(r->dev);
  std::free(r->edges);
  std::free(r->cells);
  std::free(r->row);
  std::free(r->poly);
  std::free(r->side);
  quorl_raster_path_free(&r->stroke_path);
  std::free(r);
}

int quorl_raster_save(QuorlRaster *r, char *err) {
  if (!r) return quorl_message_fail(err, "no raster");
  if (r->depth >= QUORL_RASTER_SAVE_MAX) return quorl_message_fail(err, "raster state saved too deeply");
  r->states[r->depth + 1] = r->states[r->depth];
  r->depth++;
  r->states[r->depth].owns_clip = 0;
  return 1;
}

int quorl_raster_restore(QuorlRaster *r, char *err) {
  if (!r) return quorl_message_fail(err, "no raster");
  if (r->depth == 0) return quorl_message_fail(err, "raster state restored without a save");
  RasterState &s = r->states[r->depth];
  if (s.owns_clip) std::free(s.clip);
  r->depth--;
  return 1;
}

QuorlMatrix quorl_raster_ctm(const QuorlRaster *r) {
  return r ? r->states[r->depth].ctm : quorl_raster_matrix_identity();
}

void quorl_raster_concat(QuorlRaster *r, const QuorlMatrix &m) {
  if (!r) return;
  RasterState &s = r->states[r->depth];
  s.ctm = quorl_raster_matrix_concat(m, s.ctm);
}

void quorl_raster_translate(QuorlRaster *r, double tx, double ty) {
  quorl_raster_concat(r, quorl_raster_matrix_translate(tx, ty));
}
void quorl_raster_scale(QuorlRaster *r, double sx, double sy) { quorl_raster_concat(r, quorl_raster_matrix_scale(sx, sy)); }
void quorl_raster_rotate(QuorlRaster *r, double t) { quorl_raster_concat(r, quorl_raster_matrix_rotate(t)); }

void quorl_raster_set_fill(QuorlRaster *r, QuorlRasterColor c) {
  if (r) r->states[r->depth].fill = clamp_color(c);
}
void quorl_raster_set_stroke(QuorlRaster *r, QuorlRasterColor c) {
  if (r) r->states[r->depth].stroke = clamp_color(c);
}
void quorl_raster_set_line_width(QuorlRaster *r, double width) {
  if (r) r->states[r->depth].line_width = width;
}

void quorl_raster_set_shadow(QuorlRaster *r, double dx, double dy, double blur, QuorlRasterColor color) {
  if (!r) return;
  RasterState &s = r->states[r->depth];
  s.shadow_dx = std::isfinite(dx) ? dx : 0;
  s.shadow_dy = std::isfinite(dy) ? dy : 0;
  s.shadow_blur = blur > 0 ? (blur < QUORL_RASTER_BLUR_MAX ? blur : QUORL_RASTER_BLUR_MAX) : 0;
  s.shadow = clamp_color(color);
}

// ---- Public: drawing ---------------------------------------------------------------------

namespace {

Box target_box(const QuorlRaster *r) { return Box{0, 0, (int64_t)r->width, (int64_t)r->height}; }

// Paints the prepared coverage in color through the clip.
int paint_prepared(QuorlRaster *r, const Prepared &p, QuorlRasterColor color, char *err) {
  if (!p.any || color.a == 0) return 1;
  PaintSink sink{r, color, r->states[r->depth].clip};
  if (!sweep(r, p.region, paint_row, &sink)) return quorl_message_fail(err, "out of memory");
  return 1;
}

// The shadow of a fill and/or stroke: their alpha, as painted together on a clear layer moved
// by the offset, blurred and painted in the shadow colour beneath what is drawn next.
int draw_shadow(QuorlRaster *r, const QuorlPath *fill, const QuorlPath *stroke, char *err) {
  const RasterState &s = r->states[r->depth];
  const uint32_t radius = (uint32_t)std::ceil(s.shadow_blur);
  const int64_t reach = 3 * (int64_t)radius;
  QuorlMatrix m = quorl_raster_matrix_concat(s.ctm, quorl_raster_matrix_translate(s.shadow_dx, s.shadow_dy));
  // What lies beyond the target by more than the blur's reach adds nothing to it.
  Box bound{-reach, -reach, (int64_t)r->width + reach, (int64_t)r->height + reach};
  const QuorlPath *paths[2] = {fill, stroke};
  double alphas[2] = {s.fill.a, s.stroke.a};
  Box layer{0, 0, 0, 0};
  for (int k = 0; k < 2; k++) {
    if (!paths[k] || paths[k]->count == 0 || alphas[k] == 0) continue;
    double b[4];
    if (!transform_points(r, paths[k], m, b, err)) return 0;
    Box bb = box_of(b);
    bb = Box{bb.x0 - reach, bb.y0 - reach, bb.x1 + reach, bb.y1 + reach};
    bb = box_meet(bb, bound);
    if (bb.empty()) continue;
    if (layer.empty()) layer = bb;
    else layer = Box{std::min(layer.x0, bb.x0), std::min(layer.y0, bb.y0), std::max(layer.x1, bb.x1),
                     std::max(layer.y1, bb.y1)};
  }
  if (layer.empty()) return 1;
  const size_t lw = (size_t)layer.width(), lh = (size_t)layer.height();
  uint8_t *plane = static_cast<uint8_t *>(std::calloc(lw * lh, 2));
  uint32_t *sums = static_cast<uint32_t *>(std::malloc(lw * sizeof(uint32_t)));
  if (!plane || !sums) {
    std::free(plane);
    std::free(sums);
    return quorl_message_fail(err, "out of memory");
  }
  int ok = 1;
  for (int k = 0; k < 2 && ok; k++) {
    if (!paths[k] || alphas[k] == 0) continue;
    Prepared p;
    ok = prepare(r, paths[k], m, layer, &p, err);
    if (!ok || !p.any) continue;
    LayerSink sink{plane, layer, alphas[k]};
    if (!sweep(r, p.region, layer_row, &sink)) ok = quorl_message_fail(err, "out of memory");
  }
  if (ok) {
    ynk_art::blur(plane, plane + lw * lh, (uint32_t)lw, (uint32_t)lh, radius, sums);
    Box on = box_meet(layer, target_box(r));
    PaintSink paint{r, s.shadow, s.clip};
    for (int64_t y = on.y0; !on.empty() && y < on.y1; y++)
      paint_row(&paint, on.x0, y, plane + (size_t)(y - layer.y0) * lw + (size_t)(on.x0 - layer.x0), (size_t)on.width());
  }
  std::free(plane);
  std::free(sums);
  return ok;
}

}  // namespace

int quorl_raster_draw_path(QuorlRaster *r, const QuorlPath *path, QuorlRasterDraw mode, char *err) {
  if (!r) return quorl_message_fail(err, "no raster");
  if (!quorl_raster_path_ok(path, err)) return 0;
  if (mode != QUORL_RASTER_FILL && mode != QUORL_RASTER_STROKE && mode != QUORL_RASTER_FILL_STROKE)
    return quorl_message_fail(err, "unknown drawing mode");
  r->out_of_memory = 0;
  const RasterState &s = r->states[r->depth];
  const int fills = mode & QUORL_RASTER_FILL, strokes = (mode & QUORL_RASTER_STROKE) != 0;
  if (strokes && !stroke_outline(r, path, s.line_width, s.ctm, err)) return 0;
  const QuorlPath *stroke = strokes ? &r->stroke_path : nullptr;
  if (s.shadow.a > 0 && !draw_shadow(r, fills ? path : nullptr, stroke, err)) return 0;
  Prepared p;
  if (fills) {
    if (!prepare(r, path, s.ctm, target_box(r), &p, err) || !paint_prepared(r, p, s.fill, err)) return 0;
  }
  if (strokes) {
    if (!prepare(r, stroke, s.ctm, target_box(r), &p, err) || !paint_prepared(r, p, s.stroke, err)) return 0;
  }
  return 1;
}

int quorl_raster_clip(QuorlRaster *r, const QuorlPath *path, char *err) {
  if (!r) return quorl_message_fail(err, "no raster");
  r->out_of_memory = 0;
  RasterState &s = r->states[r->depth];
  const size_t n = (size_t)r->width * r->height;
  uint8_t *plane = static_cast<uint8_t *>(std::calloc(n, 1));
  if (!plane) return quorl_message_fail(err, "out of memory");
  Prepared p;
  if (!prepare(r, path, s.ctm, target_box(r), &p, err)) {
    std::free(plane);
    return 0;
  }
  if (p.any) {
    LayerSink sink{plane, target_box(r), -1};
    if (!sweep(r, p.region, layer_row, &sink)) {
      std::free(plane);
      return quorl_message_fail(err, "out of memory");
    }
  }
  if (s.clip)
    for (size_t i = 0; i < n; i++) plane[i] = (uint8_t)((plane[i] * s.clip[i] + 127) / 255);
  if (s.owns_clip) std::free(s.clip);
  s.clip = plane;
  s.owns_clip = 1;
  return 1;
}

int quorl_raster_linear_gradient(QuorlRaster *r, const QuorlRasterStop *stops, uint32_t count, double x0,
                                 double y0, double x1, double y1, unsigned extend, char *err) {
  if (!r) return quorl_message_fail(err, "no raster");
  if (!stops || count == 0) return quorl_message_fail(err, "gradient without stops");
  if (count > QUORL_RASTER_STOPS_MAX)
    return quorl_message_fail(err, "gradient has more than %u stops", QUORL_RASTER_STOPS_MAX);
  QuorlRasterColor colors[QUORL_RASTER_STOPS_MAX];
  for (uint32_t i = 0; i < count; i++) {
    double pos = stops[i].position;
    if (!(pos >= 0 && pos <= 1) || (i > 0 && pos < stops[i - 1].position))
      return quorl_message_fail(err, "gradient stops out of order");
    colors[i] = clamp_color(stops[i].color);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return quorl_message_fail(err, "gradient point is not finite");
  const RasterState &s = r->states[r->depth];
  QuorlMatrix inv;
  double vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
  if (!(len2 > 0) || !std::isfinite(len2) || !matrix_invert(s.ctm, &inv)) return 1;  // nothing to paint
  // t is affine in the device position: t = ta x + tb y + tc at a pixel centre (x, y).
  double ta = (inv.a * vx + inv.b * vy) / len2, tb = (inv.c * vx + inv.d * vy) / len2;
  double tc = ((inv.tx - x0) * vx + (inv.ty - y0) * vy) / len2;
  const QuorlImage *t = r->target;
  const int bpp = r->format;
  for (uint32_t y = 0; y < r->height; y++) {
    uint8_t *px = t->pixels + (size_t)y * t->stride;
    const uint8_t *clip = s.clip ? s.clip + (size_t)y * r->width : nullptr;
    for (uint32_t x = 0; x < r->width; x++, px += bpp) {
      unsigned cover = clip ? clip[x] : 255;
      if (cover == 0) continue;
      double v = ta * (x + 0.5) + tb * (y + 0.5) + tc;
      if (v < 0 && !(extend & QUORL_RASTER_EXTEND_START)) continue;
      if (v > 1 && !(extend & QUORL_RASTER_EXTEND_END)) continue;
      QuorlRasterColor c;
      if (v <= stops[0].position) {
        c = colors[0];
      } else if (v >= stops[count - 1].position) {
        c = colors[count - 1];
      } else {
        uint32_t i = 1;
        while (stops[i].position < v) i++;
        double a = stops[i - 1].position, b = stops[i].position;
        double f = b > a ? (v - a) / (b - a) : 1;
        const QuorlRasterColor &p = colors[i - 1], &q = colors[i];
        c = QuorlRasterColor{p.r + (q.r - p.r) * f, p.g + (q.g - p.g) * f, p.b + (q.b - p.b) * f,
                             p.a + (q.a - p.a) * f};
      }
      if (c.a == 0) continue;
      over(px, r->format, c, c.a * cover / 255);
    }
  }
  return 1;
}
