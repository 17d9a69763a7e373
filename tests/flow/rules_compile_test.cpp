// Rule-pack documents: the schema refusals in their order, the wait check at any depth, the
// generated flows' variable layout, the event list and the program accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flow/quorl_flow_internal.h"
#include "flow/quorl_registry.h"
#include "flow/quorl_rules.h"
#include "flow/quorl_rules_internal.h"

namespace {

const char *kAddOne = R"({"op":"set","var":"n","value":{"call":"math.add","args":[{"var":"n"},{"literal":{"type":"int64","value":"1"}}]}})";
const char *kFactN = R"({"name":"n","type":"int64","initial":"1"})";

std::string doc(const std::string &facts, const std::string &rules, const std::string &instance = "") {
  std::string text = R"({"version":2,"kind":"rules","name":"test.pack","facts":[)" + facts + "],";
  if (!instance.empty()) text += R"("instance":[)" + instance + "],";
  return text + R"("rules":[)" + rules + "]}";
}

std::string rule(const std::string &on, const std::string &steps, const std::string &parameters = "") {
  std::string text = R"({"on":")" + on + "\",";
  if (!parameters.empty()) text += R"("parameters":[)" + parameters + "],";
  return text + R"("steps":[)" + steps + "]}";
}

std::string rules_times(int n) {
  std::string text;
  for (int i = 0; i < n; i++) {
    if (i) text += ",";
    text += rule("go", kAddOne);
  }
  return text;
}

QuorlRulesProgram *compile(const std::string &text, char *err, QuorlHostRegistry *registry = nullptr) {
  return quorl_rules_program_compile(text.data(), text.size(), registry, err);
}

TEST(RulesCompile, RefusalsNameTheirPlaceAndCause) {
  const std::string wait_step = R"({"op":"wait","seconds":{"literal":{"type":"number","value":"1"}}})";
  const std::string deep_else = std::string(R"({"op":"if","condition":{"literal":{"type":"bool","value":true}},"then":[],"else":[)") +
                                kAddOne + "," + kAddOne + "," + wait_step + "]}";
  const std::string wait_event_in_repeat = R"({"op":"repeat","times":2,"steps":[{"op":"wait_event","event":"x"}]})";
  static const char *kSchema = "E_SCHEMA /: expected version 2 rules, facts and at least one rule";
  const struct {
    const char *name;
    std::string text;
    std::string message;
  } cases[] = {
      {"no rules", R"({"version":2,"kind":"rules","name":"p","facts":[]})", kSchema},
      {"no facts", R"({"version":2,"kind":"rules","name":"p","rules":[)" + rule("go", kAddOne) + "]}", kSchema},
      {"65 rules", doc(kFactN, rules_times(65)), kSchema},
      {"empty rules", doc(kFactN, ""), kSchema},
      {"kind flow", R"({"version":2,"kind":"flow","name":"p","facts":[],"rules":[)" + rule("go", kAddOne) + "]}", kSchema},
      {"version 1", R"({"version":1,"kind":"rules","name":"p","facts":[],"rules":[)" + rule("go", kAddOne) + "]}", kSchema},
      {"bad name", R"({"version":2,"kind":"rules","name":"a b","facts":[],"rules":[)" + rule("go", kAddOne) + "]}", kSchema},
      {"unknown member", R"({"version":2,"kind":"rules","name":"p","facts":[],"extra":1,"rules":[)" + rule("go", kAddOne) + "]}",
       kSchema},
      {"33 instance fields", [] {
         std::string fields;
         for (int i = 0; i < 33; i++) {
           if (i) fields += ",";
           fields += R"({"name":"f)" + std::to_string(i) + R"(","type":"bool","initial":false})";
         }
         return doc(kFactN, rule("go", kAddOne), fields);
       }(),
       kSchema},
      {"fact with an extra member", doc(R"({"name":"n","type":"int64","initial":"1","unit":"m"})", rule("go", kAddOne)),
       "E_SCHEMA /facts: a fact needs a name, a type and an initial value"},
      {"fact of an unknown type", doc(R"({"name":"n","type":"float","initial":"1"})", rule("go", kAddOne)),
       "E_SCHEMA /facts: a fact needs a name, a type and an initial value"},
      {"two facts named n", doc(std::string(kFactN) + "," + kFactN, rule("go", kAddOne)), "E_DUPLICATE /facts: n"},
      {"fact without initial", doc(R"({"name":"n","type":"int64"})", rule("go", kAddOne)),
       "E_VARIABLE /variables/0: invalid or duplicate variable declaration"},
      {"instance field shadows a fact", doc(kFactN, rule("go", kAddOne), kFactN),
       "E_DUPLICATE /instance: an instance field may not shadow a fact"},
      {"two instance fields named w",
       doc(kFactN, rule("go", kAddOne), R"({"name":"w","type":"bool","initial":true},{"name":"w","type":"bool","initial":true})"),
       "E_DUPLICATE /instance: w"},
      {"instance field without a name", doc(kFactN, rule("go", kAddOne), R"({"type":"bool","initial":true})"),
       "E_SCHEMA /instance: an instance field needs a name, a type and an initial value"},
      {"rule without steps", doc(kFactN, R"({"on":"go"})"), "E_SCHEMA /rules/0: a rule needs an event and steps"},
      {"rule with empty steps", doc(kFactN, rule("go", "")), "E_SCHEMA /rules/0: a rule needs an event and steps"},
      {"rule whose event is no identifier", doc(kFactN, rule("go!", kAddOne)), "E_SCHEMA /rules/0: a rule needs an event and steps"},
      {"rule with an unknown member", doc(kFactN, R"({"on":"go","when":1,"steps":[)" + std::string(kAddOne) + "]}"),
       "E_SCHEMA /rules/0: a rule needs an event and steps"},
      {"wait deep in an else", doc(kFactN, rule("go", kAddOne) + "," + rule("go", deep_else + "," + kAddOne)),
       "E_SCHEMA /rules/1/steps/0/else/2: a rule runs to its end; waiting belongs to a flow"},
      {"wait_event in a repeat", doc(kFactN, rule("go", kAddOne + std::string(",") + wait_event_in_repeat)),
       "E_SCHEMA /rules/0/steps/1/steps/0: a rule runs to its end; waiting belongs to a flow"},
      {"parameter shadows a fact", doc(kFactN, rule("go", kAddOne, R"({"name":"n","type":"int64"})")),
       "E_DUPLICATE /rules/0: a parameter may not shadow a fact"},
      {"parameter shadows an instance field",
       doc(kFactN, rule("go", kAddOne, R"({"name":"w","type":"bool"})"), R"({"name":"w","type":"bool","initial":true})"),
       "E_DUPLICATE /rules/0: a parameter may not shadow an instance field"},
      {"nine parameters", [] {
         std::string params;
         for (int i = 0; i < 9; i++) {
           if (i) params += ",";
           params += R"({"name":"p)" + std::to_string(i) + R"(","type":"int64"})";
         }
         return doc(kFactN, rule("go", kAddOne, params));
       }(),
       "E_SCHEMA /rules/0: a parameter needs a name and a type"},
      {"parameter with an initial", doc(kFactN, rule("go", kAddOne, R"({"name":"p","type":"int64","initial":"0"})")),
       "E_SCHEMA /rules/0: a parameter needs a name and a type"},
      {"parameters not an array", doc(kFactN, R"({"on":"go","parameters":{},"steps":[)" + std::string(kAddOne) + "]}"),
       "E_SCHEMA /rules/0: a parameter needs a name and a type"},
      {"two parameters named p", doc(kFactN, rule("go", kAddOne, R"({"name":"p","type":"int64"},{"name":"p","type":"bool"})")),
       "E_VARIABLE /variables/2: invalid or duplicate variable declaration"},
      {"flow compiler speaks of the generated flow", doc(kFactN, rule("go", R"({"op":"set","var":"m","value":{"var":"n"}})")),
       "E_VARIABLE /steps/0: unknown assignment variable"},
      {"the first bad rule is reported",
       doc(kFactN, rule("go", kAddOne) + "," + rule("go", R"({"op":"nope"})") + R"(,{"on":"x"})"),
       "E_SCHEMA /steps/0: unknown flow operation"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char err[QUORL_MESSAGE_SIZE] = "stale";
    QuorlRulesProgram *p = compile(c.text, err);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(std::string(err), c.message);
    quorl_rules_program_free(p);
  }
}

TEST(RulesCompile, BoundedReaderRefusesWhatAFlowWouldTake) {
  // 70,000 bytes of steps: over the pack document's 65,536 bytes, well within a flow's 1 MiB.
  std::string steps;
  while (steps.size() < 70000) steps += std::string(steps.empty() ? "" : ",") + kAddOne;
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(compile(doc(kFactN, rule("go", steps)), err), nullptr);
  EXPECT_STREQ(err, "E_LIMIT: missing or oversized JSON");
  const std::string flow = R"({"version":2,"kind":"flow","name":"f","variables":[)" + std::string(kFactN) + R"(],"steps":[)" + steps + "]}";
  QuorlFlowProgram *f = quorl_flow_compile(flow.data(), flow.size(), nullptr, err);
  EXPECT_NE(f, nullptr) << err;
  quorl_flow_program_free(f);
}

TEST(RulesCompile, EmptyFactsAndOneRuleCompile) {
  char err[QUORL_MESSAGE_SIZE] = "stale";
  QuorlRulesProgram *p = compile(doc("", rule("go", R"({"op":"if","condition":{"literal":{"type":"bool","value":true}},"then":[]})")), err);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_STREQ(err, "");
  EXPECT_EQ(quorl_rules_program_fact_count(p), 0u);
  EXPECT_STREQ(quorl_rules_program_event(p, 0), "go");
  EXPECT_EQ(quorl_rules_program_event(p, 1), nullptr);
  EXPECT_EQ(quorl_rules_program_registry(p), nullptr);
  quorl_rules_program_free(p);
}

TEST(RulesCompile, EventsAreListedOnceInRuleOrder) {
  char err[QUORL_MESSAGE_SIZE];
  QuorlRulesProgram *p = compile(doc(kFactN, rule("b", kAddOne) + "," + rule("a", kAddOne) + "," + rule("b", kAddOne) + "," +
                                                 rule("c", kAddOne) + "," + rule("a", kAddOne)),
                                 err);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_STREQ(quorl_rules_program_event(p, 0), "b");
  EXPECT_STREQ(quorl_rules_program_event(p, 1), "a");
  EXPECT_STREQ(quorl_rules_program_event(p, 2), "c");
  EXPECT_EQ(quorl_rules_program_event(p, 3), nullptr);
  quorl_rules_program_free(p);
}

TEST(RulesCompile, EveryRuleFlowDeclaresFactsFieldsThenParameters) {
  char err[QUORL_MESSAGE_SIZE];
  const std::string facts = R"({"name":"n","type":"int64","initial":"7"},{"name":"label","type":"string","initial":"hi"})";
  const std::string fields = R"({"name":"w","type":"number","initial":"2.5"},{"name":"on","type":"bool","initial":true})";
  const std::string params = R"({"name":"b","type":"bool"},{"name":"i","type":"int64"},{"name":"x","type":"number"},{"name":"s","type":"string"})";
  QuorlRulesProgram *p = compile(doc(facts, rule("go", kAddOne) + "," + rule("other", kAddOne, params), fields), err);
  ASSERT_NE(p, nullptr) << err;
  ASSERT_EQ(p->rule_count, 2u);
  EXPECT_EQ(p->rules[0].flow->variable_count, 4u);
  const QuorlFlowProgram *flow = p->rules[1].flow;
  ASSERT_EQ(flow->variable_count, 8u);
  const char *names[] = {"n", "label", "w", "on", "b", "i", "x", "s"};
  const uint32_t types[] = {QUORL_TYPE_INT64, QUORL_TYPE_STRING, QUORL_TYPE_NUMBER, QUORL_TYPE_BOOL,
                            QUORL_TYPE_BOOL,  QUORL_TYPE_INT64,  QUORL_TYPE_NUMBER, QUORL_TYPE_STRING};
  for (uint32_t v = 0; v < 8; v++) {
    SCOPED_TRACE(names[v]);
    EXPECT_STREQ(flow->names[v], names[v]);
    EXPECT_EQ(flow->variables[v].type, types[v]);
  }
  EXPECT_EQ(flow->initial[4].payload.boolean, 0u);
  EXPECT_EQ(flow->initial[5].payload.int64, 0);
  EXPECT_EQ(flow->initial[6].payload.number, 0.0);
  EXPECT_EQ(flow->initial[7].length, 0u);
  EXPECT_EQ(p->rules[1].parameter_count, 4u);
  EXPECT_STREQ(p->rules[1].parameter_names[3], "s");
  EXPECT_EQ(p->rules[1].parameter_types[2], QUORL_TYPE_NUMBER);
  EXPECT_EQ(p->fact_initial[0].payload.int64, 7);
  ASSERT_EQ(p->fact_initial[1].length, 2u);
  EXPECT_EQ(std::memcmp(p->fact_initial[1].payload.string, "hi", 2), 0);
  quorl_rules_program_free(p);
}

TEST(RulesCompile, AccessorsAnswerDeclarationsAndNothingPastThem) {
  char err[QUORL_MESSAGE_SIZE];
  QuorlRulesProgram *p = compile(doc(kFactN, rule("go", kAddOne),
                                     R"({"name":"who","type":"string","initial":"ann"},{"name":"w","type":"number","initial":"0.5"})"),
                                 err);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_EQ(quorl_rules_program_fact_count(p), 1u);
  EXPECT_STREQ(quorl_rules_program_fact_name(p, 0), "n");
  EXPECT_EQ(quorl_rules_program_fact_name(p, 1), nullptr);
  EXPECT_EQ(quorl_rules_program_instance_count(p), 2u);
  EXPECT_STREQ(quorl_rules_program_instance_name(p, 1), "w");
  EXPECT_EQ(quorl_rules_program_instance_name(p, 2), nullptr);
  EXPECT_EQ(quorl_rules_program_instance_type(p, 0), QUORL_TYPE_STRING);
  EXPECT_EQ(quorl_rules_program_instance_type(p, 2), 0u);
  QuorlValue v;
  ASSERT_EQ(quorl_rules_program_instance_initial(p, 0, &v), 1);
  EXPECT_EQ(std::string(v.payload.string, v.length), "ann");
  ASSERT_EQ(quorl_rules_program_instance_initial(p, 1, &v), 1);
  EXPECT_EQ(v.payload.number, 0.5);
  EXPECT_EQ(quorl_rules_program_instance_initial(p, 2, &v), 0);
  EXPECT_EQ(quorl_rules_program_instance_initial(p, 0, nullptr), 0);
  quorl_rules_program_free(p);

  EXPECT_EQ(quorl_rules_program_fact_count(nullptr), 0u);
  EXPECT_EQ(quorl_rules_program_fact_name(nullptr, 0), nullptr);
  EXPECT_EQ(quorl_rules_program_instance_count(nullptr), 0u);
  EXPECT_EQ(quorl_rules_program_instance_name(nullptr, 0), nullptr);
  EXPECT_EQ(quorl_rules_program_instance_type(nullptr, 0), 0u);
  EXPECT_EQ(quorl_rules_program_instance_initial(nullptr, 0, &v), 0);
  EXPECT_EQ(quorl_rules_program_event(nullptr, 0), nullptr);
  EXPECT_EQ(quorl_rules_program_registry(nullptr), nullptr);
}

int answer(QuorlHostCall *call) { return quorl_host_return_int64(call, 5); }

TEST(RulesCompile, RegistryMustBeFrozenAndIsTheRulesRegistry) {
  QuorlHostFunction f = {};
  f.name = "host.answer";
  f.description = "five";
  f.result_type = QUORL_TYPE_INT64;
  f.effect = QUORL_EFFECT_READS;
  f.callback = answer;
  const std::string text = doc(kFactN, rule("go", R"({"op":"invoke","call":"host.answer","args":[],"store":"n"})"));
  char err[QUORL_MESSAGE_SIZE];
  QuorlHostRegistry *open = quorl_host_registry_create();
  ASSERT_EQ(quorl_host_register_many(open, &f, 1, err), 1) << err;
  EXPECT_EQ(compile(text, err, open), nullptr);
  EXPECT_STREQ(err, "E_REGISTRY /: registry must be frozen");
  quorl_host_registry_free(open);

  QuorlHostRegistry *registry = quorl_host_registry_prepare(&f, 1, err);
  ASSERT_NE(registry, nullptr) << err;
  QuorlRulesProgram *p = compile(text, err, registry);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_EQ(quorl_rules_program_registry(p), registry);
  quorl_host_registry_free(registry);  // the rule's flow holds its own reference
  EXPECT_EQ(compile(text, err), nullptr);
  EXPECT_EQ(std::string(err).rfind("E_EXPRESSION /steps/0:", 0), 0u) << err;
  quorl_rules_program_free(p);
}

TEST(RulesCompile, RetainStopsAtTheReferenceLimit) {
  char err[QUORL_MESSAGE_SIZE];
  QuorlRulesProgram *p = compile(doc(kFactN, rule("go", kAddOne)), err);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_EQ(quorl_rules_program_retain(nullptr), 0);
  EXPECT_EQ(quorl_rules_program_retain(p), 1);
  EXPECT_EQ(p->references, 2u);
  quorl_rules_program_free(p);
  EXPECT_EQ(p->references, 1u);
  p->references = QUORL_RULES_REFERENCE_MAX;
  EXPECT_EQ(quorl_rules_program_retain(p), 0);
  p->references = 1;
  quorl_rules_program_free(p);
}

}  // namespace
