// Surface effects of the compositor, run inside the body after the fill: the inner band (a
// Gaussian band at a depth below the edge), the jelly (a lit relief over a chamfer-distance
// height field) and the inner shadow (an offset, blurred copy of the body). Only R, G and B of
// the canvas change; alpha is never touched.
#include <cmath>
#include <cstdlib>

#include "text/ynk_art_internal.h"

namespace ynk_art {

// Recolours canvas K in place, weighting each pixel by the body coverage in B and the canvas's own
// alpha. The band and the jelly threshold B at 128, let chamfer turn that mask into depths below
// the edge, and shape their light from the depth; the shadow instead blurs a copy of B in the
// caller's buffers S and T. The first two allocate their own scratch and return 0 before any pixel
// has changed, or 1 when finished or switched off. The shadow needs no memory of its own and
// reports nothing.
int inner_band(uint8_t *K, const uint8_t *B, uint32_t w, uint32_t h, const YNKTextDesign *design) {
  const YNKInnerBand &band = design->inner_band;
  if (!band.enabled || band.strength == 0 || band.color.a == 0) return 1;
  const size_t total = (size_t)w * h;
  float *d = static_cast<float *>(ynk_art::alloc(total * sizeof(float)));
  if (!d) return 0;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      size_t i = (size_t)y * w + x;
      // A body pixel on the bitmap's border starts at 1, so a body cut off by the bitmap is
      // treated as having an edge there. Other body pixels start at a large value for chamfer to
      // bring down.
      bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      d[i] = B[i] >= 128 ? (border ? 1.0f : 10000.0f) : 0.0f;
    }
  chamfer(d, w, h, CHAMFER_BAND);
  const double density = design->style.density;
  for (size_t i = 0; i < total; i++) {
    if (B[i] == 0) continue;
    // Dividing by density turns pixels into design units, and u is the distance from the band's
    // centre in band widths. With density 2, inset 1 and width 2, d = 4.5 gives (2 - 1) / 2 = 0.5,
    // so the Gaussian is about 0.78.
    double u = ((d[i] - 0.5) / density - band.inset) / band.width;
    double a = band.strength * band.color.a * std::exp(-u * u) * B[i] / 255;
    uint8_t *px = K + 4 * i;
    double A = px[3];
    // The canvas is premultiplied, so the band colour is multiplied by A before mixing. With A =
    // 128, a = 0.5, a full channel and px = 0, the result is 64, still within alpha.
    px[0] = byte_of(band.color.r * A * a + (1 - a) * px[0]);
    px[1] = byte_of(band.color.g * A * a + (1 - a) * px[1]);
    px[2] = byte_of(band.color.b * A * a + (1 - a) * px[2]);
  }
  std::free(d);
  return 1;
}

namespace {

// Horizontal (dx 1) or vertical (dx 0) box sum of radius r from src into dst, the 2r + 1 samples
// added in order in double precision and their mean stored in single precision.
void box_mean(const float *src, float *dst, uint32_t w, uint32_t h, int r, bool horizontal) {
  // The divisor stays 2r + 1 even where samples fall outside, so the outside counts as height 0.
  // With r = 2 at x = 0, three samples are added and divided by 5.
  const double n = 2.0 * r + 1;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      double s = 0;
      for (int k = -r; k <= r; k++) {
        int64_t xi = horizontal ? (int64_t)x + k : x, yi = horizontal ? y : (int64_t)y + k;
        if (xi >= 0 && yi >= 0 && xi < (int64_t)w && yi < (int64_t)h) s += src[(size_t)yi * w + xi];
      }
      dst[(size_t)y * w + x] = (float)(s / n);
    }
}

// The [1 2 1; 2 4 2; 1 2 1] / 16 kernel over the interior pixels, in single precision.
void smooth3(const float *src, float *dst, uint32_t w, uint32_t h) {
  // Writing y + 1 < h avoids the wrap of h - 1 at zero. The outermost pixels of dst are not
  // written and keep their earlier values.
  for (uint32_t y = 1; y + 1 < h; y++)
    for (uint32_t x = 1; x + 1 < w; x++) {
      const float *u = src + (size_t)(y - 1) * w + x, *m = u + w, *d = m + w;
      float s = u[-1] + 2.0f * u[0] + u[1] + 2.0f * m[-1] + 4.0f * m[0] + 2.0f * m[1] + d[-1] +
                2.0f * d[0] + d[1];
      dst[(size_t)y * w + x] = s / 16.0f;
    }
}

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

int jelly(uint8_t *K, const uint8_t *B, uint32_t w, uint32_t h, const YNKTextDesign *design) {
  const YNKJelly &j = design->jelly;
  if (!j.enabled) return 1;
  const double density = design->style.density;
  const size_t total = (size_t)w * h;
  float *D = static_cast<float *>(ynk_art::alloc(total * sizeof(float)));
  // Both maps must start at zero: only body pixels receive a height, and smooth3 skips the border
  // that the next pass reads.
  float *Hf = static_cast<float *>(ynk_art::alloc_zero(total, sizeof(float)));
  float *Tf = static_cast<float *>(ynk_art::alloc_zero(total, sizeof(float)));
  auto release = [&]() {
    std::free(D);
    std::free(Hf);
    std::free(Tf);
  };
  if (!D || !Hf || !Tf) {
    release();
    return 0;
  }
  for (size_t i = 0; i < total; i++) D[i] = B[i] >= 128 ? 10000.0f : 0.0f;
  chamfer(D, w, h, CHAMFER_JELLY);
  double m = 0;
  for (size_t i = 0; i < total; i++)
    if (B[i] >= 128 && D[i] > m) m = D[i];
  // The rounded edge is wpx deep, and body_roundness extends it towards the deepest point m. With
  // wpx = 4, m = 10 and roundness 0.5, r = 7; hmax then grows by the same 7 / 4.
  const double wpx = density * j.width;
  const double r = wpx + j.body_roundness * std::fmax(m - wpx, 0);
  const double hmax = density * j.height * r / wpx;
  for (size_t i = 0; i < total; i++) {
    if (B[i] < 128) continue;
    // The profile is a quarter circle: u = 0.5 gives 0.866 of hmax, and beyond depth r the top is
    // level.
    double u = clamp01((D[i] - 0.35) / r);
    Hf[i] = (float)(hmax * std::sqrt(std::fmax(1 - (1 - u) * (1 - u), 0)));
  }
  // The radius is compared as a double before it is cast to int, and too large a radius is refused
  // here, before drawing starts.
  const double sr = std::ceil(density * j.smoothness);
  if (sr > JELLY_SMOOTH_MAX) {
    release();
    return 0;
  }
  // Three box blurs in a row come close to a Gaussian. Each pass ends in Hf, as do the two smooth3
  // calls, because the lighting reads Hf.
  if (sr > 0)
    for (int pass = 0; pass < 3; pass++) {
      box_mean(Hf, Tf, w, h, (int)sr, true);
      box_mean(Tf, Hf, w, h, (int)sr, false);
    }
  smooth3(Hf, Tf, w, h);
  smooth3(Tf, Hf, w, h);

  const double deg = M_PI / 180;
  const double sa = std::sin(j.azimuth * deg), ca = std::cos(j.azimuth * deg);
  const double se = std::sin(j.elevation * deg), ce = std::cos(j.elevation * deg);
  // Ly is negated because rows grow downwards: azimuth 90 puts the light at the top of the image.
  const double Lx = ce * ca, Ly = -sa * ce, Lz = se;
  // This is the half vector between the light and a viewer looking straight down the z axis.
  double hx = Lx, hy = Ly, hz = Lz + 1;
  const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  hx /= hl, hy /= hl, hz /= hl;
  // A level surface would already shine by this amount, so it is subtracted to keep flat areas
  // free of glint. The floor on denom prevents division by zero when the light is straight
  // overhead.
  const double flat = std::pow(hz, j.gloss);
  const double denom = std::fmax(1 - flat, 0.000000001);
  const double light[3] = {j.light.r * j.light.a, j.light.g * j.light.a, j.light.b * j.light.a};
  for (uint32_t y = 1; y + 1 < h; y++)
    for (uint32_t x = 1; x + 1 < w; x++) {
      size_t i = (size_t)y * w + x;
      if (B[i] == 0) continue;
      double cov = B[i] / 255.0;
      double nx = -((double)Hf[i + 1] - Hf[i - 1]) / 2, ny = -((double)Hf[i + w] - Hf[i - w]) / 2;
      double nl = std::sqrt(nx * nx + ny * ny + 1);
      double Nx = nx / nl, Ny = ny / nl, Nz = 1 / nl;
      double spec = std::pow(std::fmax(hx * Nx + hy * Ny + hz * Nz, 0), j.gloss);
      double glint = j.highlight * std::fmax((spec - flat) / denom, 0);
      double q = (D[i] / density - 0.8) / 0.48;
      double band = std::exp(-(q * q));
      double rimlight = j.rim * band * ce * clamp01(2 * (ca * Nx - sa * Ny - 0.15));
      double k = clamp01(glint + rimlight);
      // A level surface has Lz * Nz = se and is not darkened; only slopes turned away from the
      // light are.
      double shade = 1 - cov * j.shadow * std::fmax(se - (Lx * Nx + Ly * Ny + Lz * Nz), 0);
      uint8_t *px = K + 4 * i;
      double a = px[3] / 255.0;
      for (int ch = 0; ch < 3; ch++) {
        double c1 = a > 0 ? (px[ch] / 255.0) / a : 0;
        double s = shade * c1;
        // The light is screened over the unpremultiplied colour, then alpha is multiplied back in:
        // s = 0.5 with a light term of 0.5 gives 0.75.
        px[ch] = byte_of(a * 255 * clamp01(s + light[ch] * cov * k * (1 - s)));
      }
    }
  release();
  return 1;
}

void inner_shadow(uint8_t *K, const uint8_t *B, uint8_t *S, uint8_t *T, uint32_t w, uint32_t h,
                  const YNKTextDesign *design, uint32_t *sums) {
  const YNKInnerShadow &sh = design->inner_shadow;
  if (!sh.enabled || sh.color.a == 0) return;
  const double density = design->style.density;
  const size_t total = (size_t)w * h;
  // The blur runs on a copy because B is still needed sharp for the weights below.
  for (size_t i = 0; i < total; i++) S[i] = B[i];
  blur(S, T, w, h, (uint32_t)std::ceil(density * sh.blur), sums);
  const double ox = density * sh.x, oy = density * sh.y;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      size_t i = (size_t)y * w + x;
      if (B[i] == 0) continue;
      // Sampling at x - ox moves the blurred body by +ox. With a positive ox, pixels inside the
      // left edge read from further left, where coverage is low, so 1 - v and the shadow are
      // strong there.
      double v = bilinear(S, w, w, h, x - ox, y - oy) / 255;
      double a = sh.color.a * (1 - v) * B[i] / 255;
      uint8_t *px = K + 4 * i;
      double A = px[3];
      px[0] = byte_of(sh.color.r * A * a + (1 - a) * px[0]);
      px[1] = byte_of(sh.color.g * A * a + (1 - a) * px[1]);
      px[2] = byte_of(sh.color.b * A * a + (1 - a) * px[2]);
    }
}

}  // namespace ynk_art
