// Update, draw and the app requests: opening an app framed in the run that asked, refused and
// surplus requests, who may close, send and post, the notices openers always get, dt refused,
// hidden windows, the 256 requests one update serves, layer failures collected, and the draw
// passes with their view frames and the "over" notice.
#include <gtest/gtest.h>

#include <cmath>

#include "packages/engine_ui_packages_input.h"
#include "tests/packages/packages_fixture.h"
#include "ui_scene/engine_ui_motion.h"

namespace {

using namespace pk;

// Writes small flows to disk, runs them through open, event, update and draw, and reads their kept
// variables back. The desk is opened at once, and its mount steps queue requests that wait until
// Update serves them; the app at kApp becomes a layer in that call. An app id is therefore known
// before the layer exists, and the app's files must be written before the Update that opens it.
// The log shows which events a flow heard and in what order, while request_count and err_ show
// what was queued or refused.
const char *const kApp = "apps/one/manifest.json";

// A step that reads the variable and stores it plus one, so a hook holding it counts its own runs.
std::string Add(const char *name) { return set(name, call("math.add", {ref(name), integer(1)})); }

class Apps : public Packages {
 protected:
  // The desk: a top-level package running steps, keeping app (int64), n (int64) and log.
  int64_t Desk(const std::vector<std::string> &steps, bool logged = true) {
    // The steps are copied because the logging step has to come after them. With logged false the
    // flow keeps its variables but writes no entries.
    std::vector<std::string> all = steps;
    if (logged) all.push_back(log_run());
    return Open(manifest(R"("app","n","log")"), flow(var("app", "int64", "0") + var("n", "int64", "0"), all));
  }
  // The app at apps/one: keeps w (number), n (int64) and log.
  void App(const std::vector<std::string> &steps, bool logged = true) {
    std::vector<std::string> all = steps;
    if (logged) all.push_back(log_run());
    // Writes the files and opens nothing: a flow's app.open, or a direct open, reads them later.
    Write("apps/one/manifest.json", manifest(R"("w","n","log")"));
    Write("apps/one/flow.json", flow(var("w", "number", "0") + var("n", "int64", "0"), all));
  }
  // A dt of 0 is valid, so tests that do not care about time can leave it out.
  int Update(double dt = 0.0) { return engine_ui_packages_update(packages_, err_, dt); }
  // The last layer in the order, which is where a newly opened app lands. Needs at least one open
  // layer, since it asks for count - 1.
  int64_t Top() { return engine_ui_packages_nth(packages_, engine_ui_packages_count(packages_) - 1); }
};

TEST_F(Apps, AnAppFramedInTheRunThatOpenedItMountsFramed) {
  // The width is read at mount, and a "resized" run would replace it with -1. Finding 300 later
  // shows both that the frame was in place before mount and that no resize was announced.
  App({on("mount", invoke("app.width", {}, "w")), on("resized", set("w", number("-1")))});
  // Both steps belong to the same mount run: the second reads the id the first has just stored,
  // though the app is not a layer yet.
  int64_t desk = Desk({on("mount", invoke("app.open", {text(kApp)}, "app")),
                       on("mount", invoke("app.frame", {ref("app"), number("10"), number("20"), number("300"), number("200")}))});
  ASSERT_NE(desk, 0) << err_;
  int64_t app = Int(desk, "app");
  EXPECT_EQ(app, desk + 1);  // reserved at once
  EXPECT_EQ(engine_ui_packages_count(packages_), 1u);
  // This one call serves the open and the frame, tells the desk, and then runs the update hooks.
  // The logs below show that order, and that the new layer already takes part in the update.
  ASSERT_EQ(Update(), 1) << err_;
  ASSERT_EQ(Top(), app);
  double box[4];
  int hidden = 1;
  EXPECT_EQ(engine_ui_package_window(packages_, app, box, &hidden), 1);
  EXPECT_EQ(box[2], 300);
  EXPECT_EQ(hidden, 0);
  EXPECT_EQ(Read(app, "w").payload.number, 300);  // no "resized" followed
  EXPECT_EQ(Text(app, "log"), "mount::0;update::0;");
  EXPECT_EQ(Text(desk, "log"), "mount::0;app:opened:" + std::to_string(app) + ";update::0;");
  // The update hooks ran after this notice, yet "app" is still the last event, so update runs are
  // not recorded there.
  EXPECT_STREQ(engine_ui_packages_last_event(packages_), "app");
  EXPECT_EQ(engine_ui_packages_layer(packages_, app)->opener, desk);
}

TEST_F(Apps, RefusedAndSurplusRequestsQueueNothing) {
  // An absolute path, a path climbing with "..", and an empty path. Each answers 0 in place of an
  // id, and the flow goes on to its next step.
  std::vector<std::string> steps = {on("mount", invoke("app.open", {text("/abs/manifest.json")}, "app")),
                                    on("mount", invoke("app.open", {text("a/../b.json")}, "n")),
                                    on("mount", invoke("app.open", {text("")}, "n"))};
  int64_t desk = Desk(steps);
  ASSERT_NE(desk, 0) << err_;
  EXPECT_EQ(Int(desk, "app"), 0);
  EXPECT_EQ(Int(desk, "n"), 0);
  // Both variables start at 0, so this count is what shows that nothing was queued.
  EXPECT_EQ(packages_->request_count, 0u);

  std::vector<std::string> many;
  // One run fills the queue with 64 requests, and the raise after them finds no room. A full queue
  // is answered with false and does not fail the event.
  for (int i = 0; i < 64; i++) many.push_back(on("go", invoke("app.raise", {integer(0)})));
  many.push_back(on("go", set("n", integer(9))));
  many.push_back(on("go", invoke("app.raise", {integer(0)}, "surplus")));
  Write("many.json", manifest(R"("surplus")", "", "many_flow.json"));
  // "surplus" starts true, so the false read back can come only from the refused call.
  Write("many_flow.json", flow(var("surplus", "bool", "true") + var("n", "int64", "0"), many));
  int64_t id = engine_ui_package_open(packages_, "many.json", err_);
  ASSERT_NE(id, 0) << err_;
  ASSERT_EQ(engine_ui_package_event(packages_, id, "go", err_), 1) << err_;
  EXPECT_EQ(Read(id, "surplus").payload.boolean, 0);
  EXPECT_EQ(packages_->request_count, 64u);
  ASSERT_EQ(Update(), 1) << err_;  // raises of no layer are dropped
  EXPECT_EQ(packages_->request_count, 0u);
}

TEST_F(Apps, OnlyTheOpenerOrTheAppItselfMayClose) {
  Write("b/manifest.json", manifest(R"("log")"));
  // The literal 1 is the id of the desk opened next, and that flow closes 2, this layer. Ids are
  // handed out in order from 1, which the check on b confirms.
  Write("b/flow.json", flow("", {on("leave", invoke("app.close", {integer(1)})), log_run()}));
  int64_t a = Desk({on("go", invoke("app.close", {integer(2)}))});
  ASSERT_NE(a, 0) << err_;
  int64_t b = engine_ui_package_open(packages_, "b/manifest.json", err_);
  ASSERT_EQ(b, 2) << err_;
  ASSERT_EQ(engine_ui_package_event(packages_, a, "go", err_), 1) << err_;
  ASSERT_EQ(engine_ui_package_event(packages_, b, "leave", err_), 1) << err_;
  // Both closes were queued and are dropped when served. A close without the right to it does not
  // make the update fail.
  ASSERT_EQ(Update(), 1) << err_;
  EXPECT_EQ(engine_ui_packages_count(packages_), 2u);  // neither opened the other

  // The app looks up its own id and closes itself in the same run, a right it has without being
  // its own opener.
  App({on("quit", invoke("app.self", {}, "n")), on("quit", invoke("app.close", {ref("n")}))});
  int64_t desk = Desk({on("mount", invoke("app.open", {text(kApp)}, "app"))}), app = Int(desk, "app");
  ASSERT_EQ(Update(), 1) << err_;
  ASSERT_NE(engine_ui_packages_layer(packages_, app), nullptr);
  ASSERT_EQ(engine_ui_package_event(packages_, app, "quit", err_), 1) << err_;
  // The earlier update opened the app; this one serves the close that "quit" queued.
  ASSERT_EQ(Update(), 1) << err_;
  EXPECT_EQ(engine_ui_packages_layer(packages_, app), nullptr);
  // The desk does not hear "app" and runs for the notice all the same.
  EXPECT_NE(Text(desk, "log").find("app:closed:" + std::to_string(app) + ";"), std::string::npos) << Text(desk, "log");
}

TEST_F(Apps, SendAndPostGoOnlyBetweenAnAppAndItsOpener) {
  App({on("hello", invoke("app.post", {text("note"), text("s"), text("i")})),
       on("hello", set("n", ref("target")))});
  int64_t desk = Desk({on("mount", invoke("app.open", {text(kApp)}, "app")),
                       on("app", invoke("app.send", {ref("target"), text("hello"), text(""), text("")})),
                       on("note", set("n", ref("target")))});
  ASSERT_NE(desk, 0) << err_;
  int64_t app = Int(desk, "app");
  // A whole exchange fits in this call: the open is served, the desk hears it and sends "hello",
  // the app posts "note", and the desk hears that. Requests queued while serving are served in the
  // same update.
  ASSERT_EQ(Update(), 1) << err_;
  EXPECT_EQ(Int(app, "n"), desk);  // the sender
  EXPECT_EQ(Int(desk, "n"), app);  // the poster
  EXPECT_STREQ(engine_ui_packages_last_event(packages_), "note");

  // A layer that did not open the app cannot send to it; the desk cannot post (no opener).
  Write("c/manifest.json", manifest(R"("b")"));
  // The app's id is written in as a number, as this layer did not open it. A send that got through
  // would run "hello" and set the app's n to this layer's id in place of the desk's.
  Write("c/flow.json", flow(var("b", "bool", "false"),
                            {on("go", invoke("app.send", {integer(app), text("hello"), text(""), text("")})),
                             on("go", invoke("app.post", {text("note"), text(""), text("")}, "b"))}));
  int64_t other = engine_ui_package_open(packages_, "c/manifest.json", err_);
  ASSERT_NE(other, 0) << err_;
  ASSERT_EQ(engine_ui_package_event(packages_, other, "go", err_), 1) << err_;
  EXPECT_EQ(Read(other, "b").payload.boolean, 0);
  ASSERT_EQ(Update(), 1) << err_;
  EXPECT_EQ(Int(app, "n"), desk);
}

TEST_F(Apps, ABadSendIsRefusedAtTheCall) {
  int64_t desk = Desk({});
  ASSERT_NE(desk, 0) << err_;
  // Each row breaks one rule and keeps the rest valid, so a refusal points at that rule.
  const struct {
    const char *name;
    std::string target, event, subject;
  } cases[] = {
      {"target 0", integer(0), text("hello"), text("")},
      {"a space in the event", integer(5), text("he llo"), text("")},
      {"an event of 51", integer(5), text(std::string(51, 'e')), text("")},
      {"a subject of 256", integer(5), text("hello"), text(std::string(256, 's'))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Write("s/manifest.json", manifest(R"("b")"));
    // "b" starts true, so reading false shows the send's own answer. The layer still opens,
    // because a refused send does not fail the run that made it.
    Write("s/flow.json", flow(var("b", "bool", "true"), {on("mount", invoke("app.send", {c.target, c.event, c.subject, text("")}, "b"))}));
    int64_t id = engine_ui_package_open(packages_, "s/manifest.json", err_);
    ASSERT_NE(id, 0) << err_;
    EXPECT_EQ(Read(id, "b").payload.boolean, 0);
    EXPECT_EQ(packages_->request_count, 0u);
    // Closed so that each round starts with the desk as the one open layer.
    engine_ui_package_close(packages_, id, err_);
  }
}

TEST_F(Apps, AFailedAppOpenIsKeptAndTheOpenerHearsIt) {
  // The path is well formed, so the call hands out an id; the missing file is noticed only when
  // the request is served.
  int64_t desk = Desk({on("mount", invoke("app.open", {text("apps/none/manifest.json")}, "app"))});
  ASSERT_NE(desk, 0) << err_;
  int64_t app = Int(desk, "app");
  // A failed app open does not fail the update. It is kept as a message to read by index, and the
  // desk gets a notice with the reserved id.
  ASSERT_EQ(Update(), 1) << err_;
  EXPECT_EQ(engine_ui_packages_count(packages_), 1u);
  ASSERT_NE(engine_ui_packages_app_error(packages_, 0), nullptr);
  // rfind from position 0 tests for a prefix: the message starts with the path that was asked for,
  // and the reason follows.
  EXPECT_EQ(std::string(engine_ui_packages_app_error(packages_, 0)).rfind("app apps/none/manifest.json: ", 0), 0u);
  EXPECT_EQ(engine_ui_packages_app_error(packages_, 1), nullptr);
  EXPECT_NE(Text(desk, "log").find("app:failed:" + std::to_string(app) + ";"), std::string::npos);
}

TEST_F(Apps, UpdateRefusesABadDtAndTouchesNothing) {
  // Leaves one request waiting, so the test can tell whether a refused update served anything.
  int64_t desk = Desk({on("mount", invoke("app.raise", {integer(0)}))});
  ASSERT_NE(desk, 0) << err_;
  // One value above the range, one below it, and NaN, which is neither less nor greater than any
  // bound.
  static const double bad[] = {11.0, -0.5, NAN};
  for (double dt : bad) {
    EXPECT_EQ(Update(dt), 0);
    EXPECT_STREQ(err_, "E_UI_PACKAGE: dt must be 0..10 seconds");
  }
  // The request is still queued and the log has no update entry, so dt is checked before any work
  // starts.
  EXPECT_EQ(packages_->request_count, 1u);
  EXPECT_EQ(Text(desk, "log"), "mount::0;");
  EXPECT_EQ(engine_ui_packages_update(nullptr, err_, 0), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: no packages");
  EXPECT_EQ(engine_ui_package_update(packages_, 99, err_, 0), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: no such layer");
  EXPECT_EQ(engine_ui_package_update(packages_, desk, err_, 12), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: dt must be 0..10 seconds");
}

TEST_F(Apps, UpdateRunsTheHookWithDtAndAsksAFrameForAFlowThatHearsIt) {
  // Seconds reach the flow as whole microseconds: 0.25 becomes 250000 and 0.5 becomes 500000.
  int64_t desk = Desk({on("update", set("n", ref("dt_us")))});
  ASSERT_NE(desk, 0) << err_;
  engine_ui_frame_wanted(ui_);
  ASSERT_EQ(engine_ui_package_update(packages_, desk, err_, 0.25), 1) << err_;
  EXPECT_EQ(Int(desk, "n"), 250000);
  EXPECT_EQ(engine_ui_frame_wanted(ui_), 1);
  ASSERT_EQ(Update(0.5), 1) << err_;
  EXPECT_EQ(Int(desk, "n"), 500000);
}

TEST_F(Apps, AHiddenWindowIsNotDrawnButKeepsUpdating) {
  App({on("window", set("n", integer(4)))});
  int64_t desk = Desk({on("mount", invoke("app.open", {text(kApp)}, "app")),
                       on("mount", invoke("app.frame", {ref("app"), number("0"), number("0"), number("50"), number("50")})),
                       on("mount", invoke("app.hide", {ref("app"), boolean(true)}))});
  ASSERT_NE(desk, 0) << err_;
  int64_t app = Int(desk, "app");
  ASSERT_EQ(Update(), 1) << err_;
  int hidden = 0;
  // The box may be null when the caller wants just the hidden flag.
  EXPECT_EQ(engine_ui_package_window(packages_, app, nullptr, &hidden), 1);
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(Int(app, "n"), 4);  // heard window hidden
  ASSERT_EQ(engine_ui_packages_draw(packages_, err_), 1) << err_;
  ASSERT_EQ(Update(), 1) << err_;
  // The app heard it was hidden before its first update, and it ran again in the second. No run
  // stands between the two for the draw.
  EXPECT_EQ(Text(app, "log"), "mount::0;window:hidden:0;update::0;update::0;");
}

TEST_F(Apps, OneUpdateServesAtMostTwoHundredFiftySixRequests) {
  // App and desk answer each other without end: a ping makes a post, the pong makes a send. Each
  // delivery adds one to one side's n, so the sum of both counts the deliveries.
  App({on("ping", invoke("app.post", {text("pong"), text(""), text("")})), on("ping", Add("n"))}, false);
  int64_t desk = Desk({on("mount", invoke("app.open", {text(kApp)}, "app")),
                       on("app", invoke("app.send", {ref("target"), text("ping"), text(""), text("")})),
                       on("pong", invoke("app.send", {ref("target"), text("ping"), text(""), text("")})),
                       on("pong", Add("n"))},
                      false);
  ASSERT_NE(desk, 0) << err_;
  int64_t app = Int(desk, "app");
  ASSERT_EQ(Update(), 1) << err_;
  // The open took one of the 256 requests, which leaves 255 deliveries. The last of them queued a
  // further request, and that one waits for the next update.
  EXPECT_EQ(Int(app, "n") + Int(desk, "n"), 255);  // and the open
  EXPECT_EQ(packages_->request_count, 1u);
  ASSERT_EQ(Update(), 1) << err_;
  EXPECT_EQ(Int(app, "n") + Int(desk, "n"), 255 + 256);
}

TEST_F(Apps, ALayerFailureIsCollectedAfterEveryLayerHadItsTurn) {
  App({on("update", invoke("t.fail", {}))});
  int64_t desk = Desk({on("mount", invoke("app.open", {text(kApp)}, "app"))});
  ASSERT_NE(desk, 0) << err_;
  EXPECT_EQ(Update(), 0);  // the open, then the app's first update fails
  EXPECT_NE(std::string(err_).find("no luck"), std::string::npos) << err_;
  // Changing the words between the updates shows that the second error is a new one and not left
  // over in err_.
  fail_message = "late";
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(std::string(err_).rfind("E_UI_PACKAGE: apps/one/manifest.json: ", 0), 0u) << err_;
  EXPECT_NE(std::string(err_).find("late"), std::string::npos) << err_;
  // The desk ran in both failing updates, and the app stayed open after its first failure, or
  // there would be no second.
  EXPECT_EQ(Text(desk, "log"), "mount::0;app:opened:" + std::to_string(Int(desk, "app")) + ";update::0;update::0;");
}

TEST_F(Apps, DrawPassesFrameTheWindowsAndEndWithOver) {
  App({on("draw", invoke("t.where", {}))});
  int64_t desk = Desk({on("mount", invoke("app.open", {text(kApp)}, "app")),
                       on("mount", invoke("app.frame", {ref("app"), number("10"), number("20"), number("30"), number("40")})),
                       on("draw", invoke("t.where", {})), on("over", Add("n"))});
  ASSERT_NE(desk, 0) << err_;
  int64_t app = Int(desk, "app");
  ASSERT_EQ(Update(), 1) << err_;
  engine_ui_package_event(packages_, desk, "", err_);
  // Kept for comparison, because the "draw" and "over" runs must not change the last event.
  std::string last = engine_ui_packages_last_event(packages_);
  // t.where adds an entry for each call, so the list is emptied to hold this draw pass alone.
  seen.clear();
  ASSERT_EQ(engine_ui_packages_draw(packages_, err_), 1) << err_;
  ASSERT_EQ(seen.size(), 2u);
  // The desk comes first and the window after it, so windows are drawn over the layer below. The
  // frame is x, y, width and height, and it is switched off again once the pass ends.
  EXPECT_EQ(seen[0].owner, desk);
  EXPECT_EQ(seen[0].framed, 0);
  EXPECT_EQ(seen[1].owner, app);
  EXPECT_EQ(seen[1].framed, 1);
  EXPECT_EQ(seen[1].frame[0], 10);
  EXPECT_EQ(seen[1].frame[3], 40);
  EXPECT_EQ(ui_->view_frame_on, 0);
  EXPECT_EQ(Int(desk, "n"), 1);  // over, and only the desk is a layer in no window
  EXPECT_EQ(engine_ui_packages_last_event(packages_), last);
  seen.clear();
  ASSERT_EQ(engine_ui_package_draw(packages_, app, err_), 1) << err_;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].framed, 0);  // the hook alone
  EXPECT_EQ(engine_ui_package_draw(packages_, 99, err_), 0);
  EXPECT_STREQ(err_, "E_UI_PACKAGE: no such layer");
}

}  // namespace
