// The application services a host offers flows beside the scene: thirteen family contexts that
// the host fills and owns, turned into one list of host-function descriptors in a fixed order, and
// the events those families may raise. A null slot leaves its family out.
#pragma once

#include <cstddef>

#include "flow/quorl_value.h"

struct EngineDisplay;
struct EngineUi;
struct EngineScroll;
struct EngineAudio;
struct EngineData;
struct EngineActorChannel;
struct EnginePause;
struct EngineRegions;
struct EngineElementQuery;
struct EngineField;
struct EngineModel;
struct EngineRulebook;
struct EngineLocale;

constexpr size_t ENGINE_SYSAPP_FUNCTIONS_MAX = 96;  // every slot set, every family whole
constexpr size_t ENGINE_SYSAPP_EVENTS_MAX = 1;      // actor.finished

// The contexts, in the order their families are appended.
struct EngineSysapp {
  EngineDisplay *display;         // display.* (2)
  EngineUi *ui;                   // the scene's ui.* tables (up to 47)
  EngineScroll *scroll;           // ui.scroll.* (7)
  EngineAudio *audio;             // audio.* (5)
  EngineData *data;               // data.* (4)
  EngineActorChannel *actor;      // actor.* (up to 10)
  EnginePause *pause;             // pause.* (2)
  EngineRegions *regions;         // regions.* (2)
  EngineElementQuery *element;    // element.* (4)
  EngineField *field;             // field.* (4)
  EngineModel *model;             // model.show (1)
  EngineRulebook *rulebook;       // rules.* (5)
  EngineLocale *locale;           // locale.* (3)
};

// Appends to out, for each set slot in order, its family's descriptors (a family whose own
// conditions fail writes none): the number written, at most 96 (out must have room for them);
// 0 when either argument is null.
size_t engine_sysapp_functions(const EngineSysapp *sysapp, QuorlHostFunction *out);

// The events the families may raise, for a host's list of allowed events: 1 with "actor.finished"
// in out[0] when the actor slot is set; else 0 (also for null arguments).
size_t engine_sysapp_events(const EngineSysapp *sysapp, const char **out);
