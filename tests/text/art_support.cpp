// Fixtures shared by the text-art tests.
#include "tests/text/art_support.h"

#include <cmath>
#include <cstring>

// Builds designs and masks for the tests and compares finished images. The bare design starts from
// a recipe and clears outline, shadow, edge and weight, so a test can switch on one effect and see
// it alone. Comparisons return 1 for equal and 0 otherwise.
YNKTextDesign art_bare_design() {
  YNKTextDesign d = ynk_text_recipe(0, 20, 1);
  YNKArtStyle &s = d.style;
  s.outline = 0;
  s.shadow_x = s.shadow_y = 0;
  s.shadow_blur = 0;
  s.top = s.bottom = {1, 1, 1, 1};
  s.edge = {0, 0, 0, 0};
  s.shadow = {0, 0, 0, 0};
  s.gradient_center[0] = s.gradient_center[1] = 0.5;
  s.gradient_radius = 1;
  d.width_scale = 1;
  d.weight = 0;
  return d;
}

// The image only points into the vector, which must outlive it and must not be resized.
QuorlImage art_mask(std::vector<uint8_t> &bytes, uint32_t width, uint32_t height) {
  return QuorlImage{bytes.data(), width, height, width};
}

std::vector<uint8_t> art_blobs(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> v((size_t)w * h, 0);
  for (int blob = 0; blob < 5; blob++) {
    seed = seed * 1103515245u + 12345u;
    // The centre lies inside the plane and the radius is 1 to 6, so larger blobs may be cut off by
    // the edge.
    double cx = (seed >> 8) % w, cy = (seed >> 16) % h, r = 1 + (seed >> 4) % 6;
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) {
        double cover = std::fmin(std::fmax(r + 0.5 - std::hypot(x - cx, y - cy), 0), 1) * 255;
        uint8_t b = (uint8_t)std::lround(cover);
        if (b > v[(size_t)y * w + x]) v[(size_t)y * w + x] = b;
      }
  }
  return v;
}

const uint8_t *art_px(const QuorlImage &img, uint32_t x, uint32_t y) {
  return img.pixels + (size_t)y * img.stride + 4 * (size_t)x;
}

// Compares only the visible bytes of each row, so the strides may differ. A missing plane never
// counts as equal.
int art_same_rows(const QuorlImage &a, const QuorlImage &b) {
  if (a.width != b.width || a.height != b.height || a.pixels == nullptr || b.pixels == nullptr)
    return 0;
  for (uint32_t y = 0; y < a.height; y++)
    if (std::memcmp(a.pixels + (size_t)y * a.stride, b.pixels + (size_t)y * b.stride,
                    (size_t)a.width * 4) != 0)
      return 0;
  return 1;
}

// Padding counts here too, so both images need pixels and the same stride.
int art_same_bytes(const QuorlImage &a, const QuorlImage &b) {
  return a.width == b.width && a.height == b.height &&
         std::memcmp(a.pixels, b.pixels, a.stride * a.height) == 0;
}
