// The paragraph records shared by the paragraph engine, its renderer, the text service and the
// system text path: a styled byte range of a paragraph's text, and what laying out and drawing a
// paragraph answers. Plain values; they own nothing.
#pragma once

#include <cstdint>

// Run flags.
constexpr uint32_t QUORL_RUN_BOLD = 1;
constexpr uint32_t QUORL_RUN_ITALIC = 2;
constexpr uint32_t QUORL_RUN_CODE = 4;     // mono face, tinted box
constexpr uint32_t QUORL_RUN_STRIKE = 8;
constexpr uint32_t QUORL_RUN_COLOR = 0x10; // red, green, blue (0..255) in bits 24..31, 16..23, 8..15

// One styled byte range of a paragraph's text.
struct QuorlParagraphRun {
  uint32_t start;  // byte offset
  uint32_t end;    // byte offset, exclusive
  uint32_t flags;  // QUORL_RUN_* bits, with the colour bytes when QUORL_RUN_COLOR is set
};

// A paragraph's layout result; the ink box is filled by the drawing paths (0 after layout).
struct QuorlParagraphMetrics {
  double font_size;  // points, the size used after shrinking
  double width;      // the widest line, points
  double height;     // lines x line height, points
  uint32_t lines;
  uint32_t overflow;  // 1 when the text does not fit the box at the size used
  double ink_x;       // the returned picture's box within the paragraph box, points, y down
  double ink_y;
  double ink_width;
  double ink_height;
};
