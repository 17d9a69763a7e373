// The picture record: its fixed layout and its one release.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "platform/files/quorl_image.h"

// Every subsystem fills the record field by field in this order.
static_assert(std::is_standard_layout_v<QuorlImage>);
static_assert(offsetof(QuorlImage, pixels) == 0);
static_assert(offsetof(QuorlImage, width) < offsetof(QuorlImage, height));
static_assert(offsetof(QuorlImage, height) < offsetof(QuorlImage, stride));
static_assert(sizeof(QuorlImage::stride) == 8);

TEST(PictureRecord, ReleaseFreesAndZeroes) {
  QuorlImage picture = {static_cast<uint8_t *>(std::malloc(3 * 4 * 2)), 3, 2, 12};
  ynk_text_image_free(&picture);
  EXPECT_EQ(picture.pixels, nullptr);
  EXPECT_EQ(picture.width, 0u);
  EXPECT_EQ(picture.height, 0u);
  EXPECT_EQ(picture.stride, 0u);
  // Released twice, an empty record and a null pointer: all harmless.
  ynk_text_image_free(&picture);
  QuorlImage empty = {};
  ynk_text_image_free(&empty);
  ynk_text_image_free(nullptr);
  // A mask: 1 byte a pixel with a padded stride.
  QuorlImage mask = {static_cast<uint8_t *>(std::malloc(8 * 5)), 5, 8, 8};
  ynk_text_image_free(&mask);
  EXPECT_EQ(mask.stride, 0u);
}
