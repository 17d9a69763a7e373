// Drawing instances through the scene's backend: the placement record the backend is handed for
// each rendered part, and the calls that draw one instance or the whole scene order. Instances
// drawn in a frame form the drawn list that hit tests, names and links read.
#pragma once

#include <cstdint>

#include "ui_scene/engine_ui.h"
#include "ui_scene/ynk_node.h"

// An inked mask's fill, copied unchanged from the document part.
struct EngineUiInk {
  int32_t kind;  // 0 none, 1 vertical ramp, 2 ramp along a line, 3 radial
  int32_t stop_count;
  float line[4];
  float offset[2];  // pixels
  float stop_offsets[8];
  float stop_colours[32];  // eight RGBA colours
};

// Where and how one rendered part is drawn; valid only during the backend call.
struct EngineUiPlacement {
  int32_t x, y;              // the part's top-left in target pixels, y down
  const YNKNode *transform;  // null: untransformed; else x, y the centre's displacement in points
                             // (y up), scale, rotation (degrees) and alpha about the centre
  const int32_t *clip;       // x, y, width, height in target pixels, or null
  int32_t blend;             // 0 normal, 1 multiply, 2 screen, 3 add
  float part_rotation;       // the part's own rotation, degrees
  float origin_x, origin_y;  // its rotation origin
  const EngineUiInk *ink;    // the part's ink when it is an inked mask, else null
};

// Draws a live instance with its top-left at the view point x, y. 0 with "unknown or released
// UI instance" or the draw's message.
int engine_ui_show(EngineUi *ui, EngineUiHandle handle, char *err, double x, double y);
// Draws a placed instance at its scene position (1 and nothing drawn when it follows an anchor
// that is not seen). 0 with the message otherwise.
int engine_ui_show_placed(EngineUi *ui, EngineUiHandle handle, char *err);
// Draws every instance of the scene order, bottom first, past failures; 1 when all drew, else 0
// with the first failure's message. 0 for a null scene.
int engine_ui_draw_scene(EngineUi *ui, char *err);
