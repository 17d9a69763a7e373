// The engine's program wrappers over arbitrary bytes: each input is taken as a flow document and
// as a rule-pack document (compile), as a flow artifact and as a rule-pack artifact (load and
// open), against a small function table with an event list and without one. Whatever opens
// must pack, load back from its own artifact and make an instance; whatever fails must say why.
// Nothing may crash, leak or abort.
#include <cstdint>
#include <cstring>

#include "flow/engine.h"
#include "flow/engine_rules.h"
#include "flow/quorl_registry.h"
#include "fuzz/flow/fuzz_function.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

int fz_count(QuorlHostCall *call) { return quorl_host_return_int64(call, 3); }
int fz_refuse(QuorlHostCall *call) { return quorl_host_error(call, "E_FUZZ", "refused"); }

// A program that opened: it packs, its artifact loads again, and it makes an instance.
void use_flow(const EngineConfig &config, EngineProgram *p) {
  char err[256];
  size_t length = 0;
  uint8_t *bytes = engine_program_pack(p, &length, err);
  check(bytes != nullptr && length > 0);
  EngineProgram *again = engine_program_load(&config, bytes, length, err);
  check(again != nullptr);
  engine_program_free(again);
  engine_program_pack_free(bytes);
  EngineInstance *instance = engine_instance_create(p, nullptr, 0, err);
  if (instance) check(engine_shutdown(instance) == 1);
  engine_program_free(p);
}

void use_rules(const EngineConfig &config, EngineRulesProgram *p) {
  char err[256];
  size_t length = 0;
  uint8_t *bytes = engine_rules_program_pack(p, &length, err);
  check(bytes != nullptr && length > 0);
  EngineRulesProgram *again = engine_rules_program_load(&config, bytes, length, err);
  check(again != nullptr);
  engine_rules_program_free(again);
  engine_rules_pack_free(bytes);
  EngineRulesInstance *instance = engine_rules_instance_create(p, nullptr, 0, err);
  if (instance) check(engine_rules_shutdown(instance) == 1);
  engine_rules_program_free(p);
}

// A refusal names itself: a code and a sentence within the buffer.
void refused(const char *err) { check(err[0] != 0 && std::strlen(err) < 256); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const QuorlHostFunction functions[2] = {
      fuzz_function("fz.count", QUORL_TYPE_INT64, QUORL_EFFECT_READS, fz_count),
      fuzz_function("fz.refuse", QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, fz_refuse),
  };
  static const char *const events[] = {"go", nullptr, "hit"};
  for (int listed = 0; listed < 2; listed++) {
    EngineConfig config = {};
    config.source = reinterpret_cast<const char *>(data);
    config.source_length = size;
    config.functions = functions;
    config.function_count = 2;
    config.events = listed ? events : nullptr;
    config.event_count = listed ? 3 : 0;
    char err[256];

    EngineProgram *flow = engine_program_compile(&config, err);
    if (flow) use_flow(config, flow);
    else refused(err);
    flow = engine_program_load(&config, data, size, err);
    if (flow) use_flow(config, flow);
    else refused(err);
    flow = engine_program_open(&config, size ? data : nullptr, size, err);
    if (flow) use_flow(config, flow);
    else refused(err);

    EngineRulesProgram *rules = engine_rules_program_compile(&config, err);
    if (rules) use_rules(config, rules);
    else refused(err);
    rules = engine_rules_program_load(&config, data, size, err);
    if (rules) use_rules(config, rules);
    else refused(err);
    rules = engine_rules_program_open(&config, size ? data : nullptr, size, err);
    if (rules) use_rules(config, rules);
    else refused(err);
  }
  return 0;
}
