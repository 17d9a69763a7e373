// The scene order (placed instances, bottom first), parenting, layout sizes, releasing and three
// measurements. An instance is drawn by engine_ui_show_placed only once placed; a child hangs
// from its parent's place and keeps where it is drawn when parented or unparented.
#pragma once

#include "ui_scene/engine_ui.h"

// Places the instance at x, y (points in its parent's space), entering the scene order above its
// parent's placed subtree the first time. 0 with "a place needs finite coordinates" or "scene
// capacity".
int engine_ui_place(EngineUi *ui, EngineUiHandle handle, char *err, double x, double y);
// Moves the instance and its placed descendants to the top, keeping their relative order.
int engine_ui_raise(EngineUi *ui, EngineUiHandle handle, char *err);
// Hangs the instance from parent (0: from nothing), keeping where it is drawn. Refused parents
// (dead, itself, inside it, in a loop) change nothing.
int engine_ui_parent(EngineUi *ui, EngineUiHandle handle, EngineUiHandle parent, char *err);
// Lays the document out at width x height points (both 1..4096) or its own size (0, 0).
int engine_ui_size(EngineUi *ui, EngineUiHandle handle, int width, int height, char *err);
// Releases the instance; its children stay where they are, unparented. 1 when it was live.
int engine_ui_release(EngineUi *ui, EngineUiHandle handle, char *err);
// The laid-out content extent in points; 0 when it cannot be laid out.
int engine_ui_content_size(EngineUi *ui, EngineUiHandle handle, double *width, double *height);
// The box of the last draw in view points (rotation and pivot not applied); 0 when never drawn
// or drawn empty.
int engine_ui_bounds(const EngineUi *ui, EngineUiHandle handle, double *x, double *y,
                     double *width, double *height);
// The world view size, asked of the anchors hook; 1 when it has a positive width and height
// (never without an anchors hook).
int engine_ui_view(const EngineUi *ui, double view[2]);
