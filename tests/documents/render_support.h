// Deterministic host hooks for the renderer tests: a text raster that draws a block of the
// design's top colour sized by the text and the density, and an image loader of a few named
// pictures. Neither needs fonts or files.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "documents/quorl_ui_render.h"

// Texts the raster hook was asked for, in order.
inline std::vector<std::string> &raster_texts() {
  static std::vector<std::string> texts;
  return texts;
}

inline QuorlImage block_picture(uint32_t w, uint32_t h, const uint8_t rgba[4]) {
  QuorlImage p = {static_cast<uint8_t *>(malloc((size_t)w * h * 4)), w, h, 4ull * w};
  for (size_t k = 0; k < (size_t)w * h; k++) std::memcpy(p.pixels + 4 * k, rgba, 4);
  return p;
}

// "FAIL" is refused; any other text draws 4 x bytes by 8 points of the top colour.
inline int block_raster(const char *text, const char *, const YNKTextDesign *design, QuorlImage *out) {
  raster_texts().push_back(text);
  if (std::strcmp(text, "FAIL") == 0) return 0;
  double density = design->style.density > 0 ? design->style.density : 1;
  const YNKColor &c = design->style.top;
  uint8_t a = (uint8_t)std::lround(c.a * 255);
  uint8_t rgba[4] = {(uint8_t)std::lround(c.r * a), (uint8_t)std::lround(c.g * a), (uint8_t)std::lround(c.b * a), a};
  *out = block_picture((uint32_t)std::ceil(4 * std::strlen(text) * density), (uint32_t)std::ceil(8 * density), rgba);
  return 1;
}

// "red" 4x4 opaque red, "big" 2049x1, "raw" a colour above its alpha; anything else refused.
inline int block_image(void *, const char *name, QuorlImage *out) {
  static const uint8_t red[4] = {255, 0, 0, 255};
  static const uint8_t raw[4] = {200, 0, 0, 100};
  if (std::strcmp(name, "red") == 0) {
    *out = block_picture(4, 4, red);
  } else if (std::strcmp(name, "big") == 0) {
    *out = block_picture(2049, 1, red);
  } else if (std::strcmp(name, "raw") == 0) {
    *out = block_picture(2, 2, raw);
  } else {
    return 0;
  }
  return 1;
}

// A flat design of one colour.
inline std::string flat_style(const char *rgba) {
  return std::string("{\"version\":1,\"preset\":\"plain\",\"top\":") + rgba + ",\"bottom\":" + rgba + "}";
}

inline std::string document(double w, double h, const std::string &components, const std::string &extra = "") {
  char head[128];
  std::snprintf(head, sizeof head, "{\"version\":1,\"width\":%g,\"height\":%g,", w, h);
  return head + extra + "\"components\":[" + components + "]}";
}

inline QuorlUiHooks block_hooks() {
  QuorlUiHooks h = {};
  h.raster = block_raster;
  h.image = block_image;
  return h;
}

inline const uint8_t *pixel(const QuorlImage &p, uint32_t x, uint32_t y) { return p.pixels + y * p.stride + 4 * x; }

// The last paragraph request the paragraph hook saw.
inline QuorlParagraphRequest &last_request() {
  static QuorlParagraphRequest request;
  return request;
}

// "FAIL" is refused with a reason and "QUIET" without one; any other text draws a 2 x 3 point
// block of the top colour whose origin is (1, 2) points in the box.
inline int block_paragraph(void *, const char *text, const char *, const YNKTextDesign *design,
                           const QuorlParagraphRequest *request, QuorlImage *out, double *ox, double *oy, char *err,
                           double density) {
  last_request() = *request;
  if (std::strcmp(text, "FAIL") == 0) {
    std::snprintf(err, 256, "%s", "no room");
    return 0;
  }
  if (std::strcmp(text, "QUIET") == 0) return 0;
  const YNKColor &c = design->style.top;
  uint8_t a = (uint8_t)std::lround(c.a * 255);
  uint8_t rgba[4] = {(uint8_t)std::lround(c.r * a), (uint8_t)std::lround(c.g * a), (uint8_t)std::lround(c.b * a), a};
  *out = block_picture((uint32_t)std::ceil(2 * density), (uint32_t)std::ceil(3 * density), rgba);
  *ox = 1;
  *oy = 2;
  return 1;
}
