// The engine's locale object: one localization catalog with its selection and the list of locale
// names for display, handed to the scene (texts, kept-mode documents, the revision for cache
// keys), the text service (font names, the current locale) and to flows through the three
// locale.* host functions. Texts it hands out point into the catalog and stay valid only until
// the next engine_locale_reload or engine_locale_free; a caller that keeps one longer copies it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "documents/quorl_localization.h"
#include "flow/quorl_value.h"

constexpr uint32_t ENGINE_LOCALE_NAMES = 32;      // locale names remembered for display
constexpr size_t ENGINE_LOCALE_NAME_MAX = 39;     // bytes of a remembered name; longer are skipped
constexpr size_t ENGINE_LOCALE_FUNCTIONS = 3;     // locale.select, locale.name, locale.text
constexpr size_t ENGINE_LOCALE_ARGUMENT_MAX = 64; // bytes of a tag or key argument

// Opaque: the localization it owns, up to 32 names in 40-byte fields, their count.
struct EngineLocale;

// Makes the object and loads the catalog. err (256 bytes) is required: null gives null. Null with
// "out of memory" or with the load's "Invalid localization catalog".
EngineLocale *engine_locale_create(const char *json, size_t length, char *err);

// Frees the localization and the object; null is ignored.
void engine_locale_free(EngineLocale *locale);

// Loads a new catalog (the selection carries over where the new catalog has it) and refreshes the
// names: 1. 0 for a null locale or a refused catalog, with the catalog and names unchanged and the
// load's text in err. Every text handed out before is invalid afterwards.
int engine_locale_reload(EngineLocale *locale, const char *json, size_t length, char *err);

// Selects the best match of tag (the default when none matches): 1; 0 for a null locale or tag.
int engine_locale_select(EngineLocale *locale, const char *tag);

// The selected locale's name; the empty text for null. Valid until the next reload or free.
const char *engine_locale_current(const EngineLocale *locale);

// The revision, which grows with every change of catalog or selection; 0 for null.
uint64_t engine_locale_revision(const EngineLocale *locale);

// A key's text with the fallbacks of the catalog (default locale, then the key); the empty text
// when locale or key is null. Valid until the next reload or free.
const char *engine_locale_text(const EngineLocale *locale, const char *key);

// A font name's mapping, else the name; the empty text when locale or name is null.
const char *engine_locale_font(const EngineLocale *locale, const char *name);

// The index-th remembered locale name in catalog order; null for null or an index past the count.
const char *engine_locale_name_at(const EngineLocale *locale, size_t index);

// Localizes a document in the kept form (quorl_localization_resolve_kept), so that a later change
// of language can be applied to the result; *out is freed with quorl_localization_json_free.
// 0 with "no catalog" in err for a null locale.
int engine_locale_resolve(EngineLocale *locale, const char *json, size_t length, char **out,
                          char *err);

// Fills out[0..3) with "locale.select" (writes), "locale.name" (reads) and "locale.text" (reads),
// their user data the locale, and returns 3; 0 when locale or out is null. The locale must
// outlive every registry and flow that binds them.
size_t engine_locale_functions(EngineLocale *locale, QuorlHostFunction out[3]);
