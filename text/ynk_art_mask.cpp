// The mask transforms that run before the compositor paints: the bend along a cubic curve, the
// warp onto a convex quadrilateral (inverse map by a bounded Newton iteration) and the rounding
// of convex corners (a contrast-stretched Gaussian, guarded so counters, thin strokes and the
// topology of the ink are kept). Each makes a new packed block; none changes its input.
#include "text/ynk_art_mask.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/ynk_art_internal.h"

namespace {

// The four Bezier control heights of a curve record.
void control_heights(const YNKCurve *c, double p[4]) {
  // In the Hermite form values[0] and values[1] are the end heights and values[2] and values[3]
  // the end slopes. Since B'(0) = 3 (P1 - P0) and B'(1) = 3 (P3 - P2), moving the inner heights by
  // a third of each slope reproduces them exactly in exact arithmetic.
  if (c->hermite) {
    p[0] = c->values[0];
    p[1] = c->values[0] + c->values[2] / 3;
    p[2] = c->values[1] - c->values[3] / 3;
    p[3] = c->values[1];
  } else {
    for (int i = 0; i < 4; i++) p[i] = c->values[i];
  }
}

// Written as a plus a difference so that equal ends return a unchanged for every finite t; a (1 -
// t) + b t could round away from it.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// B(t) = u^3 P0 + 3 t u^2 P1 + 3 t^2 u P2 + t^3 P3 and B'(t), evaluated by repeated
// interpolation, which keeps a constant curve exactly constant (all heights 0.5 give 0.5).
void bezier(const double p[4], double t, double *value, double *slope) {
  double q0 = lerp(p[0], p[1], t), q1 = lerp(p[1], p[2], t), q2 = lerp(p[2], p[3], t);
  double r0 = lerp(q0, q1, t), r1 = lerp(q1, q2, t);
  *value = lerp(r0, r1, t);
  // The last two interpolants give the derivative as a by-product; callers that need only the
  // height pass null.
  if (slope) *slope = 3 * (r1 - r0);
}

}  // namespace

int ynk_text_curve_evaluate(const YNKCurve *curve, double *value, double *slope, double t) {
  // The null test on curve must stay ahead of the validity call, and nothing is written until
  // every check has passed.
  if (!curve || !value || !slope || !ynk_text_curve_valid(curve)) return 0;
  if (!std::isfinite(t) || t < 0 || t > 1) return 0;
  double p[4];
  control_heights(curve, p);
  bezier(p, t, value, slope);
  return 1;
}

// Shifts each column vertically by the curve height at its centre, as a fraction of the mask
// height. The caller frees the returned block, whose width is unchanged and whose row count goes
// to *height only on success.
uint8_t *ynk_curve_mask(const QuorlImage *mask, const YNKCurve *curve, unsigned *height) {
  const uint32_t w = mask->width, h = mask->height;
  double *off = static_cast<double *>(ynk_art::alloc((size_t)w * sizeof(double)));
  if (!off) return nullptr;
  double p[4];
  control_heights(curve, p);
  // Starting both bounds at 0 keeps the unshifted rows inside the output. With h = 10 and offsets
  // from -2.5 to 3.2, top is -3 and the block has 10 + 4 + 3 = 17 rows.
  double lo = 0, hi = 0;
  for (uint32_t i = 0; i < w; i++) {
    double lift = 0;
    bezier(p, (i + 0.5) / w, &lift, nullptr);
    off[i] = lift * h;
    if (off[i] < lo) lo = off[i];
    if (off[i] > hi) hi = off[i];
  }
  double top = std::floor(lo);
  double rows = h + std::ceil(hi) - top;
  // The negated comparison also rejects NaN, which must not reach the integer cast below.
  if (!(rows <= ynk_art::TRANSFORM_SIDE_MAX)) {
    std::free(off);
    return nullptr;
  }
  const uint32_t n = (uint32_t)rows;
  uint8_t *out = static_cast<uint8_t *>(ynk_art::alloc_zero((size_t)w * n, 1));
  if (!out) {
    std::free(off);
    return nullptr;
  }
  for (uint32_t j = 0; j < n; j++)
    for (uint32_t i = 0; i < w; i++) {
      // Maps output row j back to a source row, so a positive offset moves ink towards higher
      // rows.
      double s = top + j - off[i];
      double k = std::floor(s), f = s - k;
      double v = 0;
      // Source rows outside the mask count as 0, which fades the shifted edge. The range tests run
      // on doubles before the cast, and k = -1 still lets row 0 contribute through the second tap.
      if (k >= 0 && k < h) v += (1 - f) * mask->pixels[(size_t)k * mask->stride + i];
      if (k + 1 >= 0 && k + 1 < h) v += f * mask->pixels[(size_t)(k + 1) * mask->stride + i];
      out[(size_t)j * w + i] = ynk_art::byte_of(v);
    }
  std::free(off);
  *height = n;
  return out;
}

uint8_t *ynk_warp_mask(const QuorlImage *mask, const YNKWarp *warp, unsigned *width, unsigned *height) {
  const uint32_t w = mask->width, h = mask->height;
  // Corners live in unit coordinates where the mask spans 0..1 both ways, so the offsets are
  // fractions of its width and height.
  const double tlx = warp->top_left.dx, tly = warp->top_left.dy;
  const double trx = 1 + warp->top_right.dx, try_ = warp->top_right.dy;
  const double brx = 1 + warp->bottom_right.dx, bry = 1 + warp->bottom_right.dy;
  const double blx = warp->bottom_left.dx, bly = 1 + warp->bottom_left.dy;
  const double xmin = std::fmin(std::fmin(tlx, trx), std::fmin(brx, blx));
  const double xmax = std::fmax(std::fmax(tlx, trx), std::fmax(brx, blx));
  const double ymin = std::fmin(std::fmin(tly, try_), std::fmin(bry, bly));
  const double ymax = std::fmax(std::fmax(tly, try_), std::fmax(bry, bly));
  // The output covers the quadrilateral's bounding box at the source scale: with w = 100 and only
  // the top right corner moved out by 0.25, it gets 125 columns.
  const double cols = std::ceil((xmax - xmin) * w), rows = std::ceil((ymax - ymin) * h);
  if (!(cols >= 1 && cols <= ynk_art::TRANSFORM_SIDE_MAX && rows >= 1 && rows <= ynk_art::TRANSFORM_SIDE_MAX))
    return nullptr;
  const uint32_t W2 = (uint32_t)cols, H2 = (uint32_t)rows;
  uint8_t *out = static_cast<uint8_t *>(ynk_art::alloc_zero((size_t)W2 * H2, 1));
  if (!out) return nullptr;
  // Q(a, b) = TL + a (TR - TL) + b (BL - TL) + a b q.
  const double ex = trx - tlx, ey = try_ - tly;  // TR - TL
  const double fx = blx - tlx, fy = bly - tly;   // BL - TL
  // The bilinear term vanishes for a parallelogram; Q is then affine and a single Newton step
  // solves it up to rounding.
  const double qx = tlx - trx + brx - blx, qy = tly - try_ + bry - bly;
  for (uint32_t i = 0; i < H2; i++)
    for (uint32_t j = 0; j < W2; j++) {
      const double X = xmin + (j + 0.5) / w, Y = ymin + (i + 0.5) / h;
      double a = 0.5, b = 0.5;
      for (int step = 0; step < 12; step++) {
        double rx = tlx + a * ex + b * fx + a * b * qx - X;
        double ry = tly + a * ey + b * fy + a * b * qy - Y;
        double jax = ex + b * qx, jay = ey + b * qy;  // dQ/da
        double jbx = fx + a * qx, jby = fy + a * qy;  // dQ/db
        // The step solves the 2 by 2 system J s = r by Cramer's rule.
        double det = jax * jby - jbx * jay;
        // A nearly singular Jacobian ends the iteration with the current estimate; the residual
        // test below decides whether that estimate is usable.
        if (std::fabs(det) < 0.0000000001) break;
        double sa = (rx * jby - jbx * ry) / det;
        double sb = (jax * ry - rx * jay) / det;
        a -= sa;
        b -= sb;
        if (std::fabs(sa) + std::fabs(sb) < 0.000000001) break;
      }
      // Points outside the unit square have no source, so the zero from the allocation stands.
      if (!std::isfinite(a) || !std::isfinite(b) || a < 0 || a > 1 || b < 0 || b > 1) continue;
      double rx = tlx + a * ex + b * fx + a * b * qx - X;
      double ry = tly + a * ey + b * fy + a * b * qy - Y;
      // The loop can also end by running out of steps or on a small determinant, so the residual
      // is recomputed to drop estimates that do not map back to this pixel.
      if (std::fabs(rx) + std::fabs(ry) > 0.000001) continue;
      // Subtracting 0.5 turns unit positions into sample indices: a = 0.5 / w, the centre of the
      // first column, becomes 0.
      double v = ynk_art::bilinear(mask->pixels, mask->stride, w, h, a * w - 0.5, b * h - 0.5);
      out[(size_t)i * W2 + j] = ynk_art::byte_of(v);
    }
  *width = W2;
  *height = H2;
  return out;
}

namespace ynk_art {

// Counts the runs of ink (state 1) or background (state 0) around a pixel, with 128 as the ink
// threshold. Positions outside the plane count as background.
int neighbor_groups(const uint8_t *p, uint32_t w, uint32_t h, uint32_t x, uint32_t y, int state) {
  static const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  bool on[8];
  int count = 0;
  for (int k = 0; k < 8; k++) {
    int64_t nx = (int64_t)x + ring[k][0], ny = (int64_t)y + ring[k][1];
    int inside = nx >= 0 && ny >= 0 && nx < (int64_t)w && ny < (int64_t)h && p[(size_t)ny * w + nx] >= 128;
    on[k] = inside == state;
    count += on[k];
  }
  // A full ring has no run start, so the loop below would report 0 groups.
  if (count == 8) return 1;
  // Ring neighbours are joined by a left, right, up or down step exactly when they follow each
  // other around the ring, so groups are runs.
  int groups = 0;
  // The wrap to the previous neighbour makes a run over positions 7, 0 and 1 count once, at 7.
  for (int k = 0; k < 8; k++)
    if (on[k] && !on[(k + 7) % 8]) groups++;
  return groups;
}

}  // namespace ynk_art

// Returns a copy of the block in which pixels are only ever lowered, never raised; the caller
// frees it.
uint8_t *ynk_round_mask(const uint8_t *block, unsigned w, unsigned h, double rho) {
  using ynk_art::byte_of;
  if (w < 1 || h < 1 || w > ynk_art::TRANSFORM_SIDE_MAX || h > ynk_art::TRANSFORM_SIDE_MAX) return nullptr;
  if (!std::isfinite(rho) || rho < 0 || rho > ynk_art::ROUND_RADIUS_MAX) return nullptr;
  const size_t total = (size_t)w * h;
  uint8_t *result = static_cast<uint8_t *>(ynk_art::alloc(total));
  if (!result) return nullptr;
  std::memcpy(result, block, total);
  if (rho == 0 || w < 3 || h < 3) return result;

  // Soft version R: separable Gaussian with a contrast stretch.
  const int c = (int)std::ceil(3 * rho);
  // The array holds c up to 24, so ROUND_RADIUS_MAX must not exceed 8 unless this size grows with
  // it.
  double g[2 * 24 + 1];
  double gsum = 0;
  // The centre weight is exp(0) = 1 even where rho * rho underflows to 0 (which would give 0 / 0).
  for (int i = -c; i <= c; i++) gsum += g[i + c] = i == 0 ? 1.0 : std::exp(-0.5 * i * i / (rho * rho));
  for (int i = 0; i <= 2 * c; i++) g[i] /= gsum;
  const double stretch = std::fmax(2.5066 * rho, 1);

  float *plane = static_cast<float *>(ynk_art::alloc(total * sizeof(float)));
  uint8_t *soft = static_cast<uint8_t *>(ynk_art::alloc(total));
  uint8_t *exterior = static_cast<uint8_t *>(ynk_art::alloc_zero(total, 1));
  uint8_t *guard = static_cast<uint8_t *>(ynk_art::alloc_zero(total, 1));
  uint64_t *queue = static_cast<uint64_t *>(ynk_art::alloc(total * sizeof(uint64_t)));
  float *depth = static_cast<float *>(ynk_art::alloc(total * sizeof(float)));
  float *deep = static_cast<float *>(ynk_art::alloc(total * sizeof(float)));
  auto release = [&]() {
    std::free(plane);
    std::free(soft);
    std::free(exterior);
    std::free(guard);
    std::free(queue);
    std::free(depth);
    std::free(deep);
  };
  // Freeing null is harmless, so one test covers any mix of failed allocations. release leaves
  // result alone because the success path returns it.
  if (!plane || !soft || !exterior || !guard || !queue || !depth || !deep) {
    release();
    std::free(result);
    return nullptr;
  }
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      double s = 0;
      for (int i = -c; i <= c; i++) {
        int64_t xi = (int64_t)x + i;
        if (xi >= 0 && xi < (int64_t)w) s += g[i + c] * block[(size_t)y * w + xi];
      }
      plane[(size_t)y * w + x] = (float)s;
    }
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      double s = 0;
      for (int i = -c; i <= c; i++) {
        int64_t yi = (int64_t)y + i;
        if (yi >= 0 && yi < (int64_t)h) s += g[i + c] * plane[(size_t)yi * w + x];
      }
      // The stretch pivots on 127.5, leaving the mid level in place: rho = 2 gives a factor of
      // 5.0132, so s = 120 becomes about 89.9.
      double v = 127.5 + stretch * (s - 127.5);
      soft[(size_t)y * w + x] = byte_of(v < 0 ? 0 : (v > 255 ? 255 : v));
    }

  // Exterior: outside pixels reached from the border through 4-neighbour steps.
  size_t head = 0, tail = 0;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      if (y != 0 && y != h - 1 && x != 0 && x != w - 1) continue;
      size_t i = (size_t)y * w + x;
      // Marking a pixel as it is queued lets it enter at most once, which keeps tail within the
      // total entries of the queue.
      if (block[i] < 128 && !exterior[i]) {
        exterior[i] = 1;
        queue[tail++] = i;
      }
    }
  while (head < tail) {
    size_t i = (size_t)queue[head++];
    uint32_t x = (uint32_t)(i % w), y = (uint32_t)(i / w);
    size_t next[4];
    int n = 0;
    if (x > 0) next[n++] = i - 1;
    if (x + 1 < w) next[n++] = i + 1;
    if (y > 0) next[n++] = i - w;
    if (y + 1 < h) next[n++] = i + w;
    for (int k = 0; k < n; k++)
      if (block[next[k]] < 128 && !exterior[next[k]]) {
        exterior[next[k]] = 1;
        queue[tail++] = next[k];
      }
  }
  // Counter guard: enclosed background and its eight neighbours.
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      size_t i = (size_t)y * w + x;
      if (block[i] >= 128 || exterior[i]) continue;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          int64_t nx = (int64_t)x + dx, ny = (int64_t)y + dy;
          if (nx >= 0 && ny >= 0 && nx < (int64_t)w && ny < (int64_t)h) guard[(size_t)ny * w + nx] = 1;
        }
    }
  // Depth, then its largest value over the (2e + 1)-square of each pixel (separable max).
  for (size_t i = 0; i < total; i++) depth[i] = block[i] >= 128 ? 10000.0f : 0.0f;
  // This variant updates interior pixels only, so ink on the border keeps 10000 and makes the area
  // near it count as thick.
  ynk_art::chamfer(depth, w, h, ynk_art::CHAMFER_ROUND);
  const int e = (int)std::ceil(rho);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      float m = 0;
      for (int64_t xi = (int64_t)x - e; xi <= (int64_t)x + e; xi++)
        if (xi >= 0 && xi < (int64_t)w) m = std::fmax(m, depth[(size_t)y * w + xi]);
      plane[(size_t)y * w + x] = m;
    }
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      float m = 0;
      for (int64_t yi = (int64_t)y - e; yi <= (int64_t)y + e; yi++)
        if (yi >= 0 && yi < (int64_t)h) m = std::fmax(m, plane[(size_t)yi * w + x]);
      deep[(size_t)y * w + x] = m;
    }

  // Strokes whose deepest nearby pixel falls short of this are left alone. A long 3-pixel stroke
  // reaches depth 2, so it passes at rho = 1 (limit 1.5) but is kept intact at rho = 4 (limit
  // 3.8).
  const double thick = std::fmax(0.95 * rho, 1.5);
  // Skipping the border keeps the i - 1, i + 1, i - w and i + w reads in bounds.
  for (uint32_t y = 1; y + 1 < h; y++)
    for (uint32_t x = 1; x + 1 < w; x++) {
      size_t i = (size_t)y * w + x;
      if (guard[i] || soft[i] >= block[i]) continue;
      if (deep[i] < thick) continue;
      // The pixel stays on its side of 128 here, so the topology cannot change and no further test
      // is needed.
      if (soft[i] >= 128 || block[i] < 128) {
        result[i] = soft[i];
        continue;
      }
      // From here the change would turn ink into background; with ink on all four sides that would
      // punch a new hole.
      if (result[i - 1] >= 128 && result[i + 1] >= 128 && result[i - w] >= 128 && result[i + w] >= 128)
        continue;
      // One ink group and one background group mean that removal neither splits the ink nor joins
      // two background areas. The test reads result, not block, so removals made earlier in the
      // scan count. A one-pixel line has two ink groups and an isolated dot none, so both stay.
      if (ynk_art::neighbor_groups(result, w, h, x, y, 1) == 1 &&
          ynk_art::neighbor_groups(result, w, h, x, y, 0) == 1)
        result[i] = soft[i];
    }
  release();
  return result;
}
