// Fuzzes image decoding (JPEG, WebP, GIF, BMP and PNG headers and data) through the asset image
// hook, over a content source that serves the input, and directly at a small bound that drives
// the scaled decode and the reducer; each result is cover-resampled too. A decoded picture must
// be a well-formed premultiplied RGBA record within its bound. Pictures of any claimed size are
// tried, so the decoders' memory bounds and their large-picture paths are fuzzed too.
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
