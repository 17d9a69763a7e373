// Ink descriptions: for a design whose look is only its coverage coloured by a ramp (perhaps
// blurred), the ramp over a mask's ink box or over a whole box, so the painter can colour the
// mask itself instead of composing a picture; and the blurred mask of a blurred ink.
#pragma once

#include <cstdint>

#include "platform/files/quorl_image.h"
#include "text/ynk_text_design.h"

struct YNKTextInk {
  uint32_t kind;        // the design's gradient_type: 0 vertical, 1 linear, 2 radial
  uint32_t stop_count;  // 2..8
  double params[4];     // ramp geometry in pixels of the mask or box, origin top left, y down
  double offsets[8];    // stop positions 0..1; slots beyond stop_count 0
  YNKColor colors[8];   // stop colours, straight alpha
  uint32_t blur_px;     // ceil(blur x density) when blur > 0, else 0 (at most 96)
};

// The ink description of a plain-ink design over the mask's ink box. *out is zeroed first;
// 0 for a null out or design, a mask outside its limits or without ink, a design the composing
// check refuses or one that is not a plain ink.
int ynk_text_ink(const QuorlImage *mask, const YNKTextDesign *design, YNKTextInk *out);

// The ink description over a whole width x height box. *out is zeroed first; 0 for a null out
// or design, a zero side, a design the composing check refuses, not a plain ink, or blurred.
int ynk_text_ink_box(const YNKTextDesign *design, unsigned width, unsigned height, YNKTextInk *out);

// The mask grown by 3 x radius pixels on every side and box-blurred three times with radius;
// the block (free with free) is *width x *height. Null for null outputs, a mask without pixels,
// a zero side or a stride below its width, a radius above 96, or no memory.
uint8_t *ynk_text_ink_blurred(const QuorlImage *mask, unsigned radius, unsigned *width, unsigned *height);
