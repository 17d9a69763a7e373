// The manifest component: runs one package's flow, one fresh engine dispatch per lifecycle hook
// or event, with the event's details injected as flow variables and the manifest's state
// variables kept between runs. It reads the manifest's "component" member (state list and the
// six hook events), tracks mounted, paused and broken, resumes a flow waiting for an event, takes
// state over from a running component on reload, and reports which event names the flow hears.
// Messages are "E_COMPONENT: <sentence>"; the engine's own pass through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/engine.h"

constexpr size_t ENGINE_COMPONENT_DESCRIPTOR_MAX = 65536;  // manifest text bytes, as the packages read it
constexpr size_t ENGINE_COMPONENT_MAX_STATES = 128;        // kept variables of one flow
constexpr size_t ENGINE_COMPONENT_NAME_MAX = 64;           // state, hook event and heard names, bytes
constexpr size_t ENGINE_COMPONENT_KEPT_STRING_MAX = 1023;  // a kept string state, bytes (a NUL follows)
constexpr size_t ENGINE_COMPONENT_MAX_HEARD = 64;          // heard event names recorded
constexpr size_t ENGINE_COMPONENT_WORDS_MAX = 1023;        // an event's subject or item, bytes
constexpr double ENGINE_COMPONENT_DT_MAX = 10.0;           // seconds one lifecycle call may pass

// One package's flow and what it keeps; made by the create calls, freed by engine_component_free.
struct EngineComponent;

// Every err is a 256-byte buffer (may be null), emptied on entry. Calls that fail answer 0 (or
// null) with the message there.

// Reads the manifest's "component" member (manifest[0..length), 1..65536 bytes, no NUL) and
// compiles config's flow with engine_init. Null with "E_COMPONENT: invalid descriptor", one of the
// descriptor's refusals, "E_COMPONENT: allocation" or the engine's message.
EngineComponent *engine_component_create(const char *manifest, size_t length,
                                         const EngineConfig *config, char *err);

// As engine_component_create over an already compiled program (one from a program cache, which
// keeps it): the instance binds config's functions to it; config's source is still read for the
// declared variables and heard events. A null program: "E_COMPONENT: no program".
EngineComponent *engine_component_create_from(const char *manifest, size_t length,
                                              EngineProgram *program, const EngineConfig *config,
                                              char *err);

// Shuts the instance down and frees the component; null is ignored.
void engine_component_free(EngineComponent *component);

// Runs one hook: "mount", "update", "draw", "pause", "resume" or "unmount"; dt (0..10 seconds)
// becomes dt_us for update only. Update and pause do nothing while paused, resume unless paused.
// 0 with "missing component", "invalid lifecycle call", "invalid mount state", the broken
// component's "the flow stopped at an earlier error: ..." or the run's message (a failed mount
// breaks the component; any other failed run keeps the state and says it was undone).
int engine_component_lifecycle(EngineComponent *component, const char *hook, char *err, double dt);

// Delivers an event. A paused component drops it (1); a flow waiting for an event is signalled
// with the name (another name is ignored), else the event starts a fresh run from the kept state
// with the given point (pointer_x, pointer_y), subject, item and nonzero target injected where the
// flow takes them. 0 with "pointer coordinates must be finite", "an event's words are at most
// 1023 bytes", "invalid event", the broken message or the run's; a failed resumed run breaks
// the component.
int engine_component_about(EngineComponent *component, const char *event, const char *subject,
                           const char *item, const double *pointer, int64_t target, char *err);
// engine_component_about without a target.
int engine_component_subject(EngineComponent *component, const char *event, const char *subject,
                             const char *item, const double *pointer, char *err);
// engine_component_about with no words, point or target.
int engine_component_event(EngineComponent *component, const char *event, char *err);
// engine_component_about with a point only; a coordinate not finite: "pointer coordinates must
// be finite".
int engine_component_pointer(EngineComponent *component, const char *event, char *err, double x,
                             double y);
// An event with a point and a wheel amount (injected as wheel where the flow takes it); a missing
// point or anything not finite: "a wheel needs a finite point and amount".
int engine_component_wheel(EngineComponent *component, const char *event, const double *pointer,
                           char *err, double amount);

// The new, unmounted component takes over from the running, mounted one (a reload): one run of
// the new flow with event and each same-named state whose kept value has the type the new flow
// declares. Success mounts it with the running one's paused flag; failure breaks it and leaves
// the running one untouched. 0 with "adopt needs an unmounted component and a mounted one to
// take over from", "invalid event" or the run's message.
int engine_component_adopt(EngineComponent *component, EngineComponent *running, const char *event,
                           char *err);

// The named flow variable as the last run left it (engine_read; a string points into the
// instance until it runs again). 0 with "E_COMPONENT: missing component" or the engine's message.
int engine_component_read(EngineComponent *component, const char *name, QuorlValue *out, char *err);

// 1 when the flow compares event with name somewhere in its steps; 0 otherwise or for null.
int engine_component_hears(const EngineComponent *component, const char *name);

// 1 when the flow takes a subject (declares subject as a string that is no state); 0 for null.
int engine_component_takes_subject(const EngineComponent *component);

// The number of state variables (0 for null) and the index-th name (null past the end or null).
size_t engine_component_states(const EngineComponent *component);
const char *engine_component_state_name(const EngineComponent *component, size_t index);
