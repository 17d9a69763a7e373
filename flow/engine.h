// The engine API: a host describes a flow with an EngineConfig, compiles or loads it once into a
// shared EngineProgram, makes EngineInstances from it with its own callbacks bound, and runs one
// instance per event (dispatch with named inputs, then advance, signal and read). Every call is
// synchronous; messages are "CODE: sentence", the flow language's pass through with their paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

// What to compile: only read during the call that takes it.
struct EngineConfig {
  const char *source;                 // the flow document text
  uint64_t source_length;             // bytes of source
  const QuorlHostFunction *functions;  // may be null only with function_count 0
  uint64_t function_count;            // at most 256
  const char *const *events;          // allowed events (null entries skipped); null: no event check
  uint64_t event_count;
};

// The engine's own status numbers (not the runner's).
enum : uint32_t {
  ENGINE_STATUS_DONE = 0,           // the last dispatch's run ended
  ENGINE_STATUS_SLEEPING = 1,       // the run sleeps in a wait step; engine_advance moves it on
  ENGINE_STATUS_WAITING_EVENT = 2,  // the run waits for an event; engine_signal delivers it
  ENGINE_STATUS_NONE = 3,           // no instance, no completed dispatch, or failed or cancelled
};

constexpr size_t ENGINE_MAX_INPUTS = 256;      // a dispatch sets at most every variable once
constexpr double ENGINE_ADVANCE_MAX = 10.0;    // seconds one engine_advance may pass

// One named input of a dispatch; the value is copied into the run.
struct EngineInput {
  const char *name;
  QuorlValue value;
};

struct EngineProgram;   // one reference to a compiled flow program
struct EngineInstance;  // a runner with its busy and completed-dispatch flags
struct EngineSnapshot;  // a flow snapshot and the completed-dispatch flag captured with it

// Every err is a 256-byte buffer (may be null), emptied on entry by the calls that can fail.

// --- Programs ---------------------------------------------------------------------------------

// Compiles config's source (artifact null) or loads the artifact against a registry prepared
// from config's functions, then checks every awaited event against config's events when given.
// Null with "E_CONFIG", "E_LIMIT", "E_MEMORY", "E_EVENT" or the flow language's message.
EngineProgram *engine_program_open(const EngineConfig *config, const void *artifact,
                                   size_t artifact_length, char *err);
EngineProgram *engine_program_compile(const EngineConfig *config, char *err);
// As open from an artifact; a null artifact or length 0: "E_CONFIG: missing flow artifact".
EngineProgram *engine_program_load(const EngineConfig *config, const void *artifact,
                                   size_t length, char *err);

// The program's flow artifact, released with engine_program_pack_free; null (with the packer's
// message) on failure and for a null program.
uint8_t *engine_program_pack(const EngineProgram *program, size_t *length, char *err);
void engine_program_pack_free(uint8_t *bytes);

// Releases the flow program reference and the record; null is ignored.
void engine_program_free(EngineProgram *program);

// --- Instances --------------------------------------------------------------------------------

// An idle instance of the program with no completed dispatch. With functions, they are bound to
// the program's registry by name (each matched contract must be identical); without, host calls
// reach the callbacks the program was compiled with. Null with the message on failure.
EngineInstance *engine_instance_create(EngineProgram *program, const QuorlHostFunction *functions,
                                       size_t count, char *err);

// Compiles config and makes an instance of it without bindings; null with the message.
EngineInstance *engine_init(const EngineConfig *config, char *err);

// One fresh run: reset, set the inputs in order, run. String inputs are copied first, so they may
// point into this instance (values read with engine_read after the last run). 1 when the run
// ended, sleeps or waits for an event; else 0 with "E_STATE", "E_INPUT", "E_MEMORY", a variable
// refusal or the run's error, and no completed dispatch counts.
int engine_dispatch(EngineInstance *instance, const EngineInput *inputs, size_t count, char *err);

// ENGINE_STATUS_* of the instance (NONE for null or without a completed dispatch).
uint32_t engine_status(const EngineInstance *instance);

// Passes 0..10 seconds of a sleeping run; 1 (nothing done) when the run does not sleep. 0 with
// "E_STATE: no suspended script", "E_INPUT: seconds must be 0..10" or the run's error.
int engine_advance(EngineInstance *instance, double seconds, char *err);

// Delivers an event to a run that waits for one (another name than the awaited one is dropped);
// 1 (nothing done) when the run does not wait. 0 with "E_STATE: no suspended script" or the
// run's error.
int engine_signal(EngineInstance *instance, const char *event, char *err);

// The awaited event's name while the run waits for one after a completed dispatch; else null.
const char *engine_waiting_event(const EngineInstance *instance);

// Cancels a run that is ready, sleeping or waiting for an event: 1; 0 for null, busy or another
// state.
int engine_cancel(EngineInstance *instance);

// Copies a variable's value after a completed dispatch. A string points into the instance until
// it next runs, is restored or shut down. 0 with "E_STATE: no completed engine dispatch" or the
// variable refusal.
int engine_read(EngineInstance *instance, const char *name, QuorlValue *out, char *err);

// Frees the instance: 1 (also for null); 0 and nothing freed while it is busy.
int engine_shutdown(EngineInstance *instance);

// --- Snapshots --------------------------------------------------------------------------------

// An empty snapshot for the instance's program; null for a null or busy instance or no memory.
EngineSnapshot *engine_snapshot_create(EngineInstance *instance);
// Captures the instance's state and completed-dispatch flag: 1; 0 for null or busy or failure.
int engine_snapshot_capture(EngineSnapshot *snapshot, EngineInstance *instance);
// Puts a captured state and flag back: 1; 0 for null or busy or failure.
int engine_snapshot_restore(EngineInstance *instance, const EngineSnapshot *snapshot);
// The memory the snapshot holds, its own record included; 0 for null.
size_t engine_snapshot_bytes(const EngineSnapshot *snapshot);
void engine_snapshot_free(EngineSnapshot *snapshot);
