// The host's memory of what the user can see and of the runtime policy in force: window states,
// the derived hidden flag, frame waits and timer ticks under the policy, event counters, the
// application's and listeners' notices, and a JSON report. Holds no platform objects, so it is
// built and tested alone with made-up times. Also declares the application record the host copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/quorl_runtime_config.h"

struct cJSON;
struct QuorlHost;

// The application record: a plain record the application fills (unset members zero) and the
// host copies when it is created. Every callback receives `user` first.
struct QuorlHostApp {
  void *user;
  void (*start)(void *user, QuorlHost *host);                    // once, after launch
  void (*frame)(void *user, QuorlHost *host, uint64_t window);   // once per frame run for a window
  void (*pointer)(void *user, uint64_t window, int phase, unsigned bits, double x, double y);
  void (*wheel)(void *user, uint64_t window, double x, double y, double dx, double dy);
  void (*key)(void *user, uint64_t window, const char *name, unsigned mods);
  void (*resized)(void *user, uint64_t window, double width, double height, double density);
  int (*should_close)(void *user, uint64_t window);  // nonzero lets it close; unset: it closes
  void (*stop)(void *user);                          // once, after the run loop has ended
  int quiet;                                         // accessory application, never takes the keys
  void (*closing)(void *user, uint64_t window);      // before a window's input and painter go
  int headless;                                      // run headless whatever the environment says
  void (*active)(void *user, int active);            // became active (1) or resigned (0)
  void (*files)(void *user, uint64_t window, const char **paths, size_t count, double x, double y);
  void (*hidden)(void *user, int hidden);                            // the hidden flag changed
  void (*window_state)(void *user, uint64_t window, unsigned bits);  // a window's bits changed
  const char *name;  // folder name under caches and application support; empty: the process name
  void (*input)(void *user, uint64_t window, int one, int phase, unsigned bits, double x, double y);
  int buttons;                  // nonzero: right and middle buttons are reported (bits 32, 64)
  void (*reserved_slot)(void);  // never called
};

// Window state bits; the host reports exactly one of 0, 1, 2, 4.
constexpr unsigned ENGINE_WINDOW_MINIMIZED = 1;
constexpr unsigned ENGINE_WINDOW_COVERED = 2;
constexpr unsigned ENGINE_WINDOW_FOCUSED = 4;

constexpr uint32_t ENGINE_HOST_STATE_WINDOWS = 64;   // windows tracked; more are ignored
constexpr int ENGINE_HOST_STATE_LISTENERS = 8;       // listener slots
constexpr size_t ENGINE_HOST_STATE_SOURCE_SIZE = 1024;  // bytes of the policy's source text

// What listeners receive. kind 1: a window's bits changed (value, previous: the new and old
// bits); kind 2: the hidden flag changed (window 0; value the new flag, previous the old one).
struct EngineHostEvent {
  int32_t kind;
  uint64_t window;
  int32_t value;
  int32_t previous;
  double time;  // media seconds, as the caller gave them
};

typedef void (*EngineHostListener)(void *user, const EngineHostEvent *event);

struct EngineHostState;

// A new state: app copied when given; the default policy with source "defaults"; no windows;
// not hidden; counters 0. Null when memory runs out.
EngineHostState *engine_host_state_create(const QuorlHostApp *app, int headless);
// Frees the state. Null is ignored.
void engine_host_state_destroy(EngineHostState *state);

// Loads the policy from folder/runtime.json or QUORL_RUNTIME_CONFIG. A file that cannot be used
// prints "[quorl-host] <message>; running the defaults" to standard error and the defaults stay.
// Nonzero in both cases; 0 only for a null state.
int engine_host_state_load(EngineHostState *state, const char *folder);

// The policy in force and where it came from ("defaults", a path, "set by the application").
// Null for a null state.
const QuorlRuntimeConfig *engine_host_state_runtime(EngineHostState *state);
const char *engine_host_state_source(EngineHostState *state);
// A valid policy replaces the one in force (source "set by the application"): 1. Invalid or
// null: 0, nothing changes.
int engine_host_state_set_runtime(EngineHostState *state, const QuorlRuntimeConfig *config);

// Tracks a new window with the bits (headless: always focused, 4), then recomputes hidden at
// `now`. Window 0, a window already tracked or a full table change nothing.
void engine_host_state_open(EngineHostState *state, uint64_t window, unsigned bits, double now);
// Stops tracking the window, then recomputes hidden at `now`. Untracked windows: nothing.
void engine_host_state_close(EngineHostState *state, uint64_t window, double now);
// A tracked window's new bits (bits & 7) on a windowed host: a changed value tells a kind 1
// event, then hidden is recomputed. Untracked windows and headless states: nothing.
void engine_host_state_report(EngineHostState *state, uint64_t window, unsigned bits, double now);
// The stored bits; 0 for window 0, an untracked window or a null state.
unsigned engine_host_state_window(EngineHostState *state, uint64_t window);
// 1 when windowed with at least one window and every window minimized or covered.
int engine_host_state_hidden(EngineHostState *state);

// Adds (callback, user) in the first free slot: 1; 0 for a null callback or all 8 slots taken.
// The same pair may be added more than once.
int engine_host_state_listen(EngineHostState *state, EngineHostListener callback, void *user);
// Frees every slot holding exactly this pair.
void engine_host_state_unlisten(EngineHostState *state, EngineHostListener callback, void *user);

// Seconds to wait before the next frame under the policy (quorl_runtime_frame_wait); 0 for null.
double engine_host_state_frame_wait(EngineHostState *state, double now);
// A frame was drawn at now: the frame job calls it before the app's frame callback.
void engine_host_state_drew(EngineHostState *state, double now);
// Whether a repeating timer's tick may run (quorl_runtime_tick); a refusal counts as a skipped
// tick. 1 for null.
int engine_host_state_tick(EngineHostState *state, double *last_tick, double now);

// The window-state report: hidden, hidden_seconds, headless, windows, runtime, source, events,
// ticks_skipped, frames. The caller deletes it with cJSON_Delete; null for null or no memory.
cJSON *engine_host_state_json(EngineHostState *state, double now);
