// Compiled expressions as records of the artifact container: nodes in post-order exactly as
// compiled, functions stored by name and re-linked on loading, literals in the value encoding.
// Unpacking treats the record as outside input: it re-checks everything the compiler decides
// (kinds, types, argument types, literal types, effects, domains, nesting, the tree with the root
// last) before the expression can be evaluated.
#pragma once

#include "flow/quorl_artifact.h"
#include "flow/quorl_expression.h"
#include "flow/quorl_registry.h"

// Appends the expression's record to the packer. 0 for a null argument; else 1 unless the packer
// has failed (its failure is sticky and reported by quorl_packer_finish).
int quorl_expression_pack(const QuorlExpression *expression, QuorlPacker *packer);

// Reads one record, checks it, re-links its host calls by name against registry (null: none, so
// a record with a host call fails; a given one must be frozen) and returns a new expression that
// holds one reference on the registry. Null on failure, with the reader failed and its first
// message "E_ARTIFACT: ..." kept; nothing is left allocated.
QuorlExpression *quorl_expression_unpack(QuorlReader *reader, QuorlHostRegistry *registry);
