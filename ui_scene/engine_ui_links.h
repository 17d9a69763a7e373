// Named boxes in view coordinates as last drawn: a component's on-screen box, the point a test
// script presses for a component name, the links shown in the frame and the link under a point.
// Pane scrolling and the instance's drawing transform are applied; nothing reports a message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui_scene/engine_ui.h"

// One link shown in the frame.
struct EngineUiLink {
  double x, y, width, height;  // view points
  const char *href;            // into the instance's link texts, valid until its names drop
  const char *words;           // what the link reads as, just after the href
  int32_t new_tab;
  int32_t reserved;  // 0
  EngineUiHandle instance;
};

// 1 and the view box of the first non-hidden named box of that name; 0 when there is none, the
// instance was never drawn or drew nothing, or the box is scrolled out of its pane.
int engine_ui_name_box(EngineUi *ui, EngineUiHandle handle, const char *name, double *x,
                       double *y, double *width, double *height);
// The topmost instance drawn this frame with that box centred inside the view (else the topmost
// with the box at all) and the box's centre; 0 when none.
EngineUiHandle engine_ui_named_point(EngineUi *ui, const char *name, double *x, double *y,
                                     double view_width, double view_height);
// The nth (from 1) such centre inside the view in reading order (top to bottom, left to right);
// nth < 1 is engine_ui_named_point.
EngineUiHandle engine_ui_named_point_nth(EngineUi *ui, const char *name, int nth, double *x,
                                         double *y, double view_width, double view_height);
// Counts the links shown (hit at their centres) and writes the first max of them to out.
size_t engine_ui_links(EngineUi *ui, EngineUiLink out[], size_t max);
// The href of the link under the point on the topmost hit instance, or null.
const char *engine_ui_link_at(EngineUi *ui, double x, double y);
