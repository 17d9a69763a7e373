// The display family: `display.text` and `display.image` hand a text or an image asset and a
// logical point to the host's callbacks. Coordinates must fit a signed 32-bit integer; an image
// asset may name folders but never leaves the package's store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

constexpr size_t ENGINE_DISPLAY_FUNCTIONS = 2;  // display.text, display.image

// A plain record the host fills and owns. Each callback returns nonzero on success.
struct EngineDisplay {
  void *user;  // handed first to both callbacks
  // Draws UTF-8 text (bytes, length; not NUL-checked) at logical x, y.
  int (*text)(void *user, const char *bytes, size_t length, int64_t x, int64_t y);
  // Loads and draws the asset named by bytes[0..length) at logical x, y.
  int (*image)(void *user, const char *bytes, size_t length, int64_t x, int64_t y);
};

// Fills out[0..2) with display.text and display.image, the record as their user data: 2; 0 when
// either argument is null or a callback is missing.
size_t engine_display_functions(EngineDisplay *display, QuorlHostFunction *out);
