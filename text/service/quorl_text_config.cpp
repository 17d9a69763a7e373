// The text service's configuration, registry and face choice: the state record, face loading
// (by path, else from bytes), the pinned, fallback, role and script faces, the registry and its
// ring of loaded faces with holds, and the choice of a registry face by locale.
#include "text/service/quorl_text_config.h"

#include <cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "documents/quorl_ui_paragraph.h"
#include "text/service/quorl_text_hooks.h"
#include "text/service/quorl_text_internal.h"
#include "text/ynk_glyph_cache.h"

// Picks and loads the face for a text from its style, its script or the locale's registry, and
// keeps loaded faces in one shared state record. Faces load when first asked for. Registry faces
// pass through a ring of slots, where a hold delays the freeing of a face whose slot is reused.
// Configuring first drops the loaded faces and then replaces the paths, and a new configuration,
// registry or locale raises the revision.
static_assert(qtext::REGISTRY_MAX == QUORL_TEXT_REGISTRY_MAX, "one registry limit");

namespace qtext {

// Starts all zero, which the functions below read as nothing loaded, nothing tried and an empty
// registry.
State text = {};

namespace {

// A null string copies to null and leaves ok alone; only a failed allocation clears it. A row of
// copies can therefore share one flag that is tested once at the end.
char *copy_string(const char *s, int *ok) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s);
  char *c = static_cast<char *>(std::malloc(n + 1));
  if (c == nullptr) {
    *ok = 0;
    return nullptr;
  }
  std::memcpy(c, s, n + 1);
  return c;
}

// An optional registry string: empty is stored as absent.
char *copy_optional(const char *s, int *ok) { return s == nullptr || *s == 0 ? nullptr : copy_string(s, ok); }

// Setting the pointer to null makes a second release harmless, since free ignores null.
void free_string(char **s) {
  std::free(*s);
  *s = nullptr;
}

// The cleared pointer is also what tells the loading functions that the face must be loaded again.
void free_face(YNKFreetypeFont **face) {
  ynk_freetype_font_free(*face);
  *face = nullptr;
}

void free_entry(FontEntry *e) {
  free_string(&e->id);
  free_string(&e->path);
  free_string(&e->fallback);
  free_string(&e->bold);
  free_string(&e->italic);
  free_string(&e->mono);
}

// Unused hold records carry a null face, so without the null test a null argument would match the
// first free record.
Hold *hold_of(const YNKFreetypeFont *face) {
  for (Hold &h : text.holds)
    if (h.face == face && face != nullptr) return &h;
  return nullptr;
}

// Empties a ring slot: its face is freed, or parked when a call still holds it.
void empty_slot(RingSlot *slot) {
  Hold *h = hold_of(slot->face);
  if (h != nullptr && !h->parked) {
    h->parked = 1;
    // The id goes with the parked face because sibling_face still needs it to find the registry
    // entry; release_held frees it with the last hold.
    h->id = slot->id;  // moves
    slot->id = nullptr;
    slot->face = nullptr;
  } else {
    free_face(&slot->face);
    free_string(&slot->id);
  }
}

// The first registry entry whose id equals id (exact bytes), or -1.
int first_entry(const char *id) {
  // Absent sibling names arrive here as null and give -1 like an unknown id, so sibling_face needs
  // no test of its own.
  if (id == nullptr) return -1;
  for (uint32_t i = 0; i < text.registry_count; i++)
    if (std::strcmp(text.registry[i].id, id) == 0) return (int)i;
  return -1;
}

// 1 when face covers at least one character of the text whose first byte is above 0x20.
int covers_some(const YNKFreetypeFont *face, const char *utf8) {
  size_t n = std::strlen(utf8);
  for (size_t at = 0; at < n;) {
    unsigned char lead = (unsigned char)utf8[at];
    // Takes the lead byte with its continuation bytes, at most four in all and never past the end.
    // E4 B8 AD gives k = 3, while a stray continuation byte gives k = 1, so the walk always
    // advances.
    size_t k = 1;
    while (at + k < n && ((unsigned char)utf8[at + k] & 0xC0) == 0x80 && lead >= 0xC0 && k < 4) k++;
    // Spaces and control characters are skipped; otherwise a face holding nothing but a space
    // would count as covering part of a text.
    if (lead > 0x20) {
      char one[5] = {0};
      std::memcpy(one, utf8 + at, k);
      if (ynk_freetype_covers(face, one)) return 1;
    }
    at += k;
  }
  return 0;
}

// A role face slot, loaded at most once.
YNKFreetypeFont *role(YNKFreetypeFont **slot, uint32_t *tried, const char *path, const char *name) {
  // The flag is set before loading, so a file that cannot be read is reported once and not opened
  // again at every call. quorl_text_release clears the flag.
  if (*slot == nullptr && !*tried && path != nullptr && *path != 0) {
    *tried = 1;
    char err[QUORL_MESSAGE_SIZE];
    *slot = load_file(path, err);
    if (*slot == nullptr) std::fprintf(stderr, "[quorl-text] %s face %s: %s\n", name, path, err);
    else ynk_freetype_font_set_fallback(*slot, fallback_face());
  }
  return *slot;
}

// Takes the message when a caller passes no buffer, so the code below can write through err
// without testing it.
char own_err[QUORL_MESSAGE_SIZE];

char *err_or_own(char *err) { return err != nullptr ? err : own_err; }

// The file-name rule of a registry path.
int file_name_ok(const char *folder, const char *path) {
  // The path will be joined to the folder, so an absolute path, a backslash or two dots anywhere
  // is refused, even in a name such as a..b. Forward slashes inside the path are allowed.
  if (path == nullptr || *path == 0 || path[0] == '/') return 0;
  if (std::strstr(path, "..") != nullptr || std::strchr(path, '\\') != nullptr) return 0;
  // Counts the joining slash, and the strict comparison leaves room for the final zero: lengths 10
  // and 20 make 31 characters and need a limit of at least 32.
  return std::strlen(folder) + 1 + std::strlen(path) < QUORL_TEXT_JOINED_PATH_MAX;
}

// The string belongs to the parsed tree and ends with cJSON_Delete. A missing member and one that
// is not a string both give null.
const char *string_member(const cJSON *item, const char *name) {
  const cJSON *m = cJSON_GetObjectItemCaseSensitive(item, name);
  return cJSON_IsString(m) ? m->valuestring : nullptr;
}

}  // namespace

// Leaving the scope drops the holds, so every early return in locale_face lets go of its chain's
// first face.
Held::~Held() { release_held(this); }

// A null face counts as held, so the result of a failed load can be passed in directly. 0 means
// that the caller's list or the shared table is full, and then nothing was recorded.
int hold(Held *held, YNKFreetypeFont *face) {
  if (face == nullptr) return 1;
  if (held->count >= HOLDS_MAX) return 0;
  Hold *h = hold_of(face);
  // A face has one record however many calls hold it; only its first hold takes a free record.
  if (h == nullptr) {
    for (Hold &free_one : text.holds)
      if (free_one.face == nullptr) {
        h = &free_one;
        break;
      }
    if (h == nullptr) return 0;
    h->face = face;
  }
  // The count and the list entry grow together, because release_held lowers the count once for
  // each list entry.
  h->count++;
  held->faces[held->count++] = face;
  return 1;
}

void release_held(Held *held) {
  while (held->count > 0) {
    Hold *h = hold_of(held->faces[--held->count]);
    // Other holders keep the record alive. With two holds on a parked face, the first release
    // leaves a count of 1 and the second frees the face.
    if (h == nullptr || --h->count > 0) continue;
    // A face that is not parked still belongs to its ring slot, so only the record is cleared.
    if (h->parked) ynk_freetype_font_free(h->face);
    std::free(h->id);
    *h = Hold{};
  }
}

// Tries the path itself first and reads the file into memory only when that fails. err must not be
// null, since each outcome writes to it.
YNKFreetypeFont *load_file(const char *path, char *err) {
  YNKFreetypeFont *face = ynk_freetype_font_open(path, 0, nullptr);
  if (face != nullptr) {
    err[0] = 0;
    return face;
  }
  if (path == nullptr) return quorl_message_fail(err, "the face at %s could not be read", "(none)"), nullptr;
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return quorl_message_fail(err, "the face at %s could not be read", path), nullptr;
  // Stays -1 when the seek fails, so the size test below catches that case too.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  // The last condition also moves back to the start of the file for the read that follows.
  if (size <= 0 || (unsigned long)size > QUORL_TEXT_FACE_FILE_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return quorl_message_fail(err, "the face at %s is empty or over 32 MiB", path), nullptr;
  }
  void *bytes = std::malloc((size_t)size);
  size_t got = bytes != nullptr ? std::fread(bytes, 1, (size_t)size, f) : 0;
  std::fclose(f);
  char why[QUORL_MESSAGE_SIZE] = "";
  // A failed allocation leaves got at 0 while size is above 0, so this one comparison covers both
  // no memory and a short read.
  if (got == (size_t)size) face = ynk_freetype_font_create(bytes, (size_t)size, 0, why);
  std::free(bytes);
  // When the read failed, why is still empty and the message ends without the colon.
  if (face == nullptr)
    return quorl_message_fail(err, "the face at %.120s could not be parsed%s%.100s", path, why[0] ? ": " : "", why),
           nullptr;
  err[0] = 0;
  return face;
}

// The named system face comes first and the configured file second. Whichever loads is kept until
// quorl_text_release.
YNKFreetypeFont *pinned(char *err) {
  err = err_or_own(err);
  if (text.pinned == nullptr && text.system_face != nullptr && *text.system_face != 0) {
    text.pinned = ynk_freetype_font_named(text.system_face, nullptr);
    if (text.pinned == nullptr)
      std::fprintf(stderr, "[quorl-text] no system face named %s; falling back to the pinned file\n", text.system_face);
  }
  if (text.pinned == nullptr) {
    YNKFreetypeFont *face = load_file(text.face_path, err);
    if (face == nullptr) return nullptr;
    // With a synthetic weight and no regular face loaded at this moment, a derived face takes the
    // place of the file's own, which is then freed. If deriving fails, the plain face serves.
    if (text.synthetic_weight > 0 && text.regular == nullptr) {
      char why[QUORL_MESSAGE_SIZE];
      YNKFreetypeFont *derived = ynk_freetype_font_derive(face, why);
      if (derived != nullptr) {
        ynk_freetype_font_free(face);
        face = derived;
      } else {
        std::fprintf(stderr, "[quorl-text] synthetic bold: %s; the pinned file is drawn as it is\n", why);
      }
    }
    text.pinned = face;
  }
  // Done on every call, and it also brings about the first load of the fallback face.
  ynk_freetype_font_set_fallback(text.pinned, fallback_face());
  err[0] = 0;
  return text.pinned;
}

YNKFreetypeFont *fallback_face() {
  // One attempt only, as for the role faces: after a failure this answers null until
  // quorl_text_release clears the flag.
  if (text.fallback == nullptr && !text.fallback_tried && text.fallback_path != nullptr && *text.fallback_path != 0) {
    text.fallback_tried = 1;
    char err[QUORL_MESSAGE_SIZE];
    text.fallback = load_file(text.fallback_path, err);
    if (text.fallback == nullptr) std::fprintf(stderr, "[quorl-text] fallback %s: %s\n", text.fallback_path, err);
  }
  return text.fallback;
}

YNKFreetypeFont *regular_face() { return role(&text.regular, &text.regular_tried, text.regular_path, "regular"); }

YNKFreetypeFont *mono_face() {
  YNKFreetypeFont *mono = role(&text.mono, &text.mono_tried, text.mono_path, "mono");
  // role gave the mono face the general fallback when it loaded. The regular face replaces it
  // here, and that face has the general fallback behind it.
  if (mono != nullptr && regular_face() != nullptr) ynk_freetype_font_set_fallback(mono, text.regular);
  return mono;
}

// The mono flag wins over the regular one. Mono is chosen only when it covers the text or there is
// no text; otherwise the regular face is the answer, and its null sends paragraph_face on to its
// other choices.
YNKFreetypeFont *role_face(const YNKTextDesign *design, const char *utf8) {
  if (design == nullptr) return nullptr;
  if (design->face_mono) {
    YNKFreetypeFont *mono = mono_face();
    if (mono != nullptr && (utf8 == nullptr || *utf8 == 0 || ynk_freetype_covers(mono, utf8))) return mono;
    return regular_face();
  }
  if (design->face_regular) return regular_face();
  return nullptr;
}

// index must be below registry_count. The result can be null, and it stays valid only until its
// slot is reused unless the caller holds it.
YNKFreetypeFont *registered_face(uint32_t index) {
  const FontEntry &e = text.registry[index];
  for (uint32_t s = RING_SLOTS; s-- > 0;)
    if (text.ring[s].id != nullptr && std::strcmp(text.ring[s].id, e.id) == 0) return text.ring[s].face;
  // Slots are reused in turn, so the face loaded longest ago goes first; finding a face in the
  // ring does not renew it. If there were 4 slots, a counter of 5 would pick slot 1.
  RingSlot *slot = &text.ring[text.ring_counter % RING_SLOTS];
  text.ring_counter++;
  empty_slot(slot);
  int ok = 1;
  // The id is stored before loading and stays after a failure, so the search above then answers
  // null without reading the file again until the slot is reused.
  slot->id = copy_string(e.id, &ok);
  if (!ok) return nullptr;
  char err[QUORL_MESSAGE_SIZE];
  slot->face = load_file(e.path, err);
  if (slot->face == nullptr) {
    std::fprintf(stderr, "[quorl-text] %s: %s\n", e.id, err);
    return nullptr;
  }
  // What a registry face lacks goes to the pinned face, which has the general fallback behind it.
  ynk_freetype_font_set_fallback(slot->face, pinned(nullptr));
  return slot->face;
}

YNKFreetypeFont *sibling_face(const YNKFreetypeFont *face, int kind) {
  if (face == nullptr) return nullptr;
  const char *id = nullptr;
  for (const RingSlot &s : text.ring)
    if (s.face == face) id = s.id;
  if (id == nullptr) {
    // A face pushed out of the ring while held has its id in the hold record instead.
    const Hold *h = hold_of(face);
    if (h != nullptr && h->parked) id = h->id;
  }
  if (id == nullptr) return nullptr;
  const FontEntry *entry = nullptr;
  for (uint32_t i = 0; i < text.registry_count; i++)
    if (std::strcmp(text.registry[i].id, id) == 0) entry = &text.registry[i];
  if (entry == nullptr) return nullptr;
  const char *sibling = kind == 0 ? entry->bold : kind == 1 ? entry->italic : entry->mono;
  int index = first_entry(sibling);
  // Loading the sibling may empty the slot of face itself, so a caller that goes on using face
  // needs a hold on it.
  return index < 0 ? nullptr : registered_face((uint32_t)index);
}

const char *configured_language() { return text.language != nullptr ? text.language : "zh-Hant"; }

// Answers null when no registry face is chosen, leaving language unwritten. A face that is
// returned has been added to held, so it outlives later changes to the ring.
YNKFreetypeFont *locale_face(const char *font_key, const char *utf8, const char **language, Held *held) {
  if (utf8 == nullptr || *utf8 == 0 || text.registry_count == 0) return nullptr;
  // With a locale set, the key is translated into a registry id; without one, the key is itself
  // the id.
  const char *name = text.locale != nullptr ? engine_locale_font(text.locale, font_key != nullptr ? font_key : "")
                                            : font_key;
  if (name == nullptr) return nullptr;
  const char *lang = text.locale != nullptr ? engine_locale_current(text.locale) : configured_language();
  // The chain's first face stays held through the walk: a later step may reuse its slot.
  Held walk;
  YNKFreetypeFont *first = nullptr;
  // The bound ends a chain that loops: with two entries naming each other, the walk stops after
  // two steps.
  for (uint32_t step = 0; step < text.registry_count; step++) {
    int index = first_entry(name);
    if (index < 0) break;
    YNKFreetypeFont *face = registered_face((uint32_t)index);
    if (step == 0) {
      first = face;
      if (!hold(&walk, first)) return nullptr;
    }
    if (face != nullptr && ynk_freetype_covers(face, utf8)) {
      if (!hold(held, face)) return nullptr;
      if (text.verbose)
        std::fprintf(stderr, "[quorl-text] %.40s <- %s (%s)%s\n", utf8, name, lang, step > 0 ? " by fallback" : "");
      *language = lang;
      return face;
    }
    name = text.registry[index].fallback;
    if (name == nullptr) break;
  }
  // No face in the chain covers the whole text, so the first one serves if it has at least one
  // visible character of it.
  if (first != nullptr && covers_some(first, utf8)) {
    // Held for the caller before walk lets go; in the other order, a face parked during the walk
    // would be freed here.
    if (!hold(held, first)) return nullptr;
    if (text.verbose)
      std::fprintf(stderr, "[quorl-text] %.40s <- %s (%s), what it lacks by the pinned face\n", utf8,
                   font_key != nullptr ? font_key : "", lang);
    *language = lang;
    return first;
  }
  return nullptr;
}

// Needs a string that is not null. Text with nothing from U+0370 up gives 0, an ideograph gives 1
// wherever it stands, kana without ideographs gives 2, and other characters or malformed UTF-8
// give 3.
uint32_t script_class(const char *utf8) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
  uint32_t cls = 0;
  while (*p != 0) {
    uint32_t cp, k;
    if (*p < 0x80) {
      cp = *p;
      k = 1;
    } else if (*p < 0xC2 || *p > 0xF4) {
      return 3;
    } else {
      k = *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
      // Keeps the payload bits of the lead byte. For E4 B8 AD, k = 3 and the mask is 0x0F, leaving
      // 4; the next two bytes make 0x138 and then 0x4E2D.
      cp = *p & (0x7F >> k);
      for (uint32_t i = 1; i < k; i++) {
        // The final zero fails this test as well, so a sequence cut short is not read past the
        // end.
        if ((p[i] & 0xC0) != 0x80) return 3;
        cp = cp << 6 | (p[i] & 0x3F);
      }
    }
    if ((cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF)) return 1;
    // Kana does not end the scan, since an ideograph may still follow and decide for 1. It
    // replaces an earlier 3, but a later character of class 3 does not replace it.
    if (cp >= 0x3040 && cp <= 0x30FF) cls = 2;
    else if (cp >= 0x370 && cls == 0) cls = 3;
    p += k;
  }
  return cls;
}

YNKFreetypeFont *paragraph_face(const YNKTextDesign *design, const char *utf8) {
  YNKFreetypeFont *face = role_face(design, utf8);
  if (face != nullptr) return face;
  if (!text.use_system || utf8 == nullptr || *utf8 == 0) return pinned(nullptr);
  uint32_t cls = script_class(utf8);
  if (text.script[cls] == nullptr && !text.script_tried[cls]) {
    // The system is asked once for each class, with the first text that comes. Later texts of the
    // class get that face only if it covers them, hence the test below.
    text.script_tried[cls] = 1;
    char err[QUORL_MESSAGE_SIZE];
    text.script[cls] = ynk_freetype_font_for_text(utf8, err);
    if (text.verbose)
      std::fprintf(stderr, "[quorl-text] script %u <- %.16s : %s\n", cls, utf8,
                   text.script[cls] != nullptr ? "system" : err);
  }
  if (text.script[cls] != nullptr && ynk_freetype_covers(text.script[cls], utf8)) return text.script[cls];
  if (text.verbose) std::fprintf(stderr, "[quorl-text] script %u does not cover %.16s; pinned\n", cls, utf8);
  return pinned(nullptr);
}

void release_locale_faces() {
  // Held faces are parked rather than freed, so a call under way can go on using them.
  for (RingSlot &s : text.ring) empty_slot(&s);
}

}  // namespace qtext

using qtext::text;

int quorl_text_configure(const QuorlTextConfig *config, char *err) {
  err = qtext::err_or_own(err);
  err[0] = 0;
  text.revision++;
  // The loaded faces came from the old paths; if they stayed, the functions above would go on
  // answering them under the new configuration.
  quorl_text_release();
  qtext::free_string(&text.face_path);
  qtext::free_string(&text.system_face);
  qtext::free_string(&text.language);
  qtext::free_string(&text.fallback_path);
  qtext::free_string(&text.regular_path);
  qtext::free_string(&text.mono_path);
  if (config == nullptr || config->face_path == nullptr || config->face_path[0] == 0)
    return quorl_message_fail(err, "no face_path: the pinned face is the fallback for every path");
  int ok = 1;
  text.face_path = qtext::copy_string(config->face_path, &ok);
  text.system_face = qtext::copy_string(config->system_face, &ok);
  text.language = qtext::copy_string(config->language, &ok);
  text.fallback_path = qtext::copy_string(config->fallback_path, &ok);
  text.regular_path = qtext::copy_string(config->regular_path, &ok);
  text.mono_path = qtext::copy_string(config->mono_path, &ok);
  text.synthetic_weight = config->synthetic_weight;
  text.use_system = config->use_system;
  text.verbose = config->verbose;
  if (!ok) return quorl_message_fail(err, "out of memory");
  // Installed before the pinned face is tried, so the hooks are in place even when that load
  // fails.
  quorl_ui_paragraph_height_hook(qtext::installed_paragraph_height);
  quorl_ui_paragraph_revision_hook(quorl_text_revision);
  // Loads the face now, so a bad path is reported by this call and not at the first drawing.
  return qtext::pinned(err) != nullptr;
}

// Clearing the tried flags lets faces that failed be tried again. The paths, the registry and the
// locale stay, so later requests reload what they need.
void quorl_text_release(void) {
  ynk_glyph_cache_clear();
  qtext::release_locale_faces();
  qtext::free_face(&text.pinned);
  qtext::free_face(&text.fallback);
  text.fallback_tried = 0;
  qtext::free_face(&text.regular);
  text.regular_tried = 0;
  qtext::free_face(&text.mono);
  text.mono_tried = 0;
  for (uint32_t c = 0; c < qtext::SCRIPT_CLASSES; c++) {
    qtext::free_face(&text.script[c]);
    text.script_tried[c] = 0;
  }
}

int quorl_text_set_fonts(const QuorlTextFontEntry *entries, size_t count, char *err) {
  err = qtext::err_or_own(err);
  // A null list with a count of 0 is accepted and empties the registry.
  if (count > QUORL_TEXT_REGISTRY_MAX || (entries == nullptr && count > 0))
    return quorl_message_fail(err, "at most %d faces, and a list to read them from", (int)QUORL_TEXT_REGISTRY_MAX);
  for (size_t i = 0; i < count; i++)
    if (entries[i].id == nullptr || entries[i].id[0] == 0 || entries[i].path == nullptr || entries[i].path[0] == 0)
      return quorl_message_fail(err, "face %zu has no id or no path", i);
  // Copied aside first, so that running out of memory keeps the old registry.
  qtext::FontEntry fresh[qtext::REGISTRY_MAX] = {};
  int ok = 1;
  for (size_t i = 0; i < count; i++) {
    fresh[i].id = qtext::copy_string(entries[i].id, &ok);
    fresh[i].path = qtext::copy_string(entries[i].path, &ok);
    fresh[i].fallback = qtext::copy_optional(entries[i].fallback, &ok);
    fresh[i].bold = qtext::copy_optional(entries[i].bold, &ok);
    fresh[i].italic = qtext::copy_optional(entries[i].italic, &ok);
    fresh[i].mono = qtext::copy_optional(entries[i].mono, &ok);
  }
  if (!ok) {
    // The copying loop runs to its end even after a failure, so the strings that failed are null
    // here and freeing them does nothing.
    for (size_t i = 0; i < count; i++) qtext::free_entry(&fresh[i]);
    return quorl_message_fail(err, "out of memory");
  }
  for (uint32_t i = 0; i < text.registry_count; i++) qtext::free_entry(&text.registry[i]);
  // The same id may now name another file, so no face loaded under the old registry may stay in
  // the ring.
  qtext::release_locale_faces();
  // Ownership of the strings moves with the copy, so fresh is not freed. Copying the whole array
  // also clears the places beyond count.
  for (size_t i = 0; i < qtext::REGISTRY_MAX; i++) text.registry[i] = fresh[i];
  text.registry_count = (uint32_t)count;
  text.revision++;
  err[0] = 0;
  return 1;
}

int quorl_text_set_font_registry(const char *json, size_t length, const char *folder, char *err) {
  err = qtext::err_or_own(err);
  cJSON *root = json != nullptr ? cJSON_ParseWithLength(json, length) : nullptr;
  const cJSON *fonts = cJSON_GetObjectItemCaseSensitive(root, "fonts");
  // Unparsable text leaves root null, and cJSON then answers null for the member, so the array
  // test catches that too.
  if (!cJSON_IsArray(fonts) || cJSON_GetArraySize(fonts) > (int)QUORL_TEXT_REGISTRY_MAX || folder == nullptr ||
      folder[0] == 0) {
    cJSON_Delete(root);
    return quorl_message_fail(err,
                              "a registry is {\"fonts\":[{\"id\":...,\"path\":...}]} with at most %d faces, read "
                              "from a directory",
                              (int)QUORL_TEXT_REGISTRY_MAX);
  }
  QuorlTextFontEntry entries[QUORL_TEXT_REGISTRY_MAX] = {};
  char joined[QUORL_TEXT_REGISTRY_MAX][QUORL_TEXT_JOINED_PATH_MAX];
  size_t count = 0;
  const cJSON *item;
  cJSON_ArrayForEach(item, fonts) {
    const char *id = qtext::string_member(item, "id");
    const char *path = qtext::string_member(item, "path");
    // One bad entry refuses the whole list before the registry is touched, so the old one stays in
    // use.
    if (id == nullptr || !qtext::file_name_ok(folder, path)) {
      cJSON_Delete(root);
      return quorl_message_fail(err, "a registry entry has no id, or a path that is not a file name under the directory");
    }
    // "folder/path", shorter than the room by the file-name rule.
    size_t f = std::strlen(folder), n = std::strlen(path);
    // Folder fonts and path a.ttf give fonts/a.ttf; n + 1 brings the final zero along.
    std::memcpy(joined[count], folder, f);
    joined[count][f] = '/';
    std::memcpy(joined[count] + f + 1, path, n + 1);
    entries[count] = QuorlTextFontEntry{id,
                                        joined[count],
                                        qtext::string_member(item, "fallback"),
                                        qtext::string_member(item, "bold"),
                                        qtext::string_member(item, "italic"),
                                        qtext::string_member(item, "mono")};
    count++;
  }
  // The entries point into joined and the parsed tree, so the tree may be deleted only after this
  // call has copied them.
  int ok = quorl_text_set_fonts(entries, count, err);
  cJSON_Delete(root);
  return ok;
}

int quorl_text_use_engine_fonts(const char *folder, char *err) {
  err = qtext::err_or_own(err);
  char file[QUORL_TEXT_REGISTRY_PATH_MAX];
  // snprintf answers the length it wanted, so a value of sizeof file or more means the name was
  // cut. A negative answer becomes huge in the cast and is refused as well.
  if (folder == nullptr || folder[0] == 0 ||
      (size_t)std::snprintf(file, sizeof file, "%s/registry.json", folder) >= sizeof file)
    return quorl_message_fail(err, "the fonts directory is missing or too long");
  FILE *f = std::fopen(file, "rb");
  long size = -1;
  if (f != nullptr && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  char *bytes = nullptr;
  size_t got = 0;
  // size is still -1 when the file did not open, so the seek is never reached with a null file.
  if (size >= 1 && (unsigned long)size <= QUORL_TEXT_REGISTRY_FILE_MAX && std::fseek(f, 0, SEEK_SET) == 0) {
    bytes = static_cast<char *>(std::malloc((size_t)size));
    if (bytes != nullptr) got = std::fread(bytes, 1, (size_t)size, f);
  }
  if (f != nullptr) std::fclose(f);
  if (bytes == nullptr || got != (size_t)size) {
    std::free(bytes);
    return quorl_message_fail(err, "%.200s could not be read", file);
  }
  int ok = quorl_text_set_font_registry(bytes, (size_t)size, folder, err);
  std::free(bytes);
  return ok;
}

void quorl_text_set_locale(const EngineLocale *locale) {
  // Only the pointer is kept, so the locale must live until another is set. Null returns to the
  // configured language and to font keys used as ids.
  text.locale = locale;
  text.revision++;
}

// Null when neither the system face nor the file loads; the next call tries again, since the
// pinned face has no tried flag.
YNKFreetypeFont *quorl_text_face(void) { return qtext::pinned(nullptr); }

YNKFreetypeFont *quorl_text_fallback_face(void) { return qtext::fallback_face(); }

void quorl_text_glyph_cache_budget(uint64_t bytes) { ynk_glyph_cache_configure(bytes); }

YNKGlyphStats quorl_text_glyph_cache_stats(void) { return ynk_glyph_cache_stats(); }
