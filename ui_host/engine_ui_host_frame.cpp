// One frame of a UI host: the density and pixel size, the scene (or the application's draw
// callback) drawing into the draw list, closed layers painted into layer targets, the glass
// pass, the main pass, the end-of-frame texture destruction and picture budget, and the report
// of the links shown. Also the small calls that steer later frames or add to the current one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "ui_host/engine_ui_host_internal.h"
#include "ui_scene/engine_ui_links.h"
#include "ui_scene/engine_ui_render.h"

namespace {

// The list of per-frame textures starts at this size and doubles, 512, 1024 and so on. Seven
// doublings reach exactly 65536, so the next one asks for 131072 and is refused.
constexpr uint32_t FRAME_TEXTURES_FIRST = 512;
constexpr uint32_t FRAME_TEXTURES_MAX = 65536;
constexpr int32_t LAYER_STEP = 256;  // layer targets grow in these steps, so small moves reuse them
constexpr uint32_t LAYER_IDLE_FRAMES = 3;  // frames without a layer before targets go (the 4th)

// What one frame computes and its passes share.
struct Frame {
  int32_t width, height;      // pixels
  // Items are stored at the scene's density, so a painted position is the item's coordinate times
  // this, plus the view offset. It is 1 when that density already matches the output.
  double residual;            // the scale still applied when painting
  float offset_x, offset_y;   // view offset, pixels
  QuorlPaintEffect effect;    // the template
};

double round_half_away(double v) { return std::round(v); }

// Splits the wanted scale into a density the scene lays out at and a residual applied while
// painting. Without a view, scale 2 gives density 2 and residual 1, and scale 0.5 gives density 1
// and residual 0.5, so 800 points become 400 pixels.
void choose_density(EngineUiHost *host, Frame *f, double width, double height, double scale) {
  // Everything from 1 down, zero and negatives included, counts as 1, and so does NaN. Only the
  // branch without a view then shrinks the frame for a scale between 0 and 1.
  double s = std::isnan(scale) ? 1.0 : (scale > 1.0 ? scale : 1.0);
  double density;
  double r = 1.0;
  if (!host->view_set) {
    density = s;
    if (scale > 0 && scale < 1) r = scale;
  } else {
    // Rounding up to half steps keeps the density steady while a zoom moves a little. With s 2 and
    // view scale 1.1, 4.4 becomes 5, so the density is 2.5 and the residual 2.2 / 2.5 = 0.88.
    density = std::ceil(2.0 * s * host->view_scale) / 2.0;
  }
  // A limit below 1, or NaN, means no limit. The limit and the ceiling of 3 must come before the
  // residual is computed, since with a view the residual makes up what they cut: 2 times a view
  // scale of 4 is capped at 3 and painted at 8 / 3.
  if (host->density_limit >= 1 && density > host->density_limit) density = host->density_limit;
  if (density > 3) density = 3;
  // Written as a negation so that NaN also lands on 1. A far zoomed-out view gets here too: view
  // scale 0.3 at s 1 gives 0.5, raised to 1, with residual 0.3.
  if (!(density >= 1)) density = 1;
  if (!host->view_set) {
    f->width = static_cast<int32_t>(round_half_away(width * density * r));
    f->height = static_cast<int32_t>(round_half_away(height * density * r));
    f->residual = r;
    f->offset_x = 0;
    f->offset_y = 0;
  } else {
    // With a view set, the frame's size depends on the window alone; zooming changes the residual
    // and the offset, not the number of pixels.
    f->width = static_cast<int32_t>(round_half_away(width * s));
    f->height = static_cast<int32_t>(round_half_away(height * s));
    f->offset_x = static_cast<float>(host->view_x * s);
    f->offset_y = static_cast<float>(host->view_y * s);
    f->residual = s * host->view_scale / density;
  }
  // The density is handed to the scene only when it differs, and is recorded only once the scene
  // accepts it.
  if (density != host->density && engine_ui_set_density(host->scene, density)) {
    host->density = density;
  }
}

// The layer's box in frame pixels: the corners of every item of the layer.
int layer_box(const EngineUiHost *host, const Frame *f, uint32_t open, uint32_t end,
              int32_t box[4]) {
  float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  float r = static_cast<float>(f->residual);
  for (uint32_t j = open + 1; j < end; j++) {
    const EngineUiDrawItem *item = &host->items[j];
    // An item names its layer by the index of the opening item plus one, so items in the range
    // that belong to another parent do not widen the box.
    if (item->parent != open + 1) continue;
    float c[8];
    engine_ui_host_quad_corners(item, c, f->offset_x + item->x * r, f->offset_y + item->y * r,
                                item->width * r, item->height * r, f->residual);
    for (int k = 0; k < 4; k++) {
      left = c[k * 2] < left ? c[k * 2] : left;
      right = c[k * 2] > right ? c[k * 2] : right;
      top = c[k * 2 + 1] < top ? c[k * 2 + 1] : top;
      bottom = c[k * 2 + 1] > bottom ? c[k * 2 + 1] : bottom;
    }
  }
  // With no matching item the edges are still infinite and inverted, so this test fails and the
  // layer counts as empty. The negated form rejects NaN edges as well.
  if (!(right > left) || !(bottom > top)) return 0;
  // Edges round outward so that partly covered pixels are kept: 10.3 to 20.2 becomes 10 to 21, a
  // width of 11. The box is then cut to the frame, and a layer wholly outside it returns 0.
  double l = std::floor(left), t = std::floor(top), rt = std::ceil(right), b = std::ceil(bottom);
  if (l < 0) l = 0;
  if (t < 0) t = 0;
  if (rt > f->width) rt = f->width;
  if (b > f->height) b = f->height;
  if (!(rt > l) || !(b > t)) return 0;
  box[0] = static_cast<int32_t>(l);
  box[1] = static_cast<int32_t>(t);
  box[2] = static_cast<int32_t>(rt - l);
  box[3] = static_cast<int32_t>(b - t);
  return 1;
}

// Rounds up to a whole step: 256 stays 256 and 300 becomes 512.
int32_t round_up_step(int32_t v) { return (v + LAYER_STEP - 1) / LAYER_STEP * LAYER_STEP; }

// A layer target for a box of width x height that no earlier layer of the frame took: -1 when
// none can be had.
int choose_layer_target(EngineUiHost *host, const int taken[], int32_t width, int32_t height) {
  // The first free target that is large enough wins, even when a later one would fit more closely,
  // because reuse avoids creating a texture.
  for (int k = 0; k < ENGINE_UI_HOST_LAYER_TARGETS; k++) {
    if (!taken[k] && host->layer_targets[k] && host->layer_widths[k] >= width &&
        host->layer_heights[k] >= height) {
      return k;
    }
  }
  int best = -1;
  int64_t best_area = 0;
  for (int k = 0; k < ENGINE_UI_HOST_LAYER_TARGETS; k++) {
    if (taken[k]) continue;
    // An empty slot counts as area 0, so empty slots are filled before an existing target is given
    // up; after that the smallest free one is replaced. The strict comparison keeps the lowest
    // slot on a tie.
    int64_t area = host->layer_targets[k]
                       ? static_cast<int64_t>(host->layer_widths[k]) * host->layer_heights[k]
                       : 0;
    if (best < 0 || area < best_area) {
      best = k;
      best_area = area;
    }
  }
  if (best < 0) return -1;
  QuorlPaint *paint = host->config.painter;
  if (host->layer_targets[best]) paint->api->target_destroy(paint, host->layer_targets[best]);
  int32_t w = round_up_step(width), h = round_up_step(height);
  host->layer_targets[best] = paint->api->target_create(paint, w, h);
  // The old target is already destroyed here, and its handle was overwritten by the failed result.
  // Zeroing the sizes keeps the slot in step with being empty.
  if (!host->layer_targets[best]) {
    host->layer_widths[best] = 0;
    host->layer_heights[best] = 0;
    return -1;
  }
  host->layer_widths[best] = w;
  host->layer_heights[best] = h;
  return best;
}

// Paints every closed layer with a non-empty box into a layer target; 1 when any was painted.
int layer_pass(EngineUiHost *host, const Frame *f) {
  QuorlPaint *paint = host->config.painter;
  // Marks targets already painted this frame. Their contents are needed until the main pass, so a
  // second layer must not paint over them.
  int taken[ENGINE_UI_HOST_LAYER_TARGETS] = {};
  int painted = 0;
  for (uint32_t i = 0; i < host->item_count; i++) {
    EngineUiDrawItem *open = &host->items[i];
    if (open->layer_state != ENGINE_UI_ITEM_OPEN) continue;
    // Cleared first, so a slot number from before cannot survive when the layer is skipped or
    // fails below.
    open->layer_slot = -1;
    // A layer whose end does not lie after its start was not closed, so it is dissolved up to the
    // end of the list instead of being painted into a target.
    if (open->layer_end <= i) {
      engine_ui_host_dissolve(host, i, host->item_count);
      continue;
    }
    int32_t box[4];
    if (!layer_box(host, f, i, open->layer_end, box)) continue;
    int slot = choose_layer_target(host, taken, box[2], box[3]);
    // Begin is tried only with a valid slot. On either failure the layer is dissolved and the slot
    // stays unmarked, free for the next layer.
    if (slot < 0 || !paint->api->begin(paint, host->layer_targets[slot],
                                       host->layer_widths[slot], host->layer_heights[slot])) {
      engine_ui_host_dissolve(host, i, open->layer_end);
      continue;
    }
    int32_t tw = host->layer_widths[slot], th = host->layer_heights[slot];
    paint->api->clear(paint, 0, 0, 0, 0);
    QuorlPaintEffect effect = f->effect;
    // The template's view scale is for the frame, but this pass draws into a target that is often
    // larger than the box, so it is worked out again from the target's size.
    effect.view[0] = 2.0f / static_cast<float>(tw);
    effect.view[1] = 2.0f / static_cast<float>(th);
    EngineUiPaintState state = engine_ui_host_paint_state();
    state.parent = i + 1;
    // Subtracting the box's origin moves the layer's corner to the target's 0, 0: with a box
    // starting at 300, an item at pixel 310 lands at 10.
    engine_ui_host_paint_quads(host, i + 1, open->layer_end, tw, th, f->residual,
                               f->offset_x - static_cast<float>(box[0]),
                               f->offset_y - static_cast<float>(box[1]), &effect, &state);
    paint->api->clip(paint, 0, 0, 0, 0, 0);
    paint->api->end(paint);
    open = &host->items[i];
    open->layer_slot = slot;
    memcpy(open->layer_box, box, sizeof open->layer_box);
    taken[slot] = 1;
    painted = 1;
  }
  return painted;
}

// Gives back pictures of instances not drawn this frame, oldest first, until the bytes fit.
void enforce_budget(EngineUiHost *host) {
  // Runs after the main pass, because a picture given back earlier might still be drawn. If the
  // temporary list cannot be allocated, nothing is given back this frame.
  if (host->picture_bytes <= host->picture_budget) return;
  QuorlPixelsResident *list = static_cast<QuorlPixelsResident *>(
      malloc(sizeof(QuorlPixelsResident) * ENGINE_UI_HOST_RESIDENT_MAX));
  if (!list) return;
  size_t n = quorl_pixels_resident(host->scene, list, ENGINE_UI_HOST_RESIDENT_MAX);
  if (n > ENGINE_UI_HOST_RESIDENT_MAX) n = ENGINE_UI_HOST_RESIDENT_MAX;
  for (size_t i = 0; i < n && host->picture_bytes > host->picture_budget; i++) {
    // Age 0 marks a picture drawn this frame. Those are kept even when that leaves the total above
    // the budget.
    if (list[i].age == 0) continue;
    uint64_t texture = static_cast<uint64_t>(list[i].texture);
    if (texture <= UINT32_MAX) engine_ui_host_release_picture(host, static_cast<uint32_t>(texture));
    // The scene must hear of each picture given back, or it would go on counting a texture that
    // has been released.
    quorl_pixels_dropped(host->scene, texture);
  }
  free(list);
}

uint64_t hash_bytes(uint64_t h, const void *data, size_t n) { return quorl_fnv64(h, data, n); }

// Rounds to quarter points so that tiny movements do not count as a change: 10.0 and 10.1 both
// give 40, while 10.2 gives 41. The bytes are fed lowest first whatever the machine's byte order.
uint64_t hash_quarter(uint64_t h, double v) {
  int64_t q = static_cast<int64_t>(std::round(v * 4.0));
  uint8_t b[8];
  for (int i = 0; i < 8; i++) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(q) >> (8 * i));
  return hash_bytes(h, b, 8);
}

// Tells the attached window the links shown, when their quarter-point rounded set changed.
void tell_links(EngineUiHost *host, double width, double height) {
  // Static storage keeps these arrays off the stack and makes the function non-reentrant. The next
  // call overwrites them.
  static EngineUiLink found[ENGINE_UI_HOST_LINKS_TOLD];
  static QuorlHostLink told[ENGINE_UI_HOST_LINKS_TOLD];
  size_t n = engine_ui_links(host->scene, found, ENGINE_UI_HOST_LINKS_TOLD);
  if (n > ENGINE_UI_HOST_LINKS_TOLD) n = ENGINE_UI_HOST_LINKS_TOLD;
  size_t count = 0;
  for (size_t i = 0; i < n; i++) {
    const EngineUiLink *l = &found[i];
    double x = l->x, y = l->y, w = l->width, h = l->height;
    // Link boxes come in scene points; the view moves them to window points, the same unit as the
    // width and height they are cut to below.
    if (host->view_set) {
      x = host->view_x + x * host->view_scale;
      y = host->view_y + y * host->view_scale;
      w *= host->view_scale;
      h *= host->view_scale;
    }
    double left = x > 0 ? x : 0, top = y > 0 ? y : 0;
    double right = x + w < width ? x + w : width, bottom = y + h < height ? y + h : height;
    if (!(right > left) || !(bottom > top)) continue;
    QuorlHostLink *t = &told[count++];
    *t = {};
    t->x = left;
    t->y = top;
    t->width = right - left;
    t->height = bottom - top;
    t->href = l->href;
    t->words = l->words;
    t->new_tab = l->new_tab;
  }
  // Zero stands for no links. When the last link goes, the hash changes back to zero and the
  // linker is called once with a count of 0.
  uint64_t hash = 0;
  if (count) {
    hash = QUORL_FNV64_BASIS;
    for (size_t i = 0; i < count; i++) {
      const QuorlHostLink *t = &told[i];
      hash = hash_quarter(hash, t->x);
      hash = hash_quarter(hash, t->y);
      hash = hash_quarter(hash, t->width);
      hash = hash_quarter(hash, t->height);
      if (t->href) hash = hash_bytes(hash, t->href, strlen(t->href));
      // The separator keeps the two strings apart, so "ab" with "c" hashes differently from "a"
      // with "bc". The closing byte ends the record and also carries the new-tab flag.
      uint8_t sep = 0x1F;
      hash = hash_bytes(hash, &sep, 1);
      if (t->words) hash = hash_bytes(hash, t->words, strlen(t->words));
      uint8_t end = t->new_tab ? 0x1E : 0x1D;
      hash = hash_bytes(hash, &end, 1);
    }
  }
  if (hash == host->link_hash) return;
  host->link_hash = hash;
  host->links_handled = host->linker(host->linker_user, host->window, told, count);
}

int list_has_white_items(const EngineUiHost *host) {
  for (uint32_t i = 0; i < host->item_count; i++) {
    if (host->items[i].shape || host->items[i].fade) return 1;
  }
  return 0;
}

// The item shows texture over the box given in points, in the frame's pixels.
void place_texture(const EngineUiHost *host, EngineUiDrawItem *item, uint32_t texture, double x,
                   double y, double width, double height) {
  // Only the density is applied here; the residual and offset follow at painting. With density
  // 2.5, x 10 is stored as 25, and a residual of 0.88 paints it at 22.
  double d = host->density;
  item->texture = texture;
  item->x = static_cast<float>(x * d);
  item->y = static_cast<float>(y * d);
  item->width = static_cast<float>(width * d);
  item->height = static_cast<float>(height * d);
}

}  // namespace

QuorlPaintEffect engine_ui_host_effect_template(int32_t width, int32_t height) {
  // The first two values scale pixels and the last two shift by -1, so 0 maps to -1 and the full
  // width or height to 1.
  QuorlPaintEffect e = {};
  e.view[0] = 2.0f / static_cast<float>(width);
  e.view[1] = 2.0f / static_cast<float>(height);
  e.view[2] = -1.0f;
  e.view[3] = -1.0f;
  for (float &t : e.tint) t = 1.0f;
  return e;
}

// Settles fields and focus, lets the widgets act, fixes the density, collects draw items, then
// paints layers, glass and the main target in that order, as each pass may use the results of the
// one before. A failed draw still gets painted, but the call returns 0.
int engine_ui_host_frame(EngineUiHost *host, const float backdrop[4], char *err, double width,
                         double height, double scale) {
  if (!host || !(width > 0) || !(height > 0)) {
    if (err) quorl_message_fail(err, "%s", "a frame needs a size");
    return 0;
  }
  // Pruning comes first so that neither the focus check nor the drawing meets a field whose
  // instance is gone.
  engine_ui_host_prune_fields(host);
  if (host->focused && !engine_ui_field_has_keys(host->scene, host->focused)) {
    engine_ui_host_focus(host, 0);
  }
  for (int w = 0; w < ENGINE_UI_HOST_WIDGETS; w++) {
    const EngineUiHostWidgetClass *c = host->widgets[w].widget_class;
    // Widget hooks run before the density is chosen, so they see the previous frame's value, and
    // before the item list is emptied, so items they append would be lost.
    if (c && c->frame) c->frame(host, host->widgets[w].state);
  }
  Frame f = {};
  choose_density(host, &f, width, height, scale);

  static const float BLACK[4] = {0, 0, 0, 1};
  const float *colour = backdrop ? backdrop : BLACK;
  memcpy(host->fade_colour, colour, sizeof host->fade_colour);
  // The list starts empty for each frame, so the image, texture and clip calls have effect only
  // when made from within the draw callback below.
  host->item_count = 0;
  host->dropped = 0;
  host->mark = 0;
  host->open_layer = -1;
  host->layers_opened = 0;
  host->clip_on = 0;
  for (int g = 0; g < ENGINE_UI_HOST_GLASS; g++) host->glass[g].index = -1;

  engine_ui_begin_frame(host->scene);
  char buffer[QUORL_MESSAGE_SIZE] = {};
  int result = host->config.draw ? host->config.draw(host->config.user, host, buffer)
                                 : engine_ui_draw_scene(host->scene, buffer);
  result = result ? 1 : 0;
  if (!result && err) quorl_message_fail(err, "%s", buffer);
  if (host->dropped) {
    fprintf(stderr, "[quorl-ui-host] %u pictures not drawn: a frame lists at most %u\n",
            host->dropped, ENGINE_UI_HOST_ITEMS_MAX);
  }
  QuorlPaint *paint = host->config.painter;
  // Made on the first frame with a shape or fade item and then kept. It is created here, before
  // any pass begins.
  if (!host->white_texture && list_has_white_items(host)) {
    static const uint8_t WHITE[4] = {255, 255, 255, 255};
    host->white_texture = paint->api->texture_create(paint, 1, 1, 4, WHITE);
  }
  // A small positive size can still round to nothing: 0.4 points at scale 1 is 0 pixels.
  if (f.width < 1 || f.height < 1) {
    if (err) quorl_message_fail(err, "%s", "the painter would not begin a pass");
    return 0;
  }
  f.effect = engine_ui_host_effect_template(f.width, f.height);
  host->glass_index = engine_ui_host_glass_index(host);

  int layer_painted = host->item_count ? layer_pass(host, &f) : 0;
  if (layer_painted) {
    host->layer_idle = 0;
  } else if (host->layer_targets[0]) {
    // The count is compared before it is increased: idle frames see 0, 1 and 2, and the frame that
    // sees 3 drops the targets. Any painted layer starts it again from 0.
    if (host->layer_idle++ >= LAYER_IDLE_FRAMES) engine_ui_host_layer_targets_drop(host);
  }
  host->glass_ready = 0;
  if (host->glass_index != -1) {
    engine_ui_host_glass_pass(host, f.width, f.height, f.residual, f.offset_x, f.offset_y,
                              &f.effect);
  }

  if (!paint->api->begin(paint, static_cast<uint32_t>(host->config.target), f.width, f.height)) {
    if (err) quorl_message_fail(err, "%s", "the painter would not begin a pass");
    return 0;
  }
  paint->api->clear(paint, colour[0], colour[1], colour[2], colour[3]);
  EngineUiPaintState state = engine_ui_host_paint_state();
  // Items before the glass index are painted first, then the overlays, then the rest, so the glass
  // covers what lies beneath it and later items stay on top. The one paint state passes through
  // all three calls.
  if (host->glass_ready && host->glass_index >= 0) {
    uint32_t at = static_cast<uint32_t>(host->glass_index);
    engine_ui_host_paint_quads(host, 0, at, f.width, f.height, f.residual, f.offset_x,
                               f.offset_y, &f.effect, &state);
    engine_ui_host_glass_overlays(host, f.width, f.height, f.residual, f.offset_x, f.offset_y,
                                  &f.effect, &state);
    engine_ui_host_paint_quads(host, at, host->item_count, f.width, f.height, f.residual,
                               f.offset_x, f.offset_y, &f.effect, &state);
  } else {
    engine_ui_host_paint_quads(host, 0, host->item_count, f.width, f.height, f.residual,
                               f.offset_x, f.offset_y, &f.effect, &state);
  }
  paint->api->end(paint);

  // Items refer to these textures until the main pass has ended, so they go only now. After an
  // early return they stay listed and are destroyed by the next frame that gets this far.
  for (uint32_t i = 0; i < host->frame_texture_count; i++) {
    paint->api->texture_destroy(paint, host->frame_textures[i]);
  }
  host->frame_texture_count = 0;
  enforce_budget(host);
  engine_ui_host_flush_textures(host);
  host->last_width = f.width;
  host->last_height = f.height;
  if (result && host->linker && host->window) tell_links(host, width, height);
  return result;
}

void engine_ui_host_view(EngineUiHost *host, double scale, double x, double y) {
  if (!host) return;
  // A scale of zero, below zero or NaN turns the view off; the offsets are still stored but go
  // unused until a view is set. Nothing changes on screen until the next frame chooses its
  // density.
  if (scale > 0) {
    host->view_scale = scale;
    host->view_set = 1;
  } else {
    host->view_scale = 1.0;
    host->view_set = 0;
  }
  host->view_x = x;
  host->view_y = y;
}

void engine_ui_host_density_limit(EngineUiHost *host, double limit) {
  if (host) host->density_limit = limit;
}

void engine_ui_host_set_target(EngineUiHost *host, uint32_t target) {
  if (host) host->config.target = target;
}

double engine_ui_host_pixels_per_point(const EngineUiHost *host) {
  // This is the scene's density without the residual, so under a view it can differ from the
  // pixels actually covered by a point.
  return host ? host->density : 1.0;
}

void engine_ui_host_last_frame(const EngineUiHost *host, int *width, int *height,
                               double *density, int *items) {
  if (!host) return;
  if (width) *width = host->last_width;
  if (height) *height = host->last_height;
  if (density) *density = host->density;
  if (items) *items = static_cast<int>(host->item_count);
}

// Uploads the picture for this frame only: the host owns the texture and destroys it after the
// main pass. Each failure after the upload destroys it at once, so it is never both listed and
// destroyed here.
int engine_ui_host_draw_image(EngineUiHost *host, const QuorlImage *picture, double x, double y,
                              double width, double height) {
  if (!host || !picture || !picture->pixels || picture->width == 0 || picture->height == 0 ||
      !(width > 0) || !(height > 0) || !host->config.painter) {
    return 0;
  }
  // The painter takes signed 32-bit sizes. The tighter limit on width also keeps a row of
  // four-byte pixels within that range.
  if (picture->width > INT32_MAX / 4 || picture->height > INT32_MAX ||
      picture->stride > INT32_MAX) {
    return 0;
  }
  QuorlPaint *paint = host->config.painter;
  uint32_t texture = paint->api->texture_create(
      paint, static_cast<int32_t>(picture->width), static_cast<int32_t>(picture->height),
      static_cast<int32_t>(picture->stride), picture->pixels);
  if (!texture) return 0;
  // Room is made before the item is appended, so a full list cannot leave an item pointing at a
  // destroyed texture. A failed realloc leaves the old list intact.
  if (host->frame_texture_count >= host->frame_texture_capacity) {
    uint32_t capacity = host->frame_texture_capacity ? host->frame_texture_capacity * 2
                                                     : FRAME_TEXTURES_FIRST;
    void *grown = capacity <= FRAME_TEXTURES_MAX
                      ? realloc(host->frame_textures, sizeof(uint32_t) * capacity)
                      : nullptr;
    if (!grown) {
      paint->api->texture_destroy(paint, texture);
      return 0;
    }
    host->frame_textures = static_cast<uint32_t *>(grown);
    host->frame_texture_capacity = capacity;
  }
  EngineUiDrawItem *item = engine_ui_host_append(host);
  if (!item) {
    paint->api->texture_destroy(paint, texture);
    return 0;
  }
  host->frame_textures[host->frame_texture_count++] = texture;
  place_texture(host, item, texture, x, y, width, height);
  return 1;
}

// Unlike the image call, this one does not add the texture to the frame's list, so the caller
// keeps ownership and must keep it alive until the frame is painted.
int engine_ui_host_draw_texture(EngineUiHost *host, uint32_t texture, double x, double y,
                                double width, double height) {
  if (!host || texture == 0 || !(width > 0) || !(height > 0)) return 0;
  int32_t widget_item = host->widget_item;
  EngineUiDrawItem *item = engine_ui_host_append(host);
  if (!item) return 0;
  place_texture(host, item, texture, x, y, width, height);
  // The new item sits at item_count - 1, so this accepts only a widget item that comes before it:
  // with 6 items the new one is 5, and a widget item of 4 passes.
  if (widget_item >= 0 && static_cast<uint32_t>(widget_item) < host->item_count - 1) {
    const EngineUiDrawItem *last = &host->items[widget_item];
    if (last->transformed) {
      item->transformed = 1;
      item->offset_x = last->offset_x;
      // The texture takes over the widget item's offset and alpha, so it moves and fades with it,
      // but the scale and rotation are set to neutral instead of copied.
      item->offset_y = last->offset_y;
      item->alpha = last->alpha;
      item->scale_x = 1;
      item->scale_y = 1;
      item->rotation = 0;
    }
  }
  return 1;
}

int engine_ui_host_clip(EngineUiHost *host, int on, double x, double y, double width,
                        double height) {
  if (!host) return 0;
  double d = host->density;
  // The box is rounded to whole pixels at the current density and kept in the host; each new frame
  // starts with clipping off.
  double r[4] = {std::round(x * d), std::round(y * d), std::round(width * d),
                 std::round(height * d)};
  host->clip_on = on && r[2] > 0 && r[3] > 0;
  for (int i = 0; i < 4; i++) {
    // Casting a double outside the int32 range is undefined, so values are clamped first. NaN
    // fails both comparisons and passes through, which is why it is caught separately and becomes
    // 0.
    double v = r[i] > INT32_MAX ? INT32_MAX : (r[i] < INT32_MIN ? INT32_MIN : r[i]);
    host->clip[i] = std::isnan(v) ? 0 : static_cast<int32_t>(v);
  }
  if (!(host->clip[2] > 0 && host->clip[3] > 0)) host->clip_on = 0;
  return 1;
}
