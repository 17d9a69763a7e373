// JPEG fixtures shared by the image tests: an EXIF block carrying an orientation, and a JPEG
// encoded from RGBA pixels with it.
#pragma once

#include <cstdint>
#include <vector>

// The APP1 payload of an EXIF block holding only the orientation tag (after a Make tag), in
// either byte order.
std::vector<uint8_t> exif_payload(int orientation, bool big_endian);

// A JPEG (quality 100, no chroma subsampling) of RGB, or of CMYK or grey (the first bytes of each
// RGBA pixel), baseline or progressive; an orientation of 0 writes no EXIF block.
std::vector<uint8_t> jpeg(uint32_t w, uint32_t h, const std::vector<uint8_t> &rgba, int orientation = 0,
                          bool big_endian = false, bool cmyk = false, bool progressive = false, bool gray = false);
