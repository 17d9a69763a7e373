// Rule-pack artifacts: the packer writes declarations and embeds each rule's flow artifact; the
// loader reads them through the container's checked reader, loads each embedded flow with its own
// checks, and then re-checks what the compiler guarantees: identifiers, distinct names, no
// shadowing, and every rule's flow declaring the facts, the instance fields and its parameters in
// that order with their types and starting values, and never waiting.
#include "flow/quorl_rules_artifact.h"

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_artifact.h"
#include "flow/quorl_flow_artifact.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_rules_internal.h"

namespace {

// One name (a string reference into 65 bytes) and a type 1..4.
int read_declaration(QuorlReader *r, char *name, uint32_t *type, const char *unknown_type) {
  if (!quorl_read_string_into(r, name, QUORL_RULES_NAME_MAX + 1)) return 0;
  uint32_t t = quorl_read_u32(r);
  // A failed read shows only in the reader's flag, so the flag is tested before t is judged.
  // Otherwise a truncated artifact could be reported as an unknown type.
  if (r->failed) return 0;
  if (t < QUORL_TYPE_BOOL || t > QUORL_TYPE_NUMBER) return quorl_reader_fail(r, unknown_type);
  *type = t;
  return 1;
}

// Each name is read straight into its slot in the program, and fact_count rises only once that
// name has passed. The duplicate search therefore sees the earlier facts and not the slot being
// filled: at i = 2 the count is still 2, so slots 0 and 1 are searched.
int read_facts(QuorlReader *r, QuorlRulesProgram *p, uint32_t expected) {
  uint32_t count = quorl_read_u32(r);
  if (r->failed) return 0;
  // Equality with the header also bounds the loop. The loader has already held the header's count
  // to QUORL_RULES_MAX_FACTS, so i stays inside fact_names and fact_types.
  if (count != expected) return quorl_reader_fail(r, "fact count disagrees with the header");
  for (uint32_t i = 0; i < count; i++) {
    if (!read_declaration(r, p->fact_names[i], &p->fact_types[i], "a fact with no type this build knows")) return 0;
    if (!quorl_rules_is_identifier(p->fact_names[i])) return quorl_reader_fail(r, "a fact whose name is not an identifier");
    if (quorl_rules_program_find_fact(p, p->fact_names[i]) >= 0) return quorl_reader_fail(r, "a fact declared twice");
    p->fact_count = i + 1;
  }
  return 1;
}

// Runs after read_facts, because the shadowing test needs the complete list of facts. As with
// facts, instance_count rises one field at a time so that a field is not taken for its own
// duplicate.
int read_instance(QuorlReader *r, QuorlRulesProgram *p, uint32_t expected) {
  uint32_t count = quorl_read_u32(r);
  if (r->failed) return 0;
  if (count != expected) return quorl_reader_fail(r, "instance field count disagrees with the header");
  for (uint32_t i = 0; i < count; i++) {
    char *name = p->instance_names[i];
    if (!read_declaration(r, name, &p->instance_types[i], "an instance field with no type this build knows")) return 0;
    if (!quorl_rules_is_identifier(name)) return quorl_reader_fail(r, "an instance field whose name is not an identifier");
    if (quorl_rules_program_find_fact(p, name) >= 0) return quorl_reader_fail(r, "an instance field that shadows a fact");
    if (quorl_rules_program_find_instance(p, name) >= 0) return quorl_reader_fail(r, "an instance field declared twice");
    p->instance_count = i + 1;
  }
  return 1;
}

// Fills one rule slot in place and needs the pack's facts and instance fields to be read already,
// for the shadowing test. The flow is loaded last, so when this returns 0 the slot holds no flow
// and the caller can leave it uncounted.
int read_rule(QuorlReader *r, QuorlRulesProgram *p, QuorlRule *rule, QuorlHostRegistry *registry) {
  if (!quorl_read_string_into(r, rule->event, sizeof rule->event)) return 0;
  if (!quorl_rules_is_identifier(rule->event)) return quorl_reader_fail(r, "a rule whose event is not an identifier");
  uint32_t count = quorl_read_u32(r);
  if (r->failed) return 0;
  // Parameter counts are not in the header, so this is where the count is bounded before it
  // indexes parameter_names, which has room for 8.
  if (count > QUORL_RULES_MAX_PARAMETERS) return quorl_reader_fail(r, "a rule with more parameters than this build allows");
  for (uint32_t i = 0; i < count; i++) {
    char *name = rule->parameter_names[i];
    if (!read_declaration(r, name, &rule->parameter_types[i], "a parameter with no type this build knows")) return 0;
    if (!quorl_rules_is_identifier(name)) return quorl_reader_fail(r, "a parameter whose name is not an identifier");
    if (quorl_rules_program_find_fact(p, name) >= 0 || quorl_rules_program_find_instance(p, name) >= 0) {
      return quorl_reader_fail(r, "a parameter that shadows a fact or an instance field");
    }
    // Compares with the parameters before this one: parameter 0 with none, parameter 2 with 0 and
    // 1.
    for (uint32_t k = 0; k < i; k++) {
      if (std::strcmp(rule->parameter_names[k], name) == 0) return quorl_reader_fail(r, "a parameter declared twice");
    }
    rule->parameter_count = i + 1;
  }
  uint32_t length = quorl_read_u32(r);
  const uint8_t *bytes = quorl_read_bytes(r, length);
  if (!bytes) return 0;
  // The embedded flow is loaded against the same registry as the pack and writes its message into
  // the reader's own err buffer.
  rule->flow = quorl_flow_load(bytes, length, registry, r->err);
  if (!rule->flow) {
    r->failed = 1;  // the flow loader's message stands as it wrote it
    return 0;
  }
  return 1;
}

bool same_value(const QuorlValue &a, const QuorlValue &b) {
  if (a.type != b.type || a.length != b.length) return false;
  switch (a.type) {
    case QUORL_TYPE_BOOL: return a.payload.boolean == b.payload.boolean;
    case QUORL_TYPE_INT64: return a.payload.int64 == b.payload.int64;
    // Numbers are compared byte for byte, which is stricter than ==: 0.0 and -0.0 count as
    // different starting values.
    case QUORL_TYPE_NUMBER: return std::memcmp(&a.payload.number, &b.payload.number, sizeof(double)) == 0;
    // Strings land here. Lengths are already known to be equal, and at length 0 neither pointer is
    // read.
    default: return a.length == 0 || std::memcmp(a.payload.string, b.payload.string, a.length) == 0;
  }
}

// Variable v of the rule's flow is declared with this name and type, starting from initial.
const char *variable_problem(const QuorlFlowProgram *flow, uint32_t v, const char *name, uint32_t type,
                             const QuorlValue &initial) {
  // v must be below the flow's variable_count. check_rule_flows ensures that by comparing the
  // totals before its first call.
  if (std::strcmp(flow->names[v], name) != 0 || flow->variables[v].type != type) {
    return "a rule whose flow does not declare the pack's variables in order";
  }
  if (!same_value(flow->initial[v], initial)) return "a rule whose flow starts from other values than the pack's";
  return nullptr;
}

// What the compiler builds every rule's flow as: the facts, the instance fields and the rule's
// parameters (starting at false, 0 or the empty string) and nothing else, and no wait of any kind.
int check_rule_flows(QuorlReader *r, const QuorlRulesProgram *p) {
  for (uint32_t i = 0; i < p->rule_count; i++) {
    const QuorlRule *rule = &p->rules[i];
    const QuorlFlowProgram *flow = rule->flow;
    // Firing a rule writes and reads flow variables by index, without looking at names, so the
    // layout must match exactly. With 2 facts, 1 instance field and 1 parameter, the flow must
    // have 4 variables: facts at 0 and 1, the field at 2, the parameter at 3.
    if (flow->variable_count != p->fact_count + p->instance_count + rule->parameter_count) {
      return quorl_reader_fail(r, "a rule whose flow does not declare the pack's variables in order");
    }
    const char *problem = nullptr;
    uint32_t v = 0;
    // v runs on through all three loops, while k restarts for each group. The first problem found
    // stops the current loop and keeps the later ones from starting, so it is the one reported.
    for (uint32_t k = 0; !problem && k < p->fact_count; k++, v++) {
      problem = variable_problem(flow, v, p->fact_names[k], p->fact_types[k], p->fact_initial[k]);
    }
    for (uint32_t k = 0; !problem && k < p->instance_count; k++, v++) {
      problem = variable_problem(flow, v, p->instance_names[k], p->instance_types[k], p->instance_initial[k]);
    }
    for (uint32_t k = 0; !problem && k < rule->parameter_count; k++, v++) {
      QuorlValue zero = {};
      zero.type = rule->parameter_types[k];
      if (zero.type == QUORL_TYPE_STRING) zero.payload.string = "";
      problem = variable_problem(flow, v, rule->parameter_names[k], rule->parameter_types[k], zero);
    }
    if (problem) return quorl_reader_fail(r, problem);
    // A fire runs each answering rule once and treats any result other than QUORL_FLOW_DONE as an
    // error, so a flow with a wait step is refused at load.
    for (uint32_t k = 0; k < flow->instruction_count; k++) {
      uint32_t kind = flow->instructions[k].kind;
      if (kind == QUORL_STEP_WAIT || kind == QUORL_STEP_WAIT_EVENT) return quorl_reader_fail(r, "a rule whose flow waits");
    }
  }
  return 1;
}

// Indexed by the problem number quorl_rules_program_settle reports, so the order of these texts
// must stay in step with its numbers.
const char *const settle_problems[] = {
    "a fact the rules do not declare",
    "a fact whose type the rules disagree with",
    "an instance field the rules do not declare",
    "an instance field whose type the rules disagree with",
};

int read_pack(QuorlReader *r, QuorlRulesProgram *p, const uint32_t counts[3], QuorlHostRegistry *registry) {
  // The header gives facts, rules, instance fields, but the body holds facts, instance fields,
  // rules. That is why counts[2] is used here, before counts[1].
  if (!read_facts(r, p, counts[0]) || !read_instance(r, p, counts[2])) return 0;
  uint32_t rules = quorl_read_u32(r);
  if (r->failed) return 0;
  if (rules != counts[1]) return quorl_reader_fail(r, "rule count disagrees with the header");
  for (uint32_t i = 0; i < rules; i++) {
    if (!read_rule(r, p, &p->rules[i], registry)) return 0;
    // Raised after each complete rule, so if a later one fails, rule_count covers just the rules
    // whose flows were loaded.
    p->rule_count = i + 1;
  }
  int problem = 0;
  uint32_t index = 0;
  // The declarations read above carry names and types but no starting values. Settling comes
  // before check_rule_flows because that check compares each flow with the pack's initial values.
  if (!quorl_rules_program_settle(p, &problem, &index)) return quorl_reader_fail(r, settle_problems[problem]);
  return check_rule_flows(r, p);
}

}  // namespace

// Writes the fields in exactly the order read_pack and read_rule take them, each count ahead of
// its items. A change to the order or width of a field here needs the same change in the reader.
uint8_t *quorl_rules_program_pack(const QuorlRulesProgram *program, size_t *size, char *err) {
  if (err) err[0] = 0;
  if (!program || !size) return nullptr;
  const QuorlRulesProgram *p = program;
  QuorlPacker packer;
  std::memset(&packer, 0, sizeof packer);
  // Set after the memset, which would otherwise clear it.
  packer.kind = QUORL_ARTIFACT_RULES;
  quorl_pack_u32(&packer, p->fact_count);
  for (uint32_t i = 0; i < p->fact_count; i++) {
    quorl_pack_string_ref(&packer, p->fact_names[i], std::strlen(p->fact_names[i]));
    quorl_pack_u32(&packer, p->fact_types[i]);
  }
  quorl_pack_u32(&packer, p->instance_count);
  for (uint32_t i = 0; i < p->instance_count; i++) {
    quorl_pack_string_ref(&packer, p->instance_names[i], std::strlen(p->instance_names[i]));
    quorl_pack_u32(&packer, p->instance_types[i]);
  }
  quorl_pack_u32(&packer, p->rule_count);
  for (uint32_t i = 0; i < p->rule_count; i++) {
    const QuorlRule *rule = &p->rules[i];
    quorl_pack_string_ref(&packer, rule->event, std::strlen(rule->event));
    quorl_pack_u32(&packer, rule->parameter_count);
    for (uint32_t k = 0; k < rule->parameter_count; k++) {
      quorl_pack_string_ref(&packer, rule->parameter_names[k], std::strlen(rule->parameter_names[k]));
      quorl_pack_u32(&packer, rule->parameter_types[k]);
    }
    size_t flow_size = 0;
    // err is handed down so that the flow packer's own message reaches the caller. The unfinished
    // packer is released before returning.
    uint8_t *flow = quorl_flow_pack(rule->flow, &flow_size, err);
    if (!flow) {
      quorl_packer_free(&packer);
      return nullptr;
    }
    quorl_pack_u32(&packer, static_cast<uint32_t>(flow_size));  // a flow artifact is at most 8 MiB
    quorl_pack_bytes(&packer, flow, flow_size);
    quorl_flow_pack_free(flow);
  }
  // The three counts go in as facts, rules, instance fields, the order in which the loader finds
  // them in counts[0], counts[1] and counts[2]. This is the one packer call whose result is
  // tested, so a pack that does not fit is reported here.
  uint8_t *artifact = quorl_packer_finish(&packer, p->fact_count, p->rule_count, p->instance_count, size);
  quorl_packer_free(&packer);
  if (!artifact) quorl_message_cut(err, "%s %s: %s", "E_ARTIFACT", "/", "a rule pack that will not fit an artifact");
  return artifact;
}

void quorl_rules_pack_free(uint8_t *artifact) { std::free(artifact); }

// Works from the outside in: open the container, bound the header's counts, allocate the program,
// then let read_pack fill and check it. The program is handed out only after the whole body has
// passed.
QuorlRulesProgram *quorl_rules_program_load(const void *data, size_t size, QuorlHostRegistry *registry,
                                            char *err) {
  if (err) err[0] = 0;
  QuorlReader reader;
  uint32_t counts[3];
  if (!quorl_reader_open(&reader, data, size, counts, QUORL_ARTIFACT_RULES, err)) return nullptr;
  // Facts and instance fields may be absent, but at least one rule is required. Checking the
  // limits before any declaration is read keeps the fixed arrays from being overrun: 32 facts
  // pass, 33 are refused.
  if (counts[0] > QUORL_RULES_MAX_FACTS || counts[1] < 1 || counts[1] > QUORL_RULES_MAX_RULES ||
      counts[2] > QUORL_RULES_MAX_INSTANCE) {
    quorl_reader_fail(&reader, "artifact larger than this build allows");
    return nullptr;
  }
  QuorlRulesProgram *p = quorl_rules_program_allocate();
  if (!p) {
    quorl_reader_fail(&reader, "out of memory for a rule pack");
    return nullptr;
  }
  if (!read_pack(&reader, p, counts, registry)) {
    // The program may be partly filled here. Its counts cover the facts, fields and rules accepted
    // before the failure.
    quorl_rules_program_destroy(p);
    return nullptr;
  }
  return p;
}
