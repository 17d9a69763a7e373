// Glass, veils and edge fades of the UI host. Glass shows what lies under a named component of an
// instance blurred; a veil lays the whole frame drawn before an instance, blurred and darkened,
// under it. Both share nine slots and one capture and blur per frame, kept while nothing under
// the glass changes. Edge fades are gradient strips into the frame's backdrop. Main thread only.
#pragma once

#include <cstdint>

#include "ui_host/engine_ui_host.h"

// The largest blur radius a slot takes, in points: far beyond any frame, and small enough that
// the blur's reach (3.3 sigma plus 4 pixels) stays an ordinary int at every density and scale a
// frame can have.
constexpr double ENGINE_UI_GLASS_RADIUS_MAX = 4096.0;

// What engine_ui_host_glass_report fills.
struct EngineUiGlassReport {
  uint32_t blurs;             // blurs made
  uint32_t frames;            // frames whose glass pass reached its regions
  uint64_t captured_pixels;   // sum over all blurs of the regions' areas
  uint64_t blurred_pixels;    // sum over all blurs and passes of the areas worked at the deepest level
  double last_blur;           // milliseconds the last blur took
  uint32_t regions;           // region count of the last blur
  int32_t union_box[4];       // x, y, width, height of the union of the last blur's regions
  uint8_t reserved[4];
  uint64_t target_bytes;      // bytes of the glass targets; 0 while there is no capture target
};

// Shows the named component (1..63 bytes) of the instance as glass blurred by radius points; a
// radius of 0 takes that glass off (and answers 1 when there was none). 0 for a null host,
// handle 0, a bad name, a radius below 0, above ENGINE_UI_GLASS_RADIUS_MAX or not a number, or
// a new glass with all nine slots in use.
int engine_ui_host_glass(EngineUiHost *host, int64_t handle, const char *name, double radius);
// Lays a veil blurred by radius points and darkened by dim (0..1) under the instance; radius 0
// takes it off. 0 for a null host, handle 0, a radius or dim out of range, or a new veil with
// all nine slots in use.
int engine_ui_host_veil(EngineUiHost *host, int64_t handle, double radius, double dim);
// Blurs made and glass frames (either pointer may be null); 0 for a null host.
void engine_ui_host_glass_stats(const EngineUiHost *host, uint32_t *blurs, uint32_t *frames);
// Zeroes the report, then fills it from the host when there is one.
void engine_ui_host_glass_report(const EngineUiHost *host, EngineUiGlassReport *out);
// Adds fades into the backdrop at the start and end edges (lengths in points, each limited to
// the box) of the box x, y, width, height points to the current frame; horizontal fades run
// left to right, others top to bottom. Nothing for a null host or an empty box; a full draw list
// stops adding.
void engine_ui_host_edge_fade(EngineUiHost *host, int horizontal, double x, double y,
                              double width, double height, double start, double end);
