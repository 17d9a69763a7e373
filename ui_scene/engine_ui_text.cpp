// Texts and edits: the shared commit (print, bound, resolve, replace), the text edit with its
// remembered texts, text keys taken away when a flow sets a text, template parameters, sources,
// resizes, paragraph scrolls and layout anchors. Every refusal leaves the instance unchanged.
#include "ui_scene/engine_ui_text.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "documents/quorl_ui_paragraph_request.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Changes a UI instance's JSON document on a private cJSON copy and swaps the result in after it
// has printed, kept within its size limit and resolved. Public calls find the instance by handle,
// check their arguments, edit a tree from engine_ui_parse_document and pass it to
// engine_ui_commit. The text edit writes those steps out itself because it lays out the caret
// before the swap. Both paths end in engine_ui_commit_text, which raises the revision that
// remembered texts are compared with. engine_ui_unkey is the exception that swaps text without
// resolving it.
constexpr const char *UNKNOWN = "unknown or released UI instance";
// Counted in bytes by strlen, so a name in a multi-byte script reaches the limit with fewer
// characters.
constexpr size_t NAME_MAX_BYTES = 63;        // component, param and state names
constexpr size_t WORDS_MAX = 1024;           // a template parameter's words
constexpr size_t SRC_MAX = 1024;             // an image source
constexpr double SCROLL_MAX = 1000000.0;     // points of a paragraph's scroll offset

// A malloc'd copy of a cJSON print (cJSON's allocator may differ from free's).
char *print_tree(const cJSON *tree) {
  // Callers own the result and release it with free; null covers both a failed print and a failed
  // copy.
  char *printed = cJSON_PrintUnformatted(tree);
  if (!printed) return nullptr;
  size_t n = strlen(printed);
  char *out = static_cast<char *>(malloc(n + 1));
  if (out) memcpy(out, printed, n + 1);
  cJSON_free(printed);
  return out;
}

// Lets engine_ui_edit_do recognise an unchanged range. cJSON keeps numbers as doubles, which hold
// an int exactly, so == is enough: [2, 5] matches 2 and 5, while a missing item, a third element
// or a string does not match.
int is_range(const cJSON *item, int start, int end) {
  if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) != 2) return 0;
  const cJSON *a = cJSON_GetArrayItem(item, 0), *b = cJSON_GetArrayItem(item, 1);
  return cJSON_IsNumber(a) && cJSON_IsNumber(b) && a->valuedouble == start &&
         b->valuedouble == end;
}

// Builds the two-number array that is_range reads back. The caller owns it until a component has
// taken it; null means no memory.
cJSON *make_range(int start, int end) {
  const int numbers[2] = {start, end};
  return cJSON_CreateIntArray(numbers, 2);
}

// Null counts as length 0 and fails together with the empty name; 63 bytes pass and 64 do not.
int name_ok(const char *name) {
  size_t n = name ? strlen(name) : 0;
  return n >= 1 && n <= NAME_MAX_BYTES;
}

}  // namespace

// --- Shared helpers ------------------------------------------------------------------------------

cJSON *engine_ui_parse_document(EngineUiInstance *instance) {
  // A fill may have changed the kept tree without printing it, so the text is brought up to date
  // first. When that flush fails, a deep copy of the kept tree is used, because the text may lack
  // its edits. Either way the caller gets a tree of its own to edit and must cJSON_Delete it.
  if (!engine_ui_flush(instance)) return cJSON_Duplicate(instance->tree, 1);
  return cJSON_Parse(instance->document);
}

// Gives the first top-level component whose name matches exactly, so with duplicate names the
// later ones are out of reach. The pointer belongs to document and dies with it. A null document
// gives null, which lets callers pass a parse result they have not checked.
cJSON *engine_ui_component(cJSON *document, const char *name) {
  if (!name) return nullptr;
  cJSON *components = cJSON_GetObjectItemCaseSensitive(document, "components");
  if (!cJSON_IsArray(components)) return nullptr;
  cJSON *item = nullptr;
  cJSON_ArrayForEach(item, components) {
    const cJSON *n = cJSON_GetObjectItemCaseSensitive(item, "name");
    if (cJSON_IsString(n) && strcmp(n->valuestring, name) == 0) return item;
  }
  return nullptr;
}

// Replaces a member in its place or appends a new one. The value is made before the object is
// touched, so running out of memory there leaves the old member alone. The object owns the value
// on success; one it did not take is deleted here. A replace frees the old item, so earlier
// pointers to it must not be used afterwards.
int engine_ui_set_string(cJSON *object, const char *name, const char *text) {
  cJSON *value = cJSON_CreateString(text);
  if (!value) return 0;
  if (cJSON_GetObjectItemCaseSensitive(object, name))
    return cJSON_ReplaceItemInObjectCaseSensitive(object, name, value) ? 1 : (cJSON_Delete(value), 0);
  return cJSON_AddItemToObject(object, name, value) ? 1 : (cJSON_Delete(value), 0);
}

// Works as engine_ui_set_string does, with the same ownership. cJSON prints NaN and infinity as
// null, so a number that is not finite would not survive the print.
int engine_ui_set_number(cJSON *object, const char *name, double number) {
  cJSON *value = cJSON_CreateNumber(number);
  if (!value) return 0;
  if (cJSON_GetObjectItemCaseSensitive(object, name))
    return cJSON_ReplaceItemInObjectCaseSensitive(object, name, value) ? 1 : (cJSON_Delete(value), 0);
  return cJSON_AddItemToObject(object, name, value) ? 1 : (cJSON_Delete(value), 0);
}

// A missing member and one of another type both give fallback, so callers pick a value that cannot
// be mistaken for a real one where that matters.
double engine_ui_number_of(const cJSON *object, const char *name, double fallback) {
  const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsNumber(item) ? item->valuedouble : fallback;
}

// Keeps the first value seen for a component and key. The first call stores a copy of current, or
// a JSON null when the component had no such member; later calls return that stored value whatever
// current is. So "a.png" replaced by "b.png" and then "c.png" still has "a.png" on record. The
// result belongs to record. A null pointer means no memory, which is different from a stored JSON
// null.
cJSON *engine_ui_authored(cJSON *record, const char *component, const char *key,
                          const cJSON *current) {
  cJSON *entry = cJSON_GetObjectItemCaseSensitive(record, component);
  if (!entry) {
    entry = cJSON_CreateObject();
    if (!entry) return nullptr;
    if (!cJSON_AddItemToObject(record, component, entry)) {
      cJSON_Delete(entry);
      return nullptr;
    }
  }
  cJSON *value = cJSON_GetObjectItemCaseSensitive(entry, key);
  if (value) return value;
  value = current ? cJSON_Duplicate(current, 1) : cJSON_CreateNull();
  if (!value) return nullptr;
  if (!cJSON_AddItemToObject(entry, key, value)) {
    cJSON_Delete(value);
    return nullptr;
  }
  return value;
}

// Takes ownership of printed and resolved and has no way to refuse, so callers finish their checks
// before calling it.
void engine_ui_commit_text(EngineUi *ui, EngineUiInstance *instance, char *printed,
                           char *resolved) {
  engine_ui_forget_tree(instance);
  instance->reresolve = 0;
  free(instance->document);
  instance->document = printed;
  instance->document_length = strlen(printed);
  // The revision has to rise with the swap: engine_ui_text takes an equal revision as proof that
  // the document is still the one it remembers.
  instance->revision++;
  // With drawn parts on hand, the new resolution is kept as pending beside the one it starts from,
  // replacing an earlier pending one. Otherwise there is nothing to update from, so it is freed
  // and the pixels are dropped.
  if (instance->part_count && instance->drawn_resolved) {
    free(instance->pending_resolved);
    instance->pending_resolved = resolved;
    instance->pending_from = engine_ui_resolved_now(ui, instance);
    engine_ui_forget_names(instance);
    engine_ui_mark_panes(instance);
  } else {
    free(resolved);
    engine_ui_drop_pixels(ui, instance);
  }
}

// Gives null on success and the caller's own code on refusal, so the result doubles as the failure
// flag; tree stays with the caller either way. Printing, measuring and resolving work on new
// strings and the document is swapped last, so a refusal has just those strings to free.
const char *engine_ui_commit(EngineUi *ui, EngineUiInstance *instance, const cJSON *tree,
                             const char *code, char *err) {
  char *printed = print_tree(tree);
  if (!printed) return quorl_message_fail(err, "out of memory"), code;
  if (strlen(printed) > ENGINE_UI_DOCUMENT_MAX) {
    free(printed);
    return quorl_message_fail(err, "document over its size limit"), code;
  }
  char local[QUORL_MESSAGE_SIZE] = "";
  char *resolved = engine_ui_resolve_instance(ui, instance, printed, nullptr, local);
  if (!resolved) {
    free(printed);
    // The resolver writes to a local buffer so that an empty message can be noticed and given a
    // general one.
    quorl_message_fail(err, "%s", local[0] ? local : "the edited document would not draw");
    return code;
  }
  engine_ui_commit_text(ui, instance, printed, resolved);
  if (err) err[0] = 0;
  return nullptr;
}

// Sets text, caret, composing range and selection of one component together. Whatever the call
// leaves out is removed from the document, so an edit does not inherit an old caret. Returns null
// on success, as engine_ui_commit does, also when nothing differs.
const char *engine_ui_edit_do(EngineUi *ui, EngineUiInstance *instance, const char *name,
                              const char *text, int caret, int composing_start,
                              int composing_end, int selection_start, int selection_end,
                              char *err) {
  constexpr const char *CODE = "E_UI_TEXT";
  if (!name_ok(name)) return quorl_message_fail(err, "component name length"), CODE;
  if (!text || strlen(text) > ENGINE_UI_TEXT_MAX)
    return quorl_message_fail(err, "text length"), CODE;
  // Empty text is refused without a caret and let through with one.
  if (caret < 0 && !text[0])
    return quorl_message_fail(
               err, "a text component cannot be empty; show a placeholder state instead"),
           CODE;
  // Offsets that make no range are treated as absent, not as errors: a selection from 4 to 4 is no
  // selection, and a composing range without a caret is ignored.
  int composing = caret >= 0 && composing_start < composing_end;
  int selecting = selection_start < selection_end;
  cJSON *doc = engine_ui_parse_document(instance);
  if (!doc) return quorl_message_fail(err, "instance document"), CODE;
  cJSON *component = engine_ui_component(doc, name);
  cJSON *current = component ? cJSON_GetObjectItemCaseSensitive(component, "text") : nullptr;
  if (!current) {
    cJSON_Delete(doc);
    return quorl_message_fail(err, "no text component of that name"), CODE;
  }
  // These pointers lead into component, so they are read before the edit below frees their items.
  const cJSON *had_caret = cJSON_GetObjectItemCaseSensitive(component, "caret");
  const cJSON *had_composing = cJSON_GetObjectItemCaseSensitive(component, "composing");
  const cJSON *had_selection = cJSON_GetObjectItemCaseSensitive(component, "selection");
  // Unchanged means that all four match, absence included: a stored caret differs from a call
  // without one even when the text is equal. A match returns before any printing or resolving of
  // the edit.
  int same = cJSON_IsString(current) && strcmp(current->valuestring, text) == 0;
  same = same && (caret < 0 ? !had_caret : cJSON_IsNumber(had_caret) && had_caret->valuedouble == caret);
  same = same && (composing ? is_range(had_composing, composing_start, composing_end) : !had_composing);
  same = same && (selecting ? is_range(had_selection, selection_start, selection_end) : !had_selection);
  if (same) {
    cJSON_Delete(doc);
    if (err) err[0] = 0;
    return nullptr;
  }
  // doc is a private copy, so a failure part way through needs no undoing; ok carries it down to
  // the print, where it is reported.
  int ok = engine_ui_set_string(component, "text", text);
  cJSON_DeleteItemFromObjectCaseSensitive(component, "caret");
  cJSON_DeleteItemFromObjectCaseSensitive(component, "composing");
  cJSON_DeleteItemFromObjectCaseSensitive(component, "selection");
  if (ok && caret >= 0) ok = cJSON_AddNumberToObject(component, "caret", caret) != nullptr;
  if (ok && composing) {
    cJSON *range = make_range(composing_start, composing_end);
    ok = range && cJSON_AddItemToObject(component, "composing", range);
    // cJSON_Delete accepts null, so this covers both a range that was not made and one the
    // component did not take.
    if (!ok) cJSON_Delete(range);
  }
  if (ok && selecting) {
    cJSON *range = make_range(selection_start, selection_end);
    ok = range && cJSON_AddItemToObject(component, "selection", range);
    if (!ok) cJSON_Delete(range);
  }
  // From here the steps follow engine_ui_commit, written out so that the caret check can stand
  // between resolving and the swap, while both strings can still be dropped.
  char *printed = ok ? print_tree(doc) : nullptr;
  cJSON_Delete(doc);
  if (!printed) return quorl_message_fail(err, "out of memory"), CODE;
  if (strlen(printed) > ENGINE_UI_DOCUMENT_MAX) {
    free(printed);
    return quorl_message_fail(err, "document over its size limit"), CODE;
  }
  char local[QUORL_MESSAGE_SIZE] = "";
  char *resolved = engine_ui_resolve_instance(ui, instance, printed, nullptr, local);
  if (!resolved) {
    free(printed);
    engine_ui_fail_in(err, instance, local[0] ? local : "text refused");
    return CODE;
  }
  if (caret >= 0) {
    // A caret must still land in a paragraph that lays out; the request itself is not kept.
    QuorlParagraphRequest request;
    // Reads the printed text, which has the new caret in it; the instance still holds the old
    // document at this point.
    if (!quorl_ui_paragraph_request(printed, strlen(printed), name, ui->backend.text_raster,
                                    &request, nullptr, nullptr, nullptr, local)) {
      free(printed);
      free(resolved);
      engine_ui_fail_in(err, instance, local[0] ? local : "caret refused");
      return CODE;
    }
  }
  engine_ui_commit_text(ui, instance, printed, resolved);
  if (err) err[0] = 0;
  return nullptr;
}

// Removes one component's textKey by swapping in a new print, without resolving it. It reports
// nothing: if the copy cannot be parsed or printed, the key stays.
void engine_ui_unkey(EngineUiInstance *instance, const char *name) {
  engine_ui_flush(instance);
  // The search saves a parse when no component has the member. It may match elsewhere in the
  // document, so the component itself is looked at next. A tree still dirty after the flush means
  // the text is out of date and must not be edited.
  if (instance->tree_dirty || !strstr(instance->document, "\"textKey\"")) return;
  cJSON *doc = cJSON_Parse(instance->document);
  cJSON *component = engine_ui_component(doc, name);
  if (component && cJSON_GetObjectItemCaseSensitive(component, "textKey")) {
    cJSON_DeleteItemFromObjectCaseSensitive(component, "textKey");
    char *printed = print_tree(doc);
    if (printed) {
      engine_ui_forget_tree(instance);
      free(instance->document);
      instance->document = printed;
      instance->document_length = strlen(printed);
      // This is a second rise when the text edit before it has also committed; engine_ui_text
      // checks for that.
      instance->revision++;
    }
  }
  cJSON_Delete(doc);
}

// --- Texts ---------------------------------------------------------------------------------------

int engine_ui_text(EngineUi *ui, EngineUiHandle handle, const char *name, const char *text,
                   char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!name || !text) return 0;
  EngineUiRemembered *found = nullptr;
  for (int32_t i = 0; i < instance->remembered_count && !found; i++)
    if (strcmp(instance->remembered[i].name, name) == 0) found = &instance->remembered[i];
  // The text alone is not enough: with an older revision, another edit may have changed the
  // component since it was remembered.
  if (found && found->revision == instance->revision && strcmp(found->text, text) == 0) {
    if (err) err[0] = 0;
    return 1;
  }
  uint64_t before = instance->revision;
  // Counted before the edit runs, so refused edits and those that turn out to change nothing are
  // included in engine_ui_text_reads.
  ui->text_edits++;
  // Caret -1 with empty ranges also removes a caret, composing range or selection left by an
  // earlier editing call.
  if (engine_ui_edit_do(ui, instance, name, text, -1, 0, 0, 0, 0, err)) return 0;
  engine_ui_unkey(instance, name);
  // One step up means one swap, of this component, so texts remembered for others still hold and
  // move along: from revision 7 to 8, entries at 7 become 8 and one at 5 stays stale. When the
  // edit and engine_ui_unkey both swapped, 7 became 9 and the entries are left behind, so their
  // next call runs the full edit.
  if (instance->revision == before + 1) {
    for (int32_t i = 0; i < instance->remembered_count; i++)
      if (instance->remembered[i].revision == before) instance->remembered[i].revision = instance->revision;
  }
  size_t name_length = strlen(name), text_length = strlen(text);
  // The slots are fixed buffers, so a name or text that does not fit with its NUL is not
  // remembered.
  if (name_length < ENGINE_UI_REMEMBERED_NAME && text_length < ENGINE_UI_REMEMBERED_TEXT) {
    EngineUiRemembered *entry = found;
    if (!entry && instance->remembered_count < ENGINE_UI_REMEMBERED)
      entry = &instance->remembered[instance->remembered_count++];
    // With the table full, the revision picks the slot to overwrite, which needs no separate
    // counter.
    if (!entry) entry = &instance->remembered[instance->revision % ENGINE_UI_REMEMBERED];
    memcpy(entry->name, name, name_length + 1);
    memcpy(entry->text, text, text_length + 1);
    entry->revision = instance->revision;
  } else if (found) {
    // The loop above may just have moved this entry to the new revision with its old text. Left
    // so, a call asking for that old text would be answered as already done.
    found->revision = UINT64_MAX;
  }
  return 1;
}

int engine_ui_edit(EngineUi *ui, EngineUiHandle handle, const char *name, const char *text,
                   int caret, int composing_start, int composing_end, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!name || !text) return 0;
  // The edit gives a code string on refusal and null on success, so the result is turned round
  // into 0 and 1.
  return engine_ui_edit_do(ui, instance, name, text, caret, composing_start, composing_end, 0, 0,
                           err)
             ? 0
             : 1;
}

int engine_ui_edit_view(EngineUi *ui, EngineUiHandle handle, const char *name, const char *text,
                        const EngineUiTextView *view, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!name || !text) return 0;
  // A null view becomes the same edit engine_ui_text asks for, but without its memory of texts.
  EngineUiTextView none = {-1, 0, 0, 0, 0};
  if (!view) view = &none;
  return engine_ui_edit_do(ui, instance, name, text, view->caret, view->composing_start,
                           view->composing_end, view->selection_start, view->selection_end, err)
             ? 0
             : 1;
}

// --- Parameters ----------------------------------------------------------------------------------

int engine_ui_param(EngineUi *ui, EngineUiHandle handle, const char *name, const char *param,
                    const char *words, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  // Words may be empty, unlike the param name, and both limits count bytes.
  if (!name || !name_ok(param) || !words || strlen(words) > WORDS_MAX)
    return quorl_message_fail(err, "a component, a param and its words");
  cJSON *doc = engine_ui_parse_document(instance);
  cJSON *component = engine_ui_component(doc, name);
  if (!component || !cJSON_IsString(cJSON_GetObjectItemCaseSensitive(component, "template"))) {
    cJSON_Delete(doc);
    return quorl_message_fail(err, "no template instance of that name");
  }
  // A component that names a template but has no params gets an empty object first. A null after
  // that means no memory, and a non-null value that is no object was there before; the message
  // tells the two apart.
  cJSON *params = cJSON_GetObjectItemCaseSensitive(component, "params");
  if (!params) params = cJSON_AddObjectToObject(component, "params");
  if (!cJSON_IsObject(params)) {
    cJSON_Delete(doc);
    return quorl_message_fail(err, params ? "the instance's params are not an object" : "out of memory");
  }
  // Words already held need no commit. A held value of another type does not match and is replaced
  // by the string.
  const cJSON *held = cJSON_GetObjectItemCaseSensitive(params, param);
  if (cJSON_IsString(held) && strcmp(held->valuestring, words) == 0) {
    cJSON_Delete(doc);
    if (err) err[0] = 0;
    return 1;
  }
  const char *code = engine_ui_set_string(params, param, words)
                         ? engine_ui_commit(ui, instance, doc, "E_UI_PARAM", err)
                         : (quorl_message_fail(err, "out of memory"), "E_UI_PARAM");
  cJSON_Delete(doc);
  return code ? 0 : 1;
}

int engine_ui_source(EngineUi *ui, EngineUiHandle handle, const char *name, const char *src,
                     char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (src && (!src[0] || strlen(src) > SRC_MAX)) return quorl_message_fail(err, "src length");
  cJSON *doc = engine_ui_parse_document(instance);
  cJSON *component = engine_ui_component(doc, name);
  if (!component) {
    cJSON_Delete(doc);
    return quorl_message_fail(err, "no component named \"%.80s\"%s", name ? name : "", "");
  }
  // With no record there is no override to undo, so the call succeeds without a commit.
  if (!src && !instance->authored) {
    cJSON_Delete(doc);
    if (err) err[0] = 0;
    return 1;
  }
  // The record is asked before "src" is deleted below, because the first call for a component
  // copies the current value from it.
  cJSON *record = instance->authored ? cJSON_Parse(instance->authored) : cJSON_CreateObject();
  cJSON *authored = record ? engine_ui_authored(record, name, "src",
                                                cJSON_GetObjectItemCaseSensitive(component, "src"))
                           : nullptr;
  int ok = authored != nullptr;
  if (ok) {
    cJSON_DeleteItemFromObjectCaseSensitive(component, "src");
    if (src) {
      // With null, a JSON null on record means the component had no "src", so it is left without
      // one. Otherwise a copy goes in, since the record keeps its own value for the next time.
      ok = cJSON_AddStringToObject(component, "src", src) != nullptr;
    } else if (!cJSON_IsNull(authored)) {
      cJSON *copy = cJSON_Duplicate(authored, 1);
      ok = copy && cJSON_AddItemToObject(component, "src", copy);
      if (!ok) cJSON_Delete(copy);
    }
  }
  const char *code = ok ? engine_ui_commit(ui, instance, doc, "E_UI_SOURCE", err)
                        : (quorl_message_fail(err, "out of memory"), "E_UI_SOURCE");
  // The record is stored after the commit has gone through, so a refused source leaves no trace in
  // it.
  if (!code) {
    char *printed = print_tree(record);
    if (printed) {
      free(instance->authored);
      instance->authored = printed;
    }
  }
  cJSON_Delete(record);
  cJSON_Delete(doc);
  return code ? 0 : 1;
}

int engine_ui_resize(EngineUi *ui, EngineUiHandle handle, const EngineUiResize items[], int count,
                     char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!items || count < 1 || count > ENGINE_UI_RESIZE_MAX)
    return quorl_message_fail(err, "one to 256 components");
  // Items are checked before the document is parsed. Zero and negative sides pass, since they mean
  // that the side stays.
  for (int i = 0; i < count; i++) {
    const EngineUiResize *item = &items[i];
    if (!item->name || !std::isfinite(item->width) || !std::isfinite(item->height) ||
        item->width > ENGINE_UI_SIDE_MAX || item->height > ENGINE_UI_SIDE_MAX)
      return quorl_message_fail(err, "a named component and finite sides up to 16384");
  }
  cJSON *doc = engine_ui_parse_document(instance);
  if (!doc) return quorl_message_fail(err, "instance document");
  int changed = 0;
  // Items are applied in order to one copy and committed once, so an unknown name in the third
  // also discards the first two. When a name occurs twice, the later sides win.
  for (int i = 0; i < count; i++) {
    cJSON *component = engine_ui_component(doc, items[i].name);
    if (!component) {
      cJSON_Delete(doc);
      return quorl_message_fail(err, "no component named \"%.80s\"%s", items[i].name, "");
    }
    const double sides[2] = {items[i].width, items[i].height};
    const char *keys[2] = {"width", "height"};
    for (int s = 0; s < 2; s++) {
      // Width 100 with height 0 sets the width and keeps the height. The fallback -1 cannot equal
      // a side above 0, so a missing or non-numeric member counts as a change.
      if (!(sides[s] > 0) || sides[s] == engine_ui_number_of(component, keys[s], -1)) continue;
      if (!engine_ui_set_number(component, keys[s], sides[s])) {
        cJSON_Delete(doc);
        return quorl_message_fail(err, "out of memory");
      }
      changed = 1;
    }
  }
  const char *code = changed ? engine_ui_commit(ui, instance, doc, "E_UI_RESIZE", err) : nullptr;
  cJSON_Delete(doc);
  // No commit ran to clear the message, so it is cleared here.
  if (!code && !changed && err) err[0] = 0;
  return code ? 0 : 1;
}

int engine_ui_scroll_text(EngineUi *ui, EngineUiHandle handle, const char *name, char *err,
                          double offset) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!name || !std::isfinite(offset) || offset < 0 || offset > SCROLL_MAX)
    return quorl_message_fail(err, "a component and an offset of 0 or more");
  cJSON *doc = engine_ui_parse_document(instance);
  cJSON *component = engine_ui_component(doc, name);
  cJSON *paragraph = component ? cJSON_GetObjectItemCaseSensitive(component, "paragraph") : nullptr;
  // The paragraph must already hold "scroll": true; this call moves a scrolling paragraph and does
  // not make one.
  if (!cJSON_IsObject(paragraph) ||
      !cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(paragraph, "scroll"))) {
    cJSON_Delete(doc);
    return quorl_message_fail(err, "no scrolling paragraph of that name");
  }
  const cJSON *at = cJSON_GetObjectItemCaseSensitive(paragraph, "scrollY");
  // A missing scrollY is read as 0, so asking for 0 then needs no commit.
  if ((cJSON_IsNumber(at) && at->valuedouble == offset) || (!at && offset == 0)) {
    cJSON_Delete(doc);
    if (err) err[0] = 0;
    return 1;
  }
  const char *code = engine_ui_set_number(paragraph, "scrollY", offset)
                         ? engine_ui_commit(ui, instance, doc, "E_UI_SCROLL", err)
                         : (quorl_message_fail(err, "out of memory"), "E_UI_SCROLL");
  cJSON_Delete(doc);
  return code ? 0 : 1;
}

int engine_ui_anchor(EngineUi *ui, EngineUiHandle handle, const char *name, const char *other,
                     char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!name || !other || !other[0])
    return quorl_message_fail(err, "a component and what it goes below");
  cJSON *doc = engine_ui_parse_document(instance);
  cJSON *component = engine_ui_component(doc, name);
  cJSON *layout = component ? cJSON_GetObjectItemCaseSensitive(component, "layout") : nullptr;
  // An existing layout.below is redirected and none is added, so a component placed in another way
  // is refused.
  if (!cJSON_IsObject(layout) || !cJSON_GetObjectItemCaseSensitive(layout, "below") ||
      !engine_ui_component(doc, other)) {
    cJSON_Delete(doc);
    return quorl_message_fail(err, "both components, and an authored layout.below");
  }
  // There is no test for an unchanged value here, so a repeated call commits again and raises the
  // revision.
  const char *code = engine_ui_set_string(layout, "below", other)
                         ? engine_ui_commit(ui, instance, doc, "E_UI_ANCHOR", err)
                         : (quorl_message_fail(err, "out of memory"), "E_UI_ANCHOR");
  cJSON_Delete(doc);
  return code ? 0 : 1;
}

namespace {

// The geometry report of tree resolved at the instance's state and the given size; null with a
// message.
cJSON *geometry_of(EngineUi *ui, EngineUiInstance *instance, const cJSON *tree, double width,
                   double height, char *err) {
  // Each string is freed once the next step has read it, and the caller deletes the returned tree.
  char *printed = print_tree(tree);
  if (!printed) return quorl_message_fail(err, "out of memory"), nullptr;
  QuorlUiState state = {-1, instance->state, width, height};
  char *resolved = engine_ui_resolve_text(ui, printed, &state, err);
  free(printed);
  if (!resolved) return nullptr;
  char *report = quorl_ui_geometry(resolved, strlen(resolved), ui->backend.text_raster, err);
  free(resolved);
  cJSON *parsed = report ? cJSON_Parse(report) : nullptr;
  free(report);
  return parsed;
}

}  // namespace

// Measures the document at the instance's present size and, if that fails, on a taller copy. What
// gets committed is doc with the measured height, so the trial height of 4096 does not reach the
// instance.
int engine_ui_fit_height(EngineUi *ui, EngineUiHandle handle, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  cJSON *doc = engine_ui_parse_document(instance);
  if (!doc) return quorl_message_fail(err, "instance document");
  char local[QUORL_MESSAGE_SIZE] = "";
  cJSON *report = geometry_of(ui, instance, doc, instance->width, instance->height, local);
  if (!report) {
    cJSON *tall = cJSON_Duplicate(doc, 1);
    // The trial height goes into both the copied document and the requested state, so that the two
    // agree.
    if (tall && engine_ui_set_number(tall, "height", 4096))
      report = geometry_of(ui, instance, tall, instance->width, 4096, local);
    cJSON_Delete(tall);
  }
  if (!report) {
    cJSON_Delete(doc);
    return engine_ui_fail_in(err, instance, local[0] ? local : "the document does not lay out");
  }
  // Takes the greatest y + height, with missing numbers as 0: boxes ending at 240 and 380.7 give
  // 380.7, stored as 381. A result below one point counts as nothing laid out.
  double bottom = 0;
  const cJSON *entry = nullptr;
  cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(report, "geometry")) {
    double b = engine_ui_number_of(entry, "y", 0) + engine_ui_number_of(entry, "height", 0);
    if (b > bottom) bottom = b;
  }
  cJSON_Delete(report);
  if (bottom < 1) {
    cJSON_Delete(doc);
    return quorl_message_fail(err, "nothing laid out");
  }
  const char *code = engine_ui_set_number(doc, "height", ceil(bottom))
                         ? engine_ui_commit(ui, instance, doc, "E_UI_FIT", err)
                         : (quorl_message_fail(err, "out of memory"), "E_UI_FIT");
  cJSON_Delete(doc);
  return code ? 0 : 1;
}

uint64_t engine_ui_text_reads(const EngineUi *ui) { return ui ? ui->text_edits : 0; }

uint64_t engine_ui_resolves(const EngineUi *ui) { return ui ? ui->resolves : 0; }
