// The one-line text-art raster: letters, face runs, glyph placement with letter motion, glyph
// masks through the cache (copied for the length of the call, since a later store may move or
// evict the cache's entries), assembly into one coverage mask, and composing.
#include "text/ynk_text_raster.h"

#include <hb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "text/quorl_raster.h"
#include "text/ynk_art_compose.h"
#include "text/ynk_freetype_shape.h"
#include "text/ynk_glyph_cache.h"
#include "text/ynk_letter_motion.h"
#include "text/ynk_outline_path.h"

namespace {

// The default message: render_call writes it before any work, and it stands unless a missing glyph
// replaces it or success clears it.
const char kInvalid[] = "Invalid single-line text or recipe";
const double kComposeSizeMin = 4;  // the compositor's smallest font size

// Masks the glyph cache refused, kept until their slot comes round again.
struct GlyphMaskRing {
  // Each slot owns its pixels until place_mask reuses it. The ring is static, so it outlives the
  // call and is shared by all calls.
  YNKGlyphEntry transient[YNK_RASTER_TRANSIENT];
  uint32_t next;
} glyph_mask;

struct Run {
  YNKFreetypeFont *face;
  hb_buffer_t *buffer;
  int owned;  // 0 for the whole-text buffer, released once by the call
  unsigned count;
  // info and pos point into the buffer's own arrays, so they are valid only while the buffer lives
  // and is not changed.
  const hb_glyph_info_t *info;
  const hb_glyph_position_t *pos;
};

// One glyph mask the call placed: its own copy of the pixels.
struct Placed {
  // Allocated by place_mask and freed by finish.
  uint8_t *pixels;
  uint32_t width, height;
  int32_t left, top;  // pixels, y up, from the glyph's pixel position
  double px, py;      // the glyph's pixel position, y up
};

// Everything one call holds, released by finish on every path.
struct Call {
  // The whole line shaped with the main face. It becomes the single run when that face is enough;
  // otherwise the runs bring their own buffers.
  hb_buffer_t *whole;
  Run runs[YNK_RASTER_RUNS_MAX];
  uint32_t run_count;
  YNKFreetypeFont *held[YNK_LINE_UNITS_MAX];  // per-cluster faces held for the call
  uint32_t held_count;
  Placed placed[YNK_RASTER_GLYPHS_MAX];
  uint32_t placed_count;
  uint8_t *canvas;
  uint8_t *mask;
};

// Works after a failure at any step, because the Call starts zeroed and the counts cover just what
// was added. The owned flag keeps the whole-text buffer from being destroyed twice.
void finish(Call *c) {
  for (uint32_t i = 0; i < c->run_count; i++)
    if (c->runs[i].owned) hb_buffer_destroy(c->runs[i].buffer);
  if (c->whole != nullptr) hb_buffer_destroy(c->whole);
  for (uint32_t i = 0; i < c->held_count; i++) ynk_freetype_cluster_face_unhold(c->held[i]);
  for (uint32_t i = 0; i < c->placed_count; i++) std::free(c->placed[i].pixels);
  std::free(c->canvas);
  std::free(c->mask);
}

// The sides are tested before the product, so w * h cannot overflow.
int sides_fit(uint64_t w, uint64_t h) {
  return w >= 1 && h >= 1 && w <= YNK_RASTER_SIDE_MAX && h <= YNK_RASTER_SIDE_MAX && w * h <= YNK_RASTER_PIXELS_MAX;
}

// Joiners, variation selectors, skin tones, tags and marks change the character before them. They
// have to be shaped in the same run, or the sequence would fall apart into separate glyphs.
int attached(uint32_t cp) {
  return cp == 0x200D || cp == 0x20E3 || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
         (cp >= 0xE0020 && cp <= 0xE007F) || ynk_is_mark(cp);
}

// Glyph 0 is the font's missing glyph, and a null face counts as having none.
int has_glyph(const YNKFreetypeFont *face, uint32_t cp) {
  return face != nullptr && ynk_font_backend_glyph(face->backend, cp) != 0;
}

// Takes the whole text with a start rather than a pointer to the piece, as render looks clusters
// up as byte offsets in the whole line. The new run owns its buffer.
int add_run(Call *c, YNKFreetypeFont *face, const char *text, uint32_t start, uint32_t end, const char *language) {
  if (c->run_count == YNK_RASTER_RUNS_MAX) return 0;
  YNKShapedRun shaped;
  if (!shape_run(&shaped, face, text, start, end - start, language)) return 0;
  c->runs[c->run_count++] = Run{face, shaped.buffer, 1, 0, nullptr, nullptr};
  return 1;
}

// Splits the text into face runs, each shaped with its face; the whole-text buffer serves
// when one face takes everything.
int line_runs(Call *c, YNKFreetypeFont *face, YNKFreetypeFont *fallback, const char *text, const char *language) {
  size_t length = std::strlen(text);
  // One face is enough here, so the buffer that render already shaped is reused instead of shaping
  // again.
  if (fallback == nullptr || fallback == face || ynk_freetype_covers(face, text)) {
    c->runs[0] = Run{face, c->whole, 0, 0, nullptr, nullptr};
    c->run_count = 1;
  } else {
    uint32_t cps[YNK_LINE_UNITS_MAX + 1], offsets[YNK_LINE_UNITS_MAX + 1], lengths[YNK_LINE_UNITS_MAX + 1];
    uint32_t n = 0;
    // The line was already held to YNK_LINE_UNITS_MAX UTF-16 units, and a character takes at least
    // one, so the arrays hold every character.
    for (size_t at = 0; at < length && n < YNK_LINE_UNITS_MAX;) {
      uint32_t cp;
      size_t k = ynk_utf8_decode(text, length, at, &cp);
      if (k == 0) return 0;
      cps[n] = cp;
      offsets[n] = (uint32_t)at;
      lengths[n++] = (uint32_t)k;
      at += k;
    }
    YNKFreetypeFont *previous = nullptr;
    uint32_t run_start = 0;
    for (uint32_t i = 0; i < n; i++) {
      uint32_t cp = cps[i];
      int attach = attached(cp);
      // A following U+FE0F or U+20E3 asks for emoji style, so the fallback wins even where the
      // main face has the character. In the keycap 1, U+FE0F, U+20E3 the digit goes to the
      // fallback and the other two stay with it.
      int prefer = i + 1 < n && (cps[i + 1] == 0xFE0F || cps[i + 1] == 0x20E3) && has_glyph(fallback, cp);
      int kept = attach && previous != nullptr;
      YNKFreetypeFont *choice;
      // The order matters: staying with the previous character comes first, even if that face
      // lacks the glyph, then emoji style, then the main face, then the fallback. The main face is
      // also the last resort.
      if (kept) choice = previous;
      else if (prefer) choice = fallback;
      else if (has_glyph(face, cp)) choice = face;
      else if (has_glyph(fallback, cp)) choice = fallback;
      else choice = face;
      // Neither face has the character, so a face is looked up for it alone. If none is found, the
      // main face keeps it, and its glyph 0 later gives the missing glyph message.
      if (choice == face && !kept && !has_glyph(face, cp)) {
        // A UTF-8 character has at most 4 bytes, so the zeroed array always ends in a NUL.
        char cluster[8] = {0};
        std::memcpy(cluster, text + offsets[i], lengths[i]);
        YNKFreetypeFont *found = ynk_freetype_cluster_face(fallback, cluster);
        if (found != nullptr && has_glyph(found, cp)) {
          // The runs keep a pointer to this face until the call ends, so it is held now and let go
          // in finish, once per hold.
          if (!ynk_freetype_cluster_face_hold(found)) return 0;
          c->held[c->held_count++] = found;
          choice = found;
        }
      }
      // A run closes where the face changes. If only the fallback has the middle character of
      // "a漢b", the runs cover bytes 0..1, 1..4 and 4..5.
      if (previous != nullptr && choice != previous) {
        if (!add_run(c, previous, text, run_start, offsets[i], language)) return 0;
        run_start = offsets[i];
      }
      previous = choice;
    }
    if (previous != nullptr && !add_run(c, previous, text, run_start, (uint32_t)length, language)) return 0;
  }
  for (uint32_t r = 0; r < c->run_count; r++) {
    Run &run = c->runs[r];
    run.info = hb_buffer_get_glyph_infos(run.buffer, &run.count);
    run.pos = hb_buffer_get_glyph_positions(run.buffer, nullptr);
  }
  return 1;
}

// Lifts partial coverage and keeps both ends: 0 stays 0, 255 stays 255, and 128 becomes 128 + (128
// * 127 + 127) / 255 = 192. The sum cannot pass 255.
void boost(uint8_t *px, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned a = px[i];
    px[i] = (uint8_t)(a + (a * (255 - a) + 127) / 255);
  }
}

int has_ink(const uint8_t *px, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (px[i] != 0) return 1;
  return 0;
}

// Fills path (pixels, y up) into a zeroed width x height alpha mask whose top-left corner is
// at (left, top), then boosts the coverage.
int fill_mask(const QuorlPath *path, uint8_t *px, uint32_t width, uint32_t height, double left, double top) {
  QuorlImage target = {px, width, height, width};
  QuorlRaster *r = quorl_raster_create(&target, QUORL_RASTER_ALPHA, nullptr);
  if (r == nullptr) return 0;
  // Turns y-up path points into y-down mask pixels: with left 10 and top 30, the point (12, 25)
  // lands at (2, 5).
  quorl_raster_concat(r, QuorlMatrix{1, 0, 0, -1, -left, top});
  quorl_raster_set_fill(r, QuorlRasterColor{1, 1, 1, 1});
  int ok = quorl_raster_draw_path(r, path, QUORL_RASTER_FILL, nullptr);
  quorl_raster_destroy(r);
  if (ok) boost(px, (size_t)width * height);
  return ok;
}

// Draws glyph's mask under m (pixels, y up) into *out (pixels malloc'd): 1 x 1 and empty at
// (0, 0) for an outline without points.
int draw_mask(const YNKFreetypeFont *face, uint32_t glyph, const YNKMatrix *m, YNKGlyphEntry *out) {
  *out = YNKGlyphEntry{};
  out->channels = 1;
  out->face = face;
  YNKFontPath fp = {};
  if (!ynk_font_backend_glyph_path(face->backend, glyph, m, &fp) || fp.failed) {
    ynk_font_path_free(&fp);
    return 0;
  }
  // A blank such as a space gets a real one-pixel mask, so it can be cached like any other glyph;
  // place_mask later skips it for having no ink.
  if (fp.count == 0) {
    ynk_font_path_free(&fp);
    out->pixels = static_cast<uint8_t *>(std::calloc(1, 1));
    out->width = out->height = 1;
    return out->pixels != nullptr;
  }
  QuorlPath path = {};
  ynk_outline_add(&path, &fp);
  ynk_font_path_free(&fp);
  QuorlRect box;
  int ok = quorl_raster_path_ok(&path, nullptr) && quorl_raster_path_bounds(&path, &box) && std::isfinite(box.x) &&
           std::isfinite(box.y) && std::isfinite(box.width) && std::isfinite(box.height);
  double left = 0, right = 0, bottom = 0, top = 0;
  if (ok) {
    // The box grows by a pixel on each side and then out to whole pixels: x 2.3 with width 5.4
    // gives left 1 and right 9, so 8 columns.
    left = std::floor(box.x - 1);
    right = std::ceil(box.x + box.width + 1);
    bottom = std::floor(box.y - 1);
    top = std::ceil(box.y + box.height + 1);
    // The sides are compared as doubles first, because a huge value could not be cast to an
    // integer.
    ok = right - left <= YNK_RASTER_SIDE_MAX && top - bottom <= YNK_RASTER_SIDE_MAX &&
         sides_fit((uint64_t)(right - left), (uint64_t)(top - bottom));
  }
  if (ok) {
    out->width = (uint32_t)(right - left);
    out->height = (uint32_t)(top - bottom);
    // The bearings say where the mask's top-left corner lies from the glyph origin, y up, so the
    // mask can be placed later without the outline.
    out->bearing_x = (int32_t)left;
    out->bearing_y = (int32_t)top;
    out->pixels = static_cast<uint8_t *>(std::calloc((size_t)out->width * out->height, 1));
    ok = out->pixels != nullptr && fill_mask(&path, out->pixels, out->width, out->height, left, top);
  }
  quorl_raster_path_free(&path);
  if (!ok) {
    std::free(out->pixels);
    out->pixels = nullptr;
  }
  return ok;
}

// Chains the face's address, the glyph and the four matrix entries into one hash. The position is
// left out, since masks are drawn at the origin and can serve anywhere on the line.
uint64_t glyph_key(const YNKFreetypeFont *face, uint32_t glyph, const YNKMatrix &m) {
  uint64_t id = (uint64_t)(uintptr_t)face;
  uint64_t key = ynk_glyph_key(QUORL_FNV64_BASIS, &id, sizeof id);
  key = ynk_glyph_key(key, &glyph, sizeof glyph);
  const double entries[4] = {m.a, m.b, m.c, m.d};
  for (double v : entries) {
    // Rounding to 1/1024 lets nearly equal matrices share a mask: 1.25 and 1.2503 both give 1280.
    int64_t q = (int64_t)std::llround(v * 1024);
    key = ynk_glyph_key(key, &q, sizeof q);
  }
  return key;
}

// Places one glyph's mask: from the cache, else drawn (and stored, or kept in the ring), then
// copied (downscaled when drawn at a larger rung) into the call's own memory.
int place_mask(Call *c, const YNKFreetypeFont *face, uint32_t glyph, const YNKMatrix &m, double kappa, double px,
               double py) {
  uint64_t key = glyph_key(face, glyph, m);
  const YNKGlyphEntry *entry = ynk_glyph_cache_get(key);
  if (entry == nullptr) {
    YNKGlyphEntry drawn;
    if (!draw_mask(face, glyph, &m, &drawn)) return 0;
    entry = ynk_glyph_cache_put(key, &drawn);
    // The cache did not take the mask, so the ring becomes its owner and frees what the slot held
    // before.
    if (entry == nullptr) {
      YNKGlyphEntry &slot = glyph_mask.transient[glyph_mask.next];
      glyph_mask.next = (glyph_mask.next + 1) % YNK_RASTER_TRANSIENT;
      std::free(slot.pixels);
      slot = drawn;
      entry = &slot;
    }
  }
  // entry stays valid only until the next store: nothing of it is kept past this point.
  if (!has_ink(entry->pixels, (size_t)entry->width * entry->height)) return 1;
  Placed p = {nullptr, entry->width, entry->height, entry->bearing_x, entry->bearing_y, px, py};
  // kappa is the wanted size over the drawn size; the threshold lets a ratio that is 1 but for
  // rounding error take the plain copy.
  if (kappa < 0.999999999) {
    YNKGlyphEntry scaled;
    if (!ynk_glyph_mask_scaled(entry, &scaled, kappa)) return 0;
    p.pixels = scaled.pixels;
    p.width = scaled.width;
    p.height = scaled.height;
    p.left = scaled.bearing_x;
    p.top = scaled.bearing_y;
  } else {
    size_t n = (size_t)entry->width * entry->height;
    p.pixels = static_cast<uint8_t *>(std::malloc(n));
    if (p.pixels == nullptr) return 0;
    std::memcpy(p.pixels, entry->pixels, n);
  }
  // No bound check is needed: render limits the glyph count to the array's size, and each glyph
  // adds at most one entry.
  c->placed[c->placed_count++] = p;
  return 1;
}

// Cuts a mask to its inked rows and columns and copies the ink into a new mask with a margin
// of round(2d) pixels (each side ceil(4d + ink)). 0 for no ink, a size over the limits or no
// memory; *ink gets the cut (column, row, width, height) within src.
int trimmed(Call *c, const uint8_t *src, uint32_t w, uint32_t h, double d, uint32_t ink[4], uint32_t *mw,
            uint32_t *mh) {
  // The bounds start inverted, so a mask without ink leaves x0 above x1 and is caught after the
  // scan.
  uint32_t x0 = w, x1 = 0, y0 = h, y1 = 0;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++)
      if (src[(size_t)y * w + x] != 0) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
  if (x0 > x1 || y0 > y1) return 0;
  uint32_t iw = x1 - x0 + 1, ih = y1 - y0 + 1;
  // With density 2 and ink 10 wide this gives 18 columns: the ink starts at column 4 and leaves 4
  // free on the right.
  double fw = std::ceil(4 * d + iw), fh = std::ceil(4 * d + ih);
  if (fw > YNK_RASTER_SIDE_MAX || fh > YNK_RASTER_SIDE_MAX || !sides_fit((uint64_t)fw, (uint64_t)fh)) return 0;
  *mw = (uint32_t)fw;
  *mh = (uint32_t)fh;
  c->mask = static_cast<uint8_t *>(std::calloc((size_t)*mw * *mh, 1));
  if (c->mask == nullptr) return 0;
  uint32_t off = (uint32_t)std::llround(2 * d);
  for (uint32_t y = 0; y < ih; y++)
    std::memcpy(c->mask + (size_t)(y + off) * *mw + off, src + (size_t)(y + y0) * w + x0, iw);
  ink[0] = x0;
  ink[1] = y0;
  ink[2] = iw;
  ink[3] = ih;
  return 1;
}

// The style check with the font size held to size_min..512 instead of the style's own range.
int style_accepted(const YNKArtStyle &st, double size_min) {
  // Written as a negated range so that a NaN size is refused too.
  if (!(st.font_size >= size_min && st.font_size <= YNK_SHAPE_SIZE_MAX)) return 0;
  // The copy carries a size that is in range, so the shared check judges the other fields and
  // cannot refuse a small cluster for its size.
  YNKArtStyle probe = st;
  probe.font_size = YNK_SHAPE_SIZE_MAX;
  return ynk_art_style_valid(&probe);
}

// Shapes the line, splits it into runs, then moves each glyph by its letter's motion. With a cache
// the glyphs become separate masks merged on a canvas; without one their outlines join into a
// single path. Either way one mask goes to the compositor. It may return at any point, since
// render_call releases what the Call holds.
int render(Call *c, YNKFreetypeFont *face, YNKFreetypeFont *fallback, const char *text, const char *language,
           const YNKTextDesign *design, QuorlImage *out, YNKTextMetrics *metrics, char *err, double size_min) {
  const YNKArtStyle &st = design->style;
  if (!style_accepted(st, size_min)) return 0;
  size_t length = std::strlen(text);
  uint32_t letter_of_byte[YNK_LINE_BYTES_MAX];
  uint32_t n = 0;
  if (length == 0 || length > YNK_LINE_BYTES_MAX || !characters(text, length, letter_of_byte, &n)) return 0;

  c->whole = hb_buffer_create();
  hb_buffer_add_utf8(c->whole, text, (int)length, 0, (int)length);
  if (language != nullptr && language[0] != '\0') hb_buffer_set_language(c->whole, hb_language_from_string(language, -1));
  // Fills in script, direction and, if still unset, language; a given language must therefore be
  // set before this.
  hb_buffer_guess_segment_properties(c->whole);
  hb_shape(face->hb_font, c->whole, nullptr, 0);
  // HarfBuzz buffers record a failed allocation instead of reporting it at each step, so one test
  // here covers the calls above.
  if (!hb_buffer_allocation_successful(c->whole)) return 0;
  if (!line_runs(c, face, fallback, text, language)) return 0;
  uint32_t glyphs = 0;
  for (uint32_t r = 0; r < c->run_count; r++) glyphs += c->runs[r].count;
  if (glyphs < 1 || glyphs > YNK_RASTER_GLYPHS_MAX) return 0;

  const double size = st.font_size, d = st.density, W = design->width_scale;
  const double H = design->height_scale == 0 ? 1 : design->height_scale;
  // y points up here, so the minus sign makes positive degrees turn the line clockwise.
  const double theta = -st.rotation_degrees * M_PI / 180;
  const double ct = std::cos(theta), sn = std::sin(theta);
  const int cached = ynk_glyph_cache_budget() > 0;
  // Glyphs are drawn at a rung of the ladder and scaled by kappa. Size 30 at density 2 wants 60
  // pixels; on a rung of 64, kappa would be 0.9375.
  const double ladder = ynk_glyph_ladder(size * d), kappa = size * d / ladder;
  double origin[YNK_LINE_UNITS_MAX] = {0};
  uint8_t seen[YNK_LINE_UNITS_MAX] = {0};
  double pen_x = 0, pen_y = 0;
  YNKFontPath all = {};  // the path of a line drawn without the cache
  uint64_t elements = 0;
  int ok = 1;
  for (uint32_t r = 0; r < c->run_count && ok; r++) {
    const Run &run = c->runs[r];
    // Font units to points: size 24 with 1000 units per em gives 0.024, so an advance of 500 is 12
    // points.
    const double unit = size / run.face->upem;
    for (unsigned i = 0; i < run.count && ok; i++) {
      uint32_t glyph = run.info[i].codepoint, cluster = run.info[i].cluster;
      // Fails the whole line rather than drawing a placeholder, and names the byte. The collected
      // path is not part of the Call, so it is freed here.
      if (glyph == 0) {
        ynk_font_path_free(&all);
        return quorl_message_fail(err, "Missing glyph at UTF-8 byte %u", cluster);
      }
      uint32_t k = cluster < length ? letter_of_byte[cluster] : 0;
      // The first glyph of a letter fixes the point the letter turns about. Its marks share the
      // index, so they move with it as one piece.
      if (!seen[k]) {
        seen[k] = 1;
        origin[k] = pen_x;
      }
      YNKLetterMotion lm = ynk_letter_motion(&st, k, n);
      const double a = lm.angle, s = lm.scale;
      double gx = pen_x + run.pos[i].x_offset * unit - origin[k], gy = pen_y + run.pos[i].y_offset * unit;
      // The letter's scale acts on height and not on width: with s 1.5, slant 0.2 and a glyph at
      // (0, 10), the result is (3, 15).
      double sx = gx + s * st.slant * gy, sy = s * gy;
      // Turns the glyph by -a about its letter's origin; the next lines add the motion offset and
      // then rotate the whole line about the pen's start.
      double lx = sx * std::cos(-a) - sy * std::sin(-a), ly = sx * std::sin(-a) + sy * std::cos(-a);
      double qx = origin[k] + lm.ox + lx, qy = lm.oy + ly;
      double rx = qx * ct - qy * sn, ry = qx * sn + qy * ct;
      // R(theta) R(-a) [[1, s slant], [0, s]], scaled to pixels.
      double phi = theta - a, cp = std::cos(phi), sp = std::sin(phi);
      // The same slant, scale and turns as for the position above. The two must change together,
      // or the shapes would no longer fit their places.
      YNKMatrix m = {cp, sp, cp * s * st.slant - sp * s, sp * s * st.slant + cp * s, 0, 0};
      double k_units = d * unit;
      if (cached) {
        // This comes to ladder / upem, free of the exact size, so sizes on the same rung can reuse
        // one cached mask.
        double f = k_units / kappa;
        // Width and height scales are built into the masks here, after all turns: a and c feed x,
        // b and d feed y.
        YNKMatrix mk = {m.a * W * f, m.b * H * f, m.c * W * f, m.d * H * f, 0, 0};
        ok = place_mask(c, run.face, glyph, mk, kappa, d * W * rx, d * H * ry);
      } else {
        // The design's scales are left out on this path; composed still carries them for the
        // compositor.
        YNKMatrix mp = {m.a * k_units, m.b * k_units, m.c * k_units, m.d * k_units, d * rx, d * ry};
        uint32_t before = all.count;
        ok = ynk_font_backend_glyph_path(run.face->backend, glyph, &mp, &all) && !all.failed;
        elements += all.count - before;
        // The limit is for the outlines of the whole line together, not for each glyph.
        if (elements > YNK_RASTER_PATH_MAX) ok = 0;
      }
      // The pen moves by the shaped advances alone, so letter motion does not change the reported
      // advance.
      pen_x += run.pos[i].x_advance * unit;
      pen_y += run.pos[i].y_advance * unit;
    }
  }
  if (!ok) {
    ynk_font_path_free(&all);
    return 0;
  }
  const double advance = pen_x;

  YNKTextDesign composed = *design;
  uint32_t mw = 0, mh = 0;
  double ink_x = 0, ink_y = 0, ink_w = 0, ink_h = 0;
  if (cached) {
    // Nothing was placed, so the line holds only blanks, and that counts as a failure.
    if (c->placed_count == 0) return 0;
    double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (uint32_t i = 0; i < c->placed_count; i++) {
      const Placed &p = c->placed[i];
      min_x = std::fmin(min_x, p.px + p.left);
      max_x = std::fmax(max_x, p.px + p.left + p.width);
      min_y = std::fmin(min_y, p.py + p.top - p.height);
      max_y = std::fmax(max_y, p.py + p.top);
    }
    // One spare pixel on each side, as masks land on rounded positions: a span of 40.3 gives 41 +
    // 2 = 43 columns.
    double cw = std::ceil(max_x - min_x) + 2, ch = std::ceil(max_y - min_y) + 2;
    if (!(cw <= YNK_RASTER_SIDE_MAX && ch <= YNK_RASTER_SIDE_MAX) || !sides_fit((uint64_t)cw, (uint64_t)ch)) return 0;
    uint32_t w = (uint32_t)cw, h = (uint32_t)ch;
    c->canvas = static_cast<uint8_t *>(std::calloc((size_t)w * h, 1));
    if (c->canvas == nullptr) return 0;
    for (uint32_t i = 0; i < c->placed_count; i++) {
      const Placed &p = c->placed[i];
      int64_t col = std::llround(p.px + p.left - min_x) + 1, row = std::llround(max_y - (p.py + p.top)) + 1;
      for (uint32_t y = 0; y < p.height; y++) {
        int64_t cy = row + y;
        if (cy < 0 || cy >= h) continue;
        for (uint32_t x = 0; x < p.width; x++) {
          int64_t cx = col + x;
          if (cx < 0 || cx >= w) continue;
          uint8_t v = p.pixels[(size_t)y * p.width + x];
          uint8_t &dst = c->canvas[(size_t)cy * w + cx];
          // Keeps the larger coverage instead of adding, so overlapping glyphs don't grow darker
          // and their order doesn't matter.
          if (v > dst) dst = v;
        }
      }
    }
    uint32_t ink[4];
    if (!trimmed(c, c->canvas, w, h, d, ink, &mw, &mh)) return 0;
    // The masks were already drawn with both scales; leaving them set would apply them twice.
    composed.width_scale = 1;
    composed.height_scale = 1;
    // Canvas column 1 sits at min_x and row 1 at max_y (rows going down).
    ink_x = (min_x + ink[0] - 1) / (d * W);
    // The ink's lower edge: with max_y 20, first inked row 2 and 10 inked rows, it lies at 20 - 11
    // = 9 pixels, or 4.5 points at density 2.
    ink_y = (max_y - (ink[1] + ink[3] - 1)) / (d * H);
    ink_w = ink[2] / (d * W);
    ink_h = ink[3] / (d * H);
  } else {
    QuorlPath path = {};
    ynk_outline_add(&path, &all);
    ynk_font_path_free(&all);
    QuorlRect box;
    int drawn = quorl_raster_path_ok(&path, nullptr) && !quorl_raster_path_empty(&path) &&
                quorl_raster_path_bounds(&path, &box) && std::isfinite(box.x) && std::isfinite(box.y) &&
                std::isfinite(box.width) && std::isfinite(box.height);
    double fw = 0, fh = 0;
    if (drawn) {
      // The same margins as in trimmed, but measured from the outline's bounds instead of inked
      // pixels.
      fw = std::ceil(4 * d + box.width);
      fh = std::ceil(4 * d + box.height);
      drawn = fw <= YNK_RASTER_SIDE_MAX && fh <= YNK_RASTER_SIDE_MAX && sides_fit((uint64_t)fw, (uint64_t)fh);
    }
    if (drawn) {
      mw = (uint32_t)fw;
      mh = (uint32_t)fh;
      c->mask = static_cast<uint8_t *>(std::calloc((size_t)mw * mh, 1));
      // Origin moved by (2d - x, 2d - y) in a y-up bitmap mh rows high.
      drawn = c->mask != nullptr && fill_mask(&path, c->mask, mw, mh, box.x - 2 * d, mh + box.y - 2 * d);
    }
    quorl_raster_path_free(&path);
    if (!drawn) return 0;
    // This path was scaled by density alone, so dividing by d is enough to return to points.
    ink_x = box.x / d;
    ink_y = box.y / d;
    ink_w = box.width / d;
    ink_h = box.height / d;
  }
  QuorlImage mask = {c->mask, mw, mh, mw};
  // The compositor reads the font size only in its range check; a cluster below that range was
  // accepted above, so it is composed as if at the smallest size the check takes.
  if (composed.style.font_size < kComposeSizeMin) composed.style.font_size = kComposeSizeMin;
  if (!ynk_text_compose(&mask, &composed, out)) return 0;
  if (metrics != nullptr) {
    *metrics = YNKTextMetrics{};
    metrics->advance = advance;
    metrics->ascent = face->ascent * size / face->upem;
    metrics->descent = -face->descent * size / face->upem;
    metrics->ink_x = ink_x;
    metrics->ink_y = ink_y;
    metrics->ink_width = ink_w;
    metrics->ink_height = ink_h;
    // The mask starts 2 points below the ink. At density 2 and scale 1, ink from -3 and 10 points
    // high gives 28 rows, or 14 points, so the top is -3 + 14 - 2 = 9.
    metrics->mask_top = ink_y + mh / (d * (cached ? H : 1)) - 2;
    metrics->glyph_count = glyphs;
    metrics->letter_count = n;
    metrics->mask_width = mw;
    metrics->mask_height = mh;
  }
  if (err != nullptr) err[0] = '\0';
  return 1;
}

}  // namespace

namespace {

int render_call(YNKFreetypeFont *face, YNKFreetypeFont *fallback, const char *text, const char *language,
                const YNKTextDesign *design, QuorlImage *out, YNKTextMetrics *metrics, char *err, double size_min) {
  quorl_message_fail(err, kInvalid);
  // Cleared before the null checks, so a refused call still leaves an empty image behind.
  if (out != nullptr) *out = QuorlImage{nullptr, 0, 0, 0};
  if (face == nullptr || text == nullptr || design == nullptr || out == nullptr) return 0;
  // Zeroed memory is what lets finish run after a failure at any step.
  Call *c = static_cast<Call *>(std::calloc(1, sizeof(Call)));
  if (c == nullptr) return 0;
  int ok = render(c, face, fallback, text, language, design, out, metrics, err, size_min);
  finish(c);
  std::free(c);
  // Drops whatever picture a failed render may have left in *out.
  if (!ok) ynk_text_image_free(out);
  return ok;
}

}  // namespace

int ynk_text_render_freetype_fallback(YNKFreetypeFont *face, YNKFreetypeFont *fallback, const char *text,
                                      const char *language, const YNKTextDesign *design, QuorlImage *out,
                                      YNKTextMetrics *metrics, char *err) {
  return render_call(face, fallback, text, language, design, out, metrics, err, kComposeSizeMin);
}

int ynk_text_render_cluster(YNKFreetypeFont *face, const char *text, const char *language,
                            const YNKTextDesign *design, QuorlImage *out, YNKTextMetrics *metrics, char *err) {
  // Differs from the line renderers in its lower size limit and in having no fallback, so the
  // given face must hold every glyph.
  return render_call(face, nullptr, text, language, design, out, metrics, err, YNK_CLUSTER_SIZE_MIN);
}

int ynk_text_render_freetype(YNKFreetypeFont *face, const char *text, const char *language,
                             const YNKTextDesign *design, QuorlImage *out, YNKTextMetrics *metrics, char *err) {
  return ynk_text_render_freetype_fallback(face, nullptr, text, language, design, out, metrics, err);
}
