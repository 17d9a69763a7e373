// The engine locale object and its locale.* host functions.
#include "documents/engine_locale.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "documents/quorl_localization_internal.h"
#include "documents/quorl_ui_document_json.h"

// Ties one localization catalog to a bounded list of its locale names and serves both to native
// callers and to flows. Native calls guard against null and then work on the owned localization.
// The flow callbacks recover the same object from the call's user data, check their argument and
// go through those native functions. Creation and reload both load the catalog first and copy the
// names only once it is accepted, so the list describes the catalog in use.
struct EngineLocale {
  QuorlLocalization *localization;
  // Copies rather than pointers into the catalog, each with one extra byte for the terminating
  // NUL.
  char names[ENGINE_LOCALE_NAMES][ENGINE_LOCALE_NAME_MAX + 1];
  uint32_t count;
};

namespace {

// Remembers the names of the catalog just loaded, which holds a "locales" object.
void remember_names(EngineLocale *locale) {
  // Starting from zero makes a reload replace the old list instead of adding to it.
  locale->count = 0;
  const cJSON *locales = quorl_ui_member(locale->localization->catalog, "locales");
  for (const cJSON *e = locales ? locales->child : nullptr; e; e = e->next) {
    if (locale->count == ENGINE_LOCALE_NAMES) break;
    size_t n = std::strlen(e->string);
    // The catalog accepts tags of up to 63 bytes, so a 50-byte tag can be selected and yet be
    // missing from this list.
    if (n > ENGINE_LOCALE_NAME_MAX) continue;
    std::memcpy(locale->names[locale->count], e->string, n + 1);
    locale->count++;
  }
}

// A tag or key argument: 1..64 bytes with no NUL.
bool argument_ok(QuorlString s) {
  // The length test comes before memchr so that only a short range is scanned. An embedded NUL is
  // refused because the tag or key is passed on as a C string, which would end early.
  return s.bytes && s.length >= 1 && s.length <= ENGINE_LOCALE_ARGUMENT_MAX &&
         !std::memchr(s.bytes, 0, s.length);
}

int call_select(QuorlHostCall *call) {
  QuorlString tag = quorl_host_arg_string(call, 0);
  if (!argument_ok(tag)) {
    return quorl_host_error(call, "E_LOCALE_TAG", "Expected a language tag such as zh-Hant");
  }
  EngineLocale *locale = static_cast<EngineLocale *>(quorl_host_user_data(call));
  // A tag that matches nothing still gives true, because selection then falls back to the default
  // locale.
  return quorl_host_return_bool(call, engine_locale_select(locale, tag.bytes));
}

int call_name(QuorlHostCall *call) {
  const char *name = engine_locale_current(static_cast<EngineLocale *>(quorl_host_user_data(call)));
  return quorl_host_return_string(call, name, std::strlen(name));
}

int call_text(QuorlHostCall *call) {
  QuorlString key = quorl_host_arg_string(call, 0);
  if (!argument_ok(key)) return quorl_host_error(call, "E_LOCALE_KEY", "Expected a translation key");
  // An unknown key is no error here: the lookup hands back the key itself.
  const char *text = engine_locale_text(static_cast<EngineLocale *>(quorl_host_user_data(call)),
                                        key.bytes);
  return quorl_host_return_string(call, text, std::strlen(text));
}

}  // namespace

EngineLocale *engine_locale_create(const char *json, size_t length, char *err) {
  if (!err) return nullptr;
  // Zeroed memory gives a null localization and a count of 0, so the error paths below can free a
  // half-built object.
  EngineLocale *locale = static_cast<EngineLocale *>(std::calloc(1, sizeof(EngineLocale)));
  if (locale) locale->localization = quorl_localization_create();
  if (!locale || !locale->localization) {
    std::free(locale);
    quorl_message_fail(err, "out of memory");
    return nullptr;
  }
  if (!quorl_localization_load(locale->localization, json, length, err)) {
    engine_locale_free(locale);
    return nullptr;
  }
  remember_names(locale);
  return locale;
}

void engine_locale_free(EngineLocale *locale) {
  if (!locale) return;
  quorl_localization_free(locale->localization);
  std::free(locale);
}

int engine_locale_reload(EngineLocale *locale, const char *json, size_t length, char *err) {
  if (!locale) return 0;
  // Returning before the names are touched keeps the old list paired with the old catalog.
  if (!quorl_localization_load(locale->localization, json, length, err)) return 0;
  remember_names(locale);
  return 1;
}

int engine_locale_select(EngineLocale *locale, const char *tag) {
  if (!locale || !tag) return 0;
  return quorl_localization_select(locale->localization, tag);
}

const char *engine_locale_current(const EngineLocale *locale) {
  return locale ? quorl_localization_locale(locale->localization) : "";
}

uint64_t engine_locale_revision(const EngineLocale *locale) {
  return locale ? quorl_localization_revision(locale->localization) : 0;
}

const char *engine_locale_text(const EngineLocale *locale, const char *key) {
  if (!locale || !key) return "";
  return quorl_localization_text(locale->localization, key);
}

const char *engine_locale_font(const EngineLocale *locale, const char *name) {
  if (!locale || !name) return "";
  return quorl_localization_font(locale->localization, name);
}

const char *engine_locale_name_at(const EngineLocale *locale, size_t index) {
  if (!locale || index >= locale->count) return nullptr;
  // Points into the object's own array, whose text the next reload overwrites in place.
  return locale->names[index];
}

int engine_locale_resolve(EngineLocale *locale, const char *json, size_t length, char **out,
                          char *err) {
  if (!locale) {
    if (err) quorl_message_fail(err, "no catalog");
    return 0;
  }
  return quorl_localization_resolve_kept(locale->localization, json, length, out, err);
}

// The three descriptors but for their context, which engine_locale_functions fills in.
const QuorlHostFunction LOCALE_FUNCTIONS[] = {
    {"locale.select", "Show the interface in a language; true when the catalog was asked", 1, {"tag"},
     {QUORL_TYPE_STRING}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, call_select},
    {"locale.name", "The language the interface is showing", 0, {}, {}, QUORL_TYPE_STRING, QUORL_EFFECT_READS,
     call_name},
    {"locale.text", "A translation key's text in the language being shown", 1, {"key"}, {QUORL_TYPE_STRING},
     QUORL_TYPE_STRING, QUORL_EFFECT_READS, call_text},
};
// Keeps the table as long as the copy loop below, which fills a caller's array of three.
static_assert(sizeof LOCALE_FUNCTIONS / sizeof LOCALE_FUNCTIONS[0] == ENGINE_LOCALE_FUNCTIONS, "three functions");

size_t engine_locale_functions(EngineLocale *locale, QuorlHostFunction out[3]) {
  if (!locale || !out) return 0;
  for (size_t i = 0; i < ENGINE_LOCALE_FUNCTIONS; i++) {
    // The shared table stays constant; only the caller's copy receives the context, so several
    // locale objects can each bind their own set.
    out[i] = LOCALE_FUNCTIONS[i];
    out[i].user_data = locale;
  }
  return ENGINE_LOCALE_FUNCTIONS;
}
