// A runner's state moved as a whole: all variables as one JSON object (int64 and number values
// as decimal strings, so nothing is lost to JSON numbers), and snapshots that copy the complete
// execution state into a preallocated record and put it back without allocating in the common
// case.
#pragma once

#include <cstddef>

#include "flow/quorl_flow_runner.h"

constexpr size_t QUORL_FLOW_JSON_BYTES = 65536;  // an exported variables object, like any document

// Sets the variables named in the JSON object (the others keep their values) of an idle READY
// runner. 1 on success; else 0 with one message in err (256 bytes, may be null) and, except for
// a string room that cannot grow, no variable changed.
int quorl_flow_update_json(QuorlFlowRunner *runner, const char *text, size_t length, char *err);

// As update, but the object must name every variable.
int quorl_flow_replace_json(QuorlFlowRunner *runner, const char *text, size_t length, char *err);

// The variables object of an idle runner (any status), unformatted, members in declaration order,
// NUL-terminated, its length in *length (may be null; 0 on failure). Released with
// quorl_flow_json_free. Null with "E_STATE", "E_MEMORY" or "E_LIMIT" on failure.
char *quorl_flow_export_json(QuorlFlowRunner *runner, size_t *length, char *err);
void quorl_flow_json_free(char *text);

// A captured execution state of one program: variables, status, program counter, remaining
// seconds and error text; it holds a reference to the program.
struct QuorlFlowSnapshot;

// An empty snapshot for the runner's program, its string block sized from the runner's rooms;
// null for a null or busy runner, a program at its reference limit, or no memory.
QuorlFlowSnapshot *quorl_flow_snapshot_create(QuorlFlowRunner *runner);

// Copies the runner's state into the snapshot: 1; 0 for null, a busy runner, a runner of another
// program, or no memory for grown strings (the snapshot then stays as it was).
int quorl_flow_snapshot_capture(QuorlFlowSnapshot *snapshot, QuorlFlowRunner *runner);

// Puts a captured state back into an idle runner of the same program: 1; 0 for null, a snapshot
// never captured, a busy runner, another program, or no memory for a larger string room (the
// runner then stays as it was).
int quorl_flow_snapshot_restore(QuorlFlowRunner *runner, const QuorlFlowSnapshot *snapshot);

// The memory the snapshot holds: record, values and string capacity; 0 for null.
size_t quorl_flow_snapshot_bytes(const QuorlFlowSnapshot *snapshot);

// Releases the program reference and frees the snapshot; null is ignored.
void quorl_flow_snapshot_free(QuorlFlowSnapshot *snapshot);
