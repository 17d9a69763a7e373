// The text service's hooks over the face choice of the configuration module: one line of text
// art (registry face, system path, role or pinned face, with a retry that draws undrawable
// characters as spaces) and the revision.
#include "text/service/quorl_text_hooks.h"

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "text/service/quorl_text_internal.h"
#include "text/ynk_text_raster.h"
#include "text/ynk_text_system.h"

using qtext::text;

namespace {

// 1 when the line raster can draw the character (NUL-terminated): the face has it, the
// fallback has it, or (with a fallback, through which the raster looks them up) a per-cluster
// system face has it.
int drawable(YNKFreetypeFont *face, YNKFreetypeFont *fallback, const char *character) {
  if (ynk_freetype_covers(face, character)) return 1;
  if (fallback == nullptr || fallback == face) return 0;
  return ynk_freetype_covers(fallback, character) || ynk_freetype_cluster_face(fallback, character) != nullptr;
}

// Draws a line; a failure on a missing glyph draws once more with every character that cannot
// be drawn made one space.
int line_kept(YNKFreetypeFont *face, YNKFreetypeFont *fallback, const char *utf8, const char *language,
              const YNKTextDesign *design, QuorlImage *out, char *err) {
  if (ynk_text_render_freetype_fallback(face, fallback, utf8, language, design, out, nullptr, err)) return 1;
  if (std::strncmp(err, "Missing glyph", 13) != 0) return 0;
  size_t n = std::strlen(utf8);
  char *kept = static_cast<char *>(std::malloc(n + 1));
  if (kept == nullptr) return 0;
  size_t w = 0;
  for (size_t at = 0; at < n;) {
    unsigned char lead = (unsigned char)utf8[at];
    size_t k = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (k > n - at) k = n - at;  // a character cut by the end: the bytes that remain
    char one[8] = {0};
    std::memcpy(one, utf8 + at, k);
    if (drawable(face, fallback, one)) {
      std::memcpy(kept + w, one, k);
      w += k;
    } else {
      kept[w++] = ' ';
    }
    at += k;
  }
  kept[w] = 0;
  int ok = ynk_text_render_freetype_fallback(face, fallback, kept, language, design, out, nullptr, err);
  std::free(kept);
  return ok;
}

}  // namespace

int quorl_text_raster(const char *utf8, const char *font_key, const YNKTextDesign *design, QuorlImage *out) {
  if (utf8 == nullptr || design == nullptr || out == nullptr) return 0;
  char err[QUORL_MESSAGE_SIZE];
  qtext::Held held;
  const char *language = nullptr;
  YNKFreetypeFont *face = qtext::locale_face(font_key, utf8, &language, &held);
  if (face != nullptr) return line_kept(face, qtext::pinned(nullptr), utf8, language, design, out, err);
  if (text.use_system &&
      (ynk_text_render_system_plain(utf8, design, out) || ynk_text_render_system(utf8, design, out)))
    return 1;
  face = qtext::role_face(design, utf8);
  if (face == nullptr) face = qtext::pinned(nullptr);
  if (face == nullptr) return 0;
  return line_kept(face, qtext::fallback_face(), utf8, qtext::configured_language(), design, out, err);
}

uint64_t quorl_text_revision(void) {
  uint64_t r = text.revision * 0x9e3779b97f4a7c15ull;
  if (text.locale != nullptr) r ^= engine_locale_revision(text.locale) * 0xbf58476d1ce4e5b9ull + 1;
  return r;
}
