// The renderer's shape and picture routines, shared by the renderer's modules and their tests:
// SVG path masks, brush strokes, clips, nine-slice, spectral fields, the hand-painted
// post-process, the blits and the placing of pictures and parts.
//
// Pictures are QuorlImage records. The kind of a picture is its stride: one byte a pixel (a
// coverage mask) when the stride is below 4 x width, else premultiplied RGBA. The blits and
// the hand-paint pass take RGBA pictures whose colour bytes are never above their alpha: they
// do not clamp, so a colour above its alpha would wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "documents/quorl_ui_parts.h"
#include "platform/files/quorl_image.h"
#include "text/ynk_text_ink.h"

// ---- SVG path masks ------------------------------------------------------------------------

constexpr int QU_PATH_EDGES = 8192;         // edges of one path; bounds the crossing buffer too
constexpr uint32_t QU_PATH_SIDE = 4096;     // mask pixels a side
constexpr double QU_PATH_NUMBER = 1e6;      // magnitude of a path or viewBox number
constexpr int QU_BUCKET_FACTOR = 256;       // row buckets are kept up to 256 x H entries

// One straight edge in mask pixels.
struct QuEdge {
  double x0, y0, x1, y1;
};

// How a path text is read: the SVG mask's strict form or the brush's open-contour form.
struct QuPathRules {
  int brush;           // 0: every contour closed by Z, one M a contour; 1: contours may stay open
  double point_limit;  // magnitude of a mapped point in pixels (arc points need only be finite)
  double density;      // brush: curve and arc tolerance in pixels; unused for masks
};

// The general refusal of a path: the text every refusal without its own message carries.
extern const char *const QU_PATH_GENERAL;

// Fills mask (width x height bytes, every byte written on success) with the even-odd coverage
// of the path mapped from viewbox (x, y, width, height). 1 and *why null on success; 0 with
// *why pointing at a static message (why may be null).
int qu_svg_mask_why(const char *path, const double viewbox[4], uint32_t width, uint32_t height,
                    uint8_t *mask, const char **why);

// Parses path text into edges (capacity QU_PATH_EDGES) in pixels: a path point (x, y) maps to
// ((x - vb[0]) * sx, (y - vb[1]) * sy). 1 with *count edges; 0 with *why a static message or
// null (the brush's silent refusals).
int qu_path_edges(const char *path, const double vb[4], double sx, double sy, const QuPathRules *rules,
                  QuEdge *edges, int *count, const char **why);

// Flattens one elliptical arc (numbers rx, ry, rotation, large-arc, sweep, end x, end y in path
// units) from cur (pixels; updated) into edges; tolerance 0 for masks, the density for brushes.
// 1 on success (nothing added when the start is the end); 0 when a point is not finite or the
// list is full.
int qu_path_arc(QuEdge *edges, int *count, double cur[2], const double numbers[7], double vbx, double vby,
                double sx, double sy, double tolerance);

// qsort comparison of two doubles, ascending.
int qu_path_cmp(const void *a, const void *b);

// Skips white space and commas, reads one number in the C locale; 1 and the cursor moved past it
// when at least one character was read and it is finite with magnitude at most a million.
int qu_path_number(const char **cursor, double *value);

// The C locale's space class, on the byte's unsigned value.
int qu_path_space(unsigned char c);

// ---- Brush strokes ---------------------------------------------------------------------------

constexpr int QU_BRUSH_PRESSURE = 16;  // points of a pressure table

struct QuPressurePoint {
  double t, scale;
};

// Strokes the "brush" component into mask (w x h, zeroed by the caller; dabs combine by maximum).
// 1 on success; 0 with *why set for the size limits only, else without a message.
int qu_brush_mask_at(const cJSON *component, uint32_t w, uint32_t h, uint8_t *mask, const char **why,
                     double density);
// The settings' refusal: a static text or buffer (256 bytes) filled; null when nothing is wrong.
const char *qu_brush_why(const cJSON *component, char *buffer);
// "pressure" of the brush object into table: 0 absent, 2..16 points read, -1 invalid.
int qu_brush_pressure_read(const cJSON *brush, QuPressurePoint table[QU_BRUSH_PRESSURE]);
// The width multiplier at t along the stroke (1 without a table).
double qu_brush_pressure_value(const QuPressurePoint *table, int count, double t);
// Value noise in 0..1 at position p for a seed.
double qu_brush_flow(uint32_t seed, double p);
// The jitter hash of x, in 0..1.
double qu_brush_hash(uint32_t x);
// The paper grain hash of pixel (x, y) before its division by 16777215.
uint32_t qu_brush_grain(uint32_t x, uint32_t y, uint32_t seed);
// Blurs the mask with a tent of radius rho pixels; 1 (unchanged for rho 0) or 0 when refused.
int qu_brush_smooth(uint8_t *mask, uint32_t w, uint32_t h, double rho);

// ---- Clips, nine-slice, spectral fields ------------------------------------------------------

// Multiplies the picture by the component's "radius" and "clipPath" clip in a box of
// box_w x box_h points at scale; (ox, oy) is the picture's top-left pixel in the box's grid.
// 1 on success (nothing to do without either key); 0 with message (256 bytes).
int qu_clip(const cJSON *component, QuorlImage *picture, int64_t ox, int64_t oy, char *message,
            double box_w, double box_h, double scale);
// Stretches source (RGBA, read by its stride) by the "slice" member into *out, a new RGBA
// picture of bw x bh pixels. 1 or 0 with message.
int qu_nine_slice(const QuorlImage *source, const cJSON *slice, uint32_t bw, uint32_t bh, QuorlImage *out,
                  char *message, double scale);
// The "field" member drawn into *out, a new w x h RGBA picture; 0 without a message.
int qu_spectral_field(const cJSON *field, uint32_t w, uint32_t h, QuorlImage *out);

// ---- Hand-paint and blits --------------------------------------------------------------------

// The painted look over an RGBA picture. A null value returns 1 unchanged; 1 with the block
// replaced on success; 0 (picture unchanged) for an invalid object or no memory.
int qu_postprocess(QuorlImage *picture, const cJSON *hand_paint, double density);
// Source-over of source at (x, y), turned by angle degrees about pivot (destination pixels).
void blit_turn(QuorlImage *dst, const QuorlImage *src, int64_t x, int64_t y, double angle, double pivot_x,
               double pivot_y);
// Source at (x, y) with mode 1 multiply, 2 screen, any other add.
void blit_blend(QuorlImage *dst, const QuorlImage *src, int64_t x, int64_t y, int32_t mode);
// The plain source-over blit of source at (x, y).
void blit(QuorlImage *dst, const QuorlImage *src, int64_t x, int64_t y);
// The part of a blit of source at (x, y) that lands inside dst: the first source pixel that lands
// and where, the two strides, and how many pixels of each row and how many rows land.
struct QuBlitArea {
  const uint8_t *src;
  uint8_t *dst;
  size_t src_stride, dst_stride;
  uint32_t width, height;
};
// 1 with *area when some pixel lands; 0 when none does or either picture is not RGBA.
int qu_blit_area(const QuorlImage *dst, const QuorlImage *src, int64_t x, int64_t y, QuBlitArea *area);

// 1 when every colour byte of the RGBA picture is at most its alpha (and for any mask picture):
// the check made where outside pictures enter, since the blits above do not clamp.
int qu_picture_premultiplied(const QuorlImage *picture);

// ---- Placing ---------------------------------------------------------------------------------

constexpr size_t QU_PARTS_START = 16;  // first room of a part list; doubles when full

// The collector of one render: a target picture (picture mode) or a growing part list.
struct QuPlacer {
  QuorlImage *target;       // picture mode: the canvas; null in parts mode
  QuorlUiPart *parts;       // parts mode: the list so far (owned until handed out)
  size_t count, capacity;
  int32_t component;        // index of the component being drawn
  int failed;               // out of memory: later placements do nothing
  const int32_t *only;      // components to draw, or null for all
  size_t only_count;
  int shapes, keep_rotation, inked_boxes;
  int32_t blend;            // 0 normal, 1 multiply, 2 screen, 3 add
};

// The GPU-drawn rounded box of a shape part.
struct QuShapeBlock {
  int32_t kind;  // 1 rounded box
  float width, height, radius;
  float top[4], bottom[4];
};

// Blends the picture into the canvas or appends one part (a tight copy); origin in canvas pixels.
// Picture mode draws RGBA pictures (a mask draws nothing there). A mask is placed only unturned
// or with its rotation kept: it has no colours to pre-turn, so that placement fails the collector.
void place(QuPlacer *placer, const QuorlImage *picture, int64_t x, int64_t y, double rotation, double origin_x,
           double origin_y);
// Appends one picture-less part with the shape block and the ink (or none). Parts mode only.
void place_shape(QuPlacer *placer, int64_t x, int64_t y, const QuShapeBlock *shape, const YNKTextInk *ink);
// Places an 8-bit mask (stride = width) at (x - pad, y - pad) and writes the ink into its part.
void place_ink(QuPlacer *placer, const uint8_t *mask, uint32_t width, uint32_t height, uint32_t pad,
               const YNKTextInk *ink, int64_t x, int64_t y, double rotation, double origin_x, double origin_y);
// Fits the picture into the component's box (x, y, w, h points) by "align", "contentInset" and,
// for images, "fit", then clips an image and places the result. effect_pad in picture pixels.
// 1 on success; 0 with message.
int qu_place_in_box(QuPlacer *placer, const cJSON *component, const QuorlImage *picture, double x, double y,
                    double w, double h, double scale, double effect_pad, int is_image, double rotation,
                    double origin_x, double origin_y, char *message);
// Releases the part list of a placer (after a failed render).
void qu_placer_release(QuPlacer *placer);
