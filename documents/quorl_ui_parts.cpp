// The placing step of the renderer: pictures fitted into their component's box, the plain
// source-over blit, and placements into the canvas (picture mode) or the part list (parts mode).
#include "documents/quorl_ui_parts.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "documents/quorl_ui_shapes_internal.h"

namespace {

// Turns finished pictures and rounded boxes into output, either drawn at once into the placer's
// target canvas or queued as parts with their own pixels. qu_place_in_box checks a component's
// alignment, inset and fit, resamples the picture to the content box and hands the result to
// place, which picks the canvas or the part list. The QuPlacer carries the shared state: target,
// blend, component index, growing part array and a sticky failed flag that turns later placements
// into no-ops. Whether a picture is RGBA or a one-byte mask is read from its stride throughout, so
// a stride must never be changed without regard to the width.
const char *const kGeneric = "invalid or cannot render";
constexpr double kPi = 3.14159265358979323846;

// The stride alone tells the formats apart: 10 pixels wide with a stride of 40 is RGBA, with a
// stride of 10 a coverage mask.
int is_rgba(const QuorlImage *p) { return p && p->pixels && p->stride >= 4ull * p->width; }

// Exact comparison on purpose of the cheap path: 720 or 0.001 degrees still counts as turned and
// goes through the rotating code.
int unturned(double rotation) { return rotation == 0 || rotation == 360 || rotation == -360; }

// A new cleared picture, or an all-zero record when it cannot be had.
QuorlImage new_picture(uint64_t w, uint64_t h, int bpp) {
  // Callers test pixels alone for success, so every refusal returns this empty record. The sides
  // are bounded to 32 bits first, which keeps w * bpp within 64 bits. A picture of no area still
  // gets one byte, and so a non-null pointer.
  QuorlImage img = {nullptr, 0, 0, 0};
  uint64_t bytes;
  if (w > UINT32_MAX || h > UINT32_MAX || !quorl_size_mul(w * bpp, h, &bytes) || bytes > SIZE_MAX) return img;
  img.pixels = static_cast<uint8_t *>(calloc(bytes ? (size_t)bytes : 1, 1));
  if (!img.pixels) return img;
  img.width = (uint32_t)w;
  img.height = (uint32_t)h;
  img.stride = w * bpp;
  return img;
}

// The turned bounds of a w x h picture at (x, y) about (ox, oy): one pixel beyond the floor and
// ceiling of its turned corners on each axis.
int turned_bounds(int64_t x, int64_t y, uint32_t w, uint32_t h, double rotation, double ox, double oy, int64_t *bx,
                  int64_t *by, uint64_t *bw, uint64_t *bh) {
  // The bits of k pick the corner: bit 0 adds the width, bit 1 the height. Each corner is turned
  // about (ox, oy), and the extremes are then widened to whole pixels.
  double a = rotation * kPi / 180, s = std::sin(a), c = std::cos(a);
  double lox = INFINITY, hix = -INFINITY, loy = INFINITY, hiy = -INFINITY;
  for (int k = 0; k < 4; k++) {
    double px = (double)x + ((k & 1) ? w : 0), py = (double)y + ((k & 2) ? h : 0);
    double X = ox + c * (px - ox) - s * (py - oy), Y = oy + s * (px - ox) + c * (py - oy);
    lox = std::fmin(lox, X);
    hix = std::fmax(hix, X);
    loy = std::fmin(loy, Y);
    hiy = std::fmax(hiy, Y);
  }
  // Corners spanning 2.3 to 7.8 give 1 to 9, a width of 8.
  double x0 = std::floor(lox) - 1, x1 = std::ceil(hix) + 1, y0 = std::floor(loy) - 1, y1 = std::ceil(hiy) + 1;
  const double far = 4e18;
  // The limit lies below the int64 range, so the casts that follow are defined. The negated form
  // also refuses not-a-number and the infinities left when no corner gave a usable value.
  if (!(std::fabs(x0) < far && std::fabs(x1) < far && std::fabs(y0) < far && std::fabs(y1) < far)) return 0;
  *bx = (int64_t)x0;
  *by = (int64_t)y0;
  *bw = (uint64_t)(x1 - x0);
  *bh = (uint64_t)(y1 - y0);
  return 1;
}

// The next part slot, growing the list from 16 by doubling; null (and the placer failed) when
// memory runs out.
QuorlUiPart *next_part(QuPlacer *placer) {
  // The slot is handed out without raising count; the caller does that once the part is complete.
  // A slot given up halfway is therefore simply reused, and the memset below wipes what was
  // written to it.
  if (placer->count == placer->capacity) {
    size_t cap = placer->capacity ? placer->capacity * 2 : QU_PARTS_START;
    void *grown = realloc(placer->parts, cap * sizeof(QuorlUiPart));
    // realloc leaves the old block alone on failure, so the parts gathered so far stay with the
    // placer and are freed by its release.
    if (!grown) {
      placer->failed = 1;
      return nullptr;
    }
    placer->parts = static_cast<QuorlUiPart *>(grown);
    placer->capacity = cap;
  }
  QuorlUiPart *p = &placer->parts[placer->count];
  memset(p, 0, sizeof *p);
  p->component = placer->component;
  p->blend = placer->blend;
  return p;
}

// A tight copy of the picture with border transparent pixels on every side.
QuorlImage tight_copy(const QuorlImage *src, uint32_t border) {
  // The copy keeps the source's format with the row padding dropped. With a border of 1, a 10 x 5
  // picture becomes 12 x 7 and its first pixel lands at (1, 1).
  int bpp = src->stride < 4ull * src->width ? 1 : 4;
  QuorlImage img = new_picture((uint64_t)src->width + 2 * border, (uint64_t)src->height + 2 * border, bpp);
  if (!img.pixels) return img;
  for (uint32_t i = 0; i < src->height; i++)
    memcpy(img.pixels + (size_t)(i + border) * img.stride + (size_t)border * bpp, src->pixels + (size_t)i * src->stride,
           (size_t)src->width * bpp);
  return img;
}

// One number stands for both axes, an array must hold exactly two numbers. Ranges and finiteness
// are left to the caller, and out is untouched on refusal, so its defaults survive.
int read_pair(const cJSON *v, double out[2]) {
  if (cJSON_IsNumber(v)) {
    out[0] = out[1] = v->valuedouble;
    return 1;
  }
  if (!cJSON_IsArray(v) || cJSON_GetArraySize(v) != 2) return 0;
  if (!cJSON_IsNumber(v->child) || !cJSON_IsNumber(v->child->next)) return 0;
  out[0] = v->child->valuedouble;
  out[1] = v->child->next->valuedouble;
  return 1;
}

// The source indices k in [0, length) with 0 <= at + k < limit, as [*first, *last); 0 when none.
int landing(int64_t at, uint32_t length, uint32_t limit, uint32_t *first, uint32_t *last) {
  // Testing this first keeps the subtraction and the negation below in range even for extreme
  // positions. With at -3, length 10 and limit 5 the result is 3 to 8: source index 3 lands on 0
  // and index 7 on 4.
  if (at <= -(int64_t)length || at >= (int64_t)limit) return 0;
  int64_t end = (int64_t)limit - at;
  *first = at < 0 ? (uint32_t)-at : 0;
  *last = end < (int64_t)length ? (uint32_t)end : length;
  return *first < *last;
}

}  // namespace

void quorl_ui_parts_free(QuorlUiPart *parts, size_t count) {
  if (!parts) return;
  for (size_t i = 0; i < count; i++) ynk_text_image_free(&parts[i].picture);
  free(parts);
}

// Empties the list but leaves the placer's other fields, failed included, as they are. Calling it
// twice is harmless because the pointer and both counters are reset.
void qu_placer_release(QuPlacer *placer) {
  if (!placer) return;
  quorl_ui_parts_free(placer->parts, placer->count);
  placer->parts = nullptr;
  placer->count = placer->capacity = 0;
}

// Looks for a colour byte above its alpha and stops at the first one. A missing picture or a mask
// has no colours to break the rule and answers 1.
int qu_picture_premultiplied(const QuorlImage *picture) {
  if (!picture || !picture->pixels) return 1;
  if (!is_rgba(picture)) return 1;
  for (uint32_t i = 0; i < picture->height; i++) {
    const uint8_t *p = picture->pixels + (size_t)i * picture->stride;
    for (uint32_t j = 0; j < picture->width; j++, p += 4)
      if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) return 0;
  }
  return 1;
}

// Clips the source against the destination once, so that pixel loops need no bounds checks. The
// area borrows both pictures' memory and is written only when something overlaps; masks are
// refused on either side.
int qu_blit_area(const QuorlImage *dst, const QuorlImage *src, int64_t x, int64_t y, QuBlitArea *area) {
  uint32_t col0, col1, row0, row1;
  if (!is_rgba(dst) || !is_rgba(src) || !landing(x, src->width, dst->width, &col0, &col1) ||
      !landing(y, src->height, dst->height, &row0, &row1))
    return 0;
  area->src = src->pixels + (size_t)row0 * src->stride + 4 * (size_t)col0;
  // For a negative y, row0 is at least -y, so the sum is never below zero; the same holds for x
  // and col0.
  area->dst = dst->pixels + (size_t)(y + row0) * dst->stride + 4 * (size_t)(x + col0);
  area->src_stride = src->stride;
  area->dst_stride = dst->stride;
  area->width = col1 - col0;
  area->height = row1 - row0;
  return 1;
}

// Both pictures must be premultiplied: with colours no higher than alpha, the sum below cannot
// pass 255 and wrap in its byte.
void blit(QuorlImage *dst, const QuorlImage *src, int64_t x, int64_t y) {
  QuBlitArea a;
  if (!qu_blit_area(dst, src, x, y, &a)) return;
  for (uint32_t i = 0; i < a.height; i++) {
    const uint8_t *s = a.src + i * a.src_stride;
    uint8_t *d = a.dst + i * a.dst_stride;
    for (uint32_t j = 0; j < a.width; j++, s += 4, d += 4) {
      if (s[3] == 255) {
        memcpy(d, s, 4);
      } else if (s[0] | s[1] | s[2] | s[3]) {
        unsigned keep = 255 - s[3];
        // Rounded division by 255. Source 100 at alpha 128 over 200 keeps 127: (127 * 200 + 127) /
        // 255 is 100, giving 200.
        for (int c = 0; c < 4; c++) d[c] = (uint8_t)(s[c] + (keep * d[c] + 127) / 255);
      }
    }
  }
}

// The picture stays the caller's: it is drawn at once or copied. Empty input is skipped without
// failing the placer, whereas running out of memory sets failed.
void place(QuPlacer *placer, const QuorlImage *picture, int64_t x, int64_t y, double rotation, double origin_x,
           double origin_y) {
  if (!placer || placer->failed || !picture || !picture->pixels || picture->width == 0 || picture->height == 0)
    return;
  const int turned = !unturned(rotation);
  if (placer->target) {
    if (placer->blend == 0) {
      blit_turn(placer->target, picture, x, y, rotation, origin_x, origin_y);
    } else if (!turned) {
      blit_blend(placer->target, picture, x, y, placer->blend);
    } else {
      // The blending call takes no rotation, so the picture is first turned into a cleared work
      // picture just large enough for it, which is then blended unturned.
      int64_t bx, by;
      uint64_t bw, bh;
      QuorlImage work = {nullptr, 0, 0, 0};
      if (turned_bounds(x, y, picture->width, picture->height, rotation, origin_x, origin_y, &bx, &by, &bw, &bh))
        work = new_picture(bw, bh, 4);
      if (!work.pixels) {
        placer->failed = 1;
        return;
      }
      // Position and turning point move together into the work picture's coordinates. With bounds
      // starting at 30, a picture at 40 turning about 50 is drawn at 10 about 20.
      blit_turn(&work, picture, x - bx, y - by, rotation, origin_x - (double)bx, origin_y - (double)by);
      blit_blend(placer->target, &work, bx, by, placer->blend);
      free(work.pixels);
    }
    return;
  }
  // Parts mode: the part owns a tight copy.
  const int mask = picture->stride < 4ull * picture->width;
  QuorlImage copy = {nullptr, 0, 0, 0};
  int64_t px = x, py = y;
  float turn = 0, ox = 0, oy = 0;
  if (!turned) {
    copy = tight_copy(picture, 0);
  } else if (!placer->keep_rotation) {
    int64_t bx, by;
    uint64_t bw, bh;
    // Masks are placed only unturned or with their rotation kept; a turned one cannot be pre-turned.
    if (!mask && turned_bounds(x, y, picture->width, picture->height, rotation, origin_x, origin_y, &bx, &by, &bw, &bh))
      copy = new_picture(bw, bh, 4);
    if (copy.pixels) {
      blit_turn(&copy, picture, x - bx, y - by, rotation, origin_x - (double)bx, origin_y - (double)by);
      px = bx;
      py = by;
    }
  } else {
    // The rotation is kept for later drawing, so the pixels stay upright inside a one-pixel
    // transparent border. The part starts one pixel earlier and its turning point shifts to match:
    // a picture at 40 turning about 50 becomes a copy at 39 with origin 11.
    copy = tight_copy(picture, 1);
    px = x - 1;
    py = y - 1;
    turn = (float)rotation;
    ox = (float)(origin_x - (double)x + 1);
    oy = (float)(origin_y - (double)y + 1);
  }
  if (!copy.pixels) {
    placer->failed = 1;
    return;
  }
  // The copy belongs to this function until it is stored in the part, so each early return from
  // here on has to free it.
  QuorlUiPart *part = next_part(placer);
  if (!part) {
    free(copy.pixels);
    return;
  }
  if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) {
    free(copy.pixels);  // off any canvas: nothing to draw
    return;
  }
  part->x = (int32_t)px;
  part->y = (int32_t)py;
  part->picture = copy;
  part->rotation = turn;
  part->origin_x = ox;
  part->origin_y = oy;
  placer->count++;
}

// Shapes exist only as parts; with a target canvas the call does nothing. The zeroed slot leaves
// the picture empty and the rotation 0.
void place_shape(QuPlacer *placer, int64_t x, int64_t y, const QuShapeBlock *shape, const YNKTextInk *ink) {
  if (!placer || placer->failed || placer->target || !shape) return;
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
  QuorlUiPart *part = next_part(placer);
  if (!part) return;
  part->x = (int32_t)x;
  part->y = (int32_t)y;
  part->shape_kind = shape->kind;
  part->shape_width = shape->width;
  part->shape_height = shape->height;
  part->shape_radius = shape->radius;
  memcpy(part->top_color, shape->top, sizeof part->top_color);
  memcpy(part->bottom_color, shape->bottom, sizeof part->bottom_color);
  if (ink) {
    // The part has room for eight stops, so further ones are dropped. The kind is stored plus one
    // because 0 has to mean no ink.
    uint32_t stops = ink->stop_count < 8 ? ink->stop_count : 8;
    part->ink_kind = (int32_t)ink->kind + 1;
    part->stop_count = (int32_t)stops;
    for (int k = 0; k < 4; k++) part->ramp[k] = (float)ink->params[k];
    for (uint32_t k = 0; k < stops; k++) {
      part->stop_offsets[k] = (float)ink->offsets[k];
      part->stop_colors[4 * k + 0] = (float)ink->colors[k].r;
      part->stop_colors[4 * k + 1] = (float)ink->colors[k].g;
      part->stop_colors[4 * k + 2] = (float)ink->colors[k].b;
      part->stop_colors[4 * k + 3] = (float)ink->colors[k].a;
    }
  }
  placer->count++;
}

int qu_place_in_box(QuPlacer *placer, const cJSON *component, const QuorlImage *picture, double x, double y, double w,
                    double h, double scale, double effect_pad, int is_image, double rotation, double origin_x,
                    double origin_y, char *message) {
  if (!picture || !picture->pixels || picture->width == 0 || picture->height == 0)
    return quorl_message_fail(message, "%s", kGeneric);
  double align[2] = {0.5, 0.5}, inset[2] = {0, 0};
  const cJSON *a = cJSON_GetObjectItemCaseSensitive(component, "align");
  if (a && (!cJSON_IsArray(a) || !read_pair(a, align))) return quorl_message_fail(message, "%s", kGeneric);
  const cJSON *ci = cJSON_GetObjectItemCaseSensitive(component, "contentInset");
  if (ci && !read_pair(ci, inset)) return quorl_message_fail(message, "%s", kGeneric);
  for (int k = 0; k < 2; k++)
    if (!std::isfinite(align[k]) || align[k] < 0 || align[k] > 1 || !std::isfinite(inset[k]) || inset[k] < 0)
      return quorl_message_fail(message, "%s", kGeneric);
  // The content box must keep a positive size on both axes. Written as a negation, the test also
  // refuses a width or height that is not a number.
  if (!(2 * inset[0] < w) || !(2 * inset[1] < h)) return quorl_message_fail(message, "%s", kGeneric);
  int cover = 0;
  if (is_image) {
    const cJSON *fit = cJSON_GetObjectItemCaseSensitive(component, "fit");
    if (fit) {
      if (cJSON_IsString(fit) && strcmp(fit->valuestring, "cover") == 0)
        cover = 1;
      else if (!cJSON_IsString(fit) || strcmp(fit->valuestring, "contain") != 0)
        return quorl_message_fail(message, "fit is \"contain\" or \"cover\", on an image");
    }
  }
  const double pw = picture->width, ph = picture->height;
  const double aw = scale * (w - 2 * inset[0]), ah = scale * (h - 2 * inset[1]);
  // Cover takes the larger ratio, contain the smaller. A 200 x 100 picture in a 100 x 100 box is
  // scaled by 1 to cover it and by 0.5 to fit within it. Pictures that are not images are never
  // enlarged.
  double s = cover ? std::fmax(aw / pw, ah / ph) : std::fmin(aw / pw, ah / ph);
  if (!is_image) s = std::fmin(s, 1);
  double hang = 0;
  const double e = effect_pad;
  // When only the effect margin makes the picture too large, it keeps its full size and the margin
  // hangs outside the content box. A 110 x 50 picture with a pad of 10 in a 100 x 40 box would
  // shrink to 0.8; its 90 x 30 core fits, so the scale stays 1.
  if (s < 1 && e > 0 && 2 * e < std::fmin(pw, ph) && pw - 2 * e - 0.5 <= aw && ph - 2 * e - 0.5 <= ah) {
    s = 1;
    hang = e;
  }
  double sw = std::fmax(std::round(s * pw), 1), sh = std::fmax(std::round(s * ph), 1);
  double ow = sw, oh = sh, cropx = 0, cropy = 0;
  // Only the visible part is produced, and align decides which side is cut: 200 scaled pixels over
  // a box of 100 with align 0.5 skip the first 50.
  if (cover) {
    ow = std::fmin(sw, std::fmax(std::round(aw), 1));
    oh = std::fmin(sh, std::fmax(std::round(ah), 1));
    cropx = align[0] * (sw - ow);
    cropy = align[1] * (sh - oh);
  }
  if (!(ow < 4294967296.0 && oh < 4294967296.0)) return quorl_message_fail(message, "%s", kGeneric);
  const int bpp = picture->stride < 4ull * picture->width ? 1 : 4;
  QuorlImage out = new_picture((uint64_t)ow, (uint64_t)oh, bpp);
  if (!out.pixels) return quorl_message_fail(message, "%s", kGeneric);
  uint32_t *cols = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * out.width));
  if (!cols) {
    free(out.pixels);
    return quorl_message_fail(message, "%s", kGeneric);
  }
  // Nearest-pixel sampling, worked out once and reused by each row. At scale 0.5 columns 0, 1, 2
  // read source columns 0, 2, 4; the minimum keeps rounding from stepping past the last one.
  for (uint32_t col = 0; col < out.width; col++)
    cols[col] = (uint32_t)std::fmin(pw - 1, std::floor((cropx + col) / s));
  for (uint32_t row = 0; row < out.height; row++) {
    uint32_t sr = (uint32_t)std::fmin(ph - 1, std::floor((cropy + row) / s));
    const uint8_t *src = picture->pixels + (size_t)sr * picture->stride;
    uint8_t *dst = out.pixels + (size_t)row * out.stride;
    for (uint32_t col = 0; col < out.width; col++) memcpy(dst + (size_t)col * bpp, src + (size_t)cols[col] * bpp, bpp);
  }
  free(cols);
  const double X = std::round(scale * x), Y = std::round(scale * y);
  // Alignment spreads the space left around the core without its margin, then steps back by the
  // margin. For a pad of 10, a 110-wide picture, a 100-wide box and align 0.5 this is 0.5 * (100 -
  // 90) - 10, or -5 from the content edge.
  const double px = std::round(scale * x + scale * inset[0] + align[0] * (aw - (ow - 2 * s * hang)) - s * hang);
  const double py = std::round(scale * y + scale * inset[1] + align[1] * (ah - (oh - 2 * s * hang)) - s * hang);
  if (!(std::fabs(px) < 4e18 && std::fabs(py) < 4e18 && std::fabs(X) < 4e18 && std::fabs(Y) < 4e18)) {
    free(out.pixels);
    return quorl_message_fail(message, "%s", kGeneric);
  }
  // Clipping works on the resampled copy, before placing, and gets its position relative to the
  // rounded box corner.
  if (is_image && !qu_clip(component, &out, (int64_t)(px - X), (int64_t)(py - Y), message, w, h, scale)) {
    free(out.pixels);
    return 0;
  }
  // The copy can be freed straight after, since place keeps no pointer to it. A failure inside
  // place shows in placer->failed, not in this function's answer.
  place(placer, &out, (int64_t)px, (int64_t)py, rotation, origin_x, origin_y);
  free(out.pixels);
  return 1;
}
