// Presses, drags, releases and wheel turns inside the UI host, and the scroll views that move
// groups of instances inside a clipped viewport.
#include "ui_host/engine_ui_host_pointer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "platform/quorl_input.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_fields_internal.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_pane.h"
#include "ui_scene/engine_ui_text.h"

// Turns pointer phases and wheel turns into scrolling, dragging, resizing, caret moves and
// callbacks. A press is offered to the scroll views, then to widgets, fields, resizable edges, the
// press hook and plain dragging, and the first taker wins. The taker is recorded in the host, and
// later moves follow that record until phase 3 or 5 ends it, so a press has to come before its
// moves. Wheel turns keep no record: they try widgets, multiline fields, panes and scroll views in
// turn, and a target already at its end lets the turn through.
static_assert(ENGINE_UI_HOST_SCROLL_MEMBERS_MAX == ENGINE_UI_HOST_SCROLL_MEMBERS,
              "the record holds every member a view may have");

namespace {

constexpr double THUMB_INSET = 4;   // the track starts and ends this far inside the viewport
constexpr double THUMB_MIN = 28;    // points of the shortest thumb
constexpr double THUMB_WIDTH = 4;
constexpr double THUMB_OUTSIDE = 7;  // the thumb's inner side from the viewport edge
// Slack for rounding: an offset this close to its end counts as there, so the wheel turn can pass
// to an outer target.
constexpr double MOVE_EPSILON = 1e-9;

constexpr int AXIS_CONTENT = 0;
constexpr int AXIS_HORIZONTAL = 1;
constexpr int AXIS_VERTICAL = 2;

constexpr int EDGE_LEFT = ENGINE_UI_HOST_EDGE_LEFT, EDGE_TOP = ENGINE_UI_HOST_EDGE_TOP;

// The low limit is tested first and wins if the limits cross. NaN fails both tests and comes back
// unchanged.
double clamp(double v, double low, double high) { return v < low ? low : (v > high ? high : v); }

// Thumb length on a track t for a range r (both positive).
double thumb_length(double r, double t) {
  // The thumb takes the share of the track that the visible part has of the content: range 192 on
  // track 192 gives 96. Range 900 on track 100 gives 10, raised to 28, and a track of 20 caps it
  // at 20.
  double length = t * t / (r + t);
  if (length < THUMB_MIN) length = THUMB_MIN;
  return length < t ? length : t;
}

// The address of the state identifies a view. Passing null finds the first free slot, since free
// slots hold a null state.
int view_index(const EngineUiHost *h, const EngineUiHostScrollState *state) {
  for (int i = 0; i < ENGINE_UI_HOST_SCROLL_VIEWS; i++)
    if (h->scroll_views[i].state == state) return i;
  return -1;
}

// Clamps and applies new offsets, moving every instance by the change.
void scroll_move(EngineUiHost *h, EngineUiHostScrollView *v, double x, double y) {
  EngineUiHostScrollState *s = v->state;
  double nx = clamp(x, 0, s->range_x), ny = clamp(y, 0, s->range_y);
  // Old minus new, because content moves against the offset: going from 10 to 30 shifts the
  // instances by -20.
  double dx = s->offset_x - nx, dy = s->offset_y - ny;
  s->offset_x = nx;
  s->offset_y = ny;
  if (dx == 0 && dy == 0) return;
  char err[QUORL_MESSAGE_SIZE];
  for (int i = 0; i < v->count; i++) {
    double px, py;
    // A member whose position cannot be read is skipped and the others still move.
    if (!engine_ui_position(h->scene, v->instances[i], &px, &py)) continue;
    engine_ui_place(h->scene, v->instances[i], err, px + dx, py + dy);
  }
}

// The scroll view under a point: the last registered that holds it, can scroll and holds the
// hit instance (or, over nothing, has the point in a thumb band); -1 none.
int scroll_at(EngineUiHost *h, double x, double y) {
  EngineUiHandle hit = engine_ui_hit(h->scene, x, y);
  for (int i = ENGINE_UI_HOST_SCROLL_VIEWS - 1; i >= 0; i--) {
    const EngineUiHostScrollView &v = h->scroll_views[i];
    if (!v.state) continue;
    double left = v.viewport[0], top = v.viewport[1];
    double right = left + v.viewport[2], bottom = top + v.viewport[3];
    // The right and bottom sides are excluded, so viewports that touch never both claim a point.
    if (x < left || x >= right || y < top || y >= bottom) continue;
    if (v.state->range_x == 0 && v.state->range_y == 0) continue;
    if (hit) {
      // The hit has to be a member itself, so a foreign instance lying over the viewport keeps the
      // view from reacting, even in its thumb band.
      for (int k = 0; k < v.count; k++)
        if (v.instances[k] == hit) return i;
    } else if ((x >= right - ENGINE_UI_HOST_THUMB_BAND && v.state->range_y > 0) ||
               (y >= bottom - ENGINE_UI_HOST_THUMB_BAND && v.state->range_x > 0)) {
      return i;
    }
  }
  return -1;
}

// Moves a field's caret (extend: the selection's end) to the view point; without the
// caret_at_point hook, or when anything fails, the caret stays.
void place_caret(EngineUiHost *h, EngineUiHostField *f, int extend, double x, double y) {
  // Dropped before the early returns, so it is reset even when the caret stays.
  f->preferred_x = NAN;
  if (!h->config.caret_at_point) return;
  double lx, ly;
  // The hook works in the instance's own coordinates, so the view point is converted first.
  if (!engine_ui_local_point(h->scene, f->instance, &lx, &ly, x, y)) return;
  // The resolved document belongs to this function and is freed as soon as the hook has used it.
  char *doc = engine_ui_resolved(h->scene, f->instance);
  if (!doc) return;
  QuorlTextfieldView view;
  quorl_textfield_view(f->model, &view);
  int offset = 0;
  char err[QUORL_MESSAGE_SIZE];
  int ok = h->config.caret_at_point(doc, std::strlen(doc), f->component, view.text, &offset, err, lx, ly);
  std::free(doc);
  if (!ok) return;
  int moved = extend ? quorl_textfield_select_to(f->model, offset) : quorl_textfield_caret_at(f->model, offset);
  if (moved) engine_ui_host_field_refresh(h, f);
}

void widget_pointer(EngineUiHost *h, int slot, int phase, double x, double y) {
  const EngineUiHostWidget &w = h->widgets[slot];
  // The hit test is made for the press alone; moves and releases pass hit 0 and an empty name, so
  // a widget must remember what it was pressed on.
  if (w.widget_class && w.widget_class->pointer) w.widget_class->pointer(h, w.state, phase, 0, "", x, y);
}

void press(EngineUiHost *h, double x, double y) {
  // Clears what an earlier press left behind in case its release never arrived.
  h->resize_instance = 0;
  h->dragged = 0;
  h->pressed_field = 0;
  h->active_widget = 0;
  char name[ENGINE_UI_HOST_NAME] = "";
  EngineUiHandle hit = engine_ui_hit_name(h->scene, name, x, y);
  for (int i = 0; i < ENGINE_UI_HOST_WIDGETS; i++) {
    const EngineUiHostWidget &w = h->widgets[i];
    if (!w.widget_class || !w.widget_class->pointer) continue;
    // Widgets are asked in slot order, even when nothing was hit, so one can take a press on the
    // empty canvas. A nonzero result claims the press.
    if (w.widget_class->pointer(h, w.state, 1, hit, name, x, y)) {
      // Stored plus one so that 0 can mean no widget: slot 0 is kept as 1, and the move and
      // release code subtracts it again.
      h->active_widget = i + 1;
      return;
    }
  }
  if (!hit) return;
  if (engine_ui_host_field_of(h, hit)) {
    engine_ui_host_focus(h, hit);
    quorl_input_touched(h->input);
    // The field is looked up again after the focus call instead of trusting a pointer from before
    // it.
    if (EngineUiHostField *f = engine_ui_host_field_of(h, hit)) place_caret(h, f, 0, x, y);
    // Makes the following moves extend the selection from the caret just placed.
    h->pressed_field = hit;
    return;
  }
  // Resizing, dragging and raising act on the root, so pressing a child moves the whole group.
  EngineUiHandle target = engine_ui_root(h->scene, hit);
  if (!target) target = hit;
  char err[QUORL_MESSAGE_SIZE];
  double bounds[4];
  // Edges come before the press hook, so a component inside the edge band starts a resize instead
  // of a click.
  if (int edges = engine_ui_host_edges_at(h, target, bounds, x, y)) {
    h->resize_instance = target;
    h->resize_edges = edges;
    h->resize_press_x = x;
    h->resize_press_y = y;
    std::memcpy(h->resize_bounds, bounds, sizeof bounds);
    // The starting size is stored rounded, so moves that do not change the rounded size cost no
    // scene call.
    h->resize_last[0] = static_cast<int32_t>(std::lround(bounds[2]));
    h->resize_last[1] = static_cast<int32_t>(std::lround(bounds[3]));
    engine_ui_raise(h->scene, target, err);
    return;
  }
  // The hook gets the instance that was hit, not its root, and a nonzero result keeps the press
  // from becoming a drag.
  if (name[0] && h->config.press && h->config.press(h->config.user, h, hit, name)) {
    engine_ui_raise(h->scene, target, err);
    return;
  }
  // Tested this late so that fields and components of a pinned instance still react.
  if (engine_ui_host_is_pinned(h, target)) return;
  double px, py;
  if (!engine_ui_position(h->scene, target, &px, &py)) return;
  h->dragged = target;
  // The grab point keeps the instance from jumping to the pointer: pressed at 130 on an instance
  // at 100 the grab is 30, and a move to 150 places it at 120.
  h->grab_x = x - px;
  h->grab_y = y - py;
  engine_ui_raise(h->scene, target, err);
}

// One side of a resize: limited to min..4096 and rounded, halves away from zero.
int32_t resized_side(double side, double minimum) {
  side = clamp(side, minimum, ENGINE_UI_HOST_RESIZE_MAX);
  // Needed when the minimum is above the maximum: for side 3000 and minimum 5000 the clamp returns
  // 5000, and this brings it to 4096.
  if (side > ENGINE_UI_HOST_RESIZE_MAX) side = ENGINE_UI_HOST_RESIZE_MAX;
  return static_cast<int32_t>(std::lround(side));
}

void resize_drag(EngineUiHost *h, double x, double y) {
  double min_width, min_height;
  // Read again on each move, so a minimum changed during the drag applies, and an instance no
  // longer resizable ends it.
  if (!engine_ui_host_resize_minimum(h, h->resize_instance, &min_width, &min_height)) {
    h->resize_instance = 0;
    return;
  }
  // Measured from the press and not from the last move, so rounding and limits do not add up over
  // a long drag.
  double dx = x - h->resize_press_x, dy = y - h->resize_press_y;
  const double *b = h->resize_bounds;
  int edges = h->resize_edges;
  double width = b[2], height = b[3];
  // The left side grows as the pointer goes left, hence the minus. If a narrow instance gave both
  // flags, left wins.
  if (edges & EDGE_LEFT) {
    width = b[2] - dx;
  } else if (edges & ENGINE_UI_HOST_EDGE_RIGHT) {
    width = b[2] + dx;
  }
  if (edges & EDGE_TOP) {
    height = b[3] - dy;
  } else if (edges & ENGINE_UI_HOST_EDGE_BOTTOM) {
    height = b[3] + dy;
  }
  int32_t w = resized_side(width, min_width), hgt = resized_side(height, min_height);
  if (w == h->resize_last[0] && hgt == h->resize_last[1]) return;
  char err[QUORL_MESSAGE_SIZE];
  EngineUiHandle target = h->resize_instance;
  if (!engine_ui_size(h->scene, target, w, hgt, err)) return;
  // Stored only after the scene accepted the size, so a refused one is tried again on the next
  // move.
  h->resize_last[0] = w;
  h->resize_last[1] = hgt;
  if (!(edges & (EDGE_LEFT | EDGE_TOP))) return;
  double px, py;
  if (!engine_ui_position(h->scene, target, &px, &py)) return;
  // Keeps the opposite side in place, using the limited size and not the pointer: x 100, width 300
  // and a left edge dragged 50 to the right give width 250 and x 150, so the right side stays at
  // 400.
  if (edges & EDGE_LEFT) px = b[0] + b[2] - w;
  if (edges & EDGE_TOP) py = b[1] + b[3] - hgt;
  engine_ui_place(h->scene, target, err, px, py);
}

// The press order without scroll views.
void pointer_do(EngineUiHost *h, int phase, double x, double y) {
  switch (phase) {
    case 1:
      press(h, x, y);
      return;
    case 2: {
      // A widget that claimed the press gets the moves alone.
      if (h->active_widget) {
        widget_pointer(h, h->active_widget - 1, 2, x, y);
        return;
      }
      if (h->resize_instance) {
        resize_drag(h, x, y);
        return;
      }
      char err[QUORL_MESSAGE_SIZE];
      if (h->dragged) engine_ui_place(h->scene, h->dragged, err, x - h->grab_x, y - h->grab_y);
      // If the focus has gone elsewhere since the press, the selection is no longer extended.
      if (h->pressed_field && h->pressed_field == h->focused) {
        if (EngineUiHostField *f = engine_ui_host_field_of(h, h->pressed_field)) place_caret(h, f, 1, x, y);
      }
      return;
    }
    case 3:
    case 5: {
      h->resize_instance = 0;
      h->dragged = 0;
      h->pressed_field = 0;
      // Copied first, because the record is cleared before the widget's callback runs. The phase
      // is passed on so the widget can tell 3 from 5.
      int active = h->active_widget;
      h->active_widget = 0;
      if (active) widget_pointer(h, active - 1, phase, x, y);
      return;
    }
    default:
      return;
  }
}

void scroll_drag(EngineUiHost *h, double x, double y) {
  EngineUiHostScrollView *v = &h->scroll_views[h->scroll_pressed];
  EngineUiHostScrollState *s = v->state;
  if (!h->scroll_moved) {
    // Small wobbles stay a click. The last point is not advanced here, so the first real move
    // covers the whole distance from the press.
    if (std::hypot(x - h->scroll_press_x, y - h->scroll_press_y) < ENGINE_UI_HOST_DRAG_START) return;
    h->scroll_moved = 1;
  }
  if (h->scroll_axis == AXIS_CONTENT) {
    double dx = h->scroll_last_x - x, dy = h->scroll_last_y - y;
    char name[ENGINE_UI_HOST_NAME] = "";
    EngineUiHandle hit = engine_ui_hit_name(h->scene, name, h->scroll_press_x, h->scroll_press_y);
    EngineUiHostField *f = engine_ui_host_field_of(h, hit);
    // A multiline field under the press point gets the vertical move first; when its paragraph
    // cannot go further the view scrolls instead.
    if (!(f && f->multiline && engine_ui_host_scroll_paragraph(h, f->instance, f->component, dy)))
      scroll_move(h, v, s->offset_x + dx, s->offset_y + dy);
  } else {
    bool horizontal = h->scroll_axis == AXIS_HORIZONTAL;
    double range = horizontal ? s->range_x : s->range_y;
    double track = (horizontal ? v->viewport[2] : v->viewport[3]) - 2 * THUMB_INSET;
    if (range > 0 && track > 0) {
      double travel = track - thumb_length(range, track);
      // A thumb that fills its track has no travel, and dividing by it would fail.
      if (travel > 0) {
        if (horizontal) {
          scroll_move(h, v, s->offset_x + range * (x - h->scroll_last_x) / travel, s->offset_y);
        } else {
          // Pointer distance is scaled so the thumb stays under the pointer: with range 192, track
          // 192 and thumb 96 the travel is 96, so 10 points of pointer scroll 20 points of
          // content.
          scroll_move(h, v, s->offset_x, s->offset_y + range * (y - h->scroll_last_y) / travel);
        }
      }
    }
  }
  h->scroll_last_x = x;
  h->scroll_last_y = y;
}

}  // namespace

int engine_ui_host_scroll_paragraph(EngineUiHost *h, EngineUiHandle instance,
                                    const char *component, double delta) {
  double scroll, range;
  if (!engine_ui_host_text_view(h, instance, component, &scroll, &range) || range <= 0) return 0;
  double next = clamp(scroll + delta, 0, range);
  // Reports 0 when already at the end, which is how callers know to offer the movement to the next
  // target.
  if (next == scroll) return 0;
  char err[QUORL_MESSAGE_SIZE];
  return engine_ui_scroll_text(h->scene, instance, component, err, next) ? 1 : 0;
}

int engine_ui_host_scroll_view(EngineUiHost *host, EngineUiHostScrollState *state,
                               const double viewport[4], const EngineUiHandle *instances, int count,
                               char *err) {
  EngineUiHost *h = host;
  if (!h || !state || count < 0 || count > ENGINE_UI_HOST_SCROLL_MEMBERS ||
      (count > 0 && (!viewport || !instances)))
    return quorl_message_fail(err, "invalid scroll view");
  int index = view_index(h, state);
  // A count of 0 removes the view, and succeeds for a state that was never registered. A drag on
  // it must end first, or the next move would use the null state of the emptied slot.
  if (count == 0) {
    if (index >= 0) {
      if (h->scroll_pressed == index) h->scroll_pressed = -1;
      h->scroll_views[index] = EngineUiHostScrollView{};
    }
    return 1;
  }
  // A known state reuses its slot, so calling again updates the view.
  if (index < 0) index = view_index(h, nullptr);
  // Offsets that are not finite are refused because the clamp lets NaN through and would move the
  // members to it.
  if (index < 0 || !std::isfinite(state->offset_x) || !std::isfinite(state->offset_y))
    return quorl_message_fail(err, "scroll view capacity or offsets");
  double vx = viewport[0], vy = viewport[1], vw = viewport[2], vh = viewport[3];
  if (!std::isfinite(vx) || !std::isfinite(vy) || !std::isfinite(vw) || !std::isfinite(vh) || !(vw > 0) ||
      !(vh > 0))
    return quorl_message_fail(err, "scroll view needs a positive viewport");
  // Starting from the viewport size keeps the ranges at 0 when the content fits.
  double right = vw, bottom = vh;
  for (int i = 0; i < count; i++) {
    double px, py, cw, ch;
    if (!engine_ui_position(h->scene, instances[i], &px, &py) ||
        !engine_ui_content_size(h->scene, instances[i], &cw, &ch))
      return quorl_message_fail(err, "scroll content cannot be measured");
    // Adding the offset undoes the shift the view has already applied.
    right = std::fmax(right, px + state->offset_x - vx + cw);
    // With viewport top 100, offset 50 and a member at 350 that is 200 high, the bottom is 350 +
    // 50 - 100 + 200 = 500; a viewport 300 high then has a range of 200.
    bottom = std::fmax(bottom, py + state->offset_y - vy + ch);
  }
  // Nothing is stored until each member has been measured, so a failure leaves an earlier
  // registration as it was.
  EngineUiHostScrollView *v = &h->scroll_views[index];
  v->state = state;
  std::memcpy(v->viewport, viewport, sizeof v->viewport);
  std::memcpy(v->instances, instances, sizeof(EngineUiHandle) * static_cast<size_t>(count));
  v->count = count;
  state->range_x = std::fmax(right - vw, 0);
  state->range_y = std::fmax(bottom - vh, 0);
  // Pulls the offset back when the content shrank: offset 200 with a new range of 150 moves the
  // members down by 50. Members must already stand where the state's offset puts them.
  scroll_move(h, v, state->offset_x, state->offset_y);
  for (int i = 0; i < count; i++) engine_ui_clip(h->scene, instances[i], 1, err, vx, vy, vw, vh);
  // A clip that failed may have left a message, which must not accompany a result of 1.
  if (err) err[0] = '\0';
  return 1;
}

int engine_ui_host_scroll_thumb(const EngineUiHostScrollState *state, const double viewport[4],
                                int horizontal, double out[4]) {
  if (!state || !viewport || !out) return 0;
  double range = horizontal ? state->range_x : state->range_y;
  double track = (horizontal ? viewport[2] : viewport[3]) - 2 * THUMB_INSET;
  // Returns 0 when the content fits or the viewport is too small for a track, leaving out
  // untouched.
  if (!(range > 0) || !(track > 0)) return 0;
  double length = thumb_length(range, track);
  double offset = horizontal ? state->offset_x : state->offset_y;
  // For a viewport 200 high and range 192 the track is 192 and the thumb 96; offset 48 is a
  // quarter of the range, so the thumb sits 24 into the track, 28 below the viewport's top.
  double position = (track - length) * clamp(offset / range, 0, 1);
  if (horizontal) {
    out[0] = viewport[0] + THUMB_INSET + position;
    out[1] = viewport[1] + viewport[3] - THUMB_OUTSIDE;
    out[2] = length;
    out[3] = THUMB_WIDTH;
  } else {
    out[0] = viewport[0] + viewport[2] - THUMB_OUTSIDE;
    out[1] = viewport[1] + THUMB_INSET + position;
    out[2] = THUMB_WIDTH;
    out[3] = length;
  }
  return 1;
}

void engine_ui_host_pointer_mods(EngineUiHost *host, int phase, int bits, double x, double y) {
  EngineUiHost *h = host;
  if (!h) return;
  if (phase == 1) {
    h->scroll_pressed = -1;
    int index = scroll_at(h, x, y);
    if (index < 0) {
      pointer_do(h, phase, x, y);
      return;
    }
    const EngineUiHostScrollView &v = h->scroll_views[index];
    double right = v.viewport[0] + v.viewport[2], bottom = v.viewport[1] + v.viewport[3];
    int axis;
    // The vertical band is tested first and so wins the corner where both bands meet.
    if (x >= right - ENGINE_UI_HOST_THUMB_BAND && v.state->range_y > 0) {
      axis = AXIS_VERTICAL;
    } else if (y >= bottom - ENGINE_UI_HOST_THUMB_BAND && v.state->range_x > 0) {
      axis = AXIS_HORIZONTAL;
    } else if (bits & 16) {
      axis = AXIS_CONTENT;
    } else {
      pointer_do(h, phase, x, y);
      return;
    }
    // The press is held back here: widgets, fields and hooks hear nothing of it unless the release
    // turns out to be a click.
    h->scroll_pressed = index;
    h->scroll_press_x = h->scroll_last_x = x;
    h->scroll_press_y = h->scroll_last_y = y;
    h->scroll_moved = 0;
    h->scroll_axis = axis;
    return;
  }
  if (h->scroll_pressed >= 0 && phase == 2) {
    scroll_drag(h, x, y);
    return;
  }
  if (h->scroll_pressed >= 0 && (phase == 3 || phase == 5)) {
    h->scroll_pressed = -1;
    // Phase 5 ends the drag without a click, and so does any drag on a thumb.
    if (phase == 3 && h->scroll_axis == AXIS_CONTENT && !h->scroll_moved) {
      // A content press that never moved is a click.
      pointer_do(h, 1, h->scroll_press_x, h->scroll_press_y);
      pointer_do(h, 3, x, y);
    }
    return;
  }
  pointer_do(h, phase, x, y);
}

void engine_ui_host_pointer(EngineUiHost *host, int phase, double x, double y) {
  // With no bits set, a scroll view can be dragged by its thumb bands but not by its content.
  engine_ui_host_pointer_mods(host, phase, 0, x, y);
}

int engine_ui_host_scroll_inner(EngineUiHost *host, double x, double y, double dy) {
  EngineUiHost *h = host;
  // A dy of 0 or NaN has no direction, and the room tests below depend on its sign.
  if (!h || dy == 0 || !std::isfinite(dy)) return 0;
  engine_ui_host_prune_fields(h);
  char name[ENGINE_UI_HOST_NAME] = "";
  EngineUiHandle hit = engine_ui_hit_name(h->scene, name, x, y);
  for (const EngineUiHostWidget &w : h->widgets) {
    if (w.widget_class && w.widget_class->wheel && w.widget_class->wheel(h, w.state, hit, name, dy)) return 1;
  }
  EngineUiHostField *f = engine_ui_host_field_of(h, hit);
  if (f && f->multiline && engine_ui_host_scroll_paragraph(h, f->instance, f->component, dy)) {
    return 1;
  }
  char pane[ENGINE_UI_HOST_NAME] = "";
  EngineUiHandle at = engine_ui_pane_at(h->scene, pane, x, y);
  double offset, range;
  // The pane is used only if it has room in the direction of the turn: at offset 300 of 300 a
  // positive dy goes on to the scroll view. Once it has room its result is final, even if the
  // scene refuses.
  if (at && engine_ui_pane_state(h->scene, at, pane, &offset, &range) &&
      (dy > 0 ? offset < range - MOVE_EPSILON : offset > MOVE_EPSILON)) {
    char err[QUORL_MESSAGE_SIZE];
    return engine_ui_scroll_pane(h->scene, at, pane, err, dy) ? 1 : 0;
  }
  int index = scroll_at(h, x, y);
  if (index >= 0) {
    EngineUiHostScrollView *v = &h->scroll_views[index];
    EngineUiHostScrollState *s = v->state;
    // The wheel moves a view vertically; its horizontal offset stays.
    if (dy > 0 ? s->offset_y < s->range_y - MOVE_EPSILON : s->offset_y > MOVE_EPSILON) {
      scroll_move(h, v, s->offset_x, s->offset_y + dy);
      return 1;
    }
  }
  return 0;
}

int engine_ui_host_scroll(EngineUiHost *host, double x, double y, double dy) {
  if (!host) return 0;
  if (engine_ui_host_scroll_inner(host, x, y, dy)) return 1;
  // The hook hears only of turns that nothing inside took, and the result stays 0 whatever it
  // does.
  if (host->config.wheel) host->config.wheel(host->config.user, host, x, y, dy);
  return 0;
}

int engine_ui_host_text_view(EngineUiHost *host, EngineUiHandle instance, const char *component,
                             double *scroll, double *range) {
  // Without the measuring hook this fails, and so no paragraph scrolls through the host.
  if (!host || !host->config.paragraph_measure || !component || !scroll || !range) return 0;
  char *doc = engine_ui_resolved(host->scene, instance);
  if (!doc) return 0;
  double box[7];
  char err[QUORL_MESSAGE_SIZE];
  int ok = host->config.paragraph_measure(doc, std::strlen(doc), component, nullptr, 0, box, err);
  std::free(doc);
  // The outputs are written only after a successful measurement. Text that fits gets a range of 0,
  // never a negative one.
  if (!ok) return 0;
  *scroll = box[6];
  *range = std::fmax(box[4] - box[5], 0);
  return 1;
}
