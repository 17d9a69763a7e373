// The engine API: programs from source and artifact with their refusals and the event check,
// instances with bound callbacks, fresh runs per dispatch, wait/signal/advance cycles, cancel,
// reads, snapshots, and busy guards against calls from a host callback on the same instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "flow/engine.h"
#include "tests/flow/host_function.h"

namespace {

struct Host;

// What a callback on a running instance saw when it called back into the engine.
struct Reentry {
  // -1 marks a call that was never made; the engine's answers compared with these fields are 0 or
  // 1.
  int dispatch = -1, advance = -1, signal = -1, read = -1, cancel = -1, shutdown = -1;
  int capture = -1, restore = -1;
  // Starts true, the opposite of the expected result, so a callback that never ran cannot pass for
  // a refused snapshot.
  bool snapshot_made = true;
  std::string dispatch_err, read_err;
};

// The callbacks get this object's address as user data, so it has to stay in place for as long as
// an instance may run them.
struct Host {
  const char *tag = "";             // which host's callbacks ran
  std::vector<int64_t> emitted;     // test.emit arguments
  std::vector<std::string> tags;    // tag of the host seen by each test.emit
  EngineInstance *instance = nullptr;
  // Stays null until a test creates it. The fixture frees it in TearDown, so a test must not free
  // it as well.
  EngineSnapshot *snapshot = nullptr;
  Reentry reentry;
};

int emit_cb(QuorlHostCall *call) {
  Host *h = static_cast<Host *>(quorl_host_user_data(call));
  h->emitted.push_back(quorl_host_arg_int64(call, 0));
  h->tags.push_back(h->tag);
  return quorl_host_return_bool(call, 1);
}

// The code and text come back inside the flow's own message, after the path of the failing step:
// "E_EXECUTION /steps/1: E_TEST /expression: no luck".
int fail_cb(QuorlHostCall *call) { return quorl_host_error(call, "E_TEST", "no luck"); }

// Tries the instance's calls from inside its own run and records the answers for the test to judge
// later. The run must survive this and go on with the next step.
int reenter_cb(QuorlHostCall *call) {
  Host *h = static_cast<Host *>(quorl_host_user_data(call));
  Reentry &r = h->reentry;
  char err[QUORL_MESSAGE_SIZE];
  r.dispatch = engine_dispatch(h->instance, nullptr, 0, err);
  // Copied at once, because the calls that follow share the buffer; read_err is saved for the same
  // reason.
  r.dispatch_err = err;
  r.advance = engine_advance(h->instance, 1.0, err);
  r.signal = engine_signal(h->instance, "a", err);
  QuorlValue v;
  r.read = engine_read(h->instance, "n", &v, err);
  r.read_err = err;
  r.cancel = engine_cancel(h->instance);
  // Several calls below still use the instance, so they depend on this one being refused and
  // freeing nothing.
  r.shutdown = engine_shutdown(h->instance);
  EngineSnapshot *s = engine_snapshot_create(h->instance);
  r.snapshot_made = s != nullptr;
  engine_snapshot_free(s);
  // On a run before the test has made its snapshot this pointer is null, which capture and restore
  // answer with 0.
  r.capture = engine_snapshot_capture(h->snapshot, h->instance);
  r.restore = engine_snapshot_restore(h->instance, h->snapshot);
  return quorl_host_return_bool(call, 1);
}

using host_function::writer;

// The order matters to PackAndLoad, which passes a count of 1 to offer test.emit alone and starts
// one entry later to leave it out.
std::vector<QuorlHostFunction> functions(Host *h) {
  return {writer("test.emit", 1, emit_cb, h), writer("test.fail", 0, fail_cb, h),
          writer("test.reenter", 0, reenter_cb, h)};
}

// Wraps comma-separated JSON steps in a document with three variables: n = 0, s = "start" and x =
// 0. Steps are numbered from 0 in error paths, so the second one given is /steps/1.
std::string flow(const std::string &steps) {
  return R"({"version":2,"kind":"flow","name":"t","variables":[)"
         R"({"name":"n","type":"int64","initial":"0"},{"name":"s","type":"string","initial":"start"},)"
         R"({"name":"x","type":"number","initial":"0"}],"steps":[)" +
         steps + "]}";
}

const char *kAddOne =
    R"({"op":"set","var":"n","value":{"call":"math.add","args":[{"var":"n"},{"literal":{"type":"int64","value":"1"}}]}})";
// Passes the current n to the host and has no "store", so the bool that emit_cb returns goes into
// no variable.
const char *kEmit = R"({"op":"invoke","call":"test.emit","args":[{"var":"n"}]})";
const char *kFail = R"({"op":"invoke","call":"test.fail","args":[]})";
const char *kReenter = R"({"op":"invoke","call":"test.reenter","args":[]})";
const char *kWaitA = R"({"op":"wait_event","event":"a"})";

// The seconds are text because the document writes number literals as strings: wait("1") gives
// "value":"1".
std::string wait(const char *seconds) {
  return std::string(R"({"op":"wait","seconds":{"literal":{"type":"number","value":")") + seconds + "\"}}}";
}

// The name is kept as a pointer and may be null, which one of the refusal cases needs. Length is
// 0, as it has no meaning for an integer.
EngineInput int_input(const char *name, int64_t v) {
  EngineInput in = {name, {QUORL_TYPE_INT64, {}, 0}};
  in.value.payload.int64 = v;
  return in;
}

// Points at the caller's text without copying it, so the text must live until the dispatch that
// takes the input has returned.
EngineInput string_input(const char *name, const char *text) {
  EngineInput in = {name, {QUORL_TYPE_STRING, {}, std::strlen(text)}};
  in.value.payload.string = text;
  return in;
}

class Engine : public ::testing::Test {
 protected:
  // Shutdown returns 0 for an instance that is still running, so expecting 1 also checks that no
  // test leaves one busy. Anything a test frees by itself must first be kept out of these lists,
  // or it would be freed twice.
  void TearDown() override {
    engine_snapshot_free(host_.snapshot);
    for (EngineInstance *i : instances_) EXPECT_EQ(engine_shutdown(i), 1);
    for (EngineProgram *p : programs_) engine_program_free(p);
  }

  // The configuration points into source_ and functions_, and a second call replaces both. A
  // configuration from an earlier call must therefore not be used after a later one, and a test
  // that edits it starts again from a fresh Config.
  EngineConfig Config(const std::string &document) {
    source_ = document;
    functions_ = functions(&host_);
    EngineConfig c = {};
    c.source = source_.c_str();
    c.source_length = source_.size();
    c.functions = functions_.data();
    c.function_count = functions_.size();
    return c;
  }

  EngineProgram *Compile(const std::string &document) {
    EngineConfig c = Config(document);
    EngineProgram *p = engine_program_compile(&c, err_);
    // EXPECT lets the function return null after a failure, as ASSERT needs a void function. The
    // callers assert on the result before using it.
    EXPECT_NE(p, nullptr) << err_;
    if (p) programs_.push_back(p);
    return p;
  }

  // An instance with no bindings of its own; host_.instance points at it.
  EngineInstance *Start(const std::string &steps) {
    EngineConfig c = Config(flow(steps));
    EngineInstance *i = engine_init(&c, err_);
    EXPECT_NE(i, nullptr) << err_;
    if (i) instances_.push_back(i);
    // reenter_cb finds the instance through this pointer, since it cannot be known when the
    // functions are registered.
    host_.instance = i;
    return i;
  }

  int64_t ReadN(EngineInstance *i) {
    // Zeroed so that a failed read returns 0 and not whatever was on the stack.
    QuorlValue v = {};
    EXPECT_EQ(engine_read(i, "n", &v, err_), 1) << err_;
    EXPECT_EQ(v.type, QUORL_TYPE_INT64);
    return v.payload.int64;
  }

  Host host_;
  std::string source_;
  std::vector<QuorlHostFunction> functions_;
  std::vector<EngineInstance *> instances_;
  std::vector<EngineProgram *> programs_;
  // Filled with text so that a successful call has to clear it: the first check for "" fails if
  // the engine leaves the buffer alone.
  char err_[QUORL_MESSAGE_SIZE] = "stale";
};

TEST_F(Engine, EachDispatchStartsFromTheInitialValues) {
  EngineInstance *i = Start(std::string(kAddOne) + "," + kEmit);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_NONE);
  // The first run starts from n = 41 and ends at 42. The second gets no inputs, so n goes from its
  // initial 0 to 1 and s returns to "start": neither results nor inputs carry over.
  const EngineInput in[] = {int_input("n", 41), string_input("s", "given")};
  ASSERT_EQ(engine_dispatch(i, in, 2, err_), 1) << err_;
  EXPECT_STREQ(err_, "");
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_DONE);
  EXPECT_EQ(ReadN(i), 42);
  QuorlValue s = {};
  ASSERT_EQ(engine_read(i, "s", &s, err_), 1);
  EXPECT_EQ(std::string(s.payload.string, s.length), "given");
  ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1) << err_;
  EXPECT_EQ(ReadN(i), 1);
  ASSERT_EQ(engine_read(i, "s", &s, err_), 1);
  EXPECT_EQ(std::string(s.payload.string, s.length), "start");
  EXPECT_EQ(host_.emitted, (std::vector<int64_t>{42, 1}));
  EXPECT_EQ(engine_read(i, "pointer_x", &s, err_), 0);
  EXPECT_STREQ(err_, "E_VARIABLE /variables: unknown variable");
}

TEST_F(Engine, RefusedDispatchesCountNoCompletedRun) {
  // All 257 inputs have the same name, yet the expected message is the one for the list. The count
  // is therefore checked before duplicates are looked for.
  std::vector<EngineInput> many(257);
  for (size_t k = 0; k < many.size(); k++) many[k] = int_input("n", 1);
  const EngineInput undeclared[] = {int_input("n", 1), int_input("pointer_x", 3)};
  // The two n inputs are kept apart by s, so comparing neighbours alone would not find them.
  const EngineInput twice[] = {int_input("n", 1), string_input("s", "x"), int_input("n", 2)};
  const EngineInput unnamed[] = {int_input(nullptr, 1)};
  const EngineInput mistyped[] = {int_input("s", 1)};
  // 0xC3 opens a two-byte UTF-8 sequence, and with a length of 1 its second byte is not part of
  // the string. The type is right, so the contents are what is refused.
  const char bad_utf8[] = {'\xC3', '\0'};
  EngineInput broken = string_input("s", bad_utf8);
  broken.value.length = 1;
  static const char *const kTypeError = "E_TYPE /variables: ";
  const struct {
    const char *name;
    const EngineInput *inputs;
    size_t count;
    const char *error;  // exact, or a prefix when it ends in ": "
  } cases[] = {
      {"undeclared input", undeclared, 2, "E_VARIABLE /variables: unknown variable"},
      {"same name twice", twice, 3, "E_INPUT: duplicate input"},
      {"input without a name", unnamed, 1, "E_INPUT: missing input name"},
      {"null list with a count", nullptr, 1, "E_INPUT: invalid input list"},
      {"more than 256 inputs", many.data(), many.size(), "E_INPUT: invalid input list"},
      {"value of another type", mistyped, 1, kTypeError},
      {"string that is not UTF-8", &broken, 1, "E_STRING /variables: "},
  };
  EngineInstance *i = Start(kAddOne);
  ASSERT_NE(i, nullptr);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A good dispatch goes first in each round so that there is a completed run to lose. The
    // refused one must then drop it: status goes from DONE to NONE and n can no longer be read.
    ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1) << err_;
    ASSERT_EQ(engine_status(i), ENGINE_STATUS_DONE);
    EXPECT_EQ(engine_dispatch(i, c.inputs, c.count, err_), 0);
    std::string expected = c.error;
    // The ending ": " marks an expected text as a prefix, for messages whose remainder is not
    // fixed here. The length test guards the subtraction for very short strings.
    if (expected.size() > 2 && expected.compare(expected.size() - 2, 2, ": ") == 0) {
      EXPECT_EQ(std::string(err_).substr(0, expected.size()), expected) << err_;
    } else {
      EXPECT_STREQ(err_, c.error);
    }
    EXPECT_EQ(engine_status(i), ENGINE_STATUS_NONE);
    QuorlValue v;
    EXPECT_EQ(engine_read(i, "n", &v, err_), 0);
    EXPECT_STREQ(err_, "E_STATE: no completed engine dispatch");
  }
  ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1) << err_;  // still usable
  EXPECT_EQ(ReadN(i), 1);
}

// Kept state goes round: strings read after one dispatch are the next dispatch's inputs, here
// crossed between two variables and longer than the rooms' first size, so the reset and the
// other input's store would overwrite them if they were not copied first.
TEST_F(Engine, StringsReadBackAreTheNextDispatchsInputs) {
  // Written out because the test needs two string variables to cross and flow() declares just one.
  const std::string doc =
      R"({"version":2,"kind":"flow","name":"t","variables":[)"
      R"({"name":"a","type":"string","initial":"first"},{"name":"b","type":"string","initial":""}],)"
      R"("steps":[{"op":"set","var":"a","value":{"call":"string.concat","args":[{"var":"a"},)"
      R"({"literal":{"type":"string","value":"+"}}]}}]})";
  EngineConfig c = Config(doc);
  EngineInstance *i = engine_init(&c, err_);
  ASSERT_NE(i, nullptr) << err_;
  instances_.push_back(i);
  const std::string long_text(100, 'x');
  const EngineInput first[] = {string_input("a", "kept"), string_input("b", long_text.c_str())};
  ASSERT_EQ(engine_dispatch(i, first, 2, err_), 1) << err_;
  std::string expect_a = "kept+", expect_b = long_text;
  // Trace, with X for the hundred x's: round 0 reads a = "kept+", b = X; round 1 reads a = X+, b =
  // "kept+"; round 2 reads a = "kept++", b = X+. The long and the short text thus change places
  // each time.
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    QuorlValue a = {}, b = {};
    ASSERT_EQ(engine_read(i, "a", &a, err_), 1) << err_;
    ASSERT_EQ(engine_read(i, "b", &b, err_), 1) << err_;
    EXPECT_EQ(std::string(a.payload.string, a.length), expect_a);
    EXPECT_EQ(std::string(b.payload.string, b.length), expect_b);
    // The values go back in exactly as engine_read gave them. Copying them into std::string here
    // would hide the overlap that the test is about.
    const EngineInput crossed[] = {{"a", b}, {"b", a}};
    ASSERT_EQ(engine_dispatch(i, crossed, 2, err_), 1) << err_;
    // The old a has to be saved before it is replaced, since it becomes the next b without a "+".
    std::string was_a = expect_a;
    expect_a = expect_b + "+";
    expect_b = was_a;
  }
}

TEST_F(Engine, FailedRunPassesTheFlowMessage) {
  EngineInstance *i = Start(std::string(kAddOne) + "," + kFail);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(engine_dispatch(i, nullptr, 0, err_), 0);
  // Step 0 had already raised n when step 1 failed. A failure within the dispatch itself still
  // leaves no completed dispatch, so that 1 cannot be read.
  EXPECT_STREQ(err_, "E_EXECUTION /steps/1: E_TEST /expression: no luck");
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_NONE);
  QuorlValue v;
  EXPECT_EQ(engine_read(i, "n", &v, err_), 0);
}

TEST_F(Engine, WaitSignalAndAdvanceCycle) {
  // Steps: 0 waits for "a", 1 adds, 2 sleeps one second, 3 adds, 4 emits. Each signal or advance
  // runs on to the next wait or to the end, so n is 0, then 1 while sleeping, then 2.
  EngineInstance *i = Start(std::string(kWaitA) + "," + kAddOne + "," + wait("1") + "," + kAddOne + "," + kEmit);
  ASSERT_NE(i, nullptr);
  // Reaching a wait is enough for the dispatch to succeed and for its variables to be readable.
  ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1) << err_;
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_WAITING_EVENT);
  EXPECT_STREQ(engine_waiting_event(i), "a");
  EXPECT_EQ(engine_advance(i, 5.0, err_), 1);  // not sleeping: nothing happens
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_WAITING_EVENT);
  EXPECT_EQ(engine_signal(i, "b", err_), 1);  // another event is dropped
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_WAITING_EVENT);
  EXPECT_EQ(ReadN(i), 0);
  EXPECT_EQ(engine_signal(i, "a", err_), 1) << err_;
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_SLEEPING);
  EXPECT_EQ(engine_waiting_event(i), nullptr);
  EXPECT_EQ(ReadN(i), 1);
  EXPECT_EQ(engine_signal(i, "a", err_), 1);  // not waiting for an event: nothing happens
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_SLEEPING);
  // NaN is neither below 0 nor above 10 in a comparison, so a check written as two such tests
  // would let it through. A refused value must not use up any of the sleep either.
  static const double kRefused[] = {11.0, -0.5, std::nan("")};
  for (double s : kRefused) {
    SCOPED_TRACE(s);
    EXPECT_EQ(engine_advance(i, s, err_), 0);
    EXPECT_STREQ(err_, "E_INPUT: seconds must be 0..10");
    EXPECT_EQ(engine_status(i), ENGINE_STATUS_SLEEPING);
  }
  // 0.5 is exact in binary, so two halves make exactly 1.0 and the sleep ends without a rounding
  // error. After the first half the run must still be asleep.
  EXPECT_EQ(engine_advance(i, 0.5, err_), 1) << err_;
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_SLEEPING);
  EXPECT_EQ(engine_advance(i, 0.5, err_), 1) << err_;
  EXPECT_STREQ(err_, "");
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_DONE);
  EXPECT_EQ(ReadN(i), 2);
  EXPECT_EQ(host_.emitted, (std::vector<int64_t>{2}));
  EXPECT_EQ(engine_signal(i, "a", err_), 1);  // an ended run ignores both
  EXPECT_EQ(engine_advance(i, 1.0, err_), 1);
  EXPECT_EQ(engine_advance(i, 11.0, err_), 0);  // the range is checked even then
  EXPECT_STREQ(err_, "E_INPUT: seconds must be 0..10");
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_DONE);
}

TEST_F(Engine, CallsWithoutACompletedDispatch) {
  EngineInstance *i = Start(kWaitA);
  ASSERT_NE(i, nullptr);
  // The instance exists but has not been dispatched, and signal needs a dispatch to act on. Its
  // message is the same as for a null engine.
  EXPECT_EQ(engine_signal(i, "a", err_), 0);
  EXPECT_STREQ(err_, "E_STATE: no suspended script");
  EXPECT_EQ(engine_advance(i, 11.0, err_), 0);  // the state comes first
  EXPECT_STREQ(err_, "E_STATE: no suspended script");
  EXPECT_EQ(engine_waiting_event(i), nullptr);
  ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1);
  // The run is now waiting for "a", so it is the null name that is refused. This differs from a
  // name that does not match, which is dropped with a result of 1.
  EXPECT_EQ(engine_signal(i, nullptr, err_), 0);
  EXPECT_STREQ(err_, "E_STATE: no suspended script");

  QuorlValue v;
  EXPECT_EQ(engine_dispatch(nullptr, nullptr, 0, err_), 0);
  EXPECT_STREQ(err_, "E_STATE: engine missing or busy");
  EXPECT_EQ(engine_status(nullptr), ENGINE_STATUS_NONE);
  EXPECT_EQ(engine_advance(nullptr, 1.0, err_), 0);
  EXPECT_STREQ(err_, "E_STATE: no suspended script");
  EXPECT_EQ(engine_signal(nullptr, "a", err_), 0);
  EXPECT_EQ(engine_read(nullptr, "n", &v, err_), 0);
  EXPECT_STREQ(err_, "E_STATE: no completed engine dispatch");
  EXPECT_EQ(engine_waiting_event(nullptr), nullptr);
  EXPECT_EQ(engine_cancel(nullptr), 0);
  // With no engine there is nothing to cancel, hence the 0 above, but shutdown has nothing left to
  // do and so succeeds.
  EXPECT_EQ(engine_shutdown(nullptr), 1);
}

TEST_F(Engine, FailureInsideAdvanceKeepsTheVariablesReadable) {
  EngineInstance *i = Start(std::string(kAddOne) + "," + wait("1") + "," + kAddOne + "," + kFail);
  ASSERT_NE(i, nullptr);
  ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1) << err_;
  // Two seconds cover the one-second wait at step 1. Step 2 raises n to 2, then step 3 fails. The
  // dispatch had already completed at the wait, which is why n stays readable here and not in
  // FailedRunPassesTheFlowMessage.
  EXPECT_EQ(engine_advance(i, 2.0, err_), 0);
  EXPECT_STREQ(err_, "E_EXECUTION /steps/3: E_TEST /expression: no luck");
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_NONE);
  EXPECT_EQ(ReadN(i), 2);
}

TEST_F(Engine, CancelEndsTheRunAndKeepsTheDispatch) {
  EngineInstance *i = Start(std::string(kAddOne) + "," + kWaitA + "," + kAddOne);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(engine_cancel(i), 1);  // a fresh runner is READY
  ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1) << err_;
  EXPECT_EQ(engine_cancel(i), 1);
  // Cancel takes the status to NONE, as a failed dispatch does, but the variables stay readable.
  // Status alone therefore does not say whether engine_read will work.
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_NONE);
  // The run is already over, so a second cancel finds nothing to end and returns 0.
  EXPECT_EQ(engine_cancel(i), 0);
  EXPECT_EQ(engine_waiting_event(i), nullptr);
  EXPECT_EQ(engine_signal(i, "a", err_), 1);  // no longer waiting: nothing happens
  // Still 1: the add behind the wait must not run after a cancel, even when the awaited event
  // arrives.
  EXPECT_EQ(ReadN(i), 1);
}

TEST_F(Engine, HostCallbackCannotReenterItsInstance) {
  EngineInstance *i = Start(std::string(kAddOne) + "," + kReenter + "," + kAddOne);
  ASSERT_NE(i, nullptr);
  ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1) << err_;  // a completed dispatch exists
  host_.snapshot = engine_snapshot_create(i);
  ASSERT_NE(host_.snapshot, nullptr);
  // Filled beforehand because restoring an empty snapshot fails anyway. With contents in it, the
  // refusal inside the callback can be put down to the busy instance.
  ASSERT_EQ(engine_snapshot_capture(host_.snapshot, i), 1);
  // The first dispatch ran the callback too, before the snapshot existed. Clearing its answers
  // leaves those of the second run for the checks below.
  host_.reentry = Reentry();
  ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1) << err_;
  const Reentry &r = host_.reentry;
  EXPECT_EQ(r.dispatch, 0);
  EXPECT_EQ(r.dispatch_err, "E_STATE: engine missing or busy");
  EXPECT_EQ(r.advance, 0);
  EXPECT_EQ(r.signal, 0);
  // Reads are refused during a run even though an earlier dispatch had completed. The rules API
  // differs here and allows them.
  EXPECT_EQ(r.read, 0);
  EXPECT_EQ(r.read_err, "E_STATE: no completed engine dispatch");
  EXPECT_EQ(r.cancel, 0);
  EXPECT_EQ(r.shutdown, 0);  // nothing freed: the run goes on
  EXPECT_FALSE(r.snapshot_made);
  EXPECT_EQ(r.capture, 0);
  EXPECT_EQ(r.restore, 0);
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_DONE);
  // One add before the callback and one after it: 2 shows that the run went on past the refused
  // calls.
  EXPECT_EQ(ReadN(i), 2);
}

TEST_F(Engine, SnapshotsCarryTheCompletedDispatch) {
  EngineInstance *i = Start(std::string(kAddOne) + "," + kWaitA + "," + kAddOne);
  ASSERT_NE(i, nullptr);
  // Creating an engine snapshot just makes room for one; unlike a rules snapshot it is empty until
  // the first capture, and restoring it before then returns 0.
  EngineSnapshot *before = engine_snapshot_create(i);
  EngineSnapshot *waiting = engine_snapshot_create(i);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(waiting, nullptr);
  EXPECT_GT(engine_snapshot_bytes(waiting), sizeof(void *));
  EXPECT_EQ(engine_snapshot_restore(i, before), 0);  // nothing captured yet
  ASSERT_EQ(engine_snapshot_capture(before, i), 1);
  ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1) << err_;
  // Taken with n = 1 and the run waiting for "a". The signal then moves the instance on to n = 2,
  // so the restore has both a variable and a position to take back.
  ASSERT_EQ(engine_snapshot_capture(waiting, i), 1);
  ASSERT_EQ(engine_signal(i, "a", err_), 1);
  EXPECT_EQ(ReadN(i), 2);

  ASSERT_EQ(engine_snapshot_restore(i, waiting), 1);
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_WAITING_EVENT);
  EXPECT_STREQ(engine_waiting_event(i), "a");
  EXPECT_EQ(ReadN(i), 1);
  // The restored run has to be live and not just readable: the same signal carries it from 1 to 2
  // a second time.
  ASSERT_EQ(engine_signal(i, "a", err_), 1);
  EXPECT_EQ(ReadN(i), 2);

  // The absence of a dispatch is state as well. Restoring it makes the variables unreadable again,
  // although the instance has run since.
  ASSERT_EQ(engine_snapshot_restore(i, before), 1);  // taken before any dispatch
  EXPECT_EQ(engine_status(i), ENGINE_STATUS_NONE);
  QuorlValue v;
  EXPECT_EQ(engine_read(i, "n", &v, err_), 0);
  EXPECT_STREQ(err_, "E_STATE: no completed engine dispatch");

  EXPECT_EQ(engine_snapshot_create(nullptr), nullptr);
  EXPECT_EQ(engine_snapshot_capture(nullptr, i), 0);
  EXPECT_EQ(engine_snapshot_capture(before, nullptr), 0);
  EXPECT_EQ(engine_snapshot_restore(nullptr, before), 0);
  EXPECT_EQ(engine_snapshot_restore(i, nullptr), 0);
  EXPECT_EQ(engine_snapshot_bytes(nullptr), 0u);
  engine_snapshot_free(nullptr);
  engine_snapshot_free(before);
  engine_snapshot_free(waiting);
}

TEST_F(Engine, ProgramConfigurationRefusals) {
  // One array serves two rows: all 257 entries exceed the limit, while the first two alone are
  // within it and clash because they share a name.
  std::vector<QuorlHostFunction> many(257, writer("test.emit", 1, emit_cb, &host_));
  const char *events[] = {"a"};
  const struct {
    const char *name;
    // A plain function pointer, so the lambdas cannot capture anything and get the local arrays as
    // parameters.
    void (*edit)(EngineConfig &, const QuorlHostFunction *many, const char *const *events);
    const char *error;
  } cases[] = {
      {"more than 256 functions",
       [](EngineConfig &c, const QuorlHostFunction *m, const char *const *) {
         c.functions = m;
         c.function_count = 257;
       },
       "E_LIMIT: 257 functions exceed the registry limit of 256"},
      {"no source", [](EngineConfig &c, const QuorlHostFunction *, const char *const *) { c.source = nullptr; },
       "E_CONFIG: invalid engine configuration"},
      {"zero length", [](EngineConfig &c, const QuorlHostFunction *, const char *const *) { c.source_length = 0; },
       "E_CONFIG: invalid engine configuration"},
      {"null functions with a count",
       [](EngineConfig &c, const QuorlHostFunction *, const char *const *) { c.functions = nullptr; },
       "E_CONFIG: invalid engine configuration"},
      {"null events with a count",
       [](EngineConfig &c, const QuorlHostFunction *, const char *const *) { c.event_count = 1; },
       "E_CONFIG: invalid engine configuration"},
      {"events lack the awaited one",
       [](EngineConfig &c, const QuorlHostFunction *, const char *const *e) {
         // Static because the configuration keeps the pointer and is used after the lambda has
         // returned.
         static const char *const kOther[] = {nullptr, "b"};
         (void)e;
         c.events = kOther;
         c.event_count = 2;
       },
       "E_EVENT: Unknown event: a"},
      {"a given empty list refuses any wait",
       [](EngineConfig &c, const QuorlHostFunction *, const char *const *e) {
         // The pointer is not null, so this is a list with no entries and the wait for "a" is
         // refused, even though "a" sits in the array. A null pointer with a count of 0 would mean
         // no check.
         c.events = e;
         c.event_count = 0;
       },
       "E_EVENT: Unknown event: a"},
      {"duplicate host function",
       [](EngineConfig &c, const QuorlHostFunction *m, const char *const *) {
         c.functions = m;
         c.function_count = 2;
       },
       nullptr},  // the registry's own message
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so one row's edit does not reach the next. Before the edit it is
    // valid: the flow waits for "a" and calls test.emit, which gives both the event check and the
    // registry something to refuse.
    EngineConfig config = Config(flow(std::string(kWaitA) + "," + kEmit));
    c.edit(config, many.data(), events);
    EXPECT_EQ(engine_program_compile(&config, err_), nullptr);
    if (c.error) {
      EXPECT_STREQ(err_, c.error);
    } else {
      EXPECT_NE(std::strstr(err_, "E_DUPLICATE /registry"), nullptr) << err_;
    }
    // engine_init goes from source to instance in one call and must refuse the same
    // configurations.
    EXPECT_EQ(engine_init(&config, err_), nullptr);
  }
  EXPECT_EQ(engine_program_compile(nullptr, err_), nullptr);
  EXPECT_STREQ(err_, "E_CONFIG: invalid engine configuration");
  EngineConfig bad = Config(R"({"version":2})");
  EXPECT_EQ(engine_program_compile(&bad, err_), nullptr);
  EXPECT_EQ(std::string(err_).substr(0, 9), "E_SCHEMA ") << err_;
}

TEST_F(Engine, EventCheckAcceptsListedAndUnlistedWaits) {
  // Null entries are skipped, and the order of the names need not follow the order of the waits.
  const char *listed[] = {nullptr, "b", "a"};
  const char *none[] = {nullptr};
  struct Case {
    const char *name;
    const char *const *events;
    uint64_t count;
    std::string steps;
  };
  const Case cases[] = {
      {"no list means no check", nullptr, 0, kWaitA},
      {"listed after a null entry", listed, 3, std::string(kWaitA) + R"(,{"op":"wait_event","event":"b"})"},
      {"a flow without waits passes a list of nulls", none, 1, kAddOne},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EngineConfig config = Config(flow(c.steps));
    config.events = c.events;
    config.event_count = c.count;
    EngineProgram *p = engine_program_compile(&config, err_);
    EXPECT_NE(p, nullptr) << err_;
    // Success has to leave an empty message, not just a program.
    EXPECT_STREQ(err_, "");
    engine_program_free(p);
  }
  engine_program_free(nullptr);
}

TEST_F(Engine, InstancesBindTheirOwnCallbacks) {
  EngineProgram *p = Compile(flow(std::string(kAddOne) + "," + kEmit));
  ASSERT_NE(p, nullptr);
  host_.tag = "compiled";
  Host other;
  other.tag = "bound";
  // The program was compiled with test.emit bound to host_; this list swaps in other for one
  // instance. test.unused is unknown to the program and is passed over.
  std::vector<QuorlHostFunction> own = {writer("test.emit", 1, emit_cb, &other),
                                        writer("test.unused", 0, fail_cb, &other)};
  EngineInstance *bound = engine_instance_create(p, own.data(), own.size(), err_);
  ASSERT_NE(bound, nullptr) << err_;
  instances_.push_back(bound);
  // No bindings means the callbacks given at compile time, so this instance reports to host_.
  EngineInstance *plain = engine_instance_create(p, nullptr, 0, err_);
  ASSERT_NE(plain, nullptr) << err_;
  instances_.push_back(plain);
  // Emptied because the program is freed by hand on the next line, and TearDown would otherwise
  // free it again.
  programs_.clear();
  engine_program_free(p);  // the instances keep the flow program
  ASSERT_EQ(engine_dispatch(bound, nullptr, 0, err_), 1) << err_;
  ASSERT_EQ(engine_dispatch(plain, nullptr, 0, err_), 1) << err_;
  // Each host must see its own run and not the other's, although both instances come from one
  // program.
  EXPECT_EQ(other.tags, (std::vector<std::string>{"bound"}));
  EXPECT_EQ(host_.tags, (std::vector<std::string>{"compiled"}));
}

TEST_F(Engine, InstanceRefusals) {
  EngineProgram *p = Compile(flow(kEmit));
  ASSERT_NE(p, nullptr);
  QuorlHostFunction changed = writer("test.emit", 1, emit_cb, &host_);
  // The name still matches but the parameter type does not. A binding can exchange the callback,
  // not the signature.
  changed.parameter_types[0] = QUORL_TYPE_NUMBER;
  EXPECT_EQ(engine_instance_create(p, &changed, 1, err_), nullptr);
  EXPECT_NE(std::strstr(err_, "/registry"), nullptr) << err_;
  EXPECT_EQ(engine_instance_create(nullptr, nullptr, 0, err_), nullptr);
  EXPECT_STREQ(err_, "E_CONFIG: invalid engine binding");
  EXPECT_EQ(engine_instance_create(p, nullptr, 2, err_), nullptr);
  EXPECT_STREQ(err_, "E_CONFIG: invalid engine binding");
  // These entries also have the changed signature and share one name, yet the limit is what gets
  // reported, so the count is checked first.
  std::vector<QuorlHostFunction> many(257, changed);
  EXPECT_EQ(engine_instance_create(p, many.data(), many.size(), err_), nullptr);
  EXPECT_STREQ(err_, "E_LIMIT: 257 functions exceed the registry limit of 256");
  // Binding only a function the flow does not call leaves test.emit unbound: the runner refuses.
  QuorlHostFunction unrelated = writer("test.other", 0, fail_cb, &host_);
  EXPECT_EQ(engine_instance_create(p, &unrelated, 1, err_), nullptr);
  // The wording is left open; the refusal just has to come with some message.
  EXPECT_NE(err_[0], '\0');
}

TEST_F(Engine, BindingsTheProgramDidNotRegisterAreIgnored) {
  EngineConfig config = Config(flow(kAddOne));
  // Compiles without host functions, while functions_ stays filled by Config and is offered as
  // bindings below. The program knows none of those names, so none of them can be an error.
  config.functions = nullptr;
  config.function_count = 0;
  EngineProgram *p = engine_program_compile(&config, err_);
  ASSERT_NE(p, nullptr) << err_;
  programs_.push_back(p);
  EngineInstance *i = engine_instance_create(p, functions_.data(), functions_.size(), err_);
  ASSERT_NE(i, nullptr) << err_;
  instances_.push_back(i);
  ASSERT_EQ(engine_dispatch(i, nullptr, 0, err_), 1) << err_;
  EXPECT_EQ(ReadN(i), 1);
}

TEST_F(Engine, PackAndLoad) {
  const std::string document = flow(std::string(kWaitA) + "," + kAddOne + "," + kEmit);
  EngineProgram *p = Compile(document);
  ASSERT_NE(p, nullptr);
  size_t length = 0;
  uint8_t *bytes = engine_program_pack(p, &length, err_);
  ASSERT_NE(bytes, nullptr) << err_;
  EngineConfig config = Config(document);
  config.source = nullptr;  // an artifact needs no source
  config.source_length = 0;
  EngineProgram *loaded = engine_program_load(&config, bytes, length, err_);
  ASSERT_NE(loaded, nullptr) << err_;
  programs_.push_back(loaded);
  size_t again_length = 0;
  uint8_t *again = engine_program_pack(loaded, &again_length, err_);
  ASSERT_NE(again, nullptr) << err_;
  // Comparing whole strings covers both length and contents, and zero bytes inside the artifact do
  // not end the comparison early.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(again), again_length),
            std::string(reinterpret_cast<char *>(bytes), length));
  engine_program_pack_free(again);

  // Without bindings the instance uses the callbacks from the configuration given to the load.
  // That is why the emitted value ends up in host_.
  EngineInstance *i = engine_instance_create(loaded, nullptr, 0, err_);
  ASSERT_NE(i, nullptr) << err_;
  instances_.push_back(i);
  const EngineInput in[] = {int_input("n", 9)};
  ASSERT_EQ(engine_dispatch(i, in, 1, err_), 1) << err_;
  // The flow waits before it adds, so n is still 9 here; the signal takes it to 10, and that is
  // the value emitted.
  ASSERT_EQ(engine_signal(i, "a", err_), 1) << err_;
  EXPECT_EQ(ReadN(i), 10);
  EXPECT_EQ(host_.emitted, (std::vector<int64_t>{10}));

  const char *other[] = {"b"};
  config.events = other;
  config.event_count = 1;
  // A loaded flow is held to the event list just as a compiled one is: it waits for "a" and the
  // list offers "b".
  EXPECT_EQ(engine_program_load(&config, bytes, length, err_), nullptr);
  EXPECT_STREQ(err_, "E_EVENT: Unknown event: a");
  config.events = nullptr;
  config.event_count = 0;
  config.function_count = 1;  // test.fail and test.reenter missing is fine; test.emit is first
  EngineProgram *fewer = engine_program_load(&config, bytes, length, err_);
  EXPECT_NE(fewer, nullptr) << err_;
  engine_program_free(fewer);
  config.functions = functions_.data() + 1;  // no test.emit: the expression record names it
  EXPECT_EQ(engine_program_load(&config, bytes, length, err_), nullptr);
  EXPECT_EQ(std::string(err_).substr(0, 12), "E_ARTIFACT: ") << err_;
  // Changes the artifact in place, so it has to come after the last load that needs the bytes
  // intact.
  bytes[0] ^= 0xFF;
  EXPECT_EQ(engine_program_load(&config, bytes, length, err_), nullptr);
  EXPECT_EQ(std::string(err_).substr(0, 12), "E_ARTIFACT: ") << err_;
  engine_program_pack_free(bytes);

  // A null pointer with a length and a pointer with length 0 get the same message, which is about
  // the missing artifact and not about its contents.
  EXPECT_EQ(engine_program_load(&config, nullptr, 10, err_), nullptr);
  EXPECT_STREQ(err_, "E_CONFIG: missing flow artifact");
  EXPECT_EQ(engine_program_load(&config, "x", 0, err_), nullptr);
  EXPECT_STREQ(err_, "E_CONFIG: missing flow artifact");
  EXPECT_EQ(engine_program_pack(nullptr, &length, err_), nullptr);
  engine_program_pack_free(nullptr);
}

}  // namespace
