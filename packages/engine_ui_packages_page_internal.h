// The page operations input routing uses: whether a layer's page scrolls, and the scrolls of the
// wheel, the page keys and a page drag.
#pragma once

struct EngineUiLayer;

constexpr double ENGINE_UI_WHEEL_RATE = 22.0;  // approach rate of a wheel scroll, per second
constexpr double ENGINE_UI_KEYS_RATE = 10.0;   // approach rate of a page key scroll, per second

// 1 when the layer has a page root taller than its canvas and the page is not locked.
int engine_ui_packages_page_scrolls(const EngineUiLayer *layer);

// Aims the page at target with the rate; with the scene's motion off it jumps at once and a moved
// offset raises "scroll" when the flow hears it. 0 with that run's message.
int engine_ui_packages_page_aim(EngineUiLayer *layer, double target, double rate, char *err);

// 1 when key (with the modifier bits) is a page key, and its target in *target.
int engine_ui_packages_page_key(const EngineUiLayer *layer, const char *key, int modifiers, double *target);

// A page drag's pointer move to y: the page jumps under the pointer (not while it is locked) and
// a moved offset raises "scroll" when the flow hears it. 0 with that run's message.
int engine_ui_packages_page_drag(EngineUiLayer *layer, double y, char *err);
