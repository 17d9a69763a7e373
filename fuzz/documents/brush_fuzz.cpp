// Fuzz target: a brush component's JSON text stroked into a small mask at a density picked by
// the first byte, and its settings explained. Neither may crash or leak, and the explanation
// must be a terminated text when given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "documents/quorl_ui_shapes_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const double densities[] = {1, 2, 3, 0.5};
  static const uint32_t sides[] = {1, 8, 24, 40};
  uint8_t pick = size > 0 ? data[0] : 0;
  if (size > 0) {
    data++;
    size--;
  }
  std::string text(reinterpret_cast<const char *>(data), size);
  cJSON *component = cJSON_Parse(text.c_str());
  if (!component) return 0;
  const uint32_t w = sides[pick & 3], h = sides[(pick >> 2) & 3];
  std::vector<uint8_t> mask((size_t)w * h + 1, 0);
  mask[(size_t)w * h] = 0xA5;
  const char *why = nullptr;
  qu_brush_mask_at(component, w, h, mask.data(), &why, densities[(pick >> 4) & 3]);
  if (mask[(size_t)w * h] != 0xA5) std::abort();
  char buffer[256];
  const char *reason = qu_brush_why(component, buffer);
  if (reason && strnlen(reason, 256) == 256) std::abort();
  cJSON_Delete(component);
  return 0;
}
