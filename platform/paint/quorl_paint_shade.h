// The painter's shading program in C++: the effect block (368 bytes, fixed layout), its
// decoding once per draw, the bilinear clamp-to-edge sampler, and the fragment function with its
// eight effect kinds. All arithmetic is 32-bit float in the order the program gives, so a pixel
// shades to the same bytes on every path that calls it.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/paint/quorl_paint.h"

constexpr int QUORL_SHADE_BLOCK_FLOATS = 92;  // 368 bytes, the shading program's parameter block

// Float offsets of the block's fields.
enum QuorlShadeField {
  QUORL_SHADE_VIEW = 0,
  QUORL_SHADE_TINT = 4,
  QUORL_SHADE_SOLID = 8,
  QUORL_SHADE_STRAIGHT = 9,
  QUORL_SHADE_FX_KIND = 10,
  QUORL_SHADE_FX_GEOMETRY = 12,
  QUORL_SHADE_LOCAL_GRADE = 16,
  QUORL_SHADE_LOCAL_GRADE_COLOR = 20,
  QUORL_SHADE_FILL_ENABLED = 24,
  QUORL_SHADE_FILL_PROJECTION = 28,
  QUORL_SHADE_FILL_BAND = 32,
  QUORL_SHADE_FILL_KIND = 36,
  QUORL_SHADE_FILL_TINT = 40,
  QUORL_SHADE_FILL_ORIGIN = 44,
  QUORL_SHADE_RAMP = 48,
  QUORL_SHADE_RAMP_AT = 80,
  QUORL_SHADE_RAMP_LINE = 88,
};

// Pixel layouts a texture may have.
enum QuorlShadeFormat {
  QUORL_SHADE_RGBA8 = 0,
  QUORL_SHADE_BGRA8 = 1,
  QUORL_SHADE_A8 = 2,
};

// A texture as the sampler reads it: rows from the top down.
struct QuorlShadeTexture {
  const uint8_t *pixels;
  int32_t width;
  int32_t height;
  int64_t stride;  // bytes from one row to the next
  int format;      // QuorlShadeFormat
};

// The block decoded for one draw: the effect kind chosen once, the flags of the textured path,
// and the parameters as vectors.
struct QuorlShade {
  int kind;           // 0..7, by the program's thresholds on fx_kind
  int straight;       // un-premultiply (kind 0)
  int fill;           // fill pattern (kind 0)
  int grade;          // local grade (kind 0)
  int plain;          // kind 0 with none of the three and solid == 0: texel x tint x colour
  int uses_uv;        // the result depends on uv (false only for kind 0 without fill and grade)
  float tint[4];
  float solid;
  float geometry[4];
  float grade_xy[4];     // local_grade
  float grade_color[4];  // local_grade_color
  float projection[4];
  float band[4];
  float fill_kind;
  float fill_tint[3];
  float fill_origin[2];
  float ramp[8][4];
  float ramp_at[8];
  float ramp_line[4];
};

// Fills the block from an effect: the places of the layout, pads and fill_tint's fourth zero.
void quorl_shade_block_set(float block[QUORL_SHADE_BLOCK_FLOATS], const QuorlPaintEffect *effect);

// Decodes a block for the draws that follow.
void quorl_shade_decode(QuorlShade *out, const float block[QUORL_SHADE_BLOCK_FLOATS]);

// Bilinear sample at (u, v) with clamp-to-edge addressing and texel centres at +0.5; the
// filter weights are quantised to 1/256 of a texel. An A8 texture samples as (0, 0, 0, a).
// out is premultiplied RGBA in 0..1.
void quorl_shade_sample(const QuorlShadeTexture *texture, float u, float v, float out[4]);

// The fragment function: the shaded colour at uv with the vertex colour (premultiplied), before
// blending. texture is the draw's texture (never null).
void quorl_shade_pixel(const QuorlShade *shade, const QuorlShadeTexture *texture, float u,
                       float v, const float color[4], float out[4]);

// The fragment function over n pixels: uv per pixel, colours 4 floats a pixel (null: opaque
// white), results 4 floats a pixel. Gives what quorl_shade_pixel gives for each.
void quorl_shade_run(const QuorlShade *shade, const QuorlShadeTexture *texture, const float *u,
                     const float *v, const float *color, int n, float *out);

// For the rounded box (kind 5): 1 when its coverage at uv is exactly 1, computed as the
// program computes it. Along a row of fixed v the pixels where it holds are one run.
int quorl_shade_box_full(const QuorlShade *shade, float u, float v);

// IEEE minimum and maximum (a NaN argument gives the other one), as the shading language's min
// and max; inline, where the library's fminf and fmaxf are calls.
inline float quorl_shade_min(float a, float b) { return (a < b || b != b) ? a : b; }
inline float quorl_shade_max(float a, float b) { return (a > b || b != b) ? a : b; }

// x held within [lo, hi] (bounds not NaN); a NaN x gives lo. Written with the processor's
// min and max where it has them: the same values as the comparisons, without branches.
inline float quorl_shade_clamp(float x, float lo, float hi) {
#if defined(__SSE2__)
  return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(x), _mm_set_ss(lo)), _mm_set_ss(hi)));
#else
  x = x > lo ? x : lo;
  return x < hi ? x : hi;
#endif
}

// byte / 255 for every byte value: the one conversion from stored bytes to floats.
extern const float quorl_shade_unorm[256];
