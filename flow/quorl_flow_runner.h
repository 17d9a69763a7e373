// The flow runner: one execution of a compiled flow with its own variables, status and program
// counter. Time is passed in by tick and events are delivered by name, so a runner never reads a
// clock and never blocks. A run allocates nothing except a larger room for a longer string.
// These statuses are the runner's own; the engine API has its own numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_flow.h"
#include "flow/quorl_registry.h"
#include "flow/quorl_value.h"

enum : uint32_t {
  QUORL_FLOW_READY = 0,          // idle at the program counter; variables may be written
  QUORL_FLOW_DONE = 1,           // the last instruction ran
  QUORL_FLOW_ERROR = 2,          // stopped; quorl_flow_error says why
  QUORL_FLOW_CANCELLED = 3,      // cancelled by the caller
  QUORL_FLOW_WAITING = 4,        // sleeping in a wait step; quorl_flow_remaining seconds left
  QUORL_FLOW_WAITING_EVENT = 5,  // stopped at a wait_event step
};

constexpr double QUORL_FLOW_WAIT_MAX = 86400.0;  // a wait step sleeps at most a day
constexpr double QUORL_FLOW_TICK_MAX = 10.0;     // one tick passes at most ten seconds
constexpr double QUORL_FLOW_TIME_EPSILON = 0.000000001;  // waits this short pass at once

struct QuorlFlowRunner;

// Every function that takes err (256 bytes, may be null) empties it first and writes at most one
// message "CODE path: text", cut at byte 252 on a character boundary with "...".

// A runner at instruction 0 with the initial values, holding a reference to the program and to
// bindings (a frozen bound registry serving every host call of the program, or null). Null with
// "E_PROGRAM", "E_REGISTRY", a bindings message or "E_MEMORY" on failure.
QuorlFlowRunner *quorl_flow_runner_create_with_host(QuorlFlowProgram *program,
                                                    QuorlHostRegistry *bindings, char *err);
QuorlFlowRunner *quorl_flow_runner_create(QuorlFlowProgram *program, char *err);

// Releases program and bindings and frees the runner; ignored for null and while busy.
void quorl_flow_runner_free(QuorlFlowRunner *runner);

// Every variable back to its initial value, READY at instruction 0, no wait, no error: 1; 0 for
// null or busy.
int quorl_flow_reset(QuorlFlowRunner *runner);

// Runs a READY runner from its program counter and returns the new status; any other runner
// (busy, not READY) is left alone and its status returned; null gives QUORL_FLOW_ERROR.
uint32_t quorl_flow_run(QuorlFlowRunner *runner);

// Passes seconds (0..10) of a WAITING runner's wait and runs on when it is over; otherwise
// (busy, other status, seconds out of range or NaN) returns the status unchanged. Null gives 2.
uint32_t quorl_flow_tick(QuorlFlowRunner *runner, double seconds);

// Delivers an event to a WAITING_EVENT runner: the awaited name (exact bytes) runs on past the
// step; another name changes nothing. Otherwise returns the status unchanged. Null gives 2.
uint32_t quorl_flow_event(QuorlFlowRunner *runner, const char *event);

// READY, WAITING or WAITING_EVENT and idle: CANCELLED (program counter kept), 1; else 0.
int quorl_flow_cancel(QuorlFlowRunner *runner);

uint32_t quorl_flow_status(const QuorlFlowRunner *runner);          // 2 for null
const char *quorl_flow_error(const QuorlFlowRunner *runner);        // "" unless ERROR
double quorl_flow_remaining(const QuorlFlowRunner *runner);         // seconds while WAITING, else 0
const char *quorl_flow_waiting_event(const QuorlFlowRunner *runner);  // while WAITING_EVENT, else null

// Writes one variable of an idle READY runner: the value must have the variable's type and keep
// its invariants. 1 on success; else 0 with "E_STATE", "E_VARIABLE", "E_TYPE", "E_STRING" or
// "E_MEMORY" at "/variables", the variable unchanged.
int quorl_flow_set_at(QuorlFlowRunner *runner, size_t index, const QuorlValue *value, char *err);
int quorl_flow_set(QuorlFlowRunner *runner, const char *name, const QuorlValue *value, char *err);

// Copies one variable's current value of an idle runner, in any status. A string points into the
// runner and stays valid until that variable is written again or the runner is reset, restored
// or freed. 0 with "E_STATE" or "E_VARIABLE" at "/variables" on failure.
int quorl_flow_read_at(QuorlFlowRunner *runner, size_t index, QuorlValue *out, char *err);
int quorl_flow_read(QuorlFlowRunner *runner, const char *name, QuorlValue *out, char *err);
