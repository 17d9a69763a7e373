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
#include "tests/common/alloc_wrap.h"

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
  if (!QUORL_TEST_WRAPS_MALLOC) GTEST_SKIP() << "AddressSanitizer owns the allocator";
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
      long before = alloc_wrap::live;
      alloc_wrap::failed = false;
      alloc_wrap::countdown = n;
      int ok = quorl_image_decode(bytes.data(), bytes.size(), k.max_side, &image, err);
      alloc_wrap::countdown = -1;
      if (!alloc_wrap::failed) {  // every allocation of the decode has been failed once
        ASSERT_EQ(ok, 1) << err;
        EXPECT_NE(image.pixels, nullptr);
        ynk_text_image_free(&image);
        EXPECT_EQ(alloc_wrap::live, before);
        break;
      }
      if (ok) {
        ynk_text_image_free(&image);
      } else {
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_NE(err[0], 0);
      }
      EXPECT_EQ(alloc_wrap::live, before);
    }
  }
}

}  // namespace
