// Range checks of the text-art design record and its effect records, the composing check the
// drawing code runs on a whole design, and the preset recipe. Every bound is inclusive and every
// number tested must be finite.
#include "text/ynk_text_design.h"

#include <cmath>
#include <cstring>

#include "text/ynk_art_internal.h"

namespace {

// v finite and lo <= v <= hi (a negative zero compares as 0).
bool in(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

bool color_in(const YNKColor &c) { return ynk_art_color_valid(c.r, c.g, c.b, c.a) != 0; }

bool within(double v, double limit) { return in(v, -limit, limit); }

}  // namespace

int ynk_art_color_valid(double r, double g, double b, double a) {
  return in(r, 0, 1) && in(g, 0, 1) && in(b, 0, 1) && in(a, 0, 1);
}

int ynk_art_gradient_valid(const YNKArtStyle *style) {
  if (!style) return 0;
  // The count is tested before any stop is read: 0 accepts at once, so whatever the array holds is
  // ignored, and the upper limit keeps the loop inside its eight entries.
  uint32_t n = style->gradient_count;
  if (n == 0) return 1;
  if (n < 2 || n > YNK_ART_GRADIENT_STOPS_MAX) return 0;
  for (uint32_t i = 0; i < n; i++) {
    const YNKGradientStop &s = style->gradient[i];
    if (!in(s.position, 0, 1) || !color_in(s.color)) return 0;
    // Strictly rising, so 0, 0.5, 0.5 is refused and the distance between two neighbouring stops
    // is never 0. Both positions have already passed the finite test here.
    if (i > 0 && !(s.position > style->gradient[i - 1].position)) return 0;
  }
  return 1;
}

int ynk_art_letter_overrides_valid(const YNKArtStyle *style) {
  if (!style) return 0;
  if (!within(style->rotation_degrees, 360)) return 0;
  // Must come before the loop, since the count bounds the index into the fixed array of 64.
  if (style->transform_count > YNK_ART_TRANSFORMS_MAX) return 0;
  for (uint32_t i = 0; i < style->transform_count; i++) {
    const YNKLetterTransform &t = style->transforms[i];
    // The index is unsigned, so only its upper end needs a test. It may reach 255 although at most
    // 64 overrides fit, because it names a letter and not a slot.
    if (t.index > 255 || !within(t.x, 256) || !within(t.y, 256) || !within(t.rotation_degrees, 360))
      return 0;
    // Each entry is compared with the earlier ones only, which finds every pair once: at most 2016
    // comparisons for 64 entries.
    for (uint32_t j = 0; j < i; j++)
      if (style->transforms[j].index == t.index) return 0;
  }
  return 1;
}

// The tests run in a fixed order and the first failure decides the sentence. The sentences are
// string literals, so the caller must not free them. recipe_accepts repeats these ranges without
// messages, so a bound changed here has to change there too.
const char *ynk_art_style_problem(const YNKArtStyle *s) {
  if (!s) return "letter transforms: distinct indices under 256, offsets -256..256, rotation -360..360";
  if (!ynk_art_letter_overrides_valid(s))
    return "letter transforms: distinct indices under 256, offsets -256..256, rotation -360..360";
  if (!in(s->font_size, 4, 512)) return "font_size is 4..512";
  if (!in(s->density, 1, 4)) return "the density is 1..4";
  if (!in(s->outline, 0, 32)) return "outline is 0..32";
  if (!within(s->shadow_x, 64) || !within(s->shadow_y, 64)) return "shadow_x and shadow_y are -64..64";
  if (!in(s->shadow_blur, 0, 32)) return "shadow_blur is 0..32";
  if (!within(s->tracking, 0.25)) return "tracking is -0.25..0.25";
  if (!within(s->slant, 0.5)) return "slant is -0.5..0.5";
  if (!within(s->bounce, 0.25)) return "bounce is -0.25..0.25";
  if (!within(s->rotation, 0.25)) return "rotation is -0.25..0.25";
  if (!within(s->taper, 0.6)) return "taper is -0.6..0.6";
  if (!within(s->spacing_rhythm, 0.1)) return "spacing_rhythm is -0.1..0.1";
  if (!ynk_art_gradient_valid(s)) return "gradient is 2 to 8 stops, positions 0..1 rising, colours 0..1";
  if (s->gradient_type > 2) return "gradient_type is vertical, linear or radial";
  if (!within(s->gradient_angle, 360)) return "gradient_angle is -360..360 degrees";
  if (!in(s->gradient_center[0], 0, 1) || !in(s->gradient_center[1], 0, 1))
    return "gradient_center is [x, y], each 0..1 of the ink box";
  // Radius 0 is fine for a vertical or linear ramp, which is what ynk_text_recipe leaves behind,
  // but a radial ramp needs a radius above 0.
  if (!in(s->gradient_radius, 0, 4) || (s->gradient_type == 2 && s->gradient_radius == 0))
    return "gradient_radius is above 0 and at most 4 (1 reaches the farthest corner)";
  // The pixel limit is tested after rounding up: 48 points at density 2 gives 96 and passes, 39
  // points at density 2.5 gives 97.5, rounded to 98, and is refused.
  if (!in(s->blur, 0, 48) || !(std::ceil(s->density * s->blur) <= 96))
    return "blur is 0..48 points, at most 96 pixels at its density";
  if (!color_in(s->top) || !color_in(s->bottom) || !color_in(s->edge) || !color_in(s->shadow))
    return "top, bottom, edge and shadow colours are 0..1";
  return nullptr;
}

int ynk_art_style_valid(const YNKArtStyle *style) { return style && !ynk_art_style_problem(style); }

// The ranges are tested even when enabled is 0, so a switched-off record must still hold usable
// numbers. An all-zero record passes. The outer glow check works the same way.
int ynk_inner_shadow_valid(const YNKInnerShadow *s) {
  return s && s->enabled <= 1 && within(s->x, 24) && within(s->y, 24) && in(s->blur, 0, 12) &&
         color_in(s->color);
}

int ynk_outer_glow_valid(const YNKOuterGlow *g) {
  return g && g->enabled <= 1 && in(g->spread, 0, 8) && in(g->blur, 0, 4) && color_in(g->color);
}

// A disabled record passes without a look at its other fields. A caller that wants the numbers
// checked regardless has to test a copy with enabled set to 1, as the JSON reader does.
int ynk_text_jelly_valid(const YNKJelly *j) {
  if (!j) return 0;
  if (j->enabled == 0) return 1;
  if (j->enabled > 1) return 0;
  // Width is written out because its lower end is open: 0 is refused here, while in() would let it
  // through.
  return std::isfinite(j->width) && j->width > 0 && j->width <= 8 && in(j->height, 0, 8) &&
         in(j->azimuth, 0, 360) && in(j->elevation, 0, 90) && in(j->highlight, 0, 1) &&
         in(j->shadow, 0, 1) && in(j->gloss, 1, 256) && in(j->rim, 0, 1) && color_in(j->light) &&
         in(j->smoothness, 0, 4) && in(j->body_roundness, 0, 1);
}

int ynk_text_extrusion_valid(const YNKExtrusion *e) {
  if (!e) return 0;
  if (e->enabled == 0) return 1;
  if (e->enabled > 1) return 0;
  return within(e->x, 16) && within(e->y, 16) && color_in(e->color);
}

int ynk_inner_band_valid(const YNKInnerBand *b) {
  if (!b) return 0;
  if (b->enabled == 0) return 1;
  // The width starts at 0.1, so a zero-filled band passes only while it is disabled.
  return in(b->inset, 0, 32) && in(b->width, 0.1, 32) && in(b->strength, 0, 1) && color_in(b->color);
}

int ynk_text_warp_valid(const YNKWarp *w) {
  if (!w || w->enabled > 1) return 0;
  // Offsets are checked whether or not the warp is enabled. With all offsets 0 the corners form
  // the unit square, where every cross product is 1.
  const YNKWarpOffset *o[4] = {&w->top_left, &w->top_right, &w->bottom_right, &w->bottom_left};
  for (const YNKWarpOffset *c : o)
    if (!within(c->dx, 0.3) || !within(c->dy, 0.3)) return 0;
  // Corners TL, TR, BR, BL in mask units; every turn must have a cross product of at least 0.01.
  const double px[4] = {w->top_left.dx, 1 + w->top_right.dx, 1 + w->bottom_right.dx, w->bottom_left.dx};
  const double py[4] = {w->top_left.dy, w->top_right.dy, 1 + w->bottom_right.dy, 1 + w->bottom_left.dy};
  for (int i = 0; i < 4; i++) {
    int j = (i + 1) % 4, k = (i + 2) % 4;
    // The corners are walked in order with y growing downwards, so a convex quad turns the same
    // way, with a positive product, at each corner. Top left moved by (0.3, 0.3), top right by
    // (-0.3, -0.3) and bottom left by (0, -0.3) gives edges (0.3, -0.4) and (0.4, -0.6) at the top
    // left: -0.18 + 0.16 = -0.02, refused.
    double ax = px[j] - px[i], ay = py[j] - py[i];
    double bx = px[k] - px[j], by = py[k] - py[j];
    if (!(ax * by - ay * bx >= 0.01)) return 0;
  }
  return 1;
}

int ynk_text_curve_valid(const YNKCurve *c) {
  if (!c || c->enabled > 1 || c->hermite > 1) return 0;
  // The last two values are heights for a Bezier curve but tangents for a Hermite one, hence the
  // wider limit.
  double tail = c->hermite ? 4 : 1;
  return within(c->values[0], 1) && within(c->values[1], 1) && within(c->values[2], tail) &&
         within(c->values[3], tail);
}

namespace ynk_art {

// Adds to the style ranges the limits that depend on density, which the record checks cannot see.
// Warp, curve and rounding_radius are not looked at here.
int recipe_accepts(const YNKTextDesign *d) {
  if (!d) return 0;
  const YNKArtStyle &s = d->style;
  if (!in(d->width_scale, 0.5, 1.5)) return 0;
  if (d->inner_band.enabled && !ynk_inner_band_valid(&d->inner_band)) return 0;
  if (!ynk_outer_glow_valid(&d->outer_glow)) return 0;
  if (d->extrusion.enabled && (d->extrusion.enabled != 1 || !ynk_text_extrusion_valid(&d->extrusion)))
    return 0;
  if (!ynk_inner_shadow_valid(&d->inner_shadow)) return 0;
  // The record check allows 12 points, but the limit here is 12 pixels: at density 4 only 3 points
  // remain. Density is range-checked further down; a NaN fails this comparison as well, because of
  // the negated form.
  if (d->inner_shadow.enabled && !(std::ceil(d->inner_shadow.blur * s.density) <= 12)) return 0;
  if (!ynk_text_jelly_valid(&d->jelly)) return 0;
  if (!ynk_art_letter_overrides_valid(&s)) return 0;
  if (!in(s.font_size, 4, 512) || !in(s.density, 1, 4) || !in(s.outline, 0, 32)) return 0;
  if (!within(s.shadow_x, 64) || !within(s.shadow_y, 64) || !in(s.shadow_blur, 0, 32)) return 0;
  if (!within(s.tracking, 0.25) || !within(s.slant, 0.5) || !within(s.bounce, 0.25) ||
      !within(s.rotation, 0.25) || !within(s.taper, 0.6) || !within(s.spacing_rhythm, 0.1))
    return 0;
  if (!ynk_art_gradient_valid(&s)) return 0;
  if (s.gradient_type > 2 || !within(s.gradient_angle, 360) || !in(s.gradient_center[0], 0, 1) ||
      !in(s.gradient_center[1], 0, 1) || !in(s.gradient_radius, 0, 4) ||
      (s.gradient_type == 2 && s.gradient_radius == 0))
    return 0;
  if (!in(s.blur, 0, 48) || !(std::ceil(s.blur * s.density) <= 96)) return 0;
  if (!color_in(s.top) || !color_in(s.bottom) || !color_in(s.edge) || !color_in(s.shadow)) return 0;
  // Weight and outline share one budget of 64 pixels, 16 points together at density 4. The shadow
  // blur, allowed up to 32 points above, is cut to 12 pixels.
  if (!in(d->weight, 0, 2) || !(s.density * (d->weight + s.outline) <= 64) ||
      !(std::ceil(s.density * s.shadow_blur) <= 12))
    return 0;
  // At density 4 this leaves a blur of 3 points and a spread of 6, below the 4 and 8 the record
  // check allows.
  if (d->outer_glow.enabled &&
      (!(std::ceil(s.density * d->outer_glow.blur) <= 12) || !(s.density * d->outer_glow.spread <= 24)))
    return 0;
  // A zero-filled design means natural height, so 0 is turned into 1 before the range test.
  double hs = d->height_scale == 0 ? 1 : d->height_scale;
  return in(hs, 0.5, 2);
}

}  // namespace ynk_art

// Size and density are stored unchecked; ynk_art_style_problem and recipe_accepts refuse bad ones
// later.
YNKTextDesign ynk_text_recipe(int emphasized, double size, double density) {
  YNKTextDesign d;
  // Zero leaves every effect disabled, gradient_count at 0 and height_scale at its "means 1"
  // value. width_scale has no such meaning for 0, so both branches must set it.
  std::memset(&d, 0, sizeof d);
  YNKArtStyle &s = d.style;
  s.font_size = size;
  s.density = density;
  s.shadow_blur = 0.15;
  s.edge = {0.43, 0.2, 0.045, 1};
  s.shadow = {0.22, 0.08, 0.02, 0.65};
  if (emphasized) {
    s.outline = 1.45;
    s.shadow_y = 2.0;
    s.top = {1, 0.97, 0.32, 1};
    s.bottom = {1, 0.48, 0.035, 1};
    s.tracking = -0.065;
    s.slant = 0.03;
    s.bounce = 0.045;
    s.rotation = 0.045;
    s.taper = 0.36;
    s.spacing_rhythm = 0.025;
    // Green drops from 0.87 to 0.61 between 0.46 and 0.54, a steep step at mid-height between two
    // slower ramps. While these stops are in use, top and bottom do not define the fill.
    static const YNKGradientStop stops[6] = {
        {0, {1, 1, 0.7, 1}},         {0.22, {1, 0.95, 0.24, 1}}, {0.46, {1, 0.87, 0.04, 1}},
        {0.54, {1, 0.61, 0.025, 1}}, {0.8, {1, 0.43, 0.015, 1}}, {1, {0.86, 0.24, 0.01, 1}},
    };
    s.gradient_count = 6;
    for (int i = 0; i < 6; i++) s.gradient[i] = stops[i];
    d.width_scale = 1.1;
    d.weight = 0.25;
  } else {
    s.outline = 2.15;
    s.shadow_y = 1.0;
    s.top = {1, 1, 0.72, 1};
    s.bottom = {1, 0.94, 0.12, 1};
    s.tracking = -0.015;
    s.slant = 0.14;
    s.bounce = 0.008;
    d.width_scale = 0.98;
    d.weight = 0.05;
  }
  // The bevel numbers are filled in but enabled stays 0. A JSON design that names jelly starts
  // from these values and switches it on.
  YNKJelly &j = d.jelly;
  j.width = 2.2;
  j.height = 1.2;
  j.azimuth = 118;
  j.elevation = 47;
  j.highlight = 0.65;
  j.shadow = 0.15;
  j.gloss = 60;
  j.rim = 0.68;
  j.light = {1, 1, 0.95, 1};
  return d;
}
