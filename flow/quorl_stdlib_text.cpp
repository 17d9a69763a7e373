// Standard functions over strings (measured and sliced in code points, matched byte for byte) and
// the decimal texts: convert.parse_int64, format.int and format.fixed. Every text is formatted in
// the "C" locale; results are copied into the workspace.
#include <cmath>
#include <cstring>

#include "common/quorl_locale.h"
#include "flow/quorl_stdlib_internal.h"

namespace {

constexpr int64_t FORMAT_INT_WIDTH_MAX = 4096;  // longest zero padding: a string value's bytes
constexpr int64_t FIXED_DECIMALS_MAX = 6;       // the powers of ten below are exact doubles
constexpr size_t FIXED_TEXT_BYTES = 48;         // '-', 16 integer digits, '.', 6 decimals, with room
constexpr double TWO_POW_53 = 9007199254740992.0;  // beyond it a double skips integers

// Both tables hold the same powers, as doubles for scaling and as integers for splitting, and
// share the decimals count as index. Raising FIXED_DECIMALS_MAX means extending both: a missing
// entry would be 0, and run_format_fixed would divide by it.
const double fixed_factor[FIXED_DECIMALS_MAX + 1] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};
const long long fixed_modulus[FIXED_DECIMALS_MAX + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Counts the bytes that begin a character, which equals the number of code points only in valid
// UTF-8: "aé€" has 1 + 2 + 3 = 6 bytes and gives 3. Length 0 reads nothing, so the pointer may
// then be null.
size_t codepoints(const char *bytes, size_t length) {
  size_t n = 0;
  for (size_t i = 0; i < length; i++) n += is_continuation(static_cast<unsigned char>(bytes[i])) ? 0 : 1;
  return n;
}

// Byte offset of code point number `index` (the length for index == code-point count).
size_t codepoint_offset(const char *bytes, size_t length, size_t index) {
  size_t seen = 0;
  for (size_t i = 0; i < length; i++) {
    if (is_continuation(static_cast<unsigned char>(bytes[i]))) continue;
    // Comparing before counting makes the answer land on a leading byte: in "aé€" index 2 stops at
    // byte 3, while index 3 leaves the loop and gives the length, 6.
    if (seen == index) return i;
    seen++;
  }
  return length;
}

// First byte position of needle in text, or -1; needle is not empty.
long long find_bytes(const QuorlValue *text, const QuorlValue *needle) {
  if (needle->length > text->length) return -1;
  // Since string values are valid UTF-8, a match cannot begin inside a character, so the byte
  // search needs no alignment step.
  const void *at = memmem(text->payload.string, text->length, needle->payload.string, needle->length);
  return at ? static_cast<const char *>(at) - text->payload.string : -1;
}

int run_concat(const StdCall *c) {
  const QuorlValue *a = &c->args[0];
  const QuorlValue *b = &c->args[1];
  // Must come before the copies, because joined has room for exactly the longest string value and
  // no NUL.
  if (a->length + b->length > QUORL_VALUE_STRING_MAX) return std_fail(c, "E_LIMIT", "string bytes");
  char joined[QUORL_VALUE_STRING_MAX];
  // An empty string may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (a->length) std::memcpy(joined, a->payload.string, a->length);
  if (b->length) std::memcpy(joined + a->length, b->payload.string, b->length);
  return std_string(c, joined, a->length + b->length);
}

int run_slice(const StdCall *c) {
  const QuorlValue *text = &c->args[0];
  int64_t start = c->args[1].payload.int64;
  int64_t count = c->args[2].payload.int64;
  uint64_t length = codepoints(text->payload.string, text->length);
  // The order matters: once start is known not to exceed length, the subtraction cannot wrap, and
  // comparing count with the remainder avoids an overflowing start + count. A start equal to
  // length with count 0 passes and gives the empty string.
  if (start < 0 || count < 0 || length < static_cast<uint64_t>(start) ||
      length - static_cast<uint64_t>(start) < static_cast<uint64_t>(count))
    return std_fail(c, "E_RANGE", "codepoint slice out of range");
  // For "aé€" with start 1 and count 1, from is 1 and to is 3, which cuts out the two bytes of
  // "é".
  size_t from = codepoint_offset(text->payload.string, text->length, static_cast<size_t>(start));
  size_t to = codepoint_offset(text->payload.string, text->length, static_cast<size_t>(start + count));
  return std_string(c, text->length ? text->payload.string + from : "", to - from);
}

int run_format_int(const StdCall *c) {
  int64_t value = c->args[0].payload.int64;
  int64_t width = c->args[1].payload.int64;
  if (width < 0 || width > FORMAT_INT_WIDTH_MAX) return std_fail(c, "E_RANGE", "min_digits must be 0..4096");
  // The magnitude as unsigned, so the most negative int64 has one too.
  unsigned long long magnitude =
      value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  // The largest unsigned 64-bit value has 20 digits, so the digits and their NUL fit.
  char digits[24];
  int n = quorl_snprintf_c(digits, sizeof digits, "%llu", magnitude);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof digits) return std_fail(c, "E_FORMAT", "integer formatting failed");
  size_t sign = value < 0 ? 1 : 0;
  // The minus is not counted in the width: -42 with width 5 has n = 2 and padding 3, giving
  // "-00042" with a total of 6. A width at or below n adds nothing and never truncates.
  size_t padding = width > n ? static_cast<size_t>(width - n) : 0;
  size_t total = sign + padding + static_cast<size_t>(n);
  // Reached by a negative value with width 4096, whose minus makes the total 4097.
  if (total > QUORL_VALUE_STRING_MAX) return std_fail(c, "E_LIMIT", "string bytes");
  char text[QUORL_VALUE_STRING_MAX];
  if (sign) text[0] = '-';
  std::memset(text + sign, '0', padding);
  std::memcpy(text + sign + padding, digits, static_cast<size_t>(n));
  return std_string(c, text, total);
}

int run_format_fixed(const StdCall *c) {
  double value = c->args[0].payload.number;
  int64_t decimals = c->args[1].payload.int64;
  if (decimals < 0 || decimals > FIXED_DECIMALS_MAX) return std_fail(c, "E_RANGE", "decimals must be 0..6");
  double r = std::round(value * fixed_factor[decimals]);  // halves away from zero
  // Written as a negated "less than" so that a NaN fails as well as an infinity from the
  // multiplication. It also keeps the cast to long long below in range.
  if (!(std::fabs(r) < TWO_POW_53)) return std_fail(c, "E_RANGE", "value too large for its decimals");
  const char *sign = r < 0 ? "-" : "";  // a value rounding to (negative) zero has no minus
  long long scaled = static_cast<long long>(std::fabs(r));
  long long modulus = fixed_modulus[decimals];
  char text[FIXED_TEXT_BYTES];
  // With value 3.14159 and 2 decimals, scaled is 314 and splits into 3 and 14, giving "3.14". The
  // zero-padded field keeps 0.05 from printing as "0.5". The sign is a separate text because -0.5
  // has the integer part 0, which could not carry it.
  int n = decimals > 0 ? quorl_snprintf_c(text, sizeof text, "%s%lld.%0*lld", sign, scaled / modulus,
                                          static_cast<int>(decimals), scaled % modulus)
                       : quorl_snprintf_c(text, sizeof text, "%s%lld", sign, scaled);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return std_fail(c, "E_FORMAT", "number formatting failed");
  return std_string(c, text, static_cast<size_t>(n));
}

}  // namespace

// Runs one text opcode on arguments whose count and types are taken as already checked. The
// two-operand string cases read other without a null test, and an opcode not listed falls to
// run_format_fixed.
int std_run_text(const StdCall *c) {
  const QuorlValue *text = &c->args[0];
  const QuorlValue *other = c->arg_count > 1 ? &c->args[1] : nullptr;
  switch (c->opcode) {
    case QUORL_OP_STRING_CONCAT:
      return run_concat(c);
    case QUORL_OP_STRING_BYTE_LENGTH:
      return std_int64(c, static_cast<int64_t>(text->length));
    case QUORL_OP_STRING_CODEPOINT_LENGTH:
      return std_int64(c, static_cast<int64_t>(codepoints(text->payload.string, text->length)));
    case QUORL_OP_STRING_SLICE_CODEPOINTS:
      return run_slice(c);
    case QUORL_OP_STRING_FIND: {
      if (other->length == 0) return std_int64(c, 0);
      long long at = find_bytes(text, other);
      if (at < 0) return std_int64(c, -1);
      // The byte position becomes a code-point index by counting the characters before the match:
      // "€" in "aé€" is found at byte 3 and reported as 2.
      return std_int64(c, static_cast<int64_t>(codepoints(text->payload.string, static_cast<size_t>(at))));
    }
    case QUORL_OP_STRING_CONTAINS:
      return std_bool(c, other->length == 0 || find_bytes(text, other) >= 0);
    case QUORL_OP_STRING_STARTS_WITH:
      // The empty case is answered first so that memcmp never sees the null pointer an empty
      // string may have.
      return std_bool(c, other->length == 0 || (other->length <= text->length &&
                                                std::memcmp(text->payload.string, other->payload.string,
                                                            other->length) == 0));
    case QUORL_OP_STRING_ENDS_WITH:
      // The length test must precede the subtraction, which would otherwise wrap for a suffix
      // longer than the text.
      return std_bool(c, other->length == 0 ||
                             (other->length <= text->length &&
                              std::memcmp(text->payload.string + (text->length - other->length),
                                          other->payload.string, other->length) == 0));
    case QUORL_OP_CONVERT_PARSE_INT64: {
      int64_t v;
      if (!quorl_value_parse_int64(text->payload.string, text->length, &v))
        return std_fail(c, "E_PARSE", "invalid or out-of-range decimal int64");
      return std_int64(c, v);
    }
    case QUORL_OP_FORMAT_INT:
      return run_format_int(c);
    default:
      return run_format_fixed(c);
  }
}
