// The UI scene: a fixed table of 256 instance slots, each holding one loaded UI document, and
// the state all instances share (density, frame counter, palette, locale, asset folder, owner
// tokens, key routing, raster cache hookup). Instances are named only by handles that are never
// given twice in a scene's life. Everything that touches files, pixels or the window goes
// through the backend table the creator hands in. Main thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui_scene/engine_ui_documents.h"

typedef int64_t EngineUiHandle;  // 0: no instance

struct EngineUi;
struct EngineUiPlacement;  // where and how one rendered part is drawn
struct EngineLocale;

constexpr int ENGINE_UI_SLOTS = 256;               // instances one scene holds
constexpr double ENGINE_UI_DENSITY_MIN = 1.0;      // pixels per point
constexpr double ENGINE_UI_DENSITY_MAX = 3.0;
constexpr size_t ENGINE_UI_FOLDER_MAX = 256;       // asset folder bytes, NUL included
constexpr double ENGINE_UI_STICK_MAX = 1000000.0;  // magnitude of a stick's from and to

// The backend table, copied whole at creation. Load and text raster are required, and exactly
// one draw path: A (adopt, release and draw picture) or B (direct draw).
struct EngineUiBackend {
  void *context;  // passed first to load and drawn; the document hooks' context
  // The named asset's bytes (malloc'd, NUL after them, length without it); null when unreadable.
  // The scene frees them with free.
  char *(*load)(void *context, const char *name, size_t *length);
  QuorlTextRasterHook text_raster;  // required
  QuorlImageLoadHook image;         // may be null
  QuorlParagraphHook paragraph;     // may be null
  // Told after an instance drew, with the view point it drew at; handle 0 after a document drawn
  // without an instance (what was drawn since the last call is no instance's). May be null.
  void (*drawn)(void *context, EngineUiHandle handle, double x, double y);
  void *draw_context;  // passed first to the drawing slots below
  // Path A: takes a picture into a nonzero handle the backend holds (0: refused).
  uint64_t (*adopt)(void *draw_context, QuorlImage *picture);
  void (*release)(void *draw_context, uint64_t picture);  // path A
  int (*draw_picture)(void *draw_context, uint64_t picture, const EngineUiPlacement *placement);
  // Path B: draws pixels the scene keeps; nonzero on success.
  int (*direct_draw)(void *draw_context, const QuorlImage *picture,
                     const EngineUiPlacement *placement);
  // Told before the scene frees pixels it kept itself; may be null.
  void (*release_picture)(void *draw_context, QuorlImage *picture);
  // Paints a pane's background; the result is not used. May be null (no panes then).
  void (*fill)(void *draw_context, const int32_t rectangle[4], const float colour[4],
               const int32_t clip[4]);
  intptr_t transforms;  // nonzero: the backend applies node transforms
  // Like adopt, for a picture the raster cache may keep under key and variant; may be null.
  uint64_t (*adopt_kept)(void *draw_context, QuorlImage *picture, const uint8_t key[32],
                         int variant);
  // Draws a part as a GPU shape (the part's shape block); may be null.
  int (*shape)(void *draw_context, const void *shape, const EngineUiPlacement *placement);
  int32_t options[2];  // keep rotation in the part, inked boxes
  // Opens (open 1) or closes (open 0) a group layer; nonzero when it did. May be null.
  int (*layer)(void *draw_context, int open, int blend, float alpha);
};
static_assert(sizeof(EngineUiBackend) == 18 * sizeof(void *), "eighteen pointer-size slots");

// One resident picture of a rendered part, as quorl_pixels_resident lists them.
struct QuorlPixelsResident {
  int64_t texture;  // the picture handle
  int64_t bytes;    // that part's picture bytes
  uint32_t age;     // frame counter minus the instance's drawn frame (mod 2^32)
  uint32_t reserved;
};

// --- Object --------------------------------------------------------------------------------------

// A new scene over a copy of the table; null when the table is null, breaks the slot rules or
// memory fails (no message: the caller words it).
EngineUi *engine_ui_create(const EngineUiBackend *backend);
// Clears every slot and frees what the scene owns; the raster cache, locale and painter are not
// owned. Null is ignored.
void engine_ui_free(EngineUi *ui);

// --- Instances -----------------------------------------------------------------------------------

// 1 when a live instance has that handle; 0 for a null scene or handle 0.
int engine_ui_exists(const EngineUi *ui, EngineUiHandle handle);
// The owner token the instance was loaded by; 0 when unknown.
int64_t engine_ui_maker(const EngineUi *ui, EngineUiHandle handle);
// Marks or unmarks an instance as holding a host text field; 1 when found.
int engine_ui_mark_field(EngineUi *ui, EngineUiHandle handle, int on);
int engine_ui_is_field(const EngineUi *ui, EngineUiHandle handle);

// --- Density and frames --------------------------------------------------------------------------

double engine_ui_density(const EngineUi *ui);  // 1.0 for a null scene
// 0 and nothing changes unless 1 <= density <= 3. The same value answers 1 and does nothing; a
// new one drops every instance's pixels so the next draw renders again.
int engine_ui_set_density(EngineUi *ui, double density);
// Empties the drawn list and advances the frame counter.
void engine_ui_begin_frame(EngineUi *ui);

// --- Parent chains -------------------------------------------------------------------------------

// The top of the instance's parent chain (itself when unparented); 0 for an unknown handle.
EngineUiHandle engine_ui_root(const EngineUi *ui, EngineUiHandle handle);
// out[0] = the root, then every live instance whose chain ends there, in slot order, up to max.
// 0 unless the handle is a live unparented instance, out is given and max >= 1.
int engine_ui_tree(const EngineUi *ui, EngineUiHandle root, EngineUiHandle out[], int max);
// The scene position in points (places summed up the chain, stick offsets added); 0 when an out
// is null, the handle unknown or the instance not in the scene order.
int engine_ui_position(const EngineUi *ui, EngineUiHandle handle, double *x, double *y);
// Sticks the instance against its parent's scroll between from and to (from >= to: off).
// 0 with "from and to are points of the page's scroll", "it sticks against its parent's scroll:
// ui.parent it to ui.page() first" or "unknown or released UI instance"; nothing changes then.
int engine_ui_stick(EngineUi *ui, EngineUiHandle handle, char *err, double from, double to);

// --- Pixel accounting ----------------------------------------------------------------------------

uint64_t quorl_pixels_bytes(const EngineUi *ui);  // over live instances; 0 for null
// Counts resident textures of rendered parts, writes the first max (oldest first, stable) and
// returns the full count.
size_t quorl_pixels_resident(const EngineUi *ui, QuorlPixelsResident out[], size_t max);
// The backend destroyed that picture handle: its holder forgets it and renders again.
void quorl_pixels_dropped(EngineUi *ui, uint64_t texture);

// --- Host settings -------------------------------------------------------------------------------

// Prefix for documents, themes files and Action files (shorter than 256 bytes, else none).
void engine_ui_set_folder(EngineUi *ui, const char *folder);
// The view frame shown instances draw into (x, y, width, height); null or a bad frame: off.
void engine_ui_set_frame(EngineUi *ui, const double frame[4]);
// 1 and the frame the instance last drew in, when it was framed then.
int engine_ui_drawn_frame(const EngineUi *ui, EngineUiHandle handle, double out[4]);
// owner >= 0 restricts keys to that owner; a negative owner lifts the restriction.
void engine_ui_set_keys(EngineUi *ui, int64_t owner);
// 1 when the instance's field may take keys under the current restriction.
int engine_ui_field_has_keys(const EngineUi *ui, EngineUiHandle handle);
