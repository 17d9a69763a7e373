// The manifest component under allocation failure: making, mounting, running and adopting fail
// cleanly at every allocation (a message, nothing left behind), and once made and run, further
// events allocate nothing. The allocator is counted by wrapping glibc's malloc family in this
// program, so the tests are skipped under AddressSanitizer, which brings its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "packages/engine_component.h"
#include "tests/common/alloc_wrap.h"

namespace {

// The flow below has no branch for these lifecycle names, so mount, update and draw run it without
// changing n.
const char kManifest[] =
    R"({"version":1,"component":{"state":["n","s"],"lifecycle":{"mount":"mount","update":"update",)"
    R"("draw":"draw","pause":"pause","resume":"resume","unmount":"unmount"}}})";

// Only the event "tap" has an effect: it adds 1 to n. That makes n a count of the taps delivered,
// which both tests read at the end.
const char kFlow[] =
    R"({"version":2,"kind":"flow","name":"t","variables":[{"name":"event","type":"string","initial":""},)"
    R"({"name":"dt_us","type":"int64","initial":"0"},{"name":"n","type":"int64","initial":"0"},)"
    R"({"name":"s","type":"string","initial":"kept text"},{"name":"subject","type":"string","initial":""}],)"
    R"("steps":[{"op":"if","condition":{"call":"compare.eq","args":[{"var":"event"},)"
    R"({"literal":{"type":"string","value":"tap"}}]},"then":[{"op":"set","var":"n","value":)"
    R"({"call":"math.add","args":[{"var":"n"},{"literal":{"type":"int64","value":"1"}}]}}]}]})";

EngineConfig config() {
  EngineConfig c = {};
  c.source = kFlow;
  // Leaves out the NUL that ends the literal.
  c.source_length = sizeof kFlow - 1;
  return c;
}

EngineComponent *make(char *err) {
  EngineConfig c = config();
  // The config is a local that is gone after the return; the source text it points to is static
  // and stays valid.
  return engine_component_create(kManifest, sizeof kManifest - 1, &c, err);
}

class ComponentAllocations : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, which matters because the counts mean
    // nothing without the wrapped allocator.
    if (!QUORL_TEST_WRAPS_MALLOC) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  }
};

// Round n makes the n-th allocation fail, then frees everything and tries n + 1. Failure thus
// moves through create, mount, tap, the second create and adopt in turn, until a round gets
// through without reaching its failure. The bound of 5000 stops a loop that would not end, and the
// last check reports it.
TEST_F(ComponentAllocations, EveryFailureIsReportedAndLeavesNothing) {
  char err[QUORL_MESSAGE_SIZE];
  bool completed = false;
  for (long n = 1; n < 5000 && !completed; n++) {
    SCOPED_TRACE(n);
    // Taken before anything is made, so that the comparison after both frees shows any block left
    // behind.
    const long live = alloc_wrap::live;
    alloc_wrap::failed = false;
    alloc_wrap::countdown = n;
    EngineComponent *running = make(err);
    if (!running) {
      EXPECT_EQ(std::strncmp(err, "E_", 2), 0) << err;
    }
    // From here on, each step runs only if the ones before it succeeded. After a failure err keeps
    // the text of that step, and the later checks look at the same text again.
    int ok = running && engine_component_lifecycle(running, "mount", err, 0);
    if (running && !ok) {
      EXPECT_NE(err[0], '\0');
    }
    ok = ok && engine_component_subject(running, "tap", "words", nullptr, nullptr, err);
    if (running && !ok) {
      EXPECT_NE(err[0], '\0');
    }
    EngineComponent *next = ok ? make(err) : nullptr;
    ok = ok && next && engine_component_adopt(next, running, "reload", err);
    if (running && !ok) {
      EXPECT_NE(err[0], '\0');
    }
    // Success alone is not enough: if a step coped with a failed allocation, ok would be 1
    // although the end of the allocations had not been reached.
    completed = ok && !alloc_wrap::failed;
    // Switched off before the read and the frees, so that no failure is injected into them.
    alloc_wrap::countdown = -1;
    if (completed) {
      QuorlValue v = {};
      EXPECT_EQ(engine_component_read(next, "n", &v, err), 1) << err;
      // The single tap went to running; next shows 1 because adopt carried the state over.
      EXPECT_EQ(v.payload.int64, 1);
    }
    // Adopting does not take over the old component, so both are freed here. Either pointer may be
    // null after a failed round.
    engine_component_free(next);
    engine_component_free(running);
    EXPECT_EQ(alloc_wrap::live, live);
  }
  EXPECT_TRUE(completed);
}

// One mount, one tap and one update come first, so whatever they allocate on first use falls
// before the count is taken. Draw is not warmed up and must still allocate nothing.
TEST_F(ComponentAllocations, EventsAfterTheFirstAllocateNothing) {
  char err[QUORL_MESSAGE_SIZE];
  EngineComponent *c = make(err);
  ASSERT_NE(c, nullptr) << err;
  ASSERT_EQ(engine_component_lifecycle(c, "mount", err, 0), 1) << err;
  ASSERT_EQ(engine_component_subject(c, "tap", "a subject", nullptr, nullptr, err), 1) << err;
  ASSERT_EQ(engine_component_lifecycle(c, "update", err, 0.016), 1) << err;
  const long calls = alloc_wrap::calls;
  for (int i = 0; i < 50; i++) {
    ASSERT_EQ(engine_component_subject(c, "tap", "a subject", nullptr, nullptr, err), 1) << err;
    ASSERT_EQ(engine_component_lifecycle(c, "update", err, 0.016), 1) << err;
    ASSERT_EQ(engine_component_lifecycle(c, "draw", err, 0), 1) << err;
  }
  EXPECT_EQ(alloc_wrap::calls, calls);
  QuorlValue v = {};
  ASSERT_EQ(engine_component_read(c, "n", &v, err), 1) << err;
  // One tap before the count and 50 in the loop; this shows that the events really ran and were
  // not just cheap.
  EXPECT_EQ(v.payload.int64, 51);
  engine_component_free(c);
}

}  // namespace
