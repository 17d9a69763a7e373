// Painting a range of the draw list into the pass that is open on the painter: blend factors,
// clips, effect records and two triangles per item, or a rectangle fill. Items hold target
// pixels with y down; the painter takes y up, so every position goes in as (x, height - y).
// Blend, clip and the plain effect's opacity are set only when they change between items.
#include <cmath>
#include <cstring>

#include "ui_host/engine_ui_host_internal.h"

namespace {

// One call turns a range of the list into painter calls, item by item in list order, so later
// items land over earlier ones. Each item passes the layer and slot tests, then the clip test,
// then gets its blend factors and its drawing branch. The paint state links successive calls in a
// pass: it remembers the clip and which effect the painter holds, so a branch that leaves another
// effect set must record that there. The corner, clip and fresh-state helpers read neither host
// nor painter.
constexpr float PI = 3.1415927f;

// Blend factors (source colour, destination colour, source alpha, destination alpha) by an
// item's blend; 4 is the second draw of a multiply item, which shows it over transparency.
constexpr uint32_t FACTORS[5][4] = {
    {1, 771, 1, 771},    // normal: ONE, ONE_MINUS_SRC_ALPHA
    {774, 771, 0, 1},    // multiply: DST_COLOR, ONE_MINUS_SRC_ALPHA, ZERO, ONE
    {1, 769, 1, 771},    // screen: ONE, ONE_MINUS_SRC_COLOR
    {1, 1, 1, 771},      // add: ONE, ONE
    {773, 1, 1, 771},    // behind: ONE_MINUS_DST_ALPHA, ONE
};
// Row 4 of FACTORS. Items cannot ask for it, since a blend outside 0..3 is painted as normal.
constexpr int BEHIND = 4;

// Lives for one engine_ui_host_paint_quads call. plain and solid are copies of the caller's
// template that differ only in the solid flag; branches needing more copy plain and change the
// copy, so both stay reusable for later items.
struct Painter {
  EngineUiHost *host;
  QuorlPaint *paint;
  const QuorlPaintAPI *api;
  int32_t height;  // the target's, for the y flip
  int blend;       // factors last set
  QuorlPaintEffect plain;
  QuorlPaintEffect solid;
};

// index must be a row of FACTORS, 0..4. The painter's factors may change only through here while a
// range is painted, or p->blend stops matching them and a needed change is skipped.
void set_blend(Painter *p, int index) {
  if (index == p->blend) return;
  const uint32_t *f = FACTORS[index];
  p->api->blend(p->paint, f[0], f[1], f[2], f[3]);
  p->blend = index;
}

// Two triangles (3, 2, 1) and (3, 1, 0) of sprite vertices over four corners (target pixels,
// y down) with their uv.
void draw_sprite(Painter *p, uint32_t texture, const float corners[8], const float uv[8]) {
  // Corners run top left, top right, bottom right, bottom left, so the triangles are bottom left,
  // bottom right, top right and bottom left, top right, top left. Both wind counterclockwise on
  // screen and share one diagonal.
  static const int ORDER[6] = {3, 2, 1, 3, 1, 0};
  float v[24];
  for (int i = 0; i < 6; i++) {
    int c = ORDER[i];
    v[i * 4 + 0] = corners[c * 2];
    // In a target 600 high, a corner at y = 10 goes in as 590.
    v[i * 4 + 1] = static_cast<float>(p->height) - corners[c * 2 + 1];
    v[i * 4 + 2] = uv[c * 2];
    v[i * 4 + 3] = uv[c * 2 + 1];
  }
  p->api->draw(p->paint, texture, QUORL_PAINT_VERTEX_SPRITE, v, 6);
}

const float UNIT_UV[8] = {0, 0, 1, 0, 1, 1, 0, 1};

// The byte counts are those of the effect's arrays, so the ink's arrays must be at least as large.
void set_ramp(QuorlPaintEffect *e, const EngineUiInk *ink) {
  memcpy(e->ramp_line, ink->line, sizeof e->ramp_line);
  memcpy(e->ramp_at, ink->stop_offsets, sizeof e->ramp_at);
  memcpy(e->ramp, ink->stop_colours, sizeof e->ramp);
}

// Paints one item once (the multiply item's second draw calls it again with BEHIND).
void paint_item(Painter *p, const EngineUiDrawItem *item, double scale, float ox, float oy,
                EngineUiPaintState *state) {
  EngineUiHost *host = p->host;
  float fs = static_cast<float>(scale);
  float x = ox + item->x * fs, y = oy + item->y * fs;
  float w = item->width * fs, h = item->height * fs;
  // An opening bracket stands for its whole layer: the layer's target is drawn as one sprite. The
  // slot indexes three host arrays unchecked here; the caller has already skipped slots out of
  // range. layer_box is already in frame pixels, so scale and offset are not applied to it.
  if (item->layer_state == ENGINE_UI_ITEM_OPEN) {
    uint32_t target = host->layer_targets[item->layer_slot];
    uint32_t texture = p->api->target_texture(p->paint, target);
    QuorlPaintEffect e = p->plain;
    for (float &t : e.tint) t = item->alpha;
    p->api->effect(p->paint, &e);
    const int32_t *box = item->layer_box;
    float bx = static_cast<float>(box[0]), by = static_cast<float>(box[1]);
    float bw = static_cast<float>(box[2]), bh = static_cast<float>(box[3]);
    float corners[8] = {bx, by, bx + bw, by, bx + bw, by + bh, bx, by + bh};
    // The target may be larger than the box, so only the used part is sampled: a box 300 wide in a
    // target 512 wide gives u = 300 / 512, about 0.586.
    float u = bw / static_cast<float>(host->layer_widths[item->layer_slot]);
    float v = bh / static_cast<float>(host->layer_heights[item->layer_slot]);
    float uv[8] = {0, 0, u, 0, u, v, 0, v};
    // Where target textures have v running up, the box's top row lies at v = 1. A box 200 high in
    // a target 256 high then samples from 1 down to 1 - 0.78125 = 0.21875 instead of 0 to 0.78125.
    if (!p->api->target_v_down(p->paint)) {
      for (int c = 0; c < 4; c++) uv[c * 2 + 1] = 1.0f - uv[c * 2 + 1];
    }
    if (texture) draw_sprite(p, texture, corners, uv);
    // The painter still holds the layer's tint. An opacity of -1 equals no real alpha, so the next
    // plain picture must set its own effect instead of inheriting this one.
    state->solid = 0;
    state->opacity = -1;
    return;
  }
  if (item->fade) {
    if (!host->white_texture) return;
    // Consecutive fades share one effect setting. state->opacity is left alone because the picture
    // branch tests solid first and restores the plain effect and opacity 1 together.
    if (!state->solid) {
      p->api->effect(p->paint, &p->solid);
      state->solid = 1;
    }
    float corners[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
    // Colour 1 along the top edge (vertical) or the left edge (horizontal).
    const float *colour[4];
    if (item->fade_horizontal) {
      colour[0] = item->colour, colour[1] = item->colour2;
      colour[2] = item->colour2, colour[3] = item->colour;
    } else {
      colour[0] = item->colour, colour[1] = item->colour;
      colour[2] = item->colour2, colour[3] = item->colour2;
    }
    static const int ORDER[6] = {3, 2, 1, 3, 1, 0};
    // Eight floats per vertex: position, uv, then the corner's colour. The gradient comes from
    // interpolating the corner colours across the triangles.
    float v[48];
    for (int i = 0; i < 6; i++) {
      int c = ORDER[i];
      float *o = v + i * 8;
      o[0] = corners[c * 2];
      o[1] = static_cast<float>(p->height) - corners[c * 2 + 1];
      o[2] = UNIT_UV[c * 2];
      o[3] = UNIT_UV[c * 2 + 1];
      memcpy(o + 4, colour[c], 4 * sizeof(float));
    }
    p->api->draw(p->paint, host->white_texture, QUORL_PAINT_VERTEX_COLORED, v, 6);
    return;
  }
  if (item->shape) {
    if (!host->white_texture) return;
    float corners[8];
    engine_ui_host_quad_corners(item, corners, x, y, w, h, scale);
    // The corners already carry the transform's scale; these factors give the effect matching
    // sizes. A negative scale mirrors the quad, but a size must stay positive, hence the absolute
    // values.
    float sx = 1, sy = 1, alpha = 1;
    if (item->transformed) {
      sx = std::fabs(item->scale_x);
      sy = std::fabs(item->scale_y);
      alpha = item->alpha;
    }
    QuorlPaintEffect e = p->plain;
    e.fx_kind = 5;
    // Half sizes come from the shape's size before rounding up, while local_grade takes the full
    // quad. With width 40, shape_width 39.4, scale 1 and scale_x 2, the half width is 39.4 and the
    // quad width 80.
    e.fx_geometry[0] = item->shape_width * fs * 0.5f * sx;
    e.fx_geometry[1] = item->shape_height * fs * 0.5f * sy;
    // Under uneven scaling the radius follows the smaller factor: radius 8 at 2 by 1 stays 8.
    e.fx_geometry[2] = item->radius * fs * (sx < sy ? sx : sy);
    e.fx_geometry[3] = 0;
    e.local_grade[0] = item->width * fs * sx;
    e.local_grade[1] = item->height * fs * sy;
    if (item->inked) {
      e.fx_kind = 7;
      for (float &t : e.tint) t = alpha;
      // Unlike the two sizes before them, these leave out the paint scale and the item's own
      // scale.
      e.local_grade[2] = item->width;
      e.local_grade[3] = item->height;
      e.local_grade_color[0] = static_cast<float>(item->ink.kind - 1);
      e.local_grade_color[1] = static_cast<float>(item->ink.stop_count);
      e.local_grade_color[2] = 0;
      e.local_grade_color[3] = 0;
      set_ramp(&e, &item->ink);
    } else {
      // Two-colour shapes fade through the fourth component alone; inked shapes, pictures and
      // layers scale all four tint components.
      memcpy(e.tint, item->colour, sizeof e.tint);
      e.tint[3] *= alpha;
      memcpy(e.local_grade_color, item->colour2, sizeof e.local_grade_color);
      e.local_grade_color[3] *= alpha;
    }
    p->api->effect(p->paint, &e);
    draw_sprite(p, host->white_texture, corners, UNIT_UV);
    state->solid = 0;
    state->opacity = -1;
    return;
  }
  // This test must follow the fade and shape branches, whose items also have texture 0. A fill
  // uses no effect, so the recorded state stays valid. It takes its lower left corner in whole
  // pixels, with fractions cut off, which is why y + h is subtracted from the height.
  if (item->texture == 0) {
    p->api->fill(p->paint, static_cast<int32_t>(x),
                 static_cast<int32_t>(static_cast<float>(p->height) - (y + h)),
                 static_cast<int32_t>(w), static_cast<int32_t>(h), item->colour);
    return;
  }
  if (item->inked) {
    float alpha = item->transformed ? item->alpha : 1.0f;
    QuorlPaintEffect e = p->plain;
    e.fx_kind = 6;
    for (float &t : e.tint) t = alpha;
    e.fx_geometry[0] = static_cast<float>(item->ink.kind - 1);
    e.fx_geometry[1] = static_cast<float>(item->ink.stop_count);
    e.local_grade[0] = item->width;
    e.local_grade[1] = item->height;
    e.local_grade[2] = item->ink.offset[0];
    e.local_grade[3] = item->ink.offset[1];
    set_ramp(&e, &item->ink);
    p->api->effect(p->paint, &e);
    state->opacity = -1;
  } else {
    // After a fade the solid effect is still set. Restoring plain here also makes state->opacity
    // true again before the comparisons below rely on it.
    if (state->solid) {
      p->api->effect(p->paint, &p->plain);
      state->opacity = 1;
    }
    // A run of pictures with equal alpha sets the effect once. alpha is valid only on transformed
    // items; on others it may be the 0 of a fresh item, so they count as opacity 1.
    if (item->transformed && item->alpha != state->opacity) {
      QuorlPaintEffect e = p->plain;
      for (float &t : e.tint) t = item->alpha;
      p->api->effect(p->paint, &e);
      state->opacity = item->alpha;
    } else if (!item->transformed && state->opacity != 1) {
      p->api->effect(p->paint, &p->plain);
      state->opacity = 1;
    }
  }
  float corners[8];
  engine_ui_host_quad_corners(item, corners, x, y, w, h, scale);
  draw_sprite(p, item->texture, corners, UNIT_UV);
  state->solid = 0;
}

}  // namespace

// On a 0 return neither on nor out is written, and with no clip out is left untouched, so the
// caller initialises both.
int engine_ui_host_item_clip(const EngineUiDrawItem *item, const EngineUiPaintState *state,
                             int32_t tw, int32_t th, double scale, float ox, float oy, int *on,
                             int32_t out[4]) {
  // An unclipped item takes the outer clip as it stands.
  if (!item->clipped) {
    *on = state->outer_clip_on;
    if (*on) memcpy(out, state->outer_clip, sizeof state->outer_clip);
    return 1;
  }
  double x = std::round(ox + scale * item->clip[0]);
  // Despite its name, top is the clip's lower edge measured downwards. In a target 600 high, a
  // clip at y = 100, height 50, scale 1 gives top = 150, bottom = 450 and up = 500. The sums are
  // made in double so that large clip values cannot overflow an int.
  double top = std::round(oy + scale * (static_cast<double>(item->clip[1]) + item->clip[3]));
  double w = std::round(scale * item->clip[2]);
  double h = std::round(scale * item->clip[3]);
  double left = x, bottom = th - top, right = x + w, up = bottom + h;
  if (state->outer_clip_on) {
    const int32_t *o = state->outer_clip;
    left = left > o[0] ? left : o[0];
    bottom = bottom > o[1] ? bottom : o[1];
    right = right < static_cast<double>(o[0]) + o[2] ? right : static_cast<double>(o[0]) + o[2];
    up = up < static_cast<double>(o[1]) + o[3] ? up : static_cast<double>(o[1]) + o[3];
  }
  if (left < 0) left = 0;
  if (bottom < 0) bottom = 0;
  if (right > tw) right = tw;
  if (up > th) up = th;
  // Checked after both limits, so a clip wholly outside the outer clip or the target drops the
  // item instead of yielding an empty or negative rectangle.
  if (!(right > left) || !(up > bottom)) return 0;
  *on = 1;
  out[0] = static_cast<int32_t>(left);
  out[1] = static_cast<int32_t>(bottom);
  out[2] = static_cast<int32_t>(right - left);
  out[3] = static_cast<int32_t>(up - bottom);
  return 1;
}

// Opacity must start at 1, matching the template's tint. Starting at 0, a picture with alpha 0
// would seem already set and be painted at full strength.
EngineUiPaintState engine_ui_host_paint_state(void) {
  EngineUiPaintState state = {};
  state.opacity = 1;
  return state;
}

void engine_ui_host_quad_corners(const EngineUiDrawItem *item, float out[8], float x, float y,
                                 float width, float height, double scale) {
  float c[8] = {x, y, x + width, y, x + width, y + height, x, y + height};
  float s = static_cast<float>(scale);
  // The part turns about its own origin, given in unscaled pixels from the item's corner, before
  // the item's transform. With y down, a positive angle turns clockwise on screen.
  if (item->part_rotation != 0) {
    float px = x + item->origin_x * s, py = y + item->origin_y * s;
    float r = item->part_rotation * PI / 180.0f;
    float cs = std::cos(r), sn = std::sin(r);
    for (int i = 0; i < 4; i++) {
      float dx = c[i * 2] - px, dy = c[i * 2 + 1] - py;
      c[i * 2] = px + cs * dx - sn * dy;
      c[i * 2 + 1] = py + sn * dx + cs * dy;
    }
  }
  // Scales, then rotates, about the centre of the unturned box, then moves. A box of 100 x 50 at
  // 0, 0 turned 90 degrees sends its top left corner to (75, -25). Rotating before scaling would
  // skew the box when the two scales differ.
  if (item->transformed) {
    float cx = x + width / 2, cy = y + height / 2;
    float r = item->rotation * PI / 180.0f;
    float cs = std::cos(r), sn = std::sin(r);
    for (int i = 0; i < 4; i++) {
      float dx = (c[i * 2] - cx) * item->scale_x, dy = (c[i * 2 + 1] - cy) * item->scale_y;
      c[i * 2] = cx + item->offset_x * s + cs * dx - sn * dy;
      c[i * 2 + 1] = cy + item->offset_y * s + sn * dx + cs * dy;
    }
  }
  memcpy(out, c, sizeof c);
}

void engine_ui_host_paint_quads(EngineUiHost *host, uint32_t first, uint32_t end,
                                int32_t target_width, int32_t target_height, double scale,
                                float offset_x, float offset_y, const QuorlPaintEffect *effect,
                                EngineUiPaintState *state) {
  if (!host || !host->config.painter || !effect || !state) return;
  Painter p = {};
  p.host = host;
  p.paint = host->config.painter;
  p.api = p.paint->api;
  p.height = target_height;
  p.plain = *effect;
  p.solid = *effect;
  p.solid.solid = 1;
  p.api->effect(p.paint, state->solid ? &p.solid : &p.plain);
  // -1 matches no row, so the next line sets the factors whatever an earlier user of the painter
  // left behind.
  p.blend = -1;
  set_blend(&p, 0);
  // The starting clip is taken from the state, not asked of the painter. If the painter's clip was
  // changed between calls without updating the state, an item needing the remembered clip would be
  // painted under the wrong one.
  int clip_on = state->clip_on;
  int32_t clip[4];
  memcpy(clip, state->clip, sizeof clip);
  for (uint32_t i = first; i < end && i < host->item_count; i++) {
    const EngineUiDrawItem *item = &host->items[i];
    if (item->layer_state == ENGINE_UI_ITEM_CLOSE ||
        item->layer_state == ENGINE_UI_ITEM_DISSOLVED) {
      continue;
    }
    // With a layer's bracket at index 7, its items carry parent 8. A top-level call skips them and
    // paints the bracket; a call whose state has parent 8 paints them. Items with parent 0 pass in
    // either case.
    if (item->parent != 0 && item->parent != state->parent) continue;
    if (item->layer_state == ENGINE_UI_ITEM_OPEN &&
        (item->layer_slot < 0 || item->layer_slot >= ENGINE_UI_HOST_LAYER_TARGETS)) {
      continue;
    }
    int base = item->blend >= 0 && item->blend <= 3 ? item->blend : 0;
    int on = 0;
    int32_t rect[4] = {0, 0, 0, 0};
    if (!engine_ui_host_item_clip(item, state, target_width, target_height, scale, offset_x,
                                  offset_y, &on, rect)) {
      continue;
    }
    if (on != clip_on || (on && memcmp(rect, clip, sizeof clip) != 0)) {
      p.api->clip(p.paint, on, rect[0], rect[1], rect[2], rect[3]);
      clip_on = on;
      memcpy(clip, rect, sizeof clip);
    }
    set_blend(&p, base);
    paint_item(&p, item, scale, offset_x, offset_y, state);
    // The first draw multiplies but keeps the destination's alpha, so it leaves nothing on an
    // empty destination. The second adds the source times one minus that alpha: nothing where the
    // target is opaque, the whole source where it is empty. In reverse order the source would be
    // multiplied with itself there.
    if (base == 1) {
      set_blend(&p, BEHIND);
      paint_item(&p, item, scale, offset_x, offset_y, state);
    }
  }
  // Leaves normal blending set for whatever draws next in the pass.
  if (p.blend != 0) set_blend(&p, 0);
  state->clip_on = clip_on;
  memcpy(state->clip, clip, sizeof clip);
}
