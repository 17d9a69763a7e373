// Clips, nine-slice and spectral fields: messages, regions and exact bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "documents/quorl_ui_shapes_internal.h"
#include "shapes_support.h"

namespace {

// Two refusals in the table share this text: a path left open, and a box 5000 wide whose reason
// reads the same. A clipPath that is no text gets a shorter message, so that row spells out its
// own.
const char *const kClipPathBox = "clipPath is an SVG path of absolute M, L, Q, C and Z, each contour closed by Z, in its viewBox";

// A source picture whose pixel (x, y) is (x, y, 7, 255), read back as "column, row".
void number_pixels(ShapesPicture &p) {
  // The casts keep the low eight bits, so a coordinate reads back exactly only while the picture
  // is at most 256 on a side. The largest here is 10 x 4.
  for (uint32_t y = 0; y < p.img.height; y++)
    for (uint32_t x = 0; x < p.img.width; x++) p.set(x, y, (uint8_t)x, (uint8_t)y, 7, 255);
}

}  // namespace

// One row breaks two rules and so fixes the order of the checks: with radius 3 and a clipPath of
// 1, the radius message must win. The limit is inclusive: half the shorter side of 4 x 2 is 1, so
// radius 1 passes and 1.0000001 fails.
TEST(Clip, Messages) {
  static const struct {
    const char *name;
    const char *component;
    double w, h;
    const char *message;  // null: success
  } cases[] = {
      {"nothing to do", "{}", 4, 2, nullptr},
      {"radius half the shorter side", "{\"radius\":1}", 4, 2, nullptr},
      {"a hair more", "{\"radius\":1.0000001}", 4, 2, "radius is 0 to half the shorter side"},
      {"negative radius", "{\"radius\":-1}", 4, 2, "radius is 0 to half the shorter side"},
      {"radius a text", "{\"radius\":\"1\"}", 4, 2, "radius is 0 to half the shorter side"},
      {"radius before clipPath", "{\"radius\":3,\"clipPath\":1}", 4, 2, "radius is 0 to half the shorter side"},
      {"clipPath not a text", "{\"clipPath\":1}", 4, 2, "clipPath is an SVG path of absolute M, L, Q, C and Z"},
      {"viewBox of three", "{\"clipPath\":\"M0 0 L1 0 L1 1 Z\",\"viewBox\":[0,0,1]}", 4, 2,
       "clipPath's viewBox is [x, y, width, height]"},
      {"path refused", "{\"clipPath\":\"M0 0 L1 0\"}", 4, 2, kClipPathBox},
      {"path reason of its own", "{\"clipPath\":\"M0 0 L1 0 L1 1 Z\",\"viewBox\":[0,0,0,1]}", 4, 2,
       "viewBox's width and height are above 0"},
      {"viewBox item not a number", "{\"clipPath\":\"M0 0 L1 0 L1 1 Z\",\"viewBox\":[0,0,\"1\",1]}", 4, 2,
       "viewBox is four numbers within a million"},
      // The side limit's reason also begins with "a path is", so it reads as the clip's message.
      {"mask beyond 4096", "{\"clipPath\":\"M0 0 L1 0 L1 1 Z\"}", 5000, 2, kClipPathBox},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesJson j = shapes_json(c.component);
    ShapesPicture p(4, 2);
    p.fill(9, 9, 9, 9);
    // A text no case expects, so a refusal that wrote no message would fail the comparison below
    // instead of matching leftover bytes.
    char msg[256] = "unset";
    int ok = qu_clip(j.get(), &p.img, 0, 0, msg, c.w, c.h, 1);
    if (!c.message) {
      EXPECT_EQ(ok, 1) << msg;
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(msg, c.message);
      EXPECT_EQ(p.px(0, 0), shapes_rgba(9, 9, 9, 9)) << "a refused clip leaves the picture";
    }
  }
}

// A 4 x 2 box with radius 1: the corner pixel's centre lies 0.707 from the corner circle's
// centre, so its coverage is 0.5 + 0.293 = 0.793 (202 of 255); every other pixel is inside.
TEST(Clip, RoundedBoxBytes) {
  static const struct {
    const char *name;
    // The fill goes into each of the four channels, so alpha 200 is carried through the same
    // arithmetic as the colours: 200 x 202 + 127 = 40527, and 40527 / 255 = 158.9 is cut to 158.
    uint8_t value;
    uint8_t corner, inside;
  } cases[] = {
      {"opaque", 255, 202, 255},
      {"(200 x 202 + 127) / 255 = 158", 200, 158, 200},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesJson j = shapes_json("{\"radius\":1}");
    ShapesPicture p(4, 2);
    p.fill(c.value, c.value, c.value, c.value);
    char msg[256];
    ASSERT_EQ(qu_clip(j.get(), &p.img, 0, 0, msg, 4, 2, 1), 1);
    for (uint32_t y = 0; y < 2; y++)
      for (uint32_t x = 0; x < 4; x++) {
        // The row needs no test. The box is two pixels high and the radius is 1, so the rounded
        // corners take up both rows, and columns 0 and 3 are corner pixels at y 0 and at y 1
        // alike.
        uint8_t want = (x == 0 || x == 3) ? c.corner : c.inside;
        EXPECT_EQ(p.px(x, y), shapes_rgba(want, want, want, want)) << x << "," << y;
      }
  }
}

TEST(Clip, OffsetPlacesThePictureInTheBoxAndClearsWhatFallsOutside) {
  ShapesJson j = shapes_json("{\"clipPath\":\"M0 0 L3 0 L3 2 L0 2 Z\"}");
  ShapesPicture p(3, 2);
  p.fill(255, 255, 255, 255);
  char msg[256];
  // The picture's first column lies in the box's column 2: columns 2 and 3 of a 4 x 2 box,
  // clipped to the path's first 3 columns, then one column off the box.
  ASSERT_EQ(qu_clip(j.get(), &p.img, 2, 0, msg, 4, 2, 1), 1) << msg;
  for (uint32_t y = 0; y < 2; y++) {
    EXPECT_EQ(p.px(0, y), shapes_rgba(255, 255, 255, 255));
    EXPECT_EQ(p.px(1, y), shapes_rgba(0, 0, 0, 0));
    // Picture column 2 would be box column 4, past the box's last column 3. It has to be cleared,
    // not left as it was, because clipping makes what lies off the box transparent.
    EXPECT_EQ(p.px(2, y), shapes_rgba(0, 0, 0, 0));
  }
}

// The viewBox's 10 units span 2 x 2 = 4 pixels, or 0.4 pixel a unit, and its 5 units down span 2
// pixels at the same rate. The path's left edge at 5 therefore lands on pixel 2 exactly, and no
// pixel is partly covered.
TEST(Clip, PathInItsViewBoxAtScale) {
  // The right half of a 2 x 1 box at scale 2, in a viewBox of [0, 0, 10, 5].
  ShapesJson j = shapes_json("{\"clipPath\":\"M5 0 L10 0 L10 5 L5 5 Z\",\"viewBox\":[0,0,10,5]}");
  ShapesPicture p(4, 2);
  p.fill(100, 50, 25, 200);
  char msg[256];
  ASSERT_EQ(qu_clip(j.get(), &p.img, 0, 0, msg, 2, 1, 2), 1) << msg;
  for (uint32_t y = 0; y < 2; y++)
    for (uint32_t x = 0; x < 4; x++)
      EXPECT_EQ(p.px(x, y), x < 2 ? shapes_rgba(0, 0, 0, 0) : shapes_rgba(100, 50, 25, 200)) << x << "," << y;
}

TEST(NineSlice, Messages) {
  static const struct {
    const char *name;
    const char *slice;
    uint32_t bw, bh;
    // Multiplies the insets but not the box, which is already in output pixels. Insets of 2 and 2
    // at scale 2 need 8 pixels, so a box 7 wide is refused.
    double scale;
    const char *message;
  } cases[] = {
      {"not an object", "[1]", 6, 6, 1, "slice is an object with left, top, right and bottom"},
      {"missing inset", "{\"left\":1,\"top\":1,\"right\":1}", 6, 6, 1,
       "each slice inset is a whole number of source pixels, zero or more"},
      {"fraction", "{\"left\":1.5,\"top\":1,\"right\":1,\"bottom\":1}", 6, 6, 1,
       "each slice inset is a whole number of source pixels, zero or more"},
      {"negative", "{\"left\":-1,\"top\":1,\"right\":1,\"bottom\":1}", 6, 6, 1,
       "each slice inset is a whole number of source pixels, zero or more"},
      {"no middle across", "{\"left\":5,\"top\":0,\"right\":5,\"bottom\":0}", 20, 6, 1,
       "the slice leaves no middle: its insets cover the whole source image"},
      {"no middle down", "{\"left\":0,\"top\":2,\"right\":0,\"bottom\":2}", 20, 6, 1,
       "the slice leaves no middle: its insets cover the whole source image"},
      {"box narrower than the corners", "{\"left\":2,\"top\":1,\"right\":2,\"bottom\":1}", 7, 6, 2,
       "the box is smaller than the slice's own corners"},
      {"box lower than the corners", "{\"left\":1,\"top\":1,\"right\":1,\"bottom\":1}", 6, 1, 1,
       "the box is smaller than the slice's own corners"},
      {"zero box", "{\"left\":0,\"top\":0,\"right\":0,\"bottom\":0}", 0, 6, 1, "the box is not a size that can be drawn"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The two rows without a middle are measured against this size: 5 + 5 uses up the width of 10,
    // and 2 + 2 the height of 4. Insets equal to the side are refused, not just larger ones.
    ShapesPicture src(10, 4);
    number_pixels(src);
    ShapesJson j = shapes_json(c.slice);
    // Starting empty gives the null check below its meaning: after a refusal nothing was handed
    // over, so this loop has nothing to free.
    QuorlImage out = {nullptr, 0, 0, 0};
    char msg[256];
    EXPECT_EQ(qu_nine_slice(&src.img, j.get(), c.bw, c.bh, &out, msg, c.scale), 0);
    EXPECT_STREQ(msg, c.message);
    EXPECT_EQ(out.pixels, nullptr);
  }
}

TEST(NineSlice, Regions) {
  static const struct {
    const char *name;
    const char *slice;
    uint32_t sw, bw;
    double scale;
    // Within a region of n output pixels taken from s source pixels, pixel i reads floor(i x s /
    // n), from its left edge and not its centre. For 4 into 6, i = 1 gives floor(0.67) = 0 and i =
    // 4 gives floor(2.67) = 2; sampling at centres would give 1 and 3.
    std::vector<int> cols;  // the source column of every output column (rows alike)
  } cases[] = {
      // Left 1 and right 1 of 4 at scale 1 into 6: corner 0, middle 1 1 2 2, corner 3.
      {"insets of one", "{\"left\":1,\"top\":1,\"right\":1,\"bottom\":1}", 4, 6, 1, {0, 1, 1, 2, 2, 3}},
      {"zero insets stretch the whole source", "{\"left\":0,\"top\":0,\"right\":0,\"bottom\":0}", 4, 6, 1,
       {0, 0, 1, 2, 2, 3}},
      // At scale 2 the one-pixel corners are two pixels wide; the middle keeps what is left.
      {"scale 2", "{\"left\":1,\"top\":1,\"right\":1,\"bottom\":1}", 4, 8, 2, {0, 0, 1, 1, 2, 2, 3, 3}},
      {"shrunk middle", "{\"left\":1,\"top\":1,\"right\":1,\"bottom\":1}", 6, 4, 1, {0, 1, 3, 5}},
      {"middle of zero width", "{\"left\":1,\"top\":1,\"right\":1,\"bottom\":1}", 4, 2, 1, {0, 3}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesPicture src(c.sw, c.sw, 4, 12);  // padded rows: read by the stride
    number_pixels(src);
    ShapesJson j = shapes_json(c.slice);
    QuorlImage out = {nullptr, 0, 0, 0};
    char msg[256];
    ASSERT_EQ(qu_nine_slice(&src.img, j.get(), c.bw, c.bw, &out, msg, c.scale), 1) << msg;
    // The loops index cols by the output size, so a wrong size must stop the test before a read
    // past the end. Source and output are both square here, which lets one list serve columns and
    // rows.
    ASSERT_EQ(out.width, c.bw);
    ASSERT_EQ(out.height, c.bw);
    EXPECT_EQ(out.stride, 4ull * c.bw);
    for (uint32_t y = 0; y < c.bw; y++)
      for (uint32_t x = 0; x < c.bw; x++) {
        const uint8_t *p = out.pixels + y * out.stride + 4 * x;
        ASSERT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{c.cols[x], c.cols[y], 7, 255})) << x << "," << y;
      }
    // A successful call hands its pixels to the caller, so each pass releases them before the next
    // out is made.
    ynk_text_image_free(&out);
  }
}

TEST(SpectralField, Values) {
  static const struct {
    const char *name;
    // Each term is [kx, ky, red, green, blue, alpha]. The [0, 0] term is the same everywhere; [1,
    // 0] follows a cosine sampled at pixel centres, so two columns sit at 1/4 and 3/4 of the half
    // wave.
    const char *field;
    uint32_t w;
    std::vector<std::vector<int>> pixels;  // the first row, left to right
  } cases[] = {
      {"flat red", "{\"basisWidth\":1,\"basisHeight\":1,\"terms\":[[0,0,128,0,0,255]]}", 3,
       {{128, 0, 0, 255}, {128, 0, 0, 255}, {128, 0, 0, 255}}},
      {"a later same pair is ignored", "{\"basisWidth\":2,\"basisHeight\":1,\"terms\":[[0,0,128,0,0,255],[0,0,50,50,50,0]]}",
       2, {{128, 0, 0, 255}, {128, 0, 0, 255}}},
      // cos(pi/4) and cos(3pi/4) = +-0.7071: 100 +- 70.71 -> 171 and 29.
      {"first cosine", "{\"basisWidth\":2,\"basisHeight\":1,\"terms\":[[0,0,0,0,0,100],[1,0,0,0,0,100]]}", 2,
       {{0, 0, 0, 171}, {0, 0, 0, 29}}},
      // Weight exp(-4 x 1/4) = 0.3679: 100 + 26.01 and 100 - 26.01.
      {"softness", "{\"basisWidth\":2,\"basisHeight\":1,\"softness\":4,\"terms\":[[0,0,0,0,0,100],[1,0,0,0,0,100]]}", 2,
       {{0, 0, 0, 126}, {0, 0, 0, 74}}},
      {"colour capped at alpha", "{\"basisWidth\":1,\"basisHeight\":1,\"terms\":[[0,0,300,-5,50,100]]}", 1, {{100, 0, 50, 100}}},
      {"gain", "{\"basisWidth\":1,\"basisHeight\":1,\"gain\":2,\"terms\":[[0,0,60,10,0,255]]}", 1, {{120, 20, 0, 255}}},
      {"alpha clamped", "{\"basisWidth\":1,\"basisHeight\":1,\"terms\":[[0,0,0,0,0,300]]}", 1, {{0, 0, 0, 255}}},
      {"no terms", "{\"basisWidth\":1,\"basisHeight\":1,\"terms\":[]}", 1, {{0, 0, 0, 0}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesJson j = shapes_json(c.field);
    QuorlImage out = {nullptr, 0, 0, 0};
    ASSERT_EQ(qu_spectral_field(j.get(), c.w, 2, &out), 1);
    ASSERT_EQ(out.width, c.w);
    ASSERT_EQ(out.height, 2u);
    // One row is enough here: no field in the table has a term with ky above 0, so nothing varies
    // downwards.
    for (uint32_t x = 0; x < c.w; x++) {
      const uint8_t *p = out.pixels + 4 * x;
      EXPECT_EQ(std::vector<int>(p, p + 4), c.pixels[x]) << x;
    }
    ynk_text_image_free(&out);
  }
}

TEST(SpectralField, SecondAxis) {
  // ky = 1 over a height of 2: rows get +-0.7071 x 100.
  ShapesJson j = shapes_json("{\"basisWidth\":1,\"basisHeight\":2,\"terms\":[[0,0,0,0,0,100],[0,1,0,0,0,100]]}");
  QuorlImage out = {nullptr, 0, 0, 0};
  ASSERT_EQ(qu_spectral_field(j.get(), 1, 2, &out), 1);
  // Byte 3 is the first row's alpha. At width 1 a packed row is four bytes, so 4 + 3 is the alpha
  // of the second row. 100 + 70.71 rounds to 171 and 100 - 70.71 to 29.
  EXPECT_EQ(out.pixels[3], 171);
  EXPECT_EQ(out.pixels[4 + 3], 29);
  ynk_text_image_free(&out);
}

TEST(SpectralField, Refusals) {
  static const struct {
    const char *name;
    const char *field;
    // Only the size of 513 x 513 fails on a product: 513 x 513 x 64 = 16842816 is just above 16 x
    // 1048576 = 16777216. Its basis of 64 and side of 513 are below the 65 and 2049 refused on
    // their own.
    uint32_t w, h;
  } cases[] = {
      {"not an object", "[]", 2, 2},
      {"basisWidth 0", "{\"basisWidth\":0,\"basisHeight\":1,\"terms\":[]}", 2, 2},
      {"basisWidth 65", "{\"basisWidth\":65,\"basisHeight\":1,\"terms\":[]}", 2, 2},
      {"basisHeight 1.5", "{\"basisWidth\":1,\"basisHeight\":1.5,\"terms\":[]}", 2, 2},
      {"width 0", "{\"basisWidth\":1,\"basisHeight\":1,\"terms\":[]}", 0, 2},
      {"height 2049", "{\"basisWidth\":1,\"basisHeight\":1,\"terms\":[]}", 2, 2049},
      {"table over 16 Mi", "{\"basisWidth\":1,\"basisHeight\":64,\"terms\":[]}", 513, 513},
      {"terms missing", "{\"basisWidth\":1,\"basisHeight\":1}", 2, 2},
      {"more terms than pairs", "{\"basisWidth\":1,\"basisHeight\":1,\"terms\":[[0,0,1,1,1,1],[0,0,1,1,1,1]]}", 2, 2},
      {"kx beyond the basis", "{\"basisWidth\":2,\"basisHeight\":1,\"terms\":[[2,0,1,1,1,1]]}", 2, 2},
      {"ky fractional", "{\"basisWidth\":2,\"basisHeight\":2,\"terms\":[[0,0.5,1,1,1,1]]}", 2, 2},
      {"term of five", "{\"basisWidth\":1,\"basisHeight\":1,\"terms\":[[0,0,1,1,1]]}", 2, 2},
      {"amplitude 2049", "{\"basisWidth\":1,\"basisHeight\":1,\"terms\":[[0,0,2049,1,1,1]]}", 2, 2},
      {"gain 5", "{\"basisWidth\":1,\"basisHeight\":1,\"gain\":5,\"terms\":[]}", 2, 2},
      {"softness a text", "{\"basisWidth\":1,\"basisHeight\":1,\"softness\":\"1\",\"terms\":[]}", 2, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ShapesJson j = shapes_json(c.field);
    QuorlImage out = {nullptr, 0, 0, 0};
    EXPECT_EQ(qu_spectral_field(j.get(), c.w, c.h, &out), 0);
    EXPECT_EQ(out.pixels, nullptr);
  }
}
