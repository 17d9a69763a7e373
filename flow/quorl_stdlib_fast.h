// Inline forms of the standard functions that expressions call most (integer and double
// arithmetic, comparisons, conversions, booleans) for the evaluator's node loop. An inline form
// either writes exactly the value quorl_stdlib_run would write, or declines and leaves the call to
// quorl_stdlib_run, which then gives the result or the failure message. It declines every opcode
// it has no form for, arguments whose count or types do not fit the row, and every call that
// fails (overflow, zero divisor, non-finite result, out-of-range conversion).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "flow/quorl_stdlib_internal.h"

namespace quorl_stdlib_fast_detail {

constexpr int64_t SAFE_INTEGER = 9007199254740992;    // 2^53, as convert.number bounds it
constexpr double TWO_POW_63 = 9223372036854775808.0;  // convert.int64: -2^63 <= t < 2^63

// The arguments of a two-parameter row, both of one type.
inline bool pair(uint32_t arg_count, const QuorlValue *a, const QuorlValue *b, uint32_t type) {
  return arg_count == 2 && a->type == type && b->type == type;
}

// The argument of a one-parameter row, of that type.
inline bool single(uint32_t arg_count, const QuorlValue *a, uint32_t type) {
  return arg_count == 1 && a->type == type;
}

// The result helpers write the value's fields in place: its type, all 8 payload bytes (a bool's
// upper half zero, as the stdlib's own helpers leave it) and a zero length.
inline int put_int64(QuorlValue *out, int64_t value) {
  out->type = QUORL_TYPE_INT64;
  out->payload.int64 = value;
  out->length = 0;
  return 1;
}

inline int put_bool(QuorlValue *out, bool value) {
  out->type = QUORL_TYPE_BOOL;
  out->payload.int64 = 0;
  out->payload.boolean = value ? 1u : 0u;
  out->length = 0;
  return 1;
}

// A non-finite number result is a failure: declined, so quorl_stdlib_run reports it.
inline int put_number(QuorlValue *out, double value) {
  if (!std::isfinite(value)) return 0;
  out->type = QUORL_TYPE_NUMBER;
  out->payload.number = value;
  out->length = 0;
  return 1;
}

inline bool same_scalar(const QuorlValue *a, const QuorlValue *b) {
  switch (a->type) {
    case QUORL_TYPE_BOOL:
      return a->payload.boolean == b->payload.boolean;
    case QUORL_TYPE_INT64:
      return a->payload.int64 == b->payload.int64;
    case QUORL_TYPE_NUMBER:
      return a->payload.number == b->payload.number;
    default:
      return a->length == b->length &&
             (a->length == 0 || std::memcmp(a->payload.string, b->payload.string, a->length) == 0);
  }
}

}  // namespace quorl_stdlib_fast_detail

// Runs `opcode` over its arguments a (the first) and b (the second; read only by two-parameter
// rows, any readable value otherwise) into *out when it has an inline form and the call succeeds:
// 1. Otherwise 0 with *out untouched; the caller then runs quorl_stdlib_run.
__attribute__((always_inline)) inline int quorl_stdlib_fast(int32_t opcode, uint32_t arg_count, const QuorlValue *a,
                                                            const QuorlValue *b, QuorlValue *out) {
  namespace d = quorl_stdlib_fast_detail;
  constexpr uint32_t B = QUORL_TYPE_BOOL;
  constexpr uint32_t I = QUORL_TYPE_INT64;
  constexpr uint32_t N = QUORL_TYPE_NUMBER;
  int64_t r = 0;
  switch (opcode) {
    case QUORL_OP_MATH_ADD:
      if (!d::pair(arg_count, a, b, I) || __builtin_add_overflow(a->payload.int64, b->payload.int64, &r))
        return 0;
      return d::put_int64(out, r);
    case QUORL_OP_MATH_SUB:
      if (!d::pair(arg_count, a, b, I) || __builtin_sub_overflow(a->payload.int64, b->payload.int64, &r))
        return 0;
      return d::put_int64(out, r);
    case QUORL_OP_MATH_MUL:
      if (!d::pair(arg_count, a, b, I) || __builtin_mul_overflow(a->payload.int64, b->payload.int64, &r))
        return 0;
      return d::put_int64(out, r);
    case QUORL_OP_MATH_DIV:
      if (!d::pair(arg_count, a, b, I) || b->payload.int64 == 0 ||
          (a->payload.int64 == INT64_MIN && b->payload.int64 == -1))
        return 0;
      return d::put_int64(out, a->payload.int64 / b->payload.int64);
    case QUORL_OP_MATH_REM:
      if (!d::pair(arg_count, a, b, I) || b->payload.int64 == 0) return 0;
      // INT64_MIN % -1 traps on the hardware; its remainder is 0.
      return d::put_int64(out, b->payload.int64 == -1 ? 0 : a->payload.int64 % b->payload.int64);
    case QUORL_OP_MATH_NEG:
      if (!d::single(arg_count, a, I) || a->payload.int64 == INT64_MIN) return 0;
      return d::put_int64(out, -a->payload.int64);
    case QUORL_OP_MATH_ABS:
      if (!d::single(arg_count, a, I) || a->payload.int64 == INT64_MIN) return 0;
      return d::put_int64(out, a->payload.int64 < 0 ? -a->payload.int64 : a->payload.int64);
    case QUORL_OP_MATH_MIN:
      if (!d::pair(arg_count, a, b, I)) return 0;
      return d::put_int64(out, a->payload.int64 < b->payload.int64 ? a->payload.int64 : b->payload.int64);
    case QUORL_OP_MATH_MAX:
      if (!d::pair(arg_count, a, b, I)) return 0;
      return d::put_int64(out, a->payload.int64 > b->payload.int64 ? a->payload.int64 : b->payload.int64);
    case QUORL_OP_COMPARE_EQ:
    case QUORL_OP_COMPARE_NE: {
      // Parameters of the first argument's type: any of the four, both the same.
      if (arg_count != 2) return 0;
      if (a->type < QUORL_TYPE_BOOL || a->type > QUORL_TYPE_NUMBER || b->type != a->type) return 0;
      bool same = d::same_scalar(a, b);
      return d::put_bool(out, opcode == QUORL_OP_COMPARE_EQ ? same : !same);
    }
    case QUORL_OP_COMPARE_LT:
      if (!d::pair(arg_count, a, b, I)) return 0;
      return d::put_bool(out, a->payload.int64 < b->payload.int64);
    case QUORL_OP_COMPARE_LE:
      if (!d::pair(arg_count, a, b, I)) return 0;
      return d::put_bool(out, a->payload.int64 <= b->payload.int64);
    case QUORL_OP_COMPARE_GT:
      if (!d::pair(arg_count, a, b, I)) return 0;
      return d::put_bool(out, a->payload.int64 > b->payload.int64);
    case QUORL_OP_COMPARE_GE:
      if (!d::pair(arg_count, a, b, I)) return 0;
      return d::put_bool(out, a->payload.int64 >= b->payload.int64);
    case QUORL_OP_NUMBER_ADD:
      if (!d::pair(arg_count, a, b, N)) return 0;
      return d::put_number(out, a->payload.number + b->payload.number);
    case QUORL_OP_NUMBER_SUB:
      if (!d::pair(arg_count, a, b, N)) return 0;
      return d::put_number(out, a->payload.number - b->payload.number);
    case QUORL_OP_NUMBER_MUL:
      if (!d::pair(arg_count, a, b, N)) return 0;
      return d::put_number(out, a->payload.number * b->payload.number);
    case QUORL_OP_NUMBER_DIV:
      if (!d::pair(arg_count, a, b, N)) return 0;
      return d::put_number(out, a->payload.number / b->payload.number);
    case QUORL_OP_NUMBER_NEG:
      return d::single(arg_count, a, N) ? d::put_number(out, -a->payload.number) : 0;
    case QUORL_OP_NUMBER_ABS:
      return d::single(arg_count, a, N) ? d::put_number(out, std::fabs(a->payload.number)) : 0;
    case QUORL_OP_NUMBER_MIN:
      if (!d::pair(arg_count, a, b, N)) return 0;
      return d::put_number(out, a->payload.number < b->payload.number ? a->payload.number : b->payload.number);
    case QUORL_OP_NUMBER_MAX:
      if (!d::pair(arg_count, a, b, N)) return 0;
      return d::put_number(out, a->payload.number > b->payload.number ? a->payload.number : b->payload.number);
    case QUORL_OP_NUMBER_LT:
      if (!d::pair(arg_count, a, b, N)) return 0;
      return d::put_bool(out, a->payload.number < b->payload.number);
    case QUORL_OP_NUMBER_LE:
      if (!d::pair(arg_count, a, b, N)) return 0;
      return d::put_bool(out, a->payload.number <= b->payload.number);
    case QUORL_OP_NUMBER_GT:
      if (!d::pair(arg_count, a, b, N)) return 0;
      return d::put_bool(out, a->payload.number > b->payload.number);
    case QUORL_OP_NUMBER_GE:
      if (!d::pair(arg_count, a, b, N)) return 0;
      return d::put_bool(out, a->payload.number >= b->payload.number);
    case QUORL_OP_NUMBER_FLOOR:
      return d::single(arg_count, a, N) ? d::put_number(out, std::floor(a->payload.number)) : 0;
    case QUORL_OP_NUMBER_CEIL:
      return d::single(arg_count, a, N) ? d::put_number(out, std::ceil(a->payload.number)) : 0;
    case QUORL_OP_CONVERT_NUMBER:
      if (!d::single(arg_count, a, I) || a->payload.int64 < -d::SAFE_INTEGER || a->payload.int64 > d::SAFE_INTEGER) return 0;
      return d::put_number(out, static_cast<double>(a->payload.int64));
    case QUORL_OP_CONVERT_INT64: {
      if (!d::single(arg_count, a, N)) return 0;
      double t = std::trunc(a->payload.number);
      if (!(t >= -d::TWO_POW_63 && t < d::TWO_POW_63)) return 0;
      return d::put_int64(out, static_cast<int64_t>(t));
    }
    case QUORL_OP_LOGIC_AND:
      if (!d::pair(arg_count, a, b, B)) return 0;
      return d::put_bool(out, a->payload.boolean == 1 && b->payload.boolean == 1);
    case QUORL_OP_LOGIC_OR:
      if (!d::pair(arg_count, a, b, B)) return 0;
      return d::put_bool(out, a->payload.boolean == 1 || b->payload.boolean == 1);
    case QUORL_OP_LOGIC_NOT:
      return d::single(arg_count, a, B) ? d::put_bool(out, a->payload.boolean != 1) : 0;
    default:
      return 0;
  }
}
