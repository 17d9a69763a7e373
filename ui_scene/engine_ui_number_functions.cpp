// The number ui.* host functions: fractional draws, one pose channel at once, part poses and
// sticking against the page's scroll.
#include "ui_scene/engine_ui_number_functions.h"

#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "flow/quorl_value.h"
#include "ui_scene/engine_ui_call.h"
#include "ui_scene/engine_ui_internal.h"

namespace {

// Coordinates are read as numbers rather than integers, and the instance is looked up first so
// that an unknown handle is answered before anything is drawn.
int show_at_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  double x = quorl_host_arg_number(call, 1), y = quorl_host_arg_number(call, 2);
  // The message starts empty so that a failed draw that wrote no text can be told apart and given
  // the general wording below.
  char err[QUORL_MESSAGE_SIZE] = "";
  if (engine_ui_render(engine_ui_call_scene(call), instance, err, x, y))
    return quorl_host_return_bool(call, 1);
  return quorl_host_error(call, "E_UI_RENDER",
                          err[0] ? err : "invalid coordinates or missing transform backend");
}

int transform_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  // Here the result runs the other way from the sibling calls: null means success, and anything
  // else is the error code to report. The code therefore comes from the transform itself, while
  // the other three handlers each use one fixed code.
  const char *code =
      engine_ui_transform_do(engine_ui_call_scene(call), instance, engine_ui_call_text(call, 1),
                             quorl_host_arg_number(call, 2), err);
  return code ? quorl_host_error(call, code, err) : quorl_host_return_bool(call, 1);
}

int part_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  // Argument 1 is the component's name, argument 2 the property and argument 3 the value, in the
  // order of the record below. The value goes in last, after err, so the order differs from the
  // script's.
  if (engine_ui_part(engine_ui_call_scene(call), instance->handle, engine_ui_call_text(call, 1),
                     engine_ui_call_text(call, 2), err, quorl_host_arg_number(call, 3)))
    return quorl_host_return_bool(call, 1);
  return quorl_host_error(call, "E_UI_PART", err);
}

int stick_call(QuorlHostCall *call) {
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  // Takes the handle rather than the instance found above. The two numbers are the scroll range,
  // from before to.
  if (engine_ui_stick(engine_ui_call_scene(call), instance->handle, err,
                      quorl_host_arg_number(call, 1), quorl_host_arg_number(call, 2)))
    return quorl_host_return_bool(call, 1);
  return quorl_host_error(call, "E_UI_STICK", err);
}

// Short names that keep the records below readable. In each record the argument types stand in
// braces, followed by the result type and then the effect, so B is what the handlers return
// through quorl_host_return_bool.
constexpr uint32_t I = QUORL_TYPE_INT64;
constexpr uint32_t S = QUORL_TYPE_STRING;
constexpr uint32_t B = QUORL_TYPE_BOOL;
constexpr uint32_t N = QUORL_TYPE_NUMBER;
constexpr uint32_t W = QUORL_EFFECT_WRITES;

// Each entry is a whole record but for its user data, which the table function fills in.
const QuorlHostFunction NUMBER[ENGINE_UI_NUMBER_FUNCTIONS] = {
    {"ui.show_at", "Draw at fractional Y-down coordinates", 3, {"handle", "x", "y"}, {I, N, N}, B,
     W, show_at_call, nullptr, {}},
    {"ui.transform",
     "Set one property of the instance's pose at once - \"x\" or \"y\" (an offset in points; y "
     "counts upward), \"scaleX\" or \"scaleY\" (a factor; negative mirrors), \"rotation\" "
     "(degrees, clockwise) or \"alpha\" (0..1) - about its middle or its ui.pivot; a motion it is "
     "in is cut off where it was, and named effects keep it",
     3, {"handle", "property", "value"}, {I, S, N}, B, W, transform_call, nullptr, {}},
    {"ui.part",
     "Pose one component of the instance on its own, on top of the instance's pose and without "
     "drawing it again: \"x\"/\"y\" (points, y up), \"rotation\" (degrees clockwise), "
     "\"scaleX\"/\"scaleY\", \"alpha\" (0..1), about \"originX\"/\"originY\" (fractions of its "
     "box from its top left, y down; 0.5 its middle, the default; past 0..1 a hinge outside it). "
     "A watch hand, an iris blade, a lid. Up to 32 of the document's top-level components by name "
     "(a group moves whole); pressed where its document puts it",
     4, {"handle", "name", "property", "value"}, {I, S, S, N}, B, W, part_call, nullptr, {}},
    {"ui.stick",
     "Hold the instance where it is on the window while the page it hangs from (ui.parent to "
     "ui.page()) is scrolled between `from` and `to` points - a chapter's picture beside its text, "
     "a header that rides to its section's end; before `from` and past `to` it moves with the "
     "page. from >= to lets it go; ui.parent lets it go too",
     3, {"handle", "from", "to"}, {I, N, N}, B, W, stick_call, nullptr, {}},
};

}  // namespace

// The caller must provide room for ENGINE_UI_NUMBER_FUNCTIONS records unless it knows that the
// backend draws no transforms.
int engine_ui_number_functions(EngineUi *ui, QuorlHostFunction *out) {
  if (!ui || !out) return 0;
  // A count of 1 binds just the first record, so ui.show_at has to stay at the head of NUMBER. A
  // new function that needs no transforms would have to go next to it and raise this 1, while one
  // that does need them goes at the end and raises the constant in the header.
  const size_t count = ui->backend.transforms ? ENGINE_UI_NUMBER_FUNCTIONS : 1;
  return static_cast<int>(engine_functions_bind(out, NUMBER, count, ui));
}
