// The font backend: FreeType opens font files, members of collections by index and bytes held
// in our own copy; only scalable SFNT faces (TrueType or OpenType outlines) are accepted. It
// answers the metrics the faces read, SFNT tables byte for byte as stored (for HarfBuzz's
// table-built faces), glyphs for characters, glyph boxes and glyph outlines in font units
// under a caller's double matrix. Main thread only: one process-wide FreeType library.
//
// Metrics source: ascent, descent and leading are the hhea table's ascender, descender and
// line gap, in font units, for every face.
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>

#include "text/ynk_font_path.h"

struct YNKFontBackend;  // one opened face; opaque

constexpr size_t YNK_FONT_BYTES_MAX = 134217728;  // 128 MiB: the largest font data we copy
constexpr double YNK_FONT_UPEM_MIN = 16;           // units per em a face may have
constexpr double YNK_FONT_UPEM_MAX = 16384;

struct YNKFontBackendMetrics {
  double upem;          // units per em, 16..16384
  double ascent;        // hhea ascender, font units, up from the baseline
  double descent;       // hhea descender, font units, negative below the baseline
  double leading;       // hhea line gap, font units
  uint32_t glyph_count;  // nonzero
};

// Opens face `index` of the file at path. Null with "Invalid or unsupported scalable font" in
// err (a QUORL_MESSAGE_SIZE buffer or null) for a null or empty path, an unreadable file, an
// index past the faces, or a face that is not scalable SFNT or has units per em outside
// 16..16384 or no glyphs.
YNKFontBackend *ynk_font_backend_open_file(const char *path, long index, char *err);

// The same over bytes[0..size) (1..128 MiB), which are copied; the caller keeps its bytes.
YNKFontBackend *ynk_font_backend_open_bytes(const void *bytes, size_t size, long index, char *err);

// The same over a malloc'd block whose ownership passes in: kept by the face, or freed at once
// when the open fails.
YNKFontBackend *ynk_font_backend_adopt_bytes(void *bytes, size_t size, long index, char *err);

// Frees the face and its bytes; null is ignored. HarfBuzz faces made over it must go first.
void ynk_font_backend_free(YNKFontBackend *font);

// Faces in bytes[0..size): the collection's count when its first face is scalable SFNT, else 0.
long ynk_font_backend_count(const void *bytes, size_t size);

// The PostScript name of face `index` in bytes[0..size) into name (NUL-terminated); 0 when the
// face does not open as scalable SFNT, has no name, or the name does not fit name_size.
int ynk_font_backend_name_at(const void *bytes, size_t size, long index, char *name, size_t name_size);

void ynk_font_backend_metrics(const YNKFontBackend *font, YNKFontBackendMetrics *out);

// The face's PostScript name, or "" when it has none; valid while the face lives.
const char *ynk_font_backend_postscript_name(const YNKFontBackend *font);

// The glyph of code point cp in the face's Unicode map, 0 when the face lacks it.
uint32_t ynk_font_backend_glyph(const YNKFontBackend *font, uint32_t cp);

// A malloc'd copy of the table with that tag, its length in *length; null when the face has
// no such table (or no memory). Tag 0 answers the whole font data.
void *ynk_font_backend_table(const YNKFontBackend *font, uint32_t tag, size_t *length);

// A HarfBuzz face built with hb_face_create_for_tables over this face's tables, with the
// face's units per em and glyph count set. It reads the backend until destroyed, so it must be
// destroyed before the backend is freed. Null on no memory.
hb_face_t *ynk_font_backend_hb_face(YNKFontBackend *font);

// The exact ink box of glyph's outline in font units (left, bottom, width, height; y up).
// 0 for a glyph without outline points (a space) or a glyph that does not load.
int ynk_font_backend_glyph_box(const YNKFontBackend *font, uint32_t glyph, double box[4]);

// Appends glyph's outline in font units, each point through matrix (null: identity), to path:
// one move per contour, lines, quadratics and cubics, and a close ending every contour.
// Returns 1 (an empty outline appends nothing), 0 when the glyph does not load as an outline
// or the path ran out of memory.
int ynk_font_backend_glyph_path(const YNKFontBackend *font, uint32_t glyph, const YNKMatrix *matrix, YNKFontPath *path);
