// Motion on instances, driven by an injected clock (explicit ticks): pace, holds, ends, the
// motion policy, the end queue, carrying, poses, landing, replay and Action files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scene_support.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_order.h"

namespace {

// Plays action programs on instances and checks where the transform stands, which callbacks came
// and what the end queue holds. Time moves just when a test calls engine_ui_tick, so no result
// depends on the real clock. A typical test builds a program from JSON, plays it, ticks, then
// reads the node, the recorded calls and the owner's queued ends. In both the callback and the
// queue a reason of 1 means that the motion ran to its end and 0 that it was stopped. Modes are 0
// for off, 1 for reduce and 2 for full.
YNKActionProgram program_of(const std::string &json) {
  YNKActionProgram p = {};
  char err[256];
  EXPECT_EQ(ynk_action_load(json.data(), json.size(), &p, err), 1) << json;
  return p;
}

// A tween of the given values over seconds, e.g. tween("\"x\":100", 1).
YNKActionProgram tween(const std::string &values, double seconds) {
  // std::to_string writes six decimals, so 1 becomes 1.000000, and a duration under half a
  // millionth of a second would turn into 0. The values text goes in as it stands and must already
  // be valid JSON members.
  return program_of("{\"action\":{\"op\":\"tween\",\"duration\":" + std::to_string(seconds) +
                    ",\"values\":{" + values + "}}}");
}

// Collects what on_moved is told. The scene pointer may stay null, and then the callback records
// its arguments without asking the scene anything.
struct Moved {
  std::vector<std::pair<EngineUiHandle, int>> calls;
  EngineUi *ui = nullptr;
  int moving_seen = -1;  // the moving flag as the callback saw it
};

void on_moved(void *user, EngineUiHandle handle, int32_t reason) {
  Moved *m = static_cast<Moved *>(user);
  m->calls.push_back({handle, reason});
  // Asking from inside the callback shows what state the scene is in at that moment, which a check
  // after the tick could not tell.
  if (m->ui) m->moving_seen = engine_ui_motion_running(m->ui, handle);
}

// Holds one scene whose backend has transforms, and the record of its callbacks. The tests change
// the scene's mode, pace and owner freely, since each test gets a new scene.
class Motion : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineUiBackend table = fake_table(&fake);
    // Set before the scene is created, because motion is refused on a backend without transforms.
    // The refusal test builds a second scene that leaves this out.
    table.transforms = 1;
    ui = engine_ui_create(&table);
    moved.ui = ui;
  }
  void TearDown() override { engine_ui_free(ui); }
  EngineUiHandle load(const std::string &name = "card.json") {
    char err[256];
    EngineUiHandle h = engine_ui_load_text(ui, name.c_str(), doc_of("").c_str(), err);
    EXPECT_NE(h, 0) << err;
    return h;
  }
  // Links two instances by writing the field directly. The parent is stored as its slot number
  // plus one, so the first slot is 1 and no real parent is stored as 0.
  void parent(EngineUiHandle child, EngineUiHandle of) {
    EngineUiInstance *p = instance_of(ui, of);
    instance_of(ui, child)->parent = static_cast<int32_t>(p - ui->slots) + 1;
  }
  // The default owner is not 0, because an end without an owner is not queued.
  EngineUiMotionOptions options(const char *name = "m", int64_t owner = 7, int carry = 0) {
    return EngineUiMotionOptions{carry, on_moved, &moved, name, owner};
  }
  // For plays that must succeed; the tests of refusals call the engine directly. Many callers pass
  // a temporary program that is gone after the statement, while the motion goes on through later
  // ticks, so a motion must not rely on the caller's program.
  int play(EngineUiHandle h, const YNKActionProgram &p, const EngineUiMotionOptions *o = nullptr) {
    char err[256] = "";
    int ok = engine_ui_motion_play(ui, h, &p, o, err);
    EXPECT_EQ(ok, 1) << err;
    return ok;
  }
  // A live reference to the instance's own transform, so it shows the newest values after a tick.
  // Its y has the opposite sign to the y of a pose.
  const YNKNode &node(EngineUiHandle h) { return instance_of(ui, h)->transform; }
  FakeBackend fake;
  EngineUi *ui = nullptr;
  Moved moved;
};

TEST_F(Motion, FullModeFollowsTheClockAndEndsDone) {
  EngineUiHandle h = load();
  EngineUiMotionOptions o = options("slide", 7);
  play(h, tween("\"x\":100", 1), &o);
  EXPECT_EQ(engine_ui_motion_running(ui, h), 1);
  EXPECT_EQ(engine_ui_moving(ui), 1);
  // Started from an idle scene: the first frame advances by 0, then by real time up to 0.05.
  EXPECT_EQ(engine_ui_frame_seconds(ui, 0.016), 0.0);
  EXPECT_EQ(engine_ui_tick(ui, 0), 1);
  EXPECT_EQ(engine_ui_frame_seconds(ui, 0.016), 0.016);
  // A long frame is cut to 0.05 seconds, while negative and NaN times count as 0.
  EXPECT_EQ(engine_ui_frame_seconds(ui, 0.5), 0.05);
  EXPECT_EQ(engine_ui_frame_seconds(ui, -1), 0.0);
  EXPECT_EQ(engine_ui_frame_seconds(ui, NAN), 0.0);
  // The cap belongs to engine_ui_frame_seconds. A tick takes its full 0.25 seconds, which is a
  // quarter of the way to 100.
  EXPECT_EQ(engine_ui_tick(ui, 0.25), 1);
  EXPECT_NEAR(node(h).x, 25, 1e-9);
  EXPECT_TRUE(moved.calls.empty());
  EXPECT_EQ(engine_ui_tick(ui, 0.75), 1);
  EXPECT_DOUBLE_EQ(node(h).x, 100);
  EXPECT_EQ(engine_ui_motion_running(ui, h), 0);
  ASSERT_EQ(moved.calls.size(), 1u);
  EXPECT_EQ(moved.calls[0], std::make_pair(h, 1));
  EXPECT_EQ(moved.moving_seen, 0);  // called after the end was recorded
  // The motion is over but x stays at 100, so the instance is still away from rest.
  EXPECT_EQ(instance_of(ui, h)->off_rest, 1);
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 7, &end), 1);
  EXPECT_EQ(end.handle, h);
  EXPECT_EQ(end.reason, 1);
  EXPECT_STREQ(end.name, "slide");
  // No motion runs: the scene is idle again.
  EXPECT_EQ(engine_ui_frame_seconds(ui, 0.016), 0.0);
}

TEST_F(Motion, TickRefusesBadTimes) {
  // The range is 0 to 10 with both ends included, and negative zero counts as 0. A good time
  // returns 1 even with no motion to advance.
  static const struct {
    const char *name;
    double seconds;
    int result;
  } cases[] = {
      {"zero", 0, 1}, {"ten", 10, 1}, {"negative zero", -0.0, 1}, {"above ten", 10.5, 0},
      {"negative", -0.1, 0}, {"NaN", NAN, 0}, {"infinite", INFINITY, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_ui_tick(ui, c.seconds), c.result);
  }
  EXPECT_EQ(engine_ui_tick(nullptr, 0.1), 0);
}

TEST_F(Motion, OffModeLandsAtOnce) {
  // The mode is set before the play, so the play call itself writes the final values, runs the
  // callback and queues the end. No tick is needed.
  engine_ui_motion_policy(ui, 0, 1);
  EngineUiHandle h = load();
  EngineUiMotionOptions o = options("land", 3);
  play(h, tween("\"x\":40,\"alpha\":0.5", 2), &o);
  EXPECT_DOUBLE_EQ(node(h).x, 40);
  EXPECT_DOUBLE_EQ(node(h).alpha, 0.5);
  EXPECT_EQ(engine_ui_motion_running(ui, h), 0);
  ASSERT_EQ(moved.calls.size(), 1u);
  EXPECT_EQ(moved.calls[0].second, 1);
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 3, &end), 1);
  EXPECT_EQ(end.reason, 1);
  EXPECT_STREQ(end.name, "land");
}

TEST_F(Motion, OffModeLeavesEndlessProgramsButStopsTheOldMotion) {
  EngineUiHandle h = load();
  EngineUiMotionOptions o = options("old", 3);
  play(h, tween("\"x\":40", 2), &o);
  engine_ui_tick(ui, 0);
  // Halfway through, x is at 20. The jump to 40 below comes from the change of mode and not from
  // the clock.
  engine_ui_tick(ui, 1);
  // The switch to off lands the running motion as done.
  engine_ui_motion_policy(ui, 0, 1);
  EXPECT_DOUBLE_EQ(node(h).x, 40);
  ASSERT_EQ(moved.calls.size(), 1u);
  EXPECT_EQ(moved.calls[0].second, 1);
  EXPECT_EQ(engine_ui_frame_seconds(ui, 0.02), 0.0);  // idle
  engine_ui_motion_policy(ui, 2, 1);
  play(h, tween("\"x\":0", 2), &o);
  engine_ui_motion_policy(ui, 0, 1);  // lands the new one too
  EXPECT_DOUBLE_EQ(node(h).x, 0);
  moved.calls.clear();
  engine_ui_motion_policy(ui, 2, 1);
  play(h, tween("\"x\":10", 2), &o);
  // Reduce, unlike off, does not touch a motion that is already running.
  engine_ui_motion_policy(ui, 1, 1);  // reduce leaves it running
  EXPECT_EQ(engine_ui_motion_running(ui, h), 1);
  // Off while running lands it; then an endless program changes nothing.
  engine_ui_motion_policy(ui, 0, 1);
  moved.calls.clear();
  EXPECT_DOUBLE_EQ(node(h).x, 10);
  YNKActionProgram forever = program_of(
      "{\"action\":{\"op\":\"repeat\",\"count\":-1,\"child\":{\"op\":\"tween\",\"duration\":1,"
      "\"by\":true,\"values\":{\"x\":5}}}}");
  // Owner 0 takes ends of whatever owner, and a null target throws them away. The loop empties the
  // queue, so that the checks below see just the ends made from here on.
  while (engine_ui_motion_ended(ui, 0, nullptr)) {
  }
  play(h, tween("\"x\":10", 1), &o);  // lands at once: a done end is queued
  moved.calls.clear();
  // An endless program has no final values to land on, so x stays at 10 and there is no callback.
  // It still counts as a new motion on h, which turns the waiting done end into a stop.
  play(h, forever, &o);
  EXPECT_DOUBLE_EQ(node(h).x, 10);
  EXPECT_TRUE(moved.calls.empty());
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 3, &end), 1);
  EXPECT_EQ(end.reason, 0);  // the endless program still stopped the earlier one
  // The endless program queued no end of its own.
  EXPECT_EQ(engine_ui_motion_ends(ui, 0), 0);
  // ... but it still stops a running motion (here none ran in off mode; run one in full).
  engine_ui_motion_policy(ui, 2, 1);
  play(h, tween("\"x\":20", 2), &o);
  // Writing the field directly avoids engine_ui_motion_policy, which would land the running motion
  // first and leave nothing for the next play to stop.
  ui->motion_mode = 0;  // off without landing, as a policy read later
  play(h, forever, &o);
  ASSERT_EQ(moved.calls.size(), 1u);
  EXPECT_EQ(moved.calls[0].second, 0);
  EXPECT_EQ(engine_ui_motion_running(ui, h), 0);
}

TEST_F(Motion, ReduceModeAnimatesAlphaOnly) {
  // Dropping the movement must not change the timing. Both motions still take their full second
  // and report done, so code that waits for an end works the same in this mode.
  engine_ui_motion_policy(ui, 1, 1);
  EngineUiHandle a = load("a.json"), b = load("b.json");
  EngineUiMotionOptions o = options();
  // The program sets and moves both x and alpha, so each half of it shows which channel is kept.
  play(a, program_of("{\"initial\":{\"x\":5,\"alpha\":0},\"action\":{\"op\":\"tween\","
                     "\"duration\":1,\"values\":{\"x\":100,\"alpha\":1}}}"), &o);
  play(b, tween("\"x\":100", 1), &o);
  EXPECT_DOUBLE_EQ(node(a).x, 0);  // the initial x is dropped, alpha kept
  EXPECT_DOUBLE_EQ(node(a).alpha, 0);
  engine_ui_tick(ui, 0);
  engine_ui_tick(ui, 0.5);
  EXPECT_DOUBLE_EQ(node(a).x, 0);
  EXPECT_NEAR(node(a).alpha, 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(node(b).x, 0);
  EXPECT_EQ(engine_ui_motion_running(ui, b), 1);  // a wait of the same length
  engine_ui_tick(ui, 0.5);
  EXPECT_EQ(engine_ui_moving(ui), 0);
  ASSERT_EQ(moved.calls.size(), 2u);
  EXPECT_EQ(moved.calls[0].second, 1);
  EXPECT_EQ(moved.calls[1].second, 1);
}

TEST_F(Motion, PlayRefusalsChangeNothing) {
  EngineUiHandle h = load();
  EngineUiMotionOptions o = options("kept", 9);
  // This motion runs through the whole test and is the witness that a refusal changes nothing.
  play(h, tween("\"x\":100", 1), &o);
  YNKActionProgram good = tween("\"x\":1", 1);
  // Each copy starts as the good one-tween program and gets a single fault, so a message can be
  // tied to one check.
  YNKActionProgram red_initial = good, red_track = good, event = good, frames = good,
                   late_child = good, negative = good, nan_duration = good, no_nodes = good,
                   bad_root = good;
  // The masks hold one bit per channel.
  red_initial.initial_mask = 1u << YNK_CHANNEL_RED;
  red_track.nodes[0].channel_mask |= 1u << YNK_CHANNEL_RED;
  event = program_of("{\"action\":{\"op\":\"sequence\",\"children\":[{\"op\":\"event\",\"id\":1},"
                     "{\"op\":\"wait\",\"duration\":1}]}}");
  frames = program_of("{\"action\":{\"op\":\"frames\",\"duration\":1,\"frames\":[1,2]}}");
  late_child = program_of("{\"action\":{\"op\":\"sequence\",\"children\":[{\"op\":\"wait\","
                          "\"duration\":1},{\"op\":\"wait\",\"duration\":1}]}}");
  // A node may refer just to nodes with a lower index. Node 2 is made to name itself, which shows
  // that an equal index is refused as well.
  late_child.nodes[2].second = 2;
  negative.nodes[0].duration = -1;
  nan_duration.nodes[0].duration = NAN;
  no_nodes.node_count = 0;
  // The program has one node, node 0, so a root of 1 is just past the end.
  bad_root.root = 1;
  EngineUiBackend plain = fake_table(&fake);
  EngineUi *flat = engine_ui_create(&plain);
  char err[256];
  ASSERT_NE(engine_ui_load_text(flat, "f.json", doc_of("").c_str(), err), 0);
  struct Case {
    const char *name;
    EngineUi *scene;
    EngineUiHandle handle;
    const YNKActionProgram *program;
    const char *message;
  } cases[] = {
      {"unknown handle", ui, 99, &good, "unknown or released UI instance"},
      {"handle 0", ui, 0, &good, "unknown or released UI instance"},
      {"no transforms", flat, 1, &good, "backend lacks transforms"},
      {"null program", ui, h, nullptr, "not an action program"},
      {"no nodes", ui, h, &no_nodes, "not an action program"},
      {"root past the nodes", ui, h, &bad_root, "not an action program"},
      {"red initial", ui, h, &red_initial, "unsupported initial property"},
      {"red track", ui, h, &red_track, "unsupported animation track"},
      {"event node", ui, h, &event, "unsupported animation track"},
      {"frames node", ui, h, &frames, "unsupported animation track"},
      {"child after parent", ui, h, &late_child, "a child after its parent"},
      {"negative duration", ui, h, &negative, "a negative duration"},
      {"NaN duration", ui, h, &nan_duration, "a negative duration"},
  };
  engine_ui_tick(ui, 0);
  // Half a second of the one-second tween puts x at 50, the value checked after each refusal
  // below.
  engine_ui_tick(ui, 0.5);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The options are good and carry an owner and a callback, so a refusal that stopped or
    // replaced the motion would show up as a queued end or a call.
    EXPECT_EQ(engine_ui_motion_play(c.scene, c.handle, c.program, &o, err), 0);
    EXPECT_STREQ(err, c.message);
    EXPECT_EQ(engine_ui_motion_running(ui, h), 1);
    EXPECT_NEAR(node(h).x, 50, 1e-9);
    EXPECT_EQ(engine_ui_motion_ends(ui, 0), 0);
    EXPECT_TRUE(moved.calls.empty());
  }
  engine_ui_free(flat);
}

TEST_F(Motion, EndQueueKeepsTheLatest64AndTakesByOwner) {
  engine_ui_motion_policy(ui, 0, 1);
  EngineUiHandle h = load();
  // Off mode ends each motion within its play call, so 65 plays make 65 ends for a queue of 64.
  // Odd numbers go to owner 2 and even ones to owner 1.
  for (int i = 0; i < 65; i++) {
    // The string is gone after this round, yet its text is read from the queue later, so a queued
    // end must hold the name itself and not a pointer to it.
    std::string name = numbered("m", i);
    EngineUiMotionOptions o = {0, nullptr, nullptr, name.c_str(), i % 2 ? 2 : 1};
    play(h, tween("\"x\":1", 1), &o);
  }
  EXPECT_EQ(engine_ui_motion_ends(ui, 0), 64);
  // Owner 2 has m1 to m63, which is 32 ends. Owner 1 had 33, from m0 to m64, and lost m0.
  EXPECT_EQ(engine_ui_motion_ends(ui, 2), 32);
  EngineUiMotionEnd end;
  // Owner 0 takes the oldest end of whatever owner. A named owner gets its own oldest one, so m2
  // and m3 come next, and 64 - 3 = 61 remain.
  ASSERT_EQ(engine_ui_motion_ended(ui, 0, &end), 1);
  EXPECT_STREQ(end.name, "m1");  // m0 was dropped
  ASSERT_EQ(engine_ui_motion_ended(ui, 1, &end), 1);
  EXPECT_STREQ(end.name, "m2");
  ASSERT_EQ(engine_ui_motion_ended(ui, 2, &end), 1);
  EXPECT_STREQ(end.name, "m3");
  EXPECT_EQ(engine_ui_motion_ends(ui, 0), 61);
  EXPECT_EQ(engine_ui_motion_ended(ui, 5, &end), 0);
  // Without an owner nothing is queued.
  EngineUiMotionOptions unowned = {0, nullptr, nullptr, "x", 0};
  play(h, tween("\"x\":1", 1), &unowned);
  EXPECT_EQ(engine_ui_motion_ends(ui, 0), 61);
  // A negative owner is stored as 0, which means none.
  engine_ui_motion_owner(ui, -4);
  EXPECT_EQ(ui->current_owner, 0);
  engine_ui_motion_owner(ui, 12);
  EXPECT_EQ(ui->current_owner, 12);
}

TEST_F(Motion, ANewMotionTurnsUncollectedEndsIntoStops) {
  EngineUiHandle h = load(), other = load("o.json");
  engine_ui_motion_policy(ui, 0, 1);
  // Both instances share owner 4, so the checks below show that ends are changed by instance and
  // not by owner.
  EngineUiMotionOptions o = options("first", 4);
  play(h, tween("\"x\":1", 1), &o);
  play(other, tween("\"x\":1", 1), &o);
  engine_ui_motion_policy(ui, 2, 1);
  // The earlier end of h was not collected, so it now becomes a stop. An owner waiting for h could
  // otherwise take the old done end for the end of this new motion. The end of other is left
  // alone, and the order of the queue stays.
  play(h, tween("\"x\":2", 1), &o);
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 4, &end), 1);
  EXPECT_EQ(end.handle, h);
  EXPECT_EQ(end.reason, 0);
  ASSERT_EQ(engine_ui_motion_ended(ui, 4, &end), 1);
  EXPECT_EQ(end.handle, other);
  EXPECT_EQ(end.reason, 1);
  // Replacing a running motion ends it as stopped.
  moved.calls.clear();
  play(h, tween("\"x\":3", 1), &o);
  ASSERT_EQ(moved.calls.size(), 1u);
  EXPECT_EQ(moved.calls[0].second, 0);
  ASSERT_EQ(engine_ui_motion_ended(ui, 4, &end), 1);
  EXPECT_EQ(end.reason, 0);
}

TEST_F(Motion, PaceDividesTheClock) {
  unsetenv("QUORL_UI_MOTION");
  // A set, non-empty variable wins over both flags. Unset or empty leaves the choice to them: off
  // when headless, reduce when asked for, otherwise full. "slow" is full mode at a pace of 6, and
  // a word that is not known means plain full mode.
  static const struct {
    const char *name;
    const char *env;  // null: unset
    int headless, reduce;
    int mode;
    double pace;
  } cases[] = {
      {"unset headless", nullptr, 1, 0, 0, 1.0},
      {"unset reduce", nullptr, 0, 1, 1, 1.0},
      {"unset window", nullptr, 0, 0, 2, 1.0},
      {"empty headless", "", 1, 0, 0, 1.0},
      {"0", "0", 0, 0, 0, 1.0},
      {"off", "off", 0, 0, 0, 1.0},
      {"reduce", "reduce", 1, 0, 1, 1.0},
      {"slow", "slow", 1, 1, 2, 6.0},
      {"anything else", "on", 1, 1, 2, 1.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.env) setenv("QUORL_UI_MOTION", c.env, 1);
    else unsetenv("QUORL_UI_MOTION");
    // Starting from -1 shows that the pace is written in each case, even when it is 1.
    double pace = -1;
    EXPECT_EQ(engine_ui_motion_chosen(c.headless, c.reduce, &pace), c.mode);
    EXPECT_EQ(pace, c.pace);
  }
  setenv("QUORL_UI_MOTION", "slow", 1);
  double pace = 0;
  EngineUiMotionMode mode = engine_ui_motion_chosen(1, 0, &pace);
  engine_ui_motion_policy(ui, mode, pace);
  // The environment belongs to the whole process, so the variable is removed as soon as the choice
  // has been read.
  unsetenv("QUORL_UI_MOTION");
  EXPECT_EQ(engine_ui_motion_mode(ui), ENGINE_UI_MOTION_FULL);
  EXPECT_EQ(engine_ui_motion_pace(ui), 6.0);
  EngineUiHandle h = load();
  EngineUiMotionOptions o = options();
  play(h, tween("\"x\":60", 1), &o);
  engine_ui_tick(ui, 0);
  // At a pace of 6 the one-second tween takes six seconds of clock. Five ticks reach 5/6 of 60,
  // which is 50, and the sixth ends it.
  for (int i = 0; i < 5; i++) engine_ui_tick(ui, 1);
  EXPECT_NEAR(node(h).x, 50, 1e-9);
  EXPECT_EQ(engine_ui_motion_running(ui, h), 1);
  engine_ui_tick(ui, 1);
  EXPECT_EQ(engine_ui_motion_running(ui, h), 0);
  EXPECT_DOUBLE_EQ(node(h).x, 60);
}

TEST_F(Motion, PolicyStoresOnlyValidValues) {
  // Mode and pace are checked apart from each other: a bad mode becomes 0 while its good pace is
  // kept, and a bad pace becomes 1 while its good mode is kept.
  static const struct {
    const char *name;
    int mode;
    double pace;
    int stored_mode;
    double stored_pace;
  } cases[] = {
      {"full", 2, 2.5, 2, 2.5}, {"reduce", 1, 1, 1, 1}, {"unknown mode", 3, 1, 0, 1},
      {"negative mode", -1, 1, 0, 1}, {"zero pace", 2, 0, 2, 1}, {"negative pace", 2, -2, 2, 1},
      {"infinite pace", 2, INFINITY, 2, 1}, {"NaN pace", 2, NAN, 2, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    engine_ui_motion_policy(ui, c.mode, c.pace);
    EXPECT_EQ(engine_ui_motion_mode(ui), c.stored_mode);
    EXPECT_EQ(engine_ui_motion_pace(ui), c.stored_pace);
  }
  EXPECT_EQ(engine_ui_motion_mode(nullptr), ENGINE_UI_MOTION_OFF);
  EXPECT_EQ(engine_ui_motion_pace(nullptr), 1.0);
}

// A pace below 1 asks for more than the player's 10 seconds a step: the time goes in pieces.
TEST_F(Motion, SlowClockStepsAreSplit) {
  // Time is divided by the pace, so at 0.01 a clock second is 100 seconds of motion. The tick of
  // 0.2 is 20 of the tween's 30 seconds, or 200 of 300.
  engine_ui_motion_policy(ui, 2, 0.01);
  EngineUiHandle h = load();
  EngineUiMotionOptions o = options();
  play(h, tween("\"x\":300", 30), &o);
  engine_ui_tick(ui, 0);
  EXPECT_EQ(engine_ui_tick(ui, 0.2), 1);  // 20 seconds of motion
  EXPECT_NEAR(node(h).x, 200, 1e-9);
  EXPECT_EQ(engine_ui_motion_running(ui, h), 1);
  EXPECT_EQ(engine_ui_tick(ui, 0.5), 1);  // 50 seconds: it ends done
  EXPECT_DOUBLE_EQ(node(h).x, 300);
  // The last tick covers more time than was left and is worked off in pieces, yet the end is
  // reported once.
  ASSERT_EQ(moved.calls.size(), 1u);
  EXPECT_EQ(moved.calls[0].second, 1);
}

TEST_F(Motion, AFailedPieceEndsTheMotionAsStopped) {
  engine_ui_motion_policy(ui, 2, 0.01);
  EngineUiHandle h = load(), other = load("o.json");
  EngineUiMotionOptions o = options();
  // Ten seconds of tween, then a loop too busy for one step's visit budget.
  play(h, program_of("{\"action\":{\"op\":\"sequence\",\"children\":[{\"op\":\"tween\","
                     "\"duration\":10,\"values\":{\"x\":100}},{\"op\":\"repeat\",\"count\":-1,"
                     "\"child\":{\"op\":\"tween\",\"duration\":0.001,\"by\":true,"
                     "\"values\":{\"y\":1}}}]}}"), &o);
  play(other, tween("\"x\":100", 40), &o);
  engine_ui_tick(ui, 0);
  // 0.3 at this pace is 30 seconds. The tick returns 0 because one motion failed, but it does not
  // break off: the other one still gets its time, 30 of 40 seconds.
  EXPECT_EQ(engine_ui_tick(ui, 0.3), 0);
  EXPECT_DOUBLE_EQ(node(h).x, 100);  // the first piece ran
  EXPECT_EQ(engine_ui_motion_running(ui, h), 0);
  EXPECT_NEAR(node(other).x, 75, 1e-9);  // the other motion still advanced 30 seconds
  ASSERT_EQ(moved.calls.size(), 1u);
  EXPECT_EQ(moved.calls[0], std::make_pair(h, 0));
}

TEST_F(Motion, HoldAndFrameWishes) {
  EngineUiHandle h = load();
  play(h, tween("\"x\":1", 1));
  engine_ui_tick(ui, 0);
  // While held, frame time is 0 though a motion runs. Letting go brings real time back with no
  // catching up.
  engine_ui_motion_hold(ui, 1);
  EXPECT_EQ(engine_ui_frame_seconds(ui, 0.02), 0.0);
  engine_ui_motion_hold(ui, 0);
  EXPECT_EQ(engine_ui_frame_seconds(ui, 0.02), 0.02);
  EXPECT_EQ(engine_ui_frame_seconds(nullptr, 0.02), 0.0);
  EXPECT_EQ(engine_ui_frame_wanted(ui), 0);
  // A wish for a frame is good for one reading: asking whether a frame is wanted also clears it.
  engine_ui_want_frame(ui);
  EXPECT_EQ(engine_ui_frame_wanted(ui), 1);
  EXPECT_EQ(engine_ui_frame_wanted(ui), 0);
}

TEST_F(Motion, MotionToChecksAndBuildsOneTween) {
  EngineUiHandle h = load();
  const EngineUiPose good = {10, 20, 2, 1, 0};
  // Pose fields are x, y, scale, alpha and rotation. Seconds run from 0 to 60, scale from 0 to
  // 100, and positions and rotation may be up to a million either way. An alpha out of range is
  // clamped, but NaN is refused, since it cannot be clamped to a value.
  static const struct {
    const char *name;
    EngineUiPose to;
    double seconds;
    bool taken;
  } cases[] = {
      {"good", {10, 20, 2, 1, 0}, 1, true},
      {"negative zero seconds", {10, 20, 2, 1, 0}, -0.0, true},
      {"sixty seconds", {10, 20, 2, 1, 0}, 60, true},
      {"alpha clamps", {10, 20, 2, 5, 0}, 1, true},
      {"61 seconds", {10, 20, 2, 1, 0}, 61, false},
      {"negative seconds", {10, 20, 2, 1, 0}, -1, false},
      {"NaN seconds", {10, 20, 2, 1, 0}, NAN, false},
      {"far x", {1e6 + 1, 0, 1, 1, 0}, 1, false},
      {"scale 101", {0, 0, 101, 1, 0}, 1, false},
      {"negative scale", {0, 0, -1, 1, 0}, 1, false},
      {"NaN alpha", {0, 0, 1, NAN, 0}, 1, false},
      {"far rotation", {0, 0, 1, 1, -2e6}, 1, false},
  };
  char err[256];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int ok = engine_ui_motion_to(ui, h, nullptr, &c.to, YNK_EASE_LINEAR, nullptr, err, c.seconds);
    EXPECT_EQ(ok, c.taken ? 1 : 0);
    if (!c.taken) {
      EXPECT_STREQ(err, "invalid motion");
    }
  }
  EXPECT_EQ(engine_ui_motion_to(nullptr, h, nullptr, &good, YNK_EASE_LINEAR, nullptr, err, 1), 0);
  EXPECT_STREQ(err, "no scene");
  const EngineUiPose bad = {0, 0, 200, 1, 0};
  // The target is good here. The start pose alone, with a scale of 200, is enough for a refusal.
  EXPECT_EQ(engine_ui_motion_to(ui, h, &bad, &good, YNK_EASE_LINEAR, nullptr, err, 1), 0);
  // A from pose lands at once; y is negated into the node; an unknown ease is linear.
  const EngineUiPose from = {0, -40, 1, 0, 0};
  ASSERT_EQ(engine_ui_motion_to(ui, h, &from, &good, static_cast<YNKActionEase>(40), nullptr, err,
                                2), 1);
  EXPECT_DOUBLE_EQ(node(h).y, 40);
  EXPECT_DOUBLE_EQ(node(h).alpha, 0);
  engine_ui_tick(ui, 0);
  // One of two seconds with a linear ease puts each value midway: x from 0 to 10 is 5, y from -40
  // to 20 is -10, scale from 1 to 2 is 1.5.
  engine_ui_tick(ui, 1);
  EngineUiPose now;
  ASSERT_EQ(engine_ui_pose_of(ui, h, &now), 1);
  EXPECT_NEAR(now.x, 5, 1e-9);
  EXPECT_NEAR(now.y, -10, 1e-9);
  EXPECT_NEAR(now.scale, 1.5, 1e-9);
  EXPECT_NEAR(now.alpha, 0.5, 1e-9);
  engine_ui_tick(ui, 1);
  ASSERT_EQ(engine_ui_pose_of(ui, h, &now), 1);
  EXPECT_DOUBLE_EQ(now.y, 20);
}

TEST_F(Motion, PoseAtOnce) {
  EngineUiHandle h = load();
  static const struct {
    const char *name;
    EngineUiPose pose;
    bool taken;
    // The alpha expected after clamping. It is not read in the refused rows.
    double alpha;
  } cases[] = {
      {"scale 100", {0, 0, 100, 1, 0}, true, 1},
      {"alpha 2 clamps", {1, 2, 1, 2, 3}, true, 1},
      {"negative alpha clamps", {1, 2, 1, -1, 3}, true, 0},
      {"scale 100.5", {0, 0, 100.5, 1, 0}, false, 0},
      {"NaN alpha", {0, 0, 1, NAN, 0}, false, 0},
      {"infinite x", {INFINITY, 0, 1, 1, 0}, false, 0},
      {"far y", {0, -1e6 - 1, 1, 1, 0}, false, 0},
  };
  char err[256];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int ok = engine_ui_pose(ui, h, &c.pose, err);
    EXPECT_EQ(ok, c.taken ? 1 : 0);
    if (!c.taken) {
      EXPECT_STREQ(err, "invalid pose");
      // A refused pose has nothing to read back, so the checks below are for accepted ones.
      continue;
    }
    EngineUiPose got;
    ASSERT_EQ(engine_ui_pose_of(ui, h, &got), 1);
    EXPECT_EQ(got.x, c.pose.x);
    EXPECT_EQ(got.y, c.pose.y);
    EXPECT_EQ(got.scale, c.pose.scale);
    EXPECT_EQ(got.rotation, c.pose.rotation);
    EXPECT_EQ(got.alpha, c.alpha);
    EXPECT_EQ(node(h).y, -c.pose.y);
    // Each accepted row differs from rest, the first by its scale alone.
    EXPECT_EQ(instance_of(ui, h)->off_rest, 1);
  }
  // Null is rest; a pose within 1e-6 of rest settles exactly at rest.
  ASSERT_EQ(engine_ui_pose(ui, h, nullptr, err), 1);
  EXPECT_EQ(instance_of(ui, h)->off_rest, 0);
  // x and scale are off by half a millionth. Without settling, such a leftover would keep the
  // instance marked as away from rest.
  const EngineUiPose near_rest = {5e-7, 0, 1 + 5e-7, 1, 0};
  ASSERT_EQ(engine_ui_pose(ui, h, &near_rest, err), 1);
  EXPECT_EQ(node(h).x, 0.0);
  EXPECT_EQ(node(h).scaleX, 1.0);
  EXPECT_EQ(instance_of(ui, h)->off_rest, 0);
  // A pose cuts a running motion off as stopped.
  EngineUiMotionOptions o = options();
  play(h, tween("\"x\":100", 1), &o);
  const EngineUiPose p = {3, 4, 1, 1, 0};
  ASSERT_EQ(engine_ui_pose(ui, h, &p, err), 1);
  EXPECT_EQ(engine_ui_motion_running(ui, h), 0);
  ASSERT_EQ(moved.calls.size(), 1u);
  EXPECT_EQ(moved.calls[0].second, 0);
  EXPECT_EQ(engine_ui_pose(ui, 77, &p, err), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
  // Filled with 9 to show that a failed read still writes the rest pose, with scale 1 and x 0, and
  // does not leave the old values.
  EngineUiPose out = {9, 9, 9, 9, 9};
  EXPECT_EQ(engine_ui_pose_of(ui, 77, &out), 0);
  EXPECT_EQ(out.scale, 1.0);
  EXPECT_EQ(out.x, 0.0);
}

TEST_F(Motion, StopLandsOrCuts) {
  EngineUiHandle h = load();
  EngineUiMotionOptions o = options();
  play(h, tween("\"x\":100", 2), &o);
  engine_ui_tick(ui, 0);
  engine_ui_tick(ui, 1);
  // The last argument chooses between cutting the motion where it stands, with 0, and landing it
  // on its final values, with 1.
  engine_ui_motion_stop(ui, h, 0);
  EXPECT_NEAR(node(h).x, 50, 1e-9);
  play(h, tween("\"x\":0", 2), &o);
  engine_ui_motion_stop(ui, h, 1);
  EXPECT_DOUBLE_EQ(node(h).x, 0);
  // Landing on 0 brings the instance fully back, so the mark goes with it.
  EXPECT_EQ(instance_of(ui, h)->off_rest, 0);
  engine_ui_motion_stop(ui, h, 1);  // nothing runs: nothing happens
  engine_ui_motion_stop(ui, 99, 1);
  // The stop with nothing running and the stop for an unknown handle made no calls, so two remain:
  // the cut and the landing.
  ASSERT_EQ(moved.calls.size(), 2u);
  EXPECT_EQ(moved.calls[0].second, 0);
  EXPECT_EQ(moved.calls[1].second, 1);
  // An endless motion cannot land: it goes back to where it began.
  play(h, program_of("{\"action\":{\"op\":\"repeat\",\"count\":-1,\"child\":{\"op\":\"tween\","
                     "\"duration\":1,\"by\":true,\"values\":{\"x\":5}}}}"), &o);
  // The repeat adds 5 a second, so x has left 0 by now and the return below is a real move.
  engine_ui_tick(ui, 0.5);
  engine_ui_motion_stop(ui, h, 1);
  EXPECT_DOUBLE_EQ(node(h).x, 0);
}

TEST_F(Motion, CarryingMovesTheTree) {
  EngineUiHandle root = load("root.json"), child = load("child.json"), grand = load("g.json");
  // A chain of three: grand hangs on child, and child on root.
  parent(child, root);
  parent(grand, child);
  EngineUiMotionOptions o = options("carry", 1, 1);
  play(root, tween("\"x\":100,\"alpha\":0", 1), &o);
  engine_ui_tick(ui, 0);
  engine_ui_tick(ui, 0.5);
  // Both levels follow the root's motion, and carried_by names the root, not the nearest parent.
  for (EngineUiHandle h : {child, grand}) {
    EXPECT_NEAR(node(h).x, 50, 1e-9);
    EXPECT_NEAR(node(h).alpha, 0.5, 1e-9);
    EXPECT_EQ(instance_of(ui, h)->carried_by, root);
  }
  engine_ui_tick(ui, 0.5);
  for (EngineUiHandle h : {child, grand}) {
    EXPECT_DOUBLE_EQ(node(h).x, 100);
    EXPECT_EQ(instance_of(ui, h)->carried_by, 0);
    // The tree keeps the distance it was carried, so these instances are away from rest although
    // nothing carries them now.
    EXPECT_EQ(instance_of(ui, h)->off_rest, 1);
  }
  // A carrying motion on a parented instance carries nothing.
  play(child, tween("\"x\":-30", 1), &o);
  engine_ui_tick(ui, 1);
  EXPECT_DOUBLE_EQ(node(child).x, -30);
  EXPECT_DOUBLE_EQ(node(grand).x, 100);
  // Off mode gives the tree the final values at once.
  engine_ui_motion_policy(ui, 0, 1);
  play(root, tween("\"x\":0,\"alpha\":1", 1), &o);
  // No tick came in between: the play call itself moved the tree, and grand is back at rest.
  EXPECT_DOUBLE_EQ(node(grand).x, 0);
  EXPECT_EQ(instance_of(ui, grand)->off_rest, 0);
}

TEST_F(Motion, TransformBaseAndReplay) {
  EngineUiHandle h = load();
  char err[256];
  EXPECT_EQ(engine_ui_motion_replay(ui, h, err), 0);
  EXPECT_STREQ(err, "it has played nothing to play again");
  // The message buffer may be null when the caller needs just the result.
  EXPECT_EQ(engine_ui_motion_replay(ui, 99, nullptr), 0);
  EngineUiEffectParams params = {1, 1, 0, 0};
  // Without a name in the options, the end is queued under the effect's own name.
  EngineUiMotionOptions o = options(nullptr, 2);
  ASSERT_EQ(engine_ui_effect(ui, h, "nudge", &params, &o, err), 1) << err;
  engine_ui_tick(ui, 0);
  engine_ui_tick(ui, 0.3);
  EXPECT_NEAR(node(h).x, 8, 1e-9);
  EngineUiMotionEnd end;
  // Setting x at once cuts the effect off and becomes its base.
  EXPECT_EQ(engine_ui_transform_do(ui, instance_of(ui, h), "x", 30, err), nullptr);
  ASSERT_EQ(engine_ui_motion_ended(ui, 2, &end), 1);
  EXPECT_EQ(end.reason, 0);
  EXPECT_STREQ(end.name, "nudge");
  EXPECT_DOUBLE_EQ(node(h).x, 30);
  // Replay starts from where the last motion began, not from the transformed pose.
  engine_ui_motion_owner(ui, 5);
  ASSERT_EQ(engine_ui_motion_replay(ui, h, err), 1) << err;
  EXPECT_DOUBLE_EQ(node(h).x, 0);
  engine_ui_tick(ui, 1);
  EXPECT_NEAR(node(h).x, 0, 1e-9);
  ASSERT_EQ(engine_ui_motion_ended(ui, 5, &end), 1);
  EXPECT_STREQ(end.name, "nudge");
  // An effect that starts from rest starts from the base instead.
  ASSERT_EQ(engine_ui_effect(ui, h, "fade-in", nullptr, nullptr, err), 1);
  EXPECT_DOUBLE_EQ(node(h).x, 30);
  EXPECT_DOUBLE_EQ(node(h).alpha, 0);
  static const struct {
    const char *name;
    const char *property;
    double value;
    bool taken;
  } cases[] = {
      {"alpha 1.5", "alpha", 1.5, false}, {"alpha -0.1", "alpha", -0.1, false},
      {"alpha -0", "alpha", -0.0, true},  {"opacity", "opacity", 1, false},
      {"1e6", "y", 1e6, true},            {"1000001", "y", 1000001, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const char *code = engine_ui_transform_do(ui, instance_of(ui, h), c.property, c.value, err);
    if (c.taken) {
      EXPECT_EQ(code, nullptr);
    } else {
      EXPECT_STREQ(code, "E_UI_TRANSFORM");
      EXPECT_STREQ(err, "invalid property/value or missing transform backend");
    }
  }
}

TEST_F(Motion, ActionFilesPlayAndReplay) {
  engine_ui_set_folder(ui, "pkg");
  fake.files["pkg/hop.json"] =
      "{\"initial\":{\"alpha\":0},\"action\":{\"op\":\"tween\",\"duration\":1,"
      "\"values\":{\"alpha\":1,\"x\":10}}}";
  // This is valid JSON, but the action names no operation, so it fails later than a missing file
  // and with another message.
  fake.files["pkg/bad.json"] = "{\"action\":{}}";
  EngineUiHandle h = load();
  EngineUiInstance *instance = instance_of(ui, h);
  char err[256];
  // The scene's folder is put before the file name. The end is queued for owner 6 under the name
  // as given, without the folder.
  ASSERT_EQ(engine_ui_animate_asset(ui, instance, "hop.json", 6, err), 1) << err;
  EXPECT_EQ(engine_ui_motion_running(ui, h), 1);
  engine_ui_tick(ui, 1);
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 6, &end), 1);
  EXPECT_STREQ(end.name, "hop.json");
  EXPECT_DOUBLE_EQ(node(h).x, 10);
  ASSERT_EQ(engine_ui_motion_replay(ui, h, err), 1) << err;
  // The replay begins where the first play did, with x back at 0, and sets the file's initial
  // alpha of 0 again.
  EXPECT_DOUBLE_EQ(node(h).x, 0);
  EXPECT_DOUBLE_EQ(node(h).alpha, 0);
  // The file is read and checked before the running motion is touched, so a failure leaves that
  // motion alone.
  EXPECT_EQ(engine_ui_animate_asset(ui, instance, "missing.json", 6, err), 0);
  EXPECT_STREQ(err, "action unavailable");
  EXPECT_EQ(engine_ui_animate_asset(ui, instance, "bad.json", 6, err), 0);
  EXPECT_STREQ(err, "Invalid action JSON");
  EXPECT_EQ(engine_ui_motion_running(ui, h), 1);  // the refusals left the replay running
  EXPECT_EQ(fake.loads.back(), "pkg/bad.json");
}

}  // namespace

TEST_F(Motion, ReleaseEndsTheMotionAsStoppedAndCallsBackAfterTheSlotIsGone) {
  EngineUiHandle root = load(), child = load("child.json");
  parent(child, root);
  EngineUiMotionOptions o = options("carry", 9, 1);
  play(root, tween("\"x\":40", 1), &o);
  ASSERT_EQ(engine_ui_tick(ui, 0), 1);
  // Released halfway, so the motion is still running and still carries the child.
  ASSERT_EQ(engine_ui_tick(ui, 0.5), 1);
  ASSERT_EQ(instance_of(ui, child)->carried_by, root);
  char err[256] = "";
  ASSERT_EQ(engine_ui_release(ui, root, err), 1) << err;
  // The end is queued for the owner as a stop, the carried child is let go, and the moved
  // callback comes once the handle is already released.
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 9, &end), 1);
  // The queued end keeps the number of the released handle, so the owner can still tell which
  // instance it was.
  EXPECT_EQ(end.handle, root);
  EXPECT_EQ(end.reason, 0);
  EXPECT_STREQ(end.name, "carry");
  ASSERT_EQ(moved.calls.size(), 1u);
  EXPECT_EQ(moved.calls[0], std::make_pair(root, 0));
  // The callback asked about the handle and was told that it is not moving.
  EXPECT_EQ(moved.moving_seen, 0);
  // The child stays in the scene after its parent is gone, so the mark must be cleared, or it
  // would name a handle that no longer exists.
  EXPECT_EQ(instance_of(ui, child)->carried_by, 0);
  EXPECT_EQ(engine_ui_moving(ui), 0);
}
