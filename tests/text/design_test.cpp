// Range checks of the design record and its effect records, the composing check and the preset
// recipes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "text/ynk_art_internal.h"
#include "text/ynk_text_design.h"

namespace {

// A valid starting point for the style checks, built from recipe 0. In spite of the name it is not
// the "plain" preset of the JSON reader: recipe 0 has an outline of 2.15 and a slant of 0.14.
// Centre and radius are set so that a case which edits one of them has no second fault.
YNKTextDesign plain_design() {
  YNKTextDesign d = ynk_text_recipe(0, 20, 1);
  d.style.gradient_center[0] = 0.5;
  d.style.gradient_center[1] = 0.5;
  d.style.gradient_radius = 1;
  return d;
}

// Each row makes one edit to a valid style and names the message it must give, or null when the
// style stays valid. The JSON reader reports these messages behind "style: ", so their wording is
// also pinned in design_json_test.cpp.
TEST(ArtStyle, ProblemsInOrder) {
  static const struct {
    const char *name;
    // A plain function pointer, so the lambdas in the rows can't capture anything; they work only
    // on the style handed to them.
    void (*edit)(YNKArtStyle &);
    const char *problem;
  } cases[] = {
      {"valid", [](YNKArtStyle &) {}, nullptr},
      {"duplicate transform index",
       [](YNKArtStyle &s) {
         // Offsets and rotations are in range in both entries, so the shared index 3 is the only
         // fault.
         s.transform_count = 2;
         s.transforms[0] = {3, 0, 0, 0};
         s.transforms[1] = {3, 1, 1, 0};
       },
       "letter transforms: distinct indices under 256, offsets -256..256, rotation -360..360"},
      {"transform index 256", [](YNKArtStyle &s) { s.transform_count = 1, s.transforms[0] = {256, 0, 0, 0}; },
       "letter transforms: distinct indices under 256, offsets -256..256, rotation -360..360"},
      {"transform count 65", [](YNKArtStyle &s) { s.transform_count = 65; },
       "letter transforms: distinct indices under 256, offsets -256..256, rotation -360..360"},
      {"rotation NaN", [](YNKArtStyle &s) { s.rotation_degrees = NAN; },
       "letter transforms: distinct indices under 256, offsets -256..256, rotation -360..360"},
      {"font size 3", [](YNKArtStyle &s) { s.font_size = 3; }, "font_size is 4..512"},
      {"density 5", [](YNKArtStyle &s) { s.density = 5; }, "the density is 1..4"},
      {"outline 32.5", [](YNKArtStyle &s) { s.outline = 32.5; }, "outline is 0..32"},
      {"shadow_y -65", [](YNKArtStyle &s) { s.shadow_y = -65; }, "shadow_x and shadow_y are -64..64"},
      {"shadow_blur inf", [](YNKArtStyle &s) { s.shadow_blur = INFINITY; }, "shadow_blur is 0..32"},
      {"tracking", [](YNKArtStyle &s) { s.tracking = 0.26; }, "tracking is -0.25..0.25"},
      {"slant", [](YNKArtStyle &s) { s.slant = -0.6; }, "slant is -0.5..0.5"},
      {"bounce", [](YNKArtStyle &s) { s.bounce = 0.3; }, "bounce is -0.25..0.25"},
      {"rotation", [](YNKArtStyle &s) { s.rotation = 0.3; }, "rotation is -0.25..0.25"},
      {"taper", [](YNKArtStyle &s) { s.taper = 0.7; }, "taper is -0.6..0.6"},
      {"spacing_rhythm", [](YNKArtStyle &s) { s.spacing_rhythm = 0.2; }, "spacing_rhythm is -0.1..0.1"},
      {"two stops at 0.5",
       [](YNKArtStyle &s) {
         // Positions have to rise strictly: 0.5 followed by 0.5 is refused though both lie within
         // 0..1.
         s.gradient_count = 2;
         s.gradient[0] = {0.5, {1, 1, 1, 1}};
         s.gradient[1] = {0.5, {1, 1, 1, 1}};
       },
       "gradient is 2 to 8 stops, positions 0..1 rising, colours 0..1"},
      {"one stop", [](YNKArtStyle &s) { s.gradient_count = 1, s.gradient[0] = {0, {1, 1, 1, 1}}; },
       "gradient is 2 to 8 stops, positions 0..1 rising, colours 0..1"},
      {"gradient type 3", [](YNKArtStyle &s) { s.gradient_type = 3; }, "gradient_type is vertical, linear or radial"},
      {"angle", [](YNKArtStyle &s) { s.gradient_angle = 361; }, "gradient_angle is -360..360 degrees"},
      {"centre", [](YNKArtStyle &s) { s.gradient_center[0] = 2; }, "gradient_center is [x, y], each 0..1 of the ink box"},
      {"radial radius 0", [](YNKArtStyle &s) { s.gradient_type = 2, s.gradient_radius = 0; },
       "gradient_radius is above 0 and at most 4 (1 reaches the farthest corner)"},
      {"vertical radius 0", [](YNKArtStyle &s) { s.gradient_radius = 0; }, nullptr},
      {"blur 40 at density 3", [](YNKArtStyle &s) { s.blur = 40, s.density = 3; },
       "blur is 0..48 points, at most 96 pixels at its density"},
      {"blur 40 at density 2", [](YNKArtStyle &s) { s.blur = 40, s.density = 2; }, nullptr},
      {"edge alpha 1.5", [](YNKArtStyle &s) { s.edge.a = 1.5; }, "top, bottom, edge and shadow colours are 0..1"},
      {"negative zero is zero", [](YNKArtStyle &s) { s.outline = -0.0; }, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new design for each row keeps the edits from piling up.
    YNKTextDesign d = plain_design();
    c.edit(d.style);
    const char *got = ynk_art_style_problem(&d.style);
    if (c.problem) {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.problem);
      // The two functions must agree: valid is 0 when there is a message and 1 when there is none.
      EXPECT_EQ(ynk_art_style_valid(&d.style), 0);
    } else {
      EXPECT_EQ(got, nullptr) << got;
      EXPECT_EQ(ynk_art_style_valid(&d.style), 1);
    }
  }
}

// Calls the separate checks for gradient, colour and letter overrides directly, where the test
// above reaches their rules through the whole style.
TEST(ArtStyle, GradientAndOverrideChecks) {
  YNKArtStyle s = plain_design().style;
  EXPECT_EQ(ynk_art_gradient_valid(&s), 1);  // no stops
  s.gradient_count = 2;
  // Negative zero compares equal to 0, so it passes as the lowest position.
  s.gradient[0] = {-0.0, {0, 0, 0, 1}};
  s.gradient[1] = {1, {1, 1, 1, 1}};
  EXPECT_EQ(ynk_art_gradient_valid(&s), 1);
  s.gradient[1].color.g = NAN;
  EXPECT_EQ(ynk_art_gradient_valid(&s), 0);
  // Green is put back first, so the count of 9 is what fails next and not the NaN.
  s.gradient[1].color.g = 1;
  s.gradient_count = 9;
  EXPECT_EQ(ynk_art_gradient_valid(&s), 0);

  EXPECT_EQ(ynk_art_color_valid(0, 0, 0, 0), 1);
  // The upper bound has no tolerance: a ten-millionth above 1 is refused.
  EXPECT_EQ(ynk_art_color_valid(1, 1, 1, 1.0000001), 0);
  EXPECT_EQ(ynk_art_color_valid(NAN, 0, 0, 0), 0);

  YNKArtStyle t = plain_design().style;
  t.transform_count = 1;
  // The highest index and three values at the ends of their ranges, which belong to the ranges.
  // The next step moves x half a unit past 256.
  t.transforms[0] = {255, 256, -256, -360};
  EXPECT_EQ(ynk_art_letter_overrides_valid(&t), 1);
  t.transforms[0].x = 256.5;
  EXPECT_EQ(ynk_art_letter_overrides_valid(&t), 0);
}

TEST(EffectChecks, RecordRanges) {
  // Disabled extrusion, jelly and inner band pass whatever their fields hold; the others test
  // their fields even when disabled.
  YNKExtrusion ex = {0, 99, NAN, {5, 5, 5, 5}};
  EXPECT_EQ(ynk_text_extrusion_valid(&ex), 1);
  // The flag of an extrusion has to be 0 or 1. The fields are out of range here as well; the row
  // "extrusion enabled 2" further down repeats the flag with good fields.
  ex.enabled = 2;
  EXPECT_EQ(ynk_text_extrusion_valid(&ex), 0);
  YNKJelly jl = {};
  EXPECT_EQ(ynk_text_jelly_valid(&jl), 1);
  jl.enabled = 1;
  EXPECT_EQ(ynk_text_jelly_valid(&jl), 0);  // width 0 and gloss 0
  // The recipe carries usable jelly values but leaves them disabled, so setting the flag is enough
  // to get a valid record.
  YNKTextDesign rec = ynk_text_recipe(1, 22, 1);
  rec.jelly.enabled = 1;
  EXPECT_EQ(ynk_text_jelly_valid(&rec.jelly), 1);
  YNKInnerBand band = {0, -5, 0, 9, {2, 0, 0, 0}};
  EXPECT_EQ(ynk_inner_band_valid(&band), 1);
  band.enabled = 7;  // any non-zero value tests the fields
  EXPECT_EQ(ynk_inner_band_valid(&band), 0);
  // The same flag value 7 now passes because the fields are in range: for a band any non-zero
  // value means enabled, unlike the extrusion and the inner shadow, which refuse 2.
  band = {7, 0, 0.1, 1, {1, 1, 1, 1}};
  EXPECT_EQ(ynk_inner_band_valid(&band), 1);

  // A disabled inner shadow is still checked: 12.5 fails and 12, the largest blur, passes.
  YNKInnerShadow is = {0, 0, 0, 12.5, {0, 0, 0, 1}};
  EXPECT_EQ(ynk_inner_shadow_valid(&is), 0);
  is.blur = 12;
  EXPECT_EQ(ynk_inner_shadow_valid(&is), 1);
  is.enabled = 2;
  EXPECT_EQ(ynk_inner_shadow_valid(&is), 0);
  YNKOuterGlow og = {0, 8.01, 0, {0, 0, 0, 1}};
  EXPECT_EQ(ynk_outer_glow_valid(&og), 0);
  og.spread = 8;
  EXPECT_EQ(ynk_outer_glow_valid(&og), 1);

  // The third value is a control height for a bezier curve, limited to -1..1, so 1.5 fails.
  // Setting hermite turns the same value into a tangent, limited to -4..4, and it passes.
  YNKCurve cv = {0, 0, {0, 0, 1.5, 0}};
  EXPECT_EQ(ynk_text_curve_valid(&cv), 0);
  cv.hermite = 1;
  EXPECT_EQ(ynk_text_curve_valid(&cv), 1);
  cv.values[3] = -4.5;
  EXPECT_EQ(ynk_text_curve_valid(&cv), 0);
  cv.hermite = 2;
  // Clears the tangent of -4.5, so that it can't be the reason why hermite 2 is refused.
  cv.values[3] = 0;
  EXPECT_EQ(ynk_text_curve_valid(&cv), 0);
}

// A warp needs each offset within 0.3 and a convex quad. In the pinched row, taken on a unit
// square, the top left moves to (0.3, 0.3) and the bottom right to (0.7, 0.7). Their sums 0.6 and
// 1.4 still lie on either side of the line x + y = 1 through the other two corners, so the quad
// stays convex.
TEST(EffectChecks, WarpOffsetsAndConvexity) {
  static const struct {
    const char *name;
    // The flag comes first, then the corners clockwise from the top left.
    YNKWarp warp;
    int valid;
  } cases[] = {
      {"identity", {1, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 1},
      {"all outward 0.3", {1, {-0.3, -0.3}, {0.3, -0.3}, {0.3, 0.3}, {-0.3, 0.3}}, 1},
      {"pinched, still convex", {1, {0.3, 0.3}, {0, 0}, {-0.3, -0.3}, {0, 0}}, 1},
      {"offset 0.31", {1, {0.31, 0}, {0, 0}, {0, 0}, {0, 0}}, 0},
      {"disabled out of range", {0, {0, 0}, {0, 0}, {0, 0.31}, {0, 0}}, 0},
      {"enabled 2", {2, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0},
      {"NaN", {1, {NAN, 0}, {0, 0}, {0, 0}, {0, 0}}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ynk_text_warp_valid(&c.warp), c.valid);
  }
}

// Checks limits that depend on points times density. At density 4, an inner shadow blur of 3 gives
// 12 pixels and passes while 3.5 gives 14 and fails; a blur of 24 gives 96 pixels and passes while
// 24.01 does not; weight 2 with outline 14 gives 64 pixels and passes while 14.01 goes over.
TEST(RecipeAccepts, DensityDependentLimits) {
  static const struct {
    const char *name;
    void (*edit)(YNKTextDesign &);
    int accepted;
  } cases[] = {
      {"perfect recipe", [](YNKTextDesign &) {}, 1},
      {"inner shadow blur 3.5 at density 4",
       [](YNKTextDesign &d) { d.style.density = 4, d.inner_shadow = {1, 0, 0, 3.5, {0, 0, 0, 1}}; }, 0},
      {"inner shadow blur 3 at density 4",
       [](YNKTextDesign &d) { d.style.density = 4, d.inner_shadow = {1, 0, 0, 3, {0, 0, 0, 1}}; }, 1},
      {"blur 24 at density 4", [](YNKTextDesign &d) { d.style.density = 4, d.style.blur = 24; }, 1},
      {"blur 24.01 at density 4", [](YNKTextDesign &d) { d.style.density = 4, d.style.blur = 24.01; }, 0},
      {"weight 2 outline 14 at density 4",
       [](YNKTextDesign &d) { d.style.density = 4, d.weight = 2, d.style.outline = 14, d.style.shadow_blur = 0; }, 1},
      {"weight 2 outline 14.01 at density 4",
       [](YNKTextDesign &d) { d.style.density = 4, d.weight = 2, d.style.outline = 14.01, d.style.shadow_blur = 0; }, 0},
      {"shadow blur 3.1 at density 4", [](YNKTextDesign &d) { d.style.density = 4, d.style.shadow_blur = 3.1; }, 0},
      {"radial radius 0", [](YNKTextDesign &d) { d.style.gradient_type = 2, d.style.gradient_radius = 0; }, 0},
      {"vertical radius 0", [](YNKTextDesign &d) { d.style.gradient_radius = 0; }, 1},
      {"duplicate transforms",
       [](YNKTextDesign &d) {
         // The composing check has to cover the rules of the style too, here the one on distinct
         // indices.
         d.style.transform_count = 2;
         d.style.transforms[0] = {1, 0, 0, 0};
         d.style.transforms[1] = {1, 0, 0, 0};
       },
       0},
      {"glow blur 3.5 at density 4 (14 px)",
       [](YNKTextDesign &d) { d.style.density = 4, d.outer_glow = {1, 1, 3.5, {0, 0, 0, 1}}; }, 0},
      {"glow spread 6.5 at density 4 (26 px)",
       [](YNKTextDesign &d) { d.style.density = 4, d.outer_glow = {1, 6.5, 1, {0, 0, 0, 1}}; }, 0},
      {"disabled glow spread 6.5 at density 4",
       [](YNKTextDesign &d) { d.style.density = 4, d.outer_glow = {0, 6.5, 1, {0, 0, 0, 1}}; }, 1},
      {"extrusion enabled 2", [](YNKTextDesign &d) { d.extrusion = {2, 1, 1, {0, 0, 0, 1}}; }, 0},
      {"height scale 0 reads 1", [](YNKTextDesign &d) { d.height_scale = 0; }, 1},
      {"height scale 0.4", [](YNKTextDesign &d) { d.height_scale = 0.4; }, 0},
      {"width scale 1.6", [](YNKTextDesign &d) { d.width_scale = 1.6; }, 0},
      {"disabled jelly with junk", [](YNKTextDesign &d) { d.jelly.gloss = -1; }, 1},
      {"enabled jelly gloss 0", [](YNKTextDesign &d) { d.jelly.enabled = 1, d.jelly.gloss = 0; }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The recipe is made for density 1 and a row may raise the density afterwards, so its values
    // in points stay put while their size in pixels grows.
    YNKTextDesign d = ynk_text_recipe(1, 22, 1);
    // The recipe leaves the radius at 0, which would be a second fault in a row that turns the
    // gradient radial.
    d.style.gradient_radius = 1;
    c.edit(d);
    EXPECT_EQ(ynk_art::recipe_accepts(&d), c.accepted);
  }
  // A null design is refused with 0, so callers get an answer and not a crash.
  EXPECT_EQ(ynk_art::recipe_accepts(nullptr), 0);
}

// Pins the numbers of both recipes, then checks that they are accepted over the whole range of
// sizes and densities. The presets in design_json_test.cpp expect some of the same values, so a
// change to a recipe can touch both files.
TEST(Recipe, ValuesAndRange) {
  YNKTextDesign e = ynk_text_recipe(1, 22, 2);
  EXPECT_EQ(e.style.font_size, 22);
  EXPECT_EQ(e.style.density, 2);
  EXPECT_EQ(e.style.outline, 1.45);
  EXPECT_EQ(e.style.shadow_y, 2.0);
  EXPECT_EQ(e.style.gradient_count, 6u);
  EXPECT_EQ(e.style.gradient[3].position, 0.54);
  EXPECT_EQ(e.style.gradient[5].color.r, 0.86);
  EXPECT_EQ(e.width_scale, 1.1);
  EXPECT_EQ(e.weight, 0.25);
  EXPECT_EQ(e.style.taper, 0.36);
  EXPECT_EQ(e.jelly.enabled, 0u);
  EXPECT_EQ(e.jelly.gloss, 60);
  EXPECT_EQ(e.jelly.light.b, 0.95);
  // A recipe names no font; the JSON reader's presets do have one.
  EXPECT_EQ(e.font_key[0], '\0');
  // Why the tests above set a radius themselves before they try radial gradients.
  EXPECT_EQ(e.style.gradient_radius, 0);

  YNKTextDesign r = ynk_text_recipe(0, 20, 1);
  EXPECT_EQ(r.style.outline, 2.15);
  EXPECT_EQ(r.style.slant, 0.14);
  // Without stops the fill is given by the top and bottom colours, checked next.
  EXPECT_EQ(r.style.gradient_count, 0u);
  EXPECT_EQ(r.style.top.b, 0.72);
  EXPECT_EQ(r.style.bottom.b, 0.12);
  EXPECT_EQ(r.width_scale, 0.98);
  EXPECT_EQ(r.weight, 0.05);
  EXPECT_EQ(r.style.rotation, 0);

  // Five densities by four sizes, both with their end values, make 20 combinations for each
  // recipe. The outline can't simply grow with the font size: 1.45 at size 22 would be about 33.7
  // at 512, past the limit of 32.
  for (double density : {1.0, 1.5, 2.0, 3.0, 4.0})
    for (double size : {4.0, 22.0, 100.0, 512.0}) {
      SCOPED_TRACE(size);
      YNKTextDesign d = ynk_text_recipe(1, size, density);
      EXPECT_EQ(ynk_art::recipe_accepts(&d), 1) << density;
      d = ynk_text_recipe(0, size, density);
      EXPECT_EQ(ynk_art::recipe_accepts(&d), 1) << density;
    }
}

}  // namespace
