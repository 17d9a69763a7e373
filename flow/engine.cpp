// The engine API over the flow compiler, artifact loader and runner: programs opened from source
// or artifact with an event check, instances with bound callbacks, one fresh run per dispatch,
// and busy flags that refuse re-entry from host callbacks.
#include "flow/engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "flow/engine_internal.h"
#include "flow/quorl_flow_artifact.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_registry.h"

// Runs compiled flows behind a small state machine. A config becomes a program, from source or a
// packed artifact, and each instance made from the program owns a runner that executes it. A
// dispatch resets the runner, stores the inputs and runs until the flow finishes or suspends;
// after that the instance can be advanced, signalled and read. Two flags on the instance guard
// this order: busy is up while the runner executes, and completed records that the last dispatch
// succeeded. Snapshots save the runner's state together with completed.
static_assert(ENGINE_MAX_INPUTS == QUORL_FLOW_MAX_VARIABLES, "an input names a distinct variable");
static_assert(ENGINE_ADVANCE_MAX == QUORL_FLOW_TICK_MAX, "one advance is one runner tick");

namespace {

void clear(char *err) {
  if (err) err[0] = '\0';
}

int say(char *err, const char *text) {
  // Callers return this result as their own failure, so it relies on quorl_message_plain returning
  // 0. The "%s" keeps a percent sign in text from being read as a format.
  return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", text);
}

// Every name the program awaits must be one of the non-null entries of events.
int check_events(const QuorlFlowProgram *flow, const EngineConfig *config, char *err) {
  for (size_t i = 0;; i++) {
    // The program's event names are walked by index until a null marks the end, so a program that
    // awaits nothing passes at once.
    const char *name = quorl_flow_program_event(flow, i);
    if (!name) return 1;
    bool known = false;
    for (uint64_t k = 0; k < config->event_count && !known; k++) {
      known = config->events[k] && std::strcmp(config->events[k], name) == 0;
    }
    if (!known) {
      return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "E_EVENT: Unknown event: %.200s", name);
    }
  }
}

// The run's outcome: DONE, WAITING and WAITING_EVENT succeed; otherwise the runner's text.
int run_outcome(EngineInstance *instance, uint32_t status, char *err) {
  // Callers raise busy and then run the flow as an argument of this call, so the flag covers the
  // whole run, host callbacks included. It drops before the status is judged, so a failed run does
  // not leave the instance locked.
  instance->busy = 0;
  if (status == QUORL_FLOW_DONE || status == QUORL_FLOW_WAITING ||
      status == QUORL_FLOW_WAITING_EVENT) {
    return 1;
  }
  return say(err, quorl_flow_error(instance->runner));
}

// A string input whose bytes may be read: at most 4096 of them, present unless there are none.
// Any other string is handed on as it is, for the runner to refuse.
bool readable_string(const QuorlValue &v) {
  return v.type == QUORL_TYPE_STRING && v.length <= QUORL_VALUE_STRING_MAX && (v.length == 0 || v.payload.string);
}

// Copies the dispatch's readable string inputs into the instance's scratch and points values[]
// at the copies (other inputs are copied as they are), so that an input read from this instance
// with engine_read survives the reset and the other inputs' stores. 0 when no memory.
int take_inputs(EngineInstance *instance, const EngineInput *inputs, size_t count, QuorlValue *values) {
  size_t need = 0;
  for (size_t i = 0; i < count; i++) {
    // One extra byte per string holds its terminator: "ab" and "" together need 3 + 1 = 4 bytes.
    // The per-string limit and the caller's limit on count keep the sum small.
    if (readable_string(inputs[i].value)) need += static_cast<size_t>(inputs[i].value.length) + 1;
  }
  if (need > instance->scratch_capacity) {
    // The old contents are not needed, so a fresh block replaces the buffer instead of a realloc.
    // If the allocation fails, the old buffer and its capacity stay valid. The buffer never
    // shrinks, so later dispatches of the same size reuse it.
    char *grown = static_cast<char *>(std::malloc(need));
    if (!grown) return 0;
    std::free(instance->scratch);
    instance->scratch = grown;
    instance->scratch_capacity = need;
  }
  size_t offset = 0;
  for (size_t i = 0; i < count; i++) {
    values[i] = inputs[i].value;
    // A string that is too long, or has a length but no bytes, keeps its original pointer and is
    // never read here.
    if (!readable_string(values[i])) continue;
    char *to = instance->scratch + offset;
    size_t length = static_cast<size_t>(values[i].length);
    if (length) std::memcpy(to, values[i].payload.string, length);
    to[length] = '\0';
    values[i].payload.string = to;
    offset += length + 1;
  }
  return 1;
}

// An idle instance whose last dispatch completed.
bool idle_after_dispatch(const EngineInstance *instance) {
  return instance && !instance->busy && instance->completed;
}

}  // namespace

// --- Programs ---------------------------------------------------------------------------------

EngineProgram *engine_program_open(const EngineConfig *config, const void *artifact,
                                   size_t artifact_length, char *err) {
  clear(err);
  if (!config) {
    say(err, "E_CONFIG: invalid engine configuration");
    return nullptr;
  }
  // The count is checked before it is narrowed to size_t for the registry.
  if (!engine_functions_fit(config->function_count, err)) return nullptr;
  // A non-null artifact decides the route, and the config's source is then ignored. An artifact of
  // length 0 is refused, with no falling back to the source.
  const bool source_ok = artifact ? artifact_length > 0 : config->source && config->source_length > 0;
  if (!source_ok || (!config->functions && config->function_count > 0) ||
      (!config->events && config->event_count > 0)) {
    say(err, "E_CONFIG: invalid engine configuration");
    return nullptr;
  }
  EngineProgram *program = static_cast<EngineProgram *>(std::calloc(1, sizeof(EngineProgram)));
  if (!program) {
    say(err, "E_MEMORY: engine allocation");
    return nullptr;
  }
  QuorlHostRegistry *registry = quorl_host_registry_prepare(
      config->functions, static_cast<size_t>(config->function_count), err);
  if (!registry) {
    std::free(program);
    return nullptr;
  }
  program->flow = artifact ? quorl_flow_load(artifact, artifact_length, registry, err)
                           : quorl_flow_compile(config->source,
                                                static_cast<size_t>(config->source_length),
                                                registry, err);
  quorl_host_registry_free(registry);  // the flow program holds its own reference
  // A null events list switches the event check off. When the list is given, one unknown name
  // discards the whole program, and err already holds the reason from the step that failed.
  if (!program->flow || (config->events && !check_events(program->flow, config, err))) {
    engine_program_free(program);
    return nullptr;
  }
  return program;
}

EngineProgram *engine_program_compile(const EngineConfig *config, char *err) {
  return engine_program_open(config, nullptr, 0, err);
}

EngineProgram *engine_program_load(const EngineConfig *config, const void *artifact, size_t length,
                                   char *err) {
  clear(err);
  // Without this check a null artifact would make engine_program_open compile the config's source,
  // so a failed read of an artifact could pass as a successful load.
  if (!artifact || length == 0) {
    say(err, "E_CONFIG: missing flow artifact");
    return nullptr;
  }
  return engine_program_open(config, artifact, length, err);
}

uint8_t *engine_program_pack(const EngineProgram *program, size_t *length, char *err) {
  clear(err);
  if (!program) return nullptr;
  return quorl_flow_pack(program->flow, length, err);
}

// Takes back the bytes returned by engine_program_pack, through the flow library's own release
// function.
void engine_program_pack_free(uint8_t *bytes) { quorl_flow_pack_free(bytes); }

void engine_program_free(EngineProgram *program) {
  if (!program) return;
  quorl_flow_program_free(program->flow);
  std::free(program);
}

// --- Instances --------------------------------------------------------------------------------

int engine_bind_functions(QuorlHostRegistry *compiled, const QuorlHostFunction *functions, size_t count,
                          QuorlHostRegistry **out, char *err) {
  *out = nullptr;
  // Having nothing to bind is a success with *out left null, so callers must test the return value
  // and not *out. The runner is then created without extra bindings.
  if (!functions || count == 0) return 1;
  *out = compiled ? quorl_host_registry_bind(compiled, functions, count, err)
                  : quorl_host_registry_prepare(functions, count, err);
  return *out != nullptr;
}

EngineInstance *engine_instance_create(EngineProgram *program, const QuorlHostFunction *functions,
                                       size_t count, char *err) {
  clear(err);
  if (!engine_functions_fit(count, err)) return nullptr;
  if (!program || (!functions && count > 0)) {
    say(err, "E_CONFIG: invalid engine binding");
    return nullptr;
  }
  QuorlHostRegistry *bindings = nullptr;
  // Binding comes first because nothing else has been allocated yet, so a failure here has nothing
  // to undo.
  if (!engine_bind_functions(quorl_flow_program_registry(program->flow), functions, count, &bindings, err))
    return nullptr;
  EngineInstance *instance = static_cast<EngineInstance *>(std::calloc(1, sizeof(EngineInstance)));
  if (!instance) {
    quorl_host_registry_free(bindings);
    say(err, "E_MEMORY: engine allocation");
    return nullptr;
  }
  instance->runner = quorl_flow_runner_create_with_host(program->flow, bindings, err);
  quorl_host_registry_free(bindings);  // the runner holds its own reference
  if (!instance->runner) {
    std::free(instance);
    return nullptr;
  }
  return instance;
}

EngineInstance *engine_init(const EngineConfig *config, char *err) {
  EngineProgram *program = engine_program_open(config, nullptr, 0, err);
  if (!program) return nullptr;
  EngineInstance *instance = engine_instance_create(program, nullptr, 0, err);
  // The program is released whether or not the instance was created, so the caller has only the
  // instance to shut down.
  engine_program_free(program);  // the runner keeps the flow program
  return instance;
}

int engine_dispatch(EngineInstance *instance, const EngineInput *inputs, size_t count, char *err) {
  clear(err);
  // A refusal for busy comes before any field is changed, so a host callback that dispatches again
  // does not disturb the run in progress.
  if (!instance || instance->busy) return say(err, "E_STATE: engine missing or busy");
  // From here on a failure leaves completed at 0, even for a bad input list that never reached the
  // runner. Reads, advances and signals are then refused until a dispatch succeeds.
  instance->completed = 0;
  // The count must be bounded before take_inputs, which fills the fixed array values.
  if (count > ENGINE_MAX_INPUTS || (!inputs && count > 0)) {
    return say(err, "E_INPUT: invalid input list");
  }
  for (size_t i = 0; i < count; i++) {
    if (!inputs[i].name) return say(err, "E_INPUT: missing input name");
    // Each name is compared with those before it, which have already passed the null check. With
    // duplicates refused, the result cannot depend on which of two inputs is stored last.
    for (size_t k = 0; k < i; k++) {
      if (std::strcmp(inputs[k].name, inputs[i].name) == 0) {
        return say(err, "E_INPUT: duplicate input");
      }
    }
  }
  QuorlValue values[ENGINE_MAX_INPUTS];
  if (!take_inputs(instance, inputs, count, values)) return say(err, "E_MEMORY: engine allocation");
  instance->busy = 1;
  // The reset must come before the stores, or it would act on the new inputs. If a store is
  // refused, the earlier ones stay in the runner, but completed is still 0 and the next dispatch
  // resets again.
  quorl_flow_reset(instance->runner);
  for (size_t i = 0; i < count; i++) {
    if (!quorl_flow_set(instance->runner, inputs[i].name, &values[i], err)) {
      instance->busy = 0;
      return 0;
    }
  }
  // A flow that suspends counts as a success too, so completed means that the dispatch ran without
  // error, not that the flow reached its end. engine_status tells the two apart.
  if (!run_outcome(instance, quorl_flow_run(instance->runner), err)) return 0;
  instance->completed = 1;
  return 1;
}

uint32_t engine_status(const EngineInstance *instance) {
  if (!instance || !instance->completed) return ENGINE_STATUS_NONE;
  switch (quorl_flow_status(instance->runner)) {
    case QUORL_FLOW_DONE: return ENGINE_STATUS_DONE;
    case QUORL_FLOW_WAITING: return ENGINE_STATUS_SLEEPING;
    case QUORL_FLOW_WAITING_EVENT: return ENGINE_STATUS_WAITING_EVENT;
    // An advance or signal that fails leaves completed set, so the runner can be in some other
    // state here; it is reported as no status.
    default: return ENGINE_STATUS_NONE;
  }
}

int engine_advance(EngineInstance *instance, double seconds, char *err) {
  clear(err);
  if (!idle_after_dispatch(instance)) return say(err, "E_STATE: no suspended script");
  // NaN fails both comparisons, so the negated form refuses it too. Both ends of the range are
  // accepted.
  if (!(seconds >= 0.0 && seconds <= ENGINE_ADVANCE_MAX)) {
    return say(err, "E_INPUT: seconds must be 0..10");
  }
  // A flow that is finished or awaits an event is not ticked and the call still succeeds, so a
  // host can advance on each frame without checking the status first.
  if (quorl_flow_status(instance->runner) != QUORL_FLOW_WAITING) return 1;
  instance->busy = 1;
  return run_outcome(instance, quorl_flow_tick(instance->runner, seconds), err);
}

int engine_signal(EngineInstance *instance, const char *event, char *err) {
  clear(err);
  if (!idle_after_dispatch(instance) || !event) return say(err, "E_STATE: no suspended script");
  // A signal sent while no event is awaited is dropped with success; it is not kept for a later
  // wait. Whether the name matches the awaited event is left to the runner.
  if (quorl_flow_status(instance->runner) != QUORL_FLOW_WAITING_EVENT) return 1;
  instance->busy = 1;
  return run_outcome(instance, quorl_flow_event(instance->runner, event), err);
}

const char *engine_waiting_event(const EngineInstance *instance) {
  if (!instance || !instance->completed) return nullptr;
  return quorl_flow_waiting_event(instance->runner);
}

int engine_cancel(EngineInstance *instance) {
  if (!instance || instance->busy) return 0;
  // No completed dispatch is required, and the completed flag is left as it was. The result is the
  // runner's own.
  return quorl_flow_cancel(instance->runner);
}

int engine_read(EngineInstance *instance, const char *name, QuorlValue *out, char *err) {
  clear(err);
  if (!idle_after_dispatch(instance)) return say(err, "E_STATE: no completed engine dispatch");
  return quorl_flow_read(instance->runner, name, out, err);
}

int32_t engine_variable_slot(const EngineInstance *instance, const char *name) {
  if (!instance || !name) return -1;
  // Slots come from the program and not from a run, so they can be looked up before the first
  // dispatch and reused with engine_read_slot, which spares a name lookup on each read.
  return quorl_flow_program_find(instance->runner->program, name);
}

int engine_read_slot(EngineInstance *instance, int32_t slot, QuorlValue *out, char *err) {
  clear(err);
  if (!idle_after_dispatch(instance)) return say(err, "E_STATE: no completed engine dispatch");
  // A slot of -1 from engine_variable_slot can be passed straight in: it becomes SIZE_MAX, and the
  // runner reports the error.
  size_t index = slot < 0 ? SIZE_MAX : static_cast<size_t>(slot);  // past the end: unknown variable
  return quorl_flow_read_at(instance->runner, index, out, err);
}

int engine_shutdown(EngineInstance *instance) {
  if (!instance) return 1;
  // A callback cannot free the runner that is calling it. On 0 nothing has been released, and the
  // caller still owns the instance and must shut it down later.
  if (instance->busy) return 0;
  quorl_flow_runner_free(instance->runner);
  std::free(instance->scratch);
  std::free(instance);
  return 1;
}

// --- Snapshots --------------------------------------------------------------------------------

EngineSnapshot *engine_snapshot_create(EngineInstance *instance) {
  if (!instance || instance->busy) return nullptr;
  // The zeroed record starts with completed at 0, and creation does not copy the instance's flag;
  // engine_snapshot_capture does that. One snapshot can be captured into repeatedly.
  EngineSnapshot *snapshot = static_cast<EngineSnapshot *>(std::calloc(1, sizeof(EngineSnapshot)));
  if (!snapshot) return nullptr;
  snapshot->flow = quorl_flow_snapshot_create(instance->runner);
  if (!snapshot->flow) {
    std::free(snapshot);
    return nullptr;
  }
  return snapshot;
}

int engine_snapshot_capture(EngineSnapshot *snapshot, EngineInstance *instance) {
  if (!snapshot || !instance || instance->busy) return 0;
  if (!quorl_flow_snapshot_capture(snapshot->flow, instance->runner)) return 0;
  // Copied only after the flow state was captured, so a failed capture does not pair a new flag
  // with older state.
  snapshot->completed = instance->completed;
  return 1;
}

int engine_snapshot_restore(EngineInstance *instance, const EngineSnapshot *snapshot) {
  if (!instance || instance->busy || !snapshot) return 0;
  if (!quorl_flow_snapshot_restore(instance->runner, snapshot->flow)) return 0;
  // The flag travels with the runner's state: restoring a capture made before any successful
  // dispatch makes reads fail again, even if the instance has completed one since.
  instance->completed = snapshot->completed;
  return 1;
}

size_t engine_snapshot_bytes(const EngineSnapshot *snapshot) {
  if (!snapshot) return 0;
  // Counts the wrapper as well as the flow's own snapshot.
  return quorl_flow_snapshot_bytes(snapshot->flow) + sizeof(EngineSnapshot);
}

void engine_snapshot_free(EngineSnapshot *snapshot) {
  if (!snapshot) return;
  quorl_flow_snapshot_free(snapshot->flow);
  std::free(snapshot);
}
