// Instances as windows: the pinned and resizable lists (full lists, entries of released
// instances), cursor kinds by edge and corner, closing with all the host holds, opening, widget
// slots, and readers with the wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_support.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_glass.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_host/engine_ui_host_pointer.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"

namespace {

// The paragraph measure the readers need: content 200 points high in a view of 50, scrolled as
// the document's "scrollY" says.
int measure(const char *doc, size_t, const char *, const char *, size_t, double box[7], char *) {
  const char *at = std::strstr(doc, "\"scrollY\":");
  // The key with its quotes and colon is 10 characters long, so the number starts right after it.
  // A document without the key counts as scrolled to 0.
  double scroll = at ? std::strtod(at + 10, nullptr) : 0;
  // Content of 200 in a view of 50 leaves a scroll range of 150, the limit that the wheel test
  // runs into.
  const double out[7] = {0, 0, 10, 0, 200, 50, scroll};
  std::memcpy(box, out, sizeof out);
  return 1;
}

// Given to rig_make in SetUp, so the hosts of all the Windows tests are made with these callbacks.
void with_measure(EngineUiHostConfig *config, void *) {
  config->paragraph_measure = measure;
  config->text_raster = blank_line;
  config->paragraph = blank_paragraph;
}

// A grey panel filling a 100 x 100 document. The extra text is pasted straight after the panel's
// JSON, so it has to begin with a comma.
std::string window_doc(const std::string &more = "") {
  return doc_of(panel("body", 0, 0, 100, 100, "[0.5,0.5,0.5,1]") + more, 100, 100);
}

// The only component of its document, so it has no leading comma. Its height of 50 matches the
// view that the measure above reports, and its name is the one scroll_of asks for.
const char *kNotes =
    R"({"type":"text","name":"notes","x":0,"y":0,"width":100,"height":50,"text":"words",)"
    R"("style":{"version":1,"preset":"plain","font_size":12},)"
    R"("paragraph":{"scroll":true}})";

// Fixture with one 400 x 300 host and its scene. Tests reach instances both through the host and
// through the scene directly, because the host must also cope with handles released behind its
// back.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_make(&rig, 400, 300, 0, 0, with_measure, nullptr);
    ASSERT_NE(rig.host, nullptr);
    host = rig.host;
    ui = engine_ui_host_ui(host);
  }
  void TearDown() override { rig_free(&rig); }
  // Loads an instance without giving it a place, which is enough for the tests of the lists. A
  // failure is reported and 0 is returned, so the test goes on.
  EngineUiHandle loaded(const std::string &doc) {
    EngineUiHandle h = engine_ui_host_load_json(host, doc.c_str(), err);
    EXPECT_NE(h, 0) << err;
    return h;
  }
  // Loads an instance and puts it at (x, y), for tests that point at it or read its place.
  EngineUiHandle shown(const std::string &doc, double x, double y) {
    return host_show(host, doc, x, y, err);
  }
  void frame() { EXPECT_EQ(engine_ui_host_frame(host, nullptr, err, 400, 300, 1), 1) << err; }
  // Both values start at -1, so a read that failed cannot pass for a scroll of 0.
  double scroll_of(EngineUiHandle h) {
    double scroll = -1, range = -1;
    EXPECT_EQ(engine_ui_host_text_view(host, h, "notes", &scroll, &range), 1);
    return scroll;
  }

  HostRig rig;
  EngineUiHost *host = nullptr;
  EngineUi *ui = nullptr;
  char err[256] = "";
};

// Fills the list, then checks what still works while it is full: repeating a pin and unpinning an
// instance that is not listed both succeed, since neither needs a free entry.
TEST_F(Windows, PinnedListIsFullAtThirtyTwoUntilAPinnedInstanceIsReleased) {
  std::vector<EngineUiHandle> pinned;
  for (int i = 0; i < ENGINE_UI_HOST_PINNED; i++) {
    pinned.push_back(loaded(window_doc()));
    ASSERT_EQ(engine_ui_host_pin(host, pinned.back(), 1), 1) << i;
  }
  EngineUiHandle extra = loaded(window_doc());
  EXPECT_EQ(engine_ui_host_pin(host, extra, 1), 0);
  EXPECT_EQ(engine_ui_host_is_pinned(host, extra), 0);
  EXPECT_EQ(engine_ui_host_pin(host, pinned[5], 1), 1) << "already pinned";
  EXPECT_EQ(engine_ui_host_pin(host, extra, 0), 1) << "unpinning what is not pinned";

  // Released through the scene, not closed through the host, so the host is not asked to unpin it.
  // The next pin has to find that this entry's instance is gone and use its place.
  ASSERT_EQ(engine_ui_release(ui, pinned[7], err), 1) << err;
  EXPECT_EQ(engine_ui_host_pin(host, extra, 1), 1);
  EXPECT_EQ(engine_ui_host_is_pinned(host, extra), 1);
  EXPECT_EQ(engine_ui_host_is_pinned(host, pinned[7]), 0);

  EXPECT_EQ(engine_ui_host_pin(host, pinned[0], 0), 1);
  EXPECT_EQ(engine_ui_host_is_pinned(host, pinned[0]), 0);
  // Handle 0 and a null host are refused with 0, the same answer as a full list.
  EXPECT_EQ(engine_ui_host_pin(host, 0, 1), 0);
  EXPECT_EQ(engine_ui_host_pin(nullptr, extra, 1), 0);
  EXPECT_EQ(engine_ui_host_is_pinned(nullptr, extra), 0);
}

// One usable side is enough to keep an instance listed, and a side of 0 or below becomes 40: (0,
// 25) is kept as 40 x 25 and (30, -3) as 30 x 40. With no usable side the instance comes off the
// list.
TEST_F(Windows, ResizableMinimums) {
  static const struct {
    const char *name;
    double w, h;
    int listed;
    double want_w, want_h;
  } cases[] = {
      {"width 0 becomes 40", 0, 25, 1, 40, 25},
      {"height below 0 becomes 40", 30, -3, 1, 30, 40},
      {"both given", 120, 80, 1, 120, 80},
      {"both 0 takes it off", 0, 0, 0, 0, 0},
      {"not numbers take it off", NAN, NAN, 0, 0, 0},
  };
  EngineUiHandle h = loaded(window_doc());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Lists the instance at 50 x 50 before each case, so the second call changes or removes an
    // entry that exists and the case does not depend on the one before it.
    engine_ui_host_resizable(host, h, 50, 50);
    engine_ui_host_resizable(host, h, c.w, c.h);
    double w = 0, ht = 0;
    EXPECT_EQ(engine_ui_host_resize_minimum(host, h, &w, &ht), c.listed);
    if (c.listed) {
      EXPECT_EQ(w, c.want_w);
      EXPECT_EQ(ht, c.want_h);
    }
  }
  int entries = 0;
  // Counts the raw entries, because a lookup by handle would not show a duplicate left behind by
  // the repeated calls. The last case took the instance off, so none may remain.
  for (const EngineUiHostResizable &r : host->resizable) entries += r.instance == h;
  EXPECT_EQ(entries, 0) << "one entry per instance, taken off again";

  engine_ui_host_resizable(host, h, 50, 50);
  // Set by hand to stand for a resize in progress, without having to play the pointer events that
  // would start one.
  host->resize_instance = h;
  engine_ui_host_resizable(host, h, 0, 0);
  EXPECT_EQ(host->resize_instance, 0) << "taking it off ends its resize";
}

TEST_F(Windows, ResizableListIsFullAtThirtyTwoUntilAnInstanceIsReleased) {
  std::vector<EngineUiHandle> listed;
  for (int i = 0; i < ENGINE_UI_HOST_RESIZABLE; i++) {
    listed.push_back(loaded(window_doc()));
    engine_ui_host_resizable(host, listed.back(), 50, 50);
  }
  EngineUiHandle extra = loaded(window_doc());
  engine_ui_host_resizable(host, extra, 50, 50);
  // The listing call's result is not looked at here, so a refusal is seen by asking for the
  // minimum afterwards. Both output pointers may be null when only the answer matters.
  EXPECT_EQ(engine_ui_host_resize_minimum(host, extra, nullptr, nullptr), 0);
  // As with pins, a release through the scene is enough to make the entry usable again.
  ASSERT_EQ(engine_ui_release(ui, listed[12], err), 1) << err;
  engine_ui_host_resizable(host, extra, 50, 50);
  EXPECT_EQ(engine_ui_host_resize_minimum(host, extra, nullptr, nullptr), 1);
}

// The resize band is 6 wide and includes its limit. With the left edge at 50, x 56 is in the band
// and 56.5 is not; with the right edge at 150, 144 is in and 143.5 is not. Where two bands meet,
// the corner's diagonal kind wins over the kind of either edge.
TEST_F(Windows, CursorKindsByEdgeAndCorner) {
  EngineUiHandle h = shown(window_doc(), 50, 50);  // bounds 50..150 both ways
  engine_ui_host_resizable(host, h, 40, 40);
  frame();
  static const struct {
    const char *name;
    double x, y;
    int want;
  } cases[] = {
      {"6 inside the left edge", 56, 100, 4},
      {"6.5 inside the left edge", 56.5, 100, 1},
      {"on the left edge", 50, 100, 4},
      {"6 inside the right edge", 144, 100, 4},
      {"6.5 inside the right edge", 143.5, 100, 1},
      {"top band", 100, 53, 5},
      {"bottom band", 100, 147, 5},
      {"top-left corner", 52, 52, 6},
      {"bottom-right corner", 148, 148, 6},
      {"top-right corner", 148, 52, 7},
      {"bottom-left corner", 52, 148, 7},
      {"middle", 100, 100, 1},
      {"nothing hit", 10, 10, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_ui_host_cursor(host, c.x, c.y), c.want);
  }
  EXPECT_EQ(engine_ui_host_cursor(nullptr, 56, 100), 1);
  double bounds[4] = {};
  // The edges come back as bits: (52, 52) is 2 from both the left and the top, so both are set.
  // The bounds are x, y, width, height, which makes bounds[2] the width of 100 and not the right
  // edge at 150.
  EXPECT_EQ(engine_ui_host_edges_at(host, h, bounds, 52, 52),
            ENGINE_UI_HOST_EDGE_LEFT | ENGINE_UI_HOST_EDGE_TOP);
  EXPECT_EQ(bounds[0], 50);
  EXPECT_EQ(bounds[2], 100);
}

// Checks which cursor wins when several could apply. A field anywhere in the instance comes first,
// then the component's own cursor, then the resize edge.
TEST_F(Windows, CursorOfFieldsNamedComponentsAndChildren) {
  const char *entry = R"(,{"type":"text","name":"entry","x":10,"y":10,"width":80,"height":20,"text":"x",)"
                      R"("style":{"version":1,"preset":"plain","font_size":12}})";
  const char *link = R"(,{"type":"panel","name":"link","x":0,"y":40,"width":20,"height":20,"cursor":"hand",)"
                     R"("radius":0,"style":{"version":1,"preset":"plain","top":[1,0,0,1]}})";
  EngineUiHandle h = shown(window_doc(std::string(entry) + link), 50, 50);
  engine_ui_host_resizable(host, h, 40, 40);
  EngineUiHandle child = shown(doc_of(panel("inner", 0, 0, 20, 20, "[0,0,1,1]"), 20, 20), 0, 0);
  ASSERT_EQ(engine_ui_parent(ui, child, h, err), 1) << err;
  // The place counts from the parent, so x 80 puts the 20-wide child at 130 to 150 in the scene,
  // flush with the window's right edge.
  ASSERT_EQ(engine_ui_place(ui, child, err, 80, 0), 1) << err;  // against the right edge
  frame();
  // The link covers x 50 to 70 and y 90 to 110, so this point lies both on it and in the left
  // resize band.
  EXPECT_EQ(engine_ui_host_cursor(host, 52, 95), 3) << "the component's own cursor before the edge";
  // The child is hit but was never listed as resizable; the band is that of its root. At y 60 the
  // point is 10 below the top, outside the top band, so the answer is an edge and not a corner.
  EXPECT_EQ(engine_ui_host_cursor(host, 146, 60), 4) << "a child on the root's edge";
  // This point is on the text component, which shows the plain cursor as long as no field has been
  // made of it.
  EXPECT_EQ(engine_ui_host_cursor(host, 70, 70), 1);
  ASSERT_EQ(engine_ui_host_field(host, h, "entry", nullptr, 0, err), 1) << err;
  // The same point gave the link's cursor a moment ago. Making the text a field changes the answer
  // for the instance even away from the text.
  EXPECT_EQ(engine_ui_host_cursor(host, 52, 95), 2) << "a field's instance shows the I-beam";
}

// The instance is listed as resizable and then pinned, so the pin has to win over the listing both
// in the cursor and in the edges.
TEST_F(Windows, APinnedInstanceShowsNoResizeCursorAndNeverMoves) {
  EngineUiHandle h = shown(window_doc(), 50, 50);
  engine_ui_host_resizable(host, h, 40, 40);
  ASSERT_EQ(engine_ui_host_pin(host, h, 1), 1);
  frame();
  EXPECT_EQ(engine_ui_host_cursor(host, 52, 100), 1);
  EXPECT_EQ(engine_ui_host_edges_at(host, h, nullptr, 52, 100), 0);
  // The pointer sequence starts inside what would be the left resize band and ends 32 to the left
  // and 20 down. A resize would change x and width, and a move would change x and y, so all four
  // bounds are compared afterwards.
  engine_ui_host_pointer(host, 1, 52, 100);
  engine_ui_host_pointer(host, 2, 20, 120);
  engine_ui_host_pointer(host, 3, 20, 120);
  frame();
  double x, y, w, ht;
  ASSERT_EQ(engine_ui_bounds(ui, h, &x, &y, &w, &ht), 1);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(ht, 100);
}

// The widget hooks are plain functions, so they report through these globals. A test sets the
// counter it reads back to 0 before it starts.
int closed_calls = 0;
EngineUiHandle closed_instance = 0;
int freed_calls = 0;
void heard_closed(EngineUiHost *, void *, EngineUiHandle instance) {
  closed_calls++;
  closed_instance = instance;
}
char freed_first = 0;
// Reads the state's first byte, so the hook must be called while that memory is still valid.
void heard_free(EngineUiHost *, void *state) {
  freed_calls++;
  freed_first = static_cast<char *>(state)[0];
}
// A widget class with 4 bytes of state that hears closed instances and its own end. It is static
// because the host is given its address, and the same address is used to attach again.
const EngineUiHostWidgetClass kListener = {"listener", 4, heard_closed, heard_free, nullptr, nullptr,
                                           nullptr, nullptr};

// Gives one instance everything the host can hold in this test: a field, the focus, a pin, a
// resize entry, a veil, a drag and a resize. A second pinned instance shows that closing the first
// leaves other entries alone.
TEST_F(Windows, CloseTakesEverythingTheHostHoldsForTheInstance) {
  const char *entry = R"(,{"type":"text","name":"entry","x":10,"y":10,"width":80,"height":20,"text":"x",)"
                      R"("style":{"version":1,"preset":"plain","font_size":12}})";
  EngineUiHandle other = shown(window_doc(), 200, 50);
  EngineUiHandle h = shown(window_doc(entry), 50, 50);
  ASSERT_EQ(engine_ui_host_field(host, h, "entry", nullptr, 0, err), 1) << err;
  engine_ui_host_focus(host, h);
  ASSERT_EQ(engine_ui_host_focused(host), h);
  ASSERT_EQ(engine_ui_host_pin(host, h, 1), 1);
  ASSERT_EQ(engine_ui_host_pin(host, other, 1), 1);
  engine_ui_host_resizable(host, h, 40, 40);
  ASSERT_EQ(engine_ui_host_veil(host, h, 4, 0.5), 1);
  ASSERT_NE(engine_ui_host_widget(host, &kListener), nullptr);
  // The drag and the resize are written directly into the host, so the test does not depend on how
  // the pointer starts them.
  host->dragged = h;
  host->resize_instance = h;
  closed_calls = 0;

  // An unknown handle must be refused before anything is touched: no widget hears of a close and
  // the pin is still there.
  EXPECT_EQ(engine_ui_host_close(host, 999999, err), 0) << "a handle the scene does not know";
  EXPECT_EQ(closed_calls, 0);
  EXPECT_EQ(engine_ui_host_is_pinned(host, h), 1);

  ASSERT_EQ(engine_ui_host_close(host, h, err), 1) << err;
  EXPECT_EQ(engine_ui_exists(ui, h), 0);
  EXPECT_EQ(engine_ui_host_focused(host), 0);
  EXPECT_EQ(engine_ui_host_value(host, h), nullptr) << "its field is freed";
  EXPECT_EQ(engine_ui_host_is_pinned(host, h), 0);
  EXPECT_EQ(engine_ui_host_is_pinned(host, other), 1);
  EXPECT_EQ(engine_ui_host_resize_minimum(host, h, nullptr, nullptr), 0);
  EXPECT_EQ(host->dragged, 0);
  EXPECT_EQ(host->resize_instance, 0);
  // The veil above was the only glass asked for, so every entry must be empty once its instance is
  // closed.
  for (const EngineUiGlass &g : host->glass) EXPECT_EQ(g.handle, 0);
  // The widget hears of one close, with the handle that was closed, although the scene no longer
  // knows that handle when the call returns.
  EXPECT_EQ(closed_calls, 1);
  EXPECT_EQ(closed_instance, h);

  EXPECT_EQ(engine_ui_host_close(host, 0, err), 0);
  EXPECT_EQ(engine_ui_host_close(nullptr, other, err), 0);
  EXPECT_EQ(engine_ui_exists(ui, other), 1);
}

// A class is told apart by its address and not by its name. The classes in the vector are all
// called "other", yet each takes a slot of its own until none is left.
TEST_F(Windows, WidgetSlotsAreTakenOnceAndFreedWithTheHost) {
  freed_calls = 0;
  void *state = engine_ui_host_widget(host, &kListener);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(std::memcmp(state, "\0\0\0\0", 4), 0) << "zeroed";
  static_cast<char *>(state)[0] = 'k';
  EXPECT_EQ(engine_ui_host_widget(host, &kListener), state) << "attaching twice gives the same state";

  // A class whose state is 0 bytes long is refused. The others in this test also have empty hooks,
  // so it is the size that decides.
  const EngineUiHostWidgetClass empty = {"empty", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(engine_ui_host_widget(host, &empty), nullptr);
  EXPECT_EQ(engine_ui_host_widget(host, nullptr), nullptr);
  EXPECT_EQ(engine_ui_host_widget(nullptr, &kListener), nullptr);

  // Built at its full length and never grown, so the addresses handed to the host stay the same
  // until the host is freed.
  std::vector<EngineUiHostWidgetClass> classes(ENGINE_UI_HOST_WIDGETS,
                                               {"other", 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
  // One slot is already held by the listener, so one fewer than the limit still fits.
  for (int i = 0; i < ENGINE_UI_HOST_WIDGETS - 1; i++) {
    EXPECT_NE(engine_ui_host_widget(host, &classes[i]), nullptr) << i;
  }
  EXPECT_EQ(engine_ui_host_widget(host, &classes[ENGINE_UI_HOST_WIDGETS - 1]), nullptr) << "a ninth class";
  // Frees the rig early so that the free hook can be checked here. TearDown calls rig_free on it
  // again, so that function has to accept a rig it has already freed.
  rig_free(&rig);
  EXPECT_EQ(freed_calls, 1);
  EXPECT_EQ(freed_first, 'k') << "the free hook sees the state before it goes";
}

// Assets are opened by name without the .json ending.
TEST_F(Windows, OpenLoadsAndPlacesAnAsset) {
  AssetFolder folder;
  // An ASSERT that fails inside a helper only leaves the helper, so this wrapper is needed to stop
  // the test as well.
  ASSERT_NO_FATAL_FAILURE(asset_folder_make(&folder, &rig, "card.json", window_doc()));

  EngineUiHandle h = engine_ui_host_open(host, "card", err, 30, 40);
  ASSERT_NE(h, 0) << err;
  double x = 0, y = 0;
  ASSERT_EQ(engine_ui_position(ui, h, &x, &y), 1);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(engine_ui_host_open(host, "missing", err, 0, 0), 0);
  // The same asset opened just before, so it is the place that is refused. The caller gets 0 and
  // the reason in err.
  EXPECT_EQ(engine_ui_host_open(host, "card", err, NAN, 0), 0);
  EXPECT_STREQ(err, "a place needs finite coordinates");
  EXPECT_EQ(engine_ui_host_open(nullptr, "card", err, 0, 0), 0);
  EXPECT_EQ(engine_ui_host_ui(nullptr), nullptr);
}

// Bad names are refused first, then the list is filled. The instance h holds no reader through all
// of that, and so serves as the one too many.
TEST_F(Windows, ReadersRefuseBadNamesAndKeepThirtyTwo) {
  std::string doc = doc_of(kNotes, 100, 50);
  EngineUiHandle h = loaded(doc);
  static const struct {
    const char *name;
    std::string component;
    const char *message;
  } cases[] = {
      {"empty name", "", "a reader needs a text component name"},
      {"64-byte name", std::string(64, 'n'), "a reader needs a text component name"},
      {"not a scrolling paragraph", "absent", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that a message left by the case before cannot satisfy the check for some message.
    err[0] = '\0';
    EXPECT_EQ(engine_ui_host_reader(host, h, c.component.c_str(), err), 0);
    if (c.message) EXPECT_STREQ(err, c.message);
    else EXPECT_STRNE(err, "");
  }

  std::vector<EngineUiHandle> readers;
  for (int i = 0; i < ENGINE_UI_HOST_READERS; i++) {
    readers.push_back(loaded(doc));
    ASSERT_EQ(engine_ui_host_reader(host, readers.back(), "notes", err), 1) << err;
  }
  EXPECT_EQ(engine_ui_host_reader(host, h, "notes", err), 0);
  EXPECT_STREQ(err, "reader capacity");

  // The same reader again succeeds and puts its scroll back to 0.
  ASSERT_EQ(engine_ui_scroll_text(ui, readers[3], "notes", err, 30), 1) << err;
  EXPECT_EQ(scroll_of(readers[3]), 30);
  EXPECT_EQ(engine_ui_host_reader(host, readers[3], "notes", err), 1) << err;
  EXPECT_EQ(scroll_of(readers[3]), 0);

  // A reader whose instance is released through the scene frees its place; one closed too.
  ASSERT_EQ(engine_ui_release(ui, readers[9], err), 1);
  EXPECT_EQ(engine_ui_host_reader(host, h, "notes", err), 1) << err;
  EngineUiHandle another = loaded(doc);
  // The place freed by the release went to h in the line before last, so the list is full again
  // and the next one has to wait for the close below.
  EXPECT_EQ(engine_ui_host_reader(host, another, "notes", err), 0);
  ASSERT_EQ(engine_ui_host_close(host, readers[10], err), 1);
  EXPECT_EQ(engine_ui_host_reader(host, another, "notes", err), 1) << err;
}

// The result tells whether the scroll changed, not whether a reader was hit. From 30, a step of
// 1000 is held at 200 - 50 = 150 and gives 1; a further 5 changes nothing and gives 0; -400 stops
// at 0 and gives 1.
TEST_F(Windows, TheWheelScrollsAReaderWithinItsRange) {
  EngineUiHandle h = shown(doc_of(kNotes, 100, 50), 0, 0);
  ASSERT_EQ(engine_ui_host_reader(host, h, "notes", err), 1) << err;
  frame();
  EXPECT_EQ(engine_ui_host_scroll_inner(host, 50, 25, 30), 1);
  EXPECT_EQ(scroll_of(h), 30);
  EXPECT_EQ(engine_ui_host_scroll_inner(host, 50, 25, 1000), 1);
  EXPECT_EQ(scroll_of(h), 150) << "held to the range";
  EXPECT_EQ(engine_ui_host_scroll_inner(host, 50, 25, 5), 0) << "at the end nothing changes";
  EXPECT_EQ(engine_ui_host_scroll_inner(host, 50, 25, -400), 1);
  EXPECT_EQ(scroll_of(h), 0);
  EXPECT_EQ(engine_ui_host_scroll_inner(host, 300, 250, 10), 0) << "nothing under the pointer";
}

}  // namespace
