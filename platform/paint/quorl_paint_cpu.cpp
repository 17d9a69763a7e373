// The CPU painter: the painter table over pixel buffers in memory. Vertices map from clip space
// to pixels as the GPU viewport does (y up in clip space, rows from the top), snap to 1/256 pixel
// and fill by exact integer edge functions with the top-left rule, sampled at pixel centres.
// Attributes are planes in double; shading is the C++ shading program; blending is float,
// stored rounded to 8 bits. The fast paths (quads as rectangles, constant-colour spans through
// byte tables or affine forms, fills of one rectangle in a row composed into one pass of tables,
// texel-exact copies, coverage textures' texel-exact spans, the integer normal blend, the fully
// covered runs of rounded boxes) give the same bytes as the general path: each is taken only
// where it provably computes the same values, and the tests draw each both ways. The innermost loops are those of the processor's
// level (quorl_paint_spans), all of them equal to the SSE2 ones.
//
// Sections: records; textures and ids; passes and clip; rasteriser; spans and fast paths;
// draw and fill; reads; creation and the table.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "common/quorl_message.h"
#include "platform/paint/quorl_paint.h"
#include "platform/paint/quorl_paint_cpu_internal.h"
#include "platform/paint/quorl_paint_shade.h"
#include "platform/paint/quorl_paint_spans.h"

namespace {

// ---- records ------------------------------------------------------------------------------

constexpr int32_t SIZE_MAX_SIDE = 16384;  // the largest texture side the GPU painter allows
constexpr double SUBPIXEL = 256.0;         // vertex positions snap to 1/256 pixel
constexpr double GUARD = 65536.0;          // pixels beyond the target before triangles are cut;
                                           // keeps fixed coordinates below 2^25, edge products
                                           // below 2^51 (exact in int64 and in double)
constexpr int MAX_ATTR = 6;                // u, v, r, g, b, a

constexpr uint32_t GL_ONE_MINUS_SRC_ALPHA = 771;

struct CpuTexture {
  uint8_t *pixels;
  int32_t width, height;
  int64_t stride;
  int format;   // QuorlShadeFormat
  int target;   // a target's texture
  int refs;     // the textures dictionary, the targets dictionary, an open pass
};

struct CpuPaint {
  QuorlPaint base;
  int bgra;                 // targets in BGRA order
  int has_layer;
  QuorlPaintLayer layer;
  CpuTexture frame;         // target 0 (with a layer): pixels null until the first begin
  CpuTexture white;         // texture id 0
  uint8_t white_pixel[4];
  std::unordered_map<uint32_t, CpuTexture *> *textures;
  std::unordered_map<uint32_t, uint32_t> *targets;  // target id -> its texture id
  std::unordered_map<uint32_t, CpuTexture *> *target_tex;  // target id -> its texture
  uint32_t next_id;
  // pass
  int in_pass;
  int32_t pass_w, pass_h;
  CpuTexture *pass_target;
  int pass_frame;           // the pass draws into the frame buffer
  int clear_flag;
  float clear_color[4];
  int encoder;              // the first draw, fill or the clearing end has happened
  int clip_on;
  int32_t clip_left, clip_top, clip_w, clip_h;  // top-left pixel coordinates; w, h 0 = empty
  int32_t sc_x0, sc_y0, sc_x1, sc_y1;           // the encoder's scissor, within the target
  uint32_t blend[4];
  float block[QUORL_SHADE_BLOCK_FLOATS];
  uint32_t draws, uploads, draws2;
  int fast;
  const QuorlSpanLoops *loops;  // the span loops for this processor (or the level tests ask for)
  QuorlPaintCpuCounters counters;
  // Fills of one rectangle in a row whose constant colours go through byte tables: the first
  // is held, each next one composes its tables onto the held ones (each draw's own rounding
  // kept), and the composed tables run once over the rectangle before anything else touches
  // the target.
  int in_fill;                 // cpu_fill's draw is running
  int held;                    // a fill is held
  int32_t held_x0, held_y0, held_x1, held_y1;  // its pixels, within the scissor
  int held_kind;               // as DrawCtx::table_kind
  uint8_t held_tab[4][256];    // target byte order
  uint8_t held_solid[4];
  uint32_t held_k[4], held_m[4];
};

extern const QuorlPaintAPI cpu_api;

CpuPaint *cpu(QuorlPaint *p) { return reinterpret_cast<CpuPaint *>(p); }

void release_fill(CpuPaint *p);

// ---- textures and ids ---------------------------------------------------------------------

void texture_release(CpuTexture *t) {
  if (!t) return;
  if (--t->refs > 0) return;
  std::free(t->pixels);
  delete t;
}

CpuTexture *texture_new(int32_t w, int32_t h, int format) {
  if (w < 1 || h < 1 || w > SIZE_MAX_SIDE || h > SIZE_MAX_SIDE) return nullptr;
  int bpp = format == QUORL_SHADE_A8 ? 1 : 4;
  CpuTexture *t = new (std::nothrow) CpuTexture{};
  if (!t) return nullptr;
  t->pixels = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(w) * h, bpp));
  if (!t->pixels) {
    delete t;
    return nullptr;
  }
  t->width = w;
  t->height = h;
  t->stride = static_cast<int64_t>(w) * bpp;
  t->format = format;
  t->refs = 1;
  return t;
}

CpuTexture *texture_find(CpuPaint *p, uint32_t id) {
  auto it = p->textures->find(id);
  return it == p->textures->end() ? nullptr : it->second;
}

// Checks a rectangle and a stride against a texture; fills the row length in bytes.
int rect_ok(const CpuTexture *t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stride,
            int bpp, int64_t *row_stride) {
  if (x < 0 || y < 0 || w < 1 || h < 1) return 0;
  if (static_cast<int64_t>(x) + w > t->width || static_cast<int64_t>(y) + h > t->height) return 0;
  int64_t row = static_cast<int64_t>(w) * bpp;
  int64_t s = stride == 0 ? row : stride;
  if (s < row) return 0;
  *row_stride = s;
  return 1;
}

uint32_t texture_add(CpuPaint *p, int32_t w, int32_t h, int32_t stride, const uint8_t *pixels,
                     int format) {
  int bpp = format == QUORL_SHADE_A8 ? 1 : 4;
  int64_t row = static_cast<int64_t>(w) * bpp;
  if (pixels && stride != 0 && stride < row) return 0;
  if (p->next_id > UINT32_MAX - 1) return 0;
  CpuTexture *t = texture_new(w, h, format);
  if (!t) return 0;
  if (pixels) {
    int64_t s = stride == 0 ? row : stride;
    for (int32_t y = 0; y < h; y++) std::memcpy(t->pixels + y * t->stride, pixels + y * s, row);
  }
  uint32_t id = p->next_id + 1;
  try {
    (*p->textures)[id] = t;
  } catch (...) {
    texture_release(t);
    return 0;
  }
  p->next_id = id;
  p->uploads++;
  return id;
}

uint32_t cpu_texture_create(QuorlPaint *pp, int32_t w, int32_t h, int32_t stride,
                            const uint8_t *pixels) {
  return texture_add(cpu(pp), w, h, stride, pixels, QUORL_SHADE_RGBA8);
}

uint32_t cpu_texture_create_alpha(QuorlPaint *pp, int32_t w, int32_t h, int32_t stride,
                                  const uint8_t *pixels) {
  return texture_add(cpu(pp), w, h, stride, pixels, QUORL_SHADE_A8);
}

int cpu_texture_update(QuorlPaint *pp, uint32_t id, int32_t x, int32_t y, int32_t w, int32_t h,
                       int32_t stride, const uint8_t *pixels) {
  CpuPaint *p = cpu(pp);
  CpuTexture *t = texture_find(p, id);
  if (!t || !pixels || t->format != QUORL_SHADE_RGBA8) return 0;
  int64_t s;
  if (!rect_ok(t, x, y, w, h, stride, 4, &s)) return 0;
  if (t == p->pass_target) release_fill(p);  // the held fill comes first
  for (int32_t r = 0; r < h; r++)
    std::memcpy(t->pixels + (y + r) * t->stride + x * 4, pixels + r * s, static_cast<size_t>(w) * 4);
  p->uploads++;
  return 1;
}

void cpu_texture_destroy(QuorlPaint *pp, uint32_t id) {
  CpuPaint *p = cpu(pp);
  auto it = p->textures->find(id);
  if (it == p->textures->end()) return;
  texture_release(it->second);
  p->textures->erase(it);
}

int cpu_texture_size(QuorlPaint *pp, uint32_t id, int *w, int *h) {
  CpuTexture *t = texture_find(cpu(pp), id);
  if (!t) return 0;
  if (w) *w = t->width;
  if (h) *h = t->height;
  return 1;
}

// Copies rows out of an RGBA8 or BGRA8 texture, swapping bytes 0 and 2 when the orders differ.
int copy_out(const CpuTexture *t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stride,
             int bgra, uint8_t *out) {
  if (!t || !out || t->format == QUORL_SHADE_A8) return 0;
  int64_t s;
  if (!rect_ok(t, x, y, w, h, stride, 4, &s)) return 0;
  int swap = (t->format == QUORL_SHADE_BGRA8) != (bgra == 1);
  for (int32_t r = 0; r < h; r++) {
    const uint8_t *src = t->pixels + (y + r) * t->stride + x * 4;
    uint8_t *dst = out + r * s;
    if (!swap) {
      std::memcpy(dst, src, static_cast<size_t>(w) * 4);
      continue;
    }
    for (int32_t i = 0; i < w; i++) {
      dst[i * 4 + 0] = src[i * 4 + 2];
      dst[i * 4 + 1] = src[i * 4 + 1];
      dst[i * 4 + 2] = src[i * 4 + 0];
      dst[i * 4 + 3] = src[i * 4 + 3];
    }
  }
  return 1;
}

int cpu_texture_read(QuorlPaint *pp, uint32_t id, int32_t x, int32_t y, int32_t w, int32_t h,
                     int32_t stride, int bgra, uint8_t *out) {
  CpuPaint *p = cpu(pp);
  if (p->in_pass) return 0;
  return copy_out(texture_find(p, id), x, y, w, h, stride, bgra, out);
}

uint32_t cpu_target_create(QuorlPaint *pp, int32_t w, int32_t h) {
  CpuPaint *p = cpu(pp);
  if (p->next_id > UINT32_MAX - 2) return 0;
  CpuTexture *t = texture_new(w, h, p->bgra ? QUORL_SHADE_BGRA8 : QUORL_SHADE_RGBA8);
  if (!t) return 0;
  t->target = 1;
  uint32_t id = p->next_id + 1;
  try {
    (*p->textures)[id + 1] = t;
    t->refs++;
    (*p->target_tex)[id] = t;
    (*p->targets)[id] = id + 1;
  } catch (...) {
    p->textures->erase(id + 1);
    p->target_tex->erase(id);
    p->targets->erase(id);
    t->refs = 1;
    texture_release(t);
    return 0;
  }
  p->next_id += 2;
  return id;
}

uint32_t cpu_target_texture(QuorlPaint *pp, uint32_t target) {
  CpuPaint *p = cpu(pp);
  auto it = p->targets->find(target);
  return it == p->targets->end() ? 0 : it->second;
}

int cpu_target_v_down(QuorlPaint *) { return 1; }

void cpu_target_destroy(QuorlPaint *pp, uint32_t target) {
  CpuPaint *p = cpu(pp);
  auto it = p->targets->find(target);
  if (it == p->targets->end()) return;
  cpu_texture_destroy(pp, it->second);
  p->targets->erase(it);
  auto jt = p->target_tex->find(target);
  if (jt != p->target_tex->end()) {
    texture_release(jt->second);
    p->target_tex->erase(jt);
  }
}

// ---- passes and clip ----------------------------------------------------------------------

void reset_blend(CpuPaint *p) {
  p->blend[0] = 1;
  p->blend[1] = GL_ONE_MINUS_SRC_ALPHA;
  p->blend[2] = 1;
  p->blend[3] = GL_ONE_MINUS_SRC_ALPHA;
}

uint8_t unorm_byte(float v) {
  v = quorl_shade_clamp(v, 0.0f, 1.0f);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

void set_scissor(CpuPaint *p, int32_t x, int32_t y, int32_t w, int32_t h) {
  const CpuTexture *t = p->pass_target;
  int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int64_t x1 = static_cast<int64_t>(x) + w, y1 = static_cast<int64_t>(y) + h;
  if (x1 > t->width) x1 = t->width;
  if (y1 > t->height) y1 = t->height;
  if (x1 < x0) x1 = x0;
  if (y1 < y0) y1 = y0;
  p->sc_x0 = static_cast<int32_t>(x0);
  p->sc_y0 = static_cast<int32_t>(y0);
  p->sc_x1 = static_cast<int32_t>(x1);
  p->sc_y1 = static_cast<int32_t>(y1);
}

// The render encoder's start: the clear (load action) over the whole target, then the scissor.
void ensure_encoder(CpuPaint *p) {
  if (p->encoder) return;
  p->encoder = 1;
  CpuTexture *t = p->pass_target;
  if (p->clear_flag) {
    uint8_t c[4];
    for (int i = 0; i < 4; i++) c[i] = unorm_byte(p->clear_color[i]);
    if (t->format == QUORL_SHADE_BGRA8) {
      uint8_t r = c[0];
      c[0] = c[2];
      c[2] = r;
    }
    uint8_t *first = t->pixels;
    for (int32_t x = 0; x < t->width; x++) std::memcpy(first + x * 4, c, 4);
    for (int32_t y = 1; y < t->height; y++) std::memcpy(t->pixels + y * t->stride, first, static_cast<size_t>(t->width) * 4);
  }
  if (p->clip_on) set_scissor(p, p->clip_left, p->clip_top, p->clip_w, p->clip_h);
  else set_scissor(p, 0, 0, t->width, t->height);
}

int cpu_begin(QuorlPaint *pp, uint32_t target, int32_t w, int32_t h) {
  CpuPaint *p = cpu(pp);
  if (w < 1 || h < 1 || p->in_pass) return 0;
  CpuTexture *t;
  if (target != 0) {
    auto it = p->target_tex->find(target);
    if (it == p->target_tex->end()) return 0;
    t = it->second;
    p->pass_frame = 0;
  } else {
    if (!p->has_layer || w > SIZE_MAX_SIDE || h > SIZE_MAX_SIDE) return 0;
    if (!p->frame.pixels || p->frame.width != w || p->frame.height != h) {
      uint8_t *px = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(w) * h, 4));
      if (!px) return 0;
      std::free(p->frame.pixels);
      p->frame.pixels = px;
      p->frame.width = w;
      p->frame.height = h;
      p->frame.stride = static_cast<int64_t>(w) * 4;
    }
    t = &p->frame;
    p->pass_frame = 1;
  }
  if (!p->pass_frame) t->refs++;  // a destroyed target lives until its pass ends
  p->pass_target = t;
  p->in_pass = 1;
  p->pass_w = w;
  p->pass_h = h;
  p->clear_flag = 0;
  p->clip_on = 0;
  p->encoder = 0;
  reset_blend(p);
  std::memset(p->block, 0, sizeof p->block);
  return 1;
}

void cpu_clear(QuorlPaint *pp, float r, float g, float b, float a) {
  CpuPaint *p = cpu(pp);
  if (!p->in_pass || p->encoder) return;
  p->clear_flag = 1;
  p->clear_color[0] = r;
  p->clear_color[1] = g;
  p->clear_color[2] = b;
  p->clear_color[3] = a;
}

void cpu_end(QuorlPaint *pp) {
  CpuPaint *p = cpu(pp);
  if (!p->in_pass) return;
  if (!p->encoder && p->clear_flag) ensure_encoder(p);
  release_fill(p);
  CpuTexture *t = p->pass_target;
  int frame = p->pass_frame;
  p->in_pass = 0;
  p->encoder = 0;
  p->pass_target = nullptr;
  p->pass_frame = 0;
  if (frame) {
    if (p->layer.present) {
      QuorlPaintFrame f;
      quorl_paint_cpu_frame(pp, &f);
      p->layer.present(p->layer.user, &f);
    }
  } else {
    texture_release(t);
  }
}

void cpu_clip(QuorlPaint *pp, int on, int32_t x, int32_t y, int32_t w, int32_t h) {
  CpuPaint *p = cpu(pp);
  if (!p->in_pass) return;
  int64_t W = p->pass_w, H = p->pass_h;
  if (on == 0 || w <= 0 || h <= 0) {
    p->clip_on = 0;
    if (p->encoder) set_scissor(p, 0, 0, p->pass_w, p->pass_h);
    return;
  }
  int64_t left = x > 0 ? x : 0;
  int64_t right = static_cast<int64_t>(x) + w;
  if (right > W) right = W;
  int64_t top = H - y - h;
  if (top < 0) top = 0;
  int64_t bottom = H - y;
  if (bottom > H) bottom = H;
  int64_t width = right - left, height = bottom - top;
  p->clip_on = 1;
  if (width < 1 || height < 1) {
    // A rectangle wholly outside the pass clips everything away (not "no clip").
    p->clip_left = p->clip_top = p->clip_w = p->clip_h = 0;
  } else {
    p->clip_left = static_cast<int32_t>(left);
    p->clip_top = static_cast<int32_t>(top);
    p->clip_w = static_cast<int32_t>(width);
    p->clip_h = static_cast<int32_t>(height);
  }
  if (p->encoder) set_scissor(p, p->clip_left, p->clip_top, p->clip_w, p->clip_h);
}

int cpu_clip_read(QuorlPaint *pp, int out[4]) {
  CpuPaint *p = cpu(pp);
  if (!p->in_pass || !p->clip_on) return 0;
  if (out) {
    if (p->clip_w == 0) {
      out[0] = out[1] = out[2] = out[3] = 0;
    } else {
      out[0] = p->clip_left;
      out[1] = p->pass_h - p->clip_top - p->clip_h;
      out[2] = p->clip_w;
      out[3] = p->clip_h;
    }
  }
  return 1;
}

void cpu_blend(QuorlPaint *pp, uint32_t sr, uint32_t dr, uint32_t sa, uint32_t da) {
  CpuPaint *p = cpu(pp);
  p->blend[0] = sr;
  p->blend[1] = dr;
  p->blend[2] = sa;
  p->blend[3] = da;
}

void cpu_effect(QuorlPaint *pp, const QuorlPaintEffect *e) {
  if (!e) return;
  quorl_shade_block_set(cpu(pp)->block, e);
}

// ---- rasteriser ---------------------------------------------------------------------------

struct Plane {
  double c, gx, gy;  // value at pixel-centre coordinates (px, py) = (c + gy py) + gx px
};

inline double plane_at(const Plane &pl, double px, double py) { return (pl.c + pl.gy * py) + pl.gx * px; }

struct Vert {
  double x, y;          // pixels, rows from the top
  double a[MAX_ATTR];
};

struct Tri {
  int64_t x[3], y[3];  // fixed point, 1/256 pixel
  Plane pl[MAX_ATTR];
};

inline int64_t floor_div(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// Builds a triangle from snapped vertices: orientation made positive, planes from the vertex
// first in row-then-column order so that triangles of one quad share exact planes.
int tri_setup(Tri *t, const Vert *v, int nattr) {
  int64_t fx[3], fy[3];
  for (int i = 0; i < 3; i++) {
    fx[i] = static_cast<int64_t>(std::floor(v[i].x * SUBPIXEL + 0.5));
    fy[i] = static_cast<int64_t>(std::floor(v[i].y * SUBPIXEL + 0.5));
  }
  int64_t area = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]);
  if (area == 0) return 0;
  int o[3] = {0, 1, 2};
  if (area < 0) {
    o[1] = 2;
    o[2] = 1;
  }
  for (int i = 0; i < 3; i++) {
    t->x[i] = fx[o[i]];
    t->y[i] = fy[o[i]];
  }
  int r = 0;
  for (int i = 1; i < 3; i++)
    if (fy[i] < fy[r] || (fy[i] == fy[r] && fx[i] < fx[r])) r = i;
  int r1 = (r + 1) % 3, r2 = (r + 2) % 3;
  double x0 = fx[r] / SUBPIXEL, y0 = fy[r] / SUBPIXEL;
  double dx1 = (fx[r1] - fx[r]) / SUBPIXEL, dy1 = (fy[r1] - fy[r]) / SUBPIXEL;
  double dx2 = (fx[r2] - fx[r]) / SUBPIXEL, dy2 = (fy[r2] - fy[r]) / SUBPIXEL;
  double d = static_cast<double>((fx[r1] - fx[r]) * (fy[r2] - fy[r]) - (fx[r2] - fx[r]) * (fy[r1] - fy[r])) /
             (SUBPIXEL * SUBPIXEL);
  for (int k = 0; k < nattr; k++) {
    double a0 = v[r].a[k], da1 = v[r1].a[k] - a0, da2 = v[r2].a[k] - a0;
    Plane &pl = t->pl[k];
    pl.gx = (da1 * dy2 - da2 * dy1) / d;
    pl.gy = (da2 * dx1 - da1 * dx2) / d;
    pl.c = (a0 - pl.gx * x0) - pl.gy * y0;
  }
  return 1;
}

struct DrawCtx;
void shade_span(DrawCtx *c, const Plane *pl, int32_t y, int32_t x0, int32_t x1);

struct DrawCtx {
  CpuPaint *p;
  CpuTexture *dst;
  QuorlShadeTexture src;
  QuorlShade shade;
  int colored;
  int nattr;
  uint32_t f[4];         // blend factors
  int fast;
  int32_t sx0, sy0, sx1, sy1;  // scissor
  // constant source
  int constant;
  float csrc[4];
  int table;             // the byte tables below hold the blend of the constant source
  int table_kind;        // 0 byte tables, 1 keep destination, 2 one colour, 3 affine
  uint8_t tab[4][256];   // output per channel (RGBA order) for each destination byte
  uint8_t tabd[4][256];  // the same tables in the target's byte order
  uint8_t solid_px[4];   // table_kind 2: the bytes, in the target's order
  uint32_t fit_k[4], fit_m[4];  // table_kind 3: every table is (k + d m) >> 16, target's order
  // texel-exact copies
  int texel_ok;          // shading lets texel copies through
  double texel_margin;   // distance from an integer allowed at a span's ends
  int int_blend;         // texel copies may use the integer normal blend
  int dorder[4];         // byte offsets of R, G, B, A in the target
  int normal;            // the blend is (1, 771, 1, 771)
  int box;               // a rounded box of sprite vertices: its full runs are constant
  float table_src[4];    // the source the tables were made for
  // texel-exact copies of a coverage (A8) texture: the source of a texel a is (0, 0, 0, A(a))
  int mask_over;         // A(a) is a / 255 under the normal blend: the integer normal blend
  int mask_ready;        // mask_pq holds the blend of each A(a) (1), or cannot (-1)
  // Per coverage byte: the blend as P + d Q per channel, target's order. Kept last: cpu_draw
  // zeroes only the members before it, since build_mask writes every row before any read.
  float mask_pq[256][8];
};

// The pixels of row y within [lo, hi) whose centres pass the three edge functions, by exact
// integer arithmetic: E(x) = ex (cy - ay) - ey (256 x + 128 - ax) >= bias for each edge.
void tri_row(const Tri *t, int64_t y, int64_t *lo, int64_t *hi) {
  int64_t cy = y * 256 + 128;
  for (int i = 0; i < 3 && *lo < *hi; i++) {
    int j = (i + 1) % 3;
    int64_t ex = t->x[j] - t->x[i], ey = t->y[j] - t->y[i];
    int64_t bias = (ey < 0 || (ey == 0 && ex > 0)) ? 0 : 1;  // top-left edges keep their pixels
    int64_t e0 = ex * (cy - t->y[i]) - ey * (128 - t->x[i]);
    int64_t step = -256 * ey;
    if (step > 0) {
      int64_t first = ceil_div(bias - e0, step);
      if (first > *lo) *lo = first;
    } else if (step < 0) {
      int64_t last = floor_div(e0 - bias, -step) + 1;
      if (last < *hi) *hi = last;
    } else if (e0 < bias) {
      *hi = *lo;
    }
  }
}

// The triangle's pixel rows and columns (a little wide), within the scissor.
int tri_bounds(const DrawCtx *c, const Tri *t, int64_t *bx0, int64_t *by0, int64_t *bx1, int64_t *by1) {
  int64_t minx = t->x[0], maxx = t->x[0], miny = t->y[0], maxy = t->y[0];
  for (int i = 1; i < 3; i++) {
    if (t->x[i] < minx) minx = t->x[i];
    if (t->x[i] > maxx) maxx = t->x[i];
    if (t->y[i] < miny) miny = t->y[i];
    if (t->y[i] > maxy) maxy = t->y[i];
  }
  *bx0 = ceil_div(minx - 128, 256);
  *bx1 = ceil_div(maxx - 128, 256) + 1;
  *by0 = ceil_div(miny - 128, 256);
  *by1 = ceil_div(maxy - 128, 256) + 1;
  if (*bx0 < c->sx0) *bx0 = c->sx0;
  if (*by0 < c->sy0) *by0 = c->sy0;
  if (*bx1 > c->sx1) *bx1 = c->sx1;
  if (*by1 > c->sy1) *by1 = c->sy1;
  return *bx0 < *bx1 && *by0 < *by1;
}

// Rasterises one triangle: each row's span from the three edge functions.
void raster_tri(DrawCtx *c, const Tri *t) {
  int64_t bx0, by0, bx1, by1;
  if (!tri_bounds(c, t, &bx0, &by0, &bx1, &by1)) return;
  for (int64_t y = by0; y < by1; y++) {
    int64_t lo = bx0, hi = bx1;
    tri_row(t, y, &lo, &hi);
    if (lo < hi) shade_span(c, t->pl, static_cast<int32_t>(y), static_cast<int32_t>(lo), static_cast<int32_t>(hi));
  }
}

// Cuts a triangle with a vertex beyond the guard band to the band, then fills the pieces.
void raster_clipped(DrawCtx *c, const Vert *in) {
  Vert a[9], b[9];
  int n = 3;
  for (int i = 0; i < 3; i++) a[i] = in[i];
  double lim[4] = {-GUARD, c->dst->width + GUARD, -GUARD, c->dst->height + GUARD};
  for (int side = 0; side < 4 && n > 0; side++) {
    int m = 0;
    for (int i = 0; i < n; i++) {
      const Vert &p = a[i], &q = a[(i + 1) % n];
      double pv = side < 2 ? p.x : p.y, qv = side < 2 ? q.x : q.y;
      double pd = side % 2 == 0 ? pv - lim[side] : lim[side] - pv;
      double qd = side % 2 == 0 ? qv - lim[side] : lim[side] - qv;
      if (pd >= 0) b[m++] = p;
      if ((pd >= 0) != (qd >= 0)) {
        double k = pd / (pd - qd);
        Vert &r = b[m++];
        r.x = p.x + (q.x - p.x) * k;
        r.y = p.y + (q.y - p.y) * k;
        // Between huge coordinates the interpolation loses its low digits: the cut point is
        // placed on the band exactly.
        (side < 2 ? r.x : r.y) = lim[side];
        for (int j = 0; j < c->nattr; j++) r.a[j] = p.a[j] + (q.a[j] - p.a[j]) * k;
      }
    }
    n = m;
    std::memcpy(a, b, sizeof(Vert) * n);
  }
  // Points cut on one side and interpolated on another stay within the band up to rounding;
  // holding them to it keeps the fixed coordinates in range.
  for (int i = 0; i < n; i++) {
    a[i].x = a[i].x < lim[0] ? lim[0] : (a[i].x > lim[1] ? lim[1] : a[i].x);
    a[i].y = a[i].y < lim[2] ? lim[2] : (a[i].y > lim[3] ? lim[3] : a[i].y);
  }
  for (int i = 1; i + 1 < n; i++) {
    Vert v[3] = {a[0], a[i], a[i + 1]};
    Tri t;
    if (tri_setup(&t, v, c->nattr)) raster_tri(c, &t);
  }
}

// ---- spans and fast paths -----------------------------------------------------------------

inline float factor(uint32_t f, float s, float sa, float d, float da) {
  switch (f) {
    case 0: return 0.0f;
    case 768: return s;
    case 769: return 1.0f - s;
    case 770: return sa;
    case 771: return 1.0f - sa;
    case 772: return da;
    case 773: return 1.0f - da;
    case 774: return d;
    case 775: return 1.0f - d;
    default: return 1.0f;
  }
}

// One channel of the float blend before and after storing: source already clamped to 0..1.
inline float blend_value(uint32_t fs, uint32_t fd, float s, float sa, float d, float da) {
  return s * factor(fs, s, sa, d, da) + d * factor(fd, s, sa, d, da);
}
inline uint8_t blend_channel(uint32_t fs, uint32_t fd, float s, float sa, float d, float da) {
  return unorm_byte(blend_value(fs, fd, s, sa, d, da));
}

inline float clamp01(float v) { return quorl_shade_clamp(v, 0.0f, 1.0f); }

// The general blend of one premultiplied RGBA source into one target pixel.
inline void blend_pixel(const DrawCtx *c, uint8_t *px, const float src[4]) {
  float s[4] = {clamp01(src[0]), clamp01(src[1]), clamp01(src[2]), clamp01(src[3])};
  float d[4];
  for (int k = 0; k < 4; k++) d[k] = quorl_shade_unorm[px[c->dorder[k]]];
  uint8_t out[4];
  for (int k = 0; k < 3; k++) out[k] = blend_channel(c->f[0], c->f[1], s[k], s[3], d[k], d[3]);
  out[3] = blend_channel(c->f[2], c->f[3], s[3], s[3], d[3], d[3]);
  for (int k = 0; k < 4; k++) px[c->dorder[k]] = out[k];
}

// The general blend over n pixels. The normal factors are written out in plain arithmetic the
// compiler can vectorise: s x 1 is s, byte / 255.0f is the table's value and the comparisons
// clamp as quorl_shade_clamp does, so the bytes are those of blend_pixel.
[[maybe_unused]] inline float clamp01_plain(float v) {
  v = v > 0.0f ? v : 0.0f;
  return v < 1.0f ? v : 1.0f;
}

#if defined(__SSE2__)
// One pixel of the normal blend in four lanes (source clamped, in the target's byte order).
inline void normal_pixel_sse(uint8_t *px, __m128 s, __m128 ia) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  int32_t word;
  std::memcpy(&word, px, 4);
  __m128i b = _mm_cvtsi32_si128(word);
  b = _mm_unpacklo_epi8(b, _mm_setzero_si128());
  b = _mm_unpacklo_epi16(b, _mm_setzero_si128());
  __m128 d = _mm_div_ps(_mm_cvtepi32_ps(b), k255);
  __m128 v = _mm_add_ps(s, _mm_mul_ps(d, ia));
  v = _mm_min_ps(_mm_max_ps(v, zero), one);
  __m128i o = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, k255), half));
  o = _mm_packs_epi32(o, o);
  o = _mm_packus_epi16(o, o);
  word = _mm_cvtsi128_si32(o);
  std::memcpy(px, &word, 4);
}

inline __m128 source_lanes(const float *sp, int swap) {
  __m128 s = _mm_loadu_ps(sp);
  if (swap) s = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 0, 1, 2));
  return _mm_min_ps(_mm_max_ps(s, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}
#endif

void blend_run(const DrawCtx *c, uint8_t *__restrict dst, const float *__restrict src, int n) {
  if (!c->normal) {
    for (int i = 0; i < n; i++) blend_pixel(c, dst + i * 4, src + i * 4);
    return;
  }
  int swap = c->dorder[0] == 2;
#if defined(__SSE2__)
  for (int i = 0; i < n; i++) {
    __m128 s = source_lanes(src + i * 4, swap);
    __m128 ia = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3)));
    normal_pixel_sse(dst + i * 4, s, ia);
  }
#else
  for (int i = 0; i < n; i++) {
    uint8_t *px = dst + i * 4;
    const float *sp = src + i * 4;
    float sa = clamp01_plain(sp[3]), ia = 1.0f - sa;
    float sv[4] = {clamp01_plain(swap ? sp[2] : sp[0]), clamp01_plain(sp[1]), clamp01_plain(swap ? sp[0] : sp[2]), sa};
    for (int k = 0; k < 4; k++)
      px[k] = static_cast<uint8_t>(clamp01_plain(sv[k] + static_cast<float>(px[k]) / 255.0f * ia) * 255.0f + 0.5f);
  }
#endif
}

// One source colour over n pixels with the normal factors, as blend_run computes it.
void normal_const_run(const DrawCtx *c, uint8_t *__restrict dst, const float src[4], int32_t n) {
  int swap = c->dorder[0] == 2;
#if defined(__SSE2__)
  __m128 s = source_lanes(src, swap);
  __m128 ia = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3)));
  for (int32_t i = 0; i < n; i++) normal_pixel_sse(dst + i * 4, s, ia);
#else
  for (int32_t i = 0; i < n; i++) blend_run(c, dst + i * 4, src, 1);
  (void)swap;
#endif
}

// Finds k, m with (k + d m) >> 16 == tab[d] for every byte d, trying slopes next to the
// blend's own (slope: output bytes per destination byte, before rounding); 0 when none fits
// (the table is then used as it is).
int fit_affine(const uint8_t *tab, double slope, uint32_t *k_out, uint32_t *m_out) {
  if (!(slope >= 0.0 && slope <= 2.0)) return 0;
  int64_t m0 = static_cast<int64_t>(slope * 65536.0 + 0.5);
  for (int64_t dm = 0; dm <= 8; dm = dm <= 0 ? 1 - dm : -dm) {
    int64_t m = m0 + dm;
    if (m < 0 || m > 131072) continue;
    int64_t lo = INT64_MIN, hi = INT64_MAX;
    for (int d = 0; d < 256 && lo <= hi; d++) {
      int64_t base = static_cast<int64_t>(d) * m;
      int64_t l = static_cast<int64_t>(tab[d]) * 65536 - base;
      int64_t h = (static_cast<int64_t>(tab[d]) + 1) * 65536 - 1 - base;
      if (l > lo) lo = l;
      if (h < hi) hi = h;
    }
    if (lo <= hi && hi >= 0) {
      *k_out = static_cast<uint32_t>(lo < 0 ? 0 : lo);
      *m_out = static_cast<uint32_t>(m);
      return 1;
    }
  }
  return 0;
}

// The integer nearest to x (|x| below 2^31), inline where std::nearbyint is a library call that
// saves and restores the rounding state. At an exact half it may round the other way, and where
// x + 0.5 rounds it is within an ulp of a half: either way x is far beyond the texel margin
// from both integers, so the test below decides the same.
inline double nearest(double x) {
  double y = x + 0.5;
  double t = static_cast<double>(static_cast<int64_t>(y));
  return t > y ? t - 1.0 : t;
}

// Texel-exact test for one span: every pixel's sample position lands on a texel centre, the
// column advancing by one texel a pixel and the row fixed. The ends are computed exactly as the
// sampler computes them; between them the exact positions are affine, so they stay within the
// margin of whole texels, and float rounding of uv (at most 2^-24 relative, |uv| <= 1.5) adds
// less than the rest of the sampler's 1/512 rounding window.
// less than the rest of the sampler's 1/512 rounding window. In two halves: the columns from
// u (on texel centres one texel a pixel apart, within the texture) and the row from v (both ends
// on one texel row within the texture).
int texel_columns(const DrawCtx *c, const Plane &pu, double py, int32_t x0, int32_t x1, int64_t *i0) {
  float u0 = static_cast<float>(plane_at(pu, x0 + 0.5, py));
  float u1 = static_cast<float>(plane_at(pu, x1 - 0.5, py));
  if (!(std::fabs(u0) <= 1.5f && std::fabs(u1) <= 1.5f)) return 0;
  double s0 = static_cast<double>(u0) * c->src.width - 0.5, s1 = static_cast<double>(u1) * c->src.width - 0.5;
  double k0 = nearest(s0), k1 = nearest(s1);
  double m = c->texel_margin;
  if (!(std::fabs(s0 - k0) <= m && std::fabs(s1 - k1) <= m)) return 0;
  if (k1 - k0 != static_cast<double>(x1 - x0 - 1)) return 0;
  if (k0 < 0 || k1 > c->src.width - 1) return 0;
  *i0 = static_cast<int64_t>(k0);
  return 1;
}

int texel_row(const DrawCtx *c, const Plane &pv, double py, int32_t x0, int32_t x1, int64_t *j0) {
  float v0 = static_cast<float>(plane_at(pv, x0 + 0.5, py));
  float v1 = pv.gx == 0.0 ? v0 : static_cast<float>(plane_at(pv, x1 - 0.5, py));  // equal when v is flat
  if (!(std::fabs(v0) <= 1.5f && std::fabs(v1) <= 1.5f)) return 0;
  double r0 = static_cast<double>(v0) * c->src.height - 0.5, r1 = static_cast<double>(v1) * c->src.height - 0.5;
  double l0 = nearest(r0), l1 = nearest(r1);
  double m = c->texel_margin;
  if (!(std::fabs(r0 - l0) <= m && std::fabs(r1 - l1) <= m)) return 0;
  if (l0 != l1 || l0 < 0 || l0 > c->src.height - 1) return 0;
  *j0 = static_cast<int64_t>(l0);
  return 1;
}

int texel_span(const DrawCtx *c, const Plane *pl, double py, int32_t x0, int32_t x1, int64_t *i0,
               int64_t *j0) {
  return texel_columns(c, pl[0], py, x0, x1, i0) && texel_row(c, pl[1], py, x0, x1, j0);
}

void const_run(DrawCtx *c, uint8_t *dst, const float src[4], int32_t n);

// The general path: every pixel through the shading program, in chunks.
void general_span(DrawCtx *c, const Plane *pl, uint8_t *row, double py, int32_t x0, int32_t x1) {
  constexpr int CHUNK = 64;
  float u[CHUNK], v[CHUNK], col[CHUNK * 4], out[CHUNK * 4];
  for (int32_t x = x0; x < x1; x += CHUNK) {
    int n = x1 - x < CHUNK ? x1 - x : CHUNK;
    for (int i = 0; i < n; i++) {
      double px = x + i + 0.5;
      u[i] = static_cast<float>(plane_at(pl[0], px, py));
      v[i] = static_cast<float>(plane_at(pl[1], px, py));
    }
    if (c->colored) {
      for (int i = 0; i < n; i++) {
        double px = x + i + 0.5;
        for (int k = 0; k < 4; k++) col[i * 4 + k] = static_cast<float>(plane_at(pl[2 + k], px, py));
      }
    }
    quorl_shade_run(&c->shade, &c->src, u, v, c->colored ? col : nullptr, n, out);
    blend_run(c, row + x * 4, out, n);
  }
}

// A rounded box's row: where its coverage is exactly 1 the shaded colour is the same at every
// pixel (it depends on v alone, and v is fixed along the row), so that run is one constant source;
// the pixels either side go through the general path. The run is found by bisection, each probe
// computed exactly: full coverage holds on one interval of the row. 0 when no pixel near the
// box's centre is fully covered.
int box_span(DrawCtx *c, const Plane *pl, uint8_t *row, double py, int32_t x0, int32_t x1) {
  const Plane &pu = pl[0];
  if (pu.gx == 0.0) return 0;
  float v = static_cast<float>(plane_at(pl[1], x0 + 0.5, py));
  auto u_at = [&](int32_t x) { return static_cast<float>(plane_at(pu, x + 0.5, py)); };
  auto full = [&](int32_t x) { return quorl_shade_box_full(&c->shade, u_at(x), v); };
  double centre_u = static_cast<double>(c->shade.geometry[0]) / c->shade.grade_xy[0];
  double xc = (centre_u - (pu.c + pu.gy * py)) / pu.gx - 0.5;
  if (!(xc > x0 - 2.0 && xc < x1 + 1.0)) return 0;
  int32_t guess = static_cast<int32_t>(std::nearbyint(xc)), xm = -1;
  for (int32_t x : {guess, guess - 1, guess + 1})
    if (x >= x0 && x < x1 && full(x)) {
      xm = x;
      break;
    }
  if (xm < 0) return 0;
  int32_t lo = x0, hi = xm;  // first full pixel in [x0, xm]
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (full(mid)) hi = mid;
    else lo = mid + 1;
  }
  int32_t left = lo;
  lo = xm;
  hi = x1 - 1;  // last full pixel in [xm, x1 - 1]
  while (lo < hi) {
    int32_t mid = lo + (hi - lo + 1) / 2;
    if (full(mid)) lo = mid;
    else hi = mid - 1;
  }
  int32_t right = lo + 1;
  float src[4];
  static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  quorl_shade_pixel(&c->shade, &c->src, u_at(xm), v, white, src);
  c->p->counters.box_runs++;
  general_span(c, pl, row, py, x0, left);
  const_run(c, row + left * 4, src, right - left);
  general_span(c, pl, row, py, right, x1);
  return 1;
}

// The blend of each coverage byte's source as the general path computes it, written as
// P + d Q for each channel: a texel-exact sample of an A8 texel a is a / 255 exactly (the
// filter's other weights are zero), the plain shading makes it (0, 0, 0, a / 255) x tint, and
// the clamped colour channels are +0. A colour channel's source factor then multiplies +0 (so
// it may read the target: the term is +0 either way); the other factors may not read the
// target, so that P and Q depend on the coverage byte alone. 0 when the blend reads the target.
int build_mask(DrawCtx *c) {
  auto reads_dst = [](uint32_t f) { return f >= 772 && f <= 775; };
  const uint32_t *f = c->f;
  if (reads_dst(f[1]) || reads_dst(f[2]) || reads_dst(f[3])) return 0;
  const float *tint = c->shade.tint;
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  for (int a = 0; a < 256; a++) {
    float t[4] = {0.0f, 0.0f, 0.0f, quorl_shade_unorm[a]};
    float s[4];
    for (int k = 0; k < 4; k++) {
      float m = t[k] + (1.0f - t[k]) * c->shade.solid;  // mix toward white by solid (0)
      s[k] = clamp01(m * tint[k] * white[k]);
    }
    for (int k = 0; k < 4; k++) {
      uint32_t fs = k < 3 ? f[0] : f[2], fd = k < 3 ? f[1] : f[3];
      if (reads_dst(fs) && s[k] != 0.0f) return 0;
      c->mask_pq[a][c->dorder[k]] = s[k] * factor(fs, s[k], s[3], 0.0f, 0.0f);
      c->mask_pq[a][4 + c->dorder[k]] = factor(fd, s[k], s[3], 0.0f, 0.0f);
    }
  }
  return 1;
}

// A texel-exact span of an A8 texture from texel (i0, j0): the integer normal blend where the
// source's alpha is the coverage byte itself, else the per-byte blend; 0 when neither applies.
int mask_copy(DrawCtx *c, uint8_t *row, int32_t x0, int32_t x1, int64_t i0, int64_t j0) {
  const uint8_t *arow = c->src.pixels + j0 * c->src.stride + i0;
  uint8_t *drow = row + x0 * 4;
  int32_t n = x1 - x0;
  if (c->mask_over) {
    // The source (0, 0, 0, a) in the normal blend's integer form, 64 pixels at a time.
    uint8_t src[64 * 4];
    std::memset(src, 0, sizeof src);
    for (int32_t at = 0; at < n; at += 64) {
      int32_t m = n - at < 64 ? n - at : 64;
      for (int32_t i = 0; i < m; i++) src[i * 4 + 3] = arow[at + i];
      c->p->loops->over(src, drow + at * 4, m, 0);
    }
  } else {
    if (c->mask_ready == 0) c->mask_ready = build_mask(c) ? 1 : -1;
    if (c->mask_ready < 0) return 0;
    c->p->loops->mask(arow, c->mask_pq, drow, n);
  }
  c->p->counters.mask_spans++;
  return 1;
}

// A span whose samples are the texels (i0 + k, j0), k = 0 .. x1 - x0 - 1 (texel_span said so).
void texel_copy(DrawCtx *c, const Plane *pl, int32_t y, int32_t x0, int32_t x1, int64_t i0, int64_t j0) {
  uint8_t *row = c->dst->pixels + y * c->dst->stride;
  double py = y + 0.5;
  const int *o = c->dorder;
  if (c->src.format == QUORL_SHADE_A8) {
    if (mask_copy(c, row, x0, x1, i0, j0)) return;
    general_span(c, pl, row, py, x0, x1);
    return;
  }
  c->p->counters.texel_spans++;
  const uint8_t *srow = c->src.pixels + j0 * c->src.stride + i0 * 4;
  int so[4] = {0, 1, 2, 3};
  if (c->src.format == QUORL_SHADE_BGRA8) so[0] = 2, so[2] = 0;
  int32_t n = x1 - x0;
  uint8_t *drow = row + x0 * 4;
  if (c->int_blend) {
    // Source bytes S, A over destination D: S + round(D (255 - A) / 255), the exact rounding
    // of the float blend (the exact value lies at least 1/510 from a half, far beyond float error).
    c->p->counters.int_spans++;
    c->p->loops->over(srow, drow, n, so[0] != o[0]);
    return;
  }
  const float *tint = c->shade.tint;
  float out[64 * 4];
  for (int32_t i0c = 0; i0c < n; i0c += 64) {
    int m = n - i0c < 64 ? n - i0c : 64;
    for (int i = 0; i < m; i++) {
      const uint8_t *t = srow + (i0c + i) * 4;
      float col[4] = {1.0f, 1.0f, 1.0f, 1.0f};
      if (c->colored) {
        double px = x0 + i0c + i + 0.5;
        for (int k = 0; k < 4; k++) col[k] = static_cast<float>(plane_at(pl[2 + k], px, py));
      }
      for (int k = 0; k < 4; k++) out[i * 4 + k] = quorl_shade_unorm[t[so[k]]] * tint[k] * col[k];
    }
    blend_run(c, drow + i0c * 4, out, m);
  }
}

void shade_span(DrawCtx *c, const Plane *pl, int32_t y, int32_t x0, int32_t x1) {
  uint8_t *row = c->dst->pixels + y * c->dst->stride;
  double py = y + 0.5;
  if (c->fast && c->constant) {
    c->p->counters.solid_spans++;
    const_run(c, row + x0 * 4, c->csrc, x1 - x0);
    return;
  }
  if (c->fast && c->box && pl[1].gx == 0.0 && x1 - x0 >= 16 && box_span(c, pl, row, py, x0, x1)) return;
  int64_t i0, j0;
  if (c->fast && c->texel_ok && texel_span(c, pl, py, x0, x1, &i0, &j0)) {
    texel_copy(c, pl, y, x0, x1, i0, j0);
    return;
  }
  general_span(c, pl, row, py, x0, x1);
}

// A texture whose every byte is 0 or 255: bilinear filtering of it is exact, so a draw of it
// whose shading does not read uv has one source colour.
int texture_binary_1x1(const QuorlShadeTexture *t) {
  if (t->width != 1 || t->height != 1) return 0;
  int n = t->format == QUORL_SHADE_A8 ? 1 : 4;
  for (int i = 0; i < n; i++)
    if (t->pixels[i] != 0 && t->pixels[i] != 255) return 0;
  return 1;
}

// Byte tables of the general blend for one constant source, when the colour factors do not read
// the destination's alpha (each output byte then depends on its own destination byte alone), and
// affine forms that equal them where they exist. 0 when the blend reads the destination's alpha.
int build_tables(DrawCtx *c, const float src[4]) {
  auto reads_dst_alpha = [](uint32_t f) { return f == 772 || f == 773; };
  if (reads_dst_alpha(c->f[0]) || reads_dst_alpha(c->f[1])) return 0;
  std::memcpy(c->table_src, src, sizeof c->table_src);
  float s[4] = {clamp01(src[0]), clamp01(src[1]), clamp01(src[2]), clamp01(src[3])};
  int keep = 1, one = 1;
  for (int d = 0; d < 256; d++) {
    float dv = quorl_shade_unorm[d];
    for (int k = 0; k < 3; k++) c->tab[k][d] = blend_channel(c->f[0], c->f[1], s[k], s[3], dv, 0.0f);
    c->tab[3][d] = blend_channel(c->f[2], c->f[3], s[3], s[3], dv, dv);
    for (int k = 0; k < 4; k++) {
      if (c->tab[k][d] != d) keep = 0;
      if (c->tab[k][d] != c->tab[k][0]) one = 0;
    }
  }
  c->table = 1;
  c->table_kind = keep ? 1 : (one ? 2 : 0);
  if (c->table_kind == 0) {
    int fits = 1;
    for (int k = 0; k < 4 && fits; k++) {
      double slope;
      if (k < 3) slope = static_cast<double>(blend_value(c->f[0], c->f[1], s[k], s[3], 1.0f, 0.0f)) -
                         blend_value(c->f[0], c->f[1], s[k], s[3], 0.0f, 0.0f);
      else slope = static_cast<double>(blend_value(c->f[2], c->f[3], s[3], s[3], 1.0f, 1.0f)) -
                   blend_value(c->f[2], c->f[3], s[3], s[3], 0.0f, 0.0f);
      fits = fit_affine(c->tab[k], slope, &c->fit_k[c->dorder[k]], &c->fit_m[c->dorder[k]]);
    }
    if (fits) {
      c->table_kind = 3;
      c->p->counters.affine_draws++;
    }
  }
  for (int k = 0; k < 4; k++) {
    c->solid_px[c->dorder[k]] = c->tab[k][0];
    std::memcpy(c->tabd[c->dorder[k]], c->tab[k], 256);
  }
  c->p->counters.table_draws++;
  return 1;
}

// Blends one source colour over n pixels: through the tables when they were made for this
// colour (or the run is long enough to make them), else pixel by pixel.
void const_run(DrawCtx *c, uint8_t *dst, const float src[4], int32_t n) {
  int have = c->table && std::memcmp(c->table_src, src, sizeof c->table_src) == 0;
  if (!have && n >= 2048) have = build_tables(c, src);
  if (!have) {
    if (c->normal) {
      normal_const_run(c, dst, src, n);
    } else {
      for (int32_t i = 0; i < n; i++) blend_pixel(c, dst + i * 4, src);
    }
    return;
  }
  const QuorlSpanLoops *loops = c->p->loops;
  switch (c->table_kind) {
    case 1: return;
    case 2: loops->solid(c->solid_px, dst, n); return;
    case 3: loops->affine(c->fit_k, c->fit_m, dst, n); return;
    default: loops->table(c->tabd, dst, n); return;
  }
}

// Prepares the constant-source fast path: the source once, and its tables for a large area.
void prepare_constant(DrawCtx *c, uint64_t area) {
  float col[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  quorl_shade_pixel(&c->shade, &c->src, 0.5f, 0.5f, col, c->csrc);
  c->constant = 1;
  if (area >= 1024) build_tables(c, c->csrc);
}

// Runs the held fill's tables over its rectangle.
void release_fill(CpuPaint *p) {
  if (!p->held) return;
  p->held = 0;
  const CpuTexture *t = p->pass_target;
  const QuorlSpanLoops *loops = p->loops;
  int32_t n = p->held_x1 - p->held_x0;
  p->counters.solid_spans += static_cast<uint64_t>(p->held_y1 - p->held_y0);
  if (p->held_kind == 1) return;
  for (int32_t y = p->held_y0; y < p->held_y1; y++) {
    uint8_t *row = t->pixels + y * t->stride + p->held_x0 * 4;
    switch (p->held_kind) {
      case 2: loops->solid(p->held_solid, row, n); break;
      case 3: loops->affine(p->held_k, p->held_m, row, n); break;
      default: loops->table(p->held_tab, row, n); break;
    }
  }
}

int fit_affine(const uint8_t *tab, double slope, uint32_t *k_out, uint32_t *m_out);

// The held tables after another fill's: each byte through the held tables, then the new ones;
// the fastest form that equals them.
void compose_fill(CpuPaint *p, const DrawCtx *c) {
  int keep = 1, one = 1;
  for (int k = 0; k < 4; k++)
    for (int d = 0; d < 256; d++) {
      uint8_t v = c->tabd[k][p->held_tab[k][d]];
      p->held_tab[k][d] = v;
      if (v != d) keep = 0;
      if (v != p->held_tab[k][0]) one = 0;
    }
  p->held_kind = keep ? 1 : (one ? 2 : 0);
  if (one)
    for (int k = 0; k < 4; k++) p->held_solid[k] = p->held_tab[k][0];
  if (p->held_kind == 0) {
    int fits = 1;
    for (int k = 0; k < 4 && fits; k++) {
      double slope = (p->held_tab[k][255] - p->held_tab[k][0]) / 255.0;
      fits = fit_affine(p->held_tab[k], slope, &p->held_k[k], &p->held_m[k]);
    }
    if (fits) p->held_kind = 3;
  }
  p->counters.combined_fills++;
}

// A fill's draw whose constant colour has byte tables, held (or composed onto the held fill of
// the same rectangle) instead of drawn; 0 when the vertices are not one whole rectangle, which
// is then drawn as usual.
int hold_fill(DrawCtx *c, const float *view, const uint8_t *b);

// ---- draw and fill ------------------------------------------------------------------------

inline float read_f(const uint8_t *b, size_t i) {
  float f;
  std::memcpy(&f, b + i * 4, 4);
  return f;
}

// Quads of two triangles covering an axis-aligned rectangle with equal planes: the rectangle's
// pixels are exactly the union of the two triangles' pixels under the top-left rule.
int as_rect(const Tri *a, const Tri *b, int nattr, int64_t *rx0, int64_t *ry0, int64_t *rx1, int64_t *ry1,
            int *same_planes) {
  int64_t minx = a->x[0], maxx = a->x[0], miny = a->y[0], maxy = a->y[0];
  for (int i = 0; i < 3; i++) {
    const int64_t xs[2] = {a->x[i], b->x[i]}, ys[2] = {a->y[i], b->y[i]};
    for (int j = 0; j < 2; j++) {
      if (xs[j] < minx) minx = xs[j];
      if (xs[j] > maxx) maxx = xs[j];
      if (ys[j] < miny) miny = ys[j];
      if (ys[j] > maxy) maxy = ys[j];
    }
  }
  // Every vertex on a corner; each triangle misses one corner, the two missed corners opposite.
  int seen_a = 0, seen_b = 0;
  for (int i = 0; i < 3; i++) {
    const Tri *t[2] = {a, b};
    for (int j = 0; j < 2; j++) {
      int64_t x = t[j]->x[i], y = t[j]->y[i];
      if ((x != minx && x != maxx) || (y != miny && y != maxy)) return 0;
      int corner = (x == maxx ? 1 : 0) + (y == maxy ? 2 : 0);
      (j == 0 ? seen_a : seen_b) |= 1 << corner;
    }
  }
  if (seen_a == 15 || seen_b == 15) return 0;
  int miss_a = 15 & ~seen_a, miss_b = 15 & ~seen_b;
  if (!((miss_a == 1 && miss_b == 8) || (miss_a == 8 && miss_b == 1) || (miss_a == 2 && miss_b == 4) ||
        (miss_a == 4 && miss_b == 2)))
    return 0;
  *same_planes = std::memcmp(a->pl, b->pl, sizeof(Plane) * nattr) == 0;
  *rx0 = ceil_div(minx - 128, 256);
  *rx1 = ceil_div(maxx - 128, 256);
  *ry0 = ceil_div(miny - 128, 256);
  *ry1 = ceil_div(maxy - 128, 256);
  return 1;
}

// The rectangle row by row. Where both triangles have one plane, or the shading does not read
// it (a constant source), or both planes map the row to the same texel-exact copy, a row is one
// span; otherwise each triangle's part of the row is shaded with its own plane, as the general
// path does.
void raster_rect(DrawCtx *c, const Tri *a, const Tri *b, int same, int64_t x0, int64_t y0, int64_t x1,
                 int64_t y1) {
  if (x0 < c->sx0) x0 = c->sx0;
  if (y0 < c->sy0) y0 = c->sy0;
  if (x1 > c->sx1) x1 = c->sx1;
  if (y1 > c->sy1) y1 = c->sy1;
  c->p->counters.rect_quads++;
  int same_colour = !c->colored || std::memcmp(a->pl + 2, b->pl + 2, sizeof(Plane) * 4) == 0;
  // Where u does not change down the rectangle (no y gradient) the column test gives every row
  // the same answer: it is made once (-1: made per row).
  int cols[2] = {-1, -1};
  int64_t col0[2] = {0, 0};
  const Tri *tris[2] = {a, b};
  if (c->texel_ok && same_colour && !c->constant && x0 < x1 && y0 < y1)
    for (int k = 0; k < (same ? 1 : 2); k++)
      if (tris[k]->pl[0].gy == 0.0)
        cols[k] = texel_columns(c, tris[k]->pl[0], y0 + 0.5, static_cast<int32_t>(x0), static_cast<int32_t>(x1), &col0[k]);
  if (same && cols[0] == 1) {
    // One plane whose columns are texel-exact on every row: the row tests of a band of rows
    // first (independent of each other, they overlap), then the band's copies.
    constexpr int BAND = 32;
    int32_t xa = static_cast<int32_t>(x0), xb = static_cast<int32_t>(x1);
    for (int64_t yb = y0; yb < y1; yb += BAND) {
      int n = y1 - yb < BAND ? static_cast<int>(y1 - yb) : BAND;
      int64_t j[BAND];
      int ok[BAND];
      for (int r = 0; r < n; r++) ok[r] = texel_row(c, a->pl[1], yb + r + 0.5, xa, xb, &j[r]);
      for (int r = 0; r < n; r++) {
        int32_t yy = static_cast<int32_t>(yb + r);
        if (ok[r]) texel_copy(c, a->pl, yy, xa, xb, col0[0], j[r]);
        else shade_span(c, a->pl, yy, xa, xb);
      }
    }
    return;
  }
  for (int64_t y = y0; y < y1 && x0 < x1; y++) {
    int32_t yy = static_cast<int32_t>(y), xa = static_cast<int32_t>(x0), xb = static_cast<int32_t>(x1);
    int64_t ia, ja, ib, jb;
    double py = y + 0.5;
    if (same || c->constant) {
      shade_span(c, a->pl, yy, xa, xb);
      continue;
    }
    auto columns = [&](int k, int64_t *i) {
      if (cols[k] < 0) return texel_columns(c, tris[k]->pl[0], py, xa, xb, i);
      *i = col0[k];
      return cols[k];
    };
    if (c->texel_ok && same_colour && columns(0, &ia) && texel_row(c, a->pl[1], py, xa, xb, &ja) &&
        columns(1, &ib) && texel_row(c, b->pl[1], py, xa, xb, &jb) && ia == ib && ja == jb) {
      texel_copy(c, a->pl, yy, xa, xb, ia, ja);
      continue;
    }
    const Tri *t[2] = {a, b};
    for (const Tri *tt : t) {
      int64_t lo = x0, hi = x1;
      tri_row(tt, y, &lo, &hi);
      if (lo < hi) shade_span(c, tt->pl, yy, static_cast<int32_t>(lo), static_cast<int32_t>(hi));
    }
  }
}

int load_vert(const DrawCtx *c, const float *view, const uint8_t *b, Vert *v) {
  size_t n = c->colored ? 8 : 4;
  float x = read_f(b, 0), y = read_f(b, 1);
  float cx = x * view[0] + view[2];
  float cy = y * view[1] + view[3];
  float px = (cx + 1.0f) * 0.5f * static_cast<float>(c->dst->width);
  float py = (1.0f - cy) * 0.5f * static_cast<float>(c->dst->height);
  if (!std::isfinite(px) || !std::isfinite(py)) return -1;
  v->x = px;
  v->y = py;
  for (size_t k = 2; k < n; k++) v->a[k - 2] = read_f(b, k);
  for (int k = 0; k < c->nattr; k++)
    if (!std::isfinite(v->a[k])) return -1;
  double lx = -GUARD, hx = c->dst->width + GUARD, ly = -GUARD, hy = c->dst->height + GUARD;
  return (v->x >= lx && v->x <= hx && v->y >= ly && v->y <= hy) ? 1 : 0;
}

void cpu_draw(QuorlPaint *pp, uint32_t texture, uint32_t kind, const void *vertices, uint32_t count) {
  CpuPaint *p = cpu(pp);
  if (!p->in_pass || !vertices || count == 0 || count % 3 != 0) return;
  const CpuTexture *tex = texture == 0 ? &p->white : texture_find(p, texture);
  if (!tex) return;
  ensure_encoder(p);
  DrawCtx *c = new (std::nothrow) DrawCtx;
  if (!c) return;
  std::memset(static_cast<void *>(c), 0, offsetof(DrawCtx, mask_pq));
  c->p = p;
  c->dst = p->pass_target;
  c->src = QuorlShadeTexture{tex->pixels, tex->width, tex->height, tex->stride, tex->format};
  quorl_shade_decode(&c->shade, p->block);
  c->colored = kind == QUORL_PAINT_VERTEX_COLORED;
  c->nattr = c->colored ? 6 : 2;
  std::memcpy(c->f, p->blend, sizeof c->f);
  c->fast = p->fast;
  c->sx0 = p->sc_x0;
  c->sy0 = p->sc_y0;
  c->sx1 = p->sc_x1;
  c->sy1 = p->sc_y1;
  for (int k = 0; k < 4; k++) c->dorder[k] = k;
  if (c->dst->format == QUORL_SHADE_BGRA8) c->dorder[0] = 2, c->dorder[2] = 0;
  p->draws++;
  p->draws2++;
  if (c->sx0 >= c->sx1 || c->sy0 >= c->sy1) {
    delete c;
    return;
  }
  int normal = c->f[0] == 1 && c->f[1] == GL_ONE_MINUS_SRC_ALPHA && c->f[2] == 1 && c->f[3] == GL_ONE_MINUS_SRC_ALPHA;
  c->normal = c->fast && normal;
  if (c->fast) {
    c->box = c->shade.kind == 5 && !c->colored;
    if (!c->colored && !c->shade.uses_uv && texture_binary_1x1(&c->src)) {
      uint64_t area = static_cast<uint64_t>(c->sx1 - c->sx0) * static_cast<uint64_t>(c->sy1 - c->sy0);
      prepare_constant(c, area);
    } else if (c->shade.kind == 0 && c->shade.plain && (c->src.format != QUORL_SHADE_A8 || !c->colored)) {
      int side = c->src.width > c->src.height ? c->src.width : c->src.height;
      double margin = 1.0 / 512.0 - 2.0 * side * 1.5 * 0x1p-23;
      if (margin > 1.0 / 4096.0) {
        c->texel_ok = 1;
        c->texel_margin = 1.0 / 4096.0;
        const float *t = c->shade.tint;
        if (c->src.format == QUORL_SHADE_A8) c->mask_over = normal && t[3] == 1.0f;
        else c->int_blend = normal && !c->colored && t[0] == 1.0f && t[1] == 1.0f && t[2] == 1.0f && t[3] == 1.0f;
      }
    }
  }
  const float *view = p->block + QUORL_SHADE_VIEW;
  const uint8_t *b = static_cast<const uint8_t *>(vertices);
  if (p->in_fill && c->constant && c->table && count == 6 && hold_fill(c, view, b)) {
    delete c;
    return;
  }
  release_fill(p);
  size_t vsize = c->colored ? 32 : 16;
  for (uint32_t i = 0; i < count; i += 3) {
    Vert v[3];
    int state = 1;
    for (int k = 0; k < 3; k++) {
      int r = load_vert(c, view, b + (i + k) * vsize, &v[k]);
      if (r < 0) state = -1;
      else if (r == 0 && state > 0) state = 0;
    }
    if (state < 0) continue;
    if (state == 0) {
      raster_clipped(c, v);
      continue;
    }
    Tri t;
    if (!tri_setup(&t, v, c->nattr)) continue;
    if (c->fast && i % 6 == 0 && count - i >= 6) {
      Vert w[3];
      int ok = 1;
      for (int k = 0; k < 3; k++)
        if (load_vert(c, view, b + (i + 3 + k) * vsize, &w[k]) != 1) ok = 0;
      Tri t2;
      int64_t rx0, ry0, rx1, ry1;
      int same = 0;
      if (ok && tri_setup(&t2, w, c->nattr) && as_rect(&t, &t2, c->nattr, &rx0, &ry0, &rx1, &ry1, &same)) {
        raster_rect(c, &t, &t2, same, rx0, ry0, rx1, ry1);
        i += 3;
        continue;
      }
    }
    raster_tri(c, &t);
  }
  delete c;
}

int hold_fill(DrawCtx *c, const float *view, const uint8_t *b) {
  CpuPaint *p = c->p;
  Vert v[6];
  for (int k = 0; k < 6; k++)
    if (load_vert(c, view, b + k * 16, &v[k]) != 1) return 0;
  Tri t1, t2;
  int64_t x0, y0, x1, y1;
  int same = 0;
  if (!tri_setup(&t1, v, c->nattr) || !tri_setup(&t2, v + 3, c->nattr) ||
      !as_rect(&t1, &t2, c->nattr, &x0, &y0, &x1, &y1, &same))
    return 0;
  // The pixels raster_rect would draw.
  if (x0 < c->sx0) x0 = c->sx0;
  if (y0 < c->sy0) y0 = c->sy0;
  if (x1 > c->sx1) x1 = c->sx1;
  if (y1 > c->sy1) y1 = c->sy1;
  if (x0 >= x1 || y0 >= y1) return 1;  // nothing to draw
  p->counters.rect_quads++;
  if (p->held && p->held_x0 == x0 && p->held_y0 == y0 && p->held_x1 == x1 && p->held_y1 == y1) {
    compose_fill(p, c);
    return 1;
  }
  release_fill(p);
  p->held = 1;
  p->held_x0 = static_cast<int32_t>(x0);
  p->held_y0 = static_cast<int32_t>(y0);
  p->held_x1 = static_cast<int32_t>(x1);
  p->held_y1 = static_cast<int32_t>(y1);
  p->held_kind = c->table_kind;
  std::memcpy(p->held_tab, c->tabd, sizeof p->held_tab);
  std::memcpy(p->held_solid, c->solid_px, 4);
  std::memcpy(p->held_k, c->fit_k, sizeof p->held_k);
  std::memcpy(p->held_m, c->fit_m, sizeof p->held_m);
  return 1;
}

void cpu_fill(QuorlPaint *pp, int32_t x, int32_t y, int32_t w, int32_t h, const float rgba[4]) {
  CpuPaint *p = cpu(pp);
  if (!p->in_pass || w < 1 || h < 1 || !rgba) return;
  float saved[QUORL_SHADE_BLOCK_FLOATS];
  std::memcpy(saved, p->block, sizeof saved);
  std::memcpy(p->block + QUORL_SHADE_TINT, rgba, 4 * sizeof(float));
  p->block[QUORL_SHADE_SOLID] = 0.0f;
  p->block[QUORL_SHADE_STRAIGHT] = 0.0f;
  p->block[QUORL_SHADE_FX_KIND] = 0.0f;
  p->block[QUORL_SHADE_FILL_ENABLED] = 0.0f;
  p->block[QUORL_SHADE_LOCAL_GRADE + 3] = 0.0f;
  p->block[QUORL_SHADE_VIEW + 0] = 2.0f / static_cast<float>(p->pass_w);
  p->block[QUORL_SHADE_VIEW + 1] = 2.0f / static_cast<float>(p->pass_h);
  p->block[QUORL_SHADE_VIEW + 2] = -1.0f;
  p->block[QUORL_SHADE_VIEW + 3] = -1.0f;
  float fx0 = static_cast<float>(x), fy0 = static_cast<float>(y);
  float fx1 = static_cast<float>(static_cast<int64_t>(x) + w);
  float fy1 = static_cast<float>(static_cast<int64_t>(y) + h);
  const float v[24] = {fx0, fy0, 0, 0, fx1, fy0, 1, 0, fx1, fy1, 1, 1,
                       fx0, fy0, 0, 0, fx1, fy1, 1, 1, fx0, fy1, 0, 1};
  p->in_fill = 1;
  cpu_draw(pp, 0, QUORL_PAINT_VERTEX_SPRITE, v, 6);
  p->in_fill = 0;
  std::memcpy(p->block, saved, sizeof saved);
}

// ---- reads --------------------------------------------------------------------------------

int cpu_read(QuorlPaint *pp, uint32_t target, int32_t x, int32_t y, int32_t w, int32_t h,
             int32_t stride, int bgra, uint8_t *out) {
  CpuPaint *p = cpu(pp);
  if (p->in_pass) return 0;
  auto it = p->target_tex->find(target);
  if (it == p->target_tex->end()) return 0;
  return copy_out(it->second, x, y, w, h, stride, bgra, out);
}

void cpu_stats(QuorlPaint *pp, QuorlPaintStats *out) {
  CpuPaint *p = cpu(pp);
  if (out) {
    out->draws = p->draws;
    out->uploads = p->uploads;
    out->draws_executed = p->draws2;
  }
  p->draws = p->uploads = p->draws2 = 0;
}

// ---- creation and the table ---------------------------------------------------------------

void cpu_destroy(QuorlPaint *pp) {
  CpuPaint *p = cpu(pp);
  if (!p) return;
  if (p->in_pass) cpu_end(pp);
  if (p->textures)
    for (auto &kv : *p->textures) texture_release(kv.second);
  if (p->target_tex)
    for (auto &kv : *p->target_tex) texture_release(kv.second);
  delete p->textures;
  delete p->targets;
  delete p->target_tex;
  std::free(p->frame.pixels);
  std::free(p);
}

const QuorlPaintAPI cpu_api = {
    .destroy = cpu_destroy,
    .texture_create = cpu_texture_create,
    .texture_create_alpha = cpu_texture_create_alpha,
    .texture_update = cpu_texture_update,
    .texture_destroy = cpu_texture_destroy,
    .texture_size = cpu_texture_size,
    .texture_read = cpu_texture_read,
    .target_create = cpu_target_create,
    .target_texture = cpu_target_texture,
    .target_v_down = cpu_target_v_down,
    .target_destroy = cpu_target_destroy,
    .begin = cpu_begin,
    .clear = cpu_clear,
    .end = cpu_end,
    .clip = cpu_clip,
    .clip_read = cpu_clip_read,
    .fill = cpu_fill,
    .blend = cpu_blend,
    .effect = cpu_effect,
    .draw = cpu_draw,
    .read = cpu_read,
    .stats = cpu_stats,
    .name = "cpu",
};

}  // namespace

QuorlPaint *quorl_paint_cpu_create(const QuorlPaintLayer *layer, int order, char *err) {
  if (err) err[0] = 0;
  int bgra = order == 1;
  if (layer && (layer->order == 1) != bgra) {
    quorl_message_plain(err, QUORL_MESSAGE_SIZE, "E_PAINT: the layer's format is not the order asked for");
    return nullptr;
  }
  CpuPaint *p = static_cast<CpuPaint *>(std::calloc(1, sizeof(CpuPaint)));
  if (!p) {
    quorl_message_plain(err, QUORL_MESSAGE_SIZE, "E_MEMORY: paint allocation");
    return nullptr;
  }
  p->base.api = &cpu_api;
  p->textures = new (std::nothrow) std::unordered_map<uint32_t, CpuTexture *>();
  p->targets = new (std::nothrow) std::unordered_map<uint32_t, uint32_t>();
  p->target_tex = new (std::nothrow) std::unordered_map<uint32_t, CpuTexture *>();
  if (!p->textures || !p->targets || !p->target_tex) {
    cpu_destroy(&p->base);
    quorl_message_plain(err, QUORL_MESSAGE_SIZE, "E_MEMORY: paint allocation");
    return nullptr;
  }
  p->bgra = bgra;
  if (layer) {
    p->has_layer = 1;
    p->layer = *layer;
  }
  p->frame.format = bgra ? QUORL_SHADE_BGRA8 : QUORL_SHADE_RGBA8;
  p->frame.refs = 1;
  std::memset(p->white_pixel, 255, 4);
  p->white = CpuTexture{p->white_pixel, 1, 1, 4, QUORL_SHADE_RGBA8, 0, 1};
  p->fast = 1;
  p->loops = quorl_span_loops(quorl_span_best_level());
  reset_blend(p);
  return &p->base;
}

int quorl_paint_cpu_frame(QuorlPaint *pp, QuorlPaintFrame *out) {
  if (out) std::memset(out, 0, sizeof *out);
  if (!pp || pp->api != &cpu_api || !out) return 0;
  CpuPaint *p = cpu(pp);
  if (!p->has_layer || !p->frame.pixels) return 0;
  if (p->pass_frame) release_fill(p);
  out->pixels = p->frame.pixels;
  out->width = p->frame.width;
  out->height = p->frame.height;
  out->stride = static_cast<int32_t>(p->frame.stride);
  out->bgra = p->bgra;
  return 1;
}

void quorl_paint_cpu_set_fast(QuorlPaint *pp, int on) {
  if (pp && pp->api == &cpu_api) cpu(pp)->fast = on != 0;
}

int quorl_paint_cpu_set_level(QuorlPaint *pp, int level) {
  const QuorlSpanLoops *loops = quorl_span_loops(level);
  if (!pp || pp->api != &cpu_api || !loops) return 0;
  cpu(pp)->loops = loops;
  return 1;
}

void quorl_paint_cpu_counters(QuorlPaint *pp, QuorlPaintCpuCounters *out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  if (pp && pp->api == &cpu_api) *out = cpu(pp)->counters;
}
