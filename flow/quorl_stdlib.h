// The 56 standard functions of expressions: one static table whose row index is the opcode, and
// the entry that runs an opcode over argument values. Integer maths is overflow-checked, strings
// are measured and sliced in code points, number results must be finite, and every text is
// formatted in the "C" locale. Strings produced go into the evaluation workspace's byte area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"
#include "flow/quorl_workspace.h"

constexpr size_t QUORL_STDLIB_COUNT = 56;  // rows of the table; opcodes are 0..55

// Opcodes the compiler and evaluator name on their own (the short-circuit pair).
constexpr int32_t QUORL_STDLIB_LOGIC_AND = 52;
constexpr int32_t QUORL_STDLIB_LOGIC_OR = 53;

// Short-circuit markers of a row: the second argument is not evaluated (and cannot fail) when the
// first alone decides the call.
enum : uint32_t {
  QUORL_SHORT_CIRCUIT_NONE = 0,
  QUORL_SHORT_CIRCUIT_WHEN_FALSE = 1,  // logic.and: a false first argument is the result
  QUORL_SHORT_CIRCUIT_WHEN_TRUE = 2,   // logic.or: a true first argument is the result
};

// One row: the same fields in the same order as the head of QuorlHostFunction, then the
// short-circuit marker. A parameter type (or the result type) 0 means "the same type as the first
// argument": such a parameter accepts any of the four types, and both arguments must agree.
struct QuorlStandardFunction {
  const char *name;                                  // "math.add" ...; NUL-terminated
  const char *description;                           // one-line summary, NUL-terminated
  uint32_t parameter_count;                          // 1..3
  const char *parameter_names[QUORL_HOST_MAX_ARGS];  // first parameter_count set, rest null
  uint32_t parameter_types[QUORL_HOST_MAX_ARGS];     // QUORL_TYPE_* or 0; rest 0
  uint32_t result_type;                              // QUORL_TYPE_* (never 0 in this table)
  uint32_t short_circuit;                            // QUORL_SHORT_CIRCUIT_*
};

// 56.
size_t quorl_expression_function_count();

// The row of that opcode; null for an index of 56 or more.
const QuorlStandardFunction *quorl_expression_function(size_t index);

// The opcode of the row named exactly name[0..length) (bytes compared, case-sensitive), or -1.
int32_t quorl_stdlib_find(const char *name, size_t length);

// Runs standard function `opcode` over args[0..arg_count) and writes its value into *out; a string
// result is copied into the workspace's byte area (NUL-terminated) and *out points there. 1 on
// success; else 0, *out untouched and one message "CODE path: text" in err (256 bytes, may be
// null), cut at byte 252 on a character start. Codes: "E_OVERFLOW", "E_DIV_ZERO", "E_RANGE",
// "E_PARSE", "E_LIMIT", "E_FORMAT"; an opcode outside 0..55, or arguments whose count or types do
// not fit the row, give "E_FUNCTION" "invalid opcode". Allocates nothing; path may be null ("").
int quorl_stdlib_run(int32_t opcode, const QuorlValue *args, uint32_t arg_count,
                     QuorlExpressionWorkspace *workspace, const char *path, QuorlValue *out,
                     char *err);
