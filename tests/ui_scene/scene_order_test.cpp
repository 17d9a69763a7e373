// Scene order, parenting and sizes: where placing inserts, raising subtrees, refused parents
// (which change nothing, the stick included), sizes that keep or drop parts, releasing parents.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene_support.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"

namespace {

// Checks the flat stacking order a scene keeps beside its parent links, and how placing, raising,
// parenting, sizing and releasing change it. Each test gets a new scene over a fake backend, loads
// small documents and calls the engine on the returned handles. Results are read partly through
// the API and partly straight from the slots and the order array, so the tests depend on the
// scene's internal layout. Calls that are given err leave their reason there when they refuse with
// 0.
class Order : public ::testing::Test {
 protected:
  void SetUp() override { ui = fake_scene(&fake); }
  void TearDown() override { engine_ui_free(ui); }
  // The check does not stop the test, so after a failed load the caller goes on with handle 0.
  EngineUiHandle load() {
    EngineUiHandle h =
        engine_ui_load_text(ui, "ui/item.json", doc_of(text_component("t", "x")).c_str(), err);
    EXPECT_NE(h, 0) << err;
    return h;
  }
  // The order array holds slot indexes, not handles, so each entry is looked up in slots. Raising
  // moves an instance towards the end of this list.
  std::vector<EngineUiHandle> order() {
    std::vector<EngineUiHandle> out;
    for (int32_t i = 0; i < ui->order_count; i++) out.push_back(ui->slots[ui->order[i]].handle);
    return out;
  }
  // The scene is given this address and releases are recorded here, so it must outlive the scene.
  // TearDown frees the scene before the members are destroyed.
  FakeBackend fake;
  EngineUi *ui = nullptr;
  char err[256] = "";
};

TEST_F(Order, AChildEntersAboveItsParentsSubtree) {
  EngineUiHandle p = load(), a = load(), other = load(), b = load();
  ASSERT_EQ(engine_ui_place(ui, p, err, 0, 0), 1);
  ASSERT_EQ(engine_ui_parent(ui, a, p, err), 1) << err;
  ASSERT_EQ(engine_ui_place(ui, a, err, 1, 1), 1);
  ASSERT_EQ(engine_ui_place(ui, other, err, 0, 0), 1);
  ASSERT_EQ(engine_ui_parent(ui, b, a, err), 1) << err;
  // Although other already stands above a, b goes in directly after a, where its parent's subtree
  // ends, and not at the end of the order.
  ASSERT_EQ(engine_ui_place(ui, b, err, 2, 2), 1);
  EXPECT_EQ(order(), (std::vector<EngineUiHandle>{p, a, b, other}));
  ASSERT_EQ(engine_ui_place(ui, b, err, 5, 5), 1);  // placing again only moves it
  EXPECT_EQ(order(), (std::vector<EngineUiHandle>{p, a, b, other}));
  EXPECT_EQ(ui->slots[ui->order[2]].place_x, 5);

  // The subtree moves as one block and keeps its inner order, so p, a and b pass above other
  // together.
  ASSERT_EQ(engine_ui_raise(ui, p, err), 1) << err;
  EXPECT_EQ(order(), (std::vector<EngineUiHandle>{other, p, a, b}));
  ASSERT_EQ(engine_ui_raise(ui, other, err), 1) << err;
  EXPECT_EQ(order(), (std::vector<EngineUiHandle>{p, a, b, other}));
  EngineUiHandle loose = load();
  EXPECT_EQ(engine_ui_raise(ui, loose, err), 0);
  EXPECT_STREQ(err, "raise wants an instance that is in the scene");
  EXPECT_EQ(engine_ui_place(ui, loose, err, NAN, 0), 0);
  EXPECT_STREQ(err, "a place needs finite coordinates");
}

TEST_F(Order, TheSceneHoldsTwoHundredFiftySixPlaced) {
  std::vector<EngineUiHandle> handles;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) {
    handles.push_back(load());
    ASSERT_EQ(engine_ui_place(ui, handles.back(), err, i, 0), 1) << err;
  }
  EXPECT_EQ(ui->order_count, 256);
  // Releasing gives back a slot and an order entry, so one more load and place bring the scene to
  // 256 again.
  ASSERT_EQ(engine_ui_release(ui, handles[0], err), 1);
  EngineUiHandle extra = load();
  ASSERT_EQ(engine_ui_place(ui, extra, err, 0, 0), 1) << err;
  EXPECT_EQ(engine_ui_place(ui, handles[9], err, 3, 3), 1);  // re-placing works when full
  // With all 256 entries naming slot 0, handles[5] is no longer found in the order. Placing it
  // would need a new entry, and there is no room for one.
  ui->order_count = 0;  // an order emptied behind the slots' back
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) ui->order[ui->order_count++] = 0;
  EXPECT_EQ(engine_ui_place(ui, handles[5], err, 0, 0), 0);
  EXPECT_STREQ(err, "scene capacity");
  ui->order_count = 0;
}

TEST_F(Order, RefusedParentsChangeNothing) {
  EngineUiHandle top = load(), mid = load(), low = load();
  ASSERT_EQ(engine_ui_place(ui, top, err, 10, 0), 1);
  ASSERT_EQ(engine_ui_parent(ui, mid, top, err), 1) << err;
  ASSERT_EQ(engine_ui_parent(ui, low, mid, err), 1) << err;
  ASSERT_EQ(engine_ui_stick(ui, low, err, 0, 50), 1) << err;
  static const struct {
    EngineUiHandle *child, *parent;
    // Added to the parent's handle: 0 passes the live handle itself, 999 turns it into a number
    // that names no live instance.
    EngineUiHandle bump;
    const char *message;
  } cases[] = {
      {&top, &low, 0, "that parent is already inside this instance"},
      {&top, &mid, 0, "that parent is already inside this instance"},
      {&low, &low, 0, "an instance cannot be its own parent"},
      {&low, &top, 999, "parent wants a live instance or 0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(engine_ui_parent(ui, *c.child, *c.parent + c.bump, err), 0);
    EXPECT_STREQ(err, c.message);
  }
  // A loop made behind the scene's back: the checks refuse it before the stick is lifted.
  EngineUiInstance *t = instance_of(ui, top);
  // A parent link holds the slot index plus one, which leaves 0 free to mean no parent.
  int32_t low_slot = static_cast<int32_t>(instance_of(ui, low) - ui->slots) + 1;
  t->parent = low_slot;
  // The new parent is outside the loop. What is refused is low's own chain, which runs from low to
  // mid to top and back to low.
  EngineUiHandle fresh = load();
  EXPECT_EQ(engine_ui_parent(ui, low, fresh, err), 0);
  EXPECT_STREQ(err, "instance is parented in a loop");
  EXPECT_EQ(instance_of(ui, low)->stick_on, 1);
  t->parent = 0;
  EXPECT_EQ(engine_ui_parent(ui, fresh, mid, err), 1) << err;
}

TEST_F(Order, ParentingKeepsTheDrawnPlaceAndDropsTheStick) {
  EngineUiHandle page = load(), item = load(), other = load();
  ASSERT_EQ(engine_ui_place(ui, page, err, 0, -30), 1);  // scrolled 30 points
  ASSERT_EQ(engine_ui_place(ui, other, err, 100, 7), 1);
  ASSERT_EQ(engine_ui_place(ui, item, err, 4, 10), 1);
  // The stored place becomes relative to the page: y turns from 10 into 40, since 40 - 30 is the
  // 10 it was drawn at.
  ASSERT_EQ(engine_ui_parent(ui, item, page, err), 1) << err;
  double x, y;
  ASSERT_EQ(engine_ui_position(ui, item, &x, &y), 1);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 10);
  ASSERT_EQ(engine_ui_stick(ui, item, err, 0, 100), 1) << err;
  ASSERT_EQ(engine_ui_position(ui, item, &x, &y), 1);
  EXPECT_EQ(y, 40);  // held 30 points down against the scroll
  // The new place is worked out from y 10, not from the stuck 40, so against other at (100, 7) it
  // is (-96, 3).
  ASSERT_EQ(engine_ui_parent(ui, item, other, err), 1) << err;
  ASSERT_EQ(engine_ui_position(ui, item, &x, &y), 1);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 10);  // computed without its own stick offset
  EXPECT_EQ(instance_of(ui, item)->stick_on, 0);
  ASSERT_EQ(engine_ui_parent(ui, item, 0, err), 1) << err;
  EXPECT_EQ(instance_of(ui, item)->place_x, 4);
  EXPECT_EQ(instance_of(ui, item)->place_y, 10);
}

TEST_F(Order, ReleasingAParentLeavesChildrenWhereTheyAre) {
  EngineUiHandle p = load(), c = load();
  ASSERT_EQ(engine_ui_place(ui, p, err, 10, 20), 1);
  ASSERT_EQ(engine_ui_place(ui, c, err, 13, 24), 1);
  ASSERT_EQ(engine_ui_parent(ui, c, p, err), 1) << err;
  // Relative to the parent: 13 - 10 is 3. Releasing the parent adds the 10 back, which is why 13
  // returns below.
  EXPECT_EQ(instance_of(ui, c)->place_x, 3);
  ASSERT_EQ(engine_ui_release(ui, p, err), 1);
  EXPECT_EQ(engine_ui_exists(ui, p), 0);
  EXPECT_EQ(instance_of(ui, c)->parent, 0);
  EXPECT_EQ(instance_of(ui, c)->place_x, 13);
  EXPECT_EQ(instance_of(ui, c)->place_y, 24);
  EXPECT_EQ(order(), std::vector<EngineUiHandle>{c});
  EXPECT_EQ(engine_ui_release(ui, p, err), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
}

TEST_F(Order, SizesAreCheckedAndTheSameSizeKeepsParts) {
  EngineUiHandle h = load();
  // A zero is accepted only when both sides are zero. The last case leaves the size at 300 by 40,
  // which the same-size check below relies on.
  static const struct {
    int w, h, ok;
  } cases[] = {{0, 5, 0}, {4097, 10, 0}, {-1, -1, 0}, {4096, 4096, 1}, {0, 0, 1}, {300, 40, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.w);
    EXPECT_EQ(engine_ui_size(ui, h, c.w, c.h, err), c.ok);
    if (!c.ok) {
      EXPECT_STREQ(err, "expected 1..4096 or 0,0");
    }
  }
  give_part(ui, h, 77, 100);
  ASSERT_EQ(engine_ui_size(ui, h, 300, 40, err), 1);
  EXPECT_EQ(instance_of(ui, h)->part_count, 1u);
  // One point of difference is enough to drop the part, hand its id 77 back to the backend and
  // bring the pixel count down to zero.
  ASSERT_EQ(engine_ui_size(ui, h, 301, 40, err), 1);
  EXPECT_EQ(instance_of(ui, h)->part_count, 0u);
  EXPECT_EQ(fake.released, std::vector<uint64_t>{77});
  EXPECT_EQ(quorl_pixels_bytes(ui), 0u);
  double w, hh;
  ASSERT_EQ(engine_ui_content_size(ui, h, &w, &hh), 1);
  EXPECT_EQ(w, 301);
  EXPECT_EQ(hh, 40);
}

}  // namespace
