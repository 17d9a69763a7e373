// Progress bars: a "progressBar" component drawn as a small document of three layers (track
// panel, fill to the fraction, text label), whole inside a document or layer by layer for a host
// that animates the fill itself, with the fill's inner box and its fill pattern.
#pragma once

#include <cstddef>

#include <cjson/cJSON.h>

#include "documents/quorl_ui_fill.h"
#include "documents/quorl_ui_render.h"

constexpr double QUORL_PROGRESS_VALUE_MAX = 1e12;  // largest current and maximum
constexpr double QUORL_PROGRESS_SIDE = 2048;       // a one-bar document's side (pixels at a scale)

struct QuorlProgressMetrics {
  double document_width, document_height;  // points
  double x, y, width, height;              // the fill's inner box, points
};

// Draws layer 0 (track), 1 (fill, full and without its pattern) or 2 (label) of a document that
// holds exactly one progressBar, into a picture of the document's size. 1 with *out, or 0 with a
// message ("Invalid progress layer" unless a layer's own render says more).
int quorl_ui_progress_layer(const char *document, size_t length, int layer, QuorlTextRasterHook raster,
                            QuorlImage *out, char *err, double scale);
// The document size and the bar's box shrunk by its inset; 0 for a document the layers refuse.
int quorl_ui_progress_metrics(const char *document, size_t length, QuorlProgressMetrics *out);
// The first component's "fillPattern" (a progressBar's); absent gives the defaults, disabled.
int quorl_ui_progress_fill(const char *document, size_t length, QuorlFill *out);
int quorl_ui_progress_stripes(const char *document, size_t length, QuorlFill *out);

// The rules of a progressBar in a document of width by height points: 1, or 0 with the reason in
// err (256 bytes, may be null).
int qu_progress_rules(const cJSON *bar, double width, double height, char *err);
// Draws a progressBar (all layers for layer -1) into *out, a picture of canvas_width by
// canvas_height points at scale. 1, or 0 with the rule's or the render's message.
int qu_progress_bar(const cJSON *bar, int layer, QuorlTextRasterHook raster, QuorlImage *out, char *err,
                    double canvas_width, double canvas_height, double scale);
