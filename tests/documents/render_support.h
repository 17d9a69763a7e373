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

inline QuorlImage test_picture(uint32_t w, uint32_t h, const uint8_t rgba[4]) {
  QuorlImage p = {static_cast<uint8_t *>(malloc((size_t)w * h * 4)), w, h, 4ull * w};
  for (size_t k = 0; k < (size_t)w * h; k++) std::memcpy(p.pixels + 4 * k, rgba, 4);
  return p;
}

// "FAIL" is refused; any other text draws 4 x bytes by 8 points of the top colour.
inline int test_raster(const char *text, const char *, const YNKTextDesign *design, QuorlImage *out) {
  raster_texts().push_back(text);
  if (std::strcmp(text, "FAIL") == 0) return 0;
  double density = design->style.density > 0 ? design->style.density : 1;
  const YNKColor &c = design->style.top;
  uint8_t a = (uint8_t)std::lround(c.a * 255);
  uint8_t rgba[4] = {(uint8_t)std::lround(c.r * a), (uint8_t)std::lround(c.g * a), (uint8_t)std::lround(c.b * a), a};
  *out = test_picture((uint32_t)std::ceil(4 * std::strlen(text) * density), (uint32_t)std::ceil(8 * density), rgba);
  return 1;
}

// "red" 4x4 opaque red, "big" 2049x1, "raw" a colour above its alpha; anything else refused.
inline int test_image(void *, const char *name, QuorlImage *out) {
  static const uint8_t red[4] = {255, 0, 0, 255};
  static const uint8_t raw[4] = {200, 0, 0, 100};
  if (std::strcmp(name, "red") == 0) {
    *out = test_picture(4, 4, red);
  } else if (std::strcmp(name, "big") == 0) {
    *out = test_picture(2049, 1, red);
  } else if (std::strcmp(name, "raw") == 0) {
    *out = test_picture(2, 2, raw);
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

inline QuorlUiHooks test_hooks() {
  QuorlUiHooks h = {};
  h.raster = test_raster;
  h.image = test_image;
  return h;
}

inline const uint8_t *pixel(const QuorlImage &p, uint32_t x, uint32_t y) { return p.pixels + y * p.stride + 4 * x; }
