/*
 * Puts a call-logging painter in front of a CPU painter and builds hosts, JSON documents and
 * pictures for tests to run against it. The forwarding functions fill the recorder's call list and
 * its set of live ids, while the inner painter does the real drawing, so one frame can be checked
 * both by its calls and by its pixels. A test makes a rig, shows documents through its host, then
 * reads the target or the recorded calls. The rig owns the painter, assets, cache and host, and
 * has to be freed as a whole.
 */
#include "host_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/files/quorl_assets.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_order.h"

namespace {

// The cast holds only because base is the first member of RecordingPaint, so both share one
// address. p must be the base of a recorder, never a plain CPU painter.
RecordingPaint *rec(QuorlPaint *p) { return reinterpret_cast<RecordingPaint *>(p); }
QuorlPaint *in(QuorlPaint *p) { return rec(p)->inner; }
const QuorlPaintAPI *inapi(QuorlPaint *p) { return in(p)->api; }

// Destroying through the table does nothing, so the record stays readable; recording_paint_free
// releases the recorder and its inner painter.
void r_destroy(QuorlPaint *) {}
// Appends a call of op to the record and answers it for its fields.
PaintCall &log_call(QuorlPaint *p, const char *op) {
  // The answered reference points into this vector and is good only until the next log_call, so
  // callers fill in the fields at once.
  rec(p)->calls.emplace_back();
  rec(p)->calls.back().op = op;
  return rec(p)->calls.back();
}
// Records a texture the inner painter made (id 0: none) under op.
uint32_t made_texture(QuorlPaint *p, uint32_t id, const char *op) {
  if (id) {
    rec(p)->live.insert(id);
    rec(p)->made.push_back(id);
  }
  // Logged for id 0 as well: a failed creation shows up as a call while live and made stay as they
  // were.
  log_call(p, op).id = id;
  return id;
}
uint32_t r_texture_create(QuorlPaint *p, int32_t w, int32_t h, int32_t stride,
                          const uint8_t *px) {
  return made_texture(p, inapi(p)->texture_create(in(p), w, h, stride, px), "texture_create");
}
uint32_t r_texture_create_alpha(QuorlPaint *p, int32_t w, int32_t h, int32_t stride,
                                const uint8_t *px) {
  return made_texture(p, inapi(p)->texture_create_alpha(in(p), w, h, stride, px),
                      "texture_create_alpha");
}
int r_texture_update(QuorlPaint *p, uint32_t t, int32_t x, int32_t y, int32_t w, int32_t h,
                     int32_t s, const uint8_t *px) {
  // Updates leave no entry in calls, and neither do the size, read, clip_read and stats queries.
  return inapi(p)->texture_update(in(p), t, x, y, w, h, s, px);
}
void r_texture_destroy(QuorlPaint *p, uint32_t t) {
  // Only an id still in live is counted, so destroying the same texture twice logs two calls but
  // adds one to destroyed.
  if (rec(p)->live.erase(t)) rec(p)->destroyed++;
  log_call(p, "texture_destroy").id = t;
  inapi(p)->texture_destroy(in(p), t);
}
int r_texture_size(QuorlPaint *p, uint32_t t, int *w, int *h) {
  return inapi(p)->texture_size(in(p), t, w, h);
}
int r_texture_read(QuorlPaint *p, uint32_t t, int32_t x, int32_t y, int32_t w, int32_t h,
                   int32_t s, int bgra, uint8_t *out) {
  return inapi(p)->texture_read(in(p), t, x, y, w, h, s, bgra, out);
}
uint32_t r_target_create(QuorlPaint *p, int32_t w, int32_t h) {
  // A refusal returns before the log and the inner painter, so it leaves no target_create entry; a
  // refused begin does leave one.
  if (rec(p)->refuse_targets) return 0;
  uint32_t id = inapi(p)->target_create(in(p), w, h);
  if (id) rec(p)->live.insert(id);
  PaintCall &c = log_call(p, "target_create");
  c.id = id;
  // The size goes into the last two slots: a 64 x 32 target is recorded as 0, 0, 64, 32.
  c.rect[2] = w;
  c.rect[3] = h;
  return id;
}
uint32_t r_target_texture(QuorlPaint *p, uint32_t t) { return inapi(p)->target_texture(in(p), t); }
// Answered from the recorder's own field without asking the inner painter, so a test can switch
// the claimed row order while the pixels stay the same.
int r_target_v_down(QuorlPaint *p) { return rec(p)->v_down; }
void r_target_destroy(QuorlPaint *p, uint32_t t) {
  rec(p)->live.erase(t);
  log_call(p, "target_destroy").id = t;
  inapi(p)->target_destroy(in(p), t);
}
int r_begin(QuorlPaint *p, uint32_t t, int32_t w, int32_t h) {
  PaintCall &c = log_call(p, "begin");
  c.id = t;
  c.rect[2] = w;
  c.rect[3] = h;
  // The inner painter never hears of a refused begin, so no pass is started there.
  if (rec(p)->refuse_begin) return 0;
  return inapi(p)->begin(in(p), t, w, h);
}
void r_clear(QuorlPaint *p, float r, float g, float b, float a) {
  log_call(p, "clear");
  inapi(p)->clear(in(p), r, g, b, a);
}
void r_end(QuorlPaint *p) {
  log_call(p, "end");
  inapi(p)->end(in(p));
}
void r_clip(QuorlPaint *p, int on, int32_t x, int32_t y, int32_t w, int32_t h) {
  PaintCall &c = log_call(p, "clip");
  c.on = on;
  // The rectangle is noted even when on is 0, so a test should look at on first.
  c.rect[0] = x, c.rect[1] = y, c.rect[2] = w, c.rect[3] = h;
  inapi(p)->clip(in(p), on, x, y, w, h);
}
int r_clip_read(QuorlPaint *p, int out[4]) { return inapi(p)->clip_read(in(p), out); }
void r_fill(QuorlPaint *p, int32_t x, int32_t y, int32_t w, int32_t h, const float rgba[4]) {
  PaintCall &c = log_call(p, "fill");
  c.rect[0] = x, c.rect[1] = y, c.rect[2] = w, c.rect[3] = h;
  inapi(p)->fill(in(p), x, y, w, h, rgba);
}
void r_blend(QuorlPaint *p, uint32_t a, uint32_t b, uint32_t c2, uint32_t d) {
  PaintCall &c = log_call(p, "blend");
  c.args[0] = a, c.args[1] = b, c.args[2] = c2, c.args[3] = d;
  inapi(p)->blend(in(p), a, b, c2, d);
}
void r_effect(QuorlPaint *p, const QuorlPaintEffect *e) {
  log_call(p, "effect").effect = *e;
  inapi(p)->effect(in(p), e);
}
void r_draw(QuorlPaint *p, uint32_t t, uint32_t kind, const void *v, uint32_t count) {
  PaintCall &c = log_call(p, "draw");
  c.id = t;
  c.kind = kind;
  const float *f = static_cast<const float *>(v);
  // Copied because v belongs to the caller. A coloured vertex is 8 floats and any other kind 4, so
  // 6 vertices record 48 or 24 floats, and v must hold that many.
  c.vertices.assign(f, f + count * (kind == QUORL_PAINT_VERTEX_COLORED ? 8 : 4));
  inapi(p)->draw(in(p), t, kind, v, count);
}
int r_read(QuorlPaint *p, uint32_t t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t s,
           int bgra, uint8_t *out) {
  return inapi(p)->read(in(p), t, x, y, w, h, s, bgra, out);
}
void r_stats(QuorlPaint *p, QuorlPaintStats *out) { inapi(p)->stats(in(p), out); }

// The entries are matched to the table's fields by position. Neighbours with the same signature,
// such as the two texture creators, would still compile if swapped.
const QuorlPaintAPI RECORDING_API = {
    r_destroy,      r_texture_create, r_texture_create_alpha, r_texture_update, r_texture_destroy,
    r_texture_size, r_texture_read,   r_target_create,        r_target_texture, r_target_v_down,
    r_target_destroy, r_begin,        r_clear,                r_end,            r_clip,
    r_clip_read,    r_fill,           r_blend,                r_effect,         r_draw,
    r_read,         r_stats,          "recording"};

// Text lines come out as opaque white boxes 4 pixels a byte wide and 8 high.
int no_raster(const char *text, const char *, const YNKTextDesign *, QuorlImage *out) {
  // Empty text counts as one byte so that the box is never zero wide: "" gives 4 x 8, "abc" gives
  // 12 x 8 with a stride of 48. Bytes are counted, not characters.
  size_t n = strlen(text) ? strlen(text) : 1;
  out->width = static_cast<uint32_t>(4 * n);
  out->height = 8;
  out->stride = 4ull * out->width;
  out->pixels = static_cast<uint8_t *>(malloc(out->height * out->stride));
  if (!out->pixels) return 0;
  memset(out->pixels, 255, out->height * out->stride);
  return 1;
}

}  // namespace

RecordingPaint *recording_paint_create() {
  // The parentheses matter: they zero base and inner, which have no initializers of their own.
  RecordingPaint *p = new RecordingPaint();
  p->base.api = &RECORDING_API;
  p->inner = quorl_paint_cpu_create(nullptr, 0, nullptr);
  return p;
}

void recording_paint_free(RecordingPaint *paint) {
  if (!paint) return;
  paint->inner->api->destroy(paint->inner);
  delete paint;
}

std::vector<PaintCall> calls_of(const RecordingPaint *paint, const std::string &op) {
  std::vector<PaintCall> out;
  for (const PaintCall &c : paint->calls) {
    // Entries are copied, so the answer stays unchanged while the painter goes on recording.
    if (c.op == op) out.push_back(c);
  }
  return out;
}

void rig_make(HostRig *rig, int width, int height, int recorded, int with_cache,
              void (*config_edit)(EngineUiHostConfig *, void *), void *user) {
  if (recorded) {
    rig->recorder = recording_paint_create();
    rig->paint = &rig->recorder->base;
  } else {
    rig->paint = quorl_paint_cpu_create(nullptr, 0, nullptr);
  }
  rig->width = width;
  rig->height = height;
  // Made through rig->paint, so with a recorder the first entry in calls is this target_create.
  rig->target = rig->paint->api->target_create(rig->paint, width, height);
  rig->assets = quorl_assets_create();
  if (with_cache) rig->cache = engine_ui_raster_cache_create(64u << 20);
  EngineUiHostConfig config = {};
  config.painter = rig->paint;
  config.target = rig->target;
  config.assets = rig->assets;
  config.text_raster = no_raster;
  config.raster_cache = rig->cache;
  // The edit runs after the defaults and can override them. Its changes are not copied back to the
  // rig, which still frees the objects it made itself.
  if (config_edit) config_edit(&config, user);
  char err[256] = "";
  // A refused configuration does not fail the test here; the caller has to look at rig->host.
  rig->host = engine_ui_host_create(&config, err);
}

void rig_free(HostRig *rig) {
  // The host goes first, while the painter, assets and cache it was given still exist.
  engine_ui_host_free(rig->host);
  rig->host = nullptr;
  if (rig->cache) {
    // Needs the painter alive, so it comes before the painter's destruction as well as before the
    // cache is freed.
    engine_ui_raster_cache_forget_textures(rig->cache, rig->paint);
    engine_ui_raster_cache_free(rig->cache);
  }
  quorl_assets_free(rig->assets);
  if (rig->recorder) {
    // rig->paint points into the recorder here, so only one of the two branches may run.
    recording_paint_free(rig->recorder);
  } else if (rig->paint) {
    rig->paint->api->destroy(rig->paint);
  }
  *rig = HostRig();
}

std::vector<uint8_t> rig_pixels(const HostRig *rig) {
  std::vector<uint8_t> out(static_cast<size_t>(rig->width) * rig->height * 4);
  rig->paint->api->read(rig->paint, rig->target, 0, 0, rig->width, rig->height, rig->width * 4, 0,
                        out.data());
  return out;
}

uint32_t pixel_at(const std::vector<uint8_t> &pixels, int width, int x, int y) {
  // width must be the one the pixels were read with, and x, y must lie inside. At width 10, the
  // pixel at 3, 2 is number 23 and starts at byte 92.
  const uint8_t *p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

EngineUiHandle host_show(EngineUiHost *host, const std::string &doc, double x, double y,
                         char *err) {
  EngineUiHandle h = engine_ui_host_load_json(host, doc.c_str(), err);
  // EXPECT is used because ASSERT cannot leave a function that returns a value; the place call
  // therefore runs even after a failed load.
  EXPECT_NE(h, 0) << err;
  EXPECT_EQ(engine_ui_place(engine_ui_host_ui(host), h, err, x, y), 1) << err;
  return h;
}

AssetFolder::~AssetFolder() {
  // The file goes first, since rmdir removes only an empty folder.
  if (!path.empty()) std::remove(path.c_str());
  if (!folder.empty()) rmdir(folder.c_str());
}

void asset_folder_make(AssetFolder *out, HostRig *rig, const char *name, const std::string &doc) {
  // A writable array, because mkdtemp replaces the X's in place.
  char folder[] = "/tmp/quorl-assets-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // Stored before the next check, so the destructor removes the folder even if a later ASSERT
  // returns early.
  out->folder = folder;
  out->path = out->folder + "/" + name;
  FILE *f = std::fopen(out->path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(doc.data(), 1, doc.size(), f);
  // Closing flushes the document to disk before the assets can look for it.
  std::fclose(f);
  ASSERT_EQ(quorl_assets_add_root(rig->assets, out->folder.c_str()), 1);
}

std::string doc_of(const std::string &components, int width, int height) {
  // components is pasted in unchanged: several need commas between them, and an empty string gives
  // an empty list.
  return "{\"version\":1,\"width\":" + std::to_string(width) +
         ",\"height\":" + std::to_string(height) + ",\"components\":[" + components + "]}";
}

std::string panel(const char *name, int x, int y, int w, int h, const char *colour,
                  const std::string &more) {
  // colour is raw JSON such as [0,0,1,1], and more is one or more members without a leading comma.
  // Nothing is escaped.
  return std::string("{\"type\":\"panel\",\"name\":\"") + name + "\",\"x\":" +
         std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(w) +
         ",\"height\":" + std::to_string(h) +
         ",\"radius\":0,\"style\":{\"version\":1,\"preset\":\"plain\",\"top\":" + colour + "}" +
         (more.empty() ? "" : "," + more) + "}";
}

std::string text_box(const char *name, int x, int y, const char *text) {
  return std::string("{\"type\":\"text\",\"name\":\"") + name + "\",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"width\":100,\"height\":20,\"style\":{\"version\":1,\"preset\":\"plain\",\"top\":[1,1,1,1]},\"text\":\"" + text + "\"}";
}

namespace {

int blank(QuorlImage *out, double width, double height) {
  // Fractions are cut off and anything below 1, NaN included, becomes 1: 100.7 gives 100 and 0.4
  // gives 1.
  uint32_t w = width >= 1 ? static_cast<uint32_t>(width) : 1;
  uint32_t h = height >= 1 ? static_cast<uint32_t>(height) : 1;
  out->pixels = static_cast<uint8_t *>(calloc(static_cast<size_t>(w) * h, 4));
  if (!out->pixels) return 0;
  out->width = w;
  out->height = h;
  out->stride = 4ull * w;
  return 1;
}

}  // namespace

int blank_line(const char *text, const char *, const YNKTextDesign *, QuorlImage *out) {
  return blank(out, 8.0 * static_cast<double>(strlen(text)), 16);
}

int blank_paragraph(void *, const char *, const char *, const YNKTextDesign *,
                    const QuorlParagraphRequest *request, QuorlImage *out, double *origin_x,
                    double *origin_y, char *, double density) {
  if (origin_x) *origin_x = 0;
  if (origin_y) *origin_y = 0;
  // A 100 x 30 box at density 2 gives a 200 x 60 picture.
  return blank(out, request->width * density, request->height * density);
}

QuorlImage solid_picture(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  QuorlImage img = {};
  img.pixels = static_cast<uint8_t *>(malloc(size_t(w) * h * 4));
  img.width = w;
  img.height = h;
  img.stride = size_t(w) * 4;
  // The bytes are stored as given, so the caller premultiplies: half transparent white is 128,
  // 128, 128, 128.
  for (size_t i = 0; i < size_t(w) * h; i++) {
    img.pixels[i * 4 + 0] = r;
    img.pixels[i * 4 + 1] = g;
    img.pixels[i * 4 + 2] = b;
    img.pixels[i * 4 + 3] = a;
  }
  return img;
}

namespace {
int script_draw(void *user, EngineUiHost *host, char *err) {
  DrawScript *s = static_cast<DrawScript *>(user);
  s->calls++;
  // fn runs whatever the answer is, so a failing frame can still have items appended. The message
  // is written only when the answer is 0.
  if (s->fn) s->fn(host, s->user);
  if (!s->answer) snprintf(err, 256, "%s", s->message);
  return s->answer;
}
}  // namespace

void use_script(EngineUiHostConfig *config, void *script) {
  // Takes over the configuration's user pointer; the script must outlive the host.
  config->user = script;
  config->draw = script_draw;
}

const EngineUiBackend *backend_of(const EngineUiHost *host) { return &host->scene->backend; }

void rig_retarget(HostRig *rig, int width, int height) {
  // The host still holds the old target until the last step, so nothing may be drawn in between.
  // The rig's new size is what rig_pixels reads by.
  rig->paint->api->target_destroy(rig->paint, rig->target);
  rig->target = rig->paint->api->target_create(rig->paint, width, height);
  rig->width = width;
  rig->height = height;
  engine_ui_host_set_target(rig->host, rig->target);
}
