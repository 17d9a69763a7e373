// Layers that draw: the packages fixture over a scene whose backend reads documents from the
// test's folder and takes every picture, so that instances a test shows this frame can be hit.
// Each layer's flow loads a card of two named panels ("card" and "card.title") at mount, logs
// every run as "<event>:<subject>:<item>:<target>;" and hears the notices it is given.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "packages/engine_ui_packages_input.h"
#include "packages/engine_ui_packages_page.h"
#include "tests/packages/packages_fixture.h"
#include "text/ynk_text_raster.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_render.h"

namespace layers {

using pk::call;
using pk::integer;
using pk::on;
using pk::ref;
using pk::set;
using pk::text;

inline std::string panel(const char *name, int x, int y, int w, int h) {
  return std::string(R"({"type":"panel","name":")") + name + R"(","x":)" + std::to_string(x) + R"(,"y":)" +
         std::to_string(y) + R"(,"width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) +
         R"(,"radius":0,"style":{"version":1,"preset":"plain","top":[1,0,0,1]}})";
}

// 100 x 40: "card" fills it, "card.title" is the box 10,10 50 x 10 inside it.
inline const std::string kCardDocument = R"({"version":1,"width":100,"height":40,"components":[)" +
                                         panel("card", 0, 0, 100, 40) + "," + panel("card.title", 10, 10, 50, 10) +
                                         "]}";

// "<event>:<subject>:<item>:<target>;" appended to log.
inline std::string log_entry() {
  auto cat = [](const std::string &a, const std::string &b) { return call("string.concat", {a, b}); };
  std::string entry = cat(ref("event"), cat(text(":"), cat(ref("subject"), cat(text(":"), cat(ref("item"), cat(text(":"), cat(call("format.int", {ref("target"), integer(0)}), text(";"))))))));
  return set("log", cat(ref("log"), entry));
}

// What a layer's flow is made of.
struct Spec {
  int width = 200, height = 100;     // the canvas
  int page = 0;                      // the page height, 0 none
  std::string bindings;              // the manifest's binding objects
  std::vector<const char *> hears;   // notices the flow compares event with
  std::vector<std::string> steps;    // more steps, after the log
  bool subject = true;               // the flow declares subject (takes a subject)
  std::string vars;                  // more declarations
  std::string state;                 // more state names, each quoted and preceded by a comma
};

inline std::string manifest_of(const Spec &s) {
  std::string m = R"({"version":1,"width":)" + std::to_string(s.width) + R"(,"height":)" + std::to_string(s.height) +
                  R"(,"script":"flow.json","component":{"state":["log","card")" + s.state + R"(],"lifecycle":)" + pk::hooks() +
                  "}";
  if (!s.bindings.empty()) m += R"(,"bindings":[)" + s.bindings + "]";
  if (s.page) m += R"(,"page":{"height":)" + std::to_string(s.page) + "}";
  return m + "}";
}

inline std::string flow_of(const Spec &s) {
  std::string vars = R"({"name":"event","type":"string","initial":""})" + pk::var("dt_us", "int64", "0") +
                     (s.subject ? pk::var("subject", "string", "") : std::string()) + pk::var("item", "string", "") +
                     pk::var("target", "int64", "0") + pk::var("log", "string", "") + pk::var("card", "int64", "0") +
                     pk::var("pointer_x", "number", "0") + pk::var("pointer_y", "number", "0") +
                     pk::var("wheel", "number", "0") + s.vars;
  std::vector<std::string> steps = {on("mount", pk::invoke("ui.load", {text("card.json")}, "card"))};
  // The log skips the frame hooks, which a test may run many times.
  steps.push_back(R"({"op":"if","condition":)" +
                  call("logic.and", {call("compare.ne", {ref("event"), text("update")}),
                                     call("compare.ne", {ref("event"), text("draw")})}) +
                  R"(,"then":[)" + (s.subject ? log_entry() : set("dt_us", ref("dt_us"))) + "]}");
  for (const char *h : s.hears) steps.push_back(on(h, set("dt_us", ref("dt_us"))));
  for (const std::string &step : s.steps) steps.push_back(step);
  std::string out = R"({"version":2,"kind":"flow","name":"p","variables":[)" + vars + R"(],"steps":[)";
  for (size_t i = 0; i < steps.size(); i++) out += (i ? "," : "") + steps[i];
  return out + "]}";
}


class Layers : public pk::Packages {
 protected:
  void SetUp() override {
    pk::Packages::SetUp();
    engine_ui_free(ui_);
    EngineUiBackend table = quiet::folder_backend(&root_);
    ui_ = engine_ui_create(&table);
    ASSERT_NE(ui_, nullptr);
    engine_ui_motion_policy(ui_, ENGINE_UI_MOTION_OFF, 1);
    Make();
  }

  // Writes the package into folder and opens it as the top layer (in an app window when frame is
  // given, opened by opener); 0 on failure, with err_.
  int64_t Layer(const std::string &folder, const Spec &spec, const double *frame = nullptr, int64_t opener = 0) {
    Write(folder + "/manifest.json", manifest_of(spec));
    Write(folder + "/flow.json", flow_of(spec));
    Write(folder + "/card.json", kCardDocument);
    std::string name = folder + "/manifest.json";
    int64_t id = frame ? engine_ui_layer_open(packages_, name.c_str(), 0, opener, frame, err_)
                       : engine_ui_package_open(packages_, name.c_str(), err_);
    EXPECT_NE(id, 0) << err_;
    Take(id);
    return id;
  }

  EngineUiLayer *L(int64_t id) { return engine_ui_packages_layer(packages_, id); }
  int64_t Card(int64_t id) { return Int(id, "card"); }

  // A new frame showing each layer's card at its point; cards of app windows are drawn framed.
  void Frame(const std::vector<std::pair<int64_t, std::pair<double, double>>> &shown) {
    engine_ui_begin_frame(ui_);
    for (const auto &s : shown) {
      EngineUiLayer *layer = L(s.first);
      engine_ui_set_frame(ui_, layer && layer->app_window ? layer->window_frame : nullptr);
      char e[QUORL_MESSAGE_SIZE];
      EXPECT_EQ(engine_ui_show(ui_, Card(s.first), e, s.second.first, s.second.second), 1) << e;
    }
    engine_ui_set_frame(ui_, nullptr);
  }

  // What the layer's flow logged since the last look.
  std::string Take(int64_t id) {
    std::string all = Text(id, "log");
    std::string &seen = taken_[id];
    std::string fresh = all.size() >= seen.size() ? all.substr(seen.size()) : all;
    seen = all;
    return fresh;
  }

  // One pointer event: its result, with the taken flag in taken_.
  int Pointer(int phase, double x, double y) {
    return engine_ui_packages_pointer(packages_, phase, &taken_flag_, err_, x, y);
  }

  std::map<int64_t, std::string> taken_;
  int taken_flag_ = -1;
};

}  // namespace layers
