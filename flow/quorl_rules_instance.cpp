// Rule-pack instances: facts in rooms of their own (powers of two from 64, capped at 4097, grown
// and never shrunk), one runner per rule reset for every rule run, fires that copy the caller's
// strings before any runner is reset, and snapshots of the facts.
#include "flow/quorl_rules_instance.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_rules_artifact.h"
#include "flow/quorl_rules_internal.h"

namespace {

int fail(char *err, const char *code, const char *path, const char *text) {
  return quorl_message_cut(err, "%s %s: %s", code, path, text);
}

const char *or_none(const char *name) { return name ? name : "(none)"; }

// --- Fact rooms -------------------------------------------------------------------------------

// Makes fact i's room hold length bytes and a NUL, keeping the fact's current string. 1; 0 when
// no memory or length above 4096 (room and fact unchanged).
int room_reserve(QuorlRules *r, uint32_t i, size_t length) {
  QuorlRulesRoom *room = &r->rooms[i];
  if (length + 1 <= room->capacity) return 1;
  size_t capacity = quorl_flow_room_capacity(length);
  char *bytes = capacity ? static_cast<char *>(std::malloc(capacity)) : nullptr;
  if (!bytes) return 0;
  QuorlValue *fact = &r->facts[i];
  size_t keep = room->bytes ? static_cast<size_t>(fact->length) : 0;
  if (keep) std::memcpy(bytes, room->bytes, keep);
  bytes[keep] = 0;
  std::free(room->bytes);
  room->bytes = bytes;
  room->capacity = capacity;
  fact->payload.string = bytes;
  return 1;
}

// Copies bytes (which may lie in the fact's own room) into fact i's room and points the fact at
// them. 1; 0 when the room cannot grow (fact unchanged).
int room_store(QuorlRules *r, uint32_t i, const char *bytes, size_t length) {
  QuorlRulesRoom *room = &r->rooms[i];
  if (length + 1 > room->capacity) {
    size_t capacity = quorl_flow_room_capacity(length);
    char *grown = capacity ? static_cast<char *>(std::malloc(capacity)) : nullptr;
    if (!grown) return 0;
    if (length) std::memcpy(grown, bytes, length);
    std::free(room->bytes);
    room->bytes = grown;
    room->capacity = capacity;
  } else if (length) {
    std::memmove(room->bytes, bytes, length);
  }
  room->bytes[length] = 0;
  r->facts[i].type = QUORL_TYPE_STRING;
  r->facts[i].payload.string = room->bytes;
  r->facts[i].length = length;
  return 1;
}

// Fact i takes value (already of the fact's type and valid).
int store_fact(QuorlRules *r, uint32_t i, const QuorlValue *value) {
  if (value->type == QUORL_TYPE_STRING) return room_store(r, i, value->payload.string, static_cast<size_t>(value->length));
  r->facts[i] = *value;
  return 1;
}

void load_initial(QuorlRules *r) {
  const QuorlRulesProgram *p = r->program;
  for (uint32_t i = 0; i < p->fact_count; i++) store_fact(r, i, &p->fact_initial[i]);  // rooms fit them
}

// --- Values -----------------------------------------------------------------------------------

// A string whose bytes may be read: at most 4096 of them, present unless there are none.
bool readable_string(const QuorlValue &v) {
  return v.type == QUORL_TYPE_STRING && v.length <= QUORL_VALUE_STRING_MAX && (v.length == 0 || v.payload.string);
}

// The invariant a value of its own type breaks ("bool must be 0 or 1", ...), with its code; null
// when it keeps them.
const char *value_problem(const QuorlValue &v, const char **code) {
  *code = "E_TYPE";
  switch (v.type) {
    case QUORL_TYPE_BOOL: return v.payload.boolean > 1 ? "bool must be 0 or 1" : nullptr;
    case QUORL_TYPE_NUMBER: return std::isfinite(v.payload.number) ? nullptr : "number must be finite";
    case QUORL_TYPE_STRING:
      *code = "E_STRING";
      return readable_string(v) && quorl_json_utf8(v.payload.string, static_cast<size_t>(v.length))
                 ? nullptr
                 : "invalid bounded UTF-8";
    default: return nullptr;
  }
}

// Copies the readable strings among values[0..n) into block from *offset on, pointing copies[i]
// at them (other values are copied as they are).
void copy_values(char *block, const QuorlValue *values, size_t n, QuorlValue *copies, size_t *offset) {
  for (size_t i = 0; i < n; i++) {
    copies[i] = values[i];
    if (!readable_string(values[i])) continue;
    char *to = block + *offset;
    size_t length = static_cast<size_t>(values[i].length);
    if (length) std::memcpy(to, values[i].payload.string, length);
    to[length] = 0;
    copies[i].payload.string = to;
    *offset += length + 1;
  }
}

size_t string_need(const QuorlValue *values, size_t n) {
  size_t need = 0;
  for (size_t i = 0; i < n; i++) {
    if (readable_string(values[i])) need += static_cast<size_t>(values[i].length) + 1;
  }
  return need;
}

// What one fire works from: the arguments and the instance values, their strings in the scratch
// block so that no reset or room growth during the fire can change them.
struct FireInputs {
  QuorlValue args[QUORL_RULES_MAX_PARAMETERS];
  QuorlValue fields[QUORL_RULES_MAX_INSTANCE];
  size_t arg_count;
  size_t field_count;
};

// 1 with the copies made; 0 when the scratch block cannot grow.
int take_inputs(QuorlRules *r, const QuorlValue *args, size_t arg_count, const QuorlValue *fields,
                size_t field_count, FireInputs *in) {
  // More arguments than any rule takes are never read: every answering rule refuses the count.
  in->arg_count = arg_count <= QUORL_RULES_MAX_PARAMETERS ? arg_count : 0;
  in->field_count = field_count;
  size_t need = string_need(args, in->arg_count) + string_need(fields, field_count);
  uint32_t turn = r->scratch_turn;
  if (need > r->scratch_capacity[turn]) {
    char *grown = static_cast<char *>(std::malloc(need));
    if (!grown) return 0;
    std::free(r->scratch[turn]);
    r->scratch[turn] = grown;
    r->scratch_capacity[turn] = need;
  }
  size_t offset = 0;
  copy_values(r->scratch[turn], args, in->arg_count, in->args, &offset);
  copy_values(r->scratch[turn], fields, field_count, in->fields, &offset);
  r->scratch_turn = turn ^ 1u;
  return 1;
}

// Writes one typed input of a rule: the type first ("the event carries a different type" or "the
// instance carries a different type", at the name), then its invariants, then the variable.
int write_input(QuorlFlowRunner *runner, uint32_t variable, const QuorlValue &value, uint32_t type,
                const char *name, const char *type_text, char *err) {
  if (value.type != type) return fail(err, "E_TYPE", name, type_text);
  // The runner's write judges the value itself (finite numbers, bools of 0 or 1, strings).
  return quorl_flow_set_at(runner, variable, &value, err);
}

// Runs rule i once from the facts, the current instance values and the arguments; on success the
// facts and *fields take what it left (fields pointing into its runner), and values too when given.
int run_rule(QuorlRules *r, uint32_t i, const char *event, FireInputs *in, QuorlValue *values, char *err) {
  const QuorlRulesProgram *p = r->program;
  const QuorlRule *rule = &p->rules[i];
  QuorlFlowRunner *runner = r->runners[i];
  if (!quorl_flow_reset(runner)) return fail(err, "E_STATE", event, "rule is busy");
  for (uint32_t k = 0; k < p->fact_count; k++) {
    if (!quorl_flow_set_at(runner, k, &r->facts[k], err)) return 0;
  }
  uint32_t v = p->fact_count;
  for (uint32_t k = 0; k < in->field_count; k++, v++) {
    if (!write_input(runner, v, in->fields[k], p->instance_types[k], p->instance_names[k],
                     "the instance carries a different type", err)) {
      return 0;
    }
  }
  for (uint32_t k = 0; k < rule->parameter_count; k++, v++) {
    if (!write_input(runner, v, in->args[k], rule->parameter_types[k], rule->parameter_names[k],
                     "the event carries a different type", err)) {
      return 0;
    }
  }
  if (quorl_flow_run(runner) != QUORL_FLOW_DONE) {
    const char *text = quorl_flow_error(runner);
    if (!text[0]) return fail(err, "E_STATE", event, "rule did not run to its end");
    return quorl_message_cut(err, "%s", text);
  }
  // Every string fact's room is grown first, so a room that cannot grow changes no fact.
  QuorlValue left[QUORL_RULES_MAX_FACTS];
  for (uint32_t k = 0; k < p->fact_count; k++) {
    if (!quorl_flow_read_at(runner, k, &left[k], err)) return 0;
    if (left[k].type == QUORL_TYPE_STRING && !room_reserve(r, k, static_cast<size_t>(left[k].length))) {
      return fail(err, "E_MEMORY", "/facts", "string room");
    }
  }
  for (uint32_t k = 0; k < p->fact_count; k++) store_fact(r, k, &left[k]);
  for (uint32_t k = 0; k < in->field_count; k++) {
    if (!quorl_flow_read_at(runner, p->fact_count + k, &in->fields[k], err)) return 0;
    if (values) values[k] = in->fields[k];
  }
  return 1;
}

// values: the caller's instance values (the pack's count of them), or null.
int fire(QuorlRules *r, const char *event, QuorlValue *values, const QuorlValue *args, size_t arg_count,
         char *err) {
  if (!r || r->busy) return fail(err, "E_STATE", "/", "rules missing or busy");
  if (!args && arg_count > 0) return fail(err, "E_INPUT", "/", "invalid argument list");
  r->busy = 1;
  int ok = 1;
  const QuorlRulesProgram *p = r->program;
  if (!quorl_rules_is_identifier(event)) {
    ok = fail(err, "E_NAME", "/", "an event needs a name");
  } else if (!values && p->instance_count > 0) {
    ok = fail(err, "E_INSTANCE", "/", "these rules answer for an instance, and none was given");
  } else if (values && p->instance_count == 0) {
    ok = fail(err, "E_INSTANCE", "/", "these rules declare no instance to answer for");
  }
  FireInputs in = {};
  bool taken = false;
  for (uint32_t i = 0; ok && i < p->rule_count; i++) {
    const QuorlRule *rule = &p->rules[i];
    if (std::strcmp(rule->event, event) != 0) continue;
    if (rule->parameter_count != arg_count) {
      ok = fail(err, "E_ARITY", event, "the event carries a different number of values");
      break;
    }
    if (!taken) {
      if (!take_inputs(r, args, arg_count, values, values ? p->instance_count : 0, &in)) {
        ok = fail(err, "E_MEMORY", "/", "event string copy");
        break;
      }
      taken = true;
    }
    ok = run_rule(r, i, event, &in, values, err);
  }
  // After a failure the caller's values may point into the failing rule's runner, whose rooms
  // its run may have replaced: they take the values as the last completed rule left them, or
  // the copies made at the start.
  if (!ok && taken && values) {
    for (size_t k = 0; k < in.field_count; k++) values[k] = in.fields[k];
  }
  r->busy = 0;
  return ok;
}

}  // namespace

// --- Instances --------------------------------------------------------------------------------

QuorlRules *quorl_rules_instance_create(QuorlRulesProgram *program, QuorlHostRegistry *bindings, char *err) {
  if (err) err[0] = 0;
  if (!program || program->references >= QUORL_RULES_REFERENCE_MAX) {
    fail(err, "E_PROGRAM", "/", "missing rules or reference limit");
    return nullptr;
  }
  QuorlRules *r = static_cast<QuorlRules *>(std::calloc(1, sizeof(QuorlRules)));
  if (!r) {
    fail(err, "E_MEMORY", "/", "rules instance allocation");
    return nullptr;
  }
  quorl_rules_program_retain(program);
  r->program = program;
  for (uint32_t i = 0; i < program->fact_count; i++) {
    if (program->fact_types[i] != QUORL_TYPE_STRING) continue;
    if (!room_reserve(r, i, static_cast<size_t>(program->fact_initial[i].length))) {
      quorl_rules_free(r);
      fail(err, "E_MEMORY", "/", "rules instance allocation");
      return nullptr;
    }
  }
  load_initial(r);
  for (uint32_t i = 0; i < program->rule_count; i++) {
    r->runners[i] = quorl_flow_runner_create_with_host(program->rules[i].flow, bindings, err);
    if (!r->runners[i]) {
      quorl_rules_free(r);
      return nullptr;
    }
  }
  return r;
}

QuorlRules *quorl_rules_compile(const char *text, size_t length, QuorlHostRegistry *registry, char *err) {
  QuorlRulesProgram *program = quorl_rules_program_compile(text, length, registry, err);
  if (!program) return nullptr;
  QuorlRules *r = quorl_rules_instance_create(program, nullptr, err);
  quorl_rules_program_free(program);  // the instance holds its own reference
  return r;
}

QuorlRules *quorl_rules_load(const void *data, size_t size, QuorlHostRegistry *registry, char *err) {
  QuorlRulesProgram *program = quorl_rules_program_load(data, size, registry, err);
  if (!program) return nullptr;
  QuorlRules *r = quorl_rules_instance_create(program, nullptr, err);
  quorl_rules_program_free(program);
  return r;
}

uint8_t *quorl_rules_pack(const QuorlRules *instance, size_t *size, char *err) {
  return quorl_rules_program_pack(instance ? instance->program : nullptr, size, err);
}

void quorl_rules_free(QuorlRules *instance) {
  if (!instance || instance->busy) return;
  for (QuorlFlowRunner *runner : instance->runners) quorl_flow_runner_free(runner);
  for (QuorlRulesRoom &room : instance->rooms) std::free(room.bytes);
  std::free(instance->scratch[0]);
  std::free(instance->scratch[1]);
  quorl_rules_program_free(instance->program);
  std::free(instance);
}

void quorl_rules_reset(QuorlRules *instance) {
  if (!instance || instance->busy) return;
  load_initial(instance);
}

int quorl_rules_fire(QuorlRules *instance, const char *event, const QuorlValue *args, size_t arg_count, char *err) {
  if (err) err[0] = 0;
  return fire(instance, event, nullptr, args, arg_count, err);
}

int quorl_rules_fire_for(QuorlRules *instance, const char *event, QuorlValue *values, size_t count,
                         const QuorlValue *args, size_t arg_count, char *err) {
  if (err) err[0] = 0;
  if (instance && count != instance->program->instance_count) {
    uint32_t declared = instance->program->instance_count;
    return quorl_message_cut(err, "E_INSTANCE %s: the pack declares %u instance field%s and this caller handed it %zu",
                             event ? event : "/", declared, declared == 1 ? "" : "s", count);
  }
  return fire(instance, event, values, args, arg_count, err);
}

int quorl_rules_read(QuorlRules *instance, const char *fact, QuorlValue *out, char *err) {
  if (err) err[0] = 0;
  int32_t i = instance && out ? quorl_rules_program_find_fact(instance->program, fact) : -1;
  if (i < 0) return fail(err, "E_NAME", "/facts", or_none(fact));
  *out = instance->facts[i];
  return 1;
}

int quorl_rules_set(QuorlRules *instance, const char *fact, const QuorlValue *value, char *err) {
  if (err) err[0] = 0;
  if (!instance) return fail(err, "E_NAME", "/facts", or_none(fact));
  if (instance->busy) return fail(err, "E_STATE", "/facts", "rules are busy");
  int32_t i = quorl_rules_program_find_fact(instance->program, fact);
  if (i < 0) return fail(err, "E_NAME", "/facts", or_none(fact));
  uint32_t index = static_cast<uint32_t>(i);
  if (!value || value->type != instance->program->fact_types[index]) return fail(err, "E_TYPE", "/facts", fact);
  const char *code = nullptr;
  const char *problem = value_problem(*value, &code);
  if (problem && value->type == QUORL_TYPE_STRING) return fail(err, "E_STRING", "/facts", fact);
  if (problem) {
    // A bool other than 0 or 1 or a number that is not finite would break every later fire.
    return quorl_message_cut(err, "E_TYPE /facts: %s: %s", fact, problem);
  }
  if (!store_fact(instance, index, value)) return fail(err, "E_MEMORY", "/facts", "string room");
  return 1;
}

const char *quorl_rules_event(const QuorlRules *instance, size_t index) {
  return instance ? quorl_rules_program_event(instance->program, index) : nullptr;
}
uint32_t quorl_rules_fact_count(const QuorlRules *instance) {
  return instance ? quorl_rules_program_fact_count(instance->program) : 0;
}
const char *quorl_rules_fact_name(const QuorlRules *instance, size_t index) {
  return instance ? quorl_rules_program_fact_name(instance->program, index) : nullptr;
}
uint32_t quorl_rules_instance_count(const QuorlRules *instance) {
  return instance ? quorl_rules_program_instance_count(instance->program) : 0;
}
const char *quorl_rules_instance_name(const QuorlRules *instance, size_t index) {
  return instance ? quorl_rules_program_instance_name(instance->program, index) : nullptr;
}
uint32_t quorl_rules_instance_type(const QuorlRules *instance, size_t index) {
  return instance ? quorl_rules_program_instance_type(instance->program, index) : 0;
}
int quorl_rules_instance_initial(const QuorlRules *instance, size_t index, QuorlValue *out) {
  return instance ? quorl_rules_program_instance_initial(instance->program, index, out) : 0;
}
QuorlRulesProgram *quorl_rules_instance_program(const QuorlRules *instance) {
  return instance ? instance->program : nullptr;
}

// --- Snapshots --------------------------------------------------------------------------------

QuorlRulesSnapshot *quorl_rules_snapshot_create(QuorlRules *instance) {
  if (!instance || instance->busy) return nullptr;
  QuorlRulesSnapshot *s = static_cast<QuorlRulesSnapshot *>(std::calloc(1, sizeof(QuorlRulesSnapshot)));
  if (!s) return nullptr;
  if (!quorl_rules_program_retain(instance->program)) {
    std::free(s);
    return nullptr;
  }
  s->program = instance->program;
  if (!quorl_rules_snapshot_capture(s, instance)) {
    quorl_rules_snapshot_free(s);
    return nullptr;
  }
  return s;
}

int quorl_rules_snapshot_capture(QuorlRulesSnapshot *snapshot, QuorlRules *instance) {
  if (!snapshot || !instance || instance->busy || instance->program != snapshot->program) return 0;
  const QuorlRulesProgram *p = instance->program;
  size_t need = string_need(instance->facts, p->fact_count);
  if (need > snapshot->capacity) {
    char *grown = static_cast<char *>(std::realloc(snapshot->block, need));
    if (!grown) return 0;
    snapshot->block = grown;
    snapshot->capacity = need;
  }
  size_t offset = 0;
  for (uint32_t i = 0; i < p->fact_count; i++) {
    const QuorlValue &fact = instance->facts[i];
    snapshot->facts[i] = fact;
    if (fact.type != QUORL_TYPE_STRING) continue;
    char *to = snapshot->block + offset;
    if (fact.length) std::memcpy(to, fact.payload.string, static_cast<size_t>(fact.length));
    to[fact.length] = 0;
    snapshot->facts[i].payload.string = to;
    offset += static_cast<size_t>(fact.length) + 1;
  }
  return 1;
}

int quorl_rules_snapshot_restore(QuorlRules *instance, const QuorlRulesSnapshot *snapshot) {
  if (!instance || !snapshot || instance->busy || instance->program != snapshot->program) return 0;
  const QuorlRulesProgram *p = instance->program;
  for (uint32_t i = 0; i < p->fact_count; i++) {
    const QuorlValue &fact = snapshot->facts[i];
    if (fact.type == QUORL_TYPE_STRING && !room_reserve(instance, i, static_cast<size_t>(fact.length))) return 0;
  }
  for (uint32_t i = 0; i < p->fact_count; i++) store_fact(instance, i, &snapshot->facts[i]);
  return 1;
}

void quorl_rules_snapshot_free(QuorlRulesSnapshot *snapshot) {
  if (!snapshot) return;
  quorl_rules_program_free(snapshot->program);
  std::free(snapshot->block);
  std::free(snapshot);
}
