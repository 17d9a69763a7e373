// The rule-pack compiler and the program accessors: the document is read as a bounded JSON object,
// facts, instance fields and rules are checked in order, and each rule becomes a flow document
// (facts, then instance fields, then parameters as variables; the rule's steps) compiled by the
// flow compiler against the pack's registry.
#include "flow/quorl_rules.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_flow.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_object.h"
#include "flow/quorl_rules_internal.h"

namespace {

int fail(char *err, const char *code, const char *path, const char *text) {
  return quorl_message_cut(err, "%s %s: %s", code, path, text);
}

const cJSON *member(const cJSON *object, const char *name) {
  return cJSON_GetObjectItemCaseSensitive(object, name);
}

bool only_members(const cJSON *object, const char *const *allowed, size_t n) {
  for (const cJSON *m = object->child; m; m = m->next) {
    bool known = false;
    for (size_t i = 0; i < n && !known; i++) known = std::strcmp(m->string, allowed[i]) == 0;
    if (!known) return false;
  }
  return true;
}

bool identifier(const cJSON *item) {
  return cJSON_IsString(item) && quorl_rules_is_identifier(item->valuestring);
}

// The type code of a declaration's "type" member, or 0.
uint32_t type_of(const cJSON *item) {
  if (!cJSON_IsString(item) || !item->valuestring) return 0;
  return quorl_value_type_from_name(item->valuestring, std::strlen(item->valuestring));
}

bool array_within(const cJSON *item, int low, int high) {
  if (!cJSON_IsArray(item)) return false;
  int n = cJSON_GetArraySize(item);
  return n >= low && n <= high;
}

bool root_ok(const cJSON *root) {
  static const char *const names[] = {"version", "kind", "name", "facts", "instance", "rules"};
  if (!cJSON_IsObject(root) || !only_members(root, names, 6)) return false;
  const cJSON *version = member(root, "version");
  const cJSON *kind = member(root, "kind");
  const cJSON *instance = member(root, "instance");
  return cJSON_IsNumber(version) && version->valuedouble == 2.0 && cJSON_IsString(kind) &&
         std::strcmp(kind->valuestring, "rules") == 0 && identifier(member(root, "name")) &&
         array_within(member(root, "facts"), 0, static_cast<int>(QUORL_RULES_MAX_FACTS)) &&
         (!instance || array_within(instance, 0, static_cast<int>(QUORL_RULES_MAX_INSTANCE))) &&
         array_within(member(root, "rules"), 1, static_cast<int>(QUORL_RULES_MAX_RULES));
}

// A fact or instance-field declaration: only name, type and initial; an identifier and a type.
bool declaration_ok(const cJSON *decl) {
  static const char *const names[] = {"name", "type", "initial"};
  return cJSON_IsObject(decl) && only_members(decl, names, 3) && identifier(member(decl, "name")) &&
         type_of(member(decl, "type")) != 0;
}

int read_facts(QuorlRulesProgram *p, const cJSON *facts, char *err) {
  for (const cJSON *decl = facts->child; decl; decl = decl->next) {
    if (!declaration_ok(decl)) {
      return fail(err, "E_SCHEMA", "/facts", "a fact needs a name, a type and an initial value");
    }
    const char *name = member(decl, "name")->valuestring;
    if (quorl_rules_program_find_fact(p, name) >= 0) return fail(err, "E_DUPLICATE", "/facts", name);
    std::memcpy(p->fact_names[p->fact_count], name, std::strlen(name) + 1);
    p->fact_types[p->fact_count] = type_of(member(decl, "type"));
    p->fact_count++;
  }
  return 1;
}

int read_instance(QuorlRulesProgram *p, const cJSON *fields, char *err) {
  if (!fields) return 1;
  for (const cJSON *decl = fields->child; decl; decl = decl->next) {
    if (!declaration_ok(decl)) {
      return fail(err, "E_SCHEMA", "/instance", "an instance field needs a name, a type and an initial value");
    }
    const char *name = member(decl, "name")->valuestring;
    if (quorl_rules_program_find_fact(p, name) >= 0) {
      return fail(err, "E_DUPLICATE", "/instance", "an instance field may not shadow a fact");
    }
    if (quorl_rules_program_find_instance(p, name) >= 0) return fail(err, "E_DUPLICATE", "/instance", name);
    std::memcpy(p->instance_names[p->instance_count], name, std::strlen(name) + 1);
    p->instance_types[p->instance_count] = type_of(member(decl, "type"));
    p->instance_count++;
  }
  return 1;
}

// "%s%s" into out[QUORL_FLOW_PATH_MAX + 1]; false when it would not fit.
bool join(char *out, const char *base, const char *suffix) {
  int n = std::snprintf(out, QUORL_FLOW_PATH_MAX + 1, "%s%s", base, suffix);
  return n >= 0 && static_cast<size_t>(n) <= QUORL_FLOW_PATH_MAX;
}

// Refuses a wait or wait_event step anywhere in the block at path, through ifs and repeats.
// Anything else that is malformed is left to the flow compiler. The document's depth bound (16)
// bounds the recursion.
int check_no_wait(const cJSON *block, const char *path, char *err) {
  if (!cJSON_IsArray(block)) return 1;
  int i = 0;
  for (const cJSON *step = block->child; step; step = step->next, i++) {
    char spath[QUORL_FLOW_PATH_MAX + 1];
    int n = std::snprintf(spath, sizeof spath, "%s/%d", path, i);
    if (n < 0 || static_cast<size_t>(n) > QUORL_FLOW_PATH_MAX) return fail(err, "E_LIMIT", path, "path length");
    const cJSON *op = cJSON_IsObject(step) ? member(step, "op") : nullptr;
    if (!cJSON_IsString(op)) continue;
    const char *name = op->valuestring;
    if (std::strcmp(name, "wait") == 0 || std::strcmp(name, "wait_event") == 0) {
      return fail(err, "E_SCHEMA", spath, "a rule runs to its end; waiting belongs to a flow");
    }
    static const struct {
      const char *op;
      const char *member;
      const char *suffix;
    } inner[] = {{"if", "then", "/then"}, {"if", "else", "/else"}, {"repeat", "steps", "/steps"}};
    for (const auto &b : inner) {
      if (std::strcmp(name, b.op) != 0) continue;
      const cJSON *sub = member(step, b.member);
      if (!sub) continue;
      char bpath[QUORL_FLOW_PATH_MAX + 1];
      if (!join(bpath, spath, b.suffix)) return fail(err, "E_LIMIT", spath, "path length");
      if (!check_no_wait(sub, bpath, err)) return 0;
    }
  }
  return 1;
}

// The rule's parameters into the rule record; the rule path names every refusal.
int read_parameters(const QuorlRulesProgram *p, QuorlRule *rule, const cJSON *parameters,
                    const char *path, char *err) {
  if (!parameters) return 1;
  static const char *const names[] = {"name", "type"};
  if (!array_within(parameters, 0, static_cast<int>(QUORL_RULES_MAX_PARAMETERS))) {
    return fail(err, "E_SCHEMA", path, "a parameter needs a name and a type");
  }
  for (const cJSON *param = parameters->child; param; param = param->next) {
    if (!cJSON_IsObject(param) || !only_members(param, names, 2) || !identifier(member(param, "name")) ||
        type_of(member(param, "type")) == 0) {
      return fail(err, "E_SCHEMA", path, "a parameter needs a name and a type");
    }
    const char *name = member(param, "name")->valuestring;
    if (quorl_rules_program_find_fact(p, name) >= 0) {
      return fail(err, "E_DUPLICATE", path, "a parameter may not shadow a fact");
    }
    if (quorl_rules_program_find_instance(p, name) >= 0) {
      return fail(err, "E_DUPLICATE", path, "a parameter may not shadow an instance field");
    }
    uint32_t k = rule->parameter_count++;
    std::memcpy(rule->parameter_names[k], name, std::strlen(name) + 1);
    rule->parameter_types[k] = type_of(member(param, "type"));
  }
  return 1;
}

// Appends a copy of every declaration of array (may be null) to variables; false when out of memory.
bool copy_declarations(cJSON *variables, const cJSON *array) {
  if (!array) return true;
  for (const cJSON *decl = array->child; decl; decl = decl->next) {
    cJSON *copy = cJSON_Duplicate(decl, 1);
    if (!copy || !cJSON_AddItemToArray(variables, copy)) {
      cJSON_Delete(copy);
      return false;
    }
  }
  return true;
}

// {"name": name, "type": type, "initial": the type's zero}; false when out of memory.
bool add_parameter(cJSON *variables, const char *name, uint32_t type) {
  cJSON *decl = cJSON_CreateObject();
  if (!decl) return false;
  if (!cJSON_AddItemToArray(variables, decl)) {
    cJSON_Delete(decl);
    return false;
  }
  if (!cJSON_AddStringToObject(decl, "name", name) ||
      !cJSON_AddStringToObject(decl, "type", quorl_value_type_name(type))) {
    return false;
  }
  cJSON *initial = type == QUORL_TYPE_BOOL     ? cJSON_CreateFalse()
                   : type == QUORL_TYPE_STRING ? cJSON_CreateString("")
                                               : cJSON_CreateString("0");
  if (!initial) return false;
  if (!cJSON_AddItemToObject(decl, "initial", initial)) {
    cJSON_Delete(initial);
    return false;
  }
  return true;
}

// The rule's flow document, printed; null when out of memory. Freed with cJSON_free.
char *rule_document(const cJSON *root, const QuorlRule *rule, const cJSON *steps) {
  cJSON *doc = cJSON_CreateObject();
  bool ok = doc && cJSON_AddNumberToObject(doc, "version", 2) && cJSON_AddStringToObject(doc, "kind", "flow") &&
            cJSON_AddStringToObject(doc, "name", rule->event);
  cJSON *variables = ok ? cJSON_AddArrayToObject(doc, "variables") : nullptr;
  ok = variables && copy_declarations(variables, member(root, "facts")) &&
       copy_declarations(variables, member(root, "instance"));
  for (uint32_t i = 0; ok && i < rule->parameter_count; i++) {
    ok = add_parameter(variables, rule->parameter_names[i], rule->parameter_types[i]);
  }
  cJSON *copy = ok ? cJSON_Duplicate(steps, 1) : nullptr;
  if (copy && !cJSON_AddItemToObject(doc, "steps", copy)) {
    cJSON_Delete(copy);
    copy = nullptr;
  }
  char *text = copy ? cJSON_PrintUnformatted(doc) : nullptr;
  cJSON_Delete(doc);
  return text;
}

int compile_rule(QuorlRulesProgram *p, const cJSON *root, const cJSON *item, uint32_t index,
                 QuorlHostRegistry *registry, char *err) {
  char path[QUORL_FLOW_PATH_MAX + 1];
  std::snprintf(path, sizeof path, "/rules/%u", index);
  static const char *const names[] = {"on", "parameters", "steps"};
  const cJSON *on = cJSON_IsObject(item) ? member(item, "on") : nullptr;
  const cJSON *steps = cJSON_IsObject(item) ? member(item, "steps") : nullptr;
  if (!cJSON_IsObject(item) || !only_members(item, names, 3) || !identifier(on) || !cJSON_IsArray(steps) ||
      !steps->child) {
    return fail(err, "E_SCHEMA", path, "a rule needs an event and steps");
  }
  char steps_path[QUORL_FLOW_PATH_MAX + 1];
  std::snprintf(steps_path, sizeof steps_path, "/rules/%u/steps", index);
  if (!check_no_wait(steps, steps_path, err)) return 0;
  QuorlRule *rule = &p->rules[index];
  std::memcpy(rule->event, on->valuestring, std::strlen(on->valuestring) + 1);
  if (!read_parameters(p, rule, member(item, "parameters"), path, err)) return 0;
  char *text = rule_document(root, rule, steps);
  if (!text) return fail(err, "E_MEMORY", path, "rule document");
  rule->flow = quorl_flow_compile(text, std::strlen(text), registry, err);
  cJSON_free(text);
  if (!rule->flow) return 0;
  p->rule_count = index + 1;
  return 1;
}

int settle_message(const QuorlRulesProgram *p, int problem, uint32_t index, char *err) {
  bool fact = problem < 2;
  const char *name = fact ? p->fact_names[index] : p->instance_names[index];
  return fail(err, (problem & 1) ? "E_TYPE" : "E_SCHEMA", fact ? "/facts" : "/instance", name);
}

}  // namespace

// --- Shared with the artifact and instance modules --------------------------------------------

bool quorl_rules_is_identifier(const char *text) { return quorl_value_identifier(text, QUORL_RULES_NAME_MAX); }

QuorlRulesProgram *quorl_rules_program_allocate() {
  QuorlRulesProgram *p = static_cast<QuorlRulesProgram *>(std::calloc(1, sizeof(QuorlRulesProgram)));
  if (p) p->references = 1;
  return p;
}

void quorl_rules_program_destroy(QuorlRulesProgram *program) {
  if (!program) return;
  for (QuorlRule &rule : program->rules) quorl_flow_program_free(rule.flow);
  std::free(program);
}

int32_t quorl_rules_program_find_fact(const QuorlRulesProgram *program, const char *name) {
  if (!program || !name) return -1;
  for (uint32_t i = 0; i < program->fact_count; i++) {
    if (std::strcmp(program->fact_names[i], name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t quorl_rules_program_find_instance(const QuorlRulesProgram *program, const char *name) {
  if (!program || !name) return -1;
  for (uint32_t i = 0; i < program->instance_count; i++) {
    if (std::strcmp(program->instance_names[i], name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int quorl_rules_program_settle(QuorlRulesProgram *program, int *problem, uint32_t *index) {
  const QuorlFlowProgram *flow = program->rules[0].flow;
  for (int pass = 0; pass < 2; pass++) {
    uint32_t count = pass == 0 ? program->fact_count : program->instance_count;
    for (uint32_t i = 0; i < count; i++) {
      const char *name = pass == 0 ? program->fact_names[i] : program->instance_names[i];
      uint32_t type = pass == 0 ? program->fact_types[i] : program->instance_types[i];
      QuorlValue *initial = pass == 0 ? &program->fact_initial[i] : &program->instance_initial[i];
      int32_t v = quorl_flow_program_find(flow, name);
      *index = i;
      if (v < 0) {
        *problem = pass * 2;
        return 0;
      }
      if (flow->variables[v].type != type) {
        *problem = pass * 2 + 1;
        return 0;
      }
      *initial = flow->initial[v];
    }
  }
  return 1;
}

// --- Public -----------------------------------------------------------------------------------

QuorlRulesProgram *quorl_rules_program_compile(const char *text, size_t length, QuorlHostRegistry *registry,
                                               char *err) {
  if (err) err[0] = 0;
  if (registry && !quorl_host_is_frozen(registry)) {
    fail(err, "E_REGISTRY", "/", "registry must be frozen");
    return nullptr;
  }
  QuorlObject *object = quorl_object_create(text, length, err);
  if (!object) return nullptr;
  const cJSON *root = quorl_object_tree(object);
  if (!root_ok(root)) {
    quorl_object_free(object);
    fail(err, "E_SCHEMA", "/", "expected version 2 rules, facts and at least one rule");
    return nullptr;
  }
  QuorlRulesProgram *p = quorl_rules_program_allocate();
  if (!p) {
    quorl_object_free(object);
    fail(err, "E_MEMORY", "/", "rules");
    return nullptr;
  }
  int ok = read_facts(p, member(root, "facts"), err) && read_instance(p, member(root, "instance"), err);
  uint32_t index = 0;
  for (const cJSON *item = member(root, "rules")->child; ok && item; item = item->next, index++) {
    ok = compile_rule(p, root, item, index, registry, err);
  }
  quorl_object_free(object);
  int problem = 0;
  uint32_t at = 0;
  if (ok && !quorl_rules_program_settle(p, &problem, &at)) ok = settle_message(p, problem, at, err);
  if (!ok) {
    quorl_rules_program_destroy(p);
    return nullptr;
  }
  return p;
}

int quorl_rules_program_retain(QuorlRulesProgram *program) {
  if (!program || program->references >= QUORL_RULES_REFERENCE_MAX) return 0;
  program->references++;
  return 1;
}

void quorl_rules_program_free(QuorlRulesProgram *program) {
  if (!program) return;
  if (program->references > 1) {
    program->references--;
    return;
  }
  quorl_rules_program_destroy(program);
}

const char *quorl_rules_program_event(const QuorlRulesProgram *program, size_t index) {
  if (!program) return nullptr;
  for (uint32_t i = 0; i < program->rule_count; i++) {
    const char *event = program->rules[i].event;
    bool seen = false;
    for (uint32_t k = 0; k < i && !seen; k++) seen = std::strcmp(program->rules[k].event, event) == 0;
    if (seen) continue;
    if (index == 0) return event;
    index--;
  }
  return nullptr;
}

uint32_t quorl_rules_program_fact_count(const QuorlRulesProgram *program) {
  return program ? program->fact_count : 0;
}

const char *quorl_rules_program_fact_name(const QuorlRulesProgram *program, size_t index) {
  if (!program || index >= program->fact_count) return nullptr;
  return program->fact_names[index];
}

uint32_t quorl_rules_program_instance_count(const QuorlRulesProgram *program) {
  return program ? program->instance_count : 0;
}

const char *quorl_rules_program_instance_name(const QuorlRulesProgram *program, size_t index) {
  if (!program || index >= program->instance_count) return nullptr;
  return program->instance_names[index];
}

uint32_t quorl_rules_program_instance_type(const QuorlRulesProgram *program, size_t index) {
  if (!program || index >= program->instance_count) return 0;
  return program->instance_types[index];
}

int quorl_rules_program_instance_initial(const QuorlRulesProgram *program, size_t index, QuorlValue *out) {
  if (!program || !out || index >= program->instance_count) return 0;
  *out = program->instance_initial[index];
  return 1;
}

QuorlHostRegistry *quorl_rules_program_registry(const QuorlRulesProgram *program) {
  if (!program || program->rule_count == 0) return nullptr;
  return quorl_flow_program_registry(program->rules[0].flow);
}
