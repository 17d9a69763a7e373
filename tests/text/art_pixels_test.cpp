// The byte-plane primitives of text art: source-over, bilinear sampling, the box blur against a
// plain floor-division blur, the chamfer variants, and the fast soft dilation against the direct one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "text/ynk_art_internal.h"

namespace {

using namespace ynk_art;

// Byte-plane operations run on small planes and are checked against exact bytes worked by hand or
// against a slower, plainer calculation. The blurs and the chamfer work in place, so inputs are
// copied first wherever two runs must start alike. Callers supply the scratch planes, column sums
// and count tables, whose sizes follow from the plane size. Random-looking planes come from fixed
// seeds, so a failure repeats on the next run.
TEST(ArtOver, ExactBytes) {
  // Pixels hold colour already multiplied by alpha. In the last row a cover of 64 keeps 191/255 of
  // what lies below: blue is 64 + 100 * 191/255 = 139 and alpha is 64 + 128 * 191/255 = 160.
  static const struct {
    const char *name;
    uint8_t before[4];
    YNKColor color;
    unsigned coverage;
    uint8_t after[4];
  } cases[] = {
      {"opaque full cover", {0, 0, 0, 0}, {1, 0.5, 0.2, 1}, 255, {255, 128, 51, 255}},
      {"half alpha on clear", {0, 0, 0, 0}, {1, 0, 0, 0.5}, 255, {128, 0, 0, 128}},
      {"half coverage over white", {255, 255, 255, 255}, {0, 0, 0, 1}, 128, {127, 127, 127, 255}},
      {"zero alpha leaves it", {10, 20, 30, 40}, {1, 1, 1, 0}, 255, {10, 20, 30, 40}},
      {"zero coverage leaves it", {10, 20, 30, 40}, {1, 1, 1, 1}, 0, {10, 20, 30, 40}},
      {"quarter over half", {0, 0, 100, 128}, {1, 1, 1, 1}, 64, {64, 64, 139, 160}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The blend writes into its pixel, so it gets a copy and the table stays constant.
    uint8_t px[4] = {c.before[0], c.before[1], c.before[2], c.before[3]};
    over(px, c.color.r, c.color.g, c.color.b, c.color.a, c.coverage);
    for (int k = 0; k < 4; k++) EXPECT_EQ(px[k], c.after[k]) << k;
  }
}

TEST(ArtBilinear, InsideEdgesAndOutside) {
  // Whole coordinates fall on pixel centres, so (0.5, 0.5) is the mean of all four bytes, 138.75.
  // At x = -0.25 in the lower row, three quarters of 200 remain, 150.
  const uint8_t p[4] = {0, 100, 200, 255};  // 2 x 2
  EXPECT_DOUBLE_EQ(bilinear(p, 2, 2, 2, 0, 0), 0);
  EXPECT_DOUBLE_EQ(bilinear(p, 2, 2, 2, 1, 1), 255);
  EXPECT_DOUBLE_EQ(bilinear(p, 2, 2, 2, 0.5, 0), 50);
  EXPECT_DOUBLE_EQ(bilinear(p, 2, 2, 2, 0.5, 0.5), 138.75);
  EXPECT_DOUBLE_EQ(bilinear(p, 2, 2, 2, 1.5, 1), 127.5);  // the sample beyond counts 0
  EXPECT_DOUBLE_EQ(bilinear(p, 2, 2, 2, -1, 0), 0);
  EXPECT_DOUBLE_EQ(bilinear(p, 2, 2, 2, -0.25, 1), 150);
  // Neither 1e300 nor NaN can be converted to an integer index, so such coordinates have to be
  // turned away before any conversion.
  EXPECT_DOUBLE_EQ(bilinear(p, 2, 2, 2, 1e300, 0), 0);
  EXPECT_DOUBLE_EQ(bilinear(p, 2, 2, 2, NAN, 0), 0);
}

// One box pass along a line as worded: floor of the window sum over 2r + 1, zeros beyond the edge.
void box_line(std::vector<uint8_t> &v, size_t start, size_t step, size_t n, uint32_t r) {
  // The line is copied first because results overwrite it while later windows still need the old
  // values.
  std::vector<uint8_t> in(n);
  for (size_t i = 0; i < n; i++) in[i] = v[start + i * step];
  for (size_t i = 0; i < n; i++) {
    uint32_t sum = 0;
    // Signed 64-bit bounds let the window start below 0 when the radius is larger than the index.
    for (int64_t k = (int64_t)i - r; k <= (int64_t)i + r; k++)
      if (k >= 0 && k < (int64_t)n) sum += in[(size_t)k];
    // The divisor stays 2r + 1 at the edges too, so ink fades there: a lone 255 at radius 3
    // becomes 255 / 7 = 36.
    v[start + i * step] = (uint8_t)(sum / (2 * r + 1));
  }
}

// Three rounds, each doing all rows and then all columns. The order matters because every step
// drops its fraction. Channels are interleaved, so neighbours lie one pixel apart along a row and
// one full row apart down a column.
std::vector<uint8_t> plain_blur(std::vector<uint8_t> v, uint32_t w, uint32_t h, uint32_t r, int channels) {
  for (int pass = 0; pass < 3; pass++) {
    for (int c = 0; c < channels; c++) {
      for (uint32_t y = 0; y < h; y++) box_line(v, (size_t)y * w * channels + c, channels, w, r);
      for (uint32_t x = 0; x < w; x++) box_line(v, (size_t)x * channels + c, (size_t)w * channels, h, r);
    }
  }
  return v;
}

// A repeatable generator that relies on unsigned wrap-around. It drops the low 8 bits of the seed,
// which vary least, sets about zero_percent of the bytes to 0, and makes the rest 255 when x is
// odd or a mixed value when it is even.
std::vector<uint8_t> noise(size_t n, uint32_t seed, int zero_percent) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1664525u + 1013904223u;
    uint32_t x = seed >> 8;
    v[i] = (int)(x % 100) < zero_percent ? 0 : (x & 1 ? 255 : (uint8_t)(x >> 3));
  }
  return v;
}

TEST(ArtBlur, MatchesFloorDivisionBlur) {
  // The sizes include planes narrower than the window, where every sum runs past an edge.
  static const struct {
    const char *name;
    uint32_t w, h, r;
  } cases[] = {
      {"radius 1", 9, 7, 1},    {"radius wider than plane", 5, 4, 6}, {"radius 96 full plane", 40, 3, 96},
      {"one column", 1, 12, 2}, {"one pixel", 1, 1, 3},               {"radius 17", 50, 41, 17},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> src = noise((size_t)c.w * c.h, c.w * 31 + c.r, 30);
    std::vector<uint8_t> want = plain_blur(src, c.w, c.h, c.r, 1);
    std::vector<uint8_t> a = src, b = src, scratch(src.size());
    std::vector<uint32_t> sums(c.w);
    // The column sums are optional, and the result must be the same bytes with or without them.
    blur(a.data(), scratch.data(), c.w, c.h, c.r, sums.data());
    blur(b.data(), scratch.data(), c.w, c.h, c.r, nullptr);
    EXPECT_EQ(a, want);
    EXPECT_EQ(b, want);

    std::vector<uint8_t> rgba = noise((size_t)c.w * c.h * 4, c.h, 20);
    std::vector<uint8_t> want4 = plain_blur(rgba, c.w, c.h, c.r, 4);
    std::vector<uint8_t> scratch4(rgba.size());
    // The four-channel blur keeps one running sum per channel in each column.
    std::vector<uint32_t> sums4(4 * c.w);
    std::vector<uint8_t> got4 = rgba;
    blur_rgba(got4.data(), scratch4.data(), c.w, c.h, c.r, sums4.data());
    EXPECT_EQ(got4, want4);
  }
  // All-255 lines near the largest radius: the shift quotient must not round up.
  std::vector<uint8_t> full(300, 255), scratch(300);
  // At radius 96 the window holds 193 pixels, and 300 columns leave room for full windows in the
  // middle. There the sum is 193 * 255 = 49215, and the quotient must be exactly 255.
  std::vector<uint8_t> want = plain_blur(full, 300, 1, 96, 1);
  blur(full.data(), scratch.data(), 300, 1, 96, nullptr);
  EXPECT_EQ(full, want);
  // Radius 0 changes nothing.
  std::vector<uint8_t> same = noise(20, 5, 10), copy = same;
  blur(same.data(), scratch.data(), 5, 4, 0, nullptr);
  EXPECT_EQ(same, copy);
}

TEST(ArtChamfer, Variants) {
  // A 5 x 5 block of ink inside a 7 x 7 plane.
  const uint32_t w = 7, h = 7;
  // Ink starts at 10000, larger than any distance here, and background at 0. The passes lower each
  // ink pixel to its shortest path from the background, so the middle of the block ends at 3.
  std::vector<float> band(w * h, 0.0f);
  for (uint32_t y = 1; y < 6; y++)
    for (uint32_t x = 1; x < 6; x++) band[y * w + x] = 10000.0f;
  // Copied before the first call, which overwrites its plane.
  std::vector<float> jelly = band;
  chamfer(band.data(), w, h, CHAMFER_BAND);
  EXPECT_FLOAT_EQ(band[1 * w + 1], 1.0f);
  EXPECT_FLOAT_EQ(band[2 * w + 2], 2.0f);
  EXPECT_FLOAT_EQ(band[3 * w + 3], 3.0f);
  EXPECT_FLOAT_EQ(band[3 * w + 1], 1.0f);
  EXPECT_FLOAT_EQ(band[0], 0.0f);
  chamfer(jelly.data(), w, h, CHAMFER_JELLY);
  EXPECT_EQ(jelly, band);  // same steps here; only the precision of the diagonals differs

  // Band variant: ink touching the border starts at 1 there; interior-only variants keep borders.
  std::vector<float> edge(3 * 3, 10000.0f);
  edge[0] = 1.0f;  // the caller sets border starts; every pixel is visited
  // The same start serves both variants. One diagonal step costs 1.414214, so the far corner
  // becomes 1 + 2 * 1.414214 when borders are visited. The rounding variant visits only the centre
  // of a 3 x 3 plane and leaves that corner at 10000.
  std::vector<float> keep = edge;
  chamfer(edge.data(), 3, 3, CHAMFER_BAND);
  EXPECT_FLOAT_EQ(edge[4], 1.0f + 1.414214f);
  EXPECT_FLOAT_EQ(edge[8], 1.0f + 2 * 1.414214f);
  chamfer(keep.data(), 3, 3, CHAMFER_ROUND);
  EXPECT_FLOAT_EQ(keep[4], 1.0f + 1.414214f);
  EXPECT_FLOAT_EQ(keep[8], 10000.0f);
}

TEST(ArtDilation, SinglePixelBytes) {
  // rho 1: direct neighbours take full ink, diagonals weight 2 - sqrt 2, distance 2 nothing.
  const uint32_t w = 5, h = 5;
  std::vector<uint8_t> src(w * h, 0), dst(w * h), work(w * h);
  src[2 * w + 2] = 255;
  const uint8_t want[25] = {0, 0,   0,   0,   0,   //
                            0, 149, 255, 149, 0,   //
                            0, 255, 255, 255, 0,   //
                            0, 149, 255, 149, 0,   //
                            0, 0,   0,   0,   0};
  // The count table has one extra row and column, and its last entry holds the total for the whole
  // plane.
  std::vector<uint32_t> counts((w + 1) * (h + 1)), scratch(2 * w * h);
  count_table(src.data(), w, h, counts.data());
  EXPECT_EQ(counts[(h) * (w + 1) + w], 1u);
  // A weight is the radius plus 1 minus the distance, held between 0 and 1. A diagonal gives 2 -
  // 1.41421 = 0.58579, and times 255 that rounds to 149.
  grow_counted(src.data(), counts.data(), dst.data(), w, h, 1.0);
  for (int i = 0; i < 25; i++) EXPECT_EQ(dst[i], want[i]) << i;
  ASSERT_EQ(grow_fast(src.data(), dst.data(), w, h, 1.0, scratch.data()), 1);
  for (int i = 0; i < 25; i++) EXPECT_EQ(dst[i], want[i]) << i;
  // A partial pixel scales the weights: 100 at rho 0.5 gives 50 to its direct neighbours.
  src[2 * w + 2] = 100;
  ASSERT_EQ(grow_fast(src.data(), dst.data(), w, h, 0.5, scratch.data()), 1);
  EXPECT_EQ(dst[2 * w + 2], 100);
  EXPECT_EQ(dst[2 * w + 3], 50);
  EXPECT_EQ(dst[1 * w + 1], 9);  // diagonal weight 1.5 - sqrt 2 times 100 = 8.6
  EXPECT_EQ(dst[0], 0);
}

// Ink shapes the compositor meets: solid blobs with antialiased edges, sparse noise, dense noise.
std::vector<uint8_t> text_like(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> v(w * h, 0);
  for (int blob = 0; blob < 6; blob++) {
    seed = seed * 1103515245u + 12345u;
    double cx = (seed >> 8) % w, cy = (seed >> 16) % h, r = 1 + (seed >> 4) % 7;
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) {
        double d = std::hypot(x - cx, y - cy);
        // The edge fades over one pixel: full up to r - 0.5 from the centre, nothing from r + 0.5,
        // and 128 at exactly r.
        double cover = std::fmin(std::fmax(r + 0.5 - d, 0), 1) * 255;
        uint8_t b = (uint8_t)std::lround(cover);
        // Keeping the larger value stops a later blob's soft edge from thinning ink that is
        // already there.
        if (b > v[y * w + x]) v[y * w + x] = b;
      }
  }
  return v;
}

TEST(ArtDilation, FastEqualsDirect) {
  // Zero, fractional and whole radii are mixed, and 64 is larger than either side of the plane.
  static const double radii[] = {0, 0.3, 0.5, 1, 1.5, 1.7, 2.25, 3.4, 6, 8.8, 12.3, 24, 64};
  const uint32_t w = 61, h = 37;
  std::vector<std::vector<uint8_t>> sources = {
      text_like(w, h, 1), text_like(w, h, 7), noise(w * h, 3, 97), noise(w * h, 9, 40),
      std::vector<uint8_t>(w * h, 0), std::vector<uint8_t>(w * h, 255),
  };
  std::vector<uint8_t> direct(w * h), fast(w * h), plain(w * h);
  std::vector<uint32_t> counts((w + 1) * (h + 1)), work(2 * w * h);
  for (size_t s = 0; s < sources.size(); s++)
    for (double rho : radii) {
      SCOPED_TRACE(testing::Message() << "source " << s << " radius " << rho);
      count_table(sources[s].data(), w, h, counts.data());
      grow_counted(sources[s].data(), counts.data(), direct.data(), w, h, rho);
      // Without a count table the direct dilation must still give the same bytes.
      grow_counted(sources[s].data(), nullptr, plain.data(), w, h, rho);
      ASSERT_EQ(grow_fast(sources[s].data(), fast.data(), w, h, rho, work.data()), 1);
      EXPECT_EQ(plain, direct);
      for (size_t i = 0; i < fast.size(); i++) ASSERT_EQ(fast[i], direct[i]) << "pixel " << i;
    }
}

TEST(ArtGradient, StopsAndEnds) {
  YNKTextDesign d = ynk_text_recipe(0, 20, 1);
  // As long as no stops are set the colour runs from top to bottom, and positions outside 0 to 1
  // take the nearer end.
  d.style.top = {0, 0, 0, 1};
  d.style.bottom = {1, 0.5, 0, 1};
  EXPECT_EQ(gradient(&d, -3).r, 0);
  EXPECT_EQ(gradient(&d, 5).g, 0.5);
  EXPECT_DOUBLE_EQ(gradient(&d, 0.25).r, 0.25);
  // Stops replace top and bottom. Position 0.5 lies three quarters of the way from 0.2 to 0.6, so
  // green is 0.75. Before the first stop and after the last, the end colour holds.
  d.style.gradient_count = 3;
  d.style.gradient[0] = {0.2, {1, 0, 0, 1}};
  d.style.gradient[1] = {0.6, {0, 1, 0, 1}};
  d.style.gradient[2] = {0.8, {0, 0, 1, 0}};
  EXPECT_EQ(gradient(&d, 0.1).r, 1);
  EXPECT_DOUBLE_EQ(gradient(&d, 0.5).g, 0.75);
  EXPECT_DOUBLE_EQ(gradient(&d, 0.7).a, 0.5);
  EXPECT_EQ(gradient(&d, 0.9).b, 1);
}

}  // namespace
