// Flow variables as JSON (export, update, replace) and snapshots (capture, restore, growth),
// with their refusals, their all-or-nothing rule and the busy guard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flow/quorl_flow.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_flow_vars.h"
#include "flow/quorl_registry.h"

namespace {

// What a host callback sees when it reaches back into its own runner.
struct Probe {
  // The test sets both pointers before the run; the snapshot has to hold a capture already, since
  // a restore from an empty one is refused for another reason.
  QuorlFlowRunner *runner = nullptr;
  QuorlFlowSnapshot *snapshot = nullptr;
  // The start value -1 differs from both outcomes, so an expected 0 or 1 also proves that the
  // callback ran and got as far as that call.
  int export_null = -1, update_ok = -1, create_null = -1, capture_ok = -1, restore_ok = -1;
  // Two buffers, because the update comes right after the export and would overwrite its message
  // before the test could compare it.
  char export_err[QUORL_MESSAGE_SIZE] = {}, update_err[QUORL_MESSAGE_SIZE] = {};
};

// Runs inside quorl_flow_run on the very runner it calls back into. It records the outcomes in
// Probe for the test to check after the run, and goes through all five operations whatever the
// earlier ones gave.
int probe_cb(QuorlHostCall *call) {
  Probe *p = static_cast<Probe *>(quorl_host_user_data(call));
  char *text = quorl_flow_export_json(p->runner, nullptr, p->export_err);
  p->export_null = text == nullptr;
  // Null is the expected case here and the call accepts it; freeing without a check means that an
  // unexpected export does not leak as well.
  quorl_flow_json_free(text);
  p->update_ok = quorl_flow_update_json(p->runner, "{}", 2, p->update_err);
  QuorlFlowSnapshot *s = quorl_flow_snapshot_create(p->runner);
  p->create_null = s == nullptr;
  quorl_flow_snapshot_free(s);
  p->capture_ok = quorl_flow_snapshot_capture(p->snapshot, p->runner);
  p->restore_ok = quorl_flow_snapshot_restore(p->runner, p->snapshot);
  // The callback reports success although its inner calls were refused, so the run can still reach
  // DONE.
  return quorl_host_return_bool(call, 1);
}

// Declaration order counts: exports follow it and quorl_flow_set_at takes an index. The last two
// variables are the strings, so s is string 0 and owns rooms[0] of a runner.
const char *kVars =
    R"({"name":"n","type":"int64","initial":"0"},{"name":"x","type":"number","initial":"0"},)"
    R"({"name":"b","type":"bool","initial":false},{"name":"s","type":"string","initial":"0123456789"},)"
    R"({"name":"t","type":"string","initial":"0123456789"})";

// One set step, n = n + 1. The int64 literal is a decimal string in the flow text, the same form
// that the JSON export uses for n.
const char *kAddOne = R"({"op":"set","var":"n","value":{"call":"math.add","args":[{"var":"n"},{"literal":{"type":"int64","value":"1"}}]}})";

// Wraps the two lists in a version 2 flow text and compiles it. The registry may be null when the
// steps call no host function. A failed compile is recorded here but does not stop the test, so
// the caller must check for null, and it must free the program.
QuorlFlowProgram *compile(const std::string &vars, const std::string &steps, QuorlHostRegistry *registry) {
  std::string text = R"({"version":2,"kind":"flow","name":"t","variables":[)" + vars + R"(],"steps":[)" + steps + "]}";
  char err[QUORL_MESSAGE_SIZE];
  QuorlFlowProgram *p = quorl_flow_compile(text.data(), text.size(), registry, err);
  EXPECT_NE(p, nullptr) << err;
  return p;
}

// Gives each test a runner that has not started, on a five-step flow. As the three additions are
// separated by two waits, the value of n tells how far a run has come: 1 at the timed wait, 2 at
// the event wait, 3 when done.
class FlowVars : public ::testing::Test {
 protected:
  void SetUp() override {
    QuorlHostFunction f = {};
    f.name = "test.probe";
    f.description = "reaches back into its runner";
    f.result_type = QUORL_TYPE_BOOL;
    f.effect = QUORL_EFFECT_READS;
    f.callback = probe_cb;
    // The registry keeps this pointer for the callback, so it must point at the fixture member,
    // which outlives the registry, and not at a local of SetUp.
    f.user_data = &probe;
    registry = quorl_host_registry_prepare(&f, 1, err);
    ASSERT_NE(registry, nullptr) << err;
    // n += 1; wait 1 s; n += 1; wait for "go"; n += 1
    program = compile(kVars, std::string(kAddOne) +
                                 R"(,{"op":"wait","seconds":{"literal":{"type":"number","value":"1"}}},)" + kAddOne +
                                 R"(,{"op":"wait_event","event":"go"},)" + kAddOne,
                      registry);
    ASSERT_NE(program, nullptr);
    runner = quorl_flow_runner_create(program, err);
    ASSERT_NE(runner, nullptr) << err;
  }
  void TearDown() override {
    // Users go before what they use: runner, program, registry. A test that has already released
    // the first two sets the pointers to null, and these calls then do nothing.
    quorl_flow_runner_free(runner);
    quorl_flow_program_free(program);
    quorl_host_registry_free(registry);
  }
  std::string exported(QuorlFlowRunner *r) {
    // 99 is a marker: if the export did not write the length, the comparison with strlen below
    // would fail for these short texts.
    size_t length = 99;
    char *text = quorl_flow_export_json(r, &length, err);
    EXPECT_NE(text, nullptr) << err;
    // The expectation above does not leave the function, so null has to be caught before the
    // string is built from it.
    if (!text) return "";
    std::string s(text, length);
    EXPECT_EQ(std::strlen(text), length);
    quorl_flow_json_free(text);
    return s;
  }
  // Both helpers act on the fixture's runner and share err with exported(), so a message must be
  // compared before the next call that may write to err.
  int update(const std::string &json) { return quorl_flow_update_json(runner, json.data(), json.size(), err); }
  int replace(const std::string &json) { return quorl_flow_replace_json(runner, json.data(), json.size(), err); }

  Probe probe;
  QuorlHostRegistry *registry = nullptr;
  QuorlFlowProgram *program = nullptr;
  QuorlFlowRunner *runner = nullptr;
  char err[QUORL_MESSAGE_SIZE] = {};
};

// What a runner exports before any write or step. int64 and number values are quoted decimal
// strings while bool is a bare JSON value; replace() accepts this same text.
const char *kInitial = R"({"n":"0","x":"0","b":false,"s":"0123456789","t":"0123456789"})";

TEST_F(FlowVars, ExportWritesDeclarationOrderAndDecimalStrings) {
  EXPECT_EQ(exported(runner), kInitial);
  ASSERT_TRUE(update(R"({"s":"a","b":true,"x":"0.1","n":"-5"})")) << err;
  // Numbers print with 17 significant digits, enough to identify a double, so 0.1 comes back as
  // 0.10000000000000001. t was not in the update and keeps its value.
  EXPECT_EQ(exported(runner), R"({"n":"-5","x":"0.10000000000000001","b":true,"s":"a","t":"0123456789"})");
  ASSERT_TRUE(update(R"({"n":"-9223372036854775808","x":"1e300","s":"\u00e9\"\\"})")) << err;
  EXPECT_EQ(exported(runner),
            "{\"n\":\"-9223372036854775808\",\"x\":\"1.0000000000000001e+300\",\"b\":true,\"s\":\"\xC3\xA9\\\"\\\\\",\"t\":\"0123456789\"}");
}

TEST_F(FlowVars, ExportRoundTripsThroughReplace) {
  // Values that a careless conversion would spoil: the highest int64, a negative number with a
  // large negative exponent, an empty string and a surrogate pair, which is one character outside
  // the 16-bit range.
  ASSERT_TRUE(update(R"({"n":"9223372036854775807","x":"-2.5e-300","b":true,"s":"","t":"\ud83d\ude00 ok"})")) << err;
  std::string first = exported(runner);
  QuorlFlowRunner *other = quorl_flow_runner_create(program, err);
  ASSERT_NE(other, nullptr) << err;
  // Replace insists on each declared variable, so success here also shows that the export left
  // none out.
  ASSERT_TRUE(quorl_flow_replace_json(other, first.data(), first.size(), err)) << err;
  EXPECT_EQ(exported(other), first);
  QuorlValue v;
  ASSERT_TRUE(quorl_flow_read(other, "x", &v, err));
  // Exact equality is intended: the 17 printed digits must read back as the same double, not as a
  // near one.
  EXPECT_EQ(v.payload.number, -2.5e-300);
  quorl_flow_runner_free(other);
}

TEST_F(FlowVars, WriteRefusalsChangeNothing) {
  // One byte more than the 4096 that a string variable may hold; the quotes are JSON syntax and do
  // not count.
  const std::string long_string = "\"" + std::string(4097, 'a') + "\"";
  // Two rows set n correctly before the member that fails: the unknown q and the 4097-byte string.
  // They show that the whole text is checked before any of it takes effect, since n must still be
  // 0 afterwards.
  const struct {
    const char *name;
    std::string json;
    const char *error;
  } cases[] = {
      {"not an object", "[1]", "E_TYPE: root must be an object"},
      {"not JSON", "{", "E_JSON: invalid JSON"},
      {"duplicate member", R"({"n":"1","n":"2"})", "E_KEY: duplicate object member"},
      {"unknown member after a good one", R"({"n":"1","q":"2"})", "E_VARIABLE /variables: unknown variable in JSON"},
      {"int64 as a JSON number", R"({"n":1})", "E_TYPE /variables/n: expected in-range decimal int64 string"},
      {"int64 one past the maximum", R"({"n":"9223372036854775808"})", "E_TYPE /variables/n: expected in-range decimal int64 string"},
      {"int64 with a blank", R"({"n":" 1"})", "E_TYPE /variables/n: expected in-range decimal int64 string"},
      {"number as a JSON number", R"({"x":0.5})", "E_TYPE /variables/x: expected finite decimal number string"},
      {"number that overflows", R"({"x":"1e999"})", "E_TYPE /variables/x: expected finite decimal number string"},
      {"number word", R"({"x":"inf"})", "E_TYPE /variables/x: expected finite decimal number string"},
      {"bool as a string", R"({"b":"true"})", "E_TYPE /variables/b: expected JSON bool"},
      {"string as a number", R"({"s":5})", "E_TYPE /variables/s: expected JSON string"},
      {"string null", R"({"s":null})", "E_TYPE /variables/s: expected JSON string"},
      {"string of 4097 bytes", R"({"n":"7","s":)" + long_string + "}", "E_LIMIT /variables/s: string bytes"},
  };
  // All cases share one runner, and the export is compared after each, so a change that slips
  // through is reported under the case that made it.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(update(c.json), 0);
    EXPECT_STREQ(err, c.error);
    EXPECT_EQ(exported(runner), kInitial);
  }
}

TEST_F(FlowVars, UpdateKeepsOthersReplaceNeedsAll) {
  ASSERT_TRUE(update(R"({"n":"4"})")) << err;
  EXPECT_EQ(exported(runner), R"({"n":"4","x":"0","b":false,"s":"0123456789","t":"0123456789"})");
  // An empty object is a valid update that changes nothing; the exports compared below still show
  // n as 4.
  ASSERT_TRUE(update("{}")) << err;
  // Replace is refused both for too few members (t is missing here) and for too many (u is extra
  // below), with the same message.
  EXPECT_EQ(replace(R"({"n":"1","x":"1","b":true,"s":"s"})"), 0);
  EXPECT_STREQ(err, "E_VARIABLE /variables: replace requires every declared variable");
  EXPECT_EQ(replace(R"({"n":"1","x":"1","b":true,"s":"s","t":"t","u":"u"})"), 0);
  EXPECT_STREQ(err, "E_VARIABLE /variables: replace requires every declared variable");
  EXPECT_EQ(exported(runner), R"({"n":"4","x":"0","b":false,"s":"0123456789","t":"0123456789"})");
  // Members may come in another order than the declarations; the export returns to declaration
  // order.
  ASSERT_TRUE(replace(R"({"t":"t","s":"s","b":true,"x":"1","n":"1"})")) << err;
  EXPECT_EQ(exported(runner), R"({"n":"1","x":"1","b":true,"s":"s","t":"t"})");
}

TEST_F(FlowVars, WritesNeedReadyExportWorksInAnyStatus) {
  // The run performs the first addition and stops at the one-second wait, so n is 1 and the runner
  // is no longer READY.
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_WAITING);
  EXPECT_EQ(update(R"({"n":"4"})"), 0);
  EXPECT_STREQ(err, "E_STATE /variables: JSON writes require idle READY runner");
  // One full second ends the wait, and the same call goes on through the second addition to the
  // event wait.
  EXPECT_EQ(quorl_flow_tick(runner, 1), QUORL_FLOW_WAITING_EVENT);
  EXPECT_EQ(quorl_flow_event(runner, "go"), QUORL_FLOW_DONE);
  // DONE is refused just like WAITING: a finished runner does not count as READY, even with a
  // complete and valid text.
  EXPECT_EQ(replace(kInitial), 0);
  EXPECT_STREQ(err, "E_STATE /variables: JSON writes require idle READY runner");
  // Three additions from 0. The refused update to 4 and the refused replace have left no trace.
  EXPECT_EQ(exported(runner), R"({"n":"3","x":"0","b":false,"s":"0123456789","t":"0123456789"})");
  EXPECT_EQ(quorl_flow_update_json(nullptr, "{}", 2, err), 0);
  EXPECT_STREQ(err, "E_STATE /variables: JSON writes require idle READY runner");
  // Starts nonzero to prove that a refused export sets the length to 0 and does not merely leave
  // it alone.
  size_t length = 5;
  EXPECT_EQ(quorl_flow_export_json(nullptr, &length, err), nullptr);
  EXPECT_STREQ(err, "E_STATE /variables: JSON export requires idle runner");
  EXPECT_EQ(length, 0u);
  quorl_flow_json_free(nullptr);
}

// Builds its own flows, because the number of string variables decides the result. Fifteen strings
// take 15 * 4096 = 61440 bytes, leaving 4096 for names and punctuation; sixteen take 65536 with
// their contents alone.
TEST(FlowVarsExport, TextOver64KiBIsRefused) {
  // Sixteen strings of 4096 bytes print to more than 65536 bytes; fifteen fit.
  for (int count : {15, 16}) {
    SCOPED_TRACE(count);
    std::string vars, json = "{";
    for (int i = 0; i < count; i++) {
      // The comma operator puts both separators under the one condition, so the two lists stay
      // free of a leading comma.
      if (i) vars += ",", json += ",";
      vars += R"({"name":"v)" + std::to_string(i) + R"(","type":"string","initial":""})";
    }
    // The step is there to give the flow a body; the flow is not run, so the runner stays READY
    // while the variables are set.
    QuorlFlowProgram *p = compile(vars, R"({"op":"wait_event","event":"a"})", nullptr);
    ASSERT_NE(p, nullptr);
    char err[QUORL_MESSAGE_SIZE];
    QuorlFlowRunner *r = quorl_flow_runner_create(p, err);
    ASSERT_NE(r, nullptr) << err;
    std::string big(4096, 'w');
    for (int i = 0; i < count; i++) {
      QuorlValue v = {QUORL_TYPE_STRING, {}, big.size()};
      v.payload.string = big.data();
      // The index i matches variable "vi", as the variables were declared in this order. 4096
      // bytes is the longest string allowed.
      ASSERT_TRUE(quorl_flow_set_at(r, i, &v, err)) << err;
    }
    size_t length = 1;
    char *text = quorl_flow_export_json(r, &length, err);
    if (count == 15) {
      ASSERT_NE(text, nullptr) << err;
      EXPECT_EQ(length, std::strlen(text));
    } else {
      EXPECT_EQ(text, nullptr);
      EXPECT_STREQ(err, "E_LIMIT /variables: snapshot JSON bytes");
      EXPECT_EQ(length, 0u);
    }
    // For sixteen strings text is null here, which the call accepts.
    quorl_flow_json_free(text);
    quorl_flow_runner_free(r);
    quorl_flow_program_free(p);
  }
}

TEST_F(FlowVars, SnapshotRestoresStateAndRunContinues) {
  QuorlFlowSnapshot *snap = quorl_flow_snapshot_create(runner);
  ASSERT_NE(snap, nullptr);
  // A snapshot that was just created holds no state yet, so restoring from it is refused and the
  // runner stays READY for the run below.
  EXPECT_EQ(quorl_flow_snapshot_restore(runner, snap), 0);  // never captured
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_WAITING);
  // Uses up a quarter of the one-second wait, so that the capture falls in the middle of a step
  // with 0.75 s left.
  EXPECT_EQ(quorl_flow_tick(runner, 0.25), QUORL_FLOW_WAITING);
  ASSERT_TRUE(update("{}") == 0);  // not READY
  // Unlike a JSON write, a capture is allowed while the runner waits.
  ASSERT_TRUE(quorl_flow_snapshot_capture(snap, runner));
  EXPECT_EQ(quorl_flow_tick(runner, 1), QUORL_FLOW_WAITING_EVENT);
  EXPECT_EQ(quorl_flow_event(runner, "go"), QUORL_FLOW_DONE);
  std::string done = exported(runner);

  ASSERT_TRUE(quorl_flow_snapshot_restore(runner, snap));
  EXPECT_EQ(quorl_flow_status(runner), QUORL_FLOW_WAITING);
  // Step 0 is the first addition and step 1 the timed wait, so the runner is back inside the wait.
  EXPECT_EQ(runner->pc, 1u);
  EXPECT_DOUBLE_EQ(quorl_flow_remaining(runner), 0.75);
  EXPECT_EQ(exported(runner), R"({"n":"1","x":"0","b":false,"s":"0123456789","t":"0123456789"})");
  // Exactly the remaining time is enough. Had the restore started the wait afresh, 0.75 s would
  // not end it.
  EXPECT_EQ(quorl_flow_tick(runner, 0.75), QUORL_FLOW_WAITING_EVENT);
  EXPECT_EQ(quorl_flow_event(runner, "go"), QUORL_FLOW_DONE);
  EXPECT_EQ(exported(runner), done);

  // Into another runner of the same program, as many times as wanted.
  QuorlFlowRunner *other = quorl_flow_runner_create(program, err);
  ASSERT_NE(other, nullptr) << err;
  // The second pass restores over a runner that has moved on to the event wait, which shows that a
  // restore neither uses up the snapshot nor needs a READY target.
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(quorl_flow_snapshot_restore(other, snap));
    EXPECT_EQ(quorl_flow_tick(other, 1), QUORL_FLOW_WAITING_EVENT);
  }
  quorl_flow_runner_free(other);
  quorl_flow_snapshot_free(snap);
}

TEST_F(FlowVars, SnapshotCarriesTheErrorText) {
  // n starts at 0, so the step divides 0 by 0 and fails with an execution error at step 0.
  QuorlFlowProgram *p = compile(kVars, R"({"op":"set","var":"n","value":{"call":"math.div","args":[{"var":"n"},{"var":"n"}]}})", nullptr);
  ASSERT_NE(p, nullptr);
  QuorlFlowRunner *r = quorl_flow_runner_create(p, err);
  ASSERT_NE(r, nullptr) << err;
  QuorlFlowSnapshot *snap = quorl_flow_snapshot_create(r);
  ASSERT_NE(snap, nullptr);
  ASSERT_TRUE(quorl_flow_snapshot_capture(snap, r));  // READY, no error
  EXPECT_EQ(quorl_flow_run(r), QUORL_FLOW_ERROR);
  std::string error = quorl_flow_error(r);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the wording open.
  EXPECT_EQ(error.rfind("E_EXECUTION /steps/0: ", 0), 0u) << error;
  // A second snapshot for the failed state, because capturing into snap would overwrite the READY
  // state that is restored first.
  QuorlFlowSnapshot *failed = quorl_flow_snapshot_create(r);
  ASSERT_TRUE(quorl_flow_snapshot_capture(failed, r));
  ASSERT_TRUE(quorl_flow_snapshot_restore(r, snap));
  EXPECT_EQ(quorl_flow_status(r), QUORL_FLOW_READY);
  // Going back to READY must clear the error text too; the later restore then has to bring it back
  // from the snapshot, as the runner no longer holds it.
  EXPECT_STREQ(quorl_flow_error(r), "");
  ASSERT_TRUE(quorl_flow_snapshot_restore(r, failed));
  EXPECT_EQ(quorl_flow_status(r), QUORL_FLOW_ERROR);
  EXPECT_EQ(quorl_flow_error(r), error);
  quorl_flow_snapshot_free(failed);
  quorl_flow_snapshot_free(snap);
  quorl_flow_runner_free(r);
  quorl_flow_program_free(p);
}

TEST_F(FlowVars, SnapshotRefusals) {
  // The same variables in a separate compile: snapshots are tied to the program object itself, not
  // to a matching set of variables.
  QuorlFlowProgram *p = compile(kVars, kAddOne, nullptr);
  ASSERT_NE(p, nullptr);
  QuorlFlowRunner *stranger = quorl_flow_runner_create(p, err);
  ASSERT_NE(stranger, nullptr) << err;
  QuorlFlowSnapshot *snap = quorl_flow_snapshot_create(runner);
  ASSERT_NE(snap, nullptr);
  ASSERT_TRUE(quorl_flow_snapshot_capture(snap, runner));
  EXPECT_EQ(quorl_flow_snapshot_restore(stranger, snap), 0);  // another program
  EXPECT_EQ(quorl_flow_snapshot_capture(snap, stranger), 0);
  EXPECT_EQ(quorl_flow_snapshot_restore(nullptr, snap), 0);
  EXPECT_EQ(quorl_flow_snapshot_restore(runner, nullptr), 0);
  EXPECT_EQ(quorl_flow_snapshot_capture(nullptr, runner), 0);
  EXPECT_EQ(quorl_flow_snapshot_capture(snap, nullptr), 0);
  EXPECT_EQ(quorl_flow_snapshot_create(nullptr), nullptr);
  EXPECT_EQ(quorl_flow_snapshot_bytes(nullptr), 0u);
  quorl_flow_snapshot_free(nullptr);

  // Three at this point: the compile, the fixture's runner and snap. The count is forced to its
  // maximum so that a new snapshot cannot take a reference.
  uint32_t saved = program->references;
  program->references = QUORL_FLOW_REFERENCE_MAX;
  EXPECT_EQ(quorl_flow_snapshot_create(runner), nullptr);
  // Must be put back before anything is freed, or the releases would count down from the false
  // value and the program would not be freed.
  program->references = saved;
  quorl_flow_snapshot_free(snap);
  // Freeing snap gives back its one reference, 3 to 2.
  EXPECT_EQ(program->references, saved - 1);
  quorl_flow_runner_free(stranger);
  quorl_flow_program_free(p);
}

TEST_F(FlowVars, SnapshotKeepsItsProgramAlive) {
  QuorlFlowSnapshot *snap = quorl_flow_snapshot_create(runner);
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(program->references, 3u);  // compile, runner, snapshot
  quorl_flow_runner_free(runner);
  // This gives up one reference and does not destroy the program. The snapshot still holds the
  // last one, so the pointer stays usable below.
  quorl_flow_program_free(program);
  // Stops TearDown from freeing the runner a second time.
  runner = nullptr;
  EXPECT_EQ(program->references, 1u);
  QuorlFlowRunner *r = quorl_flow_runner_create(program, err);
  ASSERT_NE(r, nullptr) << err;
  ASSERT_TRUE(quorl_flow_snapshot_capture(snap, r));
  // The new runner had raised the count to 2. This release makes it 1, and freeing the runner
  // makes it 0, which ends the program.
  quorl_flow_snapshot_free(snap);
  quorl_flow_runner_free(r);
  program = nullptr;  // the last holder freed it
}

TEST_F(FlowVars, SnapshotStringsGrowOnlyWhenNeeded) {
  QuorlFlowSnapshot *snap = quorl_flow_snapshot_create(runner);
  ASSERT_NE(snap, nullptr);
  size_t small = quorl_flow_snapshot_bytes(snap);  // two rooms of 64
  // The initial strings need 2 * (10 + 1) = 22 bytes with their terminators, well within 128, so
  // the block keeps its size.
  ASSERT_TRUE(quorl_flow_snapshot_capture(snap, runner));
  EXPECT_EQ(quorl_flow_snapshot_bytes(snap), small);

  // Two strings of 2500 bytes: 5002 bytes of strings, more than the 128 the block holds.
  std::string a(2500, 'a'), b(2500, 'b');
  ASSERT_TRUE(update("{\"s\":\"" + a + "\",\"t\":\"" + b + "\"}")) << err;
  ASSERT_TRUE(quorl_flow_snapshot_capture(snap, runner));
  size_t grown = quorl_flow_snapshot_bytes(snap);
  // The new block has room for the strings as they are: 2 * (2500 + 1) = 5002 replaces the former
  // 128, with the rest of the size unchanged.
  EXPECT_EQ(grown, small - 128 + 5002);
  ASSERT_TRUE(quorl_flow_snapshot_capture(snap, runner));
  EXPECT_EQ(quorl_flow_snapshot_bytes(snap), grown);
  std::string expected = exported(runner);

  // A fresh runner has rooms of 64; restore grows them.
  QuorlFlowRunner *fresh = quorl_flow_runner_create(program, err);
  ASSERT_NE(fresh, nullptr) << err;
  ASSERT_TRUE(quorl_flow_snapshot_restore(fresh, snap));
  EXPECT_EQ(exported(fresh), expected);
  // A runner's room grows in larger steps than a snapshot does: 2501 bytes are needed and the room
  // becomes 4096.
  EXPECT_EQ(fresh->rooms[0].capacity, 4096u);
  // Shorter strings later fit the block as it is.
  ASSERT_TRUE(update(R"({"s":"x","t":"y"})")) << err;
  ASSERT_TRUE(quorl_flow_snapshot_capture(snap, runner));
  // The block does not shrink, so later captures of long strings can reuse it.
  EXPECT_EQ(quorl_flow_snapshot_bytes(snap), grown);
  ASSERT_TRUE(quorl_flow_snapshot_restore(fresh, snap));
  EXPECT_EQ(exported(fresh), R"({"n":"0","x":"0","b":false,"s":"x","t":"y"})");
  quorl_flow_runner_free(fresh);
  quorl_flow_snapshot_free(snap);
}

TEST_F(FlowVars, BusyRunnerRefusesJsonAndSnapshots) {
  // Needs the fixture's registry, where test.probe is registered with the fixture's probe as its
  // user data.
  QuorlFlowProgram *p = compile(kVars, R"({"op":"invoke","call":"test.probe","args":[]})", registry);
  ASSERT_NE(p, nullptr);
  QuorlFlowRunner *r = quorl_flow_runner_create(p, err);
  ASSERT_NE(r, nullptr) << err;
  probe.runner = r;
  // Created and captured before the run, since both are refused inside the callback; the restore
  // tried there then has a valid state and can fail only because the runner is busy.
  probe.snapshot = quorl_flow_snapshot_create(r);
  ASSERT_TRUE(quorl_flow_snapshot_capture(probe.snapshot, r));
  // The refused calls inside the callback must not turn the run itself into an error.
  EXPECT_EQ(quorl_flow_run(r), QUORL_FLOW_DONE) << quorl_flow_error(r);
  EXPECT_EQ(probe.export_null, 1);
  EXPECT_STREQ(probe.export_err, "E_STATE /variables: JSON export requires idle runner");
  EXPECT_EQ(probe.update_ok, 0);
  EXPECT_STREQ(probe.update_err, "E_STATE /variables: JSON writes require idle READY runner");
  EXPECT_EQ(probe.create_null, 1);
  EXPECT_EQ(probe.capture_ok, 0);
  EXPECT_EQ(probe.restore_ok, 0);
  quorl_flow_snapshot_free(probe.snapshot);
  quorl_flow_runner_free(r);
  quorl_flow_program_free(p);
}

}  // namespace
