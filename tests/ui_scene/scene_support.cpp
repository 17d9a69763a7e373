/*
 * Stands in for the engine's backend and gives scene tests short ways to build documents and look
 * inside an instance. The callbacks receive the FakeBackend as their context, so the loads,
 * adoptions and releases that a scene makes end up in one object the test can read. The document
 * builders paste JSON text together, and the readers parse an instance's document afresh on each
 * call. Two helpers change an instance directly, one adding a rendered part and one clearing the
 * slot. The FakeBackend has to outlive the scene, because the table holds a bare pointer to it.
 */
#include "scene_support.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>


namespace {

// The name is recorded before the lookup, so a miss shows up in loads too. A hit returns a malloc
// copy that the fake does not keep; a miss returns null and leaves length unset.
char *fake_load(void *context, const char *name, size_t *length) {
  FakeBackend *fake = static_cast<FakeBackend *>(context);
  fake->loads.push_back(name);
  auto it = fake->files.find(name);
  if (it == fake->files.end()) return nullptr;
  char *bytes = static_cast<char *>(malloc(it->second.size() + 1));
  memcpy(bytes, it->second.data(), it->second.size());
  // The extra byte ends the copy as a C string and is not counted in length: a 5-byte file takes 6
  // bytes and reports 5.
  bytes[it->second.size()] = 0;
  *length = it->second.size();
  return bytes;
}

int fake_raster(const char *, const char *, const YNKTextDesign *, QuorlImage *) { return 0; }

// The picture is freed at once and only a number stands for it afterwards. Numbers rise from 1, so
// a test can match them against released.
uint64_t fake_adopt(void *context, QuorlImage *picture) {
  FakeBackend *fake = static_cast<FakeBackend *>(context);
  fake->adopts++;
  ynk_text_image_free(picture);
  return fake->next_picture++;
}

void fake_release(void *context, uint64_t picture) {
  static_cast<FakeBackend *>(context)->released.push_back(picture);
}

int fake_draw(void *, uint64_t, const EngineUiPlacement *) { return 1; }

}  // namespace

EngineUiBackend fake_table(FakeBackend *fake) {
  EngineUiBackend table = {};
  table.context = fake;
  table.load = fake_load;
  table.text_raster = fake_raster;
  table.draw_context = fake;
  table.adopt = fake_adopt;
  table.release = fake_release;
  table.draw_picture = fake_draw;
  return table;
}

EngineUi *fake_scene(FakeBackend *fake) {
  EngineUiBackend table = fake_table(fake);
  return engine_ui_create(&table);
}

std::string doc_of(const std::string &components, const std::string &more, int width,
                   int height) {
  // Strings go in unescaped, so a quote or backslash in an argument must already be written as
  // JSON. A non-empty more brings its own comma, which is why callers pass it without one.
  return "{\"version\":1,\"width\":" + std::to_string(width) + ",\"height\":" +
         std::to_string(height) + "," + (more.empty() ? "" : more + ",") + "\"components\":[" +
         components + "]}";
}

std::string text_component(const std::string &name, const std::string &text,
                           const std::string &more) {
  return "{\"type\":\"text\",\"name\":\"" + name + "\",\"x\":0,\"y\":0,\"width\":100,"
         "\"height\":20,\"text\":\"" + text + "\"" + (more.empty() ? "" : "," + more) + "}";
}

std::string panel_component(const std::string &name, int x, int y, int w, int h,
                            const std::string &more, const std::string &top) {
  // The top colour is raw JSON, such as [1,0,0,1], and is not quoted here.
  return "{\"type\":\"panel\",\"name\":\"" + name + "\",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(w) +
         ",\"height\":" + std::to_string(h) +
         ",\"radius\":0,\"style\":{\"version\":1,\"preset\":\"plain\",\"top\":" + top + "}" +
         (more.empty() ? "" : "," + more) + "}";
}

std::string numbered(const char *prefix, int n) {
  std::string out = prefix;
  out += std::to_string(n);
  return out;
}

EngineUiInstance *instance_of(EngineUi *ui, EngineUiHandle handle) {
  return engine_ui_find(ui, handle);
}

std::string document_of(EngineUi *ui, EngineUiHandle handle) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  return instance ? std::string(instance->document) : std::string();
}

std::string member_json(EngineUi *ui, EngineUiHandle handle, const char *name, const char *key) {
  engine_ui_flush(instance_of(ui, handle));
  cJSON *doc = cJSON_Parse(document_of(ui, handle).c_str());
  cJSON *c = engine_ui_component(doc, name);
  const cJSON *v = c ? cJSON_GetObjectItemCaseSensitive(c, key) : nullptr;
  // v points into doc, so it has to be printed before doc is deleted.
  char *p = v ? cJSON_PrintUnformatted(v) : nullptr;
  std::string out = p ? p : (c ? "<none>" : "<no component>");
  cJSON_free(p);
  cJSON_Delete(doc);
  return out;
}

std::string component_names(EngineUi *ui, EngineUiHandle handle) {
  cJSON *doc = cJSON_Parse(document_of(ui, handle).c_str());
  std::string out;
  const cJSON *item = nullptr;
  // An unknown handle gives an empty text that does not parse; the loop then runs zero times and
  // the result is "".
  cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(doc, "components")) {
    const cJSON *n = cJSON_GetObjectItemCaseSensitive(item, "name");
    if (!out.empty()) out += ' ';
    out += cJSON_IsString(n) ? n->valuestring : "?";
  }
  cJSON_Delete(doc);
  return out;
}

void give_part(EngineUi *ui, EngineUiHandle handle, uint64_t picture, uint64_t bytes) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  size_t n = instance->part_count + 1;
  instance->parts =
      static_cast<EngineUiRenderedPart *>(realloc(instance->parts, n * sizeof(EngineUiRenderedPart)));
  // Taken after the realloc, which may have moved the array.
  EngineUiRenderedPart *part = &instance->parts[n - 1];
  memset(part, 0, sizeof *part);
  part->picture = picture;
  part->bytes = bytes;
  instance->part_count = n;
  // Kept in step with the part's own bytes, so the instance total still matches its parts.
  instance->pixel_bytes += bytes;
  // A scene whose frame counter is 0 still gets a non-zero drawn frame.
  instance->drawn_frame = ui->frame_counter ? ui->frame_counter : 1;
  // Filled only when absent, so a second part keeps the text copied for the first one.
  if (!instance->drawn_resolved) instance->drawn_resolved = strdup(instance->document);
}

void release_instance(EngineUi *ui, EngineUiHandle handle) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (instance) engine_ui_clear_instance(ui, instance);
}
