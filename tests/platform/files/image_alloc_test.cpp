// Decoding pictures when an allocation fails: each allocation of a decode in turn is made to fail,
// and each run must end with an empty picture and leave no block behind. glibc's malloc family is
// wrapped in this program, so the test is skipped under AddressSanitizer, which brings its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/quorl_message.h"
#include "platform/files/quorl_image_decode.h"
#include "tests/common/alloc_wrap.h"
#include "tests/platform/files/image_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 6 x 4 gradient.
Bytes gradient() {
  Bytes rgba(6 * 4 * 4);
  for (uint32_t y = 0; y < 4; y++) {
    for (uint32_t x = 0; x < 6; x++) {
      uint8_t *p = &rgba[(y * 6 + x) * 4];
      p[0] = uint8_t(40 * x);
      p[1] = uint8_t(30 * y);
      p[2] = 128;
      p[3] = 255;
    }
  }
  return rgba;
}

// An 8 x 8 grey picture.
Bytes gradient_8x8() {
  Bytes rgba(8 * 8 * 4, 128);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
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
    const Bytes bytes = jpeg(6, 4, gradient(), k.orientation);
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

TEST(ImageAlloc, ASmallProgressiveJpegCannotClaimHundredsOfMegabytes) {
  if (!QUORL_TEST_WRAPS_MALLOC) GTEST_SKIP() << "AddressSanitizer owns the allocator";
  // An 8 x 8 progressive JPEG whose frame claims 8000 x 8000: its coefficients alone would take
  // 384 MB, over the bound, so libjpeg refuses before asking for them.
  Bytes bytes = jpeg(8, 8, gradient_8x8(), 0, false, false, true);
  for (size_t i = 2; i + 9 < bytes.size(); i++) {
    if (bytes[i] == 0xff && bytes[i + 1] == 0xc2) {
      bytes[i + 5] = bytes[i + 7] = uint8_t(8000 >> 8);
      bytes[i + 6] = bytes[i + 8] = uint8_t(8000 & 0xff);
      break;
    }
  }
  ASSERT_LT(bytes.size(), 2000u);
  char err[QUORL_MESSAGE_SIZE];
  QuorlImage image;
  alloc_wrap::peak = alloc_wrap::bytes;
  const long long before = alloc_wrap::bytes;
  EXPECT_EQ(quorl_image_decode(bytes.data(), bytes.size(), 0, &image, err), 0);
  EXPECT_STREQ(err, "the image needs more than 268435456 bytes to decode");
  EXPECT_LT(alloc_wrap::peak - before, 4ll << 20);
  EXPECT_EQ(alloc_wrap::bytes, before);
}

}  // namespace
