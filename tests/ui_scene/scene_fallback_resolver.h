// Stands in for the document resolver while it is not in the tree: the resolver's document
// checks (an object of version 1, sides 1..4096, a components array) and its refusal text, with
// the document printed back unchanged. Included by exactly one file of each test program; with
// the resolver present it compiles to nothing and the real one is used.
#pragma once

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui_documents.h"

#if !__has_include("documents/quorl_ui_resolve.h")
char *quorl_ui_resolve(const char *document, size_t length, const QuorlUiState *,
                       QuorlTextRasterHook, char *err) {
  const char *refusal = "Invalid static state or layout; animation time/from are unsupported";
  cJSON *doc = document && length ? cJSON_ParseWithLength(document, length) : nullptr;
  const cJSON *version = cJSON_GetObjectItemCaseSensitive(doc, "version");
  const cJSON *width = cJSON_GetObjectItemCaseSensitive(doc, "width");
  const cJSON *height = cJSON_GetObjectItemCaseSensitive(doc, "height");
  int ok = cJSON_IsObject(doc) && cJSON_IsNumber(version) && version->valuedouble == 1 &&
           cJSON_IsNumber(width) && width->valuedouble >= 1 && width->valuedouble <= 4096 &&
           cJSON_IsNumber(height) && height->valuedouble >= 1 && height->valuedouble <= 4096 &&
           cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(doc, "components"));
  char *printed = ok ? cJSON_PrintUnformatted(doc) : nullptr;
  cJSON_Delete(doc);
  if (!printed) {
    quorl_message_fail(err, "%s", refusal);
    return nullptr;
  }
  size_t n = strlen(printed);
  char *out = static_cast<char *>(malloc(n + 1));
  if (out) memcpy(out, printed, n + 1);
  cJSON_free(printed);
  if (err) err[0] = 0;
  return out;
}
#endif
