// The UI host: one scene (EngineUi) joined to a painter (QuorlPaint). The host gives the scene a
// backend that reads documents from the asset store, turns rendered parts into painter textures
// ("pictures") and, while a frame is built, collects pictures, fills, shapes and layer brackets
// in a per-frame draw list; each frame then paints that list into the window or a target.
// Fields, pointer handling, glass, widgets and routing extend the same host record. Main thread
// only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/quorl_image.h"
#include "platform/files/quorl_image_decode.h"
#include "text/quorl_paragraph_types.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_documents.h"

struct EngineUiHost;
struct EngineUiRasterCache;
struct QuorlAssets;
struct QuorlPaint;

// The offset of the text nearest to a document point (the shape of quorl_text_offset).
typedef int (*EngineUiCaretAtPointHook)(const char *document, size_t length, const char *name,
                                        const char *text, int *offset, char *err, double x,
                                        double y);
// The caret box of a byte offset (the shape of quorl_text_caret): x, y, caret height, caret top,
// content height, visible height, scroll.
typedef int (*EngineUiParagraphMeasureHook)(const char *document, size_t length, const char *name,
                                            const char *text, size_t offset, double box[7],
                                            char *err);

// What an application hands to engine_ui_host_create: eighteen pointer-size slots, copied whole.
struct EngineUiHostConfig {
  QuorlPaint *painter;              // required: every texture, target and pass of the host
  uintptr_t target;                 // painter target id of the main pass; 0 = the window
  QuorlAssets *assets;              // required: documents are read from here
  QuorlTextRasterHook text_raster;  // required: handed to the scene unchanged
  QuorlParagraphHook paragraph;     // may be null: the scene then has no paragraphs
  QuorlImageLoadHook image;         // may be null: the scene then has no images
  void *hook_user;                  // first argument of image and paragraph
  void *user;                       // first argument of press, wheel, changed, command, draw
  // A press on a named component; nonzero = the application took it.
  int (*press)(void *user, EngineUiHost *host, EngineUiHandle instance, const char *name);
  // A wheel turn nothing in the host took.
  void (*wheel)(void *user, EngineUiHost *host, double x, double y, double delta);
  // An edit changed the byte length of a field's value.
  void (*changed)(void *user, EngineUiHost *host, EngineUiHandle field);
  // A command the focused field does not take (field 0 when none has the keys).
  void (*command)(void *user, EngineUiHost *host, EngineUiHandle field, const char *name);
  // Draws the frame's scene instead of engine_ui_draw_scene; nonzero = a good frame.
  int (*draw)(void *user, EngineUiHost *host, char *err);
  EngineUiCaretAtPointHook caret_at_point;         // may be null
  EngineUiParagraphMeasureHook paragraph_measure;  // may be null
  void *reserved;                                  // never read
  EngineUiRasterCache *raster_cache;               // may be null: no texture reuse, no memos
  QuorlRevisionHook text_revision;                 // handed to the scene with the raster cache
};
static_assert(sizeof(EngineUiHostConfig) == 18 * sizeof(void *), "eighteen pointer-size slots");

// A scroll view's offsets and ranges, owned by the caller; it must outlive the view.
struct EngineUiHostScrollState {
  double offset_x, offset_y;  // points; the caller may preset them, the host keeps them in range
  double range_x, range_y;    // set by the host: how far the content scrolls (0 when it fits)
};

// A widget class: a constant record whose address names the class. Any hook may be null.
struct EngineUiHostWidgetClass {
  const char *name;
  size_t state_size;  // zeroed bytes of state a slot gets; 0 cannot be attached
  // An instance was closed with engine_ui_host_close.
  void (*closed)(EngineUiHost *host, void *state, EngineUiHandle instance);
  // The host is being freed; the state's memory is released after this.
  void (*free)(EngineUiHost *host, void *state);
  // The scene drew the instance with its top-left at the view point x, y.
  void (*drawn)(EngineUiHost *host, void *state, EngineUiHandle instance, double x, double y);
  // A frame begins.
  void (*frame)(EngineUiHost *host, void *state);
  // A press offered in slot order (nonzero takes it), then the drags, release or cancel of it.
  int (*pointer)(EngineUiHost *host, void *state, int phase, EngineUiHandle hit, const char *name,
                 double x, double y);
  // A wheel turn offered in slot order; nonzero takes it.
  int (*wheel)(EngineUiHost *host, void *state, EngineUiHandle hit, const char *name, double dy);
};

constexpr uint64_t ENGINE_UI_HOST_PICTURE_BUDGET = 67108864;  // bytes of pictures by default

// --- Object --------------------------------------------------------------------------------

// A new host over a copy of the configuration, with its scene made over the host's backend and
// the raster cache attached. Null with "a UI host needs a painter, assets and a text raster",
// "out of memory" or "engine_ui refused the backend" in err (256 bytes, may be null).
EngineUiHost *engine_ui_host_create(const EngineUiHostConfig *config, char *err);
// Frees the scene, every picture, target, texture, field and widget state, and the host. Null
// is ignored.
void engine_ui_host_free(EngineUiHost *host);
// The host's copy of its configuration; null for null.
const EngineUiHostConfig *engine_ui_host_config(const EngineUiHost *host);
// Loads the document text (read during the call only) into a new instance named
// "engine-ui-host-block". 0 with "a document is needed" or the scene's message.
EngineUiHandle engine_ui_host_load_json(EngineUiHost *host, const char *text, char *err);
// Sets the picture budget the end of each frame enforces; 0 sets 64 MiB. Null host ignored.
void engine_ui_host_picture_budget(EngineUiHost *host, size_t bytes);
// The number of pictures held and their bytes (both 0 for null; either pointer may be null).
void engine_ui_host_pictures(const EngineUiHost *host, size_t *count, size_t *bytes);
// The colour routed frames clear to. Null host or colour ignored.
void engine_ui_host_backdrop(EngineUiHost *host, const float rgba[4]);

// --- Frames --------------------------------------------------------------------------------

// Builds and paints one frame of width x height points at scale pixels per point, cleared to
// backdrop (null: opaque black). The result is the scene's draw result: a frame whose scene
// failed is still painted and answers 0 with the scene's message. 0 with "a frame needs a size"
// or "the painter would not begin a pass" otherwise.
int engine_ui_host_frame(EngineUiHost *host, const float backdrop[4], char *err, double width,
                         double height, double scale);
// Later frames show the scene at scale, moved by x, y points; a scale not above 0 clears the
// view. Null host ignored.
void engine_ui_host_view(EngineUiHost *host, double scale, double x, double y);
// Later frames choose no density above limit when it is at least 1; 0 lifts it. Null ignored.
void engine_ui_host_density_limit(EngineUiHost *host, double limit);
// Later frames draw into that painter target (0: the configuration's). Null host ignored.
void engine_ui_host_set_target(EngineUiHost *host, uint32_t target);
// The density of the last frame; 1.0 for null.
double engine_ui_host_pixels_per_point(const EngineUiHost *host);
// The last frame's pixel size, the current density and the draw list's item count (each may be
// null; nothing is written for a null host).
void engine_ui_host_last_frame(const EngineUiHost *host, int *width, int *height,
                               double *density, int *items);
// Draws the picture at x, y, width, height points in the current frame only: 1, or 0 for a bad
// picture or size, no painter, a texture that cannot be made or a full list.
int engine_ui_host_draw_image(EngineUiHost *host, const QuorlImage *picture, double x, double y,
                              double width, double height);
// Draws a texture the caller owns at x, y, width, height points in the current frame: 1, or 0
// for a null host, texture 0, a bad size or a full list. The host never destroys it.
int engine_ui_host_draw_texture(EngineUiHost *host, uint32_t texture, double x, double y,
                                double width, double height);
// Clips the items added next to x, y, width, height points (on 0 or an empty box: no clip);
// the next frame starts unclipped. 1, or 0 for a null host.
int engine_ui_host_clip(EngineUiHost *host, int on, double x, double y, double width,
                        double height);
