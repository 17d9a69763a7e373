// Action programs: the Action file reader (strict JSON, every refusal "Invalid action JSON"),
// the compiled program of at most 64 nodes, the twelve easing curves and the player that
// advances a program over a YNKNode by elapsed seconds. Programs and players are fixed-size
// plain records; nothing allocates while playing, and one step does bounded work (at most 4096
// node visits and 32 events).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui_scene/ynk_node.h"

constexpr int YNK_ACTION_MAX_NODES = 64;        // nodes of one program
constexpr int YNK_ACTION_MAX_EVENTS = 32;       // event ids one step reports
constexpr int YNK_ACTION_MAX_VISITS = 4096;     // node visits one step may make (bounds zero-length loops)
constexpr double YNK_ACTION_MAX_STEP = 10.0;    // seconds one step may advance
constexpr size_t YNK_ACTION_MAX_BYTES = 65536;  // longest Action file
constexpr int YNK_ACTION_MAX_DEPTH = 16;        // deepest node of a file (the root is at 0)
constexpr int YNK_ACTION_MAX_CHILDREN = 32;     // children of one sequence or spawn
constexpr int YNK_ACTION_MAX_FRAMES = 16;       // frame numbers of one frames node
constexpr int YNK_ACTION_MAX_REPEAT = 10000;    // largest finite repeat count

// The easing curves, numbered as Action files name them; any other value eases linearly.
enum YNKActionEase : int32_t {
  YNK_EASE_LINEAR = 0,
  YNK_EASE_IN = 1,
  YNK_EASE_OUT = 2,
  YNK_EASE_IN_OUT = 3,
  YNK_EASE_ELASTIC_OUT = 4,
  YNK_EASE_CUBIC_IN = 5,
  YNK_EASE_CUBIC_OUT = 6,
  YNK_EASE_CUBIC_IN_OUT = 7,
  YNK_EASE_BACK_IN = 8,
  YNK_EASE_BACK_OUT = 9,
  YNK_EASE_BOUNCE_OUT = 10,
  YNK_EASE_SINE_IN_OUT = 11,
};
constexpr int YNK_EASE_COUNT = 12;

// Node kinds of a program.
enum YNKActionKind : int32_t {
  YNK_ACTION_WAIT = 0,      // lasts its duration, changes nothing
  YNK_ACTION_TWEEN = 1,     // moves the masked channels to (or by) its values
  YNK_ACTION_SEQUENCE = 2,  // first, then second
  YNK_ACTION_SPAWN = 3,     // first and second at once
  YNK_ACTION_REPEAT = 4,    // first, repeat_count times (-1: for ever)
  YNK_ACTION_EVENT = 5,     // reports event_id once, lasts 0
  YNK_ACTION_FRAMES = 6,    // walks the frame channel through its frame numbers
  YNK_ACTION_JUMP = 7,      // moves x and y by its values with parabolic hops
};

// One node of a program. Children are stored before their parents.
struct YNKActionNode {
  int32_t kind;          // YNKActionKind
  int32_t first;         // first child index, -1 none
  int32_t second;        // second child index, -1 none
  int32_t ease;          // YNKActionEase
  int32_t relative;      // 1: tween values are amounts to add ("by")
  int32_t repeat_count;  // repeat: -1 for ever or 1..10000; 0 for other kinds
  int32_t event_id;      // event: 1..65535
  int32_t frame_count;   // frames: 1..16 entries of values
  uint32_t channel_mask; // tween, jump: bit i animates channel i
  double duration;       // seconds; +inf for a repeat for ever
  double period;         // elastic period, 0.01..10 (0.3 by default)
  double jump_height;    // points, up when positive
  double jumps;          // a whole number of hops
  double values[16];     // tween, jump: the eleven channel targets; frames: the frame numbers
};

// A compiled program: a plain value that may be copied. A player points at it, so it must
// outlive every player bound to it.
struct YNKActionProgram {
  YNKActionNode nodes[YNK_ACTION_MAX_NODES];
  int32_t node_count;    // 1..64 in a playable program
  int32_t root;          // index of the root node
  uint32_t initial_mask; // channels written to the node when play starts
  double initial[YNK_NODE_CHANNELS];
};

// The run state of one program node.
struct YNKActionRun {
  double elapsed;  // seconds used so far
  double start[YNK_NODE_CHANNELS];
  double delta[YNK_NODE_CHANNELS];
  int32_t repetitions;
  int32_t started;
  int32_t done;
};

struct YNKActionPlayer {
  const YNKActionProgram *program;  // not owned
  YNKNode *node;                    // not owned: the node the program moves
  YNKActionRun runs[YNK_ACTION_MAX_NODES];
  int32_t finished;   // the root is done, or the player failed or was cancelled
  int32_t cancelled;
  int32_t failed;
};

// What one step reports. The caller clears the whole record before each step.
struct YNKActionEvents {
  uint32_t count;
  uint32_t ids[YNK_ACTION_MAX_EVENTS];
  uint32_t overflow;  // 1 when a 33rd event was reached (the player then failed)
};

// The curve kind at t (callers pass 0..1); period is the elastic period.
double ynk_action_ease(YNKActionEase kind, double t, double period);

// Compiles the Action file text[0..length) into *out. 1 and an empty message, or 0 and
// "Invalid action JSON" for every refusal, with *out untouched. err (256 bytes), text and out
// are required: without any of them the call returns 0.
int ynk_action_load(const char *text, size_t length, YNKActionProgram *out, char *err);

// Clears the player and binds it to program and node, writing the program's initial channels
// to the node. A null program or node, or a program whose nodes do not form a playable tree,
// leaves the player finished and failed. A null player is ignored.
void ynk_action_play(YNKActionPlayer *player, const YNKActionProgram *program, YNKNode *node);

// Stops the player for good: finished and cancelled, program and node forgotten.
void ynk_action_cancel(YNKActionPlayer *player);

// Advances the player by seconds (0..10), appending the events reached to *events. 1 when the
// step ran or there was nothing to do (finished or cancelled); 0 for a null player or events, a
// player never played, seconds that are not finite, negative or above 10 (the player is left as
// it was), a failed player, or a step that failed (visit budget spent or more than 32 events),
// which also finishes the player. A caller with a longer stretch of time splits it into steps.
int ynk_action_step(YNKActionPlayer *player, YNKActionEvents *events, double seconds);
