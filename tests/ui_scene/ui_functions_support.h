// The ui.* function tests' scene: documents and Action files served by name, every picture draw
// and drawn call recorded, flow-document helpers for number literals, nested calls and the
// scene's function tables, and the fixture both function tests build on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/quorl_message.h"
#include "flow/quorl_value.h"
#include "scene_draw_support.h"
#include "scene_support.h"
#include "tests/packages/flow_host.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_load.h"

// The scene tests' fake with every picture draw and drawn call recorded as well.
struct UiFake : FakeBackend {
  std::vector<Drawn> drawn;    // every drawn call, in order
  std::vector<int32_t> draws;  // the x of every picture draw, in order
  int fail_draws = 0;          // the next this many picture draws fail
};

// A picture backend over the fake, drawing transforms when asked.
EngineUiBackend ui_fake_table(UiFake *fake, int transforms);

// {"version":1,"width":W,"height":H,"components":[a red panel named name over the whole]}
std::string ui_panel_document(const char *name, int width = 40, int height = 20);

// A number literal of a flow expression, written as given ("-0.0", "1e3").
std::string ui_number(const char *text);
// A nested call expression of a flow step.
std::string ui_call(const char *name, const std::vector<std::string> &args);

// The scene's core table followed by its animation table (none without transforms).
std::vector<QuorlHostFunction> ui_functions_of(EngineUi *ui);

// A scene over a fake that draws transforms, with its core and animation tables and a flow that
// runs steps against them; freed after each test.
class UiFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineUiBackend table = ui_fake_table(&fake, 1);
    ui = engine_ui_create(&table);
    ASSERT_NE(ui, nullptr);
    functions = ui_functions_of(ui);
  }
  void TearDown() override { engine_ui_free(ui); }
  // Serves a panel document under name and loads it.
  EngineUiHandle load(const std::string &name = "card.json", int width = 40, int height = 20) {
    fake.files[name] = ui_panel_document("box", width, height);
    char err[QUORL_MESSAGE_SIZE] = "";
    EngineUiHandle h = engine_ui_load(ui, name.c_str(), err);
    EXPECT_NE(h, 0) << err;
    return h;
  }
  std::string run(const std::vector<std::string> &steps) { return flow.go(steps, functions); }
  EngineUiInstance *slot(EngineUiHandle h) { return engine_ui_find(ui, h); }

  UiFake fake;
  EngineUi *ui = nullptr;
  std::vector<QuorlHostFunction> functions;
  flowhost::Flow flow;
};
