// Event routing: the slots the router fills, the route table's limit, filters that take or
// redirect events, frame clocks, the UI host's answer to each event kind, and link presses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "host_support.h"
#include "input_support.h"
#include "ui_host/engine_ui_host_route.h"

namespace {

// Exercises the path of a window event: a slot of QuorlHostApp turns a callback into an
// EngineUiEvent, the route table finds the window's entry, and an optional filter sees the event
// before the handler. A Hand with record plays either part, logging events and giving a preset
// answer. The later fixtures skip the table and call the host directly, first with event kinds and
// then with link presses. The table is shared by the whole process, so routing tests must detach
// their windows.
struct Hand {
  std::vector<EngineUiEvent> events;
  int answer = 1;
  uint64_t redirect = 0;  // a filter that declines sends the event here
};

// The event is copied before its window is changed, so the log shows it as it arrived. The change
// is made through the pointer, which is how a filter redirects.
int record(void *user, EngineUiEvent *event) {
  Hand *hand = static_cast<Hand *>(user);
  hand->events.push_back(*event);
  if (hand->redirect) event->window = hand->redirect;
  return hand->answer;
}

void noop_frame(void *, QuorlHost *, uint64_t) {}
void noop_pointer(void *, uint64_t, int, unsigned, double, double) {}
void noop_input(void *, uint64_t, int, int, unsigned, double, double) {}
void noop_wheel(void *, uint64_t, double, double, double, double) {}
void noop_key(void *, uint64_t, const char *, unsigned) {}
void noop_resized(void *, uint64_t, double, double, double) {}
void noop_closing(void *, uint64_t) {}

// The frame test writes these values into last_frame_time, so they have to be on the same time
// scale as the router's own clock. This is wall time, which can be set back.
double now_seconds() {
  timespec ts;
  timespec_get(&ts, TIME_UTC);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Every test leaves the process-wide table empty.
class Routing : public ::testing::Test {
 protected:
  // The range covers the window numbers used by these tests, up to 1017. Most have no route, so
  // detaching must accept an unknown window.
  void TearDown() override {
    for (uint64_t w = 1; w <= 2000; w++) engine_ui_detach(w);
  }
};

TEST_F(Routing, RouteFillsOnlyTheEmptySlots) {
  // The call returns its argument, so null comes back as null and a real app can be passed
  // straight on.
  EXPECT_EQ(engine_ui_route(nullptr), nullptr);
  QuorlHostApp empty = {};
  ASSERT_EQ(engine_ui_route(&empty), &empty);
  EXPECT_NE(empty.frame, nullptr);
  EXPECT_NE(empty.pointer, nullptr);
  EXPECT_NE(empty.wheel, nullptr);
  EXPECT_NE(empty.key, nullptr);
  EXPECT_NE(empty.resized, nullptr);
  EXPECT_NE(empty.closing, nullptr);

  QuorlHostApp with_input = {};
  // An app with an input slot receives pointer events there. Filling pointer as well would give it
  // two slots for the same events, so pointer stays null.
  with_input.input = noop_input;
  engine_ui_route(&with_input);
  EXPECT_EQ(with_input.pointer, nullptr);  // the input slot stands in for it
  EXPECT_NE(with_input.frame, nullptr);

  QuorlHostApp full = {};
  full.frame = noop_frame;
  full.pointer = noop_pointer;
  full.wheel = noop_wheel;
  full.key = noop_key;
  full.resized = noop_resized;
  full.closing = noop_closing;
  engine_ui_route(&full);
  EXPECT_EQ(full.frame, noop_frame);
  EXPECT_EQ(full.pointer, noop_pointer);
  EXPECT_EQ(full.wheel, noop_wheel);
  EXPECT_EQ(full.key, noop_key);
  EXPECT_EQ(full.resized, noop_resized);
  EXPECT_EQ(full.closing, noop_closing);
}

TEST_F(Routing, SixteenWindowsAtMost) {
  Hand hand;
  // Window 0 and a missing handler are refused, and neither refusal may use a slot, because
  // sixteen windows still have to fit afterwards.
  EXPECT_EQ(engine_ui_attach(nullptr, 0, record, &hand, nullptr, nullptr), 0);
  EXPECT_EQ(engine_ui_attach(nullptr, 5, nullptr, &hand, nullptr, nullptr), 0);
  for (uint64_t w = 1001; w <= 1016; w++) EXPECT_EQ(engine_ui_attach(nullptr, w, record, &hand, nullptr, nullptr), 1);
  EXPECT_EQ(engine_ui_attach(nullptr, 1017, record, &hand, nullptr, nullptr), 0);
  EXPECT_EQ(engine_ui_route_of(1017), nullptr);
  EngineUiRoute *again = engine_ui_route_of(1005);
  again->last_frame_time = 42;
  // The table is full here, but a known window is updated in place and needs no free slot.
  EXPECT_EQ(engine_ui_attach(nullptr, 1005, record, &hand, nullptr, nullptr), 1);
  EXPECT_EQ(engine_ui_route_of(1005), again);  // the same entry, its clock restarted
  EXPECT_EQ(again->last_frame_time, 0);
  int used = 0;
  // Seventeen numbers are looked up and sixteen found; the missing one is 1017, which was refused.
  for (uint64_t w = 1001; w <= 1017; w++) used += engine_ui_route_of(w) != nullptr;
  EXPECT_EQ(used, 16);
  // Detaching one window is enough for the refused 1017 to be accepted.
  engine_ui_detach(1003);
  EXPECT_EQ(engine_ui_attach(nullptr, 1017, record, &hand, nullptr, nullptr), 1);
  EXPECT_EQ(engine_ui_route_of(0), nullptr);
}

TEST_F(Routing, FiltersTakeOrRedirectEvents) {
  Hand a, b, filter;
  // The last pair of arguments is the filter and its context; window 8 is attached without one.
  ASSERT_EQ(engine_ui_attach(nullptr, 7, record, &a, record, &filter), 1);
  ASSERT_EQ(engine_ui_attach(nullptr, 8, record, &b, nullptr, nullptr), 1);
  EngineUiEvent event = {};
  event.kind = ENGINE_UI_EVENT_KEY;
  event.window = 7;
  EXPECT_EQ(engine_ui_deliver(&event), 1);  // the filter took it
  EXPECT_EQ(filter.events.size(), 1u);
  EXPECT_TRUE(a.events.empty());

  // An answer of 0 lets the event go on, and the changed window decides where. The handler of
  // window 7 is passed over and the one of window 8 receives it.
  filter.answer = 0;
  filter.redirect = 8;
  EXPECT_EQ(engine_ui_deliver(&event), 1);
  EXPECT_TRUE(a.events.empty());
  ASSERT_EQ(b.events.size(), 1u);
  EXPECT_EQ(b.events[0].window, 8u);

  // The same event object is used again and still starts at window 7's filter, so the redirect
  // above did not change the caller's copy.
  filter.redirect = 99;  // a window without a route
  EXPECT_EQ(engine_ui_deliver(&event), 0);
  // With no redirect the event stays on window 7, and its handler is asked after the filter. The
  // result is 0 because both declined.
  filter.redirect = 0;
  a.answer = 0;
  EXPECT_EQ(engine_ui_deliver(&event), 0);  // declined by both
  EXPECT_EQ(a.events.size(), 1u);

  EXPECT_EQ(engine_ui_deliver(nullptr), 0);
  event.window = 9;
  EXPECT_EQ(engine_ui_deliver(&event), 0);
}

TEST_F(Routing, RoutersMakeOneEventPerCallback) {
  QuorlHostApp app = {};
  engine_ui_route(&app);
  Hand hand;
  ASSERT_EQ(engine_ui_attach(nullptr, 3, record, &hand, nullptr, nullptr), 1);
  // The arguments after the user pointer are window, phase, bits, x and y. The values differ so
  // that a mix-up between fields would show.
  app.pointer(nullptr, 3, 2, 9, 10.5, 20.5);
  app.wheel(nullptr, 3, 1, 2, 3, 4);
  app.key(nullptr, 3, "return", 8);
  app.resized(nullptr, 3, 640, 480, 2);
  app.pointer(nullptr, 4, 1, 0, 0, 0);  // no route: dropped
  app.closing(nullptr, 3);
  // Six callbacks were made and the one for window 4 had no route, which leaves five events.
  ASSERT_EQ(hand.events.size(), 5u);
  // References into the vector are taken only after the last callback, since a later push_back
  // could move the elements.
  const EngineUiEvent &p = hand.events[0];
  EXPECT_EQ(p.kind, ENGINE_UI_EVENT_POINTER);
  EXPECT_EQ(p.window, 3u);
  EXPECT_EQ(p.phase, 2);
  EXPECT_EQ(p.bits, 9);
  EXPECT_EQ(p.x, 10.5);
  EXPECT_EQ(p.y, 20.5);
  const EngineUiEvent &w = hand.events[1];
  EXPECT_EQ(w.kind, ENGINE_UI_EVENT_WHEEL);
  EXPECT_EQ(w.x, 1);
  EXPECT_EQ(w.y, 2);
  EXPECT_EQ(w.dx, 3);
  EXPECT_EQ(w.dy, 4);
  EXPECT_EQ(hand.events[2].kind, ENGINE_UI_EVENT_KEY);
  EXPECT_STREQ(hand.events[2].key, "return");
  EXPECT_EQ(hand.events[2].bits, 8);
  EXPECT_EQ(hand.events[3].kind, ENGINE_UI_EVENT_RESIZED);
  EXPECT_EQ(hand.events[3].width, 640);
  EXPECT_EQ(hand.events[3].height, 480);
  EXPECT_EQ(hand.events[3].scale, 2);
  EXPECT_EQ(hand.events[4].kind, ENGINE_UI_EVENT_CLOSING);
  // The closing event was recorded above, so the handler hears of it before the route is removed.
  EXPECT_EQ(engine_ui_route_of(3), nullptr);  // closing detaches
}

TEST_F(Routing, FrameClockStartsAtZeroAndIsCapped) {
  QuorlHostApp app = {};
  engine_ui_route(&app);
  Hand hand;
  ASSERT_EQ(engine_ui_attach(nullptr, 11, record, &hand, nullptr, nullptr), 1);
  // Attaching leaves last_frame_time at 0, which stands for no earlier frame. The first step is
  // therefore 0 and not the whole time since the clock's epoch.
  app.frame(nullptr, nullptr, 11);
  ASSERT_EQ(hand.events.size(), 1u);
  EXPECT_EQ(hand.events[0].kind, ENGINE_UI_EVENT_FRAME);
  EXPECT_EQ(hand.events[0].dt, 0);
  EXPECT_EQ(hand.events[0].scale, 1.0);  // no window size known
  EXPECT_GT(engine_ui_route_of(11)->last_frame_time, 0);

  // Moving the stored time back imitates a pause of half a second without waiting; the step is cut
  // to the maximum.
  engine_ui_route_of(11)->last_frame_time = now_seconds() - 0.5;
  app.frame(nullptr, nullptr, 11);
  EXPECT_EQ(hand.events[1].dt, ENGINE_UI_FRAME_DT_MAX);

  // A gap of 20 ms is under the cap and passes through. Only bounds are checked, because the time
  // spent between the two calls adds to it.
  engine_ui_route_of(11)->last_frame_time = now_seconds() - 0.02;
  app.frame(nullptr, nullptr, 11);
  EXPECT_GT(hand.events[2].dt, 0.0);
  EXPECT_LT(hand.events[2].dt, ENGINE_UI_FRAME_DT_MAX);

  // The stored time lies in the future, so the difference is about -100 seconds; the step becomes
  // 0 and does not run animations backwards.
  engine_ui_route_of(11)->last_frame_time = now_seconds() + 100;  // the clock went back
  app.frame(nullptr, nullptr, 11);
  EXPECT_EQ(hand.events[3].dt, 0);
}

class HostEvents : public ::testing::Test {
 protected:
  void SetUp() override { rig_open(&rig); }
  void TearDown() override { rig_close(&rig); }
  EngineUiEvent event(int32_t kind, int32_t phase = 0) {
    EngineUiEvent e = {};
    e.kind = kind;
    e.phase = phase;
    return e;
  }
  InputRig rig;
};

TEST_F(HostEvents, EachKindIsTakenOrLeft) {
  EngineUiHost *h = rig.host;
  // Nothing is placed in the scene. Press, drag, release and cancel are still taken with nothing
  // under the pointer, while a hover is left to others.
  static const struct {
    const char *name;
    int32_t kind, phase;
    double dy;
    int taken;
  } cases[] = {
      {"key", ENGINE_UI_EVENT_KEY, 0, 0, 0},
      {"resized", ENGINE_UI_EVENT_RESIZED, 0, 0, 0},
      {"closing", ENGINE_UI_EVENT_CLOSING, 0, 0, 0},
      {"unknown kind", 77, 0, 0, 0},
      {"hover", ENGINE_UI_EVENT_POINTER, ENGINE_UI_MOVE, 0, 0},
      {"press", ENGINE_UI_EVENT_POINTER, ENGINE_UI_PRESS, 0, 1},
      {"drag", ENGINE_UI_EVENT_POINTER, ENGINE_UI_DRAG, 0, 1},
      {"release", ENGINE_UI_EVENT_POINTER, ENGINE_UI_RELEASE, 0, 1},
      {"cancel", ENGINE_UI_EVENT_POINTER, ENGINE_UI_CANCEL, 0, 1},
      {"wheel over nothing", ENGINE_UI_EVENT_WHEEL, 0, 5, 0},
      {"wheel of 0", ENGINE_UI_EVENT_WHEEL, 0, 0, 0},
      {"wheel of NaN", ENGINE_UI_EVENT_WHEEL, 0, NAN, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EngineUiEvent e = event(c.kind, c.phase);
    e.dy = c.dy;
    EXPECT_EQ(engine_ui_host_event(h, &e), c.taken);
  }
  // Every wheel turn the host left went to the application.
  ASSERT_EQ(rig.wheels.size(), 3u);
  // The turns of 0 and NaN are handed on unchanged. NaN is not equal to itself, so it needs isnan
  // and not EXPECT_EQ.
  EXPECT_EQ(rig.wheels[0], 5);
  EXPECT_EQ(rig.wheels[1], 0);
  EXPECT_TRUE(std::isnan(rig.wheels[2]));
  EngineUiEvent e = event(ENGINE_UI_EVENT_KEY);
  EXPECT_EQ(engine_ui_host_event(nullptr, &e), 0);
  EXPECT_EQ(engine_ui_host_event(h, nullptr), 0);
}

// The told call stores the cursor and answers 1 only if it differs from the stored one, so a
// caller can skip telling the platform the same thing twice. The starting value is 0, and a null
// host answers 0 to both calls.
TEST_F(HostEvents, CursorsAreToldOnlyOnChange) {
  EngineUiHost *h = rig.host;
  EXPECT_EQ(engine_ui_host_shown_cursor(h), 0);
  EXPECT_EQ(engine_ui_host_cursor_told(h, 4), 1);
  EXPECT_EQ(engine_ui_host_cursor_told(h, 4), 0);
  EXPECT_EQ(engine_ui_host_shown_cursor(h), 4);
  EXPECT_EQ(engine_ui_host_cursor_told(h, 1), 1);
  EXPECT_EQ(engine_ui_host_shown_cursor(h), 1);
  EXPECT_EQ(engine_ui_host_cursor_told(nullptr, 2), 0);
  EXPECT_EQ(engine_ui_host_shown_cursor(nullptr), 0);
}

// The setters test compares the addresses of these two functions; their answers play no part in
// it.
int no_links(void *, uint64_t, const QuorlHostLink *, size_t) { return 1; }
int no_open(void *, const char *) { return 0; }

TEST_F(HostEvents, SettersKeepTheWindowOpenerAndReporter) {
  EngineUiHost *h = rig.host;
  int a = 0, b = 0;
  engine_ui_host_attached(h, 42);
  EXPECT_EQ(h->window, 42u);
  engine_ui_host_opener(h, no_open, &a);
  EXPECT_EQ(h->opener, no_open);
  EXPECT_EQ(h->opener_user, &a);
  engine_ui_host_linker(h, no_links, &a);
  // The two fields are set by hand so that the reset is visible: a stale hash or handled flag must
  // not survive a change of reporter.
  h->link_hash = 5;
  h->links_handled = 1;
  engine_ui_host_linker(h, nullptr, &b);  // no reporter: the context stays, the set is forgotten
  EXPECT_EQ(h->linker, nullptr);
  EXPECT_EQ(h->linker_user, &a);
  EXPECT_EQ(h->link_hash, 0u);
  EXPECT_EQ(h->links_handled, 0);
  // With a null host the setters have to return without touching anything; getting past these
  // calls is the whole check.
  engine_ui_host_attached(nullptr, 1);
  engine_ui_host_opener(nullptr, no_open, &a);
  engine_ui_host_linker(nullptr, no_links, &a);
}

// Links side by side: each 40 points wide, 20 tall, along the top of a page.
class LinkPress : public HostEvents {
 protected:
  // Link i covers x from 40 * i to 40 * i + 40 and y from 0 to 20, so the tests choose a link by
  // its x. The hrefs go into JSON text, which is why a quote or backslash is escaped once for C++
  // and once more for JSON.
  void SetUp() override {
    HostEvents::SetUp();
    std::string links;
    const char *hrefs[] = {
        "https://example.org/a", "https://example.org/b", "mailto:someone@example.org", "/about",
        "https://example.org/\\\"q", "https://example.org/<b>", "https://example.org/\\\\x",
        "https://example.org/`x`", "http://example.org/c", "/contact?x=1"};
    for (int i = 0; i < 10; i++) {
      char name[16];
      std::snprintf(name, sizeof name, "l%d", i);
      if (i) links += ",";
      links +=
          panel(name, 40 * i, 0, 40, 20, "[0,0,1,1]", std::string("\"href\":\"") + hrefs[i] + "\"");
    }
    page = rig_place(&rig, doc_of(links, 400, 100), 0, 0);
    rig_draw(&rig);
  }
  // A click from one point to another; the link it opened or "".
  std::string click(double x0, double y0, double x1, double y1) {
    EXPECT_EQ(engine_ui_host_link_press(rig.host, ENGINE_UI_PRESS, x0, y0), nullptr);
    EXPECT_EQ(engine_ui_host_link_press(rig.host, ENGINE_UI_DRAG, x1, y1), nullptr);
    const char *link = engine_ui_host_link_press(rig.host, ENGINE_UI_RELEASE, x1, y1);
    return link ? link : "";
  }
  std::vector<std::string> opened() {
    std::vector<std::string> out;
    // The list is read by index until the first null, which marks its end.
    for (int i = 0; engine_ui_host_opened(rig.host, i); i++) out.push_back(engine_ui_host_opened(rig.host, i));
    return out;
  }
  EngineUiHandle page = 0;
};

TEST_F(LinkPress, ReleaseWithinEightPointsOverTheSameLink) {
  // The limit applies to each axis separately: 8 across and 8 down is about 11.3 points in a
  // straight line and still opens. Staying within it is not enough, as 36 to 44 is 8 points but
  // crosses from the first link to the second at x 40.
  static const struct {
    const char *name;
    double x0, y0, x1, y1;
    const char *opens;  // "" nothing
  } cases[] = {
      {"in place", 10, 10, 10, 10, "https://example.org/a"},
      {"8 points on both axes", 10, 5, 18, 13, "https://example.org/a"},
      {"8.5 points across", 10, 10, 18.5, 10, ""},
      {"8.5 points down", 10, 5, 10, 13.5, ""},
      {"onto the next link", 36, 10, 44, 10, ""},
      {"off the link", 10, 15, 10, 22, ""},
      {"press beside the links", 10, 30, 10, 30, ""},
      {"mailto", 90, 10, 90, 10, "mailto:someone@example.org"},
      {"http", 330, 10, 330, 10, "http://example.org/c"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(click(c.x0, c.y0, c.x1, c.y1), c.opens);
  }
  // The same link opened twice is listed twice, in the order of the clicks.
  std::vector<std::string> want = {"https://example.org/a", "https://example.org/a", "mailto:someone@example.org",
                                   "http://example.org/c"};
  EXPECT_EQ(opened(), want);
}

// The list holds only what the platform opener would open: a link it refuses is not reported as
// opened.
TEST_F(LinkPress, LinksTheOpenerRefusesAreNotListed) {
  // The x values select links 3, 4, 5, 6, 7 and 9; for example, 130 lies between 120 and 160,
  // which is link 3, "/about".
  static const struct {
    const char *name;
    double x;
  } cases[] = {
      {"scheme-less same-site", 130}, {"quote", 170}, {"angle brackets", 210},
      {"backslash", 250},             {"backtick", 290}, {"same-site with a query", 370},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(click(c.x, 10, c.x, 10), "");
  }
  EXPECT_TRUE(opened().empty());
}

TEST_F(LinkPress, CancelAndAPressElsewhereDisarm) {
  EngineUiHost *h = rig.host;
  engine_ui_host_link_press(h, ENGINE_UI_PRESS, 10, 10);
  engine_ui_host_link_press(h, ENGINE_UI_CANCEL, 10, 10);
  EXPECT_EQ(engine_ui_host_link_press(h, ENGINE_UI_RELEASE, 10, 10), nullptr);
  // The second press lies at y 50, below the links, and replaces the first one. A release back on
  // the first link therefore opens nothing.
  engine_ui_host_link_press(h, ENGINE_UI_PRESS, 10, 10);
  engine_ui_host_link_press(h, ENGINE_UI_PRESS, 10, 50);  // arms nothing
  EXPECT_EQ(engine_ui_host_link_press(h, ENGINE_UI_RELEASE, 10, 10), nullptr);
  engine_ui_host_link_press(h, ENGINE_UI_PRESS, 10, 10);
  engine_ui_host_link_press(h, ENGINE_UI_MOVE, 300, 300);  // hovers keep the press
  EXPECT_STREQ(engine_ui_host_link_press(h, ENGINE_UI_RELEASE, 10, 10), "https://example.org/a");
  // A release clears the armed link, so a second release without a new press opens nothing.
  EXPECT_EQ(engine_ui_host_link_press(h, ENGINE_UI_RELEASE, 10, 10), nullptr);  // used up
  EXPECT_EQ(engine_ui_host_link_press(nullptr, ENGINE_UI_PRESS, 10, 10), nullptr);
}

// The list keeps the last eight links. The click on the first link fills one place and the eight
// that follow push it out; repeats of one address are not merged.
TEST_F(LinkPress, TheNinthOpenedLinkDropsTheFirst) {
  EXPECT_EQ(click(10, 10, 10, 10), "https://example.org/a");
  for (int i = 0; i < 8; i++) EXPECT_EQ(click(50, 10, 50, 10), "https://example.org/b");
  std::vector<std::string> all = opened();
  ASSERT_EQ(all.size(), 8u);
  for (const std::string &s : all) EXPECT_EQ(s, "https://example.org/b");
  EXPECT_EQ(engine_ui_host_opened(rig.host, 8), nullptr);
  EXPECT_EQ(engine_ui_host_opened(rig.host, -1), nullptr);
  EXPECT_EQ(engine_ui_host_opened(nullptr, 0), nullptr);
}

TEST_F(LinkPress, ViewTransformMapsThePointAndAHandlingPlatformTakesClicks) {
  EngineUiHost *h = rig.host;
  // A scene point is the window point less view_x and view_y, divided by view_scale: (120 - 100) /
  // 2 = 10 and (30 - 10) / 2 = 10.
  h->view_set = 1;
  h->view_scale = 2;
  h->view_x = 100;
  h->view_y = 10;
  // Window (120, 30) is scene (10, 10) on the first link; window (60, 30) lies left of the page.
  EXPECT_EQ(click(120, 30, 120, 30), "https://example.org/a");
  // Here x becomes (60 - 100) / 2 = -20, outside the page. Without the transform, x 60 would fall
  // on the second link's columns.
  EXPECT_EQ(click(60, 30, 60, 30), "");
  // 8 window points are 4 scene points: still the same click.
  EXPECT_EQ(click(120, 30, 136, 46), "https://example.org/a");
  // With the flag set, the platform opens links itself, so the host must report none; otherwise
  // one click could open a link twice.
  h->links_handled = 1;
  EXPECT_EQ(click(120, 30, 120, 30), "");
}

}  // namespace
