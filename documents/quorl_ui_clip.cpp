// Picture operations of the renderer: the rounded or path clip of a picture in its box, the
// nine-slice stretch of an image and the spectral field (a sum of two-dimensional cosines).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "documents/quorl_ui_shapes_internal.h"

namespace {

// Also the side of the used table in qu_spectral_field, which a frequency may index only below
// this value.
constexpr int kBasis = 64;             // cosine terms per axis of a field
constexpr uint32_t kFieldSide = 2048;  // field pixels a side
// Four basis rows still allow a full 2048 by 2048 field, since 4 * 2048 * 2048 is exactly this
// number.
constexpr double kFieldTable = 16777216;  // basisHeight x w x h: rows of the accumulation table
constexpr double kAmplitude = 2048;    // magnitude of a term's numbers

const char *const kClipPath = "clipPath is an SVG path of absolute M, L, Q, C and Z";
const char *const kClipPathBox = "clipPath is an SVG path of absolute M, L, Q, C and Z, each contour closed by Z, in its viewBox";

// The format is told from the stride alone: a picture 100 wide with stride 100 has one byte a
// pixel, with stride 400 four. The 64-bit product avoids overflow on wide pictures.
int bytes_per_pixel(const QuorlImage *p) { return p->stride < 4ull * p->width ? 1 : 4; }

// Negative whole numbers pass, so callers test the lower bound themselves. An absent member is
// refused like any other value that is not a number.
int whole_number(const cJSON *v, double *out) {
  if (!cJSON_IsNumber(v) || !std::isfinite(v->valuedouble) || v->valuedouble != std::floor(v->valuedouble)) return 0;
  *out = v->valuedouble;
  return 1;
}

}  // namespace

// Builds a coverage mask of the box at the given scale and multiplies the picture by it. Picture
// pixel (j, i) reads mask pixel (j + ox, i + oy). The picture is changed only in the last loop,
// after every refusal, so a failure leaves it whole.
int qu_clip(const cJSON *component, QuorlImage *picture, int64_t ox, int64_t oy, char *message, double box_w,
            double box_h, double scale) {
  const cJSON *radius = cJSON_GetObjectItemCaseSensitive(component, "radius");
  const cJSON *path = cJSON_GetObjectItemCaseSensitive(component, "clipPath");
  if (!radius && !path) return 1;
  double r = 0;
  if (radius) {
    r = cJSON_IsNumber(radius) ? radius->valuedouble : NAN;
    if (!std::isfinite(r) || r < 0 || r > std::fmin(box_w, box_h) / 2)
      return quorl_message_fail(message, "radius is 0 to half the shorter side");
  }
  if (path && !cJSON_IsString(path)) return quorl_message_fail(message, "%s", kClipPath);
  // Rounding up keeps a partly covered last column or row: 100.5 points at scale 1 take 101
  // pixels.
  double mw_d = std::ceil(box_w * scale), mh_d = std::ceil(box_h * scale);
  uint64_t n = 0;
  // A size that is not a number of pixels cannot be had either.
  if (!(mw_d >= 0 && mh_d >= 0 && mw_d <= 4294967295.0 && mh_d <= 4294967295.0) ||
      !quorl_size_mul((uint64_t)mw_d, (uint64_t)mh_d, &n) || n > SIZE_MAX)
    return quorl_message_fail(message, "out of memory for the clip");
  uint32_t mw = (uint32_t)mw_d, mh = (uint32_t)mh_d;
  // An empty box still gets one byte, so null means a failed allocation and nothing else.
  uint8_t *mask = static_cast<uint8_t *>(malloc(n ? (size_t)n : 1));
  if (!mask) return quorl_message_fail(message, "out of memory for the clip");
  if (!path) {
    // Without a path the mask starts fully covered and the radius alone cuts it.
    memset(mask, 255, n);
  } else {
    // Without a viewBox the path is in points of the box itself.
    double vb[4] = {0, 0, box_w, box_h};
    const cJSON *box = cJSON_GetObjectItemCaseSensitive(component, "viewBox");
    if (box) {
      if (!cJSON_IsArray(box) || cJSON_GetArraySize(box) != 4) {
        free(mask);
        return quorl_message_fail(message, "clipPath's viewBox is [x, y, width, height]");
      }
      int i = 0;
      for (const cJSON *v = box->child; v; v = v->next, i++) vb[i] = cJSON_IsNumber(v) ? v->valuedouble : NAN;
    }
    memset(mask, 0, n);
    const char *why = nullptr;
    if (!qu_svg_mask_why(path->valuestring, vb, mw, mh, mask, &why)) {
      free(mask);
      // A refusal about the path's grammar is replaced by a sentence that names clipPath; other
      // reasons pass through.
      if (strncmp(why, "a path is", 9) == 0) return quorl_message_fail(message, "%s", kClipPathBox);
      return quorl_message_fail(message, "%s", why);
    }
  }
  if (r > 0) {
    for (uint32_t i = 0; i < mh; i++) {
      // Distance to a rounded rectangle, folded around the centre so one formula serves the four
      // corners. For a 100 by 100 box with r = 10 at scale 1, the corner pixel has dx = dy = 9.5
      // and lies about 3.4 outside, coverage 0; the middle of the left side lies 0.5 inside,
      // coverage 1.
      double dy = r - box_h / 2 + std::fabs((i + 0.5) / scale - box_h / 2);
      for (uint32_t j = 0; j < mw; j++) {
        double dx = r - box_w / 2 + std::fabs((j + 0.5) / scale - box_w / 2);
        double d = std::fmin(std::fmax(dx, dy), 0) + std::hypot(std::fmax(dx, 0), std::fmax(dy, 0)) - r;
        // The edge is a ramp one pixel wide, half covered where d is 0. Multiplying by scale turns
        // points into pixels. The result is multiplied into the mask, so with a path both clips
        // apply.
        double c = std::fmin(std::fmax(0.5 - scale * d, 0), 1);
        uint8_t *m = &mask[(size_t)i * mw + j];
        *m = (uint8_t)std::round(c * *m);
      }
    }
  }
  int bpp = bytes_per_pixel(picture);
  for (uint32_t i = 0; i < picture->height; i++) {
    uint8_t *row = picture->pixels + (size_t)i * picture->stride;
    int64_t my = (int64_t)i + oy;
    for (uint32_t j = 0; j < picture->width; j++) {
      int64_t mx = (int64_t)j + ox;
      // Picture pixels that fall outside the box get coverage 0 and are cleared.
      unsigned m = (mx >= 0 && my >= 0 && mx < (int64_t)mw && my < (int64_t)mh) ? mask[(size_t)my * mw + mx] : 0;
      if (m == 255) continue;
      uint8_t *px = row + (size_t)j * bpp;
      // The four channels are scaled alike, alpha included, which keeps premultiplied colour
      // consistent. Adding 127 rounds the division: 200 at coverage 128 gives 100.
      for (int c = 0; c < bpp; c++) px[c] = (uint8_t)((px[c] * m + 127) / 255);
    }
  }
  free(mask);
  return 1;
}

// Corners keep their size times scale, and the sides and middle stretch to fill the box. The
// source is read as four bytes a pixel. out is written only on success and then holds a malloc'd
// buffer that its holder must free.
int qu_nine_slice(const QuorlImage *source, const cJSON *slice, uint32_t bw, uint32_t bh, QuorlImage *out,
                  char *message, double scale) {
  if (!cJSON_IsObject(slice)) return quorl_message_fail(message, "slice is an object with left, top, right and bottom");
  static const char *const names[4] = {"left", "top", "right", "bottom"};
  double inset[4];
  for (int i = 0; i < 4; i++)
    if (!whole_number(cJSON_GetObjectItemCaseSensitive(slice, names[i]), &inset[i]) || inset[i] < 0)
      return quorl_message_fail(message, "each slice inset is a whole number of source pixels, zero or more");
  const double left = inset[0], top = inset[1], right = inset[2], bottom = inset[3];
  const uint32_t W = source->width, H = source->height;
  // At least one source pixel must remain between the insets on both axes, because the stretched
  // middle samples from there.
  if (!(left + right < W) || !(top + bottom < H))
    return quorl_message_fail(message, "the slice leaves no middle: its insets cover the whole source image");
  // The insets are below the source size, so these fit in 64 bits.
  uint64_t L = (uint64_t)std::round(scale * left), R = (uint64_t)std::round(scale * right);
  uint64_t T = (uint64_t)std::round(scale * top), B = (uint64_t)std::round(scale * bottom);
  // A box exactly as wide as its corners is accepted: the middle branch of map is then not
  // reached, so its zero divisor is not used.
  if (bw < L + R || bh < T + B) return quorl_message_fail(message, "the box is smaller than the slice's own corners");
  if (bw == 0 || bh == 0) return quorl_message_fail(message, "the box is not a size that can be drawn");
  uint64_t bytes;
  if (!quorl_size_mul(4ull * bw, bh, &bytes)) return quorl_message_fail(message, "out of memory for the container");
  uint8_t *pixels = static_cast<uint8_t *>(malloc(bytes));
  if (!pixels) return quorl_message_fail(message, "out of memory for the container");
  const uint64_t l = (uint64_t)left, r = (uint64_t)right, t = (uint64_t)top, b = (uint64_t)bottom;
  // Source column of every output column, region by region; rows likewise.
  uint32_t *cols = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * ((size_t)bw + bh)));
  // Columns and rows share one block, so freeing cols also releases rows.
  if (!cols) {
    free(pixels);
    return quorl_message_fail(message, "out of memory for the container");
  }
  uint32_t *rows = cols + bw;
  // With 100 output pixels from 30 source ones, insets of 10 drawn as 20, output 10 reads source
  // 5, output 50 reads 15 and output 90 reads 25. A zero LO or HI is not divided by, as its branch
  // then has no j to serve.
  auto map = [](uint32_t *to, uint64_t size, uint64_t src, uint64_t lo, uint64_t hi, uint64_t LO, uint64_t HI) {
    for (uint64_t j = 0; j < size; j++) {
      uint64_t s;
      if (j < LO)
        s = j * lo / LO;
      else if (j < size - HI)
        s = lo + (j - LO) * (src - lo - hi) / (size - LO - HI);
      else
        s = src - hi + (j - (size - HI)) * hi / HI;
      to[j] = (uint32_t)(s < src - 1 ? s : src - 1);
    }
  };
  map(cols, bw, W, l, r, L, R);
  map(rows, bh, H, t, b, T, B);
  for (uint32_t i = 0; i < bh; i++) {
    // Each output pixel copies one source pixel without blending, so hard lines in the artwork
    // stay hard.
    const uint8_t *src = source->pixels + (size_t)rows[i] * source->stride;
    uint8_t *dst = pixels + (size_t)i * 4 * bw;
    for (uint32_t j = 0; j < bw; j++) memcpy(dst + 4 * (size_t)j, src + 4 * (size_t)cols[j], 4);
  }
  free(cols);
  out->pixels = pixels;
  out->width = bw;
  out->height = bh;
  out->stride = 4ull * bw;
  return 1;
}

// Evaluates the cosine sum in two steps: terms are first gathered by vertical frequency into rows
// over x, then those rows are summed for each y. A pixel then costs M additions per channel
// instead of one per term. out is touched only on success.
int qu_spectral_field(const cJSON *field, uint32_t w, uint32_t h, QuorlImage *out) {
  if (!cJSON_IsObject(field) || !out) return 0;
  double nw, nh;
  if (!whole_number(cJSON_GetObjectItemCaseSensitive(field, "basisWidth"), &nw) || nw < 1 || nw > kBasis) return 0;
  if (!whole_number(cJSON_GetObjectItemCaseSensitive(field, "basisHeight"), &nh) || nh < 1 || nh > kBasis) return 0;
  if (w < 1 || w > kFieldSide || h < 1 || h > kFieldSide) return 0;
  const int N = (int)nw, M = (int)nh;
  if ((double)M * w * h > kFieldTable) return 0;
  const cJSON *terms = cJSON_GetObjectItemCaseSensitive(field, "terms");
  if (!cJSON_IsArray(terms) || cJSON_GetArraySize(terms) > N * M) return 0;
  double gain = 1, softness = 0;
  const cJSON *g = cJSON_GetObjectItemCaseSensitive(field, "gain");
  if (g) {
    // Written as a negated range so that not-a-number is refused as well.
    if (!cJSON_IsNumber(g) || !(g->valuedouble >= 0 && g->valuedouble <= 4)) return 0;
    gain = g->valuedouble;
  }
  const cJSON *sf = cJSON_GetObjectItemCaseSensitive(field, "softness");
  if (sf) {
    if (!cJSON_IsNumber(sf) || !(sf->valuedouble >= 0 && sf->valuedouble <= 32)) return 0;
    softness = sf->valuedouble;
  }
  // Every term is checked before any work.
  for (const cJSON *t = terms->child; t; t = t->next) {
    if (!cJSON_IsArray(t) || cJSON_GetArraySize(t) != 6) return 0;
    int i = 0;
    for (const cJSON *v = t->child; v; v = v->next, i++) {
      if (!cJSON_IsNumber(v) || !std::isfinite(v->valuedouble) || std::fabs(v->valuedouble) > kAmplitude) return 0;
      // The first two numbers of a term are its frequencies kx and ky, which index tables and so
      // must be whole; the other four are channel amplitudes.
      if (i < 2 && v->valuedouble != std::floor(v->valuedouble)) return 0;
    }
    double kx = t->child->valuedouble, ky = t->child->next->valuedouble;
    if (kx < 0 || kx >= N || ky < 0 || ky >= M) return 0;
  }
  const double pi = 3.14159265358979323846;
  // One block holds the N cosine rows for x, followed by the M rows for y. Y points into it and is
  // not freed on its own.
  double *X = static_cast<double *>(malloc(sizeof(double) * ((size_t)N * w + (size_t)M * h)));
  // Zeroed because the terms are added into it: M rows of w pixels with four channels.
  double *S = static_cast<double *>(calloc((size_t)M * w * 4, sizeof(double)));
  uint8_t *pixels = static_cast<uint8_t *>(malloc((size_t)w * h * 4));
  if (!X || !S || !pixels) {
    free(X);
    free(S);
    free(pixels);
    return 0;
  }
  double *Y = X + (size_t)N * w;
  // Cosines are sampled at pixel centres. Frequency 0 gives 1 everywhere; frequency 1 over two
  // pixels gives about 0.707 and -0.707.
  for (int k = 0; k < N; k++)
    for (uint32_t x = 0; x < w; x++) X[(size_t)k * w + x] = std::cos(pi * k * (x + 0.5) / w);
  for (int l = 0; l < M; l++)
    for (uint32_t y = 0; y < h; y++) Y[(size_t)l * h + y] = std::cos(pi * l * (y + 0.5) / h);
  unsigned char used[kBasis][kBasis] = {{0}};
  for (const cJSON *t = terms->child; t; t = t->next) {
    const cJSON *v = t->child;
    int kx = (int)v->valuedouble, ky = (int)v->next->valuedouble;
    // When a frequency pair is repeated, the first term counts and later ones are ignored.
    if (used[ky][kx]) continue;
    used[ky][kx] = 1;
    double amp[4];
    v = v->next->next;
    for (int c = 0; c < 4; c++, v = v->next) amp[c] = v->valuedouble;
    // Softness damps high frequencies and leaves the constant term alone. With softness 4, kx = 4
    // of N = 8 and ky = 0, the exponent is -1 and the weight about 0.37.
    double weight = std::exp(-softness * ((double)kx * kx / ((double)N * N) + (double)ky * ky / ((double)M * M)));
    double *row = S + (size_t)ky * w * 4;
    for (uint32_t x = 0; x < w; x++) {
      double b = X[(size_t)kx * w + x] * weight;
      for (int c = 0; c < 4; c++) row[4 * (size_t)x + c] += b * amp[c];
    }
  }
  for (uint32_t y = 0; y < h; y++) {
    uint8_t *dst = pixels + (size_t)y * w * 4;
    for (uint32_t x = 0; x < w; x++) {
      double sum[4] = {0, 0, 0, 0};
      for (int l = 0; l < M; l++) {
        double yl = Y[(size_t)l * h + y];
        const double *s = S + ((size_t)l * w + x) * 4;
        for (int c = 0; c < 4; c++) sum[c] += yl * s[c];
      }
      double a = std::round(std::fmin(std::fmax(sum[3], 0), 255));
      // Colour is capped at the already rounded alpha, so the pixel stays valid premultiplied
      // colour. With gain 2, a sum of 90 and alpha 150, the channel is 150 and not 180. Gain does
      // not touch alpha.
      for (int c = 0; c < 3; c++) dst[4 * (size_t)x + c] = (uint8_t)std::round(std::fmin(std::fmax(gain * sum[c], 0), a));
      dst[4 * (size_t)x + 3] = (uint8_t)a;
    }
  }
  free(X);
  free(S);
  out->pixels = pixels;
  out->width = w;
  out->height = h;
  out->stride = 4ull * w;
  return 1;
}
