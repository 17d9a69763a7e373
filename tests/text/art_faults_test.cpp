// Allocation failures: each allocation of a compose, a mask transform, the blurred ink and the
// design reader is failed in turn; every run must fail cleanly (empty out, nothing leaked under
// the sanitizer build) or, where a slower way exists, give the same bytes, and the run past the
// last allocation must succeed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/text/art_support.h"
#include "text/ynk_art_compose.h"
#include "text/ynk_art_internal.h"
#include "text/ynk_text_design_json.h"
#include "text/ynk_text_ink.h"

namespace {

struct Countdown {
  explicit Countdown(long n) { ynk_art::alloc_countdown = n; }
  ~Countdown() { ynk_art::alloc_countdown = 0; }
  bool fired() const { return ynk_art::alloc_countdown == 0; }
};

YNKTextDesign everything() {
  YNKTextDesign d = ynk_text_recipe(1, 22, 1);
  d.style.gradient_radius = 1;
  d.style.blur = 0.5;
  d.outer_glow = {1, 4, 1, {0.3, 0.02, 0.15, 0.8}};
  d.extrusion = {1, 1, 2, {0.55, 0.19, 0.02, 1}};
  d.inner_band = {1, 1, 1, 0.5, {1, 1, 1, 1}};
  d.inner_shadow = {1, 0, 1, 1, {0, 0, 0, 0.5}};
  d.jelly.enabled = 1;
  d.jelly.smoothness = 1;
  d.curve = {1, 0, {0, 0.2, -0.2, 0}};
  d.warp = {1, {0.05, 0}, {0, 0}, {0, 0.05}, {0, 0}};
  d.rounding_radius = 1;
  return d;
}

TEST(ArtFaults, ComposeFailsCleanlyAtEveryAllocation) {
  std::vector<uint8_t> m = art_blobs(30, 14, 2);
  QuorlImage mask = art_mask(m, 30, 14);
  const YNKTextDesign d = everything();
  QuorlImage want;
  ASSERT_EQ(ynk_text_compose(&mask, &d, &want), 1);
  long n = 1;
  int fallbacks = 0;
  for (;; n++) {
    SCOPED_TRACE(n);
    Countdown fail(n);
    QuorlImage out = {reinterpret_cast<uint8_t *>(1), 1, 1, 4};
    int ok = ynk_text_compose(&mask, &d, &out);
    if (!fail.fired()) {
      ASSERT_EQ(ok, 1);
      EXPECT_EQ(std::memcmp(out.pixels, want.pixels, want.stride * want.height), 0);
      ynk_text_image_free(&out);
      break;
    }
    if (ok) {
      // A direct dilation whose tap table is refused visits its square instead: same bytes.
      fallbacks++;
      EXPECT_EQ(std::memcmp(out.pixels, want.pixels, want.stride * want.height), 0);
      ynk_text_image_free(&out);
    } else {
      EXPECT_EQ(out.pixels, nullptr);
      EXPECT_EQ(out.width, 0u);
    }
    ASSERT_LT(n, 200);
  }
  EXPECT_GT(n, 10);  // the design above allocates planes in every stage
  EXPECT_GE(fallbacks, 1);
  ynk_text_image_free(&want);
}

TEST(ArtFaults, MaskTransformsAndInk) {
  std::vector<uint8_t> m = art_blobs(16, 12, 6);
  QuorlImage mask = art_mask(m, 16, 12);
  for (long n = 1; n < 20; n++) {
    SCOPED_TRACE(n);
    uint8_t *block = nullptr;
    {
      Countdown fail(n);
      block = ynk_round_mask(m.data(), 16, 12, 2);
      if (!fail.fired()) {
        ASSERT_NE(block, nullptr);
        std::free(block);
        break;
      }
      EXPECT_EQ(block, nullptr);
    }
  }
  const YNKCurve curve = {1, 0, {0, 0.3, 0.3, 0}};
  const YNKWarp warp = {1, {0.1, 0}, {0, 0}, {0, 0}, {0, 0.1}};
  for (long n = 1; n <= 2; n++) {  // the column offsets, then the block
    SCOPED_TRACE(n);
    unsigned h = 0;
    Countdown fail(n);
    EXPECT_EQ(ynk_curve_mask(&mask, &curve, &h), nullptr);
    EXPECT_EQ(h, 0u);
  }
  {
    unsigned w = 0, h = 0;
    Countdown fail(1);
    EXPECT_EQ(ynk_warp_mask(&mask, &warp, &w, &h), nullptr);
    EXPECT_EQ(w, 0u);
  }
  // The blurred ink: block and scratch are needed; without the column sums it still blurs.
  unsigned w0 = 0, h0 = 0;
  uint8_t *want = ynk_text_ink_blurred(&mask, 3, &w0, &h0);
  ASSERT_NE(want, nullptr);
  for (long n = 1; n <= 3; n++) {
    SCOPED_TRACE(n);
    Countdown fail(n);
    unsigned w = 0, h = 0;
    uint8_t *b = ynk_text_ink_blurred(&mask, 3, &w, &h);
    if (n < 3) {
      EXPECT_EQ(b, nullptr);
      continue;
    }
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(b, want, (size_t)w0 * h0), 0);
    std::free(b);
  }
  std::free(want);
}

TEST(ArtFaults, DesignCopy) {
  const std::string json = "{\"version\":1,\"preset\":\"plain\"}";
  YNKTextDesign d;
  char err[256];
  Countdown fail(1);
  EXPECT_EQ(ynk_text_design_parse(json.data(), json.size(), &d, err, sizeof err, 1), 0);
  EXPECT_STREQ(err, "JSON: out of memory");
}

}  // namespace
