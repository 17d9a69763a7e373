// The player: binding and the play check, the step's edges (zero, exact ends, overshoot, the
// 10 s limit and the other refused seconds), sequences, spawns, repeats, events and their
// overflow, the visit budget, the eased channel updates (absolute, relative, short-way
// rotation, jumps and frames) and cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ui_scene/ynk_action.h"

namespace {

struct Played {
  YNKActionProgram program{};
  YNKNode node;
  YNKActionPlayer player;
  YNKActionEvents events{};

  explicit Played(const std::string &text) {
    ynk_node_init(&node);
    char err[256];
    loaded = ynk_action_load(text.data(), text.size(), &program, err);
    ynk_action_play(&player, &program, &node);
  }
  // One step with a cleared events record.
  int step(double seconds) {
    events = YNKActionEvents{};
    return ynk_action_step(&player, &events, seconds);
  }
  int loaded = 0;
};

std::string tween(const char *values, double seconds, const char *ease = "linear", bool by = false) {
  char buf[256];
  std::snprintf(buf, sizeof buf, R"({"op":"tween","duration":%g,"ease":"%s","by":%s,"values":%s})", seconds, ease,
                by ? "true" : "false", values);
  return buf;
}

std::string file(const std::string &action, const char *initial = nullptr) {
  return std::string("{") + (initial ? std::string("\"initial\":") + initial + "," : "") + "\"action\":" + action + "}";
}

TEST(ActionPlayer, PlayWritesInitialChannels) {
  Played p(file(tween(R"({"x":10})", 1), R"({"x":5,"alpha":0.25,"frame":2})"));
  ASSERT_EQ(p.loaded, 1);
  EXPECT_EQ(p.node.x, 5);
  EXPECT_EQ(p.node.alpha, 0.25);
  EXPECT_EQ(p.node.frame, 2);
  EXPECT_EQ(p.node.y, 0);
  EXPECT_EQ(p.player.finished, 0);
  EXPECT_EQ(p.player.failed, 0);
  ASSERT_EQ(p.step(0.5), 1);
  EXPECT_DOUBLE_EQ(p.node.x, 7.5);  // the tween starts from the initial value
}

TEST(ActionPlayer, PlayRefusesWhatItCannotPlay) {
  std::string text = file(R"({"op":"sequence","children":[{"op":"wait","duration":1},{"op":"wait","duration":1}]})");
  YNKActionProgram good{};
  char err[256];
  ASSERT_EQ(ynk_action_load(text.data(), text.size(), &good, err), 1);
  ASSERT_EQ(good.node_count, 3);
  static const struct {
    const char *name;
    void (*spoil)(YNKActionProgram *);
  } cases[] = {
      {"no nodes", [](YNKActionProgram *p) { p->node_count = 0; }},
      {"65 nodes", [](YNKActionProgram *p) { p->node_count = 65; }},
      {"root past the count", [](YNKActionProgram *p) { p->root = 3; }},
      {"negative root", [](YNKActionProgram *p) { p->root = -1; }},
      {"child past the count", [](YNKActionProgram *p) { p->nodes[2].second = 40; }},
      {"child after its parent", [](YNKActionProgram *p) { p->nodes[2].first = 2; }},
      {"unknown kind", [](YNKActionProgram *p) { p->nodes[0].kind = 8; }},
      {"frames without frames",
       [](YNKActionProgram *p) {
         p->nodes[0].kind = YNK_ACTION_FRAMES;
         p->nodes[0].frame_count = 0;
       }},
  };
  YNKNode node;
  ynk_node_init(&node);
  YNKActionPlayer player;
  YNKActionEvents events{};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKActionProgram bad = good;
    c.spoil(&bad);
    ynk_action_play(&player, &bad, &node);
    EXPECT_EQ(player.finished, 1);
    EXPECT_EQ(player.failed, 1);
    EXPECT_EQ(ynk_action_step(&player, &events, 0.1), 0);
  }
  ynk_action_play(&player, nullptr, &node);
  EXPECT_EQ(player.failed, 1);
  ynk_action_play(&player, &good, nullptr);
  EXPECT_EQ(player.failed, 1);
  // A new play restarts a failed player.
  ynk_action_play(&player, &good, &node);
  EXPECT_EQ(player.failed, 0);
  EXPECT_EQ(ynk_action_step(&player, &events, 2), 1);
  EXPECT_EQ(player.finished, 1);
  ynk_action_play(nullptr, &good, &node);  // ignored
}

TEST(ActionPlayer, StepSeconds) {
  static const struct {
    const char *name;
    double seconds;
    int result;
    double x;  // after the step, for a linear tween of x from 0 to 100 over 4 s
    int finished;
  } cases[] = {
      {"zero", 0, 1, 0, 0},
      {"negative zero counts as zero", -0.0, 1, 0, 0},
      {"part of the way", 1, 1, 25, 0},
      {"exact end", 4, 1, 100, 1},
      {"overshoot lands on the end", 7, 1, 100, 1},
      {"the 10 s limit itself", 10, 1, 100, 1},
      {"above the 10 s limit", 10.000001, 0, 0, 0},
      {"negative", -0.001, 0, 0, 0},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
      {"infinite", std::numeric_limits<double>::infinity(), 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Played p(file(tween(R"({"x":100})", 4)));
    ASSERT_EQ(p.loaded, 1);
    EXPECT_EQ(p.step(c.seconds), c.result);
    EXPECT_EQ(p.node.x, c.x);
    EXPECT_EQ(p.player.finished, c.finished);
    // A refused step leaves the player playing: a later good step still works.
    EXPECT_EQ(p.player.failed, 0);
    EXPECT_EQ(p.step(10), 1);
    EXPECT_EQ(p.node.x, 100);
    // Once finished, steps answer 1 and change nothing.
    p.node.x = -1;
    EXPECT_EQ(p.step(1), 1);
    EXPECT_EQ(p.node.x, -1);
  }
  YNKActionEvents ev{};
  Played p(file(tween(R"({"x":100})", 4)));
  EXPECT_EQ(ynk_action_step(nullptr, &ev, 1), 0);
  EXPECT_EQ(ynk_action_step(&p.player, nullptr, 1), 0);
  YNKActionPlayer idle{};
  EXPECT_EQ(ynk_action_step(&idle, &ev, 1), 0);
}

TEST(ActionPlayer, ZeroDurationLandsOnTheFirstStep) {
  // p1 is 1 even for a zero step, so the curve's end value applies: start + delta.
  Played p(file(tween(R"({"x":0.5,"y":-3.25,"rotation":170})", 0, "cubicIn"), R"({"x":0.75,"rotation":20})"));
  ASSERT_EQ(p.loaded, 1);
  EXPECT_EQ(p.step(0), 1);
  EXPECT_EQ(p.player.finished, 1);
  EXPECT_EQ(p.node.x, 0.5);
  EXPECT_EQ(p.node.y, -3.25);
  EXPECT_EQ(p.node.rotation, 170);
}

TEST(ActionPlayer, EasedAbsoluteTween) {
  // Absolute: value = start + ease(p) * delta at each step's end.
  static const struct {
    const char *ease;
    double at_half;  // ease(0.5)
  } cases[] = {{"in", 0.25}, {"out", 0.75}, {"cubicIn", 0.125}, {"backIn", -0.0876975}, {"bounceOut", 0.765625}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ease);
    Played p(file(tween(R"({"scaleX":3})", 2, c.ease)));
    ASSERT_EQ(p.loaded, 1);
    ASSERT_EQ(p.step(0.4), 1);
    ASSERT_EQ(p.step(0.6), 1);
    EXPECT_NEAR(p.node.scaleX, 1 + 2 * c.at_half, 1e-12);
    ASSERT_EQ(p.step(1), 1);
    EXPECT_NEAR(p.node.scaleX, 3, 1e-12);
    EXPECT_EQ(p.player.finished, 1);
  }
}

TEST(ActionPlayer, RelativeTweenInSmallStepsAddsItsDelta) {
  static const char *const eases[] = {"linear",   "in",         "out",    "inOut",   "elasticOut", "cubicIn",
                                      "cubicOut", "cubicInOut", "backIn", "backOut", "bounceOut",  "sineInOut"};
  for (const char *ease : eases) {
    SCOPED_TRACE(ease);
    Played p(file(tween(R"({"x":100,"alpha":-0.5})", 1, ease, true), R"({"x":7})"));
    ASSERT_EQ(p.loaded, 1);
    p.node.alpha = 0.75;
    int steps = 0;
    while (!p.player.finished && steps < 2000) {
      ASSERT_EQ(p.step(1.0 / 600), 1);
      steps++;
    }
    EXPECT_GE(steps, 600);
    EXPECT_LE(steps, 601);
    EXPECT_NEAR(p.node.x, 107, 1e-9);
    EXPECT_NEAR(p.node.alpha, 0.25, 1e-9);
  }
  // A relative tween adds to whatever else moved the channel meanwhile.
  Played p(file(tween(R"({"y":10})", 1, "linear", true)));
  ASSERT_EQ(p.step(0.5), 1);
  p.node.y += 100;
  ASSERT_EQ(p.step(0.5), 1);
  EXPECT_DOUBLE_EQ(p.node.y, 110);
}

TEST(ActionPlayer, AbsoluteRotationTurnsTheShortWay) {
  static const struct {
    const char *name;
    double from, to, half, end;
  } cases[] = {
      {"350 to 10 turns +20", 350, 10, 360, 370},
      {"10 to 350 turns -20", 10, 350, 0, -10},
      {"0 to 180 stays +180", 0, 180, 90, 180},
      {"0 to -180 stays -180", 0, -180, -90, -180},
      {"0 to 540 is +180", 0, 540, 90, 180},
      {"0 to -190 is +170", 0, -190, 85, 170},
      {"720 to 0 does not turn", 720, 0, 720, 720},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char values[64];
    std::snprintf(values, sizeof values, R"({"rotation":%g})", c.to);
    Played p(file(tween(values, 1)));
    ASSERT_EQ(p.loaded, 1);
    p.node.rotation = c.from;
    ASSERT_EQ(p.step(0.5), 1);
    EXPECT_DOUBLE_EQ(p.node.rotation, c.half);
    ASSERT_EQ(p.step(0.5), 1);
    EXPECT_DOUBLE_EQ(p.node.rotation, c.end);
  }
  // Relative rotation is taken as given.
  Played rel(file(tween(R"({"rotation":540})", 1, "linear", true)));
  ASSERT_EQ(rel.step(1), 1);
  EXPECT_DOUBLE_EQ(rel.node.rotation, 540);
}

TEST(ActionPlayer, SequenceCarriesTheRestOfAStep) {
  Played p(file(R"({"op":"sequence","children":[)" + tween(R"({"x":10})", 1) + "," + tween(R"({"x":0,"y":20})", 2) +
                "]}"));
  ASSERT_EQ(p.loaded, 1);
  ASSERT_EQ(p.step(1.5), 1);
  EXPECT_DOUBLE_EQ(p.node.x, 7.5);  // second tween a quarter of the way from x 10 to 0
  EXPECT_DOUBLE_EQ(p.node.y, 5);
  EXPECT_EQ(p.player.finished, 0);
  ASSERT_EQ(p.step(1.5), 1);
  EXPECT_EQ(p.node.x, 0);
  EXPECT_EQ(p.node.y, 20);
  EXPECT_EQ(p.player.finished, 1);
}

TEST(ActionPlayer, SpawnRunsBothAndEndsWithTheLonger) {
  Played p(file(R"({"op":"spawn","children":[)" + tween(R"({"x":10})", 1) + "," + tween(R"({"y":10})", 4) + "]}"));
  ASSERT_EQ(p.loaded, 1);
  ASSERT_EQ(p.step(2), 1);
  EXPECT_EQ(p.node.x, 10);
  EXPECT_DOUBLE_EQ(p.node.y, 5);
  EXPECT_EQ(p.player.finished, 0);
  ASSERT_EQ(p.step(2), 1);
  EXPECT_EQ(p.node.y, 10);
  EXPECT_EQ(p.player.finished, 1);
}

TEST(ActionPlayer, RepeatsCountAndRestart) {
  Played p(file(R"({"op":"repeat","count":3,"child":)" + tween(R"({"x":10})", 1, "linear", true) + "}"));
  ASSERT_EQ(p.loaded, 1);
  ASSERT_EQ(p.step(2.5), 1);
  EXPECT_DOUBLE_EQ(p.node.x, 25);
  EXPECT_EQ(p.player.runs[p.program.root].repetitions, 2);
  EXPECT_EQ(p.player.finished, 0);
  ASSERT_EQ(p.step(1), 1);
  EXPECT_DOUBLE_EQ(p.node.x, 30);
  EXPECT_EQ(p.player.finished, 1);
  EXPECT_EQ(p.player.runs[p.program.root].repetitions, 3);

  // An absolute tween repeated starts each round from where the last one left the channel.
  Played a(file(R"({"op":"repeat","count":2,"child":)" + tween(R"({"x":10})", 1) + "}"));
  ASSERT_EQ(a.step(1.5), 1);
  EXPECT_DOUBLE_EQ(a.node.x, 10);

  // For ever never finishes.
  Played f(file(R"({"op":"repeat","count":-1,"child":)" + tween(R"({"x":1})", 0.5, "linear", true) + "}"));
  for (int i = 0; i < 100; i++) ASSERT_EQ(f.step(10), 1);
  EXPECT_EQ(f.player.finished, 0);
  EXPECT_NEAR(f.node.x, 2000, 1e-6);
}

TEST(ActionPlayer, TimeUsedFlowsOnThroughGroups) {
  // A spawn uses the longer of its children's times, so what follows starts after both.
  Played p(file(R"({"op":"sequence","children":[{"op":"spawn","children":[{"op":"wait","duration":1},{"op":"wait","duration":2}]},)" +
                tween(R"({"x":10})", 1) + "]}"));
  ASSERT_EQ(p.step(2.5), 1);
  EXPECT_DOUBLE_EQ(p.node.x, 5);

  // Ten steps of 0.1 s add up to a little under 1 s: a leaf that close to its end is done.
  Played t(file(tween(R"({"x":10})", 1)));
  for (int i = 0; i < 10; i++) ASSERT_EQ(t.step(0.1), 1);
  EXPECT_EQ(t.player.finished, 1);
  EXPECT_EQ(t.node.x, 10);

  // A round that ends with the step leaves the next round, and its event, to the next step.
  Played r(file(R"({"op":"repeat","count":-1,"child":{"op":"sequence","children":[{"op":"event","id":4},{"op":"wait","duration":0.5}]}})"));
  ASSERT_EQ(r.step(1), 1);
  EXPECT_EQ(r.events.count, 2u);
  ASSERT_EQ(r.step(0.25), 1);
  EXPECT_EQ(r.events.count, 1u);
}

TEST(ActionPlayer, EventsAreReportedOnceInOrder) {
  Played p(file(R"({"op":"sequence","children":[{"op":"event","id":1},{"op":"wait","duration":1},{"op":"event","id":2},{"op":"event","id":3}]})"));
  ASSERT_EQ(p.loaded, 1);
  ASSERT_EQ(p.step(0), 1);
  ASSERT_EQ(p.events.count, 1u);
  EXPECT_EQ(p.events.ids[0], 1u);
  ASSERT_EQ(p.step(0.5), 1);
  EXPECT_EQ(p.events.count, 0u);
  ASSERT_EQ(p.step(0.5), 1);
  ASSERT_EQ(p.events.count, 2u);
  EXPECT_EQ(p.events.ids[0], 2u);
  EXPECT_EQ(p.events.ids[1], 3u);
  EXPECT_EQ(p.player.finished, 1);
}

TEST(ActionPlayer, MoreThan32EventsInOneStepFail) {
  Played p(file(R"({"op":"spawn","children":[{"op":"repeat","count":-1,"child":{"op":"sequence","children":[{"op":"event","id":7},{"op":"wait","duration":0.01}]}},)" +
                tween(R"({"x":100})", 10) + "]}"));
  ASSERT_EQ(p.loaded, 1);
  // 0.3 s reaches 31 events (at 0, 0.01, ..., 0.30): within the limit.
  ASSERT_EQ(p.step(0.305), 1);
  EXPECT_EQ(p.events.count, 31u);
  EXPECT_EQ(p.events.overflow, 0u);
  double x = p.node.x;
  EXPECT_GT(x, 0);
  EXPECT_EQ(p.step(1), 0);
  EXPECT_EQ(p.events.count, 32u);
  EXPECT_EQ(p.events.overflow, 1u);
  for (uint32_t i = 0; i < p.events.count; i++) EXPECT_EQ(p.events.ids[i], 7u);
  EXPECT_EQ(p.player.failed, 1);
  EXPECT_EQ(p.player.finished, 1);
  // The failed step moved nothing more, and a failed player refuses later steps.
  EXPECT_EQ(p.node.x, x);
  EXPECT_EQ(p.step(0.1), 0);
  EXPECT_EQ(p.node.x, x);
}

TEST(ActionPlayer, VisitBudgetBoundsShortLoops) {
  // A 0.1 ms wait repeated for ever: one second would need 10,000 visits.
  Played p(file(R"({"op":"repeat","count":-1,"child":{"op":"wait","duration":0.0001}})"));
  ASSERT_EQ(p.loaded, 1);
  ASSERT_EQ(p.step(0.1), 1);  // 1,000 repetitions: within the budget
  EXPECT_EQ(p.player.failed, 0);
  EXPECT_EQ(p.step(1), 0);
  EXPECT_EQ(p.player.failed, 1);
  EXPECT_EQ(p.player.finished, 1);
}

TEST(ActionPlayer, JumpHops) {
  Played p(file(R"({"op":"jump","duration":1,"by":true,"values":{"x":100,"y":20},"height":50,"jumps":2})"));
  ASSERT_EQ(p.loaded, 1);
  static const struct {
    double step, x, y;
  } path[] = {
      {0.25, 25, 5 + 50},   // the top of the first hop
      {0.25, 50, 10},       // down between hops
      {0.125, 62.5, 12.5 + 37.5},
      {0.375, 100, 20},     // landed
  };
  for (const auto &s : path) {
    SCOPED_TRACE(s.x);
    ASSERT_EQ(p.step(s.step), 1);
    EXPECT_NEAR(p.node.x, s.x, 1e-9);
    EXPECT_NEAR(p.node.y, s.y, 1e-9);
  }
  EXPECT_EQ(p.player.finished, 1);
}

TEST(ActionPlayer, FramesWalkTheFrameChannel) {
  Played p(file(R"({"op":"frames","duration":1,"ease":"in","frames":[3,5,7,9]})"));
  ASSERT_EQ(p.loaded, 1);
  static const struct {
    double step, frame;
  } path[] = {{0, 3}, {0.25, 5}, {0.24, 5}, {0.25, 7}, {0.25, 9}, {0.01, 9}};
  for (const auto &s : path) {
    SCOPED_TRACE(s.step);
    ASSERT_EQ(p.step(s.step), 1);
    EXPECT_EQ(p.node.frame, s.frame);  // the ease plays no part
  }
  EXPECT_EQ(p.player.finished, 1);
}

TEST(ActionPlayer, CancelStopsForGood) {
  Played p(file(tween(R"({"x":10})", 1)));
  ASSERT_EQ(p.step(0.5), 1);
  ynk_action_cancel(&p.player);
  EXPECT_EQ(p.player.finished, 1);
  EXPECT_EQ(p.player.cancelled, 1);
  EXPECT_EQ(p.player.program, nullptr);
  EXPECT_EQ(p.player.node, nullptr);
  EXPECT_EQ(p.step(0.5), 1);
  EXPECT_EQ(p.node.x, 5);
  ynk_action_cancel(nullptr);
  ynk_action_play(&p.player, &p.program, &p.node);
  EXPECT_EQ(p.player.cancelled, 0);
  ASSERT_EQ(p.step(1), 1);
  EXPECT_EQ(p.node.x, 10);
}

}  // namespace
