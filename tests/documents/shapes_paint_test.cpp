// The hand-painted pass and the blits: refusals, exact bytes of the blur, the mottle and every
// blend mode, turning, and the premultiplied check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "documents/quorl_ui_shapes_internal.h"
#include "shapes_support.h"

TEST(HandPaint, RefusalsLeaveThePicture) {
  static const char *const cases[] = {
      "[]", "{\"seed\":65536}", "{\"seed\":2.5}", "{\"pigment\":0.2}", "{\"radius\":-1}", "{\"blur\":1}",
      "{\"radius\":1,\"radius\":1}", "{\"soften\":\"0.5\"}", "{\"soften\":1.01}", "{\"radius\":null}",
  };
  for (const char *c : cases) {
    SCOPED_TRACE(c);
    ShapesJson j = shapes_json(c);
    ShapesPicture p(2, 2);
    p.fill(10, 20, 30, 40);
    uint8_t *before = p.img.pixels;
    EXPECT_EQ(qu_postprocess(&p.img, j.get(), 1), 0);
    EXPECT_EQ(p.img.pixels, before);
    EXPECT_EQ(p.px(1, 1), shapes_rgba(10, 20, 30, 40));
  }
}

TEST(HandPaint, NothingToDo) {
  static const char *const cases[] = {"{\"radius\":0,\"pigment\":0}", "{\"soften\":0,\"pigment\":0}"};
  for (const char *c : cases) {
    SCOPED_TRACE(c);
    ShapesJson j = shapes_json(c);
    ShapesPicture p(2, 2);
    p.fill(10, 20, 30, 40);
    uint8_t *before = p.img.pixels;
    EXPECT_EQ(qu_postprocess(&p.img, j.get(), 1), 1);
    EXPECT_EQ(p.img.pixels, before);
  }
  ShapesPicture p(1, 1);
  EXPECT_EQ(qu_postprocess(&p.img, nullptr, 1), 1);
}

// The blur alone (soften 1, no pigment), with taps landing on whole pixels: a binomial 3 x 3.
TEST(HandPaint, BlurBytes) {
  ShapesJson j = shapes_json("{\"radius\":1,\"soften\":1,\"pigment\":0}");
  ShapesPicture p(3, 3);
  p.set(1, 1, 160, 80, 0, 160);
  ASSERT_EQ(qu_postprocess(&p.img, j.get(), 1), 1);
  EXPECT_EQ(p.px(1, 1), shapes_rgba(40, 20, 0, 40));
  EXPECT_EQ(p.px(0, 1), shapes_rgba(20, 10, 0, 20));
  EXPECT_EQ(p.px(0, 0), shapes_rgba(10, 5, 0, 10));
}

// Taps half a pixel away are bilinear halves, outside counting 0. Across: at x = 1 the taps
// see 100, 200, 100 (weights 1/4 1/2 1/4: 150); down, both side rows hold half: x 0.75.
// 150 x 0.75 = 112.5 rounds away from zero to 113; at x = 0: 25 x 0.75 = 18.75 -> 19.
TEST(HandPaint, HalfPixelTapsAndTheRoundingTie) {
  ShapesJson j = shapes_json("{\"radius\":0.5,\"soften\":1,\"pigment\":0}");
  ShapesPicture p(3, 1);
  p.set(1, 0, 200, 200, 200, 200);
  ASSERT_EQ(qu_postprocess(&p.img, j.get(), 1), 1);
  EXPECT_EQ(p.px(1, 0), shapes_rgba(113, 113, 113, 113));
  EXPECT_EQ(p.px(0, 0), shapes_rgba(19, 19, 19, 19));
  EXPECT_EQ(p.px(2, 0), shapes_rgba(19, 19, 19, 19));
}

// The mottle alone (soften 0), factors worked out apart from the code from the lattice hash.
TEST(HandPaint, MottleBytes) {
  static const struct {
    const char *name;
    const char *paint;
    double density;
    uint32_t w;
    std::vector<uint8_t> in;
    std::vector<std::vector<uint8_t>> out;
  } cases[] = {
      // Seed 0, pigment 0.1, density 1: F = 0.91506; 200 -> 183.01, 100 -> 91.51 -> 92.
      {"seed 0", "{\"soften\":0,\"pigment\":0.1,\"seed\":0}", 1, 1, {200, 100, 0, 200}, {{183, 92, 0, 200}}},
      // Seed 7, pigment 0.15, density 2 (cells 6 pixels): F = 0.98332 then 0.96864; a colour
      // of 255 over alpha 255 would round to 251 and 247.
      {"seed 7 at density 2", "{\"soften\":0,\"pigment\":0.15,\"seed\":7}", 2, 2, {100, 255, 0, 255},
       {{98, 251, 0, 255}, {97, 247, 0, 255}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesJson j = shapes_json(c.paint);
    ShapesPicture p(c.w, 1);
    for (uint32_t x = 0; x < c.w; x++) p.set(x, 0, c.in[0], c.in[1], c.in[2], c.in[3]);
    ASSERT_EQ(qu_postprocess(&p.img, j.get(), c.density), 1);
    for (uint32_t x = 0; x < c.w; x++) EXPECT_EQ(p.px(x, 0), c.out[x]) << x;
  }
}

TEST(HandPaint, DefaultsAreDeterministicAndStayPremultiplied) {
  ShapesJson j = shapes_json("{}");
  auto run = [&] {
    ShapesPicture p(24, 16);
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t x = 0; x < 24; x++) {
        uint8_t a = (uint8_t)(x * 10 + y);
        p.set(x, y, a, (uint8_t)(a / 2), (uint8_t)(x < 12 ? a : 0), a);
      }
    EXPECT_EQ(qu_postprocess(&p.img, j.get(), 2), 1);
    EXPECT_TRUE(qu_picture_premultiplied(&p.img));
    return std::vector<uint8_t>(p.img.pixels, p.img.pixels + p.img.stride * 16);
  };
  std::vector<uint8_t> a = run();
  EXPECT_EQ(a, run());
  ShapesPicture clear(5, 5);
  ASSERT_EQ(qu_postprocess(&clear.img, j.get(), 1), 1);
  for (uint32_t y = 0; y < 5; y++)
    for (uint32_t x = 0; x < 5; x++) EXPECT_EQ(clear.px(x, y), shapes_rgba(0, 0, 0, 0));
}

TEST(Blit, SourceOverBytes) {
  static const struct {
    const char *name;
    std::vector<uint8_t> src, dst, out;
  } cases[] = {
      {"opaque copies", {1, 2, 3, 255}, {9, 9, 9, 9}, {1, 2, 3, 255}},
      {"all zero leaves", {0, 0, 0, 0}, {9, 9, 9, 9}, {9, 9, 9, 9}},
      // 64 + (127 x 0 + 127) / 255 = 64; 0 + (127 x 255 + 127) / 255 = 127; 128 + 127 = 255.
      {"half over blue", {64, 0, 0, 128}, {0, 0, 255, 255}, {64, 0, 127, 255}},
      {"over transparent", {30, 20, 10, 40}, {0, 0, 0, 0}, {30, 20, 10, 40}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesPicture s(1, 1), d(1, 1);
    s.set(0, 0, c.src[0], c.src[1], c.src[2], c.src[3]);
    d.set(0, 0, c.dst[0], c.dst[1], c.dst[2], c.dst[3]);
    blit(&d.img, &s.img, 0, 0);
    EXPECT_EQ(d.px(0, 0), c.out);
  }
}

TEST(Blit, ClipsToTheTarget) {
  ShapesPicture s(3, 3), d(2, 2, 4, 8);
  s.fill(5, 5, 5, 255);
  blit(&d.img, &s.img, -2, 1);
  EXPECT_EQ(d.px(0, 1), shapes_rgba(5, 5, 5, 255));
  EXPECT_EQ(d.px(1, 1), shapes_rgba(0, 0, 0, 0));
  EXPECT_EQ(d.px(0, 0), shapes_rgba(0, 0, 0, 0));
  blit(&d.img, &s.img, 5, 5);  // wholly outside
  blit(&d.img, &s.img, -5, -5);
  EXPECT_EQ(d.px(1, 0), shapes_rgba(0, 0, 0, 0));
  // Cut on the right and at the top: only the source's bottom-left pixel lands, at (1, 0).
  ShapesPicture e(2, 2), f(2, 2);
  s.set(0, 2, 7, 7, 7, 255);
  blit(&e.img, &s.img, 1, -2);
  blit_blend(&f.img, &s.img, 1, -2, 3);
  for (ShapesPicture *p : {&e, &f}) {
    EXPECT_EQ(p->px(1, 0), shapes_rgba(7, 7, 7, 255));
    EXPECT_EQ(p->px(0, 0), shapes_rgba(0, 0, 0, 0));
    EXPECT_EQ(p->px(0, 1), shapes_rgba(0, 0, 0, 0));
    EXPECT_EQ(p->px(1, 1), shapes_rgba(0, 0, 0, 0));
  }
}

TEST(BlitBlend, ModeBytes) {
  static const struct {
    const char *name;
    int mode;
    std::vector<uint8_t> src, dst, out;
  } cases[] = {
      {"multiply over transparent keeps the source", 1, {100, 50, 0, 200}, {0, 0, 0, 0}, {100, 50, 0, 200}},
      // (100 (255 - 255 + 128) + 0 + 127) / 255 = 50.7 -> 50; alpha 255.
      {"multiply over grey", 1, {100, 255, 0, 255}, {128, 128, 128, 255}, {50, 128, 0, 255}},
      {"screen over white stays white", 2, {100, 50, 0, 200}, {255, 255, 255, 255}, {255, 255, 255, 255}},
      // 100 + 100 - (10000 + 127) / 255 = 161.
      {"screen", 2, {100, 0, 0, 255}, {100, 0, 0, 255}, {161, 0, 0, 255}},
      {"add caps at 255", 3, {200, 200, 200, 255}, {100, 0, 200, 255}, {255, 200, 255, 255}},
      // Alpha 128 + (127 x 128 + 127) / 255 = 192: the colours 256 are held to 192, not 255.
      {"add keeps colours within the alpha", 3, {128, 128, 0, 128}, {128, 0, 0, 128}, {192, 128, 0, 192}},
      {"any other mode adds", 0, {10, 0, 0, 10}, {10, 0, 0, 10}, {20, 0, 0, 20}},
      {"an empty source pixel is skipped", 1, {0, 0, 0, 0}, {128, 64, 0, 128}, {128, 64, 0, 128}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesPicture s(1, 1), d(1, 1);
    s.set(0, 0, c.src[0], c.src[1], c.src[2], c.src[3]);
    d.set(0, 0, c.dst[0], c.dst[1], c.dst[2], c.dst[3]);
    blit_blend(&d.img, &s.img, 0, 0, c.mode);
    EXPECT_EQ(d.px(0, 0), c.out);
  }
}

TEST(BlitBlend, AddedGroupBlitsWithoutWrapping) {
  // A group drawn with add, then placed source-over: colours within alpha never wrap.
  ShapesPicture group(1, 1), canvas(1, 1), src(1, 1);
  group.set(0, 0, 128, 128, 128, 128);
  src.set(0, 0, 128, 128, 128, 128);
  blit_blend(&group.img, &src.img, 0, 0, 3);
  ASSERT_TRUE(qu_picture_premultiplied(&group.img));
  canvas.set(0, 0, 200, 200, 200, 255);
  blit(&canvas.img, &group.img, 0, 0);
  // 192 + (63 x 200 + 127) / 255 = 192 + 49.
  EXPECT_EQ(canvas.px(0, 0), shapes_rgba(241, 241, 241, 255));
}

TEST(BlitTurn, QuarterTurnAboutTheCentre) {
  ShapesPicture s(2, 2), d(2, 2);
  s.set(0, 0, 10, 0, 0, 255);  // A
  s.set(1, 0, 20, 0, 0, 255);  // B
  s.set(0, 1, 30, 0, 0, 255);  // C
  s.set(1, 1, 40, 0, 0, 255);  // D
  blit_turn(&d.img, &s.img, 0, 0, 90, 1, 1);
  // Clockwise on the canvas (y down): C A over D B.
  EXPECT_EQ(d.px(0, 0)[0], 30);
  EXPECT_EQ(d.px(1, 0)[0], 10);
  EXPECT_EQ(d.px(0, 1)[0], 40);
  EXPECT_EQ(d.px(1, 1)[0], 20);
  EXPECT_EQ(d.px(1, 1)[3], 255);
}

TEST(BlitTurn, FullTurnsArePlainBlits) {
  for (double angle : {0.0, 360.0, -360.0}) {
    SCOPED_TRACE(angle);
    ShapesPicture s(3, 2), d1(5, 5), d2(5, 5);
    for (uint32_t y = 0; y < 2; y++)
      for (uint32_t x = 0; x < 3; x++) s.set(x, y, (uint8_t)(x * 20), 3, 1, (uint8_t)(100 + x * 50));
    d1.fill(40, 40, 40, 80);
    d2.fill(40, 40, 40, 80);
    blit_turn(&d1.img, &s.img, 1, 2, angle, 0.3, 0.7);
    blit(&d2.img, &s.img, 1, 2);
    EXPECT_EQ(std::vector<uint8_t>(d1.img.pixels, d1.img.pixels + 100),
              std::vector<uint8_t>(d2.img.pixels, d2.img.pixels + 100));
  }
}

TEST(BlitTurn, HalfTurnBilinearAndClipped) {
  // Turned 180 degrees about (1.5, 0.5), a 1 x 1 source at (1, 0) lands on itself; at (0, 0)
  // it lands one pixel right of the pivot, and one at (-5, 0) lands off the target.
  ShapesPicture s(1, 1), d(3, 1);
  s.set(0, 0, 100, 50, 0, 200);
  blit_turn(&d.img, &s.img, 1, 0, 180, 1.5, 0.5);
  EXPECT_EQ(d.px(1, 0), shapes_rgba(100, 50, 0, 200));
  blit_turn(&d.img, &s.img, 0, 0, 180, 1.5, 0.5);
  EXPECT_EQ(d.px(2, 0), shapes_rgba(100, 50, 0, 200));
  EXPECT_EQ(d.px(0, 0), shapes_rgba(0, 0, 0, 0));
  blit_turn(&d.img, &s.img, -50, 0, 180, 1.5, 0.5);
  EXPECT_EQ(d.px(0, 0), shapes_rgba(0, 0, 0, 0));
  // About (1.25, 0.5) the turned pair falls half a pixel off the grid: each target pixel mixes
  // two source pixels (or one and the outside) halfway.
  ShapesPicture e(3, 1), two(2, 1);
  two.set(0, 0, 200, 0, 0, 200);
  two.set(1, 0, 100, 0, 0, 100);
  blit_turn(&e.img, &two.img, 0, 0, 180, 1.25, 0.5);
  EXPECT_EQ(e.px(0, 0), shapes_rgba(50, 0, 0, 50));
  EXPECT_EQ(e.px(1, 0), shapes_rgba(150, 0, 0, 150));
  EXPECT_EQ(e.px(2, 0), shapes_rgba(100, 0, 0, 100));
}

TEST(Premultiplied, Check) {
  ShapesPicture p(2, 1), m(3, 1, 1);
  p.set(0, 0, 10, 10, 10, 10);
  EXPECT_TRUE(qu_picture_premultiplied(&p.img));
  p.set(1, 0, 0, 11, 0, 10);
  EXPECT_FALSE(qu_picture_premultiplied(&p.img));
  m.img.pixels[0] = 255;
  EXPECT_TRUE(qu_picture_premultiplied(&m.img)) << "a mask has no colours";
}
