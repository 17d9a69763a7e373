// The input tests' harness (see input_support.h).
#include "input_support.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "host_support.h"
#include "platform/files/quorl_assets.h"
#include "platform/paint/quorl_paint.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_render.h"

namespace {

// Works as long as config.user is the rig, so an edit given to rig_open must not replace it.
InputRig *rig_of(void *user) { return static_cast<InputRig *>(user); }

void on_changed(void *user, EngineUiHost *, EngineUiHandle field) { rig_of(user)->changed.push_back(field); }
void on_command(void *user, EngineUiHost *, EngineUiHandle field, const char *name) {
  // Handle and name share one string: handle 7 with name "go" is stored as "7 go".
  rig_of(user)->commands.push_back(std::to_string(field) + " " + name);
}
int on_press(void *user, EngineUiHost *, EngineUiHandle instance, const char *name) {
  rig_of(user)->presses.push_back(std::to_string(instance) + " " + name);
  // The press is recorded either way; take_presses only decides what the host is told.
  return rig_of(user)->take_presses;
}
void on_wheel(void *user, EngineUiHost *, double, double, double delta) { rig_of(user)->wheels.push_back(delta); }

}  // namespace

void rig_open(InputRig *rig, void (*edit)(EngineUiHostConfig *config), QuorlPaint *painter) {
  // A painter passed in, such as a window's, stays the caller's, and rig_close leaves it alone.
  rig->owns_paint = painter == nullptr;
  rig->paint = painter ? painter : quorl_paint_cpu_create(nullptr, 0, nullptr);
  ASSERT_NE(rig->paint, nullptr);
  rig->assets = quorl_assets_create();
  EngineUiHostConfig config = {};
  config.painter = rig->paint;
  config.assets = rig->assets;
  config.text_raster = blank_line;
  config.paragraph = blank_paragraph;
  config.user = rig;
  config.changed = on_changed;
  config.command = on_command;
  config.press = on_press;
  config.wheel = on_wheel;
  // Runs after the defaults, so it can replace any of them. config.target stays 0 unless it is set
  // here.
  if (edit) edit(&config);
  char err[QUORL_MESSAGE_SIZE] = "";
  rig->host = engine_ui_host_create(&config, err);
  ASSERT_NE(rig->host, nullptr) << err;
}

void rig_close(InputRig *rig) {
  // Freed before the painter and assets it uses. The recorded events are kept and can still be
  // read after closing.
  engine_ui_host_free(rig->host);
  rig->host = nullptr;
  if (rig->paint && rig->owns_paint) rig->paint->api->destroy(rig->paint);
  rig->paint = nullptr;
  quorl_assets_free(rig->assets);
  rig->assets = nullptr;
}

EngineUiHandle rig_place(InputRig *rig, const std::string &doc, double x, double y) {
  char err[QUORL_MESSAGE_SIZE] = "";
  EngineUiHandle h = engine_ui_host_load_json(rig->host, doc.c_str(), err);
  EXPECT_NE(h, 0) << err;
  // Stops here, unlike host_show, so a failed load is never placed.
  if (!h) return 0;
  EXPECT_EQ(engine_ui_place(rig->host->scene, h, err, x, y), 1) << err;
  return h;
}

void rig_draw(InputRig *rig) {
  EngineUiHost *h = rig->host;
  // The scene is drawn directly, so the host's counters are reset by hand; otherwise a second
  // rig_draw would begin with what the first left.
  h->item_count = 0;
  h->mark = 0;
  engine_ui_begin_frame(h->scene);
  char err[QUORL_MESSAGE_SIZE] = "";
  EXPECT_EQ(engine_ui_draw_scene(h->scene, err), 1) << err;
}

std::string text_of(EngineUiHost *host, EngineUiHandle instance, const char *component) {
  char *doc = engine_ui_resolved(host->scene, instance);
  if (!doc) return "<no document>";
  cJSON *root = cJSON_Parse(doc);
  // cJSON_Parse copies what it needs, so the text can go at once. If parsing fails, root is null,
  // the loop finds nothing and the answer is "<no component>".
  std::free(doc);
  std::string out = "<no component>";
  const cJSON *item = nullptr;
  cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root, "components")) {
    const cJSON *name = cJSON_GetObjectItemCaseSensitive(item, "name");
    if (!cJSON_IsString(name) || std::strcmp(name->valuestring, component) != 0) continue;
    const cJSON *text = cJSON_GetObjectItemCaseSensitive(item, "text");
    // Copied into out before the tree that owns the string is deleted. The first component with
    // the name wins.
    out = cJSON_IsString(text) ? text->valuestring : "<no text>";
    break;
  }
  cJSON_Delete(root);
  return out;
}

std::string text_line(const char *name, const char *text, int x, int y, int w, int h, const std::string &more) {
  // name and text are pasted in unescaped, so quotes in them must already be escaped for JSON.
  return std::string("{\"type\":\"text\",\"name\":\"") + name + "\",\"text\":\"" + text +
         "\",\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":16},\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) +
         (more.empty() ? "" : "," + more) + "}";
}
