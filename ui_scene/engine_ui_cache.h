// The raster cache: one process-wide object that remembers expensive results across instances,
// scenes and frames, each under a 32-byte SHA-256 key of everything that determines it: lists of
// rendered parts (bounded by the budget), texts derived from documents (32 MiB, no text over
// 8 MiB) and one painter's textures (bounded by the budget separately). Stores drop their least
// recently used entries; nothing is ever invalidated explicitly. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui_scene/engine_ui_documents.h"

struct EngineUi;
struct EngineUiRasterCache;
struct QuorlPaint;

constexpr uint64_t ENGINE_UI_MEMO_TEXT_MAX = 8388608;    // longest text the document memo keeps
constexpr uint64_t ENGINE_UI_MEMO_TOTAL = 33554432;      // bytes of all kept texts
constexpr uint64_t ENGINE_UI_CACHE_FIRST_ROOM = 64;      // entries of a store before it grows

// How the texture owner's textures are destroyed.
typedef void (*EngineUiTextureRelease)(QuorlPaint *owner, uint64_t texture);

struct EngineUiRasterCacheStats {
  uint64_t parts_bytes;
  uint64_t budget;
  uint32_t parts_entries;
  uint32_t reserved0;
  uint64_t parts_hits;
  uint64_t parts_misses;
  uint64_t document_bytes;
  uint64_t document_hits;
  uint64_t document_misses;
  uint32_t textures_kept;
  uint32_t reserved1;
  uint64_t texture_bytes;
  uint64_t texture_hits;
};

// Empty stores with a byte budget for part lists and, separately, kept textures; null when
// memory fails.
EngineUiRasterCache *engine_ui_raster_cache_create(size_t budget);
// Frees every list, text and table; textures are not released (forget them first). Null ignored.
void engine_ui_raster_cache_free(EngineUiRasterCache *cache);
// The counters; all zero for null.
EngineUiRasterCacheStats engine_ui_raster_cache_stats(const EngineUiRasterCache *cache);

// The texture kept under key and variant for owner (0 when none, or owner is not the cache's
// texture owner). A hit takes a reference and fills the non-null outs.
uint64_t engine_ui_raster_cache_texture(EngineUiRasterCache *cache, QuorlPaint *owner,
                                        const uint8_t key[32], int variant, int *width,
                                        int *height, int *bytes_per_pixel);
// 1 when the cache now keeps the texture with one reference held by the caller; 0 when it does
// not (the caller still owns it): bad arguments, another owner, key and variant already kept, a
// texture over the budget, or no room after evicting every unreferenced texture.
int engine_ui_raster_cache_keep_texture(EngineUiRasterCache *cache, QuorlPaint *owner,
                                        EngineUiTextureRelease release, const uint8_t key[32],
                                        int variant, uint64_t texture, int width, int height,
                                        int bytes_per_pixel);
// 1 when the texture is kept here (one reference dropped), 0 when the caller destroys it itself.
int engine_ui_raster_cache_release_texture(EngineUiRasterCache *cache, QuorlPaint *owner,
                                           uint64_t texture);
// Hands every kept texture to the release function and forgets the owner (owner only).
void engine_ui_raster_cache_forget_textures(EngineUiRasterCache *cache, QuorlPaint *owner);

// Attaches a cache and the text revision hook to a scene; null detaches. Not owned.
void engine_ui_use_raster_cache(EngineUi *ui, EngineUiRasterCache *cache,
                                QuorlRevisionHook revision);
// The painter whose textures this scene's renders may share through the cache.
void engine_ui_use_raster_painter(EngineUi *ui, QuorlPaint *painter);
