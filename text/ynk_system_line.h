// The system line layer: lines and typesetters over UTF-16 text, shaped with HarfBuzz so that
// glyph clusters are UTF-16 string indices, with per-cluster fallback faces for characters a
// style's face lacks and ICU line and character breaks for break suggestions and caret moves.
// It answers what the system text path asks of a line: its glyph runs, its typographic bounds,
// the offset of a string index and the string index at a position, and its outlines; and of a
// typesetter: a suggested break for a width and the line for a range. Left to right only.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/ynk_font_path.h"
#include "text/ynk_freetype_font.h"

constexpr uint32_t YNK_LINE_STYLES_MAX = 256;        // style ranges one text may carry
constexpr uint32_t YNK_LINE_TEXT_UNITS_MAX = 1 << 20;  // UTF-16 units of one text

// Attributes over a UTF-16 range. Ranges are sorted and do not overlap; units outside every
// range take the first style.
struct YNKLineStyle {
  uint32_t start;  // UTF-16 index
  uint32_t end;    // exclusive
  YNKFreetypeFont *face;  // not owned; must outlive the lines made with it
  double size;     // points, above 0, at most 4096
  double kerning;  // points added after every cluster
  double color[4];  // straight-alpha RGBA 0..1, carried for the drawer
};

struct YNKLineGlyph {
  uint32_t glyph;  // glyph id in its run's face
  uint32_t index;  // UTF-16 index of its cluster's first unit
  double x, y;     // origin from the line's origin at the baseline, points, y up
  double advance;  // points (kerning included)
};

struct YNKLineRun {
  const YNKFreetypeFont *face;  // the style's face or a per-cluster fallback (held while the line lives)
  uint32_t style;               // index of the style the run came from
  double size;                  // points
  uint32_t start, end;          // UTF-16 range
  uint32_t first_glyph, glyph_count;  // into the line's glyphs
};

struct YNKSystemLine {
  YNKLineRun *runs;  // owned
  uint32_t run_count;
  YNKLineGlyph *glyphs;  // owned, in text order; line breaks have no glyph
  uint32_t glyph_count;
  uint32_t start, end;   // UTF-16 range of the text the line holds
  uint32_t break_start;  // where the line's closing hard break begins (end when it has none)
  double width;          // typographic width: every advance, trailing spaces included
  double ascent;         // points, the largest of the faces used
  double descent;        // points, positive below the baseline
  double leading;        // points
  double *offsets;       // owned: end - start + 1 caret x values, one per index
};

struct YNKSystemTypesetter;  // opaque

// UTF-8 to UTF-16 (malloc'd into *out, NUL-terminated, length in units in *length); 0 for
// malformed UTF-8, more than 1 Mi units or no memory.
int ynk_utf16_from_utf8(const char *text, size_t bytes, uint16_t **out, uint32_t *length);

// One line of text[0..length) as a whole (the typesetter's line for the full range).
// *out is zeroed first; 0 for bad arguments (no styles, a style without a face, a bad size,
// unsorted or overlapping ranges) or no memory.
int ynk_system_line_create(const uint16_t *text, uint32_t length, const YNKLineStyle *styles, uint32_t style_count,
                           YNKSystemLine *out);

// Frees what the line owns, lets go of its fallback faces and zeroes it; null is ignored.
void ynk_system_line_free(YNKSystemLine *line);

// The caret x of a UTF-16 index: 0 at or before the line's start, the width at or past its
// end, else the pen position where the cluster holding the index begins.
double ynk_system_line_offset(const YNKSystemLine *line, uint32_t index);

// The UTF-16 index of the caret boundary nearest x (points from the line's origin): the line's
// start left of it, its end right of it.
uint32_t ynk_system_line_index_at(const YNKSystemLine *line, double x);

// Appends every glyph outline of the line with its origin at (x, y) (points, y up) to path.
// 0 when an outline does not load or the path ran out of memory.
int ynk_system_line_path(const YNKSystemLine *line, double x, double y, YNKFontPath *path);

// A typesetter over a copy of text and styles (checked as for a line), shaped once.
// Null on bad arguments or no memory.
YNKSystemTypesetter *ynk_system_typesetter_create(const uint16_t *text, uint32_t length, const YNKLineStyle *styles,
                                                  uint32_t style_count);
void ynk_system_typesetter_free(YNKSystemTypesetter *typesetter);

// The UTF-16 units from start that the next line takes in width points: up to and including
// the first hard break (LF, CR, CR LF, U+0085, U+2028, U+2029), else the last ICU line break
// whose text without its trailing white space fits, else as many ICU characters as fit, at
// least one. 0 when start is at or past the end.
uint32_t ynk_system_typesetter_suggest(const YNKSystemTypesetter *typesetter, uint32_t start, double width);

// The line for [start, start + count), shaped with the whole text as context.
int ynk_system_typesetter_line(const YNKSystemTypesetter *typesetter, uint32_t start, uint32_t count,
                               YNKSystemLine *out);

// The next and previous ICU character (grapheme cluster) boundary from index in
// text[0..length): length past the last, 0 before the first.
uint32_t ynk_system_next_character(const uint16_t *text, uint32_t length, uint32_t index);
uint32_t ynk_system_previous_character(const uint16_t *text, uint32_t length, uint32_t index);
