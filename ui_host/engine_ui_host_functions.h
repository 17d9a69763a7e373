// The UI host's own host functions for flows: fields and areas over text components, their
// values and focus, readers, opening a URL outside the application, pinning, glass and veils.
// None raises: every refusal is the answer false (or "" for ui.value).
#pragma once

#include <cstddef>

#include "flow/quorl_value.h"

struct EngineUiHost;

constexpr size_t ENGINE_UI_HOST_FUNCTIONS = 10;   // records engine_ui_host_functions fills
constexpr double ENGINE_UI_HOST_FLOW_RADIUS = 64;  // largest glass or veil radius a flow asks, points
constexpr size_t ENGINE_UI_HOST_URL_MAX = 2047;   // bytes of a URL ui.open_url takes

// Fills out[0..10) with ui.field, ui.value, ui.set_value, ui.focus, ui.reader, ui.open_url,
// ui.pin, ui.glass, ui.veil and ui.area, each with the host as its user data, and returns 10;
// 0 and nothing written when either argument is null.
size_t engine_ui_host_functions(EngineUiHost *host, QuorlHostFunction *out);
