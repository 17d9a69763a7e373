// Glyph outlines as plain paths of doubles: move, line, quadratic, cubic and close elements,
// with a walk over the elements (each contour's close is an element of its own, as the element
// limits of the drawing code count them) and the affine matrix outlines are transformed by.
// The font backend fills these; the 2-D rasteriser consumes them.
#pragma once

#include <cstdint>

enum YNKPathVerb : uint32_t {
  YNK_PATH_MOVE = 0,   // points[0] starts a contour
  YNK_PATH_LINE = 1,   // points[0] is the end
  YNK_PATH_QUAD = 2,   // points[0] control, points[1] end
  YNK_PATH_CUBIC = 3,  // points[0], points[1] controls, points[2] end
  YNK_PATH_CLOSE = 4,  // back to the contour's start; no points
};

struct YNKPoint {
  double x, y;
};

struct YNKPathElement {
  YNKPathVerb verb;
  YNKPoint points[3];  // as many as the verb uses; the rest 0
};

// A growing path; zero-initialise it ({}) before the first call. A failed growth marks it
// failed and every later append is ignored, so builders check `failed` once at the end.
struct YNKFontPath {
  YNKPathElement *elements;  // owned, count used of capacity
  uint32_t count;
  uint32_t capacity;
  int failed;  // 1 once an append ran out of memory (or past YNK_PATH_ELEMENTS_MAX)
};

constexpr uint32_t YNK_PATH_ELEMENTS_MAX = 1u << 24;  // a bound no outline reaches; stops runaway growth

// x' = a x + c y + tx, y' = b x + d y + ty.
struct YNKMatrix {
  double a, b, c, d, tx, ty;
};

constexpr YNKMatrix YNK_MATRIX_IDENTITY = {1, 0, 0, 1, 0, 0};

YNKPoint ynk_matrix_apply(const YNKMatrix *m, YNKPoint p);
// first then second: the point goes through first, then through second.
YNKMatrix ynk_matrix_concat(const YNKMatrix *first, const YNKMatrix *second);

void ynk_font_path_move_to(YNKFontPath *path, double x, double y);
void ynk_font_path_line_to(YNKFontPath *path, double x, double y);
void ynk_font_path_quad_to(YNKFontPath *path, double cx, double cy, double x, double y);
void ynk_font_path_cubic_to(YNKFontPath *path, double c1x, double c1y, double c2x, double c2y, double x, double y);
void ynk_font_path_close(YNKFontPath *path);

// Empties the path and clears `failed`, keeping its memory.
void ynk_font_path_reset(YNKFontPath *path);

// Frees the elements and zeroes the record; null is ignored.
void ynk_font_path_free(YNKFontPath *path);

// Calls fn(user, element) for each element in order; null path or fn does nothing.
void ynk_font_path_apply(const YNKFontPath *path, void *user, void (*fn)(void *user, const YNKPathElement *element));

// The bounding box of every point of the path (controls included): 0 for an empty path.
int ynk_font_path_bounds(const YNKFontPath *path, double *min_x, double *min_y, double *max_x, double *max_y);
