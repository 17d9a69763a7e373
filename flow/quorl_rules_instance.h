// Rule-pack instances: the current facts of one rule pack and one flow runner per rule. A fire runs,
// in rule order, every rule answering the event, each from the current facts (and the caller's
// instance-field values) plus the event's arguments, and keeps what it leaves. Snapshots copy the
// facts. A busy flag refuses fire, set, reset and free from a host callback during a fire.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_registry.h"
#include "flow/quorl_rules.h"
#include "flow/quorl_value.h"

struct QuorlRules;          // an instance; fields in flow/quorl_rules_internal.h
struct QuorlRulesSnapshot;  // the facts of one instance, holding a reference to its program

// Every err is a 256-byte buffer (may be null), emptied by the calls that can fail, which write
// one "CODE path: text" message.

// An instance of program with its facts at their initial values and one runner per rule bound to
// bindings (a frozen bound registry, or null). Null with "E_PROGRAM", "E_MEMORY" or a runner's
// message. The instance holds its own reference to the program.
QuorlRules *quorl_rules_instance_create(QuorlRulesProgram *program, QuorlHostRegistry *bindings, char *err);

// Compiles (or loads) a pack and makes an instance of it without bindings; null with the message.
QuorlRules *quorl_rules_compile(const char *text, size_t length, QuorlHostRegistry *registry, char *err);
QuorlRules *quorl_rules_load(const void *data, size_t size, QuorlHostRegistry *registry, char *err);

// The instance's pack as an artifact (quorl_rules_program_pack); released with quorl_rules_pack_free.
uint8_t *quorl_rules_pack(const QuorlRules *instance, size_t *size, char *err);

// Releases runners, rooms and the program reference; ignored for null and while busy.
void quorl_rules_free(QuorlRules *instance);

// Every fact back to its initial value; ignored for null and while busy.
void quorl_rules_reset(QuorlRules *instance);

// Fires event without instance fields: 1 (also when no rule answers it), or 0 with the message.
// Rules that completed before a failure keep their changes; the failing rule changes nothing.
// String arguments are copied first, so they may point into this instance or its runners.
int quorl_rules_fire(QuorlRules *instance, const char *event, const QuorlValue *args, size_t arg_count,
                     char *err);

// Fires with the caller's instance-field values (count of them, the pack's count), read before
// and written back after each rule. A string handed back points into the runner of the last rule
// that ran and stays valid until that rule runs again or the instance is freed.
int quorl_rules_fire_for(QuorlRules *instance, const char *event, QuorlValue *values, size_t count,
                         const QuorlValue *args, size_t arg_count, char *err);

// The fact's current value (a string points into the instance until the fact is set, reset,
// restored or fired again): 1; 0 with "E_NAME /facts: <name>". Allowed during a fire.
int quorl_rules_read(QuorlRules *instance, const char *fact, QuorlValue *out, char *err);

// Sets a fact to a copy of value: 1; 0 with "E_NAME", "E_STATE", "E_TYPE" (another type, a bool
// other than 0 or 1, a number that is not finite), "E_STRING" or "E_MEMORY" at "/facts", fact unchanged.
int quorl_rules_set(QuorlRules *instance, const char *fact, const QuorlValue *value, char *err);

// The program's answers for the instance; 0 or null for a null instance or past the end.
const char *quorl_rules_event(const QuorlRules *instance, size_t index);
uint32_t quorl_rules_fact_count(const QuorlRules *instance);
const char *quorl_rules_fact_name(const QuorlRules *instance, size_t index);
uint32_t quorl_rules_instance_count(const QuorlRules *instance);
const char *quorl_rules_instance_name(const QuorlRules *instance, size_t index);
uint32_t quorl_rules_instance_type(const QuorlRules *instance, size_t index);
int quorl_rules_instance_initial(const QuorlRules *instance, size_t index, QuorlValue *out);

// The instance's program (no reference added); null for null.
QuorlRulesProgram *quorl_rules_instance_program(const QuorlRules *instance);

// A snapshot holding the instance's facts now; null for a null or busy instance, a program at its
// reference limit, or no memory.
QuorlRulesSnapshot *quorl_rules_snapshot_create(QuorlRules *instance);

// Copies an idle instance's facts into a snapshot of its program: 1; 0 otherwise or when the
// string block cannot grow (the snapshot then stays as it was).
int quorl_rules_snapshot_capture(QuorlRulesSnapshot *snapshot, QuorlRules *instance);

// Puts the captured facts back into an idle instance of the same program: 1; 0 otherwise or when a
// string room cannot grow (the facts then stay as they were).
int quorl_rules_snapshot_restore(QuorlRules *instance, const QuorlRulesSnapshot *snapshot);

// Releases the program reference and frees the snapshot; null is ignored.
void quorl_rules_snapshot_free(QuorlRulesSnapshot *snapshot);
