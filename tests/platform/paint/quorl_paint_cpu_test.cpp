// The CPU painter's operation rules and refusals, its rasteriser conventions (pixel mapping,
// seams, the clip), reads and their byte orders, and the fast paths against the general path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/paint/quorl_paint.h"
#include "platform/paint/quorl_paint_cpu_internal.h"
#include "platform/paint/quorl_paint_spans.h"
#include "tests/platform/paint/paint_test_helpers.h"

namespace {

// Owns one CPU painter for a scope. The arrow operator reaches the function table, so a call reads
// p->begin(p.p, ...) with the painter passed again as first argument. Order 0 makes targets RGBA
// and 1 makes them BGRA. The destructor destroys the painter, so an instance must not be copied.
struct Painter {
  QuorlPaint *p;
  explicit Painter(int order = 0, const QuorlPaintLayer *layer = nullptr) {
    p = quorl_paint_cpu_create(layer, order, nullptr);
  }
  // Creation can give null, as for a layer of the wrong format, and then there is no function
  // table to call through.
  ~Painter() {
    if (p) p->api->destroy(p);
  }
  const QuorlPaintAPI *operator->() const { return p->api; }
};

// The span loop levels this processor runs.
std::vector<int> span_levels() {
  // Tests that force a level loop over this list, because they expect setting the level to
  // succeed. The list therefore differs from one machine to another.
  std::vector<int> out;
  for (int level = 0; level < QUORL_SPAN_LEVELS; level++)
    if (quorl_span_level_supported(level)) out.push_back(level);
  return out;
}

// A target of w x h, cleared to a colour by a pass of its own.
uint32_t cleared_target(QuorlPaint *p, int w, int h, float r, float g, float b, float a) {
  // The pass is closed before returning, since a painter refuses a second begin while one is open.
  // The caller's own pass then starts without a clear and keeps these pixels.
  uint32_t t = p->api->target_create(p, w, h);
  p->api->begin(p, t, w, h);
  p->api->clear(p, r, g, b, a);
  p->api->end(p);
  return t;
}

TEST(PaintCpu, CreateNamesAndRefusals) {
  // Filled beforehand so that the empty string checked below proves that success writes to the
  // buffer, not that it was empty already.
  char err[256] = "stale";
  QuorlPaint *p = quorl_paint_cpu_create(nullptr, 1, err);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(err, "");
  EXPECT_STREQ(p->api->name, "cpu");
  EXPECT_EQ(p->api->target_v_down(p), 1);
  p->api->destroy(p);

  // The first field is the layer's byte order. Here it says 0 while order 1 is asked for, so
  // creation returns null and fills in the message; the next layer says 1 and is accepted, even
  // with no present function.
  QuorlPaintLayer rgba_layer = {0, nullptr, nullptr};
  EXPECT_EQ(quorl_paint_cpu_create(&rgba_layer, 1, err), nullptr);
  EXPECT_STREQ(err, "E_PAINT: the layer's format is not the order asked for");
  QuorlPaintLayer bgra_layer = {1, nullptr, nullptr};
  p = quorl_paint_cpu_create(&bgra_layer, 1, err);
  ASSERT_NE(p, nullptr);
  p->api->destroy(p);
}

TEST(PaintCpu, IdsCountFromOneAndAreNeverReused) {
  Painter p;
  EXPECT_EQ(p->texture_create(p.p, 2, 2, 0, nullptr), 1u);
  // A target takes two ids from the one counter: 2 for itself and 3 for its texture. That is why
  // the alpha texture created next gets 4.
  EXPECT_EQ(p->target_create(p.p, 4, 4), 2u);
  EXPECT_EQ(p->target_texture(p.p, 2), 3u);
  EXPECT_EQ(p->texture_create_alpha(p.p, 3, 1, 0, nullptr), 4u);
  int w = 0, h = 0;
  EXPECT_EQ(p->texture_size(p.p, 3, &w, &h), 1);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  // Either size pointer may be null when the caller wants only the other value.
  EXPECT_EQ(p->texture_size(p.p, 4, nullptr, &h), 1);
  EXPECT_EQ(h, 1);
  p->texture_destroy(p.p, 1);
  p->target_destroy(p.p, 2);
  EXPECT_EQ(p->texture_size(p.p, 1, &w, &h), 0);
  // Destroying target 2 also retires its texture 3, though nobody destroyed that id directly.
  EXPECT_EQ(p->texture_size(p.p, 3, &w, &h), 0);
  EXPECT_EQ(p->target_texture(p.p, 2), 0u);
  // Ids 1, 2 and 3 are free by now, yet the next one is 5. A stale id held by a caller can thus
  // never name a newer texture.
  EXPECT_EQ(p->texture_create(p.p, 1, 1, 0, nullptr), 5u);
  EXPECT_EQ(p->target_texture(p.p, 99), 0u);
}

TEST(PaintCpu, TextureCreationRefusesBadSizesWithoutUsingIds) {
  static const struct {
    const char *name;
    int alpha;
    // A stride of 0 means tightly packed rows. Otherwise it must hold a whole row: four RGBA
    // pixels need 16 bytes, so 15 is refused, and four alpha pixels need 4, so 3 is refused.
    int32_t w, h, stride;
  } cases[] = {
      {"zero width", 0, 0, 4, 0},      {"zero height", 0, 4, 0, 0},
      {"negative", 0, -1, 4, 0},       {"too wide", 0, 16385, 1, 0},
      {"stride short", 0, 4, 4, 15},   {"alpha zero", 1, 0, 1, 0},
      {"alpha stride short", 1, 4, 1, 3},
  };
  Painter p;
  std::vector<uint8_t> px(64 * 4, 7);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t id = c.alpha ? p->texture_create_alpha(p.p, c.w, c.h, c.stride, px.data())
                          : p->texture_create(p.p, c.w, c.h, c.stride, px.data());
    EXPECT_EQ(id, 0u);
  }
  EXPECT_EQ(p->target_create(p.p, 0, 5), 0u);
  // The largest accepted width is 16384, one below the refused case. Getting id 1 shows that none
  // of the refusals above used up an id.
  EXPECT_EQ(p->texture_create(p.p, 16384, 1, 0, nullptr), 1u);
  QuorlPaintStats st;
  p->stats(p.p, &st);
  // One upload is counted for the single successful creation, though it passed no pixels. Refused
  // calls add nothing.
  EXPECT_EQ(st.uploads, 1u);
}

TEST(PaintCpu, TextureUpdateRulesAndReadBack) {
  Painter bgra(1);
  uint32_t alpha = bgra->texture_create_alpha(bgra.p, 2, 2, 0, nullptr);
  uint32_t target = bgra->target_create(bgra.p, 2, 2);
  uint32_t tex = bgra->texture_create(bgra.p, 3, 2, 0, nullptr);
  const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  static const struct {
    const char *name;
    // An index into the ids array below, not a texture id: the real ids are known only once the
    // textures exist, and this table is static.
    uint32_t id;
    int32_t x, y, w, h, stride;
    int ok;
  } cases[] = {
      {"alpha texture", 0, 0, 0, 1, 1, 0, 0}, {"bgra target texture", 1, 0, 0, 1, 1, 0, 0},
      {"unknown id", 2, 0, 0, 1, 1, 0, 0},     {"negative x", 3, -1, 0, 1, 1, 0, 0},
      {"past the right", 3, 2, 0, 2, 1, 0, 0}, {"past the bottom", 3, 0, 1, 1, 2, 0, 0},
      {"empty", 3, 0, 0, 0, 1, 0, 0},          {"fits", 3, 1, 1, 2, 1, 0, 1},
  };
  // Must stay in the order the table's index column expects: alpha texture, BGRA target's texture,
  // an id never given out, plain RGBA texture.
  const uint32_t ids[4] = {alpha, bgra->target_texture(bgra.p, target), 999, tex};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bgra->texture_update(bgra.p, ids[c.id], c.x, c.y, c.w, c.h, c.stride, px), c.ok);
  }
  uint8_t out[3 * 2 * 4];
  ASSERT_EQ(bgra->texture_read(bgra.p, tex, 0, 0, 3, 2, 0, 0, out), 1);
  // Only the last case writes. A row is 3 * 4 = 12 bytes, so the update at column 1 of row 1
  // starts at byte 12 + 4 = 16. The sixteen zeros before it show that a texture created without
  // pixels starts cleared and that refused updates wrote nothing.
  const uint8_t want[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
  // Reading back is for four-channel textures; an alpha texture is refused even for a rectangle
  // that lies inside it.
  EXPECT_EQ(bgra->texture_read(bgra.p, alpha, 0, 0, 1, 1, 0, 0, out), 0);

  // An RGBA painter's target textures are RGBA8 and may be updated.
  Painter rgba(0);
  uint32_t t2 = rgba->target_create(rgba.p, 2, 2);
  EXPECT_EQ(rgba->texture_update(rgba.p, rgba->target_texture(rgba.p, t2), 0, 0, 1, 1, 0, px), 1);
}

TEST(PaintCpu, ReadByteOrdersAndStride) {
  // A BGRA painter's target holds B, G, R, A; reads convert on request.
  for (int order : {0, 1}) {
    SCOPED_TRACE(order ? "bgra target" : "rgba target");
    Painter p(order);
    // The three colour channels differ so that swapped bytes show. The half value becomes 128, as
    // 0.5 * 255 = 127.5 is rounded up.
    uint32_t t = cleared_target(p.p, 2, 1, 1.0f, 0.5f, 0.0f, 1.0f);
    uint8_t out[12];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(p->read(p.p, t, 0, 0, 1, 1, 0, 0, out), 1);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 255);
    ASSERT_EQ(p->read(p.p, t, 0, 0, 1, 1, 0, 1, out), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 255);
    // texture_read of the target's texture agrees.
    ASSERT_EQ(p->texture_read(p.p, p->target_texture(p.p, t), 1, 0, 1, 1, 0, 1, out), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 255);
  }
  Painter p;
  const uint8_t px[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  uint32_t tex = p->texture_create(p.p, 1, 2, 0, px);
  uint8_t out[12];
  std::memset(out, 0xEE, sizeof out);
  // Each row is 4 bytes and the stride 8, so the second row lands at byte 8 and bytes 4 to 7 keep
  // their 0xEE. The last row needs no padding, which is why 12 bytes are enough.
  ASSERT_EQ(p->texture_read(p.p, tex, 0, 0, 1, 2, 8, 1, out), 1);
  const uint8_t want[12] = {30, 20, 10, 40, 0xEE, 0xEE, 0xEE, 0xEE, 70, 60, 50, 80};
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
  EXPECT_EQ(p->texture_read(p.p, tex, 0, 0, 1, 2, 3, 0, out), 0);  // stride below a row
}

TEST(PaintCpu, ReadBoundsAndPassRefusals) {
  Painter p;
  uint32_t t = p->target_create(p.p, 4, 3);
  static const struct {
    const char *name;
    // The target is 4 x 3 and rectangles are refused, not cut to fit: starting at column 1 with
    // width 4 would end at 5, and starting at row 1 with height 3 would end at 4.
    int32_t x, y, w, h;
    int ok;
  } cases[] = {
      {"whole", 0, 0, 4, 3, 1},    {"corner", 3, 2, 1, 1, 1},   {"negative x", -1, 0, 1, 1, 0},
      {"negative y", 0, -1, 1, 1, 0}, {"zero width", 0, 0, 0, 1, 0}, {"too wide", 1, 0, 4, 1, 0},
      {"too tall", 0, 1, 1, 3, 0},
  };
  std::vector<uint8_t> out(4 * 3 * 4, 0xEE);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p->read(p.p, t, c.x, c.y, c.w, c.h, 0, 0, out.data()), c.ok);
  }
  EXPECT_EQ(p->read(p.p, 999, 0, 0, 1, 1, 0, 0, out.data()), 0);
  // Target 0 is the layer's frame buffer, and this painter was created without a layer.
  EXPECT_EQ(p->read(p.p, 0, 0, 0, 1, 1, 0, 0, out.data()), 0);
  ASSERT_EQ(p->begin(p.p, t, 4, 3), 1);
  // While a pass is open neither way of reading works, by target id or by the target's texture.
  // The same read succeeds once the pass has ended.
  EXPECT_EQ(p->read(p.p, t, 0, 0, 1, 1, 0, 0, out.data()), 0);
  EXPECT_EQ(p->texture_read(p.p, p->target_texture(p.p, t), 0, 0, 1, 1, 0, 0, out.data()), 0);
  p->end(p.p);
  EXPECT_EQ(p->read(p.p, t, 0, 0, 1, 1, 0, 0, out.data()), 1);
}

TEST(PaintCpu, BeginRules) {
  Painter p;
  uint32_t t = p->target_create(p.p, 4, 4);
  EXPECT_EQ(p->begin(p.p, t, 0, 4), 0);
  EXPECT_EQ(p->begin(p.p, t, 4, -1), 0);
  EXPECT_EQ(p->begin(p.p, 77, 4, 4), 0);
  EXPECT_EQ(p->begin(p.p, 0, 4, 4), 0);  // no layer: no target 0
  // Succeeds straight after four refusals, so a refused begin leaves no pass open. The begin after
  // it is refused because this one is.
  ASSERT_EQ(p->begin(p.p, t, 4, 4), 1);
  EXPECT_EQ(p->begin(p.p, t, 4, 4), 0);
  p->end(p.p);
  EXPECT_EQ(p->begin(p.p, t, 4, 4), 1);
  p->end(p.p);
}

// What the layer's present function was given, kept for checking after the pass. The value -1 for
// bgra differs from both orders, so a call that never came is noticed.
struct Presented {
  int calls = 0;
  std::vector<uint8_t> bytes;
  int w = 0, h = 0, bgra = -1;
};

void present_copy(void *user, const QuorlPaintFrame *f) {
  Presented *pr = static_cast<Presented *>(user);
  pr->calls++;
  pr->w = f->width;
  pr->h = f->height;
  pr->bgra = f->bgra;
  // The pixels are copied out here so that the checks after the pass do not depend on the frame
  // buffer staying as it was. Stride times height covers all rows, including padding if there is
  // some.
  pr->bytes.assign(f->pixels, f->pixels + static_cast<size_t>(f->stride) * f->height);
}

TEST(PaintCpu, FrameBufferIsTargetZeroAndPresentsAtEnd) {
  Presented pr;
  QuorlPaintLayer layer = {1, present_copy, &pr};
  Painter p(1, &layer);
  QuorlPaintFrame f;
  // There is no frame buffer to look at until the first pass on target 0 has given it a size.
  EXPECT_EQ(quorl_paint_cpu_frame(p.p, &f), 0);
  ASSERT_EQ(p->begin(p.p, 0, 3, 2), 1);
  p->clear(p.p, 1.0f, 0.0f, 0.0f, 1.0f);
  float blue[4] = {0, 0, 1, 1};
  p->fill(p.p, 0, 0, 1, 1, blue);  // bottom-left pixel
  // Drawing alone presents nothing; the call comes from end.
  EXPECT_EQ(pr.calls, 0);
  p->end(p.p);
  ASSERT_EQ(pr.calls, 1);
  EXPECT_EQ(pr.w, 3);
  EXPECT_EQ(pr.h, 2);
  EXPECT_EQ(pr.bgra, 1);
  const uint8_t red_bgra[4] = {0, 0, 255, 255}, blue_bgra[4] = {255, 0, 0, 255};
  EXPECT_EQ(std::memcmp(&pr.bytes[0], red_bgra, 4), 0);
  // Fills count rows from the bottom while the frame's first row is the top one. In a frame 2 rows
  // high the bottom row is row 1, at byte 3 * 4 = 12.
  EXPECT_EQ(std::memcmp(&pr.bytes[3 * 4], blue_bgra, 4), 0);  // row 1 from the top, column 0
  ASSERT_EQ(quorl_paint_cpu_frame(p.p, &f), 1);
  EXPECT_EQ(f.stride, 12);
  EXPECT_EQ(std::memcmp(f.pixels, pr.bytes.data(), pr.bytes.size()), 0);
  // A new size remakes the frame buffer.
  ASSERT_EQ(p->begin(p.p, 0, 5, 4), 1);
  p->end(p.p);
  ASSERT_EQ(quorl_paint_cpu_frame(p.p, &f), 1);
  EXPECT_EQ(f.width, 5);
  EXPECT_EQ(f.height, 4);
  // The second pass drew nothing and was still presented.
  EXPECT_EQ(pr.calls, 2);
  Painter other;
  EXPECT_EQ(quorl_paint_cpu_frame(other.p, &f), 0);
  // On refusal the frame is reset, not left as it was: it still held the pixels of the first
  // painter before this call.
  EXPECT_EQ(f.pixels, nullptr);
}

// Fills held for composing are in the frame buffer when it is looked at during the pass and
// when it is presented.
TEST(PaintCpu, HeldFillsReachTheFrameBuffer) {
  const float a[4] = {0.2f, 0.1f, 0.05f, 0.4f}, b[4] = {0.0f, 0.3f, 0.3f, 0.6f};
  std::vector<uint8_t> during[2], shown[2];
  QuorlPaintCpuCounters k = {};
  for (int fast : {0, 1}) {
    Presented pr;
    QuorlPaintLayer layer = {1, present_copy, &pr};
    Painter p(1, &layer);
    quorl_paint_cpu_set_fast(p.p, fast);
    ASSERT_EQ(p->begin(p.p, 0, 64, 32), 1);
    p->clear(p.p, 0.5f, 0.25f, 0.75f, 1.0f);
    p->fill(p.p, 0, 0, 64, 32, a);
    p->fill(p.p, 0, 0, 64, 32, b);
    QuorlPaintFrame f;
    // Looking at the frame in the middle of a pass has to draw the two fills held so far, or the
    // fast painter would show only the cleared background.
    ASSERT_EQ(quorl_paint_cpu_frame(p.p, &f), 1);
    during[fast].assign(f.pixels, f.pixels + static_cast<size_t>(f.stride) * f.height);
    p->fill(p.p, 0, 0, 64, 32, a);
    p->fill(p.p, 0, 0, 64, 32, b);
    p->end(p.p);
    ASSERT_EQ(pr.calls, 1);
    shown[fast] = pr.bytes;
    if (fast) quorl_paint_cpu_counters(p.p, &k);
  }
  EXPECT_TRUE(during[0] == during[1]);
  EXPECT_TRUE(shown[0] == shown[1]);
  // Guards the comparison itself: if the last two fills had changed nothing, losing them would go
  // unnoticed.
  EXPECT_FALSE(during[1] == shown[1]);
  // The second fill of each pair joins the first, which gives 1 + 1. The look at the frame splits
  // the four fills; held together they would have counted 3.
  EXPECT_EQ(k.combined_fills, 2u);
}

TEST(PaintCpu, ClearOnlyBeforeTheFirstDrawAndAtEnd) {
  Painter p;
  uint32_t t = cleared_target(p.p, 2, 2, 0.0f, 1.0f, 0.0f, 1.0f);  // a pass with only a clear
  auto img = read_all(p.p, t, 2, 2);
  EXPECT_EQ(px_at(img, 2, 1, 1)[1], 255);
  ASSERT_EQ(p->begin(p.p, t, 2, 2), 1);
  float red[4] = {1, 0, 0, 1};
  p->fill(p.p, 0, 0, 1, 1, red);
  // Once something has been drawn in the pass a clear has no effect, so the green from the earlier
  // pass must survive beside the red pixel.
  p->clear(p.p, 0, 0, 1, 1);  // after the first fill: ignored
  p->end(p.p);
  img = read_all(p.p, t, 2, 2);
  const uint8_t green[4] = {0, 255, 0, 255}, r[4] = {255, 0, 0, 255};
  EXPECT_EQ(std::memcmp(px_at(img, 2, 1, 0), green, 4), 0);
  // The fill at the bottom left is found at column 0, row 1, because reads start at the top row.
  EXPECT_EQ(std::memcmp(px_at(img, 2, 0, 1), r, 4), 0);
  // A pass without a clear keeps what was there; clear and draw outside a pass do nothing.
  p->clear(p.p, 0, 0, 0, 0);
  p->fill(p.p, 0, 0, 2, 2, red);
  ASSERT_EQ(p->begin(p.p, t, 2, 2), 1);
  p->end(p.p);
  // Equal bytes prove two things: the transparent clear and the red fill issued with no pass open
  // were dropped, and a pass with neither clear nor draw keeps the target as it was.
  EXPECT_EQ(read_all(p.p, t, 2, 2), img);
}

TEST(PaintCpu, StatsCountDrawsAndUploads) {
  Painter p;
  uint32_t tex = solid_texture(p.p, 2, 2, 255, 255, 255, 255);
  p->texture_update(p.p, tex, 0, 0, 1, 1, 0, std::vector<uint8_t>(4, 0).data());
  uint32_t t = p->target_create(p.p, 4, 4);
  ASSERT_EQ(p->begin(p.p, t, 4, 4), 1);
  QuorlPaintEffect e = pixel_effect(4, 4);
  p->effect(p.p, &e);
  std::vector<float> v = quad(0, 0, 4, 4);
  // A draw takes whole triangles, so 0, 4 and 7 vertices are refused and not counted.
  for (uint32_t count : {0u, 4u, 7u}) p->draw(p.p, tex, 0, v.data(), count);
  p->draw(p.p, 12345, 0, v.data(), 6);  // no such texture
  p->draw(p.p, tex, 0, nullptr, 6);
  p->draw(p.p, tex, 0, v.data(), 6);
  // Texture 0 is valid and means no texture, unlike the unknown id above, so this single triangle
  // counts.
  p->draw(p.p, 0, 0, v.data(), 3);
  float c[4] = {1, 1, 1, 1};
  p->fill(p.p, 0, 0, 1, 1, c);
  p->fill(p.p, 0, 0, 0, 1, c);  // empty: not a draw
  p->end(p.p);
  QuorlPaintStats st;
  p->stats(p.p, &st);
  // The three are the six-vertex draw, the three-vertex draw and the one-pixel fill. The two
  // uploads are the texture's creation and its one-pixel update.
  EXPECT_EQ(st.draws, 3u);
  EXPECT_EQ(st.draws_executed, 3u);
  EXPECT_EQ(st.uploads, 2u);
  // Reading the statistics also resets them, so a second reading straight away finds zeros.
  p->stats(p.p, &st);
  EXPECT_EQ(st.draws, 0u);
  EXPECT_EQ(st.uploads, 0u);
  EXPECT_EQ(st.draws_executed, 0u);
}

TEST(PaintCpu, ClipRulesAndRead) {
  static const struct {
    const char *name;
    int on;
    int32_t x, y, w, h;
    // Whether a clip applies after the call. An empty size switches clipping off, while a
    // rectangle wholly outside stays in force with nothing inside it, so the two give opposite
    // results: everything is drawn, or nothing.
    int in_force;
    int want[4];
  } cases[] = {
      {"partly outside", 1, -10, -10, 30, 30, 1, {0, 0, 20, 20}},
      {"inside", 1, 10, 20, 30, 40, 1, {10, 20, 30, 40}},
      {"past the top right", 1, 90, 80, 50, 50, 1, {90, 80, 10, 20}},
      {"off", 0, 0, 0, 10, 10, 0, {0, 0, 0, 0}},
      {"zero width", 1, 0, 0, 0, 10, 0, {0, 0, 0, 0}},
      {"negative height", 1, 0, 0, 10, -1, 0, {0, 0, 0, 0}},
      {"wholly outside", 1, 200, 200, 10, 10, 1, {0, 0, 0, 0}},
  };
  Painter p;
  uint32_t t = p->target_create(p.p, 100, 100);
  ASSERT_EQ(p->begin(p.p, t, 100, 100), 1);
  int out[4];
  EXPECT_EQ(p->clip_read(p.p, out), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The clip is cut to the 100 x 100 pass when set. A rectangle from -10 with size 30 ends at
    // 20, so it reads back as 0, 0, 20, 20; one from 90 with width 50 keeps only 10 columns.
    p->clip(p.p, c.on, c.x, c.y, c.w, c.h);
    int got[4] = {-1, -1, -1, -1};
    EXPECT_EQ(p->clip_read(p.p, got), c.in_force);
    // With no clip in force the output values are not checked; callers should rely on the return
    // value alone.
    if (c.in_force) {
      for (int i = 0; i < 4; i++) EXPECT_EQ(got[i], c.want[i]);
    }
  }
  p->end(p.p);
  EXPECT_EQ(p->clip_read(p.p, out), 0);
  // begin resets the clip.
  ASSERT_EQ(p->begin(p.p, t, 100, 100), 1);
  EXPECT_EQ(p->clip_read(p.p, out), 0);
  p->end(p.p);
}

TEST(PaintCpu, ClipRestrictsFillsAndDraws) {
  Painter p;
  uint32_t t = cleared_target(p.p, 4, 4, 0, 0, 0, 0);
  ASSERT_EQ(p->begin(p.p, t, 4, 4), 1);
  p->clip(p.p, 1, 1, 0, 2, 1);  // columns 1-2 of the bottom row
  float white[4] = {1, 1, 1, 1};
  p->fill(p.p, 0, 0, 4, 4, white);
  p->end(p.p);
  auto img = read_all(p.p, t, 4, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // The clip named the bottom row, which is row 3 in a read that starts at the top.
      EXPECT_EQ(px_at(img, 4, x, y)[3], (y == 3 && (x == 1 || x == 2)) ? 255 : 0);
    }
}

// A clip wholly outside the pass draws nothing, whether the pass has drawn before (an earlier
// clip in force) or not, and whatever clip was set before it.
TEST(PaintCpu, ClipWhollyOutsideDrawsNothing) {
  for (int drawn_first : {0, 1}) {
    SCOPED_TRACE(drawn_first ? "after a draw under another clip" : "first in the pass");
    Painter p;
    uint32_t t = cleared_target(p.p, 8, 8, 0, 0, 0, 0);
    ASSERT_EQ(p->begin(p.p, t, 8, 8), 1);
    float red[4] = {1, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    p->clip(p.p, 1, 0, 0, 4, 4);
    if (drawn_first) p->fill(p.p, 0, 0, 1, 1, red);
    // Spans columns -20 to -15, left of the pass. It replaces a clip that does have an inside, so
    // drawing with the earlier rectangle by mistake would paint white pixels.
    p->clip(p.p, 1, -20, 3, 5, 2);
    p->fill(p.p, 0, 0, 8, 8, white);
    QuorlPaintEffect e = pixel_effect(8, 8);
    p->effect(p.p, &e);
    draw_sprites(p.p, 0, quad(0, 0, 8, 8));
    p->end(p.p);
    auto img = read_all(p.p, t, 8, 8);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        // The one pixel that may be set is the red fill made under the first clip, at the bottom
        // left, which is row 7 from the top.
        int want = (drawn_first && x == 0 && y == 7) ? 255 : 0;
        EXPECT_EQ(px_at(img, 8, x, y)[3], want) << x << "," << y;
      }
  }
}

TEST(PaintCpu, ClipOffAfterDrawingRestoresTheWholePass) {
  Painter p;
  uint32_t t = cleared_target(p.p, 4, 4, 0, 0, 0, 0);
  ASSERT_EQ(p->begin(p.p, t, 4, 4), 1);
  float white[4] = {1, 1, 1, 1};
  p->clip(p.p, 1, 0, 0, 1, 1);
  // Draws under the small clip first, so that the pass has already worked with a restricted area
  // when the clip is switched off.
  p->fill(p.p, 0, 0, 4, 4, white);
  p->clip(p.p, 0, 0, 0, 0, 0);
  p->fill(p.p, 0, 0, 4, 4, white);
  p->end(p.p);
  auto img = read_all(p.p, t, 4, 4);
  for (size_t i = 3; i < img.size(); i += 4) EXPECT_EQ(img[i], 255);
}

TEST(PaintCpu, PixelMappingIsBottomLeftWithCentres) {
  Painter p;
  uint32_t t = cleared_target(p.p, 4, 3, 0, 0, 0, 0);
  ASSERT_EQ(p->begin(p.p, t, 4, 3), 1);
  QuorlPaintEffect e = pixel_effect(4, 3);
  p->effect(p.p, &e);
  draw_sprites(p.p, 0, quad(1, 0, 2, 1));        // column 1 of the bottom row
  // The nearest centres are at 2.5 and 3.5 across, and 1.5 and 2.5 up. The quad spans 2.6 to 3.4
  // and 1.6 to 2.4, so it slips between them.
  draw_sprites(p.p, 0, quad(2.6f, 1.6f, 3.4f, 2.4f));  // covers no pixel centre
  draw_sprites(p.p, 0, quad(3.4f, 1.4f, 3.6f, 1.6f));  // covers only the centre of (3, 1 from the top)
  p->end(p.p);
  auto img = read_all(p.p, t, 4, 3);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) {
      int want = ((x == 1 && y == 2) || (x == 3 && y == 1)) ? 255 : 0;
      EXPECT_EQ(px_at(img, 4, x, y)[0], want) << x << "," << y;
    }
}

// Triangles that share an edge blend every pixel once: translucent quads split along the
// diagonal, a fan around a point, and a huge triangle cut to the guard band, on integer and on
// fractional positions.
TEST(PaintCpu, SharedEdgesBlendOnce) {
  for (int fast : {1, 0}) {
    SCOPED_TRACE(fast ? "fast" : "general");
    Painter p;
    quorl_paint_cpu_set_fast(p.p, fast);
    const int W = 16, H = 12;
    uint32_t t = cleared_target(p.p, W, H, 0, 0, 0, 0);
    ASSERT_EQ(p->begin(p.p, t, W, H), 1);
    QuorlPaintEffect e = pixel_effect(W, H);
    // Makes each blend visible in the alpha. One blend over an empty target gives 0.5, stored as
    // 128; a second on the same pixel would give 0.75, about 191, and a gap would leave 0.
    e.tint[0] = e.tint[1] = e.tint[2] = e.tint[3] = 0.5f;
    p->effect(p.p, &e);
    // The quad, the fan and the huge pair occupy separate areas: the quad ends below y 5.2, the
    // huge triangles start at 6 and end at x 7.5, and the fan starts at x 8. A pixel blended twice
    // thus points to a shared edge inside one shape.
    draw_sprites(p.p, 0, quad(0.3f, 0.7f, 7.7f, 5.2f));
    // A fan of six triangles around (11.37, 6.21).
    std::vector<float> fan;
    const float ring[6][2] = {{8.1f, 0.2f}, {15.8f, 0.4f}, {15.9f, 8.0f}, {12.2f, 11.8f}, {8.3f, 11.6f}, {8.0f, 5.5f}};
    for (int i = 0; i < 6; i++) {
      // Each triangle takes one ring point and the next, wrapping from the last to the first, so
      // every spoke is shared by exactly two triangles.
      const float *a = ring[i], *b = ring[(i + 1) % 6];
      const float tri[12] = {11.37f, 6.21f, 0, 0, a[0], a[1], 0, 0, b[0], b[1], 0, 0};
      fan.insert(fan.end(), tri, tri + 12);
    }
    draw_sprites(p.p, 0, fan);
    // Two huge triangles over the left-top part, cut to the guard band.
    const float big[24] = {-1e7f, 6, 0, 0, 7.5f, 6, 0, 0, 7.5f, 1e7f, 0, 0,
                           -1e7f, 6, 0, 0, 7.5f, 1e7f, 0, 0, -1e7f, 1e7f, 0, 0};
    p->draw(p.p, 0, 0, big, 6);
    p->end(p.p);
    auto img = read_all(p.p, t, W, H);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        uint8_t a = px_at(img, W, x, y)[3];
        // Pixels outside the shapes stay 0, so this check alone cannot tell a hole from the
        // background. The two samples after the loop and the full square below catch missing
        // coverage.
        EXPECT_TRUE(a == 0 || a == 128) << x << "," << y << " alpha " << int(a);
      }
    // Every pixel of the fan's inside is covered.
    EXPECT_EQ(px_at(img, W, 11, H - 1 - 6)[3], 128);
    // Column 3, row 8 from the bottom lies in the area painted by the huge triangles, so cutting
    // them did not lose their visible part.
    EXPECT_EQ(px_at(img, W, 3, H - 1 - 8)[3], 128);

    // A square whose diagonal runs through pixel centres: each of them is blended once.
    uint32_t sq = cleared_target(p.p, 8, 8, 0, 0, 0, 0);
    ASSERT_EQ(p->begin(p.p, sq, 8, 8), 1);
    QuorlPaintEffect e8 = pixel_effect(8, 8);
    e8.tint[0] = e8.tint[1] = e8.tint[2] = e8.tint[3] = 0.5f;
    p->effect(p.p, &e8);
    draw_sprites(p.p, 0, quad(0, 0, 8, 8));
    p->end(p.p);
    auto sq_img = read_all(p.p, sq, 8, 8);
    // The quad's diagonal runs from bottom left to top right through (0.5, 0.5), (1.5, 1.5) and so
    // on. Exactly one of the two triangles must own each of those centres, so the whole square
    // reads 128.
    for (size_t i = 3; i < sq_img.size(); i += 4) EXPECT_EQ(sq_img[i], 128) << "pixel " << i / 4;
  }
}

TEST(PaintCpu, BlendFactors) {
  // Source: fill colour (0.4, 0.2, 0, 0.5) premultiplied; destination (0.2, 0.6, 1.0, 0.8) bytes
  // 51, 153, 255, 204.
  static const struct {
    const char *name;
    // In the order of the blend call: source and destination factor for colour, then the same two
    // for alpha. In the normal case red is 0.4 + 0.2 * (1 - 0.5) = 0.5, stored as 128, and alpha
    // is 0.5 + 0.8 * 0.5 = 0.9, stored as 230.
    uint32_t f[4];
    uint8_t want[4];
  } cases[] = {
      {"normal", {1, 771, 1, 771}, {128, 128, 128, 230}},
      {"zero one", {0, 1, 0, 1}, {51, 153, 255, 204}},
      {"one zero", {1, 0, 1, 0}, {102, 51, 0, 128}},
      {"unknown means one", {5, 0, 9999, 0}, {102, 51, 0, 128}},
      {"src colour", {768, 0, 768, 0}, {41, 10, 0, 64}},
      {"one minus src colour", {1, 769, 1, 769}, {133, 173, 255, 230}},
      {"dst alpha", {772, 0, 772, 0}, {82, 41, 0, 102}},
      {"one minus dst alpha", {773, 1, 773, 1}, {71, 163, 255, 230}},
      {"dst colour", {774, 771, 0, 1}, {46, 107, 128, 204}},
      {"one minus dst colour", {775, 0, 775, 0}, {82, 20, 0, 25}},
      {"src alpha", {770, 0, 770, 0}, {51, 26, 0, 64}},
  };
  for (int fast : {1, 0}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (fast ? " fast" : " general"));
      Painter p;
      quorl_paint_cpu_set_fast(p.p, fast);
      // The area is large so that the fast run has whole spans to work on; one pixel away from the
      // borders is then sampled, as the fill gives every pixel the same result.
      uint32_t t = cleared_target(p.p, 40, 40, 0.2f, 0.6f, 1.0f, 0.8f);
      ASSERT_EQ(p->begin(p.p, t, 40, 40), 1);
      p->blend(p.p, c.f[0], c.f[1], c.f[2], c.f[3]);
      float src[4] = {0.4f, 0.2f, 0.0f, 0.5f};
      p->fill(p.p, 0, 0, 40, 40, src);
      p->end(p.p);
      auto img = read_all(p.p, t, 40, 40);
      for (int k = 0; k < 4; k++) EXPECT_EQ(px_at(img, 40, 17, 23)[k], c.want[k]) << k;
      // begin resets the blend to normal.
      ASSERT_EQ(p->begin(p.p, t, 40, 40), 1);
      p->fill(p.p, 0, 0, 40, 40, src);
      p->end(p.p);
    }
  }
}

TEST(PaintCpu, FillKeepsTheEffect) {
  Painter p;
  uint32_t t = cleared_target(p.p, 4, 4, 0, 0, 0, 0);
  ASSERT_EQ(p->begin(p.p, t, 4, 4), 1);
  QuorlPaintEffect e = pixel_effect(4, 4);
  e.tint[0] = 0.0f;  // cyan
  // With scale 1/4 and offset -1, x from 0 to 4 maps to clip space -1 to 0, the left two columns
  // of the target.
  e.view[0] = 1.0f / 4.0f;  // half as wide: x 0..4 maps to the left half
  p->effect(p.p, &e);
  float red[4] = {1, 0, 0, 1};
  // A fill is placed in pass pixels and coloured by its own argument. It must neither follow the
  // squeezed view and cyan tint nor disturb them for the sprite drawn next.
  p->fill(p.p, 3, 3, 1, 1, red);
  draw_sprites(p.p, 0, quad(0, 0, 4, 1));
  p->end(p.p);
  auto img = read_all(p.p, t, 4, 4);
  const uint8_t r[4] = {255, 0, 0, 255}, cyan[4] = {0, 255, 255, 255}, none[4] = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(px_at(img, 4, 3, 0), r, 4), 0);
  EXPECT_EQ(std::memcmp(px_at(img, 4, 1, 3), cyan, 4), 0);
  // Column 2 of the bottom row stays empty, which shows that the narrowed view was still in use
  // after the fill.
  EXPECT_EQ(std::memcmp(px_at(img, 4, 2, 3), none, 4), 0);
}

TEST(PaintCpu, DestroyedTargetOutlivesItsPassOnly) {
  Painter p;
  uint32_t t = p->target_create(p.p, 2, 2);
  ASSERT_EQ(p->begin(p.p, t, 2, 2), 1);
  // Destroying the target of the open pass must not pull the memory from under it: the fill and
  // the end that follow still work. Afterwards the id is refused by both begin and read.
  p->target_destroy(p.p, t);
  float c[4] = {1, 1, 1, 1};
  p->fill(p.p, 0, 0, 2, 2, c);
  p->end(p.p);
  EXPECT_EQ(p->begin(p.p, t, 2, 2), 0);
  EXPECT_EQ(read_all(p.p, t, 2, 2).size(), 0u);
}

// ---- fast paths against the general path --------------------------------------------------

struct Scene {
  const char *name;
  int order;                       // target order
  void (*draw)(QuorlPaint *p, uint32_t tex, uint32_t alpha_tex, uint32_t src_target);
  uint64_t QuorlPaintCpuCounters::*counter;  // a fast path this scene must take
};

// Larger than the 32 x 24 pictures, so that a quad of the picture's size maps one texel to one
// pixel and still has background around it.
constexpr int SW = 64, SH = 48;

// Repeatable noise: the same seed gives the same bytes, so separate painters can be fed identical
// pictures. Colours are at most the alpha only when premultiply is set.
std::vector<uint8_t> noise_pixels(int w, int h, uint32_t seed, int premultiply) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  uint32_t s = seed;
  for (size_t i = 0; i < px.size(); i += 4) {
    for (int k = 0; k < 4; k++) {
      s = s * 1664525u + 1013904223u;
      // Takes the top byte of the generator's state, because the low bits of such a generator
      // repeat with short periods.
      px[i + k] = static_cast<uint8_t>(s >> 24);
    }
    // The step is in bytes: every fifth pixel becomes opaque and every seventh fully transparent.
    // Where both apply, at each 35th pixel, transparent wins as it is set last. This makes sure
    // both special alphas occur.
    if (i % 20 == 0) px[i + 3] = 255;
    if (i % 28 == 0) px[i + 3] = 0;
    if (premultiply)
      for (int k = 0; k < 3; k++) px[i + k] = static_cast<uint8_t>(px[i + k] * px[i + 3] / 255);
  }
  return px;
}

// Starts from a fresh pixel effect each time, so nothing set by an earlier call in the same scene
// carries over. The edit is a plain function pointer, hence the scenes pass lambdas that capture
// nothing.
void set_effect(QuorlPaint *p, void (*edit)(QuorlPaintEffect *)) {
  QuorlPaintEffect e = pixel_effect(SW, SH);
  if (edit) edit(&e);
  p->api->effect(p, &e);
}

const Scene scenes[] = {
    {"texel-exact quads, normal blend", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, nullptr);
       // From 3 to 35 and from 5 to 29 is 32 x 24 pixels, the picture's own size, so each pixel
       // centre meets a texel centre. The next quad overlaps this one and blends with pixels just
       // drawn.
       draw_sprites(p, tex, quad(3, 5, 35, 29));
       draw_sprites(p, tex, quad(20, 10, 52, 34));
       draw_sprites(p, tex, quad(40, 30, 72, 54));  // partly outside
     },
     &QuorlPaintCpuCounters::int_spans},
    {"texel-exact quads into bgra", 1,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, nullptr);
       // Starts four columns left of the target, so the first visible pixel must show texel 4 of
       // the row, not texel 0.
       draw_sprites(p, tex, quad(-4, 7, 28, 31));
     },
     &QuorlPaintCpuCounters::int_spans},
    {"texel-exact with opacity", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, [](QuorlPaintEffect *e) { e->tint[0] = e->tint[1] = e->tint[2] = e->tint[3] = 0.37f; });
       draw_sprites(p, tex, quad(6, 2, 38, 26));
     },
     &QuorlPaintCpuCounters::texel_spans},
    {"texel-exact with coloured vertices", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, nullptr);
       const float col[4][4] = {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}, {0.2f, 0.1f, 0.3f, 0.4f}};
       draw_colored(p, tex, colored_quad(8, 8, 40, 32, col));
     },
     &QuorlPaintCpuCounters::texel_spans},
    {"texel-exact copy of a target's texture", 0,
     [](QuorlPaint *p, uint32_t, uint32_t, uint32_t src) {
       set_effect(p, nullptr);
       p->api->blend(p, 1, 771, 1, 771);
       draw_sprites(p, p->api->target_texture(p, src), quad(10, 4, 42, 28));
     },
     &QuorlPaintCpuCounters::int_spans},
    {"sub-rectangle of a texture, texel-exact", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, nullptr);
       // Half the width of 32 is 16 texels over 16 pixels, and a third of the height of 24 is 8
       // texels over 8 pixels, so the part is still one texel to a pixel.
       draw_sprites(p, tex, quad(5, 5, 21, 13, 0.25f, 0.5f, 0.75f, 0.833333333f));
     },
     &QuorlPaintCpuCounters::texel_spans},
    {"scaled quad, bilinear", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, nullptr);
       // About 59.2 pixels show 32 texels, so samples fall between texels, and the fractional
       // corners test which pixels belong to the quad.
       draw_sprites(p, tex, quad(1.5f, 2.25f, 60.7f, 45.1f));
     },
     &QuorlPaintCpuCounters::rect_quads},
    {"translucent fills", 0,
     [](QuorlPaint *p, uint32_t, uint32_t, uint32_t) {
       float a[4] = {0.3f, 0.1f, 0.25f, 0.5f}, b[4] = {0.05f, 0.5f, 0.6f, 0.7f};
       p->api->fill(p, 0, 0, SW, SH, a);
       p->api->fill(p, 3, 4, 20, 30, b);
       // The third fill is of the whole pass but is cut to 30 x 20 pixels, so fills of several
       // sizes are covered in one scene.
       p->api->clip(p, 1, 10, 10, 30, 20);
       p->api->fill(p, 0, 0, SW, SH, b);
     },
     &QuorlPaintCpuCounters::table_draws},
    {"opaque fill and screen blend fill", 0,
     [](QuorlPaint *p, uint32_t, uint32_t, uint32_t) {
       float a[4] = {0.3f, 0.1f, 0.25f, 1.0f}, b[4] = {0.2f, 0.4f, 0.1f, 0.6f};
       p->api->fill(p, 0, 0, 40, 40, a);
       p->api->blend(p, 1, 769, 1, 771);
       p->api->fill(p, 10, 10, 50, 30, b);
     },
     &QuorlPaintCpuCounters::solid_spans},
    {"behind blend reads the destination's alpha", 0,
     [](QuorlPaint *p, uint32_t, uint32_t, uint32_t) {
       float b[4] = {0.2f, 0.4f, 0.1f, 0.6f};
       p->api->blend(p, 773, 1, 1, 771);
       p->api->fill(p, 0, 0, SW, SH, b);
     },
     &QuorlPaintCpuCounters::solid_spans},
    {"multiply picture, texel-exact", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, nullptr);
       // Multiply takes two draws. This blend changes only colour and keeps the target's alpha,
       // through its factors 0 and 1. The following draw, whose colour is weighted by one minus
       // the target's alpha, adds the picture where the target is not yet opaque.
       p->api->blend(p, 774, 771, 0, 1);
       draw_sprites(p, tex, quad(0, 0, 32, 24));
       p->api->blend(p, 773, 1, 1, 771);
       draw_sprites(p, tex, quad(0, 0, 32, 24));
     },
     &QuorlPaintCpuCounters::texel_spans},
    {"alpha texture and un-premultiplied picture", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t alpha, uint32_t) {
       set_effect(p, nullptr);
       draw_sprites(p, alpha, quad(2, 2, 34, 26));
       set_effect(p, [](QuorlPaintEffect *e) { e->straight = 1; });
       draw_sprites(p, tex, quad(30, 20, 62, 44));
     },
     &QuorlPaintCpuCounters::rect_quads},
    {"rounded box and blur", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, [](QuorlPaintEffect *e) {
         // The first two geometry values are half the quad's 30 x 20 pixels and the first two
         // local_grade values its full size. They have to be changed together with the quad.
         e->fx_kind = 5;
         e->fx_geometry[0] = 15;
         e->fx_geometry[1] = 10;
         e->fx_geometry[2] = 6;
         e->local_grade[0] = 30;
         e->local_grade[1] = 20;
         e->local_grade_color[2] = 1;
         e->local_grade_color[3] = 0.5f;
       });
       draw_sprites(p, 0, quad(4, 4, 34, 24));
       set_effect(p, [](QuorlPaintEffect *e) {
         e->fx_kind = 3;
         // One texel of the 32-texel-wide picture in texture coordinates.
         e->fx_geometry[0] = 1.0f / 32;
       });
       draw_sprites(p, tex, quad(30, 20, 62, 44));
     },
     &QuorlPaintCpuCounters::rect_quads},
    {"large rounded box with a translucent gradient", 0,
     [](QuorlPaint *p, uint32_t, uint32_t, uint32_t) {
       set_effect(p, [](QuorlPaintEffect *e) {
         e->fx_kind = 5;
         e->fx_geometry[0] = 30;
         e->fx_geometry[1] = 22;
         e->fx_geometry[2] = 8.5f;
         e->local_grade[0] = 60;
         e->local_grade[1] = 44;
         // Colour and alpha both differ from top to bottom, so the rows of the box cannot share
         // one result.
         const float top[4] = {0.2f, 0.5f, 0.9f, 0.7f}, bottom[4] = {1.0f, 0.3f, 0.0f, 0.4f};
         std::memcpy(e->tint, top, sizeof top);
         std::memcpy(e->local_grade_color, bottom, sizeof bottom);
       });
       draw_sprites(p, 0, quad(2, 2, 62, 46));
     },
     &QuorlPaintCpuCounters::box_runs},
    {"rounded box drawn behind", 1,
     [](QuorlPaint *p, uint32_t, uint32_t, uint32_t) {
       set_effect(p, [](QuorlPaintEffect *e) {
         e->fx_kind = 5;
         e->fx_geometry[0] = 25.3f;
         e->fx_geometry[1] = 20;
         e->fx_geometry[2] = 3;
         e->local_grade[0] = 50.6f;
         e->local_grade[1] = 40;
         e->tint[1] = e->tint[2] = 0.25f;
         e->local_grade_color[0] = e->local_grade_color[3] = 1;
       });
       p->api->blend(p, 773, 1, 1, 771);
       // The corners lie at fractions of a pixel, 50.6 wide from 7.2 to 57.8, and the half width
       // of 25.3 matches.
       draw_sprites(p, 0, quad(7.2f, 3.6f, 57.8f, 43.6f));
     },
     &QuorlPaintCpuCounters::box_runs},
    {"rounded box whose centre is off the quad", 0,
     [](QuorlPaint *p, uint32_t, uint32_t, uint32_t) {
       set_effect(p, [](QuorlPaintEffect *e) {
         e->fx_kind = 5;
         e->fx_geometry[0] = 100;
         e->fx_geometry[1] = 24;
         e->fx_geometry[2] = 10;
         e->local_grade[0] = 200;
         e->local_grade[1] = 48;
         e->local_grade_color[3] = 0.5f;
       });
       // The quad shows only the left 0.32 of a box 200 wide, 64 pixels of it. The box's centre at
       // 100 is right of the quad, so code that works outwards from a centre inside the row would
       // go wrong here.
       draw_sprites(p, 0, quad(0, 0, 64, 48, 0, 0, 0.32f, 1));
     },
     nullptr},
    {"quad edges on pixel centres", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, [](QuorlPaintEffect *e) { e->tint[3] = e->tint[0] = 0.5f; });
       // Pixel centres fall exactly on all four edges, so the fast rectangle code has to settle
       // ties just as the triangle code does.
       draw_sprites(p, 0, quad(2.5f, 3.5f, 30.5f, 20.5f));
       set_effect(p, nullptr);
       draw_sprites(p, tex, quad(20.5f, 10.5f, 52.5f, 34.5f));
     },
     &QuorlPaintCpuCounters::rect_quads},
    {"texel-exact across, sheared down", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, nullptr);
       // u advances one texel a pixel; v one texel a row and two texels along each row, so both
       // ends of a row fall on texel centres but the texel row changes within it.
       const float a = -0.5f / 372.0f, b = 31.5f / 372.0f;
       // Along a row v changes by 1/372 a pixel, which is 24/372 = 2/31 of a texel. Over the 31
       // steps from the first pixel centre to the last that makes two texels. The half step in a
       // and b allows for the distance from the quad's edge to the first centre.
       const float v[24] = {4, 10, 0, 1 + a, 36, 10, 1, 1 + b, 36, 34, 1, b,
                            4, 10, 0, 1 + a, 36, 34, 1, b, 4, 34, 0, a};
       p->api->draw(p, tex, 0, v, 6);
     },
     &QuorlPaintCpuCounters::rect_quads},
    {"rotated quad", 0,
     [](QuorlPaint *p, uint32_t tex, uint32_t, uint32_t) {
       set_effect(p, nullptr);
       // A diamond with no side along an axis. No counter is expected for it, so the scene checks
       // only that switching the fast paths on leaves its bytes alone.
       const float v[24] = {32, 2, 0, 1, 58, 24, 1, 1, 32, 46, 1, 0, 32, 2, 0, 1, 32, 46, 1, 0, 6, 24, 0, 0};
       p->api->draw(p, tex, 0, v, 6);
     },
     nullptr},
};

TEST(PaintCpu, FastPathsGiveTheGeneralPathsBytes) {
  for (const Scene &s : scenes) {
    SCOPED_TRACE(s.name);
    // The general path, then the fast paths with the span loops of each processor level.
    auto render = [&](int fast, int level, QuorlPaintCpuCounters *counters) {
      // Each rendering has a painter of its own, so ids, counters and held work cannot leak from
      // one run into the next.
      Painter p(s.order);
      quorl_paint_cpu_set_fast(p.p, fast);
      EXPECT_EQ(quorl_paint_cpu_set_level(p.p, level), 1);
      std::vector<uint8_t> px = noise_pixels(32, 24, 7, 1);
      std::vector<uint8_t> ax = noise_pixels(32, 24, 9, 0);
      uint32_t tex = p->texture_create(p.p, 32, 24, 0, px.data());
      std::vector<uint8_t> alpha(32 * 24);
      for (size_t i = 0; i < alpha.size(); i++) alpha[i] = ax[i * 4];
      uint32_t alpha_tex = p->texture_create_alpha(p.p, 32, 24, 0, alpha.data());
      // A source target with a translucent background and a picture.
      uint32_t src = cleared_target(p.p, 32, 24, 0.1f, 0.2f, 0.3f, 0.4f);
      p->begin(p.p, src, 32, 24);
      QuorlPaintEffect e = pixel_effect(32, 24);
      p->effect(p.p, &e);
      // Runs past the right and top of the 32 x 24 target, which leaves a strip of the translucent
      // clear colour at the left and bottom.
      draw_sprites(p.p, tex, quad(4, 4, 36, 28));
      p->end(p.p);
      // The destination: a noisy premultiplied background.
      std::vector<uint8_t> bg = noise_pixels(SW, SH, 11, 1);
      uint32_t bg_tex = p->texture_create(p.p, SW, SH, 0, bg.data());
      uint32_t t = p->target_create(p.p, SW, SH);
      EXPECT_EQ(p->begin(p.p, t, SW, SH), 1);
      set_effect(p.p, nullptr);
      // With factors one and zero the noise replaces what was in the target, which was never
      // cleared. Normal blending is put back before the scene runs, as the scenes count on it.
      p->blend(p.p, 1, 0, 1, 0);
      draw_sprites(p.p, bg_tex, quad(0, 0, SW, SH));
      p->blend(p.p, 1, 771, 1, 771);
      s.draw(p.p, tex, alpha_tex, src);
      p->end(p.p);
      if (counters) quorl_paint_cpu_counters(p.p, counters);
      return read_all(p.p, t, SW, SH);
    };
    // The reference is drawn once with the fast paths off, then compared with each level the
    // processor supports.
    const std::vector<uint8_t> general = render(0, QUORL_SPAN_SSE2, nullptr);
    ASSERT_EQ(general.size(), static_cast<size_t>(SW) * SH * 4);
    for (int level : span_levels()) {
      SCOPED_TRACE(testing::Message() << "span level " << level);
      QuorlPaintCpuCounters counters = {};
      const std::vector<uint8_t> fast = render(1, level, &counters);
      ASSERT_EQ(general.size(), fast.size());
      EXPECT_TRUE(same_bytes(general, fast));
      if (s.counter) {
        // Equal bytes would also come out if the scene quietly fell back to the general path, so
        // the counter has to prove that the intended loop was used.
        EXPECT_GT(counters.*(s.counter), 0u) << "the fast path did not run";
      }
    }
  }
}

}  // namespace

namespace {

// Constant colours over a large area go through byte tables made by the general blend, or
// through affine forms checked against those tables; both give the general path's bytes.
TEST(PaintCpu, ConstantColourTablesGiveTheGeneralPathsBytes) {
  static const struct {
    const char *name;
    uint32_t f[4];
    float rgba[4];
    // Affine means that the result is a constant plus a multiple of the destination. Screen fits:
    // s + d * (1 - s). The saturating add does not, since red 0.3 + d stops at 1 once d passes
    // 0.7, and neither does a destination multiplied by itself.
    int affine;  // the tables are affine in the destination byte
  } cases[] = {
      {"normal, half alpha", {1, 771, 1, 771}, {0.2f, 0.1f, 0.3f, 0.5f}, 1},
      {"normal, odd alpha", {1, 771, 1, 771}, {0.013f, 0.4f, 0.21f, 0.77f}, 1},
      {"screen", {1, 769, 1, 771}, {0.3f, 0.6f, 0.1f, 0.6f}, 1},
      {"add, saturating", {1, 1, 1, 771}, {0.3f, 0.05f, 0.5f, 0.5f}, 0},
      {"dst colour times source", {774, 0, 0, 1}, {0.3f, 0.05f, 0.5f, 0.5f}, 1},
      {"squares the destination", {1, 774, 1, 771}, {0.1f, 0.2f, 0.3f, 0.4f}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> img[2];
    QuorlPaintCpuCounters k = {};
    for (int fast : {0, 1}) {
      Painter p(1);
      quorl_paint_cpu_set_fast(p.p, fast);
      // Every destination byte value appears: a 256 x 4 gradient picture as the background.
      std::vector<uint8_t> bg(256 * 4 * 4);
      // Colour channels hold the column number, 0 to 255. Alpha runs the other way and shifts by 7
      // a row, so the same colour value meets different alphas.
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 256; x++)
          for (int ch = 0; ch < 4; ch++) bg[(y * 256 + x) * 4 + ch] = static_cast<uint8_t>(ch == 3 ? 255 - (x + y * 7) % 256 : x);
      uint32_t tex = p->texture_create(p.p, 256, 4, 0, bg.data());
      uint32_t t = p->target_create(p.p, 256, 4);
      ASSERT_EQ(p->begin(p.p, t, 256, 4), 1);
      QuorlPaintEffect e = pixel_effect(256, 4);
      p->effect(p.p, &e);
      p->blend(p.p, 1, 0, 1, 0);
      // Replaces the target with the gradient exactly. It is a textured draw, so the single table
      // draw counted below is the fill.
      draw_sprites(p.p, tex, quad(0, 0, 256, 4));
      p->blend(p.p, c.f[0], c.f[1], c.f[2], c.f[3]);
      p->fill(p.p, 0, 0, 256, 4, c.rgba);
      p->end(p.p);
      img[fast] = read_all(p.p, t, 256, 4);
      if (fast) quorl_paint_cpu_counters(p.p, &k);
    }
    EXPECT_EQ(img[0], img[1]);
    EXPECT_EQ(k.table_draws, 1u);
    EXPECT_EQ(k.affine_draws, static_cast<uint64_t>(c.affine));
  }
}

}  // namespace

namespace {

// Fills of one rectangle in a row are composed into one pass of byte tables; whatever else
// touches the target in between (another rectangle, a draw, a blend that reads the target's
// alpha, a clip that changes the pixels, an upload into the target) draws the held fills first.
TEST(PaintCpu, FillsOfOneRectangleComposeToTheGeneralPathsBytes) {
  // The width of 256 lets one row hold every byte value.
  constexpr int FW = 256, FH = 8;
  static const float kA[4] = {0.2f, 0.1f, 0.05f, 0.4f}, kB[4] = {0.0f, 0.3f, 0.3f, 0.6f};
  static const float kC[4] = {0.1f, 0.1f, 0.1f, 0.25f}, kClear[4] = {0, 0, 0, 0}, kOpaque[4] = {0.5f, 0.25f, 0, 1};
  static const struct {
    const char *name;
    void (*draw)(QuorlPaint *p, uint32_t target, uint32_t tex);
    // Fills that joined one already held, which is the number of fills less the number of groups
    // drawn. Three fills in one group give 2; a group of one gives 0.
    uint64_t combined;
  } cases[] = {
      {"three translucent fills",
       [](QuorlPaint *p, uint32_t, uint32_t) {
         for (const float *c : {kA, kB, kC}) p->api->fill(p, 0, 0, FW, FH, c);
       },
       2},
      {"fifty fills reach one colour",
       [](QuorlPaint *p, uint32_t, uint32_t) {
         // Odd turns use kA and even ones kB, starting with kB. After many repeats the bytes
         // settle, and rounding must settle in the same way as when each fill is drawn separately.
         for (int i = 0; i < 50; i++) p->api->fill(p, 0, 0, FW, FH, i % 2 ? kA : kB);
       },
       49},
      {"clear fills keep the target, an opaque one replaces it",
       [](QuorlPaint *p, uint32_t, uint32_t) {
         p->api->fill(p, 0, 0, FW, FH, kClear);
         p->api->fill(p, 0, 0, FW, FH, kClear);
         // An opaque fill hides everything held before it, yet it still joins the group, so the
         // four fills count 3.
         p->api->fill(p, 0, 0, FW, FH, kOpaque);
         p->api->fill(p, 0, 0, FW, FH, kA);
       },
       3},
      {"blend modes change between fills",
       [](QuorlPaint *p, uint32_t, uint32_t) {
         p->api->fill(p, 0, 0, FW, FH, kA);
         // A change of blend does not break the group, because each of these modes needs only the
         // channel's own destination byte and the fill's constant colour.
         p->api->blend(p, 1, 769, 1, 771);  // screen
         p->api->fill(p, 0, 0, FW, FH, kB);
         p->api->blend(p, 1, 1, 1, 771);  // add
         p->api->fill(p, 0, 0, FW, FH, kC);
         p->api->blend(p, 774, 771, 0, 1);  // multiply
         p->api->fill(p, 0, 0, FW, FH, kB);
       },
       3},
      {"a blend reading the target's alpha between",
       [](QuorlPaint *p, uint32_t, uint32_t) {
         p->api->fill(p, 0, 0, FW, FH, kA);
         // Here the new colour depends on the target's alpha as well, which a table indexed by one
         // colour byte cannot express. The held fill has to be drawn first, and the last fill
         // starts alone, so nothing combines.
         p->api->blend(p, 773, 1, 1, 771);
         p->api->fill(p, 0, 0, FW, FH, kB);
         p->api->blend(p, 1, 771, 1, 771);
         p->api->fill(p, 0, 0, FW, FH, kC);
       },
       0},
      {"another rectangle between",
       [](QuorlPaint *p, uint32_t, uint32_t) {
         p->api->fill(p, 0, 0, FW, FH, kA);
         // Covers 5 of the 8 rows. The first fill and this one stay single and only the last two
         // share a rectangle, which gives 1.
         p->api->fill(p, 0, 0, FW, FH / 2 + 1, kB);
         p->api->fill(p, 0, 0, FW, FH, kC);
         p->api->fill(p, 0, 0, FW, FH, kB);
       },
       1},
      {"a draw between",
       [](QuorlPaint *p, uint32_t, uint32_t tex) {
         p->api->fill(p, 0, 0, FW, FH, kA);
         draw_sprites(p, tex, quad(10, 1, 42, 7));
         p->api->fill(p, 0, 0, FW, FH, kB);
       },
       0},
      {"a clip between",
       [](QuorlPaint *p, uint32_t, uint32_t) {
         p->api->fill(p, 0, 0, FW, FH, kA);
         // Cuts the same fill call down to other pixels. The two fills under this clip join each
         // other but neither the one before it nor the one after.
         p->api->clip(p, 1, 3, 1, 200, 6);
         p->api->fill(p, 0, 0, FW, FH, kB);
         p->api->fill(p, 0, 0, FW, FH, kC);
         p->api->clip(p, 0, 0, 0, 0, 0);
         p->api->fill(p, 0, 0, FW, FH, kA);
       },
       1},
      {"an upload into the target between",
       [](QuorlPaint *p, uint32_t target, uint32_t) {
         p->api->fill(p, 0, 0, FW, FH, kA);
         const uint8_t px[4 * 4] = {1, 2, 3, 4, 50, 60, 70, 80, 255, 0, 0, 255, 9, 9, 9, 9};
         // An upload into the target is accepted during the pass because this painter's targets
         // are RGBA. The first fill must reach the target before the upload; drawn later it would
         // tint the four new pixels.
         EXPECT_EQ(p->api->texture_update(p, p->api->target_texture(p, target), 20, 2, 4, 1, 0, px), 1);
         p->api->fill(p, 0, 0, FW, FH, kB);
         p->api->fill(p, 0, 0, FW, FH, kC);
       },
       1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto render = [&](int fast, int level, QuorlPaintCpuCounters *k) {
      Painter p(0);
      quorl_paint_cpu_set_fast(p.p, fast);
      EXPECT_EQ(quorl_paint_cpu_set_level(p.p, level), 1);
      // Every byte value in every channel: a gradient background.
      std::vector<uint8_t> bg(FW * FH * 4);
      for (int y = 0; y < FH; y++)
        for (int x = 0; x < FW; x++)
          for (int ch = 0; ch < 4; ch++)
            bg[(y * FW + x) * 4 + ch] = static_cast<uint8_t>(ch == 3 ? 255 - (x + y * 7) % 256 : (x + ch * 50) % 256);
      uint32_t bg_tex = p->texture_create(p.p, FW, FH, 0, bg.data());
      std::vector<uint8_t> px = noise_pixels(32, 24, 7, 1);
      uint32_t tex = p->texture_create(p.p, 32, 24, 0, px.data());
      uint32_t t = p->target_create(p.p, FW, FH);
      EXPECT_EQ(p->begin(p.p, t, FW, FH), 1);
      QuorlPaintEffect e = pixel_effect(FW, FH);
      p->effect(p.p, &e);
      p->blend(p.p, 1, 0, 1, 0);
      draw_sprites(p.p, bg_tex, quad(0, 0, FW, FH));
      p->blend(p.p, 1, 771, 1, 771);
      c.draw(p.p, t, tex);
      p->end(p.p);
      if (k) quorl_paint_cpu_counters(p.p, k);
      return read_all(p.p, t, FW, FH);
    };
    // The general path has to be the reference here too: it draws each fill on its own, so it
    // shows what composing must reproduce, rounding included.
    const std::vector<uint8_t> general = render(0, QUORL_SPAN_SSE2, nullptr);
    for (int level : span_levels()) {
      SCOPED_TRACE(testing::Message() << "span level " << level);
      QuorlPaintCpuCounters k = {};
      const std::vector<uint8_t> fast = render(1, level, &k);
      ASSERT_EQ(fast.size(), general.size());
      EXPECT_TRUE(same_bytes(general, fast));
      EXPECT_EQ(k.combined_fills, c.combined);
    }
  }
}

// Rows of a rounded box long enough for tables: the full run through byte tables or affine forms.
TEST(PaintCpu, WideRoundedBoxRowsGiveTheGeneralPathsBytes) {
  // Far wider than the 64-pixel scenes, because tables pay only on long runs; the two counters
  // below require that both the box runs and the tables were used.
  const int W = 2300, H = 5;
  std::vector<uint8_t> img[2];
  QuorlPaintCpuCounters k = {};
  for (int fast : {0, 1}) {
    Painter p(1);
    quorl_paint_cpu_set_fast(p.p, fast);
    uint32_t t = cleared_target(p.p, W, H, 0.3f, 0.2f, 0.1f, 0.9f);
    ASSERT_EQ(p->begin(p.p, t, W, H), 1);
    QuorlPaintEffect e = pixel_effect(W, H);
    e.fx_kind = 5;
    e.fx_geometry[0] = W / 2.0f;
    e.fx_geometry[1] = H / 2.0f;
    e.fx_geometry[2] = 2;
    e.local_grade[0] = W;
    e.local_grade[1] = H;
    // Only the colour differs between top and bottom and the alpha is 0.6 in both. The colour
    // changes down the box but not along a row, so the inner part of a row has one constant
    // colour.
    const float top[4] = {0.2f, 0.5f, 0.9f, 0.6f}, bottom[4] = {0.9f, 0.5f, 0.2f, 0.6f};
    std::memcpy(e.tint, top, sizeof top);
    std::memcpy(e.local_grade_color, bottom, sizeof bottom);
    p->effect(p.p, &e);
    draw_sprites(p.p, 0, quad(0, 0, W, H));
    p->end(p.p);
    img[fast] = read_all(p.p, t, W, H);
    if (fast) quorl_paint_cpu_counters(p.p, &k);
  }
  EXPECT_EQ(img[0], img[1]);
  EXPECT_GT(k.box_runs, 0u);
  EXPECT_GT(k.table_draws, 0u);
}

}  // namespace

namespace {

// Uploads with padded rows keep only each row's bytes; alpha textures too.
TEST(PaintCpu, UploadsWithPaddedRows) {
  Painter p;
  // Rows hold 8 bytes of pixels followed by 4 bytes of 99. A 99 in the read-back would mean that
  // padding was taken for pixels.
  const uint8_t rgba[2 * 12] = {1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99, 9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99};
  uint32_t t = p->texture_create(p.p, 2, 2, 12, rgba);
  ASSERT_NE(t, 0u);
  uint8_t out[16];
  ASSERT_EQ(p->texture_read(p.p, t, 0, 0, 2, 2, 0, 0, out), 1);
  const uint8_t want[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(std::memcmp(out, want, 16), 0);
  // An alpha texture with a stride of 3 draws its two columns as alpha.
  const uint8_t a[6] = {10, 200, 99, 30, 40, 99};
  uint32_t at = p->texture_create_alpha(p.p, 2, 2, 3, a);
  uint32_t target = p->target_create(p.p, 2, 2);
  ASSERT_EQ(p->begin(p.p, target, 2, 2), 1);
  QuorlPaintEffect e = pixel_effect(2, 2);
  p->effect(p.p, &e);
  // Replaces instead of blending, so the target's alpha is the texture's byte itself and can be
  // compared directly.
  p->blend(p.p, 1, 0, 1, 0);
  draw_sprites(p.p, at, quad(0, 0, 2, 2));
  p->end(p.p);
  auto img = read_all(p.p, target, 2, 2);
  EXPECT_EQ(px_at(img, 2, 1, 0)[3], 200);
  EXPECT_EQ(px_at(img, 2, 0, 1)[3], 30);
  // An alpha texture supplies coverage and no colour: red stays 0 even with a tint of one.
  EXPECT_EQ(px_at(img, 2, 0, 1)[0], 0);
}

// Vertices that are not numbers are dropped with their triangle; vertices far outside are cut
// to the guard band; nothing is drawn outside the clip.
TEST(PaintCpu, ExtremeVerticesStayWithinTheClip) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  static const struct {
    const char *name;
    float v[3][2];
    // Each case covers either the whole clip or none of it, so one flag gives the expected result
    // for all pixels.
    int draws;  // pixels inside the clip are painted
  } cases[] = {
      {"not a number", {{0, 0}, {nan, 0}, {0, 8}}, 0},
      {"infinite", {{0, 0}, {inf, 0}, {0, inf}}, 0},
      {"huge", {{-1e30f, -1e30f}, {1e30f, -1e30f}, {0, 1e30f}}, 1},
      {"far but finite", {{-3e5f, -1e5f}, {3e5f, -1e5f}, {0, 9e5f}}, 1},
      // Cut points of edges between huge coordinates lose their low digits in double; they
      // must still land on the guard band.
      {"huge on one axis", {{6.5e30f, 100}, {-8.45e31f, -100}, {8.45e31f, -100}}, 1},
      {"huge and in one line", {{3, 4.5e30f}, {3, -4.95e31f}, {3, -8.1e31f}}, 0},
      {"degenerate", {{1, 1}, {5, 5}, {9, 9}}, 0},
      {"smaller than a pixel", {{3.1f, 3.1f}, {3.3f, 3.1f}, {3.1f, 3.3f}}, 0},
  };
  for (int fast : {1, 0}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (fast ? "" : " (general path)"));
      Painter p;
      quorl_paint_cpu_set_fast(p.p, fast);
      uint32_t t = cleared_target(p.p, 8, 8, 0, 0, 0, 0);
      ASSERT_EQ(p->begin(p.p, t, 8, 8), 1);
      QuorlPaintEffect e = pixel_effect(8, 8);
      p->effect(p.p, &e);
      // The clip is a 4 x 4 square centred in the 8 x 8 target, so rows 2 to 5 are the same
      // counted from the top or the bottom and the check below needs no flip.
      p->clip(p.p, 1, 2, 2, 4, 4);
      // Widens the three positions to sprite vertices with zero texture coordinates, which do not
      // matter as no texture is used.
      const float v[12] = {c.v[0][0], c.v[0][1], 0, 0, c.v[1][0], c.v[1][1], 0, 0, c.v[2][0], c.v[2][1], 0, 0};
      p->draw(p.p, 0, 0, v, 3);
      p->end(p.p);
      auto img = read_all(p.p, t, 8, 8);
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
          int inside = x >= 2 && x < 6 && y >= 2 && y < 6;
          EXPECT_EQ(px_at(img, 8, x, y)[3], (inside && c.draws) ? 255 : 0) << x << "," << y;
        }
    }
  }
}

}  // namespace

namespace {

// A small seeded generator, so that a failing frame can be repeated from its seed alone.
struct Lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  // Gives 0 to n - 1 and needs n above zero. The lowest eight bits are shifted out because they
  // vary with short periods.
  int below(int n) { return static_cast<int>((next() >> 8) % static_cast<uint32_t>(n)); }
  // Uses 24 bits, which a float holds exactly, so the largest result is 16777215 / 16777216 and 1
  // is never reached.
  float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }
};

// Seeded random frames of the UI host's kinds of drawing (pictures at whole or fractional
// places, with opacity, shapes, fills, fades, the five blend modes, clips), drawn with and
// without the fast paths: the bytes agree.
TEST(PaintCpu, RandomFramesMatchTheGeneralPath) {
  const int W = 48, H = 40;
  static const uint32_t modes[5][4] = {{1, 771, 1, 771}, {774, 771, 0, 1}, {1, 769, 1, 771}, {1, 1, 1, 771}, {773, 1, 1, 771}};
  for (uint32_t seed = 1; seed <= 24; seed++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // The general path first, then the fast paths with each level's span loops.
    std::vector<int> runs = {-1};
    for (int level : span_levels()) runs.push_back(level);
    std::vector<std::vector<uint8_t>> img;
    for (int level : runs) {
      // Reseeded for each run, so that every run makes the same frame. No random number may be
      // drawn depending on the level, or the sequences would drift apart and the comparison would
      // mean nothing.
      Lcg r{seed};
      Painter p(static_cast<int>(seed % 2));
      quorl_paint_cpu_set_fast(p.p, level >= 0);
      if (level >= 0) {
        ASSERT_EQ(quorl_paint_cpu_set_level(p.p, level), 1);
      }
      std::vector<uint8_t> px = noise_pixels(20, 16, seed, 1);
      uint32_t tex = p->texture_create(p.p, 20, 16, 0, px.data());
      uint32_t white = solid_texture(p.p, 1, 1, 255, 255, 255, 255);
      uint32_t t = cleared_target(p.p, W, H, r.unit() * 0.5f, r.unit() * 0.5f, r.unit() * 0.5f, r.unit());
      ASSERT_EQ(p->begin(p.p, t, W, H), 1);
      for (int i = 0; i < 30; i++) {
        QuorlPaintEffect e = pixel_effect(W, H);
        const uint32_t *m = modes[r.below(5)];
        p->blend(p.p, m[0], m[1], m[2], m[3]);
        // One item in four sets a clip, which may start outside the pass or have size 0 and so
        // switch clipping off. A third of the others remove the clip, and the rest keep the one in
        // force from earlier items.
        if (r.below(4) == 0) p->clip(p.p, 1, r.below(W) - 4, r.below(H) - 4, r.below(W), r.below(H));
        else if (r.below(3) == 0) p->clip(p.p, 0, 0, 0, 0, 0);
        float x0 = static_cast<float>(r.below(W) - 8), y0 = static_cast<float>(r.below(H) - 8);
        float w = 20, h = 16;
        // Two thirds of the items keep whole positions and the picture's own 20 x 16 size, so the
        // texel-exact paths get work. The others become fractional in both place and size.
        if (r.below(3) == 0) {
          x0 += r.unit();
          y0 += r.unit();
          w += r.unit() * 9;
          h -= r.unit() * 5;
        }
        // Of six values, 0 is a fill, 2 a picture with opacity, 3 a rounded box and 4 a quad with
        // coloured vertices. Values 1 and 5 fall through to the plain picture.
        int what = r.below(6);
        if (what == 0) {
          float c[4] = {r.unit(), r.unit(), r.unit(), 0};
          // Alpha is drawn after the colours, which are then multiplied by it to give a
          // premultiplied colour.
          c[3] = r.unit();
          for (int k = 0; k < 3; k++) c[k] *= c[3];
          p->fill(p.p, static_cast<int32_t>(x0), static_cast<int32_t>(y0), r.below(40) + 1, r.below(30) + 1, c);
          continue;
        }
        uint32_t use = tex;
        if (what == 2) {
          e.tint[0] = e.tint[1] = e.tint[2] = e.tint[3] = r.unit();
        } else if (what == 3) {
          e.fx_kind = 5;
          // Taken from the size after the random stretching, so the box always fits its quad.
          e.fx_geometry[0] = w / 2;
          e.fx_geometry[1] = h / 2;
          e.fx_geometry[2] = static_cast<float>(r.below(6));
          e.local_grade[0] = w;
          e.local_grade[1] = h;
          e.tint[1] = r.unit();
          e.tint[3] = r.unit();
          e.local_grade_color[2] = e.local_grade_color[3] = r.unit();
          use = white;
        } else if (what == 4) {
          const float a = r.unit(), b = r.unit();
          // Corners run top left, top right, bottom right, bottom left: white at opacity a above,
          // fading to blue at opacity b below, both premultiplied.
          const float col[4][4] = {{a, a, a, a}, {a, a, a, a}, {0, 0, b, b}, {0, 0, b, b}};
          p->effect(p.p, &e);
          draw_colored(p.p, r.below(2) ? white : tex, colored_quad(x0, y0, x0 + w, y0 + h, col));
          continue;
        }
        p->effect(p.p, &e);
        draw_sprites(p.p, use, quad(x0, y0, x0 + w, y0 + h));
      }
      p->end(p.p);
      img.push_back(read_all(p.p, t, W, H));
    }
    // Starts at 1 because image 0 is the general path's; runs and images share their index.
    for (size_t run = 1; run < img.size(); run++) {
      SCOPED_TRACE(testing::Message() << "span level " << runs[run]);
      ASSERT_EQ(img[0].size(), img[run].size());
      EXPECT_TRUE(same_bytes(img[0], img[run]));
    }
  }
}

}  // namespace

namespace {

// The top-left rule on a rectangle whose edges pass through pixel centres: left and top keep
// their pixels, right and bottom do not.
TEST(PaintCpu, EdgesThroughPixelCentresFollowTheTopLeftRule) {
  for (int fast : {1, 0}) {
    SCOPED_TRACE(fast ? "fast" : "general");
    Painter p;
    quorl_paint_cpu_set_fast(p.p, fast);
    uint32_t t = cleared_target(p.p, 4, 3, 0, 0, 0, 0);
    ASSERT_EQ(p->begin(p.p, t, 4, 3), 1);
    QuorlPaintEffect e = pixel_effect(4, 3);
    p->effect(p.p, &e);
    // Centres lie on every edge. Across, 0.5 is on the left edge and kept, 1.5 is inside, and 2.5
    // is on the right edge and dropped. Upwards, 1.5 is on the top edge and kept while 0.5 is on
    // the bottom edge and dropped, which leaves two pixels in the middle row.
    draw_sprites(p.p, 0, quad(0.5f, 0.5f, 2.5f, 1.5f));
    p->end(p.p);
    auto img = read_all(p.p, t, 4, 3);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 4; x++) EXPECT_EQ(px_at(img, 4, x, y)[3], (y == 1 && x < 2) ? 255 : 0) << x << "," << y;
  }
}

}  // namespace

namespace {

// Coverage (A8) textures drawn as the UI host draws masks, with every blend it uses, at several
// opacities and tints, into both target orders: the fast paths give the general path's bytes on
// every span level, and the texel-exact quads among them do go through the coverage loops.
TEST(PaintCpu, CoverageMasksGiveTheGeneralPathsBytes) {
  static const struct {
    const char *name;
    int draws;          // 2: a multiply item (its colour draw, then its draw behind)
    // One row of factors for each draw; an item with a single draw leaves the second row zero and
    // unused.
    uint32_t f[2][4];
    int fast;           // the coverage loops can take this blend
  } blends[] = {
      {"normal", 1, {{1, 771, 1, 771}}, 1},
      {"multiply", 2, {{774, 771, 0, 1}, {773, 1, 1, 771}}, 1},
      {"screen", 1, {{1, 769, 1, 771}}, 1},
      {"add", 1, {{1, 1, 1, 771}}, 1},
      {"behind", 1, {{773, 1, 1, 771}}, 1},
      {"destination factor reading the target", 1, {{1, 772, 1, 771}}, 0},
  };
  static const struct {
    const char *name;
    // Values below 0 and above 1 are deliberate: the fast loops must limit them at the same point
    // as the general path does.
    float tint[4];
  } tints[] = {
      {"opaque", {1, 1, 1, 1}},
      {"item opacity", {0.6f, 0.6f, 0.6f, 0.6f}},
      {"tinted colour, opaque alpha", {0.5f, 2.0f, -1.0f, 1.0f}},
      {"odd tint", {0.3f, 0.9f, 0.1f, 0.8f}},
      {"alpha above one", {1, 1, 1, 1.5f}},
      {"transparent", {0, 0, 0, 0}},
  };
  constexpr int MW = 40, MH = 24;
  static const struct {
    const char *name;
    float x0, y0, x1, y1, u0, v0, u1, v1;
    int clip;       // draw under a clip of the pass
    int rotated;    // the quad turned half a radian about its centre
    // Also says whether the coverage loops are expected to run. The mirrored quad is marked 0
    // although it has the mask's size, because its texture coordinate runs backwards along the
    // row.
    int texel;      // every pixel lands on a texel centre
  } shapes[] = {
      {"axis-aligned, texel-exact", 5, 7, 5 + MW, 7 + MH, 0, 0, 1, 1, 0, 0, 1},
      {"partly outside the target", 40, 30, 40 + MW, 30 + MH, 0, 0, 1, 1, 0, 0, 1},
      {"under a clip", 3, 2, 3 + MW, 2 + MH, 0, 0, 1, 1, 1, 0, 1},
      {"part of the texture", 10, 10, 30, 22, 0.25f, 0.25f, 0.75f, 0.75f, 0, 0, 1},
      {"edges on pixel centres", 2.5f, 3.5f, 2.5f + MW, 3.5f + MH, 0, 0, 1, 1, 0, 0, 0},
      {"fractional place", 5.3f, 7.6f, 5.3f + MW, 7.6f + MH, 0, 0, 1, 1, 0, 0, 0},
      {"scaled twice", 0, 0, 2 * MW, 2 * MH, 0, 0, 1, 1, 0, 0, 0},
      {"shrunk, partial coverage at the edges", 6.25f, 4.75f, 26.5f, 17.1f, 0, 0, 1, 1, 0, 0, 0},
      {"mirrored", 5, 7, 5 + MW, 7 + MH, 1, 0, 0, 1, 0, 0, 0},
      {"rotated", 12, 12, 12 + MW, 12 + MH, 0, 0, 1, 1, 0, 1, 0},
  };
  // The mask: noise with runs of clear and full coverage.
  std::vector<uint8_t> mask = noise_pixels(MW, MH, 21, 0);
  // Packs the alpha bytes to the front of the same buffer. This works in place because byte i is
  // written only after byte 4 * i, never before it in memory, has been read.
  for (size_t i = 0; i < static_cast<size_t>(MW) * MH; i++) {
    uint8_t a = mask[i * 4];
    // Columns 8 to 15 become clear and 20 to 27 full, so runs of both kinds sit next to noise and
    // any shortcut for such runs has its borders tested.
    if (i % MW >= 8 && i % MW < 16) a = 0;
    if (i % MW >= 20 && i % MW < 28) a = 255;
    mask[i] = a;
  }
  // Drops the rest of the four-channel noise, leaving one byte a pixel as the alpha upload
  // expects.
  mask.resize(static_cast<size_t>(MW) * MH);
  const std::vector<uint8_t> bg = noise_pixels(SW, SH, 13, 0);  // any bytes, not premultiplied
  // Six blends, six tints, ten shapes and two orders make 720 combinations, each drawn once by the
  // general path and once for every supported level.
  for (const auto &b : blends)
    for (const auto &t : tints)
      for (const auto &s : shapes)
        for (int order : {0, 1}) {
          SCOPED_TRACE(testing::Message() << b.name << ", " << t.name << ", " << s.name << (order ? ", bgra" : ", rgba"));
          auto render = [&](int fast, int level, QuorlPaintCpuCounters *k) {
            Painter p(order);
            quorl_paint_cpu_set_fast(p.p, fast);
            EXPECT_EQ(quorl_paint_cpu_set_level(p.p, level), 1);
            uint32_t bg_tex = p->texture_create(p.p, SW, SH, 0, bg.data());
            uint32_t mask_tex = p->texture_create_alpha(p.p, MW, MH, 0, mask.data());
            uint32_t target = p->target_create(p.p, SW, SH);
            EXPECT_EQ(p->begin(p.p, target, SW, SH), 1);
            set_effect(p.p, nullptr);
            p->blend(p.p, 1, 0, 1, 0);
            draw_sprites(p.p, bg_tex, quad(0, 0, SW, SH));
            QuorlPaintEffect e = pixel_effect(SW, SH);
            std::memcpy(e.tint, t.tint, sizeof e.tint);
            p->effect(p.p, &e);
            // Lies inside the quad it is used with, so rows start and end in the middle of the
            // mask, at texel column 9 - 3 = 6.
            if (s.clip) p->clip(p.p, 1, 9, 5, 21, 15);
            std::vector<float> v = quad(s.x0, s.y0, s.x1, s.y1, s.u0, s.v0, s.u1, s.v1);
            if (s.rotated) {
              const float cx = (s.x0 + s.x1) / 2, cy = (s.y0 + s.y1) / 2;
              const float cs = std::cos(0.5f), sn = std::sin(0.5f);
              for (size_t i = 0; i < v.size(); i += 4) {
                float dx = v[i] - cx, dy = v[i + 1] - cy;
                // Turns only the positions about the centre. The texture coordinates stay with
                // their corners, so the mask turns along with the quad.
                v[i] = cx + cs * dx - sn * dy;
                v[i + 1] = cy + sn * dx + cs * dy;
              }
            }
            // Both draws of a multiply item use the same vertices and tint; only the blend changes
            // between them.
            for (int d = 0; d < b.draws; d++) {
              p->blend(p.p, b.f[d][0], b.f[d][1], b.f[d][2], b.f[d][3]);
              draw_sprites(p.p, mask_tex, v);
            }
            p->end(p.p);
            if (k) quorl_paint_cpu_counters(p.p, k);
            return read_all(p.p, target, SW, SH);
          };
          const std::vector<uint8_t> general = render(0, QUORL_SPAN_SSE2, nullptr);
          ASSERT_EQ(general.size(), static_cast<size_t>(SW) * SH * 4);
          for (int level : span_levels()) {
            SCOPED_TRACE(testing::Message() << "span level " << level);
            QuorlPaintCpuCounters k = {};
            const std::vector<uint8_t> fast = render(1, level, &k);
            ASSERT_EQ(general.size(), fast.size());
            // Stops the test at the first difference; with this many combinations one fault could
            // otherwise print hundreds of failures.
            ASSERT_TRUE(same_bytes(general, fast));
            // Checked in both directions: the coverage loops must run for texel-exact quads with a
            // blend they can take, even when the tint is transparent, and must stay out of all
            // other cases.
            EXPECT_EQ(k.mask_spans > 0, s.texel && b.fast == 1);
          }
        }
}

}  // namespace
