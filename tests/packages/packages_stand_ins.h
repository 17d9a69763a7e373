// Stand-ins for the packages operations of the input-routing, page and family modules while those
// modules are not in this tree: weak definitions that a real module's definitions replace. Each
// does the least its contract asks (the raise as its contract states it; pages, clocks and
// families as fixed tables). Include in one test file per program only.
#pragma once

#include <cstring>

#include "packages/engine_component.h"
#include "packages/engine_sysapp.h"
#include "packages/engine_ui_packages_internal.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_load.h"

// Lets a test program link and run the packages layer with minimal or fixed answers in place of
// the input, page and family operations. The raise is the path by which an event reaches a layer's
// component here: it notes the event, shifts the point into the layer, and runs the component
// between entering and leaving that layer. Moving the keyboard uses the same raise, with blur sent
// before focus. The page operations set up an empty root and limit the offsets, and the function
// tables answer a constant without reading their arguments.
#define QUORL_STAND_IN __attribute__((weak))

namespace stand_in {

inline int answer_true(QuorlHostCall *call) { return quorl_host_return_bool(call, 1); }
inline int answer_zero(QuorlHostCall *call) { return quorl_host_return_number(call, 0.0); }

// The descriptor starts zeroed, so it declares no parameters. It keeps the name pointer, which
// must outlive it.
inline QuorlHostFunction named(const char *name, uint32_t result, QuorlHostCallback cb) {
  QuorlHostFunction f = {};
  f.name = name;
  f.description = "stand-in";
  f.result_type = result;
  f.effect = QUORL_EFFECT_READS;
  f.callback = cb;
  return f;
}

}  // namespace stand_in

QUORL_STAND_IN size_t engine_sysapp_functions(const EngineSysapp *, QuorlHostFunction *) { return 0; }

// The event is noted before the component runs, so it stays in the list even when the run fails.
QUORL_STAND_IN int engine_ui_packages_raise(EngineUiLayer *layer, const char *event, const char *subject,
                                            const char *item, const double *point, int64_t target, char *err) {
  EngineUiPackages *p = layer->packages;
  if (engine_component_hears(layer->component, event)) {
    if (p->heard_count < ENGINE_UI_HEARD_KEPT) {
      std::snprintf(p->heard[p->heard_count++], sizeof p->heard[0], "%s", event);
    } else {
      p->heard_beyond++;
    }
  }
  double at[2];
  if (point) {
    // A window frame at 100 turns a point of 130 into 30; without an app window the point passes
    // unchanged.
    at[0] = point[0] - (layer->app_window ? layer->window_frame[0] : 0.0);
    at[1] = point[1] - (layer->app_window ? layer->window_frame[1] : 0.0);
  }
  engine_ui_layer_enter(layer);
  int ok = engine_component_about(layer->component, event, subject, item, point ? at : nullptr, target, err);
  engine_ui_layer_leave(layer);
  // The scroll notice runs only after the event succeeded, so err keeps the first failure.
  return ok && engine_ui_layer_scroll_notice(layer, err);
}

QUORL_STAND_IN int engine_ui_packages_keys_to(EngineUiPackages *p, int64_t window, char *err) {
  engine_ui_set_keys(p->config.scene, window);
  if (p->key_window == window) return 1;
  EngineUiLayer *before = engine_ui_packages_layer(p, p->key_window);
  EngineUiLayer *after = engine_ui_packages_layer(p, window);
  // Set before either event goes out, so a nested call for the same window returns at the check
  // above. A failed blur leaves the new window recorded and sends no focus.
  p->key_window = window;
  if (before && engine_component_hears(before->component, "window")) {
    std::snprintf(p->last_event, sizeof p->last_event, "window");
    if (!engine_ui_packages_raise(before, "window", "blur", "", nullptr, 0, err)) return 0;
  }
  if (after && engine_component_hears(after->component, "window")) {
    std::snprintf(p->last_event, sizeof p->last_event, "window");
    if (!engine_ui_packages_raise(after, "window", "focus", "", nullptr, 0, err)) return 0;
  }
  return 1;
}

// The page: a root instance only (no bar), offsets clamped to the page.
QUORL_STAND_IN int engine_ui_packages_page_open(EngineUiLayer *layer, char *err) {
  EngineUi *ui = layer->packages->config.scene;
  layer->page_root = engine_ui_load_text(ui, "page", R"({"version":1,"width":10,"height":1,"components":[]})", err);
  if (!layer->page_root) return 0;
  engine_ui_ghost(ui, layer->page_root, 1);
  layer->page_offset = layer->page_target = 0;
  return 1;
}

QUORL_STAND_IN int engine_ui_packages_page_fit(EngineUiLayer *layer, char *) {
  // A page of 900 in a layer of 600 allows 300, so an offset of 450 becomes 300 and marks the
  // scroll as changed; a page shorter than the layer allows 0.
  double most = layer->page_height > layer->height ? layer->page_height - layer->height : 0.0;
  double offset = layer->page_offset > most ? most : layer->page_offset;
  if (layer->page_target > most) layer->page_target = most;
  if (offset != layer->page_offset) layer->scroll_changed = 1;
  layer->page_offset = offset;
  return 1;
}

QUORL_STAND_IN int engine_ui_packages_page_step(EngineUiLayer *, double, char *) { return 1; }

QUORL_STAND_IN size_t engine_ui_packages_page_functions(EngineUiLayer *, QuorlHostFunction *out) {
  static const char *const names[] = {"ui.page", "ui.scroll_to", "ui.scroll_y", "ui.page_height", "ui.page_lock",
                                      "ui.pass"};
  // The result type is bool for all six, ui.scroll_y included, because the shared callback answers
  // a bool.
  for (size_t i = 0; i < 6; i++) out[i] = stand_in::named(names[i], QUORL_TYPE_BOOL, stand_in::answer_true);
  return 6;
}

QUORL_STAND_IN size_t engine_ui_packages_clock_functions(QuorlHostFunction *out) {
  out[0] = stand_in::named("clock.wall", QUORL_TYPE_NUMBER, stand_in::answer_zero);
  out[1] = stand_in::named("clock.zone", QUORL_TYPE_NUMBER, stand_in::answer_zero);
  return 2;
}
