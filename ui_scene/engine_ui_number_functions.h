// The number ui.* host functions of a scene: drawing at fractional coordinates (ui.show_at) and,
// when the backend draws transforms, setting one channel of an instance's pose (ui.transform),
// posing one component (ui.part) and holding an instance against its page's scroll (ui.stick).
// Records carry the scene as user data and no argument domains. Main thread only.
#pragma once

#include "ui_scene/engine_ui.h"

struct QuorlHostFunction;

constexpr int ENGINE_UI_NUMBER_FUNCTIONS = 4;  // ui.show_at, ui.transform, ui.part, ui.stick

// Writes ui.show_at and returns 1 when the backend draws no transforms; otherwise writes all
// four records into out[0..4) and returns 4. 0 and nothing written when either is null.
int engine_ui_number_functions(EngineUi *ui, QuorlHostFunction *out);
