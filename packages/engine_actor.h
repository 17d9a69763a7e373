// The actor channel: one asynchronous backend action at a time (pick up, move to, place, jump,
// sit, stand). A flow starts one with an `actor.*` kind function, the host polls it every frame
// with engine_actor_update, takes each ended action's completion once and raises
// ENGINE_ACTOR_FINISHED to its flows, which then read the outcome. Main thread only; while a
// backend callback runs every channel function refuses, so a backend cannot re-enter it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

constexpr const char *ENGINE_ACTOR_FINISHED = "actor.finished";  // the event an ended action raises
constexpr size_t ENGINE_ACTOR_FUNCTIONS_MAX = 10;  // six kinds and four readers
constexpr uint32_t ENGINE_ACTOR_KINDS = 6;
constexpr size_t ENGINE_ACTOR_NAME_SIZE = 64;    // actor and target buffers (63 bytes and a NUL)
constexpr size_t ENGINE_ACTOR_ERROR_SIZE = 128;  // the error text buffer
constexpr double ENGINE_ACTOR_DT_MAX = 10.0;     // seconds one update may pass

enum : uint32_t {
  ENGINE_ACTOR_PICKUP = 0,
  ENGINE_ACTOR_MOVE_TO = 1,
  ENGINE_ACTOR_PLACE = 2,
  ENGINE_ACTOR_JUMP = 3,
  ENGINE_ACTOR_SIT = 4,
  ENGINE_ACTOR_STAND = 5,
};

enum : uint32_t {
  ENGINE_ACTOR_IDLE = 0,
  ENGINE_ACTOR_RUNNING = 1,  // also what poll answers for a running action
  ENGINE_ACTOR_SUCCEEDED = 2,
  ENGINE_ACTOR_FAILED = 3,
  ENGINE_ACTOR_CANCELLED = 4,
};

// A plain record the host fills (user, kinds, callbacks, timeout) and owns, leaving the rest zero.
// Usable only with start, poll and cancel set and a finite timeout above 0.
struct EngineActorChannel {
  void *user;      // handed first to every callback
  uint32_t kinds;  // bit k allows kind k; only bits 0..5 count
  // Asked before a start or a cancel; 0 refuses it. Optional (absent: always ready).
  int (*ready)(void *user);
  // Begins an action; nonzero accepts it. May write a reason into error.
  int (*start)(void *user, uint32_t kind, const char *actor, const char *target, char *error);
  // The running action: 1 running, 2 succeeded, 3 failed, 4 cancelled; may write a text into error.
  int (*poll)(void *user, char *error);
  void (*cancel)(void *user);  // stops the running action in the backend
  double timeout;              // seconds an action may run; finite, above 0

  uint32_t state;                        // ENGINE_ACTOR_IDLE..CANCELLED
  uint32_t kind;                         // kind of the last started action
  double elapsed;                        // seconds the running action has been polled for
  uint64_t sequence;                     // starts that reached the start callback
  char actor[ENGINE_ACTOR_NAME_SIZE];    // last started action's actor, 1..63 bytes
  char target[ENGINE_ACTOR_NAME_SIZE];   // its target, 0..63 bytes
  char error[ENGINE_ACTOR_ERROR_SIZE];   // last refusal or outcome text, "" when none
  uint32_t completion;                   // an action ended and it was not taken yet
  uint32_t in_callback;                  // a start, poll or cancel callback runs
};

// Starts an action: 1 when accepted and running. 0 silently for an unusable channel, a running
// callback or a ready check that refuses; 0 with the reason in error ("action channel busy",
// "invalid or unavailable actor action", the backend's text or "action rejected") otherwise.
int engine_actor_start(EngineActorChannel *channel, uint32_t kind, const char *actor, const char *target);

// Polls the running action after dt seconds: 1 when done (also when nothing runs); 0 for an
// unusable channel, inside a callback, or dt not finite within 0..10.
int engine_actor_update(EngineActorChannel *channel, double dt);

// Cancels the running action: 1; 0 for an unusable channel, inside a callback, nothing running or
// a ready check that refuses.
int engine_actor_cancel(EngineActorChannel *channel);

// 1 once for each ended action (clears the completion); 0 when there is none, inside a callback,
// or for null.
int engine_actor_take_completion(EngineActorChannel *channel);

// "idle", "running", "succeeded", "failed", "cancelled"; "invalid" for any other state.
const char *engine_actor_state_name(uint32_t state);

// Fills out with one descriptor per allowed kind in kind order, then actor.succeeded, actor.state,
// actor.error and actor.cancel, the channel as user data: the count (at most 10); 0 for a null or
// unusable channel, a null out or no kind allowed.
size_t engine_actor_functions(EngineActorChannel *channel, QuorlHostFunction *out);
