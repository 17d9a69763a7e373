// What the scene's ui.* host-function callbacks share in reading a call: the scene (the records'
// user data), the instance named by the first argument, a string argument as text, and the
// answer for a handle that names no live instance. Main thread only.
#pragma once

#include <cstddef>

struct EngineUi;
struct EngineUiInstance;
struct QuorlHostCall;

EngineUi *engine_ui_call_scene(QuorlHostCall *call);
// The live instance whose handle is argument 0; null when it names none.
EngineUiInstance *engine_ui_call_instance(QuorlHostCall *call);
// String argument index as NUL-terminated text ("" for an empty one).
const char *engine_ui_call_text(QuorlHostCall *call, size_t index);
// Fails the call with E_UI_HANDLE and "unknown or released UI instance".
int engine_ui_call_unknown(QuorlHostCall *call);
