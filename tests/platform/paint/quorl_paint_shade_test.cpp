// Pixel results of the shading program's effect kinds on small targets. Each case draws one
// quad over the whole target with the blend (1, 0, 1, 0), so the target holds the shaded colour
// itself, and checks pixels whose bytes the effect's rules fix (a tolerance of 1 only where the
// exact value falls on a rounding half or float rounding decides).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/paint/quorl_paint.h"
#include "platform/paint/quorl_paint_cpu_internal.h"
#include "tests/platform/paint/paint_test_helpers.h"

namespace {

// One pixel to check. The tolerance applies to each channel separately, and 0 demands the exact
// byte.
struct Expect {
  int x, y;  // column, row from the top
  uint8_t rgba[4];
  int tolerance;
};

// One row of the table below. Both callbacks are plain function pointers, so the lambdas given for
// them cannot capture anything. A null edit leaves the effect as pixel_effect made it, and a case
// may list only a few pixels of the target.
struct ShadeCase {
  const char *name;
  int w, h;
  uint32_t (*texture)(QuorlPaint *p);  // null: texture 0
  void (*edit)(QuorlPaintEffect *e);
  std::vector<Expect> expect;
};

uint32_t rgba_1x1(QuorlPaint *p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return solid_texture(p, 1, 1, r, g, b, a);
}

// A transparent black texture with one opaque white pixel at column w / 2, row h / 2. For 9 x 1
// that is pixel 4, bytes 16 to 19. With an odd size the impulse has equal room on both sides,
// which the symmetry check on the blur needs.
uint32_t impulse(QuorlPaint *p, int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
  size_t centre = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
  std::memset(&px[centre], 255, 4);
  return p->api->texture_create(p, w, h, 0, px.data());
}

// Runs one case on a painter of its own, so no state passes from one case to the next. The pixels
// are copied out before the painter is destroyed, and the caller gets tightly packed rows of
// 4-byte pixels.
std::vector<uint8_t> shade(const ShadeCase &c, int fast) {
  QuorlPaint *p = quorl_paint_cpu_create(nullptr, 0, nullptr);
  quorl_paint_cpu_set_fast(p, fast);
  uint32_t tex = c.texture ? c.texture(p) : 0;
  uint32_t t = p->api->target_create(p, c.w, c.h);
  p->api->begin(p, t, c.w, c.h);
  // The effect has to be set after begin, which leaves it all zeros; set earlier, it would be lost
  // and the quad would collapse to a point.
  QuorlPaintEffect e = pixel_effect(c.w, c.h);
  if (c.edit) c.edit(&e);
  p->api->effect(p, &e);
  p->api->blend(p, 1, 0, 1, 0);
  draw_sprites(p, tex, quad(0, 0, static_cast<float>(c.w), static_cast<float>(c.h)));
  p->api->end(p);
  std::vector<uint8_t> img = read_all(p, t, c.w, c.h);
  p->api->destroy(p);
  return img;
}

// Black to white down a picture of five rows. With a step of 0.25 the rows fall at 0, 0.25, 0.5,
// 0.75 and 1 on the ramp, so row 1 is 0.25 * 255 = 63.75, stored as 64, and the last row reaches
// the white stop exactly.
void ramp_two_stops(QuorlPaintEffect *e) {
  e->fx_kind = 6;
  e->local_grade[0] = 1;  // picture 1 x 5, no offset
  e->local_grade[1] = 5;
  e->fx_geometry[0] = 0;  // vertical
  e->fx_geometry[1] = 2;  // two stops
  e->ramp_line[0] = 0;
  e->ramp_line[1] = 0.25f;
  e->ramp_at[0] = 0;
  e->ramp_at[1] = 1;
  const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
  std::memcpy(e->ramp[0], black, sizeof black);
  std::memcpy(e->ramp[1], white, sizeof white);
}

// Each edit changes only the fields its case is about and relies on pixel_effect for the others:
// the tint case never sets tint[2], and blue stays 50. Halves round up: un-premultiplying 64 with
// alpha 128 gives 127.5, stored as 128. The solid case expects 0.5 * 255, also 128, in all four
// channels, whatever the texture's bytes are.
const ShadeCase cases[] = {
    {"texture 0 under the plain effect is opaque white", 3, 2, nullptr, nullptr,
     {{0, 0, {255, 255, 255, 255}, 0}, {2, 1, {255, 255, 255, 255}, 0}}},
    {"tint multiplies", 2, 2, [](QuorlPaint *p) { return rgba_1x1(p, 200, 100, 50, 255); },
     [](QuorlPaintEffect *e) { e->tint[0] = 0.5f; e->tint[1] = 0; e->tint[3] = 1; },
     {{1, 1, {100, 0, 50, 255}, 0}}},
    {"straight with alpha 0 gives colour 0", 1, 1, [](QuorlPaint *p) { return rgba_1x1(p, 10, 20, 30, 0); },
     [](QuorlPaintEffect *e) { e->straight = 1; }, {{0, 0, {0, 0, 0, 0}, 0}}},
    {"straight un-premultiplies", 1, 1, [](QuorlPaint *p) { return rgba_1x1(p, 64, 32, 0, 128); },
     [](QuorlPaintEffect *e) { e->straight = 1; }, {{0, 0, {128, 64, 0, 128}, 0}}},
    {"solid mixes toward white", 1, 1, [](QuorlPaint *p) { return rgba_1x1(p, 10, 20, 30, 40); },
     [](QuorlPaintEffect *e) { e->solid = 1; e->tint[0] = e->tint[1] = e->tint[2] = e->tint[3] = 0.5f; },
     {{0, 0, {128, 128, 128, 128}, 0}}},
    {"alpha texture samples as black with alpha", 2, 1,
     [](QuorlPaint *p) {
       const uint8_t a[2] = {90, 90};
       return p->api->texture_create_alpha(p, 2, 1, 0, a);
     },
     nullptr, {{0, 0, {0, 0, 0, 90}, 0}, {1, 0, {0, 0, 0, 90}, 0}}},
    {"solid fill pattern at half strength halves the colour", 2, 2,
     [](QuorlPaint *p) { return rgba_1x1(p, 200, 100, 50, 255); },
     [](QuorlPaintEffect *e) {
       e->fill_enabled = 1;
       e->fill_kind = 2;
       // The strength scales the colour only: 200, 100, 50 become 100, 50, 25 while alpha stays
       // 255.
       e->fill_band[3] = 0.5f;
     },
     {{0, 0, {100, 50, 25, 255}, 0}, {1, 1, {100, 50, 25, 255}, 0}}},
    {"checkerboard fill pattern", 4, 4, nullptr,
     [](QuorlPaintEffect *e) {
       e->fill_enabled = 1;
       e->fill_kind = 1;
       e->fill_projection[0] = 1;
       e->fill_projection[3] = 1;
       e->fill_band[2] = 0.01f;
       e->fill_band[3] = 1;
     },
     {{0, 0, {255, 255, 255, 255}, 0}, {1, 0, {0, 0, 0, 255}, 0}, {2, 3, {0, 0, 0, 255}, 0},
      {1, 1, {255, 255, 255, 255}, 0}, {3, 3, {255, 255, 255, 255}, 0}, {0, 2, {0, 0, 0, 255}, 0}}},
    {"local grade tints by luminance under its mask", 1, 1, nullptr,
     [](QuorlPaintEffect *e) {
       e->local_grade[0] = 0.5f;
       e->local_grade[1] = 1.5f;
       e->local_grade[2] = 1;
       e->local_grade[3] = 1;
       e->local_grade_color[0] = 1;
       e->local_grade_color[3] = 1;
     },
     {{0, 0, {255, 0, 0, 255}, 0}}},
    {"radial falloff", 5, 5, nullptr,
     [](QuorlPaintEffect *e) {
       e->fx_kind = 1;
       // Centre and radii are all 0.5 in texture coordinates. Pixel (2, 1) has its centre at (0.5,
       // 0.3), 0.2 from the middle, so it keeps 1 - 0.2 / 0.5 = 0.6, or 153. The corner pixel is
       // about 1.13 radii away and is held at 0.
       e->fx_geometry[0] = e->fx_geometry[1] = e->fx_geometry[2] = e->fx_geometry[3] = 0.5f;
     },
     {{2, 2, {255, 255, 255, 255}, 0}, {2, 1, {153, 153, 153, 153}, 1}, {0, 0, {0, 0, 0, 0}, 0}}},
    {"mirrored vertical falloff", 1, 4, nullptr, [](QuorlPaintEffect *e) { e->fx_kind = 2; },
     {{0, 0, {191, 191, 191, 191}, 0}, {0, 1, {64, 64, 64, 64}, 0}, {0, 2, {64, 64, 64, 64}, 0},
      {0, 3, {191, 191, 191, 191}, 0}}},
    {"horizontal blur of an impulse", 9, 1, [](QuorlPaint *p) { return impulse(p, 9, 1); },
     [](QuorlPaintEffect *e) { e->fx_kind = 3; e->fx_geometry[0] = 1.0f / 9.0f; },
     {{4, 0, {58, 58, 58, 58}, 0}, {0, 0, {4, 4, 4, 4}, 1}}},  // the far tap reaches 0.23 of the impulse
    {"vertical blur of an impulse", 1, 9, [](QuorlPaint *p) { return impulse(p, 1, 9); },
     [](QuorlPaintEffect *e) { e->fx_kind = 4; e->fx_geometry[1] = 1.0f / 9.0f; e->fx_geometry[0] = 5; },
     {{0, 4, {58, 58, 58, 58}, 0}, {0, 8, {4, 4, 4, 4}, 1}}},
    {"blur keeps a flat colour", 6, 1, [](QuorlPaint *p) { return solid_texture(p, 6, 1, 100, 60, 20, 200); },
     [](QuorlPaintEffect *e) { e->fx_kind = 3; e->fx_geometry[0] = 1.0f / 6.0f; },
     {{0, 0, {100, 60, 20, 200}, 1}, {3, 0, {100, 60, 20, 200}, 1}}},
    {"rounded box with a vertical gradient", 4, 4, nullptr,
     [](QuorlPaintEffect *e) {
       e->fx_kind = 5;
       // Half sizes of 2 fill the 4 x 4 target. The corner radius is not set, and the corner
       // pixels are expected at full coverage.
       e->fx_geometry[0] = e->fx_geometry[1] = 2;
       e->local_grade[0] = e->local_grade[1] = 4;
       // The tint is the top colour and local_grade_color the bottom one. The gradient reaches
       // both at the outer rows, so row 1 is a third of the way: 170 red and 85 blue.
       const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
       std::memcpy(e->tint, red, sizeof red);
       std::memcpy(e->local_grade_color, blue, sizeof blue);
     },
     {{0, 0, {255, 0, 0, 255}, 0}, {3, 3, {0, 0, 255, 255}, 0}, {1, 1, {170, 0, 85, 255}, 1}}},
    {"rounded box corner coverage", 4, 4, nullptr,
     [](QuorlPaintEffect *e) {
       e->fx_kind = 5;
       // With radius 2 the arc's centre is (2, 2). Pixel (0, 0) has its centre at (0.5, 0.5),
       // about 2.121 away and so 0.121 outside the arc; its coverage is 0.5 - 0.121 = 0.379, or
       // 97.
       e->fx_geometry[0] = e->fx_geometry[1] = e->fx_geometry[2] = 2;
       e->local_grade[0] = e->local_grade[1] = 4;
       // Both ends of the gradient are made red, so only coverage can change the result.
       e->local_grade_color[0] = 1;
       e->local_grade_color[3] = 1;
       e->tint[1] = e->tint[2] = 0;
     },
     {{0, 0, {97, 0, 0, 97}, 1}, {1, 1, {255, 0, 0, 255}, 0}}},
    {"coverage ramp: two stops, a quarter a row", 1, 5,
     [](QuorlPaint *p) {
       const uint8_t a = 255;
       return p->api->texture_create_alpha(p, 1, 1, 0, &a);
     },
     ramp_two_stops,
     {{0, 0, {0, 0, 0, 255}, 0}, {0, 1, {64, 64, 64, 255}, 1}, {0, 2, {128, 128, 128, 255}, 1},
      {0, 3, {191, 191, 191, 255}, 1}, {0, 4, {255, 255, 255, 255}, 0}}},
    {"coverage ramp with one stop", 1, 5,
     [](QuorlPaint *p) {
       const uint8_t a = 128;
       return p->api->texture_create_alpha(p, 1, 1, 0, &a);
     },
     [](QuorlPaintEffect *e) {
       ramp_two_stops(e);
       // The white second stop is still in the arrays, so row 3 would turn grey if the count were
       // ignored. The coverage of 128 shows in alpha alone because the one stop used is black.
       e->fx_geometry[1] = 1;
     },
     {{0, 0, {0, 0, 0, 128}, 0}, {0, 3, {0, 0, 0, 128}, 0}}},
    {"box filled with a ramp", 4, 4, nullptr,
     [](QuorlPaintEffect *e) {
       e->fx_kind = 7;
       e->fx_geometry[0] = e->fx_geometry[1] = 2;
       e->local_grade[0] = e->local_grade[1] = e->local_grade[2] = e->local_grade[3] = 4;
       // This kind takes its stop count here, since fx_geometry[1] already holds the half height.
       e->local_grade_color[1] = 1;  // one stop
       // Ramp colours are not premultiplied, but the output is: green 1 at alpha 0.5 comes out as
       // 128 in both channels.
       const float green[4] = {0, 1, 0, 0.5f};
       std::memcpy(e->ramp[0], green, sizeof green);
     },
     {{0, 0, {0, 128, 0, 128}, 0}, {3, 2, {0, 128, 0, 128}, 0}}},
};

TEST(PaintShade, EffectKindsGiveTheirPixels) {
  for (const ShadeCase &c : cases) {
    // The fast setting and the general path must both meet the same expected bytes, so a shortcut
    // cannot drift from the general arithmetic unnoticed.
    for (int fast : {1, 0}) {
      SCOPED_TRACE(testing::Message() << c.name << (fast ? "" : " (general path)"));
      std::vector<uint8_t> img = shade(c, fast);
      // Stops the test before px_at could index past a short or empty image.
      ASSERT_EQ(img.size(), static_cast<size_t>(c.w) * c.h * 4);
      for (const Expect &x : c.expect) {
        const uint8_t *got = px_at(img, c.w, x.x, x.y);
        for (int k = 0; k < 4; k++)
          EXPECT_NEAR(got[k], x.rgba[k], x.tolerance) << "pixel " << x.x << "," << x.y << " channel " << k;
      }
    }
  }
}

// The blur spreads the impulse without gaining or losing any of it. The farthest tap lies about
// 3.23 pixels out, so the impulse reaches at most 4 pixels each way, and a width of 9 catches it
// all. Each stored byte may be off by half a unit, hence the tolerance of 4 on the sum.
TEST(PaintShade, BlurWeightsSumToOne) {
  const ShadeCase c = {"impulse", 9, 1, [](QuorlPaint *p) { return impulse(p, 9, 1); },
                       [](QuorlPaintEffect *e) { e->fx_kind = 3; e->fx_geometry[0] = 1.0f / 9.0f; }, {}};
  std::vector<uint8_t> img = shade(c, 1);
  int sum = 0;
  for (int x = 0; x < 9; x++) sum += px_at(img, 9, x, 0)[3];
  EXPECT_NEAR(sum, 255, 4);  // nine roundings
  EXPECT_EQ(px_at(img, 9, 3, 0)[3], px_at(img, 9, 5, 0)[3]);  // symmetric
}

// Also relies on a new target starting as zeros, as nothing clears it here.
TEST(PaintShade, AllZeroEffectDrawsNothing) {
  QuorlPaint *p = quorl_paint_cpu_create(nullptr, 0, nullptr);
  uint32_t t = p->api->target_create(p, 4, 4);
  p->api->begin(p, t, 4, 4);
  draw_sprites(p, 0, quad(0, 0, 4, 4));  // begin left the effect all zeros: every vertex one point
  p->api->end(p);
  std::vector<uint8_t> img = read_all(p, t, 4, 4);
  for (uint8_t b : img) EXPECT_EQ(b, 0);
  p->api->destroy(p);
}

// Texture 0 is white, so the product with the vertex colours is the interpolated vertex colour
// itself.
TEST(PaintShade, ColouredVerticesMultiplyAndInterpolate) {
  QuorlPaint *p = quorl_paint_cpu_create(nullptr, 0, nullptr);
  uint32_t t = p->api->target_create(p, 2, 2);
  p->api->begin(p, t, 2, 2);
  QuorlPaintEffect e = pixel_effect(2, 2);
  p->api->effect(p, &e);
  p->api->blend(p, 1, 0, 1, 0);
  // Top corners (0.5, 0, 0, 0.5), bottom corners (0, 0, 1, 1): rows at 1/4 and 3/4 of the way.
  const float col[4][4] = {{0.5f, 0, 0, 0.5f}, {0.5f, 0, 0, 0.5f}, {0, 0, 1, 1}, {0, 0, 1, 1}};
  draw_colored(p, 0, colored_quad(0, 0, 2, 2, col));
  p->api->end(p);
  std::vector<uint8_t> img = read_all(p, t, 2, 2);
  // Row 0 is 3/4 top and 1/4 bottom: red 0.375 * 255 = 96, blue 0.25 * 255 = 64, alpha 0.625 * 255
  // = 159. Row 1 swaps the weights, giving 32, 191 and 223.
  const uint8_t top[4] = {96, 0, 64, 159}, bottom[4] = {32, 0, 191, 223};
  for (int k = 0; k < 4; k++) {
    // Colours do not vary across a row, so one pixel from each row, in opposite columns, is
    // enough.
    EXPECT_NEAR(px_at(img, 2, 0, 0)[k], top[k], 1) << k;
    EXPECT_NEAR(px_at(img, 2, 1, 1)[k], bottom[k], 1) << k;
  }
  p->api->destroy(p);
}

}  // namespace
