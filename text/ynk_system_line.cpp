// The system line layer: per-cluster faces over ICU character boundaries, HarfBuzz shaping over
// UTF-16 (clusters are string indices), caret offsets, and break suggestions over ICU line
// breaks with a character fallback.
#include "text/ynk_system_line.h"

#include "text/ynk_text_metrics.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns styled UTF-16 text into measured, drawable lines. Both the single-line entry and the
// typesetter copy the text, open ICU iterators over the copy and pass a Source to shape_range,
// which splits the range into runs by style and face, shapes each run and fills the caret offsets
// that the hit test and the break suggestion read. The typesetter keeps one shaping of the whole
// text to measure candidate breaks, then shapes the chosen range again for the line itself. A line
// holds its fallback faces until release_line lets them go, so outlines must be taken before the
// line is freed.
struct Source {
  const uint16_t *text;  // tabs already read as spaces
  uint32_t length;
  const YNKLineStyle *styles;
  uint32_t style_count;
  UBreakIterator *chars;  // character boundaries over text
};

int is_hard_break(uint16_t u) { return u == '\n' || u == '\r' || u == 0x85 || u == 0x2028 || u == 0x2029; }

int styles_ok(const YNKLineStyle *styles, uint32_t count) {
  if (styles == nullptr || count == 0 || count > YNK_LINE_STYLES_MAX) return 0;
  for (uint32_t i = 0; i < count; i++) {
    const YNKLineStyle &s = styles[i];
    // Ranges may touch but not overlap: 0 to 5 then 5 to 9 passes, 0 to 5 then 4 to 9 does not. An
    // empty range passes and simply matches no index in style_at.
    if (s.face == nullptr || !std::isfinite(s.size) || s.size <= 0 || s.size > 4096 || !std::isfinite(s.kerning) ||
        s.start > s.end || (i > 0 && s.start < styles[i - 1].end))
      return 0;
  }
  return 1;
}

uint32_t style_at(const Source *src, uint32_t index) {
  for (uint32_t i = 0; i < src->style_count; i++)
    if (index >= src->styles[i].start && index < src->styles[i].end) return i;
  return 0;
}

// The code point at i and its units in *n.
uint32_t code_point(const uint16_t *t, uint32_t length, uint32_t i, uint32_t *n) {
  uint32_t u = t[i];
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
    *n = 2;
    // For the pair D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate
    // falls through below and counts as one unit, so loops over the text still advance.
    return 0x10000 + ((u - 0xD800) << 10) + (t[i + 1] - 0xDC00);
  }
  *n = 1;
  return u;
}

// Judges the cluster as a whole: one code point that maps to glyph 0 rejects the face, so a base
// and its combining marks are drawn by one face instead of being split between two.
int face_covers(const YNKFreetypeFont *face, const uint16_t *t, uint32_t a, uint32_t b) {
  for (uint32_t i = a; i < b;) {
    uint32_t n, cp = code_point(t, b, i, &n);
    i += n;
    if (cp == '\t' || is_hard_break((uint16_t)cp)) continue;
    if (ynk_font_backend_glyph(face->backend, cp) == 0) return 0;
  }
  return 1;
}

// The face for cluster [a, b): the style's face when it covers it, else a per-cluster face.
const YNKFreetypeFont *cluster_face(const Source *src, YNKFreetypeFont *face, uint32_t a, uint32_t b) {
  if (face_covers(face, src->text, a, b)) return face;
  char utf8[YNK_CLUSTER_TEXT_MAX + 1];
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(utf8, (int32_t)sizeof utf8, &written, reinterpret_cast<const UChar *>(src->text + a), (int32_t)(b - a),
              &status);
  // A buffer filled exactly gives only a warning in ICU, yet leaves no terminator, so it is tested
  // beside the errors; utf8 is passed on as a C string. A cluster too long to convert keeps the
  // style's face.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || written <= 0) return face;
  const YNKFreetypeFont *other = ynk_freetype_cluster_face(face, utf8);
  return other != nullptr ? other : face;
}

void release_line(YNKSystemLine *line) {
  // run_count covers only runs whose face was held, since shape_range holds before it appends, so
  // a half-built line releases exactly what it took. A zeroed line has nothing to release.
  for (uint32_t r = 0; r < line->run_count; r++) ynk_freetype_cluster_face_unhold(line->runs[r].face);
  std::free(line->runs);
  std::free(line->glyphs);
  std::free(line->offsets);
  *line = YNKSystemLine{};
}

// Shapes [start, end) of the source into *out (zeroed first).
int shape_range(const Source *src, uint32_t start, uint32_t end, YNKSystemLine *out) {
  *out = YNKSystemLine{};
  out->start = start;
  out->end = end;
  out->break_start = end;
  while (out->break_start > start && end - out->break_start < 2 && is_hard_break(src->text[out->break_start - 1]))
    out->break_start--;
  // Only the last break closes the line. For ab CR LF the loop stops at 2 and the value stays; for
  // ab LF LF it also reaches 2, but those are two separate breaks, so break_start moves to 3.
  if (out->break_start + 2 == end && !(src->text[end - 2] == '\r' && src->text[end - 1] == '\n')) out->break_start++;
  uint32_t span = end - start;
  out->offsets = static_cast<double *>(std::malloc(sizeof(double) * (span + 1)));
  out->runs = static_cast<YNKLineRun *>(std::malloc(sizeof(YNKLineRun) * (span > 0 ? span : 1)));
  if (out->offsets == nullptr || out->runs == nullptr) {
    release_line(out);
    return 0;
  }
  // Runs of clusters that one style and one face draw; a fallback face is held from the
  // moment its run begins, so later lookups cannot evict it.
  for (uint32_t a = start; a < end;) {
    int32_t next = ubrk_following(src->chars, (int32_t)a);
    uint32_t b = next == UBRK_DONE || (uint32_t)next > end ? end : (uint32_t)next;
    uint32_t s = style_at(src, a);
    const YNKLineStyle &style = src->styles[s];
    // When a further style follows, a style ending inside a cluster cuts it there; the last style
    // keeps the whole cluster.
    if (s + 1 < src->style_count && src->styles[s].end > a && src->styles[s].end < b) b = src->styles[s].end;
    const YNKFreetypeFont *face = cluster_face(src, style.face, a, b);
    YNKLineRun *last = out->run_count > 0 ? &out->runs[out->run_count - 1] : nullptr;
    // Neighbouring clusters of the same face and style join one run and are shaped together, which
    // lets ligatures and pair kerning form across them.
    if (last != nullptr && last->face == face && last->style == s) {
      last->end = b;
    } else {
      if (!ynk_freetype_cluster_face_hold(face)) {
        release_line(out);
        return 0;
      }
      out->runs[out->run_count++] = YNKLineRun{face, s, style.size, a, b, 0, 0};
    }
    a = b;
  }
  // NAN marks an index without a glyph of its own; 0 would not do, as it is a real caret position.
  for (uint32_t i = 0; i <= span; i++) out->offsets[i] = NAN;
  double pen = 0;
  uint32_t capacity = 0;
  double ascent = 0, descent = 0, leading = 0;
  for (uint32_t r = 0; r < out->run_count; r++) {
    YNKLineRun &run = out->runs[r];
    const YNKLineStyle &style = src->styles[run.style];
    hb_buffer_t *buf = hb_buffer_create();
    // HarfBuzz gets the whole text with the run as its item, so it sees the neighbouring
    // characters as context and reports clusters as indices into the whole text. That is why c -
    // start is used below.
    hb_buffer_add_utf16(buf, src->text, (int)src->length, run.start, (int)(run.end - run.start));
    // Set before the guess, which fills in only properties still unset, so right-to-left scripts
    // are laid out left to right as well.
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(run.face->hb_font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, nullptr);
    if (!hb_buffer_allocation_successful(buf) || out->glyph_count + count > capacity) {
      uint32_t want = capacity == 0 ? 64 : capacity;
      while (want < out->glyph_count + count) want *= 2;
      // Capacity doubles from 64 until it fits: 50 glyphs held and 100 more give 256. A failed
      // shaping buffer is turned into a null result to share the clean-up, and after a failed
      // realloc the old block is still owned by out.
      void *grown = hb_buffer_allocation_successful(buf) ? std::realloc(out->glyphs, sizeof(YNKLineGlyph) * want) : nullptr;
      if (grown == nullptr) {
        hb_buffer_destroy(buf);
        release_line(out);
        return 0;
      }
      out->glyphs = static_cast<YNKLineGlyph *>(grown);
      capacity = want;
    }
    double scale = run.size / run.face->upem;
    run.first_glyph = out->glyph_count;
    for (unsigned g = 0; g < count; g++) {
      uint32_t c = info[g].cluster;
      if (is_hard_break(src->text[c])) continue;  // a line break is not drawn and takes no room
      if (std::isnan(out->offsets[c - start])) out->offsets[c - start] = pen;
      double adv = pos[g].x_advance * scale;
      // Kerning goes on the cluster's last glyph alone. With kerning 2, a base of advance 10 and a
      // mark of advance 0 move the pen 12, not 14.
      if (g + 1 == count || info[g + 1].cluster != c) adv += style.kerning;
      out->glyphs[out->glyph_count++] =
          YNKLineGlyph{info[g].codepoint, c, pen + pos[g].x_offset * scale, pos[g].y_offset * scale, adv};
      pen += adv;
    }
    run.glyph_count = out->glyph_count - run.first_glyph;
    hb_buffer_destroy(buf);
    YNKFontBackendMetrics m;
    ynk_font_backend_metrics(run.face->backend, &m);
    ascent = std::fmax(ascent, run.face->ascent * scale);
    descent = std::fmax(descent, -run.face->descent * scale);
    leading = std::fmax(leading, m.leading * scale);
  }
  // An empty range has no runs, so the first style supplies the metrics and a blank line still has
  // height.
  if (out->run_count == 0) {
    const YNKLineStyle &style = src->styles[0];
    YNKFontBackendMetrics m;
    ynk_font_backend_metrics(style.face->backend, &m);
    double scale = style.size / style.face->upem;
    ascent = style.face->ascent * scale;
    descent = -style.face->descent * scale;
    leading = m.leading * scale;
  }
  out->width = pen;
  out->ascent = ascent;
  out->descent = descent;
  out->leading = leading;
  // Indices without a glyph of their own: inside a cluster they take its start; a line break
  // takes the pen after what precedes it.
  out->offsets[span] = pen;
  // Walks from the end so that a break copies a settled value on its right: in a closing CR LF, LF
  // takes the width and CR takes it from LF. The next loop must come later, or it would give
  // breaks the start of the cluster before them.
  for (uint32_t i = span; i-- > 0;)
    if (std::isnan(out->offsets[i]) && is_hard_break(src->text[start + i])) out->offsets[i] = out->offsets[i + 1];
  for (uint32_t i = 0; i < span; i++)
    if (std::isnan(out->offsets[i])) out->offsets[i] = i > 0 ? out->offsets[i - 1] : 0;
  return 1;
}

uint16_t *copy_text(const uint16_t *text, uint32_t length) {
  uint16_t *copy = static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * (length + 1)));
  if (copy == nullptr) return nullptr;
  for (uint32_t i = 0; i < length; i++) copy[i] = text[i] == '\t' ? ' ' : text[i];
  copy[length] = 0;
  return copy;
}

int args_ok(const uint16_t *text, uint32_t length, const YNKLineStyle *styles, uint32_t count) {
  return (text != nullptr || length == 0) && length <= YNK_LINE_TEXT_UNITS_MAX && styles_ok(styles, count);
}

}  // namespace

// Both iterators read text in place rather than a copy, so text must outlive them. The styles
// array is copied but the faces it points to are not, and they must outlive the typesetter.
struct YNKSystemTypesetter {
  uint16_t *text;
  uint32_t length;
  YNKLineStyle *styles;
  uint32_t style_count;
  UBreakIterator *lines;
  UBreakIterator *chars;
  YNKSystemLine whole;  // the whole text shaped once: its offsets measure candidate lines
};

int ynk_utf16_from_utf8(const char *text, size_t bytes, uint16_t **out, uint32_t *length) {
  if (text == nullptr || out == nullptr || length == nullptr || bytes > (size_t)INT32_MAX) return 0;
  for (size_t at = 0; at < bytes;) {
    uint32_t cp;
    size_t n = ynk_utf8_decode(text, bytes, at, &cp);
    if (n == 0) return 0;
    at += n;
  }
  int32_t units = 0;
  UErrorCode status = U_ZERO_ERROR;
  // A measuring call: with no buffer it reports an overflow status even for good input, so only
  // units is read and status is reset before the real conversion.
  u_strFromUTF8(nullptr, 0, &units, text, (int32_t)bytes, &status);
  if (units < 0 || (uint32_t)units > YNK_LINE_TEXT_UNITS_MAX) return 0;
  uint16_t *buf = static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * ((size_t)units + 1)));
  if (buf == nullptr) return 0;
  status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar *>(buf), units + 1, nullptr, text, (int32_t)bytes, &status);
  if (U_FAILURE(status)) {
    std::free(buf);
    return 0;
  }
  buf[units] = 0;
  *out = buf;
  *length = (uint32_t)units;
  return 1;
}

int ynk_system_line_create(const uint16_t *text, uint32_t length, const YNKLineStyle *styles, uint32_t style_count,
                           YNKSystemLine *out) {
  if (out == nullptr) return 0;
  *out = YNKSystemLine{};
  if (!args_ok(text, length, styles, style_count)) return 0;
  uint16_t *copy = copy_text(text, length);
  if (copy == nullptr) return 0;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator *chars = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(copy), (int32_t)length, &status);
  int ok = 0;
  if (U_SUCCESS(status)) {
    Source src = {copy, length, styles, style_count, chars};
    ok = shape_range(&src, 0, length, out);
  }
  if (chars != nullptr) ubrk_close(chars);
  std::free(copy);
  return ok;
}

void ynk_system_line_free(YNKSystemLine *line) {
  if (line != nullptr) release_line(line);
}

double ynk_system_line_offset(const YNKSystemLine *line, uint32_t index) {
  if (line == nullptr || line->offsets == nullptr || index <= line->start) return 0;
  if (index >= line->end) return line->width;
  return line->offsets[index - line->start];
}

uint32_t ynk_system_line_index_at(const YNKSystemLine *line, double x) {
  if (line == nullptr || line->offsets == nullptr || !(x > 0)) return line != nullptr ? line->start : 0;
  if (x >= line->width) return line->end;
  // Cluster starts are the indices whose glyphs begin there; the nearest boundary wins.
  for (uint32_t g = 0; g < line->glyph_count; g++) {
    uint32_t c = line->glyphs[g].index;
    if (g > 0 && line->glyphs[g - 1].index == c) continue;
    uint32_t next = line->break_start;
    for (uint32_t h = g + 1; h < line->glyph_count; h++)
      if (line->glyphs[h].index != c) {
        next = line->glyphs[h].index;
        break;
      }
    double xs = line->offsets[c - line->start], xe = ynk_system_line_offset(line, next);
    // The midpoint decides: for a cluster from 10 to 18, x 13 gives c and x 14 gives next.
    if (x >= xs && x < xe) return x < (xs + xe) / 2 ? c : next;
  }
  return line->end;
}

int ynk_system_line_path(const YNKSystemLine *line, double x, double y, YNKFontPath *path) {
  if (line == nullptr || path == nullptr) return 0;
  for (uint32_t r = 0; r < line->run_count; r++) {
    const YNKLineRun &run = line->runs[r];
    double s = run.size / run.face->upem;
    for (uint32_t g = run.first_glyph; g < run.first_glyph + run.glyph_count; g++) {
      const YNKLineGlyph &gl = line->glyphs[g];
      YNKMatrix m = {s, 0, 0, s, x + gl.x, y + gl.y};
      if (!ynk_font_backend_glyph_path(run.face->backend, gl.glyph, &m, path)) return 0;
    }
  }
  return !path->failed;
}

YNKSystemTypesetter *ynk_system_typesetter_create(const uint16_t *text, uint32_t length, const YNKLineStyle *styles,
                                                  uint32_t style_count) {
  if (!args_ok(text, length, styles, style_count)) return nullptr;
  YNKSystemTypesetter *ts = static_cast<YNKSystemTypesetter *>(std::calloc(1, sizeof(YNKSystemTypesetter)));
  if (ts == nullptr) return nullptr;
  ts->text = copy_text(text, length);
  ts->styles = static_cast<YNKLineStyle *>(std::malloc(sizeof(YNKLineStyle) * style_count));
  ts->length = length;
  ts->style_count = style_count;
  UErrorCode status = U_ZERO_ERROR;
  if (ts->text != nullptr && ts->styles != nullptr) {
    std::memcpy(ts->styles, styles, sizeof(YNKLineStyle) * style_count);
    const UChar *u = reinterpret_cast<const UChar *>(ts->text);
    ts->lines = ubrk_open(UBRK_LINE, "", u, (int32_t)length, &status);
    if (U_SUCCESS(status)) ts->chars = ubrk_open(UBRK_CHARACTER, "", u, (int32_t)length, &status);
  }
  Source src = {ts->text, length, ts->styles, style_count, ts->chars};
  if (ts->text == nullptr || ts->styles == nullptr || U_FAILURE(status) || !shape_range(&src, 0, length, &ts->whole)) {
    ynk_system_typesetter_free(ts);
    return nullptr;
  }
  return ts;
}

void ynk_system_typesetter_free(YNKSystemTypesetter *ts) {
  if (ts == nullptr) return;
  release_line(&ts->whole);
  if (ts->lines != nullptr) ubrk_close(ts->lines);
  if (ts->chars != nullptr) ubrk_close(ts->chars);
  std::free(ts->text);
  std::free(ts->styles);
  std::free(ts);
}

uint32_t ynk_system_typesetter_suggest(const YNKSystemTypesetter *ts, uint32_t start, double width) {
  if (ts == nullptr || start >= ts->length) return 0;
  uint32_t hard = start;
  while (hard < ts->length && !is_hard_break(ts->text[hard])) hard++;
  // The break belongs to the line it ends: for ab CR LF cd, hard goes from 2 to 4.
  if (hard < ts->length) hard += (ts->text[hard] == '\r' && hard + 1 < ts->length && ts->text[hard + 1] == '\n') ? 2 : 1;
  const double *off = ts->whole.offsets;
  // The width of [start, k) without its trailing white space.
  auto fits = [&](uint32_t k) {
    while (k > start && u_isUWhiteSpace(ts->text[k - 1])) k--;
    // Offsets of the whole text stand in for a fresh shaping of each candidate. Trailing spaces
    // may hang past the width, and 1e-9 absorbs rounding in the subtraction.
    return off[k] - off[start] <= width + 1e-9;
  };
  uint32_t best = 0;
  for (int32_t b = ubrk_following(ts->lines, (int32_t)start); b != UBRK_DONE && (uint32_t)b <= hard;
       b = ubrk_following(ts->lines, b)) {
    // In "one two three" the breaks lie at 4, 8 and 13; a width that holds "one two" but not all
    // three words ends with best at 8, the space included.
    if (!fits((uint32_t)b)) break;
    best = (uint32_t)b;
  }
  if (best == 0 && fits(hard)) best = hard;
  if (best == 0) {
    // No word fits: as many characters as fit, at least one.
    for (int32_t c = ubrk_following(ts->chars, (int32_t)start); c != UBRK_DONE && (uint32_t)c <= hard;
         c = ubrk_following(ts->chars, c)) {
      // The first character is taken unmeasured, so a width of 0 still advances the caller by one
      // character.
      if (best != 0 && !fits((uint32_t)c)) break;
      best = (uint32_t)c;
    }
  }
  return best > start ? best - start : 1;
}

int ynk_system_typesetter_line(const YNKSystemTypesetter *ts, uint32_t start, uint32_t count, YNKSystemLine *out) {
  if (out == nullptr) return 0;
  *out = YNKSystemLine{};
  if (ts == nullptr || start > ts->length || count > ts->length - start) return 0;
  Source src = {ts->text, ts->length, ts->styles, ts->style_count, ts->chars};
  // The range is shaped afresh, so its offsets begin at 0. Finding characters moves the iterator
  // shared through ts although ts is const, so calls on one typesetter must not overlap.
  return shape_range(&src, start, start + count, out);
}

uint32_t ynk_system_next_character(const uint16_t *text, uint32_t length, uint32_t index) {
  if (text == nullptr || index >= length) return length;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator *it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(text), (int32_t)length, &status);
  // Without an iterator the step is one unit, which may fall inside a character but keeps the
  // caller moving.
  if (U_FAILURE(status)) return index + 1;
  int32_t b = ubrk_following(it, (int32_t)index);
  ubrk_close(it);
  return b == UBRK_DONE ? length : (uint32_t)b;
}

uint32_t ynk_system_previous_character(const uint16_t *text, uint32_t length, uint32_t index) {
  if (text == nullptr || index == 0) return 0;
  if (index > length) index = length;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator *it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(text), (int32_t)length, &status);
  if (U_FAILURE(status)) return index - 1;
  int32_t b = ubrk_preceding(it, (int32_t)index);
  ubrk_close(it);
  return b == UBRK_DONE ? 0 : (uint32_t)b;
}
