// The host-function descriptor the flow fuzz targets compile against: no parameters, the
// description "fuzz", the rest zero.
#pragma once

#include <cstring>

#include "flow/quorl_value.h"

inline QuorlHostFunction fuzz_function(const char *name, uint32_t result, uint32_t effect, QuorlHostCallback cb) {
  QuorlHostFunction f;
  std::memset(&f, 0, sizeof f);
  f.name = name;
  f.description = "fuzz";
  f.result_type = result;
  f.effect = effect;
  f.callback = cb;
  return f;
}
