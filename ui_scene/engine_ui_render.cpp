// Rendering one instance: its rendered parts are made once (one whole-document picture, or the
// document's positioned parts taken into backend pictures) and drawn every frame at whole-pixel
// places, with a node transform when the instance moves, fades or sits off the pixel grid, inside
// a layer when several parts share an alpha or blend; the instance is localised first when the
// scene has a locale. Motion, part poses, anchors and render memos are not in place yet: parts
// are rendered from scratch whenever they are stale.
#include "ui_scene/engine_ui_render.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

constexpr const char *UNKNOWN = "unknown or released UI instance";
constexpr double PI = 3.14159265358979323846;

// Turns document parts into rendered parts, adopting every picture. Null when memory fails or
// the backend refuses a picture (those made so far are released).
EngineUiRenderedPart *take_parts(EngineUi *ui, QuorlUiPart parts[], size_t count,
                                 uint64_t *bytes_out) {
  EngineUiRenderedPart *out = static_cast<EngineUiRenderedPart *>(
      calloc(count ? count : 1, sizeof(EngineUiRenderedPart)));
  if (!out) return nullptr;
  uint64_t sum = 0;
  for (size_t i = 0; i < count; i++) {
    QuorlUiPart *part = &parts[i];
    EngineUiRenderedPart *r = &out[i];
    r->component = part->component;
    r->x = part->x;
    r->y = part->y;
    r->width = part->picture.width;
    r->height = part->picture.height;
    r->bytes = static_cast<uint64_t>(part->picture.height) * part->picture.stride;
    r->rotation = part->rotation;
    r->origin_x = part->origin_x;
    r->origin_y = part->origin_y;
    r->blend = part->blend;
    if (part->ink_kind) {
      r->ink_flag = 1;
      r->ink.kind = part->ink_kind;
      r->ink.stop_count = part->stop_count;
      memcpy(r->ink.line, part->ramp, sizeof r->ink.line);
      r->ink.offset[0] = part->ink_offset_x;
      r->ink.offset[1] = part->ink_offset_y;
      memcpy(r->ink.stop_offsets, part->stop_offsets, sizeof r->ink.stop_offsets);
      memcpy(r->ink.stop_colours, part->stop_colors, sizeof r->ink.stop_colours);
    }
    if (part->shape_kind == 1) {
      r->shape_flag = 1;
      r->bytes = 0;
      r->width = static_cast<uint32_t>(ceilf(part->shape_width));
      r->height = static_cast<uint32_t>(ceilf(part->shape_height));
      float shape[11] = {part->shape_width, part->shape_height, part->shape_radius};
      memcpy(shape + 3, part->top_color, sizeof part->top_color);
      memcpy(shape + 7, part->bottom_color, sizeof part->bottom_color);
      memcpy(r->shape, shape, sizeof shape);
      continue;
    }
    r->picture = ui->backend.adopt(ui->backend.draw_context, &part->picture);
    if (!r->picture) {
      for (size_t j = 0; j < i; j++)
        if (out[j].picture) ui->backend.release(ui->backend.draw_context, out[j].picture);
      free(out);
      return nullptr;
    }
    sum += r->bytes;
  }
  *bytes_out = sum;
  return out;
}

void keep_parts(EngineUiInstance *instance, EngineUiRenderedPart *parts, uint64_t count,
                uint64_t bytes, int32_t width, int32_t height, char *resolved) {
  instance->parts = parts;
  instance->part_count = count;
  instance->pixel_bytes = bytes;
  instance->drawn_width = width;
  instance->drawn_height = height;
  free(instance->drawn_resolved);
  instance->drawn_resolved = resolved;
}

// The whole document as one picture (adopted on a picture backend, kept on a direct one).
int whole_picture(EngineUi *ui, EngineUiInstance *instance, char *resolved, char *err) {
  QuorlImage picture = {};
  if (!quorl_ui_draw(resolved, strlen(resolved), &ui->hooks, &picture, err, ui->density)) {
    free(resolved);
    return 0;
  }
  EngineUiRenderedPart *part =
      static_cast<EngineUiRenderedPart *>(calloc(1, sizeof(EngineUiRenderedPart)));
  if (!part) {
    ynk_text_image_free(&picture);
    free(resolved);
    return quorl_message_fail(err, "%s", "out of memory");
  }
  part->component = -1;
  part->width = picture.width;
  part->height = picture.height;
  part->bytes = static_cast<uint64_t>(picture.height) * picture.stride;
  int32_t w = static_cast<int32_t>(picture.width), h = static_cast<int32_t>(picture.height);
  if (ui->backend.adopt) {
    part->picture = ui->backend.adopt(ui->backend.draw_context, &picture);
    ynk_text_image_free(&picture);
    if (!part->picture) {
      free(part);
      free(resolved);
      return quorl_message_fail(err, "%s", "the backend would not take a picture");
    }
  } else {
    part->image = picture;
  }
  keep_parts(instance, part, 1, part->bytes, w, h, resolved);
  return 1;
}

// Makes the instance's rendered parts from its document as it stands.
int make_parts(EngineUi *ui, EngineUiInstance *instance, char *err) {
  instance->reresolve = 0;
  engine_ui_flush(instance);
  char *resolved = engine_ui_resolve_instance(ui, instance, instance->document, nullptr, err);
  if (!resolved) return 0;
  if (!ui->backend.adopt || instance->whole_picture)
    return whole_picture(ui, instance, resolved, err);
  QuorlUiPart *parts = nullptr;
  size_t count = 0;
  uint32_t width = 0, height = 0;
  if (!quorl_ui_draw_parts(resolved, strlen(resolved), &ui->hooks, nullptr, 0, &parts, &count,
                           &width, &height, err, ui->density)) {
    cJSON *doc = cJSON_Parse(resolved);
    int hand = cJSON_GetObjectItemCaseSensitive(doc, "handPaint") != nullptr;
    cJSON_Delete(doc);
    if (!hand) {
      free(resolved);
      return 0;
    }
    instance->whole_picture = 1;
    if (err) err[0] = 0;
    return whole_picture(ui, instance, resolved, err);
  }
  uint64_t bytes = 0;
  EngineUiRenderedPart *taken = take_parts(ui, parts, count, &bytes);
  quorl_ui_parts_free(parts, count);
  if (!taken) {
    free(resolved);
    return quorl_message_fail(err, "%s", "the backend would not take a picture");
  }
  keep_parts(instance, taken, count, bytes, static_cast<int32_t>(width),
             static_cast<int32_t>(height), resolved);
  return 1;
}

int off_rest(const YNKNode *n) {
  return n->x != 0 || n->y != 0 || n->scaleX != 1 || n->scaleY != 1 || n->rotation != 0 ||
         n->alpha != 1;
}

void to_drawn_list(EngineUi *ui, const EngineUiInstance *instance) {
  uint32_t slot = static_cast<uint32_t>(instance - ui->slots);
  int32_t at = 0;
  for (int32_t i = 0; i < ui->drawn_count; i++)
    if (ui->drawn[i] != slot) ui->drawn[at++] = ui->drawn[i];
  ui->drawn_count = at;
  if (ui->drawn_count < ENGINE_UI_SLOTS) ui->drawn[ui->drawn_count++] = slot;
}

int32_t round_away(double v) { return static_cast<int32_t>(std::round(v)); }

}  // namespace

void engine_ui_pivot_of(const EngineUi *ui, const EngineUiInstance *instance, double p[2]) {
  if (instance->pivot_on) {
    p[0] = instance->pivot[0];
    p[1] = instance->pivot[1];
  } else {
    p[0] = instance->drawn_width / ui->density / 2;
    p[1] = instance->drawn_height / ui->density / 2;
  }
}

int engine_ui_render_once(EngineUi *ui, EngineUiInstance *instance, const int32_t clip[4],
                          char *err, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y) || x < -2147483648.0 || x > 2147483647.0 ||
      y < -2147483648.0 || y > 2147483647.0)
    return 0;
  const EngineUiBackend *b = &ui->backend;
  const double density = ui->density;
  for (int attempt = 0; attempt < 2; attempt++) {
    // Parts handed a newer resolved text, or marked for resolving again, are rendered anew.
    if (instance->part_count && (instance->pending_resolved || instance->reresolve))
      engine_ui_drop_parts(ui, instance);
    if (!instance->part_count && !make_parts(ui, instance, err)) return 0;

    const YNKNode *node = &instance->transform;
    int transform = b->transforms &&
                    (instance->moving || off_rest(node) || instance->carried_by ||
                     instance->fade > 0 ||
                     (!b->adopt && (x * density != floor(x * density) ||
                                    y * density != floor(y * density))));
    double alpha = transform ? node->alpha * (1 - instance->fade) : 1;
    int own_blend = 0;
    for (uint64_t i = 0; i < instance->part_count; i++)
      if (instance->parts[i].blend) own_blend = 1;
    int layer = 0;
    if (b->layer && instance->part_count >= 2 && alpha > 0 &&
        (alpha < 1 || instance->blend != 0) && !own_blend)
      layer = b->layer(b->draw_context, 1, instance->blend, static_cast<float>(alpha)) != 0;

    double p[2];
    engine_ui_pivot_of(ui, instance, p);
    const double theta = node->rotation * PI / 180;
    const double ct = cos(theta), st = sin(theta);
    const int32_t base_x = static_cast<int32_t>(floor(x * density + 0.5));
    const int32_t base_y = static_cast<int32_t>(floor(y * density + 0.5));
    int lost = 0;
    for (uint64_t i = 0; i < instance->part_count; i++) {
      const EngineUiRenderedPart *part = &instance->parts[i];
      EngineUiPlacement placement = {};
      placement.x = part->x + base_x;
      placement.y = part->y + base_y;
      placement.clip = clip;
      placement.blend = layer ? part->blend : (part->blend ? part->blend : instance->blend);
      placement.part_rotation = part->rotation;
      placement.origin_x = part->origin_x;
      placement.origin_y = part->origin_y;
      placement.ink = part->ink_flag ? &part->ink : nullptr;
      YNKNode moved;
      if (transform) {
        double cx = part->x + part->width / 2.0, cy = part->y + part->height / 2.0;
        double d = cx - p[0] * density, e = cy - p[1] * density;
        double X = x * density + (p[0] + node->x) * density + node->scaleX * ct * d -
                   node->scaleY * st * e;
        double Y = y * density + (p[1] - node->y) * density + node->scaleX * st * d +
                   node->scaleY * ct * e;
        moved = *node;
        moved.x = (X - (placement.x + part->width / 2.0)) / density;
        moved.y = -(Y - (placement.y + part->height / 2.0)) / density;
        moved.alpha = layer ? 1 : alpha;
        placement.transform = &moved;
      }
      if (part->shape_flag) {
        if (!b->shape || !b->shape(b->draw_context, part->shape, &placement)) {
          if (layer) b->layer(b->draw_context, 0, instance->blend, static_cast<float>(alpha));
          return quorl_message_fail(err, "%s", "the backend would not draw a shape");
        }
      } else if (part->picture) {
        if (!b->draw_picture(b->draw_context, part->picture, &placement)) {
          lost = 1;
          break;
        }
      } else if (!b->direct_draw || !b->direct_draw(b->draw_context, &part->image, &placement)) {
        if (layer) b->layer(b->draw_context, 0, instance->blend, static_cast<float>(alpha));
        return quorl_message_fail(err, "%s", "the backend would not draw the picture");
      }
    }
    if (layer) b->layer(b->draw_context, 0, instance->blend, static_cast<float>(alpha));
    if (lost) {
      // The backend no longer knows a picture: render again and draw once more.
      engine_ui_drop_parts(ui, instance);
      instance->pixel_bytes = 0;
      continue;
    }
    instance->drawn_x = x;
    instance->drawn_y = y;
    if (!ui->frame_counter) ui->frame_counter = 1;  // frame 0 means never drawn
    instance->drawn_frame = ui->frame_counter;
    to_drawn_list(ui, instance);
    return 1;
  }
  if (err) err[0] = 0;
  return 0;
}

int engine_ui_render(EngineUi *ui, EngineUiInstance *instance, char *err, double x, double y) {
  instance->framed = ui->view_frame_on;
  if (ui->view_frame_on) {
    memcpy(instance->frame, ui->view_frame, sizeof instance->frame);
    x += ui->view_frame[0];
    y += ui->view_frame[1];
  }
  if (err) err[0] = 0;
  if (ui->locale && !engine_ui_localise(ui, instance, err)) {
    if (err && err[0]) engine_ui_fail_in(err, instance, err);
    return 0;
  }
  const double density = ui->density;
  double box[4];
  int32_t clip[4];
  int clipped = engine_ui_clip_box(ui, instance, box);
  int ok = 1;
  if (clipped) {
    clip[0] = round_away(density * box[0]);
    clip[1] = round_away(density * box[1]);
    clip[2] = round_away(density * (box[0] + box[2])) - clip[0];
    clip[3] = round_away(density * (box[1] + box[3])) - clip[1];
  }
  if (clipped && (clip[2] < 1 || clip[3] < 1)) {
    instance->drawn_x = x;
    instance->drawn_y = y;
  } else {
    ok = engine_ui_render_once(ui, instance, clipped ? clip : nullptr, err, x, y);
    if (ok && instance->pane_count && ui->backend.fill) {
      double keep_x = instance->drawn_x, keep_y = instance->drawn_y;
      for (int i = 0; i < instance->pane_count; i++) {
        EngineUiPane *pane = &instance->panes[i];
        if (!engine_ui_pane_ready(ui, instance, pane) || !(pane->offset > 0)) continue;
        int32_t r[4] = {round_away(density * (x + pane->x)), round_away(density * (y + pane->y)),
                        round_away(density * pane->width), round_away(density * pane->height)};
        if (clipped) {
          int32_t left = r[0] > clip[0] ? r[0] : clip[0];
          int32_t top = r[1] > clip[1] ? r[1] : clip[1];
          int32_t right = r[0] + r[2] < clip[0] + clip[2] ? r[0] + r[2] : clip[0] + clip[2];
          int32_t bottom = r[1] + r[3] < clip[1] + clip[3] ? r[1] + r[3] : clip[1] + clip[3];
          if (right <= left || bottom <= top) continue;
          r[0] = left;
          r[1] = top;
          r[2] = right - left;
          r[3] = bottom - top;
        }
        double s = std::round(pane->offset * density) / density;
        ui->backend.fill(ui->backend.draw_context, r, pane->colour, r);
        char pane_err[QUORL_MESSAGE_SIZE] = "";
        if (!engine_ui_render_once(ui, instance, r, pane_err, x, y - s)) {
          if (ok && err) memcpy(err, pane_err, sizeof pane_err);
          ok = 0;
        }
        instance->drawn_x = keep_x;
        instance->drawn_y = keep_y;
      }
    }
  }
  if (ok) {
    if (instance->handle && ui->backend.drawn)
      ui->backend.drawn(ui->backend.context, instance->handle, x, y);
    return 1;
  }
  if (err && err[0] && instance->name[0]) {
    char message[QUORL_MESSAGE_SIZE];
    memcpy(message, err, sizeof message);
    engine_ui_fail_in(err, instance, message);
  }
  return 0;
}

const char *engine_ui_show_placed_do(EngineUi *ui, EngineUiInstance *instance, char *err) {
  if (engine_ui_order_index(ui, instance) < 0) {
    quorl_message_fail(err, "%s", "show_placed wants an instance that is in the scene");
    return "E_UI_SCENE";
  }
  double x = 0, y = 0;
  if (!engine_ui_scene_position(ui, instance, &x, &y)) {
    quorl_message_fail(err, "%s", "an instance is parented in a loop");
    return "E_UI_SCENE";
  }
  double product = 1;
  const EngineUiInstance *at = engine_ui_parent_of(ui, instance);
  for (int step = 0; at && step < ENGINE_UI_CHAIN_MAX; step++) {
    x += at->transform.x;
    y -= at->transform.y;
    product *= at->transform.alpha;
    at = engine_ui_parent_of(ui, at);
  }
  product = product < 0 ? 0 : (product > 1 ? 1 : product);
  instance->fade = 1 - product;
  char scratch[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_render(ui, instance, scratch, x, y)) {
    quorl_message_fail(err, "%s", scratch[0] ? scratch : "backend draw or coordinates failed");
    return "E_UI_RENDER";
  }
  return nullptr;
}

int engine_ui_show(EngineUi *ui, EngineUiHandle handle, char *err, double x, double y) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  return engine_ui_render(ui, instance, err, x, y);
}

int engine_ui_show_placed(EngineUi *ui, EngineUiHandle handle, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  return engine_ui_show_placed_do(ui, instance, err) ? 0 : 1;
}

int engine_ui_draw_scene(EngineUi *ui, char *err) {
  if (!ui) return 0;
  if (err) err[0] = 0;
  int all = 1;
  for (int32_t i = 0; i < ui->order_count; i++) {
    EngineUiInstance *instance = &ui->slots[ui->order[i]];
    char message[QUORL_MESSAGE_SIZE] = "";
    if (engine_ui_show_placed_do(ui, instance, message)) {
      if (all && err) memcpy(err, message, sizeof message);
      all = 0;
    }
  }
  return all;
}
