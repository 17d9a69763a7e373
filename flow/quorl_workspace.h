// Evaluation workspaces: one caller-owned allocation holding a value slot per expression node and
// a byte area for every string an evaluation produces, so that evaluating allocates nothing.
// At most 256 slots and 65536 bytes; each string is stored with a NUL after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

struct QuorlHostRegistry;

constexpr unsigned QUORL_WORKSPACE_MAX_VALUES = 256;  // one slot per node; nodes are at most 256
constexpr size_t QUORL_WORKSPACE_MAX_BYTES = 65536;   // bounds one evaluation's strings

// The workspace; values and bytes point inside the same allocation.
struct QuorlExpressionWorkspace {
  uint32_t executing;                  // set while an evaluation runs in it
  const QuorlHostRegistry *bindings;   // bound registry of the running evaluation, else null
  uint32_t value_capacity;             // at most 256
  size_t used;                         // bytes of the byte area in use
  size_t byte_capacity;                // at most 65536
  QuorlValue *values;                  // value_capacity slots
  char *bytes;                         // byte_capacity bytes
};

// 256 value slots and 65536 bytes; null when out of memory.
QuorlExpressionWorkspace *quorl_expression_workspace_create();

// The given sizes (zero allowed); null when values exceeds 256, bytes exceeds 65536, or out of
// memory.
QuorlExpressionWorkspace *quorl_expression_workspace_create_sized(unsigned values, size_t bytes);

// Frees the workspace; null is ignored, and while executing is set the call does nothing.
void quorl_expression_workspace_free(QuorlExpressionWorkspace *workspace);

// Appends length bytes and a NUL to the byte area and gives the copy in *copy (may be null).
// 1 on success; else 0, *copy untouched and err (256 bytes, may be null) set to
// "E_LIMIT <path>: string bytes" when length exceeds 4096 (or bytes is null with a non-zero
// length), or "E_LIMIT <path>: workspace bytes" when length is not strictly below the free bytes
// (or workspace is null). Allocates nothing.
int quorl_expression_workspace_copy_string(QuorlExpressionWorkspace *workspace, const char *bytes,
                                           size_t length, const char *path, const char **copy,
                                           char *err);
