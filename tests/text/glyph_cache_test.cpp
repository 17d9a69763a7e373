// The glyph-mask cache: budget bounds, replacing, eviction order, the entry limit, forgetting
// and clearing, the validity of answers across a store that grows the table, the ladder and
// the area-averaging downscale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/ynk_glyph_cache.h"

namespace {

// A picture of width x height x channels bytes, each byte = fill.
YNKGlyphEntry picture(uint32_t width, uint32_t height, uint32_t channels, uint8_t fill) {
  YNKGlyphEntry e = {};
  size_t n = (size_t)width * height * channels;
  e.pixels = static_cast<uint8_t *>(std::malloc(n > 0 ? n : 1));
  std::memset(e.pixels, fill, n);
  e.width = width;
  e.height = height;
  e.channels = channels;
  return e;
}

// Puts a picture; frees its pixels when refused (they stay the caller's then).
bool put(uint64_t key, uint32_t width, uint32_t height, uint32_t channels, uint8_t fill) {
  YNKGlyphEntry e = picture(width, height, channels, fill);
  if (ynk_glyph_cache_put(key, &e) != nullptr) return true;
  std::free(e.pixels);
  return false;
}

class GlyphCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ynk_glyph_cache_clear();
    ynk_glyph_cache_configure(YNK_GLYPH_BUDGET_DEFAULT);
  }
  void TearDown() override { ynk_glyph_cache_clear(); }
};

TEST_F(GlyphCache, KeyIsFnv1aFromTheStart) {
  EXPECT_EQ(ynk_glyph_key(0x14650fb0739d0383ull, "", 0), 0x14650fb0739d0383ull);
  uint64_t h = 0x14650fb0739d0383ull;
  for (char c : std::string("glyph")) h = (h ^ (uint8_t)c) * 0x100000001b3ull;
  EXPECT_EQ(ynk_glyph_key(0x14650fb0739d0383ull, "glyph", 5), h);
  EXPECT_EQ(ynk_glyph_key(ynk_glyph_key(0x14650fb0739d0383ull, "gl", 2), "yph", 3), h);
}

TEST_F(GlyphCache, QuarterOfTheBudgetBoundsOneEntry) {
  EXPECT_EQ(ynk_glyph_cache_budget(), 8388608u);
  YNKGlyphStats before = ynk_glyph_cache_stats();
  EXPECT_TRUE(put(1, 2097152, 1, 1, 7));
  EXPECT_FALSE(put(2, 2097153, 1, 1, 7));
  EXPECT_FALSE(put(3, 0, 5, 1, 7));
  YNKGlyphEntry none = {};
  none.width = none.height = none.channels = 1;
  EXPECT_EQ(ynk_glyph_cache_put(4, &none), nullptr);
  YNKGlyphStats after = ynk_glyph_cache_stats();
  EXPECT_EQ(after.refused - before.refused, 3u);
  EXPECT_EQ(after.entries, 1u);
  EXPECT_EQ(after.bytes, 2097152u);
}

TEST_F(GlyphCache, SameKeyReplaces) {
  EXPECT_TRUE(put(5, 4, 4, 1, 1));
  EXPECT_TRUE(put(5, 2, 2, 4, 9));  // the old pixels are freed (the leak check sees it)
  const YNKGlyphEntry *e = ynk_glyph_cache_get(5);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->width, 2u);
  EXPECT_EQ(e->channels, 4u);
  EXPECT_EQ(e->pixels[15], 9);
  YNKGlyphStats s = ynk_glyph_cache_stats();
  EXPECT_EQ(s.entries, 1u);
  EXPECT_EQ(s.bytes, 16u);
}

TEST_F(GlyphCache, EvictsTheLeastRecentlyUsed) {
  ynk_glyph_cache_configure(4000);
  for (uint64_t k = 1; k <= 4; k++) EXPECT_TRUE(put(k, 1000, 1, 1, (uint8_t)k));
  ASSERT_NE(ynk_glyph_cache_get(1), nullptr);  // 1 is now the most recent; 2 the least
  uint64_t ev = ynk_glyph_cache_stats().evictions;
  EXPECT_TRUE(put(5, 1000, 1, 1, 5));
  EXPECT_EQ(ynk_glyph_cache_stats().evictions, ev + 1);
  EXPECT_EQ(ynk_glyph_cache_get(2), nullptr);
  for (uint64_t k : {1, 3, 4, 5}) EXPECT_NE(ynk_glyph_cache_get(k), nullptr) << k;
  ynk_glyph_cache_configure(2000);  // evicts down to the budget: 1 and 3 were least recent
  EXPECT_EQ(ynk_glyph_cache_stats().bytes, 2000u);
  EXPECT_EQ(ynk_glyph_cache_get(1), nullptr);
  EXPECT_NE(ynk_glyph_cache_get(5), nullptr);
}

TEST_F(GlyphCache, BudgetZeroRefusesEveryStore) {
  EXPECT_TRUE(put(1, 8, 8, 1, 1));
  ynk_glyph_cache_configure(0);
  EXPECT_EQ(ynk_glyph_cache_budget(), 0u);
  EXPECT_EQ(ynk_glyph_cache_stats().entries, 0u);
  EXPECT_EQ(ynk_glyph_cache_get(1), nullptr);
  EXPECT_FALSE(put(2, 1, 1, 1, 1));
}

TEST_F(GlyphCache, TheEntryAfterTheLastSlotIsRefused) {
  for (uint32_t k = 0; k < YNK_GLYPH_SLOTS_MAX; k++) ASSERT_TRUE(put(1000 + k, 1, 1, 1, 1)) << k;
  EXPECT_FALSE(put(999, 1, 1, 1, 1));
  EXPECT_EQ(ynk_glyph_cache_stats().entries, YNK_GLYPH_SLOTS_MAX);
  // A dropped entry frees its slot for the next store.
  EXPECT_TRUE(put(1000, 2, 1, 1, 1));
  for (uint32_t k = 0; k < YNK_GLYPH_SLOTS_MAX; k += 4099) EXPECT_NE(ynk_glyph_cache_get(1000 + k), nullptr) << k;
}

// An answer is good until the next store; a store past 256 entries moves the entry array, and
// every entry must still be found with its own contents afterwards.
TEST_F(GlyphCache, AnswersAcrossAGrowingStore) {
  std::vector<YNKGlyphEntry> copies;
  for (uint32_t k = 0; k < 256; k++) {
    const YNKGlyphEntry *e;
    YNKGlyphEntry p = picture(1 + k % 7, 2, 1, (uint8_t)k);
    p.bearing_x = (int32_t)k;
    ASSERT_NE(e = ynk_glyph_cache_put(k, &p), nullptr);
    copies.push_back(*e);  // copied before the next store, as the contract says
  }
  const YNKGlyphEntry *before = ynk_glyph_cache_get(17);
  ASSERT_NE(before, nullptr);
  YNKGlyphEntry kept = *before;
  ASSERT_TRUE(put(256, 3, 3, 1, 200));  // the 257th entry grows the table
  const YNKGlyphEntry *again = ynk_glyph_cache_get(17);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->width, kept.width);
  EXPECT_EQ(again->bearing_x, 17);
  for (uint32_t k = 0; k < 256; k++) {
    const YNKGlyphEntry *e = ynk_glyph_cache_get(k);
    ASSERT_NE(e, nullptr) << k;
    EXPECT_EQ(e->width, copies[k].width);
    EXPECT_EQ(e->pixels[e->width * e->height - 1], (uint8_t)k);
  }
}

TEST_F(GlyphCache, ForgetDropsOneFacesEntriesAndClearKeepsTheBudget) {
  const YNKFreetypeFont *a = reinterpret_cast<const YNKFreetypeFont *>(0x1000);
  const YNKFreetypeFont *b = reinterpret_cast<const YNKFreetypeFont *>(0x2000);
  for (uint64_t k = 0; k < 10; k++) {
    YNKGlyphEntry p = picture(2, 2, 1, 1);
    p.face = k % 2 ? a : b;
    ASSERT_NE(ynk_glyph_cache_put(k, &p), nullptr);
  }
  ynk_glyph_cache_forget(a);
  for (uint64_t k = 0; k < 10; k++) EXPECT_EQ(ynk_glyph_cache_get(k) != nullptr, k % 2 == 0) << k;
  ynk_glyph_cache_configure(12345);
  uint64_t hits = ynk_glyph_cache_stats().hits;
  ynk_glyph_cache_clear();
  YNKGlyphStats s = ynk_glyph_cache_stats();
  EXPECT_EQ(s.entries, 0u);
  EXPECT_EQ(s.bytes, 0u);
  EXPECT_EQ(s.budget, 12345u);
  EXPECT_EQ(s.hits, hits);
  EXPECT_TRUE(put(3, 2, 2, 1, 1));
}

TEST(GlyphLadder, Rungs) {
  const struct {
    double size, rung;
  } cases[] = {{0, 8},   {8, 8},     {8.5, 9},  {16, 16}, {17, 18}, {33, 36}, {57, 64},
               {96.5, 112}, {128, 128}, {128.0000000005, 128}, {128.1, 128.1}, {200, 200}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(ynk_glyph_ladder(c.size), c.rung);
  }
}

TEST(GlyphDownscale, AreaAverages) {
  uint8_t three[3] = {0, 255, 255};
  YNKGlyphEntry src = {};
  src.pixels = three;
  src.width = 3;
  src.height = 1;
  src.channels = 1;
  src.bearing_x = 3;
  src.bearing_y = -5;
  YNKGlyphEntry out;
  ASSERT_TRUE(ynk_glyph_mask_scaled(&src, &out, 0.5));
  EXPECT_EQ(out.width, 2u);
  EXPECT_EQ(out.height, 1u);
  EXPECT_EQ(out.pixels[0], 128);  // 127.5 rounded half away from zero
  EXPECT_EQ(out.pixels[1], 255);
  EXPECT_EQ(out.bearing_x, 2);   // round(1.5)
  EXPECT_EQ(out.bearing_y, -3);  // round(-2.5)
  std::free(out.pixels);

  uint8_t square[16];
  for (int i = 0; i < 16; i++) square[i] = (uint8_t)(i * 16);
  src.pixels = square;
  src.width = src.height = 4;
  ASSERT_TRUE(ynk_glyph_mask_scaled(&src, &out, 1));
  EXPECT_EQ(0, std::memcmp(out.pixels, square, 16));
  std::free(out.pixels);
  ASSERT_TRUE(ynk_glyph_mask_scaled(&src, &out, 0.1));
  EXPECT_EQ(out.width, 1u);
  EXPECT_EQ(out.pixels[0], 120);  // the mean of 0, 16, ..., 240
  std::free(out.pixels);

  YNKGlyphEntry untouched = {};
  EXPECT_FALSE(ynk_glyph_mask_scaled(&src, &untouched, 0));
  EXPECT_FALSE(ynk_glyph_mask_scaled(&src, &untouched, 1.5));
  src.channels = 4;
  EXPECT_FALSE(ynk_glyph_mask_scaled(&src, &untouched, 0.5));
  EXPECT_EQ(untouched.pixels, nullptr);
}

}  // namespace
