// Host-function descriptors for the tests that hand a function table to the engine or the
// registry: at most one parameter, "value", and the description "test function".
#pragma once

#include "flow/quorl_value.h"

namespace host_function {

// name taking params (0 or 1) int64 arguments, giving result with effect, run by cb with user
// as its user data.
inline QuorlHostFunction make(const char *name, uint32_t params, uint32_t result, uint32_t effect,
                              QuorlHostCallback cb, void *user = nullptr) {
  QuorlHostFunction f = {};
  f.name = name;
  f.description = "test function";
  f.parameter_count = params;
  if (params) {
    f.parameter_names[0] = "value";
    f.parameter_types[0] = QUORL_TYPE_INT64;
  }
  f.result_type = result;
  f.effect = effect;
  f.callback = cb;
  f.user_data = user;
  return f;
}

// The usual kind: a writer giving a bool.
inline QuorlHostFunction writer(const char *name, uint32_t params, QuorlHostCallback cb, void *user) {
  return make(name, params, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, cb, user);
}

}  // namespace host_function
