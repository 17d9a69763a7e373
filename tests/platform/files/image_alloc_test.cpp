// Decoding pictures when an allocation fails: each allocation of a decode in turn is made to fail,
// and each run must end with an empty picture and leave no block behind. glibc's malloc family is
// wrapped in this program, so the test is skipped under AddressSanitizer, which brings its own.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/quorl_message.h"
#include "platform/files/quorl_image_decode.h"

#if defined(__SANITIZE_ADDRESS__)
#define IMAGE_WRAP_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGE_WRAP_MALLOC 0
#endif
#endif
#ifndef IMAGE_WRAP_MALLOC
#define IMAGE_WRAP_MALLOC 1
#endif

namespace {
long g_live = 0;        // blocks allocated and not yet freed
long g_countdown = -1;  // the allocation that fails: 1 is the next one; -1 none
bool g_failed = false;  // the armed allocation has failed

[[maybe_unused]] bool fail_now() {
  if (g_countdown < 0) return false;
  if (--g_countdown > 0) return false;
  g_countdown = -1;
  g_failed = true;
  return true;
}
}  // namespace

#if IMAGE_WRAP_MALLOC
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);

void *malloc(size_t size) {
  if (fail_now()) return nullptr;
  void *p = __libc_malloc(size);
  if (p) g_live++;
  return p;
}
void *calloc(size_t count, size_t size) {
  if (fail_now()) return nullptr;
  void *p = __libc_calloc(count, size);
  if (p) g_live++;
  return p;
}
void *realloc(void *p, size_t size) {
  if (fail_now()) return nullptr;
  void *r = __libc_realloc(p, size);
  if (!p && r) g_live++;
  return r;
}
void free(void *p) {
  if (p) g_live--;
  __libc_free(p);
}
}
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// The APP1 payload of a little-endian EXIF block whose IFD0 holds only the orientation tag.
Bytes exif_orientation(int orientation) {
  return {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // TIFF header, IFD0 at 8
          1, 0,                                                     // one entry
          0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0,
          0, 0, 0, 0};  // no next IFD
}

// A w x h RGB JPEG of a gradient with the EXIF orientation.
Bytes jpeg(uint32_t w, uint32_t h, int orientation) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  Bytes app1 = exif_orientation(orientation);
  jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
  Bytes row(size_t(w) * 3);
  while (c.next_scanline < h) {
    for (uint32_t x = 0; x < w; x++) {
      row[3 * x] = uint8_t(40 * x);
      row[3 * x + 1] = uint8_t(30 * c.next_scanline);
      row[3 * x + 2] = 128;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes b(out, out + size);
  std::free(out);
  return b;
}

TEST(ImageAlloc, DecodeFailsCleanlyAtEveryAllocation) {
  if (!IMAGE_WRAP_MALLOC) GTEST_SKIP() << "AddressSanitizer owns the allocator";
  struct Case {
    const char *what;
    int orientation;
    int max_side;
  } cases[] = {
      {"upright, reduced", 1, 3},
      {"turned, reduced", 6, 3},
      {"turned, full size", 8, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const Bytes bytes = jpeg(6, 4, k.orientation);
    for (long n = 1;; n++) {
      SCOPED_TRACE(n);
      char err[QUORL_MESSAGE_SIZE];
      QuorlImage image;
      long before = g_live;
      g_failed = false;
      g_countdown = n;
      int ok = quorl_image_decode(bytes.data(), bytes.size(), k.max_side, &image, err);
      g_countdown = -1;
      if (!g_failed) {  // every allocation of the decode has been failed once
        ASSERT_EQ(ok, 1) << err;
        EXPECT_NE(image.pixels, nullptr);
        ynk_text_image_free(&image);
        EXPECT_EQ(g_live, before);
        break;
      }
      if (ok) {
        ynk_text_image_free(&image);
      } else {
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_NE(err[0], 0);
      }
      EXPECT_EQ(g_live, before);
    }
  }
}

}  // namespace
