// Placing: pictures fitted into their box, picture and parts modes, turning, kept rotations,
// blends, shapes, inked masks and the growth of the part list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "documents/quorl_ui_shapes_internal.h"
#include "shapes_support.h"

namespace {

// A parts-mode collector released at the end of the test.
struct PartsPlacer {
  // The empty braces leave target null, which selects parts mode: placed pictures are collected in
  // parts and not drawn. A collector that draws, as in PictureModeBlends, sets target instead.
  QuPlacer p{};
  PartsPlacer() { p.component = 3; }
  // Runs on an early return from a failed ASSERT too. References to parts taken in a test must not
  // be used after the collector goes out of scope.
  ~PartsPlacer() { qu_placer_release(&p); }
};

void number_pixels(ShapesPicture &pic) {
  for (uint32_t y = 0; y < pic.img.height; y++)
    for (uint32_t x = 0; x < pic.img.width; x++) pic.set(x, y, (uint8_t)x, (uint8_t)y, 1, 255);
}

std::vector<uint8_t> part_px(const QuorlUiPart &part, uint32_t x, uint32_t y) {
  const uint8_t *p = part.picture.pixels + y * part.picture.stride + 4 * x;
  return std::vector<uint8_t>(p, p + 4);
}

}  // namespace

TEST(PlaceInBox, FitAlignAndInset) {
  static const struct {
    const char *name;
    const char *component;
    // The 90 wide row falls short of 100 - 6 - 0.5 = 93.5, so the picture, pad and all, shrinks by
    // 0.9 to 90 x 18.
    uint32_t pw, ph;
    // The box is multiplied by scale before fitting, the picture is not. In the scale 2 row the 20
    // x 10 box at (1, 1) becomes 40 x 20 at (2, 2), and the 10 x 10 picture is centred at 2 + 15 =
    // 17 and 2 + 5 = 7.
    double x, y, w, h, scale, pad;
    int image;
    // Halves round up in these rows: contain leaves (10 - 5) / 2 = 2.5 above and places at 3. With
    // contentInset [20, 0] the area is 50 - 40 = 10 wide, the picture shrinks to 10 x 5, and (40 -
    // 5) / 2 = 17.5 gives 18.
    int32_t px, py;
    uint32_t ow, oh;
  } cases[] = {
      // 100 x 20 into 50 x 40: halved to 50 x 10, centred 15 below the top.
      {"shrunk and centred", "{}", 100, 20, 0, 0, 50, 40, 1, 0, 0, 0, 15, 50, 10},
      // With a pad of 3 in a box 95 wide: 95 >= 100 - 6 - 0.5, so full size with the pad outside.
      {"effect pad hangs out", "{}", 100, 20, 0, 0, 95, 40, 1, 3, 0, -3, 10, 100, 20},
      {"pad too large to hang", "{}", 100, 20, 0, 0, 90, 40, 1, 3, 0, 0, 11, 90, 18},
      {"text is never enlarged", "{}", 10, 10, 2, 3, 50, 40, 1, 0, 0, 22, 18, 10, 10},
      {"images are enlarged", "{}", 10, 10, 2, 3, 50, 40, 1, 0, 1, 7, 3, 40, 40},
      {"align top left", "{\"align\":[0,0]}", 10, 10, 2, 3, 50, 40, 1, 0, 0, 2, 3, 10, 10},
      {"align bottom right", "{\"align\":[1,1]}", 10, 10, 2, 3, 50, 40, 1, 0, 0, 42, 33, 10, 10},
      {"inset one number", "{\"contentInset\":5,\"align\":[0,0]}", 10, 10, 0, 0, 50, 40, 1, 0, 0, 5, 5, 10, 10},
      {"inset pair", "{\"contentInset\":[5,2],\"align\":[1,1]}", 10, 10, 0, 0, 50, 40, 1, 0, 0, 35, 28, 10, 10},
      {"inset shrinks the area", "{\"contentInset\":[20,0]}", 20, 10, 0, 0, 50, 40, 1, 0, 0, 20, 18, 10, 5},
      {"scale 2", "{}", 10, 10, 1, 1, 20, 10, 2, 0, 0, 17, 7, 10, 10},
      {"cover fills and crops", "{\"fit\":\"cover\"}", 20, 10, 0, 0, 10, 10, 1, 0, 1, 0, 0, 10, 10},
      {"contain", "{\"fit\":\"contain\"}", 20, 10, 0, 0, 10, 10, 1, 0, 1, 0, 3, 10, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesJson j = shapes_json(c.component);
    ShapesPicture pic(c.pw, c.ph);
    number_pixels(pic);
    PartsPlacer pl;
    char msg[256] = "";
    ASSERT_EQ(qu_place_in_box(&pl.p, j.get(), &pic.img, c.x, c.y, c.w, c.h, c.scale, c.pad, c.image, 0, 0, 0, msg), 1)
        << msg;
    ASSERT_EQ(pl.p.count, 1u);
    const QuorlUiPart &part = pl.p.parts[0];
    EXPECT_EQ(part.x, c.px);
    EXPECT_EQ(part.y, c.py);
    EXPECT_EQ(part.picture.width, c.ow);
    EXPECT_EQ(part.picture.height, c.oh);
    EXPECT_EQ(part.component, 3);
  }
}

TEST(PlaceInBox, NearestNeighbourAndCoverCrop) {
  static const struct {
    const char *name;
    const char *component;
    uint32_t pw, ph;
    double w, h;
    // Cover scales until the box is filled, then cuts the rest by align: 4 columns into 2 leave 2
    // spare, so align 0 starts at column 0, the default centre at 1 and align 1 at 2. In the
    // thirds row output column 1 reads floor(1 x 3 / 2) = 1.
    std::vector<int> cols, rows;  // the source column and row of each output column and row
  } cases[] = {
      {"doubled", "{}", 2, 1, 4, 2, {0, 0, 1, 1}, {0, 0}},
      {"cover keeps the top left", "{\"fit\":\"cover\",\"align\":[0,0]}", 4, 2, 2, 2, {0, 1}, {0, 1}},
      {"cover keeps the right", "{\"fit\":\"cover\",\"align\":[1,0]}", 4, 2, 2, 2, {2, 3}, {0, 1}},
      {"cover centred", "{\"fit\":\"cover\"}", 4, 2, 2, 2, {1, 2}, {0, 1}},
      {"cover crops the bottom", "{\"fit\":\"cover\",\"align\":[0,0]}", 2, 6, 2, 2, {0, 1}, {0, 1}},
      {"thirds", "{}", 3, 1, 2, 2, {0, 1}, {0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesJson j = shapes_json(c.component);
    ShapesPicture pic(c.pw, c.ph, 4, 4);
    number_pixels(pic);
    PartsPlacer pl;
    char msg[256] = "";
    ASSERT_EQ(qu_place_in_box(&pl.p, j.get(), &pic.img, 0, 0, c.w, c.h, 1, 0, 1, 0, 0, 0, msg), 1) << msg;
    const QuorlUiPart &part = pl.p.parts[0];
    // These sizes bound the loops below, which are driven by the table; a smaller part would be
    // read past its end.
    ASSERT_EQ(part.picture.width, c.cols.size());
    ASSERT_EQ(part.picture.height, c.rows.size());
    EXPECT_EQ(part.picture.stride, 4ull * part.picture.width) << "parts own tight copies";
    for (uint32_t y = 0; y < c.rows.size(); y++)
      for (uint32_t x = 0; x < c.cols.size(); x++)
        EXPECT_EQ(part_px(part, x, y), shapes_rgba(c.cols[x], c.rows[y], 1, 255)) << x << "," << y;
  }
}

TEST(PlaceInBox, Refusals) {
  static const struct {
    const char *name;
    const char *component;
    // Set for the two rows whose refusal concerns images: the fit and the clip. The radius of 30
    // exceeds 20, half the box's shorter side.
    int image;
    const char *message;
  } cases[] = {
      {"align out of range", "{\"align\":[2,0]}", 0, "invalid or cannot render"},
      {"align of one", "{\"align\":[0.5]}", 0, "invalid or cannot render"},
      {"align a number", "{\"align\":0.5}", 0, "invalid or cannot render"},
      {"negative inset", "{\"contentInset\":-1}", 0, "invalid or cannot render"},
      {"inset leaves no width", "{\"contentInset\":[25,0]}", 0, "invalid or cannot render"},
      {"inset leaves no height", "{\"contentInset\":[0,20]}", 0, "invalid or cannot render"},
      {"fit of another name", "{\"fit\":\"fill\"}", 1, "fit is \"contain\" or \"cover\", on an image"},
      {"image clip refused", "{\"radius\":30}", 1, "radius is 0 to half the shorter side"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesJson j = shapes_json(c.component);
    ShapesPicture pic(10, 10);
    PartsPlacer pl;
    char msg[256] = "";
    EXPECT_EQ(qu_place_in_box(&pl.p, j.get(), &pic.img, 0, 0, 50, 40, 1, 0, c.image, 0, 0, 0, msg), 0);
    EXPECT_STREQ(msg, c.message);
    EXPECT_EQ(pl.p.count, 0u);
  }
}

TEST(PlaceInBox, ImageClipUsesItsOffsetInTheBox) {
  // A 4 x 2 picture enlarged into a 4 x 4 box with a clip of the box's top half: placed 1 pixel
  // down, its first row is inside the clip and its second row outside.
  ShapesJson j = shapes_json("{\"clipPath\":\"M0 0 L4 0 L4 2 L0 2 Z\"}");
  ShapesPicture pic(4, 2);
  pic.fill(10, 10, 10, 255);
  PartsPlacer pl;
  char msg[256] = "";
  ASSERT_EQ(qu_place_in_box(&pl.p, j.get(), &pic.img, 0, 0, 4, 4, 1, 0, 1, 0, 0, 0, msg), 1) << msg;
  const QuorlUiPart &part = pl.p.parts[0];
  // The clip is in box coordinates, so this offset has to be added: part row 0 is box row 1,
  // inside the path's 0 to 2, and part row 1 is box row 2, outside.
  ASSERT_EQ(part.y, 1);
  EXPECT_EQ(part_px(part, 0, 0), shapes_rgba(10, 10, 10, 255));
  EXPECT_EQ(part_px(part, 0, 1), shapes_rgba(0, 0, 0, 0));
  // Covered: a 2 x 1 picture fills a 2 x 2 box by cropping; the clip's left column keeps its half.
  ShapesJson k = shapes_json("{\"fit\":\"cover\",\"clipPath\":\"M0 0 L1 0 L1 2 L0 2 Z\"}");
  ShapesPicture wide(2, 1);
  wide.fill(10, 10, 10, 255);
  PartsPlacer pk;
  ASSERT_EQ(qu_place_in_box(&pk.p, k.get(), &wide.img, 0, 0, 2, 2, 1, 0, 1, 0, 0, 0, msg), 1) << msg;
  // Cover scales 2 x 1 to 4 x 2 and keeps the middle 2 x 2. The clip applies to the box that
  // remains, so its band from 0 to 1 is the part's column 0, not a column of the uncropped
  // picture.
  ASSERT_EQ(pk.p.parts[0].picture.width, 2u);
  EXPECT_EQ(part_px(pk.p.parts[0], 0, 1), shapes_rgba(10, 10, 10, 255));
  EXPECT_EQ(part_px(pk.p.parts[0], 1, 1), shapes_rgba(0, 0, 0, 0));
}

TEST(Place, PartsModeRotations) {
  static const struct {
    const char *name;
    int keep;
    double rotation;
    int32_t x, y;
    uint32_t w, h;
    // What the part is to carry for drawing later: nonzero only when a real turn is kept. For a
    // picture turned beforehand, or a whole turn, it is 0 with no origin, since turning again
    // would double the rotation.
    float turn, ox, oy;
  } cases[] = {
      {"no rotation", 0, 0, 10, 20, 8, 4, 0, 0, 0},
      {"360 is no rotation", 0, 360, 10, 20, 8, 4, 0, 0, 0},
      {"-360 kept is no rotation", 1, -360, 10, 20, 8, 4, 0, 0, 0},
      // Kept: a one-pixel border, placed one up and left, the origin (14, 22) relative to it.
      {"kept 30 degrees", 1, 30, 9, 19, 10, 6, 30, 5, 3},
      // Pre-turned by 90 about (14, 22): corners span x 12..16 and y 18..26, one pixel beyond.
      {"turned 90 degrees", 0, 90, 11, 17, 6, 10, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesPicture pic(8, 4);
    pic.fill(50, 50, 50, 255);
    PartsPlacer pl;
    pl.p.keep_rotation = c.keep;
    pl.p.blend = 2;
    place(&pl.p, &pic.img, 10, 20, c.rotation, 14, 22);
    ASSERT_EQ(pl.p.count, 1u);
    const QuorlUiPart &part = pl.p.parts[0];
    EXPECT_EQ(part.x, c.x);
    EXPECT_EQ(part.y, c.y);
    EXPECT_EQ(part.picture.width, c.w);
    EXPECT_EQ(part.picture.height, c.h);
    EXPECT_EQ(part.rotation, c.turn);
    EXPECT_EQ(part.origin_x, c.ox);
    EXPECT_EQ(part.origin_y, c.oy);
    EXPECT_EQ(part.blend, 2);
    EXPECT_EQ(part.shape_kind, 0);
    if (c.keep && c.turn != 0) {
      EXPECT_EQ(part_px(part, 0, 0), shapes_rgba(0, 0, 0, 0));
      EXPECT_EQ(part_px(part, 1, 1), shapes_rgba(50, 50, 50, 255));
    }
    if (c.rotation == 90) {
      EXPECT_EQ(part_px(part, 3, 5), shapes_rgba(50, 50, 50, 255));
    }
  }
}

TEST(Place, MasksStayOneByteAPixel) {
  std::vector<uint8_t> bytes = {1, 2, 3, 9, 4, 5, 6, 9};  // 3 x 2 with a padded stride of 4
  QuorlImage mask = {bytes.data(), 3, 2, 4};
  PartsPlacer pl;
  place(&pl.p, &mask, 0, 0, 0, 0, 0);
  ASSERT_EQ(pl.p.count, 1u);
  const QuorlImage &pic = pl.p.parts[0].picture;
  EXPECT_EQ(pic.stride, 3u);
  // Reading six bytes in a row relies on the stride of 3 just checked. Had the padding been
  // copied, a 9 would stand in fourth place.
  EXPECT_EQ(std::vector<uint8_t>(pic.pixels, pic.pixels + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(Place, ListGrowsFrom16To32) {
  ShapesPicture pic(1, 1);
  pic.fill(1, 1, 1, 255);
  PartsPlacer pl;
  // The first call takes the list from capacity 0 to 16, and the sixteenth still fits. Using i as
  // x lets the check on parts[16] show that the seventeenth landed in its own slot.
  for (int i = 0; i < 16; i++) place(&pl.p, &pic.img, i, 0, 0, 0, 0);
  EXPECT_EQ(pl.p.capacity, 16u);
  place(&pl.p, &pic.img, 16, 0, 0, 0, 0);
  EXPECT_EQ(pl.p.capacity, 32u);
  EXPECT_EQ(pl.p.count, 17u);
  EXPECT_EQ(pl.p.parts[16].x, 16);
  // A failed collector places nothing more.
  pl.p.failed = 1;
  place(&pl.p, &pic.img, 0, 0, 0, 0, 0);
  EXPECT_EQ(pl.p.count, 17u);
}

TEST(Place, PictureModeBlends) {
  static const struct {
    const char *name;
    int32_t blend;
    double rotation;
  } cases[] = {
      {"normal", 0, 0}, {"normal turned", 0, 30}, {"multiply", 1, 0}, {"screen at 360", 2, 360},
      {"add turned", 3, 30}, {"multiply turned", 1, -75},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesPicture pic(6, 3), canvas(16, 16), want(16, 16);
    // Colours stay within alpha, as premultiplied pixels must: the largest red is 40 x 5 = 200
    // beside an alpha of 205. The varied columns and rows make a wrong shift or turn visible.
    for (uint32_t y = 0; y < 3; y++)
      for (uint32_t x = 0; x < 6; x++) pic.set(x, y, (uint8_t)(40 * x), 90, (uint8_t)(60 * y), 200 + x);
    canvas.fill(100, 60, 20, 160);
    want.fill(100, 60, 20, 160);
    QuPlacer pl{};
    pl.target = &canvas.img;
    pl.blend = c.blend;
    place(&pl, &pic.img, 5, 6, c.rotation, 8, 7.5);
    // The reference: a turned picture is turned into a cleared work picture of its turned
    // bounds, then blended there; unturned it blends directly.
    bool turned = c.rotation != 0 && c.rotation != 360 && c.rotation != -360;
    if (c.blend == 0) {
      blit_turn(&want.img, &pic.img, 5, 6, c.rotation, 8, 7.5);
    } else if (!turned) {
      blit_blend(&want.img, &pic.img, 5, 6, c.blend);
    } else {
      double a = c.rotation * M_PI / 180, lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
      for (int k = 0; k < 4; k++) {
        double px = 5 + ((k & 1) ? 6 : 0), py = 6 + ((k & 2) ? 3 : 0);
        // Rotation about the centre (8, 7.5), with y down. The low bit of k picks the right edge
        // and its second bit the lower one. At 30 degrees the corners reach 8 +- 3.35 across and
        // 7.5 +- 2.80 down.
        double X = 8 + cos(a) * (px - 8) - sin(a) * (py - 7.5), Y = 7.5 + sin(a) * (px - 8) + cos(a) * (py - 7.5);
        lo[0] = std::fmin(lo[0], X), hi[0] = std::fmax(hi[0], X), lo[1] = std::fmin(lo[1], Y), hi[1] = std::fmax(hi[1], Y);
      }
      // One pixel is added on each side so the bilinear edge is not cut off. At 30 degrees the
      // bounds 4.65 to 11.35 and 4.70 to 10.30 give bx = by = 3 and a 10 x 9 work picture.
      int bx = (int)std::floor(lo[0]) - 1, by = (int)std::floor(lo[1]) - 1;
      ShapesPicture work((uint32_t)(std::ceil(hi[0]) + 1 - bx), (uint32_t)(std::ceil(hi[1]) + 1 - by));
      // Position and pivot both move by the same (bx, by), so the picture turns about the same
      // canvas point; the blend below puts the offset back.
      blit_turn(&work.img, &pic.img, 5 - bx, 6 - by, c.rotation, 8 - bx, 7.5 - by);
      blit_blend(&want.img, &work.img, bx, by, c.blend);
      // Blending the unturned picture would differ.
      ShapesPicture wrong(16, 16);
      wrong.fill(100, 60, 20, 160);
      blit_blend(&wrong.img, &pic.img, 5, 6, c.blend);
      EXPECT_NE(std::vector<uint8_t>(wrong.img.pixels, wrong.img.pixels + 1024),
                std::vector<uint8_t>(want.img.pixels, want.img.pixels + 1024));
    }
    EXPECT_EQ(std::vector<uint8_t>(canvas.img.pixels, canvas.img.pixels + 1024),
              std::vector<uint8_t>(want.img.pixels, want.img.pixels + 1024));
    EXPECT_EQ(pl.failed, 0);
  }
}

TEST(Place, ShapesAndInks) {
  YNKTextInk ink{};
  // Parts store the kind plus one, so 2 is read back as 3 and 0 is left to mean no ink, as on the
  // plain shape.
  ink.kind = 2;
  ink.stop_count = 3;
  for (int k = 0; k < 4; k++) ink.params[k] = k + 0.5;
  for (int k = 0; k < 3; k++) {
    ink.offsets[k] = k / 2.0;
    ink.colors[k] = {0.1 * k, 0.2, 0.3, 1};
  }
  ink.offsets[5] = 9;  // beyond the stop count: not copied
  PartsPlacer pl;
  QuShapeBlock box = {1, 40, 20, 5, {1, 0, 0, 1}, {0, 0, 1, 1}};
  pl.p.blend = 1;
  place_shape(&pl.p, 7, 8, &box, nullptr);
  place_shape(&pl.p, 9, 10, &box, &ink);
  std::vector<uint8_t> mask = {0, 255, 128, 0, 255, 64};
  // The pad of 2 moves the part to (18, 28) and is recorded as the ink offset, so the ink keeps
  // its place relative to (20, 30).
  place_ink(&pl.p, mask.data(), 3, 2, 2, &ink, 20, 30, 0, 0, 0);
  ASSERT_EQ(pl.p.count, 3u);
  // Taken after the three calls, as a list that grows may move its parts. In the checks below
  // stop_colors is flat, four values a stop, so 4 * 2 is the red of the third stop.
  const QuorlUiPart &plain = pl.p.parts[0], &inked = pl.p.parts[1], &m = pl.p.parts[2];
  EXPECT_EQ(plain.shape_kind, 1);
  EXPECT_EQ(plain.x, 7);
  EXPECT_EQ(plain.shape_width, 40);
  EXPECT_EQ(plain.shape_radius, 5);
  EXPECT_EQ(plain.top_color[0], 1);
  EXPECT_EQ(plain.bottom_color[2], 1);
  EXPECT_EQ(plain.picture.pixels, nullptr);
  EXPECT_EQ(plain.ink_kind, 0);
  EXPECT_EQ(plain.blend, 1);
  EXPECT_EQ(inked.ink_kind, 3);
  EXPECT_EQ(inked.stop_count, 3);
  EXPECT_EQ(inked.ramp[3], 3.5f);
  EXPECT_EQ(inked.ink_offset_x, 0);
  EXPECT_EQ(inked.stop_colors[4 * 2], 0.2f);
  // The mask part: at (x - pad, y - pad), one byte a pixel, ink offset the pad.
  EXPECT_EQ(m.x, 18);
  EXPECT_EQ(m.y, 28);
  EXPECT_EQ(m.picture.stride, 3u);
  EXPECT_EQ(m.picture.pixels[4], 255);
  EXPECT_EQ(m.ink_kind, 3);
  EXPECT_EQ(m.stop_count, 3);
  EXPECT_EQ(m.ink_offset_x, 2);
  EXPECT_EQ(m.ink_offset_y, 2);
  EXPECT_EQ(m.stop_offsets[2], 1);
  EXPECT_EQ(m.stop_offsets[5], 0);
  EXPECT_EQ(m.stop_colors[4 * 1], 0.1f);
  EXPECT_EQ(m.stop_colors[4 * 2 + 3], 1);
  // A kept rotation moves the part one pixel up and left: the ink offset grows by one.
  pl.p.keep_rotation = 1;
  // With a pad of 0, the offset of 1 comes from the border alone, which also widens the mask from
  // 3 to 5.
  place_ink(&pl.p, mask.data(), 3, 2, 0, &ink, 20, 30, 15, 21, 31);
  ASSERT_EQ(pl.p.count, 4u);
  EXPECT_EQ(pl.p.parts[3].ink_offset_x, 1);
  EXPECT_EQ(pl.p.parts[3].rotation, 15);
  EXPECT_EQ(pl.p.parts[3].picture.width, 5u);
  // Shapes exist only in parts mode; a failed collector does nothing.
  ShapesPicture canvas(4, 4);
  QuPlacer picture_mode{};
  picture_mode.target = &canvas.img;
  place_shape(&picture_mode, 0, 0, &box, nullptr);
  EXPECT_EQ(picture_mode.count, 0u);
  pl.p.failed = 1;
  place_ink(&pl.p, mask.data(), 3, 2, 0, &ink, 0, 0, 0, 0, 0);
  place_shape(&pl.p, 0, 0, &box, nullptr);
  EXPECT_EQ(pl.p.count, 4u);
}

TEST(Place, FreeingNothing) {
  // A count of 5 with a null list: the pointer decides, so the count must not lead to a read.
  // Passing means just returning.
  quorl_ui_parts_free(nullptr, 5);
  QuPlacer pl{};
  qu_placer_release(&pl);
}
