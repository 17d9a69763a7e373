// The pause family: a flow holds or releases the simulation clock with `pause.set` and reads it
// with `pause.held`; the host reads the flag to hold its clock and may clear it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

constexpr size_t ENGINE_PAUSE_FUNCTIONS = 2;  // pause.set, pause.held

struct EnginePause {
  int32_t held;  // 0 or 1
};

// Fills out[0..2) with pause.set and pause.held, the record as their user data: 2; 0 when either
// argument is null.
size_t engine_pause_functions(EnginePause *pause, QuorlHostFunction *out);

// 1 when the clock is held, else 0 (also for null).
int engine_pause_held(EnginePause *pause);

// Releases the clock; null is ignored.
void engine_pause_release(EnginePause *pause);
