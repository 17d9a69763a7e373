// Flow documents (JSON, version 2) compiled into immutable, reference-counted programs: typed
// variables and a flat instruction list with forward jumps only (repeats are unrolled), whose
// expressions are compiled by the expression compiler with the variables as inputs. Limits: 256
// variables, 4096 instructions, 16384 expression nodes, blocks nested 16 deep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_registry.h"
#include "flow/quorl_value.h"

constexpr size_t QUORL_FLOW_DOCUMENT_BYTES = 1048576;  // a package's flow text
constexpr size_t QUORL_FLOW_DOCUMENT_VALUES = 65536;   // JSON values of one document
constexpr unsigned QUORL_FLOW_DOCUMENT_DEPTH = 80;     // JSON nesting: 16 blocks of steps and calls
constexpr uint32_t QUORL_FLOW_MAX_VARIABLES = 256;     // expression inputs are at most 256
constexpr uint32_t QUORL_FLOW_MAX_INSTRUCTIONS = 4096; // bounds a run's length (no backward jumps)
constexpr uint64_t QUORL_FLOW_MAX_NODES = 16384;       // expression nodes of one program in all
constexpr uint32_t QUORL_FLOW_MAX_REPEAT = 4096;       // a repeat can at most fill the program
constexpr unsigned QUORL_FLOW_MAX_DEPTH = 16;          // nested if/repeat blocks, top level is 1
constexpr size_t QUORL_FLOW_PATH_MAX = 191;            // step path bytes, without the NUL
constexpr size_t QUORL_FLOW_NAME_MAX = 64;             // flow and variable identifiers, bytes
constexpr size_t QUORL_FLOW_EVENT_MAX = 63;            // an awaited event name, bytes

// A compiled flow; immutable, shared by runners, snapshots, engine programs and rules. Its
// fields are in flow/quorl_flow_internal.h.
struct QuorlFlowProgram;

// Compiles a flow document text[0..length). registry may be null (then only standard functions
// can be called and no invoke step compiles); a given one must be frozen and is retained by the
// program. err (256 bytes, may be null) is emptied first; on failure null with one message
// "CODE path: text" and nothing left behind.
QuorlFlowProgram *quorl_flow_compile(const char *text, size_t length, QuorlHostRegistry *registry,
                                     char *err);

// Drops one reference; at zero frees the expressions, initial strings and variable arrays and
// releases the registry. Null is ignored.
void quorl_flow_program_free(QuorlFlowProgram *program);

// The registry the program was compiled against (not retained for the caller), or null.
QuorlHostRegistry *quorl_flow_program_registry(const QuorlFlowProgram *program);

// Copies the declared initial value of the named variable into *out (a string points into the
// program) and returns 1; else 0 with "E_VARIABLE /variables: unknown variable" (also for a null
// program, name or out).
int quorl_flow_program_initial(const QuorlFlowProgram *program, const char *name, QuorlValue *out,
                               char *err);

// The event name of the index-th wait_event instruction in instruction order (a name awaited by
// several steps comes back once for each), or null past the last.
const char *quorl_flow_program_event(const QuorlFlowProgram *program, size_t index);
