// Test scripts and reports of ui_app: reading a script file whole, its settings (frames, scale,
// view size, output paths), the kind of each press and its numbers, state values as report
// members, straight-colour frames and writing a report. Everything here is plain data; the run
// that plays a script against the packages is in ui_app_run.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

struct cJSON;
struct QuorlValue;

constexpr size_t UI_APP_SCRIPT_MAX = 1048576;  // a script file is at most 1 MiB
constexpr double UI_APP_FRAMES_MAX = 600;      // frames of a script, or of one frames press
constexpr int UI_APP_STEPS_MAX = 120;          // moves of one drag
constexpr int UI_APP_STEPS_DEFAULT = 8;
constexpr size_t UI_APP_PATH_SIZE = 1024;      // an output path joined to the script's folder

// The whole script file, at most 1 MiB (malloc'd with a NUL after it; *length its size); null
// when it cannot be opened, read whole or is larger.
char *ui_app_script_read(const char *path, size_t *length);
// The script parsed; null when it cannot be read or is not a JSON object. Free with cJSON_Delete.
cJSON *ui_app_script_load(const char *path);

// given as an output path of the script: joined to the script's folder when relative and the
// joined path is 1..1023 bytes, else given itself.
void ui_app_script_output(const char *script, const char *given, char out[UI_APP_PATH_SIZE]);

// What a script asks of the whole run.
struct UiAppScriptSettings {
  double frames;           // "frames" clamped to 0..600 (0 when absent or not finite), reported as is
  int frame_count;         // the whole part of frames: the final frames run
  double scale;            // "scale" clamped to 1..3 (1 when absent or not finite)
  double width, height;    // "width", "height", or NaN when absent or not finite
  int has_png, has_report;
  char png[UI_APP_PATH_SIZE];     // joined output paths, when given
  char report[UI_APP_PATH_SIZE];
};
void ui_app_script_settings(const cJSON *script, const char *script_path, UiAppScriptSettings *out);

// The frame size in pixels of a view side: scale x points to the nearest whole number, halves away
// from zero.
int ui_app_pixels(double points, double scale);

// One press's action, in the order presses are recognised.
enum UiAppPressKind {
  UI_APP_PRESS_FRAMES,   // "frames": number
  UI_APP_PRESS_TYPE,     // "type": string
  UI_APP_PRESS_COMMAND,  // "command": string
  UI_APP_PRESS_EVENT,    // "event": string
  UI_APP_PRESS_KEY,      // "key": string, optional "mods"
  UI_APP_PRESS_HOVER,    // "hover": [x, y] or a name
  UI_APP_PRESS_DRAG,     // "drag", "to", optional "steps"
  UI_APP_PRESS_WHEEL,    // "wheel": number, optional "x", "y"
  UI_APP_PRESS_POINT,    // "x", "y" or "name" (checked when played)
};
UiAppPressKind ui_app_press_kind(const cJSON *press);
// "frames" of a frames press: truncated, clamped to 0..600.
int ui_app_press_frames(const cJSON *press);
// "nth": truncated; 0 when absent or not finite.
int ui_app_press_nth(const cJSON *press);
// "steps" of a drag: truncated, clamped to 1..120; 8 when absent or not finite.
int ui_app_drag_steps(const cJSON *press);
// The i-th of n drag moves (i = 1..n): start + (i / n)(end - start).
void ui_app_drag_at(const double start[2], const double end[2], int i, int n, double out[2]);
// Modifier bits named in a "mods" text, by substring: shift 1, control 2, option 4, command 8.
unsigned ui_app_mods(const char *mods);
// The key a "key" press sends: "space" is " ".
const char *ui_app_key_name(const char *key);

// Adds one state value to object: a bool as a JSON boolean, an int64 exactly as a JSON number,
// a number as a JSON number, a string as a JSON string of its bytes, anything else as null.
void add_value(cJSON *object, const char *name, const QuorlValue *value);

// Premultiplied RGBA to straight colour in place: for 1 <= alpha <= 254 each colour becomes
// min(255, (colour * 255 + alpha / 2) / alpha); alpha 0 and 255 are kept.
void ui_app_straight(uint8_t *rgba, size_t pixels);

// Writes the report formatted with a line feed after it, to path, or to standard output when
// path is null. 0 when it cannot be written.
int ui_app_report_write(const cJSON *report, const char *path);

// The report of a run that did not start: {"errors": [message], "started": false}, written to
// the "report" of script, the script at script_path parsed (joined to that path's folder) or,
// when it names none or script is null (the script could not be read), to standard output, as a
// run's report is. 0 when it could not be written.
int ui_app_failure_report(const char *script_path, const cJSON *script, const char *message);
