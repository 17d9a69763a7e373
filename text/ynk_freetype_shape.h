// Shaping, measuring and line breaking with HarfBuzz on faces: the one-line measure, the
// paragraph breaker that turns a text, a base face and optional face runs into positioned
// clusters, centring, and the 512-slot cache of laid-out paragraphs. Main thread only.
// Text offsets are UTF-8 byte offsets; lengths are points.
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>

#include "text/ynk_font_path.h"
#include "text/ynk_freetype_font.h"
#include "text/ynk_text_metrics.h"

// Face runs one paragraph may carry (and the most the cache keys): 256 overlapping styled runs
// split each other into at most 511 stretches of one face.
constexpr uint32_t YNK_BREAKER_RUNS_MAX = 511;
constexpr uint32_t YNK_PARAGRAPH_CACHE_FACES_MAX = 16;  // more distinct faces bypass the cache
constexpr uint32_t YNK_PARAGRAPH_CACHE_SLOTS = 512;
constexpr size_t YNK_PARAGRAPH_LANGUAGE_MAX = 15;      // longer language tags bypass the cache
constexpr size_t YNK_PARAGRAPH_TEXT_MAX = 16384;       // bytes of one paragraph
constexpr double YNK_SHAPE_SIZE_MAX = 512;             // points

// One stretch of text drawn with a face other than the base face. Runs are sorted and do not
// overlap.
struct YNKFaceRun {
  uint32_t start;  // byte offset
  uint32_t end;    // byte offset, exclusive
  YNKFreetypeFont *face;  // not owned
};

struct YNKParagraphCluster {
  uint32_t start;     // byte offset of the cluster
  uint32_t length;    // bytes
  uint32_t ordinal;   // index among all clusters of the text, plus 1
  uint32_t line;      // line index
  double x;           // pen position from the line's left edge, points
  double baseline;    // the line's baseline from the paragraph's top, points
  double advance;     // points
};

struct YNKFreetypeParagraph {
  YNKParagraphCluster *clusters;  // owned (malloc), in text order; free with ynk_freetype_paragraph_free
  uint32_t count;
  uint32_t lines;
  double width;        // the widest line
  double height;       // lines x line height
  double line_height;
};

struct YNKParagraphCacheStats {
  uint64_t hits;
  uint64_t misses;
  uint32_t slots;  // in use
};

// A shaped item for the one-line raster: the face and the buffer it was shaped into.
struct YNKShapedRun {
  const YNKFreetypeFont *face;
  hb_buffer_t *buffer;  // the caller destroys it (hb_buffer_destroy)
};

// Measures one line (the characters check: 1..1024 bytes of UTF-8 without line breaks, at most
// 256 UTF-16 units) at size points (0 < size <= 512) with HarfBuzz's default features. Fills
// advance, ascent, descent, the ink box, glyph_count; the other fields 0. language may be null.
// 0 on bad input or no memory.
int ynk_freetype_measure(const YNKFreetypeFont *face, const char *text, const char *language, YNKTextMetrics *out,
                         double size);

// Lays out text (1..16,384 bytes of UTF-8; tabs read as spaces) at size points in a box width
// points wide, with line height factor 0 (1.25 x size) and tracking 0. *out is zeroed first and
// holds the caller's paragraph on success. 0 on bad input or no memory.
int ynk_freetype_paragraph(YNKFreetypeFont *face, const char *text, const char *language, YNKFreetypeParagraph *out,
                           double size, double width);
// The same with a line height (a multiple of size, 0..4; 0 gives 1.25) and tracking (ems,
// |tracking| <= 0.5).
int ynk_freetype_paragraph_spaced(YNKFreetypeFont *face, const char *text, const char *language,
                                  YNKFreetypeParagraph *out, double size, double width, double line_height,
                                  double tracking);
// The same with face runs (at most 511; sorted, each start < end, every run with a face).
int ynk_freetype_paragraph_faces(YNKFreetypeFont *face, const YNKFaceRun *runs, uint32_t count, const char *text,
                                 const char *language, YNKFreetypeParagraph *out, double size, double width,
                                 double line_height, double tracking);

// Centres every line in width (finite, above 0): each line's clusters move right by half the
// free room (never left). Nothing happens for a null paragraph or a bad width.
void ynk_freetype_paragraph_center(YNKFreetypeParagraph *paragraph, double width);

// Frees the clusters and zeroes the record; null is ignored.
void ynk_freetype_paragraph_free(YNKFreetypeParagraph *paragraph);

// Empties every cache slot (the statistics stay).
void ynk_freetype_paragraph_cache_clear(void);
YNKParagraphCacheStats ynk_freetype_paragraph_cache_stats(void);

// Shapes the item text[offset, offset + length) with the whole NUL-terminated text as context,
// segment properties guessed, language set when non-empty, no features. 1 when HarfBuzz
// allocated (out then holds a buffer the caller destroys); 0 with out->buffer null otherwise.
int shape_run(YNKShapedRun *out, const YNKFreetypeFont *face, const char *text, uint32_t offset, uint32_t length,
              const char *language);

// Adds 1 to *(uint64_t *)counter: a ynk_font_path_apply callback counting path elements.
void count_element(void *counter, const YNKPathElement *element);
