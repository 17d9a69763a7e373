// Shaping, measuring, the paragraph breaker and the paragraph cache.
//
// Sections: shaping and advances; measuring; the breaker; the paragraph cache; entries.
#include "text/ynk_freetype_shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "text/ynk_freetype_internal.h"

namespace {

// ---- Shaping and advances -------------------------------------------------------------------

const hb_feature_t kFeaturesOff[2] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

hb_buffer_t *shared_buffer = nullptr;  // reused by every measure and line position (never nested)

// Shapes bytes[0..length) left to right into the shared buffer, valid until the next call;
// null when HarfBuzz could not allocate.
hb_buffer_t *shape_metrics(const YNKFreetypeFont *face, const char *bytes, size_t length, const char *language,
                           int features_off) {
  if (shared_buffer == nullptr) shared_buffer = hb_buffer_create();
  hb_buffer_t *buf = shared_buffer;
  // Clearing also resets direction, script and language, so a language set for one call does not
  // leak into the next, which may pass none.
  hb_buffer_clear_contents(buf);
  // Cluster values become byte offsets into bytes, which glyph_advance and position_line use to
  // find the character behind a glyph.
  hb_buffer_add_utf8(buf, bytes, (int)length, 0, (int)length);
  // Set before the guess, which fills in only what is still unset. Right-to-left scripts are
  // therefore also laid out left to right here.
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  if (language != nullptr && language[0] != '\0') hb_buffer_set_language(buf, hb_language_from_string(language, -1));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(face->hb_font, buf, features_off ? kFeaturesOff : nullptr, features_off ? 2 : 0);
  if (!hb_buffer_allocation_successful(buf)) {
    hb_buffer_destroy(buf);  // a failed buffer stays failed: start afresh next time
    shared_buffer = nullptr;
    return nullptr;
  }
  return buf;
}

// A glyph's advance in face units; a missing glyph takes the advance of the character's
// per-cluster face, converted to this face's units, when there is one.
double glyph_advance(const YNKFreetypeFont *face, const char *bytes, size_t length, const hb_glyph_info_t *info,
                     const hb_glyph_position_t *pos) {
  // After shaping, codepoint holds a glyph index, and 0 means the face has no glyph. The font's
  // scale is its upem, so advances are already in font units.
  if (info->codepoint != 0) return pos->x_advance;
  uint32_t cp;
  size_t n = ynk_utf8_decode(bytes, length, info->cluster, &cp);
  if (n == 0) return pos->x_advance;
  char one[5] = {0, 0, 0, 0, 0};
  std::memcpy(one, bytes + info->cluster, n);
  // The answer may be evicted by the next call there, so its advance is read at once and no
  // pointer is kept. The coverage test behind this call uses a buffer of its own, which leaves the
  // caller's info and pos arrays in the shared buffer intact.
  YNKFreetypeFont *other = ynk_freetype_cluster_face(const_cast<YNKFreetypeFont *>(face), one);
  hb_codepoint_t g;
  // Example: 600 units in a 1000-upem system face count as 600 * 2048 / 1000 = 1228.8 units of a
  // 2048-upem face, so the caller can scale every glyph by its own face's upem.
  if (other != nullptr && other != face && hb_font_get_nominal_glyph(other->hb_font, cp, &g))
    return hb_font_get_glyph_h_advance(other->hb_font, g) * face->upem / other->upem;
  return pos->x_advance;
}

// ---- Measuring ----------------------------------------------------------------------------

int size_ok(double size) { return std::isfinite(size) && size > 0 && size <= YNK_SHAPE_SIZE_MAX; }

// Shapes the bytes once, walks the glyphs in font units and scales to size at the end. On failure
// *out is left as it was. With bounds 0 the ink fields stay zero, which spares the box lookups
// when only the advance matters.
int measured(const YNKFreetypeFont *face, const char *bytes, size_t length, const char *language, int features_off,
             int bounds, YNKTextMetrics *out, double size) {
  if (face == nullptr || out == nullptr || !size_ok(size)) return 0;
  hb_buffer_t *buf = shape_metrics(face, bytes, length, language, features_off);
  if (buf == nullptr) return 0;
  unsigned count = 0;
  const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, nullptr);
  double pen_x = 0, pen_y = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int ink = 0;
  for (unsigned i = 0; i < count; i++) {
    double adv = pos[i].x_advance;
    if (info[i].codepoint == 0) {
      double a = glyph_advance(face, bytes, length, &info[i], &pos[i]);
      // A negative substitute advance is ignored and the shaped one kept.
      if (a >= 0) adv = a;
    }
    double box[4];
    // The box is left, bottom, width, height. Glyphs without area, such as a space, and missing
    // glyphs move the pen but add no ink.
    if (bounds && info[i].codepoint != 0 && ynk_font_backend_glyph_box(face->backend, info[i].codepoint, box) &&
        box[2] > 0 && box[3] > 0) {
      double left = pen_x + pos[i].x_offset + box[0], bottom = pen_y + pos[i].y_offset + box[1];
      double right = left + box[2], top = bottom + box[3];
      // The first inked glyph sets all four edges. Comparing it with the initial zeros would
      // stretch the box to the origin: a first left edge at 80 would wrongly stay 0.
      if (!ink || left < x0) x0 = left;
      if (!ink || bottom < y0) y0 = bottom;
      if (!ink || right > x1) x1 = right;
      if (!ink || top > y1) y1 = top;
      ink = 1;
    }
    pen_x += adv;
    pen_y += pos[i].y_advance;
  }
  // Example: size 16 over 2048 units per em gives 1/128, so an advance of 1024 units becomes 8.
  double scale = size / face->upem;
  *out = YNKTextMetrics{};
  out->advance = scale * pen_x;
  out->ascent = scale * face->ascent;
  // The face keeps descent negative below the baseline; the metrics report it with the sign
  // turned.
  out->descent = scale * -face->descent;
  if (ink) {
    out->ink_x = scale * x0;
    out->ink_y = scale * y0;
    out->ink_width = scale * (x1 - x0);
    out->ink_height = scale * (y1 - y0);
  }
  out->glyph_count = count;
  return 1;
}

// One stretch [start, end) that one face draws, as the runs split a range.
struct Piece {
  // Byte offsets into the whole text, not cluster indices.
  uint32_t start, end;
  const YNKFreetypeFont *face;
};

// Calls fn for each piece of [start, end) in order; 0 as soon as fn fails.
template <typename Fn>
int for_pieces(const YNKFreetypeFont *base, const YNKFaceRun *runs, uint32_t count, uint32_t start, uint32_t end,
               Fn fn) {
  // Needs runs sorted and without overlap, which paragraph_faces checks. Bytes that no run covers
  // go to base: range [0, 10) with one run [3, 6) yields [0, 3) base, [3, 6) run face, [6, 10)
  // base. An empty range calls nothing and succeeds.
  uint32_t at = start;
  for (uint32_t r = 0; r < count && at < end; r++) {
    // Runs cover the whole text while the range is often one line, so runs that ended earlier are
    // passed over. A run that began earlier is entered in its middle.
    if (runs[r].end <= at) continue;
    if (runs[r].start > at) {
      uint32_t stop = runs[r].start < end ? runs[r].start : end;
      if (!fn(Piece{at, stop, base})) return 0;
      at = stop;
    }
    if (at >= end) break;
    uint32_t stop = runs[r].end < end ? runs[r].end : end;
    if (!fn(Piece{at, stop, runs[r].face})) return 0;
    at = stop;
  }
  if (at < end && !fn(Piece{at, end, base})) return 0;
  return 1;
}

// Each piece is shaped on its own, so nothing kerns across a change of face. Ligatures are off, as
// in position_line, so the width tested for breaking is built like the width placed. *width is
// written only on success.
int span_advance(const YNKFreetypeFont *face, const YNKFaceRun *runs, uint32_t count, const char *text,
                 uint32_t start, uint32_t end, const char *language, double *width, double size) {
  double sum = 0;
  int ok = for_pieces(face, runs, count, start, end, [&](Piece p) {
    YNKTextMetrics m;
    if (!measured(p.face, text + p.start, p.end - p.start, language, 1, 0, &m, size)) return 0;
    sum += m.advance;
    return 1;
  });
  if (ok) *width = sum;
  return ok;
}

// ---- The breaker --------------------------------------------------------------------------

int no_start(uint32_t c) {
  // Closing marks that should not begin a line: line_end offers no break in front of them. A word
  // cut at the fitting limit for lack of any opportunity can still leave one at a line start.
  switch (c) {
    case '!': case ',': case '.': case ':': case ';': case '?':
    case 0x2019: case 0x201D: case 0x3001: case 0x3002: case 0x300D: case 0x300F:
    case 0xFF01: case 0xFF09: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F:
      return 1;
    default:
      return 0;
  }
}

int is_break(uint32_t c) { return c == '\n' || c == '\r'; }

// text, cstart and cchar are allocated and freed by paragraph_faces; the other pointers are
// borrowed from its caller. Positions in the breaker are cluster indices, turned into byte offsets
// through cstart.
struct Breaker {
  const YNKFreetypeFont *base;
  const YNKFaceRun *runs;
  uint32_t run_count;
  char *text;           // our copy, tabs turned to spaces
  uint32_t length;
  const char *language;
  double size, width, tracking_pt;
  uint32_t n;           // clusters
  uint32_t *cstart;     // n + 1 byte offsets (the last is the length)
  uint32_t *cchar;      // each cluster's first code point
};

// Whether clusters [j, m] fit the width; -1 when measuring failed.
int fits(const Breaker *b, uint32_t j, uint32_t m) {
  // m is inclusive and must be below n; cstart[m + 1] is then at worst the closing entry, the text
  // length.
  double w;
  if (!span_advance(b->base, b->runs, b->run_count, b->text, b->cstart[j], b->cstart[m + 1], b->language, &w, b->size))
    return -1;
  // Tracking is charged after every cluster, the last included. Three clusters of 10 with tracking
  // 1 need 33 here, though paragraph_faces reports that line as 32 wide.
  return w + b->tracking_pt * (m - j + 1) <= b->width ? 1 : 0;
}

// The fitting limit F for a line from j before the hard break H; 0 when measuring failed.
int fitting_limit(const Breaker *b, uint32_t j, uint32_t H, uint32_t *F) {
  if (H <= j + 1) {
    *F = H;
    return 1;
  }
  uint32_t lo = j + 1, hi = j + 2, step = 1;
  // Probes in doubling steps so that a short line in a long paragraph never measures the whole
  // paragraph. From j = 0 with H = 100 the probes are 2, 4, 8, 16, 32, 64, stopping at the first
  // that does not fit.
  while (hi < H) {
    int f = fits(b, j, hi);
    if (f < 0) return 0;
    if (!f) break;
    step *= 2;
    lo = hi;
    // Comparing the distance left with step clamps hi to H without an addition that could wrap.
    hi = H - hi <= step ? H : hi + step;
  }
  // Halves the gap between a probe that fitted and one that did not. If clusters 0 to 10 fit and
  // 11 does not, the probes 8 and 16 are followed by 12, 10 and 11, which ends with hi at 11.
  while (lo + 1 < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    int f = fits(b, j, mid);
    if (f < 0) return 0;
    if (f) lo = mid; else hi = mid;
  }
  int f = fits(b, j, hi < H ? hi : H - 1);
  if (f < 0) return 0;
  if (hi < H) *F = f ? H : hi;
  else *F = f ? H : lo + 1;
  return 1;
}

// The end (exclusive) of the line from j under fitting limit F.
uint32_t line_end(const Breaker *b, uint32_t j, uint32_t F) {
  uint32_t i = j, opportunity = j;
  for (;;) {
    if (i >= b->n) return b->n;
    uint32_t c = b->cchar[i];
    // The end of the text and a hard break are tested before the limit. When everything up to the
    // break fits, F equals its index, and testing F first would cut the line at its last space
    // instead.
    if (is_break(c)) return i;
    // Takes the last opportunity, or cuts inside the word when there is none. Requiring i > j puts
    // at least one cluster on a line however narrow the width, so the caller always advances. For
    // "foo bar" with F = 6 the answer is 4, just after the space.
    if (i > j && i >= F) return opportunity > j ? opportunity : i;
    i++;
    int next_ok = i >= b->n || !no_start(b->cchar[i]);
    // A line may end after a space, a hyphen or any code point from U+3000 up, Hangul and emoji
    // included, except three opening brackets that must stay with what follows them.
    if (next_ok && (c == ' ' || c == '-' || (c >= 0x3000 && c != 0x300C && c != 0x300E && c != 0xFF08)))
      opportunity = i;
  }
}

// The cluster holding byte offset `at`.
uint32_t cluster_at(const Breaker *b, uint32_t at) {
  uint32_t lo = 0, hi = b->n;  // cstart[lo] <= at < cstart[hi]
  while (lo + 1 < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    // An offset inside a cluster, such as that of a combining mark, finds the cluster it belongs
    // to: with starts 0, 1, 4, offset 2 gives cluster 1.
    if (b->cstart[mid] <= at) lo = mid; else hi = mid;
  }
  return lo;
}

// Positions clusters [j, end) on line k; the line's summed advance in *sum.
int position_line(const Breaker *b, uint32_t j, uint32_t end, uint32_t k, double baseline, YNKParagraphCluster *out,
                  double *sum) {
  double line = 0;
  int ok = for_pieces(b->base, b->runs, b->run_count, b->cstart[j], b->cstart[end], [&](Piece p) {
    const char *bytes = b->text + p.start;
    size_t length = p.end - p.start;
    hb_buffer_t *buf = shape_metrics(p.face, bytes, length, b->language, 1);
    if (buf == nullptr) return 0;
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, nullptr);
    double scale = b->size / p.face->upem;
    for (unsigned g = 0; g < count; g++) {
      // Glyph offsets count from the start of the piece, so p.start brings them back to the whole
      // text.
      uint32_t c = cluster_at(b, p.start + info[g].cluster);
      YNKParagraphCluster &cl = out[c];
      // A cluster can yield several glyphs. The first one places it and the rest only widen it;
      // length 0 marks it as not yet placed, since a real cluster has at least one byte.
      if (cl.length == 0) {
        cl.start = b->cstart[c];
        cl.length = b->cstart[c + 1] - b->cstart[c];
        // Counts from 1 over all clusters of the text, so line breaks and skipped spaces leave
        // gaps in the ordinals kept.
        cl.ordinal = c + 1;
        cl.line = k;
        // The first cluster of a line carries no tracking, the third carries two steps.
        cl.x = line + b->tracking_pt * (c - j);
        cl.baseline = baseline;
      }
      double adv = glyph_advance(p.face, bytes, length, &info[g], &pos[g]) * scale;
      cl.advance += adv;
      line += adv;
    }
    return 1;
  });
  *sum = line;
  return ok;
}

// Lays out without the cache: S is the size, W the width, h the line height as a multiple of S (0
// for the default) and e the tracking as a fraction of S. On success out owns the clusters, to be
// released with ynk_freetype_paragraph_free; on failure it is empty. An earlier result in *out is
// overwritten, not freed.
int paragraph_faces(const YNKFreetypeFont *base, const YNKFaceRun *runs, uint32_t count, const char *text,
                    const char *language, YNKFreetypeParagraph *out, double S, double W, double h, double e) {
  if (out != nullptr) *out = YNKFreetypeParagraph{};
  if (base == nullptr || text == nullptr || out == nullptr || !size_ok(S)) return 0;
  if (count > YNK_BREAKER_RUNS_MAX || (count > 0 && runs == nullptr)) return 0;
  // for_pieces relies on this order. Run ends past the text are allowed, because for_pieces clips
  // them to its range.
  for (uint32_t r = 0; r < count; r++)
    if (runs[r].face == nullptr || runs[r].start >= runs[r].end || (r > 0 && runs[r].start < runs[r - 1].end))
      return 0;
  if (!std::isfinite(W) || W <= 0 || !std::isfinite(h) || h < 0 || h > 4 || !std::isfinite(e) || std::fabs(e) > 0.5)
    return 0;
  size_t length = std::strlen(text);
  if (length < 1 || length > YNK_PARAGRAPH_TEXT_MAX) return 0;

  Breaker b = {base, runs, count, nullptr, (uint32_t)length, language, S, W, S * e, 0, nullptr, nullptr};
  // There are never more clusters than bytes, so the byte length bounds every array. All four
  // results are tested together, and the frees at the end accept null.
  b.text = static_cast<char *>(std::malloc(length + 1));
  b.cstart = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * (length + 1)));
  b.cchar = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * length));
  YNKParagraphCluster *cl = static_cast<YNKParagraphCluster *>(std::calloc(length, sizeof(YNKParagraphCluster)));
  int ok = b.text != nullptr && b.cstart != nullptr && b.cchar != nullptr && cl != nullptr;
  if (ok) {
    // The copy includes the closing NUL. A tab and a space are one byte each, so offsets still
    // match the caller's text.
    for (size_t i = 0; i <= length; i++) b.text[i] = text[i] == '\t' ? ' ' : text[i];
    for (uint32_t at = 0; at < length && ok;) {
      uint32_t cp;
      size_t n = ynk_utf8_decode(b.text, length, at, &cp);
      if (n == 0) {
        ok = 0;
        break;
      }
      // A mark joins the cluster before it, so a line never breaks between them; a mark that opens
      // the text starts its own.
      if (b.n == 0 || !ynk_is_mark(cp)) {
        b.cstart[b.n] = at;
        b.cchar[b.n] = cp;
        b.n++;
      }
      at += (uint32_t)n;
    }
    b.cstart[b.n] = (uint32_t)length;
  }

  double L = h > 0 ? std::ceil(S * h) : std::ceil(S * 1.25);
  // Extra line height is split evenly above and below. Size 16 gives line height 20 and first
  // baseline 16; with h = 1.5 they become 24 and 16 + (24 - 20) / 2 = 18.
  double B0 = S + (h > 0 ? (std::ceil(S * h) - std::ceil(S * 1.25)) / 2 : 0);
  double widest = 0;
  uint32_t j = 0, k = 0, lines = 0;
  while (ok) {
    while (j < b.n && is_break(b.cchar[j])) {
      j += (b.cchar[j] == '\r' && j + 1 < b.n && b.cchar[j + 1] == '\n') ? 2 : 1;
      k++;
    }
    if (j >= b.n) {
      lines = k;
      break;
    }
    uint32_t H = j;
    while (H < b.n && !is_break(b.cchar[H])) H++;
    uint32_t F;
    if (!fitting_limit(&b, j, H, &F)) {
      ok = 0;
      break;
    }
    uint32_t end = line_end(&b, j, F);
    double sum;
    if (end <= j || !position_line(&b, j, end, k, B0 + L * k, cl, &sum)) {
      ok = 0;
      break;
    }
    double w = sum + b.tracking_pt * (end - j - 1);
    if (w > widest) widest = w;
    // Spaces after the line are skipped and never placed, so a wrapped line does not open with
    // them. Spaces after a hard break are kept.
    j = end;
    while (j < b.n && b.cchar[j] == ' ') j++;
    if (j >= b.n) {
      lines = k + 1;
      break;
    }
    // A hard break directly after the line, or after its skipped spaces, ends that same line. It
    // is consumed here so that the top of the loop does not count an empty line for it; a single
    // trailing break thus adds no line.
    if (b.cchar[j] == '\n') {
      j++;
    } else if (b.cchar[j] == '\r') {
      j += (j + 1 < b.n && b.cchar[j + 1] == '\n') ? 2 : 1;
    }
    k++;
    if (j >= b.n) {
      lines = k;
      break;
    }
  }
  *out = YNKFreetypeParagraph{};
  if (ok) {
    // Breaks and skipped spaces still have length 0; the placed clusters close up over them in
    // text order.
    uint32_t kept = 0;
    for (uint32_t c = 0; c < b.n; c++)
      if (cl[c].length != 0) cl[kept++] = cl[c];
    out->clusters = cl;
    out->count = kept;
    out->lines = lines;
    out->width = widest;
    out->height = L * lines;
    out->line_height = L;
    // Ownership has passed to out, so the free below must find null.
    cl = nullptr;
  }
  std::free(cl);
  std::free(b.text);
  std::free(b.cstart);
  std::free(b.cchar);
  return ok;
}

// ---- The paragraph cache ------------------------------------------------------------------

struct CacheSlot {
  int used;
  uint64_t key;
  char language[YNK_PARAGRAPH_LANGUAGE_MAX + 1];
  char *text;
  size_t text_length;
  double size, width, line_height, tracking;
  uint32_t tag;
  uint32_t run_count;
  uint32_t face_count;
  // Borrowed and compared by address only. A freed face's address can be given to a new face, so
  // slots must be dropped when a face is freed.
  const YNKFreetypeFont *faces[YNK_PARAGRAPH_CACHE_FACES_MAX];
  YNKFaceRun *runs;
  YNKFreetypeParagraph paragraph;
};

// Each key has exactly one possible slot, and a new paragraph replaces whatever is there.
CacheSlot paragraph_cache[YNK_PARAGRAPH_CACHE_SLOTS];
uint64_t paragraph_hits = 0, paragraph_misses = 0;
uint64_t paragraph_epoch = 0;  // moves on whenever slots are cleared or dropped

// Also fits an unused slot, since its pointers are null.
void clear_slot(CacheSlot *s) {
  std::free(s->text);
  std::free(s->runs);
  std::free(s->paragraph.clusters);
  *s = CacheSlot{};
}

// Hashes the bytes, so 0.0 and -0.0 get different keys although they compare equal; that costs a
// miss, not a wrong answer.
uint64_t hash_double(uint64_t h, double v) { return quorl_fnv64(h, &v, sizeof v); }

uint64_t hash_identity(uint64_t h, const void *p) {
  uint64_t id = (uint64_t)(uintptr_t)p;
  return quorl_fnv64(h, &id, sizeof id);
}

// Returns a paragraph the caller owns, whether it came from a slot or was just laid out. The tag
// keeps results of ynk_freetype_paragraph_faces apart from those of the other two entries.
int cached_paragraph(YNKFreetypeFont *face, const YNKFaceRun *runs, uint32_t count, const char *text,
                     const char *language, YNKFreetypeParagraph *out, double S, double W, double h, double e,
                     uint32_t tag) {
  const YNKFreetypeFont *faces[YNK_PARAGRAPH_CACHE_FACES_MAX];
  uint32_t face_count = 0;
  size_t language_length = language != nullptr ? std::strlen(language) : 0;
  int bypass = out == nullptr || text == nullptr || count > YNK_BREAKER_RUNS_MAX ||
               language_length > YNK_PARAGRAPH_LANGUAGE_MAX || (count > 0 && runs == nullptr) ||
               !ynk_paragraph_cache_faces(face, faces, &face_count);
  for (uint32_t r = 0; r < count && !bypass; r++) bypass = !ynk_paragraph_cache_faces(runs[r].face, faces, &face_count);
  // Calls that do not fit a slot are laid out uncached. Null text or out comes this way too, and
  // is refused there.
  if (bypass) return paragraph_faces(face, runs, count, text, language, out, S, W, h, e);

  size_t text_length = std::strlen(text);
  uint64_t key = quorl_fnv64(QUORL_FNV64_BASIS, text, text_length);
  key = quorl_fnv64(key, language != nullptr ? language : "", language_length);
  key = hash_double(hash_double(hash_double(hash_double(key, S), W), h), e);
  key = quorl_fnv64(key, &tag, sizeof tag);
  for (uint32_t i = 0; i < face_count; i++) key = hash_identity(key, faces[i]);
  for (uint32_t r = 0; r < count; r++) {
    // Fields are hashed one by one so that padding in the struct cannot change the key.
    key = quorl_fnv64(key, &runs[r].start, 4);
    key = quorl_fnv64(key, &runs[r].end, 4);
    key = hash_identity(key, runs[r].face);
  }
  CacheSlot *s = &paragraph_cache[key % YNK_PARAGRAPH_CACHE_SLOTS];
  // The key alone could collide, so everything is compared. The order matters: used guards the
  // null text of an empty slot, and the lengths and counts are matched before the arrays they
  // bound are read.
  int hit = s->used && s->key == key && s->size == S && s->width == W && s->line_height == h && s->tracking == e &&
            s->tag == tag && s->run_count == count && s->face_count == face_count &&
            std::strcmp(s->language, language != nullptr ? language : "") == 0 && s->text_length == text_length &&
            std::memcmp(s->text, text, text_length) == 0 &&
            std::memcmp(s->faces, faces, sizeof(faces[0]) * face_count) == 0;
  for (uint32_t r = 0; r < count && hit; r++)
    hit = s->runs[r].start == runs[r].start && s->runs[r].end == runs[r].end && s->runs[r].face == runs[r].face;
  if (hit) {
    *out = s->paragraph;
    size_t bytes = sizeof(YNKParagraphCluster) * s->paragraph.count;
    // The copy lets the caller change or free its clusters without touching the slot. Text made
    // only of line breaks has no clusters; asking for one byte then keeps a null result meaning
    // failure alone.
    out->clusters = static_cast<YNKParagraphCluster *>(std::malloc(bytes > 0 ? bytes : 1));
    if (out->clusters == nullptr) {
      *out = YNKFreetypeParagraph{};
      return 0;
    }
    if (bytes > 0) std::memcpy(out->clusters, s->paragraph.clusters, bytes);
    paragraph_hits++;
    return 1;
  }
  if (!paragraph_faces(face, runs, count, text, language, out, S, W, h, e)) return 0;
  paragraph_misses++;
  // Cleared only after the layout succeeded, as a failed one stores nothing. The layout may itself
  // have freed a system face and dropped slots, but s points into a static array and stays valid.
  clear_slot(s);
  size_t cluster_bytes = sizeof(YNKParagraphCluster) * out->count;
  s->text = static_cast<char *>(std::malloc(text_length + 1));
  s->runs = count > 0 ? static_cast<YNKFaceRun *>(std::malloc(sizeof(YNKFaceRun) * count)) : nullptr;
  s->paragraph = *out;
  // Replaces the pointer just copied from *out before any clear_slot can run; otherwise clearing
  // would free the caller's clusters.
  s->paragraph.clusters = static_cast<YNKParagraphCluster *>(std::malloc(cluster_bytes > 0 ? cluster_bytes : 1));
  if (s->text == nullptr || (count > 0 && s->runs == nullptr) || s->paragraph.clusters == nullptr) {
    clear_slot(s);
    // Failing to store is no failure for the caller, who already has the paragraph.
    return 1;
  }
  std::memcpy(s->text, text, text_length + 1);
  if (count > 0) std::memcpy(s->runs, runs, sizeof(YNKFaceRun) * count);
  if (cluster_bytes > 0) std::memcpy(s->paragraph.clusters, out->clusters, cluster_bytes);
  std::memcpy(s->language, language != nullptr ? language : "", language_length + 1);
  std::memcpy(s->faces, faces, sizeof(faces[0]) * face_count);
  s->used = 1;
  s->key = key;
  s->text_length = text_length;
  s->size = S;
  s->width = W;
  s->line_height = h;
  s->tracking = e;
  s->tag = tag;
  s->run_count = count;
  s->face_count = face_count;
  return 1;
}

}  // namespace

// ---- Entries ------------------------------------------------------------------------------

void ynk_freetype_paragraph_cache_drop(const YNKFreetypeFont *face) {
  // The epoch moves even when no slot names the face, since layers above may hold results derived
  // from it.
  paragraph_epoch++;
  for (CacheSlot &s : paragraph_cache) {
    if (!s.used) continue;
    for (uint32_t i = 0; i < s.face_count; i++)
      if (s.faces[i] == face) {
        clear_slot(&s);
        break;
      }
  }
}

int ynk_freetype_measure(const YNKFreetypeFont *face, const char *text, const char *language, YNKTextMetrics *out,
                         double size) {
  if (text == nullptr) return 0;
  size_t length = std::strlen(text);
  if (!characters(text, length, nullptr, nullptr)) return 0;
  // Ligatures stay on here, unlike in the breaker, so this advance can differ from the width of
  // the same text in a paragraph.
  return measured(face, text, length, language, 0, 1, out, size);
}

int ynk_freetype_paragraph(YNKFreetypeFont *face, const char *text, const char *language, YNKFreetypeParagraph *out,
                           double size, double width) {
  // Shares tag 0 with the spaced entry, so a spaced call with line height and tracking 0 can hit
  // the same slot.
  return cached_paragraph(face, nullptr, 0, text, language, out, size, width, 0, 0, 0);
}

int ynk_freetype_paragraph_spaced(YNKFreetypeFont *face, const char *text, const char *language,
                                  YNKFreetypeParagraph *out, double size, double width, double line_height,
                                  double tracking) {
  return cached_paragraph(face, nullptr, 0, text, language, out, size, width, line_height, tracking, 0);
}

int ynk_freetype_paragraph_faces(YNKFreetypeFont *face, const YNKFaceRun *runs, uint32_t count, const char *text,
                                 const char *language, YNKFreetypeParagraph *out, double size, double width,
                                 double line_height, double tracking) {
  return cached_paragraph(face, runs, count, text, language, out, size, width, line_height, tracking, 1);
}

void ynk_freetype_paragraph_center(YNKFreetypeParagraph *p, double width) {
  if (p == nullptr || p->clusters == nullptr || !std::isfinite(width) || width <= 0) return;
  // Clusters of one line are adjacent, so a to z spans a line.
  for (uint32_t a = 0; a < p->count;) {
    uint32_t z = a;
    while (z + 1 < p->count && p->clusters[z + 1].line == p->clusters[a].line) z++;
    // Lines start at x = 0, so the last cluster's right edge is the line's width. In a width of
    // 200, a line ending at 140 moves by 30; a second call would move it another 15. A line wider
    // than the width stays at the left edge.
    double shift = (width - (p->clusters[z].x + p->clusters[z].advance)) / 2;
    if (shift < 0) shift = 0;
    for (uint32_t i = a; i <= z; i++) p->clusters[i].x += shift;
    a = z + 1;
  }
}

void ynk_freetype_paragraph_free(YNKFreetypeParagraph *p) {
  if (p == nullptr) return;
  std::free(p->clusters);
  *p = YNKFreetypeParagraph{};
}

void ynk_freetype_paragraph_cache_clear(void) {
  // Hit and miss counts are kept across a clear.
  paragraph_epoch++;
  for (CacheSlot &s : paragraph_cache) clear_slot(&s);
}

uint64_t ynk_freetype_paragraph_cache_epoch(void) { return paragraph_epoch; }

YNKParagraphCacheStats ynk_freetype_paragraph_cache_stats(void) {
  YNKParagraphCacheStats st = {paragraph_hits, paragraph_misses, 0};
  for (const CacheSlot &s : paragraph_cache) st.slots += s.used ? 1 : 0;
  return st;
}

// On success out owns a new buffer, independent of the shared one. Direction is guessed from the
// script and ligatures stay on, unlike in shape_metrics. On failure the buffer is null.
int shape_run(YNKShapedRun *out, const YNKFreetypeFont *face, const char *text, uint32_t offset, uint32_t length,
              const char *language) {
  if (out == nullptr) return 0;
  out->face = face;
  out->buffer = nullptr;
  if (face == nullptr || text == nullptr) return 0;
  size_t total = std::strlen(text);
  // Testing offset first keeps total - offset from wrapping.
  if (offset > total || length > total - offset) return 0;
  hb_buffer_t *buf = hb_buffer_create();
  // The whole text is passed as context, so letters at the edges of the run can join as their
  // neighbours require. Cluster values are offsets into the whole text.
  hb_buffer_add_utf8(buf, text, (int)total, offset, (int)length);
  if (language != nullptr && language[0] != '\0') hb_buffer_set_language(buf, hb_language_from_string(language, -1));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(face->hb_font, buf, nullptr, 0);
  if (!hb_buffer_allocation_successful(buf)) {
    hb_buffer_destroy(buf);
    return 0;
  }
  out->buffer = buf;
  return 1;
}

void count_element(void *counter, const YNKPathElement *) {
  if (counter != nullptr) ++*static_cast<uint64_t *>(counter);
}

int ynk_paragraph_cache_faces(const YNKFreetypeFont *face, const YNKFreetypeFont **list, uint32_t *count) {
  // The depth limit also ends a fallback chain that loops back on itself. Faces already listed use
  // up depth but no room.
  for (int depth = 0; face != nullptr && depth < 5; depth++, face = face->fallback) {
    int seen = 0;
    for (uint32_t i = 0; i < *count && !seen; i++) seen = list[i] == face;
    if (seen) continue;
    if (*count == YNK_PARAGRAPH_CACHE_FACES_MAX) return 0;
    list[(*count)++] = face;
  }
  return 1;
}
