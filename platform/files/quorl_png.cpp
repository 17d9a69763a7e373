// PNG reader and writer over the one-shot zlib wrappers. The reader checks every chunk's CRC with
// its own table, bounds the pixel count at the header, and converts each kind to straight RGBA;
// the writer picks the cheapest of the five row filters per row.
#include "platform/files/quorl_png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/quorl_message.h"
#include "platform/files/quorl_deflate.h"

namespace {

constexpr uint64_t IDAT_START = 65536;     // first size of the buffer that gathers IDAT chunks
constexpr size_t PATH_MAX_BYTES = 4096;    // the temporary path, "<path>.tmp", must be shorter
const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

int fail(char *err, const char *text) {
  quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", text);
  return 0;
}

// CRC-32 with the reflected polynomial 0xEDB88320; start from all ones, invert the result.
uint32_t crc(uint32_t value, const uint8_t *bytes, uint64_t length) {
  struct Table {
    uint32_t v[256];
    Table() {
      for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        v[n] = c;
      }
    }
  };
  static const Table table;
  for (uint64_t i = 0; i < length; i++) value = table.v[(value ^ bytes[i]) & 0xff] ^ (value >> 8);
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

// Reverses the row filters of rows (each row_size bytes, filter byte first) in place. zeros is a
// row of row_size zero bytes standing for the row above the first.
int unfilter(uint8_t *rows, uint64_t row_size, uint32_t height, uint64_t bpp, const uint8_t *zeros) {
  const uint64_t n = row_size - 1;
  const uint8_t *up = zeros + 1;
  for (uint32_t y = 0; y < height; y++) {
    uint8_t *row = rows + uint64_t(y) * row_size;
    uint8_t *cur = row + 1;
    uint64_t first = bpp < n ? bpp : n;
    switch (row[0]) {
      case 0:
        break;
      case 1:
        for (uint64_t i = bpp; i < n; i++) cur[i] = uint8_t(cur[i] + cur[i - bpp]);
        break;
      case 2:
        for (uint64_t i = 0; i < n; i++) cur[i] = uint8_t(cur[i] + up[i]);
        break;
      case 3:
        for (uint64_t i = 0; i < first; i++) cur[i] = uint8_t(cur[i] + up[i] / 2);
        for (uint64_t i = bpp; i < n; i++) cur[i] = uint8_t(cur[i] + (int(cur[i - bpp]) + int(up[i])) / 2);
        break;
      case 4:
        for (uint64_t i = 0; i < first; i++) cur[i] = uint8_t(cur[i] + up[i]);  // Paeth of (0, b, 0) is b
        for (uint64_t i = bpp; i < n; i++) cur[i] = uint8_t(cur[i] + paeth(cur[i - bpp], up[i], up[i - bpp]));
        break;
      default:
        return 0;
    }
    up = cur;
  }
  return 1;
}

}  // namespace

int quorl_png_decode(const uint8_t *bytes, uint64_t length, QuorlPngImage *out, char *err) {
  if (!out) return fail(err, "E_PNG: no output");
  *out = QuorlPngImage{};
  if (!bytes || length < 8 || std::memcmp(bytes, SIGNATURE, 8) != 0) return fail(err, "E_PNG: not a PNG");
  if (length <= 19) return fail(err, "E_PNG: no IHDR or no image data");

  Header h = {};
  uint8_t palette[256][4];
  for (auto &entry : palette) entry[0] = entry[1] = entry[2] = 0, entry[3] = 255;
  uint16_t trans_grey = 0, trans_rgb[3] = {0, 0, 0};
  int seen_trns = 0;
  uint8_t *idat = nullptr;
  uint64_t idat_length = 0, idat_capacity = 0;
  const char *problem = nullptr;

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
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (chunk_length > 768 || chunk_length % 3 != 0) {
        problem = "E_PNG: PLTE";
        break;
      }
      for (uint64_t i = 0; i < chunk_length / 3; i++) {
        palette[i][0] = data[3 * i];
        palette[i][1] = data[3 * i + 1];
        palette[i][2] = data[3 * i + 2];
      }
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      seen_trns = 1;
      if (h.colour == 3) {
        uint64_t n = chunk_length < 256 ? chunk_length : 256;
        for (uint64_t i = 0; i < n; i++) palette[i][3] = data[i];
      } else if (h.colour == 0 && chunk_length >= 2) {
        trans_grey = uint16_t((data[0] << 8) | data[1]);
      } else if (h.colour == 2 && chunk_length >= 6) {
        for (int i = 0; i < 3; i++) trans_rgb[i] = uint16_t((data[2 * i] << 8) | data[2 * i + 1]);
      }
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (idat_length + chunk_length > idat_capacity) {
        uint64_t grown = idat_capacity ? idat_capacity : IDAT_START;
        while (grown < idat_length + chunk_length) grown *= 2;
        uint8_t *bigger = static_cast<uint8_t *>(std::realloc(idat, grown));
        if (!bigger) {
          problem = "E_PNG: out of memory";
          break;
        }
        idat = bigger;
        idat_capacity = grown;
      }
      if (chunk_length) std::memcpy(idat + idat_length, data, chunk_length);
      idat_length += chunk_length;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    pos += 12 + chunk_length;
    if (length - pos < 12) break;  // no room for another chunk: as if IEND had come
  }
  if (!problem && (h.width == 0 || idat_length == 0)) problem = "E_PNG: no IHDR or no image data";
  if (problem) {
    std::free(idat);
    return fail(err, problem);
  }

  // The header checks bound width x height, so these products fit easily in 64 bits.
  uint64_t channels = channels_of(h.colour);
  uint64_t bpp = channels * h.depth / 8;
  uint64_t row_size = uint64_t(h.width) * bpp + 1;
  uint64_t raw_size = row_size * h.height;
  uint8_t *raw = nullptr;
  uint64_t raw_length = 0;
  int inflated = idat_length <= QUORL_DEFLATE_MAX_INPUT &&
                 quorl_inflate(idat, idat_length, QUORL_DEFLATE_ZLIB, raw_size, &raw, &raw_length, nullptr);
  std::free(idat);
  if (!inflated || raw_length != raw_size) {
    std::free(raw);
    return fail(err, "E_PNG: image data does not inflate to its size");
  }
  uint8_t *zeros = static_cast<uint8_t *>(std::calloc(row_size, 1));
  uint8_t *pixels = zeros ? static_cast<uint8_t *>(std::malloc(uint64_t(h.width) * h.height * 4)) : nullptr;
  if (!pixels) {
    std::free(zeros);
    std::free(raw);
    return fail(err, "E_PNG: out of memory");
  }
  int unfiltered = unfilter(raw, row_size, h.height, bpp, zeros);
  std::free(zeros);
  if (!unfiltered) {
    std::free(pixels);
    std::free(raw);
    return fail(err, "E_PNG: unknown row filter");
  }
  int wide = h.depth == 16;
  for (uint32_t y = 0; y < h.height; y++) {
    const uint8_t *src = raw + uint64_t(y) * row_size + 1;
    uint8_t *dst = pixels + uint64_t(y) * h.width * 4;
    if (h.colour == 6 && !wide) {  // already 8-bit RGBA
      std::memcpy(dst, src, uint64_t(h.width) * 4);
      continue;
    }
    for (uint32_t x = 0; x < h.width; x++, dst += 4) {
      const uint8_t *p = src + uint64_t(x) * bpp;
      // Sample i at full width and its high byte.
      auto full = [&](int i) -> uint16_t { return wide ? uint16_t((p[2 * i] << 8) | p[2 * i + 1]) : p[i]; };
      auto high = [&](int i) -> uint8_t { return wide ? p[2 * i] : p[i]; };
      switch (h.colour) {
        case 0:
          dst[0] = dst[1] = dst[2] = high(0);
          dst[3] = (seen_trns && full(0) == trans_grey) ? 0 : 255;
          break;
        case 2:
          dst[0] = high(0);
          dst[1] = high(1);
          dst[2] = high(2);
          dst[3] = (seen_trns && full(0) == trans_rgb[0] && full(1) == trans_rgb[1] && full(2) == trans_rgb[2]) ? 0 : 255;
          break;
        case 3:
          std::memcpy(dst, palette[p[0]], 4);
          break;
        case 4:
          dst[0] = dst[1] = dst[2] = high(0);
          dst[3] = high(1);
          break;
        default:
          dst[0] = high(0);
          dst[1] = high(1);
          dst[2] = high(2);
          dst[3] = high(3);
          break;
      }
    }
  }
  std::free(raw);
  out->pixels = pixels;
  out->width = h.width;
  out->height = h.height;
  out->alpha = (seen_trns || h.colour == 4 || h.colour == 6) ? 1 : 0;
  return 1;
}

int quorl_png_read(const char *path, QuorlPngImage *out, char *err) {
  if (!out) return fail(err, "E_PNG: no output");
  *out = QuorlPngImage{};
  FILE *f = path ? std::fopen(path, "rb") : nullptr;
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

// Filters the rows of pixels (4 bytes each, channels kept) into rows of 1 + width x channels bytes.
void filter_rows(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t channels, uint8_t *out,
                 uint8_t *scratch) {
  uint64_t n = uint64_t(width) * channels;
  uint8_t *cur = scratch, *prev = scratch + n, *best = scratch + 2 * n, *trial = scratch + 3 * n;
  std::memset(prev, 0, n);
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t *src = pixels + uint64_t(y) * width * 4;
    for (uint32_t x = 0; x < width; x++) std::memcpy(cur + uint64_t(x) * channels, src + uint64_t(x) * 4, channels);
    uint64_t best_cost = UINT64_MAX;
    int best_filter = 0;
    for (int f = 0; f <= 4; f++) {
      uint64_t cost = residuals(f, cur, prev, n, channels, trial);
      if (cost < best_cost) {
        best_cost = cost;
        best_filter = f;
        std::swap(best, trial);
      }
    }
    uint8_t *row = out + uint64_t(y) * (n + 1);
    row[0] = uint8_t(best_filter);
    std::memcpy(row + 1, best, n);
    uint8_t *t = prev;
    prev = cur;
    cur = t;
  }
}

}  // namespace

int quorl_png_write_rgba(const char *path, const uint8_t *pixels, uint32_t width, uint32_t height,
                         uint32_t channels, char *err) {
  if (!path || !pixels || width == 0 || height == 0 || (channels != 3 && channels != 4) ||
      uint64_t(width) * height > QUORL_PNG_MAX_PIXELS)
    return fail(err, "E_PNG: bad image");
  char temp[PATH_MAX_BYTES];
  int written = std::snprintf(temp, sizeof temp, "%s.tmp", path);
  if (written < 0 || size_t(written) >= sizeof temp) return fail(err, "E_PNG: path too long");

  uint64_t n = uint64_t(width) * channels;
  uint64_t raw_size = (n + 1) * height;
  uint8_t *raw = static_cast<uint8_t *>(std::malloc(raw_size));
  uint8_t *scratch = static_cast<uint8_t *>(std::malloc(4 * n));
  if (!raw || !scratch) {
    std::free(raw);
    std::free(scratch);
    return fail(err, "E_PNG: out of memory");
  }
  filter_rows(pixels, width, height, channels, raw, scratch);
  std::free(scratch);
  uint8_t *packed = nullptr;
  uint64_t packed_length = 0;
  int deflated = quorl_deflate(raw, raw_size, QUORL_DEFLATE_ZLIB, 6, &packed, &packed_length, nullptr);
  std::free(raw);
  if (!deflated || packed_length > 0x7fffffffu) {  // one IDAT chunk holds at most 2^31 - 1 bytes
    std::free(packed);
    return fail(err, "E_PNG: deflate failed");
  }

  uint8_t ihdr[13];
  put_be32(ihdr, width);
  put_be32(ihdr + 4, height);
  ihdr[8] = 8;
  ihdr[9] = channels == 4 ? 6 : 2;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  FILE *f = std::fopen(temp, "wb");
  int ok = f && std::fwrite(SIGNATURE, 1, 8, f) == 8 && chunk(f, "IHDR", ihdr, 13) &&
           chunk(f, "IDAT", packed, uint32_t(packed_length)) && chunk(f, "IEND", nullptr, 0);
  std::free(packed);
  if (f && std::fclose(f) != 0) ok = 0;
  if (ok && std::rename(temp, path) != 0) ok = 0;
  if (!ok) {
    std::remove(temp);
    return fail(err, "E_PNG: cannot write");
  }
  return 1;
}
