// Input routing to the layers of a packages object: pointer presses, drags, releases and cancels,
// hovers, wheel turns and keys are hit-tested against the scene, matched to the manifest binding
// that owns what was hit and raised on its layer as "down.", "drag.", "up.", "enter." and
// "leave." + the binding's event (and the bare event on a release over the same binding). App
// windows are pressed before the layers in no window; keys go to the window with the keys, then
// down the layers in no window; wheel turns and keys no flow keeps scroll the page. Each call says
// whether the packages took the input, so that what they leave reaches the UI host. Also named
// events raised by scripts, the last event and the heard log. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct EngineUiPackages;

enum : int {
  ENGINE_UI_POINTER_PRESS = 1,
  ENGINE_UI_POINTER_DRAG = 2,
  ENGINE_UI_POINTER_RELEASE = 3,
  ENGINE_UI_POINTER_HOVER = 4,  // does nothing in engine_ui_packages_pointer
  ENGINE_UI_POINTER_CANCEL = 5,
};

enum : int {
  ENGINE_UI_KEY_SHIFT = 1,
  ENGINE_UI_KEY_CONTROL = 2,
  ENGINE_UI_KEY_OPTION = 4,
  ENGINE_UI_KEY_COMMAND = 8,
};

// Every err is a 256-byte buffer (may be null), emptied on entry, given "E_UI_PACKAGE: <sentence>"
// messages; a failed flow run's message passes through unchanged and stops the routing of that
// input (state already changed stays). Every taken output may be null and is set to 0 first.

// One pointer event (ENGINE_UI_POINTER_*) at scene point x, y. 0 with "no packages", "pointer
// coordinates must be finite" or a run's message.
int engine_ui_packages_pointer(EngineUiPackages *packages, int phase, int *taken, char *err, double x,
                               double y);

// The pointer moved with no press held: enter and leave notices, window hover and "move". A point
// that is not finite counts as the pointer leaving. 0 with "no packages" or a run's message.
int engine_ui_packages_hover(EngineUiPackages *packages, char *err, double x, double y);

// A wheel turn of dy points at x, y: offered to the app window under the point, then the layers in
// no window from the top; one no flow keeps scrolls a page. 0 with "no packages", "a wheel needs
// a finite point and amount" or a run's message.
int engine_ui_packages_wheel(EngineUiPackages *packages, int *taken, char *err, double x, double y,
                             double dy);

// A key (its name as the host reports it) with ENGINE_UI_KEY_* modifier bits. 0 with "a key needs
// packages and a name" or a run's message.
int engine_ui_packages_key(EngineUiPackages *packages, const char *key, int modifiers, int *taken, char *err);

// An activation of a named component of an instance with words and an optional scene point. 0 with
// "a press needs packages and a name" or a run's message.
int engine_ui_packages_activate(EngineUiPackages *packages, int64_t handle, const char *component,
                                const char *words, const double point[2], int *taken, char *err);

// 1 when an activation of that component would reach a layer; 0 for an empty name or null.
int engine_ui_packages_takes(EngineUiPackages *packages, int64_t handle, const char *component);

// The id of the layer owning the binding hit at the point; 0 when none or the point is not finite.
int64_t engine_ui_packages_hit(EngineUiPackages *packages, double x, double y);

// Raises a bare event on one layer; the last event becomes it when it is at most 64 bytes. 0 with
// "no such layer" or a run's message.
int engine_ui_package_event(EngineUiPackages *packages, int64_t id, const char *event, char *err);

// Raises an event with a subject and an item (either may be null). 0 with "no event", "event name
// too long", "no such layer" or a run's message.
int engine_ui_package_event_words(EngineUiPackages *packages, int64_t id, const char *event,
                                  const char *subject, const char *item, char *err);

// The last event routed or raised ("" for null packages).
const char *engine_ui_packages_last_event(const EngineUiPackages *packages);

// The index-th name of the heard log (null past the end); *beyond (may be null) gets the number of
// heard events past the 8 kept. Clearing empties the log and its beyond count.
const char *engine_ui_packages_heard(const EngineUiPackages *packages, size_t index, int *beyond);
void engine_ui_packages_heard_clear(EngineUiPackages *packages);

// 1 with the index-th binding's state variable name, event and the handle its variable holds now
// (0 unless it reads as an int64); each output may be null. 0 past the end or for no such layer.
int engine_ui_package_binding(EngineUiPackages *packages, int64_t id, size_t index, char state[65],
                              char event[51], int64_t *handle);

// 1 with the binding's component name ("" for none); 0 past the end or for no such layer.
int engine_ui_package_binding_component(EngineUiPackages *packages, int64_t id, size_t index,
                                        char component[64]);
