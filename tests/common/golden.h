// Pixel goldens of the tests: a picture is compared byte for byte with
// QUORL_TEST_DATA/goldens/<name>.png (the picture's bytes stored as they are: premultiplied RGBA,
// or a mask as grey). A missing golden fails. A mismatch writes <name>.actual.png and
// <name>.diff.png into golden-out/ under the test's working folder and names the first
// differing pixel. With QUORL_GOLDEN_UPDATE=1 the golden is written instead (review its diff
// before committing); scripts/text-goldens and scripts/render-goldens do that for their folders.
// Header-only, so each test program reads the goldens of its own data folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/quorl_image.h"
#include "platform/files/quorl_png.h"

namespace golden_detail {

// The picture as RGBA rows: RGBA pictures as they are, masks as opaque grey.
inline std::vector<uint8_t> rgba_of(const QuorlImage &p) {
  std::vector<uint8_t> out((size_t)p.width * p.height * 4);
  int mask = p.stride < (uint64_t)p.width * 4;
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t x = 0; x < p.width; x++) {
      uint8_t *o = &out[((size_t)y * p.width + x) * 4];
      const uint8_t *s = p.pixels + y * p.stride + (mask ? x : 4 * (size_t)x);
      if (mask) {
        o[0] = o[1] = o[2] = s[0];
        o[3] = 255;
      } else {
        std::memcpy(o, s, 4);
      }
    }
  return out;
}

inline std::string golden_path(const char *name) { return std::string(QUORL_TEST_DATA "/goldens/") + name + ".png"; }

}  // namespace golden_detail

inline ::testing::AssertionResult golden_match(const char *name, const QuorlImage &picture) {
  using golden_detail::golden_path;
  using golden_detail::rgba_of;
  if (picture.pixels == nullptr || picture.width == 0 || picture.height == 0)
    return ::testing::AssertionFailure() << name << ": no picture to compare";
  std::vector<uint8_t> got = rgba_of(picture);
  const char *update = std::getenv("QUORL_GOLDEN_UPDATE");
  char err[256];
  if (update != nullptr && std::strcmp(update, "1") == 0) {
    mkdir(QUORL_TEST_DATA "/goldens", 0755);
    if (!quorl_png_write_rgba(golden_path(name).c_str(), got.data(), picture.width, picture.height, 4, err))
      return ::testing::AssertionFailure() << name << ": cannot write the golden: " << err;
    return ::testing::AssertionSuccess() << name << ": golden written";
  }
  QuorlPngImage want = {};
  if (!quorl_png_read(golden_path(name).c_str(), &want, err))
    return ::testing::AssertionFailure() << name << ": no golden at " << golden_path(name) << " (" << err
                                         << "); make it with QUORL_GOLDEN_UPDATE=1 and review it";
  std::string problem;
  if (want.width != picture.width || want.height != picture.height) {
    problem = "size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + ", golden " +
              std::to_string(want.width) + "x" + std::to_string(want.height);
  } else {
    for (size_t i = 0; i < got.size() && problem.empty(); i++)
      if (got[i] != want.pixels[i]) {
        size_t px = i / 4;
        const uint8_t *g = &got[px * 4], *w = &want.pixels[px * 4];
        problem = "first differing pixel (" + std::to_string(px % picture.width) + ", " +
                  std::to_string(px / picture.width) + "): got " + std::to_string(g[0]) + " " + std::to_string(g[1]) +
                  " " + std::to_string(g[2]) + " " + std::to_string(g[3]) + ", golden " + std::to_string(w[0]) + " " +
                  std::to_string(w[1]) + " " + std::to_string(w[2]) + " " + std::to_string(w[3]);
      }
  }
  if (problem.empty()) {
    std::free(want.pixels);
    return ::testing::AssertionSuccess();
  }
  // The actual picture, and the difference: red where bytes differ (brighter for larger
  // differences), the golden's alpha as grey elsewhere.
  mkdir("golden-out", 0755);
  std::string base = std::string("golden-out/") + name;
  quorl_png_write_rgba((base + ".actual.png").c_str(), got.data(), picture.width, picture.height, 4, err);
  std::vector<uint8_t> diff(got.size(), 0);
  for (size_t px = 0; px < got.size() / 4; px++) {
    uint32_t x = px % picture.width, y = (uint32_t)(px / picture.width);
    int worst = 0;
    const uint8_t *w = (x < want.width && y < want.height) ? &want.pixels[((size_t)y * want.width + x) * 4] : nullptr;
    for (int k = 0; k < 4; k++) worst = std::max(worst, std::abs(got[px * 4 + k] - (w != nullptr ? w[k] : 0)));
    uint8_t *o = &diff[px * 4];
    if (worst > 0) {
      o[0] = (uint8_t)std::min(255, 128 + worst);
    } else {
      o[0] = o[1] = o[2] = (uint8_t)(got[px * 4 + 3] / 3);
    }
    o[3] = 255;
  }
  quorl_png_write_rgba((base + ".diff.png").c_str(), diff.data(), picture.width, picture.height, 4, err);
  std::free(want.pixels);
  char cwd[1024] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  return ::testing::AssertionFailure() << name << ": " << problem << "; wrote " << cwd << "/" << base
                                       << ".actual.png and .diff.png";
}
