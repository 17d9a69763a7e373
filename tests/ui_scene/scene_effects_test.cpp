// Named effects: the table, parameter rules, repetitions and delays, the recipes played to
// their end on an instance, and the effect and glide host bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "flow/quorl_value.h"
#include "scene_support.h"
#include "ui_scene/engine_ui_effects.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_motion.h"

namespace {

// Tests effects at three levels: programs built from a name and parameters without a scene, the
// same effects played on a loaded card by ticking the clock, and the host bodies called with
// hand-made records. The length of a program is read from its root node. The Effects fixture
// supplies a scene with one instance, and EffectCalls adds the call record on top. Finished
// motions are queued per owner, so a test sets the owner before it starts a motion and asks for
// the end with the same number.
double duration_of(const YNKActionProgram &p) { return p.nodes[p.root].duration; }

class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineUiBackend table = fake_table(&fake);
    table.transforms = 1;
    ui = engine_ui_create(&table);
    char err[256];
    h = engine_ui_load_text(ui, "card.json", doc_of("").c_str(), err);
    ASSERT_NE(h, 0) << err;
  }
  void TearDown() override { engine_ui_free(ui); }
  // Looks the instance up on every call and returns a reference to its live transform, so the
  // values read are those after the latest tick.
  const YNKNode &node() { return instance_of(ui, h)->transform; }
  // Ticks until the motion ends (at most 100 s).
  void run_out() {
    engine_ui_tick(ui, 0);
    // The limit of 1000 steps keeps an endless loop from hanging the test. Reaching it is not
    // reported here, so a test that needs the motion finished has to check that itself.
    for (int i = 0; i < 1000 && engine_ui_motion_running(ui, h); i++) engine_ui_tick(ui, 0.1);
  }
  FakeBackend fake;
  EngineUi *ui = nullptr;
  EngineUiHandle h = 0;
};

// Effects are addressed by position from 0 to 31, and indexes on either side answer null. The
// positions spelled out here have to move along when a row is inserted before them.
TEST(EffectTable, NamesAndKinds) {
  EXPECT_EQ(engine_ui_effect_count(), 32);
  EXPECT_EQ(engine_ui_effect_name(32), nullptr);
  EXPECT_EQ(engine_ui_effect_name(-1), nullptr);
  EXPECT_EQ(engine_ui_effect_kind(32), nullptr);
  EXPECT_STREQ(engine_ui_effect_name(31), "sway");
  EXPECT_STREQ(engine_ui_effect_kind(31), "loop");
  EXPECT_STREQ(engine_ui_effect_name(0), "fade-in");
  EXPECT_STREQ(engine_ui_effect_kind(10), "exit");
  EXPECT_STREQ(engine_ui_effect_kind(18), "attention");
}

TEST(EffectProgram, ParameterRules) {
  // A 0 asks for the effect's own value, here 0.5 s and one round for pulse. The limits belong to
  // the allowed range: 1000 rounds of 0.5 s give 500 s, and a delay of 60 s gives 60.5. A count of
  // -1 repeats without end.
  static const struct {
    const char *name;
    EngineUiEffectParams params;
    bool taken;
    double duration;  // of "pulse" when taken
  } cases[] = {
      {"defaults", {0, 0, 0, 0}, true, 0.5},
      {"seconds 0.05", {0.05, 0, 0, 0}, true, 0.05},
      {"seconds 60", {60, 0, 0, 0}, true, 60},
      {"seconds 0.04", {0.04, 0, 0, 0}, false, 0},
      {"seconds 61", {61, 0, 0, 0}, false, 0},
      {"negative seconds", {-1, 0, 0, 0}, false, 0},
      {"NaN seconds", {NAN, 0, 0, 0}, false, 0},
      {"amount 20", {0, 20, 0, 0}, true, 0.5},
      {"amount -20", {0, -20, 0, 0}, true, 0.5},
      {"amount 20.5", {0, 20.5, 0, 0}, false, 0},
      {"delay 60", {0, 0, 60, 0}, true, 60.5},
      {"delay 61", {0, 0, 61, 0}, false, 0},
      {"negative delay", {0, 0, -0.1, 0}, false, 0},
      {"times 1000", {0, 0, 0, 1000}, true, 500},
      {"times 1001", {0, 0, 0, 1001}, false, 0},
      {"times -2", {0, 0, 0, -2}, false, 0},
      {"times for ever", {0, 0, 0, -1}, true, INFINITY},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    YNKActionProgram p = {};
    // An impossible count serves as a marker: if it is still there after a refusal, the builder
    // has not written to the caller's program.
    p.node_count = -5;
    char err[256];
    int ok = engine_ui_effect_program("pulse", &c.params, &p, err);
    EXPECT_EQ(ok, c.taken ? 1 : 0);
    // Infinity needs its own check, because the difference of two infinities is NaN and no
    // tolerance accepts that.
    if (c.taken && std::isinf(c.duration)) {
      EXPECT_TRUE(std::isinf(duration_of(p)));
    } else if (c.taken) {
      EXPECT_NEAR(duration_of(p), c.duration, 1e-9);
    } else {
      // All the parameter faults share this one message, so the text does not tell which value was
      // wrong.
      EXPECT_STREQ(err, "an effect takes seconds 0 or 0.05..60, an amount within 20, a delay of "
                        "0..60 and times -1..1000");
      EXPECT_EQ(p.node_count, -5);  // untouched
    }
  }
}

TEST(EffectProgram, RepetitionsAndDelays) {
  // A times of 0 leaves the number of rounds to the effect: breathe then runs without end, nudge
  // plays once. The delay is added once, 0.5 + 0.45 = 0.95, while rounds multiply: 3 * 0.5 = 1.5
  // for shake and 2 * 1.2 = 2.4 for spin. An entrance such as fade-in has a single round whatever
  // is asked.
  static const struct {
    const char *name;
    const char *effect;
    int times;
    double delay;
    double duration;
  } cases[] = {
      {"shake three times", "shake", 3, 0, 1.5},
      {"fade-in ignores times", "fade-in", 3, 0, 0.35},
      {"breathe loops for ever by default", "breathe", 0, 0, INFINITY},
      {"breathe once", "breathe", 1, 0, 2.4},
      {"delay adds to the length", "nudge", 0, 0.5, 0.95},
      {"spin twice", "spin", 2, 0, 2.4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EngineUiEffectParams params = {0, 0, c.delay, c.times};
    YNKActionProgram p;
    char err[256];
    ASSERT_EQ(engine_ui_effect_program(c.effect, &params, &p, err), 1) << err;
    if (std::isinf(c.duration)) {
      EXPECT_TRUE(std::isinf(duration_of(p)));
    } else {
      EXPECT_NEAR(duration_of(p), c.duration, 1e-9);
    }
  }
  YNKActionProgram p;
  EngineUiEffectParams three = {0, 0, 0, 3};
  ASSERT_EQ(engine_ui_effect_program("shake", &three, &p, nullptr), 1);
  // The rounds are one repeat node at the root carrying the count, not three copies of the steps,
  // so a high count does not make the program longer.
  EXPECT_EQ(p.nodes[p.root].kind, YNK_ACTION_REPEAT);
  EXPECT_EQ(p.nodes[p.root].repeat_count, 3);
}

TEST(EffectProgram, UnknownNameListsTheTable) {
  YNKActionProgram p;
  char err[256];
  EXPECT_EQ(engine_ui_effect_program("nope", nullptr, &p, err), 0);
  // Searching backwards from position 0 can only match at the very start, so this reads as "begins
  // with" and leaves the rest of the list open.
  EXPECT_EQ(std::string(err).rfind("no effect \"nope\" (fade-in rise-in drop-in ", 0), 0u) << err;
  // The buffer has 256 bytes, so a full message is 255 characters and the closing zero.
  EXPECT_EQ(strlen(err), 255u);  // the list is cut short, without the closing parenthesis
  EXPECT_NE(err[254], ')');
  // A null name is reported as an empty one instead of being read.
  EXPECT_EQ(engine_ui_effect_program(nullptr, nullptr, &p, err), 0);
  EXPECT_EQ(std::string(err).rfind("no effect \"\" (fade-in", 0), 0u);
  std::string long_name(60, 'q');
  engine_ui_effect_program(long_name.c_str(), nullptr, &p, err);
  // The name is quoted up to 40 characters, so a long one cannot push the list of effects out of
  // the message.
  EXPECT_EQ(std::string(err).rfind("no effect \"" + std::string(40, 'q') + "\" (fade-in", 0), 0u);
}

TEST(EffectProgram, StartPosesAndCaps) {
  YNKActionProgram p;
  EngineUiEffectParams five = {0, 5, 0, 0};
  ASSERT_EQ(engine_ui_effect_program("zoom-in", &five, &p, nullptr), 1);
  EXPECT_EQ(p.initial_mask, 0x3Fu);
  // A large amount would carry the starting scale below zero and so mirror the picture; the start
  // is held at 0 instead.
  EXPECT_EQ(p.initial[YNK_CHANNEL_SCALE_X], 0.0);  // not -1
  EXPECT_EQ(p.initial[YNK_CHANNEL_SCALE_Y], 0.0);
  EXPECT_EQ(p.initial[YNK_CHANNEL_ALPHA], 0.0);
  ASSERT_EQ(engine_ui_effect_program("rise-in", nullptr, &p, nullptr), 1);
  EXPECT_EQ(p.initial[YNK_CHANNEL_Y], -16.0);  // 16 points down is -16 in the node
}

// Every effect played once to its end: entrances end at rest, exits invisible, attention and
// loop rounds where they began (spin a whole turn further).
TEST_F(Effects, EveryEffectPlaysToItsEnd) {
  for (int i = 0; i < engine_ui_effect_count(); i++) {
    const char *name = engine_ui_effect_name(i);
    const char *kind = engine_ui_effect_kind(i);
    SCOPED_TRACE(name);
    char err[256];
    // The end of an effect stays on the instance: an exit leaves alpha 0 and spin leaves a
    // rotation of 360. Posing with null puts the rest values back, so that every effect starts
    // from the same pose.
    ASSERT_EQ(engine_ui_pose(ui, h, nullptr, err), 1);
    // One round has to be asked for, since loops such as breathe would otherwise still be running
    // when run_out gives up.
    EngineUiEffectParams once = {0, 0, 0, 1};
    ASSERT_EQ(engine_ui_effect(ui, h, name, &once, nullptr, err), 1) << err;
    run_out();
    EXPECT_EQ(engine_ui_motion_running(ui, h), 0);
    const YNKNode &n = node();
    if (strcmp(kind, "exit") == 0) {
      EXPECT_NEAR(n.alpha, 0, 1e-9);
      // For an exit just the invisibility counts; where it ends and at what scale is left open.
      continue;
    }
    EXPECT_NEAR(n.x, 0, 1e-6);
    EXPECT_NEAR(n.y, 0, 1e-6);
    EXPECT_NEAR(n.scaleX, 1, 1e-6);
    EXPECT_NEAR(n.scaleY, 1, 1e-6);
    EXPECT_NEAR(n.alpha, 1, 1e-6);
    // The full turn stays as 360 and is not folded back to 0.
    EXPECT_NEAR(n.rotation, strcmp(name, "spin") == 0 ? 360 : 0, 1e-6);
  }
}

TEST_F(Effects, DelayAndFlash) {
  char err[256];
  EngineUiEffectParams delayed = {1, 0, 0.5, 0};
  ASSERT_EQ(engine_ui_effect(ui, h, "nudge", &delayed, nullptr, err), 1);
  engine_ui_tick(ui, 0);
  // 0.45 s still lies inside the delay of 0.5 s, so the node has not moved.
  engine_ui_tick(ui, 0.45);
  EXPECT_EQ(node().x, 0.0);
  engine_ui_tick(ui, 0.35);  // 0.3 s into the nudge: its peak
  EXPECT_NEAR(node().x, 8, 1e-9);
  // "flash" with amount -2 dims by the 0.95 cap, then restores.
  EngineUiEffectParams dim = {1, -2, 0, 0};
  ASSERT_EQ(engine_ui_effect(ui, h, "flash", &dim, nullptr, err), 1);
  engine_ui_tick(ui, 0.25);
  // A quarter of the way through the second, alpha is at its lowest, 1 - 0.95 = 0.05, and at half
  // a second it is back at 1. Without the cap, an amount of -2 would ask for more dimming than
  // alpha has.
  EXPECT_NEAR(node().alpha, 0.05, 1e-9);
  engine_ui_tick(ui, 0.25);
  EXPECT_NEAR(node().alpha, 1, 1e-9);
}

TEST_F(Effects, TransformBaseReplacesRest) {
  char err[256];
  EngineUiInstance *instance = instance_of(ui, h);
  // Success is a null pointer here, unlike the calls around it that answer 1.
  ASSERT_EQ(engine_ui_transform_do(ui, instance, "x", 30, err), nullptr);
  ASSERT_EQ(engine_ui_transform_do(ui, instance, "alpha", 0.5, err), nullptr);
  ASSERT_EQ(engine_ui_effect(ui, h, "slide-in-left", nullptr, nullptr, err), 1);
  EXPECT_DOUBLE_EQ(node().x, -48);  // the start is no rest value: kept
  EXPECT_DOUBLE_EQ(node().alpha, 0);
  run_out();
  // The effect would end at the rest values x 0 and alpha 1. Where a target equals rest, the
  // values set on the instance take its place, so the card arrives at 30 and 0.5.
  EXPECT_DOUBLE_EQ(node().x, 30);  // ends at the pose set, not at rest
  EXPECT_DOUBLE_EQ(node().alpha, 0.5);
  // An unknown effect passes the builder's message through and changes nothing.
  EXPECT_EQ(engine_ui_effect(ui, h, "wobble", nullptr, nullptr, err), 0);
  EXPECT_EQ(std::string(err).rfind("no effect \"wobble\"", 0), 0u);
  // The effect name is valid, so the message can only be about the handle.
  EXPECT_EQ(engine_ui_effect(ui, 99, "pulse", nullptr, nullptr, err), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
}

// --- Host bodies ---------------------------------------------------------------------------------

int unused(QuorlHostCall *) { return 0; }

// Calls the host bodies directly with a record filled by hand, so no script has to run. The
// function and the record are members because the bodies read them after call has returned, and
// each call overwrites the previous one's results.
class EffectCalls : public Effects {
 protected:
  void call(uint32_t count, const QuorlValue *args) {
    function = QuorlHostFunction{};
    function.name = "ui.test";
    function.description = "";
    function.parameter_count = count;
    // The declared types are copied from the arguments, so the two always agree and the tests
    // reach the bodies' own checks. The args array must hold at least count values.
    for (uint32_t i = 0; i < count; i++) function.parameter_types[i] = args[i].type;
    function.result_type = QUORL_TYPE_BOOL;
    function.callback = unused;
    function.user_data = ui;
    // Begin prepares the record, so the arguments are stored after it. The path given here shows
    // up in the error texts as "/test:".
    quorl_host_call_begin(&record, nullptr, &function, "/test");
    for (uint32_t i = 0; i < count; i++) record.arguments[i] = args[i];
  }
  static QuorlValue int64_value(int64_t v) {
    QuorlValue value = {};
    value.type = QUORL_TYPE_INT64;
    value.payload.int64 = v;
    return value;
  }
  static QuorlValue number(double v) {
    QuorlValue value = {};
    value.type = QUORL_TYPE_NUMBER;
    value.payload.number = v;
    return value;
  }
  static QuorlValue text(const char *s) {
    QuorlValue value = {};
    value.type = QUORL_TYPE_STRING;
    // The value borrows the text without copying it, so the string has to live until the call is
    // over; the tests pass literals.
    value.payload.string = s;
    value.length = strlen(s);
    return value;
  }
  QuorlHostFunction function{};
  QuorlHostCall record{};
};

TEST_F(EffectCalls, EffectPlayQueuesForTheCurrentOwner) {
  // The owner in force when the effect starts is the one who later gets its end, so this comes
  // before the call.
  engine_ui_motion_owner(ui, 8);
  QuorlValue args[2] = {int64_value(h), text("pulse")};
  call(2, args);
  EXPECT_EQ(engine_ui_effect_play(&record, nullptr), 1);
  EXPECT_EQ(record.result.payload.boolean, 1u);
  run_out();
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 8, &end), 1);
  EXPECT_STREQ(end.name, "pulse");
  // The effect was left to run to its end, and that is reported as reason 1.
  EXPECT_EQ(end.reason, 1);
  static const struct {
    const char *name;
    int64_t handle;
    const char *effect;
    const char *error;
  } cases[] = {
      {"unknown handle", 99, "pulse", "E_UI_HANDLE /test: unknown or released UI instance"},
      {"unknown effect", 1, "nope", "E_UI_EFFECT /test: no effect \"nope\" (fade-in"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlValue bad[2] = {int64_value(c.handle), text(c.effect)};
    call(2, bad);
    EXPECT_EQ(engine_ui_effect_play(&record, nullptr), 0);
    // Only the start is compared, because the list of effects follows the part quoted here.
    EXPECT_EQ(std::string(record.error).find(c.error), 0u) << record.error;
  }
}

TEST_F(EffectCalls, Glides) {
  engine_ui_motion_owner(ui, 3);
  QuorlValue in[4] = {int64_value(h), number(0), number(40), number(1)};
  call(4, in);
  ASSERT_EQ(engine_ui_glide(&record, 1), 1) << record.error;
  // The card is at the offset as soon as the call returns, before any tick, so it is not seen at
  // its resting place first. Points count downwards while the node's y goes up, hence the sign.
  EXPECT_DOUBLE_EQ(node().y, -40);  // 40 points down
  run_out();
  EXPECT_DOUBLE_EQ(node().y, 0);
  EngineUiMotionEnd end;
  ASSERT_EQ(engine_ui_motion_ended(ui, 3, &end), 1);
  EXPECT_STREQ(end.name, "glide-in");
  QuorlValue out[4] = {int64_value(h), number(-20), number(0), number(0.5)};
  call(4, out);
  ASSERT_EQ(engine_ui_glide(&record, 0), 1) << record.error;
  run_out();
  // Going out is the reverse: the card moves from its place to the offset and stays there.
  EXPECT_DOUBLE_EQ(node().x, -20);
  ASSERT_EQ(engine_ui_motion_ended(ui, 3, &end), 1);
  EXPECT_STREQ(end.name, "glide-out");
  EXPECT_EQ(instance_of(ui, h)->replay_kind, 0);  // glides are not replayed
  static const struct {
    const char *name;
    int64_t handle;
    double x, y, seconds;
    const char *code, *error;
  } cases[] = {
      {"unknown", 99, 0, 0, 1, "E_UI_HANDLE", "unknown or released UI instance"},
      {"offset 8193", 1, 8193, 0, 1, "E_UI_EFFECT", "a glide's offset is points within 8192"},
      {"NaN offset", 1, 0, NAN, 1, "E_UI_EFFECT", "a glide's offset is points within 8192"},
      {"61 seconds", 1, 0, 0, 61, "E_UI_EFFECT", "a glide takes 0..60 seconds"},
      {"negative seconds", 1, 0, 0, -1, "E_UI_EFFECT", "a glide takes 0..60 seconds"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlValue bad[4] = {int64_value(c.handle), number(c.x), number(c.y), number(c.seconds)};
    call(4, bad);
    EXPECT_EQ(engine_ui_glide(&record, 1), 0);
    EXPECT_NE(std::string(record.error).find(c.error), std::string::npos) << record.error;
    EXPECT_NE(std::string(record.error).find(c.code), std::string::npos) << record.error;
  }
  // None of the refused glides moved the card; it is still where the last accepted one left it.
  EXPECT_DOUBLE_EQ(node().x, -20);
}

}  // namespace
