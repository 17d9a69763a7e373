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

#if defined(__SANITIZE_ADDRESS__)
#define ARTIFACT_WRAP_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARTIFACT_WRAP_MALLOC 0
#endif
#endif
#ifndef ARTIFACT_WRAP_MALLOC
#define ARTIFACT_WRAP_MALLOC 1
#endif

namespace {
long g_live = 0;        // blocks allocated and not yet freed
long g_countdown = -1;  // the allocation that fails: 1 is the next one; -1 none
bool g_failed = false;  // the armed allocation has failed

[[maybe_unused]] bool fail_now() {
  if (g_countdown < 0) return false;
  if (--g_countdown > 0) return false;
  g_countdown = -1;
  g_failed = true;
  return true;
}
}  // namespace

#if ARTIFACT_WRAP_MALLOC
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);

void *malloc(size_t size) {
  if (fail_now()) return nullptr;
  void *p = __libc_malloc(size);
  if (p) g_live++;
  return p;
}
void *calloc(size_t count, size_t size) {
  if (fail_now()) return nullptr;
  void *p = __libc_calloc(count, size);
  if (p) g_live++;
  return p;
}
void *realloc(void *p, size_t size) {
  if (fail_now()) return nullptr;
  void *r = __libc_realloc(p, size);
  if (!p && r) g_live++;
  return r;
}
void free(void *p) {
  if (p) g_live--;
  __libc_free(p);
}
}
#endif

namespace {

class ArtifactAlloc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ARTIFACT_WRAP_MALLOC) GTEST_SKIP() << "AddressSanitizer owns the allocator";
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
      long before = g_live;
      g_failed = false;
      g_countdown = n;
      QuorlFlowProgram *p = quorl_flow_load(bytes.data(), bytes.size(), registry, err);
      g_countdown = -1;
      if (!g_failed) {  // every allocation of the load has been failed once
        ASSERT_NE(p, nullptr) << err;
        quorl_flow_program_free(p);
        EXPECT_EQ(g_live, before);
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
      EXPECT_EQ(g_live, before);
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
    long before = g_live;
    size_t size = 0;
    g_failed = false;
    g_countdown = n;
    uint8_t *out = quorl_flow_pack(p, &size, err);
    g_countdown = -1;
    if (!g_failed) {
      ASSERT_NE(out, nullptr) << err;
      EXPECT_EQ(std::vector<uint8_t>(out, out + size), bytes);
      quorl_flow_pack_free(out);
      EXPECT_EQ(g_live, before);
      break;
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_STREQ(err, "E_ARTIFACT: program did not fit an artifact");
    EXPECT_EQ(g_live, before);
  }
  quorl_flow_program_free(p);
}

}  // namespace
