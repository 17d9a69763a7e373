// The input tests' harness: a UI host over a CPU painter with an empty asset store and a line
// raster and paragraph hook that draw blank pictures (lines 8 points per byte), callbacks that log what the host tells the
// application, and small document builders. Frames are drawn straight through the scene.
#pragma once

#include <string>
#include <vector>

#include "common/quorl_message.h"
#include "ui_host/engine_ui_host.h"
#include "ui_host/engine_ui_host_internal.h"

struct InputRig {
  QuorlPaint *paint = nullptr;
  struct QuorlAssets *assets = nullptr;
  EngineUiHost *host = nullptr;
  std::vector<EngineUiHandle> changed;   // the changed callback's fields
  std::vector<std::string> commands;     // "<field> <command>"
  std::vector<std::string> presses;      // "<instance> <component>"
  std::vector<double> wheels;            // the wheel callback's deltas
  int take_presses = 0;                  // the press callback's answer
  int owns_paint = 0;
};

// Makes the rig's host over painter (null: a CPU painter of its own); edit (may be null) changes
// the configuration first.
void rig_open(InputRig *rig, void (*edit)(EngineUiHostConfig *config) = nullptr, QuorlPaint *painter = nullptr);
void rig_close(InputRig *rig);
// Loads a document into a new instance placed at x, y; 0 on failure (the test fails).
EngineUiHandle rig_place(InputRig *rig, const std::string &doc, double x, double y);
// Draws every placed instance into an emptied draw list, as a frame would.
void rig_draw(InputRig *rig);
// The instance's text component's text as its document holds it.
std::string text_of(EngineUiHost *host, EngineUiHandle instance, const char *component);

// A single-line text component.
std::string text_line(const char *name, const char *text, int x, int y, int w, int h,
                      const std::string &more = "");
