// The compiled expression's record and its nodes, for the expression modules and the artifact
// code that packs and unpacks expressions. Everyone else uses flow/quorl_expression.h.
// A record is one allocation (head, declarations, nodes) plus one allocation per string literal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "flow/quorl_expression.h"
#include "flow/quorl_stdlib.h"

enum : uint32_t {
  QUORL_NODE_LITERAL = 0,
  QUORL_NODE_INPUT = 1,
  QUORL_NODE_STANDARD = 2,
  QUORL_NODE_HOST = 3,
};

constexpr unsigned QUORL_EXPRESSION_MAX_ARGS = QUORL_HOST_MAX_ARGS;  // the call record's argument slots

struct QuorlExpressionNode {
  const QuorlHostFunction *function;        // host call: the registry's descriptor; else null
  uint32_t kind;                            // QUORL_NODE_*
  int32_t index;                            // input position, standard opcode, -1 host, 0 literal
  int32_t skip;                             // 0, or on the first argument of logic.and/or: call index + 1
  int32_t args[QUORL_EXPRESSION_MAX_ARGS];  // argument node indexes, all below this node's index
  uint32_t arg_count;                       // calls: the function's parameter count (0..5)
  uint32_t type;                            // QUORL_TYPE_* of the node's value
  QuorlValue literal;                       // literal only; a string owns its malloc'ed, NUL-ended bytes
  char path[QUORL_EXPRESSION_PATH_MAX + 1]; // diagnostic path, "/expression" for the root
};

struct QuorlExpressionDeclaration {
  char name[QUORL_EXPRESSION_NAME_MAX + 1];
  uint32_t type;
};

// Bit of `evaluating` set by quorl_expression_free while evaluations are in progress: the last
// evaluation to end frees the record. The low bits count the evaluations in progress.
constexpr int32_t QUORL_EXPRESSION_FREE_PENDING = 0x40000000;

struct QuorlExpression {
  QuorlHostRegistry *registry;         // one reference held; null when compiled without one
  std::atomic<int32_t> evaluating;     // evaluations in progress, plus the free-pending bit
  uint32_t invocation;                 // 1 when compiled as an invoke step
  uint32_t node_count;
  uint32_t input_count;
  int32_t root;                        // always node_count - 1 once built
  QuorlExpressionDeclaration *inputs;  // input_count entries, inside this allocation
  QuorlExpressionNode *nodes;          // node_count entries in post-order, inside this allocation
};

// A zeroed record with room for exactly the given counts (at most 256 each), no registry, a zero
// counter and every node's literal empty; null when out of memory or over the limits. The caller
// fills the fields and frees it with quorl_expression_free (which frees string literals whose
// bytes pointer is set).
QuorlExpression *quorl_expression_allocate(uint32_t node_count, uint32_t input_count);

// Releases the record now, whatever its counter says: the registry reference, the string
// literals and the block. quorl_expression_free and the end of the last evaluation call it.
void quorl_expression_destroy(QuorlExpression *expression);

// The flow runner's evaluation, the same as quorl_expression_evaluate_with_host in every result
// and message, with two things left out that cannot change them there:
// - the evaluation is not counted in the expression's evaluations in progress: the runner holds a
//   reference on the program that owns the expression, so nothing frees it during the call;
// - with inputs_checked set, the input checks (type, bool, alias, string, finite number against
//   each declaration) are skipped: the caller guarantees they would pass, because the same values
//   passed them against the same declaration types and every value stored since was checked.
int quorl_expression_evaluate_owned(QuorlExpression *expression, const QuorlValue *inputs, size_t input_count,
                                    QuorlExpressionWorkspace *workspace, QuorlValue *out,
                                    const QuorlHostRegistry *bindings, int inputs_checked, char *err);
