// Flow compiler: every refusal with its whole message, the instruction layout of ifs and unrolled
// repeats, the limits at their boundaries, and the program accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flow/quorl_flow.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_registry.h"
#include "tests/flow/host_function.h"

namespace {

// Small JSON flow documents are pasted together from string helpers, compiled, and judged by the
// exact error text or by the fields of the finished program. The fixture supplies one registry
// with a reading, a writing and a pure host function, so effect rules can be tried from each side.
// Compiled pairs a program with its error buffer and frees the program at the end of its scope.
// Some tests go on to run the program, which shows that the instruction layout and the kept
// registry work and do not only look right.
int fetch_cb(QuorlHostCall *call) { return quorl_host_return_int64(call, 7); }
// Reads its argument and drops it, then returns true. The variable b starts as false, so a stored
// result of 1 proves that this callback ran.
int emit_cb(QuorlHostCall *call) {
  quorl_host_arg_int64(call, 0);
  return quorl_host_return_bool(call, 1);
}
// Registered as pure, which is why a call to it is accepted inside a set expression, where the
// reading test.fetch is refused.
int twice_cb(QuorlHostCall *call) { return quorl_host_return_int64(call, 2 * quorl_host_arg_int64(call, 0)); }

// Returns a registry that the caller must free. The check inside is an EXPECT because a gtest
// ASSERT can only leave a function that returns void, so a failed prepare is reported and the null
// is still handed back.
QuorlHostRegistry *make_registry() {
  QuorlHostFunction fs[] = {
      host_function::make("test.fetch", 0, QUORL_TYPE_INT64, QUORL_EFFECT_READS, fetch_cb),
      host_function::make("test.emit", 1, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, emit_cb),
      host_function::make("test.twice", 1, QUORL_TYPE_INT64, QUORL_EFFECT_PURE, twice_cb),
  };
  char err[QUORL_MESSAGE_SIZE];
  // The count 3 is written by hand and must follow the number of entries in fs.
  QuorlHostRegistry *r = quorl_host_registry_prepare(fs, 3, err);
  EXPECT_NE(r, nullptr) << err;
  return r;
}

// The order matters: n is variable 0 and x is variable 1, and the repeat test compares
// instructions with those indexes. The four initial values also count as four nodes in node_total,
// so adding a variable here changes the expected total there.
const char *kVars =
    R"({"name":"n","type":"int64","initial":"0"},{"name":"x","type":"number","initial":"1.5"},)"
    R"({"name":"s","type":"string","initial":"hi"},{"name":"b","type":"bool","initial":false})";

// Pastes both parts in as they are, without escaping. Several steps must already be joined by
// commas, and an empty string gives an empty array, which is how the "empty steps" row is made.
std::string flow(const std::string &vars, const std::string &steps) {
  return R"({"version":2,"kind":"flow","name":"t","variables":[)" + vars + R"(],"steps":[)" +
         steps + "]}";
}

const char *kLit1 = R"({"literal":{"type":"int64","value":"1"}})";

// The value is raw JSON for an expression object, such as kLit1, not a bare number.
std::string set_n(const char *value) { return std::string(R"({"op":"set","var":"n","value":)") + value + "}"; }

// Writes no index member, so a pass adds only the instructions of its body: 4096 passes over one
// set give 4096 instructions.
std::string repeat(int times, const std::string &body) {
  return R"({"op":"repeat","times":)" + std::to_string(times) + R"(,"steps":[)" + body + "]}";
}

// `levels` repeats of 4096 passes, each the only step of the one around it, over `body`.
std::string nested_repeats(int levels, const std::string &body) {
  // Wraps from the inside out, and 0 levels return the body unchanged. Fifteen levels stand for
  // 4096^15, or 2^180, passes, so such a flow compiles in reasonable time only if passes over an
  // empty body are not walked one by one.
  std::string s = body;
  for (int i = 0; i < levels; i++) s = repeat(4096, s);
  return s;
}

// Owns the program for one scope. A copy would free the same program twice, so keep it as a local
// and pass the inner pointer on. After a refusal program is null and err holds the message.
struct Compiled {
  QuorlFlowProgram *program = nullptr;
  char err[QUORL_MESSAGE_SIZE] = {};
  // Leaving out the registry compiles with a null one, which is enough for flows that call no host
  // function.
  explicit Compiled(const std::string &text, QuorlHostRegistry *registry = nullptr) {
    program = quorl_flow_compile(text.data(), text.size(), registry, err);
  }
  // Also runs after a refusal, when program is null.
  ~Compiled() { quorl_flow_program_free(program); }
};

// Each test gets its own registry. Compiled objects local to a test body are destroyed before
// TearDown, so their programs are gone when the registry is freed.
class FlowCompile : public ::testing::Test {
 protected:
  void SetUp() override { registry = make_registry(); }
  void TearDown() override { quorl_host_registry_free(registry); }
  QuorlHostRegistry *registry = nullptr;
};

// Each row is one document with one fault and the complete message expected for it. The path in a
// message names the step, and an expression error adds its own path behind it, as in
// /expression/args/1 for the second argument.
TEST_F(FlowCompile, RefusalsNameTheStepAndTheRule) {
  // One byte over the longest accepted event name; the 63-byte name is tested among the accepted
  // forms.
  const std::string s64(64, 'e');
  // Fills the instruction limit exactly, so whatever step follows it is the one refused, at
  // /steps/1.
  static const std::string big_repeat = repeat(4096, set_n(kLit1));
  // The limit rows count unrolled instructions. With 4095 sets, the if is number 4096 and its
  // closing jump number 4097. With an index, each pass costs two, so 2048 passes fill 4096 and the
  // index assignment of pass 2049 is one too many. The node budget row has four nodes in each
  // body, which makes 16384 over 4096 passes, beside the four initial values.
  const struct {
    const char *name;
    std::string text;
    // True passes the fixture's registry. It must stay false for the row that expects the missing
    // registry to be refused, and true where the fault lies behind the registry lookup.
    bool host;
    const char *message;
  } cases[] = {
      {"root not an object", "[]", false, "E_TYPE: root must be an object"},
      {"empty steps", flow("", ""), false, "E_SCHEMA /: expected version 2 flow, variables and nonempty steps"},
      {"version as a string", R"({"version":"2","kind":"flow","name":"t","variables":[],"steps":[{"op":"wait_event","event":"a"}]})",
       false, "E_SCHEMA /: expected version 2 flow, variables and nonempty steps"},
      {"extra root member", R"({"version":2,"kind":"flow","name":"t","variables":[],"steps":[{"op":"wait_event","event":"a"}],"x":1})",
       false, "E_SCHEMA /: expected version 2 flow, variables and nonempty steps"},
      {"wrong kind", R"({"version":2,"kind":"expression","name":"t","variables":[],"steps":[{"op":"wait_event","event":"a"}]})",
       false, "E_SCHEMA /: expected version 2 flow, variables and nonempty steps"},
      {"bad flow name", R"({"version":2,"kind":"flow","name":"a b","variables":[],"steps":[{"op":"wait_event","event":"a"}]})",
       false, "E_SCHEMA /: expected version 2 flow, variables and nonempty steps"},
      {"duplicate variable", flow(R"({"name":"a","type":"bool","initial":true},{"name":"a","type":"bool","initial":true})", set_n(kLit1)),
       false, "E_VARIABLE /variables/1: invalid or duplicate variable declaration"},
      {"variable extra member", flow(R"({"name":"a","type":"bool","initial":true,"note":1})", set_n(kLit1)),
       false, "E_VARIABLE /variables/0: invalid or duplicate variable declaration"},
      {"variable type not a string", flow(R"({"name":"a","type":1,"initial":true})", set_n(kLit1)),
       false, "E_VARIABLE /variables/0: invalid or duplicate variable declaration"},
      {"unsupported type", flow(R"({"name":"a","type":"float","initial":"1"})", set_n(kLit1)),
       false, "E_TYPE /variables/0: unsupported variable type"},
      {"int64 initial as a JSON number", flow(R"({"name":"a","type":"int64","initial":0})", set_n(kLit1)),
       false, "E_EXPRESSION /variables/0: E_LITERAL /expression: expected bool, decimal int64/number string, or UTF-8 string"},
      {"missing op", flow(kVars, "{}"), false, "E_SCHEMA /steps/0: missing op"},
      {"step not an object", flow(kVars, "1"), false, "E_SCHEMA /steps/0: missing op"},
      {"unknown op", flow(kVars, R"({"op":"jump"})"), false, "E_SCHEMA /steps/0: unknown flow operation"},
      {"set extra member", flow(kVars, R"({"op":"set","var":"n","value":{"var":"n"},"x":1})"), false,
       "E_SCHEMA /steps/0: set requires op,var,value"},
      {"set unknown variable", flow(kVars, R"({"op":"set","var":"q","value":{"var":"n"}})"), false,
       "E_VARIABLE /steps/0: unknown assignment variable"},
      {"set type differs", flow(kVars, R"({"op":"set","var":"n","value":{"var":"b"}})"), false,
       "E_TYPE /steps/0: assignment type differs from variable"},
      {"input node in a flow", flow(kVars, R"({"op":"set","var":"n","value":{"input":"n"}})"), false,
       "E_EXPRESSION /steps/0: E_SCHEMA /expression: flow expressions use var, not input"},
      {"input node inside a call", flow(kVars, R"({"op":"set","var":"n","value":{"call":"math.add","args":[{"var":"n"},{"input":"n"}]}})"),
       false, "E_EXPRESSION /steps/0: E_SCHEMA /expression: flow expressions use var, not input"},
      {"var with a second member", flow(kVars, R"({"op":"set","var":"n","value":{"var":"n","note":1}})"), false,
       "E_EXPRESSION /steps/0: E_SCHEMA /expression: expected var name only"},
      {"var not a string", flow(kVars, R"({"op":"set","var":"n","value":{"var":1}})"), false,
       "E_EXPRESSION /steps/0: E_SCHEMA /expression: expected var name only"},
      {"value not an object", flow(kVars, R"({"op":"set","var":"n","value":"1"})"), false,
       "E_EXPRESSION /steps/0: E_SCHEMA /expression: expected expression object"},
      {"undeclared variable", flow(kVars, R"({"op":"set","var":"n","value":{"var":"q"}})"), false,
       "E_EXPRESSION /steps/0: E_INPUT /expression: undeclared input"},
      {"argument path in the message", flow(kVars, R"({"op":"set","var":"n","value":{"call":"math.add","args":[{"var":"n"},{"var":"s"}]}})"),
       false, "E_EXPRESSION /steps/0: E_TYPE /expression/args/1: math.add argument b expected int64, got string"},
      {"invoke unknown field", flow(kVars, R"({"op":"invoke","call":"test.fetch","args":[],"into":"n"})"), true,
       "E_SCHEMA /steps/0: unknown invoke field"},
      {"invoke unknown store", flow(kVars, R"({"op":"invoke","call":"test.fetch","args":[],"store":"q"})"), true,
       "E_VARIABLE /steps/0: unknown result variable"},
      {"invoke store type differs", flow(kVars, R"({"op":"invoke","call":"test.fetch","args":[],"store":"x"})"), true,
       "E_TYPE /steps/0: return type differs from variable"},
      {"invoke of a standard function", flow(kVars, R"({"op":"invoke","call":"math.neg","args":[{"var":"n"}]})"), true,
       "E_EXPRESSION /steps/0: E_FUNCTION /expression: invoke requires a registered host function"},
      {"invoke without a registry", flow(kVars, R"({"op":"invoke","call":"test.fetch","args":[]})"), false,
       "E_EXPRESSION /steps/0: E_REGISTRY /registry: expected frozen available registry"},
      {"reading host function in a set", flow(kVars, R"({"op":"set","var":"n","value":{"call":"test.fetch","args":[]}})"), true,
       "E_EXPRESSION /steps/0: E_EFFECT /expression: read/write host functions require a flow step: test.fetch reads the host - put its result in a variable first and pass the variable"},
      {"if unknown field", flow(kVars, R"({"op":"if","condition":{"var":"b"},"then":[],"elif":[]})"), false,
       "E_SCHEMA /steps/0: unknown if field"},
      {"if condition not bool", flow(kVars, R"({"op":"if","condition":{"var":"n"},"then":[]})"), false,
       "E_TYPE /steps/0: condition must be bool"},
      {"if without then", flow(kVars, R"({"op":"if","condition":{"var":"b"}})"), false,
       "E_SCHEMA /steps/0/then: expected a step array"},
      {"if else not an array", flow(kVars, R"({"op":"if","condition":{"var":"b"},"then":[],"else":{}})"), false,
       "E_SCHEMA /steps/0/else: expected a step array"},
      {"if without condition", flow(kVars, R"({"op":"if","then":[]})"), false,
       "E_EXPRESSION /steps/0: E_SCHEMA /expression: expected expression object"},
      {"error inside then", flow(kVars, R"({"op":"if","condition":{"var":"b"},"then":[)" + set_n(kLit1) + R"(,{"op":1}]})"), false,
       "E_SCHEMA /steps/0/then/1: missing op"},
      {"wait extra member", flow(kVars, R"({"op":"wait","seconds":{"var":"x"},"unit":"s"})"), false,
       "E_SCHEMA /steps/0: wait requires op,seconds"},
      {"wait seconds int64", flow(kVars, R"({"op":"wait","seconds":{"var":"n"}})"), false,
       "E_TYPE /steps/0: wait seconds must be number"},
      {"wait_event missing event", flow(kVars, R"({"op":"wait_event"})"), false,
       "E_SCHEMA /steps/0: wait_event requires op,event"},
      {"wait_event name of 64 bytes", flow(kVars, R"({"op":"wait_event","event":")" + s64 + "\"}"), false,
       "E_SCHEMA /steps/0: wait_event needs a literal event name"},
      {"wait_event empty name", flow(kVars, R"({"op":"wait_event","event":""})"), false,
       "E_SCHEMA /steps/0: wait_event needs a literal event name"},
      {"wait_event name with a blank", flow(kVars, R"({"op":"wait_event","event":"a b"})"), false,
       "E_SCHEMA /steps/0: wait_event needs a literal event name"},
      {"wait_event name as an expression", flow(kVars, R"({"op":"wait_event","event":{"var":"s"}})"), false,
       "E_SCHEMA /steps/0: wait_event needs a literal event name"},
      {"repeat without times", flow(kVars, R"({"op":"repeat","steps":[]})"), false,
       "E_SCHEMA /steps/0: repeat requires op,times,steps and an optional index"},
      {"repeat extra member", flow(kVars, R"({"op":"repeat","times":1,"steps":[],"step":1})"), false,
       "E_SCHEMA /steps/0: repeat requires op,times,steps and an optional index"},
      {"repeat times fraction", flow(kVars, R"({"op":"repeat","times":1.5,"steps":[]})"), false,
       "E_SCHEMA /steps/0: repeat times is a whole literal count from 0 to the instruction limit"},
      {"repeat times negative", flow(kVars, R"({"op":"repeat","times":-1,"steps":[]})"), false,
       "E_SCHEMA /steps/0: repeat times is a whole literal count from 0 to the instruction limit"},
      {"repeat times 4097", flow(kVars, R"({"op":"repeat","times":4097,"steps":[]})"), false,
       "E_SCHEMA /steps/0: repeat times is a whole literal count from 0 to the instruction limit"},
      {"repeat times as a string", flow(kVars, R"({"op":"repeat","times":"3","steps":[]})"), false,
       "E_SCHEMA /steps/0: repeat times is a whole literal count from 0 to the instruction limit"},
      {"repeat index not a string", flow(kVars, R"({"op":"repeat","times":1,"steps":[],"index":1})"), false,
       "E_SCHEMA /steps/0: repeat index names a declared variable"},
      {"repeat index unknown", flow(kVars, R"({"op":"repeat","times":1,"steps":[],"index":"q"})"), false,
       "E_VARIABLE /steps/0: unknown repeat index variable"},
      {"repeat index not int64", flow(kVars, R"({"op":"repeat","times":1,"steps":[],"index":"x"})"), false,
       "E_TYPE /steps/0: repeat index must be int64"},
      {"repeat body error path", flow(kVars, repeat(2, R"({"op":"nop"})")), false,
       "E_SCHEMA /steps/0/steps/0: unknown flow operation"},
      {"step after 4096 instructions", flow(kVars, big_repeat + "," + set_n(kLit1)), false,
       "E_LIMIT /steps/1: flow instruction count"},
      {"unknown op after 4096 instructions", flow(kVars, big_repeat + R"(,{"op":"nop"})"), false,
       "E_LIMIT /steps/1: flow instruction count"},
      {"jump as the 4097th instruction", flow(kVars, repeat(4095, set_n(kLit1)) + R"(,{"op":"if","condition":{"var":"b"},"then":[]})"),
       false, "E_LIMIT /steps/1: flow instruction count"},
      {"repeat index as the 4097th instruction", flow(kVars, R"({"op":"repeat","times":2049,"index":"n","steps":[)" + set_n(kLit1) + "]}"),
       false, "E_LIMIT /steps/0: flow instruction count"},
      {"node budget", flow(kVars, repeat(4096, set_n(R"({"call":"math.add","args":[{"var":"n"},{"call":"math.neg","args":[{"var":"n"}]}]})"))),
       false, "E_LIMIT /steps/0/steps/0: flow expression node budget"},
  };
  // Both checks are EXPECTs, so one wrong message does not hide the rows after it, and the trace
  // names the row that failed.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Compiled p(c.text, c.host ? registry : nullptr);
    EXPECT_EQ(p.program, nullptr);
    // Compares the whole text, so a change to the wording, the path or the error code of a message
    // must be made here too.
    EXPECT_STREQ(p.err, c.message);
  }
}

// Uses no fixture because the long function name needs a registry of its own.
TEST(FlowCompileMessages, OverlongMessageIsCutAtACharacterStart) {
  // A 64-byte host name in a reading effect, refused five blocks deep: the wrapped message runs
  // past 255 bytes and ends in "..." at or before byte 252.
  const std::string name = "test." + std::string(59, 'r');
  QuorlHostFunction f = host_function::make(name.c_str(), 0, QUORL_TYPE_INT64, QUORL_EFFECT_READS, fetch_cb);
  char err[QUORL_MESSAGE_SIZE];
  QuorlHostRegistry *registry = quorl_host_registry_prepare(&f, 1, err);
  ASSERT_NE(registry, nullptr) << err;
  // The innermost step calls a reading function inside a set, which is refused whatever block it
  // stands in.
  std::string step = R"({"op":"set","var":"n","value":{"call":")" + name + R"(","args":[]}})";
  // Each turn adds one "/then/0" to the path, so five turns give the long prefix expected below.
  for (int i = 0; i < 5; i++) step = R"({"op":"if","condition":{"var":"b"},"then":[)" + step + "]}";
  Compiled p(flow(kVars, step), registry);
  EXPECT_EQ(p.program, nullptr);
  std::string message = p.err;
  // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
  // result is 0 on a match.
  EXPECT_EQ(message.rfind("E_EXPRESSION /steps/0/then/0/then/0/then/0/then/0/then/0: E_EFFECT /expression: "
                          "read/write host functions require a flow step: test.rrr",
                          0),
            0u)
      << message;
  // The buffer leaves 255 bytes of text. With three for the dots, at most 252 bytes of message
  // remain, and stepping back to the start of a four-byte character can give up three more, so the
  // length stays within 252 to 255.
  EXPECT_LE(message.size(), 255u);
  EXPECT_GE(message.size(), 252u);
  EXPECT_EQ(message.substr(message.size() - 3), "...");
  quorl_host_registry_free(registry);
}

// The text is not JSON on purpose. Getting the registry error and not a parse error shows that the
// registry is checked first.
TEST_F(FlowCompile, RegistryMustBeFrozenBeforeAnythingIsRead) {
  // Created directly and not through prepare, so it has not been frozen.
  QuorlHostRegistry *open = quorl_host_registry_create();
  Compiled p("not json", open);
  EXPECT_EQ(p.program, nullptr);
  EXPECT_STREQ(p.err, "E_REGISTRY /: registry must be frozen");
  quorl_host_registry_free(open);
}

// These rows sit on the accepted side of the limits in the refusal table. An accepted flow may
// compile to no instructions at all, as a repeat of 0 does, although its steps array must not be
// empty.
TEST_F(FlowCompile, AcceptedFormsAtTheirBoundaries) {
  const struct {
    const char *name;
    std::string text;
    // The count after unrolling. In the mixed row the empty inner repeats add 0 and the set adds
    // 1, so 4096 outer passes give 4096, exactly the limit.
    uint32_t instructions;
  } cases[] = {
      {"no variables and one step", flow("", R"({"op":"wait_event","event":"go"})"), 1},
      {"version written 2.0", R"({"version":2.0,"kind":"flow","name":"t","variables":[],"steps":[{"op":"wait_event","event":"a"}]})", 1},
      {"event name of 63 bytes", flow("", R"({"op":"wait_event","event":")" + std::string(63, 'e') + "\"}"), 1},
      {"repeat of 0 with steps not an array", flow("", R"({"op":"repeat","times":0,"steps":7})"), 0},
      {"repeat of 4096 passes", flow(kVars, repeat(4096, set_n(kLit1))), 4096},
      {"repeats of 4096 nested 15 deep around an empty body", flow(kVars, nested_repeats(15, "")), 0},
      {"an empty inner repeat beside a set", flow(kVars, repeat(4096, nested_repeats(3, "") + "," + set_n(kLit1))),
       4096},
      {"invoke without store accepts any result", flow(kVars, R"({"op":"invoke","call":"test.fetch","args":[]})"), 1},
      {"pure host function inside a set", flow(kVars, R"({"op":"set","var":"n","value":{"call":"test.twice","args":[{"var":"n"}]}})"), 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Compiled p(c.text, registry);
    // An ASSERT, because instruction_count is read through this pointer just below.
    ASSERT_NE(p.program, nullptr) << p.err;
    // Success leaves an empty message, so a caller sees no text from a refusal.
    EXPECT_STREQ(p.err, "");
    EXPECT_EQ(p.program->instruction_count, c.instructions);
  }
}

TEST_F(FlowCompile, IfLayoutJumpsForward) {
  // if without else: if, then-part, jump; both targets are the index after the jump.
  Compiled plain(flow(kVars, R"({"op":"if","condition":{"var":"b"},"then":[)" + set_n(kLit1) + "]}," + set_n(kLit1)));
  ASSERT_NE(plain.program, nullptr) << plain.err;
  // Borrowed from plain, so it is valid only while plain lives; it is pointed at the second
  // program further down.
  const QuorlFlowInstruction *ins = plain.program->instructions;
  // The order is if at 0, set at 1, jump at 2 and the following set at 3.
  ASSERT_EQ(plain.program->instruction_count, 4u);
  EXPECT_EQ(ins[0].kind, QUORL_STEP_IF);
  EXPECT_EQ(ins[1].kind, QUORL_STEP_SET);
  EXPECT_EQ(ins[2].kind, QUORL_STEP_JUMP);
  // A false condition goes straight to 3, past the jump. A true one runs 1 and then the jump,
  // which also lands on 3, so both ways meet there.
  EXPECT_EQ(ins[0].target, 3u);
  EXPECT_EQ(ins[2].target, 3u);
  EXPECT_STREQ(ins[1].path, "/steps/0/then/0");
  // The jump stands for no step of the document and therefore carries the path of its if, while a
  // step inside the block gets the longer path.
  EXPECT_STREQ(ins[2].path, "/steps/0");
  EXPECT_STREQ(ins[3].path, "/steps/1");
  EXPECT_EQ(ins[2].expression, nullptr);

  Compiled both(flow(kVars, R"({"op":"if","condition":{"var":"b"},"then":[)" + set_n(kLit1) + "],\"else\":[" +
                                set_n(kLit1) + "," + set_n(kLit1) + "]}"));
  ASSERT_NE(both.program, nullptr) << both.err;
  ins = both.program->instructions;
  ASSERT_EQ(both.program->instruction_count, 5u);
  // With an else the two targets differ. A false condition enters the else part at 3, and the jump
  // after the then part skips 3 and 4 to reach 5. That is equal to the instruction count, so a
  // target may lie one past the last instruction and means the end of the flow.
  EXPECT_EQ(ins[0].target, 3u);
  EXPECT_EQ(ins[2].target, 5u);
  EXPECT_STREQ(ins[4].path, "/steps/0/else/1");
}

TEST_F(FlowCompile, RepeatUnrollsWithIndexAssignments) {
  Compiled p(flow(kVars, R"({"op":"repeat","times":3,"index":"n","steps":[{"op":"set","var":"x","value":{"var":"x"}}]})"));
  ASSERT_NE(p.program, nullptr) << p.err;
  // Three passes of two instructions each: an assignment to the index, then the body.
  ASSERT_EQ(p.program->instruction_count, 6u);
  for (uint32_t i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    const QuorlFlowInstruction &ins = p.program->instructions[i];
    EXPECT_EQ(ins.kind, QUORL_STEP_SET);
    // Even positions write n, the index, and odd ones write x. The index assignment has the path
    // of the repeat itself, because no step in the document says it.
    EXPECT_EQ(ins.variable, i % 2 == 0 ? 0 : 1);
    EXPECT_STREQ(ins.path, i % 2 == 0 ? "/steps/0" : "/steps/0/steps/0");
  }
  // Four initial literals, three index literals, three one-node bodies.
  EXPECT_EQ(p.program->node_total, 10u);
  char err[QUORL_MESSAGE_SIZE];
  QuorlFlowRunner *r = quorl_flow_runner_create(p.program, err);
  ASSERT_NE(r, nullptr) << err;
  EXPECT_EQ(quorl_flow_run(r), QUORL_FLOW_DONE);
  QuorlValue v;
  ASSERT_TRUE(quorl_flow_read(r, "n", &v, err));
  // The index is set at the start of a pass and not raised after the last one, so three passes
  // leave 2 and not 3.
  EXPECT_EQ(v.payload.int64, 2);
  quorl_flow_runner_free(r);
}

// Puts the given number of ifs around one set. Each if adds two instructions, itself and its jump.
std::string nested_ifs(int levels) {
  std::string s = set_n(kLit1);
  for (int i = 0; i < levels; i++) s = R"({"op":"if","condition":{"var":"b"},"then":[)" + s + "]}";
  return s;
}

TEST_F(FlowCompile, BlocksNestSixteenDeep) {
  // The top-level steps count as the first level, so 15 ifs reach the allowed 16. They compile to
  // 15 * 2 + 1 = 31 instructions.
  Compiled ok(flow(kVars, nested_ifs(15)));
  ASSERT_NE(ok.program, nullptr) << ok.err;
  EXPECT_EQ(ok.program->instruction_count, 31u);

  // One if more opens a seventeenth level.
  Compiled deep(flow(kVars, nested_ifs(16)));
  EXPECT_EQ(deep.program, nullptr);
  // The error names the block that is too deep and not a step in it. Fifteen times "/then/0" leads
  // to the innermost if, and the last "/then" is its step array.
  std::string path = "/steps/0";
  for (int i = 0; i < 15; i++) path += "/then/0";
  path += "/then";
  EXPECT_STREQ(deep.err, ("E_LIMIT " + path +
                          ": if and repeat nest at most 16 deep; move the inner part into a handler "
                          "of its own or test a variable set before")
                             .c_str());

  // A repeat body counts as a level too, even when empty; a repeat of 0 is never looked at.
  std::string inner = R"({"op":"repeat","times":1,"steps":[]})";
  std::string zero = R"({"op":"repeat","times":0,"steps":[]})";
  std::string s15 = inner, z = zero;
  // Both strings get 15 outer repeats. In s15 the repeat at the centre opens its body as level 17
  // and is refused. In z the centre has times 0, its body is not entered, and the flow stays
  // within 16.
  for (int i = 0; i < 15; i++) {
    s15 = R"({"op":"repeat","times":1,"steps":[)" + s15 + "]}";
    z = R"({"op":"repeat","times":1,"steps":[)" + z + "]}";
  }
  Compiled too_deep(flow(kVars, s15));
  EXPECT_EQ(too_deep.program, nullptr);
  EXPECT_NE(std::strstr(too_deep.err, "nest at most 16 deep"), nullptr);
  Compiled zero_inside(flow(kVars, z));
  EXPECT_NE(zero_inside.program, nullptr) << zero_inside.err;
}

TEST_F(FlowCompile, ProgramAccessors) {
  Compiled p(flow(kVars, R"({"op":"wait_event","event":"a"},{"op":"wait_event","event":"b"},{"op":"wait_event","event":"a"})"),
             registry);
  ASSERT_NE(p.program, nullptr) << p.err;
  // The argument is an instruction index, which here equals the step number as each step compiles
  // to one instruction. A name used twice is reported at both places, so the list is not reduced
  // to distinct events.
  EXPECT_STREQ(quorl_flow_program_event(p.program, 0), "a");
  EXPECT_STREQ(quorl_flow_program_event(p.program, 1), "b");
  EXPECT_STREQ(quorl_flow_program_event(p.program, 2), "a");
  // Index 3 is one past the end. It and a null program both give null, so a caller can walk the
  // events until null.
  EXPECT_EQ(quorl_flow_program_event(p.program, 3), nullptr);
  EXPECT_EQ(quorl_flow_program_event(nullptr, 0), nullptr);
  EXPECT_EQ(quorl_flow_program_registry(p.program), registry);

  char err[QUORL_MESSAGE_SIZE];
  QuorlValue v;
  ASSERT_TRUE(quorl_flow_program_initial(p.program, "s", &v, err));
  EXPECT_EQ(v.type, QUORL_TYPE_STRING);
  ASSERT_EQ(v.length, 2u);
  // Three bytes are compared for a length of 2, so this also checks the zero byte after the
  // string.
  EXPECT_EQ(std::memcmp(v.payload.string, "hi", 3), 0);
  ASSERT_TRUE(quorl_flow_program_initial(p.program, "x", &v, err));
  // 1.5 has an exact binary form, so plain equality is correct here.
  EXPECT_EQ(v.payload.number, 1.5);
  // The four bad calls share one message, so a caller cannot tell a null argument from an unknown
  // name by the text.
  const struct {
    const char *name;
    const QuorlFlowProgram *program;
    const char *variable;
    QuorlValue *out;
  } refusals[] = {
      {"null program", nullptr, "s", &v},
      {"null name", p.program, nullptr, &v},
      {"null out", p.program, "s", nullptr},
      {"unknown name", p.program, "zz", &v},
  };
  for (const auto &c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorl_flow_program_initial(c.program, c.variable, c.out, err), 0);
    EXPECT_STREQ(err, "E_VARIABLE /variables: unknown variable");
  }
}

TEST_F(FlowCompile, ProgramKeepsItsRegistryAndInitialStrings) {
  std::string text = flow(kVars, R"({"op":"invoke","call":"test.emit","args":[{"var":"n"}],"store":"b"})");
  // A registry apart from the fixture's, so that the free below gives up the only hold the test
  // has on it.
  QuorlHostRegistry *own = make_registry();
  char err[QUORL_MESSAGE_SIZE];
  QuorlFlowProgram *p = quorl_flow_compile(text.data(), text.size(), own, err);
  ASSERT_NE(p, nullptr) << err;
  quorl_host_registry_free(own);  // the program still holds it
  // Overwrites the text without changing its size. A program that still pointed into it would
  // later give blanks where "hi" is expected.
  text.assign(text.size(), ' ');  // and no string of the document
  QuorlFlowRunner *r = quorl_flow_runner_create(p, err);
  ASSERT_NE(r, nullptr) << err;
  // Calls emit_cb through the registry after the test has released it.
  EXPECT_EQ(quorl_flow_run(r), QUORL_FLOW_DONE) << quorl_flow_error(r);
  QuorlValue v;
  ASSERT_TRUE(quorl_flow_read(r, "s", &v, err));
  EXPECT_EQ(std::string(v.payload.string, v.length), "hi");
  ASSERT_TRUE(quorl_flow_read(r, "b", &v, err));
  EXPECT_EQ(v.payload.boolean, 1u);
  // The runner goes first because it works on the program.
  quorl_flow_runner_free(r);
  quorl_flow_program_free(p);
}

TEST_F(FlowCompile, WorkspaceNeedIsTheLargestInstructions) {
  // A string variable input needs 4097 bytes; a ten-byte literal 11.
  Compiled p(flow(kVars, R"({"op":"set","var":"s","value":{"literal":{"type":"string","value":"0123456789"}}},)"
                         R"({"op":"set","var":"s","value":{"call":"string.concat","args":[{"var":"s"},{"var":"s"}]}})"));
  ASSERT_NE(p.program, nullptr) << p.err;
  // The concat expression has two inputs and a result. The need is the maximum over the
  // instructions, so it is 3 and not the sum of 1 and 3.
  EXPECT_EQ(p.program->need_values, 3u);
  // Here 3 * 4097 = 12291 bytes, with the 11 of the literal not added. One workspace of this size
  // serves the instructions in turn.
  EXPECT_EQ(p.program->need_bytes, 3u * 4097u);
}

}  // namespace
