// PNG reader and writer over zlib. The reader checks every chunk's CRC, bounds the pixel count and
// the rows at the header, and inflates the image data row by row from the chunks where they lie,
// unfiltering straight into the RGBA output; the writer picks the cheapest of the five row filters.
#include "platform/files/quorl_png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/quorl_message.h"
#include "platform/files/quorl_deflate.h"
#include "platform/files/quorl_temp_file.h"

namespace {

constexpr size_t PATH_MAX_BYTES = 4096;    // "<path>.tmp" must be shorter
const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

int fail(char *err, const char *text) {
  quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", text);
  return 0;
}

// CRC-32 with the reflected polynomial 0xEDB88320; start from all ones, invert the result. Eight
// bytes a step through eight tables (built on first use), each table the one before it advanced
// by a byte of zeros, so the values are those of the plain byte-wise table.
uint32_t crc(uint32_t value, const uint8_t *bytes, uint64_t length) {
  struct Table {
    uint32_t v[8][256];
    Table() {
      for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        v[0][n] = c;
      }
      for (uint32_t n = 0; n < 256; n++)
        for (int t = 1; t < 8; t++) v[t][n] = v[0][v[t - 1][n] & 0xff] ^ (v[t - 1][n] >> 8);
    }
  };
  static const Table table;
  const auto &v = table.v;
  uint64_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const uint8_t *p = bytes + i;
    uint32_t lo = value ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    value = v[7][lo & 0xff] ^ v[6][(lo >> 8) & 0xff] ^ v[5][(lo >> 16) & 0xff] ^ v[4][lo >> 24] ^ v[3][p[4]] ^
            v[2][p[5]] ^ v[1][p[6]] ^ v[0][p[7]];
  }
  for (; i < length; i++) value = v[0][(value ^ bytes[i]) & 0xff] ^ (value >> 8);
  return value;
}

uint32_t be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void put_be32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  int p = int(a) + int(b) - int(c);
  int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

struct Header {
  uint32_t width, height;
  int depth, colour;
};

int channels_of(int colour) {
  switch (colour) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;  // grey 0, palette 3
  }
}

// Reverses the row filter of one row of n bytes (bpp bytes a pixel) in place over the row above,
// up (zeros above the first row). 0 for a filter byte above 4.
int unfilter_row_plain(int filter, uint8_t *cur, const uint8_t *up, uint64_t n, uint64_t bpp) {
  switch (filter) {
    case 0:
      break;
    case 1:
      for (uint64_t i = bpp; i < n; i++) cur[i] = uint8_t(cur[i] + cur[i - bpp]);
      break;
    case 2:
      for (uint64_t i = 0; i < n; i++) cur[i] = uint8_t(cur[i] + up[i]);
      break;
    case 3:
      for (uint64_t i = 0; i < bpp; i++) cur[i] = uint8_t(cur[i] + up[i] / 2);
      for (uint64_t i = bpp; i < n; i++) cur[i] = uint8_t(cur[i] + (int(cur[i - bpp]) + int(up[i])) / 2);
      break;
    case 4:
      for (uint64_t i = 0; i < bpp; i++) cur[i] = uint8_t(cur[i] + up[i]);  // Paeth of (0, b, 0) is b
      for (uint64_t i = bpp; i < n; i++) cur[i] = uint8_t(cur[i] + paeth(cur[i - bpp], up[i], up[i - bpp]));
      break;
    default:
      return 0;
  }
  return 1;
}

#if defined(__SSE2__)
// The same for 3- and 4-byte pixels, one pixel at a time in SSE2 lanes (the left neighbour makes
// each pixel wait for the one before it); up is 16 bytes at a time.
template <int B>
__m128i load_pixel(const uint8_t *p) {
  int v = 0;
  std::memcpy(&v, p, B);
  return _mm_cvtsi32_si128(v);
}

template <int B>
void store_pixel(uint8_t *p, __m128i v) {
  int t = _mm_cvtsi128_si32(v);
  std::memcpy(p, &t, B);
}

template <int B>
int unfilter_row_pixels(int filter, uint8_t *cur, const uint8_t *up, uint64_t n) {
  const __m128i zero = _mm_setzero_si128();
  switch (filter) {
    case 0:
      return 1;
    case 1: {
      __m128i a = zero;
      for (uint64_t i = 0; i < n; i += B) {
        a = _mm_add_epi8(load_pixel<B>(cur + i), a);
        store_pixel<B>(cur + i, a);
      }
      return 1;
    }
    case 2: {
      uint64_t i = 0;
      for (; i + 16 <= n; i += 16) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(up + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cur + i), _mm_add_epi8(c, b));
      }
      for (; i < n; i++) cur[i] = uint8_t(cur[i] + up[i]);
      return 1;
    }
    case 3: {
      const __m128i one = _mm_set1_epi8(1);
      __m128i a = zero;
      for (uint64_t i = 0; i < n; i += B) {
        __m128i b = load_pixel<B>(up + i);
        // (a + b) / 2 rounded down: the rounded-up average less the low bit of a ^ b.
        __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(load_pixel<B>(cur + i), mean);
        store_pixel<B>(cur + i, a);
      }
      return 1;
    }
    case 4: {
      // 16-bit lanes: p - a = b - c, p - b = a - c, p - c = (b - c) + (a - c).
      const __m128i low = _mm_set1_epi16(0xff);
      __m128i a = zero, c = zero;
      for (uint64_t i = 0; i < n; i += B) {
        __m128i b = _mm_unpacklo_epi8(load_pixel<B>(up + i), zero);
        __m128i d = _mm_unpacklo_epi8(load_pixel<B>(cur + i), zero);
        __m128i pa = _mm_sub_epi16(b, c), pb = _mm_sub_epi16(a, c);
        __m128i pc = _mm_add_epi16(pa, pb);
        pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
        pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
        pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
        __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        // a when pa is least, else b when pb is, else c: the predictor's order of preference.
        __m128i take_b = _mm_cmpeq_epi16(pb, least), take_a = _mm_cmpeq_epi16(pa, least);
        __m128i near = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, c));
        near = _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, near));
        a = _mm_and_si128(_mm_add_epi16(d, near), low);
        store_pixel<B>(cur + i, _mm_packus_epi16(a, a));
        c = b;
      }
      return 1;
    }
    default:
      return 0;
  }
}
#endif

int unfilter_row(int filter, uint8_t *cur, const uint8_t *up, uint64_t n, uint64_t bpp) {
#if defined(__SSE2__)
  if (bpp == 4) return unfilter_row_pixels<4>(filter, cur, up, n);
  if (bpp == 3) return unfilter_row_pixels<3>(filter, cur, up, n);
#endif
  return unfilter_row_plain(filter, cur, up, n, bpp);
}

// What the chunk walk found, and the conversion of rows to straight 8-bit RGBA.
struct Decoded {
  Header h;
  uint8_t palette[256][4];
  uint16_t trans_grey, trans_rgb[3];
  int seen_trns;
};

void convert_row(const Decoded &d, const uint8_t *src, uint8_t *dst) {
  const Header &h = d.h;
  const int wide = h.depth == 16, step = wide ? 2 : 1;
  const uint32_t w = h.width;
  switch (h.colour) {
    case 0:
      for (uint32_t x = 0; x < w; x++, src += step, dst += 4) {
        uint16_t g = wide ? uint16_t((src[0] << 8) | src[1]) : src[0];
        dst[0] = dst[1] = dst[2] = src[0];
        dst[3] = (d.seen_trns && g == d.trans_grey) ? 0 : 255;
      }
      break;
    case 2:
      for (uint32_t x = 0; x < w; x++, src += 3 * step, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[step];
        dst[2] = src[2 * step];
        uint16_t r = wide ? uint16_t((src[0] << 8) | src[1]) : src[0];
        uint16_t g = wide ? uint16_t((src[2] << 8) | src[3]) : src[1];
        uint16_t b = wide ? uint16_t((src[4] << 8) | src[5]) : src[2];
        dst[3] = (d.seen_trns && r == d.trans_rgb[0] && g == d.trans_rgb[1] && b == d.trans_rgb[2]) ? 0 : 255;
      }
      break;
    case 3:
      for (uint32_t x = 0; x < w; x++, dst += 4) std::memcpy(dst, d.palette[src[x]], 4);
      break;
    case 4:
      for (uint32_t x = 0; x < w; x++, src += 2 * step, dst += 4) {
        dst[0] = dst[1] = dst[2] = src[0];
        dst[3] = src[step];
      }
      break;
    default:
      if (!wide) {
        std::memcpy(dst, src, uint64_t(w) * 4);
        break;
      }
      for (uint32_t x = 0; x < w; x++, src += 8, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[2];
        dst[2] = src[4];
        dst[3] = src[6];
      }
      break;
  }
}

// A zlib stream fed from the IDAT chunks of bytes[8, end) in order, their frames already checked.
struct IdatStream {
  z_stream z;
  const uint8_t *bytes;
  uint64_t next, end;
  int ended;  // the stream's end has been read

  // Points the input at the next non-empty IDAT chunk; 0 when none is left.
  int feed() {
    while (next < end) {
      uint32_t length = be32(bytes + next);
      const uint8_t *type = bytes + next + 4;
      next += 12 + uint64_t(length);
      if (length && std::memcmp(type, "IDAT", 4) == 0) {
        z.next_in = const_cast<uint8_t *>(type + 4);
        z.avail_in = length;
        return 1;
      }
    }
    return 0;
  }

  // Inflates exactly n bytes into dst: 0 when the stream ends, fails or runs out of data first.
  int fill(uint8_t *dst, uint32_t n) {
    z.next_out = dst;
    z.avail_out = n;
    while (z.avail_out) {
      if (ended) return 0;
      if (z.avail_in == 0 && !feed()) return 0;
      int r = inflate(&z, Z_NO_FLUSH);
      if (r == Z_STREAM_END) ended = 1;
      else if (r != Z_OK && r != Z_BUF_ERROR) return 0;
    }
    return 1;
  }

  // 1 when the stream ends here: no byte more, and its check value read and right.
  int finish() {
    uint8_t spare;
    while (!ended) {
      z.next_out = &spare;
      z.avail_out = 1;
      if (z.avail_in == 0 && !feed()) return 0;
      int r = inflate(&z, Z_NO_FLUSH);
      if (z.avail_out == 0) return 0;
      if (r == Z_STREAM_END) ended = 1;
      else if (r != Z_OK && r != Z_BUF_ERROR) return 0;
    }
    return 1;
  }
};

}  // namespace

int quorl_png_decode(const uint8_t *bytes, uint64_t length, QuorlPngImage *out, char *err) {
  if (!out) return fail(err, "E_PNG: no output");
  *out = QuorlPngImage{};
  if (!bytes || length < 8 || std::memcmp(bytes, SIGNATURE, 8) != 0) return fail(err, "E_PNG: not a PNG");
  if (length <= 19) return fail(err, "E_PNG: no IHDR or no image data");

  Decoded d = {};
  Header &h = d.h;
  for (auto &entry : d.palette) entry[0] = entry[1] = entry[2] = 0, entry[3] = 255;
  uint64_t idat_length = 0;
  const char *problem = nullptr;

  // The walk checks every chunk and takes the header, palette and transparency; the image data
  // stay where they are and are inflated from there afterwards.
  uint64_t pos = 8;
  while (!problem) {
    uint64_t chunk_length = be32(bytes + pos);
    if (chunk_length + 12 > length - pos) {
      problem = "E_PNG: truncated chunk";
      break;
    }
    const uint8_t *type = bytes + pos + 4;
    const uint8_t *data = type + 4;
    if ((crc(0xffffffffu, type, chunk_length + 4) ^ 0xffffffffu) != be32(data + chunk_length)) {
      problem = "E_PNG: chunk CRC";
      break;
    }
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (chunk_length != 13) {
        problem = "E_PNG: IHDR";
        break;
      }
      h.width = be32(data);
      h.height = be32(data + 4);
      h.depth = data[8];
      h.colour = data[9];
      uint64_t pixels = uint64_t(h.width) * h.height;
      if (data[10] != 0 || data[11] != 0) problem = "E_PNG: unknown compression or filter method";
      else if (data[12] != 0) problem = "E_PNG: interlaced images are not read";
      else if (h.width < 1 || h.height < 1 || pixels > QUORL_PNG_MAX_PIXELS) problem = "E_PNG: size";
      else if (!(((h.colour == 0 || h.colour == 2 || h.colour == 4 || h.colour == 6) &&
                  (h.depth == 8 || h.depth == 16)) ||
                 (h.colour == 3 && h.depth == 8)))
        problem = "E_PNG: only 8/16-bit grey, RGB, alpha and 8-bit palette images are read";
      else if (pixels > QUORL_PNG_DECODE_MAX_PIXELS)
        problem = "E_PNG: image too large to read (over 67108864 pixels)";
      else if (pixels * 4 + 2 * (uint64_t(h.width) * channels_of(h.colour) * (h.depth / 8) + 1) >
               QUORL_PNG_DECODE_MAX_BYTES)
        problem = "E_PNG: image too large to read (over 268566530 bytes with its rows)";
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (chunk_length > 768 || chunk_length % 3 != 0) {
        problem = "E_PNG: PLTE";
        break;
      }
      for (uint64_t i = 0; i < chunk_length / 3; i++) {
        d.palette[i][0] = data[3 * i];
        d.palette[i][1] = data[3 * i + 1];
        d.palette[i][2] = data[3 * i + 2];
      }
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      d.seen_trns = 1;
      if (h.colour == 3) {
        uint64_t n = chunk_length < 256 ? chunk_length : 256;
        for (uint64_t i = 0; i < n; i++) d.palette[i][3] = data[i];
      } else if (h.colour == 0 && chunk_length >= 2) {
        d.trans_grey = uint16_t((data[0] << 8) | data[1]);
      } else if (h.colour == 2 && chunk_length >= 6) {
        for (int i = 0; i < 3; i++) d.trans_rgb[i] = uint16_t((data[2 * i] << 8) | data[2 * i + 1]);
      }
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      idat_length += chunk_length;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    pos += 12 + chunk_length;
    if (length - pos < 12) break;  // no room for another chunk: as if IEND had come
  }
  if (!problem && (h.width == 0 || idat_length == 0)) problem = "E_PNG: no IHDR or no image data";
  if (problem) return fail(err, problem);

  // The header checks bound width x height, so these products fit easily in 64 bits. The rows
  // are inflated one at a time and unfiltered straight into the output: the decode holds the
  // output, two rows and zlib's window, whatever the raw size.
  const uint64_t channels = channels_of(h.colour);
  const uint64_t bpp = channels * h.depth / 8;
  const uint64_t n = uint64_t(h.width) * bpp;  // a row's bytes after its filter byte
  const uint64_t stride = uint64_t(h.width) * 4;
  const bool direct = h.colour == 6 && h.depth == 8;  // rows are already the output's
  uint8_t *rows = static_cast<uint8_t *>(std::calloc(2, n + 1));
  uint8_t *pixels = rows ? static_cast<uint8_t *>(std::malloc(stride * h.height)) : nullptr;
  IdatStream in = {};
  in.bytes = bytes;
  in.next = 8;
  in.end = pos;
  if (!pixels || inflateInit(&in.z) != Z_OK) {
    std::free(pixels);
    std::free(rows);
    return fail(err, "E_PNG: out of memory");
  }

  // Like the one-shot inflate, image data of more than 4 GiB in all are not read.
  int whole = idat_length <= QUORL_DEFLATE_MAX_INPUT;
  int filters_known = 1;
  uint8_t *cur = rows, *prev = rows + n + 1;  // prev starts as the zeros above the first row
  for (uint32_t y = 0; whole && y < h.height; y++) {
    uint8_t *dst = pixels + uint64_t(y) * stride;
    if (direct) {
      uint8_t filter = 0;
      whole = in.fill(&filter, 1) && in.fill(dst, uint32_t(n));
      const uint8_t *up = y ? dst - stride : prev + 1;
      if (whole && filters_known) filters_known = unfilter_row(filter, dst, up, n, bpp);
      continue;
    }
    whole = in.fill(cur, uint32_t(n + 1));
    if (!whole || !filters_known) continue;  // past a bad filter only the size is still judged
    filters_known = unfilter_row(cur[0], cur + 1, prev + 1, n, bpp);
    if (filters_known) convert_row(d, cur + 1, dst);
    std::swap(cur, prev);
  }
  if (whole) whole = in.finish();
  inflateEnd(&in.z);
  std::free(rows);
  if (!whole || !filters_known) {
    std::free(pixels);
    return fail(err, !whole ? "E_PNG: image data does not inflate to its size" : "E_PNG: unknown row filter");
  }
  out->pixels = pixels;
  out->width = h.width;
  out->height = h.height;
  out->alpha = (d.seen_trns || h.colour == 4 || h.colour == 6) ? 1 : 0;
  return 1;
}

int quorl_png_read(const char *path, QuorlPngImage *out, char *err) {
  if (!out) return fail(err, "E_PNG: no output");
  *out = QuorlPngImage{};
  FILE *f = path ? std::fopen(path, "rbe") : nullptr;
  if (!f) return fail(err, "E_PNG: cannot open the file");
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  uint8_t *bytes = nullptr;
  int whole = 0;
  if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
    bytes = static_cast<uint8_t *>(std::malloc(size_t(size)));
    whole = bytes && std::fread(bytes, 1, size_t(size), f) == size_t(size);
  }
  std::fclose(f);
  if (!whole) {
    std::free(bytes);
    return fail(err, "E_PNG: cannot read the file");
  }
  int ok = quorl_png_decode(bytes, uint64_t(size), out, err);
  std::free(bytes);
  return ok;
}

namespace {

int chunk(FILE *f, const char type[4], const uint8_t *data, uint32_t length) {
  uint8_t head[8];
  put_be32(head, length);
  std::memcpy(head + 4, type, 4);
  uint32_t c = crc(0xffffffffu, head + 4, 4);
  if (length) c = crc(c, data, length);
  uint8_t tail[4];
  put_be32(tail, c ^ 0xffffffffu);
  return std::fwrite(head, 1, 8, f) == 8 && (length == 0 || std::fwrite(data, 1, length, f) == length) &&
         std::fwrite(tail, 1, 4, f) == 4;
}

// Residuals of filter f for row cur over prev (n bytes, bpp bytes a pixel) into out; returns their
// cost, each byte r counted as min(r, 256 - r).
uint64_t residuals(int f, const uint8_t *cur, const uint8_t *prev, uint64_t n, uint64_t bpp, uint8_t *out) {
  uint64_t first = bpp < n ? bpp : n;
  switch (f) {
    case 0:
      std::memcpy(out, cur, n);
      break;
    case 1:
      std::memcpy(out, cur, first);
      for (uint64_t i = bpp; i < n; i++) out[i] = uint8_t(cur[i] - cur[i - bpp]);
      break;
    case 2:
      for (uint64_t i = 0; i < n; i++) out[i] = uint8_t(cur[i] - prev[i]);
      break;
    case 3:
      for (uint64_t i = 0; i < first; i++) out[i] = uint8_t(cur[i] - prev[i] / 2);
      for (uint64_t i = bpp; i < n; i++) out[i] = uint8_t(cur[i] - (int(cur[i - bpp]) + int(prev[i])) / 2);
      break;
    default:
      for (uint64_t i = 0; i < first; i++) out[i] = uint8_t(cur[i] - prev[i]);
      for (uint64_t i = bpp; i < n; i++) out[i] = uint8_t(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
      break;
  }
  uint64_t cost = 0;
  for (uint64_t i = 0; i < n; i++) cost += out[i] < 128 ? out[i] : 256 - out[i];
  return cost;
}

// Filters rows [y0, y1) of pixels (4 bytes each, the first channels of them kept) into rows of
// 1 + width x channels bytes at out; the row above y0 is pixels' row y0 - 1 (zeros above row 0).
// scratch holds 5 rows of width x channels bytes.
void filter_rows(const uint8_t *pixels, uint32_t width, uint32_t y0, uint32_t y1, uint32_t channels, uint8_t *out,
                 uint8_t *scratch) {
  const uint64_t n = uint64_t(width) * channels, stride = uint64_t(width) * 4;
  uint8_t *cur = scratch, *prev = scratch + n, *best = scratch + 2 * n, *trial = scratch + 3 * n;
  uint8_t *zeros = scratch + 4 * n;
  std::memset(zeros, 0, n);
  auto take = [&](uint32_t y, uint8_t *to) -> const uint8_t * {
    const uint8_t *src = pixels + uint64_t(y) * stride;
    if (channels == 4) return src;  // the pixels' own row
    for (uint32_t x = 0; x < width; x++) std::memcpy(to + uint64_t(x) * 3, src + uint64_t(x) * 4, 3);
    return to;
  };
  const uint8_t *above = y0 ? take(y0 - 1, prev) : zeros;
  for (uint32_t y = y0; y < y1; y++) {
    const uint8_t *row_in = take(y, cur);
    uint64_t best_cost = UINT64_MAX;
    int best_filter = 0;
    for (int f = 0; f <= 4; f++) {
      uint64_t cost = residuals(f, row_in, above, n, channels, trial);
      if (cost < best_cost) {
        best_cost = cost;
        best_filter = f;
        std::swap(best, trial);
      }
    }
    uint8_t *row = out + uint64_t(y - y0) * (n + 1);
    row[0] = uint8_t(best_filter);
    std::memcpy(row + 1, best, n);
    above = row_in;
    if (row_in == cur) std::swap(cur, prev);
  }
}

// Large images are filtered and deflated in bands of rows on several threads: each band is its own
// raw deflate stream, primed with the 32 KiB of filtered rows before it, ending in a full flush
// (the last one finishing the stream); the bands joined behind a zlib header with the combined
// Adler-32 are one zlib stream. Small images, or one processor, take the one-call path.
constexpr uint64_t BAND_MIN_BYTES = 1u << 20;  // filtered bytes a band holds at least
constexpr unsigned BAND_MAX = 8;
constexpr uInt WINDOW = 32768;

unsigned band_count(uint64_t raw_size, uint32_t height) {
  unsigned cores = std::thread::hardware_concurrency();
  uint64_t most = raw_size / BAND_MIN_BYTES;
  uint64_t bands = cores < BAND_MAX ? cores : BAND_MAX;
  if (most < bands) bands = most;
  if (height < bands) bands = height;
  return bands > 1 ? unsigned(bands) : 1;
}

struct Band {
  const uint8_t *pixels;
  uint32_t width, channels, y0, y1;
  uint8_t *raw;         // the whole image's filtered rows; this band's start at raw + (y0 x row)
  uint64_t row;         // filtered bytes a row
  bool last;
  uint8_t *scratch;     // 5 rows for filtering
  uint8_t *packed;      // the band's deflate output
  uint64_t packed_length;
  uLong adler;          // Adler-32 of the band's filtered bytes
  int ok;               // 1 done, 0 zlib failed, -1 out of memory
};

void filter_band(Band *b) { filter_rows(b->pixels, b->width, b->y0, b->y1, b->channels, b->raw + b->y0 * b->row, b->scratch); }

void deflate_band(Band *b) {
  const uint8_t *in = b->raw + b->y0 * b->row;
  const uint64_t length = (b->y1 - b->y0) * b->row;
  b->adler = adler32(1, in, uInt(length));
  z_stream z = {};
  b->ok = 0;
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  if (b->y0) {
    uint64_t before = b->y0 * b->row;
    uInt dict = before < WINDOW ? uInt(before) : WINDOW;
    deflateSetDictionary(&z, in - dict, dict);
  }
  uint64_t capacity = deflateBound(&z, uLong(length)) + 64;  // and the flush's empty block
  b->packed = static_cast<uint8_t *>(std::malloc(capacity));
  if (!b->packed) b->ok = -1;
  if (b->packed) {
    z.next_in = const_cast<uint8_t *>(in);
    z.avail_in = uInt(length);
    z.next_out = b->packed;
    z.avail_out = uInt(capacity);
    int r = deflate(&z, b->last ? Z_FINISH : Z_FULL_FLUSH);
    b->ok = b->last ? r == Z_STREAM_END : (r == Z_OK && z.avail_in == 0 && z.avail_out > 0);
    b->packed_length = z.total_out;
  }
  deflateEnd(&z);
}

// Runs work on every band: bands 1.. on threads of their own, band 0 (and any band whose thread
// cannot start) on this one.
void run_bands(Band *bands, unsigned count, void (*work)(Band *)) {
  std::thread threads[BAND_MAX];
  bool started[BAND_MAX] = {};
  for (unsigned i = 1; i < count; i++) {
    try {
      threads[i] = std::thread(work, &bands[i]);
      started[i] = true;
    } catch (...) {
      started[i] = false;
    }
  }
  work(&bands[0]);
  for (unsigned i = 1; i < count; i++) {
    if (started[i]) threads[i].join();
    else work(&bands[i]);
  }
}

// The zlib stream of the filtered rows of pixels, in bands: 1, or 0 when zlib fails, -1 when
// memory runs out.
int deflate_in_bands(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t channels, unsigned count,
                     uint8_t **out, uint64_t *out_length) {
  const uint64_t row = uint64_t(width) * channels + 1;
  Band bands[BAND_MAX] = {};
  uint8_t *raw = static_cast<uint8_t *>(std::malloc(row * height));
  uint8_t *scratch = static_cast<uint8_t *>(std::malloc(uint64_t(count) * 5 * (row - 1)));
  int ok = raw && scratch ? 1 : -1;
  for (unsigned i = 0; ok == 1 && i < count; i++) {
    Band &b = bands[i];
    b.pixels = pixels;
    b.width = width;
    b.channels = channels;
    b.y0 = uint32_t(uint64_t(height) * i / count);
    b.y1 = uint32_t(uint64_t(height) * (i + 1) / count);
    b.raw = raw;
    b.row = row;
    b.last = i + 1 == count;
    b.scratch = scratch + uint64_t(i) * 5 * (row - 1);
  }
  if (ok == 1) run_bands(bands, count, filter_band);
  if (ok == 1) run_bands(bands, count, deflate_band);
  uint64_t total = 2 + 4;
  for (unsigned i = 0; ok == 1 && i < count; i++) {
    ok = bands[i].ok;
    total += bands[i].packed_length;
  }
  uint8_t *joined = ok == 1 ? static_cast<uint8_t *>(std::malloc(total)) : nullptr;
  if (ok == 1 && !joined) ok = -1;
  if (joined) {
    joined[0] = 0x78;  // deflate, 32 KiB window
    joined[1] = 0x9c;  // the default level's flag, and the header's check bits
    uint64_t at = 2;
    uLong adler = bands[0].adler;
    for (unsigned i = 0; i < count; i++) {
      std::memcpy(joined + at, bands[i].packed, bands[i].packed_length);
      at += bands[i].packed_length;
      if (i) adler = adler32_combine(adler, bands[i].adler, z_off_t((bands[i].y1 - bands[i].y0) * row));
    }
    put_be32(joined + at, uint32_t(adler));
  }
  for (unsigned i = 0; i < count; i++) std::free(bands[i].packed);
  std::free(scratch);
  std::free(raw);
  *out = joined;
  *out_length = joined ? total : 0;
  return ok;
}

int write_file(FILE *f, uint32_t width, uint32_t height, uint32_t channels, const uint8_t *packed,
               uint64_t packed_length) {
  uint8_t ihdr[13];
  put_be32(ihdr, width);
  put_be32(ihdr + 4, height);
  ihdr[8] = 8;
  ihdr[9] = channels == 4 ? 6 : 2;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  return std::fwrite(SIGNATURE, 1, 8, f) == 8 && chunk(f, "IHDR", ihdr, 13) &&
         chunk(f, "IDAT", packed, uint32_t(packed_length)) && chunk(f, "IEND", nullptr, 0);
}

}  // namespace

int quorl_png_write_rgba(const char *path, const uint8_t *pixels, uint32_t width, uint32_t height,
                         uint32_t channels, char *err) {
  if (!path || !pixels || width == 0 || height == 0 || (channels != 3 && channels != 4) ||
      uint64_t(width) * height > QUORL_PNG_MAX_PIXELS)
    return fail(err, "E_PNG: bad image");
  // Paths keep the limit they have always had: "<path>.tmp" shorter than 4096 bytes.
  if (std::strlen(path) + 4 >= PATH_MAX_BYTES) return fail(err, "E_PNG: path too long");

  const uint64_t n = uint64_t(width) * channels;
  const uint64_t raw_size = (n + 1) * height;
  uint8_t *packed = nullptr;
  uint64_t packed_length = 0;
  int deflated = 0;
  const unsigned bands = band_count(raw_size, height);
  if (bands > 1) {
    deflated = deflate_in_bands(pixels, width, height, channels, bands, &packed, &packed_length);
    if (deflated < 0) return fail(err, "E_PNG: out of memory");
  } else {
    uint8_t *raw = static_cast<uint8_t *>(std::malloc(raw_size));
    uint8_t *scratch = static_cast<uint8_t *>(std::malloc(5 * n));
    if (!raw || !scratch) {
      std::free(raw);
      std::free(scratch);
      return fail(err, "E_PNG: out of memory");
    }
    filter_rows(pixels, width, 0, height, channels, raw, scratch);
    std::free(scratch);
    deflated = quorl_deflate(raw, raw_size, QUORL_DEFLATE_ZLIB, 6, &packed, &packed_length, nullptr);
    std::free(raw);
  }
  if (!deflated || packed_length > 0x7fffffffu) {  // one IDAT chunk holds at most 2^31 - 1 bytes
    std::free(packed);
    return fail(err, "E_PNG: deflate failed");
  }

  // Written beside the target without a name another process could plant, synced, then put in
  // place whole: the path holds the old file or the new one.
  QuorlTempFile temp;
  FILE *f = quorl_temp_file_create(&temp, path);
  int ok = f && write_file(f, width, height, channels, packed, packed_length);
  std::free(packed);
  if (ok) ok = quorl_temp_file_commit(&temp);
  quorl_temp_file_discard(&temp);
  return ok ? 1 : fail(err, "E_PNG: cannot write");
}
