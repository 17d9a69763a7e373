// Strict JSON reading for documents, fill patterns and locale catalogs, over cJSON. cJSON skips
// every byte up to 0x20 as whitespace; these readers allow only space, tab, line feed and
// carriage return between tokens and around the value, and refuse anything after it. Member
// lookups are case-sensitive and take the first member of a name.
#pragma once

#include <cstddef>

struct cJSON;

// Copies text[0..length) with a NUL after it and parses it as one JSON value. Null when length is
// 0 or above max, a NUL lies inside the length, a control byte other than the four whitespace
// bytes stands outside a string, anything but whitespace follows the value, the text is not
// JSON, or memory runs out. The tree is freed with cJSON_Delete.
cJSON *quorl_ui_json_read(const char *text, size_t length, size_t max);

// 1 when no object anywhere in the tree holds two members of the same name; 0 otherwise or when
// memory for the check runs out.
int quorl_ui_json_unique(const cJSON *item);

// The first member of that exact name when object is a JSON object; else null.
const cJSON *quorl_ui_member(const cJSON *object, const char *key);

// The member's text when it exists and is a JSON string; else null.
const char *quorl_ui_str(const cJSON *object, const char *key);

// The member's value when it is a JSON number; else not-a-number (absent included).
double quorl_ui_num(const cJSON *object, const char *key);

// 1 when the member exists and is true or false.
int quorl_ui_is_bool(const cJSON *object, const char *key);
