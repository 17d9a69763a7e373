// Loading: read (folder rule), memo lookup, bounds, themes file, scene palette, resolve check,
// memo keep, localisation and the slot fill; the memoised resolution every scene module uses;
// the instance-name message prefix and the locale attachment.
#include "ui_scene/engine_ui_load.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "documents/engine_locale.h"
#include "documents/quorl_localization.h"
#include "flow/quorl_object.h"
#include "flow/quorl_sha256.h"
#include "ui_scene/engine_ui_cache_internal.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Turns an asset name or a given text into a checked document held by an instance slot.
// engine_ui_load_do finds a slot, has engine_ui_load_document produce the finished text, localises
// it, and only then writes the slot, so a failed load leaves the slot free. Finished documents and
// resolutions share ui->raster_cache as their memo, under keys that start from different labels
// and include the text revision. Documents are passed around as malloc'd strings, so text from
// cJSON or the object and localisation libraries is copied before it is kept.
constexpr size_t THEMES_NAME = 128;    // themes file name bytes a memo entry holds, NUL included
// 128 bytes of name plus a 32-byte digest make 160; the document text follows directly.
constexpr size_t MEMO_HEADER = 160;    // themes name + its SHA-256

// The input need not end in NUL. The extra byte also means a zero length still yields a valid
// empty string, which the caller frees.
char *copy_text(const char *text, size_t length) {
  char *out = static_cast<char *>(malloc(length + 1));
  if (!out) return nullptr;
  memcpy(out, text, length);
  out[length] = 0;
  return out;
}

// Replaces *text by a print of tree when that succeeds; a failed print keeps *text.
void reprint(char **text, const cJSON *tree) {
  // cJSON's buffer is copied so that *text can be released with free(). The old text goes only
  // once its replacement exists.
  char *printed = cJSON_PrintUnformatted(tree);
  if (!printed) return;
  char *copy = copy_text(printed, strlen(printed));
  cJSON_free(printed);
  if (!copy) return;
  free(*text);
  *text = copy;
}

// Covers the source before themes and palette are merged in. The themes file cannot be part of the
// key, since its name is known only after parsing, so memo_text checks it separately. The
// has_palette byte tells a missing palette from an empty one.
void load_key(const EngineUi *ui, const char *text, size_t length, uint8_t out[32]) {
  EngineUiKey key;
  engine_ui_key_start(&key, "load.1");
  engine_ui_key_add(&key, text, length);
  uint8_t has_palette = ui->palette ? 1 : 0;
  engine_ui_key_add(&key, &has_palette, 1);
  engine_ui_key_add(&key, ui->palette ? ui->palette : "", ui->palette ? strlen(ui->palette) : 0);
  uint64_t revision = engine_ui_text_revision(ui);
  engine_ui_key_add(&key, &revision, sizeof revision);
  engine_ui_key_end(&key, out);
}

// The memo's finished text when the entry is usable (its themes file, if any, unchanged).
char *memo_text(EngineUi *ui, const EngineUiMemoEntry *entry) {
  // Without this check the subtraction below would wrap to a huge length for a short entry.
  if (entry->length < MEMO_HEADER) return nullptr;
  uint64_t text_length = entry->length - MEMO_HEADER;
  const char *themes = entry->data;
  // An empty name marks a document that named no themes file, so there is nothing to compare.
  if (themes[0]) {
    char name[THEMES_NAME];
    memcpy(name, themes, THEMES_NAME);
    name[THEMES_NAME - 1] = 0;
    size_t length = 0;
    char *bytes = engine_ui_read_asset(ui, name, &length);
    if (!bytes) return nullptr;
    uint8_t digest[32];
    QuorlSha256 sha;
    quorl_sha256_start(&sha);
    quorl_sha256_add(&sha, bytes, length);
    quorl_sha256_end(&sha, digest);
    free(bytes);
    // A themes file that changed or can no longer be read makes the entry a miss, and the caller
    // then does the full load.
    if (memcmp(digest, entry->data + THEMES_NAME, 32) != 0) return nullptr;
  }
  return copy_text(entry->data + MEMO_HEADER, text_length);
}

}  // namespace

int engine_ui_fail_in(char *err, const EngineUiInstance *instance, const char *message) {
  if (!err) return 0;
  char copy[QUORL_MESSAGE_SIZE];
  quorl_message_plain(copy, sizeof copy, "%s", message);  // message may be err itself
  size_t n = strlen(instance->name);
  // Avoids a doubled prefix: for an instance named menu, "bad value" becomes "menu: bad value",
  // while a message already starting with menu is kept as it is.
  if (n && strncmp(copy, instance->name, n) != 0)
    return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s: %s", instance->name, copy);
  return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", copy);
}

char *engine_ui_read_asset(EngineUi *ui, const char *name, size_t *length) {
  size_t unused = 0;
  // Lets the rest write through length without further null checks.
  if (!length) length = &unused;
  *length = 0;
  if (!name) return nullptr;
  if (ui->folder[0] && name[0]) {
    char path[ENGINE_UI_PATH];
    int n = snprintf(path, sizeof path, "%s/%s", ui->folder, name);
    // A path that does not fit is refused, because a truncated one could name a different file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return nullptr;
    return ui->backend.load(ui->backend.context, path, length);
  }
  return ui->backend.load(ui->backend.context, name, length);
}

char *engine_ui_resolve_text(EngineUi *ui, const char *text, const QuorlUiState *state,
                             char *err) {
  // Without a cache or a text there is nothing to key on, so the resolver runs directly.
  // ui->resolves counts real resolver runs; memo hits leave it alone.
  if (!text || !ui->raster_cache) {
    ui->resolves++;
    return quorl_ui_resolve(text, text ? strlen(text) : 0, state, ui->backend.text_raster, err);
  }
  size_t length = strlen(text);
  EngineUiKey key;
  engine_ui_key_start(&key, "resolve.1");
  engine_ui_key_add(&key, text, length);
  // Everything that is passed to the resolver and can change its result has to enter the key; a
  // new field used from state must be added here too, or stale results would be returned.
  int32_t component = state ? state->component : -1;
  engine_ui_key_add(&key, &component, sizeof component);
  const char *name = state && state->state ? state->state : "";
  engine_ui_key_add(&key, name, strlen(name));
  double width = state ? state->width : 0, height = state ? state->height : 0;
  engine_ui_key_add(&key, &width, sizeof width);
  engine_ui_key_add(&key, &height, sizeof height);
  uint64_t revision = engine_ui_text_revision(ui);
  engine_ui_key_add(&key, &revision, sizeof revision);
  uint8_t digest[32];
  engine_ui_key_end(&key, digest);
  const EngineUiMemoEntry *entry = engine_ui_memo_find(ui->raster_cache, digest);
  if (entry) {
    // Clears a message left from an earlier call, as a hit counts as success.
    if (err) err[0] = 0;
    return copy_text(entry->data, entry->length);
  }
  ui->resolves++;
  char *resolved = quorl_ui_resolve(text, length, state, ui->backend.text_raster, err);
  // Failures are not kept, so a repeat runs the resolver again and fills err again.
  if (resolved) engine_ui_memo_keep(ui->raster_cache, digest, resolved, strlen(resolved));
  return resolved;
}

char *engine_ui_resolve_instance(EngineUi *ui, EngineUiInstance *instance, const char *text,
                                 const char *state, char *err) {
  // A null state means the instance's own current state, resolved at the instance's own size.
  QuorlUiState at = {-1, state ? state : instance->state, static_cast<double>(instance->width),
                     static_cast<double>(instance->height)};
  return engine_ui_resolve_text(ui, text, &at, err);
}

char *engine_ui_load_document(EngineUi *ui, const char *name, const char *text, char *err) {
  if (err) err[0] = 0;
  char *source = nullptr;
  size_t source_length = 0;
  // With a text given, name serves only for messages. Copying the text lets both branches free
  // source the same way.
  if (text) {
    source_length = strlen(text);
    source = copy_text(text, source_length);
    if (!source) {
      quorl_message_fail(err, "out of memory");
      return nullptr;
    }
  } else {
    source = engine_ui_read_asset(ui, name, &source_length);
    if (!source) {
      quorl_message_fail(err, "no document \"%s\" could be read", name ? name : "");
      return nullptr;
    }
  }
  uint8_t load_digest[32];
  if (ui->raster_cache) {
    // The digest must be taken while source is still alive; it is used again at the end to store
    // the finished document.
    load_key(ui, source, source_length, load_digest);
    const EngineUiMemoEntry *entry = engine_ui_memo_find(ui->raster_cache, load_digest);
    char *hit = entry ? memo_text(ui, entry) : nullptr;
    if (hit) {
      free(source);
      return hit;
    }
  }
  char object_err[QUORL_MESSAGE_SIZE];
  QuorlObject *object =
      quorl_object_create_within(source, source_length, ENGINE_UI_DOCUMENT_MAX,
                                 ENGINE_UI_DOCUMENT_VALUES, ENGINE_UI_DOCUMENT_DEPTH, object_err);
  free(source);
  if (!object) {
    quorl_message_plain(err, QUORL_MESSAGE_SIZE,
                        "%.60s: %.80s (a document holds at most %u bytes and %u values, nested "
                        "%u deep)",
                        name ? name : "", object_err, static_cast<unsigned>(ENGINE_UI_DOCUMENT_MAX),
                        static_cast<unsigned>(ENGINE_UI_DOCUMENT_VALUES),
                        ENGINE_UI_DOCUMENT_DEPTH);
    return nullptr;
  }
  size_t length = 0;
  char *normal = quorl_object_read(object, nullptr, 0, &length, err);
  quorl_object_free(object);
  if (!normal) return nullptr;
  char *doc = copy_text(normal, length);
  quorl_object_json_free(normal);
  if (!doc) {
    quorl_message_fail(err, "out of memory");
    return nullptr;
  }

  // Zero filling gives an empty themes name by default and terminates any shorter name copied in
  // later.
  uint8_t header[MEMO_HEADER] = {};
  int memoise = ui->raster_cache != nullptr;
  cJSON *tree = cJSON_Parse(doc);
  const cJSON *themes = tree ? cJSON_GetObjectItemCaseSensitive(tree, "themes") : nullptr;
  if (cJSON_IsString(themes)) {
    const char *themes_name = themes->valuestring;
    size_t themes_length = 0;
    char *bytes = engine_ui_read_asset(ui, themes_name, &themes_length);
    cJSON *parsed = bytes ? cJSON_ParseWithLength(bytes, themes_length) : nullptr;
    if (bytes) {
      size_t n = strlen(themes_name);
      // A name of 127 bytes still leaves room for its NUL. A longer one loads normally but is not
      // memoised, since the entry could not name the file to check.
      if (n >= THEMES_NAME) {
        memoise = 0;
      } else {
        memcpy(header, themes_name, n);
        QuorlSha256 sha;
        quorl_sha256_start(&sha);
        quorl_sha256_add(&sha, bytes, themes_length);
        quorl_sha256_end(&sha, header + THEMES_NAME);
      }
    }
    free(bytes);
    // Also catches an unreadable or unparsable file, as cJSON_IsObject is false for null.
    // themes_name points into tree, so the message is written before tree is deleted.
    if (!cJSON_IsObject(parsed)) {
      quorl_message_plain(err, QUORL_MESSAGE_SIZE,
                          "themes names \"%s\", which is not a document of themes beside this one",
                          themes_name);
      cJSON_Delete(parsed);
      cJSON_Delete(tree);
      free(doc);
      return nullptr;
    }
    // The tree takes ownership of parsed and frees the old string, so themes_name must not be used
    // after this.
    cJSON_ReplaceItemInObjectCaseSensitive(tree, "themes", parsed);
    reprint(&doc, tree);
  }
  if (ui->palette && cJSON_IsObject(tree)) {
    cJSON *palette = cJSON_Parse(ui->palette);
    if (palette) {
      // cJSON appends without looking for an existing key, so the document's own palette is
      // removed first to avoid two entries. A palette that does not parse leaves the document's
      // own in place.
      cJSON_DeleteItemFromObjectCaseSensitive(tree, "palette");
      if (cJSON_AddItemToObject(tree, "palette", palette))
        reprint(&doc, tree);
      else
        cJSON_Delete(palette);
    }
  }
  cJSON_Delete(tree);

  // A trial run in the normal state at zero size. The result is thrown away; it only proves that
  // the merged document resolves before it is memoised or handed out.
  QuorlUiState check = {-1, "normal", 0, 0};
  char *resolved = engine_ui_resolve_text(ui, doc, &check, err);
  if (!resolved) {
    free(doc);
    return nullptr;
  }
  free(resolved);
  if (memoise) {
    size_t n = strlen(doc);
    // The text is stored without its NUL, which copy_text puts back on a hit. If this allocation
    // fails the load still succeeds, just without a memo entry.
    char *entry = static_cast<char *>(malloc(MEMO_HEADER + n));
    if (entry) {
      memcpy(entry, header, MEMO_HEADER);
      memcpy(entry + MEMO_HEADER, doc, n);
      engine_ui_memo_keep(ui->raster_cache, load_digest, entry, MEMO_HEADER + n);
      free(entry);
    }
  }
  if (err) err[0] = 0;
  return doc;
}

uint64_t engine_ui_text_revision(const EngineUi *ui) {
  return ui->text_revision ? ui->text_revision() : 0;
}

char *engine_ui_localised(EngineUi *ui, const char *doc, size_t length) {
  // A cheap text search spares documents without localisable keys the full pass. Null covers that
  // case as well as a failed pass, and engine_ui_load_do then keeps the text it has.
  if (!ui->locale || (!strstr(doc, "\"textKey\"") && !strstr(doc, "\"localeOverrides\"")))
    return nullptr;
  char *localised = nullptr;
  char *copy = nullptr;
  if (engine_locale_resolve(ui->locale, doc, length, &localised, nullptr) && localised)
    copy = copy_text(localised, strlen(localised));
  quorl_localization_json_free(localised);
  return copy;
}

const char *engine_ui_load_do(EngineUi *ui, const char *name, const char *text,
                              EngineUiHandle *handle, char *err) {
  EngineUiInstance *slot = nullptr;
  // A slot counts as free when it has no document.
  for (int i = 0; i < ENGINE_UI_SLOTS && !slot; i++)
    if (!ui->slots[i].document) slot = &ui->slots[i];
  // Handles are handed out by counting up, so at the maximum the load is refused before the
  // increment could overflow.
  if (!slot || ui->handle_counter == INT64_MAX) {
    quorl_message_fail(err, "UI instance capacity");
    return "E_UI_LIMIT";
  }
  char local[QUORL_MESSAGE_SIZE] = "";
  char *doc = engine_ui_load_document(ui, name, text, local);
  if (!doc) {
    const char *message = local[0] ? local : "document unavailable";
    // Adds the asset name unless the message already begins with it. An empty local falls back to
    // a general text, so err is not left blank.
    if (!name || !name[0] || strncmp(local, name, strlen(name)) == 0)
      quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", message);
    else
      quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%.60s: %.180s", name, message);
    return "E_UI_LOAD";
  }
  if (char *localised = engine_ui_localised(ui, doc, strlen(doc))) {
    free(doc);
    doc = localised;
  }
  // This drops any pointers the slot still holds, so its buffers must be freed before its document
  // is cleared. Zeroing also makes the first link scan run.
  memset(slot, 0, sizeof *slot);
  slot->handle = ++ui->handle_counter;
  slot->document = doc;
  slot->document_length = strlen(doc);
  // Seven bytes: six letters and the NUL.
  memcpy(slot->state, "normal", 7);
  slot->loaded_by = ui->current_owner;
  slot->locale_revision = engine_locale_revision(ui->locale);
  ynk_node_init(&slot->transform);
  *handle = slot->handle;
  // The text search avoids a parse for most documents that lack the key. Only a literal true at
  // the top level sets the flag; a nested one does not.
  if (strstr(doc, "\"keepClear\"")) {
    cJSON *tree = cJSON_Parse(doc);
    slot->keep_clear = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(tree, "keepClear"));
    cJSON_Delete(tree);
  }
  // Keeps what follows the last slash, so "menus/pause.json" gives "pause.json". The cut below
  // leaves one byte for the NUL.
  const char *base = name ? strrchr(name, '/') : nullptr;
  base = base ? base + 1 : (name ? name : "");
  size_t n = quorl_utf8_cut(base, strlen(base), ENGINE_UI_NAME - 1);
  memcpy(slot->name, base, n);
  slot->name[n] = 0;
  if (ui->tint_tokens) {
    cJSON *tree = cJSON_Parse(doc);
    // Tinting is optional: whatever the commit reports goes to ignored, and the load still
    // succeeds.
    if (tree && engine_ui_tint_root(ui, slot, tree)) {
      char ignored[QUORL_MESSAGE_SIZE];
      if (engine_ui_commit(ui, slot, tree, "E_UI_PALETTE", ignored)) {
        free(slot->untinted);
        slot->untinted = nullptr;
      }
    }
    cJSON_Delete(tree);
  }
  if (err) err[0] = 0;
  return nullptr;
}

EngineUiHandle engine_ui_load(EngineUi *ui, const char *name, char *err) {
  if (!ui || !name) return quorl_message_fail(err, "no asset");
  EngineUiHandle handle = 0;
  // engine_ui_load_do returns an error code or null for success, so a non-null result becomes
  // handle 0.
  return engine_ui_load_do(ui, name, nullptr, &handle, err) ? 0 : handle;
}

EngineUiHandle engine_ui_load_text(EngineUi *ui, const char *name, const char *text, char *err) {
  if (!ui || !name || !text) return quorl_message_fail(err, "no document");
  EngineUiHandle handle = 0;
  return engine_ui_load_do(ui, name, text, &handle, err) ? 0 : handle;
}

char *engine_ui_resolved(EngineUi *ui, EngineUiHandle handle) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return nullptr;
  // Flushing first lets pending changes reach the document text before it is resolved. The caller
  // frees the result.
  engine_ui_flush(instance);
  return engine_ui_resolve_instance(ui, instance, instance->document, nullptr, nullptr);
}

EngineLocale *engine_ui_locale(const EngineUi *ui) { return ui ? ui->locale : nullptr; }

void engine_ui_set_locale(EngineUi *ui, EngineLocale *locale) {
  if (!ui) return;
  // Only the pointer is stored, so the locale must outlive its use here. Document text already
  // loaded is not rewritten by this call; keys_revision is reset in all slots, empty ones
  // included.
  ui->locale = locale;
  ui->locale_revision = engine_locale_revision(locale);
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) ui->slots[i].keys_revision = 0;
}
