// The document and locale ui.* host functions, the segmented-control lighting behind ui.choose
// and the scene's pending row list that ui.row and ui.row_field fill and ui.rows hands on.
#include "ui_scene/engine_ui_document_functions.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "flow/quorl_value.h"
#include "ui_scene/engine_ui_call.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_palette.h"
#include "ui_scene/engine_ui_rows.h"
#include "ui_scene/engine_ui_text.h"

namespace {

constexpr int ROWS = 64;          // rows pending before a ui.rows
constexpr size_t ROW_ID = 64;     // bytes of a row's id, NUL included
constexpr size_t ROW_WORDS = 512;  // bytes of a row's words, NUL included
constexpr int ROW_FIELDS = 8;     // fields of one row
constexpr size_t FIELD_TEXT = 128;  // bytes of a field's name or value, NUL included
constexpr size_t CHOOSE_PREFIX = 13;  // strlen("E_UI_CHOOSE: ")

struct PendingField {
  char name[FIELD_TEXT];
  char value[FIELD_TEXT];
};

// All text is held in place, so the pointers in pairs lead into this same row. Eight fields need
// 16 pointers and a closing null, hence 17 slots.
struct PendingRow {
  char id[ROW_ID];
  char words[ROW_WORDS];  // "" means no text
  PendingField fields[ROW_FIELDS];
  const char *pairs[2 * ROW_FIELDS + 1];  // built by ui.rows: name, value, ..., null
  int32_t field_count;
};

// The rows given since the last ui.rows; one per scene, allocated by its first ui.row.
struct EngineUiRowList {
  int32_t count;
  PendingRow rows[ROWS];
};

// --- ui.choose ----------------------------------------------------------------------------------

const char *string_member(const cJSON *object, const char *name) {
  // cJSON answers null for a null object and IsString is false for null, so callers can chain
  // lookups without checking each step. The string belongs to the parsed tree and ends with
  // cJSON_Delete.
  const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// A colour name over 63 bytes is cut, and the cut name is the one looked up in the palette and
// filled with.
void copy_cut(char out[64], const char *text) {
  size_t n = strlen(text);
  if (n > 63) n = 63;
  memcpy(out, text, n);
  out[n] = 0;
}

int palette_has(const cJSON *palette, const char *name) {
  const cJSON *entry = cJSON_GetObjectItemCaseSensitive(palette, name);
  // An object counts when its colorRef is a string; whether the colour it refers to exists is not
  // followed up here.
  return cJSON_IsArray(entry) || (cJSON_IsObject(entry) && string_member(entry, "colorRef"));
}

// 1 when the document's palette, or its theme's, names the colour (one leading "@" dropped).
int theme_colour(const cJSON *doc, const char *name) {
  // "@accent" and "accent" are looked up alike. The document's own palette is tried first, then
  // themes.<theme>.palette for the theme the document names.
  if (name[0] == '@') name++;
  if (palette_has(cJSON_GetObjectItemCaseSensitive(doc, "palette"), name)) return 1;
  const char *theme = string_member(doc, "theme");
  if (!theme) return 0;
  const cJSON *themes = cJSON_GetObjectItemCaseSensitive(doc, "themes");
  const cJSON *own = cJSON_GetObjectItemCaseSensitive(themes, theme);
  return palette_has(cJSON_GetObjectItemCaseSensitive(own, "palette"), name);
}

// The segment's suffix when name is group.<suffix> with a non-empty suffix holding no ".".
const char *segment_suffix(const char *name, const char *group, size_t group_length) {
  // With group "tabs", "tabs.home" gives "home", while "tabs.home.label" has a further dot,
  // "tabs." has no suffix and "tabsy.x" has no dot after the group, so all three give null.
  // Comparing the prefix first ensures that name reaches as far as the index group_length.
  if (!name || strncmp(name, group, group_length) != 0 || name[group_length] != '.') return nullptr;
  const char *suffix = name + group_length + 1;
  return suffix[0] && !strchr(suffix, '.') ? suffix : nullptr;
}

// --- Host callbacks ------------------------------------------------------------------------------

int fill_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  const char *name = engine_ui_call_text(call, 1), *token = engine_ui_call_text(call, 2);
  // An empty token is passed as null, which puts back the authored fill; a null code coming back
  // means success.
  const char *code = engine_ui_fill_do(engine_ui_call_scene(call), instance, name,
                                       token[0] ? token : nullptr, 0, nullptr);
  return quorl_host_return_bool(call, code == nullptr);
}

int choose_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (engine_ui_choose(engine_ui_call_scene(call), instance->handle, engine_ui_call_text(call, 1),
                       engine_ui_call_text(call, 2), err))
    return quorl_host_return_bool(call, 1);
  // Just the missing colour becomes a script error; other failures, such as a group without
  // segments, answer false. The case is recognised by its wording, so the message in
  // engine_ui_choose must keep the words "no palette colour". Its first 13 bytes are dropped
  // because the code is passed separately.
  if (strstr(err, "no palette colour"))
    return quorl_host_error(call, "E_UI_CHOOSE",
                            strlen(err) >= CHOOSE_PREFIX ? err + CHOOSE_PREFIX : err);
  return quorl_host_return_bool(call, 0);
}

int box_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  const char *name = engine_ui_call_text(call, 1), *which = engine_ui_call_text(call, 2);
  static const char *const sides[4] = {"x", "y", "width", "height"};
  int side = 0;
  while (side < 4 && strcmp(which, sides[side]) != 0) side++;
  // A wrong side is a mistake in the script and fails the call, whereas an unknown component is an
  // ordinary answer of -1.
  if (side == 4) return quorl_host_error(call, "E_UI_BOX", "which is x, y, width or height");
  // engine_ui_instance_names has to succeed before names and name_count are read below.
  if (!name[0] || !engine_ui_instance_names(ui, instance))
    return quorl_host_return_number(call, -1);
  for (int32_t i = 0; i < instance->name_count; i++) {
    const EngineUiNamedBox *box = &instance->names[i];
    if (strcmp(box->name, name) != 0) continue;
    // The order must match sides, as both share one index: "width" is found at 2 and reads
    // box->width. If two boxes have the same name, the first one answers.
    const double values[4] = {box->x, box->y, box->width, box->height};
    return quorl_host_return_number(call, values[side]);
  }
  return quorl_host_return_number(call, -1);
}

int row_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  // The scene holds the list through an untyped pointer, so ui.row_field and ui.rows must cast it
  // to the same type. Later calls reuse the allocation.
  if (!ui->row_list) ui->row_list = calloc(1, sizeof(EngineUiRowList));
  EngineUiRowList *list = static_cast<EngineUiRowList *>(ui->row_list);
  if (!list) return quorl_host_return_bool(call, 0);
  QuorlString id = quorl_host_arg_string(call, 0), words = quorl_host_arg_string(call, 1);
  // Lengths must stay below the buffer sizes to leave a byte for the NUL: an id of 63 bytes fits
  // and one of 64 is refused. Text is refused rather than cut, and before anything is written, so
  // the pending rows stay as they were.
  if (list->count >= ROWS || id.length < 1 || id.length >= ROW_ID || words.length >= ROW_WORDS)
    return quorl_host_return_bool(call, 0);
  PendingRow *row = &list->rows[list->count];
  // ui.rows resets the count without erasing the records, so this clears what an earlier list left
  // in the slot. It also supplies the NUL after both copies and a field count of zero.
  memset(row, 0, sizeof *row);
  memcpy(row->id, id.bytes, id.length);
  if (words.length) memcpy(row->words, words.bytes, words.length);
  list->count++;
  return quorl_host_return_bool(call, 1);
}

int row_field_call(QuorlHostCall *call) {
  EngineUiRowList *list = static_cast<EngineUiRowList *>(engine_ui_call_scene(call)->row_list);
  QuorlString name = quorl_host_arg_string(call, 0), value = quorl_host_arg_string(call, 1);
  if (!list || list->count < 1) return quorl_host_return_bool(call, 0);
  // A field belongs to the row added last, so ui.row has to succeed before the first ui.row_field.
  PendingRow *row = &list->rows[list->count - 1];
  // A name is required but a value may be empty; either can hold up to 127 bytes. A ninth field is
  // refused and the first eight stay.
  if (row->field_count >= ROW_FIELDS || name.length < 1 || name.length >= FIELD_TEXT ||
      value.length >= FIELD_TEXT)
    return quorl_host_return_bool(call, 0);
  PendingField *field = &row->fields[row->field_count++];
  memcpy(field->name, name.bytes, name.length);
  field->name[name.length] = 0;
  if (value.length) memcpy(field->value, value.bytes, value.length);
  field->value[value.length] = 0;
  return quorl_host_return_bool(call, 1);
}

int rows_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  EngineUiRowList *list = static_cast<EngineUiRowList *>(ui->row_list);
  int count = list ? list->count : 0;
  // These records borrow their strings from the pending list, which therefore has to stay
  // unchanged until engine_ui_rows returns. Without a list the call still goes ahead with zero
  // rows.
  EngineUiRow rows[ROWS] = {};
  for (int i = 0; i < count; i++) {
    PendingRow *row = &list->rows[i];
    // Fields title=A and price=5 become "title", "A", "price", "5", null; the null marks the end
    // for the reader of pairs.
    for (int f = 0; f < row->field_count; f++) {
      row->pairs[2 * f] = row->fields[f].name;
      row->pairs[2 * f + 1] = row->fields[f].value;
    }
    row->pairs[2 * row->field_count] = nullptr;
    rows[i].name = row->id;
    // Empty words become null, so a row given without text is passed on as having none rather than
    // as having an empty one.
    rows[i].text = row->words[0] ? row->words : nullptr;
    rows[i].pairs = row->field_count ? row->pairs : nullptr;
  }
  int ok = engine_ui_rows(ui, instance->handle, engine_ui_call_text(call, 1), rows, count, nullptr);
  // Emptied whether or not the rows were made, so a failed call does not pass its rows on to the
  // next. An unknown handle returns earlier, and the rows then stay pending.
  if (list) list->count = 0;
  return quorl_host_return_bool(call, ok);
}

int param_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  // The reason for a failure is not collected here; the script just gets false.
  int ok =
      engine_ui_param(engine_ui_call_scene(call), instance->handle, engine_ui_call_text(call, 1),
                      engine_ui_call_text(call, 2), engine_ui_call_text(call, 3), nullptr);
  return quorl_host_return_bool(call, ok);
}

int palette_call(QuorlHostCall *call) {
  char err[QUORL_MESSAGE_SIZE] = "";
  if (engine_ui_tint(engine_ui_call_scene(call), engine_ui_call_text(call, 0), err))
    return quorl_host_return_bool(call, 1);
  // A refusal fails the call with its reason instead of answering false, and the fixed text covers
  // a refusal that gave none.
  return quorl_host_error(call, "E_UI_PALETTE", err[0] ? err : "the palette was refused");
}

int key_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (engine_ui_text_key(engine_ui_call_scene(call), instance->handle, engine_ui_call_text(call, 1),
                         engine_ui_call_text(call, 2), err))
    return quorl_host_return_bool(call, 1);
  return quorl_host_error(call, "E_UI_TEXT", err[0] ? err : "could not bind the text to a key");
}

// Each entry is a whole record but for its user data, which the table functions fill in.
constexpr uint32_t I = QUORL_TYPE_INT64;
constexpr uint32_t S = QUORL_TYPE_STRING;
constexpr uint32_t B = QUORL_TYPE_BOOL;
constexpr uint32_t N = QUORL_TYPE_NUMBER;
constexpr uint32_t W = QUORL_EFFECT_WRITES;

// The number before the argument names must equal the length of both the name and the type list.
// Callbacks that work on an instance need the handle first, because engine_ui_call_instance reads
// argument 0; ui.row and ui.row_field have none, as they fill the scene's own list.
const QuorlHostFunction DOCUMENT[ENGINE_UI_DOCUMENT_FUNCTIONS] = {
    {"ui.fill",
     "Fill a component flat with a palette token (top and bottom; a gradient's stops go with "
     "it), over its states and a styleRef until \"\" puts back the authored fill",
     3, {"handle", "name", "token"}, {I, S, S}, B, W, fill_call, nullptr, {}},
    {"ui.choose",
     "Light one segment of a segmented control (<group>.<x> with a .label; or, where none has a "
     "label, every <group>.<x> - a row of swatches) in the document's \"choose\" colours (the "
     "group's own if it names them), the others as authored; false when the group has none, and "
     "an error naming the colour when the document's palette (or its theme's) has no such colour",
     3, {"handle", "group", "chosen"}, {I, S, S}, B, W, choose_call, nullptr, {}},
    {"ui.box",
     "A named component's x, y, width or height in the instance's own units as it lays out now, "
     "drawn yet or not and hidden or not; -1 when there is no such component",
     3, {"handle", "name", "which"}, {I, S, S}, N, QUORL_EFFECT_READS, box_call, nullptr, {}},
    {"ui.row", "Start a row (id, words) of the list ui.rows makes next", 2, {"id", "text"}, {S, S},
     B, W, row_call, nullptr, {}},
    {"ui.row_field", "Give the last row's part <id>.<name> these words", 2, {"name", "value"},
     {S, S}, B, W, row_field_call, nullptr, {}},
    {"ui.rows",
     "Make the rows given since the last ui.rows from the prototype `prefix` (engine_ui_rows); "
     "the list then starts empty",
     2, {"handle", "prefix"}, {I, S}, B, W, rows_call, nullptr, {}},
    {"ui.param",
     "Set a param of a template instance (a control put together from components) to these "
     "words: a badge's number, a card's title",
     4, {"handle", "name", "param", "value"}, {I, S, S, S}, B, W, param_call, nullptr, {}},
    {"ui.palette",
     "Set palette tokens over every document's own, on every instance and each one loaded after "
     "- a theme, an accent, a dark look - as a JSON object of token: [r,g,b,a], a number or "
     "{\"colorRef\": another}; the tokens set before go back to each document's first, and "
     "\"{}\" leaves them all as authored. An instance that would not draw with them keeps its "
     "palette, and the call is an error naming its document and why (every other instance has "
     "them)",
     1, {"tokens"}, {S}, B, W, palette_call, nullptr, {}},
};

// Kept out of the table above because it is offered just for a scene with a locale.
const QuorlHostFunction KEY = {
    "ui.key",
    "Make a text component say a translation key's text, in whatever language is being shown",
    3, {"handle", "name", "key"}, {I, S, S}, B, W, key_call, nullptr, {}};

}  // namespace

int engine_ui_document_functions(EngineUi *ui, QuorlHostFunction *out) {
  if (!ui || !out) return 0;
  return static_cast<int>(engine_functions_bind(out, DOCUMENT, ENGINE_UI_DOCUMENT_FUNCTIONS, ui));
}

int engine_ui_locale_functions(EngineUi *ui, QuorlHostFunction *out) {
  // The locale is looked at when the functions are bound, so it has to be set on the scene before
  // this call.
  if (!ui || !out || !ui->locale) return 0;
  out[0] = KEY;
  out[0].user_data = ui;
  return ENGINE_UI_LOCALE_FUNCTIONS;
}

// Works in two passes over the components: the first counts labelled segments and settles whether
// the needed colours exist, the second fills. No fill happens before the colour check, so a
// missing colour leaves the group as it was.
int engine_ui_choose(EngineUi *ui, EngineUiHandle handle, const char *group, const char *chosen,
                     char *err) {
  if (err) err[0] = 0;
  EngineUiInstance *instance = ui ? engine_ui_find(ui, handle) : nullptr;
  if (!instance || !group || !group[0] || !chosen)
    return quorl_message_fail(err, "%s", "E_UI_HANDLE: unknown instance or no group");
  engine_ui_flush(instance);
  // Text that does not parse gives null, and the lookups pass that on, so the call ends at the
  // missing colour below.
  cJSON *doc = cJSON_Parse(instance->document);
  const cJSON *choose = cJSON_GetObjectItemCaseSensitive(doc, "choose");
  const cJSON *entry = cJSON_GetObjectItemCaseSensitive(choose, group);
  // The group's own entry wins over the document-wide one, and "accent" is the last resort. With
  // choose {"lit": "blue", "tabs": {"lit": "red"}}, tabs lights in red and other groups in blue.
  // The label colour is chosen the same way, ending at "accent-ink".
  const char *lit_name = string_member(entry, "lit");
  if (!lit_name) lit_name = string_member(choose, "lit");
  const char *label_name = string_member(entry, "lit_label");
  if (!label_name) label_name = string_member(choose, "lit_label");
  char lit[64], label_colour[64];
  copy_cut(lit, lit_name ? lit_name : "accent");
  copy_cut(label_colour, label_name ? label_name : "accent-ink");

  const cJSON *components = cJSON_GetObjectItemCaseSensitive(doc, "components");
  const size_t group_length = strlen(group);
  char label[160];
  int labelled = 0;
  const cJSON *c = nullptr;
  cJSON_ArrayForEach(c, components) {
    const char *name = string_member(c, "name");
    if (!segment_suffix(name, group, group_length)) continue;
    snprintf(label, sizeof label, "%s.label", name);
    if (engine_ui_component(doc, label)) labelled++;
  }
  // The label colour is required just when some segment has a label, so a row of swatches needs no
  // "accent-ink" in its palette.
  const char *missing = !theme_colour(doc, lit) ? lit
                        : labelled && !theme_colour(doc, label_colour) ? label_colour
                                                                        : nullptr;
  if (missing) {
    quorl_message_fail(err,
                       "E_UI_CHOOSE: the document has no palette colour %.40s to light %.40s "
                       "with - add it to its palette, or name others in \"choose\": {\"lit\": "
                       ".., \"lit_label\": ..}",
                       missing, group);
    cJSON_Delete(doc);
    return 0;
  }
  int taking = 0;
  cJSON_ArrayForEach(c, components) {
    const char *name = string_member(c, "name");
    const char *suffix = segment_suffix(name, group, group_length);
    if (!suffix) continue;
    snprintf(label, sizeof label, "%s.label", name);
    int has_label = engine_ui_component(doc, label) != nullptr;
    // Once one segment has a label, components without one are not treated as segments: beside
    // tabs.home and tabs.home.label, a plain tabs.bar is left alone. With no labels at all, each
    // tabs.<x> takes part.
    if (labelled && !has_label) continue;
    int is_chosen = strcmp(suffix, chosen) == 0;
    // A null token puts back the authored fill, so each call also undoes the previous choice. A
    // chosen value that matches no suffix leaves the whole group unlit and still counts as
    // success.
    engine_ui_fill_do(ui, instance, name, is_chosen ? lit : nullptr, 1, nullptr);
    if (has_label)
      engine_ui_fill_do(ui, instance, label, is_chosen ? label_colour : nullptr, 1, nullptr);
    taking++;
  }
  // Names and suffixes point into the tree, so it is freed after the last fill.
  cJSON_Delete(doc);
  // This message lacks the words choose_call looks for, so a script gets false here rather than an
  // error.
  if (!taking)
    return quorl_message_fail(err, "E_UI_CHOOSE: %s has no segments (no component is named %s.<x>)",
                              group, group);
  return 1;
}
