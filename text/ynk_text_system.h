// The system text path: lines and paragraphs in the system's UI faces (the fontconfig roles)
// for when the text service uses system text and no registry face takes a text. A fast plain
// line in one flat colour; an art line (a white coverage mask with the design's letter motion,
// composed with the design's look); paragraphs laid out with the system typesetter, shrunk by
// steps until they fit, painted with selection, composing underline and caret; and the caret
// position and the byte offset at a point of such paragraphs. Layouts are kept in a small
// cache so that repeated draws and queries of one paragraph lay it out once. Texts are UTF-8
// without NUL; pictures are premultiplied sRGB RGBA released with ynk_text_image_free. Every
// call answers 1, or 0 and writes no message (the text service then uses its own faces).
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/files/quorl_image.h"
#include "text/quorl_paragraph_types.h"
#include "text/ynk_text_design.h"

constexpr double YNK_SYSTEM_PLAIN_PIXELS_MAX = 1024;  // pixel size of a plain line
constexpr uint32_t YNK_SYSTEM_CANVAS_MAX = 8192;      // a plain line's or a paragraph's canvas side
constexpr double YNK_SYSTEM_BOX_MAX = 8192;           // a paragraph box side, points
constexpr double YNK_SYSTEM_SIZE_MIN = 0.5;           // paragraph font sizes, points
constexpr double YNK_SYSTEM_SIZE_MAX = 1024;

// The plain line: text in the design's role face at font_size x density pixels in the colour
// top, cut to its ink. 0 (with *out emptied) for an empty text, a refused style, a design that
// is not plain (an outline, a shadow, a blur, gradient stops, top unlike bottom, an effect
// enabled, weight, width or height scales, rounding, whole-text rotation or letter
// transforms; letter motion is allowed and not drawn), a pixel size outside 1..1024, a canvas
// over 8192 a side, or a line without ink.
int ynk_text_render_system_plain(const char *text, const YNKTextDesign *design, QuorlImage *out);

// The art line: the text in the role face at font_size points drawn as a white mask with the
// design's letter motion at its density, composed with the whole design into *out (emptied
// first). 0 for a null argument, a refused style, no mask, or the compositor's refusal.
int ynk_text_render_system(const char *text, const YNKTextDesign *design, QuorlImage *out);

// A paragraph in a box (points) with alignment 0 left, 1 centre, 2 right; caret is a byte offset
// or -1; composing and selection are {start, end} byte offsets or null; runs (null when count
// is 0) style byte ranges. The size shrinks from font_size by step (0: 0.5) down to min_size
// (0, or above font_size: font_size) until the text fits. *out and *metrics are emptied first;
// the picture is the canvas cut to its ink (1 x 1 when none), its box in metrics. 0 for a null
// text, design, out or metrics, a refused or not plain design (outline, shadow, blur, gradient
// stops or top unlike bottom), a scroll offset that is negative or not finite, a box outside
// (0, 8192], a font size outside 0.5..1024, a canvas over 8192 a side, no line, or no memory.
int ynk_text_paragraph_system(const char *text, const YNKTextDesign *design, uint32_t align, int64_t caret,
                              const uint32_t *composing, const uint32_t *selection, const QuorlParagraphRun *runs,
                              uint32_t run_count, double box_width, double box_height, double min_size, double step,
                              double scroll, QuorlImage *out, QuorlParagraphMetrics *metrics);

// The byte offset at (x, y) (points from the box's top-left, y down) of the paragraph laid out
// as above. 0 for bad arguments or a failed layout.
int ynk_text_paragraph_system_offset_at(const char *text, const YNKTextDesign *design, uint32_t align,
                                        const QuorlParagraphRun *runs, uint32_t run_count, int64_t *offset,
                                        double box_width, double box_height, double min_size, double step, double x,
                                        double y);

// The caret's left x, top y and height (points) at a byte offset of the paragraph laid out as
// above, alignment included, no scroll. 0 for bad arguments, a failed layout or an offset
// whose prefix is not UTF-8.
int ynk_text_paragraph_system_caret(const char *text, const YNKTextDesign *design, uint32_t align,
                                    const QuorlParagraphRun *runs, uint32_t run_count, int64_t offset, double *x,
                                    double *y, double box_width, double box_height, double min_size, double step,
                                    double *height);

// Frees the role faces and the layout cache (both are made again on the next use). Kept
// layouts hold per-cluster faces, so this goes before ynk_freetype_cluster_faces_release.
void ynk_text_system_release(void);
