// Instances as windows inside the canvas: pinned instances a press never drags, instances
// resized by their edges, the pointer cursor of a point, closing an instance with all the host
// holds for it, widget slots, and readers (paragraphs the wheel scrolls). Main thread only.
#pragma once

#include "ui_host/engine_ui_host.h"

constexpr int ENGINE_UI_HOST_READERS = 32;          // readers one host keeps
constexpr double ENGINE_UI_HOST_EDGE_BAND = 6.0;    // points inside the bounds that are an edge
constexpr double ENGINE_UI_HOST_MIN_SIDE = 40.0;    // a resizable minimum given as 0 or less

// Edge flags of a point on a resizable instance.
constexpr int ENGINE_UI_HOST_EDGE_LEFT = 1;
constexpr int ENGINE_UI_HOST_EDGE_RIGHT = 2;
constexpr int ENGINE_UI_HOST_EDGE_TOP = 4;
constexpr int ENGINE_UI_HOST_EDGE_BOTTOM = 8;

// The host's scene; null for null. The scene's ui.* functions act on it.
EngineUi *engine_ui_host_ui(EngineUiHost *host);
// Loads the asset into a new instance placed at x, y points: its handle, or 0 with the scene's
// message (an instance that cannot be placed is released again).
EngineUiHandle engine_ui_host_open(EngineUiHost *host, const char *asset, char *err, double x,
                                   double y);
// Pins (pinned nonzero) or unpins the instance: a press never drags a pinned instance. 1 when
// the instance is now as asked; 0 for a null host, instance 0, or a full pinned list (nothing
// changes). Entries of instances released through the scene are cleared before a new one is
// taken.
int engine_ui_host_pin(EngineUiHost *host, EngineUiHandle instance, int pinned);
// 1 when the instance is pinned.
int engine_ui_host_is_pinned(const EngineUiHost *host, EngineUiHandle instance);
// Makes the instance resizable by its edges when either minimum (points) is positive (a minimum
// of 0 or less becomes 40), else takes it off and ends a resize of it. A full list changes
// nothing.
void engine_ui_host_resizable(EngineUiHost *host, EngineUiHandle instance, double min_width,
                              double min_height);
// The edge flags (ENGINE_UI_HOST_EDGE_*) of the point x, y on a resizable, unpinned instance,
// with its bounds (x, y, width, height points) in bounds when given; 0 off its edges.
int engine_ui_host_edges_at(EngineUiHost *host, EngineUiHandle instance, double bounds[4],
                            double x, double y);
// The minimums of the instance's resizable entry; 0 when it is not resizable.
int engine_ui_host_resize_minimum(const EngineUiHost *host, EngineUiHandle instance,
                                  double *min_width, double *min_height);
// The cursor kind for the point: 1 arrow, 2 I-beam over a field, the kind the hit component
// names, or a resize cursor on an edge (4 left-right, 5 up-down, 6 and 7 diagonals). 1 for null.
int engine_ui_host_cursor(EngineUiHost *host, double x, double y);
// Closes the instance: blurs it, ends its drag and resize, releases it in the scene, then frees
// its field, pin, glass and veils and tells the widgets. 1, or 0 for a null host or with the
// scene's refusal in err (what was done before the release stays done).
int engine_ui_host_close(EngineUiHost *host, EngineUiHandle instance, char *err);
// The state of the widget class in this host: the slot's when attached, else a new zeroed state
// in the first free slot. Null for null arguments, a state size of 0, no free slot or no memory.
void *engine_ui_host_widget(EngineUiHost *host, const EngineUiHostWidgetClass *widget_class);
// Makes the scrolling paragraph component of the instance a reader the wheel scrolls, its scroll
// set back to 0. 0 with "a reader needs a text component name", "out of memory", "reader
// capacity" or the scene's refusal.
int engine_ui_host_reader(EngineUiHost *host, EngineUiHandle instance, const char *component,
                          char *err);
