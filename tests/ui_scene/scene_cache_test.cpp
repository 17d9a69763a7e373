// The raster cache: the document memo's text and total limits, the parts memo's budget and
// in-use rule, kept textures with their references and owner, and the per-render use record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_cache_internal.h"

namespace {

// Exercises the three stores of one raster cache: document texts and part lists found by key, and
// textures found by key and variant. A test creates a cache with a budget in bytes, makes its keys
// with key_of, and reads the outcome from return values, later lookups and the stats. No drawing
// takes place: textures are bare numbers, painters are made-up addresses, and release_texture logs
// what the cache lets go in the shared released list. Lookups are not neutral, since they count in
// the stats, renew an entry's recency and take texture references, so their order and number
// matter.
constexpr uint64_t MiB = 1048576;

// The integer's bytes are the only part that varies, so equal numbers give equal keys. Tests may
// reuse the same numbers because each works on its own cache.
void key_of(int n, uint8_t out[32]) {
  EngineUiKey key;
  engine_ui_key_start(&key, "test.1");
  engine_ui_key_add(&key, &n, sizeof n);
  engine_ui_key_end(&key, out);
}

// Shared by all the tests in this file and never emptied automatically, so a test clears it right
// before the step whose releases it counts.
std::vector<uint64_t> released;
void release_texture(QuorlPaint *, uint64_t texture) { released.push_back(texture); }

// Turns 1 into 0x1000 and 2 into 0x2000. These pointers serve as identities only: no painter lives
// there, so nothing may read through them.
QuorlPaint *painter(int n) { return reinterpret_cast<QuorlPaint *>(static_cast<uintptr_t>(0x1000 * n)); }

TEST(DocumentMemo, TextLimit) {
  EngineUiRasterCache *cache = engine_ui_raster_cache_create(0);
  // One buffer serves both calls, since the length passed in decides how much of it counts as the
  // text: 8 MiB is the last size accepted and one byte more is refused.
  std::vector<char> text(8 * MiB + 1, 'a');
  uint8_t k1[32], k2[32];
  key_of(1, k1);
  key_of(2, k2);
  engine_ui_memo_keep(cache, k1, text.data(), 8 * MiB);
  engine_ui_memo_keep(cache, k2, text.data(), 8 * MiB + 1);
  ASSERT_NE(engine_ui_memo_find(cache, k1), nullptr);
  EXPECT_EQ(engine_ui_memo_find(cache, k2), nullptr);
  EngineUiRasterCacheStats stats = engine_ui_raster_cache_stats(cache);
  EXPECT_EQ(stats.document_bytes, 8 * MiB);
  // The two lookups above are the one hit and the one miss; another find before this point would
  // change both the counts and this test.
  EXPECT_EQ(stats.document_hits, 1u);
  EXPECT_EQ(stats.document_misses, 1u);
  engine_ui_raster_cache_free(cache);
}

TEST(DocumentMemo, LeastRecentlyUsedGoesFirst) {
  EngineUiRasterCache *cache = engine_ui_raster_cache_create(0);
  std::vector<char> text(8 * MiB, 'b');
  uint8_t k[5][32];
  for (int i = 0; i < 5; i++) key_of(i, k[i]);
  // Four 8 MiB texts fill the 32 MiB total exactly.
  for (int i = 0; i < 4; i++) engine_ui_memo_keep(cache, k[i], text.data(), 8 * MiB);
  EXPECT_EQ(engine_ui_raster_cache_stats(cache).document_bytes, 32 * MiB);
  ASSERT_NE(engine_ui_memo_find(cache, k[0]), nullptr);  // now the most recent
  engine_ui_memo_keep(cache, k[4], "x", 1);               // one byte over: one text goes
  EXPECT_NE(engine_ui_memo_find(cache, k[0]), nullptr);
  // The lookup of key 0 made it the newest, which left key 1 as the oldest and so the one to go.
  // Three texts of 8 MiB and the single byte remain, 24 MiB + 1.
  EXPECT_EQ(engine_ui_memo_find(cache, k[1]), nullptr);
  EXPECT_NE(engine_ui_memo_find(cache, k[2]), nullptr);
  EXPECT_NE(engine_ui_memo_find(cache, k[4]), nullptr);
  EXPECT_EQ(engine_ui_raster_cache_stats(cache).document_bytes, 24 * MiB + 1);
  // The same key replaces: the total counts the new length only.
  engine_ui_memo_keep(cache, k[0], "xyz", 3);
  // Replacing takes the old 8 MiB off before adding 3: 24 MiB + 1 - 8 MiB + 3.
  EXPECT_EQ(engine_ui_raster_cache_stats(cache).document_bytes, 16 * MiB + 1 + 3);
  const EngineUiMemoEntry *entry = engine_ui_memo_find(cache, k[0]);
  ASSERT_NE(entry, nullptr);
  // The length 3 leaves out the literal's closing zero, so reading the entry as a C string relies
  // on the memo ending its data with one.
  EXPECT_STREQ(entry->data, "xyz");
  engine_ui_raster_cache_free(cache);
}

TEST(PartsMemo, BudgetAndWorkingSet) {
  EngineUiRasterCache *cache = engine_ui_raster_cache_create(1000);
  uint8_t k[8][32];
  for (int i = 0; i < 8; i++) key_of(i, k[i]);
  auto list = [] { return static_cast<QuorlUiPart *>(calloc(1, 256)); };
  QuorlUiPart *over = list();
  // The last argument is the size charged to the budget, whatever the list itself occupies. A
  // result of 0 leaves the list with the caller, who frees it; after a 1 it belongs to the cache
  // and must not be freed here.
  EXPECT_EQ(engine_ui_parts_keep(cache, k[0], over, 0, 1001), 0);
  free(over);
  ASSERT_EQ(engine_ui_parts_keep(cache, k[1], list(), 0, 600), 1);
  // Just used: the first list is in the working set, so a second that needs its room is declined.
  engine_ui_parts_find(cache, k[1]);
  QuorlUiPart *second = list();
  // 600 + 600 exceeds 1000, so the new list would need the first one's room, and a list in recent
  // use is not given up for it.
  EXPECT_EQ(engine_ui_parts_keep(cache, k[2], second, 0, 600), 0);
  free(second);
  // After enough other lookups the first list is evictable.
  for (int i = 0; i < 3; i++) engine_ui_parts_find(cache, k[7]);
  ASSERT_EQ(engine_ui_parts_keep(cache, k[2], list(), 0, 600), 1);
  EXPECT_EQ(engine_ui_parts_find(cache, k[1]), nullptr);
  EXPECT_EQ(engine_ui_raster_cache_stats(cache).parts_bytes, 600u);
  engine_ui_raster_cache_free(cache);
  // A budget of 0 keeps only lists without pixels.
  cache = engine_ui_raster_cache_create(0);
  EXPECT_EQ(engine_ui_parts_keep(cache, k[0], list(), 0, 0), 1);
  engine_ui_raster_cache_free(cache);
}

TEST(Textures, KeepRefusals) {
  EngineUiRasterCache *cache = engine_ui_raster_cache_create(4096);
  uint8_t k[32], other[32];
  key_of(1, k);
  key_of(2, other);
  // Takes 8 * 8 * 4 = 256 bytes and makes painter 1 the owner of the cache's textures, which the
  // rows below depend on.
  ASSERT_EQ(engine_ui_raster_cache_keep_texture(cache, painter(1), release_texture, k, 0, 5, 8, 8, 4), 1);
  // Apart from the first row, each uses a variant that is still free, so only the named fault can
  // cause the refusal. Over the budget means 33 * 32 * 4 = 4224 bytes against 4096.
  static const struct {
    const char *name;
    int painter, variant;
    uint64_t texture;
    int width, height, bpp;
    bool release;
  } cases[] = {
      {"same key and variant", 1, 0, 6, 8, 8, 4, true},
      {"another painter", 2, 1, 6, 8, 8, 4, true},
      {"over the budget", 1, 1, 6, 33, 32, 4, true},
      {"texture 0", 1, 1, 0, 8, 8, 4, true},
      {"no width", 1, 1, 6, 0, 8, 4, true},
      {"3 bytes a pixel", 1, 1, 6, 8, 8, 3, true},
      {"no release", 1, 1, 6, 8, 8, 4, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_ui_raster_cache_keep_texture(cache, painter(c.painter),
                                                  c.release ? release_texture : nullptr, k,
                                                  c.variant, c.texture, c.width, c.height, c.bpp),
              0);
  }
  // The same key with a free variant and valid values is accepted, so the refused calls left
  // nothing behind. At one byte a pixel it adds 64 bytes.
  EXPECT_EQ(engine_ui_raster_cache_keep_texture(cache, painter(1), release_texture, k, 1, 6, 8, 8, 1), 1);
  EXPECT_EQ(engine_ui_raster_cache_stats(cache).texture_bytes, 256u + 64u);
  // Releasing needs both a kept texture and its owner: 77 was never kept, and 5 belongs to painter
  // 1.
  EXPECT_EQ(engine_ui_raster_cache_release_texture(cache, painter(1), 77), 0);
  EXPECT_EQ(engine_ui_raster_cache_release_texture(cache, painter(2), 5), 0);
  int w = 0, h = 0, bpp = 0;
  // Lookups answer 0 for a miss, so a kept texture numbered 0 could not be told from one.
  EXPECT_EQ(engine_ui_raster_cache_texture(cache, painter(1), k, 1, &w, &h, &bpp), 6u);
  EXPECT_EQ(bpp, 1);
  EXPECT_EQ(engine_ui_raster_cache_texture(cache, painter(2), k, 1, &w, &h, &bpp), 0u);
  EXPECT_EQ(engine_ui_raster_cache_texture(cache, painter(1), other, 0, &w, &h, &bpp), 0u);
  released.clear();
  engine_ui_raster_cache_forget_textures(cache, painter(2));
  EXPECT_TRUE(released.empty());
  engine_ui_raster_cache_forget_textures(cache, painter(1));
  // Forgetting ignores references: both textures still have some outstanding, texture 6 even one
  // from its keeper and one from the lookup, and both are released.
  EXPECT_EQ(released.size(), 2u);
  EXPECT_EQ(engine_ui_raster_cache_stats(cache).textures_kept, 0u);
  // A new owner may keep textures after the old one forgot its own.
  EXPECT_EQ(engine_ui_raster_cache_keep_texture(cache, painter(2), release_texture, k, 0, 9, 8, 8, 4), 1);
  engine_ui_raster_cache_free(cache);
}

TEST(Textures, ReferencesHoldTexturesAgainstEviction) {
  // Room for two 16x16 colour textures.
  EngineUiRasterCache *cache = engine_ui_raster_cache_create(2048);
  uint8_t k[4][32];
  for (int i = 0; i < 4; i++) key_of(i, k[i]);
  QuorlPaint *p = painter(1);
  // Keeping a texture also gives the caller a reference. At 16 * 16 * 4 = 1024 bytes each, two
  // textures fill the 2048 exactly.
  ASSERT_EQ(engine_ui_raster_cache_keep_texture(cache, p, release_texture, k[0], 0, 1, 16, 16, 4), 1);
  ASSERT_EQ(engine_ui_raster_cache_keep_texture(cache, p, release_texture, k[1], 0, 2, 16, 16, 4), 1);
  // Both are referenced by their keepers: no room for a third.
  EXPECT_EQ(engine_ui_raster_cache_keep_texture(cache, p, release_texture, k[2], 0, 3, 16, 16, 4), 0);
  // Dropping the last reference does not release the texture. It stays in the cache as a candidate
  // and goes when the room is needed.
  EXPECT_EQ(engine_ui_raster_cache_release_texture(cache, p, 2), 1);
  // Two more hits on texture 1, then one release: still referenced.
  engine_ui_raster_cache_release_texture(cache, p, 1);
  engine_ui_raster_cache_texture(cache, p, k[0], 0, nullptr, nullptr, nullptr);
  engine_ui_raster_cache_texture(cache, p, k[0], 0, nullptr, nullptr, nullptr);
  // Texture 1's count runs 1, 0, 1, 2 and now 1, so a texture that fell to 0 is protected again
  // once a lookup finds it.
  engine_ui_raster_cache_release_texture(cache, p, 1);
  released.clear();
  ASSERT_EQ(engine_ui_raster_cache_keep_texture(cache, p, release_texture, k[2], 0, 3, 16, 16, 4), 1);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0], 2u);  // the unreferenced one went
  engine_ui_raster_cache_release_texture(cache, p, 3);
  EXPECT_EQ(engine_ui_raster_cache_keep_texture(cache, p, release_texture, k[3], 0, 4, 16, 16, 4), 1);
  EXPECT_EQ(released.back(), 3u);  // texture 1 is still referenced once
  // The render's use record gives its references back.
  EngineUiCacheUse use = {};
  use.count = 1;
  use.cache = cache;
  use.keys = static_cast<uint8_t(*)[32]>(malloc(32));
  memcpy(use.keys[0], k[0], 32);
  use.uses = static_cast<uint64_t *>(calloc(1, sizeof(uint64_t)));
  use.uses[0] = 1;
  engine_ui_cache_use_free(&use);
  EXPECT_EQ(use.keys, nullptr);
  engine_ui_raster_cache_release_texture(cache, p, 4);
  released.clear();
  EXPECT_EQ(engine_ui_raster_cache_keep_texture(cache, p, release_texture, k[1], 0, 5, 16, 16, 4), 1);
  // The cache is full with two textures of 1024 bytes, and one eviction makes enough room, so
  // exactly one is let go.
  EXPECT_EQ(released.size(), 1u);
  engine_ui_raster_cache_free(cache);
}

TEST(RasterCache, PartsAndTexturesEachHaveTheWholeBudget) {
  EngineUiRasterCache *cache = engine_ui_raster_cache_create(4096);
  uint8_t k[32];
  key_of(1, k);
  ASSERT_EQ(engine_ui_parts_keep(cache, k, static_cast<QuorlUiPart *>(calloc(1, 64)), 0, 4096), 1);
  // 32 * 32 * 4 is 4096 bytes, a whole budget on top of the one the parts already use. With a
  // shared budget this call would be declined. The same key serves all the stores without
  // clashing.
  ASSERT_EQ(engine_ui_raster_cache_keep_texture(cache, painter(1), release_texture, k, 0, 1, 32, 32, 4), 1);
  EngineUiRasterCacheStats stats = engine_ui_raster_cache_stats(cache);
  EXPECT_EQ(stats.parts_bytes, 4096u);
  EXPECT_EQ(stats.texture_bytes, 4096u);
  EXPECT_EQ(stats.budget, 4096u);
  engine_ui_memo_keep(cache, k, "text", 4);  // the document memo has its own 32 MiB
  EXPECT_EQ(engine_ui_raster_cache_stats(cache).document_bytes, 4u);
  engine_ui_raster_cache_forget_textures(cache, painter(1));
  engine_ui_raster_cache_free(cache);
}

TEST(RasterCache, NullIsHarmless) {
  EngineUiRasterCacheStats stats = engine_ui_raster_cache_stats(nullptr);
  EXPECT_EQ(stats.budget, 0u);
  engine_ui_raster_cache_free(nullptr);
  uint8_t k[32] = {};
  // Without a cache a lookup answers as a miss and a keep as a refusal, so a caller can treat a
  // null cache like one that holds nothing.
  EXPECT_EQ(engine_ui_raster_cache_texture(nullptr, painter(1), k, 0, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(engine_ui_raster_cache_keep_texture(nullptr, painter(1), release_texture, k, 0, 1, 1, 1, 4), 0);
}

}  // namespace
