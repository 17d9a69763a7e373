// Fuzzes the runtime.json reader: any bytes either give a valid policy or a message in the
// buffer; an accepted policy's file form reads back as the same record.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "platform/quorl_runtime_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QuorlRuntimeConfig out = quorl_runtime_config_default();
  char err[QUORL_MESSAGE_SIZE];
  if (!quorl_runtime_config_decode(reinterpret_cast<const char *>(data), size, &out, err)) {
    if (std::strncmp(err, "E_RUNTIME_CONFIG: ", 18) != 0) std::abort();
    return 0;
  }
  if (!quorl_runtime_config_valid(&out)) std::abort();
  cJSON *json = quorl_runtime_config_json(&out);
  if (!json) return 0;  // out of memory only
  char *text = cJSON_PrintUnformatted(json);
  cJSON_Delete(json);
  if (!text) return 0;
  QuorlRuntimeConfig back;
  int ok = quorl_runtime_config_decode(text, std::strlen(text), &back, err);
  cJSON_free(text);
  if (!ok || back.power != out.power || back.logic != out.logic || back.render_fps != out.render_fps ||
      back.logic_hz != out.logic_hz) {
    std::abort();
  }
  return 0;
}
