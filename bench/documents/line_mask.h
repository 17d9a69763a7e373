// The documents benchmarks' line raster: a stroke per letter at a pixel size, composed with the
// design's effects through the text-art compositor, so a line costs what a real raster's
// composing costs without shaping.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "text/ynk_art_compose.h"

inline int bench_line_mask(const char *text, double size, const YNKTextDesign *design, QuorlImage *out) {
  size_t letters = std::strlen(text);
  uint32_t w = static_cast<uint32_t>(letters * size * 0.55) + 2;
  uint32_t h = static_cast<uint32_t>(size * 1.25) + 2;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h, 0);
  uint32_t cell = static_cast<uint32_t>(size * 0.55);
  for (uint32_t y = h / 5; y < h - h / 5; y++) {
    for (uint32_t x = 1; x + 1 < w; x++) {
      if (cell && x % cell < cell / 3) pixels[static_cast<size_t>(y) * w + x] = 255;
    }
  }
  QuorlImage mask{pixels.data(), w, h, w};
  return ynk_text_compose(&mask, design, out);
}
