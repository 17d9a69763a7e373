// Following world anchors through a fake anchors hook and keep-clear hook: the anchor ui.*
// functions from flows, the placement (view margin, keep-clear boxes, earlier followers, follow
// scale), unseen anchors, tails and the keep-clear boxes a scene reports.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "ui_doc_flow.h"
#include "ui_scene/engine_ui_anchors.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_number_functions.h"
#include "ui_scene/engine_ui_poses.h"
#include "ui_scene/engine_ui_render.h"

namespace {

using namespace uidoc;

// One answer for the anchors hook. The point is in the view's own units, metre is how many of
// those units one metre covers at that depth, and seen is handed back as the hook's result.
struct Anchor {
  double x, y, metre;
  int seen;
};

// The world a scene is drawn over: anchors by name, the view, the host's keep-clear boxes.
struct World {
  // Tests edit these entries between frames to move, hide or bring closer an anchor that is
  // already being followed.
  std::map<std::string, Anchor> anchors;
  double view[2] = {400, 300};
  std::vector<EngineUiKeepClearBox> clear;
  int asked = 0;  // anchor lookups, the view's own not counted
};

// Answers both questions the scene asks: where an anchor is and how large the view is. The view is
// written before any return, so it reaches the caller even for a name that is missing or empty.
int anchors_hook(void *user, const char *anchor, double point[3], double view[2]) {
  World *w = static_cast<World *>(user);
  view[0] = w->view[0];
  view[1] = w->view[1];
  // An empty name asks for the view alone. It returns before the counter, so reading the view does
  // not disturb the tests that count placements.
  if (!anchor[0]) return 0;
  // Counted before the lookup, so a name that is not in the map counts as a question too.
  w->asked++;
  auto found = w->anchors.find(anchor);
  if (found == w->anchors.end()) return 0;
  point[0] = found->second.x;
  point[1] = found->second.y;
  point[2] = found->second.metre;
  // The point is filled in even for an unseen anchor, so the result alone tells the scene whether
  // it may use it.
  return found->second.seen;
}

// Copies at most max boxes and returns how many were written, not how many the world holds; those
// past max are dropped.
int keep_clear_hook(void *user, EngineUiKeepClearBox boxes[], int max) {
  World *w = static_cast<World *>(user);
  int n = 0;
  for (const EngineUiKeepClearBox &b : w->clear)
    if (n < max) boxes[n++] = b;
  return n;
}

// One 40 by 20 panel filling its whole document. Following with the point (0.5, 1) therefore puts
// its top left corner 20 left of the anchor and 20 above it, the sum behind most positions below.
const std::string kBubble = doc_of(panel_component("b", 0, 0, 40, 20), "", 40, 20);
// A bubble whose tail, drawn pointing down from under the body, comes first.
const std::string kTailed =
    doc_of(panel_component("tail", 15, 30, 10, 10) + "," + panel_component("body", 0, 0, 40, 32) +
               "," + panel_component("seam", 12, 28, 16, 6),
           "", 40, 40);

// A flow fixture with the fake world hooked in. googletest builds a new fixture for each test, so
// anchors, view and counter start fresh; the keep-clear hook is left to the one test that needs
// it.
class Anchors : public SceneFlow {
 protected:
  void SetUp() override {
    SceneFlow::SetUp();
    // The hook has to be set before the table is asked for, because a scene without one hands out
    // no anchor functions.
    engine_ui_set_anchors(ui, anchors_hook, &world);
    functions.resize(ENGINE_UI_ANCHOR_FUNCTIONS);
    ASSERT_EQ(engine_ui_anchor_functions(ui, functions.data()), ENGINE_UI_ANCHOR_FUNCTIONS);
    QuorlHostFunction numbers[ENGINE_UI_NUMBER_FUNCTIONS];
    int n = engine_ui_number_functions(ui, numbers);
    // The number functions go behind the anchor ones, so flows can also call ui.transform while
    // the first entries keep the indices OnlyOverAWorld checks.
    functions.insert(functions.end(), numbers, numbers + n);
    engine_ui_begin_frame(ui);
  }
  // Loads doc and makes it follow anchor with point (x, y) through the flow.
  EngineUiHandle follower(const std::string &doc, const char *anchor, const char *x,
                          const char *y, const char *name = "ui/bubble.json") {
    EngineUiHandle h = load(doc, name);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. A refused follow is reported and the handle still comes back.
    EXPECT_EQ(run({invoke("ui.follow", {i64(h), str(anchor), num(x), num(y)}, "b")}), "");
    return h;
  }
  EngineUiInstance *at(EngineUiHandle h) { return instance_of(ui, h); }
  // Compares the stored bubble box with what engine_ui_position reports, so the two cannot drift
  // apart. A fatal failure here leaves only this helper, not the calling test.
  void expect_bubble(EngineUiHandle h, double x, double y) {
    EXPECT_NEAR(at(h)->bubble[0], x, 1e-9);
    EXPECT_NEAR(at(h)->bubble[1], y, 1e-9);
    double px = 0, py = 0;
    ASSERT_EQ(engine_ui_position(ui, h, &px, &py), 1);
    EXPECT_NEAR(px, x, 1e-9);
    EXPECT_NEAR(py, y, 1e-9);
  }
  World world;
};

TEST_F(Anchors, OnlyOverAWorld) {
  static const char *const names[] = {"ui.follow",  "ui.seen",          "ui.view",
                                      "ui.keep_clear", "ui.follow_scale", "ui.follow_tail"};
  // The order of the table is pinned as well as its names, and each entry carries the scene as its
  // user data.
  for (int i = 0; i < ENGINE_UI_ANCHOR_FUNCTIONS; i++) {
    EXPECT_STREQ(functions[i].name, names[i]);
    EXPECT_EQ(functions[i].user_data, ui);
  }
  world.anchors["hero"] = {100, 100, 100, 1};
  EngineUiHandle h = follower(kBubble, "hero", "0.5", "1");
  // The user pointer is passed along with the null hook on purpose: the scene must drop it too, as
  // the check of anchors_user shows.
  engine_ui_set_anchors(ui, nullptr, &world);
  QuorlHostFunction out[ENGINE_UI_ANCHOR_FUNCTIONS];
  EXPECT_EQ(engine_ui_anchor_functions(ui, out), 0);
  EXPECT_EQ(ui->anchors_user, nullptr);
  // A new follow is refused with a message once the hook is gone, whereas the follow made earlier
  // only stops drawing.
  EXPECT_EQ(engine_ui_follow(ui, h, "hero", err, 0.5, 1), 0);
  EXPECT_STREQ(err, "this scene is drawn over no world: nothing to follow");
  // Followed before the hook went: not drawn, and the show still succeeds.
  EXPECT_EQ(engine_ui_show_placed(ui, h, err), 1) << err;
  EXPECT_TRUE(backend.calls.empty());
  EXPECT_EQ(engine_ui_following(ui, h), 0);
  double view[2] = {1, 1};
  EXPECT_EQ(engine_ui_view(ui, view), 0);
}

// Tries each limit of ui.follow from just outside, then from exactly on it. run returns an empty
// string for a flow that succeeds and the failure text otherwise.
TEST_F(Anchors, FollowRefusals) {
  EngineUiHandle h = load(kBubble);
  static const struct {
    const char *name;
    std::string anchor;
    const char *x, *y, *message;
  } cases[] = {
      {"64-byte anchor", std::string(64, 'a'), "0", "0", "an anchor is a name of at most 63 bytes"},
      {"x past 4", "hero", "4.5", "0", "the point on the anchor is fractions of the instance's size, -4..4"},
      {"y past -4", "hero", "0", "-4.01", "the point on the anchor is fractions of the instance's size, -4..4"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run({invoke("ui.follow", {i64(h), str(c.anchor), num(c.x), num(c.y)}, "b")}),
              failure(0, "E_UI_FOLLOW", c.message));
    // A refused follow must leave nothing half set: the instance still has no anchor, so the next
    // case starts from the same state.
    EXPECT_STREQ(at(h)->anchor, "");
  }
  // The limits themselves are allowed: 63 bytes of name, and 4 and -4 as fractions.
  EXPECT_EQ(run({invoke("ui.follow", {i64(h), str(std::string(63, 'a')), num("4"), num("-4")}, "b")}), "");
  // h is the only instance loaded, so the handle after it belongs to nobody.
  EXPECT_EQ(run({invoke("ui.seen", {i64(h + 1)}, "b")}),
            failure(0, "E_UI_HANDLE", "unknown or released UI instance"));
  EXPECT_EQ(run({invoke("ui.view", {str("depth")}, "x")}),
            failure(0, "E_UI_FOLLOW", "ui.view takes \"width\" or \"height\""));
}

TEST_F(Anchors, LandsOnTheAnchorInsideTheView) {
  // For hero the corner is 100 - 0.5 * 40 = 80 across and 200 - 1 * 20 = 180 down. For edge the
  // same sum gives -15 both ways, which the view margin lifts to 8.
  world.anchors["hero"] = {100, 200, 100, 1};
  world.anchors["edge"] = {5, 5, 100, 1};
  EngineUiHandle h = follower(kBubble, "hero", "0.5", "1");
  EngineUiHandle e = follower(kBubble, "edge", "0.5", "1", "ui/edge.json");
  ASSERT_EQ(engine_ui_draw_scene(ui, err), 1) << err;
  expect_bubble(h, 80, 180);  // its bottom middle on the anchor
  expect_bubble(e, 8, 8);     // kept 8 points inside the view
  // The place it was drawn at is recorded as well, and it agrees with the bubble box.
  EXPECT_EQ(at(h)->drawn_x, 80);
  EXPECT_EQ(at(h)->drawn_y, 180);
  ASSERT_EQ(run({invoke("ui.seen", {i64(h)}, "b"), invoke("ui.view", {str("height")}, "x")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(flow.x(), 300);
  // Placed once a frame, however often it is drawn.
  int asked = world.asked;
  ASSERT_EQ(engine_ui_show_placed(ui, h, err), 1);
  EXPECT_EQ(world.asked, asked);
  engine_ui_begin_frame(ui);
  // Only h is shown in this frame, so one lookup is added; the edge bubble is not drawn and asks
  // for nothing.
  ASSERT_EQ(engine_ui_show_placed(ui, h, err), 1);
  EXPECT_EQ(world.asked, asked + 1);
  // A new hook places again in the same frame.
  engine_ui_set_anchors(ui, anchors_hook, &world);
  // No new frame has begun, so the extra lookup comes from setting the hook, which throws away the
  // placement made under the old one.
  ASSERT_EQ(engine_ui_show_placed(ui, h, err), 1);
  EXPECT_EQ(world.asked, asked + 2);
  // Stopping: the instance draws where its place puts it.
  ASSERT_EQ(run({invoke("ui.follow", {i64(h), str(""), num("0"), num("0")}, "b")}), "");
  EXPECT_EQ(at(h)->seen, 0);
  EXPECT_EQ(engine_ui_following(ui, h), 0);
}

// A view with a side of 0 counts as no view yet. ui.view then gives 0 for either side and raises
// no error, so a flow can run before the host knows its size.
TEST_F(Anchors, TheViewBeforeTheHostHasOne) {
  world.view[0] = world.view[1] = 0;
  ASSERT_EQ(run({invoke("ui.view", {str("height")}, "x")}), "");
  EXPECT_EQ(flow.x(), 0);
  world.view[0] = 320;
  ASSERT_EQ(run({invoke("ui.view", {str("width")}, "x")}), "");
  EXPECT_EQ(flow.x(), 0);  // both sides must be there
}

TEST_F(Anchors, UnseenAnchorsHideTheirTree) {
  // Two ways to be unseen: the hook says so for behind, while lost is reported as seen but has a
  // coordinate that is not a number.
  world.anchors["behind"] = {100, 100, 100, 0};
  world.anchors["lost"] = {NAN, 100, 100, 1};
  EngineUiHandle h = follower(kBubble, "behind", "0.5", "1");
  EngineUiHandle lost = follower(kBubble, "lost", "0.5", "1", "ui/lost.json");
  EngineUiHandle child = load(kBubble, "ui/child.json");
  ASSERT_EQ(engine_ui_place(ui, child, err, 5, 5), 1);
  // The child has a place of its own and follows nothing, so only its parent can keep it from
  // being drawn.
  ASSERT_EQ(engine_ui_parent(ui, child, h, err), 1) << err;
  // Hiding is not a failure: the draw succeeds, and neither tree sends a call to the backend.
  ASSERT_EQ(engine_ui_draw_scene(ui, err), 1) << err;
  EXPECT_TRUE(backend.calls.empty());
  EXPECT_EQ(at(h)->drawn_frame, 0u);
  ASSERT_EQ(run({invoke("ui.seen", {i64(h)}, "b"), invoke("ui.seen", {i64(lost)}, "b2")}), "");
  EXPECT_FALSE(flow.b());
  EXPECT_FALSE(flow.b("b2"));
  // Drawn at a point it is still not hit while its anchor is unseen.
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1);
  EXPECT_EQ(engine_ui_hit(ui, 10, 10), 0);
  double x, y, w, hh;
  EXPECT_EQ(engine_ui_bounds(ui, h, &x, &y, &w, &hh), 0);
  world.anchors["behind"].seen = 1;
  engine_ui_begin_frame(ui);
  ASSERT_EQ(engine_ui_draw_scene(ui, err), 1) << err;
  // The bubble now lies at (80, 80) and the child, placed at (5, 5) within it, begins at (85, 85).
  // The point (82, 82) therefore touches the parent alone.
  EXPECT_EQ(engine_ui_hit(ui, 82, 82), h);  // its child lies over the rest
  EXPECT_EQ(engine_ui_was_drawn(ui, child), 1);
}

TEST_F(Anchors, KeepsClearOfTheHostsBoxes) {
  engine_ui_set_keep_clear(ui, keep_clear_hook, &world);
  world.anchors["hero"] = {200, 200, 100, 1};
  // The box reaches from 150 to 190 down the view, and the bubble's own spot, 180 to 200, runs
  // into it. Clearing it upwards gives 150 - 6 - 20 = 124.
  world.clear.push_back({150, 150, 100, 40});
  EngineUiHandle h = follower(kBubble, "hero", "0.5", "1");
  ASSERT_EQ(engine_ui_show_placed(ui, h, err), 1) << err;
  // Below the box is the speaker's body; above it, 6 points away, is nearest.
  expect_bubble(h, 180, 124);
  // Boxes everywhere: the least weighted overlap wins.
  world.clear = {{0, 0, 400, 300}};
  engine_ui_begin_frame(ui);
  ASSERT_EQ(engine_ui_show_placed(ui, h, err), 1) << err;
  EXPECT_EQ(at(h)->seen, 1);
  EXPECT_EQ(at(h)->bubble[2], 40);
}

// Both bubbles want the same spot. The first takes it at 180, and the second goes above with the
// usual gap: 180 - 6 - 20 = 154.
TEST_F(Anchors, LaterFollowersAvoidEarlierOnes) {
  world.anchors["hero"] = {200, 200, 100, 1};
  EngineUiHandle first = follower(kBubble, "hero", "0.5", "1");
  EngineUiHandle second = follower(kBubble, "hero", "0.5", "1", "ui/second.json");
  ASSERT_EQ(engine_ui_draw_scene(ui, err), 1) << err;
  expect_bubble(first, 180, 180);
  expect_bubble(second, 180, 154);  // over the first bubble, 6 points apart
  // The speaker's body box is kept on the instance; with a metre of 100 it starts 30 left of the
  // anchor and its last value is 85.
  EXPECT_EQ(at(first)->anchor_body[0], 170);
  EXPECT_EQ(at(first)->anchor_body[3], 85);
}

TEST_F(Anchors, FollowScale) {
  world.anchors["hero"] = {200, 200, 100, 1};
  EngineUiHandle h = follower(kBubble, "hero", "0.5", "1");
  static const struct {
    const char *points, *smallest;
  } refused[] = {{"-1", "1"}, {"10001", "1"}, {"0", "0"}, {"0", "1.5"}, {"0", "-0.0"}};
  for (const auto &c : refused) {
    SCOPED_TRACE(std::string(c.points) + " " + c.smallest);
    EXPECT_EQ(run({invoke("ui.follow_scale", {i64(h), num(c.points), num(c.smallest)}, "b")}),
              failure(0, "E_UI_FOLLOW",
                      "follow_scale takes points 0..10000 and a smallest fraction in (0, 1]"));
  }
  static const struct {
    double metre, expected;
  } cases[] = {{100, 0.6}, {150, 0.75}, {300, 1}};
  ASSERT_EQ(run({invoke("ui.follow_scale", {i64(h), num("200"), num("0.6")}, "b")}), "");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.metre);
    world.anchors["hero"].metre = c.metre;
    // Placement happens once a frame, so without a new frame the changed metre would not be read.
    engine_ui_begin_frame(ui);
    ASSERT_EQ(engine_ui_show_placed(ui, h, err), 1) << err;
    EXPECT_DOUBLE_EQ(at(h)->transform.scaleX, c.expected);
    EXPECT_DOUBLE_EQ(at(h)->bubble[2], 40 * c.expected);
  }
  // On top of the scale the flow holds.
  ASSERT_EQ(run({invoke("ui.transform", {i64(h), str("scaleY"), num("2")}, "b")}), "");
  world.anchors["hero"].metre = 150;
  engine_ui_begin_frame(ui);
  ASSERT_EQ(engine_ui_show_placed(ui, h, err), 1) << err;
  EXPECT_DOUBLE_EQ(at(h)->transform.scaleY, 1.5);
  // 0 points: full size at once, the flow's scale kept.
  ASSERT_EQ(run({invoke("ui.follow_scale", {i64(h), num("0"), num("1")}, "b")}), "");
  // No frame is begun and nothing is shown before these checks, so ui.follow_scale itself puts the
  // scales back.
  EXPECT_EQ(at(h)->transform.scaleX, 1);
  EXPECT_EQ(at(h)->transform.scaleY, 2);
}

TEST_F(Anchors, TailPointsAtTheSpeaker) {
  world.anchors["hero"] = {200, 200, 100, 1};
  EngineUiHandle h = load(kTailed);
  EXPECT_EQ(run({invoke("ui.follow_tail", {i64(h), str("tail"), str(""), str("")}, "b")}),
            failure(0, "E_UI_FOLLOW", "follow_tail names the body the tail stands on"));
  EXPECT_EQ(run({invoke("ui.follow_tail", {i64(h), str("tail"), str(std::string(64, 'b')), str("")}, "b")}),
            failure(0, "E_UI_FOLLOW", "a component's name is under 64 bytes"));
  EXPECT_EQ(run({invoke("ui.follow_tail", {i64(h), str("tail"), str("nobody"), str("")}, "b")}),
            failure(0, "E_UI_FOLLOW",
                    "no component named \"nobody\" among the document's own (a group's part is "
                    "drawn with its group)"));
  // After three refusals no tail is set, so a bad body name does not leave a tail without a body.
  EXPECT_STREQ(at(h)->tail, "");
  ASSERT_EQ(run({invoke("ui.follow_tail", {i64(h), str("tail"), str("body"), str("seam")}, "b")}), "");
  static const struct {
    const char *name, *x, *y;
    double pose_x, pose_y, rotation, alpha;
  } cases[] = {
      // Straight below: unturned, its root on the body's bottom less the inset (2 points).
      {"below", "0.5", "1", 0, 0, 0, 1},
      // Level with the root on the right: turned a quarter anticlockwise.
      {"right", "1.5", "0.4", 18, 14, -90, 1},
      // Inside the body's box: hidden.
      {"inside", "0.5", "0.5", 18, 14, -90, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Following again with another point also places again, so the cases need no new frame between
    // them.
    ASSERT_EQ(run({invoke("ui.follow", {i64(h), str("hero"), num(c.x), num(c.y)}, "b")}), "");
    ASSERT_EQ(engine_ui_show_placed(ui, h, err), 1) << err;
    double pose[6];
    ASSERT_EQ(engine_ui_part_pose(ui, h, "tail", pose), 1);
    EXPECT_NEAR(pose[0], c.pose_x, 1e-9);
    EXPECT_NEAR(pose[1], c.pose_y, 1e-9);
    EXPECT_NEAR(pose[2], c.rotation, 1e-9);
    EXPECT_EQ(pose[5], c.alpha);
    // The seam moves and turns with the tail, about the same point.
    double seam[6];
    ASSERT_EQ(engine_ui_part_pose(ui, h, "seam", seam), 1);
    // Entries 3 and 4 stay at 1 on the seam whatever they are on the tail; the other four are the
    // same.
    for (int i = 0; i < 6; i++) EXPECT_EQ(seam[i], i == 3 || i == 4 ? 1 : pose[i]) << i;
    const EngineUiPartPose *own = engine_ui_pose_named(at(h), "seam");
    // The seam turns about the tail's root, given in fractions of its own box: (20 - 12) / 16 =
    // 0.5 across and (30 - 28) / 6 down.
    EXPECT_EQ(own->origin_x, 0.5);
    EXPECT_DOUBLE_EQ(own->origin_y, 2.0 / 6);
  }
  // An empty tail stops and puts the tail's pose back.
  ASSERT_EQ(run({invoke("ui.follow_tail", {i64(h), str(""), str(""), str("")}, "b")}), "");
  EXPECT_STREQ(at(h)->body, "");
  double pose[6];
  ASSERT_EQ(engine_ui_part_pose(ui, h, "tail", pose), 1);
  const double rest[6] = {0, 0, 0, 1, 1, 1};
  for (int i = 0; i < 6; i++) EXPECT_EQ(pose[i], rest[i]) << i;
  // The seam was moved along with the tail, so it has to be put back with it.
  ASSERT_EQ(engine_ui_part_pose(ui, h, "seam", pose), 1);
  for (int i = 0; i < 6; i++) EXPECT_EQ(pose[i], rest[i]) << i;
}

// An instance can ask to be kept clear through its document or through ui.keep_clear. One that
// follows an anchor is left out even when its document asks.
TEST_F(Anchors, KeepClearBoxes) {
  world.anchors["hero"] = {200, 200, 100, 1};
  EngineUiHandle card =
      load(doc_of(panel_component("c", 0, 0, 50, 30), "\"keepClear\":true", 50, 30));
  EngineUiHandle plain = load(kBubble, "ui/plain.json");
  EngineUiHandle follows =
      follower(doc_of(panel_component("c", 0, 0, 50, 30), "\"keepClear\":true", 50, 30), "hero",
               "0.5", "1", "ui/follows.json");
  EXPECT_EQ(at(card)->keep_clear, 1);
  ASSERT_EQ(run({invoke("ui.keep_clear", {i64(plain), boolean(true)}, "b")}), "");
  EXPECT_EQ(at(plain)->keep_clear, 1);
  // The reported box includes the flow's offset: shown at 10 and moved by 4, the card is listed at
  // 14.
  ASSERT_EQ(run({invoke("ui.transform", {i64(card), str("x"), num("4")}, "b")}), "");
  ASSERT_EQ(engine_ui_show(ui, card, err, 10, 20), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, plain, err, 100, 20), 1) << err;
  ASSERT_EQ(engine_ui_show_placed(ui, follows, err), 1) << err;
  EngineUiKeepClearBox boxes[4] = {};
  ASSERT_EQ(engine_ui_keep_clear_boxes(ui, boxes, 4), 2);  // the follower is none
  EXPECT_EQ(boxes[0].x, 14);
  EXPECT_EQ(boxes[0].y, 20);
  EXPECT_EQ(boxes[0].width, 50);
  EXPECT_EQ(boxes[0].height, 30);
  // The result is what was written, never more than max, and a max of 0 is allowed.
  EXPECT_EQ(engine_ui_keep_clear_boxes(ui, boxes, 1), 1);
  EXPECT_EQ(engine_ui_keep_clear_boxes(ui, boxes, 0), 0);
  // Drawn last frame still counts, two frames ago no more.
  engine_ui_begin_frame(ui);
  // Only plain is drawn again. The card lives on its drawing from the frame before and falls out
  // when the next frame begins, leaving plain first in the list.
  ASSERT_EQ(engine_ui_show(ui, plain, err, 100, 20), 1) << err;
  EXPECT_EQ(engine_ui_keep_clear_boxes(ui, boxes, 4), 2);
  engine_ui_begin_frame(ui);
  EXPECT_EQ(engine_ui_keep_clear_boxes(ui, boxes, 4), 1);
  EXPECT_EQ(boxes[0].x, 100);
  // Turning the flag off works at once, although plain was drawn recently enough to count.
  ASSERT_EQ(run({invoke("ui.keep_clear", {i64(plain), boolean(false)}, "b")}), "");
  EXPECT_EQ(engine_ui_keep_clear_boxes(ui, boxes, 4), 0);
}

}  // namespace
