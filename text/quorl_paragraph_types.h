// The paragraph records shared by the paragraph engine, its renderer, the text service and the
// system text path: a styled byte range of a paragraph's text, what laying out and drawing a
// paragraph answers, the request every paragraph is asked for with, and the hooks that carry
// requests between the documents and the text service. Plain values; they own nothing.
#pragma once

#include <cstdint>

// Run flags.
constexpr uint32_t QUORL_RUN_BOLD = 1;
constexpr uint32_t QUORL_RUN_ITALIC = 2;
constexpr uint32_t QUORL_RUN_CODE = 4;     // mono face, tinted box
constexpr uint32_t QUORL_RUN_STRIKE = 8;
constexpr uint32_t QUORL_RUN_COLOR = 0x10; // red, green, blue (0..255) in bits 24..31, 16..23, 8..15

// One styled byte range of a paragraph's text.
struct QuorlParagraphRun {
  uint32_t start;  // byte offset
  uint32_t end;    // byte offset, exclusive
  uint32_t flags;  // QUORL_RUN_* bits, with the colour bytes when QUORL_RUN_COLOR is set
};

// A paragraph's layout result; the ink box is filled by the drawing paths (0 after layout).
struct QuorlParagraphMetrics {
  double font_size;  // points, the size used after shrinking
  double width;      // the widest line, points
  double height;     // lines x line height, points
  uint32_t lines;
  uint32_t overflow;  // 1 when the text does not fit the box at the size used
  double ink_x;       // the returned picture's box within the paragraph box, points, y down
  double ink_y;
  double ink_width;
  double ink_height;
};

constexpr uint32_t QUORL_PARAGRAPH_RUNS_MAX = 256;     // styled runs one request may carry
constexpr uint32_t QUORL_PARAGRAPH_FONT_KEY_SIZE = 128;  // font key bytes, NUL included

// The one record through which every paragraph is asked for: made by the documents from a text
// component, handed to the paragraph hooks, and built by the text service for its queries.
struct QuorlParagraphRequest {
  double width;          // the box, points (the component less twice its content inset)
  double height;
  double font_size;      // the design's, points
  double min_font_size;  // smallest size shrinking may reach; 0 = not set (read as 8)
  double shrink_step;    // points taken off per step; 0 = read as 1
  uint32_t align;        // 0 left, 1 center, 2 right
  uint32_t editing;      // 1 when a caret or a selection is present
  uint32_t caret;        // byte offsets
  uint32_t composing_start;
  uint32_t composing_end;
  uint32_t scroll;       // 1 for a scrolling paragraph
  double scroll_y;       // points
  uint32_t selection_start;
  uint32_t selection_end;
  uint32_t caret_hidden;  // 1 when a selection is shown without a caret
  const QuorlParagraphRun *runs;  // null when none; not owned
  uint32_t run_count;             // at most 256
  char font_key[QUORL_PARAGRAPH_FONT_KEY_SIZE];  // NUL-terminated
  double line_height;    // multiple of the font size; 0 = the default
  double tracking;       // ems
  uint32_t max_lines;    // 0 = no limit, else 1..1000
};

struct QuorlImage;
struct YNKTextDesign;

// Measures the height of a paragraph request in points: nonzero on success. No context.
typedef int (*QuorlParagraphHeightHook)(const char *text, const char *font_key, const YNKTextDesign *design,
                                        const QuorlParagraphRequest *request, double *height);
// The text revision: changes when the text service's configuration, fonts or locale change.
typedef uint64_t (*QuorlRevisionHook)(void);
// Lays a paragraph request out and draws it at a density into a new picture; origin_x and
// origin_y get the picture's top-left corner relative to the box, points. err holds 256 bytes.
typedef int (*QuorlParagraphHook)(void *context, const char *text, const char *font_key,
                                  const YNKTextDesign *design, const QuorlParagraphRequest *request,
                                  QuorlImage *out, double *origin_x, double *origin_y, char *err, double density);
