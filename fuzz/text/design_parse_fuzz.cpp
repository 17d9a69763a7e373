// Fuzz target: the design JSON reader on arbitrary bytes at a density taken from the first byte.
// It must never crash or leak; on success the design must pass the style check it was held to.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text/ynk_text_design_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const double densities[] = {1, 1.5, 2, 3, 4, 0.5, 5};
  double density = 1;
  if (size > 0) {
    density = densities[data[0] % 7];
    data++;
    size--;
  }
  YNKTextDesign design;
  char err[256];
  int ok = ynk_text_design_parse(reinterpret_cast<const char *>(data), size, &design, err, sizeof err, density);
  if (ok && (err[0] != '\0' || !ynk_art_style_valid(&design.style) ||
             std::memchr(design.font_key, 0, sizeof design.font_key) == nullptr))
    std::abort();
  if (!ok && (err[0] == '\0' || std::memchr(err, 0, sizeof err) == nullptr)) std::abort();
  return 0;
}
