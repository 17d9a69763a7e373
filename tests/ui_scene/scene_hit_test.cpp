// Hit tests and named boxes: edges, instances that catch nothing, ghosts, hidden and passive
// components, groups against members, cursors, local points and names built once per document.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene_draw_support.h"
#include "scene_support.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_pane.h"

namespace {

// Shows small documents in a scene and asks which instance, component name and cursor lie under a
// window point. Handles come from showing documents on the fixture's one open frame, and the tests
// compare the hit results with them. An instance shown later lies above an earlier one, so the
// order of the calls decides what covers what. Box and cursor lookups, pane scroll and the mapping
// back to document points are checked on the same scenes.
std::string group(const std::string &name, int x, int y, int w, int h, const std::string &inner) {
  return "{\"type\":\"group\",\"name\":\"" + name + "\",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(w) +
         ",\"height\":" + std::to_string(h) + ",\"document\":" + doc_of(inner, "", w, h) + "}";
}

class Hits : public DrawScene {
 protected:
  void SetUp() override {
    DrawScene::SetUp();
    engine_ui_begin_frame(ui);
  }
  // EXPECT is used because a function that returns a value cannot use ASSERT. After a failed show
  // the test goes on with the handle it got.
  EngineUiHandle shown(const std::string &doc, double x = 0, double y = 0) {
    EngineUiHandle h = load(doc, "ui/hit.json");
    EXPECT_EQ(engine_ui_show(ui, h, err, x, y), 1) << err;
    return h;
  }
  std::string name_at(double x, double y) {
    // The "?" tells a lookup that wrote nothing from one that wrote an empty name.
    char name[64] = "?";
    engine_ui_hit_name(ui, name, x, y);
    return name;
  }
};

TEST_F(Hits, CanvasEdgesAreInclusiveBoxesHalfOpen) {
  EngineUiHandle h = shown(doc_of(panel_component("a", 0, 0, 100, 50), "", 100, 50), 10, 10);
  EngineUiHandle full = shown(doc_of("", "", 100, 50), 300, 0);
  // want is a flag, not a handle: 1 stands for h and 0 for no instance. Shown at (10, 10), the 100
  // by 50 panel covers x from 10 up to but not including 110, and y from 10 up to 60.
  static const struct {
    double x, y;
    EngineUiHandle want;
  } cases[] = {{10, 10, 1}, {109.99, 59.99, 1}, {110, 30, 0}, {30, 60, 0}, {9.99, 30, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(engine_ui_hit(ui, c.x, c.y), c.want ? h : 0);
  }
  EXPECT_EQ(engine_ui_hit(ui, 350, 25), 0);  // laid out with no entries: catches nothing
  EXPECT_EQ(engine_ui_hit(ui, NAN, 25), 0);
  // Shows that the miss at (350, 25) did not come from a failed load.
  EXPECT_NE(full, 0);
}

TEST_F(Hits, GhostsHiddenAndPassiveComponents) {
  EngineUiHandle below = shown(doc_of(panel_component("floor", 0, 0, 200, 100)));
  // Three 50 wide strips over the floor, so x 25, 75 and 125 test one flag each.
  EngineUiHandle above =
      shown(doc_of(panel_component("ghost", 0, 0, 50, 50, "\"ghost\":true") + "," +
                   panel_component("hid", 50, 0, 50, 50, "\"hidden\":true") + "," +
                   panel_component("still", 100, 0, 50, 50, "\"passive\":true")));
  EXPECT_EQ(engine_ui_hit(ui, 25, 25), below);
  EXPECT_EQ(name_at(25, 25), "floor");
  EXPECT_EQ(engine_ui_hit(ui, 75, 25), below);
  EXPECT_EQ(engine_ui_hit(ui, 125, 25), above);  // a passive component catches the pointer
  EXPECT_EQ(name_at(125, 25), "");               // but is never the hit name
  ASSERT_EQ(engine_ui_ghost(ui, above, 1), 1);
  EXPECT_EQ(engine_ui_hit(ui, 125, 25), below);
  // The instance above is a ghost by now, so with the floor at alpha 0 nothing is left to catch
  // the point.
  instance_of(ui, below)->transform.alpha = 0;
  EXPECT_EQ(engine_ui_hit(ui, 25, 25), 0);
  EXPECT_EQ(engine_ui_ghost(ui, 999, 1), 0);
}

TEST_F(Hits, BlankTextIsNotReportedByName) {
  const std::string style = "\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":16}";
  shown(doc_of(panel_component("under", 0, 0, 200, 100) + "," +
               text_component("blank", "  ", style) + "," +
               "{\"type\":\"text\",\"name\":\"word\",\"x\":100,\"y\":0,\"width\":100,"
               "\"height\":20,\"text\":\"go\"," + style + "}"));
  // The blank text holds two spaces, so the name comes from the panel beneath it.
  EXPECT_EQ(name_at(10, 10), "under");
  EXPECT_EQ(name_at(110, 10), "word");
}

TEST_F(Hits, MembersWinOverGroupsAndTheFirstGroupWins) {
  EngineUiHandle h =
      shown(doc_of(group("g1", 0, 0, 100, 100, panel_component("m", 10, 10, 20, 20)) + "," +
                   group("g2", 0, 0, 100, 100, "")));
  // m spans 10 to 30, so (15, 15) is inside it, while (60, 60) lies in both groups and goes to the
  // one listed first.
  EXPECT_EQ(name_at(15, 15), "m");
  EXPECT_EQ(name_at(60, 60), "g1");
  double x, y, w, hh;
  ASSERT_EQ(engine_ui_component_box(ui, h, "m", &x, &y, &w, &hh), 1);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(engine_ui_component_box(ui, h, "nope", &x, &y, &w, &hh), 0);
  EXPECT_EQ(engine_ui_component_box(ui, h, "", &x, &y, &w, &hh), 0);
}

TEST_F(Hits, CursorsComeFromTheComponents) {
  shown(doc_of(panel_component("link", 0, 0, 50, 50, "\"cursor\":\"hand\"") + "," +
               panel_component("blank", 50, 0, 50, 50, "\"cursor\":\"none\"") + "," +
               panel_component("wide", 100, 0, 50, 50, "\"cursor\":\"ew-resize\"") + "," +
               panel_component("plain", 150, 0, 50, 50)));
  static const struct {
    double x;
    int cursor, hand;
  } cases[] = {{25, 3, 1}, {75, 8, 2}, {125, 4, 0}, {175, 0, 0}, {500, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(engine_ui_hit_cursor(ui, c.x, 25), c.cursor);
    EXPECT_EQ(engine_ui_hit_hand(ui, c.x, 25), c.hand);
  }
}

TEST_F(Hits, NamesAreBuiltOncePerDocument) {
  shown(doc_of(panel_component("a", 0, 0, 100, 50)));
  // Read after the show, so that just the work of the 100 lookups is counted.
  uint64_t before = ui->resolves;
  for (int i = 0; i < 100; i++) EXPECT_EQ(name_at(i, 25), "a");
  EXPECT_LE(ui->resolves - before, 1u);
}

TEST_F(Hits, LocalPointsUndoTheDrawAndAddAPanesScroll) {
  EngineUiHandle h = shown(
      doc_of(panel_component("list", 0, 0, 100, 40) + "," + panel_component("row", 0, 60, 100, 30)),
      20, 30);
  double lx, ly;
  ASSERT_EQ(engine_ui_local_point(ui, h, &lx, &ly, 25, 35), 1);
  EXPECT_DOUBLE_EQ(lx, 5);
  EXPECT_DOUBLE_EQ(ly, 5);
  ASSERT_EQ(engine_ui_pane(ui, h, "list", err), 1) << err;
  ASSERT_EQ(engine_ui_scroll_pane(ui, h, "list", err, 12), 1) << err;
  ASSERT_EQ(engine_ui_local_point(ui, h, &lx, &ly, 25, 35), 1);
  // The window point is 5 below the instance's top, and the scroll of 12 makes that 17 in the
  // document.
  EXPECT_DOUBLE_EQ(ly, 17);
  // Scrolls add up: 12 + 30 = 42. Window y 50 is 20 inside the instance, and 20 + 42 = 62 falls in
  // the row's 60 to 90.
  ASSERT_EQ(engine_ui_scroll_pane(ui, h, "list", err, 30), 1) << err;
  EXPECT_EQ(name_at(25, 50), "row");  // the row scrolled up under the pane is found there
  // A scale of 0 cannot be undone, so the call has no point to return.
  instance_of(ui, h)->transform.scaleX = 0;
  EXPECT_EQ(engine_ui_local_point(ui, h, &lx, &ly, 25, 35), 0);
}

}  // namespace
