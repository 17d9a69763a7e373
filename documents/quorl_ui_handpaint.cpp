// The hand-painted look of a finished picture (a soft blur and a pigment mottle), the turned and
// the blended blits, and the placing of inked masks as parts.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "documents/quorl_ui_shapes_internal.h"

namespace {

// Works on finished RGBA pictures whose colours are premultiplied by alpha. qu_postprocess checks
// the settings against a small key table, paints into a fresh buffer and swaps it in on success,
// so a failure leaves the picture as it was. The two blits draw one picture onto another, either
// turned about a pivot by inverse sampling or combined by a blend mode. place_ink hands a mask to
// the placer, then fills in the ink of the part that was added.
struct PaintKey {
  const char *name;
  double fallback, max;
};

// The order matters: qu_postprocess reads the values by index, and index 3 is the one held to
// whole numbers.
const PaintKey kPaintKeys[4] = {
    {"radius", 0.65, 2},
    {"soften", 0.5, 1},
    {"pigment", 0.035, 0.15},
    {"seed", 43, 65535},
};

int is_rgba(const QuorlImage *p) { return p && p->pixels && p->stride >= 4ull * p->width; }

uint8_t round_byte(double v) { return (uint8_t)std::round(v); }

// The mottle lattice value of a mixed cell number, 0..1.
double lattice(uint32_t z) {
  // Folding the high half onto the low half leaves at most 65535, so the result stays within 0 and
  // 1.
  z ^= z >> 13;
  z *= 0x4bf19f61u;
  return ((z & 0xffffu) ^ (z >> 16)) / 65535.0;
}

// The slope is zero at 0 and at 1, so neighbouring mottle cells join without a crease; 0.25 gives
// 0.15625.
double smoothstep(double u) { return u * u * (3 - 2 * u); }

// Integer positions and weights of one bilinear tap offset along an axis of n pixels.
struct Taps {
  int64_t *at;
  double *frac;
};

}  // namespace

// Returns 1 when the picture is painted or nothing needs doing, 0 on a bad setting, an unusable
// picture or lack of memory. A null hand_paint means no effect, while an empty object paints with
// the fallbacks. The pixels must come from malloc, since success frees them.
int qu_postprocess(QuorlImage *picture, const cJSON *hand_paint, double density) {
  if (!hand_paint) return 1;
  if (!cJSON_IsObject(hand_paint) || !picture) return 0;
  double value[4];
  int seen[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; k++) value[k] = kPaintKeys[k].fallback;
  for (const cJSON *m = hand_paint->child; m; m = m->next) {
    int k = -1;
    for (int i = 0; i < 4 && m->string; i++)
      if (strcmp(m->string, kPaintKeys[i].name) == 0) k = i;
    // An unknown name, a repeated key or a non-number refuses the whole object, so a misspelt
    // setting is reported rather than ignored.
    if (k < 0 || seen[k] || !cJSON_IsNumber(m)) return 0;
    double v = m->valuedouble;
    if (!std::isfinite(v) || v < 0 || v > kPaintKeys[k].max) return 0;
    if (k == 3 && v != std::floor(v)) return 0;
    seen[k] = 1;
    value[k] = v;
  }
  const double radius = value[0], soften = value[1], pigment = value[2];
  const uint32_t seed = (uint32_t)value[3];
  if ((radius == 0 || soften == 0) && pigment == 0) return 1;
  const uint32_t W = picture->width, H = picture->height;
  if (W == 0 || H == 0) return 1;
  if (!is_rgba(picture)) return 0;
  const size_t stride = picture->stride;
  uint8_t *out = static_cast<uint8_t *>(malloc(stride * H));
  // One block serves both axes. With W 4 and H 2 the column runs start at 0, 4 and 8 and the row
  // runs at 12, 14 and 16.
  int64_t *ints = static_cast<int64_t *>(malloc(sizeof(int64_t) * 3 * ((size_t)W + H)));
  double *fracs = static_cast<double *>(malloc(sizeof(double) * 3 * ((size_t)W + H)));
  if (!out || !ints || !fracs) {
    free(out);
    free(ints);
    free(fracs);
    return 0;
  }
  memcpy(out, picture->pixels, stride * H);  // row padding kept as it was
  const int blur = radius > 0 && soften > 0;
  const double D = density, step = radius * D;
  // Tap a (-1, 0, 1) of column x samples at x + a r D: its floor and fraction, per axis.
  Taps cols[3], rows[3];
  for (int a = 0; a < 3; a++) {
    cols[a] = {ints + (size_t)a * W, fracs + (size_t)a * W};
    rows[a] = {ints + 3 * (size_t)W + (size_t)a * H, fracs + 3 * (size_t)W + (size_t)a * H};
    // A tap beyond the picture reads 0 wherever it lands, so its position is held near it.
    for (uint32_t x = 0; x < W; x++) {
      // With a step of 1.3, column 5 and a = 0, p is 3.7: the tap takes 0.3 of column 3 and 0.7 of
      // column 4.
      double p = x + (a - 1) * step, f = std::floor(p);
      // At -2 and at W + 1 both pixels of the pair lie outside, so the clamp changes no result and
      // keeps the cast within range.
      cols[a].at[x] = (int64_t)std::fmin(std::fmax(f, -2), (double)W + 1);
      cols[a].frac[x] = p - f;
    }
    for (uint32_t y = 0; y < H; y++) {
      double p = y + (a - 1) * step, f = std::floor(p);
      rows[a].at[y] = (int64_t)std::fmin(std::fmax(f, -2), (double)H + 1);
      rows[a].frac[y] = p - f;
    }
  }
  static const double w3[3] = {0.25, 0.5, 0.25};
  const uint8_t *src = picture->pixels;
  const uint32_t hseed = seed * 0x85ebca77u;
  const double cell = 3 * D;
  auto pixel = [&](int64_t x, int64_t y, int c) -> double {
    if (x < 0 || y < 0 || x >= (int64_t)W || y >= (int64_t)H) return 0;
    return src[(size_t)y * stride + 4 * (size_t)x + c];
  };
  for (uint32_t y = 0; y < H; y++) {
    double fy = (y + 0.5) / cell, fj = std::floor(fy);
    uint32_t j = (uint32_t)std::fmin(std::fmax(fj, 0), 4294967295.0);
    double sy = smoothstep(fy - fj);
    for (uint32_t x = 0; x < W; x++) {
      const uint8_t *g = src + (size_t)y * stride + 4 * (size_t)x;
      double v[4];
      for (int c = 0; c < 4; c++) {
        double b = g[c];
        if (blur) {
          b = 0;
          for (int bb = 0; bb < 3; bb++) {
            int64_t y0 = rows[bb].at[y];
            double ty = rows[bb].frac[y];
            for (int aa = 0; aa < 3; aa++) {
              int64_t x0 = cols[aa].at[x];
              double tx = cols[aa].frac[x];
              double s = (1 - tx) * (1 - ty) * pixel(x0, y0, c) + tx * (1 - ty) * pixel(x0 + 1, y0, c) +
                         (1 - tx) * ty * pixel(x0, y0 + 1, c) + tx * ty * pixel(x0 + 1, y0 + 1, c);
              b += w3[aa] * w3[bb] * s;
            }
          }
        }
        v[c] = (1 - soften) * g[c] + soften * b;
      }
      // Alpha is rounded before the colours because it is their upper limit below.
      double alpha = std::round(v[3]);
      double fx = (x + 0.5) / cell, fi = std::floor(fx);
      uint32_t i = (uint32_t)std::fmin(std::fmax(fi, 0), 4294967295.0);
      double sx = smoothstep(fx - fi);
      // Unsigned arithmetic wraps here. A step of one column or row adds a fixed constant, so
      // neighbouring cells compute the same value for a shared corner and the mottle has no seams.
      uint32_t base = hseed + i * 374761393u + j * 668265263u;
      double n = (1 - sy) * ((1 - sx) * lattice(base) + sx * lattice(base + 374761393u)) +
                 sy * ((1 - sx) * lattice(base + 668265263u) + sx * lattice(base + 374761393u + 668265263u));
      // F stays within 1 plus or minus pigment: at 0.035, n = 1 gives 1.035 and turns a colour of
      // 200 into 207. The cap at alpha keeps the pixel premultiplied.
      double F = 1 + 2 * pigment * (n - 0.5);
      uint8_t *o = out + (size_t)y * stride + 4 * (size_t)x;
      for (int c = 0; c < 3; c++) o[c] = round_byte(std::fmin(std::fmax(F * v[c], 0), alpha));
      o[3] = (uint8_t)alpha;
    }
  }
  free(ints);
  free(fracs);
  // The source is freed after the loop because the blur reads unpainted neighbours from it;
  // painting in place would feed results back in.
  free(picture->pixels);
  picture->pixels = out;
  return 1;
}

void blit_turn(QuorlImage *dst, const QuorlImage *src, int64_t x, int64_t y, double angle, double pivot_x,
               double pivot_y) {
  if (angle == 0 || angle == 360 || angle == -360) {
    blit(dst, src, x, y);
    return;
  }
  if (!is_rgba(dst) || !is_rgba(src) || src->width == 0 || src->height == 0) return;
  const double a = angle * 3.14159265358979323846 / 180, s = std::sin(a), c = std::cos(a);
  const double px = pivot_x, py = pivot_y;
  double lox = INFINITY, hix = -INFINITY, loy = INFINITY, hiy = -INFINITY;
  // Bit 0 of k picks the right edge and bit 1 the bottom. A 4 by 2 picture at 0,0 turned 90
  // degrees about 2,2 spans x 2 to 4 and y 0 to 4.
  for (int k = 0; k < 4; k++) {
    double X0 = (double)x + ((k & 1) ? src->width : 0), Y0 = (double)y + ((k & 2) ? src->height : 0);
    double X = px + c * (X0 - px) - s * (Y0 - py), Y = py + s * (X0 - px) + c * (Y0 - py);
    lox = std::fmin(lox, X);
    hix = std::fmax(hix, X);
    loy = std::fmin(loy, Y);
    hiy = std::fmax(hiy, Y);
  }
  double r0 = std::fmax(std::floor(loy) - 1, 0), r1 = std::fmin((double)dst->height, std::ceil(hiy) + 1);
  double c0 = std::fmax(std::floor(lox) - 1, 0), c1 = std::fmin((double)dst->width, std::ceil(hix) + 1);
  if (!(r0 < r1) || !(c0 < c1)) return;
  const int64_t sw = src->width, sh = src->height;
  auto tap = [&](int64_t u, int64_t v, int ch) -> double {
    if (u < 0 || v < 0 || u >= sw || v >= sh) return 0;
    return src->pixels[(size_t)v * src->stride + 4 * (size_t)u + ch];
  };
  for (uint32_t i = (uint32_t)r0; i < (uint32_t)r1; i++) {
    uint8_t *row = dst->pixels + (size_t)i * dst->stride;
    for (uint32_t j = (uint32_t)c0; j < (uint32_t)c1; j++) {
      double dx = j + 0.5 - px, dy = i + 0.5 - py;
      // The target pixel's centre is turned back by the angle, and the 0.5 converts centres to
      // indices. In the 90 degree example, column 3 of row 0 has dx 1.5 and dy -1.5, which gives u
      // = 0 and v = 0.
      double u = px + c * dx + s * dy - (double)x - 0.5, v = py - s * dx + c * dy - (double)y - 0.5;
      double fu = std::floor(u), fv = std::floor(v);
      if (fu < -1 || fv < -1 || fu >= (double)sw || fv >= (double)sh) continue;  // every tap outside: no change
      int64_t u0 = (int64_t)fu, v0 = (int64_t)fv;
      double tu = u - fu, tv = v - fv, sample[4];
      for (int ch = 0; ch < 4; ch++)
        sample[ch] = (1 - tu) * (1 - tv) * tap(u0, v0, ch) + tu * (1 - tv) * tap(u0 + 1, v0, ch) +
                     (1 - tu) * tv * tap(u0, v0 + 1, ch) + tu * tv * tap(u0 + 1, v0 + 1, ch);
      unsigned sa = (unsigned)std::round(sample[3]);
      uint8_t *d = row + 4 * (size_t)j;
      // With premultiplied input the first term is at most sa and the second at most 255 - sa, so
      // the sum fits a byte.
      for (int ch = 0; ch < 4; ch++) d[ch] = (uint8_t)((unsigned)std::round(sample[ch]) + (d[ch] * (255 - sa) + 127) / 255);
    }
  }
}

void blit_blend(QuorlImage *dst, const QuorlImage *src, int64_t x, int64_t y, int32_t mode) {
  QuBlitArea a;
  if (!qu_blit_area(dst, src, x, y, &a)) return;
  for (uint32_t i = 0; i < a.height; i++) {
    const uint8_t *s = a.src + i * a.src_stride;
    uint8_t *d = a.dst + i * a.dst_stride;
    for (uint32_t j = 0; j < a.width; j++, s += 4, d += 4) {
      // The test covers the colours too, since a pixel with zero alpha but some colour can still
      // change dst.
      if ((s[0] | s[1] | s[2] | s[3]) == 0) continue;
      const unsigned sa = s[3], da = d[3];
      const unsigned alpha = sa + ((255 - sa) * da + 127) / 255;
      for (int c = 0; c < 3; c++) {
        unsigned sc = s[c], dc = d[c], v;
        // Mode 1 multiplies, mode 2 screens and other values add. Two opaque pixels of 128 give
        // 64, 192 and 255 in turn. Adding 127 rounds the division to the nearest integer.
        if (mode == 1)
          v = (sc * (255 - da + dc) + (255 - sa) * dc + 127) / 255;
        else if (mode == 2)
          v = sc + dc - (sc * dc + 127) / 255;
        else
          v = sc + dc < alpha ? sc + dc : alpha;  // kept within the alpha, so the result stays premultiplied
        d[c] = (uint8_t)(v < 255 ? v : 255);
      }
      d[3] = (uint8_t)alpha;
    }
  }
}

void place_ink(QuPlacer *placer, const uint8_t *mask, uint32_t width, uint32_t height, uint32_t pad,
               const YNKTextInk *ink, int64_t x, int64_t y, double rotation, double origin_x, double origin_y) {
  if (!placer || placer->failed || !ink) return;
  // The mask has one byte per pixel, hence a stride equal to its width.
  QuorlImage img = {const_cast<uint8_t *>(mask), width, height, width};
  size_t before = placer->count;
  place(placer, &img, x - pad, y - pad, rotation, origin_x, origin_y);
  // The ink is written when place added exactly one part and there is an array to hold it;
  // otherwise index before has no new part to fill.
  if (!placer->parts || placer->count != before + 1) return;
  QuorlUiPart *p = &placer->parts[before];
  uint32_t stops = ink->stop_count < 8 ? ink->stop_count : 8;
  p->ink_kind = (int32_t)ink->kind + 1;
  p->stop_count = (int32_t)stops;
  for (int k = 0; k < 4; k++) p->ramp[k] = (float)ink->params[k];
  // The offset runs from the part's stored position to the unpadded x and y, so the ramp stays
  // tied to the ink and not to the pad.
  p->ink_offset_x = (float)(x - p->x);
  p->ink_offset_y = (float)(y - p->y);
  for (uint32_t k = 0; k < stops; k++) {
    p->stop_offsets[k] = (float)ink->offsets[k];
    p->stop_colors[4 * k + 0] = (float)ink->colors[k].r;
    p->stop_colors[4 * k + 1] = (float)ink->colors[k].g;
    p->stop_colors[4 * k + 2] = (float)ink->colors[k].b;
    p->stop_colors[4 * k + 3] = (float)ink->colors[k].a;
  }
}
