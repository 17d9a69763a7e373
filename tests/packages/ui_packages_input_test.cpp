// Input routing to layers: bound presses, drags, releases and cancels by component name, text
// fields left to the UI host, page drags on nothing bound, app windows brought to the front with
// the keys, keys and wheel turns offered down the layers and passed on to the page, hover notices,
// the heard log, and the refusals of every call.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/packages/layers_fixture.h"

namespace {

using layers::Spec;
using pk::call;
using pk::on;
using pk::ref;
using pk::text;

// Opens layers from a Spec, places their cards with Frame, and feeds in presses, hovers, wheel
// turns, keys and direct activations. Frame has to come before a press or hover that should find a
// card, because routing looks up what was last shown at a point. Take returns what a layer's flow
// has heard and empties it, so each check sees just the runs since the one before. taken_flag_
// tells whether the packages kept the pointer event or left it to the host.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class Input : public layers::Layers {};

std::string H(int64_t h) { return std::to_string(h); }

TEST_F(Input, PressesRouteByTheBindingsComponent) {
  Spec s;
  // "car" comes first and must not own "card.title"; "card" owns it and everything inside it.
  s.bindings = R"({"state":"card","event":"near","component":"car"},{"state":"card","event":"open","component":"card"})";
  int64_t id = Layer("a", s);
  int64_t card = Card(id);
  Frame({{id, {0, 0}}});
  std::string h = H(card);

  // A press sends "down" and its end sends "up"; the bare event follows when the release is still
  // on the pressed card. The name stays the one first pressed: pressing card.title and releasing
  // on the card around it still reports card.title. A cancel sends no bare event, even over the
  // card.
  static const struct {
    const char *name;
    double x1, y1;  // press
    int last;       // 2 drag, 3 release, 5 cancel
    double x2, y2;  // where it ends
    const char *log;  // each % stands for the card's handle
  } cases[] = {
      {"release over the title", 20, 15, 3, 30, 15, "down.open:card.title::%;up.open:card.title::%;open:card.title::%;"},
      {"release on the card around it", 20, 15, 3, 80, 30, "down.open:card.title::%;up.open:card.title::%;open:card.title::%;"},
      {"release off the card", 20, 15, 3, 150, 80, "down.open:card.title::%;up.open:card.title::%;"},
      {"cancel over the card", 80, 30, 5, 80, 30, "down.open:card::%;up.open:card::%;"},
      {"drag", 80, 30, 2, 150, 90, "down.open:card::%;drag.open:card::%;"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Pointer(ENGINE_UI_POINTER_PRESS, c.x1, c.y1), 1) << err_;
    EXPECT_EQ(taken_flag_, 1);
    ASSERT_EQ(Pointer(c.last, c.x2, c.y2), 1) << err_;
    EXPECT_EQ(taken_flag_, 1);
    // A drag leaves the press held, so it is cancelled here and the next round starts with nothing
    // down.
    if (c.last == 2) {
      ASSERT_EQ(Pointer(ENGINE_UI_POINTER_CANCEL, c.x2, c.y2), 1) << err_;
    }
    std::string want;
    for (const char *ch = c.log; *ch; ch++) want += *ch == '%' ? h : std::string(1, *ch);
    std::string got = Take(id);
    // Cuts off the "up" that the closing cancel added, leaving what the press and the drag
    // produced.
    if (c.last == 2) got = got.substr(0, got.rfind("up.open"));
    EXPECT_EQ(got, want);
  }
  EXPECT_EQ(engine_ui_packages_hit(packages_, 20, 15), id);
  // 0 stands for no layer, both for a point off the card and for one that is not a number.
  EXPECT_EQ(engine_ui_packages_hit(packages_, 150, 80), 0);
  EXPECT_EQ(engine_ui_packages_hit(packages_, NaN, 15), 0);
  // The last row was the drag, and the cancel that closed it sent this event.
  EXPECT_STREQ(engine_ui_packages_last_event(packages_), "up.open");
}

TEST_F(Input, ABoundTextFieldIsLeftToTheHostAndAnUnboundOneStartsNoDrag) {
  Spec page;
  // A canvas of 100 with a page of 1000 can scroll, so a press falling through to this layer would
  // start a drag.
  page.height = 100;
  page.page = 1000;
  int64_t under = Layer("page", page);
  Spec s;
  s.bindings = R"({"state":"card","event":"edit"})";
  int64_t bound = Layer("a", s);
  int64_t free_card = Layer("b", Spec{});
  Frame({{bound, {0, 0}}, {free_card, {0, 50}}});
  engine_ui_mark_field(ui_, Card(bound), 1);
  engine_ui_mark_field(ui_, Card(free_card), 1);

  // The bound field's flow hears "down", yet the press is reported as not taken, so the host can
  // still place its caret or selection.
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_PRESS, 20, 20), 1) << err_;
  EXPECT_EQ(taken_flag_, 0);
  EXPECT_EQ(Take(bound), "down.edit:card::" + H(Card(bound)) + ";");
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_RELEASE, 20, 20), 1) << err_;
  EXPECT_EQ(taken_flag_, 0);
  Take(bound);

  // The second card lies at y 50, so this point is on an unbound field. Such a press reaches no
  // flow and does not drag the page beneath.
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_PRESS, 20, 70), 1) << err_;
  EXPECT_EQ(taken_flag_, 0);
  EXPECT_EQ(L(under)->dragging, 0u);
  EXPECT_EQ(Take(free_card), "");

  // The same instance no longer a field: the bound press is the packages'.
  engine_ui_mark_field(ui_, Card(bound), 0);
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_PRESS, 20, 20), 1) << err_;
  EXPECT_EQ(taken_flag_, 1);
}

TEST_F(Input, APressOnNothingBoundDragsThePage) {
  Spec s;
  // The page is 400 taller than its canvas, so offsets run from 0 to 400.
  s.height = 600;
  s.page = 1000;
  s.hears = {"scroll"};
  int64_t id = Layer("a", s);
  Frame({});
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_PRESS, 50, 300), 1) << err_;
  EXPECT_EQ(taken_flag_, 1);
  EXPECT_EQ(L(id)->dragging, 1u);
  // Moving the pointer up by 100, from 300 to 200, scrolls the page down by 100: the content
  // follows the finger.
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_DRAG, 50, 200), 1) << err_;
  EXPECT_EQ(taken_flag_, 1);
  EXPECT_EQ(L(id)->page_offset, 100);
  EXPECT_EQ(Take(id), "scroll:::0;");
  // This is 1200 above the press point, far more than there is to scroll, so the offset is held at
  // 400.
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_DRAG, 50, -900), 1) << err_;
  EXPECT_EQ(L(id)->page_offset, 400);  // the end of the page
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_RELEASE, 50, -900), 1) << err_;
  EXPECT_EQ(taken_flag_, 1);
  EXPECT_EQ(L(id)->dragging, 0u);
  EXPECT_EQ(packages_->page_drag, nullptr);
  // A page no taller than its canvas is not dragged.
  Spec flat;
  flat.height = 600;
  // Page and canvas are equal, which leaves nothing to scroll, so this top layer lets the press
  // through.
  flat.page = 600;
  int64_t top = Layer("b", flat);
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_PRESS, 50, 300), 1) << err_;
  EXPECT_EQ(packages_->page_drag, L(id));  // the layer below still scrolls
  EXPECT_EQ(L(top)->dragging, 0u);
}

TEST_F(Input, APressInAWindowBringsItToTheFrontWithTheKeys) {
  Spec desk;
  desk.hears = {"app"};
  int64_t opener = Layer("desk", desk);
  Spec w;
  w.hears = {"window"};
  // Frames are x, y, width and height. The windows share the area from 50 to 100 across and 20 to
  // 40 down, and each also has a part of its own.
  const double f1[4] = {0, 0, 100, 40}, f2[4] = {50, 20, 100, 40};
  int64_t w1 = Layer("w1", w, f1, opener);
  int64_t w2 = Layer("w2", w, f2, opener);
  auto draw = [&] {
    // Drawn in drawing order, so the top window is hit where they overlap.
    std::vector<std::pair<int64_t, std::pair<double, double>>> shown;
    for (size_t i = 0; i < engine_ui_packages_count(packages_); i++) {
      int64_t id = engine_ui_packages_nth(packages_, i);
      if (id == w1) shown.push_back({w1, {0, 0}});
      if (id == w2) shown.push_back({w2, {50, 20}});
    }
    Frame(shown);
  };
  draw();
  // The top window: the keys, its opener hears it came to the front.
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_PRESS, 120, 50), 1) << err_;
  EXPECT_EQ(packages_->key_window, w2);
  EXPECT_EQ(Take(w2), "window:focus::0;");
  EXPECT_EQ(Take(opener), "app:front::" + H(w2) + ";");
  // The focus and front notices ran flows without becoming the last event.
  EXPECT_STREQ(engine_ui_packages_last_event(packages_), "");
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_RELEASE, 120, 50), 1) << err_;
  // Pressed again it has the keys: the opener hears a press.
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_PRESS, 120, 50), 1) << err_;
  // The opener gets "press" in place of "front", and the window hears nothing, since its focus did
  // not change.
  EXPECT_EQ(Take(opener), "app:press::" + H(w2) + ";");
  EXPECT_EQ(Take(w2), "");
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_RELEASE, 120, 50), 1) << err_;
  // The lower window comes up over the other and takes the keys from it.
  ASSERT_EQ(Pointer(ENGINE_UI_POINTER_PRESS, 10, 10), 1) << err_;
  EXPECT_EQ(engine_ui_packages_nth(packages_, 2), w1);
  EXPECT_EQ(packages_->key_window, w1);
  EXPECT_EQ(Take(w2), "window:blur::0;");
  EXPECT_EQ(Take(w1), "window:focus::0;");
  EXPECT_EQ(Take(opener), "app:front::" + H(w1) + ";");
}

TEST_F(Input, KeysGoDownTheLayersUntilAFlowKeepsOne) {
  Spec page;
  page.height = 600;
  page.page = 1000;
  page.hears = {"key", "scroll"};
  // Keeps escape, passes every other key on.
  page.steps = {on("key", R"({"op":"if","condition":)" + call("compare.ne", {ref("subject"), text("escape")}) +
                             R"(,"then":[)" + pk::invoke("ui.pass", {}) + "]}")};
  int64_t id = Layer("a", page);
  Spec top;
  top.hears = {"key"};
  top.steps = {on("key", pk::invoke("ui.pass", {}))};
  int64_t over = Layer("b", top);

  // The rows run in order on one layer, and each offset starts from the row above. Down gives 48,
  // pagedown stops at the end at 400, up goes back 48 to 352, and shift with space returns to 0.
  // The modifier bits are 1 shift, 2 control, 4 option and 8 command, so 9 reads "command+shift".
  static const struct {
    const char *key;
    int modifiers;
    int taken;
    double offset;
    const char *words;
  } cases[] = {
      {"down", 9, 1, 48, "command+shift"},      {"pagedown", 0, 1, 400, ""},
      {"up", 2, 1, 352, "control"},             {" ", 1, 1, 0, "shift"},
      {" ", 0, 1, 400, ""},                     {"home", 6, 1, 0, "control+option"},
      {"end", 4, 1, 400, "option"},             {"escape", 15, 1, 400, "command+control+option+shift"},
      {"pageup", 0, 1, 0, ""},                  {"x", 0, 0, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    int taken = -1;
    ASSERT_EQ(engine_ui_packages_key(packages_, c.key, c.modifiers, &taken, err_), 1) << err_;
    // A key counts as taken when a flow keeps it, like escape, or when the page scrolls for it.
    // "x" is passed by both flows and means nothing to the page, so it is not taken.
    EXPECT_EQ(taken, c.taken);
    std::string key_line = std::string("key:") + c.key + ":" + c.words + ":0;";
    // The upper layer passes every key, so its log shows that each was offered there before the
    // one below.
    EXPECT_EQ(Take(over), key_line);
    std::string got = Take(id);
    // Just the start is compared, because a key that moves the page may add a "scroll" entry after
    // it.
    EXPECT_EQ(got.substr(0, key_line.size()), key_line);
    EXPECT_EQ(L(id)->page_offset, c.offset);
  }
  // ui.pass outside a key or wheel offer answers false.
  EXPECT_EQ(packages_->offered, nullptr);
}

TEST_F(Input, WheelTurnsAreOfferedFromTheTop) {
  Spec page;
  page.height = 600;
  page.page = 1000;
  int64_t id = Layer("a", page);  // its flow does not hear the wheel: its page takes it
  Spec passer;
  passer.hears = {"wheel"};
  passer.steps = {on("wheel", pk::invoke("ui.pass", {}))};
  int64_t middle = Layer("b", passer);
  int taken = -1;
  // The top layer hears the turn and passes it, and the page below takes it, moving by the amount
  // of 30.
  ASSERT_EQ(engine_ui_packages_wheel(packages_, &taken, err_, 10, 10, 30), 1) << err_;
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(L(id)->page_offset, 30);
  EXPECT_EQ(Take(middle), "wheel:::0;");
  EXPECT_EQ(engine_ui_packages_heard(packages_, 0, nullptr), nullptr);  // offered, not raised
  // A flow that keeps the wheel stops it there.
  Spec keeper;
  // This flow hears the wheel and does not call ui.pass, which is enough to keep it. The layer
  // below gets no offer and the page stays at 30.
  keeper.hears = {"wheel"};
  int64_t top = Layer("c", keeper);
  ASSERT_EQ(engine_ui_packages_wheel(packages_, &taken, err_, 10, 10, 30), 1) << err_;
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(Take(top), "wheel:::0;");
  EXPECT_EQ(Take(middle), "");
  EXPECT_EQ(L(id)->page_offset, 30);
  EXPECT_STREQ(engine_ui_packages_last_event(packages_), "wheel");
  // Nobody takes it: not taken.
  ASSERT_EQ(engine_ui_package_close(packages_, top, err_), 1) << err_;
  ASSERT_EQ(engine_ui_package_close(packages_, id, err_), 1) << err_;
  ASSERT_EQ(engine_ui_packages_wheel(packages_, &taken, err_, 10, 10, 30), 1) << err_;
  EXPECT_EQ(taken, 0);
}

TEST_F(Input, HoverTellsEnterLeaveAndMove) {
  Spec bound;
  bound.bindings = R"({"state":"card","event":"tip","component":"card"})";
  int64_t a = Layer("a", bound);
  Spec mover;
  mover.hears = {"move"};
  int64_t b = Layer("b", mover);  // takes a subject: hovers over unbound names are its
  Frame({{a, {0, 0}}, {b, {0, 50}}});
  int64_t ca = Card(a), cb = Card(b);

  // The point is on the first layer's card. The binding's owner gets "enter", while "move" goes to
  // the layer that hears it, though the pointer is over another layer's card.
  ASSERT_EQ(engine_ui_packages_hover(packages_, err_, 80, 30), 1) << err_;
  EXPECT_EQ(Take(a), "enter.tip:card::" + H(ca) + ";");
  EXPECT_EQ(Take(b), "move:card::" + H(ca) + ";");
  EXPECT_STREQ(engine_ui_packages_last_event(packages_), "enter.tip");
  // Within the same binding and handle nothing changes, whatever the name.
  ASSERT_EQ(engine_ui_packages_hover(packages_, err_, 20, 15), 1) << err_;
  EXPECT_EQ(Take(a), "");
  EXPECT_EQ(Take(b), "move:card.title::" + H(ca) + ";");
  EXPECT_STREQ(engine_ui_packages_last_event(packages_), "move");
  // Onto the unbound card: the top layer taking a subject gets "enter".
  ASSERT_EQ(engine_ui_packages_hover(packages_, err_, 80, 70), 1) << err_;
  EXPECT_EQ(Take(a), "leave.tip:card::" + H(ca) + ";");
  EXPECT_EQ(Take(b), "enter:card::" + H(cb) + ";move:card::" + H(cb) + ";");
  // For unbound names the name itself counts: going from card to card.title on one handle is a
  // leave and an enter. Inside a binding the same step changed nothing.
  ASSERT_EQ(engine_ui_packages_hover(packages_, err_, 20, 60), 1) << err_;
  EXPECT_EQ(Take(b), "leave:card::" + H(cb) + ";enter:card.title::" + H(cb) + ";move:card.title::" + H(cb) + ";");
  // Leaving the window: leave notices and no move.
  ASSERT_EQ(engine_ui_packages_hover(packages_, err_, NaN, 0), 1) << err_;
  EXPECT_EQ(Take(b), "leave:card.title::" + H(cb) + ";");
  EXPECT_EQ(Take(a), "");
  EXPECT_EQ(packages_->hovered_layer, 0);
}

TEST_F(Input, TheHeardLogKeepsEightAndCountsTheRest) {
  Spec s;
  s.hears = {"ping"};
  int64_t id = Layer("a", s);
  // k runs from 0 to 10, and the odd values 1, 3, 5, 7 and 9 send "ping". The six "pong" events
  // succeed but are not logged, because the flow does not hear them.
  for (int k = 0; k < 11; k++) ASSERT_EQ(engine_ui_package_event(packages_, id, k % 2 ? "ping" : "pong", err_), 1) << err_;
  int beyond = -1;
  for (size_t k = 0; k < 5; k++) EXPECT_STREQ(engine_ui_packages_heard(packages_, k, &beyond), "ping");
  EXPECT_EQ(beyond, 0);
  // Five more make ten. Indexes 0 to 7 are kept, and the two that did not fit are counted in
  // beyond.
  for (int k = 0; k < 5; k++) ASSERT_EQ(engine_ui_package_event(packages_, id, "ping", err_), 1) << err_;
  EXPECT_STREQ(engine_ui_packages_heard(packages_, 7, &beyond), "ping");
  EXPECT_EQ(engine_ui_packages_heard(packages_, 8, &beyond), nullptr);
  EXPECT_EQ(beyond, 2);
  engine_ui_packages_heard_clear(packages_);
  EXPECT_EQ(engine_ui_packages_heard(packages_, 0, &beyond), nullptr);
  EXPECT_EQ(beyond, 0);
  // Clearing the log leaves the last event as it was.
  EXPECT_STREQ(engine_ui_packages_last_event(packages_), "ping");
}

TEST_F(Input, ActivationsAndBindingsAreReadBack) {
  Spec s;
  s.bindings = R"({"state":"card","event":"open","component":"card"})";
  int64_t id = Layer("a", s);
  int64_t card = Card(id);
  int taken = -1;
  const double at[2] = {3, 4};
  // An activation names its handle and component directly, so no Frame or pointer position is
  // needed. It sends the binding's event alone, without "down" or "up".
  ASSERT_EQ(engine_ui_packages_activate(packages_, card, "card.title", "w", at, &taken, err_), 1) << err_;
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(Take(id), "open:card.title:w:" + H(card) + ";");
  // No binding has this handle, so the flow gets a plain "press" with the name and the handle as
  // given.
  ASSERT_EQ(engine_ui_packages_activate(packages_, card + 1000, "other", "", nullptr, &taken, err_), 1) << err_;
  EXPECT_EQ(Take(id), "press:other::" + H(card + 1000) + ";");
  EXPECT_EQ(engine_ui_packages_takes(packages_, card, "card"), 1);
  EXPECT_EQ(engine_ui_packages_takes(packages_, card, ""), 0);

  // The read-back calls are given no lengths, so these arrays must be large enough for the longest
  // words, with their closing zero.
  char state[65], event[51], component[64];
  int64_t handle = -1;
  ASSERT_EQ(engine_ui_package_binding(packages_, id, 0, state, event, &handle), 1);
  EXPECT_STREQ(state, "card");
  EXPECT_STREQ(event, "open");
  EXPECT_EQ(handle, card);
  ASSERT_EQ(engine_ui_package_binding_component(packages_, id, 0, component), 1);
  EXPECT_STREQ(component, "card");
  // An index past the last binding, or an id that is no layer, answers 0.
  EXPECT_EQ(engine_ui_package_binding(packages_, id, 1, state, event, &handle), 0);
  EXPECT_EQ(engine_ui_package_binding_component(packages_, id + 9, 0, component), 0);

  ASSERT_EQ(engine_ui_package_event_words(packages_, id, "note", "s", "i", err_), 1) << err_;
  EXPECT_EQ(Take(id), "note:s:i:0;");
  EXPECT_STREQ(engine_ui_packages_last_event(packages_), "note");
}

TEST_F(Input, RefusalsNameTheirFault) {
  int64_t id = Layer("a", Spec{});
  int taken = -1;
  static const char *const P = "E_UI_PACKAGE: ";
  static const struct {
    const char *name;
    // The rows hold plain function pointers, so the lambdas capture nothing and get the packages,
    // the layer, the error buffer and the taken output as arguments.
    int (*run)(EngineUiPackages *, int64_t, char *, int *);
    const char *message;
    bool takes;  // the call has a taken output
  } runs[] = {
      {"pointer without packages", [](EngineUiPackages *, int64_t, char *e, int *t) { return engine_ui_packages_pointer(nullptr, 1, t, e, 0, 0); }, "no packages", true},
      {"pointer not finite", [](EngineUiPackages *p, int64_t, char *e, int *t) { return engine_ui_packages_pointer(p, 1, t, e, NaN, 0); }, "pointer coordinates must be finite", true},
      {"hover without packages", [](EngineUiPackages *, int64_t, char *e, int *) { return engine_ui_packages_hover(nullptr, e, 0, 0); }, "no packages", false},
      {"wheel without packages", [](EngineUiPackages *, int64_t, char *e, int *t) { return engine_ui_packages_wheel(nullptr, t, e, 0, 0, 1); }, "no packages", true},
      {"wheel not finite", [](EngineUiPackages *p, int64_t, char *e, int *t) { return engine_ui_packages_wheel(p, t, e, 0, 0, NaN); }, "a wheel needs a finite point and amount", true},
      {"key without a name", [](EngineUiPackages *p, int64_t, char *e, int *t) { return engine_ui_packages_key(p, nullptr, 0, t, e); }, "a key needs packages and a name", true},
      {"press without a name", [](EngineUiPackages *p, int64_t, char *e, int *t) { return engine_ui_packages_activate(p, 1, "", "", nullptr, t, e); }, "a press needs packages and a name", true},
      {"event on no layer", [](EngineUiPackages *p, int64_t layer, char *e, int *) { return engine_ui_package_event(p, layer + 5, "x", e); }, "no such layer", false},
      {"words without an event", [](EngineUiPackages *p, int64_t layer, char *e, int *) { return engine_ui_package_event_words(p, layer, "", "", "", e); }, "no event", false},
      {"words of a long event", [](EngineUiPackages *p, int64_t layer, char *e, int *) { return engine_ui_package_event_words(p, layer, std::string(65, 'e').c_str(), "", "", e); }, "event name too long", false},
  };
  for (const auto &r : runs) {
    SCOPED_TRACE(r.name);
    // Set to -1 before each call, so a 0 afterwards must have been written by the refused call
    // itself.
    taken = -1;
    EXPECT_EQ(r.run(packages_, id, err_, &taken), 0);
    EXPECT_EQ(std::string(err_), std::string(P) + r.message);
    if (r.takes) {
      EXPECT_EQ(taken, 0) << "a taken output is cleared first";
    }
  }
  // These two have no error output: without packages they answer an empty string and null.
  EXPECT_STREQ(engine_ui_packages_last_event(nullptr), "");
  EXPECT_EQ(engine_ui_packages_heard(nullptr, 0, nullptr), nullptr);
}

}  // namespace
