// Following world anchors: a scene drawn over a world the host knows can have instances that
// follow an anchor (a speech bubble over a speaker): each frame such an instance is placed at
// the anchor's point on the view, kept inside the view, out of the host's keep-clear boxes and
// out of the bubbles of the followers placed before it, sized by how big the anchor looks, its
// tail turned to point at the speaker, and not drawn while the anchor is unseen. The world is
// reached only through the two hooks below; without an anchors hook nothing follows anything.
// Main thread only; the hooks are called synchronously from the frame's draw and ui.view.
#pragma once

#include "ui_scene/engine_ui.h"

struct QuorlHostFunction;

constexpr int ENGINE_UI_ANCHOR_FUNCTIONS = 6;  // ui.follow .. ui.follow_tail
constexpr int ENGINE_UI_KEEP_CLEAR_MAX = 32;   // boxes the keep-clear hook is asked for
constexpr double ENGINE_UI_FOLLOW_POINTS = 10000;  // largest ui.follow_scale points

// A box in view points, y down.
struct EngineUiKeepClearBox {
  double x, y, width, height;
};

// Where the anchor is: point = its x, y on the view (points, y down) and the view points one
// metre spans there (0 or less: none); view = the view's width and height (0: none). Both are
// zeroed before the call. Non-zero when the anchor is on the view and not behind anything. Asked
// with "" when only the view size is wanted (the result is not looked at then).
typedef int (*EngineUiAnchorsHook)(void *user, const char *anchor, double point[3],
                                   double view[2]);
// Writes up to max boxes followers must stay out of and returns how many (clamped to 0..max).
typedef int (*EngineUiKeepClearHook)(void *user, EngineUiKeepClearBox boxes[], int max);

// Installs the anchors hook or none (the user pointer is kept only with a hook) and makes every
// follower be placed again at its next draw. A null scene is ignored.
void engine_ui_set_anchors(EngineUi *ui, EngineUiAnchorsHook hook, void *user);
// Installs the keep-clear hook or none likewise.
void engine_ui_set_keep_clear(EngineUi *ui, EngineUiKeepClearHook hook, void *user);
// Starts following anchor with the instance's point (x, y in fractions of its size, -4..4) put
// on it, entering the scene order when the instance is not in it; "" stops. 0 with "unknown or
// released UI instance", "this scene is drawn over no world: nothing to follow", "an anchor is a
// name of at most 63 bytes", "the point on the anchor is fractions of the instance's size,
// -4..4" or the place's refusal; nothing changes then.
int engine_ui_follow(EngineUi *ui, EngineUiHandle handle, const char *anchor, char *err,
                     double x, double y);
// 1 when the instance follows an anchor seen at its last placement; 0 otherwise.
int engine_ui_following(const EngineUi *ui, EngineUiHandle handle);
// Sets the keep-clear flag (followers stay out of the instance's drawn box); 0 for an unknown
// handle.
int engine_ui_keep_clear(EngineUi *ui, EngineUiHandle handle, int on);
// The drawn boxes of the keep-clear instances drawn this frame or the last that follow nothing,
// in slot order, at most max; the number written (0 for a null scene or boxes, max < 1).
int engine_ui_keep_clear_boxes(const EngineUi *ui, EngineUiKeepClearBox boxes[], int max);
// Sizes the follower by how big its anchor looks: full size while a metre spans points or more,
// never under smallest. 0 (no message) for an unknown handle, points outside 0..10000 or smallest
// outside (0, 1].
int engine_ui_follow_scale(EngineUi *ui, EngineUiHandle handle, double points, double smallest);
// Points the component tail, standing on body, at the anchor every frame, seam ("" none) moving
// with it; an empty tail stops and puts the tail's and seam's poses back. 0 with "unknown or
// released UI instance", "follow_tail names the body the tail stands on", "a component's name is
// under 64 bytes" or the part pose's refusal.
int engine_ui_follow_tail(EngineUi *ui, EngineUiHandle handle, const char *tail,
                          const char *body, const char *seam, char *err);
// Writes the six anchor records into out[0..6) and returns 6; 0 when either is null or the scene
// has no anchors hook.
int engine_ui_anchor_functions(EngineUi *ui, QuorlHostFunction *out);
