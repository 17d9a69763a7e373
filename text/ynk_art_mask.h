// Curve evaluation of the text-art bend: the height and slope of a design's curve at a
// position along the mask. The bend, warp and rounding of masks themselves are private to the
// compositor.
#pragma once

#include "text/ynk_text_design.h"

// Writes the curve's height B(t) and slope B'(t) for t in 0..1 and returns 1; returns 0 (and
// writes nothing) for a null output, an invalid curve record or a t that is not finite or outside 0..1.
int ynk_text_curve_evaluate(const YNKCurve *curve, double *value, double *slope, double t);
