// Scene order and parent chains: placing, raising, parenting, sizes, releasing, measurements.
#include "ui_scene/engine_ui_order.h"

#include <cmath>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Shared by the functions below that take a handle and find no live instance for it.
constexpr const char *UNKNOWN = "unknown or released UI instance";

// Pointer subtraction gives the index, so instance must point into ui->slots of this same scene.
uint32_t slot_of(const EngineUi *ui, const EngineUiInstance *instance) {
  return static_cast<uint32_t>(instance - ui->slots);
}

}  // namespace

// Like the other _do functions that can fail, it returns null on success and an error code
// otherwise; the handle versions further down turn that into 1 or 0.
const char *engine_ui_place_do(EngineUi *ui, EngineUiInstance *instance, char *err, double x,
                               double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    quorl_message_fail(err, "%s", "a place needs finite coordinates");
    return "E_UI_SCENE";
  }
  // Only an instance that is not in the order yet gets a position in it. Placing it again changes
  // its coordinates and leaves its layer alone.
  if (engine_ui_order_index(ui, instance) < 0) {
    if (ui->order_count >= ENGINE_UI_SLOTS) {
      quorl_message_fail(err, "%s", "scene capacity");
      return "E_UI_LIMIT";
    }
    int32_t at = ui->order_count;
    const EngineUiInstance *parent = engine_ui_parent_of(ui, instance);
    if (parent && engine_ui_order_index(ui, parent) >= 0) {
      // The loop runs to the end so that the last member of the parent's subtree decides. With the
      // order P, C, Q, where C hangs from P, a new child of P gets at = 2 and lands between C and
      // Q.
      for (int32_t i = 0; i < ui->order_count; i++)
        if (engine_ui_reaches(ui, &ui->slots[ui->order[i]], parent)) at = i + 1;
    }
    // Opens a gap by shifting the entries above. The capacity check has made sure that there is
    // room for one more.
    memmove(&ui->order[at + 1], &ui->order[at],
            static_cast<size_t>(ui->order_count - at) * sizeof ui->order[0]);
    ui->order[at] = slot_of(ui, instance);
    ui->order_count++;
  }
  instance->place_x = x;
  instance->place_y = y;
  return nullptr;
}

const char *engine_ui_raise_do(EngineUi *ui, EngineUiInstance *instance, char *err) {
  if (engine_ui_order_index(ui, instance) < 0) {
    quorl_message_fail(err, "%s", "raise wants an instance that is in the scene");
    return "E_UI_SCENE";
  }
  uint32_t moved[ENGINE_UI_SLOTS];
  int32_t moved_count = 0, kept = 0;
  // Splits the order in one pass, keeping relative order on both sides. kept is at most i, so
  // writing in place can't overwrite an unread entry. Raising A in A, B, A1, C, where A1 hangs
  // from A, gives B, C, A, A1.
  for (int32_t i = 0; i < ui->order_count; i++) {
    uint32_t slot = ui->order[i];
    if (engine_ui_reaches(ui, &ui->slots[slot], instance))
      moved[moved_count++] = slot;
    else
      ui->order[kept++] = slot;
  }
  memcpy(&ui->order[kept], moved, static_cast<size_t>(moved_count) * sizeof moved[0]);
  return nullptr;
}

const char *engine_ui_parent_do(EngineUi *ui, EngineUiInstance *instance, EngineUiHandle handle,
                                char *err) {
  EngineUiInstance *parent = nullptr;
  if (handle) {
    parent = engine_ui_find(ui, handle);
    if (!parent) {
      quorl_message_fail(err, "%s", "parent wants a live instance or 0");
      return "E_UI_HANDLE";
    }
    if (parent == instance) {
      quorl_message_fail(err, "%s", "an instance cannot be its own parent");
      return "E_UI_PARENT";
    }
    // Walks up from the new parent; meeting this instance there means the link would close a loop.
    if (engine_ui_reaches(ui, parent, instance)) {
      quorl_message_fail(err, "%s", "that parent is already inside this instance");
      return "E_UI_PARENT";
    }
  }
  // Both loop checks run before the stick is lifted, so a refusal changes nothing; the new
  // place is still found without the instance's own stick offset.
  int32_t stick = instance->stick_on;
  instance->stick_on = 0;
  // px and py stay 0 when there is no parent, so the place becomes the scene position itself.
  double x = 0, y = 0, px = 0, py = 0;
  int own = engine_ui_scene_position(ui, instance, &x, &y);
  int theirs = !parent || engine_ui_scene_position(ui, parent, &px, &py);
  instance->stick_on = stick;
  if (!own) {
    quorl_message_fail(err, "%s", "instance is parented in a loop");
    return "E_UI_PARENT";
  }
  if (!theirs) {
    quorl_message_fail(err, "%s", "that parent is parented in a loop");
    return "E_UI_PARENT";
  }
  instance->stick_on = 0;
  instance->stick_from = 0;
  instance->stick_to = 0;
  // The slot is stored plus one so that 0 can mean no parent; engine_ui_parent_of undoes this.
  instance->parent = parent ? static_cast<int32_t>(slot_of(ui, parent)) + 1 : 0;
  // An instance at 120, 80 in the scene whose parent is at 100, 50 gets the place 20, 30, and so
  // stays where it was.
  instance->place_x = x - px;
  instance->place_y = y - py;
  return nullptr;
}

const char *engine_ui_size_do(EngineUi *ui, EngineUiInstance *instance, int64_t width,
                              int64_t height, char *err) {
  if (!((width == 0 && height == 0) || (width >= 1 && width <= 4096 && height >= 1 &&
                                        height <= 4096))) {
    quorl_message_fail(err, "%s", "expected 1..4096 or 0,0");
    return "E_UI_SIZE";
  }
  engine_ui_flush(instance);
  char message[QUORL_MESSAGE_SIZE] = "";
  QuorlUiState at = {-1, instance->state, static_cast<double>(width),
                     static_cast<double>(height)};
  // A trial run: the text is thrown away, and its success shows that the document resolves at the
  // new size before anything on the instance changes.
  char *resolved = engine_ui_resolve_text(ui, instance->document, &at, message);
  if (!resolved) {
    engine_ui_fail_in(err, instance, message);
    return "E_UI_SIZE";
  }
  free(resolved);
  // Setting the same size again keeps the pixels already drawn. The comparison needs the former
  // size, so it comes before the assignments.
  if (width != instance->width || height != instance->height) {
    engine_ui_drop_pixels(ui, instance);
  }
  instance->width = static_cast<int32_t>(width);
  instance->height = static_cast<int32_t>(height);
  return nullptr;
}

void engine_ui_release_do(EngineUi *ui, EngineUiInstance *instance) {
  // A running motion ends as stopped; its moved callback is answered once the slot is gone.
  EngineUiMovedCall moved = {};
  if (instance->moving) moved = engine_ui_end_motion(ui, instance, 0);
  // Children are detached while this instance is still intact, because their scene position is
  // summed through it. That sum becomes their place, as they no longer have a parent to add to it.
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) {
    EngineUiInstance *child = &ui->slots[i];
    if (!child->document || engine_ui_parent_of(ui, child) != instance) continue;
    double x = 0, y = 0;
    // If the chain is too long to be summed, the child keeps its place as it is but is still
    // detached.
    if (engine_ui_scene_position(ui, child, &x, &y)) {
      child->place_x = x;
      child->place_y = y;
    }
    child->parent = 0;
  }
  int32_t at = engine_ui_order_index(ui, instance);
  if (at >= 0) {
    // The slot leaves the order before it is cleared, so the order holds no entry for a released
    // instance.
    memmove(&ui->order[at], &ui->order[at + 1],
            static_cast<size_t>(ui->order_count - at - 1) * sizeof ui->order[0]);
    ui->order_count--;
  }
  engine_ui_clear_instance(ui, instance);
  engine_ui_moved_call(&moved);
}

const EngineUiInstance *engine_ui_parent_of(const EngineUi *ui,
                                            const EngineUiInstance *instance) {
  int32_t parent = instance->parent;
  // A stored parent whose slot has no document counts as no parent, so callers needn't check for
  // that themselves.
  if (parent < 1 || parent > ENGINE_UI_SLOTS) return nullptr;
  const EngineUiInstance *p = &ui->slots[parent - 1];
  return p->document ? p : nullptr;
}

int engine_ui_reaches(const EngineUi *ui, const EngineUiInstance *at,
                      const EngineUiInstance *target) {
  // An instance reaches itself, which is why raising includes it among the moved. The step limit
  // ends the walk even if the parents form a loop.
  for (int step = 0; at && step < ENGINE_UI_CHAIN_MAX; step++) {
    if (at == target) return 1;
    at = engine_ui_parent_of(ui, at);
  }
  return 0;
}

int engine_ui_order_index(const EngineUi *ui, const EngineUiInstance *instance) {
  uint32_t slot = slot_of(ui, instance);
  for (int32_t i = 0; i < ui->order_count; i++)
    if (ui->order[i] == slot) return i;
  return -1;
}

int engine_ui_scene_position(const EngineUi *ui, const EngineUiInstance *instance, double *x,
                             double *y) {
  double sx = 0, sy = 0;
  const EngineUiInstance *at = instance;
  for (int step = 0; at; step++) {
    // A chain longer than the limit is treated as a loop: the result is 0 and x and y are left
    // unwritten.
    if (step >= ENGINE_UI_CHAIN_MAX) return 0;
    const EngineUiInstance *p = engine_ui_parent_of(ui, at);
    double dy = 0;
    if (at->stick_on && p) {
      // The offset follows the parent's upward scroll, held between 0 and the length of the range.
      // With from 100 and to 300, a parent at y -250 gives 150, one at -50 gives 0 and one at -400
      // gives 200.
      dy = fmin(at->stick_to - at->stick_from, -p->place_y - at->stick_from);
      if (dy < 0) dy = 0;
    }
    sx += at->place_x;
    sy += at->place_y + dy;
    at = p;
  }
  *x = sx;
  *y = sy;
  return 1;
}

int engine_ui_place(EngineUi *ui, EngineUiHandle handle, char *err, double x, double y) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  return engine_ui_place_do(ui, instance, err, x, y) ? 0 : 1;
}

int engine_ui_raise(EngineUi *ui, EngineUiHandle handle, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  return engine_ui_raise_do(ui, instance, err) ? 0 : 1;
}

int engine_ui_parent(EngineUi *ui, EngineUiHandle handle, EngineUiHandle parent, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  return engine_ui_parent_do(ui, instance, parent, err) ? 0 : 1;
}

int engine_ui_size(EngineUi *ui, EngineUiHandle handle, int width, int height, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  return engine_ui_size_do(ui, instance, width, height, err) ? 0 : 1;
}

int engine_ui_release(EngineUi *ui, EngineUiHandle handle, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  engine_ui_release_do(ui, instance);
  return 1;
}

// May lay the document out, since the extent is computed together with the named boxes.
int engine_ui_content_size(EngineUi *ui, EngineUiHandle handle, double *width, double *height) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!width || !height || !instance || !engine_ui_instance_names(ui, instance)) return 0;
  *width = instance->content_width;
  *height = instance->content_height;
  return 1;
}

void engine_ui_drawn_box(const EngineUi *ui, const EngineUiInstance *instance, double out[4]) {
  // The transform's y counts upward while the drawn box counts downward, hence the minus. The
  // drawn size is divided by the density to get points: 200 at density 2 and scaleX 1.5 gives 150.
  // A mirroring scale makes the width or height negative.
  out[0] = instance->drawn_x + instance->transform.x;
  out[1] = instance->drawn_y - instance->transform.y;
  out[2] = instance->drawn_width / ui->density * instance->transform.scaleX;
  out[3] = instance->drawn_height / ui->density * instance->transform.scaleY;
}

int engine_ui_bounds(const EngineUi *ui, EngineUiHandle handle, double *x, double *y,
                     double *width, double *height) {
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  if (!x || !y || !width || !height || !instance || !instance->drawn_frame ||
      instance->drawn_width <= 0 || instance->drawn_height <= 0 || engine_ui_unseen(instance))
    return 0;
  double box[4];
  engine_ui_drawn_box(ui, instance, box);
  *x = box[0];
  *y = box[1];
  *width = box[2];
  *height = box[3];
  return 1;
}

int engine_ui_view(const EngineUi *ui, double view[2]) {
  if (!ui || !view) return 0;
  view[0] = 0;
  view[1] = 0;
  // The hook fills view; point is required by its signature and is dropped. Without a hook the
  // zeros set above remain and the result is 0.
  if (ui->anchors) {
    double point[3] = {0, 0, 0};
    ui->anchors(ui->anchors_user, "", point, view);
  }
  return view[0] > 0 && view[1] > 0;
}
