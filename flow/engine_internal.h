// The engine's records, shared with its sibling modules (the program cache, the rules API) and
// with tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/engine.h"
#include "flow/quorl_flow.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_flow_vars.h"
#include "flow/quorl_registry.h"

struct EngineProgram {
  QuorlFlowProgram *flow;  // one reference, owned
};

struct EngineInstance {
  QuorlFlowRunner *runner;  // owned; holds its program and bindings
  uint32_t busy;            // set while a dispatch, advance or signal runs
  uint32_t completed;       // set by a successful dispatch; cleared by every dispatch begun
  char *scratch;            // copies of a dispatch's string inputs, grown and kept; or null
  size_t scratch_capacity;  // bytes of scratch
};

struct EngineSnapshot {
  QuorlFlowSnapshot *flow;  // owned; holds a reference to the program
  uint32_t completed;       // the instance's completed-dispatch flag at capture
};

struct EngineProgramCacheEntry {
  EngineProgram *program;  // owned by the cache
  uint8_t key[32];         // SHA-256 of source, function contracts and events
  uint64_t stamp;          // the use clock at the last hit or insertion
};

struct EngineProgramCache {
  EngineProgramCacheEntry *entries;  // capacity of them; 0..count-1 in use, in order of filling
  uint64_t capacity;                 // 1..256
  uint64_t count;
  uint64_t compiled;                 // successful misses
  uint64_t clock;                    // incremented on every hit and insertion
};

// The registry an instance runs with: none when no functions are given, else the functions bound
// to the program's frozen registry (or prepared on their own when it has none). 0 with the
// registry's message on a refusal. *out is one reference the caller releases.
int engine_bind_functions(QuorlHostRegistry *compiled, const QuorlHostFunction *functions, size_t count,
                          QuorlHostRegistry **out, char *err);

// A flow variable's slot (its index in the program's variables), so a caller that reads one
// variable often resolves its name once; -1 for a null instance or a name the flow lacks.
int32_t engine_variable_slot(const EngineInstance *instance, const char *name);

// engine_read by slot: the same refusals ("E_STATE: no completed engine dispatch", the unknown
// variable's) without the name lookup.
int engine_read_slot(EngineInstance *instance, int32_t slot, QuorlValue *out, char *err);
