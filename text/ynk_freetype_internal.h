// Between the faces and the paragraph cache: freeing a face drops the cache slots naming it.
#pragma once

struct YNKFreetypeFont;

// Drops every paragraph cache slot whose face list holds face.
void ynk_freetype_paragraph_cache_drop(const YNKFreetypeFont *face);
