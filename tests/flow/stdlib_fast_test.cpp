// The inline forms of the standard functions against quorl_stdlib_run, the full entry: over every
// opcode, argument counts around the row's and every mix of argument types and edge values, an
// inline form that answers gives bit for bit the value of the full entry, never answers where the
// full entry fails, never writes when it declines, and gives the row's result type.
#include "flow/quorl_stdlib_fast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "flow/quorl_expression.h"
#include "flow/quorl_expression_internal.h"
#include "flow/quorl_stdlib.h"
#include "flow/quorl_workspace.h"

namespace {

constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t MIN = std::numeric_limits<int64_t>::min();

QuorlValue make(uint32_t type) {
  QuorlValue x;
  std::memset(&x, 0, sizeof x);
  x.type = type;
  return x;
}
QuorlValue I(int64_t v) {
  QuorlValue x = make(QUORL_TYPE_INT64);
  x.payload.int64 = v;
  return x;
}
QuorlValue N(double v) {
  QuorlValue x = make(QUORL_TYPE_NUMBER);
  x.payload.number = v;
  return x;
}
QuorlValue B(uint32_t v) {
  QuorlValue x = make(QUORL_TYPE_BOOL);
  x.payload.boolean = v;
  return x;
}
QuorlValue S(const char *text) {
  QuorlValue x = make(QUORL_TYPE_STRING);
  x.payload.string = text;
  x.length = std::strlen(text);
  return x;
}

// Edge values of every type (a bool 2 and non-finite numbers too: the two entries must agree on
// values no expression passes as well).
std::vector<QuorlValue> pool() {
  const double inf = std::numeric_limits<double>::infinity();
  return {
      B(0), B(1), B(2),
      I(0), I(1), I(-1), I(2), I(-2), I(7), I(-7), I(1000), I(3037000500), I(-3037000500), I(MAX), I(MAX - 1),
      I(MIN), I(MIN + 1), I(9007199254740992), I(9007199254740993), I(-9007199254740992), I(-9007199254740993),
      N(0.0), N(-0.0), N(1.0), N(-1.0), N(0.5), N(-0.5), N(2.5), N(-2.5), N(3.7), N(-3.7), N(1e308), N(-1e308),
      N(1e-310), N(9.3e18), N(-9.3e18), N(9223372036854775808.0), N(-9223372036854775808.0), N(9223372036854774784.0),
      N(inf), N(-inf), N(std::nan("")),
      S(""), S("a"), S("ab"), S("\xC3\xA9"), S("\xF0\x9F\x98\x80"),
  };
}

bool same_bits(const QuorlValue &a, const QuorlValue &b) {
  return a.type == b.type && std::memcmp(&a.payload, &b.payload, sizeof a.payload) == 0 && a.length == b.length;
}

class StdlibFast : public ::testing::Test {
 protected:
  void SetUp() override { ws = quorl_expression_workspace_create(); }
  void TearDown() override { quorl_expression_workspace_free(ws); }

  // One call through both entries; counts the calls the inline form answered.
  void check(int32_t opcode, const QuorlValue *args, uint32_t count) {
    const QuorlValue none = I(0);
    const QuorlValue *a = count > 0 ? &args[0] : &none;
    const QuorlValue *b = count > 1 ? &args[1] : a;
    QuorlValue fast = I(0x5eed);
    int answered = quorl_stdlib_fast(opcode, count, a, b, &fast);
    ws->used = 0;
    char err[QUORL_MESSAGE_SIZE] = "";
    QuorlValue full = I(0x5eed);
    int ok = quorl_stdlib_run(opcode, args, count, ws, "/expression", &full, err);
    if (!answered) {
      EXPECT_TRUE(same_bits(fast, I(0x5eed))) << "opcode " << opcode << ": written although declined";
      return;
    }
    answers++;
    ASSERT_EQ(ok, 1) << "opcode " << opcode << ": inline form answered where the full entry fails: " << err;
    EXPECT_TRUE(same_bits(fast, full)) << "opcode " << opcode << " with " << count << " arguments of types "
                                       << (count > 0 ? args[0].type : 0) << ", " << (count > 1 ? args[1].type : 0);
    const QuorlStandardFunction *f = quorl_expression_function(static_cast<size_t>(opcode));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fast.type, f->result_type) << "opcode " << opcode;
  }

  QuorlExpressionWorkspace *ws = nullptr;
  long answers = 0;
};

TEST_F(StdlibFast, AgreesWithTheFullEntryOnEveryOpcode) {
  const std::vector<QuorlValue> values = pool();
  for (int32_t op = -1; op <= static_cast<int32_t>(QUORL_STDLIB_COUNT); op++) {
    SCOPED_TRACE(op);
    check(op, nullptr, 0);
    for (const QuorlValue &x : values) check(op, &x, 1);
    for (const QuorlValue &x : values) {
      for (const QuorlValue &y : values) {
        const QuorlValue args[2] = {x, y};
        check(op, args, 2);
      }
    }
    // Three arguments: every value in each position, the others from a short list.
    const QuorlValue some[] = {I(0), I(5), I(-3), N(1.5), B(1), S("x")};
    for (const QuorlValue &x : values) {
      for (const QuorlValue &y : some) {
        for (const QuorlValue &z : some) {
          const QuorlValue orders[3][3] = {{x, y, z}, {y, x, z}, {y, z, x}};
          for (const auto &args : orders) check(op, args, 3);
        }
      }
    }
  }
  EXPECT_GT(answers, 5000);  // the inline forms were exercised, not only declined
}

// The functions expressions call most do have an inline form; the others are left to the full
// entry, as are the failures of those that have one.
TEST_F(StdlibFast, AnswersTheCommonCallsAndDeclinesFailures) {
  static const struct {
    const char *name;
    const char *function;
    std::vector<QuorlValue> args;
    bool answered;
  } cases[] = {
      {"integer add", "math.add", {I(2), I(3)}, true},
      {"integer add overflow", "math.add", {I(MAX), I(1)}, false},
      {"integer division by zero", "math.div", {I(1), I(0)}, false},
      {"integer remainder of MIN by -1", "math.rem", {I(MIN), I(-1)}, true},
      {"integer compare", "compare.lt", {I(2), I(3)}, true},
      {"string equality", "compare.eq", {S("ab"), S("ab")}, true},
      {"number add", "number.add", {N(0.5), N(0.25)}, true},
      {"number overflow", "number.mul", {N(1e308), N(10.0)}, false},
      {"number division by zero", "number.div", {N(1.0), N(0.0)}, false},
      {"number compare", "number.ge", {N(1.0), N(1.0)}, true},
      {"conversion", "convert.number", {I(9007199254740992)}, true},
      {"conversion out of range", "convert.int64", {N(9.3e18)}, false},
      {"boolean not", "logic.not", {B(0)}, true},
      {"clamp is left to the full entry", "math.clamp", {I(1), I(0), I(2)}, false},
      {"strings are left to the full entry", "string.concat", {S("a"), S("b")}, false},
      {"wrong argument type", "math.add", {I(1), N(1.0)}, false},
      {"one argument short", "math.add", {I(1)}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t op = quorl_stdlib_find(c.function, std::strlen(c.function));
    ASSERT_GE(op, 0);
    uint32_t count = static_cast<uint32_t>(c.args.size());
    QuorlValue out = I(0x5eed);
    EXPECT_EQ(quorl_stdlib_fast(op, count, &c.args[0], count > 1 ? &c.args[1] : &c.args[0], &out),
              c.answered ? 1 : 0);
    check(op, c.args.data(), count);
  }
}

// In an evaluation, a call the inline form declines reaches the full entry: failures keep their
// messages, and a damaged node (wrong count, opcode or argument type) is still refused.
TEST_F(StdlibFast, EvaluationFallsBackToTheFullEntry) {
  const char doc[] =
      R"({"version":2,"kind":"expression","name":"t","expression":{"call":"math.add","args":[)"
      R"({"input":"a"},{"literal":{"type":"int64","value":"1"}}]}})";
  const QuorlExpressionInput inputs[] = {{"a", QUORL_TYPE_INT64}};
  static const struct {
    const char *name;
    int64_t a;
    void (*damage)(QuorlExpression *);
    const char *error;  // empty: a + 1
  } cases[] = {
      {"sum", 41, nullptr, ""},
      {"overflow", MAX, nullptr, "E_OVERFLOW /expression: math.add"},
      {"one argument short", 41, [](QuorlExpression *e) { e->nodes[2].arg_count = 1; },
       "E_FUNCTION /expression: invalid opcode"},
      {"opcode past the table", 41, [](QuorlExpression *e) { e->nodes[2].index = 56; },
       "E_FUNCTION /expression: invalid opcode"},
      {"literal of another type", 41, [](QuorlExpression *e) { e->nodes[1].literal.type = QUORL_TYPE_NUMBER; },
       "E_FUNCTION /expression: invalid opcode"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[QUORL_MESSAGE_SIZE];
    QuorlExpression *e = quorl_expression_compile(doc, sizeof doc - 1, inputs, 1, err);
    ASSERT_NE(e, nullptr) << err;
    if (c.damage) c.damage(e);
    const QuorlValue a = I(c.a);
    QuorlValue out = I(0x5eed);
    int ok = quorl_expression_evaluate(e, &a, 1, ws, &out, err);
    if (*c.error) {
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(err, c.error);
      EXPECT_TRUE(same_bits(out, I(0x5eed)));
    } else {
      ASSERT_EQ(ok, 1) << err;
      EXPECT_TRUE(same_bits(out, I(c.a + 1)));
    }
    quorl_expression_free(e);
  }
}

}  // namespace
