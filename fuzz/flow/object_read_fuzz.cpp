// Reads arbitrary bytes as a bounded JSON object, within limits taken from the first byte, then
// updates and replaces it with the bytes after the first 0xFF (never part of UTF-8) and reads key
// paths from its members. Nothing may crash or leak, and every accepted tree must keep its limits:
// a broken limit aborts.
#include <cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_object.h"

namespace {

struct Limits {
  size_t bytes;
  size_t values;
  unsigned depth;
};

// Counts values and the deepest container of a tree.
void measure(const cJSON *v, unsigned depth, size_t *values, unsigned *deepest) {
  (*values)++;
  if (!cJSON_IsObject(v) && !cJSON_IsArray(v)) return;
  if (depth > *deepest) *deepest = depth;
  for (const cJSON *c = v->child; c; c = c->next) measure(c, depth + 1, values, deepest);
}

void check(const QuorlObject *o, const Limits &l) {
  char err[QUORL_MESSAGE_SIZE];
  size_t length = 0;
  char *text = quorl_object_read(o, nullptr, 0, &length, err);
  if (!text) return;  // only an allocation failure
  if (length > l.bytes || std::strlen(text) != length) std::abort();
  quorl_object_json_free(text);
  size_t values = 0;
  unsigned deepest = 0;
  measure(quorl_object_tree(o), 1, &values, &deepest);
  if (values > l.values || deepest > l.depth) std::abort();
  // Names of duplicates would make these paths ambiguous; the reading refused them.
  const cJSON *root = quorl_object_tree(o);
  for (const cJSON *m = root->child; m; m = m->next)
    for (const cJSON *n = m->next; n; n = n->next)
      if (std::strcmp(m->string, n->string) == 0) std::abort();
}

void read_paths(const QuorlObject *o) {
  const cJSON *root = quorl_object_tree(o);
  const char *keys[QUORL_OBJECT_MAX_KEYS + 1];
  size_t count = 0;
  for (const cJSON *v = root; v && cJSON_IsObject(v) && v->child && count <= QUORL_OBJECT_MAX_KEYS; v = v->child)
    keys[count++] = v->child->string;
  for (size_t n = 0; n <= count; n++) {
    char err[QUORL_MESSAGE_SIZE];
    size_t length;
    char *text = quorl_object_read(o, keys, n, &length, err);
    if (!text && n <= QUORL_OBJECT_MAX_KEYS && err[0] == '\0') std::abort();
    quorl_object_json_free(text);
  }
  const char *missing[2] = {count ? keys[0] : "a", "\xF0\x9F\x98\x80 no such member"};
  char err[QUORL_MESSAGE_SIZE];
  size_t length;
  quorl_object_json_free(quorl_object_read(o, missing, count ? 2 : 1, &length, err));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0];
  const char *text = reinterpret_cast<const char *>(data + 1);
  size_t length = size - 1;
  const void *cut = std::memchr(text, 0xFF, length);
  size_t doc_length = cut ? static_cast<size_t>(static_cast<const char *>(cut) - text) : length;
  const char *patch = cut ? text + doc_length + 1 : nullptr;
  size_t patch_length = cut ? length - doc_length - 1 : 0;

  // Small limits half of the time, so the limits are met by small inputs.
  Limits l = {QUORL_OBJECT_DEFAULT_BYTES, QUORL_OBJECT_DEFAULT_VALUES, QUORL_OBJECT_DEFAULT_DEPTH};
  if (mode & 1) l = {static_cast<size_t>(8 + (mode >> 1) * 4), static_cast<size_t>(1 + (mode >> 3)),
                     static_cast<unsigned>(1 + (mode >> 5))};
  char err[QUORL_MESSAGE_SIZE];
  QuorlObject *o = quorl_object_create_within(text, doc_length, l.bytes, l.values, l.depth, err);
  if (!o) {
    if (err[0] == '\0') std::abort();
    return 0;
  }
  check(o, l);
  read_paths(o);
  const Limits defaults = {QUORL_OBJECT_DEFAULT_BYTES, QUORL_OBJECT_DEFAULT_VALUES, QUORL_OBJECT_DEFAULT_DEPTH};
  if (patch) {
    if (quorl_object_update(o, patch, patch_length, err)) check(o, defaults);
    read_paths(o);
    if (quorl_object_replace(o, patch, patch_length, err)) check(o, defaults);
  }
  quorl_object_free(o);
  return 0;
}
