// The scroll viewport family: a flow places a viewport, opens it over content of a given length
// (`ui.scroll.begin`, or `ui.scroll.open` with the box of a scroll design), draws the content
// shifted by the offset while the host clips, and closes it with `ui.scroll.end`. The host feeds
// pointer events to engine_scroll_pointer (drags scroll, a short press and release is a tap) and
// asks engine_scroll_fades how far to fade the edges. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "documents/quorl_ui_scroll.h"
#include "flow/quorl_value.h"

constexpr size_t ENGINE_SCROLL_FUNCTIONS = 7;      // position, begin, end, offset, hit, style, open
constexpr size_t ENGINE_SCROLL_NAME_SIZE = 256;    // a design name: 1..255 bytes and a NUL
constexpr int32_t ENGINE_SCROLL_SIDE = 16384;      // largest viewport coordinate or size, points
constexpr int32_t ENGINE_SCROLL_CONTENT = 1000000; // largest content length, points
constexpr int32_t ENGINE_SCROLL_FADE = 4096;       // largest edge fade, points
constexpr double ENGINE_SCROLL_TAP = 6;            // a release that dragged less than this is a tap
constexpr int64_t ENGINE_SCROLL_ROWS = 1000000;    // largest row index ui.scroll.hit takes

enum : uint32_t {
  ENGINE_SCROLL_PRESS = 1,
  ENGINE_SCROLL_DRAG = 2,
  ENGINE_SCROLL_RELEASE = 3,
  ENGINE_SCROLL_CANCEL = 5,
};

// A plain record the host fills (the two user pointers and the callbacks) and owns, leaving the
// rest zero: axis down, nothing open, offset 0. The viewport functions update the state fields.
struct EngineScroll {
  void *clip_user;    // handed first to clip
  void *loader_user;  // handed first to load_design
  // Reads the document that holds the scroll design called name: bytes allocated with malloc
  // (the viewport frees them) and their count in *length, or null when missing. Optional.
  char *(*load_design)(void *loader_user, const char *name, size_t *length);
  // on = 1 clips to the box with the content scrolled by offset points; on = 0 restores drawing
  // without the clip (the other values are 0). Nonzero on success. Required.
  int (*clip)(void *clip_user, int on, int x, int y, int width, int height, double offset);

  double offset;         // points scrolled, 0..max(content - extent, 0)
  double last_x, last_y; // the pointer's last point in a press or drag
  double drag_distance;  // length of the pointer's path since the press
  double tap_position;   // where the last release lies in content coordinates along the axis
  int32_t viewport_x, viewport_y;           // top left, 0..16384
  int32_t viewport_width, viewport_height;  // 1..16384 once set
  int32_t content_length;                   // 0..1000000
  uint32_t dragging;  // a press inside the viewport is being dragged
  uint32_t tapped;    // the last release was a tap inside the viewport
  uint32_t open;      // a clip is active (after begin or open, until end)
  QuorlScrollDesign design;                  // the last loaded design
  char design_name[ENGINE_SCROLL_NAME_SIZE]; // the name it was loaded from; "" when none
  uint32_t axis;  // 0 down (vertical), 1 across (horizontal)
  int32_t fade;   // edge fade, 0..4096 points
};

// Fills out[0..7) with the seven `ui.scroll.*` descriptors, the record as their user data: 7;
// 0 when either argument is null or the clip callback is missing.
size_t engine_scroll_functions(EngineScroll *scroll, QuorlHostFunction *out);

// Feeds one pointer event (ENGINE_SCROLL_PRESS, DRAG, RELEASE or CANCEL): 1 when it was a release
// that made a tap, else 0. Other phases, points that are not finite and a null record are ignored.
int engine_scroll_pointer(EngineScroll *scroll, uint32_t phase, double x, double y);

// The fade widths in points for the edge the content has scrolled past (leading) and for the edge
// with more content beyond it (trailing). Does nothing when any argument is null.
void engine_scroll_fades(const EngineScroll *scroll, double *leading, double *trailing);

// Ends any drag and forgets the tap; null is ignored.
void engine_scroll_cancel(EngineScroll *scroll);

// Forgets the remembered design name so the next ui.scroll.open loads afresh: 1; 0 while a clip
// is open or for null.
int engine_scroll_invalidate_design(EngineScroll *scroll);
