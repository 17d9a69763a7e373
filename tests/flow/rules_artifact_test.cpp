// Rule-pack artifacts: pack, load and pack again give the same bytes and the same behaviour; a
// model of the record area re-encodes crafted artifacts, so every loader refusal is met, those
// that guard what the compiler guarantees included.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flow/quorl_artifact.h"
#include "flow/quorl_flow.h"
#include "flow/quorl_flow_artifact.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_registry.h"
#include "flow/quorl_rules.h"
#include "flow/quorl_rules_artifact.h"
#include "flow/quorl_rules_instance.h"
#include "flow/quorl_rules_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char *kPack = R"({"version":2,"kind":"rules","name":"pack",
  "facts":[{"name":"n","type":"int64","initial":"1"},{"name":"label","type":"string","initial":"hi"}],
  "instance":[{"name":"w","type":"number","initial":"0.25"}],
  "rules":[
    {"on":"go","steps":[{"op":"set","var":"n","value":{"call":"math.add","args":[{"var":"n"},{"literal":{"type":"int64","value":"1"}}]}}]},
    {"on":"put","parameters":[{"name":"s","type":"string"}],"steps":[
      {"op":"set","var":"label","value":{"call":"string.concat","args":[{"var":"label"},{"var":"s"}]}},
      {"op":"set","var":"w","value":{"call":"number.mul","args":[{"var":"w"},{"literal":{"type":"number","value":"2"}}]}}]},
    {"on":"go","steps":[{"op":"set","var":"n","value":{"call":"math.mul","args":[{"var":"n"},{"literal":{"type":"int64","value":"3"}}]}}]}]})";

QuorlRulesProgram *compile(const char *text) {
  char err[QUORL_MESSAGE_SIZE];
  QuorlRulesProgram *p = quorl_rules_program_compile(text, std::strlen(text), nullptr, err);
  EXPECT_NE(p, nullptr) << err;
  return p;
}

Bytes pack(const QuorlRulesProgram *p) {
  size_t size = 0;
  char err[QUORL_MESSAGE_SIZE];
  uint8_t *bytes = quorl_rules_program_pack(p, &size, err);
  EXPECT_NE(bytes, nullptr) << err;
  Bytes out(bytes, bytes + size);
  quorl_rules_pack_free(bytes);
  return out;
}

// A flow document's artifact, for embedding.
Bytes flow_bytes(const std::string &variables, const std::string &steps) {
  const std::string text = R"({"version":2,"kind":"flow","name":"f","variables":[)" + variables + R"(],"steps":[)" + steps + "]}";
  char err[QUORL_MESSAGE_SIZE];
  QuorlFlowProgram *f = quorl_flow_compile(text.data(), text.size(), nullptr, err);
  EXPECT_NE(f, nullptr) << err;
  size_t size = 0;
  uint8_t *bytes = quorl_flow_pack(f, &size, err);
  Bytes out(bytes, bytes + size);
  quorl_flow_pack_free(bytes);
  quorl_flow_program_free(f);
  return out;
}

// --- A model of a rule-pack artifact ------------------------------------------------------------

struct Decl {
  std::string name;
  uint32_t type;
};

struct RuleModel {
  std::string event;
  std::vector<Decl> parameters;
  Bytes flow;
  uint32_t length_extra = 0;  // added to the written flow length (the bytes stay as they are)
};

struct Model {
  std::vector<Decl> facts, fields;
  std::vector<RuleModel> rules;
  int64_t header[3] = {-1, -1, -1};   // -1: the lists' sizes
  int64_t records[3] = {-1, -1, -1};  // the counts written in the records, likewise
  uint32_t kind = QUORL_ARTIFACT_RULES;
  Bytes trailing;
};

Model model_of(const QuorlRulesProgram *p) {
  Model m;
  for (uint32_t i = 0; i < p->fact_count; i++) m.facts.push_back({p->fact_names[i], p->fact_types[i]});
  for (uint32_t i = 0; i < p->instance_count; i++) m.fields.push_back({p->instance_names[i], p->instance_types[i]});
  for (uint32_t i = 0; i < p->rule_count; i++) {
    RuleModel r;
    r.event = p->rules[i].event;
    for (uint32_t k = 0; k < p->rules[i].parameter_count; k++) {
      r.parameters.push_back({p->rules[i].parameter_names[k], p->rules[i].parameter_types[k]});
    }
    size_t size = 0;
    char err[QUORL_MESSAGE_SIZE];
    uint8_t *bytes = quorl_flow_pack(p->rules[i].flow, &size, err);
    r.flow.assign(bytes, bytes + size);
    quorl_flow_pack_free(bytes);
    m.rules.push_back(r);
  }
  return m;
}

uint32_t count_or(int64_t given, size_t size) { return given >= 0 ? static_cast<uint32_t>(given) : static_cast<uint32_t>(size); }

void write_decls(QuorlPacker *packer, const std::vector<Decl> &decls, int64_t count) {
  quorl_pack_u32(packer, count_or(count, decls.size()));
  for (const Decl &d : decls) {
    quorl_pack_string_ref(packer, d.name.data(), d.name.size());
    quorl_pack_u32(packer, d.type);
  }
}

Bytes encode(const Model &m) {
  QuorlPacker packer;
  std::memset(&packer, 0, sizeof packer);
  packer.kind = m.kind;
  write_decls(&packer, m.facts, m.records[0]);
  write_decls(&packer, m.fields, m.records[2]);
  quorl_pack_u32(&packer, count_or(m.records[1], m.rules.size()));
  for (const RuleModel &r : m.rules) {
    quorl_pack_string_ref(&packer, r.event.data(), r.event.size());
    write_decls(&packer, r.parameters, -1);
    quorl_pack_u32(&packer, static_cast<uint32_t>(r.flow.size()) + r.length_extra);
    quorl_pack_bytes(&packer, r.flow.data(), r.flow.size());
  }
  quorl_pack_bytes(&packer, m.trailing.data(), m.trailing.size());
  size_t size = 0;
  uint8_t *bytes = quorl_packer_finish(&packer, count_or(m.header[0], m.facts.size()), count_or(m.header[1], m.rules.size()),
                                       count_or(m.header[2], m.fields.size()), &size);
  quorl_packer_free(&packer);
  Bytes out(bytes, bytes + size);
  std::free(bytes);
  return out;
}

std::string load_message(const Bytes &bytes, QuorlHostRegistry *registry = nullptr) {
  char err[QUORL_MESSAGE_SIZE] = "stale";
  QuorlRulesProgram *p = quorl_rules_program_load(bytes.data(), bytes.size(), registry, err);
  std::string message = p ? "loaded" : err;
  quorl_rules_program_free(p);
  return message;
}

// The variables of the fixture pack's rules as flow declarations.
const std::string kVars = R"({"name":"n","type":"int64","initial":"1"},{"name":"label","type":"string","initial":"hi"},)"
                          R"({"name":"w","type":"number","initial":"0.25"})";
const std::string kNoop = R"({"op":"set","var":"n","value":{"var":"n"}})";

TEST(RulesArtifact, PackLoadPackGivesTheSameBytesAndTheSameFires) {
  QuorlRulesProgram *compiled = compile(kPack);
  ASSERT_NE(compiled, nullptr);
  const Bytes first = pack(compiled);
  EXPECT_EQ(encode(model_of(compiled)), first);  // the model writes what the packer writes
  char err[QUORL_MESSAGE_SIZE] = "stale";
  QuorlRulesProgram *loaded = quorl_rules_program_load(first.data(), first.size(), nullptr, err);
  ASSERT_NE(loaded, nullptr) << err;
  EXPECT_STREQ(err, "");
  EXPECT_EQ(pack(loaded), first);
  ASSERT_EQ(loaded->fact_count, 2u);
  EXPECT_EQ(loaded->fact_initial[0].payload.int64, 1);
  EXPECT_EQ(std::string(loaded->fact_initial[1].payload.string, loaded->fact_initial[1].length), "hi");
  QuorlValue w;
  ASSERT_EQ(quorl_rules_program_instance_initial(loaded, 0, &w), 1);
  EXPECT_EQ(w.payload.number, 0.25);
  EXPECT_STREQ(quorl_rules_program_event(loaded, 1), "put");

  // The same fires from both give the same facts and fields.
  std::string results[2];
  QuorlRulesProgram *programs[2] = {compiled, loaded};
  for (int i = 0; i < 2; i++) {
    QuorlRules *r = quorl_rules_instance_create(programs[i], nullptr, err);
    ASSERT_NE(r, nullptr) << err;
    QuorlValue field = w;
    QuorlValue arg = {};
    arg.type = QUORL_TYPE_STRING;
    arg.payload.string = "yo";
    arg.length = 2;
    ASSERT_EQ(quorl_rules_fire_for(r, "go", &field, 1, nullptr, 0, err), 1) << err;
    ASSERT_EQ(quorl_rules_fire_for(r, "put", &field, 1, &arg, 1, err), 1) << err;
    QuorlValue n, label;
    ASSERT_EQ(quorl_rules_read(r, "n", &n, err), 1);
    ASSERT_EQ(quorl_rules_read(r, "label", &label, err), 1);
    results[i] = std::to_string(n.payload.int64) + " " + std::string(label.payload.string, label.length) + " " +
                 std::to_string(field.payload.number);
    quorl_rules_free(r);
  }
  EXPECT_EQ(results[0], "6 hiyo 0.500000");
  EXPECT_EQ(results[1], results[0]);
  quorl_rules_program_free(loaded);
  quorl_rules_program_free(compiled);
}

TEST(RulesArtifact, LoaderRefusals) {
  QuorlRulesProgram *p = compile(kPack);
  ASSERT_NE(p, nullptr);
  const Model base = model_of(p);
  quorl_rules_program_free(p);
  const Bytes with_wait = flow_bytes(kVars, kNoop + R"(,{"op":"wait","seconds":{"literal":{"type":"number","value":"0"}}})");
  const Bytes with_event = flow_bytes(kVars, R"({"op":"wait_event","event":"e"})");
  const struct {
    const char *name;
    std::function<void(Model &)> change;
    const char *message;
  } cases[] = {
      {"a flow artifact", [](Model &m) { m.kind = QUORL_ARTIFACT_FLOW; }, "E_ARTIFACT: a flow artifact where a rule pack was expected"},
      {"33 facts in the header", [](Model &m) { m.header[0] = 33; }, "E_ARTIFACT: artifact larger than this build allows"},
      {"no rules in the header", [](Model &m) { m.header[1] = 0; }, "E_ARTIFACT: artifact larger than this build allows"},
      {"65 rules in the header", [](Model &m) { m.header[1] = 65; }, "E_ARTIFACT: artifact larger than this build allows"},
      {"33 instance fields in the header", [](Model &m) { m.header[2] = 33; }, "E_ARTIFACT: artifact larger than this build allows"},
      {"fact count", [](Model &m) { m.records[0] = 1; }, "E_ARTIFACT: fact count disagrees with the header"},
      {"fact type 5", [](Model &m) { m.facts[1].type = 5; }, "E_ARTIFACT: a fact with no type this build knows"},
      {"fact name of 65 bytes", [](Model &m) { m.facts[0].name.assign(65, 'f'); }, "E_ARTIFACT: string longer than the field that holds it"},
      {"instance count", [](Model &m) { m.records[2] = 0; }, "E_ARTIFACT: instance field count disagrees with the header"},
      {"instance type 0", [](Model &m) { m.fields[0].type = 0; }, "E_ARTIFACT: an instance field with no type this build knows"},
      {"rule count", [](Model &m) { m.records[1] = 2; }, "E_ARTIFACT: rule count disagrees with the header"},
      {"event of 65 bytes", [](Model &m) { m.rules[1].event.assign(65, 'e'); }, "E_ARTIFACT: string longer than the field that holds it"},
      {"nine parameters",
       [](Model &m) {
         for (int i = 0; i < 8; i++) m.rules[1].parameters.push_back({"p" + std::to_string(i), QUORL_TYPE_BOOL});
       },
       "E_ARTIFACT: a rule with more parameters than this build allows"},
      {"parameter type 7", [](Model &m) { m.rules[1].parameters[0].type = 7; }, "E_ARTIFACT: a parameter with no type this build knows"},
      {"flow longer than the record area", [](Model &m) { m.rules[2].length_extra = 1000; }, "E_ARTIFACT: artifact ends inside a record"},
      {"damaged flow", [](Model &m) { m.rules[1].flow[60] ^= 0x40; }, "E_ARTIFACT: artifact is damaged"},
      {"a rule pack for a flow", [](Model &m) { m.rules[0].flow = encode(m); }, "E_ARTIFACT: a rule pack where a flow artifact was expected"},
      {"a fact the rules lack", [](Model &m) { m.facts.push_back({"ghost", QUORL_TYPE_BOOL}); }, "E_ARTIFACT: a fact the rules do not declare"},
      {"a fact of another type", [](Model &m) { m.facts[0].type = QUORL_TYPE_NUMBER; },
       "E_ARTIFACT: a fact whose type the rules disagree with"},
      {"a field the rules lack", [](Model &m) { m.fields[0].name = "v"; }, "E_ARTIFACT: an instance field the rules do not declare"},
      {"a field of another type", [](Model &m) { m.fields[0].type = QUORL_TYPE_INT64; },
       "E_ARTIFACT: an instance field whose type the rules disagree with"},
      // What the compiler guarantees, checked again.
      {"fact name no identifier", [](Model &m) { m.facts[0].name = "a b"; }, "E_ARTIFACT: a fact whose name is not an identifier"},
      {"fact twice", [](Model &m) { m.facts[1].name = "n"; }, "E_ARTIFACT: a fact declared twice"},
      {"field shadows a fact", [](Model &m) { m.fields[0].name = "label"; }, "E_ARTIFACT: an instance field that shadows a fact"},
      {"empty event", [](Model &m) { m.rules[0].event = ""; }, "E_ARTIFACT: a rule whose event is not an identifier"},
      {"parameter shadows a fact", [](Model &m) { m.rules[1].parameters[0].name = "n"; },
       "E_ARTIFACT: a parameter that shadows a fact or an instance field"},
      {"parameter twice", [](Model &m) { m.rules[1].parameters.push_back({"s", QUORL_TYPE_STRING}); }, "E_ARTIFACT: a parameter declared twice"},
      {"parameter the flow lacks", [](Model &m) { m.rules[0].parameters.push_back({"extra", QUORL_TYPE_BOOL}); },
       "E_ARTIFACT: a rule whose flow does not declare the pack's variables in order"},
      {"parameter of another type", [](Model &m) { m.rules[1].parameters[0].type = QUORL_TYPE_INT64; },
       "E_ARTIFACT: a rule whose flow does not declare the pack's variables in order"},
      {"a later flow with the facts swapped",
       [](Model &m) {
         m.rules[2].flow = flow_bytes(R"({"name":"label","type":"string","initial":"hi"},{"name":"n","type":"int64","initial":"1"},)"
                                      R"({"name":"w","type":"number","initial":"0.25"})",
                                      kNoop);
       },
       "E_ARTIFACT: a rule whose flow does not declare the pack's variables in order"},
      {"a later flow with a variable more",
       [](Model &m) { m.rules[2].flow = flow_bytes(kVars + R"(,{"name":"z","type":"bool","initial":true})", kNoop); },
       "E_ARTIFACT: a rule whose flow does not declare the pack's variables in order"},
      {"a later flow starting from other facts",
       [](Model &m) {
         m.rules[2].flow = flow_bytes(R"({"name":"n","type":"int64","initial":"2"},{"name":"label","type":"string","initial":"hi"},)"
                                      R"({"name":"w","type":"number","initial":"0.25"})",
                                      kNoop);
       },
       "E_ARTIFACT: a rule whose flow starts from other values than the pack's"},
      {"a parameter starting from a value",
       [](Model &m) { m.rules[1].flow = flow_bytes(kVars + R"(,{"name":"s","type":"string","initial":"x"})", kNoop); },
       "E_ARTIFACT: a rule whose flow starts from other values than the pack's"},
      {"a rule that waits", [&](Model &m) { m.rules[2].flow = with_wait; }, "E_ARTIFACT: a rule whose flow waits"},
      {"a rule that waits for an event", [&](Model &m) { m.rules[0].flow = with_event; }, "E_ARTIFACT: a rule whose flow waits"},
      {"bytes after the last rule are not read", [](Model &m) { m.trailing = {1, 2, 3, 4}; }, "loaded"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Model m = base;
    c.change(m);
    EXPECT_EQ(load_message(encode(m)), c.message);
  }
}

TEST(RulesArtifact, ContainerRefusalsComeFirst) {
  QuorlRulesProgram *p = compile(kPack);
  ASSERT_NE(p, nullptr);
  Bytes bytes = pack(p);
  quorl_rules_program_free(p);
  Bytes truncated(bytes.begin(), bytes.end() - 1);
  EXPECT_EQ(load_message(truncated), "E_ARTIFACT: artifact length disagrees with its header");
  Bytes damaged = bytes;
  damaged[damaged.size() / 2] ^= 1;
  EXPECT_EQ(load_message(damaged), "E_ARTIFACT: artifact is damaged");
  EXPECT_EQ(load_message(Bytes(39, 0)), "E_ARTIFACT: not a flow artifact");
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(quorl_rules_program_load(nullptr, 0, nullptr, err), nullptr);
  EXPECT_STREQ(err, "E_ARTIFACT: not a flow artifact");
}

int answer(QuorlHostCall *call) { return quorl_host_return_int64(call, 7); }

TEST(RulesArtifact, RegistriesAreCheckedByTheRulesFlows) {
  QuorlHostFunction f = {};
  f.name = "host.answer";
  f.description = "seven";
  f.result_type = QUORL_TYPE_INT64;
  f.effect = QUORL_EFFECT_READS;
  f.callback = answer;
  char err[QUORL_MESSAGE_SIZE];
  QuorlHostRegistry *registry = quorl_host_registry_prepare(&f, 1, err);
  ASSERT_NE(registry, nullptr) << err;
  const std::string text = R"({"version":2,"kind":"rules","name":"p","facts":[{"name":"n","type":"int64","initial":"0"}],)"
                           R"("rules":[{"on":"go","steps":[{"op":"invoke","call":"host.answer","args":[],"store":"n"}]}]})";
  QuorlRulesProgram *p = quorl_rules_program_compile(text.data(), text.size(), registry, err);
  ASSERT_NE(p, nullptr) << err;
  const Bytes bytes = pack(p);
  quorl_rules_program_free(p);

  EXPECT_NE(load_message(bytes).find("host.answer"), std::string::npos);  // no registry: the call cannot be relinked
  QuorlHostRegistry *open = quorl_host_registry_create();
  EXPECT_EQ(load_message(bytes, open), "E_REGISTRY /: registry must be frozen");
  quorl_host_registry_free(open);

  QuorlRules *r = quorl_rules_load(bytes.data(), bytes.size(), registry, err);
  ASSERT_NE(r, nullptr) << err;
  EXPECT_EQ(quorl_rules_program_registry(quorl_rules_instance_program(r)), registry);
  ASSERT_EQ(quorl_rules_fire(r, "go", nullptr, 0, err), 1) << err;
  QuorlValue n;
  ASSERT_EQ(quorl_rules_read(r, "n", &n, err), 1);
  EXPECT_EQ(n.payload.int64, 7);
  quorl_rules_free(r);

  // A pack without host calls loads against any registry.
  QuorlRulesProgram *plain = compile(kPack);
  const Bytes plain_bytes = pack(plain);
  quorl_rules_program_free(plain);
  EXPECT_EQ(load_message(plain_bytes, registry), "loaded");
  quorl_host_registry_free(registry);
}

TEST(RulesArtifact, PackRefusals) {
  char err[QUORL_MESSAGE_SIZE] = "stale";
  size_t size = 7;
  EXPECT_EQ(quorl_rules_program_pack(nullptr, &size, err), nullptr);
  EXPECT_STREQ(err, "");
  QuorlRulesProgram *p = compile(kPack);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(quorl_rules_program_pack(p, nullptr, err), nullptr);
  EXPECT_STREQ(err, "");
  quorl_rules_program_free(p);

  // Sixteen rules sharing one flow of 4096 unrolled steps: each flow fits an artifact, the pack
  // does not.
  const std::string big = R"({"version":2,"kind":"rules","name":"big","facts":[{"name":"n","type":"int64","initial":"0"}],)"
                          R"("rules":[{"on":"go","steps":[{"op":"repeat","times":4096,"steps":[{"op":"set","var":"n","value":)"
                          R"({"call":"math.add","args":[{"var":"n"},{"literal":{"type":"int64","value":"1"}}]}}]}]}]})";
  p = compile(big.c_str());
  ASSERT_NE(p, nullptr);
  for (uint32_t i = 1; i < 16; i++) {
    p->rules[i] = p->rules[0];
    ASSERT_EQ(quorl_flow_program_retain(p->rules[i].flow), 1);
  }
  p->rule_count = 16;
  EXPECT_EQ(quorl_rules_program_pack(p, &size, err), nullptr);
  EXPECT_STREQ(err, "E_ARTIFACT /: a rule pack that will not fit an artifact");
  quorl_rules_program_free(p);
}

}  // namespace
