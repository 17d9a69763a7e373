// The text-art compositor. The entry applies the mask transforms (curve, then warp, then
// rounding, each at most once) and hands the mask to the pipeline, which allocates its planes
// once, places and thickens the mask, paints glow, shadow, extrusion, outline and fill, runs the
// surface effects and the final blur, and releases every plane on every path.
#include "text/ynk_art_compose.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "text/ynk_art_internal.h"

namespace ynk_art {

namespace {

void empty(QuorlImage *out) { *out = QuorlImage{nullptr, 0, 0, 0}; }

// Pixels needed on each side of the ink. Shadow and glow both start from the same silhouette, so
// the larger reach wins, while extrusion and the final blur move what is already there and are
// added on top. A blur counts three times its radius because it runs three box passes. With
// density 2, shadow offset (2, 3), outline 1, weight 0.5 and shadow blur 1.5, base is ceil(6 + 3 +
// 9 + 3) = 21.
double effect_pad_px(const YNKTextDesign *design) {
  const YNKArtStyle &s = design->style;
  const double d = s.density;
  double base = std::ceil(d * std::fmax(std::fabs(s.shadow_x), std::fabs(s.shadow_y)) +
                          d * (s.outline + design->weight) + 3 * std::ceil(d * s.shadow_blur) + 3);
  double pad = base;
  if (design->outer_glow.enabled) {
    const YNKOuterGlow &g = design->outer_glow;
    pad = std::fmax(base, std::ceil(d * (s.outline + design->weight) + d * g.spread +
                                    3 * std::ceil(d * g.blur) + 3));
  }
  const YNKExtrusion &x = design->extrusion;
  if (x.enabled && (x.x != 0 || x.y != 0)) pad += std::ceil(d * std::fmax(std::fabs(x.x), std::fabs(x.y)));
  if (s.blur > 0) pad += 3 * std::ceil(d * s.blur);
  return pad;
}

// The working planes of one pipeline call, released together.
struct Planes {
  // P is the placed mask, B the body after weight, O the body plus outline, E the outline trailed
  // by the extrusion (null without one), S and T coverage and scratch, K the RGBA canvas.
  uint8_t *P, *B, *O, *E, *S, *T, *K;
  uint32_t *work;  // 2 x W x H: distance transforms (fast) or (W + 1) x (H + 1) count table
  uint32_t *sums;  // 4 x W column sums of the box blurs
  // K is left out because it outlives the planes as the finished picture; whoever calls this on a
  // failure must free K as well. The pointers are nulled so that a second call does no harm.
  void release() {
    std::free(P), std::free(B), std::free(O), std::free(E), std::free(S), std::free(T);
    std::free(work), std::free(sums);
    P = B = O = E = S = T = nullptr;
    work = sums = nullptr;
  }
};

constexpr double DIRECT_RADIUS_MAX = 3;  // up to a 7 x 7 disc the direct taps are the faster way

// Soft dilation of src by rho into dst by the chosen method; 0 on a failed allocation. Both give
// the same bytes; the fast path takes the direct taps only for discs too small to gain.
int dilate(const uint8_t *src, uint8_t *dst, uint32_t W, uint32_t H, double rho, uint32_t *work,
           int reference) {
  // The two methods use work differently: grow_fast as 2 x W x H values, the counted way as a (W +
  // 1) x (H + 1) table. Either way its former contents are lost.
  if (!reference && rho > DIRECT_RADIUS_MAX) return grow_fast(src, dst, W, H, rho, work);
  count_table(src, W, H, work);
  grow_counted(src, work, dst, W, H, rho);
  return 1;
}

}  // namespace

int mask_accepted(const QuorlImage *mask) {
  if (!mask || !mask->pixels) return 0;
  if (mask->width < 1 || mask->height < 1 || mask->width > CANVAS_SIDE_MAX || mask->height > CANVAS_SIDE_MAX)
    return 0;
  // The sides are already bounded here; the widening cast keeps the area in 64 bits. A stride
  // below the width would make rows overlap.
  if ((uint64_t)mask->width * mask->height > CANVAS_PIXELS_MAX || mask->stride < mask->width) return 0;
  uint64_t bytes;
  // Refuses a mask whose height times stride overflows, since the row offsets computed later rely
  // on that product.
  return quorl_size_mul(mask->height, mask->stride, &bytes);
}

int compose_raw(const QuorlImage *mask, const YNKTextDesign *design, QuorlImage *out, int reference) {
  // Emptied before the mask is read, so out must not be the mask's own record.
  empty(out);
  if (!mask_accepted(mask) || !recipe_accepts(design)) return 0;
  const YNKArtStyle &st = design->style;
  const double d = st.density;
  const bool extrude = design->extrusion.enabled && (design->extrusion.x != 0 || design->extrusion.y != 0);
  const uint32_t w = mask->width, h = mask->height;
  // A height_scale of 0 stands for 1; ynk_text_composed_size applies the same rule, and the two
  // must agree for callers to place the picture correctly.
  const double ws = design->width_scale, hs = design->height_scale == 0 ? 1 : design->height_scale;
  const double pad_d = effect_pad_px(design);
  const double sw_d = std::ceil(ws * w), sh_d = std::ceil(hs * h);
  const double Wd = sw_d + 2 * pad_d, Hd = sh_d + 2 * pad_d;
  // Tested in doubles, before the casts to uint32_t, and negated so that NaN is refused too. A 100
  // x 40 mask with width scale 1.5 and pad 21 gives 150 + 42 = 192 by 40 + 42 = 82.
  if (!(Wd >= 1 && Hd >= 1 && Wd <= CANVAS_SIDE_MAX && Hd <= CANVAS_SIDE_MAX && Wd * Hd <= CANVAS_PIXELS_MAX))
    return 0;
  const uint32_t pad = (uint32_t)pad_d, sw = (uint32_t)sw_d, sh = (uint32_t)sh_d;
  const uint32_t W = (uint32_t)Wd, H = (uint32_t)Hd;
  const size_t total = (size_t)W * H;

  Planes pl;
  // Zeroed because placement writes just the inner sw x sh area; the padding around it has to read
  // as no ink.
  pl.P = static_cast<uint8_t *>(ynk_art::alloc_zero(total, 1));
  pl.B = static_cast<uint8_t *>(ynk_art::alloc_zero(total, 1));
  pl.O = static_cast<uint8_t *>(ynk_art::alloc_zero(total, 1));
  pl.E = extrude ? static_cast<uint8_t *>(ynk_art::alloc_zero(total, 1)) : nullptr;
  pl.S = static_cast<uint8_t *>(ynk_art::alloc_zero(total, 1));
  pl.T = static_cast<uint8_t *>(ynk_art::alloc_zero(total, 1));
  pl.K = static_cast<uint8_t *>(ynk_art::alloc_zero(total, 4));
  // Sized for the larger of the two layouts that dilate and the extrusion's count table put in it.
  const size_t work_cells = std::max(2 * total, ((size_t)W + 1) * ((size_t)H + 1));
  pl.work = static_cast<uint32_t *>(ynk_art::alloc(work_cells * sizeof(uint32_t)));
  pl.sums = static_cast<uint32_t *>(ynk_art::alloc((size_t)W * 4 * sizeof(uint32_t)));
  // For use once every plane pointer has been assigned; free ignores the null ones, so a partial
  // set of allocations is released correctly.
  auto fail = [&]() {
    pl.release();
    std::free(pl.K);
    return 0;
  };
  if (!pl.P || !pl.B || !pl.O || (extrude && !pl.E) || !pl.S || !pl.T || !pl.K || !pl.work || !pl.sums)
    return fail();

  // Placement.
  uint8_t *P = pl.P;
  if (ws == 1 && hs == 1) {
    for (uint32_t y = 0; y < h; y++)
      std::memcpy(P + (size_t)(pad + y) * W + pad, mask->pixels + (size_t)y * mask->stride, w);
  } else {
    for (uint32_t j = 0; j < sh; j++)
      for (uint32_t i = 0; i < sw; i++) {
        // Maps pixel centres to pixel centres. At scale 2, column 0 samples source x = -0.25 and
        // column 1 samples 0.25; the part lying outside the mask counts 0, which softens the edge.
        double v = bilinear(mask->pixels, mask->stride, w, h, (i + 0.5) / ws - 0.5, (j + 0.5) / hs - 0.5);
        P[(size_t)(pad + j) * W + pad + i] = byte_of(v);
      }
  }
  // First and last inked rows of the placed mask, in canvas coordinates. They are taken before
  // thickening, so the fill ramp spans the original ink and not the weight added around it.
  int64_t top = -1, bottom = -1;
  for (uint32_t y = 0; y < H; y++) {
    const uint8_t *row = P + (size_t)y * W;
    bool inked = false;
    for (uint32_t x = 0; x < W && !inked; x++) inked = row[x] != 0;
    if (inked) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  // A mask without ink ends here; the ramp code below relies on top and bottom being real rows.
  if (top < 0) return fail();

  // Thickening.
  const double weight_px = d * design->weight, grow_px = d * (design->weight + st.outline);
  // A dilation of radius 0 would give each pixel back unchanged, so a copy is enough.
  if (weight_px == 0 && grow_px == 0) {
    std::memcpy(pl.B, P, total);
    std::memcpy(pl.O, P, total);
  } else {
    if (!dilate(P, pl.B, W, H, weight_px, pl.work, reference)) return fail();
    // Without an outline both radii are equal and the second dilation is saved. Otherwise O grows
    // from P by the full radius, not from the already softened B.
    if (grow_px == weight_px) std::memcpy(pl.O, pl.B, total);
    else if (!dilate(P, pl.O, W, H, grow_px, pl.work, reference)) return fail();
  }

  // Extrusion: the outline trailed along the depth offset.
  if (extrude) {
    const double dx = d * design->extrusion.x, dy = d * design->extrusion.y;
    // One sample per pixel of the longer axis, so no step exceeds a pixel and the trail has no
    // gaps. An offset of (6, -2.5) takes 6 steps of (1, -0.42).
    const int n = (int)std::ceil(std::fmax(std::fabs(dx), std::fabs(dy)));
    // Every sample of a pixel's trail reads O within this box around it; a box without ink
    // (counted in the table) gives 0 without sampling.
    const int64_t bx0 = (int64_t)std::floor(std::fmin(0.0, -dx)), bx1 = (int64_t)std::floor(std::fmax(0.0, -dx)) + 1;
    // The extra 1 covers the right and lower neighbours that bilinear reads. For the offset (6,
    // -2.5) the box spans columns x - 6 to x + 1 and rows y to y + 3.
    const int64_t by0 = (int64_t)std::floor(std::fmin(0.0, -dy)), by1 = (int64_t)std::floor(std::fmax(0.0, -dy)) + 1;
    count_table(pl.O, W, H, pl.work);
    const uint32_t *N = pl.work;
    const size_t tw = (size_t)W + 1;
    for (uint32_t y = 0; y < H; y++)
      for (uint32_t x = 0; x < W; x++) {
        // The bounds are half-open and clamped to 0..W and 0..H, which are valid indices because
        // the table has one more column and row than the plane.
        const size_t x0 = (size_t)std::clamp<int64_t>((int64_t)x + bx0, 0, W);
        const size_t x1 = (size_t)std::clamp<int64_t>((int64_t)x + bx1 + 1, 0, W);
        const size_t y0 = (size_t)std::clamp<int64_t>((int64_t)y + by0, 0, H);
        const size_t y1 = (size_t)std::clamp<int64_t>((int64_t)y + by1 + 1, 0, H);
        // Ink count of the box from its four table corners. The unsigned differences may wrap
        // midway, but the sum comes out right modulo 2^32.
        if (N[y1 * tw + x1] - N[y0 * tw + x1] - N[y1 * tw + x0] + N[y0 * tw + x0] == 0) {
          pl.E[(size_t)y * W + x] = 0;
          continue;
        }
        // Starting from the pixel's own outline value keeps E at least as large as O everywhere;
        // the loop stops early at 255 because nothing can exceed it.
        double v = pl.O[(size_t)y * W + x];
        for (int s = 1; s <= n && v < 255; s++) {
          double t = bilinear(pl.O, W, W, H, x - dx * s / n, y - dy * s / n);
          if (t > v) v = t;
        }
        pl.E[(size_t)y * W + x] = byte_of(v);
      }
  }
  // Glow and shadow are cast by this silhouette, so with an extrusion they follow its trail as
  // well.
  const uint8_t *X = extrude ? pl.E : pl.O;
  uint8_t *K = pl.K;

  // Outer glow, the lowest layer.
  const YNKOuterGlow &glow = design->outer_glow;
  // Painted over the whole canvas before the other layers, which frees S to hold the shadow's
  // coverage next.
  if (glow.enabled && glow.color.a != 0) {
    if (!dilate(X, pl.S, W, H, d * glow.spread, pl.work, reference)) return fail();
    blur(pl.S, pl.T, W, H, (uint32_t)std::ceil(d * glow.blur), pl.sums);
    for (size_t i = 0; i < total; i++) over(K + 4 * i, glow.color.r, glow.color.g, glow.color.b, glow.color.a, pl.S[i]);
  }
  // Drop-shadow coverage.
  if (st.shadow.a != 0) {
    // With a transparent shadow this is skipped and S may still hold the glow; that does not show,
    // since over ignores a colour of alpha 0.
    std::memcpy(pl.S, X, total);
    blur(pl.S, pl.T, W, H, (uint32_t)std::ceil(d * st.shadow_blur), pl.sums);
  }

  // Fill ramp: per row for a vertical fill, else a 256-entry table over the ink box.
  YNKColor table[256];
  double s_ang = 0, c_ang = 0, pmin = 0, scale = 0, cx = 0, cy = 0;
  const uint32_t kind = st.gradient_type;
  if (kind != 0) {
    // Ink columns of the placed mask. At least one inked pixel lies between top and bottom, so
    // left ends up no greater than right.
    int64_t left = W, right = -1;
    for (int64_t y = top; y <= bottom; y++)
      for (uint32_t x = 0; x < W; x++)
        if (P[(size_t)y * W + x]) {
          if (x < left) left = x;
          if (x > right) right = x;
        }
    for (int k = 0; k < 256; k++) table[k] = gradient(design, k / 255.0);
    const double l = (double)left, r = (double)right, t = (double)top, b = (double)bottom;
    if (kind == 1) {
      s_ang = std::sin(st.gradient_angle * M_PI / 180);
      c_ang = std::cos(st.gradient_angle * M_PI / 180);
      // Projects the ink box's corners on the ramp direction: angle 0 runs from top to bottom, 90
      // from left to right. At 90 with ink from column 21 to 121, scale is about 1/100 and column
      // 46 gets t of about 0.25.
      const double p[4] = {s_ang * l + c_ang * t, s_ang * r + c_ang * t, s_ang * l + c_ang * b, s_ang * r + c_ang * b};
      pmin = std::fmin(std::fmin(p[0], p[1]), std::fmin(p[2], p[3]));
      double pmax = std::fmax(std::fmax(p[0], p[1]), std::fmax(p[2], p[3]));
      scale = pmin < pmax ? 1 / (pmax - pmin) : 0;
    } else {
      // The centre is given as fractions of the ink box, and a gradient_radius of 1 reaches the
      // farthest corner. For a box of 60 x 80 centred at (0.5, 0.5), R is 50, so a pixel 25 away
      // gets t = 0.5.
      cx = l + st.gradient_center[0] * (r - l);
      cy = t + st.gradient_center[1] * (b - t);
      double R = std::fmax(std::fmax(std::hypot(l - cx, t - cy), std::hypot(r - cx, t - cy)),
                           std::fmax(std::hypot(l - cx, b - cy), std::hypot(r - cx, b - cy)));
      scale = R > 0 ? 1 / (st.gradient_radius * R) : 0;
    }
  }

  // Compositing: shadow, extrusion, outline, fill.
  const int64_t sdx = (int64_t)std::round(d * st.shadow_x), sdy = (int64_t)std::round(d * st.shadow_y);
  const YNKColor &edge = st.edge, &shadow = st.shadow, &ext = design->extrusion.color;
  for (uint32_t y = 0; y < H; y++) {
    YNKColor row_color = {0, 0, 0, 0};
    // The divisor is at least 1 so that ink of a single row does not divide by zero. With top 21
    // and bottom 61, row 31 gets t = 0.25.
    if (kind == 0) row_color = gradient(design, (y - (double)top) / (double)std::max<int64_t>(bottom - top, 1));
    for (uint32_t x = 0; x < W; x++) {
      const size_t i = (size_t)y * W + x;
      const uint8_t body = pl.B[i];
      YNKColor fill = {0, 0, 0, 0};
      if (body) {
        if (kind == 0) {
          fill = row_color;
        } else {
          double t = kind == 1 ? scale * (s_ang * x + c_ang * y - pmin) : scale * std::hypot(x - cx, y - cy);
          // A radius so small that its scale overflows gives infinity x 0 at the centre itself:
          // that pixel is at distance 0, so it takes the start of the ramp.
          t = !(t > 0) ? 0 : (t > 1 ? 1 : t);
          fill = table[(int)std::round(t * 255)];
        }
      }
      uint8_t *px = K + 4 * i;
      // A fully covered pixel with an opaque fill hides every layer below, so the fill is written
      // directly; over would give the same bytes.
      if (body == 255 && fill.a == 1) {
        px[0] = byte_of(fill.r * 255);
        px[1] = byte_of(fill.g * 255);
        px[2] = byte_of(fill.b * 255);
        px[3] = 255;
        continue;
      }
      // Looks back by the shadow offset to find the coverage that falls on this pixel; positions
      // off the canvas cast nothing.
      const int64_t qx = (int64_t)x - sdx, qy = (int64_t)y - sdy;
      if (qx >= 0 && qy >= 0 && qx < (int64_t)W && qy < (int64_t)H)
        over(px, shadow.r, shadow.g, shadow.b, shadow.a, pl.S[(size_t)qy * W + qx]);
      // Painted back to front on top of the glow, so this order decides which layer hides which.
      if (extrude) over(px, ext.r, ext.g, ext.b, ext.a, pl.E[i]);
      over(px, edge.r, edge.g, edge.b, edge.a, pl.O[i]);
      over(px, fill.r, fill.g, fill.b, fill.a, body);
    }
  }

  // Surface effects.
  if (!inner_band(K, pl.B, W, H, design) || !jelly(K, pl.B, W, H, design)) return fail();
  // The shadow has been composited by now, so S and T can be handed over as working planes.
  inner_shadow(K, pl.B, pl.S, pl.T, W, H, design, pl.sums);

  // Takes sums out of the set so it survives the release for the final blur. The other planes go
  // first, before another four bytes a pixel are allocated. From here on a failure has to free
  // sums and K itself.
  uint32_t *sums = pl.sums;
  pl.sums = nullptr;
  pl.release();

  // Final blur of all four channels, then colour bytes lowered to alpha.
  if (st.blur > 0) {
    const uint32_t r = (uint32_t)std::ceil(d * st.blur);
    uint8_t *scratch = static_cast<uint8_t *>(ynk_art::alloc(total * 4));
    if (!scratch) {
      std::free(sums);
      std::free(K);
      return 0;
    }
    blur_rgba(K, scratch, W, H, r, sums);
    std::free(scratch);
    for (size_t i = 0; i < total; i++) {
      uint8_t *px = K + 4 * i;
      // A premultiplied colour byte may not exceed its alpha: (200, 90, 90, 180) becomes (180, 90,
      // 90, 180).
      for (int c = 0; c < 3; c++)
        if (px[c] > px[3]) px[c] = px[3];
    }
  }
  std::free(sums);
  *out = QuorlImage{K, W, H, (uint64_t)W * 4};
  return 1;
}

// Each active transform builds a new mask, switches itself off in a copy of the design and calls
// compose again, so curve comes before warp and warp before rounding. The temporary mask can be
// freed after the inner call because the picture has its own pixels.
int compose(const QuorlImage *mask, const YNKTextDesign *design, QuorlImage *out, int reference) {
  if (!out) return 0;
  empty(out);
  if (!design) return 0;
  const double rr = design->rounding_radius, d = design->style.density;
  // The radius is limited both as given and in pixels: 4 at density 2 makes 8 and passes, 5 makes
  // 10 and is refused.
  if (!std::isfinite(rr) || rr < 0 || rr > ROUND_RADIUS_MAX || !std::isfinite(d) || !(d > 0) ||
      !(rr * d <= ROUND_RADIUS_MAX))
    return 0;
  if (!ynk_text_curve_valid(&design->curve)) return 0;
  const YNKCurve &c = design->curve;
  // An enabled curve with four zero values bends nothing and is skipped, which also spares the
  // mask the transform's size limit.
  if (c.enabled && (c.values[0] != 0 || c.values[1] != 0 || c.values[2] != 0 || c.values[3] != 0)) {
    if (!mask_accepted(mask)) return 0;
    unsigned n = 0;
    uint8_t *bent = ynk_curve_mask(mask, &c, &n);
    if (!bent) return 0;
    YNKTextDesign flat = *design;
    // Without this the inner call would bend the mask again and the recursion would not end.
    flat.curve.enabled = 0;
    QuorlImage m = {bent, mask->width, n, mask->width};
    int ok = compose(&m, &flat, out, reference);
    std::free(bent);
    return ok;
  }
  if (!ynk_text_warp_valid(&design->warp)) return 0;
  const YNKWarp &wp = design->warp;
  const YNKWarpOffset *corners[4] = {&wp.top_left, &wp.top_right, &wp.bottom_right, &wp.bottom_left};
  bool moved = false;
  for (const YNKWarpOffset *o : corners) moved = moved || o->dx != 0 || o->dy != 0;
  if (wp.enabled && moved) {
    if (!mask_accepted(mask)) return 0;
    unsigned nw = 0, nh = 0;
    uint8_t *warped = ynk_warp_mask(mask, &wp, &nw, &nh);
    if (!warped) return 0;
    YNKTextDesign flat = *design;
    flat.warp.enabled = 0;
    // Warping may change both sides, unlike the curve, which keeps the width; the new mask is
    // packed, so its stride is its width.
    QuorlImage m = {warped, nw, nh, nw};
    int ok = compose(&m, &flat, out, reference);
    std::free(warped);
    return ok;
  }
  if (rr == 0) return compose_raw(mask, design, out, reference);
  if (!mask_accepted(mask)) return 0;
  const uint32_t w = mask->width, h = mask->height;
  uint8_t *block = static_cast<uint8_t *>(ynk_art::alloc((size_t)w * h));
  if (!block) return 0;
  // ynk_round_mask takes no stride, so the rows are packed first.
  for (uint32_t y = 0; y < h; y++) std::memcpy(block + (size_t)y * w, mask->pixels + (size_t)y * mask->stride, w);
  uint8_t *rounded = ynk_round_mask(block, w, h, rr * d);
  std::free(block);
  if (!rounded) return 0;
  QuorlImage m = {rounded, w, h, w};
  int ok = compose_raw(&m, design, out, reference);
  std::free(rounded);
  return ok;
}

}  // namespace ynk_art

int ynk_text_compose(const QuorlImage *mask, const YNKTextDesign *design, QuorlImage *out) {
  return ynk_art::compose(mask, design, out, 0);
}

unsigned ynk_text_effect_pad(const YNKTextDesign *design) {
  if (!design) return 0;
  double pad = ynk_art::effect_pad_px(design);
  // Catches NaN as well as negatives; the next line caps large values, because converting an
  // out-of-range double to unsigned is undefined.
  if (!(pad >= 0)) return 0;
  return pad > 4294967295.0 ? 4294967295u : (unsigned)pad;
}

void ynk_text_composed_size(unsigned width, unsigned height, const YNKTextDesign *design, int *out_width,
                            int *out_height) {
  if (!design) {  // caller misuse: report an empty picture
    if (out_width) *out_width = 0;
    if (out_height) *out_height = 0;
    return;
  }
  const double pad = ynk_text_effect_pad(design);
  const double hs = design->height_scale == 0 ? 1 : design->height_scale;
  // NaN and negatives become 0 and large values stop at the int maximum, so the cast stays
  // defined.
  auto side = [](double v) { return !(v >= 0) ? 0 : (v > 2147483647.0 ? 2147483647 : (int)v); };
  if (out_width) *out_width = side(std::ceil(design->width_scale * width) + 2 * pad);
  if (out_height) *out_height = side(std::ceil(hs * height) + 2 * pad);
}

int ynk_text_composed_fits(unsigned width, unsigned height) {
  // Both limits matter: 4096 x 1024 and 2048 x 2048 just fit, while 4096 x 1025 has allowed sides
  // but too many pixels.
  return width >= 1 && height >= 1 && width <= ynk_art::CANVAS_SIDE_MAX && height <= ynk_art::CANVAS_SIDE_MAX &&
         (uint64_t)width * height <= ynk_art::CANVAS_PIXELS_MAX;
}
