// Byte-plane primitives of text art, written once for the compositor, the mask transforms, the
// surface effects and the ink functions: bilinear sampling, source-over of a straight colour,
// the chamfer distance variants, the three-pass box blur, the count table, the colour ramp and
// the soft dilation (the direct form and a fast form that yields the same bytes).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/ynk_art_internal.h"

namespace ynk_art {

long alloc_countdown = 0;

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
  Offset *t = static_cast<Offset *>(ynk_art::alloc(side * side * sizeof(Offset)));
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

constexpr uint32_t FAR = 0xffffffffu;  // no feature pixel in the plane's rows and columns

// Squared Euclidean distance from every pixel to the nearest pixel of value at least `least`
// among those at most `cap` rows above or below it, by a column pass and a lower envelope of
// parabolas per row: exact for the nearest such pixel within the (2 cap + 1) square, never
// below the true distance, FAR where no column holds one within cap rows. f, v hold w entries
// and z w + 1.
void feature_distance(const uint8_t *src, size_t stride, uint32_t w, uint32_t h, uint8_t least, uint32_t cap,
                      uint32_t *out, int64_t *f, int32_t *v, double *z) {
  // Vertical distances, row by row (all columns at once, in memory order).
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t *in = src + (size_t)y * stride;
    uint32_t *row = out + (size_t)y * w;
    const uint32_t *up = y ? row - w : nullptr;
    for (uint32_t x = 0; x < w; x++)
      row[x] = in[x] >= least ? 0 : (up && up[x] < cap ? up[x] + 1 : FAR);
  }
  for (uint32_t y = h - 1; y-- > 0;) {
    uint32_t *row = out + (size_t)y * w;
    const uint32_t *down = row + w;
    for (uint32_t x = 0; x < w; x++)
      if (down[x] < cap && down[x] + 1 < row[x]) row[x] = down[x] + 1;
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
      // Intersections are compared with integer sample positions; an error in s cannot cross
      // one, since two parabolas that differ at an integer differ by at least 1.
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

struct Tap {
  int32_t dx, dy;
  uint32_t d2;
  double weight;
  int64_t at;     // dy x stride + dx
  uint8_t bound;  // the largest value this tap can give a partial source
};

}  // namespace

// The direct form's result is max over taps of weight x source, rounded; rounding is monotone,
// so it is also the max of the rounded taps, and the taps may be visited in any order. Full
// pixels (255): the weight falls with distance, so the nearest one gives their largest tap, read
// from a distance transform exact within the taps' square. Partial pixels: taps are visited from the distance of the
// nearest non-zero pixel outwards and stop once no later tap (smaller weight, value at most the
// largest partial value) could raise the result.
int grow_fast(const uint8_t *src, uint8_t *dst, uint32_t w, uint32_t h, double rho, uint32_t *work) {
  const int32_t e = (int32_t)std::ceil(rho);
  const size_t total = (size_t)w * h;
  if (e <= 0) {
    std::memcpy(dst, src, total);
    return 1;
  }
  const size_t side = 2 * (size_t)e + 1;
  const uint32_t d2_max = 2 * (uint32_t)e * (uint32_t)e;
  Tap *taps = static_cast<Tap *>(ynk_art::alloc(side * side * sizeof(Tap)));
  uint32_t *start = static_cast<uint32_t *>(ynk_art::alloc(((size_t)d2_max + 2) * sizeof(uint32_t)));
  int64_t *f = static_cast<int64_t *>(ynk_art::alloc((size_t)w * sizeof(int64_t)));
  int32_t *v = static_cast<int32_t *>(ynk_art::alloc((size_t)w * sizeof(int32_t)));
  double *z = static_cast<double *>(ynk_art::alloc(((size_t)w + 1) * sizeof(double)));
  auto release = [&]() {
    std::free(taps);
    std::free(start);
    std::free(f);
    std::free(v);
    std::free(z);
  };
  if (!taps || !start || !f || !v || !z) {
    release();
    return 0;
  }
  // Taps of positive weight, by rising distance (counting sort on the squared distance).
  std::memset(start, 0, ((size_t)d2_max + 2) * sizeof(uint32_t));
  for (int32_t dy = -e; dy <= e; dy++)
    for (int32_t dx = -e; dx <= e; dx++)
      if ((dx || dy) && disc_weight(rho, dx, dy) > 0) start[(uint32_t)(dx * dx + dy * dy) + 1]++;
  for (uint32_t d = 1; d <= d2_max + 1; d++) start[d] += start[d - 1];
  const uint32_t n = start[d2_max + 1];
  {
    uint32_t *fill = static_cast<uint32_t *>(ynk_art::alloc(((size_t)d2_max + 1) * sizeof(uint32_t)));
    if (!fill) {
      release();
      return 0;
    }
    std::memcpy(fill, start, ((size_t)d2_max + 1) * sizeof(uint32_t));
    for (int32_t dy = -e; dy <= e; dy++)
      for (int32_t dx = -e; dx <= e; dx++) {
        if (!dx && !dy) continue;
        double wt = disc_weight(rho, dx, dy);
        uint32_t d2 = (uint32_t)(dx * dx + dy * dy);
        if (wt > 0) taps[fill[d2]++] = {dx, dy, d2, wt, 0, 0};
      }
    std::free(fill);
  }
  // Only the ink's bounding box grown by e can receive ink; the rest stays 0.
  int64_t bx0 = w, bx1 = -1, by0 = h, by1 = -1;
  uint8_t partial_max = 0;
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t *row = src + (size_t)y * w;
    for (uint32_t x = 0; x < w; x++) {
      if (!row[x]) continue;
      if (x < bx0) bx0 = x;
      if (x > bx1) bx1 = x;
      if (y < by0) by0 = y;
      by1 = y;
      if (row[x] != 255 && row[x] > partial_max) partial_max = row[x];
    }
  }
  for (uint32_t k = 0; k < n; k++) {
    taps[k].at = (int64_t)taps[k].dy * (int64_t)w + taps[k].dx;
    taps[k].bound = byte_of(taps[k].weight * partial_max);
  }
  std::memset(dst, 0, total);
  if (bx1 < 0) {
    release();
    return 1;
  }
  const uint32_t rx0 = (uint32_t)std::max<int64_t>(bx0 - e, 0), ry0 = (uint32_t)std::max<int64_t>(by0 - e, 0);
  const uint32_t rw = (uint32_t)std::min<int64_t>(bx1 + e, (int64_t)w - 1) - rx0 + 1;
  const uint32_t rh = (uint32_t)std::min<int64_t>(by1 + e, (int64_t)h - 1) - ry0 + 1;
  const uint8_t *rsrc = src + (size_t)ry0 * w + rx0;
  const size_t rtotal = (size_t)rw * rh;

  // Every tap lies within e rows, so farther features need not be seen.
  uint32_t *full = work, *any = work + rtotal;
  feature_distance(rsrc, w, rw, rh, 255, (uint32_t)e, full, f, v, z);
  if (partial_max) feature_distance(rsrc, w, rw, rh, 1, (uint32_t)e, any, f, v, z);
  for (uint32_t y = 0; y < rh; y++)
    for (uint32_t x = 0; x < rw; x++) {
      const size_t i = (size_t)y * rw + x;
      const uint8_t *in = rsrc + (size_t)y * w + x;
      uint8_t out = *in;
      uint8_t *target = dst + (size_t)(ry0 + y) * w + rx0 + x;
      if (out == 255) {
        *target = 255;
        continue;
      }
      const uint32_t d2 = full[i];
      if (d2 != FAR && d2 <= d2_max) {
        double wt = rho + 1 - std::sqrt((double)d2);
        wt = wt < 0 ? 0 : (wt > 1 ? 1 : wt);
        uint8_t tap = byte_of(wt * 255);
        if (tap > out) out = tap;
      }
      if (partial_max && any[i] <= d2_max) {
        const bool inner = x >= (uint32_t)e && y >= (uint32_t)e && x + e < rw && y + e < rh;
        for (uint32_t k = start[any[i]]; k < n; k++) {
          const Tap &t = taps[k];
          if (t.bound <= out) break;
          if (!inner) {
            // Outside the grown box every pixel is 0.
            int64_t nx = (int64_t)x + t.dx, ny = (int64_t)y + t.dy;
            if (nx < 0 || ny < 0 || nx >= (int64_t)rw || ny >= (int64_t)rh) continue;
          }
          uint8_t tap = byte_of(t.weight * in[t.at]);
          if (tap > out) out = tap;
        }
      }
      *target = out;
    }
  release();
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
