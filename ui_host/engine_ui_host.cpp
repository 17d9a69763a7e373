// The UI host object and the backend it gives its scene: documents from the asset store, images
// and paragraphs through the configured hooks, rendered parts as painter textures in a picture
// table, and the drawing slots that fill the per-frame draw list. Textures given back are
// destroyed at the end of the frame, since a draw item of the frame may still name them.
#include "ui_host/engine_ui_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "platform/files/quorl_assets.h"
#include "ui_host/engine_ui_host_internal.h"
#include "ui_scene/engine_ui_cache.h"
#include "ui_scene/engine_ui_links.h"
#include "ui_scene/engine_ui_load.h"

namespace {

// The name under which engine_ui_host_load_json passes in-memory text through the scene's ordinary
// loader. host_load matches it only while block_text is set; at other times it is looked up as an
// asset like any other name.
constexpr char BLOCK_NAME[] = "engine-ui-host-block";
constexpr uint64_t DOCUMENT_CAP = 1048576;  // bytes host_load reads of one document
constexpr size_t PATH_MAX_BYTES = 256;      // a document path, NUL included, must be shorter

// The live hosts, so that a texture the raster cache evicts can wait for its painter's frame to
// end. Main thread only, like every host call.
EngineUiHost *live_hosts = nullptr;

// Answers null for a host without a painter, so callers test the result before they call through
// it.
const QuorlPaintAPI *api_of(const EngineUiHost *host) {
  return host->config.painter ? host->config.painter->api : nullptr;
}

// The release function handed to the raster cache with every texture it keeps.
void destroy_texture(QuorlPaint *painter, uint64_t texture) {
  // The cache may hand back a texture while a live host on the same painter still has draw items
  // naming it, so the first such host queues it. With no such host there is no frame to wait for,
  // and the texture is destroyed at once.
  if (!painter) return;
  for (EngineUiHost *h = live_hosts; h; h = h->next_live) {
    if (h->config.painter == painter) {
      engine_ui_host_destroy_later(h, static_cast<uint32_t>(texture));
      return;
    }
  }
  painter->api->texture_destroy(painter, static_cast<uint32_t>(texture));
}

// A linear search by texture name. 0 stands for no texture and names over 32 bits cannot be in the
// table, so both answer -1. If one texture is listed twice, the first entry is found.
int find_picture(const EngineUiHost *host, uint64_t texture) {
  if (texture == 0 || texture > UINT32_MAX) return -1;
  for (uint32_t i = 0; i < host->picture_count; i++) {
    if (host->pictures[i].texture == texture) return static_cast<int>(i);
  }
  return -1;
}

// Makes sure one more entry fits, doubling the table when it is full. A failed realloc leaves the
// old table and its capacity as they were. Growth may move the table, so pointers into it do not
// outlast this call.
int picture_room(EngineUiHost *host) {
  if (host->picture_count < host->picture_capacity) return 1;
  // Above this the doubling would wrap around in 32 bits and leave a capacity smaller than the
  // entries held.
  if (host->picture_capacity > UINT32_MAX / 2) return 0;
  uint32_t capacity = host->picture_capacity ? host->picture_capacity * 2
                                             : ENGINE_UI_HOST_PICTURES_FIRST;
  void *grown = realloc(host->pictures, sizeof(EngineUiHostPicture) * capacity);
  if (!grown) return 0;
  host->pictures = static_cast<EngineUiHostPicture *>(grown);
  host->picture_capacity = capacity;
  return 1;
}

// Appends without a bounds check: picture_room must have answered 1 since the last entry was
// added. The bytes counted here are taken off again by engine_ui_host_release_picture.
void add_picture(EngineUiHost *host, uint32_t texture, uint32_t width, uint32_t height,
                 uint64_t bytes, uint32_t kept) {
  EngineUiHostPicture *p = &host->pictures[host->picture_count++];
  *p = {};
  p->texture = texture;
  p->width = width;
  p->height = height;
  p->bytes = bytes;
  p->kept = kept;
  host->picture_bytes += bytes;
}

// --- Backend slots ----------------------------------------------------------------------------

char *host_load(void *context, const char *name, size_t *length) {
  EngineUiHost *host = static_cast<EngineUiHost *>(context);
  if (!name) return nullptr;
  // Text given to engine_ui_host_load_json is answered before any asset lookup. The scene gets a
  // copy with its NUL, so the caller's text is not handed over.
  if (host->block_text && strcmp(name, BLOCK_NAME) == 0) {
    size_t n = strlen(host->block_text);
    char *copy = static_cast<char *>(malloc(n + 1));
    if (!copy) return nullptr;
    memcpy(copy, host->block_text, n + 1);
    if (length) *length = n;
    return copy;
  }
  size_t n = strlen(name);
  // Names stay relative to the asset root: an empty name, a leading slash, a backslash or two dots
  // in a row anywhere are refused, so even "a..b" does not load.
  if (n == 0 || name[0] == '/' || strchr(name, '\\') || strstr(name, "..")) return nullptr;
  char path[PATH_MAX_BYTES];
  int written;
  // The suffix is added only when it is missing: "menu" and "menu.json" both read "menu.json". A
  // bare ".json" has just five characters, so it becomes ".json.json".
  if (n > 5 && strcmp(name + n - 5, ".json") == 0) {
    written = snprintf(path, sizeof path, "%s", name);
  } else {
    written = snprintf(path, sizeof path, "%s.json", name);
  }
  // snprintf answers the length it wanted to write, so a value of 256 or more means the path was
  // cut short. Refusing it keeps a truncated name from opening some other document.
  if (written < 0 || static_cast<size_t>(written) >= sizeof path) return nullptr;
  char err[QUORL_MESSAGE_SIZE] = "";
  uint64_t got = 0;
  char *text = quorl_assets_read(host->config.assets, path, DOCUMENT_CAP, &got, err);
  if (!text) {
    // The backend slot has no message argument, so the reason goes to stderr and the scene sees
    // only a null document.
    fprintf(stderr, "[quorl-ui-host] %s\n", err);
    return nullptr;
  }
  if (length) *length = static_cast<size_t>(got);
  return text;
}

int host_image(void *context, const char *name, QuorlImage *out) {
  EngineUiHost *host = static_cast<EngineUiHost *>(context);
  // A built-in picture answered without the hook: one RGBA pixel of zeros, which is fully
  // transparent. Its pixels are allocated here and pass to the caller with the image.
  if (name && out && strcmp(name, "engine:clear") == 0) {
    *out = {};
    out->pixels = static_cast<uint8_t *>(calloc(1, 4));
    if (!out->pixels) return 0;
    out->width = 1;
    out->height = 1;
    out->stride = 4;
    return 1;
  }
  if (!host->config.image) return 0;
  return host->config.image(host->config.hook_user, name, out) ? 1 : 0;
}

int host_paragraph(void *context, const char *text, const char *font_key,
                   const YNKTextDesign *design, const QuorlParagraphRequest *request,
                   QuorlImage *out, double *origin_x, double *origin_y, char *err,
                   double density) {
  EngineUiHost *host = static_cast<EngineUiHost *>(context);
  if (!host->config.paragraph) return 0;
  return host->config.paragraph(host->config.hook_user, text, font_key, design, request, out,
                                origin_x, origin_y, err, density)
             ? 1
             : 0;
}

// Uploads a picture as a painter texture and enters it in the table, answering its name or 0 on
// failure. The pixels are not freed here, and host_adopt_kept still reads the picture after this
// returns.
uint64_t host_adopt(void *context, QuorlImage *picture) {
  EngineUiHost *host = static_cast<EngineUiHost *>(context);
  if (!picture || !picture->pixels || picture->width == 0 || picture->height == 0) return 0;
  // The painter takes 32-bit signed sizes. The width limit is a quarter of that range, so that a
  // row of four-byte pixels fits it too.
  if (picture->width > INT32_MAX / 4 || picture->height > INT32_MAX ||
      picture->stride > INT32_MAX) {
    return 0;
  }
  // Room is made before the texture exists. Were it made afterwards, a failed realloc would leave
  // a texture that no table entry names and nothing gives back.
  if (!picture_room(host)) return 0;
  const QuorlPaintAPI *api = api_of(host);
  if (!api) return 0;
  int32_t w = static_cast<int32_t>(picture->width), h = static_cast<int32_t>(picture->height);
  int32_t stride = static_cast<int32_t>(picture->stride);
  // A stride too short for four bytes a pixel marks a one-byte coverage mask: at width 100, a
  // stride of 100 is a mask and 400 is colour. The product is taken in 64 bits so that it cannot
  // wrap.
  int mask = picture->stride < 4ull * picture->width;
  uint32_t texture = mask ? api->texture_create_alpha(host->config.painter, w, h, stride,
                                                      picture->pixels)
                          : api->texture_create(host->config.painter, w, h, stride,
                                                picture->pixels);
  if (texture == 0) return 0;
  // Counts the pixels without row padding: 100 x 50 is 5000 bytes as a mask and 20000 as colour.
  uint64_t bytes = static_cast<uint64_t>(picture->width) * picture->height * (mask ? 1 : 4);
  add_picture(host, texture, picture->width, picture->height, bytes, 0);
  return texture;
}

// Like host_adopt, but asks the raster cache first by key and variant, so that a picture it
// already holds is not uploaded again. Without a cache it is host_adopt itself.
uint64_t host_adopt_kept(void *context, QuorlImage *picture, const uint8_t key[32],
                         int variant) {
  EngineUiHost *host = static_cast<EngineUiHost *>(context);
  EngineUiRasterCache *cache = host->config.raster_cache;
  if (!cache) return host_adopt(context, picture);
  int width = 0, height = 0, bpp = 4;
  uint64_t hit = engine_ui_raster_cache_texture(cache, host->config.painter, key, variant, &width,
                                                &height, &bpp);
  if (hit) {
    // The cache handed the texture out for this host's use, so if it cannot be entered in the
    // table it goes back to the cache instead of staying held.
    if (!picture_room(host) || hit > UINT32_MAX) {
      engine_ui_raster_cache_release_texture(cache, host->config.painter, hit);
      return 0;
    }
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                     static_cast<uint64_t>(bpp);
    // A hit is marked kept, so releasing it later gives it back to the cache and does not destroy
    // it.
    add_picture(host, static_cast<uint32_t>(hit), static_cast<uint32_t>(width),
                static_cast<uint32_t>(height), bytes, 1);
    return hit;
  }
  uint64_t texture = host_adopt(context, picture);
  if (texture == 0) return 0;
  int mask = picture->stride < 4ull * picture->width;
  // If the cache declines the texture, the entry stays unkept: the picture still draws, and its
  // texture is destroyed after release like any other.
  if (engine_ui_raster_cache_keep_texture(cache, host->config.painter, destroy_texture, key,
                                          variant, texture, static_cast<int>(picture->width),
                                          static_cast<int>(picture->height), mask ? 1 : 4)) {
    // host_adopt has just appended the texture; keeping it touches no other picture.
    host->pictures[host->picture_count - 1].kept = 1;
  }
  return texture;
}

void host_release_handle(void *context, uint64_t texture) {
  // A name over 32 bits becomes 0, which find_picture does not find, so the call does nothing. A
  // plain cast could cut it down to the name of another picture.
  engine_ui_host_release_picture(static_cast<EngineUiHost *>(context),
                                 static_cast<uint32_t>(texture > UINT32_MAX ? 0 : texture));
}

// Intersects the placement clip with the item's own (step 10.4).
void take_clip(EngineUiDrawItem *item, const int32_t *clip) {
  if (!clip) return;
  // Clips are x, y, width, height. The edges are worked out in 64 bits because x plus width may
  // pass the 32-bit range. For example {0, 0, 100, 50} with {80, 10, 60, 60} leaves {80, 10, 20,
  // 40}.
  int64_t left = clip[0], top = clip[1];
  int64_t right = left + clip[2], bottom = top + clip[3];
  if (item->clipped) {
    left = left > item->clip[0] ? left : item->clip[0];
    top = top > item->clip[1] ? top : item->clip[1];
    int64_t r = static_cast<int64_t>(item->clip[0]) + item->clip[2];
    int64_t b = static_cast<int64_t>(item->clip[1]) + item->clip[3];
    right = right < r ? right : r;
    bottom = bottom < b ? bottom : b;
  }
  item->clip[0] = static_cast<int32_t>(left);
  item->clip[1] = static_cast<int32_t>(top);
  // Clips that do not meet give size 0 while clipped stays 1, so the item keeps an empty clip and
  // does not turn into an unclipped one.
  item->clip[2] = right > left ? static_cast<int32_t>(right - left) : 0;
  item->clip[3] = bottom > top ? static_cast<int32_t>(bottom - top) : 0;
  item->clipped = 1;
}

// Copies a node's motion into the item. Offsets go from points to pixels and y changes sign: y 10
// at density 2 becomes -20. Without a node the item stays untransformed and its alpha is left at
// 0.
void take_transform(const EngineUiHost *host, EngineUiDrawItem *item, const YNKNode *node) {
  if (!node) return;
  item->transformed = 1;
  item->offset_x = static_cast<float>(node->x * host->density);
  item->offset_y = static_cast<float>(-node->y * host->density);
  item->scale_x = static_cast<float>(node->scaleX);
  item->scale_y = static_cast<float>(node->scaleY);
  item->rotation = static_cast<float>(node->rotation);
  double a = node->alpha;
  // Clamped to 0..1. A NaN fails both comparisons and ends as 0.
  item->alpha = static_cast<float>(a > 1 ? 1 : (a > 0 ? a : 0));
}

// Answers 0 for a texture that is not in the table or a missing placement. When the draw list is
// full it answers 1 and counts the item as dropped, so a full list is not taken for an unknown
// picture.
int host_draw_picture(void *context, uint64_t texture, const EngineUiPlacement *placement) {
  EngineUiHost *host = static_cast<EngineUiHost *>(context);
  int i = find_picture(host, texture);
  if (i < 0 || !placement) return 0;
  EngineUiDrawItem *item = engine_ui_host_append(host);
  if (!item) {
    host->dropped++;
    return 1;
  }
  const EngineUiHostPicture *p = &host->pictures[i];
  item->texture = p->texture;
  item->x = static_cast<float>(placement->x);
  item->y = static_cast<float>(placement->y);
  item->width = static_cast<float>(p->width);
  item->height = static_cast<float>(p->height);
  // engine_ui_host_append has already put the host's own clip on the item, so this narrows that
  // clip and does not replace it.
  take_clip(item, placement->clip);
  item->blend = placement->blend;
  item->part_rotation = placement->part_rotation;
  item->origin_x = placement->origin_x;
  item->origin_y = placement->origin_y;
  if (placement->ink) {
    item->inked = 1;
    item->ink = *placement->ink;
  }
  take_transform(host, item, placement->transform);
  return 1;
}

// A flat rectangle, given in whole pixels. The item's texture stays 0, since append clears it.
void host_fill(void *context, const int32_t rectangle[4], const float colour[4],
               const int32_t clip[4]) {
  EngineUiHost *host = static_cast<EngineUiHost *>(context);
  if (!rectangle || !colour) return;
  EngineUiDrawItem *item = engine_ui_host_append(host);
  if (!item) return;
  item->x = static_cast<float>(rectangle[0]);
  item->y = static_cast<float>(rectangle[1]);
  item->width = static_cast<float>(rectangle[2]);
  item->height = static_cast<float>(rectangle[3]);
  memcpy(item->colour, colour, sizeof item->colour);
  take_clip(item, clip);
}

int host_shape(void *context, const void *shape, const EngineUiPlacement *placement) {
  EngineUiHost *host = static_cast<EngineUiHost *>(context);
  if (!shape || !placement) return 1;
  EngineUiDrawItem *item = engine_ui_host_append(host);
  if (!item) {
    host->dropped++;
    return 1;
  }
  // The caller must pass floats in this order: the two colours start at indices 3 and 7, as the
  // copies below read them.
  const float *s = static_cast<const float *>(shape);  // width, height, radius, top, bottom
  item->x = static_cast<float>(placement->x);
  item->y = static_cast<float>(placement->y);
  // The item covers whole pixels while the exact size is kept beside it: a width of 10.3 gives an
  // item 11 wide with a shape_width of 10.3.
  item->width = std::ceil(s[0]);
  item->height = std::ceil(s[1]);
  item->shape_width = s[0];
  item->shape_height = s[1];
  item->shape = 1;
  item->radius = s[2];
  memcpy(item->colour, s + 3, sizeof item->colour);
  memcpy(item->colour2, s + 7, sizeof item->colour2);
  if (placement->ink) {
    item->inked = 1;
    item->ink = *placement->ink;
  }
  take_clip(item, placement->clip);
  item->blend = placement->blend;
  take_transform(host, item, placement->transform);
  return 1;
}

// Opens or closes a group of items. The opening item carries the group's alpha and blend, and
// items appended until the close name it as their parent. An answer of 0 means that no layer was
// opened.
int host_layer(void *context, int open, int blend, float alpha) {
  EngineUiHost *host = static_cast<EngineUiHost *>(context);
  if (open) {
    // Layers do not nest: one is open at a time, and the number opened is capped.
    if (host->open_layer >= 0 || host->layers_opened >= ENGINE_UI_HOST_LAYERS_MAX) return 0;
    EngineUiDrawItem *item = engine_ui_host_append(host);
    if (!item) return 0;
    item->layer_state = ENGINE_UI_ITEM_OPEN;
    item->alpha = alpha;
    item->blend = blend;
    item->layer_slot = -1;
    // Set after the append, so that the opening item does not become its own parent.
    host->open_layer = static_cast<int32_t>(host->item_count - 1);
    host->layers_opened++;
    return 1;
  }
  // A close with nothing open does no harm and answers 1, for instance after an opening that was
  // refused.
  if (host->open_layer < 0) return 1;
  uint32_t opening = static_cast<uint32_t>(host->open_layer);
  // Cleared before the append, so that the closing item and whatever follows belong to no layer.
  host->open_layer = -1;
  EngineUiDrawItem *item = engine_ui_host_append(host);
  if (!item) {
    // With no room for the closing item the group cannot stay a layer. It is undone over
    // everything appended since it opened, and its items draw on their own.
    engine_ui_host_dissolve(host, opening, host->item_count);
    return 1;
  }
  item->layer_state = ENGINE_UI_ITEM_CLOSE;
  item->parent = 0;
  host->items[opening].layer_end = host->item_count - 1;
  return 1;
}

// Where the item at index draws its rectangle from: 1 when it holds the box (pixels) to within
// one pixel on each side.
int item_holds(const EngineUiDrawItem *item, const double box[4]) {
  // For a box from 10 to 110, an item from 11 to 109 still holds it, so rounding to whole pixels
  // does not spoil the match.
  return box[0] + 1 >= item->x && box[1] + 1 >= item->y &&
         box[0] + box[2] - 1 <= static_cast<double>(item->x) + item->width &&
         box[1] + box[3] - 1 <= static_cast<double>(item->y) + item->height;
}

// Called when a document has been drawn: the items from mark to the end of the list are its own.
// It finds the items the glass slots refer to, moves mark on for the next document, then tells the
// widgets, to which x and y are passed unread.
void host_drawn(void *context, EngineUiHandle handle, double x, double y) {
  EngineUiHost *host = static_cast<EngineUiHost *>(context);
  if (handle == 0) {
    // A document drawn without an instance: its items belong to no instance, so only the mark
    // moves past them; no glass, veil or widget hears of it.
    host->mark = host->item_count;
    return;
  }
  // Taken before host->mark moves. If it equals item_count, the instance appended nothing.
  uint32_t mark = host->mark;
  if (mark < host->item_count && host->items[mark].layer_state == ENGINE_UI_ITEM_OPEN) {
    for (int g = 0; g < ENGINE_UI_HOST_GLASS; g++) {
      // Free slots hold handle 0, so they are passed over. A layer that wraps a glass instance is
      // undone before the slot's index is chosen among its items.
      if (host->glass[g].handle != 0 && host->glass[g].handle == handle) {
        // A layer_end of 0 means no closing item was recorded, since a closing item comes after
        // its opening one and cannot be at index 0. The range then runs to the end of the list.
        uint32_t end = host->items[mark].layer_end ? host->items[mark].layer_end
                                                   : host->item_count;
        engine_ui_host_dissolve(host, mark, end);
        break;
      }
    }
  }
  for (int g = 0; g < ENGINE_UI_HOST_GLASS && host->item_count > 0; g++) {
    EngineUiGlass *slot = &host->glass[g];
    if (slot->handle == 0 || slot->handle != handle) continue;
    uint32_t last = host->item_count - 1;
    if (slot->veil) {
      // A veil takes the instance's first item, or the last of the whole list when the instance
      // added none.
      slot->index = static_cast<int32_t>(mark < host->item_count ? mark : last);
      continue;
    }
    // The fallback, used when the instance added fewer than two items, the name has no box, or no
    // item holds that box.
    slot->index = static_cast<int32_t>(last);
    double bx, by, bw, bh;
    if (host->item_count >= mark + 2 &&
        engine_ui_name_box(host->scene, handle, slot->name, &bx, &by, &bw, &bh)) {
      double d = host->density;
      // The named box is in points and the items are in pixels, so it is scaled by the density
      // before they are compared.
      double box[4] = {bx * d, by * d, bw * d, bh * d};
      for (uint32_t i = mark; i < host->item_count; i++) {
        // The first item in drawing order that holds the box wins, so a background is chosen
        // before what is drawn over it.
        if (item_holds(&host->items[i], box)) {
          slot->index = static_cast<int32_t>(i);
          break;
        }
      }
    }
  }
  // Moved on before the widgets run, so items they append lie past this mark and count towards the
  // range of the next document drawn.
  host->mark = host->item_count;
  // Valid only while the widget callbacks run, and -1 again afterwards. It names the last item of
  // the list before any widget appends its own, or -1 for an empty list.
  host->widget_item = static_cast<int32_t>(host->item_count) - 1;
  for (int w = 0; w < ENGINE_UI_HOST_WIDGETS; w++) {
    const EngineUiHostWidgetClass *c = host->widgets[w].widget_class;
    if (!c || !c->drawn) continue;
    // A widget may set the host's clip for the items it appends. Saving and restoring it around
    // each callback keeps that clip from reaching the next widget or document.
    int32_t clip_on = host->clip_on;
    int32_t clip[4];
    memcpy(clip, host->clip, sizeof clip);
    c->drawn(host, host->widgets[w].state, handle, x, y);
    host->clip_on = clip_on;
    memcpy(host->clip, clip, sizeof clip);
  }
  host->widget_item = -1;
}

// Walks the links themselves and not the hosts, so the head of the list needs no case of its own.
// A host that is not in the list is left alone.
void unlink_live(EngineUiHost *host) {
  for (EngineUiHost **p = &live_hosts; *p; p = &(*p)->next_live) {
    if (*p == host) {
      *p = host->next_live;
      return;
    }
  }
}

}  // namespace

// --- Host internals ----------------------------------------------------------------------------

EngineUiDrawItem *engine_ui_host_append(EngineUiHost *host) {
  if (host->item_count >= host->item_capacity) {
    uint32_t capacity = host->item_capacity ? host->item_capacity * 2
                                            : ENGINE_UI_HOST_ITEMS_FIRST;
    // The limit is tested against the doubled capacity, so the list stops at the last doubling
    // that does not pass it.
    if (capacity > ENGINE_UI_HOST_ITEMS_MAX) return nullptr;
    void *grown = realloc(host->items, sizeof(EngineUiDrawItem) * capacity);
    if (!grown) return nullptr;
    host->items = static_cast<EngineUiDrawItem *>(grown);
    host->item_capacity = capacity;
  }
  EngineUiDrawItem *item = &host->items[host->item_count++];
  // Slots are reused and realloc does not clear new memory, so without this an item could inherit
  // texture, clip or layer state.
  memset(item, 0, sizeof *item);
  // Parents are stored as index plus one, so that 0 can mean no layer: items inside a layer opened
  // at index 4 hold 5.
  item->parent = host->open_layer >= 0 ? static_cast<uint32_t>(host->open_layer) + 1 : 0;
  item->clipped = host->clip_on ? 1 : 0;
  if (host->clip_on) memcpy(item->clip, host->clip, sizeof item->clip);
  return item;
}

// Undoes a layer in place: the items between index and end leave the group and take over its alpha
// and blend where they can. No item is removed, so indices held elsewhere, such as layer_end and
// the glass slots, still point to the same items.
void engine_ui_host_dissolve(EngineUiHost *host, uint32_t index, uint32_t end) {
  if (index >= host->item_count) return;
  EngineUiDrawItem *open = &host->items[index];
  if (end > host->item_count) end = host->item_count;
  for (uint32_t i = index + 1; i < end; i++) {
    EngineUiDrawItem *item = &host->items[i];
    if (item->parent != index + 1) continue;
    item->parent = 0;
    // The group's alpha moves into the item's own: 0.5 inside a layer of 0.5 becomes 0.25.
    if (item->transformed) item->alpha *= open->alpha;
    // An item with a blend of its own keeps it; only blend 0 takes the layer's.
    if (item->blend == 0) item->blend = open->blend;
  }
  if (open->layer_end && open->layer_end < host->item_count &&
      host->items[open->layer_end].layer_state == ENGINE_UI_ITEM_CLOSE) {
    host->items[open->layer_end].layer_state = ENGINE_UI_ITEM_DISSOLVED;
  }
  open->layer_state = ENGINE_UI_ITEM_DISSOLVED;
}

// Takes one entry out of the table and lets go of its texture. Unknown names are ignored, so a
// repeated release is harmless once no entry names the texture.
void engine_ui_host_release_picture(EngineUiHost *host, uint32_t texture) {
  int i = find_picture(host, texture);
  if (i < 0) return;
  EngineUiHostPicture *p = &host->pictures[i];
  // A kept texture stays in the cache; one the cache no longer knows is the host's to destroy.
  if (!p->kept || !engine_ui_raster_cache_release_texture(host->config.raster_cache,
                                                          host->config.painter, texture)) {
    engine_ui_host_destroy_later(host, texture);
  }
  host->picture_bytes -= p->bytes;
  // The last entry fills the gap, so the order of the table changes and an index into it is not
  // valid after a release.
  host->pictures[i] = host->pictures[--host->picture_count];
}

// Queues a texture until engine_ui_host_flush_textures, because items already in the draw list may
// name it.
void engine_ui_host_destroy_later(EngineUiHost *host, uint32_t texture) {
  const QuorlPaintAPI *api = api_of(host);
  if (!api || texture == 0) return;
  if (host->doomed_count >= host->doomed_capacity) {
    uint32_t capacity = host->doomed_capacity ? host->doomed_capacity * 2 : 64;
    // When the doubling wraps around to 0 this test fails, and the case is handled like a failed
    // allocation: the texture is destroyed at once and not leaked.
    void *grown = capacity > host->doomed_capacity
                      ? realloc(host->doomed_textures, sizeof(uint32_t) * capacity)
                      : nullptr;
    if (!grown) {
      api->texture_destroy(host->config.painter, texture);
      return;
    }
    host->doomed_textures = static_cast<uint32_t *>(grown);
    host->doomed_capacity = capacity;
  }
  host->doomed_textures[host->doomed_count++] = texture;
}

// Must run after the frame's items have been drawn. The list keeps its memory for the next frame,
// and only the count returns to 0.
void engine_ui_host_flush_textures(EngineUiHost *host) {
  const QuorlPaintAPI *api = api_of(host);
  for (uint32_t i = 0; i < host->doomed_count; i++) {
    if (api) api->texture_destroy(host->config.painter, host->doomed_textures[i]);
  }
  host->doomed_count = 0;
}

// Destroys the glass targets and clears the sizes and blur state recorded for them, so that
// nothing describes targets that are gone. Calling it again finds only zeros and destroys nothing.
void engine_ui_host_glass_targets_drop(EngineUiHost *host) {
  const QuorlPaintAPI *api = api_of(host);
  for (int i = 0; i < ENGINE_UI_HOST_GLASS_TARGETS; i++) {
    if (host->glass_targets[i] && api) {
      api->target_destroy(host->config.painter, host->glass_targets[i]);
    }
    host->glass_targets[i] = 0;
  }
  host->glass_width = 0;
  host->glass_height = 0;
  host->glass_levels = 0;
  host->blur_key = 0;
  host->blur_region_count = 0;
  memset(host->blur_union, 0, sizeof host->blur_union);
}

// Each slot's size is cleared with its target, so a later size check cannot match a target that no
// longer exists.
void engine_ui_host_layer_targets_drop(EngineUiHost *host) {
  const QuorlPaintAPI *api = api_of(host);
  for (int i = 0; i < ENGINE_UI_HOST_LAYER_TARGETS; i++) {
    if (host->layer_targets[i] && api) {
      api->target_destroy(host->config.painter, host->layer_targets[i]);
    }
    host->layer_targets[i] = 0;
    host->layer_widths[i] = 0;
    host->layer_heights[i] = 0;
  }
}

// --- Object ----------------------------------------------------------------------------------

EngineUiHost *engine_ui_host_create(const EngineUiHostConfig *config, char *err) {
  if (!config || !config->painter || !config->assets || !config->text_raster) {
    if (err) quorl_message_fail(err, "%s", "a UI host needs a painter, assets and a text raster");
    return nullptr;
  }
  EngineUiHost *host = static_cast<EngineUiHost *>(calloc(1, sizeof(EngineUiHost)));
  if (!host) {
    if (err) quorl_message_fail(err, "%s", "out of memory");
    return nullptr;
  }
  // Copies the struct but not what its pointers name: the painter and assets must outlive the
  // host, which uses the painter even while it is being freed.
  host->config = *config;
  host->view_scale = 1.0;
  host->density = 1.0;
  host->backdrop[3] = 1.0f;
  host->picture_budget = ENGINE_UI_HOST_PICTURE_BUDGET;
  // The zeros from calloc would be valid indices here, so the fields that mean "none" are set to
  // -1.
  host->open_layer = -1;
  host->widget_item = -1;
  host->scroll_pressed = -1;
  host->glass_index = -1;
  // NaN marks a column not chosen yet, since 0 would be a real position.
  for (int i = 0; i < ENGINE_UI_HOST_FIELDS; i++) host->fields[i].preferred_x = NAN;
  for (int i = 0; i < ENGINE_UI_HOST_GLASS; i++) host->glass[i].index = -1;

  EngineUiBackend backend = {};
  backend.context = host;
  backend.load = host_load;
  backend.text_raster = config->text_raster;
  backend.image = config->image ? host_image : nullptr;
  backend.paragraph = config->paragraph ? host_paragraph : nullptr;
  backend.drawn = host_drawn;
  backend.draw_context = host;
  backend.adopt = host_adopt;
  backend.release = host_release_handle;
  backend.draw_picture = host_draw_picture;
  backend.direct_draw = nullptr;
  backend.release_picture = nullptr;
  backend.fill = host_fill;
  backend.transforms = 1;
  backend.adopt_kept = host_adopt_kept;
  backend.shape = host_shape;
  backend.options[0] = 1;
  backend.options[1] = 1;
  backend.layer = host_layer;
  host->scene = engine_ui_create(&backend);
  if (!host->scene) {
    // The scene is the first thing made after the host itself, and the host is not in the live
    // list yet, so freeing the one block undoes everything.
    free(host);
    if (err) quorl_message_fail(err, "%s", "engine_ui refused the backend");
    return nullptr;
  }
  engine_ui_use_raster_cache(host->scene, config->raster_cache, config->text_revision);
  // The painter is passed on only along with a cache; without one the scene gets null.
  engine_ui_use_raster_painter(host->scene, config->raster_cache ? config->painter : nullptr);
  host->next_live = live_hosts;
  // Joined last, so destroy_texture finds only hosts that were fully built.
  live_hosts = host;
  return host;
}

// The order matters: widgets go while the scene still exists, and the scene goes while the picture
// table still exists, because freeing it gives pictures back through host_release_handle. The
// tables and the painter's targets follow, and the host's own block is last.
void engine_ui_host_free(EngineUiHost *host) {
  if (!host) return;
  if (host->window) engine_ui_detach(host->window);
  for (int w = 0; w < ENGINE_UI_HOST_WIDGETS; w++) {
    EngineUiHostWidget *widget = &host->widgets[w];
    if (!widget->widget_class) continue;
    // The class's free lets go of what the state holds, but must leave the state block itself,
    // which is freed on the next line.
    if (widget->widget_class->free) widget->widget_class->free(host, widget->state);
    free(widget->state);
    *widget = {};
  }
  engine_ui_free(host->scene);
  host->scene = nullptr;
  // Pictures nothing gave back are the host's still; with the ones the scene just gave back and
  // any the cache evicted, their textures go before the table.
  while (host->picture_count) {
    engine_ui_host_release_picture(host, host->pictures[host->picture_count - 1].texture);
  }
  engine_ui_host_flush_textures(host);
  free(host->doomed_textures);
  free(host->pictures);
  host->pictures = nullptr;
  host->picture_count = 0;
  engine_ui_host_glass_targets_drop(host);
  engine_ui_host_layer_targets_drop(host);
  const QuorlPaintAPI *api = api_of(host);
  for (uint32_t i = 0; i < host->frame_texture_count; i++) {
    if (api) api->texture_destroy(host->config.painter, host->frame_textures[i]);
  }
  free(host->frame_textures);
  free(host->items);
  if (host->white_texture && api) api->texture_destroy(host->config.painter, host->white_texture);
  for (int i = 0; i < ENGINE_UI_HOST_FIELDS; i++) {
    quorl_textfield_free(host->fields[i].model);
    free(host->fields[i].placeholder);
  }
  unlink_live(host);
  free(host);
}

const EngineUiHostConfig *engine_ui_host_config(const EngineUiHost *host) {
  return host ? &host->config : nullptr;
}

// Loads a document from text in memory by the same path as an asset. The text needs to last only
// for this call, since block_text is cleared before it returns.
EngineUiHandle engine_ui_host_load_json(EngineUiHost *host, const char *text, char *err) {
  if (!host || !text) {
    if (err) quorl_message_fail(err, "%s", "a document is needed");
    return 0;
  }
  host->block_text = text;
  EngineUiHandle handle = engine_ui_load(host->scene, BLOCK_NAME, err);
  host->block_text = nullptr;
  return handle;
}

void engine_ui_host_picture_budget(EngineUiHost *host, size_t bytes) {
  if (!host) return;
  // 0 brings back the default budget; it does not mean no pictures.
  host->picture_budget = bytes ? bytes : ENGINE_UI_HOST_PICTURE_BUDGET;
}

// Either result pointer may be null, and a null host counts as holding nothing. A texture entered
// twice is counted twice, in both the count and the bytes.
void engine_ui_host_pictures(const EngineUiHost *host, size_t *count, size_t *bytes) {
  if (count) *count = host ? host->picture_count : 0;
  if (bytes) *bytes = host ? static_cast<size_t>(host->picture_bytes) : 0;
}

void engine_ui_host_backdrop(EngineUiHost *host, const float rgba[4]) {
  if (!host || !rgba) return;
  memcpy(host->backdrop, rgba, sizeof host->backdrop);
}
