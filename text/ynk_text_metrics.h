// Line letters and text metrics: the one-line text check shared by the one-line raster and the
// face measure, which also numbers the letters of the line, and the metrics record both fill.
// Each filler says which fields it sets; the others are 0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t YNK_LINE_BYTES_MAX = 1024;  // one line of text art, in UTF-8 bytes
constexpr size_t YNK_LINE_UNITS_MAX = 256;   // the same line in UTF-16 code units

struct YNKTextMetrics {
  double advance;     // pen advance of the whole line, points (shaped advances, before motion)
  double ascent;      // primary face's ascent, points
  double descent;     // primary face's descent, points, positive below the baseline
  double ink_x;       // drawn ink box, points from the pen origin at the baseline, y up: left,
  double ink_y;       //   bottom,
  double ink_width;   //   width
  double ink_height;  //   and height (before the width and height scales)
  double mask_top;    // ink_y + mask height in points - 2: the mask's top above the baseline
  uint32_t glyph_count;   // glyphs shaped, all runs
  uint32_t letter_count;  // letters of the text (see characters)
  uint32_t mask_width;    // pixels of the coverage mask handed to the compositor
  uint32_t mask_height;
};

// Checks one line of text and numbers its letters. The text must be 1..1024 bytes of
// well-formed UTF-8 (no overlong form, surrogate or value above U+10FFFF, none of U+000A..U+000D,
// U+0085, U+2028, U+2029) and at most 256 UTF-16 units. letter_of_byte (null allowed, else
// length entries) gets each byte's letter index: a mark (Mn, Mc, Me) shares the letter before
// it, a leading mark gets 0. letter_count (null allowed) gets the number of distinct indices.
// Returns 1, or 0 for a null text or any violation (outputs then unspecified).
int characters(const char *text, size_t length, uint32_t *letter_of_byte, uint32_t *letter_count);

// Decodes one well-formed UTF-8 character of text[at..length) into *cp; returns its byte length,
// or 0 for a malformed, overlong, surrogate or out-of-range sequence (or at == length).
size_t ynk_utf8_decode(const char *text, size_t length, size_t at, uint32_t *cp);

// 1 when the code point's general category is a mark (Mn, Mc or Me).
int ynk_is_mark(uint32_t cp);
