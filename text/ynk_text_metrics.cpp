// Line letters: the one-line check and the letter numbering over ICU's general categories.
#include "text/ynk_text_metrics.h"

#include <unicode/uchar.h>

size_t ynk_utf8_decode(const char *text, size_t length, size_t at, uint32_t *cp) {
  if (at >= length) return 0;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text) + at;
  size_t left = length - at;
  unsigned char b = s[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  size_t n;
  uint32_t v, min;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, v = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, v = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, v = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (size_t i = 1; i < n; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (s[i] & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

int ynk_is_mark(uint32_t cp) {
  int8_t t = u_charType(static_cast<UChar32>(cp));
  return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_COMBINING_SPACING_MARK;
}

int characters(const char *text, size_t length, uint32_t *letter_of_byte, uint32_t *letter_count) {
  if (text == nullptr || length < 1 || length > YNK_LINE_BYTES_MAX) return 0;
  size_t units = 0;
  uint32_t letters = 0;  // non-mark characters so far
  int any = 0;           // some index was handed out
  for (size_t at = 0; at < length;) {
    uint32_t cp;
    size_t n = ynk_utf8_decode(text, length, at, &cp);
    if (n == 0) return 0;
    if ((cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029) return 0;
    units += cp > 0xFFFF ? 2 : 1;
    if (units > YNK_LINE_UNITS_MAX) return 0;
    // A letter's index is the count of letters before it; a mark shares the one before it.
    uint32_t index = ynk_is_mark(cp) ? (letters > 0 ? letters - 1 : 0) : letters++;
    any = 1;
    if (letter_of_byte != nullptr)
      for (size_t i = 0; i < n; i++) letter_of_byte[at + i] = index;
    at += n;
  }
  // Indices run from 0 without gaps, so the distinct ones are the highest plus one.
  if (letter_count != nullptr) *letter_count = letters > 0 ? letters : (uint32_t)any;
  return 1;
}
