// The application record and the JSON number reader the script and check code share.
#include "examples/ui_app/ui_app_internal.h"

#include <cmath>

#include "documents/quorl_ui_document_json.h"

UiApp app = {};
float backdrop[4] = {0.05f, 0.055f, 0.07f, 1.0f};

double number(const cJSON *object, const char *key, double fallback) {
  const double v = quorl_ui_num(object, key);
  return std::isfinite(v) ? v : fallback;
}
