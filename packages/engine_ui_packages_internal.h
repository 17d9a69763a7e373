// The records of the packages object, its layers, their bindings and the app requests, and the
// private operations the packages modules share (the object and layers, the compile, the app
// requests and drawing, input routing, the page). Not for the application: it uses the public
// headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"
#include "packages/engine_ui_packages.h"

struct EngineComponent;
struct EngineDb;

constexpr size_t ENGINE_UI_MAX_LAYERS = 32;           // open layers of one object
constexpr size_t ENGINE_UI_MAX_BINDINGS = 128;        // bindings of one manifest
constexpr size_t ENGINE_UI_MAX_REQUESTS = 64;         // queued app requests
constexpr size_t ENGINE_UI_REQUESTS_PER_UPDATE = 256; // requests one update serves
constexpr size_t ENGINE_UI_HEARD_KEPT = 8;            // heard-log names kept between clears
constexpr size_t ENGINE_UI_APP_ERRORS = 8;            // last app-opening errors kept
constexpr size_t ENGINE_UI_PATH_MAX = 1024;           // manifest, script, seed and folder buffers
constexpr size_t ENGINE_UI_EVENT_MAX = 64;            // an event name raised on a layer, bytes
constexpr size_t ENGINE_UI_BINDING_STATE_MAX = 64;    // a binding's state variable name, bytes
constexpr size_t ENGINE_UI_BINDING_EVENT_MAX = 50;    // a binding's event, bytes
constexpr size_t ENGINE_UI_HIT_NAME_MAX = 63;         // a component name hit or bound, bytes
constexpr size_t ENGINE_UI_SUBJECT_MAX = 255;         // app.send / app.post subject, bytes
constexpr size_t ENGINE_UI_ITEM_MAX = 1023;           // app.send / app.post item, bytes
constexpr size_t ENGINE_UI_MANIFEST_MAX = 65536;      // manifest.json bytes read
constexpr size_t ENGINE_UI_SOURCE_MAX = 1048576;      // flow script and database seed bytes read
constexpr size_t ENGINE_UI_FUNCTION_ROOM = 382;       // scratch descriptors of one compile
constexpr size_t ENGINE_UI_FUNCTION_LIMIT = 256;      // descriptors one flow may be given
constexpr size_t ENGINE_UI_PAGE_FUNCTIONS = 6;        // ui.page ... ui.pass
constexpr size_t ENGINE_UI_CLOCK_FUNCTIONS = 2;       // clock.wall, clock.zone
constexpr size_t ENGINE_UI_APP_FUNCTIONS = 12;        // app.open ... app.hide
constexpr size_t ENGINE_UI_SYSAPP_SLOTS = 13;         // family contexts of an EngineSysapp
constexpr double ENGINE_UI_CANVAS_MAX = 2048.0;       // a manifest's canvas side, points
constexpr double ENGINE_UI_PAGE_MAX = 32768.0;        // a manifest's page height, points
constexpr double ENGINE_UI_WINDOW_MAX = 16384.0;      // a resize or app.frame side, points
constexpr double ENGINE_UI_FRAME_REACH = 100000.0;    // app.frame's |x| and |y|, points

// A manifest binding: presses, drags, releases and hovers over the instance the state variable
// holds raise "down.", "drag.", "up.", "enter." and "leave." + event.
struct EngineUiBinding {
  char state[ENGINE_UI_BINDING_STATE_MAX + 1];   // an int64 flow variable holding an instance handle
  char event[ENGINE_UI_BINDING_EVENT_MAX + 1];   // 1..50 bytes
  char component[ENGINE_UI_HIT_NAME_MAX + 1];    // "" = any named component of that instance
  int32_t slot;  // the state variable's index in the layer's flow, resolved at open and on every
                 // reload (engine_component_slot); -1 when the flow has no such variable
};

struct EngineUiLayer {
  int64_t id;                          // > 0
  EngineComponent *component;          // owned
  double width, height;                // canvas, points (manifest, or the last resize)
  size_t binding_count;                // 0..128
  EngineUiBinding bindings[ENGINE_UI_MAX_BINDINGS];
  char manifest_path[ENGINE_UI_PATH_MAX];  // the manifest's asset name
  char script_path[ENGINE_UI_PATH_MAX];    // manifest folder + script
  EngineUiPackages *packages;          // back pointer
  double page_height;                  // points; 0 = no page
  double page_offset;                  // how far the page is scrolled (0 = top)
  double page_target;                  // where it scrolls to
  double page_rate;                    // approach rate of a following scroll (10 keys, 22 wheel)
  double bar_time;                     // seconds the scroll bar stays shown
  double drag_start_y, drag_start_offset;  // pointer y and offset when a page drag began
  double ease_start, ease_elapsed, ease_duration;  // the eased scroll of ui.scroll_to
  int64_t page_root;                   // handle of the page's root instance; 0 = no page
  int64_t bar;                         // handle of the scroll bar; 0 = none
  uint32_t dragging;                   // a page drag is under way
  uint32_t page_locked;                // ui.page_lock(true) holds the page
  uint32_t passed;                     // the flow called ui.pass in the current key or wheel offer
  uint32_t scroll_changed;             // the offset moved and the flow has not heard "scroll" for it
  uint32_t raising_scroll;             // a "scroll" notice is being raised for this layer
  EngineDb *database;                  // owned
  char seed_path[ENGINE_UI_PATH_MAX];  // the seed SQL's asset name; "" = none
  uint32_t app_window;                 // shown in a window placed by app.frame
  double window_frame[4];              // x, y, width, height of that window, scene points
  int64_t chrome;                      // handle of the window's chrome instance; 0 none
  int64_t opener;                      // id of the layer that opened this app; 0 = the application
  char folder[ENGINE_UI_PATH_MAX];     // the manifest's folder ("" at the root): document folder
  uint32_t sized;                      // the canvas size was set by a resize (a reload keeps it)
  uint32_t hidden;                     // the app window is put away (app.hide)
};

enum : uint32_t {
  ENGINE_APP_OPEN = 1,
  ENGINE_APP_CLOSE = 2,
  ENGINE_APP_FRAME = 3,
  ENGINE_APP_CHROME = 4,
  ENGINE_APP_RAISE = 5,
  ENGINE_APP_FOCUS = 6,
  ENGINE_APP_EVENT = 7,
  ENGINE_APP_HIDE = 8,
};

// One queued app.* request; zeroed before its fields are set.
struct EngineAppRequest {
  uint32_t kind;                        // ENGINE_APP_*
  int64_t from;                         // id of the layer whose flow asked
  int64_t target;                       // layer acted on (open: the id reserved for the app)
  int64_t value;                        // chrome: the handle; hide: 1 hidden, 0 shown
  double x, y, width, height;           // frame: the window box, scene points
  char manifest[ENGINE_UI_PATH_MAX];    // open: the app's manifest asset name
  char event[ENGINE_UI_BINDING_EVENT_MAX + 1];  // event: its name
  char subject[ENGINE_UI_SUBJECT_MAX + 1];      // event: the subject text
  char item[ENGINE_UI_ITEM_MAX + 1];            // event: the item text
};

struct EngineUiPackages {
  EngineUiPackagesConfig config;       // copy of the application's slots
  int64_t next_id;                     // from 1, +1 per id handed out (never reused)
  size_t layer_count;                  // 0..32
  EngineUiLayer *layers[ENGINE_UI_MAX_LAYERS];  // drawing order: 0 bottom, last on top
  EngineUiLayer *pressed;              // the layer that took the current press, or null
  int32_t pressed_binding;             // its binding index, -1 none
  char pressed_name[ENGINE_UI_HIT_NAME_MAX + 1];  // component name hit at the press
  int64_t hovered_layer;               // id of the layer under the pointer at its last move, 0 none
  int64_t hovered_handle;
  int32_t hovered_binding;             // -1: a named component no binding owns
  char hovered_name[ENGINE_UI_HIT_NAME_MAX + 1];
  char last_event[ENGINE_UI_EVENT_MAX + 1];  // last event routed or raised, "" none
  char heard[ENGINE_UI_HEARD_KEPT][ENGINE_UI_EVENT_MAX + 1];
  size_t heard_count;                  // 0..8
  uint64_t heard_beyond;               // heard events past the 8 kept
  EngineUiLayer *page_drag;            // the layer whose page a press on nothing bound drags
  EngineUiLayer *offered;              // the layer offered a key or wheel turn right now (ui.pass)
  int64_t key_window;                  // id of the app window with the keys (0: layers in no window)
  int64_t hovered_window;              // id of the app window under the pointer (0 none)
  EngineAppRequest requests[ENGINE_UI_MAX_REQUESTS];  // first in, first out
  size_t request_count;
  char app_errors[ENGINE_UI_APP_ERRORS][256];  // the last app-opening errors, oldest first
  size_t app_error_count;
};

// --- The object and its layers (engine_ui_packages.cpp) ----------------------------------------

// What a checked manifest gives a layer (open and reload).
struct EngineUiManifest {
  double width, height;                // canvas, points
  double page_height;                  // 0 = no page
  size_t binding_count;
  EngineUiBinding bindings[ENGINE_UI_MAX_BINDINGS];  // slots -1 until a compile resolves them
  char manifest_path[ENGINE_UI_PATH_MAX];
  char script_path[ENGINE_UI_PATH_MAX];  // manifest folder + script
  char seed_path[ENGINE_UI_PATH_MAX];    // manifest folder + seed; "" = none
};

// The one check of a manifest's text (length bytes; outside input): JSON object, version 1,
// canvas, script, bindings, database and page, in that order, the first failure giving its
// "E_UI_PACKAGE: " message. On success out holds every checked field and the paths fit their
// buffers; on failure out is zeroed.
int engine_ui_manifest_check(const char *name, const char *text, size_t length, EngineUiManifest *out,
                             char *err);

// The open layer of that id, or null.
EngineUiLayer *engine_ui_packages_layer(const EngineUiPackages *packages, int64_t id);

// Where the layer stands in the drawing order, or -1.
int engine_ui_packages_index(const EngineUiPackages *packages, const EngineUiLayer *layer);

// Moves an open layer to the top of the drawing order.
void engine_ui_packages_to_top(EngineUiPackages *packages, EngineUiLayer *layer);

// Brackets every call into a layer's component: the scene's motion owner becomes the layer's id
// and its document folder the layer's folder; leave resets both to none.
void engine_ui_layer_enter(EngineUiLayer *layer);
void engine_ui_layer_leave(EngineUiLayer *layer);

// Runs one lifecycle hook as a layer call; after a successful hook other than draw the pending
// scroll notice follows (its result is the call's). 0 with the run's message.
int engine_ui_layer_hook(EngineUiLayer *layer, const char *hook, double dt, char *err);

// The pending scroll notice: when the scroll-changed flag is set and no notice is being raised,
// clears it and raises "scroll" when the flow hears it. 1 when nothing was due.
int engine_ui_layer_scroll_notice(EngineUiLayer *layer, char *err);

// 1 and the handle the index-th binding's variable holds now, when it reads as an int64 (by its
// resolved slot); 0 with *handle 0 otherwise.
int engine_ui_layer_binding_handle(const EngineUiLayer *layer, size_t index, int64_t *handle);

// Opens a layer: as engine_ui_package_open with a reserved id (0: the next id), the opener's id
// (0: the application) and the app window's box (null: in no window).
int64_t engine_ui_layer_open(EngineUiPackages *packages, const char *manifest, int64_t reserved,
                             int64_t opener, const double *frame, char *err);

// --- Input routing (engine_ui_packages_input.cpp) ----------------------------------------------

// Raises an event on a layer: heard log, the point moved into an app window's points, the layer
// call of engine_component_about, then the pending scroll notice. The caller sets the last event.
int engine_ui_packages_raise(EngineUiLayer *layer, const char *event, const char *subject,
                             const char *item, const double *point, int64_t target, char *err);

// Sets the last event to the name (null: ""); a name over 64 bytes leaves it as it was.
void engine_ui_packages_set_last(EngineUiPackages *packages, const char *event);

// Gives the keys to an app window (0: to the layers in no window), with the blur and focus
// notices. 0 with a notice's message.
int engine_ui_packages_keys_to(EngineUiPackages *packages, int64_t window, char *err);

// --- The page (engine_ui_packages_page.cpp) -----------------------------------------------------

// During the open: the page root, the bar and the first placing, when the page height is above
// 0. 0 with the scene's message.
int engine_ui_packages_page_open(EngineUiLayer *layer, char *err);

// After the page height or canvas changed (reload, resize, ui.page_height): the bar is made
// again, offset and target clamped, the page placed; a moved offset sets scroll_changed. The
// clamp, placing and flag happen even when the bar fails; then 0 with the bar's message.
int engine_ui_packages_page_fit(EngineUiLayer *layer, char *err);

// The page step of one update (eased or following scroll, bar time, frames asked for); its
// "scroll" notice may fail: 0 with the run's message.
int engine_ui_packages_page_step(EngineUiLayer *layer, double dt, char *err);

// The descriptor tables the compile appends (the layer as user data for the page functions).
size_t engine_ui_packages_page_functions(EngineUiLayer *layer, QuorlHostFunction *out);
size_t engine_ui_packages_clock_functions(QuorlHostFunction *out);

// --- The compile (engine_ui_packages_compile.cpp) -----------------------------------------------

// Compiles the layer's flow (script_path, read through the asset store) against the layer's
// function list into a new manifest component over the manifest text. Null with the message;
// nothing of the layer changes.
EngineComponent *engine_ui_packages_compile(EngineUiPackages *packages, EngineUiLayer *layer,
                                            const char *manifest, size_t length,
                                            const char *script_path, char *err);
