// Flow artifacts: compile, pack, load and run give the same results and errors as the compiled
// program, and pack again to the same bytes; every refusal of the loader with its message;
// crafted artifacts that only the compiler's checks refuse (missing expressions, conditions that
// are not bool, backward jumps, a string stored in a number); the committed fuzz seeds are the
// packed sample flows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flow/quorl_expression_internal.h"
#include "flow/quorl_flow_artifact.h"
#include "flow/quorl_flow_internal.h"
#include "tests/flow/artifact_fixture.h"

namespace {

using artifact_fixture::ArtFlow;
using artifact_fixture::decode_flow;
using artifact_fixture::encode_flow;
using artifact_fixture::pack;

// Gives each test a frozen registry whose host functions write to log, plus helpers that compile,
// pack, decode and load. The helpers free the programs they make, except compile, which hands its
// program to the caller.
class ArtifactFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry's functions keep the address of this member. TearDown frees the registry while
    // log still exists.
    registry = artifact_fixture::make_registry(&log);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // registry.
    ASSERT_NE(registry, nullptr);
  }
  void TearDown() override { quorl_host_registry_free(registry); }

  QuorlFlowProgram *compile(const std::string &text, QuorlHostRegistry *with) {
    char err[QUORL_MESSAGE_SIZE];
    QuorlFlowProgram *p = quorl_flow_compile(text.data(), text.size(), with, err);
    // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void. Null is
    // therefore handed back after a failure, and a caller that reads the program has to check it
    // first.
    EXPECT_NE(p, nullptr) << err;
    return p;
  }

  // The packed form of a sample flow, compiled against the fixture registry.
  std::vector<uint8_t> sample(const char *name) {
    // Compiles and packs anew on every call, so two calls for one name compare two separate
    // compilations.
    for (const auto &s : artifact_fixture::sample_flows()) {
      if (std::strcmp(s.name, name) != 0) continue;
      QuorlFlowProgram *p = compile(s.text, registry);
      std::vector<uint8_t> bytes = pack(p);
      quorl_flow_program_free(p);
      return bytes;
    }
    // An unknown name fails the test, but the caller goes on with an empty vector.
    ADD_FAILURE() << "no sample " << name;
    return {};
  }

  ArtFlow decoded(const char *name) {
    ArtFlow f;
    EXPECT_TRUE(decode_flow(sample(name), &f)) << name;
    return f;
  }

  // "" when the bytes load (the program is freed), else the message.
  std::string load_error(const std::vector<uint8_t> &bytes, QuorlHostRegistry *with) {
    char err[QUORL_MESSAGE_SIZE];
    // An empty vector's data() may or may not be null, so null is passed explicitly to give the
    // loader one definite input.
    QuorlFlowProgram *p = quorl_flow_load(bytes.empty() ? nullptr : bytes.data(), bytes.size(), with, err);
    if (!p) return err;
    // A load that succeeds must also leave the message empty, since "" is how this helper reports
    // success.
    EXPECT_STREQ(err, "");
    quorl_flow_program_free(p);
    return "";
  }

  // Shared by all callbacks of the test. run_transcript clears it before each run, so it holds the
  // calls of the latest one.
  std::string log;
  QuorlHostRegistry *registry = nullptr;
};

TEST_F(ArtifactFlow, RoundTripsRunLikeTheCompiledProgram) {
  for (const auto &s : artifact_fixture::sample_flows()) {
    SCOPED_TRACE(s.name);
    QuorlFlowProgram *compiled = compile(s.text, registry);
    ASSERT_NE(compiled, nullptr);
    std::vector<uint8_t> bytes = pack(compiled);
    ASSERT_FALSE(bytes.empty());
    char err[QUORL_MESSAGE_SIZE];
    QuorlFlowProgram *loaded = quorl_flow_load(bytes.data(), bytes.size(), registry, err);
    ASSERT_NE(loaded, nullptr) << err;
    // Equal bytes show that loading kept everything the packer writes, in the same order.
    EXPECT_EQ(pack(loaded), bytes);
    // The caller holds the single reference, so the one quorl_flow_program_free below ends the
    // program.
    EXPECT_EQ(loaded->references, 1u);
    EXPECT_EQ(quorl_flow_program_registry(loaded), registry);
    EXPECT_EQ(loaded->instruction_count, compiled->instruction_count);
    // The loaded total counts the instructions' expressions; the compiled one also counted the
    // initial values' literals, which an artifact carries as values.
    uint64_t nodes = 0;
    for (uint32_t i = 0; i < compiled->instruction_count; i++) nodes += quorl_expression_node_count(compiled->instructions[i].expression);
    EXPECT_EQ(loaded->node_total, nodes);
    EXPECT_EQ(loaded->need_values, compiled->need_values);
    EXPECT_EQ(loaded->need_bytes, compiled->need_bytes);
    // Walks both event lists in step. The ASSERT stops the test when one list ends before the
    // other, so the string comparison gets two real names.
    for (size_t i = 0;; i++) {
      const char *a = quorl_flow_program_event(compiled, i);
      const char *b = quorl_flow_program_event(loaded, i);
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (!a) break;
      EXPECT_STREQ(a, b);
    }
    // Stored first because the second run clears the shared log; the transcript already holds its
    // own copy of it.
    std::string want = artifact_fixture::run_transcript(compiled, &log);
    EXPECT_EQ(artifact_fixture::run_transcript(loaded, &log), want);
    quorl_flow_program_free(loaded);
    quorl_flow_program_free(compiled);
  }
}

// The transcripts above compare two runs with each other; these pin what the runs are, so a
// loader and a runner that were both wrong in the same way would still be caught.
TEST_F(ArtifactFlow, LoadedProgramsGiveTheExpectedRuns) {
  struct Case {
    const char *name;
    // The statuses come first: 1 is a finished run, 2 a failed one, 4 a timed wait and 5 an event
    // wait. Then follow the error text, the values of n, x, s, b and i in declaration order, and
    // the host log.
    const char *transcript;
  };
  // waits shows how the statuses add up. The 1.25 s wait gives 4 when it starts and after the
  // ticks at 0.5 and 1.0; the tick at 1.5 reaches the event wait, 5. The 2.5 s wait then gives
  // five 4s, and its fifth tick ends the run with 1. A failed step leaves its variable alone: in
  // division n is still 1, while i is already 5.
  static const Case cases[] = {
      {"host", "1, error= i41 n512.500000 sH\xC3\xA9LLO b1 i0 log=fetch;emit(41);emit(7);scale;upper(H\xC3\xA9LLO);"},
      {"division", "2, error=E_EXECUTION /steps/1: E_DIV_ZERO /expression: math.div i1 n2.500000 sh\xC3\xA9llo b0 i5 log="},
      {"refusal", "2, error=E_EXECUTION /steps/1: E_TEST /expression: refused on purpose i3 n2.500000 sh\xC3\xA9llo b0 i0 log=refuse;"},
      {"empty", "1, error= i1 n2.500000 sh\xC3\xA9llo b0 i0 log="},
      {"logic", "1, error= i1 n2.500000 sh\xC3\xA9llo b1 i0 log="},
      {"counter", "1, error= i4 n2.500000 sh\xC3\xA9llo! b1 i2 log="},
      {"waits", "4,4,4,5,4,4,4,4,4,1, error= i-9 n3.000000 sh\xC3\xA9llo b0 i0 log="},
      {"range", "2, error=E_RANGE /steps/0: wait seconds must be 0..86400 i1 n2.500000 sh\xC3\xA9llo b0 i0 log="},
      {"novars", "5,1, error= log="},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = sample(c.name);
    char err[QUORL_MESSAGE_SIZE];
    QuorlFlowProgram *p = quorl_flow_load(bytes.data(), bytes.size(), registry, err);
    ASSERT_NE(p, nullptr) << err;
    EXPECT_EQ(artifact_fixture::run_transcript(p, &log), c.transcript);
    quorl_flow_program_free(p);
  }
}

TEST_F(ArtifactFlow, ZeroInstructionsPackAndLoad) {
  // In this flow a repeat of 0 times compiles to no instructions at all, although its body holds a
  // step.
  std::vector<uint8_t> bytes = sample("empty");
  ArtFlow f;
  ASSERT_TRUE(decode_flow(bytes, &f));
  EXPECT_EQ(f.counts[0], 5u);
  EXPECT_EQ(f.counts[1], 0u);
  EXPECT_EQ(f.counts[2], 0u);
  char err[QUORL_MESSAGE_SIZE];
  // Works without a registry although the flow was compiled with one, because nothing in it calls
  // a host function.
  QuorlFlowProgram *p = quorl_flow_load(bytes.data(), bytes.size(), nullptr, err);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_EQ(p->instruction_count, 0u);
  QuorlValue v;
  ASSERT_TRUE(quorl_flow_program_initial(p, "s", &v, err));
  // The length decides where the string ends. In the literal, \xA9 stops at the l because that is
  // not a hex digit; a letter from a to f there would be taken into the escape.
  EXPECT_EQ(std::string(v.payload.string, v.length), "h\xC3\xA9llo");
  QuorlFlowRunner *r = quorl_flow_runner_create(p, err);
  ASSERT_NE(r, nullptr) << err;
  EXPECT_EQ(quorl_flow_run(r), QUORL_FLOW_DONE);
  quorl_flow_runner_free(r);
  quorl_flow_program_free(p);
}

TEST_F(ArtifactFlow, PackingIsDeterministic) {
  for (const auto &s : artifact_fixture::sample_flows()) {
    SCOPED_TRACE(s.name);
    // Each side compiles and packs its own program, so bytes that depended on memory addresses or
    // uninitialised padding would show up as a difference.
    EXPECT_EQ(sample(s.name), sample(s.name));
  }
}

TEST_F(ArtifactFlow, RegistriesOnLoading) {
  // Compiled without a registry: loads without one and with one (retained, never called).
  std::string text = artifact_fixture::sample_flows()[0].text;
  // The counter flow uses built-in functions only, so it compiles with a null registry.
  QuorlFlowProgram *plain = compile(text, nullptr);
  ASSERT_NE(plain, nullptr);
  std::vector<uint8_t> bytes = pack(plain);
  char err[QUORL_MESSAGE_SIZE];
  QuorlFlowProgram *a = quorl_flow_load(bytes.data(), bytes.size(), nullptr, err);
  ASSERT_NE(a, nullptr) << err;
  EXPECT_EQ(quorl_flow_program_registry(a), nullptr);
  QuorlFlowProgram *b = quorl_flow_load(bytes.data(), bytes.size(), registry, err);
  ASSERT_NE(b, nullptr) << err;
  EXPECT_EQ(quorl_flow_program_registry(b), registry);
  // Freed before the loaded programs run, which shows that they share nothing with the program
  // they were packed from.
  quorl_flow_program_free(plain);
  // The order of the two runs is open, as C++ does not fix it. That does not matter: each run
  // clears the log and returns its transcript by value.
  EXPECT_EQ(artifact_fixture::run_transcript(b, &log), artifact_fixture::run_transcript(a, &log));
  EXPECT_EQ(log, "");
  quorl_flow_program_free(a);
  quorl_flow_program_free(b);  // releases its registry reference; TearDown frees the registry

  // Host calls need a registry that has them.
  std::vector<uint8_t> host = sample("host");
  // The message names app.fetch because the first step calls it; loading stops at the first
  // function it cannot find.
  EXPECT_EQ(load_error(host, nullptr), "E_ARTIFACT: no host function named app.fetch");
  std::string other_log;
  std::vector<QuorlHostFunction> fs = artifact_fixture::host_functions(&other_log);
  fs.erase(fs.begin() + 3);  // no app.upper
  QuorlHostRegistry *smaller = quorl_host_registry_prepare(fs.data(), fs.size(), err);
  ASSERT_NE(smaller, nullptr);
  // Fetch, emit and scale are still there, so the loader gets as far as the last step, which is
  // the one that calls app.upper.
  EXPECT_EQ(load_error(host, smaller), "E_ARTIFACT: no host function named app.upper");
  quorl_host_registry_free(smaller);

  // An open registry is refused after the header checks.
  QuorlHostRegistry *open = quorl_host_registry_create();
  EXPECT_EQ(load_error(host, open), "E_REGISTRY /: registry must be frozen");
  std::vector<uint8_t> damaged = host;
  // Flipping one bit always changes the byte, so the stored checksum no longer matches. With the
  // same open registry the damage is now reported instead, which pins the order of the two checks.
  damaged.back() ^= 1;
  EXPECT_EQ(load_error(damaged, open), "E_ARTIFACT: artifact is damaged");
  quorl_host_registry_free(open);
}

TEST_F(ArtifactFlow, PackArguments) {
  // Preset so that the empty string expected below proves that quorl_flow_pack clears the buffer,
  // even when it gets no program.
  char err[QUORL_MESSAGE_SIZE] = "stale";
  size_t size = 0;
  EXPECT_EQ(quorl_flow_pack(nullptr, &size, err), nullptr);
  EXPECT_STREQ(err, "");
  QuorlFlowProgram *p = compile(artifact_fixture::sample_flows()[0].text, registry);
  // Without a place for the size the call returns null, although the program itself could be
  // packed.
  EXPECT_EQ(quorl_flow_pack(p, nullptr, err), nullptr);
  quorl_flow_program_free(p);
  quorl_flow_pack_free(nullptr);
}

// A program made in memory whose distinct 4096-byte string literals pass 8 MiB.
TEST_F(ArtifactFlow, ProgramTooLargeForAnArtifact) {
  // 2100 literals of 4096 bytes are 8,601,600 bytes, just above the 8,388,608 of 8 MiB. Half of
  // them, 4,300,800 bytes, fit.
  const uint32_t count = 2100;
  QuorlFlowProgram *p = quorl_flow_program_allocate(1, count);
  ASSERT_NE(p, nullptr);
  // Two bytes: the letter and its terminating zero.
  std::memcpy(p->names[0], "s", 2);
  p->variables[0] = {p->names[0], QUORL_TYPE_STRING};
  p->initial[0].type = QUORL_TYPE_STRING;
  p->initial[0].payload.string = static_cast<char *>(std::calloc(1, 1));
  p->variable_count = 1;
  for (uint32_t i = 0; i < count; i++) {
    QuorlExpression *e = quorl_expression_allocate(1, 1);
    ASSERT_NE(e, nullptr);
    // The input repeats the flow's variable in name and type, because the loader refuses an
    // expression whose inputs are not the flow's variables; the second half of the test loads
    // these steps.
    std::memcpy(e->inputs[0].name, "s", 2);
    e->inputs[0].type = QUORL_TYPE_STRING;
    QuorlExpressionNode *n = &e->nodes[0];
    n->kind = QUORL_NODE_LITERAL;
    n->type = QUORL_TYPE_STRING;
    // Twelve bytes are the 11 characters of the path and the terminating zero.
    std::memcpy(n->path, "/expression", 12);
    char *text = static_cast<char *>(std::malloc(4097));
    // The four digits, 0000 to 2099, make each literal different, so no two can share one copy in
    // the pool. The zero that snprintf writes behind them is overwritten by the memset: 4 digits
    // and 4092 letters make 4096 bytes.
    std::snprintf(text, 4097, "%04u", i);
    std::memset(text + 4, 'a', 4092);
    text[4096] = 0;
    n->literal.type = QUORL_TYPE_STRING;
    n->literal.payload.string = text;
    n->literal.length = 4096;
    p->instructions[i] = QuorlFlowInstruction{QUORL_STEP_SET, 0, 0, e, "", "/steps/0"};
    // Raised after the slot is filled, so the count covers complete instructions only.
    p->instruction_count = i + 1;
  }
  char err[QUORL_MESSAGE_SIZE];
  size_t size = 0;
  EXPECT_EQ(quorl_flow_pack(p, &size, err), nullptr);
  EXPECT_STREQ(err, "E_ARTIFACT: program did not fit an artifact");
  // Half of it fits and loads back.
  p->instruction_count = count / 2;
  // With the count lowered to 1050 the packer sees just the first half of the same program, so
  // size is the only thing that differs from the refused attempt.
  uint8_t *bytes = quorl_flow_pack(p, &size, err);
  ASSERT_NE(bytes, nullptr) << err;
  // Restored before the program is freed at the end, so that the count again covers every
  // instruction built above.
  p->instruction_count = count;
  QuorlFlowProgram *loaded = quorl_flow_load(bytes, size, nullptr, err);
  ASSERT_NE(loaded, nullptr) << err;
  EXPECT_EQ(loaded->instruction_count, count / 2);
  quorl_flow_program_free(loaded);
  quorl_flow_pack_free(bytes);
  quorl_flow_program_free(p);
}

// One row of the table below: a single change to a decoded sample and what the loader must say
// about it. Rows do not build on each other. Many sit right at a limit: with 8 instructions a
// target of 8 loads and 9 is refused, and with 5 variables index 4 is the last valid one.
struct Edit {
  const char *name;
  // Either "waits" or "host"; the test treats any name other than "waits" as host.
  const char *flow;  // the sample edited
  // A plain function pointer, so the lambdas in the table cannot capture anything and work on
  // their argument alone.
  void (*edit)(ArtFlow *);
  const char *message;  // after "E_ARTIFACT: "; null: loads
};

// Instruction layouts the edits rely on (checked below):
// waits:  0 wait(e0) 1 wait_event go 2 set n(e1) 3 wait x(e2) 4 if b(e3) 5 wait_event never 6 jump 7 set x(e4)
// host:   0 invoke fetch->n(e0) 1 invoke emit->b(e1) 2 invoke emit(e2) 3 set x scale(e3) 4 set s upper(e4)
// counter: per pass: set i, set n, if, set s, jump, set b
const Edit kEdits[] = {
    // The loader's own checks, in reading order.
    {"257 variables", "waits", [](ArtFlow *f) { f->counts[0] = 257; }, "artifact larger than this build allows"},
    {"4097 instructions", "waits", [](ArtFlow *f) { f->counts[1] = 4097; }, "artifact larger than this build allows"},
    {"variable name of 65 bytes", "waits", [](ArtFlow *f) { f->variables[1].name = std::string(65, 'v'); },
     "string longer than the field that holds it"},
    {"variable of type 5", "waits", [](ArtFlow *f) { f->variables[1].type = 5; }, "variable of an unknown type"},
    {"variable of type 0", "waits", [](ArtFlow *f) { f->variables[1].type = 0; }, "variable of an unknown type"},
    {"initial value of another type", "waits", [](ArtFlow *f) { f->variables[0].initial = f->variables[2].initial; },
     "variable whose initial value is not its type"},
    {"initial string over 4096 bytes", "waits",
     [](ArtFlow *f) {
       f->variables[2].initial.text = std::string(4096, 'a');
       f->variables[2].initial.raw = true;  // the pool holds 4096 bytes; the value claims one more
       f->variables[2].initial.length = 4097;
     },
     "string value longer than this build allows"},
    {"step of kind 6", "waits", [](ArtFlow *f) { f->instructions[6].kind = 6; }, "step of an unknown kind"},
    {"step of kind -1", "waits", [](ArtFlow *f) { f->instructions[6].kind = -1; }, "step of an unknown kind"},
    {"variable at the variable count", "waits", [](ArtFlow *f) { f->instructions[2].variable = 5; },
     "step assigning a variable that is not declared"},
    {"target past the end", "waits", [](ArtFlow *f) { f->instructions[4].target = 9; }, "step continuing outside the program"},
    {"ordinal at the expression count", "waits", [](ArtFlow *f) { f->instructions[7].ordinal = 5; },
     "step naming an expression that is not there"},
    {"event name of 64 bytes", "waits", [](ArtFlow *f) { f->instructions[1].event = std::string(64, 'e'); },
     "string longer than the field that holds it"},
    {"step path of 192 bytes", "waits", [](ArtFlow *f) { f->instructions[1].path = std::string(192, 'p'); },
     "string longer than the field that holds it"},
    {"event wait without a name", "waits", [](ArtFlow *f) { f->instructions[1].event = ""; }, "event wait without a name"},
    {"one u32 after the records", "waits", [](ArtFlow *f) { f->trailing.push_back(0); }, "artifact carries bytes nothing reads"},
    {"a missing expression record", "waits", [](ArtFlow *f) { f->expressions.pop_back(); }, "artifact ends inside a record"},
    {"expression record refused", "host", [](ArtFlow *f) { f->expressions[4].nodes[1].name = "app.none"; },
     "no host function named app.none"},
    // Accepted as the format allows.
    {"variable index -7 means none", "host", [](ArtFlow *f) { f->instructions[2].variable = -7; }, nullptr},
    {"ordinals need not count up", "waits",
     [](ArtFlow *f) {
       // Five expression records still follow, yet a count of 100 with ordinal 99 loads. An
       // ordinal must be below the header's count, while the records themselves are taken in the
       // order of the steps.
       f->counts[2] = 100;
       f->instructions[7].ordinal = 99;
     },
     nullptr},
    {"a target at the program's end", "waits", [](ArtFlow *f) { f->instructions[6].target = 8; }, nullptr},
    // What the compilers emit, checked because a run relies on it.
    {"variable without a name", "waits", [](ArtFlow *f) { f->variables[1].name = ""; }, "variable whose name is not an identifier"},
    {"variable declared twice", "waits", [](ArtFlow *f) { f->variables[4].name = "n"; }, "variable declared twice"},
    {"initial number NaN", "waits",
     [](ArtFlow *f) {
       double v = std::nan("");
       // The payload of a number is the bit pattern of its double, so the NaN is copied in
       // bytewise; an assignment would convert the value to an integer instead.
       std::memcpy(&f->variables[1].initial.payload, &v, 8);
     },
     "variable whose initial number is not finite"},
    {"initial string not UTF-8", "waits", [](ArtFlow *f) { f->variables[2].initial.text = "\xFF"; },
     "variable whose initial string is not UTF-8"},
    {"event name with a blank", "waits", [](ArtFlow *f) { f->instructions[1].event = "g o"; },
     "event wait whose name is not an identifier"},
    {"event name on a set", "waits", [](ArtFlow *f) { f->instructions[2].event = "go"; }, "event name on a step that waits for none"},
    {"if jumping onto itself", "waits", [](ArtFlow *f) { f->instructions[4].target = 4; }, "step continuing backward or onto itself"},
    {"jump jumping backward", "waits", [](ArtFlow *f) { f->instructions[6].target = 0; }, "step continuing backward or onto itself"},
    {"if without its condition", "waits", [](ArtFlow *f) { f->instructions[4].ordinal = -1; },
     "step without the expression its kind needs"},
    {"wait without its seconds", "waits", [](ArtFlow *f) { f->instructions[0].ordinal = -1; },
     "step without the expression its kind needs"},
    {"jump with an expression", "waits", [](ArtFlow *f) { f->instructions[6].ordinal = 0; },
     "step with an expression its kind does not take"},
    {"event wait with an expression", "waits", [](ArtFlow *f) { f->instructions[1].ordinal = 0; },
     "step with an expression its kind does not take"},
    {"set without a variable", "waits", [](ArtFlow *f) { f->instructions[2].variable = -1; }, "assignment without a variable"},
    {"wait assigning a variable", "waits", [](ArtFlow *f) { f->instructions[3].variable = 1; },
     "step assigning a variable its kind does not assign"},
    {"number condition", "waits", [](ArtFlow *f) { f->expressions[3] = f->expressions[2]; }, "condition that is not bool"},
    {"bool seconds", "waits", [](ArtFlow *f) { f->expressions[2] = f->expressions[3]; }, "wait seconds that are not a number"},
    {"number stored in an int64", "waits", [](ArtFlow *f) { f->expressions[1] = f->expressions[4]; },
     "step storing a value its variable cannot hold"},
    {"string stored in a number", "host", [](ArtFlow *f) { f->expressions[3] = f->expressions[4]; },
     "step storing a value its variable cannot hold"},
    {"int64 host result stored in a bool", "host", [](ArtFlow *f) { f->instructions[0].variable = 3; },
     "step storing a value its variable cannot hold"},
    {"invocation in a set", "host", [](ArtFlow *f) { f->expressions[3] = f->expressions[2]; },
     "expression compiled for another kind of step"},
    {"pure expression in an invoke", "host", [](ArtFlow *f) { f->expressions[2] = f->expressions[3]; },
     "expression compiled for another kind of step"},
    {"inputs that are not the variables", "waits", [](ArtFlow *f) { f->expressions[0].inputs[4].first = "j"; },
     "expression whose inputs are not the flow's variables"},
    {"inputs of another type", "waits", [](ArtFlow *f) { f->expressions[0].inputs[4].second = QUORL_TYPE_NUMBER; },
     "expression whose inputs are not the flow's variables"},
    {"one input fewer", "waits",
     [](ArtFlow *f) {
       // The vector and the count shrink together. Otherwise a reader would still look for five
       // inputs and take the start of the next record for the fifth, and the edit would test
       // something else.
       f->expressions[0].inputs.pop_back();
       f->expressions[0].input_count = 4;
     },
     "expression whose inputs are not the flow's variables"},
};

TEST_F(ArtifactFlow, CraftedArtifacts) {
  ArtFlow waits = decoded("waits");
  // This check and those that follow pin the step layout the edits index into. If the compiler
  // starts to emit other instructions, the test stops here instead of failing row by row with
  // puzzling messages.
  ASSERT_EQ(waits.instructions.size(), 8u);
  ASSERT_EQ(waits.instructions[4].kind, static_cast<int32_t>(QUORL_STEP_IF));
  ASSERT_EQ(waits.instructions[6].kind, static_cast<int32_t>(QUORL_STEP_JUMP));
  ASSERT_EQ(waits.instructions[7].ordinal, 4);
  ArtFlow host = decoded("host");
  ASSERT_EQ(host.instructions.size(), 5u);
  ASSERT_EQ(host.instructions[3].kind, static_cast<int32_t>(QUORL_STEP_SET));
  // The second emit of the host flow has no "store", which the packer writes as -1.
  ASSERT_EQ(host.instructions[2].variable, -1);
  for (const Edit &c : kEdits) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, so that no edit carries over into the next.
    ArtFlow f = std::strcmp(c.flow, "waits") == 0 ? waits : host;
    // Loading the unchanged fields first shows that decoding and encoding alone do no damage, so a
    // refusal after the edit is due to the edit.
    EXPECT_EQ(load_error(encode_flow(f), registry), "") << "the unedited artifact must load";
    c.edit(&f);
    std::string got = load_error(encode_flow(f), registry);
    // A null message becomes the empty string, which load_error returns for an artifact that
    // loads.
    EXPECT_EQ(got, c.message ? std::string("E_ARTIFACT: ") + c.message : std::string());
  }
}

// The if of waits given host's app.emit(7) record: as an invocation it is the wrong kind of
// expression; marked as a plain expression, its writing call is refused.
TEST_F(ArtifactFlow, WritingCallAsACondition) {
  ArtFlow f = decoded("waits");
  ArtFlow host = decoded("host");
  // The record fits in here because both samples declare the same five variables, and its strings
  // were copied out on decoding, so they are put into the new pool.
  f.expressions[3] = host.expressions[2];
  EXPECT_EQ(load_error(encode_flow(f), registry), "E_ARTIFACT: expression compiled for another kind of step");
  // Clearing the mark gets the record past the check on the kind of step, so the next refusal
  // comes from comparing the recorded call with the registry's app.emit.
  f.expressions[3].invocation = 0;
  EXPECT_EQ(load_error(encode_flow(f), registry),
            "E_ARTIFACT: host function app.emit is not the one this was compiled against");
}

TEST_F(ArtifactFlow, VariableIndexMinusSevenLoadsAsNone) {
  ArtFlow f = decoded("host");
  f.instructions[2].variable = -7;
  std::vector<uint8_t> bytes = encode_flow(f);
  char err[QUORL_MESSAGE_SIZE];
  QuorlFlowProgram *p = quorl_flow_load(bytes.data(), bytes.size(), registry, err);
  ASSERT_NE(p, nullptr) << err;
  // The loader turns any negative index into -1. The -7 is gone from the program, which is why
  // packing it again gives the bytes of the untouched sample.
  EXPECT_EQ(p->instructions[2].variable, -1);
  EXPECT_EQ(pack(p), sample("host"));
  quorl_flow_program_free(p);
}

TEST_F(ArtifactFlow, RulePackArtifactIsRefused) {
  ArtFlow f = decoded("waits");
  // Only the kind in the header differs: the records are those of a valid flow and the artifact is
  // finished in the usual way, so the message can come from the kind alone.
  EXPECT_EQ(load_error(encode_flow(f, QUORL_ARTIFACT_RULES), registry),
            "E_ARTIFACT: a rule pack where a flow artifact was expected");
}

// One set step whose value has 256 nodes (a tree of math.add under one math.neg), repeated in
// the artifact: 64 copies are the 16384 nodes a program may have, 65 are refused.
TEST_F(ArtifactFlow, NodeTotalOfAProgram) {
  std::vector<std::string> level;
  // Counting the nodes: 128 variables need 127 additions to become one value, and the negation on
  // top makes 128 + 127 + 1 = 256.
  for (int i = 0; i < 128; i++) level.push_back(artifact_fixture::var("n"));
  while (level.size() > 1) {
    std::vector<std::string> next;
    // Pairs neighbours, so every pass halves the list: 128, 64, and so on down to 1 after seven
    // passes. Starting from a power of two keeps the length even, so i + 1 is always a valid
    // index. The tree also stays shallow, which a chain of 127 additions would not.
    for (size_t i = 0; i < level.size(); i += 2) next.push_back(artifact_fixture::call("math.add", level[i] + "," + level[i + 1]));
    level = next;
  }
  std::string value = artifact_fixture::call("math.neg", level[0]);
  std::string text = artifact_fixture::flow_text(artifact_fixture::variables_text(),
                                                 R"({"op":"set","var":"n","value":)" + value + "}");
  QuorlFlowProgram *p = compile(text, registry);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->instruction_count, 1u);
  // The arithmetic below rests on this: 64 copies of 256 nodes are exactly 16384, and 65 copies
  // are 16640.
  ASSERT_EQ(quorl_expression_node_count(p->instructions[0].expression), 256u);
  ArtFlow one;
  ASSERT_TRUE(decode_flow(pack(p), &one));
  quorl_flow_program_free(p);
  for (uint32_t copies : {64u, 65u}) {
    SCOPED_TRACE(copies);
    ArtFlow f = one;
    f.instructions.clear();
    f.expressions.clear();
    for (uint32_t i = 0; i < copies; i++) {
      f.instructions.push_back(one.instructions[0]);
      // Each step gets its own ordinal and, in the next line, its own copy of the record, because
      // the loader reads one record for each step that has an expression.
      f.instructions.back().ordinal = static_cast<int32_t>(i);
      f.expressions.push_back(one.expressions[0]);
    }
    // The encoder writes these counts as they stand, so they have to follow the new sizes of the
    // two vectors.
    f.counts[1] = f.counts[2] = copies;
    EXPECT_EQ(load_error(encode_flow(f), registry),
              copies == 64 ? "" : "E_ARTIFACT: expression nodes beyond what this build allows");
  }
}

// The fuzz target's seeds are the packed sample flows; QUORL_WRITE_ARTIFACT_SEEDS=1 rewrites them.
TEST_F(ArtifactFlow, FuzzSeedsAreThePackedSamples) {
  const std::string dir = std::string(QUORL_SOURCE_ROOT) + "/fuzz/flow/corpus/artifact_fuzz/";
  const char *write = std::getenv("QUORL_WRITE_ARTIFACT_SEEDS");
  for (const auto &s : artifact_fixture::sample_flows()) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> bytes = sample(s.name);
    std::string path = dir + s.name + ".qofl";
    // Only the exact value 1 rewrites the seeds; any other value, or none, compares them.
    if (write && std::strcmp(write, "1") == 0) {
      // Binary mode, because text mode would change newline bytes inside the artifact on some
      // platforms.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good()) << path;
      // Skips the comparison, so a run that rewrites the seeds says nothing about whether the old
      // ones matched.
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing seed " << path;
    // The extra parentheses around the first argument keep C++ from reading this line as the
    // declaration of a function. The stream-buffer iterators deliver every byte and skip no white
    // space.
    std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seed, bytes) << "the artifact format or a sample flow changed; rewrite the seeds on purpose";
  }
}

}  // namespace
