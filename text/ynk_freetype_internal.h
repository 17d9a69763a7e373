// Between the faces and the paragraph cache: freeing a face drops the cache slots naming it.
// The cache's epoch tells the layers above it (the paragraph engine's shrink memo) that faces
// were freed or the cache emptied, so whatever they derived from it is stale.
#pragma once

#include <cstdint>

struct YNKFreetypeFont;

// Drops every paragraph cache slot whose face list holds face.
void ynk_freetype_paragraph_cache_drop(const YNKFreetypeFont *face);

// Moves on at every drop and every ynk_freetype_paragraph_cache_clear.
uint64_t ynk_freetype_paragraph_cache_epoch(void);

// Adds face and up to four faces down its fallback chain to list, skipping faces already listed:
// the faces a paragraph cache key names. 0 once the list would pass its room
// (YNK_PARAGRAPH_CACHE_FACES_MAX).
int ynk_paragraph_cache_faces(const YNKFreetypeFont *face, const YNKFreetypeFont **list, uint32_t *count);
