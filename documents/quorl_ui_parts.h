// Positioned parts: what a document render in parts mode hands to the scene, in drawing order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/quorl_image.h"

// One positioned part: a picture (RGBA premultiplied when its stride is at least 4 x width, else
// a one-byte coverage mask carrying an ink) or, with shape_kind 1, a rounded box without picture.
struct QuorlUiPart {
  int32_t component;      // index of the component in the rendered document
  int32_t x, y;           // canvas pixels to the part's picture (or shape)
  QuorlImage picture;     // owned by the part, tight stride; empty for shapes
  int32_t shape_kind;     // 0 none, 1 rounded box
  float shape_width, shape_height, shape_radius;  // pixels
  float top_color[4];     // RGBA 0..1 at the box's top
  float bottom_color[4];  // at its bottom
  float rotation;         // degrees; non-zero only when the render keeps rotations
  float origin_x, origin_y;  // turning point in pixels from the picture's top-left corner
  int32_t ink_kind;       // 0 no ink, else the ink's ramp kind + 1
  int32_t stop_count;     // 0..8
  float ramp[4];          // ramp parameters in mask pixels
  float ink_offset_x, ink_offset_y;  // the box origin relative to the part's picture
  float stop_offsets[8];  // slots beyond stop_count 0
  float stop_colors[32];  // eight RGBA colours
  int32_t blend;          // 0 normal, 1 multiply, 2 screen, 3 add
};

// Releases each part's picture, then the array. A null array does nothing.
void quorl_ui_parts_free(QuorlUiPart *parts, size_t count);
