// Evaluation workspaces: one allocation (record, value slots, byte area) and the one way strings
// enter the byte area.
#include "flow/quorl_workspace.h"

#include <cstdlib>
#include <cstring>

// Together the two asserts guarantee that the address just past the record is aligned for a
// QuorlValue, which the pointer arithmetic in create_sized relies on.
static_assert(alignof(QuorlValue) <= alignof(QuorlExpressionWorkspace),
              "value slots follow the record directly");
static_assert(sizeof(QuorlExpressionWorkspace) % alignof(QuorlValue) == 0,
              "value slots follow the record directly");

QuorlExpressionWorkspace *quorl_expression_workspace_create() {
  return quorl_expression_workspace_create_sized(QUORL_WORKSPACE_MAX_VALUES,
                                                 QUORL_WORKSPACE_MAX_BYTES);
}

QuorlExpressionWorkspace *quorl_expression_workspace_create_sized(unsigned values, size_t bytes) {
  // Checked first so that the size below is built only from capped counts.
  if (values > QUORL_WORKSPACE_MAX_VALUES || bytes > QUORL_WORKSPACE_MAX_BYTES) return nullptr;
  size_t size = sizeof(QuorlExpressionWorkspace) + values * sizeof(QuorlValue) + bytes;
  void *block = std::calloc(1, size);
  if (!block) return nullptr;
  QuorlExpressionWorkspace *workspace = static_cast<QuorlExpressionWorkspace *>(block);
  char *base = static_cast<char *>(block);
  workspace->executing = 0;
  workspace->bindings = nullptr;
  workspace->value_capacity = values;
  workspace->used = 0;
  workspace->byte_capacity = bytes;
  // Both areas point into the same block, value slots first and bytes last, because bytes need no
  // alignment. Neither may be freed by itself.
  workspace->values = reinterpret_cast<QuorlValue *>(base + sizeof(QuorlExpressionWorkspace));
  workspace->bytes = base + sizeof(QuorlExpressionWorkspace) + values * sizeof(QuorlValue);
  return workspace;
}

void quorl_expression_workspace_free(QuorlExpressionWorkspace *workspace) {
  // While executing is set the call does nothing and the block stays allocated, so the owner has
  // to free it again afterwards.
  if (!workspace || workspace->executing) return;
  std::free(workspace);
}

int quorl_expression_workspace_copy_string(QuorlExpressionWorkspace *workspace, const char *bytes,
                                           size_t length, const char *path, const char **copy,
                                           char *err) {
  const char *where = path ? path : "";
  if (length > QUORL_VALUE_STRING_MAX || (!bytes && length != 0)) {
    return quorl_message_cut(err, "%s %s: %s", "E_LIMIT", where, "string bytes");
  }
  // The NUL after the bytes needs a byte of its own, hence strictly below the free room.
  if (!workspace || workspace->used > workspace->byte_capacity ||
      length >= workspace->byte_capacity - workspace->used) {
    return quorl_message_cut(err, "%s %s: %s", "E_LIMIT", where, "workspace bytes");
  }
  char *at = workspace->bytes + workspace->used;
  if (length > 0) std::memcpy(at, bytes, length);
  at[length] = 0;
  // Advances only on success, so a refused copy uses no room. An empty string still takes one byte
  // for its NUL.
  workspace->used += length + 1;
  if (copy) *copy = at;
  return 1;
}
