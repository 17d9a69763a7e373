// Node rest values, world transforms through the parent chain and hit tests.
#include "ui_scene/ynk_node.h"

#include <cmath>

namespace {

constexpr double HIT_MIN_DETERMINANT = 1e-12;  // flatter transforms cannot be inverted reliably

// Neutral start for the chain product: unit matrix, full alpha and white, so a root node's own
// values pass through unchanged.
void identity(YNKNodeWorld *w) {
  *w = YNKNodeWorld{};
  w->a = 1;
  w->d = 1;
  w->alpha = 1;
  w->red = 1;
  w->green = 1;
  w->blue = 1;
  w->hidden = 0;
}

bool finite_fields(const YNKNode *n) {
  const double fields[] = {n->x,     n->y,        n->scaleX, n->scaleY, n->rotation,
                           n->alpha, n->red,      n->green,  n->blue,   n->progress,
                           n->frame, n->width,    n->height, n->anchorX, n->anchorY};
  for (double f : fields)
    if (!std::isfinite(f)) return false;
  return true;
}

// NaN would slip through both comparisons, so finite_fields must run first.
double unit(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Only the matrix can overflow; the tints are products of values clamped to 0..1.
bool finite_world(const YNKNodeWorld *w) {
  return std::isfinite(w->a) && std::isfinite(w->b) && std::isfinite(w->c) && std::isfinite(w->d) &&
         std::isfinite(w->tx) && std::isfinite(w->ty);
}

}  // namespace

void ynk_node_init(YNKNode *node) {
  if (!node) return;
  *node = YNKNode{};
  node->scaleX = 1;
  node->scaleY = 1;
  node->alpha = 1;
  node->red = 1;
  node->green = 1;
  node->blue = 1;
  node->anchorX = 0.5;
  node->anchorY = 0.5;
  node->parent = nullptr;
  node->hidden = 0;
}

int ynk_node_world(const YNKNode *node, YNKNodeWorld *out) {
  if (!out) return 0;
  // Every later failure returns with *out still the identity, because the result is copied only
  // after the whole chain succeeds.
  identity(out);
  if (!node) return 0;
  const YNKNode *chain[YNK_NODE_MAX_CHAIN];
  int count = 0;
  for (const YNKNode *n = node; n; n = n->parent) {
    for (int i = 0; i < count; i++)
      if (chain[i] == n) return 0;  // a parent cycle
    // Tested before the write, so a chain of exactly YNK_NODE_MAX_CHAIN nodes still passes.
    if (count == YNK_NODE_MAX_CHAIN) return 0;
    chain[count++] = n;
  }
  YNKNodeWorld w;
  identity(&w);
  // The root was stored last, so counting down applies ancestors before descendants.
  for (int i = count - 1; i >= 0; i--) {
    const YNKNode *n = chain[i];
    if (!finite_fields(n)) return 0;
    // Degrees, negated: a rotation of 90 with scale 1 gives la = 0 and lb = -1, turning the box's
    // u axis towards negative y.
    double theta = -n->rotation * M_PI / 180.0;
    double cs = std::cos(theta), sn = std::sin(theta);
    double la = n->scaleX * cs, lb = n->scaleX * sn;
    double lc = -n->scaleY * sn, ld = n->scaleY * cs;
    double au = n->anchorX * n->width, av = n->anchorY * n->height;
    // Places the anchor, not the corner, at (x, y). With x 20, width 100, anchorX 0.5, scaleX 2
    // and no rotation, ltx is 20 - 100 = -80, and u = 50 maps back to 20.
    double ltx = n->x - (la * au + lc * av);
    double lty = n->y - (lb * au + ld * av);
    // Parent after local: the node's box goes through its own matrix first.
    YNKNodeWorld r = w;
    r.a = w.a * la + w.c * lb;
    r.b = w.b * la + w.d * lb;
    r.c = w.a * lc + w.c * ld;
    r.d = w.b * lc + w.d * ld;
    r.tx = w.a * ltx + w.c * lty + w.tx;
    r.ty = w.b * ltx + w.d * lty + w.ty;
    r.alpha = w.alpha * unit(n->alpha);
    r.red = w.red * unit(n->red);
    r.green = w.green * unit(n->green);
    r.blue = w.blue * unit(n->blue);
    r.hidden = w.hidden || n->hidden;
    if (!finite_world(&r)) return 0;  // finite fields can still overflow when multiplied
    w = r;
  }
  *out = w;
  return 1;
}

void ynk_node_point(const YNKNodeWorld *world, double u, double v, double *x, double *y) {
  if (!world) return;
  if (x) *x = world->a * u + world->c * v + world->tx;
  if (y) *y = world->b * u + world->d * v + world->ty;
}

int ynk_node_hit(const YNKNode *node, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return 0;
  YNKNodeWorld w;
  if (!ynk_node_world(node, &w)) return 0;
  if (w.hidden || w.alpha <= 0) return 0;
  double det = w.a * w.d - w.b * w.c;
  // The negated comparison also rejects a NaN determinant, which overflowing products can give.
  if (!(std::fabs(det) >= HIT_MIN_DETERMINANT)) return 0;
  // Inverts the matrix to bring the point into unscaled box units, so it compares directly with
  // width and height, edges included.
  double u = (w.d * (x - w.tx) - w.c * (y - w.ty)) / det;
  double v = (w.a * (y - w.ty) - w.b * (x - w.tx)) / det;
  return u >= 0 && u <= node->width && v >= 0 && v <= node->height;
}
