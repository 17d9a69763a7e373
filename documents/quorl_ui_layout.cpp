// Layout relations over a parsed document: each component's "layout" becomes a plain box, every
// final box is checked against the document. The recursion (a relation's component is laid out
// first) is bounded by QUORL_UI_LAYOUT_DEPTH_MAX; the working frame holds only numbers, and the
// steps that need large buffers (content measures, messages) run in their own frames.
#include "documents/quorl_ui_layout.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "documents/quorl_ui_document_json.h"
#include "documents/quorl_ui_resolve_internal.h"
#include "text/ynk_art_compose.h"
#include "text/ynk_text_design_json.h"

namespace {

// Callers index a document's components with begin, lay them out one by one, then free the tables
// with end. Laying out a component reads its own box, applies its layout object, which may first
// lay out the components it names, then checks the result and writes it back as plain numbers. A
// state byte per component (0 untouched, 1 in progress, 2 done) avoids repeated work and exposes
// cycles. A refusal stores its reason in the message and returns 0 up the chain. The hooks and the
// cache of measures are global and outlive a single layout.
constexpr double kRightEdgeTolerance = 1e-7;  // points a final box may pass the document's edge

// Optional callbacks; both members are tested for null before a call.
QuorlUiParagraphMeasures g_paragraph{};
// While this is null the measure cache is bypassed.
QuorlRevisionHook g_revision = nullptr;

// One kept single-line measure; the key is compared byte for byte, so a hit is exact.
struct MeasureSlot {
  uint64_t hash;
  char *key;  // malloc'd: revision, hook, line text and the design's tree
  size_t key_length;
  uint64_t used;         // stamp of the last hit or store, for replacing the oldest of a set
  double width, height;  // the drawn picture in points
  unsigned pad;          // the design's effect pad
};
// Used as sets of QUORL_UI_MEASURE_CACHE_WAYS neighbouring slots; a key may sit in one set alone,
// so a lookup compares few entries. The slots own their keys.
MeasureSlot g_cache[QUORL_UI_MEASURE_CACHE_SLOTS];
// Raised before it is stored, so a filled slot has a stamp of 1 or more and an empty one, at 0, is
// replaced first.
uint64_t g_stamp = 0;

void cache_clear() {
  for (MeasureSlot &s : g_cache) {
    std::free(s.key);
    s = MeasureSlot{};
  }
}

bool is(const cJSON *item, const char *text) {
  return cJSON_IsString(item) && std::strcmp(item->valuestring, text) == 0;
}

bool has(const cJSON *object, const char *key) { return quorl_ui_member(object, key) != nullptr; }

// A member read as a number with a default when absent (not-a-number when not a number).
double num_or(const cJSON *object, const char *key, double fallback) {
  // A member that is present but wrong does not get the fallback. Its not-a-number value travels
  // on to the range checks here or to the finite test in finish, and ends in a refusal.
  return has(object, key) ? quorl_ui_num(object, key) : fallback;
}

// Returns 0 so that callers can write the message and leave in one statement. A component 3 named
// title gives "component 3 (title): " and the reason; without a name the brackets vanish too.
__attribute__((noinline)) int refuse(QuorlUiLayout *L, size_t index, const char *reason) {
  const char *name = quorl_ui_str(L->components[index], "name");
  quorl_message_plain(L->message, sizeof L->message, "component %d%s%s%s: %s",
                      static_cast<int>(index), name ? " (" : "", name ? name : "",
                      name ? ")" : "", reason);
  return 0;
}

__attribute__((noinline)) int refuse_depth(QuorlUiLayout *L, size_t index) {
  char reason[QUORL_UI_LAYOUT_MESSAGE];
  quorl_message_plain(reason, sizeof reason,
                      "its layout relations chain through more than %d components",
                      QUORL_UI_LAYOUT_DEPTH_MAX);
  return refuse(L, index, reason);
}

__attribute__((noinline)) int refuse_locate(QuorlUiLayout *L, size_t index, const char *key) {
  char reason[QUORL_UI_LAYOUT_MESSAGE];
  quorl_message_plain(reason, sizeof reason, "%s names no component, or two", key);
  return refuse(L, index, reason);
}

// Memory ran out while writing: no message of the layout's own.
int out_of_memory(QuorlUiLayout *L) {
  // The empty message is how a caller tells a failed write from a refusal, which has text.
  L->message[0] = 0;
  return 0;
}

// An empty string counts as blank, but a line break does not.
bool blank_line(const char *text) {
  for (const char *p = text; *p; p++) {
    if (*p != ' ' && *p != '\t') return false;
  }
  return true;
}

// --- Content measures ---------------------------------------------------------------------------

struct Line {
  double width, height;  // points
  unsigned pad;          // the design's effect pad
};

// The bytes of a measure key, built up to QUORL_UI_MEASURE_KEY_MAX; over it the key is dropped.
struct Key {
  char bytes[QUORL_UI_MEASURE_KEY_MAX];
  size_t length;
  bool over;
};

void key_add(Key *k, const void *data, size_t n) {
  // The room is found by subtraction because length stays at or below the buffer size, while a sum
  // with a large n could wrap. Once over is set later additions are ignored, so a truncated key
  // cannot pass for a whole one.
  if (k->over || n > sizeof k->bytes - k->length) {
    k->over = true;
    return;
  }
  std::memcpy(k->bytes + k->length, data, n);
  k->length += n;
}

// The closing NUL is included, so "ab" then "c" and "a" then "bc" give different bytes.
void key_text(Key *k, const char *text) { key_add(k, text, std::strlen(text) + 1); }

// The design's tree as bytes: two trees give the same bytes exactly when they print the same.
void key_tree(Key *k, const cJSON *node, int depth) {
  // Bounds the recursion on deep trees; such a design is measured without the cache.
  if (depth > CJSON_NESTING_LIMIT) {
    k->over = true;
    return;
  }
  // The low byte holds the cJSON type; the flag bits above it do not affect the print.
  uint8_t type = static_cast<uint8_t>(node->type & 0xFF);
  key_add(k, &type, 1);
  if (node->string) key_text(k, node->string);
  if (cJSON_IsString(node)) key_text(k, node->valuestring);
  // The raw bytes are kept, so two numbers that differ in their last bit do not share an entry.
  if (cJSON_IsNumber(node)) key_add(k, &node->valuedouble, sizeof node->valuedouble);
  uint32_t children = 0;
  for (const cJSON *c = node->child; c; c = c->next) children++;
  key_add(k, &children, sizeof children);  // before the children, so the bytes decode one way
  for (const cJSON *c = node->child; c && !k->over; c = c->next) key_tree(k, c, depth + 1);
}

// Draws line in the design text through the raster hook at density 1; 1 with its size.
__attribute__((noinline)) bool draw_line(QuorlTextRasterHook raster, const char *line,
                                         const char *design_text, Line *out) {
  YNKTextDesign design;
  char err[QUORL_MESSAGE_SIZE];
  if (!ynk_text_design_parse(design_text, std::strlen(design_text), &design, err, sizeof err,
                             1.0)) {
    return false;
  }
  QuorlImage picture{};
  int drawn = raster(line, design.font_key, &design, &picture);
  // The size is read before the image is freed, and the image is freed whether or not the raster
  // reported success.
  out->width = picture.width;
  out->height = picture.height;
  out->pad = ynk_text_effect_pad(&design);
  ynk_text_image_free(&picture);
  return drawn != 0;
}

// The set of ways a key hash may sit in.
MeasureSlot *cache_set(uint64_t hash) {
  // With 8 slots in sets of 2, for instance, hash 13 gives set 13 % 4 = 1, which begins at slot 2.
  return &g_cache[(hash % (QUORL_UI_MEASURE_CACHE_SLOTS / QUORL_UI_MEASURE_CACHE_WAYS)) *
                  QUORL_UI_MEASURE_CACHE_WAYS];
}

// Draws and measures one line; 1 with its size.
bool draw_measure(QuorlTextRasterHook raster, const char *line, const cJSON *style, Line *out) {
  char *design = cJSON_PrintUnformatted(style);
  if (!design) return false;
  bool drawn = draw_line(raster, line, design, out);
  std::free(design);
  return drawn;
}

// The measure of one line, from the cache when a revision hook is installed and it holds the
// same line, design, hook and revision.
__attribute__((noinline)) bool measure_line(QuorlTextRasterHook raster, const char *line,
                                            const cJSON *style, Line *out) {
  // Without a revision there is no sign that the raster's output has changed, so nothing is kept.
  if (!g_revision) return draw_measure(raster, line, style, out);
  // Static because the buffer is large; it is reset on entry, and the drawing below does not come
  // back into this function through this file.
  static Key key;  // main thread only, and never live across a recursion
  key.length = 0;
  key.over = false;
  // The revision is part of the key, so a new one makes older entries miss. They are not removed
  // at once but replaced as their stamps age.
  uint64_t revision = g_revision();
  key_add(&key, &revision, sizeof revision);
  key_add(&key, &raster, sizeof raster);
  key_text(&key, line);
  key_tree(&key, style, 0);
  if (key.over) return draw_measure(raster, line, style, out);
  uint64_t hash = quorl_fnv64(QUORL_FNV64_BASIS, key.bytes, key.length);
  MeasureSlot *set = cache_set(hash);
  MeasureSlot *oldest = set;
  for (size_t i = 0; i < QUORL_UI_MEASURE_CACHE_WAYS; i++) {
    MeasureSlot *s = set + i;
    // The hash and the length reject most slots cheaply; the byte comparison decides, so a hash
    // collision cannot return a wrong size.
    if (s->key && s->hash == hash && s->key_length == key.length &&
        std::memcmp(s->key, key.bytes, key.length) == 0) {
      s->used = ++g_stamp;
      *out = Line{s->width, s->height, s->pad};
      return true;
    }
    if (s->used < oldest->used) oldest = s;
  }
  // A failed drawing is not stored, so the next request tries again.
  if (!draw_measure(raster, line, style, out)) return false;
  char *copy = static_cast<char *>(std::malloc(key.length));
  // If the copy cannot be made the measure is still returned; it is just not kept.
  if (copy) {
    std::memcpy(copy, key.bytes, key.length);
    // The evicted key is freed before the slot is overwritten, which would lose its pointer; for
    // an empty slot this frees null.
    std::free(oldest->key);
    *oldest = MeasureSlot{hash, copy, key.length, ++g_stamp, out->width, out->height, out->pad};
  }
  return true;
}

// The content size of component c with paddings pad_x and pad_y, for a layout whose width is
// "content" (width_content) or whose height is. 0 after a refusal.
__attribute__((noinline)) int measure(QuorlUiLayout *L, size_t index, double pad_x, double pad_y,
                                      double available_width, bool width_content, double *width,
                                      double *height, bool *height_measured) {
  const cJSON *c = L->components[index];
  bool paragraph = cJSON_IsObject(quorl_ui_member(c, "paragraph"));
  bool scrolling = paragraph && cJSON_IsTrue(quorl_ui_member(quorl_ui_member(c, "paragraph"),
                                                             "scroll"));
  const char *text = quorl_ui_str(c, "text");
  // A labelStyle takes precedence over style.
  const cJSON *style = quorl_ui_member(c, "labelStyle");
  if (!style) style = quorl_ui_member(c, "style");
  // Blank text borrows the height of an "M", so its box is as tall as a line of that style. The
  // width below then counts the paddings alone, at least 1.
  bool blank = text && !paragraph && blank_line(text);
  Line line{};
  bool drawn = text && style && L->raster && measure_line(L->raster, blank ? "M" : text, style,
                                                         &line);
  double natural = 0;
  if (!drawn) {
    // A paragraph that does not scroll can still get its width from the hook. The height of 1 is a
    // placeholder and height_measured stays false, which makes relations obtain a real height or
    // refuse.
    if (paragraph && !scrolling && g_paragraph.natural_width &&
        g_paragraph.natural_width(c, &natural, available_width)) {
      *width = 2 * pad_x + natural;
      *height = 1;
      return 1;
    }
    return refuse(L, index, "\"content\" needs text and a style the raster can draw");
  }
  // The effect pad surrounds the drawn line on both sides and is taken off so that it does not
  // enlarge the box; paragraphs keep it.
  double trim = paragraph ? 0 : 2.0 * line.pad;
  // A 40 by 12 picture with pad 4 loses 8 and measures 32 by 4. With pad 6 the trim of 12 would
  // leave no height, so nothing is trimmed.
  if (!(trim < std::fmin(line.width, line.height))) trim = 0;
  *height = 2 * pad_y + line.height - trim;
  *height_measured = true;
  *width = blank ? std::fmax(2 * pad_x, 1) : 2 * pad_x + line.width - trim;
  // The wider of the drawn line and the paragraph's natural width wins.
  if (paragraph && width_content && g_paragraph.natural_width &&
      g_paragraph.natural_width(c, &natural, available_width) && 2 * pad_x + natural > *width) {
    *width = 2 * pad_x + natural;
  }
  return 1;
}

// --- The steps --------------------------------------------------------------------------------

int lay_out(QuorlUiLayout *L, size_t index, int depth);

// Lays out the component a relation names; 1 with its index.
int reference(QuorlUiLayout *L, size_t index, const char *key, const cJSON *name, int depth,
              size_t *out) {
  // The caller has already checked that name is a string. Locating gives -1 both for an unknown
  // name and for one borne twice.
  int32_t found = quorl_ui_layout_locate(L, name->valuestring);
  if (found < 0) return refuse_locate(L, index, key);
  // The deeper call has written its own message, which names the component at fault, so it is
  // passed up unchanged.
  if (!lay_out(L, static_cast<size_t>(found), depth + 1)) return 0;
  *out = static_cast<size_t>(found);
  return 1;
}

struct Box {
  double x, y, width, height;
};

// Meaningful for a referenced component after reference succeeds, because finish then has written
// these four members.
Box box_of(const cJSON *component) {
  return Box{quorl_ui_num(component, "x"), quorl_ui_num(component, "y"),
             quorl_ui_num(component, "width"), quorl_ui_num(component, "height")};
}

// The minimum and maximum of one axis: the minimum defaults to 1, the maximum to available.
int limits(QuorlUiLayout *L, size_t index, const cJSON *lay, const char *min_key,
           const char *max_key, double available, double *low, double *high) {
  *low = num_or(lay, min_key, 1);
  *high = num_or(lay, max_key, available);
  // The finite tests come first because comparisons with a not-a-number are false and would let it
  // through.
  if (!std::isfinite(*low) || !std::isfinite(*high) || *low < 1 || *high < *low) {
    return refuse(L, index, "minWidth/minHeight must be 1 or more and at most the max");
  }
  // A minimum of 120 with a maximum of 150 passes the first test, but is refused here when 100 is
  // available.
  if (*low > std::fmin(available, *high)) {
    return refuse(L, index, "the box is smaller than minWidth/minHeight");
  }
  return 1;
}

int write_padding(cJSON *c, double pad_x, double pad_y) {
  // Zero padding writes nothing, so a contentInset the component already has is left in place.
  if (!(pad_x > 0 || pad_y > 0)) return 1;
  if (pad_x == pad_y) return qu_put_number(c, "contentInset", pad_x);
  const double pair[2] = {pad_x, pad_y};
  return qu_put(c, "contentInset", cJSON_CreateDoubleArray(pair, 2));
}

// Steps 3 to 13: the layout object into the box b. 0 after a refusal.
int relations(QuorlUiLayout *L, size_t index, const cJSON *lay, Box *b, int depth) {
  cJSON *c = L->components[index];
  // The reference box: the document's, or the named component's after its own layout.
  if (!cJSON_IsObject(lay)) return refuse(L, index, "layout must be an object");
  Box ref{0, 0, L->width, L->height};
  const cJSON *relative = quorl_ui_member(lay, "relativeTo");
  size_t found = 0;
  if (relative) {
    if (!cJSON_IsString(relative)) return refuse(L, index, "relativeTo must name a component");
    // The named component must be laid out before its box is read; until then its members may be
    // absent or not yet final.
    if (!reference(L, index, "relativeTo", relative, depth, &found)) return 0;
    ref = box_of(L->components[found]);
  }

  // The available box: the reference box less the inset and the per-side insets; the padding.
  double inset = num_or(lay, "inset", 0);
  // Written as a negated "less than" so that a tie is refused: an inset of 20 in a box 40 high
  // leaves nothing, while 19 leaves 2.
  if (!std::isfinite(inset) || inset < 0 || !(2 * inset < std::fmin(ref.width, ref.height))) {
    return refuse(L, index, "inset must be 0 or more and leave room inside the box");
  }
  double pad_x = 0, pad_y = 0;
  // In the layout object padding wins over contentInset when both are given.
  const cJSON *padding = quorl_ui_member(lay, "padding");
  if (!padding) padding = quorl_ui_member(lay, "contentInset");
  if (padding) {
    if (cJSON_IsNumber(padding)) {
      pad_x = pad_y = padding->valuedouble;
    } else if (cJSON_IsArray(padding) && cJSON_GetArraySize(padding) == 2 &&
               cJSON_IsNumber(padding->child) && cJSON_IsNumber(padding->child->next)) {
      pad_x = padding->child->valuedouble;
      pad_y = padding->child->next->valuedouble;
    } else {
      return refuse(L, index, "padding is a number, or [across, down]");
    }
    if (!std::isfinite(pad_x) || !std::isfinite(pad_y) || pad_x < 0 || pad_y < 0) {
      return refuse(L, index, "padding must be 0 or more");
    }
  }
  // The available box is the frame for stretching, aligning and clamping below. A 300 by 200 box
  // at 0,0 with an inset of 10 becomes 280 by 180 at 10,10.
  Box av{ref.x + inset, ref.y + inset, ref.width - 2 * inset, ref.height - 2 * inset};

  const cJSON *insets = quorl_ui_member(lay, "insets");
  if (insets) {
    if (!cJSON_IsObject(insets)) {
      return refuse(L, index, "insets must be an object of left, right, top, bottom");
    }
    double left = num_or(insets, "left", 0), right = num_or(insets, "right", 0);
    double top = num_or(insets, "top", 0), bottom = num_or(insets, "bottom", 0);
    for (double side : {left, right, top, bottom}) {
      if (!std::isfinite(side) || side < 0) return refuse(L, index, "each inset must be 0 or more");
    }
    av.width -= left + right;
    av.height -= top + bottom;
    // Checked after the subtraction, since sides that are fine one by one can add up to more than
    // the box.
    if (av.width < 1 || av.height < 1) {
      return refuse(L, index, "the insets leave no room inside the box");
    }
    av.x += left;
    av.y += top;
  }

  // Sizes: own, stretched or measured, then fraction, minimums and maximums.
  const cJSON *lay_width = quorl_ui_member(lay, "width");
  const cJSON *lay_height = quorl_ui_member(lay, "height");
  if ((lay_width && !cJSON_IsString(lay_width)) || (lay_height && !cJSON_IsString(lay_height))) {
    return refuse(L, index, "layout width and height must be \"stretch\" or \"content\"");
  }
  bool width_content = is(lay_width, "content");
  bool height_content = is(lay_height, "content");
  const cJSON *paragraph = quorl_ui_member(c, "paragraph");
  // The height of such a paragraph depends on its width, so it is measured further down, once the
  // width is known.
  bool fixed_paragraph =
      cJSON_IsObject(paragraph) && !cJSON_IsTrue(quorl_ui_member(paragraph, "scroll"));
  double content_width = 1, content_height = 1;
  bool height_measured = false;
  // Drawing text is costly, so it is done when a size from it is needed.
  if (width_content || (height_content && !fixed_paragraph)) {
    if (!measure(L, index, pad_x, pad_y, av.width, width_content, &content_width,
                 &content_height, &height_measured)) {
      return 0;
    }
  }

  double width = b->width, height = b->height;
  if (lay_width) {
    if (is(lay_width, "stretch")) {
      width = av.width;
    } else if (width_content) {
      width = content_width;
    } else {
      return refuse(L, index, "layout width must be \"stretch\" or \"content\"");
    }
  }
  if (lay_height) {
    if (is(lay_height, "stretch")) {
      height = av.height;
    } else if (height_content) {
      height = content_height;
    } else {
      return refuse(L, index, "layout height must be \"stretch\" or \"content\"");
    }
  }
  // The component's own width and height may be missing up to this point; a layout that sets
  // neither must find them there.
  if (!std::isfinite(width) || !std::isfinite(height)) {
    return refuse(L, index, "width and height must be numbers, or set by the layout");
  }

  // A fraction replaces the own, stretched or measured width alike. The fallback of 1 merely
  // passes the range test and is not applied.
  bool has_fraction = has(lay, "widthFraction");
  double fraction = num_or(lay, "widthFraction", 1);
  if (!(fraction > 0 && fraction <= 1)) {
    return refuse(L, index, "widthFraction must be above 0 and at most 1");
  }
  double min_width, max_width, min_height, max_height;
  if (!limits(L, index, lay, "minWidth", "maxWidth", av.width, &min_width, &max_width) ||
      !limits(L, index, lay, "minHeight", "maxHeight", av.height, &min_height, &max_height)) {
    return 0;
  }

  // Must come before the content hook below, which is given the component and can read the inset
  // from it.
  if (!write_padding(c, pad_x, pad_y)) return out_of_memory(L);
  auto clamp_width = [&](double w) {
    // The minimum is applied first and the upper limits last, so the available size wins. With 50
    // to 80 inside 100, a width of 30 becomes 50 and 90 becomes 80.
    return std::fmin(std::fmin(av.width, max_width), std::fmax(min_width, w));
  };
  auto clamp_height = [&](double h) {
    return std::fmin(std::fmin(av.height, max_height), std::fmax(min_height, h));
  };
  width = clamp_width(has_fraction ? fraction * av.width : width);
  height = clamp_height(height);
  if (height_content) {
    double measured = 0;
    // The hook gets the clamped width, since wrapping sets the height. It is asked for a "content"
    // height of other components too; when it declines, the height measured earlier stands.
    if (g_paragraph.content && g_paragraph.content(c, &measured, width)) {
      height = clamp_height(measured);
    } else if (fixed_paragraph && !height_measured) {
      // The paragraph's height could not be measured; it is not drawn at a guessed size.
      return refuse(L, index, "\"content\" needs text and a style the raster can draw");
    }
  }

  // Position: aligned in the available box, or another component's.
  const cJSON *align_x = quorl_ui_member(lay, "alignX");
  const cJSON *align_y = quorl_ui_member(lay, "alignY");
  if ((align_x && !cJSON_IsString(align_x)) || (align_y && !cJSON_IsString(align_y))) {
    return refuse(L, index, "alignX/alignY must be strings");
  }
  double offset_x = 0, offset_y = 0;
  // Absent and "left" mean the same: no offset. For "center", a width of 50 in 200 gives 75.
  if (align_x && !is(align_x, "left")) {
    if (is(align_x, "center")) {
      offset_x = (av.width - width) / 2;
    } else if (is(align_x, "right")) {
      offset_x = av.width - width;
    } else {
      return refuse(L, index, "alignX must be left, center or right");
    }
  }
  if (align_y && !is(align_y, "top")) {
    if (is(align_y, "center")) {
      offset_y = (av.height - height) / 2;
    } else if (is(align_y, "bottom")) {
      offset_y = av.height - height;
    } else {
      return refuse(L, index, "alignY must be top, center or bottom");
    }
  }
  double lay_x = num_or(lay, "x", 0), lay_y = num_or(lay, "y", 0);
  double x, y;
  const cJSON *with = quorl_ui_member(lay, "alignWith");
  // The other component's top left corner replaces the available box, so the alignX and alignY
  // offsets do not apply here, while the layout's own x and y still shift the result.
  if (with) {
    if (!cJSON_IsString(with)) return refuse(L, index, "alignWith must name a component");
    if (!reference(L, index, "alignWith", with, depth, &found)) return 0;
    Box other = box_of(L->components[found]);
    x = other.x + lay_x;
    y = other.y + lay_y;
  } else {
    x = av.x + lay_x + offset_x;
    y = av.y + lay_y + offset_y;
  }

  // Placement against named components, then stretches to the available box's far edges.
  double gap = num_or(lay, "gap", 0);
  // gap serves both axes unless gapX or gapY overrides it.
  double gap_x = num_or(lay, "gapX", gap), gap_y = num_or(lay, "gapY", gap);
  if (!std::isfinite(gap_x) || !std::isfinite(gap_y) || gap_x < 0 || gap_y < 0) {
    return refuse(L, index, "gap, gapX and gapY must be 0 or more");
  }
  const cJSON *below = quorl_ui_member(lay, "below");
  const cJSON *right_of = quorl_ui_member(lay, "rightOf");
  const cJSON *left_of = quorl_ui_member(lay, "leftOf");
  const cJSON *above = quorl_ui_member(lay, "above");
  const cJSON *before = quorl_ui_member(lay, "before");
  // The relation types are checked before the references are followed, so a malformed one is
  // refused without laying out others.
  if (below && !cJSON_IsString(below)) return refuse(L, index, "below must name a component");
  for (const cJSON *side : {right_of, left_of, above, before}) {
    if (side && !cJSON_IsString(side)) {
      return refuse(L, index, "rightOf, before, leftOf and above must name a component");
    }
  }
  // Replaces the y found above. A component at y 10 with height 20 and a gap of 5 puts this one at
  // 35, plus the layout's y.
  if (below) {
    if (!reference(L, index, "below", below, depth, &found)) return 0;
    Box other = box_of(L->components[found]);
    y = other.y + other.height + gap_y + lay_y;
  }
  if (right_of) {
    if (!reference(L, index, "rightOf", right_of, depth, &found)) return 0;
    Box other = box_of(L->components[found]);
    x = other.x + other.width + gap_x + lay_x;
  }
  // Places the right edge a gap away from the named component, so it needs the width settled
  // above. It comes after rightOf and overrides its x.
  if (before) {
    if (!reference(L, index, "before", before, depth, &found)) return 0;
    x = box_of(L->components[found]).x - gap_x - width + lay_x;
  }
  // Sets the width, not the position: the left edge stays and the right edge ends a gap before the
  // named component. With x 10, the other at 110 and a gap of 8 the width is 92. It therefore has
  // to follow the steps that set x.
  if (left_of) {
    if (!reference(L, index, "leftOf", left_of, depth, &found)) return 0;
    width = box_of(L->components[found]).x - gap_x - x;
  }
  // The same for the height, after below has settled y.
  if (above) {
    if (!reference(L, index, "above", above, depth, &found)) return 0;
    height = box_of(L->components[found]).y - gap_y - y;
  }

  if (with || below || right_of || before || left_of || above) {
    // A stretched width was the full available one, which would overrun once x has moved. It now
    // reaches from x to the far edge: x 120 in a box 300 wide from 0 leaves 180. With leftOf the
    // far edge is already fixed.
    if (is(lay_width, "stretch") && !left_of && (with || right_of)) width = av.x + av.width - x;
    if (is(lay_height, "stretch") && !above && (with || below)) height = av.y + av.height - y;
    // The relations can replace sizes after the first clamp, so the limits are applied again; a
    // negative width from leftOf rises to the minimum.
    width = clamp_width(width);
    height = clamp_height(height);
  }
  *b = Box{x, y, width, height};
  return 1;
}

// Step 14: the final box, written into the component.
__attribute__((noinline)) int finish(QuorlUiLayout *L, size_t index, const Box &b) {
  // Components without a layout object pass through here as well, so a missing width or height is
  // refused at this point.
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) ||
      !std::isfinite(b.height) || b.width < 1 || b.height < 1) {
    char size[120];
    quorl_message_plain(size, sizeof size, "size %gx%g is not at least 1x1", b.width, b.height);
    return refuse(L, index, size);
  }
  // The tolerance absorbs rounding in sums such as x + width at the far edges; the near edges have
  // none, so a tiny negative x is refused.
  if (b.x < 0 || b.y < 0 || b.x + b.width > L->width + kRightEdgeTolerance ||
      b.y + b.height > L->height + kRightEdgeTolerance) {
    char box[160];
    quorl_message_plain(box, sizeof box, "box %g,%g %gx%g leaves the %gx%g document", b.x, b.y,
                        b.width, b.height, L->width, L->height);
    return refuse(L, index, box);
  }
  cJSON *c = L->components[index];
  if (!qu_put_number(c, "x", b.x) || !qu_put_number(c, "y", b.y) ||
      !qu_put_number(c, "width", b.width) || !qu_put_number(c, "height", b.height)) {
    return out_of_memory(L);
  }
  // This ends the life of the layout object that relations read, so it has to come after the last
  // use of it. The component is left as a plain box.
  qu_drop(c, "layout");
  // Set last, so a component whose members could not be written does not count as done.
  L->state[index] = 2;
  return 1;
}

int lay_out(QuorlUiLayout *L, size_t index, int depth) {
  if (L->state[index] == 2) return 1;
  // Reaching a component that is still in progress means the chain of relations has led back to
  // it.
  if (L->state[index] == 1) {
    return refuse(L, index,
                  "its layout refers to itself through relativeTo, alignWith, below, above, "
                  "leftOf, rightOf or before");
  }
  if (depth > QUORL_UI_LAYOUT_DEPTH_MAX) return refuse_depth(L, index);
  // Marked before the relations are followed; otherwise a cycle would run on to the depth limit
  // and get the wrong message.
  L->state[index] = 1;
  const cJSON *c = L->components[index];
  // A missing position means 0,0, but width and height have no default and must come from the
  // component or its layout.
  Box b{num_or(c, "x", 0), num_or(c, "y", 0), quorl_ui_num(c, "width"),
        quorl_ui_num(c, "height")};
  const cJSON *lay = quorl_ui_member(c, "layout");
  if (lay && !relations(L, index, lay, &b, depth)) return 0;
  return finish(L, index, b);
}

bool name_less(const QuorlUiLayoutName &a, const QuorlUiLayoutName &b) {
  int order = std::strcmp(a.name, b.name);
  // Equal names fall back to the index, giving a fixed order; std::sort alone does not keep equal
  // entries in place.
  return order != 0 ? order < 0 : a.index < b.index;
}

}  // namespace

// Overwrites L without freeing, so one still in use must go through end first. L keeps pointers to
// the component nodes and their name strings, so the tree has to outlive it. Returns 0 when
// components is not an array or memory runs out; an empty array succeeds without tables.
int quorl_ui_layout_begin(QuorlUiLayout *L, cJSON *components, double width, double height,
                          QuorlTextRasterHook raster) {
  *L = QuorlUiLayout{};
  L->width = width;
  L->height = height;
  L->raster = raster;
  if (!cJSON_IsArray(components)) return 0;
  size_t count = 0;
  for (cJSON *c = components->child; c; c = c->next) count++;
  uint64_t bytes = 0;
  // L was zeroed above, so after a failure anywhere in this chain end can free the tables made so
  // far and null for the rest. calloc starts the states at 0, untouched.
  if (count > 0 && (!quorl_size_mul(count, sizeof(cJSON *), &bytes) ||
                    !(L->components = static_cast<cJSON **>(std::malloc(bytes))) ||
                    !(L->state = static_cast<uint8_t *>(std::calloc(count, 1))) ||
                    !quorl_size_mul(count, sizeof(QuorlUiLayoutName), &bytes) ||
                    !(L->by_name = static_cast<QuorlUiLayoutName *>(std::malloc(bytes))))) {
    quorl_ui_layout_end(L);
    return 0;
  }
  L->count = count;
  size_t i = 0;
  for (cJSON *c = components->child; c; c = c->next, i++) {
    L->components[i] = c;
    const char *name = quorl_ui_str(c, "name");
    // Components without a name stay out of this table and cannot be the target of a relation.
    if (name) L->by_name[L->named++] = QuorlUiLayoutName{name, static_cast<int32_t>(i)};
  }
  // locate relies on this order for its binary search and for finding duplicates side by side.
  if (L->named > 1) std::sort(L->by_name, L->by_name + L->named, name_less);
  return 1;
}

// With the count at 0, a later quorl_ui_layout on L refuses whatever index it is given; a second
// end frees null pointers.
void quorl_ui_layout_end(QuorlUiLayout *L) {
  std::free(L->components);
  std::free(L->by_name);
  std::free(L->state);
  L->components = nullptr;
  L->by_name = nullptr;
  L->state = nullptr;
  L->count = L->named = 0;
}

int32_t quorl_ui_layout_locate(const QuorlUiLayout *L, const char *name) {
  if (!name) return -1;
  // The first entry of that name (a lower bound), then the next one must bear another name.
  const QuorlUiLayoutName *begin = L->by_name;
  const QuorlUiLayoutName *end = begin + L->named;
  const QuorlUiLayoutName *first =
      std::lower_bound(begin, end, name, [](const QuorlUiLayoutName &entry, const char *n) {
        return std::strcmp(entry.name, n) < 0;
      });
  if (first == end || std::strcmp(first->name, name) != 0) return -1;
  // A name borne twice is refused rather than resolved to the first, since the relation would be
  // ambiguous.
  if (first + 1 != end && std::strcmp(first[1].name, name) == 0) return -1;
  return first->index;
}

int quorl_ui_layout(QuorlUiLayout *L, size_t index) {
  L->message[0] = 0;
  // An index out of range returns 0 with an empty message.
  if (index >= L->count) return 0;
  // The depth starts at 1 for the component itself, so a chain may hold QUORL_UI_LAYOUT_DEPTH_MAX
  // components, this one included.
  return lay_out(L, index, 1);
}

void quorl_ui_layout_paragraph_measures(const QuorlUiParagraphMeasures *measures) {
  // The struct is copied, so the caller's may go away; the functions it points to must stay valid.
  // Null removes both hooks.
  g_paragraph = measures ? *measures : QuorlUiParagraphMeasures{};
}

void quorl_ui_layout_revision_hook(QuorlRevisionHook hook) {
  // Revisions from two different hooks cannot be compared, so entries made under the old one are
  // dropped. Installing the same hook again keeps the cache.
  if (hook != g_revision) cache_clear();
  g_revision = hook;
}
