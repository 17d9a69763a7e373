// Faces over the font backend and HarfBuzz: opening, coverage, the per-cluster system faces
// (a table of 16 kept for the process, then a small LRU of unheld faces, and remembered
// misses), and the face lists and descriptions of font data.
#include "text/ynk_freetype_font.h"

#include <hb-ot.h>

#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "text/ynk_font_system.h"
#include "text/ynk_freetype_internal.h"
#include "text/ynk_glyph_cache.h"
#include "text/ynk_text_metrics.h"

namespace {

const char kRefused[] = "Invalid or unsupported scalable font";

// One cluster and its face. Slots whose clusters the same system face covers share one face
// object (opened once); a face is freed when the last slot naming it goes and nobody holds it.
struct ClusterSlot {
  char text[YNK_CLUSTER_TEXT_MAX + 1];
  YNKFreetypeFont *face;  // owned with the other slots naming it; null when the slot is empty
  uint64_t source;        // hash of the face's file and index, to find a face to share
  uint64_t used;          // spare slots only: tick of the last answer
};

// A per-cluster face some caller holds: it is not freed while held, even once no slot names it.
struct ClusterHold {
  const YNKFreetypeFont *face;
  uint32_t count;
};

ClusterSlot ynk_cluster_faces[YNK_CLUSTER_FACES];       // filled in order, never reused
ClusterSlot cluster_spares[YNK_CLUSTER_SPARE_FACES];    // past the table, least recently used goes
char cluster_misses[YNK_CLUSTER_MISSES][YNK_CLUSTER_TEXT_MAX + 1];  // a ring of uncovered clusters
uint32_t miss_next = 0;
ClusterHold *cluster_holds = nullptr;  // grows as needed; entries with count 0 are free
uint32_t hold_capacity = 0;
uint64_t cluster_tick = 0;

// The common tail of every opening: wraps a backend face (owned from here on).
YNKFreetypeFont *adopt_backend(YNKFontBackend *backend, char *err) {
  if (backend == nullptr) return nullptr;
  YNKFreetypeFont *face = static_cast<YNKFreetypeFont *>(std::calloc(1, sizeof(YNKFreetypeFont)));
  if (face == nullptr) {
    ynk_font_backend_free(backend);
    quorl_message_fail(err, "%s", kRefused);
    return nullptr;
  }
  YNKFontBackendMetrics m;
  ynk_font_backend_metrics(backend, &m);
  face->backend = backend;
  face->upem = m.upem;
  face->ascent = m.ascent;
  face->descent = m.descent;
  face->hb_face = ynk_font_backend_hb_face(backend);
  face->hb_font = face->hb_face != nullptr ? hb_font_create(face->hb_face) : nullptr;
  if (face->hb_font == nullptr || face->hb_font == hb_font_get_empty()) {
    if (face->hb_font == hb_font_get_empty()) face->hb_font = nullptr;
    ynk_freetype_font_free(face);
    quorl_message_fail(err, "%s", kRefused);
    return nullptr;
  }
  hb_ot_font_set_funcs(face->hb_font);
  hb_font_set_scale(face->hb_font, (int)m.upem, (int)m.upem);
  if (err) err[0] = '\0';
  return face;
}

long face_index_of(long index) { return (long)((unsigned long)index % 65536ul); }

int same_text(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

void set_slot(ClusterSlot *slot, const char *cluster, YNKFreetypeFont *face, uint64_t source) {
  std::memcpy(slot->text, cluster, std::strlen(cluster) + 1);
  slot->face = face;
  slot->source = source;
  slot->used = ++cluster_tick;
}

template <typename Fn>
void each_slot(Fn fn) {
  for (ClusterSlot &s : ynk_cluster_faces) fn(s);
  for (ClusterSlot &s : cluster_spares) fn(s);
}

int named_by_a_slot(const YNKFreetypeFont *face) {
  int named = 0;
  each_slot([&](ClusterSlot &s) { named |= s.face == face; });
  return named;
}

ClusterHold *hold_of(const YNKFreetypeFont *face) {
  for (uint32_t i = 0; i < hold_capacity; i++)
    if (cluster_holds[i].count > 0 && cluster_holds[i].face == face) return &cluster_holds[i];
  return nullptr;
}

// A free hold entry, growing the table when none is; null on no memory.
ClusterHold *free_hold() {
  for (uint32_t i = 0; i < hold_capacity; i++)
    if (cluster_holds[i].count == 0) return &cluster_holds[i];
  uint32_t want = hold_capacity == 0 ? 16 : hold_capacity * 2;
  void *grown = std::realloc(cluster_holds, sizeof(ClusterHold) * want);
  if (grown == nullptr) return nullptr;
  cluster_holds = static_cast<ClusterHold *>(grown);
  for (uint32_t i = hold_capacity; i < want; i++) cluster_holds[i] = ClusterHold{};
  ClusterHold *first = &cluster_holds[hold_capacity];
  hold_capacity = want;
  return first;
}

// Keeps a per-cluster face: the first empty table slot, else an empty spare, else the least
// recently used spare; its old face is freed (through ynk_freetype_font_free) when no other
// slot names it and no caller holds it.
void keep_cluster_face(const char *cluster, YNKFreetypeFont *face, uint64_t source) {
  for (ClusterSlot &s : ynk_cluster_faces)
    if (s.face == nullptr) {
      set_slot(&s, cluster, face, source);
      return;
    }
  ClusterSlot *pick = nullptr;
  for (ClusterSlot &s : cluster_spares) {
    if (s.face == nullptr) {
      pick = &s;
      break;
    }
    if (pick == nullptr || s.used < pick->used) pick = &s;
  }
  YNKFreetypeFont *old = pick->face;
  set_slot(pick, cluster, face, source);
  if (old != nullptr && !named_by_a_slot(old) && hold_of(old) == nullptr) ynk_freetype_font_free(old);
}

// 1 when face has a glyph for every character of text, 0 when one lacks it (or bad
// arguments), -1 when HarfBuzz could not allocate.
int coverage(const YNKFreetypeFont *face, const char *text) {
  if (face == nullptr || text == nullptr) return 0;
  size_t length = std::strlen(text);
  if (length > YNK_COVER_TEXT_MAX) return 0;
  hb_buffer_t *buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text, (int)length, 0, (int)length);
  unsigned count = 0;
  const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
  int ok = 1;
  for (unsigned i = 0; i < count && ok; i++) {
    uint32_t cp = info[i].codepoint;  // before shaping the buffer holds code points
    if (cp == '\t' || cp == '\n' || cp == '\r') continue;
    if (ynk_font_backend_glyph(face->backend, cp) == 0) ok = 0;
  }
  if (ok && !hb_buffer_allocation_successful(buf)) ok = -1;
  hb_buffer_destroy(buf);
  return ok;
}

}  // namespace

YNKFreetypeFont *ynk_freetype_font_open(const char *path, long index, char *err) {
  quorl_message_fail(err, "%s", kRefused);
  if (path == nullptr || path[0] == '\0') return nullptr;
  return adopt_backend(ynk_font_backend_open_file(path, face_index_of(index), err), err);
}

YNKFreetypeFont *ynk_freetype_font_create(const void *bytes, size_t size, long index, char *err) {
  quorl_message_fail(err, "%s", kRefused);
  if (bytes == nullptr || size < 1 || size > YNK_FONT_BYTES_MAX) return nullptr;
  return adopt_backend(ynk_font_backend_open_bytes(bytes, size, face_index_of(index), err), err);
}

YNKFreetypeFont *ynk_freetype_font_borrow(const void *bytes, size_t size, long index, char *err) {
  return ynk_freetype_font_create(bytes, size, index, err);
}

YNKFreetypeFont *ynk_freetype_font_adopt(void *bytes, size_t size, long index, char *err) {
  quorl_message_fail(err, "%s", kRefused);
  if (bytes == nullptr || size < 1 || size > YNK_FONT_BYTES_MAX) {
    std::free(bytes);
    return nullptr;
  }
  return adopt_backend(ynk_font_backend_adopt_bytes(bytes, size, face_index_of(index), err), err);
}

YNKFreetypeFont *ynk_freetype_font_named(const char *name, char *err) {
  quorl_message_fail(err, "%s", kRefused);
  YNKSystemFace where;
  if (name == nullptr) return nullptr;
  size_t n = std::strlen(name);
  if (n < 1 || n >= YNK_FACE_NAME_MAX || !ynk_font_system_named(name, &where)) return nullptr;
  YNKFreetypeFont *face = ynk_freetype_font_open(where.file, where.index, err);
  // The file's own name must agree with fontconfig's record of it.
  if (face != nullptr && std::strcmp(ynk_font_backend_postscript_name(face->backend), name) != 0) {
    ynk_freetype_font_free(face);
    quorl_message_fail(err, "%s", kRefused);
    return nullptr;
  }
  return face;
}

YNKFreetypeFont *ynk_freetype_font_for_text(const char *text, char *err) {
  if (text == nullptr || text[0] == '\0') {
    quorl_message_fail(err, "no text to resolve a face for");
    return nullptr;
  }
  size_t length = std::strlen(text);
  for (size_t at = 0; at < length;) {
    uint32_t cp;
    size_t n = ynk_utf8_decode(text, length, at, &cp);
    if (n == 0) {
      quorl_message_fail(err, "text is not UTF-8");
      return nullptr;
    }
    at += n;
  }
  YNKSystemFace where;
  YNKFreetypeFont *face = nullptr;
  if (ynk_font_system_for_text(YNK_FONT_ROLE_UI_BOLD, text, length, &where) != 0)
    face = ynk_freetype_font_open(where.file, where.index, nullptr);
  if (face == nullptr) {
    quorl_message_fail(err, "the system offered no face for this text");
    return nullptr;
  }
  if (err) err[0] = '\0';
  return face;
}

YNKFreetypeFont *ynk_freetype_font_derive(const YNKFreetypeFont *, char *err) {
  quorl_message_fail(err, "a synthetic weight is drawn on the FreeType path only");
  return nullptr;
}

long ynk_freetype_weight_index(const char *, int, long index) { return index; }

void ynk_freetype_font_set_fallback(YNKFreetypeFont *face, YNKFreetypeFont *fallback) {
  if (face == nullptr) return;
  face->fallback = fallback == face ? nullptr : fallback;
}

void ynk_freetype_font_free(YNKFreetypeFont *face) {
  if (face == nullptr) return;
  ynk_glyph_cache_forget(face);
  ynk_freetype_paragraph_cache_drop(face);
  if (face->hb_font != nullptr) hb_font_destroy(face->hb_font);
  if (face->hb_face != nullptr) hb_face_destroy(face->hb_face);
  ynk_font_backend_free(face->backend);
  std::free(face);
}

int ynk_freetype_covers(const YNKFreetypeFont *face, const char *text) { return coverage(face, text) == 1; }

YNKFreetypeFont *ynk_freetype_cluster_face(YNKFreetypeFont *face, const char *cluster) {
  if (cluster == nullptr || cluster[0] == '\0') return face;
  if (face != nullptr && ynk_freetype_covers(face, cluster)) return face;
  if (std::strlen(cluster) > YNK_CLUSTER_TEXT_MAX) return nullptr;
  for (ClusterSlot &s : ynk_cluster_faces)
    if (s.face != nullptr && same_text(s.text, cluster)) return s.face;
  for (ClusterSlot &s : cluster_spares)
    if (s.face != nullptr && same_text(s.text, cluster)) {
      s.used = ++cluster_tick;
      return s.face;
    }
  for (const char *miss : cluster_misses)
    if (miss[0] != '\0' && same_text(miss, cluster)) return nullptr;
  // A miss is remembered only when it is the system's answer (no candidate covers the
  // cluster, or the one that claims to lacks the glyph), never after a failure to open or to
  // allocate, which the next call may not meet.
  YNKSystemFace where;
  int answer = ynk_font_system_for_text(YNK_FONT_ROLE_UI_BOLD, cluster, std::strlen(cluster), &where);
  uint64_t source = 0;
  YNKFreetypeFont *found = nullptr, *shared = nullptr;
  if (answer != 0) {
    int index = where.index;
    source = quorl_fnv64(quorl_fnv64(QUORL_FNV64_BASIS, where.file, std::strlen(where.file)), &index, sizeof index);
    each_slot([&](ClusterSlot &s) {
      if (shared == nullptr && s.face != nullptr && s.source == source) shared = s.face;
    });
    found = shared != nullptr ? shared : ynk_freetype_font_open(where.file, where.index, nullptr);
  }
  int definite = answer == 2;
  int covered = found != nullptr ? coverage(found, cluster) : 0;
  if (found != nullptr && covered != 1) {
    definite = covered == 0;
    if (found != shared) ynk_freetype_font_free(found);
    found = nullptr;
  }
  if (found == nullptr) {
    if (definite) {
      std::memcpy(cluster_misses[miss_next], cluster, std::strlen(cluster) + 1);
      miss_next = (miss_next + 1) % YNK_CLUSTER_MISSES;
    }
    return nullptr;
  }
  keep_cluster_face(cluster, found, source);
  return found;
}

int ynk_freetype_cluster_face_hold(const YNKFreetypeFont *face) {
  if (face == nullptr) return 1;
  ClusterHold *h = hold_of(face);
  if (h == nullptr) {
    int spare = 0;  // only faces the spares name can be evicted
    for (const ClusterSlot &s : cluster_spares) spare |= s.face == face;
    for (const ClusterSlot &s : ynk_cluster_faces) spare &= s.face != face;
    if (!spare) return 1;
    h = free_hold();
    if (h == nullptr) return 0;
    h->face = face;
  }
  h->count++;
  return 1;
}

void ynk_freetype_cluster_face_unhold(const YNKFreetypeFont *face) {
  ClusterHold *h = face != nullptr ? hold_of(face) : nullptr;
  if (h == nullptr || --h->count > 0) return;
  h->face = nullptr;
  if (!named_by_a_slot(face)) ynk_freetype_font_free(const_cast<YNKFreetypeFont *>(face));
}

void ynk_freetype_cluster_faces_release(void) {
  // Each shared face once: empty every slot naming it, then free it.
  each_slot([](ClusterSlot &s) {
    YNKFreetypeFont *face = s.face;
    if (face == nullptr) return;
    each_slot([face](ClusterSlot &t) {
      if (t.face == face) t = ClusterSlot{};
    });
    ClusterHold *h = hold_of(face);
    if (h != nullptr) *h = ClusterHold{};
    ynk_freetype_font_free(face);
  });
  // Held faces no slot names any more.
  for (uint32_t i = 0; i < hold_capacity; i++)
    if (cluster_holds[i].count > 0) ynk_freetype_font_free(const_cast<YNKFreetypeFont *>(cluster_holds[i].face));
  std::free(cluster_holds);
  cluster_holds = nullptr;
  hold_capacity = 0;
  std::memset(cluster_misses, 0, sizeof cluster_misses);
  miss_next = 0;
}

int ynk_freetype_face_index(const void *bytes, size_t size, const char *name, long *index) {
  if (name == nullptr || index == nullptr || name[0] == '\0') return 0;
  if (bytes == nullptr || size < 1 || size > YNK_FONT_BYTES_MAX) return 0;
  long count = ynk_font_backend_count(bytes, size);
  char found[YNK_FACE_NAME_MAX];
  for (long i = 0; i < count; i++)
    if (ynk_font_backend_name_at(bytes, size, i, found, sizeof found) && std::strcmp(found, name) == 0) {
      *index = i;
      return 1;
    }
  return 0;
}

int ynk_freetype_face_names(const void *bytes, size_t size, char *text, size_t text_size) {
  if (text == nullptr || text_size < 2) return 0;
  text[0] = '\0';
  if (bytes == nullptr || size < 1 || size > YNK_FONT_BYTES_MAX) return 0;
  long count = ynk_font_backend_count(bytes, size);
  size_t used = 0;
  int wrote = 0;
  char name[YNK_FACE_NAME_MAX];
  for (long i = 0; i < count; i++) {
    if (!ynk_font_backend_name_at(bytes, size, i, name, sizeof name)) continue;
    size_t sep = wrote ? 2 : 0, n = std::strlen(name);
    if (used + sep + n + 1 > text_size) break;
    if (sep) std::memcpy(text + used, ", ", 2);
    std::memcpy(text + used + sep, name, n + 1);
    used += sep + n;
    wrote = 1;
  }
  return wrote;
}

void ynk_freetype_describe(const void *bytes, size_t size, char *text, size_t text_size) {
  if (text == nullptr || text_size < 2) return;
  if (bytes == nullptr || size == 0) {
    quorl_message_plain(text, text_size, "no bytes (%zu)", size);
    return;
  }
  const unsigned char *b = static_cast<const unsigned char *>(bytes);
  char hex[4][3], chars[5];
  for (int i = 0; i < 4; i++) {
    if ((size_t)i < size) {
      quorl_message_plain(hex[i], sizeof hex[i], "%02x", b[i]);
      chars[i] = b[i] >= 0x20 && b[i] <= 0x7E ? (char)b[i] : '.';
    } else {
      std::memcpy(hex[i], "--", 3);
      chars[i] = '.';
    }
  }
  chars[4] = '\0';
  long faces = size <= YNK_FONT_BYTES_MAX ? ynk_font_backend_count(bytes, size) : 0;
  quorl_message_plain(text, text_size, "%zu bytes, starts %s %s %s %s (%s), FreeType read %ld faces", size, hex[0],
                      hex[1], hex[2], hex[3], chars, faces);
}
