// The font backend over FreeType: opening with the scalable-SFNT check, hhea metrics, tables
// through FT_Load_Sfnt_Table, and outlines through FT_Outline_Decompose in font units.
#include "text/ynk_font_backend.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_BBOX_H

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"

// Opens a FreeType face from a file or from memory, accepts it only if it passes one shared check,
// and answers metric, table and outline queries from it. Both byte openers end in
// ynk_font_backend_adopt_bytes, and every successful open ends in wrap, which takes over the face
// and its bytes. FreeType reads memory faces in place, so the bytes must outlive the face, and a
// face is closed before they are freed. The count and name queries open a short-lived face over
// the caller's bytes instead.
struct YNKFontBackend {
  FT_Face face;
  unsigned char *bytes;  // our copy of the data (null for a file)
  YNKFontBackendMetrics metrics;
};

namespace {

const char kRefused[] = "Invalid or unsupported scalable font";

FT_Library library() {
  static FT_Library lib = nullptr;  // the process-wide library, made on first use
  // A failed start leaves lib null, so the next call tries again.
  if (lib == nullptr && FT_Init_FreeType(&lib) != 0) lib = nullptr;
  return lib;
}

// Both flags are needed: an SFNT file may hold only bitmaps, and a scalable face may be in a
// format other than SFNT.
int usable(FT_Face face) { return FT_IS_SFNT(face) && FT_IS_SCALABLE(face); }

// Checks an opened face and wraps it; frees face and bytes on refusal.
YNKFontBackend *wrap(FT_Face face, unsigned char *bytes, char *err) {
  // The header belongs to the face and is not freed here. An unusable face gives null, which the
  // test below refuses together with a missing hhea table.
  const TT_HoriHeader *hhea =
      usable(face) ? static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA)) : nullptr;
  double upem = face->units_per_EM;
  YNKFontBackend *font = nullptr;
  // font stays null when a check or the allocation fails, so a single branch cleans up for all of
  // them.
  if (hhea != nullptr && upem >= YNK_FONT_UPEM_MIN && upem <= YNK_FONT_UPEM_MAX && face->num_glyphs > 0)
    font = static_cast<YNKFontBackend *>(std::calloc(1, sizeof(YNKFontBackend)));
  if (font == nullptr) {
    // The face goes first because FreeType may still read the bytes while closing it.
    FT_Done_Face(face);
    std::free(bytes);
    quorl_message_fail(err, "%s", kRefused);
    return nullptr;
  }
  font->face = face;
  font->bytes = bytes;
  font->metrics.upem = upem;
  font->metrics.ascent = hhea->Ascender;
  font->metrics.descent = hhea->Descender;
  font->metrics.leading = hhea->Line_Gap;
  font->metrics.glyph_count = (uint32_t)face->num_glyphs;
  // The result is ignored on purpose of use: a face without a Unicode map still opens, and
  // ynk_font_backend_glyph tests the charmap itself.
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  if (err) err[0] = '\0';
  return font;
}

FT_Face open_memory(const void *bytes, size_t size, long index) {
  FT_Library lib = library();
  FT_Face face = nullptr;
  // The upper bound also keeps the cast to FT_Long in range where long has 32 bits.
  if (lib == nullptr || bytes == nullptr || size < 1 || size > YNK_FONT_BYTES_MAX) return nullptr;
  if (FT_New_Memory_Face(lib, static_cast<const FT_Byte *>(bytes), (FT_Long)size, index, &face) != 0) return nullptr;
  return face;
}

// Outline walk state: the matrix, the path and whether a contour is open.
struct Walk {
  const YNKMatrix *m;
  YNKFontPath *path;
  int open;
};

// Outlines are loaded unscaled, so the coordinates are whole font units and need no division by
// 64.
YNKPoint through(const Walk *w, const FT_Vector *v) {
  return ynk_matrix_apply(w->m, YNKPoint{(double)v->x, (double)v->y});
}

int walk_move(const FT_Vector *to, void *user) {
  Walk *w = static_cast<Walk *>(user);
  // FreeType reports the start of a contour but not its end, so each move closes the contour
  // before it. The last one is closed by ynk_font_backend_glyph_path.
  if (w->open) ynk_font_path_close(w->path);
  YNKPoint p = through(w, to);
  ynk_font_path_move_to(w->path, p.x, p.y);
  w->open = 1;
  return 0;
}

int walk_line(const FT_Vector *to, void *user) {
  Walk *w = static_cast<Walk *>(user);
  YNKPoint p = through(w, to);
  ynk_font_path_line_to(w->path, p.x, p.y);
  // Zero tells FreeType to go on. A failed append is not reported here; it stays in path->failed,
  // which is read once after the walk.
  return 0;
}

int walk_conic(const FT_Vector *c, const FT_Vector *to, void *user) {
  Walk *w = static_cast<Walk *>(user);
  // An affine map of a Bézier curve is the curve of its mapped points, so control points go
  // through the same matrix as end points.
  YNKPoint a = through(w, c), p = through(w, to);
  ynk_font_path_quad_to(w->path, a.x, a.y, p.x, p.y);
  return 0;
}

int walk_cubic(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
  Walk *w = static_cast<Walk *>(user);
  YNKPoint a = through(w, c1), b = through(w, c2), p = through(w, to);
  ynk_font_path_cubic_to(w->path, a.x, a.y, b.x, b.y, p.x, p.y);
  return 0;
}

// Loads glyph as an unscaled, unhinted outline; null when it is not one.
const FT_Outline *load_outline(const YNKFontBackend *font, uint32_t glyph) {
  if (font == nullptr || glyph >= font->metrics.glyph_count) return nullptr;
  // NO_SCALE keeps font units, NO_HINTING keeps the designed shape, NO_BITMAP passes over embedded
  // bitmaps, and IGNORE_TRANSFORM leaves the matrix to the caller.
  FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
  if (FT_Load_Glyph(font->face, glyph, flags) != 0) return nullptr;
  if (font->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  // The outline lives in the face's single glyph slot, so the next glyph loaded from this face
  // overwrites it. Use it before loading another.
  return &font->face->glyph->outline;
}

hb_blob_t *copy_table(hb_face_t *, hb_tag_t tag, void *user) {
  size_t length = 0;
  void *data = ynk_font_backend_table(static_cast<YNKFontBackend *>(user), tag, &length);
  if (data == nullptr) return nullptr;
  // The blob takes over the malloc'd table and frees it when HarfBuzz drops its last reference.
  return hb_blob_create(static_cast<const char *>(data), (unsigned)length, HB_MEMORY_MODE_READONLY, data, std::free);
}

}  // namespace

YNKFontBackend *ynk_font_backend_open_file(const char *path, long index, char *err) {
  // The refusal is written before any check, so each early return leaves it in err; wrap clears it
  // on success.
  quorl_message_fail(err, "%s", kRefused);
  FT_Library lib = library();
  FT_Face face = nullptr;
  if (lib == nullptr || path == nullptr || path[0] == '\0' || index < 0) return nullptr;
  if (FT_New_Face(lib, path, index, &face) != 0) return nullptr;
  return wrap(face, nullptr, err);
}

YNKFontBackend *ynk_font_backend_open_bytes(const void *bytes, size_t size, long index, char *err) {
  quorl_message_fail(err, "%s", kRefused);
  // The size is checked before malloc, so an oversized request allocates nothing.
  if (bytes == nullptr || size < 1 || size > YNK_FONT_BYTES_MAX || index < 0) return nullptr;
  unsigned char *copy = static_cast<unsigned char *>(std::malloc(size));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, bytes, size);
  // Ownership of the copy passes on here, so a failed open must not free it again.
  return ynk_font_backend_adopt_bytes(copy, size, index, err);
}

YNKFontBackend *ynk_font_backend_adopt_bytes(void *bytes, size_t size, long index, char *err) {
  quorl_message_fail(err, "%s", kRefused);
  // FreeType treats a negative index as a query about the file rather than a request for a face,
  // so it is refused first. The block is still freed in that case.
  FT_Face face = index >= 0 ? open_memory(bytes, size, index) : nullptr;
  if (face == nullptr) {
    std::free(bytes);
    return nullptr;
  }
  return wrap(face, static_cast<unsigned char *>(bytes), err);
}

void ynk_font_backend_free(YNKFontBackend *font) {
  if (font == nullptr) return;
  FT_Done_Face(font->face);
  std::free(font->bytes);
  std::free(font);
}

long ynk_font_backend_count(const void *bytes, size_t size) {
  FT_Face face = open_memory(bytes, size, 0);
  if (face == nullptr) return 0;
  long n = usable(face) ? face->num_faces : 0;
  FT_Done_Face(face);
  return n;
}

int ynk_font_backend_name_at(const void *bytes, size_t size, long index, char *name, size_t name_size) {
  if (name == nullptr || name_size == 0 || index < 0) return 0;
  FT_Face face = open_memory(bytes, size, index);
  if (face == nullptr) return 0;
  const char *ps = usable(face) ? FT_Get_Postscript_Name(face) : nullptr;
  // The strict comparison leaves room for the NUL: a name of 12 characters needs name_size of at
  // least 13. The copy must come before FT_Done_Face, because the name belongs to the face.
  int ok = ps != nullptr && std::strlen(ps) < name_size;
  if (ok) std::memcpy(name, ps, std::strlen(ps) + 1);
  FT_Done_Face(face);
  return ok;
}

void ynk_font_backend_metrics(const YNKFontBackend *font, YNKFontBackendMetrics *out) {
  if (font == nullptr || out == nullptr) return;
  *out = font->metrics;
}

const char *ynk_font_backend_postscript_name(const YNKFontBackend *font) {
  const char *ps = font != nullptr ? FT_Get_Postscript_Name(font->face) : nullptr;
  return ps != nullptr ? ps : "";
}

uint32_t ynk_font_backend_glyph(const YNKFontBackend *font, uint32_t cp) {
  if (font == nullptr || font->face->charmap == nullptr) return 0;
  return (uint32_t)FT_Get_Char_Index(font->face, cp);
}

void *ynk_font_backend_table(const YNKFontBackend *font, uint32_t tag, size_t *length) {
  FT_ULong size = 0;
  if (font == nullptr || length == nullptr) return nullptr;
  // With a null buffer FreeType only reports the length; the second call reads the data. An empty
  // table counts as missing, and *length is set only on success.
  if (FT_Load_Sfnt_Table(font->face, tag, 0, nullptr, &size) != 0 || size == 0) return nullptr;
  FT_Byte *data = static_cast<FT_Byte *>(std::malloc(size));
  if (data == nullptr) return nullptr;
  if (FT_Load_Sfnt_Table(font->face, tag, 0, data, &size) != 0) {
    std::free(data);
    return nullptr;
  }
  *length = size;
  return data;
}

hb_face_t *ynk_font_backend_hb_face(YNKFontBackend *font) {
  if (font == nullptr) return nullptr;
  // No destroy callback is passed, so destroying the HarfBuzz face leaves the backend alive.
  hb_face_t *face = hb_face_create_for_tables(copy_table, font, nullptr);
  // HarfBuzz signals failure with its shared empty face rather than null, so that face is turned
  // into null here.
  if (face == hb_face_get_empty()) return nullptr;
  hb_face_set_upem(face, (unsigned)font->metrics.upem);
  hb_face_set_glyph_count(face, font->metrics.glyph_count);
  return face;
}

int ynk_font_backend_glyph_box(const YNKFontBackend *font, uint32_t glyph, double box[4]) {
  const FT_Outline *outline = load_outline(font, glyph);
  if (outline == nullptr || outline->n_points == 0 || box == nullptr) return 0;
  FT_BBox bb;
  // This box follows the curves themselves, so control points lying outside the ink do not widen
  // it.
  if (FT_Outline_Get_BBox(const_cast<FT_Outline *>(outline), &bb) != 0) return 0;
  box[0] = (double)bb.xMin;
  box[1] = (double)bb.yMin;
  // FreeType gives two corners and callers get a size: xMin 50 and xMax 550 become left 50, width
  // 500.
  box[2] = (double)(bb.xMax - bb.xMin);
  box[3] = (double)(bb.yMax - bb.yMin);
  return 1;
}

int ynk_font_backend_glyph_path(const YNKFontBackend *font, uint32_t glyph, const YNKMatrix *matrix, YNKFontPath *path) {
  const FT_Outline *outline = load_outline(font, glyph);
  if (outline == nullptr || path == nullptr) return 0;
  // The two zeros are shift and delta, so coordinates reach the callbacks unchanged.
  static const FT_Outline_Funcs funcs = {walk_move, walk_line, walk_conic, walk_cubic, 0, 0};
  Walk w = {matrix != nullptr ? matrix : &YNK_MATRIX_IDENTITY, path, 0};
  if (FT_Outline_Decompose(const_cast<FT_Outline *>(outline), &funcs, &w) != 0) return 0;
  if (w.open) ynk_font_path_close(path);
  // The flag is sticky, so a path that had already failed before this glyph also gives 0.
  return !path->failed;
}
