// Readers the renderer shares with the progress bars and the backdrops.
#pragma once

#include <cjson/cJSON.h>

#include "documents/quorl_ui_render.h"
#include "text/ynk_text_design.h"

// 1 with the four numbers of an array of exactly four numbers in out; 0 otherwise.
int qu_four(const cJSON *value, double out[4]);
// Prints the member and parses it as a text-art design at scale. 1, or 0 with "needs a \"key\",
// a text-art design" for an absent member, else the parser's message (256-byte err).
int qu_design(const cJSON *style, const char *key, double scale, YNKTextDesign *out, char *err);

// The document resolved for the default state as a new text (free with free), or null with the
// resolver's message in err.
char *qu_resolve(const char *text, size_t length, QuorlTextRasterHook raster, char *err);
