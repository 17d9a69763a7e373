// Pointer and wheel inside the UI host: scroll views (ranges, thumbs, thumb and content drags,
// the click a still content press makes), the press order (widgets, fields, resize edges, the
// press callback, pins, drag-moves) and the wheel order (widgets, panes, scroll views, the wheel
// callback).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host_support.h"
#include "input_support.h"
#include "platform/quorl_input.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_host/engine_ui_host_pointer.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_pane.h"

namespace {

// Drives the UI host with synthetic pointer and wheel input and checks scene positions, host state
// and what reached the application. SetUp opens the rig and h borrows its host until TearDown
// closes it. A test places a document, draws it, then sends phases 1, 2 and 3 through press, drag
// and release, with each drag judged against the press before it. The rig's presses and wheels
// lists record what the host handed on, so their sizes show whether a gesture was consumed.
class Pointer : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_open(&rig);
    h = rig.host;
  }
  void TearDown() override { rig_close(&rig); }
  // A page of one panel "content" filling it.
  EngineUiHandle sheet(int w, int hgt, double x, double y) {
    return rig_place(&rig, doc_of(panel("content", 0, 0, w, hgt, "[0,0,1,1]"), w, hgt), x, y);
  }
  // The check uses EXPECT because ASSERT macros return without a value and cannot stand in a
  // function that returns a double.
  double y_of(EngineUiHandle i) {
    double x = 0, y = 0;
    EXPECT_EQ(engine_ui_position(h->scene, i, &x, &y), 1);
    return y;
  }
  double x_of(EngineUiHandle i) {
    double x = 0, y = 0;
    EXPECT_EQ(engine_ui_position(h->scene, i, &x, &y), 1);
    return x;
  }
  // The scroll view tests pass 16 in bits so that a press on content can scroll; the default 0
  // makes an ordinary press.
  void press(double x, double y, int bits = 0) { engine_ui_host_pointer_mods(h, 1, bits, x, y); }
  void drag(double x, double y) { engine_ui_host_pointer(h, 2, x, y); }
  void release(double x, double y) { engine_ui_host_pointer(h, 3, x, y); }
  InputRig rig;
  EngineUiHost *h = nullptr;
};

// A view 100 x 108 over a sheet 208 tall: range 100, track 100, thumb 50.
class ScrollView : public Pointer {
 protected:
  // The base SetUp has to run first, because sheet needs the open rig. The range comes from the
  // sizes, 208 - 108 = 100, and the track is the view less 4 points at each end, 108 - 8 = 100.
  void SetUp() override {
    Pointer::SetUp();
    item = sheet(100, 208, 0, 0);
    rig_draw(&rig);
    char err[QUORL_MESSAGE_SIZE] = "";
    ASSERT_EQ(engine_ui_host_scroll_view(h, &state, viewport, &item, 1, err), 1) << err;
    rig_draw(&rig);
  }
  // The host goes on using this struct after registration: drags and wheel turns change offset_y
  // here and the tests read it back. As a member it is still alive when TearDown closes the host.
  EngineUiHostScrollState state = {};
  double viewport[4] = {0, 0, 100, 108};
  EngineUiHandle item = 0;
};

TEST_F(ScrollView, RangesAndThumbs) {
  EXPECT_EQ(state.range_x, 0);
  EXPECT_EQ(state.range_y, 100);
  double thumb[4];
  // The third argument picks the axis, 1 for horizontal and 0 for vertical. An axis with range 0
  // has no thumb, so the result is 0.
  EXPECT_EQ(engine_ui_host_scroll_thumb(&state, viewport, 1, thumb), 0);
  ASSERT_EQ(engine_ui_host_scroll_thumb(&state, viewport, 0, thumb), 1);
  // The thumb is 4 wide, from x 93 to 97, which leaves 3 points to the right edge of the view.
  EXPECT_EQ(thumb[0], 93);
  EXPECT_EQ(thumb[1], 4);
  EXPECT_EQ(thumb[2], 4);
  EXPECT_EQ(thumb[3], 50);
  state.offset_y = 50;
  ASSERT_EQ(engine_ui_host_scroll_thumb(&state, viewport, 0, thumb), 1);
  // Half the range puts the thumb halfway along its travel. The travel is track less thumb, 100 -
  // 50 = 50, so the top is 4 + 50 * 50 / 100 = 29.
  EXPECT_EQ(thumb[1], 29);
  state.offset_y = 500;  // beyond the range: at the end of the track
  ASSERT_EQ(engine_ui_host_scroll_thumb(&state, viewport, 0, thumb), 1);
  EXPECT_EQ(thumb[1], 54);
  EXPECT_EQ(engine_ui_host_scroll_thumb(nullptr, viewport, 0, thumb), 0);
}

TEST_F(ScrollView, ContentThatFitsNeverScrolls) {
  EngineUiHostScrollState fits = {};
  double small[4] = {200, 0, 100, 100};
  EngineUiHandle other = sheet(100, 100, 200, 0);
  rig_draw(&rig);
  char err[QUORL_MESSAGE_SIZE] = "";
  ASSERT_EQ(engine_ui_host_scroll_view(h, &fits, small, &other, 1, err), 1) << err;
  EXPECT_EQ(fits.range_x, 0);
  EXPECT_EQ(fits.range_y, 0);
  double thumb[4];
  EXPECT_EQ(engine_ui_host_scroll_thumb(&fits, small, 0, thumb), 0);
  EXPECT_EQ(engine_ui_host_scroll_thumb(&fits, small, 1, thumb), 0);
  // The view lies under the point but has nothing to scroll, so the host returns 0 and still
  // reports the turn to the wheel callback.
  EXPECT_EQ(engine_ui_host_scroll(h, 250, 50, 10), 0);
  EXPECT_EQ(rig.wheels.size(), 1u);  // the application's turn
  press(295, 50);                    // the thumb band of a view that cannot scroll
  EXPECT_EQ(h->scroll_pressed, -1);
}

TEST_F(ScrollView, RegistrationRefusals) {
  char err[QUORL_MESSAGE_SIZE] = "";
  EngineUiHostScrollState other = {};
  // The handles are all zero, yet the expected message is the one for bad arguments, which shows
  // that the count is checked before any instance is measured.
  EngineUiHandle many[33] = {};
  double flat[4] = {0, 0, 100, 0};
  double endless[4] = {0, NAN, 100, 100};
  EngineUiHandle unknown = 987654;
  static const char *const invalid = "invalid scroll view";
  struct Case {
    const char *name;
    EngineUiHostScrollState *state;
    const double *viewport;
    const EngineUiHandle *instances;
    int count;
    const char *message;
  };
  const Case cases[] = {
      {"no state", nullptr, viewport, &item, 1, invalid},
      {"33 instances", &other, viewport, many, 33, invalid},
      {"no viewport", &other, nullptr, &item, 1, invalid},
      {"no instances", &other, viewport, nullptr, 1, invalid},
      {"flat viewport", &other, flat, &item, 1, "scroll view needs a positive viewport"},
      {"viewport not finite", &other, endless, &item, 1, "scroll view needs a positive viewport"},
      {"unknown instance", &other, viewport, &unknown, 1, "scroll content cannot be measured"},
  };
  // None of these refusals may use up a slot, since seven more views have to fit beside the
  // fixture's own further down.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_ui_host_scroll_view(h, c.state, c.viewport, c.instances, c.count, err), 0);
    EXPECT_STREQ(err, c.message);
  }
  // Offsets are inputs as well as results: the caller's starting offset must be finite, and a bad
  // one shares its message with a full table.
  other.offset_x = INFINITY;
  EXPECT_EQ(engine_ui_host_scroll_view(h, &other, viewport, &item, 1, err), 0);
  EXPECT_STREQ(err, "scroll view capacity or offsets");
  other.offset_x = 0;
  // The fixture's view holds one slot, so these seven bring the host to its limit of eight.
  EngineUiHostScrollState more[7] = {};
  for (auto &s : more) ASSERT_EQ(engine_ui_host_scroll_view(h, &s, viewport, &item, 1, err), 1) << err;
  EXPECT_EQ(engine_ui_host_scroll_view(h, &other, viewport, &item, 1, err), 0);  // a ninth
  EXPECT_STREQ(err, "scroll view capacity or offsets");
  // A count of 0 with null pointers means removal, whereas a null viewport with a count of 1 was
  // refused above. The freed slot is what lets the last registration succeed.
  EXPECT_EQ(engine_ui_host_scroll_view(h, &more[0], nullptr, nullptr, 0, err), 1);  // removed
  EXPECT_EQ(engine_ui_host_scroll_view(h, &more[0], nullptr, nullptr, 0, err), 1);  // none: still 1
  EXPECT_EQ(engine_ui_host_scroll_view(h, &other, viewport, &item, 1, err), 1) << err;
}

TEST_F(ScrollView, ThumbDragMovesByTheRangeOverTheTravel) {
  // The thumb spans y 4 to 54 at offset 0, so y 10 is on it, and x 95 falls in the band from 90 to
  // 100.
  press(95, 10);  // the last 10 points of the view
  EXPECT_EQ(h->scroll_axis, 2);
  drag(95, 14);  // under 6 points: nothing yet
  EXPECT_EQ(state.offset_y, 0);
  // Movement counts from the press at y 10, not from the previous drag, so the 4 points that were
  // held back are included.
  drag(95, 20);
  EXPECT_EQ(state.offset_y, 20);  // 10 points of a 50-point travel: a fifth of 100
  EXPECT_EQ(y_of(item), -20);
  // The pointer is far past the end of the travel; the offset stops at the range, and the item
  // moves up by exactly that much.
  drag(95, 500);
  EXPECT_EQ(state.offset_y, 100);
  EXPECT_EQ(y_of(item), -100);
  release(95, 500);
  EXPECT_EQ(h->scroll_pressed, -1);
  // A thumb drag belongs to the host from press to release and is not handed to the application.
  EXPECT_TRUE(rig.presses.empty());
}

TEST_F(ScrollView, AStillContentPressIsAClickAndAMovedOneScrolls) {
  // Bit 16 makes the host hold the press back until it is known whether the pointer moves far
  // enough to scroll.
  press(50, 50, 16);
  drag(50, 45);  // 5 points
  release(50, 45);
  EXPECT_EQ(state.offset_y, 0);
  ASSERT_EQ(rig.presses.size(), 1u);  // replayed at the press point
  EXPECT_EQ(rig.presses[0], std::to_string(item) + " content");

  press(50, 50, 16);
  // Reaching 6 points starts the scroll, and the whole distance applies at once: 50 - 44 = 6, then
  // 50 - 34 = 16. Dragging up raises the offset.
  drag(50, 44);  // 6 points: the content follows the pointer
  EXPECT_EQ(state.offset_y, 6);
  drag(50, 34);
  EXPECT_EQ(state.offset_y, 16);
  EXPECT_EQ(y_of(item), -16);
  release(50, 34);
  // The count is still the one from the first gesture: a press that turned into a scroll is not
  // replayed as a click.
  EXPECT_EQ(rig.presses.size(), 1u);

  press(50, 50);  // without bit 16 the content press is an ordinary one
  EXPECT_EQ(h->scroll_pressed, -1);
  EXPECT_EQ(rig.presses.size(), 2u);
}

TEST_F(ScrollView, WheelScrollsTheViewUntilItsEnd) {
  EXPECT_EQ(engine_ui_host_scroll(h, 50, 50, 30), 1);
  EXPECT_EQ(state.offset_y, 30);
  // From 30 only 70 points are left, but the view takes the whole turn; the surplus 430 is not
  // handed to the callback.
  EXPECT_EQ(engine_ui_host_scroll(h, 50, 50, 500), 1);
  EXPECT_EQ(state.offset_y, 100);
  EXPECT_TRUE(rig.wheels.empty());
  EXPECT_EQ(engine_ui_host_scroll(h, 50, 50, 1), 0);  // at the end: the application's
  EXPECT_EQ(rig.wheels.size(), 1u);
  EXPECT_EQ(engine_ui_host_scroll(h, 50, 50, -1000), 1);
  EXPECT_EQ(state.offset_y, 0);
  static const double refused[] = {0, NAN, INFINITY};
  // A zero or non-finite turn moves nothing. The inner call only reports that, while the outer one
  // also passes the turn to the application.
  for (double dy : refused) {
    SCOPED_TRACE(dy);
    EXPECT_EQ(engine_ui_host_scroll_inner(h, 50, 50, dy), 0);
    EXPECT_EQ(engine_ui_host_scroll(h, 50, 50, dy), 0);
  }
  // One turn came from the end of the view and three from the outer calls in the loop; the inner
  // calls added none.
  EXPECT_EQ(rig.wheels.size(), 4u);
  EXPECT_EQ(engine_ui_host_scroll(h, 500, 500, 5), 0);  // outside every view
}

TEST_F(Pointer, APaneAtItsEndPassesTheTurnToTheViewBehind) {
  std::string doc = doc_of(panel("list", 0, 0, 100, 40, "[0,0,1,1]") + "," +
                               panel("row", 10, 60, 50, 30, "[0,0,1,1]") + "," +
                               panel("foot", 0, 180, 100, 20, "[0,0,1,1]"),
                           100, 200);
  EngineUiHandle page = rig_place(&rig, doc, 0, 0);
  char err[QUORL_MESSAGE_SIZE] = "";
  ASSERT_EQ(engine_ui_pane(h->scene, page, "list", err), 1) << err;
  rig_draw(&rig);
  EngineUiHostScrollState state = {};
  double viewport[4] = {0, 0, 100, 100};
  ASSERT_EQ(engine_ui_host_scroll_view(h, &state, viewport, &page, 1, err), 1) << err;
  ASSERT_EQ(state.range_y, 100);
  rig_draw(&rig);
  double offset = 0, range = 0;
  ASSERT_EQ(engine_ui_pane_state(h->scene, page, "list", &offset, &range), 1);
  // Without a range the pane would have no turn to take, and the checks below would say nothing
  // about the order.
  ASSERT_GT(range, 0);
  // The turn exceeds the pane's range by 50. The pane stops at its end and keeps the surplus, so
  // the view behind does not move in the same turn.
  EXPECT_EQ(engine_ui_host_scroll(h, 50, 20, range + 50), 1);
  ASSERT_EQ(engine_ui_pane_state(h->scene, page, "list", &offset, nullptr), 1);
  EXPECT_EQ(offset, range);
  EXPECT_EQ(state.offset_y, 0);  // the pane took the whole turn
  // The pane is now at its end and cannot move further down, so the next turn at the same point
  // reaches the view.
  EXPECT_EQ(engine_ui_host_scroll(h, 50, 20, 10), 1);
  EXPECT_EQ(state.offset_y, 10);
}

TEST_F(Pointer, PressesDragUnlessPinnedOrTaken) {
  EngineUiHandle a = sheet(100, 50, 10, 10);
  rig_draw(&rig);
  press(20, 20);
  EXPECT_EQ(rig.presses.size(), 1u);
  // The sheet keeps its grip on the pointer: a move of (30, 40) from the press takes it from (10,
  // 10) to (40, 50).
  drag(50, 60);
  EXPECT_EQ(x_of(a), 40);
  EXPECT_EQ(y_of(a), 50);
  release(50, 60);
  drag(80, 80);  // released: no more moves
  EXPECT_EQ(x_of(a), 40);

  rig_draw(&rig);
  rig.take_presses = 1;
  // The sheet now covers x 40 to 140 and y 50 to 100, so this press does hit it, and its staying
  // put is due to the callback's answer.
  press(50, 60);
  drag(70, 70);
  release(70, 70);
  EXPECT_EQ(x_of(a), 40);  // the application took it

  rig.take_presses = 0;
  ASSERT_EQ(engine_ui_host_pin(h, a, 1), 1);
  press(50, 60);
  drag(70, 70);
  EXPECT_EQ(x_of(a), 40);  // pinned
  release(70, 70);
  press(500, 500);  // nothing there
  EXPECT_EQ(h->dragged, 0);
}

TEST_F(Pointer, ResizingFromTheLeftKeepsTheRightEdge) {
  // The panel covers the left half, so the page can narrow to the minimum.
  EngineUiHandle a =
      rig_place(&rig, doc_of(panel("content", 0, 0, 100, 100, "[0,0,1,1]"), 200, 100), 100, 100);
  // The last two arguments are the smallest width and height, 150 and 40.
  engine_ui_host_resizable(h, a, 150, 40);
  rig_draw(&rig);
  double x, y, w, hh;
  // The page's left edge is at x 100, so this is 2 points inside it and counts as a grab of the
  // edge.
  press(102, 150);
  EXPECT_EQ(h->resize_instance, a);
  drag(72, 150);  // -30 points
  rig_draw(&rig);
  ASSERT_EQ(engine_ui_bounds(h->scene, a, &x, &y, &w, &hh), 1);
  EXPECT_EQ(w, 230);
  EXPECT_EQ(x, 70);
  EXPECT_EQ(x + w, 300);
  EXPECT_EQ(hh, 100);
  // The width is worked out from the size at the press: 200 - (400 - 102) = -98, raised to 150.
  // The left edge then follows from the fixed right one, 300 - 150 = 150.
  drag(400, 150);  // narrower than the minimum: 150 wide, the right edge kept
  rig_draw(&rig);
  ASSERT_EQ(engine_ui_bounds(h->scene, a, &x, &y, &w, &hh), 1);
  EXPECT_EQ(w, 150);
  EXPECT_EQ(x, 150);
  // The pointer asks for 200 + 9102 = 9302 points. The width stops at 4096, which puts the left
  // edge at 300 - 4096 = -3796.
  drag(-9000, 150);  // never wider than 4096
  rig_draw(&rig);
  ASSERT_EQ(engine_ui_bounds(h->scene, a, &x, &y, &w, &hh), 1);
  EXPECT_EQ(w, 4096);
  EXPECT_EQ(x + w, 300);
  release(0, 0);
  EXPECT_EQ(h->resize_instance, 0);

  // The bottom left corner: the height follows the pointer down, the top stays.
  rig_draw(&rig);
  ASSERT_EQ(engine_ui_bounds(h->scene, a, &x, &y, &w, &hh), 1);
  // The press is 2 points inside both edges, so both axes resize. The drag is 10 to the left and
  // 20 down; the width is at its limit, so only the height changes.
  press(x + 2, y + hh - 2);
  drag(x - 8, y + hh + 18);
  rig_draw(&rig);
  double x2, y2, w2, h2;
  ASSERT_EQ(engine_ui_bounds(h->scene, a, &x2, &y2, &w2, &h2), 1);
  EXPECT_EQ(x2, x);
  EXPECT_EQ(y2, y);
  EXPECT_EQ(w2, 4096);  // already at the limit
  EXPECT_EQ(h2, hh + 20);
}

// What the test widget saw and what it answers. It belongs to the test; the host's state block
// holds just a pointer to it.
struct Taker {
  std::vector<std::string> seen;
  int take = 1;
};

// The state block contains a Taker pointer, hence the double indirection; the test has to store it
// before the first event. Each call is logged as phase, whether something was hit, the part's name
// and x cut to an integer.
int taker_pointer(EngineUiHost *, void *state, int phase, EngineUiHandle hit, const char *name, double x, double) {
  Taker *t = *static_cast<Taker **>(state);
  t->seen.push_back(std::to_string(phase) + " " + std::to_string(hit != 0) + " " + name + " " +
                    std::to_string(static_cast<int>(x)));
  return t->take;
}

int taker_wheel(EngineUiHost *, void *state, EngineUiHandle, const char *name, double) {
  Taker *t = *static_cast<Taker **>(state);
  t->seen.push_back(std::string("wheel ") + name);
  return t->take;
}

// The second entry is the size of the state block, here one pointer, so the vector in Taker is not
// placed in the host's memory. The four null entries are left out; only pointer and wheel are
// supplied.
const EngineUiHostWidgetClass TAKER = {"taker", sizeof(Taker *), nullptr, nullptr, nullptr, nullptr,
                                       taker_pointer, taker_wheel};

TEST_F(Pointer, AWidgetThatTakesThePressGetsItsDrags) {
  EngineUiHandle a = sheet(100, 50, 0, 0);
  rig_draw(&rig);
  Taker taker;
  void *state = engine_ui_host_widget(h, &TAKER);
  ASSERT_NE(state, nullptr);
  *static_cast<Taker **>(state) = &taker;
  press(10, 10);
  drag(30, 10);
  release(40, 10);
  // Drags and the release arrive with no hit and an empty name, which gives the two spaces in a
  // row. They reach the widget because it took the press.
  std::vector<std::string> want = {"1 1 content 10", "2 0  30", "3 0  40"};
  EXPECT_EQ(taker.seen, want);
  EXPECT_TRUE(rig.presses.empty());
  EXPECT_EQ(x_of(a), 0);
  EXPECT_EQ(engine_ui_host_scroll(h, 10, 10, 3), 1);
  EXPECT_EQ(taker.seen.back(), "wheel content");

  // An answer of 0 leaves no active widget, so the press carries on to the application's callback.
  taker.take = 0;  // declined: the press goes on
  press(10, 10);
  EXPECT_EQ(rig.presses.size(), 1u);
  EXPECT_EQ(h->active_widget, 0);
}

TEST_F(Pointer, APressOnAFieldFocusesItAndTouchesTheInput) {
  EngineUiHandle f =
      rig_place(&rig, doc_of(text_line("t", "", 0, 0, 200, 30, "\"paragraph\":{}"), 200, 30), 0, 0);
  char err[QUORL_MESSAGE_SIZE] = "";
  ASSERT_EQ(engine_ui_host_field(h, f, "t", nullptr, 0, err), 1) << err;
  // The sink connects the input to this host, and set_input gives the host the input; the press
  // needs that second link to mark the input as touched.
  QuorlInputSink sink = engine_ui_host_input_sink(h);
  QuorlInput *input = quorl_input_create(&sink, nullptr);
  engine_ui_host_set_input(h, input);
  ASSERT_EQ(engine_ui_host_set_value(h, f, "hello"), 1);
  rig_draw(&rig);
  press(20, 10);
  EXPECT_EQ(engine_ui_host_focused(h), f);
  EXPECT_EQ(quorl_input_take_touched(input), 1);
  // Setting the value left the caret after the five letters of "hello".
  EXPECT_EQ(engine_ui_host_caret(h, f), 5);  // no caret_at_point hook: the caret stays
  drag(60, 10);
  EXPECT_EQ(x_of(f), 0);  // a field is never dragged
  release(60, 10);
  EXPECT_TRUE(rig.presses.empty());
  // The host refers to the input, so it is freed first while the input still exists. Clearing
  // rig.host keeps TearDown from freeing the host a second time.
  engine_ui_host_free(h);
  rig.host = nullptr;
  quorl_input_destroy(input);
}

}  // namespace
