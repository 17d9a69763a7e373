// The UI host's own answer to pointer events and wheel turns the application did not take, and
// its scroll views. A press goes in a fixed order to a scroll view's thumb or content, the
// widgets, a text field (focus and caret), a resize edge, the application's press callback, and
// otherwise drags and raises the instance under it unless it is pinned. A wheel turn goes to the
// widgets, an area's paragraph, a scrolling pane, a scroll view, then the wheel callback.
// Coordinates are points, origin top-left, used as given (no view transform). Main thread only.
#pragma once

#include <cstdint>

#include "ui_scene/engine_ui.h"

struct EngineUiHost;
struct EngineUiHostScrollState;

constexpr int ENGINE_UI_HOST_SCROLL_MEMBERS_MAX = 32;  // instances one scroll view moves
constexpr double ENGINE_UI_HOST_THUMB_BAND = 10;       // points along an edge that press a thumb
constexpr double ENGINE_UI_HOST_DRAG_START = 6;        // points a content press moves to scroll
constexpr double ENGINE_UI_HOST_RESIZE_MAX = 4096;     // points of a resized side

// Registers the view of state over viewport (x, y, width, height) and its instances, updates it
// (same state) or removes it (count 0). 0 with "invalid scroll view", "scroll view capacity or
// offsets", "scroll view needs a positive viewport" or "scroll content cannot be measured", and
// nothing changed.
int engine_ui_host_scroll_view(EngineUiHost *host, EngineUiHostScrollState *state,
                               const double viewport[4], const EngineUiHandle *instances, int count,
                               char *err);
// 1 and the thumb's rectangle (x, y, width, height) on that axis; 0 when the axis does not
// scroll.
int engine_ui_host_scroll_thumb(const EngineUiHostScrollState *state, const double viewport[4],
                                int horizontal, double out[4]);
// One pointer event: phase 1 press, 2 drag, 3 release, 5 cancel (others do nothing); bits 16
// lets a press drag scroll-view content.
void engine_ui_host_pointer_mods(EngineUiHost *host, int phase, int bits, double x, double y);
// The same with no bits.
void engine_ui_host_pointer(EngineUiHost *host, int phase, double x, double y);
// 1 when a widget, an area, a pane or a scroll view took the wheel turn dy (positive towards
// the end of the content); 0 for dy 0 or not finite.
int engine_ui_host_scroll_inner(EngineUiHost *host, double x, double y, double dy);
// engine_ui_host_scroll_inner, else the wheel callback; 1 only when taken inside the host.
int engine_ui_host_scroll(EngineUiHost *host, double x, double y, double dy);
// 1 with a scrolling paragraph's scroll offset and how far it can scroll (at least 0); 0
// without the paragraph_measure hook or when measuring fails.
int engine_ui_host_text_view(EngineUiHost *host, EngineUiHandle instance, const char *component,
                             double *scroll, double *range);
