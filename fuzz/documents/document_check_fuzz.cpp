// Checks arbitrary bytes as a plain UI document, with no hooks and with hooks that accept
// everything, and reads them as a fill pattern and as a component for the host-key checks. The
// result and the message must agree, messages must fit their buffer and end on a character
// boundary, and samples must stay within the pattern's strength. A broken rule traps.
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "documents/quorl_ui_document.h"
#include "documents/quorl_ui_fill.h"
#include "documents/quorl_ui_links.h"

namespace {

int accept_scroll(void *, const cJSON *) { return 1; }
int accept(void *, const cJSON *, char *) { return 1; }
int accept_bar(void *, const cJSON *, double, double, char *) { return 1; }

void check_message(int ok, const char *err) {
  size_t n = strnlen(err, 256);
  if (n == 256) __builtin_trap();
  if (ok != (n == 0)) __builtin_trap();
  // The last character is whole: no lead byte of a longer sequence stands at the end.
  if (n > 0 && (static_cast<unsigned char>(err[n - 1]) & 0xC0) == 0xC0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  char err[256];
  check_message(quorl_ui_document_check(text, size, nullptr, err), err);
  QuorlUiCheckHooks hooks{};
  hooks.scroll = accept_scroll;
  hooks.design = accept;
  hooks.paragraph = accept;
  hooks.svg_path = accept;
  hooks.clip_path = accept;
  hooks.brush = accept;
  hooks.spectral_field = accept;
  hooks.progress_bar = accept_bar;
  check_message(quorl_ui_document_check(text, size, &hooks, err), err);

  QuorlFill fill;
  if (quorl_fill_parse(text, size, &fill)) {
    for (int i = 0; i < 16; i++) {
      double v = quorl_fill_sample(&fill, i * 7.25 - 40, i * -3.5 + 11);
      if (!(v >= 0 && v <= fill.strength)) __builtin_trap();
    }
  }
  cJSON *root = quorl_ui_document_read(text, size);
  if (root) {
    quorl_ui_link_refused(root);
    quorl_ui_host_keys_refused(root);
    cJSON_Delete(root);
  }
  return 0;
}
