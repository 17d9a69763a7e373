// The system text path over the system line layer: role faces from fontconfig (with italic
// copies only where fontconfig really has an italic), the plain and art lines, the paragraph
// layout with shrinking and its cache, and paragraph drawing, carets and hit testing through
// the 2-D rasteriser.
#include "text/ynk_text_system.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/quorl_checked.h"
#include "text/quorl_raster.h"
#include "text/ynk_art_compose.h"
#include "text/ynk_font_system.h"
#include "text/ynk_outline_path.h"
#include "text/ynk_system_line.h"
#include "text/ynk_text_art_image.h"
#include "text/ynk_text_art_image_internal.h"
#include "text/ynk_text_metrics.h"
#include "text/ynk_text_system_internal.h"

namespace {

// ---- Role faces ------------------------------------------------------------------------------

struct RoleFaces {
  // A null face stands both for a role not tried yet and for one that failed to open, so the tried
  // flags beside it tell the two apart. The pointers are owned here and lent out; layouts keep
  // them in their line styles.
  YNKFreetypeFont *face[YNK_FONT_ROLE_COUNT];
  YNKFreetypeFont *italic[YNK_FONT_ROLE_COUNT];
  int tried[YNK_FONT_ROLE_COUNT];
  int italic_tried[YNK_FONT_ROLE_COUNT];
} roles;

// Mono wins when both flags are set, and a design with neither flag gets the bold role, not the
// regular one.
int role_of(const YNKTextDesign *d) {
  return d->face_mono ? YNK_FONT_ROLE_MONO : d->face_regular ? YNK_FONT_ROLE_UI : YNK_FONT_ROLE_UI_BOLD;
}

YNKFreetypeFont *role_face(int role) {
  // The flag is set before the attempt, so a role whose face cannot be opened is not looked up
  // again until ynk_text_system_release zeroes the table. Callers borrow the result and must
  // handle null.
  if (!roles.tried[role]) {
    roles.tried[role] = 1;
    YNKSystemFace sf;
    if (ynk_font_system_for_text(role, "", 0, &sf)) roles.face[role] = ynk_freetype_font_open(sf.file, sf.index, nullptr);
  }
  return roles.face[role];
}

// fontconfig's match for a pattern text, null when it has none.
FcPattern *match_of(const char *name) {
  FcPattern *pat = FcNameParse(reinterpret_cast<const FcChar8 *>(name));
  if (pat == nullptr) return nullptr;
  // FcFontMatch expects a pattern that has been through both substitutions: the configuration's
  // rules first, then the defaults for whatever is still unset. The match is a new pattern that
  // the caller destroys.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern *match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  return match;
}

// The role's italic face: fontconfig's match for the role with slant italic, taken only when
// it really is italic or oblique and of the role's own weight (fontconfig answers its nearest
// face otherwise: the upright face, or an italic of another weight).
YNKFreetypeFont *italic_face(int role) {
  // A null answer is remembered as well, so a role without an italic costs one fontconfig search
  // and later calls return at once.
  if (roles.italic_tried[role]) return roles.italic[role];
  roles.italic_tried[role] = 1;
  if (!FcInit()) return nullptr;
  char name[64];
  std::snprintf(name, sizeof name, "%s:slant=italic", ynk_font_system_role_name(role));
  FcPattern *upright = match_of(ynk_font_system_role_name(role));
  FcPattern *match = match_of(name);
  // The two weights start out different, so weights that were not read could not pass for equal.
  int slant = 0, index = 0, weight = -1, upright_weight = -2;
  FcChar8 *file = nullptr;
  // The upright match is there for its weight alone. Oblique passes the slant test because
  // fontconfig numbers it above italic. If any property is missing or the weights differ, the role
  // is left without an italic and make_styles keeps the upright face.
  if (upright != nullptr && match != nullptr && FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch &&
      slant >= FC_SLANT_ITALIC && FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch &&
      FcPatternGetInteger(upright, FC_WEIGHT, 0, &upright_weight) == FcResultMatch && weight == upright_weight &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    // fontconfig can carry a variable font's named instance in the upper 16 bits of the index, and
    // the mask keeps the face number: 0x20001 opens face 1. The file string belongs to match, so
    // the font is opened before the patterns are destroyed.
    roles.italic[role] = ynk_freetype_font_open(reinterpret_cast<const char *>(file), index & 0xFFFF, nullptr);
  }
  if (upright != nullptr) FcPatternDestroy(upright);
  if (match != nullptr) FcPatternDestroy(match);
  return roles.italic[role];
}

// ---- Designs ---------------------------------------------------------------------------------

int same_color(const YNKColor &a, const YNKColor &b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Plain look: no outline, shadow, blur or gradient stops, one fill colour.
int plain_look(const YNKTextDesign *d) {
  // The tests are exact, without a tolerance: a blur of 0.001 or a bottom colour that differs in
  // one channel already makes the look not plain.
  const YNKArtStyle &s = d->style;
  return s.outline == 0 && s.shadow_x == 0 && s.shadow_y == 0 && s.shadow_blur == 0 && s.blur == 0 &&
         s.gradient_count == 0 && same_color(s.top, s.bottom);
}

// A plain line also asks for no effect, weight, scale, rounding, rotation or letter transform
// (the plain line would draw the text without them); letter motion alone stays plain.
int plain_line(const YNKTextDesign *d) {
  // A height scale of 0 passes as unscaled just like 1, while the width scale has to be exactly 1.
  // Weight and rounding count as absent at zero or below.
  return plain_look(d) && !d->jelly.enabled && !d->inner_shadow.enabled && !d->inner_band.enabled &&
         !d->warp.enabled && !d->outer_glow.enabled && !d->extrusion.enabled && !d->curve.enabled &&
         !(d->weight > 0) && d->width_scale == 1 && (d->height_scale == 0 || d->height_scale == 1) &&
         !(d->rounding_radius > 0) && d->style.rotation_degrees == 0 && d->style.transform_count == 0;
}

// Device pixels per point; zero or a negative density reads as 1, so callers can divide by the
// result.
double density_of(const YNKTextDesign *d) { return d->style.density > 0 ? d->style.density : 1; }

// ---- Text offsets ----------------------------------------------------------------------------

// The UTF-16 length of text's first bytes, -1 when they are not whole UTF-8 characters.
int64_t system_utf16_of(const char *text, size_t bytes) {
  size_t length = std::strlen(text);
  if (bytes > length) return -1;
  int64_t units = 0;
  for (size_t at = 0; at < bytes;) {
    uint32_t cp;
    // Decoding is bounded by bytes and not by the text's length, so a character that the offset
    // cuts through fails to decode. Offset 1 in a text that starts with a two-byte character gives
    // -1 instead of being rounded.
    size_t n = ynk_utf8_decode(text, bytes, at, &cp);
    if (n == 0) return -1;
    // A code point above 0xFFFF takes a surrogate pair in UTF-16, so a four-byte emoji adds 2
    // units and a three-byte character adds 1.
    units += cp > 0xFFFF ? 2 : 1;
    at += n;
  }
  return units;
}

// The UTF-8 length of text's first units UTF-16 units.
int64_t bytes_of_units(const char *text, uint32_t units) {
  size_t length = std::strlen(text), at = 0;
  uint32_t u = 0;
  // An index inside a surrogate pair rounds up to the end of its character: 1 unit into a leading
  // four-byte emoji gives byte 4. Units past the end give the whole length, and an undecodable
  // byte ends the walk where it stands.
  while (at < length && u < units) {
    uint32_t cp;
    size_t n = ynk_utf8_decode(text, length, at, &cp);
    if (n == 0) break;
    u += cp > 0xFFFF ? 2 : 1;
    at += n;
  }
  return (int64_t)at;
}

// ---- Drawing ---------------------------------------------------------------------------------

QuorlRasterColor color_of(const double c[4]) { return QuorlRasterColor{c[0], c[1], c[2], c[3]}; }

// Fills the glyphs of line in their styles' colours, the line's origin at (x, baseline) in
// points (y down), scaled by d to device pixels.
int draw_line(QuorlRaster *r, const YNKSystemLine *line, const YNKLineStyle *styles, double x, double baseline,
              double d) {
  QuorlPath path = {};
  int ok = 1;
  for (uint32_t ri = 0; ri < line->run_count && ok; ri++) {
    const YNKLineRun &run = line->runs[ri];
    // Points per font unit: a 12 point run in a face of 1000 units per em gives 0.012.
    const double u = run.size / run.face->upem;
    YNKFontPath fp = {};
    for (uint32_t g = run.first_glyph; g < run.first_glyph + run.glyph_count && ok; g++) {
      const YNKLineGlyph &gl = line->glyphs[g];
      // Font outlines have y upwards and the canvas has it downwards, hence the negative vertical
      // scale and the subtracted gl.y. With u 0.012, d 2 and a baseline at 20 points, an outline
      // point 500 units up lands at pixel row 40 - 12 = 28.
      YNKMatrix m = {u * d, 0, 0, -u * d, d * (x + gl.x), d * (baseline - gl.y)};
      ok = ynk_font_backend_glyph_path(run.face->backend, gl.glyph, &m, &fp) && !fp.failed;
    }
    // A run without outlines, such as spaces, leaves the path empty and still counts as drawn. The
    // other glyphs of a run are gathered into one path and filled once in the run's colour.
    if (ok && fp.count > 0) {
      quorl_raster_path_reset(&path);
      ynk_outline_add(&path, &fp);
      quorl_raster_set_fill(r, color_of(styles[run.style].color));
      ok = quorl_raster_draw_path(r, &path, QUORL_RASTER_FILL, nullptr);
    }
    // Runs on failure too, since a glyph that fails midway may leave elements from the glyphs
    // before it.
    ynk_font_path_free(&fp);
  }
  quorl_raster_path_free(&path);
  return ok;
}

// Fills a rectangle given in points (y down), scaled by d.
int fill_rect(QuorlRaster *r, double x, double y, double w, double h, double d, const YNKColor &c) {
  // An empty or NaN rectangle is a success with nothing drawn, because a 0 from here makes the
  // whole paragraph fail.
  if (!(w > 0 && h > 0)) return 1;
  QuorlPath path = {};
  quorl_raster_path_add_rounded_rect(&path, d * x, d * y, d * w, d * h, 0, 0);
  quorl_raster_set_fill(r, QuorlRasterColor{c.r, c.g, c.b, c.a});
  int ok = quorl_raster_draw_path(r, &path, QUORL_RASTER_FILL, nullptr);
  quorl_raster_path_free(&path);
  return ok;
}

// A zeroed RGBA canvas of ceil(w) x ceil(h) pixels, each side 1..8192.
int new_canvas(double w, double h, QuorlImage *out) {
  *out = QuorlImage{nullptr, 0, 0, 0};
  double cw = std::ceil(w), ch = std::ceil(h);
  // Written as a negated conjunction so that a NaN side is refused too, and done before the casts
  // so that they and the size product stay in range.
  if (!(cw >= 1 && ch >= 1 && cw <= YNK_SYSTEM_CANVAS_MAX && ch <= YNK_SYSTEM_CANVAS_MAX)) return 0;
  out->pixels = static_cast<uint8_t *>(std::calloc((size_t)cw * (size_t)ch, 4));
  if (out->pixels == nullptr) return 0;
  out->width = (uint32_t)cw;
  out->height = (uint32_t)ch;
  out->stride = 4 * (uint64_t)out->width;
  return 1;
}

// The canvas cut to its pixels of non-zero alpha into *out; box gets (x, y, w, h) in pixels.
// With no such pixel: 0, unless empty_pixel asks for the top-left pixel as a 1 x 1 picture.
int cut(const QuorlImage *canvas, QuorlImage *out, uint32_t box[4], int empty_pixel) {
  // The bounds start inside out, with the minimums past the maximums. One inked pixel puts them in
  // order, so x0 > x1 after the scan means that none was found.
  uint32_t x0 = canvas->width, x1 = 0, y0 = canvas->height, y1 = 0;
  for (uint32_t y = 0; y < canvas->height; y++) {
    const uint8_t *row = canvas->pixels + y * canvas->stride;
    for (uint32_t x = 0; x < canvas->width; x++)
      if (row[4 * x + 3] != 0) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
  }
  if (x0 > x1) {
    if (!empty_pixel) return 0;
    x0 = x1 = y0 = y1 = 0;
  }
  // Both bounds are inclusive: columns 3 to 7 make a width of 5.
  uint32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
  out->pixels = static_cast<uint8_t *>(std::malloc((size_t)w * h * 4));
  if (out->pixels == nullptr) return 0;
  // The copy is packed to 4 * w bytes a row whatever the canvas's stride, which is why rows are
  // moved one at a time.
  for (uint32_t y = 0; y < h; y++)
    std::memcpy(out->pixels + (size_t)y * w * 4, canvas->pixels + (y + y0) * canvas->stride + 4 * (size_t)x0,
                (size_t)w * 4);
  out->width = w;
  out->height = h;
  out->stride = 4 * (uint64_t)w;
  box[0] = x0;
  box[1] = y0;
  box[2] = w;
  box[3] = h;
  return 1;
}

// ---- Paragraph layout ------------------------------------------------------------------------

struct Layout {
  // The first count entries are built lines. layout_at raises count only after a line succeeds, so
  // freeing a half-made layout touches no unbuilt entry.
  YNKSystemLine *lines;  // count lines
  uint32_t *starts;      // count + 1 UTF-16 offsets, the last the text's length
  uint32_t count;
  double size;           // points, after shrinking
  double pitch;          // points
  double first_baseline; // points from a line's top
  double width;          // the widest line's typographic width
  uint32_t ends_with_break;
  // What the lines rest on.
  uint16_t *units;
  uint32_t length;
  YNKLineStyle *styles;  // the styles of the size used
  uint32_t style_count;
};

// The lines go first, then the units and styles they rest on. The struct ends zeroed, so an empty
// or already freed layout can be passed again, which system_layout does at the start of its size
// loop.
void system_layout_free(Layout *l) {
  if (l == nullptr) return;
  for (uint32_t i = 0; i < l->count; i++) ynk_system_line_free(&l->lines[i]);
  std::free(l->lines);
  std::free(l->starts);
  std::free(l->units);
  std::free(l->styles);
  *l = Layout{};
}

// Per-unit attributes of a paragraph, coalesced into line styles at a size.
struct Attributes {
  uint8_t *face;     // per unit: 0 base, 1 mono, 2 bold; | 4 italic
  int32_t *color;    // per unit: the colour run's index, -1 for top
};

// Builds one style for each stretch of equal face and colour attributes, covering [i, j) in UTF-16
// units. Fails when there are more than YNK_LINE_STYLES_MAX stretches or a role has no face; on
// success the caller owns the array.
int make_styles(const Attributes *at, uint32_t length, const QuorlParagraphRun *runs, const YNKTextDesign *design,
                int role, double f, YNKLineStyle **out, uint32_t *count) {
  YNKLineStyle *styles = static_cast<YNKLineStyle *>(std::malloc(sizeof(YNKLineStyle) * YNK_LINE_STYLES_MAX));
  if (styles == nullptr) return 0;
  uint32_t n = 0;
  const YNKColor &top = design->style.top;
  // An empty text still yields one style over [0, 0): the second condition lets the first pass in,
  // then n is 1 and the loop ends. That pass must not read the attributes, hence the length checks
  // below.
  for (uint32_t i = 0; i < length || (length == 0 && n == 0);) {
    uint32_t j = i + 1;
    while (j < length && at->face[j] == at->face[i] && at->color[j] == at->color[i]) j++;
    if (n == YNK_LINE_STYLES_MAX) {
      std::free(styles);
      return 0;
    }
    uint8_t fk = length > 0 ? at->face[i] : 0;
    int32_t ck = length > 0 ? at->color[i] : -1;
    int face_role = (fk & 3) == 1 ? YNK_FONT_ROLE_MONO : (fk & 3) == 2 ? YNK_FONT_ROLE_UI_BOLD : role;
    YNKFreetypeFont *face = role_face(face_role);
    // Without a real italic the upright face stays, so italic text is drawn upright rather than
    // failing the paragraph.
    if (fk & 4) {
      YNKFreetypeFont *it = italic_face(face_role);
      if (it != nullptr) face = it;
    }
    if (face == nullptr) {
      std::free(styles);
      return 0;
    }
    YNKLineStyle &s = styles[n++];
    // Tracking is given in ems and scaled to this size, so it shrinks along with the text: 0.05 em
    // at 20 points is 1 point.
    s = YNKLineStyle{i, length > 0 ? j : 0, face, f, design->tracking_em != 0 ? f * design->tracking_em : 0,
                     {top.r, top.g, top.b, top.a}};
    // The run's red, green and blue sit in the upper three bytes of its flags, so 0xFF800000 gives
    // 1, 0.502 and 0. Alpha is not among them and stays the design's.
    if (ck >= 0) {
      uint32_t fl = runs[ck].flags;
      s.color[0] = ((fl >> 24) & 0xFF) / 255.0;
      s.color[1] = ((fl >> 16) & 0xFF) / 255.0;
      s.color[2] = ((fl >> 8) & 0xFF) / 255.0;
    }
    i = j;
  }
  *out = styles;
  *count = n;
  return 1;
}

// Breaks and builds the lines at one size f. base lends the units, and out->units stays null so
// that freeing a trial layout leaves them alone. On failure *out may hold some lines, which the
// caller frees with system_layout_free.
int layout_at(const Layout *base, const Attributes *at, const QuorlParagraphRun *runs, const YNKTextDesign *design,
              int role, double f, double bw, Layout *out) {
  *out = Layout{};
  if (!make_styles(at, base->length, runs, design, role, f, &out->styles, &out->style_count)) return 0;
  YNKSystemTypesetter *ts = ynk_system_typesetter_create(base->units, base->length, out->styles, out->style_count);
  if (ts == nullptr) {
    std::free(out->styles);
    out->styles = nullptr;
    return 0;
  }
  uint32_t cap = 16;
  out->lines = static_cast<YNKSystemLine *>(std::malloc(sizeof(YNKSystemLine) * cap));
  // starts has one entry more than lines, for the closing offset written after the loop.
  out->starts = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * (cap + 1)));
  int ok = out->lines != nullptr && out->starts != nullptr;
  for (uint32_t start = 0; ok && start < base->length;) {
    uint32_t take = ynk_system_typesetter_suggest(ts, start, bw);
    // At least one unit is taken even when nothing fits the width, otherwise start would not
    // advance and the loop would not end. Such a line can be wider than the box, which the fit
    // test in system_layout then sees.
    if (take < 1) take = 1;
    if (take > base->length - start) take = base->length - start;
    if (out->count == cap) {
      cap *= 2;
      YNKSystemLine *lines = static_cast<YNKSystemLine *>(std::realloc(out->lines, sizeof(YNKSystemLine) * cap));
      // Each array is stored as soon as its own realloc succeeds, because the old pointer is gone
      // by then. If the other one fails, system_layout_free still gets two valid pointers.
      if (lines != nullptr) out->lines = lines;
      uint32_t *starts = static_cast<uint32_t *>(std::realloc(out->starts, sizeof(uint32_t) * (cap + 1)));
      if (starts != nullptr) out->starts = starts;
      ok = lines != nullptr && starts != nullptr;
      if (!ok) break;
    }
    ok = ynk_system_typesetter_line(ts, start, take, &out->lines[out->count]);
    if (!ok) break;
    out->starts[out->count] = start;
    out->width = std::fmax(out->width, out->lines[out->count].width);
    out->count++;
    start += take;
  }
  ynk_system_typesetter_free(ts);
  // Closes the last line: 10 units broken into lines of 6 and 4 give starts 0, 6, 10. An empty
  // text has no lines and gets no entry.
  if (ok && out->count > 0) out->starts[out->count] = base->length;
  out->size = f;
  return ok;
}

// Lays the paragraph out (see ynk_text_paragraph_system) into *out, which owns everything.
int system_layout(const char *text, const YNKTextDesign *design, const QuorlParagraphRun *runs, uint32_t run_count,
                  Layout *out, double bw, double bh, double min_size, double step) {
  *out = Layout{};
  const double size = design->style.font_size;
  if (!(bw > 0 && bw <= YNK_SYSTEM_BOX_MAX && bh > 0 && bh <= YNK_SYSTEM_BOX_MAX) ||
      !(size >= YNK_SYSTEM_SIZE_MIN && size <= YNK_SYSTEM_SIZE_MAX) || (run_count > 0 && runs == nullptr))
    return 0;
  // The range tests above do not cover these two, and an infinite or NaN value would upset the
  // shrinking loop.
  if (!std::isfinite(min_size) || !std::isfinite(step)) return 0;
  const int role = role_of(design);
  YNKFreetypeFont *font = role_face(role);
  if (font == nullptr) return 0;
  Layout base = {};
  size_t bytes = std::strlen(text);
  if (!ynk_utf16_from_utf8(text, bytes, &base.units, &base.length)) return 0;
  // The extra element keeps an empty text from asking for zero bytes, for which malloc may return
  // null and look like a lack of memory.
  Attributes at = {static_cast<uint8_t *>(std::calloc(base.length + 1, 1)),
                   static_cast<int32_t *>(std::malloc(sizeof(int32_t) * (base.length + 1)))};
  int ok = at.face != nullptr && at.color != nullptr;
  for (uint32_t i = 0; ok && i < base.length; i++) at.color[i] = -1;
  for (uint32_t r = 0; ok && r < run_count; r++) {
    int64_t s = system_utf16_of(text, runs[r].start), e = system_utf16_of(text, runs[r].end);
    // Run offsets arrive as UTF-8 bytes and are turned into UTF-16 units. A run that is empty,
    // reversed, out of range or cuts a character is skipped, and the rest of the paragraph is
    // still laid out.
    if (s < 0 || e < 0 || s >= e || (uint64_t)e > base.length) continue;
    uint32_t fl = runs[r].flags;
    for (int64_t i = s; i < e; i++) {
      // Where runs overlap, the later one in the array gives the colour.
      if (fl & QUORL_RUN_COLOR) at.color[i] = (int32_t)r;
      // Code beats bold within one run, and between runs the later one decides. The italic bit
      // survives both: a bold italic unit is 6, and a later code run makes it (6 & 4) | 1 = 5.
      if (fl & QUORL_RUN_CODE) at.face[i] = (uint8_t)((at.face[i] & 4) | 1);
      else if (fl & QUORL_RUN_BOLD) at.face[i] = (uint8_t)((at.face[i] & 4) | 2);
      if (fl & QUORL_RUN_ITALIC) at.face[i] |= 4;
    }
  }
  // A minimum of zero or less means no shrinking. One above the design's size is lowered to it, so
  // that size is tried once.
  double minimum = min_size > 0 ? min_size : size;
  if (minimum > size) minimum = size;
  const double by = step > 0 ? step : 0.5;
  YNKFontBackendMetrics fm;
  // Pitch and baseline come from the base face alone, so lines stay evenly spaced even where code,
  // bold or italic runs use other faces.
  ynk_font_backend_metrics(font->backend, &fm);
  Layout cur = {};
  // Breaks depend on the size, so each try lays out the paragraph afresh and drops the one before.
  // With size 20, step 4 and minimum 13 the sizes tried are 20, 16 and 13.
  for (double f = size; ok;) {
    system_layout_free(&cur);
    ok = layout_at(&base, &at, runs, design, role, f, bw, &cur);
    if (!ok) break;
    // The face's descent is negated here to give a distance below the baseline, which can be added
    // to the ascent.
    const double ascent = font->ascent * f / font->upem, descent = -font->descent * f / font->upem;
    const double leading = fm.leading * f / font->upem;
    const double natural = std::ceil(ascent + descent + leading);
    cur.pitch = design->line_height > 0 ? std::ceil(f * design->line_height) : natural;
    // With a set line height, half the difference from the natural height goes above the text. An
    // ascent of 15, a natural height of 19 and a pitch of 24 put the baseline at 15 + 2.5 = 17.5;
    // a pitch tighter than natural moves it up instead.
    cur.first_baseline = ascent + (design->line_height > 0 ? (cur.pitch - natural) / 2 : 0);
    int fits = cur.pitch * cur.count <= bh && cur.width <= bw + 0.000001;
    // The layout at the minimum size is accepted even when it does not fit;
    // ynk_text_paragraph_system reports an excess height as overflow.
    if (fits || f <= minimum) break;
    f = std::fmax(minimum, f - by);
  }
  std::free(at.face);
  std::free(at.color);
  // An empty text passes the steps above but has no lines, and is refused here. The later helpers
  // rely on this, since line_of needs at least one line.
  if (!ok || cur.count == 0) {
    system_layout_free(&cur);
    std::free(base.units);
    return 0;
  }
  *out = cur;
  // The units change owner only now; until this point base held them, through all the tried sizes.
  out->units = base.units;
  out->length = base.length;
  // A final break opens an empty line that has no entry in lines. The caret, hit testing and the
  // reported height take account of it; the fit test and the line count do not.
  out->ends_with_break = bytes > 0 && (text[bytes - 1] == '\n' || text[bytes - 1] == '\r');
  return 1;
}

// ---- Layout cache ----------------------------------------------------------------------------

constexpr uint32_t kLayoutSlots = 16;  // one paragraph's draws and queries, and a few neighbours

// Keeps every input of the layout beside its hash, so that two paragraphs with the same hash
// cannot be given each other's lines. tick is the time of the last use.
struct LayoutSlot {
  int used;
  uint64_t key, tick;
  char *text;
  QuorlParagraphRun *runs;
  uint32_t run_count;
  int role;
  double size, line_height, tracking, bw, bh, min_size, step;
  YNKColor top;
  Layout layout;
};

// tick is a counter raised at each hit and each store, not a clock. It and the hit and miss counts
// carry on when slots are cleared.
struct LayoutCache {
  int disabled;
  uint64_t tick, hits, misses;
  LayoutSlot slots[kLayoutSlots];
} layouts;

// Works on an unused slot as well, whose pointers are null, and leaves used at 0.
void clear_layout_slot(LayoutSlot *s) {
  std::free(s->text);
  std::free(s->runs);
  system_layout_free(&s->layout);
  *s = LayoutSlot{};
}

// Hashes the bytes, so 0.0 and -0.0 give different keys although they compare equal; the cost is a
// miss, not a wrong layout.
uint64_t hash_double(uint64_t h, double v) { return quorl_fnv64(h, &v, sizeof v); }

// A layout of the paragraph: the cache's (borrowed; valid until the next layout call) or, with
// the cache off or full of other work, one of the caller's. release_layout lets go of either.
const Layout *acquire_layout(const char *text, const YNKTextDesign *design, const QuorlParagraphRun *runs,
                             uint32_t run_count, double bw, double bh, double min_size, double step, Layout *own) {
  if (run_count > 0 && runs == nullptr) return nullptr;
  // With the cache off the layout stays in own, and release_layout frees it after use.
  if (layouts.disabled) return system_layout(text, design, runs, run_count, own, bw, bh, min_size, step) ? own : nullptr;
  size_t length = std::strlen(text);
  const int role = role_of(design);
  const YNKArtStyle &st = design->style;
  // Density, alignment and scroll are left out of the key: the layout is in points and unaligned,
  // so one entry serves drawing, caret and hit testing at any of them.
  uint64_t key = quorl_fnv64(QUORL_FNV64_BASIS, text, length);
  key = quorl_fnv64(key, &role, sizeof role);
  for (double v : {st.font_size, design->line_height, design->tracking_em, bw, bh, min_size, step, st.top.r, st.top.g,
                   st.top.b, st.top.a})
    key = hash_double(key, v);
  key = quorl_fnv64(key, &run_count, sizeof run_count);
  if (run_count > 0) key = quorl_fnv64(key, runs, sizeof(QuorlParagraphRun) * run_count);
  LayoutSlot *victim = &layouts.slots[0];
  for (LayoutSlot &s : layouts.slots) {
    // The hash and the plain numbers are compared first, and the text and runs, the costlier part,
    // only when those agree.
    if (s.used && s.key == key && s.role == role && s.size == st.font_size && s.line_height == design->line_height &&
        s.tracking == design->tracking_em && s.bw == bw && s.bh == bh && s.min_size == min_size && s.step == step &&
        same_color(s.top, st.top) && s.run_count == run_count && std::strcmp(s.text, text) == 0 &&
        (run_count == 0 || std::memcmp(s.runs, runs, sizeof(QuorlParagraphRun) * run_count) == 0)) {
      s.tick = ++layouts.tick;
      layouts.hits++;
      return &s.layout;
    }
    // A free slot is preferred over any used one; with all slots used, the one with the lowest
    // tick, the least recently used, is replaced.
    if (!s.used || (victim->used && s.tick < victim->tick)) victim = &s;
  }
  layouts.misses++;
  // The layout is made in own before the victim is cleared, so a paragraph that cannot be laid out
  // pushes nothing from the cache.
  if (!system_layout(text, design, runs, run_count, own, bw, bh, min_size, step)) return nullptr;
  clear_layout_slot(victim);
  victim->text = static_cast<char *>(std::malloc(length + 1));
  victim->runs = run_count > 0 ? static_cast<QuorlParagraphRun *>(std::malloc(sizeof(QuorlParagraphRun) * run_count))
                               : nullptr;
  if (victim->text == nullptr || (run_count > 0 && victim->runs == nullptr)) {
    clear_layout_slot(victim);
    return own;  // not kept: the caller's own layout
  }
  std::memcpy(victim->text, text, length + 1);
  if (run_count > 0) std::memcpy(victim->runs, runs, sizeof(QuorlParagraphRun) * run_count);
  victim->run_count = run_count;
  victim->role = role;
  victim->size = st.font_size;
  victim->line_height = design->line_height;
  victim->tracking = design->tracking_em;
  victim->bw = bw;
  victim->bh = bh;
  victim->min_size = min_size;
  victim->step = step;
  victim->top = st.top;
  // The arrays change hands by copying the struct. own is then zeroed, so the caller's
  // release_layout frees nothing that the slot now holds.
  victim->layout = *own;
  *own = Layout{};
  victim->key = key;
  victim->tick = ++layouts.tick;
  victim->used = 1;
  return &victim->layout;
}

// A cached layout has another address than own and stays where it is. Callers must come here on
// every path after a successful acquire_layout, since they cannot tell which kind they got.
void release_layout(const Layout *layout, Layout *own) {
  if (layout == own) system_layout_free(own);
}

// ---- Carets ----------------------------------------------------------------------------------

// The line holding a UTF-16 index: an index at a line's start belongs to that line.
uint32_t line_of(const Layout *l, uint32_t index) {
  for (uint32_t i = 0; i + 1 < l->count; i++)
    if (index < l->starts[i + 1]) return i;
  return l->count - 1;
}

// The caret of a UTF-16 index: x and top in points from the paragraph's top-left before
// alignment, one pitch high; *line gets its line (count for the line after the last).
int system_caret_px(const Layout *l, uint32_t index, double *x, double *y, double *h, uint32_t *line) {
  if (l->count == 0) return 0;
  // After a final break the end of the text belongs to the empty line below, so the caret goes to
  // x 0 there. The line number is then count, which callers must not use as an index into lines.
  if (l->ends_with_break && index >= l->length) {
    *x = 0;
    *y = l->pitch * l->count;
    *h = l->pitch;
    *line = l->count;
    return 1;
  }
  uint32_t i = line_of(l, index);
  uint32_t at = index < l->starts[i] ? l->starts[i] : index;
  *x = ynk_system_line_offset(&l->lines[i], at);
  *y = l->pitch * i;
  *h = l->pitch;
  *line = i;
  return 1;
}

// The alignment offset of line i (the line after the last reads as an empty line).
double align_offset(const Layout *l, uint32_t i, uint32_t align, double bw) {
  double width = i < l->count ? l->lines[i].width : 0;
  // A line wider than the box gets offset 0 and starts at the left edge under every alignment.
  // Otherwise a width of 60 in a box of 100 is moved by 20 when centred and by 40 for align 2.
  double free_width = std::fmax(bw - width, 0);
  return align == 1 ? free_width / 2 : align == 2 ? free_width : 0;
}

// The UTF-16 index of a byte offset of text, -1 when it is not on a character boundary.
int64_t index_of_offset(const char *text, int64_t offset) {
  // Checked before the cast, which would turn a negative offset into a huge size.
  if (offset < 0) return -1;
  return system_utf16_of(text, (size_t)offset);
}

// Bars over [start, end) (UTF-16), one per line of the range, through fill(line, x0, x1).
template <typename Bar>
int range_bars(const Layout *l, uint32_t start, uint32_t end, double bw, Bar bar) {
  double sx, sy, sh, ex, ey, eh;
  uint32_t sl, el;
  if (!system_caret_px(l, start, &sx, &sy, &sh, &sl) || !system_caret_px(l, end, &ex, &ey, &eh, &el)) return 1;
  for (uint32_t i = sl; i <= el; i++) {
    // The first line's bar starts at the range's own caret and later ones at 0; lines before the
    // last run to the box width. A range that starts and ends on one line uses both carets. The
    // last line may be the empty one after a final break, so bar can receive i equal to count.
    double x0 = i == sl ? sx : 0, x1 = i == el ? ex : bw;
    // A 0 from bar stops the walk and becomes the result, so a bar with nothing to draw has to
    // return 1.
    if (!bar(i, x0, x1)) return 0;
  }
  return 1;
}

int args_ok(const char *text, const YNKTextDesign *design) {
  return text != nullptr && design != nullptr && ynk_art_style_valid(&design->style);
}

}  // namespace

// ---- Lines -----------------------------------------------------------------------------------

int ynk_text_render_system_plain(const char *text, const YNKTextDesign *design, QuorlImage *out) {
  if (out == nullptr) return 0;
  *out = QuorlImage{nullptr, 0, 0, 0};
  if (text == nullptr || text[0] == '\0' || design == nullptr || !ynk_art_style_valid(&design->style) ||
      !plain_line(design))
    return 0;
  // The line is shaped directly in device pixels, so draw_line is given a scale of 1 further down.
  const double px = design->style.font_size * density_of(design);
  if (!(px >= 1 && px <= YNK_SYSTEM_PLAIN_PIXELS_MAX)) return 0;
  YNKFreetypeFont *face = role_face(role_of(design));
  if (face == nullptr) return 0;
  uint16_t *units = nullptr;
  uint32_t length = 0;
  if (!ynk_utf16_from_utf8(text, std::strlen(text), &units, &length)) return 0;
  const YNKColor &top = design->style.top;
  YNKLineStyle style = {0, length, face, px, 0, {top.r, top.g, top.b, top.a}};
  YNKSystemLine line = {};
  int ok = ynk_system_line_create(units, length, &style, 1, &line);
  std::free(units);
  // Room on all sides for ink that leaves the typographic box, such as overhangs and accents: at
  // 40 pixels the margin is 16 + 2 = 18. cut removes what is not used.
  const double m = std::ceil(0.4 * px) + 2;
  QuorlImage canvas = {};
  // From here each step runs only if those before it succeeded, while the clean-up below runs in
  // either case.
  ok = ok && new_canvas(2 * m + line.width, 2 * m + line.ascent + line.descent, &canvas);
  QuorlRaster *r = ok ? quorl_raster_create(&canvas, QUORL_RASTER_RGBA, nullptr) : nullptr;
  ok = ok && r != nullptr && draw_line(r, &line, &style, m, m + line.ascent, 1);
  quorl_raster_destroy(r);
  ynk_system_line_free(&line);
  uint32_t box[4];
  // A line without ink, such as spaces alone, is a failure here, unlike a paragraph.
  ok = ok && cut(&canvas, out, box, 0);
  ynk_text_image_free(&canvas);
  return ok;
}

int ynk_text_render_system(const char *text, const YNKTextDesign *design, QuorlImage *out) {
  if (out == nullptr) return 0;
  *out = QuorlImage{nullptr, 0, 0, 0};
  if (!args_ok(text, design)) return 0;
  YNKFreetypeFont *face = role_face(role_of(design));
  if (face == nullptr) return 0;
  // The face draws the text in a style derived from the design, and the compositor then applies
  // the design itself. That is why this path, unlike the plain one, does not ask for a plain line.
  YNKArtStyle mask_style = ynk_art_mask_style(design);
  QuorlImage art = YNKArtTextCreateWithFont(text, face, design->style.font_size, &mask_style, nullptr);
  return ynk_art_compose_art(&art, design, out);
}

// ---- Paragraphs ------------------------------------------------------------------------------

int ynk_text_paragraph_system(const char *text, const YNKTextDesign *design, uint32_t align, int64_t caret,
                              const uint32_t *composing, const uint32_t *selection, const QuorlParagraphRun *runs,
                              uint32_t run_count, double bw, double bh, double min_size, double step, double scroll,
                              QuorlImage *out, QuorlParagraphMetrics *metrics) {
  if (out != nullptr) *out = QuorlImage{nullptr, 0, 0, 0};
  if (metrics != nullptr) *metrics = QuorlParagraphMetrics{};
  if (out == nullptr || metrics == nullptr || !args_ok(text, design) || !std::isfinite(scroll) || scroll < 0 ||
      !plain_look(design))
    return 0;
  Layout own = {};
  const Layout *l = acquire_layout(text, design, runs, run_count, bw, bh, min_size, step, &own);
  if (l == nullptr) return 0;
  // The size after shrinking, so the caret, the underline and narrow selection bars follow the
  // text as drawn and not as asked for.
  const double d = density_of(design), size = l->size;
  const YNKColor top = design->style.top;
  QuorlImage canvas = {};
  // The canvas is the box in device pixels, so text that overflows or is scrolled out is cut at
  // its edges.
  int ok = new_canvas(bw * d, bh * d, &canvas);
  QuorlRaster *r = ok ? quorl_raster_create(&canvas, QUORL_RASTER_RGBA, nullptr) : nullptr;
  ok = ok && r != nullptr;
  // At least one device pixel, so caret and underline do not fade at small sizes. At size 20 and
  // density 2 it is the larger of 0.5 and 1.2 points.
  const double thickness = std::fmax(1 / d, 0.06 * size);
  // The selection is painted before the text so that it lies beneath; the underline and the caret
  // follow the text and lie on top. An offset that is not on a character boundary leaves the bars
  // out without failing the drawing.
  if (ok && selection != nullptr && selection[0] < selection[1]) {
    int64_t s = index_of_offset(text, selection[0]), e = index_of_offset(text, selection[1]);
    YNKColor tint = {top.r, top.g, top.b, top.a * 0.32};
    if (s >= 0 && e >= 0)
      ok = range_bars(l, (uint32_t)s, (uint32_t)e, bw, [&](uint32_t i, double x0, double x1) {
        double w = x1 - x0;
        // A selected empty line or line break has no width of its own, so it is shown as a bar a
        // quarter of the size wide: 5 points at size 20.
        if (!(w > 0)) w = 0.25 * size;
        return fill_rect(r, x0 + align_offset(l, i, align, bw), l->pitch * i - scroll, w, l->pitch, d, tint);
      });
  }
  for (uint32_t i = 0; ok && i < l->count; i++) {
    double line_top = l->pitch * i - scroll;
    // Lines wholly above or below the box are skipped; one that is partly inside is drawn and cut
    // by the canvas.
    if (line_top > bh || line_top + l->pitch < 0) continue;
    ok = draw_line(r, &l->lines[i], l->styles, align_offset(l, i, align, bw), line_top + l->first_baseline, d);
  }
  if (ok && composing != nullptr && composing[0] < composing[1]) {
    int64_t s = index_of_offset(text, composing[0]), e = index_of_offset(text, composing[1]);
    if (s >= 0 && e >= 0)
      ok = range_bars(l, (uint32_t)s, (uint32_t)e, bw, [&](uint32_t i, double x0, double x1) {
        // An empty stretch is skipped with a 1, since a 0 would end the walk and fail the
        // paragraph. Unlike a selection, it gets no substitute width.
        if (!(x1 > x0)) return 1;
        double bottom = l->pitch * (i + 1) - scroll;
        return fill_rect(r, x0 + align_offset(l, i, align, bw), bottom - thickness, x1 - x0, thickness, d, top);
      });
  }
  // A negative caret means none is wanted. One that is not on a character boundary is left out as
  // well, and the picture still succeeds.
  if (ok && caret >= 0) {
    int64_t c = index_of_offset(text, caret);
    double cx, cy, ch;
    uint32_t line;
    if (c >= 0 && system_caret_px(l, (uint32_t)c, &cx, &cy, &ch, &line))
      ok = fill_rect(r, cx + align_offset(l, line, align, bw), cy - scroll, thickness, ch, d, top);
  }
  quorl_raster_destroy(r);
  uint32_t box[4];
  // A paragraph without any ink, for instance one scrolled out of view, still succeeds: it gives a
  // 1 x 1 transparent picture.
  ok = ok && cut(&canvas, out, box, 1);
  ynk_text_image_free(&canvas);
  if (ok) {
    metrics->font_size = size;
    metrics->width = l->width;
    // The height includes the empty line after a final break, while lines and overflow count the
    // laid-out lines alone.
    metrics->height = l->pitch * (l->count + (l->ends_with_break ? 1 : 0));
    metrics->lines = l->count;
    metrics->overflow = l->pitch * l->count > bh + 0.000001;
    // The ink box was found in pixels and is divided back to points: column 30 at density 2 is 15.
    // It tells the caller where the cut picture belongs in the box.
    metrics->ink_x = box[0] / d;
    metrics->ink_y = box[1] / d;
    metrics->ink_width = box[2] / d;
    metrics->ink_height = box[3] / d;
  }
  release_layout(l, &own);
  return ok;
}

int ynk_text_paragraph_system_offset_at(const char *text, const YNKTextDesign *design, uint32_t align,
                                        const QuorlParagraphRun *runs, uint32_t run_count, int64_t *offset,
                                        double bw, double bh, double min_size, double step, double x, double y) {
  if (offset == nullptr || !args_ok(text, design) || !std::isfinite(x) || !std::isfinite(y)) return 0;
  Layout own = {};
  const Layout *l = acquire_layout(text, design, runs, run_count, bw, bh, min_size, step, &own);
  if (l == nullptr) return 0;
  // y is measured from the paragraph's top with no scroll taken into account, so a caller that
  // shows it scrolled adds the scroll first.
  double row = std::floor(y / l->pitch);
  if (!(row >= 0)) row = 0;
  // A point below the lines goes to the end of the text when a final break leaves an empty line
  // there; without one it falls to the last line.
  if (row >= l->count && l->ends_with_break) {
    *offset = (int64_t)std::strlen(text);
    release_layout(l, &own);
    return 1;
  }
  // The comparison is made in double before the cast, so a very large y cannot overflow the
  // integer.
  uint32_t i = row >= l->count ? l->count - 1 : (uint32_t)row;
  const YNKSystemLine &line = l->lines[i];
  // Lines are stored unaligned, so the offset added when drawing is taken off x before the line is
  // asked.
  uint32_t index = ynk_system_line_index_at(&line, x - align_offset(l, i, align, bw));
  // A point to the right of a line that ends in a break would give the index after the break,
  // which is the start of the next line. With end 3 and break_start 2 it becomes 2, keeping the
  // caret on the line that was hit. A line wrapped without a break keeps its index.
  if (index >= line.end && line.break_start < line.end) {
    uint16_t last = l->units[line.end - 1];
    if (last == '\n' || last == '\r') index = line.break_start;
  }
  *offset = bytes_of_units(text, index);
  release_layout(l, &own);
  return 1;
}

int ynk_text_paragraph_system_caret(const char *text, const YNKTextDesign *design, uint32_t align,
                                    const QuorlParagraphRun *runs, uint32_t run_count, int64_t offset, double *x,
                                    double *y, double bw, double bh, double min_size, double step, double *height) {
  if (x == nullptr || y == nullptr || height == nullptr || !args_ok(text, design)) return 0;
  // Resolved before the layout is acquired, so a bad offset neither lays out a paragraph nor
  // disturbs the cache.
  int64_t index = index_of_offset(text, offset);
  if (index < 0) return 0;
  Layout own = {};
  const Layout *l = acquire_layout(text, design, runs, run_count, bw, bh, min_size, step, &own);
  if (l == nullptr) return 0;
  uint32_t line;
  int ok = system_caret_px(l, (uint32_t)index, x, y, height, &line);
  // system_caret_px answers for an unaligned line. The line number can be one past the last, which
  // align_offset treats as a line of width 0.
  if (ok) *x += align_offset(l, line, align, bw);
  release_layout(l, &own);
  return ok;
}

void ynk_text_system_release(void) {
  // The layouts go before the faces, because their line styles point at them. Zeroing the table
  // also clears the tried flags, so the next call opens the faces again.
  for (LayoutSlot &s : layouts.slots) clear_layout_slot(&s);
  for (int i = 0; i < YNK_FONT_ROLE_COUNT; i++) {
    ynk_freetype_font_free(roles.face[i]);
    ynk_freetype_font_free(roles.italic[i]);
  }
  roles = RoleFaces{};
}

// Turning the cache off also drops the kept layouts; turning it on starts with whatever the slots
// hold.
void ynk_text_system_cache_enable(int enabled) {
  layouts.disabled = !enabled;
  if (!enabled)
    for (LayoutSlot &s : layouts.slots) clear_layout_slot(&s);
}

YNKSystemLayoutStats ynk_text_system_cache_stats(void) {
  YNKSystemLayoutStats st = {layouts.hits, layouts.misses, 0};
  // The slots in use are counted at the time of the call, while hits and misses are running
  // totals. With the cache off neither total moves.
  for (const LayoutSlot &s : layouts.slots) st.slots += s.used ? 1 : 0;
  return st;
}
