// The core ui.* host functions. Each callback reads the scene from the call, finds the instance
// by handle itself and calls the inner operation on the found slot, so that it can report that
// operation's own code with its message.
#include "ui_scene/engine_ui_functions.h"

#include <cstring>

#include "common/quorl_message.h"
#include "ui_scene/engine_ui_call.h"
#include "ui_scene/engine_ui_hit.h"
#include "ui_scene/engine_ui_internal.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_pane.h"

namespace {

// Puts the scene's operations within a flow's reach: each record pairs a name, a description and
// parameter types with a callback and the scene it works on. engine_ui_functions fills records
// 0..12 from four tables matched by position and 13..17 one at a time. When a call arrives, its
// callback reads the arguments by position, runs one scene operation with a message buffer on its
// own stack, and answers a value or a code with that message. The positions a callback reads must
// agree with the parameter order in its record, so the two change together.
constexpr const char *NO_DRAW = "backend draw or coordinates failed";

// true when the inner operation gave no code, else its code with its message.
int answer(QuorlHostCall *call, const char *code, const char *err) {
  // Callers run the operation inside this call's argument list. That works in whatever order the
  // arguments are evaluated, because err is passed as a pointer and its bytes are read only here,
  // after the operation has finished.
  return code ? quorl_host_error(call, code, err) : quorl_host_return_bool(call, 1);
}

// A render can fail without leaving a message, so the buffer must start out empty: its first byte
// decides between the renderer's words and NO_DRAW.
int render_failed(QuorlHostCall *call, const char *err) {
  return quorl_host_error(call, "E_UI_RENDER", err[0] ? err : NO_DRAW);
}

// --- Callbacks -----------------------------------------------------------------------------------

// Draws a document once from a record that is none of the slots: no handle, no parent, not in
// the scene order and never in the drawn list. Everything it came to hold is released before the
// call returns; the backend's drawn call hears handle 0, so what it drew is no instance's.
int document_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  const char *asset = engine_ui_call_text(call, 0);
  double x = static_cast<double>(quorl_host_arg_int64(call, 1));
  double y = static_cast<double>(quorl_host_arg_int64(call, 2));
  EngineUiInstance once;
  // Zero means absent for the fields that matter here: handle 0, parent 0 for unparented, null
  // parts and texts, no size override.
  memset(&once, 0, sizeof once);
  // Seven bytes are the six letters and the NUL.
  memcpy(once.state, "normal", 7);
  // Must follow the memset, which would otherwise leave the node with scale 0 and alpha 0.
  ynk_node_init(&once.transform);
  // The name is the part after the last slash: "cards/menu.json" becomes "menu.json", and an asset
  // without a slash is used whole.
  const char *base = strrchr(asset, '/');
  base = base ? base + 1 : asset;
  // Asking for at most 63 bytes keeps the 64th free for the NUL written below.
  size_t n = quorl_utf8_cut(base, strlen(base), ENGINE_UI_NAME - 1);
  memcpy(once.name, base, n);
  once.name[n] = 0;
  char err[QUORL_MESSAGE_SIZE] = "";
  once.document = engine_ui_load_document(ui, asset, nullptr, err);
  // Nothing has been acquired yet when the document is null, so this return needs no clearing.
  if (!once.document)
    return quorl_host_error(call, "E_UI_LOAD", err[0] ? err : "document unavailable");
  once.document_length = strlen(once.document);
  // Loading shares this buffer. Emptying it keeps anything loading wrote from being reported as
  // the reason a later render failed.
  err[0] = 0;
  int drawn = engine_ui_render(ui, &once, err, x, y);
  // Runs on success and failure alike, before either answer, because the record dies with this
  // stack frame and would take the only pointers to its document and parts with it. The message
  // lives in err, not in the record, so it survives the clearing.
  engine_ui_clear_instance(ui, &once);
  return drawn ? quorl_host_return_bool(call, 1) : render_failed(call, err);
}

// Answers the new handle instead of true, which is why record 1 alone among the looped ones is
// declared with an integer result. The null stands in the text parameter: only an asset name is
// given.
int load_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  const char *asset = engine_ui_call_text(call, 0);
  char err[QUORL_MESSAGE_SIZE] = "";
  EngineUiHandle handle = 0;
  if (const char *code = engine_ui_load_do(ui, asset, nullptr, &handle, err))
    return quorl_host_error(call, code, err);
  return quorl_host_return_int64(call, handle);
}

// The inner operation expects a slot that was already found, so a null instance has to be answered
// before it is called. The other callbacks that hand over an instance keep the same order.
int state_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  const char *state = engine_ui_call_text(call, 1);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  return answer(call, engine_ui_state_do(ui, instance, state, err), err);
}

// Width and height stay 64 bits wide up to the operation that checks their range. Narrowed to 32
// bits here, 4294967297 would turn into 1 and pass as a valid size.
int size_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  int64_t width = quorl_host_arg_int64(call, 1), height = quorl_host_arg_int64(call, 2);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  return answer(call, engine_ui_size_do(ui, instance, width, height, err), err);
}

// Draws at the given point through engine_ui_render, not through the placed draw. The renderer
// answers 1 or 0 instead of a code, so the failure goes through render_failed and not answer.
int show_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  double x = static_cast<double>(quorl_host_arg_int64(call, 1));
  double y = static_cast<double>(quorl_host_arg_int64(call, 2));
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_render(ui, instance, err, x, y)) return render_failed(call, err);
  return quorl_host_return_bool(call, 1);
}

int release_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  // A running motion ends inside this call and its callback runs last, so the instance pointer
  // must not be used afterwards.
  engine_ui_release_do(ui, instance);
  return quorl_host_return_bool(call, 1);
}

// Hands the point to the scene order and draws nothing itself; show_placed_call and show_nth_call
// are the ones that draw an instance where it was placed.
int place_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  double x = static_cast<double>(quorl_host_arg_int64(call, 1));
  double y = static_cast<double>(quorl_host_arg_int64(call, 2));
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  return answer(call, engine_ui_place_do(ui, instance, err, x, y), err);
}

int raise_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  return answer(call, engine_ui_raise_do(ui, instance, err), err);
}

int show_nth_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  int64_t index = quorl_host_arg_int64(call, 0);
  // Past either end the answer is false, not an error, so a flow can count up from 0 until it
  // hears false. With three instances in the order, 0, 1 and 2 draw and 3 ends the loop. The test
  // also has to come before the index is used on the array.
  if (index < 0 || index >= ui->order_count) return quorl_host_return_bool(call, 0);
  char err[QUORL_MESSAGE_SIZE] = "";
  // The order holds slot indexes, not handles: order[0] == 5 means slots[5]. A failed draw is an
  // error, which keeps it distinct from the false that ends the loop.
  return answer(call, engine_ui_show_placed_do(ui, &ui->slots[ui->order[index]], err), err);
}

// Always edits (no remembered-text shortcut), then drops the component's translation key.
int text_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  const char *name = engine_ui_call_text(call, 1);
  const char *value = engine_ui_call_text(call, 2);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  // A refused edit returns here with the translation key still in place, so the component goes on
  // following its translation.
  if (const char *code = engine_ui_edit_do(ui, instance, name, value, -1, 0, 0, 0, 0, err))
    return quorl_host_error(call, code, err);
  // Text keys are applied again before a draw when the instance is localised; a key left behind
  // could then replace the words just set.
  engine_ui_unkey(instance, name);
  return quorl_host_return_bool(call, 1);
}

// Only the child is looked up here. The parent goes on as a raw handle because 0 is a valid value,
// meaning hang from nothing, and a lookup at this point could not tell it from an unknown handle.
int parent_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  EngineUiHandle parent = quorl_host_arg_int64(call, 1);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  return answer(call, engine_ui_parent_do(ui, instance, parent, err), err);
}

// Shares its operation with show_nth_call but picks the instance by handle, so the drawing order
// is the order of the calls.
int show_placed_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiInstance *instance = engine_ui_call_instance(call);
  if (!instance) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  return answer(call, engine_ui_show_placed_do(ui, instance, err), err);
}

int ghost_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  int on = quorl_host_arg_bool(call, 1);
  // engine_ui_ghost looks the handle up itself and gives 0 only when that fails, so 0 can be
  // answered as an unknown handle.
  if (!engine_ui_ghost(ui, handle, on)) return engine_ui_call_unknown(call);
  return quorl_host_return_bool(call, 1);
}

int motion_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  // "off" is also the answer for a mode value that is neither full nor reduce.
  const char *mode = "off";
  if (ui->motion_mode == ENGINE_UI_MOTION_FULL) mode = "full";
  if (ui->motion_mode == ENGINE_UI_MOTION_REDUCE) mode = "reduce";
  return quorl_host_return_string(call, mode, strlen(mode));
}

// An unknown handle and a refused box both answer E_UI_CLIP.
int clip_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  // These are read as numbers, so a box may begin at 10.5, while ui.place and ui.show take whole
  // integers.
  double x = quorl_host_arg_number(call, 1), y = quorl_host_arg_number(call, 2);
  double width = quorl_host_arg_number(call, 3), height = quorl_host_arg_number(call, 4);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_clip(ui, handle, 1, err, x, y, width, height))
    return quorl_host_error(call, "E_UI_CLIP", err);
  return quorl_host_return_bool(call, 1);
}

// Goes through the same operation as clip_call with the switch at 0, so an unknown handle answers
// E_UI_CLIP here too.
int unclip_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_clip(ui, quorl_host_arg_int64(call, 0), 0, err, 0, 0, 0, 0))
    return quorl_host_error(call, "E_UI_CLIP", err);
  return quorl_host_return_bool(call, 1);
}

// An unknown handle and a refused point both answer E_UI_PIVOT.
int pivot_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  double x = quorl_host_arg_number(call, 1), y = quorl_host_arg_number(call, 2);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_pivot(ui, handle, err, x, y)) return quorl_host_error(call, "E_UI_PIVOT", err);
  return quorl_host_return_bool(call, 1);
}

int blend_call(QuorlHostCall *call) {
  EngineUi *ui = engine_ui_call_scene(call);
  EngineUiHandle handle = quorl_host_arg_int64(call, 0);
  const char *mode = engine_ui_call_text(call, 1);
  // The instance itself is not used. Looking it up first gives an unknown handle its own error and
  // leaves E_UI_BLEND for what engine_ui_blend refuses.
  if (!engine_ui_call_instance(call)) return engine_ui_call_unknown(call);
  char err[QUORL_MESSAGE_SIZE] = "";
  if (!engine_ui_blend(ui, handle, mode, err)) return quorl_host_error(call, "E_UI_BLEND", err);
  return quorl_host_return_bool(call, 1);
}

// --- The table -----------------------------------------------------------------------------------

constexpr int LOOPED = 13;  // records 0..12 come from the tables below

// Index i means the same function in all four tables: 8 is "ui.show_nth" here and show_nth_call in
// CALLBACKS. A new row needs LOOPED, the fixed indexes from 13 on and ENGINE_UI_FUNCTIONS raised
// with it.
const char *const NAMES[LOOPED] = {
    "ui.document", "ui.load",        "ui.state", "ui.size",     "ui.show",
    "ui.release",  "ui.place",       "ui.raise", "ui.show_nth", "ui.text",
    "ui.parent",   "ui.show_placed", "ui.ghost",
};

// Neighbouring literals join into one string, so the commas decide where an entry ends. A lost
// comma would still compile: it would merge two descriptions, shift the later ones up and leave
// the last null.
const char *const DESCRIPTIONS[LOOPED] = {
    "Draw a document at x,y this frame without keeping it: a picture that never changes",
    "Open a document as an instance, not yet shown; its handle",
    "Switch the instance to one of its document's states (\"normal\", or one a component "
    "declares)",
    "Lay the instance out at width x height (1..4096); 0,0 gives it its document's size again",
    "Draw the instance at x,y this frame (from draw)",
    "Let the instance go; what hangs from it is let go of, not released",
    "Put the instance in the scene at x,y (a child's x,y from its parent): where show_placed "
    "draws it and presses find it. The scene is drawn in the order instances were first placed, "
    "the first at the back; ui.raise brings one forward",
    "Bring the instance over the others in the scene's order - the order ui.show_nth draws in - "
    "with everything that hangs from it, their order kept; ui.show_placed draws in the order "
    "draw() calls it",
    "Draw the scene's index-th instance where it is placed; false past the last (the whole scene "
    "in order)",
    "Set the words of the instance's text component `name` (not empty); its textKey no longer "
    "speaks for it",
    "Hang the instance from another (0: from nothing), where it looks kept; it then moves, raises "
    "and goes with it",
    "Draw the instance where ui.place put it, this frame (from draw): over what draw() showed "
    "before it and pressed before it - call it in back-to-front order, or loop ui.show_nth for "
    "the scene's order (ui.raise)",
    "Make the instance a ghost (true): drawn and never pressed or hovered, so what lies under it "
    "hears the pointer - a label or a pill floating over a card; false makes it pressable again",
};

// Holds at most three parameters, enough for the looped records; ui.clip with its five would not
// fit. Entries from count onwards are null and 0 and are not read.
struct Parameters {
  uint32_t count;
  const char *names[3];
  uint32_t types[3];
};

constexpr uint32_t B = QUORL_TYPE_BOOL, I = QUORL_TYPE_INT64, S = QUORL_TYPE_STRING;

// A parameter's place in its row is the argument number its callback reads. For ui.text, handle is
// 0, name 1 and value 2, just as text_call fetches them.
const Parameters PARAMETERS[LOOPED] = {
    {3, {"asset", "x", "y"}, {S, I, I}},
    {1, {"asset"}, {S}},
    {2, {"handle", "state"}, {I, S}},
    {3, {"handle", "width", "height"}, {I, I, I}},
    {3, {"handle", "x", "y"}, {I, I, I}},
    {1, {"handle"}, {I}},
    {3, {"handle", "x", "y"}, {I, I, I}},
    {1, {"handle"}, {I}},
    {1, {"index"}, {I}},
    {3, {"handle", "name", "value"}, {I, S, S}},
    {2, {"handle", "parent"}, {I, I}},
    {1, {"handle"}, {I}},
    {2, {"handle", "on"}, {I, B}},
};

// All entries have the same type, so the compiler cannot notice two that are swapped; only the
// position ties a callback to its name.
const QuorlHostCallback CALLBACKS[LOOPED] = {
    document_call, load_call,        state_call, size_call,     show_call,
    release_call,  place_call,       raise_call, show_nth_call, text_call,
    parent_call,   show_placed_call, ghost_call,
};

QuorlHostFunction record(EngineUi *ui, const char *name, const char *description, uint32_t result,
                         uint32_t effect, QuorlHostCallback callback) {
  // Zeroing matters beyond tidiness: parameter() appends at parameter_count and relies on it
  // starting at 0.
  QuorlHostFunction f = {};
  f.name = name;
  f.description = description;
  f.result_type = result;
  f.effect = effect;
  f.callback = callback;
  // The record carries the bare scene pointer, so the scene must outlive every use of the record.
  f.user_data = ui;
  return f;
}

// Adds one parameter of a record filled one by one.
void parameter(QuorlHostFunction *f, const char *name, uint32_t type) {
  f->parameter_names[f->parameter_count] = name;
  f->parameter_types[f->parameter_count] = type;
  // The count doubles as the next free index, so it moves only after both arrays are written.
  f->parameter_count++;
}

}  // namespace

// The array size in the signature is not enforced by the language; the caller must really provide
// room for all the records.
int engine_ui_functions(EngineUi *ui, QuorlHostFunction out[ENGINE_UI_FUNCTIONS]) {
  if (!ui || !out) return 0;
  for (int i = 0; i < LOOPED; i++) {
    // Index 1 is ui.load, whose result is a handle; the other looped records answer true or false.
    // Moving ui.load within the tables means changing this test as well.
    out[i] = record(ui, NAMES[i], DESCRIPTIONS[i], i == 1 ? QUORL_TYPE_INT64 : QUORL_TYPE_BOOL,
                    QUORL_EFFECT_WRITES, CALLBACKS[i]);
    for (uint32_t p = 0; p < PARAMETERS[i].count; p++)
      parameter(&out[i], PARAMETERS[i].names[p], PARAMETERS[i].types[p]);
  }
  // Takes no parameters, and is the one record declared as reading rather than writing.
  out[13] = record(ui, "ui.motion",
                   "The motion setting: \"full\", \"reduce\" (the person asked for less: leave "
                   "out parallax, pointer pull and count-ups; the engine's effects already "
                   "shorten) or \"off\" (headless, a preview: everything lands at once)",
                   QUORL_TYPE_STRING, QUORL_EFFECT_READS, motion_call);
  out[14] = record(ui, "ui.clip",
                   "Show the instance only inside a box - x, y, width, height in the coordinates "
                   "it is placed in (its parent's when it has one, so the box moves with the "
                   "parent) - and press it only there: a picture zooming inside its card's frame, "
                   "a section's background stopping at the next section. Lifted by ui.unclip",
                   QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, clip_call);
  // The order of these calls sets the argument numbers: handle becomes 0 and height 4, as
  // clip_call reads them.
  parameter(&out[14], "handle", QUORL_TYPE_INT64);
  parameter(&out[14], "x", QUORL_TYPE_NUMBER);
  parameter(&out[14], "y", QUORL_TYPE_NUMBER);
  parameter(&out[14], "width", QUORL_TYPE_NUMBER);
  parameter(&out[14], "height", QUORL_TYPE_NUMBER);
  out[15] = record(ui, "ui.unclip", "Show and press the whole instance again (ui.clip lifted)",
                   QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, unclip_call);
  parameter(&out[15], "handle", QUORL_TYPE_INT64);
  out[16] = record(ui, "ui.pivot",
                   "Turn and scale the instance about x, y - points from its own top left corner "
                   "- instead of its middle: a tonearm on its spindle, a hand on its dial, a card "
                   "tipping from its corner (ui.transform rotation and scale, motions and effects "
                   "alike)",
                   QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, pivot_call);
  parameter(&out[16], "handle", QUORL_TYPE_INT64);
  parameter(&out[16], "x", QUORL_TYPE_NUMBER);
  parameter(&out[16], "y", QUORL_TYPE_NUMBER);
  out[17] = record(ui, "ui.blend",
                   "How the instance's colour meets what lies under it: \"normal\", \"multiply\" "
                   "(overprinted ink, darker where both are), \"screen\" (lighter where both are) "
                   "or \"add\" (light added - a beam, a glow)",
                   QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, blend_call);
  parameter(&out[17], "handle", QUORL_TYPE_INT64);
  parameter(&out[17], "mode", QUORL_TYPE_STRING);
  return ENGINE_UI_FUNCTIONS;
}
