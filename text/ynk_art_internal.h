// Private pieces of text art shared by the design checks, the compositor, the mask transforms,
// the surface effects, the ink functions and their tests: the composing check, the byte-plane
// primitives (bilinear sampling, chamfer distance, box blur, soft dilation) and the stages.
// Planes are packed (stride = width) unless a stride is passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/files/quorl_image.h"
#include "text/ynk_text_design.h"

namespace ynk_art {

constexpr uint32_t CANVAS_SIDE_MAX = 4096;        // largest composed picture side
constexpr uint64_t CANVAS_PIXELS_MAX = 4194304;   // 4096 x 1024: largest composed picture
constexpr uint32_t BLUR_RADIUS_MAX = 96;          // final blur and blurred ink, pixels
constexpr uint32_t TRANSFORM_SIDE_MAX = 2048;     // bent, warped and rounded masks
constexpr double ROUND_RADIUS_MAX = 8.0;          // rounding radius, pixels
constexpr uint32_t JELLY_SMOOTH_MAX = 12;         // jelly smoothing radius, pixels

// Allocation of every text-art plane, block and table, so tests can fail the Nth one: while
// alloc_countdown is above 0 each allocation lowers it, and the one that brings it to 0 fails.
// 0 (the default) never fails. Blocks are released with free.
extern long alloc_countdown;
inline bool alloc_refused() { return alloc_countdown > 0 && --alloc_countdown == 0; }
inline void *alloc(size_t bytes) { return alloc_refused() ? nullptr : std::malloc(bytes); }
inline void *alloc_zero(size_t count, size_t size) { return alloc_refused() ? nullptr : std::calloc(count, size); }

// The composing check run before any drawing (effects, style, density-dependent limits).
int recipe_accepts(const YNKTextDesign *design);

// Rounds half away from zero and clamps to 0..255.
inline uint8_t byte_of(double v) {
  double r = v < 0 ? -__builtin_floor(-v + 0.5) : __builtin_floor(v + 0.5);
  if (!(r > 0)) return 0;  // also NaN
  if (r > 255) return 255;
  return static_cast<uint8_t>(r);
}

// Bilinear sample of a byte plane at (x, y); samples outside the plane count 0.
inline double bilinear(const uint8_t *p, size_t stride, uint32_t w, uint32_t h, double x, double y) {
  double fi = __builtin_floor(x), fj = __builtin_floor(y);
  // Also refuses NaN and infinities: no sample of such a position lies inside the plane.
  if (!(fi >= -1 && fj >= -1 && fi < (double)w && fj < (double)h)) return 0;
  int64_t i = (int64_t)fi, j = (int64_t)fj;
  double fx = x - fi, fy = y - fj;
  auto at = [&](int64_t a, int64_t b) -> double {
    if (a < 0 || b < 0 || a >= (int64_t)w || b >= (int64_t)h) return 0;
    return p[(size_t)b * stride + (size_t)a];
  };
  return (1 - fy) * ((1 - fx) * at(i, j) + fx * at(i + 1, j)) +
         fy * ((1 - fx) * at(i, j + 1) + fx * at(i + 1, j + 1));
}

// Paints a straight-alpha colour with a coverage 0..255 over one premultiplied RGBA pixel.
inline void over(uint8_t *px, double r, double g, double b, double a, unsigned coverage) {
  if (a == 0 || coverage == 0) return;
  double alpha = a * coverage / 255;
  double keep = 1 - alpha;
  px[0] = byte_of(r * 255 * alpha + px[0] * keep);
  px[1] = byte_of(g * 255 * alpha + px[1] * keep);
  px[2] = byte_of(b * 255 * alpha + px[2] * keep);
  px[3] = byte_of(255 * alpha + px[3] * keep);
}

// Chamfer distance variants over a float plane that holds 0 outside and the start value inside.
enum ChamferKind {
  CHAMFER_BAND,   // every pixel, single precision (inner band)
  CHAMFER_JELLY,  // interior only; orthogonal steps single, diagonal double (jelly)
  CHAMFER_ROUND,  // interior only, single precision (rounding depth)
};
void chamfer(float *plane, uint32_t w, uint32_t h, ChamferKind kind);

// Three box-blur passes of radius r in place; scratch is a w x h plane; sums is a row of w
// 32-bit column sums or null (then each column is summed on its own, same result).
void blur(uint8_t *plane, uint8_t *scratch, uint32_t w, uint32_t h, uint32_t r, uint32_t *sums);
// The same over 4-byte pixels (all four channels); sums holds 4 x w entries or is null.
void blur_rgba(uint8_t *plane, uint8_t *scratch, uint32_t w, uint32_t h, uint32_t r, uint32_t *sums);

// Count table of a plane: (w + 1) x (h + 1) counts of non-zero pixels above and left.
void count_table(const uint8_t *plane, uint32_t w, uint32_t h, uint32_t *table);

// The soft dilation as worded: per pixel the max over a disc of offsets of weight x source,
// weight = clamp(rho + 1 - distance, 0, 1); windows empty in the count table (if given) give 0.
void grow_counted(const uint8_t *src, const uint32_t *counts, uint8_t *dst, uint32_t w, uint32_t h,
                  double rho);
// The same bytes computed fast: exact Euclidean distance transforms to the full and to the
// non-zero pixels, then taps by rising distance with an early stop. work holds 2 x w x h 32-bit
// values. Returns 0 only when its small tables cannot be allocated (dst then untouched).
int grow_fast(const uint8_t *src, uint8_t *dst, uint32_t w, uint32_t h, double rho, uint32_t *work);

// The pipeline alone (no curve, warp or rounding). reference = 1 uses grow_counted with count
// tables instead of grow_fast (tests and benchmarks compare the two).
int compose_raw(const QuorlImage *mask, const YNKTextDesign *design, QuorlImage *out, int reference);
// The whole compose with the chosen dilation.
int compose(const QuorlImage *mask, const YNKTextDesign *design, QuorlImage *out, int reference);

// Mask input limits of the compositor (pixels, sides 1..4096, area, stride >= width, h x stride).
int mask_accepted(const QuorlImage *mask);

// Surface stages on the canvas K (RGBA) with the body mask B; S and T are w x h byte planes.
// Return 0 on a failed allocation or (jelly) a smoothing radius above 12 pixels.
int inner_band(uint8_t *K, const uint8_t *B, uint32_t w, uint32_t h, const YNKTextDesign *design);
int jelly(uint8_t *K, const uint8_t *B, uint32_t w, uint32_t h, const YNKTextDesign *design);
void inner_shadow(uint8_t *K, const uint8_t *B, uint8_t *S, uint8_t *T, uint32_t w, uint32_t h,
                  const YNKTextDesign *design, uint32_t *sums);

// Groups of the eight neighbours of (x, y) whose inside state (value >= 128) equals state.
int neighbor_groups(const uint8_t *plane, uint32_t w, uint32_t h, uint32_t x, uint32_t y, int state);

// Colour ramp of a design at t (stops, or top and bottom).
YNKColor gradient(const YNKTextDesign *design, double t);

}  // namespace ynk_art

// Mask transforms, private to the compositor (which validates the records first); each returns
// a new packed block allocated with malloc, or null on a size beyond its limit or no memory.
uint8_t *ynk_curve_mask(const QuorlImage *mask, const YNKCurve *curve, unsigned *height);
uint8_t *ynk_warp_mask(const QuorlImage *mask, const YNKWarp *warp, unsigned *width, unsigned *height);
uint8_t *ynk_round_mask(const uint8_t *block, unsigned width, unsigned height, double radius);
