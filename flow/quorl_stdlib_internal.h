// Shared by the standard-function modules: the opcodes by name and the record of one call, with
// the helpers that set its result or write its failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_stdlib.h"

// Row indexes of the table, in table order.
enum : int32_t {
  QUORL_OP_MATH_ADD, QUORL_OP_MATH_SUB, QUORL_OP_MATH_MUL, QUORL_OP_MATH_DIV, QUORL_OP_MATH_REM,
  QUORL_OP_MATH_NEG, QUORL_OP_MATH_ABS, QUORL_OP_MATH_MIN, QUORL_OP_MATH_MAX, QUORL_OP_MATH_CLAMP,
  QUORL_OP_COMPARE_EQ, QUORL_OP_COMPARE_NE, QUORL_OP_COMPARE_LT, QUORL_OP_COMPARE_LE,
  QUORL_OP_COMPARE_GT, QUORL_OP_COMPARE_GE,
  QUORL_OP_STRING_CONCAT, QUORL_OP_STRING_BYTE_LENGTH, QUORL_OP_STRING_CODEPOINT_LENGTH,
  QUORL_OP_STRING_SLICE_CODEPOINTS, QUORL_OP_STRING_FIND, QUORL_OP_STRING_CONTAINS,
  QUORL_OP_STRING_STARTS_WITH, QUORL_OP_STRING_ENDS_WITH,
  QUORL_OP_CONVERT_PARSE_INT64, QUORL_OP_FORMAT_INT,
  QUORL_OP_NUMBER_ADD, QUORL_OP_NUMBER_SUB, QUORL_OP_NUMBER_MUL, QUORL_OP_NUMBER_DIV,
  QUORL_OP_NUMBER_REM, QUORL_OP_NUMBER_NEG, QUORL_OP_NUMBER_ABS, QUORL_OP_NUMBER_MIN,
  QUORL_OP_NUMBER_MAX, QUORL_OP_NUMBER_CLAMP, QUORL_OP_NUMBER_LT, QUORL_OP_NUMBER_LE,
  QUORL_OP_NUMBER_GT, QUORL_OP_NUMBER_GE, QUORL_OP_NUMBER_SIN, QUORL_OP_NUMBER_COS,
  QUORL_OP_NUMBER_SQRT, QUORL_OP_NUMBER_POW, QUORL_OP_NUMBER_EXP, QUORL_OP_NUMBER_FLOOR,
  QUORL_OP_NUMBER_CEIL, QUORL_OP_NUMBER_ROUND, QUORL_OP_NUMBER_FLOAT, QUORL_OP_NUMBER_ATAN2,
  QUORL_OP_CONVERT_NUMBER, QUORL_OP_CONVERT_INT64,
  QUORL_OP_LOGIC_AND, QUORL_OP_LOGIC_OR, QUORL_OP_LOGIC_NOT,
  QUORL_OP_FORMAT_FIXED,
};
static_assert(QUORL_OP_FORMAT_FIXED + 1 == static_cast<int32_t>(QUORL_STDLIB_COUNT), "one opcode per row");

// One call, with arguments already checked against the row.
struct StdCall {
  int32_t opcode;
  const QuorlValue *args;
  uint32_t arg_count;
  QuorlExpressionWorkspace *workspace;  // string results are copied here
  const char *path;                     // the calling node's path, never null
  QuorlValue *out;                      // written only on success
  char *err;                            // 256 bytes or null
};

// Writes "code path: message" (cut at byte 252 on a character start); returns 0.
int std_fail(const StdCall *c, const char *code, const char *message);

// Set *out to the value; return 1.
int std_bool(const StdCall *c, bool value);
int std_int64(const StdCall *c, int64_t value);

// Copies the bytes into the workspace and sets *out to the copy: 1, or 0 with the workspace's own
// "E_LIMIT" message ("string bytes" or "workspace bytes").
int std_string(const StdCall *c, const char *bytes, size_t length);

// The string family, convert.parse_int64, format.int and format.fixed.
int std_run_text(const StdCall *c);

// The number family, convert.number and convert.int64.
int std_run_number(const StdCall *c);
