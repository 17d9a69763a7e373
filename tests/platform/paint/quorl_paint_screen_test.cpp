// The offscreen painter: target 0 as a private target of the wrapped painter, remade when the
// pass size changes, and forwarding of everything else.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/paint/quorl_paint.h"
#include "tests/platform/paint/paint_test_helpers.h"

namespace {

struct Screen {
  QuorlPaint *p;
  Screen() { p = quorl_paint_screen_create(quorl_paint_cpu_create(nullptr, 1, nullptr)); }
  ~Screen() { p->api->destroy(p); }
  const QuorlPaintAPI *operator->() const { return p->api; }
};

TEST(PaintScreen, CreateAndAccessors) {
  EXPECT_EQ(quorl_paint_screen_create(nullptr), nullptr);
  Screen s;
  ASSERT_NE(s.p, nullptr);
  EXPECT_STREQ(s->name, "offscreen screen");
  QuorlPaint *inner = quorl_paint_screen_inner(s.p);
  ASSERT_NE(inner, s.p);
  EXPECT_STREQ(inner->api->name, "cpu");
  EXPECT_EQ(quorl_paint_screen_inner(inner), inner);
  EXPECT_EQ(quorl_paint_screen_inner(nullptr), nullptr);
  EXPECT_EQ(quorl_paint_screen_target(s.p), 0u);
  EXPECT_EQ(quorl_paint_screen_target(inner), 0u);
  EXPECT_EQ(quorl_paint_screen_target(nullptr), 0u);
  EXPECT_EQ(s->target_v_down(s.p), 1);
}

TEST(PaintScreen, TargetZeroIsPrivateAndFollowsThePassSize) {
  Screen s;
  std::vector<uint8_t> out(4);
  EXPECT_EQ(s->read(s.p, 0, 0, 0, 1, 1, 0, 0, out.data()), 0);
  EXPECT_EQ(s->target_texture(s.p, 0), 0u);
  EXPECT_EQ(s->begin(s.p, 0, 0, 50), 0);
  EXPECT_EQ(quorl_paint_screen_target(s.p), 0u);

  ASSERT_EQ(s->begin(s.p, 0, 100, 50), 1);
  s->end(s.p);
  uint32_t first = quorl_paint_screen_target(s.p);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(s->target_texture(s.p, 0), 2u);
  ASSERT_EQ(s->begin(s.p, 0, 100, 50), 1);
  s->end(s.p);
  EXPECT_EQ(quorl_paint_screen_target(s.p), first);

  ASSERT_EQ(s->begin(s.p, 0, 100, 60), 1);
  s->end(s.p);
  uint32_t second = quorl_paint_screen_target(s.p);
  EXPECT_EQ(second, 3u);
  EXPECT_EQ(s->target_texture(s.p, first), 0u);  // the first was destroyed
  int w = 0, h = 0;
  EXPECT_EQ(s->texture_size(s.p, s->target_texture(s.p, 0), &w, &h), 1);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 60);

  s->target_destroy(s.p, 0);  // ignored
  EXPECT_EQ(quorl_paint_screen_target(s.p), second);
  EXPECT_EQ(s->target_texture(s.p, 0), 4u);
}

// begin fails while a pass is open; one asking target 0 at another size must not replace the
// private target under the open pass, so the frame drawn in it stays readable.
TEST(PaintScreen, BeginRefusedInAPassKeepsThePrivateTarget) {
  Screen s;
  ASSERT_EQ(s->begin(s.p, 0, 2, 1), 1);
  uint32_t first = quorl_paint_screen_target(s.p);
  s->clear(s.p, 0, 1, 0, 1);
  EXPECT_EQ(s->begin(s.p, 0, 3, 1), 0);
  EXPECT_EQ(s->begin(s.p, 0, 2, 1), 0);
  EXPECT_EQ(quorl_paint_screen_target(s.p), first);
  float red[4] = {1, 0, 0, 1};
  s->fill(s.p, 0, 0, 1, 1, red);
  s->end(s.p);
  std::vector<uint8_t> img = read_all(s.p, 0, 2, 1);
  ASSERT_EQ(img.size(), 8u);
  const uint8_t want[8] = {255, 0, 0, 255, 0, 255, 0, 255};
  EXPECT_EQ(std::memcmp(img.data(), want, 8), 0);
  // Once the pass has ended, the new size replaces the target as before.
  ASSERT_EQ(s->begin(s.p, 0, 3, 1), 1);
  s->end(s.p);
  EXPECT_NE(quorl_paint_screen_target(s.p), first);
  EXPECT_EQ(s->target_texture(s.p, first), 0u);
}

TEST(PaintScreen, DrawsAndReadsThroughToTheInnerPainter) {
  Screen s;
  ASSERT_EQ(s->begin(s.p, 0, 3, 2), 1);
  s->clear(s.p, 0, 0, 0, 1);
  float red[4] = {1, 0, 0, 1};
  s->fill(s.p, 2, 1, 1, 1, red);  // top right
  s->clip(s.p, 1, 0, 0, 1, 1);
  int clip[4];
  EXPECT_EQ(s->clip_read(s.p, clip), 1);
  EXPECT_EQ(clip[2], 1);
  s->end(s.p);
  std::vector<uint8_t> img = read_all(s.p, 0, 3, 2);
  ASSERT_EQ(img.size(), 24u);
  const uint8_t r[4] = {255, 0, 0, 255}, black[4] = {0, 0, 0, 255};
  EXPECT_EQ(std::memcmp(px_at(img, 3, 2, 0), r, 4), 0);
  EXPECT_EQ(std::memcmp(px_at(img, 3, 0, 1), black, 4), 0);
  // The same pixels through the private target's id, in the inner painter's BGRA order.
  std::vector<uint8_t> stored = read_all(s.p, quorl_paint_screen_target(s.p), 3, 2, 1);
  EXPECT_EQ(px_at(stored, 3, 2, 0)[2], 255);

  // Other targets and textures are the inner painter's.
  uint32_t tex = solid_texture(s.p, 1, 1, 1, 2, 3, 4);
  uint32_t t = s->target_create(s.p, 1, 1);
  EXPECT_EQ(s->begin(s.p, t, 1, 1), 1);
  QuorlPaintEffect e = pixel_effect(1, 1);
  s->effect(s.p, &e);
  s->blend(s.p, 1, 0, 1, 0);
  draw_sprites(s.p, tex, quad(0, 0, 1, 1));
  s->end(s.p);
  uint8_t px[4];
  ASSERT_EQ(s->read(s.p, t, 0, 0, 1, 1, 0, 0, px), 1);
  EXPECT_EQ(px[0], 1);
  EXPECT_EQ(px[3], 4);
  QuorlPaintStats st;
  s->stats(s.p, &st);
  EXPECT_EQ(st.draws, 2u);
  EXPECT_EQ(st.uploads, 1u);
}

}  // namespace
