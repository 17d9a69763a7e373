// The localization catalog: per locale the texts of translation keys, a mapping of font names and
// alias tags, with one locale selected by tag. Lookups fall back to the catalog's default locale
// and then to the key itself. Documents are localized by walking them: "localeOverrides" entries,
// "textKey" translations and "font" mappings. A revision counter grows whenever the catalog or
// the selection changes. Catalogs are read strictly: at most 4 MiB, no duplicate member names.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t QUORL_LOCALIZATION_MAX = 4194304;  // bytes of a catalog or a document to localize
constexpr size_t QUORL_LOCALIZATION_TAG_MAX = 63;   // bytes of a locale tag or alias
constexpr unsigned QUORL_LOCALIZATION_DEPTH = 33;   // levels of a document walk; the root is 0

// Opaque: the catalog tree, the selected and the default locale's entries, the revision.
struct QuorlLocalization;

// An empty localization: no catalog, nothing selected, revision 0. Null when out of memory.
QuorlLocalization *quorl_localization_create();

// Frees the catalog and the record; null is ignored.
void quorl_localization_free(QuorlLocalization *localization);

// Loads a catalog: 1..4 MiB, no NUL, one JSON value with only whitespace after it, no duplicate
// member names anywhere, "version" 1, "defaultLocale" naming one of "locales" (tags 1..63 bytes,
// each with a "strings" object of non-empty keys and string texts, optional "fonts" of the same
// form and optional "aliases" of 1..63-byte strings). On success the new catalog replaces the
// old, the default is selected, the revision grows by 1, and the previously selected locale's tag
// is selected again. err (256 bytes, may be null) first receives "Invalid localization catalog",
// which stays on failure and is cleared on success. 0 on failure with nothing changed.
int quorl_localization_load(QuorlLocalization *localization, const char *json, size_t length,
                            char *err);

// Selects the locale whose name or alias best matches tag (ASCII letters folded, '_' as '-', the
// longest matching prefix that ends the tag or meets a '-' or '_'; ties go to the first in
// catalog order), else the default. The revision grows by 1 when the selection changes. 1 when it
// ran; 0 for a null localization or tag or when no catalog is loaded.
int quorl_localization_select(QuorlLocalization *localization, const char *tag);

// The selected locale's name; the empty text when none or for null. Valid until the next load or
// free.
const char *quorl_localization_locale(const QuorlLocalization *localization);

// The revision; 0 for null.
uint64_t quorl_localization_revision(const QuorlLocalization *localization);

// The key's text in the selected locale, else in the default locale, else the key itself (also
// for a null localization); the empty text for a null key. The result points into the catalog
// (or is key) and stays valid only until the next load or free: copy it to keep it longer.
const char *quorl_localization_text(const QuorlLocalization *localization, const char *key);

// The same lookup among the locales' "fonts"; the same lifetime.
const char *quorl_localization_font(const QuorlLocalization *localization, const char *name);

// Localizes a document for good: applies each object's best "localeOverrides" entry and removes
// the overrides, replaces "textKey" by the translated "text", maps "font" names. The result is
// unformatted JSON in *out, freed with quorl_localization_json_free. err first receives "Invalid
// localized UI document", cleared on success. 0 (with *out untouched) for a null localization or
// out, no catalog, a text that fails the catalog's reading rules, a root that is not an object, or
// a walk that fails (nesting deeper than 32 levels, malformed overrides, textKey or font).
int quorl_localization_resolve(QuorlLocalization *localization, const char *json, size_t length,
                               char **out, char *err);

// Localizes a document so that another locale can be applied to the result later: each object
// keeps its "localeOverrides" with the authored values of every key the overrides (or a
// translation) touch saved under the empty tag, and keeps its "textKey". Resolving the result
// again in kept mode after another selection equals a kept resolve of the original document in
// that locale. Fonts are not mapped. Arguments, result and failures as quorl_localization_resolve.
int quorl_localization_resolve_kept(QuorlLocalization *localization, const char *json,
                                    size_t length, char **out, char *err);

// Frees a text handed out by the resolve operations; null is ignored.
void quorl_localization_json_free(char *text);
