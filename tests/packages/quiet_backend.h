// A scene backend that serves no documents and makes no pictures (picture draws succeed), for
// the package tests, fuzzers and benchmarks that run flows and scenes without a screen. Callers
// set the slots they need (load, context, adopt, transforms) on the table it gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui_scene/engine_ui.h"

namespace quiet {

inline char *no_document(void *, const char *, size_t *) { return nullptr; }
inline int no_raster(const char *, const char *, const YNKTextDesign *, QuorlImage *) { return 0; }
inline uint64_t no_adopt(void *, QuorlImage *) { return 0; }
inline void no_release(void *, uint64_t) {}
inline int no_draw(void *, uint64_t, const EngineUiPlacement *) { return 1; }

// load, text_raster, adopt, release and draw_picture set to the above; every other slot empty.
inline EngineUiBackend backend() {
  EngineUiBackend table = {};
  table.load = no_document;
  table.text_raster = no_raster;
  table.adopt = no_adopt;
  table.release = no_release;
  table.draw_picture = no_draw;
  return table;
}

}  // namespace quiet
