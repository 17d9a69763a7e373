// Questions about what the scene drew this frame: the topmost instance under a point, its named
// component and cursor, and view points in an instance's document points. Answers come from the
// drawn list and from names built once per document, size, state and locale.
#pragma once

#include "ui_scene/engine_ui.h"

// The handles drawn in the current frame, bottom first, at most max.
int engine_ui_drawn(const EngineUi *ui, EngineUiHandle handles[], int max);
// 1 when the instance drew a non-empty canvas in the current frame.
int engine_ui_was_drawn(const EngineUi *ui, EngineUiHandle handle);
// The topmost instance the point lands on, or 0.
EngineUiHandle engine_ui_hit(EngineUi *ui, double x, double y);
// The hit instance and the name of its component under the point in name_out[64] ("" when none).
EngineUiHandle engine_ui_hit_name(EngineUi *ui, char *name_out, double x, double y);
// The cursor kind under the point (1 arrow .. 8 none), 0 when none.
int engine_ui_hit_cursor(EngineUi *ui, double x, double y);
// 1 for the hand cursor, 2 for none, else 0.
int engine_ui_hit_hand(EngineUi *ui, double x, double y);
// The view point in the instance's document points (a pane's scroll added inside it).
int engine_ui_local_point(EngineUi *ui, EngineUiHandle handle, double *x_out, double *y_out,
                          double x, double y);
// Sets (on nonzero) or clears the ghost flag: a ghost never catches the pointer.
int engine_ui_ghost(EngineUi *ui, EngineUiHandle handle, int on);
// The first non-hidden named box of that name in document points.
int engine_ui_component_box(EngineUi *ui, EngineUiHandle handle, const char *name, double *x,
                            double *y, double *width, double *height);
