// Flow runner: runs that end, fail, sleep and wait for events; ticks and events at their edges;
// cancel; variable writes and reads with their refusals; string rooms; host callbacks reaching
// back into their own runner; bindings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "flow/quorl_flow.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_registry.h"
#include "tests/flow/host_function.h"

namespace {

// What the host functions see and record.
struct Host {
  // The fixture's make() sets this after the runner exists. peek_cb dereferences nothing itself
  // but passes it to every runner call it makes, so test.peek only means something in a flow
  // started through make().
  QuorlFlowRunner *runner = nullptr;
  std::vector<int64_t> emitted;
  int64_t fetch = 0;
  char tag = 'h';  // distinguishes base and bound user data
  std::vector<char> tags;
  // test.peek's view of its own runner during the run.
  char read_err[QUORL_MESSAGE_SIZE] = {};
  char set_err[QUORL_MESSAGE_SIZE] = {};
  // The calls report 0 or 1, so -1 marks a callback that never ran. A test expecting 0 then fails
  // instead of passing on an untouched field.
  int read_ok = -1, set_ok = -1, reset_ok = -1, cancel_ok = -1;
  uint32_t run_status = 99, tick_status = 99, event_status = 99;
};

// Each call appends one entry to emitted and one to tags, so the two vectors stay the same length
// and keep call order. The Host comes from the call's user data, which is how the recorded tag
// shows whose callbacks a runner used.
int emit_cb(QuorlHostCall *call) {
  Host *h = static_cast<Host *>(quorl_host_user_data(call));
  h->emitted.push_back(quorl_host_arg_int64(call, 0));
  h->tags.push_back(h->tag);
  return quorl_host_return_bool(call, 1);
}

int fetch_cb(QuorlHostCall *call) {
  return quorl_host_return_int64(call, static_cast<Host *>(quorl_host_user_data(call))->fetch);
}

int fail_cb(QuorlHostCall *call) { return quorl_host_error(call, "E_TEST", "no luck"); }

// A negative count is clamped to 0 because the cast to size_t would turn -1 into an enormous
// length. There is no upper clamp: a request for 4097 bytes is passed on in full, so the limit on
// string results is met outside this callback.
int text_cb(QuorlHostCall *call) {
  int64_t n = quorl_host_arg_int64(call, 0);
  std::string s(static_cast<size_t>(n < 0 ? 0 : n), 'a');
  return quorl_host_return_string(call, s.data(), s.size());
}

// Runs in the middle of quorl_flow_run and tries the runner's entry points from there. It stores
// every answer in the Host instead of asserting, and the test compares them once the outer run has
// returned. Returning true lets the flow continue to its next step.
int peek_cb(QuorlHostCall *call) {
  Host *h = static_cast<Host *>(quorl_host_user_data(call));
  QuorlValue v;
  h->read_ok = quorl_flow_read(h->runner, "n", &v, h->read_err);
  QuorlValue one = {QUORL_TYPE_INT64, {}, 0};
  one.payload.int64 = 1;
  h->set_ok = quorl_flow_set(h->runner, "n", &one, h->set_err);
  h->run_status = quorl_flow_run(h->runner);
  h->tick_status = quorl_flow_tick(h->runner, 1.0);
  h->event_status = quorl_flow_event(h->runner, "go");
  h->reset_ok = quorl_flow_reset(h->runner);
  h->cancel_ok = quorl_flow_cancel(h->runner);
  quorl_flow_runner_free(h->runner);  // refused while busy
  return quorl_host_return_bool(call, 1);
}

// Every entry carries the same Host pointer as user data, so that Host must outlive any runner
// that can still call these functions. The base set uses the fixture's host; a second Host passed
// here gives the same names and signatures with separate records.
std::vector<QuorlHostFunction> functions(Host *h) {
  return {
      host_function::make("test.emit", 1, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, emit_cb, h),
      host_function::make("test.fetch", 0, QUORL_TYPE_INT64, QUORL_EFFECT_READS, fetch_cb, h),
      host_function::make("test.fail", 0, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, fail_cb, h),
      host_function::make("test.text", 1, QUORL_TYPE_STRING, QUORL_EFFECT_WRITES, text_cb, h),
      host_function::make("test.peek", 0, QUORL_TYPE_BOOL, QUORL_EFFECT_READS, peek_cb, h),
  };
}

// The order is part of the tests: n is index 0, x is 1, s is 2 and b is 3.
// quorl_flow_set_at(runner, 0, ...) relies on n being first, room_of_s() on s being third, and
// index 4 on there being four variables. Since s is the only string, its room is rooms[0]. Adding
// or moving a variable means changing those numbers.
const char *kVars =
    R"({"name":"n","type":"int64","initial":"0"},{"name":"x","type":"number","initial":"0"},)"
    R"({"name":"s","type":"string","initial":""},{"name":"b","type":"bool","initial":false})";

// Takes the steps as JSON objects joined by commas, without the surrounding brackets. Their
// position in that list, counted from 0, is the number that appears in error paths such as
// /steps/1.
std::string flow(const std::string &steps) {
  return R"({"version":2,"kind":"flow","name":"t","variables":[)" + std::string(kVars) +
         R"(],"steps":[)" + steps + "]}";
}

// The seconds are text, placed between quotes in the JSON, so a case controls the exact digits the
// compiler sees, for example 0.000000001 or 86400.5.
std::string wait(const char *seconds) {
  return std::string(R"({"op":"wait","seconds":{"literal":{"type":"number","value":")") + seconds + "\"}}}";
}

// The argument is a JSON expression, not a plain number: int_lit(10) for a constant or {"var":"n"}
// for the current value of n. The step has no "store", so emit_cb's result goes into no variable.
std::string emit(const std::string &value) {
  return R"({"op":"invoke","call":"test.emit","args":[)" + value + "]}";
}

// The number is written as a quoted string. INT64_MAX is used below, and a JSON reader that holds
// bare numbers as doubles would round it.
std::string int_lit(int64_t v) {
  return R"({"literal":{"type":"int64","value":")" + std::to_string(v) + "\"}}";
}

// Serves as a progress marker: n() afterwards tells how many of these steps were executed. With n
// at INT64_MAX the same step fails in math.add and n keeps its value.
const char *kAddOne = R"({"op":"set","var":"n","value":{"call":"math.add","args":[{"var":"n"},{"literal":{"type":"int64","value":"1"}}]}})";

QuorlValue int64_value(int64_t v) {
  QuorlValue x = {QUORL_TYPE_INT64, {}, 0};
  x.payload.int64 = v;
  return x;
}

// Holds the pointer as given, so the bytes must live as long as the value is used. The length is
// separate from the bytes, which allows values a C string cannot express: a NUL in the middle, or
// a null pointer with a nonzero length.
QuorlValue string_value(const char *bytes, size_t length) {
  QuorlValue x = {QUORL_TYPE_STRING, {}, length};
  x.payload.string = bytes;
  return x;
}

// Builds in the order registry, program, runner, each needing the one before, and tears down in
// reverse. A test that calls make() repeatedly must free the runner and program and set both to
// null in between, because make() overwrites the pointers and TearDown() frees whatever they still
// hold.
class FlowRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fs = functions(&host);
    registry = quorl_host_registry_prepare(fs.data(), fs.size(), err);
    ASSERT_NE(registry, nullptr) << err;
  }
  // Also runs after a fatal failure in SetUp() or in the test body, and after tests that cleared
  // the pointers themselves, so any of the three may be null here.
  void TearDown() override {
    quorl_flow_runner_free(runner);
    quorl_flow_program_free(program);
    quorl_host_registry_free(registry);
  }
  // Compiles the steps and makes host.runner a runner of them.
  void make(const std::string &steps) {
    // The ASSERT macros return from the enclosing function and therefore need it to be void, which
    // is why the results are left in members and not returned.
    std::string text = flow(steps);
    program = quorl_flow_compile(text.data(), text.size(), registry, err);
    ASSERT_NE(program, nullptr) << err;
    runner = quorl_flow_runner_create(program, err);
    ASSERT_NE(runner, nullptr) << err;
    host.runner = runner;
  }
  // Reading needs an idle runner but no particular status; the tests call this on runners that are
  // ready, waiting, done, failed and cancelled.
  int64_t n() {
    QuorlValue v;
    EXPECT_TRUE(quorl_flow_read(runner, "n", &v, err)) << err;
    return v.payload.int64;
  }
  // Builds the string from pointer and length and so makes a copy, which stays valid when the
  // variable is written again later.
  std::string s() {
    QuorlValue v;
    EXPECT_TRUE(quorl_flow_read(runner, "s", &v, err)) << err;
    return std::string(v.payload.string, v.length);
  }
  // room_index maps a variable's index to its room, and 2 is the index of s in kVars. The capacity
  // counts the terminating NUL as well as the text.
  size_t room_of_s() { return runner->rooms[runner->room_index[2]].capacity; }

  Host host;
  QuorlHostRegistry *registry = nullptr;
  QuorlFlowProgram *program = nullptr;
  QuorlFlowRunner *runner = nullptr;
  char err[QUORL_MESSAGE_SIZE] = {};
};

TEST_F(FlowRunner, RunToTheEndAndAgainAfterReset) {
  make(std::string(kAddOne) + "," + emit(R"({"var":"n"})"));
  EXPECT_EQ(quorl_flow_status(runner), QUORL_FLOW_READY);
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_DONE);
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_DONE);  // does nothing
  EXPECT_EQ(host.emitted, std::vector<int64_t>{1});
  EXPECT_EQ(n(), 1);
  // Reset puts n back to its initial 0, so the second run emits 1 again and not 2. The emitted
  // list belongs to the Host and is untouched by reset, hence {1, 1}.
  ASSERT_TRUE(quorl_flow_reset(runner));
  EXPECT_EQ(n(), 0);
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_DONE);
  EXPECT_EQ(host.emitted, (std::vector<int64_t>{1, 1}));
  EXPECT_STREQ(quorl_flow_error(runner), "");
}

TEST_F(FlowRunner, BranchesTakeTheirTargets) {
  // if n < 2 then emit 10 else emit 20; then emit 30.
  make(R"({"op":"if","condition":{"call":"compare.lt","args":[{"var":"n"},)" + int_lit(2) +
       "]},\"then\":[" + emit(int_lit(10)) + "],\"else\":[" + emit(int_lit(20)) + "]}," + emit(int_lit(30)));
  const struct {
    // The two values sit on either side of the strict comparison: 1 < 2 takes "then", while 2 < 2
    // is false and takes "else". The 30 in both lists shows that the branches meet again, and that
    // "then" skips over "else".
    int64_t n;
    std::vector<int64_t> emitted;
  } cases[] = {{1, {10, 30}}, {2, {20, 30}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    host.emitted.clear();
    // Needed before the write: the previous case left the runner DONE, and variables can only be
    // set while it is READY.
    ASSERT_TRUE(quorl_flow_reset(runner));
    QuorlValue v = int64_value(c.n);
    ASSERT_TRUE(quorl_flow_set(runner, "n", &v, err)) << err;
    EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_DONE);
    EXPECT_EQ(host.emitted, c.emitted);
  }
}

TEST_F(FlowRunner, RunTimeFailuresNameTheStep) {
  // n_after shows where execution stopped. In the host error case the step before the failure made
  // n 1 and the one after it never ran, or n would be 2. In the overflow case the failed addition
  // leaves INT64_MAX in place. The error text gives the path of the failing step first, nested as
  // /steps/1/then/0 where needed, and then the cause.
  const struct {
    const char *name;
    std::string steps;
    const char *error;
    int64_t n_after;
  } cases[] = {
      {"host error", std::string(kAddOne) + R"(,{"op":"invoke","call":"test.fail","args":[]},)" + kAddOne,
       "E_EXECUTION /steps/1: E_TEST /expression: no luck", 1},
      {"standard function failure inside then",
       R"({"op":"set","var":"n","value":)" + int_lit(INT64_MAX) + R"(},{"op":"if","condition":{"literal":{"type":"bool","value":true}},"then":[)" +
           kAddOne + "]}",
       "E_EXECUTION /steps/1/then/0: E_OVERFLOW /expression: math.add", INT64_MAX},
      {"wait below zero", wait("-1"), "E_RANGE /steps/0: wait seconds must be 0..86400", 0},
      {"wait above a day", std::string(kAddOne) + "," + wait("86400.5"), "E_RANGE /steps/1: wait seconds must be 0..86400", 1},
      {"host string too long for a variable",
       R"({"op":"invoke","call":"test.text","args":[)" + int_lit(4097) + R"(],"store":"s"})",
       "E_EXECUTION /steps/0: E_HOST_RESULT /expression: invalid or oversized UTF-8 string", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    make(c.steps);
    EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_ERROR);
    EXPECT_STREQ(quorl_flow_error(runner), c.error);
    EXPECT_EQ(n(), c.n_after);  // values written before the failure stay
    // A failure is final until reset: running again reports the same status, and cancel is refused
    // because the runner has already ended.
    EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_ERROR);
    EXPECT_FALSE(quorl_flow_cancel(runner));
    ASSERT_TRUE(quorl_flow_reset(runner));
    EXPECT_STREQ(quorl_flow_error(runner), "");
    EXPECT_EQ(quorl_flow_status(runner), QUORL_FLOW_READY);
    quorl_flow_runner_free(runner);
    quorl_flow_program_free(program);
    runner = nullptr;
    program = nullptr;
  }
}

TEST_F(FlowRunner, WaitsAtTheirEdges) {
  // Expected status and remaining time hold after the run and all ticks. For the leftover case, a
  // tick of 0.5 spends 0.3 on the first wait and 0.2 on the second, leaving 0.1. A tick of 0.7
  // covers both waits, 0.6 in all. Ticks outside 0..10 are dropped whole, not clamped: after 10.5
  // the wait still has 20 left, not 10. A tick of 0.9999999995 leaves half a nanosecond, which
  // counts as finished.
  const struct {
    const char *name;
    std::string steps;
    std::vector<double> ticks;  // applied in turn after the run
    uint32_t status;
    double remaining;
  } cases[] = {
      {"wait of 0 never suspends", wait("0") + "," + kAddOne, {}, QUORL_FLOW_DONE, 0},
      {"wait of one nanosecond never suspends", wait("0.000000001") + "," + kAddOne, {}, QUORL_FLOW_DONE, 0},
      {"wait of 86400 suspends", wait("86400"), {}, QUORL_FLOW_WAITING, 86400},
      {"partial tick", wait("1.0") + "," + kAddOne, {0.4}, QUORL_FLOW_WAITING, 0.6},
      {"tick covering the rest", wait("1.0") + "," + kAddOne, {0.4, 0.6}, QUORL_FLOW_DONE, 0},
      {"leftover counts toward the next wait", wait("0.3") + "," + wait("0.3"), {0.5}, QUORL_FLOW_WAITING, 0.1},
      {"one tick passes several waits", wait("0.3") + "," + wait("0.3") + "," + kAddOne, {0.7}, QUORL_FLOW_DONE, 0},
      {"tick of 10 is accepted", wait("20"), {10}, QUORL_FLOW_WAITING, 10},
      {"tick of 10.5 is ignored", wait("20"), {10.5}, QUORL_FLOW_WAITING, 20},
      {"negative tick is ignored", wait("20"), {-1}, QUORL_FLOW_WAITING, 20},
      {"NaN tick is ignored", wait("20"), {NAN}, QUORL_FLOW_WAITING, 20},
      {"tick within a nanosecond of the end ends the wait", wait("1") + "," + kAddOne, {0.9999999995}, QUORL_FLOW_DONE, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    make(c.steps);
    uint32_t status = quorl_flow_run(runner);
    for (double t : c.ticks) status = quorl_flow_tick(runner, t);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(quorl_flow_status(runner), c.status);
    // Compared with a tolerance because decimal fractions such as 0.3 and 0.1 have no exact binary
    // form, so the subtraction can be off in the last digits.
    EXPECT_NEAR(quorl_flow_remaining(runner), c.remaining, 1e-12);
    // Every row that ends DONE holds exactly one kAddOne behind its waits, so 1 means execution
    // went past them once. A new DONE row must keep to that.
    if (c.status == QUORL_FLOW_DONE) {
      EXPECT_EQ(n(), 1);
    }
    quorl_flow_runner_free(runner);
    quorl_flow_program_free(program);
    runner = nullptr;
    program = nullptr;
  }
}

TEST_F(FlowRunner, TickAndEventOnlyActInTheirOwnWaits) {
  make(R"({"op":"wait_event","event":"a"},)" + std::string(kAddOne) + "," + wait("1") + "," + kAddOne);
  EXPECT_EQ(quorl_flow_tick(runner, 1.0), QUORL_FLOW_READY);  // not waiting: nothing runs
  // An event sent before the run is not remembered: the run below still stops at the wait for "a".
  EXPECT_EQ(quorl_flow_event(runner, "a"), QUORL_FLOW_READY);
  EXPECT_EQ(n(), 0);
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_WAITING_EVENT);
  EXPECT_STREQ(quorl_flow_waiting_event(runner), "a");
  EXPECT_EQ(quorl_flow_remaining(runner), 0.0);
  EXPECT_EQ(quorl_flow_tick(runner, 1.0), QUORL_FLOW_WAITING_EVENT);
  EXPECT_EQ(quorl_flow_event(runner, "b"), QUORL_FLOW_WAITING_EVENT);
  // Names are compared whole, so "aa" does not match although it begins with "a". A null name
  // matches nothing and leaves the wait as it is.
  EXPECT_EQ(quorl_flow_event(runner, "aa"), QUORL_FLOW_WAITING_EVENT);
  EXPECT_EQ(quorl_flow_event(runner, nullptr), QUORL_FLOW_WAITING_EVENT);
  EXPECT_EQ(runner->pc, 0u);
  EXPECT_EQ(n(), 0);
  // The matching event resumes the flow inside this same call: it adds one to n and goes on until
  // the timed wait suspends it, which is why the answer is WAITING and not READY.
  EXPECT_EQ(quorl_flow_event(runner, "a"), QUORL_FLOW_WAITING);
  EXPECT_EQ(quorl_flow_waiting_event(runner), nullptr);
  EXPECT_EQ(n(), 1);
  // During a timed wait even a name that matched earlier changes nothing; only a tick moves the
  // flow on.
  EXPECT_EQ(quorl_flow_event(runner, "a"), QUORL_FLOW_WAITING);
  EXPECT_EQ(quorl_flow_tick(runner, 1.0), QUORL_FLOW_DONE);
  EXPECT_EQ(n(), 2);
}

TEST_F(FlowRunner, CancelStopsIdleAndWaitingRunners) {
  make(wait("5") + "," + kAddOne);
  ASSERT_TRUE(quorl_flow_cancel(runner));  // never ran
  // A cancelled runner does not start. It has to be reset first, and a second cancel is refused.
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_CANCELLED);
  EXPECT_FALSE(quorl_flow_cancel(runner));
  ASSERT_TRUE(quorl_flow_reset(runner));
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_WAITING);
  ASSERT_TRUE(quorl_flow_cancel(runner));
  // Five seconds were still open when the wait was cancelled, yet none are reported, because the
  // time only counts while the runner is waiting.
  EXPECT_EQ(quorl_flow_remaining(runner), 0.0);
  EXPECT_EQ(runner->pc, 0u);  // kept
  EXPECT_EQ(quorl_flow_tick(runner, 5), QUORL_FLOW_CANCELLED);
  EXPECT_EQ(n(), 0);
  ASSERT_TRUE(quorl_flow_reset(runner));
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_WAITING);
  EXPECT_EQ(quorl_flow_tick(runner, 5), QUORL_FLOW_DONE);
  EXPECT_FALSE(quorl_flow_cancel(runner));
}

// Calls that return a status answer ERROR for a null runner, and calls that return yes or no
// answer 0. The value and output passed to set and read_at are valid, so the null runner alone
// causes those refusals.
TEST_F(FlowRunner, NullRunnerAnswers) {
  QuorlValue v = int64_value(1);
  EXPECT_EQ(quorl_flow_run(nullptr), QUORL_FLOW_ERROR);
  EXPECT_EQ(quorl_flow_tick(nullptr, 1), QUORL_FLOW_ERROR);
  EXPECT_EQ(quorl_flow_event(nullptr, "a"), QUORL_FLOW_ERROR);
  EXPECT_EQ(quorl_flow_status(nullptr), QUORL_FLOW_ERROR);
  EXPECT_STREQ(quorl_flow_error(nullptr), "Missing flow runner");
  EXPECT_EQ(quorl_flow_remaining(nullptr), 0.0);
  EXPECT_EQ(quorl_flow_waiting_event(nullptr), nullptr);
  EXPECT_EQ(quorl_flow_reset(nullptr), 0);
  EXPECT_EQ(quorl_flow_cancel(nullptr), 0);
  EXPECT_EQ(quorl_flow_set(nullptr, "n", &v, err), 0);
  EXPECT_STREQ(err, "E_STATE /variables: writes require idle READY runner");
  EXPECT_EQ(quorl_flow_read_at(nullptr, 0, &v, err), 0);
  EXPECT_STREQ(err, "E_STATE /variables: reads require idle runner and output");
  quorl_flow_runner_free(nullptr);
}

TEST_F(FlowRunner, CreateRefusals) {
  make(emit(R"({"var":"n"})"));
  EXPECT_EQ(quorl_flow_runner_create(nullptr, err), nullptr);
  EXPECT_STREQ(err, "E_PROGRAM /: missing flow or reference limit");

  // Puts the count at its limit without creating that many runners. The true value must be
  // restored before going on, since freeing the runner and program and the last check of this test
  // depend on it.
  uint32_t saved = program->references;
  program->references = QUORL_FLOW_REFERENCE_MAX;
  EXPECT_EQ(quorl_flow_runner_create(program, err), nullptr);
  EXPECT_STREQ(err, "E_PROGRAM /: missing flow or reference limit");
  program->references = saved;

  // This registry was only created, never prepared or bound, so it is still open to change and
  // cannot serve as bindings.
  QuorlHostRegistry *open = quorl_host_registry_create();
  EXPECT_EQ(quorl_flow_runner_create_with_host(program, open, err), nullptr);
  EXPECT_STREQ(err, "E_REGISTRY /: bindings must be frozen");
  quorl_host_registry_free(open);

  // Bindings that serve another function only.
  Host other;
  QuorlHostFunction fetch =
      host_function::make("test.fetch", 0, QUORL_TYPE_INT64, QUORL_EFFECT_READS, fetch_cb, &other);
  // Binding a subset is accepted at this point. The gap shows only when a runner is created,
  // because the program calls test.emit and these bindings offer just test.fetch; the error names
  // the function that has no callback.
  QuorlHostRegistry *partial = quorl_host_registry_bind(registry, &fetch, 1, err);
  ASSERT_NE(partial, nullptr) << err;
  EXPECT_EQ(quorl_flow_runner_create_with_host(program, partial, err), nullptr);
  EXPECT_STREQ(err, "E_BINDING /expression: test.emit");
  quorl_host_registry_free(partial);
  EXPECT_EQ(program->references, saved);  // refusals took no reference
}

TEST_F(FlowRunner, BindingsSupplyTheCallbacks) {
  make(emit(int_lit(3)));
  Host bound;
  bound.tag = 'b';
  auto fs = functions(&bound);
  QuorlHostRegistry *bindings = quorl_host_registry_bind(registry, fs.data(), fs.size(), err);
  ASSERT_NE(bindings, nullptr) << err;
  // Two runners now share one program: the fixture's uses the callbacks it was compiled with, this
  // one those in the bindings. The tags show that neither run reaches the other's Host.
  QuorlFlowRunner *r = quorl_flow_runner_create_with_host(program, bindings, err);
  ASSERT_NE(r, nullptr) << err;
  quorl_host_registry_free(bindings);  // the runner holds its own reference
  EXPECT_EQ(quorl_flow_run(r), QUORL_FLOW_DONE) << quorl_flow_error(r);
  EXPECT_EQ(bound.tags, std::vector<char>{'b'});
  EXPECT_TRUE(host.tags.empty());
  quorl_flow_runner_free(r);
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_DONE);
  EXPECT_EQ(host.tags, std::vector<char>{'h'});
}

TEST_F(FlowRunner, HostCallbackCannotReachItsOwnRunner) {
  make(R"({"op":"invoke","call":"test.peek","args":[]},)" + std::string(kAddOne));
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_DONE);
  EXPECT_EQ(host.read_ok, 0);
  EXPECT_STREQ(host.read_err, "E_STATE /variables: reads require idle runner and output");
  EXPECT_EQ(host.set_ok, 0);
  EXPECT_STREQ(host.set_err, "E_STATE /variables: writes require idle READY runner");
  // The three calls made during the run do nothing and return the status as it stands. That is
  // still READY while the steps execute, so a status of READY alone does not tell that the runner
  // is idle.
  EXPECT_EQ(host.run_status, QUORL_FLOW_READY);
  EXPECT_EQ(host.tick_status, QUORL_FLOW_READY);
  EXPECT_EQ(host.event_status, QUORL_FLOW_READY);
  EXPECT_EQ(host.reset_ok, 0);
  EXPECT_EQ(host.cancel_ok, 0);
  EXPECT_EQ(n(), 1);  // the runner survived its free and ran on once
}

TEST_F(FlowRunner, WritesAndTheirRefusals) {
  // The single wait lets the test hold the runner in WAITING and later finish it with one tick, to
  // try writes in both states.
  make(wait("1"));
  // An overlong two-byte encoding of U+0000, which UTF-8 forbids.
  const char bad_utf8[] = "\xC0\x80";
  std::string big(4097, 'a');
  QuorlValue b2 = {QUORL_TYPE_BOOL, {}, 0};
  b2.payload.boolean = 2;
  QuorlValue nan = {QUORL_TYPE_NUMBER, {}, 0};
  nan.payload.number = NAN;
  QuorlValue one = int64_value(1);
  // The length of 3 takes in the NUL between the letters.
  QuorlValue nul = string_value("a\0b", 3);
  QuorlValue invalid = string_value(bad_utf8, 2);
  QuorlValue oversized = string_value(big.data(), big.size());
  QuorlValue missing_bytes = string_value(nullptr, 1);
  // Each row is wrong in one respect only, so the message belongs to that check. The value for x
  // is an int64 where a number is declared: integers are not converted.
  const struct {
    const char *name;
    const char *variable;
    const QuorlValue *value;
    const char *error;
  } cases[] = {
      {"unknown name", "zz", &one, "E_VARIABLE /variables: unknown variable"},
      {"null name", nullptr, &one, "E_VARIABLE /variables: unknown variable"},
      {"type mismatch", "x", &one, "E_TYPE /variables: variable type mismatch"},
      {"bool of 2", "b", &b2, "E_TYPE /variables: bool must be 0 or 1"},
      {"NaN number", "x", &nan, "E_TYPE /variables: number must be finite"},
      {"NUL inside a string", "s", &nul, "E_STRING /variables: invalid bounded UTF-8"},
      {"overlong UTF-8", "s", &invalid, "E_STRING /variables: invalid bounded UTF-8"},
      {"4097 bytes", "s", &oversized, "E_STRING /variables: invalid bounded UTF-8"},
      {"length without bytes", "s", &missing_bytes, "E_STRING /variables: invalid bounded UTF-8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorl_flow_set(runner, c.variable, c.value, err), 0);
    EXPECT_STREQ(err, c.error);
  }
  EXPECT_EQ(quorl_flow_set_at(runner, 4, &one, err), 0);
  EXPECT_STREQ(err, "E_VARIABLE /variables: unknown variable");
  // Here "one" is the output of a read that must fail. It is written to n further down and n is
  // expected to be 1, so a refused read has to leave its output unchanged.
  EXPECT_EQ(quorl_flow_read_at(runner, 4, &one, err), 0);
  EXPECT_STREQ(err, "E_VARIABLE /variables: unknown variable");
  EXPECT_EQ(quorl_flow_read(runner, "n", nullptr, err), 0);
  EXPECT_STREQ(err, "E_STATE /variables: reads require idle runner and output");
  EXPECT_EQ(n(), 0);
  EXPECT_EQ(s(), "");

  ASSERT_TRUE(quorl_flow_set_at(runner, 0, &one, err)) << err;
  // A null pointer is accepted when the length is 0 and means the empty string; with length 1 it
  // was refused above.
  QuorlValue empty = string_value(nullptr, 0);
  ASSERT_TRUE(quorl_flow_set(runner, "s", &empty, err)) << err;
  EXPECT_EQ(s(), "");
  // Not READY: writes are refused, reads still work.
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_WAITING);
  EXPECT_EQ(quorl_flow_set(runner, "n", &one, err), 0);
  EXPECT_STREQ(err, "E_STATE /variables: writes require idle READY runner");
  EXPECT_EQ(quorl_flow_tick(runner, 1), QUORL_FLOW_DONE);
  EXPECT_EQ(quorl_flow_set_at(runner, 0, &one, err), 0);
  EXPECT_STREQ(err, "E_STATE /variables: writes require idle READY runner");
  EXPECT_EQ(n(), 1);
}

TEST_F(FlowRunner, StringRoomsGrowByPowersOfTwo) {
  // The first step fills s with n letters, and the second reads s while its result goes back into
  // s, so the run itself has to cope with a variable that is both source and target.
  make(R"({"op":"invoke","call":"test.text","args":[{"var":"n"}],"store":"s"},)"
       R"({"op":"set","var":"s","value":{"call":"string.concat","args":[{"var":"s"},{"literal":{"type":"string","value":"!"}}]}})");
  EXPECT_EQ(room_of_s(), 64u);
  std::string ten(10, 'x'), sixty_five(65, 'y'), full(4096, 'z');
  QuorlValue v = string_value(ten.data(), ten.size());
  ASSERT_TRUE(quorl_flow_set(runner, "s", &v, err)) << err;
  EXPECT_EQ(room_of_s(), 64u);
  // 65 bytes and a NUL need 66, more than 64, so the room doubles to 128. The 4096 bytes below
  // need 4097, and the room becomes exactly that instead of 8192.
  v = string_value(sixty_five.data(), sixty_five.size());
  ASSERT_TRUE(quorl_flow_set(runner, "s", &v, err)) << err;
  EXPECT_EQ(room_of_s(), 128u);
  v = string_value(full.data(), full.size());
  ASSERT_TRUE(quorl_flow_set(runner, "s", &v, err)) << err;
  EXPECT_EQ(room_of_s(), 4097u);
  EXPECT_EQ(s(), full);
  // A value read from the runner written back into the same room moves in place.
  QuorlValue own;
  ASSERT_TRUE(quorl_flow_read(runner, "s", &own, err));
  // The value now points at the last 96 bytes of the room that is about to be written, 4000 + 96 =
  // 4096. Clearing or releasing the room before copying would destroy the source.
  own.payload.string += 4000;
  own.length = 96;
  ASSERT_TRUE(quorl_flow_set(runner, "s", &own, err)) << err;
  EXPECT_EQ(s(), std::string(96, 'z'));
  EXPECT_EQ(room_of_s(), 4097u);  // rooms never shrink

  // Strings made by the run: 100 bytes and "!" in a fresh runner's room of 64.
  ASSERT_TRUE(quorl_flow_reset(runner));
  EXPECT_EQ(s(), "");
  QuorlValue count = int64_value(100);
  ASSERT_TRUE(quorl_flow_set(runner, "n", &count, err));
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_DONE) << quorl_flow_error(runner);
  EXPECT_EQ(s(), std::string(100, 'a') + "!");

  // 4095 bytes and "!" make 4096: the largest string still fits.
  QuorlFlowRunner *fresh = quorl_flow_runner_create(program, err);
  ASSERT_NE(fresh, nullptr) << err;
  count = int64_value(4095);
  ASSERT_TRUE(quorl_flow_set(fresh, "n", &count, err));
  EXPECT_EQ(quorl_flow_run(fresh), QUORL_FLOW_DONE) << quorl_flow_error(fresh);
  QuorlValue out;
  ASSERT_TRUE(quorl_flow_read(fresh, "s", &out, err));
  EXPECT_EQ(out.length, 4096u);
  // Index 4096 is the last byte of a 4097-byte room, so even the longest string keeps its
  // terminator.
  EXPECT_EQ(out.payload.string[4096], '\0');
  EXPECT_EQ(fresh->rooms[0].capacity, 4097u);
  quorl_flow_runner_free(fresh);
}

TEST(FlowRoom, CapacityRule) {
  // The capacity is the smallest power of two, from 64 up, that holds the length plus a NUL: 63
  // still fits 64, while 64 needs 65 and gets 128. Length 4096 is the exception with 4097, and
  // anything longer yields 0, meaning no room.
  const struct {
    size_t length, capacity;
  } cases[] = {{0, 64}, {63, 64}, {64, 128}, {127, 128}, {128, 256}, {4095, 4096}, {4096, 4097}, {4097, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(quorl_flow_room_capacity(c.length), c.capacity);
  }
}

TEST_F(FlowRunner, ProgramWithoutInstructionsIsDoneAtOnce) {
  // Repeating zero times compiles to no instructions at all, so the run starts at the end of the
  // program and must finish without fetching a first instruction.
  make(R"({"op":"repeat","times":0,"steps":[]})");
  EXPECT_EQ(program->instruction_count, 0u);
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_DONE);
}

}  // namespace
