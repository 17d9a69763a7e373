// Rows (prototype components cloned once per data row, chained or stacked at a pitch) and fills
// (a component's style flattened to a palette token, or its authored style put back). A fill of
// a defined token edits the kept tree in place and counts an upper bound of the bytes it can add,
// so the tree never prints past the document limit. A committed rows call keeps its tree as the
// instance's parsed tree when it reads back as itself, so the next call need not parse the text.
#include "ui_scene/engine_ui_rows.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_locale.h"
#include "common/quorl_message.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_text.h"

namespace {

constexpr const char *UNKNOWN = "unknown or released UI instance";
constexpr size_t PREFIX_MAX = 63;
constexpr double PITCH_GAP = 8;       // points between stacked rows
constexpr double HEIGHT_MARGIN = 40;  // points below the last stacked row
// Bytes one flattened style can add when printed: "top" and "bottom" as {"colorRef":token}
// (each at most 26 bytes of punctuation and key plus the token escaped at 6 bytes a byte),
// "gradient":[] and a created "style" member.
constexpr uint64_t FLATTEN_FIXED = 96;
constexpr uint64_t FLATTEN_PER_TOKEN_BYTE = 12;

constexpr size_t KEY_ROOM = 160;  // bytes of a pair key a part's suffix and tail are cut to
constexpr int KEPT_DEPTH = 512;  // deepest tree kept parsed; cJSON reads back at most 1000
constexpr int NUMBER_ROOM = 64;  // bytes cJSON may need to print one number
constexpr int READ_BACK_BITS = 6;  // a read-back walk remembers up to 1 << this many numbers

char *print_copy(const cJSON *tree) {
  char *printed = cJSON_PrintUnformatted(tree);
  if (!printed) return nullptr;
  size_t n = strlen(printed);
  char *out = static_cast<char *>(malloc(n + 1));
  if (out) memcpy(out, printed, n + 1);
  cJSON_free(printed);
  return out;
}

// 1 when cJSON's print of a number item reads back as exactly its value (sign of zero included);
// 0 for a non-finite value (printed as null) or one whose print is only near it.
int number_reads_back(const cJSON *item) {
  double value = item->valuedouble;
  if (!std::isfinite(value)) return 0;
  char text[NUMBER_ROOM];
  if (!cJSON_PrintPreallocated(const_cast<cJSON *>(item), text, sizeof text, 0)) return 0;
  char *end = nullptr;
  double back = quorl_strtod_c(text, &end);
  return end && !*end && back == value && std::signbit(back) == std::signbit(value);
}

// The numbers one walk has found to read back. cJSON prints a number from its double and int
// values alone, and a document repeats a few numbers, so each is printed once per walk.
struct ReadBack {
  struct Seen {
    uint64_t bits;
    int valueint;
    int known;
  } seen[1 << READ_BACK_BITS];
};

int number_seen(ReadBack *walk, const cJSON *item) {
  uint64_t bits = 0;
  memcpy(&bits, &item->valuedouble, sizeof bits);
  ReadBack::Seen *slot = &walk->seen[(bits * 0x9E3779B97F4A7C15ull) >> (64 - READ_BACK_BITS)];
  if (slot->known && slot->bits == bits && slot->valueint == item->valueint) return 1;
  if (!number_reads_back(item)) return 0;
  *slot = {bits, item->valueint, 1};
  return 1;
}

int reads_back_in(ReadBack *walk, const cJSON *item, int depth) {
  if (depth > KEPT_DEPTH) return 0;
  if (cJSON_IsNumber(item)) return number_seen(walk, item);
  for (const cJSON *child = item->child; child; child = child->next)
    if (!reads_back_in(walk, child, depth + 1)) return 0;
  return 1;
}

// 1 when reading the print of item gives item back: every number prints as exactly itself and
// the nesting stays well inside what the parser accepts.
int reads_back(const cJSON *item) {
  ReadBack walk = {};
  return reads_back_in(&walk, item, 0);
}

// The instance's document parsed for an edit. A kept clean tree that reads back as itself is
// taken rather than parsing the text again; the instance no longer keeps it.
cJSON *take_document(EngineUiInstance *instance) {
  if (!engine_ui_flush(instance) || !instance->tree || !reads_back(instance->tree))
    return engine_ui_parse_document(instance);
  cJSON *tree = instance->tree;
  instance->tree = nullptr;
  return tree;
}

size_t printed_length(const cJSON *item) {
  if (!item) return 0;
  char *printed = cJSON_PrintUnformatted(item);
  if (!printed) return ENGINE_UI_DOCUMENT_MAX + 1;  // unknown: too large for the fast path
  size_t n = strlen(printed);
  cJSON_free(printed);
  return n;
}

const char *name_of(const cJSON *component) {
  const cJSON *name = cJSON_GetObjectItemCaseSensitive(component, "name");
  return cJSON_IsString(name) ? name->valuestring : nullptr;
}

int in_prototype(const char *name, const char *prefix) {
  size_t n = strlen(prefix);
  return name && strncmp(name, prefix, n) == 0 && (name[n] == 0 || name[n] == '.');
}

int flatten(cJSON *style, const char *token) {
  int ok = 1;
  const char *sides[2] = {"top", "bottom"};
  for (const char *side : sides) {
    cJSON *ref = cJSON_CreateObject();
    if (!ref || !cJSON_AddStringToObject(ref, "colorRef", token)) {
      cJSON_Delete(ref);
      ok = 0;
      continue;
    }
    cJSON_DeleteItemFromObjectCaseSensitive(style, side);
    if (!cJSON_AddItemToObject(style, side, ref)) {
      cJSON_Delete(ref);
      ok = 0;
    }
  }
  for (cJSON *item = style->child; item;) {
    cJSON *next = item->next;
    if (item->string && strncmp(item->string, "gradient", 8) == 0)
      cJSON_Delete(cJSON_DetachItemViaPointer(style, item));
    item = next;
  }
  if (!cJSON_AddArrayToObject(style, "gradient")) ok = 0;
  return ok;
}

// Flattens the component's style and every state style; the number of styles touched.
int flatten_all(cJSON *component, const char *token, int *ok) {
  int touched = 0;
  cJSON *style = cJSON_GetObjectItemCaseSensitive(component, "style");
  if (cJSON_IsObject(style)) {
    if (!flatten(style, token)) *ok = 0;
    touched++;
  }
  cJSON *states = cJSON_GetObjectItemCaseSensitive(component, "states");
  cJSON *state = nullptr;
  cJSON_ArrayForEach(state, states) {
    cJSON *s = cJSON_GetObjectItemCaseSensitive(state, "style");
    if (!cJSON_IsObject(s)) continue;
    if (!flatten(s, token)) *ok = 0;
    touched++;
  }
  return touched;
}

int styles_of(const cJSON *component) {
  int count = 1;  // the component's own style, made an object when it is not
  const cJSON *states = cJSON_GetObjectItemCaseSensitive(component, "states");
  const cJSON *state = nullptr;
  cJSON_ArrayForEach(state, states)
    if (cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(state, "style"))) count++;
  return count;
}

void follow_rename(cJSON *layout, const char *prefix, const char *name) {
  static const char *const keys[] = {"below",  "relativeTo", "alignWith", "rightOf",
                                     "before", "leftOf",     "above"};
  size_t n = strlen(prefix);
  for (const char *key : keys) {
    const cJSON *value = cJSON_GetObjectItemCaseSensitive(layout, key);
    if (!cJSON_IsString(value)) continue;
    const char *old = value->valuestring;
    if (strncmp(old, prefix, n) != 0 || (old[n] != 0 && old[n] != '.')) continue;
    char renamed[ENGINE_UI_CLONE_NAME + 1];
    snprintf(renamed, sizeof renamed, "%s%s", name, old + n);
    engine_ui_set_string(layout, key, renamed);
  }
}

// The value of a pair key for a part (the key is suffix followed by tail), or null.
const char *pair_value(const EngineUiRow *row, const char *suffix, const char *tail) {
  if (!row->pairs) return nullptr;
  size_t n = strlen(suffix);
  if (n + strlen(tail) >= KEY_ROOM) {
    char key[KEY_ROOM];  // a key this long is compared cut to the room, as it always was
    snprintf(key, sizeof key, "%s%s", suffix, tail);
    for (const char *const *p = row->pairs; p[0] && p[1]; p += 2)
      if (strcmp(p[0], key) == 0) return p[1];
    return nullptr;
  }
  for (const char *const *p = row->pairs; p[0] && p[1]; p += 2)
    if (strncmp(p[0], suffix, n) == 0 && strcmp(p[0] + n, tail) == 0) return p[1];
  return nullptr;
}

// Sets a member to a number as engine_ui_set_number does, changing an existing number in place.
void set_value(cJSON *object, const char *name, double value) {
  cJSON *item = cJSON_GetObjectItemCaseSensitive(object, name);
  if (cJSON_IsNumber(item))
    cJSON_SetNumberHelper(item, value);
  else
    engine_ui_set_number(object, name, value);
}

// Adds by to a member's number (0 when it is missing or not a number).
void shift_value(cJSON *object, const char *name, double by) {
  cJSON *item = cJSON_GetObjectItemCaseSensitive(object, name);
  if (cJSON_IsNumber(item))
    cJSON_SetNumberHelper(item, item->valuedouble + by);
  else
    engine_ui_set_number(object, name, 0 + by);
}

// a then b into out, cut to its size as snprintf cuts.
void join(char *out, size_t size, const char *a, const char *b) {
  size_t na = strlen(a), nb = strlen(b);
  if (na >= size) na = size - 1;
  if (nb > size - 1 - na) nb = size - 1 - na;
  memcpy(out, a, na);
  memcpy(out + na, b, nb);
  out[na + nb] = 0;
}

// Sets a member to a string as engine_ui_set_string does, rewriting an existing string's text in
// place rather than replacing its item.
int set_text(cJSON *object, const char *name, const char *text) {
  cJSON *item = cJSON_GetObjectItemCaseSensitive(object, name);
  if (!cJSON_IsString(item) || (item->type & cJSON_IsReference) || !item->valuestring)
    return engine_ui_set_string(object, name, text);
  size_t n = strlen(text);
  char *copy = static_cast<char *>(cJSON_malloc(n + 1));
  if (!copy) return 0;
  memcpy(copy, text, n + 1);
  cJSON_free(item->valuestring);
  item->valuestring = copy;
  return 1;
}

int is_shown_value(const char *value) {
  return !value[0] || strcmp(value, "0") == 0 || strcmp(value, "false") == 0;
}

// Index in components just after the insertion point (0: the start).
int insertion_index(const cJSON *components, const cJSON *prototypes, const char *after) {
  char name[ENGINE_UI_CLONE_NAME + 1];
  snprintf(name, sizeof name, "%s", after ? after : "");
  int rounds = cJSON_GetArraySize(prototypes) + 1;
  for (int round = 0; round < rounds && name[0]; round++) {
    int index = 0;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, components) {
      const char *n = name_of(item);
      if (n && strcmp(n, name) == 0) return index + 1;
      index++;
    }
    const cJSON *record = nullptr, *owner = nullptr;
    cJSON_ArrayForEach(record, prototypes) {
      const cJSON *part = nullptr;
      cJSON_ArrayForEach(part, cJSON_GetObjectItemCaseSensitive(record, "parts")) {
        const char *n = name_of(part);
        if (n && strcmp(n, name) == 0) owner = record;
      }
      if (owner) break;
    }
    if (!owner) return 0;
    const cJSON *made = cJSON_GetObjectItemCaseSensitive(owner, "made");
    for (int m = cJSON_GetArraySize(made) - 1; m >= 0; m--) {
      const cJSON *clone = cJSON_GetArrayItem(made, m);
      if (!cJSON_IsString(clone)) continue;
      index = 0;
      cJSON_ArrayForEach(item, components) {
        const char *n = name_of(item);
        if (n && strcmp(n, clone->valuestring) == 0) return index + 1;
        index++;
      }
    }
    const cJSON *next = cJSON_GetObjectItemCaseSensitive(owner, "after");
    if (!cJSON_IsString(next)) return 0;
    snprintf(name, sizeof name, "%s", next->valuestring);
  }
  return 0;
}

const char *rows_fail(char *err, cJSON *doc, cJSON *prototypes, const char *message) {
  cJSON_Delete(doc);
  cJSON_Delete(prototypes);
  quorl_message_fail(err, "%s", message);
  return "E_UI_ROWS";
}

}  // namespace

int engine_ui_rows(EngineUi *ui, EngineUiHandle handle, const char *prefix,
                   const EngineUiRow rows[], int count, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  size_t prefix_length = prefix ? strlen(prefix) : 0;
  if (prefix_length < 1 || prefix_length > PREFIX_MAX || count < 0 || (count > 0 && !rows))
    return quorl_message_fail(err, "a prefix and rows");
  cJSON *doc = take_document(instance);
  cJSON *prototypes = instance->row_prototypes ? cJSON_Parse(instance->row_prototypes)
                                               : cJSON_CreateObject();
  cJSON *components = cJSON_GetObjectItemCaseSensitive(doc, "components");
  if (!cJSON_IsArray(components) || !cJSON_IsObject(prototypes))
    return rows_fail(err, doc, prototypes, "instance document"), 0;

  cJSON *record = cJSON_GetObjectItemCaseSensitive(prototypes, prefix);
  if (record) {
    const cJSON *made = nullptr;
    cJSON_ArrayForEach(made, cJSON_GetObjectItemCaseSensitive(record, "made")) {
      if (!cJSON_IsString(made)) continue;
      cJSON *item = nullptr;
      cJSON_ArrayForEach(item, components) {
        const char *n = name_of(item);
        if (n && strcmp(n, made->valuestring) == 0) break;
      }
      if (item) cJSON_Delete(cJSON_DetachItemViaPointer(components, item));
    }
  } else {
    record = cJSON_CreateObject();
    cJSON *parts = cJSON_CreateArray();
    if (!record || !parts || !cJSON_AddItemToObject(record, "parts", parts)) {
      cJSON_Delete(record);
      cJSON_Delete(parts);
      return rows_fail(err, doc, prototypes, "out of memory"), 0;
    }
    const char *after = nullptr;
    int moved = 0;
    for (cJSON *item = components->child; item;) {
      cJSON *next = item->next;
      if (in_prototype(name_of(item), prefix)) {
        cJSON_AddItemToArray(parts, cJSON_DetachItemViaPointer(components, item));
        moved = 1;
      } else if (!moved) {
        after = name_of(item);
      }
      item = next;
    }
    if (!moved) {
      cJSON_Delete(record);
      return rows_fail(err, doc, prototypes, "no prototype of that name in the document"), 0;
    }
    cJSON_AddStringToObject(record, "after", after ? after : "");
    cJSON_AddNumberToObject(record, "height", engine_ui_number_of(doc, "height", 0));
    cJSON_AddItemToObject(prototypes, prefix, record);
  }
  cJSON *parts = cJSON_GetObjectItemCaseSensitive(record, "parts");
  const cJSON *first = cJSON_GetArrayItem(parts, 0);
  const cJSON *first_layout = cJSON_GetObjectItemCaseSensitive(first, "layout");
  int chained = cJSON_IsObject(first_layout) &&
                cJSON_GetObjectItemCaseSensitive(first_layout, "below") != nullptr;
  double top = INFINITY, bottom = -INFINITY;
  const cJSON *part = nullptr;
  cJSON_ArrayForEach(part, parts) {
    double y = engine_ui_number_of(part, "y", 0), h = engine_ui_number_of(part, "height", 0);
    if (y < top) top = y;
    if (y + h > bottom) bottom = y + h;
  }
  if (!std::isfinite(top)) top = bottom = 0;
  double pitch = bottom - top + PITCH_GAP;

  const cJSON *after = cJSON_GetObjectItemCaseSensitive(record, "after");
  int at = insertion_index(components, prototypes, cJSON_IsString(after) ? after->valuestring : "");
  cJSON *made = cJSON_CreateArray();
  if (!made) return rows_fail(err, doc, prototypes, "out of memory"), 0;
  int cloned = 0;
  const char *previous = nullptr;
  char previous_name[ENGINE_UI_ROW_NAME + 1] = "";
  for (int r = 0; r < count; r++) {
    const EngineUiRow *row = &rows[r];
    size_t row_length = row->name ? strlen(row->name) : 0;
    if (row_length < 1 || row_length > ENGINE_UI_ROW_NAME) continue;
    cJSON_ArrayForEach(part, parts) {
      const char *part_name = name_of(part);
      const char *suffix = part_name ? part_name + prefix_length : "";
      const char *bare = suffix[0] == '.' ? suffix + 1 : suffix;
      int root = suffix[0] == 0;
      cJSON *copy = cJSON_Duplicate(part, 1);
      if (!copy) {
        cJSON_Delete(made);
        return rows_fail(err, doc, prototypes, "out of memory"), 0;
      }
      char clone_name[ENGINE_UI_CLONE_NAME + 1];
      join(clone_name, sizeof clone_name, row->name, suffix);
      set_text(copy, "name", clone_name);
      const char *text = root ? row->text : pair_value(row, bare, "");
      if (text && cJSON_GetObjectItemCaseSensitive(copy, "text"))
        set_text(copy, "text", text);
      const char *token = pair_value(row, bare, ":fill");
      if (token && token[0] == '@') token++;
      if (token && token[0] && strlen(token) <= ENGINE_UI_TOKEN_MAX &&
          cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(copy, "style"))) {
        int ok = 1;
        flatten_all(copy, token, &ok);
      }
      const char *hidden = pair_value(row, bare, ":hidden");
      if (hidden) {
        cJSON_DeleteItemFromObjectCaseSensitive(copy, "hidden");
        if (!is_shown_value(hidden)) cJSON_AddTrueToObject(copy, "hidden");
      }
      if (row->progress && cJSON_GetObjectItemCaseSensitive(copy, "current")) {
        set_value(copy, "current", row->current);
        if (cJSON_GetObjectItemCaseSensitive(copy, "maximum"))
          set_value(copy, "maximum", row->maximum);
      }
      for (int32_t s = 0; row->sizes && s < row->size_count; s++) {
        const EngineUiRowSize *size = &row->sizes[s];
        if (!size->name || strcmp(size->name, bare) != 0) continue;
        if (!std::isfinite(size->width) || !std::isfinite(size->height) ||
            size->width > ENGINE_UI_SIDE_MAX || size->height > ENGINE_UI_SIDE_MAX) {
          cJSON_Delete(copy);
          cJSON_Delete(made);
          return rows_fail(err, doc, prototypes, "a row's sizes are finite, up to 16384"), 0;
        }
        if (size->width > 0) set_value(copy, "width", size->width);
        if (size->height > 0) set_value(copy, "height", size->height);
      }
      cJSON *layout = cJSON_GetObjectItemCaseSensitive(copy, "layout");
      if (cJSON_IsObject(layout)) follow_rename(layout, prefix, row->name);
      if (chained) {
        if (root && previous && cJSON_IsObject(layout)) {
          if (cJSON_GetObjectItemCaseSensitive(layout, "below"))
            engine_ui_set_string(layout, "below", previous);
          if (cJSON_GetObjectItemCaseSensitive(layout, "relativeTo"))
            engine_ui_set_string(layout, "relativeTo", previous);
        }
      } else if (root && cJSON_IsObject(layout)) {
        shift_value(layout, "y", pitch * cloned);
      } else if (!cJSON_IsObject(layout) && cJSON_GetObjectItemCaseSensitive(copy, "y")) {
        shift_value(copy, "y", pitch * cloned);
      }
      cJSON_AddItemToArray(made, cJSON_CreateString(clone_name));
      if (at >= cJSON_GetArraySize(components)) {
        cJSON_AddItemToArray(components, copy);
      } else {
        cJSON_InsertItemInArray(components, at, copy);
      }
      at++;
    }
    memcpy(previous_name, row->name, row_length + 1);
    previous = previous_name;
    cloned++;
  }
  if (!chained) {
    double u = cloned ? ceil(bottom + pitch * (cloned - 1) + HEIGHT_MARGIN) : 0;
    double recorded = engine_ui_number_of(record, "height", 0);
    if (recorded > 0)
      engine_ui_set_number(doc, "height", fmax(recorded, u));
    else if (u > engine_ui_number_of(doc, "height", 0))
      engine_ui_set_number(doc, "height", u);
  }
  cJSON_DeleteItemFromObjectCaseSensitive(record, "made");
  cJSON_AddItemToObject(record, "made", made);
  const char *code = engine_ui_commit(ui, instance, doc, "E_UI_ROWS", err);
  if (!code) {
    char *printed = print_copy(prototypes);
    if (printed) {
      free(instance->row_prototypes);
      instance->row_prototypes = printed;
    }
    // The committed text is this tree's print; keep the tree for the next edit when it reads
    // back as itself.
    if (!instance->tree && reads_back(doc)) {
      instance->tree = doc;
      instance->tree_dirty = 0;
      instance->pending_bytes = 0;
      doc = nullptr;
    }
  }
  cJSON_Delete(doc);
  cJSON_Delete(prototypes);
  return code ? 0 : 1;
}

int engine_ui_rows_extent(EngineUi *ui, EngineUiHandle handle, const char *prefix, double *top,
                          double *bottom) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance || !prefix || !prefix[0] || !instance->row_prototypes) return 0;
  cJSON *prototypes = cJSON_Parse(instance->row_prototypes);
  const cJSON *made =
      cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(prototypes, prefix), "made");
  if (!made || !engine_ui_instance_names(ui, instance)) {
    cJSON_Delete(prototypes);
    return 0;
  }
  double low = INFINITY, high = -INFINITY;
  const cJSON *clone = nullptr;
  cJSON_ArrayForEach(clone, made) {
    if (!cJSON_IsString(clone)) continue;
    for (int32_t i = 0; i < instance->name_count; i++) {
      const EngineUiNamedBox *box = &instance->names[i];
      if (box->hidden || strcmp(box->name, clone->valuestring) != 0) continue;
      if (box->y < low) low = box->y;
      if (box->y + box->height > high) high = box->y + box->height;
    }
  }
  cJSON_Delete(prototypes);
  if (!std::isfinite(low)) return 0;
  if (top) *top = low;
  if (bottom) *bottom = high;
  return 1;
}

const char *engine_ui_fill_do(EngineUi *ui, EngineUiInstance *instance, const char *name,
                              const char *token, int lit, char *err) {
  constexpr const char *CODE = "E_UI_FILL";
  char lit_token[64];
  if (token) {
    if (token[0] == '@') token++;
    size_t n = strlen(token);
    if (n < 1 || n > ENGINE_UI_TOKEN_MAX) return quorl_message_fail(err, "token length"), CODE;
  }
  cJSON *record = instance->authored ? cJSON_Parse(instance->authored) : nullptr;
  if (!token && !lit && name && record) {
    const cJSON *entry = cJSON_GetObjectItemCaseSensitive(record, name);
    const cJSON *held = cJSON_GetObjectItemCaseSensitive(entry, "lit");
    if (cJSON_IsString(held) && strlen(held->valuestring) < sizeof lit_token) {
      memcpy(lit_token, held->valuestring, strlen(held->valuestring) + 1);
      token = lit_token;
    }
  }
  if (!instance->tree) {
    instance->tree = cJSON_Parse(instance->document);
    instance->tree_dirty = 0;
    instance->pending_bytes = 0;
  }
  // The fast path edits the kept tree; growth is an upper bound of what the edit adds to its
  // print, so document + pending stays a bound of the tree's printed length.
  cJSON *doc = instance->tree;
  int fast = doc != nullptr;
  cJSON *component = fast ? engine_ui_component(doc, name) : nullptr;
  uint64_t growth = 0;
  if (fast && component) {
    if (token) {
      const cJSON *palette = cJSON_GetObjectItemCaseSensitive(doc, "palette");
      const cJSON *value = cJSON_GetObjectItemCaseSensitive(palette, token);
      fast = cJSON_IsArray(value) ||
             (cJSON_IsObject(value) &&
              cJSON_IsString(cJSON_GetObjectItemCaseSensitive(value, "colorRef")));
      growth = static_cast<uint64_t>(styles_of(component)) *
               (FLATTEN_FIXED + FLATTEN_PER_TOKEN_BYTE * strlen(token));
    } else if (record) {
      const cJSON *entry = cJSON_GetObjectItemCaseSensitive(record, name);
      growth = printed_length(cJSON_GetObjectItemCaseSensitive(entry, "style")) +
               printed_length(cJSON_GetObjectItemCaseSensitive(entry, "states")) + 32;
    }
    if (instance->document_length + growth + instance->pending_bytes >= ENGINE_UI_DOCUMENT_MAX)
      fast = 0;
  }
  if (!fast) {
    engine_ui_flush(instance);
    doc = engine_ui_parse_document(instance);
    component = engine_ui_component(doc, name);
  }
  auto done = [&](const char *code) {
    if (!fast) cJSON_Delete(doc);
    cJSON_Delete(record);
    return code;
  };
  if (!component) {
    quorl_message_fail(err, "no component named \"%.80s\"%s", name ? name : "", "");
    return done(CODE);
  }
  if (token && !cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(component, "style")) &&
      !cJSON_IsString(cJSON_GetObjectItemCaseSensitive(component, "styleRef"))) {
    quorl_message_fail(err, "no styled component of that name");
    return done(CODE);
  }
  if (!token && !record) {
    if (err) err[0] = 0;
    return done(nullptr);
  }
  if (!record) record = cJSON_CreateObject();
  cJSON *style = cJSON_GetObjectItemCaseSensitive(component, "style");
  cJSON *states = cJSON_GetObjectItemCaseSensitive(component, "states");
  const cJSON *authored_style = record ? engine_ui_authored(record, name, "style", style) : nullptr;
  const cJSON *authored_states =
      authored_style ? engine_ui_authored(record, name, "states", states) : nullptr;
  if (!authored_states) {
    quorl_message_fail(err, "out of memory");
    return done(CODE);
  }
  auto differs = [](const cJSON *authored, const cJSON *now) {
    if (cJSON_IsNull(authored)) return now != nullptr;
    if (!now) return true;
    return !cJSON_Compare(authored, now, 1);
  };
  int changed = 0;
  if (token) {
    if (!cJSON_IsObject(style)) {
      cJSON_DeleteItemFromObjectCaseSensitive(component, "style");
      cJSON_AddObjectToObject(component, "style");
    }
    int ok = 1;
    flatten_all(component, token, &ok);
    changed = 1;
  } else if (differs(authored_style, style) || differs(authored_states, states)) {
    cJSON_DeleteItemFromObjectCaseSensitive(component, "style");
    cJSON_DeleteItemFromObjectCaseSensitive(component, "states");
    if (!cJSON_IsNull(authored_style))
      cJSON_AddItemToObject(component, "style", cJSON_Duplicate(authored_style, 1));
    if (!cJSON_IsNull(authored_states))
      cJSON_AddItemToObject(component, "states", cJSON_Duplicate(authored_states, 1));
    changed = 1;
  }
  if (lit) {
    cJSON *entry = cJSON_GetObjectItemCaseSensitive(record, name);
    cJSON_DeleteItemFromObjectCaseSensitive(entry, "lit");
    if (token) cJSON_AddStringToObject(entry, "lit", token);
  }
  if (changed) {
    if (fast) {
      instance->tree_dirty = 1;
      instance->pending_bytes += growth;
      instance->revision++;
      if (instance->part_count && instance->drawn_resolved) {
        instance->reresolve = 1;
        engine_ui_forget_names(instance);
        engine_ui_mark_panes(instance);
      } else {
        engine_ui_drop_pixels(ui, instance);
      }
    } else if (engine_ui_commit(ui, instance, doc, CODE, err)) {
      return done(CODE);
    }
  }
  char *printed = print_copy(record);
  if (printed) {
    free(instance->authored);
    instance->authored = printed;
  }
  if (err) err[0] = 0;
  return done(nullptr);
}

int engine_ui_fill(EngineUi *ui, EngineUiHandle handle, const char *name, const char *token,
                   char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  return engine_ui_fill_do(ui, instance, name, token, 0, err) ? 0 : 1;
}
