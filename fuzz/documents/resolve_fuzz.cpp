// Resolves arbitrary bytes as an authoring UI document with a deterministic line raster, for the
// preview state and for "hover" on every component, without and with the measure cache. The
// result and the message must agree and fit their buffer; a resolved document must read back as
// a plain document with the input's components in number, each with a numeric box inside it and
// no authoring key left; the cache must change no byte of the result. A broken rule traps.
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "documents/quorl_ui_document.h"
#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_resolve.h"

namespace {

// 7 points a byte by 1.25 times the size, nothing for a line holding "!".
int raster(const char *text, const char *, const YNKTextDesign *design, QuorlImage *out) {
  if (std::strchr(text, '!')) return 0;
  size_t n = std::strlen(text);
  if (n > 512) n = 512;
  uint32_t w = static_cast<uint32_t>(7 * n + 1);
  uint32_t h = static_cast<uint32_t>(std::ceil(1.25 * design->style.font_size));
  out->pixels = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(w) * h, 4));
  if (!out->pixels) return 0;
  out->width = w;
  out->height = h;
  out->stride = 4ull * w;
  return 1;
}

uint64_t revision() { return 3; }

// 1 when bytes[0..n) is well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool utf8_valid(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n;) {
    uint8_t b = p[i];
    size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    for (size_t k = 1; k < len; k++) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    if ((b == 0xE0 && p[i + 1] < 0xA0) || (b == 0xED && p[i + 1] > 0x9F) ||
        (b == 0xF0 && p[i + 1] < 0x90) || (b == 0xF4 && p[i + 1] > 0x8F)) {
      return false;
    }
    i += len;
  }
  return true;
}

// A message quoting names of a well-formed document must end on a whole character; names that
// are not UTF-8 can only be cut as bytes.
void check_message(const char *out, const char *err, bool utf8) {
  size_t n = strnlen(err, 256);
  if (n == 256) __builtin_trap();
  if ((out != nullptr) != (n == 0)) __builtin_trap();
  if (utf8 && n > 0 && !utf8_valid(reinterpret_cast<const uint8_t *>(err), n)) __builtin_trap();
}

void check_plain(const char *in, size_t size, const char *out) {
  cJSON *input = quorl_ui_document_read(in, size);
  cJSON *result = quorl_ui_document_read(out, std::strlen(out));
  if (!input || !result) __builtin_trap();
  double width = 0, height = 0;
  if (!quorl_ui_document_head(result, &width, &height)) __builtin_trap();
  if (width > 4096 || height > 4096) __builtin_trap();
  const cJSON *before = quorl_ui_member(input, "components");
  const cJSON *after = quorl_ui_member(result, "components");
  if (cJSON_GetArraySize(before) != cJSON_GetArraySize(after)) __builtin_trap();
  for (const char *key : {"themes", "theme", "palette", "styles", "templates", "preview"}) {
    if (quorl_ui_member(result, key)) __builtin_trap();
  }
  for (const cJSON *c = after->child; c; c = c->next) {
    double x = quorl_ui_num(c, "x"), y = quorl_ui_num(c, "y");
    double w = quorl_ui_num(c, "width"), h = quorl_ui_num(c, "height");
    if (!(x >= 0 && y >= 0 && w >= 1 && h >= 1)) __builtin_trap();
    if (x + w > width + 1e-6 || y + h > height + 1e-6) __builtin_trap();
    for (const char *key : {"layout", "states", "transition", "styleRef", "labelStyleRef"}) {
      if (quorl_ui_member(c, key)) __builtin_trap();
    }
    const char *type = quorl_ui_str(c, "type");
    if (type && (!std::strcmp(type, "checkbox") || !std::strcmp(type, "toggle") ||
                 !std::strcmp(type, "slider") || !std::strcmp(type, "component"))) {
      __builtin_trap();
    }
  }
  cJSON_Delete(input);
  cJSON_Delete(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  bool utf8 = utf8_valid(data, size);
  QuorlUiState hover{-1, "hover", 0, 0};
  for (const QuorlUiState *state : {static_cast<const QuorlUiState *>(nullptr),
                                    static_cast<const QuorlUiState *>(&hover)}) {
    char err[256];
    quorl_ui_layout_revision_hook(nullptr);
    char *cold = quorl_ui_resolve(text, size, state, raster, err);
    check_message(cold, err, utf8);
    if (cold) check_plain(text, size, cold);
    quorl_ui_layout_revision_hook(revision);
    for (int pass = 0; pass < 2; pass++) {
      char warm_err[256];
      char *warm = quorl_ui_resolve(text, size, state, raster, warm_err);
      check_message(warm, warm_err, utf8);
      if ((cold == nullptr) != (warm == nullptr)) __builtin_trap();
      if (cold && std::strcmp(cold, warm) != 0) __builtin_trap();
      if (!cold && std::strcmp(err, warm_err) != 0) __builtin_trap();
      std::free(warm);
    }
    quorl_ui_layout_revision_hook(nullptr);
    std::free(cold);
  }
  return 0;
}
