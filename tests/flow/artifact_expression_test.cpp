// Expression records: pack and unpack evaluate identically; every refusal of the record reader
// with its message; crafted records that only a compiler check can refuse (a string read as a
// number, a writing call inside a pure expression, a literal outside a host domain); relinking
// against registries whose functions differ in any part of their contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flow/quorl_artifact.h"
#include "flow/quorl_artifact_expression.h"
#include "flow/quorl_expression.h"
#include "flow/quorl_expression_internal.h"
#include "flow/quorl_workspace.h"
#include "tests/flow/artifact_fixture.h"

namespace {

using artifact_fixture::ArtExpression;
using artifact_fixture::ArtNode;
using artifact_fixture::call;
using artifact_fixture::int_lit;
using artifact_fixture::num_lit;
using artifact_fixture::str_lit;

const QuorlExpressionInput kInputs[] = {
    {"n", QUORL_TYPE_INT64}, {"x", QUORL_TYPE_NUMBER}, {"s", QUORL_TYPE_STRING}, {"b", QUORL_TYPE_BOOL}};

std::string input(const char *name) { return std::string(R"({"input":")") + name + "\"}"; }

std::string doc(const std::string &expression) {
  return R"({"version":2,"kind":"expression","name":"t","expression":)" + expression + "}";
}

class ArtifactExpression : public ::testing::Test {
 protected:
  void SetUp() override {
    registry = artifact_fixture::make_registry(&log);
    ASSERT_NE(registry, nullptr);
    workspace = quorl_expression_workspace_create();
    ASSERT_NE(workspace, nullptr);
  }
  void TearDown() override {
    quorl_expression_workspace_free(workspace);
    quorl_host_registry_free(registry);
  }

  QuorlExpression *compile(const std::string &expression, bool invocation = false) {
    std::string d = doc(expression);
    char err[QUORL_MESSAGE_SIZE];
    QuorlExpression *e = invocation ? quorl_expression_compile_invocation(d.data(), d.size(), kInputs, 4, registry, err)
                                    : quorl_expression_compile_with_host(d.data(), d.size(), kInputs, 4, registry, err);
    EXPECT_NE(e, nullptr) << err;
    return e;
  }

  // The record of one expression as a whole artifact.
  static std::vector<uint8_t> pack(const QuorlExpression *e) {
    QuorlPacker p;
    std::memset(&p, 0, sizeof p);
    EXPECT_EQ(quorl_expression_pack(e, &p), 1);
    size_t size = 0;
    uint8_t *bytes = quorl_packer_finish(&p, 0, 0, 0, &size);
    quorl_packer_free(&p);
    std::vector<uint8_t> out(bytes, bytes + size);
    std::free(bytes);
    return out;
  }

  static ArtExpression decode(const std::vector<uint8_t> &bytes) {
    QuorlReader r;
    char err[QUORL_MESSAGE_SIZE];
    uint32_t counts[3];
    EXPECT_EQ(quorl_reader_open(&r, bytes.data(), bytes.size(), counts, QUORL_ARTIFACT_FLOW, err), 1);
    ArtExpression e = artifact_fixture::read_art_expression(&r);
    EXPECT_TRUE(quorl_reader_at_end(&r)) << err;
    return e;
  }

  static std::vector<uint8_t> encode(const ArtExpression &e) {
    QuorlPacker p;
    std::memset(&p, 0, sizeof p);
    artifact_fixture::write_art_expression(&p, e);
    size_t size = 0;
    uint8_t *bytes = quorl_packer_finish(&p, 0, 0, 0, &size);
    quorl_packer_free(&p);
    std::vector<uint8_t> out(bytes, bytes + size);
    std::free(bytes);
    return out;
  }

  // Unpacks the one record; on success the expression goes to *out (or is freed) and "" returns.
  static std::string unpack(const std::vector<uint8_t> &bytes, QuorlHostRegistry *with, QuorlExpression **out = nullptr) {
    QuorlReader r;
    char err[QUORL_MESSAGE_SIZE];
    uint32_t counts[3];
    EXPECT_EQ(quorl_reader_open(&r, bytes.data(), bytes.size(), counts, QUORL_ARTIFACT_FLOW, err), 1) << err;
    QuorlExpression *e = quorl_expression_unpack(&r, with);
    if (!e) {
      EXPECT_EQ(r.failed, 1);
      return err;
    }
    EXPECT_TRUE(quorl_reader_at_end(&r));
    if (out) {
      *out = e;
    } else {
      quorl_expression_free(e);
    }
    return "";
  }

  std::string unpack_crafted(const ArtExpression &e) { return unpack(encode(e), registry); }

  // The value or the error of one evaluation, as text.
  std::string evaluate(QuorlExpression *e) {
    QuorlValue in[4] = {{QUORL_TYPE_INT64, {}, 0}, {QUORL_TYPE_NUMBER, {}, 0}, {QUORL_TYPE_STRING, {}, 0}, {QUORL_TYPE_BOOL, {}, 0}};
    in[0].payload.int64 = 12;
    in[1].payload.number = 0.75;
    in[2].payload.string = "t\xC3\xA9xt";
    in[2].length = 5;
    in[3].payload.boolean = 1;
    QuorlValue out;
    char err[QUORL_MESSAGE_SIZE];
    log.clear();
    if (!quorl_expression_evaluate(e, in, 4, workspace, &out, err)) return std::string("error ") + err + " log " + log;
    switch (out.type) {
      case QUORL_TYPE_BOOL: return "bool " + std::to_string(out.payload.boolean) + " log " + log;
      case QUORL_TYPE_INT64: return "int64 " + std::to_string(out.payload.int64) + " log " + log;
      case QUORL_TYPE_NUMBER: return "number " + std::to_string(out.payload.number) + " log " + log;
      default: return "string " + std::string(out.payload.string, static_cast<size_t>(out.length)) + " log " + log;
    }
  }

  std::string log;
  QuorlHostRegistry *registry = nullptr;
  QuorlExpressionWorkspace *workspace = nullptr;
};

TEST_F(ArtifactExpression, RoundTripEvaluatesIdentically) {
  struct Case {
    const char *name;
    std::string expression;
    bool invocation;
  };
  const Case cases[] = {
      {"bool literal", R"({"literal":{"type":"bool","value":true}})", false},
      {"int64 literal", int_lit("-9223372036854775808"), false},
      {"number literal", num_lit("-0.000125"), false},
      {"empty string literal", str_lit(""), false},
      {"each input", call("string.concat", input("s") + "," + call("format.int", input("n") + "," + int_lit("4"))), false},
      {"or short-circuits", call("logic.or", input("b") + "," + call("compare.eq", call("math.div", input("n") + "," + int_lit("0")) + "," + int_lit("1"))), false},
      {"and chain", call("logic.and", call("logic.or", input("b") + "," + call("app.refuse", "")) + "," + call("logic.not", input("b"))), false},
      {"failing division", call("math.div", input("n") + "," + call("math.sub", input("n") + "," + int_lit("12"))), false},
      {"pure host calls", call("app.scale", num_lit("999.5") + "," + call("string.byte_length", call("app.upper", input("s")))), false},
      {"host error", call("app.refuse", ""), false},
      {"same-type parameters", call("compare.eq", input("x") + "," + call("number.mul", input("x") + "," + num_lit("1"))), false},
      {"writing invocation", call("app.emit", call("math.add", input("n") + "," + int_lit("30"))), true},
      {"reading invocation", call("app.fetch", ""), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlExpression *compiled = compile(c.expression, c.invocation);
    ASSERT_NE(compiled, nullptr);
    std::vector<uint8_t> bytes = pack(compiled);
    QuorlExpression *loaded = nullptr;
    ASSERT_EQ(unpack(bytes, registry, &loaded), "");
    EXPECT_EQ(evaluate(loaded), evaluate(compiled));
    EXPECT_EQ(pack(loaded), bytes);
    ASSERT_EQ(loaded->node_count, compiled->node_count);
    for (uint32_t i = 0; i < loaded->node_count; i++) {
      EXPECT_EQ(loaded->nodes[i].skip, compiled->nodes[i].skip) << i;
      EXPECT_EQ(loaded->nodes[i].index, compiled->nodes[i].index) << i;
      EXPECT_EQ(loaded->nodes[i].function, compiled->nodes[i].function) << i;
      EXPECT_STREQ(loaded->nodes[i].path, compiled->nodes[i].path) << i;
    }
    EXPECT_EQ(loaded->registry, registry);
    unsigned v1, v2;
    size_t b1, b2;
    quorl_expression_workspace_need(compiled, &v1, &b1);
    quorl_expression_workspace_need(loaded, &v2, &b2);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(b1, b2);
    quorl_expression_free(loaded);
    quorl_expression_free(compiled);
  }
}

TEST_F(ArtifactExpression, ShortCircuitSurvivesThePack) {
  QuorlExpression *compiled = compile(call("logic.or", input("b") + "," + call("compare.eq", call("math.div", input("n") + "," + int_lit("0")) + "," + int_lit("1"))));
  ASSERT_NE(compiled, nullptr);
  QuorlExpression *loaded = nullptr;
  ASSERT_EQ(unpack(pack(compiled), registry, &loaded), "");
  EXPECT_EQ(evaluate(loaded), "bool 1 log ");  // the division by zero is never evaluated
  EXPECT_EQ(loaded->nodes[0].skip, static_cast<int32_t>(loaded->node_count));
  quorl_expression_free(loaded);
  quorl_expression_free(compiled);
}

uint32_t word(uint32_t kind, uint32_t type) { return kind | type << 8; }

ArtNode not_of(int32_t arg) {
  ArtNode n;
  n.word = word(QUORL_NODE_STANDARD, QUORL_TYPE_BOOL);
  n.path = "/expression";
  n.name = "logic.not";
  n.call_word = 1 | QUORL_TYPE_BOOL << 16;
  n.args = {arg};
  return n;
}

void append_root(ArtExpression *a, const ArtNode &n) {
  a->nodes.push_back(n);
  a->node_count++;
  a->root = static_cast<int32_t>(a->node_count) - 1;
}

TEST_F(ArtifactExpression, RecordRefusals) {
  struct Case {
    const char *name;
    std::string expression;
    bool invocation;
    void (*edit)(ArtExpression *);
    const char *message;
  };
  const std::string add = call("math.add", input("n") + "," + int_lit("1"));  // n, 1, add
  const std::string negneg = call("math.neg", call("math.neg", input("n")));  // n, neg, neg
  const std::string numadd = call("number.add", input("x") + "," + num_lit("1.5"));  // x, 1.5, add
  const std::string emit = call("app.emit", call("math.add", input("n") + "," + int_lit("30")));
  const std::string scale = call("app.scale", num_lit("999.5") + "," + input("n"));
  const std::string upper = call("app.upper", str_lit("abc"));
  std::string nots = input("b");
  for (int i = 0; i < 15; i++) nots = call("logic.not", nots);  // 16 deep: the most that compiles
  const Case cases[] = {
      // The record's own checks, in reading order.
      {"root at the node count", add, false, [](ArtExpression *a) { a->root = 3; }, "expression root outside its nodes"},
      {"no nodes", add, false,
       [](ArtExpression *a) {
         a->node_count = 0;
         a->nodes.clear();
         a->root = 0;
       },
       "expression root outside its nodes"},
      {"negative root", add, false, [](ArtExpression *a) { a->root = -1; }, "expression root outside its nodes"},
      {"257 nodes", add, false, [](ArtExpression *a) { a->node_count = 257; }, "expression larger than this build allows"},
      {"257 inputs", add, false, [](ArtExpression *a) { a->input_count = 257; }, "expression larger than this build allows"},
      {"root before the last node", add, false, [](ArtExpression *a) { a->root = 1; }, "nodes after the expression root"},
      {"invocation flag 2", add, false, [](ArtExpression *a) { a->invocation = 2; }, "invocation flag that is neither 0 nor 1"},
      {"kind 4", add, false, [](ArtExpression *a) { a->nodes[1].word = word(4, QUORL_TYPE_INT64); }, "node of an unknown kind"},
      {"bits above the type", add, false, [](ArtExpression *a) { a->nodes[2].word |= 1u << 16; }, "node of an unknown kind"},
      {"type 5", add, false, [](ArtExpression *a) { a->nodes[0].word = word(QUORL_NODE_INPUT, 5); }, "node of an unknown type"},
      {"type 0", add, false, [](ArtExpression *a) { a->nodes[0].word = word(QUORL_NODE_INPUT, 0); }, "node of an unknown type"},
      {"path of 192 bytes", add, false, [](ArtExpression *a) { a->nodes[1].path = std::string(192, 'p'); },
       "string longer than the field that holds it"},
      {"input at the input count", add, false, [](ArtExpression *a) { a->nodes[0].input = 4; }, "input outside the declarations"},
      {"negative input", add, false, [](ArtExpression *a) { a->nodes[0].input = -1; }, "input outside the declarations"},
      {"six arguments", add, false,
       [](ArtExpression *a) {
         a->nodes[2].call_word = 6 | QUORL_TYPE_INT64 << 16;
         a->nodes[2].args = {0, 1, 0, 1, 0, 1};
       },
       "call with more arguments than this build allows"},
      {"argument at its own index", add, false, [](ArtExpression *a) { a->nodes[2].args[1] = 2; }, "argument points forward"},
      {"argument past its own index", add, false, [](ArtExpression *a) { a->nodes[2].args[0] = 7; }, "argument points forward"},
      {"second argument not after the first", add, false, [](ArtExpression *a) { a->nodes[2].args = {0, 0}; },
       "operands are not laid out as a tree"},
      {"last argument not the node before", negneg, false, [](ArtExpression *a) { a->nodes[2].args = {0}; },
       "operands are not laid out as a tree"},
      {"a node outside the root's tree", negneg, false,
       [](ArtExpression *a) {
         a->nodes[1] = ArtNode();
         a->nodes[1].word = word(QUORL_NODE_LITERAL, QUORL_TYPE_INT64);
         a->nodes[1].literal.type = QUORL_TYPE_INT64;
         a->nodes[1].literal.payload = 5;
       },
       "operands are not laid out as a tree"},
      {"unknown host function", upper, false, [](ArtExpression *a) { a->nodes[1].name = "app.nothing"; },
       "E_ARTIFACT: no host function named app.nothing"},
      {"host function of another arity", upper, false, [](ArtExpression *a) { a->nodes[1].name = "app.emit"; },
       "E_ARTIFACT: host function app.emit is not the one this was compiled against"},
      {"host call naming a standard function", upper, false, [](ArtExpression *a) { a->nodes[1].name = "math.neg"; },
       "host call to the standard function math.neg"},
      {"math.add with three parameters", call("math.clamp", input("n") + "," + int_lit("1") + "," + int_lit("2")), false,
       [](ArtExpression *a) { a->nodes[3].name = "math.add"; },
       "E_ARTIFACT: standard function math.add is not the one this was compiled against"},
      {"standard function of another result", add, false, [](ArtExpression *a) { a->nodes[2].call_word = 2 | QUORL_TYPE_NUMBER << 16; },
       "E_ARTIFACT: standard function math.add is not the one this was compiled against"},
      {"unknown standard function", add, false, [](ArtExpression *a) { a->nodes[2].name = "math.nope"; },
       "E_ARTIFACT: no standard function named math.nope"},
      {"declaration of type 5", add, false, [](ArtExpression *a) { a->inputs[3].second = 5; }, "declaration of an unknown type"},
      {"declaration of type 0", add, false, [](ArtExpression *a) { a->inputs[1].second = 0; }, "declaration of an unknown type"},
      {"declaration of 65 bytes", add, false, [](ArtExpression *a) { a->inputs[1].first = std::string(65, 'v'); },
       "string longer than the field that holds it"},
      {"declaration without a name", add, false, [](ArtExpression *a) { a->inputs[2].first = ""; },
       "declaration whose name is not an identifier"},
      {"declaration named with a blank", add, false, [](ArtExpression *a) { a->inputs[2].first = "a b"; },
       "declaration whose name is not an identifier"},
      {"declaration named twice", add, false, [](ArtExpression *a) { a->inputs[3].first = "n"; }, "declaration named twice"},
      // What only the compiler's checks refuse: each would read a payload as another type or
      // run an effect where none may be.
      {"string literal in a number node", numadd, false,
       [](ArtExpression *a) {
         a->nodes[1].literal.type = QUORL_TYPE_STRING;
         a->nodes[1].literal.text = "abc";
       },
       "literal whose value is not its node's type"},
      {"string argument of number.add", numadd, false,
       [](ArtExpression *a) {
         a->nodes[1].word = word(QUORL_NODE_LITERAL, QUORL_TYPE_STRING);
         a->nodes[1].literal.type = QUORL_TYPE_STRING;
         a->nodes[1].literal.text = "abc";
       },
       "E_ARTIFACT: standard function number.add is not the one this was compiled against"},
      {"input node of another type", numadd, false, [](ArtExpression *a) { a->nodes[0].input = 2; },
       "input whose type is not its declaration's"},
      {"call node of another type", numadd, false, [](ArtExpression *a) { a->nodes[2].word = word(QUORL_NODE_STANDARD, QUORL_TYPE_BOOL); },
       "E_ARTIFACT: standard function number.add is not the one this was compiled against"},
      {"writing call outside an invocation", emit, true, [](ArtExpression *a) { a->invocation = 0; },
       "E_ARTIFACT: host function app.emit is not the one this was compiled against"},
      {"writing call below the root of an invocation", emit, true, [](ArtExpression *a) { append_root(a, not_of(3)); },
       "E_ARTIFACT: host function app.emit is not the one this was compiled against"},
      {"invocation whose root is standard", add, false, [](ArtExpression *a) { a->invocation = 1; },
       "invoke step whose root is not a host call"},
      {"host argument of another type", scale, false,
       [](ArtExpression *a) {
         a->nodes[1].input = 0;
         a->nodes[1].word = word(QUORL_NODE_INPUT, QUORL_TYPE_INT64);
         a->nodes[0].word = word(QUORL_NODE_LITERAL, QUORL_TYPE_INT64);
         a->nodes[0].literal.type = QUORL_TYPE_INT64;
         a->nodes[0].literal.payload = 3;
       },
       "E_ARTIFACT: host function app.scale is not the one this was compiled against"},
      {"literal outside the host domain", scale, false,
       [](ArtExpression *a) {
         double v = 5000.0;
         std::memcpy(&a->nodes[0].literal.payload, &v, 8);
       },
       "E_ARTIFACT: host function app.scale is not the one this was compiled against"},
      {"number literal NaN", numadd, false,
       [](ArtExpression *a) {
         double v = std::nan("");
         std::memcpy(&a->nodes[1].literal.payload, &v, 8);
       },
       "number literal that is not finite"},
      {"number literal infinite", numadd, false,
       [](ArtExpression *a) {
         double v = HUGE_VAL;
         std::memcpy(&a->nodes[1].literal.payload, &v, 8);
       },
       "number literal that is not finite"},
      {"string literal not UTF-8", upper, false, [](ArtExpression *a) { a->nodes[0].literal.text = "\xC3("; },
       "string literal that is not UTF-8"},
      {"calls nested 17 deep", nots, false, [](ArtExpression *a) { append_root(a, not_of(15)); },
       "calls nested deeper than this build allows"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlExpression *e = compile(c.expression, c.invocation);
    ASSERT_NE(e, nullptr);
    ArtExpression a = decode(pack(e));
    quorl_expression_free(e);
    EXPECT_EQ(unpack_crafted(a), "") << "the unedited record must load";
    c.edit(&a);
    std::string expected = c.message;
    if (expected.rfind("E_ARTIFACT: ", 0) != 0) expected = "E_ARTIFACT: " + expected;
    EXPECT_EQ(unpack_crafted(a), expected);
  }
}

TEST_F(ArtifactExpression, SixteenNestedCallsLoad) {
  std::string nots = input("b");
  for (int i = 0; i < 15; i++) nots = call("logic.not", nots);
  nots = call("logic.not", call("app.refuse", ""));  // a call without arguments at depth 2
  for (int i = 0; i < 14; i++) nots = call("logic.not", nots);
  QuorlExpression *e = compile(nots);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(unpack(pack(e), registry), "");
  quorl_expression_free(e);
}

// The record names a host function with its parameter count and result type; its parameter
// types, effect and domains are held against what the record's nodes say, as the compiler does.
TEST_F(ArtifactExpression, RelinkingComparesTheContract) {
  QuorlExpression *e = compile(call("app.scale", num_lit("12.5") + "," + input("n")));
  ASSERT_NE(e, nullptr);
  const std::vector<uint8_t> bytes = pack(e);
  quorl_expression_free(e);
  const std::string not_the_one = "E_ARTIFACT: host function app.scale is not the one this was compiled against";
  struct Case {
    const char *name;
    void (*edit)(QuorlHostFunction *);
    const char *expected;  // null: not_the_one; "": loads
  };
  static const Case cases[] = {
      {"the same contract", [](QuorlHostFunction *) {}, ""},
      {"other parameter names and domain still holding the literal",
       [](QuorlHostFunction *f) {
         f->parameter_names[0] = "size";
         f->domains[0].high = 100.0;
       },
       ""},
      {"absent", [](QuorlHostFunction *f) { f->name = "app.scaled"; }, "E_ARTIFACT: no host function named app.scale"},
      {"three parameters",
       [](QuorlHostFunction *f) {
         f->parameter_count = 3;
         f->parameter_names[2] = "c";
         f->parameter_types[2] = QUORL_TYPE_BOOL;
       },
       nullptr},
      {"int64 result", [](QuorlHostFunction *f) { f->result_type = QUORL_TYPE_INT64; }, nullptr},
      {"int64 first parameter", [](QuorlHostFunction *f) { f->parameter_types[0] = QUORL_TYPE_INT64; }, nullptr},
      {"number second parameter", [](QuorlHostFunction *f) { f->parameter_types[1] = QUORL_TYPE_NUMBER; }, nullptr},
      {"reads the host", [](QuorlHostFunction *f) { f->effect = QUORL_EFFECT_READS; }, nullptr},
      {"domain no longer holding the literal", [](QuorlHostFunction *f) { f->domains[0].high = 10.0; }, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string other_log;
    std::vector<QuorlHostFunction> fs = artifact_fixture::host_functions(&other_log);
    c.edit(&fs[2]);
    char err[QUORL_MESSAGE_SIZE];
    QuorlHostRegistry *other = quorl_host_registry_prepare(fs.data(), fs.size(), err);
    ASSERT_NE(other, nullptr) << err;
    QuorlExpression *loaded = nullptr;
    std::string message = unpack(bytes, other, &loaded);
    EXPECT_EQ(message, c.expected ? c.expected : not_the_one);
    if (loaded) {
      EXPECT_EQ(evaluate(loaded).substr(0, 7), "number ");
      EXPECT_EQ(other_log, "scale;");  // the relinked registry's callback ran
      quorl_expression_free(loaded);
    }
    quorl_host_registry_free(other);
  }
  EXPECT_EQ(unpack(bytes, nullptr), "E_ARTIFACT: no host function named app.scale");
  QuorlHostRegistry *open = quorl_host_registry_create();
  EXPECT_EQ(unpack(bytes, open), "E_ARTIFACT: registry must be frozen");
  quorl_host_registry_free(open);
}

TEST_F(ArtifactExpression, PackAndUnpackArguments) {
  QuorlPacker p;
  std::memset(&p, 0, sizeof p);
  EXPECT_EQ(quorl_expression_pack(nullptr, &p), 0);
  QuorlExpression *e = compile(int_lit("1"));
  EXPECT_EQ(quorl_expression_pack(e, nullptr), 0);
  p.failed = 1;
  EXPECT_EQ(quorl_expression_pack(e, &p), 0);
  quorl_packer_free(&p);
  EXPECT_EQ(quorl_expression_unpack(nullptr, registry), nullptr);
  // A reader that has already failed gives null at once and keeps its message.
  std::vector<uint8_t> bytes = pack(e);
  QuorlReader r;
  char err[QUORL_MESSAGE_SIZE];
  uint32_t counts[3];
  ASSERT_TRUE(quorl_reader_open(&r, bytes.data(), bytes.size(), counts, QUORL_ARTIFACT_FLOW, err));
  quorl_reader_fail(&r, "earlier");
  EXPECT_EQ(quorl_expression_unpack(&r, registry), nullptr);
  EXPECT_STREQ(err, "E_ARTIFACT: earlier");
  quorl_expression_free(e);
}

}  // namespace
