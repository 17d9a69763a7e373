// The ui.* function tests' scene: documents and Action files served by name, every picture draw
// and drawn call recorded, and flow-document helpers for number literals, nested calls and the
// scene's function tables.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "flow/quorl_value.h"
#include "ui_scene/engine_ui.h"

struct UiDrawn {
  EngineUiHandle handle;
  double x, y;
};

struct UiFake {
  std::map<std::string, std::string> files;
  std::vector<std::string> loads;  // every name asked for, in order
  std::vector<UiDrawn> drawn;      // every drawn call, in order
  std::vector<int32_t> draws;      // the x of every picture draw, in order
  std::vector<uint64_t> released;  // picture handles given back
  uint64_t next_picture = 1;
  int fail_draws = 0;  // the next this many picture draws fail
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
