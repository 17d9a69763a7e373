// The scene object and its slots: backend table rules, handles, density, parent chains,
// sticking, pixel accounting and host settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene_support.h"
#include "ui_scene/engine_ui_load.h"

namespace {

// These hooks only need to be non-null. The tests that install them create and free scenes without
// loading or drawing, so their return values are not used.
uint64_t adopt_any(void *, QuorlImage *) { return 1; }
void release_any(void *, uint64_t) {}
int draw_any(void *, uint64_t, const EngineUiPlacement *) { return 1; }
int direct_any(void *, const QuorlImage *, const EngineUiPlacement *) { return 1; }

class Scene : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so handle numbers restart at 1, slots start
  // empty and the fake's released list holds nothing from an earlier test.
  void SetUp() override { ui = fake_scene(&fake); }
  void TearDown() override { engine_ui_free(ui); }
  // Goes through the real text loader with an empty body. The check is EXPECT because ASSERT
  // cannot be used in a function that returns a value, so after a failure the caller carries on
  // with handle 0.
  EngineUiHandle load(const std::string &name = "card.json") {
    char err[256];
    EngineUiHandle h = engine_ui_load_text(ui, name.c_str(), doc_of("").c_str(), err);
    EXPECT_NE(h, 0) << err;
    return h;
  }
  // Links are stored as slot index plus one, so a parent in slot 0 is written as 1. The field is
  // set directly, which lets ParentChains build a loop.
  void parent(EngineUiHandle child, EngineUiHandle of) {
    EngineUiInstance *p = instance_of(ui, of);
    instance_of(ui, child)->parent = static_cast<int32_t>(p - ui->slots) + 1;
  }
  // Unlike the parent link, the order list holds the plain slot index, with no plus one.
  void order(EngineUiHandle h) {
    ui->order[ui->order_count++] = static_cast<uint32_t>(instance_of(ui, h) - ui->slots);
  }
  // TearDown frees the scene before the members are destroyed, so the backend is still alive if
  // the scene calls it while being freed.
  FakeBackend fake;
  EngineUi *ui = nullptr;
};

TEST(SceneCreate, TableRules) {
  FakeBackend fake;
  // A table is accepted with adopt, release and draw_picture together, or with direct_draw alone.
  // Mixing the two sets or leaving one incomplete is refused, and load and text_raster are
  // required either way.
  static const struct {
    const char *name;
    int adopt, release, draw, direct, load, raster;
    bool accepted;
  } cases[] = {
      {"path A", 1, 1, 1, 0, 1, 1, true},
      {"path B", 0, 0, 0, 1, 1, 1, true},
      {"both direct draw and draw picture", 1, 1, 1, 1, 1, 1, false},
      {"adopt without release", 1, 0, 1, 0, 1, 1, false},
      {"adopt without draw picture", 1, 1, 0, 0, 1, 1, false},
      {"direct with draw picture", 0, 0, 1, 1, 1, 1, false},
      {"no draw path", 0, 0, 0, 0, 1, 1, false},
      {"no load", 1, 1, 1, 0, 0, 1, false},
      {"no text raster", 1, 1, 1, 0, 1, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The table is rebuilt for each row because load and text_raster are only ever cleared below;
    // reusing it would carry a missing hook into later rows.
    EngineUiBackend table = fake_table(&fake);
    table.adopt = c.adopt ? adopt_any : nullptr;
    table.release = c.release ? release_any : nullptr;
    table.draw_picture = c.draw ? draw_any : nullptr;
    table.direct_draw = c.direct ? direct_any : nullptr;
    if (!c.load) table.load = nullptr;
    if (!c.raster) table.text_raster = nullptr;
    EngineUi *ui = engine_ui_create(&table);
    EXPECT_EQ(ui != nullptr, c.accepted);
    if (ui) {
      EXPECT_EQ(engine_ui_density(ui), 1.0);
      EXPECT_EQ(ui->motion_mode, 2);
      EXPECT_EQ(ui->pace, 1.0);
    }
    // Refused rows reach this call with a null scene, so freeing null has to be harmless.
    engine_ui_free(ui);
  }
  EXPECT_EQ(engine_ui_create(nullptr), nullptr);
}

int shape_any(void *, const void *, const EngineUiPlacement *) { return 1; }

TEST(SceneCreate, DocumentHooks) {
  FakeBackend fake;
  static const struct {
    const char *name;
    bool direct, shape;
    int options[2];
    int shapes, keep_rotation, inked;
  } cases[] = {
      {"path A with options", false, true, {1, 1}, 1, 1, 1},
      {"path A without", false, false, {0, 0}, 0, 0, 0},
      {"path B ignores the options", true, true, {1, 1}, 1, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EngineUiBackend table = fake_table(&fake);
    // All three picture hooks must go when direct_draw is set, since TableRules shows that a mixed
    // table is refused. The other rows keep the fake's own picture hooks.
    if (c.direct) {
      table.adopt = nullptr;
      table.release = nullptr;
      table.draw_picture = nullptr;
      table.direct_draw = direct_any;
    }
    table.shape = c.shape ? shape_any : nullptr;
    table.options[0] = c.options[0];
    table.options[1] = c.options[1];
    EngineUi *ui = engine_ui_create(&table);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->hooks.raster, table.text_raster);
    EXPECT_EQ(ui->hooks.context, &fake);
    // The shape hook is passed on in both paths, while the two options count only in path A: the
    // last row sets both to 1 and still expects 0 for rotation and inked boxes.
    EXPECT_EQ(ui->hooks.shapes, c.shapes);
    EXPECT_EQ(ui->hooks.keep_rotation, c.keep_rotation);
    EXPECT_EQ(ui->hooks.inked_boxes, c.inked);
    engine_ui_free(ui);
  }
}

TEST_F(Scene, HandlesAreNeverGivenTwice) {
  EngineUiHandle first = load();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(instance_of(ui, first) - ui->slots, 0);
  release_instance(ui, first);
  EXPECT_FALSE(engine_ui_exists(ui, first));
  // The slot is reused but the number is not: handle 2 now lives in slot 0, so code still holding
  // handle 1 cannot reach the new instance by mistake.
  EngineUiHandle second = load();
  EXPECT_EQ(second, 2);
  EXPECT_EQ(instance_of(ui, second) - ui->slots, 0);  // the lowest free slot again
  EXPECT_EQ(engine_ui_exists(ui, 0), 0);
  EXPECT_EQ(engine_ui_exists(nullptr, second), 0);
}

TEST_F(Scene, SlotsAtTheirLimit) {
  char err[256];
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) load();
  EXPECT_EQ(engine_ui_load_text(ui, "x.json", doc_of("").c_str(), err), 0);
  EXPECT_STREQ(err, "UI instance capacity");
  release_instance(ui, 100);
  // Handles 1 to 256 filled slots 0 to 255, and the refused load used up no number. Releasing
  // handle 100 frees slot 99, which the next load takes as handle 257.
  EXPECT_EQ(engine_ui_load_text(ui, "x.json", doc_of("").c_str(), err), 257);
  EXPECT_EQ(instance_of(ui, 257) - ui->slots, 99);
  ui->handle_counter = INT64_MAX;
  // Slot 0 is freed first so that the refusal comes from the exhausted counter and not from a full
  // table. Both cases report the same message.
  release_instance(ui, 1);
  EXPECT_EQ(engine_ui_load_text(ui, "x.json", doc_of("").c_str(), err), 0);
  EXPECT_STREQ(err, "UI instance capacity");
}

TEST_F(Scene, OwnerAndFieldMarks) {
  ui->current_owner = 7;
  EngineUiHandle h = load();
  // The owner is cleared before the check, which shows that the maker was recorded at load time
  // and is not read from the current owner.
  ui->current_owner = 0;
  EXPECT_EQ(engine_ui_maker(ui, h), 7);
  EXPECT_EQ(engine_ui_maker(ui, h + 1), 0);
  EXPECT_EQ(engine_ui_is_field(ui, h), 0);
  // Any non-zero mark is stored as 1, as the 5 here shows.
  EXPECT_EQ(engine_ui_mark_field(ui, h, 5), 1);
  EXPECT_EQ(engine_ui_is_field(ui, h), 1);
  EXPECT_EQ(instance_of(ui, h)->field, 1);
  EXPECT_EQ(engine_ui_mark_field(ui, h + 1, 1), 0);
}

TEST_F(Scene, Density) {
  EngineUiHandle h = load();
  give_part(ui, h, 41, 1000);
  EXPECT_EQ(engine_ui_set_density(ui, 2.0), 1);
  EXPECT_EQ(instance_of(ui, h)->part_count, 0u);  // dropped: the next draw renders again
  ASSERT_EQ(fake.released.size(), 1u);
  EXPECT_EQ(fake.released[0], 41u);
  // A new part is needed because the first was released by the change to 2.0; without it the
  // repeated call would have nothing to lose.
  give_part(ui, h, 42, 1000);
  EXPECT_EQ(engine_ui_set_density(ui, 2.0), 1);
  EXPECT_EQ(instance_of(ui, h)->part_count, 1u);  // the same value changes nothing
  // The accepted range is 1 to 3 with both ends included. A refused value, NaN among them, leaves
  // the earlier density in force.
  static const double refused[] = {0.5, 3.5, NAN, 0.999, INFINITY};
  for (double d : refused) {
    SCOPED_TRACE(d);
    EXPECT_EQ(engine_ui_set_density(ui, d), 0);
    EXPECT_EQ(engine_ui_density(ui), 2.0);
  }
  EXPECT_EQ(engine_ui_set_density(ui, 3.0), 1);
  EXPECT_EQ(engine_ui_density(nullptr), 1.0);
}

TEST_F(Scene, FramesEmptyTheDrawnList) {
  ui->drawn_count = 3;
  engine_ui_begin_frame(ui);
  EXPECT_EQ(ui->drawn_count, 0);
  EXPECT_EQ(ui->frame_counter, 1u);
}

TEST_F(Scene, ParentChains) {
  EngineUiHandle root = load(), a = load(), b = load(), grand = load(), other = load();
  parent(a, root);
  parent(b, root);
  parent(grand, a);
  EngineUiHandle out[8];
  EXPECT_EQ(engine_ui_tree(ui, a, out, 8), 0);  // parented
  // The root comes first, then its children, then the grandchild. Slot order would give the same
  // list here, because the instances were loaded in that sequence.
  ASSERT_EQ(engine_ui_tree(ui, root, out, 8), 4);
  EXPECT_EQ(out[0], root);
  EXPECT_EQ(out[1], a);
  EXPECT_EQ(out[2], b);
  EXPECT_EQ(out[3], grand);
  // The return value is the number of handles written, so a short buffer cuts the list instead of
  // failing.
  EXPECT_EQ(engine_ui_tree(ui, root, out, 1), 1);
  EXPECT_EQ(engine_ui_tree(ui, root, nullptr, 8), 0);
  EXPECT_EQ(engine_ui_tree(ui, root, out, 0), 0);
  EXPECT_EQ(engine_ui_root(ui, grand), root);
  EXPECT_EQ(engine_ui_root(ui, other), other);
  EXPECT_EQ(engine_ui_root(ui, 99), 0);
  // A looping chain is stopped by the walk bound.
  parent(root, grand);
  // The chain now runs grand, a, root and back to grand. The result is 0, the same as for an
  // unknown handle.
  EXPECT_EQ(engine_ui_root(ui, grand), 0);
}

TEST_F(Scene, PositionsAndSticking) {
  char err[256];
  EngineUiHandle page = load(), child = load();
  double x = 0, y = 0;
  EXPECT_EQ(engine_ui_position(ui, child, &x, &y), 0);  // never placed
  EXPECT_EQ(engine_ui_stick(ui, child, err, 100, 300), 0);
  EXPECT_STREQ(err, "it sticks against its parent's scroll: ui.parent it to ui.page() first");
  // An end below the start switches sticking off, so this succeeds even though the child has no
  // parent yet.
  EXPECT_EQ(engine_ui_stick(ui, child, err, 10, 5), 1);  // off, no parent needed
  EXPECT_EQ(instance_of(ui, child)->stick_on, 0);
  static const double bad[][2] = {{NAN, 1}, {0, INFINITY}, {-1000001, 0}, {0, 1000001}};
  for (const auto &v : bad) {
    // The child still has no parent, so getting this message shows that the range is checked
    // before the parent. Values must be finite and within one million either way.
    EXPECT_EQ(engine_ui_stick(ui, child, err, v[0], v[1]), 0);
    EXPECT_STREQ(err, "from and to are points of the page's scroll");
  }
  EXPECT_EQ(engine_ui_stick(ui, 99, err, 0, 1), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
  parent(child, page);
  // Nothing is drawn in this test, so the order list and the placements that engine_ui_position
  // reads are filled in by hand.
  order(page);
  order(child);
  instance_of(ui, child)->place_x = 5;
  instance_of(ui, child)->place_y = 20;
  ASSERT_EQ(engine_ui_stick(ui, child, err, 100, 300), 1);
  static const struct {
    // The extra shift is how far the page has scrolled past 100, kept between 0 and 300 - 100 =
    // 200. At -150 it is 50, giving y = -150 + 20 + 50 = -80; at -500 it would be 400 but stops at
    // 200. At -99 the start is not yet reached.
    double page_y, extra;
  } cases[] = {{-150, 50}, {-500, 200}, {0, 0}, {-99, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.page_y);
    instance_of(ui, page)->place_y = c.page_y;
    ASSERT_EQ(engine_ui_position(ui, child, &x, &y), 1);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, c.page_y + 20 + c.extra);
  }
  EXPECT_EQ(engine_ui_position(ui, child, nullptr, &y), 0);
}

TEST_F(Scene, PixelAccounting) {
  EngineUiHandle a = load(), b = load();
  give_part(ui, a, 10, 400);
  give_part(ui, a, 11, 0);  // no pixels: not resident
  engine_ui_begin_frame(ui);
  // Two frames bring the counter to 2, so a part last drawn in frame 1 has age 1 and one drawn in
  // frame 2 has age 0.
  engine_ui_begin_frame(ui);
  give_part(ui, b, 12, 800);
  instance_of(ui, b)->drawn_frame = 2;
  instance_of(ui, a)->drawn_frame = 1;
  EXPECT_EQ(quorl_pixels_bytes(ui), 1200u);
  // A null buffer with size 0 asks only for the count.
  EXPECT_EQ(quorl_pixels_resident(ui, nullptr, 0), 2u);
  QuorlPixelsResident out[4];
  ASSERT_EQ(quorl_pixels_resident(ui, out, 4), 2u);
  EXPECT_EQ(out[0].texture, 10);  // oldest first
  EXPECT_EQ(out[0].age, 1u);
  EXPECT_EQ(out[1].texture, 12);
  EXPECT_EQ(out[1].age, 0u);
  // The return value is the full count even when fewer entries fit, unlike engine_ui_tree, which
  // returns what it wrote.
  EXPECT_EQ(quorl_pixels_resident(ui, out, 1), 2u);
  // Losing one texture discards every part of the instance that held it, so texture 11 goes along
  // with 10.
  quorl_pixels_dropped(ui, 10);
  EXPECT_EQ(instance_of(ui, a)->part_count, 0u);
  EXPECT_EQ(instance_of(ui, a)->pixel_bytes, 0u);
  ASSERT_EQ(fake.released.size(), 1u);  // the dropped handle is not given back, the other is
  EXPECT_EQ(fake.released[0], 11u);
  quorl_pixels_dropped(ui, 999);
  EXPECT_EQ(quorl_pixels_bytes(ui), 800u);
  EXPECT_EQ(quorl_pixels_bytes(nullptr), 0u);
}

TEST_F(Scene, HostSettings) {
  std::string long_folder(256, 'f');
  engine_ui_set_folder(ui, "pkg");
  EXPECT_STREQ(ui->folder, "pkg");
  // A name of 256 characters does not fit. The folder becomes empty instead of being cut short or
  // keeping "pkg".
  engine_ui_set_folder(ui, long_folder.c_str());
  EXPECT_STREQ(ui->folder, "");
  const double frame[4] = {10, 20, 300, 200};
  engine_ui_set_frame(ui, frame);
  EXPECT_EQ(ui->view_frame_on, 1);
  const double flat[4] = {10, 20, 0, 200};
  engine_ui_set_frame(ui, flat);
  EXPECT_EQ(ui->view_frame_on, 0);
  // The frame is switched on again so that the null call has something to switch off.
  engine_ui_set_frame(ui, frame);
  engine_ui_set_frame(ui, nullptr);
  EXPECT_EQ(ui->view_frame_on, 0);

  ui->current_owner = 3;
  EngineUiHandle mine = load();
  ui->current_owner = 4;
  EngineUiHandle theirs = load();
  ui->current_owner = 0;
  EngineUiHandle host = load();
  // Until engine_ui_set_keys is called, no owner is held back.
  EXPECT_EQ(engine_ui_field_has_keys(ui, mine), 1);
  EXPECT_EQ(engine_ui_field_has_keys(ui, theirs), 1);
  engine_ui_set_keys(ui, 3);
  EXPECT_EQ(engine_ui_field_has_keys(ui, mine), 1);
  EXPECT_EQ(engine_ui_field_has_keys(ui, theirs), 0);
  // An instance loaded with owner 0 keeps its keys even while they are given to owner 3.
  EXPECT_EQ(engine_ui_field_has_keys(ui, host), 1);
  engine_ui_set_keys(ui, 0);
  EXPECT_EQ(engine_ui_field_has_keys(ui, theirs), 1);  // never drew
  // With keys set to 0, an owned instance loses them only once it has been drawn in a frame, so
  // that state is written by hand here.
  instance_of(ui, theirs)->drawn_frame = 1;
  instance_of(ui, theirs)->framed = 1;
  EXPECT_EQ(engine_ui_field_has_keys(ui, theirs), 0);
  double out[4];
  EXPECT_EQ(engine_ui_drawn_frame(ui, theirs, out), 1);
  EXPECT_EQ(engine_ui_drawn_frame(ui, theirs, nullptr), 0);
  EXPECT_EQ(engine_ui_drawn_frame(ui, mine, out), 0);
  // Passing -1 lifts the restriction, so even the drawn and framed instance has its keys back.
  engine_ui_set_keys(ui, -1);
  EXPECT_EQ(engine_ui_field_has_keys(ui, theirs), 1);
}

}  // namespace
