// The text service: the process-wide owner of every face the UI draws with. The host
// configures it once with a pinned face file (and optional role, fallback and system faces),
// may hand it a font registry (a folder of face files described by registry.json) and an
// engine locale whose font mapping and language it follows, and releases it when it stops.
// Faces load lazily, the first time a text needs them, and stay until release or the next
// configure. Registry faces live in a ring of 8 loaded faces. Every error text is a 256-byte
// buffer that may be null and is emptied on success. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "documents/engine_locale.h"
#include "text/ynk_freetype_font.h"
#include "text/ynk_glyph_cache.h"

constexpr uint32_t QUORL_TEXT_REGISTRY_MAX = 32;             // faces of one registry
constexpr size_t QUORL_TEXT_FACE_FILE_MAX = 33554432;        // a face file read as bytes: 32 MiB
constexpr size_t QUORL_TEXT_REGISTRY_FILE_MAX = 1048575;     // registry.json: one byte short of 1 MiB
constexpr size_t QUORL_TEXT_JOINED_PATH_MAX = 1024;          // a registry face's joined path is shorter
constexpr size_t QUORL_TEXT_REGISTRY_PATH_MAX = 1100;        // "%s/registry.json" is shorter

// What the host fills; quorl_text_configure copies it.
struct QuorlTextConfig {
  const char *face_path;    // the pinned face's file; required, non-empty
  uint32_t use_system;      // 1: offer text no registry face takes to the system text path first
  const char *system_face;  // PostScript name of an installed face pinned instead of the file, or null
  const char *language;     // shaping language when no locale applies; null means "zh-Hant"
  uint32_t verbose;         // 1: print the face choices
  const char *fallback_path;  // the fallback face's file, or null
  const char *regular_path;   // the regular role face's file, or null
  const char *mono_path;      // the mono role face's file, or null
  double synthetic_weight;    // above 0 asks for a synthetic bold pinned face
};

// One registry face: the id designs and locales name, its file, and the ids of the faces that
// draw what it lacks and its bold, italic and code runs. Optional ones may be null or empty.
struct QuorlTextFontEntry {
  const char *id;
  const char *path;
  const char *fallback;
  const char *bold;
  const char *italic;
  const char *mono;
};

// Releases every face, adds 1 to the revision, copies the configuration and loads the pinned
// face: 1 when it loads. 0 with "no face_path: the pinned face is the fallback for every path"
// for a null config or an empty face_path, or with the pinned face's load message (the copied
// configuration stays and the next use tries again).
int quorl_text_configure(const QuorlTextConfig *config, char *err);

// Frees every face the service loaded and clears the glyph-mask cache; the configuration, the
// registry and the attached locale stay, and faces load again on the next use.
void quorl_text_release(void);

// Replaces the registry with copies of entries[0..count) and adds 1 to the revision; no face is
// loaded here. 0 with "at most 32 faces, and a list to read them from" or "face %zu has no id or
// no path" (its index), the old registry kept.
int quorl_text_set_fonts(const QuorlTextFontEntry *entries, size_t count, char *err);

// Parses a registry ({"fonts":[{"id":...,"path":...,"fallback":...,"bold":...,"italic":...,
// "mono":...}]}, paths file names under folder) and installs it with quorl_text_set_fonts,
// each path joined as "folder/path". 0 with the registry-shape message, "a registry entry has no
// id, or a path that is not a file name under the directory", or quorl_text_set_fonts's message;
// the old registry kept.
int quorl_text_set_font_registry(const char *json, size_t length, const char *folder, char *err);

// Reads "folder/registry.json" (1..1,048,575 bytes) and installs it. 0 with "the fonts directory
// is missing or too long", "%.200s could not be read" (the file) or the registry's message.
int quorl_text_use_engine_fonts(const char *folder, char *err);

// Attaches the locale (not owned; null detaches) whose font mapping and language the service
// follows; adds 1 to the revision.
void quorl_text_set_locale(const EngineLocale *locale);

// The pinned face (loaded on first use), or null when it cannot load.
YNKFreetypeFont *quorl_text_face(void);
// The fallback face (loaded once, on first use), or null.
YNKFreetypeFont *quorl_text_fallback_face(void);

// The glyph-mask cache's budget and statistics.
void quorl_text_glyph_cache_budget(uint64_t bytes);
YNKGlyphStats quorl_text_glyph_cache_stats(void);
