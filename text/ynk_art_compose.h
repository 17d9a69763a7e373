// The text-art compositor: a coverage mask (one byte a pixel) and a design in, a premultiplied
// RGBA picture out, with the design's bend, warp, rounding, scale, weight, outline, extrusion,
// glow, drop shadow, fill ramp, surface effects and blur. Also the effect pad and the composed
// size that callers use to place the picture. Pictures are released with ynk_text_image_free.
#pragma once

#include "platform/files/quorl_image.h"
#include "text/ynk_text_design.h"

// Composes mask with design into a new picture in *out (emptied first). The ink sits at
// (pad, pad), scaled by width_scale and height_scale. Returns 0 with *out empty and no message
// for a null argument, a design or mask outside the limits, a mask without ink, a canvas above
// 4096 a side or 4,194,304 pixels, or a failed allocation. The caller's mask is never changed.
int ynk_text_compose(const QuorlImage *mask, const YNKTextDesign *design, QuorlImage *out);

// The pixels the design's effects reach beyond the ink (at least 3); 0 for a null design.
unsigned ynk_text_effect_pad(const YNKTextDesign *design);

// The picture size composing a width x height mask gives without curve or warp: the scaled
// sides plus twice the effect pad. A null design (caller misuse) gives 0 x 0.
void ynk_text_composed_size(unsigned width, unsigned height, const YNKTextDesign *design, int *out_width,
                            int *out_height);

// 1 when width and height are each 1..4096 and width x height is at most 4,194,304.
int ynk_text_composed_fits(unsigned width, unsigned height);
