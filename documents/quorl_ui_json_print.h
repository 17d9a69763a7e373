// The documents' JSON printer: prints a cJSON tree into one growing buffer, byte for byte as
// cJSON_PrintUnformatted prints it (same numbers, escapes, failures), without cJSON's per-number
// scanf round trip for the integers documents are made of. Holds no state between calls.
#pragma once

#include <cstddef>

struct cJSON;

// A malloc'd NUL-terminated print of item and its length (length may be null); null when
// cJSON_PrintUnformatted would fail (out of memory, an invalid type, a raw item without text).
char *quorl_ui_json_print(const cJSON *item, size_t *length);
// 1 when value prints as a number that parses back to exactly value; 0 for a non-finite value
// (printed as null) or one whose print is only near it.
int quorl_ui_json_exact(double value);
