// Fixtures shared by the text-art tests: a bare design (no effects, pad 3), small masks, and
// pictures that free themselves with the comparisons the tests draw them for.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files/quorl_image.h"
#include "text/ynk_text_design.h"

// A design with no weight, outline, shadow or effects: an opaque white fill, density 1.
YNKTextDesign art_bare_design();

// A packed mask over the vector's bytes.
QuorlImage art_mask(std::vector<uint8_t> &bytes, uint32_t width, uint32_t height);

// Antialiased blobs, like glyph ink, deterministic for a seed.
std::vector<uint8_t> art_blobs(uint32_t width, uint32_t height, uint32_t seed);

// One RGBA pixel of a composed picture.
const uint8_t *art_px(const QuorlImage &img, uint32_t x, uint32_t y);

// A picture that frees itself.
struct Picture {
  QuorlImage img = {};
  Picture() = default;
  explicit Picture(QuorlImage i) : img(i) {}
  ~Picture() { ynk_text_image_free(&img); }
};

// 1 when both pictures have the same size and pixels, compared row by row (strides may differ).
int art_same_rows(const QuorlImage &a, const QuorlImage &b);

// 1 when both pictures have the same size and the same bytes over a's stride x height.
int art_same_bytes(const QuorlImage &a, const QuorlImage &b);
