// Strict JSON reading shared by the document, fill and catalog readers.
#include "documents/quorl_ui_document_json.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"

namespace {

// Screens JSON text for what cJSON would let through, parses it, and answers lookups on the
// resulting tree. The reader scans the raw bytes first, then parses a terminated copy and keeps
// the tree only if nothing but whitespace follows the value. Repeated member names do not make the
// reader refuse; a caller that minds them runs the uniqueness check on the tree itself. Strings
// from the lookups point into the tree, so they last only until it is deleted.
bool real_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// 1 when no control byte other than real whitespace lies outside a string. Inside strings cJSON
// reads the bytes as text, which the callers judge themselves.
bool tokens_spaced_strictly(const char *text, size_t length) {
  bool in_string = false;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped byte, so the quote in \" does not end the string. A backslash as
        // the last byte just ends the loop.
        i++;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c < 0x20 && !real_space(c)) {
      return false;
    } else if (c == 0xEF && i + 2 < length && static_cast<unsigned char>(text[i + 1]) == 0xBB &&
               static_cast<unsigned char>(text[i + 2]) == 0xBF) {
      // cJSON drops a byte-order mark before the value; JSON text has none.
      return false;
    }
  }
  return true;
}

// Open-addressing set of member names for one object, sized to twice its member count.
bool names_unique(const cJSON *object) {
  size_t n = 0;
  for (const cJSON *c = object->child; c; c = c->next) n++;
  if (n < 2) return true;
  // Up to 8 members need at most 28 comparisons, so small objects avoid an allocation.
  if (n <= 8) {
    for (const cJSON *a = object->child; a; a = a->next) {
      for (const cJSON *b = a->next; b; b = b->next) {
        if (a->string && b->string && std::strcmp(a->string, b->string) == 0) return false;
      }
    }
    return true;
  }
  // A power of two lets the mask below stand in for a modulo, and at least half the slots stay
  // empty, so probing ends. For 9 members the loop goes from 16 to 32.
  size_t slots = 16;
  while (slots < n * 2) slots *= 2;
  const char **table = static_cast<const char **>(std::calloc(slots, sizeof(const char *)));
  if (!table) return false;
  bool unique = true;
  for (const cJSON *c = object->child; c && unique; c = c->next) {
    const char *name = c->string ? c->string : "";
    size_t len = std::strlen(name);
    size_t at = quorl_fnv64(1469598103934665603ull, name, len) & (slots - 1);
    while (table[at]) {
      if (std::strcmp(table[at], name) == 0) {
        unique = false;
        break;
      }
      at = (at + 1) & (slots - 1);
    }
    // The table borrows names from the tree, so only the table is freed.
    table[at] = name;
  }
  std::free(table);
  return unique;
}

}  // namespace

cJSON *quorl_ui_json_read(const char *text, size_t length, size_t max) {
  if (!text || length == 0 || length > max) return nullptr;
  if (std::memchr(text, 0, length)) return nullptr;
  if (!tokens_spaced_strictly(text, length)) return nullptr;
  char *copy = static_cast<char *>(std::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  const char *end = nullptr;
  cJSON *root = cJSON_ParseWithLengthOpts(copy, length + 1, &end, 0);
  if (root) {
    // With the last argument 0, cJSON stops after the value and end marks that place. For "{} x",
    // at goes from 2 to 3, short of length 4, so the tree is dropped.
    size_t at = static_cast<size_t>(end - copy);
    while (at < length && real_space(static_cast<unsigned char>(copy[at]))) at++;
    if (at != length) {
      cJSON_Delete(root);
      root = nullptr;
    }
  }
  std::free(copy);
  return root;
}

int quorl_ui_json_unique(const cJSON *item) {
  // cJSON refuses nesting past CJSON_NESTING_LIMIT (1000), which bounds this recursion.
  if (!item) return 1;
  // Names are compared within one object only: {"a":{"a":1}} passes, {"a":1,"a":2} does not.
  if (cJSON_IsObject(item) && !names_unique(item)) return 0;
  if (cJSON_IsObject(item) || cJSON_IsArray(item)) {
    for (const cJSON *c = item->child; c; c = c->next) {
      if (!quorl_ui_json_unique(c)) return 0;
    }
  }
  return 1;
}

const cJSON *quorl_ui_member(const cJSON *object, const char *key) {
  if (!cJSON_IsObject(object) || !key) return nullptr;
  for (const cJSON *c = object->child; c; c = c->next) {
    if (c->string && std::strcmp(c->string, key) == 0) return c;
  }
  return nullptr;
}

const char *quorl_ui_str(const cJSON *object, const char *key) {
  const cJSON *m = quorl_ui_member(object, key);
  // cJSON's type tests are false for null, so a missing member needs no separate test.
  return cJSON_IsString(m) ? m->valuestring : nullptr;
}

double quorl_ui_num(const cJSON *object, const char *key) {
  const cJSON *m = quorl_ui_member(object, key);
  // Comparisons with NaN are false, so callers should test for the accepted range: v >= 1 rejects
  // an absent member, while v < 1 does not notice it.
  return cJSON_IsNumber(m) ? m->valuedouble : NAN;
}

int quorl_ui_is_bool(const cJSON *object, const char *key) {
  return cJSON_IsBool(quorl_ui_member(object, key)) ? 1 : 0;
}
