// The compiled expression's record: allocation, release (deferred while evaluations run) and the
// accessors. Rests on the registry's reference counting; the record is one allocation of the head,
// the declarations and the nodes, plus one allocation per string literal.
#include "flow/quorl_expression_internal.h"

#include <cstdlib>
#include <cstring>
#include <new>

QuorlExpression *quorl_expression_allocate(uint32_t node_count, uint32_t input_count) {
  if (node_count > QUORL_EXPRESSION_MAX_NODES || input_count > QUORL_EXPRESSION_MAX_INPUTS) return nullptr;
  // Head, then the nodes (8-byte aligned: they hold pointers), then the declarations.
  size_t head = (sizeof(QuorlExpression) + 15) & ~size_t(15);
  size_t nodes = sizeof(QuorlExpressionNode) * node_count;
  size_t decls = sizeof(QuorlExpressionDeclaration) * input_count;
  void *block = std::calloc(1, head + nodes + decls);
  if (!block) return nullptr;
  QuorlExpression *e = new (block) QuorlExpression{};
  e->evaluating.store(0, std::memory_order_relaxed);
  e->node_count = node_count;
  e->input_count = input_count;
  e->root = static_cast<int32_t>(node_count) - 1;
  e->nodes = reinterpret_cast<QuorlExpressionNode *>(static_cast<char *>(block) + head);
  e->inputs = reinterpret_cast<QuorlExpressionDeclaration *>(static_cast<char *>(block) + head + nodes);
  return e;
}

void quorl_expression_destroy(QuorlExpression *expression) {
  for (uint32_t i = 0; i < expression->node_count; i++) {
    QuorlExpressionNode *n = &expression->nodes[i];
    if (n->kind == QUORL_NODE_LITERAL && n->literal.type == QUORL_TYPE_STRING)
      std::free(const_cast<char *>(n->literal.payload.string));
  }
  if (expression->registry) quorl_host_registry_free(expression->registry);
  expression->~QuorlExpression();
  std::free(expression);
}

void quorl_expression_free(QuorlExpression *expression) {
  if (!expression) return;
  // One atomic step both reads the count and marks the release: with no evaluation in progress
  // the record goes now; otherwise the last evaluation to end releases it. A second free while
  // the mark stands changes nothing.
  int32_t before = expression->evaluating.fetch_or(QUORL_EXPRESSION_FREE_PENDING, std::memory_order_acq_rel);
  if (before == 0) quorl_expression_destroy(expression);
}

size_t quorl_expression_node_count(const QuorlExpression *expression) {
  return expression ? expression->node_count : 0;
}

uint32_t quorl_expression_type(const QuorlExpression *expression) {
  if (!expression || expression->node_count == 0 || expression->root < 0) return 0;
  return expression->nodes[expression->root].type;
}
