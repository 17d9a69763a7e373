// Part poses found again after edits: from the resolved text the scene keeps for the document's
// revision when there is one (a key into a posed field costs one resolve), always the same poses a
// fresh resolve of the document finds.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ui_doc_flow.h"
#include "ui_scene/engine_ui_poses.h"
#include "ui_scene/engine_ui_render.h"
#include "ui_scene/engine_ui_rows.h"
#include "ui_scene/engine_ui_text.h"

namespace {

using namespace uidoc;

const std::string kStyle = "\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":12}";

struct Found {
  std::string name;
  int32_t index;
  double box[4];
};

// What a refresh must find: the poses' components in a fresh resolve of the flushed document.
std::vector<Found> fresh(EngineUi *ui, EngineUiInstance *instance) {
  std::vector<Found> out;
  engine_ui_flush(instance);
  char err[QUORL_MESSAGE_SIZE] = "";
  char *resolved = engine_ui_resolve_instance(ui, instance, instance->document, nullptr, err);
  EXPECT_NE(resolved, nullptr) << err;
  cJSON *doc = resolved ? cJSON_Parse(resolved) : nullptr;
  free(resolved);
  for (int32_t i = 0; i < instance->pose_count; i++) {
    int32_t at = 0;
    const cJSON *c = nullptr;
    cJSON_ArrayForEach(c, cJSON_GetObjectItemCaseSensitive(doc, "components")) {
      const cJSON *name = cJSON_GetObjectItemCaseSensitive(c, "name");
      if (cJSON_IsString(name) && instance->part_poses[i].name == std::string(name->valuestring)) {
        out.push_back({name->valuestring, at,
                       {engine_ui_number_of(c, "x", 0), engine_ui_number_of(c, "y", 0),
                        engine_ui_number_of(c, "width", 0), engine_ui_number_of(c, "height", 0)}});
        break;
      }
      at++;
    }
  }
  cJSON_Delete(doc);
  return out;
}

std::vector<Found> posed(const EngineUiInstance *instance) {
  std::vector<Found> out;
  for (int32_t i = 0; i < instance->pose_count; i++) {
    const EngineUiPartPose *p = &instance->part_poses[i];
    EXPECT_EQ(p->revision, instance->revision);
    out.push_back({p->name, p->index, {p->box_x, p->box_y, p->box_width, p->box_height}});
  }
  return out;
}

void expect_same(const std::vector<Found> &got, const std::vector<Found> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].index, want[i].index);
    for (int k = 0; k < 4; k++) EXPECT_EQ(got[i].box[k], want[i].box[k]);
  }
}

class Poses : public SceneFlow {};

TEST_F(Poses, AKeyIntoAPosedFieldResolvesOnce) {
  std::string lines;
  for (int i = 0; i < 8; i++) lines += text_component(numbered("t", i), "line", kStyle) + ",";
  EngineUiHandle h = load(doc_of(lines + text_component("field", " ", kStyle)));
  ASSERT_EQ(engine_ui_part(ui, h, "field", "alpha", err, 1), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  std::string typed;
  for (int key = 0; key < 4; key++) {
    SCOPED_TRACE(key);
    typed += "a";
    uint64_t before = engine_ui_resolves(ui);
    ASSERT_EQ(engine_ui_text(ui, h, "field", typed.c_str(), err), 1) << err;
    // The field's caret is shown through its pose, as a host field does, then the frame.
    ASSERT_EQ(engine_ui_part(ui, h, "field", "alpha", err, key % 2 ? 1.0 : 0.0), 1) << err;
    ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
    EXPECT_EQ(engine_ui_resolves(ui) - before, 1u);
    EngineUiInstance *in = instance_of(ui, h);
    std::vector<Found> found = posed(in);
    expect_same(found, fresh(ui, in));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].index, 8);
  }
}

// Edits that move, resize, remove and shift posed components, with the refresh before the draw
// (the edit's resolved text waits for the draw), after it (the drawn text), or with the rendered
// parts dropped (no text kept: the refresh resolves).
TEST_F(Poses, FollowTheirComponentsAcrossEdits) {
  enum When { BEFORE_DRAW, AFTER_DRAW, PARTS_DROPPED };
  static const struct {
    const char *name;
    std::function<int(EngineUi *, EngineUiHandle, char *)> edit;
    uint64_t refresh_resolves[3];  // of the refresh, by When
  } steps[] = {
      {"text", [](EngineUi *u, EngineUiHandle h, char *e) { return engine_ui_text(u, h, "label", "longer text", e); },
       {0, 0, 1}},
      {"resize",
       [](EngineUi *u, EngineUiHandle h, char *e) {
         const EngineUiResize items[] = {{"hand", 24, 36}};
         return engine_ui_resize(u, h, items, 1, e);
       },
       {0, 0, 1}},
      // An unprinted fill has no resolved text until the draw resolves it again.
      {"fill", [](EngineUi *u, EngineUiHandle h, char *e) { return engine_ui_fill(u, h, "hand", "accent", e); },
       {1, 0, 1}},
      // The rows call takes the prototype out: its pose goes, the later components shift.
      {"rows", [](EngineUi *u, EngineUiHandle h, char *e) { return engine_ui_rows(u, h, "item", nullptr, 0, e); },
       {0, 0, 1}},
      {"text again", [](EngineUi *u, EngineUiHandle h, char *e) { return engine_ui_text(u, h, "label", "x", e); },
       {0, 0, 1}},
  };
  for (int when = BEFORE_DRAW; when <= PARTS_DROPPED; when++) {
    SCOPED_TRACE(when);
    make_scene(draw_table(&backend));
    EngineUiHandle h = load(doc_of(
        panel_component("item", 0, 0, 10, 10) + "," + text_component("label", "hi", kStyle) + "," +
            panel_component("face", 0, 0, 100, 100) + "," + panel_component("hand", 10, 20, 10, 40),
        "\"palette\":{\"accent\":[1,0,0,1]}"));
    for (const char *name : {"hand", "item", "label"})
      ASSERT_EQ(engine_ui_part(ui, h, name, "rotation", err, 5), 1) << name << ": " << err;
    ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
    EngineUiInstance *in = instance_of(ui, h);
    for (const auto &step : steps) {
      SCOPED_TRACE(step.name);
      uint64_t revision = in->revision;
      ASSERT_EQ(step.edit(ui, h, err), 1) << err;
      ASSERT_GT(in->revision, revision);
      if (when == AFTER_DRAW) {
        ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
      }
      if (when == PARTS_DROPPED) engine_ui_drop_parts(ui, in);
      uint64_t before = engine_ui_resolves(ui);
      ASSERT_EQ(engine_ui_part_poses_found(ui, in, err), 1) << err;
      EXPECT_EQ(engine_ui_resolves(ui) - before, step.refresh_resolves[when]);
      std::vector<Found> found = posed(in);
      expect_same(found, fresh(ui, in));
      if (when != AFTER_DRAW) {
        ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
      }
    }
    // Only the rows step removed a posed component; the others were found where they now stand.
    ASSERT_EQ(in->pose_count, 2);
    EXPECT_STREQ(in->part_poses[0].name, "hand");
    EXPECT_EQ(in->part_poses[0].index, 2);
    EXPECT_EQ(in->part_poses[0].box_width, 24);
    EXPECT_STREQ(in->part_poses[1].name, "label");
    EXPECT_EQ(in->part_poses[1].index, 0);
  }
}

}  // namespace
