// Image decoding into the picture record: PNG through our own codec, JPEG through libjpeg-turbo
// (its 1/2, 1/4, 1/8 scaled decode as the subsample step, EXIF orientation from our own reader),
// WebP through libwebp, GIF (first frame) and BMP through stb_image. Every picture comes out
// premultiplied sRGB RGBA, upright, reduced so its larger side fits a bound (never enlarged).
// Also measures picture files, the asset image hook, and cover resampling.
#pragma once

#include <cstdint>

#include "platform/files/quorl_image.h"

constexpr int QUORL_IMAGE_MAX_SIDE = 2048;               // max side 0 means this
constexpr uint64_t QUORL_IMAGE_ASSET_CAP = 33554432ull;  // 32 MiB: the largest picture asset read
// Largest width x height a picture's header may claim (8192 x 8192, 256 MiB as RGBA), checked
// before any decoding so a small file cannot ask for gigabytes.
constexpr uint64_t QUORL_IMAGE_MAX_PIXELS = 67108864ull;
constexpr uint32_t QUORL_IMAGE_COVER_MAX = 4096;  // largest side cover resampling makes

// Loads a picture by name into *out: nonzero with a new picture, 0 with an empty one.
typedef int (*QuorlImageLoadHook)(void *context, const char *name, QuorlImage *out);

// The image-load hook over an asset store (context: the QuorlAssets): reads the named asset
// (at most 32 MiB) and decodes it with the default bound. 0 with an empty picture and one line on
// standard error on failure: "[quorl-image] <store's message>" or "[quorl-image] <name>: <message>".
int quorl_assets_image(void *assets, const char *name, QuorlImage *out);

// Decodes encoded bytes into a premultiplied RGBA picture with stride 4 x width whose sides are
// 1..max_side (0 or less: 2048), smaller pictures keeping their size. err's first byte is cleared
// and out zeroed first; a null out returns 0. 0 with a message in err (256 bytes, may be null):
// "no bytes", "not an image this platform can decode", "the image could not be decoded",
// "the image is WxH pixels, over the limit of N", "decoded to WxH, outside 1..M", "out of memory".
int quorl_image_decode(const uint8_t *bytes, uint64_t length, int max_side, QuorlImage *out, char *err);

// The displayed size of a picture file, width and height swapped for EXIF orientations 5 to 8,
// read from its header without decoding. Both outputs (may be null) are zeroed first and stay 0
// on failure: "not a picture this platform reads" or "a picture with no size".
int quorl_image_measure_file(const char *path, int *width, int *height, char *err);

// A new picture of exactly width x height (1..4096 each) that the source covers, centred and
// cropped: box averages when shrinking, bilinear otherwise; all four bytes alike, so premultiplied
// stays premultiplied. out is zeroed first. 0 for a null or empty source, a source whose stride is
// below 4 x width, a size out of range, or no memory.
int quorl_image_cover(const QuorlImage *source, uint32_t width, uint32_t height, QuorlImage *out);
