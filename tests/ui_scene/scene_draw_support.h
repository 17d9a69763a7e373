// A recording backend for the drawing tests: every placement, layer, fill and drawn call kept in
// order, with switches that make the backend refuse a draw, and a fixture with a scene over it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_render.h"

struct DrawCall {
  std::string kind;  // "picture", "direct", "layer+", "layer-", "fill"
  uint64_t picture = 0;
  EngineUiPlacement placement = {};
  int has_transform = 0;
  YNKNode transform = {};
  int has_clip = 0;
  int32_t clip[4] = {};
  int blend = 0;
  float alpha = 0;
  float colour[4] = {};
  int32_t rect[4] = {};
};

struct Drawn {
  EngineUiHandle handle;
  double x, y;
};

struct DrawBackend {
  std::vector<DrawCall> calls;
  std::vector<Drawn> drawn;
  uint64_t next_picture = 1;
  std::vector<uint64_t> released;
  int fail_draws = 0;  // the next this many picture draws fail
  int refuse_adopt = 0;
  std::map<uint64_t, std::string> pictures;  // what each adopted picture holds
  EngineUiRasterCache *cache = nullptr;      // where kept pictures live (kept_table)
  QuorlPaint *owner = nullptr;               // the painter owning them
};

// A picture backend with layers, fills and transforms over the recorder.
EngineUiBackend draw_table(DrawBackend *backend);
// The picture backend keeping keyed pictures in backend->cache as textures of backend->owner:
// a picture already kept under its key and variant is answered without a new one.
EngineUiBackend kept_table(DrawBackend *backend);
// The same without pictures: the scene keeps the pixels and draws them directly ("direct" calls,
// the picture's size in rect[2] and rect[3]).
EngineUiBackend direct_table(DrawBackend *backend);
// Text lines rastered so far by every backend (each one drawn component of a text).
int raster_count();
// The picture and shape draws as text: kind, place, size and content of each, one per line.
std::string frame_text(const DrawBackend &backend);
// The calls of one kind, in order.
std::vector<DrawCall> calls_of(const DrawBackend &backend, const std::string &kind);

// A scene over the recording picture backend, freed after each test, and documents loaded into
// it from their texts.
class DrawScene : public ::testing::Test {
 protected:
  void SetUp() override { make_scene(draw_table(&backend)); }
  void TearDown() override { engine_ui_free(ui); }

  // Replaces the scene with one over table.
  void make_scene(EngineUiBackend table) {
    engine_ui_free(ui);
    ui = engine_ui_create(&table);
    ASSERT_NE(ui, nullptr);
  }

  EngineUiHandle load(const std::string &doc, const char *name = "ui/card.json") {
    EngineUiHandle h = engine_ui_load_text(ui, name, doc.c_str(), err);
    EXPECT_NE(h, 0) << err;
    return h;
  }

  DrawBackend backend;
  EngineUi *ui = nullptr;
  char err[QUORL_MESSAGE_SIZE] = "";
};
