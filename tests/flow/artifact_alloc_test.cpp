// Loading and packing flow artifacts when an allocation fails: each allocation in turn is made to
// fail, and each run must end cleanly with its out-of-memory message and leave no block behind.
// glibc's malloc family is wrapped in this program, so the test is skipped under AddressSanitizer,
// which brings its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "flow/quorl_flow_artifact.h"
#include "tests/flow/artifact_fixture.h"
#include "tests/common/alloc_wrap.h"

namespace {

class ArtifactAlloc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QUORL_TEST_WRAPS_MALLOC) GTEST_SKIP() << "AddressSanitizer owns the allocator";
    registry = artifact_fixture::make_registry(&log);
    ASSERT_NE(registry, nullptr);
  }
  void TearDown() override { quorl_host_registry_free(registry); }

  std::vector<uint8_t> sample(const char *name) {
    for (const auto &s : artifact_fixture::sample_flows()) {
      if (std::strcmp(s.name, name) != 0) continue;
      char err[QUORL_MESSAGE_SIZE];
      QuorlFlowProgram *p = quorl_flow_compile(s.text.data(), s.text.size(), registry, err);
      EXPECT_NE(p, nullptr) << err;
      std::vector<uint8_t> bytes = artifact_fixture::pack(p);
      quorl_flow_program_free(p);
      return bytes;
    }
    return {};
  }

  std::string log;
  QuorlHostRegistry *registry = nullptr;
};

TEST_F(ArtifactAlloc, LoadFailsCleanlyAtEveryAllocation) {
  for (const char *name : {"host", "counter", "logic"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = sample(name);
    ASSERT_FALSE(bytes.empty());
    for (long n = 1;; n++) {
      SCOPED_TRACE(n);
      char err[QUORL_MESSAGE_SIZE];
      long before = alloc_wrap::live;
      alloc_wrap::failed = false;
      alloc_wrap::countdown = n;
      QuorlFlowProgram *p = quorl_flow_load(bytes.data(), bytes.size(), registry, err);
      alloc_wrap::countdown = -1;
      if (!alloc_wrap::failed) {  // every allocation of the load has been failed once
        ASSERT_NE(p, nullptr) << err;
        quorl_flow_program_free(p);
        EXPECT_EQ(alloc_wrap::live, before);
        EXPECT_GT(n, 3);
        break;
      }
      if (p) {  // only a failed shrink of the instruction array may pass unnoticed
        quorl_flow_program_free(p);
      } else {
        std::string e = err;
        EXPECT_TRUE(e == "E_ARTIFACT: out of memory for a program" || e == "E_ARTIFACT: out of memory for an expression" ||
                    e == "E_ARTIFACT: out of memory for a string")
            << e;
      }
      EXPECT_EQ(alloc_wrap::live, before);
    }
  }
}

TEST_F(ArtifactAlloc, PackFailsCleanlyAtEveryAllocation) {
  const std::vector<uint8_t> bytes = sample("counter");
  char err[QUORL_MESSAGE_SIZE];
  QuorlFlowProgram *p = quorl_flow_load(bytes.data(), bytes.size(), registry, err);
  ASSERT_NE(p, nullptr) << err;
  for (long n = 1;; n++) {
    SCOPED_TRACE(n);
    long before = alloc_wrap::live;
    size_t size = 0;
    alloc_wrap::failed = false;
    alloc_wrap::countdown = n;
    uint8_t *out = quorl_flow_pack(p, &size, err);
    alloc_wrap::countdown = -1;
    if (!alloc_wrap::failed) {
      ASSERT_NE(out, nullptr) << err;
      EXPECT_EQ(std::vector<uint8_t>(out, out + size), bytes);
      quorl_flow_pack_free(out);
      EXPECT_EQ(alloc_wrap::live, before);
      break;
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_STREQ(err, "E_ARTIFACT: program did not fit an artifact");
    EXPECT_EQ(alloc_wrap::live, before);
  }
  quorl_flow_program_free(p);
}

}  // namespace
