// Layout relations: turns each component's "layout" object (reference box, insets, stretch or
// measured content sizes, alignment, placement beside named components, minimum and maximum
// sizes) into plain "x", "y", "width" and "height", and checks every final box against the
// document. Referenced components are laid out first; cycles and chains deeper than
// QUORL_UI_LAYOUT_DEPTH_MAX are refused. Content sizes come from the text raster hook (single
// lines) and the installed paragraph measures; single-line measures are kept in a bounded cache
// while a text revision hook is installed. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/quorl_image.h"
#include "text/ynk_text_design.h"

struct cJSON;

// Draws one line of text art in a design into a new picture (*out); nonzero on success. No
// context argument; the text service provides one.
typedef int (*QuorlTextRasterHook)(const char *text, const char *font_key,
                                   const YNKTextDesign *design, QuorlImage *out);
// The text revision: changes whenever fonts, the text configuration or the locale change.
typedef uint64_t (*QuorlRevisionHook)(void);

constexpr size_t QUORL_UI_LAYOUT_MESSAGE = 200;  // bytes of the layout's refusal buffer
// Relations one component's layout may chain through (A below B below C ... counts each link).
// Each level costs one layout frame of a few hundred bytes, so this stays far inside any stack.
constexpr int QUORL_UI_LAYOUT_DEPTH_MAX = 256;
constexpr size_t QUORL_UI_MEASURE_CACHE_SLOTS = 1024;  // single-line measures kept
constexpr size_t QUORL_UI_MEASURE_CACHE_WAYS = 4;      // slots one key may take, oldest replaced
constexpr size_t QUORL_UI_MEASURE_KEY_MAX = 4096;      // longer text + design keys are not kept
static_assert(QUORL_UI_MEASURE_CACHE_SLOTS % QUORL_UI_MEASURE_CACHE_WAYS == 0);

// The paragraph measures of a text component with a "paragraph" object, installed by the
// paragraph bridge. Each answers 1 with a size in points, 0 when it cannot measure.
struct QuorlUiParagraphMeasures {
  // The content height (insets included) of the component's paragraph laid out at width.
  int (*content)(const cJSON *component, double *height, double width);
  // The narrowest width keeping the paragraph's height at the available width.
  int (*natural_width)(const cJSON *component, double *width, double available);
};

// One named component: the name (owned by the component) and its index.
struct QuorlUiLayoutName {
  const char *name;
  int32_t index;
};

// What the resolver hands the layout: built by quorl_ui_layout_begin, released by
// quorl_ui_layout_end.
struct QuorlUiLayout {
  cJSON **components;          // the component objects by index (owned by the document)
  size_t count;
  QuorlUiLayoutName *by_name;  // named components sorted by name, then index
  size_t named;
  double width, height;        // the document's size in points
  QuorlTextRasterHook raster;  // null: a single line's "content" size is refused
  uint8_t *state;              // per component: 0 not started, 1 in progress, 2 done
  char message[QUORL_UI_LAYOUT_MESSAGE];
};

// Prepares a context over the document's "components" array. 0 when it is not an array or
// memory runs out (the context is then empty and quorl_ui_layout_end is still safe).
int quorl_ui_layout_begin(QuorlUiLayout *layout, cJSON *components, double width, double height,
                          QuorlTextRasterHook raster);
void quorl_ui_layout_end(QuorlUiLayout *layout);

// The index of the one component bearing name, or -1 when none or more than one bear it.
int32_t quorl_ui_layout_locate(const QuorlUiLayout *layout, const char *name);

// Lays out component index (and, first, every component its relations name) and writes its box.
// 0 with "component %d%s%s%s: %s" in layout->message; a refusal met while laying out a named
// component keeps that component's message. Memory running out may leave the message empty.
int quorl_ui_layout(QuorlUiLayout *layout, size_t index);

// Installs the paragraph measures (copied; null removes them).
void quorl_ui_layout_paragraph_measures(const QuorlUiParagraphMeasures *measures);

// Installs the text revision hook the measure cache keys on. Without one nothing is cached; a
// hook different from the installed one empties the cache.
void quorl_ui_layout_revision_hook(QuorlRevisionHook hook);
