// Named effects: a fixed table of 32 animations ("fade-in", "shake", "breathe", ...) and the
// recipe that turns one into an action program for given seconds, amount, delay and
// repetitions. Recipes speak y downward and negate it into the node. Playing an effect on an
// instance is engine_ui_effect (engine_ui_motion.h).
#pragma once

#include <cstdint>

#include "ui_scene/ynk_action.h"

constexpr int ENGINE_UI_EFFECTS = 32;  // rows of the effects table

// What a caller may give an effect; all zero means the row's defaults.
struct EngineUiEffectParams {
  double seconds;  // 0: the row's default; else 0.05..60
  double amount;   // within +-20; 0 means 1
  double delay;    // 0..60 seconds before the effect starts
  int32_t times;   // -1 (for ever) .. 1000; 0: the row's default
};

int engine_ui_effect_count();                 // 32
const char *engine_ui_effect_name(int index);  // null outside 0..31
const char *engine_ui_effect_kind(int index);  // "entrance", "exit", "attention", "loop"; null outside

// Builds the named effect's program into *out. 0 with the message (the list of names for an
// unknown name, the parameter rule, or "effect NAME does not fit an action program") and *out
// untouched. err may be null.
int engine_ui_effect_program(const char *name, const EngineUiEffectParams *params,
                             YNKActionProgram *out, char *err);
