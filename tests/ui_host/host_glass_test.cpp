// Glass, veils and edge fades: the slots and their limits, the frame's blur as pixel probes over
// a page split black and white, blur reuse and depth, the targets' idle rule, and fades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host_support.h"
#include "ui_host/engine_ui_host_glass.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_render.h"

namespace {

// The page is split at SIDE / 2 = 32, so column 31 is the last black one and column 32 the first
// white one; most probes read this pair, in row 8 under the pane and in row 48 below it.
constexpr int SIDE = 64;  // frame pixels at density 1

// Draws the scene, then lets the test change the items of one instance (from its first item).
struct SceneScript {
  EngineUiHandle instance = 0;   // whose items are edited; 0 none
  float alpha = 1;               // given to them as a transform's alpha
  float offset_x = 0;            // and offset (pixels)
  // When set, an item gets the clip alone: scene_draw skips the transform, so alpha and offset_x
  // have no effect in that frame.
  int clip_on = 0;               // or held to this clip (pixels) instead
  int32_t clip[4] = {};
  uint32_t first = 0, end = 0;   // filled in: that instance's items
};

// Runs as the host's draw hook. The scene fills host->items first and the edits follow before the
// hook returns, so the frame places its glass and paints from the edited items.
int scene_draw(void *user, EngineUiHost *host, char *err) {
  auto *s = static_cast<SceneScript *>(user);
  int ok = engine_ui_draw_scene(host->scene, err);
  if (s->instance) {
    // The instance is drawn last: its items run from its slot's index to the end of the list.
    for (const EngineUiGlass &g : host->glass) {
      // A glass or veil slot of the instance tells where its items begin, so a test has to give
      // the instance such a slot before it sets script.instance. With no match, first keeps its
      // value from the frame before, which is 0 at the start.
      if (g.handle == s->instance && g.index >= 0) s->first = static_cast<uint32_t>(g.index);
    }
    s->end = host->item_count;
    for (uint32_t i = s->first; i < s->end; i++) {
      EngineUiDrawItem *item = &host->items[i];
      if (s->clip_on) {
        item->clipped = 1;
        std::memcpy(item->clip, s->clip, sizeof item->clip);
        continue;
      }
      // With the flag set the item's own scale counts, so both scales are set to 1 here; alpha and
      // offset are then the only things that change the picture.
      item->transformed = 1;
      item->scale_x = item->scale_y = 1;
      item->alpha = s->alpha;
      item->offset_x = s->offset_x;
    }
  }
  return ok;
}

// Given to rig_make to complete the configuration. The host keeps the pointer to the script and
// reads it in each frame, so tests can change the script between frames without making a new host.
void use_scene_script(EngineUiHostConfig *config, void *user) {
  config->user = user;
  config->draw = scene_draw;
}

// A panel of one colour top to bottom.
std::string solid(const char *name, int x, int y, int w, int h, const char *colour) {
  std::string p = panel(name, x, y, w, h, colour);
  // The second colour goes in two characters before the end, inside the object that the text of
  // panel() is about to close. This depends on that text ending in exactly two closing characters.
  p.insert(p.size() - 2, std::string(",\"bottom\":") + colour);
  return p;
}

// Gives each test a rig whose host draws through scene_draw. A test shows its instances from the
// bottom up, sets glass or veils on them, changes the script if it needs to, then calls frame()
// and probes the pixels it returns.
class Glass : public ::testing::Test {
 protected:
  void SetUp() override { make(0); }
  // May be called again inside a test: the old rig is freed first, and with it go the host and all
  // handles taken from it. Passing 1 for recorded gives the rig a recorder, which the tests of
  // refused targets and passes need.
  void make(int recorded) {
    rig_free(&rig);
    rig_make(&rig, SIDE, SIDE, recorded, 0, use_scene_script, &script);
    ASSERT_NE(rig.host, nullptr);
    host = rig.host;
  }
  void TearDown() override { rig_free(&rig); }

  EngineUiHandle shown(const std::string &doc, double x, double y) {
    return host_show(host, doc, x, y, err);
  }
  // A page split black (left) and white (right) down the middle.
  EngineUiHandle page() {
    // Tests show the page first, so it lies under whatever is shown later and is what the glass
    // and veils blur.
    return shown(doc_of(solid("dark", 0, 0, SIDE / 2, SIDE, "[0,0,0,1]") + "," +
                            solid("light", SIDE / 2, 0, SIDE / 2, SIDE, "[1,1,1,1]"),
                        SIDE, SIDE),
                 0, 0);
  }
  // A card over the top half whose "pane" lets what lies under it show through.
  EngineUiHandle card() {
    // The pane has alpha 0 and changes no pixel by itself, so a soft edge under it can come only
    // from the glass.
    return shown(doc_of(solid("pane", 0, 0, SIDE, SIDE / 2, "[0,0,0,0]"), SIDE,
                        SIDE / 2),
                 0, 0);
  }
  // A small sheet in the bottom right corner.
  EngineUiHandle sheet() {
    // Covers columns and rows 56 to 63, which leaves the probes at (50, 20) and (8, 20) to the
    // veil behind it.
    return shown(doc_of(solid("sheet", 0, 0, 8, 8, "[0,0,1,1]"), 8, 8), SIDE - 8, SIDE - 8);
  }
  std::vector<uint8_t> frame(double scale = 1) {
    const float backdrop[4] = {0, 0, 0, 1};
    // The size is given in points, so dividing by the scale keeps the frame at 64 x 64 pixels: at
    // scale 2 it is 32 x 32 points. A frame that fails is reported, and the test still goes on to
    // read pixels.
    EXPECT_EQ(engine_ui_host_frame(host, backdrop, err, SIDE / scale, SIDE / scale, scale), 1) << err;
    return rig_pixels(&rig);
  }
  // The red channel at x, y.
  int red(const std::vector<uint8_t> &px, int x, int y) { return static_cast<int>(pixel_at(px, SIDE, x, y) >> 24); }

  HostRig rig;
  SceneScript script;
  EngineUiHost *host = nullptr;
  char err[256] = "";
};

// The cases run in order on one host and the accepted ones leave their slots behind. That is why
// the count at the end also proves that no refused call took a slot.
TEST_F(Glass, SlotArgumentsAndLimits) {
  EngineUiHandle h = card();
  const std::string name63(63, 'n'), name64(64, 'n');
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  static const struct {
    const char *label;
    int veil;
    int64_t handle;
    const std::string *name;
    double radius, dim;
    int want;
  } cases[] = {
      {"63-byte name", 0, h, &name63, 4, 0, 1},
      {"64-byte name", 0, h, &name64, 4, 0, 0},
      {"handle 0", 0, 0, &name63, 4, 0, 0},
      {"negative radius", 0, h, &name63, -1, 0, 0},
      {"radius not a number", 0, h, &name63, nan, 0, 0},
      {"radius at the bound", 0, h, &name63, ENGINE_UI_GLASS_RADIUS_MAX, 0, 1},
      {"radius above the bound", 0, h, &name63, ENGINE_UI_GLASS_RADIUS_MAX + 1, 0, 0},
      {"infinite radius", 0, h, &name63, inf, 0, 0},
      {"huge radius", 0, h, &name63, 1e300, 0, 0},
      {"veil", 1, h, nullptr, 4, 0.5, 1},
      {"veil dim above 1", 1, h, nullptr, 4, 1.5, 0},
      {"veil dim not a number", 1, h, nullptr, 4, nan, 0},
      {"veil radius above the bound", 1, h, nullptr, 1e10, 0.5, 0},
      {"veil radius infinite", 1, h, nullptr, inf, 0.5, 0},
      {"veil handle 0", 1, 0, nullptr, 4, 0.5, 0},
  };
  // The veil cases pass no name, so the call is chosen by the veil flag before c.name is touched.
  // A name of 63 bytes is the longest taken; one of 64 is refused, not cut short.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    int got = c.veil ? engine_ui_host_veil(host, c.handle, c.radius, c.dim)
                     : engine_ui_host_glass(host, c.handle, c.name->c_str(), c.radius);
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(engine_ui_host_glass(nullptr, h, "pane", 4), 0);
  EXPECT_EQ(engine_ui_host_glass(host, h, nullptr, 4), 0);
  EXPECT_EQ(engine_ui_host_glass(host, h, "", 4), 0);
  EXPECT_EQ(engine_ui_host_veil(nullptr, h, 4, 0), 0);
  // One glass (the 63-byte name, its radius replaced by the bound) and one veil.
  int used = 0;
  // A slot with handle 0 is free. Three glass calls and one veil call might have used up to four
  // slots, but calls with the same handle and name share one.
  for (const EngineUiGlass &g : host->glass) used += g.handle != 0;
  EXPECT_EQ(used, 2);
  EXPECT_EQ(host->glass[0].radius, ENGINE_UI_GLASS_RADIUS_MAX);
}

TEST_F(Glass, SlotsAreSharedAndTakenOffByRadiusZero) {
  EngineUiHandle h = card();
  // Radius 0 means removal, and removing what was never set succeeds without taking a slot.
  EXPECT_EQ(engine_ui_host_glass(host, h, "pane", 0), 1) << "taking off what is not there";
  EXPECT_EQ(host->glass[0].handle, 0);
  // One handle: one veil and several glass slots.
  EXPECT_EQ(engine_ui_host_veil(host, h, 6, 0.2), 1);
  // The veil already holds slot 0, so these calls fill the rest of the table: "c0" goes to slot 1
  // and "c3" to slot 4, which is the slot checked below.
  for (int i = 0; i < ENGINE_UI_HOST_GLASS - 1; i++) {
    std::string name = "c";
    name += std::to_string(i);
    EXPECT_EQ(engine_ui_host_glass(host, h, name.c_str(), 3), 1) << i;
  }
  EXPECT_EQ(engine_ui_host_glass(host, h, "tenth", 3), 0);
  // This succeeds although the table is full, because an instance has one veil and a second call
  // rewrites its radius and dim in place.
  EXPECT_EQ(engine_ui_host_veil(host, h, 9, 0.4), 1) << "the veil is found, not a new slot";
  EXPECT_EQ(host->glass[0].radius, 9);
  EXPECT_FLOAT_EQ(host->glass[0].dim, 0.4f);
  EXPECT_EQ(engine_ui_host_glass(host, h, "c3", 7), 1);
  EXPECT_EQ(host->glass[4].radius, 7);
  // Any value other than 0 serves here as the key of a blur that could be reused. Taking off the
  // glass has to reset it, or the next frame could show a blur made for the old set of slots.
  host->blur_key = 42;
  EXPECT_EQ(engine_ui_host_glass(host, h, "c3", 0), 1);
  EXPECT_EQ(host->glass[4].handle, 0);
  EXPECT_EQ(host->blur_key, 0u) << "a change asks for a new blur";
  // The same call was refused while the table was full; the slot given up by "c3" now takes it.
  EXPECT_EQ(engine_ui_host_glass(host, h, "tenth", 3), 1);
}

// The instance is released through the scene and not through engine_ui_host_close, so its slot
// still names a dead handle. The host has to notice this when it next looks for a free slot.
TEST_F(Glass, SlotsOfInstancesReleasedThroughTheSceneAreFreedForNewOnes) {
  EngineUiHandle keep = card();
  std::vector<EngineUiHandle> gone;
  for (int i = 0; i < ENGINE_UI_HOST_GLASS; i++) {
    EngineUiHandle h = card();
    ASSERT_EQ(engine_ui_host_veil(host, h, 4, 0), 1);
    gone.push_back(h);
  }
  // Each card took one slot for its veil and all of them are still alive, so the table is full and
  // nothing can be reclaimed.
  EXPECT_EQ(engine_ui_host_glass(host, keep, "pane", 4), 0);
  // The veils took the slots in order, so gone[3] held slot 3, and that is where the new glass has
  // to appear.
  ASSERT_EQ(engine_ui_release(engine_ui_host_ui(host), gone[3], err), 1) << err;
  EXPECT_EQ(engine_ui_host_glass(host, keep, "pane", 4), 1);
  EXPECT_EQ(host->glass[3].handle, keep);
}

TEST_F(Glass, GlassBlursWhatLiesUnderItsPaneOnly) {
  page();
  EngineUiHandle h = card();
  // A frame without glass comes first, to show that the edge is sharp before the blur and that the
  // transparent card leaves it so.
  std::vector<uint8_t> sharp = frame();
  EXPECT_EQ(red(sharp, 31, 8), 0);
  EXPECT_EQ(red(sharp, 32, 8), 255);

  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", 8), 1);
  std::vector<uint8_t> px = frame();
  // Under the pane the edge is soft on both sides; below it stays sharp.
  EXPECT_GT(red(px, 31, 8), 40);
  // The two bounds mirror each other, 40 above black and 255 - 40 = 215 below white. They check
  // that the edge is mixed on both sides and leave the exact curve of the blur open.
  EXPECT_LT(red(px, 32, 8), 215);
  EXPECT_LT(red(px, 31, 8), red(px, 32, 8));
  EXPECT_EQ(red(px, 4, 8), 0) << "far from the edge black stays black";
  EXPECT_EQ(red(px, 60, 8), 255);
  // The pane ends at row 31, and row 48 also lies below the captured rows 0 to 47, so the page has
  // to come through unchanged here.
  EXPECT_EQ(red(px, 31, 48), 0);
  EXPECT_EQ(red(px, 32, 48), 255);
  // The lowest byte is alpha: laying the blur must leave the frame opaque.
  EXPECT_EQ(pixel_at(px, SIDE, 32, 8) & 0xFF, 0xFFu);

  EngineUiGlassReport report;
  engine_ui_host_glass_report(host, &report);
  EXPECT_EQ(report.blurs, 1u);
  EXPECT_EQ(report.frames, 1u);
  EXPECT_EQ(report.regions, 1u);
  // The pane (64 x 32) grown by ceil(3.3 x 8/3) + 4 = 13 pixels and held to the frame.
  EXPECT_EQ(report.union_box[0], 0);
  EXPECT_EQ(report.union_box[1], 0);
  EXPECT_EQ(report.union_box[2], SIDE);
  // The grown pane ends at 32 + 13 = 45, yet the box ends at 48, so it is widened a little
  // further. The captured area follows this wider box: 64 x 48 = 3072 pixels.
  EXPECT_EQ(report.union_box[3], 48);
  EXPECT_EQ(report.captured_pixels, uint64_t(SIDE) * 48);
  EXPECT_GT(report.blurred_pixels, 0u);
}

TEST_F(Glass, GlassOfAClippedItemIsHeldToItsClip) {
  page();
  EngineUiHandle h = card();
  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", 8), 1);
  script.instance = h;
  script.clip_on = 1;
  // The clip limits where glass is laid, not what it samples: column 31 turns soft only because
  // white from beyond the clip is blurred into it.
  const int32_t left_half[4] = {0, 0, SIDE / 2, SIDE};
  std::memcpy(script.clip, left_half, sizeof left_half);
  std::vector<uint8_t> px = frame();
  EXPECT_GT(red(px, 31, 8), 40) << "inside the clip the blur shows";
  EXPECT_EQ(red(px, 32, 8), 255) << "outside it the page stays sharp";

  // This clip starts at column 74, beyond the 64 columns of the frame, so nothing of the pane is
  // left to lay glass on.
  const int32_t outside[4] = {SIDE + 10, 0, 10, 10};
  std::memcpy(script.clip, outside, sizeof outside);
  px = frame();
  EXPECT_EQ(red(px, 31, 8), 0) << "an empty clip lays no glass";
}

TEST_F(Glass, GlassMovesWithItsTransformedItem) {
  page();
  // The pane covers columns 0 to 19, well left of the edge at 32, so its glass has only black to
  // show.
  EngineUiHandle h = shown(doc_of(solid("pane", 0, 0, 20, SIDE / 2, "[0,0,0,0]"), 20, SIDE / 2), 0, 0);
  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", 8), 1);
  std::vector<uint8_t> px = frame();
  EXPECT_EQ(red(px, 31, 8), 0) << "the pane lies left of the edge";
  script.instance = h;
  // Moves the pane to columns 22 to 41, over both probes. The glass must take its place from the
  // item's transform; from the untransformed box it would stay at the left.
  script.offset_x = 22;
  px = frame();
  EXPECT_GT(red(px, 31, 8), 40) << "moved over the edge, the glass blurs it";
  EXPECT_LT(red(px, 32, 8), 215);
  EXPECT_EQ(red(px, 31, 48), 0);
}

TEST_F(Glass, AStillPageReusesTheBlurAndAMoveBlursAgain) {
  EngineUiHandle under = page();
  EngineUiHandle h = card();
  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", 8), 1);
  // Three frames of an unchanged page: the first makes the blur and the other two show it again,
  // hence one blur for three frames.
  frame();
  frame();
  frame();
  uint32_t blurs = 0, frames = 0;
  engine_ui_host_glass_stats(host, &blurs, &frames);
  EXPECT_EQ(blurs, 1u);
  EXPECT_EQ(frames, 3u);
  // Moves only the page under the glass. The edge now lies between columns 34 and 35, so a blur
  // kept from the earlier frames would be in the wrong place.
  ASSERT_EQ(engine_ui_place(engine_ui_host_ui(host), under, err, 3, 0), 1);
  std::vector<uint8_t> px = frame();
  engine_ui_host_glass_stats(host, &blurs, &frames);
  EXPECT_EQ(blurs, 2u);
  EXPECT_EQ(frames, 4u);
  EXPECT_EQ(red(px, 34, 48), 0) << "the page moved right by 3";
  EXPECT_GT(red(px, 34, 8), 40) << "and the blur follows it";
  // With no host the counts are still written, as 0, so a caller never reads stale numbers.
  engine_ui_host_glass_stats(nullptr, &blurs, &frames);
  EXPECT_EQ(blurs, 0u);
  EXPECT_EQ(frames, 0u);
}

TEST_F(Glass, DepthGrowsWithTheRadiusAndTheTargetsAreCounted) {
  static const struct {
    double radius, scale;
    int depth;
  } cases[] = {{10, 2, 2}, {20, 1, 2}, {30, 1, 3}, {40, 2, 4}};
  // The depth follows radius times density: 10 at density 2 and 20 at density 1 are both 20 pixels
  // and give depth 2, while 30 pixels give 3 and 80 give 4.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.radius);
    // A new host for each case, so that targets of an earlier depth cannot be counted in its
    // report.
    make(0);
    page();
    EngineUiHandle h = card();
    ASSERT_EQ(engine_ui_host_glass(host, h, "pane", c.radius), 1);
    frame(c.scale);
    EXPECT_EQ(host->glass_levels, c.depth);
    EngineUiGlassReport report;
    engine_ui_host_glass_report(host, &report);
    // One target has the full frame size, each level between has one, and the deepest has three.
    // For depth 2 that is 4096 + 32 x 32 + 3 x 16 x 16 = 5888 pixels, or 23552 bytes at four a
    // pixel.
    uint64_t pixels = SIDE * SIDE;
    for (int j = 1; j < c.depth; j++) pixels += uint64_t(SIDE >> j) * (SIDE >> j);
    pixels += 3 * uint64_t(SIDE >> c.depth) * (SIDE >> c.depth);
    EXPECT_EQ(report.target_bytes, 4 * pixels);
  }
  EngineUiGlassReport report;
  // Filled with a pattern first, so the zeros read below can only have been written by the call.
  std::memset(&report, 0xAB, sizeof report);
  engine_ui_host_glass_report(nullptr, &report);
  EXPECT_EQ(report.blurs, 0u);
  EXPECT_EQ(report.target_bytes, 0u);
}

// At this radius the grown region reaches past the frame on every side and must be cut to 64 x 64.
// Sampling the whole frame still does not let the glass paint outside its pane.
TEST_F(Glass, TheLargestRadiusAllowedStaysInsideTheFrame) {
  page();
  EngineUiHandle h = card();
  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", ENGINE_UI_GLASS_RADIUS_MAX), 1);
  std::vector<uint8_t> px = frame(1);
  EngineUiGlassReport report;
  engine_ui_host_glass_report(host, &report);
  EXPECT_EQ(report.regions, 1u);
  EXPECT_EQ(report.union_box[2], SIDE);
  EXPECT_EQ(report.union_box[3], SIDE);
  EXPECT_EQ(red(px, 32, 48), 255) << "below the pane the page is painted as it is";
}

TEST_F(Glass, AVeilDarkensTheBlurredFrameAndFadesWithItsInstance) {
  page();
  EngineUiHandle s = sheet();
  ASSERT_EQ(engine_ui_host_veil(host, s, 4, 0.5), 1);
  std::vector<uint8_t> px = frame();
  // A dim of 0.5 leaves half of white, 127.5. The probe is far enough from the edge for the blur
  // to change nothing there, and the tolerance of 2 covers rounding.
  EXPECT_NEAR(red(px, 50, 20), 128, 2) << "white at half";
  EXPECT_EQ(red(px, 8, 20), 0);
  EXPECT_EQ(pixel_at(px, SIDE, SIDE - 4, SIDE - 4), 0x0000FFFFu) << "the sheet itself is above the veil";

  script.instance = s;
  // The veil has no alpha of its own and takes it from the items of its instance, so a sheet that
  // fades out brings the sharp, bright page back with it.
  script.alpha = 0.5f;
  px = frame();
  // 0.25 of the blur over half of the unblurred page: 0.75 of white.
  EXPECT_NEAR(red(px, 50, 20), 191, 2);
  EXPECT_EQ(red(px, 8, 20), 0);
  script.alpha = 0;
  px = frame();
  EXPECT_EQ(red(px, 50, 20), 255) << "an invisible veil lays nothing";
}

TEST_F(Glass, GlassUnderAVeilIsCoveredAndUndrawnGlassIsNotShown) {
  page();
  EngineUiHandle h = card();
  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", 8), 1);
  EngineUiHandle s = sheet();
  ASSERT_EQ(engine_ui_host_veil(host, s, 4, 0), 1);
  frame();
  // The pane's glass holds slot 0 and the veil slot 1. The veil covers everything beneath it, so
  // the first glass to be laid is the veil's and the pane gets no region of its own.
  EXPECT_EQ(host->glass_first, host->glass[1].index);
  EngineUiGlassReport report;
  engine_ui_host_glass_report(host, &report);
  EXPECT_EQ(report.regions, 1u);
  EXPECT_EQ(report.union_box[3], SIDE) << "the veil's whole frame, not the pane's region";

  // Glass whose instance is not in the scene order is not drawn and not shown.
  make(0);
  page();
  // Loaded but never placed, so the instance exists and takes a glass slot while the scene does
  // not draw it.
  EngineUiHandle loose = engine_ui_host_load_json(
      host, doc_of(solid("pane", 0, 0, 10, 10, "[0,0,0,0]"), 10, 10).c_str(), err);
  ASSERT_NE(loose, 0) << err;
  ASSERT_EQ(engine_ui_host_glass(host, loose, "pane", 8), 1);
  frame();
  // Started at 9 so that the zeros below prove the call wrote them. A frame that shows no glass
  // does not count as a glass frame.
  uint32_t blurs = 9, frames = 9;
  engine_ui_host_glass_stats(host, &blurs, &frames);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(blurs, 0u);
  EXPECT_EQ(host->glass_targets[0], 0u) << "no target is made for glass never shown";
}

TEST_F(Glass, TargetsGoOnTheFourthFrameWithoutGlass) {
  page();
  EngineUiHandle h = card();
  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", 8), 1);
  frame();
  ASSERT_NE(host->glass_targets[0], 0u);
  // Takes the glass off but leaves the card, so the frames that follow are drawn as before and
  // only lack glass.
  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", 0), 1);
  // The targets outlive three idle frames, so glass that is off for a moment does not cost a new
  // set of targets; the fourth idle frame gives them back.
  for (int i = 1; i <= 3; i++) {
    frame();
    EXPECT_NE(host->glass_targets[0], 0u) << "after " << i << " frames";
  }
  frame();
  EXPECT_EQ(host->glass_targets[0], 0u);
  EngineUiGlassReport report;
  engine_ui_host_glass_report(host, &report);
  EXPECT_EQ(report.target_bytes, 0u);
}

TEST_F(Glass, ATargetThatCannotBeMadeLeavesTheFrameWithoutGlass) {
  make(1);
  page();
  EngineUiHandle h = card();
  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", 8), 1);
  // frame() still expects success: targets that cannot be made cost only the glass, and the page
  // is painted sharp.
  rig.recorder->refuse_targets = 1;
  std::vector<uint8_t> px = frame();
  EXPECT_EQ(red(px, 31, 8), 0);
  EXPECT_EQ(red(px, 32, 8), 255);
  for (uint32_t t : host->glass_targets) EXPECT_EQ(t, 0u);
  // The refusal is not remembered, so the next frame tries again and gets its glass.
  rig.recorder->refuse_targets = 0;
  px = frame();
  EXPECT_GT(red(px, 31, 8), 40);
}

// Refuses passes on one target; every other call goes to the recording painter.
const QuorlPaintAPI *recording_api = nullptr;
uint32_t refused_target = 0;
// Target 0 is let through before the comparison, so a refused_target of 0 refuses nothing; the
// test uses that to switch the refusal off.
int refusing_begin(QuorlPaint *p, uint32_t target, int32_t w, int32_t h) {
  if (target != 0 && target == refused_target) return 0;
  return recording_api->begin(p, target, w, h);
}

TEST_F(Glass, ABlurCutShortIsNeverReused) {
  make(1);
  EngineUiHandle under = page();
  EngineUiHandle h = card();
  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", 8), 1);
  frame();
  // The painter is pointed at a copy of its function table that differs in begin alone. The copy
  // lives in this test's frame, so the old table has to be put back before the rig is freed.
  recording_api = rig.recorder->base.api;
  QuorlPaintAPI api = *recording_api;
  api.begin = refusing_begin;
  rig.recorder->base.api = &api;
  // Read after the first frame because the targets do not exist before it. The last blur pass
  // draws into this one, so the passes before it have already overwritten their targets when it
  // fails.
  refused_target = host->glass_targets[6];
  EngineUi *ui = engine_ui_host_ui(host);
  // The move changes the key and so forces a new blur, which the refused pass then cuts short. It
  // also puts the edge between columns 36 and 37.
  ASSERT_EQ(engine_ui_place(ui, under, err, 5, 0), 1);
  std::vector<uint8_t> px = frame();
  EXPECT_EQ(red(px, 36, 8), 0) << "the last blur pass failed: no glass";
  EXPECT_EQ(red(px, 37, 8), 255);
  uint32_t blurs = 0;
  engine_ui_host_glass_stats(host, &blurs, nullptr);
  EXPECT_EQ(blurs, 1u);
  refused_target = 0;
  // Back at its first place the page gives the first frame's key again. Had that key been kept,
  // the half-overwritten targets would be shown as a finished blur.
  ASSERT_EQ(engine_ui_place(ui, under, err, 0, 0), 1);
  px = frame();
  engine_ui_host_glass_stats(host, &blurs, nullptr);
  EXPECT_EQ(blurs, 2u) << "the first frame's key no longer matches what the targets hold";
  EXPECT_GT(red(px, 31, 8), 40);
  rig.recorder->base.api = recording_api;
}

TEST_F(Glass, ClosingAnInstanceTakesItsGlassAndVeils) {
  page();
  EngineUiHandle h = card();
  ASSERT_EQ(engine_ui_host_glass(host, h, "pane", 8), 1);
  ASSERT_EQ(engine_ui_host_veil(host, h, 8, 0.5), 1);
  // Set to a value other than 0 so that the reset is seen: closing removes slots and must make the
  // next frame blur again.
  host->blur_key = 7;
  ASSERT_EQ(engine_ui_host_close(host, h, err), 1) << err;
  for (const EngineUiGlass &g : host->glass) EXPECT_EQ(g.handle, 0);
  EXPECT_EQ(host->blur_key, 0u);
}

// --- Edge fades ------------------------------------------------------------------------------

struct Fade {
  // 1 puts the strips at the left and right edges of the box, 0 at the top and bottom.
  int horizontal;
  double box[4];
  // Strip lengths measured inwards from the first and the last edge; a length of 0 or less gives
  // no strip.
  double start, end;
};

// Draws nothing of the scene, so the frame's item list holds the fade strips and nothing else.
int fade_draw(void *user, EngineUiHost *host, char *) {
  const Fade *f = static_cast<const Fade *>(user);
  engine_ui_host_edge_fade(host, f->horizontal, f->box[0], f->box[1], f->box[2], f->box[3],
                           f->start, f->end);
  return 1;
}

void use_fade(EngineUiHostConfig *config, void *user) {
  config->user = user;
  config->draw = fade_draw;
}

// A strip longer than the box is cut to it, and an end strip is placed back from the far edge:
// length 4 in a height of 10 starts at 6, and length 5 in a box from 2 to 22 starts at 17.
TEST(EdgeFade, StripsAtEachEdgeLimitedToTheBox) {
  static const struct {
    const char *name;
    Fade fade;
    int items;
    float rects[2][4];
  } cases[] = {
      {"vertical start longer than the box", {0, {4, 6, 20, 10}, 15, 0}, 1, {{4, 6, 20, 10}}},
      {"vertical both", {0, {0, 0, 20, 10}, 3, 4}, 2, {{0, 0, 20, 3}, {0, 6, 20, 4}}},
      {"horizontal end", {1, {2, 0, 20, 10}, 0, 5}, 1, {{17, 0, 5, 10}}},
      {"horizontal both over-long", {1, {0, 0, 20, 10}, 30, 30}, 2, {{0, 0, 20, 10}, {0, 0, 20, 10}}},
      {"empty box", {0, {0, 0, 0, 10}, 3, 3}, 0, {}},
      {"no lengths", {0, {0, 0, 10, 10}, 0, -2}, 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fade fade = c.fade;
    HostRig rig;
    rig_make(&rig, 32, 16, 0, 0, use_fade, &fade);
    char err[256] = "";
    ASSERT_EQ(engine_ui_host_frame(rig.host, nullptr, err, 32, 16, 1), 1) << err;
    // Asserted before the loop, because the loop reads that many entries of the item list.
    ASSERT_EQ(static_cast<int>(rig.host->item_count), c.items);
    for (int i = 0; i < c.items; i++) {
      const EngineUiDrawItem &item = rig.host->items[i];
      EXPECT_EQ(item.fade, 1u);
      EXPECT_EQ(item.fade_horizontal, static_cast<uint32_t>(c.fade.horizontal));
      EXPECT_EQ(item.texture, 0u);
      EXPECT_FLOAT_EQ(item.x, c.rects[i][0]);
      EXPECT_FLOAT_EQ(item.y, c.rects[i][1]);
      EXPECT_FLOAT_EQ(item.width, c.rects[i][2]);
      EXPECT_FLOAT_EQ(item.height, c.rects[i][3]);
    }
    rig_free(&rig);
  }
  engine_ui_host_edge_fade(nullptr, 0, 0, 0, 10, 10, 2, 2);
}

int fade_over_white(void *user, EngineUiHost *host, char *) {
  // Read at draw time because the texture is made after the host: when the rig is built the id is
  // still 0.
  uint32_t texture = *static_cast<uint32_t *>(user);
  engine_ui_host_draw_texture(host, texture, 0, 0, 16, 16);
  // The first call covers rows 0 to 7 at the top, the second columns 8 to 15 at the right. Pixel
  // (4, 12) lies in neither and stays white.
  engine_ui_host_edge_fade(host, 0, 0, 0, 16, 16, 8, 0);
  engine_ui_host_edge_fade(host, 1, 0, 0, 16, 16, 0, 8);
  return 1;
}

TEST(EdgeFade, FadesIntoTheBackdropAsPixels) {
  uint32_t texture = 0;
  HostRig rig;
  rig_make(&rig, 16, 16, 0, 0,
           [](EngineUiHostConfig *config, void *user) {
             config->user = user;
             config->draw = fade_over_white;
           },
           &texture);
  QuorlImage white = solid_picture(16, 16, 255, 255, 255, 255);
  texture = rig.paint->api->texture_create(rig.paint, 16, 16, 0, white.pixels);
  free(white.pixels);
  const float red[4] = {1, 0, 0, 1};
  char err[256] = "";
  ASSERT_EQ(engine_ui_host_frame(rig.host, red, err, 16, 16, 1), 1) << err;
  std::vector<uint8_t> px = rig_pixels(&rig);
  // Item 0 is the white texture, so item 1 is the first strip, and its colour has to be the red
  // passed to the frame.
  EXPECT_FLOAT_EQ(rig.host->items[1].colour[0], 1.0f) << "the fade colour is the backdrop";
  // Top edge: nearly the backdrop; below the strip: white; right edge: nearly the backdrop.
  uint32_t top = pixel_at(px, 16, 4, 0);
  // White and the red backdrop differ in green and blue, so the green byte measures the fade: near
  // 0 is backdrop, 0xFF is untouched white.
  EXPECT_GE(top >> 24, 0xF0u);
  EXPECT_LE((top >> 16) & 0xFF, 0x10u);
  EXPECT_EQ(pixel_at(px, 16, 4, 12), 0xFFFFFFFFu);
  uint32_t right = pixel_at(px, 16, 15, 12);
  EXPECT_LE((right >> 16) & 0xFF, 0x10u);
  // Row 4 is halfway down the strip of 8 and left of the other strip, so about half of the white
  // is left; the wide bounds leave the exact curve open.
  uint32_t middle = pixel_at(px, 16, 4, 4);
  EXPECT_GT((middle >> 16) & 0xFF, 0x40u);
  EXPECT_LT((middle >> 16) & 0xFF, 0xC0u);
  // Destroyed through the painter while the rig still holds it.
  rig.paint->api->texture_destroy(rig.paint, texture);
  rig_free(&rig);
}

}  // namespace
