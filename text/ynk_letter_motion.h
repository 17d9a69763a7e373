// Letter motion of text art: where one letter of a line moves, how it turns and how it is
// scaled under a style's tracking, spacing rhythm, bounce, wave rotation, taper and letter
// transforms. Shared by the one-line raster and the art images so both place letters alike.
#pragma once

#include <cstdint>

#include "text/ynk_text_design.h"

struct YNKLetterMotion {
  double angle;  // radians: the wave rotation plus the letter transform's rotation
  double scale;  // the taper's scale
  double ox;     // offset across, points
  double oy;     // offset up, points
};

// The motion of letter k of n under style (size = the style's font_size). Cannot fail; a null
// style gives no motion (angle 0, scale 1, offsets 0).
YNKLetterMotion ynk_letter_motion(const YNKArtStyle *style, uint32_t k, uint32_t n);
