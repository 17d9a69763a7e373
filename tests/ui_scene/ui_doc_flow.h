// The fixture of the document, number and anchor function tests: a scene over the recording
// picture backend, flows compiled against the scene's tables and run through the engine, and
// instances loaded from document texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_draw_support.h"
#include "scene_support.h"
#include "tests/packages/flow_host.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"

namespace uidoc {

using flowhost::boolean;
using flowhost::failure;
using flowhost::i64;
using flowhost::invoke;
using flowhost::num;
using flowhost::str;

class SceneFlow : public DrawScene {
 protected:
  // Compiles the steps against functions and runs them once: "" or the run's error.
  std::string run(const std::vector<std::string> &steps) { return flow.go(steps, functions); }

  std::vector<QuorlHostFunction> functions;  // outlives the flow that runs over it
  flowhost::Flow flow;
};

}  // namespace uidoc
