// Renders arbitrary bytes as a UI document: the first byte picks the density (1, 2 or 3) and the
// parts options, the rest is the document text, drawn with quorl_ui_draw and quorl_ui_draw_parts
// through deterministic hooks. Every call must give a picture or parts with an empty message, or
// nothing with a message that fits its buffer; a broken rule traps.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "documents/quorl_ui_render.h"

namespace {

// Fills a malloc'd w by h picture with one colour whose red and blue stay below or equal to alpha,
// as premultiplied pixels need: alpha 0.5 gives the bytes 128/2, 0, 128/3, 128, or 64, 0, 42, 128.
// When malloc fails the result is all zero, which the hooks turn into a return of 0.
QuorlImage block(uint32_t w, uint32_t h, const YNKColor &c) {
  QuorlImage p = {static_cast<uint8_t *>(malloc((size_t)w * h * 4)), w, h, 4ull * w};
  if (!p.pixels) return QuorlImage{nullptr, 0, 0, 0};
  // fmax drops a NaN alpha to 0 before the clamp, so the conversion to a byte stays in range.
  uint8_t a = (uint8_t)std::lround(std::fmin(std::fmax(c.a, 0), 1) * 255);
  uint8_t rgba[4] = {(uint8_t)(a / 2), 0, (uint8_t)(a / 3), a};
  for (size_t k = 0; k < (size_t)w * h; k++) std::memcpy(p.pixels + 4 * k, rgba, 4);
  return p;
}

int raster(const char *text, const char *, const YNKTextDesign *design, QuorlImage *out) {
  size_t n = std::strlen(text);
  // Long lines are refused, so the renderer's failure path runs too.
  if (n > 200) return 0;
  // A zero, negative or NaN density counts as 1; otherwise the block could have no size.
  double d = design->style.density > 0 ? design->style.density : 1;
  *out = block((uint32_t)std::ceil((2 + 3 * n) * d), (uint32_t)std::ceil(6 * d), design->style.top);
  return out->pixels != nullptr;
}

int image(void *, const char *name, QuorlImage *out) {
  size_t n = std::strlen(name);
  if (n == 0 || n > 64) return 0;
  *out = block((uint32_t)n, (uint32_t)(1 + n % 7), YNKColor{1, 1, 1, 0.5});
  return out->pixels != nullptr;
}

int paragraph(void *, const char *text, const char *, const YNKTextDesign *design,
              const QuorlParagraphRequest *request, QuorlImage *out, double *ox, double *oy, char *err,
              double density) {
  if (text[0] == 'F') {
    std::strcpy(err, "refused");
    return 0;
  }
  // The cap comes before the density, so a side is at most 192 pixels at density 3.
  double w = std::fmin(request->width, 64) * density, h = std::fmin(request->height, 64) * density;
  *out = block((uint32_t)std::fmax(w, 1), (uint32_t)std::fmax(h, 1), design->style.top);
  *ox = 0.5;
  *oy = -0.5;
  return out->pixels != nullptr;
}

void check_message(int ok, const char *err) {
  size_t n = strnlen(err, 256);
  if (n == 256) __builtin_trap();
  // ok must be exactly 0 or 1: any other value differs from both outcomes of the comparison and
  // traps.
  if (ok != (n == 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const char *text = reinterpret_cast<const char *>(data + 1);
  const size_t length = size - 1;
  // The whole byte feeds the remainder, so density is tied to the option bits: mode 20 gives scale
  // 3, no image hook and shapes on.
  const double scale = 1 + mode % 3;
  QuorlUiHooks hooks = {};
  hooks.raster = raster;
  hooks.image = (mode & 4) ? nullptr : image;
  hooks.paragraph = (mode & 8) ? nullptr : paragraph;
  hooks.shapes = (mode >> 4) & 1;
  hooks.keep_rotation = (mode >> 5) & 1;
  hooks.inked_boxes = (mode >> 6) & 1;
  char err[256];
  QuorlImage picture;
  int ok = quorl_ui_draw(text, length, &hooks, &picture, err, scale);
  check_message(ok, err);
  // picture starts uninitialised, so the draw must set pixels on failure too.
  if (ok != (picture.pixels != nullptr)) __builtin_trap();
  ynk_text_image_free(&picture);
  QuorlUiPart *parts = nullptr;
  size_t count = 0;
  uint32_t cw = 0, ch = 0;
  const int32_t only[2] = {0, 2};
  ok = quorl_ui_draw_parts(text, length, &hooks, (mode & 128) ? only : nullptr, 2, &parts, &count, &cw, &ch, err,
                           scale);
  check_message(ok, err);
  // A failed call must leave all four outputs empty.
  if (!ok && (parts || count || cw || ch)) __builtin_trap();
  for (size_t k = 0; k < count; k++) {
    const QuorlUiPart &p = parts[k];
    if (p.shape_kind == 1 && p.picture.pixels) __builtin_trap();
    // An inked part must use fewer than four bytes a pixel: at width 10, a stride below 40.
    if (p.ink_kind && p.picture.stride >= 4ull * p.picture.width) __builtin_trap();
    if (p.rotation != 0 && !hooks.keep_rotation) __builtin_trap();
  }
  quorl_ui_parts_free(parts, count);
  return 0;
}
