// The pause family: one flag the flow sets and the host reads.
#include "packages/engine_pause.h"

#include "flow/engine_functions.h"

namespace {

// A flow's write and read of one flag come through host-call callbacks, which find the record
// through the call's user data. The exported functions give the host the same field, so both sides
// share one state and the last write wins.
EnginePause *context(QuorlHostCall *call) { return static_cast<EnginePause *>(quorl_host_user_data(call)); }

int pause_set(QuorlHostCall *call) {
  int value = quorl_host_arg_bool(call, 0) ? 1 : 0;
  context(call)->held = value;
  return quorl_host_return_bool(call, 1);
}

int pause_held(QuorlHostCall *call) { return quorl_host_return_bool(call, context(call)->held ? 1 : 0); }

const QuorlHostFunction ENTRIES[] = {
    {"pause.set", "Hold or release the simulation clock", 1, {"value"}, {QUORL_TYPE_BOOL}, QUORL_TYPE_BOOL,
     QUORL_EFFECT_WRITES, pause_set},
    {"pause.held", "Whether the simulation clock is being held", 0, {}, {}, QUORL_TYPE_BOOL, QUORL_EFFECT_READS,
     pause_held},
};
static_assert(sizeof(ENTRIES) / sizeof(ENTRIES[0]) == ENGINE_PAUSE_FUNCTIONS, "one entry per function");

}  // namespace

// The record is handed over as the entries' user data and dereferenced without a null check in
// each callback, so it must outlive every use of the descriptors written here.
size_t engine_pause_functions(EnginePause *pause, QuorlHostFunction *out) {
  if (!pause || !out) return 0;
  return engine_functions_bind(out, ENTRIES, ENGINE_PAUSE_FUNCTIONS, pause);
}

int engine_pause_held(EnginePause *pause) { return pause && pause->held ? 1 : 0; }

// Clears the flag only; a later pause.set from the flow can hold again.
void engine_pause_release(EnginePause *pause) {
  if (pause) pause->held = 0;
}
