/*
 * A backend that draws nothing: its callbacks turn what the scene asks for into entries of a
 * DrawBackend, which the tests read back directly or through frame_text and calls_of. draw_table
 * builds the basic set of callbacks, and kept_table and direct_table start from it and change the
 * way pictures are handled. The callbacks reach their recorder through the context pointer, so the
 * DrawBackend has to outlive the scene using the table. The count of rastered lines is the one
 * piece of state shared by all recorders.
 */
#include "scene_draw_support.h"

#include <cstdlib>
#include <cstring>

namespace {

// Never set back to 0, so a test has to compare the count before and after a step instead of
// expecting an absolute number.
int rastered = 0;

// The cast holds because draw_table stores the same DrawBackend in both context and draw_context;
// a table with anything else there would break every callback that uses it.
DrawBackend *of(void *context) { return static_cast<DrawBackend *>(context); }

// Every name answers an empty text: the drawing tests load their documents as text.
char *load(void *, const char *, size_t *length) {
  // One byte is allocated although the length is 0, so the result is a real heap pointer. Nothing
  // here keeps it, so it is the caller's from then on.
  char *bytes = static_cast<char *>(calloc(1, 1));
  *length = 0;
  return bytes;
}

// Text lines come out as clear boxes 4 pixels a byte wide and 8 high.
int raster(const char *text, const char *, const YNKTextDesign *, QuorlImage *out) {
  // An empty text counts as one byte, which avoids a picture without width. For "abc" the box is
  // 12 by 8 with a stride of 48.
  out->width = static_cast<uint32_t>(4 * (strlen(text) ? strlen(text) : 1));
  out->height = 8;
  out->stride = 4ull * out->width;
  out->pixels = static_cast<uint8_t *>(calloc(out->height, out->stride));
  if (!out->pixels) return 0;
  rastered++;
  // Each text's own pixels, so that a picture shows which text it holds.
  for (size_t i = 0; text[i] && i < out->stride; i++) out->pixels[i] = static_cast<uint8_t>(text[i]);
  return 1;
}

// Folds the bytes in order with wrapping arithmetic, so the same bytes in another order give
// another sum. The picture's size is not part of it, which is why adopt stores the size beside the
// sum. A picture without pixels yields the starting value.
uint64_t hash(const QuorlImage *picture) {
  uint64_t sum = 1469598103934665603ull;
  for (uint64_t i = 0; picture->pixels && i < picture->height * picture->stride; i++)
    sum = (sum ^ picture->pixels[i]) * 1099511628211ull;
  return sum;
}

uint64_t adopt(void *context, QuorlImage *picture) {
  // Refusing comes before an id is taken, so a refusal leaves no gap in the numbering. Ids start
  // at 1, which keeps 0 free to mean failure.
  if (of(context)->refuse_adopt) return 0;
  // Copies what it needs, as a backend must: the scene keeps the pixels.
  uint64_t sum = hash(picture);
  uint64_t id = of(context)->next_picture++;
  // The description, such as 12x8#sum, is not removed on release, so frame_text can still describe
  // calls whose picture is gone.
  of(context)->pictures[id] = std::to_string(picture->width) + "x" +
                              std::to_string(picture->height) + "#" + std::to_string(sum);
  return id;
}

// Logs every release, then gives the reference back when a cache is set. The cache's answer is
// ignored because it may have declined to keep this picture.
void release(void *context, uint64_t picture) {
  DrawBackend *backend = of(context);
  backend->released.push_back(picture);
  if (backend->cache) engine_ui_raster_cache_release_texture(backend->cache, backend->owner, picture);
}

// The cache refuses a texture that comes without a release function, so an empty one is passed.
// Evictions therefore do not appear in the released list, which holds just what the scene gave
// back.
void forget_texture(QuorlPaint *, uint64_t) {}

uint64_t adopt_kept(void *context, QuorlImage *picture, const uint8_t key[32], int variant) {
  DrawBackend *backend = of(context);
  uint64_t kept = engine_ui_raster_cache_texture(backend->cache, backend->owner, key, variant,
                                                 nullptr, nullptr, nullptr);
  // A hit has already taken a reference in the cache, which the scene's later release returns. It
  // bypasses adopt, so no new id is used and refuse_adopt has no say.
  if (kept) return kept;
  uint64_t id = adopt(context, picture);
  // A picture the cache will not keep stays the backend's own.
  if (id)
    engine_ui_raster_cache_keep_texture(backend->cache, backend->owner, forget_texture, key,
                                        variant, id, static_cast<int>(picture->width),
                                        static_cast<int>(picture->height), 4);
  return id;
}

// Copies what the placement points to, because the recorded call is read long after the scene's
// own data may be gone. The pointers are then cleared so that no test can follow a stale one; use
// the has_ flags and the copies instead.
DrawCall record(const char *kind, const EngineUiPlacement *placement) {
  DrawCall call;
  call.kind = kind;
  call.placement = *placement;
  if (placement->transform) {
    call.has_transform = 1;
    call.transform = *placement->transform;
  }
  if (placement->clip) {
    call.has_clip = 1;
    memcpy(call.clip, placement->clip, sizeof call.clip);
  }
  call.placement.transform = nullptr;
  call.placement.clip = nullptr;
  call.placement.ink = nullptr;
  return call;
}

int draw_picture(void *context, uint64_t picture, const EngineUiPlacement *placement) {
  // Failures count down and are not recorded: with 2 the first two draws return 0 and the third is
  // the first to appear in calls.
  if (of(context)->fail_draws > 0) {
    of(context)->fail_draws--;
    return 0;
  }
  DrawCall call = record("picture", placement);
  call.picture = picture;
  of(context)->calls.push_back(call);
  return 1;
}

int direct(void *context, const QuorlImage *picture, const EngineUiPlacement *placement) {
  DrawCall call = record("direct", placement);
  // Pictures have no id here, so the field carries the sum of the pixels, and equal values mean
  // equal content.
  call.picture = hash(picture);
  call.rect[2] = static_cast<int32_t>(picture->width);
  call.rect[3] = static_cast<int32_t>(picture->height);
  of(context)->calls.push_back(call);
  return 1;
}

void fill(void *context, const int32_t rectangle[4], const float colour[4], const int32_t clip[4]) {
  DrawCall call;
  call.kind = "fill";
  memcpy(call.rect, rectangle, sizeof call.rect);
  memcpy(call.colour, colour, sizeof call.colour);
  memcpy(call.clip, clip, sizeof call.clip);
  of(context)->calls.push_back(call);
}

int layer(void *context, int open, int blend, float alpha) {
  DrawCall call;
  call.kind = open ? "layer+" : "layer-";
  call.blend = blend;
  call.alpha = alpha;
  of(context)->calls.push_back(call);
  return 1;
}

void drawn(void *context, EngineUiHandle handle, double x, double y) {
  of(context)->drawn.push_back({handle, x, y});
}

}  // namespace

// The table starts zeroed, so callbacks not named here stay null, adopt_kept and direct_draw among
// them. The other two tables build on that.
EngineUiBackend draw_table(DrawBackend *backend) {
  EngineUiBackend table = {};
  table.context = backend;
  table.load = load;
  table.text_raster = raster;
  table.drawn = drawn;
  table.draw_context = backend;
  table.adopt = adopt;
  table.release = release;
  table.draw_picture = draw_picture;
  table.fill = fill;
  table.transforms = 1;
  table.layer = layer;
  return table;
}

int raster_count() { return rastered; }

std::string frame_text(const DrawBackend &backend) {
  std::string out;
  for (const DrawCall &call : backend.calls) {
    if (call.kind != "picture" && call.kind != "direct") continue;
    // Adopted pictures are written by size and content, not by id, so two frames compare equal
    // even if the same picture was adopted again under a new number. Direct draws have no entry in
    // the map and show their sum.
    auto found = backend.pictures.find(call.picture);
    out += call.kind + " " + std::to_string(call.placement.x) + "," +
           std::to_string(call.placement.y) + " " +
           (found != backend.pictures.end() ? found->second : std::to_string(call.picture)) +
           " blend " +
           std::to_string(call.placement.blend) + (call.has_transform ? " moved" : "") + "\n";
  }
  return out;
}

std::vector<DrawCall> calls_of(const DrawBackend &backend, const std::string &kind) {
  std::vector<DrawCall> out;
  for (const DrawCall &call : backend.calls)
    if (call.kind == kind) out.push_back(call);
  return out;
}

// Adds the keyed way in beside the plain adopt. The cache and owner are read from the backend at
// each call, so they may be set after the table is made.
EngineUiBackend kept_table(DrawBackend *backend) {
  EngineUiBackend table = draw_table(backend);
  table.adopt_kept = adopt_kept;
  return table;
}

EngineUiBackend direct_table(DrawBackend *backend) {
  EngineUiBackend table = draw_table(backend);
  // The picture callbacks are cleared together, since without adopt there are no ids to draw or
  // release. Fills, layers and transforms stay as they were.
  table.adopt = nullptr;
  table.release = nullptr;
  table.draw_picture = nullptr;
  table.direct_draw = direct;
  return table;
}
