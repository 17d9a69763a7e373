// Image decoding: the size arithmetic, each format decoded from fixtures the test encodes itself
// (libjpeg-turbo, libwebp, our PNG writer, hand-written GIF and BMP, EXIF orientation tags written
// here), premultiplication, reduction, refusals, measuring files, and cover resampling.
#include "platform/files/quorl_image_decode.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <webp/encode.h>

#include "common/quorl_message.h"
#include "platform/files/quorl_assets.h"
#include "platform/files/quorl_image_decode_internal.h"
#include "platform/files/quorl_png.h"
#include "tests/platform/files/image_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- fixtures ----

// RGBA pixels of a w x h picture from a function of (x, y).
template <class F>
Bytes pixels(uint32_t w, uint32_t h, F f) {
  Bytes p(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      uint32_t c = f(x, y);  // 0xRRGGBBAA
      uint8_t *q = &p[(size_t(y) * w + x) * 4];
      q[0] = uint8_t(c >> 24);
      q[1] = uint8_t(c >> 16);
      q[2] = uint8_t(c >> 8);
      q[3] = uint8_t(c);
    }
  }
  return p;
}

void put32le(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// A lossless WebP; with an orientation, rewrapped as an extended file with an EXIF chunk.
Bytes webp(uint32_t w, uint32_t h, const Bytes &rgba, int orientation = 0) {
  uint8_t *out = nullptr;
  size_t size = WebPEncodeLosslessRGBA(rgba.data(), int(w), int(h), int(w * 4), &out);
  Bytes simple(out, out + size);
  WebPFree(out);
  if (!orientation) return simple;
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0};
  b.insert(b.end(), {0x08 | 0x10, 0, 0, 0});  // EXIF and alpha flags
  for (uint32_t v : {w - 1, h - 1}) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  b.insert(b.end(), simple.begin() + 12, simple.end());  // the VP8L chunk
  Bytes exif = exif_payload(orientation, false);
  exif.erase(exif.begin(), exif.begin() + 6);  // WebP's EXIF chunk holds the TIFF block itself
  b.insert(b.end(), {'E', 'X', 'I', 'F', 0, 0, 0, 0});
  put32le(b, b.size() - 4, uint32_t(exif.size()));
  b.insert(b.end(), exif.begin(), exif.end());
  if (exif.size() & 1) b.push_back(0);
  put32le(b, 4, uint32_t(b.size() - 8));
  return b;
}

Bytes read_file(const std::string &path) {
  Bytes b;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

// Scratch paths carry the process id: CTest runs the cases of this program side by side.
std::string scratch(const char *name) {
  return std::string(QUORL_BINARY_DIR) + "/" + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string &path, const Bytes &b) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// A PNG from our own writer.
Bytes png(uint32_t w, uint32_t h, const Bytes &rgba) {
  std::string path = scratch("image_decode_fixture.png");
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(quorl_png_write_rgba(path.c_str(), rgba.data(), w, h, 4, err), 1) << err;
  return read_file(path);
}

// A 32-bit bottom-up BMP (BI_RGB, B G R A).
Bytes bmp(uint32_t w, uint32_t h, const Bytes &rgba) {
  uint32_t data = w * h * 4;
  Bytes b(54 + data);
  b[0] = 'B';
  b[1] = 'M';
  put32le(b, 2, 54 + data);
  put32le(b, 10, 54);
  put32le(b, 14, 40);
  put32le(b, 18, w);
  put32le(b, 22, h);
  b[26] = 1;
  b[28] = 32;
  put32le(b, 34, data);
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      const uint8_t *p = &rgba[(size_t(y) * w + x) * 4];
      uint8_t *q = &b[54 + (size_t(h - 1 - y) * w + x) * 4];
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = p[3];
    }
  }
  return b;
}

// A GIF of palette indices (4 colours, 2-bit codes), index `transparent` transparent (-1: none).
// The LZW stream clears every two codes, so every code is 3 bits wide.
Bytes gif(uint32_t w, uint32_t h, const std::vector<uint8_t> &index, const uint32_t palette[4], int transparent) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0x81, 0, 0};
  for (int i = 0; i < 4; i++) b.insert(b.end(), {uint8_t(palette[i] >> 24), uint8_t(palette[i] >> 16), uint8_t(palette[i] >> 8)});
  if (transparent >= 0) b.insert(b.end(), {0x21, 0xf9, 4, 1, 0, 0, uint8_t(transparent), 0});
  b.insert(b.end(), {0x2c, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 2});
  Bytes codes;
  uint32_t acc = 0, bits = 0;
  auto emit = [&](uint32_t code) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      codes.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (size_t i = 0; i < index.size(); i++) {
    if (i % 2 == 0) emit(4);  // clear
    emit(index[i]);
  }
  emit(5);  // end
  if (bits) codes.push_back(uint8_t(acc));
  for (size_t at = 0; at < codes.size(); at += 255) {
    size_t n = codes.size() - at < 255 ? codes.size() - at : 255;
    b.push_back(uint8_t(n));
    b.insert(b.end(), codes.begin() + at, codes.begin() + at + n);
  }
  b.insert(b.end(), {0, 0x3b});
  return b;
}

struct Decoded {
  QuorlImage image = {};
  char err[QUORL_MESSAGE_SIZE] = "stale";
  int ok = 0;
  Decoded(const Bytes &b, int max_side = 0) { ok = quorl_image_decode(b.data(), b.size(), max_side, &image, err); }
  ~Decoded() { ynk_text_image_free(&image); }
  const uint8_t *at(uint32_t x, uint32_t y) const { return image.pixels + y * image.stride + x * 4; }
};

// ---- size arithmetic ----

TEST(ImageSizes, SubsampleFactorAndReducedSize) {
  static const struct {
    uint32_t larger;
    uint32_t factor;
  } factors[] = {{100, 1}, {2000, 1}, {4095, 1}, {4096, 2}, {8191, 2}, {8192, 4}, {16383, 4}, {16384, 8}, {65500, 8}};
  for (const auto &c : factors) {
    SCOPED_TRACE(c.larger);
    EXPECT_EQ(quorl_image_subsample(c.larger, 2048), c.factor);
  }
  static const struct {
    const char *name;
    uint32_t w, h, max, rw, rh;
  } sizes[] = {
      {"wide, factor 2", 4096, 1024, 2048, 2048, 512},
      {"fits whole", 2000, 100, 2048, 2000, 100},
      {"exactly the bound", 2048, 2048, 2048, 2048, 2048},
      {"2.5 rounds up to 3 (half away from zero)", 4096, 5, 2048, 2048, 3},
      {"1.5 rounds up to 2", 4096, 3, 2048, 2048, 2},
      {"1.25 rounds down", 4096, 2, 2048 + 512, 2560, 1},
      {"tall", 5, 4096, 2048, 3, 2048},
      {"682.67 rounds to 683", 3000, 1000, 2048, 2048, 683},
      {"never below 1", 10000, 1, 2048, 2048, 1},
      {"one past the bound", 2049, 1, 2048, 2048, 1},
  };
  for (const auto &c : sizes) {
    SCOPED_TRACE(c.name);
    uint32_t rw = 0, rh = 0;
    quorl_image_reduced_size(c.w, c.h, c.max, &rw, &rh);
    EXPECT_EQ(rw, c.rw);
    EXPECT_EQ(rh, c.rh);
  }
}

// ---- decoding ----

const uint32_t BLOCK_COLOURS[6] = {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffff00ff, 0x00ffffff, 0xffffffff};

// 24 x 16: 3 x 2 blocks of 8 pixels, each its own colour (block index bx + 3 by).
Bytes blocks() {
  return pixels(24, 16, [](uint32_t x, uint32_t y) { return BLOCK_COLOURS[x / 8 + 3 * (y / 8)]; });
}

bool near_colour(const uint8_t *p, uint32_t rgba, int tolerance) {
  for (int k = 0; k < 4; k++) {
    int want = int((rgba >> (24 - 8 * k)) & 0xff);
    if (std::abs(int(p[k]) - want) > tolerance) return false;
  }
  return true;
}

TEST(ImageDecode, OrientationTurnsPicturesUpright) {
  // For each orientation, the stored block (bx, by) that lands at display block (dx, dy).
  auto stored = [](int o, int dx, int dy, int *bx, int *by) {
    const int W = 3, H = 2;
    switch (o) {
      case 1: *bx = dx; *by = dy; break;
      case 2: *bx = W - 1 - dx; *by = dy; break;
      case 3: *bx = W - 1 - dx; *by = H - 1 - dy; break;
      case 4: *bx = dx; *by = H - 1 - dy; break;
      case 5: *bx = dy; *by = dx; break;
      case 6: *bx = dy; *by = H - 1 - dx; break;
      case 7: *bx = W - 1 - dy; *by = H - 1 - dx; break;
      default: *bx = W - 1 - dy; *by = dx; break;
    }
  };
  Bytes rgba = blocks();
  for (int format = 0; format < 2; format++) {
    for (int o = 1; o <= 8; o++) {
      for (int big = 0; big < (format == 0 ? 2 : 1); big++) {
        SCOPED_TRACE(std::string(format ? "webp" : "jpeg") + " orientation " + std::to_string(o) +
                     (big ? " big-endian" : ""));
        Bytes file = format ? webp(24, 16, rgba, o) : jpeg(24, 16, rgba, o, big != 0);
        Decoded d(file);
        ASSERT_EQ(d.ok, 1) << d.err;
        bool swap = o >= 5;
        ASSERT_EQ(d.image.width, swap ? 16u : 24u);
        ASSERT_EQ(d.image.height, swap ? 24u : 16u);
        EXPECT_EQ(d.image.stride, uint64_t(d.image.width) * 4);
        int dw = swap ? 2 : 3, dh = swap ? 3 : 2;
        for (int dy = 0; dy < dh; dy++) {
          for (int dx = 0; dx < dw; dx++) {
            int bx, by;
            stored(o, dx, dy, &bx, &by);
            EXPECT_TRUE(near_colour(d.at(dx * 8 + 4, dy * 8 + 4), BLOCK_COLOURS[bx + 3 * by], 6))
                << "display block " << dx << "," << dy;
          }
        }
        std::string path = scratch("image_decode_measure.bin");
        write_file(path, file);
        int w = -1, h = -1;
        char err[QUORL_MESSAGE_SIZE];
        EXPECT_EQ(quorl_image_measure_file(path.c_str(), &w, &h, err), 1) << err;
        EXPECT_EQ(w, swap ? 16 : 24);
        EXPECT_EQ(h, swap ? 24 : 16);
      }
    }
  }
}

TEST(ImageDecode, LargeJpegIsReducedThroughTheScaledDecode) {
  static const struct {
    const char *name;
    uint32_t w, h;
    int max_side;
    uint32_t rw, rh;
  } cases[] = {
      {"4096 x 1024: factor 2, 2048 x 512", 4096, 1024, 0, 2048, 512},
      {"2000 x 100 decodes whole", 2000, 100, 0, 2000, 100},
      {"64 x 16 at bound 16: factor 4", 64, 16, 16, 16, 4},
      {"64 x 20 at bound 24: factor 2, then reduced to 24 x 8 (7.5 rounds up)", 64, 20, 24, 24, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Left half orange, right half teal, so a reduction keeps the split.
    Bytes rgba = pixels(c.w, c.h, [&](uint32_t x, uint32_t) { return x < c.w / 2 ? 0xff8000ffu : 0x008080ffu; });
    Decoded d(jpeg(c.w, c.h, rgba), c.max_side);
    ASSERT_EQ(d.ok, 1) << d.err;
    EXPECT_EQ(d.image.width, c.rw);
    EXPECT_EQ(d.image.height, c.rh);
    EXPECT_TRUE(near_colour(d.at(0, 0), 0xff8000ff, 6));
    EXPECT_TRUE(near_colour(d.at(d.image.width - 1, d.image.height - 1), 0x008080ff, 6));
  }
}

TEST(ImageDecode, OtherJpegKinds) {
  Bytes rgba = blocks();
  Decoded progressive(jpeg(24, 16, rgba, 6, false, false, true));
  ASSERT_EQ(progressive.ok, 1) << progressive.err;
  EXPECT_EQ(progressive.image.width, 16u);
  // Adobe CMYK (inverted ink): full magenta and yellow, no cyan or black, is red.
  Bytes ink = pixels(8, 8, [](uint32_t, uint32_t) { return 0xff0000ffu; });  // C=255 M=0 Y=0 K=255
  Decoded cmyk(jpeg(8, 8, ink, 0, false, true));
  ASSERT_EQ(cmyk.ok, 1) << cmyk.err;
  EXPECT_TRUE(near_colour(cmyk.at(3, 3), 0xff0000ff, 6));
  Bytes grey = pixels(8, 8, [](uint32_t, uint32_t) { return 0x60000000u; });
  Decoded g(jpeg(8, 8, grey, 0, false, false, false, true));
  ASSERT_EQ(g.ok, 1) << g.err;
  EXPECT_TRUE(near_colour(g.at(3, 3), 0x606060ff, 2));
}

TEST(ImageDecode, PremultipliedAlphaAcrossFormats) {
  // Straight colours and what premultiplying gives, rounded to nearest: 1 * 128 / 255 is 1.
  static const struct {
    uint32_t straight, premultiplied;
  } px[] = {
      {0xc8643280, 0x64321980}, {0xff000001, 0x01000001}, {0x80800180, 0x40400180},
      {0x12345600, 0x00000000}, {0xffffffff, 0xffffffff}, {0x0a141e32, 0x02040632},
  };
  constexpr uint32_t N = sizeof px / sizeof px[0];
  Bytes rgba = pixels(N, 1, [&](uint32_t x, uint32_t) { return px[x].straight; });
  static const struct {
    const char *name;
    Bytes (*make)(uint32_t, uint32_t, const Bytes &);
    int tolerance;  // libwebp premultiplies with its own fixed-point step
  } formats[] = {
      {"png", png, 0},
      {"bmp", bmp, 0},
      {"webp", [](uint32_t w, uint32_t h, const Bytes &p) { return webp(w, h, p); }, 1},
  };
  for (const auto &f : formats) {
    SCOPED_TRACE(f.name);
    Decoded d(f.make(N, 1, rgba));
    ASSERT_EQ(d.ok, 1) << d.err;
    ASSERT_EQ(d.image.width, N);
    for (uint32_t x = 0; x < N; x++) {
      EXPECT_TRUE(near_colour(d.at(x, 0), px[x].premultiplied, f.tolerance)) << "pixel " << x;
    }
  }
  // GIF: the first frame, the transparent index fully clear.
  const uint32_t palette[4] = {0xff000000, 0x00ff0000, 0x0000ff00, 0x80808000};
  Decoded g(gif(4, 2, {0, 1, 2, 3, 3, 2, 1, 0}, palette, 3));
  ASSERT_EQ(g.ok, 1) << g.err;
  ASSERT_EQ(g.image.width, 4u);
  ASSERT_EQ(g.image.height, 2u);
  EXPECT_TRUE(near_colour(g.at(0, 0), 0xff0000ff, 0));
  EXPECT_TRUE(near_colour(g.at(2, 0), 0x0000ffff, 0));
  EXPECT_TRUE(near_colour(g.at(3, 0), 0x00000000, 0));
  EXPECT_TRUE(near_colour(g.at(0, 1), 0x00000000, 0));
  EXPECT_TRUE(near_colour(g.at(3, 1), 0xff0000ff, 0));
}

TEST(ImageDecode, ReductionAveragesPremultipliedBoxes) {
  // 4 x 2 reduced to bound 2: each output pixel is the rounded mean of a 2 x 2 box, taken after
  // premultiplying (so a clear pixel adds no colour).
  Bytes rgba = pixels(4, 2, [](uint32_t x, uint32_t y) {
    if (x < 2) return (x + y == 0) ? 0x03000000u | 0xffu : 0x000000ffu;  // red 3, 0, 0, 0
    return (x == 2 && y == 0) ? 0xffffff00u : 0xff0000ffu;              // one clear white, three red
  });
  static const struct {
    const char *name;
    Bytes (*make)(uint32_t, uint32_t, const Bytes &);
  } formats[] = {{"png", png}, {"bmp", bmp}};
  for (const auto &f : formats) {
    SCOPED_TRACE(f.name);
    Decoded d(f.make(4, 2, rgba), 2);
    ASSERT_EQ(d.ok, 1) << d.err;
    ASSERT_EQ(d.image.width, 2u);
    ASSERT_EQ(d.image.height, 1u);
    EXPECT_TRUE(near_colour(d.at(0, 0), 0x010000ff, 0));  // red 3/4 = 0.75 rounds to 1
    EXPECT_TRUE(near_colour(d.at(1, 0), 0xbf0000bf, 0));  // 765/4 = 191.25
  }
  // 4096 x 5 to 2048 x 3: the 2.5 rows round up.
  Decoded tall(bmp(4096, 5, pixels(4096, 5, [](uint32_t, uint32_t) { return 0x204060ffu; })));
  ASSERT_EQ(tall.ok, 1) << tall.err;
  EXPECT_EQ(tall.image.width, 2048u);
  EXPECT_EQ(tall.image.height, 3u);
  EXPECT_TRUE(near_colour(tall.at(2047, 2), 0x204060ff, 0));
}

// An 8 x 8 grey JPEG whose frame header claims w x h.
Bytes patched_jpeg(uint32_t w, uint32_t h, bool progressive = false) {
  Bytes b = jpeg(8, 8, pixels(8, 8, [](uint32_t, uint32_t) { return 0x808080ffu; }), 0, false, false, progressive);
  const uint8_t frame = progressive ? 0xc2 : 0xc0;
  for (size_t i = 2; i + 9 < b.size(); i++) {
    if (b[i] == 0xff && b[i + 1] == frame) {
      b[i + 5] = uint8_t(h >> 8);
      b[i + 6] = uint8_t(h);
      b[i + 7] = uint8_t(w >> 8);
      b[i + 8] = uint8_t(w);
      break;
    }
  }
  return b;
}

// Where the first scan's entropy-coded data begin (after the SOS segment).
size_t scan_data(const Bytes &b) {
  for (size_t i = 2; i + 4 < b.size(); i++) {
    if (b[i] == 0xff && b[i + 1] == 0xda) return i + 2 + ((size_t(b[i + 2]) << 8) | b[i + 3]);
  }
  return 0;
}

TEST(ImageDecode, JpegDataThatEndEarlyOrAreCorrupt) {
  auto noise = [](uint32_t x, uint32_t y) { return ((x * 73 + y * 151) * 2654435761u) | 0xffu; };
  const Bytes base = jpeg(64, 64, pixels(64, 64, noise));
  const Bytes prog = jpeg(64, 64, pixels(64, 64, noise), 0, false, false, true);
  // Progressive entropy-coded data with a run of 32 one bits (stuffed 0xff bytes): a code longer
  // than any Huffman table holds. (libjpeg-turbo's fast baseline path reads such codes as zero
  // without a word, so only its careful paths can tell.)
  Bytes corrupt = prog;
  size_t at = scan_data(prog) + 16;
  while (corrupt[at - 1] == 0xff) at++;
  for (int k = 0; k < 4; k++) corrupt[at + 2 * k] = 0xff, corrupt[at + 2 * k + 1] = 0x00;
  // Bytes that are not a marker between two markers: libjpeg skips them with a warning.
  Bytes extraneous = base;
  size_t sos = scan_data(base);
  while (sos > 2 && !(extraneous[sos - 1] == 0xda && extraneous[sos - 2] == 0xff)) sos--;
  extraneous.insert(extraneous.begin() + long(sos - 2), {0x12, 0x34, 0x56});
  static const struct {
    const char *name;
    Bytes bytes;
    const char *message;  // null: decodes
  } cases[] = {
      {"baseline cut in its data", Bytes(base.begin(), base.begin() + long(base.size() / 2)),
       "the image data end early"},
      {"progressive cut in its scans", Bytes(prog.begin(), prog.begin() + long(prog.size() / 2)),
       "the image data end early"},
      {"frame claims more than its data hold", patched_jpeg(65500, 1), "the image data end early"},
      {"corrupt entropy-coded data", corrupt, "the image data are corrupt"},
      {"progressive 8000 x 8000 from a few hundred bytes", patched_jpeg(8000, 8000, true),
       "the image needs more than 268435456 bytes to decode"},
      {"extraneous bytes before a marker", extraneous, nullptr},
      {"whole baseline", base, nullptr},
      {"whole progressive", prog, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d(c.bytes);
    if (!c.message) {
      EXPECT_EQ(d.ok, 1) << d.err;
      EXPECT_EQ(d.image.width, 64u);
      continue;
    }
    EXPECT_EQ(d.ok, 0);
    EXPECT_STREQ(d.err, c.message);
    EXPECT_EQ(d.image.pixels, nullptr);
  }
}

TEST(ImageDecode, Refusals) {
  const uint32_t palette[4] = {0, 0, 0, 0};
  Bytes big_gif = gif(2, 1, {0, 1}, palette, -1);
  big_gif[6] = big_gif[8] = 0x28;  // logical screen 9000 x 9000
  big_gif[7] = big_gif[9] = 0x23;
  Bytes big_png = png(1, 1, pixels(1, 1, [](uint32_t, uint32_t) { return 0u; }));
  for (int i = 16; i < 24; i += 4) {  // IHDR 10000 x 10000 (the CRC no longer matters: never decoded)
    big_png[i] = 0;
    big_png[i + 1] = 0;
    big_png[i + 2] = 0x27;
    big_png[i + 3] = 0x10;
  }
  Bytes good = jpeg(8, 8, pixels(8, 8, [](uint32_t, uint32_t) { return 0x808080ffu; }));
  Bytes damaged_png = png(2, 2, pixels(2, 2, [](uint32_t, uint32_t) { return 0x10203040u; }));
  damaged_png[damaged_png.size() - 20] ^= 0x55;  // inside IDAT: the CRC check refuses it
  std::string text = "hello, this is not a picture";
  static const struct {
    const char *name;
    Bytes bytes;
    const char *message;
  } cases[] = {
      {"empty", Bytes(), "no bytes"},
      {"text", Bytes(text.begin(), text.end()), "not an image this platform can decode"},
      {"JPEG signature only", Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 16}, "the image could not be decoded"},
      {"JPEG cut in its header", Bytes(good.begin(), good.begin() + 100), "the image could not be decoded"},
      {"JPEG over the pixel limit", patched_jpeg(8193, 8193), "the image is 8193x8193 pixels, over the limit of 67108864"},
      {"PNG over the pixel limit", big_png, "the image is 10000x10000 pixels, over the limit of 67108864"},
      {"PNG damaged", damaged_png, "the image could not be decoded"},
      {"GIF over the pixel limit", big_gif, "the image is 9000x9000 pixels, over the limit of 67108864"},
      {"RIFF that is not WebP", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P'},
       "the image could not be decoded"},
      {"BMP header only", Bytes{'B', 'M', 0, 0}, "the image could not be decoded"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d(c.bytes);
    EXPECT_EQ(d.ok, 0);
    EXPECT_STREQ(d.err, c.message);
    EXPECT_EQ(d.image.pixels, nullptr);
    EXPECT_EQ(d.image.width | d.image.height, 0u);
    EXPECT_EQ(d.image.stride, 0u);
  }
  char err[QUORL_MESSAGE_SIZE] = "stale";
  EXPECT_EQ(quorl_image_decode(good.data(), good.size(), 0, nullptr, err), 0);
  EXPECT_STREQ(err, "");
  QuorlImage out;
  EXPECT_EQ(quorl_image_decode(nullptr, 5, 0, &out, err), 0);
  EXPECT_STREQ(err, "no bytes");
}

TEST(ImageMeasure, FilesAndRefusals) {
  Bytes rgba = pixels(5, 3, [](uint32_t, uint32_t) { return 0x102030ffu; });
  const uint32_t palette[4] = {0, 0, 0, 0};
  Bytes zero_png = png(1, 1, rgba);
  for (int i = 16; i < 20; i++) zero_png[i] = 0;  // IHDR width 0
  std::string text = "not a picture";
  static const struct {
    const char *name;
    Bytes bytes;
    int w, h;
    const char *message;
  } cases[] = {
      {"png", png(5, 3, rgba), 5, 3, nullptr},
      {"jpeg", jpeg(5, 3, rgba), 5, 3, nullptr},
      {"jpeg turned", jpeg(5, 3, rgba, 8, true), 3, 5, nullptr},
      {"webp", webp(5, 3, rgba), 5, 3, nullptr},
      {"webp turned", webp(5, 3, rgba, 5), 3, 5, nullptr},
      {"gif", gif(5, 3, std::vector<uint8_t>(15, 1), palette, -1), 5, 3, nullptr},
      {"bmp", bmp(5, 3, rgba), 5, 3, nullptr},
      {"text", Bytes(text.begin(), text.end()), 0, 0, "not a picture this platform reads"},
      {"empty", Bytes(), 0, 0, "not a picture this platform reads"},
      {"png of width 0", zero_png, 0, 0, "a picture with no size"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = scratch("image_measure.bin");
    write_file(path, c.bytes);
    int w = -1, h = -1;
    char err[QUORL_MESSAGE_SIZE] = "stale";
    int ok = quorl_image_measure_file(path.c_str(), &w, &h, err);
    EXPECT_EQ(ok, c.message ? 0 : 1);
    EXPECT_STREQ(err, c.message ? c.message : "");
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  int w = -1, h = -1;
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(quorl_image_measure_file(scratch("no_such_picture.png").c_str(), &w, &h, err), 0);
  EXPECT_STREQ(err, "not a picture this platform reads");
  EXPECT_EQ(w, 0);
  EXPECT_EQ(quorl_image_measure_file(nullptr, nullptr, nullptr, err), 0);
}

// ---- asset hook ----

TEST(ImageAssetHook, ReadsDecodesAndReports) {
  std::string root = scratch("image_hook_root");
  ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/pics'").c_str()), 0);
  write_file(root + "/pics/turned.jpg", jpeg(24, 16, blocks(), 6));
  std::string text = "plain words";
  write_file(root + "/notes.txt", Bytes(text.begin(), text.end()));
  // Just over 32 MiB, sparse: refused by its size before anything is read.
  FILE *f = std::fopen((root + "/huge.png").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftruncate(fileno(f), off_t(QUORL_IMAGE_ASSET_CAP) + 1), 0);
  std::fclose(f);
  // Exactly 32 MiB is read, then refused by the decoder.
  f = std::fopen((root + "/cap.bin").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftruncate(fileno(f), off_t(QUORL_IMAGE_ASSET_CAP)), 0);
  std::fclose(f);

  QuorlAssets *assets = quorl_assets_create();
  ASSERT_NE(assets, nullptr);
  ASSERT_EQ(quorl_assets_add_root(assets, root.c_str()), 1);
  QuorlImageLoadHook hook = quorl_assets_image;
  static const struct {
    const char *name;
    const char *asset;
    int ok;
    const char *line;
  } cases[] = {
      {"a picture", "pics/turned.jpg", 1, ""},
      {"missing", "pics/none.png", 0, "[quorl-image] no root has pics/none.png\n"},
      {"climbing name", "../x.png", 0, "[quorl-image] a name that climbs out of its root: ../x.png\n"},
      {"over the cap", "huge.png", 0, "[quorl-image] huge.png is over its size cap\n"},
      {"at the cap, not a picture", "cap.bin", 0, "[quorl-image] cap.bin: not an image this platform can decode\n"},
      {"text", "notes.txt", 0, "[quorl-image] notes.txt: not an image this platform can decode\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlImage out = {reinterpret_cast<uint8_t *>(1), 1, 1, 4};  // overwritten, never freed
    testing::internal::CaptureStderr();
    int ok = hook(assets, c.asset, &out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(out.width, 16u);  // upright
      EXPECT_EQ(out.height, 24u);
      EXPECT_EQ(out.stride, 64u);
    } else {
      EXPECT_EQ(out.pixels, nullptr);
      EXPECT_EQ(out.width | out.height, 0u);
    }
    ynk_text_image_free(&out);
  }
  EXPECT_EQ(hook(assets, "pics/turned.jpg", nullptr), 0);
  quorl_assets_free(assets);
}

// ---- cover ----

TEST(ImageCover, CropsTheMiddleAndBoxAverages) {
  // 400 x 200: red outside the middle square; inside, R and G count 2 x 2 cells and B alternates.
  Bytes src = pixels(400, 200, [](uint32_t x, uint32_t y) {
    if (x < 100 || x >= 300) return 0xff0000ffu;
    return ((x - 100) / 2) << 24 | (y / 2) << 16 | ((x + y) % 2 ? 0xffu : 0u) << 8 | 0xffu;
  });
  QuorlImage in = {src.data(), 400, 200, 1600};
  QuorlImage out;
  ASSERT_EQ(quorl_image_cover(&in, 100, 100, &out), 1);
  EXPECT_EQ(out.width, 100u);
  EXPECT_EQ(out.stride, 400u);
  for (uint32_t i = 0; i < 100; i += 33) {
    for (uint32_t j = 0; j < 100; j += 33) {
      const uint8_t *p = out.pixels + i * out.stride + j * 4;
      EXPECT_EQ(p[0], j);
      EXPECT_EQ(p[1], i);
      EXPECT_EQ(p[2], 128);  // the mean 127.5 stored as trunc(127.5 + 0.5)
      EXPECT_EQ(p[3], 255);
    }
  }
  ynk_text_image_free(&out);
}

TEST(ImageCover, EnlargesBilinearly) {
  // 50 x 50 ramps (R = 4x, G = 4y) to 100 x 100: source positions (j + 0.5) / 2 - 0.5, clamped.
  Bytes src = pixels(50, 50, [](uint32_t x, uint32_t y) { return (4 * x) << 24 | (4 * y) << 16 | 0x80ffu; });
  QuorlImage in = {src.data(), 50, 50, 200};
  QuorlImage out;
  ASSERT_EQ(quorl_image_cover(&in, 100, 100, &out), 1);
  static const struct {
    uint32_t j, r;
  } cols[] = {{0, 0}, {1, 1}, {2, 3}, {3, 5}, {50, 99}, {98, 195}, {99, 196}};
  for (const auto &c : cols) {
    SCOPED_TRACE(c.j);
    const uint8_t *p = out.pixels + 7 * out.stride + c.j * 4;
    EXPECT_EQ(p[0], c.r);
    EXPECT_EQ(p[1], 13);  // row 7: 4 * 3.25 = 13
    EXPECT_EQ(p[2], 0x80);
    EXPECT_EQ(p[3], 0xff);
  }
  ynk_text_image_free(&out);
}

TEST(ImageCover, Refusals) {
  uint8_t px[16] = {};
  QuorlImage in = {px, 2, 2, 8};
  QuorlImage out = {px, 1, 1, 4};
  static const struct {
    const char *name;
    QuorlImage source;
    uint32_t w, h;
    int ok;
  } cases[] = {
      {"4097 wide", in, 4097, 1, 0},
      {"4097 high", in, 1, 4097, 0},
      {"4096 wide accepted", in, 4096, 1, 1},
      {"zero width", in, 0, 5, 0},
      {"empty source", {nullptr, 0, 0, 0}, 5, 5, 0},
      {"source without pixels", {nullptr, 2, 2, 8}, 5, 5, 0},
      {"source zero high", {px, 2, 0, 8}, 5, 5, 0},
      {"mask stride", {px, 2, 2, 2}, 5, 5, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quorl_image_cover(&c.source, c.w, c.h, &out), c.ok);
    EXPECT_EQ(out.pixels != nullptr, c.ok != 0);
    ynk_text_image_free(&out);
  }
  EXPECT_EQ(quorl_image_cover(nullptr, 5, 5, &out), 0);
  EXPECT_EQ(out.pixels, nullptr);
}

}  // namespace
