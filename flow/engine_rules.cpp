// The engine rules API over the rule-pack compiler, artifacts and instances: programs opened from
// source or artifact with the event check, instances with bound callbacks, and a busy flag of its
// own around every fire, so a host callback of a running rule cannot fire, set, reset, shut down or
// snapshot the same instance.
#include "flow/engine_rules.h"

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "flow/engine_internal.h"
#include "flow/quorl_registry.h"
#include "flow/quorl_rules.h"
#include "flow/quorl_rules_artifact.h"
#include "flow/quorl_rules_instance.h"

// Holds a reference of its own, so instances made from it do not depend on this record:
// engine_rules_init and engine_rules_load free it as soon as the instance exists.
struct EngineRulesProgram {
  QuorlRulesProgram *rules;  // one reference, owned
};

struct EngineRulesInstance {
  QuorlRules *rules;  // owned
  // A plain integer, neither atomic nor locked: it catches a host callback that re-enters the
  // instance during a fire, so an instance is to be used from one thread at a time.
  uint32_t busy;      // set while a fire runs
};

namespace {

// Emptying the buffer first means that text found in it after a call belongs to that call and not
// to an earlier one.
void clear(char *err) {
  if (err) err[0] = '\0';
}

// The text goes through "%s", so a percent sign in it is printed as it stands. Functions that
// return int pass this result on as their refusal; those that return a pointer ignore it and
// return null.
int say(char *err, const char *text) { return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", text); }

// Every distinct rule event must be one of the non-null entries of config's events.
int check_events(const QuorlRulesProgram *rules, const EngineConfig *config, char *err) {
  // The list has no count to test: the first null name ends it, so a pack without events passes at
  // once.
  for (size_t i = 0;; i++) {
    const char *name = quorl_rules_program_event(rules, i);
    if (!name) return 1;
    bool known = false;
    for (uint64_t k = 0; k < config->event_count && !known; k++) {
      // The null test must come before strcmp, since config's events may have gaps.
      known = config->events[k] && std::strcmp(config->events[k], name) == 0;
    }
    // The prefix is 24 characters, so a name cut at 200 bytes gives at most 224 plus the
    // terminator, which fits the 256-byte buffer.
    if (!known) return quorl_message_plain(err, QUORL_MESSAGE_SIZE, "E_EVENT: Unknown event: %.200s", name);
  }
}

bool idle(const EngineRulesInstance *instance) { return instance && !instance->busy; }

}  // namespace

// --- Programs ---------------------------------------------------------------------------------

EngineRulesProgram *engine_rules_program_open(const EngineConfig *config, const void *artifact,
                                              size_t artifact_length, char *err) {
  clear(err);
  if (!config) {
    say(err, "E_CONFIG: invalid engine configuration");
    return nullptr;
  }
  // Tested before the count is narrowed to size_t for the registry; the helper receives err, so
  // nothing is written here on a refusal.
  if (!engine_functions_fit(config->function_count, err)) return nullptr;
  // With an artifact the config's source is not looked at, so a host that loads needs to give only
  // functions and events.
  const bool source_ok = artifact ? artifact_length > 0 : config->source && config->source_length > 0;
  // A count without its array is refused, but an array with count 0 is accepted. For events that
  // matters: a non-null array with count 0 allows no event, so a pack with one event fails, while
  // a null array turns the check off.
  if (!source_ok || (!config->functions && config->function_count > 0) ||
      (!config->events && config->event_count > 0)) {
    say(err, "E_CONFIG: invalid engine configuration");
    return nullptr;
  }
  EngineRulesProgram *program = static_cast<EngineRulesProgram *>(std::calloc(1, sizeof(EngineRulesProgram)));
  if (!program) {
    say(err, "E_MEMORY: engine allocation");
    return nullptr;
  }
  QuorlHostRegistry *registry =
      quorl_host_registry_prepare(config->functions, static_cast<size_t>(config->function_count), err);
  if (!registry) {
    std::free(program);
    return nullptr;
  }
  // The registry is needed on both paths, because an artifact is resolved against the host's
  // functions just as source is.
  program->rules = artifact ? quorl_rules_program_load(artifact, artifact_length, registry, err)
                            : quorl_rules_program_compile(config->source, static_cast<size_t>(config->source_length),
                                                          registry, err);
  quorl_host_registry_free(registry);  // every rule's flow holds its own reference
  // The null test comes first so that the compiler's or loader's own message stays in err. Events
  // can be checked only now, since their names come from the finished pack.
  if (!program->rules || (config->events && !check_events(program->rules, config, err))) {
    engine_rules_program_free(program);
    return nullptr;
  }
  return program;
}

EngineRulesProgram *engine_rules_program_compile(const EngineConfig *config, char *err) {
  // The null artifact is what selects compilation in engine_rules_program_open.
  return engine_rules_program_open(config, nullptr, 0, err);
}

EngineRulesProgram *engine_rules_program_load(const EngineConfig *config, const void *artifact, size_t length,
                                              char *err) {
  clear(err);
  // This must be refused here: engine_rules_program_open takes a null artifact as a request to
  // compile config's source, so a failed file read in the host would otherwise turn into a
  // compile.
  if (!artifact || length == 0) {
    say(err, "E_CONFIG: missing rules artifact");
    return nullptr;
  }
  return engine_rules_program_open(config, artifact, length, err);
}

uint8_t *engine_rules_program_pack(const EngineRulesProgram *program, size_t *size, char *err) {
  clear(err);
  // A null program gives null with err left empty, unlike engine_rules_pack, which reports a
  // missing instance.
  if (!program) return nullptr;
  return quorl_rules_program_pack(program->rules, size, err);
}

void engine_rules_program_free(EngineRulesProgram *program) {
  if (!program) return;
  quorl_rules_program_free(program->rules);
  std::free(program);
}

// --- Instances --------------------------------------------------------------------------------

EngineRulesInstance *engine_rules_instance_create(EngineRulesProgram *program, const QuorlHostFunction *functions,
                                                  size_t count, char *err) {
  clear(err);
  if (!engine_functions_fit(count, err)) return nullptr;
  if (!program || (!functions && count > 0)) {
    say(err, "E_CONFIG: invalid rules binding");
    return nullptr;
  }
  QuorlHostRegistry *bindings = nullptr;
  // Success is told by the return value and not by bindings, which stays null when no functions
  // are given.
  if (!engine_bind_functions(quorl_rules_program_registry(program->rules), functions, count, &bindings, err))
    return nullptr;
  EngineRulesInstance *instance = static_cast<EngineRulesInstance *>(std::calloc(1, sizeof(EngineRulesInstance)));
  if (!instance) {
    // engine_bind_functions handed over one reference, so every way out from here on has to
    // release it.
    quorl_host_registry_free(bindings);
    say(err, "E_MEMORY: engine allocation");
    return nullptr;
  }
  instance->rules = quorl_rules_instance_create(program->rules, bindings, err);
  quorl_host_registry_free(bindings);  // every runner holds its own reference
  if (!instance->rules) {
    std::free(instance);
    return nullptr;
  }
  return instance;
}

EngineRulesInstance *engine_rules_init(const EngineConfig *config, char *err) {
  EngineRulesProgram *program = engine_rules_program_open(config, nullptr, 0, err);
  if (!program) return nullptr;
  // No functions are given, so host calls reach the callbacks in config. The program is freed
  // whether or not this succeeds, and on failure err keeps the message written here.
  EngineRulesInstance *instance = engine_rules_instance_create(program, nullptr, 0, err);
  engine_rules_program_free(program);  // the instance keeps the pack
  return instance;
}

EngineRulesInstance *engine_rules_load(const EngineConfig *config, const void *artifact, size_t length,
                                       char *err) {
  EngineRulesProgram *program = engine_rules_program_load(config, artifact, length, err);
  if (!program) return nullptr;
  EngineRulesInstance *instance = engine_rules_instance_create(program, nullptr, 0, err);
  engine_rules_program_free(program);
  return instance;
}

uint8_t *engine_rules_pack(const EngineRulesInstance *instance, size_t *size, char *err) {
  clear(err);
  // Only null is refused; busy is not tested, so the pack may also be written out while a fire
  // runs.
  if (!instance) {
    say(err, "E_STATE: rules missing");
    return nullptr;
  }
  return quorl_rules_pack(instance->rules, size, err);
}

void engine_rules_pack_free(uint8_t *bytes) { quorl_rules_pack_free(bytes); }

int engine_rules_fire(EngineRulesInstance *instance, const char *event, const QuorlValue *args, size_t arg_count,
                      char *err) {
  clear(err);
  // All the checks come before busy is set, so an early return cannot leave the instance locked.
  if (!idle(instance)) return say(err, "E_STATE: rules missing or busy");
  if (!event) return say(err, "E_INPUT: missing event name");
  if (!args && arg_count > 0) return say(err, "E_INPUT: invalid argument list");
  // From here until the flag is cleared, a host callback that calls fire, set or reset on this
  // instance is refused. A return added between the two assignments would leave the instance busy
  // for good, and engine_rules_shutdown would then refuse to free it.
  instance->busy = 1;
  int ok = quorl_rules_fire(instance->rules, event, args, arg_count, err);
  instance->busy = 0;
  return ok;
}

int engine_rules_fire_for(EngineRulesInstance *instance, const char *event, QuorlValue *values, size_t count,
                          const QuorlValue *args, size_t arg_count, char *err) {
  clear(err);
  if (!idle(instance)) return say(err, "E_STATE: rules missing or busy");
  if (!event) return say(err, "E_INPUT: missing event name");
  // Null is refused even when the pack declares no fields and count is 0, so such a caller still
  // passes a pointer.
  if (!values) return say(err, "E_INPUT: missing instance state");
  if (!args && arg_count > 0) return say(err, "E_INPUT: invalid argument list");
  uint32_t declared = quorl_rules_instance_count(instance->rules);
  // The count must match exactly because the rules read and write the array by the pack's fields.
  // A pack with 3 fields given 2 values answers "the pack declares 3 instance fields and this
  // caller handed it 2".
  if (count != declared) {
    return quorl_message_plain(err, QUORL_MESSAGE_SIZE,
                               "E_INPUT: the pack declares %u instance field%s and this caller handed it %zu",
                               declared, declared == 1 ? "" : "s", count);
  }
  instance->busy = 1;
  int ok = quorl_rules_fire_for(instance->rules, event, values, count, args, arg_count, err);
  instance->busy = 0;
  return ok;
}

int engine_rules_read(EngineRulesInstance *instance, const char *fact, QuorlValue *out, char *err) {
  clear(err);
  // Reading does not need an idle instance, so a host callback can look at facts in the middle of
  // a fire.
  if (!instance) return say(err, "E_STATE: rules missing");
  return quorl_rules_read(instance->rules, fact, out, err);
}

int engine_rules_set(EngineRulesInstance *instance, const char *fact, const QuorlValue *value, char *err) {
  clear(err);
  if (!idle(instance)) return say(err, "E_STATE: rules missing or busy");
  QuorlValue copy;
  const QuorlValue *given = nullptr;
  if (value) {
    // The copy is shallow: quorl_rules_set gets a record separate from the caller's, but a string
    // in it still points at the caller's bytes. A null value is passed on as null for
    // quorl_rules_set to judge.
    copy = *value;
    given = &copy;
  }
  return quorl_rules_set(instance->rules, fact, given, err);
}

int engine_rules_reset(EngineRulesInstance *instance) {
  if (!idle(instance)) return 0;
  quorl_rules_reset(instance->rules);
  return 1;
}

int engine_rules_shutdown(EngineRulesInstance *instance) {
  if (!instance) return 1;
  // A running fire still uses the rules and writes the busy flag after they return, so freeing
  // here would pull both from under it. The caller has to try again once the fire has ended.
  if (instance->busy) return 0;
  quorl_rules_free(instance->rules);
  std::free(instance);
  return 1;
}

uint32_t engine_rules_instance_count(const EngineRulesInstance *instance) {
  return instance ? quorl_rules_instance_count(instance->rules) : 0;
}

const char *engine_rules_instance_name(const EngineRulesInstance *instance, size_t index) {
  return instance ? quorl_rules_instance_name(instance->rules, index) : nullptr;
}

uint32_t engine_rules_instance_type(const EngineRulesInstance *instance, size_t index) {
  // The type given for a null instance is a filler, not a sign that a field exists; the count, 0
  // in that case, is what tells.
  return instance ? quorl_rules_instance_type(instance->rules, index) : QUORL_TYPE_INT64;
}

int engine_rules_instance_initial(const EngineRulesInstance *instance, size_t index, QuorlValue *out) {
  return instance ? quorl_rules_instance_initial(instance->rules, index, out) : 0;
}

// --- Snapshots --------------------------------------------------------------------------------

QuorlRulesSnapshot *engine_rules_snapshot_create(EngineRulesInstance *instance) {
  // There is no err here, so null stands alike for a missing instance, a busy one and a failed
  // capture.
  if (!idle(instance)) return nullptr;
  return quorl_rules_snapshot_create(instance->rules);
}

int engine_rules_snapshot_capture(QuorlRulesSnapshot *snapshot, EngineRulesInstance *instance) {
  if (!idle(instance)) return 0;
  return quorl_rules_snapshot_capture(snapshot, instance->rules);
}

int engine_rules_snapshot_restore(EngineRulesInstance *instance, const QuorlRulesSnapshot *snapshot) {
  // Refused during a fire, since it would replace the facts under the rule that is running.
  if (!idle(instance)) return 0;
  return quorl_rules_snapshot_restore(instance->rules, snapshot);
}

void engine_rules_snapshot_free(QuorlRulesSnapshot *snapshot) { quorl_rules_snapshot_free(snapshot); }
