// Values: the strict UTF-8 test, the two decimal parsers, the host-call accessors and return
// operations with their checks in order, the judging of a finished call and the message cut.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "flow/quorl_value.h"
#include "flow/quorl_workspace.h"

namespace {

// --- Strict UTF-8 -----------------------------------------------------------------------------

TEST(Utf8, StrictTest) {
  // Limits are tested from both sides: ED 9F BF is U+D7FF, the last code point before the
  // surrogates, and ED A0 80 is U+D800, the first of them; F4 8F BF BF is U+10FFFF and F4 90 80 80
  // is one above it.
  static const struct {
    const char *name;
    // A std::string carries its own length, so the row built from "a\0b" with count 3 keeps the
    // bytes after the NUL. A plain C text would end there and the row would pass as a valid "a".
    std::string bytes;
    int ok;
  } cases[] = {
      {"empty", std::string(), 1},
      {"ascii", "plain text ~", 1},
      {"two-byte lowest", "\xC2\x80", 1},
      {"two-byte highest", "\xDF\xBF", 1},
      {"three-byte lowest", "\xE0\xA0\x80", 1},
      {"below surrogates", "\xED\x9F\xBF", 1},
      {"above surrogates", "\xEE\x80\x80", 1},
      {"four-byte emoji", "\xF0\x9F\x98\x80", 1},
      {"highest code point", "\xF4\x8F\xBF\xBF", 1},
      {"NUL byte", std::string("a\0b", 3), 0},
      {"lone NUL", std::string(1, '\0'), 0},
      {"overlong NUL", "\xC0\x80", 0},
      {"lead C1", "\xC1\xBF", 0},
      {"overlong three-byte", "\xE0\x9F\xBF", 0},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0},
      {"surrogate low end", "\xED\xA0\x80", 0},
      {"surrogate high end", "\xED\xBF\xBF", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead F5", "\xF5\x80\x80\x80", 0},
      {"lead FF", "\xFF", 0},
      {"stray continuation", "a\x80", 0},
      {"three-byte cut after two", "ab\xE2\x82", 0},
      {"four-byte cut after one", "\xF0", 0},
      {"continuation replaced by ascii", "\xE2\x41\x41", 0},
      {"continuation replaced by lead", "\xC3\xC3\xA9", 0},
  };
  for (const auto &c : cases) {
    // Rows share one loop, so the name in the trace is what tells which row a failure belongs to.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorl_json_utf8(c.bytes.data(), c.bytes.size()), c.ok);
  }
  // A null pointer with length 0 counts as the empty text and is accepted; a null pointer that
  // claims bytes is refused instead of being read.
  EXPECT_EQ(quorl_json_utf8(nullptr, 0), 1);
  EXPECT_EQ(quorl_json_utf8(nullptr, 3), 0);
}

TEST(Utf8, LengthBoundsTheTest) {
  // Only the given length is examined: a refused byte beyond it does not count, one inside does.
  const char text[] = "ok\xFF";
  EXPECT_EQ(quorl_json_utf8(text, 2), 1);
  EXPECT_EQ(quorl_json_utf8(text, 3), 0);
  // A multi-byte character cut by the length is refused even though the bytes continue.
  const char euro[] = "\xE2\x82\xAC";
  EXPECT_EQ(quorl_json_utf8(euro, 2), 0);
  EXPECT_EQ(quorl_json_utf8(euro, 3), 1);
}

// --- Parsers ----------------------------------------------------------------------------------

TEST(ParseInt64, Table) {
  // The negative side reaches one further than the positive: 9223372036854775808 is accepted with
  // a minus and refused without, so a parser cannot build the positive value in an int64_t and
  // negate it. The twenty digits are 2^64, which would wrap to 0 in an unsigned 64-bit sum and
  // look like a valid zero.
  static const struct {
    const char *name;
    const char *text;
    int ok;
    // Meaningful for accepted rows; refused rows hold 0 here and the loop does not read it.
    int64_t value;
  } cases[] = {
      {"digits", "42", 1, 42},
      {"plus sign", "+7", 1, 7},
      {"negative", "-15", 1, -15},
      {"negative zero", "-0", 1, 0},
      {"leading zeros", "000123", 1, 123},
      {"largest", "9223372036854775807", 1, std::numeric_limits<int64_t>::max()},
      {"smallest", "-9223372036854775808", 1, std::numeric_limits<int64_t>::min()},
      {"largest with leading zeros", "0009223372036854775807", 1,
       std::numeric_limits<int64_t>::max()},
      {"one above largest", "9223372036854775808", 0, 0},
      {"one below smallest", "-9223372036854775809", 0, 0},
      {"twenty digits", "18446744073709551616", 0, 0},
      {"empty", "", 0, 0},
      {"lone minus", "-", 0, 0},
      {"lone plus", "+", 0, 0},
      {"two signs", "+-1", 0, 0},
      {"leading blank", " 1", 0, 0},
      {"trailing blank", "1 ", 0, 0},
      {"digit separator", "1_000", 0, 0},
      {"comma separator", "1,000", 0, 0},
      {"decimal point", "1.0", 0, 0},
      {"exponent", "1e3", 0, 0},
      {"hexadecimal", "0x10", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // No accepted row has the value 99, so finding it afterwards proves that the parser did not
    // write, and finding anything else proves that it did.
    int64_t out = 99;
    EXPECT_EQ(quorl_value_parse_int64(c.text, std::strlen(c.text), &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 99);  // refused: left alone
  }
}

TEST(ParseInt64, LengthIsTheTruth) {
  int64_t out = 0;
  // The 'x' at index 3 lies outside the length, so it must not spoil the number; the same byte
  // inside the length would.
  EXPECT_EQ(quorl_value_parse_int64("123x", 3, &out), 1);
  EXPECT_EQ(out, 123);
  // The literal is split because "\03" would be read as a single octal escape. The four bytes are
  // '1', '2', NUL, '3', and the NUL inside the length makes the text invalid instead of ending it
  // at 12. The temporary string lives until the call has returned.
  EXPECT_EQ(quorl_value_parse_int64(std::string("12\0" "3", 4).data(), 4, &out), 0);
}

TEST(ParseNumber, Table) {
  // Several refused rows are texts that strtod itself takes: leading blanks, hexadecimal, "inf"
  // and "nan". The parser therefore has to check the form of the text itself. Range is treated
  // unevenly: 1e-400 is accepted as 0 while 1e309 is refused, so a range error from strtod is not
  // enough to decide.
  static const struct {
    const char *name;
    const char *text;
    int ok;
    double value;
  } cases[] = {
      {"integer", "42", 1, 42.0},
      {"fraction", "2.5", 1, 2.5},
      {"exponent", "1e5", 1, 1e5},
      {"upper exponent with sign", "1.5E-3", 1, 1.5e-3},
      {"exponent plus", "2e+2", 1, 200.0},
      {"leading point", ".5", 1, 0.5},
      {"trailing point", "5.", 1, 5.0},
      {"leading plus", "+3.25", 1, 3.25},
      {"negative", "-0.125", 1, -0.125},
      {"underflow to zero", "1e-400", 1, 0.0},
      {"subnormal", "4e-320", 1, 4e-320},
      {"largest double", "1.7976931348623157e308", 1, std::numeric_limits<double>::max()},
      {"overflow", "1e309", 0, 0},
      {"negative overflow", "-1e400", 0, 0},
      {"empty", "", 0, 0},
      {"lone point", ".", 0, 0},
      {"lone sign", "-", 0, 0},
      {"dangling exponent", "1e", 0, 0},
      {"dangling exponent sign", "1e+", 0, 0},
      {"exponent only", "e5", 0, 0},
      {"two points", "1.2.3", 0, 0},
      {"two signs", "+-1", 0, 0},
      {"hexadecimal", "0x1p3", 0, 0},
      {"infinity word", "inf", 0, 0},
      {"infinity long word", "Infinity", 0, 0},
      {"NaN word", "nan", 0, 0},
      {"trailing blank", "1.5 ", 0, 0},
      {"leading blank", " 1.5", 0, 0},
      {"comma decimal", "1,5", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    double out = 99.0;
    EXPECT_EQ(quorl_value_parse_number(c.text, std::strlen(c.text), &out), c.ok);
    // The comparison is exact, so the parser must give the same double the compiler makes of the
    // literal, down to the subnormal 4e-320 and the largest finite value.
    EXPECT_EQ(out, c.ok ? c.value : 99.0);
  }
}

TEST(ParseNumber, NegativeZeroKeepsItsSign) {
  double out = 1.0;
  ASSERT_EQ(quorl_value_parse_number("-0", 2, &out), 1);
  EXPECT_EQ(out, 0.0);
  // -0.0 compares equal to 0.0, so the equality above cannot see the sign; signbit can.
  EXPECT_TRUE(std::signbit(out));
}

TEST(ParseNumber, SixtyThreeBytesAndNoMore) {
  // "1." is 2 bytes, so 61 zeros make 63 and 62 zeros make 64. Both texts mean 1.0, which leaves
  // the length as the sole reason for refusing the second.
  std::string t63 = "1." + std::string(61, '0');
  std::string t64 = "1." + std::string(62, '0');
  double out = 0;
  EXPECT_EQ(quorl_value_parse_number(t63.data(), t63.size(), &out), 1);
  EXPECT_EQ(out, 1.0);
  // The longer text would also parse to 1.0, the value left by the first call, so out is changed
  // to 5 to make a write visible.
  out = 5;
  EXPECT_EQ(quorl_value_parse_number(t64.data(), t64.size(), &out), 0);
  EXPECT_EQ(out, 5);
}

// The decimal point is '.' whatever the process locale says: under a decimal-comma locale a
// plain strtod would stop at the point and the text would be refused.
TEST(ParseNumber, IgnoresTheProcessLocale) {
  const char *chosen = nullptr;
  // setlocale returns null for a locale that is not installed and leaves the current one in place,
  // so when the loop finds none the test can skip with nothing to restore.
  for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
    if ((chosen = std::setlocale(LC_ALL, name)) != nullptr) break;
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
  static const struct {
    const char *text;
    double value;
  } cases[] = {{"2.5", 2.5}, {".5", 0.5}, {"5.", 5.0}, {"-1.25e-3", -1.25e-3}};
  // Results are gathered first and compared only after the locale is back to "C", which keeps the
  // time under the foreign locale down to the parser calls and lets the checks and their messages
  // run under the usual one.
  int ok[4];
  double got[4];
  for (size_t i = 0; i < 4; i++) {
    // 99.0 stands for "not written": a text refused because of its point would leave it here, next
    // to a 0 in ok.
    got[i] = 99.0;
    ok[i] = quorl_value_parse_number(cases[i].text, std::strlen(cases[i].text), &got[i]);
  }
  // The locale belongs to the whole process, so leaving it changed would carry over into the tests
  // that run after this one.
  std::setlocale(LC_ALL, "C");
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(ok[i], 1);
    EXPECT_EQ(got[i], cases[i].value);
  }
}

TEST(ParseNumber, LengthIsTheTruth) {
  // The bytes after the given length are neither read as part of the number nor required to be
  // a NUL.
  double out = 0;
  // Five bytes cover "2.5e1", which is 25; the letters that follow would make the text invalid if
  // they were looked at.
  EXPECT_EQ(quorl_value_parse_number("2.5e1xyz", 5, &out), 1);
  EXPECT_EQ(out, 25.0);
  // With length 1 the result is 1, not 12, although the next byte is a digit and would extend the
  // number.
  EXPECT_EQ(quorl_value_parse_number("12", 1, &out), 1);
  EXPECT_EQ(out, 1.0);
}

TEST(TypeNames, BothWays) {
  static const struct {
    uint32_t type;
    const char *name;
  } cases[] = {{QUORL_TYPE_BOOL, "bool"},
               {QUORL_TYPE_INT64, "int64"},
               {QUORL_TYPE_STRING, "string"},
               {QUORL_TYPE_NUMBER, "number"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(quorl_value_type_name(c.type), c.name);
    EXPECT_EQ(quorl_value_type_from_name(c.name, std::strlen(c.name)), c.type);
  }
  // Type 0 has no name, and it is also the answer for an unknown name, so it can serve as "no
  // type" in both directions.
  EXPECT_EQ(quorl_value_type_name(0), nullptr);
  EXPECT_EQ(quorl_value_type_name(5), nullptr);
  // "int" is a prefix of "int64" and "int64x" has it as a prefix, so a lookup that compares just
  // the shorter length would wrongly match one of them.
  EXPECT_EQ(quorl_value_type_from_name("int", 3), 0u);
  EXPECT_EQ(quorl_value_type_from_name("int64x", 6), 0u);
}

// --- Host calls -------------------------------------------------------------------------------

int unused_callback(QuorlHostCall *) { return 0; }

// A call of a function with parameters (n int64, s string, x number, b bool) and the given result
// type, in a workspace of the given byte size, at path "/expression/args/1".
class HostCall : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(QUORL_TYPE_INT64, 256); }
  void TearDown() override { quorl_expression_workspace_free(workspace_); }

  // Rebuilds workspace, function and call from nothing. Tests call it again whenever they need
  // another result type or size, or a call without a recorded error, since an error once recorded
  // stays. Pointers into the previous workspace, such as a returned string, are dead after this.
  void Prepare(uint32_t result_type, size_t bytes) {
    // On the first run workspace_ is still null, so the free function is relied on to accept null;
    // on later runs this releases the previous workspace before its pointer is overwritten.
    quorl_expression_workspace_free(workspace_);
    workspace_ = quorl_expression_workspace_create_sized(4, bytes);
    ASSERT_NE(workspace_, nullptr);
    function_ = QuorlHostFunction{};
    function_.name = "test.fn";
    function_.description = "";
    function_.parameter_count = 4;
    function_.parameter_types[0] = QUORL_TYPE_INT64;
    function_.parameter_types[1] = QUORL_TYPE_STRING;
    function_.parameter_types[2] = QUORL_TYPE_NUMBER;
    function_.parameter_types[3] = QUORL_TYPE_BOOL;
    function_.result_type = result_type;
    function_.callback = unused_callback;
    function_.user_data = &user_;
    // Must come before the arguments are filled in, because beginning a call clears its state. On
    // a repeated Prepare it is also what removes the result, the flags and the error text of the
    // previous round from call_.
    quorl_host_call_begin(&call_, workspace_, &function_, "/expression/args/1");
    call_.arguments[0].type = QUORL_TYPE_INT64;
    // The argument values differ from the accessors' defaults (-77 is not 0, 2.5 is not 0.0, the
    // bool is 1, the string is not null), so a default answer always means that the accessor
    // refused.
    call_.arguments[0].payload.int64 = -77;
    const char *copy = nullptr;
    // The string argument lives in the workspace like a real one. Its 3 bytes and their NUL use 4
    // bytes of the area, which the tests about remaining room have to count in.
    ASSERT_EQ(quorl_expression_workspace_copy_string(workspace_, "h\xC3\xA9", 3, call_.path, &copy,
                                                     nullptr),
              1);
    call_.arguments[1].type = QUORL_TYPE_STRING;
    call_.arguments[1].payload.string = copy;
    // Lengths count bytes, not characters: the two characters here take 3 bytes.
    call_.arguments[1].length = 3;
    call_.arguments[2].type = QUORL_TYPE_NUMBER;
    call_.arguments[2].payload.number = 2.5;
    call_.arguments[3].type = QUORL_TYPE_BOOL;
    call_.arguments[3].payload.boolean = 1;
  }

  // Looks at the flag before the text, so an empty string means that no error is recorded,
  // whatever bytes the buffer may hold.
  std::string Error() const { return call_.failed ? std::string(call_.error) : std::string(); }

  int user_ = 0;
  QuorlExpressionWorkspace *workspace_ = nullptr;
  QuorlHostFunction function_{};
  QuorlHostCall call_{};
};

TEST_F(HostCall, BeginSetsCountAndClearsTheRest) {
  EXPECT_EQ(quorl_host_argument_count(&call_), 4u);
  // Index 4 is the first slot past the four parameters; its type must be 0 so that an unused slot
  // never looks like an argument.
  EXPECT_EQ(call_.arguments[4].type, 0u);
  EXPECT_EQ(call_.result.type, 0u);
  EXPECT_EQ(call_.returned, 0u);
  EXPECT_EQ(call_.failed, 0u);
  EXPECT_EQ(quorl_host_user_data(&call_), &user_);
}

TEST_F(HostCall, AccessorsReadTheirType) {
  EXPECT_EQ(quorl_host_arg_int64(&call_, 0), -77);
  QuorlString s = quorl_host_arg_string(&call_, 1);
  ASSERT_NE(s.bytes, nullptr);
  EXPECT_EQ(std::string(s.bytes, s.length), "h\xC3\xA9");
  EXPECT_EQ(s.bytes[s.length], '\0');  // string arguments may be handed on as C texts
  EXPECT_EQ(quorl_host_arg_number(&call_, 2), 2.5);
  EXPECT_EQ(quorl_host_arg_bool(&call_, 3), 1);
  const QuorlValue *any = quorl_host_argument(&call_, 2);
  ASSERT_NE(any, nullptr);
  // The general accessor hands out the address of the slot in the call itself, not of a copy, so
  // the pointer is good only as long as the call is.
  EXPECT_EQ(any, &call_.arguments[2]);
  EXPECT_EQ(call_.failed, 0u);
}

enum Accessor { kArgument, kNumber, kInt64, kBool, kString };

// Calls one accessor; true when it gave its default answer.
bool GivesDefault(QuorlHostCall *call, Accessor a, size_t index) {
  // Judges by the returned value alone and does not look at the error, which the callers compare
  // for themselves. It tells a refusal from a good read only because the fixture's arguments are
  // not default values.
  switch (a) {
    case kArgument: return quorl_host_argument(call, index) == nullptr;
    case kNumber: return quorl_host_arg_number(call, index) == 0.0;
    case kInt64: return quorl_host_arg_int64(call, index) == 0;
    case kBool: return quorl_host_arg_bool(call, index) == 0;
    case kString: {
      QuorlString s = quorl_host_arg_string(call, index);
      return s.bytes == nullptr && s.length == 0;
    }
  }
  return false;
}

TEST_F(HostCall, AccessorMatrix) {
  static const struct {
    const char *name;
    Accessor accessor;
    // Besides 4, the first index out of range, one row uses the largest size_t; a bounds check
    // that added 1 to the index would wrap to 0 and let it through.
    size_t index;
    bool already_failed;
    const char *error;  // the recorded text afterwards; "" when none
  } cases[] = {
      {"argument, index equal to count", kArgument, 4,  false,
       "E_HOST_ARGUMENT /expression/args/1: argument index out of range"},
      {"argument, huge index", kArgument, static_cast<size_t>(-1), false,
       "E_HOST_ARGUMENT /expression/args/1: argument index out of range"},
      {"argument, error recorded", kArgument, 0, true, "E_X /p: first"},
      {"number, index out of range", kNumber, 4, false,
       "E_HOST_ARGUMENT /expression/args/1: argument index out of range"},
      {"number of an int64", kNumber, 0, false,
       "E_HOST_ARGUMENT /expression/args/1: accessor type mismatch"},
      {"number, error recorded", kNumber, 2, true, "E_X /p: first"},
      {"int64, index equal to count", kInt64, 4, false,
       "E_HOST_ARGUMENT /expression/args/1: argument index out of range"},
      {"int64 of a number", kInt64, 2, false,
       "E_HOST_ARGUMENT /expression/args/1: accessor type mismatch"},
      {"int64, error recorded", kInt64, 0, true, "E_X /p: first"},
      {"bool, index out of range", kBool, 5, false,
       "E_HOST_ARGUMENT /expression/args/1: argument index out of range"},
      {"bool of a string", kBool, 1, false,
       "E_HOST_ARGUMENT /expression/args/1: accessor type mismatch"},
      {"bool, error recorded", kBool, 3, true, "E_X /p: first"},
      {"string, index out of range", kString, 4, false,
       "E_HOST_ARGUMENT /expression/args/1: argument index out of range"},
      {"string of a bool", kString, 3, false,
       "E_HOST_ARGUMENT /expression/args/1: accessor type mismatch"},
      {"string, error recorded", kString, 1, true, "E_X /p: first"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(QUORL_TYPE_INT64, 256);
    if (c.already_failed) {
      // The error is planted by hand, with a text the accessors do not produce, so that row shows
      // whether the old text survived. Its index and type are valid, which leaves the recorded
      // error as the only reason for the default.
      call_.failed = 1;
      std::strcpy(call_.error, "E_X /p: first");
    }
    EXPECT_TRUE(GivesDefault(&call_, c.accessor, c.index));
    EXPECT_EQ(Error(), c.error);
    // A later fault changes nothing: the first error is kept.
    EXPECT_TRUE(GivesDefault(&call_, kInt64, 9));
    EXPECT_EQ(Error(), c.error);
  }
}

TEST(HostCallNull, EveryOperationToleratesANullCall) {
  EXPECT_EQ(quorl_host_user_data(nullptr), nullptr);
  EXPECT_EQ(quorl_host_argument_count(nullptr), 0u);
  for (Accessor a : {kArgument, kNumber, kInt64, kBool, kString}) {
    // A null call has nowhere to record an error, so the default value is the whole answer.
    EXPECT_TRUE(GivesDefault(nullptr, a, 0));
  }
  EXPECT_EQ(quorl_host_return_bool(nullptr, 1), 0);
  EXPECT_EQ(quorl_host_return_int64(nullptr, 1), 0);
  EXPECT_EQ(quorl_host_return_number(nullptr, 1.0), 0);
  EXPECT_EQ(quorl_host_return_string(nullptr, "a", 1), 0);
  EXPECT_EQ(quorl_host_error(nullptr, "E_X", "x"), 0);
  // There is nothing to compare afterwards; the check is that beginning with four null pointers
  // returns at all.
  quorl_host_call_begin(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(HostCall, CallbackReadsAllThenFailsAtItsReturn) {
  // An index equal to the argument count gives 0; the later return then fails and the judged
  // call reports the first problem.
  EXPECT_EQ(quorl_host_arg_int64(&call_, 4), 0);
  EXPECT_EQ(quorl_host_arg_int64(&call_, 0), 0);  // default once an error is recorded
  // The value and its type are fine for this function; the return fails only because of the error
  // recorded by the first read. A callback can thus read without checking and still fail at its
  // end.
  EXPECT_EQ(quorl_host_return_int64(&call_, 5), 0);
  EXPECT_EQ(call_.returned, 0u);
  QuorlValue out{};
  out.type = 77;
  char err[QUORL_MESSAGE_SIZE] = "x";
  // Status 0 without a recorded error would be reported as "host rejected call"; here the recorded
  // argument error must win. The 77 set above shows that a failed finish leaves the output value
  // untouched.
  EXPECT_EQ(quorl_host_call_finish(&call_, 0, &out, err), 0);
  EXPECT_STREQ(err, "E_HOST_ARGUMENT /expression/args/1: argument index out of range");
  EXPECT_EQ(out.type, 77u);
}

// One return operation by type.
enum Return { kRetBool, kRetInt64, kRetNumber, kRetString };

// One attempt at returning a value. The declared type and the operation are separate fields so
// that they can disagree, and the two flags describe the state of the call before the attempt.
struct ReturnCase {
  const char *name;
  uint32_t declared;
  bool already_returned;
  bool already_failed;
  Return op;
  int bool_value;
  double number_value;
  std::string string_value;
  // Passes a null pointer with length 3 in place of string_value, which could not express a null
  // by itself.
  bool null_bytes;
  int ok;
  const char *error;
};

int DoReturn(QuorlHostCall *call, const ReturnCase &c) {
  switch (c.op) {
    case kRetBool: return quorl_host_return_bool(call, c.bool_value);
    // The int64 operation has no field of its own in the rows; the success check below expects
    // this same -5.
    case kRetInt64: return quorl_host_return_int64(call, -5);
    case kRetNumber: return quorl_host_return_number(call, c.number_value);
    case kRetString:
      return quorl_host_return_string(call, c.null_bytes ? nullptr : c.string_value.data(),
                                      c.null_bytes ? 3 : c.string_value.size());
  }
  // Reached only for a value outside the enum. -1 is neither success nor refusal, so such a row
  // fails whatever it expects.
  return -1;
}

TEST_F(HostCall, ReturnChecksInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string big(4097, 'a');
  // The order shows through rows with several faults at once, whose text names the check that ran
  // first: recorded error, second return, declared type, then the value. The 4097-byte string
  // would not fit the 256-byte workspace either, yet it is reported as oversized, so the string
  // check also precedes the one for room.
  const ReturnCase cases[] = {
      // error recorded beats everything, even a bad value of the wrong type
      {"error recorded first", QUORL_TYPE_BOOL, true, true, kRetNumber, 0, nan, "", false, 0,
       "E_X /p: first"},
      // a result already set beats the type and value checks
      {"second return, other type", QUORL_TYPE_BOOL, true, false, kRetNumber, 0, nan, "", false,
       0, "E_HOST_RESULT /expression/args/1: multiple return values"},
      {"second bool", QUORL_TYPE_BOOL, true, false, kRetBool, 1, 0, "", false, 0,
       "E_HOST_RESULT /expression/args/1: multiple return values"},
      // the declared type beats the value check
      {"wrong type with bad bool", QUORL_TYPE_INT64, false, false, kRetBool, 2, 0, "", false, 0,
       "E_HOST_RESULT /expression/args/1: return type differs from declared type"},
      {"wrong type with bad string", QUORL_TYPE_NUMBER, false, false, kRetString, 0, 0, big, false,
       0, "E_HOST_RESULT /expression/args/1: return type differs from declared type"},
      {"int64 where number declared", QUORL_TYPE_NUMBER, false, false, kRetInt64, 0, 0, "", false,
       0, "E_HOST_RESULT /expression/args/1: return type differs from declared type"},
      {"bool 2", QUORL_TYPE_BOOL, false, false, kRetBool, 2, 0, "", false, 0,
       "E_HOST_RESULT /expression/args/1: bool must be 0 or 1"},
      {"bool -1", QUORL_TYPE_BOOL, false, false, kRetBool, -1, 0, "", false, 0,
       "E_HOST_RESULT /expression/args/1: bool must be 0 or 1"},
      {"number infinite", QUORL_TYPE_NUMBER, false, false, kRetNumber, 0, inf, "", false, 0,
       "E_HOST_RESULT /expression/args/1: number must be finite"},
      {"number NaN", QUORL_TYPE_NUMBER, false, false, kRetNumber, 0, nan, "", false, 0,
       "E_HOST_RESULT /expression/args/1: number must be finite"},
      {"string 4097 bytes", QUORL_TYPE_STRING, false, false, kRetString, 0, 0, big, false, 0,
       "E_HOST_RESULT /expression/args/1: invalid or oversized UTF-8 string"},
      {"string null with length", QUORL_TYPE_STRING, false, false, kRetString, 0, 0, "", true, 0,
       "E_HOST_RESULT /expression/args/1: invalid or oversized UTF-8 string"},
      {"string with NUL", QUORL_TYPE_STRING, false, false, kRetString, 0, 0,
       std::string("a\0b", 3), false, 0,
       "E_HOST_RESULT /expression/args/1: invalid or oversized UTF-8 string"},
      {"string not UTF-8", QUORL_TYPE_STRING, false, false, kRetString, 0, 0, "\xC0\x80", false, 0,
       "E_HOST_RESULT /expression/args/1: invalid or oversized UTF-8 string"},
      {"bool 0", QUORL_TYPE_BOOL, false, false, kRetBool, 0, 0, "", false, 1, ""},
      {"bool 1", QUORL_TYPE_BOOL, false, false, kRetBool, 1, 0, "", false, 1, ""},
      {"int64", QUORL_TYPE_INT64, false, false, kRetInt64, 0, 0, "", false, 1, ""},
      {"number", QUORL_TYPE_NUMBER, false, false, kRetNumber, 0, -0.5, "", false, 1, ""},
      {"string", QUORL_TYPE_STRING, false, false, kRetString, 0, 0, "\xE2\x82\xAC!", false, 1, ""},
      {"empty string", QUORL_TYPE_STRING, false, false, kRetString, 0, 0, "", false, 1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.declared, 256);
    QuorlValue earlier{};
    if (c.already_returned) {
      earlier.type = c.declared;
      // Imitates an earlier return by setting the result and its flag directly, without a value,
      // because only the flag and the type matter to the rows that use it.
      call_.result = earlier;
      call_.returned = 1;
    }
    if (c.already_failed) {
      call_.failed = 1;
      std::strcpy(call_.error, "E_X /p: first");
    }
    // Taken after Prepare, so the 4 bytes of the string argument are already in it and the
    // difference is due to the return alone.
    size_t used_before = workspace_->used;
    EXPECT_EQ(DoReturn(&call_, c), c.ok);
    EXPECT_EQ(Error(), c.error);
    if (!c.ok) {
      // A refusal leaves the flag as it was: a second return does not cancel the first, and a
      // failed first return does not count as one.
      EXPECT_EQ(call_.returned, c.already_returned ? 1u : 0u);
      EXPECT_EQ(workspace_->used, used_before);  // a refused string takes no room
      continue;
    }
    EXPECT_EQ(call_.returned, 1u);
    EXPECT_EQ(call_.result.type, c.declared);
    switch (c.op) {
      case kRetBool: EXPECT_EQ(call_.result.payload.boolean, static_cast<uint32_t>(c.bool_value)); break;
      case kRetInt64: EXPECT_EQ(call_.result.payload.int64, -5); break;
      case kRetNumber: EXPECT_EQ(call_.result.payload.number, c.number_value); break;
      case kRetString:
        EXPECT_EQ(call_.result.length, c.string_value.size());
        EXPECT_EQ(std::string(call_.result.payload.string, call_.result.length), c.string_value);
        EXPECT_EQ(call_.result.payload.string[call_.result.length], '\0');
        // Room is taken for the bytes and their NUL: the euro sign with '!' is 4 bytes and uses 5,
        // and the empty string still uses 1.
        EXPECT_EQ(workspace_->used, used_before + c.string_value.size() + 1);
        break;
    }
    // Results that are not strings must carry length 0, so that no stale length is read with them.
    if (c.op != kRetString) {
      EXPECT_EQ(call_.result.length, 0u);
    }
  }
}

TEST_F(HostCall, ReturnStringIsCopiedAtOnce) {
  Prepare(QUORL_TYPE_STRING, 64);
  char buffer[] = "temporary";
  ASSERT_EQ(quorl_host_return_string(&call_, buffer, 9), 1);
  // Overwrites the host's buffer but keeps its NUL. If the call had stored the pointer instead of
  // copying, the next check would read a row of X.
  std::memset(buffer, 'X', sizeof buffer - 1);
  EXPECT_EQ(std::string(call_.result.payload.string, call_.result.length), "temporary");
  // The copy must lie inside the workspace's own bytes, which ties its life to the workspace and
  // not to the callback's buffer.
  EXPECT_GE(call_.result.payload.string, workspace_->bytes);
  EXPECT_LT(call_.result.payload.string, workspace_->bytes + workspace_->byte_capacity);
}

TEST_F(HostCall, ReturnStringNeedsRoomForItsNul) {
  // The fixture's string argument takes 4 bytes of the area; 4096 bytes fit only with 4097 free.
  const std::string text(4096, 'z');
  static const struct {
    const char *name;
    size_t capacity;
    int ok;
  } cases[] = {{"4096 free", 4096 + 4, 0}, {"4097 free", 4097 + 4, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(QUORL_TYPE_STRING, c.capacity);
    EXPECT_EQ(quorl_host_return_string(&call_, text.data(), text.size()), c.ok);
    // The text is valid and of permitted length, so the lack of room is reported as a limit and
    // not as a bad result from the host.
    EXPECT_EQ(Error(), c.ok ? "" : "E_LIMIT /expression/args/1: workspace bytes");
    EXPECT_EQ(call_.returned, c.ok ? 1u : 0u);
  }
}

TEST_F(HostCall, HostErrorKeepsTheFirstText) {
  // Code and message have separate defaults, "E_HOST" and "host rejected call"; the later calls
  // leave out one at a time to show that each is filled in on its own.
  EXPECT_EQ(quorl_host_error(&call_, nullptr, nullptr), 0);
  EXPECT_EQ(Error(), "E_HOST /expression/args/1: host rejected call");
  // Returns 0 even when the new text is dropped, so a callback can use the call as its return
  // statement in either case.
  EXPECT_EQ(quorl_host_error(&call_, "E_DB", "no SQL"), 0);
  EXPECT_EQ(Error(), "E_HOST /expression/args/1: host rejected call");

  Prepare(QUORL_TYPE_INT64, 256);
  EXPECT_EQ(quorl_host_error(&call_, "E_DB", nullptr), 0);
  EXPECT_EQ(Error(), "E_DB /expression/args/1: host rejected call");
  Prepare(QUORL_TYPE_INT64, 256);
  EXPECT_EQ(quorl_host_error(&call_, nullptr, "no SQL"), 0);
  EXPECT_EQ(Error(), "E_HOST /expression/args/1: no SQL");
  // An error after a successful return still decides the call.
  Prepare(QUORL_TYPE_INT64, 256);
  ASSERT_EQ(quorl_host_return_int64(&call_, 1), 1);
  EXPECT_EQ(quorl_host_error(&call_, "E_LATE", "after the result"), 0);
  char err[QUORL_MESSAGE_SIZE];
  QuorlValue out{};
  // Both signs of success are present, a result and status 1, and the late error still makes the
  // call fail.
  EXPECT_EQ(quorl_host_call_finish(&call_, 1, &out, err), 0);
  EXPECT_STREQ(err, "E_LATE /expression/args/1: after the result");
}

TEST_F(HostCall, FinishJudgesTheCall) {
  // The rows fix the order of judgement: a recorded error first, then the status, then the missing
  // result. That is why "nothing and -1" reports a rejected call and not a missing value, and why
  // 2 fails although a result is set, since 1 alone means success.
  static const struct {
    const char *name;
    bool set_result;
    bool record_error;
    int status;
    int ok;
    const char *error;
  } cases[] = {
      {"result and 1", true, false, 1, 1, ""},
      {"1 without result", false, false, 1, 0,
       "E_HOST_RESULT /expression/args/1: host did not return a value"},
      {"result and 0", true, false, 0, 0, "E_HOST_RESULT /expression/args/1: host rejected call"},
      {"result and 2", true, false, 2, 0, "E_HOST_RESULT /expression/args/1: host rejected call"},
      {"nothing and -1", false, false, -1, 0,
       "E_HOST_RESULT /expression/args/1: host rejected call"},
      {"error and 1", false, true, 1, 0, "E_APP /expression/args/1: refused"},
      {"result, error, 1", true, true, 1, 0, "E_APP /expression/args/1: refused"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(QUORL_TYPE_INT64, 256);
    if (c.set_result) {
      ASSERT_EQ(quorl_host_return_int64(&call_, 12), 1);
    }
    if (c.record_error) quorl_host_error(&call_, "E_APP", "refused");
    QuorlValue out{};
    // Neither 99 nor "stale" can come from the call, so a failing row shows that the output value
    // was left alone and the message was replaced.
    out.type = 99;
    char err[QUORL_MESSAGE_SIZE] = "stale";
    EXPECT_EQ(quorl_host_call_finish(&call_, c.status, &out, err), c.ok);
    if (c.ok) {
      EXPECT_EQ(out.type, QUORL_TYPE_INT64);
      EXPECT_EQ(out.payload.int64, 12);
    } else {
      EXPECT_STREQ(err, c.error);
      EXPECT_EQ(out.type, 99u);
    }
  }
}

TEST_F(HostCall, LongMessageIsCutOnACharacterStart) {
  // "E_HOST /expression/args/1: " is 27 bytes; 100 euro signs make 300 more. The last whole
  // character ending at or before byte 252 ends at byte 27 + 3 * 75 = 252.
  std::string message;
  for (int i = 0; i < 100; i++) message += "\xE2\x82\xAC";
  quorl_host_error(&call_, "E_HOST", message.c_str());
  // 252 bytes of whole characters and the three dots make 255, the longest text a message may
  // have.
  std::string expected = "E_HOST /expression/args/1: " + message.substr(0, 3 * 75) + "...";
  EXPECT_EQ(Error(), expected);
  EXPECT_LE(Error().size(), 255u);

  // With a one-byte longer prefix the cut moves back to the character before.
  Prepare(QUORL_TYPE_INT64, 256);
  quorl_host_error(&call_, "E_HOSTS", message.c_str());
  // The prefix is now 28 bytes, and 28 + 225 = 253 would pass byte 252, so only 74 characters
  // stay: 28 + 222 = 250, or 253 with the dots. The message ends up shorter than the limit rather
  // than holding part of a character.
  expected = "E_HOSTS /expression/args/1: " + message.substr(0, 3 * 74) + "...";
  EXPECT_EQ(Error(), expected);
  // A cut inside a euro sign would leave one or two of its three bytes before the dots, which the
  // strict test refuses.
  EXPECT_EQ(quorl_json_utf8(call_.error, std::strlen(call_.error)), 1);
}

TEST_F(HostCall, MessageThatFitsIsNotCut) {
  // 27 bytes of prefix and 228 of message: exactly 255, kept whole.
  std::string message(228, 'm');
  quorl_host_error(&call_, "E_HOST", message.c_str());
  EXPECT_EQ(Error(), "E_HOST /expression/args/1: " + message);
  Prepare(QUORL_TYPE_INT64, 256);
  // One byte more makes 256, and the dots then need room too: 27 + 225 + 3 = 255. The extra byte
  // therefore costs several characters of the message, not one.
  message += "m";
  quorl_host_error(&call_, "E_HOST", message.c_str());
  EXPECT_EQ(Error(), "E_HOST /expression/args/1: " + message.substr(0, 225) + "...");
}

}  // namespace
