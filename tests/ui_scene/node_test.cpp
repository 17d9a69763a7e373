// Nodes: rest values, world transforms through parents (anchor, scale, clockwise rotation with
// y up, colour factors, hidden), the refusals (null, cycles, long chains, non-finite values and
// overflow) and hit tests at the box's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ui_scene/ynk_node.h"

namespace {

// Checks the node functions on small chains built by hand. node_at resets a node and gives it a
// place and size, tests link nodes through parent, and ynk_node_world flattens the chain into one
// YNKNodeWorld that expect_point probes by mapping box points. A refusal must return 0, and
// expect_identity checks that the output then holds the identity instead of stale values. Hit
// tests take points in the space outside the topmost parent. Parents are plain pointers to locals
// or vector elements, so a parent has to outlive the calls made on its child.
YNKNode node_at(double x, double y, double w, double h) {
  YNKNode n;
  ynk_node_init(&n);
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  return n;
}

// The pair (u, v) is measured in box units from the box's origin corner, not as a fraction: in a
// 100 by 50 box the centre is (50, 25). The tolerance absorbs rounding, since a turn by 90 degrees
// does not give exact sines and cosines in doubles.
void expect_point(const YNKNodeWorld &w, double u, double v, double ex, double ey) {
  double x = 0, y = 0;
  ynk_node_point(&w, u, v, &x, &y);
  EXPECT_NEAR(x, ex, 1e-9) << "u " << u << " v " << v;
  EXPECT_NEAR(y, ey, 1e-9) << "u " << u << " v " << v;
}

// Compares exactly because the identity is made of 0s and 1s, which doubles hold without rounding.
// Calling it on a world that an earlier success filled shows that a refusal overwrites the output.
void expect_identity(const YNKNodeWorld &w) {
  EXPECT_EQ(w.a, 1);
  EXPECT_EQ(w.b, 0);
  EXPECT_EQ(w.c, 0);
  EXPECT_EQ(w.d, 1);
  EXPECT_EQ(w.tx, 0);
  EXPECT_EQ(w.ty, 0);
  EXPECT_EQ(w.alpha, 1);
  EXPECT_EQ(w.red, 1);
  EXPECT_EQ(w.green, 1);
  EXPECT_EQ(w.blue, 1);
  EXPECT_EQ(w.hidden, 0);
}

TEST(Node, InitSetsRestValues) {
  YNKNode n;
  // Filling the node with a non-zero pattern first makes a field that init forgets stand out; on
  // zeroed memory, a missed field with rest value 0 would pass unnoticed.
  std::memset(&n, 0x5A, sizeof n);
  ynk_node_init(&n);
  EXPECT_EQ(n.x, 0);
  EXPECT_EQ(n.y, 0);
  EXPECT_EQ(n.scaleX, 1);
  EXPECT_EQ(n.scaleY, 1);
  EXPECT_EQ(n.rotation, 0);
  EXPECT_EQ(n.alpha, 1);
  EXPECT_EQ(n.red, 1);
  EXPECT_EQ(n.green, 1);
  EXPECT_EQ(n.blue, 1);
  EXPECT_EQ(n.progress, 0);
  EXPECT_EQ(n.frame, 0);
  EXPECT_EQ(n.width, 0);
  EXPECT_EQ(n.height, 0);
  EXPECT_EQ(n.anchorX, 0.5);
  EXPECT_EQ(n.anchorY, 0.5);
  EXPECT_EQ(n.parent, nullptr);
  EXPECT_EQ(n.hidden, 0);
}

// One node alone: the anchor lands on (x, y); scale and clockwise rotation act about it.
TEST(NodeWorld, SingleNodeCorners) {
  // Each result is (point - anchor * size) * scale, turned, then moved by (x, y). For the first
  // case that is 0 - 0.5 * 100 + 10 = -40 and 0 - 0.5 * 50 + 20 = -5. A clockwise quarter turn
  // sends (p, q) to (q, -p), so about the centre (-50, -25) becomes (-25, 50).
  static const struct {
    const char *name;
    double x, y, sx, sy, rot, ax, ay;
    double u, v, ex, ey;  // a box point and where it lands
  } cases[] = {
      {"centre anchor, box origin", 10, 20, 1, 1, 0, 0.5, 0.5, 0, 0, -40, -5},
      {"centre anchor, anchor point", 10, 20, 1, 1, 0, 0.5, 0.5, 50, 25, 10, 20},
      {"corner anchor", 10, 20, 1, 1, 0, 0, 0, 100, 50, 110, 70},
      {"scaled about the anchor", 0, 0, 2, 3, 0, 0.5, 0.5, 100, 50, 100, 75},
      {"mirrored", 0, 0, -1, 1, 0, 0, 0, 100, 0, -100, 0},
      {"90 clockwise: u axis points down", 0, 0, 1, 1, 90, 0, 0, 100, 0, 0, -100},
      {"90 clockwise: v axis points right", 0, 0, 1, 1, 90, 0, 0, 0, 50, 50, 0},
      {"90 clockwise about the centre", 0, 0, 1, 1, 90, 0.5, 0.5, 0, 0, -25, 50},
      {"180 about the centre", 5, 5, 1, 1, 180, 0.5, 0.5, 0, 0, 55, 30},
      {"-90 is counter-clockwise", 0, 0, 1, 1, -90, 0, 0, 100, 0, 0, 100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKNode n = node_at(c.x, c.y, 100, 50);
    n.scaleX = c.sx;
    n.scaleY = c.sy;
    n.rotation = c.rot;
    n.anchorX = c.ax;
    n.anchorY = c.ay;
    YNKNodeWorld w;
    ASSERT_EQ(ynk_node_world(&n, &w), 1);
    expect_point(w, c.u, c.v, c.ex, c.ey);
  }
}

TEST(NodeWorld, ParentsApplyAfterTheChild) {
  YNKNode parent = node_at(100, 0, 0, 0);
  parent.scaleX = 2;
  parent.scaleY = 2;
  YNKNode child = node_at(10, 5, 0, 0);
  child.parent = &parent;
  YNKNodeWorld w;
  ASSERT_EQ(ynk_node_world(&child, &w), 1);
  // The child's offset is scaled by the parent before the parent's own move: 10 * 2 + 100 = 120
  // and 5 * 2 = 10. Applying the parent first would give another place.
  expect_point(w, 0, 0, 120, 10);
  expect_point(w, 1, 1, 122, 12);

  // A parent turned 90 clockwise carries its child's offset round with it.
  parent.scaleX = parent.scaleY = 1;
  parent.rotation = 90;
  child.x = 10;
  child.y = 0;
  ASSERT_EQ(ynk_node_world(&child, &w), 1);
  // The offset (10, 0) turns to (0, -10), and the parent's place (100, 0) is added after that.
  expect_point(w, 0, 0, 100, -10);

  // Three levels: a grandparent's translation reaches the grandchild.
  YNKNode top = node_at(-50, 7, 0, 0);
  parent.parent = &top;
  ASSERT_EQ(ynk_node_world(&child, &w), 1);
  expect_point(w, 0, 0, 50, -3);
  // The child's box anchor (width 20, centre) is placed on its position in the parent.
  child.width = 20;
  child.height = 0;
  ASSERT_EQ(ynk_node_world(&child, &w), 1);
  // With width 20 and anchor 0.5 the anchor sits at u = 10, so that point now lands where u = 0
  // landed before. A height of 0 leaves v without an anchor offset.
  expect_point(w, 10, 0, 50, -3);
}

TEST(NodeWorld, ColourFactorsMultiplyClampedAndHiddenSpreads) {
  YNKNode parent = node_at(0, 0, 0, 0);
  parent.alpha = 0.5;
  parent.red = 0.5;
  parent.green = 3;  // clamped to 1
  parent.blue = 0.25;
  YNKNode child = node_at(0, 0, 0, 0);
  child.parent = &parent;
  child.alpha = 2;    // clamped to 1
  child.red = -1;     // clamped to 0
  child.green = 0.5;
  child.blue = 0.5;
  YNKNodeWorld w;
  ASSERT_EQ(ynk_node_world(&child, &w), 1);
  // Each node's factor is clamped to 0..1 before it is multiplied. Green shows the difference: 1 *
  // 0.5 = 0.5, while the raw 3 * 0.5 = 1.5 would end at 1 if only the product were clamped.
  EXPECT_EQ(w.alpha, 0.5);
  EXPECT_EQ(w.red, 0);
  EXPECT_EQ(w.green, 0.5);
  EXPECT_EQ(w.blue, 0.125);
  EXPECT_EQ(w.hidden, 0);
  // Hiding the parent is not a refusal: the call still succeeds, and the child reports hidden
  // although its own flag stays 0.
  parent.hidden = 1;
  ASSERT_EQ(ynk_node_world(&child, &w), 1);
  EXPECT_EQ(w.hidden, 1);
}

TEST(NodeWorld, ChainOf64ResolvesAnd65Refuses) {
  // The vector gets its full size at once because the nodes point at each other; growing it later
  // could move them and leave the parent pointers dangling. Element 0 is the deepest child and the
  // last element is the root.
  std::vector<YNKNode> chain(65);
  for (size_t i = 0; i < chain.size(); i++) {
    chain[i] = node_at(1, 0, 0, 0);
    chain[i].parent = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
  }
  YNKNodeWorld w;
  // chain[1] has 63 ancestors: 64 nodes.
  ASSERT_EQ(ynk_node_world(&chain[1], &w), 1);
  // Every node adds 1 to x, so the sum of 64 also proves that no level was skipped.
  expect_point(w, 0, 0, 64, 0);
  EXPECT_EQ(ynk_node_world(&chain[0], &w), 0);
  expect_identity(w);
  // The 65 offsets would add up to (65, 0), right on this node's empty box, so the miss comes from
  // the refused chain and not from the point.
  EXPECT_EQ(ynk_node_hit(&chain[0], 65, 0), 0);
}

TEST(NodeWorld, Refusals) {
  YNKNodeWorld w;
  EXPECT_EQ(ynk_node_world(nullptr, &w), 0);
  expect_identity(w);

  // Two nodes that are each other's parent have no root, so the walk has to stop by itself; below,
  // a node that is its own parent is the shortest such loop.
  YNKNode a = node_at(3, 4, 10, 10), b = node_at(5, 6, 10, 10);
  a.parent = &b;
  b.parent = &a;
  EXPECT_EQ(ynk_node_world(&a, &w), 0);
  expect_identity(w);
  EXPECT_EQ(ynk_node_hit(&a, 3, 4), 0);
  a.parent = &a;
  EXPECT_EQ(ynk_node_world(&a, &w), 0);

  // Every field, on the node or an ancestor, must be finite.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Pointers to members let one loop damage each field in turn. A new numeric field of the node
  // has to be added here to be covered.
  double YNKNode::*const fields[] = {&YNKNode::x,      &YNKNode::y,       &YNKNode::scaleX,  &YNKNode::scaleY,
                                     &YNKNode::rotation, &YNKNode::alpha, &YNKNode::red,     &YNKNode::green,
                                     &YNKNode::blue,   &YNKNode::progress, &YNKNode::frame,  &YNKNode::width,
                                     &YNKNode::height, &YNKNode::anchorX, &YNKNode::anchorY};
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
    SCOPED_TRACE(i);
    YNKNode parent = node_at(0, 0, 10, 10);
    YNKNode child = node_at(0, 0, 10, 10);
    child.parent = &parent;
    parent.*fields[i] = nan;
    EXPECT_EQ(ynk_node_world(&child, &w), 0);
    // The parent gets a finite value back before the child is damaged, so the second refusal can
    // only come from the child's infinity.
    parent.*fields[i] = 0.5;
    child.*fields[i] = -inf;
    EXPECT_EQ(ynk_node_world(&child, &w), 0);
    expect_identity(w);
  }

  // Finite factors whose product overflows refuse rather than give an infinite transform.
  YNKNode big = node_at(0, 0, 0, 0);
  big.scaleX = big.scaleY = 1e200;
  YNKNode bigger = node_at(0, 0, 0, 0);
  bigger.scaleX = bigger.scaleY = 1e200;
  bigger.parent = &big;
  // 1e200 * 1e200 is 1e400, beyond the largest double of about 1.8e308. The parent alone stays in
  // range and resolves.
  EXPECT_EQ(ynk_node_world(&bigger, &w), 0);
  EXPECT_EQ(ynk_node_world(&big, &w), 1);
}

TEST(NodeHit, BoxEdgesAndRefusals) {
  YNKNode n = node_at(0, 0, 100, 50);
  // With the anchor at the corner, box units and outer coordinates coincide, so the points in the
  // table can be read directly against 0..100 and 0..50. The edges themselves count as hits.
  n.anchorX = n.anchorY = 0;
  static const struct {
    const char *name;
    double x, y;
    int hit;
  } points[] = {
      {"origin corner", 0, 0, 1},       {"far corner", 100, 50, 1},   {"inside", 50, 25, 1},
      {"right of the edge", 100.0001, 0, 0}, {"left of the edge", -0.0001, 10, 0},
      {"above", 10, 50.0001, 0},        {"below", 10, -0.0001, 0},
      {"NaN", std::nan(""), 0, 0},      {"infinite", 0, HUGE_VAL, 0},
  };
  for (const auto &p : points) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(ynk_node_hit(&n, p.x, p.y), p.hit);
  }

  // Rotated 90 clockwise about its corner, the box spans x 0..50 and y -100..0.
  n.rotation = 90;
  // Undoing the turn takes (25, -50) to u = 50, v = 25, inside the box, and (25, 50) to u = -50,
  // outside it.
  EXPECT_EQ(ynk_node_hit(&n, 25, -50), 1);
  EXPECT_EQ(ynk_node_hit(&n, 25, 50), 0);
  n.rotation = 0;

  YNKNode parent = node_at(0, 0, 0, 0);
  n.parent = &parent;
  parent.x = 1000;
  // The point is given in outer coordinates: with the parent at 1000, x = 50 is u = -950 while x =
  // 1050 is u = 50.
  EXPECT_EQ(ynk_node_hit(&n, 50, 25), 0);
  EXPECT_EQ(ynk_node_hit(&n, 1050, 25), 1);
  // A hidden or fully transparent ancestor takes its children out of hit testing. Each switch is
  // put back before the next one, so each miss has a single cause.
  parent.hidden = 1;
  EXPECT_EQ(ynk_node_hit(&n, 1050, 25), 0);
  parent.hidden = 0;
  parent.alpha = 0;
  EXPECT_EQ(ynk_node_hit(&n, 1050, 25), 0);
  parent.alpha = 1;
  n.scaleY = 1e-13;  // flattened: no inverse
  // The point (1000, 0) is the box's own corner and would count as an edge hit, so the miss is due
  // to the flattened scale alone.
  EXPECT_EQ(ynk_node_hit(&n, 1000, 0), 0);
  n.scaleY = 0;
  EXPECT_EQ(ynk_node_hit(&n, 1000, 0), 0);
  EXPECT_EQ(ynk_node_hit(nullptr, 0, 0), 0);
}

}  // namespace
