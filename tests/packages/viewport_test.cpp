// The scroll viewport from flows and from the host's side: descriptors, opening and closing the
// clip, every refusal's text, dragging and tapping, row hits, axis changes, designs loaded once by
// name, and the edge fades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "packages/engine_scroll.h"
#include "tests/packages/flow_host.h"

namespace {

using flowhost::failure;
using flowhost::i64;
using flowhost::invoke;
using flowhost::str;

// One recorded call of the clip callback, with its arguments in order, so a test can compare them
// one by one. Opening calls carry on = 1 and the viewport box, closing calls carry 0 and an
// all-zero box.
struct Clip {
  int on, x, y, width, height;
  double offset;
};

// The test's end of both callbacks: s_.clip_user and s_.loader_user each point at it. Setting
// answer to 0 makes begin and open fail with "clip failed" and end with "restore failed".
struct Host {
  std::vector<Clip> clips;  // every clip call
  int answer = 1;           // what clip answers
  std::map<std::string, std::string> files;
  std::vector<std::string> loads;  // every name the loader was given
};

// Records before answering, so a call that is refused through answer still adds an entry to clips.
int clip(void *user, int on, int x, int y, int width, int height, double offset) {
  Host *h = static_cast<Host *>(user);
  h->clips.push_back({on, x, y, width, height, offset});
  return h->answer;
}

// Serves designs out of files. The returned buffer comes from malloc and no pointer to it is kept
// here, so whoever receives it owns it. An unknown name gives null and leaves *length unwritten.
char *load(void *user, const char *name, size_t *length) {
  Host *h = static_cast<Host *>(user);
  // Noted before the lookup, so names without a file are listed too. DesignsLoadOnceByName relies
  // on this list to tell a fresh load from a remembered design.
  h->loads.push_back(name);
  auto it = h->files.find(name);
  if (it == h->files.end()) return nullptr;
  // The extra byte keeps the request above zero even for an empty file. It isn't set, so the text
  // has no terminator and its end is known only through *length.
  char *bytes = static_cast<char *>(std::malloc(it->second.size() + 1));
  std::memcpy(bytes, it->second.data(), it->second.size());
  *length = it->second.size();
  return bytes;
}

// Drives one EngineScroll from two sides: flows call the host functions through Run, while pointer
// input goes straight to engine_scroll_pointer. Both work on s_, so a test can scroll with Drag
// and then read the result from a flow.
class Viewport : public ::testing::Test {
 protected:
  void SetUp() override {
    // "list" and "strip" are usable designs, one per direction. The other three each fail in their
    // own way: "plain" has no scroll object, "wide" has a width of 0, and "broken" is cut off in
    // the middle of its JSON.
    host_.files = {
        {"list", R"({"scroll":{"x":10,"y":20,"width":100,"height":200,"direction":"vertical","edgeFade":12}})"},
        {"strip", R"({"scroll":{"x":0,"y":5,"width":300,"height":50,"direction":"horizontal"}})"},
        {"plain", R"({"components":[]})"},
        {"wide", R"({"scroll":{"x":0,"y":0,"width":0,"height":50}})"},
        {"broken", R"({"scroll":)"},
    };
    s_.clip_user = &host_;
    s_.loader_user = &host_;
    s_.clip = clip;
    s_.load_design = load;
    // The descriptors are written into the caller's array, so it needs its full size before the
    // call.
    functions_.resize(ENGINE_SCROLL_FUNCTIONS);
    // Each descriptor keeps &s_ as its user data. Tests may therefore assign a new value to s_,
    // which leaves its address alone, and go on using functions_.
    ASSERT_EQ(engine_scroll_functions(&s_, functions_.data()), ENGINE_SCROLL_FUNCTIONS);
  }

  // Answers an empty string when each step succeeded, otherwise the failure text, which includes
  // the index of the failing step. The last argument of invoke names the variable that flow_.b or
  // flow_.i reads afterwards.
  std::string Run(const std::vector<std::string> &steps) { return flow_.go(steps, functions_); }

  // Opens a plain viewport at (0, 0) of width x height over content, and closes it again.
  void Show(int width, int height, int content) {
    // Size, content length and offset stay in s_ after the end, which is why pointer calls work
    // with no clip open. The helper returns void because ASSERT_EQ leaves a function with a plain
    // return.
    ASSERT_EQ(Run({invoke("ui.scroll.begin", {i64(width), i64(height), i64(content)}, "b"),
                   invoke("ui.scroll.end", {}, "b2")}),
              "");
  }

  // Press at (x0, y0), drag to and release at (x1, y1): what the release answered.
  int Drag(double x0, double y0, double x1, double y1) {
    // Drag and release share a point, so the release adds no movement of its own. On the vertical
    // axis the offset changes by y0 - y1, before clamping.
    engine_scroll_pointer(&s_, ENGINE_SCROLL_PRESS, x0, y0);
    engine_scroll_pointer(&s_, ENGINE_SCROLL_DRAG, x1, y1);
    return engine_scroll_pointer(&s_, ENGINE_SCROLL_RELEASE, x1, y1);
  }

  // Holds what the callbacks record; it lives as long as s_, which points to it.
  Host host_;
  EngineScroll s_ = {};
  std::vector<QuorlHostFunction> functions_;
  flowhost::Flow flow_;
};

TEST_F(Viewport, Descriptors) {
  // Row i is compared with functions_[i], so the order counts as well. Parameters are flattened to
  // "name:type" pairs: those passed as i64 in these tests show type 2, and the one passed as str
  // shows type 3.
  static const struct {
    const char *name, *description, *parameters;
    uint32_t result, effect;
  } cases[] = {
      {"ui.scroll.position", "Where the viewport's top left is, before begin", "x:2 y:2", QUORL_TYPE_BOOL,
       QUORL_EFFECT_WRITES},
      {"ui.scroll.begin",
       "Clip to a viewport width x height over content that long, scrolled where it was; end closes it",
       "width:2 height:2 content:2", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.scroll.end", "Stop clipping (after begin or open)", "", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.scroll.offset", "How far the content is scrolled", "", QUORL_TYPE_INT64, QUORL_EFFECT_READS},
      {"ui.scroll.hit", "Whether the last tap landed on row `row` of rows `stride` apart and `height` tall",
       "row:2 stride:2 height:2", QUORL_TYPE_BOOL, QUORL_EFFECT_READS},
      {"ui.scroll.style", "Scroll along axis 0 (down) or 1 (across), the edges fading over `fade` points",
       "axis:2 fade:2", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"ui.scroll.open", "Clip to the viewport a Dravel scroll design names, over content of this length",
       "asset:3 contentLength:2", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
  };
  ASSERT_EQ(std::size(cases), ENGINE_SCROLL_FUNCTIONS);
  for (size_t i = 0; i < ENGINE_SCROLL_FUNCTIONS; i++) {
    SCOPED_TRACE(cases[i].name);
    const QuorlHostFunction &f = functions_[i];
    EXPECT_STREQ(f.name, cases[i].name);
    EXPECT_STREQ(f.description, cases[i].description);
    std::string parameters;
    for (uint32_t p = 0; p < f.parameter_count; p++) {
      if (p) parameters += ' ';
      parameters += f.parameter_names[p];
      parameters += ':';
      parameters += std::to_string(f.parameter_types[p]);
    }
    EXPECT_EQ(parameters, cases[i].parameters);
    EXPECT_EQ(f.result_type, cases[i].result);
    EXPECT_EQ(f.effect, cases[i].effect);
    EXPECT_EQ(f.user_data, &s_);
    // None of the functions supplies a measure callback in its domains.
    for (const QuorlHostDomain &d : f.domains) EXPECT_EQ(d.measure, nullptr);
  }
  QuorlHostFunction out[ENGINE_SCROLL_FUNCTIONS];
  // A null state, a null output array or a state without a clip callback yields no descriptors.
  EXPECT_EQ(engine_scroll_functions(nullptr, out), 0u);
  EXPECT_EQ(engine_scroll_functions(&s_, nullptr), 0u);
  EngineScroll no_clip = {};
  no_clip.load_design = load;
  EXPECT_EQ(engine_scroll_functions(&no_clip, out), 0u);
  // The loader is optional at this point: all the functions are still described, and
  // ui.scroll.open refuses when it is called instead.
  EngineScroll no_loader = {};
  no_loader.clip = clip;
  EXPECT_EQ(engine_scroll_functions(&no_loader, out), ENGINE_SCROLL_FUNCTIONS);
}

TEST_F(Viewport, BeginClipsAtThePositionAndEndRestores) {
  // Position has to run before begin, as it is refused while a clip is open. Its 30 and 40 show up
  // as x and y of the first clip call.
  ASSERT_EQ(Run({invoke("ui.scroll.position", {i64(30), i64(40)}, "b"),
                 invoke("ui.scroll.begin", {i64(100), i64(200), i64(1000)}, "b2"), invoke("ui.scroll.offset", {}, "i"),
                 invoke("ui.scroll.end", {}, "b3")}),
            "");
  EXPECT_TRUE(flow_.b("b") && flow_.b("b2") && flow_.b("b3"));
  EXPECT_EQ(flow_.i(), 0);
  ASSERT_EQ(host_.clips.size(), 2u);
  const Clip &on = host_.clips[0], &off = host_.clips[1];
  EXPECT_EQ(std::vector<int>({on.on, on.x, on.y, on.width, on.height}), std::vector<int>({1, 30, 40, 100, 200}));
  EXPECT_EQ(on.offset, 0);
  // Closing passes zeros for the whole box, not the one that was open.
  EXPECT_EQ(std::vector<int>({off.on, off.x, off.y, off.width, off.height}), std::vector<int>({0, 0, 0, 0, 0}));
  EXPECT_EQ(s_.open, 0u);
  // The content length outlives the end, since drags between two frames are clamped against it.
  EXPECT_EQ(s_.content_length, 1000);
}

// Each function's refusals, with and without a clip open; the state stays as it was.
TEST_F(Viewport, Refusals) {
  // In the cases marked open this is step 0, so the call under test becomes step 1.
  const std::string begin = invoke("ui.scroll.begin", {i64(10), i64(10), i64(10)});
  // The table covers both ends of the ranges, such as -1 and 16385 for a position or 0 and 4097
  // for style values. A row may not be taller than its stride: 41 over 40 is refused, while 40
  // over 40 is accepted in TapsAndHits.
  static const struct {
    const char *name;
    bool open;  // a begin runs first, as step 0
    const char *call;
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {"position while open", true, "ui.scroll.position", {i64(0), i64(0)}, "invalid position"},
      {"position x negative", false, "ui.scroll.position", {i64(-1), i64(0)}, "invalid position"},
      {"position y too far", false, "ui.scroll.position", {i64(0), i64(16385)}, "invalid position"},
      {"second begin", true, "ui.scroll.begin", {i64(10), i64(10), i64(10)}, "invalid viewport"},
      {"begin width 0", false, "ui.scroll.begin", {i64(0), i64(10), i64(10)}, "invalid viewport"},
      {"begin height too tall", false, "ui.scroll.begin", {i64(10), i64(16385), i64(10)}, "invalid viewport"},
      {"begin content negative", false, "ui.scroll.begin", {i64(10), i64(10), i64(-1)}, "invalid viewport"},
      {"begin content too long", false, "ui.scroll.begin", {i64(10), i64(10), i64(1000001)}, "invalid viewport"},
      {"end without begin", false, "ui.scroll.end", {}, "unbalanced end"},
      {"hit row negative", false, "ui.scroll.hit", {i64(-1), i64(10), i64(10)}, "invalid row"},
      {"hit row too far", false, "ui.scroll.hit", {i64(1000001), i64(10), i64(10)}, "invalid row"},
      {"hit stride 0", false, "ui.scroll.hit", {i64(0), i64(0), i64(1)}, "invalid row"},
      {"hit stride too long", false, "ui.scroll.hit", {i64(0), i64(16385), i64(1)}, "invalid row"},
      {"hit height 0", false, "ui.scroll.hit", {i64(0), i64(10), i64(0)}, "invalid row"},
      {"hit height above stride", false, "ui.scroll.hit", {i64(0), i64(40), i64(41)}, "invalid row"},
      {"style while open", true, "ui.scroll.style", {i64(0), i64(0)}, "invalid axis or fade"},
      {"style axis 2", false, "ui.scroll.style", {i64(2), i64(0)}, "invalid axis or fade"},
      {"style fade negative", false, "ui.scroll.style", {i64(0), i64(-1)}, "invalid axis or fade"},
      {"style fade too wide", false, "ui.scroll.style", {i64(0), i64(4097)}, "invalid axis or fade"},
      {"open while open", true, "ui.scroll.open", {str("list"), i64(10)}, "invalid design request"},
      {"open empty name", false, "ui.scroll.open", {str(""), i64(10)}, "invalid design request"},
      {"open name too long", false, "ui.scroll.open", {str(std::string(256, 'a')), i64(10)}, "invalid design request"},
      {"open content negative", false, "ui.scroll.open", {str("list"), i64(-1)}, "invalid design request"},
      {"open content too long", false, "ui.scroll.open", {str("list"), i64(1000001)}, "invalid design request"},
      {"open missing design", false, "ui.scroll.open", {str("nothing"), i64(10)}, "invalid Dravel scroll design"},
      {"open no scroll object", false, "ui.scroll.open", {str("plain"), i64(10)}, "invalid Dravel scroll design"},
      {"open invalid scroll object", false, "ui.scroll.open", {str("wide"), i64(10)}, "invalid Dravel scroll design"},
      {"open unreadable", false, "ui.scroll.open", {str("broken"), i64(10)}, "invalid Dravel scroll design"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // An open case ends with its clip still open, because the flow stops at the refused step.
    // Clearing the state keeps that from reaching the next case, and the callbacks must then be
    // set again.
    s_ = {};
    s_.clip_user = s_.loader_user = &host_;
    s_.clip = clip;
    s_.load_design = load;
    std::vector<std::string> steps;
    if (c.open) steps.push_back(begin);
    steps.push_back(invoke(c.call, c.args, "b"));
    // Taken before the flow runs. Begin touches none of the compared fields, so the copy also fits
    // the cases in which it runs first.
    const EngineScroll before = s_;
    const size_t clips = host_.clips.size();
    EXPECT_EQ(Run(steps), failure(c.open ? 1 : 0, "E_SCROLL", c.message));
    // The refused call never reaches the clip callback; only the preceding begin may add an entry.
    EXPECT_EQ(host_.clips.size(), clips + (c.open ? 1 : 0));
    EXPECT_EQ(s_.open, c.open ? 1u : 0u);
    EXPECT_EQ(s_.viewport_x, before.viewport_x);
    EXPECT_EQ(s_.axis, before.axis);
    EXPECT_EQ(s_.fade, before.fade);
    // A design that is missing or unreadable must not leave its name behind, or a later open of
    // that name would count it as remembered.
    EXPECT_STREQ(s_.design_name, "");
  }
  // Without a loader no design can be asked for.
  s_ = {};
  // The cleared state has load_design null. The refusal is then the one for a bad request, not the
  // one for a bad design.
  s_.clip_user = &host_;
  s_.clip = clip;
  host_.loads.clear();
  EXPECT_EQ(Run({invoke("ui.scroll.open", {str("list"), i64(10)}, "b")}),
            failure(0, "E_SCROLL", "invalid design request"));
  EXPECT_TRUE(host_.loads.empty());
}

TEST_F(Viewport, ClipAndRestoreFailures) {
  // The arguments are valid here, so the failure comes from the callback's answer and not from a
  // range check.
  host_.answer = 0;
  EXPECT_EQ(Run({invoke("ui.scroll.begin", {i64(100), i64(200), i64(150)}, "b")}),
            failure(0, "E_SCROLL", "clip failed"));
  EXPECT_EQ(s_.open, 0u);  // closed, with the new size and content kept
  EXPECT_EQ(s_.viewport_width, 100);
  EXPECT_EQ(s_.content_length, 150);
  // The design is read and remembered before the clip is tried, so its name stays although the
  // open fails.
  EXPECT_EQ(Run({invoke("ui.scroll.open", {str("list"), i64(10)}, "b")}), failure(0, "E_SCROLL", "clip failed"));
  EXPECT_EQ(s_.open, 0u);
  EXPECT_STREQ(s_.design_name, "list");

  host_.answer = 1;
  // A failed clip doesn't block the next begin.
  ASSERT_EQ(Run({invoke("ui.scroll.begin", {i64(100), i64(200), i64(150)}, "b")}), "");
  host_.answer = 0;
  EXPECT_EQ(Run({invoke("ui.scroll.end", {}, "b")}), failure(0, "E_SCROLL", "restore failed"));
  EXPECT_EQ(s_.open, 0u);  // closed all the same
  host_.answer = 1;
  // The failed restore already closed the viewport, so a second end has nothing to match.
  EXPECT_EQ(Run({invoke("ui.scroll.end", {}, "b")}), failure(0, "E_SCROLL", "unbalanced end"));
}

TEST_F(Viewport, DraggingScrollsWithinTheContent) {
  Show(100, 200, 1000);
  // The 0 means no tap: a movement of 40 points is a scroll.
  EXPECT_EQ(Drag(50, 100, 50, 60), 0);  // 40 up scrolls 40 on
  EXPECT_EQ(s_.offset, 40);
  Drag(50, 150, 50, 190);  // 40 down scrolls back
  EXPECT_EQ(s_.offset, 0);
  // Each pass scrolls 199, so five would reach 995. The limit is 1000 - 200 = 800.
  Drag(50, 199, 50, 0);
  Drag(50, 199, 50, 0);
  Drag(50, 199, 50, 0);
  Drag(50, 199, 50, 0);
  Drag(50, 199, 50, 0);
  EXPECT_EQ(s_.offset, 800);  // capped at content - extent
  Drag(50, 10, 50, 199);
  // 199 - 10 = 189 points down, and 800 - 189 = 611.
  EXPECT_EQ(s_.offset, 611);
  // Only the press has to lie inside the viewport. The drag may leave it and still scrolls.
  Drag(50, 10, 50, 190000);
  EXPECT_EQ(s_.offset, 0);  // never below 0

  Drag(150, 100, 150, 60);  // a press beside the viewport never scrolls
  // The viewport covers y from 0 up to but not including 200, so 200 is already outside.
  Drag(50, 200, 50, 60);    // nor one just below it
  EXPECT_EQ(s_.offset, 0);
  EXPECT_EQ(s_.dragging, 0u);

  // The offset survives closing and reopening, and the flow reads it truncated.
  Drag(50, 100, 50, 87.75);
  // The drag before moved 100 - 87.75 = 12.25 points. The flow sees 12, while the clip callback
  // gets the full 12.25.
  EXPECT_EQ(Run({invoke("ui.scroll.begin", {i64(100), i64(200), i64(1000)}, "b"),
                 invoke("ui.scroll.offset", {}, "i"), invoke("ui.scroll.end", {}, "b2")}),
            "");
  EXPECT_EQ(flow_.i(), 12);
  EXPECT_EQ(host_.clips.back().on, 0);
  // The last entry is the closing call, so the one before it belongs to begin.
  EXPECT_EQ(host_.clips[host_.clips.size() - 2].offset, 12.25);

  // Content shorter than the viewport clamps the offset to 0 and a drag leaves it there.
  Show(100, 200, 150);
  // The limit would be 150 - 200 = -50, which is raised to 0. The 12.25 left from before is
  // dropped.
  EXPECT_EQ(s_.offset, 0);
  Drag(50, 100, 50, 60);
  EXPECT_EQ(s_.offset, 0);

  // A cancel ends the drag: the release after it scrolls nothing.
  Show(100, 200, 1000);
  // Without the cancel, the release at 10 would have scrolled by 90.
  engine_scroll_pointer(&s_, ENGINE_SCROLL_PRESS, 50, 100);
  engine_scroll_pointer(&s_, ENGINE_SCROLL_CANCEL, 50, 100);
  EXPECT_EQ(engine_scroll_pointer(&s_, ENGINE_SCROLL_RELEASE, 50, 10), 0);
  EXPECT_EQ(s_.offset, 0);
}

TEST_F(Viewport, ShrinkingContentClampsTheOffset) {
  Show(100, 200, 1000);
  Drag(50, 199, 50, 0);
  ASSERT_EQ(s_.offset, 199);
  Show(100, 200, 300);
  // Begin clamps the kept offset to the new limit: 300 - 200 = 100.
  EXPECT_EQ(s_.offset, 100);
  Show(100, 280, 300);
  // A taller viewport lowers the limit just as shorter content does: 300 - 280 = 20.
  EXPECT_EQ(s_.offset, 20);
}

TEST_F(Viewport, TapsAndHits) {
  Show(100, 200, 1000);
  // Movement is measured as straight-line distance: 3 across and 4 down make 5, which still taps,
  // while 6 doesn't. In "released outside" the path is only 2 points long, so it is the release at
  // x = 101, past the width of 100, that prevents the tap.
  static const struct {
    const char *name;
    double x0, y0, x1, y1;
    int tap;
  } cases[] = {
      {"still", 50, 100, 50, 100, 1},
      {"5 points", 50, 100, 53, 104, 1},
      {"6 points", 50, 100, 50, 106, 0},
      {"released outside", 99, 100, 101, 100, 0},
      {"pressed outside", 100, 100, 100, 100, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases move the pointer, so each one starts again from the top.
    s_.offset = 0;
    EXPECT_EQ(Drag(c.x0, c.y0, c.x1, c.y1), c.tap);
    EXPECT_EQ(s_.tapped, static_cast<uint32_t>(c.tap));
  }
  // A path that returns to its start still counts its whole length.
  s_.offset = 100;
  // 4 points there and 4 back make 8, beyond what a tap allows, although press and release share a
  // point.
  engine_scroll_pointer(&s_, ENGINE_SCROLL_PRESS, 50, 100);
  engine_scroll_pointer(&s_, ENGINE_SCROLL_DRAG, 50, 104);
  EXPECT_EQ(engine_scroll_pointer(&s_, ENGINE_SCROLL_RELEASE, 50, 100), 0);

  // With offset 120 a tap 30 points below the top lies at 150.
  s_.offset = 120;
  ASSERT_EQ(Drag(50, 30, 50, 30), 1);
  EXPECT_EQ(s_.tap_position, 150);
  // Row r covers r * stride up to but not including r * stride + height. For the tap at 150, row 3
  // with stride 40 starts at 120, so height 40 reaches 160 and hits, while height 20 stops at 140
  // and misses. Row 2 with stride 50 ends at exactly 150 and misses too.
  static const struct {
    int row, stride, height;
    bool hit;
  } rows[] = {{3, 40, 40, true}, {3, 40, 20, false}, {3, 50, 1, true}, {2, 50, 50, false}, {0, 151, 151, true}};
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << r.row << " " << r.stride << " " << r.height);
    ASSERT_EQ(Run({invoke("ui.scroll.hit", {i64(r.row), i64(r.stride), i64(r.height)}, "b")}), "");
    EXPECT_EQ(flow_.b(), r.hit);
  }
  // The tap lasts until the next pointer call, or a cancel.
  engine_scroll_pointer(&s_, ENGINE_SCROLL_DRAG, 50, 30);
  // A drag without a press is enough to clear the tap. The hit is then false, not a refusal.
  ASSERT_EQ(Run({invoke("ui.scroll.hit", {i64(3), i64(40), i64(40)}, "b")}), "");
  EXPECT_FALSE(flow_.b());
  ASSERT_EQ(Drag(50, 30, 50, 30), 1);
  engine_scroll_cancel(&s_);
  ASSERT_EQ(Run({invoke("ui.scroll.hit", {i64(3), i64(40), i64(40)}, "b")}), "");
  EXPECT_FALSE(flow_.b());
}

TEST_F(Viewport, PointerIgnoresOtherPhasesAndPoints) {
  Show(100, 200, 1000);
  // The tap is there to be lost: if an ignored call cleared it, the check on s_.tapped would fail.
  ASSERT_EQ(Drag(50, 30, 50, 30), 1);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The first three rows pair an ordinary point with a phase that is ignored; the others carry a
  // NaN or infinite coordinate.
  static const struct {
    uint32_t phase;
    double x, y;
  } cases[] = {{0, 50, 30}, {4, 50, 30}, {6, 50, 30}, {1, nan, 30}, {3, 50, inf}, {2, -inf, 30}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.phase << " " << c.x << " " << c.y);
    EXPECT_EQ(engine_scroll_pointer(&s_, c.phase, c.x, c.y), 0);
    EXPECT_EQ(s_.tapped, 1u);
  }
  // A null state is accepted by both calls and does nothing.
  EXPECT_EQ(engine_scroll_pointer(nullptr, ENGINE_SCROLL_PRESS, 1, 1), 0);
  engine_scroll_cancel(nullptr);
}

TEST_F(Viewport, AcrossScrollsAlongX) {
  s_.offset = 0;
  // Style has to come before Show's begin, as it is refused while a clip is open.
  ASSERT_EQ(Run({invoke("ui.scroll.style", {i64(1), i64(8)}, "b")}), "");
  Show(100, 20, 500);
  // The 10 points of vertical movement don't count: 90 - 20 = 70.
  Drag(90, 10, 20, 0);  // 70 left
  EXPECT_EQ(s_.offset, 70);
  ASSERT_EQ(Drag(30, 10, 30, 10), 1);
  // The tap is measured along x as well: offset 70 plus 30 gives 100.
  EXPECT_EQ(s_.tap_position, 100);
}

TEST_F(Viewport, StyleResetsOnlyOnANewAxis) {
  Show(100, 200, 1000);
  Drag(50, 100, 50, 60);
  ASSERT_EQ(s_.offset, 40);
  // Axis 0 is already in use, so only the fade changes and the content stays where it was.
  ASSERT_EQ(Run({invoke("ui.scroll.style", {i64(0), i64(24)}, "b")}), "");
  EXPECT_TRUE(flow_.b());
  EXPECT_EQ(s_.offset, 40);
  EXPECT_EQ(s_.fade, 24);
  // Starts a drag and leaves it unfinished, so that the axis change has one to end.
  engine_scroll_pointer(&s_, ENGINE_SCROLL_PRESS, 50, 100);
  ASSERT_EQ(Run({invoke("ui.scroll.style", {i64(1), i64(24)}, "b")}), "");
  EXPECT_EQ(s_.offset, 0);
  EXPECT_EQ(s_.axis, 1u);
  EXPECT_EQ(s_.dragging, 0u);  // the drag in progress ended
  Drag(90, 10, 20, 10);
  ASSERT_EQ(s_.offset, 70);
  // Repeating axis 1 keeps the offset of 70, even though the fade changes.
  ASSERT_EQ(Run({invoke("ui.scroll.style", {i64(1), i64(0)}, "b")}), "");
  EXPECT_EQ(s_.offset, 70);
}

TEST_F(Viewport, DesignsLoadOnceByName) {
  ASSERT_EQ(Run({invoke("ui.scroll.open", {str("list"), i64(1000)}, "b"), invoke("ui.scroll.end", {}, "b2")}), "");
  EXPECT_TRUE(flow_.b());
  ASSERT_EQ(host_.clips.size(), 2u);
  const Clip &on = host_.clips[0];
  // The design supplies the position too, so no ui.scroll.position call is needed.
  EXPECT_EQ(std::vector<int>({on.on, on.x, on.y, on.width, on.height}), std::vector<int>({1, 10, 20, 100, 200}));
  EXPECT_EQ(s_.fade, 12);
  EXPECT_EQ(s_.axis, 0u);
  EXPECT_EQ(s_.content_length, 1000);
  EXPECT_STREQ(s_.design_name, "list");

  // The press must fall into the design's box, which spans 10 to 110 across and 20 to 220 down.
  Drag(50, 100, 50, 60);
  ASSERT_EQ(s_.offset, 40);
  ASSERT_EQ(Run({invoke("ui.scroll.open", {str("list"), i64(1000)}, "b"), invoke("ui.scroll.end", {}, "b2")}), "");
  EXPECT_EQ(host_.loads, std::vector<std::string>({"list"}));  // remembered, not loaded again
  // Each open and end pair adds two clip calls, so index 2 is the second open. It starts at the 40
  // scrolled in between.
  EXPECT_EQ(host_.clips[2].offset, 40);

  // A design that will not read leaves the remembered one in place.
  EXPECT_EQ(Run({invoke("ui.scroll.open", {str("plain"), i64(1000)}, "b")}),
            failure(0, "E_SCROLL", "invalid Dravel scroll design"));
  EXPECT_STREQ(s_.design_name, "list");
  // The parsed design is kept along with its name, so the two still belong together after the
  // failed open.
  EXPECT_EQ(s_.design.edge_fade, 12);

  // Invalidating is refused while open, and makes the next open load afresh.
  ASSERT_EQ(Run({invoke("ui.scroll.open", {str("list"), i64(1000)}, "b")}), "");
  // The 0 reports the refusal, and the name stays.
  EXPECT_EQ(engine_scroll_invalidate_design(&s_), 0);
  EXPECT_STREQ(s_.design_name, "list");
  ASSERT_EQ(Run({invoke("ui.scroll.end", {}, "b")}), "");
  EXPECT_EQ(engine_scroll_invalidate_design(&s_), 1);
  EXPECT_STREQ(s_.design_name, "");
  EXPECT_EQ(engine_scroll_invalidate_design(nullptr), 0);
  ASSERT_EQ(Run({invoke("ui.scroll.open", {str("list"), i64(1000)}, "b"), invoke("ui.scroll.end", {}, "b2")}), "");
  // The failed "plain" is listed as well, since the loader was asked for it. The second "list"
  // comes from the open after the invalidation.
  EXPECT_EQ(host_.loads, std::vector<std::string>({"list", "plain", "list"}));
  // Invalidating drops the design but not the scroll position, as the axis is the same after
  // reloading.
  EXPECT_EQ(s_.offset, 40);

  // A horizontal design turns the axis and starts at offset 0; its missing fade is 0.
  ASSERT_EQ(Run({invoke("ui.scroll.open", {str("strip"), i64(200)}, "b"), invoke("ui.scroll.end", {}, "b2")}), "");
  EXPECT_EQ(s_.axis, 1u);
  EXPECT_EQ(s_.offset, 0);
  EXPECT_EQ(s_.fade, 0);
  EXPECT_EQ(s_.viewport_width, 300);
  // Press and release at one point make a tap, and it counts only because y = 10 lies below the
  // box's top at 5.
  Drag(10, 10, 10, 10);  // the box is 5..55 down, so this lies inside
  EXPECT_EQ(s_.tapped, 1u);
}

TEST_F(Viewport, Fades) {
  // Each fade is the smallest of three values: the fade width, the content hidden beyond that
  // edge, and half the viewport's extent. In "both edges" 5 points are hidden above, so leading is
  // 5. Below, 100 - 40 - 5 = 55 are hidden and the fade is 24, but half of 40 caps trailing at 20.
  static const struct {
    const char *name;
    uint32_t axis;
    int width, height, content, fade;
    double offset, leading, trailing;
  } cases[] = {
      {"both edges", 0, 100, 40, 100, 24, 5, 5, 20},
      {"at the top", 0, 100, 40, 100, 10, 0, 0, 10},
      {"at the end", 0, 100, 40, 100, 10, 60, 10, 0},
      {"short content", 0, 100, 40, 30, 10, 0, 0, 0},
      {"no fade", 0, 100, 40, 100, 0, 30, 0, 0},
      {"across", 1, 40, 100, 100, 30, 30, 20, 20},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The fields are set directly, since engine_scroll_fades works from the state alone and needs
    // no open clip.
    s_.axis = c.axis;
    s_.viewport_width = c.width;
    s_.viewport_height = c.height;
    s_.content_length = c.content;
    s_.fade = c.fade;
    s_.offset = c.offset;
    // -1 is never an expected fade, so an output that wasn't written shows up.
    double leading = -1, trailing = -1;
    engine_scroll_fades(&s_, &leading, &trailing);
    EXPECT_EQ(leading, c.leading);
    EXPECT_EQ(trailing, c.trailing);
  }
  double leading = -1, trailing = -1;
  engine_scroll_fades(nullptr, &leading, &trailing);
  // One null output is enough for nothing to be written, not even to the other pointer.
  engine_scroll_fades(&s_, nullptr, &trailing);
  EXPECT_EQ(leading, -1);
  EXPECT_EQ(trailing, -1);
}

}  // namespace
