// Panes laid out from the geometry report, clip boxes in view points, pivots and blends.
#include "ui_scene/engine_ui_pane.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Stores per-instance drawing settings and works out where panes and clip boxes lie.
// engine_ui_pane only reserves a slot; the layout is made on first use by engine_ui_pane_ready,
// which scrolling, state queries and point lookup call before they read a pane's box or range. The
// clip, pivot and blend setters check their input and store it, leaving the instance as it was
// when they refuse. engine_ui_clip_box later combines the stored clip with the ancestors'
// positions and the instance's frame.
constexpr const char *UNKNOWN = "unknown or released UI instance";

// A null name finds nothing, so callers may pass theirs on unchecked.
EngineUiPane *pane_named(EngineUiInstance *instance, const char *name) {
  if (!name) return nullptr;
  for (int i = 0; i < instance->pane_count; i++)
    if (strcmp(instance->panes[i].name, name) == 0) return &instance->panes[i];
  return nullptr;
}

}  // namespace

// Resolves the document, measures it with quorl_ui_geometry and takes the box and range from the
// report and the colour from the resolved text. While laid_out is set it returns at once. A
// failure leaves laid_out 0, so the next call tries again, and the message stays in the local
// buffer.
int engine_ui_pane_ready(EngineUi *ui, EngineUiInstance *instance, EngineUiPane *pane) {
  if (pane->laid_out) return 1;
  engine_ui_flush(instance);
  char err[QUORL_MESSAGE_SIZE];
  char *resolved = engine_ui_resolve_instance(ui, instance, instance->document, nullptr, err);
  if (!resolved) return 0;
  char *report = quorl_ui_geometry(resolved, strlen(resolved), ui->backend.text_raster, err);
  cJSON *doc = cJSON_Parse(resolved);
  free(resolved);
  cJSON *geometry = report ? cJSON_Parse(report) : nullptr;
  free(report);
  const cJSON *entries = cJSON_GetObjectItemCaseSensitive(geometry, "geometry");
  int found = 0;
  const cJSON *entry = nullptr;
  cJSON_ArrayForEach(entry, entries) {
    const cJSON *n = cJSON_GetObjectItemCaseSensitive(entry, "name");
    // The loop does not stop at a match, so if several entries share the name the last one gives
    // the box.
    if (!cJSON_IsString(n) || strcmp(n->valuestring, pane->name) != 0) continue;
    pane->x = engine_ui_number_of(entry, "x", 0);
    pane->y = engine_ui_number_of(entry, "y", 0);
    pane->width = engine_ui_number_of(entry, "width", 0);
    pane->height = engine_ui_number_of(entry, "height", 0);
    found = 1;
  }
  if (found) {
    // The range is how far other entries reach below the pane. A pane at y 100 with height 200
    // ends at 300; an entry in the same columns ending at 370 gives a range of 70. Starting from
    // the pane's own bottom keeps the range from going negative.
    double bottom = pane->y + pane->height;
    cJSON_ArrayForEach(entry, entries) {
      const cJSON *n = cJSON_GetObjectItemCaseSensitive(entry, "name");
      if (cJSON_IsString(n) && strcmp(n->valuestring, pane->name) == 0) continue;
      double ex = engine_ui_number_of(entry, "x", 0), ew = engine_ui_number_of(entry, "width", 0);
      double end = engine_ui_number_of(entry, "y", 0) + engine_ui_number_of(entry, "height", 0);
      // The strict comparisons leave out entries that merely touch the pane's left or right edge.
      if (ex < pane->x + pane->width && ex + ew > pane->x && end > bottom) bottom = end;
    }
    pane->range = bottom - (pane->y + pane->height);
    // A new layout can have a shorter range than the one the offset was set under.
    if (pane->offset > pane->range) pane->offset = pane->range;
    // The resolver has already put the palette colour in place of any reference.
    float colour[4] = {0, 0, 0, 1};
    const cJSON *component = engine_ui_component(doc, pane->name);
    const cJSON *top = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetObjectItemCaseSensitive(component, "style"), "top");
    // The colour stays opaque black unless the first three items are all numbers; they are checked
    // together so that no half-read colour results. A fourth number sets alpha, which is otherwise
    // 1.
    if (cJSON_IsArray(top) && cJSON_GetArraySize(top) >= 3) {
      int ok = 1;
      for (int i = 0; i < 3; i++) ok &= cJSON_IsNumber(cJSON_GetArrayItem(top, i));
      if (ok) {
        for (int i = 0; i < 3; i++)
          colour[i] = static_cast<float>(cJSON_GetArrayItem(top, i)->valuedouble);
        const cJSON *a = cJSON_GetArrayItem(top, 3);
        if (cJSON_IsNumber(a)) colour[3] = static_cast<float>(a->valuedouble);
      }
    }
    memcpy(pane->colour, colour, sizeof colour);
  }
  cJSON_Delete(doc);
  cJSON_Delete(geometry);
  pane->laid_out = found;
  return found;
}

// Writes x, y, width and height and returns 1 when a clip or a frame limits drawing. On 0 box is
// not written. A box of zero size still returns 1, which differs from having no limit.
int engine_ui_clip_box(const EngineUi *ui, const EngineUiInstance *instance, double box[4]) {
  if (!instance->clip_on) {
    if (!instance->framed) return 0;
    memcpy(box, instance->frame, 4 * sizeof box[0]);
    return 1;
  }
  double x = 0, y = 0;
  const EngineUiInstance *parent = engine_ui_parent_of(ui, instance);
  if (parent && !engine_ui_scene_position(ui, parent, &x, &y)) x = y = 0;
  const EngineUiInstance *at = parent;
  // The step limit ends the walk even if the parent links form a loop.
  for (int step = 0; at && step < ENGINE_UI_CHAIN_MAX; step++) {
    x += at->transform.x;
    // A positive transform y moves up while box y grows downward. A parent at scene position (100,
    // 50) with transform (10, 20) and no further parent gives (110, 30), so a clip at (5, 5)
    // starts at (115, 35).
    y -= at->transform.y;
    at = engine_ui_parent_of(ui, at);
  }
  box[0] = x + instance->clip[0];
  box[1] = y + instance->clip[1];
  box[2] = instance->clip[2];
  box[3] = instance->clip[3];
  if (instance->framed) {
    const double *f = instance->frame;
    // The clip is shifted by the frame's corner, then cut to the frame. With no parent, a frame at
    // x 50 of width 100 and a clip at x 80 of width 60 span 130 to 190, cut to 130 to 150, so the
    // width is 20.
    box[0] += f[0];
    box[1] += f[1];
    double left = fmax(box[0], f[0]), top = fmax(box[1], f[1]);
    double right = fmin(box[0] + box[2], f[0] + f[2]);
    double bottom = fmin(box[1] + box[3], f[1] + f[3]);
    box[0] = left;
    box[1] = top;
    // Boxes that do not overlap would give a negative size; they become empty instead.
    box[2] = fmax(0.0, right - left);
    box[3] = fmax(0.0, bottom - top);
  }
  return 1;
}

// Declaring a name again succeeds and keeps its scroll offset. The slot is taken last, so a
// refused call uses none.
int engine_ui_pane(EngineUi *ui, EngineUiHandle handle, const char *name, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!ui->backend.fill)
    return quorl_message_fail(err, "%s", "the backend cannot fill, so a pane could not scroll");
  if (!name || !name[0] || strlen(name) >= sizeof instance->panes[0].name)
    return quorl_message_fail(err, "%s", "a component name");
  if (pane_named(instance, name)) return 1;
  cJSON *doc = engine_ui_parse_document(instance);
  int known = engine_ui_component(doc, name) != nullptr;
  cJSON_Delete(doc);
  if (!known) return quorl_message_fail(err, "no component named \"%.80s\"%s", name, "");
  if (instance->pane_count >= ENGINE_UI_PANES)
    return quorl_message_fail(err, "%s", "four panes an instance at most");
  EngineUiPane *pane = &instance->panes[instance->pane_count++];
  // Zeroing clears laid_out and offset, so the pane starts unscrolled and is measured on first
  // use.
  memset(pane, 0, sizeof *pane);
  memcpy(pane->name, name, strlen(name) + 1);
  return 1;
}

int engine_ui_scroll_pane(EngineUi *ui, EngineUiHandle handle, const char *name, char *err,
                          double delta) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  EngineUiPane *pane = pane_named(instance, name);
  if (!pane) return quorl_message_fail(err, "%s", "no pane of that name");
  // A NaN would pass both comparisons below and be stored as the offset. The layout has to exist
  // first because it supplies the range.
  if (!std::isfinite(delta) || !engine_ui_pane_ready(ui, instance, pane))
    return quorl_message_fail(err, "%s", "the pane is not laid out");
  double offset = pane->offset + delta;
  // With range 70 and offset 60, a delta of 25 stops at 70 and one of -90 stops at 0.
  pane->offset = offset < 0 ? 0 : (offset > pane->range ? pane->range : offset);
  return 1;
}

// Not a plain read: it resolves and measures the document if the pane is not laid out yet. Either
// output may be null, and neither is written on 0.
int engine_ui_pane_state(EngineUi *ui, EngineUiHandle handle, const char *name, double *offset,
                         double *range) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return 0;
  EngineUiPane *pane = pane_named(instance, name);
  if (!pane || !engine_ui_pane_ready(ui, instance, pane)) return 0;
  if (offset) *offset = pane->offset;
  if (range) *range = pane->range;
  return 1;
}

// Searches only the instance engine_ui_hit returns, so a pane of another instance beneath it is
// not found. Pane boxes are in document points, hence the shift by drawn_x and drawn_y.
EngineUiHandle engine_ui_pane_at(EngineUi *ui, char *name_out, double x, double y) {
  if (name_out) name_out[0] = 0;
  EngineUiInstance *instance = engine_ui_find(ui, engine_ui_hit(ui, x, y));
  if (!instance) return 0;
  for (int i = 0; i < instance->pane_count; i++) {
    EngineUiPane *pane = &instance->panes[i];
    if (!engine_ui_pane_ready(ui, instance, pane)) continue;
    double px = x - instance->drawn_x, py = y - instance->drawn_y;
    // Left and top edges count as inside, right and bottom as outside, so panes that share an edge
    // do not both match. Where panes overlap, the one declared first wins.
    if (px >= pane->x && px < pane->x + pane->width && py >= pane->y &&
        py < pane->y + pane->height) {
      if (name_out) memcpy(name_out, pane->name, strlen(pane->name) + 1);
      return instance->handle;
    }
  }
  return 0;
}

int engine_ui_clip(EngineUi *ui, EngineUiHandle handle, int on, char *err, double x, double y,
                   double width, double height) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  // Switching off ignores the box arguments and leaves the stored box in place.
  if (!on) {
    instance->clip_on = 0;
    return 1;
  }
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || width < 0 ||
      !std::isfinite(height) || height < 0)
    return quorl_message_fail(err, "%s", "a clip is a finite box");
  instance->clip_on = 1;
  instance->clip[0] = x;
  instance->clip[1] = y;
  instance->clip[2] = width;
  instance->clip[3] = height;
  return 1;
}

int engine_ui_pivot(EngineUi *ui, EngineUiHandle handle, char *err, double x, double y) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  // The finite test is needed because NaN fails every > comparison. Exactly 16384 passes.
  if (!std::isfinite(x) || !std::isfinite(y) || fabs(x) > 16384 || fabs(y) > 16384)
    return quorl_message_fail(err, "%s", "a pivot is a point within 16384 points");
  instance->pivot_on = 1;
  instance->pivot[0] = x;
  instance->pivot[1] = y;
  return 1;
}

int engine_ui_blend(EngineUi *ui, EngineUiHandle handle, const char *mode, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  static const char *const modes[] = {"normal", "multiply", "screen", "add"};
  // The index itself is stored, so "screen" gives 2 and reordering modes would change what stored
  // values mean. A null mode skips the loop and gets the message.
  for (int i = 0; mode && i < 4; i++)
    if (strcmp(mode, modes[i]) == 0) {
      instance->blend = i;
      return 1;
    }
  return quorl_message_fail(err, "%s",
                            "a blend is \"normal\", \"multiply\", \"screen\" or \"add\"");
}
