// Values of the flow language (four types with their invariants), the strict UTF-8 test, the two
// locale-independent decimal parsers, host-function descriptors and the call record through
// which a host callback reads its arguments and answers. Nothing here allocates; every error of
// a call is recorded once, in the form "CODE path: text" cut at byte 252 on a character start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/quorl_message.h"

struct QuorlExpressionWorkspace;

// Value type codes. 0 is not a value type (the standard-function table uses it for "the same
// type as the first argument").
enum : uint32_t {
  QUORL_TYPE_BOOL = 1,    // "bool": payload.boolean is 0 or 1
  QUORL_TYPE_INT64 = 2,   // "int64": any signed 64-bit value
  QUORL_TYPE_STRING = 3,  // "string": strict UTF-8, no NUL, at most 4096 bytes
  QUORL_TYPE_NUMBER = 4,  // "number": a finite double
};

// Host-function effects: only pure functions may be called inside other calls.
enum : uint32_t {
  QUORL_EFFECT_PURE = 0,
  QUORL_EFFECT_READS = 1,
  QUORL_EFFECT_WRITES = 2,
};

constexpr size_t QUORL_VALUE_STRING_MAX = 4096;   // longest string value, in bytes
constexpr size_t QUORL_VALUE_NUMBER_TEXT_MAX = 63;  // longest text quorl_value_parse_number reads
constexpr uint32_t QUORL_HOST_MAX_ARGS = 5;       // parameter slots of a host function
constexpr size_t QUORL_HOST_NAME_MAX = 64;        // function and parameter identifiers, bytes
constexpr size_t QUORL_HOST_DESCRIPTION_MAX = 512;  // a function's summary, bytes
constexpr size_t QUORL_HOST_MEASURE_MAX = 32;     // a parameter's unit word, bytes

// A value, filled in place. It never owns its string bytes; the length is the truth.
struct QuorlValue {
  uint32_t type;  // QUORL_TYPE_*
  union {
    uint32_t boolean;    // 0 or 1 (low half of the 8 bytes)
    int64_t int64;
    double number;       // finite
    const char *string;  // may be null only when length is 0
  } payload;
  uint64_t length;  // string byte length; 0 for the other types
};

// A string argument: bytes and length; a null pointer with length 0 means no string.
struct QuorlString {
  const char *bytes;
  size_t length;
};

// The unit word and closed range of one parameter slot. low == high means no domain.
struct QuorlHostDomain {
  const char *measure;  // identifier of at most 32 bytes, or null
  double low;
  double high;
};

struct QuorlHostCall;

// A host function's callback: reads its context with quorl_host_user_data and its arguments
// with the accessors, then returns the result of one return operation (1 on success) or of
// quorl_host_error (0).
typedef int (*QuorlHostCallback)(QuorlHostCall *call);

// A host-function descriptor, filled in arrays by the families; the registry copies it.
struct QuorlHostFunction {
  const char *name;                                // NUL-terminated identifier, 1..64 bytes
  const char *description;                         // NUL-terminated UTF-8, at most 512 bytes
  uint32_t parameter_count;                        // 0..5
  const char *parameter_names[QUORL_HOST_MAX_ARGS];  // first parameter_count: distinct identifiers
  uint32_t parameter_types[QUORL_HOST_MAX_ARGS];   // first parameter_count: QUORL_TYPE_*
  uint32_t result_type;                            // QUORL_TYPE_*
  uint32_t effect;                                 // QUORL_EFFECT_*
  QuorlHostCallback callback;                      // required
  void *user_data;                                 // handed back by quorl_host_user_data
  QuorlHostDomain domains[QUORL_HOST_MAX_ARGS];    // one per parameter slot
};

// The record handed to a host callback, built by the evaluator for one call and valid only
// while the callback runs. Callbacks touch it only through the operations below.
struct QuorlHostCall {
  QuorlExpressionWorkspace *workspace;  // string arguments live in its byte area; results go there
  const QuorlHostFunction *function;    // the descriptor being run (the bound one with bindings)
  const char *path;                     // the calling node's diagnostic path, NUL-terminated
  QuorlValue arguments[QUORL_HOST_MAX_ARGS];  // first argument_count set, the rest zero
  QuorlValue result;                    // zero until a return operation succeeds
  uint32_t argument_count;              // the function's parameter count (0..5)
  uint32_t returned;                    // set by the first successful return operation
  uint32_t failed;                      // set by the first recorded error
  char error[QUORL_MESSAGE_SIZE];       // text of the first recorded error
};

// --- Strings and parsers ----------------------------------------------------------------------

// 1 when text is NUL-terminated with 1..max bytes, each of 0-9 A-Z a-z '.' '_' '-' (the rule of
// every name in documents, registries and artifacts); reads at most max + 1 bytes. 0 for null.
int quorl_value_identifier(const char *text, size_t max);

// 1 when bytes[0..length) is strict UTF-8: no NUL, no overlong form, no surrogate, nothing above
// U+10FFFF, nothing cut off at the end. Length 0 gives 1 whatever the pointer; else 0.
int quorl_json_utf8(const char *bytes, size_t length);

// The whole text must be an optional '+'/'-' and one or more decimal digits fitting in int64.
// 1 and *out on success; else 0 and *out untouched.
int quorl_value_parse_int64(const char *text, size_t length, int64_t *out);

// The text must be 1..63 bytes of digits, '+', '-', '.', 'e', 'E', consumed whole by a "C"
// locale decimal conversion to a finite double (underflow to zero or a subnormal is fine).
// 1 and *out on success; else 0 and *out untouched.
int quorl_value_parse_number(const char *text, size_t length, double *out);

// The text name of a value type ("bool", "int64", "string", "number"), or null for another code.
const char *quorl_value_type_name(uint32_t type);

// The type code of a text name of the given length, or 0 when it names no value type.
uint32_t quorl_value_type_from_name(const char *name, size_t length);

// --- For the evaluator ------------------------------------------------------------------------

// Prepares a call record: no arguments (all zero), no result, no error; argument_count is the
// function's parameter count (0 for a null function). The caller then sets the arguments.
void quorl_host_call_begin(QuorlHostCall *call, QuorlExpressionWorkspace *workspace,
                           const QuorlHostFunction *function, const char *path);

// Judges a call once its callback returned `status`: the recorded error when one was recorded;
// else 1 with the result in *out when status is 1 and a result was set; else 0 with
// "E_HOST_RESULT" "host did not return a value" (status 1) or "host rejected call". On failure
// the text is copied into err (256 bytes, may be null) and *out is untouched.
int quorl_host_call_finish(const QuorlHostCall *call, int status, QuorlValue *out, char *err);

// --- Accessors for callbacks ------------------------------------------------------------------
// A null call gives the default answer and records nothing. Once an error is recorded,
// argument accessors answer their default; an index at or above the argument count records
// "E_HOST_ARGUMENT" "argument index out of range", a value of another type "accessor type
// mismatch", and the default is answered.

void *quorl_host_user_data(const QuorlHostCall *call);       // null for a null call
unsigned quorl_host_argument_count(const QuorlHostCall *call);  // 0 for a null call
const QuorlValue *quorl_host_argument(QuorlHostCall *call, size_t index);  // any type; valid during the call
double quorl_host_arg_number(QuorlHostCall *call, size_t index);  // default 0.0
int64_t quorl_host_arg_int64(QuorlHostCall *call, size_t index);  // default 0
int quorl_host_arg_bool(QuorlHostCall *call, size_t index);       // default 0
QuorlString quorl_host_arg_string(QuorlHostCall *call, size_t index);  // default null, 0; NUL follows

// --- Return operations ------------------------------------------------------------------------
// Each sets the call's single result and returns 1, or returns 0: null call (nothing recorded);
// an error already recorded (nothing changes); a result already set ("E_HOST_RESULT" "multiple
// return values"); a type other than the declared result type ("E_HOST_RESULT" "return type
// differs from declared type"); then the value's own check ("bool must be 0 or 1", "invalid or
// oversized UTF-8 string", "E_LIMIT" "workspace bytes", "number must be finite").

int quorl_host_return_bool(QuorlHostCall *call, int value);
int quorl_host_return_int64(QuorlHostCall *call, int64_t value);
int quorl_host_return_number(QuorlHostCall *call, double value);
// Copies the bytes into the workspace at once (NUL-terminated); the caller may free its buffer.
int quorl_host_return_string(QuorlHostCall *call, const char *bytes, size_t length);

// Records code ("E_HOST" when null) and message ("host rejected call" when null) unless an error
// is already recorded; a null call is ignored. Always returns 0.
int quorl_host_error(QuorlHostCall *call, const char *code, const char *message);
