// The one-line text-art raster: one line of UTF-8 text in a face (with an optional fallback
// face) and a design in, a composed premultiplied RGBA picture out. The text is shaped with
// HarfBuzz, split into face runs, every glyph placed with the design's letter motion, the glyph
// masks drawn (through the glyph-mask cache, at ladder sizes) and assembled into one coverage
// mask that the text-art compositor composes. Main thread only.
#pragma once

#include "platform/files/quorl_image.h"
#include "text/ynk_freetype_font.h"
#include "text/ynk_text_design.h"
#include "text/ynk_text_metrics.h"

constexpr uint32_t YNK_RASTER_RUNS_MAX = 64;        // face runs of one line
constexpr uint32_t YNK_RASTER_GLYPHS_MAX = 256;     // glyphs of one line, all runs
constexpr uint32_t YNK_RASTER_SIDE_MAX = 4096;      // a glyph mask's or the canvas's side, pixels
constexpr uint64_t YNK_RASTER_PIXELS_MAX = 4194304; // pixels of one mask or canvas
constexpr uint32_t YNK_RASTER_PATH_MAX = 32767;     // path elements of a line drawn without the cache
constexpr uint32_t YNK_RASTER_TRANSIENT = 256;      // masks kept when the glyph cache refuses one
constexpr double YNK_CLUSTER_SIZE_MIN = 1;          // a paragraph cluster's smallest size, points

// Draws text in face with fallback (null, or the face itself, for none) under design into *out
// (emptied first; the caller frees it with ynk_text_image_free). language may be null. metrics,
// when given, is filled on success. err (QUORL_MESSAGE_SIZE bytes or null) receives "Invalid
// single-line text or recipe" on entry, which stays for every failure but a glyph the faces
// lack ("Missing glyph at UTF-8 byte %u", its cluster's byte offset); it is cleared on success.
// 0 for a null face, text, design or out, a refused style, a text `characters` refuses, more
// than 64 runs or 256 glyphs, no glyph, a mask or canvas over 4096 a side or 4,194,304 pixels,
// a line without ink, no memory, or the compositor's refusal.
int ynk_text_render_freetype_fallback(YNKFreetypeFont *face, YNKFreetypeFont *fallback, const char *text,
                                      const char *language, const YNKTextDesign *design, QuorlImage *out,
                                      YNKTextMetrics *metrics, char *err);

// The same without a fallback face.
int ynk_text_render_freetype(YNKFreetypeFont *face, const char *text, const char *language,
                             const YNKTextDesign *design, QuorlImage *out, YNKTextMetrics *metrics, char *err);

// One cluster of a paragraph, without a fallback: the same drawing, but the design's font size
// may be 1..512 points (the paragraph layout's range) where a line's style takes 4..512.
int ynk_text_render_cluster(YNKFreetypeFont *face, const char *text, const char *language,
                            const YNKTextDesign *design, QuorlImage *out, YNKTextMetrics *metrics, char *err);
