// An instance's named boxes, built lazily from the geometry report of its document resolved at
// its state and size: one box per named laid-out component, in document points, with whether it
// is hidden. Rows read them for the extent of their clones.
#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Depth-first through nested documents: the first component of that name.
const cJSON *named_component(const cJSON *components, const char *name) {
  const cJSON *item = nullptr;
  cJSON_ArrayForEach(item, components) {
    const cJSON *n = cJSON_GetObjectItemCaseSensitive(item, "name");
    if (cJSON_IsString(n) && strcmp(n->valuestring, name) == 0) return item;
    const cJSON *nested = cJSON_GetObjectItemCaseSensitive(item, "document");
    const cJSON *found =
        named_component(cJSON_GetObjectItemCaseSensitive(nested, "components"), name);
    if (found) return found;
  }
  return nullptr;
}

int number(const cJSON *entry, const char *key, double *out) {
  const cJSON *v = cJSON_GetObjectItemCaseSensitive(entry, key);
  if (!cJSON_IsNumber(v)) return 0;
  *out = v->valuedouble;
  return 1;
}

}  // namespace

int engine_ui_instance_names(EngineUi *ui, EngineUiInstance *instance) {
  if (instance->names_computed) return 1;
  engine_ui_flush(instance);
  char err[QUORL_MESSAGE_SIZE];
  char *resolved = engine_ui_resolve_instance(ui, instance, instance->document, nullptr, err);
  if (!resolved) return 0;
  char *report = quorl_ui_geometry(resolved, strlen(resolved), ui->backend.text_raster, err);
  cJSON *doc = cJSON_Parse(resolved);
  free(resolved);
  cJSON *geometry = report ? cJSON_Parse(report) : nullptr;
  free(report);
  cJSON *own = cJSON_Parse(instance->document);
  const cJSON *entries = cJSON_GetObjectItemCaseSensitive(geometry, "geometry");
  int count = cJSON_GetArraySize(entries);
  EngineUiNamedBox *boxes =
      count ? static_cast<EngineUiNamedBox *>(calloc(static_cast<size_t>(count), sizeof *boxes))
            : nullptr;
  if (!doc || !geometry || (count && !boxes)) {
    free(boxes);
    cJSON_Delete(doc);
    cJSON_Delete(geometry);
    cJSON_Delete(own);
    return 0;
  }
  const cJSON *components = cJSON_GetObjectItemCaseSensitive(doc, "components");
  double content_w = engine_ui_number_of(doc, "width", 0);
  double content_h = engine_ui_number_of(doc, "height", 0);
  int named = 0;
  const cJSON *entry = nullptr;
  cJSON_ArrayForEach(entry, entries) {
    double x = 0, y = 0, w = 0, h = 0;
    int whole = number(entry, "x", &x) & number(entry, "y", &y) & number(entry, "width", &w) &
                number(entry, "height", &h);
    if (x + w > content_w) content_w = x + w;
    if (y + h > content_h) content_h = y + h;
    const cJSON *name = cJSON_GetObjectItemCaseSensitive(entry, "name");
    if (!whole || !cJSON_IsString(name) || !name->valuestring[0] ||
        strlen(name->valuestring) >= sizeof boxes[0].name)
      continue;
    EngineUiNamedBox *box = &boxes[named];
    const cJSON *group = cJSON_GetObjectItemCaseSensitive(entry, "group");
    const cJSON *owner = cJSON_IsString(group) ? engine_ui_component(own, group->valuestring) : nullptr;
    if (owner && cJSON_IsString(cJSON_GetObjectItemCaseSensitive(owner, "template"))) {
      size_t g = strlen(group->valuestring), n = strlen(name->valuestring);
      if (g + n + 1 > sizeof box->name - 1) continue;
      memcpy(box->name, group->valuestring, g);
      box->name[g] = '.';
      memcpy(box->name + g + 1, name->valuestring, n + 1);
    } else {
      memcpy(box->name, name->valuestring, strlen(name->valuestring) + 1);
    }
    box->x = x;
    box->y = y;
    box->width = w;
    box->height = h;
    box->hidden = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(
        named_component(components, name->valuestring), "hidden"));
    named++;
  }
  cJSON_Delete(doc);
  cJSON_Delete(geometry);
  cJSON_Delete(own);
  free(instance->names);
  instance->names = boxes;
  instance->name_count = named;
  instance->content_width = content_w;
  instance->content_height = content_h;
  instance->names_computed = 1;
  return 1;
}
