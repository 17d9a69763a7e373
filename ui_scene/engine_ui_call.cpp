/*
 * Turns a ui.* call's user data and arguments into the scene, instance and text its callback works
 * on; finding the instance depends on the user data being the scene.
 */
#include "ui_scene/engine_ui_call.h"

#include "flow/quorl_value.h"
#include "ui_scene/engine_ui_internal.h"

EngineUi *engine_ui_call_scene(QuorlHostCall *call) {
  return static_cast<EngineUi *>(quorl_host_user_data(call));
}

EngineUiInstance *engine_ui_call_instance(QuorlHostCall *call) {
  return engine_ui_find(engine_ui_call_scene(call), quorl_host_arg_int64(call, 0));
}

const char *engine_ui_call_text(QuorlHostCall *call, size_t index) {
  QuorlString s = quorl_host_arg_string(call, index);
  return s.bytes ? s.bytes : "";
}

int engine_ui_call_unknown(QuorlHostCall *call) {
  return quorl_host_error(call, "E_UI_HANDLE", "unknown or released UI instance");
}
