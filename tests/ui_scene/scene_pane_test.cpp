// Panes, clips, pivots and blends: pane ranges and scrolling, the pane's drawn background and
// second draw, clip boxes that follow the parent and cut hits, and the setters' refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene_draw_support.h"
#include "scene_support.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_pane.h"

namespace {

// Checks panes, which scroll part of an instance, together with the clip, pivot and blend
// settings. Tests declare a pane by component name, scroll it, draw the scene and then read the
// calls the backend recorded: the fill of the pane's background, and pictures with their placement
// and clip. Hit queries follow a draw, so that drawing and pointing are compared on the same
// layout. Expected pixels are points multiplied by the density.
class Panes : public DrawScene {
 protected:
  EngineUiHandle load(const std::string &doc) { return DrawScene::load(doc, "ui/pane.json"); }
};

TEST_F(Panes, RangeAndScrolling) {
  // Only components that overlap the pane's width count towards its range. The lowest of them is
  // "alone", ending at 95 + 5 = 100, and the pane ends at 40, which leaves 60. With "row" alone it
  // would be 90 - 40 = 50.
  EngineUiHandle h = load(doc_of(
      panel_component("list", 0, 0, 100, 40) + "," + panel_component("row", 10, 60, 50, 30) + "," +
      panel_component("aside", 150, 0, 40, 100) + "," + panel_component("alone", 0, 95, 100, 5)));
  ASSERT_EQ(engine_ui_pane(ui, h, "list", err), 1) << err;
  ASSERT_EQ(engine_ui_pane(ui, h, "list", err), 1) << err;  // already a pane
  ASSERT_EQ(engine_ui_pane(ui, h, "alone", err), 1) << err;
  // Starting at -1, which is no valid result here, shows whether the call really wrote both
  // values.
  double offset = -1, range = -1;
  ASSERT_EQ(engine_ui_pane_state(ui, h, "list", &offset, &range), 1);
  EXPECT_EQ(range, 60);  // "alone" ends at 100; "aside" does not overlap it
  ASSERT_EQ(engine_ui_pane_state(ui, h, "alone", &offset, &range), 1);
  EXPECT_EQ(range, 0);
  // The steps add up on one pane and are held within 0 and 60: -5 stays at 0, 25 gives 25, 100
  // would give 125 and stops at 60, and -10 leads to 50.
  static const struct {
    double delta, offset;
  } steps[] = {{-5, 0}, {25, 25}, {100, 60}, {-10, 50}};
  for (const auto &s : steps) {
    SCOPED_TRACE(s.delta);
    ASSERT_EQ(engine_ui_scroll_pane(ui, h, "list", err, s.delta), 1) << err;
    ASSERT_EQ(engine_ui_pane_state(ui, h, "list", &offset, nullptr), 1);
    EXPECT_EQ(offset, s.offset);
  }
  EXPECT_EQ(engine_ui_scroll_pane(ui, h, "list", err, NAN), 0);
  EXPECT_STREQ(err, "the pane is not laid out");
  EXPECT_EQ(engine_ui_scroll_pane(ui, h, "gone", err, 1), 0);
  EXPECT_STREQ(err, "no pane of that name");
  EXPECT_EQ(engine_ui_pane_state(ui, h, nullptr, &offset, &range), 0);
}

TEST_F(Panes, DeclaringRefusals) {
  EngineUiHandle h =
      load(doc_of(panel_component("a", 0, 0, 10, 10) + "," + panel_component("b", 0, 10, 10, 10) +
                  "," + panel_component("c", 0, 20, 10, 10) + "," +
                  panel_component("d", 0, 30, 10, 10) + "," + panel_component("e", 0, 40, 10, 10)));
  // Refused names between the accepted ones use up no place: a, b, c and d fill the four, so only
  // e meets the limit. The message is compared for refusals alone.
  static const struct {
    const char *name;
    int ok;
    const char *message;
  } cases[] = {{"a", 1, ""},
               {"", 0, "a component name"},
               {"zz", 0, "no component named \"zz\""},
               {"b", 1, ""},
               {"c", 1, ""},
               {"d", 1, ""},
               {"e", 0, "four panes an instance at most"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_ui_pane(ui, h, c.name, err), c.ok);
    if (!c.ok) {
      EXPECT_STREQ(err, c.message);
    }
  }
  // A separate scene on the plain fake backend, which has no fill. A pane needs one to paint its
  // background before the moved pictures are drawn over it. The test frees this scene itself.
  FakeBackend fake;
  EngineUi *plain = fake_scene(&fake);
  EngineUiHandle p = engine_ui_load_text(plain, "ui/p.json",
                                         doc_of(panel_component("a", 0, 0, 5, 5)).c_str(), err);
  EXPECT_EQ(engine_ui_pane(plain, p, "a", err), 0);
  EXPECT_STREQ(err, "the backend cannot fill, so a pane could not scroll");
  engine_ui_free(plain);
}

TEST_F(Panes, AScrolledPaneFillsItsColourAndDrawsAgainMovedUp) {
  EngineUiHandle h =
      load(doc_of(panel_component("list", 0, 10, 100, 40, "", "{\"colorRef\":\"sea\"}") + "," +
                      panel_component("row", 0, 60, 100, 30),
                  "\"palette\":{\"sea\":[0,0.5,1,0.75]}"));
  ASSERT_EQ(engine_ui_set_density(ui, 2), 1);
  ASSERT_EQ(engine_ui_pane(ui, h, "list", err), 1) << err;
  // The row ends at 90 and the pane at 50, so the range is 40 and 10.3 is not cut short.
  ASSERT_EQ(engine_ui_scroll_pane(ui, h, "list", err, 10.3), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, h, err, 5, 7), 1) << err;
  std::vector<DrawCall> fills = calls_of(backend, "fill");
  ASSERT_EQ(fills.size(), 1u);
  // At density 2 the pane's corner is (5 + 0) * 2 = 10 across and (7 + 10) * 2 = 34 down, and its
  // 100 by 40 points become 200 by 80 pixels. The scroll does not move the background.
  EXPECT_EQ(fills[0].rect[0], 10);
  EXPECT_EQ(fills[0].rect[1], 34);
  EXPECT_EQ(fills[0].rect[2], 200);
  EXPECT_EQ(fills[0].rect[3], 80);
  EXPECT_FLOAT_EQ(fills[0].colour[1], 0.5f);  // the palette colour, not black
  EXPECT_FLOAT_EQ(fills[0].colour[3], 0.75f);
  std::vector<DrawCall> pictures = calls_of(backend, "picture");
  // The instance is drawn twice, first whole and without a clip, then again moved up and clipped
  // to the pane. The first picture of each half is therefore the same one, and their difference is
  // the scroll.
  ASSERT_EQ(pictures.size() % 2, 0u);
  size_t half = pictures.size() / 2;
  EXPECT_FALSE(pictures[0].has_clip);
  ASSERT_TRUE(pictures[half].has_clip);
  EXPECT_EQ(pictures[half].clip[1], 34);
  // 10.3 points are 20.6 pixels, drawn 21 pixels up.
  EXPECT_EQ(pictures[half].placement.y, pictures[0].placement.y - 21);
  // The upward shift of the second draw must not be left behind as the instance's drawn position,
  // which remains the 7 it was shown at.
  EXPECT_EQ(instance_of(ui, h)->drawn_y, 7);
  char name[64];
  // In scene points the pane covers 5 to 105 across and 17 to 57 down, so y 20 is inside and y 70
  // is below it. A miss also empties the name.
  EXPECT_EQ(engine_ui_pane_at(ui, name, 10, 20), h);
  EXPECT_STREQ(name, "list");
  EXPECT_EQ(engine_ui_pane_at(ui, name, 10, 70), 0);
  EXPECT_STREQ(name, "");
}

TEST_F(Panes, ClipsFollowTheParentAndCutHits) {
  EngineUiHandle parent = load(doc_of(panel_component("p", 0, 0, 10, 10)));
  EngineUiHandle child = load(doc_of(panel_component("c", 0, 0, 100, 100)));
  ASSERT_EQ(engine_ui_place(ui, parent, err, 50, 60), 1);
  ASSERT_EQ(engine_ui_place(ui, child, err, 50, 60), 1);
  ASSERT_EQ(engine_ui_parent(ui, child, parent, err), 1) << err;
  ASSERT_EQ(engine_ui_clip(ui, child, 1, err, 0, 0, 20, 30), 1) << err;
  // Set on the parent alone, yet the child's clip has to start at 50 + 5 = 55.
  instance_of(ui, parent)->transform.x = 5;
  ASSERT_EQ(engine_ui_draw_scene(ui, err), 1) << err;
  DrawCall last = calls_of(backend, "picture").back();
  ASSERT_TRUE(last.has_clip);
  EXPECT_EQ(last.clip[0], 55);
  EXPECT_EQ(last.clip[1], 60);
  EXPECT_EQ(last.clip[2], 20);
  EXPECT_EQ(last.clip[3], 30);
  // The clip spans 55 to 75 across, so x 60 hits the child and x 80 does not.
  EXPECT_EQ(engine_ui_hit(ui, 60, 70), child);
  EXPECT_EQ(engine_ui_hit(ui, 80, 70), 0);  // inside the canvas, outside the clip

  // A view frame moves the clip and cuts it.
  const double frame[4] = {10, 0, 60, 70};
  engine_ui_set_frame(ui, frame);
  backend.calls.clear();
  ASSERT_EQ(engine_ui_draw_scene(ui, err), 1) << err;
  last = calls_of(backend, "picture").back();
  EXPECT_EQ(last.clip[0], 65);
  EXPECT_EQ(last.clip[2], 5);
  EXPECT_EQ(last.clip[3], 10);
  engine_ui_set_frame(ui, nullptr);

  // A clip without area hides the child from both drawing and hits; it does not count as having no
  // clip.
  ASSERT_EQ(engine_ui_clip(ui, child, 1, err, 0, 0, 0, 30), 1) << err;  // no area
  engine_ui_begin_frame(ui);
  backend.calls.clear();
  ASSERT_EQ(engine_ui_draw_scene(ui, err), 1) << err;
  EXPECT_EQ(calls_of(backend, "picture").size(), 1u);  // the parent only
  EXPECT_EQ(engine_ui_hit(ui, 60, 70), 0);
}

TEST_F(Panes, SettersRefuseWhatTheyCannotHold) {
  EngineUiHandle h = load(doc_of(panel_component("a", 0, 0, 10, 10)));
  // Negative zero compares equal to zero and is accepted as a size, while -1, NaN and infinity are
  // refused.
  static const struct {
    double x, y, w, hh;
    int ok;
  } clips[] = {{0, 0, 0, 0, 1}, {0, 0, -0.0, -0.0, 1}, {0, 0, -1, 5, 0},
               {NAN, 0, 1, 1, 0}, {0, 0, 1, INFINITY, 0}};
  for (const auto &c : clips) {
    SCOPED_TRACE(c.w);
    EXPECT_EQ(engine_ui_clip(ui, h, 1, err, c.x, c.y, c.w, c.hh), c.ok);
    if (!c.ok) {
      EXPECT_STREQ(err, "a clip is a finite box");
    }
  }
  // The limit itself is allowed in both directions; half a point beyond it is not.
  EXPECT_EQ(engine_ui_pivot(ui, h, err, 16384, -16384), 1);
  EXPECT_EQ(engine_ui_pivot(ui, h, err, 0, 16384.5), 0);
  EXPECT_STREQ(err, "a pivot is a point within 16384 points");
  // "normal" comes last, so the test also sees a blend return to 0 after another was set.
  static const struct {
    const char *mode;
    int blend;
  } blends[] = {{"multiply", 1}, {"screen", 2}, {"add", 3}, {"normal", 0}};
  for (const auto &b : blends) {
    ASSERT_EQ(engine_ui_blend(ui, h, b.mode, err), 1);
    EXPECT_EQ(instance_of(ui, h)->blend, b.blend);
  }
  // Names are matched with their case, so the capital M is enough for a refusal.
  EXPECT_EQ(engine_ui_blend(ui, h, "Multiply", err), 0);
  EXPECT_STREQ(err, "a blend is \"normal\", \"multiply\", \"screen\" or \"add\"");
  EXPECT_EQ(engine_ui_blend(ui, h, nullptr, err), 0);
  // Switching a clip off also needs a live instance.
  EXPECT_EQ(engine_ui_clip(ui, 999, 0, err, 0, 0, 0, 0), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
}

}  // namespace
