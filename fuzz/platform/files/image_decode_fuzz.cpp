// Fuzzes image decoding (JPEG, WebP, GIF, BMP and PNG headers and data) through the asset image
// hook, over a content source that serves the input, and directly at a small bound that drives
// the scaled decode and the reducer; each result is cover-resampled too. A decoded picture must
// be a well-formed premultiplied RGBA record within its bound. Inputs whose header claims more
// than a megapixel are measured and left out, so the fuzzer spends its time on the decoders'
// logic rather than on filling large pictures (the limit's refusals are unit-tested).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "platform/files/quorl_assets.h"
#include "platform/files/quorl_image_decode.h"

namespace {

struct Input {
  const uint8_t *data;
  size_t size;
  size_t at;
};

void *input_open(void *user, const char *, uint64_t *size_out, char *) {
  Input *in = static_cast<Input *>(user);
  in->at = 0;
  *size_out = in->size;
  return in;
}

int64_t input_read(void *handle, void *buffer, uint64_t length, char *) {
  Input *in = static_cast<Input *>(handle);
  uint64_t n = in->size - in->at < length ? in->size - in->at : length;
  if (n) std::memcpy(buffer, in->data + in->at, n);
  in->at += n;
  return int64_t(n);
}

void input_close(void *) {}

constexpr uint64_t FUZZ_MAX_PIXELS = 1048576;  // larger claims are skipped (see above)

// 1 when the input's header claims at most FUZZ_MAX_PIXELS (or cannot be measured at all).
int small_enough(const uint8_t *data, size_t size) {
  static int fd = memfd_create("quorl-image-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 1;
  if (size && pwrite(fd, data, size, 0) != ssize_t(size)) return 1;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int w = 0, h = 0;
  if (!quorl_image_measure_file(path, &w, &h, nullptr)) return 1;
  return uint64_t(w) * uint64_t(h) <= FUZZ_MAX_PIXELS;
}

}  // namespace

static void check(const QuorlImage &image, uint32_t max_side) {
  if (!image.pixels || image.width < 1 || image.height < 1 || image.width > max_side || image.height > max_side ||
      image.stride != uint64_t(image.width) * 4) {
    std::abort();
  }
  for (uint32_t y = 0; y < image.height; y++) {
    const uint8_t *row = image.pixels + y * image.stride;
    for (uint32_t x = 0; x < image.width; x++) {
      const uint8_t *p = row + 4 * x;
      if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) std::abort();  // premultiplied
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!small_enough(data, size)) return 0;
  Input input = {data, size, 0};
  QuorlAssetSource source = {&input, input_open, input_read, input_close};
  QuorlAssets *assets = quorl_assets_from_source(&source);
  if (!assets) return 0;
  static const int bounds[] = {0, 7};
  for (int max_side : bounds) {
    QuorlImage image;
    char err[QUORL_MESSAGE_SIZE] = "";
    int ok = max_side == 0 ? quorl_assets_image(assets, "input.bin", &image)
                           : quorl_image_decode(data, size, max_side, &image, err);
    if (!ok) {
      if (image.pixels || image.width || image.height || image.stride || (max_side && !err[0])) std::abort();
      continue;
    }
    check(image, max_side ? uint32_t(max_side) : uint32_t(QUORL_IMAGE_MAX_SIDE));
    QuorlImage cover;
    if (quorl_image_cover(&image, 5, 3, &cover)) {
      check(cover, 5);
      ynk_text_image_free(&cover);
    }
    ynk_text_image_free(&image);
  }
  quorl_assets_free(assets);
  return 0;
}
