// The painter interface: a table of 22 drawing operations and a name, reached through a
// QuorlPaint pointer. Two painters implement it here: the CPU painter ("cpu"), which draws into
// RGBA8 or BGRA8 pixel buffers in memory, and the offscreen painter ("offscreen screen"), which
// wraps another painter so that target 0 means a private offscreen target.
// Coordinates are GL style (pixels, origin at the bottom left, y up); blend factors are GL enum
// values; texture and target ids are uint32 from one counter per painter, starting at 1.
#pragma once

#include <cstdint>

struct QuorlPaintAPI;

// A painter: the table pointer first, then the implementation's private state.
struct QuorlPaint {
  const QuorlPaintAPI *api;
};

// The shading parameters of the draws that follow (82 floats, in this order).
struct QuorlPaintEffect {
  float view[4];               // clip position = position * view.xy + view.zw
  float tint[4];               // premultiplied multiplier (kind 5: the top colour)
  float solid;                 // mix the textured colour toward white
  float straight;              // un-premultiply the texel first
  float fx_kind;               // 0 texture, 1 radial, 2 mirrored falloff, 3/4 blur, 5 box, 6 ramp, 7 box ramp
  float fx_geometry[4];
  float local_grade[4];
  float local_grade_color[4];
  float fill_enabled;
  float fill_projection[4];
  float fill_band[4];          // phase, duty, softness, strength
  float fill_kind;             // 0 stripes, 1 checkerboard, 2 solid
  float fill_tint[3];
  float fill_origin[2];
  float ramp[8][4];            // colour stops
  float ramp_at[8];            // their positions
  float ramp_line[4];
};
static_assert(sizeof(QuorlPaintEffect) == 82 * sizeof(float), "the effect is 82 floats");

// Counters since the previous stats call.
struct QuorlPaintStats {
  uint32_t draws;          // draw calls that drew (fills included)
  uint32_t uploads;        // textures created (with pixels or without) and texture updates
  uint32_t draws_executed; // a second count of draws, kept the same way
};

// Vertex kinds: 1 is coloured vertices (x, y, u, v, r, g, b, a: 8 floats, colour premultiplied);
// any other value is sprite vertices (x, y, u, v: 4 floats, colour opaque white).
constexpr uint32_t QUORL_PAINT_VERTEX_SPRITE = 0;
constexpr uint32_t QUORL_PAINT_VERTEX_COLORED = 1;

// The operation table. Every operation takes the painter first. Operations report no messages:
// they return 0 (or do nothing) on failure. Rectangles of uploads and reads are in texture pixels
// with the origin at the top left; their rows run from the top down. A stride below the row's
// bytes is refused.
struct QuorlPaintAPI {
  // Slot 0: ends an open pass, releases every texture and target and the painter itself.
  void (*destroy)(QuorlPaint *paint);
  // Slot 1: an RGBA8 premultiplied texture, width, height >= 1, stride 0 = 4 x width, pixels
  // may be null (transparent). Returns the new id, 0 on failure.
  uint32_t (*texture_create)(QuorlPaint *paint, int32_t width, int32_t height, int32_t stride,
                             const uint8_t *pixels);
  // Slot 2: an 8-bit alpha texture (stride 0 = width); it samples as (0, 0, 0, a).
  uint32_t (*texture_create_alpha)(QuorlPaint *paint, int32_t width, int32_t height,
                                   int32_t stride, const uint8_t *pixels);
  // Slot 3: replaces a rectangle of an RGBA8 texture (not an alpha texture nor a target's
  // texture in BGRA order). Returns 1, or 0 for a bad id or rectangle.
  int (*texture_update)(QuorlPaint *paint, uint32_t texture, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t stride, const uint8_t *pixels);
  // Slot 4: forgets a texture id; unknown ids are ignored.
  void (*texture_destroy)(QuorlPaint *paint, uint32_t texture);
  // Slot 5: writes the size (either pointer may be null); 1 when the texture exists.
  int (*texture_size)(QuorlPaint *paint, uint32_t texture, int *width, int *height);
  // Slot 6: copies a rectangle of an RGBA8 texture (or a target's texture) out, 4 bytes a pixel,
  // RGBA when bgra is 0, BGRA when 1. 0 in a pass, for an alpha texture or a bad rectangle.
  int (*texture_read)(QuorlPaint *paint, uint32_t texture, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t stride, int bgra, uint8_t *out);
  // Slot 7: a render target of width x height >= 1 in the painter's pixel order. Takes two ids:
  // t for the target and t + 1 for its texture. Returns t, 0 on failure.
  uint32_t (*target_create)(QuorlPaint *paint, int32_t width, int32_t height);
  // Slot 8: the id of the target's texture, 0 for none.
  uint32_t (*target_texture)(QuorlPaint *paint, uint32_t target);
  // Slot 9: 1 when a target's texture stores its top row first (v grows downward).
  int (*target_v_down)(QuorlPaint *paint);
  // Slot 10: forgets a target and its texture id.
  void (*target_destroy)(QuorlPaint *paint, uint32_t target);
  // Slot 11: starts a pass on a target (0 = the painter's own surface) with a pass size of
  // width x height >= 1. Resets blend to (1, 771, 1, 771), the effect to zeros, clip and clear.
  // 0 when a pass is open, a size is below 1 or the target does not exist.
  int (*begin)(QuorlPaint *paint, uint32_t target, int32_t width, int32_t height);
  // Slot 12: the pass starts by clearing to this colour; ignored after the first draw or fill.
  void (*clear)(QuorlPaint *paint, float r, float g, float b, float a);
  // Slot 13: finishes the pass; on the painter's own surface it also presents the frame.
  void (*end)(QuorlPaint *paint);
  // Slot 14: restricts later draws and fills of the pass to a rectangle (pass pixels, bottom
  // left origin) within the pass; on = 0 or a size <= 0 removes it; a rectangle wholly outside
  // the pass clips everything away.
  void (*clip)(QuorlPaint *paint, int on, int32_t x, int32_t y, int32_t width, int32_t height);
  // Slot 15: writes the clip in force (x, y, width, height, already within the pass; all 0 for
  // a clip wholly outside the pass) and returns 1; 0 when no clip is in force.
  int (*clip_read)(QuorlPaint *paint, int out[4]);
  // Slot 16: paints a rectangle (pass pixels) with a premultiplied colour under the current
  // blend and clip; the effect is left as it was.
  void (*fill)(QuorlPaint *paint, int32_t x, int32_t y, int32_t width, int32_t height,
               const float rgba[4]);
  // Slot 17: the blend factors of later draws, GL enum values (0 zero, 1 one, 768..775).
  void (*blend)(QuorlPaint *paint, uint32_t src_rgb, uint32_t dst_rgb, uint32_t src_alpha,
                uint32_t dst_alpha);
  // Slot 18: copies the shading parameters of later draws.
  void (*effect)(QuorlPaint *paint, const QuorlPaintEffect *effect);
  // Slot 19: draws a triangle list (count a positive multiple of 3) with a texture (0 = a 1 x 1
  // opaque white texture). An unknown texture id draws nothing.
  void (*draw)(QuorlPaint *paint, uint32_t texture, uint32_t kind, const void *vertices,
               uint32_t count);
  // Slot 20: copies a rectangle of a target out, like texture_read. 0 in a pass.
  int (*read)(QuorlPaint *paint, uint32_t target, int32_t x, int32_t y, int32_t width,
              int32_t height, int32_t stride, int bgra, uint8_t *out);
  // Slot 21: copies the counters out and sets them to zero.
  void (*stats)(QuorlPaint *paint, QuorlPaintStats *out);
  const char *name;  // "cpu" or "offscreen screen"
};
static_assert(sizeof(QuorlPaintAPI) == 22 * sizeof(void (*)()) + sizeof(const char *),
              "the table holds 22 operations and a name");

// ---- The CPU painter ----------------------------------------------------------------------

// A frame buffer as the host sees it: the painter's own pixels, rows from the top down.
struct QuorlPaintFrame {
  const uint8_t *pixels;  // owned by the painter; valid until a begin on target 0 with another
                          // size, or destroy
  int32_t width;          // pixels
  int32_t height;         // pixels
  int32_t stride;         // bytes from one row to the next (4 x width)
  int bgra;               // 1: bytes B, G, R, A; 0: R, G, B, A
};

// Where a window painter's frames go: the painter keeps a copy of this record. end on target 0
// calls present (when set) with the finished frame, on the calling thread.
struct QuorlPaintLayer {
  int order;  // the pixel order the presenter takes: 1 BGRA, any other value RGBA
  void (*present)(void *user, const QuorlPaintFrame *frame);
  void *user;
};

// Makes a CPU painter. order 1 gives BGRA targets, any other value RGBA. With a layer, target 0
// is the painter's own frame buffer, sized by each begin(0, width, height); without one, the
// painter has no target 0. err (256 bytes, may be null) is cleared first. Fails with
// "E_PAINT: the layer's format is not the order asked for" or "E_MEMORY: paint allocation".
QuorlPaint *quorl_paint_cpu_create(const QuorlPaintLayer *layer, int order, char *err);

// The CPU painter's frame buffer, for presenting a window and capturing it: 1 and *out filled
// when paint is a CPU painter made with a layer whose target 0 has been begun; else 0 (out is
// zeroed). While a pass on target 0 is open, the pixels are the frame being drawn. read does
// not reach target 0: it takes the ids of targets made with target_create.
int quorl_paint_cpu_frame(QuorlPaint *paint, QuorlPaintFrame *out);

// ---- The offscreen painter ----------------------------------------------------------------

// Wraps inner (taking ownership) so that target 0 is a private target of inner, made on the
// first begin with target 0 and remade when the pass size changes. Null for a null inner; when
// memory runs out inner is destroyed and null returned.
QuorlPaint *quorl_paint_screen_create(QuorlPaint *inner);

// The private target's id in the inner painter: 0 when none yet, for null or another painter.
uint32_t quorl_paint_screen_target(QuorlPaint *paint);

// The wrapped painter of an offscreen painter; any other painter (and null) as it came.
QuorlPaint *quorl_paint_screen_inner(QuorlPaint *paint);
