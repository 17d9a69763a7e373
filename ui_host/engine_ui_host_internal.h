// The UI host's record and the records its modules share: the picture table, the per-frame draw
// list, fields, scroll views, glass slots, widget slots, layer and glass targets, and the link
// and cursor state kept for the attached window. Seen by the host's modules and their tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/linux/quorl_host.h"
#include "platform/paint/quorl_paint.h"
#include "ui_host/engine_ui_host.h"
#include "ui_host/quorl_textfield.h"
#include "ui_scene/engine_ui_render.h"

struct QuorlInput;

// Limits of the host record, each with its reason.
constexpr int ENGINE_UI_HOST_SCROLL_VIEWS = 8;       // scroll views a host moves at once
constexpr int ENGINE_UI_HOST_SCROLL_MEMBERS = 32;    // instances one scroll view moves
constexpr int ENGINE_UI_HOST_FIELDS = 32;            // editable fields at once
constexpr size_t ENGINE_UI_HOST_NAME = 64;           // component names, NUL included
constexpr size_t ENGINE_UI_HOST_STATE_NAME = 65;     // state names as the scene keeps them
constexpr int ENGINE_UI_HOST_PINNED = 32;            // pinned instances
constexpr int ENGINE_UI_HOST_RESIZABLE = 32;         // resizable instances
constexpr int ENGINE_UI_HOST_GLASS = 9;              // glass and veil slots sharing one blur
constexpr int ENGINE_UI_HOST_GLASS_TARGETS = 7;      // capture, four levels, two blur targets
constexpr int ENGINE_UI_HOST_WIDGETS = 8;            // widget slots
constexpr int ENGINE_UI_HOST_LAYER_TARGETS = 8;      // layers painted through targets per frame
constexpr uint32_t ENGINE_UI_HOST_LAYERS_MAX = 64;   // layers opened in one frame
constexpr uint32_t ENGINE_UI_HOST_ITEMS_FIRST = 512; // draw list room before it grows
constexpr uint32_t ENGINE_UI_HOST_ITEMS_MAX = 65536; // items one frame lists
constexpr uint32_t ENGINE_UI_HOST_PICTURES_FIRST = 64;   // picture table room before it grows
constexpr int ENGINE_UI_HOST_OPENED = 8;             // opened links remembered
constexpr size_t ENGINE_UI_HOST_LINK = 2048;         // link text bytes, NUL included
constexpr size_t ENGINE_UI_HOST_LINKS_TOLD = 512;    // links one frame reports
constexpr size_t ENGINE_UI_HOST_RESIDENT_MAX = 2048; // textures the budget looks at per frame

// One picture: a painter texture the scene holds through the host.
struct EngineUiHostPicture {
  uint32_t texture;  // never 0
  uint32_t width, height;
  uint32_t reserved;  // 0
  uint64_t bytes;     // width x height x 4, or width x height for a mask
  uint32_t kept;      // the raster cache keeps the texture; this entry holds one reference
  uint32_t reserved2;
};

// Layer states of a draw item.
constexpr uint32_t ENGINE_UI_ITEM_PLAIN = 0;
constexpr uint32_t ENGINE_UI_ITEM_OPEN = 1;       // a layer's opening bracket
constexpr uint32_t ENGINE_UI_ITEM_CLOSE = 2;      // its closing bracket
constexpr uint32_t ENGINE_UI_ITEM_DISSOLVED = 3;  // a dissolved bracket, painted as nothing

// One entry of the per-frame draw list; zeroed when appended, all data inline.
struct EngineUiDrawItem {
  uint32_t texture;                // 0 for fills, shapes, edge fades and layer brackets
  float x, y, width, height;       // target pixels, y down from the top left
  float colour[4];                 // fill colour, shape top colour, edge fade first colour
  uint32_t clipped;
  int32_t clip[4];                 // x, y, width, height pixels
  uint32_t transformed;            // the next six members are valid
  float offset_x, offset_y;        // pixels, y down
  float scale_x, scale_y;
  float rotation;                  // degrees
  float alpha;                     // 0..1
  uint32_t fade, fade_horizontal;  // an edge fade and its direction
  float colour2[4];                // shape bottom colour, edge fade second colour
  int32_t blend;                   // 0 normal, 1 multiply, 2 screen, 3 add
  uint32_t shape;                  // drawn as a shape
  float radius;                    // corner radius of a shape
  float shape_width, shape_height; // before rounding up
  float part_rotation;             // degrees, about the part origin
  float origin_x, origin_y;
  uint32_t inked;                  // ink is valid
  EngineUiInk ink;
  uint32_t layer_state;            // ENGINE_UI_ITEM_*
  uint32_t layer_end;              // on an opening bracket: index of its closing one (0: open)
  uint32_t parent;                 // index + 1 of the layer open when added; 0 top level
  int32_t layer_slot;              // on an opening bracket: its layer target this frame, -1
  int32_t layer_box[4];            // the part of the frame that layer target holds
};

// One editable field over a text component of an instance; in use while model is set.
struct EngineUiHostField {
  EngineUiHandle instance;                     // 0 when free
  char component[ENGINE_UI_HOST_NAME];
  char *placeholder;                           // owned; null when none
  QuorlTextfield *model;                       // owned
  int32_t multiline;                           // an area
  int32_t breaks;                              // areas: "commit.line" inserts a line break
  double preferred_x;                          // vertical moves keep to it; NaN = none
  char prior_state[ENGINE_UI_HOST_STATE_NAME]; // state before the host focused it
  int32_t focused_state_set;                   // the host put the instance into "focused"
};

// One scroll view: instances moved together inside a clipped viewport.
struct EngineUiHostScrollView {
  EngineUiHostScrollState *state;  // the caller's; null = free
  double viewport[4];              // x, y, width, height in scene points
  EngineUiHandle instances[ENGINE_UI_HOST_SCROLL_MEMBERS];
  int32_t count;                   // 1..32
};

// One glass or veil slot; free while handle is 0.
struct EngineUiGlass {
  int64_t handle;
  char name[ENGINE_UI_HOST_NAME];  // the component whose box is glass; "" for a veil
  double radius;                   // points, > 0
  int32_t index;                   // draw-list position this frame, -1 until drawn
  uint32_t veil;
  float dim;                       // 0..1; 0 for glass
};

struct EngineUiHostResizable {
  EngineUiHandle instance;  // 0 = free
  double min_width, min_height;  // points
};

struct EngineUiHostWidget {
  const EngineUiHostWidgetClass *widget_class;  // null = free
  void *state;                                  // owned, state_size zeroed bytes
};

// Where a link report goes: (context, window, links, count) -> the links-handled flag.
typedef int (*EngineUiHostLinkReporter)(void *context, uint64_t window,
                                        const QuorlHostLink *links, size_t count);
// Opens a URL outside the application: (context, URL) -> 1 when it opened.
typedef int (*EngineUiHostOpener)(void *context, const char *url);

struct EngineUiHost {
  // Scroll views and the press on one.
  EngineUiHostScrollView scroll_views[ENGINE_UI_HOST_SCROLL_VIEWS];
  int32_t scroll_pressed;            // index of the pressed view, -1 none
  double scroll_press_x, scroll_press_y;
  double scroll_last_x, scroll_last_y;
  int32_t scroll_moved;              // the pointer went 6 points from the press
  int32_t scroll_axis;               // 0 content, 1 horizontal thumb, 2 vertical thumb

  EngineUiHostConfig config;
  EngineUi *scene;                   // owned
  QuorlInput *input;                 // the window's, not owned; null until attached

  double density;                    // pixels per point of the current frame
  double density_limit;              // 0 = none
  double view_scale, view_x, view_y;
  int32_t view_set;

  float fade_colour[4];              // the current frame's backdrop
  uint32_t white_texture;            // 1 x 1 opaque white, 0 until needed
  uint32_t *frame_textures;          // textures of engine_ui_host_draw_image, one frame long
  uint32_t frame_texture_count, frame_texture_capacity;
  // Textures given back during a frame, destroyed at its end: a draw item of the frame may
  // still name them.
  uint32_t *doomed_textures;
  uint32_t doomed_count, doomed_capacity;

  EngineUiHostField fields[ENGINE_UI_HOST_FIELDS];
  const char *block_text;            // read by host_load during engine_ui_host_load_json only

  // Pinned and resizable instances, press, resize and drag state, focus.
  EngineUiHandle pinned[ENGINE_UI_HOST_PINNED];
  EngineUiHostResizable resizable[ENGINE_UI_HOST_RESIZABLE];
  int32_t active_widget;             // 1-based widget slot that took the press, 0 none
  EngineUiHandle resize_instance;    // 0 = no resize
  int32_t resize_edges;              // 1 left, 2 right, 4 top, 8 bottom
  double resize_press_x, resize_press_y;
  double resize_bounds[4];           // x, y, width, height at the press
  int32_t resize_last[2];            // the last size applied
  EngineUiHandle dragged;            // 0 = none
  double grab_x, grab_y;             // press point minus the instance's position
  EngineUiHandle pressed_field;      // the field whose caret the press placed
  EngineUiHandle focused;            // the field with the keys, 0 none

  EngineUiHostPicture *pictures;
  uint32_t picture_count, picture_capacity;
  uint64_t picture_bytes;
  uint64_t picture_budget;

  EngineUiGlass glass[ENGINE_UI_HOST_GLASS];
  EngineUiHostWidget widgets[ENGINE_UI_HOST_WIDGETS];

  // Glass targets and statistics.
  uint32_t glass_targets[ENGINE_UI_HOST_GLASS_TARGETS];  // capture, levels 1..4, blur A, B
  int32_t glass_width, glass_height;  // the captured size
  int32_t glass_levels;               // L, 0 while no targets
  uint64_t blur_key;                  // 0 = none
  uint32_t blur_region_count;
  int32_t blur_union[4];
  int32_t glass_index;                // this frame's glass position, -1 none
  int32_t glass_first;                // slots below it are not shown (0 when none)
  int32_t glass_ready;                // this frame's glass pass made a blur to lay
  uint32_t glass_blurs;
  uint32_t glass_frames;
  uint64_t glass_captured_pixels;
  uint64_t glass_blurred_pixels;
  double glass_last_blur_ms;
  uint32_t glass_idle;

  // Layers.
  int32_t open_layer;                 // index of the open bracket, -1 none
  uint32_t layers_opened;             // this frame
  uint32_t layer_idle;                // frames in a row without a painted layer
  uint32_t layer_targets[ENGINE_UI_HOST_LAYER_TARGETS];
  int32_t layer_widths[ENGINE_UI_HOST_LAYER_TARGETS];
  int32_t layer_heights[ENGINE_UI_HOST_LAYER_TARGETS];

  // The draw list.
  EngineUiDrawItem *items;
  uint32_t item_count, item_capacity;
  uint32_t dropped;                   // items that did not fit this frame
  uint32_t mark;                      // first item of the instance being drawn
  int32_t widget_item;                // the drawn instance's last item, -1 none

  int32_t clip_on;
  int32_t clip[4];                    // pixels, applied to items added next

  int32_t last_width, last_height;    // the last frame's pixels

  // The attached window, URL opener, opened links and told cursor.
  uint64_t window;                    // 0 = none
  EngineUiHostOpener opener;
  void *opener_user;
  char opened[ENGINE_UI_HOST_OPENED][ENGINE_UI_HOST_LINK];  // oldest first
  int32_t opened_count;
  char last_click[ENGINE_UI_HOST_LINK];
  int32_t told_cursor;                // 0 = none yet

  float backdrop[4];                  // what routed frames clear to

  EngineUiHostLinkReporter linker;
  void *linker_user;
  uint64_t link_hash;                 // of the last reported set
  int32_t links_handled;              // the reporter's last answer

  char pressed_link[ENGINE_UI_HOST_LINK];  // "" = none
  double link_press_x, link_press_y;

  EngineUiHost *next_live;            // the process's list of live hosts (painter lookups)
};

// What one paint_quads call hands to the next; a fresh state is zeroed with opacity 1.
struct EngineUiPaintState {
  int32_t clip_on;
  int32_t clip[4];        // painter coordinates
  int32_t solid;          // the solid effect is the one last set
  float opacity;          // tint last set for plain pictures; -1 = unknown
  int32_t outer_clip_on;
  int32_t outer_clip[4];  // painter coordinates: every item is held within it
  uint32_t parent;        // 0 top-level items, else a layer's index + 1
};

// --- Host internals (engine_ui_host.cpp) -----------------------------------------------------

// Appends a zeroed item carrying the open layer and the current clip; null when the list is full
// or memory fails.
EngineUiDrawItem *engine_ui_host_append(EngineUiHost *host);
// Dissolves the layer whose opening bracket is at index: its items are painted directly.
void engine_ui_host_dissolve(EngineUiHost *host, uint32_t index, uint32_t end);
// Gives a picture back: a kept one drops its cache reference, any other is destroyed at the end
// of the frame.
void engine_ui_host_release_picture(EngineUiHost *host, uint32_t texture);
// Destroys a texture at the end of the frame (at once when the list cannot grow).
void engine_ui_host_destroy_later(EngineUiHost *host, uint32_t texture);
// Destroys every texture given back since the last flush.
void engine_ui_host_flush_textures(EngineUiHost *host);
// Drops the glass targets with their capture size, blur key and regions.
void engine_ui_host_glass_targets_drop(EngineUiHost *host);
// Drops the layer targets.
void engine_ui_host_layer_targets_drop(EngineUiHost *host);

// --- Painting (engine_ui_host_paint.cpp) -----------------------------------------------------

// Paints items first..end (exclusive) into the open pass of a target_width x target_height
// target, placed at offset + position x scale, starting from the effect template and state.
void engine_ui_host_paint_quads(EngineUiHost *host, uint32_t first, uint32_t end,
                                int32_t target_width, int32_t target_height, double scale,
                                float offset_x, float offset_y, const QuorlPaintEffect *effect,
                                EngineUiPaintState *state);
// The four corners (top left, top right, bottom right, bottom left) of the item placed at
// x, y, width, height, turned by its part rotation and moved by its transform.
void engine_ui_host_quad_corners(const EngineUiDrawItem *item, float out[8], float x, float y,
                                 float width, float height, double scale);
// A fresh paint state: clip off, opacity 1, top level.
EngineUiPaintState engine_ui_host_paint_state(void);
// The item's clip in painter coordinates of a tw x th target, held within the state's outer clip
// and the target: 1 and the rectangle (on = 1) or no clip (on = 0); 0 when nothing of the item
// can show.
int engine_ui_host_item_clip(const EngineUiDrawItem *item, const EngineUiPaintState *state,
                             int32_t tw, int32_t th, double scale, float ox, float oy, int *on,
                             int32_t out[4]);

// --- Frames (engine_ui_host_frame.cpp) -------------------------------------------------------

// The template effect of a width x height frame: view (2/w, 2/h, -1, -1), tint 1.
QuorlPaintEffect engine_ui_host_effect_template(int32_t width, int32_t height);

// --- Pointer (engine_ui_host_pointer.cpp) ----------------------------------------------------

// Scrolls a scrolling paragraph by delta within its range: 1 when it moved.
int engine_ui_host_scroll_paragraph(EngineUiHost *host, EngineUiHandle instance,
                                    const char *component, double delta);

// --- Other host modules the frame and backend call -------------------------------------------

// Fields: frees the fields whose instances are gone.
void engine_ui_host_prune_fields(EngineUiHost *host);
// Fields: gives the keys to the instance's field (0: none).
void engine_ui_host_focus(EngineUiHost *host, EngineUiHandle instance);

// Glass: the frame's glass index (-1 none), kept with the first glass position.
int32_t engine_ui_host_glass_index(EngineUiHost *host);
// Glass: captures and blurs what lies under the glass; sets glass_ready.
void engine_ui_host_glass_pass(EngineUiHost *host, int32_t frame_width, int32_t frame_height,
                               double residual, float offset_x, float offset_y,
                               const QuorlPaintEffect *effect);
// Glass: lays the blur under veils and glass panes inside the main pass.
void engine_ui_host_glass_overlays(EngineUiHost *host, int32_t frame_width, int32_t frame_height,
                                   double residual, float offset_x, float offset_y,
                                   const QuorlPaintEffect *effect, EngineUiPaintState *state);

// Routing: clears the window's route.
void engine_ui_detach(uint64_t window);
// Routing: appends the URL's length bytes (fewer than ENGINE_UI_HOST_LINK) to the opened links,
// dropping the oldest when eight are held.
void engine_ui_host_remember_opened(EngineUiHost *host, const char *url, size_t length);
