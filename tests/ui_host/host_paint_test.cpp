// Painting draw items: each blend as exact pixels on small targets, each kind of item (picture,
// fill, shape, edge fade, layer), clips, part rotation and transforms, the state carried between
// items, and the uv of layer quads on a painter whose targets are stored bottom up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host_support.h"

namespace {

// One scripted picture: the texture and box to draw, the blend, and an optional last change to the
// draw item. The edit is a plain function pointer, so a lambda given here can capture nothing.
struct PictureDraw {
  uint32_t texture = 0;
  float x = 0, y = 0, w = 0, h = 0;
  int blend = 0;
  void (*edit)(EngineUiDrawItem *item) = nullptr;
};

// Draw script that appends one item for each list entry. A failed ASSERT leaves only this
// callback, so the rest of the list stays undrawn while the test itself carries on to its pixel
// checks.
void draw_pictures(EngineUiHost *host, void *user) {
  auto *list = static_cast<std::vector<PictureDraw> *>(user);
  for (const PictureDraw &d : *list) {
    ASSERT_EQ(engine_ui_host_draw_texture(host, d.texture, d.x, d.y, d.w, d.h), 1);
    // The draw call has just appended its item, so the last one is this picture. The blend and the
    // edit are written straight into it because the draw call takes neither.
    EngineUiDrawItem *item = &host->items[host->item_count - 1];
    item->blend = d.blend;
    if (d.edit) d.edit(item);
  }
}

// Fixture holding a rig, the script its host runs in a frame, and the pictures that script draws.
// The script keeps a pointer to the list, so a test reassigns the list between frames and the next
// frame picks it up.
class Paint : public ::testing::Test {
 protected:
  // Called first in each test, with the target size that test needs. Tests that read the
  // recorder's calls pass recorded as 1; pixels can still be read back then, as the clip test
  // does.
  void make(int w, int h, int recorded) {
    rig_make(&rig, w, h, recorded, 0, use_script, &script);
    ASSERT_NE(rig.host, nullptr);
    script.fn = draw_pictures;
    script.user = &draws;
  }
  // The textures go through the rig's painter, so they must be destroyed before the rig is freed.
  void TearDown() override {
    for (uint32_t t : textures) rig.paint->api->texture_destroy(rig.paint, t);
    rig_free(&rig);
  }
  // Makes a one-colour texture and notes its handle for TearDown, so a test never destroys one
  // itself. The pixel buffer is freed here as soon as the texture exists.
  uint32_t texture(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    QuorlImage img = solid_picture(w, h, r, g, b, a);
    uint32_t t = rig.paint->api->texture_create(rig.paint, int32_t(w), int32_t(h), 0, img.pixels);
    free(img.pixels);
    textures.push_back(t);
    return t;
  }
  // Paints one frame at density 1 and reads the target back. A null backdrop leaves opaque black,
  // 0x000000FF, wherever nothing is painted. It uses EXPECT because ASSERT needs a function that
  // returns void.
  std::vector<uint8_t> frame(const float backdrop[4]) {
    char err[256] = "";
    EXPECT_EQ(engine_ui_host_frame(rig.host, backdrop, err, rig.width, rig.height, 1.0), 1) << err;
    return rig_pixels(&rig);
  }
  HostRig rig;
  DrawScript script;
  std::vector<PictureDraw> draws;
  std::vector<uint32_t> textures;
};

// Colours are premultiplied and the expected pixel reads RGBA from the high byte. Half-alpha red
// {128, 0, 0, 128} over opaque blue gives red 128, blue 255 * 127 / 255 = 127 and alpha 128 + 127
// = 255, so 0x80007FFF. Multiply gives 200 * 1, 100 * 0, 50 * 1, so 0xC80032FF. Add gives 10 + 0,
// 100 + 100, 50 + 0, so 0x0AC832FF. Screen leaves a channel alone where the picture is 0 and
// saturates it where the picture is 255.
TEST_F(Paint, EachBlendAsExactPixels) {
  static const struct {
    const char *name;
    float backdrop[4];
    uint8_t src[4];
    int blend;
    uint32_t expected;
  } cases[] = {
      {"normal at half alpha", {0, 0, 1, 1}, {128, 0, 0, 128}, 0, 0x80007FFF},
      {"multiply over opaque darkens", {200 / 255.f, 100 / 255.f, 50 / 255.f, 1}, {255, 0, 255, 255}, 1, 0xC80032FF},
      {"multiply over transparent shows the picture", {0, 0, 0, 0}, {255, 0, 255, 255}, 1, 0xFF00FFFF},
      {"screen", {10 / 255.f, 100 / 255.f, 50 / 255.f, 1}, {255, 0, 0, 255}, 2, 0xFF6432FF},
      {"add", {10 / 255.f, 100 / 255.f, 50 / 255.f, 1}, {0, 100, 0, 255}, 3, 0x0AC832FF},
      {"an unknown blend is normal", {0, 0, 1, 1}, {128, 0, 0, 128}, 7, 0x80007FFF},
  };
  make(4, 4, 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The 2 x 2 picture at (1, 1) covers pixels 1 and 2 both ways. The checks at (1, 1) and (2, 2)
    // are therefore its opposite corners, and (0, 0) lies outside it.
    draws = {{texture(2, 2, c.src[0], c.src[1], c.src[2], c.src[3]), 1, 1, 2, 2, c.blend}};
    std::vector<uint8_t> px = frame(c.backdrop);
    EXPECT_EQ(pixel_at(px, 4, 1, 1), c.expected);
    EXPECT_EQ(pixel_at(px, 4, 2, 2), c.expected);
    // Outside the picture the backdrop stays.
    uint8_t b[4];
    // The half rounds to the nearest byte. Without it a value such as 200 / 255 could come back a
    // hair under 200 and be cut to 199.
    for (int i = 0; i < 4; i++) b[i] = uint8_t(c.backdrop[i] * 255.f + 0.5f);
    // The first byte is widened before its shift because a value of 128 or more moved up by 24
    // bits does not fit a signed int.
    EXPECT_EQ(pixel_at(px, 4, 0, 0), (uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
  }
}

TEST_F(Paint, TheBlendFactorsAreThePairsOfEachMode) {
  static const struct {
    const char *name;
    int blend;
    // Each inner list is the four arguments of one blend call. The lists that are not empty end
    // with the opening set again, so the item after a multiply, screen or add starts from normal.
    std::vector<std::vector<uint32_t>> set;  // blends set in order after the opening normal
  } cases[] = {
      {"normal sets nothing more", 0, {}},
      {"multiply draws again behind", 1, {{774, 771, 0, 1}, {773, 1, 1, 771}, {1, 771, 1, 771}}},
      {"screen", 2, {{1, 769, 1, 771}, {1, 771, 1, 771}}},
      {"add", 3, {{1, 1, 1, 771}, {1, 771, 1, 771}}},
  };
  make(4, 4, 1);
  uint32_t t = texture(2, 2, 255, 0, 0, 255);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    draws = {{t, 0, 0, 2, 2, c.blend}};
    // Texture creation and the previous case also went through the recorder, so its list is
    // emptied to leave only this frame's calls.
    rig.recorder->calls.clear();
    frame(nullptr);
    std::vector<PaintCall> blends = calls_of(rig.recorder, "blend");
    // The extra one is the normal blend set at the opening of the frame. Multiply, with three sets
    // of its own, therefore makes four blend calls, and a normal picture makes one.
    ASSERT_EQ(blends.size(), c.set.size() + 1);
    EXPECT_EQ(std::vector<uint32_t>(blends[0].args, blends[0].args + 4),
              (std::vector<uint32_t>{1, 771, 1, 771}));
    for (size_t i = 0; i < c.set.size(); i++) {
      EXPECT_EQ(std::vector<uint32_t>(blends[i + 1].args, blends[i + 1].args + 4), c.set[i]);
    }
    // Multiply needs a second draw of the same picture. Multiplying alone would leave nothing over
    // a transparent backdrop, where the pixel test expects the picture itself.
    EXPECT_EQ(calls_of(rig.recorder, "draw").size(), c.blend == 1 ? 2u : 1u);
  }
}

// A quarter-opacity picture is painted first so that an opacity left over from it would show in
// the fill that follows. The fill then carries a transform and an opacity of its own, and must
// ignore both.
TEST_F(Paint, AFillKeepsItsColourWhateverTheTransformOrOpacity) {
  make(4, 4, 0);
  uint32_t t = texture(1, 1, 0, 0, 255, 255);
  draws = {{t, 3, 3, 1, 1, 0, [](EngineUiDrawItem *item) {
              item->transformed = 1;
              item->alpha = 0.25f;
              // The scale is written out beside the opacity so that the picture keeps its size of
              // one pixel.
              item->scale_x = item->scale_y = 1;
            }}};
  script.fn = [](EngineUiHost *host, void *user) {
    // The user pointer is still the fixture's picture list, set in make, so the shared script can
    // draw the picture before the fill is appended.
    draw_pictures(host, user);
    // A fill under a transform it must not take, after a picture at a quarter opacity.
    EngineUiDrawItem *fill = engine_ui_host_append(host);
    fill->x = 0, fill->y = 0, fill->width = 2, fill->height = 2;
    fill->colour[0] = 0, fill->colour[1] = 1, fill->colour[2] = 0, fill->colour[3] = 1;
    fill->transformed = 1;
    fill->alpha = 0.5f;
    fill->offset_x = 2;
    // Were the transform taken, the 2 x 2 box would grow to 6 x 6 about its centre (1, 1) and move
    // right by 2, covering x 0 to 6 and y -2 to 4. Pixel (2, 2) would then be green, so finding it
    // black shows the transform was ignored. Full green at (0, 0) shows the same for the opacity
    // of 0.5.
    fill->scale_x = fill->scale_y = 3;
  };
  std::vector<uint8_t> px = frame(nullptr);
  EXPECT_EQ(pixel_at(px, 4, 0, 0), 0x00FF00FFu);
  EXPECT_EQ(pixel_at(px, 4, 1, 1), 0x00FF00FFu);
  EXPECT_EQ(pixel_at(px, 4, 2, 2), 0x000000FFu);
  // 255 * 0.25 is 63.75, which rounds to 0x40.
  EXPECT_EQ(pixel_at(px, 4, 3, 3), 0x000040FFu);  // the picture at a quarter
}

TEST_F(Paint, PartRotationTurnsAboutTheOriginAndATransformScalesAboutTheCentre) {
  static const struct {
    const char *name;
    void (*edit)(EngineUiDrawItem *item);
    float x, y, w, h;
    int inside[2][2];  // two pixels painted
    int outside[2][2]; // two pixels left
  } cases[] = {
      {"a 4 x 2 turned by 90 about its centre stands 2 x 4",
       [](EngineUiDrawItem *item) {
         // The origin is measured from the item's own corner, so the turn is about (2 + 2, 3 + 1)
         // = (4, 4). The box x 2 to 6, y 3 to 5 becomes x 3 to 5, y 2 to 6. Both outside pixels
         // lie in the unturned box, so a rotation that was ignored would paint them.
         item->part_rotation = 90;
         item->origin_x = 2;
         item->origin_y = 1;
       },
       2, 3, 4, 2, {{3, 2}, {4, 5}}, {{2, 3}, {5, 4}}},
      {"scale 2 about the centre, moved by the offset",
       [](EngineUiDrawItem *item) {
         // The centre is (3, 3), so doubling gives 1 to 5 both ways, and the offset moves x to 2
         // to 6. Pixel (1, 1) would be painted if the offset were dropped. The offset is not
         // doubled with the scale.
         item->transformed = 1;
         item->scale_x = item->scale_y = 2;
         item->alpha = 1;
         item->offset_x = 1;
       },
       2, 2, 2, 2, {{2, 1}, {5, 4}}, {{1, 1}, {6, 4}}},
  };
  make(8, 8, 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    draws = {{texture(uint32_t(c.w), uint32_t(c.h), 255, 255, 255, 255), c.x, c.y, c.w, c.h, 0,
              c.edit}};
    std::vector<uint8_t> px = frame(nullptr);
    for (const auto &p : c.inside) EXPECT_EQ(pixel_at(px, 8, p[0], p[1]), 0xFFFFFFFFu) << p[0] << "," << p[1];
    for (const auto &p : c.outside) EXPECT_EQ(pixel_at(px, 8, p[0], p[1]), 0x000000FFu) << p[0] << "," << p[1];
  }
}

TEST_F(Paint, ShapesAndEdgeFadesPaintThroughTheWhiteTexture) {
  make(4, 4, 0);
  script.fn = [](EngineUiHost *host, void *) {
    EngineUiDrawItem *shape = engine_ui_host_append(host);
    shape->shape = 1;
    shape->x = 0, shape->y = 0, shape->width = 2, shape->height = 4;
    shape->shape_width = 2, shape->shape_height = 4;
    float red[4] = {1, 0, 0, 1};
    memcpy(shape->colour, red, sizeof red);
    // Both colours are the same red, so the expected pixels do not depend on how the shape mixes
    // them.
    memcpy(shape->colour2, red, sizeof red);
    EngineUiDrawItem *fade = engine_ui_host_append(host);
    fade->fade = 1;
    fade->fade_horizontal = 1;
    // The fade starts where the shape ends, at x 2, so the two share no pixel and each can be
    // checked alone.
    fade->x = 2, fade->y = 0, fade->width = 2, fade->height = 4;
    float white[4] = {1, 1, 1, 1};
    memcpy(fade->colour, white, sizeof white);  // along the left edge; transparent on the right
  };
  std::vector<uint8_t> px = frame(nullptr);
  EXPECT_EQ(pixel_at(px, 4, 0, 1), 0xFF0000FFu);
  EXPECT_EQ(pixel_at(px, 4, 1, 2), 0xFF0000FFu);
  // Pixel centres at a quarter and three quarters of the fade: 0.75 and 0.25 of white.
  EXPECT_EQ(pixel_at(px, 4, 2, 1), 0xBFBFBFFFu);
  // 255 * 0.75 = 191.25 rounds down to 0xBF, and 255 * 0.25 = 63.75 rounds up to 0x40. All three
  // colour channels fall together while the black backdrop keeps the alpha at 255.
  EXPECT_EQ(pixel_at(px, 4, 3, 1), 0x404040FFu);
  // Neither item brings a texture of its own, so painting them must have left the host with its
  // white one.
  EXPECT_NE(rig.host->white_texture, 0u);
}

TEST_F(Paint, AClipOutsideTheTargetPaintsNothingAndAClipInsideCuts) {
  make(4, 4, 1);
  uint32_t t = texture(4, 4, 255, 255, 255, 255);
  draws = {{t, 0, 0, 4, 4, 0, [](EngineUiDrawItem *item) {
              item->clipped = 1;
              // The clip is x, y, width, height with y down. It starts at x 10 in a target 4 wide,
              // so the visible part is empty, and the item must be dropped before any draw call is
              // made.
              item->clip[0] = 10, item->clip[1] = 0, item->clip[2] = 4, item->clip[3] = 4;
            }}};
  rig.recorder->calls.clear();
  std::vector<uint8_t> px = frame(nullptr);
  EXPECT_TRUE(calls_of(rig.recorder, "draw").empty());
  EXPECT_EQ(pixel_at(px, 4, 1, 1), 0x000000FFu);

  // Only the edit is replaced. The script reads the same list again in the next frame, so the
  // picture itself stays as it was.
  draws[0].edit = [](EngineUiDrawItem *item) {
    item->clipped = 1;
    item->clip[0] = 1, item->clip[1] = 0, item->clip[2] = 2, item->clip[3] = 1;  // top row
  };
  rig.recorder->calls.clear();
  px = frame(nullptr);
  std::vector<PaintCall> clips = calls_of(rig.recorder, "clip");
  // Only the first clip call is compared. The host's y runs down and the painter's runs up, so a
  // clip at y 0 and 1 high in a 4-high target starts at 4 - (0 + 1) = 3.
  ASSERT_GE(clips.size(), 1u);
  // In painter coordinates the top row is y 3.
  EXPECT_EQ(std::vector<int32_t>(clips[0].rect, clips[0].rect + 4), (std::vector<int32_t>{1, 3, 2, 1}));
  EXPECT_EQ(pixel_at(px, 4, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(pixel_at(px, 4, 2, 0), 0xFFFFFFFFu);
  EXPECT_EQ(pixel_at(px, 4, 0, 0), 0x000000FFu);
  EXPECT_EQ(pixel_at(px, 4, 1, 1), 0x000000FFu);
}

TEST_F(Paint, EqualOpacitiesShareOneEffectAndAShapeForcesItAgain) {
  make(4, 4, 1);
  uint32_t t = texture(1, 1, 255, 255, 255, 255);
  // Used for both pictures so that their effects are equal, which is the condition for sharing
  // one.
  auto half = [](EngineUiDrawItem *item) {
    item->transformed = 1;
    item->alpha = 0.5f;
    item->scale_x = item->scale_y = 1;
  };
  draws = {{t, 0, 0, 1, 1, 0, half}, {t, 1, 0, 1, 1, 0, half}};
  rig.recorder->calls.clear();
  frame(nullptr);
  // One effect at the start of the call, one for the opacity of both pictures.
  std::vector<PaintCall> effects = calls_of(rig.recorder, "effect");
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_FLOAT_EQ(effects[1].effect.tint[3], 0.5f);

  script.fn = [](EngineUiHost *host, void *user) {
    auto *list = static_cast<std::vector<PictureDraw> *>(user);
    draw_pictures(host, user);
    EngineUiDrawItem *shape = engine_ui_host_append(host);
    shape->shape = 1;
    shape->width = shape->height = shape->shape_width = shape->shape_height = 1;
    shape->colour[3] = 1;
    // A copy of the second entry alone, so that the shared script appends one more half-opacity
    // picture after the shape. The local list only has to last for this call.
    std::vector<PictureDraw> again = {(*list)[1]};
    draw_pictures(host, &again);
  };
  rig.recorder->calls.clear();
  frame(nullptr);
  effects = calls_of(rig.recorder, "effect");
  ASSERT_EQ(effects.size(), 4u);  // start, opacity, the shape's, the opacity again
  EXPECT_FLOAT_EQ(effects[2].effect.fx_kind, 5.0f);
  // The opacity reaches the colour channels of the tint as well as its alpha, because the colours
  // are premultiplied. The shape replaced the effect in between, so an opacity equal to the
  // earlier one still has to be sent again.
  EXPECT_FLOAT_EQ(effects[3].effect.tint[0], 0.5f);
  EXPECT_FLOAT_EQ(effects[3].effect.fx_kind, 0.0f);
}

// The layer is opened, drawn into and closed within one script. Its target is then painted into
// the frame as a single picture at half alpha.
TEST_F(Paint, ALayerIsPaintedThroughItsTargetAtItsAlpha) {
  make(4, 4, 0);
  uint32_t t = texture(2, 2, 255, 0, 0, 255);
  // The script now takes a texture handle instead of the picture list. It is held by address, so
  // the variable must outlive the frame.
  script.user = &t;
  script.fn = [](EngineUiHost *host, void *user) {
    const EngineUiBackend *b = backend_of(host);
    ASSERT_EQ(b->layer(host, 1, 0, 0.5f), 1);
    engine_ui_host_draw_texture(host, *static_cast<uint32_t *>(user), 1, 1, 2, 2);
    ASSERT_EQ(b->layer(host, 0, 0, 0.5f), 1);
  };
  // A transparent backdrop rather than the default opaque black, so that the layer's alpha can be
  // seen in the result.
  float clear[4] = {0, 0, 0, 0};
  std::vector<uint8_t> px = frame(clear);
  // The item made by opening the layer comes first. Its box is the bounds of what was drawn
  // inside, the 2 x 2 picture at (1, 1), and not the whole frame.
  EXPECT_EQ(rig.host->items[0].layer_slot, 0);
  EXPECT_EQ(std::vector<int32_t>(rig.host->items[0].layer_box, rig.host->items[0].layer_box + 4),
            (std::vector<int32_t>{1, 1, 2, 2}));
  // The target is 256 wide although the content is only 2 wide, so the layer fills just a corner
  // of it.
  EXPECT_EQ(rig.host->layer_widths[0], 256);
  // 255 * 0.5 = 127.5 rounds to 0x80 in red and in alpha alike.
  EXPECT_EQ(pixel_at(px, 4, 1, 1), 0x80000080u);
  EXPECT_EQ(pixel_at(px, 4, 2, 2), 0x80000080u);
  EXPECT_EQ(pixel_at(px, 4, 0, 0), 0x00000000u);
}

// The layer's content is 2 high in a target of 256. Stored top down, the quad samples v from 0 to
// 2 / 256 = 0.0078125; stored bottom up, the same rows lie at the far end, from 1 down to
// 0.9921875.
TEST_F(Paint, LayerUvRunsUpWhenTargetsAreStoredBottomUp) {
  static const struct {
    const char *name;
    int v_down;
    float v_top, v_bottom;  // of the quad's top and bottom corners
  } cases[] = {
      {"stored top down", 1, 0.0f, 2.0f / 256},
      {"stored bottom up", 0, 1.0f, 1.0f - 2.0f / 256},
  };
  make(4, 4, 1);
  uint32_t t = texture(2, 2, 255, 0, 0, 255);
  script.user = &t;
  script.fn = [](EngineUiHost *host, void *user) {
    const EngineUiBackend *b = backend_of(host);
    b->layer(host, 1, 0, 1.0f);
    engine_ui_host_draw_texture(host, *static_cast<uint32_t *>(user), 1, 1, 2, 2);
    b->layer(host, 0, 0, 1.0f);
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The flag changes on a live painter between frames, so the host has to follow its present
    // value and not one kept from an earlier frame.
    rig.recorder->v_down = c.v_down;
    rig.recorder->calls.clear();
    frame(nullptr);
    std::vector<PaintCall> draws_made = calls_of(rig.recorder, "draw");
    ASSERT_EQ(draws_made.size(), 2u);  // into the layer target, then the layer into the frame
    const std::vector<float> &v = draws_made[1].vertices;
    // Vertex order: corners 3, 2, 1, 3, 1, 0; corner 3 is the bottom left, 0 the top left.
    EXPECT_FLOAT_EQ(v[0 * 4 + 3], c.v_bottom);
    EXPECT_FLOAT_EQ(v[5 * 4 + 3], c.v_top);
    EXPECT_FLOAT_EQ(v[5 * 4 + 0], 1.0f);
    EXPECT_FLOAT_EQ(v[5 * 4 + 1], 3.0f);  // top left (1, 1) with y up in a 4-high target
    EXPECT_FLOAT_EQ(v[5 * 4 + 2], 0.0f);
  }
}

TEST_F(Paint, InkedPicturesAndShapesCarryTheRamp) {
  make(4, 4, 1);
  uint32_t t = texture(2, 2, 0, 0, 0, 255);
  draws = {{t, 0, 0, 2, 2, 0, [](EngineUiDrawItem *item) {
              item->inked = 1;
              item->ink.kind = 2;
              item->ink.stop_count = 2;
              item->ink.offset[0] = 3;
              item->ink.stop_offsets[1] = 1;
              // Stop colours are stored four floats to a stop, so index 4 is the first channel of
              // the second stop and arrives as ramp[1][0].
              item->ink.stop_colours[4] = 1;
            }}};
  rig.recorder->calls.clear();
  frame(nullptr);
  std::vector<PaintCall> effects = calls_of(rig.recorder, "effect");
  ASSERT_EQ(effects.size(), 2u);
  const QuorlPaintEffect &e = effects[1].effect;
  // An inked picture and an inked shape use different effect kinds, 6 here and 7 below, and put
  // the ink's numbers in different fields. The shape needs fx_geometry for its own half sizes.
  EXPECT_FLOAT_EQ(e.fx_kind, 6);
  EXPECT_FLOAT_EQ(e.fx_geometry[0], 1);
  EXPECT_FLOAT_EQ(e.fx_geometry[1], 2);
  EXPECT_FLOAT_EQ(e.local_grade[0], 2);
  EXPECT_FLOAT_EQ(e.local_grade[2], 3);
  EXPECT_FLOAT_EQ(e.ramp_at[1], 1);
  EXPECT_FLOAT_EQ(e.ramp[1][0], 1);
  EXPECT_FLOAT_EQ(e.tint[3], 1);

  // An inked shape at half alpha and scale (2, -3), painted at density 2.
  script.fn = [](EngineUiHost *host, void *) {
    EngineUiDrawItem *shape = engine_ui_host_append(host);
    shape->shape = 1;
    // The box is 3 wide but the shape only 2.5, so the checks below can tell which of the two
    // widths each field is made from.
    shape->width = 3, shape->height = 2, shape->shape_width = 2.5f, shape->shape_height = 2;
    shape->radius = 1;
    shape->transformed = 1;
    shape->alpha = 0.5f;
    shape->scale_x = 2, shape->scale_y = -3;
    shape->inked = 1;
    shape->ink.kind = 1;
    shape->ink.stop_count = 3;
    shape->ink.line[2] = 7;
  };
  rig.recorder->calls.clear();
  char err[256] = "";
  // Calls the host directly because the fixture's frame paints at density 1. A size of 2 x 2 at
  // density 2 still covers the rig's 4 x 4 pixels.
  ASSERT_EQ(engine_ui_host_frame(rig.host, nullptr, err, 2, 2, 2.0), 1) << err;
  effects = calls_of(rig.recorder, "effect");
  ASSERT_EQ(effects.size(), 2u);
  const QuorlPaintEffect &k = effects[1].effect;
  EXPECT_FLOAT_EQ(k.fx_kind, 7);
  EXPECT_FLOAT_EQ(k.fx_geometry[0], 2.5f * 0.5f * 2);  // residual scale 1 at density 2
  // The half height uses the size of the scale without its sign: 2 * 0.5 * 3 = 3. A mirrored shape
  // must not get a negative extent.
  EXPECT_FLOAT_EQ(k.fx_geometry[1], 2 * 0.5f * 3);
  EXPECT_FLOAT_EQ(k.fx_geometry[2], 1 * 2);  // the smaller of |2| and |-3|
  // These two come from the item's box and not from the shape inside it: 3 * 2 = 6 across and 2 *
  // 3 = 6 down.
  EXPECT_FLOAT_EQ(k.local_grade[0], 3 * 2);
  EXPECT_FLOAT_EQ(k.local_grade[1], 2 * 3);
  EXPECT_FLOAT_EQ(k.local_grade[2], 3);
  EXPECT_FLOAT_EQ(k.local_grade_color[0], 0);
  EXPECT_FLOAT_EQ(k.local_grade_color[1], 3);
  EXPECT_FLOAT_EQ(k.ramp_line[2], 7);
  EXPECT_FLOAT_EQ(k.tint[0], 0.5f);
  EXPECT_FLOAT_EQ(k.tint[3], 0.5f);
}

}  // namespace
