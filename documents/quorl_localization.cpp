// Localization catalog: loading, selection by tag, lookups and the document walk.
#include "documents/quorl_localization.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "documents/quorl_localization_internal.h"
#include "documents/quorl_ui_document_json.h"


namespace {

// Keeps one parsed catalog tree with two pointers into it, the selected and the default locale
// entry, and uses them to translate keys, map fonts and rewrite JSON documents. A load validates
// the whole tree before swapping it in, and the later code relies on that form without checking
// again. Resolving parses a document, walks it from the root and prints it. At each object the
// walk applies overrides, then text, then in the final form fonts, and only then descends. The
// kept form stores authored values inside the document so that a later pass can undo the previous
// language first.
const char kInvalidCatalog[] = "Invalid localization catalog";
const char kInvalidDocument[] = "Invalid localized UI document";

bool tag_length_ok(const char *tag) {
  size_t n = std::strlen(tag);
  // The upper bound also guarantees that a selected tag fits the copy buffer used while loading.
  return n >= 1 && n <= QUORL_LOCALIZATION_TAG_MAX;
}

// An object of non-empty names with string values ("strings" and "fonts").
bool string_map(const cJSON *map) {
  // A missing map arrives as null and fails this test, so "strings" is mandatory, while an empty
  // object passes.
  if (!cJSON_IsObject(map)) return false;
  for (const cJSON *c = map->child; c; c = c->next) {
    if (!c->string || !c->string[0] || !cJSON_IsString(c)) return false;
  }
  return true;
}

// Everything is checked here, before the old catalog is given up. Selection later reads entry
// names and alias strings without testing them.
bool catalog_form(const cJSON *root) {
  const cJSON *version = quorl_ui_member(root, "version");
  if (!cJSON_IsNumber(version) || version->valuedouble != 1) return false;
  const char *fallback = quorl_ui_str(root, "defaultLocale");
  const cJSON *locales = quorl_ui_member(root, "locales");
  if (!fallback || !cJSON_IsObject(locales) || !locales->child) return false;
  for (const cJSON *entry = locales->child; entry; entry = entry->next) {
    if (!entry->string || !tag_length_ok(entry->string) || !cJSON_IsObject(entry)) return false;
    if (!string_map(quorl_ui_member(entry, "strings"))) return false;
    const cJSON *fonts = quorl_ui_member(entry, "fonts");
    if (fonts && !string_map(fonts)) return false;
    const cJSON *aliases = quorl_ui_member(entry, "aliases");
    if (!aliases) continue;
    if (!cJSON_IsArray(aliases)) return false;
    for (const cJSON *a = aliases->child; a; a = a->next) {
      if (!cJSON_IsString(a) || !tag_length_ok(a->valuestring)) return false;
    }
  }
  // Ensures that the default entry exists after a load, so selection has something to fall back
  // on.
  return quorl_ui_member(locales, fallback) != nullptr;
}

// Folds ASCII only, independent of the process locale, so "zh_Hant" and "zh-hant" compare equal.
char fold(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c == '_' ? '-' : c;
}

// The candidate's length when it matches the requested tag, else 0.
size_t tag_score(const char *candidate, const char *requested) {
  // Against the request "zh-Hant", "zh" scores 2 and "zh-hant" scores 7. "en" against "eng" scores
  // 0 because the match stops inside a subtag, and "zh-Hant" against "zh" scores 0 because the
  // request ends first. An empty candidate scores 0 too, so the entry with saved values is never
  // picked as a language.
  size_t n = 0;
  for (; candidate[n]; n++) {
    if (!requested[n] || fold(candidate[n]) != fold(requested[n])) return 0;
  }
  char next = requested[n];
  return (next == 0 || next == '-' || next == '_') ? n : 0;
}

const char *lookup(const QuorlLocalization *l, const char *map, const char *key) {
  if (!key) return "";
  if (!l || !l->catalog) return key;
  const char *text = quorl_ui_str(quorl_ui_member(l->selected, map), key);
  // The fallback works key by key, so a partly translated locale shows default texts only for the
  // keys it lacks.
  if (!text) text = quorl_ui_str(quorl_ui_member(l->default_locale, map), key);
  return text ? text : key;
}

// --- The document walk ----------------------------------------------------------------------

bool set_member(cJSON *object, const char *key, cJSON *item) {
  // Accepting null lets callers pass a fresh copy straight in, so a failed allocation surfaces as
  // false. On success the object owns the item.
  if (!item) return false;
  if (quorl_ui_member(object, key)) return cJSON_ReplaceItemInObjectCaseSensitive(object, key, item);
  return cJSON_AddItemToObject(object, key, item);
}

// A deep copy of the object's member, or JSON null when it has none.
cJSON *saved_value(const cJSON *object, const char *key) {
  const cJSON *m = quorl_ui_member(object, key);
  // Null records that the key was absent, which tells restore to delete it rather than write it
  // back.
  return m ? cJSON_Duplicate(m, 1) : cJSON_CreateNull();
}

// The authored values of every key the overrides touch, made on the first kept pass. A "style"
// that both sides hold as objects is saved key by key; when some override replaces "style" whole
// (not an object), the whole authored style is saved key by key with nulls for the keys the other
// overrides add, so that a restore gives back exactly the authored style in either case.
cJSON *make_saved(const cJSON *node, const cJSON *overrides, bool save_text) {
  cJSON *saved = cJSON_CreateObject();
  if (!saved) return nullptr;
  const cJSON *style = quorl_ui_member(node, "style");
  bool style_whole = false;
  for (const cJSON *o = overrides->child; o; o = o->next) {
    const cJSON *s = quorl_ui_member(o, "style");
    // One override with a non-object style is enough: applying it would wipe out style keys that a
    // key-by-key save had not recorded.
    if (s && !cJSON_IsObject(s)) style_whole = true;
  }
  bool ok = true;
  if (cJSON_IsObject(style) && style_whole) {
    cJSON *copy = cJSON_Duplicate(style, 1);
    ok = copy && cJSON_AddItemToObject(saved, "style", copy);
  }
  for (const cJSON *o = overrides->child; o && ok; o = o->next) {
    for (const cJSON *m = o->child; m && ok; m = m->next) {
      const char *key = m->string;
      // Saving this member would copy the override table into itself.
      if (!key || std::strcmp(key, "localeOverrides") == 0) continue;
      if (std::strcmp(key, "style") == 0 && cJSON_IsObject(style) && cJSON_IsObject(m)) {
        cJSON *deep = const_cast<cJSON *>(quorl_ui_member(saved, "style"));
        if (!deep) {
          deep = cJSON_CreateObject();
          ok = deep && cJSON_AddItemToObject(saved, "style", deep);
        }
        for (const cJSON *sm = m->child; sm && ok; sm = sm->next) {
          // The first save wins. Several overrides may touch the same key, and the authored value
          // needs recording once.
          if (!sm->string || quorl_ui_member(deep, sm->string)) continue;
          // With the style {"color":"red"} and an override style {"size":2}, the saved style
          // becomes {"size":null}. If another override replaces the style whole, it becomes
          // {"color":"red","size":null}.
          ok = set_member(deep, sm->string, saved_value(style, sm->string));
        }
        continue;
      }
      if (quorl_ui_member(saved, key)) continue;
      ok = set_member(saved, key, saved_value(node, key));
    }
  }
  // A translation overwrites "text" even when no override names it, so it has to be saved as well.
  if (ok && save_text && !quorl_ui_member(saved, "text")) {
    ok = set_member(saved, "text", saved_value(node, "text"));
  }
  if (!ok) {
    cJSON_Delete(saved);
    return nullptr;
  }
  return saved;
}

// Puts the saved values back; a saved null removes the key.
bool restore(cJSON *node, const cJSON *saved) {
  for (const cJSON *s = saved->child; s; s = s->next) {
    const char *key = s->string;
    if (!key || std::strcmp(key, "localeOverrides") == 0) continue;
    if (std::strcmp(key, "style") == 0 && cJSON_IsObject(s)) {
      cJSON *style = const_cast<cJSON *>(quorl_ui_member(node, "style"));
      // The style is still an object, so only the recorded keys are put back and the others stay
      // as they are.
      if (cJSON_IsObject(style)) {
        for (const cJSON *sm = s->child; sm; sm = sm->next) {
          if (!sm->string) continue;
          if (cJSON_IsNull(sm)) {
            cJSON_DeleteItemFromObjectCaseSensitive(style, sm->string);
          } else if (!set_member(style, sm->string, cJSON_Duplicate(sm, 1))) {
            return false;
          }
        }
        continue;
      }
      // The current style was replaced whole or is missing, so it is rebuilt from the saved copy.
      // The nulls are dropped, since they mark keys the authored style did not have.
      cJSON *copy = cJSON_Duplicate(s, 1);
      if (!copy) return false;
      cJSON *child = copy->child;
      while (child) {
        // Read before detaching, which clears the child's own links.
        cJSON *next = child->next;
        if (cJSON_IsNull(child)) cJSON_Delete(cJSON_DetachItemViaPointer(copy, child));
        child = next;
      }
      if (!set_member(node, key, copy)) return false;
      continue;
    }
    if (cJSON_IsNull(s)) {
      cJSON_DeleteItemFromObjectCaseSensitive(node, key);
    } else if (!set_member(node, key, cJSON_Duplicate(s, 1))) {
      return false;
    }
  }
  return true;
}

bool apply(cJSON *node, const cJSON *override_entry) {
  for (const cJSON *m = override_entry->child; m; m = m->next) {
    if (!m->string) continue;
    cJSON *style = const_cast<cJSON *>(quorl_ui_member(node, "style"));
    // Two style objects are merged key by key, so an override may name just the keys it changes.
    // In other cases the override's value replaces the member whole.
    if (std::strcmp(m->string, "style") == 0 && cJSON_IsObject(m) && cJSON_IsObject(style)) {
      for (const cJSON *sm = m->child; sm; sm = sm->next) {
        // Duplicated because the node takes ownership while the override entry keeps its own
        // value.
        if (sm->string && !set_member(style, sm->string, cJSON_Duplicate(sm, 1))) return false;
      }
    } else if (!set_member(node, m->string, cJSON_Duplicate(m, 1))) {
      return false;
    }
  }
  return true;
}

struct Walk {
  const QuorlLocalization *localization;
  // True keeps overrides and keys in the output for another pass; false consumes them.
  bool kept;
};

bool overrides_step(const Walk &w, cJSON *node) {
  cJSON *overrides = const_cast<cJSON *>(quorl_ui_member(node, "localeOverrides"));
  const cJSON *key = quorl_ui_member(node, "textKey");
  if (!overrides) {
    if (!w.kept || !key) return true;
    // A translated text must be restorable before the next locale's text is put in.
    overrides = cJSON_CreateObject();
    if (!overrides || !cJSON_AddItemToObject(node, "localeOverrides", overrides)) {
      cJSON_Delete(overrides);
      return false;
    }
  }
  if (!cJSON_IsObject(overrides)) return false;
  bool any_key = key != nullptr;
  for (const cJSON *o = overrides->child; o; o = o->next) {
    if (!cJSON_IsObject(o)) return false;
    // An override may bring in a "textKey" the node itself lacks, and its translation will then
    // replace the text.
    any_key = any_key || quorl_ui_member(o, "textKey");
  }
  const char *name = quorl_localization_locale(w.localization);
  const cJSON *best = nullptr;
  size_t best_score = 0;
  for (const cJSON *o = overrides->child; o; o = o->next) {
    size_t score = o->string ? tag_score(o->string, name) : 0;
    // With "zh-Hant" selected, an override "zh" scores 2 and "zh-Hant" scores 7, so the more
    // specific one wins whatever the order. The strict comparison leaves ties with the first.
    if (score > best_score) {
      best = o;
      best_score = score;
    }
  }
  if (w.kept) {
    const cJSON *saved = quorl_ui_member(overrides, "");
    // Saved on the first pass only. On later passes the node carries the previous language's
    // values, which must not be recorded as authored.
    if (!saved) {
      cJSON *made = make_saved(node, overrides, any_key);
      if (!made || !cJSON_AddItemToObject(overrides, "", made)) {
        cJSON_Delete(made);
        return false;
      }
      saved = made;
    }
    // Has to come before apply, or keys set by the previous language but not by this one would
    // remain.
    if (!restore(node, saved)) return false;
  }
  if (best) {
    // Applying such an entry would replace the table that it is itself being read from.
    if (quorl_ui_member(best, "localeOverrides")) return false;
    if (!apply(node, best)) return false;
  }
  // Comes last because the chosen entry lives inside this member.
  if (!w.kept) cJSON_DeleteItemFromObjectCaseSensitive(node, "localeOverrides");
  return true;
}

bool text_step(const Walk &w, cJSON *node) {
  // Looked up after the overrides have been applied, since they may have set or changed the key.
  const cJSON *key = quorl_ui_member(node, "textKey");
  if (!key) return true;
  if (!cJSON_IsString(key) || !key->valuestring[0]) return false;
  const char *text = quorl_localization_text(w.localization, key->valuestring);
  // An empty translation leaves the present text alone in kept mode, whereas the final form below
  // writes it.
  if (w.kept) return !text[0] || set_member(node, "text", cJSON_CreateString(text));
  if (!set_member(node, "text", cJSON_CreateString(text))) return false;
  // Removed only after the text is stored, because an untranslated key comes back as a pointer to
  // this member's own string.
  cJSON_DeleteItemFromObjectCaseSensitive(node, "textKey");
  return true;
}

bool font_step(const Walk &w, cJSON *node) {
  const cJSON *font = quorl_ui_member(node, "font");
  if (!font) return true;
  if (!cJSON_IsString(font)) return false;
  // An unmapped name comes back as the old member's own string, so it is copied before the
  // replacement frees that member.
  return set_member(node, "font",
                    cJSON_CreateString(quorl_localization_font(w.localization, font->valuestring)));
}

bool walk(const Walk &w, cJSON *node, unsigned level) {
  // The test covers arrays and plain values as well as objects. Levels 0 to 32 pass, so a number
  // inside an object at level 32 sits at level 33 and fails the document.
  if (level >= QUORL_LOCALIZATION_DEPTH) return false;
  if (cJSON_IsObject(node)) {
    if (!overrides_step(w, node) || !text_step(w, node)) return false;
    if (!w.kept && !font_step(w, node)) return false;
    // The member list is read after the steps above have changed it, so values brought in by an
    // override are localized too.
    for (cJSON *c = node->child; c; c = c->next) {
      // Saved values and the other languages' entries must stay as authored for the next pass.
      if (w.kept && c->string && std::strcmp(c->string, "localeOverrides") == 0) continue;
      if (!walk(w, c, level + 1)) return false;
    }
  } else if (cJSON_IsArray(node)) {
    for (cJSON *c = node->child; c; c = c->next) {
      if (!walk(w, c, level + 1)) return false;
    }
  }
  return true;
}

int resolve(QuorlLocalization *l, const char *json, size_t length, char **out, char *err,
            bool kept) {
  // Writing the message first lets each failure below simply return 0; success clears it.
  if (err) quorl_message_fail(err, "%s", kInvalidDocument);
  if (!l || !out || !l->catalog) return 0;
  cJSON *root = quorl_ui_json_read(json, length, QUORL_LOCALIZATION_MAX);
  if (!root) return 0;
  char *text = nullptr;
  // Members are looked up by name, so duplicate names would make the result ambiguous. A failed
  // walk may leave the tree half changed, but that tree is only deleted.
  if (cJSON_IsObject(root) && quorl_ui_json_unique(root) && walk(Walk{l, kept}, root, 0)) {
    text = cJSON_PrintUnformatted(root);
  }
  cJSON_Delete(root);
  if (!text) return 0;
  *out = text;
  if (err) err[0] = 0;
  return 1;
}

}  // namespace

QuorlLocalization *quorl_localization_create() {
  return static_cast<QuorlLocalization *>(std::calloc(1, sizeof(QuorlLocalization)));
}

void quorl_localization_free(QuorlLocalization *localization) {
  if (!localization) return;
  // The selected and default entries belong to this tree and are not freed separately.
  cJSON_Delete(localization->catalog);
  std::free(localization);
}

int quorl_localization_load(QuorlLocalization *localization, const char *json, size_t length,
                            char *err) {
  if (err) quorl_message_fail(err, "%s", kInvalidCatalog);
  if (!localization) return 0;
  cJSON *root = quorl_ui_json_read(json, length, QUORL_LOCALIZATION_MAX);
  if (!root) return 0;
  if (!quorl_ui_json_unique(root) || !catalog_form(root)) {
    cJSON_Delete(root);
    return 0;
  }
  // The selected tag lives in the old tree, which goes now: keep a copy to select again.
  char remembered[QUORL_LOCALIZATION_TAG_MAX + 1] = "";
  bool had = localization->selected != nullptr;
  if (had) {
    // The buffer starts out zeroed and tags are at most 63 bytes, so the copy stays terminated.
    std::strncpy(remembered, localization->selected->string, QUORL_LOCALIZATION_TAG_MAX);
  }
  cJSON_Delete(localization->catalog);
  localization->catalog = root;
  localization->default_locale =
      quorl_ui_member(quorl_ui_member(root, "locales"), quorl_ui_str(root, "defaultLocale"));
  // Both entry pointers must be reset before the select below compares them, since they pointed
  // into the deleted tree.
  localization->selected = localization->default_locale;
  localization->revision++;
  // Matches by the usual rules, so a vanished "zh-Hant" can land on "zh" or on the default. With
  // revision 4, default "en" and "de" selected, loading gives 5 and selecting "de" again gives 6.
  if (had) quorl_localization_select(localization, remembered);
  if (err) err[0] = 0;
  return 1;
}

int quorl_localization_select(QuorlLocalization *localization, const char *tag) {
  if (!localization || !tag || !localization->catalog) return 0;
  const cJSON *best = nullptr;
  size_t best_score = 0;
  const cJSON *locales = quorl_ui_member(localization->catalog, "locales");
  for (const cJSON *entry = locales->child; entry; entry = entry->next) {
    size_t score = tag_score(entry->string, tag);
    if (score > best_score) {
      best = entry;
      best_score = score;
    }
    const cJSON *aliases = quorl_ui_member(entry, "aliases");
    for (const cJSON *a = aliases ? aliases->child : nullptr; a; a = a->next) {
      score = tag_score(a->valuestring, tag);
      if (score > best_score) {
        // An alias selects the entry that owns it, so the reported locale name is the entry's name
        // and not the alias.
        best = entry;
        best_score = score;
      }
    }
  }
  const cJSON *chosen = best ? best : localization->default_locale;
  // Choosing the same entry again leaves the revision alone, so caches keyed on it stay valid.
  if (chosen != localization->selected) {
    localization->selected = chosen;
    localization->revision++;
  }
  return 1;
}

const char *quorl_localization_locale(const QuorlLocalization *localization) {
  if (!localization || !localization->selected) return "";
  return localization->selected->string;
}

uint64_t quorl_localization_revision(const QuorlLocalization *localization) {
  return localization ? localization->revision : 0;
}

const char *quorl_localization_text(const QuorlLocalization *localization, const char *key) {
  return lookup(localization, "strings", key);
}

const char *quorl_localization_font(const QuorlLocalization *localization, const char *name) {
  return lookup(localization, "fonts", name);
}

int quorl_localization_resolve(QuorlLocalization *localization, const char *json, size_t length,
                               char **out, char *err) {
  return resolve(localization, json, length, out, err, false);
}

int quorl_localization_resolve_kept(QuorlLocalization *localization, const char *json,
                                    size_t length, char **out, char *err) {
  return resolve(localization, json, length, out, err, true);
}

void quorl_localization_json_free(char *text) {
  // The text was allocated by cJSON's printer, so it goes back through cJSON's own free function.
  if (text) cJSON_free(text);
}
