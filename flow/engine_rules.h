// The engine rules API: a host describes a rule pack with an EngineConfig (source, host functions,
// allowed events), compiles or loads it into a shared EngineRulesProgram, makes
// EngineRulesInstances with its own callbacks bound, fires events into them and reads or sets
// facts. Messages are "CODE: sentence"; those of the rule packs and flows pass through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/engine.h"
#include "flow/quorl_value.h"

struct EngineRulesProgram;   // one reference to a compiled rule pack
struct EngineRulesInstance;  // a rule-pack instance with its busy flag
struct QuorlRulesSnapshot;   // handed out directly (flow/quorl_rules_instance.h)

// Every err is a 256-byte buffer (may be null), emptied on entry by the calls that can fail.

// --- Programs ---------------------------------------------------------------------------------

// Compiles config's source (artifact null) or loads the artifact against a registry prepared
// from config's functions, then checks every rule event against config's events when given.
// Null with "E_CONFIG", "E_LIMIT", "E_MEMORY", "E_EVENT" or the rule pack's message.
EngineRulesProgram *engine_rules_program_open(const EngineConfig *config, const void *artifact,
                                              size_t artifact_length, char *err);
EngineRulesProgram *engine_rules_program_compile(const EngineConfig *config, char *err);
// As open from an artifact; a null artifact or length 0: "E_CONFIG: missing rules artifact".
EngineRulesProgram *engine_rules_program_load(const EngineConfig *config, const void *artifact,
                                              size_t length, char *err);

// The pack's artifact, released with engine_rules_pack_free; null for a null program or with the
// packer's message.
uint8_t *engine_rules_program_pack(const EngineRulesProgram *program, size_t *size, char *err);

// Releases the pack reference and the record; null is ignored.
void engine_rules_program_free(EngineRulesProgram *program);

// --- Instances --------------------------------------------------------------------------------

// An instance with its facts at their initial values. With functions, they are bound to the
// pack's registry by name; without, host calls reach the callbacks the pack was compiled with.
// Null with "E_LIMIT", "E_CONFIG: invalid rules binding", "E_MEMORY" or the binding's message.
EngineRulesInstance *engine_rules_instance_create(EngineRulesProgram *program,
                                                  const QuorlHostFunction *functions, size_t count,
                                                  char *err);

// Compiles (or loads) config and makes an instance without functions; null with the message.
EngineRulesInstance *engine_rules_init(const EngineConfig *config, char *err);
EngineRulesInstance *engine_rules_load(const EngineConfig *config, const void *artifact, size_t length,
                                       char *err);

// The instance's pack as an artifact; null with "E_STATE: rules missing" or the packer's message.
uint8_t *engine_rules_pack(const EngineRulesInstance *instance, size_t *size, char *err);
void engine_rules_pack_free(uint8_t *bytes);

// Fires event with arg_count arguments: 1, or 0 with "E_STATE: rules missing or busy",
// "E_INPUT: ..." or the rule pack's message. The instance stays usable after a failure.
int engine_rules_fire(EngineRulesInstance *instance, const char *event, const QuorlValue *args,
                      size_t arg_count, char *err);

// As fire, with the caller's instance-field values (exactly the pack's count), read and written
// back; strings handed back point into the instance until the rule that wrote them runs again.
int engine_rules_fire_for(EngineRulesInstance *instance, const char *event, QuorlValue *values,
                          size_t count, const QuorlValue *args, size_t arg_count, char *err);

// The fact's current value (allowed during a fire): 1; 0 with "E_STATE: rules missing" or the
// rule pack's "E_NAME /facts: <name>".
int engine_rules_read(EngineRulesInstance *instance, const char *fact, QuorlValue *out, char *err);

// Sets a fact: 1; 0 with "E_STATE: rules missing or busy" or the rule pack's refusal.
int engine_rules_set(EngineRulesInstance *instance, const char *fact, const QuorlValue *value, char *err);

// Every fact back to its initial value: 1; 0 for null or busy.
int engine_rules_reset(EngineRulesInstance *instance);

// Frees the instance: 1 (also for null); 0 and nothing freed while it is busy.
int engine_rules_shutdown(EngineRulesInstance *instance);

// The pack's instance fields; for a null instance 0, null, 2 (int64) and 0.
uint32_t engine_rules_instance_count(const EngineRulesInstance *instance);
const char *engine_rules_instance_name(const EngineRulesInstance *instance, size_t index);
uint32_t engine_rules_instance_type(const EngineRulesInstance *instance, size_t index);
int engine_rules_instance_initial(const EngineRulesInstance *instance, size_t index, QuorlValue *out);

// --- Snapshots --------------------------------------------------------------------------------

// A snapshot of the facts now; null for a null or busy instance or a failure.
QuorlRulesSnapshot *engine_rules_snapshot_create(EngineRulesInstance *instance);
// 1 only for an idle instance whose capture succeeds.
int engine_rules_snapshot_capture(QuorlRulesSnapshot *snapshot, EngineRulesInstance *instance);
// 0 for a null or busy instance; otherwise the restore's result.
int engine_rules_snapshot_restore(EngineRulesInstance *instance, const QuorlRulesSnapshot *snapshot);
void engine_rules_snapshot_free(QuorlRulesSnapshot *snapshot);
