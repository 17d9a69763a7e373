// The application record and the file and JSON number readers the script, document and check
// code share.
#include "examples/ui_app/ui_app_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "documents/quorl_ui_document_json.h"

UiApp app = {};
float backdrop[4] = {0.05f, 0.055f, 0.07f, 1.0f};

char *ui_app_read_file(const char *path, size_t max, size_t *length) {
  *length = 0;
  FILE *f = path ? std::fopen(path, "rbe") : nullptr;
  if (!f) return nullptr;
  // One byte more than the limit tells a file that is too long from one that fits exactly.
  char *text = static_cast<char *>(std::malloc(max + 2));
  size_t got = text ? std::fread(text, 1, max + 1, f) : 0;
  const int failed = !text || std::ferror(f) || got > max;
  std::fclose(f);
  if (failed) {
    std::free(text);
    return nullptr;
  }
  text[got] = '\0';
  *length = got;
  return text;
}

double number(const cJSON *object, const char *key, double fallback) {
  const double v = quorl_ui_num(object, key);
  return std::isfinite(v) ? v : fallback;
}
