// The layer compile: the function list a layer's flow sees (families, host list, page, database,
// clock unless the host brings one, app requests) within the limit of 256, the allowed events,
// the script's cap, and the program cache compiling a package's flow once.
#include <gtest/gtest.h>

#include "flow/engine_cache.h"
#include "packages/engine_sysapp.h"
#include "packages/engine_ui_packages_input.h"
#include "tests/packages/packages_fixture.h"

namespace {

using namespace pk;

// Opens packages under different host settings and checks what the compile accepts. The functions
// a flow may call come from functions_ and the built-in groups, while awaited events and the
// program cache come from a config handed to Make. Both must be set before the layer is opened,
// and a test that changes functions_ later frees packages_ first so that Open builds them again.
// This host function answers a fixed 42, which tells a host's clock from the built-in one.
int forty_two(QuorlHostCall *call) { return quorl_host_return_number(call, 42.0); }

TEST_F(Packages, TheListHoldsThePageDatabaseClockAndAppFunctions) {
  // y and rows start at values the calls must replace: the offset of an unscrolled page is 0, and
  // creating a table changes 0 rows.
  std::string vars = var("me", "int64", "0") + var("y", "number", "1") + var("rows", "int64", "-1") +
                     var("wall", "number", "0");
  int64_t id = Open(manifest(R"("me","y","rows","wall")"),
                    flow(vars, {on("mount", invoke("app.self", {}, "me")), on("mount", invoke("ui.scroll_y", {}, "y")),
                                on("mount", invoke("db.exec", {text("CREATE TABLE t(x)")}, "rows")),
                                on("mount", invoke("clock.wall", {}, "wall"))}));
  ASSERT_NE(id, 0) << err_;
  EXPECT_EQ(Int(id, "me"), id);
  EXPECT_EQ(Read(id, "y").payload.number, 0.0);
  EXPECT_EQ(Int(id, "rows"), 0);
  EXPECT_GT(Read(id, "wall").payload.number, 1.0e9);
}

TEST_F(Packages, AHostClockWallReplacesBothBuiltInClocks) {
  QuorlHostFunction wall = host_function::make("clock.wall", 0, QUORL_TYPE_NUMBER, QUORL_EFFECT_READS, forty_two);
  functions_.push_back(wall);
  std::string vars = var("wall", "number", "0");
  int64_t id = Open(manifest(R"("wall")"), flow(vars, {on("mount", invoke("clock.wall", {}, "wall"))}));
  ASSERT_NE(id, 0) << err_;
  EXPECT_EQ(Read(id, "wall").payload.number, 42.0);
  // The host brought clock.wall and no clock.zone, so the built-in zone function is gone as well
  // and the flow fails to compile, naming it.
  Write("zone.json", manifest(R"("wall")", "", "zone_flow.json"));
  Write("zone_flow.json", flow(vars, {on("mount", invoke("clock.zone", {}, "wall"))}));
  EXPECT_EQ(engine_ui_package_open(packages_, "zone.json", err_), 0);
  EXPECT_NE(std::string(err_).find("clock.zone"), std::string::npos) << err_;
}

TEST_F(Packages, AListPastTwoHundredFiftySixFailsAtThePageFunctions) {
  EngineSysapp families = {};
  families.ui = ui_;
  std::vector<QuorlHostFunction> scratch(ENGINE_SYSAPP_FUNCTIONS_MAX);
  // The families' own count is measured and filled up with host functions to exactly 251, so the
  // test holds however many functions the families bring.
  size_t from_families = engine_sysapp_functions(&families, scratch.data());
  std::vector<std::string> names;
  for (size_t i = 0; from_families + i < 251; i++) names.push_back("h.f" + std::to_string(i));
  functions_.clear();
  // All names are built before the first c_str is taken, so the vector does not grow and move the
  // strings under those pointers.
  for (const std::string &n : names) {
    functions_.push_back(host_function::make(n.c_str(), 0, QUORL_TYPE_NUMBER, QUORL_EFFECT_READS, forty_two));
  }
  EXPECT_EQ(Open(manifest(""), flow("", {})), 0);
  // 251 functions plus the 6 for the page make 257, one over the limit. The message gives the
  // count so far and how many more were wanted.
  EXPECT_EQ(std::string(err_).rfind("E_LIMIT: 251 ", 0), 0u) << err_;
  EXPECT_NE(std::string(err_).find(" 6 more "), std::string::npos) << err_;

  functions_.pop_back();  // 250: the page functions fit, the database's do not
  engine_ui_packages_free(packages_);
  packages_ = nullptr;
  EXPECT_EQ(Open(manifest(""), flow("", {})), 0);
  // 250 and 6 make exactly 256, which is allowed, so the failure moves on to the next group.
  EXPECT_EQ(std::string(err_).rfind("E_LIMIT: 256 ", 0), 0u) << err_;
}

TEST_F(Packages, EveryAwaitedEventMustBeAllowed) {
  static const char *const allowed[] = {"tap"};
  EngineUiPackagesConfig c = Config();
  c.events = allowed;
  c.event_count = 1;
  Make(&c);
  // The refusal comes at open, before the flow could wait. The same packages then open a flow that
  // awaits the allowed event.
  EXPECT_EQ(Open(manifest(""), flow("", {R"({"op":"wait_event","event":"zzz"})"})), 0);
  EXPECT_STREQ(err_, "E_EVENT: Unknown event: zzz");
  EXPECT_NE(Open(manifest(""), flow("", {R"({"op":"wait_event","event":"tap"})"})), 0) << err_;
}

TEST_F(Packages, AScriptOverOneMebibyteIsRefusedByTheStore) {
  // The padding is spaces after a complete flow, so size is the one thing wrong with it.
  std::string big = flow("", {}) + std::string(1048577, ' ');
  EXPECT_EQ(Open(manifest(""), big), 0);
  EXPECT_NE(err_[0], '\0');
  EXPECT_EQ(std::string(err_).find("E_COMPONENT"), std::string::npos) << err_;
  EXPECT_EQ(std::string(err_).find("E_UI_PACKAGE"), std::string::npos) << err_;
}

TEST_F(Packages, WithAProgramCacheAPackageCompilesOnce) {
  EngineProgramCache *cache = engine_program_cache_create(8);
  ASSERT_NE(cache, nullptr);
  EngineUiPackagesConfig c = Config();
  c.program_cache = cache;
  Make(&c);
  std::string f = flow(var("n", "int64", "0"), {on("reload", set("n", integer(3)))});
  int64_t a = Open(manifest(R"("n")"), f);
  ASSERT_NE(a, 0) << err_;
  int64_t b = engine_ui_package_open(packages_, "manifest.json", err_);
  ASSERT_NE(b, 0) << err_;
  EXPECT_EQ(engine_program_cache_compiled(cache), 1u);  // two layers, one function list shape
  // Reload runs the "reload" hook, seen in n, and the unchanged script is found in the cache, so
  // the compiled count stays at 1.
  ASSERT_EQ(engine_ui_package_reload(packages_, a, err_), 1) << err_;
  EXPECT_EQ(Int(a, "n"), 3);
  EXPECT_EQ(engine_program_cache_compiled(cache), 1u);
  // The packages were given a pointer to the cache, so they go first and the cache after them.
  engine_ui_packages_free(packages_);
  packages_ = nullptr;
  engine_program_cache_free(cache);
}

}  // namespace
