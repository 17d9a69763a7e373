// Plain inks: the test that a design needs none of the compositor's pixel work, the ramp
// geometry over an ink box (the compositor's fill formulas over the mask instead of the canvas)
// and the blurred mask of a blurred ink.
#include "text/ynk_text_ink.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "text/ynk_art_internal.h"

namespace {

// Equality is exact and includes alpha, so two stops of one colour with different opacity count as
// different.
bool same_color(const YNKColor &a, const YNKColor &b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Tells whether the ramp can show more than one colour. With two or more stops each is compared
// with the first, which finds a difference anywhere; a single stop gives false, and top against
// bottom decides when there are no stops.
bool colors_vary(const YNKTextDesign *d) {
  const YNKArtStyle &s = d->style;
  if (s.gradient_count >= 2) {
    for (uint32_t i = 1; i < s.gradient_count && i < YNK_ART_GRADIENT_STOPS_MAX; i++)
      if (!same_color(s.gradient[i].color, s.gradient[0].color)) return true;
    return false;
  }
  return s.gradient_count == 0 && !same_color(s.top, s.bottom);
}

// An effect that is switched on but neutral does not disqualify a design: a curve or warp whose
// values are all 0 moves nothing.
int ink_alone(const YNKTextDesign *d) {
  const YNKCurve &c = d->curve;
  if (c.enabled && (c.values[0] != 0 || c.values[1] != 0 || c.values[2] != 0 || c.values[3] != 0)) return 0;
  const YNKWarp &w = d->warp;
  if (w.enabled && (w.top_left.dx != 0 || w.top_left.dy != 0 || w.top_right.dx != 0 || w.top_right.dy != 0 ||
                    w.bottom_right.dx != 0 || w.bottom_right.dy != 0 || w.bottom_left.dx != 0 ||
                    w.bottom_left.dy != 0))
    return 0;
  if (d->rounding_radius != 0) return 0;
  // One colour laid over blurred coverage equals the blurred coloured ink, but a blur would mix
  // the colours of a ramp, so a varying ramp passes only without blur.
  if (colors_vary(d) && d->style.blur != 0) return 0;
  if (d->weight != 0 || d->style.outline != 0 || d->style.edge.a != 0 || d->style.shadow.a != 0) return 0;
  if (d->outer_glow.enabled || d->inner_band.enabled || d->inner_shadow.enabled || d->jelly.enabled ||
      d->extrusion.enabled)
    return 0;
  return d->width_scale == 1 && (d->height_scale == 0 || d->height_scale == 1);
}

// The caller must have zeroed *out, because slots without a value here, such as offsets[0] of the
// two-colour ramp, are left as they are.
void ink_ramp(const YNKTextDesign *d, double top, double bottom, double left, double right, YNKTextInk *out) {
  const YNKArtStyle &s = d->style;
  out->kind = s.gradient_type;
  if (s.gradient_type == 1) {
    double sn = std::sin(s.gradient_angle * M_PI / 180), cs = std::cos(s.gradient_angle * M_PI / 180);
    // Projects the box's corners on the ramp direction; their extremes are where the ramp starts
    // and ends. At angle 0 the projection is y, so rows 10 to 50 give a start of 10 and a factor
    // of 1/40.
    const double p[4] = {sn * left + cs * top, sn * right + cs * top, sn * left + cs * bottom,
                         sn * right + cs * bottom};
    double pmin = std::fmin(std::fmin(p[0], p[1]), std::fmin(p[2], p[3]));
    double pmax = std::fmax(std::fmax(p[0], p[1]), std::fmax(p[2], p[3]));
    out->params[0] = sn;
    out->params[1] = cs;
    out->params[2] = pmin;
    out->params[3] = pmin < pmax ? 1 / (pmax - pmin) : 0;
  } else if (s.gradient_type == 2) {
    double cx = left + (right - left) * s.gradient_center[0];
    double cy = top + (bottom - top) * s.gradient_center[1];
    // The distance to the farthest corner, so a gradient_radius of 1 ends the ramp exactly there.
    double R = std::fmax(std::fmax(std::hypot(left - cx, top - cy), std::hypot(right - cx, top - cy)),
                         std::fmax(std::hypot(left - cx, bottom - cy), std::hypot(right - cx, bottom - cy)));
    out->params[0] = cx;
    out->params[1] = cy;
    out->params[2] = R > 0 ? 1 / (R * s.gradient_radius) : 0;
  } else {
    out->params[0] = top;
    // Ink one row high has bottom equal to top; the floor of 1 avoids dividing by zero.
    out->params[1] = 1 / std::fmax(bottom - top, 1);
  }
  if (s.gradient_count != 0) {
    out->stop_count = s.gradient_count;
    for (uint32_t i = 0; i < s.gradient_count; i++) {
      out->offsets[i] = s.gradient[i].position;
      out->colors[i] = s.gradient[i].color;
    }
  } else {
    out->stop_count = 2;
    out->offsets[1] = 1;
    out->colors[0] = s.top;
    out->colors[1] = s.bottom;
  }
  out->blur_px = s.blur > 0 ? (uint32_t)std::ceil(s.blur * s.density) : 0;
}

// First non-zero byte of row[0..n), or n; skips zero bytes eight at a time.
uint32_t first_ink(const uint8_t *row, uint32_t n) {
  uint32_t x = 0;
  // Finds the eight-byte group and leaves the exact byte to the next loop: with ink first at byte
  // 13, this stops at x = 8. The memcpy lets row have any alignment.
  for (; x + 8 <= n; x += 8) {
    uint64_t word;
    std::memcpy(&word, row + x, 8);
    if (word) break;
  }
  for (; x < n; x++)
    if (row[x]) return x;
  return n;
}

}  // namespace

int ynk_text_ink(const QuorlImage *mask, const YNKTextDesign *design, YNKTextInk *out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!mask || !mask->pixels || mask->width == 0 || mask->height == 0 || mask->width > 4096 ||
      mask->height > 4096 || mask->stride < mask->width)
    return 0;
  uint64_t bytes;
  if (!quorl_size_mul(mask->height, mask->stride, &bytes)) return 0;
  if (!design || !ynk_art::recipe_accepts(design) || !ink_alone(design)) return 0;
  const bool vary = colors_vary(design);
  int64_t top = -1, bottom = -1, left = -1, right = 0;
  for (uint32_t y = 0; y < mask->height; y++) {
    const uint8_t *row = mask->pixels + (size_t)y * mask->stride;
    uint32_t first = first_ink(row, mask->width);
    if (first == mask->width) continue;
    if (top < 0) top = y;
    bottom = y;
    if (left < 0 || first < left) left = first;
    // Where the ramp lies cannot be seen in a single colour, so the first inked row is proof
    // enough; right then stays 0 and bottom equals top.
    if (!vary) break;
    // Needs no lower bound, since the row is known to hold ink at first.
    uint32_t last = mask->width - 1;
    while (!row[last]) last--;
    if (last > right) right = last;
  }
  if (top < 0) return 0;
  ink_ramp(design, (double)top, (double)bottom, (double)left, (double)right, out);
  return 1;
}

int ynk_text_ink_box(const YNKTextDesign *design, unsigned width, unsigned height, YNKTextInk *out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!design || width == 0 || height == 0) return 0;
  if (!ynk_art::recipe_accepts(design) || !ink_alone(design) || design->style.blur > 0) return 0;
  ink_ramp(design, 0, (double)height - 1, 0, (double)width - 1, out);
  return 1;
}

uint8_t *ynk_text_ink_blurred(const QuorlImage *mask, unsigned radius, unsigned *width, unsigned *height) {
  if (!width || !height || !mask || !mask->pixels || mask->width == 0 || mask->height == 0 ||
      mask->stride < mask->width || radius > ynk_art::BLUR_RADIUS_MAX)
    return nullptr;
  // Each of the three blur passes spreads ink by radius, so 3 x radius is added on both sides: a
  // width of 10 with radius 4 becomes 34.
  const uint64_t grow = 6 * (uint64_t)radius;
  const uint64_t W2 = mask->width + grow, H2 = mask->height + grow;
  uint64_t total;
  if (W2 > 0xffffffffu || H2 > 0xffffffffu || !quorl_size_mul(W2, H2, &total) || total > SIZE_MAX / 2)
    return nullptr;
  // Zeroed because the margin around the copied mask must start without ink.
  uint8_t *block = static_cast<uint8_t *>(ynk_art::alloc_zero((size_t)total, 1));
  uint8_t *scratch = static_cast<uint8_t *>(ynk_art::alloc((size_t)total));
  uint32_t *sums = static_cast<uint32_t *>(ynk_art::alloc((size_t)W2 * sizeof(uint32_t)));
  if (!block || !scratch) {
    std::free(block);
    std::free(scratch);
    std::free(sums);
    return nullptr;
  }
  const size_t at = 3 * (size_t)radius;
  for (uint32_t y = 0; y < mask->height; y++)
    std::memcpy(block + (at + y) * W2 + at, mask->pixels + (size_t)y * mask->stride, mask->width);
  ynk_art::blur(block, scratch, (uint32_t)W2, (uint32_t)H2, radius, sums);  // sums may be null
  std::free(scratch);
  std::free(sums);
  *width = (unsigned)W2;
  *height = (unsigned)H2;
  return block;
}
