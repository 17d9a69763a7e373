// Services around documents: the scroll design a document may declare, the backdrops drawn
// behind a group, and the geometry and ignored-keys reports (JSON texts).
#pragma once

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "documents/quorl_ui_render.h"

constexpr double QUORL_SCROLL_SIDE = 16384;  // largest scroll position or size, points
constexpr double QUORL_SCROLL_FADE = 4096;   // largest edge fade, points
constexpr int QUORL_BACKDROPS_MAX = 4;       // designs behind one group

struct QuorlScrollDesign {
  int32_t x, y, width, height;
  int32_t horizontal;  // 1 for "horizontal", else 0
  int32_t edge_fade;
};

// 1 with *out filled when the document parses and its "scroll" is valid; 0 with *out untouched.
int quorl_ui_scroll_design(const char *document, size_t length, QuorlScrollDesign *out);
// 1 when the "scroll" member is a valid scroll design (out may be null).
int qu_scroll_design(const cJSON *scroll, QuorlScrollDesign *out);

// Draws the backdrops (a JSON array of at most 4 designs) behind group and writes the result to
// *out, a new picture of the group's size. 1, or 0 with a message ("Invalid group backdrops").
int quorl_ui_apply_backdrops(const QuorlImage *group, const char *backdrops, size_t length, QuorlImage *out,
                             char *err, double scale);

// The geometry report of the document resolved for the default state, as a new JSON text (free
// with free); null with a message.
char *quorl_ui_geometry(const char *document, size_t length, QuorlTextRasterHook raster, char *err);
// The report of component keys the format does not know, as a new JSON text; null with a message.
char *quorl_ui_ignored_keys(const char *document, size_t length, char *err);
