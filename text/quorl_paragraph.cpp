// The paragraph engine: document reading, face runs from styled runs, shrink-to-fit over the
// breaker (each step through its paragraph cache, the accepted result of a shrunk paragraph
// kept in a small memo), alignment, and hit testing both ways.
#include "text/quorl_paragraph.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "text/quorl_paragraph_internal.h"
#include "text/ynk_freetype_internal.h"
#include "text/ynk_text_design_json.h"

namespace {

const char kInvalidLayout[] = "Invalid paragraph layout";
const char kInvalidDocument[] = "Invalid paragraph document";

bool finite_in(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// Line breaks in text[from, to): LF, CR and CR LF each count once.
uint32_t breaks_between(const char *text, size_t from, size_t to) {
  uint32_t n = 0;
  for (size_t i = from; i < to; i++) {
    if (text[i] == '\n') {
      n++;
    } else if (text[i] == '\r') {
      n++;
      if (i + 1 < to && text[i + 1] == '\n') i++;
    }
  }
  return n;
}

uint32_t cluster_end(const YNKParagraphCluster &c) { return c.start + c.length; }

// Index of the last cluster that ends at or before b, or -1.
long last_ending_by(const YNKFreetypeParagraph *p, uint32_t b) {
  long lo = 0, hi = (long)p->count;  // first cluster ending after b lies in [lo, hi]
  while (lo < hi) {
    long mid = lo + (hi - lo) / 2;
    if (cluster_end(p->clusters[mid]) <= b) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

// The line of a byte that no cluster holds.
uint32_t line_of_gap(const YNKFreetypeParagraph *p, const char *text, uint32_t b) {
  if (p->count > 0 && b >= cluster_end(p->clusters[0])) {
    const YNKParagraphCluster &c = p->clusters[last_ending_by(p, b)];
    return c.line + breaks_between(text, cluster_end(c), b);
  }
  return breaks_between(text, 0, b);
}

// Picks each character's face from the runs covering its first byte and joins neighbours of one
// face. Characters past the run room fall back to the base face.
uint32_t face_runs(const char *text, size_t length, const QuorlParagraphOptions *o, YNKFaceRun *out) {
  uint32_t count = 0;
  for (size_t i = 0; i < length;) {
    size_t n = 1;
    while (i + n < length && ((unsigned char)text[i + n] & 0xC0) == 0x80) n++;
    uint32_t flags = 0;
    for (uint32_t r = 0; r < o->run_count; r++)
      if (o->runs[r].start <= i && i < o->runs[r].end) flags |= o->runs[r].flags;
    YNKFreetypeFont *face = nullptr;
    if ((flags & QUORL_RUN_CODE) && o->mono_face != nullptr) face = o->mono_face;
    else if ((flags & QUORL_RUN_BOLD) && o->bold_face != nullptr) face = o->bold_face;
    else if ((flags & QUORL_RUN_ITALIC) && o->italic_face != nullptr) face = o->italic_face;
    if (face != nullptr) {
      if (count > 0 && out[count - 1].face == face && out[count - 1].end == i) {
        out[count - 1].end = (uint32_t)(i + n);
      } else if (count < YNK_BREAKER_RUNS_MAX) {
        out[count++] = {(uint32_t)i, (uint32_t)(i + n), face};
      }
    }
    i += n;
  }
  return count;
}

// Moves each line right by its whole free room (right alignment).
void align_right(YNKFreetypeParagraph *p, double width) {
  for (uint32_t i = 0; i < p->count;) {
    uint32_t j = i;
    while (j + 1 < p->count && p->clusters[j + 1].line == p->clusters[i].line) j++;
    const YNKParagraphCluster &last = p->clusters[j];
    double shift = std::fmax(width - (last.x + last.advance), 0);
    for (uint32_t k = i; k <= j; k++) p->clusters[k].x += shift;
    i = j + 1;
  }
}

// ---- The shrink memo ----------------------------------------------------------------------
// Shrinking from a large size lays one paragraph out at hundreds of sizes, more than the
// breaker's direct-mapped cache keeps apart, so a repeat frame would run the breaker again for
// most steps. The memo keeps, for a few paragraphs that had to shrink, the accepted size, the
// aligned layout and the metrics, keyed by every input of the layout: the text, the language,
// the faces (each with its fallback chain, as the breaker cache names them), the face runs and
// every number and flag that steers breaking, shrinking and alignment. An entry is stale once
// the breaker cache's epoch moves on (a face was freed or the cache emptied).

// The numbers and flags of one layout, compared bit for bit.
struct MemoNumbers {
  double width, height, font_size, min_font_size, shrink_step, line_height, tracking;
  uint32_t align, scroll;
};
static_assert(sizeof(MemoNumbers) == 7 * sizeof(double) + 2 * sizeof(uint32_t), "no padding in the memo key");

struct MemoEntry {
  int used;
  uint64_t epoch;  // the breaker cache's epoch when stored
  uint64_t stamp;  // last use; the oldest entry makes room
  uint64_t key;
  char *text;      // owned, NUL-terminated
  size_t text_length;
  char *language;  // owned; null for no language
  MemoNumbers numbers;
  uint32_t face_count;
  const YNKFreetypeFont *faces[YNK_PARAGRAPH_CACHE_FACES_MAX];
  YNKFaceRun *runs;  // owned
  uint32_t run_count;
  YNKFreetypeParagraph paragraph;  // aligned, own clusters
  QuorlParagraphMetrics metrics;
};

// One lookup's key data, pointing into the caller's arguments.
struct MemoKey {
  uint64_t key;
  const char *text;
  size_t text_length;
  const char *language;
  MemoNumbers numbers;
  uint32_t face_count;
  const YNKFreetypeFont *faces[YNK_PARAGRAPH_CACHE_FACES_MAX];
  const YNKFaceRun *runs;
  uint32_t run_count;
};

MemoEntry memo[QUORL_PARAGRAPH_MEMO_SLOTS];
uint64_t memo_hits = 0, memo_misses = 0, memo_clock = 0;

void memo_clear(MemoEntry *e) {
  std::free(e->text);
  std::free(e->language);
  std::free(e->runs);
  std::free(e->paragraph.clusters);
  *e = MemoEntry{};
}

// Frees the entries made before the breaker cache last moved on.
void memo_sweep(uint64_t epoch) {
  for (MemoEntry &e : memo)
    if (e.used && e.epoch != epoch) memo_clear(&e);
}

// Fills the key data; 0 when the faces are too many to name (the memo is not used).
int memo_key(MemoKey *k, const YNKFreetypeFont *face, const YNKFaceRun *runs, uint32_t count, const char *text,
             size_t length, const char *language, const QuorlParagraphOptions *o) {
  *k = MemoKey{};
  k->text = text;
  k->text_length = length;
  k->language = language;
  k->numbers = {o->width,       o->height,     o->font_size, o->min_font_size, o->shrink_step,
                o->line_height, o->tracking,   o->align,     o->scroll != 0 ? 1u : 0u};
  k->runs = runs;
  k->run_count = count;
  if (!ynk_paragraph_cache_faces(face, k->faces, &k->face_count)) return 0;
  for (uint32_t r = 0; r < count; r++)
    if (!ynk_paragraph_cache_faces(runs[r].face, k->faces, &k->face_count)) return 0;
  // The text's bytes are compared, not hashed: hashing 16 KiB would double the cost of a layout
  // the breaker cache answers.
  uint64_t h = quorl_fnv64(QUORL_FNV64_BASIS, &length, sizeof length);
  uint8_t has_language = language != nullptr;
  h = quorl_fnv64(h, &has_language, 1);
  if (language != nullptr) h = quorl_fnv64(h, language, std::strlen(language));
  h = quorl_fnv64(h, &k->numbers, sizeof k->numbers);
  h = quorl_fnv64(h, k->faces, sizeof(k->faces[0]) * k->face_count);
  if (count > 0) h = quorl_fnv64(h, runs, sizeof(YNKFaceRun) * count);
  k->key = h;
  return 1;
}

bool memo_same(const MemoEntry &e, const MemoKey &k) {
  if (!e.used || e.key != k.key || e.text_length != k.text_length || e.face_count != k.face_count ||
      e.run_count != k.run_count || (e.language == nullptr) != (k.language == nullptr))
    return false;
  if (e.language != nullptr && std::strcmp(e.language, k.language) != 0) return false;
  if (std::memcmp(&e.numbers, &k.numbers, sizeof k.numbers) != 0) return false;
  if (std::memcmp(e.faces, k.faces, sizeof(k.faces[0]) * k.face_count) != 0) return false;
  for (uint32_t r = 0; r < k.run_count; r++)
    if (e.runs[r].start != k.runs[r].start || e.runs[r].end != k.runs[r].end || e.runs[r].face != k.runs[r].face)
      return false;
  return std::memcmp(e.text, k.text, k.text_length) == 0;
}

YNKParagraphCluster *copy_clusters(const YNKFreetypeParagraph &p) {
  size_t bytes = sizeof(YNKParagraphCluster) * p.count;
  auto *c = static_cast<YNKParagraphCluster *>(std::malloc(bytes > 0 ? bytes : 1));
  if (c != nullptr && bytes > 0) std::memcpy(c, p.clusters, bytes);
  return c;
}

// 1 with a fresh copy of the remembered layout in *p and *m; 0 when not remembered (or the copy
// could not be made, in which case the caller lays out as usual).
int memo_find(const MemoKey &k, YNKFreetypeParagraph *p, QuorlParagraphMetrics *m) {
  for (MemoEntry &e : memo) {
    if (!memo_same(e, k)) continue;
    YNKParagraphCluster *clusters = copy_clusters(e.paragraph);
    if (clusters == nullptr) return 0;
    *p = e.paragraph;
    p->clusters = clusters;
    *m = e.metrics;
    e.stamp = ++memo_clock;
    memo_hits++;
    return 1;
  }
  memo_misses++;
  return 0;
}

// Remembers an accepted layout in a free entry or in place of the least recently used one. A
// copy that cannot be made leaves the entry empty.
void memo_store(const MemoKey &k, uint64_t epoch, const YNKFreetypeParagraph &p, const QuorlParagraphMetrics &m) {
  MemoEntry *e = &memo[0];
  for (MemoEntry &c : memo) {
    if (!c.used) {
      e = &c;
      break;
    }
    if (c.stamp < e->stamp) e = &c;
  }
  memo_clear(e);
  size_t language_bytes = k.language != nullptr ? std::strlen(k.language) + 1 : 0;
  e->text = static_cast<char *>(std::malloc(k.text_length + 1));
  e->language = k.language != nullptr ? static_cast<char *>(std::malloc(language_bytes)) : nullptr;
  e->runs = k.run_count > 0 ? static_cast<YNKFaceRun *>(std::malloc(sizeof(YNKFaceRun) * k.run_count)) : nullptr;
  e->paragraph = p;
  e->paragraph.clusters = copy_clusters(p);
  if (e->text == nullptr || (k.language != nullptr && e->language == nullptr) ||
      (k.run_count > 0 && e->runs == nullptr) || e->paragraph.clusters == nullptr) {
    memo_clear(e);
    return;
  }
  std::memcpy(e->text, k.text, k.text_length);
  e->text[k.text_length] = '\0';
  if (k.language != nullptr) std::memcpy(e->language, k.language, language_bytes);
  if (k.run_count > 0) std::memcpy(e->runs, k.runs, sizeof(YNKFaceRun) * k.run_count);
  std::memcpy(e->faces, k.faces, sizeof(k.faces[0]) * k.face_count);
  e->face_count = k.face_count;
  e->run_count = k.run_count;
  e->text_length = k.text_length;
  e->numbers = k.numbers;
  e->metrics = m;
  e->key = k.key;
  e->epoch = epoch;
  e->stamp = ++memo_clock;
  e->used = 1;
}

double number_of(const cJSON *item) { return cJSON_IsNumber(item) ? item->valuedouble : NAN; }

// Steps 2 and 3 of reading: the members and their values, into *out.
int read_document(const cJSON *root, QuorlParagraphDocument *out) {
  static const char *const names[] = {"version", "type", "text", "language", "width", "height",
                                      "fontSize", "minFontSize", "shrinkStep", "align", "style"};
  const cJSON *found[11] = {};
  if (!cJSON_IsObject(root) || !unique(root)) return 0;
  for (const cJSON *m = root->child; m != nullptr; m = m->next) {
    int known = 0;
    for (int i = 0; i < 11 && !known; i++) {
      if (m->string != nullptr && std::strcmp(m->string, names[i]) == 0) {
        found[i] = m;
        known = 1;
      }
    }
    if (!known) return 0;
  }
  for (const cJSON *m : found)
    if (m == nullptr) return 0;
  if (number_of(found[0]) != 1) return 0;
  if (!cJSON_IsString(found[1]) || std::strcmp(found[1]->valuestring, "paragraph") != 0) return 0;
  if (!cJSON_IsString(found[2]) || !cJSON_IsString(found[3]) || !cJSON_IsString(found[9]) ||
      !cJSON_IsObject(found[10]))
    return 0;
  size_t text_length = std::strlen(found[2]->valuestring), language_length = std::strlen(found[3]->valuestring);
  if (text_length < 1 || text_length > QUORL_PARAGRAPH_DOCUMENT_TEXT_MAX) return 0;
  if (language_length < 1 || language_length > QUORL_PARAGRAPH_LANGUAGE_MAX) return 0;
  static const char *const aligns[] = {"left", "center", "right"};
  uint32_t align = 3;
  for (uint32_t i = 0; i < 3; i++)
    if (std::strcmp(found[9]->valuestring, aligns[i]) == 0) align = i;
  if (align == 3) return 0;
  QuorlParagraphOptions o = {};
  o.width = number_of(found[4]);
  o.height = number_of(found[5]);
  o.font_size = number_of(found[6]);
  o.min_font_size = number_of(found[7]);
  o.shrink_step = number_of(found[8]);
  o.align = align;
  if (!quorl_paragraph_options_valid(&o)) return 0;
  char *style = cJSON_PrintUnformatted(found[10]);
  if (style == nullptr) return 0;
  YNKTextDesign design;
  int parsed = ynk_text_design_parse(style, std::strlen(style), &design, nullptr, 0, 1);
  cJSON_free(style);
  if (!parsed) return 0;
  out->options = o;
  out->design = design;
  std::memcpy(out->text, found[2]->valuestring, text_length + 1);
  std::memcpy(out->language, found[3]->valuestring, language_length + 1);
  return 1;
}

}  // namespace

int quorl_paragraph_options_valid(const QuorlParagraphOptions *o) {
  if (o == nullptr) return 0;
  if (!std::isfinite(o->width) || !(o->width > 0) || o->width > QUORL_PARAGRAPH_BOX_MAX) return 0;
  if (!std::isfinite(o->height) || !(o->height > 0) || o->height > QUORL_PARAGRAPH_BOX_MAX) return 0;
  if (!finite_in(o->font_size, QUORL_PARAGRAPH_SIZE_MIN, QUORL_PARAGRAPH_SIZE_MAX)) return 0;
  if (!finite_in(o->min_font_size, QUORL_PARAGRAPH_SIZE_MIN, o->font_size)) return 0;
  if (!finite_in(o->shrink_step, 0.25, 256) || o->align > 2) return 0;
  return !o->scroll || finite_in(o->scroll_y, 0, QUORL_PARAGRAPH_SCROLL_MAX);
}

int unique(const cJSON *node) {
  if (node == nullptr) return 0;
  for (const cJSON *child = node->child; child != nullptr; child = child->next) {
    if (cJSON_IsObject(node) && child->string != nullptr)
      for (const cJSON *later = child->next; later != nullptr; later = later->next)
        if (later->string != nullptr && std::strcmp(later->string, child->string) == 0) return 0;
    if (!unique(child)) return 0;
  }
  return 1;
}

int quorl_paragraph_parse(const char *json, size_t length, QuorlParagraphDocument *out, char *err) {
  if (out == nullptr || json == nullptr || length < 1 || length > QUORL_PARAGRAPH_DOCUMENT_MAX)
    return quorl_message_fail(err, "Invalid paragraph input");
  const char *end = nullptr;
  cJSON *root = cJSON_ParseWithLengthOpts(json, length, &end, 0);
  int ok = root != nullptr && end != nullptr;
  for (const char *p = end; ok && p < json + length; p++) ok = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r';
  QuorlParagraphDocument *doc = ok ? static_cast<QuorlParagraphDocument *>(std::calloc(1, sizeof *doc)) : nullptr;
  ok = doc != nullptr && read_document(root, doc);
  cJSON_Delete(root);
  if (ok) std::memcpy(out, doc, sizeof *doc);
  std::free(doc);
  if (!ok) return quorl_message_fail(err, kInvalidDocument);
  if (err != nullptr) err[0] = '\0';
  return 1;
}

int quorl_paragraph_layout(YNKFreetypeFont *face, const char *text, const char *language,
                           const QuorlParagraphOptions *o, YNKFreetypeParagraph *paragraph,
                           QuorlParagraphMetrics *metrics, char *err) {
  if (face == nullptr || text == nullptr || paragraph == nullptr || metrics == nullptr ||
      !quorl_paragraph_options_valid(o) || (o->run_count > 0 && o->runs == nullptr))
    return quorl_message_fail(err, kInvalidLayout);
  *paragraph = YNKFreetypeParagraph{};
  *metrics = QuorlParagraphMetrics{};
  size_t length = std::strlen(text);
  if (length == 0) {
    double L = std::ceil(o->font_size * (o->line_height > 0 ? o->line_height : 1.25));
    paragraph->lines = 1;
    paragraph->height = L;
    paragraph->line_height = L;
    *metrics = {o->font_size, 0, L, 1, (uint32_t)(!o->scroll && L > o->height), 0, 0, 0, 0};
    if (err != nullptr) err[0] = '\0';
    return 1;
  }
  YNKFaceRun *runs = nullptr;
  uint32_t count = 0;
  if (o->run_count > 0 && (o->bold_face != nullptr || o->mono_face != nullptr || o->italic_face != nullptr)) {
    runs = static_cast<YNKFaceRun *>(std::malloc(sizeof(YNKFaceRun) * YNK_BREAKER_RUNS_MAX));
    if (runs == nullptr) return quorl_message_fail(err, "Paragraph shaping failed");
    count = face_runs(text, length, o, runs);
  }
  uint64_t epoch = ynk_freetype_paragraph_cache_epoch();
  memo_sweep(epoch);
  MemoKey key;
  int memoised = memo_key(&key, face, runs, count, text, length, language, o);
  if (memoised && memo_find(key, paragraph, metrics)) {
    std::free(runs);
    if (err != nullptr) err[0] = '\0';
    return 1;
  }
  double s = o->font_size;
  YNKFreetypeParagraph p;
  for (;;) {
    if (!ynk_freetype_paragraph_faces(face, runs, count, text, language, &p, s, o->width, o->line_height,
                                      o->tracking)) {
      std::free(runs);
      return quorl_message_fail(err, "Paragraph shaping failed");
    }
    if (o->scroll || (p.height <= o->height && p.width <= o->width) || s <= o->min_font_size) break;
    ynk_freetype_paragraph_free(&p);
    s = std::fmax(o->min_font_size, s - o->shrink_step);
  }
  if (o->align == 1) ynk_freetype_paragraph_center(&p, o->width);
  else if (o->align == 2) align_right(&p, o->width);
  metrics->font_size = s;
  metrics->width = p.width;
  metrics->height = p.height;
  metrics->lines = p.lines;
  metrics->overflow = p.width > o->width || (!o->scroll && p.height > o->height);
  // A layout taken at its first size is one cache lookup already; only shrunk ones are kept.
  if (memoised && s != o->font_size) memo_store(key, epoch, p, *metrics);
  std::free(runs);
  *paragraph = p;
  if (err != nullptr) err[0] = '\0';
  return 1;
}

int quorl_paragraph_caret_box(const YNKFreetypeParagraph *p, const char *text, uint32_t b, double *x, double *y,
                              double *height, double F) {
  if (p == nullptr || text == nullptr || x == nullptr || y == nullptr || height == nullptr) return 0;
  if (b > std::strlen(text) || (p->count > 0 && p->clusters == nullptr)) return 0;
  double h = p->line_height != 0 ? p->line_height : F;
  long at = last_ending_by(p, b) + 1;  // the first cluster ending after b
  if (at < (long)p->count && p->clusters[at].start <= b) {
    const YNKParagraphCluster &c = p->clusters[at];
    if (c.start != b) return 0;
    *x = c.x;
    *y = c.baseline - F;
    *height = h;
    return 1;
  }
  uint32_t g = line_of_gap(p, text, b);
  *height = h;
  if (p->count == 0 || b < cluster_end(p->clusters[0])) {
    *x = 0;
    *y = h * g;
    return 1;
  }
  const YNKParagraphCluster &c = p->clusters[at - 1];
  if (c.line == g) {
    *x = c.x + c.advance;
    *y = c.baseline - F;
  } else {
    *x = 0;
    *y = h * g;
  }
  return 1;
}

int quorl_paragraph_offset_at(const YNKFreetypeParagraph *p, const char *text, int *offset, double x, double y,
                              double D) {
  if (p == nullptr || text == nullptr || offset == nullptr || (p->count > 0 && p->clusters == nullptr)) return 0;
  size_t length = std::strlen(text);
  double L = p->line_height != 0 ? p->line_height : D;
  uint32_t M = line_of_gap(p, text, (uint32_t)length);
  if (p->count > 0 && p->clusters[p->count - 1].line > M) M = p->clusters[p->count - 1].line;
  double q = y >= 0 && L > 0 ? std::floor(y / L) : 0;
  uint32_t k = !(q < M) ? M : (uint32_t)q;  // NaN and huge values land on the last line
  // The first cluster on line k or later.
  uint32_t lo = 0, hi = p->count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (p->clusters[mid].line < k) lo = mid + 1;
    else hi = mid;
  }
  if (lo < p->count && p->clusters[lo].line == k) {
    uint32_t i = lo;
    if (x < p->clusters[i].x) {
      *offset = (int)p->clusters[i].start;
      return 1;
    }
    for (; i < p->count && p->clusters[i].line == k; i++) {
      const YNKParagraphCluster &c = p->clusters[i];
      if (x < c.x) {
        *offset = (int)c.start;  // between the previous cluster and this one
        return 1;
      }
      if (x < c.x + c.advance) {
        *offset = (int)(x < c.x + c.advance / 2 ? c.start : cluster_end(c));
        return 1;
      }
    }
    *offset = (int)cluster_end(p->clusters[i - 1]);
    return 1;
  }
  // A line without clusters: walk the breaks from the last cluster on an earlier line.
  size_t at = 0;
  uint32_t line = 0;
  if (lo > 0) {
    at = cluster_end(p->clusters[lo - 1]);
    line = p->clusters[lo - 1].line;
  }
  while (line < k && at < length) {
    if (text[at] == '\n') {
      line++;
    } else if (text[at] == '\r') {
      line++;
      if (at + 1 < length && text[at + 1] == '\n') at++;
    }
    at++;
  }
  *offset = (int)at;
  return 1;
}

QuorlParagraphMemoStats quorl_paragraph_memo_stats(void) {
  QuorlParagraphMemoStats st = {memo_hits, memo_misses, 0};
  uint64_t epoch = ynk_freetype_paragraph_cache_epoch();
  for (const MemoEntry &e : memo) st.entries += e.used && e.epoch == epoch ? 1 : 0;
  return st;
}
