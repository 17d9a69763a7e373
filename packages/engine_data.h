// The data family: `data.int`, `data.string`, `data.bool` and `data.number` read one top-level
// member of a JSON object held in an asset, loaded and read afresh on every call (nothing is
// cached). The file must be a strict JSON object within 64 KiB, 4096 values and depth 16.
#pragma once

#include <cstddef>

#include "flow/quorl_value.h"

constexpr size_t ENGINE_DATA_FUNCTIONS = 4;          // int, string, bool, number
constexpr size_t ENGINE_DATA_FILE_MAX = 65536;       // bytes of a data asset

// A plain record the host fills and owns.
struct EngineData {
  void *user;  // handed first to load
  // Reads the asset with the NUL-terminated basename: bytes allocated with malloc (the family
  // frees them) and their count in *length, or null when it is missing.
  char *(*load)(void *user, const char *asset, size_t *length);
};

// Fills out[0..4) with the data descriptors, the record as their user data: 4; 0 when either
// argument is null.
size_t engine_data_functions(EngineData *data, QuorlHostFunction *out);
