// The resolver: turns an authoring UI document (themes, a palette with colour and value
// references, a style catalog, per-component states, templates, controls, slider bindings and
// layout relations) into a plain document for one static state, printed as compact JSON. The
// steps run in a fixed order on the resolver's own parsed copy; the input is never changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "documents/quorl_ui_layout.h"

// The state a document is resolved for, filled by the caller.
struct QuorlUiState {
  int32_t component;  // index of the component whose state is asked for; -1: every component
  const char *state;  // state name; null means "normal"
  double width;       // points; above 0 replaces the document's width
  double height;      // points; above 0 replaces the document's height
};

// Resolves document[0..length) (1 byte to 1 MiB, no NUL) for state (null: the document's
// "preview", else {-1, "normal", 0, 0}), measuring "content" sizes with raster (may be null; a
// single line's "content" size is then refused). Returns a newly allocated NUL-terminated JSON
// text (freed with free) with err cleared, or null with the failing step's message in err (256
// bytes, may be null), else "Invalid static state or layout; animation time/from are unsupported".
char *quorl_ui_resolve(const char *document, size_t length, const QuorlUiState *state,
                       QuorlTextRasterHook raster, char *err);
