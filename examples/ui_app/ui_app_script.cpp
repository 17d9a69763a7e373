// Script files, their settings and presses, and the report's values and output.
#include "examples/ui_app/ui_app_script.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_locale.h"
#include "documents/quorl_ui_document_json.h"
#include "examples/ui_app/ui_app_internal.h"
#include "flow/quorl_value.h"

// Turns a JSON script into bounded settings and press parameters, and turns run results back into
// JSON text. Loading reads the file into a heap buffer, parses it and frees the text, so the
// caller ends up owning just the cJSON tree. The settings and press readers borrow that tree and
// clamp its counts and scale, with fallbacks for absent or non-finite numbers. A run's settings
// and the failure report resolve output paths through the same joining function, so a report lands
// in the same place either way. No state is kept between calls.
char *ui_app_script_read(const char *path, size_t *length) {
  return ui_app_read_file(path, UI_APP_SCRIPT_MAX, length);
}

cJSON *ui_app_script_load(const char *path) {
  size_t length = 0;
  char *text = ui_app_script_read(path, &length);
  if (!text) return nullptr;
  cJSON *root = cJSON_ParseWithLength(text, length);
  std::free(text);
  // An array or a bare number is valid JSON and parses without error, so the root's type needs its
  // own check.
  if (root && !cJSON_IsObject(root)) {
    cJSON_Delete(root);
    root = nullptr;
  }
  return root;
}

void ui_app_script_output(const char *script, const char *given, char out[UI_APP_PATH_SIZE]) {
  const char *slash = std::strrchr(script, '/');
  // The length slash - script leaves the slash out and the format puts it back: "a/b.json" with
  // "out.png" gives "a/out.png", and "/b.json" gives "/out.png".
  if (given[0] != '/' && slash) {
    const int n = std::snprintf(out, UI_APP_PATH_SIZE, "%.*s/%s", static_cast<int>(slash - script), script, given);
    // snprintf returns the length it wanted to write, so 1024 or more means the joined path was
    // cut; out is then overwritten with given.
    if (n >= 1 && n <= static_cast<int>(UI_APP_PATH_SIZE) - 1) return;
  }
  std::snprintf(out, UI_APP_PATH_SIZE, "%s", given);
}

void ui_app_script_settings(const cJSON *script, const char *script_path, UiAppScriptSettings *out) {
  *out = UiAppScriptSettings{};
  double frames = number(script, "frames", 0);
  // Clamping comes before the cast to int, which is undefined for a double out of range. A value
  // of 2.7 stays 2.7 in frames and gives a frame_count of 2.
  frames = frames < 0 ? 0 : frames > UI_APP_FRAMES_MAX ? UI_APP_FRAMES_MAX : frames;
  out->frames = frames;
  out->frame_count = static_cast<int>(frames);
  double scale = number(script, "scale", 1);
  out->scale = scale < 1 ? 1 : scale > 3 ? 3 : scale;
  out->width = number(script, "width", NAN);
  out->height = number(script, "height", NAN);
  if (const char *png = quorl_ui_str(script, "png")) {
    out->has_png = 1;
    ui_app_script_output(script_path, png, out->png);
  }
  if (const char *report = quorl_ui_str(script, "report")) {
    out->has_report = 1;
    ui_app_script_output(script_path, report, out->report);
  }
}

int ui_app_pixels(double points, double scale) {
  const double v = std::round(points * scale);
  // The negated comparison sends NaN to 0 along with negative sizes. For example, 33 points at
  // scale 1.5 are 49.5, which rounds to 50.
  return !(v >= 0) ? 0 : v > 1e9 ? 1000000000 : static_cast<int>(v);
}

// The first match wins, so a press with both "type" and "key" types text. A member of the wrong
// JSON type is passed over, and a press that matches nothing becomes a point press.
UiAppPressKind ui_app_press_kind(const cJSON *press) {
  const cJSON *hover = cJSON_GetObjectItemCaseSensitive(press, "hover");
  const cJSON *drag = cJSON_GetObjectItemCaseSensitive(press, "drag");
  if (cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(press, "frames"))) return UI_APP_PRESS_FRAMES;
  if (quorl_ui_str(press, "type")) return UI_APP_PRESS_TYPE;
  if (quorl_ui_str(press, "command")) return UI_APP_PRESS_COMMAND;
  if (quorl_ui_str(press, "event")) return UI_APP_PRESS_EVENT;
  if (quorl_ui_str(press, "key")) return UI_APP_PRESS_KEY;
  if (cJSON_IsString(hover) || cJSON_IsArray(hover)) return UI_APP_PRESS_HOVER;
  if (cJSON_IsString(drag) || cJSON_IsArray(drag)) return UI_APP_PRESS_DRAG;
  if (cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(press, "wheel"))) return UI_APP_PRESS_WHEEL;
  return UI_APP_PRESS_POINT;
}

namespace {

// A number truncated toward zero and clamped to lo..hi; fallback when absent or not finite.
int whole(const cJSON *object, const char *key, int lo, int hi, int fallback) {
  const double v = number(object, key, NAN);
  if (std::isnan(v)) return fallback;
  const double t = std::trunc(v);
  // Compared while still a double, so the cast is in range. Truncation comes first: 0.5 steps
  // become 0 and are then raised to 1.
  return t < lo ? lo : t > hi ? hi : static_cast<int>(t);
}

}  // namespace

int ui_app_press_frames(const cJSON *press) {
  return whole(press, "frames", 0, static_cast<int>(UI_APP_FRAMES_MAX), 0);
}

int ui_app_press_nth(const cJSON *press) { return whole(press, "nth", -1000000, 1000000, 0); }

int ui_app_drag_steps(const cJSON *press) { return whole(press, "steps", 1, UI_APP_STEPS_MAX, UI_APP_STEPS_DEFAULT); }

void ui_app_drag_at(const double start[2], const double end[2], int i, int n, double out[2]) {
  // The cast keeps this from being integer division, which would give 0 for each i below n. Move 2
  // of 8 from 10 to 50 has t = 0.25 and lands on 20; n must not be 0.
  const double t = static_cast<double>(i) / n;
  out[0] = start[0] + t * (end[0] - start[0]);
  out[1] = start[1] + t * (end[1] - start[1]);
}

unsigned ui_app_mods(const char *mods) {
  if (!mods) return 0;
  unsigned bits = 0;
  // The tests are independent, so order and separators do not matter: "shift+command" gives 1 | 8
  // = 9.
  if (std::strstr(mods, "shift")) bits |= 1;
  if (std::strstr(mods, "control")) bits |= 2;
  if (std::strstr(mods, "option")) bits |= 4;
  if (std::strstr(mods, "command")) bits |= 8;
  return bits;
}

const char *ui_app_key_name(const char *key) { return std::strcmp(key, "space") == 0 ? " " : key; }

void add_value(cJSON *object, const char *name, const QuorlValue *value) {
  cJSON *item = nullptr;
  switch (value ? value->type : 0) {
    case QUORL_TYPE_BOOL:
      item = cJSON_CreateBool(value->payload.boolean != 0);
      break;
    case QUORL_TYPE_INT64: {
      // Written as its digits: a double would lose handles and counts past 2^53.
      char digits[32];
      quorl_snprintf_c(digits, sizeof digits, "%lld", static_cast<long long>(value->payload.int64));
      item = cJSON_CreateRaw(digits);
      break;
    }
    case QUORL_TYPE_NUMBER:
      // JSON has no form for NaN or infinity, so they are written as null.
      item = std::isfinite(value->payload.number) ? cJSON_CreateNumber(value->payload.number) : cJSON_CreateNull();
      break;
    case QUORL_TYPE_STRING: {
      // The value carries a length while cJSON needs a terminator, so the bytes go through a
      // terminated copy. cJSON makes its own copy, which lets this one be freed at once.
      char *bytes = static_cast<char *>(std::malloc(value->length + 1));
      if (bytes) {
        if (value->length) std::memcpy(bytes, value->payload.string, value->length);
        bytes[value->length] = '\0';
        item = cJSON_CreateString(bytes);
        std::free(bytes);
      }
      break;
    }
    default:
      item = cJSON_CreateNull();
  }
  // A failed allocation leaves item null and the member is left out; otherwise object now owns the
  // item.
  if (item) cJSON_AddItemToObject(object, name, item);
}

void ui_app_straight(uint8_t *rgba, size_t pixels) {
  for (size_t i = 0; i < pixels; i++, rgba += 4) {
    const unsigned a = rgba[3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; c++) {
      // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
      // colour above its alpha would pass 255, hence the cap.
      const unsigned v = (rgba[c] * 255u + a / 2) / a;
      rgba[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
}

int ui_app_report_write(const cJSON *report, const char *path) {
  char *text = cJSON_Print(report);
  if (!text) return 0;
  int ok;
  if (!path) {
    ok = std::fputs(text, stdout) >= 0 && std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
  } else {
    FILE *f = std::fopen(path, "we");
    ok = f && std::fputs(text, f) >= 0 && std::fputc('\n', f) != EOF;
    // Buffered text may reach the disk only on closing, so a failed close counts as a failed
    // write. The file is closed even after a write error.
    if (f && std::fclose(f) != 0) ok = 0;
  }
  cJSON_free(text);
  return ok;
}

int ui_app_failure_report(const char *script_path, const cJSON *script, const char *message) {
  char path[UI_APP_PATH_SIZE];
  const char *report_path = nullptr;
  if (const char *given = quorl_ui_str(script, "report")) {
    ui_app_script_output(script_path, given, path);
    report_path = path;
  }
  cJSON *report = cJSON_CreateObject();
  cJSON *errors = cJSON_AddArrayToObject(report, "errors");
  // Both the array and its string hang from report, so deleting report releases them all.
  cJSON_AddItemToArray(errors, cJSON_CreateString(message));
  cJSON_AddFalseToObject(report, "started");
  const int ok = ui_app_report_write(report, report_path);
  cJSON_Delete(report);
  return ok;
}
