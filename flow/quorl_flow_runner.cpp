// The flow runner: evaluates a program's instructions in order against its own variables, in one
// workspace sized by the program, and stops at the end, on a failure, in a wait (time passed in
// by tick) or at a wait_event (resumed by the awaited name). String variables live in rooms of
// their own that only grow, so a run allocates nothing unless a string outgrows its room.
#include "flow/quorl_flow_runner.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_expression_internal.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_stdlib.h"
#include "flow/quorl_stdlib_fast.h"
#include "flow/quorl_workspace.h"

// The shortcut of one instruction, made at runner creation: its expression is a single literal or
// variable that is not a string (QUICK_VALUE), or one standard call over one or two of those with
// no short-circuit (QUICK_CALL). With inputs known to pass their checks, evaluating such an
// expression touches nothing but these operands and gives what they give, so the runner takes the
// value directly; a call that its inline form declines (a failure among them) is evaluated in full.
struct QuorlFlowQuick {
  uint32_t form;                 // QUICK_*
  uint32_t arg_count;            // QUICK_CALL: 1 or 2
  int32_t opcode;                // QUICK_CALL: the standard function
  uint32_t stores;               // 1: a set whose every shortcut value passes its variable's checks
  const QuorlValue *operand[2];  // a variable's value in the runner or a literal in the program
  QuorlValue *target;            // stores: the variable's value, written in place
};

namespace {

int fail(char *err, const char *code, const char *path, const char *text) {
  return quorl_message_cut(err, "%s %s: %s", code, path, text);
}

void free_parts(QuorlFlowRunner *r) {
  if (r->rooms) {
    for (uint32_t i = 0; i < r->room_count; i++) std::free(r->rooms[i].bytes);
  }
  std::free(r->rooms);
  std::free(r->quick);
  std::free(r->room_index);
  std::free(r->values);
  quorl_expression_workspace_free(r->workspace);
  std::free(r);
}

// Every variable to its initial value; the rooms already hold the initial strings' sizes.
void load_initial(QuorlFlowRunner *r) {
  const QuorlFlowProgram *p = r->program;
  for (uint32_t i = 0; i < p->variable_count; i++) {
    const QuorlValue *v = &p->initial[i];
    if (v->type == QUORL_TYPE_STRING) {
      quorl_flow_room_store(r, i, v->payload.string, v->length);
    } else {
      r->values[i] = *v;
    }
  }
}

// 1 when every instruction's expression declares exactly the program's variable count and types,
// so that inputs which pass one expression's checks pass every one's. Compiled programs always
// do (their expressions take the variables as inputs); a loaded one is looked at here.
uint32_t shared_inputs(const QuorlFlowProgram *p) {
  for (uint32_t i = 0; i < p->instruction_count; i++) {
    const QuorlExpression *e = p->instructions[i].expression;
    if (!e) continue;
    if (e->input_count != p->variable_count) return 0;
    for (uint32_t k = 0; k < e->input_count; k++) {
      if (e->inputs[k].type != p->variables[k].type) return 0;
    }
  }
  return 1;
}

void set_error(QuorlFlowRunner *r, const char *code, const char *path, const char *text) {
  fail(r->error, code, path, text);
  r->status = QUORL_FLOW_ERROR;
}

// The runner is WAITING: passes *leftover seconds of the wait. Returns false when the wait goes
// on (remaining reduced); else ends it (READY past the step) with what is left in *leftover.
bool settle(QuorlFlowRunner *r, double *leftover) {
  if (*leftover + QUORL_FLOW_TIME_EPSILON < r->remaining) {
    r->remaining -= *leftover;
    return false;
  }
  *leftover -= r->remaining;
  if (*leftover < 0) *leftover = 0;  // a wait ended within the epsilon leaves nothing over
  r->remaining = 0;
  r->status = QUORL_FLOW_READY;
  r->pc++;
  return true;
}

// Whether variable v passes the evaluator's input checks against its declaration (the same
// checks in the same terms): its type, a bool 0 or 1, a string outside the workspace's byte area
// of at most 4096 bytes of strict UTF-8, a finite number.
bool variable_passes(const QuorlFlowRunner *r, uint32_t v) {
  const QuorlValue *value = &r->values[v];
  if (value->type != r->program->variables[v].type) return false;
  switch (value->type) {
    case QUORL_TYPE_BOOL:
      return value->payload.boolean <= 1;
    case QUORL_TYPE_STRING: {
      const char *s = value->payload.string;
      const QuorlExpressionWorkspace *ws = r->workspace;
      uintptr_t at = reinterpret_cast<uintptr_t>(s);
      uintptr_t area = reinterpret_cast<uintptr_t>(ws->bytes);
      if (s && ws->bytes && at >= area && at < area + ws->byte_capacity) return false;
      return value->length <= QUORL_VALUE_STRING_MAX && (s || value->length == 0) &&
             quorl_json_utf8(s, static_cast<size_t>(value->length));
    }
    case QUORL_TYPE_NUMBER:
      return std::isfinite(value->payload.number);
    default:
      return true;
  }
}

// 1 when every variable passes, so that every instruction's expression would accept them as its
// inputs (the runner's expressions all declare the variables' types); else 0.
int variables_pass(const QuorlFlowRunner *r) {
  if (!r->inputs_shared) return 0;
  for (uint32_t v = 0; v < r->program->variable_count; v++) {
    if (!variable_passes(r, v)) return 0;
  }
  return 1;
}

enum : uint32_t {
  QUICK_NONE = 0,
  QUICK_VALUE = 1,
  QUICK_CALL = 2,
};

// The operand for a literal or variable node that is not a string, or null.
const QuorlValue *quick_operand(const QuorlFlowRunner *r, const QuorlExpression *e, const QuorlExpressionNode *n) {
  if (n->skip != 0) return nullptr;
  if (n->kind == QUORL_NODE_LITERAL) return n->literal.type == QUORL_TYPE_STRING ? nullptr : &n->literal;
  if (n->kind != QUORL_NODE_INPUT || n->index < 0 || static_cast<uint32_t>(n->index) >= e->input_count) return nullptr;
  if (e->inputs[n->index].type == QUORL_TYPE_STRING) return nullptr;
  return &r->values[n->index];
}

// Whether a shortcut value of this type and, for a literal, this value passes the checks of a
// variable declared with want: the same type, and a literal bool 0 or 1 or a finite number.
bool quick_keeps(uint32_t type, const QuorlValue *literal, uint32_t want) {
  if (type != want) return false;
  if (!literal) return true;  // a variable of that type, or a call's result, already passes
  if (type == QUORL_TYPE_BOOL) return literal->payload.boolean <= 1;
  if (type == QUORL_TYPE_NUMBER) return std::isfinite(literal->payload.number);
  return true;
}

// The shortcut of an instruction, or QUICK_NONE. Only for a runner whose expressions all declare
// the variables' types, and an expression the workspace holds.
QuorlFlowQuick quick_of(QuorlFlowRunner *r, const QuorlFlowInstruction *ins) {
  QuorlFlowQuick q{};
  const QuorlExpression *e = ins->expression;
  if (!r->inputs_shared || !e || ins->kind == QUORL_STEP_JUMP || ins->kind == QUORL_STEP_WAIT_EVENT) return q;
  uint32_t count = e->node_count;
  if (count < 1 || count > 3 || e->root != static_cast<int32_t>(count - 1) || count > r->workspace->value_capacity)
    return q;
  const QuorlExpressionNode *root = &e->nodes[count - 1];
  uint32_t type = 0;                    // the type of the shortcut's value
  const QuorlValue *literal = nullptr;  // the literal a QUICK_VALUE copies
  if (count == 1) {
    q.operand[0] = quick_operand(r, e, root);
    if (!q.operand[0]) return q;
    q.form = QUICK_VALUE;
    if (root->kind == QUORL_NODE_LITERAL) {
      literal = &root->literal;
      type = literal->type;
    } else {
      type = e->inputs[root->index].type;
    }
  } else {
    if (root->kind != QUORL_NODE_STANDARD || root->skip != 0 || root->arg_count != count - 1) return q;
    const QuorlStandardFunction *f = quorl_expression_function(static_cast<size_t>(root->index));
    if (root->index < 0 || !f) return q;
    for (uint32_t k = 0; k < root->arg_count; k++) {
      if (root->args[k] != static_cast<int32_t>(k)) return q;
      q.operand[k] = quick_operand(r, e, &e->nodes[k]);
      if (!q.operand[k]) return q;
    }
    if (count == 2) q.operand[1] = q.operand[0];
    q.form = QUICK_CALL;
    q.arg_count = root->arg_count;
    q.opcode = root->index;
    type = f->result_type;  // what an inline form writes
  }
  uint32_t v = static_cast<uint32_t>(ins->variable);
  if (ins->kind == QUORL_STEP_SET && ins->variable >= 0 && v < r->program->variable_count &&
      quick_keeps(type, literal, r->program->variables[v].type)) {
    q.stores = 1;
    q.target = &r->values[v];
  }
  return q;
}

// The instruction's value through its shortcut: true with *result set, or false when it has none
// or its call declined (*result untouched).
__attribute__((always_inline)) inline bool quick_run(const QuorlFlowQuick *q, QuorlValue *result) {
  if (q->form == QUICK_VALUE) {
    *result = *q->operand[0];
    return true;
  }
  return q->form == QUICK_CALL && quorl_stdlib_fast(q->opcode, q->arg_count, q->operand[0], q->operand[1], result);
}

// Runs from the program counter with `seconds` passed first to a wait in progress; returns the
// new status. The caller checked that the runner is idle and READY or WAITING.
//
// Every evaluation gets all variables as its inputs, and the evaluator checks each of them against
// its declaration. Within one advance nothing but the instructions' own stores changes the
// variables (the runner is busy; its workspace is executing only inside its own evaluations), so
// once the variables pass those checks, and while every stored value passes them too, evaluations
// skip them and instructions with a shortcut take it: `checked` says so (-1 until the first
// instruction that evaluates looks). When the expressions do not all declare the variables'
// types, every evaluation checks.
uint32_t advance(QuorlFlowRunner *r, double seconds) {
  r->busy = 1;
  double leftover = seconds;
  if (r->status == QUORL_FLOW_WAITING && !settle(r, &leftover)) {
    r->busy = 0;
    return r->status;
  }
  const QuorlFlowProgram *p = r->program;
  int checked = -1;
  const uint32_t end = p->instruction_count;
  while (r->pc < end) {
    if (checked > 0) {
      // Sets with a shortcut whose values always pass their variable's checks: stored in place.
      const QuorlFlowQuick *quick = r->quick;
      uint32_t pc = r->pc;
      while (pc < end && quick[pc].stores && quick_run(&quick[pc], quick[pc].target)) pc++;
      r->pc = pc;
      if (pc == end) break;
    }
    const QuorlFlowQuick *q = &r->quick[r->pc];
    const QuorlFlowInstruction *ins = &p->instructions[r->pc];
    if (ins->kind == QUORL_STEP_JUMP) {
      r->pc = ins->target;
      continue;
    }
    if (ins->kind == QUORL_STEP_WAIT_EVENT) {
      r->status = QUORL_FLOW_WAITING_EVENT;
      r->busy = 0;
      return r->status;
    }
    if (checked < 0) checked = variables_pass(r);
    QuorlValue result;
    if (!(checked && quick_run(q, &result))) {
      char message[QUORL_MESSAGE_SIZE];
      if (!quorl_expression_evaluate_owned(ins->expression, r->values, p->variable_count, r->workspace,
                                           &result, r->bindings, checked, message)) {
        set_error(r, "E_EXECUTION", ins->path, message);
        break;
      }
      checked = r->inputs_shared ? 1 : 0;  // they passed this expression's checks
    }
    if (ins->kind == QUORL_STEP_IF) {
      r->pc = result.payload.boolean ? r->pc + 1 : ins->target;
      continue;
    }
    if (ins->kind == QUORL_STEP_WAIT) {
      double s = result.payload.number;
      if (!(s >= 0.0 && s <= QUORL_FLOW_WAIT_MAX)) {
        set_error(r, "E_RANGE", ins->path, "wait seconds must be 0..86400");
        break;
      }
      r->remaining = s;
      r->status = QUORL_FLOW_WAITING;
      if (!settle(r, &leftover)) {
        r->busy = 0;
        return r->status;
      }
      continue;
    }
    if (ins->variable >= 0) {
      uint32_t v = static_cast<uint32_t>(ins->variable);
      if (result.type == QUORL_TYPE_STRING) {
        if (!quorl_flow_room_store(r, v, result.payload.string, result.length)) {
          set_error(r, "E_MEMORY", ins->path, "string room");
          break;
        }
      } else {
        r->values[v] = result;
      }
      if (checked && !variable_passes(r, v)) checked = 0;
    }
    r->pc++;
  }
  if (r->status != QUORL_FLOW_ERROR) r->status = QUORL_FLOW_DONE;
  r->busy = 0;
  return r->status;
}

}  // namespace

size_t quorl_flow_room_capacity(size_t length) {
  if (length > QUORL_VALUE_STRING_MAX) return 0;
  size_t capacity = QUORL_FLOW_ROOM_MIN;
  while (capacity < length + 1) capacity *= 2;
  return capacity > QUORL_FLOW_ROOM_MAX ? QUORL_FLOW_ROOM_MAX : capacity;
}

int quorl_flow_room_reserve(QuorlFlowRunner *runner, uint32_t variable, size_t length) {
  QuorlFlowRoom *room = &runner->rooms[runner->room_index[variable]];
  if (length + 1 <= room->capacity) return 1;
  size_t capacity = quorl_flow_room_capacity(length);
  if (capacity == 0) return 0;
  char *bytes = static_cast<char *>(std::malloc(capacity));
  if (!bytes) return 0;
  QuorlValue *v = &runner->values[variable];
  size_t keep = (room->bytes && v->type == QUORL_TYPE_STRING) ? v->length : 0;
  if (keep) std::memcpy(bytes, room->bytes, keep);
  bytes[keep] = 0;
  std::free(room->bytes);
  room->bytes = bytes;
  room->capacity = capacity;
  v->type = QUORL_TYPE_STRING;
  v->payload.string = bytes;
  v->length = keep;
  return 1;
}

int quorl_flow_room_store(QuorlFlowRunner *runner, uint32_t variable, const char *bytes,
                          size_t length) {
  QuorlFlowRoom *room = &runner->rooms[runner->room_index[variable]];
  if (length + 1 > room->capacity) {
    // The new room is filled before the old one is freed: bytes may lie in the old one.
    size_t capacity = quorl_flow_room_capacity(length);
    if (capacity == 0) return 0;
    char *grown = static_cast<char *>(std::malloc(capacity));
    if (!grown) return 0;
    if (length) std::memcpy(grown, bytes, length);
    std::free(room->bytes);
    room->bytes = grown;
    room->capacity = capacity;
  } else if (length) {
    std::memmove(room->bytes, bytes, length);
  }
  room->bytes[length] = 0;
  QuorlValue *v = &runner->values[variable];
  v->type = QUORL_TYPE_STRING;
  v->payload.string = room->bytes;
  v->length = length;
  return 1;
}

QuorlFlowRunner *quorl_flow_runner_create_with_host(QuorlFlowProgram *program,
                                                    QuorlHostRegistry *bindings, char *err) {
  if (err) err[0] = 0;
  if (!program || program->references >= QUORL_FLOW_REFERENCE_MAX) {
    fail(err, "E_PROGRAM", "/", "missing flow or reference limit");
    return nullptr;
  }
  if (bindings) {
    if (!quorl_host_is_frozen(bindings)) {
      fail(err, "E_REGISTRY", "/", "bindings must be frozen");
      return nullptr;
    }
    for (uint32_t i = 0; i < program->instruction_count; i++) {
      if (!quorl_expression_validate_bindings(program->instructions[i].expression, bindings, err)) {
        return nullptr;
      }
    }
  }
  QuorlFlowRunner *r = static_cast<QuorlFlowRunner *>(std::calloc(1, sizeof(QuorlFlowRunner)));
  if (!r) {
    fail(err, "E_MEMORY", "/", "runner allocation");
    return nullptr;
  }
  r->program = program;
  uint32_t n = program->variable_count;
  r->values = static_cast<QuorlValue *>(std::calloc(n ? n : 1, sizeof(QuorlValue)));
  r->room_index = static_cast<uint32_t *>(std::calloc(n ? n : 1, sizeof(uint32_t)));
  for (uint32_t i = 0; i < n; i++) {
    if (program->variables[i].type == QUORL_TYPE_STRING && r->room_index) {
      r->room_index[i] = r->room_count++;
    }
  }
  r->rooms = static_cast<QuorlFlowRoom *>(
      std::calloc(r->room_count ? r->room_count : 1, sizeof(QuorlFlowRoom)));
  bool ok = r->values && r->room_index && r->rooms;
  for (uint32_t i = 0; ok && i < n; i++) {
    if (program->variables[i].type != QUORL_TYPE_STRING) continue;
    QuorlFlowRoom *room = &r->rooms[r->room_index[i]];
    room->capacity = quorl_flow_room_capacity(program->initial[i].length);
    room->bytes = static_cast<char *>(std::malloc(room->capacity));
    ok = room->bytes != nullptr;
  }
  if (!ok) {
    free_parts(r);
    fail(err, "E_MEMORY", "/", "runner allocation");
    return nullptr;
  }
  r->workspace = quorl_expression_workspace_create_sized(program->need_values, program->need_bytes);
  if (!r->workspace) {
    free_parts(r);
    fail(err, "E_MEMORY", "/", "workspace allocation");
    return nullptr;
  }
  r->inputs_shared = shared_inputs(program);
  uint32_t count = program->instruction_count;
  r->quick = static_cast<QuorlFlowQuick *>(std::calloc(count ? count : 1, sizeof(QuorlFlowQuick)));
  if (!r->quick) {
    free_parts(r);
    fail(err, "E_MEMORY", "/", "runner allocation");
    return nullptr;
  }
  for (uint32_t i = 0; i < count; i++) r->quick[i] = quick_of(r, &program->instructions[i]);
  quorl_flow_program_retain(program);
  r->bindings = quorl_host_retain(bindings);
  load_initial(r);
  r->status = QUORL_FLOW_READY;
  return r;
}

QuorlFlowRunner *quorl_flow_runner_create(QuorlFlowProgram *program, char *err) {
  return quorl_flow_runner_create_with_host(program, nullptr, err);
}

void quorl_flow_runner_free(QuorlFlowRunner *runner) {
  if (!runner || runner->busy) return;
  quorl_flow_program_free(runner->program);
  quorl_host_registry_free(runner->bindings);
  free_parts(runner);
}

int quorl_flow_reset(QuorlFlowRunner *runner) {
  if (!runner || runner->busy) return 0;
  load_initial(runner);
  runner->status = QUORL_FLOW_READY;
  runner->pc = 0;
  runner->remaining = 0;
  runner->error[0] = 0;
  return 1;
}

uint32_t quorl_flow_run(QuorlFlowRunner *runner) {
  if (!runner) return QUORL_FLOW_ERROR;
  if (runner->busy || runner->status != QUORL_FLOW_READY) return runner->status;
  return advance(runner, 0.0);
}

uint32_t quorl_flow_tick(QuorlFlowRunner *runner, double seconds) {
  if (!runner) return QUORL_FLOW_ERROR;
  if (runner->busy || !(seconds >= 0.0 && seconds <= QUORL_FLOW_TICK_MAX) ||
      runner->status != QUORL_FLOW_WAITING) {
    return runner->status;
  }
  return advance(runner, seconds);
}

uint32_t quorl_flow_event(QuorlFlowRunner *runner, const char *event) {
  if (!runner) return QUORL_FLOW_ERROR;
  if (runner->busy || !event || runner->status != QUORL_FLOW_WAITING_EVENT) return runner->status;
  if (std::strcmp(runner->program->instructions[runner->pc].event, event) != 0) {
    return runner->status;
  }
  runner->pc++;
  runner->status = QUORL_FLOW_READY;
  return advance(runner, 0.0);
}

int quorl_flow_cancel(QuorlFlowRunner *runner) {
  if (!runner || runner->busy) return 0;
  uint32_t s = runner->status;
  if (s != QUORL_FLOW_READY && s != QUORL_FLOW_WAITING && s != QUORL_FLOW_WAITING_EVENT) return 0;
  runner->status = QUORL_FLOW_CANCELLED;
  runner->remaining = 0;
  return 1;
}

uint32_t quorl_flow_status(const QuorlFlowRunner *runner) {
  return runner ? runner->status : QUORL_FLOW_ERROR;
}

const char *quorl_flow_error(const QuorlFlowRunner *runner) {
  return runner ? runner->error : "Missing flow runner";
}

double quorl_flow_remaining(const QuorlFlowRunner *runner) {
  return runner && runner->status == QUORL_FLOW_WAITING ? runner->remaining : 0.0;
}

const char *quorl_flow_waiting_event(const QuorlFlowRunner *runner) {
  if (!runner || runner->status != QUORL_FLOW_WAITING_EVENT) return nullptr;
  return runner->program->instructions[runner->pc].event;
}

namespace {

int write_variable(QuorlFlowRunner *r, int64_t index, const QuorlValue *value, char *err) {
  if (index < 0 || static_cast<uint64_t>(index) >= r->program->variable_count) {
    return fail(err, "E_VARIABLE", "/variables", "unknown variable");
  }
  uint32_t i = static_cast<uint32_t>(index);
  if (!value || value->type != r->program->variables[i].type) {
    return fail(err, "E_TYPE", "/variables", "variable type mismatch");
  }
  switch (value->type) {
    case QUORL_TYPE_BOOL:
      if (value->payload.boolean > 1) return fail(err, "E_TYPE", "/variables", "bool must be 0 or 1");
      break;
    case QUORL_TYPE_STRING:
      if (value->length > QUORL_VALUE_STRING_MAX || (value->length && !value->payload.string) ||
          !quorl_json_utf8(value->payload.string, value->length)) {
        return fail(err, "E_STRING", "/variables", "invalid bounded UTF-8");
      }
      if (!quorl_flow_room_store(r, i, value->payload.string, value->length)) {
        return fail(err, "E_MEMORY", "/variables", "string room");
      }
      return 1;
    case QUORL_TYPE_NUMBER:
      if (!std::isfinite(value->payload.number)) {
        return fail(err, "E_TYPE", "/variables", "number must be finite");
      }
      break;
    default:
      break;
  }
  r->values[i] = *value;
  return 1;
}

bool writable(const QuorlFlowRunner *r, char *err) {
  if (!r || r->busy || r->status != QUORL_FLOW_READY) {
    fail(err, "E_STATE", "/variables", "writes require idle READY runner");
    return false;
  }
  return true;
}

bool readable(const QuorlFlowRunner *r, const QuorlValue *out, char *err) {
  if (!r || r->busy || !out) {
    fail(err, "E_STATE", "/variables", "reads require idle runner and output");
    return false;
  }
  return true;
}

int read_variable(const QuorlFlowRunner *r, int64_t index, QuorlValue *out, char *err) {
  if (index < 0 || static_cast<uint64_t>(index) >= r->program->variable_count) {
    return fail(err, "E_VARIABLE", "/variables", "unknown variable");
  }
  *out = r->values[index];
  return 1;
}

}  // namespace

int quorl_flow_set_at(QuorlFlowRunner *runner, size_t index, const QuorlValue *value, char *err) {
  if (err) err[0] = 0;
  if (!writable(runner, err)) return 0;
  int64_t i = index < QUORL_FLOW_MAX_VARIABLES ? static_cast<int64_t>(index) : -1;
  return write_variable(runner, i, value, err);
}

int quorl_flow_set(QuorlFlowRunner *runner, const char *name, const QuorlValue *value, char *err) {
  if (err) err[0] = 0;
  if (!writable(runner, err)) return 0;
  return write_variable(runner, quorl_flow_program_find(runner->program, name), value, err);
}

int quorl_flow_read_at(QuorlFlowRunner *runner, size_t index, QuorlValue *out, char *err) {
  if (err) err[0] = 0;
  if (!readable(runner, out, err)) return 0;
  int64_t i = index < QUORL_FLOW_MAX_VARIABLES ? static_cast<int64_t>(index) : -1;
  return read_variable(runner, i, out, err);
}

int quorl_flow_read(QuorlFlowRunner *runner, const char *name, QuorlValue *out, char *err) {
  if (err) err[0] = 0;
  if (!readable(runner, out, err)) return 0;
  return read_variable(runner, quorl_flow_program_find(runner->program, name), out, err);
}
