// The resolver's shared pieces: editing parsed documents (put, drop, deep merge), name tables over
// JSON objects, reference substitution, and the per-component steps of the pose (bindings,
// states, styles, templates and controls), which live in quorl_ui_resolve_pose.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "documents/quorl_ui_resolve.h"

struct cJSON;

constexpr size_t QU_RESOLVE_MESSAGE = 200;  // the resolver's message buffer; messages cut to 199
constexpr int QU_SUBSTITUTE_DEPTH_MAX = 48;  // containers a reference walk may descend
constexpr int QU_COLOR_LOOKUPS_MAX = 17;     // palette lookups of one colour (16 colorRef steps)
constexpr int QU_STYLE_DEPTH_MAX = 16;       // "extends" steps of one style
constexpr size_t QU_TEMPLATE_COMPONENTS_MAX = 32;
constexpr double QU_DOCUMENT_SIDE_MAX = 4096;  // points a side of a resolved document

extern const char qu_resolve_preset[];  // the message of a step that gives none

// Replaces the first member of key with value (later members of that name are removed), or adds
// it. Takes value in every case (deleted on failure). 0 when object is not an object or memory
// runs out.
int qu_put(cJSON *object, const char *key, cJSON *value);
int qu_put_number(cJSON *object, const char *key, double value);
int qu_put_string(cJSON *object, const char *key, const char *value);
// Removes every member of key.
void qu_drop(cJSON *object, const char *key);
// Deep merge: for each member of source (the first of a name), when both sides are objects merge
// recursively, else replace or add a copy. 0 when memory runs out (target then partly merged).
int qu_merge(cJSON *target, const cJSON *source);

// The members of one object sorted by name with the first member of a name found first, for
// lookups in palettes, parameter sets and catalogs of many members.
struct QuTable {
  const cJSON **members;  // sorted by name, then position
  size_t count;
};
int qu_table_build(QuTable *table, const cJSON *object);  // 0 when memory runs out
void qu_table_free(QuTable *table);
const cJSON *qu_table_find(const QuTable *table, const char *name);  // first match or null

// What a reference object is replaced by.
enum QuSubstitution {
  QU_COLOUR_REF,  // {"colorRef": token}: the token's colour
  QU_VALUE_REF,   // {"valueRef": token}: a copy of the token; a token that is a colorRef refuses
  QU_PARAM_REF,   // {"param": name}: a copy of the parameter's value, whatever it is
};

// Replaces, below node (its members and items, not node itself), every object holding the
// reference's key by what the table gives for its name. Such an object must hold only that
// member, a string. 0 for a missing entry, a reference not alone, a colour that does not
// resolve, a depth above 48, or memory running out.
int qu_substitute(cJSON *node, const QuTable *table, QuSubstitution kind, int depth);

// The colour token name resolves to, after at most 16 colorRef steps: a new array, or null.
cJSON *qu_color_value(const QuTable *palette, const char *name);

// Slider bindings: each "bind" copies its slider's value into a property of the named component.
// 0 (preset message) on the first refused binding.
int qu_resolve_bindings(cJSON *root);

// The pose: states, style references, host keys, the size check, layout, templates and controls
// and the removal of the catalogs. 0 with a message in message (QU_RESOLVE_MESSAGE bytes; left
// as it was when the step gives none).
int qu_resolve_pose(cJSON *root, const QuorlUiState *request, QuorlTextRasterHook raster,
                    char *message);
