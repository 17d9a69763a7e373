// The records behind flow programs and runners, for the flow modules (compiler, runner, variables
// and snapshots) and the artifact code that packs and loads programs. Everyone else uses
// flow/quorl_flow.h and flow/quorl_flow_runner.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/quorl_message.h"
#include "flow/quorl_expression.h"
#include "flow/quorl_flow.h"
#include "flow/quorl_flow_runner.h"

// Instruction kinds, in the numbering artifacts carry.
enum : uint32_t {
  QUORL_STEP_SET = 0,         // "set", and each unrolled repeat index assignment
  QUORL_STEP_INVOKE = 1,      // "invoke": a host call, its result stored or dropped
  QUORL_STEP_IF = 2,          // false condition jumps to target (past the then-part's jump)
  QUORL_STEP_JUMP = 3,        // end of an if's then-part: jumps past the else-part
  QUORL_STEP_WAIT = 4,        // "wait": sleeps for the expression's seconds
  QUORL_STEP_WAIT_EVENT = 5,  // "wait_event": stops until the named event arrives
};
constexpr uint32_t QUORL_STEP_KIND_COUNT = 6;

// Variables are the expressions' inputs, and step paths share the expressions' path bound.
static_assert(QUORL_FLOW_MAX_VARIABLES <= QUORL_EXPRESSION_MAX_INPUTS, "every variable is an input");
static_assert(QUORL_FLOW_PATH_MAX == QUORL_EXPRESSION_PATH_MAX, "step and node paths share a bound");
static_assert(QUORL_FLOW_NAME_MAX == QUORL_EXPRESSION_NAME_MAX, "variable names are input names");

constexpr uint32_t QUORL_FLOW_REFERENCE_MAX = 4294967295u;  // a new holder is refused at this count

struct QuorlFlowInstruction {
  uint32_t kind;                          // QUORL_STEP_*
  int32_t variable;                       // set/invoke: variable stored into; -1 for none
  uint32_t target;                        // if/jump: instruction index, > own index, <= count
  QuorlExpression *expression;            // owned; null for jump and wait_event
  char event[QUORL_FLOW_EVENT_MAX + 1];   // wait_event only: 1..63 bytes
  char path[QUORL_FLOW_PATH_MAX + 1];     // the producing step's path, for run-time messages
};

struct QuorlFlowProgram {
  uint32_t references;                     // 1 after compile or load
  uint32_t variable_count;                 // at most 256
  uint32_t instruction_count;              // at most 4096
  uint64_t node_total;                     // nodes of every expression compiled, at most 16384
  unsigned need_values;                    // largest value count of one instruction's expression
  size_t need_bytes;                       // largest string-byte need of one instruction
  QuorlHostRegistry *registry;             // frozen, retained; or null
  QuorlExpressionInput *variables;         // variable_count declarations; names point into names
  char (*names)[QUORL_FLOW_NAME_MAX + 1];  // one slot per variable
  QuorlValue *initial;                     // a string owns a malloc'ed copy followed by a NUL
  QuorlFlowInstruction *instructions;      // instruction_count entries
};

// A zeroed program with one reference, room for `variables` variables (at least one slot) and
// `instructions` instructions; null when out of memory or over the limits. Filled by its maker.
QuorlFlowProgram *quorl_flow_program_allocate(uint32_t variables, uint32_t instructions);

// Derives the workspace need from the instructions' expressions and shrinks the instruction
// array to instruction_count. The registry is not touched.
void quorl_flow_program_measure(QuorlFlowProgram *program);

// Frees everything the program owns and the record, whatever its reference count (the registry
// reference included when set).
void quorl_flow_program_destroy(QuorlFlowProgram *program);

// One more holder: 1; 0 for null or a count already at QUORL_FLOW_REFERENCE_MAX.
int quorl_flow_program_retain(QuorlFlowProgram *program);

// Index of the variable with this exact name, or -1 (null name included).
int32_t quorl_flow_program_find(const QuorlFlowProgram *program, const char *name);

// --- Runner -----------------------------------------------------------------------------------

constexpr size_t QUORL_FLOW_ROOM_MIN = 64;     // smallest string room
constexpr size_t QUORL_FLOW_ROOM_MAX = 4097;   // a 4096-byte string and its NUL

struct QuorlFlowQuick;  // the runner's shortcut for one instruction (quorl_flow_runner.cpp)

// One string variable's own buffer; a string value in a runner always points into it.
struct QuorlFlowRoom {
  char *bytes;
  size_t capacity;  // power of two from 64, or 4097
};

struct QuorlFlowRunner {
  QuorlFlowProgram *program;                // one reference
  QuorlExpressionWorkspace *workspace;      // sized by the program's need
  QuorlHostRegistry *bindings;              // frozen bound registry, one reference; or null
  QuorlValue *values;                       // one per variable, declaration order
  uint32_t *room_index;                     // per variable: its room for a string, else 0
  uint32_t room_count;                      // string variables
  QuorlFlowRoom *rooms;                     // room_count rooms
  uint32_t status;                          // QUORL_FLOW_*
  uint32_t pc;                              // instruction index, at most the count
  uint32_t busy;                            // set for the whole of a run, tick or event
  double remaining;                         // seconds of the wait in progress
  char error[QUORL_MESSAGE_SIZE];           // empty unless ERROR
  uint32_t inputs_shared;                   // 1 when every instruction's expression declares the
                                            // variables' count and types (set at creation)
  QuorlFlowQuick *quick;                    // one shortcut per instruction (made at creation)
};

// The room capacity a string of this many bytes needs: the smallest power of two from 64 that
// holds it and its NUL, capped at 4097. 0 for a length above 4096.
size_t quorl_flow_room_capacity(size_t length);

// Makes the room of string variable `variable` hold at least `length` bytes and a NUL, keeping its
// current bytes. 1; 0 when no memory (room unchanged) or length above 4096.
int quorl_flow_room_reserve(QuorlFlowRunner *runner, uint32_t variable, size_t length);

// Copies bytes into the variable's room (growing it first when needed; bytes may lie in the room
// itself) and points the value at it. 1; 0 as for reserve, the variable unchanged.
int quorl_flow_room_store(QuorlFlowRunner *runner, uint32_t variable, const char *bytes,
                          size_t length);
