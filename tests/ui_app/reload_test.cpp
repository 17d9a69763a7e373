// Live reload: ui_app runs a package headless in run mode (the watch timer never runs inside a
// script run); the package's flow is replaced on disk while it runs. The flow writes its state to
// its database every frame, read here with the sqlite3 program: the new flow takes over with the
// state kept, and a broken edit is refused while the running flow goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/ui_app/app_support.h"

namespace {

// Polls until done() holds or the seconds pass.
bool wait_for(const std::function<bool()> &done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

long long ticks_of(const std::string &db) { return std::atoll(uiapp::query(db, "SELECT ticks FROM kept").c_str()); }

TEST(Reload, TheNewFlowTakesOverWithTheStateAndABrokenEditIsRefused) {
  const std::string dir = uiapp::scratch();
  const std::string data = std::string(QUORL_TEST_DATA) + "/reload/";
  uiapp::shell("mkdir -p '" + dir + "/package' '" + dir + "/data' && cp '" + data + "manifest.json' '" + data +
               "kept.sql' '" + dir + "/package/'");
  uiapp::write_file(dir + "/package/ticker.flow.json", uiapp::read_file(data + "ticker_one.flow.json"));
  const std::string err = dir + "/err.txt";
  const pid_t pid = uiapp::start({dir + "/package/manifest.json"},
                                 {{"QUORL_HOST_HEADLESS", "1"}, {"QUORL_UI_APP_DATA", dir + "/data"}},
                                 dir + "/out.txt", err);
  ASSERT_GT(pid, 0);
  std::string db;  // the package's database, in its own folder under the data folder
  ASSERT_TRUE(wait_for([&] { return !(db = uiapp::database(dir + "/data")).empty(); }, 30)) << uiapp::read_file(err);

  // The first flow has run a second's worth of frames.
  ASSERT_TRUE(wait_for([&] { return uiapp::query(db, "SELECT version FROM kept") == "one" && ticks_of(db) >= 60; }, 30))
      << uiapp::read_file(err);
  const long long before = ticks_of(db);

  uiapp::write_file(dir + "/package/ticker.flow.json", uiapp::read_file(data + "ticker_two.flow.json"));
  ASSERT_TRUE(wait_for([&] { return uiapp::query(db, "SELECT version FROM kept") == "two"; }, 10))
      << uiapp::read_file(err);
  // Counted on from where the first flow was, not from the new flow's 0.
  EXPECT_GE(ticks_of(db), before);
  EXPECT_NE(uiapp::read_file(err).find("[ui_app] reloaded layer 1\n"), std::string::npos) << uiapp::read_file(err);

  uiapp::write_file(dir + "/package/ticker.flow.json", "{\"version\": 2, \"kind\": \"flow\"");
  const std::string refused = "[ui_app] reload refused, the running flow stays: ";
  ASSERT_TRUE(wait_for([&] { return uiapp::read_file(err).find(refused) != std::string::npos; }, 10))
      << uiapp::read_file(err);
  const long long kept = ticks_of(db);
  EXPECT_TRUE(wait_for([&] { return ticks_of(db) > kept; }, 10));
  EXPECT_EQ(uiapp::query(db, "SELECT version FROM kept"), "two");
  uiapp::finish(pid);
}

}  // namespace
