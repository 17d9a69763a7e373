// The application record and the JSON readers the script and check code share.
#include "examples/ui_app/ui_app_internal.h"

#include <cjson/cJSON.h>

#include <cmath>

UiApp app = {};
float backdrop[4] = {0.05f, 0.055f, 0.07f, 1.0f};

const char *str(const cJSON *object, const char *key) {
  const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
  return cJSON_IsString(item) ? item->valuestring : nullptr;
}

double number(const cJSON *object, const char *key, double fallback) {
  const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) return fallback;
  return item->valuedouble;
}
