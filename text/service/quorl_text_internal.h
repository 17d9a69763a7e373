// The text service's one process-wide state record and the face-choice operations that the
// configuration module and the hooks module share: the pinned, fallback, role, script and
// registry faces, the locale face ring, and the holds that keep a face a call still uses alive
// while a later lookup of the same call reuses its ring slot. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "documents/engine_locale.h"
#include "text/quorl_paragraph_types.h"
#include "text/ynk_freetype_font.h"
#include "text/ynk_text_design.h"

namespace qtext {

constexpr uint32_t REGISTRY_MAX = 32;   // faces a registry may describe
constexpr uint32_t RING_SLOTS = 8;      // registry faces kept loaded at once
constexpr uint32_t SCRIPT_CLASSES = 4;  // 0 Latin and below U+0370, 1 Han, 2 kana, 3 other
// Faces one call holds at once: the chain's first face, the chosen face and its three style
// siblings; nested measures release theirs before the next begins. Twice that for room.
constexpr uint32_t HOLDS_MAX = 16;

// One registry entry; every string is an owned copy, absent optional ones are null.
struct FontEntry {
  char *id;
  char *path;
  char *fallback;
  char *bold;
  char *italic;
  char *mono;
};

struct RingSlot {
  char *id;               // owned copy of the registry id loaded here, null when empty
  // Owned; null when the slot is empty or the load failed (not tried again while the slot
  // keeps the id).
  YNKFreetypeFont *face;
};

// A face some call still uses. A ring slot reused while its face is held parks the face (and
// its id) here; the last release frees it.
struct Hold {
  YNKFreetypeFont *face;  // null for a free entry
  uint32_t count;
  uint32_t parked;        // 1: no ring slot owns the face any more; freed at count 0
  char *id;               // the parked face's registry id (owned), for sibling lookups
};

struct State {
  // Configuration copies (null stays null, empty stays empty).
  char *face_path;
  char *system_face;
  char *language;
  char *fallback_path;
  char *regular_path;
  char *mono_path;
  double synthetic_weight;
  uint32_t use_system;
  uint32_t verbose;

  YNKFreetypeFont *pinned;
  YNKFreetypeFont *fallback;
  uint32_t fallback_tried;
  YNKFreetypeFont *regular;
  uint32_t regular_tried;
  YNKFreetypeFont *mono;
  uint32_t mono_tried;
  YNKFreetypeFont *script[SCRIPT_CLASSES];
  uint32_t script_tried[SCRIPT_CLASSES];

  FontEntry registry[REGISTRY_MAX];
  uint32_t registry_count;

  RingSlot ring[RING_SLOTS];
  uint64_t ring_counter;  // only grows; the next slot taken is counter mod 8

  const EngineLocale *locale;  // not owned; null when none
  uint64_t revision;           // grows on configure, registry change and locale change

  Hold holds[HOLDS_MAX];
};

extern State text;

// The faces one call holds; released together by release_held (or the destructor).
struct Held {
  YNKFreetypeFont *faces[HOLDS_MAX];
  uint32_t count;
  Held() : faces{}, count(0) {}
  ~Held();
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
};

// Holds face for this call (null is ignored). 0 only when the hold table is full, which the
// bound above rules out; the face is then not held.
int hold(Held *held, YNKFreetypeFont *face);
void release_held(Held *held);

// Loads a face file: by path first, else from its bytes (at most 32 MiB). Null with the
// message in err (256 bytes, required).
YNKFreetypeFont *load_file(const char *path, char *err);

// The pinned face, loaded on first use (system face by name, else the file); null with the
// load's message in err (256 bytes or null) while it cannot load.
YNKFreetypeFont *pinned(char *err);
YNKFreetypeFont *fallback_face();
YNKFreetypeFont *regular_face();
YNKFreetypeFont *mono_face();

// The role face a design asks for (mono or regular), or null.
YNKFreetypeFont *role_face(const YNKTextDesign *design, const char *utf8);

// The registry face of entry index through the ring, or null when its load failed.
YNKFreetypeFont *registered_face(uint32_t index);

// The bold (0), italic (1) or mono (2) sibling of a registry face, or null.
YNKFreetypeFont *sibling_face(const YNKFreetypeFont *face, int kind);

// The registry face chosen by locale for the text, held in held; *language gets the language
// it draws with. Null when no registry face takes the text.
YNKFreetypeFont *locale_face(const char *font_key, const char *utf8, const char **language, Held *held);

// The face of a paragraph no registry face takes: role face, script face, else the pinned face
// (null when that cannot load).
YNKFreetypeFont *paragraph_face(const YNKTextDesign *design, const char *utf8);

// The configured language, else "zh-Hant".
const char *configured_language();

// The script class of a text (see SCRIPT_CLASSES).
uint32_t script_class(const char *utf8);

// The paragraph height hook (QuorlParagraphHeightHook) the configuration installs into the
// documents: 1 with the height in points, 0 without a message.
int installed_paragraph_height(const char *utf8, const char *font_key, const YNKTextDesign *design,
                               const QuorlParagraphRequest *request, double *height);

// The byte offset of utf8 at the document point (x, y) of a paragraph request whose content
// origin is (cx, cy) and whose design is design (scroll added); name words the failure. 0 with
// the pinned face's or the layout's message, or "the point could not be placed in %s".
int paragraph_offset(const char *utf8, const YNKTextDesign *design, const QuorlParagraphRequest *r, const char *name,
                     double cx, double cy, double x, double y, int *offset, char *err);

// The caret box of byte offset of utf8 in a paragraph request (content origin (cx, cy)): x, y
// (document points, scrolled), caret height, caret top in the content, content height, view
// height, scroll. 0 with the pinned face's or the layout's message, or "byte %u of %s is not
// where a caret can be".
int paragraph_caret(const char *utf8, const YNKTextDesign *design, const QuorlParagraphRequest *r, const char *name,
                    double cx, double cy, size_t offset, double box[7], char *err);

// Frees the ring's faces and ids (held faces stay parked until released).
void release_locale_faces();

}  // namespace qtext
