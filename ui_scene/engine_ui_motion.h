// Motion on instances: each instance's transform node runs at most one action program at a
// time. Starting, advancing, landing, stopping and replaying motions; the scene's motion policy
// (off, reduce, full, with a pace); poses set at once; the queue of ended motions the packages
// turn into "moved" events; named effects and Action files played on instances. Poses speak y
// downward; the node's y points up. Main thread only.
#pragma once

#include <cstdint>

#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_effects.h"
#include "ui_scene/ynk_action.h"

enum EngineUiMotionMode : int32_t {
  ENGINE_UI_MOTION_OFF = 0,     // motions land at their end at once
  ENGINE_UI_MOTION_REDUCE = 1,  // only alpha animates; moves become waits
  ENGINE_UI_MOTION_FULL = 2,
};

constexpr double ENGINE_UI_FRAME_MAX = 0.05;    // seconds one frame advances motion at most
constexpr double ENGINE_UI_TICK_MAX = 10.0;     // seconds one tick may take
constexpr double ENGINE_UI_MOTION_SECONDS = 60.0;  // longest engine_ui_motion_to
constexpr double ENGINE_UI_POSE_PLACE = 1e6;    // magnitude of a pose's x, y and rotation
constexpr double ENGINE_UI_POSE_SCALE = 100.0;  // largest pose scale

// An instance's pose as callers give and read it.
struct EngineUiPose {
  double x, y;      // points, y down
  double scale;     // both axes
  double alpha;     // 0..1 (clamped)
  double rotation;  // degrees, clockwise
};
constexpr EngineUiPose QUORL_POSE_REST = {0, 0, 1, 1, 0};

// Told after a motion's end is fully recorded. reason 1: done (ran or landed at its end);
// 0: stopped (cut, replaced, released or failed).
typedef void (*EngineUiMovedCallback)(void *user, EngineUiHandle handle, int32_t reason);

// What a caller gives a motion; null means all zero.
struct EngineUiMotionOptions {
  int32_t carry;                // the instance's whole tree follows its x, y and alpha
  EngineUiMovedCallback moved;  // may be null
  void *user;                   // handed back to moved
  const char *name;             // copied (63 bytes at most) into the end record; null: ""
  int64_t owner;                // 0: no end is queued
};

// One ended motion in the scene's queue.
struct EngineUiMotionEnd {
  int64_t owner;
  EngineUiHandle handle;
  int32_t reason;  // 1 done, 0 stopped
  char name[64];   // the motion's name: Action file, effect, "glide-in" or "glide-out"
};

// --- Starting and stopping ----------------------------------------------------------------------

// Plays program on the instance's node, replacing its running motion (ended as stopped). In off
// mode a finite program lands at its end at once. 0 with "unknown or released UI instance",
// "backend lacks transforms", "not an action program", "unsupported initial property",
// "unsupported animation track", "a child after its parent" or "a negative duration"; nothing
// changes then. err may be null.
int engine_ui_motion_play(EngineUi *ui, EngineUiHandle handle, const YNKActionProgram *program,
                          const EngineUiMotionOptions *options, char *err);
// A one-tween motion from the pose from (null: wherever it is) to the pose to over seconds
// (0..60). 0 with "no scene", "invalid motion" or a message of engine_ui_motion_play.
int engine_ui_motion_to(EngineUi *ui, EngineUiHandle handle, const EngineUiPose *from,
                        const EngineUiPose *to, YNKActionEase ease,
                        const EngineUiMotionOptions *options, char *err, double seconds);
// Ends a running motion: landed at its end and done with land set, else stopped where it is.
// Nothing when the instance is unknown or runs no motion.
void engine_ui_motion_stop(EngineUi *ui, EngineUiHandle handle, int land);
// Sets the pose at once (null: rest), ending a running motion as stopped. 0 with "unknown or
// released UI instance", "backend lacks transforms" or "invalid pose".
int engine_ui_pose(EngineUi *ui, EngineUiHandle handle, const EngineUiPose *pose, char *err);
// *out = rest, then the instance's pose; 1 when the instance exists. out may be null.
int engine_ui_pose_of(const EngineUi *ui, EngineUiHandle handle, EngineUiPose *out);
// Plays the named effect, its rest values replaced by the pose ui.transform set. 0 with the
// effect builder's or engine_ui_motion_play's message. err (256 bytes) is required.
int engine_ui_effect(EngineUi *ui, EngineUiHandle handle, const char *name,
                     const EngineUiEffectParams *params, const EngineUiMotionOptions *options,
                     char *err);
// Puts the node back where its last motion began and plays the last effect or Action file
// again. 0 with "unknown or released UI instance", "it has played nothing to play again" or
// the play's message. err may be null.
int engine_ui_motion_replay(EngineUi *ui, EngineUiHandle handle, char *err);

// --- Queries and policy -------------------------------------------------------------------------

int engine_ui_motion_running(const EngineUi *ui, EngineUiHandle handle);  // 0 for unknown
int engine_ui_moving(const EngineUi *ui);  // live instances running a motion
// mode 1 or 2 is kept, anything else is off; pace above 0 and finite, else 1.0. Turning off
// lands every running motion (done) and makes the scene idle.
void engine_ui_motion_policy(EngineUi *ui, int mode, double pace);
EngineUiMotionMode engine_ui_motion_mode(const EngineUi *ui);  // off for null
double engine_ui_motion_pace(const EngineUi *ui);              // 1.0 for null
// The mode QUORL_UI_MOTION asks for ("0"/"off", "reduce", "slow": pace 6, anything else full);
// unset or empty: off when headless, reduce when the platform asks, else full. *pace may be null.
EngineUiMotionMode engine_ui_motion_chosen(int headless, int reduce_motion, double *pace);
void engine_ui_motion_hold(EngineUi *ui, int on);  // held motion takes 0-second frames
// The seconds a frame of the given length advances motion: 0 while held or idle (and for a null
// scene or a time that is not finite or negative), else the time capped at 0.05.
double engine_ui_frame_seconds(EngineUi *ui, double seconds);
void engine_ui_want_frame(EngineUi *ui);
int engine_ui_frame_wanted(EngineUi *ui);  // whether a frame was wanted; clears the wish
void engine_ui_motion_owner(EngineUi *ui, int64_t owner);  // the current owner; negative is 0
// Takes the oldest queued end of that owner (any owner for 0); 0 when there is none.
int engine_ui_motion_ended(EngineUi *ui, int64_t owner, EngineUiMotionEnd *out);
int engine_ui_motion_ends(const EngineUi *ui, int64_t owner);  // queued ends of that owner (0: all)
// Advances every running motion by seconds / pace, ending those whose player finished. 0 for a
// null scene, a time that is not finite, negative or above 10, or when a motion's step failed
// (that motion ends as stopped; the others still advance).
int engine_ui_tick(EngineUi *ui, double seconds);
