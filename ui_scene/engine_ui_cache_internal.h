// The raster cache's records and the memo operations the scene's loads, resolutions and renders
// use. Keys are built with EngineUiKey: SHA-256 over fields each preceded by its length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_sha256.h"
#include "ui_scene/engine_ui_cache.h"

struct QuorlUiPart;

struct EngineUiPartsEntry {
  uint8_t key[32];
  uint64_t stamp;
  uint64_t bytes;
  uint64_t count;
  QuorlUiPart *parts;  // owned
};

struct EngineUiMemoEntry {
  uint8_t key[32];
  uint64_t stamp;
  uint64_t length;
  char *data;  // length bytes and a NUL
};

struct EngineUiTextureEntry {
  uint8_t key[32];
  int32_t variant;
  uint64_t texture;
  int32_t width, height, bytes_per_pixel;
  uint64_t bytes;
  int32_t references;
  uint64_t stamp;
};

struct EngineUiRasterCache {
  EngineUiPartsEntry *parts;
  uint64_t parts_count, parts_capacity;
  uint64_t parts_bytes;
  uint64_t budget;
  uint64_t parts_clock, parts_hits, parts_misses;
  EngineUiMemoEntry *documents;
  uint64_t document_count, document_capacity;
  uint64_t document_bytes;
  uint64_t document_clock, document_hits, document_misses;
  QuorlPaint *texture_owner;
  EngineUiTextureRelease release;
  EngineUiTextureEntry *textures;
  uint64_t texture_count, texture_capacity;
  uint64_t texture_bytes;
  uint64_t texture_clock, texture_hits;
};

// What a render holds while it looks up parts and textures.
struct EngineUiCacheUse {
  int32_t count;
  uint8_t (*keys)[32];
  uint8_t *keyed;
  uint8_t *fresh;
  uint64_t *uses;
  EngineUiRasterCache *cache;
};

// A memo key under construction: every field is fed after its length as 8 bytes.
struct EngineUiKey {
  QuorlSha256 sha;
};
void engine_ui_key_start(EngineUiKey *key, const char *tag);
void engine_ui_key_add(EngineUiKey *key, const void *bytes, size_t length);
void engine_ui_key_end(EngineUiKey *key, uint8_t out[32]);

// The entry under key (its stamp renewed, a hit counted) or null (a miss counted).
const EngineUiMemoEntry *engine_ui_memo_find(EngineUiRasterCache *cache, const uint8_t key[32]);
// Keeps a copy of bytes under key, evicting the least recently used texts to stay within 32 MiB;
// a text over 8 MiB or a failed allocation keeps nothing.
void engine_ui_memo_keep(EngineUiRasterCache *cache, const uint8_t key[32], const void *bytes,
                         size_t length);
// The part list under key (its stamp renewed) or null; hits and misses are the render's to count.
EngineUiPartsEntry *engine_ui_parts_find(EngineUiRasterCache *cache, const uint8_t key[32]);
// 1 when the memo now owns the list; 0 when it was not kept (the caller frees it).
int engine_ui_parts_keep(EngineUiRasterCache *cache, const uint8_t key[32], QuorlUiPart *parts,
                         uint64_t count, uint64_t bytes);
// 1 when the texture owner keeps a texture under key and variant (no reference taken).
int engine_ui_texture_kept(const EngineUiRasterCache *cache, const uint8_t key[32], int variant);
// Returns the texture references a render took and zeroes the record.
void engine_ui_cache_use_free(EngineUiCacheUse *use);
