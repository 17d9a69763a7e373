// The memory a PNG decode holds, measured through the wrapped malloc family: a small file whose
// raw samples are far larger than its RGBA output must cost the output, two rows and zlib's
// state, never its raw size. Skipped under AddressSanitizer, which brings its own allocator.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "platform/files/quorl_png.h"
#include "tests/common/alloc_wrap.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void chunk(Bytes &file, const char *type, const Bytes &data) {
  put32(file, uint32_t(data.size()));
  size_t at = file.size();
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), data.begin(), data.end());
  put32(file, uint32_t(crc32(0, &file[at], uInt(data.size() + 4))));
}

// A w x h 16-bit RGBA file (8 raw bytes a pixel, twice its RGBA output) of one grey level, each
// row under filter none, deflated a row at a time so the file is small and made quickly.
Bytes grey16(uint32_t w, uint32_t h, uint8_t level) {
  Bytes row(1 + size_t(w) * 8, level);
  row[0] = 0;
  z_stream z = {};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  Bytes idat(1 << 20);
  z.next_out = idat.data();
  z.avail_out = uInt(idat.size());
  for (uint32_t y = 0; y < h; y++) {
    z.next_in = row.data();
    z.avail_in = uInt(row.size());
    EXPECT_EQ(deflate(&z, y + 1 == h ? Z_FINISH : Z_NO_FLUSH), y + 1 == h ? Z_STREAM_END : Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
  }
  idat.resize(z.total_out);
  deflateEnd(&z);
  Bytes header;
  put32(header, w);
  put32(header, h);
  header.insert(header.end(), {16, 6, 0, 0, 0});
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  chunk(file, "IHDR", header);
  chunk(file, "IDAT", idat);
  chunk(file, "IEND", {});
  return file;
}

TEST(PngPeak, DecodeHoldsTheOutputAndTwoRows) {
  if (!QUORL_TEST_WRAPS_MALLOC) GTEST_SKIP() << "AddressSanitizer owns the allocator";
  const uint32_t w = 2048, h = 2048;  // 32 MiB of raw samples for 16 MiB of output
  const Bytes file = grey16(w, h, 0x9c);
  ASSERT_LT(file.size(), 200000u);
  const long long output = 4ll * w * h, rows = 2ll * (1 + 8ll * w);
  const long long zlib_state = 64 * 1024;  // its inflate state and 32 KiB window, with room
  alloc_wrap::peak = alloc_wrap::bytes;
  const long long before = alloc_wrap::bytes;
  QuorlPngImage image = {};
  char err[256] = "";
  ASSERT_EQ(quorl_png_decode(file.data(), file.size(), &image, err), 1) << err;
  const long long peak = alloc_wrap::peak - before;
  EXPECT_GE(peak, output);
  EXPECT_LE(peak, output + rows + zlib_state);
  EXPECT_EQ(image.width, w);
  EXPECT_EQ(image.height, h);
  EXPECT_EQ(image.pixels[0], 0x9c);
  EXPECT_EQ(image.pixels[4ull * w * h - 1], 0x9c);
  std::free(image.pixels);
  EXPECT_EQ(alloc_wrap::bytes, before);
}

}  // namespace
