// Expression evaluation: checks the caller's inputs against the declarations, then walks the
// post-order nodes once, short-circuiting logic.and and logic.or, running standard functions (the
// common ones inline, the rest and every failure through quorl_stdlib_run) and calling host
// functions through a call record on the stack. Allocates nothing; text is formatted only when
// something fails. Also the workspace need, the bindings check and the flow runner's entry.
#include <cmath>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/quorl_expression_internal.h"
#include "flow/quorl_stdlib.h"
#include "flow/quorl_stdlib_fast.h"

namespace {

constexpr uint64_t STRING_NODE_NEED = QUORL_VALUE_STRING_MAX + 1;  // any string and its NUL
constexpr size_t INPUT_PATH_TEXT = 96;                            // "/inputs/%s", at most 95 bytes

int fail(char *err, const char *code, const char *path, const char *text) {
  return quorl_message_cut(err, "%s %s: %s", code, path, text);
}

int input_fault(char *err, const QuorlExpressionDeclaration *d, const char *code, const char *text) {
  char path[INPUT_PATH_TEXT];
  quorl_message_plain(path, sizeof path, "/inputs/%s", d->name);
  return fail(err, code, path, text);
}

// Step 6: every input against its declaration.
int check_inputs(const QuorlExpression *e, const QuorlValue *inputs, const QuorlExpressionWorkspace *ws,
                 char *err) {
  const char *area = ws->bytes;
  const char *area_end = ws->bytes + ws->byte_capacity;
  for (uint32_t i = 0; i < e->input_count; i++) {
    const QuorlExpressionDeclaration *d = &e->inputs[i];
    const QuorlValue *v = &inputs[i];
    if (v->type != d->type) return input_fault(err, d, "E_TYPE", "input differs from declared type");
    switch (v->type) {
      case QUORL_TYPE_BOOL:
        if (v->payload.boolean > 1) return input_fault(err, d, "E_TYPE", "bool must be 0 or 1");
        break;
      case QUORL_TYPE_STRING: {
        const char *s = v->payload.string;
        // Pointer comparison by address: a string lying in this workspace's area would be
        // overwritten by the copies this evaluation makes.
        uintptr_t p = reinterpret_cast<uintptr_t>(s);
        if (s && area && p >= reinterpret_cast<uintptr_t>(area) && p < reinterpret_cast<uintptr_t>(area_end))
          return input_fault(err, d, "E_ALIAS", "copy previous workspace string before reuse as input");
        if (v->length > QUORL_VALUE_STRING_MAX || (!s && v->length != 0) ||
            !quorl_json_utf8(s, static_cast<size_t>(v->length)))
          return input_fault(err, d, "E_STRING", "expected bounded UTF-8 without NUL");
        break;
      }
      case QUORL_TYPE_NUMBER:
        if (!std::isfinite(v->payload.number)) return input_fault(err, d, "E_TYPE", "number must be finite");
        break;
      default:
        break;
    }
  }
  return 1;
}

int copy_string(QuorlExpressionWorkspace *ws, const QuorlValue *from, const char *path, QuorlValue *slot,
                char *err) {
  const char *copy = nullptr;
  if (!quorl_expression_workspace_copy_string(ws, from->payload.string, static_cast<size_t>(from->length),
                                              path, &copy, err))
    return 0;
  slot->type = QUORL_TYPE_STRING;
  slot->payload.string = copy;
  slot->length = from->length;
  return 1;
}

int call_host(const QuorlExpressionNode *node, const QuorlValue *values, QuorlExpressionWorkspace *ws,
              const QuorlHostRegistry *bindings, QuorlValue *slot, char *err) {
  const QuorlHostFunction *f = node->function;
  if (bindings) {
    f = quorl_host_bound(bindings, f);
    // The bindings check establishes a callback for every host call beforehand; one that is
    // missing anyway is refused rather than called.
    if (!f || !f->callback) return fail(err, "E_BINDING", node->path, node->function->name);
  }
  QuorlHostCall call;
  quorl_host_call_begin(&call, ws, f, node->path);
  for (uint32_t k = 0; k < call.argument_count; k++) call.arguments[k] = values[node->args[k]];
  int status = f->callback(&call);
  return quorl_host_call_finish(&call, status, slot, err);
}

// A standard call that its inline form declined: the full entry, with every opcode and every
// failure message. Kept out of line so that the node loop stays small.
__attribute__((noinline)) int run_standard(const QuorlExpressionNode *node, const QuorlValue *values,
                                           QuorlExpressionWorkspace *ws, QuorlValue *slot, char *err) {
  QuorlValue args[QUORL_EXPRESSION_MAX_ARGS];
  for (uint32_t k = 0; k < node->arg_count; k++) args[k] = values[node->args[k]];
  return quorl_stdlib_run(node->index, args, node->arg_count, ws, node->path, slot, err);
}

// Steps 3 to 8, with the workspace marked and the counter raised by the caller. inputs_checked:
// the caller guarantees that step 6 would pass, so it is skipped. Inlined into each entry.
__attribute__((always_inline)) inline int run(const QuorlExpression *e, const QuorlValue *inputs,
                                              size_t input_count, QuorlExpressionWorkspace *ws, QuorlValue *out,
                                              const QuorlHostRegistry *bindings, bool inputs_checked,
                                              char *err) {
  if (ws) ws->used = 0;
  if (!ws || !e || !out || input_count != e->input_count || (!inputs && e->input_count != 0))
    return fail(err, "E_INPUT", "/inputs", "invalid evaluation arguments");
  if (e->node_count > ws->value_capacity) return fail(err, "E_LIMIT", "/expression", "workspace values");
  if (!inputs_checked && !check_inputs(e, inputs, ws, err)) return 0;

  QuorlValue *values = ws->values;
  const QuorlExpressionNode *nodes = e->nodes;
  uint32_t count = e->node_count;
  for (uint32_t i = 0; i < count;) {
    const QuorlExpressionNode *node = &nodes[i];
    QuorlValue *slot = &values[i];
    switch (node->kind) {
      case QUORL_NODE_LITERAL:
        if (node->literal.type == QUORL_TYPE_STRING) {
          if (!copy_string(ws, &node->literal, node->path, slot, err)) return 0;
        } else {
          *slot = node->literal;
        }
        break;
      case QUORL_NODE_INPUT: {
        const QuorlValue *in = &inputs[node->index];
        if (in->type == QUORL_TYPE_STRING) {
          if (!copy_string(ws, in, node->path, slot, err)) return 0;
        } else {
          *slot = *in;
        }
        break;
      }
      case QUORL_NODE_STANDARD: {
        const QuorlValue *a = &values[node->args[0]];
        const QuorlValue *b = node->arg_count > 1 ? &values[node->args[1]] : a;
        if (!quorl_stdlib_fast(node->index, node->arg_count, a, b, slot) &&
            !run_standard(node, values, ws, slot, err))
          return 0;
        break;
      }
      case QUORL_NODE_HOST:
        if (!call_host(node, values, ws, bindings, slot, err)) return 0;
        break;
      default:
        return fail(err, "E_FUNCTION", node->path, "invalid node");
    }
    // Short-circuit: a first argument that decides its and/or call becomes that call's value,
    // and the call's second argument is never evaluated; chains of and/or collapse at once.
    uint32_t at = i;
    int32_t skip = node->skip;
    while (skip != 0) {
      uint32_t c = static_cast<uint32_t>(skip - 1);
      uint32_t b = values[at].payload.boolean;
      int32_t op = nodes[c].index;
      if (!((op == QUORL_STDLIB_LOGIC_OR && b == 1) || (op == QUORL_STDLIB_LOGIC_AND && b == 0))) break;
      values[c] = values[at];
      at = c;
      skip = nodes[c].skip;
    }
    i = at + 1;
  }
  *out = values[e->root];
  return 1;
}

// Steps 1, 2 and 9 around run. counted: the evaluation counts itself in the expression's
// evaluations in progress (every caller but the flow runner, see quorl_expression_evaluate_owned).
__attribute__((always_inline)) inline int evaluate(QuorlExpression *e, const QuorlValue *inputs, size_t input_count,
                                                   QuorlExpressionWorkspace *ws, QuorlValue *out,
                                                   const QuorlHostRegistry *bindings, bool counted,
                                                   bool inputs_checked, char *err) {
  if (ws && ws->executing) return fail(err, "E_REENTRANT", "/expression", "workspace is executing");
  if (ws) {
    ws->executing = 1;
    ws->bindings = bindings;
  }
  QuorlExpression *counter = counted ? e : nullptr;
  if (counter) counter->evaluating.fetch_add(1, std::memory_order_seq_cst);
  if (err) err[0] = 0;
  int ok = run(e, inputs, input_count, ws, out, bindings, inputs_checked, err);
  if (counter) {
    // The last evaluation to end releases an expression whose free came while it ran.
    int32_t before = counter->evaluating.fetch_sub(1, std::memory_order_seq_cst);
    if (before == QUORL_EXPRESSION_FREE_PENDING + 1) quorl_expression_destroy(counter);
  }
  if (ws) {
    ws->executing = 0;
    ws->bindings = nullptr;
  }
  return ok;
}

int same_parameters(const QuorlHostFunction *a, const QuorlHostFunction *b) {
  for (uint32_t k = 0; k < a->parameter_count; k++) {
    if (a->parameter_types[k] != b->parameter_types[k]) return 0;
    const char *na = a->parameter_names[k];
    const char *nb = b->parameter_names[k];
    if (!na || !nb || std::strcmp(na, nb) != 0) return 0;
    const char *ma = a->domains[k].measure;
    const char *mb = b->domains[k].measure;
    if ((ma == nullptr) != (mb == nullptr) || (ma && std::strcmp(ma, mb) != 0)) return 0;
    if (std::memcmp(&a->domains[k].low, &b->domains[k].low, sizeof(double)) != 0 ||
        std::memcmp(&a->domains[k].high, &b->domains[k].high, sizeof(double)) != 0)
      return 0;
  }
  return 1;
}

}  // namespace

void quorl_expression_workspace_need(const QuorlExpression *expression, unsigned *values, size_t *bytes) {
  uint64_t sum = 0;
  unsigned count = 0;
  if (expression) {
    count = expression->node_count;
    for (uint32_t i = 0; i < expression->node_count && sum < QUORL_WORKSPACE_MAX_BYTES; i++) {
      const QuorlExpressionNode *n = &expression->nodes[i];
      if (n->type != QUORL_TYPE_STRING) continue;
      sum += n->kind == QUORL_NODE_LITERAL ? n->literal.length + 1 : STRING_NODE_NEED;
    }
    if (sum > QUORL_WORKSPACE_MAX_BYTES) sum = QUORL_WORKSPACE_MAX_BYTES;
  }
  if (values) *values = count;
  if (bytes) *bytes = static_cast<size_t>(sum);
}

int quorl_expression_evaluate_with_host(QuorlExpression *expression, const QuorlValue *inputs,
                                        size_t input_count, QuorlExpressionWorkspace *workspace,
                                        QuorlValue *out, const QuorlHostRegistry *bindings, char *err) {
  return evaluate(expression, inputs, input_count, workspace, out, bindings, true, false, err);
}

int quorl_expression_evaluate(QuorlExpression *expression, const QuorlValue *inputs, size_t input_count,
                              QuorlExpressionWorkspace *workspace, QuorlValue *out, char *err) {
  return evaluate(expression, inputs, input_count, workspace, out, nullptr, true, false, err);
}

int quorl_expression_evaluate_owned(QuorlExpression *expression, const QuorlValue *inputs, size_t input_count,
                                    QuorlExpressionWorkspace *workspace, QuorlValue *out,
                                    const QuorlHostRegistry *bindings, int inputs_checked, char *err) {
  return evaluate(expression, inputs, input_count, workspace, out, bindings, false, inputs_checked != 0, err);
}

int quorl_expression_validate_bindings(const QuorlExpression *expression, const QuorlHostRegistry *bindings,
                                       char *err) {
  if (!expression) return 1;
  for (uint32_t i = 0; i < expression->node_count; i++) {
    const QuorlExpressionNode *n = &expression->nodes[i];
    if (n->kind != QUORL_NODE_HOST) continue;
    const QuorlHostFunction *compiled = n->function;
    const QuorlHostFunction *bound = quorl_host_bound(bindings, compiled);
    if (!bound || !bound->callback) return fail(err, "E_BINDING", n->path, compiled->name);
    if (bound->parameter_count != compiled->parameter_count || bound->result_type != compiled->result_type ||
        bound->effect != compiled->effect)
      return fail(err, "E_BINDING", n->path, "bound function types/effect differ from compiled contract");
    if (!same_parameters(bound, compiled))
      return fail(err, "E_BINDING", n->path, "bound parameters/types/domains differ from compiled contract");
  }
  return 1;
}
