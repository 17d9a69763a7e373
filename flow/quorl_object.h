// Bounded JSON objects: one JSON document whose root is an object, accepted only within a byte, a
// value-count and a nesting limit and after a strict reading (strict UTF-8, JSON whitespace and
// number grammar exactly, no escaped U+0000, no duplicate members, integers a double carries
// exactly). Parsing and printing are cJSON's; member names are compared byte for byte.
#pragma once

#include <cstddef>

struct cJSON;

constexpr size_t QUORL_OBJECT_DEFAULT_BYTES = 65536;   // documents of the flow language
constexpr size_t QUORL_OBJECT_DEFAULT_VALUES = 4096;   // every container and scalar, root included
constexpr unsigned QUORL_OBJECT_DEFAULT_DEPTH = 16;    // the root object is depth 1
constexpr unsigned QUORL_OBJECT_MAX_DEPTH = 80;        // bounds the recursive walks' stack
constexpr size_t QUORL_OBJECT_MAX_KEYS = 16;           // key path steps of quorl_object_read

// A handle owning one cJSON tree whose root is an object.
struct QuorlObject;

// Every operation that can fail clears err (256 bytes, may be null) first and on failure writes
// one fixed "CODE: text" message there; existing objects are never changed by a failure.

// quorl_object_create_within with 65536 bytes, 4096 values and depth 16.
QuorlObject *quorl_object_create(const char *json, size_t length, char *err);

// Reads json[0..length) within the given limits (max_depth 1..80, else "E_LIMIT: nesting bound").
// The handle, or null with the first failing test's message.
QuorlObject *quorl_object_create_within(const char *json, size_t length, size_t max_bytes,
                                        size_t max_values, unsigned max_depth, char *err);

// Reads the text with the default limits and installs it in place of the object's tree. 1 on
// success; else 0 ("E_OBJECT: missing object" or the reading's message), object unchanged.
int quorl_object_replace(QuorlObject *object, const char *json, size_t length, char *err);

// Reads the text with the default limits as a patch and merges it into a copy of the tree:
// objects merge member by member, anything else (null and arrays included) replaces or is
// appended. The merged tree is validated again with the default limits. 1 on success; else 0,
// object unchanged.
int quorl_object_update(QuorlObject *object, const char *json, size_t length, char *err);

// The unformatted JSON of the value reached by following keys[0..count) from the root (count 0:
// the whole object), with its byte length in *length (set to 0 first; may be null). Freed with
// quorl_object_json_free. Null with "E_PATH: ..." or "E_MEMORY: read serialization failed".
char *quorl_object_read(const QuorlObject *object, const char *const *keys, size_t count,
                        size_t *length, char *err);

// The tree itself, for readers that walk it (valid until the object is replaced, updated or
// freed); null for a null object.
const cJSON *quorl_object_tree(const QuorlObject *object);

// Frees the tree and the handle; null is ignored.
void quorl_object_free(QuorlObject *object);

// Frees text from quorl_object_read (cJSON's own free, so JSON printed by cJSON elsewhere may be
// freed with it too); null is ignored.
void quorl_object_json_free(char *text);
