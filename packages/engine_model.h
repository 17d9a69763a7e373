// The model family: `model.show` draws a 3D model asset in a box, turning at a rate, through the
// host's callback.
#pragma once

#include <cstddef>

#include "flow/quorl_value.h"

constexpr size_t ENGINE_MODEL_FUNCTIONS = 1;  // model.show

// A plain record the host fills and owns.
struct EngineModel {
  void *user;  // handed first to show
  // Draws the asset bytes[0..length) in a box at x, y of the given size (above 0), turning at
  // spin (finite); nonzero on success. May be null (the call then fails).
  int (*show)(void *user, const char *bytes, size_t length, double x, double y, double size, double spin);
};

// Fills out[0] with model.show, the record as its user data: 1; 0 when either argument is null.
size_t engine_model_functions(EngineModel *model, QuorlHostFunction *out);
