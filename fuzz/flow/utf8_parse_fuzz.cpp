// Fuzzes the strict UTF-8 test and the two decimal parsers against simple reference versions
// written from the rules directly; any disagreement traps. Each input is tried whole and, for the
// parsers, also as every prefix up to 70 bytes, so the length limit and cut-off texts are hit.
#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "flow/quorl_value.h"

namespace {

// Well-formed UTF-8 by the byte ranges of each sequence length, NUL excluded.
bool reference_utf8(const uint8_t *p, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint8_t a = p[i];
    if (a >= 0x01 && a <= 0x7F) {
      i += 1;
      continue;
    }
    auto in = [&](size_t k, uint8_t lo, uint8_t hi) { return i + k < n && p[i + k] >= lo && p[i + k] <= hi; };
    if (a >= 0xC2 && a <= 0xDF) {
      if (!in(1, 0x80, 0xBF)) return false;
      i += 2;
    } else if (a == 0xE0) {
      if (!in(1, 0xA0, 0xBF) || !in(2, 0x80, 0xBF)) return false;
      i += 3;
    } else if ((a >= 0xE1 && a <= 0xEC) || a == 0xEE || a == 0xEF) {
      if (!in(1, 0x80, 0xBF) || !in(2, 0x80, 0xBF)) return false;
      i += 3;
    } else if (a == 0xED) {
      if (!in(1, 0x80, 0x9F) || !in(2, 0x80, 0xBF)) return false;
      i += 3;
    } else if (a == 0xF0) {
      if (!in(1, 0x90, 0xBF) || !in(2, 0x80, 0xBF) || !in(3, 0x80, 0xBF)) return false;
      i += 4;
    } else if (a >= 0xF1 && a <= 0xF3) {
      if (!in(1, 0x80, 0xBF) || !in(2, 0x80, 0xBF) || !in(3, 0x80, 0xBF)) return false;
      i += 4;
    } else if (a == 0xF4) {
      if (!in(1, 0x80, 0x8F) || !in(2, 0x80, 0xBF) || !in(3, 0x80, 0xBF)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

// Sign and digits, magnitude compared as digit strings against the int64 bounds.
bool reference_int64(const uint8_t *p, size_t n, int64_t *out) {
  size_t i = 0;
  bool negative = false;
  if (n > 0 && (p[0] == '+' || p[0] == '-')) {
    negative = p[0] == '-';
    i = 1;
  }
  if (i == n) return false;
  for (size_t k = i; k < n; k++) {
    if (p[k] < '0' || p[k] > '9') return false;
  }
  while (i < n - 1 && p[i] == '0') i++;
  size_t digits = n - i;
  const char *bound = negative ? "9223372036854775808" : "9223372036854775807";
  if (digits > 19) return false;
  if (digits == 19 && std::memcmp(p + i, bound, 19) > 0) return false;
  __int128 v = 0;
  for (size_t k = i; k < n; k++) v = v * 10 + (p[k] - '0');
  *out = static_cast<int64_t>(negative ? -v : v);
  return true;
}

size_t digits_at(const uint8_t *p, size_t n, size_t i) {
  size_t k = i;
  while (k < n && p[k] >= '0' && p[k] <= '9') k++;
  return k - i;
}

locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?, 1..63 bytes, finite.
bool reference_number(const uint8_t *p, size_t n, double *out) {
  if (n == 0 || n > 63) return false;
  size_t i = 0;
  if (p[i] == '+' || p[i] == '-') i++;
  size_t whole = digits_at(p, n, i);
  i += whole;
  size_t fraction = 0;
  if (i < n && p[i] == '.') {
    i++;
    fraction = digits_at(p, n, i);
    i += fraction;
  }
  if (whole + fraction == 0) return false;
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    i++;
    if (i < n && (p[i] == '+' || p[i] == '-')) i++;
    size_t exponent = digits_at(p, n, i);
    if (exponent == 0) return false;
    i += exponent;
  }
  if (i != n) return false;
  char text[64];
  std::memcpy(text, p, n);
  text[n] = 0;
  double v = strtod_l(text, nullptr, c_locale());
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

void check_parsers(const uint8_t *data, size_t size) {
  // An exact-size copy, so a read past the given length is caught by the sanitizer.
  std::vector<char> text(data, data + size);
  const char *bytes = size ? text.data() : nullptr;
  int64_t got_int = 0, want_int = 0;
  bool int_ok = quorl_value_parse_int64(bytes, size, &got_int) == 1;
  if (int_ok != reference_int64(data, size, &want_int) || (int_ok && got_int != want_int)) {
    __builtin_trap();
  }
  double got_num = 0, want_num = 0;
  bool num_ok = quorl_value_parse_number(bytes, size, &got_num) == 1;
  if (num_ok != reference_number(data, size, &want_num) ||
      (num_ok && std::memcmp(&got_num, &want_num, sizeof got_num) != 0)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<char> copy(data, data + size);
  if ((quorl_json_utf8(size ? copy.data() : nullptr, size) == 1) != reference_utf8(data, size)) {
    __builtin_trap();
  }
  size_t prefixes = size < 70 ? size : 70;
  for (size_t n = 0; n <= prefixes; n++) check_parsers(data, n);
  if (size > 70) check_parsers(data, size);
  return 0;
}
