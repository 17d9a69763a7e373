// The scene's 2-D node: eleven animatable channels (x, y, scaleX, scaleY, rotation, alpha, red,
// green, blue, progress, frame), a box with an anchor, an optional parent and a hidden flag.
// Coordinates are points with y up; rotation is in degrees, positive clockwise. A node resolves
// through at most 63 ancestors into a world transform; nothing here allocates.
#pragma once

#include <cstdint>

constexpr int YNK_NODE_CHANNELS = 11;   // animatable channels, indexed as the fields below
constexpr int YNK_NODE_MAX_CHAIN = 64;  // a node and its ancestors: deeper chains do not resolve

// Channel indexes; channel masks use bit i for channel i.
enum YNKNodeChannel : int32_t {
  YNK_CHANNEL_X = 0,
  YNK_CHANNEL_Y = 1,
  YNK_CHANNEL_SCALE_X = 2,
  YNK_CHANNEL_SCALE_Y = 3,
  YNK_CHANNEL_ROTATION = 4,
  YNK_CHANNEL_ALPHA = 5,
  YNK_CHANNEL_RED = 6,
  YNK_CHANNEL_GREEN = 7,
  YNK_CHANNEL_BLUE = 8,
  YNK_CHANNEL_PROGRESS = 9,
  YNK_CHANNEL_FRAME = 10,
};

struct YNKNode {
  double x;         // channel 0: anchor position, points
  double y;         // channel 1: anchor position, points, y up
  double scaleX;    // channel 2: negative mirrors
  double scaleY;    // channel 3
  double rotation;  // channel 4: degrees, clockwise
  double alpha;     // channel 5: opacity factor (clamped to 0..1 when resolved)
  double red;       // channel 6: colour factors (clamped to 0..1 when resolved)
  double green;     // channel 7
  double blue;      // channel 8
  double progress;  // channel 9: free value for the owner
  double frame;     // channel 10: frame number for the owner
  double width;     // box size, points
  double height;
  double anchorX;   // anchor inside the box, fraction of width
  double anchorY;   // anchor inside the box, fraction of height
  const YNKNode *parent;  // not owned; null for a top node
  int32_t hidden;
};

// A node resolved through its parents: (u, v) of the node's box maps to
// (a·u + c·v + tx, b·u + d·v + ty); colour factors are multiplied down the chain.
struct YNKNodeWorld {
  double a, b, c, d, tx, ty;
  double alpha, red, green, blue;
  int32_t hidden;
};

// Sets every field to its rest value: position 0, scales 1, rotation 0, colour factors 1,
// progress and frame 0, an empty box anchored at its centre, no parent, shown.
void ynk_node_init(YNKNode *node);

// Resolves node through its parents into *out. 1 on success; 0 (and the identity with colour
// factors 1, not hidden, in *out) for a null node, a parent cycle, a chain of more than 64 nodes,
// a non-finite field anywhere on the chain or a non-finite result. out must not be null.
int ynk_node_world(const YNKNode *node, YNKNodeWorld *out);

// Maps the point (u, v) of the node's box through a resolved world transform.
void ynk_node_point(const YNKNodeWorld *world, double u, double v, double *x, double *y);

// 1 when the world point (x, y) lies inside the node's box, edges included. No hit for a
// non-finite point, a node that does not resolve, a hidden or transparent world or a
// transform that is (nearly) singular.
int ynk_node_hit(const YNKNode *node, double x, double y);
