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

// --- fields

// Frees the fields whose instances are gone; a gone focused field takes the focus with it.
void engine_ui_host_prune_fields(EngineUiHost *host) {
  for (int i = 0; i < ENGINE_UI_HOST_FIELDS; i++) {
    EngineUiHostField *field = &host->fields[i];
    if (!field->model || engine_ui_exists(host->scene, field->instance)) continue;
    if (host->focused == field->instance) host->focused = 0;
    if (host->dragged == field->instance) host->dragged = 0;
    quorl_textfield_free(field->model);
    free(field->placeholder);
    *field = {};
    field->preferred_x = NAN;
  }
}

// The focus follows the instance's field, or goes when it has none.
void engine_ui_host_focus(EngineUiHost *host, EngineUiHandle instance) {
  EngineUiHandle next = 0;
  for (int i = 0; i < ENGINE_UI_HOST_FIELDS && instance; i++) {
    if (host->fields[i].model && host->fields[i].instance == instance) next = instance;
  }
  host->focused = next;
}

// --- pointer

// --- pinned

// --- routing

// No route is kept until routing is built.
void engine_ui_detach(uint64_t) {}
