// Glass and veils: the slots, the frame's glass index, the capture, shrink and separable blur of
// the regions under glass (kept while the key of what lies under them holds), the overlays laid
// in the main pass, and edge fades. Targets: 0 the capture, 1..4 the levels, 5 and 6 blur A, B.
#include "ui_host/engine_ui_host_glass.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/quorl_checked.h"
#include "ui_host/engine_ui_host_internal.h"
#include "ui_scene/engine_ui_links.h"

namespace {

// Blurs what lies under glass components and veils and draws the result back beneath their items.
// In a frame engine_ui_host_glass_index comes first, as it picks the item where the frame is
// split; engine_ui_host_glass_pass then paints the items before that split into the targets and
// blurs them, and engine_ui_host_glass_overlays draws the last blur target in the main pass. The
// slots, the targets and blur_key on the host carry state from frame to frame. A blur_key of 0
// means that no blur can be reused, so code that changes a slot or the targets zeroes it. Edge
// fades stand apart and only append draw items.
constexpr int CAPTURE = 0;
constexpr int BLUR_A = 5;
constexpr int BLUR_B = 6;
constexpr uint32_t ONE = 1;
constexpr uint32_t ZERO = 0;
// Has the value of OpenGL's GL_ONE_MINUS_SRC_ALPHA. With ONE as the source factor it lays
// premultiplied colour over the target; ONE with ZERO replaces the target instead.
constexpr uint32_t ONE_MINUS_SRC_ALPHA = 771;
constexpr int IDLE_FRAMES = 3;  // frames without glass the targets outlive

const QuorlPaintAPI *api_of(const EngineUiHost *host) {
  return host->config.painter ? host->config.painter->api : nullptr;
}

// Clears the slots whose instances the scene no longer has; 1 when one was cleared.
int prune_slots(EngineUiHost *host) {
  int cleared = 0;
  for (EngineUiGlass &slot : host->glass) {
    if (slot.handle == 0 || engine_ui_exists(host->scene, slot.handle)) continue;
    slot = {};
    // Zero is a valid item index, so a cleared slot needs -1 to count as having no item.
    slot.index = -1;
    cleared = 1;
  }
  if (cleared) host->blur_key = 0;
  return cleared;
}

// Sets or clears the slot matching handle, veil and name (step lists 1 and 2).
int set_slot(EngineUiHost *host, int64_t handle, const char *name, int veil, double radius,
             double dim) {
  // Veils come in with the name "", so a handle has at most one veil but may have several glass
  // components under different names.
  EngineUiGlass *found = nullptr;
  for (EngineUiGlass &slot : host->glass) {
    if (slot.handle == handle && static_cast<int>(slot.veil) == veil &&
        std::strcmp(slot.name, name) == 0) {
      found = &slot;
      break;
    }
  }
  if (found) {
    if (radius > 0) {
      found->radius = radius;
      found->dim = static_cast<float>(dim);
    } else {
      *found = {};
      found->index = -1;
    }
    // The radius is not part of blur_key's hash, and a small change of it may leave the rounded
    // regions as they were. Without this reset the old blur would be kept.
    host->blur_key = 0;
    return 1;
  }
  // Taking off glass that was never there succeeds and uses up no slot.
  if (radius <= 0) return 1;
  // Slots of vanished instances are freed only when a new one is needed here, so they do not count
  // against the limit.
  prune_slots(host);
  for (EngineUiGlass &slot : host->glass) {
    if (slot.handle != 0) continue;
    slot = {};
    slot.handle = handle;
    std::snprintf(slot.name, sizeof slot.name, "%s", name);
    slot.radius = radius;
    slot.index = -1;
    slot.veil = veil ? 1u : 0u;
    slot.dim = static_cast<float>(dim);
    host->blur_key = 0;
    return 1;
  }
  // Reached when no slot is free; the callers pass this on as a refusal.
  return 0;
}

// One corner of a transformed item's quad, as the painter moves that item (its placed rectangle
// rect gives the centre).
void move_like(const EngineUiDrawItem *item, const float rect[4], double s, float *x, float *y) {
  float cx = rect[0] + rect[2] / 2.0f;
  float cy = rect[1] + rect[3] / 2.0f;
  // Degrees to radians. With y running down, a positive angle turns clockwise: at 90 degrees a
  // corner 10 to the right of the centre lands 10 below it.
  float angle = item->rotation * 3.1415927f / 180.0f;
  float c = std::cos(angle), n = std::sin(angle);
  // Scaling comes before the rotation and the offset after it, so an item stretches along its own
  // axes and its offset is not turned with it.
  float dx = (*x - cx) * item->scale_x;
  float dy = (*y - cy) * item->scale_y;
  float ox = static_cast<float>(item->offset_x * s);
  float oy = static_cast<float>(item->offset_y * s);
  *x = cx + ox + c * dx - n * dy;
  *y = cy + oy + n * dx + c * dy;
}

// The slot's quad in frame pixels and its opacity; 0 when the slot is not shown this frame.
int glass_corners(EngineUiHost *host, const EngineUiGlass *slot, int32_t fw, int32_t fh,
                  float corners[8], float *alpha, double s, float ox, float oy) {
  // glass_first hides slots below the split: their items are already part of the captured picture.
  // Under a veil at item 20, glass at item 12 is not drawn again while glass at item 30 is.
  if (slot->handle == 0 || slot->index < 0 || slot->index < host->glass_first ||
      static_cast<uint32_t>(slot->index) >= host->item_count) {
    return 0;
  }
  const EngineUiDrawItem *item = &host->items[slot->index];
  *alpha = item->transformed ? item->alpha : 1.0f;
  // A veil covers the frame wherever its instance lies and however it is transformed; only the
  // item's opacity carries over. Corners run top left, top right, bottom right, bottom left, the
  // order quad_vertices expects.
  if (slot->veil) {
    const float frame[8] = {0, 0, static_cast<float>(fw), 0, static_cast<float>(fw),
                            static_cast<float>(fh), 0, static_cast<float>(fh)};
    std::memcpy(corners, frame, sizeof frame);
    return 1;
  }
  double bx, by, bw, bh;
  if (!engine_ui_name_box(host->scene, slot->handle, slot->name, &bx, &by, &bw, &bh)) return 0;
  // The name box is in points and needs density as well as s. The item rectangle below already
  // includes density and takes s alone.
  double k = host->density * s;
  float x0 = static_cast<float>(ox + bx * k), y0 = static_cast<float>(oy + by * k);
  float x1 = static_cast<float>(x0 + bw * k), y1 = static_cast<float>(y0 + bh * k);
  const float box[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  std::memcpy(corners, box, sizeof box);
  if (item->transformed) {
    const float rect[4] = {static_cast<float>(ox + item->x * s), static_cast<float>(oy + item->y * s),
                           static_cast<float>(item->width * s), static_cast<float>(item->height * s)};
    // The corners turn about the centre of the whole item, not of the named component, so the
    // glass stays in place on its instance.
    for (int i = 0; i < 4; i++) move_like(item, rect, s, &corners[2 * i], &corners[2 * i + 1]);
  }
  return 1;
}

// A rectangle in frame pixels with y down; the right and bottom edges are exclusive.
struct Region {
  int32_t x, y, width, height;
};

// Strict comparisons, so regions that merely touch do not overlap: one ending at x 10 and one
// starting at 10 stay apart.
int overlap(const Region &a, const Region &b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

// The result is the bounding box of both, which can cover ground that neither had and so may meet
// a third region.
Region join(const Region &a, const Region &b) {
  int32_t left = a.x < b.x ? a.x : b.x;
  int32_t top = a.y < b.y ? a.y : b.y;
  int32_t right = a.x + a.width > b.x + b.width ? a.x + a.width : b.x + b.width;
  int32_t bottom = a.y + a.height > b.y + b.height ? a.y + a.height : b.y + b.height;
  return {left, top, right - left, bottom - top};
}

// The smallest and largest x and y of a quad's corners (x, y pairs); NaN corners are passed over.
void quad_bounds(const float c[8], double *minx, double *maxx, double *miny, double *maxy) {
  *minx = *maxx = c[0];
  *miny = *maxy = c[1];
  for (int i = 1; i < 4; i++) {
    *minx = std::fmin(*minx, c[2 * i]);
    *maxx = std::fmax(*maxx, c[2 * i]);
    *miny = std::fmin(*miny, c[2 * i + 1]);
    *maxy = std::fmax(*maxy, c[2 * i + 1]);
  }
}

// The bounding box of a quad grown by the margin, on the level grid, within the frame; 0 when
// it is empty. Worked in doubles so that far-off corners cannot overflow.
int region_of(const float c[8], double margin, double grid, int32_t fw, int32_t fh, Region *out) {
  double minx, maxx, miny, maxy;
  quad_bounds(c, &minx, &maxx, &miny, &maxy);
  // NaN gets this far only when the whole coordinate is NaN; an infinite corner is also stopped
  // here, before the casts to int32_t.
  if (!std::isfinite(minx) || !std::isfinite(maxx) || !std::isfinite(miny) || !std::isfinite(maxy)) {
    return 0;
  }
  double left = std::floor(minx), top = std::floor(miny);
  double width = std::ceil(maxx - minx), height = std::ceil(maxy - miny);
  // The start snaps down to the grid, and the size gets one grid step beyond its own rounding up
  // to make good that shift. With margin 11 and grid 4, a quad from x 50 to 150 starts at 36 and
  // is 128 wide, ending at 164, past the 161 it needs.
  double x = std::floor((left - margin) / grid) * grid;
  double y = std::floor((top - margin) / grid) * grid;
  double w = std::floor((width + 2 * margin + 2 * grid - 1) / grid) * grid;
  double h = std::floor((height + 2 * margin + 2 * grid - 1) / grid) * grid;
  // The far edges are taken from the unclamped start. With x -20 and w 64 the region ends at 44;
  // clamping x to 0 first would stretch it to 64.
  double right = std::fmin(x + w, fw), bottom = std::fmin(y + h, fh);
  x = std::fmax(x, 0.0);
  y = std::fmax(y, 0.0);
  if (right <= x || bottom <= y) return 0;
  *out = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(right - x),
          static_cast<int32_t>(bottom - y)};
  return 1;
}

// Feeds the bytes lowest first by shifting, so the hash does not depend on the machine's byte
// order.
uint64_t hash_u32(uint64_t h, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return quorl_fnv64(h, b, sizeof b);
}

// Hashes the bit pattern, so 0.0 and -0.0 give different keys; the cost of that is one extra blur.
uint64_t hash_float(uint64_t h, float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  return hash_u32(h, v);
}

// The key of what lies under the regions: the items before the glass index that touch them
// (and every opening layer bracket), the frame size, the regions and the backdrop.
uint64_t blur_key(const EngineUiHost *host, const Region *regions, uint32_t count, int32_t fw,
                  int32_t fh, double s, float ox, float oy) {
  uint64_t h = QUORL_FNV64_BASIS;
  // Items from the split onward are drawn over the glass, so their changes must not cause a new
  // blur.
  uint32_t end = static_cast<uint32_t>(host->glass_index);
  for (uint32_t i = 0; i < end && i < host->item_count; i++) {
    const EngineUiDrawItem *item = &host->items[i];
    int take = item->layer_state == ENGINE_UI_ITEM_OPEN;
    if (!take) {
      double w = item->width * s, hh = item->height * s;
      double x = ox + item->x * s, y = oy + item->y * s;
      if (item->transformed || item->part_rotation != 0) {
        x -= w;
        y -= hh;
        w *= 3;
        hh *= 3;
      }
      for (uint32_t r = 0; r < count && !take; r++) {
        take = x < regions[r].x + regions[r].width && regions[r].x < x + w &&
               y < regions[r].y + regions[r].height && regions[r].y < y + hh;
      }
    }
    // The whole record is hashed, so a change to any of its fields, such as a colour, changes the
    // key even when the item has not moved.
    if (take) h = quorl_fnv64(h, item, sizeof *item);
  }
  h = hash_u32(h, static_cast<uint32_t>(fw));
  h = hash_u32(h, static_cast<uint32_t>(fh));
  for (uint32_t r = 0; r < count; r++) {
    h = hash_u32(h, static_cast<uint32_t>(regions[r].x));
    h = hash_u32(h, static_cast<uint32_t>(regions[r].y));
    h = hash_u32(h, static_cast<uint32_t>(regions[r].width));
    h = hash_u32(h, static_cast<uint32_t>(regions[r].height));
  }
  // The capture is filled with this colour before the items are painted, so a new backdrop needs a
  // new blur.
  for (float f : host->fade_colour) h = hash_float(h, f);
  return h;
}

// Six sprite vertices of a quad given by its four corners (top left, top right, bottom right,
// bottom left) in painter coordinates and their uvs: triangles (3, 2, 1) and (3, 1, 0).
void quad_vertices(float out[24], const float pos[8], const float uv[8]) {
  // Both triangles share the diagonal from bottom left to top right and run counterclockwise when
  // y points up.
  static const int order[6] = {3, 2, 1, 3, 1, 0};
  for (int i = 0; i < 6; i++) {
    int c = order[i];
    out[4 * i + 0] = pos[2 * c];
    out[4 * i + 1] = pos[2 * c + 1];
    out[4 * i + 2] = uv[2 * c];
    out[4 * i + 3] = uv[2 * c + 1];
  }
}

// Draws texture over the whole width x height target as one quad.
void draw_whole(QuorlPaint *p, uint32_t texture, int32_t width, int32_t height, int v_down) {
  float w = static_cast<float>(width), h = static_cast<float>(height);
  const float pos[8] = {0, h, w, h, w, 0, 0, 0};
  const float down[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const float up[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  float vertices[24];
  quad_vertices(vertices, pos, v_down ? down : up);
  p->api->draw(p, texture, QUORL_PAINT_VERTEX_SPRITE, vertices, 6);
}

// The level-j size of a w x h capture.
int32_t level_size(int32_t v, int j) {
  // Halves j times, rounding down: 1001 at level 3 is 125. A small frame could reach 0, as 3 does
  // at level 4, and is held at 1 so that a target can still be made.
  int32_t s = v >> j;
  return s > 0 ? s : 1;
}

// Works on a copy, so the caller's effect keeps the main frame's view. A target 800 wide gets 2 /
// 800 = 0.0025, which spreads its pixels over a range of 2.
QuorlPaintEffect with_view(const QuorlPaintEffect *effect, int32_t width, int32_t height) {
  QuorlPaintEffect e = *effect;
  e.view[0] = 2.0f / static_cast<float>(width);
  e.view[1] = 2.0f / static_cast<float>(height);
  return e;
}

// Makes the glass targets of a fw x fh frame at depth levels, each cleared to the backdrop:
// 1 ready, 0 no glass this frame (a target that cannot be made drops them all).
int make_targets(EngineUiHost *host, int32_t fw, int32_t fh, int levels) {
  QuorlPaint *p = host->config.painter;
  // The capture target stands for the full set, since a failed creation drops them all. A change
  // of frame size or depth rebuilds the set.
  if (host->glass_targets[CAPTURE] &&
      (host->glass_width != fw || host->glass_height != fh || host->glass_levels != levels)) {
    engine_ui_host_glass_targets_drop(host);
  }
  if (host->glass_targets[CAPTURE]) return 1;
  int32_t sizes[ENGINE_UI_HOST_GLASS_TARGETS][2] = {};
  // Maps the packed list to target numbers. At two levels the numbers 3 and 4 stay unused, while
  // the blur pair keeps 5 and 6.
  int slots[ENGINE_UI_HOST_GLASS_TARGETS];
  int n = 0;
  slots[n] = CAPTURE;
  sizes[n][0] = fw;
  sizes[n++][1] = fh;
  // At 1920 x 1080 and three levels these are 960 x 540, 480 x 270 and 240 x 135; both blur
  // targets take the last size.
  for (int j = 1; j <= levels; j++) {
    slots[n] = j;
    sizes[n][0] = level_size(fw, j);
    sizes[n++][1] = level_size(fh, j);
  }
  for (int b = BLUR_A; b <= BLUR_B; b++) {
    slots[n] = b;
    sizes[n][0] = level_size(fw, levels);
    sizes[n++][1] = level_size(fh, levels);
  }
  for (int i = 0; i < n; i++) {
    uint32_t t = p->api->target_create(p, sizes[i][0], sizes[i][1]);
    if (!t) {
      engine_ui_host_glass_targets_drop(host);
      return 0;
    }
    host->glass_targets[slots[i]] = t;
  }
  host->glass_width = fw;
  host->glass_height = fh;
  host->glass_levels = levels;
  host->blur_key = 0;
  host->glass_idle = 0;  // new targets have not been idle yet
  // The passes in blur draw only inside the regions, so texels no region has covered yet keep this
  // colour when sampling reaches past an edge.
  const float *b = host->fade_colour;
  for (int i = 0; i < n; i++) {
    if (!p->api->begin(p, host->glass_targets[slots[i]], sizes[i][0], sizes[i][1])) return 0;
    p->api->clear(p, b[0], b[1], b[2], b[3]);
    p->api->end(p);
  }
  return 1;
}

// Region r of the frame at level j, as a painter clip (y up, divisions truncating).
void level_clip(QuorlPaint *p, const Region &r, int32_t fh, int j) {
  // Regions count y from the top and the painter from the bottom, hence the flip. In a frame 1080
  // high, y 36 and height 128 at level 2 give a clip from 229 with height 33; the extra texel
  // makes up for the truncation.
  p->api->clip(p, 1, r.x >> j, (fh - (r.y + r.height)) >> j, (r.width >> j) + 1,
               (r.height >> j) + 1);
}

// Capture, shrink and blur (step list 6); 0 when a pass could not begin.
int blur(EngineUiHost *host, const Region *regions, uint32_t count, int32_t fw, int32_t fh,
         double s, float ox, float oy, const QuorlPaintEffect *effect, double sigma) {
  // Expects make_targets to have succeeded for this frame size. An early return leaves the targets
  // partly drawn, and the caller then zeroes the key.
  QuorlPaint *p = host->config.painter;
  const QuorlPaintAPI *api = p->api;
  auto started = std::chrono::steady_clock::now();
  int levels = host->glass_levels;
  int v_down = api->target_v_down(p);

  if (!api->begin(p, host->glass_targets[CAPTURE], fw, fh)) return 0;
  for (uint32_t r = 0; r < count; r++) {
    const Region &g = regions[r];
    int32_t py = fh - (g.y + g.height);
    api->clip(p, 1, g.x, py, g.width, g.height);
    // The region's old capture goes whatever the backdrop's alpha.
    api->blend(p, ONE, ZERO, ONE, ZERO);
    api->fill(p, g.x, py, g.width, g.height, host->fade_colour);
    // Each region repaints the items from the first up to the split with a fresh paint state, and
    // the outer clip keeps them inside that region.
    EngineUiPaintState state = engine_ui_host_paint_state();
    state.outer_clip_on = 1;
    state.outer_clip[0] = g.x;
    state.outer_clip[1] = py;
    state.outer_clip[2] = g.width;
    state.outer_clip[3] = g.height;
    engine_ui_host_paint_quads(host, 0, static_cast<uint32_t>(host->glass_index), fw, fh, s, ox,
                               oy, effect, &state);
    host->glass_captured_pixels += static_cast<uint64_t>(g.width) * static_cast<uint64_t>(g.height);
  }
  api->clip(p, 0, 0, 0, 0, 0);
  api->end(p);

  for (int j = 1; j <= levels; j++) {
    int32_t w = level_size(fw, j), h = level_size(fh, j);
    if (!api->begin(p, host->glass_targets[j], w, h)) return 0;
    QuorlPaintEffect e = with_view(effect, w, h);
    api->effect(p, &e);
    api->blend(p, ONE, ZERO, ONE, ZERO);
    // Each level is drawn from the one before it, so the frame shrinks by half at a time rather
    // than in one jump.
    uint32_t source = api->target_texture(p, host->glass_targets[j - 1]);
    for (uint32_t r = 0; r < count; r++) {
      level_clip(p, regions[r], fh, j);
      draw_whole(p, source, w, h, v_down);
    }
    api->clip(p, 0, 0, 0, 0, 0);
    api->end(p);
  }

  int32_t lw = level_size(fw, levels), lh = level_size(fh, levels);
  // The spread measured in texels of the smallest level. Sigma 2 at two levels is 0.5 and gets one
  // pair of passes; sigma 6 is 1.5 and gets two.
  double reach = sigma / static_cast<double>(1 << levels);
  int passes = reach >= 1 ? 4 : 2;
  for (int k = 0; k < passes; k++) {
    // Horizontal passes write A and vertical ones B. The pass count is even either way, so the
    // result always ends in B, where the overlays look for it.
    int horizontal = (k % 2) == 0;
    // The second pair works at half the step of the first.
    double step = k < 2 ? sigma : sigma / 2;
    uint32_t into = host->glass_targets[horizontal ? BLUR_A : BLUR_B];
    // The first pass reads the smallest level and later ones the other blur target, so a pass
    // never samples the target it writes.
    uint32_t from = k == 0 ? host->glass_targets[levels]
                           : host->glass_targets[horizontal ? BLUR_B : BLUR_A];
    if (!api->begin(p, into, lw, lh)) return 0;
    QuorlPaintEffect e = with_view(effect, lw, lh);
    e.fx_kind = horizontal ? 3.0f : 4.0f;
    // The step is a fraction of the full frame, which is the same fraction of the smaller target:
    // sigma 6 in a frame 1920 wide is 0.003125.
    e.fx_geometry[0] = horizontal ? static_cast<float>(step / fw) : 0.0f;
    e.fx_geometry[1] = horizontal ? 0.0f : static_cast<float>(step / fh);
    api->effect(p, &e);
    api->blend(p, ONE, ZERO, ONE, ZERO);
    uint32_t source = api->target_texture(p, from);
    for (uint32_t r = 0; r < count; r++) {
      level_clip(p, regions[r], fh, levels);
      draw_whole(p, source, lw, lh, v_down);
      host->glass_blurred_pixels += static_cast<uint64_t>((regions[r].width >> levels) + 1) *
                                    static_cast<uint64_t>((regions[r].height >> levels) + 1);
    }
    api->clip(p, 0, 0, 0, 0, 0);
    api->end(p);
  }

  auto took = std::chrono::steady_clock::now() - started;
  host->glass_last_blur_ms = std::chrono::duration<double, std::milli>(took).count();
  host->glass_blurs++;
  return 1;
}

// The frame without glass: after four such frames in a row the targets go.
void no_glass(EngineUiHost *host) {
  host->glass_ready = 0;
  if (!host->glass_targets[CAPTURE]) return;
  // The count is compared before it is raised: frames that find 0, 1 and 2 keep the targets, and
  // the one that finds 3 drops them. Short gaps in the glass therefore cost no new targets.
  if (host->glass_idle++ >= static_cast<uint32_t>(IDLE_FRAMES)) engine_ui_host_glass_targets_drop(host);
}

// The glass pass proper (step list 5), without its idle rule; 1 when glass is ready.
int glass_pass(EngineUiHost *host, int32_t fw, int32_t fh, double s, float ox, float oy,
               const QuorlPaintEffect *effect) {
  if (host->glass_index < 0 || !api_of(host) || fw < 1 || fh < 1) return 0;
  // One blur serves the whole frame, so the largest radius among the filled slots sets its
  // strength for all of them.
  double radius = 0;
  for (const EngineUiGlass &slot : host->glass) {
    if (slot.handle != 0 && slot.radius > radius) radius = slot.radius;
  }
  // The radius in pixels is taken as three sigmas. Twelve points at density 2 with s 1 give sigma
  // 8, and so three levels.
  double sigma = std::fmax(radius * host->density * s / 3.0, 0.5);
  if (!std::isfinite(sigma)) return 0;
  // A wider blur works on a smaller picture: below 16, sigma stays under two texels of the
  // smallest level.
  int levels = sigma < 8 ? 2 : sigma < 16 ? 3 : 4;
  if (!make_targets(host, fw, fh, levels)) return 0;
  host->glass_frames++;

  Region regions[ENGINE_UI_HOST_GLASS];
  uint32_t count = 0;
  // Blurring draws in pixels from around the glass, so the capture must reach beyond it. Sigma 8
  // gives 27 + 4 = 31 pixels on each side.
  double margin = std::ceil(3.3 * sigma) + 4;
  double grid = static_cast<double>(1 << levels);
  for (const EngineUiGlass &slot : host->glass) {
    float corners[8], alpha;
    if (!glass_corners(host, &slot, fw, fh, corners, &alpha, s, ox, oy)) continue;
    if (region_of(corners, margin, grid, fw, fh, &regions[count])) count++;
  }
  if (count == 0) return 0;
  // Overlapping regions are joined so that their shared ground is not painted and blurred twice.
  // Each join removes one region, so the restarts come to an end.
  for (uint32_t i = 0; i < count; i++) {
    for (uint32_t j = i + 1; j < count; j++) {
      if (!overlap(regions[i], regions[j])) continue;
      regions[i] = join(regions[i], regions[j]);
      for (uint32_t k = j + 1; k < count; k++) regions[k - 1] = regions[k];
      count--;
      // The unsigned value wraps, and the loop's i++ brings it back to 0. The restart is needed
      // because the joined box may now meet a region that was already passed.
      i = static_cast<uint32_t>(-1);  // search again from the first region
      break;
    }
  }
  Region all = regions[0];
  for (uint32_t i = 0; i < count; i++) all = join(all, regions[i]);
  host->blur_region_count = count;
  host->blur_union[0] = all.x;
  host->blur_union[1] = all.y;
  host->blur_union[2] = all.width;
  host->blur_union[3] = all.height;

  uint64_t key = blur_key(host, regions, count, fw, fh, s, ox, oy);
  // When nothing under the glass has changed, the picture left in B by an earlier frame is used
  // again and no pass runs.
  if (host->blur_key != 0 && key == host->blur_key) return 1;
  if (!blur(host, regions, count, fw, fh, s, ox, oy, effect, sigma)) {
    host->blur_key = 0;  // the targets may hold half a blur now
    return 0;
  }
  host->blur_key = key;
  return 1;
}

}  // namespace

// --- Slots ---------------------------------------------------------------------------------

int engine_ui_host_glass(EngineUiHost *host, int64_t handle, const char *name, double radius) {
  // The length test leaves room for the terminating NUL. Radius 0 is accepted and clears the slot.
  if (!host || handle == 0 || !name || !name[0] || std::strlen(name) >= ENGINE_UI_HOST_NAME) return 0;
  // Written as a negated comparison so that NaN is refused too.
  if (!(radius >= 0) || radius > ENGINE_UI_GLASS_RADIUS_MAX) return 0;
  return set_slot(host, handle, name, 0, radius, 0);
}

// Passes an empty name, which engine_ui_host_glass refuses, and sets the veil flag that keeps the
// two kinds of slot apart.
int engine_ui_host_veil(EngineUiHost *host, int64_t handle, double radius, double dim) {
  if (!host || handle == 0) return 0;
  if (!(radius >= 0) || radius > ENGINE_UI_GLASS_RADIUS_MAX) return 0;
  if (!(dim >= 0 && dim <= 1)) return 0;
  return set_slot(host, handle, "", 1, radius, dim);
}

void engine_ui_host_glass_stats(const EngineUiHost *host, uint32_t *blurs, uint32_t *frames) {
  if (blurs) *blurs = host ? host->glass_blurs : 0;
  if (frames) *frames = host ? host->glass_frames : 0;
}

// The counters are filled in even when no targets exist; target_bytes then stays 0.
void engine_ui_host_glass_report(const EngineUiHost *host, EngineUiGlassReport *out) {
  if (!out) return;
  *out = {};
  if (!host) return;
  out->blurs = host->glass_blurs;
  out->frames = host->glass_frames;
  out->captured_pixels = host->glass_captured_pixels;
  out->blurred_pixels = host->glass_blurred_pixels;
  out->last_blur = host->glass_last_blur_ms;
  out->regions = host->blur_region_count;
  std::memcpy(out->union_box, host->blur_union, sizeof out->union_box);
  if (!host->glass_targets[CAPTURE]) return;
  uint64_t w = static_cast<uint64_t>(host->glass_width), h = static_cast<uint64_t>(host->glass_height);
  int levels = host->glass_levels;
  uint64_t pixels = w * h;
  // The smallest size counts three times below: the last level and the two blur targets. For 1920
  // x 1080 at three levels that is 2818800 pixels, or 11275200 bytes at 4 each.
  for (int j = 1; j < levels; j++) {
    pixels += static_cast<uint64_t>(level_size(host->glass_width, j)) *
              static_cast<uint64_t>(level_size(host->glass_height, j));
  }
  pixels += 3 * static_cast<uint64_t>(level_size(host->glass_width, levels)) *
            static_cast<uint64_t>(level_size(host->glass_height, levels));
  out->target_bytes = 4 * pixels;
}

// --- Frames --------------------------------------------------------------------------------

int32_t engine_ui_host_glass_index(EngineUiHost *host) {
  // The highest veil wins, because it must blur everything drawn before it; without a veil the
  // lowest glass item decides. Glass at 12 and 30 with a veil at 20 gives 20, and without the veil
  // 12. The slots' item indices must already be those of this frame.
  int32_t veil = -1, glass = -1;
  for (const EngineUiGlass &slot : host->glass) {
    if (slot.handle == 0 || slot.index < 0) continue;
    if (slot.veil) {
      if (slot.index > veil) veil = slot.index;
    } else if (glass < 0 || slot.index < glass) {
      glass = slot.index;
    }
  }
  int32_t index = veil >= 0 ? veil : glass;
  host->glass_index = index;
  host->glass_first = index < 0 ? 0 : index;
  // A frame without a glass index runs no glass pass: its idle rule is applied here.
  if (index < 0) no_glass(host);
  return index;
}

// Needs the split chosen by engine_ui_host_glass_index for the same items. glass_ready is set when
// a new or a kept blur can be drawn, and either one restarts the idle count.
void engine_ui_host_glass_pass(EngineUiHost *host, int32_t frame_width, int32_t frame_height,
                               double residual, float offset_x, float offset_y,
                               const QuorlPaintEffect *effect) {
  if (glass_pass(host, frame_width, frame_height, residual, offset_x, offset_y, effect)) {
    host->glass_ready = 1;
    host->glass_idle = 0;
  } else {
    no_glass(host);
  }
}

void engine_ui_host_glass_overlays(EngineUiHost *host, int32_t fw, int32_t fh, double s,
                                   float ox, float oy, const QuorlPaintEffect *effect,
                                   EngineUiPaintState *state) {
  QuorlPaint *p = host->config.painter;
  if (!p || !host->glass_targets[BLUR_B]) return;
  const QuorlPaintAPI *api = p->api;
  uint32_t texture = api->target_texture(p, host->glass_targets[BLUR_B]);
  if (!texture) return;
  int v_down = api->target_v_down(p);
  // This function sets clip, effect and blend directly, so the caller's record of what is set no
  // longer holds and is started afresh along with them.
  api->effect(p, effect);
  api->blend(p, ONE, ZERO, ONE, ZERO);
  api->clip(p, 0, 0, 0, 0, 0);
  *state = engine_ui_host_paint_state();
  float W = static_cast<float>(fw), H = static_cast<float>(fh);
  // Veils go first, so that glass drawn afterwards lies on top of them.
  for (int veils = 1; veils >= 0; veils--) {
    for (const EngineUiGlass &slot : host->glass) {
      if (static_cast<int>(slot.veil) != veils) continue;
      float c[8], alpha = 0;
      if (!glass_corners(host, &slot, fw, fh, c, &alpha, s, ox, oy) || !(alpha > 0)) continue;
      double minx, maxx, miny, maxy;
      quad_bounds(c, &minx, &maxx, &miny, &maxy);
      if (maxx <= 0 || maxy <= 0 || minx >= W || miny >= H) continue;
      const EngineUiDrawItem *item = &host->items[slot.index];
      if (slot.veil) {
        api->clip(p, 0, 0, 0, 0, 0);
      } else {
        // Glass obeys the clip of its item, so a component scrolled partly out of view is cut like
        // the item; a result of 0 skips the slot.
        int on = 0;
        int32_t r[4] = {0, 0, 0, 0};
        if (!engine_ui_host_item_clip(item, state, fw, fh, s, ox, oy, &on, r)) continue;
        api->clip(p, on, r[0], r[1], r[2], r[3]);
      }
      // Colour is premultiplied, so opacity scales it as well as dim: alpha 0.5 with dim 0.2 tints
      // colour by 0.4 and alpha by 0.5.
      float shade = alpha * (1.0f - slot.dim);
      if (alpha >= 1 && shade == alpha) {
        api->effect(p, effect);
        api->blend(p, ONE, ZERO, ONE, ZERO);
      } else {
        QuorlPaintEffect e = *effect;
        e.tint[0] = e.tint[1] = e.tint[2] = shade;
        e.tint[3] = alpha;
        api->effect(p, &e);
        // A dimmed but opaque overlay still replaces what is below; only a fading one has to mix
        // with it.
        if (alpha >= 1) {
          api->blend(p, ONE, ZERO, ONE, ZERO);
        } else {
          api->blend(p, ONE, ONE_MINUS_SRC_ALPHA, ONE, ONE_MINUS_SRC_ALPHA);
        }
      }
      // Each corner samples the blur at its own place in the frame, so the blurred picture lines
      // up with what it covers. With H 1080, a corner at y 100 is drawn at 980.
      float pos[8], uv[8];
      for (int i = 0; i < 4; i++) {
        pos[2 * i] = c[2 * i];
        pos[2 * i + 1] = H - c[2 * i + 1];
        uv[2 * i] = c[2 * i] / W;
        uv[2 * i + 1] = v_down ? c[2 * i + 1] / H : 1.0f - c[2 * i + 1] / H;
      }
      float vertices[24];
      quad_vertices(vertices, pos, uv);
      api->draw(p, texture, QUORL_PAINT_VERTEX_SPRITE, vertices, 6);
    }
  }
  // Leaves the painter unclipped, with the plain effect and premultiplied blending, for the items
  // that follow.
  api->clip(p, 0, 0, 0, 0, 0);
  api->effect(p, effect);
  api->blend(p, ONE, ONE_MINUS_SRC_ALPHA, ONE, ONE_MINUS_SRC_ALPHA);
}

// --- Edge fades ----------------------------------------------------------------------------

void engine_ui_host_edge_fade(EngineUiHost *host, int horizontal, double x, double y,
                              double width, double height, double start, double end) {
  if (!host || !(width > 0) || !(height > 0)) return;
  const float *f = host->fade_colour;
  // Premultiplied, so that it runs evenly to the all-zero transparent end.
  const float colour[4] = {f[0] * f[3], f[1] * f[3], f[2] * f[3], f[3]};
  const float clear[4] = {0, 0, 0, 0};
  double d = host->density;
  double span = horizontal ? width : height;
  for (int at_end = 0; at_end < 2; at_end++) {
    double length = at_end ? end : start;
    if (!(length > 0)) continue;
    // Each fade is held to the span on its own, so the two may overlap when together they are
    // longer than it.
    if (length > span) length = span;
    EngineUiDrawItem *item = engine_ui_host_append(host);
    // When no further item can be had the function stops; a start fade already appended stays.
    if (!item) return;
    double rx = x, ry = y, rw = width, rh = height;
    if (horizontal) {
      rw = length;
      // The end fade is set against the far edge: x 10, width 200 and length 30 place it at 180.
      if (at_end) rx = x + width - length;
    } else {
      rh = length;
      if (at_end) ry = y + height - length;
    }
    item->x = static_cast<float>(rx * d);
    item->y = static_cast<float>(ry * d);
    item->width = static_cast<float>(rw * d);
    item->height = static_cast<float>(rh * d);
    item->fade = 1;
    item->fade_horizontal = horizontal ? 1u : 0u;
    // The two colours swap places for the end fade, making it the mirror image of the start fade.
    std::memcpy(item->colour, at_end ? clear : colour, sizeof item->colour);
    std::memcpy(item->colour2, at_end ? colour : clear, sizeof item->colour2);
  }
}
