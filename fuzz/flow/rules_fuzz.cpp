// Compiles arbitrary bytes as a rule-pack document (or, when they start with the artifact magic,
// loads them as a rule-pack artifact) against a small registry and, when that succeeds, checks
// the pack's limits and every rule flow's layout, packs, loads and packs again (same bytes), and
// fires every event into an instance with values of the right types, fed back from earlier fires
// and read from the facts, around snapshots, reset and sets. Host callbacks reach back into the
// firing instance. Nothing may crash, leak or abort; a broken invariant traps.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/quorl_checked.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_registry.h"
#include "flow/quorl_rules.h"
#include "flow/quorl_rules_artifact.h"
#include "flow/quorl_rules_instance.h"
#include "flow/quorl_rules_internal.h"
#include "fuzz/flow/fuzz_function.h"

namespace {

QuorlRules *g_rules = nullptr;  // the instance being fired, for the re-entering callback

void check(bool ok) {
  if (!ok) __builtin_trap();
}

int fz_count(QuorlHostCall *call) { return quorl_host_return_int64(call, 3); }  // reads
int fz_refuse(QuorlHostCall *call) { return quorl_host_error(call, "E_FUZZ", "refused"); }
int fz_poke(QuorlHostCall *call) {  // writes: reaches into the instance that fires
  char err[256];
  QuorlValue v = {};
  int read = quorl_rules_read(g_rules, quorl_rules_fact_name(g_rules, 0), &v, err);
  check(quorl_rules_fire(g_rules, "x", nullptr, 0, err) == 0);
  if (quorl_rules_fact_count(g_rules) > 0) check(quorl_rules_set(g_rules, quorl_rules_fact_name(g_rules, 0), &v, err) == 0);
  quorl_rules_reset(g_rules);
  quorl_rules_free(g_rules);
  check(quorl_rules_snapshot_create(g_rules) == nullptr);
  return quorl_host_return_bool(call, read);
}

QuorlHostRegistry *make_registry() {
  QuorlHostFunction f[3] = {
      fuzz_function("fz.count", QUORL_TYPE_INT64, QUORL_EFFECT_READS, fz_count),
      fuzz_function("fz.refuse", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, fz_refuse),
      fuzz_function("fz.poke", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, fz_poke),
  };
  char err[256];
  return quorl_host_registry_prepare(f, 3, err);
}

// The limits and the layout every rule flow keeps: facts, instance fields, parameters, no waits.
void check_program(const QuorlRulesProgram *p) {
  check(p->references == 1);
  check(p->fact_count <= QUORL_RULES_MAX_FACTS && p->instance_count <= QUORL_RULES_MAX_INSTANCE);
  check(p->rule_count >= 1 && p->rule_count <= QUORL_RULES_MAX_RULES);
  for (uint32_t i = 0; i < p->rule_count; i++) {
    const QuorlRule &rule = p->rules[i];
    check(quorl_rules_is_identifier(rule.event) && rule.parameter_count <= QUORL_RULES_MAX_PARAMETERS);
    const QuorlFlowProgram *flow = rule.flow;
    check(flow && flow->variable_count == p->fact_count + p->instance_count + rule.parameter_count);
    uint32_t v = 0;
    for (uint32_t k = 0; k < p->fact_count; k++, v++) {
      check(std::strcmp(flow->names[v], p->fact_names[k]) == 0 && flow->variables[v].type == p->fact_types[k]);
    }
    for (uint32_t k = 0; k < p->instance_count; k++, v++) {
      check(std::strcmp(flow->names[v], p->instance_names[k]) == 0 && flow->variables[v].type == p->instance_types[k]);
    }
    for (uint32_t k = 0; k < rule.parameter_count; k++, v++) {
      check(std::strcmp(flow->names[v], rule.parameter_names[k]) == 0 && flow->variables[v].type == rule.parameter_types[k]);
    }
    for (uint32_t k = 0; k < flow->instruction_count; k++) {
      check(flow->instructions[k].kind != QUORL_STEP_WAIT && flow->instructions[k].kind != QUORL_STEP_WAIT_EVENT);
    }
  }
  size_t events = 0;
  while (quorl_rules_program_event(p, events)) events++;
  check(events >= 1 && events <= p->rule_count);
}

std::vector<uint8_t> pack(const QuorlRulesProgram *p) {
  size_t size = 0;
  char err[256];
  uint8_t *bytes = quorl_rules_program_pack(p, &size, err);
  std::vector<uint8_t> out;
  if (bytes) out.assign(bytes, bytes + size);
  quorl_rules_pack_free(bytes);
  return out;
}

// Arguments of the types the first rule answering event takes; a string argument is read from
// the first string fact, so it points into the instance.
size_t make_args(QuorlRules *r, const char *event, QuorlValue *args, uint32_t seed) {
  const QuorlRulesProgram *p = quorl_rules_instance_program(r);
  for (uint32_t i = 0; i < p->rule_count; i++) {
    const QuorlRule &rule = p->rules[i];
    if (std::strcmp(rule.event, event) != 0) continue;
    for (uint32_t k = 0; k < rule.parameter_count; k++) {
      QuorlValue &a = args[k];
      std::memset(&a, 0, sizeof a);
      a.type = rule.parameter_types[k];
      if (a.type == QUORL_TYPE_BOOL) a.payload.boolean = seed & 1;
      if (a.type == QUORL_TYPE_INT64) a.payload.int64 = static_cast<int32_t>(seed);
      if (a.type == QUORL_TYPE_NUMBER) a.payload.number = static_cast<double>(seed & 0xffff) / 8.0;
      if (a.type == QUORL_TYPE_STRING) {
        a.payload.string = "";
        for (uint32_t f = 0; f < p->fact_count; f++) {
          char err[256];
          if (p->fact_types[f] == QUORL_TYPE_STRING) {
            check(quorl_rules_read(r, p->fact_names[f], &a, err) == 1);
            break;
          }
        }
      }
    }
    return rule.parameter_count;
  }
  return 0;
}

// Fires every event twice, feeding the instance values back, with and without arguments.
void fire_all(QuorlRules *r, QuorlValue *fields, uint32_t seed) {
  const uint32_t field_count = quorl_rules_instance_count(r);
  char err[256];
  for (size_t e = 0; const char *name = quorl_rules_event(r, e); e++) {
    std::string event(name);
    for (int pass = 0; pass < 2; pass++) {
      QuorlValue args[QUORL_RULES_MAX_PARAMETERS];
      size_t n = make_args(r, event.c_str(), args, seed + static_cast<uint32_t>(pass));
      int ok = field_count ? quorl_rules_fire_for(r, event.c_str(), fields, field_count, args, n, err)
                           : quorl_rules_fire(r, event.c_str(), args, n, err);
      check(std::strlen(err) < 256 && (ok ? err[0] == 0 : err[0] != 0));
      check(r->busy == 0);
    }
  }
  check(quorl_rules_fire(r, "", nullptr, 0, err) == 0);
  QuorlValue extra[QUORL_RULES_MAX_PARAMETERS + 1] = {};
  quorl_rules_fire_for(r, quorl_rules_event(r, 0), fields, field_count, extra, QUORL_RULES_MAX_PARAMETERS + 1, err);
}

void exercise(QuorlRulesProgram *p, uint32_t seed) {
  char err[256];
  QuorlRules *r = quorl_rules_instance_create(p, nullptr, err);
  if (!r) return;
  g_rules = r;
  QuorlValue fields[QUORL_RULES_MAX_INSTANCE];
  for (uint32_t i = 0; i < quorl_rules_instance_count(r); i++) check(quorl_rules_instance_initial(r, i, &fields[i]) == 1);
  QuorlRulesSnapshot *snap = quorl_rules_snapshot_create(r);
  fire_all(r, fields, seed);
  if (snap) {
    QuorlRulesSnapshot *later = quorl_rules_snapshot_create(r);
    check(quorl_rules_snapshot_restore(r, snap) == 1);
    fire_all(r, fields, ~seed);
    if (later) check(quorl_rules_snapshot_restore(r, later) == 1);
    quorl_rules_snapshot_free(later);
  }
  // Every fact set to its own current value, then to a shifted view of itself.
  for (uint32_t i = 0; i < quorl_rules_fact_count(r); i++) {
    QuorlValue v;
    const char *name = quorl_rules_fact_name(r, i);
    check(quorl_rules_read(r, name, &v, err) == 1);
    check(quorl_rules_set(r, name, &v, err) == 1);
    if (v.type == QUORL_TYPE_STRING && v.length > 0) {
      v.payload.string++;
      v.length--;
      quorl_rules_set(r, name, &v, err);  // a cut character may make it invalid UTF-8
    }
  }
  quorl_rules_reset(r);
  fire_all(r, fields, seed * 31u);
  g_rules = nullptr;
  quorl_rules_snapshot_free(snap);
  quorl_rules_free(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QuorlHostRegistry *registry = make_registry();
  char err[256];
  uint32_t seed = size ? data[size / 2] * 2654435761u : 0;
  QuorlRulesProgram *p = nullptr;
  if (size >= 4 && std::memcmp(data, "QOFL", 4) == 0) {
    // The header's length and checksum are made to match, so mutations reach the records.
    std::vector<uint8_t> bytes(data, data + size);
    if (size >= 40) {
      const uint32_t total = static_cast<uint32_t>(size);
      std::memcpy(&bytes[8], &total, 4);
      const uint32_t sum = quorl_fnv32(QUORL_FNV32_BASIS, bytes.data() + 16, size - 16);
      std::memcpy(&bytes[12], &sum, 4);
    }
    p = quorl_rules_program_load(bytes.data(), size, registry, err);
  } else {
    p = quorl_rules_program_compile(reinterpret_cast<const char *>(data), size, registry, err);
  }
  check(std::strlen(err) < 256);
  if (!p) {
    check(err[0] != 0);
    return 0;
  }
  check(err[0] == 0);
  check_program(p);
  std::vector<uint8_t> first = pack(p);
  if (!first.empty()) {
    QuorlRulesProgram *loaded = quorl_rules_program_load(first.data(), first.size(), registry, err);
    check(loaded != nullptr);
    check_program(loaded);
    check(pack(loaded) == first);
    exercise(loaded, seed ^ 0x9e3779b9u);
    quorl_rules_program_free(loaded);
  }
  exercise(p, seed);
  quorl_rules_program_free(p);
  return 0;
}
