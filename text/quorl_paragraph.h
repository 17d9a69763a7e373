// The paragraph engine: a text laid out in a box with styled runs (bold, italic and mono faces),
// shrunk by steps until it fits or reaches its minimum size, and aligned; the caret box of a byte
// offset and the byte offset at a point; and the standalone paragraph document (JSON). Rests on
// the breaker and its paragraph cache (ynk_freetype_shape.h). Coordinates are points from the
// box's top-left corner, y down; offsets are UTF-8 bytes of the text. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/quorl_paragraph_types.h"
#include "text/ynk_freetype_shape.h"
#include "text/ynk_text_design.h"

struct cJSON;

constexpr double QUORL_PARAGRAPH_BOX_MAX = 4096;          // box side, points
constexpr double QUORL_PARAGRAPH_SIZE_MIN = 1;            // font size, points
constexpr double QUORL_PARAGRAPH_SIZE_MAX = 512;
constexpr double QUORL_PARAGRAPH_SCROLL_MAX = 1000000;    // scroll offset, points
constexpr size_t QUORL_PARAGRAPH_DOCUMENT_MAX = 1048576;  // bytes of a paragraph document
constexpr size_t QUORL_PARAGRAPH_DOCUMENT_TEXT_MAX = 8192;
constexpr size_t QUORL_PARAGRAPH_LANGUAGE_MAX = 31;

// The layout input, made from a paragraph request or read from a paragraph document.
struct QuorlParagraphOptions {
  double width, height;    // the box, points: above 0, at most 4096
  double font_size;        // 1..512
  double min_font_size;    // 1..font_size: shrinking stops here
  double shrink_step;      // 0.25..256: points taken off per step
  uint32_t align;          // 0 left, 1 center, 2 right
  uint32_t editing;        // 1: caret, composing run and selection are drawn
  uint32_t caret;          // byte offsets
  uint32_t composing_start;
  uint32_t composing_end;
  uint32_t selection_start;
  uint32_t selection_end;
  uint32_t caret_hidden;   // 1: a selection shown without its caret
  uint32_t scroll;         // 1: never shrunk, never overflows for its height
  double scroll_y;         // points, 0..1,000,000 when scrolling
  const QuorlParagraphRun *runs;  // not owned
  uint32_t run_count;
  YNKFreetypeFont *bold_face;  // not owned; null for none
  YNKFreetypeFont *mono_face;
  double line_height;      // multiple of the font size, 0 for 1.25
  double tracking;         // ems
  YNKFreetypeFont *italic_face;
};

// A parsed paragraph document: only the box, sizes, step and align of the options are set.
struct QuorlParagraphDocument {
  QuorlParagraphOptions options;
  YNKTextDesign design;  // parsed at density 1, with its font key
  char text[QUORL_PARAGRAPH_DOCUMENT_TEXT_MAX + 1];
  char language[QUORL_PARAGRAPH_LANGUAGE_MAX + 1];
};

// 1 when the options lie within the limits above (scroll_y checked only when scrolling).
int quorl_paragraph_options_valid(const QuorlParagraphOptions *options);

// 1 when no object at any depth of node repeats a member name; 0 otherwise or for null.
int unique(const cJSON *node);

// Reads a paragraph document from json[0..length) (no NUL needed): one object with exactly the
// members "version" 1, "type" "paragraph", "text" (1..8192 bytes), "language" (1..31 bytes),
// "width", "height", "fontSize", "minFontSize", "shrinkStep", "align" and "style" (a text-art
// design, parsed at density 1), no name repeated at any depth, only whitespace after it.
// 0 with "Invalid paragraph input" (no bytes or out, length outside 1..1 MiB) or "Invalid
// paragraph document" in err (256 bytes, may be null); *out is written only on success.
int quorl_paragraph_parse(const char *json, size_t length, QuorlParagraphDocument *out, char *err);

// Lays text out in face (the base face) with the options: face runs from the styled runs, the
// breaker at the font size and then at smaller sizes by shrink_step until the text fits (or it
// scrolls, or the minimum is reached), then alignment. *paragraph (freed by the caller with
// ynk_freetype_paragraph_free) and *metrics (ink box 0) are filled on success. 0 with "Invalid
// paragraph layout" (a missing argument, invalid options) or "Paragraph shaping failed"
// (malformed UTF-8, over 16,384 bytes, no memory) in err (256 bytes, may be null).
int quorl_paragraph_layout(YNKFreetypeFont *face, const char *text, const char *language,
                           const QuorlParagraphOptions *options, YNKFreetypeParagraph *paragraph,
                           QuorlParagraphMetrics *metrics, char *err);

// The caret at byte b of the laid-out text: its left x, top y and height (the line height, or
// font_size when the paragraph has none). 0 for a missing argument, b past the text, or b inside
// a cluster but not at its start.
int quorl_paragraph_caret_box(const YNKFreetypeParagraph *paragraph, const char *text, uint32_t b, double *x,
                              double *y, double *height, double font_size);

// The byte offset nearest the point (x, y) of the laid-out text: its line by y (line_height, or
// default_line_height when the paragraph has none), then the cluster edge nearest x. 0 only for
// a missing argument.
int quorl_paragraph_offset_at(const YNKFreetypeParagraph *paragraph, const char *text, int *offset, double x,
                              double y, double default_line_height);
