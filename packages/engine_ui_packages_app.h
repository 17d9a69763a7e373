// Once per frame: the app.* requests flows queued since the last update (opening, closing,
// framing, raising, focusing, hiding apps, events between them), then each layer's page, its
// ended motions as "moved" and its update hook; and the draw: layers in no window, then app
// windows in their boxes with chrome under and scroll bar over, then the "over" notice. The
// app.* host functions only queue requests, so a run never changes the layers under its feet.
#pragma once

#include <cstddef>

#include "flow/quorl_value.h"

struct EngineUiPackages;
struct EngineUiLayer;

// Fills out[0..12) with the app.* descriptors, the layer as user data; 12 (0 for a null out).
size_t engine_ui_packages_app_functions(EngineUiLayer *layer, QuorlHostFunction *out);

// Serves the queued requests (at most 256 per call), then every layer's page step, ended motions
// and update hook with dt seconds (0..10). 0 with "E_UI_PACKAGE: no packages", "E_UI_PACKAGE: dt
// must be 0..10 seconds", a request's failed run (its message as it stands; the rest stay
// queued) or "E_UI_PACKAGE: <first layer failure>" after every layer had its turn.
int engine_ui_packages_update(EngineUiPackages *packages, char *err, double dt);

// One layer's ended motions ("moved") and update hook, without requests or page motion. 0 with
// "dt must be 0..10 seconds", "no such layer" or the run's message.
int engine_ui_package_update(EngineUiPackages *packages, int64_t id, char *err, double dt);

// The UI host's draw callback: every visible layer's draw hook (layers in no window, then app
// windows with their chrome and bar), then "over". 0 with "E_UI_PACKAGE: <first failure>" after
// every layer was drawn, or "no packages".
int engine_ui_packages_draw(EngineUiPackages *packages, char *err);

// Only the draw hook of one layer (no frame, chrome or bar). 0 with "no such layer" or the run's
// message.
int engine_ui_package_draw(EngineUiPackages *packages, int64_t id, char *err);
