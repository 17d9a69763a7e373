// Pointer moves dispatched through 32 layers of 16 bindings each, over the top layer's card, so
// that every move hit-tests the scene and walks every binding below before the owner is found.
// Ours reads each binding's variable by the slot resolved at open (engine_ui_packages_hover); the
// peer is the same hit test and walk reading each variable by its name.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/flow/ratio_reporter.h"
#include "packages/engine_component.h"
#include "packages/engine_ui_packages.h"
#include "packages/engine_ui_packages_input.h"
#include "packages/engine_ui_packages_internal.h"
#include "platform/files/quorl_assets.h"
#include "tests/packages/quiet_backend.h"
#include "text/ynk_text_raster.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_render.h"

namespace {

namespace fs = std::filesystem;

constexpr int LAYERS = 32;
constexpr int BINDINGS = 16;
constexpr int MOVES = 10000;

const char kCard[] =
    R"({"version":1,"width":100,"height":40,"components":[{"type":"panel","name":"card","x":0,"y":0,)"
    R"("width":100,"height":40,"radius":0,"style":{"version":1,"preset":"plain","top":[1,0,0,1]}}]})";


// Creates missing folders first. The temporary stream closes at the end of the statement, so the
// text has left its buffer before the package is opened.
void write(const fs::path &p, const std::string &text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// 32 packages, each loading one card and holding it in 16 bound variables; the top card shown.
struct Setup {
  fs::path root;
  QuorlAssets *assets = nullptr;
  EngineUi *ui = nullptr;
  EngineUiPackages *packages = nullptr;

  Setup() {
    root = fs::temp_directory_path() / ("quorl_hover_bench_" + std::to_string(getpid()));
    // The folder is cleared first because a benchmark function can be called several times in one
    // process, each time with a new Setup under the same process id.
    fs::remove_all(root);
    std::string vars = R"({"name":"event","type":"string","initial":""},{"name":"dt_us","type":"int64","initial":"0"})";
    // On the mount event the flow loads the card and stores its handle in c0; the steps added
    // below copy it to c1 through c15, so all 16 bindings of a layer hold the same handle.
    std::string state, bindings, steps = R"({"op":"if","condition":{"call":"compare.eq","args":[{"var":"event"},)"
                                         R"({"literal":{"type":"string","value":"mount"}}]},"then":[)"
                                         R"({"op":"invoke","call":"ui.load","args":[{"literal":{"type":"string",)"
                                         R"("value":"card.json"}}],"store":"c0"})";
    for (int b = 0; b < BINDINGS; b++) {
      char name_text[16];
      std::snprintf(name_text, sizeof name_text, "c%d", b);
      const std::string name = name_text;
      vars += R"(,{"name":")" + name + R"(","type":"int64","initial":"0"})";
      if (b) {
        state += ',';
        bindings += ',';
      }
      state += '"';
      state += name;
      state += '"';
      bindings += R"({"state":")";
      bindings += name;
      bindings += R"(","event":"e)";
      bindings += std::to_string(b);
      bindings += "\"}";
      if (b) steps += R"(,{"op":"set","var":")" + name + R"(","value":{"var":"c0"}})";
    }
    steps += "]}";
    std::string flow = R"({"version":2,"kind":"flow","name":"h","variables":[)" + vars + R"(],"steps":[)" + steps + "]}";
    std::string manifest = R"({"version":1,"width":200,"height":100,"script":"flow.json","component":{"state":[)" +
                           state +
                           R"(],"lifecycle":{"mount":"mount","update":"update","draw":"draw","pause":"pause",)"
                           R"("resume":"resume","unmount":"unmount"}},"bindings":[)" + bindings + "]}";
    assets = quorl_assets_create();
    fs::create_directories(root);
    quorl_assets_add_root(assets, root.c_str());
    // The backend is given the address of root, so root has to live as long as the scene.
    EngineUiBackend table = quiet::folder_backend(&root);
    ui = engine_ui_create(&table);
    EngineUiPackagesConfig config = {};
    config.scene = ui;
    config.assets = assets;
    char err[QUORL_MESSAGE_SIZE];
    packages = engine_ui_packages_create(&config, err);
    if (!packages) std::abort();
    for (int l = 0; l < LAYERS; l++) {
      char folder_text[16];
      std::snprintf(folder_text, sizeof folder_text, "p%d", l);
      const std::string folder = folder_text;
      write(root / folder / "manifest.json", manifest);
      write(root / folder / "flow.json", flow);
      write(root / folder / "card.json", kCard);
      if (!engine_ui_package_open(packages, (folder + "/manifest.json").c_str(), err)) {
        std::fprintf(stderr, "%s\n", err);
        std::abort();
      }
    }
    // Layers are opened in order, so the last is p31 and its binding 0 is c0. The handle exists
    // only once the mount event has run; the card is then shown at 0,0, where the moves will hit
    // it.
    EngineUiLayer *top = packages->layers[LAYERS - 1];
    int64_t card = 0;
    engine_ui_layer_binding_handle(top, 0, &card);
    engine_ui_begin_frame(ui);
    if (!engine_ui_show(ui, card, err, 0, 0)) std::abort();
  }
  ~Setup() {
    // Packages go first, as they were configured with the scene and the assets.
    engine_ui_packages_free(packages);
    engine_ui_free(ui);
    quorl_assets_free(assets);
    // The error_code form reports failure without throwing, which in a destructor would end the
    // program.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// The owner walk of one move, reading every binding variable by its name.
int64_t owner_by_name(EngineUiPackages *p, double x, double y) {
  char name[64] = "";
  int64_t handle = engine_ui_hit_name(p->config.scene, name, x, y);
  if (!handle) return 0;
  char err[QUORL_MESSAGE_SIZE];
  for (size_t l = 0; l < p->layer_count; l++) {
    EngineUiLayer *layer = p->layers[l];
    for (size_t b = 0; b < layer->binding_count; b++) {
      QuorlValue v = {};
      // The type is checked before the payload is read as int64; a failed read just moves on to
      // the next binding.
      if (engine_component_read(layer->component, layer->bindings[b].state, &v, err) && v.type == QUORL_TYPE_INT64 &&
          v.payload.int64 == handle) {
        return layer->id;
      }
    }
  }
  return 0;
}

void BM_HoverOurs(benchmark::State &state) {
  Setup s;
  char err[QUORL_MESSAGE_SIZE];
  for (auto _ : state) {
    for (int m = 0; m < MOVES; m++) {
      // x cycles through 10 to 17 (m = 9 gives 11), so consecutive moves differ yet stay on the
      // 100 by 40 card.
      if (!engine_ui_packages_hover(s.packages, err, 10 + (m & 7), 20)) std::abort();
    }
  }
  // Confirms that the last move was given to the top layer; an owner found earlier would mean a
  // shorter walk.
  if (s.packages->hovered_layer != s.packages->layers[LAYERS - 1]->id) std::abort();
}

void BM_HoverByName(benchmark::State &state) {
  Setup s;
  int64_t found = 0;
  for (auto _ : state) {
    for (int m = 0; m < MOVES; m++) found = owner_by_name(s.packages, 10 + (m & 7), 20);
    benchmark::DoNotOptimize(found);
  }
  if (found != s.packages->layers[LAYERS - 1]->id) std::abort();
}

BENCHMARK(BM_HoverOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverByName)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // A ratio below 1 means slots are faster: 2 ms against 4 ms prints 0.50.
  static const RatioPair kPairs[] = {
      {"10,000 moves, 32 layers x 16 bindings", "BM_HoverOurs", "BM_HoverByName", "by slot ns", "by name ns"},
  };
  return ratio_main(argc, argv, "pointer hover", kPairs, sizeof kPairs / sizeof kPairs[0]);
}
