// The UI host object and its scene backend: creation, the backend table, documents from the
// asset store, pictures and their textures (deferred destruction, ids never reused, the raster
// cache), the draw list's limits and layer brackets, and glass instances never drawn as layers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "host_support.h"
#include "platform/files/quorl_assets.h"
#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_load.h"
#include "ui_scene/engine_ui_order.h"

namespace {

// Draws no text. A host cannot be created without a text raster, and the documents in these tests
// have only panels.
int no_raster(const char *, const char *, const YNKTextDesign *, QuorlImage *) { return 0; }
int image_calls = 0;
// Counts its calls and answers that it has no picture, so a test can tell whether the host asked
// the hook or answered by itself.
int count_image(void *, const char *, QuorlImage *) {
  image_calls++;
  return 0;
}
// Only its presence matters here: it makes the host fill the paragraph slot of its backend.
int no_paragraph(void *, const char *, const char *, const YNKTextDesign *,
                 const QuorlParagraphRequest *, QuorlImage *, double *, double *, char *, double) {
  return 0;
}

TEST(HostObject, CreationNeedsAPainterAssetsAndATextRaster) {
  QuorlPaint *paint = quorl_paint_cpu_create(nullptr, 0, nullptr);
  QuorlAssets *assets = quorl_assets_create();
  static const struct {
    const char *name;
    int painter, assets, raster;
  } cases[] = {
      {"no painter", 0, 1, 1}, {"no assets", 1, 0, 1}, {"no text raster", 1, 1, 0}};
  // Each case leaves out one of the three required parts. The message names them all together, so
  // it is the same whichever is missing.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EngineUiHostConfig config = {};
    config.painter = c.painter ? paint : nullptr;
    config.assets = c.assets ? assets : nullptr;
    config.text_raster = c.raster ? no_raster : nullptr;
    char err[256] = "";
    EXPECT_EQ(engine_ui_host_create(&config, err), nullptr);
    EXPECT_STREQ(err, "a UI host needs a painter, assets and a text raster");
  }
  char err[256] = "";
  EXPECT_EQ(engine_ui_host_create(nullptr, err), nullptr);
  EXPECT_STREQ(err, "a UI host needs a painter, assets and a text raster");

  // Image and paragraph slots follow the configuration.
  EngineUiHostConfig config = {};
  config.painter = paint;
  config.assets = assets;
  config.text_raster = no_raster;
  EngineUiHost *bare = engine_ui_host_create(&config, err);
  ASSERT_NE(bare, nullptr) << err;
  // Without the hooks these slots stay null, so the scene can see from the table what the host is
  // able to do.
  EXPECT_EQ(backend_of(bare)->image, nullptr);
  EXPECT_EQ(backend_of(bare)->paragraph, nullptr);
  // The text raster is handed on as it is, while the image hook is wrapped: the slot has to answer
  // "engine:clear" before it asks the hook.
  EXPECT_EQ(backend_of(bare)->text_raster, no_raster);
  EXPECT_EQ(backend_of(bare)->transforms, 1);
  EXPECT_EQ(backend_of(bare)->direct_draw, nullptr);
  EXPECT_EQ(engine_ui_host_config(bare)->painter, paint);
  EXPECT_DOUBLE_EQ(engine_ui_host_pixels_per_point(bare), 1.0);
  config.image = count_image;
  config.paragraph = no_paragraph;
  EngineUiHost *full = engine_ui_host_create(&config, err);
  ASSERT_NE(full, nullptr);
  EXPECT_NE(backend_of(full)->image, nullptr);
  EXPECT_NE(backend_of(full)->paragraph, nullptr);
  // "engine:clear" is answered by the host, never by the hook.
  image_calls = 0;
  QuorlImage clear = {};
  ASSERT_EQ(backend_of(full)->image(full, "engine:clear", &clear), 1);
  EXPECT_EQ(clear.width, 1u);
  EXPECT_EQ(clear.height, 1u);
  EXPECT_EQ(memcmp(clear.pixels, "\0\0\0\0", 4), 0);
  // The pixels belong to the caller of the image slot and are released with free.
  free(clear.pixels);
  EXPECT_EQ(image_calls, 0);
  QuorlImage other = {};
  EXPECT_EQ(backend_of(full)->image(full, "pic.png", &other), 0);
  EXPECT_EQ(image_calls, 1);
  engine_ui_host_free(full);
  engine_ui_host_free(bare);
  engine_ui_host_free(nullptr);
  // Both hosts borrowed the same assets and painter and free neither, so the test frees them,
  // after the hosts that use them.
  quorl_assets_free(assets);
  paint->api->destroy(paint);
}

// An asset source that records the names opened and answers one document for every name.
struct Source {
  std::vector<std::string> opened;
  std::string doc;
  // The read position is shared by all opens and set back by each of them, so this source serves
  // one reader at a time.
  size_t at = 0;
};
void *source_open(void *user, const char *name, uint64_t *size, char *) {
  Source *s = static_cast<Source *>(user);
  s->opened.push_back(name);
  s->at = 0;
  *size = s->doc.size();
  return s;
}
// Returns what is left, at most length bytes, and 0 at the end. A document of 10 bytes read in
// pieces of 8 gives 8, then 2, then 0.
int64_t source_read(void *handle, void *buffer, uint64_t length, char *) {
  Source *s = static_cast<Source *>(handle);
  size_t n = s->doc.size() - s->at;
  if (n > length) n = size_t(length);
  memcpy(buffer, s->doc.data() + s->at, n);
  s->at += n;
  return int64_t(n);
}
// Nothing to release: the handle is the Source itself, which belongs to the fixture.
void source_close(void *) {}

// A host whose asset store is the recording source, so a test can see which names were opened and,
// just as much, that none was.
class HostDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    source.doc = doc_of(panel("a", 0, 0, 4, 4, "[1,0,0,1]"), 8, 8);
    QuorlAssetSource s = {&source, source_open, source_read, source_close};
    assets = quorl_assets_from_source(&s);
    paint = quorl_paint_cpu_create(nullptr, 0, nullptr);
    EngineUiHostConfig config = {};
    config.painter = paint;
    config.assets = assets;
    config.text_raster = no_raster;
    host = engine_ui_host_create(&config, nullptr);
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override {
    // The host goes first because it uses both the assets and the painter.
    engine_ui_host_free(host);
    quorl_assets_free(assets);
    paint->api->destroy(paint);
  }
  Source source;
  QuorlAssets *assets = nullptr;
  QuorlPaint *paint = nullptr;
  EngineUiHost *host = nullptr;
};

TEST_F(HostDocuments, NamesGetTheirEndingAndUnsafeNamesAreNeverRead) {
  // The five bytes of ".json" count towards the limit: 250 + 5 = 255 is the longest path read, and
  // 251 + 5 = 256 is refused.
  std::string long_ok(250, 'n'), long_bad(251, 'n');
  static const struct {
    const char *name;
    const char *path;  // null: refused without a read
  } cases[] = {
      {"page", "page.json"},
      {"ui/page.json", "ui/page.json"},
      {".json", ".json.json"},
      {"../page", nullptr},
      {"ui\\page", nullptr},
      {"/page", nullptr},
      {"", nullptr},
  };
  // A name that already ends in .json is kept, but ".json" alone has nothing before the ending and
  // gets another. Steps upwards, backslashes, a leading slash and the empty name are refused
  // before the source is opened.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    source.opened.clear();
    size_t length = 0;
    char *text = backend_of(host)->load(host, c.name, &length);
    if (c.path) {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(length, source.doc.size());
      ASSERT_EQ(source.opened.size(), 1u);
      EXPECT_EQ(source.opened[0], c.path);
    } else {
      EXPECT_EQ(text, nullptr);
      EXPECT_TRUE(source.opened.empty());
    }
    // The loaded text belongs to the caller; for a refused name it is null, which free accepts.
    free(text);
  }
  // A path of 255 bytes is read; one of 256 is refused.
  source.opened.clear();
  size_t length = 0;
  char *text = backend_of(host)->load(host, long_ok.c_str(), &length);
  EXPECT_NE(text, nullptr);
  free(text);
  EXPECT_EQ(backend_of(host)->load(host, long_bad.c_str(), &length), nullptr);
  // Still the one open of the 255-byte path, so the longer one was refused before any read.
  EXPECT_EQ(source.opened.size(), 1u);
  EXPECT_EQ(backend_of(host)->load(host, nullptr, &length), nullptr);
}

TEST_F(HostDocuments, TheBlockNameIsTheGivenTextOnlyDuringTheLoad) {
  char err[256] = "";
  std::string doc = doc_of(panel("b", 0, 0, 2, 2, "[0,1,0,1]"), 30, 20);
  EngineUiHandle h = engine_ui_host_load_json(host, doc.c_str(), err);
  ASSERT_NE(h, 0) << err;
  // The document came from the given text, so the asset source was not asked.
  EXPECT_TRUE(source.opened.empty());
  EXPECT_EQ(host->block_text, nullptr);
  double w = 0, ht = 0;
  ASSERT_EQ(engine_ui_content_size(host->scene, h, &w, &ht), 1);
  EXPECT_DOUBLE_EQ(w, 30);
  // Outside engine_ui_host_load_json this name has no special meaning, so it is looked up in the
  // asset store like any other and gets its ending.
  EXPECT_EQ(engine_ui_load(host->scene, "engine-ui-host-block", err) != 0, true) << err;
  ASSERT_EQ(source.opened.size(), 1u);
  EXPECT_EQ(source.opened[0], "engine-ui-host-block.json");
  EXPECT_EQ(engine_ui_host_load_json(host, nullptr, err), 0);
  EXPECT_STREQ(err, "a document is needed");
  EXPECT_EQ(engine_ui_host_load_json(nullptr, doc.c_str(), err), 0);
}

// Carries the texture id and the rig into a draw script and the result back out. The -1 tells a
// script that never ran from one that found the texture gone.
struct Released {
  uint64_t texture = 0;
  int alive_after_release = -1;
  HostRig *rig = nullptr;
};

// Runs on a recording painter, which lists the textures made, alive and destroyed. make() comes
// first in most tests; the script then draws inside frame().
class HostPictures : public ::testing::Test {
 protected:
  void make(int with_cache) {
    rig_make(&rig, 4, 4, 1, with_cache, use_script, &script);
    ASSERT_NE(rig.host, nullptr);
  }
  void TearDown() override { rig_free(&rig); }
  uint64_t adopt(uint32_t w, uint32_t h, int mask) {
    QuorlImage img = solid_picture(w, h, 255, 0, 0, 255);
    // A stride equal to the width means one byte a pixel, which is how the host tells a mask from
    // a colour picture of four bytes a pixel.
    if (mask) img.stride = w;  // one byte a pixel
    uint64_t t = backend_of(rig.host)->adopt(rig.host, &img);
    free(img.pixels);
    return t;
  }
  // The painter answers 1 for a texture that exists and 0 for one already destroyed; no size is
  // asked for.
  int alive(uint64_t t) {
    return rig.paint->api->texture_size(rig.paint, uint32_t(t), nullptr, nullptr);
  }
  int frame() {
    char err[256] = "";
    return engine_ui_host_frame(rig.host, nullptr, err, 4, 4, 1.0);
  }
  HostRig rig;
  DrawScript script;
};

TEST_F(HostPictures, MasksCountOneBytePerPixelAndColourFour) {
  make(0);
  uint64_t colour = adopt(3, 2, 0), mask = adopt(3, 2, 1);
  ASSERT_NE(colour, 0u);
  ASSERT_NE(mask, 0u);
  EXPECT_EQ(calls_of(rig.recorder, "texture_create_alpha").size(), 1u);
  size_t count = 0, bytes = 0;
  engine_ui_host_pictures(rig.host, &count, &bytes);
  EXPECT_EQ(count, 2u);
  // 3 x 2 pixels take 24 bytes in colour and 6 as a mask, 30 together; once the colour picture is
  // given back only the 6 remain.
  EXPECT_EQ(bytes, 3u * 2 * 4 + 3u * 2);
  QuorlImage empty = {};
  // An image without pixels gives no picture, and 0 is never the id of a held one.
  EXPECT_EQ(backend_of(rig.host)->adopt(rig.host, &empty), 0u);
  backend_of(rig.host)->release(rig.host, colour);
  engine_ui_host_pictures(rig.host, &count, &bytes);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(bytes, 6u);
  backend_of(rig.host)->release(rig.host, 999);  // unknown: nothing
  engine_ui_host_pictures(rig.host, &count, &bytes);
  EXPECT_EQ(count, 1u);
}

// A picture given back while the frame is drawn is still painted by that frame; its texture
// goes at the frame's end.
TEST_F(HostPictures, AReleasedPictureLivesUntilTheEndOfTheFrame) {
  make(0);
  Released r;
  r.rig = &rig;
  r.texture = adopt(2, 2, 0);
  script.user = &r;
  script.fn = [](EngineUiHost *host, void *user) {
    Released *rel = static_cast<Released *>(user);
    EngineUiPlacement placement = {};
    placement.x = 1;
    placement.y = 1;
    // Drawn first and released second: the item already names the texture, so destroying it at
    // once would leave the frame to paint from a texture that is gone.
    ASSERT_EQ(backend_of(host)->draw_picture(host, rel->texture, &placement), 1);
    backend_of(host)->release(host, rel->texture);
    QuorlPaint *paint = rel->rig->paint;
    rel->alive_after_release =
        paint->api->texture_size(paint, uint32_t(rel->texture), nullptr, nullptr);
  };
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(r.alive_after_release, 1);
  EXPECT_EQ(alive(r.texture), 0);
  std::vector<uint8_t> px = rig_pixels(&rig);
  // The 2 x 2 picture is placed at (1, 1), so this is its first pixel. The pixel at (0, 0) beside
  // it shows the opaque black that a frame without a backdrop starts from.
  EXPECT_EQ(pixel_at(px, 4, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(pixel_at(px, 4, 0, 0), 0x000000FFu);
}

TEST_F(HostPictures, TextureIdsAreNeverReusedInARun) {
  make(0);
  std::set<uint64_t> seen;
  script.user = this;
  script.fn = [](EngineUiHost *host, void *) {
    QuorlImage img = solid_picture(1, 1, 1, 2, 3, 255);
    // An image drawn this way gets a texture for this one frame, and it draws an id from the same
    // supply as the adopted pictures.
    engine_ui_host_draw_image(host, &img, 0, 0, 1, 1);
    free(img.pixels);
  };
  for (int i = 0; i < 20; i++) {
    uint64_t t = adopt(1, 1, i & 1);
    ASSERT_NE(t, 0u);
    backend_of(rig.host)->release(rig.host, t);
    ASSERT_EQ(frame(), 1);
  }
  // Inserting an id that is already there reports false, so a reused id is named in the failure.
  // Reuse would let an old item or cache entry show another picture's texture.
  for (uint32_t id : rig.recorder->made) EXPECT_TRUE(seen.insert(id).second) << id;
  EXPECT_EQ(seen.size(), 40u);  // 20 pictures and 20 frame images
  EXPECT_EQ(rig.recorder->live.count(rig.target), 1u);
  // Each round's picture and frame image are gone when its frame ends, so 20 x 2 = 40 are
  // destroyed and nothing waits after the last one.
  EXPECT_EQ(rig.recorder->destroyed, 40);
}

TEST_F(HostPictures, FreeDestroysWhatIsStillWaitingAndEveryPicture) {
  make(0);
  uint64_t waiting = adopt(2, 2, 0), held = adopt(2, 2, 1);
  backend_of(rig.host)->release(rig.host, waiting);
  // No frame is running here, yet the texture still waits: destruction happens at the end of a
  // frame wherever the release was made.
  EXPECT_EQ(alive(waiting), 1);
  std::string doc = doc_of(panel("a", 0, 0, 2, 2, "[1,0,0,1]"), 4, 4);
  EngineUiHandle h = engine_ui_host_load_json(rig.host, doc.c_str(), nullptr);
  ASSERT_NE(h, 0);
  ASSERT_EQ(engine_ui_place(rig.host->scene, h, nullptr, 0, 0), 1);
  script.fn = nullptr;
  // Without a draw hook the host draws the scene by itself, which brings the panel in and makes
  // the host create its white texture.
  rig.host->config.draw = nullptr;  // the scene draws itself
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(alive(waiting), 0);
  size_t count = 0;
  engine_ui_host_pictures(rig.host, &count, nullptr);
  EXPECT_EQ(count, 1u);  // held; the scene's panel is a shape
  EXPECT_EQ(alive(held), 1);
  EXPECT_NE(rig.host->white_texture, 0u);
  engine_ui_host_free(rig.host);
  // The host is already freed; clearing the pointer keeps TearDown from freeing it a second time.
  rig.host = nullptr;
  // Only the rig's own target is left.
  EXPECT_EQ(rig.recorder->live, (std::set<uint32_t>{rig.target}));
}

TEST_F(HostPictures, KeptPicturesStayInTheCacheAndEvictionsWaitForTheFrameEnd) {
  // 2 x 2 pixels of four bytes are 16 bytes, so the budget holds one texture, and keeping a second
  // one must push the first out.
  EngineUiRasterCache *small = engine_ui_raster_cache_create(16);  // one 2 x 2 colour texture
  rig.cache = nullptr;
  rig_make(&rig, 4, 4, 1, 0,
           [](EngineUiHostConfig *config, void *user) {
             config->raster_cache = static_cast<EngineUiRasterCache *>(user);
           },
           small);
  // The keys differ in their first byte alone, which is enough to make them two separate parts.
  uint8_t key_a[32] = {1}, key_b[32] = {2};
  QuorlImage img = solid_picture(2, 2, 0, 255, 0, 255);
  const EngineUiBackend *b = backend_of(rig.host);
  uint64_t a = b->adopt_kept(rig.host, &img, key_a, 0);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(rig.host->pictures[0].kept, 1u);
  // A second instance of the same part takes the kept texture.
  uint64_t again = b->adopt_kept(rig.host, &img, key_a, 0);
  EXPECT_EQ(again, a);
  // The texture was taken twice and is given back twice; the host then holds no picture, while the
  // cache still keeps the texture for the next use.
  b->release(rig.host, again);
  b->release(rig.host, a);
  EXPECT_EQ(alive(a), 1);  // the cache keeps it
  size_t count = 9;
  engine_ui_host_pictures(rig.host, &count, nullptr);
  EXPECT_EQ(count, 0u);
  // Keeping another evicts the first; its destruction waits for the end of a frame.
  uint64_t c = b->adopt_kept(rig.host, &img, key_b, 0);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(alive(a), 1);
  script.fn = nullptr;
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(alive(a), 0);
  EXPECT_EQ(alive(c), 1);
  free(img.pixels);
  // Freed by hand to show that the host leaves the cache's textures alone. They then have to be
  // given up while the painter still exists, and the cache itself is freed last.
  engine_ui_host_free(rig.host);
  rig.host = nullptr;
  EXPECT_EQ(alive(c), 1);  // still the cache's
  engine_ui_raster_cache_forget_textures(small, rig.paint);
  EXPECT_EQ(alive(c), 0);
  engine_ui_raster_cache_free(small);
}

TEST_F(HostPictures, TheListDropsPicturesPastItsLimitAndCountsThem) {
  make(0);
  uint64_t t = adopt(1, 1, 0);
  script.user = &t;
  script.fn = [](EngineUiHost *host, void *user) {
    EngineUiPlacement placement = {};
    uint64_t held = *static_cast<uint64_t *>(user);
    // The loop includes its bound, so it draws 65537 pictures, one more than the list holds. The
    // one that does not fit still returns 1, since a full list is not an error for the scene; 0 is
    // kept for a picture the host does not hold.
    for (uint32_t i = 0; i <= ENGINE_UI_HOST_ITEMS_MAX; i++) {
      ASSERT_EQ(backend_of(host)->draw_picture(host, held, &placement), 1);
    }
    EXPECT_EQ(backend_of(host)->draw_picture(host, 12345, &placement), 0);  // not held
  };
  // The count is printed while the frame is made, once for the whole frame and not once for each
  // dropped picture, so the capture has to surround the call.
  testing::internal::CaptureStderr();
  ASSERT_EQ(frame(), 1);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "[quorl-ui-host] 1 pictures not drawn: a frame lists at most 65536\n");
  int items = 0;
  engine_ui_host_last_frame(rig.host, nullptr, nullptr, nullptr, &items);
  EXPECT_EQ(items, 65536);
  EXPECT_EQ(rig.host->dropped, 1u);
}

TEST_F(HostPictures, LayerBracketsOpenOnceAtATimeAndAtMostSixtyFourAFrame) {
  make(0);
  script.fn = [](EngineUiHost *host, void *) {
    const EngineUiBackend *b = backend_of(host);
    EXPECT_EQ(b->layer(host, 0, 0, 1), 1);  // nothing open: nothing changes
    EXPECT_EQ(host->item_count, 0u);
    // Opens a bracket as item 0. The second open fails while this one is open, because brackets do
    // not nest, and it must leave the open one as it was.
    EXPECT_EQ(b->layer(host, 1, 2, 0.5f), 1);
    EXPECT_EQ(b->layer(host, 1, 0, 1), 0);
    EXPECT_EQ(b->layer(host, 0, 0, 1), 1);
    // The opening item holds the index of its closing item. Nothing was drawn between them, so
    // that is 1.
    EXPECT_EQ(host->items[0].layer_end, 1u);
    EXPECT_EQ(host->items[1].layer_state, ENGINE_UI_ITEM_CLOSE);
    // Starts at 1 because one pair is used already; 63 more make 64, and the next open is refused
    // although nothing is open.
    for (int i = 1; i < 64; i++) {
      ASSERT_EQ(b->layer(host, 1, 0, 1), 1) << i;
      ASSERT_EQ(b->layer(host, 0, 0, 1), 1);
    }
    EXPECT_EQ(b->layer(host, 1, 0, 1), 0);
  };
  ASSERT_EQ(frame(), 1);
  // The checks above sit in the script, so without this count a script that never ran would pass.
  EXPECT_EQ(script.calls, 1);
}

// What each drawing slot puts into its item.
TEST_F(HostPictures, DrawingSlotsFillTheirItems) {
  make(0);
  // Static because the script has no captures and so cannot reach a local variable.
  static uint64_t picture;
  picture = adopt(3, 2, 0);
  script.fn = [](EngineUiHost *host, void *) {
    const EngineUiBackend *b = backend_of(host);
    host->density = 2;  // as a frame at density 2 would have chosen
    // The host's clip is given in points and kept in pixels, so 5 points at density 2 become 10
    // pixels; the density therefore has to be set before this call.
    engine_ui_host_clip(host, 1, 0, 0, 5, 5);  // 10 x 10 pixels
    YNKNode node = {};
    node.x = 1.5;
    node.y = 2;
    node.scaleX = -1;
    node.scaleY = 2;
    node.rotation = 30;
    node.alpha = 1.5;
    EngineUiInk ink = {};
    ink.kind = 3;
    const int32_t part_clip[4] = {4, 6, 20, 20};
    EngineUiPlacement p = {};
    p.x = 7;
    p.y = 8;
    p.transform = &node;
    p.clip = part_clip;
    p.blend = 2;
    p.part_rotation = 45;
    p.origin_x = 1;
    p.origin_y = 0.5f;
    p.ink = &ink;
    ASSERT_EQ(b->draw_picture(host, picture, &p), 1);
    const int32_t rect[4] = {1, 2, 3, 4};
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // No placement is given, so the fill takes only the host's clip and has no transform, even
    // though the picture before it had one.
    b->fill(host, rect, colour, nullptr);
    // In order: width, height, radius, then four numbers for each of two colours, here red and
    // blue.
    const float shape[11] = {2.5f, 3.2f, 1, 1, 0, 0, 1, 0, 0, 1, 1};
    // The placement is used again without its turn and its clip, so the shape keeps the node's
    // transform and the blend of 2.
    p.part_rotation = 0;
    p.clip = nullptr;
    ASSERT_EQ(b->shape(host, shape, &p), 1);
  };
  ASSERT_EQ(frame(), 1);
  ASSERT_EQ(rig.host->item_count, 3u);
  const EngineUiDrawItem &pic = rig.host->items[0];
  EXPECT_EQ(pic.texture, uint32_t(picture));
  EXPECT_FLOAT_EQ(pic.x, 7);
  EXPECT_FLOAT_EQ(pic.width, 3);
  EXPECT_FLOAT_EQ(pic.height, 2);
  EXPECT_EQ(pic.clipped, 1u);  // the host's 10 x 10 cut by the part's clip
  // The host's clip runs from 0 to 10 both ways and the part's from (4, 6) to (24, 26). Their
  // overlap starts at (4, 6) and is 10 - 4 = 6 wide and 10 - 6 = 4 high.
  EXPECT_EQ(std::vector<int32_t>(pic.clip, pic.clip + 4), (std::vector<int32_t>{4, 6, 6, 4}));
  EXPECT_EQ(pic.transformed, 1u);
  // The node's x of 1.5 times density 2 gives 3; its y of 2 gives 4 and changes sign.
  EXPECT_FLOAT_EQ(pic.offset_x, 3);    // node x by the density
  EXPECT_FLOAT_EQ(pic.offset_y, -4);   // y up becomes y down
  EXPECT_FLOAT_EQ(pic.scale_x, -1);
  EXPECT_FLOAT_EQ(pic.rotation, 30);
  EXPECT_FLOAT_EQ(pic.alpha, 1);       // limited to 0..1
  EXPECT_EQ(pic.blend, 2);
  EXPECT_FLOAT_EQ(pic.part_rotation, 45);
  EXPECT_FLOAT_EQ(pic.origin_y, 0.5f);
  EXPECT_EQ(pic.inked, 1u);
  EXPECT_EQ(pic.ink.kind, 3);
  const EngineUiDrawItem &fill = rig.host->items[1];
  EXPECT_EQ(fill.texture, 0u);
  EXPECT_FLOAT_EQ(fill.height, 4);
  EXPECT_FLOAT_EQ(fill.colour[2], 0.3f);
  EXPECT_EQ(fill.clipped, 1u);
  EXPECT_EQ(std::vector<int32_t>(fill.clip, fill.clip + 4), (std::vector<int32_t>{0, 0, 10, 10}));
  EXPECT_EQ(fill.transformed, 0u);
  const EngineUiDrawItem &shape = rig.host->items[2];
  EXPECT_EQ(shape.shape, 1u);
  // The item's box is rounded up to whole pixels, 2.5 to 3 and 3.2 to 4, while shape_height keeps
  // the exact 3.2 for drawing the outline.
  EXPECT_FLOAT_EQ(shape.width, 3);
  EXPECT_FLOAT_EQ(shape.height, 4);
  EXPECT_FLOAT_EQ(shape.shape_height, 3.2f);
  EXPECT_FLOAT_EQ(shape.radius, 1);
  EXPECT_FLOAT_EQ(shape.colour[0], 1);
  EXPECT_FLOAT_EQ(shape.colour2[1], 0);
  EXPECT_FLOAT_EQ(shape.colour2[3], 1);
  EXPECT_FLOAT_EQ(shape.part_rotation, 0);
  EXPECT_EQ(shape.transformed, 1u);
  EXPECT_EQ(shape.blend, 2);
}

int drawn_calls = 0;
int frame_calls = 0;
// Leaves its clip set on purpose: the host has to put its own clip back, or the next instance
// would be cut to one point.
void widget_drawn(EngineUiHost *host, void *, EngineUiHandle, double, double) {
  drawn_calls++;
  // A widget's clip does not outlive its hook; its texture follows the instance.
  engine_ui_host_clip(host, 1, 0, 0, 1, 1);
}
void widget_frame(EngineUiHost *, void *) { frame_calls++; }
const EngineUiHostWidgetClass COUNTING = {"counting", 8, nullptr, nullptr, widget_drawn,
                                          widget_frame, nullptr, nullptr};

TEST_F(HostPictures, WidgetsHearOfFramesAndDrawnInstancesAndTheClipIsRestored) {
  make(0);
  // The class is put straight into a slot, without the call that creates a widget. Slot 3, with
  // empty slots before it, shows that the host looks through the whole table.
  rig.host->widgets[3].widget_class = &COUNTING;
  rig.host->widgets[3].state = calloc(1, 8);
  drawn_calls = frame_calls = 0;
  script.fn = [](EngineUiHost *host, void *) {
    // The hook hears of each drawn instance, not only of its own: handles 5 and 6 belong to no
    // widget here, and both are counted.
    backend_of(host)->drawn(host, 5, 0, 0);
    EXPECT_EQ(host->clip_on, 0);
    // While the hook runs, this marks where a widget's drawing goes in the list; -1 afterwards
    // means that no widget is drawing.
    EXPECT_EQ(host->widget_item, -1);
    backend_of(host)->drawn(host, 6, 0, 0);
  };
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(frame_calls, 1);
  EXPECT_EQ(drawn_calls, 2);
}

// Glass has to be laid between two items of an instance, which is not possible once they are
// painted together as one layer. Such an instance has its layer dissolved, and each item takes
// over the alpha and blend.
TEST(HostGlass, AnInstanceUnderGlassIsNeverPaintedAsALayer) {
  HostRig rig;
  rig_make(&rig, 40, 40, 0, 0);
  ASSERT_NE(rig.host, nullptr);
  std::string doc = doc_of(panel("a", 0, 0, 10, 10, "[1,0,0,1]") + "," +
                               panel("b", 10, 0, 10, 10, "[0,1,0,1]") + "," +
                               panel("c", 20, 0, 10, 10, "[0,0,1,1]"),
                           30, 10);
  for (int glass = 0; glass < 2; glass++) {
    SCOPED_TRACE(glass ? "under glass" : "plain");
    EngineUiHandle h = engine_ui_host_load_json(rig.host, doc.c_str(), nullptr);
    ASSERT_NE(h, 0);
    ASSERT_EQ(engine_ui_place(rig.host->scene, h, nullptr, 0, 0), 1);
    // Alpha below 1 and a blend on three panels are what make the host open a layer in the plain
    // pass.
    engine_ui_find(rig.host->scene, h)->transform.alpha = 0.5;
    engine_ui_find(rig.host->scene, h)->blend = 2;
    if (glass) {
      // The slot is filled in directly, so the instance has its glass before its first frame and
      // no public call is involved.
      rig.host->glass[0].handle = h;
      strcpy(rig.host->glass[0].name, "b");
      rig.host->glass[0].radius = 4;
    }
    char err[256] = "";
    ASSERT_EQ(engine_ui_host_frame(rig.host, nullptr, err, 40, 40, 1.0), 1) << err;
    // Three panels between an opening and a closing item make five. The loop below leaves out the
    // first and the last, which are the brackets.
    ASSERT_GE(rig.host->item_count, 5u);
    EXPECT_EQ(rig.host->items[0].layer_state, glass ? ENGINE_UI_ITEM_DISSOLVED : ENGINE_UI_ITEM_OPEN);
    for (uint32_t i = 1; i + 1 < rig.host->item_count; i++) {
      const EngineUiDrawItem *item = &rig.host->items[i];
      // A parent is the index of the opening item plus one, so 1 means the bracket at item 0, and
      // 0 means that the item stands by itself.
      EXPECT_EQ(item->parent, glass ? 0u : 1u);
      if (glass) {
        EXPECT_FLOAT_EQ(item->alpha, 0.5f);
        EXPECT_EQ(item->blend, 2);
      }
    }
    if (glass) {
      // The glass names the second panel: its item is the glass position.
      EXPECT_EQ(rig.host->glass[0].index, 2);
    }
    // Released before the next pass, so that the bracket of the new instance is again item 0.
    engine_ui_release(rig.host->scene, h, nullptr);
  }
  rig_free(&rig);
}

}  // namespace
