// The core ui.* host functions a flow uses to open documents as instances, draw them, place,
// order and parent them and change their state, size, texts, clip, pivot and blend. The
// callbacks keep nothing: each reads the scene from the call, finds the instance and answers
// one result or one error.
#pragma once

#include "flow/quorl_value.h"
#include "ui_scene/engine_ui.h"

constexpr int ENGINE_UI_FUNCTIONS = 18;  // records engine_ui_functions writes

// Writes the eighteen descriptors (user data the scene) into out and returns 18; 0 and nothing
// written for a null scene or array.
int engine_ui_functions(EngineUi *ui, QuorlHostFunction out[ENGINE_UI_FUNCTIONS]);
