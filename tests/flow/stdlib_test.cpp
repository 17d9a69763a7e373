/*
 * Drives quorl_stdlib_run, the full entry to the standard functions, with tables of calls and
 * exact expected outcomes, and checks the function table and the lookup by name. In the Stdlib
 * fixture a table row goes from check_all to check, which calls run and then compares either the
 * message or the value. run finds the opcode by name and plants a marker in the result, so a
 * failing call that writes its output is noticed. Tests outside the fixture inspect the table
 * itself, or build their own workspace where its size or the process locale matters.
 */
#include "flow/quorl_stdlib.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "flow/quorl_value.h"
#include "flow/quorl_workspace.h"

namespace {

// MAX and MIN put rows exactly on the int64 limits, where one step more must give E_OVERFLOW
// instead of a wrapped value.
constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
// run passes this path to the call and F builds it into the expected message, so both sides have
// to use the same constant.
const char *const PATH = "/expression/args/0";

// The empty braces leave the length at zero, and only the payload member that matches the type is
// set. Readers must pick the member by type.
QuorlValue I(int64_t v) {
  QuorlValue x{};
  x.type = QUORL_TYPE_INT64;
  x.payload.int64 = v;
  return x;
}
QuorlValue N(double v) {
  QuorlValue x{};
  x.type = QUORL_TYPE_NUMBER;
  x.payload.number = v;
  return x;
}
// Takes a bool, so the payload can be only 0 or 1.
QuorlValue B(bool v) {
  QuorlValue x{};
  x.type = QUORL_TYPE_BOOL;
  x.payload.boolean = v ? 1u : 0u;
  return x;
}
// The bytes must outlive the value (literals, or strings kept by the test).
QuorlValue S(const char *bytes, size_t length) {
  // The length is carried separately from the bytes, which lets rows pass a null pointer with
  // length 0 as an empty string.
  QuorlValue x{};
  x.type = QUORL_TYPE_STRING;
  x.payload.string = bytes;
  x.length = length;
  return x;
}
QuorlValue S(const char *text) { return S(text, std::strlen(text)); }
// Keeps a pointer into the caller's string, not a copy. A temporary such as long_a + long_b inside
// a table is still good, because it lives until the end of the full expression, and that includes
// the whole check_all call. Storing such a case in a variable first would leave the pointer
// dangling.
QuorlValue S(const std::string &text) { return S(text.data(), text.size()); }

// An expected outcome: a value, or the message "CODE path: text".
struct Expect {
  // Selects which of the other two members counts: value when true, error when false.
  bool ok;
  QuorlValue value;
  std::string error;
};
Expect V(QuorlValue v) { return {true, v, ""}; }
// Builds the whole message, so F("E_OVERFLOW", "math.add") expects "E_OVERFLOW /expression/args/0:
// math.add". Code, path and text are therefore all compared.
Expect F(const char *code, const char *message) { return {false, {}, std::string(code) + " " + PATH + ": " + message}; }

// One row of a table. The size of args becomes the argument count of the call, so a row has to
// list as many arguments as the function takes.
struct Case {
  const char *name;
  const char *function;
  std::vector<QuorlValue> args;
  Expect expect;
};

// Each test gets its own workspace, shared by all the rows of that test. Neither run nor check
// rewinds ws->used between rows, so rows that produce strings must not count on starting at the
// first byte.
class Stdlib : public ::testing::Test {
 protected:
  void SetUp() override { ws = quorl_expression_workspace_create(); }
  void TearDown() override { quorl_expression_workspace_free(ws); }

  // Runs a function by name; the value and the message of the run.
  int run(const char *function, const std::vector<QuorlValue> &args, QuorlValue *out, std::string *error) {
    // Looking the function up by name keeps the rows independent of opcode numbers.
    int32_t op = quorl_stdlib_find(function, std::strlen(function));
    // An ASSERT cannot stand here because it returns no value and run returns an int. With an
    // unknown name the call goes on with opcode -1, which is refused as an invalid opcode, so the
    // row still fails cleanly.
    EXPECT_GE(op, 0) << function;
    // Starts empty so that the text copied to error below is defined even when a successful call
    // writes no message.
    char err[QUORL_MESSAGE_SIZE] = "";
    *out = I(0x5eed);  // must stay untouched on failure
    int ok = quorl_stdlib_run(op, args.data(), static_cast<uint32_t>(args.size()), ws, PATH, out, err);
    *error = err;
    // The marker has to survive in both its type and its payload, which catches a function that
    // stores a partial result before it finds its error.
    if (!ok) {
      EXPECT_EQ(out->type, QUORL_TYPE_INT64);
      EXPECT_EQ(out->payload.int64, 0x5eed);
    }
    return ok;
  }

  // Values are compared exactly: numbers bit for bit (so -0 differs from 0), strings byte for byte,
  // and a string result must lie in the workspace with a NUL after it.
  void check(const Case &c) {
    // Adds the row name to each failure below, since the line numbers are the same for every row.
    SCOPED_TRACE(c.name);
    QuorlValue out;
    std::string error;
    int ok = run(c.function, c.args, &out, &error);
    // Success has to be exactly 1. The ASSERT leaves only check, so check_all goes on with the
    // next row, and an unexpected failure is shown with its message instead of being compared as a
    // value.
    ASSERT_EQ(ok == 1, c.expect.ok) << error;
    if (!ok) {
      EXPECT_EQ(error, c.expect.error);
      return;
    }
    const QuorlValue &want = c.expect.value;
    // Must stop here on a mismatch: the switch chooses the payload member by the wanted type, and
    // reading it from a value of another type would be meaningless.
    ASSERT_EQ(out.type, want.type);
    switch (want.type) {
      case QUORL_TYPE_BOOL:
        EXPECT_EQ(out.payload.boolean, want.payload.boolean);
        break;
      case QUORL_TYPE_INT64:
        EXPECT_EQ(out.payload.int64, want.payload.int64);
        break;
      case QUORL_TYPE_NUMBER:
        EXPECT_EQ(std::memcmp(&out.payload.number, &want.payload.number, sizeof(double)), 0)
            << out.payload.number << " vs " << want.payload.number;
        break;
      default:
        // Both strings are built from pointer and length, so the comparison does not depend on a
        // terminator, and a wanted value with a null pointer never has to be read as a C string.
        EXPECT_EQ(std::string(out.payload.string, out.length), std::string(want.payload.string, want.length));
        EXPECT_GE(out.payload.string, ws->bytes);
        // The NUL has to lie inside the used bytes too, hence the minus one. With "abcdef" at the
        // start of the workspace, used is 7 and the end of the text is at offset 6, which just
        // meets the bound.
        EXPECT_LE(out.payload.string + out.length, ws->bytes + ws->used - 1);
        EXPECT_EQ(out.payload.string[out.length], '\0');
        break;
    }
  }
  void check_all(const std::vector<Case> &cases) {
    for (const Case &c : cases) check(c);
  }

  QuorlExpressionWorkspace *ws = nullptr;
};

// The position in this list is the opcode. A name inserted in the middle shifts the ones after it,
// and then the literal opcodes 52 and 53, those in RowContents and those in
// DamagedCallsAndMessages have to move as well.
const char *const opcode_names[] = {
    "math.add", "math.sub", "math.mul", "math.div", "math.rem", "math.neg", "math.abs", "math.min", "math.max",
    "math.clamp", "compare.eq", "compare.ne", "compare.lt", "compare.le", "compare.gt", "compare.ge",
    "string.concat", "string.byte_length", "string.codepoint_length", "string.slice_codepoints", "string.find",
    "string.contains", "string.starts_with", "string.ends_with", "convert.parse_int64", "format.int",
    "number.add", "number.sub", "number.mul", "number.div", "number.rem", "number.neg", "number.abs",
    "number.min", "number.max", "number.clamp", "number.lt", "number.le", "number.gt", "number.ge",
    "number.sin", "number.cos", "number.sqrt", "number.pow", "number.exp", "number.floor", "number.ceil",
    "number.round", "number.float", "number.atan2", "convert.number", "convert.int64", "logic.and", "logic.or",
    "logic.not", "format.fixed",
};

TEST(StdlibTable, RowsInOpcodeOrder) {
  // Both counts are asserted before the loop, which indexes the table and the name list with the
  // same i.
  ASSERT_EQ(quorl_expression_function_count(), 56u);
  ASSERT_EQ(sizeof(opcode_names) / sizeof(opcode_names[0]), 56u);
  for (size_t i = 0; i < 56; i++) {
    SCOPED_TRACE(opcode_names[i]);
    const QuorlStandardFunction *f = quorl_expression_function(i);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, opcode_names[i]);
    // Finding a row's name must lead back to its own index, which also shows that no earlier row
    // has the same name.
    EXPECT_EQ(quorl_stdlib_find(f->name, std::strlen(f->name)), static_cast<int32_t>(i));
    EXPECT_GE(f->parameter_count, 1u);
    EXPECT_LE(f->parameter_count, 3u);
    // Walks all the parameter slots, not only those in use: slots past parameter_count must hold a
    // null name and type 0, so that code reading too far finds nothing that looks like a
    // parameter.
    for (uint32_t k = 0; k < QUORL_HOST_MAX_ARGS; k++) {
      if (k < f->parameter_count) {
        EXPECT_NE(f->parameter_names[k], nullptr);
        // Only an upper bound is checked, because compare.eq and compare.ne declare type 0 for
        // their parameters. Result types get a lower bound as well, since a result must have a
        // definite type.
        EXPECT_LE(f->parameter_types[k], QUORL_TYPE_NUMBER);
      } else {
        EXPECT_EQ(f->parameter_names[k], nullptr);
        EXPECT_EQ(f->parameter_types[k], 0u);
      }
    }
    EXPECT_GE(f->result_type, QUORL_TYPE_BOOL);
    EXPECT_LE(f->result_type, QUORL_TYPE_NUMBER);
    ASSERT_NE(f->description, nullptr);
    EXPECT_TRUE(quorl_json_utf8(f->description, std::strlen(f->description)));
    // Only two rows may skip their second argument: opcode 52 when the first is false and opcode
    // 53 when it is true. A flag on any other row would leave an argument unevaluated that the
    // function needs.
    EXPECT_EQ(f->short_circuit, i == 52   ? QUORL_SHORT_CIRCUIT_WHEN_FALSE
                                : i == 53 ? QUORL_SHORT_CIRCUIT_WHEN_TRUE
                                          : QUORL_SHORT_CIRCUIT_NONE);
  }
  // The first index past the table gives null, not a neighbouring row.
  EXPECT_EQ(quorl_expression_function(56), nullptr);
  // The named constants have to follow the table, or code that uses them would treat the wrong
  // functions as the logical ones.
  EXPECT_EQ(QUORL_STDLIB_LOGIC_AND, 52);
  EXPECT_EQ(QUORL_STDLIB_LOGIC_OR, 53);
}

TEST(StdlibTable, Lookup) {
  EXPECT_EQ(quorl_stdlib_find("Math.add", 8), -1);  // names are case-sensitive
  // The first seven bytes of "math.add" must not match it: a name has to agree in full, not only
  // as a prefix.
  EXPECT_EQ(quorl_stdlib_find("math.ad", 7), -1);
  EXPECT_EQ(quorl_stdlib_find("math.addx", 8), 0);  // a counted name: the first 8 bytes
  EXPECT_EQ(quorl_stdlib_find("logic.xor", 9), -1);
  // A null name of length zero is an ordinary miss.
  EXPECT_EQ(quorl_stdlib_find(nullptr, 0), -1);
}

TEST(StdlibTable, RowContents) {
  // Several of the number rows carry this same text, for example opcodes 26, 36 and 47.
  const char *shared = "Finite binary64; radians for trigonometry";
  const uint32_t b = QUORL_TYPE_BOOL, i = QUORL_TYPE_INT64, s = QUORL_TYPE_STRING, n = QUORL_TYPE_NUMBER;
  // Spells out selected rows in full; the others are covered only by the general checks in
  // RowsInOpcodeOrder. names and types must have the same length in each row, because the loop
  // below indexes both with one k.
  static const struct {
    int32_t opcode;
    const char *description;
    std::vector<const char *> names;
    std::vector<uint32_t> types;
    uint32_t result;
  } rows[] = {
      {4, "Remainder has dividend sign; MIN%-1 is zero", {"a", "b"}, {i, i}, i},
      {9, "Inclusive bounds; low must not exceed high", {"value", "low", "high"}, {i, i, i}, i},
      {10, "Same-type scalar equality; exact UTF-8 bytes for strings", {"a", "b"}, {0, 0}, b},
      {11, "Same-type scalar inequality", {"a", "b"}, {0, 0}, b},
      {19, "Zero-based start/count; out of range is an error", {"text", "start", "count"}, {s, i, i}, s},
      {22, "Exact prefix; empty prefix matches", {"text", "prefix"}, {s, s}, b},
      {23, "Exact suffix; empty suffix matches", {"text", "suffix"}, {s, s}, b},
      {25, "Decimal with minimum zero-padded digits, sign excluded; width 0..4096", {"value", "min_digits"},
       {i, i}, s},
      {26, shared, {"a", "b"}, {n, n}, n},
      {36, shared, {"a", "b"}, {n, n}, b},
      {43, "Base raised to an exponent, as the host's pow does it", {"base", "exponent"}, {n, n}, n},
      {44, "e raised to a power, for anything that decays or approaches", {"value"}, {n}, n},
      {47, shared, {"value"}, {n}, n},
      {48, "Round to what a 32-bit float holds, for reproducing a host that computes in float", {"value"}, {n}, n},
      {49,
       "The angle from the +x axis to the point (x, y), -pi to pi radians, as the host's atan2 does it: what to "
       "turn toward a point",
       {"y", "x"}, {n, n}, n},
      {50, "int64 to number; rejects values beyond safe integer range", {"value"}, {i}, n},
      {51, "Truncate finite number toward zero; checked int64 range", {"value"}, {n}, i},
      {52, "True when both are true. Short-circuits: b is not evaluated, and cannot fail, when a is false",
       {"a", "b"}, {b, b}, b},
      {53, "True when either is true. Short-circuits: b is not evaluated, and cannot fail, when a is true",
       {"a", "b"}, {b, b}, b},
      {54, "Boolean negation", {"value"}, {b}, b},
      {55,
       "A number with exactly `decimals` digits after the point (0..6), rounded half away from zero; no minus on "
       "a zero",
       {"value", "decimals"}, {n, i}, s},
  };
  for (const auto &r : rows) {
    const QuorlStandardFunction *f = quorl_expression_function(static_cast<size_t>(r.opcode));
    SCOPED_TRACE(f->name);
    EXPECT_STREQ(f->description, r.description);
    // Asserted first so that the loop compares only slots the function really declares.
    ASSERT_EQ(f->parameter_count, r.names.size());
    for (size_t k = 0; k < r.names.size(); k++) {
      EXPECT_STREQ(f->parameter_names[k], r.names[k]);
      EXPECT_EQ(f->parameter_types[k], r.types[k]);
    }
    EXPECT_EQ(f->result_type, r.result);
  }
}

// Limits are tested from both sides. MAX / 2 + 1 is 2^62, and twice that is 2^63, one past MAX, so
// it fails; MIN / 2 times 2 is exactly MIN and passes. MIN divided by -1 would also be 2^63 and
// overflows, yet its remainder is a plain 0 and has to be answered without performing the trapping
// division. The remainder of MIN by 3 is -2, because 2^63 leaves 2 and the sign follows the
// dividend.
TEST_F(Stdlib, Integers) {
  // Inverted clamp bounds are an error whatever the value is. With bounds 5 and 4, both the value
  // 4 and the value 5 fail, so the bounds have to be checked before the value is compared with
  // either of them.
  check_all({
      {"add", "math.add", {I(40), I(2)}, V(I(42))},
      {"add at the top", "math.add", {I(MAX - 1), I(1)}, V(I(MAX))},
      {"add overflow", "math.add", {I(MAX), I(1)}, F("E_OVERFLOW", "math.add")},
      {"add underflow", "math.add", {I(MIN), I(-1)}, F("E_OVERFLOW", "math.add")},
      {"sub", "math.sub", {I(2), I(5)}, V(I(-3))},
      {"sub overflow", "math.sub", {I(MIN), I(1)}, F("E_OVERFLOW", "math.sub")},
      {"sub of MIN from zero", "math.sub", {I(0), I(MIN)}, F("E_OVERFLOW", "math.sub")},
      {"mul", "math.mul", {I(-6), I(7)}, V(I(-42))},
      {"mul overflow", "math.mul", {I(MAX / 2 + 1), I(2)}, F("E_OVERFLOW", "math.mul")},
      {"mul MIN by -1", "math.mul", {I(MIN), I(-1)}, F("E_OVERFLOW", "math.mul")},
      {"mul reaching MIN", "math.mul", {I(MIN / 2), I(2)}, V(I(MIN))},
      {"div toward zero", "math.div", {I(-7), I(2)}, V(I(-3))},
      {"div positive", "math.div", {I(7), I(2)}, V(I(3))},
      {"div by zero", "math.div", {I(1), I(0)}, F("E_DIV_ZERO", "math.div")},
      {"div MIN by -1", "math.div", {I(MIN), I(-1)}, F("E_OVERFLOW", "math.div")},
      {"div MIN by 1", "math.div", {I(MIN), I(1)}, V(I(MIN))},
      {"rem dividend sign", "math.rem", {I(-7), I(2)}, V(I(-1))},
      {"rem negative divisor", "math.rem", {I(7), I(-2)}, V(I(1))},
      {"rem MIN by -1", "math.rem", {I(MIN), I(-1)}, V(I(0))},
      {"rem MIN by 3", "math.rem", {I(MIN), I(3)}, V(I(-2))},
      {"rem by zero", "math.rem", {I(5), I(0)}, F("E_DIV_ZERO", "math.rem")},
      {"neg", "math.neg", {I(5)}, V(I(-5))},
      {"neg MAX", "math.neg", {I(MAX)}, V(I(MIN + 1))},
      {"neg MIN", "math.neg", {I(MIN)}, F("E_OVERFLOW", "math.neg")},
      {"abs", "math.abs", {I(-5)}, V(I(5))},
      {"abs MIN", "math.abs", {I(MIN)}, F("E_OVERFLOW", "math.abs")},
      {"min", "math.min", {I(3), I(-3)}, V(I(-3))},
      {"max", "math.max", {I(3), I(-3)}, V(I(3))},
      {"clamp below", "math.clamp", {I(-9), I(1), I(5)}, V(I(1))},
      {"clamp above", "math.clamp", {I(9), I(1), I(5)}, V(I(5))},
      {"clamp inside", "math.clamp", {I(3), I(1), I(5)}, V(I(3))},
      {"clamp to one point", "math.clamp", {I(3), I(4), I(4)}, V(I(4))},
      {"clamp inverted", "math.clamp", {I(4), I(5), I(4)}, F("E_RANGE", "low exceeds high")},
      {"clamp inverted, value inside", "math.clamp", {I(5), I(5), I(4)}, F("E_RANGE", "low exceeds high")},
  });
}

// Equality goes by value for numbers and by bytes for strings. 0.0 equals -0.0 although their bits
// differ, while "a" and "a" followed by a combining accent are unequal, as no Unicode
// normalisation takes place. A null pointer of length 0 equals "", so the length has to decide
// before any byte is read.
TEST_F(Stdlib, Comparisons) {
  check_all({
      {"eq empty strings", "compare.eq", {S(""), S("")}, V(B(true))},
      {"eq null empty string", "compare.eq", {S(nullptr, 0), S("")}, V(B(true))},
      {"eq combining mark", "compare.eq", {S("a"), S("a\xCC\x81")}, V(B(false))},
      {"eq same length, other bytes", "compare.eq", {S("ab"), S("ac")}, V(B(false))},
      {"eq strings", "compare.eq", {S("h\xC3\xA9"), S("h\xC3\xA9")}, V(B(true))},
      {"eq zero and negative zero", "compare.eq", {N(0.0), N(-0.0)}, V(B(true))},
      {"eq numbers", "compare.eq", {N(0.1), N(0.2)}, V(B(false))},
      {"eq int64", "compare.eq", {I(MIN), I(MIN)}, V(B(true))},
      {"eq bools", "compare.eq", {B(true), B(false)}, V(B(false))},
      {"ne int64", "compare.ne", {I(1), I(2)}, V(B(true))},
      {"ne strings", "compare.ne", {S("x"), S("x")}, V(B(false))},
      {"ne zero and negative zero", "compare.ne", {N(0.0), N(-0.0)}, V(B(false))},
      {"lt", "compare.lt", {I(MIN), I(MAX)}, V(B(true))},
      {"lt equal", "compare.lt", {I(2), I(2)}, V(B(false))},
      {"le equal", "compare.le", {I(2), I(2)}, V(B(true))},
      {"gt", "compare.gt", {I(3), I(2)}, V(B(true))},
      {"ge smaller", "compare.ge", {I(1), I(2)}, V(B(false))},
  });
}

// Positions and counts are in code points, not bytes. In the text made of a two-byte character and
// "b", the "b" is at byte 2 but find gives 1; after two three-byte characters "z" is at byte 6 and
// find gives 2. An empty needle is found at 0, even in an empty text.
TEST_F(Stdlib, Strings) {
  // The lengths are chosen around the limit of 4096 bytes: 4000 + 96 is exactly 4096 and passes,
  // 4000 + 97 is one too many and fails with E_LIMIT.
  const std::string long_a(4000, 'a');
  const std::string long_b(96, 'b');
  const std::string long_c(97, 'c');
  // Literals such as "\xC3\xA9" "b" are split on purpose: b is a hexadecimal digit, and written
  // together it would become part of the escape before it. In the slice rows, start 1 with count
  // MAX has a sum beyond int64, so the range check must not depend on a wrapped start + count. A
  // slice that starts at the very end is valid as long as its count is 0.
  check_all({
      {"concat", "string.concat", {S("ab"), S("\xC3\xA9")}, V(S("ab\xC3\xA9"))},
      {"concat empty", "string.concat", {S(""), S(nullptr, 0)}, V(S(""))},
      {"concat to 4096 bytes", "string.concat", {S(long_a), S(long_b)}, V(S(long_a + long_b))},
      {"concat past 4096 bytes", "string.concat", {S(long_a), S(long_c)}, F("E_LIMIT", "string bytes")},
      {"byte_length", "string.byte_length", {S("\xF0\x9F\x98\x80")}, V(I(4))},
      {"codepoint_length", "string.codepoint_length", {S("\xF0\x9F\x98\x80")}, V(I(1))},
      {"codepoint_length mixed", "string.codepoint_length", {S("a\xC3\xA9\xE2\x82\xAC")}, V(I(3))},
      {"codepoint_length empty", "string.codepoint_length", {S("")}, V(I(0))},
      {"slice middle", "string.slice_codepoints", {S("a\xC3\xA9\xE2\x82\xAC" "b"), I(1), I(2)},
       V(S("\xC3\xA9\xE2\x82\xAC"))},
      {"slice to the end", "string.slice_codepoints", {S("a\xC3\xA9" "b"), I(1), I(2)}, V(S("\xC3\xA9" "b"))},
      {"slice whole", "string.slice_codepoints", {S("abc"), I(0), I(3)}, V(S("abc"))},
      {"slice at the end, empty", "string.slice_codepoints", {S("ab"), I(2), I(0)}, V(S(""))},
      {"slice of empty text", "string.slice_codepoints", {S(""), I(0), I(0)}, V(S(""))},
      {"slice past the end", "string.slice_codepoints", {S("ab"), I(2), I(1)},
       F("E_RANGE", "codepoint slice out of range")},
      {"slice start past the end", "string.slice_codepoints", {S("ab"), I(3), I(0)},
       F("E_RANGE", "codepoint slice out of range")},
      {"slice negative start", "string.slice_codepoints", {S("ab"), I(-1), I(1)},
       F("E_RANGE", "codepoint slice out of range")},
      {"slice negative count", "string.slice_codepoints", {S("ab"), I(0), I(-1)},
       F("E_RANGE", "codepoint slice out of range")},
      {"slice count that would overflow", "string.slice_codepoints", {S("ab"), I(1), I(MAX)},
       F("E_RANGE", "codepoint slice out of range")},
      {"find after a two-byte character", "string.find", {S("\xC3\xA9" "b"), S("b")}, V(I(1))},
      {"find first of two", "string.find", {S("xabab"), S("ab")}, V(I(1))},
      {"find absent", "string.find", {S("abc"), S("d")}, V(I(-1))},
      {"find needle longer than text", "string.find", {S("ab"), S("abc")}, V(I(-1))},
      {"find empty needle", "string.find", {S("abc"), S("")}, V(I(0))},
      {"find empty needle in empty text", "string.find", {S(""), S("")}, V(I(0))},
      {"find at the end", "string.find", {S("\xE2\x82\xAC\xE2\x82\xAC" "z"), S("z")}, V(I(2))},
      {"contains", "string.contains", {S("hello"), S("ll")}, V(B(true))},
      {"contains absent", "string.contains", {S("hello"), S("lo!")}, V(B(false))},
      {"contains empty in empty", "string.contains", {S(""), S("")}, V(B(true))},
      {"contains longer", "string.contains", {S("a"), S("ab")}, V(B(false))},
      {"starts_with", "string.starts_with", {S("hello"), S("he")}, V(B(true))},
      {"starts_with other", "string.starts_with", {S("hello"), S("el")}, V(B(false))},
      {"starts_with empty", "string.starts_with", {S(""), S("")}, V(B(true))},
      {"starts_with longer", "string.starts_with", {S("he"), S("hello")}, V(B(false))},
      {"ends_with", "string.ends_with", {S("hello"), S("llo")}, V(B(true))},
      {"ends_with other", "string.ends_with", {S("hello"), S("hel")}, V(B(false))},
      {"ends_with empty", "string.ends_with", {S("x"), S("")}, V(B(true))},
      {"ends_with longer", "string.ends_with", {S("lo"), S("hello")}, V(B(false))},
  });
}

TEST_F(Stdlib, IntegerTexts) {
  // A zero formatted to 4096 digits, which fills the string limit exactly.
  const std::string pad4096(4096, '0');
  // 4095 zeros and a 5, again 4096 bytes. The value -5 at the same width needs a sign on top,
  // since the width leaves it out, and so becomes 4097 bytes: the width is valid but the result
  // fails with E_LIMIT.
  const std::string pad4095 = std::string(4095, '0') + "5";
  // The conversion limits are not symmetric. An int64 becomes a number up to 2^53 in either
  // direction, and 2^53 + 1 is refused because a double cannot hold it. A number becomes an int64
  // from -2^63 inclusive to 2^63 exclusive; the largest double below 2^63 is 2^63 - 1024, and the
  // next one below -2^63 is 2048 further down. For format.int, MIN has 19 digits, so width 20 adds
  // a single zero after the sign.
  check_all({
      {"parse", "convert.parse_int64", {S("-42")}, V(I(-42))},
      {"parse plus and zeros", "convert.parse_int64", {S("+0007")}, V(I(7))},
      {"parse MIN", "convert.parse_int64", {S("-9223372036854775808")}, V(I(MIN))},
      {"parse one past MAX", "convert.parse_int64", {S("9223372036854775808")},
       F("E_PARSE", "invalid or out-of-range decimal int64")},
      {"parse blank", "convert.parse_int64", {S(" 1")}, F("E_PARSE", "invalid or out-of-range decimal int64")},
      {"parse empty", "convert.parse_int64", {S("")}, F("E_PARSE", "invalid or out-of-range decimal int64")},
      {"format padded negative", "format.int", {I(-5), I(3)}, V(S("-005"))},
      {"format longer than width", "format.int", {I(12345), I(3)}, V(S("12345"))},
      {"format zero width", "format.int", {I(0), I(0)}, V(S("0"))},
      {"format MIN", "format.int", {I(MIN), I(0)}, V(S("-9223372036854775808"))},
      {"format MIN padded", "format.int", {I(MIN), I(20)}, V(S("-09223372036854775808"))},
      {"format MAX", "format.int", {I(MAX), I(1)}, V(S("9223372036854775807"))},
      {"format width 4096", "format.int", {I(5), I(4096)}, V(S(pad4095))},
      {"format zero, width 4096", "format.int", {I(0), I(4096)}, V(S(pad4096))},
      {"format negative, width 4096", "format.int", {I(-5), I(4096)}, F("E_LIMIT", "string bytes")},
      {"format width -1", "format.int", {I(1), I(-1)}, F("E_RANGE", "min_digits must be 0..4096")},
      {"format width 4097", "format.int", {I(1), I(4097)}, F("E_RANGE", "min_digits must be 0..4096")},
      {"number of 2^53", "convert.number", {I(9007199254740992)}, V(N(9007199254740992.0))},
      {"number of -2^53", "convert.number", {I(-9007199254740992)}, V(N(-9007199254740992.0))},
      {"number of 2^53 + 1", "convert.number", {I(9007199254740993)},
       F("E_RANGE", "value beyond safe integer range")},
      {"number of MIN", "convert.number", {I(MIN)}, F("E_RANGE", "value beyond safe integer range")},
      {"int64 of -0.9", "convert.int64", {N(-0.9)}, V(I(0))},
      {"int64 truncates", "convert.int64", {N(-2.7)}, V(I(-2))},
      {"int64 of 9.3e18", "convert.int64", {N(9.3e18)}, F("E_RANGE", "value outside int64 range")},
      {"int64 of 2^63", "convert.int64", {N(9223372036854775808.0)}, F("E_RANGE", "value outside int64 range")},
      {"int64 of -2^63", "convert.int64", {N(-9223372036854775808.0)}, V(I(MIN))},
      {"int64 below -2^63", "convert.int64", {N(-9223372036854777856.0)},
       F("E_RANGE", "value outside int64 range")},
      {"int64 of the largest double below 2^63", "convert.int64", {N(9223372036854774784.0)},
       V(I(9223372036854774784))},
  });
}

// Signs of zero matter here because check compares bits. When the arguments of min or max compare
// equal the second is returned, so min(0.0, -0.0) is -0.0 and min(-0.0, 0.0) is 0.0. A clamp keeps
// the value itself when it is not outside the bounds, so -0.0 stays -0.0 with a low bound of 0.0.
// Replacing these with fmin or fmax could change such results.
TEST_F(Stdlib, NumbersExact) {
  const double nz = -0.0;
  // Infinite and NaN results share one failure, so 1/0, 0/0 and the square root of -1 all report
  // E_OVERFLOW with this text. Underflow to zero is a normal result.
  const char *nonfinite = "non-finite number result";
  // Rounding 0.49999999999999994 has to give 0; adding 0.5 and taking the floor would give 1,
  // because the sum itself rounds up. For number.float, 0x1.ffffffp+127 is halfway between FLT_MAX
  // and 2^128 and rounds to infinity, so it fails, while the next double toward zero gives
  // FLT_MAX. 1 + 2^-24 is halfway between two floats and goes to the even one, 1.
  check_all({
      {"add", "number.add", {N(0.1), N(0.2)}, V(N(0.30000000000000004))},
      {"add overflow", "number.add", {N(DBL_MAX), N(DBL_MAX)}, F("E_OVERFLOW", nonfinite)},
      {"sub", "number.sub", {N(1.0), N(0.25)}, V(N(0.75))},
      {"mul", "number.mul", {N(-1.5), N(4.0)}, V(N(-6.0))},
      {"mul overflow", "number.mul", {N(1e200), N(1e200)}, F("E_OVERFLOW", nonfinite)},
      {"div", "number.div", {N(1.0), N(8.0)}, V(N(0.125))},
      {"div by zero", "number.div", {N(1.0), N(0.0)}, F("E_OVERFLOW", nonfinite)},
      {"zero by zero", "number.div", {N(0.0), N(0.0)}, F("E_OVERFLOW", nonfinite)},
      {"div underflows to zero", "number.div", {N(1e-300), N(1e300)}, V(N(0.0))},
      {"rem dividend sign", "number.rem", {N(-7.5), N(2.0)}, V(N(-1.5))},
      {"rem negative zero", "number.rem", {N(-4.0), N(2.0)}, V(N(nz))},
      {"rem by zero", "number.rem", {N(1.0), N(0.0)}, F("E_OVERFLOW", nonfinite)},
      {"neg", "number.neg", {N(2.5)}, V(N(-2.5))},
      {"neg zero", "number.neg", {N(0.0)}, V(N(nz))},
      {"abs negative zero", "number.abs", {N(nz)}, V(N(0.0))},
      {"min", "number.min", {N(1.0), N(-1.0)}, V(N(-1.0))},
      {"min of zero and negative zero", "number.min", {N(0.0), N(nz)}, V(N(nz))},
      {"min of negative zero and zero", "number.min", {N(nz), N(0.0)}, V(N(0.0))},
      {"max of zero and negative zero", "number.max", {N(0.0), N(nz)}, V(N(nz))},
      {"max", "number.max", {N(1.0), N(-1.0)}, V(N(1.0))},
      {"clamp below", "number.clamp", {N(-2.0), N(0.0), N(1.0)}, V(N(0.0))},
      {"clamp above", "number.clamp", {N(2.0), N(0.0), N(1.0)}, V(N(1.0))},
      {"clamp inside keeps negative zero", "number.clamp", {N(nz), N(0.0), N(1.0)}, V(N(nz))},
      {"clamp inverted", "number.clamp", {N(0.5), N(1.0), N(0.0)}, F("E_RANGE", "low exceeds high")},
      {"lt", "number.lt", {N(1.0), N(2.0)}, V(B(true))},
      {"le zeros", "number.le", {N(0.0), N(nz)}, V(B(true))},
      {"gt", "number.gt", {N(1.0), N(2.0)}, V(B(false))},
      {"ge", "number.ge", {N(2.0), N(2.0)}, V(B(true))},
      {"sqrt", "number.sqrt", {N(2.25)}, V(N(1.5))},
      {"sqrt of negative", "number.sqrt", {N(-1.0)}, F("E_OVERFLOW", nonfinite)},
      {"sqrt of negative zero", "number.sqrt", {N(nz)}, V(N(nz))},
      {"pow exact", "number.pow", {N(2.0), N(10.0)}, V(N(1024.0))},
      {"pow overflow", "number.pow", {N(10.0), N(400.0)}, F("E_OVERFLOW", nonfinite)},
      {"pow of negative base, fractional exponent", "number.pow", {N(-8.0), N(1.0 / 3.0)},
       F("E_OVERFLOW", nonfinite)},
      {"pow of zero, negative exponent", "number.pow", {N(0.0), N(-1.0)}, F("E_OVERFLOW", nonfinite)},
      {"exp of zero", "number.exp", {N(0.0)}, V(N(1.0))},
      {"exp overflow", "number.exp", {N(710.0)}, F("E_OVERFLOW", nonfinite)},
      {"exp underflow", "number.exp", {N(-800.0)}, V(N(0.0))},
      {"floor", "number.floor", {N(-1.5)}, V(N(-2.0))},
      {"ceil", "number.ceil", {N(-1.5)}, V(N(-1.0))},
      {"ceil to negative zero", "number.ceil", {N(-0.5)}, V(N(nz))},
      {"round half up", "number.round", {N(0.5)}, V(N(1.0))},
      {"round half down", "number.round", {N(-0.5)}, V(N(-1.0))},
      {"round 2.5", "number.round", {N(2.5)}, V(N(3.0))},
      {"round -0.4", "number.round", {N(-0.4)}, V(N(nz))},
      {"round just below a half", "number.round", {N(0.49999999999999994)}, V(N(0.0))},
      {"float of 0.1", "number.float", {N(0.1)}, V(N(static_cast<double>(0.1f)))},
      {"float of 1e39", "number.float", {N(1e39)}, F("E_OVERFLOW", nonfinite)},
      {"float of the largest float", "number.float", {N(static_cast<double>(FLT_MAX))},
       V(N(static_cast<double>(FLT_MAX)))},
      {"float just below the rounding midpoint", "number.float", {N(std::nextafter(0x1.ffffffp+127, 0.0))},
       V(N(static_cast<double>(FLT_MAX)))},
      {"float at the rounding midpoint", "number.float", {N(-0x1.ffffffp+127)}, F("E_OVERFLOW", nonfinite)},
      {"float ties to even", "number.float", {N(1.0 + 0x1p-24)}, V(N(1.0))},
      {"float of a subnormal", "number.float", {N(1e-46)}, V(N(0.0))},
      {"atan2 of the negative x axis", "number.atan2", {N(0.0), N(-1.0)}, V(N(M_PI))},
      {"atan2 below the negative x axis", "number.atan2", {N(nz), N(-1.0)}, V(N(-M_PI))},
      {"atan2 of the origin", "number.atan2", {N(0.0), N(0.0)}, V(N(0.0))},
  });
}

// The host's libm may differ in the last bit: these compare within a few units in the last place.
TEST_F(Stdlib, NumbersWithinTolerance) {
  // Arguments are plain doubles and are wrapped with N in the loop, so only functions that take
  // nothing but numbers fit this table.
  static const struct {
    const char *name;
    const char *function;
    std::vector<double> args;
    double expect;
  } cases[] = {
      {"sin", "number.sin", {M_PI / 6}, 0.5},
      {"sin of a large angle", "number.sin", {1e6}, -0.34999350217129294},
      {"cos", "number.cos", {M_PI / 3}, 0.5},
      {"cos of minus pi", "number.cos", {-M_PI}, -1.0},
      {"pow", "number.pow", {2.0, 0.5}, M_SQRT2},
      {"pow of a fraction", "number.pow", {1.1, 10.0}, 2.5937424601000023},
      {"exp", "number.exp", {1.0}, M_E},
      {"exp of a negative", "number.exp", {-2.5}, 0.0820849986238988},
      {"atan2 of the diagonal", "number.atan2", {1.0, 1.0}, M_PI / 4},
      {"atan2 of the third quadrant", "number.atan2", {-1.0, -1.0}, -3 * M_PI / 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QuorlValue> args;
    for (double a : c.args) args.push_back(N(a));
    QuorlValue out;
    std::string error;
    // On failure out holds the marker of run, so the comparison must not go ahead.
    ASSERT_EQ(run(c.function, args, &out, &error), 1) << error;
    ASSERT_EQ(out.type, QUORL_TYPE_NUMBER);
    // The tolerance is relative to the expected value: for 0.5 it is about 4.4e-16. An expected
    // value of 0 would make it 0 and demand an exact match, so such a row would need an absolute
    // tolerance.
    EXPECT_NEAR(out.payload.number, c.expect, 4 * DBL_EPSILON * std::fabs(c.expect));
  }
}

// Rounding is half away from zero, applied to the value the double really holds. 1.005 is stored
// slightly below its decimal text, and 1.005 * 100 gives 100.49999999999999, hence "1.00" and not
// "1.01". The minus goes only when the rounded result is zero: -0.004 at two decimals becomes
// "0.00", but -0.5 at one decimal keeps its sign although its integer part is 0.
TEST_F(Stdlib, FixedDecimals) {
  // The value multiplied by its power of ten has to stay below 2^53. 9007199254740991 passes with
  // no decimals and 2^53 does not; 1e10 with six decimals becomes 1e16 and fails, and DBL_MAX with
  // six decimals goes to infinity and must be refused by the same check.
  check_all({
      {"no minus on a rounded zero", "format.fixed", {N(-0.004), I(2)}, V(S("0.00"))},
      {"negative zero", "format.fixed", {N(-0.0), I(0)}, V(S("0"))},
      {"half away from zero", "format.fixed", {N(2.5), I(0)}, V(S("3"))},
      {"negative half away from zero", "format.fixed", {N(-2.5), I(0)}, V(S("-3"))},
      {"scaled double below the half", "format.fixed", {N(1.005), I(2)}, V(S("1.00"))},
      {"leading zeros in the fraction", "format.fixed", {N(-1.05), I(3)}, V(S("-1.050"))},
      {"six decimals", "format.fixed", {N(3.14159265), I(6)}, V(S("3.141593"))},
      {"small fraction", "format.fixed", {N(0.000001), I(6)}, V(S("0.000001"))},
      {"negative below one", "format.fixed", {N(-0.5), I(1)}, V(S("-0.5"))},
      {"largest that fits", "format.fixed", {N(9007199254740991.0), I(0)}, V(S("9007199254740991"))},
      {"too large at 2^53", "format.fixed", {N(9007199254740992.0), I(0)},
       F("E_RANGE", "value too large for its decimals")},
      {"1e16", "format.fixed", {N(1e16), I(0)}, F("E_RANGE", "value too large for its decimals")},
      {"too large after scaling", "format.fixed", {N(1e10), I(6)}, F("E_RANGE", "value too large for its decimals")},
      {"scaling to infinity", "format.fixed", {N(DBL_MAX), I(6)}, F("E_RANGE", "value too large for its decimals")},
      {"seven decimals", "format.fixed", {N(1.0), I(7)}, F("E_RANGE", "decimals must be 0..6")},
      {"negative decimals", "format.fixed", {N(1.0), I(-1)}, F("E_RANGE", "decimals must be 0..6")},
  });
}

// Covers the truth values only. Both arguments are already evaluated when quorl_stdlib_run gets
// them, so skipping the second one cannot be seen here.
TEST_F(Stdlib, Logic) {
  check_all({
      {"and", "logic.and", {B(true), B(true)}, V(B(true))},
      {"and false", "logic.and", {B(true), B(false)}, V(B(false))},
      {"and first false", "logic.and", {B(false), B(true)}, V(B(false))},
      {"or", "logic.or", {B(false), B(true)}, V(B(true))},
      {"or both false", "logic.or", {B(false), B(false)}, V(B(false))},
      {"not", "logic.not", {B(false)}, V(B(true))},
      {"not true", "logic.not", {B(true)}, V(B(false))},
  });
}

// A call that does not fit its row is refused before any function runs, with the same message for
// a bad opcode, count, type or null argument array.
TEST_F(Stdlib, DamagedCallsAndMessages) {
  // These two fit math.add, so in the rows that use them only the opcode or the count is wrong.
  const QuorlValue two_ints[] = {I(1), I(2)};
  // For opcode 0 the second value has the wrong declared type. For opcode 10, whose parameters
  // declare type 0, each value is acceptable alone and it is the difference between the two that
  // has to be refused.
  const QuorlValue mixed[] = {I(1), N(2.0)};
  static const struct {
    const char *name;
    int32_t opcode;
    const QuorlValue *args;
    uint32_t count;
  } cases[] = {
      {"opcode -1", -1, two_ints, 2},
      {"opcode 56", 56, two_ints, 2},
      {"too few arguments", 0, two_ints, 1},
      {"wrong argument type", 0, mixed, 2},
      {"same-type pair differing", 10, mixed, 2},
      {"null arguments", 0, nullptr, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Left uninitialised, so the comparison below passes only if the failing call wrote its
    // message.
    char err[QUORL_MESSAGE_SIZE];
    QuorlValue out = I(7);
    EXPECT_EQ(quorl_stdlib_run(c.opcode, c.args, c.count, ws, "/expression", &out, err), 0);
    EXPECT_STREQ(err, "E_FUNCTION /expression: invalid opcode");
    EXPECT_EQ(out.payload.int64, 7);
  }
  // A long path is cut at a character start at or before byte 252, then "...".
  std::string path = "/expression";
  while (path.size() < 300) path += "/\xE2\x82\xAC";
  char err[QUORL_MESSAGE_SIZE];
  QuorlValue out;
  // MAX + 1 is a genuine overflow, so the long path goes through the ordinary failure message of a
  // function.
  const QuorlValue over[] = {I(MAX), I(1)};
  ASSERT_EQ(quorl_stdlib_run(0, over, 2, ws, path.c_str(), &out, err), 0);
  std::string text = err;
  ASSERT_LE(text.size(), 255u);
  EXPECT_EQ(text.substr(text.size() - 3), "...");
  std::string kept = text.substr(0, text.size() - 3);
  // A cut at byte 252 can move back by at most two bytes for a three-byte character, which gives
  // 250 as the lower bound. Here the code with its space and "/expression" take 22 bytes, followed
  // by units of four; byte 252 is inside the character that starts at 251, so 251 bytes are kept
  // and the whole message has 254.
  EXPECT_GE(kept.size(), 250u);
  EXPECT_EQ(("E_OVERFLOW " + path).compare(0, kept.size(), kept), 0);
  // Valid UTF-8 shows that the cut did not split a character.
  EXPECT_TRUE(quorl_json_utf8(kept.data(), kept.size()));
}

// String results go into the workspace: a full byte area refuses them with its own message.
TEST(StdlibWorkspace, StringResultsNeedRoom) {
  // The byte area holds only 8 bytes, so short strings can fill it long before the 4096-byte limit
  // on a single string applies.
  QuorlExpressionWorkspace *ws = quorl_expression_workspace_create_sized(4, 8);
  ASSERT_NE(ws, nullptr);
  char err[QUORL_MESSAGE_SIZE];
  QuorlValue out;
  const int32_t concat = quorl_stdlib_find("string.concat", 13);
  const QuorlValue fits[] = {S("abc"), S("def")};     // 6 bytes and a NUL in 8
  const QuorlValue too_long[] = {S("abcd"), S("efgh")};  // 8 bytes need 9
  ASSERT_EQ(quorl_stdlib_run(concat, fits, 2, ws, "/p", &out, err), 1) << err;
  EXPECT_EQ(std::string(out.payload.string, out.length), "abcdef");
  // Six bytes of text and the NUL: the terminator is charged to the workspace as well.
  EXPECT_EQ(ws->used, 7u);
  // Rewinds the byte area so the next call has all 8 bytes. Otherwise it would fail merely because
  // one byte was left, and not because 9 bytes can never fit.
  ws->used = 0;
  EXPECT_EQ(quorl_stdlib_run(concat, too_long, 2, ws, "/p", &out, err), 0);
  // Differs from "string bytes", the message for a result over 4096 bytes, so a caller can tell a
  // full workspace from a string that is too long.
  EXPECT_STREQ(err, "E_LIMIT /p: workspace bytes");
  const QuorlValue fixed[] = {N(123.5), I(6)};  // "123.500000" needs 11 bytes
  EXPECT_EQ(quorl_stdlib_run(quorl_stdlib_find("format.fixed", 12), fixed, 2, ws, "/p", &out, err), 0);
  EXPECT_STREQ(err, "E_LIMIT /p: workspace bytes");
  quorl_expression_workspace_free(ws);
}

// Formatting follows the "C" locale whatever the process locale says.
TEST(StdlibLocale, FormattingIgnoresTheProcessLocale) {
  const char *chosen = nullptr;
  // Takes the first locale that is installed. A failed setlocale returns null and changes nothing,
  // so trying several is harmless, and the skip below leaves the process locale as it was.
  for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
    if ((chosen = std::setlocale(LC_ALL, name)) != nullptr) break;
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
  QuorlExpressionWorkspace *ws = quorl_expression_workspace_create();
  char err[QUORL_MESSAGE_SIZE];
  QuorlValue out;
  const QuorlValue fixed[] = {N(1234.5), I(2)};
  int ok = quorl_stdlib_run(quorl_stdlib_find("format.fixed", 12), fixed, 2, ws, "/p", &out, err);
  // Must come before the assertion: a failing ASSERT returns at once and would leave the decimal
  // comma in force for the tests that run later in the same process.
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(ok, 1) << err;
  // With the process locale applied this would read "1234,50".
  EXPECT_EQ(std::string(out.payload.string, out.length), "1234.50");
  quorl_expression_workspace_free(ws);
}

}  // namespace
