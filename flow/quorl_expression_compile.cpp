// The expression compiler: reads a version 2 expression document through the bounded JSON object
// reader, checks its schema, and emits the node tree in post-order with every type, arity, effect
// and literal domain decided here, so evaluation is one forward pass with no checks of its own.
// Limits: 256 inputs, 256 nodes, calls nested 16 deep, diagnostic paths of 191 bytes.
#include <cJSON.h>

#include <cstdlib>
#include <cstring>

#include "common/quorl_locale.h"
#include "common/quorl_message.h"
#include "flow/quorl_expression_internal.h"
#include "flow/quorl_object.h"
#include "flow/quorl_stdlib.h"

namespace {

constexpr size_t NAME_TABLE_SLOTS = 512;      // twice the input limit: short linear probes
constexpr size_t LITERAL_STRING_MAX = 4096;   // a string value's bound
constexpr size_t UNKNOWN_TEXT = 128;          // the "unknown function" sentence
constexpr size_t RANGE_TEXT = 160;            // the "outside low..high" sentence
static_assert(QUORL_EXPRESSION_MAX_INPUTS < 65536, "input positions plus one fit the 16-bit table");
static_assert(NAME_TABLE_SLOTS >= 2 * QUORL_EXPRESSION_MAX_INPUTS, "the table never fills");

// The state of one compilation, allocated zeroed so that the name table starts empty. The node
// count of scratch is the append position, and its node array does not move, so a pointer to a
// node stays valid while others are added.
struct Compiler {
  QuorlExpression *scratch;              // room for 256 nodes and the declarations
  const QuorlExpressionInput *inputs;
  size_t input_count;
  uint16_t names[NAME_TABLE_SLOTS];      // input position + 1, 0 = empty
  QuorlHostRegistry *registry;
  // Nonzero lets the root call read or write and requires the root to be a host call.
  int invocation;
  char *err;
};

// Callers return this result as their own failure value, so it has to be 0.
int fail(char *err, const char *code, const char *path, const char *text) {
  return quorl_message_cut(err, "%s %s: %s", code, path, text);
}

const char *type_name(uint32_t type) {
  switch (type) {
    case QUORL_TYPE_BOOL: return "bool";
    case QUORL_TYPE_INT64: return "int64";
    case QUORL_TYPE_STRING: return "string";
    case QUORL_TYPE_NUMBER: return "number";
    default: return "invalid";
  }
}

// The length is tested before a byte is read. The ranges are spelled out so that the answer does
// not depend on the C locale, as isalnum would.
int is_identifier(const char *s, size_t n) {
  if (!s || n == 0 || n > QUORL_EXPRESSION_NAME_MAX) return 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return 0;
  }
  return 1;
}

// The low 16 bits of 32-bit FNV-1a, computed in 16 bits.
uint32_t name_hash(const char *s, size_t n) {
  uint32_t h = 0x9DC5u;
  // Masking at every step loses nothing, because the low 16 bits of a product depend only on the
  // low 16 bits of its factors. For the name "a", 0x9DC5 ^ 0x61 is 0x9DA4, the product leaves
  // 0x292C, and modulo 512 that is slot 300.
  for (size_t i = 0; i < n; i++) h = ((h ^ static_cast<unsigned char>(s[i])) * 0x0193u) & 0xFFFFu;
  return h;
}

int member_count(const cJSON *object) {
  int n = 0;
  for (const cJSON *c = object->child; c; c = c->next) n++;
  return n;
}

// The plain cJSON lookup ignores case and would accept "Literal". A missing member gives null, for
// which cJSON's type tests answer false, so callers can test presence and type in one step.
const cJSON *member(const cJSON *object, const char *name) {
  return cJSON_GetObjectItemCaseSensitive(object, name);
}

// Declarations into the scratch record and the name table; 1 or 0 with the message.
int declare_inputs(Compiler *c) {
  QuorlExpression *e = c->scratch;
  for (size_t i = 0; i < c->input_count; i++) {
    const QuorlExpressionInput *in = &c->inputs[i];
    // Stops after 65 bytes, so an overlong name is refused without being scanned to its end. A
    // null name gets length 0 and is refused too.
    size_t n = in->name ? strnlen(in->name, QUORL_EXPRESSION_NAME_MAX + 1) : 0;
    if (!is_identifier(in->name, n) || in->type < QUORL_TYPE_BOOL || in->type > QUORL_TYPE_NUMBER)
      return fail(c->err, "E_INPUT", "/inputs", "invalid input name or type");
    uint32_t slot = name_hash(in->name, n) % NAME_TABLE_SLOTS;
    // Linear probing: equal names start at the same slot and entries are not removed, so a
    // duplicate is met before the first empty slot. At least half the slots stay empty, so the
    // loop ends; slot 511 is followed by slot 0.
    while (c->names[slot] != 0) {
      const QuorlExpressionDeclaration *d = &e->inputs[c->names[slot] - 1];
      if (std::strcmp(d->name, in->name) == 0) return fail(c->err, "E_INPUT", "/inputs", "duplicate input name");
      slot = (slot + 1) % NAME_TABLE_SLOTS;
    }
    c->names[slot] = static_cast<uint16_t>(i + 1);
    // The copy frees the compiled expression from the caller's name strings.
    std::memcpy(e->inputs[i].name, in->name, n);
    e->inputs[i].name[n] = 0;
    e->inputs[i].type = in->type;
  }
  return 1;
}

// Follows the probe sequence of declare_inputs, so hash, modulus and step must stay the same in
// both. The result is the input's place in declaration order, the order in which evaluation
// receives its values, or -1 for an undeclared name.
int find_input(const Compiler *c, const char *name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > QUORL_EXPRESSION_NAME_MAX) return -1;
  uint32_t slot = name_hash(name, n) % NAME_TABLE_SLOTS;
  while (c->names[slot] != 0) {
    int position = c->names[slot] - 1;
    if (std::strcmp(c->scratch->inputs[position].name, name) == 0) return position;
    slot = (slot + 1) % NAME_TABLE_SLOTS;
  }
  return -1;
}

// The function a call names: a standard row (opcode >= 0) or a host descriptor.
struct Callee {
  int opcode;                       // -1 for a host function
  const QuorlHostFunction *host;
  const char *name;
  uint32_t parameter_count;
  const char *const *parameter_names;
  // An entry of 0 stands for the type of the first argument.
  const uint32_t *parameter_types;
  uint32_t result_type;
  uint32_t effect;
};

// The order of the two lookups gives a standard function precedence over a host function of the
// same name. The pointers in *out are borrowed, and *out is not set when the result is 0.
int find_callee(const Compiler *c, const char *name, Callee *out) {
  int32_t opcode = quorl_stdlib_find(name, std::strlen(name));
  if (opcode >= 0) {
    const QuorlStandardFunction *f = quorl_expression_function(static_cast<size_t>(opcode));
    *out = Callee{opcode, nullptr, f->name, f->parameter_count, f->parameter_names, f->parameter_types,
                  f->result_type, QUORL_EFFECT_PURE};
    return 1;
  }
  const QuorlHostFunction *h = c->registry ? quorl_host_lookup(c->registry, name) : nullptr;
  if (!h) return 0;
  *out = Callee{-1, h, h->name, h->parameter_count, h->parameter_names, h->parameter_types,
                h->result_type, h->effect};
  return 1;
}

int node_form_fault(char *err, const char *path) {
  return fail(err, "E_SCHEMA", path, "expected exactly literal, input, or call/args");
}

int literal_fault(char *err, const char *path) {
  return fail(err, "E_LITERAL", path, "expected bool, decimal int64/number string, or UTF-8 string");
}

// Reads a literal object (already known to hold exactly "type" and "value") into *value; a string
// literal's bytes are copied (NUL-ended) and owned by the caller on success.
int read_literal(Compiler *c, const cJSON *literal, const char *path, QuorlValue *value) {
  const cJSON *type = member(literal, "type");
  const cJSON *v = member(literal, "value");
  if (!cJSON_IsString(type)) return literal_fault(c->err, path);
  const char *t = type->valuestring;
  // Leaves length 0 for the types that have no length, and no string pointer behind when a later
  // test fails.
  std::memset(value, 0, sizeof *value);
  if (std::strcmp(t, "bool") == 0) {
    if (!cJSON_IsBool(v)) return literal_fault(c->err, path);
    value->type = QUORL_TYPE_BOOL;
    value->payload.boolean = cJSON_IsTrue(v) ? 1u : 0u;
    return 1;
  }
  // Integers are written as strings because cJSON keeps a JSON number as a double, which is exact
  // for all integers only up to 2^53: 9007199254740993 would become 9007199254740992.
  if (std::strcmp(t, "int64") == 0) {
    int64_t x;
    if (!cJSON_IsString(v) || !quorl_value_parse_int64(v->valuestring, std::strlen(v->valuestring), &x))
      return literal_fault(c->err, path);
    value->type = QUORL_TYPE_INT64;
    value->payload.int64 = x;
    return 1;
  }
  if (std::strcmp(t, "number") == 0) {
    double x;
    if (!cJSON_IsString(v) || !quorl_value_parse_number(v->valuestring, std::strlen(v->valuestring), &x))
      return literal_fault(c->err, path);
    value->type = QUORL_TYPE_NUMBER;
    value->payload.number = x;
    return 1;
  }
  if (std::strcmp(t, "string") == 0) {
    if (!cJSON_IsString(v)) return literal_fault(c->err, path);
    size_t n = std::strlen(v->valuestring);
    // Exactly 4096 bytes pass. The packer refuses longer strings, so this limit also keeps a
    // compiled literal packable.
    if (n > LITERAL_STRING_MAX) return fail(c->err, "E_LIMIT", path, "literal string bytes");
    // The reader accepted strict UTF-8 and cJSON decodes escapes to valid UTF-8; the value
    // invariant is tested again here because the evaluator trusts it.
    if (!quorl_json_utf8(v->valuestring, n)) return literal_fault(c->err, path);
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (!copy) return fail(c->err, "E_MEMORY", path, "literal allocation");
    std::memcpy(copy, v->valuestring, n + 1);
    value->type = QUORL_TYPE_STRING;
    value->payload.string = copy;
    value->length = n;
    return 1;
  }
  return literal_fault(c->err, path);
}

// Appends a node; on failure a string literal it carries is released.
int emit(Compiler *c, const QuorlExpressionNode *node) {
  QuorlExpression *e = c->scratch;
  // compile_node tests the count on entry, but a call's arguments take slots before the call
  // itself is appended. A call begun at 254 nodes with two leaf arguments passes there, finds 256
  // nodes here and fails.
  if (e->node_count >= QUORL_EXPRESSION_MAX_NODES) {
    if (node->kind == QUORL_NODE_LITERAL && node->literal.type == QUORL_TYPE_STRING)
      std::free(const_cast<char *>(node->literal.payload.string));
    return fail(c->err, "E_LIMIT", node->path, "expression node count");
  }
  // The struct copy hands a literal's string over to scratch, so the caller must not free it
  // afterwards.
  e->nodes[e->node_count] = *node;
  e->node_count++;
  return 1;
}

int compile_node(Compiler *c, const cJSON *json, const char *path, unsigned depth);

// Compiles the arguments from left to right and appends the call after them, which gives
// post-order. For f(x, g(y, 2)), x is node 0, y is 1, the literal is 2, g is 3 with args 1 and 2,
// and f is 4 with args 0 and 3. After a failure the nodes appended so far stay in scratch for
// compile to release.
int compile_call(Compiler *c, const cJSON *json, QuorlExpressionNode *node, unsigned depth) {
  const char *name = member(json, "call")->valuestring;
  Callee f;
  if (!find_callee(c, name, &f)) {
    // The name comes from the document: cut on a character boundary, never inside one.
    char text[UNKNOWN_TEXT];
    quorl_message_plain(text, sizeof text, "unknown function %s; capability is not provided by this host", name);
    return fail(c->err, "E_FUNCTION", node->path, text);
  }
  // Depth 1 is the root. Its arguments are pure and stand before it, so in an invoke step the
  // effect comes after they have been computed.
  if (f.effect != QUORL_EFFECT_PURE && !(c->invocation && depth == 1)) {
    char text[QUORL_MESSAGE_SIZE];
    quorl_message_plain(text, sizeof text,
                        "read/write host functions require a flow step: %.60s %s the host - put its "
                        "result in a variable first and pass the variable",
                        f.name, f.effect == QUORL_EFFECT_READS ? "reads" : "writes");
    return fail(c->err, "E_EFFECT", node->path, text);
  }
  const cJSON *args = member(json, "args");
  // A call without "args" fails here even if the function has no parameters; it needs an empty
  // array. The exact count also lets the loop below follow arg->next without a null test.
  if (!cJSON_IsArray(args) || cJSON_GetArraySize(args) != static_cast<int>(f.parameter_count))
    return fail(c->err, "E_ARITY", node->path, f.name);

  node->kind = f.opcode >= 0 ? QUORL_NODE_STANDARD : QUORL_NODE_HOST;
  node->index = f.opcode >= 0 ? f.opcode : -1;
  node->function = f.host;
  node->arg_count = f.parameter_count;
  node->type = f.result_type;
  const QuorlHostDomain *domains = f.host ? f.host->domains : nullptr;

  QuorlExpression *e = c->scratch;
  const cJSON *arg = args->child;
  for (uint32_t j = 0; j < f.parameter_count; j++, arg = arg->next) {
    char arg_path[QUORL_EXPRESSION_PATH_MAX + 1];
    int n = quorl_snprintf_c(arg_path, sizeof arg_path, "%s/args/%u", node->path, j);
    // An overlong path is refused rather than cut, since the argument's node stores it and later
    // messages name the node by it.
    if (n < 0 || static_cast<size_t>(n) > QUORL_EXPRESSION_PATH_MAX)
      return fail(c->err, "E_LIMIT", node->path, "diagnostic path");
    if (!compile_node(c, arg, arg_path, depth + 1)) return 0;
    // After a successful compile_node the argument's own root is the last node, with its operands
    // before it.
    const QuorlExpressionNode *a = &e->nodes[e->node_count - 1];
    node->args[j] = static_cast<int32_t>(e->node_count - 1);
    uint32_t expected = f.parameter_types[j];
    // args[0] is already stored at this point, even for j = 0, where the argument is compared with
    // its own type and passes. If the first argument is int64, a later parameter with entry 0 must
    // be int64 as well.
    if (expected == 0) expected = e->nodes[node->args[0]].type;
    if (a->type != expected) {
      const char *hint = (expected == QUORL_TYPE_NUMBER && a->type == QUORL_TYPE_INT64)
                             ? " (a whole number is int64: write 1.0 for 1, or convert.number(x))"
                             : "";
      char text[QUORL_MESSAGE_SIZE];
      quorl_message_plain(text, sizeof text, "%s argument %s expected %s, got %s%s", f.name,
                          f.parameter_names[j], type_name(expected), type_name(a->type), hint);
      return fail(c->err, "E_TYPE", arg_path, text);
    }
    // check_nodes makes the same decision on loading, so a change to the bounds or the conversion
    // belongs in both places.
    if (domains && a->kind == QUORL_NODE_LITERAL && domains[j].low != domains[j].high &&
        (a->type == QUORL_TYPE_INT64 || a->type == QUORL_TYPE_NUMBER)) {
      double v = a->type == QUORL_TYPE_INT64 ? static_cast<double>(a->literal.payload.int64) : a->literal.payload.number;
      // The negated form would also refuse a NaN, for which both comparisons are false.
      if (!(domains[j].low <= v && v <= domains[j].high)) {
        const char *measure = domains[j].measure;
        char text[RANGE_TEXT];
        quorl_message_plain(text, sizeof text, "%s %s is %g, outside %g..%g%s%s", f.name,
                            f.parameter_names[j], v, domains[j].low, domains[j].high,
                            measure ? " " : "", measure ? measure : "");
        return fail(c->err, "E_RANGE", arg_path, text);
      }
    }
  }
  if (!emit(c, node)) return 0;
  // Must follow emit, when node_count is the call's index plus one. With operands at 0 and 1 and
  // the call at 2, node 0 gets skip 3, the place to continue once the first operand settles the
  // result. Nodes start with skip 0, which cannot be such a target.
  if (f.opcode == QUORL_STDLIB_LOGIC_AND || f.opcode == QUORL_STDLIB_LOGIC_OR)
    e->nodes[node->args[0]].skip = static_cast<int32_t>(e->node_count);  // the call's index + 1
  return 1;
}

int compile_node(Compiler *c, const cJSON *json, const char *path, unsigned depth) {
  // Leaves count as a level, so a literal under 15 nested calls is the deepest that fits. The
  // limit also bounds the recursion between compile_node and compile_call.
  if (depth > QUORL_EXPRESSION_MAX_DEPTH)
    return fail(c->err, "E_LIMIT", path,
                "a call inside a call nests at most 16 deep; give an inner result a variable of its own");
  if (c->scratch->node_count >= QUORL_EXPRESSION_MAX_NODES)
    return fail(c->err, "E_LIMIT", path, "expression node count");
  QuorlExpressionNode node;
  std::memset(&node, 0, sizeof node);
  size_t path_length = quorl_utf8_cut(path, std::strlen(path), QUORL_EXPRESSION_PATH_MAX);
  std::memcpy(node.path, path, path_length);
  node.path[path_length] = 0;

  if (!cJSON_IsObject(json)) return node_form_fault(c->err, path);
  int members = member_count(json);
  const cJSON *literal = member(json, "literal");
  const cJSON *input = member(json, "input");
  const cJSON *call = member(json, "call");
  const cJSON *args = member(json, "args");
  // The member count keeps the forms apart: an object with both "literal" and "input", or with an
  // unknown extra key, matches none of the three tests and ends in the form fault at the bottom.
  if (literal && members == 1) {
    if (!cJSON_IsObject(literal) || member_count(literal) != 2 || !member(literal, "type") ||
        !member(literal, "value"))
      return node_form_fault(c->err, path);
    node.kind = QUORL_NODE_LITERAL;
    if (!read_literal(c, literal, path, &node.literal)) return 0;
    node.type = node.literal.type;
    return emit(c, &node);
  }
  if (input && members == 1) {
    if (!cJSON_IsString(input)) return node_form_fault(c->err, path);
    int position = find_input(c, input->valuestring);
    if (position < 0) return fail(c->err, "E_INPUT", path, "undeclared input");
    node.kind = QUORL_NODE_INPUT;
    node.index = position;
    node.type = c->scratch->inputs[position].type;
    return emit(c, &node);
  }
  // A call without "args" is let through so that compile_call can report it as an arity error with
  // the function's name.
  if (call && members == (args ? 2 : 1)) {
    if (!cJSON_IsString(call)) return node_form_fault(c->err, path);
    return compile_call(c, json, &node, depth);
  }
  return node_form_fault(c->err, path);
}

// A missing "expression" is not caught here: compile_node then receives null and reports it at
// "/expression". The document's name is checked but not kept.
int valid_document_head(const cJSON *root) {
  for (const cJSON *m = root->child; m; m = m->next) {
    if (std::strcmp(m->string, "version") != 0 && std::strcmp(m->string, "kind") != 0 &&
        std::strcmp(m->string, "name") != 0 && std::strcmp(m->string, "expression") != 0)
      return 0;
  }
  const cJSON *version = member(root, "version");
  const cJSON *kind = member(root, "kind");
  const cJSON *name = member(root, "name");
  if (!cJSON_IsNumber(version) || version->valuedouble != 2.0) return 0;
  if (!cJSON_IsString(kind) || std::strcmp(kind->valuestring, "expression") != 0) return 0;
  if (!cJSON_IsString(name) || !is_identifier(name->valuestring, std::strlen(name->valuestring))) return 0;
  return 1;
}

void release_nodes(QuorlExpression *e) {
  for (uint32_t i = 0; i < e->node_count; i++) {
    QuorlExpressionNode *n = &e->nodes[i];
    if (n->kind == QUORL_NODE_LITERAL && n->literal.type == QUORL_TYPE_STRING)
      std::free(const_cast<char *>(n->literal.payload.string));
  }
  // Keeps quorl_expression_destroy from freeing the same strings a second time.
  e->node_count = 0;
}

QuorlExpression *compile(const char *document, size_t length, const QuorlExpressionInput *inputs,
                         size_t input_count, QuorlHostRegistry *registry, int invocation, char *err) {
  // Comes before the count is narrowed to 32 bits for the allocations below.
  if (input_count > QUORL_EXPRESSION_MAX_INPUTS || (!inputs && input_count > 0)) {
    fail(err, "E_INPUT", "/inputs", "invalid declarations");
    return nullptr;
  }
  const cJSON *root = nullptr;
  QuorlObject *object = quorl_object_create_within(document, length, QUORL_EXPRESSION_DOCUMENT_BYTES,
                                                   QUORL_EXPRESSION_DOCUMENT_VALUES,
                                                   QUORL_EXPRESSION_DOCUMENT_DEPTH, err);
  if (!object) return nullptr;
  root = quorl_object_tree(object);
  if (!valid_document_head(root)) {
    quorl_object_free(object);
    fail(err, "E_SCHEMA", "/", "expected version 2 expression document with name");
    return nullptr;
  }
  Compiler *c = static_cast<Compiler *>(std::calloc(1, sizeof(Compiler)));
  // The number of nodes is unknown until the tree has been walked, so they are collected at full
  // size first and copied into an exact-size record later.
  QuorlExpression *scratch = quorl_expression_allocate(QUORL_EXPRESSION_MAX_NODES, static_cast<uint32_t>(input_count));
  if (!c || !scratch) {
    std::free(c);
    if (scratch) quorl_expression_destroy(scratch);
    quorl_object_free(object);
    fail(err, "E_MEMORY", "/", "program allocation");
    return nullptr;
  }
  // quorl_expression_allocate sets the count to the full 256, while emit needs it to start at 0.
  scratch->node_count = 0;
  c->scratch = scratch;
  c->inputs = inputs;
  c->input_count = input_count;
  c->registry = registry;
  c->invocation = invocation;
  c->err = err;

  QuorlExpression *result = nullptr;
  // Declarations go first, because compile_node resolves input names and types through the table
  // they fill.
  if (declare_inputs(c) && compile_node(c, member(root, "expression"), "/expression", 1)) {
    const QuorlExpressionNode *top = &scratch->nodes[scratch->node_count - 1];
    if (invocation && top->kind != QUORL_NODE_HOST) {
      fail(err, "E_FUNCTION", "/expression", "invoke requires a registered host function");
    } else {
      result = quorl_expression_allocate(scratch->node_count, static_cast<uint32_t>(input_count));
      if (!result) {
        fail(err, "E_MEMORY", "/", "program allocation");
      } else {
        // The nodes move (their literal strings with them) into the exact-size record.
        std::memcpy(result->nodes, scratch->nodes, sizeof(QuorlExpressionNode) * scratch->node_count);
        std::memcpy(result->inputs, scratch->inputs, sizeof(QuorlExpressionDeclaration) * input_count);
        result->invocation = invocation ? 1u : 0u;
        result->root = static_cast<int32_t>(result->node_count) - 1;
        // Taken after the last step that can fail, so no failure path has to give the reference
        // back.
        result->registry = registry ? quorl_host_retain(registry) : nullptr;
        // The strings now belong to result. With the count at 0, the release of scratch below
        // leaves them alone.
        scratch->node_count = 0;
      }
    }
  }
  release_nodes(scratch);
  quorl_expression_destroy(scratch);
  std::free(c);
  // The JSON tree must live until the walk is over. The result does not point into it, since
  // names, paths and literal strings were copied and functions are linked through their own
  // tables.
  quorl_object_free(object);
  return result;
}

}  // namespace

QuorlExpression *quorl_expression_compile(const char *document, size_t length,
                                          const QuorlExpressionInput *inputs, size_t input_count,
                                          char *err) {
  if (err) err[0] = 0;
  return compile(document, length, inputs, input_count, nullptr, 0, err);
}

QuorlExpression *quorl_expression_compile_with_host(const char *document, size_t length,
                                                    const QuorlExpressionInput *inputs,
                                                    size_t input_count, QuorlHostRegistry *registry,
                                                    char *err) {
  if (err) err[0] = 0;
  // Tested before the document is read, so an unusable registry is reported even when the document
  // is faulty too.
  if (!quorl_host_is_frozen(registry)) {
    fail(err, "E_REGISTRY", "/registry", "expected frozen available registry");
    return nullptr;
  }
  return compile(document, length, inputs, input_count, registry, 0, err);
}

QuorlExpression *quorl_expression_compile_invocation(const char *document, size_t length,
                                                     const QuorlExpressionInput *inputs,
                                                     size_t input_count, QuorlHostRegistry *registry,
                                                     char *err) {
  if (err) err[0] = 0;
  if (!quorl_host_is_frozen(registry)) {
    fail(err, "E_REGISTRY", "/registry", "expected frozen available registry");
    return nullptr;
  }
  // The flag 1 is what sets this entry apart from quorl_expression_compile_with_host.
  return compile(document, length, inputs, input_count, registry, 1, err);
}
