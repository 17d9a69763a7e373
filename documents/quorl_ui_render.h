// The document renderer: draws a plain UI document (resolving an authoring one first) at 1..3
// pixels per point, either into one premultiplied RGBA picture or into positioned parts for the
// scene. Text, images and paragraphs come from the host through hooks; shapes, clips, fills and
// blits are the documents' own. Limits: canvas 8192 pixels a side and 8 Mpx, images 2048 a side,
// composed shapes 4096 a side and 4 Mpx.
#pragma once

#include <cstddef>
#include <cstdint>

#include "documents/quorl_ui_document.h"
#include "documents/quorl_ui_layout.h"
#include "documents/quorl_ui_parts.h"
#include "platform/files/quorl_image.h"
#include "platform/files/quorl_image_decode.h"
#include "text/quorl_paragraph_types.h"
#include "text/ynk_text_design.h"


constexpr double QUORL_UI_CANVAS_SIDE = 8192;      // canvas pixels a side
constexpr double QUORL_UI_CANVAS_PIXELS = 8388608;  // canvas pixels (8 Mpx)
constexpr uint32_t QUORL_UI_IMAGE_SIDE = 2048;     // pixels a side of a loaded picture

// Filled and owned by the host.
struct QuorlUiHooks {
  QuorlTextRasterHook raster;   // required
  QuorlImageLoadHook image;     // may be null: images are refused
  QuorlParagraphHook paragraph; // may be null: paragraphs are refused
  void *context;                // handed to the image and paragraph hooks
  int shapes;                   // nonzero: flat panels and inked boxes may become GPU shapes
  int keep_rotation;            // nonzero: a turned part keeps its picture unturned
  int inked_boxes;              // nonzero: masks may become inked masks, panels inked boxes
};

// Picture entries: 1 with a new ceil(scale x width) by ceil(scale x height) picture in *out
// (empty first; free with ynk_text_image_free) and err cleared; 0 with a message. Null out or
// err returns 0 and writes nothing.
int quorl_ui_render(const char *document, size_t length, QuorlTextRasterHook raster, QuorlImage *out,
                    char *err, double scale);
int quorl_ui_render_assets(const char *document, size_t length, QuorlTextRasterHook raster,
                           QuorlImage *out, char *err, double scale, QuorlImageLoadHook image,
                           void *context);
int quorl_ui_render_documents(const char *document, size_t length, QuorlTextRasterHook raster,
                              QuorlImage *out, char *err, double scale, QuorlImageLoadHook image,
                              QuorlParagraphHook paragraph, void *context);
// "no host hooks" for null hooks.
int quorl_ui_draw(const char *document, size_t length, const QuorlUiHooks *hooks, QuorlImage *out,
                  char *err, double scale);

// Parts entries: 1 with the parts in drawing order (free with quorl_ui_parts_free), their count
// and the canvas in pixels; 0 with a message and nothing returned. The parts, count and err
// pointers are required; outputs are zeroed first. only (may be null for all) lists the
// component indexes to draw.
int quorl_ui_render_parts(const char *document, size_t length, QuorlTextRasterHook raster,
                          QuorlImageLoadHook image, QuorlParagraphHook paragraph, void *context,
                          QuorlUiPart **parts, size_t *count, uint32_t *canvas_width,
                          uint32_t *canvas_height, char *err, double scale);
int quorl_ui_render_parts_only(const char *document, size_t length, QuorlTextRasterHook raster,
                               QuorlImageLoadHook image, QuorlParagraphHook paragraph, void *context,
                               QuorlUiPart **parts, size_t *count, uint32_t *canvas_width,
                               uint32_t *canvas_height, char *err, double scale, const int32_t *only,
                               size_t only_count);
int quorl_ui_draw_parts(const char *document, size_t length, const QuorlUiHooks *hooks,
                        const int32_t *only, size_t only_count, QuorlUiPart **parts, size_t *count,
                        uint32_t *canvas_width, uint32_t *canvas_height, char *err, double scale);

// The checks of a plain document that rest on the renderer's readers: scroll designs, text-art
// designs, paragraphs, SVG paths and clip paths, brush strokes, spectral fields and progress
// bars, for quorl_ui_document_check. Designs are read at density 1.
void quorl_ui_render_check_hooks(QuorlUiCheckHooks *out);
