// The runtime policy: the record's defaults and validity, the strict reader of runtime.json, its
// file form, the loader that picks the file, and the frame-wait and tick decisions.
#include "platform/quorl_runtime_config.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"

namespace {

// The logic names in code order 0 pause, 1 slow, 2 keep.
const char *const LOGIC[] = {"pause", "slow", "keep"};
constexpr int LOGIC_COUNT = 3;
static_assert(sizeof LOGIC / sizeof LOGIC[0] == LOGIC_COUNT, "one name per logic code");

constexpr size_t PLACE_MAX = 200;  // bytes of a place (a key or a path) kept in a message

const char *const ROOT_KEYS[] = {"format", "version", "power", "hidden"};
const char *const HIDDEN_KEYS[] = {"render_fps", "logic", "logic_hz"};
constexpr int MAX_KEYS = 4;

// Writes "E_RUNTIME_CONFIG: <place>: <problem>", the place cut to PLACE_MAX bytes on a character
// boundary so the problem always shows. Returns 0.
int fail(char *err, const char *place, const char *problem) {
  if (!err) return 0;
  size_t n = std::strlen(place);
  int keep = static_cast<int>(quorl_utf8_cut(place, n, PLACE_MAX));
  quorl_message_plain(err, QUORL_MESSAGE_SIZE, "E_RUNTIME_CONFIG: %.*s: %s", keep, place, problem);
  return 0;
}

// Checks that node is an object holding exactly the listed keys, each once. The messages name
// the object when it is not one, else the first unknown or repeated key in document order, else
// the first listed key that is absent.
int check_keys(const cJSON *node, const char *const *keys, int count, const char *name, char *err) {
  if (!cJSON_IsObject(node)) return fail(err, name, "object required");
  int seen[MAX_KEYS] = {};
  for (const cJSON *m = node->child; m; m = m->next) {
    const char *key = m->string ? m->string : "";
    int found = -1;
    for (int i = 0; i < count; i++) {
      if (std::strcmp(key, keys[i]) == 0) found = i;
    }
    if (found < 0) return fail(err, key, "unknown key");
    if (seen[found]) return fail(err, key, "duplicate key");
    seen[found] = 1;
  }
  for (int i = 0; i < count; i++) {
    if (!seen[i]) return fail(err, keys[i], "missing");
  }
  return 1;
}

// The member named key of an object already checked by check_keys.
const cJSON *member(const cJSON *node, const char *key) {
  for (const cJSON *m = node->child; m; m = m->next) {
    if (m->string && std::strcmp(m->string, key) == 0) return m;
  }
  return nullptr;
}

int number_in(const cJSON *node, double low, double high) {
  return cJSON_IsNumber(node) && node->valuedouble >= low && node->valuedouble <= high;
}

}  // namespace

QuorlRuntimeConfig quorl_runtime_config_default(void) {
  QuorlRuntimeConfig c;
  c.power = 1;
  c.render_fps = 1;
  c.logic = 0;
  c.logic_hz = 1;
  return c;
}

int quorl_runtime_config_valid(const QuorlRuntimeConfig *config) {
  if (!config) return 0;
  if (config->power != 0 && config->power != 1) return 0;
  if (!std::isfinite(config->render_fps) || config->render_fps < 0 || config->render_fps > 60) return 0;
  if (config->logic < 0 || config->logic >= LOGIC_COUNT) return 0;
  if (!std::isfinite(config->logic_hz) || config->logic_hz < 0.1 || config->logic_hz > 60) return 0;
  return 1;
}

int quorl_runtime_config_parse(const cJSON *root, QuorlRuntimeConfig *out, char *err) {
  if (err) err[0] = 0;
  if (!out) return fail(err, "output", "required");
  if (!check_keys(root, ROOT_KEYS, 4, "root", err)) return 0;

  const cJSON *format = member(root, "format");
  const cJSON *version = member(root, "version");
  if (!cJSON_IsString(format) || std::strcmp(format->valuestring, "quorl.runtime") != 0 ||
      !cJSON_IsNumber(version) || version->valuedouble != 1) {
    return fail(err, "version", "format quorl.runtime and version 1 required");
  }
  const cJSON *power = member(root, "power");
  if (!cJSON_IsNumber(power) || (power->valuedouble != 0 && power->valuedouble != 1)) {
    return fail(err, "power", "0 or 1 required");
  }
  const cJSON *hidden = member(root, "hidden");
  if (!check_keys(hidden, HIDDEN_KEYS, 3, "hidden", err)) return 0;

  const cJSON *fps = member(hidden, "render_fps");
  if (!number_in(fps, 0, 60)) return fail(err, "hidden.render_fps", "0..60 required");
  const cJSON *hz = member(hidden, "logic_hz");
  if (!number_in(hz, 0.1, 60)) return fail(err, "hidden.logic_hz", ".1..60 required");
  const cJSON *logic = member(hidden, "logic");
  int code = -1;
  if (cJSON_IsString(logic)) {
    for (int i = 0; i < LOGIC_COUNT; i++) {
      if (std::strcmp(logic->valuestring, LOGIC[i]) == 0) code = i;
    }
  }
  if (code < 0) return fail(err, "hidden.logic", "pause, slow or keep required");

  QuorlRuntimeConfig c;
  c.power = power->valuedouble == 1 ? 1 : 0;
  c.render_fps = fps->valuedouble;
  c.logic = code;
  c.logic_hz = hz->valuedouble;
  if (!quorl_runtime_config_valid(&c)) return fail(err, "config", "invalid values");
  *out = c;
  return 1;
}

int quorl_runtime_config_decode(const char *bytes, size_t length, QuorlRuntimeConfig *out, char *err) {
  if (err) err[0] = 0;
  if (!bytes || length == 0 || length > QUORL_RUNTIME_CONFIG_MAX_BYTES || std::memchr(bytes, 0, length)) {
    return fail(err, "JSON", "invalid byte length or embedded NUL");
  }
  // cJSON would turn the escape of U+0000 into a string cut short; refuse it. The byte after any
  // backslash is skipped, so an escaped backslash before "u0000" is not an escape of NUL.
  for (size_t i = 0; i < length; i++) {
    if (bytes[i] != '\\') continue;
    if (length - i >= 6 && std::memcmp(bytes + i, "\\u0000", 6) == 0) {
      return fail(err, "JSON", "escaped NUL is not supported");
    }
    i++;
  }
  char *copy = static_cast<char *>(std::malloc(length + 1));
  if (!copy) return fail(err, "JSON", "allocation failed");
  std::memcpy(copy, bytes, length);
  copy[length] = 0;
  const char *end = nullptr;
  cJSON *root = cJSON_ParseWithLengthOpts(copy, length + 1, &end, 1);
  std::free(copy);
  if (!root) return fail(err, "JSON", "invalid JSON or trailing payload");
  int ok = quorl_runtime_config_parse(root, out, err);
  cJSON_Delete(root);
  return ok;
}

cJSON *quorl_runtime_config_json(const QuorlRuntimeConfig *config) {
  if (!quorl_runtime_config_valid(config)) return nullptr;
  cJSON *root = cJSON_CreateObject();
  cJSON *hidden = cJSON_CreateObject();
  if (!root || !hidden) {
    cJSON_Delete(root);
    cJSON_Delete(hidden);
    return nullptr;
  }
  int ok = cJSON_AddStringToObject(root, "format", "quorl.runtime") != nullptr;
  ok = ok && cJSON_AddNumberToObject(root, "version", 1) != nullptr;
  ok = ok && cJSON_AddNumberToObject(root, "power", config->power) != nullptr;
  ok = ok && cJSON_AddNumberToObject(hidden, "render_fps", config->render_fps) != nullptr;
  ok = ok && cJSON_AddStringToObject(hidden, "logic", LOGIC[config->logic]) != nullptr;
  ok = ok && cJSON_AddNumberToObject(hidden, "logic_hz", config->logic_hz) != nullptr;
  if (ok && cJSON_AddItemToObject(root, "hidden", hidden)) return root;
  cJSON_Delete(hidden);  // not attached: root does not own it
  cJSON_Delete(root);
  return nullptr;
}

int quorl_runtime_config_load(const char *folder, QuorlRuntimeConfig *out, char *source, size_t source_size,
                              char *err) {
  if (err) err[0] = 0;
  if (!out) return fail(err, "output", "required");
  *out = quorl_runtime_config_default();
  if (source && source_size > 0) quorl_message_plain(source, source_size, "%s", "defaults");

  const char *named = std::getenv("QUORL_RUNTIME_CONFIG");
  int from_variable = named && named[0];
  char path[QUORL_RUNTIME_CONFIG_PATH_MAX];
  if (from_variable) {
    // A path the host cannot keep is an error, not a silent return to the defaults.
    if (std::strlen(named) >= sizeof path) return fail(err, named, "path of 1024 bytes or more");
    std::memcpy(path, named, std::strlen(named) + 1);
  } else if (folder && folder[0]) {
    int n = std::snprintf(path, sizeof path, "%s/runtime.json", folder);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 1;
  } else {
    return 1;
  }

  FILE *f = std::fopen(path, "rbe");
  if (!f) {
    // A folder without a policy file is normal; one that is there but unreadable is not.
    if (!from_variable && (errno == ENOENT || errno == ENOTDIR)) return 1;
    return fail(err, path, "cannot be read");
  }
  char bytes[QUORL_RUNTIME_CONFIG_MAX_BYTES + 1];
  size_t n = std::fread(bytes, 1, sizeof bytes, f);
  int bad = std::ferror(f);
  std::fclose(f);
  if (bad) return fail(err, path, "cannot be read");
  if (n == sizeof bytes) return fail(err, path, "larger than 4096 bytes");
  QuorlRuntimeConfig c;
  if (!quorl_runtime_config_decode(bytes, n, &c, err)) return 0;
  *out = c;
  if (source && source_size > 0) quorl_message_plain(source, source_size, "%s", path);
  return 1;
}

double quorl_runtime_frame_wait(const QuorlRuntimeConfig *config, int hidden, double last_frame, double now) {
  if (!config || !hidden || config->power == 0) return 0;
  if (config->render_fps <= 0) return -1;
  double next = last_frame + 1 / config->render_fps;
  return now < next ? next - now : 0;
}

int quorl_runtime_tick(const QuorlRuntimeConfig *config, int hidden, double *last_tick, double now) {
  int run;
  if (!config || !hidden || config->power == 0 || config->logic == 2) {
    run = 1;
  } else if (config->logic == 1) {
    if (!last_tick) return 1;
    run = now - *last_tick >= 1 / config->logic_hz - 0.000001;
  } else {
    run = 0;
  }
  if (!run) return 0;
  if (last_tick) *last_tick = now;
  return 1;
}
