// The page and the clocks: ui.scroll_to clamped and told after the run, the bar's size and place,
// eased and following scrolls stepped by hand, motion off, ui.page_height and ui.page_lock, ui.pass
// outside an offer, and the process-wide clock holds.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "packages/engine_time.h"
#include "packages/engine_ui_packages_page_internal.h"
#include "tests/packages/layers_fixture.h"
#include "ui_scene/engine_ui_load.h"

namespace {

using layers::Spec;
using pk::call;
using pk::on;
using pk::ref;
using pk::text;

// Stands for no value: a lookup that writes nothing leaves a coordinate no expectation can equal,
// and handing it to the clock hold releases a clock.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Event words arrive as text, so the expression parses an int64 and then widens it to a number.
// Fractions therefore have to be scaled into whole units first, as the milliseconds of `go` are.
std::string whole(const char *v) { return call("convert.number", {call("convert.parse_int64", {ref(v)})}); }

// A flow over a page that hears "scroll" and acts on events with numbers in their words:
// go (y, milliseconds), height (points), lock ("1" or "0"), clock; it keeps what they answered.
Spec PageSpec(int canvas, int page) {
  Spec s;
  s.height = canvas;
  s.page = page;
  s.hears = {"scroll"};
  s.state = R"(,"ok","wall","zone","root","y","passed")";
  s.vars = pk::var("ok", "bool", "false") + pk::var("wall", "number", "0") + pk::var("zone", "number", "0") +
           pk::var("root", "int64", "0") + pk::var("y", "number", "0") + pk::var("passed", "bool", "false");
  // Steps wrapped in `on` run for their own event, while the last two run in every run and come
  // after them. A `scroll` run therefore refreshes `y` although no step names that event.
  s.steps = {
      on("go", pk::invoke("ui.scroll_to", {whole("subject"), call("number.div", {whole("item"), pk::number("1000")})},
                          "ok")),
      on("height", pk::invoke("ui.page_height", {whole("subject")}, "ok")),
      on("lock", pk::invoke("ui.page_lock", {call("compare.eq", {ref("subject"), text("1")})}, "ok")),
      on("clock", pk::invoke("clock.wall", {}, "wall") + "," + pk::invoke("clock.zone", {}, "zone")),
      on("update", pk::invoke("ui.pass", {}, "passed")),
      pk::invoke("ui.page", {}, "root"),
      pk::invoke("ui.scroll_y", {}, "y"),
  };
  return s;
}

// Drives the flow of PageSpec by events and steps its page by hand, so scroll positions depend on
// the seconds given here and not on real time.
class Page : public layers::Layers {
 protected:
  // The result says whether the run went through, not whether the page function accepted its
  // arguments. A refused scroll still gives 1 here, which is why the tests read Ok separately.
  int Do(int64_t id, const char *event, const char *subject, const char *item = "") {
    return engine_ui_package_event_words(packages_, id, event, subject, item, err_);
  }
  // Reads the last answer stored by `go`, `height` or `lock`. The `scroll` run that may follow
  // them does not write `ok`, so the answer is still there afterwards.
  bool Ok(int64_t id) { return Read(id, "ok").payload.boolean != 0; }
  int Step(int64_t id, double dt) { return engine_ui_packages_page_step(L(id), dt, err_); }
  // Where the scene has an instance, in scene points.
  std::pair<double, double> At(int64_t handle) {
    double x = NaN, y = NaN;
    EXPECT_EQ(engine_ui_position(ui_, handle, &x, &y), 1);
    return {x, y};
  }
};

// The furthest offset is page height less canvas height, 1000 - 600 = 400, so a request for 900
// stops at 400.
TEST_F(Page, ScrollToIsClampedAndToldAfterTheRun) {
  int64_t id = Layer("a", PageSpec(600, 1000));
  EngineUiLayer *layer = L(id);
  ASSERT_NE(layer->page_root, 0);
  EXPECT_EQ(Int(id, "root"), layer->page_root);
  ASSERT_EQ(Do(id, "go", "900", "0"), 1) << err_;
  EXPECT_TRUE(Ok(id));
  EXPECT_EQ(layer->page_offset, 400);
  // The log shows two runs in order: the offset has changed by the end of `go`, but `scroll` is
  // told only once that run is over. That second run is what brings `y` up to 400.
  EXPECT_EQ(Take(id), "go:900:0:0;scroll:::0;");
  EXPECT_EQ(Read(id, "y").payload.number, 400);
  EXPECT_EQ(At(layer->page_root).second, -400);
  static const struct {
    const char *name, *y, *ms;
  } refused[] = {{"over ten seconds", "0", "10001"}, {"negative seconds", "0", "-1"}};
  // Both rows aim at 0 while the page stands at 400, so a refusal that moved the page anyway would
  // show. 10001 ms becomes 10.001 seconds, just over the limit.
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(Do(id, "go", r.y, r.ms), 1) << err_;
    EXPECT_FALSE(Ok(id));
    EXPECT_EQ(layer->page_offset, 400);
  }
  // The same offset again moves nothing and tells nothing.
  Take(id);
  ASSERT_EQ(Do(id, "go", "400", "0"), 1) << err_;
  EXPECT_EQ(Take(id), "go:400:0:0;");
}

// A page height of 0 gives a layer without a page root. The calls then answer false but do not
// fail the run, so a flow can make them without checking for a page first.
TEST_F(Page, WithoutAPageThePageFunctionsAnswerFalse) {
  int64_t id = Layer("a", PageSpec(600, 0));
  EXPECT_EQ(L(id)->page_root, 0);
  EXPECT_EQ(Int(id, "root"), 0);
  static const struct {
    const char *event, *subject;
  } calls[] = {{"go", "10"}, {"height", "700"}, {"lock", "1"}};
  for (const auto &c : calls) {
    SCOPED_TRACE(c.event);
    ASSERT_EQ(Do(id, c.event, c.subject, "0"), 1) << err_;
    EXPECT_FALSE(Ok(id));
  }
  EXPECT_EQ(Read(id, "y").payload.number, 0);
}

// With 4 points kept free at both ends the track is 600 - 8 = 592, and the bar takes the visible
// share of it: 592 * 600 / 1000 = 355.2. At the end of the page its top is at 600 - 4 - 355.2 =
// 240.8.
TEST_F(Page, TheBarIsSizedAndPlacedAlongTheEdge) {
  int64_t id = Layer("a", PageSpec(600, 1000));
  EngineUiLayer *layer = L(id);
  ASSERT_NE(layer->bar, 0);
  char *doc = engine_ui_resolved(ui_, layer->bar);
  ASSERT_NE(doc, nullptr);
  EXPECT_NE(std::string(doc).find(R"("height":355)"), std::string::npos) << doc;  // 355.2 printed whole
  std::free(doc);
  EXPECT_EQ(At(layer->bar), std::make_pair(191.0, 4.0));
  ASSERT_EQ(Do(id, "go", "400", "0"), 1) << err_;
  auto bottom = At(layer->bar);
  EXPECT_EQ(bottom.first, 191);
  EXPECT_NEAR(bottom.second, 240.8, 1e-9);
  // The root sits on the device pixel grid: at density 2, 100.3 is drawn at 100.5.
  ASSERT_EQ(engine_ui_set_density(ui_, 2), 1);
  // 100.3 points are 200.6 pixels at density 2, rounded to 201, which is 100.5 points. The stored
  // offset stays unrounded, so rounding cannot build up over many moves.
  ASSERT_EQ(engine_ui_packages_page_aim(layer, 100.3, ENGINE_UI_KEYS_RATE, err_), 1) << err_;
  EXPECT_EQ(layer->page_offset, 100.3);
  EXPECT_EQ(At(layer->page_root).second, -100.5);
  // A page exactly as tall as its canvas has a root and no bar.
  int64_t flat = Layer("b", PageSpec(600, 600));
  EXPECT_NE(L(flat)->page_root, 0);
  EXPECT_EQ(L(flat)->bar, 0);
}

// The curve starts as 4t^3. A step of 0.125 s out of 0.5 s is t = 0.25, giving 0.0625 of 400, or
// 25 points; t = 0.5 gives 200.
TEST_F(Page, AnEasedScrollReachesHalfWayAtHalfTimeAndEndsOnTheTarget) {
  engine_ui_motion_policy(ui_, ENGINE_UI_MOTION_FULL, 1);
  int64_t id = Layer("a", PageSpec(600, 1000));
  EngineUiLayer *layer = L(id);
  ASSERT_EQ(Do(id, "go", "400", "500"), 1) << err_;
  EXPECT_TRUE(Ok(id));
  // Starting an eased scroll moves nothing by itself. The first step does, so the log holds `go`
  // without a `scroll`.
  EXPECT_EQ(layer->page_offset, 0);
  EXPECT_EQ(Take(id), "go:400:500:0;");
  ASSERT_EQ(Step(id, 0.125), 1) << err_;
  EXPECT_DOUBLE_EQ(layer->page_offset, 400 * 4 * 0.25 * 0.25 * 0.25);
  ASSERT_EQ(Step(id, 0.125), 1) << err_;
  EXPECT_DOUBLE_EQ(layer->page_offset, 200);
  // Only 0.25 s are left, so this step overshoots the time and must land exactly on the target and
  // clear the duration.
  ASSERT_EQ(Step(id, 0.3), 1) << err_;
  EXPECT_EQ(layer->page_offset, 400);
  EXPECT_EQ(layer->ease_duration, 0);
  EXPECT_EQ(Take(id), "scroll:::0;scroll:::0;scroll:::0;");
  // The bar stays a second after the last move, asking for frames, then goes.
  engine_ui_frame_wanted(ui_);
  // The bare call above drops the frame request left by the easing, so the next answer comes from
  // the bar alone. Two halves are exact in binary and bring the bar's one second to exactly 0.
  ASSERT_EQ(Step(id, 0.5), 1) << err_;
  EXPECT_EQ(engine_ui_frame_wanted(ui_), 1);
  ASSERT_EQ(Step(id, 0.5), 1) << err_;
  EXPECT_EQ(layer->bar_time, 0);
  EXPECT_EQ(engine_ui_frame_wanted(ui_), 0);
  EXPECT_EQ(Take(id), "");
}

// The fixture's motion setting is left alone here, unlike in the eased test, so two seconds of
// easing collapse into an immediate jump and no duration remains.
TEST_F(Page, WithMotionOffAnEasedScrollJumps) {
  int64_t id = Layer("a", PageSpec(600, 1000));
  ASSERT_EQ(Do(id, "go", "300", "2000"), 1) << err_;
  EXPECT_EQ(L(id)->page_offset, 300);
  EXPECT_EQ(L(id)->ease_duration, 0);
}

TEST_F(Page, AFollowingScrollApproachesAndSnapsTheLastHalfPoint) {
  engine_ui_motion_policy(ui_, ENGINE_UI_MOTION_FULL, 1);
  int64_t id = Layer("a", PageSpec(600, 1000));
  EngineUiLayer *layer = L(id);
  ASSERT_EQ(engine_ui_packages_page_aim(layer, 100, ENGINE_UI_KEYS_RATE, err_), 1) << err_;
  EXPECT_EQ(layer->page_offset, 0);  // motion on: the steps approach it
  ASSERT_EQ(Step(id, 0.1), 1) << err_;
  // The remaining distance shrinks exponentially: after 0.1 s the exponent is -1, so about 63.2 of
  // the 100 points are covered.
  EXPECT_DOUBLE_EQ(layer->page_offset, 100 * (1 - std::exp(-1.0)));
  // Puts the page 0.4 points short of its aim. A millisecond of approach alone would cover about
  // 0.004 points, so reaching 100 exactly shows the snap.
  layer->page_offset = 99.6;
  ASSERT_EQ(Step(id, 0.001), 1) << err_;
  EXPECT_EQ(layer->page_offset, 100);
}

TEST_F(Page, AShorterPageLosesItsBarAndComesBackToItsEnd) {
  int64_t id = Layer("a", PageSpec(600, 1000));
  EngineUiLayer *layer = L(id);
  ASSERT_EQ(Do(id, "go", "400", "0"), 1) << err_;
  Take(id);
  // 500 points are less than the canvas of 600, so there is nowhere to scroll: the bar goes and
  // the offset falls from 400 to 0, told as a `scroll` after the run.
  ASSERT_EQ(Do(id, "height", "500"), 1) << err_;
  EXPECT_TRUE(Ok(id));
  EXPECT_EQ(layer->bar, 0);
  EXPECT_EQ(layer->page_offset, 0);
  EXPECT_EQ(Take(id), "height:500::0;scroll:::0;");
  ASSERT_EQ(Do(id, "height", "1400"), 1) << err_;
  EXPECT_TRUE(Ok(id));
  EXPECT_NE(layer->bar, 0);
  static const char *const refused[] = {"0", "32769"};
  for (const char *points : refused) {
    SCOPED_TRACE(points);
    ASSERT_EQ(Do(id, "height", points), 1) << err_;
    EXPECT_FALSE(Ok(id));
    EXPECT_EQ(layer->page_height, 1400);
  }
}

TEST_F(Page, ALockedPageHoldsStillAndTheWheelGoesOnBelow) {
  Spec below;
  below.hears = {"wheel"};
  int64_t under = Layer("under", below);
  int64_t id = Layer("a", PageSpec(600, 1000));
  EngineUiLayer *layer = L(id);
  Frame({});
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_PRESS, 50, 300), 1) << err_;
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_DRAG, 50, 250), 1) << err_;
  // Dragging from 300 up to 250 pulls the content up by 50 points.
  EXPECT_EQ(layer->page_offset, 50);
  ASSERT_EQ(Do(id, "lock", "1"), 1) << err_;
  EXPECT_TRUE(Ok(id));
  EXPECT_EQ(layer->bar_time, 0);
  // The press began before the lock, yet the drag must not go on: unlocked, these further 150
  // points would have moved the page to 200.
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_DRAG, 50, 100), 1) << err_;
  EXPECT_EQ(layer->page_offset, 50);
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_RELEASE, 50, 100), 1) << err_;
  Take(under);
  int taken = -1;
  // The locked page lets the wheel through to the layer opened before it. That one hears `wheel`,
  // so the input still counts as taken.
  ASSERT_EQ(engine_ui_packages_wheel(packages_, &taken, err_, 10, 10, 30), 1) << err_;
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(Take(under), "wheel:::0;");
  EXPECT_EQ(layer->page_offset, 50);
  // ui.scroll_to still moves a locked page; unlocked the wheel scrolls it again.
  ASSERT_EQ(Do(id, "go", "70", "0"), 1) << err_;
  EXPECT_EQ(layer->page_offset, 70);
  ASSERT_EQ(Do(id, "lock", "0"), 1) << err_;
  ASSERT_EQ(engine_ui_packages_wheel(packages_, &taken, err_, 10, 10, 30), 1) << err_;
  // 70 from the scroll call plus the wheel's 30. The page keeps the wheel this time, so the layer
  // below logs nothing.
  EXPECT_EQ(layer->page_offset, 100);
  EXPECT_EQ(Take(under), "");
}

TEST_F(Page, PassOutsideAnOfferAnswersFalse) {
  int64_t id = Layer("a", PageSpec(600, 1000));
  ASSERT_EQ(engine_ui_layer_hook(L(id), "update", 0.016, err_), 1) << err_;
  EXPECT_FALSE(Read(id, "passed").payload.boolean);
  EXPECT_EQ(L(id)->passed, 0u);
}

TEST_F(Page, TheClocksCanBeHeld) {
  int64_t id = Layer("a", PageSpec(600, 0));
  double zone_now = 0;
  // Read before any hold, as the real zone is what a released clock must return to.
  ASSERT_EQ(quorl_clock_zone(&zone_now), 1);
  static const struct {
    const char *name;
    double wall, zone;
    bool wall_held, zone_held;
  } cases[] = {
      {"both held", 12.5, -3600, true, true},       {"wall below 0 is released", -1, 50400, false, true},
      {"zone past its bound", 0, 50401, true, false}, {"nothing finite", NaN, NaN, false, false},
  };
  // Each hold sets both clocks anew, so a value out of range releases its clock even if the row
  // before held it. The zone's bound is 50400 seconds, or 14 hours, and 50401 is past it.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    engine_ui_packages_hold_clock(c.wall, c.zone);
    ASSERT_EQ(Do(id, "clock", ""), 1) << err_;
    double wall = Read(id, "wall").payload.number, zone = Read(id, "zone").payload.number;
    if (c.wall_held) {
      EXPECT_EQ(wall, c.wall);
    } else {
      EXPECT_NEAR(wall, static_cast<double>(std::time(nullptr)), 5.0);
    }
    EXPECT_EQ(zone, c.zone_held ? c.zone : zone_now);
  }
  // The holds belong to the process and not to this fixture, so without this release the later
  // tests would read a held clock.
  engine_ui_packages_hold_clock(NaN, NaN);
}

}  // namespace
