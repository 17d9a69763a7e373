// A packages object over a real scene and a scratch asset folder per test, flows written as flow
// documents, and a few host functions (t.*) that load and release instances, fail, note numbers
// and record the scene's owner, folder and view frame at the moment of the call.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flow/engine.h"
#include "packages/engine_ui_packages.h"
#include "packages/engine_ui_packages_app.h"
#include "packages/engine_ui_packages_internal.h"
#include "platform/files/quorl_assets.h"
#include "tests/flow/host_function.h"
#include "tests/packages/flow_host.h"
#include "tests/packages/quiet_backend.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"

namespace pk {

namespace fs = std::filesystem;

// --- Flow text ----------------------------------------------------------------------------------

using flowhost::boolean;
using flowhost::invoke;
using flowhost::quote;

// A declaration; bool initials are JSON booleans, the others texts.
inline std::string var(const char *name, const char *type, const char *initial) {
  // A bool initial goes in bare and the others in quotes: var("b", "bool", "false") ends in
  // "initial":false, while var("dt_us", "int64", "0") ends in "initial":"0". The leading comma
  // means a declaration made here can only follow another one, and initial is pasted in without
  // escaping.
  bool raw = std::strcmp(type, "bool") == 0;
  return std::string(R"(,{"name":")") + name + R"(","type":")" + type + R"(","initial":)" + (raw ? "" : "\"") + initial +
         (raw ? "" : "\"") + "}";
}

// The variables every test flow declares: event, dt_us, subject, item, target and log (a string
// each run appends "<event>;" to when the flow logs).
inline std::string base_vars() {
  // event is written by hand because var starts with a comma, which the first entry of the list
  // must not have.
  return R"({"name":"event","type":"string","initial":""})" + var("dt_us", "int64", "0") +
         var("subject", "string", "") + var("item", "string", "") + var("target", "int64", "0") +
         var("log", "string", "");
}

inline std::string text(const std::string &s) { return flowhost::str(s); }
inline std::string integer(int64_t v) { return flowhost::i64(v); }
inline std::string number(const char *v) { return flowhost::num(v); }
inline std::string ref(const char *name) { return flowhost::var(name); }
// args are pasted as finished JSON expressions, so a plain value has to be wrapped by text,
// integer, number or ref first. Calls nest the same way.
inline std::string call(const char *fn, const std::vector<std::string> &args) {
  std::string s = std::string(R"({"call":")") + fn + R"(","args":[)";
  for (size_t i = 0; i < args.size(); i++) s += (i ? "," : "") + args[i];
  return s + "]}";
}
inline std::string set(const char *name, const std::string &value) {
  return std::string(R"({"op":"set","var":")") + name + R"(","value":)" + value + "}";
}
// steps lands between the brackets as it is, so several steps must come as one string already
// joined by commas.
inline std::string on(const char *event, const std::string &steps) {
  return R"({"op":"if","condition":)" + call("compare.eq", {ref("event"), text(event)}) + R"(,"then":[)" + steps + "]}";
}
// Appends "<event>:<subject>:<target>;" to log.
inline std::string log_run() {
  // string.concat is given two arguments at a time, hence the nesting to the right. A run with
  // event "tap", subject "a" and target 3 adds "tap:a:3;".
  std::string entry = call("string.concat",
                           {ref("event"), call("string.concat", {text(":"), call("string.concat", {ref("subject"), call("string.concat", {text(":"), call("string.concat", {call("format.int", {ref("target"), integer(0)}), text(";")})})})})});
  return set("log", call("string.concat", {ref("log"), entry}));
}
// vars follows the base declarations directly, so it must be empty or start with a comma, as the
// output of var does.
inline std::string flow(const std::string &vars, const std::vector<std::string> &steps) {
  std::string s = R"({"version":2,"kind":"flow","name":"p","variables":[)" + base_vars() + vars + R"(],"steps":[)";
  // Assigning dt_us to itself changes no value, but it gives the list a first step, so each later
  // step can take a comma in front without a special case, and an empty steps still gives a valid
  // list.
  s += set("dt_us", ref("dt_us"));
  for (const std::string &step : steps) s += "," + step;
  return s + "]}";
}

inline const char *hooks() {
  return R"({"mount":"mount","update":"update","draw":"draw","pause":"pause","resume":"resume","unmount":"unmount"})";
}

// A manifest of a 200 x 100 canvas running script with the given state list and more members.
inline std::string manifest(const std::string &state, const std::string &more = "", const char *script = "flow.json") {
  // state is pasted inside the list brackets, so its names must already be quoted and separated by
  // commas. more follows the component object and must start with its own comma, for example
  // ,"page":{"height":300}.
  return std::string(R"({"version":1,"width":200,"height":100,"script":")") + script +
         R"(","component":{"state":[)" + state + R"(],"lifecycle":)" + hooks() + "}" + more + "}";
}

// --- The fixture -----------------------------------------------------------------------------------

inline const char kCard[] =
    R"({"version":1,"width":100,"height":40,"components":[)"
    R"({"type":"text","name":"card","x":0,"y":0,"width":100,"height":40,"text":"c"}]})";


// SetUp prepares the folder, assets, scene and host functions but no packages object. That comes
// from Make, or from the first Open, so a test can adjust the configuration beforehand.
class Packages : public ::testing::Test {
 public:
  struct Seen {
    int64_t owner;
    std::string folder;
    int framed;
    double frame[4];
  };
  std::vector<int64_t> loaded;  // handles t.load made
  std::vector<int64_t> notes;   // t.note arguments
  std::vector<Seen> seen;       // t.where calls
  // Read when t.fail runs, so a test can change it after the packages object exists.
  std::string fail_message = "no luck";

 protected:
  void SetUp() override {
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name together keep tests running in parallel processes out of
    // each other's folders.
    root_ = fs::temp_directory_path() /
            ("quorl_pk_" + std::to_string(getpid()) + "_" + t->test_suite_name() + "_" + t->name());
    // Process ids are reused, so files left by an earlier run could otherwise show up in this one.
    fs::remove_all(root_);
    fs::create_directories(root_);
    assets_ = quorl_assets_create();
    ASSERT_TRUE(quorl_assets_add_root(assets_, root_.c_str()));
    EngineUiBackend table = quiet::backend();
    ui_ = engine_ui_create(&table);
    ASSERT_NE(ui_, nullptr);
    // Each entry carries this as its user data, which self turns back into the fixture. Config
    // takes the vector's pointer and size, so a test adding functions must do so before Config is
    // called.
    functions_ = {
        host_function::make("t.load", 0, QUORL_TYPE_INT64, QUORL_EFFECT_WRITES, load_cb, this),
        host_function::writer("t.release", 1, release_cb, this),
        host_function::writer("t.fail", 0, fail_cb, this),
        host_function::writer("t.note", 1, note_cb, this),
        host_function::writer("t.where", 0, where_cb, this),
    };
  }
  void TearDown() override {
    // The packages object goes first because its configuration points at the scene and the assets.
    engine_ui_packages_free(packages_);
    engine_ui_free(ui_);
    quorl_assets_free(assets_);
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  EngineUiPackagesConfig Config() {
    EngineUiPackagesConfig c = {};
    c.scene = ui_;
    c.assets = assets_;
    c.host_functions = functions_.data();
    c.function_count = functions_.size();
    return c;
  }

  // Makes the packages object from config (the default one when null).
  EngineUiPackages *Make(const EngineUiPackagesConfig *config = nullptr) {
    EngineUiPackagesConfig c = config ? *config : Config();
    packages_ = engine_ui_packages_create(&c, err_);
    EXPECT_NE(packages_, nullptr) << err_;
    return packages_;
  }

  void Write(const std::string &name, const std::string &content) {
    fs::path p = root_ / name;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the next call opens the file. An existing file is replaced.
    std::ofstream(p, std::ios::binary) << content;
  }

  // Writes a package (manifest and flow.json beside it) and opens it; 0 with err_ on failure.
  int64_t Open(const std::string &manifest_text, const std::string &flow_text, const std::string &folder = "") {
    std::string prefix = folder.empty() ? "" : folder + "/";
    Write(prefix + "manifest.json", manifest_text);
    Write(prefix + "flow.json", flow_text);
    // Made on demand with the default configuration; a test needing another one calls Make before
    // its first Open.
    if (!packages_) Make();
    return engine_ui_package_open(packages_, (prefix + "manifest.json").c_str(), err_);
  }

  QuorlValue Read(int64_t id, const char *name) {
    QuorlValue v = {};
    // A failed read is recorded but the test goes on with the zeroed value, so Int then gives 0.
    EXPECT_EQ(engine_ui_package_read(packages_, id, name, &v, err_), 1) << name << ": " << err_;
    return v;
  }
  int64_t Int(int64_t id, const char *name) { return Read(id, name).payload.int64; }
  std::string Text(int64_t id, const char *name) {
    QuorlValue v = Read(id, name);
    // The length is passed on so that zero bytes inside the string survive; a value of another
    // type gives "?".
    return v.type == QUORL_TYPE_STRING ? std::string(v.payload.string, v.length) : "?";
  }
  int Live() const {
    int n = 0;
    // A slot counts while it holds a document, so comparing the count before and after a step
    // shows whether instances were released.
    for (const EngineUiInstance &s : ui_->slots) n += s.document != nullptr;
    return n;
  }

  static Packages *self(QuorlHostCall *call) { return static_cast<Packages *>(quorl_host_user_data(call)); }
  static int load_cb(QuorlHostCall *call) {
    Packages *p = self(call);
    char e[QUORL_MESSAGE_SIZE];
    int64_t h = engine_ui_load_text(p->ui_, "card", kCard, e);
    // Handle 0 means the load failed: its message becomes the flow's error and nothing is added to
    // loaded.
    if (!h) return quorl_host_error(call, "E_TEST", e);
    p->loaded.push_back(h);
    return quorl_host_return_int64(call, h);
  }
  static int release_cb(QuorlHostCall *call) {
    return quorl_host_return_bool(call, engine_ui_release(self(call)->ui_, quorl_host_arg_int64(call, 0), nullptr));
  }
  static int fail_cb(QuorlHostCall *call) { return quorl_host_error(call, "E_TEST", self(call)->fail_message.c_str()); }
  static int note_cb(QuorlHostCall *call) {
    self(call)->notes.push_back(quorl_host_arg_int64(call, 0));
    return quorl_host_return_bool(call, 1);
  }
  static int where_cb(QuorlHostCall *call) {
    Packages *p = self(call);
    // Copied during the call, so a test can check these values after the scene has moved on. The
    // frame is copied even when framed is 0.
    Seen s = {p->ui_->current_owner, p->ui_->folder, p->ui_->view_frame_on, {}};
    std::memcpy(s.frame, p->ui_->view_frame, sizeof s.frame);
    p->seen.push_back(s);
    return quorl_host_return_bool(call, 1);
  }

  fs::path root_;
  QuorlAssets *assets_ = nullptr;
  EngineUi *ui_ = nullptr;
  EngineUiPackages *packages_ = nullptr;
  std::vector<QuorlHostFunction> functions_;
  char err_[QUORL_MESSAGE_SIZE] = "";
};

}  // namespace pk
