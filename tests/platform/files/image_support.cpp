// JPEG fixtures for the image tests, encoded here with libjpeg-turbo.
#include "tests/platform/files/image_support.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>

#include <jpeglib.h>

// The APP1 payload of an EXIF block holding only the orientation tag, in either byte order.
std::vector<uint8_t> exif_payload(int orientation, bool big_endian) {
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&](uint32_t v) {
    if (big_endian) {
      b.push_back(uint8_t(v >> 8));
      b.push_back(uint8_t(v));
    } else {
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(v >> 8));
    }
  };
  auto u32 = [&](uint32_t v) {
    if (big_endian) {
      u16(v >> 16);
      u16(v & 0xffff);
    } else {
      u16(v & 0xffff);
      u16(v >> 16);
    }
  };
  b.push_back(big_endian ? 'M' : 'I');
  b.push_back(big_endian ? 'M' : 'I');
  u16(42);
  u32(8);       // IFD0 right after the header
  u16(2);       // two entries: a tag before it, then the orientation
  u16(0x010f);  // Make, ASCII, 4 bytes held in the entry
  u16(2);
  u32(4);
  b.insert(b.end(), {'q', 'r', 'l', 0});
  u16(0x0112);
  u16(3);
  u32(1);
  u16(uint32_t(orientation));
  u16(0);
  u32(0);
  return b;
}

// A JPEG (quality 100, no chroma subsampling) of RGB, or of CMYK or grey (the first bytes of each
// pixel), baseline or progressive.
std::vector<uint8_t> jpeg(uint32_t w, uint32_t h, const std::vector<uint8_t> &rgba, int orientation, bool big_endian,
                          bool cmyk, bool progressive, bool gray) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = cmyk ? 4 : gray ? 1 : 3;
  c.in_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < c.num_components; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (orientation) {
    std::vector<uint8_t> app1 = exif_payload(orientation, big_endian);
    jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
  }
  std::vector<uint8_t> row(size_t(w) * 4);
  while (c.next_scanline < h) {
    const uint8_t *src = &rgba[size_t(c.next_scanline) * w * 4];
    for (uint32_t x = 0; x < w; x++) {
      for (int k = 0; k < c.input_components; k++) row[x * c.input_components + k] = src[x * 4 + k];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> b(out, out + size);
  std::free(out);
  return b;
}
