// Release of the picture record.
#include "platform/files/quorl_image.h"

#include <cstdlib>

void ynk_text_image_free(QuorlImage *image) {
  if (!image) return;
  std::free(image->pixels);
  image->pixels = nullptr;
  image->width = 0;
  image->height = 0;
  image->stride = 0;
}
