// Expressions: small typed trees of literals, declared inputs and calls, read from JSON documents
// (version 2, kind "expression"), compiled once into at most 256 post-order nodes and evaluated in
// a caller-owned workspace in one forward pass that allocates nothing. Calls go to the standard
// functions or to host functions of a frozen registry, optionally through a bound registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_registry.h"
#include "flow/quorl_value.h"
#include "flow/quorl_workspace.h"

constexpr size_t QUORL_EXPRESSION_MAX_INPUTS = 256;     // input positions fit the 16-bit name table
constexpr size_t QUORL_EXPRESSION_MAX_NODES = 256;      // one workspace value slot per node
constexpr unsigned QUORL_EXPRESSION_MAX_DEPTH = 16;     // calls inside calls; keeps recursion shallow
constexpr size_t QUORL_EXPRESSION_NAME_MAX = 64;        // identifiers: inputs and the document name
constexpr size_t QUORL_EXPRESSION_PATH_MAX = 191;       // diagnostic path bytes, without the NUL
constexpr size_t QUORL_EXPRESSION_DOCUMENT_BYTES = 65536;  // bounded JSON reading of a document
constexpr size_t QUORL_EXPRESSION_DOCUMENT_VALUES = 4096;
constexpr unsigned QUORL_EXPRESSION_DOCUMENT_DEPTH = 36;

// One declared input: the flow compiler passes its variables as these, variable i as input i.
struct QuorlExpressionInput {
  const char *name;  // NUL-terminated identifier, 1..64 bytes of 0-9 A-Z a-z . _ -
  uint32_t type;     // QUORL_TYPE_* code, 1..4
};

// A compiled expression: immutable after compilation, holds one reference on its registry.
// Its fields are in flow/quorl_expression_internal.h (for the artifact code only).
struct QuorlExpression;

// --- Compiling ------------------------------------------------------------------------------
// Every compile entry clears err (256 bytes, may be null) first and on failure returns null with
// one message "CODE path: text", cut at byte 252 on a character boundary with "...".

// Compiles without host functions: every name that is not a standard function is unknown.
QuorlExpression *quorl_expression_compile(const char *document, size_t length,
                                          const QuorlExpressionInput *inputs, size_t input_count,
                                          char *err);

// Compiles against a frozen registry (a bound registry is frozen too; then only its bound
// functions are found). Host functions that read or write are refused everywhere ("E_EFFECT").
QuorlExpression *quorl_expression_compile_with_host(const char *document, size_t length,
                                                    const QuorlExpressionInput *inputs,
                                                    size_t input_count, QuorlHostRegistry *registry,
                                                    char *err);

// Compiles an invoke step: the root must be a host call and may read or write; every other node
// must be pure. A root that is not a host call fails with "E_FUNCTION" at "/expression".
QuorlExpression *quorl_expression_compile_invocation(const char *document, size_t length,
                                                     const QuorlExpressionInput *inputs,
                                                     size_t input_count, QuorlHostRegistry *registry,
                                                     char *err);

// Releases the registry reference, the literal strings and the record; null is ignored. Called
// while an evaluation of the expression is in progress (from one of its host callbacks), the
// release is deferred: the expression is freed when the last evaluation in progress ends.
void quorl_expression_free(QuorlExpression *expression);

// The node count (0 for null); the flow compiler sums these against its own budget.
size_t quorl_expression_node_count(const QuorlExpression *expression);

// The root node's type, the expression's result type (QUORL_TYPE_*; 0 for null).
uint32_t quorl_expression_type(const QuorlExpression *expression);

// --- Evaluating -----------------------------------------------------------------------------

// The workspace an expression needs: values = its node count; bytes = per string node the
// literal's length plus one, or 4097 for any other string node, saturating at 65536. A null
// expression gives 0 and 0; either out pointer may be null.
void quorl_expression_workspace_need(const QuorlExpression *expression, unsigned *values,
                                     size_t *bytes);

// Evaluates with inputs given in declaration order, one value per declared input; host calls go
// through the bound registry's callbacks when bindings is given, else the compiled registry's.
// 1 and the root's value in *out (a string's bytes lie in the workspace until its next
// evaluation starts), or 0 with one message in err and *out untouched. Allocates nothing.
int quorl_expression_evaluate_with_host(QuorlExpression *expression, const QuorlValue *inputs,
                                        size_t input_count, QuorlExpressionWorkspace *workspace,
                                        QuorlValue *out, const QuorlHostRegistry *bindings,
                                        char *err);

// The same without bindings.
int quorl_expression_evaluate(QuorlExpression *expression, const QuorlValue *inputs,
                              size_t input_count, QuorlExpressionWorkspace *workspace,
                              QuorlValue *out, char *err);

// 1 when every host call of the expression finds a bound callback in bindings with exactly the
// compiled contract (a null expression gives 1); else 0 with one "E_BINDING" message at the
// calling node's path. err is written only on failure.
int quorl_expression_validate_bindings(const QuorlExpression *expression,
                                       const QuorlHostRegistry *bindings, char *err);
