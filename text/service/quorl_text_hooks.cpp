// The text service's hooks over the face choice of the configuration module: one line of text
// art (registry face, system path, role or pinned face, with a retry that draws undrawable
// characters as spaces) and the revision.
#include "text/service/quorl_text_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cjson/cJSON.h>

#include "common/quorl_message.h"
#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_paragraph_request.h"
#include "text/quorl_paragraph.h"
#include "text/quorl_paragraph_render.h"
#include "text/service/quorl_text_internal.h"
#include "text/ynk_text_metrics.h"
#include "text/ynk_text_raster.h"
#include "text/ynk_text_system.h"

using qtext::text;

namespace {

// 1 when the line raster can draw the character (NUL-terminated): the face has it, the
// fallback has it, or (with a fallback, through which the raster looks them up) a per-cluster
// system face has it.
int drawable(YNKFreetypeFont *face, YNKFreetypeFont *fallback, const char *character) {
  // Coverage is asked one character at a time, so the first face that has the character settles it
  // without touching the fallback.
  if (ynk_freetype_covers(face, character)) return 1;
  // With no fallback, or one that is the same face, there is nothing further to ask, and
  // per-cluster system faces are not looked up either.
  if (fallback == nullptr || fallback == face) return 0;
  return ynk_freetype_covers(fallback, character) || ynk_freetype_cluster_face(fallback, character) != nullptr;
}

// Draws a line; a failure on a missing glyph draws once more with every character that cannot
// be drawn made one space.
int line_kept(YNKFreetypeFont *face, YNKFreetypeFont *fallback, const char *utf8, const char *language,
              const YNKTextDesign *design, QuorlImage *out, char *err) {
  // err must be a real buffer here, because the retry is decided by reading the message that this
  // first attempt leaves in it.
  if (ynk_text_render_freetype_fallback(face, fallback, utf8, language, design, out, nullptr, err)) return 1;
  // The prefix is exactly 13 bytes long. Other failures are returned at once, since swapping
  // characters for spaces would not cure them.
  if (std::strncmp(err, "Missing glyph", 13) != 0) return 0;
  size_t n = std::strlen(utf8);
  // A character is copied at its own length or shrinks to one space, so the kept text can never
  // outgrow the input and n + 1 bytes are enough.
  char *kept = static_cast<char *>(std::malloc(n + 1));
  if (kept == nullptr) return 0;
  size_t w = 0;
  for (size_t at = 0; at < n;) {
    unsigned char lead = (unsigned char)utf8[at];
    // The lead byte gives the length: 0x41 is 1 byte, 0xE2 is 3 and 0xF0 is 4. A stray
    // continuation byte (0x80 to 0xBF) counts as one character of its own, so the loop still moves
    // forward on malformed text.
    size_t k = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (k > n - at) k = n - at;  // a character cut by the end: the bytes that remain
    // At most 4 of the 8 zeroed bytes are filled, which leaves the character NUL-terminated for
    // the coverage calls.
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
  // The second attempt is final: its result and its message are what the caller gets, even if it
  // fails on a missing glyph again.
  int ok = ynk_text_render_freetype_fallback(face, fallback, kept, language, design, out, nullptr, err);
  std::free(kept);
  return ok;
}

// The design the system paragraph path draws, measures and places carets with: the request's
// line height and tracking, so that carets and hit tests keep the drawn pitch.
YNKTextDesign system_design(const YNKTextDesign *design, const QuorlParagraphRequest *request) {
  // The caller's design stays as it is; only the local copy takes the request's pitch.
  YNKTextDesign d = *design;
  d.line_height = request->line_height;
  d.tracking_em = request->tracking;
  return d;
}

// A minimum size or shrink step of 0 or less counts as unset and becomes 8 or 1. Both the system
// path and the own layout take their values from these helpers, so the two shrink by the same
// rule.
double min_size_of(const QuorlParagraphRequest *r) { return r->min_font_size > 0 ? r->min_font_size : 8; }
double step_of(const QuorlParagraphRequest *r) { return r->shrink_step > 0 ? r->shrink_step : 1; }
// An alignment other than 1 or 2 is treated as 0.
uint32_t align_of(const QuorlParagraphRequest *r) { return r->align == 1 || r->align == 2 ? r->align : 0; }
// A scroll_y left in a request whose scroll flag is off has no effect on drawing, hit tests or
// carets.
double scroll_of(const QuorlParagraphRequest *r) { return r->scroll ? r->scroll_y : 0; }

// The layout options of a request; style faces (held for the call) only when it has runs.
int options_of(const QuorlParagraphRequest *r, YNKFreetypeFont *registry_face, qtext::Held *held,
               QuorlParagraphOptions *o) {
  *o = QuorlParagraphOptions{};
  o->width = r->width;
  o->height = r->height;
  o->font_size = r->font_size;
  // The minimum never exceeds the starting size: a 6 unit text with no minimum set would get 8
  // from the helper, and is held to 6 instead.
  o->min_font_size = std::min(r->font_size, min_size_of(r));
  o->shrink_step = step_of(r);
  o->align = align_of(r);
  o->editing = r->editing;
  o->caret = r->caret;
  o->composing_start = r->composing_start;
  o->composing_end = r->composing_end;
  o->selection_start = r->selection_start;
  o->selection_end = r->selection_end;
  o->caret_hidden = r->caret_hidden;
  o->scroll = r->scroll;
  o->scroll_y = r->scroll_y;
  o->runs = r->runs;
  o->run_count = r->run_count;
  o->line_height = r->line_height;
  o->tracking = r->tracking;
  // A text without runs never asks for a style face, so plain paragraphs do not cause bold, italic
  // or mono files to load.
  if (r->run_count == 0) return 1;
  // Each sibling is held before the next is asked for, because registry faces share a small ring
  // and loading one more could otherwise push out a face this paragraph still needs.
  if (registry_face != nullptr) {
    o->bold_face = qtext::sibling_face(registry_face, 0);
    if (!qtext::hold(held, o->bold_face)) return 0;
    o->italic_face = qtext::sibling_face(registry_face, 1);
    if (!qtext::hold(held, o->italic_face)) return 0;
    o->mono_face = qtext::sibling_face(registry_face, 2);
    // A registry face without a mono sibling borrows the configured mono role face for its code
    // runs.
    if (o->mono_face == nullptr) o->mono_face = qtext::mono_face();
    return qtext::hold(held, o->mono_face);
  }
  // Without a registry face, bold runs get the pinned face and italic runs get no face of their
  // own. Nothing is held on this branch, as these faces are not part of the registry's ring.
  o->bold_face = qtext::pinned(nullptr);
  o->italic_face = nullptr;
  o->mono_face = qtext::mono_face();
  return 1;
}

// The own path's options of a request, and the configured paragraph face and language where no
// registry face answered. 0 when the paragraph holds more faces than it may.
int own_path(const QuorlParagraphRequest *r, const YNKTextDesign *design, const char *utf8, qtext::Held *held,
             YNKFreetypeFont **face, const char **language, QuorlParagraphOptions *o) {
  // The options must be filled while *face is still null for the non-registry case. If the
  // configured face were stored first, options_of would take it for a registry face and ask for
  // its siblings.
  if (!options_of(r, *face, held, o)) return 0;
  if (*face == nullptr) {
    *face = qtext::paragraph_face(design, utf8);
    *language = qtext::configured_language();
  }
  return 1;
}

// A paragraph with max_lines 0: registry face, system path, own layout.
int paragraph_drawn(const char *utf8, const char *font_key, const YNKTextDesign *design,
                    const QuorlParagraphRequest *r, QuorlImage *out, double *origin_x, double *origin_y, char *err,
                    double density) {
  // The pinned face has to load even if a registry face or the system path ends up drawing; its
  // load message becomes the error. err must not be null in this function.
  if (qtext::pinned(err) == nullptr) return 0;
  // The registry faces found below stay held until this object leaves scope, which covers the
  // layout and the drawing.
  qtext::Held held;
  const char *language = nullptr;
  YNKFreetypeFont *face = qtext::locale_face(font_key, utf8, &language, &held);
  if (face == nullptr && text.use_system) {
    YNKTextDesign d = system_design(design, r);
    // An offset of -1 stands for no caret, either because the text is not being edited or because
    // the caret is hidden.
    int64_t caret = r->editing && !r->caret_hidden ? (int64_t)r->caret : -1;
    const uint32_t composing[2] = {r->composing_start, r->composing_end};
    const uint32_t selection[2] = {r->selection_start, r->selection_end};
    QuorlParagraphMetrics m = {};
    // Composing and selection ranges are passed only while editing and only when non-empty, so a
    // range of 5 to 5 goes as null. When the system path declines, control falls through to the
    // own layout instead of failing.
    if (ynk_text_paragraph_system(utf8, &d, align_of(r), caret,
                                  r->editing && r->composing_start < r->composing_end ? composing : nullptr,
                                  r->editing && r->selection_start < r->selection_end ? selection : nullptr, r->runs,
                                  r->run_count, r->width, r->height, min_size_of(r), step_of(r), scroll_of(r), out,
                                  &m)) {
      if (origin_x != nullptr) *origin_x = m.ink_x;
      if (origin_y != nullptr) *origin_y = m.ink_y;
      err[0] = 0;
      return 1;
    }
  }
  QuorlParagraphOptions o;
  if (!own_path(r, design, utf8, &held, &face, &language, &o))
    return quorl_message_fail(err, "a paragraph held more faces than it may");
  QuorlParagraphMetrics m = {};
  if (!quorl_paragraph_render(face, utf8, language, &o, design, out, &m, err, density)) return 0;
  if (origin_x != nullptr) *origin_x = m.ink_x;
  if (origin_y != nullptr) *origin_y = m.ink_y;
  err[0] = 0;
  return 1;
}

// The height of a paragraph with max_lines 0 (or edited): the caret's bottom at the text's end,
// with the layout's height on the own path.
int measured(const char *utf8, const char *font_key, const YNKTextDesign *design, const QuorlParagraphRequest *r,
             double *height) {
  qtext::Held held;
  const char *language = nullptr;
  YNKFreetypeFont *face = qtext::locale_face(font_key, utf8, &language, &held);
  const size_t length = std::strlen(utf8);
  if (face == nullptr && text.use_system) {
    YNKTextDesign d = system_design(design, r);
    double x, y, h;
    // The caret box at the text's last byte offset gives the bottom of the last line. For y = 40
    // and h = 20 the height is 60. If the system path cannot place it, the own layout measures
    // instead.
    if (ynk_text_paragraph_system_caret(utf8, &d, align_of(r), r->runs, r->run_count, (int64_t)length, &x, &y,
                                        r->width, r->height, min_size_of(r), step_of(r), &h)) {
      *height = y + h;
      return 1;
    }
  }
  QuorlParagraphOptions o;
  if (!own_path(r, design, utf8, &held, &face, &language, &o)) return 0;
  YNKFreetypeParagraph paragraph = {};
  QuorlParagraphMetrics m = {};
  // The message is dropped (null buffer), since callers of the measurement learn only that it
  // failed.
  if (!quorl_paragraph_layout(face, utf8, language, &o, &paragraph, &m, nullptr)) return 0;
  double x, y, h;
  int ok = quorl_paragraph_caret_box(&paragraph, utf8, (uint32_t)length, &x, &y, &h, m.font_size);
  // The caret is computed at the size the layout reports, which may be smaller than the requested
  // one after shrinking. The paragraph is freed before the result is tested, so both outcomes
  // release it.
  ynk_freetype_paragraph_free(&paragraph);
  if (!ok) return 0;
  *height = std::max(y + h, m.height);
  return 1;
}

// A cut may fall before byte at: not inside a character, not before a combining mark, joiner,
// variation selector, skin tone or tag, and not after a ZERO WIDTH JOINER.
int cut_here(const char *utf8, size_t length, size_t at) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(utf8);
  // The byte at the position must begin a character; 10xxxxxx bytes are the inside of one.
  if ((b[at] & 0xC0) == 0x80) return 0;
  uint32_t cp = 0;
  if (ynk_utf8_decode(utf8, length, at, &cp) > 0) {
    static const uint32_t kept[][2] = {{0x300, 0x36F},     {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF}, {0x200D, 0x200D},
                                       {0x20D0, 0x20FF},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF},
                                       {0xE0020, 0xE01EF}};
    for (const auto &k : kept)
      if (cp >= k[0] && cp <= k[1]) return 0;
  }
  // The at >= 3 test keeps the look back at the preceding character from reading before the start
  // of the text.
  return !(at >= 3 && b[at - 3] == 0xE2 && b[at - 2] == 0x80 && b[at - 1] == 0x8D);
}

// The first n bytes without trailing spaces, tabs and line breaks, then "…"; the request's runs
// that begin in the kept bytes, clipped to them. Null when out of memory.
char *cut_at(const char *utf8, size_t n, const QuorlParagraphRequest *r, QuorlParagraphRun *runs, uint32_t *count) {
  while (n > 0 && (utf8[n - 1] == ' ' || utf8[n - 1] == '\t' || utf8[n - 1] == '\n' || utf8[n - 1] == '\r')) n--;
  // The 4 extra bytes are the three of the ellipsis and its NUL; the copy below takes both from
  // the literal.
  char *cut = static_cast<char *>(std::malloc(n + 4));
  if (cut == nullptr) return nullptr;
  std::memcpy(cut, utf8, n);
  std::memcpy(cut + n, "\xE2\x80\xA6", 4);
  *count = 0;
  // Runs are clipped to the length left after trimming. With n = 10, a run 8..15 becomes 8..10 and
  // a run starting at 10 is dropped, so the ellipsis itself carries no style. The runs array must
  // have room for QUORL_PARAGRAPH_RUNS_MAX entries.
  for (uint32_t i = 0; i < r->run_count && *count < QUORL_PARAGRAPH_RUNS_MAX; i++)
    if (r->runs[i].start < n) runs[(*count)++] = {r->runs[i].start, std::min<uint32_t>(r->runs[i].end, (uint32_t)n),
                                                  r->runs[i].flags};
  return cut;
}

// Declared early because the two call each other: held_to_lines measures its trials with
// paragraph_height, which may itself come back here through hold_text. Trials have max_lines 0,
// which ends the recursion.
int paragraph_height(const char *utf8, const char *font_key, const YNKTextDesign *design,
                     const QuorlParagraphRequest *request, double *height);

// Holds a text to request->max_lines lines: *cut gets the longest prefix (with "…") whose height
// stays within max_lines lines of the reference text, or stays null when the text fits whole.
int held_to_lines(const char *utf8, const char *font_key, const YNKTextDesign *design,
                  const QuorlParagraphRequest *r, char **cut, QuorlParagraphRun *runs, uint32_t *count) {
  *cut = nullptr;
  *count = 0;
  // More runs than the clipped array can take is a failure, not a silent loss of styles.
  if (r->run_count > QUORL_PARAGRAPH_RUNS_MAX) return 0;
  // A limit outside 1..1000 leaves the text whole and counts as success. The upper bound is also
  // what keeps the reference text within its buffer.
  if (r->max_lines < 1 || r->max_lines > 1000) return 1;
  QuorlParagraphRequest probe = *r;
  // The probe measures natural height: a tall box, and a minimum equal to the font size so that
  // nothing shrinks. Otherwise a long text could pass the limit by getting smaller instead of
  // being cut.
  probe.height = 4096;
  probe.min_font_size = probe.font_size;
  probe.editing = 0;
  probe.runs = nullptr;
  probe.run_count = 0;
  probe.max_lines = 0;
  // The reference is one short line per allowed line. For max_lines 3 the loop writes A and a
  // newline three times, and the last newline, at index 5, becomes the NUL, leaving three lines
  // and no empty fourth.
  char reference[2 * 1000];
  for (uint32_t i = 0; i < r->max_lines; i++) {
    reference[2 * i] = 'A';
    reference[2 * i + 1] = '\n';
  }
  reference[2 * r->max_lines - 1] = 0;
  double limit, full;
  if (!paragraph_height(reference, font_key, design, &probe, &limit)) return 0;
  // Half a unit of slack keeps small rounding differences between two measurements from cutting a
  // text that fits: a limit of 60 accepts up to 60.5.
  limit += 0.5;
  // The whole text is measured with its runs, because styled faces can change widths and therefore
  // where lines break.
  QuorlParagraphRequest with_runs = probe;
  with_runs.runs = r->runs;
  with_runs.run_count = r->run_count;
  if (!paragraph_height(utf8, font_key, design, &with_runs, &full)) return 0;
  if (full <= limit) return 1;
  const size_t length = std::strlen(utf8);
  // The search keeps lo as a prefix taken to fit and hi as one taken to be too tall. lo starts at
  // 0 without being measured, so when no trial fits the result is the ellipsis alone.
  size_t lo = 0, hi = length;
  QuorlParagraphRun *clipped = static_cast<QuorlParagraphRun *>(std::malloc(sizeof(QuorlParagraphRun) * QUORL_PARAGRAPH_RUNS_MAX));
  if (clipped == nullptr) return 0;
  while (length >= 2 && hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2, candidate = 0;
    // The nearest allowed cut is sought from the middle down to just above lo, then upwards to
    // just below hi. A candidate thus lies strictly between the two, and each pass narrows the
    // range.
    for (size_t at = mid; at > lo && candidate == 0; at--)
      if (cut_here(utf8, length, at)) candidate = at;
    for (size_t at = mid + 1; at < hi && candidate == 0; at++)
      if (cut_here(utf8, length, at)) candidate = at;
    // No allowed cut is left between lo and hi, so lo is final. With four 3-byte characters, 6 is
    // tried first; if it fits and 9 does not, then 7 and 8 are inside a character and the cut
    // stays at 6.
    if (candidate == 0) break;
    uint32_t n = 0;
    // The trial is measured with its ellipsis attached, since the extra character may itself push
    // the text onto another line.
    char *trial = cut_at(utf8, candidate, r, clipped, &n);
    if (trial == nullptr) {
      std::free(clipped);
      return 0;
    }
    QuorlParagraphRequest measure = probe;
    measure.runs = n > 0 ? clipped : nullptr;
    measure.run_count = n;
    double h;
    // A trial that cannot be measured counts as too tall, which steers the search towards shorter
    // prefixes.
    if (paragraph_height(trial, font_key, design, &measure, &h) && h <= limit) lo = candidate;
    else hi = candidate;
    std::free(trial);
  }
  std::free(clipped);
  *cut = cut_at(utf8, lo, r, runs, count);
  return *cut != nullptr;
}

// A request held to its max_lines, as the whole request over the text that fits: text is the cut
// (or the text itself when all of it fits) and whole has max_lines 0 and the cut's runs.
struct HeldText {
  // Owned, allocated by cut_at; null means the whole text fits.
  char *cut = nullptr;
  // Owned storage for the clipped runs. whole.runs may point into it, so whole must not be used
  // after this object is gone.
  QuorlParagraphRun *runs = nullptr;
  // Borrowed: it points either at cut or at the caller's text, which must therefore outlive this
  // object.
  const char *text = nullptr;
  QuorlParagraphRequest whole = {};
  HeldText() = default;
  // Copying is forbidden because two copies would free the same buffers.
  HeldText(const HeldText &) = delete;
  HeldText &operator=(const HeldText &) = delete;
  ~HeldText() {
    std::free(cut);
    std::free(runs);
  }
};

// Expects a fresh HeldText. On failure it returns 0 and leaves whatever was allocated to the
// destructor.
int hold_text(const char *utf8, const char *font_key, const YNKTextDesign *design,
              const QuorlParagraphRequest *request, HeldText *held) {
  held->runs = static_cast<QuorlParagraphRun *>(std::malloc(sizeof(QuorlParagraphRun) * QUORL_PARAGRAPH_RUNS_MAX));
  uint32_t count = 0;
  if (held->runs == nullptr || !held_to_lines(utf8, font_key, design, request, &held->cut, held->runs, &count))
    return 0;
  held->whole = *request;
  held->whole.max_lines = 0;
  // The clipped runs replace the request's only when the text was cut. Otherwise whole keeps
  // pointing at the caller's runs, which already match the text.
  if (held->cut != nullptr) {
    held->whole.runs = count > 0 ? held->runs : nullptr;
    held->whole.run_count = count;
  }
  held->text = held->cut != nullptr ? held->cut : utf8;
  return 1;
}

// Measures the text as it would be drawn: whole when there is no line limit or it is being edited,
// otherwise after the cut. Null arguments or a pinned face that cannot load give 0.
int paragraph_height(const char *utf8, const char *font_key, const YNKTextDesign *design,
                     const QuorlParagraphRequest *request, double *height) {
  if (utf8 == nullptr || design == nullptr || request == nullptr || height == nullptr) return 0;
  if (qtext::pinned(nullptr) == nullptr) return 0;
  if (request->max_lines == 0 || request->editing) return measured(utf8, font_key, design, request, height);
  HeldText held;
  if (!hold_text(utf8, font_key, design, request, &held)) return 0;
  return measured(held.text, font_key, design, &held.whole, height);
}

// The paragraph request, content origin and design of the component named name; the design
// carries the request's font key, as the renderer's designs do. 0 with the request's message.
int named_request(const char *document, size_t length, const char *name, QuorlParagraphRequest *r, double *cx,
                  double *cy, YNKTextDesign *design, char *err) {
  *design = YNKTextDesign{};
  // The request's message is collected in a local buffer and passed on through "%s", so a percent
  // sign in it is not read as a format.
  char why[QUORL_MESSAGE_SIZE];
  why[0] = 0;
  if (!quorl_ui_paragraph_request(document, length, name, quorl_text_raster, r, cx, cy, design, why))
    return quorl_message_fail(err, "%s", why);
  // The key is cut to the design's buffer if it is too long, and is always NUL-terminated.
  std::snprintf(design->font_key, sizeof design->font_key, "%s", r->font_key);
  return 1;
}

}  // namespace

namespace qtext {

// Finds the byte offset under a point given in document coordinates, using the same path order as
// drawing: registry face, system path, own layout. err must not be null.
int paragraph_offset(const char *utf8, const YNKTextDesign *design, const QuorlParagraphRequest *r, const char *name,
                     double cx, double cy, double x, double y, int *offset, char *err) {
  if (pinned(err) == nullptr) return 0;
  // The point is moved into the paragraph's own unscrolled space. With cy = 100, a scroll of 50
  // and y = 130, ly is 80.
  const double lx = x - cx, ly = y - cy + scroll_of(r);
  Held held;
  const char *language = nullptr;
  YNKFreetypeFont *face = locale_face(r->font_key, utf8, &language, &held);
  if (face == nullptr && text.use_system) {
    YNKTextDesign d = system_design(design, r);
    int64_t at = 0;
    if (ynk_text_paragraph_system_offset_at(utf8, &d, align_of(r), r->runs, r->run_count, &at, r->width, r->height,
                                            min_size_of(r), step_of(r), lx, ly)) {
      *offset = (int)at;
      err[0] = 0;
      return 1;
    }
  }
  QuorlParagraphOptions o;
  if (!own_path(r, design, utf8, &held, &face, &language, &o))
    return quorl_message_fail(err, "a paragraph held more faces than it may");
  YNKFreetypeParagraph paragraph = {};
  QuorlParagraphMetrics m = {};
  if (!quorl_paragraph_layout(face, utf8, language, &o, &paragraph, &m, err)) return 0;
  int ok = quorl_paragraph_offset_at(&paragraph, utf8, offset, lx, ly, m.font_size);
  ynk_freetype_paragraph_free(&paragraph);
  if (!ok) return quorl_message_fail(err, "the point could not be placed in %s", name);
  err[0] = 0;
  return 1;
}

// Fills box with the caret's x, y and height in document coordinates, its y in the unscrolled
// paragraph, the content height, the visible height and the scroll. err must not be null.
int paragraph_caret(const char *utf8, const YNKTextDesign *design, const QuorlParagraphRequest *r, const char *name,
                    double cx, double cy, size_t offset, double box[7], char *err) {
  if (pinned(err) == nullptr) return 0;
  const size_t length = std::strlen(utf8);
  double x = 0, y = 0, h = 0, end_y = 0, end_h = 0, layout_height = 0;
  int placed = 0;
  Held held;
  const char *language = nullptr;
  YNKFreetypeFont *face = locale_face(r->font_key, utf8, &language, &held);
  if (face == nullptr && text.use_system) {
    YNKTextDesign d = system_design(design, r);
    double end_x;
    // The system path counts only if it places both the wanted caret and the one at the text's
    // end. An offset past the end is not tried here and reaches the own layout, which reports it.
    placed = offset <= length &&
             ynk_text_paragraph_system_caret(utf8, &d, align_of(r), r->runs, r->run_count, (int64_t)offset, &x, &y,
                                             r->width, r->height, min_size_of(r), step_of(r), &h) &&
             ynk_text_paragraph_system_caret(utf8, &d, align_of(r), r->runs, r->run_count, (int64_t)length, &end_x,
                                             &end_y, r->width, r->height, min_size_of(r), step_of(r), &end_h);
  }
  if (!placed) {
    QuorlParagraphOptions o;
    if (!own_path(r, design, utf8, &held, &face, &language, &o))
      return quorl_message_fail(err, "a paragraph held more faces than it may");
    YNKFreetypeParagraph paragraph = {};
    QuorlParagraphMetrics m = {};
    if (!quorl_paragraph_layout(face, utf8, language, &o, &paragraph, &m, err)) return 0;
    double end_x;
    int ok = offset <= length &&
             quorl_paragraph_caret_box(&paragraph, utf8, (uint32_t)offset, &x, &y, &h, m.font_size) &&
             quorl_paragraph_caret_box(&paragraph, utf8, (uint32_t)length, &end_x, &end_y, &end_h, m.font_size);
    ynk_freetype_paragraph_free(&paragraph);
    if (!ok) return quorl_message_fail(err, "byte %zu of %s is not where a caret can be", offset, name);
    // Set only by the own layout. On the system path it stays 0, so the content height below comes
    // from the end caret alone.
    layout_height = m.height;
  }
  // With cy = 40, y = 90 and a scroll of 60, box[1] is 70 while box[3] stays 90, so a caller can
  // tell where the caret is on screen and where it is in the content.
  box[0] = cx + x;
  box[1] = cy + y - scroll_of(r);
  box[2] = h;
  box[3] = y;
  box[4] = std::max(layout_height, end_y + end_h);
  box[5] = r->height;
  box[6] = scroll_of(r);
  err[0] = 0;
  return 1;
}

// Makes the file-local measurement reachable from the other modules of the service.
int installed_paragraph_height(const char *utf8, const char *font_key, const YNKTextDesign *design,
                               const QuorlParagraphRequest *request, double *height) {
  return paragraph_height(utf8, font_key, design, request, height);
}
}  // namespace qtext

int quorl_text_paragraph(void *, const char *utf8, const char *font_key, const YNKTextDesign *design,
                         const QuorlParagraphRequest *request, QuorlImage *out, double *origin_x, double *origin_y,
                         char *err, double density) {
  char own[QUORL_MESSAGE_SIZE];
  // The functions below write to err without testing it, so a null buffer is replaced here by a
  // local one.
  if (err == nullptr) err = own;
  err[0] = 0;
  if (request == nullptr || utf8 == nullptr || design == nullptr)
    return quorl_message_fail(err, "a paragraph needs a text, a design and a request");
  if (request->max_lines == 0 || request->editing) {
    QuorlParagraphRequest whole = *request;
    whole.max_lines = 0;  // an edited paragraph is never cut
    return paragraph_drawn(utf8, font_key, design, &whole, out, origin_x, origin_y, err, density);
  }
  // Checked before the text is held to its lines because hold_text returns no message; a pinned
  // face that fails to load is thus reported by its own text.
  if (qtext::pinned(err) == nullptr) return 0;
  HeldText held;
  if (!hold_text(utf8, font_key, design, request, &held))
    return quorl_message_fail(err, "a paragraph held to maxLines could not be laid out");
  return paragraph_drawn(held.text, font_key, design, &held.whole, out, origin_x, origin_y, err, density);
}

// The offset refers to the utf8 the caller passes, while box, font and scroll come from the
// component in the document.
int quorl_text_offset(const char *document, size_t length, const char *name, const char *utf8, int *offset,
                      char *err, double x, double y) {
  char own[QUORL_MESSAGE_SIZE];
  if (err == nullptr) err = own;
  err[0] = 0;
  if (document == nullptr || name == nullptr || utf8 == nullptr || offset == nullptr)
    return quorl_message_fail(err, "an offset needs a document, a name, a text and somewhere to put it");
  if (qtext::pinned(err) == nullptr) return 0;
  QuorlParagraphRequest r;
  double cx = 0, cy = 0;
  YNKTextDesign design;
  if (!named_request(document, length, name, &r, &cx, &cy, &design, err)) return 0;
  return qtext::paragraph_offset(utf8, &design, &r, name, cx, cy, x, y, offset, err);
}

// A null utf8 asks for the caret in the component's own text, which is then read from the
// document.
int quorl_text_caret(const char *document, size_t length, const char *name, const char *utf8, size_t offset,
                     double box[7], char *err) {
  char own[QUORL_MESSAGE_SIZE];
  if (err == nullptr) err = own;
  err[0] = 0;
  if (document == nullptr || name == nullptr || box == nullptr)
    return quorl_message_fail(err, "a caret needs a document, a name and somewhere to put it");
  if (qtext::pinned(err) == nullptr) return 0;
  QuorlParagraphRequest r;
  double cx = 0, cy = 0;
  YNKTextDesign design;
  if (!named_request(document, length, name, &r, &cx, &cy, &design, err)) return 0;
  if (utf8 != nullptr) return qtext::paragraph_caret(utf8, &design, &r, name, cx, cy, offset, box, err);
  // The component's own text: the first component of the name whose "text" is a string.
  cJSON *root = cJSON_ParseWithLength(document, length);
  const cJSON *components = quorl_ui_member(root, "components");
  const char *own_text = nullptr;
  if (cJSON_IsArray(components))
    for (const cJSON *c = components->child; c != nullptr && own_text == nullptr; c = c->next) {
      const char *n = quorl_ui_str(c, "name");
      if (n != nullptr && std::strcmp(n, name) == 0) own_text = quorl_ui_str(c, "text");
    }
  // The caret is placed before the tree is deleted, because own_text comes from that tree.
  int ok = own_text != nullptr ? qtext::paragraph_caret(own_text, &design, &r, name, cx, cy, offset, box, err)
                               : quorl_message_fail(err, "%s has no text", name);
  cJSON_Delete(root);
  return ok;
}

// Also serves as the raster callback that named_request passes on when it builds a paragraph
// request. Failures give 0 without a message.
int quorl_text_raster(const char *utf8, const char *font_key, const YNKTextDesign *design, QuorlImage *out) {
  if (utf8 == nullptr || design == nullptr || out == nullptr) return 0;
  char err[QUORL_MESSAGE_SIZE];
  qtext::Held held;
  const char *language = nullptr;
  YNKFreetypeFont *face = qtext::locale_face(font_key, utf8, &language, &held);
  // Once a registry face takes the text, its result is final: the system and role faces are not
  // tried after a failure. The pinned face fills in its missing characters.
  if (face != nullptr) return line_kept(face, qtext::pinned(nullptr), utf8, language, design, out, err);
  // The plain system renderer is tried before the general one; if both decline, the configured
  // faces draw the line.
  if (text.use_system &&
      (ynk_text_render_system_plain(utf8, design, out) || ynk_text_render_system(utf8, design, out)))
    return 1;
  face = qtext::role_face(design, utf8);
  if (face == nullptr) face = qtext::pinned(nullptr);
  if (face == nullptr) return 0;
  return line_kept(face, qtext::fallback_face(), utf8, qtext::configured_language(), design, out, err);
}

uint64_t quorl_text_revision(void) {
  // Multiplying by an odd constant modulo 2^64 keeps different revision counts different while
  // spreading their bits before the locale is mixed in.
  uint64_t r = text.revision * 0x9e3779b97f4a7c15ull;
  // The added 1 makes an attached locale at revision 0 give another value than no locale at all,
  // so changes inside the locale and its presence both show in the result.
  if (text.locale != nullptr) r ^= engine_locale_revision(text.locale) * 0xbf58476d1ce4e5b9ull + 1;
  return r;
}
