// Bounded JSON objects over cJSON: the limits, a strict pre-scan of the bytes, cJSON's parse with
// nothing after the value, and a validation walk (value count, safe numbers, depth, duplicate
// members found in linear time through one reusable hash table), then the re-serialised size.
// Replace and update build the new tree aside and install it only when every test passed.
#include "flow/quorl_object.h"

#include <cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "flow/quorl_value.h"

struct QuorlObject {
  cJSON *tree;  // root is an object; owned
};

namespace {

constexpr double SAFE_INTEGER_MAX = 9007199254740991.0;  // 2^53 - 1: JSON integers a double holds
constexpr size_t SMALL_OBJECT_MEMBERS = 8;  // up to this many members: direct pairwise comparison
constexpr size_t TABLE_MIN_SLOTS = 64;

int fail(char *err, const char *message) {
  quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", message);
  return 0;
}

void clear(char *err) {
  if (err) err[0] = '\0';
}

// --- Strict pre-scan --------------------------------------------------------------------------

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool ends_number(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ']' || c == '}';
}

// Checks the number starting at text[*at] against the JSON grammar and moves *at past it.
int scan_number(const unsigned char *text, size_t length, size_t *at, char *err) {
  size_t i = *at;
  if (text[i] == '-') i++;
  if (i >= length || !is_digit(text[i])) return fail(err, "E_JSON: invalid number");
  if (text[i] == '0') {
    i++;
  } else {
    while (i < length && is_digit(text[i])) i++;
  }
  if (i < length && text[i] == '.') {
    i++;
    if (i >= length || !is_digit(text[i])) return fail(err, "E_JSON: missing fraction digits");
    while (i < length && is_digit(text[i])) i++;
  }
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < length && (text[i] == '+' || text[i] == '-')) i++;
    if (i >= length || !is_digit(text[i])) return fail(err, "E_JSON: missing exponent digits");
    while (i < length && is_digit(text[i])) i++;
  }
  if (i < length && !ends_number(text[i])) return fail(err, "E_JSON: invalid number suffix");
  *at = i;
  return 1;
}

// The byte-level tests cJSON does not make: whitespace, number grammar, bracket balance and depth,
// escaped U+0000 and raw control characters in strings.
int prescan(const unsigned char *text, size_t length, unsigned max_depth, char *err) {
  bool in_string = false;
  size_t depth = 0;
  size_t i = 0;
  while (i < length) {
    unsigned char c = text[i];
    if (in_string) {
      if (c == '\\') {
        if (i + 6 < length && text[i + 1] == 'u' && std::memcmp(text + i + 2, "0000", 4) == 0)
          return fail(err, "E_STRING: U+0000 is unsupported");
        i += 2;
        continue;
      }
      if (c < 0x20) return fail(err, "E_JSON: unescaped control character");
      if (c == '"') in_string = false;
      i++;
      continue;
    }
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return fail(err, "E_JSON: invalid whitespace");
    if (c == '-' || is_digit(c)) {
      if (!scan_number(text, length, &i, err)) return 0;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return fail(err, "E_LIMIT: nesting depth");
    } else if (c == ']' || c == '}') {
      if (depth == 0) return fail(err, "E_JSON: unmatched closing delimiter");
      depth--;
    }
    i++;
  }
  return 1;
}

// --- Validation walk ----------------------------------------------------------------------------

// Open-addressing table of member names, reused by every object of one walk. A slot belongs to
// the current object when its stamp equals the walk's current stamp, so no clearing is needed
// between objects and the whole walk stays linear in the tree's size.
struct NameSlot {
  uint32_t stamp;
  uint32_t member;  // index of the first member with this name
  const char *name;
};

struct Walk {
  size_t max_values;
  unsigned max_depth;
  size_t values;
  const char *memory_message;  // the caller's text for a failed table allocation
  NameSlot *slots;
  size_t slot_count;  // a power of two, or 0
  uint32_t stamp;
  char *err;
};

int grow_table(Walk *w, size_t members) {
  size_t want = TABLE_MIN_SLOTS;
  while (want < members * 2) want *= 2;
  if (want <= w->slot_count) return 1;
  NameSlot *slots = static_cast<NameSlot *>(std::calloc(want, sizeof(NameSlot)));
  if (!slots) return fail(w->err, w->memory_message);
  std::free(w->slots);
  w->slots = slots;
  w->slot_count = want;
  w->stamp = 0;
  return 1;
}

// The index of the first member whose name occurs again later in the object, or -1: this is the
// member at which a walk that compares each member against the later ones stops first.
int first_duplicate(Walk *w, const cJSON *object, size_t members, long *out) {
  *out = -1;
  if (members < 2) return 1;
  if (members <= SMALL_OBJECT_MEMBERS) {
    long index = 0;
    for (const cJSON *a = object->child; a; a = a->next, index++) {
      for (const cJSON *b = a->next; b; b = b->next) {
        if (std::strcmp(a->string, b->string) == 0) {
          *out = index;
          return 1;
        }
      }
    }
    return 1;
  }
  if (!grow_table(w, members)) return 0;
  if (++w->stamp == 0) {
    // The stamp wrapped: old slots could look current again.
    std::memset(w->slots, 0, w->slot_count * sizeof(NameSlot));
    w->stamp = 1;
  }
  size_t mask = w->slot_count - 1;
  uint32_t index = 0;
  for (const cJSON *m = object->child; m; m = m->next, index++) {
    size_t n = std::strlen(m->string);
    size_t slot = quorl_fnv32(QUORL_FNV32_BASIS, m->string, n) & mask;
    for (;;) {
      NameSlot *s = &w->slots[slot];
      if (s->stamp != w->stamp) {
        *s = NameSlot{w->stamp, index, m->string};
        break;
      }
      if (std::strcmp(s->name, m->string) == 0) {
        if (*out < 0 || static_cast<long>(s->member) < *out) *out = s->member;
        break;
      }
      slot = (slot + 1) & mask;
    }
  }
  return 1;
}

int walk_value(Walk *w, const cJSON *value, unsigned depth) {
  if (++w->values > w->max_values) return fail(w->err, "E_LIMIT: node count");
  if (cJSON_IsNumber(value)) {
    double d = value->valuedouble;
    if (!std::isfinite(d) || (std::floor(d) == d && std::fabs(d) > SAFE_INTEGER_MAX))
      return fail(w->err, "E_NUMBER: nonfinite or unsafe integer; use a string for int64");
    return 1;
  }
  bool is_object = cJSON_IsObject(value);
  if (!is_object && !cJSON_IsArray(value)) return 1;
  if (depth > w->max_depth) return fail(w->err, "E_LIMIT: nesting depth");
  long duplicate = -1;
  if (is_object) {
    size_t members = 0;
    for (const cJSON *m = value->child; m; m = m->next) members++;
    if (!first_duplicate(w, value, members, &duplicate)) return 0;
  }
  long index = 0;
  for (const cJSON *m = value->child; m; m = m->next, index++) {
    if (index == duplicate) return fail(w->err, "E_KEY: duplicate object member");
    if (!walk_value(w, m, depth + 1)) return 0;
  }
  return 1;
}

// Steps 5 and 6 of reading: the walk, then the unformatted size.
int validate(const cJSON *root, size_t max_bytes, size_t max_values, unsigned max_depth,
             const char *memory_message, char *err) {
  Walk w{};
  w.max_values = max_values;
  w.max_depth = max_depth;
  w.memory_message = memory_message;
  w.err = err;
  int ok = walk_value(&w, root, 1);
  std::free(w.slots);
  if (!ok) return 0;
  char *printed = cJSON_PrintUnformatted(root);
  if (!printed) return fail(err, "E_MEMORY: serialization failed");
  size_t n = std::strlen(printed);
  cJSON_free(printed);
  if (n > max_bytes) return fail(err, "E_LIMIT: serialized JSON size");
  return 1;
}

// Reads a text within the limits; the accepted tree, or null with the message.
cJSON *read_tree(const char *json, size_t length, size_t max_bytes, size_t max_values,
                 unsigned max_depth, char *err) {
  if (!json || length == 0 || length > max_bytes) {
    fail(err, "E_LIMIT: missing or oversized JSON");
    return nullptr;
  }
  if (!quorl_json_utf8(json, length)) {
    fail(err, "E_UTF8: invalid UTF-8 or NUL");
    return nullptr;
  }
  if (!prescan(reinterpret_cast<const unsigned char *>(json), length, max_depth, err)) return nullptr;
  char *copy = static_cast<char *>(std::malloc(length + 1));
  if (!copy) {
    fail(err, "E_MEMORY: input allocation failed");
    return nullptr;
  }
  std::memcpy(copy, json, length);
  copy[length] = '\0';
  cJSON *tree = cJSON_ParseWithOpts(copy, nullptr, 1);
  std::free(copy);
  if (!tree) {
    fail(err, "E_JSON: invalid JSON");
    return nullptr;
  }
  if (!cJSON_IsObject(tree)) {
    cJSON_Delete(tree);
    fail(err, "E_TYPE: root must be an object");
    return nullptr;
  }
  if (!validate(tree, max_bytes, max_values, max_depth, "E_MEMORY: input allocation failed", err)) {
    cJSON_Delete(tree);
    return nullptr;
  }
  return tree;
}

// Merges patch (an object) into target (an object) member by member.
int merge(cJSON *target, const cJSON *patch, char *err) {
  for (const cJSON *p = patch->child; p; p = p->next) {
    cJSON *existing = cJSON_GetObjectItemCaseSensitive(target, p->string);
    if (existing && cJSON_IsObject(existing) && cJSON_IsObject(p)) {
      if (!merge(existing, p, err)) return 0;
      continue;
    }
    cJSON *copy = cJSON_Duplicate(p, 1);
    if (!copy) return fail(err, "E_MEMORY: update copy failed");
    cJSON_bool placed = existing ? cJSON_ReplaceItemInObjectCaseSensitive(target, p->string, copy)
                                 : cJSON_AddItemToObject(target, p->string, copy);
    if (!placed) {
      cJSON_Delete(copy);
      return fail(err, "E_MEMORY: update failed");
    }
  }
  return 1;
}

}  // namespace

QuorlObject *quorl_object_create(const char *json, size_t length, char *err) {
  return quorl_object_create_within(json, length, QUORL_OBJECT_DEFAULT_BYTES, QUORL_OBJECT_DEFAULT_VALUES,
                                    QUORL_OBJECT_DEFAULT_DEPTH, err);
}

QuorlObject *quorl_object_create_within(const char *json, size_t length, size_t max_bytes,
                                        size_t max_values, unsigned max_depth, char *err) {
  clear(err);
  if (max_depth < 1 || max_depth > QUORL_OBJECT_MAX_DEPTH) {
    fail(err, "E_LIMIT: nesting bound");
    return nullptr;
  }
  cJSON *tree = read_tree(json, length, max_bytes, max_values, max_depth, err);
  if (!tree) return nullptr;
  QuorlObject *object = static_cast<QuorlObject *>(std::malloc(sizeof(QuorlObject)));
  if (!object) {
    cJSON_Delete(tree);
    fail(err, "E_MEMORY: object allocation failed");
    return nullptr;
  }
  object->tree = tree;
  return object;
}

int quorl_object_replace(QuorlObject *object, const char *json, size_t length, char *err) {
  clear(err);
  if (!object) return fail(err, "E_OBJECT: missing object");
  cJSON *tree = read_tree(json, length, QUORL_OBJECT_DEFAULT_BYTES, QUORL_OBJECT_DEFAULT_VALUES,
                         QUORL_OBJECT_DEFAULT_DEPTH, err);
  if (!tree) return 0;
  cJSON_Delete(object->tree);
  object->tree = tree;
  return 1;
}

int quorl_object_update(QuorlObject *object, const char *json, size_t length, char *err) {
  clear(err);
  if (!object) return fail(err, "E_OBJECT: missing object");
  cJSON *patch = read_tree(json, length, QUORL_OBJECT_DEFAULT_BYTES, QUORL_OBJECT_DEFAULT_VALUES,
                          QUORL_OBJECT_DEFAULT_DEPTH, err);
  if (!patch) return 0;
  cJSON *merged = cJSON_Duplicate(object->tree, 1);
  if (!merged) {
    cJSON_Delete(patch);
    return fail(err, "E_MEMORY: update allocation failed");
  }
  int ok = merge(merged, patch, err) &&
           validate(merged, QUORL_OBJECT_DEFAULT_BYTES, QUORL_OBJECT_DEFAULT_VALUES,
                    QUORL_OBJECT_DEFAULT_DEPTH, "E_MEMORY: update allocation failed", err);
  cJSON_Delete(patch);
  if (!ok) {
    cJSON_Delete(merged);
    return 0;
  }
  cJSON_Delete(object->tree);
  object->tree = merged;
  return 1;
}

char *quorl_object_read(const QuorlObject *object, const char *const *keys, size_t count,
                        size_t *length, char *err) {
  clear(err);
  if (length) *length = 0;
  if (!object || count > QUORL_OBJECT_MAX_KEYS || (!keys && count > 0)) {
    fail(err, "E_PATH: invalid object or key path");
    return nullptr;
  }
  const cJSON *at = object->tree;
  for (size_t k = 0; k < count; k++) {
    if (!keys[k] || !cJSON_IsObject(at)) {
      fail(err, "E_PATH: expected object and member name");
      return nullptr;
    }
    at = cJSON_GetObjectItemCaseSensitive(at, keys[k]);
    if (!at) {
      quorl_message_plain(err, QUORL_MESSAGE_SIZE, "E_PATH: missing member at index %zu", k);
      return nullptr;
    }
  }
  char *text = cJSON_PrintUnformatted(at);
  if (!text) {
    fail(err, "E_MEMORY: read serialization failed");
    return nullptr;
  }
  if (length) *length = std::strlen(text);
  return text;
}

const cJSON *quorl_object_tree(const QuorlObject *object) { return object ? object->tree : nullptr; }

void quorl_object_free(QuorlObject *object) {
  if (!object) return;
  cJSON_Delete(object->tree);
  std::free(object);
}

void quorl_object_json_free(char *text) {
  if (text) cJSON_free(text);
}
