// The flow compiler: reads a flow document as a bounded JSON object, checks its schema step by
// step, lowers each flow expression ("var" nodes become "input" nodes), compiles it through the
// expression compiler with the variables as inputs, and lays the steps out as a flat instruction
// list in execution order (ifs become forward jumps, repeats are unrolled).
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_expression.h"
#include "flow/quorl_flow.h"
#include "flow/quorl_flow_internal.h"
#include "flow/quorl_object.h"
#include "flow/quorl_workspace.h"

namespace {

// Carries the state of one compile through a recursive descent over the document. The variables
// are compiled first, since step expressions take them as inputs; then blocks call step functions,
// which call blocks again for nested steps. take() appends instructions, flow_expression() builds
// their expressions, and an if fills in its targets after its blocks are laid out. A step function
// returns 1, or 0 with a message in err, and the first 0 unwinds to quorl_flow_compile, which
// destroys the partial program together with the expressions stored so far.
struct Compiler {
  // Grows while steps are compiled; its counts tell how much is filled.
  QuorlFlowProgram *program;
  QuorlHostRegistry *registry;  // frozen, or null
  QuorlExpressionWorkspace *workspace;  // evaluates initial values only
  // The caller's message buffer, or null.
  char *err;
};

// Returns 0, so that a refusal can be written as a single return statement.
int fail(char *err, const char *code, const char *path, const char *text) {
  return quorl_message_cut(err, "%s %s: %s", code, path, text);
}

// 1..limit bytes, each an ASCII letter, a digit, '.', '_' or '-'.
bool is_identifier(const cJSON *item, size_t limit) {
  if (!cJSON_IsString(item) || !item->valuestring) return false;
  const char *s = item->valuestring;
  size_t n = std::strlen(s);
  // The limit leaves out the NUL, so a buffer for the name needs limit + 1 bytes.
  if (n == 0 || n > limit) return false;
  for (size_t i = 0; i < n; i++) {
    char ch = s[i];
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
              ch == '.' || ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

// 1 when the object has no member outside allowed[0..n).
bool only_members(const cJSON *object, const char *const *allowed, size_t n) {
  // Names are compared with case, so "Op" counts as an unknown member beside "op". An empty object
  // passes; callers that need a member test for it separately.
  for (const cJSON *m = object->child; m; m = m->next) {
    bool known = false;
    for (size_t i = 0; i < n && !known; i++) known = std::strcmp(m->string, allowed[i]) == 0;
    if (!known) return false;
  }
  return true;
}

// Exactly the members allowed[0..n), each present once (duplicates were refused on reading).
bool exactly_members(const cJSON *object, const char *const *allowed, size_t n) {
  // With strangers excluded here and the loop below finding each name, the two sets are equal as
  // long as no name repeats.
  if (!only_members(object, allowed, n)) return false;
  for (size_t i = 0; i < n; i++) {
    if (!cJSON_GetObjectItemCaseSensitive(object, allowed[i])) return false;
  }
  return true;
}

const cJSON *member(const cJSON *object, const char *name) {
  return cJSON_GetObjectItemCaseSensitive(object, name);
}

// Adds item under key; on failure the item is deleted. false when out of memory.
bool attach(cJSON *object, const char *key, cJSON *item) {
  if (!item) return false;
  // On success the object owns the item. On failure the item is gone, so the caller must not
  // delete it again and has just the object left to clean up.
  if (!object || !cJSON_AddItemToObject(object, key, item)) {
    cJSON_Delete(item);
    return false;
  }
  return true;
}

int32_t find_variable(const QuorlFlowProgram *p, const cJSON *name) {
  if (!cJSON_IsString(name) || !name->valuestring) return -1;
  return quorl_flow_program_find(p, name->valuestring);
}

// Rewrites a flow node in place into an expression node: {"var": name} becomes {"input": name};
// arguments of calls are lowered in turn. 0 with a message at "/expression" on refusal.
int lower(cJSON *node, char *err) {
  // cJSON_IsObject is false for null too, so a missing node is refused here with the same message
  // as a node of the wrong kind.
  if (!cJSON_IsObject(node)) return fail(err, "E_SCHEMA", "/expression", "expected expression object");
  const cJSON *var = member(node, "var");
  if (var) {
    // The var member must be both first and last in the node, so {"var": "n", "args": []} is
    // refused.
    if (node->child != var || var->next || !cJSON_IsString(var)) {
      return fail(err, "E_SCHEMA", "/expression", "expected var name only");
    }
    // The name is copied before the old member is deleted, because the deletion frees the string
    // that var->valuestring points to.
    cJSON *input = cJSON_CreateString(var->valuestring);
    if (!input) return fail(err, "E_MEMORY", "/expression", "variable lowering");
    cJSON_DeleteItemFromObjectCaseSensitive(node, "var");
    if (!cJSON_AddItemToObject(node, "input", input)) {
      cJSON_Delete(input);
      return fail(err, "E_MEMORY", "/expression", "variable lowering");
    }
    return 1;
  }
  // An input written by hand is refused here, since after lowering it could not be told from a
  // variable.
  if (member(node, "input")) {
    return fail(err, "E_SCHEMA", "/expression", "flow expressions use var, not input");
  }
  cJSON *args = cJSON_GetObjectItemCaseSensitive(node, "args");
  // Just the arguments of calls are followed. Nodes of other shapes stay as they are and are left
  // for the expression compiler to judge. As an example, {"call": "f", "args": [{"var": "n"}]}
  // becomes {"call": "f", "args": [{"input": "n"}]}.
  if (member(node, "call") && cJSON_IsArray(args)) {
    for (cJSON *a = args->child; a; a = a->next) {
      if (!lower(a, err)) return 0;
    }
  }
  return 1;
}

// Compiles one flow expression for a step path; the node is copied, never changed. The result
// counts against the program's node budget. invocation: compiled as an invoke step's call.
QuorlExpression *flow_expression(Compiler *c, const cJSON *node, const char *path, bool invocation,
                                 QuorlHostRegistry *registry) {
  char inner[QUORL_MESSAGE_SIZE];
  inner[0] = 0;
  // A null node stays null and goes on to lower(), which words the refusal; null from a given node
  // can only mean lack of memory.
  cJSON *copy = node ? cJSON_Duplicate(node, 1) : nullptr;
  if (node && !copy) {
    fail(inner, "E_MEMORY", "/expression", "variable lowering");
    fail(c->err, "E_EXPRESSION", path, inner);
    return nullptr;
  }
  if (!lower(copy, inner)) {
    cJSON_Delete(copy);
    fail(c->err, "E_EXPRESSION", path, inner);
    return nullptr;
  }
  cJSON *doc = cJSON_CreateObject();
  // The expression compiler takes the text of a whole document, so the lowered node is wrapped in
  // one and printed instead of being handed over as a tree.
  bool built = doc && cJSON_AddNumberToObject(doc, "version", 2) &&
               cJSON_AddStringToObject(doc, "kind", "expression") &&
               cJSON_AddStringToObject(doc, "name", "flow.expression");
  // Until attach() runs, copy belongs to this function. Afterwards it belongs to doc or has been
  // deleted by attach(), so deleting doc is enough in the branch below.
  if (!built) cJSON_Delete(copy);
  built = built && attach(doc, "expression", copy);
  if (!built) {
    cJSON_Delete(doc);
    fail(c->err, "E_MEMORY", path, "expression document");
    return nullptr;
  }
  char *text = cJSON_PrintUnformatted(doc);
  cJSON_Delete(doc);
  if (!text) {
    fail(c->err, "E_MEMORY", path, "expression serialization");
    return nullptr;
  }
  QuorlFlowProgram *p = c->program;
  size_t length = std::strlen(text);
  QuorlExpression *e;
  if (invocation) {
    // The variables declared so far are passed as inputs in slot order, so an input has the same
    // index as its variable.
    e = quorl_expression_compile_invocation(text, length, p->variables, p->variable_count, registry,
                                            inner);
  } else if (registry) {
    e = quorl_expression_compile_with_host(text, length, p->variables, p->variable_count, registry,
                                           inner);
  } else {
    e = quorl_expression_compile(text, length, p->variables, p->variable_count, inner);
  }
  cJSON_free(text);
  if (!e) {
    // The inner message becomes the text of the outer one, for example "E_EXPRESSION /steps/2:
    // E_SCHEMA /expression: expected var name only".
    fail(c->err, "E_EXPRESSION", path, inner);
    return nullptr;
  }
  // The total only grows. Initial values count although their expressions are freed after
  // evaluation, and a repeat body counts again on each pass: with 5 nodes per pass and nothing
  // else, pass 3276 reaches 16380 and pass 3277 reaches 16385, which is over the limit of 16384.
  p->node_total += quorl_expression_node_count(e);
  if (p->node_total > QUORL_FLOW_MAX_NODES) {
    quorl_expression_free(e);
    fail(c->err, "E_LIMIT", path, "flow expression node budget");
    return nullptr;
  }
  return e;
}

// {"literal": {"type": type, "value": value}}, value taken over (also on failure); null when
// out of memory.
cJSON *literal_node(const char *type, cJSON *value) {
  // With a null value lit stays null, and attach() then deletes the type string and fails, so one
  // path handles both shortages.
  cJSON *lit = value ? cJSON_CreateObject() : nullptr;
  if (!attach(lit, "type", cJSON_CreateString(type))) {
    cJSON_Delete(lit);
    // The value is not attached yet at this point and has to be deleted separately; in the next
    // failure branch attach() has already done so.
    cJSON_Delete(value);
    return nullptr;
  }
  if (!attach(lit, "value", value)) {
    cJSON_Delete(lit);
    return nullptr;
  }
  cJSON *node = cJSON_CreateObject();
  // Once attached, lit is owned by node; on failure attach() has deleted it along with the type
  // and value inside.
  if (!attach(node, "literal", lit)) {
    cJSON_Delete(node);
    return nullptr;
  }
  return node;
}

// A new instruction with the step path and no variable; null with the count message.
QuorlFlowInstruction *take(Compiler *c, const char *path) {
  QuorlFlowProgram *p = c->program;
  // Unrolled passes come through here as well, so this limit applies to the flattened program and
  // not to the steps as written.
  if (p->instruction_count >= QUORL_FLOW_MAX_INSTRUCTIONS) {
    fail(c->err, "E_LIMIT", path, "flow instruction count");
    return nullptr;
  }
  // The entry is counted before its step is compiled. If the step fails later, for example on a
  // type mismatch, destroying the program still reaches the expression stored in it.
  QuorlFlowInstruction *ins = &p->instructions[p->instruction_count++];
  std::memset(ins, 0, sizeof(*ins));
  // Zero is the index of the first variable, so "no variable" needs -1 and the zeroing above is
  // not enough.
  ins->variable = -1;
  // Relies on the caller having built the path within QUORL_FLOW_PATH_MAX, as compile_block does
  // for each step.
  std::memcpy(ins->path, path, std::strlen(path) + 1);
  return ins;
}

// "%s%s" of base and suffix into out[QUORL_FLOW_PATH_MAX + 1]; false when it would not fit.
bool make_path(char *out, const char *base, const char *suffix) {
  int n = std::snprintf(out, QUORL_FLOW_PATH_MAX + 1, "%s%s", base, suffix);
  // snprintf returns the length the whole text would have had, so 191 means it fitted with its NUL
  // and 192 means it was cut.
  return n >= 0 && static_cast<size_t>(n) <= QUORL_FLOW_PATH_MAX;
}

int compile_block(Compiler *c, const cJSON *block, const char *path, unsigned depth);

int compile_set(Compiler *c, const cJSON *step, const char *path, QuorlFlowInstruction *ins) {
  static const char *const names[] = {"op", "var", "value"};
  if (!exactly_members(step, names, 3)) return fail(c->err, "E_SCHEMA", path, "set requires op,var,value");
  int32_t v = find_variable(c->program, member(step, "var"));
  if (v < 0) return fail(c->err, "E_VARIABLE", path, "unknown assignment variable");
  // Kind and variable are set before the expression is compiled; after a failure the half-filled
  // entry is simply destroyed with the program.
  ins->kind = QUORL_STEP_SET;
  ins->variable = v;
  ins->expression = flow_expression(c, member(step, "value"), path, false, c->registry);
  if (!ins->expression) return 0;
  // The types must be equal; nothing is converted here, so an int64 expression cannot be assigned
  // to a number variable.
  if (quorl_expression_type(ins->expression) != c->program->variables[v].type) {
    return fail(c->err, "E_TYPE", path, "assignment type differs from variable");
  }
  return 1;
}

int compile_invoke(Compiler *c, const cJSON *step, const char *path, QuorlFlowInstruction *ins) {
  static const char *const names[] = {"op", "call", "args", "store"};
  // Since store is optional, the members are not required here. A missing call is left for the
  // expression compiler, which receives what remains of the step.
  if (!only_members(step, names, 4)) return fail(c->err, "E_SCHEMA", path, "unknown invoke field");
  const cJSON *store = member(step, "store");
  int32_t v = -1;
  if (store) {
    v = find_variable(c->program, store);
    if (v < 0) return fail(c->err, "E_VARIABLE", path, "unknown result variable");
  }
  ins->kind = QUORL_STEP_INVOKE;
  ins->variable = v;
  // Without op and store the step has the shape of a call node: {"op": "invoke", "call": "f",
  // "args": [], "store": "x"} becomes {"call": "f", "args": []}. The work is done on a copy
  // because the step may be compiled again on the next pass of a repeat.
  cJSON *call = cJSON_Duplicate(step, 1);
  if (!call) return fail(c->err, "E_MEMORY", path, "invoke expression");
  cJSON_DeleteItemFromObjectCaseSensitive(call, "op");
  cJSON_DeleteItemFromObjectCaseSensitive(call, "store");
  ins->expression = flow_expression(c, call, path, true, c->registry);
  cJSON_Delete(call);
  if (!ins->expression) return 0;
  // Without a store the return type is not compared with anything.
  if (v >= 0 && quorl_expression_type(ins->expression) != c->program->variables[v].type) {
    return fail(c->err, "E_TYPE", path, "return type differs from variable");
  }
  return 1;
}

int compile_if(Compiler *c, const cJSON *step, const char *path, unsigned depth,
               QuorlFlowInstruction *ins) {
  static const char *const names[] = {"op", "condition", "then", "else"};
  if (!only_members(step, names, 4)) return fail(c->err, "E_SCHEMA", path, "unknown if field");
  ins->kind = QUORL_STEP_IF;
  // A missing condition is lowered as a missing node: "E_EXPRESSION" at the step path with the
  // schema message "expected expression object".
  ins->expression = flow_expression(c, member(step, "condition"), path, false, c->registry);
  if (!ins->expression) return 0;
  if (quorl_expression_type(ins->expression) != QUORL_TYPE_BOOL) {
    return fail(c->err, "E_TYPE", path, "condition must be bool");
  }
  QuorlFlowProgram *p = c->program;
  // Both patches below go by index, and the index of the if comes from its place in the array.
  uint32_t if_index = static_cast<uint32_t>(ins - p->instructions);
  char sub[QUORL_FLOW_PATH_MAX + 1];
  if (!make_path(sub, path, "/then")) return fail(c->err, "E_LIMIT", path, "path length");
  // A missing "then" arrives as null and is refused by compile_block as not being an array, so it
  // needs no test of its own.
  if (!compile_block(c, member(step, "then"), sub, depth + 1)) return 0;
  // The jump is made even when there is no else; both targets then point just behind it. Its entry
  // must follow the then block directly, so that running off the end of that block lands on it.
  QuorlFlowInstruction *jump = take(c, path);
  if (!jump) return 0;
  jump->kind = QUORL_STEP_JUMP;
  uint32_t jump_index = static_cast<uint32_t>(jump - p->instructions);
  // The if continues behind the jump when its condition fails. With the if at 5 and a then block
  // at 6 and 7, the jump is 8 and this target is 9; an else block at 9 to 11 makes the jump's
  // target 12.
  p->instructions[if_index].target = p->instruction_count;
  const cJSON *otherwise = member(step, "else");
  if (otherwise) {
    if (!make_path(sub, path, "/else")) return fail(c->err, "E_LIMIT", path, "path length");
    if (!compile_block(c, otherwise, sub, depth + 1)) return 0;
  }
  // This may equal the final instruction count when the if is the last step, so a target can lie
  // one past the last instruction.
  p->instructions[jump_index].target = p->instruction_count;
  return 1;
}

int compile_wait(Compiler *c, const cJSON *step, const char *path, QuorlFlowInstruction *ins) {
  static const char *const names[] = {"op", "seconds"};
  if (!exactly_members(step, names, 2)) return fail(c->err, "E_SCHEMA", path, "wait requires op,seconds");
  ins->kind = QUORL_STEP_WAIT;
  ins->expression = flow_expression(c, member(step, "seconds"), path, false, c->registry);
  if (!ins->expression) return 0;
  // Just the type is settled here; the seconds are an expression and may depend on variables.
  if (quorl_expression_type(ins->expression) != QUORL_TYPE_NUMBER) {
    return fail(c->err, "E_TYPE", path, "wait seconds must be number");
  }
  return 1;
}

int compile_wait_event(Compiler *c, const cJSON *step, const char *path,
                       QuorlFlowInstruction *ins) {
  static const char *const names[] = {"op", "event"};
  if (!exactly_members(step, names, 2)) {
    return fail(c->err, "E_SCHEMA", path, "wait_event requires op,event");
  }
  const cJSON *event = member(step, "event");
  // The name is a plain string and not an expression, so it is fixed at compile time. The limit
  // also bounds the copy into the instruction below.
  if (!is_identifier(event, QUORL_FLOW_EVENT_MAX)) {
    return fail(c->err, "E_SCHEMA", path, "wait_event needs a literal event name");
  }
  ins->kind = QUORL_STEP_WAIT_EVENT;
  std::memcpy(ins->event, event->valuestring, std::strlen(event->valuestring) + 1);
  return 1;
}

int compile_repeat(Compiler *c, const cJSON *step, const char *path, unsigned depth) {
  static const char *const names[] = {"op", "times", "steps", "index"};
  const cJSON *times = member(step, "times");
  const cJSON *body = member(step, "steps");
  if (!only_members(step, names, 4) || !times || !body) {
    return fail(c->err, "E_SCHEMA", path, "repeat requires op,times,steps and an optional index");
  }
  // A value that is no number becomes -1, so the range test below refuses it with the same
  // message.
  double t = cJSON_IsNumber(times) ? times->valuedouble : -1.0;
  // Here 0, 3 and 4096 pass while 2.5, -1 and 4097 are refused. The test precedes the cast to
  // long, which needs a finite value in range.
  if (!std::isfinite(t) || t != std::floor(t) || t < 0 || t > QUORL_FLOW_MAX_REPEAT) {
    return fail(c->err, "E_SCHEMA", path,
                "repeat times is a whole literal count from 0 to the instruction limit");
  }
  const cJSON *index = member(step, "index");
  int32_t v = -1;
  if (index) {
    if (!cJSON_IsString(index)) return fail(c->err, "E_SCHEMA", path, "repeat index names a declared variable");
    v = find_variable(c->program, index);
    if (v < 0) return fail(c->err, "E_VARIABLE", path, "unknown repeat index variable");
    // The index is written as an int64 literal on each pass, so a variable of another type could
    // not take it.
    if (c->program->variables[v].type != QUORL_TYPE_INT64) {
      return fail(c->err, "E_TYPE", path, "repeat index must be int64");
    }
  }
  char sub[QUORL_FLOW_PATH_MAX + 1];
  // One path serves the body on each pass, so the unrolled copies of a step share the same path.
  if (!make_path(sub, path, "/steps")) return fail(c->err, "E_LIMIT", path, "path length");
  long passes = static_cast<long>(t);
  for (long j = 0; j < passes; j++) {
    // Remembers the count to notice a pass that adds nothing. With an index variable each pass
    // adds at least its assignment, so the early stop does not apply and the instruction limit is
    // what ends an oversized repeat.
    uint32_t made = c->program->instruction_count;
    if (v >= 0) {
      // The index is assigned ahead of the body, so the body sees the current pass counted from 0.
      // With 3 passes and one single-instruction step, the result is i=0, step, i=1, step, i=2,
      // step: six instructions.
      QuorlFlowInstruction *ins = take(c, path);
      if (!ins) return 0;
      ins->kind = QUORL_STEP_SET;
      ins->variable = v;
      char digits[24];
      std::snprintf(digits, sizeof digits, "%ld", j);
      // The int64 literal carries its value as a decimal string, not as a JSON number.
      cJSON *node = literal_node("int64", cJSON_CreateString(digits));
      if (!node) return fail(c->err, "E_MEMORY", path, "repeat index");
      // No registry is passed because a literal calls no function.
      ins->expression = flow_expression(c, node, path, false, nullptr);
      cJSON_Delete(node);
      if (!ins->expression) return 0;
    }
    if (!compile_block(c, body, sub, depth + 1)) return 0;
    // A pass that made no instruction compiled no expression either and left the compiler as it
    // was, so every later pass would do the same: stop here. Without this, repeats nested around
    // an empty body would take 4096^depth passes to compile nothing.
    if (c->program->instruction_count == made) break;
  }
  return 1;
}

int compile_block(Compiler *c, const cJSON *block, const char *path, unsigned depth) {
  // The top steps array is depth 1 and a block inside one of its ifs is depth 2; depth 16 still
  // compiles and 17 is refused. This also bounds the recursion.
  if (depth > QUORL_FLOW_MAX_DEPTH) {
    return fail(c->err, "E_LIMIT", path,
                "if and repeat nest at most 16 deep; move the inner part into a handler of its own "
                "or test a variable set before");
  }
  if (!cJSON_IsArray(block)) return fail(c->err, "E_SCHEMA", path, "expected a step array");
  unsigned i = 0;
  for (const cJSON *step = block->child; step; step = step->next, i++) {
    char spath[QUORL_FLOW_PATH_MAX + 1];
    // Positions count from 0 and are appended level by level, as in "/steps/0/then/2" for the
    // third step in the then block of the first step.
    int n = std::snprintf(spath, sizeof spath, "%s/%u", path, i);
    if (n < 0 || static_cast<size_t>(n) > QUORL_FLOW_PATH_MAX) {
      return fail(c->err, "E_LIMIT", path, "path length");
    }
    const cJSON *op = cJSON_IsObject(step) ? member(step, "op") : nullptr;
    if (!cJSON_IsString(op)) return fail(c->err, "E_SCHEMA", spath, "missing op");
    const char *name = op->valuestring;
    // Handled before take() because a repeat has no instruction of its own; an entry taken here
    // would stay in the program with no step behind it.
    if (std::strcmp(name, "repeat") == 0) {
      if (!compile_repeat(c, step, spath, depth)) return 0;
      continue;
    }
    // The entry is taken before the step is compiled, so an if stands ahead of the instructions of
    // its blocks.
    QuorlFlowInstruction *ins = take(c, spath);
    if (!ins) return 0;
    int ok;
    if (std::strcmp(name, "set") == 0) {
      ok = compile_set(c, step, spath, ins);
    } else if (std::strcmp(name, "invoke") == 0) {
      ok = compile_invoke(c, step, spath, ins);
    } else if (std::strcmp(name, "if") == 0) {
      ok = compile_if(c, step, spath, depth, ins);
    } else if (std::strcmp(name, "wait") == 0) {
      ok = compile_wait(c, step, spath, ins);
    } else if (std::strcmp(name, "wait_event") == 0) {
      ok = compile_wait_event(c, step, spath, ins);
    } else {
      ok = fail(c->err, "E_SCHEMA", spath, "unknown flow operation");
    }
    if (!ok) return 0;
  }
  return 1;
}

// One variable declaration at /variables/<index>: checked, its initial value compiled as a
// literal, evaluated once and stored.
int compile_variable(Compiler *c, const cJSON *decl, unsigned index) {
  char path[QUORL_FLOW_PATH_MAX + 1];
  std::snprintf(path, sizeof path, "/variables/%u", index);
  QuorlFlowProgram *p = c->program;
  static const char *const names[] = {"name", "type", "initial"};
  // Kept null unless decl is an object; the test below refuses such a declaration before either
  // pointer is used.
  const cJSON *name = cJSON_IsObject(decl) ? member(decl, "name") : nullptr;
  const cJSON *type = cJSON_IsObject(decl) ? member(decl, "type") : nullptr;
  // The order matters: the name must have passed as an identifier before its text is looked up.
  // The lookup sees just the declarations before this one, so the second of two equal names is
  // refused.
  if (!cJSON_IsObject(decl) || !exactly_members(decl, names, 3) ||
      !is_identifier(name, QUORL_FLOW_NAME_MAX) || quorl_flow_program_find(p, name->valuestring) >= 0 ||
      !cJSON_IsString(type)) {
    return fail(c->err, "E_VARIABLE", path, "invalid or duplicate variable declaration");
  }
  uint32_t code = quorl_value_type_from_name(type->valuestring, std::strlen(type->valuestring));
  if (code < QUORL_TYPE_BOOL || code > QUORL_TYPE_NUMBER) {
    return fail(c->err, "E_TYPE", path, "unsupported variable type");
  }
  // The member exists, as the exact-member test passed, so a null copy means lack of memory.
  cJSON *value = cJSON_Duplicate(member(decl, "initial"), 1);
  // literal_node takes value over even when it fails, so value must not be deleted here.
  cJSON *node = value ? literal_node(type->valuestring, value) : nullptr;
  if (!node) return fail(c->err, "E_MEMORY", path, "initializer");
  // The value is always wrapped as a literal, so an initial value cannot read other variables or
  // call functions.
  QuorlExpression *e = flow_expression(c, node, path, false, nullptr);
  cJSON_Delete(node);
  if (!e) return 0;
  QuorlValue result;
  char inner[QUORL_MESSAGE_SIZE];
  int ok = quorl_expression_evaluate(e, p->initial, p->variable_count, c->workspace, &result, inner);
  quorl_expression_free(e);
  if (!ok) return quorl_message_cut(c->err, "%s", inner);
  if (result.type == QUORL_TYPE_STRING) {
    // The extra byte holds the NUL, so an empty string still gets an allocation of its own. The
    // copy belongs to the program, and quorl_flow_program_destroy frees it.
    char *copy = static_cast<char *>(std::malloc(result.length + 1));
    if (!copy) return fail(c->err, "E_MEMORY", path, "initial string");
    if (result.length) std::memcpy(copy, result.payload.string, result.length);
    copy[result.length] = 0;
    result.payload.string = copy;
  }
  std::memcpy(p->names[index], name->valuestring, std::strlen(name->valuestring) + 1);
  // Points at the program's own copy of the name, because the document is freed before the program
  // is returned.
  p->variables[index].name = p->names[index];
  p->variables[index].type = code;
  p->initial[index] = result;
  // Raised last: until then lookups do not see the slot and destroying the program skips it.
  // Nothing between the string copy and this line can fail, so the copy is not lost.
  p->variable_count = index + 1;
  return 1;
}

bool root_ok(const cJSON *root) {
  static const char *const names[] = {"version", "kind", "name", "variables", "steps"};
  if (!cJSON_IsObject(root) || !exactly_members(root, names, 5)) return false;
  const cJSON *version = member(root, "version");
  const cJSON *kind = member(root, "kind");
  const cJSON *variables = member(root, "variables");
  const cJSON *steps = member(root, "steps");
  // Short-circuit order puts each type test ahead of the use of its value. The limit on variables
  // keeps the later allocation within what quorl_flow_program_allocate accepts. The steps must not
  // be empty, though they may still compile to no instruction when they hold just a repeat of 0.
  return cJSON_IsNumber(version) && version->valuedouble == 2.0 && cJSON_IsString(kind) &&
         std::strcmp(kind->valuestring, "flow") == 0 && is_identifier(member(root, "name"), QUORL_FLOW_NAME_MAX) &&
         cJSON_IsArray(variables) && cJSON_GetArraySize(variables) <= static_cast<int>(QUORL_FLOW_MAX_VARIABLES) &&
         cJSON_IsArray(steps) && steps->child != nullptr;
}

}  // namespace

QuorlFlowProgram *quorl_flow_compile(const char *text, size_t length, QuorlHostRegistry *registry,
                                     char *err) {
  if (err) err[0] = 0;
  // Checked before the text is read, so an unfrozen registry is reported even when the document is
  // bad as well.
  if (registry && !quorl_host_is_frozen(registry)) {
    fail(err, "E_REGISTRY", "/", "registry must be frozen");
    return nullptr;
  }
  // The object owns the parsed tree, and root and the nodes reached from it stay valid until
  // quorl_object_free.
  QuorlObject *object = quorl_object_create_within(text, length, QUORL_FLOW_DOCUMENT_BYTES,
                                                   QUORL_FLOW_DOCUMENT_VALUES,
                                                   QUORL_FLOW_DOCUMENT_DEPTH, err);
  if (!object) return nullptr;
  const cJSON *root = quorl_object_tree(object);
  if (!root_ok(root)) {
    quorl_object_free(object);
    fail(err, "E_SCHEMA", "/", "expected version 2 flow, variables and nonempty steps");
    return nullptr;
  }
  const cJSON *variables = member(root, "variables");
  Compiler c;
  c.registry = registry;
  c.err = err;
  // The unrolled length is not known in advance, so room for the full limit is allocated at once.
  // The array then stays in place while steps are compiled, which keeps the ins pointers valid
  // across nested blocks; quorl_flow_program_measure trims it afterwards.
  c.program = quorl_flow_program_allocate(static_cast<uint32_t>(cJSON_GetArraySize(variables)),
                                          QUORL_FLOW_MAX_INSTRUCTIONS);
  c.workspace = quorl_expression_workspace_create();
  // Either one may have succeeded alone, so both are released.
  if (!c.program || !c.workspace) {
    quorl_flow_program_destroy(c.program);
    quorl_expression_workspace_free(c.workspace);
    quorl_object_free(object);
    fail(err, "E_MEMORY", "/", "flow allocation");
    return nullptr;
  }
  int ok = 1;
  unsigned index = 0;
  // The index follows the document order and is also the variable's slot. The loop ends at the
  // first refused declaration, whose message is already in err.
  for (const cJSON *decl = variables->child; decl && ok; decl = decl->next, index++) {
    ok = compile_variable(&c, decl, index);
  }
  // Steps come after the last declaration, so their expressions are compiled against the complete
  // list of variables.
  if (ok) ok = compile_block(&c, member(root, "steps"), "/steps", 1);
  quorl_expression_workspace_free(c.workspace);
  // Names, paths, event names and initial strings have been copied into the program by now, so it
  // does not depend on the document.
  quorl_object_free(object);
  if (!ok) {
    quorl_flow_program_destroy(c.program);
    return nullptr;
  }
  // Runs once no more instructions will be added: it reads the final count and may move the array.
  quorl_flow_program_measure(c.program);
  // Taken last, so a compile that failed earlier has no registry reference to give back. From here
  // the reference is released together with the program.
  c.program->registry = quorl_host_retain(registry);
  return c.program;
}
