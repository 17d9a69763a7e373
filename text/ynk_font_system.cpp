// System faces over fontconfig: role candidate lists sorted once, charset coverage, and the
// exact PostScript-name check.
#include "text/ynk_font_system.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

#include "text/ynk_text_metrics.h"

namespace {

// Finds font files through fontconfig, either by exact PostScript name or as the best candidate of
// a role for a given text. Role lookups walk a sorted list that is built once and kept until
// ynk_font_system_release; name lookups query afresh each time. Both pass candidates through
// face_of, which copies path and index into the caller's record, so results stay usable after the
// fontconfig sets are destroyed.
const char *const kRoleNames[YNK_FONT_ROLE_COUNT] = {"system-ui", "system-ui:weight=bold", "monospace"};

FcFontSet *role_lists[YNK_FONT_ROLE_COUNT];  // sorted candidates per role, made on first use

int ready() {
  static int inited = 0;
  // A failed FcInit is not remembered, so the next call tries again.
  if (!inited) inited = FcInit() ? 1 : 0;
  return inited;
}

// Where the face of pat lives; 0 for a face the backend cannot open (not TrueType or CFF
// outlines: bitmap and Type 1 faces are skipped) or an over-long path.
int face_of(FcPattern *pat, YNKSystemFace *out) {
  FcChar8 *file = nullptr, *format = nullptr;
  // Only a format that is stated and differs from both names is refused; a pattern without a
  // format goes on to the path check.
  if (FcPatternGetString(pat, FC_FONTFORMAT, 0, &format) == FcResultMatch && format != nullptr &&
      std::strcmp(reinterpret_cast<const char *>(format), "TrueType") != 0 &&
      std::strcmp(reinterpret_cast<const char *>(format), "CFF") != 0)
    return 0;
  int index = 0;
  if (FcPatternGetString(pat, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return 0;
  if (FcPatternGetInteger(pat, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  size_t n = std::strlen(reinterpret_cast<const char *>(file));
  // Equality is refused too, since the NUL needs one more byte.
  if (n >= YNK_FONT_FILE_MAX || index < 0) return 0;
  std::memcpy(out->file, file, n + 1);
  out->index = index & 0xFFFF;  // the named-instance bits above are not ours
  return 1;
}

FcFontSet *role_list(int role) {
  if (role_lists[role] != nullptr) return role_lists[role];
  FcPattern *pat = FcNameParse(reinterpret_cast<const FcChar8 *>(kRoleNames[role]));
  if (pat == nullptr) return nullptr;
  // fontconfig expects both substitutions before sorting: the first applies the user's
  // configuration, the second fills in properties still unset.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  // FcFalse keeps the list untrimmed, so faces that add no new characters remain as candidates. A
  // null result is not treated as cached, and the next call sorts again.
  role_lists[role] = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
  FcPatternDestroy(pat);
  return role_lists[role];
}

int charset_covers(FcCharSet *cs, const char *text, size_t length) {
  for (size_t at = 0; at < length;) {
    uint32_t cp;
    // A length of 0 would loop forever here; the caller has already decoded the whole text and
    // turned such input away.
    size_t n = ynk_utf8_decode(text, length, at, &cp);
    at += n;
    // Tabs and line breaks need no glyph, so a face lacking them still covers the text.
    if (cp == '\t' || cp == '\n' || cp == '\r') continue;
    if (!FcCharSetHasChar(cs, cp)) return 0;
  }
  return 1;
}

}  // namespace

const char *ynk_font_system_role_name(int role) {
  return role >= 0 && role < YNK_FONT_ROLE_COUNT ? kRoleNames[role] : nullptr;
}

int ynk_font_system_named(const char *name, YNKSystemFace *out) {
  if (name == nullptr || name[0] == '\0' || out == nullptr || !ready()) return 0;
  FcPattern *pat = FcPatternCreate();
  // The listed patterns carry only the properties named here, so everything face_of reads must be
  // among them.
  FcObjectSet *os = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, FC_FONTFORMAT, nullptr);
  int found = 0;
  if (pat != nullptr && os != nullptr &&
      FcPatternAddString(pat, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(name))) {
    FcFontSet *set = FcFontList(nullptr, pat, os);
    // fontconfig compares names loosely; only an exact match counts.
    for (int i = 0; set != nullptr && i < set->nfont && !found; i++) {
      FcChar8 *ps = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &ps) == FcResultMatch && ps != nullptr &&
          std::strcmp(reinterpret_cast<const char *>(ps), name) == 0)
        found = face_of(set->fonts[i], out);
    }
    // The names and paths read above belong to this set, so it is destroyed only after face_of has
    // copied them.
    if (set != nullptr) FcFontSetDestroy(set);
  }
  if (os != nullptr) FcObjectSetDestroy(os);
  if (pat != nullptr) FcPatternDestroy(pat);
  return found;
}

int ynk_font_system_for_text(int role, const char *text, size_t length, YNKSystemFace *out) {
  if (role < 0 || role >= YNK_FONT_ROLE_COUNT || text == nullptr || out == nullptr || !ready()) return 0;
  // The whole text is decoded first, so malformed input gives 0 before any list is built. Empty
  // text passes.
  for (size_t at = 0; at < length;) {
    uint32_t cp;
    size_t n = ynk_utf8_decode(text, length, at, &cp);
    if (n == 0) return 0;
    at += n;
  }
  FcFontSet *set = role_list(role);
  if (set == nullptr) return 0;
  int first = -1;
  for (int i = 0; i < set->nfont; i++) {
    FcCharSet *cs = nullptr;
    YNKSystemFace face;
    // The test fills a local record, so out is not written for candidates that are passed over.
    if (!face_of(set->fonts[i], &face)) continue;
    if (first < 0) first = i;
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) == FcResultMatch && cs != nullptr &&
        charset_covers(cs, text, length))
      return face_of(set->fonts[i], out);
  }
  // Returns 2 when no candidate is known to cover the text and the first usable one stands in,
  // against 1 for a covering face.
  return first >= 0 && face_of(set->fonts[first], out) ? 2 : 0;
}

int ynk_font_system_role(int role, YNKSystemFace *out) { return ynk_font_system_for_text(role, "", 0, out) == 1; }

void ynk_font_system_release(void) {
  // Iterating by reference lets the loop null the real entries, so a later lookup rebuilds its
  // list instead of using a destroyed one.
  for (FcFontSet *&set : role_lists) {
    if (set != nullptr) FcFontSetDestroy(set);
    set = nullptr;
  }
}
