// The application services in a layer's function list: the families of the host's EngineSysapp
// reach the flow, and a host's list of allowed events also allows the events they raise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packages/engine_actor.h"
#include "packages/engine_pause.h"
#include "packages/engine_sysapp.h"
#include "tests/packages/packages_fixture.h"

namespace {

int start(void *, uint32_t, const char *, const char *, char *) { return 1; }
int poll(void *, char *) { return ENGINE_ACTOR_RUNNING; }
void cancel(void *) {}

class Families : public pk::Packages {
 protected:
  // Opens a layer whose flow holds the clock and then waits for event, under a host that allows
  // only "tick" and offers the pause family and, when actor is set, an actor channel.
  int64_t OpenWaiting(const char *event, bool actor) {
    channel_ = {};
    channel_.kinds = 1;
    channel_.start = start;
    channel_.poll = poll;
    channel_.cancel = cancel;
    channel_.timeout = 5;
    sysapp_ = {};
    sysapp_.pause = &pause_;
    if (actor) sysapp_.actor = &channel_;
    EngineUiPackagesConfig c = Config();
    c.events = events_.data();
    c.event_count = events_.size();
    c.sysapp = &sysapp_;
    Make(&c);
    std::string steps =
        pk::invoke("pause.set", {pk::boolean(true)}) + "," + flowhost::wait_event(event);
    return Open(pk::manifest(""), pk::flow("", {steps}));
  }

  std::vector<const char *> events_ = {"tick"};
  EngineActorChannel channel_;
  EnginePause pause_ = {};
  EngineSysapp sysapp_;
};

TEST_F(Families, TheActorChannelsEventIsAllowedBesideTheHosts) {
  EXPECT_NE(OpenWaiting("actor.finished", true), 0) << err_;
  EXPECT_EQ(pause_.held, 1);  // the family reached the flow
}

TEST_F(Families, OtherEventsStayRefused) {
  EXPECT_EQ(OpenWaiting("actor.finished", false), 0);
  EXPECT_NE(std::string(err_), "");
  engine_ui_packages_free(packages_);
  packages_ = nullptr;
  EXPECT_EQ(OpenWaiting("elsewhere", true), 0);
  EXPECT_NE(std::string(err_), "");
  engine_ui_packages_free(packages_);
  packages_ = nullptr;
  EXPECT_NE(OpenWaiting("tick", true), 0) << err_;
}

}  // namespace
