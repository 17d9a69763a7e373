// Reads of a component's flow variables by slot, for the packages' binding lookups that run on
// every pointer move: the name is resolved once per compiled flow, the read is by index.
#pragma once

#include <cstdint>

#include "flow/quorl_value.h"

struct EngineComponent;

// The variable's slot in the component's flow, -1 when it has none of that name (or null).
int32_t engine_component_slot(const EngineComponent *component, const char *name);

// engine_component_read by slot; after a run that failed (the engine then refuses reads) a state
// variable answers its kept value. 0 with "E_COMPONENT: missing component" or the engine's message.
int engine_component_read_slot(EngineComponent *component, int32_t slot, QuorlValue *out, char *err);
