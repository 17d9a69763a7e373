// The runner's shortcuts (instructions taken without a full evaluation, input checks skipped
// while the variables are known to pass them) against a runner that evaluates every instruction
// in full and checks every input, as a runner does whose expressions do not share declarations:
// every run, tick and event leaves both with the same status, program counter, remaining time,
// error text and variables, also over damaged programs and variables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "flow/quorl_expression_internal.h"
#include "flow/quorl_flow.h"
#include "flow/quorl_flow_artifact.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_registry.h"

namespace {

// Each flow is compiled once and given to two runners, one of which has its inputs_shared flag
// cleared so that it takes the slow way. The same actions go to both, and their inner state is
// compared after each action, so the first difference shows up where it arises. Damage to a
// program is done before the runners are created and reaches both through the shared program;
// damage to variables is applied to each runner. A second test checks fixed sums, to catch a fault
// that both ways have in common.
int twice_cb(QuorlHostCall *call) { return quorl_host_return_int64(call, 2 * quorl_host_arg_int64(call, 0)); }

// The caller owns the result. A failure gives null with the reason in err, which must have room
// for QUORL_MESSAGE_SIZE bytes.
QuorlHostRegistry *test_registry(char *err) {
  QuorlHostFunction f = {};
  f.name = "test.twice";
  f.description = "twice its argument";
  f.parameter_count = 1;
  f.parameter_names[0] = "value";
  f.parameter_types[0] = QUORL_TYPE_INT64;
  f.result_type = QUORL_TYPE_INT64;
  f.effect = QUORL_EFFECT_PURE;
  f.callback = twice_cb;
  return quorl_host_registry_prepare(&f, 1, err);
}

// Variables: n int64 0, m int64 0, i int64 0, big int64 (the largest minus 2), x number 0.5,
// y number 0, a bool true, b bool false, c bool false, s string "ab".
const char *kVars =
    R"({"name":"n","type":"int64","initial":"0"},{"name":"m","type":"int64","initial":"0"},)"
    R"({"name":"i","type":"int64","initial":"0"},{"name":"big","type":"int64","initial":"9223372036854775805"},)"
    R"({"name":"x","type":"number","initial":"0.5"},{"name":"y","type":"number","initial":"0"},)"
    R"({"name":"a","type":"bool","initial":true},{"name":"b","type":"bool","initial":false},)"
    R"({"name":"c","type":"bool","initial":false},{"name":"s","type":"string","initial":"ab"})";

// Indexes into a runner's values and an expression's inputs. The order must follow kVars entry by
// entry; a variable inserted there without a change here would make the damage functions hit the
// wrong one.
enum : uint32_t { VAR_N, VAR_M, VAR_I, VAR_BIG, VAR_X, VAR_Y, VAR_A, VAR_B, VAR_C, VAR_S };

// The variables are the same for each flow, so only the steps are given, joined by commas.
std::string flow(const std::string &steps) {
  return R"({"version":2,"kind":"flow","name":"t","variables":[)" + std::string(kVars) + R"(],"steps":[)" + steps +
         "]}";
}

std::string var(const char *name) { return std::string(R"({"var":")") + name + "\"}"; }
// Puts the value in quotes, as int64, number and string literals need. A bool must be a bare JSON
// true or false, which is why boolean exists beside it.
std::string lit(const char *type, const char *value) {
  return std::string(R"({"literal":{"type":")") + type + R"(","value":")" + value + "\"}}";
}
std::string boolean(bool v) { return std::string(R"({"literal":{"type":"bool","value":)") + (v ? "true" : "false") + "}}"; }
// The argument is pasted in as finished JSON, so calls can be nested by passing the result of
// another call.
std::string call(const char *name, const std::string &a) { return std::string(R"({"call":")") + name + R"(","args":[)" + a + "]}"; }
std::string call(const char *name, const std::string &a, const std::string &b) {
  return std::string(R"({"call":")") + name + R"(","args":[)" + a + "," + b + "]}";
}
std::string set(const char *name, const std::string &value) {
  return std::string(R"({"op":"set","var":")") + name + R"(","value":)" + value + "}";
}
std::string wait(const std::string &seconds) { return R"({"op":"wait","seconds":)" + seconds + "}"; }
// Writes the else member even when its part is empty, so these flows contain "else":[] and not a
// missing else.
std::string cond(const std::string &condition, const std::string &then, const std::string &otherwise) {
  return R"({"op":"if","condition":)" + condition + R"(,"then":[)" + then + R"(],"else":[)" + otherwise + "]}";
}
// A null index leaves the member out, and then no index assignments are compiled between the
// passes.
std::string repeat(int times, const char *index, const std::string &steps) {
  std::string r = R"({"op":"repeat","times":)" + std::to_string(times);
  if (index) r += std::string(R"(,"index":")") + index + "\"";
  return r + R"(,"steps":[)" + steps + "]}";
}

// One action on both runners: 'r' run, 't' tick by seconds, 'e' event by name.
struct Action {
  // Chooses the call and which of the other fields is read: seconds only for 't', event only for
  // 'e'.
  char kind;
  double seconds;
  const char *event;
};

// Reads the runner structs directly, since the program counter and the remaining time are part of
// what must agree.
void expect_same(const QuorlFlowRunner *fast, const QuorlFlowRunner *full) {
  EXPECT_EQ(fast->status, full->status);
  EXPECT_EQ(fast->pc, full->pc);
  EXPECT_STREQ(fast->error, full->error);
  // Compares bits and not values. Two equal NaN patterns count as the same, which == would deny,
  // and 0 and -0 count as different, which == would miss.
  EXPECT_EQ(std::memcmp(&fast->remaining, &full->remaining, sizeof(double)), 0);
  for (uint32_t v = 0; v < fast->program->variable_count; v++) {
    SCOPED_TRACE(v);
    const QuorlValue &a = fast->values[v];
    const QuorlValue &b = full->values[v];
    // A failed ASSERT leaves only this function; the calling test goes on with its next action.
    ASSERT_EQ(a.type, b.type);
    ASSERT_EQ(a.length, b.length);
    // Compared by content, as each runner may keep its string at another address.
    if (a.type == QUORL_TYPE_STRING) {
      EXPECT_EQ(std::string(a.payload.string, a.length), std::string(b.payload.string, b.length));
    } else {
      // Covers the whole payload and not just the member in use, so for a bool the bytes beside it
      // must agree as well.
      EXPECT_EQ(std::memcmp(&a.payload, &b.payload, sizeof a.payload), 0);
    }
  }
}

// The rows without damage pin down ordinary results and errors. For overflow, big starts 2 below
// the largest int64, so two passes reach the maximum and the third fails. For the waits, y becomes
// 1.5, the ticks of 0.5 and 1.0 use it up, x becomes 2, and the division by 0 fails at step 4. The
// damaged rows show when an input check must still happen.
TEST(FlowRunnerFast, ShortcutsRunLikeFullEvaluations) {
  const double nan = std::nan("");
  // The action list for rows that need a single run and no ticks or events.
  const std::vector<Action> run = {{'r', 0, nullptr}};
  const struct {
    const char *name;
    std::string steps;
    // May be null. In an expression such as math.add(n, m) the nodes lie with the arguments first,
    // so nodes[2] is the call that these functions change. A bad value written by step 0 is found
    // by the input check of step 1, which is why such rows expect /steps/1.
    std::function<void(QuorlFlowProgram *)> damage_program;  // before the runners exist
    // May be null. A variable damaged here is already bad when the run starts, so the error names
    // step 0 even though that step only assigns a literal to n and does not read the damaged
    // variable.
    std::function<void(QuorlFlowRunner *)> damage_runner;     // after they exist, on both
    std::vector<Action> actions;
    // An empty text also demands that the flow has finished; a null would skip both checks.
    const char *error;  // the fast runner's final error text, when given
  } cases[] = {
      {"repeat summing its index", repeat(64, "i", set("n", call("math.add", var("n"), var("i")))), nullptr, nullptr,
       run, ""},
      {"counter in both branches",
       set("m", lit("int64", "2")) + "," +
           repeat(3, nullptr,
                  cond(call("compare.lt", var("n"), var("m")), set("n", call("math.add", var("n"), lit("int64", "1"))),
                       set("n", lit("int64", "0")))),
       nullptr, nullptr, run, ""},
      {"overflow on the third pass", repeat(5, nullptr, set("big", call("math.add", var("big"), lit("int64", "1")))),
       nullptr, nullptr, run, "E_EXECUTION /steps/0/steps/0: E_OVERFLOW /expression: math.add"},
      {"division by zero in a condition",
       cond(call("compare.eq", call("math.div", var("n"), var("m")), lit("int64", "0")), set("n", var("m")), ""),
       nullptr, nullptr, run, "E_EXECUTION /steps/0: E_DIV_ZERO /expression/args/0: math.div"},
      {"numbers and waits",
       set("y", call("number.mul", var("x"), lit("number", "3"))) + "," + wait(var("y")) + "," +
           set("x", call("number.add", var("x"), var("y"))) + "," + wait(lit("number", "0")) + "," +
           set("y", call("number.div", var("x"), lit("number", "0"))),
       nullptr, nullptr, {{'r', 0, nullptr}, {'t', 0.5, nullptr}, {'t', 1.0, nullptr}},
       "E_EXECUTION /steps/4: E_OVERFLOW /expression: non-finite number result"},
      {"a wait out of range", set("y", call("number.neg", var("x"))) + "," + wait(var("y")), nullptr, nullptr, run,
       "E_RANGE /steps/1: wait seconds must be 0..86400"},
      {"booleans with and without short-circuit",
       set("c", call("logic.and", var("a"), var("b"))) + "," + set("b", call("logic.not", var("c"))) + "," +
           set("c", call("compare.eq", var("a"), var("b"))) + "," + set("a", call("logic.or", var("b"), var("c"))) +
           "," + set("a", boolean(false)),
       nullptr, nullptr, run, ""},
      {"strings beside shortcuts",
       repeat(3, "i",
              set("s", call("string.concat", var("s"), call("format.int", var("i"), lit("int64", "2")))) + "," +
                  set("n", call("string.byte_length", var("s"))) + "," + set("m", call("math.add", var("n"), var("i")))),
       nullptr, nullptr, run, ""},
      {"conversion out of range",
       set("x", lit("number", "9.3e18")) + "," + set("n", call("convert.int64", var("x"))), nullptr, nullptr, run,
       "E_EXECUTION /steps/1: E_RANGE /expression: value outside int64 range"},
      {"an event between shortcuts",
       set("n", lit("int64", "5")) + R"(,{"op":"wait_event","event":"go"},)" +
           set("m", call("math.mul", var("n"), var("n"))),
       nullptr, nullptr, {{'r', 0, nullptr}, {'e', 0, "stop"}, {'e', 0, "go"}}, ""},
      {"a host call beside shortcuts",
       set("n", lit("int64", "21")) + "," + set("m", call("test.twice", var("n"))) + "," +
           set("n", call("math.sub", var("m"), lit("int64", "2"))),
       nullptr, nullptr, run, ""},
      {"a bool variable of 2", set("n", lit("int64", "1")), nullptr,
       [](QuorlFlowRunner *r) { r->values[VAR_A].payload.boolean = 2; }, run,
       "E_EXECUTION /steps/0: E_TYPE /inputs/a: bool must be 0 or 1"},
      {"a number variable that is NaN", set("n", lit("int64", "1")), nullptr,
       [nan](QuorlFlowRunner *r) { r->values[VAR_Y].payload.number = nan; }, run,
       "E_EXECUTION /steps/0: E_TYPE /inputs/y: number must be finite"},
      {"a string variable that is not UTF-8", set("n", lit("int64", "1")), nullptr,
       [](QuorlFlowRunner *r) { const_cast<char *>(r->values[VAR_S].payload.string)[0] = '\xC3'; }, run,
       "E_EXECUTION /steps/0: E_STRING /inputs/s: expected bounded UTF-8 without NUL"},
      {"a set into a variable of another type",
       set("n", lit("int64", "1")) + "," + set("m", lit("int64", "2")) + "," + set("n", var("m")),
       [](QuorlFlowProgram *p) { p->instructions[0].variable = VAR_A; }, nullptr, run,
       "E_EXECUTION /steps/1: E_TYPE /inputs/a: input differs from declared type"},
      {"a call whose result type differs from its variable",
       set("n", call("math.add", var("n"), var("m"))) + "," + set("m", lit("int64", "2")),
       [](QuorlFlowProgram *p) { p->instructions[0].expression->nodes[2].index = 12; }, nullptr, run,
       "E_EXECUTION /steps/1: E_TYPE /inputs/n: input differs from declared type"},
      {"a bool literal of 2", set("c", boolean(true)) + "," + set("n", lit("int64", "1")),
       [](QuorlFlowProgram *p) { p->instructions[0].expression->nodes[0].literal.payload.boolean = 2; }, nullptr, run,
       "E_EXECUTION /steps/1: E_TYPE /inputs/c: bool must be 0 or 1"},
      {"a number literal that is NaN", set("y", lit("number", "1")) + "," + set("n", lit("int64", "1")),
       [nan](QuorlFlowProgram *p) { p->instructions[0].expression->nodes[0].literal.payload.number = nan; }, nullptr,
       run, "E_EXECUTION /steps/1: E_TYPE /inputs/y: number must be finite"},
      {"an expression declaring another type", set("n", lit("int64", "1")) + "," + set("m", var("n")),
       [](QuorlFlowProgram *p) { p->instructions[1].expression->inputs[VAR_A].type = QUORL_TYPE_INT64; }, nullptr,
       run, "E_EXECUTION /steps/1: E_TYPE /inputs/a: input differs from declared type"},
      {"a call with an argument short", set("n", call("math.add", var("n"), var("m"))),
       [](QuorlFlowProgram *p) { p->instructions[0].expression->nodes[2].arg_count = 1; }, nullptr, run,
       "E_EXECUTION /steps/0: E_FUNCTION /expression: invalid opcode"},
  };
  char err[QUORL_MESSAGE_SIZE];
  QuorlHostRegistry *registry = test_registry(err);
  ASSERT_NE(registry, nullptr) << err;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = flow(c.steps);
    QuorlFlowProgram *program = quorl_flow_compile(text.data(), text.size(), registry, err);
    ASSERT_NE(program, nullptr) << err;
    // Must come before the runners are created, so that they are set up from the damaged program.
    if (c.damage_program) c.damage_program(program);
    QuorlFlowRunner *fast = quorl_flow_runner_create(program, err);
    QuorlFlowRunner *full = quorl_flow_runner_create(program, err);
    ASSERT_NE(fast, nullptr) << err;
    ASSERT_NE(full, nullptr) << err;
    // This must be done before the first action, or the two runners would begin on the same path
    // and the comparison would prove nothing.
    full->inputs_shared = 0;  // every evaluation in full, with every input checked
    if (c.damage_runner) {
      c.damage_runner(fast);
      c.damage_runner(full);
    }
    for (const Action &a : c.actions) {
      if (a.kind == 'r') {
        // Compares the returned status; expect_same then looks at the state left behind.
        EXPECT_EQ(quorl_flow_run(fast), quorl_flow_run(full));
      } else if (a.kind == 't') {
        EXPECT_EQ(quorl_flow_tick(fast, a.seconds), quorl_flow_tick(full, a.seconds));
      } else {
        EXPECT_EQ(quorl_flow_event(fast, a.event), quorl_flow_event(full, a.event));
      }
      expect_same(fast, full);
    }
    if (c.error) {
      EXPECT_STREQ(fast->error, c.error);
      // Equal runners could both be stuck in a wait with no error, so an empty text is backed by a
      // check for the done state.
      if (!*c.error) {
        EXPECT_EQ(fast->status, QUORL_FLOW_DONE);
      }
    }
    // Reset and run again: the same once more.
    if (!c.damage_runner) {
      EXPECT_EQ(quorl_flow_reset(fast), quorl_flow_reset(full));
      for (const Action &a : c.actions) {
        if (a.kind == 'r') {
          EXPECT_EQ(quorl_flow_run(fast), quorl_flow_run(full));
        } else if (a.kind == 't') {
          EXPECT_EQ(quorl_flow_tick(fast, a.seconds), quorl_flow_tick(full, a.seconds));
        } else {
          EXPECT_EQ(quorl_flow_event(fast, a.event), quorl_flow_event(full, a.event));
        }
      }
      // Compared once after the whole sequence here, not after each action as in the first round.
      expect_same(fast, full);
    }
    // Both runners use the program, so they are freed before it.
    quorl_flow_runner_free(fast);
    quorl_flow_runner_free(full);
    quorl_flow_program_free(program);
  }
  // Freed once, after the last program compiled against it.
  quorl_host_registry_free(registry);
}

// The sum a 64-pass repeat leaves, and a value written between runs, seen by the shortcuts.
TEST(FlowRunnerFast, ShortcutsSeeWrittenVariables) {
  char err[QUORL_MESSAGE_SIZE];
  // Adds the indexes 0 to 63 to n, which starts at 0: 63 * 64 / 2 = 2016.
  std::string text = flow(repeat(64, "i", set("n", call("math.add", var("n"), var("i")))));
  // Only standard functions are called, so no registry is needed.
  QuorlFlowProgram *program = quorl_flow_compile(text.data(), text.size(), nullptr, err);
  ASSERT_NE(program, nullptr) << err;
  QuorlFlowRunner *r = quorl_flow_runner_create(program, err);
  ASSERT_NE(r, nullptr) << err;
  // Without this check the sums below would also pass if the shortcuts were switched off, and the
  // test would lose its point.
  EXPECT_EQ(r->inputs_shared, 1u);
  EXPECT_EQ(quorl_flow_run(r), QUORL_FLOW_DONE);
  QuorlValue v;
  ASSERT_TRUE(quorl_flow_read(r, "n", &v, err)) << err;
  EXPECT_EQ(v.payload.int64, 2016);
  // Puts n back to 0 before the new value is written, so the second sum starts from 1000 and not
  // from the 2016 of the first run.
  ASSERT_TRUE(quorl_flow_reset(r));
  // Copied from the value just read so that the type is already int64; only the number is
  // replaced.
  QuorlValue start = v;
  start.payload.int64 = 1000;
  ASSERT_TRUE(quorl_flow_set(r, "n", &start, err)) << err;
  EXPECT_EQ(quorl_flow_run(r), QUORL_FLOW_DONE);
  ASSERT_TRUE(quorl_flow_read(r, "n", &v, err)) << err;
  // 1000 + 2016. A runner that kept using the initial or the earlier value of n would give another
  // sum.
  EXPECT_EQ(v.payload.int64, 3016);
  ASSERT_TRUE(quorl_flow_read(r, "i", &v, err)) << err;
  // The index keeps the value of the last pass, 63, and not the pass count 64.
  EXPECT_EQ(v.payload.int64, 63);
  // A program loaded from an artifact shares its declarations the same way.
  size_t size = 0;
  uint8_t *artifact = quorl_flow_pack(program, &size, err);
  ASSERT_NE(artifact, nullptr) << err;
  QuorlFlowProgram *loaded = quorl_flow_load(artifact, size, nullptr, err);
  // The artifact is released before the loaded program runs, so the program must not depend on its
  // bytes.
  quorl_flow_pack_free(artifact);
  ASSERT_NE(loaded, nullptr) << err;
  QuorlFlowRunner *lr = quorl_flow_runner_create(loaded, err);
  ASSERT_NE(lr, nullptr) << err;
  // The flag must be 1 here as well, or loaded programs would give correct sums but run without
  // the shortcuts.
  EXPECT_EQ(lr->inputs_shared, 1u);
  EXPECT_EQ(quorl_flow_run(lr), QUORL_FLOW_DONE);
  ASSERT_TRUE(quorl_flow_read(lr, "n", &v, err)) << err;
  EXPECT_EQ(v.payload.int64, 2016);
  // Each runner is freed before its own program; the two programs do not depend on each other.
  quorl_flow_runner_free(lr);
  quorl_flow_program_free(loaded);
  quorl_flow_runner_free(r);
  quorl_flow_program_free(program);
}

}  // namespace
