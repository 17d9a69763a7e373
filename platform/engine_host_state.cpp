// The host state: a fixed table of window states, the hidden flag derived from it, the policy in
// force with its source, counters, and the notices told to the application and to listeners.
#include "platform/engine_host_state.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"

namespace {

// Turns window reports into one derived hidden flag and paces frames and ticks by it. Opening,
// closing or reporting a window edits the table, then recompute_hidden compares the result with
// the stored flag and sends a notice through tell only when it flips. The frame and tick functions
// hand that flag, the policy and the stored times to the runtime policy functions. Callbacks run
// inside the call that caused them, after the state is updated, and nothing here locks, so calls
// on one state must not overlap.
struct Window {
  uint64_t id;
  uint32_t bits;
};

struct Listener {
  EngineHostListener callback;  // null: the slot is free
  void *user;
};

}  // namespace

struct EngineHostState {
  QuorlHostApp app;
  int32_t has_app;
  int32_t headless;
  QuorlRuntimeConfig runtime;
  char source[ENGINE_HOST_STATE_SOURCE_SIZE];
  // Only the first count entries are live. They stay packed but in no lasting order, because a
  // close moves the last entry into the gap.
  Window windows[ENGINE_HOST_STATE_WINDOWS];
  uint32_t count;
  int32_t hidden;
  // Keeps its old value after hidden ends, so it means something only while hidden is set.
  double hidden_since;  // media time at which hidden last became set
  double last_frame;    // media time of the last frame drawn
  uint64_t events;
  uint64_t ticks_skipped;
  uint64_t frames;
  Listener listeners[ENGINE_HOST_STATE_LISTENERS];
};

static_assert(ENGINE_HOST_STATE_SOURCE_SIZE >= QUORL_RUNTIME_CONFIG_PATH_MAX, "a policy path fits the source");

namespace {

// Gives the table index or -1. An index holds only until the next close, which may move another
// window into it.
int find(const EngineHostState *s, uint64_t window) {
  if (window == 0) return -1;
  for (uint32_t i = 0; i < s->count; i++) {
    if (s->windows[i].id == window) return static_cast<int>(i);
  }
  return -1;
}

// Counts the event once however many receivers there are, then calls the application before the
// listeners, which follow in slot order.
void tell(EngineHostState *s, const EngineHostEvent &event) {
  s->events++;
  if (s->has_app) {
    if (event.kind == 1 && s->app.window_state) {
      s->app.window_state(s->app.user, event.window, static_cast<unsigned>(event.value));
    }
    if (event.kind == 2 && s->app.hidden) s->app.hidden(s->app.user, event.value);
  }
  for (int i = 0; i < ENGINE_HOST_STATE_LISTENERS; i++) {
    // Each slot is read just before its call, so a listener removed by an earlier callback is
    // skipped and one added to a later slot still gets this event.
    EngineHostListener callback = s->listeners[i].callback;
    if (callback) callback(s->listeners[i].user, &event);
  }
}

// Hidden: windowed, at least one window, and every window minimized or covered.
void recompute_hidden(EngineHostState *s, double now) {
  int hidden = 0;
  if (!s->headless && s->count > 0) {
    // Starts from hidden and lets a single visible window clear it: bits 1 and 2 leave it at 1,
    // bits 1 and 4 give 0. An empty table never gets here and counts as not hidden.
    hidden = 1;
    for (uint32_t i = 0; i < s->count; i++) {
      if (!(s->windows[i].bits & (ENGINE_WINDOW_MINIMIZED | ENGINE_WINDOW_COVERED))) hidden = 0;
    }
  }
  // Only a flip goes further, so repeated reports while hidden neither restart hidden_since nor
  // send another notice.
  if (hidden == s->hidden) return;
  // Stored before tell, so a callback that asks engine_host_state_hidden gets the new value.
  s->hidden = hidden;
  if (hidden) s->hidden_since = now;
  EngineHostEvent event = {2, 0, hidden, !hidden, now};
  tell(s, event);
}

}  // namespace

EngineHostState *engine_host_state_create(const QuorlHostApp *app, int headless) {
  // The zero fill is what makes the table empty, each listener slot free and the counters and
  // times 0.
  EngineHostState *s = static_cast<EngineHostState *>(std::calloc(1, sizeof(EngineHostState)));
  if (!s) return nullptr;
  if (app) {
    // A plain struct copy: user and name still point at the caller's data, which must outlive
    // their use.
    s->app = *app;
    s->has_app = 1;
  }
  s->headless = headless != 0;
  s->runtime = quorl_runtime_config_default();
  quorl_message_plain(s->source, sizeof s->source, "%s", "defaults");
  return s;
}

void engine_host_state_destroy(EngineHostState *state) { std::free(state); }

int engine_host_state_load(EngineHostState *state, const char *folder) {
  if (!state) return 0;
  char err[QUORL_MESSAGE_SIZE];
  if (!quorl_runtime_config_load(folder, &state->runtime, state->source, sizeof state->source, err)) {
    std::fprintf(stderr, "[quorl-host] %s; running the defaults\n", err);
  }
  return 1;
}

// Points into the state itself, so a later load or set changes what it shows, and destroying the
// state ends its life.
const QuorlRuntimeConfig *engine_host_state_runtime(EngineHostState *state) {
  return state ? &state->runtime : nullptr;
}

const char *engine_host_state_source(EngineHostState *state) { return state ? state->source : nullptr; }

int engine_host_state_set_runtime(EngineHostState *state, const QuorlRuntimeConfig *config) {
  // Checked before anything is written, so a refused policy leaves both the policy and its source
  // text as they were.
  if (!state || !quorl_runtime_config_valid(config)) return 0;
  state->runtime = *config;
  quorl_message_plain(state->source, sizeof state->source, "%s", "set by the application");
  return 1;
}

void engine_host_state_open(EngineHostState *state, uint64_t window, unsigned bits, double now) {
  if (!state || window == 0 || find(state, window) >= 0 || state->count >= ENGINE_HOST_STATE_WINDOWS) return;
  state->windows[state->count].id = window;
  // The mask keeps the three known bits, so 12 is stored as 4. An opening window sends no kind 1
  // event.
  state->windows[state->count].bits = state->headless ? ENGINE_WINDOW_FOCUSED : (bits & 7u);
  state->count++;
  // A visible window opening while every other one is minimized or covered ends hidden; without
  // this its frames would be held until some later report.
  recompute_hidden(state, now);
}

void engine_host_state_close(EngineHostState *state, uint64_t window, double now) {
  if (!state) return;
  int i = find(state, window);
  if (i < 0) return;
  // The last entry fills the gap: closing index 0 of 3 moves entry 2 there and leaves 2. For the
  // last entry this is a harmless copy onto itself.
  state->windows[i] = state->windows[state->count - 1];
  state->count--;
  recompute_hidden(state, now);
}

void engine_host_state_report(EngineHostState *state, uint64_t window, unsigned bits, double now) {
  if (!state || state->headless) return;
  int i = find(state, window);
  if (i < 0) return;
  uint32_t old = state->windows[i].bits;
  uint32_t value = bits & 7u;
  if (value != old) {
    // Stored before tell, so a callback reading this window sees the new bits.
    state->windows[i].bits = value;
    EngineHostEvent event = {1, window, static_cast<int32_t>(value), static_cast<int32_t>(old), now};
    tell(state, event);
  }
  // Runs on the whole table and not on i, since a callback may have closed windows and moved
  // entries. A lone window going from 4 to 2 tells kind 1 first, then kind 2.
  recompute_hidden(state, now);
}

unsigned engine_host_state_window(EngineHostState *state, uint64_t window) {
  if (!state) return 0;
  int i = find(state, window);
  return i < 0 ? 0 : state->windows[i].bits;
}

int engine_host_state_hidden(EngineHostState *state) { return state ? state->hidden : 0; }

int engine_host_state_listen(EngineHostState *state, EngineHostListener callback, void *user) {
  if (!state || !callback) return 0;
  for (int i = 0; i < ENGINE_HOST_STATE_LISTENERS; i++) {
    // Freed slots are reused, so the calling order need not be the order of adding.
    if (!state->listeners[i].callback) {
      state->listeners[i].callback = callback;
      state->listeners[i].user = user;
      return 1;
    }
  }
  return 0;
}

void engine_host_state_unlisten(EngineHostState *state, EngineHostListener callback, void *user) {
  if (!state) return;
  for (int i = 0; i < ENGINE_HOST_STATE_LISTENERS; i++) {
    // The loop goes on after a match because the same pair may hold several slots.
    if (state->listeners[i].callback == callback && state->listeners[i].user == user) {
      state->listeners[i].callback = nullptr;
      state->listeners[i].user = nullptr;
    }
  }
}

double engine_host_state_frame_wait(EngineHostState *state, double now) {
  if (!state) return 0;
  return quorl_runtime_frame_wait(&state->runtime, state->hidden, state->last_frame, now);
}

void engine_host_state_drew(EngineHostState *state, double now) {
  if (!state) return;
  // The next engine_host_state_frame_wait measures from this time, so a frame that is not recorded
  // here does not count towards the pacing.
  state->last_frame = now;
  state->frames++;
}

// The caller keeps last_tick, one per timer, while the skipped count is shared by all timers of
// the state.
int engine_host_state_tick(EngineHostState *state, double *last_tick, double now) {
  if (!state) return 1;
  if (quorl_runtime_tick(&state->runtime, state->hidden, last_tick, now)) return 1;
  state->ticks_skipped++;
  return 0;
}

cJSON *engine_host_state_json(EngineHostState *state, double now) {
  if (!state) return nullptr;
  cJSON *root = cJSON_CreateObject();
  if (!root) return nullptr;
  // From here on ok stops further adds after the first failure, so one check at the end can delete
  // the partial tree.
  int ok = cJSON_AddBoolToObject(root, "hidden", state->hidden) != nullptr;
  ok = ok && cJSON_AddNumberToObject(root, "hidden_seconds", state->hidden ? now - state->hidden_since : 0) != nullptr;
  ok = ok && cJSON_AddBoolToObject(root, "headless", state->headless) != nullptr;
  cJSON *windows = ok ? cJSON_AddArrayToObject(root, "windows") : nullptr;
  ok = windows != nullptr;
  for (uint32_t i = 0; ok && i < state->count; i++) {
    cJSON *w = cJSON_CreateObject();
    if (!w || !cJSON_AddItemToArray(windows, w)) {
      // The item was not attached, so the root would not free it. Once attached, it goes with the
      // root.
      cJSON_Delete(w);
      ok = 0;
      break;
    }
    uint32_t bits = state->windows[i].bits;
    ok = cJSON_AddNumberToObject(w, "window", static_cast<double>(state->windows[i].id)) != nullptr;
    ok = ok && cJSON_AddBoolToObject(w, "minimized", (bits & ENGINE_WINDOW_MINIMIZED) != 0) != nullptr;
    ok = ok && cJSON_AddBoolToObject(w, "covered", (bits & ENGINE_WINDOW_COVERED) != 0) != nullptr;
    ok = ok && cJSON_AddBoolToObject(w, "focused", (bits & ENGINE_WINDOW_FOCUSED) != 0) != nullptr;
  }
  if (ok) {
    cJSON *runtime = quorl_runtime_config_json(&state->runtime);
    if (runtime && cJSON_AddItemToObject(root, "runtime", runtime)) {
      // The root owns the object now. Clearing the pointer turns the delete below into a no-op,
      // while an object that failed to attach is freed there.
      runtime = nullptr;
    } else {
      ok = 0;
    }
    cJSON_Delete(runtime);
  }
  ok = ok && cJSON_AddStringToObject(root, "source", state->source) != nullptr;
  ok = ok && cJSON_AddNumberToObject(root, "events", static_cast<double>(state->events)) != nullptr;
  ok = ok && cJSON_AddNumberToObject(root, "ticks_skipped", static_cast<double>(state->ticks_skipped)) != nullptr;
  ok = ok && cJSON_AddNumberToObject(root, "frames", static_cast<double>(state->frames)) != nullptr;
  if (!ok) {
    cJSON_Delete(root);
    return nullptr;
  }
  return root;
}
