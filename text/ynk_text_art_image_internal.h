// Between the art images and the system text path: the mask style of a design and the
// coverage mask made from an art picture.
#pragma once

#include "platform/files/quorl_image.h"
#include "text/ynk_text_design.h"

// The design's style with outline, shadow offsets and blur 0, top, bottom and edge white, the
// shadow clear and no gradient stops: drawn, it gives white coverage.
YNKArtStyle ynk_art_mask_style(const YNKTextDesign *design);

// The alpha byte of each pixel of an RGBA picture as a new mask in *mask (stride = width).
// 0 for an empty picture or no memory.
int ynk_art_alpha_mask(const QuorlImage *picture, QuorlImage *mask);
