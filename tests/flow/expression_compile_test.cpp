// Expression compiler: refusals with their code, path and message, node layout (post-order,
// types, skip marks), the nesting and node limits, effects and literal domains.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "flow/quorl_expression.h"
#include "flow/quorl_expression_internal.h"
#include "flow/quorl_registry.h"
#include "tests/flow/expression_builders.h"

namespace {

using namespace expression_builders;

// The callbacks fill the callback field of the host functions below. The tests here look at
// compiled nodes and error texts, so the values 1.0 and 7 are not checked anywhere.
int host_number(QuorlHostCall *call) { return quorl_host_return_number(call, 1.0); }
int host_int(QuorlHostCall *call) { return quorl_host_return_int64(call, 7); }

// A frozen registry: a pure number function with a domain, a pure one without arguments, and
// one function that reads and one that writes.
struct Registry {
  // Owned by this struct. It stays null when the prepare call refuses the table, which is why the
  // tests assert on it before they compile anything.
  QuorlHostRegistry *registry = nullptr;
  Registry() {
    QuorlHostFunction f[4];
    // Zeroing first matters because the entries below set just what differs. app.zero relies on it
    // for a parameter count of 0, and ui.scale and app.zero for an effect that is neither reads
    // nor writes.
    std::memset(f, 0, sizeof f);
    f[0].name = "ui.scale";
    f[0].description = "scale";
    f[0].parameter_count = 2;
    f[0].parameter_names[0] = "size";
    f[0].parameter_types[0] = QUORL_TYPE_NUMBER;
    // Measure, lower bound and upper bound. All three show up in the refusal text: a literal 5000
    // gives "outside 0..1000 px".
    f[0].domains[0] = {"px", 0.0, 1000.0};
    f[0].parameter_names[1] = "steps";
    f[0].parameter_types[1] = QUORL_TYPE_INT64;
    // Without a measure the refusal ends after the bounds, as in "steps is -4, outside -3..3".
    f[0].domains[1] = {nullptr, -3.0, 3.0};
    f[0].result_type = QUORL_TYPE_NUMBER;
    f[0].callback = host_number;
    f[1].name = "app.zero";
    f[1].description = "";
    f[1].result_type = QUORL_TYPE_INT64;
    f[1].callback = host_int;
    f[2].name = "db.count";
    f[2].description = "";
    f[2].parameter_count = 1;
    f[2].parameter_names[0] = "table";
    f[2].parameter_types[0] = QUORL_TYPE_STRING;
    f[2].result_type = QUORL_TYPE_INT64;
    // A function that reads or writes the host is accepted solely as the root call of an
    // invocation. The cases with db.count and db.store check both sides of that rule.
    f[2].effect = QUORL_EFFECT_READS;
    f[2].callback = host_int;
    f[3].name = "db.store";
    f[3].description = "";
    f[3].parameter_count = 1;
    f[3].parameter_names[0] = "value";
    f[3].parameter_types[0] = QUORL_TYPE_INT64;
    f[3].result_type = QUORL_TYPE_INT64;
    f[3].effect = QUORL_EFFECT_WRITES;
    f[3].callback = host_int;
    char err[256];
    // The error text is local and is dropped here, so a test sees a refused table just as a null
    // registry.
    registry = quorl_host_registry_prepare(f, 4, err);
  }
  // Runs also when an ASSERT leaves the test early, so the registry is released on that path too.
  ~Registry() { quorl_host_registry_free(registry); }
};

// The order is part of the tests: an input node stores its position in this array, so count is 0,
// label 1, ratio 2 and on 3. Reordering breaks the indexes expected in the node layout test.
const QuorlExpressionInput kInputs[] = {
    {"count", QUORL_TYPE_INT64}, {"label", QUORL_TYPE_STRING}, {"ratio", QUORL_TYPE_NUMBER}, {"on", QUORL_TYPE_BOOL}};

// Selects the compiler entry point: without a registry, with one, or with one for a document whose
// root must be a registered host function.
enum Mode { PLAIN, HOST, INVOKE };

// The registry is ignored in PLAIN mode, so table-driven tests can pass the same one for each
// case. A non-null result belongs to the caller, who frees it with quorl_expression_free.
QuorlExpression *compile(Mode mode, const std::string &text, QuorlHostRegistry *registry, char *err,
                         const QuorlExpressionInput *inputs = kInputs, size_t n = 4) {
  switch (mode) {
    case PLAIN: return quorl_expression_compile(text.data(), text.size(), inputs, n, err);
    case HOST: return quorl_expression_compile_with_host(text.data(), text.size(), inputs, n, registry, err);
    default: return quorl_expression_compile_invocation(text.data(), text.size(), inputs, n, registry, err);
  }
}

// A chain of `depth` nested calls whose innermost call has no arguments.
std::string nested(int depth) {
  // Depth 1 is this call alone. nested(16) wraps it in 15 math.neg calls, which makes 16 nodes,
  // and compiles just against a registry that offers app.zero.
  std::string node = call("app.zero", {});
  for (int d = 1; d < depth; d++) node = call("math.neg", {node});
  return node;
}

// A balanced tree of exactly `count` nodes (count odd) of math.add over literals, shallow
// enough for the nesting limit.
std::string node_tree(int count) {
  if (count == 1) return i64("1");
  // The | 1 makes the left share odd. With an odd count the right share is then odd as well, so
  // both sides end at 1: 5 splits into 3 and 1, and 255 into 127 and 127. An even count would hand
  // an even count to the right side and never reach the base case. 255 nodes take 7 levels of
  // calls.
  int left = ((count - 1) / 2) | 1;
  return call("math.add", {node_tree(left), node_tree(count - 1 - left)});
}

// Same split and same odd-count rule as node_tree, but the leaves are string literals, so a failed
// compile has strings to release as well as nodes.
std::string string_tree(int count) {
  if (count == 1) return str("ab");
  int left = ((count - 1) / 2) | 1;
  return call("string.concat", {string_tree(left), string_tree(count - 1 - left)});
}

TEST(ExpressionCompile, RefusalsNameCodePathAndMessage) {
  Registry reg;
  ASSERT_NE(reg.registry, nullptr);
  // math.neg around 16 nested calls makes 17. The 17th call lies 16 argument steps below the root,
  // hence the 16 repetitions of /args/0 in the expected path.
  const std::string deep17 = document(call("math.neg", {nested(16)}));
  // Several cases also pin the order of checks. "schema: bad name" carries the invalid expression
  // 1 as well, yet must fail at the document root, so the header is checked before the expression.
  // In the nested db.store case the outer call is allowed as the root of an invocation, and the
  // error therefore points at the inner one. 9223372036854775808 is one above the largest int64,
  // and 4097 bytes is one above the longest string literal accepted further down.
  static const struct {
    const char *name;
    Mode mode;
    std::string text;
    // Null means the wording is not pinned: the case then asks just for some new, non-empty error.
    const char *message;
  } cases[] = {
      {"not json", PLAIN, "{\"version\":2,", nullptr},
      {"schema: wrong version", PLAIN,
       "{\"version\":1,\"kind\":\"expression\",\"name\":\"a\",\"expression\":" + i64("1") + "}",
       "E_SCHEMA /: expected version 2 expression document with name"},
      {"schema: extra member", PLAIN,
       "{\"version\":2,\"kind\":\"expression\",\"name\":\"a\",\"x\":1,\"expression\":" + i64("1") + "}",
       "E_SCHEMA /: expected version 2 expression document with name"},
      {"schema: bad name", PLAIN, "{\"version\":2,\"kind\":\"expression\",\"name\":\"a b\",\"expression\":1}",
       "E_SCHEMA /: expected version 2 expression document with name"},
      {"schema: missing name", PLAIN, "{\"version\":2,\"kind\":\"expression\",\"expression\":1}",
       "E_SCHEMA /: expected version 2 expression document with name"},
      {"missing expression", PLAIN, "{\"version\":2,\"kind\":\"expression\",\"name\":\"a\"}",
       "E_SCHEMA /expression: expected exactly literal, input, or call/args"},
      {"literal and input", PLAIN,
       document("{\"literal\":{\"type\":\"bool\",\"value\":true},\"input\":\"on\"}"),
       "E_SCHEMA /expression: expected exactly literal, input, or call/args"},
      {"call with a note", PLAIN, document("{\"call\":\"logic.not\",\"args\":[" + boolean(true) + "],\"note\":1}"),
       "E_SCHEMA /expression: expected exactly literal, input, or call/args"},
      {"literal missing value", PLAIN, document("{\"literal\":{\"type\":\"bool\"}}"),
       "E_SCHEMA /expression: expected exactly literal, input, or call/args"},
      {"input not a string", PLAIN, document("{\"input\":3}"),
       "E_SCHEMA /expression: expected exactly literal, input, or call/args"},
      {"number as JSON number", PLAIN, document(literal("number", "1.5")),
       "E_LITERAL /expression: expected bool, decimal int64/number string, or UTF-8 string"},
      {"int64 that does not parse", PLAIN, document(call("math.neg", {i64("12x")})),
       "E_LITERAL /expression/args/0: expected bool, decimal int64/number string, or UTF-8 string"},
      {"int64 past the range", PLAIN, document(i64("9223372036854775808")),
       "E_LITERAL /expression: expected bool, decimal int64/number string, or UTF-8 string"},
      {"unknown literal type", PLAIN, document(literal("float", "\"1\"")),
       "E_LITERAL /expression: expected bool, decimal int64/number string, or UTF-8 string"},
      {"long string literal", PLAIN, document(str(std::string(4097, 'a'))),
       "E_LIMIT /expression: literal string bytes"},
      {"undeclared input", PLAIN, document(call("math.neg", {input("missing")})),
       "E_INPUT /expression/args/0: undeclared input"},
      {"unknown function", PLAIN, document(call("ui.scale", {num("1"), i64("1")})),
       "E_FUNCTION /expression: unknown function ui.scale; capability is not provided by this host"},
      {"whole number hint", PLAIN, document(call("number.add", {input("count"), num("1")})),
       "E_TYPE /expression/args/0: number.add argument a expected number, got int64 (a whole number is "
       "int64: write 1.0 for 1, or convert.number(x))"},
      {"same type as the first", PLAIN, document(call("compare.eq", {input("count"), input("label")})),
       "E_TYPE /expression/args/1: compare.eq argument b expected int64, got string"},
      {"arity: args missing", PLAIN, document("{\"call\":\"logic.not\"}"), "E_ARITY /expression: logic.not"},
      {"arity: one too many", PLAIN, document(call("logic.not", {boolean(true), boolean(false)})),
       "E_ARITY /expression: logic.not"},
      {"arity: args not an array", PLAIN, document("{\"call\":\"logic.not\",\"args\":{}}"),
       "E_ARITY /expression: logic.not"},
      {"nesting 17 deep", HOST, deep17,
       "E_LIMIT /expression/args/0/args/0/args/0/args/0/args/0/args/0/args/0/args/0/args/0/args/0/args/0/args/0/"
       "args/0/args/0/args/0/args/0: a call inside a call nests at most 16 deep; give an inner result a "
       "variable of its own"},
      {"reads outside an invocation", HOST, document(call("db.count", {str("t")})),
       "E_EFFECT /expression: read/write host functions require a flow step: db.count reads the host - put its "
       "result in a variable first and pass the variable"},
      {"writes as an argument of an invocation", INVOKE,
       document(call("db.store", {call("db.store", {i64("1")})})),
       "E_EFFECT /expression/args/0: read/write host functions require a flow step: db.store writes the host - "
       "put its result in a variable first and pass the variable"},
      {"invocation of a standard function", INVOKE, document(call("math.neg", {i64("1")})),
       "E_FUNCTION /expression: invoke requires a registered host function"},
      {"literal outside the domain", HOST, document(call("ui.scale", {num("5000"), i64("1")})),
       "E_RANGE /expression/args/0: ui.scale size is 5000, outside 0..1000 px"},
      {"int64 literal outside a domain without measure", HOST, document(call("ui.scale", {num("5"), i64("-4")})),
       "E_RANGE /expression/args/1: ui.scale steps is -4, outside -3..3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The preset text shows whether the compiler wrote an error at all; a refusal that left err
    // untouched would still read "stale".
    char err[256] = "stale";
    QuorlExpression *e = compile(c.mode, c.text, reg.registry, err);
    EXPECT_EQ(e, nullptr);
    // Releases an expression that was returned against expectation. In a passing case e is null
    // here, so the function has to accept null.
    quorl_expression_free(e);
    if (c.message) {
      EXPECT_STREQ(err, c.message);
    } else {
      EXPECT_NE(err[0], 0);
      EXPECT_STRNE(err, "stale");
    }
  }
}

TEST(ExpressionCompile, DeclarationRefusals) {
  static const struct {
    const char *name;
    QuorlExpressionInput inputs[3];
    // Passed to the compiler separately because the array has three slots in each case; slots that
    // a case does not fill are zeroed and must not be read as declarations.
    size_t count;
    const char *message;
  } cases[] = {
      {"empty name", {{"", QUORL_TYPE_BOOL}}, 1, "E_INPUT /inputs: invalid input name or type"},
      {"null name", {{nullptr, QUORL_TYPE_BOOL}}, 1, "E_INPUT /inputs: invalid input name or type"},
      {"blank in the name", {{"a b", QUORL_TYPE_BOOL}}, 1, "E_INPUT /inputs: invalid input name or type"},
      {"type 0", {{"a", 0}}, 1, "E_INPUT /inputs: invalid input name or type"},
      {"type 5", {{"a", 5}}, 1, "E_INPUT /inputs: invalid input name or type"},
      {"65-byte name",
       {{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", QUORL_TYPE_BOOL}},
       1,
       "E_INPUT /inputs: invalid input name or type"},
      {"duplicate, unused", {{"a", QUORL_TYPE_BOOL}, {"b", QUORL_TYPE_INT64}, {"a", QUORL_TYPE_BOOL}}, 3,
       "E_INPUT /inputs: duplicate input name"},
  };
  // The expression uses no input, so each refusal below comes from the declarations themselves.
  // This also shows that a duplicate is refused even when nothing refers to it.
  const std::string text = document(boolean(true));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[256];
    QuorlExpression *e = quorl_expression_compile(text.data(), text.size(), c.inputs, c.count, err);
    EXPECT_EQ(e, nullptr);
    EXPECT_STREQ(err, c.message);
  }
  char err[256];
  // A null array is refused when the count is not 0. Other tests pass null with a count of 0,
  // which is accepted.
  EXPECT_EQ(quorl_expression_compile(text.data(), text.size(), nullptr, 1, err), nullptr);
  EXPECT_STREQ(err, "E_INPUT /inputs: invalid declarations");
  QuorlExpressionInput many[257];
  // 257 is one more than the 256 inputs accepted in the next test. All entries share the name x,
  // so the expected text also shows that the count is checked before duplicates are looked for.
  for (auto &m : many) m = {"x", QUORL_TYPE_BOOL};
  EXPECT_EQ(quorl_expression_compile(text.data(), text.size(), many, 257, err), nullptr);
  EXPECT_STREQ(err, "E_INPUT /inputs: invalid declarations");
}

TEST(ExpressionCompile, ManyInputsAreFoundByName) {
  // 256 names, many sharing hash slots: every one resolves to its own position.
  static char names[256][16];
  // The entries point into names, which therefore has to live as long as they are used.
  QuorlExpressionInput inputs[256];
  for (int i = 0; i < 256; i++) {
    std::snprintf(names[i], sizeof names[i], "v%d", i);
    // Types alternate, bool at even and int64 at odd positions, so a lookup that lands on a direct
    // neighbour also yields the wrong type.
    inputs[i] = {names[i], i % 2 ? QUORL_TYPE_INT64 : QUORL_TYPE_BOOL};
  }
  // A sample that includes both ends of the array. The document is a single input, so its node is
  // nodes[0] and the type of that node is the type of the expression.
  for (int i : {0, 1, 77, 200, 255}) {
    SCOPED_TRACE(i);
    const std::string text = document(input(names[i]));
    char err[256];
    QuorlExpression *e = quorl_expression_compile(text.data(), text.size(), inputs, 256, err);
    ASSERT_NE(e, nullptr) << err;
    EXPECT_EQ(e->nodes[0].kind, QUORL_NODE_INPUT);
    EXPECT_EQ(e->nodes[0].index, i);
    EXPECT_EQ(quorl_expression_type(e), inputs[i].type);
    quorl_expression_free(e);
  }
}

TEST(ExpressionCompile, RegistryMustBeFrozen) {
  // A registry fresh from create is still open, unlike one from quorl_host_registry_prepare, which
  // the other tests compile against.
  QuorlHostRegistry *open = quorl_host_registry_create();
  ASSERT_NE(open, nullptr);
  // The document calls no function at all, so the refusal depends on the registry alone and not on
  // a failed lookup.
  const std::string text = document(boolean(true));
  char err[256];
  EXPECT_EQ(quorl_expression_compile_with_host(text.data(), text.size(), nullptr, 0, open, err), nullptr);
  EXPECT_STREQ(err, "E_REGISTRY /registry: expected frozen available registry");
  // A null registry gets the same refusal as an open one.
  EXPECT_EQ(quorl_expression_compile_invocation(text.data(), text.size(), nullptr, 0, nullptr, err), nullptr);
  EXPECT_STREQ(err, "E_REGISTRY /registry: expected frozen available registry");
  quorl_host_registry_free(open);
}

// Post-order puts arguments before their call, so the root comes last. The skip mark sits on the
// first argument of logic.or and logic.and and holds the index one past that call: the input "on"
// is node 0 and its logic.or is node 4, giving 5; that logic.or is in turn the first argument of
// logic.and at node 8, giving 9. The other nodes have 0.
TEST(ExpressionCompile, NodesArePostOrderWithPathsTypesAndSkipMarks) {
  // and(or(on, lt(count, 3)), eq(label, "x"))
  const std::string text = document(call(
      "logic.and", {call("logic.or", {input("on"), call("compare.lt", {input("count"), i64("3")})}),
                    call("compare.eq", {input("label"), str("x")})}));
  char err[256];
  QuorlExpression *e = quorl_expression_compile(text.data(), text.size(), kInputs, 4, err);
  ASSERT_NE(e, nullptr) << err;
  // An ASSERT, because the loop and the checks after it index nodes 0 to 8 directly.
  ASSERT_EQ(quorl_expression_node_count(e), 9u);
  EXPECT_EQ(quorl_expression_type(e), QUORL_TYPE_BOOL);
  static const struct {
    uint32_t kind;
    // The meaning depends on kind. For an input it is the position in kInputs. For a standard
    // function it tells which one: 12 is compare.lt, 53 logic.or, 10 compare.eq and 52 logic.and,
    // so renumbering those functions means updating this table.
    int32_t index;
    int32_t skip;
    uint32_t type;
    const char *path;
  } want[] = {
      {QUORL_NODE_INPUT, 3, 5, QUORL_TYPE_BOOL, "/expression/args/0/args/0"},
      {QUORL_NODE_INPUT, 0, 0, QUORL_TYPE_INT64, "/expression/args/0/args/1/args/0"},
      {QUORL_NODE_LITERAL, 0, 0, QUORL_TYPE_INT64, "/expression/args/0/args/1/args/1"},
      {QUORL_NODE_STANDARD, 12, 0, QUORL_TYPE_BOOL, "/expression/args/0/args/1"},
      {QUORL_NODE_STANDARD, 53, 9, QUORL_TYPE_BOOL, "/expression/args/0"},
      {QUORL_NODE_INPUT, 1, 0, QUORL_TYPE_STRING, "/expression/args/1/args/0"},
      {QUORL_NODE_LITERAL, 0, 0, QUORL_TYPE_STRING, "/expression/args/1/args/1"},
      {QUORL_NODE_STANDARD, 10, 0, QUORL_TYPE_BOOL, "/expression/args/1"},
      {QUORL_NODE_STANDARD, 52, 0, QUORL_TYPE_BOOL, "/expression"},
  };
  for (int i = 0; i < 9; i++) {
    SCOPED_TRACE(i);
    const QuorlExpressionNode &n = e->nodes[i];
    EXPECT_EQ(n.kind, want[i].kind);
    EXPECT_EQ(n.index, want[i].index);
    EXPECT_EQ(n.skip, want[i].skip);
    EXPECT_EQ(n.type, want[i].type);
    EXPECT_STREQ(n.path, want[i].path);
  }
  // args holds node indexes, not argument positions: logic.and takes its operands from node 4, the
  // logic.or, and node 7, the compare.eq.
  EXPECT_EQ(e->nodes[8].args[0], 4);
  EXPECT_EQ(e->nodes[8].args[1], 7);
  EXPECT_EQ(e->nodes[4].args[0], 0);
  EXPECT_EQ(e->nodes[4].args[1], 3);
  EXPECT_EQ(e->nodes[6].literal.length, 1u);
  EXPECT_EQ(e->root, 8);
  EXPECT_EQ(e->invocation, 0u);
  quorl_expression_free(e);
}

// Counterpart of the refusals: values exactly on a limit must pass, such as 16 nested calls, 256
// nodes, 4096 string bytes and the domain bounds 1000 and -3. The ratio input for ui.scale passes
// because its value is not known when compiling, so there is no literal to hold against the
// domain.
TEST(ExpressionCompile, AcceptedShapesAtTheLimits) {
  Registry reg;
  ASSERT_NE(reg.registry, nullptr);
  static const struct {
    const char *name;
    Mode mode;
    std::string text;
    // Calls, inputs and literals each count as one node: math.neg over node_tree(255) gives 256.
    size_t nodes;
    uint32_t type;
  } cases[] = {
      {"number literal as a string", PLAIN, document(num("1.5")), 1, QUORL_TYPE_NUMBER},
      {"compare.eq of two strings", PLAIN, document(call("compare.eq", {str("a"), input("label")})), 3,
       QUORL_TYPE_BOOL},
      {"16 nested calls", HOST, document(nested(16)), 16, QUORL_TYPE_INT64},
      {"256 nodes", PLAIN, document(call("math.neg", {node_tree(255)})), 256, QUORL_TYPE_INT64},
      {"reads at the root of an invocation", INVOKE, document(call("db.count", {str("t")})), 2, QUORL_TYPE_INT64},
      {"domain value from an input", HOST, document(call("ui.scale", {input("ratio"), i64("3")})), 3,
       QUORL_TYPE_NUMBER},
      {"domain bounds are inclusive", HOST, document(call("ui.scale", {num("1000"), i64("-3")})), 3,
       QUORL_TYPE_NUMBER},
      {"4096-byte string literal", PLAIN, document(str(std::string(4096, 'z'))), 1, QUORL_TYPE_STRING},
      {"pure host call with host", HOST, document(call("math.add", {call("app.zero", {}), i64("2")})), 3,
       QUORL_TYPE_INT64},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[256] = "stale";
    QuorlExpression *e = compile(c.mode, c.text, reg.registry, err);
    ASSERT_NE(e, nullptr) << err;
    // Success must clear the error buffer, so the preset "stale" has to be gone.
    EXPECT_EQ(err[0], 0);
    EXPECT_EQ(quorl_expression_node_count(e), c.nodes);
    EXPECT_EQ(quorl_expression_type(e), c.type);
    // The flag follows the entry point used, not whether the expression calls a host function.
    EXPECT_EQ(e->invocation, c.mode == INVOKE ? 1u : 0u);
    quorl_expression_free(e);
  }
}

TEST(ExpressionCompile, NodeCountLimit) {
  char err[256];
  // 255 nodes below one more call with one more literal: 257.
  std::string over = document(call("math.add", {i64("1"), node_tree(255)}));
  EXPECT_EQ(quorl_expression_compile(over.data(), over.size(), nullptr, 0, err), nullptr);
  EXPECT_STREQ(err, "E_LIMIT /expression: expression node count");
  // The same with string literals: the 256 emitted nodes and their strings are released with
  // the failure (the sanitizer build reports any leak).
  std::string strings = document(call("string.concat", {str("tail"), string_tree(255)}));
  EXPECT_EQ(quorl_expression_compile(strings.data(), strings.size(), nullptr, 0, err), nullptr);
  EXPECT_STREQ(err, "E_LIMIT /expression: expression node count");
  // A leaf that would be node 257 fails at its own path.
  std::string leaf = document(call("math.add", {call("math.neg", {node_tree(255)}), i64("2")}));
  EXPECT_EQ(quorl_expression_compile(leaf.data(), leaf.size(), nullptr, 0, err), nullptr);
  EXPECT_STREQ(err, "E_LIMIT /expression/args/1: expression node count");
}

TEST(ExpressionCompile, UnknownFunctionNameIsCutOnACharacterBoundary) {
  // A name of two-byte characters long enough that the 128-byte sentence must cut it.
  std::string name;
  for (int i = 0; i < 60; i++) name += "\xC3\xA9";
  // The one-byte x makes the cut fall inside a character. "unknown function x" is 18 bytes, which
  // leaves 109 of 127 for two-byte characters; a plain cut there would keep half of the 55th.
  // Without the x, 110 bytes would be left and even a careless cut would come out whole.
  name = "x" + name;
  const std::string text = document(call(name.c_str(), {}));
  char err[256];
  EXPECT_EQ(quorl_expression_compile(text.data(), text.size(), nullptr, 0, err), nullptr);
  const char *prefix = "E_FUNCTION /expression: ";
  ASSERT_EQ(std::strncmp(err, prefix, std::strlen(prefix)), 0) << err;
  const char *sentence = err + std::strlen(prefix);
  // 127 bytes of text plus the terminator make up the 128-byte sentence.
  EXPECT_LE(std::strlen(sentence), 127u);
  EXPECT_EQ(std::strncmp(sentence, "unknown function x\xC3\xA9", 19), 0);
  EXPECT_EQ(quorl_json_utf8(err, std::strlen(err)), 1) << "a character was split";
}

TEST(ExpressionCompile, StandardNamesComeBeforeTheRegistry) {
  // logic.* is not a reserved namespace, so a host may register logic.and; expressions still
  // reach the standard function, with its own signature.
  QuorlHostFunction f;
  // The zeroed entry declares no parameters and an int64 result, unlike the standard logic.and. If
  // the registry won, the call with two booleans could not compile to a bool.
  std::memset(&f, 0, sizeof f);
  f.name = "logic.and";
  f.description = "";
  f.result_type = QUORL_TYPE_INT64;
  f.callback = host_int;
  char err[256];
  QuorlHostRegistry *registry = quorl_host_registry_prepare(&f, 1, err);
  ASSERT_NE(registry, nullptr) << err;
  const std::string text = document(call("logic.and", {boolean(true), boolean(false)}));
  QuorlExpression *e = quorl_expression_compile_with_host(text.data(), text.size(), nullptr, 0, registry, err);
  ASSERT_NE(e, nullptr) << err;
  // Nodes 0 and 1 are the two literals, so node 2 is the call. A standard node carries no host
  // function pointer.
  EXPECT_EQ(e->nodes[2].kind, QUORL_NODE_STANDARD);
  EXPECT_EQ(e->nodes[2].function, nullptr);
  EXPECT_EQ(quorl_expression_type(e), QUORL_TYPE_BOOL);
  quorl_expression_free(e);
  quorl_host_registry_free(registry);
}

TEST(ExpressionCompile, BoundRegistryOffersOnlyItsBoundFunctions) {
  Registry reg;
  ASSERT_NE(reg.registry, nullptr);
  QuorlHostFunction bind;
  std::memset(&bind, 0, sizeof bind);
  // Repeats the signature that app.zero has in the source registry.
  bind.name = "app.zero";
  bind.description = "";
  bind.result_type = QUORL_TYPE_INT64;
  bind.callback = host_int;
  char err[256];
  QuorlHostRegistry *bound = quorl_host_registry_bind(reg.registry, &bind, 1, err);
  ASSERT_NE(bound, nullptr) << err;
  const std::string found = document(call("app.zero", {}));
  QuorlExpression *e = quorl_expression_compile_with_host(found.data(), found.size(), nullptr, 0, bound, err);
  ASSERT_NE(e, nullptr) << err;
  EXPECT_EQ(e->nodes[0].kind, QUORL_NODE_HOST);
  // The node points at the entry of the bound registry, not of the one it was bound from. The
  // expression is therefore released before the bound registry.
  EXPECT_EQ(e->nodes[0].function, quorl_host_lookup(bound, "app.zero"));
  quorl_expression_free(e);
  // ui.scale exists in the source registry but was not bound, so it gets the same refusal as a
  // function that is registered nowhere.
  const std::string missing = document(call("ui.scale", {num("1"), i64("1")}));
  EXPECT_EQ(quorl_expression_compile_with_host(missing.data(), missing.size(), nullptr, 0, bound, err), nullptr);
  EXPECT_STREQ(err, "E_FUNCTION /expression: unknown function ui.scale; capability is not provided by this host");
  // Released by hand, ahead of the source registry, which reg frees at the end of the test.
  quorl_host_registry_free(bound);
}

}  // namespace
