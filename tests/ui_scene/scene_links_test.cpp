// Name boxes, named points and links: boxes under the drawing transform and pane scroll, the
// named point's fall-back and reading order, links covered, clipped or refused.
#include <gtest/gtest.h>

#include <string>

#include "scene_draw_support.h"
#include "scene_support.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_links.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_pane.h"

namespace {

// Shows documents and reads back where their named components landed in the window, which instance
// a name lookup picks, and which links can be reached. Names, points and links are answered from
// what was shown in the current frame, under its transform, clip and pane scroll. Loading and
// showing are separate steps in the fixture, so that a test can set a pivot, transform, clip or
// pane on the instance before it is drawn. The link tests also show that a covered or scrolled-out
// link drops out of both the list and its count.
const char *kStyle = "\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":16}";

class Links : public DrawScene {
 protected:
  void SetUp() override {
    DrawScene::SetUp();
    engine_ui_begin_frame(ui);
  }
  // This load hides the base class's one, so the base must be named in full to reach the version
  // that takes a path.
  EngineUiHandle load(const std::string &doc) { return DrawScene::load(doc, "ui/links.json"); }
  EngineUiHandle shown(const std::string &doc, double x, double y) {
    EngineUiHandle h = load(doc);
    EXPECT_EQ(engine_ui_show(ui, h, err, x, y), 1) << err;
    return h;
  }
};

TEST_F(Links, NameBoxesFollowTheDrawingTransform) {
  EngineUiHandle h = load(doc_of(panel_component("b", 10, 20, 40, 10), "", 200, 100));
  double x, y, w, hh;
  EXPECT_EQ(engine_ui_name_box(ui, h, "b", &x, &y, &w, &hh), 0);  // never drawn
  // The pivot moves to the top-left corner, which keeps the turn below easy to work out by hand.
  ASSERT_EQ(engine_ui_pivot(ui, h, err, 0, 0), 1);
  instance_of(ui, h)->transform.rotation = 90;
  instance_of(ui, h)->transform.scaleX = 2;
  instance_of(ui, h)->transform.x = 3;
  ASSERT_EQ(engine_ui_show(ui, h, err, 100, 50), 1) << err;
  ASSERT_EQ(engine_ui_name_box(ui, h, "b", &x, &y, &w, &hh), 1);
  // Clockwise a quarter turn about the top-left: (u, v) goes to (-v, 2u).
  EXPECT_NEAR(x, 103 - 30, 1e-9);
  EXPECT_NEAR(y, 50 + 20, 1e-9);
  // b spans u 10 to 50 and v 20 to 30. That becomes x 73 to 83 and y 70 to 150, so the upright box
  // is 10 by 80 although b itself is 40 by 10.
  EXPECT_NEAR(w, 10, 1e-9);
  EXPECT_NEAR(hh, 80, 1e-9);
  // The box's centre hits the instance there.
  EXPECT_EQ(engine_ui_hit(ui, x + w / 2, y + hh / 2), h);
  EXPECT_EQ(engine_ui_name_box(ui, h, "", &x, &y, &w, &hh), 0);
  EXPECT_EQ(engine_ui_name_box(ui, h, "b", nullptr, &y, &w, &hh), 0);
}

TEST_F(Links, NamedPointsFallBackOutsideTheViewButNthDoesNot) {
  EngineUiHandle far = shown(doc_of(panel_component("ok", 0, 0, 20, 20)), 500, 0);
  double x, y;
  EXPECT_EQ(engine_ui_named_point(ui, "ok", &x, &y, 300, 300), far);
  // The point is the middle of the box: 500 + 20 / 2. It lies outside the 300 by 300 view, and the
  // plain lookup still answers with it.
  EXPECT_EQ(x, 510);
  EXPECT_EQ(engine_ui_named_point_nth(ui, "ok", 1, &x, &y, 300, 300), 0);
  EngineUiHandle near = shown(doc_of(panel_component("ok", 0, 0, 20, 20)), 100, 10);
  EngineUiHandle left = shown(doc_of(panel_component("ok", 0, 0, 20, 20)), 20, 10);
  EngineUiHandle same = shown(doc_of(panel_component("ok", 0, 0, 20, 20)), 20, 10);
  EngineUiHandle high = shown(doc_of(panel_component("ok", 0, 0, 20, 20)), 200, 0);
  EXPECT_EQ(engine_ui_named_point(ui, "ok", &x, &y, 300, 300), high);  // topmost in view
  // The nth lookup reads like text: top to bottom, then left to right, then in the order shown.
  // high is at y 0; left and same tie at (20, 10), so the one shown first leads; near is further
  // right at x 100.
  static const struct {
    int nth;
    EngineUiHandle *want;
  } cases[] = {{1, &high}, {2, &left}, {3, &same}, {4, &near}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.nth);
    EXPECT_EQ(engine_ui_named_point_nth(ui, "ok", c.nth, &x, &y, 300, 300), *c.want);
  }
  // Four instances are in view. far is still shown but is not counted as a fifth.
  EXPECT_EQ(engine_ui_named_point_nth(ui, "ok", 5, &x, &y, 300, 300), 0);
  EXPECT_EQ(engine_ui_named_point_nth(ui, "ok", 0, &x, &y, 300, 300), high);
  EXPECT_EQ(engine_ui_named_point(ui, "none", &x, &y, 300, 300), 0);
  engine_ui_begin_frame(ui);
  EXPECT_EQ(engine_ui_named_point(ui, "ok", &x, &y, 300, 300), 0);  // this frame only
}

TEST_F(Links, LinksShownCoveredAndCounted) {
  EngineUiHandle page =
      shown(doc_of(panel_component("home", 0, 0, 50, 20,
                                   "\"href\":\"https://example.org/\",\"newTab\":true") +
                   "," + panel_component("plain", 60, 0, 50, 20) + "," +
                   panel_component("about", 0, 40, 50, 20, "\"href\":\"/about\"")),
            0, 0);
  EngineUiLink links[4] = {};
  ASSERT_EQ(engine_ui_links(ui, links, 4), 2u);
  EXPECT_STREQ(links[0].href, "https://example.org/");
  EXPECT_STREQ(links[0].words, "home");
  EXPECT_EQ(links[0].new_tab, 1);
  EXPECT_EQ(links[0].instance, page);
  EXPECT_EQ(links[0].width, 50);
  EXPECT_STREQ(links[1].href, "/about");
  EXPECT_EQ(links[1].new_tab, 0);
  // With no array the call still returns the count, so a caller can size its array first.
  EXPECT_EQ(engine_ui_links(ui, nullptr, 0), 2u);
  EXPECT_STREQ(engine_ui_link_at(ui, 10, 45), "/about");
  // The point is on the panel without an href, so an instance is hit but there is no link.
  EXPECT_EQ(engine_ui_link_at(ui, 70, 10), nullptr);

  // Another instance over the first link's centre hides it.
  shown(doc_of(panel_component("cover", 0, 0, 30, 30), "", 30, 30), 10, 0);
  EXPECT_EQ(engine_ui_links(ui, links, 4), 1u);
  // A hidden link leaves no gap: about moves up to the first place.
  EXPECT_STREQ(links[0].href, "/about");
  EXPECT_EQ(engine_ui_link_at(ui, 20, 10), nullptr);
}

TEST_F(Links, AGroupLinkReadsAsItsMembersTexts) {
  const std::string inner =
      doc_of(panel_component("back", 0, 0, 100, 40) + "," + text_component("t1", "Read", kStyle) +
                 "," + text_component("t2", "more", kStyle),
             "", 100, 40);
  const std::string group = "{\"type\":\"group\",\"name\":\"card\",\"x\":0,\"y\":0,"
                            "\"width\":100,\"height\":40,\"href\":\"/read\",\"document\":" +
                            inner + "}";
  shown(doc_of(group + "," + panel_component("named", 0, 50, 100, 20, "\"href\":\"/n\"")), 0, 0);
  EngineUiLink links[2] = {};
  ASSERT_EQ(engine_ui_links(ui, links, 2), 2u);
  EXPECT_STREQ(links[0].href, "/read");
  // The words are the members' texts in document order, joined by a space. The panel back has no
  // text and adds nothing, not even its name.
  EXPECT_STREQ(links[0].words, "Read more");
  EXPECT_STREQ(links[1].words, "named");  // no text: its name
}

TEST_F(Links, ClippedLinksAreCutAndFoundOnlyWhereHit) {
  EngineUiHandle h = load(doc_of(panel_component("go", 0, 0, 100, 20, "\"href\":\"/go\"")));
  // The clip keeps x 0 to 60, so the link's width of 100 is reported as 60.
  ASSERT_EQ(engine_ui_clip(ui, h, 1, err, 0, 0, 60, 100), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  EngineUiLink link = {};
  ASSERT_EQ(engine_ui_links(ui, &link, 1), 1u);
  EXPECT_EQ(link.width, 60);
  EXPECT_STREQ(engine_ui_link_at(ui, 50, 10), "/go");
  EXPECT_EQ(engine_ui_link_at(ui, 80, 10), nullptr);  // outside the clip nothing is hit
}

TEST_F(Links, ABoxScrolledOutOfItsPaneIsNotShown) {
  EngineUiHandle h = load(doc_of(panel_component("pane", 0, 0, 100, 40) + "," +
                                 panel_component("top", 0, 5, 100, 10, "\"href\":\"/top\"") + "," +
                                 panel_component("low", 0, 60, 100, 20)));
  ASSERT_EQ(engine_ui_pane(ui, h, "pane", err), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  double x, y, w, hh;
  ASSERT_EQ(engine_ui_name_box(ui, h, "top", &x, &y, &w, &hh), 1);
  EXPECT_EQ(engine_ui_links(ui, nullptr, 0), 1u);
  // Scrolling by 35 takes top from y 5 to -30, above the pane, and low from 60 to 25. low then
  // reaches down to 45, past the pane's end at 40, and a box that is partly inside still counts as
  // shown.
  ASSERT_EQ(engine_ui_scroll_pane(ui, h, "pane", err, 35), 1) << err;
  EXPECT_EQ(engine_ui_name_box(ui, h, "top", &x, &y, &w, &hh), 0);
  // The 500 by 500 view is large enough for the whole pane, so it is the pane and not the view
  // that rules the point out.
  EXPECT_EQ(engine_ui_named_point(ui, "top", &x, &y, 500, 500), 0);
  EXPECT_EQ(engine_ui_links(ui, nullptr, 0), 0u);
  EXPECT_EQ(engine_ui_name_box(ui, h, "low", &x, &y, &w, &hh), 1);
  EXPECT_EQ(y, 25);  // moved up by the scroll into the pane
}

}  // namespace
