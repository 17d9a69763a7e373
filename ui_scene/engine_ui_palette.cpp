// Palettes, tints, states and text keys. A refused palette or tint leaves that instance's
// document and untinted values as they were; the other instances still change.
#include "ui_scene/engine_ui_palette.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "documents/engine_locale.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Rewrites instance documents as JSON trees and keeps a change only where engine_ui_commit accepts
// the result. engine_ui_palette and engine_ui_tint store the scene-wide text in ui, then walk the
// slots; engine_ui_tint_root swaps token values into a document's palette and records in
// instance->untinted what they displaced. That record must stay paired with the document, so both
// loops hold the old one until the commit result is known. States and text keys work on one
// instance, and engine_ui_localise carries a moved catalog revision into its document and keyed
// texts.
constexpr const char *UNKNOWN = "unknown or released UI instance";

// Returns malloc memory, or null when printing or allocation fails. cJSON can be given its own
// allocator, so its buffer goes back through cJSON_free and callers get a copy that plain free
// accepts.
char *print_copy(const cJSON *tree) {
  char *printed = cJSON_PrintUnformatted(tree);
  if (!printed) return nullptr;
  size_t n = strlen(printed);
  char *out = static_cast<char *>(malloc(n + 1));
  if (out) memcpy(out, printed, n + 1);
  cJSON_free(printed);
  return out;
}

char *dup_text(const char *text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  char *out = static_cast<char *>(malloc(n + 1));
  if (out) memcpy(out, text, n + 1);
  return out;
}

// Stops at the first component whose "states" object has a member of this name; the member's value
// is not examined. A component whose "states" is absent or not an object is passed over.
int state_named(const cJSON *doc, const char *name) {
  if (strcmp(name, "normal") == 0) return 1;
  const cJSON *components = cJSON_GetObjectItemCaseSensitive(doc, "components");
  const cJSON *item = nullptr;
  cJSON_ArrayForEach(item, components) {
    const cJSON *states = cJSON_GetObjectItemCaseSensitive(item, "states");
    if (cJSON_IsObject(states) && cJSON_GetObjectItemCaseSensitive(states, name)) return 1;
  }
  return 0;
}

}  // namespace

// Undoes the previous tint on this tree, then applies ui->tint_tokens and writes a new record.
// With palette {"accent": A} and tokens {"accent": B, "glow": C}, the palette holds B and C and
// the record is {"accent": A, "glow": null}. A later call with only "glow" puts A back, removes
// "glow", then tints "glow" alone. On 0 the record is unchanged but the tree may be half altered,
// so callers discard the tree.
int engine_ui_tint_root(EngineUi *ui, EngineUiInstance *instance, cJSON *tree) {
  cJSON *palette = cJSON_GetObjectItemCaseSensitive(tree, "palette");
  if (!cJSON_IsObject(palette)) {
    // A "palette" that is not an object has to go first, or lookups by name would still find it
    // ahead of the new empty one.
    cJSON_DeleteItemFromObjectCaseSensitive(tree, "palette");
    palette = cJSON_AddObjectToObject(tree, "palette");
    if (!palette) return 0;
  }
  cJSON *untinted = instance->untinted ? cJSON_Parse(instance->untinted) : nullptr;
  const cJSON *item = nullptr;
  // Old values go back before new ones are recorded. Otherwise a token tinted twice would have its
  // first tint recorded as the document's own value.
  cJSON_ArrayForEach(item, untinted) {
    cJSON_DeleteItemFromObjectCaseSensitive(palette, item->string);
    // Null in the record means the palette had no such token before tinting, so the deletion alone
    // restores it.
    if (cJSON_IsNull(item)) continue;
    cJSON *copy = cJSON_Duplicate(item, 1);
    // The palette owns the copy only once adding succeeds; until then it has to be freed here.
    if (!copy || !cJSON_AddItemToObject(palette, item->string, copy)) cJSON_Delete(copy);
  }
  cJSON_Delete(untinted);
  cJSON *tokens = ui->tint_tokens ? cJSON_Parse(ui->tint_tokens) : nullptr;
  cJSON *replaced = cJSON_CreateObject();
  if (!replaced) {
    cJSON_Delete(tokens);
    return 0;
  }
  cJSON_ArrayForEach(item, tokens) {
    const cJSON *old = cJSON_GetObjectItemCaseSensitive(palette, item->string);
    cJSON *kept = old ? cJSON_Duplicate(old, 1) : cJSON_CreateNull();
    if (!kept || !cJSON_AddItemToObject(replaced, item->string, kept)) cJSON_Delete(kept);
    cJSON_DeleteItemFromObjectCaseSensitive(palette, item->string);
    cJSON *copy = cJSON_Duplicate(item, 1);
    if (!copy || !cJSON_AddItemToObject(palette, item->string, copy)) cJSON_Delete(copy);
  }
  cJSON_Delete(tokens);
  // The old record is freed only after the last early return. An empty replacement is stored as
  // null, which engine_ui_tint reads as nothing to put back.
  free(instance->untinted);
  instance->untinted = replaced->child ? print_copy(replaced) : nullptr;
  cJSON_Delete(replaced);
  return 1;
}

// The palette is parsed and reprinted before ui is touched, so an invalid one changes nothing.
// From then on the new text stays in ui->palette even when instances refuse it.
int engine_ui_palette(EngineUi *ui, const char *palette, char *err) {
  if (err) err[0] = 0;
  if (!ui) return 0;
  char *printed = nullptr;
  if (palette) {
    cJSON *parsed = cJSON_Parse(palette);
    if (!cJSON_IsObject(parsed)) {
      cJSON_Delete(parsed);
      return quorl_message_fail(err, "a palette is a JSON object");
    }
    printed = print_copy(parsed);
    cJSON_Delete(parsed);
    if (!printed) return quorl_message_fail(err, "out of memory");
  }
  free(ui->palette);
  ui->palette = printed;
  int result = 1;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) {
    EngineUiInstance *instance = &ui->slots[i];
    if (!instance->document) continue;
    // The untinted values are rebuilt against the new palette; a refusal puts them back, so
    // they keep matching the document the instance keeps.
    char *kept_untinted = instance->untinted;
    // Emptied so that engine_ui_tint_root cannot put values displaced from the old palette into
    // the new one. Without tint tokens it stays null.
    instance->untinted = nullptr;
    char local[QUORL_MESSAGE_SIZE] = "";
    const char *code = "E_UI_PALETTE";
    cJSON *doc = engine_ui_parse_document(instance);
    if (doc) {
      // With no scene palette the member is left out, unless tinting creates it again.
      cJSON_DeleteItemFromObjectCaseSensitive(doc, "palette");
      cJSON *copy = ui->palette ? cJSON_Parse(ui->palette) : nullptr;
      int ok = !ui->palette || (copy && cJSON_AddItemToObject(doc, "palette", copy));
      // Frees the copy only while doc does not own it. This has to come before tinting, because a
      // tint failure also clears ok when the copy is already part of doc.
      if (!ok) cJSON_Delete(copy);
      if (ok && ui->tint_tokens) ok = engine_ui_tint_root(ui, instance, doc);
      // engine_ui_commit gives null on success and an error code otherwise, so any non-null code
      // leads to the rollback below.
      code = ok ? engine_ui_commit(ui, instance, doc, "E_UI_PALETTE", local)
                : (quorl_message_fail(local, "out of memory"), "E_UI_PALETTE");
      cJSON_Delete(doc);
    } else {
      quorl_message_fail(local, "instance document");
    }
    if (code) {
      free(instance->untinted);
      instance->untinted = kept_untinted;
      // The first refusal is the one reported; later ones do not overwrite its message.
      if (result) quorl_message_fail(err, "instance %lld kept its palette: %.180s",
                                     static_cast<long long>(instance->handle), local);
      result = 0;
    } else {
      free(kept_untinted);
    }
  }
  return result;
}

int engine_ui_tint(EngineUi *ui, const char *tokens, char *err) {
  if (err) err[0] = 0;
  if (!ui) return 0;
  // Null, "" and "{}" all end as an object without children, so tint_tokens becomes null and the
  // loop only undoes earlier tints.
  cJSON *parsed = tokens && tokens[0] ? cJSON_Parse(tokens) : cJSON_CreateObject();
  if (!cJSON_IsObject(parsed) || cJSON_GetArraySize(parsed) > ENGINE_UI_TINT_TOKENS) {
    cJSON_Delete(parsed);
    return quorl_message_fail(err, "the palette is a JSON object of at most 256 tokens");
  }
  char *printed = parsed->child ? print_copy(parsed) : nullptr;
  // Read before the tree is deleted, to tell an empty object from a failed print, since both leave
  // printed null.
  int empty = parsed->child == nullptr;
  cJSON_Delete(parsed);
  if (!empty && !printed) return quorl_message_fail(err, "out of memory");
  free(ui->tint_tokens);
  ui->tint_tokens = printed;
  int result = 1;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) {
    EngineUiInstance *instance = &ui->slots[i];
    if (!instance->document || (!ui->tint_tokens && !instance->untinted)) continue;
    // A copy, not the pointer moved aside as in engine_ui_palette: here engine_ui_tint_root needs
    // the old record to undo the earlier tint, and frees it on success.
    char *kept_untinted = dup_text(instance->untinted);
    char local[QUORL_MESSAGE_SIZE] = "";
    const char *code = "E_UI_PALETTE";
    cJSON *doc = engine_ui_parse_document(instance);
    if (doc && engine_ui_tint_root(ui, instance, doc))
      code = engine_ui_commit(ui, instance, doc, "E_UI_PALETTE", local);
    cJSON_Delete(doc);
    if (code) {
      free(instance->untinted);
      instance->untinted = kept_untinted;
      if (result)
        quorl_message_fail(err, "%.60s (instance %lld) kept its palette: %.150s",
                           instance->name[0] ? instance->name : "a document",
                           static_cast<long long>(instance->handle),
                           local[0] ? local : "out of memory");
      result = 0;
    } else {
      free(kept_untinted);
    }
  }
  return result;
}

// Returns 1 also when there is no catalog or nothing moved. Three revisions are compared: the
// scene's drops the pixels of all loaded instances once per change, the instance's guards the
// document rewrite, and keys_revision guards the keyed texts.
int engine_ui_localise(EngineUi *ui, EngineUiInstance *instance, char *err) {
  if (err) err[0] = 0;
  if (!ui->locale) return 1;
  uint64_t revision = engine_locale_revision(ui->locale);
  if (revision != ui->locale_revision) {
    ui->locale_revision = revision;
    for (int i = 0; i < ENGINE_UI_SLOTS; i++)
      if (ui->slots[i].document) engine_ui_drop_pixels(ui, &ui->slots[i]);
  }
  if (instance->locale_revision != revision) {
    instance->locale_revision = revision;
    engine_ui_flush(instance);
    if (char *copy = engine_ui_localised(ui, instance->document, instance->document_length)) {
      engine_ui_forget_tree(instance);
      free(instance->document);
      instance->document = copy;
      instance->document_length = strlen(copy);
      // Resolved text and part poses taken from the old document are recognised as stale by this
      // number.
      instance->revision++;
      engine_ui_drop_pixels(ui, instance);
    }
  }
  if (instance->text_key_count && instance->keys_revision != revision) {
    for (int32_t i = 0; i < instance->text_key_count; i++) {
      const EngineUiTextKey *key = &instance->text_keys[i];
      // A non-null result is a failure. keys_revision then stays behind, so the next call goes
      // through all the keys again.
      if (engine_ui_edit_do(ui, instance, key->name, engine_locale_text(ui->locale, key->key), -1,
                            0, 0, 0, 0, err))
        return 0;
    }
    instance->keys_revision = revision;
  }
  return 1;
}

// Returns null on success and the error code on failure. The document is resolved once in the new
// state purely as a trial; the text is thrown away, and instance->state changes only if that
// worked.
const char *engine_ui_state_do(EngineUi *ui, EngineUiInstance *instance, const char *name,
                               char *err) {
  constexpr const char *CODE = "E_UI_STATE";
  size_t n = name ? strlen(name) : 0;
  if (n < 1 || n > ENGINE_UI_STATE - 1) return quorl_message_fail(err, "state length"), CODE;
  cJSON *doc = engine_ui_parse_document(instance);
  int known = doc && state_named(doc, name);
  cJSON_Delete(doc);
  char local[QUORL_MESSAGE_SIZE] = "";
  if (!known) {
    quorl_message_fail(local,
                       "no component has a state \"%.64s\" (a component's \"states\" names its "
                       "states; \"normal\" is always there)",
                       name);
    engine_ui_fail_in(err, instance, local);
    return CODE;
  }
  char *resolved = engine_ui_resolve_instance(ui, instance, instance->document, name, local);
  if (!resolved) {
    engine_ui_fail_in(err, instance, local);
    return CODE;
  }
  free(resolved);
  // Compared before the copy overwrites the old name, so selecting the current state again keeps
  // the pixels.
  if (strcmp(instance->state, name) != 0) engine_ui_drop_pixels(ui, instance);
  memcpy(instance->state, name, n + 1);
  if (err) err[0] = 0;
  return nullptr;
}

int engine_ui_state(EngineUi *ui, EngineUiHandle handle, const char *name, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!name) return 0;
  return engine_ui_state_do(ui, instance, name, err) ? 0 : 1;
}

const char *engine_ui_state_name(const EngineUi *ui, EngineUiHandle handle) {
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  if (!instance) return nullptr;
  return instance->state[0] ? instance->state : "normal";
}

// A component name holds one key: a second call for it replaces the key and needs no free slot.
// The text is edited in first, so a refused edit leaves the stored keys as they were.
int engine_ui_text_key(EngineUi *ui, EngineUiHandle handle, const char *name, const char *key,
                       char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!ui->locale) return quorl_message_fail(err, "no locale catalog has been given to this UI");
  size_t name_length = name ? strlen(name) : 0, key_length = key ? strlen(key) : 0;
  if (name_length < 1 || name_length > 63 || key_length < 1 || key_length > ENGINE_UI_KEY_MAX)
    return quorl_message_fail(err, "node or key length");
  EngineUiTextKey *entry = nullptr;
  for (int32_t i = 0; i < instance->text_key_count; i++)
    if (strcmp(instance->text_keys[i].name, name) == 0) entry = &instance->text_keys[i];
  if (!entry && instance->text_key_count >= ENGINE_UI_TEXT_KEYS)
    return quorl_message_fail(err, "too many translated texts on one instance");
  if (engine_ui_edit_do(ui, instance, name, engine_locale_text(ui->locale, key), -1, 0, 0, 0, 0,
                        err))
    return 0;
  // Copied before the old key is freed, so running out of memory leaves the entry with its
  // previous key.
  char *copy = dup_text(key);
  if (!copy) return quorl_message_fail(err, "out of memory");
  int added = entry == nullptr;
  if (entry) {
    free(entry->key);
  } else {
    entry = &instance->text_keys[instance->text_key_count++];
    memcpy(entry->name, name, name_length + 1);
  }
  entry->key = copy;
  // Only the first key sets keys_revision. If older keys were last translated at revision 4 and
  // the catalog is at 5, adding another keeps the 4, so engine_ui_localise still refreshes them.
  if (added && instance->text_key_count == 1)
    instance->keys_revision = engine_locale_revision(ui->locale);
  return 1;
}
