// The standard-function table (row index = opcode) and the dispatcher that checks a call's
// arguments against its row and runs the family's implementation. The integer, comparison and
// boolean families live here; strings and formatting are in quorl_stdlib_text.cpp, double
// arithmetic in quorl_stdlib_number.cpp.
#include "flow/quorl_stdlib.h"

#include <cstring>

#include "flow/quorl_stdlib_internal.h"

namespace {

// Each standard function is a row of one constant table, and the row number doubles as the opcode,
// so a name is looked up once and the call then runs by number. quorl_stdlib_run packs the call
// into a StdCall, has arguments_fit check it against its row, and picks a family by opcode range.
// The family functions rely on that check: they read payloads without looking at types again. Each
// ends in one of the std_ helpers, which either fill *out and return 1 or write the message and
// leave *out alone. No state is kept between calls; only string results take room in the caller's
// workspace.
constexpr uint32_t B = QUORL_TYPE_BOOL;
constexpr uint32_t I = QUORL_TYPE_INT64;
constexpr uint32_t S = QUORL_TYPE_STRING;
constexpr uint32_t N = QUORL_TYPE_NUMBER;
// Works as a marker because arguments_fit tests for it before comparing types; no real type code
// may be 0.
constexpr uint32_t SAME = 0;  // the same type as the first argument

#define FINITE_TEXT "Finite binary64; radians for trigonometry"

// Rows are filled by position and must stay in the order of the QUORL_OP_ enum. Names and types
// past parameter_count are left out and so become null and 0. The closing 0 is
// QUORL_SHORT_CIRCUIT_NONE.
const QuorlStandardFunction functions[] = {
    {"math.add", "Checked integer addition", 2, {"a", "b"}, {I, I}, I, 0},
    {"math.sub", "Checked integer subtraction", 2, {"a", "b"}, {I, I}, I, 0},
    {"math.mul", "Checked integer multiplication", 2, {"a", "b"}, {I, I}, I, 0},
    {"math.div", "Integer division toward zero; zero divisor is an error", 2, {"a", "b"}, {I, I}, I, 0},
    {"math.rem", "Remainder has dividend sign; MIN%-1 is zero", 2, {"a", "b"}, {I, I}, I, 0},
    {"math.neg", "Checked integer negation", 1, {"value"}, {I}, I, 0},
    {"math.abs", "Checked absolute value", 1, {"value"}, {I}, I, 0},
    {"math.min", "Smaller integer", 2, {"a", "b"}, {I, I}, I, 0},
    {"math.max", "Larger integer", 2, {"a", "b"}, {I, I}, I, 0},
    {"math.clamp", "Inclusive bounds; low must not exceed high", 3, {"value", "low", "high"}, {I, I, I}, I, 0},
    {"compare.eq", "Same-type scalar equality; exact UTF-8 bytes for strings", 2, {"a", "b"}, {SAME, SAME}, B, 0},
    {"compare.ne", "Same-type scalar inequality", 2, {"a", "b"}, {SAME, SAME}, B, 0},
    {"compare.lt", "Integer less than", 2, {"a", "b"}, {I, I}, B, 0},
    {"compare.le", "Integer less or equal", 2, {"a", "b"}, {I, I}, B, 0},
    {"compare.gt", "Integer greater than", 2, {"a", "b"}, {I, I}, B, 0},
    {"compare.ge", "Integer greater or equal", 2, {"a", "b"}, {I, I}, B, 0},
    {"string.concat", "Join two strings without conversion", 2, {"a", "b"}, {S, S}, S, 0},
    {"string.byte_length", "UTF-8 byte count", 1, {"text"}, {S}, I, 0},
    {"string.codepoint_length", "Unicode codepoint count, not grapheme count", 1, {"text"}, {S}, I, 0},
    {"string.slice_codepoints", "Zero-based start/count; out of range is an error", 3, {"text", "start", "count"},
     {S, I, I}, S, 0},
    {"string.find", "First codepoint index; -1 if absent, 0 for empty needle", 2, {"text", "needle"}, {S, S}, I, 0},
    {"string.contains", "Exact substring match; empty needle matches", 2, {"text", "needle"}, {S, S}, B, 0},
    {"string.starts_with", "Exact prefix; empty prefix matches", 2, {"text", "prefix"}, {S, S}, B, 0},
    {"string.ends_with", "Exact suffix; empty suffix matches", 2, {"text", "suffix"}, {S, S}, B, 0},
    {"convert.parse_int64", "Full signed decimal string; no whitespace, checked range", 1, {"text"}, {S}, I, 0},
    {"format.int", "Decimal with minimum zero-padded digits, sign excluded; width 0..4096", 2,
     {"value", "min_digits"}, {I, I}, S, 0},
    {"number.add", FINITE_TEXT, 2, {"a", "b"}, {N, N}, N, 0},
    {"number.sub", FINITE_TEXT, 2, {"a", "b"}, {N, N}, N, 0},
    {"number.mul", FINITE_TEXT, 2, {"a", "b"}, {N, N}, N, 0},
    {"number.div", FINITE_TEXT, 2, {"a", "b"}, {N, N}, N, 0},
    {"number.rem", FINITE_TEXT, 2, {"a", "b"}, {N, N}, N, 0},
    {"number.neg", FINITE_TEXT, 1, {"value"}, {N}, N, 0},
    {"number.abs", FINITE_TEXT, 1, {"value"}, {N}, N, 0},
    {"number.min", FINITE_TEXT, 2, {"a", "b"}, {N, N}, N, 0},
    {"number.max", FINITE_TEXT, 2, {"a", "b"}, {N, N}, N, 0},
    {"number.clamp", FINITE_TEXT, 3, {"value", "low", "high"}, {N, N, N}, N, 0},
    {"number.lt", FINITE_TEXT, 2, {"a", "b"}, {N, N}, B, 0},
    {"number.le", FINITE_TEXT, 2, {"a", "b"}, {N, N}, B, 0},
    {"number.gt", FINITE_TEXT, 2, {"a", "b"}, {N, N}, B, 0},
    {"number.ge", FINITE_TEXT, 2, {"a", "b"}, {N, N}, B, 0},
    {"number.sin", FINITE_TEXT, 1, {"value"}, {N}, N, 0},
    {"number.cos", FINITE_TEXT, 1, {"value"}, {N}, N, 0},
    {"number.sqrt", FINITE_TEXT, 1, {"value"}, {N}, N, 0},
    {"number.pow", "Base raised to an exponent, as the host's pow does it", 2, {"base", "exponent"}, {N, N}, N, 0},
    {"number.exp", "e raised to a power, for anything that decays or approaches", 1, {"value"}, {N}, N, 0},
    {"number.floor", FINITE_TEXT, 1, {"value"}, {N}, N, 0},
    {"number.ceil", FINITE_TEXT, 1, {"value"}, {N}, N, 0},
    {"number.round", FINITE_TEXT, 1, {"value"}, {N}, N, 0},
    {"number.float", "Round to what a 32-bit float holds, for reproducing a host that computes in float", 1,
     {"value"}, {N}, N, 0},
    {"number.atan2",
     "The angle from the +x axis to the point (x, y), -pi to pi radians, as the host's atan2 does it: what to "
     "turn toward a point",
     2, {"y", "x"}, {N, N}, N, 0},
    {"convert.number", "int64 to number; rejects values beyond safe integer range", 1, {"value"}, {I}, N, 0},
    {"convert.int64", "Truncate finite number toward zero; checked int64 range", 1, {"value"}, {N}, I, 0},
    {"logic.and", "True when both are true. Short-circuits: b is not evaluated, and cannot fail, when a is false", 2,
     {"a", "b"}, {B, B}, B, QUORL_SHORT_CIRCUIT_WHEN_FALSE},
    {"logic.or", "True when either is true. Short-circuits: b is not evaluated, and cannot fail, when a is true", 2,
     {"a", "b"}, {B, B}, B, QUORL_SHORT_CIRCUIT_WHEN_TRUE},
    {"logic.not", "Boolean negation", 1, {"value"}, {B}, B, 0},
    {"format.fixed",
     "A number with exactly `decimals` digits after the point (0..6), rounded half away from zero; no minus on a "
     "zero",
     2, {"value", "decimals"}, {N, I}, S, 0},
};

#undef FINITE_TEXT

// Checks the number of rows only. Two rows swapped by mistake would still build, and each name
// would then run the other's code.
static_assert(sizeof(functions) / sizeof(functions[0]) == QUORL_STDLIB_COUNT, "one row per opcode");
// The public header repeats these two opcodes as plain numbers, 52 and 53. A row inserted before
// them shifts the enum, and this stops the build until the numbers agree again.
static_assert(QUORL_STDLIB_LOGIC_AND == QUORL_OP_LOGIC_AND && QUORL_STDLIB_LOGIC_OR == QUORL_OP_LOGIC_OR,
              "short-circuit opcodes");

// --- Integers, comparisons, booleans ----------------------------------------------------------

int run_math(const StdCall *c) {
  int64_t a = c->args[0].payload.int64;
  // One-argument functions have no args[1] to read, so b is a 0 that their cases ignore.
  int64_t b = c->arg_count > 1 ? c->args[1].payload.int64 : 0;
  int64_t r = 0;
  // The inline forms in quorl_stdlib_fast must give the same values as these cases, so a change in
  // behaviour here has to be made there too.
  switch (c->opcode) {
    case QUORL_OP_MATH_ADD:
      // The builtin reports overflow instead of invoking the undefined behaviour of a signed a +
      // b. On failure the wrapped r is dropped and *out stays as it was.
      if (__builtin_add_overflow(a, b, &r)) return std_fail(c, "E_OVERFLOW", "math.add");
      break;
    case QUORL_OP_MATH_SUB:
      if (__builtin_sub_overflow(a, b, &r)) return std_fail(c, "E_OVERFLOW", "math.sub");
      break;
    case QUORL_OP_MATH_MUL:
      if (__builtin_mul_overflow(a, b, &r)) return std_fail(c, "E_OVERFLOW", "math.mul");
      break;
    case QUORL_OP_MATH_DIV:
      if (b == 0) return std_fail(c, "E_DIV_ZERO", "math.div");
      // The quotient would be 2^63, one more than int64 can hold, and the division itself is
      // undefined in C++.
      if (a == INT64_MIN && b == -1) return std_fail(c, "E_OVERFLOW", "math.div");
      r = a / b;
      break;
    case QUORL_OP_MATH_REM:
      if (b == 0) return std_fail(c, "E_DIV_ZERO", "math.rem");
      r = b == -1 ? 0 : a % b;  // INT64_MIN % -1 traps on the hardware; its remainder is 0
      break;
    case QUORL_OP_MATH_NEG:
      // int64 reaches one further below zero than above, so INT64_MIN is the single value with no
      // negation.
      if (a == INT64_MIN) return std_fail(c, "E_OVERFLOW", "math.neg");
      r = -a;
      break;
    case QUORL_OP_MATH_ABS:
      if (a == INT64_MIN) return std_fail(c, "E_OVERFLOW", "math.abs");
      r = a < 0 ? -a : a;
      break;
    case QUORL_OP_MATH_MIN:
      r = a < b ? a : b;
      break;
    case QUORL_OP_MATH_MAX:
      r = a > b ? a : b;
      break;
    // As the default, this also catches any math opcode added without its own case, and it reads a
    // third argument.
    default: {  // clamp: value, low, high
      int64_t high = c->args[2].payload.int64;
      if (high < b) return std_fail(c, "E_RANGE", "low exceeds high");
      // Here b is the low bound, already known not to exceed high. With bounds 0 and 10, 12 gives
      // 10, -3 gives 0 and 7 stays 7.
      r = a < b ? b : (a > high ? high : a);
      break;
    }
  }
  return std_int64(c, r);
}

// Looks only at a's type, so both values must already be known to share it. Numbers compare by
// IEEE rules, which make 0.0 and -0.0 equal.
bool same_value(const QuorlValue *a, const QuorlValue *b) {
  switch (a->type) {
    case QUORL_TYPE_BOOL:
      return a->payload.boolean == b->payload.boolean;
    case QUORL_TYPE_INT64:
      return a->payload.int64 == b->payload.int64;
    case QUORL_TYPE_NUMBER:
      return a->payload.number == b->payload.number;
    default:
      // Lengths are compared first so that memcmp stays inside both strings. Two empty strings are
      // equal without either pointer being read.
      return a->length == b->length &&
             (a->length == 0 || std::memcmp(a->payload.string, b->payload.string, a->length) == 0);
  }
}

int run_compare(const StdCall *c) {
  const QuorlValue *a = &c->args[0];
  const QuorlValue *b = &c->args[1];
  // Equality and inequality accept all four types and must be handled before the payloads are read
  // as int64 below.
  if (c->opcode == QUORL_OP_COMPARE_EQ) return std_bool(c, same_value(a, b));
  if (c->opcode == QUORL_OP_COMPARE_NE) return std_bool(c, !same_value(a, b));
  int64_t x = a->payload.int64;  // the ordering comparisons take int64 only
  int64_t y = b->payload.int64;
  switch (c->opcode) {
    case QUORL_OP_COMPARE_LT:
      return std_bool(c, x < y);
    case QUORL_OP_COMPARE_LE:
      return std_bool(c, x <= y);
    case QUORL_OP_COMPARE_GT:
      return std_bool(c, x > y);
    default:
      return std_bool(c, x >= y);
  }
}

// Both arguments of and/or are already values here. Skipping the second one is up to whoever
// evaluates the arguments, guided by the row's short_circuit marker.
int run_logic(const StdCall *c) {
  // Only 1 counts as true; the tests below treat any other stored value as false, and logic.not
  // turns it into true.
  uint32_t a = c->args[0].payload.boolean;
  switch (c->opcode) {
    case QUORL_OP_LOGIC_AND:
      return std_bool(c, a == 1 && c->args[1].payload.boolean == 1);
    case QUORL_OP_LOGIC_OR:
      return std_bool(c, a == 1 || c->args[1].payload.boolean == 1);
    default:
      return std_bool(c, a != 1);
  }
}

// The arguments must be what the row declares: a compiled expression guarantees it, so a mismatch
// means a damaged record and is refused rather than read through the wrong union member.
bool arguments_fit(const QuorlStandardFunction *f, const QuorlValue *args, uint32_t arg_count) {
  // The count is checked before args[0] is touched. As no row has zero parameters, a matching
  // count means a first argument exists.
  if (arg_count != f->parameter_count || !args) return false;
  uint32_t first = args[0].type;
  // Without this range test, two arguments with the same unknown type code would satisfy a SAME
  // row and be compared as strings.
  if (first < QUORL_TYPE_BOOL || first > QUORL_TYPE_NUMBER) return false;
  for (uint32_t k = 0; k < arg_count; k++) {
    // For compare.eq on a string and an int64, first is the string type, so the second argument is
    // wanted as a string and the call is refused.
    uint32_t want = f->parameter_types[k] == SAME ? first : f->parameter_types[k];
    if (args[k].type != want) return false;
  }
  return true;
}

}  // namespace

// Returns the 0 of a failed call, so callers can write "return std_fail(...)" directly.
int std_fail(const StdCall *c, const char *code, const char *message) {
  return quorl_message_cut(c->err, "%s %s: %s", code, c->path, message);
}

int std_bool(const StdCall *c, bool value) {
  // Starting from a zeroed value leaves length at 0 rather than whatever *out held before.
  QuorlValue v{};
  v.type = QUORL_TYPE_BOOL;
  v.payload.boolean = value ? 1u : 0u;
  *c->out = v;
  return 1;
}

int std_int64(const StdCall *c, int64_t value) {
  QuorlValue v{};
  v.type = QUORL_TYPE_INT64;
  v.payload.int64 = value;
  *c->out = v;
  return 1;
}

int std_string(const StdCall *c, const char *bytes, size_t length) {
  const char *copy = nullptr;
  // The copy comes first: if the workspace is full, the function returns with its message in err
  // and *out unchanged.
  if (!quorl_expression_workspace_copy_string(c->workspace, bytes, length, c->path, &copy, c->err)) return 0;
  QuorlValue v{};
  v.type = QUORL_TYPE_STRING;
  v.payload.string = copy;
  v.length = length;
  *c->out = v;
  return 1;
}

size_t quorl_expression_function_count() { return QUORL_STDLIB_COUNT; }

const QuorlStandardFunction *quorl_expression_function(size_t index) {
  // The index is unsigned, so a negative number converted to it is also out of range and gives
  // null. The row belongs to the static table and is valid for the whole run.
  return index < QUORL_STDLIB_COUNT ? &functions[index] : nullptr;
}

int32_t quorl_stdlib_find(const char *name, size_t length) {
  if (!name) return -1;
  for (size_t i = 0; i < QUORL_STDLIB_COUNT; i++) {
    const char *n = functions[i].name;
    // The caller's name needs no terminating NUL: strlen runs on the table's name only, and bytes
    // are compared once the lengths agree. "math.add" with length 8 gives 0, while its first 6
    // bytes alone match no row.
    if (std::strlen(n) == length && std::memcmp(n, name, length) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int quorl_stdlib_run(int32_t opcode, const QuorlValue *args, uint32_t arg_count,
                     QuorlExpressionWorkspace *workspace, const char *path, QuorlValue *out,
                     char *err) {
  // Built before the checks so that a refused call can still report its path; a null path becomes
  // "" because the message prints it with %s.
  StdCall c{opcode, args, arg_count, workspace, path ? path : "", out, err};
  // The opcode's range is tested before it indexes the table, and the order of these conditions
  // keeps it so.
  if (opcode < 0 || static_cast<size_t>(opcode) >= QUORL_STDLIB_COUNT || !out ||
      !arguments_fit(&functions[opcode], args, arg_count))
    return std_fail(&c, "E_FUNCTION", "invalid opcode");
  // Each test gives only the upper end of a family and depends on the ones before it. Opcode 12,
  // compare.lt, is past math's last opcode, 9, and within compare's last, 15, so run_compare takes
  // it.
  if (opcode <= QUORL_OP_MATH_CLAMP) return run_math(&c);
  if (opcode <= QUORL_OP_COMPARE_GE) return run_compare(&c);
  if (opcode <= QUORL_OP_FORMAT_INT) return std_run_text(&c);
  if (opcode <= QUORL_OP_CONVERT_INT64) return std_run_number(&c);  // numbers and the conversions
  if (opcode <= QUORL_OP_LOGIC_NOT) return run_logic(&c);
  // format.fixed is row 55, behind the logic rows and apart from the other text functions. A row
  // appended after it would also land here unless it gets its own test.
  return std_run_text(&c);  // format.fixed
}
