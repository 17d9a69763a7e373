// The raster cache's three stores (part lists, document texts, painter textures), their
// least-recently-used eviction and the memo keys, plus the scene's attachment calls.
#include "ui_scene/engine_ui_cache.h"

#include <cstdlib>
#include <cstring>

#include "documents/quorl_ui_parts.h"
#include "ui_scene/engine_ui_cache_internal.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Makes room for one more entry: 64 at first, then doubling. 0 when memory fails.
template <typename T>
int grow(T **entries, uint64_t count, uint64_t *capacity) {
  if (count < *capacity) return 1;
  uint64_t room = *capacity ? *capacity * 2 : ENGINE_UI_CACHE_FIRST_ROOM;
  // Checked before the multiplication below, which could otherwise wrap and ask realloc for too
  // small a block.
  if (room > SIZE_MAX / sizeof(T)) return 0;
  T *grown = static_cast<T *>(realloc(*entries, room * sizeof(T)));
  if (!grown) return 0;
  *entries = grown;
  *capacity = room;
  return 1;
}

// Frees the text, then moves the last entry into the gap instead of shifting the rest: removing
// index 1 of 4 puts entry 3 at 1 and leaves a count of 3. Entries therefore have no lasting order
// or index, and a pointer to one is stale after a removal.
void memo_remove(EngineUiRasterCache *cache, uint64_t index) {
  EngineUiMemoEntry *entry = &cache->documents[index];
  cache->document_bytes -= entry->length;
  free(entry->data);
  cache->documents[index] = cache->documents[--cache->document_count];
}

void parts_remove(EngineUiRasterCache *cache, uint64_t index) {
  EngineUiPartsEntry *entry = &cache->parts[index];
  cache->parts_bytes -= entry->bytes;
  quorl_ui_parts_free(entry->parts, entry->count);
  cache->parts[index] = cache->parts[--cache->parts_count];
}

// Linear search on key and variant together, so one key can hold several textures that differ by
// variant.
EngineUiTextureEntry *texture_entry(EngineUiRasterCache *cache, const uint8_t key[32],
                                    int variant) {
  for (uint64_t i = 0; i < cache->texture_count; i++) {
    EngineUiTextureEntry *entry = &cache->textures[i];
    if (entry->variant == variant && memcmp(entry->key, key, 32) == 0) return entry;
  }
  return nullptr;
}

}  // namespace

// The tag is hashed as an ordinary first field, so equal fields under different tags give
// different keys.
void engine_ui_key_start(EngineUiKey *key, const char *tag) {
  quorl_sha256_start(&key->sha);
  engine_ui_key_add(key, tag, strlen(tag));
}

void engine_ui_key_add(EngineUiKey *key, const void *bytes, size_t length) {
  // The length goes in first as eight bytes, so field borders are part of the key: "ab" then "c"
  // hashes differently from "a" then "bc".
  uint64_t n = length;
  quorl_sha256_add(&key->sha, &n, sizeof n);
  quorl_sha256_add(&key->sha, bytes, length);
}

void engine_ui_key_end(EngineUiKey *key, uint8_t out[32]) { quorl_sha256_end(&key->sha, out); }

// calloc supplies the starting state the other functions count on: null arrays with zero capacity,
// which grow hands to realloc as a first allocation, and no texture owner.
EngineUiRasterCache *engine_ui_raster_cache_create(size_t budget) {
  EngineUiRasterCache *cache =
      static_cast<EngineUiRasterCache *>(calloc(1, sizeof(EngineUiRasterCache)));
  if (cache) cache->budget = budget;
  return cache;
}

void engine_ui_raster_cache_free(EngineUiRasterCache *cache) {
  if (!cache) return;
  for (uint64_t i = 0; i < cache->parts_count; i++)
    quorl_ui_parts_free(cache->parts[i].parts, cache->parts[i].count);
  for (uint64_t i = 0; i < cache->document_count; i++) free(cache->documents[i].data);
  free(cache->parts);
  free(cache->documents);
  free(cache->textures);
  free(cache);
}

EngineUiRasterCacheStats engine_ui_raster_cache_stats(const EngineUiRasterCache *cache) {
  EngineUiRasterCacheStats stats = {};
  if (!cache) return stats;
  stats.parts_bytes = cache->parts_bytes;
  stats.budget = cache->budget;
  stats.parts_entries = static_cast<uint32_t>(cache->parts_count);
  stats.parts_hits = cache->parts_hits;
  stats.parts_misses = cache->parts_misses;
  stats.document_bytes = cache->document_bytes;
  stats.document_hits = cache->document_hits;
  stats.document_misses = cache->document_misses;
  stats.textures_kept = static_cast<uint32_t>(cache->texture_count);
  stats.texture_bytes = cache->texture_bytes;
  stats.texture_hits = cache->texture_hits;
  return stats;
}

// The result points into the documents array, so it holds until the next engine_ui_memo_keep,
// which may move or free entries.
const EngineUiMemoEntry *engine_ui_memo_find(EngineUiRasterCache *cache, const uint8_t key[32]) {
  for (uint64_t i = 0; i < cache->document_count; i++) {
    EngineUiMemoEntry *entry = &cache->documents[i];
    if (memcmp(entry->key, key, 32) != 0) continue;
    entry->stamp = ++cache->document_clock;
    cache->document_hits++;
    return entry;
  }
  cache->document_misses++;
  return nullptr;
}

// The bytes must not come from an entry of this cache, because replacing or evicting can free that
// entry before the copy is made.
void engine_ui_memo_keep(EngineUiRasterCache *cache, const uint8_t key[32], const void *bytes,
                         size_t length) {
  if (length > ENGINE_UI_MEMO_TEXT_MAX) return;
  // An older text under the same key goes first: this keeps keys unique, and its bytes no longer
  // count in the eviction below.
  for (uint64_t i = 0; i < cache->document_count; i++) {
    if (memcmp(cache->documents[i].key, key, 32) == 0) {
      memo_remove(cache, i);
      break;
    }
  }
  // Drops the lowest stamp until the text fits. With 30 MiB kept and 4 MiB coming, 34 exceeds 32,
  // so an oldest text of 3 MiB goes and 31 fits. One text's limit is below the total, so an empty
  // store has room.
  while (cache->document_count && cache->document_bytes + length > ENGINE_UI_MEMO_TOTAL) {
    uint64_t oldest = 0;
    for (uint64_t i = 1; i < cache->document_count; i++)
      if (cache->documents[i].stamp < cache->documents[oldest].stamp) oldest = i;
    memo_remove(cache, oldest);
  }
  if (!grow(&cache->documents, cache->document_count, &cache->document_capacity)) return;
  // Both allocations come before the count rises, so a failure adds no half-filled entry, though
  // texts already evicted stay gone.
  char *data = static_cast<char *>(malloc(length + 1));
  if (!data) return;
  if (length) memcpy(data, bytes, length);
  data[length] = 0;
  EngineUiMemoEntry *entry = &cache->documents[cache->document_count++];
  memcpy(entry->key, key, 32);
  entry->stamp = ++cache->document_clock;
  entry->length = length;
  entry->data = data;
  cache->document_bytes += length;
}

EngineUiPartsEntry *engine_ui_parts_find(EngineUiRasterCache *cache, const uint8_t key[32]) {
  // Ticks on each lookup, found or not, so the clock minus a stamp tells how many lookups have
  // passed since an entry was last used. engine_ui_parts_keep relies on that.
  cache->parts_clock++;
  for (uint64_t i = 0; i < cache->parts_count; i++) {
    EngineUiPartsEntry *entry = &cache->parts[i];
    if (memcmp(entry->key, key, 32) != 0) continue;
    entry->stamp = cache->parts_clock;
    return entry;
  }
  return nullptr;
}

int engine_ui_parts_keep(EngineUiRasterCache *cache, const uint8_t key[32], QuorlUiPart *parts,
                         uint64_t count, uint64_t bytes) {
  if (bytes > cache->budget) return 0;
  for (uint64_t i = 0; i < cache->parts_count; i++) {
    if (memcmp(cache->parts[i].key, key, 32) == 0) {
      parts_remove(cache, i);
      break;
    }
  }
  while (cache->parts_count && cache->parts_bytes + bytes > cache->budget) {
    uint64_t oldest = 0;
    for (uint64_t i = 1; i < cache->parts_count; i++)
      if (cache->parts[i].stamp < cache->parts[oldest].stamp) oldest = i;
    // Refuses the new list when even the oldest entry was used within the last two lookups per
    // entry, so a set of lists larger than the budget does not keep pushing itself out. With 10
    // entries and the clock at 100, a stamp of 85 gives age 15, within 20, and returns 0; a stamp
    // of 79 gives 21 and is evicted.
    if (cache->parts_clock - cache->parts[oldest].stamp <= 2 * cache->parts_count) return 0;
    parts_remove(cache, oldest);
  }
  if (!grow(&cache->parts, cache->parts_count, &cache->parts_capacity)) return 0;
  EngineUiPartsEntry *entry = &cache->parts[cache->parts_count++];
  memcpy(entry->key, key, 32);
  entry->stamp = cache->parts_clock;
  entry->bytes = bytes;
  entry->count = count;
  entry->parts = parts;
  cache->parts_bytes += bytes;
  return 1;
}

uint64_t engine_ui_raster_cache_texture(EngineUiRasterCache *cache, QuorlPaint *owner,
                                        const uint8_t key[32], int variant, int *width,
                                        int *height, int *bytes_per_pixel) {
  if (!cache || !owner || !key || owner != cache->texture_owner) return 0;
  EngineUiTextureEntry *entry = texture_entry(cache, key, variant);
  if (!entry) return 0;
  // Eviction passes over a referenced texture until its count is back at zero.
  entry->references++;
  entry->stamp = ++cache->texture_clock;
  cache->texture_hits++;
  if (width) *width = entry->width;
  if (height) *height = entry->height;
  if (bytes_per_pixel) *bytes_per_pixel = entry->bytes_per_pixel;
  return entry->texture;
}

int engine_ui_raster_cache_keep_texture(EngineUiRasterCache *cache, QuorlPaint *owner,
                                        EngineUiTextureRelease release, const uint8_t key[32],
                                        int variant, uint64_t texture, int width, int height,
                                        int bytes_per_pixel) {
  if (!cache || !owner || !release || !key || !texture || width < 1 || height < 1 ||
      (bytes_per_pixel != 1 && bytes_per_pixel != 4))
    return 0;
  // The first painter to keep a texture becomes the owner, and others are refused until
  // engine_ui_raster_cache_forget_textures clears it.
  if (cache->texture_owner && cache->texture_owner != owner) return 0;
  if (texture_entry(cache, key, variant)) return 0;
  // Widened before multiplying, since 32768 by 32768 at 4 bytes is 4294967296, beyond a 32-bit
  // int.
  uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                   static_cast<uint64_t>(bytes_per_pixel);
  if (bytes > cache->budget) return 0;
  while (cache->texture_bytes + bytes > cache->budget) {
    uint64_t oldest = cache->texture_count;
    for (uint64_t i = 0; i < cache->texture_count; i++) {
      if (cache->textures[i].references) continue;
      if (oldest == cache->texture_count || cache->textures[i].stamp < cache->textures[oldest].stamp)
        oldest = i;
    }
    // Every remaining texture is in use, so the new one is refused; those evicted on the way stay
    // gone.
    if (oldest == cache->texture_count) return 0;
    cache->release(cache->texture_owner, cache->textures[oldest].texture);
    cache->texture_bytes -= cache->textures[oldest].bytes;
    cache->textures[oldest] = cache->textures[--cache->texture_count];
  }
  if (!grow(&cache->textures, cache->texture_count, &cache->texture_capacity)) return 0;
  cache->texture_owner = owner;
  cache->release = release;
  EngineUiTextureEntry *entry = &cache->textures[cache->texture_count++];
  memcpy(entry->key, key, 32);
  entry->variant = variant;
  entry->texture = texture;
  entry->width = width;
  entry->height = height;
  entry->bytes_per_pixel = bytes_per_pixel;
  entry->bytes = bytes;
  entry->references = 1;
  entry->stamp = ++cache->texture_clock;
  cache->texture_bytes += bytes;
  return 1;
}

int engine_ui_raster_cache_release_texture(EngineUiRasterCache *cache, QuorlPaint *owner,
                                           uint64_t texture) {
  if (!cache || !owner || owner != cache->texture_owner || !texture) return 0;
  for (uint64_t i = 0; i < cache->texture_count; i++) {
    EngineUiTextureEntry *entry = &cache->textures[i];
    if (entry->texture != texture) continue;
    // At zero the texture stays kept for later hits; eviction or forgetting destroys it.
    if (entry->references > 0) entry->references--;
    return 1;
  }
  return 0;
}

// Releases referenced textures too, so it has to run while the owner can still destroy them.
// Clearing the owner lets another painter take the store over.
void engine_ui_raster_cache_forget_textures(EngineUiRasterCache *cache, QuorlPaint *owner) {
  if (!cache || !owner || owner != cache->texture_owner) return;
  for (uint64_t i = 0; i < cache->texture_count; i++)
    cache->release(cache->texture_owner, cache->textures[i].texture);
  free(cache->textures);
  cache->textures = nullptr;
  cache->texture_count = 0;
  cache->texture_capacity = 0;
  cache->texture_bytes = 0;
  cache->texture_owner = nullptr;
  cache->release = nullptr;
}

int engine_ui_texture_kept(const EngineUiRasterCache *cache, const uint8_t key[32], int variant) {
  return cache && texture_entry(const_cast<EngineUiRasterCache *>(cache), key, variant) != nullptr;
}

void engine_ui_cache_use_free(EngineUiCacheUse *use) {
  if (!use) return;
  if (use->cache && use->keys && use->uses) {
    for (int32_t i = 0; i < use->count; i++) {
      // uses[i] counts variants from 0 up: 3 gives back one reference each on variants 0, 1 and 2
      // of keys[i]. Entries are looked up again by key because evictions may have moved them.
      for (uint64_t j = 0; j < use->uses[i]; j++) {
        EngineUiTextureEntry *entry =
            texture_entry(use->cache, use->keys[i], static_cast<int>(j));
        if (entry && entry->references > 0) entry->references--;
      }
    }
  }
  free(use->keys);
  free(use->keyed);
  free(use->fresh);
  free(use->uses);
  // Zeroed so that a second call finds null arrays and does nothing.
  memset(use, 0, sizeof *use);
}

void engine_ui_use_raster_cache(EngineUi *ui, EngineUiRasterCache *cache,
                                QuorlRevisionHook revision) {
  if (!ui) return;
  ui->raster_cache = cache;
  ui->text_revision = cache ? revision : nullptr;
}

void engine_ui_use_raster_painter(EngineUi *ui, QuorlPaint *painter) {
  if (ui) ui->raster_painter = painter;
}
