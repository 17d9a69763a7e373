// The packages object: manifest refusals, layers opened in order with their calls carrying the
// layer's owner and folder, failed opens releasing what their runs loaded, reload keeping state
// and refused reloads keeping the running flow, close with its apps, resize, the holder of an
// instance, stamps, the manifest queries, and the package databases' files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <set>

#include "packages/engine_ui_packages_input.h"
#include "tests/packages/packages_fixture.h"

namespace {

using namespace pk;

// A flow that loads a card into the int64 state `card` at mount and logs every run.
std::string CardFlow(const std::vector<std::string> &more = {}) {
  // The steps in `more` come last, so a test that adds a failing `mount` step fails after the card
  // has been loaded and the run logged.
  std::vector<std::string> steps = {on("mount", invoke("t.load", {}, "card")), log_run()};
  steps.insert(steps.end(), more.begin(), more.end());
  return flow(var("card", "int64", "0"), steps);
}

// Begins with a comma because it is appended to the fields of a manifest. It ties the instance
// held in `card` to the event `tap`.
const std::string kBound = R"(,"bindings":[{"state":"card","event":"tap"}])";

// --- Manifest refusals ------------------------------------------------------------------------

TEST_F(Packages, ManifestRefusals) {
  // The script beside each manifest is valid, so a refusal can only come from the manifest's own
  // text.
  const std::string ok_flow = flow("", {});
  std::string long_script(1024 - 5, 's');  // "apps/" + script reaches 1024
  std::string many = R"(,"bindings":[)";
  // Gives 129 bindings, one over the limit, with distinct state names so that the check for
  // duplicates has nothing to find.
  for (int i = 0; i < 129; i++) many += std::string(i ? "," : "") + R"({"state":"s)" + std::to_string(i) + R"(","event":"e"})";
  many += "]";
  static const char *const E = "E_UI_PACKAGE: ";
  const struct {
    const char *name;
    std::string text;
    std::string message;  // "" = opens
  } cases[] = {
      {"not json", "{nope", "manifest is not a JSON object"},
      {"an array", "[1]", "manifest is not a JSON object"},
      {"version 2", R"({"version":2,"width":200,"height":100,"script":"flow.json"})", "manifest version must be 1"},
      {"version text", R"({"version":"1","width":200,"height":100,"script":"flow.json"})", "manifest version must be 1"},
      {"width 2049", R"({"version":1,"width":2049,"height":100,"script":"flow.json"})", "width and height must be 1..2048"},
      {"height 0.5", R"({"version":1,"width":20,"height":0.5,"script":"flow.json"})", "width and height must be 1..2048"},
      {"no script", R"({"version":1,"width":20,"height":20})", "script must name a file beside the manifest"},
      {"empty script", R"({"version":1,"width":20,"height":20,"script":""})", "script must name a file beside the manifest"},
      {"script too long", R"({"version":1,"width":20,"height":20,"script":")" + long_script + "\"}",
       "script must name a file beside the manifest"},
      {"bindings an object", manifest("", R"(,"bindings":{})"), "bindings must be an array of at most 128"},
      {"129 bindings", manifest("", many), "bindings must be an array of at most 128"},
      {"binding without event", manifest("", R"(,"bindings":[{"state":"card"}])"),
       "a binding needs a state name and an event of at most 50 bytes"},
      {"binding event 51 bytes", manifest("", R"(,"bindings":[{"state":"card","event":")" + std::string(51, 'e') + "\"}]"),
       "a binding needs a state name and an event of at most 50 bytes"},
      {"binding not an object", manifest("", R"(,"bindings":["card"])"),
       "a binding needs a state name and an event of at most 50 bytes"},
      {"component 64 bytes",
       manifest("", R"(,"bindings":[{"state":"card","event":"e","component":")" + std::string(64, 'c') + "\"}]"),
       "a binding's component is a name of at most 63 bytes"},
      {"event up.", manifest("", R"(,"bindings":[{"state":"card","event":"up.tap"}])"),
       "a binding's event may not begin with down., up. or drag."},
      {"same state twice", manifest("", R"(,"bindings":[{"state":"card","event":"a"},{"state":"card","event":"b"}])"),
       "two bindings name the same state and component"},
      {"database a string", manifest("", R"(,"database":"x.sql")"),
       "database is {\"seed\": \"file.sql\"}, the SQL run when the package's database is made, beside the manifest"},
      {"seed empty", manifest("", R"(,"database":{"seed":""})"),
       "database is {\"seed\": \"file.sql\"}, the SQL run when the package's database is made, beside the manifest"},
      {"page shorter than canvas", manifest("", R"(,"page":{"height":99})"),
       "page is {\"height\": points}, at least the canvas's height and at most 32768"},
      {"page 40000", manifest("", R"(,"page":{"height":40000})"),
       "page is {\"height\": points}, at least the canvas's height and at most 32768"},
      {"component script", R"({"version":1,"width":20,"height":20,"component":{"script":"flow.json","state":[],"lifecycle":)" +
                               std::string(hooks()) + "}}",
       ""},
      {"two components of one state", manifest("", R"(,"bindings":[{"state":"card","event":"a","component":"x"},{"state":"card","event":"b","component":"y"},{"state":"card","event":"c"}])"),
       "a binding must name an int64 state variable holding an instance handle"},  // all checks passed; card is no variable
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Write("apps/flow.json", ok_flow);
    Write("apps/manifest.json", c.text);
    // One packages object serves the whole table, so a refused manifest must leave nothing behind
    // that would disturb the next row. The count of 0 after the loop checks that.
    if (!packages_) Make();
    int64_t id = engine_ui_package_open(packages_, "apps/manifest.json", err_);
    if (c.message.empty()) {
      EXPECT_NE(id, 0) << err_;
      // The row that opens is closed again, or the final count would include it.
      engine_ui_package_close(packages_, id, err_);
    } else {
      EXPECT_EQ(id, 0);
      EXPECT_EQ(err_, E + c.message);
    }
  }
  EXPECT_EQ(engine_ui_packages_count(packages_), 0u);
}

// The refusals come in order: missing arguments, then the name's length, then the store's reading
// of the file. Errors of the store are passed on in its own words, which is why the last two cases
// don't expect this object's prefix.
TEST_F(Packages, OpenRefusalsBeforeTheManifest) {
  Make();
  EXPECT_EQ(engine_ui_package_open(packages_, "", err_), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: no manifest");
  EXPECT_EQ(engine_ui_package_open(nullptr, "m.json", err_), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: no manifest");
  std::string long_name(1024, 'm');
  EXPECT_EQ(engine_ui_package_open(packages_, long_name.c_str(), err_), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: manifest name too long");
  EXPECT_EQ(engine_ui_package_open(packages_, "missing.json", err_), 0);
  EXPECT_NE(std::string(err_).find("missing.json"), std::string::npos) << err_;  // the asset store's words
  // 65537 spaces are one byte more than 64 KiB.
  Write("big/manifest.json", std::string(65537, ' '));
  EXPECT_EQ(engine_ui_package_open(packages_, "big/manifest.json", err_), 0);
  EXPECT_EQ(std::string(err_).rfind("E_UI_PACKAGE", 0), std::string::npos) << err_;  // the store's cap
}

TEST_F(Packages, CreateRefusals) {
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(engine_ui_packages_create(nullptr, err), nullptr);
  EXPECT_STREQ(err, "E_UI_PACKAGE: a scene and asset roots are required");
  EngineUiPackagesConfig c = Config();
  c.assets = nullptr;
  EXPECT_EQ(engine_ui_packages_create(&c, err), nullptr);
  EXPECT_STREQ(err, "E_UI_PACKAGE: a scene and asset roots are required");
  // Starts from a complete config again, otherwise the null assets from above would be refused
  // first and hide the check of the function list.
  c = Config();
  c.host_functions = nullptr;
  EXPECT_EQ(engine_ui_packages_create(&c, err), nullptr);
  EXPECT_STREQ(err, "E_UI_PACKAGE: functions without a list");
}

// --- Layers ------------------------------------------------------------------------------------

TEST_F(Packages, LayersOpenInOrderAndTheirCallsCarryTheirOwnerAndFolder) {
  // `t.where` has no `on` around it, so it is called in every run. Opening two layers therefore
  // records two calls, one for each mount.
  std::string f = flow("", {invoke("t.where", {})});
  int64_t a = Open(manifest(""), f, "apps/notes");
  ASSERT_NE(a, 0) << err_;
  int64_t b = Open(manifest(""), f);
  ASSERT_NE(b, 0) << err_;
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  ASSERT_EQ(engine_ui_packages_count(packages_), 2u);
  EXPECT_EQ(engine_ui_packages_nth(packages_, 0), a);
  EXPECT_EQ(engine_ui_packages_nth(packages_, 1), b);
  // An index past the end gives 0, which is no layer's id since ids start at 1. A caller can use
  // that to end a loop.
  EXPECT_EQ(engine_ui_packages_nth(packages_, 2), 0);
  ASSERT_EQ(seen.size(), 2u);  // the two mounts
  EXPECT_EQ(seen[0].owner, a);
  EXPECT_EQ(seen[0].folder, "apps/notes");
  EXPECT_EQ(seen[1].owner, b);
  EXPECT_EQ(seen[1].folder, "");
  // Owner and folder are scene-wide fields set around a layer's calls. If they stayed set,
  // something loaded later outside a run would be counted as that layer's.
  EXPECT_EQ(ui_->current_owner, 0);  // reset after each call
  EXPECT_STREQ(ui_->folder, "");
  EXPECT_STREQ(engine_ui_package_manifest(packages_, a), "apps/notes/manifest.json");
  EXPECT_EQ(engine_ui_package_manifest(packages_, 9), nullptr);
  double w = 0, h = 0;
  EXPECT_EQ(engine_ui_package_size(packages_, a, &w, &h), 1);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(engine_ui_package_window(packages_, a, nullptr, nullptr), 0);
}

TEST_F(Packages, TheThirtyThirdOpenIsRefusedAndAFailedOpenUsesNoId) {
  Write("m.json", manifest("", "", "f.json"));
  Write("f.json", flow("", {}));
  Write("bad.json", manifest("", "", "nothing.json"));
  Make();
  EXPECT_EQ(engine_ui_package_open(packages_, "bad.json", err_), 0);  // its script is missing
  // The ids run from 1 to 32 although an open failed before the loop, so a failed open does not
  // use up a number.
  for (int i = 0; i < 32; i++) ASSERT_EQ(engine_ui_package_open(packages_, "m.json", err_), i + 1) << err_;
  EXPECT_EQ(engine_ui_package_open(packages_, "m.json", err_), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: layer limit reached");
}

TEST_F(Packages, StateNamesAndReads) {
  int64_t id = Open(manifest(R"("card","log")"), CardFlow());
  ASSERT_NE(id, 0) << err_;
  char name[65];
  // Names are found by their index in the manifest's state list: `log` is at 1, and index 2 is
  // past the end of two names.
  EXPECT_EQ(engine_ui_package_state(packages_, id, 1, name), 1);
  EXPECT_STREQ(name, "log");
  EXPECT_EQ(engine_ui_package_state(packages_, id, 2, name), 0);
  EXPECT_EQ(engine_ui_package_state(packages_, id + 1, 0, name), 0);
  EXPECT_EQ(Text(id, "log"), "mount::0;");
  QuorlValue v;
  EXPECT_EQ(engine_ui_package_read(packages_, 77, "log", &v, err_), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: no such layer");
  // The flag chooses the hook: 1 runs `pause` and 0 runs `resume`, as the log read below confirms.
  EXPECT_EQ(engine_ui_package_pause(packages_, id, 1, err_), 1) << err_;
  EXPECT_EQ(engine_ui_package_pause(packages_, id, 0, err_), 1) << err_;
  EXPECT_EQ(Text(id, "log"), "mount::0;pause::0;resume::0;");
}

// --- Failed opens ----------------------------------------------------------------------------------

TEST_F(Packages, AFailedOpenReleasesWhatItsRunsLoaded) {
  // The rows fail at different points: in the mount run, at the check of bindings after that run,
  // and in a mount with a page already declared. In each the card is loaded but not bound to
  // anything that could release it, or the binding never took effect, so the cleanup has to go by
  // what the run loaded.
  const struct {
    const char *name;
    std::string manifest;
    std::string flow;
    const char *message;
  } cases[] = {
      {"a mount that fails after loading", manifest(R"("card")", kBound),
       CardFlow({on("mount", invoke("t.fail", {}))}), "E_TEST"},
      {"a binding on a number", manifest(R"("card","n")", R"(,"bindings":[{"state":"n","event":"tap"}])"),
       flow(var("card", "int64", "0") + var("n", "number", "0"), {on("mount", invoke("t.load", {}, "card"))}),
       "E_UI_PACKAGE: a binding must name an int64 state variable holding an instance handle"},
      {"a binding on no variable", manifest(R"("card")", R"(,"bindings":[{"state":"gone","event":"tap"}])"),
       CardFlow(), "E_UI_PACKAGE: a binding must name an int64 state variable holding an instance handle"},
      {"a page and a failing mount", manifest(R"("card")", R"(,"page":{"height":300})"),
       CardFlow({on("mount", invoke("t.fail", {}))}), "E_TEST"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    loaded.clear();
    // Counted before the open so that a page root or bar left behind would show as well, not just
    // the card.
    int before = Live();
    EXPECT_EQ(Open(c.manifest, c.flow), 0);
    EXPECT_NE(std::string(err_).find(c.message), std::string::npos) << err_;
    // Proves that the run got as far as loading. Without it a row that failed earlier would pass
    // with nothing to release.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(engine_ui_exists(ui_, loaded[0]));
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(engine_ui_packages_count(packages_), 0u);
  }
}

// --- Reload ------------------------------------------------------------------------------------------

TEST_F(Packages, AReloadKeepsStateAndTheInstancesItsFlowStillHolds) {
  // State is carried over by variable name, not by position: `card` is declared first here and
  // last in the flow that replaces it.
  std::string vars = var("card", "int64", "0") + var("n", "int64", "0");
  int64_t id = Open(manifest(R"("card","n","log")", kBound),
                    flow(vars, {on("mount", invoke("t.load", {}, "card")), on("mount", set("n", integer(5))), log_run()}));
  ASSERT_NE(id, 0) << err_;
  int64_t card = Int(id, "card");
  ASSERT_TRUE(engine_ui_exists(ui_, card));
  // The new flow declares its variables in another order and keeps the card.
  Write("flow.json", flow(var("n", "int64", "0") + var("other", "string", "") + var("card", "int64", "0"),
                          {on("reload", set("n", call("math.add", {ref("n"), integer(1)}))), log_run()}));
  // The reload runs the `reload` steps and not `mount`, starting from the kept values, so `n` goes
  // from 5 to 6 and no second card is loaded.
  ASSERT_EQ(engine_ui_package_reload(packages_, id, err_), 1) << err_;
  EXPECT_STREQ(err_, "");
  EXPECT_EQ(Int(id, "n"), 6);
  EXPECT_EQ(Int(id, "card"), card);
  EXPECT_TRUE(engine_ui_exists(ui_, card));
  EXPECT_EQ(Text(id, "log"), "mount::0;reload::0;");
  EXPECT_EQ(engine_ui_packages_holder(packages_, card), id);  // found through the new flow's slot

  // One that loads a new card into the variable releases the old one.
  Write("flow.json", flow(vars, {on("reload", invoke("t.load", {}, "card"))}));
  // After the run the old card is no longer held by the flow, so it is released. Had that happened
  // before the run, a failing reload could not go back to it.
  ASSERT_EQ(engine_ui_package_reload(packages_, id, err_), 1) << err_;
  EXPECT_FALSE(engine_ui_exists(ui_, card));
  EXPECT_NE(Int(id, "card"), card);
  EXPECT_TRUE(engine_ui_exists(ui_, Int(id, "card")));
}

TEST_F(Packages, ARefusedReloadKeepsTheRunningFlowAndReleasesWhatTheNewRunLoaded) {
  std::string vars = var("card", "int64", "0") + var("n", "int64", "0");
  // The `submit` step is there to show later that this flow, and not the refused one, is still the
  // one that answers.
  std::string running = flow(vars, {on("mount", invoke("t.load", {}, "card")), on("submit", set("n", integer(7)))});
  // The rows stop the reload at compiling, during the new run, at the bindings after a completed
  // run, and at the manifest. The later the stop, the more has to be undone: in the third row the
  // new run has already loaded an instance into `n`.
  const struct {
    const char *name;
    std::string manifest;  // "" = unchanged
    std::string flow;
    const char *message;
  } cases[] = {
      {"a flow that does not compile", "", "{\"version\":2", "E_"},
      {"a reload run that fails", "", flow(vars, {on("reload", invoke("t.load", {}, "card")), on("reload", invoke("t.fail", {}))}),
       "E_TEST"},
      {"a binding the new flow makes a string",
       manifest(R"("card","n")", R"(,"bindings":[{"state":"card","event":"tap"},{"state":"word","event":"w"}])"),
       flow(vars + var("word", "string", ""), {on("reload", invoke("t.load", {}, "n"))}),
       "E_UI_PACKAGE: a binding must name an int64 state variable holding an instance handle"},
      {"a manifest now refused", R"({"version":3})", running, "E_UI_PACKAGE: manifest version must be 1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each row opens its own layer and writes good files again, because the row before has
    // overwritten them on disk.
    int64_t id = Open(manifest(R"("card","n")", kBound), running);
    ASSERT_NE(id, 0) << err_;
    int64_t card = Int(id, "card");
    // Cleared after the open, so the list holds just what the refused reload loads. The running
    // flow's card must survive, while these must not.
    loaded.clear();
    int before = Live();
    if (!c.manifest.empty()) Write("manifest.json", c.manifest);
    Write("flow.json", c.flow);
    EXPECT_EQ(engine_ui_package_reload(packages_, id, err_), 0);
    EXPECT_NE(std::string(err_).find(c.message), std::string::npos) << err_;
    EXPECT_EQ(Live(), before);
    for (int64_t h : loaded) EXPECT_FALSE(engine_ui_exists(ui_, h));
    EXPECT_TRUE(engine_ui_exists(ui_, card));
    // The binding must still lead to the old card even where the new run had put another handle
    // into a variable of the same name.
    EXPECT_EQ(engine_ui_packages_holder(packages_, card), id);
    // The running flow still runs.
    EXPECT_EQ(engine_ui_packages_submit(packages_, card, "commit.line", err_), 1) << err_;
    // 7 can only come from the old flow's `submit` step; none of the new flows in the table that
    // differ from it has one.
    EXPECT_EQ(Int(id, "n"), 7);
    EXPECT_EQ(engine_ui_package_close(packages_, id, err_), 1) << err_;
  }
}

// A reload works on the same layer object and page root, so a pointer or handle taken before it
// stays usable. The page takes its new height from the manifest, but the window keeps 300 by 150
// from the resize instead of going back to the manifest's 200 by 100.
TEST_F(Packages, AReloadKeepsItsPageAndTheSizeOfAResize) {
  int64_t id = Open(manifest(R"("card")", R"(,"page":{"height":300})"), CardFlow());
  ASSERT_NE(id, 0) << err_;
  EngineUiLayer *layer = engine_ui_packages_layer(packages_, id);
  int64_t root = layer->page_root;
  ASSERT_NE(root, 0);
  ASSERT_EQ(engine_ui_package_resize(packages_, id, err_, 300, 150), 1) << err_;
  Write("manifest.json", manifest(R"("card")", R"(,"page":{"height":400})"));
  ASSERT_EQ(engine_ui_package_reload(packages_, id, err_), 1) << err_;
  EXPECT_EQ(layer->page_root, root);
  EXPECT_EQ(layer->page_height, 400);
  double w = 0, h = 0;
  engine_ui_package_size(packages_, id, &w, &h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 150);
}

// Once the new flow is in place a bar that cannot be made (the scene is full) is reported with
// the truth: the new flow runs and its bindings and script are the new manifest's.
TEST_F(Packages, AReloadWhosePageBarFailsFinishesAndSaysTheNewFlowRuns) {
  // The page is as tall as the canvas, so the layer opens without a bar. The reload makes it 300
  // tall and then needs a new instance, at a time when the scene has no room.
  int64_t id = Open(manifest(R"("card","n")", R"(,"page":{"height":100})"),
                    flow(var("card", "int64", "0") + var("n", "int64", "0"), {on("mount", invoke("t.load", {}, "card"))}));
  ASSERT_NE(id, 0) << err_;
  EngineUiLayer *layer = engine_ui_packages_layer(packages_, id);
  ASSERT_NE(layer->page_root, 0);
  ASSERT_EQ(layer->bar, 0);  // a page as tall as the canvas has no bar
  char e[QUORL_MESSAGE_SIZE];
  std::vector<int64_t> filler;
  // Loads cards until the scene refuses one, and keeps the handles so that room can be made again
  // afterwards.
  for (int64_t h; (h = engine_ui_load_text(ui_, "card", kCard, e)) != 0;) filler.push_back(h);
  Write("manifest.json", manifest(R"("card","n")", R"(,"page":{"height":300})" + kBound));
  Write("flow.json", flow(var("card", "int64", "0") + var("n", "int64", "0"), {on("reload", set("n", integer(1)))}));
  // The result is 1 although the message is filled in: the new flow is already in place and can't
  // be taken back. A caller that judges by the message alone would take this for a refused reload.
  EXPECT_EQ(engine_ui_package_reload(packages_, id, err_), 1);
  EXPECT_EQ(std::string(err_).rfind("E_UI_PACKAGE: the new flow runs; its page bar failed: ", 0), 0u) << err_;
  EXPECT_EQ(Int(id, "n"), 1);
  EXPECT_EQ(layer->page_height, 300);
  EXPECT_EQ(layer->bar, 0);
  char state[65];
  EXPECT_EQ(engine_ui_package_binding(packages_, id, 0, state, nullptr, nullptr), 1);  // step 9 ran
  EXPECT_STREQ(state, "card");
  for (int64_t h : filler) engine_ui_release(ui_, h, nullptr);
  // The size equals the manifest's, yet the resize still lays out the page, and with the filler
  // gone the missing bar is made.
  EXPECT_EQ(engine_ui_package_resize(packages_, id, err_, 200, 100), 1) << err_;  // the bar comes back
  EXPECT_NE(layer->bar, 0);
}

// --- Close and free ----------------------------------------------------------------------------------

TEST_F(Packages, ClosingReleasesTheBoundInstancesAndReportsAFailingUnmount) {
  // An unmount that fails is reported but does not stop the close: the layer leaves the list and
  // its card is released all the same.
  int64_t id = Open(manifest(R"("card")", kBound), CardFlow({on("unmount", invoke("t.fail", {}))}));
  ASSERT_NE(id, 0) << err_;
  int64_t card = Int(id, "card");
  EXPECT_EQ(engine_ui_package_close(packages_, id, err_), 0);
  EXPECT_NE(std::string(err_).find("no luck"), std::string::npos) << err_;
  EXPECT_EQ(engine_ui_packages_count(packages_), 0u);
  EXPECT_FALSE(engine_ui_exists(ui_, card));
  // Both closes return 0, so the result alone does not tell a failed unmount from an unknown id.
  // The message does.
  EXPECT_EQ(engine_ui_package_close(packages_, id, err_), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: no such layer");
  // The message buffer may be null, even when there is an error to report.
  EXPECT_EQ(engine_ui_package_close(packages_, id, nullptr), 0);
}

// --- Resize -------------------------------------------------------------------------------------------

TEST_F(Packages, Resize) {
  int64_t id = Open(manifest(R"("log")"), flow("", {on("resized", set("log", call("string.concat", {ref("log"), text("r;")})))}));
  ASSERT_NE(id, 0) << err_;
  // Covers both ends of the range, 0 and 16385, and the two values that are not finite. NaN
  // compares false with everything, so a plain test for too small or too large would let it
  // through.
  static const double bad[][2] = {{0, 10}, {10, 16385}, {NAN, 10}, {10, INFINITY}};
  for (const auto &b : bad) {
    EXPECT_EQ(engine_ui_package_resize(packages_, id, err_, b[0], b[1]), 0);
    EXPECT_STREQ(err_, "E_UI_PACKAGE: a window of 1 to 16384 points a side");
  }
  // A window of the size the layer already has is noted as sized, but nothing changed for the
  // flow, so no `resized` run follows.
  EXPECT_EQ(engine_ui_package_resize(packages_, id, err_, 200, 100), 1) << err_;  // the manifest's own size
  EXPECT_EQ(engine_ui_packages_layer(packages_, id)->sized, 1u);
  EXPECT_EQ(Text(id, "log"), "");
  EXPECT_EQ(engine_ui_package_resize(packages_, id, err_, 640, 480), 1) << err_;
  EXPECT_EQ(Text(id, "log"), "r;");
  EXPECT_STREQ(packages_->last_event, "resized");
  // Repeating the same size adds nothing to the log, so a host may report its window size as often
  // as it likes without causing runs.
  EXPECT_EQ(engine_ui_package_resize(packages_, id, err_, 640, 480), 1) << err_;
  EXPECT_EQ(Text(id, "log"), "r;");
  EXPECT_EQ(engine_ui_package_resize(packages_, 99, err_, 640, 480), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: no such layer");
}

// --- Holder, submit and change -------------------------------------------------------------------------

TEST_F(Packages, TheHolderOfAnInstance) {
  // `card` is bound and `loose` is only held in a variable, so the two reach their layer by
  // different ways: one by its binding, the other by the owner recorded when it was loaded.
  int64_t a = Open(manifest(R"("card","loose")", kBound),
                   flow(var("card", "int64", "0") + var("loose", "int64", "0"),
                        {on("mount", invoke("t.load", {}, "card")), on("mount", invoke("t.load", {}, "loose"))}),
                   "a");
  ASSERT_NE(a, 0) << err_;
  int64_t loose = Int(a, "loose");
  EXPECT_EQ(engine_ui_packages_holder(packages_, loose), a);  // the only layer
  char e[QUORL_MESSAGE_SIZE];
  int64_t stray = engine_ui_load_text(ui_, "card", kCard, e);  // loaded by no layer
  // With a single layer open there is no doubt whom an instance belongs to, so even one that no
  // layer loaded is given to it.
  EXPECT_EQ(engine_ui_packages_holder(packages_, stray), a);
  int64_t b = Open(manifest(R"("card")", kBound), CardFlow(), "b");
  ASSERT_NE(b, 0) << err_;
  EXPECT_EQ(engine_ui_packages_holder(packages_, loose), a);  // its maker
  EXPECT_EQ(engine_ui_packages_holder(packages_, Int(b, "card")), b);  // its binding
  // With a second layer open that shortcut is gone. The stray has neither a binding nor an owner,
  // so the answer is 0.
  EXPECT_EQ(engine_ui_packages_holder(packages_, stray), 0);
  EXPECT_EQ(engine_ui_packages_holder(packages_, 0), 0);
}

TEST_F(Packages, SubmitAndChangeReachTheHoldingLayer) {
  int64_t id = Open(manifest(R"("card","log")", kBound), CardFlow());
  ASSERT_NE(id, 0) << err_;
  int64_t card = Int(id, "card");
  EXPECT_EQ(engine_ui_packages_submit(packages_, card, "commit.line", err_), 1) << err_;
  // Only `commit.line` becomes a `submit` run. Another commit word, or the instance 0 below, is
  // accepted with 1 but runs nothing, as the log with a single `submit` shows.
  EXPECT_EQ(engine_ui_packages_submit(packages_, card, "commit.other", err_), 1) << err_;
  EXPECT_EQ(engine_ui_packages_submit(packages_, 0, "commit.line", err_), 1) << err_;
  EXPECT_EQ(engine_ui_packages_change(packages_, card, err_), 1) << err_;
  EXPECT_EQ(Text(id, "log"), "mount::0;submit::" + std::to_string(card) + ";change::" + std::to_string(card) + ";");
  EXPECT_STREQ(packages_->last_event, "change");
}

// --- Stamps and manifest queries ---------------------------------------------------------------------

TEST_F(Packages, StampsFollowTheManifestAndTheScript) {
  Make();
  // With no layers open the combined stamp is 0.
  EXPECT_EQ(engine_ui_packages_stamp(packages_), 0u);
  int64_t id = Open(manifest(""), flow("", {}));
  ASSERT_NE(id, 0) << err_;
  uint64_t layer = engine_ui_package_stamp(packages_, id);
  uint64_t all = engine_ui_packages_stamp(packages_);
  EXPECT_NE(layer, 0u);
  // The combined stamp is not just the single layer's stamp passed through, so the two can't be
  // compared with each other.
  EXPECT_NE(all, layer);
  EXPECT_EQ(engine_ui_package_stamp(packages_, id + 1), 0u);
  // The added variable makes the file longer, so the stamp changes even if both writes fall within
  // one tick of the file clock.
  Write("flow.json", flow(var("more", "int64", "1"), {}));  // another size
  EXPECT_NE(engine_ui_package_stamp(packages_, id), layer);
  EXPECT_NE(engine_ui_packages_stamp(packages_), all);
}

TEST_F(Packages, CanvasBackgroundAndFill) {
  // Three queries read the same file by themselves, without a layer. A bad background makes the
  // canvas query fail too, although its width and height are fine.
  const struct {
    const char *name;
    std::string text;
    const char *canvas;  // the canvas message, "" = read
    int background;      // 1 when a background is given
    int fills;
  } cases[] = {
      {"plain", R"({"width":300,"height":200})", "", 0, 0},
      {"colour", R"({"width":300,"height":200,"background":[0.5,0.25,1],"window":"fill"})", "", 1, 1},
      {"alpha", R"({"width":300,"height":200,"background":[0,0,0,0.5],"window":"full"})", "", 1, 0},
      {"bad colour", R"({"width":300,"height":200,"background":[2,0,0]})",
       "E_UI_PACKAGE: the manifest's background is [r, g, b] or [r, g, b, a], each 0..1", 0, 0},
      {"five numbers", R"({"width":300,"height":200,"background":[0,0,0,0,0]})",
       "E_UI_PACKAGE: the manifest's background is [r, g, b] or [r, g, b, a], each 0..1", 0, 0},
      {"no canvas", R"({"width":3000,"height":200})", "E_UI_PACKAGE: manifest has no canvas of 1..2048 points", 0, 0},
      {"not json", "[", "E_UI_PACKAGE: manifest has no canvas of 1..2048 points", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Write("m.json", c.text);
    double w = 0, h = 0;
    char err[QUORL_MESSAGE_SIZE];
    EXPECT_EQ(engine_ui_package_canvas(assets_, "m.json", &w, &h, err), c.canvas[0] ? 0 : 1);
    EXPECT_STREQ(err, c.canvas);
    if (!c.canvas[0]) {
      EXPECT_EQ(w, 300);
      EXPECT_EQ(h, 200);
    }
    // 9 lies outside the range of a colour, so finding it unchanged shows that a manifest without
    // a usable background leaves the caller's array alone.
    float rgba[4] = {9, 9, 9, 9};
    EXPECT_EQ(engine_ui_package_background(assets_, "m.json", rgba), c.background);
    if (c.background) {
      // One bound serves both rows: the alpha row gives 0.5 itself, while the colour row has three
      // numbers and gets its alpha from the query.
      EXPECT_GE(rgba[3], 0.5f);
    } else {
      EXPECT_EQ(rgba[0], 9.0f);
    }
    EXPECT_EQ(engine_ui_package_fills(assets_, "m.json"), c.fills);
  }
  float rgba[4] = {0, 0, 0, 0};
  // No such file was written, and the query answers 0 as it does for a manifest without a
  // background. It has no message to tell the two apart.
  EXPECT_EQ(engine_ui_package_background(assets_, "m2.json", rgba), 0);
  double w, h;
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(engine_ui_package_canvas(nullptr, "m.json", &w, &h, err), 0);
  EXPECT_STREQ(err, "E_UI_PACKAGE: no manifest");
}

// --- Package databases ---------------------------------------------------------------------------------

TEST_F(Packages, DatabaseFilesAreOneToOneWithTheirManifests) {
  // A slash becomes an underscore, so a real underscore has to be written %5F and a percent sign
  // %25. Otherwise a/b_manifest.json and a_b/manifest.json would both become a_b_manifest and two
  // packages would share a file. The ending .json is dropped unless nothing would be left of the
  // name.
  const struct {
    const char *folder;
    const char *manifest;
    const char *path;  // null: none
  } cases[] = {
      {"/d", "apps/notes/manifest.json", "/d/apps_notes_manifest.sqlite"},
      {"/d", "a/b_manifest.json", "/d/a_b%5Fmanifest.sqlite"},
      {"/d", "a_b/manifest.json", "/d/a%5Fb_manifest.sqlite"},
      {"/d", "100%/m.json", "/d/100%25_m.sqlite"},
      {"/d", ".json", "/d/.json.sqlite"},
      {"/d", "x.json", "/d/x.sqlite"},
      {"", "x.json", nullptr},
      {nullptr, "x.json", nullptr},
  };
  std::set<std::string> made;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.manifest);
    char out[256];
    ASSERT_EQ(engine_ui_package_database_path(c.folder, c.manifest, out, sizeof out), c.path ? 1 : 0);
    if (c.path) {
      EXPECT_STREQ(out, c.path);
    }
  }
  // Eight bytes can't hold the path, and the answer is 0 instead of a shortened name.
  char tiny[8];
  EXPECT_EQ(engine_ui_package_database_path("/d", "apps/manifest.json", tiny, sizeof tiny), 0);
}

// Two packages whose manifests are both manifest.json, in two folders, seeded under one data
// folder: each has its own file; a seed that fails leaves no file at all.
TEST_F(Packages, EachPackageHasItsOwnFileAndAFailedSeedLeavesNone) {
  fs::path data = root_ / "data";
  fs::create_directories(data);
  // The config takes a raw pointer to the folder's text, so the string is a named local that stays
  // alive for the test and not a temporary.
  std::string data_text = data.string();
  EngineUiPackagesConfig c = Config();
  c.data_folder = data_text.c_str();
  Make(&c);
  std::string vars = var("n", "int64", "0");
  // The query's answer stored in `n` is the number of rows, so the two seeds, with one row and
  // two, show which file each package reads.
  std::string count = flow(vars, {on("mount", invoke("db.query", {text("SELECT x FROM t")}, "n"))});
  Write("a/seed.sql", "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
  Write("a_b/seed.sql", "CREATE TABLE t(x); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);");
  std::string seeded = manifest(R"("n")", R"(,"database":{"seed":"seed.sql"})");
  int64_t a = Open(seeded, count, "a");
  ASSERT_NE(a, 0) << err_;
  int64_t ab = Open(seeded, count, "a_b");
  ASSERT_NE(ab, 0) << err_;
  EXPECT_EQ(Int(a, "n"), 1);
  EXPECT_EQ(Int(ab, "n"), 2);
  EXPECT_TRUE(fs::exists(data / "a_manifest.sqlite"));
  // The underscore of the folder a_b is escaped, while the one before `manifest` stands for the
  // slash.
  EXPECT_TRUE(fs::exists(data / "a%5Fb_manifest.sqlite"));

  // The first statement succeeds and the second fails, so at the time of the error a database with
  // a table already exists and has to be removed.
  Write("bad/seed.sql", "CREATE TABLE t(x); INSERT INTO nowhere VALUES(1);");
  EXPECT_EQ(Open(seeded, count, "bad"), 0);
  EXPECT_NE(std::string(err_).find("E_DB: the seed SQL failed"), std::string::npos) << err_;
  // Searches the names of the whole folder instead of asking for one path, so a journal or a
  // temporary file left beside the database would be found too.
  for (const auto &e : fs::directory_iterator(data)) {
    EXPECT_EQ(e.path().filename().string().find("bad"), std::string::npos) << e.path();
  }
}

// A name that would not fit is refused, never cut (a cut name could be another package's).
TEST_F(Packages, ADatabasePathThatDoesNotFitIsRefused) {
  // The folder's 4090 characters and the 21 of /apps_manifest.sqlite make 4111. The manifest asks
  // for no database, yet the open is refused, so the path is worked out for a package whether or
  // not it has a seed.
  std::string folder(4090, 'd');
  EngineUiPackagesConfig c = Config();
  c.data_folder = folder.c_str();
  Make(&c);
  EXPECT_EQ(Open(manifest(""), flow("", {}), "apps"), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: the database's path is too long");
}

TEST_F(Packages, ACommittedRowOutlivesAKilledProcess) {
  fs::path data = root_ / "data";
  fs::create_directories(data);
  std::string data_text = data.string();
  Write("seed.sql", "CREATE TABLE t(x);");
  std::string seeded = manifest(R"("n")", R"(,"database":{"seed":"seed.sql"})");
  std::string vars = var("n", "int64", "0");
  Write("manifest.json", seeded);
  Write("flow.json", flow(vars, {on("mount", invoke("db.exec", {text("INSERT INTO t VALUES('kept')")}, "n"))}));
  // The database has to be left by a process that really dies, so a child opens the package, and
  // its mount run inserts the row.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EngineUiPackagesConfig c = Config();
    c.data_folder = data_text.c_str();
    EngineUiPackages *p = engine_ui_packages_create(&c, nullptr);
    char e[QUORL_MESSAGE_SIZE];
    // SIGKILL can't be caught, so no destructor runs and nothing closes the database. What the
    // parent finds later is what the insert itself had put on disk.
    if (p && engine_ui_package_open(p, "manifest.json", e)) raise(SIGKILL);  // dies with the database open
    // Reached only if the open failed. _exit leaves without running the parent's test code or exit
    // handlers a second time in the child, and the parent sees a normal exit where it expects a
    // signal.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EngineUiPackagesConfig c = Config();
  c.data_folder = data_text.c_str();
  Make(&c);
  // Replaces the inserting flow before the second open, so the row counted below can't have been
  // added by the parent.
  Write("flow.json", flow(vars, {on("mount", invoke("db.query", {text("SELECT x FROM t")}, "n"))}));
  int64_t id = engine_ui_package_open(packages_, "manifest.json", err_);
  ASSERT_NE(id, 0) << err_;
  // One row means that the insert survived and that the existing file was used as it was, since a
  // database made anew from the seed would have an empty table.
  EXPECT_EQ(Int(id, "n"), 1);
}

}  // namespace
