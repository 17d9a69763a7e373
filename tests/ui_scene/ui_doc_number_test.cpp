// The number ui.* functions run from flows (fractional draws, one pose channel, part poses,
// sticks), part poses drawn with their components, and a document drawn without an instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ui_doc_flow.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_number_functions.h"
#include "ui_scene/engine_ui_poses.h"
#include "ui_scene/engine_ui_render.h"
#include "ui_scene/engine_ui_rows.h"

namespace {

using namespace uidoc;

// The order of the two panels matters: the face is component 0 and the hand component 1, and the
// tests pick the hand's parts out by that index. The hand is 10 wide and 40 tall at (10, 20), so
// its bottom middle is (15, 60).
const std::string kClock =
    panel_component("face", 0, 0, 100, 100) + "," + panel_component("hand", 10, 20, 10, 40);

// Fills the inherited function table from the scene's own ui, so every flow a test runs calls into
// the instance records the test then reads through instance_of.
class NumberFunctions : public SceneFlow {
 protected:
  void SetUp() override {
    SceneFlow::SetUp();
    // The engine call writes straight into this array, so it must have its full length before
    // data() is passed on.
    functions.resize(ENGINE_UI_NUMBER_FUNCTIONS);
    ASSERT_EQ(engine_ui_number_functions(ui, functions.data()), ENGINE_UI_NUMBER_FUNCTIONS);
  }
  // Sets one channel through a flow and returns "" or the run's error. The value stays text so
  // that literals such as -0.0 reach the flow compiler as written.
  std::string transform(EngineUiHandle h, const char *property, const char *value) {
    return run({invoke("ui.transform", {i64(h), str(property), num(value)}, "b")});
  }
  // The same for one named component of the instance; the pose is kept per component, so repeated
  // calls on one name add up.
  std::string part(EngineUiHandle h, const std::string &name, const char *property,
                   const char *value) {
    return run({invoke("ui.part", {i64(h), str(name), str(property), num(value)}, "b")});
  }
};

TEST_F(NumberFunctions, Tables) {
  static const char *const names[] = {"ui.show_at", "ui.transform", "ui.part", "ui.stick"};
  for (int i = 0; i < ENGINE_UI_NUMBER_FUNCTIONS; i++) {
    EXPECT_STREQ(functions[i].name, names[i]);
    EXPECT_EQ(functions[i].user_data, ui);
  }
  EXPECT_STREQ(functions[0].description, "Draw at fractional Y-down coordinates");
  // A backend without transforms gets a shorter table: only ui.show_at is written and the count is
  // 1. The zeroed array shows that the second entry was left untouched.
  EngineUiBackend table = draw_table(&backend);
  table.transforms = 0;
  make_scene(table);
  QuorlHostFunction out[ENGINE_UI_NUMBER_FUNCTIONS] = {};
  EXPECT_EQ(engine_ui_number_functions(ui, out), 1);
  EXPECT_STREQ(out[0].name, "ui.show_at");
  EXPECT_EQ(out[1].name, nullptr);
  EXPECT_EQ(engine_ui_number_functions(nullptr, out), 0);
  EXPECT_EQ(engine_ui_number_functions(ui, nullptr), 0);
}

TEST_F(NumberFunctions, ShowAtAndStick) {
  EngineUiHandle h = load(doc_of(kClock));
  ASSERT_EQ(run({invoke("ui.show_at", {i64(h), num("12.25"), num("7.5")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(instance_of(ui, h)->drawn_x, 12.25);
  EXPECT_EQ(instance_of(ui, h)->drawn_y, 7.5);
  // 1e300 is a finite number, so this is a range check on the coordinates and not just one for
  // infinities.
  EXPECT_EQ(run({invoke("ui.show_at", {i64(h), num("1e300"), num("0")}, "b")}),
            failure(0, "E_UI_RENDER", "invalid coordinates or missing transform backend"));
  // Only one instance was loaded, so the next handle belongs to nobody.
  EXPECT_EQ(run({invoke("ui.show_at", {i64(h + 1), num("0"), num("0")}, "b")}),
            failure(0, "E_UI_HANDLE", "unknown or released UI instance"));
  EXPECT_EQ(run({invoke("ui.stick", {i64(h), num("0"), num("100")}, "b")}),
            failure(0, "E_UI_STICK",
                    "it sticks against its parent's scroll: ui.parent it to ui.page() first"));
  // The instance still has no parent here, yet the range message comes back: the points are
  // checked before the parent is.
  EXPECT_EQ(run({invoke("ui.stick", {i64(h), num("0"), num("2000000")}, "b")}),
            failure(0, "E_UI_STICK", "from and to are points of the page's scroll"));
  // Equal ends mean no sticking at all, which is why this succeeds on an instance without a
  // parent.
  EXPECT_EQ(run({invoke("ui.stick", {i64(h), num("5"), num("5")}, "b")}), "");  // lets it go
  EXPECT_TRUE(flow.b());
}

TEST_F(NumberFunctions, TransformBounds) {
  EngineUiHandle h = load(doc_of(kClock));
  static const struct {
    const char *property, *value;
    bool accepted;
  } cases[] = {
      {"alpha", "1.5", false},   {"alpha", "-0.1", false},    {"alpha", "-0.0", true},
      {"opacity", "1", false},   {"x", "1000000", true},      {"x", "1000001", false},
      {"rotation", "-1000000", true}, {"scaleY", "-2", true},
  };
  // The cases share one instance and run in order, so accepted values pile up on it and the checks
  // after the loop see what all of them left behind.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.property) + " " + c.value);
    std::string got = transform(h, c.property, c.value);
    if (c.accepted) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(got, failure(0, "E_UI_TRANSFORM",
                             "invalid property/value or missing transform backend"));
    }
  }
  const EngineUiInstance *in = instance_of(ui, h);
  // One bit for each channel that was accepted: x, alpha, rotation and scaleY give 1 + 8 + 16 + 32
  // = 57. The refused "opacity" adds none.
  EXPECT_EQ(in->transform_mask, (1 << 0) | (1 << 3) | (1 << 4) | (1 << 5));
  // The refused 1000001 came after the accepted 1000000 and did not overwrite it.
  EXPECT_EQ(in->transform_base[0], 1000000);
  EXPECT_EQ(in->transform.scaleY, -2);
  EXPECT_EQ(run({invoke("ui.transform", {i64(0), str("x"), num("1")}, "b")}),
            failure(0, "E_UI_HANDLE", "unknown or released UI instance"));
}

TEST_F(NumberFunctions, TransformSettlesAtRest) {
  EngineUiHandle h = load(doc_of(kClock));
  ASSERT_EQ(transform(h, "x", "5"), "");
  EXPECT_EQ(instance_of(ui, h)->off_rest, 1);
  ASSERT_EQ(transform(h, "x", "0.0000005"), "");
  // A value this close to rest counts as rest: the drawn x becomes exactly 0 and off_rest is
  // cleared, while transform_base keeps the number that was written.
  const EngineUiInstance *in = instance_of(ui, h);
  EXPECT_EQ(in->off_rest, 0);
  EXPECT_EQ(in->transform.x, 0);  // snapped to exactly rest
  EXPECT_EQ(in->transform_base[0], 0.0000005);
}

// What the moved callback saw. The reason starts at -1 because 0 is a real reason, so reading 0
// later proves the callback set it.
struct Moved {
  int calls = 0;
  int reason = -1;
};

void on_moved(void *user, EngineUiHandle, int32_t reason) {
  Moved *m = static_cast<Moved *>(user);
  m->calls++;
  m->reason = reason;
}

TEST_F(NumberFunctions, TransformStopsARunningEffect) {
  EngineUiHandle h = load(doc_of(kClock));
  Moved moved;
  // Zeroed options leave everything but the callback at its default.
  EngineUiMotionOptions options = {};
  options.moved = on_moved;
  options.user = &moved;
  ASSERT_EQ(engine_ui_effect(ui, h, "breathe", nullptr, &options, err), 1) << err;
  // A short tick puts the effect under way before the flow writes to the same instance.
  ASSERT_EQ(engine_ui_tick(ui, 0.02), 1);
  ASSERT_EQ(engine_ui_motion_running(ui, h), 1);
  ASSERT_EQ(transform(h, "alpha", "0.25"), "");
  EXPECT_EQ(engine_ui_motion_running(ui, h), 0);
  // No tick lies between the write and this check, so the callback ran inside the ui.transform
  // call itself.
  EXPECT_EQ(moved.calls, 1);
  EXPECT_EQ(moved.reason, 0);  // stopped
  EXPECT_EQ(instance_of(ui, h)->transform.alpha, 0.25);
}

TEST_F(NumberFunctions, PartBoundsAndCapacity) {
  std::string many;
  // Builds p0 to p32, one component more than an instance may pose on its own, so the last can
  // test the limit.
  for (int i = 0; i < 33; i++) {
    if (i) many += ',';
    many += panel_component(numbered("p", i), i, 0, 1, 1);
  }
  EngineUiHandle h = load(doc_of(many));
  static const struct {
    const char *property, *value;
    bool accepted;
  } cases[] = {
      {"originX", "10", true},  {"originX", "10.5", false}, {"originY", "-10", true},
      {"x", "500", true},       {"alpha", "1.01", false},   {"alpha", "-0.0", true},
      {"scale", "1", false},    {"rotation", "1000001", false},
  };
  // All cases go to p0, whose accepted values share a single pose and so use up one place of the
  // 32.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.property) + " " + c.value);
    std::string got = part(h, "p0", c.property, c.value);
    if (c.accepted) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(got, failure(0, "E_UI_PART",
                             "a component's name and x, y (points, y up), rotation (degrees), "
                             "scaleX, scaleY, alpha (0..1), originX or originY (fractions of its "
                             "box, -10..10)"));
    }
  }
  // A name of 64 characters is refused; the exact message is left open.
  EXPECT_NE(part(h, std::string(64, 'n'), "x", "1"), "");
  // With p0 already posed, p1 to p31 bring the count to exactly 32.
  for (int i = 1; i < 32; i++) ASSERT_EQ(part(h, numbered("p", i), "y", "2"), "") << i;
  EXPECT_EQ(part(h, "p32", "y", "2"),
            failure(0, "E_UI_PART", "at most 32 components of an instance are posed on their own"));
  // The limit counts posed components, not calls: p31 already has its place and can still be
  // changed when p32 cannot be added.
  EXPECT_EQ(part(h, "p31", "rotation", "45"), "");
  // The slots read below are x at 0, y at 1, rotation at 2 and alpha at 5. Channels never set hold
  // their rest value, such as the 1 in slot 3.
  double pose[6];
  ASSERT_EQ(engine_ui_part_pose(ui, h, "p31", pose), 1);
  EXPECT_EQ(pose[1], 2);   // y from the earlier call stays
  EXPECT_EQ(pose[2], 45);
  EXPECT_EQ(pose[3], 1);
  EXPECT_EQ(engine_ui_part_pose(ui, h, "p32", pose), 0);  // never posed
  EXPECT_EQ(engine_ui_part_pose(ui, h, nullptr, pose), 0);
  ASSERT_EQ(engine_ui_part_pose(ui, h, "p0", pose), 1);
  EXPECT_EQ(pose[0], 500);
  // Compares equal because -0.0 == 0 in floating point, so the sign is not tested.
  EXPECT_EQ(pose[5], 0);  // alpha -0.0
}

TEST_F(NumberFunctions, PartNeedsATopLevelComponent) {
  EngineUiHandle h = load(doc_of(
      "{\"type\":\"group\",\"name\":\"lid\",\"x\":0,\"y\":0,\"width\":40,\"height\":20,"
      "\"document\":" + doc_of(panel_component("knob", 0, 0, 5, 5), "", 40, 20) + "}"));
  ASSERT_EQ(part(h, "lid", "rotation", "10"), "");  // a group moves whole
  // The knob belongs to the document nested in the lid, and names are looked up only among the
  // outer document's own components.
  EXPECT_EQ(part(h, "knob", "x", "1"),
            failure(0, "E_UI_PART",
                    "no component named \"knob\" among the document's own (a group's part is "
                    "drawn with its group)"));
  // Only the lid has a pose; the refused knob left none behind.
  EXPECT_EQ(instance_of(ui, h)->pose_count, 1);
  // From here the scene's backend has no transforms, and the engine function is called directly
  // instead of through a flow.
  EngineUiBackend table = draw_table(&backend);
  table.transforms = 0;
  make_scene(table);
  EngineUiHandle flat = load(doc_of(kClock));
  EXPECT_EQ(engine_ui_part(ui, flat, "hand", "x", err, 1), 0);
  EXPECT_STREQ(err, "the backend draws no poses");
  // An unknown handle is reported ahead of the missing backend support, so the handle is checked
  // first.
  EXPECT_EQ(engine_ui_part(ui, flat + 1, "hand", "x", err, 1), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
}

TEST_F(NumberFunctions, PosedPartsAreDrawnPosed) {
  EngineUiHandle h = load(doc_of(kClock));
  // The poses are set before ui.show_at in the same flow, so the one draw at the end already uses
  // them.
  ASSERT_EQ(run({invoke("ui.part", {i64(h), str("hand"), str("originY"), num("1")}, "b"),
                 invoke("ui.part", {i64(h), str("hand"), str("rotation"), num("90")}, "b2"),
                 invoke("ui.part", {i64(h), str("hand"), str("alpha"), num("0.5")}, "b3"),
                 invoke("ui.show_at", {i64(h), num("0"), num("0")}, "b")}),
            "");
  const EngineUiInstance *in = instance_of(ui, h);
  std::vector<DrawCall> draws = calls_of(backend, "picture");
  // One picture call per rendered part, in the same order, which is what lets the loop pair
  // draws[i] with parts[i].
  ASSERT_EQ(draws.size(), in->part_count);
  bool posed = false;
  for (size_t i = 0; i < draws.size(); i++) {
    const EngineUiRenderedPart &p = in->parts[i];
    const DrawCall &d = draws[i];
    SCOPED_TRACE(p.component);
    ASSERT_TRUE(d.has_transform);  // every part is transformed once the instance has poses
    // The face was never posed, so it must come out with an identity transform.
    if (p.component != 1) {
      EXPECT_EQ(d.transform.rotation, 0);
      EXPECT_EQ(d.transform.alpha, 1);
      EXPECT_NEAR(d.transform.x, 0, 1e-9);
      continue;
    }
    posed = true;
    // The hand turns a quarter clockwise about its bottom middle (15, 60).
    double cx = p.x + p.width / 2.0, cy = p.y + p.height / 2.0;
    // With y down, a quarter turn clockwise takes an offset (dx, dy) from the pivot to (-dy, dx).
    // A part centred at (15, 40) has offset (0, -20) and lands at (35, 60).
    double tx = 15 - (cy - 60), ty = 60 + (cx - 15);
    EXPECT_NEAR(d.transform.x, tx - cx, 1e-9);
    // The transform's y points up while part coordinates point down, hence the minus. In that
    // example the centre moves by 20 in x and -20 in y.
    EXPECT_NEAR(d.transform.y, -(ty - cy), 1e-9);
    EXPECT_EQ(d.transform.rotation, 90);
    EXPECT_EQ(d.transform.alpha, 0.5);
  }
  // Without this the test would pass even if no part of the hand had been drawn.
  EXPECT_TRUE(posed);
}

TEST_F(NumberFunctions, PoseOfARemovedComponentIsDropped) {
  // The components start as item 0, face 1 and hand 2, so removing the item shifts the hand's
  // index.
  EngineUiHandle h = load(doc_of(panel_component("item", 0, 0, 10, 10) + "," + kClock));
  ASSERT_EQ(part(h, "item", "x", "3"), "");
  ASSERT_EQ(part(h, "hand", "x", "4"), "");
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  // The rows call takes the prototype out of the components.
  ASSERT_EQ(engine_ui_rows(ui, h, "item", nullptr, 0, err), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  const EngineUiInstance *in = instance_of(ui, h);
  // Two poses were set and one is left: the item's went with its component, and the hand's was
  // matched by name and moved from index 2 to 1.
  ASSERT_EQ(in->pose_count, 1);
  EXPECT_STREQ(in->part_poses[0].name, "hand");
  EXPECT_EQ(in->part_poses[0].index, 1);  // found again where it now stands
  double pose[6];
  EXPECT_EQ(engine_ui_part_pose(ui, h, "item", pose), 0);
}

// ui.document's road: a record that is none of the slots, loaded, drawn once and cleared.
TEST_F(NumberFunctions, DocumentDrawnWithoutAnInstance) {
  EngineUiHandle h = load(doc_of(kClock));
  engine_ui_begin_frame(ui);
  // Zeroed memory leaves the handle at 0, which is how the backend later sees this drawing as
  // belonging to no instance.
  EngineUiInstance *temporary = static_cast<EngineUiInstance *>(calloc(1, sizeof(EngineUiInstance)));
  ASSERT_NE(temporary, nullptr);
  // The lengths include the terminating zero: 6 + 1 for the state and 9 + 1 for the name.
  memcpy(temporary->state, "normal", 7);
  memcpy(temporary->name, "card.json", 10);
  temporary->document = engine_ui_load_document(ui, "ui/card.json", doc_of(kClock).c_str(), err);
  ASSERT_NE(temporary->document, nullptr) << err;
  // The loader returns only the text, so the record's length has to be filled in by hand before
  // rendering.
  temporary->document_length = strlen(temporary->document);
  ASSERT_EQ(engine_ui_render(ui, temporary, err, 5, 5), 1) << err;
  // Clearing releases what the record holds and must come before free, which gives back only the
  // record itself.
  engine_ui_clear_instance(ui, temporary);
  free(temporary);
  // Rendering a loose record must not enter it in the frame's list of drawn instances.
  EXPECT_EQ(ui->drawn_count, 0);
  ASSERT_EQ(backend.drawn.size(), 1u);
  EXPECT_EQ(backend.drawn[0].handle, 0);  // what it drew is closed off as no instance's
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  // Room for four, so a result of 1 is the real number of drawn instances and not the array's
  // limit.
  EngineUiHandle drawn[4] = {};
  ASSERT_EQ(engine_ui_drawn(ui, drawn, 4), 1);
  EXPECT_EQ(drawn[0], h);
  EXPECT_EQ(backend.drawn.back().handle, h);
}

}  // namespace
