// The animation ui.* host functions: Action files, named effects (plain, with parameters or
// staggered over a tree), replays, glides and scrubbing an instance to an Action file's pose at
// a given time. The table exists only when the scene's backend draws transforms.
#pragma once

#include "flow/quorl_value.h"
#include "ui_scene/engine_ui.h"

constexpr int ENGINE_UI_ANIMATION_FUNCTIONS = 10;  // records engine_ui_animation_functions writes

// Writes the ten descriptors (user data the scene) into out and returns 10; 0 and nothing
// written for a null scene or array, or when the backend draws no transforms.
int engine_ui_animation_functions(EngineUi *ui,
                                  QuorlHostFunction out[ENGINE_UI_ANIMATION_FUNCTIONS]);
