// Paths of doubles for glyph outlines: a growing element array and its walk.
#include "text/ynk_font_path.h"

#include <cstdlib>

namespace {

// Stores one path element, doubling the array when it is full; every move, line, curve and close
// call goes through here. The first failed growth sets a flag that turns later appends into no-ops
// until the path is reset or freed, so a builder can check once at the end. Walking and measuring
// read the stored elements in order. The two matrix functions are independent of the path and
// change nothing.
void append(YNKFontPath *path, YNKPathVerb verb, int n, const double *xy) {
  if (path == nullptr || path->failed) return;
  if (path->count == path->capacity) {
    // Capacity goes 32, 64, 128 and so on, and reaches the limit of 2^24 exactly; the next
    // doubling is refused.
    uint32_t want = path->capacity == 0 ? 32 : path->capacity * 2;
    if (want > YNK_PATH_ELEMENTS_MAX) {
      path->failed = 1;
      return;
    }
    // When realloc fails the old block remains valid, so path->elements is replaced only after the
    // check and can still be freed.
    void *grown = std::realloc(path->elements, sizeof(YNKPathElement) * want);
    if (grown == nullptr) {
      path->failed = 1;
      return;
    }
    path->elements = static_cast<YNKPathElement *>(grown);
    path->capacity = want;
  }
  YNKPathElement &e = path->elements[path->count++];
  // The slot may hold an old element after a reset, or raw memory after growth, so it is cleared
  // to leave unused points at 0.
  e = YNKPathElement{};
  e.verb = verb;
  for (int i = 0; i < n; i++) e.points[i] = YNKPoint{xy[2 * i], xy[2 * i + 1]};
}

}  // namespace

YNKPoint ynk_matrix_apply(const YNKMatrix *m, YNKPoint p) {
  return YNKPoint{m->a * p.x + m->c * p.y + m->tx, m->b * p.x + m->d * p.y + m->ty};
}

YNKMatrix ynk_matrix_concat(const YNKMatrix *f, const YNKMatrix *s) {
  // Order matters: scaling by 2 and then moving by 10 takes x = 3 to 16, while the reverse order
  // gives 26.
  return YNKMatrix{s->a * f->a + s->c * f->b,  s->b * f->a + s->d * f->b,
                   s->a * f->c + s->c * f->d,  s->b * f->c + s->d * f->d,
                   s->a * f->tx + s->c * f->ty + s->tx, s->b * f->tx + s->d * f->ty + s->ty};
}

void ynk_font_path_move_to(YNKFontPath *path, double x, double y) {
  const double p[2] = {x, y};
  append(path, YNK_PATH_MOVE, 1, p);
}

void ynk_font_path_line_to(YNKFontPath *path, double x, double y) {
  const double p[2] = {x, y};
  append(path, YNK_PATH_LINE, 1, p);
}

void ynk_font_path_quad_to(YNKFontPath *path, double cx, double cy, double x, double y) {
  const double p[4] = {cx, cy, x, y};
  append(path, YNK_PATH_QUAD, 2, p);
}

void ynk_font_path_cubic_to(YNKFontPath *path, double c1x, double c1y, double c2x, double c2y, double x, double y) {
  const double p[6] = {c1x, c1y, c2x, c2y, x, y};
  append(path, YNK_PATH_CUBIC, 3, p);
}

void ynk_font_path_close(YNKFontPath *path) { append(path, YNK_PATH_CLOSE, 0, nullptr); }

void ynk_font_path_reset(YNKFontPath *path) {
  if (path == nullptr) return;
  // The array and its capacity stay, so a reused path need not allocate again.
  path->count = 0;
  path->failed = 0;
}

void ynk_font_path_free(YNKFontPath *path) {
  if (path == nullptr) return;
  std::free(path->elements);
  *path = YNKFontPath{};
}

void ynk_font_path_apply(const YNKFontPath *path, void *user, void (*fn)(void *, const YNKPathElement *)) {
  if (path == nullptr || fn == nullptr) return;
  for (uint32_t i = 0; i < path->count; i++) fn(user, &path->elements[i]);
}

int ynk_font_path_bounds(const YNKFontPath *path, double *min_x, double *min_y, double *max_x, double *max_y) {
  // Points per verb, indexed by the verb's value, so this must follow the order of YNKPathVerb.
  static const int used[] = {1, 1, 2, 3, 0};
  int any = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (path == nullptr) return 0;
  for (uint32_t i = 0; i < path->count; i++) {
    const YNKPathElement &e = path->elements[i];
    for (int k = 0; k < used[e.verb]; k++) {
      YNKPoint p = e.points[k];
      // The first point sets all four sides; otherwise the starting zeros would pull the origin
      // into the box.
      if (!any || p.x < x0) x0 = p.x;
      if (!any || p.y < y0) y0 = p.y;
      if (!any || p.x > x1) x1 = p.x;
      if (!any || p.y > y1) y1 = p.y;
      any = 1;
    }
  }
  if (!any) return 0;
  if (min_x) *min_x = x0;
  if (min_y) *min_y = y0;
  if (max_x) *max_x = x1;
  if (max_y) *max_y = y1;
  return 1;
}
