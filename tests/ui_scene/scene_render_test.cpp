// Drawing instances: placements at whole pixels, transforms, layers, clips, the drawn list, the
// drawn callback, view frames and re-rendering a picture the backend lost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "documents/engine_locale.h"
#include "scene_draw_support.h"
#include "scene_support.h"
#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"
#include "ui_scene/engine_ui_pane.h"

namespace {

// Every case runs without a raster cache and with one: the caches must not change a draw.
class Render : public ::testing::TestWithParam<int> {
 protected:
  // Builds the scene over the plain picture backend. A test that needs another backend or a fresh
  // scene calls make again, which replaces this one.
  void SetUp() override { make(draw_table(&backend)); }
  // The scene goes first because it was handed the cache pointer. In the run without a cache that
  // pointer is still null here.
  void TearDown() override {
    engine_ui_free(ui);
    engine_ui_raster_cache_free(cache);
  }
  // Replaces the scene but creates the cache only once, so in the cached run a scene made later in
  // the same test starts with what earlier ones stored. The old scene is freed here, so a caller
  // that has already freed it must set ui to null first.
  void make(EngineUiBackend table) {
    engine_ui_free(ui);
    ui = engine_ui_create(&table);
    ASSERT_NE(ui, nullptr);
    if (GetParam()) {
      if (!cache) cache = engine_ui_raster_cache_create(64u << 20);
      engine_ui_use_raster_cache(ui, cache, nullptr);
    }
  }
  EngineUiRasterCache *cache = nullptr;
  EngineUiHandle load(const std::string &doc) {
    EngineUiHandle h = engine_ui_load_text(ui, "ui/box.json", doc.c_str(), err);
    EXPECT_NE(h, 0) << err;
    return h;
  }
  DrawBackend backend;
  EngineUi *ui = nullptr;
  char err[256] = "";
};

// Halves go towards positive infinity, as floor(v + 0.5) does: 2.5 lands on 3, -2.5 on -2, -0.5 on
// 0 and -0.51 on -1. The clip box rounds its halves differently, see
// ClipBoxRoundsHalfAwayFromZero.
TEST_P(Render, PartsLandAtWholePixelsRoundingHalfUp) {
  EngineUiHandle h = load(doc_of(panel_component("a", 10, 20, 30, 10)));
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  ASSERT_EQ(calls_of(backend, "picture").size(), 1u);
  // The placement at 0, 0 serves as the baseline, so the cases check only the shift and don't
  // depend on where the part sits inside the instance.
  EngineUiPlacement at0 = calls_of(backend, "picture")[0].placement;
  static const struct {
    double x, y;
    int dx, dy;
  } cases[] = {{2.5, 0, 3, 0}, {-2.5, 0, -2, 0}, {0.49, -0.5, 0, 0}, {-0.51, 7.5, -1, 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    backend.calls.clear();
    ASSERT_EQ(engine_ui_show(ui, h, err, c.x, c.y), 1) << err;
    std::vector<DrawCall> pictures = calls_of(backend, "picture");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].placement.x, at0.x + c.dx);
    EXPECT_EQ(pictures[0].placement.y, at0.y + c.dy);
    EXPECT_FALSE(pictures[0].has_transform);
  }
  // The first picture gets number 1, so a next number of 2 after five shows means that a single
  // picture was adopted.
  EXPECT_EQ(backend.next_picture, 2u);  // made once, drawn every time
}

// With one part the instance's alpha can travel on the picture itself. With three, the alpha
// belongs to a layer around them all, so that the parts fade as one image.
TEST_P(Render, OnePartCarriesAlphaThreePartsShareALayer) {
  EngineUiHandle one = load(doc_of(panel_component("a", 0, 0, 30, 10)));
  instance_of(ui, one)->transform.alpha = 0.5;
  ASSERT_EQ(engine_ui_show(ui, one, err, 0, 0), 1) << err;
  EXPECT_TRUE(calls_of(backend, "layer+").empty());
  ASSERT_EQ(calls_of(backend, "picture").size(), 1u);
  EXPECT_TRUE(calls_of(backend, "picture")[0].has_transform);
  EXPECT_DOUBLE_EQ(calls_of(backend, "picture")[0].transform.alpha, 0.5);

  backend.calls.clear();
  EngineUiHandle three =
      load(doc_of(panel_component("a", 0, 0, 30, 10) + "," + panel_component("b", 40, 0, 30, 10) +
                  "," + panel_component("c", 80, 0, 30, 10)));
  instance_of(ui, three)->transform.alpha = 0.5;
  ASSERT_EQ(engine_ui_show(ui, three, err, 0, 0), 1) << err;
  // The least that can be there is the opening of the layer, two pictures and the closing. The
  // layer calls must also be the outermost ones, hence front and back below.
  ASSERT_GE(backend.calls.size(), 3u);
  EXPECT_EQ(backend.calls.front().kind, "layer+");
  EXPECT_FLOAT_EQ(backend.calls.front().alpha, 0.5f);
  EXPECT_EQ(backend.calls.back().kind, "layer-");
  std::vector<DrawCall> pictures = calls_of(backend, "picture");
  ASSERT_GE(pictures.size(), 2u);
  // Inside the layer the pictures stay opaque. If they carried the 0.5 as well, the fade would
  // apply twice and give 0.25.
  for (const DrawCall &c : pictures) EXPECT_DOUBLE_EQ(c.transform.alpha, 1.0);
}

// Follows the same split as alpha: two parts hand the instance's blend to a layer and keep 0
// themselves, while a lone part carries it in its placement. The tests here see multiply as 1,
// screen as 2 and add as 3.
TEST_P(Render, InstanceBlendGoesToTheLayerOrThePart) {
  EngineUiHandle h =
      load(doc_of(panel_component("a", 0, 0, 30, 10) + "," + panel_component("b", 40, 0, 30, 10)));
  ASSERT_EQ(engine_ui_blend(ui, h, "screen", err), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  ASSERT_EQ(calls_of(backend, "layer+").size(), 1u);
  EXPECT_EQ(calls_of(backend, "layer+")[0].blend, 2);
  for (const DrawCall &c : calls_of(backend, "picture")) EXPECT_EQ(c.placement.blend, 0);

  backend.calls.clear();
  EngineUiHandle single = load(doc_of(panel_component("a", 0, 0, 30, 10)));
  ASSERT_EQ(engine_ui_blend(ui, single, "add", err), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, single, err, 0, 0), 1) << err;
  EXPECT_TRUE(calls_of(backend, "layer+").empty());
  EXPECT_EQ(calls_of(backend, "picture")[0].placement.blend, 3);
}

// A part with its own blend has to mix with what is already on the canvas, and a layer would cut
// it off from that. So no layer is opened, and the instance's blend and alpha are handed to the
// parts one by one.
TEST_P(Render, APartWithItsOwnBlendKeepsTheLayerShut) {
  EngineUiHandle h = load(doc_of(panel_component("a", 0, 0, 30, 10, "\"blend\":\"multiply\"") +
                                 "," + panel_component("b", 40, 0, 30, 10)));
  ASSERT_EQ(engine_ui_blend(ui, h, "screen", err), 1) << err;
  instance_of(ui, h)->transform.alpha = 0.5;
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  EXPECT_TRUE(calls_of(backend, "layer+").empty());
  std::vector<DrawCall> pictures = calls_of(backend, "picture");
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].placement.blend, 1);  // its own
  EXPECT_EQ(pictures[1].placement.blend, 2);  // the instance's
  // Without a layer the fade has no other carrier, so it must show up on the part's own transform.
  EXPECT_DOUBLE_EQ(pictures[1].transform.alpha, 0.5);
}

// Both panels cover the point 5, 5, so the hit tells which instance is on top. Drawing a, b, a
// leaves the list as b, a: the second draw moves a to the end instead of adding it twice.
TEST_P(Render, DrawnListHoldsEachInstanceOnceInOrderOfLastDraw) {
  EngineUiHandle a = load(doc_of(panel_component("a", 0, 0, 30, 10)));
  EngineUiHandle b = load(doc_of(panel_component("b", 0, 0, 30, 10)));
  engine_ui_begin_frame(ui);
  ASSERT_EQ(engine_ui_show(ui, a, err, 0, 0), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, b, err, 0, 0), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, a, err, 0, 0), 1) << err;
  EngineUiHandle drawn[4] = {};
  ASSERT_EQ(engine_ui_drawn(ui, drawn, 4), 2);
  EXPECT_EQ(drawn[0], b);
  EXPECT_EQ(drawn[1], a);
  EXPECT_EQ(engine_ui_hit(ui, 5, 5), a);
  ASSERT_EQ(engine_ui_release(ui, a, err), 1);
  EXPECT_EQ(engine_ui_hit(ui, 5, 5), b);  // a released instance is no longer hit
  EngineUiHandle fresh = load(doc_of(panel_component("f", 0, 0, 30, 10)));  // may take a's slot
  EXPECT_EQ(engine_ui_hit(ui, 5, 5), b);
  // The fresh instance is loaded but not drawn, so b alone remains listed.
  EXPECT_EQ(engine_ui_drawn(ui, drawn, 4), 1);
  // Even if the slot is used again, the handle has to differ. Otherwise the old draw of a would
  // count as a draw of the new instance, and hits would reach something that was not shown.
  EXPECT_NE(fresh, a);
  // A new frame empties the list, and hits go by that list, so nothing can be hit until something
  // is drawn again.
  engine_ui_begin_frame(ui);
  EXPECT_EQ(engine_ui_drawn(ui, drawn, 4), 0);
  EXPECT_EQ(engine_ui_hit(ui, 5, 5), 0);
}

// One failed draw is repaired within the same show: picture 1 is released, picture 2 is made and
// drawn, and the call still answers 1.
TEST_P(Render, ALostPictureIsRenderedAgainOnce) {
  EngineUiHandle h = load(doc_of(panel_component("a", 0, 0, 30, 10)));
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  backend.fail_draws = 1;
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  EXPECT_EQ(backend.released, std::vector<uint64_t>{1});
  EXPECT_EQ(calls_of(backend, "picture").back().picture, 2u);
  // Two failures use up the single retry, so the show answers 0. The message stays empty, which
  // lets a caller tell this from a refusal that has a reason.
  backend.fail_draws = 2;
  EXPECT_EQ(engine_ui_show(ui, h, err, 0, 0), 0);
  EXPECT_STREQ(err, "");
}

// The message starts with the file name of the loaded document, box.json, without its folder. An
// unknown handle has no document to name and gets the general message.
TEST_P(Render, RefusedPictureFailsWithTheInstanceName) {
  EngineUiHandle h = load(doc_of(panel_component("a", 0, 0, 30, 10)));
  backend.refuse_adopt = 1;
  EXPECT_EQ(engine_ui_show(ui, h, err, 0, 0), 0);
  EXPECT_STREQ(err, "box.json: the backend would not take a picture");
  EXPECT_EQ(engine_ui_show(ui, h + 100, err, 0, 0), 0);
  EXPECT_STREQ(err, "unknown or released UI instance");
}

// Two shows under one locale keep the picture. After the switch the next show releases picture 1
// and draws picture 2, although the panel holds no text: the whole instance is rendered again,
// whatever it contains.
TEST_P(Render, ACatalogChangeRendersAgainAtTheNextDraw) {
  const std::string catalog =
      "{\"version\":1,\"defaultLocale\":\"en\",\"locales\":{"
      "\"en\":{\"strings\":{\"a\":\"A\"}},\"fr\":{\"strings\":{\"a\":\"B\"}}}}";
  EngineLocale *locale = engine_locale_create(catalog.data(), catalog.size(), err);
  ASSERT_NE(locale, nullptr) << err;
  engine_ui_set_locale(ui, locale);
  EngineUiHandle h = load(doc_of(panel_component("a", 0, 0, 30, 10)));
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  EXPECT_TRUE(backend.released.empty());
  ASSERT_EQ(engine_locale_select(locale, "fr"), 1);
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  EXPECT_EQ(backend.released, std::vector<uint64_t>{1});
  EXPECT_EQ(calls_of(backend, "picture").back().picture, 2u);
  // The scene outlives this test's body and is freed in TearDown, so it must let go of the locale
  // before the locale is freed.
  engine_ui_set_locale(ui, nullptr);
  engine_locale_free(locale);
}

TEST_P(Render, ADirectBackendDrawsOneWholePictureAndSubPixelPlacesThroughATransform) {
  make(direct_table(&backend));
  EngineUiHandle h = load(doc_of(
      panel_component("a", 0, 0, 30, 10) + "," + panel_component("b", 40, 0, 30, 10), "", 80, 20));
  ASSERT_EQ(engine_ui_show(ui, h, err, 4, 5), 1) << err;
  std::vector<DrawCall> direct = calls_of(backend, "direct");
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].rect[2], 80);
  EXPECT_EQ(direct[0].rect[3], 20);
  EXPECT_EQ(direct[0].placement.x, 4);
  EXPECT_FALSE(direct[0].has_transform);
  // A component of -1 marks a part that stands for the whole document and not for one of its
  // components.
  EXPECT_EQ(instance_of(ui, h)->parts[0].component, -1);
  backend.calls.clear();
  // The place 4.25 splits into the whole pixel 4 in the placement and 0.25 in the transform. A
  // picture backend would round it away, as the first test shows.
  ASSERT_EQ(engine_ui_show(ui, h, err, 4.25, 5), 1) << err;
  direct = calls_of(backend, "direct");
  ASSERT_EQ(direct.size(), 1u);
  ASSERT_TRUE(direct[0].has_transform);
  EXPECT_DOUBLE_EQ(direct[0].transform.x, 0.25);  // the rest of the place, in points
  EXPECT_DOUBLE_EQ(direct[0].transform.y, 0);
}

// Here -2.5 becomes -3, whereas a part placed at -2.5 lands on -2. The two rules differ, so one
// can't stand in for the other.
TEST_P(Render, ClipBoxRoundsHalfAwayFromZero) {
  EngineUiHandle h = load(doc_of(panel_component("a", 0, 0, 30, 10)));
  ASSERT_EQ(engine_ui_clip(ui, h, 1, err, -2.5, 1.5, 5, 1), 1) << err;
  ASSERT_EQ(engine_ui_show(ui, h, err, 0, 0), 1) << err;
  DrawCall c = calls_of(backend, "picture")[0];
  ASSERT_TRUE(c.has_clip);
  // x0 = round(-2.5) = -3, right = round(2.5) = 3; y0 = round(1.5) = 2, bottom = round(2.5) = 3.
  EXPECT_EQ(c.clip[0], -3);
  EXPECT_EQ(c.clip[1], 2);
  // The edges are rounded first and subtracted afterwards: 3 - (-3) = 6, although the clip was
  // asked for with a width of 5.
  EXPECT_EQ(c.clip[2], 6);
  EXPECT_EQ(c.clip[3], 1);
}

// A clip of zero width is no error: the show answers 1 and the drawn callback still gets the place
// 4, 6. The instance stays out of the drawn list because nothing of it can be seen.
TEST_P(Render, AnEmptyClipDrawsNothingButTellsTheBackend) {
  EngineUiHandle h = load(doc_of(panel_component("a", 0, 0, 30, 10)));
  ASSERT_EQ(engine_ui_clip(ui, h, 1, err, 0, 0, 0, 10), 1) << err;
  engine_ui_begin_frame(ui);
  ASSERT_EQ(engine_ui_show(ui, h, err, 4, 6), 1) << err;
  EXPECT_TRUE(calls_of(backend, "picture").empty());
  EngineUiHandle drawn[2];
  EXPECT_EQ(engine_ui_drawn(ui, drawn, 2), 0);
  ASSERT_EQ(backend.drawn.size(), 1u);
  EXPECT_EQ(backend.drawn[0].x, 4);
  EXPECT_EQ(backend.drawn[0].y, 6);
}

// The frame's origin is added to the place, 5 + 1 = 6 and 6 + 2 = 8. The frame also acts as a
// clip, though the instance has none of its own.
TEST_P(Render, ViewFrameMovesTheDrawAndTheCallback) {
  EngineUiHandle h = load(doc_of(panel_component("a", 0, 0, 30, 10)));
  const double frame[4] = {5, 6, 100, 100};
  engine_ui_set_frame(ui, frame);
  ASSERT_EQ(engine_ui_show(ui, h, err, 1, 2), 1) << err;
  ASSERT_EQ(backend.drawn.size(), 1u);
  EXPECT_EQ(backend.drawn[0].x, 6);
  EXPECT_EQ(backend.drawn[0].y, 8);
  double out[4];
  ASSERT_EQ(engine_ui_drawn_frame(ui, h, out), 1);
  EXPECT_EQ(out[2], 100);
  DrawCall c = calls_of(backend, "picture")[0];
  ASSERT_TRUE(c.has_clip);  // the frame cuts the instance
  EXPECT_EQ(c.clip[0], 5);
  EXPECT_EQ(c.clip[3], 100);
}

TEST_P(Render, ShowPlacedWantsAPlacedInstanceAndAddsAncestorsMotion) {
  EngineUiHandle parent = load(doc_of(panel_component("p", 0, 0, 30, 10)));
  EngineUiHandle child = load(doc_of(panel_component("c", 0, 0, 30, 10)));
  EXPECT_EQ(engine_ui_show_placed(ui, child, err), 0);
  EXPECT_STREQ(err, "show_placed wants an instance that is in the scene");
  ASSERT_EQ(engine_ui_place(ui, parent, err, 10, 20), 1) << err;
  ASSERT_EQ(engine_ui_place(ui, child, err, 3, 4), 1) << err;
  ASSERT_EQ(engine_ui_parent(ui, child, parent, err), 1) << err;
  instance_of(ui, parent)->transform.x = 2;
  instance_of(ui, parent)->transform.y = 1;  // up
  instance_of(ui, parent)->transform.alpha = 0.25;
  ASSERT_EQ(engine_ui_draw_scene(ui, err), 1) << err;
  ASSERT_EQ(backend.drawn.size(), 2u);
  EXPECT_EQ(backend.drawn[0].handle, parent);
  EXPECT_EQ(backend.drawn[1].handle, child);
  // The child was placed at 3, 4 in the scene, so parenting kept it there; the parent's motion
  // moves it by 2 right and 1 up.
  EXPECT_DOUBLE_EQ(backend.drawn[1].x, 5);
  EXPECT_DOUBLE_EQ(backend.drawn[1].y, 3);
  // The fade counts the other way round from alpha: the parent's 0.25 reaches the child as 1 -
  // 0.25 = 0.75, while the child's own transform was not touched.
  EXPECT_DOUBLE_EQ(instance_of(ui, child)->fade, 0.75);
  DrawCall last = calls_of(backend, "picture").back();
  ASSERT_TRUE(last.has_transform);
  EXPECT_DOUBLE_EQ(last.transform.alpha, 0.25);
}

// Where the backend shows the canvas pixel (qx, qy) of a placed part under its transform.
void shown_pixel(const DrawCall &c, uint32_t w, uint32_t h, double qx, double qy, double density,
                 double *sx, double *sy) {
  const double pi = 3.14159265358979323846;
  // The transform works around the centre of the part, so qx and qy are distances from that centre
  // and not from its corner.
  double cx = c.placement.x + w / 2.0, cy = c.placement.y + h / 2.0;
  if (!c.has_transform) {
    *sx = cx + qx;
    *sy = cy + qy;
    return;
  }
  const YNKNode &t = c.transform;
  double r = t.rotation * pi / 180;
  // Scaling comes before rotation; swapping them would skew a part with unequal scales. The
  // transform's y points up and the canvas y down, hence the minus on t.y below, and its x and y
  // are in points, hence the density.
  double ux = qx * t.scaleX, uy = qy * t.scaleY;
  *sx = cx + t.x * density + cos(r) * ux - sin(r) * uy;
  *sy = cy - t.y * density + sin(r) * ux + cos(r) * uy;
}

// Checks that hit testing undoes exactly what drawing does: a pixel is taken through the drawn
// transform to the canvas, then engine_ui_local_point has to bring it back to the same spot in the
// document.
TEST_P(Render, APointDrawnAtAPlaceHitsThere) {
  static const struct {
    double density, rotation, scale_x, scale_y, pivot_x, pivot_y, x, y;
  } cases[] = {
      {1, 0, 1, 1, -1, -1, 2.3, 7.6},    {2, 30, 1.5, 0.5, 7, 3, 10.25, -4},
      {3, -90, 1, 2, -1, -1, 0.4, 0.4},  {1, 180, 0.75, 0.75, 60, 0, 12, 13},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rotation);
    // The old scene is freed while its backend is still intact, and ui is cleared so that make
    // doesn't free it a second time. Only then is the backend reset.
    engine_ui_free(ui);
    ui = nullptr;
    backend = DrawBackend();
    make(draw_table(&backend));
    ASSERT_EQ(engine_ui_set_density(ui, c.density), 1);
    EngineUiHandle parent = load(doc_of(panel_component("p", 0, 0, 10, 10)));
    EngineUiHandle h = load(doc_of(panel_component("a", 20, 10, 40, 20)));
    ASSERT_EQ(engine_ui_place(ui, parent, err, 5, 6), 1) << err;
    ASSERT_EQ(engine_ui_place(ui, h, err, c.x, c.y), 1) << err;
    ASSERT_EQ(engine_ui_parent(ui, h, parent, err), 1) << err;
    // A negative pivot in the table means that the instance keeps its default one.
    if (c.pivot_x >= 0) {
      ASSERT_EQ(engine_ui_pivot(ui, h, err, c.pivot_x, c.pivot_y), 1);
    }
    YNKNode *node = &instance_of(ui, h)->transform;
    node->rotation = c.rotation;
    node->scaleX = c.scale_x;
    node->scaleY = c.scale_y;
    engine_ui_begin_frame(ui);
    ASSERT_EQ(engine_ui_draw_scene(ui, err), 1) << err;
    const EngineUiInstance *inst = instance_of(ui, h);
    std::vector<DrawCall> pictures = calls_of(backend, "picture");
    // The child is drawn after its parent, so the last picture belongs to the child's last part,
    // the one read from inst below.
    const DrawCall &drawn = pictures.back();
    const EngineUiRenderedPart &part = inst->parts[inst->part_count - 1];
    // Three pixels of the part: its corners and an inside point.
    static const double at[][2] = {{0, 0}, {0.3, 0.7}, {1, 1}};
    for (const auto &q : at) {
      double qx = (q[0] - 0.5) * part.width, qy = (q[1] - 0.5) * part.height;
      double sx, sy;
      shown_pixel(drawn, part.width, part.height, qx, qy, c.density, &sx, &sy);
      double lx, ly;
      ASSERT_EQ(engine_ui_local_point(ui, h, &lx, &ly, sx / c.density, sy / c.density), 1);
      double want_x = (part.x + part.width / 2.0 + qx) / c.density;
      double want_y = (part.y + part.height / 2.0 + qy) / c.density;
      // The tolerance is half a canvas pixel expressed in points, for example 0.25 at density 2.
      EXPECT_NEAR(lx, want_x, 0.5 / c.density);
      EXPECT_NEAR(ly, want_y, 0.5 / c.density);
    }
    double sx, sy;
    shown_pixel(drawn, part.width, part.height, 0, 0, c.density, &sx, &sy);
    EXPECT_EQ(engine_ui_hit(ui, sx / c.density, sy / c.density), h);
  }
}

// The parameter is what GetParam answers in make: 0 leaves the scene without a raster cache, 1
// gives it one.
INSTANTIATE_TEST_SUITE_P(Caches, Render, ::testing::Values(0, 1));

}  // namespace
