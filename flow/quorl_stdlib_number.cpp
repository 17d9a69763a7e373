// Standard functions over IEEE 754 doubles in round-to-nearest, and the two conversions between
// int64 and number. A number result that is NaN or infinite is the family's one failure besides
// the clamp rule.
#include <cmath>

#include "flow/quorl_stdlib_internal.h"

namespace {

constexpr int64_t SAFE_INTEGER = 9007199254740992;       // 2^53: convert.number's inclusive bound
constexpr double TWO_POW_63 = 9223372036854775808.0;     // int64 is -2^63 .. 2^63 - 1
// Doubles at or beyond this magnitude round to an infinite float: the midpoint between the
// largest float (2^128 - 2^104) and 2^128, which ties to even, that is to 2^128.
constexpr double FLOAT_OVERFLOW = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103

int number_result(const StdCall *c, double value) {
  if (!std::isfinite(value)) return std_fail(c, "E_OVERFLOW", "non-finite number result");
  QuorlValue v{};
  v.type = QUORL_TYPE_NUMBER;
  v.payload.number = value;
  *c->out = v;
  return 1;
}

// Rounds to the nearest single-precision value (ties to even) and widens it back; infinite when
// the value lies beyond the float range.
double to_float(double value) {
  if (std::fabs(value) >= FLOAT_OVERFLOW) return value < 0 ? -HUGE_VAL : HUGE_VAL;
  return static_cast<double>(static_cast<float>(value));
}

}  // namespace

int std_run_number(const StdCall *c) {
  if (c->opcode == QUORL_OP_CONVERT_NUMBER) {
    int64_t v = c->args[0].payload.int64;
    if (v < -SAFE_INTEGER || v > SAFE_INTEGER) return std_fail(c, "E_RANGE", "value beyond safe integer range");
    return number_result(c, static_cast<double>(v));
  }
  double a = c->args[0].payload.number;
  double b = c->arg_count > 1 ? c->args[1].payload.number : 0.0;
  switch (c->opcode) {
    case QUORL_OP_NUMBER_ADD:
      return number_result(c, a + b);
    case QUORL_OP_NUMBER_SUB:
      return number_result(c, a - b);
    case QUORL_OP_NUMBER_MUL:
      return number_result(c, a * b);
    case QUORL_OP_NUMBER_DIV:
      return number_result(c, a / b);
    case QUORL_OP_NUMBER_REM:
      return number_result(c, std::fmod(a, b));
    case QUORL_OP_NUMBER_NEG:
      return number_result(c, -a);
    case QUORL_OP_NUMBER_ABS:
      return number_result(c, std::fabs(a));
    case QUORL_OP_NUMBER_MIN:
      return number_result(c, a < b ? a : b);
    case QUORL_OP_NUMBER_MAX:
      return number_result(c, a > b ? a : b);
    case QUORL_OP_NUMBER_CLAMP: {
      double high = c->args[2].payload.number;
      if (b > high) return std_fail(c, "E_RANGE", "low exceeds high");
      return number_result(c, a < b ? b : (a > high ? high : a));
    }
    case QUORL_OP_NUMBER_LT:
      return std_bool(c, a < b);
    case QUORL_OP_NUMBER_LE:
      return std_bool(c, a <= b);
    case QUORL_OP_NUMBER_GT:
      return std_bool(c, a > b);
    case QUORL_OP_NUMBER_GE:
      return std_bool(c, a >= b);
    case QUORL_OP_NUMBER_SIN:
      return number_result(c, std::sin(a));
    case QUORL_OP_NUMBER_COS:
      return number_result(c, std::cos(a));
    case QUORL_OP_NUMBER_SQRT:
      return number_result(c, std::sqrt(a));
    case QUORL_OP_NUMBER_POW:
      return number_result(c, std::pow(a, b));
    case QUORL_OP_NUMBER_EXP:
      return number_result(c, std::exp(a));
    case QUORL_OP_NUMBER_FLOOR:
      return number_result(c, std::floor(a));
    case QUORL_OP_NUMBER_CEIL:
      return number_result(c, std::ceil(a));
    case QUORL_OP_NUMBER_ROUND:
      return number_result(c, std::round(a));  // halves away from zero
    case QUORL_OP_NUMBER_FLOAT:
      return number_result(c, to_float(a));
    case QUORL_OP_NUMBER_ATAN2:
      return number_result(c, std::atan2(a, b));  // a is y, b is x
    default: {  // convert.int64
      double t = std::trunc(a);
      if (!(t >= -TWO_POW_63 && t < TWO_POW_63)) return std_fail(c, "E_RANGE", "value outside int64 range");
      return std_int64(c, static_cast<int64_t>(t));
    }
  }
}
