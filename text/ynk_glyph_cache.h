// The glyph-mask cache: one process-wide table of rasterised pictures (coverage masks or
// premultiplied RGBA) keyed by a 64-bit hash the caller computes, bounded by a byte budget
// (8 MiB unless configured) with least-recently-used eviction; and the size ladder with the
// area-averaging downscale that turns a mask cached at a ladder size into the size needed.
// Main thread only.
//
// Validity: a YNKGlyphEntry pointer answered by ynk_glyph_cache_get or ynk_glyph_cache_put
// (and the pixels it points to) stays valid only until the next put, configure, forget or
// clear: a store may evict the entry or move the entry array. Copy what you need first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/ynk_text_metrics.h"

struct YNKFreetypeFont;

constexpr uint64_t YNK_GLYPH_BUDGET_DEFAULT = 8388608;  // 8 MiB until configured
constexpr uint32_t YNK_GLYPH_SLOTS_MAX = 65536;         // entries the table can hold
constexpr uint32_t YNK_GLYPH_LADDER_RUNGS = 30;          // sizes masks are rasterised at

struct YNKGlyphEntry {
  uint8_t *pixels;      // rows of width x channels bytes without gaps; the cache's once stored
  uint32_t width;       // pixels
  uint32_t height;      // pixels
  uint32_t channels;    // 1 coverage mask, 4 premultiplied RGBA
  int32_t bearing_x;    // left edge relative to the pen, pixels (masks of the one-line raster)
  int32_t bearing_y;    // top edge relative to the pen, pixels, y up
  YNKTextMetrics metrics;        // the drawn text's metrics
  const YNKFreetypeFont *face;   // the face that drew it, identity only (forget drops by it)
};

struct YNKGlyphStats {
  uint32_t entries;
  uint64_t bytes;     // pixel bytes held
  uint64_t budget;
  uint64_t hits, misses, evictions, downscales, refused;
};

// The FNV-1a 64 step over bytes[0..length) from start (0x14650fb0739d0383 begins a key).
uint64_t ynk_glyph_key(uint64_t start, const void *bytes, size_t length);

// The stored entry for key, moved to the head of the LRU list (a hit), or null (a miss).
// The answer is read only and valid as the file header says.
const YNKGlyphEntry *ynk_glyph_cache_get(uint64_t key);

// Stores a copy of *value under key, replacing any entry with that key and evicting the least
// recently used entries to fit the budget. On success the cache owns value->pixels and the
// stored copy is answered (valid as the file header says); null when refused (budget 0, no
// pixels, size 0 or above a quarter of the budget, 65,536 entries, no memory): the pixels then
// stay the caller's.
const YNKGlyphEntry *ynk_glyph_cache_put(uint64_t key, const YNKGlyphEntry *value);

// Drops every entry drawn by face.
void ynk_glyph_cache_forget(const YNKFreetypeFont *face);

// Drops every entry and frees the table; the budget and the counters stay.
void ynk_glyph_cache_clear(void);

// Sets the budget and evicts down to it; 0 empties the cache and refuses every later store.
void ynk_glyph_cache_configure(uint64_t budget);

// The budget: 8,388,608 until configured.
uint64_t ynk_glyph_cache_budget(void);

YNKGlyphStats ynk_glyph_cache_stats(void);

// The rasterisation size for size: the smallest of the 30 rungs 8..128 at or above it (within
// 1e-9); a size above 128 answers itself.
double ynk_glyph_ladder(double size);

// Area-averaged downscale of a mask (channels 1) by 0 < scale <= 1 into *out: ceil(scale x side)
// pixels a side (at least 1), bearings scaled and rounded, metrics and face copied. The caller
// frees out->pixels with free. 0 for a null argument, a mask without pixels, a picture that is
// not a mask, a scale outside (0, 1] or no memory (*out then untouched).
int ynk_glyph_mask_scaled(const YNKGlyphEntry *mask, YNKGlyphEntry *out, double scale);
