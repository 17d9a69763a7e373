// The text-art design JSON reader: one object of at most 1 MiB, a version and a preset, then
// members that override the preset in document order, checked against density-dependent limits.
#pragma once

#include <cstddef>

#include "text/ynk_text_design.h"

constexpr size_t YNK_TEXT_DESIGN_JSON_MAX = 1048576;  // 1 MiB: largest design text

// Parses json[0..length) (no NUL needed) for the given pixel density into *out. On failure
// returns 0, leaves *out untouched and, when err is given with a size above 0, writes one
// "%s: %s" message of a key path and a problem cut to the buffer (cleared on entry).
int ynk_text_design_parse(const char *json, size_t length, YNKTextDesign *out, char *err,
                          size_t err_size, double density);
