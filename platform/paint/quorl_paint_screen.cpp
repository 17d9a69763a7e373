// The offscreen painter: forwards every operation to the painter it wraps, except that target 0
// is a private target of that painter, made on the first begin with target 0 and remade when the
// pass size changes. Headless windows paint through it.
#include <cstdlib>

#include "platform/paint/quorl_paint.h"

namespace {

// Wraps an owned inner painter and answers through the same function table, so callers use it like
// the painter inside. The create function stores the table and the inner pointer; each table call
// then casts back to this struct and passes ids and arguments through. Target 0 is the exception:
// begin, read and the target texture lookup swap it for the private target's id, which begin
// maintains. Clip, blend, effect and pass state stay in the inner painter, with no copy here.
struct ScreenPaint {
  // Must stay the first member: scr() casts a QuorlPaint pointer straight to ScreenPaint.
  QuorlPaint base;
  QuorlPaint *inner;  // owned
  uint32_t target;    // the private target in inner, 0 when none
  // Size of the private target, compared by the next begin on target 0; both are 0 while there is
  // none.
  int32_t width, height;
};

extern const QuorlPaintAPI screen_api;

ScreenPaint *scr(QuorlPaint *p) { return reinterpret_cast<ScreenPaint *>(p); }
QuorlPaint *in(QuorlPaint *p) { return scr(p)->inner; }

void screen_destroy(QuorlPaint *p) {
  ScreenPaint *s = scr(p);
  // The private target goes first, because destroying it needs the inner painter alive.
  if (s->target) s->inner->api->target_destroy(s->inner, s->target);
  s->inner->api->destroy(s->inner);
  std::free(s);
}

// The id returned is the inner painter's own, with no mapping here, so it can be handed unchanged
// to the other texture calls and to draw.
uint32_t screen_texture_create(QuorlPaint *p, int32_t w, int32_t h, int32_t stride, const uint8_t *px) {
  return in(p)->api->texture_create(in(p), w, h, stride, px);
}

uint32_t screen_texture_create_alpha(QuorlPaint *p, int32_t w, int32_t h, int32_t stride, const uint8_t *px) {
  return in(p)->api->texture_create_alpha(in(p), w, h, stride, px);
}

int screen_texture_update(QuorlPaint *p, uint32_t id, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t stride, const uint8_t *px) {
  return in(p)->api->texture_update(in(p), id, x, y, w, h, stride, px);
}

void screen_texture_destroy(QuorlPaint *p, uint32_t id) { in(p)->api->texture_destroy(in(p), id); }

int screen_texture_size(QuorlPaint *p, uint32_t id, int *w, int *h) {
  return in(p)->api->texture_size(in(p), id, w, h);
}

int screen_texture_read(QuorlPaint *p, uint32_t id, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t stride, int bgra, uint8_t *out) {
  return in(p)->api->texture_read(in(p), id, x, y, w, h, stride, bgra, out);
}

uint32_t screen_target_create(QuorlPaint *p, int32_t w, int32_t h) {
  return in(p)->api->target_create(in(p), w, h);
}

uint32_t screen_target_texture(QuorlPaint *p, uint32_t target) {
  ScreenPaint *s = scr(p);
  if (target == 0) {
    // Before the first successful begin on target 0 there is nothing to stand in for it, so the
    // answer is 0 instead of the inner painter's own target 0.
    if (!s->target) return 0;
    target = s->target;
  }
  return s->inner->api->target_texture(s->inner, target);
}

int screen_target_v_down(QuorlPaint *p) { return in(p)->api->target_v_down(in(p)); }

void screen_target_destroy(QuorlPaint *p, uint32_t target) {
  if (target == 0) return;  // the private target survives
  in(p)->api->target_destroy(in(p), target);
}

int screen_begin(QuorlPaint *p, uint32_t target, int32_t w, int32_t h) {
  ScreenPaint *s = scr(p);
  QuorlPaint *inner = s->inner;
  // The caller's own targets skip the size check below and leave the private target alone.
  if (target != 0) return inner->api->begin(inner, target, w, h);
  if (w < 1 || h < 1) return 0;
  // A repeat begin at 800x600 reuses the target; 800x601 falls through and makes a new one.
  if (s->target && s->width == w && s->height == h) return inner->api->begin(inner, s->target, w, h);
  uint32_t made = inner->api->target_create(inner, w, h);
  if (!made) {
    // When creation fails the old target is dropped too, so reads of target 0 return 0 until a
    // later begin succeeds.
    if (s->target) inner->api->target_destroy(inner, s->target);
    s->target = 0;
    s->width = s->height = 0;
    return 0;
  }
  // The new target replaces the old only once a pass has begun on it: a begin refused while a
  // pass is open leaves the private target, and the frame being drawn into it, as they were.
  if (!inner->api->begin(inner, made, w, h)) {
    inner->api->target_destroy(inner, made);
    return 0;
  }
  // Going from 800x600 to 1024x768, both targets exist until this point. The private target's id
  // may change here, so ask for it and its texture again after a resize.
  if (s->target) inner->api->target_destroy(inner, s->target);
  s->target = made;
  s->width = w;
  s->height = h;
  return 1;
}

void screen_clear(QuorlPaint *p, float r, float g, float b, float a) {
  in(p)->api->clear(in(p), r, g, b, a);
}

void screen_end(QuorlPaint *p) { in(p)->api->end(in(p)); }

void screen_clip(QuorlPaint *p, int on, int32_t x, int32_t y, int32_t w, int32_t h) {
  in(p)->api->clip(in(p), on, x, y, w, h);
}

int screen_clip_read(QuorlPaint *p, int out[4]) { return in(p)->api->clip_read(in(p), out); }

void screen_fill(QuorlPaint *p, int32_t x, int32_t y, int32_t w, int32_t h, const float rgba[4]) {
  in(p)->api->fill(in(p), x, y, w, h, rgba);
}

void screen_blend(QuorlPaint *p, uint32_t sr, uint32_t dr, uint32_t sa, uint32_t da) {
  in(p)->api->blend(in(p), sr, dr, sa, da);
}

void screen_effect(QuorlPaint *p, const QuorlPaintEffect *e) { in(p)->api->effect(in(p), e); }

void screen_draw(QuorlPaint *p, uint32_t texture, uint32_t kind, const void *v, uint32_t count) {
  in(p)->api->draw(in(p), texture, kind, v, count);
}

int screen_read_target(QuorlPaint *p, uint32_t target, int32_t x, int32_t y, int32_t w, int32_t h,
                       int32_t stride, int bgra, uint8_t *out) {
  ScreenPaint *s = scr(p);
  if (target == 0) {
    if (!s->target) return 0;
    target = s->target;
  }
  return s->inner->api->read(s->inner, target, x, y, w, h, stride, bgra, out);
}

void screen_stats(QuorlPaint *p, QuorlPaintStats *out) { in(p)->api->stats(in(p), out); }

// A slot not named here would be null, so an operation added to QuorlPaintAPI needs a forwarder
// and an entry.
const QuorlPaintAPI screen_api = {
    .destroy = screen_destroy,
    .texture_create = screen_texture_create,
    .texture_create_alpha = screen_texture_create_alpha,
    .texture_update = screen_texture_update,
    .texture_destroy = screen_texture_destroy,
    .texture_size = screen_texture_size,
    .texture_read = screen_texture_read,
    .target_create = screen_target_create,
    .target_texture = screen_target_texture,
    .target_v_down = screen_target_v_down,
    .target_destroy = screen_target_destroy,
    .begin = screen_begin,
    .clear = screen_clear,
    .end = screen_end,
    .clip = screen_clip,
    .clip_read = screen_clip_read,
    .fill = screen_fill,
    .blend = screen_blend,
    .effect = screen_effect,
    .draw = screen_draw,
    .read = screen_read_target,
    .stats = screen_stats,
    .name = "offscreen screen",
};

}  // namespace

// Takes ownership of inner even on failure: if the allocation fails, inner is destroyed and the
// caller must not use it again.
QuorlPaint *quorl_paint_screen_create(QuorlPaint *inner) {
  if (!inner) return nullptr;
  // Zeroed memory gives the starting state: no private target and a size of 0 by 0.
  ScreenPaint *s = static_cast<ScreenPaint *>(std::calloc(1, sizeof(ScreenPaint)));
  if (!s) {
    inner->api->destroy(inner);
    return nullptr;
  }
  s->base.api = &screen_api;
  s->inner = inner;
  return &s->base;
}

uint32_t quorl_paint_screen_target(QuorlPaint *p) {
  // The table's address identifies this kind of painter, so it is checked before scr() casts.
  if (!p || p->api != &screen_api) return 0;
  return scr(p)->target;
}

// Removes one layer: a screen painter yields its inner painter, while any other painter, or null,
// comes back unchanged. Ownership stays with the wrapper.
QuorlPaint *quorl_paint_screen_inner(QuorlPaint *p) {
  if (!p || p->api != &screen_api) return p;
  return scr(p)->inner;
}
