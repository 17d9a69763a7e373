// The script run: the script's motion and clock settings at start-up, then, at the first frame,
// every press played against the packages and the UI host in fixed 1/60 s steps with frames drawn
// offscreen, and the report of what the package did with a PNG of the last frame.
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "documents/quorl_ui_document_json.h"
#include "examples/ui_app/ui_app.h"
#include "examples/ui_app/ui_app_internal.h"
#include "examples/ui_app/ui_app_script.h"
#include "packages/engine_ui_packages.h"
#include "packages/engine_ui_packages_app.h"
#include "packages/engine_ui_packages_input.h"
#include "packages/engine_ui_packages_page.h"
#include "platform/files/quorl_png.h"
#include "platform/linux/quorl_host.h"
#include "platform/paint/quorl_paint.h"
#include "platform/quorl_input.h"
#include "ui_host/engine_ui_host.h"
#include "ui_host/engine_ui_host_fields.h"
#include "ui_host/engine_ui_host_pinned.h"
#include "ui_host/engine_ui_host_pointer.h"
#include "ui_host/engine_ui_host_route.h"
#include "ui_scene/engine_ui_links.h"
#include "ui_scene/engine_ui_motion.h"
#include "ui_scene/engine_ui_order.h"

namespace {

// Plays a script without real time: nothing moves on except through step and settle, so the run
// does not depend on how fast the machine is. script_motion prepares the scene during start-up,
// and run_script later does all the rest in one call. For every press it makes a report object,
// lets play_press fill it, then updates and draws, because the next press may look up components
// by where they were drawn. Refusals gather in the report's "errors" array, and a single entry
// there fails the run. Every way out of run_script goes through finish.
constexpr double kStep = 1.0 / 60.0;  // every step of a script run
const char *const kPressShapes =
    "a press is {x,y}, {name[,nth]}, {event}, {key}, {wheel[,x,y]}, {hover:[x,y] or a name}, {drag,to[,steps]}, "
    "{type}, {command} or {frames}";
const char *const kDragShape = "a drag is {drag: a name or [x, y], to: a name or [x, y]} on drawn components";

// What one run draws into and with.
struct Run {
  // The scene belongs to the UI host and the errors array to the report, so Run owns nothing and
  // is passed by reference.
  EngineUi *scene;
  cJSON *errors;
  double width, height, scale;  // the view in points and its pixels per point
};

void add_error(cJSON *errors, const char *text) { cJSON_AddItemToArray(errors, cJSON_CreateString(text)); }

// One 1/60 s step: the scene's motion when the script steps it, then the packages' update.
int step(const Run &run, char *err) {
  // The scene's motion goes first, so the packages' update sees it already moved on. The tick is
  // left out when motion is off or was not held by script_motion.
  if (app.motion_stepped) engine_ui_tick(run.scene, kStep);
  return engine_ui_packages_update(app.packages, err, kStep);
}

int frame(const Run &run, char *err) {
  return engine_ui_host_frame(app.ui_host, backdrop, err, run.width, run.height, run.scale);
}

// Updates by 0 s and draws a frame, each refusal added to the errors.
void settle(const Run &run, int update) {
  char err[QUORL_MESSAGE_SIZE] = "";
  if (update && !engine_ui_packages_update(app.packages, err, 0)) add_error(run.errors, err);
  // Emptied between the two calls, so a refused update does not lend its text to a refused frame.
  err[0] = '\0';
  if (!frame(run, err)) add_error(run.errors, err);
}

// A named point or an [x, y] of a press, or 0 with the press's error written.
int named_point(const Run &run, const char *name, int nth, double point[2], cJSON *pr) {
  if (engine_ui_named_point_nth(run.scene, name, nth, &point[0], &point[1], run.width, run.height)) return 1;
  // nth counts from 0, so a miss above 0 may just mean too few components of that name and gets a
  // text of its own.
  cJSON_AddStringToObject(pr, "error", nth > 0 ? "fewer than nth drawn components on the canvas have that name"
                                               : "no drawn component has that name");
  return 0;
}

const char *last_event() { return engine_ui_packages_last_event(app.packages); }

void add_box(cJSON *object, const char *key, double x, double y, double width, double height) {
  cJSON *box = cJSON_AddObjectToObject(object, key);
  cJSON_AddNumberToObject(box, "x", x);
  cJSON_AddNumberToObject(box, "y", y);
  cJSON_AddNumberToObject(box, "width", width);
  cJSON_AddNumberToObject(box, "height", height);
}

// A cJSON number is a double, which is exact for whole numbers up to 2^53 only: 9007199254740993
// would come out as 9007199254740992. The digits are therefore written as raw JSON.
void add_int(cJSON *object, const char *key, long long value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%lld", value);
  cJSON_AddRawToObject(object, key, digits);
}

// Plays one press into pr; 0 when it ended early (no frame follows).
int play_press(const Run &run, const cJSON *press, cJSON *pr) {
  char err[QUORL_MESSAGE_SIZE] = "";
  const UiAppPressKind kind = ui_app_press_kind(press);
  switch (kind) {
    case UI_APP_PRESS_FRAMES: {
      const int n = ui_app_press_frames(press);
      cJSON_AddNumberToObject(pr, "frames", n);
      for (int k = 0; k < n; k++) {
        if (!step(run, err)) {
          cJSON_AddStringToObject(pr, "error", err);
          break;
        }
        // The last frame is left to the settle that follows the press: with n = 3 this loop makes
        // three steps and two frames, and settle draws the third.
        if (k + 1 < n && !frame(run, err)) {
          add_error(run.errors, err);
          break;
        }
      }
      return 1;
    }
    case UI_APP_PRESS_TYPE:
    case UI_APP_PRESS_COMMAND: {
      const int typing = kind == UI_APP_PRESS_TYPE;
      const char *text = quorl_ui_str(press, typing ? "type" : "command");
      cJSON_AddStringToObject(pr, typing ? "type" : "command", text);
      const EngineUiHandle field = engine_ui_host_focused(app.ui_host);
      add_int(pr, "field", field);
      if (!field) {
        cJSON_AddStringToObject(pr, "error", "no field has the keys: press it, or ui.focus it, first");
        return 0;
      }
      // Emptied first, because the changed and command callbacks keep the first error they see;
      // what is found there afterwards belongs to this press.
      app.field_error[0] = '\0';
      // The text takes the window's own input path and comes back through those callbacks, which
      // is why there is no return value to test here.
      const QuorlInputSink sink = engine_ui_host_input_sink(app.ui_host);
      QuorlInput *input = quorl_host_window_input(app.host, app.window, &sink);
      if (typing) {
        quorl_input_deliver_commit(input, text, std::strlen(text));
      } else {
        quorl_input_deliver_command(input, text);
      }
      cJSON_AddStringToObject(pr, "raised", last_event());
      if (app.field_error[0]) cJSON_AddStringToObject(pr, "error", app.field_error);
      return 1;
    }
    case UI_APP_PRESS_EVENT: {
      const char *name = quorl_ui_str(press, "event");
      cJSON_AddStringToObject(pr, "event", name);
      if (!engine_ui_package_event(app.packages, app.layer, name, err)) cJSON_AddStringToObject(pr, "error", err);
      return 1;
    }
    case UI_APP_PRESS_KEY: {
      const char *key = quorl_ui_str(press, "key");
      const char *mods = quorl_ui_str(press, "mods");
      cJSON_AddStringToObject(pr, "key", key);
      if (mods) cJSON_AddStringToObject(pr, "mods", mods);
      int taken = 0;
      if (!engine_ui_packages_key(app.packages, ui_app_key_name(key), static_cast<int>(ui_app_mods(mods)), &taken,
                                  err)) {
        cJSON_AddStringToObject(pr, "error", err);
      }
      cJSON_AddBoolToObject(pr, "taken", taken);
      return 1;
    }
    case UI_APP_PRESS_HOVER: {
      const cJSON *hover = cJSON_GetObjectItemCaseSensitive(press, "hover");
      // A deep copy, as the script and the report are deleted separately.
      cJSON_AddItemToObject(pr, "hover", cJSON_Duplicate(hover, 1));
      double at[2];
      if (cJSON_IsString(hover)) {
        // named_point has already written the error, so this branch adds none.
        if (!named_point(run, hover->valuestring, ui_app_press_nth(press), at, pr)) return 0;
      } else if (!script_point(run.scene, hover, 0, at, run.width, run.height)) {
        cJSON_AddStringToObject(pr, "error", kPressShapes);
        return 0;
      }
      if (!engine_ui_packages_hover(app.packages, err, at[0], at[1])) cJSON_AddStringToObject(pr, "error", err);
      cJSON_AddStringToObject(pr, "raised", last_event());
      return 1;
    }
    case UI_APP_PRESS_DRAG: {
      const cJSON *from = cJSON_GetObjectItemCaseSensitive(press, "drag");
      const cJSON *to = cJSON_GetObjectItemCaseSensitive(press, "to");
      cJSON_AddItemToObject(pr, "drag", cJSON_Duplicate(from, 1));
      if (to) cJSON_AddItemToObject(pr, "to", cJSON_Duplicate(to, 1));
      double start[2], end[2];
      // Both ends are resolved before the first event is sent, so a drag with a bad target does
      // not press anything. nth applies to the start alone; the end takes the topmost component of
      // its name.
      if (!script_point(run.scene, from, ui_app_press_nth(press), start, run.width, run.height) ||
          !script_point(run.scene, to, 0, end, run.width, run.height)) {
        cJSON_AddStringToObject(pr, "error", kDragShape);
        return 0;
      }
      const int n = ui_app_drag_steps(press);
      int taken = 0;
      ui_app_pointer(ENGINE_UI_PRESS, start, &taken, err);
      // err doubles as the stop flag: after the first refusal, from a pointer event or a step, no
      // further event is sent and that text becomes the press's error. Each drag event is followed
      // by one step, so n = 6 takes 6/60 = 0.1 s of script time.
      for (int i = 1; i <= n && !err[0]; i++) {
        double at[2];
        ui_app_drag_at(start, end, i, n, at);
        ui_app_pointer(ENGINE_UI_DRAG, at, nullptr, err);
        if (!err[0]) step(run, err);
      }
      if (!err[0]) ui_app_pointer(ENGINE_UI_RELEASE, end, nullptr, err);
      if (err[0]) cJSON_AddStringToObject(pr, "error", err);
      // The answer to the initial press; the drag events and the release do not report theirs.
      cJSON_AddBoolToObject(pr, "taken", taken);
      cJSON_AddStringToObject(pr, "raised", last_event());
      return 1;
    }
    case UI_APP_PRESS_WHEEL: {
      const double amount = number(press, "wheel", 0);
      cJSON_AddNumberToObject(pr, "wheel", amount);
      int taken = 0;
      // Without x and y the wheel turns at the middle of the view, at (400, 300) for 800 x 600.
      if (!engine_ui_packages_wheel(app.packages, &taken, err, number(press, "x", run.width / 2),
                                    number(press, "y", run.height / 2), amount)) {
        cJSON_AddStringToObject(pr, "error", err);
      }
      cJSON_AddBoolToObject(pr, "taken", taken);
      return 1;
    }
    case UI_APP_PRESS_POINT:
      break;
  }
  // NAN marks a coordinate that is missing or no number, and the finite test below then refuses
  // the press. A name overwrites both values.
  double at[2] = {number(press, "x", NAN), number(press, "y", NAN)};
  if (const char *name = quorl_ui_str(press, "name")) {
    const int nth = ui_app_press_nth(press);
    cJSON_AddStringToObject(pr, "name", name);
    if (nth) cJSON_AddNumberToObject(pr, "nth", nth);
    if (!named_point(run, name, nth, at, pr)) return 0;
  }
  if (!std::isfinite(at[0]) || !std::isfinite(at[1])) {
    cJSON_AddStringToObject(pr, "error", kPressShapes);
    return 0;
  }
  cJSON_AddNumberToObject(pr, "x", at[0]);
  cJSON_AddNumberToObject(pr, "y", at[1]);
  int taken = 0;
  // The links hear each phase before the packages and the UI host do, on the press as well as on
  // the release.
  engine_ui_host_link_press(app.ui_host, ENGINE_UI_PRESS, at[0], at[1]);
  ui_app_pointer(ENGINE_UI_PRESS, at, &taken, err);
  engine_ui_host_link_press(app.ui_host, ENGINE_UI_RELEASE, at[0], at[1]);
  // Sent even when the press was refused. ui_app_pointer keeps the first message, so err still
  // holds the press's refusal if both fail.
  ui_app_pointer(ENGINE_UI_RELEASE, at, nullptr, err);
  if (err[0]) cJSON_AddStringToObject(pr, "error", err);
  cJSON_AddBoolToObject(pr, "taken", taken);
  // The last event may stem from an earlier press, so it is named only when the packages took this
  // one.
  cJSON_AddStringToObject(pr, "raised", taken ? last_event() : "");
  return 1;
}

// The heard log of one press, when it heard two or more.
void add_heard(cJSON *pr) {
  // Filled in by the counting loop, so the second pass needs no place for it.
  int beyond = 0;
  size_t count = 0;
  while (engine_ui_packages_heard(app.packages, count, &beyond)) count++;
  // With fewer than two entries there is no order to show, and the key is left out.
  if (count < 2) return;
  cJSON *heard = cJSON_AddArrayToObject(pr, "heard");
  for (size_t i = 0; i < count; i++) {
    cJSON_AddItemToArray(heard, cJSON_CreateString(engine_ui_packages_heard(app.packages, i, nullptr)));
  }
  if (beyond) cJSON_AddNumberToObject(pr, "heard_more", beyond);
}

// Every state variable of a layer with its value.
void add_state(cJSON *object, int64_t layer) {
  cJSON *state = cJSON_AddObjectToObject(object, "state");
  char name[65];
  // The index runs until the packages have no further variable, so no count is needed beforehand.
  for (size_t i = 0; engine_ui_package_state(app.packages, layer, i, name); i++) {
    QuorlValue value = {};
    char err[QUORL_MESSAGE_SIZE] = "";
    // A variable that cannot be read is passed on with type 0 and its message is dropped, so one
    // bad read does not cut the list short.
    if (!engine_ui_package_read(app.packages, layer, name, &value, err)) value.type = 0;
    add_value(state, name, &value);
  }
}

void add_layers(cJSON *report) {
  cJSON *layers = cJSON_AddArrayToObject(report, "layers");
  const size_t count = engine_ui_packages_count(app.packages);
  for (size_t i = 0; i < count; i++) {
    const int64_t id = engine_ui_packages_nth(app.packages, i);
    // The layer from the command line has its state at the top of the report already.
    if (id == app.layer) continue;
    cJSON *layer = cJSON_CreateObject();
    cJSON_AddItemToArray(layers, layer);
    add_int(layer, "layer", id);
    const char *manifest = engine_ui_package_manifest(app.packages, id);
    cJSON_AddStringToObject(layer, "manifest", manifest ? manifest : "");
    double box[4];
    int hidden = 0;
    // A layer for which no window is found has neither "window" nor "hidden" in its entry.
    if (engine_ui_package_window(app.packages, id, box, &hidden)) {
      add_box(layer, "window", box[0], box[1], box[2], box[3]);
      cJSON_AddBoolToObject(layer, "hidden", hidden);
    }
    add_state(layer, id);
  }
}

void add_bindings(const Run &run, cJSON *report) {
  cJSON *bindings = cJSON_AddArrayToObject(report, "bindings");
  char state[65], event[51], component[64];
  int64_t handle = 0;
  for (size_t i = 0; engine_ui_package_binding(app.packages, app.layer, i, state, event, &handle); i++) {
    // An empty component means the binding names none; it is still listed, but the lookup of its
    // box is skipped.
    if (!engine_ui_package_binding_component(app.packages, app.layer, i, component)) component[0] = '\0';
    cJSON *b = cJSON_CreateObject();
    cJSON_AddItemToArray(bindings, b);
    cJSON_AddStringToObject(b, "state", state);
    cJSON_AddStringToObject(b, "event", event);
    cJSON_AddStringToObject(b, "component", component);
    add_int(b, "handle", handle);
    double x, y, w, h;
    // "bounds" is the whole instance behind the handle and "box" the named component in it; either
    // is missing when the scene cannot give it.
    if (engine_ui_bounds(run.scene, handle, &x, &y, &w, &h)) add_box(b, "bounds", x, y, w, h);
    if (component[0] && engine_ui_name_box(run.scene, handle, component, &x, &y, &w, &h)) add_box(b, "box", x, y, w, h);
  }
}

// The frame as a straight-colour PNG; the failure's text, or null when written.
const char *write_png(QuorlPaint *painter, uint32_t target, uint8_t *pixels, int width, int height,
                      const char *path, char *err) {
  // Returns either a fixed text or err itself, so the caller must use the result while its err
  // buffer is alive.
  if (!painter->api->read(painter, target, 0, 0, width, height, 0, 0, pixels)) {
    return "the frame could not be read back";
  }
  // Changes the pixels in place, so the buffer no longer holds the frame as it was read.
  ui_app_straight(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
  if (!quorl_png_write_rgba(path, pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 4, err)) {
    return err;
  }
  return nullptr;
}

// settings is null when the script could not be parsed, and the report's path is then passed on as
// null. Takes over the report and deletes it, along with the errors array inside it, so run must
// not be used afterwards.
void finish(cJSON *report, const UiAppScriptSettings *settings) {
  if (!ui_app_report_write(report, settings && settings->has_report ? settings->report : nullptr)) {
    std::fprintf(stderr, "[ui_app] the report could not be written\n");
    app.failed = 1;
  }
  cJSON_Delete(report);
  // Set on the early exits as well; whether the run passed is for app.failed to say.
  app.done = 1;
  quorl_host_window_close(app.host, app.window);
}

}  // namespace

int ui_app_pointer(int phase, const double at[2], int *taken, char *err) {
  // The message has its own buffer, so a refusal does not overwrite an earlier one that err
  // already holds.
  char message[QUORL_MESSAGE_SIZE] = "";
  int took = 0;
  const int accepted =
      engine_ui_packages_pointer(app.packages, phase, &took, message, at[0], at[1]);
  if (!accepted && !err[0]) quorl_message_plain(err, QUORL_MESSAGE_SIZE, "%s", message);
  // The test is for taken, not for accepted, so a refused event that nobody took still reaches the
  // UI host.
  if (!took) engine_ui_host_pointer(app.ui_host, phase, at[0], at[1]);
  if (taken) *taken = took;
  return accepted;
}

int script_point(EngineUi *scene, const cJSON *value, int nth, double point[2], double view_width,
                 double view_height) {
  if (cJSON_IsString(value)) {
    return engine_ui_named_point_nth(scene, value->valuestring, nth, &point[0], &point[1], view_width,
                                     view_height) != 0;
  }
  // nth has no meaning for coordinates and is ignored here. Both numbers are tested before either
  // is stored, so a bad array leaves point as it was.
  if (!cJSON_IsArray(value) || cJSON_GetArraySize(value) != 2) return 0;
  const cJSON *x = cJSON_GetArrayItem(value, 0), *y = cJSON_GetArrayItem(value, 1);
  if (!cJSON_IsNumber(x) || !cJSON_IsNumber(y) || !std::isfinite(x->valuedouble) || !std::isfinite(y->valuedouble)) {
    return 0;
  }
  point[0] = x->valuedouble;
  point[1] = y->valuedouble;
  return 1;
}

void script_motion(EngineUi *scene) {
  const cJSON *script = app.script_json;
  if (!script) return;  // the run reports it
  if (const char *motion = quorl_ui_str(script, "motion")) {
    if (std::strcmp(motion, "full") == 0) {
      engine_ui_motion_policy(scene, ENGINE_UI_MOTION_FULL, 1);
    } else if (std::strcmp(motion, "reduce") == 0) {
      engine_ui_motion_policy(scene, ENGINE_UI_MOTION_REDUCE, 1);
    } else if (std::strcmp(motion, "off") == 0) {
      engine_ui_motion_policy(scene, ENGINE_UI_MOTION_OFF, 1);
    } else {
      // Kept for later because no report exists yet at start-up; run_script turns it into the
      // run's failure before any press is played.
      app.motion_error = "motion is full, reduce or off";
    }
  }
  const double wall = number(script, "clock", NAN), zone = number(script, "zone", NAN);
  // One of the two is enough; the other is passed on as NAN, meaning that the script does not set
  // it.
  if (!std::isnan(wall) || !std::isnan(zone)) engine_ui_packages_hold_clock(wall, zone);
  // The mode is read back from the scene, so a script without "motion" gets its motion held and
  // stepped as well unless the scene's mode is off.
  if (!app.motion_error && engine_ui_motion_mode(scene) != ENGINE_UI_MOTION_OFF) {
    app.motion_stepped = 1;
    engine_ui_motion_hold(scene, 1);
  }
}

void run_script(void *) {
  cJSON *report = cJSON_CreateObject();
  // Scale 1 and a size of 0 are placeholders until the settings and the window's size are known.
  // The errors array is created inside the report, so even the earliest failure has a place to go.
  Run run = {engine_ui_host_ui(app.ui_host), cJSON_AddArrayToObject(report, "errors"), 0, 0, 1};
  char err[QUORL_MESSAGE_SIZE] = "";
  const cJSON *script = app.script_json;
  if (!script) {
    add_error(run.errors, "the script is not a JSON object");
    app.failed = 1;
    return finish(report, nullptr);
  }
  UiAppScriptSettings settings;
  ui_app_script_settings(script, app.script, &settings);
  run.scale = settings.scale;
  if (app.motion_error) {
    add_error(run.errors, app.motion_error);
    app.failed = 1;
    return finish(report, &settings);
  }

  quorl_host_window_size(app.host, app.window, &run.width, &run.height, nullptr);
  // A package with a fixed canvas keeps the window's size whatever the script says. For one that
  // fills, a width or height the script leaves out is NAN and keeps the window's value, so one of
  // them can be set alone.
  if (app.fills) {
    if (!std::isnan(settings.width)) run.width = settings.width;
    if (!std::isnan(settings.height)) run.height = settings.height;
    // Comes before the target is made, because the pixel sizes below follow from run.width and
    // run.height.
    if (!engine_ui_package_resize(app.packages, app.layer, err, run.width, run.height)) {
      add_error(run.errors, err);
      app.failed = 1;
      return finish(report, &settings);
    }
    if (!engine_ui_packages_update(app.packages, err, 0)) add_error(run.errors, err);
  }

  // The read-back memory is the frame's pixels, not its points: 4 x 2 x 2 bytes a point at 2x.
  const int pixel_width = ui_app_pixels(run.width, run.scale), pixel_height = ui_app_pixels(run.height, run.scale);
  QuorlPaint *painter = quorl_host_window_paint(app.host, app.window);
  uint32_t target = 0;
  uint8_t *pixels = nullptr;
  if (painter && pixel_width >= 1 && pixel_height >= 1) {
    target = painter->api->target_create(painter, pixel_width, pixel_height);
    // Four bytes a pixel: a view of 800 x 600 points at scale 2 is 1600 x 1200 pixels and takes
    // 7680000 bytes. The factors are widened first, so the product is not worked out in int.
    pixels = static_cast<uint8_t *>(std::malloc(4 * static_cast<size_t>(pixel_width) * static_cast<size_t>(pixel_height)));
  }
  if (!target || !pixels) {
    add_error(run.errors, "no offscreen target");
  } else {
    engine_ui_host_set_target(app.ui_host, target);
    // Draws once before the first press, since a press by name can find drawn components only.
    settle(run, 1);

    const cJSON *presses = cJSON_GetObjectItemCaseSensitive(script, "presses");
    // Without a list of presses the loop runs zero times, and the report still gets an empty
    // "presses".
    if (!cJSON_IsArray(presses)) presses = nullptr;
    cJSON *played = cJSON_AddArrayToObject(report, "presses");
    const cJSON *press = nullptr;
    cJSON_ArrayForEach(press, presses) {
      cJSON *pr = cJSON_CreateObject();
      // Added before it is played, so a press that ends early keeps its place and the numbers in
      // the error lines match the script.
      cJSON_AddItemToArray(played, pr);
      // Emptied for each press, so that add_heard lists what this one caused and nothing older.
      engine_ui_packages_heard_clear(app.packages);
      if (!play_press(run, press, pr)) continue;
      add_heard(pr);
      // A press of kind frames has made its own steps and needs just the drawing; the others are
      // followed by an update of 0 s.
      settle(run, ui_app_press_kind(press) != UI_APP_PRESS_FRAMES);
    }

    // Further frames after the last press, for instance to let an animation run out; the first
    // refusal ends them.
    for (int i = 0; i < settings.frame_count; i++) {
      if (!step(run, err) || !frame(run, err)) {
        add_error(run.errors, err);
        break;
      }
    }

    cJSON_AddNumberToObject(report, "frames", settings.frames);
    const EngineUiMotionMode mode = engine_ui_motion_mode(run.scene);
    // Reports what really happened: motion that was not stepped reads "off", whatever mode the
    // scene names.
    cJSON_AddStringToObject(report, "motion", !app.motion_stepped ? "off"
                                              : mode == ENGINE_UI_MOTION_FULL ? "full"
                                              : mode == ENGINE_UI_MOTION_REDUCE ? "reduce" : "off");
    cJSON_AddNumberToObject(report, "scale", run.scale);
    cJSON_AddNumberToObject(report, "width", run.width);
    cJSON_AddNumberToObject(report, "height", run.height);
    cJSON_AddNumberToObject(report, "pixel_width", pixel_width);
    cJSON_AddNumberToObject(report, "pixel_height", pixel_height);
    cJSON_AddStringToObject(report, "last_event", last_event());
    cJSON *opened = cJSON_AddArrayToObject(report, "opened");
    for (int i = 0; const char *url = engine_ui_host_opened(app.ui_host, i); i++) {
      cJSON_AddItemToArray(opened, cJSON_CreateString(url));
    }
    add_state(report, app.layer);
    add_layers(report);
    // Errors that the packages collected on their own join the list here, and thereby fail the run
    // as well.
    for (size_t i = 0; const char *e = engine_ui_packages_app_error(app.packages, i); i++) add_error(run.errors, e);
    add_bindings(run, report);

    if (settings.has_png) {
      char png_err[QUORL_MESSAGE_SIZE] = "";
      // Reads the target after the last frame, so the picture and the states above show the same
      // moment.
      const char *problem = write_png(painter, target, pixels, pixel_width, pixel_height, settings.png, png_err);
      if (problem) {
        add_error(run.errors, problem);
      } else {
        cJSON_AddStringToObject(report, "png", settings.png);
      }
    }
    int index = 0;
    cJSON_ArrayForEach(press, played) {
      // Counted from 0, so an error in the second press reads "press 1: ...". These lines are
      // added before the errors are counted, which is how a failed press fails the run.
      if (const char *e = quorl_ui_str(press, "error")) {
        char line[QUORL_MESSAGE_SIZE + 320];
        std::snprintf(line, sizeof line, "press %d: %.300s", index, e);
        add_error(run.errors, line);
      }
      index++;
    }
  }

  if (cJSON_GetArraySize(run.errors) > 0) app.failed = 1;
  // The UI host goes back to target 0 before the offscreen one is destroyed, so it does not keep a
  // dead target. This also runs when no target could be made.
  engine_ui_host_set_target(app.ui_host, 0);
  if (target) painter->api->target_destroy(painter, target);
  std::free(pixels);
  finish(report, &settings);
}
