// Frame building: density and pixel size with and without a view, refused frames, a failing
// draw, layer targets (eight a frame, kept while used, released when idle), the picture budget,
// link reports, the per-frame drawing calls and frames that come only when the scene wants one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host_support.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_render.h"

namespace {

// Position and size are in points, so at scale 1 without a view the default covers pixels 0 to 3
// in both directions. The pixel checks in several tests rely on those defaults.
struct Square {
  uint32_t texture = 0;
  double x = 0, y = 0, size = 4;  // points
};

void draw_square(EngineUiHost *host, void *user) {
  Square *s = static_cast<Square *>(user);
  engine_ui_host_draw_texture(host, s->texture, s->x, s->y, s->size, s->size);
}

// Each call of frame() makes the host run script.fn with script.user, so a test changes what is
// drawn by swapping those two before the call. SetUp installs a single white square, and the tests
// read back either painted pixels, the host's item list or the recorder's list of painter calls.
class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_make(&rig, 64, 64, 1, 0, use_script, &script);
    ASSERT_NE(rig.host, nullptr);
    QuorlImage img = solid_picture(4, 4, 255, 255, 255, 255);
    square.texture = rig.paint->api->texture_create(rig.paint, 4, 4, 0, img.pixels);
    // The pixels belong to the test and go right after the upload; from here on only the texture
    // handle is used.
    free(img.pixels);
    script.fn = draw_square;
    script.user = &square;
  }
  void TearDown() override {
    // This has to come before rig_free, because the texture is destroyed through the rig's own
    // painter.
    rig.paint->api->texture_destroy(rig.paint, square.texture);
    rig_free(&rig);
  }
  int frame(double w, double h, double scale) {
    // Clearing the first byte keeps a message from an earlier frame from being taken for one of
    // this frame.
    err[0] = 0;
    return engine_ui_host_frame(rig.host, nullptr, err, w, h, scale);
  }
  HostRig rig;
  DrawScript script;
  Square square;
  char err[256] = "";
};

// The frame's pixel size follows the capped scale alone, while the density also takes in the view.
// For scale 2.3 and a view of 1, the 20 point width gives 20 x 2.3 = 46 pixels, but the density
// goes up from 2.3 to 2.5. A scale below 1 shrinks the frame and leaves the density at 1.
TEST_F(Frames, DensityAndSizeFollowTheScaleTheViewAndTheLimit) {
  static const struct {
    const char *name;
    double scale, view, limit;
    double density;
    int width, height;
  } cases[] = {
      {"scale 1", 1, 0, 0, 1, 20, 10},
      {"scale 0.5 keeps density 1 and halves the frame", 0.5, 0, 0, 1, 10, 5},
      {"scale 2.3 is not rounded", 2.3, 0, 0, 2.3, 46, 23},
      {"a view rounds up to the next half", 2.3, 1, 0, 2.5, 46, 23},
      {"a view of 2 doubles the density, not the frame", 1, 2, 0, 2, 20, 10},
      {"a limit of 2", 3, 0, 2, 2, 40, 20},
      {"a limit below 1 is ignored", 3, 0, 0.5, 3, 60, 30},
      {"never above 3", 4, 0, 0, 3, 60, 30},
      {"a NaN scale counts as 1", NAN, 0, 0, 1, 20, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The host is the same for all rows, so both settings are written each time, zeros included;
    // otherwise a view or limit from one row would carry over into the next.
    engine_ui_host_view(rig.host, c.view, 0, 0);
    engine_ui_host_density_limit(rig.host, c.limit);
    ASSERT_EQ(frame(20, 10, c.scale), 1) << err;
    int w = 0, h = 0, items = 0;
    double density = 0;
    engine_ui_host_last_frame(rig.host, &w, &h, &density, &items);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_DOUBLE_EQ(density, c.density);
    // The density is kept in more than one place: the host's record of the last frame, its pixels
    // per point and the scene's own density. All have to agree after a frame.
    EXPECT_DOUBLE_EQ(engine_ui_host_pixels_per_point(rig.host), c.density);
    EXPECT_DOUBLE_EQ(engine_ui_density(rig.host->scene), c.density);
    EXPECT_EQ(items, 1);
  }
}

// Items are laid out at the density and then painted at what remains of the scale. For scale 1 and
// a view of 1.5 the density is 2, so the 4 point square is 8 pixels wide as an item and is painted
// at 1.5 / 2 = 0.75, which makes 6. Pixel 5 is therefore white and pixel 6 is not.
TEST_F(Frames, ItemsArePaintedAtTheResidualScaleAndMovedByTheView) {
  static const struct {
    const char *name;
    double scale, view, view_x;
    int painted[2], left[2];
  } cases[] = {
      {"half scale paints half size", 0.5, 0, 0, {1, 1}, {2, 2}},
      {"a view at scale 1.5 and density 2 paints at three quarters", 1, 1.5, 0, {5, 5}, {6, 6}},
      {"the view offset moves the item", 1, 1, 3, {3, 0}, {2, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    engine_ui_host_view(rig.host, c.view, c.view_x, 0);
    // The target matches the frame: 16 x 0.5 = 8 pixels a side in the half scale row, 16 in the
    // others. pixel_at needs the same side to find its row.
    int side = int(std::lround(16 * (c.scale < 1 ? c.scale : 1)));
    rig_retarget(&rig, side, side);
    ASSERT_EQ(frame(16, 16, c.scale), 1) << err;
    std::vector<uint8_t> px = rig_pixels(&rig);
    EXPECT_EQ(pixel_at(px, side, c.painted[0], c.painted[1]), 0xFFFFFFFFu);
    // Pixels read as red, green, blue, alpha from the high byte down, so this is the opaque black
    // background and not a transparent pixel.
    EXPECT_EQ(pixel_at(px, side, c.left[0], c.left[1]), 0x000000FFu);
  }
}

// A bad size is refused before the scene's draw function runs, which is why script.calls stays 0.
// NaN needs its own row, since every ordered comparison with it is false and a plain "less than or
// equal to 0" test would let it through.
TEST_F(Frames, RefusedFramesChangeNothing) {
  static const struct {
    const char *name;
    double w, h;
  } cases[] = {{"no width", 0, 10}, {"negative height", 10, -1}, {"NaN width", NAN, 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame(c.w, c.h, 1), 0);
    EXPECT_STREQ(err, "a frame needs a size");
    EXPECT_EQ(script.calls, 0);
  }
  EXPECT_EQ(engine_ui_host_frame(nullptr, nullptr, err, 10, 10, 1), 0);
  // The size is valid this time, so the refusal comes from the painter and the message has to name
  // that cause.
  rig.recorder->refuse_begin = 1;
  EXPECT_EQ(frame(10, 10, 1), 0);
  EXPECT_STREQ(err, "the painter would not begin a pass");
}

// A plain global, because count_links ignores its user pointer. It keeps its value between tests,
// so a test must reset it before counting.
int told = 0;
int count_links(void *, uint64_t, const QuorlHostLink *, size_t count) {
  told++;
  return int(count) * 0;
}

// A draw that answers 0 makes the frame answer 0 with the script's message, yet what it had
// recorded by then is still painted: pixel (1, 1) lies inside the square.
TEST_F(Frames, AFailedDrawStillPaintsAndReportsNoLinks) {
  rig.host->linker = count_links;
  rig.host->window = 7;
  told = 0;
  script.answer = 0;
  script.message = "the scene broke";
  rig_retarget(&rig, 16, 16);
  EXPECT_EQ(frame(16, 16, 1), 0);
  EXPECT_STREQ(err, "the scene broke");
  EXPECT_EQ(pixel_at(rig_pixels(&rig), 16, 1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(told, 0);
  script.answer = 1;
  EXPECT_EQ(frame(16, 16, 1), 1);
  EXPECT_EQ(told, 0);  // no links: the empty set hashes to 0, as nothing was told
}

struct Layers {
  uint32_t texture;
  int count;
  double x;
};

// Every round appends three items, an opening one, the texture and a closing one, so layer i
// starts at item i * 3. The textures are one point wide and one point apart, which lets a test
// check each layer by a single pixel.
void draw_layers(EngineUiHost *host, void *user) {
  Layers *l = static_cast<Layers *>(user);
  for (int i = 0; i < l->count; i++) {
    backend_of(host)->layer(host, 1, 0, 1.0f);
    engine_ui_host_draw_texture(host, l->texture, l->x + i, 0, 1, 1);
    backend_of(host)->layer(host, 0, 0, 1.0f);
  }
}

TEST_F(Frames, EightLayersGoThroughTargetsAndTheNinthIsDissolved) {
  Layers layers = {square.texture, 9, 0};
  rig_retarget(&rig, 16, 16);
  script.fn = draw_layers;
  script.user = &layers;
  ASSERT_EQ(frame(16, 16, 1), 1) << err;
  // The opening items sit at 0, 3, 6 and so on up to 21, and take the slots 0 to 7 in the order
  // they were drawn.
  for (int i = 0; i < 8; i++) EXPECT_EQ(rig.host->items[i * 3].layer_slot, i);
  // The ninth layer is items 24 to 26. With no slot left, its opening and closing items are both
  // marked dissolved and its texture gets parent 0, so it is painted without a target. The pixel
  // loop below shows that pixel 8 is still white.
  EXPECT_EQ(rig.host->items[24].layer_state, ENGINE_UI_ITEM_DISSOLVED);
  EXPECT_EQ(rig.host->items[25].parent, 0u);
  EXPECT_EQ(rig.host->items[26].layer_state, ENGINE_UI_ITEM_DISSOLVED);
  std::vector<uint8_t> px = rig_pixels(&rig);
  for (int i = 0; i < 9; i++) EXPECT_EQ(pixel_at(px, 16, i, 0), 0xFFFFFFFFu) << i;
  EXPECT_EQ(pixel_at(px, 16, 9, 0), 0x000000FFu);
}

TEST_F(Frames, ALayerOutsideTheFrameIsPaintedAsNothing) {
  // The layer's content starts at x = 40, well past the right edge of a frame 16 points wide.
  Layers layers = {square.texture, 1, 40};
  script.fn = draw_layers;
  script.user = &layers;
  // SetUp has already used the painter, so the record is emptied to hold this frame's calls alone.
  rig.recorder->calls.clear();
  ASSERT_EQ(frame(16, 16, 1), 1);
  EXPECT_EQ(rig.host->items[0].layer_slot, -1);
  EXPECT_TRUE(calls_of(rig.recorder, "draw").empty());
  EXPECT_TRUE(calls_of(rig.recorder, "target_create").empty());
}

// The pattern has two frames without a layer, one with a layer, which starts the count again, and
// then three without. The target survives all six. The frame after the loop is the fourth in a row
// without a layer and is the one that releases it.
TEST_F(Frames, LayerTargetsGoOnTheFourthFrameInARowWithoutALayer) {
  Layers layers = {square.texture, 1, 0};
  script.fn = draw_layers;
  script.user = &layers;
  ASSERT_EQ(frame(16, 16, 1), 1);
  uint32_t target = rig.host->layer_targets[0];
  ASSERT_NE(target, 0u);
  static const int pattern[] = {0, 0, 1, 0, 0, 0};  // a layer in the third frame keeps them
  for (int f : pattern) {
    layers.count = f;
    ASSERT_EQ(frame(16, 16, 1), 1);
    EXPECT_EQ(rig.host->layer_targets[0], target);
  }
  layers.count = 0;
  ASSERT_EQ(frame(16, 16, 1), 1);
  EXPECT_EQ(rig.host->layer_targets[0], 0u);
  // The host forgetting its handle is not enough; the painter must have destroyed the target too,
  // or it would leak.
  EXPECT_EQ(rig.recorder->live.count(target), 0u);
  // A small layer reuses a larger target; a larger one makes it again in 256-pixel steps.
  layers.count = 1;
  ASSERT_EQ(frame(16, 16, 1), 1);
  // The layer is only one pixel wide here, yet the new target is a whole step of 256.
  EXPECT_EQ(rig.host->layer_widths[0], 256);
}

TEST_F(Frames, DrawImageTexturesLastOneFrameAndClipsLastUntilTheNext) {
  struct Use {
    QuorlImage img;
    int answers[3];
  } use = {solid_picture(2, 2, 0, 255, 0, 255), {}};
  rig_retarget(&rig, 32, 32);
  script.user = &use;
  script.fn = [](EngineUiHost *host, void *user) {
    Use *u = static_cast<Use *>(user);
    engine_ui_host_clip(host, 1, 0, 0, 1, 8);
    u->answers[0] = engine_ui_host_draw_image(host, &u->img, 0, 0, 2, 2);
    // A zero width is refused, and so is texture 0 on the next line. Neither leaves an item
    // behind, which is why item_count is 1 after three calls.
    u->answers[1] = engine_ui_host_draw_image(host, &u->img, 0, 0, 0, 2);
    u->answers[2] = engine_ui_host_draw_texture(host, 0, 0, 0, 2, 2);
  };
  ASSERT_EQ(frame(16, 16, 2), 1);
  EXPECT_EQ(use.answers[0], 1);
  EXPECT_EQ(use.answers[1], 0);
  EXPECT_EQ(use.answers[2], 0);
  ASSERT_EQ(rig.host->item_count, 1u);
  EXPECT_EQ(rig.host->items[0].clipped, 1u);
  // Clips are stored in pixels: 1 x 8 points at density 2 become 2 x 16. The picture's 2 points
  // become 4 pixels in the same way.
  EXPECT_EQ(std::vector<int32_t>(rig.host->items[0].clip, rig.host->items[0].clip + 4),
            (std::vector<int32_t>{0, 0, 2, 16}));
  EXPECT_FLOAT_EQ(rig.host->items[0].width, 4);
  uint32_t made = rig.recorder->made.back();
  EXPECT_EQ(rig.recorder->live.count(made), 0u);  // gone with its frame
  std::vector<uint8_t> px = rig_pixels(&rig);
  // Pixel (1, 3) lies inside both the 4 pixel picture and the 2 pixel wide clip. Pixel (2, 1) is
  // inside the picture but past the clip, so the background shows there.
  EXPECT_EQ(pixel_at(px, 32, 1, 3), 0x00FF00FFu);
  EXPECT_EQ(pixel_at(px, 32, 2, 1), 0x000000FFu);  // clipped away
  free(use.img.pixels);
  EXPECT_EQ(engine_ui_host_clip(nullptr, 1, 0, 0, 1, 1), 0);
}

TEST_F(Frames, AWidgetsTextureFollowsItsInstancesTransform) {
  script.user = &square;
  script.fn = [](EngineUiHost *host, void *user) {
    Square *s = static_cast<Square *>(user);
    EngineUiDrawItem *last = engine_ui_host_append(host);
    last->transformed = 1;
    last->offset_x = 3;
    last->offset_y = 2;
    last->alpha = 0.5f;
    last->scale_x = 4;
    // While widget_item names an item, textures drawn take over that item's transform. Setting it
    // back to -1 ends this, so the third item comes out untransformed.
    host->widget_item = 0;  // as while a widget's drawn hook runs
    engine_ui_host_draw_texture(host, s->texture, 0, 0, 1, 1);
    host->widget_item = -1;
    engine_ui_host_draw_texture(host, s->texture, 0, 0, 1, 1);
  };
  ASSERT_EQ(frame(16, 16, 1), 1);
  const EngineUiDrawItem *moved = &rig.host->items[1];
  EXPECT_EQ(moved->transformed, 1u);
  EXPECT_FLOAT_EQ(moved->offset_x, 3);
  EXPECT_FLOAT_EQ(moved->offset_y, 2);
  EXPECT_FLOAT_EQ(moved->alpha, 0.5f);
  // The offset and the alpha are taken over but the scale is not: the widget's item has 4 and the
  // texture stays at 1.
  EXPECT_FLOAT_EQ(moved->scale_x, 1);
  EXPECT_EQ(rig.host->items[2].transformed, 0u);
}

// The scene draws itself in these frames.
struct Shown {
  std::vector<EngineUiHandle> handles;  // empty: the whole scene order
};
// With handles given, only those are drawn, which lets a test leave an instance out of a frame
// while it stays loaded. A draw function returns nothing, so a scene that fails to draw is
// reported as a test failure here.
void show_some(EngineUiHost *host, void *user) {
  Shown *s = static_cast<Shown *>(user);
  if (s->handles.empty()) {
    char e[256] = "";
    if (!engine_ui_draw_scene(host->scene, e)) ADD_FAILURE() << e;
    return;
  }
  for (EngineUiHandle h : s->handles) engine_ui_show_placed(host->scene, h, nullptr);
}

// Unlike Frames, this fixture draws real scene instances, and its frames are always 64 x 64 points
// at scale 1, so points and pixels are the same. As shown.handles starts empty, the whole scene
// order is drawn until a test says otherwise.
class SceneFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_make(&rig, 64, 64, 1, 0, use_script, &script);
    ASSERT_NE(rig.host, nullptr);
    script.fn = show_some;
    script.user = &shown;
  }
  DrawScript script;
  Shown shown;
  void TearDown() override { rig_free(&rig); }
  EngineUiHandle show(const std::string &doc, double x, double y) {
    return host_show(rig.host, doc, x, y, err);
  }
  int frame() { return engine_ui_host_frame(rig.host, nullptr, err, 64, 64, 1); }
  HostRig rig;
  char err[256] = "";
};

TEST_F(SceneFrames, TheBudgetGivesBackPicturesNotDrawnThisFrameOldestFirst) {
  EngineUiHandle a = show(doc_of(text_box("t", 0, 0, "aa"), 100, 20), 0, 0);
  show(doc_of(text_box("t", 0, 0, "bb"), 100, 20), 0, 20);
  EngineUiHandle c = show(doc_of(text_box("t", 0, 0, "cc"), 100, 20), 0, 40);
  ASSERT_EQ(frame(), 1) << err;
  size_t count = 0, bytes = 0;
  engine_ui_host_pictures(rig.host, &count, &bytes);
  ASSERT_EQ(count, 3u);
  // The three documents have the same size, so a third of the total is the cost of one picture,
  // and budgets can be set in whole pictures.
  uint64_t one = bytes / 3;
  // Only c stays in the scene order now; a and b were drawn a frame ago, a before b.
  shown.handles = {c};
  // Room for two of the three means that one has to go. c is drawn in this frame and b was drawn
  // after a, so a is the one that loses its picture.
  engine_ui_host_picture_budget(rig.host, 2 * one);
  ASSERT_EQ(frame(), 1) << err;
  engine_ui_host_pictures(rig.host, &count, &bytes);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(bytes, 2 * one);
  // Either state means that a's picture is gone: the instance has no parts left, or its first part
  // no longer names a picture.
  EXPECT_EQ(engine_ui_find(rig.host->scene, a)->part_count == 0 ||
                engine_ui_find(rig.host->scene, a)->parts[0].picture == 0,
            true);
  // With only what this frame drew left, the bytes stay above the budget.
  engine_ui_host_picture_budget(rig.host, 1);
  ASSERT_EQ(frame(), 1) << err;
  engine_ui_host_pictures(rig.host, &count, &bytes);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(bytes, one);
  (void)c;
  // A budget of 0 does not mean "keep nothing"; it brings back the default.
  engine_ui_host_picture_budget(rig.host, 0);
  EXPECT_EQ(rig.host->picture_budget, ENGINE_UI_HOST_PICTURE_BUDGET);
}

struct Told {
  int calls = 0;
  std::vector<QuorlHostLink> last;
  std::vector<std::string> hrefs;
};
int keep_links(void *user, uint64_t window, const QuorlHostLink *links, size_t count) {
  Told *t = static_cast<Told *>(user);
  EXPECT_EQ(window, 7u);
  t->calls++;
  // The links and their addresses are copied during the call, so the test needs nothing from the
  // caller's array afterwards.
  t->last.assign(links, links + count);
  t->hrefs.clear();
  for (size_t i = 0; i < count; i++) t->hrefs.push_back(links[i].href);
  return 0;
}

TEST_F(SceneFrames, LinksAreToldOnlyWhenTheirRoundedSetChanges) {
  Told told_links;
  rig.host->linker = keep_links;
  rig.host->linker_user = &told_links;
  rig.host->window = 7;
  EngineUiHandle h = show(doc_of(panel("go", 0, 0, 20, 10, "[1,0,0,1]", "\"href\":\"https://a.example/\"") +
                                     "," + panel("off", 0, 0, 10, 10, "[1,0,0,1]", "\"href\":\"/off\""),
                                 200, 100),
                          50, 60);
  ASSERT_EQ(frame(), 1) << err;
  ASSERT_EQ(told_links.calls, 1);
  ASSERT_EQ(told_links.last.size(), 2u);
  EXPECT_EQ(told_links.hrefs[0], "https://a.example/");
  // Kept inside the 64 x 64 frame.
  EXPECT_DOUBLE_EQ(told_links.last[0].x, 50);
  // The first panel is 20 x 10 at (50, 60), and the frame ends at 64 in both directions, which
  // leaves 64 - 50 = 14 by 64 - 60 = 4.
  EXPECT_DOUBLE_EQ(told_links.last[0].width, 14);
  EXPECT_DOUBLE_EQ(told_links.last[0].height, 4);
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(told_links.calls, 1);
  // A move that rounds to the same quarter points is not told again; one that does not is.
  ASSERT_EQ(engine_ui_place(rig.host->scene, h, err, 50.1, 60), 1);
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(told_links.calls, 1);
  ASSERT_EQ(engine_ui_place(rig.host->scene, h, err, 48, 60), 1);
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(told_links.calls, 2);
  EXPECT_DOUBLE_EQ(told_links.last[0].x, 48);
  // Gone off the frame: told once as empty.
  ASSERT_EQ(engine_ui_place(rig.host->scene, h, err, 100, 100), 1);
  ASSERT_EQ(frame(), 1);
  // The second frame without links must stay silent: the calls go from 2 to 3 over both frames.
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(told_links.calls, 3);
  EXPECT_TRUE(told_links.last.empty());
}

// An application that asks for a frame only when the scene wants one, as the window's frame
// events do: an idle scene draws nothing after its first frame, a moving one keeps drawing.
TEST_F(SceneFrames, AnIdleSceneDrawsNoFrames) {
  show(doc_of(panel("a", 0, 0, 10, 10, "[1,0,0,1]"), 10, 10), 0, 0);
  int frames = 0;
  int wanted = 1;
  for (int tick = 0; tick < 30; tick++) {
    if (!wanted) continue;
    ASSERT_EQ(frame(), 1) << err;
    frames++;
    // Any one of these can ask for another frame: an explicit wish, something moving, or a motion
    // that is about to end. All must be 0 before the loop may stop drawing.
    wanted = engine_ui_frame_wanted(rig.host->scene) | engine_ui_moving(rig.host->scene) |
             engine_ui_motion_ends(rig.host->scene, 0);
  }
  EXPECT_EQ(frames, 1);
  // Nothing asked for a frame: the painter began no pass after it. A wish brings one frame.
  rig.recorder->calls.clear();
  for (int tick = 0; tick < 5; tick++) {
    // Ticks 0 and 1 draw nothing. The wish at tick 2 is met within the same tick, and drawing the
    // frame clears it, so ticks 3 and 4 are idle again and one pass is all that is begun.
    if (tick == 2) engine_ui_want_frame(rig.host->scene);
    if (engine_ui_frame_wanted(rig.host->scene)) {
      ASSERT_EQ(frame(), 1);
    }
  }
  EXPECT_EQ(calls_of(rig.recorder, "begin").size(), 1u);
}

}  // namespace
