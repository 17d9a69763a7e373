// Reads arbitrary bytes as a locale catalog (the bytes before the first 0xFF, never part of UTF-8)
// and a document to localize (the bytes after it). A refused catalog must leave the one in use as
// it was; an accepted one is selected by every name and by the document's bytes as a tag, and the
// document is localized in both modes. Two kept passes must equal one kept pass of the original
// in the second locale. Nothing may crash or leak; a broken rule traps.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "documents/engine_locale.h"
#include "documents/quorl_localization.h"

namespace {

const char kBase[] =
    "{\"version\":1,\"defaultLocale\":\"en\",\"locales\":{\"en\":{\"strings\":{\"a\":\"A\"}},"
    "\"fr\":{\"strings\":{\"a\":\"\"}}}}";

bool resolve(QuorlLocalization *l, const std::string &doc, bool kept, std::string *out) {
  char err[256];
  char *text = nullptr;
  int ok = kept ? quorl_localization_resolve_kept(l, doc.data(), doc.size(), &text, err)
                : quorl_localization_resolve(l, doc.data(), doc.size(), &text, err);
  if (ok != (text != nullptr) || (ok && err[0]) || (!ok && !err[0])) __builtin_trap();
  if (!ok) return false;
  out->assign(text);
  quorl_localization_json_free(text);
  return true;
}

bool same_tree(const std::string &a, const std::string &b) {
  cJSON *x = cJSON_Parse(a.c_str());
  cJSON *y = cJSON_Parse(b.c_str());
  bool same = x && y && cJSON_Compare(x, y, 1);
  cJSON_Delete(x);
  cJSON_Delete(y);
  return same;
}

// cJSON prints numbers it cannot hold (1e999) as null; such documents do not survive a print.
bool prints_faithfully(const std::string &doc) {
  cJSON *x = cJSON_Parse(doc.c_str());
  char *text = x ? cJSON_PrintUnformatted(x) : nullptr;
  bool same = text && same_tree(doc, text);
  cJSON_free(text);
  cJSON_Delete(x);
  return same;
}

// A "localeOverrides" member named "" is the kept walk's own record of authored values; one
// written by the author stands in for it, and the agreement holds only for what it saved.
bool authored_record(const cJSON *v) {
  if (cJSON_IsObject(v)) {
    const cJSON *o = cJSON_GetObjectItemCaseSensitive(v, "localeOverrides");
    if (cJSON_IsObject(o) && cJSON_GetObjectItemCaseSensitive(o, "")) return true;
  }
  if (cJSON_IsObject(v) || cJSON_IsArray(v)) {
    for (const cJSON *c = v->child; c; c = c->next) {
      if (authored_record(c)) return true;
    }
  }
  return false;
}

bool comparable(const std::string &doc) {
  cJSON *x = cJSON_Parse(doc.c_str());
  bool ok = x && !authored_record(x);
  cJSON_Delete(x);
  return ok && prints_faithfully(doc);
}

void walk_documents(QuorlLocalization *l, const std::string &doc) {
  std::string normal, once, twice, direct;
  resolve(l, doc, false, &normal);
  std::string first = quorl_localization_locale(l);
  if (!resolve(l, doc, true, &once)) return;
  for (const char *tag : {"fr", "en", "de"}) {
    quorl_localization_select(l, tag);
    bool a = resolve(l, once, true, &twice);
    bool b = resolve(l, doc, true, &direct);
    if (once.size() > QUORL_LOCALIZATION_MAX || !comparable(doc)) continue;
    if (a != b || (a && !same_tree(twice, direct))) __builtin_trap();
  }
  quorl_localization_select(l, first.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *bytes = reinterpret_cast<const char *>(data);
  const void *cut = size ? std::memchr(data, 0xFF, size) : nullptr;
  size_t catalog_size = cut ? static_cast<size_t>(static_cast<const uint8_t *>(cut) - data) : size;
  std::string doc = cut ? std::string(bytes + catalog_size + 1, size - catalog_size - 1) : "{}";
  char err[256];
  QuorlLocalization *l = quorl_localization_create();
  if (!l) return 0;
  if (!quorl_localization_load(l, kBase, sizeof kBase - 1, err)) __builtin_trap();
  quorl_localization_select(l, "fr");
  uint64_t revision = quorl_localization_revision(l);
  if (!quorl_localization_load(l, bytes, catalog_size, err)) {
    if (std::strcmp(err, "Invalid localization catalog") != 0) __builtin_trap();
    if (quorl_localization_revision(l) != revision) __builtin_trap();
    if (std::strcmp(quorl_localization_locale(l), "fr") != 0) __builtin_trap();
    walk_documents(l, doc);
    quorl_localization_free(l);
    return 0;
  }
  if (quorl_localization_revision(l) <= revision || !quorl_localization_locale(l)[0]) __builtin_trap();
  EngineLocale *locale = engine_locale_create(bytes, catalog_size, err);
  if (!locale) __builtin_trap();  // the same text loaded above
  for (size_t i = 0; engine_locale_name_at(locale, i); i++) {
    const char *name = engine_locale_name_at(locale, i);
    if (std::strlen(name) > ENGINE_LOCALE_NAME_MAX) __builtin_trap();
    quorl_localization_select(l, name);
    if (std::strcmp(quorl_localization_locale(l), name) != 0 &&
        std::strlen(quorl_localization_locale(l)) < std::strlen(name)) {
      __builtin_trap();  // a locale's own name matches it at full length
    }
    quorl_localization_text(l, name);
    quorl_localization_font(l, name);
  }
  std::string tag = doc.substr(0, 80);
  if (std::memchr(tag.data(), 0, tag.size()) == nullptr) quorl_localization_select(l, tag.c_str());
  walk_documents(l, doc);
  engine_locale_free(locale);
  quorl_localization_free(l);
  return 0;
}
