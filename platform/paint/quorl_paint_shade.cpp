// The shading program, effect by effect, in 32-bit float. Vector helpers follow the shading
// language's definitions (mix is x + (y - x) a, clamp is min(max(x, lo), hi), fract stays below 1)
// so the ported functions read as the program does.
#include "platform/paint/quorl_paint_shade.h"

#include <cmath>
#include <cstring>

namespace {

// Shades draws in software, one pixel at a time. An effect is first laid out as a flat float
// block, the block is decoded once into a QuorlShade, and shade_one then runs per pixel, switching
// on the decoded kind and reading the texture through one bilinear sampler. Decoding must come
// before any shading, since the kind, the flags and the vectors are all read from the decoded
// form. The single-pixel and the run entry points share shade_one, so they agree exactly. Nothing
// is written except the caller's outputs; the only shared data are constant tables.
constexpr float unorm_entry(int i) { return static_cast<float>(i) / 255.0f; }

// Filled by a constexpr constructor, so the values are fixed at compile time and the public table
// copied from them needs no start-up code.
struct UnormTable {
  float v[256];
  constexpr UnormTable() : v() {
    for (int i = 0; i < 256; i++) v[i] = unorm_entry(i);
  }
};
constexpr UnormTable unorm_table;

struct V2 {
  float x, y;
};
struct V4 {
  float x, y, z, w;
};

inline float clampf(float x, float lo, float hi) { return quorl_shade_clamp(x, lo, hi); }
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
// For a tiny negative x the difference rounds up to 1 (x = -1e-9 gives -1e-9 + 1 = 1.0f), so it is
// capped at the largest float below 1.
inline float fractf(float x) { return quorl_shade_min(x - std::floor(x), 0x1.fffffep-1f); }
// Equal edges give a hard step: the division yields an infinity, which clamps to 0 or 1, or NaN
// when x is on the edge, which clamps to 0.
inline float smoothstepf(float e0, float e1, float x) {
  float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
inline float length2(float x, float y) { return std::sqrt(x * x + y * y); }
inline V4 v4(const float *f) { return V4{f[0], f[1], f[2], f[3]}; }
inline V4 mul4(V4 a, V4 b) { return V4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
inline V4 scale4(V4 a, float s) { return V4{a.x * s, a.y * s, a.z * s, a.w * s}; }
inline V4 add4(V4 a, V4 b) { return V4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline V4 mix4(V4 a, V4 b, float t) {
  return V4{mixf(a.x, b.x, t), mixf(a.y, b.y, t), mixf(a.z, b.z, t), mixf(a.w, b.w, t)};
}

inline void sample(const QuorlShadeTexture *t, float u, float v, float out[4]) {
  // Texel coordinates (texel centres at +0.5), quantised to 1/256 of a texel.
  double s = static_cast<double>(u) * t->width - 0.5;
  // Worked in double so that the 1/256 steps stay exact for large textures. With width 4, u = 0.5
  // gives s = 1.5, sq = 384.5 and qs = 384: texel 1 with fx = 0.5, an even blend of texels 1 and
  // 2.
  double r = static_cast<double>(v) * t->height - 0.5;
  constexpr double lim = 1099511627776.0;  // 2^40: far outside any texture, safe for int64
  double sq = s * 256.0 + 0.5;
  double rq = r * 256.0 + 0.5;
  if (!(sq > -lim)) sq = -lim;  // NaN clamps to the left edge
  if (sq > lim) sq = lim;
  if (!(rq > -lim)) rq = -lim;
  if (rq > lim) rq = lim;
  int64_t qs = static_cast<int64_t>(sq);  // toward zero, then down to the floor
  int64_t qr = static_cast<int64_t>(rq);
  // The cast rounds negative values up, so they are stepped down to the floor. At u = 0, sq =
  // -127.5 casts to -127 and becomes -128, which splits into texel -1 and weight 0.5.
  if (static_cast<double>(qs) > sq) qs--;
  if (static_cast<double>(qr) > rq) qr--;
  // The arithmetic shift floors negatives too, and the mask below gives the matching remainder in
  // 0..255, so the weights stay in [0, 1).
  int64_t i0 = qs >> 8, j0 = qr >> 8;
  float fx = static_cast<float>(qs & 255) / 256.0f;
  float fy = static_cast<float>(qr & 255) / 256.0f;
  // The neighbour is taken before clamping. At the left edge i0 = -1 and i1 = 0 both end on texel
  // 0; taken afterwards, i1 would be 1 and texel 1 would bleed into the edge.
  int64_t i1 = i0 + 1, j1 = j0 + 1;
  // Width and height must be at least 1, otherwise the upper bound is -1 and the clamps give no
  // valid index.
  int64_t wmax = t->width - 1, hmax = t->height - 1;
  i0 = i0 < 0 ? 0 : (i0 > wmax ? wmax : i0);
  i1 = i1 < 0 ? 0 : (i1 > wmax ? wmax : i1);
  j0 = j0 < 0 ? 0 : (j0 > hmax ? hmax : j0);
  j1 = j1 < 0 ? 0 : (j1 > hmax ? hmax : j1);
  const uint8_t *row0 = t->pixels + j0 * t->stride;
  const uint8_t *row1 = t->pixels + j1 * t->stride;
  float gx = 1.0f - fx, gy = 1.0f - fy;
  if (t->format == QUORL_SHADE_A8) {
    float a = (quorl_shade_unorm[row0[i0]] * gx + quorl_shade_unorm[row0[i1]] * fx) * gy +
              (quorl_shade_unorm[row1[i0]] * gx + quorl_shade_unorm[row1[i1]] * fx) * fy;
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = a;
    return;
  }
  const uint8_t *p00 = row0 + i0 * 4, *p10 = row0 + i1 * 4;
  const uint8_t *p01 = row1 + i0 * 4, *p11 = row1 + i1 * 4;
#if defined(__SSE2__)
  // The same arithmetic in four lanes: byte / 255.0f is the table's value.
  auto lanes = [](const uint8_t *p) {
    int32_t word;
    // The copy allows texel addresses of any alignment.
    std::memcpy(&word, p, 4);
    __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128());
    b = _mm_unpacklo_epi16(b, _mm_setzero_si128());
    // A true division: multiplying by a rounded 1/255 could differ from the table in the last bit.
    return _mm_div_ps(_mm_cvtepi32_ps(b), _mm_set1_ps(255.0f));
  };
  __m128 vgx = _mm_set1_ps(gx), vfx = _mm_set1_ps(fx), vgy = _mm_set1_ps(gy), vfy = _mm_set1_ps(fy);
  __m128 top = _mm_add_ps(_mm_mul_ps(lanes(p00), vgx), _mm_mul_ps(lanes(p10), vfx));
  __m128 bottom = _mm_add_ps(_mm_mul_ps(lanes(p01), vgx), _mm_mul_ps(lanes(p11), vfx));
  __m128 res = _mm_add_ps(_mm_mul_ps(top, vgy), _mm_mul_ps(bottom, vfy));
  // Channels are filtered independently, so exchanging red and blue once at the end equals picking
  // the bytes in order beforehand, as the scalar branch does.
  if (t->format == QUORL_SHADE_BGRA8) res = _mm_shuffle_ps(res, res, _MM_SHUFFLE(3, 0, 1, 2));
  _mm_storeu_ps(out, res);
#else
  static const int rgba[4] = {0, 1, 2, 3};
  static const int bgra[4] = {2, 1, 0, 3};
  const int *o = t->format == QUORL_SHADE_BGRA8 ? bgra : rgba;
  for (int c = 0; c < 4; c++) {
    int k = o[c];
    out[c] = (quorl_shade_unorm[p00[k]] * gx + quorl_shade_unorm[p10[k]] * fx) * gy +
             (quorl_shade_unorm[p01[k]] * gx + quorl_shade_unorm[p11[k]] * fx) * fy;
  }
#endif
}

inline V4 tex(const QuorlShadeTexture *t, float u, float v) {
  float s[4];
  sample(t, u, v, s);
  return V4{s[0], s[1], s[2], s[3]};
}

// A soft-edged stripe of relative width duty repeating with period 1.
float quorl_band(float q, float duty, float soft) {
  // The stripe is centred where fract(q) is 0.5. With duty 0.5 and soft 0.1 the edge runs from
  // distance 0.15 to 0.35, so q = 0.5 gives 1, q = 0.25 gives 0.5 and q = 0 gives 0.
  return 1.0f - smoothstepf(duty / 2.0f - soft, duty / 2.0f + soft, std::fabs(fractf(q) - 0.5f));
}

// Fill pattern strength: kind 0 stripes, 1 checkerboard, 2 solid.
float quorl_fill(V2 p, V4 projection, V4 band, float kind) {
  // band holds offset, duty, softness and strength; a solid fill needs only the strength. The
  // checkerboard ignores the duty and uses 0.5 so its cells are even.
  if (kind > 1.5f) return band.w;
  float duty = kind > 0.5f ? 0.5f : band.y;
  float a = quorl_band(p.x * projection.x + p.y * projection.y - band.x, duty, band.z);
  if (kind > 0.5f) {
    float b = quorl_band(p.x * projection.z + p.y * projection.w, 0.5f, band.z);
    // A soft exclusive-or of the two stripe sets: 1 and 0 give 1, 1 and 1 give 0, and 0.5 with
    // anything gives 0.5, so cell edges stay smooth.
    a = a + b - 2.0f * a * b;
  }
  return a * band.w;
}

// Signed distance to a rounded box centred at geometry.xy with half size geometry.xy and
// corner radius geometry.z, in the units of size.
float box_distance(V2 uv, V4 geometry, V2 size) {
  float px = uv.x * size.x - geometry.x;
  float py = uv.y * size.y - geometry.y;
  float qx = std::fabs(px) - geometry.x + geometry.z;
  float qy = std::fabs(py) - geometry.y + geometry.z;
  // The first term measures outside the box shrunk by the radius, the second is negative inside
  // it. For geometry (50, 20, 5) and size 100 x 40, the middle of the top edge has q = (-45, 5)
  // and distance 5 + 0 - 5 = 0; the corner has q = (5, 5) and distance 7.07 - 5 = 2.07.
  return length2(quorl_shade_max(qx, 0.0f), quorl_shade_max(qy, 0.0f)) +
         quorl_shade_min(quorl_shade_max(qx, qy), 0.0f) - geometry.z;
}

V4 qsh_ui_box(V2 uv, V4 geometry, V2 size, V4 top, V4 bottom) {
  float d = box_distance(uv, geometry, size);
  // Turns distance into coverage over one unit: d = -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0.
  float cover = clampf(0.5f - d, 0.0f, 1.0f);
  // Runs from 0 at the centre of the first row to 1 at the centre of the last: for height 40, (0.5
  // - 0.5) / 39 and (39.5 - 0.5) / 39. The lower bound of 1 keeps a one-row box from dividing by
  // zero.
  float k = clampf((uv.y * size.y - 0.5f) / quorl_shade_max(size.y - 1.0f, 1.0f), 0.0f, 1.0f);
  V4 c = mix4(top, bottom, k);
  // The two colours are mixed unpremultiplied and only then multiplied by alpha; coverage scales
  // all four channels, so the result stays premultiplied.
  return scale4(V4{c.x * c.w, c.y * c.w, c.z * c.w, c.w}, cover);
}

// Reads eight marks held in two vectors as one array; an index outside 0..6 gives the last mark.
float qsh_ui_at(V4 a, V4 b, int i) {
  switch (i) {
    case 0: return a.x;
    case 1: return a.y;
    case 2: return a.z;
    case 3: return a.w;
    case 4: return b.x;
    case 5: return b.y;
    case 6: return b.z;
    default: return b.w;
  }
}

// Finds the first mark at or above t and mixes the two stops around it, so marks must ascend. With
// marks 0, 0.5 and 1, t = 0.75 passes 0.5 and mixes stops 1 and 2 by 0.25 / 0.5 = 0.5. Two equal
// marks make a hard edge. A count of 1 or less gives the first stop, and a t past the last mark
// keeps the last counted stop.
V4 qsh_ui_ramp(float t, float count, V4 marks_a, V4 marks_b, const float (*stops)[4]) {
  V4 c = v4(stops[0]);
  if (t <= marks_a.x) return v4(stops[0]);
  for (int i = 1; i < 8 && static_cast<float>(i) < count; i++) {
    float lo = qsh_ui_at(marks_a, marks_b, i - 1);
    float hi = qsh_ui_at(marks_a, marks_b, i);
    // Here t is above lo, because the earlier marks were passed; the floor on the divisor matters
    // only for marks closer than 0.000001.
    if (t <= hi) return mix4(v4(stops[i - 1]), v4(stops[i]), (t - lo) / quorl_shade_max(hi - lo, 0.000001f));
    c = v4(stops[i]);
  }
  return c;
}

V4 qsh_ui_fill(V2 uv, V4 picture, float coverage, V4 kind, V4 line, V4 marks_a, V4 marks_b,
               const float (*stops)[4]) {
  // Whole numbers at pixel centres, counted from the offset in picture.zw: uv times size is 0.5 at
  // the centre of the first pixel.
  float px = uv.x * picture.x - 0.5f - picture.z;
  float py = uv.y * picture.y - 0.5f - picture.w;
  float t;
  // kind.x picks how t is measured: down the rows, along a direction, or outwards from a centre.
  // In each case line carries a ready multiplier, so no division is needed per pixel.
  if (kind.x < 0.5f) {
    t = (py - line.x) * line.y;
  } else if (kind.x < 1.5f) {
    t = (px * line.x + py * line.y - line.z) * line.w;
  } else {
    t = length2(px - line.x, py - line.y) * line.z;
  }
  // The clamp also turns a NaN t into 0, which takes the first stop. kind.y is the number of
  // stops.
  V4 c = qsh_ui_ramp(clampf(t, 0.0f, 1.0f), kind.y, marks_a, marks_b, stops);
  return scale4(V4{c.x * c.w, c.y * c.w, c.z * c.w, c.w}, coverage);
}

V4 qsh_ui_box_fill(V2 uv, V4 geometry, V4 sizes, V4 kind, V4 line, V4 marks_a, V4 marks_b,
                   const float (*stops)[4]) {
  float d = box_distance(uv, geometry, V2{sizes.x, sizes.y});
  // The box is measured with sizes.xy and the gradient with sizes.zw, so the two may use different
  // scales.
  return qsh_ui_fill(uv, V4{sizes.z, sizes.w, 0.0f, 0.0f}, clampf(0.5f - d, 0.0f, 1.0f), kind,
                     line, marks_a, marks_b, stops);
}

V4 textured(const QuorlShade *s, const QuorlShadeTexture *texture, V2 uv) {
  V4 t = tex(texture, uv.x, uv.y);
  if (s->straight) {
    // A texel with zero alpha has no colour to recover and would divide by zero. The clamp holds
    // colours that exceed their alpha at 1; alpha itself is kept.
    if (t.w > 0.0f) {
      t.x = clampf(t.x / t.w, 0.0f, 1.0f);
      t.y = clampf(t.y / t.w, 0.0f, 1.0f);
      t.z = clampf(t.z / t.w, 0.0f, 1.0f);
    } else {
      t.x = t.y = t.z = 0.0f;
    }
  }
  if (s->fill) {
    V2 p{uv.x - s->fill_origin[0], uv.y - s->fill_origin[1]};
    float f = quorl_fill(p, v4(s->projection), v4(s->band), s->fill_kind);
    // Strength 0 leaves the colour and strength 1 multiplies it by the tint; alpha is untouched.
    t.x = t.x * mixf(1.0f, s->fill_tint[0], f);
    t.y = t.y * mixf(1.0f, s->fill_tint[1], f);
    t.z = t.z * mixf(1.0f, s->fill_tint[2], f);
  }
  if (s->grade) {
    const float *lg = s->grade_xy;
    const float *lc = s->grade_color;
    float qx = (uv.x - lg[0]) / lg[2];
    float qy = (uv.y - lg[1]) / lg[3];
    // The mask falls off as a bell on both sides of the centre. Vertically it is full for qy from
    // -1.4 to -0.65 and fades to nothing at -3 and 0.65.
    float mask = std::exp(-1.4f * qx * qx) * (1.0f - smoothstepf(-0.65f, 0.65f, qy)) *
                 smoothstepf(-3.0f, -1.4f, qy);
    float lum = 0.2126f * t.x + 0.7152f * t.y + 0.0722f * t.z;
    // The share of alpha lets the grade colour reach dark texels: opaque black gives g = 0.2,
    // while a fully transparent, colourless texel gives 0 and stays empty.
    float g = 0.8f * lum + 0.2f * t.w;
    float k = mask * lc[3];
    t.x = mixf(t.x, lc[0] * g, k);
    t.y = mixf(t.y, lc[1] * g, k);
    t.z = mixf(t.z, lc[2] * g, k);
  }
  // solid fades the texel to opaque white, so at 1 only tint and vertex colour remain.
  return mix4(t, V4{1.0f, 1.0f, 1.0f, 1.0f}, s->solid);
}

inline void shade_one(const QuorlShade *s, const QuorlShadeTexture *texture, float u, float v,
                      const float color[4], float out[4]) {
  V2 uv{u, v};
  V4 col = v4(color);
  V4 tint = v4(s->tint);
  V4 r;
  switch (s->kind) {
    // This kind reuses block fields: geometry is the box, grade_xy the two sizes, and grade_color
    // the gradient kind and stop count. The texture is not read.
    case 7:
      r = mul4(mul4(qsh_ui_box_fill(uv, v4(s->geometry), v4(s->grade_xy), v4(s->grade_color),
                                    v4(s->ramp_line), v4(s->ramp_at), v4(s->ramp_at + 4), s->ramp),
                    tint),
               col);
      break;
    case 6: {
      // Only the texture's alpha is used, as coverage. Here geometry carries the gradient kind and
      // grade_xy the picture, unlike kind 7.
      float coverage = tex(texture, u, v).w;
      r = mul4(mul4(qsh_ui_fill(uv, v4(s->grade_xy), coverage, v4(s->geometry), v4(s->ramp_line),
                                v4(s->ramp_at), v4(s->ramp_at + 4), s->ramp),
                    tint),
               col);
      break;
    }
    // tint serves as the top colour and grade_color as the bottom one, so tint must not be
    // multiplied in again.
    case 5:
      r = mul4(qsh_ui_box(uv, v4(s->geometry), V2{s->grade_xy[0], s->grade_xy[1]}, tint,
                          v4(s->grade_color)),
               col);
      break;
    case 3:
    case 4: {
      // Kind 3 blurs along u and kind 4 along v, each with its own step from geometry.
      float sx = s->kind == 3 ? s->geometry[0] : 0.0f;
      float sy = s->kind == 3 ? 0.0f : s->geometry[1];
      // The weights add up to 1 (0.2270270 + 2 x 0.3162162 + 2 x 0.0702703), so flat areas keep
      // their brightness. With a step of one texel, the offsets fall between texels 1 and 2 and
      // between 3 and 4, so five bilinear reads cover nine texels.
      V4 b = scale4(tex(texture, u, v), 0.2270270f);
      b = add4(b, scale4(add4(tex(texture, u + 1.3846154f * sx, v + 1.3846154f * sy),
                              tex(texture, u - 1.3846154f * sx, v - 1.3846154f * sy)),
                         0.3162162f));
      b = add4(b, scale4(add4(tex(texture, u + 3.2307692f * sx, v + 3.2307692f * sy),
                              tex(texture, u - 3.2307692f * sx, v - 3.2307692f * sy)),
                         0.0702703f));
      r = mul4(mul4(b, tint), col);
      break;
    }
    case 1:
    case 2: {
      float a;
      // Kind 1 is an elliptical glow, 1 at the centre and 0 from the radii in geometry.zw
      // outwards. Kind 2 is 1 at v = 0 and v = 1 and 0 at v = 0.5. Neither applies the vertex
      // colour.
      if (s->kind == 1) {
        a = clampf(1.0f - length2((u - s->geometry[0]) / s->geometry[2],
                                  (v - s->geometry[1]) / s->geometry[3]),
                   0.0f, 1.0f);
      } else {
        a = std::fabs(2.0f * v - 1.0f);
      }
      r = scale4(tint, a);
      break;
    }
    default:
      r = mul4(mul4(textured(s, texture, uv), tint), col);
      break;
  }
  // The vertex colour was copied before this point, so out may be the same array as color.
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.z;
  out[3] = r.w;
}

}  // namespace

const float quorl_shade_unorm[256] = {
#define Q4(i) unorm_table.v[i], unorm_table.v[i + 1], unorm_table.v[i + 2], unorm_table.v[i + 3]
#define Q16(i) Q4(i), Q4(i + 4), Q4(i + 8), Q4(i + 12)
#define Q64(i) Q16(i), Q16(i + 16), Q16(i + 32), Q16(i + 48)
    Q64(0), Q64(64), Q64(128), Q64(192)
#undef Q64
#undef Q16
#undef Q4
};

// Clearing first zeroes the pads and makes a null effect a valid block: it decodes to kind 0 with
// a zero tint. The view is stored in the block but quorl_shade_decode does not read it.
void quorl_shade_block_set(float block[QUORL_SHADE_BLOCK_FLOATS], const QuorlPaintEffect *e) {
  std::memset(block, 0, sizeof(float) * QUORL_SHADE_BLOCK_FLOATS);
  if (!e) return;
  std::memcpy(block + QUORL_SHADE_VIEW, e->view, sizeof e->view);
  std::memcpy(block + QUORL_SHADE_TINT, e->tint, sizeof e->tint);
  block[QUORL_SHADE_SOLID] = e->solid;
  block[QUORL_SHADE_STRAIGHT] = e->straight;
  block[QUORL_SHADE_FX_KIND] = e->fx_kind;
  std::memcpy(block + QUORL_SHADE_FX_GEOMETRY, e->fx_geometry, sizeof e->fx_geometry);
  std::memcpy(block + QUORL_SHADE_LOCAL_GRADE, e->local_grade, sizeof e->local_grade);
  std::memcpy(block + QUORL_SHADE_LOCAL_GRADE_COLOR, e->local_grade_color, sizeof e->local_grade_color);
  block[QUORL_SHADE_FILL_ENABLED] = e->fill_enabled;
  std::memcpy(block + QUORL_SHADE_FILL_PROJECTION, e->fill_projection, sizeof e->fill_projection);
  std::memcpy(block + QUORL_SHADE_FILL_BAND, e->fill_band, sizeof e->fill_band);
  block[QUORL_SHADE_FILL_KIND] = e->fill_kind;
  std::memcpy(block + QUORL_SHADE_FILL_TINT, e->fill_tint, sizeof e->fill_tint);
  std::memcpy(block + QUORL_SHADE_FILL_ORIGIN, e->fill_origin, sizeof e->fill_origin);
  std::memcpy(block + QUORL_SHADE_RAMP, e->ramp, sizeof e->ramp);
  std::memcpy(block + QUORL_SHADE_RAMP_AT, e->ramp_at, sizeof e->ramp_at);
  std::memcpy(block + QUORL_SHADE_RAMP_LINE, e->ramp_line, sizeof e->ramp_line);
}

void quorl_shade_decode(QuorlShade *s, const float b[QUORL_SHADE_BLOCK_FLOATS]) {
  std::memset(s, 0, sizeof *s);
  float fx = b[QUORL_SHADE_FX_KIND];
  // Thresholds halfway between whole numbers absorb small float errors: 2.9 gives 3. A NaN fails
  // every comparison and gives kind 0.
  if (fx > 6.5f) s->kind = 7;
  else if (fx > 5.5f) s->kind = 6;
  else if (fx > 4.5f) s->kind = 5;
  else if (fx > 2.5f) s->kind = fx < 3.5f ? 3 : 4;
  else if (fx > 0.5f) s->kind = fx < 1.5f ? 1 : 2;
  else s->kind = 0;
  std::memcpy(s->tint, b + QUORL_SHADE_TINT, sizeof s->tint);
  s->solid = b[QUORL_SHADE_SOLID];
  std::memcpy(s->geometry, b + QUORL_SHADE_FX_GEOMETRY, sizeof s->geometry);
  std::memcpy(s->grade_xy, b + QUORL_SHADE_LOCAL_GRADE, sizeof s->grade_xy);
  std::memcpy(s->grade_color, b + QUORL_SHADE_LOCAL_GRADE_COLOR, sizeof s->grade_color);
  std::memcpy(s->projection, b + QUORL_SHADE_FILL_PROJECTION, sizeof s->projection);
  std::memcpy(s->band, b + QUORL_SHADE_FILL_BAND, sizeof s->band);
  s->fill_kind = b[QUORL_SHADE_FILL_KIND];
  std::memcpy(s->fill_tint, b + QUORL_SHADE_FILL_TINT, sizeof s->fill_tint);
  std::memcpy(s->fill_origin, b + QUORL_SHADE_FILL_ORIGIN, sizeof s->fill_origin);
  std::memcpy(s->ramp, b + QUORL_SHADE_RAMP, sizeof s->ramp);
  std::memcpy(s->ramp_at, b + QUORL_SHADE_RAMP_AT, sizeof s->ramp_at);
  std::memcpy(s->ramp_line, b + QUORL_SHADE_RAMP_LINE, sizeof s->ramp_line);
  // The flags belong to the textured path alone; for the other kinds the same fields carry other
  // meanings, and the flags stay 0 from the memset.
  if (s->kind == 0) {
    s->straight = b[QUORL_SHADE_STRAIGHT] > 0.5f;
    s->fill = b[QUORL_SHADE_FILL_ENABLED] > 0.5f;
    // The fourth grade value is the vertical scale that textured divides by, so the grade is on
    // only when that is positive. The horizontal scale is not tested and must be nonzero.
    s->grade = b[QUORL_SHADE_LOCAL_GRADE + 3] > 0.0f;
    s->plain = !s->straight && !s->fill && !s->grade && s->solid == 0.0f;
    s->uses_uv = s->fill || s->grade;
  } else {
    s->uses_uv = 1;
  }
}

void quorl_shade_sample(const QuorlShadeTexture *t, float u, float v, float out[4]) { sample(t, u, v, out); }

void quorl_shade_pixel(const QuorlShade *s, const QuorlShadeTexture *texture, float u, float v,
                       const float color[4], float out[4]) {
  shade_one(s, texture, u, v, color, out);
}

void quorl_shade_run(const QuorlShade *s, const QuorlShadeTexture *texture, const float *u, const float *v,
                     const float *color, int n, float *out) {
  static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // A null color shades with opaque white; n of 0 or less writes nothing.
  for (int i = 0; i < n; i++) shade_one(s, texture, u[i], v[i], color ? color + i * 4 : white, out + i * 4);
}

int quorl_shade_box_full(const QuorlShade *s, float u, float v) {
  // Must keep the same distance and clamp as qsh_ui_box. The exact comparison works because the
  // clamp returns precisely 1.0f from its upper bound.
  float d = box_distance(V2{u, v}, v4(s->geometry), V2{s->grade_xy[0], s->grade_xy[1]});
  return clampf(0.5f - d, 0.0f, 1.0f) == 1.0f;
}
