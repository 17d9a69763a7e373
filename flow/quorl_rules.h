// Rule packs: typed facts that persist between events, optional instance fields a caller hands in
// and gets back, and up to 64 rules, each answering one event with steps that run to their end.
// Every rule is compiled into an ordinary flow whose variables are the facts, then the instance
// fields, then its parameters. Programs are immutable and reference-counted; one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_registry.h"
#include "flow/quorl_value.h"

constexpr uint32_t QUORL_RULES_MAX_FACTS = 32;       // facts of one pack
constexpr uint32_t QUORL_RULES_MAX_INSTANCE = 32;    // instance fields of one pack
constexpr uint32_t QUORL_RULES_MAX_RULES = 64;       // rules of one pack
constexpr uint32_t QUORL_RULES_MAX_PARAMETERS = 8;   // parameters of one rule
constexpr size_t QUORL_RULES_NAME_MAX = 64;          // pack, fact, field, event and parameter names
constexpr uint32_t QUORL_RULES_REFERENCE_MAX = 4294967295u;  // a new holder is refused at this count

// A compiled rule pack; its fields are in flow/quorl_rules_internal.h.
struct QuorlRulesProgram;

// Compiles a rule-pack document text[0..length) (a bounded JSON object: 65536 bytes, 4096 values,
// depth 16). registry may be null; a given one must be frozen and is held by every rule's flow.
// err (256 bytes, may be null) is emptied; on failure null with one "CODE path: text" message
// (the first bad rule's, in rule order) and nothing left behind. One reference on success.
QuorlRulesProgram *quorl_rules_program_compile(const char *text, size_t length,
                                               QuorlHostRegistry *registry, char *err);

// One more holder: 1; 0 for null or a count already at QUORL_RULES_REFERENCE_MAX.
int quorl_rules_program_retain(QuorlRulesProgram *program);

// Drops one reference; at zero releases every rule's flow program and frees the record. Null is
// ignored.
void quorl_rules_program_free(QuorlRulesProgram *program);

// The index-th distinct event among the rules' "on" names, in rule order; null past the last.
const char *quorl_rules_program_event(const QuorlRulesProgram *program, size_t index);

// Facts and instance fields in declaration order. Names and types answer null or 0 past the end;
// initial copies the field's initial value (a string points into the program): 1, or 0 for a
// null out or an index past the end. Every accessor answers 0 or null for a null program.
uint32_t quorl_rules_program_fact_count(const QuorlRulesProgram *program);
const char *quorl_rules_program_fact_name(const QuorlRulesProgram *program, size_t index);
uint32_t quorl_rules_program_instance_count(const QuorlRulesProgram *program);
const char *quorl_rules_program_instance_name(const QuorlRulesProgram *program, size_t index);
uint32_t quorl_rules_program_instance_type(const QuorlRulesProgram *program, size_t index);
int quorl_rules_program_instance_initial(const QuorlRulesProgram *program, size_t index,
                                         QuorlValue *out);

// The pack's registry (that of the first rule's flow, not retained for the caller), or null.
QuorlHostRegistry *quorl_rules_program_registry(const QuorlRulesProgram *program);
