// Per-instance drawing settings: scrolling panes (a component that shows what lies below it
// scrolled up), a clip box in the space the instance is placed in, a pivot that rotation and scale
// turn about, and a blend mode.
#pragma once

#include "ui_scene/engine_ui.h"

// Declares the top-level component name as a pane (at most four). 0 with a message.
int engine_ui_pane(EngineUi *ui, EngineUiHandle handle, const char *name, char *err);
// Adds delta points to the pane's scroll, kept within 0..its range.
int engine_ui_scroll_pane(EngineUi *ui, EngineUiHandle handle, const char *name, char *err,
                          double delta);
// 1 and a laid-out pane's offset and range; 0 (no message) otherwise.
int engine_ui_pane_state(EngineUi *ui, EngineUiHandle handle, const char *name, double *offset,
                         double *range);
// The topmost hit instance when the point lies in one of its laid-out panes (its name copied
// into name_out[64]), else 0 with name_out "".
EngineUiHandle engine_ui_pane_at(EngineUi *ui, char *name_out, double x, double y);
// on 0: no clip. Otherwise a finite box with width and height not negative.
int engine_ui_clip(EngineUi *ui, EngineUiHandle handle, int on, char *err, double x, double y,
                   double width, double height);
// The point (document points) rotation and scale turn about; within 16384 points.
int engine_ui_pivot(EngineUi *ui, EngineUiHandle handle, char *err, double x, double y);
// "normal", "multiply", "screen" or "add".
int engine_ui_blend(EngineUi *ui, EngineUiHandle handle, const char *mode, char *err);
