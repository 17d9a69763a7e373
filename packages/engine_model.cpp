// The model family: model.show checks its asset and box and hands them to the host's callback.
#include "packages/engine_model.h"

#include <cmath>

#include "packages/engine_asset.h"

namespace {

// Validates a model.show call and passes the asset name, position, size and spin to the host's
// callback. The asset name is checked first, then size and spin, and the first failure decides the
// error, so the host is reached only with arguments that passed. Position and size arrive as
// integers and are converted to double for the callback.
int model_show(QuorlHostCall *call) {
  EngineModel *m = static_cast<EngineModel *>(quorl_host_user_data(call));
  QuorlString asset = quorl_host_arg_string(call, 0);
  int64_t x = quorl_host_arg_int64(call, 1);
  int64_t y = quorl_host_arg_int64(call, 2);
  int64_t size = quorl_host_arg_int64(call, 3);
  double spin = quorl_host_arg_number(call, 4);
  if (!engine_asset_basename(asset.bytes, asset.length)) {
    return quorl_host_error(call, "E_MODEL_ASSET", "Expected a local asset basename");
  }
  // Spin may be zero or negative, but NaN and the infinities stop here.
  if (size <= 0 || !std::isfinite(spin)) {
    return quorl_host_error(call, "E_MODEL_ARGUMENT", "Expected a positive size and a finite spin");
  }
  if (!m->show || !m->show(m->user, asset.bytes, asset.length, static_cast<double>(x), static_cast<double>(y),
                           static_cast<double>(size), spin)) {
    return quorl_host_error(call, "E_MODEL_BACKEND", "The model could not be drawn or the host has no 3D");
  }
  return quorl_host_return_bool(call, 1);
}

const QuorlHostFunction ENTRY = {"model.show", "Draw a 3D model in a box, turning at a rate", 5,
                                 {"asset", "x", "y", "size", "spin"},
                                 {QUORL_TYPE_STRING, QUORL_TYPE_INT64, QUORL_TYPE_INT64, QUORL_TYPE_INT64,
                                  QUORL_TYPE_NUMBER},
                                 QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, model_show};

}  // namespace

size_t engine_model_functions(EngineModel *model, QuorlHostFunction *out) {
  if (!model || !out) return 0;
  // Copy first, then set user_data: the other way round, the copy would overwrite the pointer.
  out[0] = ENTRY;
  out[0].user_data = model;
  return ENGINE_MODEL_FUNCTIONS;
}
