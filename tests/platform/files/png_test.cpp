// PNG codec: our writer against libpng's reader, libpng's writer against our reader, hand-built
// files for every refusal, and the transparency, filter and limit rules.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files_support.h"
#include "platform/files/quorl_deflate.h"
#include "platform/files/quorl_png.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v most significant byte first, the order PNG uses for lengths, sizes and CRCs:
// 0x01020304 goes in as 1, 2, 3, 4.
void put32(Bytes &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// One chunk as png_of writes it. The type must be four characters, because png_of copies it as it
// stands into a field that readers take to be four bytes wide.
struct Chunk {
  std::string type;
  Bytes data;
  // Spoils the stored CRC and leaves the length, type and data right, so a refusal can come from
  // the CRC check alone.
  bool bad_crc = false;
};

// Frames the chunks behind the PNG signature in the order given. It adds, sorts and checks
// nothing, so a test can leave out IHDR or IEND, or put a chunk after IEND, and still get correct
// lengths and CRCs.
Bytes png_of(const std::vector<Chunk> &chunks) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const Chunk &c : chunks) {
    put32(b, uint32_t(c.data.size()));
    // Type and data are joined first because the CRC covers both of them but not the length
    // written before them.
    Bytes typed(c.type.begin(), c.type.end());
    typed.insert(typed.end(), c.data.begin(), c.data.end());
    b.insert(b.end(), typed.begin(), typed.end());
    uint32_t crc = uint32_t(crc32(0, typed.data(), uInt(typed.size())));
    put32(b, c.bad_crc ? crc ^ 1 : crc);
  }
  return b;
}

// Builds the 13 bytes of IHDR data: two 4-byte sizes, then depth, colour type, compression method,
// filter method (fixed at 0) and interlace. The arguments end with interlace and then method, the
// reverse of their order in the file. Values are not checked, so the refusal tests can pass bad
// ones.
Bytes ihdr(uint32_t w, uint32_t h, int depth, int colour, int interlace = 0, int method = 0) {
  Bytes b;
  put32(b, w);
  put32(b, h);
  b.push_back(uint8_t(depth));
  b.push_back(uint8_t(colour));
  b.push_back(uint8_t(method));
  b.push_back(0);
  b.push_back(uint8_t(interlace));
  return b;
}

// Compresses raw into one complete zlib stream, header and check value included. compressBound
// gives the worst-case size, and compress2 then sets n to the real one. The level must stay 6:
// reference_file compares the writer's output with this stream byte for byte.
Bytes zlib_of(const Bytes &raw) {
  uLongf n = compressBound(uLong(raw.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6), Z_OK);
  out.resize(n);
  return out;
}

// A whole file of one IHDR, optional extra chunks before the data, one IDAT of raw rows, IEND.
Bytes simple_png(const Bytes &header, const Bytes &raw, const std::vector<Chunk> &extra = {}, bool iend = true) {
  std::vector<Chunk> chunks = {{"IHDR", header}};
  // The extra chunks go between IHDR and IDAT, where PLTE and tRNS have to stand to affect the
  // pixels.
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  chunks.push_back({"IDAT", zlib_of(raw)});
  if (iend) chunks.push_back({"IEND", {}});
  return png_of(chunks);
}

// Runs one decode in its constructor and frees the pixels with the object. The image starts
// zeroed, so after a refusal that leaves pixels null the destructor's free does nothing. Check ok
// before using pixels().
struct Decoded {
  int ok;
  QuorlPngImage image;
  char err[256];
  Decoded(const Bytes &b) : image{}, err{} { ok = quorl_png_decode(b.data(), b.size(), &image, err); }
  ~Decoded() { std::free(image.pixels); }
  Bytes pixels() const { return Bytes(image.pixels, image.pixels + 4ull * image.width * image.height); }
};

// libpng writes rows (already in the file's sample layout) with the given colour type and depth.
bool libpng_write(const std::string &path, uint32_t w, uint32_t h, int depth, int colour, const Bytes &rows,
                  const std::vector<png_color> &palette = {}, const Bytes &trans = {}) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given, libpng reports an error by jumping back here. The structures and
  // the file are then released and the caller sees false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette is set before the alphas that refer to its entries, and both before
  // png_write_info, which writes the chunks that come ahead of the image data.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  // The last argument, the single transparent colour of grey and RGB files, is null, so trans
  // serves palette images only, with one alpha per entry from index 0.
  if (!trans.empty()) png_set_tRNS(png, info, trans.data(), int(trans.size()), nullptr);
  png_write_info(png, info);
  // Dividing the buffer by the height gives the row size without knowing the sample layout: one
  // row of two 16-bit grey pixels is 4 / 1 = 4 bytes. The buffer must therefore hold exactly h
  // equal rows.
  size_t row_bytes = rows.size() / h;
  for (uint32_t y = 0; y < h; y++) png_write_row(png, rows.data() + y * row_bytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at fclose, so its result counts as part of the write.
  return fclose(f) == 0;
}

// libpng reads a file as 8-bit RGBA.
bool libpng_read_rgba(const std::string &path, uint32_t *w, uint32_t *h, Bytes *pixels) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Beginning the read fills in the file's own format. Replacing it here asks libpng to convert,
  // and it must happen before PNG_IMAGE_SIZE, which works out the buffer size from the format. A
  // file without alpha comes back with alpha 255.
  image.format = PNG_FORMAT_RGBA;
  pixels->assign(PNG_IMAGE_SIZE(image), 0);
  bool ok = png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
  *w = image.width;
  *h = image.height;
  png_image_free(&image);
  return ok;
}

// Makes a repeatable RGBA picture whose four channels vary differently, with values wrapping at
// 256: red at x = 36, y = 22 is 274 - 256 = 18. Alpha falls by 3 a column, reaches 0 at x = 85 and
// wraps to 253 at x = 86, so a writer or reader that mishandles alpha shows up.
Bytes test_pattern(uint32_t w, uint32_t h) {
  Bytes p(4ull * w * h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *q = &p[4ull * (y * w + x)];
      q[0] = uint8_t(x * 7 + y);
      q[1] = uint8_t(y * 13);
      q[2] = uint8_t((x ^ y) * 5);
      q[3] = uint8_t(255 - x * 3);
    }
  return p;
}

}  // namespace

// Checks the writer against an independent reader first, so that an error shared by our writer and
// our reader cannot hide. All cases write the same path, so the later ones also replace an
// existing file.
TEST(PngWrite, LibpngReadsWhatWeWrite) {
  ScratchDir dir;
  static const struct {
    const char *name;
    uint32_t w, h, channels;
  } cases[] = {{"1x1 rgba", 1, 1, 4}, {"37x23 rgba", 37, 23, 4}, {"37x23 rgb", 37, 23, 3}, {"wide row", 300, 2, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes pixels = test_pattern(c.w, c.h);
    std::string path = dir / "out.png";
    char err[256] = "";
    ASSERT_EQ(quorl_png_write_rgba(path.c_str(), pixels.data(), c.w, c.h, c.channels, err), 1) << err;
    EXPECT_EQ(temporaries(dir), 0);
    uint32_t w = 0, h = 0;
    Bytes theirs;
    ASSERT_TRUE(libpng_read_rgba(path, &w, &h, &theirs));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    Bytes expected = pixels;
    // The input has 4 bytes a pixel even for three channels. The alpha is then not stored, so both
    // readers must give 255 where the pattern had other values.
    if (c.channels == 3)
      for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
    EXPECT_EQ(theirs, expected);
    // And our reader agrees.
    QuorlPngImage mine = {};
    ASSERT_EQ(quorl_png_read(path.c_str(), &mine, err), 1) << err;
    EXPECT_EQ(Bytes(mine.pixels, mine.pixels + expected.size()), expected);
    // The flag follows the kind of file and not the pixel values: the 1x1 RGBA case has a single
    // pixel of alpha 255 and still expects 1.
    EXPECT_EQ(mine.alpha, c.channels == 4 ? 1 : 0);
    std::free(mine.pixels);
  }
}

TEST(PngRead, DecodesEveryKindLibpngWrites) {
  ScratchDir dir;
  // Two pixels a case: the file's samples and the RGBA we must give.
  static const struct {
    const char *name;
    int depth, colour;
    // 16-bit samples are given high byte first, and the decoder keeps the high byte without
    // rounding: 0x02bb must give 2, although 0x02bb / 257 is about 2.7.
    Bytes row;
    Bytes rgba;
    bool alpha;
  } cases[] = {
      {"grey 8", 8, PNG_COLOR_TYPE_GRAY, {10, 200}, {10, 10, 10, 255, 200, 200, 200, 255}, false},
      {"grey 16", 16, PNG_COLOR_TYPE_GRAY, {0x12, 0x34, 0xfe, 0x01}, {0x12, 0x12, 0x12, 255, 0xfe, 0xfe, 0xfe, 255}, false},
      {"rgb 8", 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}, false},
      {"rgb 16", 16, PNG_COLOR_TYPE_RGB, {1, 9, 2, 9, 3, 9, 4, 0, 5, 0, 6, 0}, {1, 2, 3, 255, 4, 5, 6, 255}, false},
      {"grey alpha 8", 8, PNG_COLOR_TYPE_GRAY_ALPHA, {50, 128, 60, 0}, {50, 50, 50, 128, 60, 60, 60, 0}, true},
      {"grey alpha 16", 16, PNG_COLOR_TYPE_GRAY_ALPHA, {50, 1, 128, 2, 60, 3, 0, 4}, {50, 50, 50, 128, 60, 60, 60, 0}, true},
      {"rgba 8", 8, PNG_COLOR_TYPE_RGBA, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, true},
      {"rgba 16", 16, PNG_COLOR_TYPE_RGBA, {1, 0xaa, 2, 0xbb, 3, 0xcc, 4, 0xdd, 5, 0, 6, 0, 7, 0, 8, 0},
       {1, 2, 3, 4, 5, 6, 7, 8}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / "in.png";
    ASSERT_TRUE(libpng_write(path, 2, 1, c.depth, c.colour, c.row));
    QuorlPngImage image = {};
    char err[256] = "";
    ASSERT_EQ(quorl_png_read(path.c_str(), &image, err), 1) << err;
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(Bytes(image.pixels, image.pixels + 8), c.rgba);
    EXPECT_EQ(image.alpha, c.alpha ? 1 : 0);
    // After a successful read the pixels belong to the caller and are released with free.
    std::free(image.pixels);
  }
}

TEST(PngRead, LibpngPaletteWithShortTransparency) {
  // Three entries, two alphas: entry 2 stays opaque; index 5 lies past the palette: opaque black.
  ScratchDir dir;
  std::string path = dir / "palette.png";
  std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ASSERT_TRUE(libpng_write(path, 4, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 5}, palette, {0, 100}));
  QuorlPngImage image = {};
  char err[256] = "";
  ASSERT_EQ(quorl_png_read(path.c_str(), &image, err), 1) << err;
  // Transparency changes the alpha and leaves the colour: index 0 has alpha 0 but must still give
  // 255, 0, 0 and not black.
  Bytes expected = {255, 0, 0, 0, 0, 255, 0, 100, 0, 0, 255, 255, 0, 0, 0, 255};
  EXPECT_EQ(Bytes(image.pixels, image.pixels + 16), expected);
  EXPECT_EQ(image.alpha, 1);
  std::free(image.pixels);
}

TEST(PngRead, LargerPictureMatchesLibpng) {
  // Every filter type appears in libpng's output of a varied picture; compare whole pictures.
  ScratchDir dir;
  std::string path = dir / "big.png";
  const uint32_t w = 97, h = 61;
  Bytes pixels = test_pattern(w, h);
  ASSERT_TRUE(libpng_write(path, w, h, 8, PNG_COLOR_TYPE_RGBA, pixels));
  QuorlPngImage image = {};
  char err[256] = "";
  ASSERT_EQ(quorl_png_read(path.c_str(), &image, err), 1) << err;
  EXPECT_EQ(Bytes(image.pixels, image.pixels + pixels.size()), pixels);
  std::free(image.pixels);
}

TEST(PngRead, TransparencyAndChunkRules) {
  Bytes grey_row = {0, 0, 7, 0};  // filter none; grey 0, 7, 0
  // For grey, tRNS names one 16-bit sample and not a list of alphas. Here it is 0, so the two
  // pixels of grey 0 become transparent and grey 7 stays opaque.
  Decoded grey(simple_png(ihdr(3, 1, 8, 0), grey_row, {{"tRNS", {0, 0}}}));
  ASSERT_EQ(grey.ok, 1) << grey.err;
  EXPECT_EQ(grey.pixels(), (Bytes{0, 0, 0, 0, 7, 7, 7, 255, 0, 0, 0, 0}));
  EXPECT_EQ(grey.image.alpha, 1);

  // A tRNS too short for RGB leaves black as the transparent colour but still sets the flag.
  Bytes rgb_row = {0, 0, 0, 0, 1, 2, 3};
  Decoded rgb(simple_png(ihdr(2, 1, 8, 2), rgb_row, {{"tRNS", {0, 1}}}));
  ASSERT_EQ(rgb.ok, 1) << rgb.err;
  EXPECT_EQ(rgb.pixels(), (Bytes{0, 0, 0, 0, 1, 2, 3, 255}));
  EXPECT_EQ(rgb.image.alpha, 1);

  // A 16-bit RGB transparent colour compares all sixteen bits.
  Bytes rgb16_row = {0, 0, 1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 4};
  Decoded rgb16(simple_png(ihdr(2, 1, 16, 2), rgb16_row, {{"tRNS", {0, 1, 0, 2, 0, 3}}}));
  ASSERT_EQ(rgb16.ok, 1) << rgb16.err;
  // The pixels are (1, 2, 3) and (1, 2, 4) in 16 bits, and both become 0, 0, 0 in 8 bits. Only the
  // first matches tRNS, so the comparison has to use the full samples, before they are narrowed.
  EXPECT_EQ(rgb16.pixels(), (Bytes{0, 0, 0, 0, 0, 0, 0, 255}));

  // Missing IEND with complete data decodes; unknown chunks are skipped.
  Decoded no_end(simple_png(ihdr(3, 1, 8, 0), grey_row, {{"tEXt", {'a', 0, 'b'}}}, false));
  ASSERT_EQ(no_end.ok, 1) << no_end.err;
  // Grey without tRNS has no transparency, so the flag stays 0. This is the counterpart of the
  // first case, which uses the same row.
  EXPECT_EQ(no_end.image.alpha, 0);

  // Image data split over several IDAT chunks.
  Bytes z = zlib_of(grey_row);
  // The cut falls just after the 2-byte zlib header and one byte of compressed data, so the
  // decoder has to carry its inflate state from one IDAT chunk to the next.
  Bytes first(z.begin(), z.begin() + 3), rest(z.begin() + 3, z.end());
  Decoded split(png_of({{"IHDR", ihdr(3, 1, 8, 0)}, {"IDAT", first}, {"IDAT", rest}, {"IEND", {}}}));
  EXPECT_EQ(split.ok, 1) << split.err;
}

TEST(PngRead, FiltersMatchThePredictors) {
  // Two RGB rows: row 0 sub, row 1 each of up, average and Paeth over the same residuals.
  static const struct {
    const char *name;
    uint8_t filter;
    Bytes second;  // expected second row, RGB
  } cases[] = {
      {"none", 0, {5, 5, 5, 5, 5, 5}},
      {"sub", 1, {5, 5, 5, 10, 10, 10}},
      {"up", 2, {15, 25, 35, 45, 55, 65}},
      // average: left (0 at the start) + above, halved: (0+10)/2+5, (0+20)/2+5, (0+30)/2+5, then
      // (left 10 + above 40)/2 + 5 = 30, (15+50)/2+5 = 37, (20+60)/2+5 = 45
      {"average", 3, {10, 15, 20, 30, 37, 45}},
      // Paeth of the first pixel: only above is non-zero, so above; then left, above, upper left.
      {"paeth", 4, {15, 25, 35, 45, 55, 65}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Row 0 uses filter 1 (sub): 10, 20, 30 stand as they are, then 30 + 10, 30 + 20 and 30 + 30
    // give 40, 50, 60. Row 1 has a residual of 5 in each byte, so each expected value is the
    // prediction plus 5.
    Bytes raw = {1, 10, 20, 30, 30, 30, 30, c.filter, 5, 5, 5, 5, 5, 5};
    Decoded d(simple_png(ihdr(2, 2, 8, 2), raw));
    ASSERT_EQ(d.ok, 1) << d.err;
    Bytes px = d.pixels();
    EXPECT_EQ((Bytes{px[0], px[1], px[2], px[4], px[5], px[6]}), (Bytes{10, 20, 30, 40, 50, 60}));
    // Indices 11 and 15 are left out because they hold the alpha added by the decoder. For Paeth,
    // the second pixel's red has left 15, above 40 and upper left 10: the estimate is 15 + 40 - 10
    // = 45, above is nearest to it, and 40 + 5 = 45.
    EXPECT_EQ((Bytes{px[8], px[9], px[10], px[12], px[13], px[14]}), c.second);
  }
}

// Unfilters raw rows (filter byte first, bpp bytes a pixel) by the predictors as the PNG
// format defines them, one byte at a time.
Bytes reference_unfilter(Bytes raw, uint32_t h, uint32_t bpp) {
  // raw must hold h rows of equal length. It is taken by value because the rows are rebuilt in
  // place.
  const size_t row = raw.size() / h, n = row - 1;
  Bytes out;
  Bytes above(n, 0);
  for (uint32_t y = 0; y < h; y++) {
    uint8_t *f = &raw[y * row + 1];
    for (size_t i = 0; i < n; i++) {
      // a is the same channel one pixel to the left, b the byte above and c the one above a.
      // Positions before the row's start count as 0, as does the row above the first. f[i - bpp]
      // has already been rebuilt when it is read, as the predictors require.
      int a = i >= bpp ? f[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
      // Paeth takes whichever of a, b and c lies nearest to a + b - c, with ties going to a, then
      // b. The work is done in int because the estimate can run from -255 to 510.
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      int predict[5] = {0, a, b, (a + b) / 2, (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c)};
      // The sum wraps modulo 256, while the average above is halved before any wrapping. The row's
      // filter byte indexes the table, so it must be 0 to 4.
      f[i] = uint8_t(f[i] + predict[raw[y * row]]);
    }
    above.assign(f, f + n);
    out.insert(out.end(), f, f + n);
  }
  return out;
}

TEST(PngRead, EveryFilterOfEveryPixelWidthMatchesThePredictors) {
  // Random residuals under every filter on every row, so the rows above and to the left hold
  // every value; 8-bit RGB and RGBA have their own row loops.
  static const struct {
    const char *name;
    int colour;
    uint32_t bpp;
  } kinds[] = {{"grey", 0, 1}, {"grey alpha", 4, 2}, {"rgb", 2, 3}, {"rgba", 6, 4}};
  const uint32_t w = 37, h = 15;
  uint32_t seed = 7;
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.name);
    Bytes raw;
    for (uint32_t y = 0; y < h; y++) {
      // Fifteen rows run through filters 0 to 4 three times. Row 0 uses none, so each row under
      // another filter has a real row above it.
      raw.push_back(uint8_t(y % 5));
      // A small generator with a fixed seed, so a failure repeats exactly. Its top byte is used as
      // the residual, and the unsigned arithmetic wraps by definition. The seed carries on from
      // kind to kind.
      for (uint32_t i = 0; i < w * k.bpp; i++) raw.push_back(uint8_t((seed = seed * 1103515245u + 12345u) >> 24));
    }
    Bytes samples = reference_unfilter(raw, h, k.bpp);
    Bytes expected;
    for (size_t i = 0; i < samples.size(); i += k.bpp) {
      const uint8_t *s = &samples[i];
      // Widens the rebuilt samples to RGBA by PNG colour type: grey is repeated into three
      // channels, and kinds without alpha get 255.
      switch (k.colour) {
        case 0: expected.insert(expected.end(), {s[0], s[0], s[0], 255}); break;
        case 4: expected.insert(expected.end(), {s[0], s[0], s[0], s[1]}); break;
        case 2: expected.insert(expected.end(), {s[0], s[1], s[2], 255}); break;
        default: expected.insert(expected.end(), {s[0], s[1], s[2], s[3]}); break;
      }
    }
    Decoded d(simple_png(ihdr(w, h, 8, k.colour), raw));
    ASSERT_EQ(d.ok, 1) << d.err;
    EXPECT_EQ(d.pixels(), expected);
  }
}

// Each case must give its exact message and an empty image. The files are built to be valid up to
// the fault under test, with correct CRCs unless the CRC is the subject, so an earlier check does
// not answer in its place.
TEST(PngRead, Refusals) {
  Bytes ok_raw = {0, 1, 2, 3};
  Bytes good = simple_png(ihdr(1, 1, 8, 2), ok_raw);
  Bytes bad_sig = good;
  bad_sig[1] = 'Q';
  Bytes cut = good;
  cut.resize(8 + 8 + 5);  // IHDR frame promised, only part of it present
  Bytes wrong_length = png_of({{"IHDR", Bytes(12, 0)}, {"IDAT", zlib_of(ok_raw)}});
  Bytes palette_bad = simple_png(ihdr(1, 1, 8, 3), {0, 0}, {{"PLTE", Bytes(4, 0)}});
  // 771 bytes are 257 entries: divisible by three, but one more than an 8-bit index can reach.
  Bytes palette_big = simple_png(ihdr(1, 1, 8, 3), {0, 0}, {{"PLTE", Bytes(771, 0)}});
  // Two RGB pixels need 1 + 2 * 3 = 7 bytes with the filter byte, and ok_raw has 4. long_data errs
  // the other way, with 5 bytes where 4 are due.
  Bytes short_data = simple_png(ihdr(2, 1, 8, 2), ok_raw);
  Bytes long_data = simple_png(ihdr(1, 1, 8, 2), {0, 1, 2, 3, 4});
  // Filters run from 0 to 4, so 5 is the first unknown one.
  Bytes bad_filter = simple_png(ihdr(1, 1, 8, 2), {5, 1, 2, 3});
  // A bad filter on the first row, but the data do not fit the size: the size is judged first.
  Bytes bad_filter_short = simple_png(ihdr(1, 2, 8, 2), {5, 1, 2, 3});
  Bytes bad_filter_long = simple_png(ihdr(1, 1, 8, 2), {5, 1, 2, 3, 4});
  Bytes rgba_long = simple_png(ihdr(1, 1, 8, 6), {0, 1, 2, 3, 4, 5});
  // A row of two RGBA pixels needs 9 bytes. These 6 end one byte into the second pixel.
  Bytes rgba_short = simple_png(ihdr(2, 1, 8, 6), {0, 1, 2, 3, 4, 5});
  Bytes stream = zlib_of(ok_raw);
  // Drops the 4-byte Adler-32 that ends a zlib stream. The pixel bytes are all there, and the file
  // must still be refused. The absent IEND is not the reason, since complete data decode without
  // it.
  Bytes no_adler = png_of({{"IHDR", ihdr(1, 1, 8, 2)}, {"IDAT", Bytes(stream.begin(), stream.end() - 4)}});
  Bytes wrong_adler = stream;
  // png_of computes the chunk CRC over the altered bytes, so the CRC matches and only zlib's own
  // check value can reveal the change.
  wrong_adler.back() ^= 1;
  Bytes bad_adler = png_of({{"IHDR", ihdr(1, 1, 8, 2)}, {"IDAT", wrong_adler}, {"IEND", {}}});
  Bytes not_zlib = png_of({{"IHDR", ihdr(1, 1, 8, 2)}, {"IDAT", {1, 2, 3, 4, 5}}, {"IEND", {}}});
  Bytes no_idat = png_of({{"IHDR", ihdr(1, 1, 8, 2)}, {"IEND", {}}, {"tEXt", Bytes(8, 'x')}});
  Bytes no_ihdr = png_of({{"IDAT", zlib_of(ok_raw)}, {"IEND", {}}});
  Bytes crc_late = png_of({{"IHDR", ihdr(1, 1, 8, 2)}, {"tEXt", {'k', 0}, true}, {"IDAT", zlib_of(ok_raw)}, {"IEND", {}}});
  static const Bytes empty;
  // The sizes sit at the limits. 17 * 15790321 is 2^28 + 1 pixels, and 8193 * 8192 is just over
  // 67108864. The byte bound 268566530 equals 8192 * 8192 * 4 of output plus two 16-bit RGBA rows
  // of 1 + 65536 bytes. The 8192 x 8192 case therefore passes the size checks and fails on its
  // data.
  const struct {
    const char *name;
    // Files built inside the table are temporaries. They live as long as cases because the array
    // is a plain aggregate initialised with braces. Giving the struct a constructor would end that
    // and leave the references dangling.
    const Bytes &bytes;
    const char *message;
  } cases[] = {
      {"empty", empty, "E_PNG: not a PNG"},
      {"signature", bad_sig, "E_PNG: not a PNG"},
      {"signature only", Bytes(good.begin(), good.begin() + 19), "E_PNG: no IHDR or no image data"},
      {"truncated", cut, "E_PNG: truncated chunk"},
      {"crc of a skipped chunk", crc_late, "E_PNG: chunk CRC"},
      {"ihdr length", wrong_length, "E_PNG: IHDR"},
      {"compression", simple_png(ihdr(1, 1, 8, 2, 0, 1), ok_raw), "E_PNG: unknown compression or filter method"},
      {"interlace", simple_png(ihdr(1, 1, 8, 2, 1), ok_raw), "E_PNG: interlaced images are not read"},
      {"zero width", simple_png(ihdr(0, 1, 8, 2), ok_raw), "E_PNG: size"},
      {"zero height", simple_png(ihdr(1, 0, 8, 2), ok_raw), "E_PNG: size"},
      {"one pixel over the limit", simple_png(ihdr(17, 15790321, 8, 2), ok_raw), "E_PNG: size"},
      {"over the reading limit", simple_png(ihdr(8193, 8192, 8, 2), ok_raw),
       "E_PNG: image too large to read (over 67108864 pixels)"},
      {"bit depth 4", simple_png(ihdr(1, 1, 4, 0), ok_raw),
       "E_PNG: only 8/16-bit grey, RGB, alpha and 8-bit palette images are read"},
      {"16-bit palette", simple_png(ihdr(1, 1, 16, 3), ok_raw),
       "E_PNG: only 8/16-bit grey, RGB, alpha and 8-bit palette images are read"},
      {"colour type 5", simple_png(ihdr(1, 1, 8, 5), ok_raw),
       "E_PNG: only 8/16-bit grey, RGB, alpha and 8-bit palette images are read"},
      {"palette not in threes", palette_bad, "E_PNG: PLTE"},
      {"palette too long", palette_big, "E_PNG: PLTE"},
      {"no image data", no_idat, "E_PNG: no IHDR or no image data"},
      {"no header", no_ihdr, "E_PNG: no IHDR or no image data"},
      {"too little data", short_data, "E_PNG: image data does not inflate to its size"},
      {"too much data", long_data, "E_PNG: image data does not inflate to its size"},
      {"not zlib", not_zlib, "E_PNG: image data does not inflate to its size"},
      {"row filter", bad_filter, "E_PNG: unknown row filter"},
      {"row filter, then too little data", bad_filter_short, "E_PNG: image data does not inflate to its size"},
      {"row filter, then too much data", bad_filter_long, "E_PNG: image data does not inflate to its size"},
      {"rgba, too much data", rgba_long, "E_PNG: image data does not inflate to its size"},
      {"rgba, a row cut short", rgba_short, "E_PNG: image data does not inflate to its size"},
      {"no check value at the end", no_adler, "E_PNG: image data does not inflate to its size"},
      {"a wrong check value", bad_adler, "E_PNG: image data does not inflate to its size"},
      {"rows too wide for the bound", simple_png(ihdr(33554432, 1, 16, 6), ok_raw),
       "E_PNG: image too large to read (over 268566530 bytes with its rows)"},
      {"8192 x 8192 at 16-bit rgba is within the bound", simple_png(ihdr(8192, 8192, 16, 6), ok_raw),
       "E_PNG: image data does not inflate to its size"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d(c.bytes);
    EXPECT_EQ(d.ok, 0);
    EXPECT_STREQ(d.err, c.message);
    // A refused decode hands nothing over: there are no pixels to free, and the sizes and flag are
    // zero.
    EXPECT_EQ(d.image.pixels, nullptr);
    EXPECT_EQ(d.image.width, 0u);
    EXPECT_EQ(d.image.height, 0u);
    EXPECT_EQ(d.image.alpha, 0);
  }
  char err[256] = "";
  EXPECT_EQ(quorl_png_decode(good.data(), good.size(), nullptr, err), 0);
  EXPECT_STREQ(err, "E_PNG: no output");
  QuorlPngImage image = {};
  EXPECT_EQ(quorl_png_read("/nonexistent/x.png", &image, err), 0);
  EXPECT_STREQ(err, "E_PNG: cannot open the file");
  ScratchDir dir;
  ASSERT_TRUE(spit(dir / "empty.png", ""));
  // An empty file opens but yields no bytes, so the reader reports a read failure, whereas
  // decoding an empty buffer reports that it is not a PNG.
  EXPECT_EQ(quorl_png_read((dir / "empty.png").c_str(), &image, err), 0);
  EXPECT_STREQ(err, "E_PNG: cannot read the file");
}

// The filter bytes our writer chose, from the file's one IDAT chunk.
static Bytes filters_of(const std::string &path, uint32_t row_bytes) {
  Bytes file = slurp(path);
  size_t pos = 8;
  Bytes out;
  // A chunk takes at least 12 bytes: length, type and CRC, 4 each. Starting at 8 skips the
  // signature, and 12 + n moves to the next chunk.
  while (pos + 12 <= file.size()) {
    uint32_t n = (uint32_t(file[pos]) << 24) | (file[pos + 1] << 16) | (file[pos + 2] << 8) | file[pos + 3];
    if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0) {
      uint8_t *raw = nullptr;
      uint64_t len = 0;
      // Once inflated, each row is its filter byte followed by row_bytes of samples, so a step of
      // row_bytes + 1 lands on the filter bytes. row_bytes must be width times channels, without
      // the filter byte.
      if (quorl_inflate(&file[pos + 8], n, QUORL_DEFLATE_ZLIB, 0, &raw, &len, nullptr))
        for (uint64_t i = 0; i < len; i += row_bytes + 1) out.push_back(raw[i]);
      std::free(raw);
    }
    pos += 12 + n;
  }
  return out;
}

TEST(PngWrite, FilterChoice) {
  ScratchDir dir;
  std::string path = dir / "f.png";
  // Rows of RGB: flat 10s (sub costs 30, none 120: sub), zeros (every filter costs 0: none keeps
  // the tie), flat 10s again (sub), and the same row once more (up costs 0: up).
  const uint32_t w = 4;
  const uint8_t levels[] = {10, 0, 10, 10};
  // 4 bytes a pixel, 4 pixels a row, 4 rows. The writer is asked for three channels but still
  // steps over the alpha byte of each input pixel.
  Bytes px(4 * w * 4, 255);
  for (uint32_t y = 0; y < 4; y++)
    for (uint32_t x = 0; x < w; x++)
      for (int k = 0; k < 3; k++) px[4 * (y * w + x) + k] = levels[y];
  char err[256] = "";
  ASSERT_EQ(quorl_png_write_rgba(path.c_str(), px.data(), w, 4, 3, err), 1) << err;
  // Ties settle more than the zero row. On rows 0 and 2 Paeth also costs 30, as everything above
  // is zero and it predicts from the left, yet sub comes first. On row 3 Paeth costs 0 as well,
  // and up comes first.
  EXPECT_EQ(filters_of(path, w * 3), (Bytes{1, 0, 1, 2}));
}

TEST(PngWrite, Refusals) {
  ScratchDir dir;
  std::string path = dir / "x.png";
  // Eight bytes cover the 1x1 cases only. The oversized case uses the same buffer, so it must be
  // refused before its pixels are read.
  uint8_t px[8] = {};
  std::string long_path = dir.path + "/" + std::string(4096, 'a');
  const struct {
    const char *name;
    const char *path;
    const uint8_t *pixels;
    uint32_t w, h, channels;
    const char *message;
  } cases[] = {
      {"no path", nullptr, px, 1, 1, 4, "E_PNG: bad image"},
      {"no pixels", path.c_str(), nullptr, 1, 1, 4, "E_PNG: bad image"},
      {"zero width", path.c_str(), px, 0, 1, 4, "E_PNG: bad image"},
      {"zero height", path.c_str(), px, 1, 0, 4, "E_PNG: bad image"},
      {"two channels", path.c_str(), px, 1, 1, 2, "E_PNG: bad image"},
      {"one pixel over the limit", path.c_str(), px, 17, 15790321, 4, "E_PNG: bad image"},
      {"path too long", long_path.c_str(), px, 1, 1, 4, "E_PNG: path too long"},
      {"missing folder", "/nonexistent-folder/x.png", px, 1, 1, 4, "E_PNG: cannot write"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[256] = "";
    EXPECT_EQ(quorl_png_write_rgba(c.path, c.pixels, c.w, c.h, c.channels, err), 0);
    EXPECT_STREQ(err, c.message);
  }
  // None of the refused calls may have created the target.
  EXPECT_FALSE(exists(path));
  // A rename that fails (the target is a non-empty folder) leaves neither file behind.
  ASSERT_TRUE(make_dirs(path + "/inside"));
  char err[256] = "";
  EXPECT_EQ(quorl_png_write_rgba(path.c_str(), px, 1, 1, 4, err), 0);
  EXPECT_STREQ(err, "E_PNG: cannot write");
  EXPECT_EQ(temporaries(dir), 0);
}

// The file the writer's one-stream path must produce: each row under the filter whose residuals
// cost least (min(r, 256 - r) a byte, the earlier filter on a tie), one zlib stream at level 6.
static Bytes reference_file(const Bytes &pixels, uint32_t w, uint32_t h, uint32_t channels) {
  const size_t n = size_t(w) * channels;
  Bytes raw, above(n, 0);
  for (uint32_t y = 0; y < h; y++) {
    Bytes cur;
    // Copies the first channels bytes of each 4-byte pixel, which drops the alpha for RGB.
    for (uint32_t x = 0; x < w; x++) cur.insert(cur.end(), &pixels[4 * (size_t(y) * w + x)], &pixels[4 * (size_t(y) * w + x)] + channels);
    Bytes best;
    uint64_t best_cost = UINT64_MAX;
    int best_filter = 0;
    for (int f = 0; f <= 4; f++) {
      Bytes r(n);
      uint64_t cost = 0;
      for (size_t i = 0; i < n; i++) {
        // Predictions come from the original pixels and not from residuals. They are the values a
        // decoder will have rebuilt by then, so the filter can be undone exactly.
        int a = i >= channels ? cur[i - channels] : 0, b = above[i], c = i >= channels ? above[i - channels] : 0;
        int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        int predict[5] = {0, a, b, (a + b) / 2, (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c)};
        r[i] = uint8_t(cur[i] - predict[f]);
        // Counts a residual as a signed distance from zero: 250 stands for -6 and costs 6.
        cost += r[i] < 128 ? r[i] : 256 - r[i];
      }
      // The strict comparison keeps the earlier filter on a tie, and the starting cost of
      // UINT64_MAX makes sure that filter 0 is taken first.
      if (cost < best_cost) best_cost = cost, best_filter = f, best = r;
    }
    raw.push_back(uint8_t(best_filter));
    raw.insert(raw.end(), best.begin(), best.end());
    above = cur;
  }
  return png_of({{"IHDR", ihdr(w, h, 8, channels == 4 ? 6 : 2)}, {"IDAT", zlib_of(raw)}, {"IEND", {}}});
}

TEST(PngWrite, SmallImagesAreOneStreamLargeOnesDecodeTheSame) {
  ScratchDir dir;
  static const struct {
    const char *name;
    uint32_t w, h, channels;
    bool one_stream;  // small enough for the one-call path, whose bytes are fixed
  } cases[] = {
      {"37x23 rgba", 37, 23, 4, true},
      {"37x23 rgb", 37, 23, 3, true},
      {"1024x1024 rgba, in bands where there are processors", 1024, 1024, 4, false},
      {"1000x1100 rgb, in bands where there are processors", 1000, 1100, 3, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes pixels = test_pattern(c.w, c.h);
    std::string path = dir / "out.png";
    char err[256] = "";
    ASSERT_EQ(quorl_png_write_rgba(path.c_str(), pixels.data(), c.w, c.h, c.channels, err), 1) << err;
    // Bytes are compared only for small pictures. Large ones may be compressed in bands, depending
    // on the processors, so for them only the decoded pixels have to agree.
    if (c.one_stream) {
      EXPECT_EQ(slurp(path), reference_file(pixels, c.w, c.h, c.channels));
    }
    Bytes expected = pixels;
    if (c.channels == 3)
      for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
    uint32_t w = 0, h = 0;
    Bytes theirs;
    ASSERT_TRUE(libpng_read_rgba(path, &w, &h, &theirs));
    EXPECT_EQ(theirs, expected);
    QuorlPngImage mine = {};
    ASSERT_EQ(quorl_png_read(path.c_str(), &mine, err), 1) << err;
    EXPECT_EQ(Bytes(mine.pixels, mine.pixels + expected.size()), expected);
    std::free(mine.pixels);
  }
}

TEST(PngWrite, NoPlantedNameIsFollowed) {
  ScratchDir dir;
  const std::string victim = dir / "victim", path = dir / "frame.png";
  ASSERT_TRUE(spit(victim, "keep"));
  // A link where the temporary file once was, and a link at the target itself: the first is left
  // alone, the second replaced by the picture; the file they point at keeps its bytes.
  ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), (dir / "linked.png").c_str()), 0);
  uint8_t px[4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  char err[256] = "";
  // The first target does not exist yet but has a link planted beside it, and the second is itself
  // a link.
  for (const std::string &target : {path, dir / "linked.png"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(quorl_png_write_rgba(target.c_str(), px, 2, 2, 4, err), 1) << err;
    struct stat st;
    // lstat describes the name itself without following a link, so a link left at the target would
    // fail the regular-file check.
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    Decoded d(slurp(target));
    ASSERT_EQ(d.ok, 1) << d.err;
    EXPECT_EQ(d.pixels(), Bytes(px, px + sizeof px));
  }
  // Had either write gone through a link, this file would now hold PNG bytes.
  EXPECT_EQ(slurp(victim), (Bytes{'k', 'e', 'e', 'p'}));
  struct stat st;
  ASSERT_EQ(lstat((path + ".tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(temporaries(dir), 0);
}
