// Flow programs: allocation, reference counting, release and the read-only accessors. The
// compiler (quorl_flow_compile.cpp) and the artifact loader fill the records.
#include "flow/quorl_flow.h"

#include <cstdlib>
#include <cstring>

#include "flow/quorl_flow_internal.h"

// Creates, sizes, shares and tears down the one heap record behind a compiled flow. A builder gets
// zeroed arrays with room for the requested counts, but variable_count and instruction_count start
// at 0 and the builder raises them as it fills the program. Lookups and release go by those
// counts, so a half-built program can still be destroyed. Once built, the program is measured and
// then shared by reference count until the last release destroys it.
QuorlFlowProgram *quorl_flow_program_allocate(uint32_t variables, uint32_t instructions) {
  if (variables > QUORL_FLOW_MAX_VARIABLES || instructions > QUORL_FLOW_MAX_INSTRUCTIONS) {
    return nullptr;
  }
  QuorlFlowProgram *p = static_cast<QuorlFlowProgram *>(std::calloc(1, sizeof(QuorlFlowProgram)));
  if (!p) return nullptr;
  p->references = 1;
  // A flow without variables still gets one slot, because calloc of zero items may return null and
  // the test below would take that for lack of memory.
  size_t slots = variables ? variables : 1;
  p->variables = static_cast<QuorlExpressionInput *>(std::calloc(slots, sizeof(QuorlExpressionInput)));
  p->names = static_cast<char(*)[QUORL_FLOW_NAME_MAX + 1]>(
      std::calloc(slots, sizeof(char[QUORL_FLOW_NAME_MAX + 1])));
  p->initial = static_cast<QuorlValue *>(std::calloc(slots, sizeof(QuorlValue)));
  p->instructions = static_cast<QuorlFlowInstruction *>(
      std::calloc(instructions ? instructions : 1, sizeof(QuorlFlowInstruction)));
  if (!p->variables || !p->names || !p->initial || !p->instructions) {
    quorl_flow_program_destroy(p);
    return nullptr;
  }
  return p;
}

void quorl_flow_program_measure(QuorlFlowProgram *program) {
  unsigned values = 0;
  size_t bytes = 0;
  for (uint32_t i = 0; i < program->instruction_count; i++) {
    const QuorlExpression *e = program->instructions[i].expression;
    if (!e) continue;
    unsigned v = 0;
    size_t b = 0;
    quorl_expression_workspace_need(e, &v, &b);
    // The largest need wins, not the sum, and separately for each figure: needs of 3 values with
    // 40 bytes and 5 values with 16 bytes give 5 and 40.
    if (v > values) values = v;
    if (b > bytes) bytes = b;
  }
  program->need_values = values;
  program->need_bytes = bytes;
  // Keeps at least one record, since realloc to size 0 may free the block. The array may move
  // here, so instruction pointers taken earlier must not be used afterwards.
  size_t keep = program->instruction_count ? program->instruction_count : 1;
  void *shrunk = std::realloc(program->instructions, keep * sizeof(QuorlFlowInstruction));
  if (shrunk) program->instructions = static_cast<QuorlFlowInstruction *>(shrunk);
}

// Ignores the reference count, so it suits a program nobody else holds: one that failed to build,
// or the last reference.
void quorl_flow_program_destroy(QuorlFlowProgram *program) {
  if (!program) return;
  if (program->instructions) {
    for (uint32_t i = 0; i < program->instruction_count; i++) {
      quorl_expression_free(program->instructions[i].expression);
    }
  }
  if (program->initial) {
    for (uint32_t i = 0; i < program->variable_count; i++) {
      if (program->initial[i].type == QUORL_TYPE_STRING) {
        std::free(const_cast<char *>(program->initial[i].payload.string));
      }
    }
  }
  quorl_host_registry_free(program->registry);
  std::free(program->instructions);
  std::free(program->initial);
  std::free(program->names);
  std::free(program->variables);
  std::free(program);
}

int quorl_flow_program_retain(QuorlFlowProgram *program) {
  // At the cap the retain is refused, so the count cannot wrap; a caller that gets 0 holds no new
  // reference to free.
  if (!program || program->references >= QUORL_FLOW_REFERENCE_MAX) return 0;
  program->references++;
  return 1;
}

int32_t quorl_flow_program_find(const QuorlFlowProgram *program, const char *name) {
  if (!program || !name) return -1;
  for (uint32_t i = 0; i < program->variable_count; i++) {
    if (std::strcmp(program->names[i], name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

void quorl_flow_program_free(QuorlFlowProgram *program) {
  if (!program) return;
  if (program->references > 1) {
    program->references--;
    return;
  }
  quorl_flow_program_destroy(program);
}

QuorlHostRegistry *quorl_flow_program_registry(const QuorlFlowProgram *program) {
  return program ? program->registry : nullptr;
}

int quorl_flow_program_initial(const QuorlFlowProgram *program, const char *name, QuorlValue *out,
                               char *err) {
  if (err) err[0] = 0;
  int32_t i = out ? quorl_flow_program_find(program, name) : -1;
  if (i < 0) return quorl_message_cut(err, "%s %s: %s", "E_VARIABLE", "/variables", "unknown variable");
  *out = program->initial[i];
  return 1;
}

const char *quorl_flow_program_event(const QuorlFlowProgram *program, size_t index) {
  if (!program) return nullptr;
  for (uint32_t i = 0; i < program->instruction_count; i++) {
    const QuorlFlowInstruction *ins = &program->instructions[i];
    if (ins->kind != QUORL_STEP_WAIT_EVENT) continue;
    // Counts index down over the waits: with waits at instructions 2 and 7, index 1 passes 2,
    // becomes 0 and returns the name at 7.
    if (index == 0) return ins->event;
    index--;
  }
  return nullptr;
}
