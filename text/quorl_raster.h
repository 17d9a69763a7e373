// The 2-D rasteriser of the text paths: paths of doubles (move, line, quadratic, cubic, close),
// anti-aliased non-zero fills by exact area coverage, round-join strokes, clip masks, linear
// gradients and a blurred shadow, drawn through a context with a transform stack into a
// premultiplied RGBA picture or an 8-bit alpha mask (the picture record of the platform layer).
// Curves are flattened so that no chord strays more than about 1/16 device pixel from its curve
// (quadratics in FreeType's own steps; round joins four times finer). Messages are plain
// sentences.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/quorl_image.h"

// ---- Paths -------------------------------------------------------------------------------

enum QuorlPathVerb : uint8_t {
  QUORL_PATH_MOVE = 0,   // 1 point
  QUORL_PATH_LINE = 1,   // 1 point
  QUORL_PATH_QUAD = 2,   // 2 points: control, end
  QUORL_PATH_CUBIC = 3,  // 3 points: control, control, end
  QUORL_PATH_CLOSE = 4,  // no point
};

// A path in user space. Zero-initialise it (or call quorl_raster_path_init) before use and release
// it with quorl_raster_path_free. A builder call that fails (no memory, a coordinate that is not
// finite, a drawing element with no current point) marks the path failed; later calls are then
// ignored and every use of the path refuses it with the first message.
struct QuorlPath {
  uint8_t *verbs;       // count elements, owned
  double *points;       // x, y pairs, owned
  uint32_t count;       // elements, each contour's close counted as one
  uint32_t point_count; // points (pairs)
  uint32_t verb_capacity, point_capacity;
  uint32_t start;       // point index of the current contour's move; valid when open or closed
  uint8_t state;        // 0 no current point, 1 in a contour, 2 just closed
  uint8_t failed;
  char message[64];     // the first failure
};

constexpr uint32_t QUORL_PATH_ELEMENTS_MAX = 1u << 24;  // bounds a path's memory (under 1 GB)

struct QuorlRect {
  double x, y, width, height;
};

void quorl_raster_path_init(QuorlPath *path);
// Frees the arrays and leaves an empty path; a null path is ignored.
void quorl_raster_path_free(QuorlPath *path);
// Empties the path (keeping its memory) and clears a failure.
void quorl_raster_path_reset(QuorlPath *path);

// Each appends one element. line, quad and cubic need a current point: a move, or a close (which
// continues from its contour's start, adding a move there). close needs a contour; a second close is ignored.
void quorl_raster_path_move_to(QuorlPath *path, double x, double y);
void quorl_raster_path_line_to(QuorlPath *path, double x, double y);
void quorl_raster_path_quad_to(QuorlPath *path, double cx, double cy, double x, double y);
void quorl_raster_path_cubic_to(QuorlPath *path, double c1x, double c1y, double c2x, double c2y, double x,
                                double y);
void quorl_raster_path_close(QuorlPath *path);
// A closed rounded rectangle (width and height above 0; radii clamped to half a side, not below
// 0), drawn with quarter-circle cubics: 10 elements, or 5 with no radius.
void quorl_raster_path_add_rounded_rect(QuorlPath *path, double x, double y, double width, double height,
                                        double rx, double ry);

// Affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct QuorlMatrix {
  double a, b, c, d, tx, ty;
};

// Appends every element of src, its points transformed by m (null: unchanged). src must not be
// path; a failed src fails path.
void quorl_raster_path_add_path(QuorlPath *path, const QuorlPath *src, const QuorlMatrix *m);

// 1 when the path holds no element (a failed path counts as empty).
int quorl_raster_path_empty(const QuorlPath *path);
// Elements of the path, each contour's close counted as one element (0 for a failed path).
uint32_t quorl_raster_path_count(const QuorlPath *path);
// The tight box of the path's curves (curve extrema, not control points). 0 for an empty or
// failed path (then *box is zeroed).
int quorl_raster_path_bounds(const QuorlPath *path, QuorlRect *box);
// Calls visit once per element in order with its verb and its points (as in QuorlPathVerb); a
// visit answering 0 stops the walk. Answers the elements visited.
typedef int (*QuorlPathVisit)(void *user, QuorlPathVerb verb, const double *points);
uint32_t quorl_raster_path_walk(const QuorlPath *path, QuorlPathVisit visit, void *user);
// 1 when the path can be drawn; else 0 with its first failure message.
int quorl_raster_path_ok(const QuorlPath *path, char *err);

// ---- Matrices ----------------------------------------------------------------------------

QuorlMatrix quorl_raster_matrix_identity();
// The product applying first then second.
QuorlMatrix quorl_raster_matrix_concat(const QuorlMatrix &first, const QuorlMatrix &second);
QuorlMatrix quorl_raster_matrix_translate(double tx, double ty);
QuorlMatrix quorl_raster_matrix_scale(double sx, double sy);
QuorlMatrix quorl_raster_matrix_rotate(double radians);  // counter-clockwise with y up

// ---- Drawing context ---------------------------------------------------------------------

struct QuorlRasterColor {
  double r, g, b, a;  // straight alpha, 0..1
};

struct QuorlRasterStop {
  double position;         // 0..1, not decreasing from stop to stop
  QuorlRasterColor color;
};

enum QuorlRasterFormat {
  QUORL_RASTER_ALPHA = 1,  // 1 byte a pixel, coverage (stride >= width)
  QUORL_RASTER_RGBA = 4,   // premultiplied R G B A (stride = 4 x width)
};

enum QuorlRasterDraw {
  QUORL_RASTER_FILL = 1,
  QUORL_RASTER_STROKE = 2,
  QUORL_RASTER_FILL_STROKE = 3,  // fill, then stroke over it, casting one shadow together
};

enum QuorlRasterExtend {
  QUORL_RASTER_EXTEND_START = 1,  // a linear gradient paints before its start with its first colour
  QUORL_RASTER_EXTEND_END = 2,    // and past its end with its last
};

constexpr uint32_t QUORL_RASTER_SAVE_MAX = 32;    // nested saves of the drawing state
constexpr uint32_t QUORL_RASTER_SIDE_MAX = 8192;  // target sides, pixels (the largest canvas drawn)
constexpr double QUORL_RASTER_BLUR_MAX = 256;     // shadow blur, pixels
constexpr uint32_t QUORL_RASTER_STOPS_MAX = 32;   // gradient stops

struct QuorlRaster;  // a context over a caller's picture; the state stack and scratch memory

// A context drawing into target (not owned; its pixels must outlive the context) in the given
// format. Device space: x right, y down, pixel (i, j) covers [i, i+1] x [j, j+1], so its centre
// is (i + 0.5, j + 0.5). The state starts with the identity transform, no clip, black fill and
// stroke, line width 1 and no shadow. Null with a message for a missing or empty target, a side
// over QUORL_RASTER_SIDE_MAX, a stride the format does not allow, or no memory.
QuorlRaster *quorl_raster_create(QuorlImage *target, QuorlRasterFormat format, char *err);
void quorl_raster_destroy(QuorlRaster *raster);  // null allowed

// Saves the whole drawing state (transform, clip, colours, width, shadow); 0 with a message past
// QUORL_RASTER_SAVE_MAX. restore answers 0 with a message when nothing is saved.
int quorl_raster_save(QuorlRaster *raster, char *err);
int quorl_raster_restore(QuorlRaster *raster, char *err);

// The current transform (user space to device space) and its changes, each applied before the
// current one (as a drawing context does: translate then draw moves what is drawn).
QuorlMatrix quorl_raster_ctm(const QuorlRaster *raster);
void quorl_raster_concat(QuorlRaster *raster, const QuorlMatrix &m);
void quorl_raster_translate(QuorlRaster *raster, double tx, double ty);
void quorl_raster_scale(QuorlRaster *raster, double sx, double sy);
void quorl_raster_rotate(QuorlRaster *raster, double radians);

// Colours are clamped to 0..1 (a NaN reads as 0).
void quorl_raster_set_fill(QuorlRaster *raster, QuorlRasterColor color);
void quorl_raster_set_stroke(QuorlRaster *raster, QuorlRasterColor color);
// The stroke's full width in user units; a width not above 0 or not finite strokes nothing.
void quorl_raster_set_line_width(QuorlRaster *raster, double width);
// A shadow under every later path drawing: the drawing's alpha moved by (dx, dy) device pixels
// (y down, not transformed), blurred by three box passes of radius ceil(blur) device pixels and
// painted in color beneath the drawing. A colour of alpha 0 ends the shadow. blur is clamped to
// 0..QUORL_RASTER_BLUR_MAX; offsets that are not finite read as 0.
void quorl_raster_set_shadow(QuorlRaster *raster, double dx, double dy, double blur, QuorlRasterColor color);

// Fills (non-zero winding, open contours closed) and/or strokes (round joins, butt caps) the
// path under the current transform, within the clip, with the shadow if one is set. Painting is
// source-over with alpha = colour alpha x coverage / 255 (coverage times the clip's), each byte
// rounded half away from zero. Coverage is the magnitude of the pixel's exact integral of the
// winding number over the flattened path, clamped to 1: the exact covered area except in a
// pixel holding both an uncovered part and a part wound twice or more (or both ways), such as
// where a self-crossing star's edges cross. A stroke is filled as its outline; only an inner
// turn too sharp for its segments leaves overlapping pieces there. 0 with a message for
// a failed path, a device coordinate beyond the double range ("path coordinate out of range"), or
// no memory.
int quorl_raster_draw_path(QuorlRaster *raster, const QuorlPath *path, QuorlRasterDraw mode, char *err);

// Narrows the clip to the path's anti-aliased non-zero coverage (multiplied into the clip
// before). An empty path clips everything away. 0 with a message as for drawing.
int quorl_raster_clip(QuorlRaster *raster, const QuorlPath *path, char *err);

// Paints a linear gradient from (x0, y0) to (x1, y1) in user space over the whole clip: every
// pixel centre takes the colour of its projection t on the axis (0 at the start, 1 at the end),
// interpolated between stops in straight alpha; before the first stop or after the last the end
// colour holds. Pixels with t < 0 (t > 1) are painted only with QUORL_RASTER_EXTEND_START
// (_END). Gradients cast no shadow. A gradient whose ends coincide, or under a transform that
// cannot be inverted, paints nothing. 0 with a message for no stop, more than
// QUORL_RASTER_STOPS_MAX, stops out of order or out of 0..1, or a point that is not finite.
int quorl_raster_linear_gradient(QuorlRaster *raster, const QuorlRasterStop *stops, uint32_t count, double x0,
                                 double y0, double x1, double y1, unsigned extend, char *err);
