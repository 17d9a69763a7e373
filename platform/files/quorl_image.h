// The picture record shared by the platform layer, the text code, the documents and the scene:
// premultiplied sRGB RGBA (4 bytes a pixel, R G B A, stride 4 x width) or an 8-bit mask
// (1 byte a pixel, width <= stride < 4 x width). An all-zero record means "no picture".
// Premultiplied means every colour byte is at most its pixel's alpha byte. Pictures are made so
// where they enter (the image decoder premultiplies; the renderer's own pictures are built so);
// the document blits rely on it and do not clamp, so a colour above its alpha would wrap.
#pragma once

#include <cstdint>

struct QuorlImage {
  uint8_t *pixels;  // owned; allocated with malloc; rows top to bottom
  uint32_t width;   // pixels
  uint32_t height;  // pixels
  uint64_t stride;  // bytes from one row to the next
};

// Frees the pixels and zeroes all four fields. A null or empty record is ignored.
void ynk_text_image_free(QuorlImage *image);
