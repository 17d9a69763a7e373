// Part poses: adding and setting a component's own pose, and finding every pose's component
// again in the resolved document after the document changed.
#include "ui_scene/engine_ui_poses.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Keeps an instance's poses in an array and ties each to a component by name, caching the
// component's index and box with the revision they came from. engine_ui_part checks its input,
// adds an entry if needed, and has engine_ui_part_poses_found refresh the array before it writes
// the value. The refresh reuses resolved text the instance holds if engine_ui_resolved_now shows
// it came from the same revision, texts, state and size. It can remove and shift entries, so pose
// pointers must be looked up again afterwards.
constexpr const char *UNKNOWN = "unknown or released UI instance";
constexpr double VALUE_MAX = 1e6;  // magnitude of any pose value

// The order is shared with property_of, and engine_ui_part tests alpha as index 5 and the origins
// as 6 and 7. Moving a name means changing all three.
const char *const PROPERTIES[8] = {"x",      "y",      "rotation", "scaleX",
                                   "scaleY", "alpha",  "originX",  "originY"};

// The index is not checked here, so p must be 0 to 7.
double *property_of(EngineUiPartPose *pose, int p) {
  double *fields[8] = {&pose->x,       &pose->y,     &pose->rotation, &pose->scale_x,
                       &pose->scale_y, &pose->alpha, &pose->origin_x, &pose->origin_y};
  return fields[p];
}

EngineUiPartPose *first_named(EngineUiInstance *instance, const char *name) {
  for (int32_t i = 0; i < instance->pose_count; i++)
    if (strcmp(instance->part_poses[i].name, name) == 0) return &instance->part_poses[i];
  return nullptr;
}

// Two unknown sources do not match each other either, so text of uncertain origin is never reused.
int same_source(const EngineUiResolvedFrom *a, const EngineUiResolvedFrom *b) {
  return a->known && b->known && a->revision == b->revision &&
         a->text_revision == b->text_revision && a->width == b->width && a->height == b->height &&
         strcmp(a->state, b->state) == 0;
}

// The resolved text the scene keeps for the document as it stands (the one handed to the next
// draw first, else the one the parts were drawn from), or null when neither was made from it.
const char *kept_resolved(const EngineUi *ui, const EngineUiInstance *instance) {
  EngineUiResolvedFrom now = engine_ui_resolved_now(ui, instance);
  if (instance->pending_resolved && same_source(&instance->pending_from, &now))
    return instance->pending_resolved;
  if (instance->drawn_resolved && same_source(&instance->drawn_from, &now))
    return instance->drawn_resolved;
  return nullptr;
}

}  // namespace

// Gathers the values that same_source compares. While tree_dirty is set known is 0, so no held
// text can match.
EngineUiResolvedFrom engine_ui_resolved_now(const EngineUi *ui, const EngineUiInstance *instance) {
  EngineUiResolvedFrom from = {};
  from.known = !instance->tree_dirty;
  from.revision = instance->revision;
  from.text_revision = engine_ui_text_revision(ui);
  memcpy(from.state, instance->state, sizeof from.state);
  from.width = instance->width;
  from.height = instance->height;
  return from;
}

// Later matches overwrite earlier ones, so of two poses with one name the last is returned,
// whereas first_named and engine_ui_part_pose take the first.
EngineUiPartPose *engine_ui_pose_named(EngineUiInstance *instance, const char *name) {
  EngineUiPartPose *found = nullptr;
  for (int32_t i = 0; i < instance->pose_count; i++)
    if (strcmp(instance->part_poses[i].name, name) == 0) found = &instance->part_poses[i];
  return found;
}

// Compares the index stored by the last engine_ui_part_poses_found and refreshes nothing, so it is
// only as current as that call.
const EngineUiPartPose *engine_ui_pose_of(const EngineUiInstance *instance, int32_t component) {
  for (int32_t i = 0; i < instance->pose_count; i++)
    if (instance->part_poses[i].index == component) return &instance->part_poses[i];
  return nullptr;
}

// Costs one pass over the array when each pose has an index and the current revision. One stale
// pose is enough to search for all of them again. If resolving fails it returns 0 with the poses
// unchanged.
int engine_ui_part_poses_found(EngineUi *ui, EngineUiInstance *instance, char *err) {
  if (!instance->pose_count) return 1;
  int current = 1;
  for (int32_t i = 0; i < instance->pose_count; i++) {
    const EngineUiPartPose *pose = &instance->part_poses[i];
    if (pose->index < 0 || pose->revision != instance->revision) current = 0;
  }
  if (current) return 1;
  // Has to come before kept_resolved, which accepts nothing while tree_dirty is set.
  engine_ui_flush(instance);
  // An edit hands its resolved text to the next draw, and a draw keeps the one it drew from: a
  // document resolved for this revision is read there rather than resolved again.
  const char *held = kept_resolved(ui, instance);
  char *resolved = nullptr;
  if (!held) {
    resolved = engine_ui_resolve_instance(ui, instance, instance->document, nullptr, err);
    if (!resolved) return 0;
  }
  cJSON *doc = cJSON_Parse(held ? held : resolved);
  // Held text belongs to the instance and is not freed here; resolved is then null, which free
  // accepts.
  free(resolved);
  const cJSON *components = cJSON_GetObjectItemCaseSensitive(doc, "components");
  int32_t kept = 0;
  for (int32_t i = 0; i < instance->pose_count; i++) {
    EngineUiPartPose *pose = &instance->part_poses[i];
    pose->index = -1;
    pose->revision = instance->revision;
    int32_t at = 0;
    const cJSON *c = nullptr;
    cJSON_ArrayForEach(c, components) {
      const cJSON *name = cJSON_GetObjectItemCaseSensitive(c, "name");
      if (cJSON_IsString(name) && strcmp(name->valuestring, pose->name) == 0) {
        pose->index = at;
        pose->box_x = engine_ui_number_of(c, "x", 0);
        pose->box_y = engine_ui_number_of(c, "y", 0);
        pose->box_width = engine_ui_number_of(c, "width", 0);
        pose->box_height = engine_ui_number_of(c, "height", 0);
        break;
      }
      // Components without a usable name are counted too, so the index stays the place in the full
      // array.
      at++;
    }
    // Found poses move down over dropped ones and keep their order. With A, B and C and B's
    // component gone, C moves to slot 1 and the count becomes 2. kept never passes i, so no pose
    // is overwritten before it is read.
    if (pose->index >= 0) instance->part_poses[kept++] = *pose;
  }
  instance->pose_count = kept;
  cJSON_Delete(doc);
  return 1;
}

int engine_ui_part(EngineUi *ui, EngineUiHandle handle, const char *name, const char *property,
                   char *err, double value) {
  if (err) err[0] = 0;
  EngineUiInstance *instance = ui ? engine_ui_find(ui, handle) : nullptr;
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!ui->backend.transforms) return quorl_message_fail(err, "%s", "the backend draws no poses");
  // p ends at 8 for a null or unknown property, and the check below refuses that.
  int p = 0;
  while (p < 8 && !(property && strcmp(property, PROPERTIES[p]) == 0)) p++;
  size_t length = name ? strlen(name) : 0;
  // All of this runs before a pose is added, so a refused call adds none. The limits are
  // inclusive: an originX of 10 passes and 10.5 does not, while x may go up to 1e6.
  if (length < 1 || length >= sizeof instance->part_poses[0].name || p == 8 ||
      !std::isfinite(value) || std::fabs(value) > VALUE_MAX ||
      (p == 5 && (value < 0 || value > 1)) ||
      (p >= 6 && std::fabs(value) > ENGINE_UI_PART_ORIGIN))
    return quorl_message_fail(err, "%s",
                              "a component's name and x, y (points, y up), rotation (degrees), "
                              "scaleX, scaleY, alpha (0..1), originX or originY (fractions of its "
                              "box, -10..10)");
  if (!first_named(instance, name)) {
    if (instance->pose_count >= ENGINE_UI_PART_POSES)
      return quorl_message_fail(err, "%s",
                                "at most 32 components of an instance are posed on their own");
    EngineUiPartPose *pose = &instance->part_poses[instance->pose_count++];
    memset(pose, 0, sizeof *pose);
    memcpy(pose->name, name, length + 1);
    // Zero would name the first component; -1 makes the refresh below search even if the revision
    // has not moved.
    pose->index = -1;
    // Left zeroed, the pose would have no size and no opacity.
    pose->scale_x = pose->scale_y = pose->alpha = 1;
    pose->origin_x = pose->origin_y = 0.5;
  }
  if (!engine_ui_part_poses_found(ui, instance, err)) return 0;
  // Looked up afresh because the refresh may have moved the entry, or dropped it when the
  // component is not at the top level. The value is written only after this, so a failure leaves
  // an existing pose's properties alone.
  EngineUiPartPose *pose = engine_ui_pose_named(instance, name);
  if (!pose)
    return quorl_message_fail(err, "no component named \"%.80s\"%s", name,
                              " among the document's own (a group's part is drawn with its group)");
  *property_of(pose, p) = value;
  return 1;
}

// Writes out only when it returns 1. The origin is not among the six values.
int engine_ui_part_pose(const EngineUi *ui, EngineUiHandle handle, const char *name,
                        double out[6]) {
  if (!ui || !name || !out) return 0;
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  if (!instance) return 0;
  for (int32_t i = 0; i < instance->pose_count; i++) {
    const EngineUiPartPose *pose = &instance->part_poses[i];
    if (strcmp(pose->name, name) != 0) continue;
    const double values[6] = {pose->x,       pose->y,       pose->rotation,
                              pose->scale_x, pose->scale_y, pose->alpha};
    memcpy(out, values, sizeof values);
    return 1;
  }
  return 0;
}
