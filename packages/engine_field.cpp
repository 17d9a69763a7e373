// The field family: each function checks its texts and hands the call to the host's callback.
#include "packages/engine_field.h"

#include <cstring>

#include "flow/engine_functions.h"

namespace {

// Turns the four field calls into callbacks on the host's EngineField record, which each function
// takes from the call's user data. The instance handle is passed on as it came, and the host
// decides whether it names a field. A missing callback and a callback that refuses end in the same
// E_FIELD_BACKEND error. No field state is kept here; the text stays with the host.
constexpr const char *NOT_A_FIELD = "The instance is not a field";

EngineField *context(QuorlHostCall *call) { return static_cast<EngineField *>(quorl_host_user_data(call)); }

// The callbacks take C strings without a length, so an embedded NUL would cut the text short: five
// bytes "ab", NUL, "cd" would arrive as "ab". Testing the length first keeps memchr away from an
// empty string's pointer, which may be null.
bool has_nul(QuorlString s) { return s.length && std::memchr(s.bytes, '\0', s.length); }

int field_bind(QuorlHostCall *call) {
  EngineField *f = context(call);
  int64_t handle = quorl_host_arg_int64(call, 0);
  QuorlString node = quorl_host_arg_string(call, 1);
  QuorlString placeholder = quorl_host_arg_string(call, 2);
  // The component name must be 1 to 64 bytes; the placeholder may be empty and has no length limit
  // here, but a NUL in either gives the same error.
  if (!node.bytes || node.length == 0 || node.length > ENGINE_FIELD_COMPONENT_MAX || has_nul(node) ||
      has_nul(placeholder)) {
    return quorl_host_error(call, "E_FIELD_NODE", "Expected the name of a text component");
  }
  if (!f->bind || !f->bind(f->user, handle, node.bytes, placeholder.bytes ? placeholder.bytes : "")) {
    return quorl_host_error(call, "E_FIELD_BACKEND", "The instance has no such text component, or the host cannot edit it");
  }
  return quorl_host_return_bool(call, 1);
}

int field_value(QuorlHostCall *call) {
  EngineField *f = context(call);
  int64_t handle = quorl_host_arg_int64(call, 0);
  const char *text = f->value ? f->value(f->user, handle) : nullptr;
  if (!text) return quorl_host_error(call, "E_FIELD_BACKEND", NOT_A_FIELD);
  // The host's pointer holds only until the next call, so the text is returned at once and the
  // pointer is not stored.
  return quorl_host_return_string(call, text, std::strlen(text));
}

int field_set(QuorlHostCall *call) {
  EngineField *f = context(call);
  int64_t handle = quorl_host_arg_int64(call, 0);
  QuorlString text = quorl_host_arg_string(call, 1);
  if (has_nul(text)) return quorl_host_error(call, "E_FIELD_TEXT", "Text has an embedded NUL");
  // An empty text is valid and reaches the host as "", which empties the field.
  if (!f->set || !f->set(f->user, handle, text.bytes ? text.bytes : "")) {
    return quorl_host_error(call, "E_FIELD_BACKEND", NOT_A_FIELD);
  }
  return quorl_host_return_bool(call, 1);
}

int field_focus(QuorlHostCall *call) {
  EngineField *f = context(call);
  int64_t handle = quorl_host_arg_int64(call, 0);
  // Handle 0 gets no special case here; it goes to the callback like the others.
  if (!f->focus || !f->focus(f->user, handle)) return quorl_host_error(call, "E_FIELD_BACKEND", NOT_A_FIELD);
  return quorl_host_return_bool(call, 1);
}

const QuorlHostFunction ENTRIES[] = {
    {"field.bind", "Make a text component of an instance an editable field", 3, {"handle", "node", "placeholder"},
     {QUORL_TYPE_INT64, QUORL_TYPE_STRING, QUORL_TYPE_STRING}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, field_bind},
    {"field.value", "What a field holds now", 1, {"handle"}, {QUORL_TYPE_INT64}, QUORL_TYPE_STRING,
     QUORL_EFFECT_READS, field_value},
    {"field.set", "Replace what a field holds", 2, {"handle", "text"}, {QUORL_TYPE_INT64, QUORL_TYPE_STRING},
     QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, field_set},
    {"field.focus", "Send typing to a field; 0 sends it nowhere", 1, {"handle"}, {QUORL_TYPE_INT64}, QUORL_TYPE_BOOL,
     QUORL_EFFECT_WRITES, field_focus},
};
static_assert(sizeof(ENTRIES) / sizeof(ENTRIES[0]) == ENGINE_FIELD_FUNCTIONS, "one entry per function");

}  // namespace

size_t engine_field_functions(EngineField *field, QuorlHostFunction *out) {
  if (!field || !out) return 0;
  return engine_functions_bind(out, ENTRIES, ENGINE_FIELD_FUNCTIONS, field);
}
