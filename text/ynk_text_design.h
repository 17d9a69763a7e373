// The text-art design record: the art-style head, the effect records and the whole design,
// with the range checks of each record, the composing check's public pieces and the preset
// recipe. A design is a plain value: it owns no memory and is copied freely.
// Lengths are points (times density for pixels); colours are straight-alpha doubles 0..1.
#pragma once

#include <cstdint>

constexpr uint32_t YNK_ART_TRANSFORMS_MAX = 64;   // letter overrides one design may carry
constexpr uint32_t YNK_ART_GRADIENT_STOPS_MAX = 8;  // stops of one fill ramp
constexpr uint32_t YNK_TEXT_FONT_KEY_SIZE = 128;  // font key bytes, NUL included

struct YNKColor {
  double r, g, b, a;  // each 0..1, straight alpha
};

struct YNKLetterTransform {
  uint32_t index;           // letter position among the drawn letters, 0..255
  double x, y;              // offset in points, -256..256
  double rotation_degrees;  // extra rotation, -360..360
};

struct YNKGradientStop {
  double position;  // 0..1, strictly rising along the ramp
  YNKColor color;
};

struct YNKArtStyle {
  double rotation_degrees;  // whole text, -360..360
  uint32_t transform_count;  // 0..64
  YNKLetterTransform transforms[YNK_ART_TRANSFORMS_MAX];
  double font_size;  // points, 4..512
  double density;    // pixels per point, 1..4
  double outline;    // points, 0..32
  double shadow_x, shadow_y;  // points, -64..64
  double shadow_blur;         // points, 0..32
  YNKColor top, bottom;       // fill ramp ends when no gradient is in use
  YNKColor edge;              // outline colour
  YNKColor shadow;            // drop-shadow colour
  double tracking;            // ems per letter, -0.25..0.25
  double slant;               // shear, -0.5..0.5
  double bounce;              // ems, -0.25..0.25
  double rotation;            // radians, -0.25..0.25
  double taper;               // -0.6..0.6
  double spacing_rhythm;      // ems, -0.1..0.1
  uint32_t gradient_count;    // 0 or 2..8
  YNKGradientStop gradient[YNK_ART_GRADIENT_STOPS_MAX];
  uint32_t gradient_type;     // 0 vertical, 1 linear, 2 radial
  double gradient_angle;      // degrees, -360..360
  double gradient_center[2];  // fractions of the ink box, 0..1 each
  double gradient_radius;     // 0..4, above 0 when radial; 1 reaches the farthest corner
  double blur;                // points, 0..48, ceil(density * blur) <= 96
};

struct YNKJelly {
  uint32_t enabled;       // 0 or 1
  double width;           // bevel width, points, (0, 8]
  double height;          // relief height, points, 0..8
  double azimuth;         // degrees 0..360
  double elevation;       // degrees 0..90
  double highlight;       // 0..1
  double shadow;          // 0..1
  double gloss;           // specular exponent 1..256
  double rim;             // 0..1
  YNKColor light;
  double smoothness;      // points, 0..4
  double body_roundness;  // 0..1
};

struct YNKInnerShadow {
  uint32_t enabled;
  double x, y;  // points, -24..24
  double blur;  // points, 0..12
  YNKColor color;
};

struct YNKInnerBand {
  uint32_t enabled;
  double inset;     // points, 0..32
  double width;     // points, 0.1..32
  double strength;  // 0..1
  YNKColor color;
};

struct YNKWarpOffset {
  double dx;  // fraction of the mask width, -0.3..0.3
  double dy;  // fraction of the mask height, -0.3..0.3
};

struct YNKWarp {
  uint32_t enabled;
  YNKWarpOffset top_left, top_right, bottom_right, bottom_left;
};

struct YNKOuterGlow {
  uint32_t enabled;
  double spread;  // points, 0..8
  double blur;    // points, 0..4
  YNKColor color;
};

struct YNKExtrusion {
  uint32_t enabled;
  double x, y;  // depth offset, points, -16..16
  YNKColor color;
};

struct YNKCurve {
  uint32_t enabled;
  uint32_t hermite;  // 0 cubic Bezier (P0..P3), 1 Hermite (two heights, two tangents)
  double values[4];  // heights -1..1; Hermite tangents -4..4
};

struct YNKTextDesign {
  YNKArtStyle style;
  double width_scale;  // 0.5..1.5
  double weight;       // extra stroke weight, points, 0..2
  YNKJelly jelly;
  YNKInnerShadow inner_shadow;
  YNKInnerBand inner_band;
  YNKWarp warp;
  YNKOuterGlow outer_glow;
  double height_scale;  // 0 means 1; else 0.5..2
  YNKExtrusion extrusion;
  YNKCurve curve;
  double rounding_radius;  // points, 0..8, density * value <= 8
  uint32_t face_regular;   // 1: the regular face role
  uint32_t face_mono;      // 1: the mono face role; both 0: the emphasized role
  double line_height;      // multiple of the font size for the system paragraph path; 0 own
  double tracking_em;      // extra spacing for the system paragraph path, ems
  char font_key[YNK_TEXT_FONT_KEY_SIZE];  // NUL-terminated font name or registry key
};

// The first range problem of a style as a constant sentence, or NULL when it is valid.
const char *ynk_art_style_problem(const YNKArtStyle *style);
// 1 exactly when ynk_art_style_problem would return NULL.
int ynk_art_style_valid(const YNKArtStyle *style);
// 1 for no stops, or 2..8 finite stops with positions 0..1 strictly rising and colours 0..1.
int ynk_art_gradient_valid(const YNKArtStyle *style);
// 1 when all four components are finite and 0..1.
int ynk_art_color_valid(double r, double g, double b, double a);
// 1 when the whole-text rotation and every letter transform in use are in range, indices distinct.
int ynk_art_letter_overrides_valid(const YNKArtStyle *style);

// Effect record checks: 1 valid, 0 not. Null records are invalid.
int ynk_inner_shadow_valid(const YNKInnerShadow *shadow);
int ynk_outer_glow_valid(const YNKOuterGlow *glow);
int ynk_text_jelly_valid(const YNKJelly *jelly);
int ynk_text_extrusion_valid(const YNKExtrusion *extrusion);
int ynk_inner_band_valid(const YNKInnerBand *band);
int ynk_text_warp_valid(const YNKWarp *warp);
int ynk_text_curve_valid(const YNKCurve *curve);

// The preset recipe: every field 0, then the emphasized (1) or regular (0) defaults at the given
// size and density. The font key is left empty. Cannot fail.
YNKTextDesign ynk_text_recipe(int emphasized, double size, double density);
