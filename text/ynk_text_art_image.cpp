// Art images through the 2-D rasteriser: the outlines of a system line placed letter by letter,
// then a shadowed fill-and-stroke pass and a clipped vertical gradient pass; the button; and the
// named-face text-art line over them.
#include "text/ynk_text_art_image.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/ynk_art_compose.h"
#include "text/ynk_letter_motion.h"
#include "text/ynk_outline_path.h"
#include "text/ynk_system_line.h"
#include "text/ynk_text_art_image_internal.h"

namespace {

// Draws text-art pictures into newly allocated RGBA buffers. Text goes from UTF-8 to UTF-16, to a
// shaped system line, to outlines moved letter by letter, to a raster path whose bounds set the
// picture's size; the path is then painted twice, edge and shadow first, the face gradient on top.
// The mask route renders the same letter placement in plain white, keeps the alpha bytes and hands
// them to ynk_text_compose with the full design. The button is drawn from rounded rectangles
// alone. Pixels of a returned picture belong to the caller.
QuorlImage none() { return QuorlImage{nullptr, 0, 0, 0}; }

int line_break(uint16_t u) { return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029; }

QuorlRasterColor color_of(const YNKColor &c) { return QuorlRasterColor{c.r, c.g, c.b, c.a}; }

// A new zeroed RGBA picture; 0 over the limits or without memory.
int new_picture(double width, double height, QuorlImage *out) {
  *out = none();
  // Written as a negated conjunction so that a NAN size, for which each comparison is false, is
  // refused too. The limits are tested in double, before the casts to integers below.
  if (!(width >= 1 && height >= 1 && width <= YNK_ART_IMAGE_SIDE_MAX && height <= YNK_ART_IMAGE_SIDE_MAX) ||
      width * height > (double)YNK_ART_IMAGE_PIXELS_MAX)
    return 0;
  uint32_t w = (uint32_t)width, h = (uint32_t)height;
  out->pixels = static_cast<uint8_t *>(std::calloc((size_t)w * h, 4));
  if (out->pixels == nullptr) return 0;
  out->width = w;
  out->height = h;
  out->stride = 4 * (uint64_t)w;
  return 1;
}

// The outlines of the line's glyphs, placed with the letter motion (points, y up), into fp.
int placed_outlines(const uint16_t *units, uint32_t length, const YNKSystemLine *line, const YNKArtStyle *st,
                    YNKFontPath *fp) {
  // Letter k is the k-th ICU character, and letter_of sends each of its units to k: e, a combining
  // accent and x give 0, 0, 1 with n = 2. Both arrays are of fixed size, so the caller has to
  // check length first.
  uint32_t letter_of[YNK_ART_IMAGE_UNITS_MAX];
  double origin[YNK_ART_IMAGE_UNITS_MAX];
  uint32_t n = 0;
  for (uint32_t at = 0; at < length; n++) {
    uint32_t next = ynk_system_next_character(units, length, at);
    if (next <= at) next = at + 1;
    origin[n] = ynk_system_line_offset(line, at);
    for (uint32_t u = at; u < next && u < length; u++) letter_of[u] = n;
    at = next;
  }
  const double theta = -st->rotation_degrees * M_PI / 180, ct = std::cos(theta), stn = std::sin(theta);
  for (uint32_t r = 0; r < line->run_count; r++) {
    const YNKLineRun &run = line->runs[r];
    if (run.glyph_count > YNK_ART_IMAGE_RUN_GLYPHS_MAX) return 0;
    const double u = run.size / run.face->upem;
    for (uint32_t g = run.first_glyph; g < run.first_glyph + run.glyph_count; g++) {
      const YNKLineGlyph &gl = line->glyphs[g];
      // Glyph 0 is the font's missing-glyph shape; one such glyph refuses the whole picture
      // instead of drawing that shape.
      if (gl.glyph == 0 || gl.index >= length) return 0;
      uint32_t k = letter_of[gl.index];
      YNKLetterMotion lm = ynk_letter_motion(st, k, n);
      double a = lm.angle, s = lm.scale, sl = st->slant, ca = std::cos(a), sa = std::sin(a);
      double gx = gl.x - origin[k], gy = gl.y;
      // Stretches the height by s, shears by the slant, then turns clockwise by a, with the
      // letter's own origin on the baseline as the fixed point before ox and oy are added. With a
      // = 0, s = 1.5 and sl = 0.2, a point 10 up lands 3 across and 15 up.
      YNKMatrix m = {ca * u, -sa * u, s * (sa + sl * ca) * u, s * (ca - sl * sa) * u,
                     origin[k] + lm.ox + ca * gx + s * (sa + sl * ca) * gy,
                     lm.oy + s * (ca - sl * sa) * gy - sa * gx};
      // The whole text turns about the line's origin.
      YNKMatrix turn = {ct, stn, -stn, ct, 0, 0};
      YNKMatrix full = ynk_matrix_concat(&m, &turn);
      if (!ynk_font_backend_glyph_path(run.face->backend, gl.glyph, &full, fp) || fp->failed) return 0;
    }
  }
  return 1;
}

// The alpha byte of each pixel of an RGBA picture as a new mask in *mask (stride = width).
// 0 for an empty picture or no memory.
int alpha_mask(const QuorlImage *picture, QuorlImage *mask) {
  *mask = none();
  if (picture == nullptr || picture->pixels == nullptr || picture->width == 0 || picture->height == 0) return 0;
  size_t n = (size_t)picture->width * picture->height;
  mask->pixels = static_cast<uint8_t *>(std::malloc(n));
  if (mask->pixels == nullptr) return 0;
  for (uint32_t y = 0; y < picture->height; y++)
    for (uint32_t x = 0; x < picture->width; x++)
      mask->pixels[(size_t)y * picture->width + x] = picture->pixels[y * picture->stride + 4 * (size_t)x + 3];
  mask->width = picture->width;
  mask->height = picture->height;
  mask->stride = picture->width;
  return 1;
}

}  // namespace

YNKArtStyle ynk_art_mask_style(const YNKTextDesign *design) {
  YNKArtStyle s = design->style;
  // What places the letters is kept, so the mask has the art's shape. Without outline, shadow and
  // gradient, and with the three colours opaque white, alpha is glyph coverage alone and the
  // margin shrinks to 2 points.
  s.outline = 0;
  s.shadow_x = s.shadow_y = 0;
  s.shadow_blur = 0;
  s.top = s.bottom = s.edge = YNKColor{1, 1, 1, 1};
  s.shadow = YNKColor{0, 0, 0, 0};
  s.gradient_count = 0;
  return s;
}

// Takes over art: its pixels are freed on success and failure alike, once alpha_mask has copied
// the alpha out. When the mask cannot be made, out is not written, so the caller has to set it
// beforehand.
int ynk_art_compose_art(QuorlImage *art, const YNKTextDesign *design, QuorlImage *out) {
  QuorlImage mask;
  int ok = alpha_mask(art, &mask);
  ynk_text_image_free(art);
  ok = ok && ynk_text_compose(&mask, design, out);
  ynk_text_image_free(&mask);
  return ok;
}

// size sets the size of the glyphs, while ynk_letter_motion scales its offsets by the style's
// font_size; the two agree only when the caller passes the same value, as YNKArtTextCreate does.
QuorlImage YNKArtTextCreateWithFont(const char *text, YNKFreetypeFont *face, double size, const YNKArtStyle *style,
                                    QuorlRect *bounds) {
  if (text == nullptr || face == nullptr || style == nullptr || !std::isfinite(size) || size <= 0 || size > 4096 ||
      !ynk_art_style_valid(style))
    return none();
  uint16_t *units = nullptr;
  uint32_t length = 0;
  if (!ynk_utf16_from_utf8(text, std::strlen(text), &units, &length)) return none();
  int ok = length >= 1 && length <= YNK_ART_IMAGE_UNITS_MAX;
  for (uint32_t i = 0; i < length && ok; i++) ok = !line_break(units[i]);
  YNKSystemLine line = {};
  YNKLineStyle ls = {0, length, face, size, 0, {0, 0, 0, 1}};
  ok = ok && ynk_system_line_create(units, length, &ls, 1, &line);
  YNKFontPath fp = {};
  ok = ok && placed_outlines(units, length, &line, style, &fp);
  // Freed only after the outlines are placed, since the line's hold keeps fallback faces alive
  // while placed_outlines reads them.
  ynk_system_line_free(&line);
  std::free(units);
  QuorlPath path = {};
  if (ok) ynk_outline_add(&path, &fp);
  ynk_font_path_free(&fp);
  QuorlRect box = {};
  ok = ok && quorl_raster_path_ok(&path, nullptr) && !quorl_raster_path_empty(&path) &&
       quorl_raster_path_bounds(&path, &box) && box.width > 0 && box.height > 0 && std::isfinite(box.x) &&
       std::isfinite(box.y) && std::isfinite(box.width) && std::isfinite(box.height);
  const YNKArtStyle &st = *style;
  const double d = st.density;
  // Room around the path on each side. Shadow (3, -4), outline 2 and blur 1.5 give 4 + 2 + 4.5 + 2
  // = 12.5, so g is 13; a 100 by 40 box at density 2 then needs 252 by 132 pixels.
  double g = std::ceil(std::fmax(std::fabs(st.shadow_x), std::fabs(st.shadow_y)) + st.outline + 3 * st.shadow_blur + 2);
  QuorlImage out = none();
  ok = ok && new_picture(std::ceil(d * (box.width + 2 * g)), std::ceil(d * (box.height + 2 * g)), &out);
  QuorlRaster *r = ok ? quorl_raster_create(&out, QUORL_RASTER_RGBA, nullptr) : nullptr;
  ok = ok && r != nullptr;
  if (ok) {
    // Points, y up, the path's box at (g, g): device = d * (x + g - box.x, height - (y + g - box.y)).
    quorl_raster_concat(r, QuorlMatrix{d, 0, 0, -d, d * (g - box.x), out.height - d * (g - box.y)});
    // The restore below drops the shadow, so the gradient pass casts none.
    ok = quorl_raster_save(r, nullptr);
    // The shadow's offset and blur are device pixels, not scaled by the density.
    quorl_raster_set_shadow(r, st.shadow_x, st.shadow_y, st.shadow_blur, color_of(st.shadow));
    quorl_raster_set_fill(r, color_of(st.edge));
    quorl_raster_set_stroke(r, color_of(st.edge));
    // The stroke is centred on the path, so twice the outline puts its full width outside; the
    // gradient pass paints over the inner half.
    quorl_raster_set_line_width(r, 2 * st.outline);
    ok = ok && quorl_raster_draw_path(r, &path, st.outline > 0 ? QUORL_RASTER_FILL_STROKE : QUORL_RASTER_FILL, nullptr);
    ok = ok && quorl_raster_restore(r, nullptr);
    QuorlRasterStop stops[YNK_ART_GRADIENT_STOPS_MAX];
    uint32_t count = 0;
    if (st.gradient_count > 0) {
      for (uint32_t i = 0; i < st.gradient_count; i++)
        stops[count++] = QuorlRasterStop{st.gradient[i].position, color_of(st.gradient[i].color)};
    } else {
      stops[count++] = QuorlRasterStop{0, color_of(st.top)};
      stops[count++] = QuorlRasterStop{1, color_of(st.bottom)};
    }
    ok = ok && quorl_raster_clip(r, &path, nullptr) &&
         quorl_raster_linear_gradient(r, stops, count, 0, box.y + box.height, 0, box.y,
                                      QUORL_RASTER_EXTEND_START | QUORL_RASTER_EXTEND_END, nullptr);
  }
  quorl_raster_destroy(r);
  quorl_raster_path_free(&path);
  if (!ok) {
    ynk_text_image_free(&out);
    return none();
  }
  // In points and without the margin g, so it is not the picture's size. Left unwritten on
  // failure.
  if (bounds != nullptr) *bounds = box;
  return out;
}

QuorlImage YNKArtTextCreate(const char *text, const char *font_name, const YNKArtStyle *style) {
  if (font_name == nullptr || style == nullptr || !ynk_art_style_valid(style)) return none();
  YNKFreetypeFont *face = ynk_freetype_font_named(font_name, nullptr);
  if (face == nullptr) return none();
  YNKArtStyle copy = *style;
  QuorlImage out = YNKArtTextCreateWithFont(text, face, copy.font_size, &copy, nullptr);
  ynk_freetype_font_free(face);
  return out;
}

QuorlImage YNKArtButtonCreate(int flag, double scale) {
  if (!std::isfinite(scale) || scale < 1 || scale > 4) return none();
  QuorlImage out = none();
  if (!new_picture(std::ceil(68 * scale), std::ceil(64 * scale), &out)) return none();
  QuorlRaster *r = quorl_raster_create(&out, QUORL_RASTER_RGBA, nullptr);
  if (r == nullptr) {
    ynk_text_image_free(&out);
    return none();
  }
  // A flag of 0 draws the raised button; other values draw it 2 points lower with weaker, closer
  // shadows and darker face colours.
  const int raised = flag == 0;
  const double b = raised ? 6 : 4;
  // Points, y up, scaled and moved to (10, 10).
  quorl_raster_concat(r, QuorlMatrix{scale, 0, 0, -scale, 10 * scale, out.height - 10 * scale});
  QuorlPath body = {}, rim = {};
  quorl_raster_path_add_rounded_rect(&body, 2, b, 44, 36, 10, 10);
  quorl_raster_path_add_rounded_rect(&rim, 4, b + 2, 40, 32, 8, 8);
  const QuorlRasterColor brown = {0.4, 0.2, 0.08, 1};
  const struct {
    double alpha, dy, blur;
  } shadows[2] = {{raised ? 0.58 : 0.3, raised ? -4.0 : -1.0, raised ? 5.0 : 2.0},
                  {raised ? 0.65 : 0.35, raised ? -2 : -0.5, raised ? 1.8 : 0.8}};
  int ok = 1;
  for (const auto &sh : shadows) {
    ok = ok && quorl_raster_save(r, nullptr);
    // y up offset dy is -dy in device rows.
    quorl_raster_set_shadow(r, 0, -scale * sh.dy, scale * sh.blur, QuorlRasterColor{0.07, 0.025, 0.01, sh.alpha});
    quorl_raster_set_fill(r, brown);
    ok = ok && quorl_raster_draw_path(r, &body, QUORL_RASTER_FILL, nullptr);
    ok = ok && quorl_raster_restore(r, nullptr);
  }
  const QuorlRasterStop ramp[2] = {
      {0, raised ? QuorlRasterColor{0.92, 0.65, 0.33, 1} : QuorlRasterColor{0.86, 0.58, 0.28, 1}},
      {1, raised ? QuorlRasterColor{1, 0.96, 0.78, 1} : QuorlRasterColor{0.98, 0.87, 0.64, 1}}};
  // The restore also undoes the clip; left in place, it would cut off the outer half of the body
  // stroke drawn next.
  ok = ok && quorl_raster_save(r, nullptr) && quorl_raster_clip(r, &body, nullptr) &&
       quorl_raster_linear_gradient(r, ramp, 2, 0, b, 0, b + 36, 0, nullptr) && quorl_raster_restore(r, nullptr);
  quorl_raster_set_stroke(r, brown);
  quorl_raster_set_line_width(r, 2);
  ok = ok && quorl_raster_draw_path(r, &body, QUORL_RASTER_STROKE, nullptr);
  quorl_raster_set_stroke(r, QuorlRasterColor{1, 0.99, 0.85, raised ? 0.7 : 0.35});
  quorl_raster_set_line_width(r, 1);
  ok = ok && quorl_raster_draw_path(r, &rim, QUORL_RASTER_STROKE, nullptr);
  quorl_raster_destroy(r);
  quorl_raster_path_free(&body);
  quorl_raster_path_free(&rim);
  if (!ok) ynk_text_image_free(&out);
  return out;
}

int ynk_text_render_linux(const char *text, const char *font_name, const YNKTextDesign *design, QuorlImage *out) {
  if (out != nullptr) *out = none();
  if (text == nullptr || font_name == nullptr || design == nullptr || out == nullptr ||
      !ynk_art_style_valid(&design->style))
    return 0;
  YNKArtStyle mask_style = ynk_art_mask_style(design);
  // A failed render comes back as an empty picture, which alpha_mask refuses, so the failure
  // reaches the caller as 0.
  QuorlImage art = YNKArtTextCreate(text, font_name, &mask_style);
  return ynk_art_compose_art(&art, design, out);
}
