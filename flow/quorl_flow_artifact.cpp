// Flow artifacts: packing a program's variables, instructions and expression records, and loading
// them back with every check the flow compiler makes on what it emits (kinds, variables, forward
// targets, the expression each kind carries and its type, event names) on top of the container's
// and the expression records' own, so a loaded program runs like a compiled one and never loops.
#include "flow/quorl_flow_artifact.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_artifact.h"
#include "flow/quorl_artifact_expression.h"
#include "flow/quorl_expression_internal.h"
#include "flow/quorl_flow_internal.h"

namespace {

// Turns a program into one flat byte record and back. Both directions use the same order:
// variables, then instruction records, then the expression records of those instructions that
// carry one. Packing walks the program through a packer; loading opens a reader, allocates a
// program from the header counts, fills it, measures it and retains the registry last. A failed
// check reports through the reader and returns 0 up the chain, and quorl_flow_load then destroys
// the partial program, so its counts must cover just what is already whole.
bool takes_expression(uint32_t kind) { return kind != QUORL_STEP_JUMP && kind != QUORL_STEP_WAIT_EVENT; }
// An invoke may go without a variable but a set may not, hence the separate test for set in
// read_instruction.
bool assigns(uint32_t kind) { return kind == QUORL_STEP_SET || kind == QUORL_STEP_INVOKE; }
// The kinds whose target must lie ahead; for the others just the upper bound on the target is
// checked.
bool jumps(uint32_t kind) { return kind == QUORL_STEP_IF || kind == QUORL_STEP_JUMP; }

void free_value(QuorlValue *v) {
  if (v->type == QUORL_TYPE_STRING) std::free(const_cast<char *>(v->payload.string));
  std::memset(v, 0, sizeof *v);
}

// One variable into slot i; the variable count grows only once it is whole.
int read_variable(QuorlReader *r, QuorlFlowProgram *p, uint32_t i) {
  if (!quorl_read_string_into(r, p->names[i], sizeof p->names[i])) return 0;
  uint32_t type = quorl_read_u32(r);
  if (r->failed) return 0;
  if (type < QUORL_TYPE_BOOL || type > QUORL_TYPE_NUMBER) return quorl_reader_fail(r, "variable of an unknown type");
  QuorlValue v;
  if (!quorl_read_value(r, &v)) return 0;
  // The tests run in order and the first problem is reported. The duplicate lookup covers slots 0
  // to i-1, since variable_count is still i, so the name just read into slot i does not match
  // itself.
  const char *problem = nullptr;
  if (v.type != type) {
    problem = "variable whose initial value is not its type";
  } else if (!quorl_value_identifier(p->names[i], QUORL_FLOW_NAME_MAX)) {
    problem = "variable whose name is not an identifier";
  } else if (quorl_flow_program_find(p, p->names[i]) >= 0) {
    problem = "variable declared twice";
  } else if (type == QUORL_TYPE_NUMBER && !std::isfinite(v.payload.number)) {
    problem = "variable whose initial number is not finite";
  } else if (type == QUORL_TYPE_STRING && !quorl_json_utf8(v.payload.string, static_cast<size_t>(v.length))) {
    problem = "variable whose initial string is not UTF-8";
  }
  // Until variable_count covers slot i, destroying the program does not free this value, so a
  // refusal has to free it here.
  if (problem) {
    free_value(&v);
    return quorl_reader_fail(r, problem);
  }
  p->variables[i].name = p->names[i];
  p->variables[i].type = type;
  p->initial[i] = v;
  p->variable_count = i + 1;
  return 1;
}

// One instruction record; *ordinal receives its expression ordinal (negative: none).
int read_instruction(QuorlReader *r, QuorlFlowProgram *p, uint32_t i, uint32_t count, uint32_t expressions,
                     int32_t *ordinal) {
  QuorlFlowInstruction *ins = &p->instructions[i];
  int32_t kind = quorl_read_i32(r);
  int32_t variable = quorl_read_i32(r);
  uint32_t target = quorl_read_u32(r);
  int32_t expression = quorl_read_i32(r);
  if (r->failed) return 0;
  if (kind < 0 || static_cast<uint32_t>(kind) >= QUORL_STEP_KIND_COUNT) return quorl_reader_fail(r, "step of an unknown kind");
  // The variables are read in full before the instructions, so variable_count is already final
  // here.
  if (variable >= 0 && static_cast<uint32_t>(variable) >= p->variable_count)
    return quorl_reader_fail(r, "step assigning a variable that is not declared");
  // A target equal to count is allowed: it continues just past the last instruction, as the jump
  // of an if at the end of a flow does.
  if (target > count) return quorl_reader_fail(r, "step continuing outside the program");
  if (expression >= 0 && static_cast<uint32_t>(expression) >= expressions)
    return quorl_reader_fail(r, "step naming an expression that is not there");
  if (!quorl_read_string_into(r, ins->event, sizeof ins->event)) return 0;
  if (!quorl_read_string_into(r, ins->path, sizeof ins->path)) return 0;
  uint32_t k = static_cast<uint32_t>(kind);
  if (k == QUORL_STEP_WAIT_EVENT && ins->event[0] == 0) return quorl_reader_fail(r, "event wait without a name");
  // What the compiler always emits, checked because the runner relies on it.
  if (k == QUORL_STEP_WAIT_EVENT && !quorl_value_identifier(ins->event, QUORL_FLOW_EVENT_MAX))
    return quorl_reader_fail(r, "event wait whose name is not an identifier");
  if (k != QUORL_STEP_WAIT_EVENT && ins->event[0] != 0) return quorl_reader_fail(r, "event name on a step that waits for none");
  // Strictly forward targets keep jumps from forming a loop: for the instruction at 3 the lowest
  // target accepted is 4.
  if (jumps(k) && target <= i) return quorl_reader_fail(r, "step continuing backward or onto itself");
  if (takes_expression(k) && expression < 0) return quorl_reader_fail(r, "step without the expression its kind needs");
  if (!takes_expression(k) && expression >= 0) return quorl_reader_fail(r, "step with an expression its kind does not take");
  if (k == QUORL_STEP_SET && variable < 0) return quorl_reader_fail(r, "assignment without a variable");
  if (!assigns(k) && variable >= 0) return quorl_reader_fail(r, "step assigning a variable its kind does not assign");
  ins->kind = k;
  // A negative number means no variable and is stored as -1, the value the compiler writes, so a
  // record with -7 loads as -1.
  ins->variable = variable < 0 ? -1 : variable;
  ins->target = target;
  *ordinal = expression;
  return 1;
}

// The instruction's expression against the program: the variables as its inputs, compiled for
// its kind of step, and a result of the type the step needs.
int check_expression(QuorlReader *r, const QuorlFlowProgram *p, const QuorlFlowInstruction *ins) {
  const QuorlExpression *e = ins->expression;
  // Input v must be variable v, so the same names in another order are refused. Comparing the
  // counts first keeps the loop inside both arrays.
  bool same_inputs = e->input_count == p->variable_count;
  for (uint32_t v = 0; same_inputs && v < p->variable_count; v++) {
    same_inputs = e->inputs[v].type == p->variables[v].type && std::strcmp(e->inputs[v].name, p->names[v]) == 0;
  }
  if (!same_inputs) return quorl_reader_fail(r, "expression whose inputs are not the flow's variables");
  // Both sides must agree: an invocation is refused outside an invoke step, and a plain expression
  // is refused inside one.
  if ((e->invocation == 1) != (ins->kind == QUORL_STEP_INVOKE))
    return quorl_reader_fail(r, "expression compiled for another kind of step");
  uint32_t type = quorl_expression_type(e);
  if (ins->kind == QUORL_STEP_IF && type != QUORL_TYPE_BOOL) return quorl_reader_fail(r, "condition that is not bool");
  if (ins->kind == QUORL_STEP_WAIT && type != QUORL_TYPE_NUMBER)
    return quorl_reader_fail(r, "wait seconds that are not a number");
  // Covers set and an invoke that stores its result; read_instruction has refused a variable on
  // other kinds.
  if (ins->variable >= 0 && type != p->variables[ins->variable].type)
    return quorl_reader_fail(r, "step storing a value its variable cannot hold");
  return 1;
}

int read_program(QuorlReader *r, QuorlFlowProgram *p, QuorlHostRegistry *registry, uint32_t variables,
                 uint32_t count, uint32_t expressions) {
  for (uint32_t i = 0; i < variables; i++) {
    if (!read_variable(r, p, i)) return 0;
  }
  // The ordinals are held aside because the expression records start only after the last
  // instruction record.
  int32_t *ordinals = static_cast<int32_t *>(std::calloc(count ? count : 1, sizeof(int32_t)));
  if (!ordinals) return quorl_reader_fail(r, "out of memory for a program");
  int ok = 1;
  for (uint32_t i = 0; ok && i < count; i++) ok = read_instruction(r, p, i, count, expressions, &ordinals[i]);
  // From here destroying the program visits the instructions. Their expressions are still null
  // from the zeroed allocation, so a later failure frees just the ones unpacked by then.
  if (ok) p->instruction_count = count;
  for (uint32_t i = 0; ok && i < count; i++) {
    // Expression records are read one after another in instruction order, so just the sign matters
    // here: ordinals 0, -1, 1 give the first record to instruction 0 and the second to instruction
    // 2.
    if (ordinals[i] < 0) continue;
    QuorlFlowInstruction *ins = &p->instructions[i];
    ins->expression = quorl_expression_unpack(r, registry);
    ok = ins->expression != nullptr;
    if (!ok) break;
    // The total is counted afresh from the unpacked expressions; 16384 nodes pass and 16385 are
    // refused.
    p->node_total += quorl_expression_node_count(ins->expression);
    if (p->node_total > QUORL_FLOW_MAX_NODES) ok = quorl_reader_fail(r, "expression nodes beyond what this build allows");
    // The expression is already stored in the instruction, so after a refusal
    // quorl_flow_program_destroy frees it.
    if (ok) ok = check_expression(r, p, ins);
  }
  std::free(ordinals);
  // Expression records beyond those the instructions claimed show up here as unread bytes.
  if (ok && !quorl_reader_at_end(r)) ok = quorl_reader_fail(r, "artifact carries bytes nothing reads");
  return ok;
}

}  // namespace

uint8_t *quorl_flow_pack(const QuorlFlowProgram *program, size_t *size, char *err) {
  if (err) err[0] = 0;
  if (!program || !size) return nullptr;
  const QuorlFlowProgram *p = program;
  QuorlPacker packer;
  std::memset(&packer, 0, sizeof packer);
  packer.kind = QUORL_ARTIFACT_FLOW;
  for (uint32_t i = 0; i < p->variable_count; i++) {
    quorl_pack_string_ref(&packer, p->names[i], std::strlen(p->names[i]));
    quorl_pack_u32(&packer, p->variables[i].type);
    quorl_pack_value(&packer, &p->initial[i]);
  }
  uint32_t expressions = 0;
  for (uint32_t i = 0; i < p->instruction_count; i++) {
    const QuorlFlowInstruction *ins = &p->instructions[i];
    quorl_pack_i32(&packer, static_cast<int32_t>(ins->kind));
    quorl_pack_i32(&packer, ins->variable);
    quorl_pack_u32(&packer, ins->target);
    // Numbers the expressions in instruction order, the order in which the loop below writes their
    // records; a step without one gets -1.
    quorl_pack_i32(&packer, ins->expression ? static_cast<int32_t>(expressions++) : -1);
    quorl_pack_string_ref(&packer, ins->event, std::strlen(ins->event));
    quorl_pack_string_ref(&packer, ins->path, std::strlen(ins->path));
  }
  for (uint32_t i = 0; i < p->instruction_count; i++) {
    if (p->instructions[i].expression) quorl_expression_pack(p->instructions[i].expression, &packer);
  }
  uint8_t *artifact = quorl_packer_finish(&packer, p->variable_count, p->instruction_count, expressions, size);
  quorl_packer_free(&packer);
  if (!artifact) quorl_message_cut(err, "E_ARTIFACT: %s", "program did not fit an artifact");
  return artifact;
}

void quorl_flow_pack_free(uint8_t *artifact) { std::free(artifact); }

QuorlFlowProgram *quorl_flow_load(const void *data, size_t size, QuorlHostRegistry *registry, char *err) {
  if (err) err[0] = 0;
  QuorlReader reader;
  uint32_t counts[3];
  if (!quorl_reader_open(&reader, data, size, counts, QUORL_ARTIFACT_FLOW, err)) return nullptr;
  // Tested after the container is opened, so a damaged artifact is reported before an unfrozen
  // registry.
  if (registry && !quorl_host_is_frozen(registry)) {
    quorl_message_cut(err, "%s %s: %s", "E_REGISTRY", "/", "registry must be frozen");
    return nullptr;
  }
  // Zero instructions is what a flow of one repeat of 0 passes compiles to; it loads and runs to DONE.
  if (counts[0] > QUORL_FLOW_MAX_VARIABLES || counts[1] > QUORL_FLOW_MAX_INSTRUCTIONS) {
    quorl_reader_fail(&reader, "artifact larger than this build allows");
    return nullptr;
  }
  QuorlFlowProgram *p = quorl_flow_program_allocate(counts[0], counts[1]);
  if (!p) {
    quorl_reader_fail(&reader, "out of memory for a program");
    return nullptr;
  }
  if (!read_program(&reader, p, registry, counts[0], counts[1], counts[2])) {
    quorl_flow_program_destroy(p);
    return nullptr;
  }
  // Needs the final instruction_count and the unpacked expressions, so it follows read_program.
  quorl_flow_program_measure(p);
  // Retained last: on the failure paths above the program's registry is still null, so destroying
  // it gives back no reference that was never taken.
  p->registry = quorl_host_retain(registry);
  return p;
}
