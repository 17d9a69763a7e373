// Allocation failures through the glyph cache and the paragraph breaker with its cache: each
// run fails the Nth allocation, and must answer cleanly (refused, or 0 with an empty paragraph,
// or the exact layout), keep its tables consistent and leave no block behind. A transient
// failure must not be remembered as "no face covers this cluster".
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/common/alloc_wrap.h"
#include "tests/text/face_support.h"
#include "text/ynk_freetype_shape.h"
#include "text/ynk_glyph_cache.h"

namespace {

#if QUORL_TEST_WRAPS_MALLOC
constexpr bool kWraps = true;
#else
constexpr bool kWraps = false;
#endif

TEST(TextAlloc, GlyphCacheStoresAcrossGrowth) {
  if (!kWraps) GTEST_SKIP() << "the sanitizer brings its own allocator";
  long n = 1;
  for (;; n++) {
    SCOPED_TRACE(n);
    ynk_glyph_cache_clear();
    long before = alloc_wrap::live;
    alloc_wrap::failed = false;
    alloc_wrap::countdown = n;
    uint32_t stored = 0;
    for (uint64_t k = 0; k < 300; k++) {
      YNKGlyphEntry e = {};
      e.pixels = static_cast<uint8_t *>(std::malloc(4));
      if (e.pixels == nullptr) continue;
      e.width = e.height = 2;
      e.channels = 1;
      if (ynk_glyph_cache_put(k, &e) != nullptr) stored++;
      else std::free(e.pixels);
    }
    alloc_wrap::countdown = -1;
    EXPECT_EQ(ynk_glyph_cache_stats().entries, stored);
    uint32_t found = 0;
    for (uint64_t k = 0; k < 300; k++) found += ynk_glyph_cache_get(k) != nullptr;
    EXPECT_EQ(found, stored);
    ynk_glyph_cache_clear();
    EXPECT_EQ(alloc_wrap::live, before);
    if (!alloc_wrap::failed) break;
  }
  EXPECT_GT(n, 256);  // the growth of the entry array and of the index were among the failures
}

TEST(TextAlloc, BreakerAnswersExactlyOrNotAtAll) {
  if (!kWraps) GTEST_SKIP() << "the sanitizer brings its own allocator";
  YNKFreetypeFont *face = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
  ASSERT_NE(face, nullptr);
  const char *text = "Failing allocations, one at a time\nthrough the breaker.";
  YNKFreetypeParagraph want;
  ASSERT_TRUE(ynk_freetype_paragraph(face, text, "en", &want, 12, 90));  // also loads the face's tables
  long n = 1;
  for (;; n++) {
    SCOPED_TRACE(n);
    ynk_freetype_paragraph_cache_clear();
    long before = alloc_wrap::live;
    alloc_wrap::failed = false;
    alloc_wrap::countdown = n;
    YNKFreetypeParagraph p;
    int ok = ynk_freetype_paragraph(face, text, "en", &p, 12, 90);
    alloc_wrap::countdown = -1;
    if (ok) {
      ASSERT_EQ(p.count, want.count);
      EXPECT_EQ(p.lines, want.lines);
      EXPECT_EQ(0, std::memcmp(p.clusters, want.clusters, sizeof(YNKParagraphCluster) * want.count));
    } else {
      EXPECT_EQ(p.clusters, nullptr);
      EXPECT_EQ(p.count, 0u);
    }
    ynk_freetype_paragraph_free(&p);
    ynk_freetype_paragraph_cache_clear();
    EXPECT_EQ(alloc_wrap::live, before);
    if (!alloc_wrap::failed) break;
  }
  EXPECT_GT(n, 4);  // the breaker's arrays and the cache's copies were among the failures
  ynk_freetype_paragraph_free(&want);
  ynk_freetype_font_free(face);
}

TEST(TextAlloc, AFailedLookupIsNotRememberedAsAMiss) {
  if (!kWraps) GTEST_SKIP() << "the sanitizer brings its own allocator";
  YNKFreetypeFont *face = ynk_freetype_font_open(FACE_DEJAVU, 0, nullptr);
  ASSERT_NE(face, nullptr);
  const char *cluster = "\xe4\xb8\xad";
  // The candidate list is sorted once beforehand: fontconfig's own substitution does not
  // survive a failed allocation, and that is not ours to test.
  ASSERT_NE(ynk_freetype_cluster_face(face, cluster), nullptr);
  long n = 1;
  for (;; n++) {
    SCOPED_TRACE(n);
    ynk_freetype_cluster_faces_release();
    alloc_wrap::failed = false;
    alloc_wrap::countdown = n;
    YNKFreetypeFont *got = ynk_freetype_cluster_face(face, cluster);
    alloc_wrap::countdown = -1;
    bool failed = alloc_wrap::failed;
    if (got == nullptr) {
      EXPECT_TRUE(failed);
    }
    // Asked again with memory to spare, the cluster gets its face.
    YNKFreetypeFont *again = ynk_freetype_cluster_face(face, cluster);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(ynk_freetype_covers(again, cluster));
    if (!failed) break;
  }
  EXPECT_GT(n, 4);
  ynk_freetype_cluster_faces_release();
  ynk_freetype_font_free(face);
}

}  // namespace
