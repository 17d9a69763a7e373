// The core ui.* host functions, run from flow documents compiled through the engine: the table,
// every function's answers and refusals, the one-off document draw and the compiler's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/packages/flow_host.h"
#include "ui_functions_support.h"
#include "ui_scene/engine_ui_functions.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_text.h"

namespace {

using flowhost::boolean;
using flowhost::failure;
using flowhost::i64;
using flowhost::invoke;
using flowhost::str;
using flowhost::var;

// The refusal text that the handle cases of UnknownHandles and the second release in
// ShowAndRelease expect; the wording stays the same where the error code differs.
constexpr const char *UNKNOWN = "unknown or released UI instance";

// Adds what the shared fixture lacks: a document with a text component and key, since load()
// serves only panels, and a count of occupied slots.
class Core : public UiFunctionsTest {
 protected:
  // Serves and loads t.json: one 100 x 20 text "title" reading "Hi" under the key "greeting".
  void load_keyed_title(EngineUiHandle *h) {
    fake.files["t.json"] =
        "{\"version\":1,\"width\":100,\"height\":20,\"components\":[{\"type\":\"text\","
        "\"name\":\"title\",\"x\":0,\"y\":0,\"width\":100,\"height\":20,\"text\":\"Hi\","
        "\"textKey\":\"greeting\"}]}";
    char err[QUORL_MESSAGE_SIZE];
    *h = engine_ui_load(ui, "t.json", err);
    // A failed ASSERT returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop their own test as well.
    ASSERT_NE(*h, 0) << err;
  }
  // Reads the slots themselves rather than handles, so an instance left behind by a call is
  // counted even if no handle to it was given out.
  int live() {
    int n = 0;
    for (const EngineUiInstance &s : ui->slots) n += s.document != nullptr;
    return n;
  }
};

// Rows are matched to the table by position, so adding or moving a function in the table means
// changing the same row here.
TEST_F(Core, TableOrderTypesAndEffects) {
  QuorlHostFunction out[ENGINE_UI_FUNCTIONS];
  EXPECT_EQ(engine_ui_functions(nullptr, out), 0);
  EXPECT_EQ(engine_ui_functions(ui, nullptr), 0);
  ASSERT_EQ(engine_ui_functions(ui, out), ENGINE_UI_FUNCTIONS);
  static const struct {
    const char *name;
    const char *types;  // b bool, i int64, s string, n number
    char result;
    uint32_t effect;
  } rows[ENGINE_UI_FUNCTIONS] = {
      {"ui.document", "sii", 'b', 2}, {"ui.load", "s", 'i', 2},    {"ui.state", "is", 'b', 2},
      {"ui.size", "iii", 'b', 2},     {"ui.show", "iii", 'b', 2},  {"ui.release", "i", 'b', 2},
      {"ui.place", "iii", 'b', 2},    {"ui.raise", "i", 'b', 2},   {"ui.show_nth", "i", 'b', 2},
      {"ui.text", "iss", 'b', 2},     {"ui.parent", "ii", 'b', 2}, {"ui.show_placed", "i", 'b', 2},
      {"ui.ghost", "ib", 'b', 2},     {"ui.motion", "", 's', 1},   {"ui.clip", "innnn", 'b', 2},
      {"ui.unclip", "i", 'b', 2},     {"ui.pivot", "inn", 'b', 2}, {"ui.blend", "is", 'b', 2},
  };
  // Any letter other than b, i or s counts as a number: "inn" stands for the types 2, 4, 4.
  auto type_of = [](char c) -> uint32_t { return c == 'b' ? 1 : c == 'i' ? 2 : c == 's' ? 3 : 4; };
  for (int i = 0; i < ENGINE_UI_FUNCTIONS; i++) {
    SCOPED_TRACE(rows[i].name);
    const QuorlHostFunction &f = out[i];
    EXPECT_STREQ(f.name, rows[i].name);
    // This has to be an ASSERT: the loop below indexes the row's letters by parameter_count, and a
    // larger count would read past the string.
    ASSERT_EQ(f.parameter_count, strlen(rows[i].types));
    for (uint32_t p = 0; p < f.parameter_count; p++) {
      EXPECT_EQ(f.parameter_types[p], type_of(rows[i].types[p]));
      EXPECT_EQ(f.domains[p].measure, nullptr);
      EXPECT_EQ(f.domains[p].low, f.domains[p].high);
    }
    EXPECT_EQ(f.result_type, type_of(rows[i].result));
    EXPECT_EQ(f.effect, rows[i].effect);
    EXPECT_EQ(f.user_data, ui);
    EXPECT_NE(f.callback, nullptr);
  }
  // Indexes count from 0 in table order, so out[2] is ui.state and out[17] is ui.blend, whose
  // parameter 1 follows the handle.
  EXPECT_STREQ(out[2].description,
               "Switch the instance to one of its document's states (\"normal\", or one a "
               "component declares)");
  EXPECT_STREQ(out[17].parameter_names[1], "mode");
  // Every record registers: a flow calling all of them compiles.
  std::vector<std::string> steps;
  // The steps are compiled and not run, so handle 0 and the name "a" only need to have the right
  // types.
  for (int i = 0; i < ENGINE_UI_FUNCTIONS; i++) {
    std::vector<std::string> args;
    for (char c : std::string(rows[i].types))
      args.push_back(c == 'b'   ? boolean(true)
                     : c == 'i' ? i64(0)
                     : c == 's' ? str("a")
                                : ui_number("1.0"));
    steps.push_back(invoke(rows[i].name, args));
  }
  // This compiles against the fixture's list, where the animation table follows the core one, so
  // the two also have to register together.
  EXPECT_EQ(flow.compile(steps, functions), 1) << flow.err;
}

// Handle 0, a released handle and one never given, for every function taking a handle.
TEST_F(Core, UnknownHandles) {
  EngineUiHandle gone = load("gone.json");
  ASSERT_EQ(engine_ui_release(ui, gone, nullptr), 1);
  // ui.document, ui.load, ui.show_nth and ui.motion have no row because none of them takes a
  // handle.
  static const struct {
    const char *call;
    const char *rest;  // the arguments after the handle
    const char *code;
  } cases[] = {
      {"ui.state", "s", "E_UI_HANDLE"},      {"ui.size", "ii", "E_UI_HANDLE"},
      {"ui.show", "ii", "E_UI_HANDLE"},      {"ui.release", "", "E_UI_HANDLE"},
      {"ui.place", "ii", "E_UI_HANDLE"},     {"ui.raise", "", "E_UI_HANDLE"},
      {"ui.text", "ss", "E_UI_HANDLE"},      {"ui.parent", "i", "E_UI_HANDLE"},
      {"ui.show_placed", "", "E_UI_HANDLE"}, {"ui.ghost", "b", "E_UI_HANDLE"},
      {"ui.clip", "nnnn", "E_UI_CLIP"},      {"ui.unclip", "", "E_UI_CLIP"},
      {"ui.pivot", "nn", "E_UI_PIVOT"},      {"ui.blend", "s", "E_UI_HANDLE"},
  };
  for (const auto &c : cases) {
    // The scene has given out a single handle by now, so 77 is still unknown.
    for (EngineUiHandle h : {EngineUiHandle(0), gone, EngineUiHandle(77)}) {
      SCOPED_TRACE(testing::Message() << c.call << " " << h);
      std::vector<std::string> args = {i64(h)};
      // The other arguments are ones the functions accept (size 0,0, parent 0, the state and blend
      // "normal", a clip of 1.0 by 1.0), which leaves the handle as the only reason to refuse.
      for (char r : std::string(c.rest))
        args.push_back(r == 'b'   ? boolean(true)
                       : r == 'i' ? i64(0)
                       : r == 's' ? str("normal")
                                  : ui_number("1.0"));
      EXPECT_EQ(run({invoke(c.call, args, "b")}), failure(0, c.code, UNKNOWN));
    }
  }
}

TEST_F(Core, LoadAnswersGrowingHandles) {
  fake.files["card.json"] = ui_panel_document("box");
  // Loading one document twice gives two separate instances, not a second reference to the first.
  ASSERT_EQ(run({invoke("ui.load", {str("card.json")}, "i"),
                 invoke("ui.load", {str("card.json")}, "i2")}),
            "");
  // Exact numbers can be expected because SetUp makes a new scene for each test, and its handles
  // start at 1.
  EXPECT_EQ(flow.i(), 1);
  EXPECT_EQ(flow.i("i2"), 2);
  // Handle 2 is the newest one, so a counter that stepped back on release, or a handle derived
  // from the free slot, would give 2 again instead of 3.
  ASSERT_EQ(engine_ui_release(ui, 2, nullptr), 1);
  ASSERT_EQ(run({invoke("ui.load", {str("card.json")}, "i")}), "");
  EXPECT_EQ(flow.i(), 3);  // never reused
  EXPECT_EQ(run({invoke("ui.load", {str("missing.json")}, "i")}),
            failure(0, "E_UI_LOAD", "missing.json: no document \"missing.json\" could be read"));
  while (live() < ENGINE_UI_SLOTS) load("card.json");
  // The loop above fills by live count because handles 1 and 3 still hold slots. The document is
  // readable, so lack of room is the only cause left for this refusal.
  EXPECT_EQ(run({invoke("ui.load", {str("card.json")}, "i")}),
            failure(0, "E_UI_LIMIT", "UI instance capacity"));
}

TEST_F(Core, DocumentDrawsOnceAndKeepsNothing) {
  fake.files["art/badge.json"] = ui_panel_document("badge", 30, 10);
  // An instance loaded beforehand gives the checks below a known state to compare with: one live
  // slot and a counter equal to this handle.
  EngineUiHandle kept = load("kept.json");
  engine_ui_begin_frame(ui);
  ASSERT_EQ(run({invoke("ui.document", {str("art/badge.json"), i64(5), i64(7)}, "b")}), "");
  EXPECT_TRUE(flow.b());
  ASSERT_EQ(fake.draws.size(), 1u);
  // The draw's pictures are given back inside the call; no instance, slot or handle is used.
  EXPECT_EQ(fake.released.size(), 1u);
  EXPECT_EQ(live(), 1);
  // The counter holds the last handle given. Had the one-off draw gone through an ordinary load,
  // it would now be one higher than kept.
  EXPECT_EQ(ui->handle_counter, kept);
  // It is never in the drawn list: nothing is hit where it drew, and it has no drawn list entry
  // to outlive it.
  EngineUiHandle listed[4];
  EXPECT_EQ(engine_ui_drawn(ui, listed, 4), 0);
  // The badge was drawn at 5,7 and is 30 by 10, so it covers x 5 to 35 and y 7 to 17. The point
  // 10,10 lies inside it, and a hit would be found if the draw were listed.
  EXPECT_EQ(engine_ui_hit(ui, 10, 10), 0);
  // The backend hears that what was drawn belongs to no instance, before the next one draws.
  ASSERT_EQ(run({invoke("ui.show", {i64(kept), i64(100), i64(0)}, "b")}), "");
  ASSERT_EQ(fake.drawn.size(), 2u);
  EXPECT_EQ(fake.drawn[0].handle, 0);
  EXPECT_EQ(fake.drawn[0].x, 5);
  EXPECT_EQ(fake.drawn[1].handle, kept);
  ASSERT_EQ(engine_ui_drawn(ui, listed, 4), 1);
  EXPECT_EQ(listed[0], kept);

  // The message has no "art/none.json: " in front, unlike the one ui.load gives for a missing
  // document.
  EXPECT_EQ(run({invoke("ui.document", {str("art/none.json"), i64(0), i64(0)}, "b")}),
            failure(0, "E_UI_LOAD", "no document \"art/none.json\" could be read"));
  // A backend that keeps refusing the pictures leaves no message of its own.
  fake.fail_draws = 2;
  // The badge has one picture but two refusals are queued, so a second attempt at the same picture
  // would fail too.
  EXPECT_EQ(run({invoke("ui.document", {str("art/badge.json"), i64(0), i64(0)}, "b")}),
            failure(0, "E_UI_RENDER", "backend draw or coordinates failed"));
  // The failed calls are held to the same rule as the successful one: no slot stays occupied and
  // no handle is used up.
  EXPECT_EQ(live(), 1);
  EXPECT_EQ(ui->handle_counter, kept);
}

TEST_F(Core, StateAndSize) {
  EngineUiHandle h = load("card.json");
  ASSERT_EQ(run({invoke("ui.state", {i64(h), str("normal")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  std::string refused = run({invoke("ui.state", {i64(h), str("hover")}, "b")});
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves open what
  // the message adds after the state's name.
  EXPECT_EQ(
      refused.rfind(failure(0, "E_UI_STATE", "card.json: no component has a state \"hover\""), 0),
      0u)
      << refused;
  // 0,0 is accepted only as a pair; a single zero is refused. 4294967306 is 2^32 + 10, which would
  // become a valid 10 if it were cut to 32 bits before the range check.
  static const struct {
    long long width, height;
    bool ok;
  } sizes[] = {{0, 0, true},   {40, 20, true}, {4096, 4096, true}, {4097, 10, false},
               {10, 0, false}, {0, 10, false}, {-1, 5, false},     {4294967306LL, 10, false}};
  for (const auto &c : sizes) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::string got = run({invoke("ui.size", {i64(h), i64(c.width), i64(c.height)}, "b")});
    if (c.ok) {
      EXPECT_EQ(got, "");
      // For 0,0 the slot holds the 0 itself, not the document's own width of 40.
      EXPECT_EQ(slot(h)->width, c.width);
    } else {
      EXPECT_EQ(got, failure(0, "E_UI_SIZE", "expected 1..4096 or 0,0"));
    }
  }
}

TEST_F(Core, ShowAndRelease) {
  EngineUiHandle h = load("card.json");
  ASSERT_EQ(run({invoke("ui.show", {i64(h), i64(12), i64(-3)}, "b")}), "");
  EXPECT_TRUE(flow.b());
  ASSERT_EQ(fake.drawn.size(), 1u);
  EXPECT_EQ(fake.drawn[0].handle, h);
  EXPECT_EQ(fake.drawn[0].x, 12);
  EXPECT_EQ(fake.drawn[0].y, -3);
  fake.fail_draws = 2;
  EXPECT_EQ(run({invoke("ui.show", {i64(h), i64(0), i64(0)}, "b")}),
            failure(0, "E_UI_RENDER", "backend draw or coordinates failed"));
  // A child stays where it is, unparented, when its parent goes.
  EngineUiHandle child = load("child.json");
  // Only the release stores its answer. The empty result of the run already shows that the place
  // and parent steps before it did not fail.
  ASSERT_EQ(run({invoke("ui.place", {i64(h), i64(10), i64(20)}),
                 invoke("ui.parent", {i64(child), i64(h)}), invoke("ui.release", {i64(h)}, "b")}),
            "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(engine_ui_exists(ui, h), 0);
  // A parent of 0 means none, the same value ui.parent takes to detach an instance.
  EXPECT_EQ(slot(child)->parent, 0);
  // Releasing twice is an error, not a quiet success.
  EXPECT_EQ(run({invoke("ui.release", {i64(h)}, "b")}), failure(0, "E_UI_HANDLE", UNKNOWN));
}

TEST_F(Core, PlaceRaiseAndTheSceneOrder) {
  EXPECT_EQ(run({invoke("ui.show_nth", {i64(0)}, "b")}), "");
  EXPECT_FALSE(flow.b());  // an empty scene
  // All three are loaded but none is in the scene yet: an instance enters it when it is placed,
  // and loose stays out until the end of the test.
  EngineUiHandle a = load("a.json"), b = load("b.json"), loose = load("c.json");
  EXPECT_EQ(run({invoke("ui.raise", {i64(loose)}, "b")}),
            failure(0, "E_UI_SCENE", "raise wants an instance that is in the scene"));
  EXPECT_EQ(run({invoke("ui.show_placed", {i64(loose)}, "b")}),
            failure(0, "E_UI_SCENE", "show_placed wants an instance that is in the scene"));
  // Placing a and then b puts b on top; raising a turns the order into b, a. Without the raise,
  // index 0 below would draw a.
  ASSERT_EQ(run({invoke("ui.place", {i64(a), i64(1), i64(0)}),
                 invoke("ui.place", {i64(b), i64(2), i64(0)}), invoke("ui.raise", {i64(a)}, "b")}),
            "");
  EXPECT_TRUE(flow.b());
  fake.drawn.clear();
  // An index outside the scene answers false and is not an error, so a flow can count up until
  // nothing is drawn. Here -1 draws nothing, 0 is the back and 1 the front.
  ASSERT_EQ(run({invoke("ui.show_nth", {i64(-1)}, "b"), invoke("ui.show_nth", {i64(0)}, "b2"),
                 invoke("ui.show_nth", {i64(1)}, "b3")}),
            "");
  EXPECT_FALSE(flow.b());
  EXPECT_TRUE(flow.b("b2"));
  EXPECT_TRUE(flow.b("b3"));
  ASSERT_EQ(fake.drawn.size(), 2u);  // b at the back, the raised a over it, where they are placed
  EXPECT_EQ(fake.drawn[0].handle, b);
  EXPECT_EQ(fake.drawn[0].x, 2);
  EXPECT_EQ(fake.drawn[1].handle, a);
  EXPECT_EQ(fake.drawn[1].x, 1);
  ASSERT_EQ(run({invoke("ui.show_nth", {i64(2)}, "b")}), "");
  EXPECT_FALSE(flow.b());  // one past the last draws nothing
  EXPECT_EQ(fake.drawn.size(), 2u);
  ASSERT_EQ(run({invoke("ui.show_placed", {i64(b)}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(fake.drawn.back().handle, b);
  // A child's place is from its parent.
  ASSERT_EQ(run({invoke("ui.parent", {i64(loose), i64(a)}),
                 invoke("ui.place", {i64(loose), i64(5), i64(6)}),
                 invoke("ui.show_placed", {i64(loose)}, "b")}),
            "");
  // The parent a is placed at 1,0 and the child at 5,6 from it, so it is drawn at 1 + 5 = 6 and 0
  // + 6 = 6. The parent was set before the place, which keeps the link.
  EXPECT_EQ(fake.drawn.back().x, 6);
  EXPECT_EQ(fake.drawn.back().y, 6);
}

TEST_F(Core, PlaceRefusals) {
  EngineUiHandle h = load("a.json");
  // An int64 beyond what a double holds exactly still places (finite); the scene's capacity is
  // the order's: every live instance fits.
  ASSERT_EQ(run({invoke("ui.place", {i64(h), i64(9007199254740993LL), i64(0)}, "b")}), "");
  EXPECT_TRUE(flow.b());
  // 9007199254740993 is 2^53 + 1, halfway between two doubles; the conversion rounds to the even
  // one, 2^53, which is the value stored.
  EXPECT_EQ(slot(h)->place_x, 9007199254740992.0);
}

TEST_F(Core, TextEdits) {
  EngineUiHandle h = 0;
  ASSERT_NO_FATAL_FAILURE(load_keyed_title(&h));
  char err[QUORL_MESSAGE_SIZE];
  // engine_ui_text remembers what it set; the flow's path edits on its own.
  ASSERT_EQ(engine_ui_text(ui, h, "title", "Yo", err), 1) << err;
  // The instance's document is searched as raw JSON, so the match depends on it being written
  // without a space after the colon.
  EXPECT_NE(std::string(slot(h)->document).find("\"text\":\"Yo\""), std::string::npos);
  // Taken after the direct edit, so that the comparison below shows whether the flow's edit alone
  // moved the count.
  uint64_t edits = engine_ui_text_reads(ui);
  ASSERT_EQ(run({invoke("ui.text", {i64(h), str("title"), str("Hello")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_NE(std::string(slot(h)->document).find("\"text\":\"Hello\""), std::string::npos);
  EXPECT_EQ(engine_ui_text_reads(ui), edits);  // not engine_ui_text's count
  // Each row has a single fault: an empty value for a component that exists, a name that matches
  // nothing, and a name too short to be looked up.
  static const struct {
    const char *name, *value, *message;
  } refused[] = {
      {"title", "", "a text component cannot be empty; show a placeholder state instead"},
      {"nothing", "x", "no text component of that name"},
      {"", "x", "component name length"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run({invoke("ui.text", {i64(h), str(c.name), str(c.value)}, "b")}),
              failure(0, "E_UI_TEXT", c.message));
  }
}

// "Hi" is what the component already reads. An edit that returned early on equal text would leave
// textKey in the document, and the text would still be tied to its key.
TEST_F(Core, TextOfTheSameWordsStillDropsTheKey) {
  EngineUiHandle h = 0;
  ASSERT_NO_FATAL_FAILURE(load_keyed_title(&h));
  ASSERT_EQ(run({invoke("ui.text", {i64(h), str("title"), str("Hi")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(std::string(slot(h)->document).find("textKey"), std::string::npos);
}

TEST_F(Core, ParentRefusals) {
  EngineUiHandle a = load("a.json"), b = load("b.json"), c = load("c.json");
  // Builds the chain c inside b inside a, which the refusals below rely on.
  ASSERT_EQ(run({invoke("ui.parent", {i64(b), i64(a)}, "b"),
                 invoke("ui.parent", {i64(c), i64(b)}, "b2")}),
            "");
  EXPECT_TRUE(flow.b());
  EXPECT_TRUE(flow.b("b2"));
  // Putting a under c would close a loop, since going up from c passes b and reaches a. A dead
  // parent handle has a message of its own, apart from the one for an unknown child.
  static const struct {
    EngineUiHandle child, parent;
    const char *code, *message;
  } cases[] = {
      {a, a, "E_UI_PARENT", "an instance cannot be its own parent"},
      {a, c, "E_UI_PARENT", "that parent is already inside this instance"},
      {a, 99, "E_UI_HANDLE", "parent wants a live instance or 0"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.message);
    EXPECT_EQ(run({invoke("ui.parent", {i64(k.child), i64(k.parent)}, "b")}),
              failure(0, k.code, k.message));
    // No refused call may leave a half-made link, so a is still without a parent after each case.
    EXPECT_EQ(slot(a)->parent, 0);
  }
  ASSERT_EQ(run({invoke("ui.parent", {i64(c), i64(0)}, "b")}), "");
  EXPECT_EQ(slot(c)->parent, 0);
}

TEST_F(Core, GhostLetsPressesThrough) {
  EngineUiHandle under = load("under.json"), over = load("over.json");
  engine_ui_begin_frame(ui);
  // Both panels are 40 by 20 at 0,0, so 5,5 lies in both and the later one, over, is on top. It is
  // made a ghost after it was shown.
  ASSERT_EQ(run({invoke("ui.show", {i64(under), i64(0), i64(0)}),
                 invoke("ui.show", {i64(over), i64(0), i64(0)}),
                 invoke("ui.ghost", {i64(over), boolean(true)}, "b")}),
            "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(engine_ui_hit(ui, 5, 5), under);
  // Neither change of the ghost flag is followed by another show, so the hit test has to use the
  // current flag and not one saved at draw time.
  ASSERT_EQ(run({invoke("ui.ghost", {i64(over), boolean(false)}, "b")}), "");
  EXPECT_EQ(engine_ui_hit(ui, 5, 5), over);
}

TEST_F(Core, MotionSetting) {
  static const struct {
    int32_t mode;
    const char *answer;
  } cases[] = {{2, "full"}, {1, "reduce"}, {0, "off"}, {3, "off"}, {-1, "off"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    // The mode is set directly on the scene. Values other than 1 and 2 answer "off", including 3
    // and -1.
    ui->motion_mode = c.mode;
    ASSERT_EQ(run({invoke("ui.motion", {}, "s")}), "");
    EXPECT_EQ(flow.s(), c.answer);
  }
}

TEST_F(Core, ClipBoxes) {
  EngineUiHandle h = load("a.json");
  // An empty box is a valid clip, and a width of -0.0 passes because it is not less than zero. The
  // corner may be negative; a negative width or height is refused.
  static const struct {
    const char *x, *y, *width, *height;
    bool ok;
  } cases[] = {
      {"1.5", "2.0", "0.0", "0.0", true},     {"0.0", "0.0", "-0.0", "4.0", true},
      {"-5.0", "-5.0", "10.0", "10.0", true}, {"0.0", "0.0", "-1.0", "4.0", false},
      {"0.0", "0.0", "4.0", "-0.5", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.height);
    // Cleared before each case, or the flag raised by an accepted box would still be 1 when a
    // refused one is checked.
    slot(h)->clip_on = 0;
    std::string got = run({invoke(
        "ui.clip",
        {i64(h), ui_number(c.x), ui_number(c.y), ui_number(c.width), ui_number(c.height)}, "b")});
    if (c.ok) {
      EXPECT_EQ(got, "");
      EXPECT_EQ(slot(h)->clip_on, 1);
      EXPECT_EQ(slot(h)->clip[0], std::strtod(c.x, nullptr));
    } else {
      EXPECT_EQ(got, failure(0, "E_UI_CLIP", "a clip is a finite box"));
      EXPECT_EQ(slot(h)->clip_on, 0);
    }
  }
  ASSERT_EQ(run({invoke("ui.unclip", {i64(h)}, "b")}), "");
  EXPECT_TRUE(flow.b());
  EXPECT_EQ(slot(h)->clip_on, 0);
  // The last accepted box starts at -5.0. The two refused ones after it did not overwrite it, and
  // ui.unclip only lowers the flag.
  EXPECT_EQ(slot(h)->clip[0], -5.0);  // the box stays stored
}

TEST_F(Core, PivotPoints) {
  EngineUiHandle h = load("a.json");
  // The limit itself is allowed with either sign. The refused rows go just past it, once in x and
  // once in y, so both coordinates are checked.
  static const struct {
    const char *x, *y;
    bool ok;
  } cases[] = {
      {"16384.0", "-16384.0", true},
      {"-0.0", "3.5", true},
      {"16384.001", "0.0", false},
      {"0.0", "-16384.5", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    slot(h)->pivot_on = 0;
    std::string got = run({invoke("ui.pivot", {i64(h), ui_number(c.x), ui_number(c.y)}, "b")});
    if (c.ok) {
      EXPECT_EQ(got, "");
      EXPECT_EQ(slot(h)->pivot_on, 1);
      EXPECT_EQ(slot(h)->pivot[1], std::strtod(c.y, nullptr));
    } else {
      EXPECT_EQ(got, failure(0, "E_UI_PIVOT", "a pivot is a point within 16384 points"));
      EXPECT_EQ(slot(h)->pivot_on, 0);
    }
  }
}

TEST_F(Core, Blends) {
  EngineUiHandle h = load("a.json");
  ASSERT_EQ(run({invoke("ui.blend", {i64(h), str("add")}, "b")}), "");
  EXPECT_TRUE(flow.b());
  // Stored as a number: "add" is the fourth name in the message below, 3 when counted from 0.
  EXPECT_EQ(slot(h)->blend, 3);
  EXPECT_EQ(run({invoke("ui.blend", {i64(h), str("overlay")}, "b")}),
            failure(0, "E_UI_BLEND", "a blend is \"normal\", \"multiply\", \"screen\" or \"add\""));
  // A refused name leaves the earlier blend in place and does not fall back to normal.
  EXPECT_EQ(slot(h)->blend, 3);
}

// Numbers no flow literal can carry, given to the callbacks directly.
TEST_F(Core, NonFiniteNumbersAreRefused) {
  EngineUiHandle h = load("a.json");
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  static const char *const names[] = {"ui.clip", "ui.pivot"};
  for (const char *name : names) {
    const QuorlHostFunction *f = nullptr;
    // Looks the record up by name, so the test does not depend on its position. f points into the
    // fixture's list, which must not grow while it is in use.
    for (const QuorlHostFunction &g : functions)
      if (strcmp(g.name, name) == 0) f = &g;
    ASSERT_NE(f, nullptr);
    for (double bad : {inf, -inf, nan}) {
      SCOPED_TRACE(testing::Message() << name << " " << bad);
      QuorlHostCall call;
      quorl_host_call_begin(&call, nullptr, f, "/x");
      call.arguments[0].type = QUORL_TYPE_INT64;
      call.arguments[0].payload.int64 = h;
      for (uint32_t i = 1; i < f->parameter_count; i++) {
        call.arguments[i].type = QUORL_TYPE_NUMBER;
        // Only the first coordinate is bad and the rest are a plain 1.0, so nothing else can cause
        // the refusal. NaN needs its own case: every ordered comparison with it is false, so a
        // check for "too large" alone would let it through.
        call.arguments[i].payload.number = i == 1 ? bad : 1.0;
      }
      EXPECT_EQ(f->callback(&call), 0);
      // Both messages contain this piece, "a clip is a finite box" and "a pivot is a point within
      // 16384 points", so one search serves the two functions.
      EXPECT_NE(std::string(call.error).find(" is a "), std::string::npos) << call.error;
    }
  }
  EXPECT_EQ(slot(h)->clip_on, 0);
  EXPECT_EQ(slot(h)->pivot_on, 0);
}

TEST_F(Core, CompilerRefusals) {
  // These steps are refused before anything runs, so handle 1 need not exist. The last two nest
  // ui.motion (effect 1) and ui.load (effect 2) in another call's arguments, where neither effect
  // is allowed.
  static const struct {
    const char *name;
    std::string step;
    const char *code;
  } cases[] = {
      {"string for an int64", invoke("ui.size", {i64(1), str("10"), i64(10)}, "b"), "E_TYPE"},
      {"int64 for a number", invoke("ui.pivot", {i64(1), i64(3), ui_number("1.0")}, "b"), "E_TYPE"},
      {"number for an int64", invoke("ui.show", {i64(1), ui_number("1.0"), i64(1)}, "b"), "E_TYPE"},
      {"bool result into int64", invoke("ui.raise", {i64(1)}, "i"), "E_TYPE"},
      {"too few", invoke("ui.load", {}, "i"), "E_ARITY"},
      {"too many", invoke("ui.release", {i64(1), i64(2)}, "b"), "E_ARITY"},
      {"a write inside a call",
       invoke("ui.state", {i64(1), ui_call("string.concat", {ui_call("ui.motion", {}), str("x")})},
              "b"),
       "E_EFFECT"},
      {"a write as an argument",
       invoke("ui.show", {ui_call("ui.load", {str("a")}), i64(0), i64(0)}, "b"), "E_EFFECT"},
  };
  // Each step is compiled alone, so the code found in the error can only come from that step.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flow.compile({c.step}, functions), 0);
    EXPECT_NE(std::string(flow.err).find(c.code), std::string::npos) << flow.err;
  }
}

}  // namespace
