// Byte-plane primitives of text art, written once for the compositor, the mask transforms, the
// surface effects and the ink functions: bilinear sampling, source-over of a straight colour,
// the chamfer distance variants, the three-pass box blur, the count table, the colour ramp and
// the soft dilation (the direct form and a fast form that yields the same bytes).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/ynk_art_internal.h"

namespace ynk_art {

double bilinear(const uint8_t *p, size_t stride, uint32_t w, uint32_t h, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return 0;
  double fi = std::floor(x), fj = std::floor(y);
  if (fi < -2 || fj < -2 || fi > (double)w + 1 || fj > (double)h + 1) return 0;
  int64_t i = (int64_t)fi, j = (int64_t)fj;
  double fx = x - fi, fy = y - fj;
  auto at = [&](int64_t a, int64_t b) -> double {
    if (a < 0 || b < 0 || a >= (int64_t)w || b >= (int64_t)h) return 0;
    return p[(size_t)b * stride + (size_t)a];
  };
  return (1 - fy) * ((1 - fx) * at(i, j) + fx * at(i + 1, j)) +
         fy * ((1 - fx) * at(i, j + 1) + fx * at(i + 1, j + 1));
}

void over(uint8_t *px, double r, double g, double b, double a, unsigned coverage) {
  if (a == 0 || coverage == 0) return;
  double alpha = a * coverage / 255;
  double keep = 1 - alpha;
  px[0] = byte_of(r * 255 * alpha + px[0] * keep);
  px[1] = byte_of(g * 255 * alpha + px[1] * keep);
  px[2] = byte_of(b * 255 * alpha + px[2] * keep);
  px[3] = byte_of(255 * alpha + px[3] * keep);
}

void chamfer(float *d, uint32_t w, uint32_t h, ChamferKind kind) {
  const float diag_f = 1.414214f;
  const double diag_d = 1.414214;
  if (kind == CHAMFER_BAND) {
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) {
        float v = d[(size_t)y * w + x];
        if (x > 0) v = std::fmin(v, d[(size_t)y * w + x - 1] + 1.0f);
        if (y > 0) {
          const float *up = d + (size_t)(y - 1) * w;
          v = std::fmin(v, up[x] + 1.0f);
          if (x > 0) v = std::fmin(v, up[x - 1] + diag_f);
          if (x + 1 < w) v = std::fmin(v, up[x + 1] + diag_f);
        }
        d[(size_t)y * w + x] = v;
      }
    for (uint32_t y = h; y-- > 0;)
      for (uint32_t x = w; x-- > 0;) {
        float v = d[(size_t)y * w + x];
        if (x + 1 < w) v = std::fmin(v, d[(size_t)y * w + x + 1] + 1.0f);
        if (y + 1 < h) {
          const float *dn = d + (size_t)(y + 1) * w;
          v = std::fmin(v, dn[x] + 1.0f);
          if (x > 0) v = std::fmin(v, dn[x - 1] + diag_f);
          if (x + 1 < w) v = std::fmin(v, dn[x + 1] + diag_f);
        }
        d[(size_t)y * w + x] = v;
      }
    return;
  }
  if (w < 3 || h < 3) return;
  const bool mixed = kind == CHAMFER_JELLY;
  // Interior pixels only, so every neighbour lies inside the plane.
  for (uint32_t y = 1; y + 1 < h; y++) {
    float *row = d + (size_t)y * w;
    const float *up = row - w;
    for (uint32_t x = 1; x + 1 < w; x++) {
      if (mixed) {
        double v = std::fmin(std::fmin(row[x], row[x - 1] + 1.0f), up[x] + 1.0f);
        v = std::fmin(v, (double)up[x - 1] + diag_d);
        v = std::fmin(v, (double)up[x + 1] + diag_d);
        row[x] = (float)v;
      } else {
        float v = std::fmin(std::fmin(row[x], row[x - 1] + 1.0f), up[x] + 1.0f);
        v = std::fmin(v, up[x - 1] + diag_f);
        row[x] = std::fmin(v, up[x + 1] + diag_f);
      }
    }
  }
  for (uint32_t y = h - 1; y-- > 1;) {
    float *row = d + (size_t)y * w;
    const float *dn = row + w;
    for (uint32_t x = w - 1; x-- > 1;) {
      if (mixed) {
        double v = std::fmin(std::fmin(row[x], row[x + 1] + 1.0f), dn[x] + 1.0f);
        v = std::fmin(v, (double)dn[x - 1] + diag_d);
        v = std::fmin(v, (double)dn[x + 1] + diag_d);
        row[x] = (float)v;
      } else {
        float v = std::fmin(std::fmin(row[x], row[x + 1] + 1.0f), dn[x] + 1.0f);
        v = std::fmin(v, dn[x - 1] + diag_f);
        row[x] = std::fmin(v, dn[x + 1] + diag_f);
      }
    }
  }
}

namespace {

// floor(sum / (2r + 1)) as a multiply and a shift; exact for every sum of 255-bounded samples.
struct Divider {
  uint64_t m;
  explicit Divider(uint32_t r) : m(((uint64_t)1 << 32) / (2 * (uint64_t)r + 1) + 1) {
    uint64_t d = 2 * (uint64_t)r + 1;
    if ((((uint64_t)1 << 32) % d) == 0) m--;  // ceil, not ceil + 1, when d divides 2^32
  }
  uint8_t operator()(uint32_t sum) const { return (uint8_t)(((uint64_t)sum * m) >> 32); }
};

// One horizontal pass of C-channel pixels from src into dst.
template <int C>
void box_rows(const uint8_t *src, uint8_t *dst, uint32_t w, uint32_t h, uint32_t r, const Divider &div) {
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t *in = src + (size_t)y * w * C;
    uint8_t *out = dst + (size_t)y * w * C;
    for (int c = 0; c < C; c++) {
      uint32_t sum = 0;
      uint32_t last = r < w - 1 ? r : w - 1;
      for (uint32_t i = 0; i <= last; i++) sum += in[(size_t)i * C + c];
      for (uint32_t i = 0; i < w; i++) {
        out[(size_t)i * C + c] = div(sum);
        if (i >= r) sum -= in[(size_t)(i - r) * C + c];
        if ((uint64_t)i + r + 1 < w) sum += in[(size_t)(i + r + 1) * C + c];
      }
    }
  }
}

// One vertical pass from src into dst; sums holds C x w running column sums, or is null.
template <int C>
void box_columns(const uint8_t *src, uint8_t *dst, uint32_t w, uint32_t h, uint32_t r,
                 const Divider &div, uint32_t *sums) {
  const size_t line = (size_t)w * C;
  uint32_t last = r < h - 1 ? r : h - 1;
  if (sums) {
    std::memset(sums, 0, line * sizeof *sums);
    for (uint32_t y = 0; y <= last; y++)
      for (size_t k = 0; k < line; k++) sums[k] += src[(size_t)y * line + k];
    for (uint32_t y = 0; y < h; y++) {
      uint8_t *out = dst + (size_t)y * line;
      for (size_t k = 0; k < line; k++) out[k] = div(sums[k]);
      if (y >= r) {
        const uint8_t *gone = src + (size_t)(y - r) * line;
        for (size_t k = 0; k < line; k++) sums[k] -= gone[k];
      }
      if ((uint64_t)y + r + 1 < h) {
        const uint8_t *come = src + (size_t)(y + r + 1) * line;
        for (size_t k = 0; k < line; k++) sums[k] += come[k];
      }
    }
    return;
  }
  for (size_t k = 0; k < line; k++) {
    uint32_t sum = 0;
    for (uint32_t y = 0; y <= last; y++) sum += src[(size_t)y * line + k];
    for (uint32_t y = 0; y < h; y++) {
      dst[(size_t)y * line + k] = div(sum);
      if (y >= r) sum -= src[(size_t)(y - r) * line + k];
      if ((uint64_t)y + r + 1 < h) sum += src[(size_t)(y + r + 1) * line + k];
    }
  }
}

template <int C>
void blur_planes(uint8_t *plane, uint8_t *scratch, uint32_t w, uint32_t h, uint32_t r, uint32_t *sums) {
  if (r == 0 || w == 0 || h == 0) return;
  Divider div(r);
  for (int pass = 0; pass < 3; pass++) {
    box_rows<C>(plane, scratch, w, h, r, div);
    box_columns<C>(scratch, plane, w, h, r, div, sums);
  }
}

}  // namespace

void blur(uint8_t *plane, uint8_t *scratch, uint32_t w, uint32_t h, uint32_t r, uint32_t *sums) {
  blur_planes<1>(plane, scratch, w, h, r, sums);
}

void blur_rgba(uint8_t *plane, uint8_t *scratch, uint32_t w, uint32_t h, uint32_t r, uint32_t *sums) {
  blur_planes<4>(plane, scratch, w, h, r, sums);
}

void count_table(const uint8_t *p, uint32_t w, uint32_t h, uint32_t *n) {
  const size_t tw = (size_t)w + 1;
  std::memset(n, 0, tw * sizeof *n);
  for (uint32_t y = 0; y < h; y++) {
    uint32_t *above = n + (size_t)y * tw, *row = above + tw;
    row[0] = 0;
    for (uint32_t x = 0; x < w; x++)
      row[x + 1] = row[x] + above[x + 1] - above[x] + (p[(size_t)y * w + x] != 0);
  }
}

namespace {

struct Offset {
  int32_t dx, dy;
  double weight;
};

double disc_weight(double rho, int32_t dx, int32_t dy) {
  double v = rho + 1 - std::sqrt((double)(dx * dx + dy * dy));
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// The disc of offsets with a positive weight, ordered by dy then dx; null when out of memory.
Offset *disc(double rho, int32_t e, size_t *count) {
  size_t side = 2 * (size_t)e + 1;
  Offset *t = static_cast<Offset *>(std::malloc(side * side * sizeof(Offset)));
  if (!t) return nullptr;
  size_t n = 0;
  for (int32_t dy = -e; dy <= e; dy++)
    for (int32_t dx = -e; dx <= e; dx++) {
      if (dx == 0 && dy == 0) continue;
      double wt = disc_weight(rho, dx, dy);
      if (wt > 0) t[n++] = {dx, dy, wt};
    }
  *count = n;
  return t;
}

}  // namespace

void grow_counted(const uint8_t *src, const uint32_t *counts, uint8_t *dst, uint32_t w, uint32_t h,
                  double rho) {
  const int32_t e = (int32_t)std::ceil(rho);
  size_t n = 0;
  Offset *table = disc(rho, e, &n);
  const size_t tw = (size_t)w + 1;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      if (counts) {
        size_t x0 = x >= (uint32_t)e ? x - e : 0, y0 = y >= (uint32_t)e ? y - e : 0;
        size_t x1 = (size_t)x + e + 1 < w ? (size_t)x + e + 1 : w;
        size_t y1 = (size_t)y + e + 1 < h ? (size_t)y + e + 1 : h;
        uint32_t inked = counts[y1 * tw + x1] - counts[y0 * tw + x1] - counts[y1 * tw + x0] +
                         counts[y0 * tw + x0];
        if (inked == 0) {
          dst[(size_t)y * w + x] = 0;
          continue;
        }
      }
      double v = src[(size_t)y * w + x];
      auto tap = [&](int32_t dx, int32_t dy, double wt) {
        int64_t nx = (int64_t)x + dx, ny = (int64_t)y + dy;
        if (nx < 0 || ny < 0 || nx >= (int64_t)w || ny >= (int64_t)h) return;
        double s = wt * src[(size_t)ny * w + (size_t)nx];
        if (s > v) v = s;
      };
      if (table) {
        for (size_t k = 0; k < n && v < 255; k++) tap(table[k].dx, table[k].dy, table[k].weight);
      } else {
        for (int32_t dy = -e; dy <= e && v < 255; dy++)
          for (int32_t dx = -e; dx <= e && v < 255; dx++) {
            if (dx == 0 && dy == 0) continue;
            double wt = disc_weight(rho, dx, dy);
            if (wt > 0) tap(dx, dy, wt);
          }
      }
      dst[(size_t)y * w + x] = byte_of(v);
    }
  std::free(table);
}

namespace {

constexpr uint32_t FAR = 0xffffffffu;  // no full pixel in reach

// Exact squared Euclidean distance from every pixel to the nearest pixel of value 255, by a
// column pass and a lower envelope of parabolas per row. FAR where a row and its columns have none.
void full_distance(const uint8_t *src, uint32_t w, uint32_t h, uint32_t *out, int64_t *f, int32_t *v,
                   double *z) {
  for (uint32_t x = 0; x < w; x++) {
    uint32_t run = FAR;
    for (uint32_t y = 0; y < h; y++) {
      if (src[(size_t)y * w + x] == 255) run = 0;
      else if (run != FAR) run++;
      out[(size_t)y * w + x] = run;
    }
    run = FAR;
    for (uint32_t y = h; y-- > 0;) {
      uint32_t &cell = out[(size_t)y * w + x];
      if (cell == 0) run = 0;
      else if (run != FAR) run++;
      if (run < cell) cell = run;
    }
  }
  for (uint32_t y = 0; y < h; y++) {
    uint32_t *row = out + (size_t)y * w;
    int k = -1;
    for (uint32_t q = 0; q < w; q++) {
      if (row[q] == FAR) continue;
      f[q] = (int64_t)row[q] * row[q];
      if (k < 0) {
        k = 0;
        v[0] = (int32_t)q;
        z[0] = -INFINITY;
        z[1] = INFINITY;
        continue;
      }
      double s;
      for (;;) {
        int64_t p = v[k];
        s = (double)((f[q] + (int64_t)q * q) - (f[p] + p * p)) / (double)(2 * ((int64_t)q - p));
        if (s > z[k]) break;
        k--;
      }
      k++;
      v[k] = (int32_t)q;
      z[k] = s;
      z[k + 1] = INFINITY;
    }
    if (k < 0) {
      for (uint32_t q = 0; q < w; q++) row[q] = FAR;
      continue;
    }
    int j = 0;
    for (uint32_t q = 0; q < w; q++) {
      while (z[j + 1] < (double)q) j++;
      int64_t dq = (int64_t)q - v[j];
      row[q] = (uint32_t)(dq * dq + f[v[j]]);
    }
  }
}

}  // namespace

int grow_fast(const uint8_t *src, uint8_t *dst, uint32_t w, uint32_t h, double rho, uint32_t *work) {
  const int32_t e = (int32_t)std::ceil(rho);
  if (e <= 0) {
    std::memcpy(dst, src, (size_t)w * h);
    return 1;
  }
  size_t n = 0;
  Offset *table = disc(rho, e, &n);
  int64_t *f = static_cast<int64_t *>(std::malloc((size_t)w * sizeof(int64_t)));
  int32_t *v = static_cast<int32_t *>(std::malloc((size_t)w * sizeof(int32_t)));
  double *z = static_cast<double *>(std::malloc(((size_t)w + 1) * sizeof(double)));
  if (!table || !f || !v || !z) {
    std::free(table);
    std::free(f);
    std::free(v);
    std::free(z);
    return 0;
  }
  // Full pixels: the weight falls with distance, so the nearest one gives their largest tap.
  full_distance(src, w, h, work, f, v, z);
  for (size_t i = 0, total = (size_t)w * h; i < total; i++) {
    uint8_t out = src[i];
    uint32_t d2 = work[i];
    if (out < 255 && d2 != FAR && d2 > 0) {
      double wt = rho + 1 - std::sqrt((double)d2);
      wt = wt < 0 ? 0 : (wt > 1 ? 1 : wt);
      uint8_t tap = byte_of(wt * 255);
      if (tap > out) out = tap;
    }
    dst[i] = out;
  }
  // Partial pixels scatter their weighted value over the disc. Rounding is monotone, so the max
  // of rounded taps equals the rounded max the direct form takes.
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t s = src[(size_t)y * w + x];
      if (s == 0 || s == 255) continue;
      for (size_t k = 0; k < n; k++) {
        int64_t px = (int64_t)x - table[k].dx, py = (int64_t)y - table[k].dy;
        if (px < 0 || py < 0 || px >= (int64_t)w || py >= (int64_t)h) continue;
        uint8_t &cell = dst[(size_t)py * w + (size_t)px];
        if (cell == 255) continue;
        uint8_t tap = byte_of(table[k].weight * s);
        if (tap > cell) cell = tap;
      }
    }
  std::free(table);
  std::free(f);
  std::free(v);
  std::free(z);
  return 1;
}

YNKColor gradient(const YNKTextDesign *design, double t) {
  const YNKArtStyle &s = design->style;
  YNKGradientStop two[2] = {{0, s.top}, {1, s.bottom}};
  const YNKGradientStop *stops = two;
  uint32_t n = 2;
  if (s.gradient_count >= 2 && s.gradient_count <= YNK_ART_GRADIENT_STOPS_MAX) {
    stops = s.gradient;
    n = s.gradient_count;
  }
  if (t <= stops[0].position) return stops[0].color;
  for (uint32_t k = 1; k < n; k++) {
    if (t <= stops[k].position) {
      const YNKColor &a = stops[k - 1].color, &b = stops[k].color;
      double f = (t - stops[k - 1].position) / (stops[k].position - stops[k - 1].position);
      return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
    }
  }
  return stops[n - 1].color;
}

}  // namespace ynk_art
