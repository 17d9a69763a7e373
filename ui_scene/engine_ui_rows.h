// Rows and fills: rows turn a group of prototype components into one clone set per data row and
// replace the previous clones on every call; fills recolour a component's style with a palette
// token and later put its authored style back. A fill of a token the palette defines edits the
// kept parsed tree in place and leaves printing and resolving to the next flush or draw.
#pragma once

#include <cstdint>

#include "ui_scene/engine_ui.h"

constexpr size_t ENGINE_UI_ROW_NAME = 48;     // bytes of a row's name
constexpr size_t ENGINE_UI_TOKEN_MAX = 63;    // bytes of a palette token
constexpr size_t ENGINE_UI_CLONE_NAME = 127;  // bytes of a clone's name

// A size override of one part of a row: name is the part suffix without its "." ("" for the
// root part); a finite side above 0 (at most 16384) replaces the clone's.
struct EngineUiRowSize {
  const char *name;
  double width, height;
};

// One row of a rows request. pairs: key, value, ... ended by a null key or value. For a part
// with suffix S (without its "."; "" for the root): S gives its text, "S:fill" a palette token
// and "S:hidden" hides it unless the value is "", "0" or "false".
struct EngineUiRow {
  const char *name;  // 1..48 bytes; other rows are skipped
  const char *text;  // the root part's text, or null
  const char *const *pairs;
  double current, maximum;  // applied when progress is nonzero
  int32_t progress;
  const EngineUiRowSize *sizes;
  int32_t size_count;
};

// Replaces the clones of the prototype named prefix with one clone set per row (0 rows removes
// them). 0 with a message and nothing changed on refusal.
int engine_ui_rows(EngineUi *ui, EngineUiHandle handle, const char *prefix,
                   const EngineUiRow rows[], int count, char *err);
// 1 with the top and bottom (document points) of the named boxes of the clones the last rows
// call made, hidden ones skipped; 0 for a null or empty prefix, an unknown handle, no prototype,
// boxes that cannot be built or no clone with a box. Outs may be null.
int engine_ui_rows_extent(EngineUi *ui, EngineUiHandle handle, const char *prefix, double *top,
                          double *bottom);
// Fills a component's style with a palette token (a leading "@" skipped), or with null puts its
// authored look back. 0 with a message and nothing changed on refusal.
int engine_ui_fill(EngineUi *ui, EngineUiHandle handle, const char *name, const char *token,
                   char *err);
