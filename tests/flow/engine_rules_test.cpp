// The engine rules API: configuration and event checks, bound callbacks, fires with and without
// instance fields, the engine's own messages, and the busy flag against a host callback that
// reaches back into its own instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flow/engine.h"
#include "flow/engine_rules.h"
#include "flow/quorl_rules_instance.h"

namespace {

// A counter pack: fact n (int64 0), fact seen (int64 0); "add" adds its argument, "bump" calls
// host.hook and stores its answer in seen.
const char *kCounter = R"({"version":2,"kind":"rules","name":"counter",
  "facts":[{"name":"n","type":"int64","initial":"0"},{"name":"seen","type":"int64","initial":"0"},
           {"name":"on","type":"bool","initial":false}],
  "rules":[
    {"on":"add","parameters":[{"name":"by","type":"int64"}],"steps":[
      {"op":"set","var":"n","value":{"call":"math.add","args":[{"var":"n"},{"var":"by"}]}}]},
    {"on":"tick","steps":[
      {"op":"set","var":"n","value":{"call":"math.add","args":[{"var":"n"},{"literal":{"type":"int64","value":"1"}}]}}]},
    {"on":"bump","steps":[{"op":"invoke","call":"host.hook","args":[],"store":"seen"}]}]})";

// Unlike kCounter, this pack declares instance fields: hp and tag are handed in by the caller with
// each fire, while the fact turn stays in the instance. One hit takes 3 from hp, appends "*" to
// tag and adds 1 to turn, so two hits lead from 10, "u", 0 to 4, "u**", 2.
const char *kUnits = R"({"version":2,"kind":"rules","name":"units","facts":[{"name":"turn","type":"int64","initial":"0"}],
  "instance":[{"name":"hp","type":"int64","initial":"10"},{"name":"tag","type":"string","initial":"u"}],
  "rules":[{"on":"hit","steps":[
    {"op":"set","var":"hp","value":{"call":"math.sub","args":[{"var":"hp"},{"literal":{"type":"int64","value":"3"}}]}},
    {"op":"set","var":"tag","value":{"call":"string.concat","args":[{"var":"tag"},{"literal":{"type":"string","value":"*"}}]}},
    {"op":"set","var":"turn","value":{"call":"math.add","args":[{"var":"turn"},{"literal":{"type":"int64","value":"1"}}]}}]}]})";

// Zeroed first, so members that are not set here, such as length, hold 0 instead of stack
// leftovers.
QuorlValue int_value(int64_t v) {
  QuorlValue x = {};
  x.type = QUORL_TYPE_INT64;
  x.payload.int64 = v;
  return x;
}

// What a host.hook callback did when it reached back into its instance.
struct Hook {
  // While this is null the hook just counts and answers. A test sets it once the instance exists,
  // because the Hook's address is already bound before engine_rules_init returns the instance.
  EngineRulesInstance *instance = nullptr;
  int64_t answer = 0;
  int calls = 0;
  // The calls under test return 0 or 1, so a -1 left in shutdown or reset means the hook never got
  // that far, which a plain 0 could not tell from a refusal.
  int shutdown = -1, reset = -1, restore = -1, capture = -1;
  bool snapshot_refused = false;
  std::string fire_err, set_err, read_err;
  int64_t read_n = -1;
};

// Runs inside engine_rules_fire for "bump", so the instance is busy throughout. Results are
// recorded in the Hook instead of being asserted here, and the test judges them after the fire has
// returned.
int hook(QuorlHostCall *call) {
  Hook *h = static_cast<Hook *>(quorl_host_user_data(call));
  h->calls++;
  if (h->instance) {
    char err[QUORL_MESSAGE_SIZE];
    // Shutdown is tried first, before the other calls use the same instance. They work on live
    // memory only because this call is refused while a fire is running.
    h->shutdown = engine_rules_shutdown(h->instance);
    h->reset = engine_rules_reset(h->instance);
    engine_rules_fire(h->instance, "tick", nullptr, 0, err);
    // The buffer is shared by the calls below, so each message is copied out before the next call
    // writes over it.
    h->fire_err = err;
    QuorlValue v = int_value(5);
    engine_rules_set(h->instance, "n", &v, err);
    h->set_err = err;
    QuorlValue n;
    // n has no initial value and is looked at only after a successful read; otherwise read_n keeps
    // its -1.
    if (engine_rules_read(h->instance, "n", &n, err)) h->read_n = n.payload.int64;
    h->read_err = err;
    QuorlRulesSnapshot *s = engine_rules_snapshot_create(h->instance);
    h->snapshot_refused = s == nullptr;
    // Runs whether or not a snapshot was made: null is accepted, and a snapshot that should have
    // been refused does not leak.
    engine_rules_snapshot_free(s);
  }
  // The pack's "bump" step stores this answer in seen, which is how a test learns which Hook was
  // called.
  return quorl_host_return_int64(call, h->answer);
}

// The name has to match the pack's call to host.hook, and the result type has to suit the int64
// fact that stores it. user_data is the bare pointer, so the Hook must outlive every fire that can
// reach it.
QuorlHostFunction hook_function(Hook *h) {
  QuorlHostFunction f = {};
  f.name = "host.hook";
  f.description = "answers and reaches back";
  f.result_type = QUORL_TYPE_INT64;
  f.effect = QUORL_EFFECT_READS;
  f.callback = hook;
  f.user_data = h;
  return f;
}

// Holds the caller's pointers and copies nothing, so source and functions must stay alive while
// the configuration is in use. events stays null with a count of 0, which turns the event check
// off.
EngineConfig config_of(const char *source, const QuorlHostFunction *functions = nullptr, uint64_t count = 0) {
  EngineConfig c = {};
  c.source = source;
  c.source_length = std::strlen(source);
  c.functions = functions;
  c.function_count = count;
  return c;
}

// Suits int64 facts alone, since it returns that payload without looking at the type. EXPECT is
// used because gtest's ASSERT macros need a function that returns void.
int64_t fact(EngineRulesInstance *instance, const char *name) {
  QuorlValue v;
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(engine_rules_read(instance, name, &v, err), 1) << err;
  return v.payload.int64;
}

// Each row must give a null instance and replace the old text in err. A row without a message is
// matched more loosely: its error has to mention host.hook, whatever the rest of the wording.
TEST(EngineRules, ConfigurationRefusals) {
  Hook h;
  QuorlHostFunction f = hook_function(&h);
  const char *events[] = {"add", "tick"};
  // One more than the 256 allowed. All copies share one name, and the limit message is still the
  // one expected, so the count has to be judged before duplicate names are.
  std::vector<QuorlHostFunction> many(257, f);
  const struct {
    const char *name;
    EngineConfig config;
    bool null_config;
    const char *message;
  } cases[] = {
      {"null config", {}, true, "E_CONFIG: invalid engine configuration"},
      {"no source", {nullptr, 5, &f, 1, nullptr, 0}, false, "E_CONFIG: invalid engine configuration"},
      {"zero length", {kCounter, 0, &f, 1, nullptr, 0}, false, "E_CONFIG: invalid engine configuration"},
      {"null functions with a count", {kCounter, std::strlen(kCounter), nullptr, 1, nullptr, 0}, false,
       "E_CONFIG: invalid engine configuration"},
      {"null events with a count", {kCounter, std::strlen(kCounter), &f, 1, nullptr, 2}, false,
       "E_CONFIG: invalid engine configuration"},
      {"257 functions", {kCounter, std::strlen(kCounter), many.data(), 257, nullptr, 0}, false,
       "E_LIMIT: 257 functions exceed the registry limit of 256"},
      {"an event the list lacks", {kCounter, std::strlen(kCounter), &f, 1, events, 2}, false, "E_EVENT: Unknown event: bump"},
      {"no host function for the pack's call", {kCounter, std::strlen(kCounter), nullptr, 0, nullptr, 0}, false, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand so that a refusal which writes no message fails the comparison instead of
    // passing on leftover text.
    char err[QUORL_MESSAGE_SIZE] = "stale";
    EngineRulesInstance *instance = engine_rules_init(c.null_config ? nullptr : &c.config, err);
    EXPECT_EQ(instance, nullptr);
    if (c.message) {
      EXPECT_STREQ(err, c.message);
    } else {
      EXPECT_NE(std::string(err).find("host.hook"), std::string::npos) << err;
    }
    // Null when the row passes, which shutdown accepts. If a configuration was wrongly taken, this
    // still frees the instance.
    engine_rules_shutdown(instance);
  }
  char err[QUORL_MESSAGE_SIZE];
  const EngineConfig c = config_of(kCounter, &f, 1);
  // A null artifact with a length and an artifact with length 0 are the same refusal. kCounter
  // serves here just as a pointer that is not null; with length 0 its text is not the point.
  EXPECT_EQ(engine_rules_program_load(&c, nullptr, 4, err), nullptr);
  EXPECT_STREQ(err, "E_CONFIG: missing rules artifact");
  EXPECT_EQ(engine_rules_load(&c, kCounter, 0, err), nullptr);
  EXPECT_STREQ(err, "E_CONFIG: missing rules artifact");
}

TEST(EngineRules, EventListsAllowThePacksEventsOrAreNotChecked) {
  Hook h;
  QuorlHostFunction f = hook_function(&h);
  char err[QUORL_MESSAGE_SIZE];
  // The pack's events are add, tick and bump. The list may name them in another order, hold null
  // entries and offer events the pack does not use; what counts is that none of the three is
  // absent.
  const char *events[] = {"tick", nullptr, "bump", "add", "unused"};
  EngineConfig c = config_of(kCounter, &f, 1);
  c.events = events;
  c.event_count = 5;
  EngineRulesProgram *program = engine_rules_program_compile(&c, err);
  EXPECT_NE(program, nullptr) << err;
  engine_rules_program_free(program);
  // A null list with a count of 0 means no check, so the same pack compiles without naming its
  // events.
  c.events = nullptr;
  c.event_count = 0;
  program = engine_rules_program_compile(&c, err);
  EXPECT_NE(program, nullptr) << err;
  engine_rules_program_free(program);
}

TEST(EngineRules, FiresCarryArgumentsAndTheEngineMessages) {
  Hook h;
  h.answer = 9;
  QuorlHostFunction f = hook_function(&h);
  const EngineConfig c = config_of(kCounter, &f, 1);
  char err[QUORL_MESSAGE_SIZE] = "stale";
  EngineRulesInstance *instance = engine_rules_init(&c, err);
  ASSERT_NE(instance, nullptr) << err;
  EXPECT_STREQ(err, "");
  // From n = 0, "add" with 40 gives 40 and "tick" gives 41. "bump" leaves n alone and stores the
  // hook's 9 in seen.
  QuorlValue by = int_value(40);
  ASSERT_EQ(engine_rules_fire(instance, "add", &by, 1, err), 1) << err;
  ASSERT_EQ(engine_rules_fire(instance, "tick", nullptr, 0, err), 1) << err;
  ASSERT_EQ(engine_rules_fire(instance, "bump", nullptr, 0, err), 1) << err;
  EXPECT_EQ(fact(instance, "n"), 41);
  EXPECT_EQ(fact(instance, "seen"), 9);

  // The first three rows are caught by the engine's own checks. The last passes them, since an
  // empty list is well formed, and is refused by the rule because "add" declares one parameter.
  const struct {
    const char *name;
    EngineRulesInstance *instance;
    const char *event;
    bool null_args;
    size_t count;
    const char *message;
  } cases[] = {
      {"no instance", nullptr, "tick", false, 0, "E_STATE: rules missing or busy"},
      {"no event", instance, nullptr, false, 0, "E_INPUT: missing event name"},
      {"null args with a count", instance, "add", true, 1, "E_INPUT: invalid argument list"},
      {"the rule's messages pass through", instance, "add", false, 0, "E_ARITY add: the event carries a different number of values"},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    char message[QUORL_MESSAGE_SIZE] = "stale";
    EXPECT_EQ(engine_rules_fire(t.instance, t.event, t.null_args ? nullptr : &by, t.count, message), 0);
    EXPECT_STREQ(message, t.message);
  }
  // Gives fire_for a pointer that is not null, so the refusal comes from the pack having no
  // instance fields and not from missing instance state.
  QuorlValue values[1];
  EXPECT_EQ(engine_rules_fire_for(instance, "tick", values, 0, nullptr, 0, err), 0);  // a pack without fields
  EXPECT_STREQ(err, "E_INSTANCE /: these rules declare no instance to answer for");
  // The refused fires above include a "tick" and two "add" calls, and n must still be 41.
  EXPECT_EQ(fact(instance, "n"), 41);
  EXPECT_EQ(engine_rules_reset(instance), 1);
  EXPECT_EQ(fact(instance, "n"), 0);
  EXPECT_EQ(engine_rules_shutdown(instance), 1);
  // Null counts as already shut down and succeeds, while reset has nothing to act on and reports
  // 0.
  EXPECT_EQ(engine_rules_shutdown(nullptr), 1);
  EXPECT_EQ(engine_rules_reset(nullptr), 0);
}

TEST(EngineRules, InstanceFieldsThroughFireFor) {
  const EngineConfig c = config_of(kUnits);
  char err[QUORL_MESSAGE_SIZE];
  EngineRulesInstance *instance = engine_rules_init(&c, err);
  ASSERT_NE(instance, nullptr) << err;
  // Fields are numbered in the order the pack declares them: 0 is hp, 1 is tag. The caller's
  // values array must follow the same order.
  ASSERT_EQ(engine_rules_instance_count(instance), 2u);
  EXPECT_STREQ(engine_rules_instance_name(instance, 1), "tag");
  EXPECT_EQ(engine_rules_instance_type(instance, 1), QUORL_TYPE_STRING);
  QuorlValue values[2];
  ASSERT_EQ(engine_rules_instance_initial(instance, 0, &values[0]), 1);
  ASSERT_EQ(engine_rules_instance_initial(instance, 1, &values[1]), 1);
  // fire_for writes the new field values back into the caller's array, so the second hit starts
  // from the first one's results: hp goes 10, 7, 4 and tag goes "u", "u*", "u**".
  ASSERT_EQ(engine_rules_fire_for(instance, "hit", values, 2, nullptr, 0, err), 1) << err;
  ASSERT_EQ(engine_rules_fire_for(instance, "hit", values, 2, nullptr, 0, err), 1) << err;
  EXPECT_EQ(values[0].payload.int64, 4);
  // Built from pointer and length, so the check does not depend on a terminating zero.
  EXPECT_EQ(std::string(values[1].payload.string, values[1].length), "u**");
  EXPECT_EQ(fact(instance, "turn"), 2);

  // From here each call breaks one condition: field count, state pointer, argument list, instance,
  // event name. The last uses plain fire, which has no way to hand over the fields this pack
  // needs.
  EXPECT_EQ(engine_rules_fire_for(instance, "hit", values, 1, nullptr, 0, err), 0);
  EXPECT_STREQ(err, "E_INPUT: the pack declares 2 instance fields and this caller handed it 1");
  EXPECT_EQ(engine_rules_fire_for(instance, "hit", nullptr, 2, nullptr, 0, err), 0);
  EXPECT_STREQ(err, "E_INPUT: missing instance state");
  EXPECT_EQ(engine_rules_fire_for(instance, "hit", values, 2, nullptr, 3, err), 0);
  EXPECT_STREQ(err, "E_INPUT: invalid argument list");
  EXPECT_EQ(engine_rules_fire_for(nullptr, "hit", values, 2, nullptr, 0, err), 0);
  EXPECT_STREQ(err, "E_STATE: rules missing or busy");
  EXPECT_EQ(engine_rules_fire_for(instance, nullptr, values, 2, nullptr, 0, err), 0);
  EXPECT_STREQ(err, "E_INPUT: missing event name");
  EXPECT_EQ(engine_rules_fire(instance, "hit", nullptr, 0, err), 0);
  EXPECT_STREQ(err, "E_INSTANCE /: these rules answer for an instance, and none was given");
  EXPECT_EQ(engine_rules_shutdown(instance), 1);

  EXPECT_EQ(engine_rules_instance_count(nullptr), 0u);
  EXPECT_EQ(engine_rules_instance_name(nullptr, 0), nullptr);
  // INT64 is also a real field type, so this result alone does not show that the instance was
  // null; the count of 0 does.
  EXPECT_EQ(engine_rules_instance_type(nullptr, 0), QUORL_TYPE_INT64);
  EXPECT_EQ(engine_rules_instance_initial(nullptr, 0, &values[0]), 0);
}

TEST(EngineRules, ACallbackReachingBackIsRefusedAndNothingIsFreed) {
  Hook h;
  h.answer = 3;
  QuorlHostFunction f = hook_function(&h);
  const EngineConfig c = config_of(kCounter, &f, 1);
  char err[QUORL_MESSAGE_SIZE];
  EngineRulesInstance *instance = engine_rules_init(&c, err);
  ASSERT_NE(instance, nullptr) << err;
  QuorlValue by = int_value(7);
  ASSERT_EQ(engine_rules_fire(instance, "add", &by, 1, err), 1) << err;
  // Set after the "add", so n is already 7 when the hook reads it. The binding holds the address
  // of h, so the next call sees the change without being bound again.
  h.instance = instance;
  ASSERT_EQ(engine_rules_fire(instance, "bump", nullptr, 0, err), 1) << err;
  EXPECT_EQ(h.calls, 1);
  // 0 is a refusal; the -1 from the Hook's start would mean that the hook stopped before this
  // call.
  EXPECT_EQ(h.shutdown, 0);
  EXPECT_EQ(h.reset, 0);
  EXPECT_EQ(h.fire_err, "E_STATE: rules missing or busy");
  EXPECT_EQ(h.set_err, "E_STATE: rules missing or busy");
  EXPECT_TRUE(h.snapshot_refused);
  EXPECT_EQ(h.read_n, 7);  // reads are allowed while busy
  EXPECT_EQ(h.read_err, "");
  h.instance = nullptr;
  EXPECT_EQ(fact(instance, "n"), 7);  // still alive and unchanged by the refused calls
  EXPECT_EQ(fact(instance, "seen"), 3);
  EXPECT_EQ(engine_rules_shutdown(instance), 1);
}

TEST(EngineRules, ReadAndSet) {
  Hook h;
  QuorlHostFunction f = hook_function(&h);
  const EngineConfig c = config_of(kCounter, &f, 1);
  char err[QUORL_MESSAGE_SIZE];
  EngineRulesInstance *instance = engine_rules_init(&c, err);
  ASSERT_NE(instance, nullptr) << err;
  QuorlValue v;
  EXPECT_EQ(engine_rules_read(instance, "nope", &v, err), 0);
  EXPECT_STREQ(err, "E_NAME /facts: nope");
  EXPECT_EQ(engine_rules_read(nullptr, "n", &v, err), 0);
  // Read says "missing" where set says "missing or busy", because a read is allowed during a fire
  // and a set is not.
  EXPECT_STREQ(err, "E_STATE: rules missing");
  v = int_value(12);
  ASSERT_EQ(engine_rules_set(instance, "n", &v, err), 1) << err;
  EXPECT_STREQ(err, "");
  EXPECT_EQ(fact(instance, "n"), 12);
  EXPECT_EQ(engine_rules_set(nullptr, "n", &v, err), 0);
  EXPECT_STREQ(err, "E_STATE: rules missing or busy");
  QuorlValue two = {};
  two.type = QUORL_TYPE_BOOL;
  // A boolean payload can hold more than 0 and 1, so set checks the value as well as the type. The
  // error names the fact "on", which none of the pack's rules touches.
  two.payload.boolean = 2;
  EXPECT_EQ(engine_rules_set(instance, "on", &two, err), 0);
  EXPECT_STREQ(err, "E_TYPE /facts: on: bool must be 0 or 1");
  ASSERT_EQ(engine_rules_fire(instance, "tick", nullptr, 0, err), 1) << err;  // the refused value broke nothing
  EXPECT_EQ(fact(instance, "n"), 13);
  EXPECT_EQ(engine_rules_shutdown(instance), 1);
}

TEST(EngineRules, BoundCallbacksAndArtifacts) {
  // The two answers differ, so the value found in seen shows whose callback ran: 1 for the one
  // given at compile time, 2 for the one bound to the instance.
  Hook compiled_hook, bound_hook;
  compiled_hook.answer = 1;
  bound_hook.answer = 2;
  QuorlHostFunction f = hook_function(&compiled_hook);
  const EngineConfig c = config_of(kCounter, &f, 1);
  char err[QUORL_MESSAGE_SIZE];
  EngineRulesProgram *program = engine_rules_program_compile(&c, err);
  ASSERT_NE(program, nullptr) << err;
  QuorlHostFunction binding = hook_function(&bound_hook);
  EngineRulesInstance *bound = engine_rules_instance_create(program, &binding, 1, err);
  ASSERT_NE(bound, nullptr) << err;
  ASSERT_EQ(engine_rules_fire(bound, "bump", nullptr, 0, err), 1) << err;
  EXPECT_EQ(fact(bound, "seen"), 2);
  EXPECT_EQ(compiled_hook.calls, 0);
  EXPECT_EQ(bound_hook.calls, 1);

  // Same name, other result type: a binding may replace the callback and its user data but not the
  // signature the program was compiled with. rfind from position 0 tests for a prefix.
  QuorlHostFunction other = binding;
  other.result_type = QUORL_TYPE_BOOL;
  EXPECT_EQ(engine_rules_instance_create(program, &other, 1, err), nullptr);
  EXPECT_EQ(std::string(err).rfind("E_BINDING", 0), 0u) << err;
  EXPECT_EQ(engine_rules_instance_create(nullptr, nullptr, 0, err), nullptr);
  EXPECT_STREQ(err, "E_CONFIG: invalid rules binding");
  EXPECT_EQ(engine_rules_instance_create(program, nullptr, 1, err), nullptr);
  EXPECT_STREQ(err, "E_CONFIG: invalid rules binding");

  size_t size = 0;
  uint8_t *bytes = engine_rules_program_pack(program, &size, err);
  ASSERT_NE(bytes, nullptr) << err;
  // Loading takes its host functions from the configuration, not from the artifact or the earlier
  // binding, so "bump" on this instance answers 1 from compiled_hook.
  EngineRulesInstance *loaded = engine_rules_load(&c, bytes, size, err);
  ASSERT_NE(loaded, nullptr) << err;
  size_t again_size = 0;
  uint8_t *again = engine_rules_pack(loaded, &again_size, err);
  ASSERT_NE(again, nullptr) << err;
  EXPECT_EQ(again_size, size);
  // Packing what was loaded must give back the same bytes, so nothing the format stores is lost or
  // reordered on the way.
  EXPECT_EQ(std::memcmp(again, bytes, size), 0);
  ASSERT_EQ(engine_rules_fire(loaded, "bump", nullptr, 0, err), 1) << err;
  EXPECT_EQ(fact(loaded, "seen"), 1);
  const char *events[] = {"add"};
  EngineConfig narrow = c;
  // The event check applies to artifacts too. With just "add" listed, tick is the first of the
  // pack's events to be absent and is the one named.
  narrow.events = events;
  narrow.event_count = 1;
  EXPECT_EQ(engine_rules_program_load(&narrow, bytes, size, err), nullptr);
  EXPECT_STREQ(err, "E_EVENT: Unknown event: tick");
  EXPECT_EQ(engine_rules_pack(nullptr, &size, err), nullptr);
  EXPECT_STREQ(err, "E_STATE: rules missing");
  EXPECT_EQ(engine_rules_program_pack(nullptr, &size, err), nullptr);
  engine_rules_pack_free(again);
  engine_rules_pack_free(bytes);
  EXPECT_EQ(engine_rules_shutdown(loaded), 1);
  EXPECT_EQ(engine_rules_shutdown(bound), 1);
  engine_rules_program_free(program);  // after the instances: each holds the pack
}

TEST(EngineRules, Snapshots) {
  Hook h;
  QuorlHostFunction f = hook_function(&h);
  const EngineConfig c = config_of(kCounter, &f, 1);
  char err[QUORL_MESSAGE_SIZE];
  EngineRulesInstance *instance = engine_rules_init(&c, err);
  ASSERT_NE(instance, nullptr) << err;
  QuorlValue by = int_value(5);
  ASSERT_EQ(engine_rules_fire(instance, "add", &by, 1, err), 1) << err;
  // Creating a rules snapshot also fills it, with n = 5 here; no separate capture is needed before
  // the first restore.
  QuorlRulesSnapshot *s = engine_rules_snapshot_create(instance);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(engine_rules_fire(instance, "add", &by, 1, err), 1) << err;
  EXPECT_EQ(fact(instance, "n"), 10);
  ASSERT_EQ(engine_rules_snapshot_restore(instance, s), 1);
  EXPECT_EQ(fact(instance, "n"), 5);
  ASSERT_EQ(engine_rules_fire(instance, "tick", nullptr, 0, err), 1) << err;
  // The same snapshot is filled again, now with n = 6, replacing the 5. The reset then puts n back
  // to 0, so the 6 read below can come only from the restore. Note the argument order: capture
  // takes the snapshot first, restore the instance first.
  ASSERT_EQ(engine_rules_snapshot_capture(s, instance), 1);
  ASSERT_EQ(engine_rules_reset(instance), 1);
  ASSERT_EQ(engine_rules_snapshot_restore(instance, s), 1);
  EXPECT_EQ(fact(instance, "n"), 6);
  EXPECT_EQ(engine_rules_snapshot_create(nullptr), nullptr);
  EXPECT_EQ(engine_rules_snapshot_capture(s, nullptr), 0);
  EXPECT_EQ(engine_rules_snapshot_capture(nullptr, instance), 0);
  EXPECT_EQ(engine_rules_snapshot_restore(nullptr, s), 0);
  engine_rules_snapshot_free(s);
  engine_rules_snapshot_free(nullptr);
  EXPECT_EQ(engine_rules_shutdown(instance), 1);
}

}  // namespace
