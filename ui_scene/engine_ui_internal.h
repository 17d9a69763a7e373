// The scene record and the slot record shared by the scene's modules and their tests, with the
// inner operations one module offers the others. Inner operations take an already found slot and
// answer null on success or an "E_UI_" code with the message in the caller's 256-byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_anchors.h"
#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_poses.h"
#include "ui_scene/engine_ui_render.h"
#include "ui_scene/ynk_action.h"
#include "ui_scene/ynk_node.h"

struct cJSON;
struct QuorlHostCall;

constexpr size_t ENGINE_UI_DOCUMENT_MAX = 1048576;  // bytes of one instance's document
constexpr size_t ENGINE_UI_DOCUMENT_VALUES = 65536;  // values of a loaded document
constexpr unsigned ENGINE_UI_DOCUMENT_DEPTH = 16;    // nesting of a loaded document
constexpr int ENGINE_UI_CHAIN_MAX = 257;             // parent links a walk follows
constexpr int ENGINE_UI_PANES = 4;                   // scrolling panes of one instance
constexpr int ENGINE_UI_TEXT_KEYS = 8;               // translated texts of one instance
constexpr int ENGINE_UI_REMEMBERED = 48;             // texts engine_ui_text remembers
constexpr size_t ENGINE_UI_REMEMBERED_NAME = 64;     // name bytes, NUL included
constexpr size_t ENGINE_UI_REMEMBERED_TEXT = 192;    // text bytes, NUL included
constexpr size_t ENGINE_UI_NAME = 64;                // instance name bytes, NUL included
constexpr size_t ENGINE_UI_STATE = 65;               // state name bytes, NUL included
constexpr size_t ENGINE_UI_PATH = 1300;              // folder + "/" + name, NUL included
constexpr int ENGINE_UI_MOTION_ENDS = 64;            // queued ended motions
constexpr int ENGINE_UI_ACTION_CACHE = 8;            // programs ui.scrub keeps loaded
constexpr size_t ENGINE_UI_ACTION_NAME = 128;        // Action file name bytes, NUL included

// One part an instance keeps from its last render.
struct EngineUiRenderedPart {
  int32_t component;  // -1 for a whole-document picture
  int32_t x, y;       // canvas pixels
  uint32_t width, height;
  uint64_t bytes;     // height x stride of the picture; 0 for a shape
  uint64_t picture;   // backend picture handle (path A); 0 when none
  QuorlImage image;   // pixels the scene keeps (path B)
  int32_t shape_flag;  // 1: drawn by the backend's shape operation
  float shape[11];     // width, height, corner radius, top RGBA, bottom RGBA
  float rotation, origin_x, origin_y;
  int32_t ink_flag;  // 1 when ink is in use
  EngineUiInk ink;
  int32_t blend;  // the part's own blend, 0 for none
};

// What a kept resolved text was resolved from, so that a later need of the same resolve (the
// part-pose refresh) takes the kept text instead of resolving again.
struct EngineUiResolvedFrom {
  int32_t known;           // 0: unknown, never matches
  uint64_t revision;       // the instance's document revision
  uint64_t text_revision;  // the raster cache's text revision (0 without one)
  char state[ENGINE_UI_STATE];  // the state and size override resolved at
  int32_t width, height;
};

// A named component's box in document points (built from the geometry report).
struct EngineUiNamedBox {
  char name[64];  // the component's name, or its template group's and its own joined by "."
  double x, y, width, height;
  int32_t hidden;
  int32_t group;    // the entry is a group
  int32_t quiet;    // blank text or passive: never reported by hits
  int32_t cursor;   // cursor kind 0..8
  int32_t link;     // 0, or 1 + the offset of its href in the link texts
  int32_t new_tab;
  int32_t ghost;
};

// A laid-out box that catches the pointer, in document points.
struct EngineUiHitBox {
  double x, y, width, height;
};

struct EngineUiPane {
  int32_t laid_out;  // 0: its layout is computed again before use
  char name[64];
  double offset;  // scroll in points, 0..range
  double x, y, width, height;
  double range;
  float colour[4];
};

struct EngineUiTextKey {
  char name[64];
  char *key;  // malloc'd, 1..64 bytes
};

struct EngineUiRemembered {
  char name[ENGINE_UI_REMEMBERED_NAME];
  char text[ENGINE_UI_REMEMBERED_TEXT];
  uint64_t revision;  // document revision when set; all bits set: never matches
};

struct EngineUiInstance {
  EngineUiHandle handle;
  char *document;  // malloc'd JSON text; the slot is live while it is set
  uint64_t document_length;  // its bytes, kept beside it so fast fills need not measure it
  char state[ENGINE_UI_STATE];
  int32_t width, height;  // size override in points, 0 for the document's own
  double place_x, place_y;
  double drawn_x, drawn_y;
  int32_t parent;  // parent's slot index + 1, 0 when unparented
  uint64_t pixel_bytes;
  uint32_t drawn_frame;  // 0: never drawn
  int32_t drawn_width, drawn_height;
  EngineUiRenderedPart *parts;
  uint64_t part_count;
  int32_t whole_picture;
  char *drawn_resolved;
  char *pending_resolved;
  EngineUiResolvedFrom drawn_from, pending_from;  // what each of the two was resolved from
  YNKNode transform;
  YNKActionProgram motion_program;
  YNKActionPlayer motion_player;
  int32_t moving;
  int32_t off_rest;
  EngineUiNamedBox *names;
  int32_t name_count;
  int32_t names_computed;
  char *link_texts;
  uint64_t link_scan;
  int32_t has_links;
  int64_t loaded_by;
  void *hit_boxes;
  int32_t hit_count;
  double content_width, content_height;
  char *row_prototypes;  // JSON object of row prototypes by prefix
  char *authored;        // JSON object of authored values by component
  cJSON *tree;           // the document kept parsed for fast fills
  int32_t tree_dirty;
  int32_t reresolve;
  uint64_t pending_bytes;  // upper bound of the tree's growth since the text was printed
  char *untinted;          // JSON object: token -> value the tint replaced (null: none)
  int32_t framed;
  double frame[4];
  EngineUiPane panes[ENGINE_UI_PANES];
  int32_t pane_count;
  EngineUiTextKey text_keys[ENGINE_UI_TEXT_KEYS];
  int32_t text_key_count;
  uint64_t keys_revision;
  uint64_t locale_revision;
  int32_t clip_on;
  double clip[4];
  EngineUiRemembered remembered[ENGINE_UI_REMEMBERED];
  int32_t remembered_count;
  uint64_t revision;
  int32_t ghost;
  int32_t field;
  int32_t stick_on;
  double stick_from, stick_to;
  int32_t blend;
  int64_t motion_owner;
  char name[ENGINE_UI_NAME];
  int32_t keep_clear;
  // Following an anchor (engine_ui_anchors.cpp); all zero: follows nothing.
  char anchor[64];          // the followed anchor's name; "" none
  double follow_point[2];   // the instance's point put on the anchor, fractions of its size
  int32_t seen;             // the anchor was seen at the last placement
  uint32_t placed_frame;    // frame counter at the last placement; 0 places again
  char tail[64], body[64], seam[64];  // components pointing at the speaker; "" tail: none
  double bubble[4];         // x, y, width, height in view points as last placed
  double anchor_body[4];    // the box at the anchor bubbles avoid, from the last placement
  double scale_points;      // ui.follow_scale points, 0..10000 (0: always full size)
  double scale_smallest;    // ui.follow_scale smallest fraction, (0, 1]
  double follow_scale;      // factor applied at the last placement; 0 applies it again
  // Part poses (engine_ui_poses.cpp), in the order first added.
  EngineUiPartPose part_poses[ENGINE_UI_PART_POSES];
  int32_t pose_count;
  // Motion beside the transform, program, player, moving, off rest and motion owner above.
  double start_pose[6];  // x, y, scaleX, scaleY, rotation, alpha when the last motion began
  EngineUiMovedCallback moved;
  void *moved_user;
  int32_t carries_tree;     // the running motion moves the instance's whole tree
  EngineUiHandle carried_by;  // root whose carrying motion moves this one; 0 none
  char motion_name[64];
  double transform_base[6];  // pose channel values ui.transform set, node units
  int32_t transform_mask;    // bit n: channel n of transform_base is set
  int32_t replay_kind;       // 0 nothing played, 1 named effect, 2 Action file
  char replay_name[64];
  EngineUiEffectParams replay_params;
  int32_t pivot_on;
  double pivot[2];     // document points from the top-left
  double fade;         // 1 - the ancestors' alpha product, 0..1
};

// One Action program ui.scrub loaded. It is found by the asset folder it was read under and
// its file name together: layers with their own folders may scrub files of the same name.
struct EngineUiActionEntry {
  YNKActionProgram *program;  // allocated the first time the entry is used, then reused
  char folder[ENGINE_UI_FOLDER_MAX];  // the scene's asset folder at the load
  char name[ENGINE_UI_ACTION_NAME];   // "" when none (never loaded, or the last load failed)
  uint32_t stamp;  // the use counter at the entry's last use; 0 never used or cleared
};

// The programs ui.scrub keeps; the least recently used entry is replaced. Freed with the scene.
struct EngineUiActionCache {
  EngineUiActionEntry entries[ENGINE_UI_ACTION_CACHE];
  uint32_t uses;  // one more each time a scrub found or loaded its program
};

struct EngineUi {
  EngineUiBackend backend;
  EngineUiInstance slots[ENGINE_UI_SLOTS];
  int64_t handle_counter;
  double density;
  uint32_t drawn[ENGINE_UI_SLOTS];
  int32_t drawn_count;
  uint32_t order[ENGINE_UI_SLOTS];
  int32_t order_count;
  uint32_t frame_counter;
  char *palette;  // scene palette JSON or null
  EngineLocale *locale;
  uint64_t locale_revision;
  uint64_t text_edits;
  uint64_t resolves;
  char *tint_tokens;  // JSON object or null
  int32_t view_frame_on;
  double view_frame[4];
  EngineUiAnchorsHook anchors;  // null: the scene is drawn over no world
  void *anchors_user;
  EngineUiKeepClearHook keep_clear;
  void *keep_clear_user;
  char folder[ENGINE_UI_FOLDER_MAX];
  int32_t motion_mode;
  int32_t idle;
  int32_t motion_held;
  int32_t frame_wanted;
  double pace;
  EngineUiActionCache action_cache;
  int64_t current_owner;
  EngineUiMotionEnd ended[ENGINE_UI_MOTION_ENDS];
  int32_t ended_count;
  int64_t key_owner;
  int32_t keys_restricted;
  void *row_list;
  EngineUiRasterCache *raster_cache;
  QuorlRevisionHook text_revision;
  QuorlPaint *raster_painter;
  QuorlUiHooks hooks;  // what documents are drawn with, built at creation
};

// --- Slots (engine_ui.cpp) -----------------------------------------------------------------------

EngineUiInstance *engine_ui_find(EngineUi *ui, EngineUiHandle handle);
const EngineUiInstance *engine_ui_find_const(const EngineUi *ui, EngineUiHandle handle);
// Prints a dirty tree into the document text. On success the tree stays, clean. When printing
// fails or the print is over the document limit the old text stays and the tree stays dirty, so
// no fill is lost; 0 then.
int engine_ui_flush(EngineUiInstance *instance);
// Forgets the parsed tree (the document text is the truth again).
void engine_ui_forget_tree(EngineUiInstance *instance);
void engine_ui_forget_names(EngineUiInstance *instance);
void engine_ui_drop_parts(EngineUi *ui, EngineUiInstance *instance);
void engine_ui_drop_pixels(EngineUi *ui, EngineUiInstance *instance);
void engine_ui_mark_panes(EngineUiInstance *instance);
void engine_ui_clear_instance(EngineUi *ui, EngineUiInstance *instance);

// --- Loading (engine_ui_load.cpp) ----------------------------------------------------------------

const char *engine_ui_load_do(EngineUi *ui, const char *name, const char *text,
                              EngineUiHandle *handle, char *err);
char *engine_ui_load_document(EngineUi *ui, const char *name, const char *text, char *err);
char *engine_ui_read_asset(EngineUi *ui, const char *name, size_t *length);
// The raster cache's text revision, 0 without one.
uint64_t engine_ui_text_revision(const EngineUi *ui);
// A new copy of the document text localised by the scene's locale; null when the scene has no
// locale, the text has no textKey or localeOverrides, or resolving fails.
char *engine_ui_localised(EngineUi *ui, const char *doc, size_t length);
char *engine_ui_resolve_text(EngineUi *ui, const char *text, const QuorlUiState *state,
                             char *err);
// Resolves the instance's document at its state and size (flushed first).
char *engine_ui_resolve_instance(EngineUi *ui, EngineUiInstance *instance, const char *text,
                                 const char *state, char *err);
// err = "name: message" unless the message already begins with the name. Returns 0.
int engine_ui_fail_in(char *err, const EngineUiInstance *instance, const char *message);

// --- Edits (engine_ui_text.cpp) ------------------------------------------------------------------

const char *engine_ui_edit_do(EngineUi *ui, EngineUiInstance *instance, const char *name,
                              const char *text, int caret, int composing_start,
                              int composing_end, int selection_start, int selection_end,
                              char *err);
// Prints, bounds and resolves tree and makes it the document. The caller keeps its tree.
const char *engine_ui_commit(EngineUi *ui, EngineUiInstance *instance, const cJSON *tree,
                             const char *code, char *err);
// Makes printed (already resolved into resolved) the document; takes both texts.
void engine_ui_commit_text(EngineUi *ui, EngineUiInstance *instance, char *printed,
                           char *resolved);
void engine_ui_unkey(EngineUiInstance *instance, const char *name);
// Parses the (flushed) document; null when it does not parse.
cJSON *engine_ui_parse_document(EngineUiInstance *instance);
// The first element of the top-level "components" whose "name" is the string name.
cJSON *engine_ui_component(cJSON *document, const char *name);
int engine_ui_set_string(cJSON *object, const char *name, const char *text);
int engine_ui_set_number(cJSON *object, const char *name, double value);
double engine_ui_number_of(const cJSON *object, const char *name, double fallback);
// The authored entry's member key, recorded from current the first time.
cJSON *engine_ui_authored(cJSON *record, const char *component, const char *key,
                          const cJSON *current);

// --- Palettes (engine_ui_palette.cpp) ------------------------------------------------------------

int engine_ui_tint_root(EngineUi *ui, EngineUiInstance *instance, cJSON *tree);
// Before an instance is drawn: follows a catalog change (every instance drops its pixels),
// localises the document again when the catalog moved, and applies the text keys again. 0 with
// the first failing text key's message (the draw prefixes the instance name).
int engine_ui_localise(EngineUi *ui, EngineUiInstance *instance, char *err);
const char *engine_ui_state_do(EngineUi *ui, EngineUiInstance *instance, const char *name,
                               char *err);

// --- Names (engine_ui_names.cpp) ----------------------------------------------------------------

// Builds the instance's named boxes once per document, state and size; 0 when the document does
// not resolve or lay out (nothing built then).
int engine_ui_instance_names(EngineUi *ui, EngineUiInstance *instance);

// --- Fills (engine_ui_rows.cpp) ------------------------------------------------------------------

const char *engine_ui_fill_do(EngineUi *ui, EngineUiInstance *instance, const char *name,
                              const char *token, int lit, char *err);

// --- Motion (engine_ui_motion.cpp) ---------------------------------------------------------------

// A moved callback owed to its caller, made once the operation's own changes are done.
struct EngineUiMovedCall {
  EngineUiMovedCallback moved;  // null: nothing owed
  void *user;
  EngineUiHandle handle;
  int32_t reason;
};
// Ends the instance's motion (queues its end when it has an owner, frees what it carried) and
// answers the call owed.
EngineUiMovedCall engine_ui_end_motion(EngineUi *ui, EngineUiInstance *instance, int32_t reason);
void engine_ui_moved_call(const EngineUiMovedCall *call);
// Snaps a transform within 1e-6 of rest to rest and sets the off rest flag accordingly.
void engine_ui_settle(EngineUiInstance *instance);
// Compiles the Action file name (read under the asset folder) into out. 0 with the compiler's
// message or "action unavailable" in err.
int engine_ui_load_action(EngineUi *ui, const char *name, YNKActionProgram *out, char *err);
// Plays the Action file name (read under the asset folder) on the instance, its end queued for
// owner. 0 with "backend lacks transforms", the compiler's message or "action unavailable".
int engine_ui_animate_asset(EngineUi *ui, EngineUiInstance *instance, const char *name,
                            int64_t owner, char *err);
// Sets one pose channel at once ("x", "y", "scaleX", "scaleY", "rotation", "alpha") and records
// it as the flow-set base named effects return to; a running motion ends as stopped. Null, or
// "E_UI_TRANSFORM" with its message and nothing changed.
const char *engine_ui_transform_do(EngineUi *ui, EngineUiInstance *instance, const char *property,
                                   double value, char *err);

// --- Part poses (engine_ui_poses.cpp) ----------------------------------------------------------

// Ties every pose to its component in the current document (only when a pose is new or the
// revision moved; from the kept resolved text of the document as it stands when there is one,
// else resolving it) and drops the poses whose component is gone. 0 with the resolver's message.
int engine_ui_part_poses_found(EngineUi *ui, EngineUiInstance *instance, char *err);
// What a resolve of the instance's document text made now, at its state and size, is made from;
// known only while that text holds every edit (no unprinted tree edits).
EngineUiResolvedFrom engine_ui_resolved_now(const EngineUi *ui, const EngineUiInstance *instance);
// The first pose whose component index is component, or null.
const EngineUiPartPose *engine_ui_pose_of(const EngineUiInstance *instance, int32_t component);
// The last pose of that name, or null.
EngineUiPartPose *engine_ui_pose_named(EngineUiInstance *instance, const char *name);

// --- Following (engine_ui_anchors.cpp) ----------------------------------------------------------

// Places the instance for this frame when it follows an anchor (at most once a frame); 1 when it
// follows nothing or its anchor is seen, 0 when it is not to be drawn.
int engine_ui_follow_placed(EngineUi *ui, EngineUiInstance *instance);
// 1 when the instance follows an anchor that was not seen at its last placement.
int engine_ui_unseen(const EngineUiInstance *instance);

// --- Effects host bodies (engine_ui_effects.cpp) -------------------------------------------------

// Arguments: 0 the instance handle, 1 the effect name. Answers true or "E_UI_HANDLE" /
// "E_UI_EFFECT".
int engine_ui_effect_play(QuorlHostCall *call, const EngineUiEffectParams *params);
// Arguments: 0 the instance handle, 1 x offset, 2 y offset (down), 3 seconds; in 1 glides in from
// the offset, 0 out to it.
int engine_ui_glide(QuorlHostCall *call, int in);
// --- Rendering (engine_ui_render.cpp) -----------------------------------------------------------

const char *engine_ui_show_placed_do(EngineUi *ui, EngineUiInstance *instance, char *err);
// One draw at a view point with view frame, clip and panes; 0 with a message (or none).
int engine_ui_render(EngineUi *ui, EngineUiInstance *instance, char *err, double x, double y);
int engine_ui_render_once(EngineUi *ui, EngineUiInstance *instance, const int32_t clip[4],
                          char *err, double x, double y);
// The instance's pivot in document points (the last canvas's centre unless one is set).
void engine_ui_pivot_of(const EngineUi *ui, const EngineUiInstance *instance, double p[2]);

// --- Scene order (engine_ui_order.cpp) ----------------------------------------------------------

const char *engine_ui_place_do(EngineUi *ui, EngineUiInstance *instance, char *err, double x,
                               double y);
const char *engine_ui_raise_do(EngineUi *ui, EngineUiInstance *instance, char *err);
// Hangs the instance from the live instance handle (0: from nothing).
const char *engine_ui_parent_do(EngineUi *ui, EngineUiInstance *instance, EngineUiHandle handle,
                                char *err);
// width and height both 1..4096, or both 0 for the document's own size.
const char *engine_ui_size_do(EngineUi *ui, EngineUiInstance *instance, int64_t width,
                              int64_t height, char *err);
// Always succeeds; a running motion ends as stopped and its callback runs last.
void engine_ui_release_do(EngineUi *ui, EngineUiInstance *instance);

// The scene position (places and stick offsets up the chain); 0 when the chain has no root
// within the walk bound.
int engine_ui_scene_position(const EngineUi *ui, const EngineUiInstance *instance, double *x,
                             double *y);
// The index of the instance's slot in the scene order, or -1.
int engine_ui_order_index(const EngineUi *ui, const EngineUiInstance *instance);
const EngineUiInstance *engine_ui_parent_of(const EngineUi *ui, const EngineUiInstance *instance);
// The box of the instance's last draw in view points (x, y, width, height), the pose's offset and
// scale applied, rotation and pivot not.
void engine_ui_drawn_box(const EngineUi *ui, const EngineUiInstance *instance, double out[4]);
// 1 when the chain from at (itself first) reaches target within the walk bound.
int engine_ui_reaches(const EngineUi *ui, const EngineUiInstance *at,
                      const EngineUiInstance *target);

// --- Panes and clips (engine_ui_pane.cpp) -------------------------------------------------------

int engine_ui_clip_box(const EngineUi *ui, const EngineUiInstance *instance, double box[4]);
int engine_ui_pane_ready(EngineUi *ui, EngineUiInstance *instance, EngineUiPane *pane);

// --- Hits (engine_ui_hit.cpp) -------------------------------------------------------------------

// The view point in the instance's document points (pivot, scale and rotation undone); 0 when
// its scale is within 1e-9 of 0.
int engine_ui_local(const EngineUi *ui, const EngineUiInstance *instance, double x, double y,
                    double *lx, double *ly);
// Maps a document point to the view as the instance was last drawn.
void engine_ui_shown_point(const EngineUi *ui, const EngineUiInstance *instance, double cx,
                           double cy, double *x, double *y);
