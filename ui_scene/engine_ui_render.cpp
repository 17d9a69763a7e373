// Rendering one instance: its rendered parts are made once (one whole-document picture, or the
// document's positioned parts taken into backend pictures) and drawn every frame at whole-pixel
// places, with a node transform when the instance moves, fades or sits off the pixel grid, inside
// a layer when several parts share an alpha or blend; the instance is localised first when the
// scene has a locale. Stale parts are brought up to date by re-rendering only the components an
// edit changed; fresh renders share components through the raster cache's plan and part memos.
#include "ui_scene/engine_ui_render.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_sha256.h"
#include "ui_scene/engine_ui_cache_internal.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

constexpr const char *UNKNOWN = "unknown or released UI instance";
constexpr double PI = 3.14159265358979323846;

// Turns document parts into rendered parts, adopting every picture (keyed components' pictures
// under their part key and variant when use is given). Null when memory fails or the backend
// refuses a picture (those made so far are released).
EngineUiRenderedPart *take_parts(EngineUi *ui, QuorlUiPart parts[], size_t count,
                                 const EngineUiCacheUse *use, uint64_t *bytes_out) {
  // Allocating at least one slot keeps an empty document apart from a failure: with count 0 the
  // result is a non-null array, and null is left to mean that memory or the backend failed.
  EngineUiRenderedPart *out = static_cast<EngineUiRenderedPart *>(
      calloc(count ? count : 1, sizeof(EngineUiRenderedPart)));
  if (!out) return nullptr;
  uint64_t sum = 0;
  int variant = 0;
  for (size_t i = 0; i < count; i++) {
    QuorlUiPart *part = &parts[i];
    EngineUiRenderedPart *r = &out[i];
    // The variant numbers the parts of one component in a row, so components 3, 3, 5 get variants
    // 0, 1, 0. This needs a component's parts to be contiguous, and must match the numbering
    // keep_run and render_parts use when they look up textures by key and variant.
    variant = i && parts[i - 1].component == part->component ? variant + 1 : 0;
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
    // A shape part is drawn from numbers through the backend's shape call, so it adopts no
    // picture, counts no pixel bytes and leaves the loop early with a null picture. Its size is
    // rounded up to whole pixels, so 10.2 wide becomes 11.
    if (part->shape_kind == 1) {
      r->shape_flag = 1;
      r->bytes = 0;
      r->width = static_cast<uint32_t>(ceilf(part->shape_width));
      r->height = static_cast<uint32_t>(ceilf(part->shape_height));
      // Layout handed to the backend: width, height and radius at 0 to 2, the top colour from 3
      // and the bottom colour from 7.
      float shape[11] = {part->shape_width, part->shape_height, part->shape_radius};
      memcpy(shape + 3, part->top_color, sizeof part->top_color);
      memcpy(shape + 7, part->bottom_color, sizeof part->bottom_color);
      memcpy(r->shape, shape, sizeof shape);
      continue;
    }
    int c = part->component;
    // Cached parts may arrive here without pixels, carrying geometry only; the key and variant are
    // then what lets adopt_kept find the texture. Components without a key, and indexes outside
    // the plan, go through the plain adopt.
    if (use && use->keys && ui->backend.adopt_kept && c >= 0 && c < use->count && use->keyed[c])
      r->picture =
          ui->backend.adopt_kept(ui->backend.draw_context, &part->picture, use->keys[c], variant);
    else
      r->picture = ui->backend.adopt(ui->backend.draw_context, &part->picture);
    if (!r->picture) {
      // Only entries before i can hold a picture, and shape parts among them have none, hence the
      // null test. The document parts themselves stay with the caller on success and on failure.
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
  // The instance takes ownership of both parts and resolved here, so a caller must not free either
  // afterwards. The resolved text is kept because refresh_parts later compares it with a newer one
  // to find what changed.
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
  // Unlike render_parts, this function owns resolved from the start: each failure path frees it,
  // and success hands it to the instance. make_parts relies on that difference.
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
  // Component -1 marks a picture that belongs to no single component, so it can never match an
  // index in a changed list.
  part->component = -1;
  part->width = picture.width;
  part->height = picture.height;
  part->bytes = static_cast<uint64_t>(picture.height) * picture.stride;
  int32_t w = static_cast<int32_t>(picture.width), h = static_cast<int32_t>(picture.height);
  if (ui->backend.adopt) {
    // The picture is freed right after adoption, so a backend's adopt has to copy or upload the
    // pixels before it returns.
    part->picture = ui->backend.adopt(ui->backend.draw_context, &picture);
    ynk_text_image_free(&picture);
    if (!part->picture) {
      free(part);
      free(resolved);
      return quorl_message_fail(err, "%s", "the backend would not take a picture");
    }
  } else {
    // With no adopt call the part keeps the pixels itself, so the picture must not be freed here;
    // engine_ui_render_once passes this image to direct_draw.
    part->image = picture;
  }
  keep_parts(instance, part, 1, part->bytes, w, h, resolved);
  return 1;
}

// Draws the listed components (all for null) and takes them without memos. 0 with refused set
// when the renderer refused the document.
int draw_plain(EngineUi *ui, const char *resolved, QuorlUiPart **parts_out, size_t *count_out,
               uint32_t *width, uint32_t *height, char *err, int *refused) {
  // The null list asks for every component. render_parts instead passes a real list, which may
  // have length zero.
  if (!quorl_ui_draw_parts(resolved, strlen(resolved), &ui->hooks, nullptr, 0, parts_out,
                           count_out, width, height, err, ui->density)) {
    *refused = 1;
    return 0;
  }
  return 1;
}

// 1 when node holds, at any depth, an object of type "image".
int shows_file(const cJSON *node) {
  if (cJSON_IsObject(node)) {
    const cJSON *type = cJSON_GetObjectItemCaseSensitive(node, "type");
    if (cJSON_IsString(type) && strcmp(type->valuestring, "image") == 0) return 1;
  }
  // The walk covers objects and arrays alike, since cJSON links the members of both through child
  // and next. An image nested inside a group therefore marks the whole component.
  for (const cJSON *child = node ? node->child : nullptr; child; child = child->next)
    if (shows_file(child)) return 1;
  return 0;
}

// What a component's pictures depend on beyond its own JSON.
void add_render_options(QuorlSha256 *sha, const EngineUi *ui) {
  // These inputs must stay the same as those in plan_key. If an option were added only here, a
  // plan stored under the old option would still be found and would hand out component keys made
  // for the wrong setting.
  double density = ui->density;
  uint64_t revision = engine_ui_text_revision(ui);
  int32_t options[3] = {ui->hooks.shapes, ui->hooks.keep_rotation, ui->hooks.inked_boxes};
  quorl_sha256_add(sha, &density, sizeof density);
  quorl_sha256_add(sha, &revision, sizeof revision);
  quorl_sha256_add(sha, options, sizeof options);
}

// Names the stored plan for one exact resolved text under the current density, text revision and
// hook options. A change in any of them gives another key, so an outdated plan is simply not found
// and needs no explicit removal.
void plan_key(const EngineUi *ui, const char *resolved, uint8_t out[32]) {
  EngineUiKey key;
  engine_ui_key_start(&key, "plan.1");
  engine_ui_key_add(&key, resolved, strlen(resolved));
  double density = ui->density;
  uint64_t revision = engine_ui_text_revision(ui);
  int32_t options[3] = {ui->hooks.shapes, ui->hooks.keep_rotation, ui->hooks.inked_boxes};
  engine_ui_key_add(&key, &density, sizeof density);
  engine_ui_key_add(&key, &revision, sizeof revision);
  for (int32_t option : options) engine_ui_key_add(&key, &option, sizeof option);
  engine_ui_key_end(&key, out);
}

// Keys every component that shows no file. 0 when parsing or memory fails.
int build_plan(const EngineUi *ui, const char *resolved, EngineUiCacheUse *use) {
  cJSON *doc = cJSON_Parse(resolved);
  // Components are detached so that what remains, the frame, can be printed once and mixed into
  // each component's key. A change to the frame, such as its width, therefore changes all the
  // keys. A document without a components array makes the function return 0, and render_parts
  // falls back to render_plain.
  cJSON *components = doc ? cJSON_DetachItemFromObjectCaseSensitive(doc, "components") : nullptr;
  int ok = 0;
  char *frame = nullptr;
  if (cJSON_IsArray(components) && (frame = cJSON_PrintUnformatted(doc))) {
    int n = cJSON_GetArraySize(components);
    use->count = n;
    use->keys = static_cast<uint8_t(*)[32]>(calloc(n ? n : 1, 32));
    use->keyed = static_cast<uint8_t *>(calloc(n ? n : 1, 1));
    ok = use->keys && use->keyed;
    int i = 0;
    for (const cJSON *c = components->child; ok && c; c = c->next, i++) {
      // An image component's JSON can stay the same while the file behind it changes, so it stays
      // unkeyed and is drawn afresh. The loop still advances i, which keeps keys and flags aligned
      // with component indexes.
      if (shows_file(c)) continue;
      char *printed = cJSON_PrintUnformatted(c);
      if (!printed) {
        ok = 0;
        break;
      }
      QuorlSha256 sha;
      quorl_sha256_start(&sha);
      quorl_sha256_add(&sha, "quorl.ui.part.1", 15);
      // The terminating zero is hashed along with each text, so the boundary between frame and
      // component is part of the key and two different splits of the same characters cannot
      // collide. The component's index is left out on purpose of sharing: equal components at
      // different places get equal keys.
      quorl_sha256_add(&sha, frame, strlen(frame) + 1);
      quorl_sha256_add(&sha, printed, strlen(printed) + 1);
      add_render_options(&sha, ui);
      quorl_sha256_end(&sha, use->keys[i]);
      use->keyed[i] = 1;
      free(printed);
    }
  }
  free(frame);
  // The detached array is no longer part of doc, so both need their own delete. On failure the
  // arrays in use stay allocated for the caller to release.
  cJSON_Delete(components);
  cJSON_Delete(doc);
  return ok;
}

// Reads a stored plan; 0 when its length does not fit its count.
int read_plan(const EngineUiMemoEntry *entry, EngineUiCacheUse *use, uint32_t *width,
              uint32_t *height) {
  // The stored form is three 32-bit numbers (count, width, height), then one flag byte per
  // component, then one 32-byte key per component. Two components take 12 + 33 * 2 = 78 bytes, and
  // any other length for that count is rejected.
  if (entry->length < 12) return 0;
  uint32_t head[3];
  memcpy(head, entry->data, sizeof head);
  uint64_t n = head[0];
  // The bound on n keeps the count within int32_t and the size products far from overflow before
  // anything is allocated.
  if (n >= (1u << 25) || entry->length != 12 + 33 * n) return 0;
  use->keys = static_cast<uint8_t(*)[32]>(calloc(n ? n : 1, 32));
  use->keyed = static_cast<uint8_t *>(calloc(n ? n : 1, 1));
  // A failure here can leave one array allocated, so the caller must release use before filling it
  // again, as render_parts does.
  if (!use->keys || !use->keyed) return 0;
  use->count = static_cast<int32_t>(n);
  memcpy(use->keyed, entry->data + 12, n);
  memcpy(use->keys, entry->data + 12 + n, 32 * n);
  *width = head[1];
  *height = head[2];
  return 1;
}

void store_plan(EngineUiRasterCache *cache, const uint8_t key[32], const EngineUiCacheUse *use,
                uint32_t width, uint32_t height) {
  // Writes exactly the layout read_plan checks; the two must change together. When memory fails
  // the plan is just not stored, and the next render of the same text builds it again.
  uint64_t n = static_cast<uint64_t>(use->count);
  char *bytes = static_cast<char *>(malloc(12 + 33 * n));
  if (!bytes) return;
  uint32_t head[3] = {static_cast<uint32_t>(n), width, height};
  memcpy(bytes, head, sizeof head);
  memcpy(bytes + 12, use->keyed, n);
  memcpy(bytes + 12 + n, use->keys, 32 * n);
  engine_ui_memo_keep(cache, key, bytes, 12 + 33 * n);
  free(bytes);
}

// Hands a run of freshly drawn parts to the parts memo (geometry only when the painter keeps
// every texture of the run); the memo frees them when it will not keep them.
void keep_run(EngineUi *ui, EngineUiRasterCache *cache, const uint8_t key[32],
              const QuorlUiPart *run, uint64_t count) {
  QuorlUiPart *copy = static_cast<QuorlUiPart *>(malloc(count * sizeof(QuorlUiPart)));
  if (!copy) {
    // The run's pixels were passed to this function, so they are freed even when no copy can be
    // made. The component then simply misses the memo next time.
    for (uint64_t v = 0; v < count; v++) {
      QuorlImage picture = run[v].picture;
      ynk_text_image_free(&picture);
    }
    return;
  }
  memcpy(copy, run, count * sizeof(QuorlUiPart));
  // Pixels may be dropped only when every variant has a kept texture and the attached painter owns
  // those textures. If variant 0 is kept but variant 1 is not, both keep their pixels, because
  // render_parts judges a whole entry by its first part.
  int all_kept = ui->raster_painter && ui->raster_painter == cache->texture_owner;
  for (uint64_t v = 0; all_kept && v < count; v++)
    all_kept = engine_ui_texture_kept(cache, key, static_cast<int>(v));
  uint64_t bytes = 0;
  for (uint64_t v = 0; v < count; v++) {
    if (all_kept) ynk_text_image_free(&copy[v].picture);
    // Only pictures that still hold pixels count towards the entry's size, so a geometry-only
    // entry weighs nothing in pixel bytes.
    if (copy[v].picture.pixels)
      bytes += static_cast<uint64_t>(copy[v].picture.height) * copy[v].picture.stride;
  }
  // A zero return means the memo did not take the copy, which is then still owned here and freed.
  if (!engine_ui_parts_keep(cache, key, copy, count, bytes)) quorl_ui_parts_free(copy, count);
}

// Renders the resolved document in parts without the raster cache and keeps them on the instance.
// 0 with refused set when the renderer refused the document; the caller keeps resolved on failure.
int render_plain(EngineUi *ui, EngineUiInstance *instance, char *resolved, char *err,
                 int *refused) {
  QuorlUiPart *drawn = nullptr;
  size_t drawn_count = 0;
  uint32_t width = 0, height = 0;
  if (!draw_plain(ui, resolved, &drawn, &drawn_count, &width, &height, err, refused)) return 0;
  uint64_t bytes = 0;
  EngineUiRenderedPart *taken = take_parts(ui, drawn, drawn_count, nullptr, &bytes);
  // The drawn parts are freed whether or not the backend took them, since adopted pictures no
  // longer depend on their pixels.
  quorl_ui_parts_free(drawn, drawn_count);
  if (!taken) return quorl_message_fail(err, "%s", "the backend would not take a picture");
  keep_parts(instance, taken, drawn_count, bytes, static_cast<int32_t>(width),
             static_cast<int32_t>(height), resolved);
  return 1;
}

// Renders the resolved document in parts, sharing components through the raster cache when one
// is attached. 0 with refused set when the renderer refused the document; the caller keeps
// resolved on failure.
int render_parts(EngineUi *ui, EngineUiInstance *instance, char *resolved, char *err,
                 int *refused) {
  const EngineUiBackend *b = &ui->backend;
  EngineUiRasterCache *cache = ui->raster_cache;
  // render_plain needs no keys and is also the fallback when a plan cannot be built, so a document
  // the planner cannot handle is still drawn, only without sharing.
  if (!cache) return render_plain(ui, instance, resolved, err, refused);

  QuorlUiPart *drawn = nullptr;
  size_t drawn_count = 0;
  uint32_t width = 0, height = 0;
  uint8_t key[32];
  plan_key(ui, resolved, key);
  EngineUiCacheUse use = {};
  use.cache = cache;
  const EngineUiMemoEntry *stored = engine_ui_memo_find(cache, key);
  int built = 0;
  // A usable stored plan saves parsing and hashing the document and also supplies its width and
  // height. Otherwise use is emptied first, since read_plan may have allocated part of it.
  if (!stored || !read_plan(stored, &use, &width, &height)) {
    engine_ui_cache_use_free(&use);
    use.cache = cache;
    if (!build_plan(ui, resolved, &use)) {
      engine_ui_cache_use_free(&use);
      return render_plain(ui, instance, resolved, err, refused);
    }
    built = 1;
  }

  const int32_t n = use.count;
  // Textures can be reused only by the painter that owns them, and only if the backend can adopt a
  // picture by key.
  const int reuse = ui->raster_painter && ui->raster_painter == cache->texture_owner &&
                    b->adopt_kept;
  use.uses = static_cast<uint64_t *>(calloc(n ? n : 1, sizeof(uint64_t)));
  int32_t *list = static_cast<int32_t *>(malloc((n ? n : 1) * sizeof(int32_t)));
  EngineUiPartsEntry **entries =
      static_cast<EngineUiPartsEntry **>(calloc(n ? n : 1, sizeof(EngineUiPartsEntry *)));
  if (!use.uses || !list || !entries) {
    free(list);
    free(entries);
    engine_ui_cache_use_free(&use);
    return quorl_message_fail(err, "%s", "out of memory");
  }
  size_t listed = 0;
  // Sorts the components into two groups: those served from the parts memo, recorded in entries,
  // and those to draw, recorded in list. Because c only rises, list is in ascending order.
  for (int32_t c = 0; c < n; c++) {
    EngineUiPartsEntry *entry = use.keyed[c] ? engine_ui_parts_find(cache, use.keys[c]) : nullptr;
    if (!use.keyed[c]) {
      list[listed++] = c;
      continue;
    }
    int hit = entry != nullptr;
    // An entry whose first part has no pixels holds geometry only and is a hit just when all its
    // textures can still be had. An entry with no parts at all remains a hit: the component is
    // known to draw nothing.
    if (entry && entry->count && !entry->parts[0].picture.pixels) {
      hit = 0;
      if (reuse) {
        uint64_t *held = static_cast<uint64_t *>(malloc(entry->count * sizeof(uint64_t)));
        uint64_t taken = 0;
        // A reference is taken for each variant in turn, stopping at the first missing one. If
        // three are wanted and the third is gone, taken is 2, those two are given back and the
        // component is drawn again. When held cannot be allocated, taken stays 0 and the result is
        // also a miss.
        for (; held && taken < entry->count; taken++) {
          held[taken] = engine_ui_raster_cache_texture(cache, ui->raster_painter, use.keys[c],
                                                       static_cast<int>(taken), nullptr, nullptr,
                                                       nullptr);
          if (!held[taken]) break;
        }
        if (held && taken == entry->count) {
          // The references are kept on success and their number noted in use, so the textures stay
          // held while take_parts adopts them by key.
          use.uses[c] = taken;
          hit = 1;
        } else {
          // A texture is gone: give back this component's references and draw it again.
          for (uint64_t v = 0; v < taken; v++)
            engine_ui_raster_cache_release_texture(cache, ui->raster_painter, held[v]);
        }
        free(held);
      }
    }
    if (hit) {
      cache->parts_hits++;
      entries[c] = entry;
    } else {
      cache->parts_misses++;
      list[listed++] = c;
    }
  }

  // A newly built plan has no document size yet, so the renderer is called even when every
  // component was a hit and the list is empty. With a stored plan and no misses the renderer is
  // not called at all.
  if (listed || built) {
    uint32_t w = 0, h = 0;
    if (!quorl_ui_draw_parts(resolved, strlen(resolved), &ui->hooks, list, listed, &drawn,
                             &drawn_count, &w, &h, err, ui->density)) {
      free(list);
      free(entries);
      engine_ui_cache_use_free(&use);
      *refused = 1;
      return 0;
    }
    width = w;
    height = h;
    if (built) store_plan(cache, key, &use, width, height);
  }
  free(list);

  // The extra slot keeps the allocation above zero for a document with no parts.
  uint64_t room = drawn_count + 1;
  for (int32_t c = 0; c < n; c++)
    if (entries[c]) room += entries[c]->count;
  QuorlUiPart *merged = static_cast<QuorlUiPart *>(calloc(room, sizeof(QuorlUiPart)));
  use.fresh = static_cast<uint8_t *>(calloc(room, 1));
  if (!merged || !use.fresh) {
    free(merged);
    free(entries);
    quorl_ui_parts_free(drawn, drawn_count);
    engine_ui_cache_use_free(&use);
    return quorl_message_fail(err, "%s", "out of memory");
  }
  uint64_t count = 0;
  size_t next = 0;
  // Merging by component index restores the document's paint order. If component 1 is cached with
  // two parts and 0 and 2 were drawn with one each, the result is 0, 1, 1, 2.
  for (int32_t c = 0; c < n; c++) {
    if (entries[c]) {
      for (uint64_t v = 0; v < entries[c]->count; v++) {
        merged[count] = entries[c]->parts[v];
        // The memo entry may come from an equal component at another index or in another document,
        // so the copied part is given the index it has here.
        merged[count++].component = c;
      }
      continue;
    }
    while (next < drawn_count && drawn[next].component == c) {
      use.fresh[count] = 1;
      merged[count++] = drawn[next++];
    }
  }
  // Drawn parts the walk above did not take, such as one with an index beyond n, are appended so
  // that they are still shown and their pixels still have an owner.
  while (next < drawn_count) {
    use.fresh[count] = 1;
    merged[count++] = drawn[next++];
  }
  free(entries);
  free(drawn);  // the parts' pixels now belong to merged

  uint64_t bytes = 0;
  // The result is checked only after the loop below, because the fresh pixels need handing over or
  // freeing even when the backend refused a picture. This also has to come before keep_run, which
  // may free those pixels.
  EngineUiRenderedPart *taken = take_parts(ui, merged, count, &use, &bytes);

  for (uint64_t i = 0; i < count;) {
    // Parts that are not fresh still share their pixels with the memo entry they were copied from,
    // so they must not be freed here.
    if (!use.fresh[i]) {
      i++;
      continue;
    }
    uint64_t end = i + 1;
    while (end < count && use.fresh[end] && merged[end].component == merged[i].component) end++;
    int32_t c = merged[i].component;
    // A keyed run goes to the memo together with its pixels, under the key of its component; other
    // runs have no further use and are freed.
    if (c >= 0 && c < n && use.keyed[c]) {
      keep_run(ui, cache, use.keys[c], merged + i, end - i);
    } else {
      for (uint64_t j = i; j < end; j++) ynk_text_image_free(&merged[j].picture);
    }
    i = end;
  }
  free(merged);
  engine_ui_cache_use_free(&use);
  if (!taken) return quorl_message_fail(err, "%s", "the backend would not take a picture");
  keep_parts(instance, taken, count, bytes, static_cast<int32_t>(width),
             static_cast<int32_t>(height), resolved);
  return 1;
}

// Number member of both documents with the same value; a missing or non-numeric one never equals.
int same_number(const cJSON *a, const cJSON *b, const char *name) {
  const cJSON *x = cJSON_GetObjectItemCaseSensitive(a, name);
  const cJSON *y = cJSON_GetObjectItemCaseSensitive(b, name);
  return cJSON_IsNumber(x) && cJSON_IsNumber(y) && x->valuedouble == y->valuedouble;
}

// The indexes of the components that differ between two resolved documents of the same frame
// (into changed, n of them). -1 when the documents differ beyond their components.
int64_t changed_components(const char *now, const char *before, int32_t **changed,
                           int32_t *total) {
  cJSON *a = cJSON_Parse(now);
  cJSON *b = cJSON_Parse(before);
  cJSON *ca = a ? cJSON_DetachItemFromObjectCaseSensitive(a, "components") : nullptr;
  cJSON *cb = b ? cJSON_DetachItemFromObjectCaseSensitive(b, "components") : nullptr;
  int64_t count = -1;
  // Detaching the components lets cJSON_Compare judge the frame alone. The separate width and
  // height tests are needed because two documents that both lack a size would compare equal. A
  // component added or removed changes the array size and gives -1.
  if (a && b && cJSON_IsArray(ca) && cJSON_IsArray(cb) &&
      cJSON_GetArraySize(ca) == cJSON_GetArraySize(cb) && same_number(a, b, "width") &&
      same_number(a, b, "height") && cJSON_Compare(a, b, 1)) {
    int n = cJSON_GetArraySize(ca);
    *changed = static_cast<int32_t *>(malloc((n ? n : 1) * sizeof(int32_t)));
    if (*changed) {
      count = 0;
      int i = 0;
      // Walking in step yields the indexes in ascending order, which relayout depends on. If only
      // the second and fourth components differ, changed is {1, 3} and the result is 2. The caller
      // frees the array.
      for (const cJSON *x = ca->child, *y = cb->child; x && y; x = x->next, y = y->next, i++)
        if (!cJSON_Compare(x, y, 1)) (*changed)[count++] = i;
      *total = n;
    }
  }
  cJSON_Delete(ca);
  cJSON_Delete(cb);
  cJSON_Delete(a);
  cJSON_Delete(b);
  return count;
}

// Re-renders the changed components of an instance drawn in parts and merges them with the kept
// ones. 0 when anything fails (nothing changed then).
int relayout(EngineUi *ui, EngineUiInstance *instance, const char *resolved,
             const int32_t *changed, int64_t changed_count) {
  // Errors go to a scratch buffer because a failure here is not final: refresh_parts drops the
  // parts and the instance is rendered in full instead.
  char scratch[QUORL_MESSAGE_SIZE] = "";
  QuorlUiPart *drawn = nullptr;
  size_t drawn_count = 0;
  uint32_t w = 0, h = 0;
  if (!quorl_ui_draw_parts(resolved, strlen(resolved), &ui->hooks, changed,
                           static_cast<size_t>(changed_count), &drawn, &drawn_count, &w, &h,
                           scratch, ui->density))
    return 0;
  uint64_t ignored = 0;
  EngineUiRenderedPart *fresh = take_parts(ui, drawn, drawn_count, nullptr, &ignored);
  quorl_ui_parts_free(drawn, drawn_count);
  if (!fresh) return 0;
  EngineUiRenderedPart *merged = static_cast<EngineUiRenderedPart *>(
      calloc(instance->part_count + drawn_count + 1, sizeof(EngineUiRenderedPart)));
  if (!merged) {
    for (size_t i = 0; i < drawn_count; i++)
      if (fresh[i].picture) ui->backend.release(ui->backend.draw_context, fresh[i].picture);
    free(fresh);
    return 0;
  }
  uint64_t count = 0, bytes = 0;
  uint64_t old = 0;
  size_t next = 0;
  int64_t at = 0;
  // Both lists are in component order and are merged like sorted runs. With old parts 0, 1, 1, 2
  // and component 1 changed into a single part, the old 0 is kept, both old 1s are released, the
  // new 1 is added and the old 2 follows. A changed component that no longer draws anything just
  // disappears.
  while (old < instance->part_count || next < drawn_count) {
    // The lowest component still to merge.
    int32_t c = old < instance->part_count ? instance->parts[old].component : INT32_MAX;
    if (next < drawn_count && fresh[next].component < c) c = fresh[next].component;
    while (at < changed_count && changed[at] < c) at++;
    int is_changed = at < changed_count && changed[at] == c;
    for (; old < instance->part_count && instance->parts[old].component == c; old++) {
      EngineUiRenderedPart *part = &instance->parts[old];
      if (is_changed) {
        if (part->picture) ui->backend.release(ui->backend.draw_context, part->picture);
        continue;
      }
      bytes += part->bytes;
      merged[count++] = *part;
    }
    for (; next < drawn_count && fresh[next].component == c; next++) {
      bytes += fresh[next].bytes;
      merged[count++] = fresh[next];
    }
  }
  free(fresh);
  // Kept pictures moved into merged by plain copy, so only the old array is freed, never the
  // pictures in it. The drawn width and height need no update, since changed_components has
  // already found them equal.
  free(instance->parts);
  instance->parts = merged;
  instance->part_count = count;
  instance->pixel_bytes = bytes;
  return 1;
}

// Brings existing rendered parts up to date: resolves again when marked, then applies a pending
// resolved text by keeping the parts, re-rendering the changed components, or dropping them all
// (the next step renders from scratch). 0 when resolving fails.
int refresh_parts(EngineUi *ui, EngineUiInstance *instance, char *err) {
  // When resolving fails, reresolve stays set and the drawn parts stay untouched, so the next
  // render tries again.
  if (instance->reresolve) {
    engine_ui_flush(instance);
    char *resolved = engine_ui_resolve_instance(ui, instance, instance->document, nullptr, err);
    if (!resolved) return 0;
    free(instance->pending_resolved);
    instance->pending_resolved = resolved;
    instance->pending_from = engine_ui_resolved_now(ui, instance);
    engine_ui_forget_tree(instance);
    instance->reresolve = 0;
  }
  if (!instance->pending_resolved) return 1;
  char *pending = instance->pending_resolved;
  // The text is taken off the instance first, so from here it has one owner: it is either freed
  // when the parts are dropped or becomes drawn_resolved.
  instance->pending_resolved = nullptr;
  int32_t *changed = nullptr;
  int32_t total = 0;
  int64_t count = instance->drawn_resolved
                      ? changed_components(pending, instance->drawn_resolved, &changed, &total)
                      : -1;
  int in_parts = ui->backend.adopt && !instance->whole_picture;
  // Partial rendering is used while at most half of the components changed: with 10 components, 5
  // are re-rendered and 6 cause a full render. No change keeps everything, and -1 (a different
  // frame, or no drawn text to compare with) drops everything. An instance held as one picture has
  // no components to swap, so one change drops it too.
  int kept = count == 0 ||
             (count > 0 && in_parts && 2 * count <= total &&
              relayout(ui, instance, pending, changed, count));
  free(changed);
  if (!kept) {
    free(pending);
    engine_ui_drop_parts(ui, instance);
    return 1;
  }
  free(instance->drawn_resolved);
  instance->drawn_resolved = pending;
  instance->drawn_from = instance->pending_from;
  return 1;
}

// Makes the instance's rendered parts from its document as it stands.
int make_parts(EngineUi *ui, EngineUiInstance *instance, char *err) {
  // The mark is cleared up front because this function resolves the document anyway, which covers
  // whatever refresh was wanted.
  instance->reresolve = 0;
  engine_ui_flush(instance);
  char *resolved = engine_ui_resolve_instance(ui, instance, instance->document, nullptr, err);
  if (!resolved) return 0;
  // Drawn, the parts keep resolved as their resolved text.
  EngineUiResolvedFrom from = engine_ui_resolved_now(ui, instance);
  // Cleared until the render succeeds, so a failed attempt does not leave a stamp that claims the
  // parts match some state.
  instance->drawn_from = {};
  int made = 0;
  int refused = 0;
  if (!ui->backend.adopt || instance->whole_picture) {
    made = whole_picture(ui, instance, resolved, err);
  } else if (render_parts(ui, instance, resolved, err, &refused)) {
    made = 1;
  } else {
    // Only a refusal by the renderer leads to the whole-picture fallback, and only for a document
    // with a handPaint member. Memory and backend failures leave refused at 0, so doc is null, the
    // lookup finds nothing and the error stands.
    cJSON *doc = refused ? cJSON_Parse(resolved) : nullptr;
    int hand = cJSON_GetObjectItemCaseSensitive(doc, "handPaint") != nullptr;
    cJSON_Delete(doc);
    if (hand) {
      // The choice is remembered on the instance, so later renders go straight to one picture
      // instead of being refused again. The message of the refused attempt is cleared, because the
      // instance may still be drawn.
      instance->whole_picture = 1;
      if (err) err[0] = 0;
      made = whole_picture(ui, instance, resolved, err);
    } else {
      free(resolved);
    }
  }
  if (made) instance->drawn_from = from;
  return made;
}

// The comparisons are exact: any departure from the rest pose, however small, makes
// engine_ui_render_once send a transform.
int off_rest(const YNKNode *n) {
  return n->x != 0 || n->y != 0 || n->scaleX != 1 || n->scaleY != 1 || n->rotation != 0 ||
         n->alpha != 1;
}

// Moves the instance's slot to the end, so the list runs from least to most recently drawn without
// duplicates: {2, 5, 7} becomes {2, 7, 5} after drawing 5. The instance must live in ui->slots,
// since its slot number comes from pointer subtraction.
void to_drawn_list(EngineUi *ui, const EngineUiInstance *instance) {
  uint32_t slot = static_cast<uint32_t>(instance - ui->slots);
  int32_t at = 0;
  for (int32_t i = 0; i < ui->drawn_count; i++)
    if (ui->drawn[i] != slot) ui->drawn[at++] = ui->drawn[i];
  ui->drawn_count = at;
  if (ui->drawn_count < ENGINE_UI_SLOTS) ui->drawn[ui->drawn_count++] = slot;
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. This differs from the floor(v + 0.5)
// used for the base position, which takes -2.5 to -2.
int32_t round_away(double v) { return static_cast<int32_t>(std::round(v)); }

}  // namespace

// Gives the pivot in document units. Without one of its own, an instance turns about the middle of
// what was drawn: 400 pixels wide at density 2 gives 100. The drawn size must be set, so rendering
// asks for this only after the parts exist.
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
  // Coordinates that are not finite or lie outside the 32-bit range fail without a message, and
  // err keeps what the caller put there.
  if (!std::isfinite(x) || !std::isfinite(y) || x < -2147483648.0 || x > 2147483647.0 ||
      y < -2147483648.0 || y > 2147483647.0)
    return 0;
  const EngineUiBackend *b = &ui->backend;
  const double density = ui->density;
  for (int attempt = 0; attempt < 2; attempt++) {
    // The order matters: refresh_parts may drop all the parts, and the next line then makes them
    // again in the same pass.
    if (instance->part_count && !refresh_parts(ui, instance, err)) return 0;
    if (!instance->part_count && !make_parts(ui, instance, err)) return 0;
    if (instance->pose_count) {
      // A pose whose document cannot be resolved again keeps the component it last found.
      char scratch[QUORL_MESSAGE_SIZE];
      engine_ui_part_poses_found(ui, instance, scratch);
    }

    const YNKNode *node = &instance->transform;
    // A backend without transforms draws at whole-pixel places with full alpha. One that adopts
    // pictures gets no transform for a fractional position alone and is rounded to the grid; a
    // direct one does get it.
    int transform = b->transforms &&
                    (instance->moving || off_rest(node) || instance->carried_by ||
                     instance->fade > 0 || instance->pose_count > 0 ||
                     (!b->adopt && (x * density != floor(x * density) ||
                                    y * density != floor(y * density))));
    double alpha = transform ? node->alpha * (1 - instance->fade) : 1;
    int own_blend = 0;
    for (uint64_t i = 0; i < instance->part_count; i++)
      if (instance->parts[i].blend) own_blend = 1;
    int layer = 0;
    // Overlapping parts each drawn at alpha 0.5 would show through one another, so two or more are
    // collected in a layer that gets the alpha and blend once. A part with a blend of its own
    // rules the layer out. If the backend declines, each part carries the alpha itself.
    if (b->layer && instance->part_count >= 2 && alpha > 0 &&
        (alpha < 1 || instance->blend != 0) && !own_blend)
      layer = b->layer(b->draw_context, 1, instance->blend, static_cast<float>(alpha)) != 0;

    double p[2];
    engine_ui_pivot_of(ui, instance, p);
    const double theta = node->rotation * PI / 180;
    const double ct = cos(theta), st = sin(theta);
    // The instance is rounded once and the whole-pixel part offsets are added to it, so parts
    // never drift apart by a pixel. At density 2, x = 10.3 gives floor(21.1) = 21.
    const int32_t base_x = static_cast<int32_t>(floor(x * density + 0.5));
    const int32_t base_y = static_cast<int32_t>(floor(y * density + 0.5));
    int lost = 0;
    for (uint64_t i = 0; i < instance->part_count; i++) {
      const EngineUiRenderedPart *part = &instance->parts[i];
      EngineUiPlacement placement = {};
      placement.x = part->x + base_x;
      placement.y = part->y + base_y;
      placement.clip = clip;
      // Inside a layer the instance's blend is applied by the layer, so repeating it on a part
      // would apply it twice.
      placement.blend = layer ? part->blend : (part->blend ? part->blend : instance->blend);
      placement.part_rotation = part->rotation;
      placement.origin_x = part->origin_x;
      placement.origin_y = part->origin_y;
      placement.ink = part->ink_flag ? &part->ink : nullptr;
      YNKNode moved;
      if (transform) {
        double cx = part->x + part->width / 2.0, cy = part->y + part->height / 2.0;
        double sx = 1, sy = 1, r = 0, pose_alpha = 1;
        if (const EngineUiPartPose *pose = engine_ui_pose_of(instance, part->component)) {
          // The part's centre turns and scales about the pose origin, then moves by its offset.
          double px = (pose->box_x + pose->origin_x * pose->box_width) * density;
          // The origin is a fraction of the component's box: a box at 100 with height 40 and
          // origin 0.5, at density 2, has its pose origin at pixel 240.
          double py = (pose->box_y + pose->origin_y * pose->box_height) * density;
          double dx = cx - px, dy = cy - py;
          sx = pose->scale_x;
          sy = pose->scale_y;
          r = pose->rotation;
          pose_alpha = pose->alpha;
          const double cr = cos(r * PI / 180), sr = sin(r * PI / 180);
          // The offset from the pose origin is scaled first and rotated second. Pose y points up
          // while pixels run down, hence the minus sign in the next line.
          cx = px + cr * sx * dx - sr * sy * dy + pose->x * density;
          cy = py + sr * sx * dx + cr * sy * dy - pose->y * density;
        }
        // The part's centre is now measured from the instance pivot in pixels, then scaled, turned
        // and shifted. With a rotation of 90 and a part 30 pixels right of the pivot, d = 30 adds
        // nothing to X and 30 to Y, so the part ends up below the pivot.
        double d = cx - p[0] * density, e = cy - p[1] * density;
        double X = x * density + (p[0] + node->x) * density + node->scaleX * ct * d -
                   node->scaleY * st * e;
        double Y = y * density + (p[1] - node->y) * density + node->scaleX * st * d +
                   node->scaleY * ct * e;
        moved = *node;
        // The transform holds how far the centre must move from its rounded placement, in document
        // units. It therefore also carries the fraction lost to rounding: x = 10.25 at density 2
        // is pixel 20.5, placed at 21, so an instance at rest gets -0.25.
        moved.x = (X - (placement.x + part->width / 2.0)) / density;
        moved.y = -(Y - (placement.y + part->height / 2.0)) / density;
        moved.scaleX = node->scaleX * sx;
        moved.scaleY = node->scaleY * sy;
        moved.rotation = node->rotation + r;
        // A layer already applies the instance alpha, so the part then gets only the alpha of its
        // own pose.
        moved.alpha = (layer ? 1 : alpha) * pose_alpha;
        placement.transform = &moved;
      }
      if (part->shape_flag) {
        if (!b->shape || !b->shape(b->draw_context, part->shape, &placement)) {
          // An opened layer has to be closed on each way out, or later drawing would land inside
          // it.
          if (layer) b->layer(b->draw_context, 0, instance->blend, static_cast<float>(alpha));
          return quorl_message_fail(err, "%s", "the backend would not draw a shape");
        }
      } else if (part->picture) {
        if (!b->draw_picture(b->draw_context, part->picture, &placement)) {
          // Leaving the loop rather than returning lets the layer be closed below before the parts
          // are dropped and rendered again.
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
    // A record that is no slot's (ui.document's, handle 0) never enters the drawn list.
    if (instance->handle) to_drawn_list(ui, instance);
    return 1;
  }
  // Pictures were lost on both attempts. The message is emptied, and engine_ui_show_placed_do
  // supplies a general one in its place.
  if (err) err[0] = 0;
  return 0;
}

int engine_ui_render(EngineUi *ui, EngineUiInstance *instance, char *err, double x, double y) {
  // The frame in force is recorded on the instance and its origin added to the position, so the
  // clip, the panes and the drawn position below all work with shifted coordinates.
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
    // Both edges are rounded and the width is their difference. A box at 10.25 with width 10.25 at
    // density 2 spans pixels 21 to 41, 20 wide, and a neighbour starting at 20.5 begins exactly at
    // 41, leaving no gap or overlap.
    clip[2] = round_away(density * (box[0] + box[2])) - clip[0];
    clip[3] = round_away(density * (box[1] + box[3])) - clip[1];
  }
  // A clip without area counts as success: nothing is rendered, but the position is recorded and
  // the backend is still told below. drawn_frame and the drawn list stay as they were.
  if (clipped && (clip[2] < 1 || clip[3] < 1)) {
    instance->drawn_x = x;
    instance->drawn_y = y;
  } else {
    ok = engine_ui_render_once(ui, instance, clipped ? clip : nullptr, err, x, y);
    if (ok && instance->pane_count && ui->backend.fill) {
      double keep_x = instance->drawn_x, keep_y = instance->drawn_y;
      for (int i = 0; i < instance->pane_count; i++) {
        EngineUiPane *pane = &instance->panes[i];
        // A pane that is not scrolled already looks right in the main drawing. Writing the test as
        // a negated comparison also skips an offset that is not a number.
        if (!engine_ui_pane_ready(ui, instance, pane) || !(pane->offset > 0)) continue;
        int32_t r[4] = {round_away(density * (x + pane->x)), round_away(density * (y + pane->y)),
                        round_away(density * pane->width), round_away(density * pane->height)};
        // The pane is cut to the instance's own clip, so scrolled content cannot show outside it;
        // a pane with nothing left is skipped.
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
        // The scroll is rounded to whole pixels so that the shifted copy stays on the same grid as
        // the rest: 3.3 at density 2 is 6.6 pixels, taken as 7, which is 3.5 units.
        double s = std::round(pane->offset * density) / density;
        // The fill hides the unscrolled content from the main pass. The whole instance is then
        // drawn again, moved up by the scroll and clipped to the pane, so this must come first.
        ui->backend.fill(ui->backend.draw_context, r, pane->colour, r);
        char pane_err[QUORL_MESSAGE_SIZE] = "";
        if (!engine_ui_render_once(ui, instance, r, pane_err, x, y - s)) {
          // Only the first failing pane's message is kept, and the remaining panes are still
          // drawn. The copy is of full message size, so err needs room for QUORL_MESSAGE_SIZE
          // bytes.
          if (ok && err) memcpy(err, pane_err, sizeof pane_err);
          ok = 0;
        }
        // Drawing the pane recorded the scrolled position as the drawn one, so the position from
        // the main pass is put back.
        instance->drawn_x = keep_x;
        instance->drawn_y = keep_y;
      }
    }
  }
  if (ok) {
    // Handle 0 (a document drawn without an instance) is told too, so that what it drew is
    // not taken for the next instance's.
    if (ui->backend.drawn) ui->backend.drawn(ui->backend.context, instance->handle, x, y);
    return 1;
  }
  if (err && err[0] && instance->name[0]) {
    char message[QUORL_MESSAGE_SIZE];
    memcpy(message, err, sizeof message);
    engine_ui_fail_in(err, instance, message);
  }
  return 0;
}

// Returns null on success and an error code otherwise, with the text in err. Null also covers an
// instance hidden by a follower that could not be placed, so a caller cannot tell from the result
// whether something was drawn.
const char *engine_ui_show_placed_do(EngineUi *ui, EngineUiInstance *instance, char *err) {
  if (engine_ui_order_index(ui, instance) < 0) {
    quorl_message_fail(err, "%s", "show_placed wants an instance that is in the scene");
    return "E_UI_SCENE";
  }
  // Every follower on the chain is placed for this frame; an unseen one hides the draw.
  const EngineUiInstance *link = instance;
  // The step limit ends the walk even if parents form a loop; the loop itself is reported by
  // engine_ui_scene_position below.
  for (int step = 0; link && step < ENGINE_UI_CHAIN_MAX; step++) {
    EngineUiInstance *on = const_cast<EngineUiInstance *>(link);
    if (on->anchor[0] && !engine_ui_follow_placed(ui, on)) return nullptr;
    link = engine_ui_parent_of(ui, link);
  }
  double x = 0, y = 0;
  if (!engine_ui_scene_position(ui, instance, &x, &y)) {
    quorl_message_fail(err, "%s", "an instance is parented in a loop");
    return "E_UI_SCENE";
  }
  double product = 1;
  const EngineUiInstance *at = engine_ui_parent_of(ui, instance);
  // Ancestors contribute their moves and their alpha here. The instance's own transform is left
  // out because engine_ui_render_once applies it, and including it would count it twice. Transform
  // y points up, hence the subtraction.
  for (int step = 0; at && step < ENGINE_UI_CHAIN_MAX; step++) {
    x += at->transform.x;
    y -= at->transform.y;
    product *= at->transform.alpha;
    at = engine_ui_parent_of(ui, at);
  }
  product = product < 0 ? 0 : (product > 1 ? 1 : product);
  // Inherited alpha is passed on as a fade: ancestors at 0.5 and 0.8 give a product of 0.4 and a
  // fade of 0.6, and an instance with alpha 0.5 is then drawn at 0.5 * (1 - 0.6) = 0.2.
  instance->fade = 1 - product;
  char scratch[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_render(ui, instance, scratch, x, y)) {
    quorl_message_fail(err, "%s", scratch[0] ? scratch : "backend draw or coordinates failed");
    return "E_UI_RENDER";
  }
  return nullptr;
}

// Draws at the coordinates given, without the scene position, ancestors and followers that
// engine_ui_show_placed takes into account.
int engine_ui_show(EngineUi *ui, EngineUiHandle handle, char *err, double x, double y) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  return engine_ui_render(ui, instance, err, x, y);
}

int engine_ui_show_placed(EngineUi *ui, EngineUiHandle handle, char *err) {
  EngineUiInstance *instance = engine_ui_find(ui, handle);
  if (!instance) return quorl_message_fail(err, "%s", UNKNOWN);
  // Turns the error code into the 1 or 0 the other calls return; a hidden instance counts as 1.
  return engine_ui_show_placed_do(ui, instance, err) ? 0 : 1;
}

int engine_ui_draw_scene(EngineUi *ui, char *err) {
  if (!ui) return 0;
  if (err) err[0] = 0;
  int all = 1;
  // Instances are drawn in scene order, so later ones land on top. One failure does not stop the
  // rest: the result becomes 0, and err keeps the message of the first instance that failed.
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
