// Expression records: packing a compiled expression's nodes and declarations, and unpacking them
// in two passes. The first reads the record in order with the container's checks, the tree shape
// and the re-linking of every function by name; the second, once the declarations are known,
// makes the compiler's own decisions again (node types, argument types, literal types and values,
// effects, host domains, nesting), so a loaded expression is one the compiler could have made.
#include "flow/quorl_artifact_expression.h"

#include <cmath>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_expression_internal.h"
#include "flow/quorl_stdlib.h"

namespace {

// Holds 127 bytes and the NUL. quorl_read_string_into refuses a string of 128 bytes or more, so a
// longer name fails the record instead of being cut to what may be another function's name.
constexpr size_t NAME_FIELD = 128;        // a function name as the record carries it
constexpr uint32_t KIND_MASK = 0xFFu;     // node word: kind in bits 0..7
constexpr uint32_t COUNT_MASK = 0xFFFFu;  // call word: parameter count in bits 0..15

// The format must contain exactly one %s, which name fills. The 0 of quorl_reader_fail is passed
// on so that callers can record a failure and return in one statement.
int failf(QuorlReader *r, const char *format, const char *name) {
  char text[QUORL_MESSAGE_SIZE];
  quorl_message_plain(text, sizeof text, format, name);
  return quorl_reader_fail(r, text);
}

// Relies on the type codes running without a gap from QUORL_TYPE_BOOL to QUORL_TYPE_NUMBER. Type 0
// is refused: it has a meaning in a parameter list, but a node or declaration needs a concrete
// type.
bool is_value_type(uint32_t type) { return type >= QUORL_TYPE_BOOL && type <= QUORL_TYPE_NUMBER; }

// The name, parameter types, result type and effect a call node is linked to.
struct Contract {
  const char *name;
  uint32_t parameter_count;
  // An entry of 0 asks for the type of the first argument; check_nodes resolves it.
  const uint32_t *parameter_types;
  uint32_t result_type;
  uint32_t effect;
  const QuorlHostDomain *domains;  // host functions only
};

// Gives both kinds of call one shape for packing and checking. The node must already be linked: a
// host call through function, a standard call through index, which is its opcode. The pointers are
// borrowed from the registry or the function table.
Contract contract_of(const QuorlExpressionNode *n) {
  if (n->kind == QUORL_NODE_HOST) {
    const QuorlHostFunction *f = n->function;
    return Contract{f->name, f->parameter_count, f->parameter_types, f->result_type, f->effect, f->domains};
  }
  const QuorlStandardFunction *f = quorl_expression_function(static_cast<size_t>(n->index));
  return Contract{f->name, f->parameter_count, f->parameter_types, f->result_type, QUORL_EFFECT_PURE, nullptr};
}

// First pass, one call node at index i: name, contract word, arguments laid out as a tree, and
// the function re-linked. begin[] holds where each earlier node's subtree starts.
int read_call(QuorlReader *r, QuorlExpressionNode *n, uint32_t i, const uint32_t *begin,
              QuorlHostRegistry *registry, QuorlExpression *e) {
  char name[NAME_FIELD];
  if (!quorl_read_string_into(r, name, sizeof name)) return 0;
  uint32_t word = quorl_read_u32(r);
  if (r->failed) return 0;
  uint32_t count = word & COUNT_MASK;
  uint32_t result = word >> 16;
  // Has to come before the loop, which writes into the node's fixed args array; the 16-bit field
  // could ask for as many as 65535 arguments.
  if (count > QUORL_EXPRESSION_MAX_ARGS) return quorl_reader_fail(r, "call with more arguments than this build allows");
  for (uint32_t j = 0; j < count; j++) {
    int32_t a = quorl_read_i32(r);
    if (r->failed) return 0;
    // Evaluation is one forward pass, so an operand must be an earlier node. The test also keeps
    // the begin[] lookups below on entries that are already filled in.
    if (a < 0 || static_cast<uint32_t>(a) >= i) return quorl_reader_fail(r, "argument points forward");
    n->args[j] = a;
  }
  // Post-order: argument j + 1 begins right after argument j ends, and the last one is i - 1.
  for (uint32_t j = 1; j < count; j++) {
    // Take inputs at 0 and 1, a call at 2 over both, an input at 3 and a call at 4 over nodes 2
    // and 3: begin is 0, 1, 0, 3, 0. For the last call begin[3] is 3, equal to args[0] + 1, and
    // its last argument is 3, equal to i - 1. A node used twice or a gap between arguments breaks
    // one of these equalities.
    if (begin[n->args[j]] != static_cast<uint32_t>(n->args[j - 1]) + 1)
      return quorl_reader_fail(r, "operands are not laid out as a tree");
  }
  if (count > 0 && static_cast<uint32_t>(n->args[count - 1]) != i - 1)
    return quorl_reader_fail(r, "operands are not laid out as a tree");
  n->arg_count = count;

  if (n->kind == QUORL_NODE_HOST) {
    // The standard functions are looked up before the registry, so no host call has their names.
    if (quorl_stdlib_find(name, std::strlen(name)) >= 0) return failf(r, "host call to the standard function %s", name);
    const QuorlHostFunction *f = registry ? quorl_host_lookup(registry, name) : nullptr;
    if (!f) return failf(r, "no host function named %s", name);
    // The registry may now hold another function under this name. Argument types are left to
    // check_nodes, because an input's type can be confirmed once the declarations have been read.
    if (f->parameter_count != count || f->result_type != result)
      return failf(r, "host function %s is not the one this was compiled against", name);
    n->function = f;
    n->index = -1;
    return 1;
  }
  // The record holds no opcode, so a table that numbers its functions differently still links by
  // name.
  int32_t opcode = quorl_stdlib_find(name, std::strlen(name));
  if (opcode < 0) return failf(r, "no standard function named %s", name);
  const QuorlStandardFunction *f = quorl_expression_function(static_cast<size_t>(opcode));
  if (f->parameter_count != count || f->result_type != result)
    return failf(r, "standard function %s is not the one this was compiled against", name);
  n->index = opcode;
  // The jump target is not in the record and is rebuilt as the compiler sets it: with operands at
  // 0 and 1 and the call at 2, node 0 gets skip 3.
  if (opcode == QUORL_STDLIB_LOGIC_AND || opcode == QUORL_STDLIB_LOGIC_OR) e->nodes[n->args[0]].skip = static_cast<int32_t>(i + 1);
  return 1;
}

// First pass over the nodes; begin[] receives each node's subtree start.
int read_nodes(QuorlReader *r, QuorlExpression *e, QuorlHostRegistry *registry, uint32_t *begin) {
  for (uint32_t i = 0; i < e->node_count; i++) {
    QuorlExpressionNode *n = &e->nodes[i];
    uint32_t word = quorl_read_u32(r);
    if (r->failed) return 0;
    uint32_t kind = word & KIND_MASK;
    uint32_t type = (word >> 8) & 0xFFu;
    if (kind > QUORL_NODE_HOST || (word >> 16) != 0) return quorl_reader_fail(r, "node of an unknown kind");
    if (!is_value_type(type)) return quorl_reader_fail(r, "node of an unknown type");
    if (!quorl_read_string_into(r, n->path, sizeof n->path)) return 0;
    n->kind = kind;
    n->type = type;
    begin[i] = i;
    switch (kind) {
      case QUORL_NODE_INPUT: {
        int32_t position = quorl_read_i32(r);
        if (r->failed) return 0;
        // The declarations come after the nodes in the record, so only the position can be tested
        // here, against the count from the record's head.
        if (position < 0 || static_cast<uint32_t>(position) >= e->input_count)
          return quorl_reader_fail(r, "input outside the declarations");
        n->index = position;
        break;
      }
      case QUORL_NODE_STANDARD:
      case QUORL_NODE_HOST:
        if (!read_call(r, n, i, begin, registry, e)) return 0;
        // A call's subtree starts where its first argument's subtree starts; a call without
        // arguments keeps begin[i] = i.
        if (n->arg_count > 0) begin[i] = begin[n->args[0]];
        break;
      default:
        // On failure the literal stays zeroed, so quorl_expression_destroy finds no string to free
        // in this node.
        if (!quorl_read_value(r, &n->literal)) return 0;
        break;
    }
  }
  return 1;
}

int read_declarations(QuorlReader *r, QuorlExpression *e) {
  for (uint32_t i = 0; i < e->input_count; i++) {
    QuorlExpressionDeclaration *d = &e->inputs[i];
    if (!quorl_read_string_into(r, d->name, sizeof d->name)) return 0;
    d->type = quorl_read_u32(r);
    if (r->failed) return 0;
    if (!is_value_type(d->type)) return quorl_reader_fail(r, "declaration of an unknown type");
    if (!quorl_value_identifier(d->name, QUORL_EXPRESSION_NAME_MAX)) return quorl_reader_fail(r, "declaration whose name is not an identifier");
    // Pairwise comparison is affordable at this size: 256 inputs need 256 * 255 / 2 = 32640
    // comparisons.
    for (uint32_t k = 0; k < i; k++) {
      if (std::strcmp(e->inputs[k].name, d->name) == 0) return quorl_reader_fail(r, "declaration named twice");
    }
  }
  return 1;
}

// Second pass: what the compiler decides about each node, decided again.
int check_nodes(QuorlReader *r, const QuorlExpression *e, const uint32_t *begin) {
  // The root is the last node, so a root subtree that starts at 0 covers the whole array. A later
  // start would mean leading nodes that belong to no call.
  if (begin[e->root] != 0) return quorl_reader_fail(r, "operands are not laid out as a tree");
  unsigned height[QUORL_EXPRESSION_MAX_NODES];
  for (uint32_t i = 0; i < e->node_count; i++) {
    const QuorlExpressionNode *n = &e->nodes[i];
    // Leaves and calls without arguments have height 1, other calls one more than their highest
    // argument. This agrees with the compiler's depth, which starts at 1 for the root and counts
    // leaves as a level.
    height[i] = 1;
    if (n->kind == QUORL_NODE_LITERAL) {
      const QuorlValue *v = &n->literal;
      if (v->type != n->type) return quorl_reader_fail(r, "literal whose value is not its node's type");
      if (v->type == QUORL_TYPE_NUMBER && !std::isfinite(v->payload.number))
        return quorl_reader_fail(r, "number literal that is not finite");
      if (v->type == QUORL_TYPE_STRING && !quorl_json_utf8(v->payload.string, static_cast<size_t>(v->length)))
        return quorl_reader_fail(r, "string literal that is not UTF-8");
      continue;
    }
    if (n->kind == QUORL_NODE_INPUT) {
      if (e->inputs[n->index].type != n->type) return quorl_reader_fail(r, "input whose type is not its declaration's");
      continue;
    }
    Contract f = contract_of(n);
    bool host = n->kind == QUORL_NODE_HOST;
    const char *mismatch = host ? "host function %s is not the one this was compiled against"
                                : "standard function %s is not the one this was compiled against";
    if (n->type != f.result_type) return failf(r, mismatch, f.name);
    // Reads and writes stand only at the root of an expression compiled as an invoke step.
    if (f.effect != QUORL_EFFECT_PURE && !(e->invocation && i == static_cast<uint32_t>(e->root)))
      return failf(r, mismatch, f.name);
    for (uint32_t j = 0; j < n->arg_count; j++) {
      const QuorlExpressionNode *a = &e->nodes[n->args[j]];
      // If the first argument is int64, a later parameter with entry 0 must be int64 too. The
      // first argument itself is then compared with its own type and passes.
      uint32_t expected = f.parameter_types[j] ? f.parameter_types[j] : e->nodes[n->args[0]].type;
      if (a->type != expected) return failf(r, mismatch, f.name);
      // Equal bounds mean that the parameter has no domain. Values of inputs and calls are unknown
      // on loading, so the test covers literals, with both ends included: a domain of 0..1 takes 1
      // and refuses 1.5.
      if (f.domains && a->kind == QUORL_NODE_LITERAL && f.domains[j].low != f.domains[j].high &&
          (a->type == QUORL_TYPE_INT64 || a->type == QUORL_TYPE_NUMBER)) {
        double v = a->type == QUORL_TYPE_INT64 ? static_cast<double>(a->literal.payload.int64) : a->literal.payload.number;
        if (!(f.domains[j].low <= v && v <= f.domains[j].high)) return failf(r, mismatch, f.name);
      }
      if (height[n->args[j]] + 1 > height[i]) height[i] = height[n->args[j]] + 1;
    }
  }
  if (height[e->root] > QUORL_EXPRESSION_MAX_DEPTH) return quorl_reader_fail(r, "calls nested deeper than this build allows");
  if (e->invocation && e->nodes[e->root].kind != QUORL_NODE_HOST)
    return quorl_reader_fail(r, "invoke step whose root is not a host call");
  return 1;
}

}  // namespace

// Writes four head words, the nodes and then the declarations. quorl_expression_unpack reads in
// this same order, so a change to one needs the matching change in the other. Failures need no
// test along the way, because a failed packer ignores further writes and its flag is read at the
// end.
int quorl_expression_pack(const QuorlExpression *expression, QuorlPacker *packer) {
  if (!expression || !packer) return 0;
  const QuorlExpression *e = expression;
  quorl_pack_u32(packer, e->node_count);
  quorl_pack_u32(packer, e->input_count);
  quorl_pack_i32(packer, e->root);
  quorl_pack_i32(packer, static_cast<int32_t>(e->invocation));
  for (uint32_t i = 0; i < e->node_count; i++) {
    const QuorlExpressionNode *n = &e->nodes[i];
    quorl_pack_u32(packer, (n->kind & KIND_MASK) | (n->type & 0xFFu) << 8);
    quorl_pack_string_ref(packer, n->path, std::strlen(n->path));
    switch (n->kind) {
      case QUORL_NODE_INPUT:
        quorl_pack_i32(packer, n->index);
        break;
      case QUORL_NODE_STANDARD:
      case QUORL_NODE_HOST: {
        Contract f = contract_of(n);
        quorl_pack_string_ref(packer, f.name, std::strlen(f.name));
        // Two arguments and result type 4 give 0x40002. The loader compares both halves with the
        // function it finds by name.
        quorl_pack_u32(packer, (n->arg_count & COUNT_MASK) | f.result_type << 16);
        for (uint32_t j = 0; j < n->arg_count; j++) quorl_pack_i32(packer, n->args[j]);
        break;
      }
      default:
        quorl_pack_value(packer, &n->literal);
        break;
    }
  }
  for (uint32_t i = 0; i < e->input_count; i++) {
    quorl_pack_string_ref(packer, e->inputs[i].name, std::strlen(e->inputs[i].name));
    quorl_pack_u32(packer, e->inputs[i].type);
  }
  return packer->failed ? 0 : 1;
}

QuorlExpression *quorl_expression_unpack(QuorlReader *reader, QuorlHostRegistry *registry) {
  if (!reader) return nullptr;
  uint32_t node_count = quorl_read_u32(reader);
  uint32_t input_count = quorl_read_u32(reader);
  int32_t root = quorl_read_i32(reader);
  int32_t invocation = quorl_read_i32(reader);
  if (reader->failed) return nullptr;
  // These limits also protect the fixed arrays begin and height, which have one entry per possible
  // node.
  if (node_count > QUORL_EXPRESSION_MAX_NODES || input_count > QUORL_EXPRESSION_MAX_INPUTS) {
    quorl_reader_fail(reader, "expression larger than this build allows");
    return nullptr;
  }
  // This also refuses an expression without nodes, since a root of 0 is not below a count of 0.
  if (root < 0 || static_cast<uint32_t>(root) >= node_count) {
    quorl_reader_fail(reader, "expression root outside its nodes");
    return nullptr;
  }
  if (static_cast<uint32_t>(root) != node_count - 1) {
    quorl_reader_fail(reader, "nodes after the expression root");
    return nullptr;
  }
  if (invocation != 0 && invocation != 1) {
    quorl_reader_fail(reader, "invocation flag that is neither 0 nor 1");
    return nullptr;
  }
  if (registry && !quorl_host_is_frozen(registry)) {
    quorl_reader_fail(reader, "registry must be frozen");
    return nullptr;
  }
  QuorlExpression *e = quorl_expression_allocate(node_count, input_count);
  if (!e) {
    quorl_reader_fail(reader, "out of memory for an expression");
    return nullptr;
  }
  e->root = root;
  e->invocation = static_cast<uint32_t>(invocation);
  uint32_t begin[QUORL_EXPRESSION_MAX_NODES];
  // The order is required: check_nodes compares input nodes with the declared types, and it
  // indexes through args and functions that read_nodes has already bounded and linked.
  if (!read_nodes(reader, e, registry, begin) || !read_declarations(reader, e) || !check_nodes(reader, e, begin)) {
    quorl_expression_destroy(e);
    return nullptr;
  }
  // Taken after the last check that can fail, so the failure path above destroys an expression
  // that holds no reference yet.
  e->registry = registry ? quorl_host_retain(registry) : nullptr;
  return e;
}
