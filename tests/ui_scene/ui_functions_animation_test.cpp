// The animation ui.* host functions, run from flow documents compiled through the engine: the
// table and its effect summary, Action files, effects over trees, replays, glides and the scrub
// cache (its replacement order, failed loads and programs kept apart per asset folder).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tests/packages/flow_host.h"
#include "ui_functions_support.h"
#include "ui_scene/engine_ui_animation_functions.h"
#include "ui_scene/engine_ui_effects.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_order.h"

namespace {

using flowhost::failure;
using flowhost::i64;
using flowhost::invoke;
using flowhost::str;

constexpr const char *UNKNOWN = "unknown or released UI instance";

// An Action file moving x to the given value over one second, linearly.
std::string tween_x(int x) {
  // Linear motion makes the expected poses easy to work out: with x 10, half a second gives 5 and
  // a full second gives 10.
  return "{\"action\":{\"op\":\"tween\",\"duration\":1,\"values\":{\"x\":" + std::to_string(x) +
         "}}}";
}

// prefix, the decimal n and ".json", built by appending (GCC 12 misjudges the sum of temporaries).
std::string file_name(const char *prefix, int n) {
  std::string out = prefix;
  out += std::to_string(n);
  out += ".json";
  return out;
}

// Runs the animation functions on a fake backend whose files map serves the Action texts and whose
// loads list records each read. Flows start the motion, engine_ui_tick moves time on, and the
// tests then read the instance slot, the queue of ended motions or the scrub cache.
class Animation : public UiFunctionsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(UiFunctionsTest::SetUp());
    // Motions started from here on belong to owner 5, so the tests must ask for their ends with
    // the same 5.
    engine_ui_motion_owner(ui, 5);
  }
  // Scrubs through a flow and returns "" or the run's error; the flow's boolean result is left in
  // flow.b().
  std::string scrub(EngineUiHandle h, const std::string &action, const char *seconds) {
    return run({invoke("ui.scrub", {i64(h), str(action), ui_number(seconds)}, "b")});
  }
  // Returns void because the ASSERT macros leave the function with a plain return.
  void hang(EngineUiHandle child, EngineUiHandle parent) {
    char err[QUORL_MESSAGE_SIZE];
    ASSERT_EQ(engine_ui_parent(ui, child, parent, err), 1) << err;
  }
  // Loads of Action files the backend was asked for since the last call.
  size_t loads_since() {
    // Takes the difference to the last mark and then moves the mark. A test calls it once and
    // drops the result to forget the loads made so far.
    size_t n = fake.loads.size() - seen;
    seen = fake.loads.size();
    return n;
  }
  // Indexed by place in the cache, not by age: an entry keeps its place when it is used again.
  const EngineUiActionEntry &entry(int i) { return ui->action_cache.entries[i]; }

  size_t seen = 0;
};

TEST_F(Animation, TableNeedsTransforms) {
  QuorlHostFunction out[ENGINE_UI_ANIMATION_FUNCTIONS] = {};
  EXPECT_EQ(engine_ui_animation_functions(nullptr, out), 0);
  EXPECT_EQ(engine_ui_animation_functions(ui, nullptr), 0);
  // The fake is declared before the ui built on its table, so it is still alive when that ui is
  // freed.
  UiFake flat_fake;
  EngineUiBackend table = ui_fake_table(&flat_fake, 0);
  EngineUi *flat = engine_ui_create(&table);
  // Without transforms there is no animation at all: the result is 0 rather than a shorter table.
  EXPECT_EQ(engine_ui_animation_functions(flat, out), 0);
  EXPECT_EQ(out[0].name, nullptr);  // nothing written
  engine_ui_free(flat);

  ASSERT_EQ(engine_ui_animation_functions(ui, out), ENGINE_UI_ANIMATION_FUNCTIONS);
  static const struct {
    const char *name;
    const char *types;  // i int64, s string, n number
    uint32_t effect;
  } rows[ENGINE_UI_ANIMATION_FUNCTIONS] = {
      {"ui.animate", "is", 2},        {"ui.stop", "i", 2},
      {"ui.animating", "i", 1},       {"ui.effect", "is", 2},
      {"ui.effect_with", "isnnn", 2}, {"ui.effect_tree", "isn", 2},
      {"ui.replay", "i", 2},          {"ui.glide_in", "innn", 2},
      {"ui.glide_out", "innn", 2},    {"ui.scrub", "isn", 2},
  };
  for (int i = 0; i < ENGINE_UI_ANIMATION_FUNCTIONS; i++) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(out[i].name, rows[i].name);
    ASSERT_EQ(out[i].parameter_count, strlen(rows[i].types));
    for (uint32_t p = 0; p < out[i].parameter_count; p++) {
      char t = rows[i].types[p];
      // The letters stand for the engine's type codes: 2 for int64, 3 for string and 4 for number.
      EXPECT_EQ(out[i].parameter_types[p], t == 'i' ? 2u : t == 's' ? 3u : 4u);
      EXPECT_EQ(out[i].domains[p].low, out[i].domains[p].high);
    }
    EXPECT_EQ(out[i].result_type, QUORL_TYPE_BOOL);
    // ui.animating only reports and carries effect 1; the others change the scene and carry 2. The
    // compiler goes by this when it refuses calls nested in arguments.
    EXPECT_EQ(out[i].effect, rows[i].effect);
    EXPECT_EQ(out[i].user_data, ui);
  }
  // The two glides take the same types, so their parameter names are what tells an offset to come
  // from apart from one to leave to.
  EXPECT_STREQ(out[7].parameter_names[1], "from_x");
  EXPECT_STREQ(out[8].parameter_names[2], "to_y");
}

TEST_F(Animation, EffectSummaryListsTheTableByKind) {
  QuorlHostFunction out[ENGINE_UI_ANIMATION_FUNCTIONS];
  ASSERT_EQ(engine_ui_animation_functions(ui, out), ENGINE_UI_ANIMATION_FUNCTIONS);
  // Entry 3 is ui.effect, whose description is put together from the effect table.
  const std::string summary = out[3].description;
  // Pins the whole length, so adding or renaming an effect means updating this number.
  EXPECT_EQ(summary.size(), 322u);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(summary.rfind("Play a named effect - entrance: fade-in ", 0), 0u) << summary;
  // Each kind once, in table order, after "; "; each name after a blank, in table order.
  size_t at = 0;
  // Null until the first group, which is why that group is looked for after a blank and later ones
  // after "; ".
  const char *kind = nullptr;
  for (int i = 0; i < engine_ui_effect_count(); i++) {
    // A new group starts whenever the kind changes from one row to the next, so the effect table
    // must keep the rows of a kind together.
    if (!kind || strcmp(kind, engine_ui_effect_kind(i)) != 0) {
      std::string group = std::string(kind ? "; " : " ") + engine_ui_effect_kind(i) + ":";
      size_t found = summary.find(group, at);
      ASSERT_NE(found, std::string::npos) << group;
      // The kind must not turn up again further on; a table with split groups would fail here.
      EXPECT_EQ(summary.find(engine_ui_effect_kind(i), found + group.size()), std::string::npos);
      at = found + group.size();
      kind = engine_ui_effect_kind(i);
    }
    std::string name = std::string(" ") + engine_ui_effect_name(i);
    // Compared exactly at the running position, so a missing, extra or reordered name fails at the
    // first place it differs.
    ASSERT_EQ(summary.compare(at, name.size(), name), 0) << name;
    at += name.size();
  }
  // Nothing may follow the last name.
  EXPECT_EQ(at, summary.size());
  // Built once: a second table points at the same text.
  QuorlHostFunction again[ENGINE_UI_ANIMATION_FUNCTIONS];
  ASSERT_EQ(engine_ui_animation_functions(ui, again), ENGINE_UI_ANIMATION_FUNCTIONS);
  // Both sides are char pointers, so this compares addresses: the text is shared, not merely
  // equal.
  EXPECT_EQ(again[3].description, out[3].description);
}

TEST_F(Animation, UnknownHandles) {
  EngineUiHandle gone = load();
  // Releasing leaves a handle that was valid once, which must be refused just like one never given
  // out.
  ASSERT_EQ(engine_ui_release(ui, gone, nullptr), 1);
  static const struct {
    const char *call;
    const char *rest;
  } cases[] = {
      {"ui.animate", "s"},        {"ui.stop", ""},
      {"ui.animating", ""},       {"ui.effect", "s"},
      {"ui.effect_with", "snnn"}, {"ui.effect_tree", "sn"},
      {"ui.replay", ""},          {"ui.glide_in", "nnn"},
      {"ui.glide_out", "nnn"},    {"ui.scrub", "sn"},
  };
  for (const auto &c : cases) {
    // Handle 0, the released one, and 40, which was never given out since only one instance was
    // loaded.
    for (EngineUiHandle h : {EngineUiHandle(0), gone, EngineUiHandle(40)}) {
      SCOPED_TRACE(testing::Message() << c.call << " " << h);
      std::vector<std::string> args = {i64(h)};
      // The arguments have the right types so that the flow compiles and the refusal comes from
      // the call itself. No Action file named "pulse" exists, yet the handle error is what comes
      // back, so the handle is checked first.
      for (char r : std::string(c.rest)) args.push_back(r == 's' ? str("pulse") : ui_number("0.0"));
      EXPECT_EQ(run({invoke(c.call, args, "b")}), failure(0, "E_UI_HANDLE", UNKNOWN));
    }
  }
}

TEST_F(Animation, ActionFilesStopAndAnimating) {
  EngineUiHandle h = load();
  // Action names are looked up below this folder, so "hop.json" in a flow reads "pkg/hop.json"
  // from the fake.
  engine_ui_set_folder(ui, "pkg");
  fake.files["pkg/hop.json"] = tween_x(10);
  fake.files["pkg/bad.json"] = "{\"action\":{}}";
  ASSERT_EQ(run({invoke("ui.stop", {i64(h)}, "b"), invoke("ui.animating", {i64(h)}, "b2")}), "");
  EXPECT_TRUE(flow.b());  // nothing ran: still true, nothing changes
  EXPECT_FALSE(flow.b("b2"));
  // Stopping an instance at rest queues no end, so an owner is not told of a motion that never
  // ran.
  EXPECT_EQ(engine_ui_motion_ends(ui, 0), 0);
  ASSERT_EQ(run({invoke("ui.animate", {i64(h), str("hop.json")}, "b"),
                 invoke("ui.animating", {i64(h)}, "b2")}),
            "");
  EXPECT_TRUE(flow.b());
  EXPECT_TRUE(flow.b("b2"));
  // Half of the one-second tween, so x stands at 5 when the stop comes.
  engine_ui_tick(ui, 0.5);
  ASSERT_EQ(run({invoke("ui.stop", {i64(h)}, "b"), invoke("ui.animating", {i64(h)}, "b2")}), "");
  EXPECT_FALSE(flow.b("b2"));
  EXPECT_DOUBLE_EQ(slot(h)->transform.x, 5);  // stopped where it was
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 5, &end), 1);  // for the current owner
  // The end carries the name as the flow gave it, without the folder.
  EXPECT_STREQ(end.name, "hop.json");
  EXPECT_EQ(end.reason, 0);
  // A file that cannot be read and one that cannot be parsed give different messages under the
  // same code.
  EXPECT_EQ(run({invoke("ui.animate", {i64(h), str("missing.json")}, "b")}),
            failure(0, "E_UI_ANIMATION", "action unavailable"));
  EXPECT_EQ(run({invoke("ui.animate", {i64(h), str("bad.json")}, "b")}),
            failure(0, "E_UI_ANIMATION", "Invalid action JSON"));
}

TEST_F(Animation, EffectsAndReplay) {
  EngineUiHandle h = load();
  // Having nothing to replay is no error: the run succeeds and the result is false.
  ASSERT_EQ(run({invoke("ui.replay", {i64(h)}, "b")}), "");
  EXPECT_FALSE(flow.b());  // played nothing yet
  ASSERT_EQ(run({invoke("ui.effect", {i64(h), str("pulse")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(slot(h)->moving, 1);
  ASSERT_EQ(run({invoke("ui.replay", {i64(h)}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(slot(h)->moving, 1);
  // Only the start of the message is compared because more text may follow it.
  std::string unknown = run({invoke("ui.effect", {i64(h), str("wobble")}, "b")});
  EXPECT_EQ(unknown.rfind(failure(0, "E_UI_EFFECT", "no effect \"wobble\""), 0), 0u) << unknown;
  ASSERT_EQ(
      run({invoke("ui.effect_with",
                  {i64(h), str("fade-in"), ui_number("2.0"), ui_number("0.5"), ui_number("1.5")},
                  "b")}),
      "");
  // The three numbers of ui.effect_with are seconds, amount and delay, in that order. The call has
  // no argument for times, so it stays 0.
  EXPECT_EQ(slot(h)->replay_params.seconds, 2.0);
  EXPECT_EQ(slot(h)->replay_params.amount, 0.5);
  EXPECT_EQ(slot(h)->replay_params.delay, 1.5);
  EXPECT_EQ(slot(h)->replay_params.times, 0);
  // 0.01 lies in the gap between the two accepted forms, which are exactly 0 or at least 0.05.
  std::string refused = run({invoke(
      "ui.effect_with",
      {i64(h), str("fade-in"), ui_number("0.01"), ui_number("0.0"), ui_number("0.0")}, "b")});
  EXPECT_EQ(refused.rfind(failure(0, "E_UI_EFFECT", "an effect takes seconds 0 or 0.05..60"), 0),
            0u)
      << refused;
}

TEST_F(Animation, Glides) {
  EngineUiHandle h = load();
  ASSERT_EQ(run({invoke("ui.glide_in",
                        {i64(h), ui_number("420.0"), ui_number("0.0"), ui_number("0.35")}, "b")}),
            "");
  EXPECT_TRUE(flow.b());
  // No tick has passed: a glide in puts the instance at its offset at once, so a frame drawn now
  // does not show it at rest first.
  EXPECT_DOUBLE_EQ(slot(h)->transform.x, 420);
  // One tick of the whole length ends the glide, and the end is queued with reason 1 instead of
  // the 0 of a stopped motion.
  engine_ui_tick(ui, 0.35);
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 5, &end), 1);
  EXPECT_STREQ(end.name, "glide-in");
  EXPECT_EQ(end.reason, 1);
  // Half a point past the limit of 8192; the call below likewise goes half a second past 60.
  EXPECT_EQ(run({invoke("ui.glide_out",
                        {i64(h), ui_number("8192.5"), ui_number("0.0"), ui_number("1.0")}, "b")}),
            failure(0, "E_UI_EFFECT", "a glide's offset is points within 8192"));
  EXPECT_EQ(run({invoke("ui.glide_out",
                        {i64(h), ui_number("10.0"), ui_number("0.0"), ui_number("60.5")}, "b")}),
            failure(0, "E_UI_EFFECT", "a glide takes 0..60 seconds"));
  // The first glide has ended and the refused ones started nothing.
  EXPECT_EQ(slot(h)->moving, 0);
}

// Four instances in a small tree: a and b hang from root, and a1 hangs from a. They are loaded in
// the order root, a, b, a1.
class Tree : public Animation {
 protected:
  void SetUp() override {
    Animation::SetUp();
    root = load("root.json");
    a = load("a.json");
    b = load("b.json");
    a1 = load("a1.json");
    hang(a, root);
    hang(b, root);
    hang(a1, a);
  }
  // The delay each instance's last effect started with; -1 when it played none.
  double delay(EngineUiHandle h) {
    // replay_kind is 1 once an effect has been played, so a recorded delay of 0 can be told from
    // no effect at all.
    return slot(h)->replay_kind == 1 ? slot(h)->replay_params.delay : -1;
  }
  // Plays a named effect over the instance and what hangs from it, and returns "" or the run's
  // error.
  std::string tree(EngineUiHandle h, const char *name, const char *stagger) {
    return run({invoke("ui.effect_tree", {i64(h), str(name), ui_number(stagger)}, "b")});
  }
  EngineUiHandle root = 0, a = 0, b = 0, a1 = 0;
};

TEST_F(Tree, StaggersInTheRootsListingOrder) {
  // Each instance waits its place in the listing times the stagger: 0, 1, 2 and 3 seconds. b comes
  // before a1, so the walk does not finish a's branch first.
  ASSERT_EQ(tree(root, "pulse", "1.0"), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(delay(root), 0);
  EXPECT_EQ(delay(a), 1);
  EXPECT_EQ(delay(b), 2);
  EXPECT_EQ(delay(a1), 3);
  EXPECT_EQ(engine_ui_motion_ends(ui, 0), 0);
}

TEST_F(Tree, OnAChildLeavesTheRootAndSiblingsAlone) {
  // Places are counted from the instance the call names, so a starts at 0 and a1 at 1 x 10
  // seconds. It also shows that a stagger of exactly 10 is accepted.
  ASSERT_EQ(tree(a, "pulse", "10.0"), "");
  EXPECT_EQ(delay(a), 0);
  EXPECT_EQ(delay(a1), 10);
  EXPECT_EQ(delay(root), -1);
  EXPECT_EQ(delay(b), -1);
  EXPECT_EQ(slot(root)->moving, 0);
  EXPECT_EQ(slot(b)->moving, 0);
  // A leaf plays alone, at once.
  ASSERT_EQ(tree(a1, "fade-in", "-0.0"), "");
  EXPECT_EQ(delay(a1), 0);
  // The second call touched a1 alone: its parent keeps the delay and the effect name of the first.
  EXPECT_EQ(delay(a), 0);
  EXPECT_EQ(slot(a)->replay_name, std::string("pulse"));
}

TEST_F(Tree, Refusals) {
  EXPECT_EQ(tree(root, "pulse", "10.01"), failure(0, "E_UI_EFFECT", "a stagger of 0..10 seconds"));
  EXPECT_EQ(tree(root, "pulse", "-1.0"), failure(0, "E_UI_EFFECT", "a stagger of 0..10 seconds"));
  // A bad stagger is refused before the walk begins, so not even the root has played.
  EXPECT_EQ(delay(root), -1);
  std::string unknown = tree(a, "wobble", "1.0");
  EXPECT_EQ(unknown.rfind(failure(0, "E_UI_EFFECT", "no effect \"wobble\""), 0), 0u) << unknown;
  EXPECT_EQ(delay(a), -1);
  EXPECT_EQ(delay(a1), -1);  // the first refusal ends the walk
}

TEST_F(Animation, ScrubHoldsThePoseAtTheTime) {
  fake.files["rise.json"] = tween_x(10);
  EngineUiHandle h = load();
  // Half a second into a one-second move to 10 gives x 5.
  ASSERT_EQ(scrub(h, "rise.json", "0.5"), "");
  EXPECT_TRUE(flow.b());
  EXPECT_DOUBLE_EQ(slot(h)->transform.x, 5);
  EXPECT_EQ(slot(h)->off_rest, 1);
  // A scrub only sets the pose for a time; nothing is left running that a later tick would move
  // on.
  EXPECT_EQ(slot(h)->moving, 0);
  EXPECT_EQ(engine_ui_motion_ends(ui, 0), 0);  // no moved event of its own
  // At 0 the pose is rest again, settled.
  ASSERT_EQ(scrub(h, "rise.json", "0.0"), "");
  // Exact equality, not a near match: at time 0 the pose counts as rest and off_rest is cleared.
  EXPECT_EQ(slot(h)->transform.x, 0);
  EXPECT_EQ(slot(h)->off_rest, 0);
  static const struct {
    const char *seconds;
    bool ok;
  } times[] = {{"600.0", true}, {"-0.0", true}, {"600.5", false}, {"-1.0", false}};
  // Both ends of the range are accepted, with -0.0 taken as 0. A time far past the end of the
  // one-second Action is no error either.
  for (const auto &c : times) {
    SCOPED_TRACE(c.seconds);
    std::string got = scrub(h, "rise.json", c.seconds);
    EXPECT_EQ(got, c.ok ? "" : failure(0, "E_UI_ANIMATION", "scrub seconds are 0..600"));
  }
  // 122 letters and the 5 of ".json" make 127 bytes, the longest name accepted. The extra "x"
  // below makes 128 and is refused, as is an empty name.
  std::string longest(122, 'n');
  fake.files[longest + ".json"] = tween_x(3);
  EXPECT_EQ(scrub(h, longest + ".json", "1.0"), "");  // 127 bytes
  EXPECT_DOUBLE_EQ(slot(h)->transform.x, 3);
  EXPECT_EQ(scrub(h, longest + "x.json", "1.0"),
            failure(0, "E_UI_ANIMATION", "an Action file's name"));
  EXPECT_EQ(scrub(h, "", "1.0"), failure(0, "E_UI_ANIMATION", "an Action file's name"));
}

TEST_F(Animation, ScrubRefusals) {
  fake.files["bad.json"] = "{\"action\":{}}";
  // A 0.1 ms wait repeated for ever: one second is far past the player's work budget.
  fake.files["spin.json"] =
      "{\"action\":{\"op\":\"repeat\",\"count\":-1,\"child\":{\"op\":\"wait\",\"duration\":0.0001}}"
      "}";
  fake.files["rise.json"] = tween_x(10);
  EngineUiHandle h = load();
  // Sets a known pose of x 5 first, so the last check can show that no refused scrub moved the
  // instance.
  ASSERT_EQ(scrub(h, "rise.json", "0.5"), "");
  EXPECT_EQ(scrub(h, "missing.json", "1.0"), failure(0, "E_UI_ANIMATION", "action unavailable"));
  EXPECT_EQ(scrub(h, "bad.json", "1.0"), failure(0, "E_UI_ANIMATION", "Invalid action JSON"));
  // One second of 0.0001-second waits would take 10000 rounds, and the player gives up with an
  // error instead of looping on.
  EXPECT_EQ(scrub(h, "spin.json", "1.0"),
            failure(0, "E_UI_ANIMATION", "the Action ran past its work budget"));
  EXPECT_DOUBLE_EQ(slot(h)->transform.x, 5);  // unchanged by the refusals
  // Seconds no flow literal carries.
  const QuorlHostFunction *f = &functions.back();
  ASSERT_STREQ(f->name, "ui.scrub");
  for (double bad :
       {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    QuorlHostCall call;
    // Builds the host call by hand, as the engine would for a flow step. The path "/x" comes back
    // inside the error text.
    quorl_host_call_begin(&call, nullptr, f, "/x");
    call.arguments[0].type = QUORL_TYPE_INT64;
    call.arguments[0].payload.int64 = h;
    call.arguments[1].type = QUORL_TYPE_STRING;
    call.arguments[1].payload.string = "rise.json";
    // The string is passed with its length, 9 bytes for "rise.json" without the terminating zero.
    call.arguments[1].length = 9;
    call.arguments[2].type = QUORL_TYPE_NUMBER;
    call.arguments[2].payload.number = bad;
    // A callback answers 0 when it refuses and leaves its reason in call.error.
    EXPECT_EQ(f->callback(&call), 0);
    // Infinity and NaN get the same message as any number out of range. NaN is false in every
    // ordered comparison, so a range check must be written to reject it.
    EXPECT_STREQ(call.error, "E_UI_ANIMATION /x: scrub seconds are 0..600");
  }
}

TEST_F(Animation, ScrubStopsARunningEffect) {
  fake.files["rise.json"] = tween_x(10);
  EngineUiHandle h = load();
  ASSERT_EQ(run({invoke("ui.effect", {i64(h), str("shake")}, "b")}), "");
  // Gets the effect under way, so the scrub below has a running motion to end.
  engine_ui_tick(ui, 0.05);
  ASSERT_EQ(scrub(h, "rise.json", "1.0"), "");
  EXPECT_EQ(slot(h)->moving, 0);
  // The full value of the file, with nothing left over from the shake.
  EXPECT_DOUBLE_EQ(slot(h)->transform.x, 10);
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 5, &end), 1);
  // The end that is queued belongs to the effect that was cut short; the scrub itself adds none.
  EXPECT_STREQ(end.name, "shake");
  EXPECT_EQ(end.reason, 0);
  EXPECT_EQ(engine_ui_motion_ended(ui, 0, &end), 0);
}

TEST_F(Animation, ScrubCacheReplacesTheLeastRecentlyUsed) {
  EngineUiHandle h = load();
  // Each file moves x to a different value, so the pose shows which program was played.
  for (int i = 0; i < 9; i++) fake.files[file_name("n", i)] = tween_x(i + 1);
  loads_since();
  for (int i = 0; i < 9; i++) {
    SCOPED_TRACE(i);
    // The cache has eight entries: the first eight scrubs fill them in order and the ninth has to
    // replace one.
    ASSERT_EQ(scrub(h, file_name("n", i), "1.0"), "");
    EXPECT_DOUBLE_EQ(slot(h)->transform.x, i + 1);
  }
  EXPECT_EQ(loads_since(), 9u);
  EXPECT_STREQ(entry(0).name, "n8.json");  // the ninth took the first's entry
  // The stamp counts uses of the cache, and this was the ninth.
  EXPECT_EQ(entry(0).stamp, 9u);
  // Using n1 again renews its stamp, which makes n2 the oldest entry. Its target is 2, so half a
  // second gives x 1.
  ASSERT_EQ(scrub(h, "n1.json", "0.5"), "");
  EXPECT_EQ(loads_since(), 0u);  // a hit reads no file
  EXPECT_DOUBLE_EQ(slot(h)->transform.x, 1);
  // n0 lost its entry to n8, so it is read again. The lowest stamp now belongs to entry 2, and n0
  // goes there instead of back to entry 0.
  ASSERT_EQ(scrub(h, "n0.json", "1.0"), "");
  EXPECT_EQ(loads_since(), 1u);
  EXPECT_STREQ(entry(2).name, "n0.json");  // n2's entry was the oldest then
}

TEST_F(Animation, AFailedScrubLeavesItsEntryEmpty) {
  EngineUiHandle h = load();
  // Eight files fill the cache exactly, with f0 in entry 0 as the oldest.
  for (int i = 0; i < 8; i++) fake.files[file_name("f", i)] = tween_x(i);
  fake.files["g.json"] = tween_x(20);
  for (int i = 0; i < 8; i++) ASSERT_EQ(scrub(h, file_name("f", i), "1.0"), "");
  EXPECT_EQ(scrub(h, "missing.json", "1.0"), failure(0, "E_UI_ANIMATION", "action unavailable"));
  // f0's entry was given up before the load failed. It is left with no name and stamp 0, so a
  // half-loaded program cannot be found under either name.
  EXPECT_STREQ(entry(0).name, "");
  EXPECT_EQ(entry(0).stamp, 0u);
  ASSERT_EQ(scrub(h, "g.json", "1.0"), "");
  EXPECT_STREQ(entry(0).name, "g.json");  // the emptied entry is taken again
  loads_since();
  // f1 had the oldest stamp among the filled entries. It is still cached, which proves that g took
  // the empty one and pushed nothing out.
  ASSERT_EQ(scrub(h, "f1.json", "1.0"), "");
  EXPECT_EQ(loads_since(), 0u);
}

// Two layers (two asset folders) scrubbing files of the same name each get their own program.
TEST_F(Animation, ScrubCacheKeepsFoldersApart) {
  // The targets differ in sign, so playing the other folder's program would show at once in x.
  fake.files["one/rise.json"] = tween_x(10);
  fake.files["two/rise.json"] = tween_x(-30);
  EngineUiHandle h = load(), k = load("other.json");
  engine_ui_set_folder(ui, "one");
  ASSERT_EQ(scrub(h, "rise.json", "1.0"), "");
  engine_ui_set_folder(ui, "two");
  ASSERT_EQ(scrub(k, "rise.json", "1.0"), "");
  // Checked only after both scrubs, so this also shows that the second left the first instance
  // alone.
  EXPECT_DOUBLE_EQ(slot(h)->transform.x, 10);
  EXPECT_DOUBLE_EQ(slot(k)->transform.x, -30);
  loads_since();
  // Going back to a folder finds its earlier program again: changing folders does not empty the
  // cache.
  engine_ui_set_folder(ui, "one");
  ASSERT_EQ(scrub(h, "rise.json", "0.5"), "");
  engine_ui_set_folder(ui, "two");
  ASSERT_EQ(scrub(k, "rise.json", "0.5"), "");
  EXPECT_EQ(loads_since(), 0u);  // both stay cached
  EXPECT_DOUBLE_EQ(slot(h)->transform.x, 5);
  EXPECT_DOUBLE_EQ(slot(k)->transform.x, -15);
  // With no folder the name stands by itself. The fake has no plain "rise.json", and the programs
  // cached for the two folders must not answer for it.
  engine_ui_set_folder(ui, nullptr);
  EXPECT_EQ(scrub(h, "rise.json", "1.0"), failure(0, "E_UI_ANIMATION", "action unavailable"));
}

// These flows are refused while compiling and never run, so handle 1 needs no instance behind it.
TEST_F(Animation, CompilerRefusals) {
  static const struct {
    const char *name;
    std::string step;
    const char *code;
  } cases[] = {
      {"int64 seconds", invoke("ui.scrub", {i64(1), str("a.json"), i64(1)}, "b"), "E_TYPE"},
      {"number handle", invoke("ui.stop", {ui_number("1.0")}, "b"), "E_TYPE"},
      {"too few", invoke("ui.effect_with", {i64(1), str("pulse"), ui_number("0.0")}, "b"),
       "E_ARITY"},
      {"too many", invoke("ui.animating", {i64(1), i64(1)}, "b"), "E_ARITY"},
      {"a read inside a call",
       invoke("ui.effect", {i64(1), ui_call("string.concat", {str("p"), ui_call("ui.motion", {})})},
              "b"),
       "E_EFFECT"},
      {"a read as an argument",
       invoke("ui.scrub", {i64(1), str("a.json"), ui_call("ui.animating", {i64(1)})}, "b"),
       "E_EFFECT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A result of 0 means nothing was compiled. Only the error code is looked for in the message,
    // so its wording may change freely.
    EXPECT_EQ(flow.compile({c.step}, functions), 0);
    EXPECT_NE(std::string(flow.err).find(c.code), std::string::npos) << flow.err;
  }
}

}  // namespace
