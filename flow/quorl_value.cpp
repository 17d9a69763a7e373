// Values, the strict UTF-8 test, the decimal parsers and the host-call accessors and returns.
// Every error of a call is recorded once into the call's own buffer; nothing allocates.
#include "flow/quorl_value.h"

#include <cmath>
#include <cstring>

#include "common/quorl_locale.h"
#include "flow/quorl_workspace.h"

namespace {

// Records code and message in the call unless an error is already recorded.
void record(QuorlHostCall *call, const char *code, const char *message) {
  // Keeps the first error, the one nearest the cause; later failures in the same callback leave
  // its text alone.
  if (call->failed) return;
  call->failed = 1;
  quorl_message_cut(call->error, "%s %s: %s", code, call->path ? call->path : "", message);
}

// The argument at index for an accessor of the wanted type (0: any), or null with the fault
// recorded. A null call or an earlier error gives null without recording.
const QuorlValue *argument(QuorlHostCall *call, size_t index, uint32_t wanted) {
  if (!call || call->failed) return nullptr;
  // The second bound guards the fixed arguments array on its own, whatever argument_count says.
  if (index >= call->argument_count || index >= QUORL_HOST_MAX_ARGS) {
    record(call, "E_HOST_ARGUMENT", "argument index out of range");
    return nullptr;
  }
  const QuorlValue *v = &call->arguments[index];
  if (wanted != 0 && v->type != wanted) {
    record(call, "E_HOST_ARGUMENT", "accessor type mismatch");
    return nullptr;
  }
  return v;
}

// Checks 1 to 4 shared by every return operation; 1 when the value's own check may follow.
int may_return(QuorlHostCall *call, uint32_t type) {
  if (!call || call->failed) return 0;
  // A second return is turned into an error, and quorl_host_call_finish then refuses the call
  // although the first result is still stored.
  if (call->returned) {
    record(call, "E_HOST_RESULT", "multiple return values");
    return 0;
  }
  if (!call->function || call->function->result_type != type) {
    record(call, "E_HOST_RESULT", "return type differs from declared type");
    return 0;
  }
  return 1;
}

// Only reached after may_return and the value's own check, so returned is never set beside a
// rejected value.
void set_result(QuorlHostCall *call, const QuorlValue &value) {
  call->result = value;
  call->returned = 1;
}

}  // namespace

// --- Strings and parsers ----------------------------------------------------------------------

int quorl_json_utf8(const char *bytes, size_t length) {
  if (length == 0) return 1;
  if (!bytes) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
  size_t i = 0;
  while (i < length) {
    unsigned c = p[i];
    if (c == 0) return 0;
    if (c < 0x80) {
      i++;
      continue;
    }
    size_t extra;
    uint32_t cp;
    uint32_t least;
    // Leading bytes 80 to C1 and F5 to FF match no branch: they are stray continuation bytes,
    // two-byte overlong forms, or starts of numbers above the Unicode range.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07, least = 0x10000;
    } else {
      return 0;
    }
    // Tested before the inner loop so that it cannot read past the end; i < length keeps the
    // subtraction from wrapping.
    if (length - i - 1 < extra) return 0;
    for (size_t k = 1; k <= extra; k++) {
      unsigned d = p[i + k];
      if ((d & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Catches what the leading byte cannot tell: E0 80 80 decodes to 0 and is overlong, ED A0 80
    // to the surrogate D800, and F4 90 80 80 to 110000, above the last code point.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    i += extra + 1;
  }
  return 1;
}

int quorl_value_parse_int64(const char *text, size_t length, int64_t *out) {
  if (!text || length == 0) return 0;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  // A sign with no digit after it is refused.
  if (i == length) return 0;
  // The magnitude is gathered unsigned; the negative side reaches one further than the positive.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (; i < length; i++) {
    char ch = text[i];
    if (ch < '0' || ch > '9') return 0;
    uint64_t digit = static_cast<uint64_t>(ch - '0');
    // Tests before multiplying, so magnitude never passes limit. After 922337203685477580 a final
    // 8 is accepted for a negative text, where (limit - 8) / 10 is that same number, but refused
    // for a positive one, where the quotient is one lower.
    if (magnitude > (limit - digit) / 10) return 0;
    magnitude = magnitude * 10 + digit;
  }
  // Written only after the whole text has passed. Negating in unsigned arithmetic lets the
  // magnitude 2^63 become the lowest int64 without signed overflow.
  if (out) {
    *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  }
  return 1;
}

int quorl_value_parse_number(const char *text, size_t length, double *out) {
  if (!text || length == 0 || length > QUORL_VALUE_NUMBER_TEXT_MAX) return 0;
  // The input need not be NUL-terminated, so it is copied while it is filtered. The character set
  // keeps out forms strtod would otherwise take, such as leading spaces, "inf", "nan" and
  // hexadecimal.
  char buffer[QUORL_VALUE_NUMBER_TEXT_MAX + 1];
  for (size_t i = 0; i < length; i++) {
    char ch = text[i];
    bool allowed = (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.' || ch == 'e' ||
                   ch == 'E';
    if (!allowed) return 0;
    buffer[i] = ch;
  }
  buffer[length] = 0;
  char *end = nullptr;
  // Underflow (errno ERANGE with a zero or subnormal result) is accepted; overflow gives an
  // infinity, which the finiteness test refuses.
  double value = quorl_strtod_c(buffer, &end);
  // The filter lets malformed texts such as "1e" or "1.2.3" through; there the conversion stops
  // early and end falls short of the last byte.
  if (end != buffer + length || !std::isfinite(value)) return 0;
  if (out) *out = value;
  return 1;
}

const char *quorl_value_type_name(uint32_t type) {
  switch (type) {
    case QUORL_TYPE_BOOL: return "bool";
    case QUORL_TYPE_INT64: return "int64";
    case QUORL_TYPE_STRING: return "string";
    case QUORL_TYPE_NUMBER: return "number";
    default: return nullptr;
  }
}

// Looks the name up through quorl_value_type_name, so the loop needs consecutive type codes that
// each have a name; a gap would hand strlen a null pointer.
uint32_t quorl_value_type_from_name(const char *name, size_t length) {
  if (!name) return 0;
  for (uint32_t type = QUORL_TYPE_BOOL; type <= QUORL_TYPE_NUMBER; type++) {
    const char *word = quorl_value_type_name(type);
    // Comparing lengths first stops a prefix such as "int" from matching "int64" and bounds the
    // memcmp.
    if (std::strlen(word) == length && std::memcmp(word, name, length) == 0) return type;
  }
  return 0;
}

// --- For the evaluator ------------------------------------------------------------------------

void quorl_host_call_begin(QuorlHostCall *call, QuorlExpressionWorkspace *workspace,
                           const QuorlHostFunction *function, const char *path) {
  // The record may be reused, so everything a former call left is cleared, including the flags
  // that would block the new callback's accessors and returns.
  if (!call) return;
  std::memset(call->arguments, 0, sizeof call->arguments);
  std::memset(&call->result, 0, sizeof call->result);
  call->workspace = workspace;
  call->function = function;
  call->path = path;
  call->argument_count = function ? function->parameter_count : 0;
  if (call->argument_count > QUORL_HOST_MAX_ARGS) call->argument_count = QUORL_HOST_MAX_ARGS;
  call->returned = 0;
  call->failed = 0;
  call->error[0] = 0;
}

int quorl_host_call_finish(const QuorlHostCall *call, int status, QuorlValue *out, char *err) {
  // A recorded error outranks both the status and a stored result, so a callback that ignores a
  // failed accessor and returns 1 still fails.
  if (call && call->failed) {
    if (err) {
      size_t n = strnlen(call->error, QUORL_MESSAGE_SIZE - 1);
      std::memcpy(err, call->error, n);
      err[n] = 0;
    }
    return 0;
  }
  // Needs both signs of success: a result that was set is dropped when the callback answers
  // anything other than 1.
  if (call && status == 1 && call->returned) {
    if (out) *out = call->result;
    return 1;
  }
  const char *path = call && call->path ? call->path : "";
  return quorl_message_cut(err, "%s %s: %s", "E_HOST_RESULT", path,
                           status == 1 ? "host did not return a value" : "host rejected call");
}

// --- Accessors --------------------------------------------------------------------------------

void *quorl_host_user_data(const QuorlHostCall *call) {
  return call && call->function ? call->function->user_data : nullptr;
}

unsigned quorl_host_argument_count(const QuorlHostCall *call) {
  return call ? call->argument_count : 0;
}

const QuorlValue *quorl_host_argument(QuorlHostCall *call, size_t index) {
  return argument(call, index, 0);
}

double quorl_host_arg_number(QuorlHostCall *call, size_t index) {
  const QuorlValue *v = argument(call, index, QUORL_TYPE_NUMBER);
  return v ? v->payload.number : 0.0;
}

int64_t quorl_host_arg_int64(QuorlHostCall *call, size_t index) {
  const QuorlValue *v = argument(call, index, QUORL_TYPE_INT64);
  return v ? v->payload.int64 : 0;
}

int quorl_host_arg_bool(QuorlHostCall *call, size_t index) {
  const QuorlValue *v = argument(call, index, QUORL_TYPE_BOOL);
  // The payload is normalised to 0 or 1.
  return v && v->payload.boolean ? 1 : 0;
}

QuorlString quorl_host_arg_string(QuorlHostCall *call, size_t index) {
  const QuorlValue *v = argument(call, index, QUORL_TYPE_STRING);
  if (!v) return QuorlString{nullptr, 0};
  // The bytes are lent, not copied, and must not be kept after the callback ends.
  return QuorlString{v->payload.string, static_cast<size_t>(v->length)};
}

// --- Return operations ------------------------------------------------------------------------

int quorl_host_return_bool(QuorlHostCall *call, int value) {
  if (!may_return(call, QUORL_TYPE_BOOL)) return 0;
  // Other nonzero integers are refused instead of being taken as true, which keeps the 0-or-1 rule
  // of the payload.
  if (value != 0 && value != 1) {
    record(call, "E_HOST_RESULT", "bool must be 0 or 1");
    return 0;
  }
  QuorlValue v{};
  v.type = QUORL_TYPE_BOOL;
  v.payload.boolean = static_cast<uint32_t>(value);
  set_result(call, v);
  return 1;
}

int quorl_host_return_int64(QuorlHostCall *call, int64_t value) {
  if (!may_return(call, QUORL_TYPE_INT64)) return 0;
  QuorlValue v{};
  v.type = QUORL_TYPE_INT64;
  v.payload.int64 = value;
  set_result(call, v);
  return 1;
}

int quorl_host_return_number(QuorlHostCall *call, double value) {
  if (!may_return(call, QUORL_TYPE_NUMBER)) return 0;
  // Upholds the rule that number values are finite; NaN is refused too.
  if (!std::isfinite(value)) {
    record(call, "E_HOST_RESULT", "number must be finite");
    return 0;
  }
  QuorlValue v{};
  v.type = QUORL_TYPE_NUMBER;
  v.payload.number = value;
  set_result(call, v);
  return 1;
}

int quorl_host_return_string(QuorlHostCall *call, const char *bytes, size_t length) {
  if (!may_return(call, QUORL_TYPE_STRING)) return 0;
  // The length and null tests run first, so the UTF-8 scan covers at most 4096 bytes and never a
  // null pointer.
  if (length > QUORL_VALUE_STRING_MAX || (!bytes && length != 0) || !quorl_json_utf8(bytes, length)) {
    record(call, "E_HOST_RESULT", "invalid or oversized UTF-8 string");
    return 0;
  }
  const char *copy = nullptr;
  // No error is recorded yet (checked above), so the workspace may write the call's own text.
  if (!quorl_expression_workspace_copy_string(call->workspace, bytes, length, call->path, &copy,
                                              call->error)) {
    // Sets the flag directly because the copy has already put its message in call->error; going
    // through record would replace it.
    call->failed = 1;
    return 0;
  }
  QuorlValue v{};
  v.type = QUORL_TYPE_STRING;
  v.payload.string = copy;
  v.length = length;
  set_result(call, v);
  return 1;
}

int quorl_host_error(QuorlHostCall *call, const char *code, const char *message) {
  if (!call) return 0;
  // Also works after a successful return, and then turns the call into a failure.
  record(call, code ? code : "E_HOST", message ? message : "host rejected call");
  return 0;
}

int quorl_value_identifier(const char *text, size_t max) {
  if (!text) return 0;
  size_t n = 0;
  // Letting n reach max + 1 is how an overlong name shows: with max 64, a 64-byte name stops at
  // its NUL with n = 64, while a 65-byte one ends at 65 and is refused.
  for (; n <= max && text[n]; n++) {
    char c = text[n];
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return 0;
  }
  return n >= 1 && n <= max;
}
