// Between the art images and the system text path: the mask style of a design and the
// composing of a picture drawn in it.
#pragma once

#include "platform/files/quorl_image.h"
#include "text/ynk_text_design.h"

// The design's style with outline, shadow offsets and blur 0, top, bottom and edge white, the
// shadow clear and no gradient stops: drawn, it gives white coverage.
YNKArtStyle ynk_art_mask_style(const YNKTextDesign *design);

// Composes an art picture drawn in the mask style into *out with the design's effects: its
// alpha as the coverage mask. Frees *art either way; 0 when the picture is empty or on failure.
int ynk_art_compose_art(QuorlImage *art, const YNKTextDesign *design, QuorlImage *out);
