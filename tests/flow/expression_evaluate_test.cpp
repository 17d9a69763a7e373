// Expression evaluation: results and failures, the input checks, host-call judgement, bindings,
// short-circuiting, reentry, and the release of an expression freed while it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "flow/quorl_expression.h"
#include "flow/quorl_expression_internal.h"
#include "flow/quorl_registry.h"
#include "tests/flow/expression_builders.h"
#include "flow/quorl_workspace.h"

namespace {

using namespace expression_builders;

// The parameter is a uint32_t and not a bool so that InputChecks can build the out-of-range value
// 2.
QuorlValue vbool(uint32_t b) {
  QuorlValue v{};
  v.type = QUORL_TYPE_BOOL;
  v.payload.boolean = b;
  return v;
}
QuorlValue vint(int64_t x) {
  // The empty braces start every field from its default, so length is 0 unless the string builder
  // sets it.
  QuorlValue v{};
  v.type = QUORL_TYPE_INT64;
  v.payload.int64 = x;
  return v;
}
QuorlValue vnum(double x) {
  QuorlValue v{};
  v.type = QUORL_TYPE_NUMBER;
  v.payload.number = x;
  return v;
}
// Borrows the bytes without copying, so s must outlive the value. The length is given apart from
// the pointer, which lets tests build a null pointer with length 1, text holding a NUL, or a
// prefix of a longer buffer.
QuorlValue vstr(const char *s, size_t n) {
  QuorlValue v{};
  v.type = QUORL_TYPE_STRING;
  v.payload.string = s;
  v.length = n;
  return v;
}
// Takes the length from strlen, so s must not be null and the value ends before the first NUL
// byte.
QuorlValue vstr(const char *s) { return vstr(s, std::strlen(s)); }

// --- Host functions of the fixture ---------------------------------------------------------

struct Log {
  // Raised by cb_count, cb_flag and cb_free. Tests that compare it case by case set it back to 0
  // before each evaluation.
  int calls = 0;       // every callback counts here
  QuorlExpression *free_me = nullptr;  // freed from inside host.free
  QuorlExpressionWorkspace *ws = nullptr;  // where host.reenter evaluates free_me again
  // Starts at -1, which is neither the success result 1 nor the failure result 0, so a callback
  // that never ran can't pass for a refused evaluation.
  int inner_result = -1;
  char inner_err[256] = "";
};

int cb_count(QuorlHostCall *call) {  // host.count() -> int64: counts its calls
  Log *log = static_cast<Log *>(quorl_host_user_data(call));
  log->calls++;
  // Returns the count after the increment, so the first call after a reset yields 1.
  return quorl_host_return_int64(call, log->calls);
}
int cb_flag(QuorlHostCall *call) {  // host.flag(bool) -> bool: counts, answers its argument
  Log *log = static_cast<Log *>(quorl_host_user_data(call));
  log->calls++;
  return quorl_host_return_bool(call, quorl_host_arg_bool(call, 0));
}
int cb_echo(QuorlHostCall *call) {  // host.echo(string) -> string
  QuorlString s = quorl_host_arg_string(call, 0);
  // Reads the byte just past the string, which must be the terminator. A null pointer is passed
  // over before that read.
  if (s.bytes && s.bytes[s.length] != 0) return quorl_host_error(call, "E_TEST", "argument not NUL-ended");
  return quorl_host_return_string(call, s.bytes, s.length);
}
// Claims success with no result set. Evaluation must turn this into E_HOST_RESULT and not read a
// value nobody stored.
int cb_no_result(QuorlHostCall *) { return 1; }
// Reports failure without naming an error, so the evaluator has to supply the message itself.
int cb_refuse(QuorlHostCall *) { return 0; }
// The result is stored but the return code says failure; the return code has to win.
int cb_result_then_zero(QuorlHostCall *call) {
  quorl_host_return_int64(call, 1);
  return 0;
}
// Sets a valid result first, then an error. The callback's own error text must reach the caller in
// place of the stored 1.
int cb_error_after_result(QuorlHostCall *call) {
  quorl_host_return_int64(call, 1);
  return quorl_host_error(call, "E_TEST", "late error");
}
// The second result is the fault under test: it must fail the evaluation and not replace the first
// one.
int cb_twice(QuorlHostCall *call) {
  quorl_host_return_int64(call, 1);
  return quorl_host_return_int64(call, 2);
}
int cb_index(QuorlHostCall *call) {  // reads past its one argument, then answers anyway
  // host.index is registered with one parameter, so index 1 is out of range. The failure noted
  // here has to survive the ordinary-looking return that follows.
  int64_t x = quorl_host_arg_int64(call, 1);
  return quorl_host_return_int64(call, x);
}
int cb_free(QuorlHostCall *call) {  // frees the expression that is running it
  Log *log = static_cast<Log *>(quorl_host_user_data(call));
  log->calls++;
  // The call is still in progress here, and the expression and this call are used afterwards, so
  // the release has to wait until the evaluation ends.
  quorl_expression_free(log->free_me);
  return quorl_host_return_int64(call, 5);
}
int cb_reenter(QuorlHostCall *call) {  // evaluates again in the running workspace
  Log *log = static_cast<Log *>(quorl_host_user_data(call));
  QuorlValue out{};
  // Null inputs with count 0 fit only an expression compiled without inputs. The inner message
  // goes to its own buffer so that it can't overwrite the one the outer evaluation reports to.
  log->inner_result = quorl_expression_evaluate(log->free_me, nullptr, 0, log->ws, &out, log->inner_err);
  return quorl_host_return_int64(call, 3);
}
// The user data is a plain int64_t here and not a Log, so one callback gives different answers
// depending on which registry entry supplied the pointer.
int cb_tag(QuorlHostCall *call) {  // host.tag() -> int64: the int64 its user data points at
  return quorl_host_return_int64(call, *static_cast<int64_t *>(quorl_host_user_data(call)));
}

// Fills a host function descriptor with parameters named a, b, c and so on in order. The name
// table has five entries, so no more than five parameter types may be passed. The name and user
// pointers are stored as given and must stay valid for as long as the descriptor is used.
QuorlHostFunction describe(const char *name, QuorlHostCallback cb, void *user, uint32_t result,
                           std::initializer_list<uint32_t> params) {
  static const char *const kNames[] = {"a", "b", "c", "d", "e"};
  QuorlHostFunction f;
  // Clears the fields that are not assigned below, and sets parameter_count to 0, which the loop
  // relies on as its starting index.
  std::memset(&f, 0, sizeof f);
  f.name = name;
  f.description = "";
  f.result_type = result;
  f.callback = cb;
  f.user_data = user;
  for (uint32_t t : params) {
    f.parameter_names[f.parameter_count] = kNames[f.parameter_count];
    f.parameter_types[f.parameter_count] = t;
    // The count doubles as the write index, so it moves on only after both the name and the type
    // have been stored.
    f.parameter_count++;
  }
  return f;
}

// Gives each test a fresh log, a base registry of host functions and a workspace. googletest
// builds a new fixture object per test, so counters and messages don't carry over from one test to
// the next.
class ExpressionEval : public ::testing::Test {
 protected:
  // Its address is the user data of most registered functions, so it has to live as long as the
  // registry; as a member it outlasts TearDown.
  Log log;
  // What host.tag returns through the base registry. BindingsGiveTheirOwnCallbacks binds a
  // different number to tell the two sources apart.
  int64_t base_tag = 1;
  QuorlHostRegistry *registry = nullptr;
  QuorlExpressionWorkspace *ws = nullptr;
  char err[256] = "";

  void SetUp() override {
    const QuorlHostFunction f[] = {
        describe("host.count", cb_count, &log, QUORL_TYPE_INT64, {}),
        describe("host.flag", cb_flag, &log, QUORL_TYPE_BOOL, {QUORL_TYPE_BOOL}),
        describe("host.echo", cb_echo, &log, QUORL_TYPE_STRING, {QUORL_TYPE_STRING}),
        describe("host.no_result", cb_no_result, &log, QUORL_TYPE_INT64, {}),
        describe("host.refuse", cb_refuse, &log, QUORL_TYPE_INT64, {}),
        describe("host.result_then_zero", cb_result_then_zero, &log, QUORL_TYPE_INT64, {}),
        describe("host.error_after_result", cb_error_after_result, &log, QUORL_TYPE_INT64, {}),
        describe("host.twice", cb_twice, &log, QUORL_TYPE_INT64, {}),
        describe("host.index", cb_index, &log, QUORL_TYPE_INT64, {QUORL_TYPE_INT64}),
        describe("host.free", cb_free, &log, QUORL_TYPE_INT64, {}),
        describe("host.tag", cb_tag, &base_tag, QUORL_TYPE_INT64, {}),
        describe("host.reenter", cb_reenter, &log, QUORL_TYPE_INT64, {}),
    };
    registry = quorl_host_registry_prepare(f, sizeof f / sizeof f[0], err);
    ASSERT_NE(registry, nullptr) << err;
    ws = quorl_expression_workspace_create();
    ASSERT_NE(ws, nullptr);
  }
  // googletest also runs this after a fatal failure in SetUp, in which case one or both of these
  // pointers can still be null.
  void TearDown() override {
    quorl_expression_workspace_free(ws);
    quorl_host_registry_free(registry);
  }

  // Wraps the node with document() and compiles it against the base registry. The caller owns the
  // returned expression and frees it, except where a callback has already done so.
  QuorlExpression *compile(const std::string &node, const QuorlExpressionInput *inputs = nullptr, size_t n = 0) {
    const std::string text = document(node);
    QuorlExpression *e = quorl_expression_compile_with_host(text.data(), text.size(), inputs, n, registry, err);
    // An ASSERT macro can't be used in a function that returns a value, so the failure is only
    // recorded here and callers stop on null themselves.
    EXPECT_NE(e, nullptr) << err;
    return e;
  }
};

// The order fixes the slots of every four-element input array below: 0 is n, 1 is s, 2 is x and 3
// is b. All four are passed even when an expression reads fewer.
const QuorlExpressionInput kInputs[] = {
    {"n", QUORL_TYPE_INT64}, {"s", QUORL_TYPE_STRING}, {"x", QUORL_TYPE_NUMBER}, {"b", QUORL_TYPE_BOOL}};

TEST_F(ExpressionEval, Results) {
  static const struct {
    const char *name;
    std::string node;
    QuorlValue want;
    // When this is set, the string is compared and want is ignored; when it is null, want decides.
    const char *want_string;
  } cases[] = {
      {"int64 arithmetic over an input", call("math.mul", {input("n"), i64("-3")}), vint(-21), nullptr},
      {"number arithmetic", call("number.add", {input("x"), num("0.25")}), vnum(1.75), nullptr},
      {"string input through a host echo", call("host.echo", {input("s")}), {}, "h\xC3\xA9llo"},
      {"concat of literal and input", call("string.concat", {str("say "), input("s")}), {}, "say h\xC3\xA9llo"},
      {"comparison", call("compare.ge", {input("n"), i64("7")}), vbool(1), nullptr},
      {"bool input", call("logic.not", {input("b")}), vbool(0), nullptr},
      {"host result as an argument", call("math.add", {call("host.count", {}), i64("10")}), vint(11), nullptr},
      {"literal root", i64("-9223372036854775808"), vint(INT64_MIN), nullptr},
      {"format of a number", call("format.fixed", {input("x"), i64("2")}), {}, "1.50"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset host.count would return a number that depends on earlier cases; from 0 it
    // returns 1, and 1 + 10 gives the expected 11.
    log.calls = 0;
    QuorlExpression *e = compile(c.node, kInputs, 4);
    ASSERT_NE(e, nullptr);
    const QuorlValue in[] = {vint(7), vstr("h\xC3\xA9llo"), vnum(1.5), vbool(1)};
    QuorlValue out{};
    ASSERT_EQ(quorl_expression_evaluate(e, in, 4, ws, &out, err), 1) << err;
    EXPECT_EQ(err[0], 0);
    if (c.want_string) {
      ASSERT_EQ(out.type, QUORL_TYPE_STRING);
      EXPECT_EQ(std::string(out.payload.string, out.length), c.want_string);
      // A string result has to lie inside the workspace's byte area, so it must be read before
      // that workspace is freed.
      EXPECT_GE(out.payload.string, ws->bytes);
      EXPECT_LT(out.payload.string, ws->bytes + ws->byte_capacity);
    } else {
      EXPECT_EQ(out.type, c.want.type);
      // Compares bytes, so a number has to match bit for bit with no tolerance. That works because
      // 1.5 + 0.25 = 1.75 is exact in binary.
      EXPECT_EQ(std::memcmp(&out.payload, &c.want.payload, 8), 0);
    }
    EXPECT_EQ(ws->executing, 0u);
    quorl_expression_free(e);
  }
}

// Each message holds the code, the path of the failing node and a detail. For not(eq(div(n, 0),
// 1)) the division is argument 0 of the comparison, which is argument 0 of the root, hence
// /expression/args/0/args/0.
TEST_F(ExpressionEval, Failures) {
  static const struct {
    const char *name;
    std::string node;
    const char *message;
  } cases[] = {
      {"standard failure carries the node path", call("logic.not", {call("compare.eq", {call("math.div", {input("n"), i64("0")}), i64("1")})}),
       "E_DIV_ZERO /expression/args/0/args/0: math.div"},
      {"host returned 1 without a value", call("host.no_result", {}), "E_HOST_RESULT /expression: host did not return a value"},
      {"host returned 0 without an error", call("host.refuse", {}), "E_HOST_RESULT /expression: host rejected call"},
      {"result set, then 0", call("host.result_then_zero", {}), "E_HOST_RESULT /expression: host rejected call"},
      {"error after a result wins", call("host.error_after_result", {}), "E_TEST /expression: late error"},
      {"two results", call("host.twice", {}), "E_HOST_RESULT /expression: multiple return values"},
      {"argument index out of range", call("math.neg", {call("host.index", {input("n")})}),
       "E_HOST_ARGUMENT /expression/args/0: argument index out of range"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlExpression *e = compile(c.node, kInputs, 4);
    ASSERT_NE(e, nullptr);
    const QuorlValue in[] = {vint(7), vstr("s"), vnum(1.5), vbool(1)};
    // A recognisable value that no case computes, so any write to out on the failure path shows.
    QuorlValue out = vint(12345);
    EXPECT_EQ(quorl_expression_evaluate(e, in, 4, ws, &out, err), 0);
    EXPECT_STREQ(err, c.message);
    EXPECT_EQ(out.payload.int64, 12345) << "out must stay untouched";
    EXPECT_EQ(ws->executing, 0u);
    quorl_expression_free(e);
  }
}

// Each case puts one bad value into an otherwise valid set, so the message can only come from that
// slot.
TEST_F(ExpressionEval, InputChecks) {
  // Only s is read by this expression, yet bad values for n, x and b must be refused too: the
  // checks cover every declared input, used or not.
  QuorlExpression *e = compile(call("string.concat", {input("s"), str("!")}), kInputs, 4);
  ASSERT_NE(e, nullptr);
  // C0 80 is a two-byte spelling of code point 0, which UTF-8 forbids because the shortest form is
  // required.
  static const char bad_utf8[] = "a\xC0\x80";
  static const char with_nul[] = {'a', 0, 'b'};
  // One byte over the 4096 that a string may hold.
  std::string long_text(4097, 'q');
  static const struct {
    const char *name;
    int slot;
    QuorlValue value;
    const char *message;
  } cases[] = {
      {"wrong type", 0, vnum(1), "E_TYPE /inputs/n: input differs from declared type"},
      {"bool 2", 3, vbool(2), "E_TYPE /inputs/b: bool must be 0 or 1"},
      {"overlong NUL", 1, vstr(bad_utf8, 3), "E_STRING /inputs/s: expected bounded UTF-8 without NUL"},
      {"NUL inside", 1, vstr(with_nul, 3), "E_STRING /inputs/s: expected bounded UTF-8 without NUL"},
      {"null bytes, length 1", 1, vstr(nullptr, 1), "E_STRING /inputs/s: expected bounded UTF-8 without NUL"},
      {"4097 bytes", 1, vstr(long_text.c_str(), 4097), "E_STRING /inputs/s: expected bounded UTF-8 without NUL"},
      {"NaN", 2, vnum(std::nan("")), "E_TYPE /inputs/x: number must be finite"},
      {"infinity", 2, vnum(INFINITY), "E_TYPE /inputs/x: number must be finite"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so the bad value of the previous one is gone.
    QuorlValue in[] = {vint(7), vstr("s"), vnum(1.5), vbool(1)};
    in[c.slot] = c.value;
    QuorlValue out{};
    EXPECT_EQ(quorl_expression_evaluate(e, in, 4, ws, &out, err), 0);
    EXPECT_STREQ(err, c.message);
  }
  // Null bytes with length 0 is the empty string.
  QuorlValue in[] = {vint(7), vstr(nullptr, 0), vnum(1.5), vbool(1)};
  QuorlValue out{};
  ASSERT_EQ(quorl_expression_evaluate(e, in, 4, ws, &out, err), 1) << err;
  EXPECT_EQ(std::string(out.payload.string, out.length), "!");
  // Argument faults.
  EXPECT_EQ(quorl_expression_evaluate(e, in, 3, ws, &out, err), 0);
  // The calls here each break one argument in turn: a count of 3 for 4 declared inputs, then null
  // inputs, null out, null workspace and null expression. They share a single message.
  EXPECT_STREQ(err, "E_INPUT /inputs: invalid evaluation arguments");
  EXPECT_EQ(quorl_expression_evaluate(e, nullptr, 4, ws, &out, err), 0);
  EXPECT_STREQ(err, "E_INPUT /inputs: invalid evaluation arguments");
  EXPECT_EQ(quorl_expression_evaluate(e, in, 4, ws, nullptr, err), 0);
  EXPECT_STREQ(err, "E_INPUT /inputs: invalid evaluation arguments");
  EXPECT_EQ(quorl_expression_evaluate(e, in, 4, nullptr, &out, err), 0);
  EXPECT_STREQ(err, "E_INPUT /inputs: invalid evaluation arguments");
  EXPECT_EQ(quorl_expression_evaluate(nullptr, in, 4, ws, &out, err), 0);
  EXPECT_STREQ(err, "E_INPUT /inputs: invalid evaluation arguments");
  EXPECT_EQ(ws->executing, 0u);
  quorl_expression_free(e);
}

TEST_F(ExpressionEval, WorkspaceStringCannotComeBackAsInput) {
  QuorlExpression *e = compile(call("string.concat", {input("s"), str("+")}), kInputs, 4);
  ASSERT_NE(e, nullptr);
  QuorlValue in[] = {vint(7), vstr("a"), vnum(1.5), vbool(1)};
  QuorlValue out{};
  ASSERT_EQ(quorl_expression_evaluate(e, in, 4, ws, &out, err), 1) << err;
  // The input now points into the workspace that is about to be written again, so evaluation must
  // refuse it and not read bytes it may be overwriting.
  in[1] = out;
  EXPECT_EQ(quorl_expression_evaluate(e, in, 4, ws, &out, err), 0);
  EXPECT_STREQ(err, "E_ALIAS /inputs/s: copy previous workspace string before reuse as input");
  // Copied after the refused call, so the final a++ also shows that the refusal left the old
  // result a+ intact.
  std::string copy(in[1].payload.string, in[1].length);
  in[1] = vstr(copy.c_str());
  ASSERT_EQ(quorl_expression_evaluate(e, in, 4, ws, &out, err), 1) << err;
  EXPECT_EQ(std::string(out.payload.string, out.length), "a++");
  quorl_expression_free(e);
}

TEST_F(ExpressionEval, WorkspaceLimits) {
  // 10 nodes in 9 slots fail before any input is looked at (the input here is of the wrong type).
  std::string node = input("n");
  // One input node under nine negations makes ten nodes.
  for (int i = 0; i < 9; i++) node = call("math.neg", {node});
  QuorlExpression *e = compile(node, kInputs, 4);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(quorl_expression_node_count(e), 10u);
  QuorlExpressionWorkspace *small = quorl_expression_workspace_create_sized(9, 64);
  ASSERT_NE(small, nullptr);
  // Slot 0 holds a number where n is declared int64. Getting E_LIMIT and not E_TYPE proves that
  // the node count is checked first.
  QuorlValue in[] = {vnum(1), vstr("a"), vnum(1.5), vbool(1)};
  QuorlValue out{};
  EXPECT_EQ(quorl_expression_evaluate(e, in, 4, small, &out, err), 0);
  EXPECT_STREQ(err, "E_LIMIT /expression: workspace values");
  quorl_expression_workspace_free(small);
  quorl_expression_free(e);

  // The bytes a workspace of the measured need holds are enough; one byte fewer is not.
  e = compile(call("string.concat", {str("0123456789"), input("s")}), kInputs, 4);
  ASSERT_NE(e, nullptr);
  unsigned values = 0;
  size_t bytes = 0;
  quorl_expression_workspace_need(e, &values, &bytes);
  EXPECT_EQ(values, 3u);
  // The literal takes its 10 bytes plus a NUL. The input and the result have unknown lengths, so
  // each counts as the longest string plus a NUL, 4096 + 1, for a total of 8205.
  EXPECT_EQ(bytes, 11u + 4097u + 4097u);
  std::string big(4096, 'w');
  // The wrong type left in slot 0 from the first part has to go, or the type check would fail
  // before the byte limit is reached.
  in[0] = vint(1);
  // The byte after the first 4086 is another w and not a NUL, so an input's length alone marks its
  // end.
  in[1] = vstr(big.c_str(), 4086);  // the concatenation is 4096 bytes, the most a string holds
  QuorlExpressionWorkspace *fit = quorl_expression_workspace_create_sized(values, bytes);
  ASSERT_NE(fit, nullptr);
  EXPECT_EQ(quorl_expression_evaluate(e, in, 4, fit, &out, err), 1) << err;
  quorl_expression_workspace_free(fit);
  // Literal 11, input 4087, and one byte short of the 4097 the result needs.
  QuorlExpressionWorkspace *tight = quorl_expression_workspace_create_sized(values, 11 + 4087 + 4096);
  // The workspace holds 8194 bytes and the run needs 11 + 4087 + 4097 = 8195, so only the last
  // string, the root's result, fails to fit.
  ASSERT_NE(tight, nullptr);
  EXPECT_EQ(quorl_expression_evaluate(e, in, 4, tight, &out, err), 0);
  EXPECT_STREQ(err, "E_LIMIT /expression: workspace bytes");
  quorl_expression_workspace_free(tight);
  quorl_expression_free(e);
}

// The value need is one slot per node. The byte need adds the length plus 1 for a literal and 4097
// for a string input or string result; other types add nothing.
TEST_F(ExpressionEval, WorkspaceNeed) {
  static const struct {
    const char *name;
    std::string node;
    unsigned values;
    size_t bytes;
  } cases[] = {
      {"one 10-byte literal", call("string.byte_length", {str("0123456789")}), 2, 11},
      {"literal and a string input", call("compare.eq", {str("0123456789"), input("s")}), 3, 11 + 4097},
      {"no strings", call("math.neg", {input("n")}), 2, 0},
      {"host string result", call("host.echo", {str("")}), 2, 1 + 4097},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlExpression *e = compile(c.node, kInputs, 4);
    ASSERT_NE(e, nullptr);
    // Non-zero starting values show that both outputs are written, even where the right answer is
    // 0 bytes.
    unsigned values = 99;
    size_t bytes = 99;
    quorl_expression_workspace_need(e, &values, &bytes);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(bytes, c.bytes);
    quorl_expression_free(e);
  }
  // Sixteen string inputs joined by fifteen concatenations: 31 string nodes saturate at 65536.
  std::string level[5];
  level[0] = input("s");
  // Using the previous level twice doubles the inputs each time: 1, 2, 4, 8, 16.
  for (int d = 1; d < 5; d++) level[d] = call("string.concat", {level[d - 1], level[d - 1]});
  QuorlExpression *e = compile(level[4], kInputs, 4);
  ASSERT_NE(e, nullptr);
  size_t bytes = 0;
  // The sum would be 31 * 4097 = 127007, so the cap applies. Passing null for the value count is
  // allowed when only the bytes are wanted.
  quorl_expression_workspace_need(e, nullptr, &bytes);
  EXPECT_EQ(bytes, 65536u);
  quorl_expression_free(e);
  unsigned values = 7;
  // A null expression needs nothing, and both outputs are still written: 7 and 65536 become 0.
  quorl_expression_workspace_need(nullptr, &values, &bytes);
  EXPECT_EQ(values, 0u);
  EXPECT_EQ(bytes, 0u);
}

// Two kinds of witness show whether a branch ran: a division by zero, which fails the evaluation
// if reached, and host calls, which are counted. In the or-inside-and case the decided or skips
// host.flag, but the outer and must still run host.count, so exactly one call is expected.
TEST_F(ExpressionEval, ShortCircuitSkipsTheDecidedBranch) {
  static const struct {
    const char *name;
    std::string node;
    uint32_t want;
    int calls;             // host.flag and host.count calls made
    const char *message;   // failure expected instead of a result
  } cases[] = {
      {"or: true first skips a failing second", call("logic.or", {input("b"), call("compare.eq", {call("math.div", {input("n"), i64("0")}), i64("1")})}),
       1, 0, nullptr},
      {"or: false first runs the second",
       call("logic.or", {call("logic.not", {input("b")}), call("compare.eq", {call("math.div", {input("n"), i64("0")}), i64("1")})}),
       0, 0, "E_DIV_ZERO /expression/args/1/args/0: math.div"},
      {"and: false first skips the host call", call("logic.and", {boolean(false), call("host.flag", {boolean(true)})}), 0, 0,
       nullptr},
      {"and: true first calls the host", call("logic.and", {boolean(true), call("host.flag", {boolean(true)})}), 1, 1,
       nullptr},
      {"or inside and: or decided, and goes on",
       call("logic.and", {call("logic.or", {input("b"), call("host.flag", {boolean(false)})}),
                          call("compare.gt", {call("host.count", {}), i64("0")})}),
       1, 1, nullptr},
      {"chain collapses at once",
       call("logic.or", {call("logic.or", {call("logic.or", {boolean(true), call("host.flag", {boolean(true)})}),
                                           call("host.flag", {boolean(true)})}),
                         call("host.flag", {boolean(false)})}),
       1, 0, nullptr},
      {"and of and: false first skips both seconds",
       call("logic.and", {call("logic.and", {boolean(false), call("host.flag", {boolean(true)})}),
                          call("host.flag", {boolean(true)})}),
       0, 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    log.calls = 0;
    QuorlExpression *e = compile(c.node, kInputs, 4);
    ASSERT_NE(e, nullptr);
    const QuorlValue in[] = {vint(7), vstr("s"), vnum(1.5), vbool(1)};
    QuorlValue out{};
    int ok = quorl_expression_evaluate(e, in, 4, ws, &out, err);
    if (c.message) {
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(err, c.message);
    } else {
      ASSERT_EQ(ok, 1) << err;
      EXPECT_EQ(out.type, QUORL_TYPE_BOOL);
      EXPECT_EQ(out.payload.boolean, c.want);
    }
    // Checked on failures as well, since a wrongly run branch could make a call and still leave
    // the expected result.
    EXPECT_EQ(log.calls, c.calls);
    quorl_expression_free(e);
  }
}

TEST_F(ExpressionEval, ExecutingWorkspaceIsRefusedAndLeftAsItIs) {
  QuorlExpression *e = compile(call("host.count", {}));
  ASSERT_NE(e, nullptr);
  // Set by hand to stand in for an evaluation already in progress.
  ws->executing = 1;
  QuorlValue out{};
  EXPECT_EQ(quorl_expression_evaluate(e, nullptr, 0, ws, &out, err), 0);
  EXPECT_STREQ(err, "E_REENTRANT /expression: workspace is executing");
  // The flag belongs to the run that set it, so a refused call must not clear it; otherwise a
  // third call could enter the busy workspace.
  EXPECT_EQ(ws->executing, 1u);
  EXPECT_EQ(e->evaluating.load(), 0);
  EXPECT_EQ(log.calls, 0);
  // No evaluation will clear the flag set above, so the test does it before TearDown frees the
  // workspace.
  ws->executing = 0;
  quorl_expression_free(e);
}

TEST_F(ExpressionEval, ReentryFromACallbackIsRefusedWithoutDisturbingTheRun) {
  // host.reenter returns 3, which format.int pads to 03, and the literal goes in front to give
  // ab03. Values or bytes damaged by the inner attempt would show in that string.
  QuorlExpression *e = compile(call("string.concat", {str("ab"), call("format.int", {call("host.reenter", {}), i64("2")})}));
  ASSERT_NE(e, nullptr);
  log.free_me = e;
  log.ws = ws;
  QuorlValue out{};
  ASSERT_EQ(quorl_expression_evaluate(e, nullptr, 0, ws, &out, err), 1) << err;
  // 0 and not the initial -1, so the callback did run and its evaluation was refused.
  EXPECT_EQ(log.inner_result, 0);
  EXPECT_STREQ(log.inner_err, "E_REENTRANT /expression: workspace is executing");
  EXPECT_EQ(std::string(out.payload.string, out.length), "ab03");
  EXPECT_EQ(ws->executing, 0u);
  EXPECT_EQ(e->evaluating.load(), 0);
  quorl_expression_free(e);
}

TEST_F(ExpressionEval, FreeWhileRunningIsDeferredToTheEnd) {
  // The callback frees the running expression; it must stay usable until the evaluation returns
  // and then be released (the sanitizer build reports a leak or a use after free otherwise).
  QuorlExpression *e = compile(call("math.add", {call("host.free", {}), call("host.free", {})}));
  ASSERT_NE(e, nullptr);
  log.free_me = e;
  QuorlValue out{};
  ASSERT_EQ(quorl_expression_evaluate(e, nullptr, 0, ws, &out, err), 1) << err;
  EXPECT_EQ(out.payload.int64, 10);
  // There is no quorl_expression_free here: the expression was released when the evaluation
  // returned, and another free would touch dead memory.
  EXPECT_EQ(log.calls, 2);
}

TEST_F(ExpressionEval, BindingsGiveTheirOwnCallbacks) {
  // The bound function points at this local, so the bound registry may be used only while this
  // test body runs.
  int64_t bound_tag = 42;
  const QuorlHostFunction bind[] = {describe("host.tag", cb_tag, &bound_tag, QUORL_TYPE_INT64, {})};
  QuorlHostRegistry *bound = quorl_host_registry_bind(registry, bind, 1, err);
  ASSERT_NE(bound, nullptr) << err;
  QuorlExpression *e = compile(call("math.add", {call("host.tag", {}), i64("0")}));
  ASSERT_NE(e, nullptr);
  QuorlValue out{};
  ASSERT_EQ(quorl_expression_evaluate(e, nullptr, 0, ws, &out, err), 1) << err;
  // Evaluation without bindings uses the callback from the compile-time registry and so gives
  // base_tag + 0.
  EXPECT_EQ(out.payload.int64, 1);
  EXPECT_EQ(quorl_expression_validate_bindings(e, bound, err), 1) << err;
  ASSERT_EQ(quorl_expression_evaluate_with_host(e, nullptr, 0, ws, &out, bound, err), 1) << err;
  EXPECT_EQ(out.payload.int64, 42);
  // The bindings apply to that one evaluation. A pointer left behind could steer later runs in
  // this workspace to a registry that has since been freed.
  EXPECT_EQ(ws->bindings, nullptr);
  quorl_expression_free(e);

  // A host call the bindings do not serve: the check names it, evaluation refuses to call.
  e = compile(call("math.neg", {call("host.count", {})}));
  ASSERT_NE(e, nullptr);
  // A marker text: validating a null expression must succeed without writing to the buffer.
  strcpy(err, "untouched");
  EXPECT_EQ(quorl_expression_validate_bindings(nullptr, bound, err), 1);
  EXPECT_STREQ(err, "untouched");
  EXPECT_EQ(quorl_expression_validate_bindings(e, bound, err), 0);
  EXPECT_STREQ(err, "E_BINDING /expression/args/0: host.count");
  EXPECT_EQ(quorl_expression_evaluate_with_host(e, nullptr, 0, ws, &out, bound, err), 0);
  EXPECT_STREQ(err, "E_BINDING /expression/args/0: host.count");
  // The refusal comes before the callback of the base registry could run, so there is no silent
  // fallback to the compiled function.
  EXPECT_EQ(log.calls, 0);
  quorl_expression_free(e);
  quorl_host_registry_free(bound);
}

TEST_F(ExpressionEval, BindingsWithAnotherContractAreRefused) {
  // A second base registry answers by name; its functions differ from the compiled ones.
  QuorlHostFunction other[] = {
      describe("host.count", cb_count, &log, QUORL_TYPE_BOOL, {}),
      describe("host.flag", cb_flag, &log, QUORL_TYPE_BOOL, {QUORL_TYPE_BOOL}),
  };
  // Leaves name, types and callback the same and changes only the parameter name from a, which
  // shows that parameter names are part of the contract.
  other[1].parameter_names[0] = "renamed";
  QuorlHostRegistry *alien = quorl_host_registry_prepare(other, 2, err);
  ASSERT_NE(alien, nullptr) << err;
  static const struct {
    const char *name;
    std::string node;
    const char *message;
  } cases[] = {
      {"result type differs", call("math.neg", {call("host.count", {})}),
       "E_BINDING /expression/args/0: bound function types/effect differ from compiled contract"},
      {"parameter name differs", call("host.flag", {boolean(true)}),
       "E_BINDING /expression: bound parameters/types/domains differ from compiled contract"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlExpression *e = compile(c.node);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(quorl_expression_validate_bindings(e, alien, err), 0);
    EXPECT_STREQ(err, c.message);
    quorl_expression_free(e);
  }
  quorl_host_registry_free(alien);
}

// The slice starts at code point 1 and takes 2, giving the three bytes C3 A9 78. In the source
// text the next byte is y, so a slice that merely pointed into it would make cb_echo report
// E_TEST; the argument needs its own terminated copy.
TEST_F(ExpressionEval, StringArgumentsAreNulEndedInTheWorkspace) {
  QuorlExpression *e = compile(call("host.echo", {call("string.slice_codepoints", {input("s"), i64("1"), i64("2")})}), kInputs, 4);
  ASSERT_NE(e, nullptr);
  const QuorlValue in[] = {vint(7), vstr("a\xC3\xA9xyz"), vnum(1.5), vbool(1)};
  QuorlValue out{};
  ASSERT_EQ(quorl_expression_evaluate(e, in, 4, ws, &out, err), 1) << err;
  EXPECT_EQ(std::string(out.payload.string, out.length), "\xC3\xA9x");
  quorl_expression_free(e);
}

}  // namespace
