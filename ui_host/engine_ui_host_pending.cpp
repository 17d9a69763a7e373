// The least of the host modules that the frame and the backend call before those modules land:
// each section goes when its module brings the whole behaviour.
#include <cmath>
#include <cstdlib>

#include "ui_host/engine_ui_host_internal.h"

// --- glass

// No glass slot is shown until glass is built: no frame has a glass index.
int32_t engine_ui_host_glass_index(EngineUiHost *host) {
  host->glass_first = 0;
  return -1;
}

void engine_ui_host_glass_pass(EngineUiHost *host, int32_t, int32_t, double, float, float,
                               const QuorlPaintEffect *) {
  host->glass_ready = 0;
}

void engine_ui_host_glass_overlays(EngineUiHost *, int32_t, int32_t, double, float, float,
                                   const QuorlPaintEffect *, EngineUiPaintState *) {}

// --- pinned
