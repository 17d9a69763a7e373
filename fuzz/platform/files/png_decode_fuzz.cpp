// Fuzz target: the PNG reader over arbitrary bytes. Every input must fail cleanly or give a
// picture of the size it claims.
#include <cstdint>
#include <cstdlib>

#include "platform/files/quorl_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QuorlPngImage image;
  char err[256];
  if (quorl_png_decode(data, size, &image, err)) {
    // Touch the last pixel: the buffer must hold the whole picture.
    volatile uint8_t last = image.pixels[uint64_t(image.width) * image.height * 4 - 1];
    (void)last;
    std::free(image.pixels);
  } else if (image.pixels || image.width || image.height || image.alpha || err[0] == 0) {
    std::abort();  // a failure leaves an empty record and says why
  }
  return 0;
}
