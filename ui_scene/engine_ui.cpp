// The scene object and its slots: creation over a checked backend table, handle lookup,
// density and frames, parent chains, pixel accounting, host settings and the slot operations
// the other scene modules share (flush, dropping names, parts and pixels, clearing a slot).
#include "ui_scene/engine_ui.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Keeps a fixed table of slots in which a non-null document marks a slot as live, so loops over
// the table test it before using anything else. Handle-based calls resolve the handle by a scan
// first and then read or change that slot. A slot's content exists as document text and, while
// edited, as a JSON tree that engine_ui_flush writes back to the text. Rendered state hangs off
// the slot separately: density changes and lost textures discard it without touching the content,
// while clearing a slot discards both and zeroes it for reuse.
constexpr const char *UNKNOWN = "unknown or released UI instance";

// The top of the chain, or null when the chain does not end within the walk bound.
const EngineUiInstance *root_of(const EngineUi *ui, const EngineUiInstance *instance) {
  const EngineUiInstance *at = instance;
  // The bound stops a parent cycle from looping forever. With a bound of N, a chain of N instances
  // still finds its top, and one of N + 1 gives null.
  for (int step = 0; step < ENGINE_UI_CHAIN_MAX; step++) {
    const EngineUiInstance *p = engine_ui_parent_of(ui, at);
    if (!p) return at;
    at = p;
  }
  return nullptr;
}

}  // namespace

EngineUiInstance *engine_ui_find(EngineUi *ui, EngineUiHandle handle) {
  if (!ui || handle == 0) return nullptr;
  // Both tests matter: a slot without a document is free, whatever handle it still holds.
  for (int i = 0; i < ENGINE_UI_SLOTS; i++)
    if (ui->slots[i].document && ui->slots[i].handle == handle) return &ui->slots[i];
  return nullptr;
}

const EngineUiInstance *engine_ui_find_const(const EngineUi *ui, EngineUiHandle handle) {
  return engine_ui_find(const_cast<EngineUi *>(ui), handle);
}

int engine_ui_flush(EngineUiInstance *instance) {
  // Without a tree or unsaved edits the text is already current, which counts as success. The
  // failure returns below leave the old text and the dirty mark, so a later flush can try again.
  if (!instance->tree_dirty || !instance->tree) return 1;
  char *printed = cJSON_PrintUnformatted(instance->tree);
  if (!printed) return 0;
  size_t length = strlen(printed);
  if (length > ENGINE_UI_DOCUMENT_MAX) {
    cJSON_free(printed);
    return 0;
  }
  // The text is copied into malloc memory because document is released with free, while cJSON's
  // own buffer must go back through cJSON_free.
  char *text = static_cast<char *>(malloc(length + 1));
  if (!text) {
    cJSON_free(printed);
    return 0;
  }
  memcpy(text, printed, length + 1);
  cJSON_free(printed);
  // The old text goes once its replacement is ready, so a failed flush cannot leave document null
  // and make the slot look free.
  free(instance->document);
  instance->document = text;
  instance->document_length = length;
  instance->tree_dirty = 0;
  instance->pending_bytes = 0;
  return 1;
}

void engine_ui_forget_tree(EngineUiInstance *instance) {
  cJSON_Delete(instance->tree);
  instance->tree = nullptr;
  // Edits not yet flushed are lost here; the document text stays as the last flush left it.
  instance->tree_dirty = 0;
  instance->pending_bytes = 0;
}

void engine_ui_forget_names(EngineUiInstance *instance) {
  free(instance->names);
  // Pointers are nulled and counts zeroed after each free, so calling this again on the same
  // instance does nothing more.
  instance->names = nullptr;
  instance->name_count = 0;
  instance->names_computed = 0;
  free(instance->link_texts);
  instance->link_texts = nullptr;
  free(instance->hit_boxes);
  instance->hit_boxes = nullptr;
  instance->hit_count = 0;
}

void engine_ui_drop_parts(EngineUi *ui, EngineUiInstance *instance) {
  for (uint64_t i = 0; i < instance->part_count; i++) {
    EngineUiRenderedPart *part = &instance->parts[i];
    // A part's picture is a handle the backend holds, so it is given back through release, which
    // is null for a direct-draw backend.
    if (part->picture && ui->backend.release)
      ui->backend.release(ui->backend.draw_context, part->picture);
    // Pixels kept by the scene are announced to the backend before they are freed, while the image
    // it is shown still exists.
    if (part->image.pixels) {
      if (ui->backend.release_picture)
        ui->backend.release_picture(ui->backend.draw_context, &part->image);
      ynk_text_image_free(&part->image);
    }
  }
  free(instance->parts);
  instance->parts = nullptr;
  // The count falls together with the array, so later loops over the parts find none. pixel_bytes
  // is left alone here; callers that keep the instance reset it themselves.
  instance->part_count = 0;
  free(instance->drawn_resolved);
  instance->drawn_resolved = nullptr;
  free(instance->pending_resolved);
  instance->pending_resolved = nullptr;
  instance->drawn_from = {};
  instance->pending_from = {};
}

void engine_ui_mark_panes(EngineUiInstance *instance) {
  for (int i = 0; i < ENGINE_UI_PANES; i++) instance->panes[i].laid_out = 0;
}

void engine_ui_drop_pixels(EngineUi *ui, EngineUiInstance *instance) {
  engine_ui_forget_names(instance);
  engine_ui_drop_parts(ui, instance);
  engine_ui_mark_panes(instance);
  // Reset here because dropping the parts does not do it; otherwise quorl_pixels_bytes would go on
  // counting freed pixels.
  instance->pixel_bytes = 0;
}

void engine_ui_clear_instance(EngineUi *ui, EngineUiInstance *instance) {
  for (int i = 0; i < ENGINE_UI_TEXT_KEYS; i++) free(instance->text_keys[i].key);
  ynk_action_cancel(&instance->motion_player);
  engine_ui_forget_names(instance);
  engine_ui_drop_parts(ui, instance);
  engine_ui_mark_panes(instance);
  // The tree is deleted without a flush, so unsaved edits go with the slot.
  cJSON_Delete(instance->tree);
  free(instance->document);
  free(instance->row_prototypes);
  free(instance->authored);
  free(instance->untinted);
  // Must come last, since it wipes the pointers freed above. It leaves document null and handle 0,
  // which makes the slot free again.
  memset(instance, 0, sizeof *instance);
}

EngineUi *engine_ui_create(const EngineUiBackend *backend) {
  if (!backend || !backend->load || !backend->text_raster) return nullptr;
  // The two draw paths may not be mixed. A table with adopt needs release and draw_picture and
  // must lack direct_draw; one without adopt needs direct_draw and must lack the other two. For
  // example, adopt together with direct_draw is refused.
  if (backend->adopt) {
    if (!backend->release || !backend->draw_picture || backend->direct_draw) return nullptr;
  } else if (!backend->direct_draw || backend->release || backend->draw_picture) {
    return nullptr;
  }
  // Zeroed memory gives every slot a null document, so the whole table starts out free.
  EngineUi *ui = static_cast<EngineUi *>(calloc(1, sizeof(EngineUi)));
  if (!ui) return nullptr;
  ui->backend = *backend;
  ui->hooks.raster = backend->text_raster;
  ui->hooks.image = backend->image;
  ui->hooks.paragraph = backend->paragraph;
  ui->hooks.context = backend->context;
  ui->hooks.shapes = backend->shape != nullptr;
  // Both options take effect only with adopt; on the direct-draw path a nonzero option is ignored.
  ui->hooks.keep_rotation = backend->options[0] != 0 && backend->adopt != nullptr;
  ui->hooks.inked_boxes = backend->options[1] != 0 && backend->adopt != nullptr;
  ui->density = 1.0;
  ui->pace = 1.0;
  ui->motion_mode = 2;
  ui->idle = 1;
  return ui;
}

void engine_ui_free(EngineUi *ui) {
  if (!ui) return;
  // Clearing a slot calls back into the backend to release pictures, so the backend and its draw
  // context must still work at this point.
  for (int i = 0; i < ENGINE_UI_SLOTS; i++)
    if (ui->slots[i].document) engine_ui_clear_instance(ui, &ui->slots[i]);
  free(ui->palette);
  free(ui->tint_tokens);
  free(ui->row_list);
  for (int i = 0; i < ENGINE_UI_ACTION_CACHE; i++) free(ui->action_cache.entries[i].program);
  free(ui);
}

int engine_ui_exists(const EngineUi *ui, EngineUiHandle handle) {
  return engine_ui_find_const(ui, handle) ? 1 : 0;
}

int64_t engine_ui_maker(const EngineUi *ui, EngineUiHandle handle) {
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  return instance ? instance->loaded_by : 0;
}

int engine_ui_mark_field(EngineUi *ui, EngineUiHandle handle, int on) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return 0;
  instance->field = on != 0;
  return 1;
}

int engine_ui_is_field(const EngineUi *ui, EngineUiHandle handle) {
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  return instance && instance->field ? 1 : 0;
}

double engine_ui_density(const EngineUi *ui) { return ui ? ui->density : 1.0; }

int engine_ui_set_density(EngineUi *ui, double density) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!ui || !(density >= ENGINE_UI_DENSITY_MIN && density <= ENGINE_UI_DENSITY_MAX)) return 0;
  if (density == ui->density) return 1;
  ui->density = density;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) {
    EngineUiInstance *instance = &ui->slots[i];
    if (!instance->document) continue;
    engine_ui_drop_pixels(ui, instance);
    instance->drawn_width = 0;
    instance->drawn_height = 0;
  }
  return 1;
}

void engine_ui_begin_frame(EngineUi *ui) {
  if (!ui) return;
  ui->drawn_count = 0;
  // Picture ages in quorl_pixels_resident are measured against this counter.
  ui->frame_counter++;
}

EngineUiHandle engine_ui_root(const EngineUi *ui, EngineUiHandle handle) {
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  if (!instance) return 0;
  const EngineUiInstance *root = root_of(ui, instance);
  // Also 0 when the parent chain does not end within the walk bound.
  return root ? root->handle : 0;
}

int engine_ui_tree(const EngineUi *ui, EngineUiHandle root, EngineUiHandle out[], int max) {
  const EngineUiInstance *top = engine_ui_find_const(ui, root);
  if (!top || engine_ui_parent_of(ui, top) || !out || max < 1) return 0;
  int written = 0;
  // The root is written before the scan and skipped in it, so it comes first whatever its slot.
  // With a child in slot 0 and the root in slot 2, out holds the root, then the child.
  out[written++] = top->handle;
  for (int i = 0; i < ENGINE_UI_SLOTS && written < max; i++) {
    const EngineUiInstance *instance = &ui->slots[i];
    if (!instance->document || instance == top) continue;
    // An instance whose chain exceeds the walk bound yields null here and so belongs to no tree.
    if (root_of(ui, instance) == top) out[written++] = instance->handle;
  }
  return written;
}

int engine_ui_position(const EngineUi *ui, EngineUiHandle handle, double *x, double *y) {
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  if (!x || !y || !instance || engine_ui_order_index(ui, instance) < 0) return 0;
  return engine_ui_scene_position(ui, instance, x, y);
}

int engine_ui_stick(EngineUi *ui, EngineUiHandle handle, char *err, double from, double to) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  if (!std::isfinite(from) || !std::isfinite(to) || fabs(from) > ENGINE_UI_STICK_MAX ||
      fabs(to) > ENGINE_UI_STICK_MAX)
    return quorl_message_fail(err, "from and to are points of the page's scroll");
  // A parent is required only when switching on; from 5 to 5 turns sticking off even for an
  // unparented instance.
  if (from < to && !engine_ui_parent_of(ui, instance))
    return quorl_message_fail(
        err, "it sticks against its parent's scroll: ui.parent it to ui.page() first");
  instance->stick_on = from < to;
  instance->stick_from = from;
  instance->stick_to = to;
  return 1;
}

uint64_t quorl_pixels_bytes(const EngineUi *ui) {
  if (!ui) return 0;
  uint64_t total = 0;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++)
    if (ui->slots[i].document) total += ui->slots[i].pixel_bytes;
  return total;
}

size_t quorl_pixels_resident(const EngineUi *ui, QuorlPixelsResident out[], size_t max) {
  if (!ui) return 0;
  size_t count = 0;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) {
    const EngineUiInstance *instance = &ui->slots[i];
    if (!instance->document) continue;
    for (uint64_t p = 0; p < instance->part_count; p++) {
      const EngineUiRenderedPart *part = &instance->parts[p];
      if (!part->bytes || !part->picture) continue;
      // Counting goes on past max and with a null out, so a caller can ask for the number first
      // and size its array from it.
      if (out && count < max) {
        QuorlPixelsResident *r = &out[count];
        r->texture = static_cast<int64_t>(part->picture);
        r->bytes = static_cast<int64_t>(part->bytes);
        r->age = ui->frame_counter - instance->drawn_frame;
        r->reserved = 0;
      }
      count++;
    }
  }
  if (out) {
    size_t written = count < max ? count : max;
    // Insertion sort over the entries written, which were picked in slot order before sorting. The
    // strict comparison keeps equal ages in that order: ages 2, 5, 5 become 5, 5, 2 with the two
    // fives unswapped.
    for (size_t i = 1; i < written; i++) {
      QuorlPixelsResident entry = out[i];
      size_t j = i;
      while (j > 0 && out[j - 1].age < entry.age) {
        out[j] = out[j - 1];
        j--;
      }
      out[j] = entry;
    }
  }
  return count;
}

void quorl_pixels_dropped(EngineUi *ui, uint64_t texture) {
  // Parts without a picture hold 0, so a zero texture would match one of them.
  if (!ui || !texture) return;
  for (int i = 0; i < ENGINE_UI_SLOTS; i++) {
    EngineUiInstance *instance = &ui->slots[i];
    if (!instance->document) continue;
    for (uint64_t p = 0; p < instance->part_count; p++) {
      if (instance->parts[p].picture != texture) continue;
      // Zeroed first so that engine_ui_drop_parts does not release a handle the backend has
      // already destroyed; the instance's other pictures are still released.
      instance->parts[p].picture = 0;
      engine_ui_drop_parts(ui, instance);
      instance->pixel_bytes = 0;
      // The parts array is gone now, so the loop must not continue over it.
      return;
    }
  }
}

void engine_ui_set_folder(EngineUi *ui, const char *folder) {
  if (!ui) return;
  // The strict comparison leaves room for the NUL: 255 bytes fit, 256 do not. A null or too long
  // folder clears the previous one.
  if (folder && strlen(folder) < ENGINE_UI_FOLDER_MAX)
    memcpy(ui->folder, folder, strlen(folder) + 1);
  else
    ui->folder[0] = 0;
}

void engine_ui_set_frame(EngineUi *ui, const double frame[4]) {
  if (!ui) return;
  // A NaN width or height fails the greater-than-zero tests and turns the frame off.
  if (frame && std::isfinite(frame[0]) && std::isfinite(frame[1]) && frame[2] > 0 &&
      frame[3] > 0) {
    ui->view_frame_on = 1;
    memcpy(ui->view_frame, frame, sizeof ui->view_frame);
  } else {
    ui->view_frame_on = 0;
  }
}

int engine_ui_drawn_frame(const EngineUi *ui, EngineUiHandle handle, double out[4]) {
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  if (!instance || !out || !instance->drawn_frame || !instance->framed) return 0;
  memcpy(out, instance->frame, sizeof instance->frame);
  return 1;
}

void engine_ui_set_keys(EngineUi *ui, int64_t owner) {
  if (!ui) return;
  // Owner 0 is still a restriction, with its own rule in engine_ui_field_has_keys; a negative
  // owner also stores 0, but with the restriction off.
  ui->keys_restricted = owner >= 0;
  ui->key_owner = owner >= 0 ? owner : 0;
}

int engine_ui_field_has_keys(const EngineUi *ui, EngineUiHandle handle) {
  const EngineUiInstance *instance = engine_ui_find_const(ui, handle);
  // Unknown handles and instances with owner token 0 are let through under any restriction.
  if (!ui || !ui->keys_restricted || !instance || instance->loaded_by == 0) return 1;
  // With key owner 7, an instance loaded by 7 may take keys and one loaded by 9 may not.
  if (ui->key_owner != 0) return instance->loaded_by == ui->key_owner;
  // Under key owner 0, an instance loaded by a nonzero owner keeps its keys until it has been
  // drawn, and afterwards only if its last draw was outside a view frame.
  if (!instance->drawn_frame) return 1;
  return instance->framed ? 0 : 1;
}
