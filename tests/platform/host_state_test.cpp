// The host state: window transitions and the hidden flag, the notices in their order, the
// policy decisions with counters, listeners, and the JSON report.
#include "platform/engine_host_state.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Everything told, in order: app callbacks as "app.state w=v" / "app.hidden v", listeners as
// "L<n> kind window value previous time".
struct Log {
  // App callbacks and listeners write to this one list, so a comparison also checks the order
  // between the two kinds of notice.
  std::vector<std::string> lines;
};

void app_hidden(void *user, int hidden) {
  static_cast<Log *>(user)->lines.push_back("app.hidden " + std::to_string(hidden));
}

// In bits, 1 is minimized, 2 is covered and 4 is focused.
void app_state(void *user, uint64_t window, unsigned bits) {
  static_cast<Log *>(user)->lines.push_back("app.state " + std::to_string(window) + "=" + std::to_string(bits));
}

// The user pointer of a listener. The state is handed its address, so a tag must live as long as
// its registration; the address is also half of the pair that unlisten matches.
struct Tag {
  Log *log;
  int n;
};

void listener(void *user, const EngineHostEvent *e) {
  Tag *t = static_cast<Tag *>(user);
  char line[128];
  // Kind 1 is a change of one window's bits, kind 2 a change of the hidden flag, with window 0. %g
  // prints 2.0 as "2", which keeps the expected lines short.
  std::snprintf(line, sizeof line, "L%d %d %llu %d %d %g", t->n, e->kind, static_cast<unsigned long long>(e->window),
                e->value, e->previous, e->time);
  t->log->lines.push_back(line);
}

// It logs the same line as listener but has another address, so a test can pass the right tag with
// the wrong callback.
void other_listener(void *user, const EngineHostEvent *e) { listener(user, e); }

class HostState : public ::testing::Test {
 protected:
  Log log;
  Tag tag{&log, 1};
  EngineHostState *s = nullptr;
  // Called by each test rather than from SetUp because the headless choice differs. The fixture's
  // own listener takes the first slot, which the Listeners test counts on.
  void make(int headless) {
    QuorlHostApp app = {};
    app.user = &log;
    app.hidden = app_hidden;
    app.window_state = app_state;
    s = engine_host_state_create(&app, headless);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(engine_host_state_listen(s, listener, &tag), 1);
  }
  void TearDown() override { engine_host_state_destroy(s); }
  // Swapping empties the log, so each expectation covers just the notices since the previous
  // take().
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(log.lines);
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(HostState, TwoWindowsMinimizedThenCovered) {
  make(0);
  engine_host_state_open(s, 1, 4, 1.0);
  engine_host_state_open(s, 2, 0, 1.0);
  // Opening windows that leave the hidden flag unchanged tells nobody anything.
  EXPECT_EQ(take(), Lines{});
  engine_host_state_report(s, 1, 1, 2.0);
  EXPECT_EQ(engine_host_state_hidden(s), 0);
  // Read the second line as listener 1, kind 1, window 1, new bits 1, previous bits 4, time 2.
  // There is no hidden notice because window 2 is still visible.
  EXPECT_EQ(take(), (Lines{"app.state 1=1", "L1 1 1 1 4 2"}));
  // The second one covered: the window notice first, then the hidden one.
  engine_host_state_report(s, 2, 2, 3.0);
  // The state is hidden once no window is visible, with minimized and covered counting alike.
  EXPECT_EQ(engine_host_state_hidden(s), 1);
  EXPECT_EQ(take(), (Lines{"app.state 2=2", "L1 1 2 2 0 3", "app.hidden 1", "L1 2 0 1 0 3"}));
  // The same bits again change nothing.
  engine_host_state_report(s, 2, 2, 3.5);
  EXPECT_EQ(take(), Lines{});
  engine_host_state_report(s, 1, 0, 4.0);
  EXPECT_EQ(engine_host_state_hidden(s), 0);
  EXPECT_EQ(take(), (Lines{"app.state 1=0", "L1 1 1 0 1 4", "app.hidden 0", "L1 2 0 0 1 4"}));
}

TEST_F(HostState, ClosingWindows) {
  make(0);
  engine_host_state_open(s, 1, 0, 0);
  engine_host_state_open(s, 2, 0, 0);
  // Window 2 is minimized while window 1 is visible, so nothing is hidden yet.
  engine_host_state_report(s, 2, 1, 1.0);
  take();
  // Closing the only visible window while the other is minimized: hidden at the close's time.
  engine_host_state_close(s, 1, 5.0);
  EXPECT_EQ(engine_host_state_hidden(s), 1);
  // The close itself brings no window notice; listeners hear just of the hidden flag it changed.
  EXPECT_EQ(take(), (Lines{"app.hidden 1", "L1 2 0 1 0 5"}));
  cJSON *json = engine_host_state_json(s, 7.5);
  // Hidden time runs from the close at 5.0, so at 7.5 it is 2.5 seconds.
  EXPECT_EQ(cJSON_GetObjectItem(json, "hidden_seconds")->valuedouble, 2.5);
  cJSON_Delete(json);
  // Closing the last window while hidden: not hidden, one event.
  engine_host_state_close(s, 2, 6.0);
  EXPECT_EQ(engine_host_state_hidden(s), 0);
  // A table without windows counts as not hidden, although the last window closed was minimized.
  EXPECT_EQ(take(), (Lines{"app.hidden 0", "L1 2 0 0 1 6"}));
  engine_host_state_close(s, 2, 7.0);  // no longer tracked
  EXPECT_EQ(take(), Lines{});
}

TEST_F(HostState, CloseMovesTheLastEntryIntoPlace) {
  make(0);
  engine_host_state_open(s, 1, 0, 0);
  engine_host_state_open(s, 2, 1, 0);
  engine_host_state_open(s, 3, 2, 0);
  engine_host_state_close(s, 1, 0);
  cJSON *json = engine_host_state_json(s, 0);
  cJSON *windows = cJSON_GetObjectItem(json, "windows");
  ASSERT_EQ(cJSON_GetArraySize(windows), 2);
  // The table was 1, 2, 3. Closing 1 moves the last entry into its slot, which gives 3, 2, so the
  // order of opening is not kept.
  EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(windows, 0), "window")->valuedouble, 3);
  EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(windows, 1), "window")->valuedouble, 2);
  cJSON_Delete(json);
  // The moved entry keeps its own bits, 2 for window 3, and window 2 is left as it was.
  EXPECT_EQ(engine_host_state_window(s, 3), 2u);
  EXPECT_EQ(engine_host_state_window(s, 2), 1u);
}

TEST_F(HostState, OpeningAVisibleWindowEndsHidden) {
  make(0);
  engine_host_state_open(s, 1, 0, 0);
  engine_host_state_report(s, 1, 1, 1.0);
  ASSERT_EQ(engine_host_state_hidden(s), 1);
  take();
  // A new visible window while the only other one is minimized must not stay held.
  engine_host_state_open(s, 2, 4, 2.0);
  EXPECT_EQ(engine_host_state_hidden(s), 0);
  EXPECT_EQ(take(), (Lines{"app.hidden 0", "L1 2 0 0 1 2"}));
  // A new minimized window alone makes the state hidden too.
  engine_host_state_close(s, 2, 3.0);
  engine_host_state_close(s, 1, 3.0);
  // These closes are dropped from the log: closing 2 leaves just the minimized window and hides,
  // then closing 1 empties the table and ends it.
  take();
  engine_host_state_open(s, 5, 1, 4.0);
  EXPECT_EQ(engine_host_state_hidden(s), 1);
  EXPECT_EQ(take(), (Lines{"app.hidden 1", "L1 2 0 1 0 4"}));
}

TEST_F(HostState, HeadlessNeverHides) {
  make(1);
  engine_host_state_open(s, 1, 1, 0);
  // Opened with bit 1, minimized, yet stored as 4: a headless state treats its window as focused
  // and ignores what is reported.
  EXPECT_EQ(engine_host_state_window(s, 1), 4u);
  engine_host_state_report(s, 1, 1, 1.0);
  EXPECT_EQ(engine_host_state_window(s, 1), 4u);
  EXPECT_EQ(engine_host_state_hidden(s), 0);
  engine_host_state_close(s, 1, 2.0);
  // 0 is also the answer for a window that is not tracked.
  EXPECT_EQ(engine_host_state_window(s, 1), 0u);
  EXPECT_EQ(take(), Lines{});
}

TEST_F(HostState, TableLimitsAndBits) {
  make(0);
  engine_host_state_open(s, 0, 0, 0);  // id 0 is never tracked
  EXPECT_EQ(engine_host_state_window(s, 0), 0u);
  // The table holds 64 windows. They all open covered, so the state is hidden and a visible window
  // that got in would end that.
  for (uint64_t id = 1; id <= 65; id++) engine_host_state_open(s, id, 2, 0);
  EXPECT_EQ(engine_host_state_window(s, 64), 2u);
  EXPECT_EQ(engine_host_state_window(s, 65), 0u);  // the 65th is not tracked
  engine_host_state_report(s, 65, 0, 1.0);         // nor reported
  EXPECT_EQ(engine_host_state_window(s, 65), 0u);
  EXPECT_EQ(engine_host_state_hidden(s), 1);
  take();
  engine_host_state_open(s, 3, 0, 0);  // already tracked: nothing changes
  EXPECT_EQ(engine_host_state_window(s, 3), 2u);
  engine_host_state_report(s, 3, 9, 1.0);  // stored as 9 & 7
  // 9 is binary 1001, and masking with 0111 leaves 1.
  EXPECT_EQ(engine_host_state_window(s, 3), 1u);
  EXPECT_EQ(engine_host_state_hidden(s), 1);
  // Covered became minimized, which is a window notice but no hidden notice, since both count as
  // not visible.
  EXPECT_EQ(take(), (Lines{"app.state 3=1", "L1 1 3 1 2 1"}));
}

TEST_F(HostState, Listeners) {
  make(0);
  // Slot 1 is taken by the fixture; fill the other seven, then the ninth is refused.
  Tag tags[9];
  // The tags are labelled 2 to 10, so tags[8] logs as L10.
  for (int i = 0; i < 9; i++) tags[i] = Tag{&log, i + 2};
  for (int i = 0; i < 7; i++) EXPECT_EQ(engine_host_state_listen(s, other_listener, &tags[i]), 1);
  EXPECT_EQ(engine_host_state_listen(s, other_listener, &tags[7]), 0);
  // A null callback is refused; the table is also full at this point.
  EXPECT_EQ(engine_host_state_listen(s, nullptr, &tags[8]), 0);
  // Unlisten frees every slot with the exact pair; a freed slot is reused first.
  engine_host_state_unlisten(s, other_listener, &tags[0]);
  engine_host_state_unlisten(s, listener, &tags[1]);  // another callback: nothing
  engine_host_state_unlisten(s, other_listener, &tags[2]);
  EXPECT_EQ(engine_host_state_listen(s, other_listener, &tags[8]), 1);  // takes slot 2
  EXPECT_EQ(engine_host_state_listen(s, other_listener, &tags[8]), 1);  // the same pair again: slot 4
  EXPECT_EQ(engine_host_state_listen(s, other_listener, &tags[8]), 0);
  engine_host_state_open(s, 1, 0, 0);
  engine_host_state_report(s, 1, 4, 1.0);
  // Listeners are called in slot order. L10 stands in slots 2 and 4, where L2 and L4 were, and so
  // appears twice.
  EXPECT_EQ(take(), (Lines{"app.state 1=4", "L1 1 1 4 0 1", "L10 1 1 4 0 1", "L3 1 1 4 0 1", "L10 1 1 4 0 1",
                           "L5 1 1 4 0 1", "L6 1 1 4 0 1", "L7 1 1 4 0 1", "L8 1 1 4 0 1"}));
  engine_host_state_unlisten(s, other_listener, &tags[8]);  // both of its slots
  engine_host_state_report(s, 1, 0, 2.0);
  // One app.state line and six listeners: 1, 3, 5, 6, 7 and 8.
  EXPECT_EQ(take().size(), 7u);
}

TEST_F(HostState, PolicyFramesAndTicks) {
  make(0);
  EXPECT_STREQ(engine_host_state_source(s), "defaults");
  // The fields are power, render_fps, logic and logic_hz, so the 2 is the power value. A refused
  // record must leave the running policy and its source as they were.
  QuorlRuntimeConfig bad = {2, 1, 0, 1};
  EXPECT_EQ(engine_host_state_set_runtime(s, &bad), 0);
  EXPECT_EQ(engine_host_state_set_runtime(s, nullptr), 0);
  EXPECT_STREQ(engine_host_state_source(s), "defaults");
  QuorlRuntimeConfig two_fps_pause = {1, 2, 0, 1};
  EXPECT_EQ(engine_host_state_set_runtime(s, &two_fps_pause), 1);
  EXPECT_STREQ(engine_host_state_source(s), "set by the application");
  EXPECT_EQ(engine_host_state_runtime(s)->render_fps, 2);

  engine_host_state_open(s, 1, 0, 0);
  engine_host_state_drew(s, 10.0);
  EXPECT_EQ(engine_host_state_frame_wait(s, 10.1), 0);  // visible: no wait
  // The caller keeps the time of its last tick. A tick that may run stores the current time there,
  // so 9.0 becomes 10.1.
  double last = 9.0;
  EXPECT_EQ(engine_host_state_tick(s, &last, 10.1), 1);
  EXPECT_EQ(last, 10.1);
  engine_host_state_report(s, 1, 2, 10.25);
  // Two frames a second are 0.5 apart. The last was drawn at 10.0, the next is due at 10.5, and at
  // 10.25 that leaves 0.25.
  EXPECT_EQ(engine_host_state_frame_wait(s, 10.25), 0.25);
  EXPECT_EQ(engine_host_state_tick(s, &last, 10.3), 0);  // paused while hidden
  EXPECT_EQ(engine_host_state_tick(s, &last, 10.4), 0);
  // A skipped tick leaves the caller's time alone, so the gap since the last real tick is not
  // lost.
  EXPECT_EQ(last, 10.1);
  engine_host_state_drew(s, 10.5);

  // Hidden since 10.25, so at 11.0 it is 0.75 seconds. The counters add up the calls above: one
  // window and one hidden event, two refused ticks, two drawn frames.
  cJSON *json = engine_host_state_json(s, 11.0);
  char *text = cJSON_PrintUnformatted(json);
  EXPECT_STREQ(text,
               "{\"hidden\":true,\"hidden_seconds\":0.75,\"headless\":false,"
               "\"windows\":[{\"window\":1,\"minimized\":false,\"covered\":true,\"focused\":false}],"
               "\"runtime\":{\"format\":\"quorl.runtime\",\"version\":1,\"power\":1,"
               "\"hidden\":{\"render_fps\":2,\"logic\":\"pause\",\"logic_hz\":1}},"
               "\"source\":\"set by the application\",\"events\":2,\"ticks_skipped\":2,\"frames\":2}");
  cJSON_free(text);
  cJSON_Delete(json);
}

TEST(HostStateNull, NullStateAndNoApp) {
  EXPECT_EQ(engine_host_state_load(nullptr, "/"), 0);
  EXPECT_EQ(engine_host_state_runtime(nullptr), nullptr);
  EXPECT_EQ(engine_host_state_source(nullptr), nullptr);
  EXPECT_EQ(engine_host_state_frame_wait(nullptr, 1), 0);
  // Without a state there is no policy to hold work back, so a tick may run and a frame waits 0.
  EXPECT_EQ(engine_host_state_tick(nullptr, nullptr, 1), 1);
  EXPECT_EQ(engine_host_state_json(nullptr, 1), nullptr);
  EXPECT_EQ(engine_host_state_hidden(nullptr), 0);
  engine_host_state_open(nullptr, 1, 0, 0);
  engine_host_state_report(nullptr, 1, 0, 0);
  engine_host_state_close(nullptr, 1, 0);
  engine_host_state_destroy(nullptr);

  // Without an app record the notices still count and reach listeners.
  EngineHostState *s = engine_host_state_create(nullptr, 0);
  ASSERT_NE(s, nullptr);
  engine_host_state_open(s, 1, 0, 0);
  engine_host_state_report(s, 1, 1, 1);
  cJSON *json = engine_host_state_json(s, 1);
  // The window notice and the hidden notice are both counted.
  EXPECT_EQ(cJSON_GetObjectItem(json, "events")->valuedouble, 2);
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(json, "hidden")));
  cJSON_Delete(json);
  engine_host_state_destroy(s);
}

TEST(HostStateLoad, FailurePrintsAndKeepsTheDefaults) {
  // The process id keeps runs at the same time out of each other's folders.
  std::string dir = std::string(QUORL_BINARY_DIR) + "/host_state_load_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  std::string path = dir + "/runtime.json";
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("{\"format\":\"quorl.runtime\"}", f);
  std::fclose(f);
  // The variable is cleared so that the file in the test's folder decides the outcome.
  unsetenv("QUORL_RUNTIME_CONFIG");

  EngineHostState *s = engine_host_state_create(nullptr, 0);
  // render_fps is 5 here while the default is 1, so the check after the failed load can tell a
  // return to the defaults from a policy simply left in place.
  QuorlRuntimeConfig keep = {1, 5, 2, 1};
  engine_host_state_set_runtime(s, &keep);
  testing::internal::CaptureStderr();
  // The return value is nonzero both here and after the good file below, so the source and the
  // text on stderr are what tell the two apart.
  EXPECT_NE(engine_host_state_load(s, dir.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quorl-host] E_RUNTIME_CONFIG: version: missing; running the defaults\n");
  EXPECT_STREQ(engine_host_state_source(s), "defaults");
  EXPECT_EQ(engine_host_state_runtime(s)->render_fps, 1);

  f = std::fopen(path.c_str(), "wb");
  std::fputs("{\"format\":\"quorl.runtime\",\"version\":1,\"power\":0,"
             "\"hidden\":{\"render_fps\":3,\"logic\":\"keep\",\"logic_hz\":1}}",
             f);
  std::fclose(f);
  testing::internal::CaptureStderr();
  EXPECT_NE(engine_host_state_load(s, dir.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::string(engine_host_state_source(s)), path);
  EXPECT_EQ(engine_host_state_runtime(s)->power, 0);
  engine_host_state_destroy(s);
}

}  // namespace
