// Input routing to layers: the raise operation every layer event goes through (heard log, window
// points, layer call, pending scroll notice), the owner of a hit among the manifest bindings,
// pointer presses, drags and releases with their page drag, hover with enter, leave, window and
// move notices, wheel turns and keys offered down the layers, activations and the readers of the
// last event, the heard log and the bindings. Binding variables are read by their resolved slot,
// so the owner walk that hover runs on every pointer move reads no names.
#include "packages/engine_ui_packages_input.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "common/quorl_message.h"
#include "packages/engine_component.h"
#include "packages/engine_ui_packages_internal.h"
#include "packages/engine_ui_packages_page_internal.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_motion.h"

namespace {

constexpr size_t WORDS_ROOM = 64;  // the modifier words, "command+control+option+shift" at most
// The four words and three plus signs make 28 characters, 29 bytes with the terminator.
// engine_ui_packages_key appends with strcat and no further check, so a new modifier word must be
// added here too.
static_assert(sizeof("command+control+option+shift") <= WORDS_ROOM, "the modifier words fit");
constexpr size_t NAME_ROOM = ENGINE_UI_HIT_NAME_MAX + 1;  // a hit component name, as the scene writes it
static_assert(NAME_ROOM == 64, "the scene writes hit names into 64 bytes");

int fail(char *err, const char *sentence) { return quorl_message_fail(err, "E_UI_PACKAGE: %s", sentence); }

// The public calls that report errors clear err on entry, so a message left by an earlier call is
// not taken for this one's.
void clear(char *err) {
  if (err) err[0] = '\0';
}

EngineUi *scene(const EngineUiPackages *p) { return p->config.scene; }

bool hears(const EngineUiLayer *layer, const char *event) { return engine_component_hears(layer->component, event); }

// A layer shown in an app window that is not put away.
bool visible_window(const EngineUiLayer *layer) { return layer->app_window && !layer->hidden; }

// Cuts the name at ENGINE_UI_HIT_NAME_MAX bytes and always terminates it, so out must have
// NAME_ROOM bytes.
void copy_name(char *out, const char *name) {
  size_t n = strnlen(name, ENGINE_UI_HIT_NAME_MAX);
  std::memcpy(out, name, n);
  out[n] = '\0';
}

// The binding owning a hit: its layer and index, or a null layer.
struct Owner {
  EngineUiLayer *layer;
  int32_t binding;
};

// 1 when the hit component name is the binding's component or lies inside it ("card.title" in
// "card").
bool within(const char *hit, const char *component) {
  size_t n = std::strlen(component);
  // Equal first n characters mean hit has at least n of them, so hit[n] can be read. For "card",
  // "card.title" has '.' at index 4 and matches, while "cards" has 's' there and does not.
  return std::strncmp(hit, component, n) == 0 && (hit[n] == '\0' || hit[n] == '.');
}

// Bindings with a component name first, in drawing order and manifest order; then those without.
Owner owner_of(const EngineUiPackages *p, int64_t handle, const char *name) {
  Owner none = {nullptr, -1};
  // Zero means nothing was hit. Without this return, a binding whose variable holds 0 would match
  // every miss.
  if (handle == 0) return none;
  for (int pass = 0; pass < 2; pass++) {
    for (size_t l = 0; l < p->layer_count; l++) {
      EngineUiLayer *layer = p->layers[l];
      for (size_t b = 0; b < layer->binding_count; b++) {
        const char *component = layer->bindings[b].component;
        // Pass 0 looks only at bindings with a component name and pass 1 only at those without, so
        // a named binding in any layer wins over an unnamed one in every layer.
        if ((component[0] != '\0') != (pass == 0)) continue;
        if (pass == 0 && !within(name, component)) continue;
        int64_t held = 0;
        // The name alone is not enough: the binding's variable must hold the very instance that
        // was hit. Two instances with equal component names are told apart here.
        if (engine_ui_layer_binding_handle(layer, b, &held) && held == handle) {
          return Owner{layer, static_cast<int32_t>(b)};
        }
      }
    }
  }
  return none;
}

// Reads the binding's variable afresh, since a flow may have put another instance into it after
// the press. An index out of range gives 0.
int64_t held_now(const EngineUiLayer *layer, int32_t binding) {
  int64_t h = 0;
  if (binding >= 0 && static_cast<size_t>(binding) < layer->binding_count) {
    engine_ui_layer_binding_handle(layer, static_cast<size_t>(binding), &h);
  }
  return h;
}

// A bound press is the packages' unless the binding names no component and holds a text field:
// the UI host then gets the pointer too, for focus and caret.
bool bound_taken(const EngineUiPackages *p, const EngineUiLayer *layer, int32_t binding) {
  if (layer->bindings[binding].component[0] != '\0') return true;
  return !engine_ui_is_field(scene(p), held_now(layer, binding));
}

// The longest prefix ("enter.", "leave.") and a binding's event fit an event name, so neither a
// prefixed nor a bare binding event is ever too long.
static_assert(ENGINE_UI_BINDING_EVENT_MAX + sizeof "leave." - 1 <= ENGINE_UI_EVENT_MAX,
              "a prefixed binding event fits an event name");

// Raises prefix + the binding's event with the component name and handle at a finite point (the
// callers refuse or replace other points).
int emit(EngineUiPackages *p, EngineUiLayer *layer, const char *prefix, int32_t binding, const char *name,
         const double point[2], int64_t handle, char *err) {
  // The assertion above bounds prefix and event together, so the two copies fit. The second copies
  // b + 1 bytes and brings the terminator along.
  char event[ENGINE_UI_EVENT_MAX + 1];
  size_t a = std::strlen(prefix), b = std::strlen(layer->bindings[binding].event);
  std::memcpy(event, prefix, a);
  std::memcpy(event + a, layer->bindings[binding].event, b + 1);
  // Recorded before the run, so the name is there for engine_ui_packages_last_event even when the
  // layer does not hear the event or its run fails.
  engine_ui_packages_set_last(p, event);
  return engine_ui_packages_raise(layer, event, name[0] ? name : nullptr, nullptr, point, handle, err);
}

// The visible app window whose box is the frame the instance was last drawn in, from the top.
EngineUiLayer *window_of(const EngineUiPackages *p, int64_t handle) {
  double frame[4];
  // A miss, or an instance for which the scene reports no drawn frame, belongs to no window.
  if (!handle || !engine_ui_drawn_frame(scene(p), handle, frame)) return nullptr;
  for (size_t l = p->layer_count; l-- > 0;) {
    EngineUiLayer *layer = p->layers[l];
    // The boxes are compared byte for byte, not within a tolerance: the frame the scene reports
    // must be exactly the numbers in window_frame. When two windows share a box, the walk from the
    // top picks the upper one.
    if (visible_window(layer) && std::memcmp(layer->window_frame, frame, sizeof frame) == 0) return layer;
  }
  return nullptr;
}

EngineUiLayer *top_taking_subject(const EngineUiPackages *p) {
  for (size_t l = p->layer_count; l-- > 0;) {
    if (engine_component_takes_subject(p->layers[l]->component)) return p->layers[l];
  }
  return nullptr;
}

// Raises "app" with a subject on the window's opener (when open), the window's id as target.
int tell_opener(EngineUiPackages *p, const EngineUiLayer *window, const char *subject, bool only_if_heard,
                char *err) {
  EngineUiLayer *opener = engine_ui_packages_layer(p, window->opener);
  // With only_if_heard an opener whose flow has no "app" event is skipped altogether, so
  // last_event stays as it was.
  if (!opener || (only_if_heard && !hears(opener, "app"))) return 1;
  engine_ui_packages_set_last(p, "app");
  return engine_ui_packages_raise(opener, "app", subject, "", nullptr, window->id, err);
}

// A press in an app window brings it to the front and gives it the keys, telling its opener.
int press_window(EngineUiPackages *p, EngineUiLayer *window, char *err) {
  bool covered = false;
  // Covered means that a visible window comes later in the drawing order, whether or not the boxes
  // overlap. With layers page, A, B and a press in A (index 1), the walk starts at index 2, finds
  // B and sets covered.
  for (size_t l = static_cast<size_t>(engine_ui_packages_index(p, window)) + 1; l < p->layer_count; l++) {
    if (visible_window(p->layers[l])) covered = true;
  }
  int ok = 1;
  if (covered) {
    // The order changes before the blur, focus and "front" notices run, so their flows already
    // find the window on top.
    engine_ui_packages_to_top(p, window);
    engine_ui_want_frame(scene(p));
    ok = engine_ui_packages_keys_to(p, window->id, err) && tell_opener(p, window, "front", false, err);
  } else if (p->key_window == window->id) {
    // The window was on top and had the keys already, so nothing changes. The opener gets the
    // lesser "press", and only if it hears "app".
    ok = tell_opener(p, window, "press", true, err);
  } else {
    // On top but without the keys, for instance when the keys were with no window: no reordering
    // is needed, yet the opener still hears "front".
    ok = engine_ui_packages_keys_to(p, window->id, err) && tell_opener(p, window, "front", false, err);
  }
  // The window and opener notices are side effects of the press, so their names are wiped. If a
  // binding owns the press, its "down." event is recorded afterwards.
  p->last_event[0] = '\0';
  return ok;
}

// The top layer of any kind whose page a press on nothing bound drags.
EngineUiLayer *page_to_drag(const EngineUiPackages *p) {
  for (size_t l = p->layer_count; l-- > 0;) {
    if (engine_ui_packages_page_scrolls(p->layers[l])) return p->layers[l];
  }
  return nullptr;
}

// Hit, owner and window are all found before press_window reorders layers and runs flows, so the
// press goes to what was under the pointer when it came. The order after that is window notices,
// pressed state, then either the binding's "down." event or a page drag.
int press(EngineUiPackages *p, int *taken, char *err, const double point[2]) {
  char name[NAME_ROOM] = "";
  int64_t handle = engine_ui_hit_name(scene(p), name, point[0], point[1]);
  Owner owner = owner_of(p, handle, name);
  EngineUiLayer *window = window_of(p, handle);
  if (window && !press_window(p, window, err)) return 0;
  // Written even when no binding owns the hit: a null layer here keeps later drags and the release
  // from reaching the binding of an earlier press.
  p->pressed = owner.layer;
  p->pressed_binding = owner.binding;
  copy_name(p->pressed_name, owner.layer ? name : "");
  // Whether the press is taken is settled before the "down." run, because that run may change the
  // variable bound_taken reads.
  if (owner.layer) {
    *taken = bound_taken(p, owner.layer, owner.binding);
    return emit(p, owner.layer, "down.", owner.binding, p->pressed_name, point, handle, err);
  }
  // An unbound text field leaves taken at 0 and starts no page drag, so pressing into it does not
  // move the page.
  if (handle && engine_ui_is_field(scene(p), handle)) return 1;  // the UI host's
  EngineUiLayer *page = page_to_drag(p);
  if (!page) return 1;
  p->page_drag = page;
  // The pointer's y and the page offset at the moment of the press are kept together as the
  // starting point of the drag. Both must be set before the first drag step arrives.
  page->dragging = 1;
  page->drag_start_y = point[1];
  page->drag_start_offset = page->page_offset;
  *taken = 1;
  return 1;
}

int drag(EngineUiPackages *p, int *taken, char *err, const double point[2]) {
  // A page drag and a pressed binding exclude each other, since press starts a page drag only when
  // it has set pressed to null. If the dragging flag was dropped meanwhile, the move falls through
  // and does nothing.
  if (p->page_drag && p->page_drag->dragging) {
    *taken = 1;
    return engine_ui_packages_page_drag(p->page_drag, point[1], err);
  }
  EngineUiLayer *layer = p->pressed;
  int32_t b = p->pressed_binding;
  // No press, or a binding index the layer no longer has: the move succeeds, raises nothing and
  // leaves taken at 0.
  if (!layer || b < 0 || static_cast<size_t>(b) >= layer->binding_count) return 1;
  *taken = bound_taken(p, layer, b);
  // The event stays with the pressed binding wherever the pointer goes. It carries the name from
  // the press but the instance the variable holds now.
  return emit(p, layer, "drag.", b, p->pressed_name, point, held_now(layer, b), err);
}

// Ends a page drag without any event. Otherwise it raises "up." on the pressed binding, for a
// cancel as well, and then the bare event only if the pointer is still over that same binding.
int release(EngineUiPackages *p, bool cancel, int *taken, char *err, const double point[2]) {
  if (p->page_drag) {
    p->page_drag->dragging = 0;
    p->page_drag = nullptr;
    *taken = 1;
    return 1;
  }
  EngineUiLayer *layer = p->pressed;
  int32_t b = p->pressed_binding;
  // Cleared before any flow runs, so a failing "up." run leaves no press behind that later drags
  // would follow.
  p->pressed = nullptr;
  p->pressed_binding = -1;
  if (!layer || b < 0 || static_cast<size_t>(b) >= layer->binding_count) return 1;
  char name[NAME_ROOM];
  copy_name(name, p->pressed_name);
  *taken = bound_taken(p, layer, b);
  if (!emit(p, layer, "up.", b, name, point, held_now(layer, b), err)) return 0;
  if (cancel) return 1;
  // The hit is taken again after the "up." run, on the scene as that run left it. If the flow
  // removed or moved the instance, no bare event follows.
  char hit[NAME_ROOM] = "";
  int64_t handle = engine_ui_hit_name(scene(p), hit, point[0], point[1]);
  Owner over = owner_of(p, handle, hit);
  // The binding has to be the same, not the part under the pointer. Pressed on "card.title" and
  // released on "card.icon" of one instance bound as "card", the event is still raised, with
  // "card.title" as its name.
  if (over.layer != layer || over.binding != b) return 1;
  return emit(p, layer, "", b, name, point, held_now(layer, b), err);
}

// The hovered state a point gives.
struct Hover {
  // The layer is kept by id and looked up again for each notice, because it may have been closed
  // between two pointer moves. A layer of 0 stands for nothing hovered.
  int64_t layer, handle;
  // -1 when no binding owns the hit; the hovered part is then known by its name and handle alone.
  int32_t binding;
  char name[NAME_ROOM];
};

// Raises "enter"/"leave" (+ "." and the binding's event when bound) on a hovered layer still open.
int hover_notice(EngineUiPackages *p, const Hover &h, const char *bare, const char *prefix, const double point[2],
                 char *err) {
  EngineUiLayer *layer = engine_ui_packages_layer(p, h.layer);
  if (!layer) return 1;
  if (h.binding >= 0) {
    if (static_cast<size_t>(h.binding) >= layer->binding_count) return 1;
    return emit(p, layer, prefix, h.binding, h.name, point, h.handle, err);
  }
  // Without a binding there is no event name to append, so the bare "enter" or "leave" is raised
  // and the component name tells the flow what it concerns.
  engine_ui_packages_set_last(p, bare);
  return engine_ui_packages_raise(layer, bare, h.name[0] ? h.name : nullptr, nullptr, point, h.handle, err);
}

// Raises a "window" notice with subject on the window's layer when its flow hears it.
int window_notice(EngineUiPackages *p, int64_t id, const char *subject, char *err) {
  EngineUiLayer *layer = engine_ui_packages_layer(p, id);
  if (!layer || !hears(layer, "window")) return 1;
  return engine_ui_packages_raise(layer, "window", subject, "", nullptr, 0, err);
}

// Offers a wheel turn to one layer: its flow first (unless it passes), then its page.
int offer_wheel(EngineUiPackages *p, EngineUiLayer *layer, const double point[2], double dy, bool *took,
                char *err) {
  *took = false;
  // The flow signals that it does not want the turn through layer->passed. The flag is zeroed
  // first, or a pass from an earlier offer would count for this one, and offered names the layer
  // only while its run lasts.
  if (hears(layer, "wheel")) {
    engine_ui_packages_set_last(p, "wheel");
    layer->passed = 0;
    p->offered = layer;
    // The amount needs engine_component_wheel instead of engine_ui_packages_raise, so the
    // window-relative point, the enter and leave pair and the scroll notice are repeated here and
    // must stay in step with raise.
    double local[2] = {point[0], point[1]};
    if (layer->app_window) {
      local[0] -= layer->window_frame[0];
      local[1] -= layer->window_frame[1];
    }
    engine_ui_layer_enter(layer);
    int ok = engine_component_wheel(layer->component, "wheel", local, err, dy);
    engine_ui_layer_leave(layer);
    // Reset before the result is looked at, so a failed run does not leave the layer marked as
    // offered.
    p->offered = nullptr;
    if (!ok || !engine_ui_layer_scroll_notice(layer, err)) return 0;
    if (!layer->passed) {
      *took = true;
      return 1;
    }
  }
  // took stays false for a page that cannot scroll, and the caller goes on to the next layer.
  if (!engine_ui_packages_page_scrolls(layer)) return 1;
  *took = true;
  // The amount is added to the target, not to the current offset, so quick turns add up. With the
  // offset at 40 on its way to 100, a turn of 30 aims at 130 and not at 70.
  return engine_ui_packages_page_aim(layer, layer->page_target + dy, ENGINE_UI_WHEEL_RATE, err);
}

// Offers a key to one layer: its flow first (unless it passes), then its page.
int offer_key(EngineUiPackages *p, EngineUiLayer *layer, const char *key, int modifiers, const char *words,
              bool *took, char *err) {
  *took = false;
  if (hears(layer, "key")) {
    // As with the wheel, a leftover pass must be cleared before the flow runs.
    layer->passed = 0;
    p->offered = layer;
    engine_ui_packages_set_last(p, "key");
    int ok = engine_ui_packages_raise(layer, "key", key, words, nullptr, 0, err);
    p->offered = nullptr;
    if (!ok) return 0;
    if (!layer->passed) {
      *took = true;
      return 1;
    }
  }
  double target = 0;
  // engine_ui_packages_page_key also decides whether the key means anything to the page. If not,
  // took stays false and the key is offered further.
  if (!engine_ui_packages_page_scrolls(layer) || !engine_ui_packages_page_key(layer, key, modifiers, &target)) return 1;
  *took = true;
  return engine_ui_packages_page_aim(layer, target, ENGINE_UI_KEYS_RATE, err);
}

}  // namespace

// A null event empties the name. One longer than ENGINE_UI_EVENT_MAX is ignored and the previous
// name stays.
void engine_ui_packages_set_last(EngineUiPackages *p, const char *event) {
  size_t n = event ? std::strlen(event) : 0;
  if (n > ENGINE_UI_EVENT_MAX) return;
  std::memcpy(p->last_event, event ? event : "", n);
  p->last_event[n] = '\0';
}

// Logs the event if the flow hears it, turns the point into window coordinates, runs the flow and
// then delivers a pending scroll notice. The component is called whether or not it hears the
// event. It does not touch last_event; callers set that themselves.
int engine_ui_packages_raise(EngineUiLayer *layer, const char *event, const char *subject, const char *item,
                             const double *point, int64_t target, char *err) {
  EngineUiPackages *p = layer->packages;
  if (p && event && hears(layer, event)) {
    // The log keeps the first ENGINE_UI_HEARD_KEPT names and only counts the rest, until
    // engine_ui_packages_heard_clear empties both.
    if (p->heard_count < ENGINE_UI_HEARD_KEPT) {
      size_t n = strnlen(event, ENGINE_UI_EVENT_MAX);
      std::memcpy(p->heard[p->heard_count], event, n);
      p->heard[p->heard_count][n] = '\0';
      p->heard_count++;
    } else {
      p->heard_beyond++;
    }
  }
  // Declared outside the block because point refers to it during the call below. In a window whose
  // box starts at (100, 50), the point (130, 90) reaches the flow as (30, 40).
  double local[2];
  if (point && layer->app_window) {
    local[0] = point[0] - layer->window_frame[0];
    local[1] = point[1] - layer->window_frame[1];
    point = local;
  }
  engine_ui_layer_enter(layer);
  int ok = engine_component_about(layer->component, event, subject, item, point, target, err);
  // Comes before the check of ok, so every enter is matched by a leave even when the run fails.
  engine_ui_layer_leave(layer);
  if (!ok) return 0;
  return engine_ui_layer_scroll_notice(layer, err);
}

int engine_ui_packages_keys_to(EngineUiPackages *p, int64_t window, char *err) {
  // The scene is told each time, even when the key window stays the same; only the notices depend
  // on a change.
  engine_ui_set_keys(scene(p), window);
  if (p->key_window == window) return 1;
  int64_t was = p->key_window;
  // Stored before the notices, so the flows run with the new key window in place. The old window
  // hears "blur" first; if that run fails, the switch stands but "focus" is not raised.
  p->key_window = window;
  engine_ui_packages_set_last(p, "window");
  if (!window_notice(p, was, "blur", err)) return 0;
  return window_notice(p, window, "focus", err);
}

int engine_ui_packages_pointer(EngineUiPackages *packages, int phase, int *taken, char *err, double x, double y) {
  clear(err);
  if (taken) *taken = 0;
  int own_taken = 0;
  // Lets press, drag and release write through the pointer without a null check when the caller
  // does not ask for the answer.
  int *t = taken ? taken : &own_taken;
  if (!packages) return fail(err, "no packages");
  // Checked once for all phases, which is what lets emit rely on a finite point.
  if (!std::isfinite(x) || !std::isfinite(y)) return fail(err, "pointer coordinates must be finite");
  const double point[2] = {x, y};
  switch (phase) {
    case ENGINE_UI_POINTER_PRESS: return press(packages, t, err, point);
    case ENGINE_UI_POINTER_DRAG: return drag(packages, t, err, point);
    case ENGINE_UI_POINTER_RELEASE: return release(packages, false, t, err, point);
    case ENGINE_UI_POINTER_CANCEL: return release(packages, true, t, err, point);
    default: return 1;
  }
}

// Works in three steps: enter and leave of components, then enter and leave of app windows, then
// "move". A point that is not finite counts as the pointer being nowhere, so it raises the leaves
// and stops before "move".
int engine_ui_packages_hover(EngineUiPackages *p, char *err, double x, double y) {
  clear(err);
  if (!p) return fail(err, "no packages");
  p->last_event[0] = '\0';
  bool finite = std::isfinite(x) && std::isfinite(y);
  Hover now = {0, 0, -1, ""};
  int64_t hit = 0;
  char name[NAME_ROOM] = "";
  if (finite) {
    hit = engine_ui_hit_name(scene(p), name, x, y);
    Owner owner = owner_of(p, hit, name);
    if (owner.layer) {
      now.layer = owner.layer->id;
      now.binding = owner.binding;
      now.handle = hit;
      copy_name(now.name, name);
    } else if (hit && name[0]) {
      EngineUiLayer *taker = top_taking_subject(p);
      if (taker) {
        now.layer = taker->id;
        now.handle = hit;
        copy_name(now.name, name);
      }
    }
  }
  // The leave notices still need a finite point, so a coordinate that is not finite becomes 0.
  const double point[2] = {std::isfinite(x) ? x : 0, std::isfinite(y) ? y : 0};
  // The name counts only without a binding. Moving from "card.title" to "card.icon" in one
  // instance bound as "card" raises nothing, while the same move between unbound parts raises a
  // leave and an enter.
  bool changed = now.layer != p->hovered_layer || now.binding != p->hovered_binding ||
                 now.handle != p->hovered_handle ||
                 (now.binding < 0 && std::strcmp(now.name, p->hovered_name) != 0);
  if (changed) {
    Hover was = {p->hovered_layer, p->hovered_handle, p->hovered_binding, ""};
    copy_name(was.name, p->hovered_name);
    // The new state is stored before the notices, so a failing run is not repeated on the next
    // pointer move.
    p->hovered_layer = now.layer;
    p->hovered_handle = now.handle;
    p->hovered_binding = now.binding;
    copy_name(p->hovered_name, now.name);
    if (!hover_notice(p, was, "leave", "leave.", point, err)) return 0;
    if (!hover_notice(p, now, "enter", "enter.", point, err)) return 0;
  }
  EngineUiLayer *window = finite ? window_of(p, hit) : nullptr;
  int64_t window_id = window ? window->id : 0;
  if (window_id != p->hovered_window) {
    // last_event is put back after the window notices, so that callers still read the component's
    // enter or leave.
    char last[ENGINE_UI_EVENT_MAX + 1];
    std::memcpy(last, p->last_event, sizeof last);
    int64_t was = p->hovered_window;
    p->hovered_window = window_id;
    int ok = window_notice(p, was, "leave", err) && window_notice(p, window_id, "enter", err);
    std::memcpy(p->last_event, last, sizeof last);
    if (!ok) return 0;
  }
  if (!finite) return 1;
  EngineUiLayer *mover = nullptr;
  // A window under the pointer that does not hear "move" ends the search: layers outside windows
  // do not get moves made over it.
  if (window) {
    if (hears(window, "move")) mover = window;
  } else {
    for (size_t l = p->layer_count; l-- > 0 && !mover;) {
      EngineUiLayer *layer = p->layers[l];
      if (!layer->app_window && hears(layer, "move")) mover = layer;
    }
  }
  if (!mover) return 1;
  char last[ENGINE_UI_EVENT_MAX + 1];
  std::memcpy(last, p->last_event, sizeof last);
  engine_ui_packages_set_last(p, "move");
  int ok = engine_ui_packages_raise(mover, "move", name[0] ? name : nullptr, nullptr, point, hit, err);
  // An enter or leave raised by this same call outranks "move" as the last event; "move" remains
  // only when neither was recorded.
  if (last[0]) std::memcpy(p->last_event, last, sizeof last);
  return ok;
}

int engine_ui_packages_wheel(EngineUiPackages *p, int *taken, char *err, double x, double y, double dy) {
  clear(err);
  if (taken) *taken = 0;
  if (!p) return fail(err, "no packages");
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(dy)) {
    return fail(err, "a wheel needs a finite point and amount");
  }
  p->last_event[0] = '\0';
  const double point[2] = {x, y};
  bool took = false;
  EngineUiLayer *window = window_of(p, engine_ui_hit(scene(p), x, y));
  if (window && !offer_wheel(p, window, point, dy, &took, err)) return 0;
  // took is tested before l is lowered, so the walk ends at the first taker. App windows are
  // skipped because only the one under the pointer, tried above, may have the turn.
  for (size_t l = p->layer_count; !took && l-- > 0;) {
    EngineUiLayer *layer = p->layers[l];
    if (layer->app_window) continue;
    if (!offer_wheel(p, layer, point, dy, &took, err)) return 0;
  }
  if (taken) *taken = took ? 1 : 0;
  return 1;
}

int engine_ui_packages_key(EngineUiPackages *p, const char *key, int modifiers, int *taken, char *err) {
  clear(err);
  if (taken) *taken = 0;
  if (!p || !key) return fail(err, "a key needs packages and a name");
  p->last_event[0] = '\0';
  // The order of the table fixes the order of the words, whatever order the keys were pressed in:
  // command and shift give "command+shift", no modifier gives an empty text.
  static const struct {
    int bit;
    const char *word;
  } WORDS[] = {{ENGINE_UI_KEY_COMMAND, "command"},
               {ENGINE_UI_KEY_CONTROL, "control"},
               {ENGINE_UI_KEY_OPTION, "option"},
               {ENGINE_UI_KEY_SHIFT, "shift"}};
  char words[WORDS_ROOM] = "";
  for (const auto &w : WORDS) {
    if (!(modifiers & w.bit)) continue;
    if (words[0]) std::strcat(words, "+");
    std::strcat(words, w.word);
  }
  bool took = false;
  EngineUiLayer *key_window = engine_ui_packages_layer(p, p->key_window);
  // A hidden window keeps its place as key window but gets no keys; they go straight to the layers
  // outside windows.
  if (key_window && !visible_window(key_window)) key_window = nullptr;
  if (key_window && !offer_key(p, key_window, key, modifiers, words, &took, err)) return 0;
  for (size_t l = p->layer_count; !took && l-- > 0;) {
    EngineUiLayer *layer = p->layers[l];
    if (layer->app_window || layer == key_window) continue;
    if (!offer_key(p, layer, key, modifiers, words, &took, err)) return 0;
  }
  if (taken) *taken = took ? 1 : 0;
  return 1;
}

int engine_ui_packages_activate(EngineUiPackages *p, int64_t handle, const char *component, const char *words,
                                const double point[2], int *taken, char *err) {
  clear(err);
  if (taken) *taken = 0;
  if (!p || !component || !component[0]) return fail(err, "a press needs packages and a name");
  // A handle of 0 finds no owner, so such an activation can only reach the fallback below.
  Owner owner = owner_of(p, handle, component);
  if (owner.layer) {
    // Set before the run, so the activation counts as taken even if the flow fails.
    if (taken) *taken = 1;
    const char *event = owner.layer->bindings[owner.binding].event;
    engine_ui_packages_set_last(p, event);
    return engine_ui_packages_raise(owner.layer, event, component, words, point, handle, err);
  }
  EngineUiLayer *taker = top_taking_subject(p);
  if (!taker) return 1;
  if (taken) *taken = 1;
  engine_ui_packages_set_last(p, "press");
  return engine_ui_packages_raise(taker, "press", component, words, point, handle, err);
}

// Answers by the same two lookups as engine_ui_packages_activate, without running a flow. The two
// must change together, or the answer would no longer match what an activation does.
int engine_ui_packages_takes(EngineUiPackages *p, int64_t handle, const char *component) {
  if (!p || !component || !component[0]) return 0;
  return owner_of(p, handle, component).layer || top_taking_subject(p) ? 1 : 0;
}

int64_t engine_ui_packages_hit(EngineUiPackages *p, double x, double y) {
  if (!p || !std::isfinite(x) || !std::isfinite(y)) return 0;
  char name[NAME_ROOM] = "";
  int64_t handle = engine_ui_hit_name(scene(p), name, x, y);
  Owner owner = owner_of(p, handle, name);
  // Only a hit owned by a binding counts; a point over an unbound part of a layer gives 0.
  return owner.layer ? owner.layer->id : 0;
}

int engine_ui_package_event(EngineUiPackages *p, int64_t id, const char *event, char *err) {
  clear(err);
  EngineUiLayer *layer = p ? engine_ui_packages_layer(p, id) : nullptr;
  if (!layer) return fail(err, "no such layer");
  engine_ui_packages_set_last(p, event);
  return engine_ui_packages_raise(layer, event, nullptr, nullptr, nullptr, 0, err);
}

int engine_ui_package_event_words(EngineUiPackages *p, int64_t id, const char *event, const char *subject,
                                  const char *item, char *err) {
  clear(err);
  if (!event || !event[0]) return fail(err, "no event");
  // Refused up front because engine_ui_packages_set_last would skip such a name and the heard log
  // would cut it.
  if (std::strlen(event) > ENGINE_UI_EVENT_MAX) return fail(err, "event name too long");
  EngineUiLayer *layer = p ? engine_ui_packages_layer(p, id) : nullptr;
  if (!layer) return fail(err, "no such layer");
  engine_ui_packages_set_last(p, event);
  return engine_ui_packages_raise(layer, event, subject, item, nullptr, 0, err);
}

// Points into the packages' own buffer, so the text changes with later events; copy it to keep it.
const char *engine_ui_packages_last_event(const EngineUiPackages *p) { return p ? p->last_event : ""; }

const char *engine_ui_packages_heard(const EngineUiPackages *p, size_t index, int *beyond) {
  // beyond is filled even when index is past the end, and a count above INT_MAX is held at
  // INT_MAX. A null return marks the end of the log.
  if (beyond) *beyond = p ? (p->heard_beyond > INT_MAX ? INT_MAX : static_cast<int>(p->heard_beyond)) : 0;
  if (!p || index >= p->heard_count) return nullptr;
  return p->heard[index];
}

void engine_ui_packages_heard_clear(EngineUiPackages *p) {
  if (!p) return;
  p->heard_count = 0;
  p->heard_beyond = 0;
}

int engine_ui_package_binding(EngineUiPackages *p, int64_t id, size_t index, char state[65], char event[51],
                              int64_t *handle) {
  EngineUiLayer *layer = p ? engine_ui_packages_layer(p, id) : nullptr;
  if (!layer || index >= layer->binding_count) return 0;
  const EngineUiBinding &b = layer->bindings[index];
  if (state) std::memcpy(state, b.state, sizeof b.state);
  if (event) std::memcpy(event, b.event, sizeof b.event);
  // Zeroed first, so a variable that yields no handle reads as 0 while the call still succeeds.
  if (handle) {
    *handle = 0;
    engine_ui_layer_binding_handle(layer, index, handle);
  }
  return 1;
}

// A binding without a component name gives an empty text and still returns 1; 0 means the layer or
// the index does not exist.
int engine_ui_package_binding_component(EngineUiPackages *p, int64_t id, size_t index, char component[64]) {
  EngineUiLayer *layer = p ? engine_ui_packages_layer(p, id) : nullptr;
  if (!layer || index >= layer->binding_count) return 0;
  if (component) std::memcpy(component, layer->bindings[index].component, sizeof layer->bindings[index].component);
  return 1;
}
