// The paragraph renderer: a laid-out paragraph drawn into a premultiplied RGBA picture at 1 to 3
// pixels a point: selection boxes, tinted boxes behind code runs, every cluster as a small
// text-art picture (kept in the glyph-mask cache), strike lines, the composing underline and the
// caret; the picture is cropped to its ink. Only the band of the canvas that ink can reach is
// allocated, so memory follows the ink, not the box. Main thread only.
#pragma once

#include "platform/files/quorl_image.h"
#include "text/quorl_paragraph.h"
#include "text/ynk_text_metrics.h"

constexpr double QUORL_PARAGRAPH_DENSITY_MIN = 1;  // pixels a point
constexpr double QUORL_PARAGRAPH_DENSITY_MAX = 3;

// Lays text out (quorl_paragraph_layout) and draws it with design at density d into a new
// picture in *out (released with ynk_text_image_free); *metrics gets the layout's numbers and
// the ink box: where the picture's top-left corner and size sit relative to the paragraph box,
// in points. On failure *out is untouched and err (256 bytes, may be null) holds "Invalid
// paragraph render", the layout's message, "Paragraph exceeds box at minimum font size", a
// selection, composing or caret message, a cluster's drawing message, or "Paragraph image
// allocation or rendering failed".
int quorl_paragraph_render(YNKFreetypeFont *face, const char *text, const char *language,
                           const QuorlParagraphOptions *options, const YNKTextDesign *design, QuorlImage *out,
                           QuorlParagraphMetrics *metrics, char *err, double d);

// The same for a parsed document ("Missing paragraph document" for null).
int quorl_paragraph_render_document(YNKFreetypeFont *face, const QuorlParagraphDocument *document, QuorlImage *out,
                                    QuorlParagraphMetrics *metrics, char *err, double d);

// Where a cluster's picture of w x h points goes, before scrolling: its top-left corner, so that
// the picture is centred on the measured ink box. Nothing is written for a null argument.
void quorl_paragraph_glyph_origin(const YNKParagraphCluster *cluster, const YNKTextMetrics *metrics, double *x,
                                  double *y, double w, double h);
