// Runs, ticks, events, resets, variable writes and snapshot captures and restores allocate
// nothing once strings fit their rooms; a longer string allocates. The allocator is counted by
// wrapping glibc's malloc family in this program, so the test is skipped under AddressSanitizer,
// which brings its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "flow/quorl_flow.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_flow_vars.h"
#include "flow/quorl_registry.h"
#include "tests/common/alloc_wrap.h"

namespace {

int show_cb(QuorlHostCall *call) { return quorl_host_return_bool(call, quorl_host_arg_int64(call, 0) >= 0); }

int text_cb(QuorlHostCall *call) {
  char bytes[200];
  std::memset(bytes, 't', sizeof bytes);
  int64_t n = quorl_host_arg_int64(call, 0);
  return quorl_host_return_string(call, bytes, static_cast<size_t>(n < 0 ? 0 : n > 200 ? 200 : n));
}

class FlowAllocations : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QUORL_TEST_WRAPS_MALLOC) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    QuorlHostFunction fs[2];
    std::memset(fs, 0, sizeof fs);
    for (QuorlHostFunction &f : fs) {
      f.description = "test function";
      f.parameter_count = 1;
      f.parameter_names[0] = "value";
      f.parameter_types[0] = QUORL_TYPE_INT64;
      f.effect = QUORL_EFFECT_WRITES;
    }
    fs[0].name = "test.show";
    fs[0].result_type = QUORL_TYPE_BOOL;
    fs[0].callback = show_cb;
    fs[1].name = "test.text";
    fs[1].result_type = QUORL_TYPE_STRING;
    fs[1].callback = text_cb;
    registry = quorl_host_registry_prepare(fs, 2, err);
    ASSERT_NE(registry, nullptr) << err;
    // count = count < limit ? count + 1 : 0; shown = show(count); s = text(count * 10);
    // s = s ++ "!"; wait 0.5; wait for "go"; repeat 4 with index i: count = count + i
    std::string text =
        R"({"version":2,"kind":"flow","name":"t","variables":[)"
        R"({"name":"count","type":"int64","initial":"0"},{"name":"limit","type":"int64","initial":"5"},)"
        R"({"name":"shown","type":"bool","initial":false},{"name":"s","type":"string","initial":"start"},)"
        R"({"name":"i","type":"int64","initial":"0"}],"steps":[)"
        R"({"op":"if","condition":{"call":"compare.lt","args":[{"var":"count"},{"var":"limit"}]},)"
        R"("then":[{"op":"set","var":"count","value":{"call":"math.add","args":[{"var":"count"},{"literal":{"type":"int64","value":"1"}}]}}],)"
        R"("else":[{"op":"set","var":"count","value":{"literal":{"type":"int64","value":"0"}}}]},)"
        R"({"op":"invoke","call":"test.show","args":[{"var":"count"}],"store":"shown"},)"
        R"({"op":"invoke","call":"test.text","args":[{"call":"math.mul","args":[{"var":"count"},{"literal":{"type":"int64","value":"10"}}]}],"store":"s"},)"
        R"({"op":"set","var":"s","value":{"call":"string.concat","args":[{"var":"s"},{"literal":{"type":"string","value":"!"}}]}},)"
        R"({"op":"wait","seconds":{"literal":{"type":"number","value":"0.5"}}},{"op":"wait_event","event":"go"},)"
        R"({"op":"repeat","times":4,"index":"i","steps":[{"op":"set","var":"count","value":{"call":"math.add","args":[{"var":"count"},{"var":"i"}]}}]}]})";
    program = quorl_flow_compile(text.data(), text.size(), registry, err);
    ASSERT_NE(program, nullptr) << err;
    runner = quorl_flow_runner_create(program, err);
    ASSERT_NE(runner, nullptr) << err;
  }
  void TearDown() override {
    quorl_flow_runner_free(runner);
    quorl_flow_program_free(program);
    quorl_host_registry_free(registry);
  }
  // One press: reset, write count, run through the wait and the event, read count back.
  void press(int64_t *count) {
    ASSERT_TRUE(quorl_flow_reset(runner));
    QuorlValue v;
    std::memset(&v, 0, sizeof v);
    v.type = QUORL_TYPE_INT64;
    v.payload.int64 = *count;
    ASSERT_TRUE(quorl_flow_set(runner, "count", &v, err)) << err;
    ASSERT_EQ(quorl_flow_run(runner), QUORL_FLOW_WAITING) << quorl_flow_error(runner);
    ASSERT_EQ(quorl_flow_tick(runner, 0.2), QUORL_FLOW_WAITING);
    ASSERT_EQ(quorl_flow_tick(runner, 0.3), QUORL_FLOW_WAITING_EVENT);
    ASSERT_EQ(quorl_flow_event(runner, "go"), QUORL_FLOW_DONE) << quorl_flow_error(runner);
    ASSERT_TRUE(quorl_flow_read(runner, "count", &v, err)) << err;
    *count = v.payload.int64 % 5;
  }

  QuorlHostRegistry *registry = nullptr;
  QuorlFlowProgram *program = nullptr;
  QuorlFlowRunner *runner = nullptr;
  char err[QUORL_MESSAGE_SIZE] = {};
};

TEST_F(FlowAllocations, RunsAllocateNothingOnceRoomsFit) {
  int64_t count = 4;
  press(&count);  // count 5: s grows to 51 bytes, inside its room of 64
  long before = alloc_wrap::calls;
  for (int i = 0; i < 20; i++) press(&count);
  EXPECT_EQ(alloc_wrap::calls, before);

  QuorlFlowSnapshot *snap = quorl_flow_snapshot_create(runner);
  ASSERT_NE(snap, nullptr);
  before = alloc_wrap::calls;
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(quorl_flow_snapshot_capture(snap, runner));
    press(&count);
    ASSERT_TRUE(quorl_flow_snapshot_restore(runner, snap));
  }
  EXPECT_EQ(alloc_wrap::calls, before);
  quorl_flow_snapshot_free(snap);
}

TEST_F(FlowAllocations, LongerStringGrowsItsRoom) {
  // A limit of 100 lets count reach 10: text of 100 bytes and "!" need a room of 128.
  QuorlValue v;
  std::memset(&v, 0, sizeof v);
  v.type = QUORL_TYPE_INT64;
  v.payload.int64 = 100;
  ASSERT_TRUE(quorl_flow_set(runner, "limit", &v, err)) << err;
  v.payload.int64 = 9;
  ASSERT_TRUE(quorl_flow_set(runner, "count", &v, err)) << err;
  long before = alloc_wrap::calls;
  EXPECT_EQ(quorl_flow_run(runner), QUORL_FLOW_WAITING) << quorl_flow_error(runner);
  EXPECT_EQ(alloc_wrap::calls, before + 1);
}

}  // namespace
