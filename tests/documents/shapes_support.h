// Fixtures shared by the shape and picture tests: JSON components, small pictures, pixel access.
#pragma once

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files/quorl_image.h"

// Gives tests scope-bound owners for cJSON trees and image buffers. A tree parsed by shapes_json
// is deleted through this deleter when its ShapesJson goes away. ShapesPicture keeps zeroed pixels
// behind a QuorlImage, and shapes_rgba builds vectors that compare directly with what px reads.
struct ShapesJsonFree {
  void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using ShapesJson = std::unique_ptr<cJSON, ShapesJsonFree>;

inline ShapesJson shapes_json(const char *text) {
  cJSON *j = cJSON_Parse(text);
  EXPECT_NE(j, nullptr) << text;
  return ShapesJson(j);
}

// An owned picture; RGBA unless bpp is 1. Pixels zeroed; extra bytes pad each row.
struct ShapesPicture {
  QuorlImage img{nullptr, 0, 0, 0};
  ShapesPicture(uint32_t w, uint32_t h, int bpp = 4, uint32_t pad = 0) {
    img.width = w;
    img.height = h;
    img.stride = (uint64_t)w * bpp + pad;
    // The extra byte keeps the request above zero when the width or height is 0.
    img.pixels = static_cast<uint8_t *>(calloc(img.stride * h + 1, 1));
  }
  ~ShapesPicture() { free(img.pixels); }
  ShapesPicture(const ShapesPicture &) = delete;
  ShapesPicture &operator=(const ShapesPicture &) = delete;
  // Steps 4 bytes per pixel whatever bpp was, so this, set, fill and px suit RGBA only; reach
  // one-byte pixels through img.pixels.
  uint8_t *at(uint32_t x, uint32_t y) { return img.pixels + y * img.stride + 4 * (size_t)x; }
  void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t *p = at(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  }
  void fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    for (uint32_t y = 0; y < img.height; y++)
      for (uint32_t x = 0; x < img.width; x++) set(x, y, r, g, b, a);
  }
  std::vector<uint8_t> px(uint32_t x, uint32_t y) { return std::vector<uint8_t>(at(x, y), at(x, y) + 4); }
};

inline std::vector<uint8_t> shapes_rgba(int r, int g, int b, int a) {
  return {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
}
