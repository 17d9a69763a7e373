// Scene-wide looks applied by rewriting the instances' documents: the scene palette (replacing
// every document's own), tint tokens (palette entries overridden everywhere, the replaced values
// kept so that they can be put back), an instance's selected state and translated text keys.
#pragma once

#include "ui_scene/engine_ui.h"

constexpr int ENGINE_UI_TINT_TOKENS = 256;  // members of one tint object
constexpr size_t ENGINE_UI_KEY_MAX = 64;    // bytes of a catalog key

// Sets (palette JSON object) or clears (null) the scene palette and rewrites every instance.
// 1 when every instance took it; 0 for an invalid palette (nothing changed) or when some
// instance refused it (it keeps its document; the others changed). err is emptied first.
int engine_ui_palette(EngineUi *ui, const char *palette, char *err);
// Sets the tint tokens (null or "" clears them) and rewrites every instance that has or had
// tinted tokens. Returns as engine_ui_palette.
int engine_ui_tint(EngineUi *ui, const char *tokens, char *err);
// Selects a state for the whole document ("normal" or one some component's "states" names).
// A null name: 0 without a message.
int engine_ui_state(EngineUi *ui, EngineUiHandle handle, const char *name, char *err);
// The instance's state; null for an unknown handle.
const char *engine_ui_state_name(const EngineUi *ui, EngineUiHandle handle);
// Gives a text component the catalog text of a key and keeps the key, so that the text
// follows the catalog.
int engine_ui_text_key(EngineUi *ui, EngineUiHandle handle, const char *name, const char *key,
                       char *err);
