// The program's own PNG reader and writer. The reader gives straight (not premultiplied) 8-bit
// RGBA of non-interlaced 8/16-bit grey, RGB, grey-alpha, RGBA and 8-bit palette images, a row at a
// time into the output; the writer stores RGB or RGBA at 8 bits in a temporary file beside the
// path and puts it in place whole. Messages begin "E_PNG: ".
#pragma once

#include <cstdint>

// Largest width x height either side accepts.
constexpr uint64_t QUORL_PNG_MAX_PIXELS = 268435456ull;
// Largest width x height the reader decodes (8192 x 8192, 256 MiB of RGBA), checked at the
// header before any pixel memory is asked for, so a small file cannot claim gigabytes.
constexpr uint64_t QUORL_PNG_DECODE_MAX_PIXELS = 67108864ull;
// Most memory a decode holds: the RGBA output and two rows of the file's own samples (each with
// its filter byte), as for 8192 x 8192 at 16-bit RGBA. Checked at the header with the pixel count,
// so a very wide image cannot claim its rows' worth beyond the output.
constexpr uint64_t QUORL_PNG_DECODE_MAX_BYTES = QUORL_PNG_DECODE_MAX_PIXELS * 4 + 2 * (8192ull * 8 + 1);
static_assert(QUORL_PNG_DECODE_MAX_BYTES == 268566530ull, "the decoder's message states this bound");

// The reader's output. All zero after a failure.
struct QuorlPngImage {
  uint8_t *pixels;  // straight RGBA, rows top to bottom, 4 x width bytes a row; free() it
  uint32_t width;
  uint32_t height;
  int32_t alpha;    // 1 when the file has a tRNS chunk or its colour type carries alpha
};

// Decodes a PNG held in memory into *out. Returns 0 with an "E_PNG: ..." message in err (256
// bytes, may be null) and *out zeroed on failure.
int quorl_png_decode(const uint8_t *bytes, uint64_t length, QuorlPngImage *out, char *err);

// Reads the whole file at path and decodes it. 0 with a message on failure, *out zeroed.
int quorl_png_read(const char *path, QuorlPngImage *out, char *err);

// Writes width x height pixels of 4 bytes each (R, G, B, A; rows of exactly 4 x width bytes) as
// colour type 6 (channels 4) or 2 (channels 3, alpha dropped). Never leaves a partial file at path.
// Large images are deflated in row bands on several threads into one zlib stream; small ones (or
// with one processor) in one call.
int quorl_png_write_rgba(const char *path, const uint8_t *pixels, uint32_t width, uint32_t height,
                         uint32_t channels, char *err);
