// What the scene benchmarks share: the document every load reads, whatever the name, and the
// common part of a picture backend table (path A) whose pictures are drawn nowhere.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "ui_scene/engine_ui.h"

inline std::string g_document;

inline char *bench_load(void *, const char *, size_t *length) {
  char *bytes = static_cast<char *>(malloc(g_document.size() + 1));
  memcpy(bytes, g_document.c_str(), g_document.size() + 1);
  *length = g_document.size();
  return bytes;
}

inline void bench_release(void *, uint64_t) {}
inline int bench_draw(void *, uint64_t, const EngineUiPlacement *) { return 1; }

// Load, release, draw picture and transforms set; each bench sets its own raster and adopt.
inline EngineUiBackend bench_picture_table() {
  EngineUiBackend table = {};
  table.load = bench_load;
  table.release = bench_release;
  table.draw_picture = bench_draw;
  table.transforms = 1;
  return table;
}
