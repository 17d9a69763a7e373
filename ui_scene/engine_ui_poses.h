// Part poses: up to 32 top-level components of an instance posed on their own (offset, rotation,
// scale and alpha about an origin in fractions of the component's box), drawn over the
// instance's own pose without rendering it again. A pose is tied to its component by name and
// found again in the resolved document whenever the document's revision moves; a pose whose
// component left the document is dropped. Hit testing ignores poses. Main thread only.
#pragma once

#include <cstdint>

#include "ui_scene/engine_ui.h"

constexpr int ENGINE_UI_PART_POSES = 32;     // posed components of one instance
constexpr double ENGINE_UI_PART_ORIGIN = 10;  // magnitude of a pose origin, box fractions

// One posed component of an instance.
struct EngineUiPartPose {
  char name[64];      // the component's name, 1..63 bytes
  int32_t index;      // its place in the resolved document's top-level components; -1 not found
  uint64_t revision;  // the instance's document revision when index and box were found
  double box_x, box_y, box_width, box_height;  // the component's box, document points
  double x, y;         // offset in points, y up
  double rotation;     // degrees clockwise
  double scale_x, scale_y;
  double alpha;        // 0..1
  double origin_x, origin_y;  // turning point, fractions of the box from its top-left, y down
};

// Adds (defaults: no offset, rotation 0, scales 1, alpha 1, origin 0.5, 0.5) or updates the pose
// of the named top-level component and sets one property: "x", "y", "rotation", "scaleX",
// "scaleY", "alpha", "originX" or "originY". 0 with "unknown or released UI instance", "the
// backend draws no poses", the rule of names and values, "at most 32 components of an instance
// are posed on their own", the resolver's message, or "no component named ..." (the document's
// top level lacks it); err may be null.
int engine_ui_part(EngineUi *ui, EngineUiHandle handle, const char *name, const char *property,
                   char *err, double value);
// 1 and out = x, y, rotation, scaleX, scaleY, alpha of the first pose of that name; 0 for a null
// scene or name, an unknown handle or no such pose. Nothing is refreshed.
int engine_ui_part_pose(const EngineUi *ui, EngineUiHandle handle, const char *name,
                        double out[6]);
