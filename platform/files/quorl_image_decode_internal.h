// The size arithmetic of image decoding, seen by its tests: the subsample factor handed to the
// JPEG decoder and the reduced size a picture is brought to.
#pragma once

#include <cstdint>

// 1 when larger / 2 < max_side, else 2 when larger / 4 < max_side, else 4 when larger / 8 <
// max_side, else 8 (integer division).
uint32_t quorl_image_subsample(uint32_t larger, uint32_t max_side);

// The size a width x height picture is reduced to so its larger side is at most max_side: itself
// when it fits; else the larger side becomes max_side and the other side * max_side / larger,
// rounded half away from zero, at least 1.
void quorl_image_reduced_size(uint32_t width, uint32_t height, uint32_t max_side, uint32_t *out_width,
                              uint32_t *out_height);
