// The records behind rule packs, rule-pack instances and their snapshots, for the rule modules
// (compiler, artifact, instances) and their tests. Everyone else uses flow/quorl_rules.h and
// flow/quorl_rules_instance.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_flow.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_rules.h"
#include "flow/quorl_value.h"

static_assert(QUORL_RULES_NAME_MAX == QUORL_FLOW_NAME_MAX, "facts and parameters are flow variables");
static_assert(QUORL_RULES_MAX_FACTS + QUORL_RULES_MAX_INSTANCE + QUORL_RULES_MAX_PARAMETERS <=
                  QUORL_FLOW_MAX_VARIABLES,
              "every rule's variables fit one flow");

struct QuorlRule {
  char event[QUORL_RULES_NAME_MAX + 1];                                    // the "on" name
  QuorlFlowProgram *flow;                                                   // one reference
  char parameter_names[QUORL_RULES_MAX_PARAMETERS][QUORL_RULES_NAME_MAX + 1];
  uint32_t parameter_types[QUORL_RULES_MAX_PARAMETERS];                     // QUORL_TYPE_*
  uint32_t parameter_count;
};

struct QuorlRulesProgram {
  uint32_t references;  // 1 after compile or load
  char fact_names[QUORL_RULES_MAX_FACTS][QUORL_RULES_NAME_MAX + 1];
  uint32_t fact_types[QUORL_RULES_MAX_FACTS];
  QuorlValue fact_initial[QUORL_RULES_MAX_FACTS];  // strings point into rules[0].flow
  char instance_names[QUORL_RULES_MAX_INSTANCE][QUORL_RULES_NAME_MAX + 1];
  uint32_t instance_types[QUORL_RULES_MAX_INSTANCE];
  QuorlValue instance_initial[QUORL_RULES_MAX_INSTANCE];  // strings point into rules[0].flow
  uint32_t instance_count;
  uint32_t fact_count;
  uint32_t rule_count;  // 1..64 once compiled or loaded
  QuorlRule rules[QUORL_RULES_MAX_RULES];
};

// A zeroed program with one reference; null when out of memory.
QuorlRulesProgram *quorl_rules_program_allocate();

// Releases the flows of every rule slot that holds one and frees the record, whatever the count.
void quorl_rules_program_destroy(QuorlRulesProgram *program);

// Index of the fact or instance field with this exact name, or -1 (null name included).
int32_t quorl_rules_program_find_fact(const QuorlRulesProgram *program, const char *name);
int32_t quorl_rules_program_find_instance(const QuorlRulesProgram *program, const char *name);

// 1..64 bytes, each an ASCII letter, a digit, '.', '_' or '-'; null is none.
bool quorl_rules_is_identifier(const char *text);

// The facts' and instance fields' types checked against the first rule's flow and their initial
// values taken from it. 0 with *problem set (0: a fact not declared, 1: a fact of another type,
// 2 and 3 the same for an instance field) and *index the declaration's index.
int quorl_rules_program_settle(QuorlRulesProgram *program, int *problem, uint32_t *index);

// --- Instances --------------------------------------------------------------------------------

// One string fact's own buffer; a string fact always points into it.
struct QuorlRulesRoom {
  char *bytes;
  size_t capacity;  // power of two from 64, or 4097; 0 for a non-string fact
};

struct QuorlRules {
  QuorlRulesProgram *program;                     // one reference
  QuorlValue facts[QUORL_RULES_MAX_FACTS];        // fact_count in use
  QuorlRulesRoom rooms[QUORL_RULES_MAX_FACTS];    // one per string fact
  QuorlFlowRunner *runners[QUORL_RULES_MAX_RULES];  // one per rule, with the instance's bindings
  uint32_t busy;                                  // set while a fire runs
  // Copies of a fire's argument and instance strings, grown and kept. Fires that copy take turns
  // between the two, so instance values left pointing into the last block by a failed fire are
  // read from it while the next copies go into the other.
  char *scratch[2];
  size_t scratch_capacity[2];
  uint32_t scratch_turn;                          // 0 or 1: the block the next copying fire uses
};

struct QuorlRulesSnapshot {
  QuorlRulesProgram *program;                   // one reference
  QuorlValue facts[QUORL_RULES_MAX_FACTS];      // strings point into block
  char *block;                                  // captured strings, each with its NUL
  size_t capacity;                              // bytes of block
};
