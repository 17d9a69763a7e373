// Fuzz target: the SVG path reader and filler on arbitrary path text. The first byte picks the
// mask size and viewBox; the rest is the path. It must never crash, leak or read past the
// mask; a success writes every byte and clears the reason, a refusal always names one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "documents/quorl_ui_shapes_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const uint32_t sides[] = {1, 3, 16, 33};
  static const double boxes[][4] = {{0, 0, 24, 24}, {-10, -10, 20, 5}, {0, 0, 1e-3, 1e6}, {5, 5, 1, 1}};
  uint8_t pick = size > 0 ? data[0] : 0;
  if (size > 0) {
    data++;
    size--;
  }
  std::string path(reinterpret_cast<const char *>(data), size);  // a NUL inside ends the text early
  const uint32_t w = sides[pick & 3], h = sides[(pick >> 2) & 3];
  std::vector<uint8_t> mask((size_t)w * h + 1, 0xA5);
  const char *why = "unset";
  int ok = qu_svg_mask_why(path.c_str(), boxes[(pick >> 4) & 3], w, h, mask.data(), &why);
  if (ok && why != nullptr) std::abort();
  if (!ok && (why == nullptr || why[0] == '\0')) std::abort();
  if (mask[(size_t)w * h] != 0xA5) std::abort();
  return 0;
}
