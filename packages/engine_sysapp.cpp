// Family assembly: each family writes at the next free place and says how many it wrote.
#include "packages/engine_sysapp.h"

#include "documents/engine_locale.h"
#include "packages/engine_actor.h"
#include "packages/engine_audio.h"
#include "packages/engine_data.h"
#include "packages/engine_display.h"
#include "packages/engine_element_query.h"
#include "packages/engine_field.h"
#include "packages/engine_model.h"
#include "packages/engine_pause.h"
#include "packages/engine_regions.h"
#include "packages/engine_rulebook.h"
#include "packages/engine_scroll.h"
#include "ui_scene/engine_ui_anchors.h"
#include "ui_scene/engine_ui_animation_functions.h"
#include "ui_scene/engine_ui_document_functions.h"
#include "ui_scene/engine_ui_functions.h"
#include "ui_scene/engine_ui_number_functions.h"

namespace {

// The scene's tables in their order: core, animation, number, document, locale key, anchors.
size_t ui_functions(EngineUi *ui, QuorlHostFunction *out) {
  // The first table starts at out itself; each later one starts after the total so far, so the
  // order of these calls fixes where each function lands.
  size_t n = static_cast<size_t>(engine_ui_functions(ui, out));
  n += static_cast<size_t>(engine_ui_animation_functions(ui, out + n));
  n += static_cast<size_t>(engine_ui_number_functions(ui, out + n));
  n += static_cast<size_t>(engine_ui_document_functions(ui, out + n));
  n += static_cast<size_t>(engine_ui_locale_functions(ui, out + n));
  n += static_cast<size_t>(engine_ui_anchor_functions(ui, out + n));
  return n;
}

}  // namespace

// No capacity is passed in, so out must have room for the functions of every family whose record
// is set.
size_t engine_sysapp_functions(const EngineSysapp *sysapp, QuorlHostFunction *out) {
  if (!sysapp || !out) return 0;
  size_t n = 0;
  // A null record skips its family and leaves no gap. With only pause and regions set, pause fills
  // out[0] and out[1], regions starts at out[2], and the result is 4.
  if (sysapp->display) n += engine_display_functions(sysapp->display, out + n);
  if (sysapp->ui) n += ui_functions(sysapp->ui, out + n);
  // A family that returns 0, as this one does without a clip callback, also takes no place, so the
  // next family writes there instead.
  if (sysapp->scroll) n += engine_scroll_functions(sysapp->scroll, out + n);
  if (sysapp->audio) n += engine_audio_functions(sysapp->audio, out + n);
  if (sysapp->data) n += engine_data_functions(sysapp->data, out + n);
  if (sysapp->actor) n += engine_actor_functions(sysapp->actor, out + n);
  if (sysapp->pause) n += engine_pause_functions(sysapp->pause, out + n);
  if (sysapp->regions) n += engine_regions_functions(sysapp->regions, out + n);
  if (sysapp->element) n += engine_element_query_functions(sysapp->element, out + n);
  if (sysapp->field) n += engine_field_functions(sysapp->field, out + n);
  if (sysapp->model) n += engine_model_functions(sysapp->model, out + n);
  if (sysapp->rulebook) n += engine_rulebook_functions(sysapp->rulebook, out + n);
  if (sysapp->locale) n += engine_locale_functions(sysapp->locale, out + n);
  return n;
}

// Only the actor record brings an event. Without it the result is 0 and out is left untouched, so
// read no more entries than the returned count.
size_t engine_sysapp_events(const EngineSysapp *sysapp, const char **out) {
  if (!sysapp || !out || !sysapp->actor) return 0;
  out[0] = ENGINE_ACTOR_FINISHED;
  return 1;
}
