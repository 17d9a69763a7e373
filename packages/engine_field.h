// The field family: a flow makes a text component of an instance an editable field
// (`field.bind`), reads and replaces what it holds (`field.value`, `field.set`) and sends typing
// to it (`field.focus`), through the host's callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

constexpr size_t ENGINE_FIELD_FUNCTIONS = 4;      // bind, value, set, focus
constexpr size_t ENGINE_FIELD_COMPONENT_MAX = 64;  // bytes of a component name

// A plain record the host fills and owns. Every callback may be null (the call then fails).
struct EngineField {
  void *user;  // handed first to every callback
  // Makes the component of the instance an editable field with the placeholder; nonzero on success.
  int (*bind)(void *user, int64_t handle, const char *component, const char *placeholder);
  // The field's NUL-terminated text (valid until the next call), or null when it is not a field.
  const char *(*value)(void *user, int64_t handle);
  // Replaces the field's text; nonzero on success.
  int (*set)(void *user, int64_t handle, const char *text);
  // Sends typing to the field (handle 0: nowhere); nonzero on success.
  int (*focus)(void *user, int64_t handle);
};

// Fills out[0..4) with the field descriptors, the record as their user data: 4; 0 when either
// argument is null.
size_t engine_field_functions(EngineField *field, QuorlHostFunction *out);
