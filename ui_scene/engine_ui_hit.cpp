// Hit tests over the drawn list, top first. A view point is taken into an instance's document
// points by undoing its drawn position, node offset, and the rotation and scale about its pivot
// (the same transform drawing applies); part poses are not undone.
#include "ui_scene/engine_ui_hit.h"

#include <cmath>
#include <cstring>

#include "ui_scene/engine_ui_internal.h"

namespace {

// Answers which instance, component and cursor lie under a view point. engine_ui_hit walks the
// drawn list from its end, rejects instances by visibility, clip box and canvas bounds, and lets a
// point that lands on nothing fall through to the next one below. hit_named adds a search of the
// named boxes, which the name and cursor queries share. Positions come from the last draw, so an
// instance placed elsewhere since is still found where it was drawn.
constexpr double PI = 3.14159265358979323846;
constexpr double FLAT = 1e-9;  // a scale this close to 0 cannot be undone

int catches(const EngineUiInstance *instance) {
  return instance->document && instance->drawn_width > 0 && instance->drawn_height > 0 &&
         !instance->ghost && !instance->transform.hidden && instance->transform.alpha > 0 &&
         !engine_ui_unseen(instance);
}

// Left and top edges belong to the box, right and bottom do not. Of two boxes spanning 0..10 and
// 10..20, x = 10 is in the second only, and an empty box holds no point.
int in_box(double x, double y, double bx, double by, double bw, double bh) {
  return x >= bx && x < bx + bw && y >= by && y < by + bh;
}

int lands(EngineUi *ui, EngineUiInstance *instance, double lx, double ly) {
  // Without names there is no layout to test against, so the whole canvas catches.
  if (!engine_ui_instance_names(ui, instance)) return 1;
  for (int i = 0; i < instance->pane_count; i++) {
    EngineUiPane *p = &instance->panes[i];
    if (p->laid_out && in_box(lx, ly, p->x, p->y, p->width, p->height)) return 1;
  }
  const EngineUiHitBox *boxes = static_cast<const EngineUiHitBox *>(instance->hit_boxes);
  for (int i = 0; i < instance->hit_count; i++)
    if (in_box(lx, ly, boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height)) return 1;
  return 0;
}

// Adds the scroll of the first laid-out pane holding the local point.
void scrolled(const EngineUiInstance *instance, double lx, double *ly) {
  for (int i = 0; i < instance->pane_count; i++) {
    const EngineUiPane *p = &instance->panes[i];
    if (p->laid_out && in_box(lx, *ly, p->x, p->y, p->width, p->height)) {
      *ly += p->offset;
      // Stopping at the first pane keeps the shifted y from being tested against another. With a
      // pane at y 100 scrolled by 40, a point at 120 becomes 160.
      return;
    }
  }
}

EngineUiHandle hit_named(EngineUi *ui, char *name_out, int *cursor, double x, double y) {
  // Cleared first so that each return below leaves a valid name, empty when no component is found.
  if (name_out) name_out[0] = 0;
  EngineUiHandle handle = engine_ui_hit(ui, x, y);
  if (!handle || (!name_out && !cursor)) return handle;
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  double lx, ly;
  if (!engine_ui_instance_names(ui, instance) || !engine_ui_local(ui, instance, x, y, &lx, &ly))
    return handle;
  scrolled(instance, lx, &ly);
  const EngineUiNamedBox *found = nullptr;
  for (int i = 0; i < instance->name_count; i++) {
    const EngineUiNamedBox *box = &instance->names[i];
    if (!in_box(lx, ly, box->x, box->y, box->width, box->height) || box->quiet ||
        box->hidden || box->ghost)
      continue;
    // The last matching box with a nonzero cursor wins; a box with cursor 0 leaves the earlier
    // choice alone.
    if (cursor && box->cursor) *cursor = box->cursor;
    // A group counts only while nothing is found, but a plain component replaces whatever came
    // before. Matches in the order group "card", "card.title", group "row" end with "card.title".
    if (!box->group || !found) found = box;
  }
  if (found && name_out) memcpy(name_out, found->name, strlen(found->name) + 1);
  return handle;
}

}  // namespace

// Takes the point relative to the pivot, turns it back, then divides by the scale. Drawn at x 100
// with pivot x 50, scale 2, no offset and no rotation, view x 170 gives u = 20 and local x = 50 +
// 20 / 2 = 60.
int engine_ui_local(const EngineUi *ui, const EngineUiInstance *instance, double x, double y,
                    double *lx, double *ly) {
  const YNKNode *n = &instance->transform;
  if (fabs(n->scaleX) <= FLAT || fabs(n->scaleY) <= FLAT) return 0;
  double p[2];
  engine_ui_pivot_of(ui, instance, p);
  double t = n->rotation * PI / 180, c = cos(t), s = sin(t);
  double u = x - (instance->drawn_x + n->x) - p[0];
  // Node y points up while view y points down, hence the minus.
  double v = y - (instance->drawn_y - n->y) - p[1];
  *lx = p[0] + (c * u + s * v) / n->scaleX;
  *ly = p[1] + (c * v - s * u) / n->scaleY;
  return 1;
}

// The forward direction of engine_ui_local: scale, turn, then shift. The two must change together.
// Nothing is divided, so a scale of 0 is allowed.
void engine_ui_shown_point(const EngineUi *ui, const EngineUiInstance *instance, double cx,
                           double cy, double *x, double *y) {
  const YNKNode *n = &instance->transform;
  double p[2];
  engine_ui_pivot_of(ui, instance, p);
  double t = n->rotation * PI / 180, c = cos(t), s = sin(t);
  double du = n->scaleX * (cx - p[0]), dv = n->scaleY * (cy - p[1]);
  *x = instance->drawn_x + n->x + p[0] + c * du - s * dv;
  *y = instance->drawn_y - n->y + p[1] + s * du + c * dv;
}

int engine_ui_drawn(const EngineUi *ui, EngineUiHandle handles[], int max) {
  if (!ui || !handles || max < 1) return 0;
  int written = 0;
  for (int32_t i = 0; i < ui->drawn_count && written < max; i++) {
    const EngineUiInstance *instance = &ui->slots[ui->drawn[i]];
    // The list stores slot indexes, so an entry counts only if its slot still has a document and
    // was drawn in this frame.
    if (instance->document && instance->drawn_frame == ui->frame_counter)
      handles[written++] = instance->handle;
  }
  return written;
}

int engine_ui_was_drawn(const EngineUi *ui, EngineUiHandle handle) {
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  if (!instance || instance->drawn_width <= 0 || instance->drawn_height <= 0 ||
      instance->drawn_frame != ui->frame_counter)
    return 0;
  uint32_t slot = static_cast<uint32_t>(instance - ui->slots);
  for (int32_t i = 0; i < ui->drawn_count; i++)
    if (ui->drawn[i] == slot) return 1;
  return 0;
}

EngineUiHandle engine_ui_hit(EngineUi *ui, double x, double y) {
  // NaN makes every comparison false, so the canvas bounds test below would not reject it.
  if (!ui || !std::isfinite(x) || !std::isfinite(y)) return 0;
  for (int32_t i = ui->drawn_count - 1; i >= 0; i--) {
    EngineUiInstance *instance = &ui->slots[ui->drawn[i]];
    if (!catches(instance)) continue;
    double box[4];
    // The clip box is compared with the view point, before any transform is undone.
    if (engine_ui_clip_box(ui, instance, box) && !in_box(x, y, box[0], box[1], box[2], box[3]))
      continue;
    double lx, ly;
    if (!engine_ui_local(ui, instance, x, y, &lx, &ly)) continue;
    // The canvas size is in pixels: 400 wide at density 2 is 200 points. Unlike in_box, the far
    // edges count as inside.
    if (lx < 0 || ly < 0 || lx > instance->drawn_width / ui->density ||
        ly > instance->drawn_height / ui->density)
      continue;
    if (lands(ui, instance, lx, ly)) return instance->handle;
  }
  return 0;
}

EngineUiHandle engine_ui_hit_name(EngineUi *ui, char *name_out, double x, double y) {
  return hit_named(ui, name_out, nullptr, x, y);
}

int engine_ui_hit_cursor(EngineUi *ui, double x, double y) {
  int cursor = 0;
  hit_named(ui, nullptr, &cursor, x, y);
  return cursor;
}

int engine_ui_hit_hand(EngineUi *ui, double x, double y) {
  int cursor = engine_ui_hit_cursor(ui, x, y);
  return cursor == 3 ? 1 : (cursor == 8 ? 2 : 0);
}

int engine_ui_local_point(EngineUi *ui, EngineUiHandle handle, double *x_out, double *y_out,
                          double x, double y) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  // Being drawn once is enough, even in an earlier frame, and the point may lie outside the
  // canvas.
  if (!x_out || !y_out || !instance || !instance->drawn_frame || instance->drawn_width <= 0 ||
      instance->drawn_height <= 0)
    return 0;
  double lx, ly;
  if (!engine_ui_local(ui, instance, x, y, &lx, &ly)) return 0;
  scrolled(instance, lx, &ly);
  *x_out = lx;
  *y_out = ly;
  return 1;
}

int engine_ui_ghost(EngineUi *ui, EngineUiHandle handle, int on) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return 0;
  instance->ghost = on ? 1 : 0;
  return 1;
}

int engine_ui_component_box(EngineUi *ui, EngineUiHandle handle, const char *name, double *x,
                            double *y, double *width, double *height) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!x || !y || !width || !height || !name || !name[0] || !instance ||
      !engine_ui_instance_names(ui, instance))
    return 0;
  for (int i = 0; i < instance->name_count; i++) {
    const EngineUiNamedBox *box = &instance->names[i];
    // Skipping hidden boxes lets a later visible one of the same name answer.
    if (box->hidden || strcmp(box->name, name) != 0) continue;
    *x = box->x;
    *y = box->y;
    *width = box->width;
    *height = box->height;
    return 1;
  }
  return 0;
}
