// Faces: the unit every text path shapes and draws with. A face is a font-backend face read in
// font units (ascent, descent and leading from the hhea table; see ynk_font_backend.h), a
// HarfBuzz face built from its tables and a HarfBuzz font over it with the OpenType functions
// at scale (upem, upem). Faces come from files, bytes, an installed face's exact PostScript
// name, or the system's choice for a text. Also the per-cluster system faces that fill in
// characters a face lacks, and coverage. Main thread only.
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>

#include "text/ynk_font_backend.h"

struct YNKFreetypeFont {
  YNKFontBackend *backend;  // owned
  hb_face_t *hb_face;       // owned, built over the backend's tables
  hb_font_t *hb_font;       // owned, OpenType functions, scale (upem, upem)
  double upem;              // units per em, 16..16384
  double ascent;            // font units, up from the baseline (hhea ascender)
  double descent;           // font units, negative below the baseline (hhea descender)
  YNKFreetypeFont *fallback;  // draws what this face lacks; not owned, never the face itself
};

constexpr size_t YNK_FACE_NAME_MAX = 160;          // PostScript name bytes, NUL included
constexpr size_t YNK_COVER_TEXT_MAX = 16384;       // longest text coverage answers for
constexpr size_t YNK_CLUSTER_TEXT_MAX = 15;        // longest cluster a system face is found for
constexpr uint32_t YNK_CLUSTER_FACES = 16;         // the table filled in order, kept for the process
constexpr uint32_t YNK_CLUSTER_SPARE_FACES = 32;   // clusters past it; the least recently used goes
constexpr uint32_t YNK_CLUSTER_MISSES = 64;        // clusters no system face covers, remembered

// Opening. Each writes "Invalid or unsupported scalable font" into err (QUORL_MESSAGE_SIZE
// bytes, null allowed) first and clears it on success; null on failure: a face that is not
// scalable SFNT (Type 1, PCF, BDF...), units per em outside 16..16384, no glyphs, an index past
// the faces (the index is taken modulo 65536), a null or empty path, a size outside
// 1..128 MiB, or no memory.
YNKFreetypeFont *ynk_freetype_font_open(const char *path, long index, char *err);
// From bytes, which are copied (they stay the caller's).
YNKFreetypeFont *ynk_freetype_font_create(const void *bytes, size_t size, long index, char *err);
// The same as ynk_freetype_font_create.
YNKFreetypeFont *ynk_freetype_font_borrow(const void *bytes, size_t size, long index, char *err);
// From a malloc'd block whose ownership passes in: kept by the face (freed with it), or freed
// at once when the open fails.
YNKFreetypeFont *ynk_freetype_font_adopt(void *bytes, size_t size, long index, char *err);
// The installed face whose PostScript name is exactly name (1..159 bytes); a substitute with
// another name is refused.
YNKFreetypeFont *ynk_freetype_font_named(const char *name, char *err);

// The system's face for a UTF-8 text: the first "system-ui:weight=bold" candidate covering all
// of it, else the first candidate (callers re-check coverage). Null with "no text to resolve a
// face for", "text is not UTF-8" or "the system offered no face for this text" in err.
YNKFreetypeFont *ynk_freetype_font_for_text(const char *text, char *err);

// Always null with "a synthetic weight is drawn on the FreeType path only".
YNKFreetypeFont *ynk_freetype_font_derive(const YNKFreetypeFont *face, char *err);

// The face index to open for a weight of a face source: the index, unchanged.
long ynk_freetype_weight_index(const char *source, int weight, long index);

// Sets face's fallback; a face given as its own fallback clears it; a null face does nothing.
void ynk_freetype_font_set_fallback(YNKFreetypeFont *face, YNKFreetypeFont *fallback);

// Frees the face: its glyph masks and the paragraph cache slots naming it go first. Faces
// naming it as their fallback are not touched. Null is ignored.
void ynk_freetype_font_free(YNKFreetypeFont *face);

// 1 when face has a glyph for every character of the UTF-8 text (tab, LF and CR need none;
// malformed bytes read as U+FFFD); 0 for a null face or text, a text over 16,384 bytes, or a
// missing glyph. The fallback is not consulted.
int ynk_freetype_covers(const YNKFreetypeFont *face, const char *text);

// The face that draws a cluster (NUL-terminated UTF-8): face itself when it covers it (or for
// a null or empty cluster), else a per-cluster system face covering it, else null (a cluster
// over 15 bytes, or no system face covers it). Per-cluster faces belong to the cache: never
// free them. Clusters that one system face covers share one face object. The first 16
// clusters keep theirs for the process; past them the least recently used cluster gives up its
// slot, and its face is freed (with its glyph masks and paragraph slots) once no cluster names
// it and no caller holds it. An answer stays valid until the next call here; hold it to keep it.
YNKFreetypeFont *ynk_freetype_cluster_face(YNKFreetypeFont *face, const char *cluster);

// Holds a per-cluster face until as many unholds (other faces are ignored). Hold returns 0
// only when it could not allocate; the face is then not held.
int ynk_freetype_cluster_face_hold(const YNKFreetypeFont *face);
void ynk_freetype_cluster_face_unhold(const YNKFreetypeFont *face);

// Frees every per-cluster face (held ones too: their holders must be gone) and empties the
// cache and the remembered misses. The system candidate lists stay (ynk_font_system_release).
void ynk_freetype_cluster_faces_release(void);

// 1 with *index of the first face in bytes[0..size) (1..128 MiB) whose PostScript name is
// name; 0 for a null or empty name, a null index, or no such face.
int ynk_freetype_face_index(const void *bytes, size_t size, const char *name, long *index);

// The PostScript names of the faces in bytes joined by ", " into text (at least 2 bytes;
// emptied first; stops before a name that would not fit). Nonzero when a name was written.
int ynk_freetype_face_names(const void *bytes, size_t size, char *text, size_t text_size);

// A one-line description: "no bytes (%zu)" without bytes, else "%zu bytes, starts %02x %02x
// %02x %02x (%c%c%c%c), FreeType read %ld faces" (bytes outside 0x20..0x7E shown as ".";
// missing ones as "--" and "."). A buffer under 2 bytes is left alone.
void ynk_freetype_describe(const void *bytes, size_t size, char *text, size_t text_size);
