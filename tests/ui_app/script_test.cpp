// Script files and their settings, the recognition of presses, report values, straight colour
// and the report of a run that did not start.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "examples/ui_app/ui_app_script.h"
#include "flow/quorl_value.h"
#include "tests/ui_app/app_support.h"

namespace {

// Calls the script functions directly in the test process, without starting ui_app, and compares
// their results with tables of small cases. Tests about files write a script to the scratch folder
// and load it from there; tests about settings and presses parse JSON literals through this
// holder. It owns the parsed tree and deletes it at the end of the scope, so it must not be
// copied, or the tree would be deleted twice. Trees that come from ui_app_script_load are deleted
// by the code that loaded them.
struct Json {
  cJSON *root;
  explicit Json(const char *text) : root(cJSON_Parse(text)) {}
  ~Json() { cJSON_Delete(root); }
};

// The failure report of the script at path as the program gives it: the script loaded once.
int failure_report(const std::string &path, const char *message) {
  // A missing or unreadable script gives null, which is handed on as it is; cJSON_Delete accepts
  // null as well.
  cJSON *script = ui_app_script_load(path.c_str());
  // The report function borrows the tree, so it is deleted here afterwards. The result is 1 when
  // the report was written and 0 when it was not.
  const int ok = ui_app_failure_report(path.c_str(), script, message);
  cJSON_Delete(script);
  return ok;
}

TEST(Script, IsReadWholeUpToOneMebibyte) {
  const std::string path = uiapp::scratch() + "/long.json";
  // The settings sit after 64 KiB of presses: a reader of the first 65,535 bytes loses them.
  std::string presses;
  while (presses.size() < 70000) presses += R"({"x":1,"y":2},)";
  // One press in the loop is 14 bytes with its comma, so 5000 of them make exactly 70,000. The
  // last press has no comma, and scale and report follow behind the array.
  uiapp::write_file(path,
                    R"({"presses":[)" + presses + R"({"x":3,"y":4}],"scale":2,"report":"r.json"})");
  cJSON *script = ui_app_script_load(path.c_str());
  ASSERT_NE(script, nullptr);
  UiAppScriptSettings s;
  ui_app_script_settings(script, path.c_str(), &s);
  EXPECT_EQ(s.scale, 2);
  EXPECT_EQ(s.has_report, 1);
  cJSON_Delete(script);

  // Braces around spaces fill the limit to the byte, so the largest accepted size is tested and
  // not just one near it.
  std::string exact(UI_APP_SCRIPT_MAX, ' ');
  exact[0] = '{';
  exact[UI_APP_SCRIPT_MAX - 1] = '}';
  uiapp::write_file(path, exact);
  size_t length = 0;
  char *text = ui_app_script_read(path.c_str(), &length);
  EXPECT_NE(text, nullptr);
  EXPECT_EQ(length, UI_APP_SCRIPT_MAX);
  // The text belongs to the caller and is released with free, not with cJSON_free.
  std::free(text);
  // One byte over the limit refuses the whole file instead of cutting it, and the length is set
  // back to 0.
  uiapp::write_file(path, exact + " ");
  EXPECT_EQ(ui_app_script_read(path.c_str(), &length), nullptr);
  EXPECT_EQ(length, 0u);

  static const struct {
    const char *name, *text;
  } refused[] = {{"array", "[1]"}, {"broken", "{\"a\":"}, {"empty", ""}};
  // "[1]" is valid JSON but no object, so it is refused like text that does not parse.
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    uiapp::write_file(path, c.text);
    EXPECT_EQ(ui_app_script_load(path.c_str()), nullptr);
  }
  EXPECT_EQ(ui_app_script_load((path + ".none").c_str()), nullptr);
  unlink(path.c_str());
}

TEST(Script, SettingsAreClamped) {
  static const struct {
    const char *name, *script;
    double frames;
    int frame_count;
    double scale;
    bool width;
  } cases[] = {
      {"absent", "{}", 0, 0, 1, false},
      {"fraction", R"({"frames":2.5})", 2.5, 2, 1, false},
      {"over", R"({"frames":1000,"scale":7})", 600, 600, 3, false},
      {"negative", R"({"frames":-3,"scale":0})", 0, 0, 1, false},
      {"not numbers", R"({"frames":"9","scale":true,"width":"1","height":2})", 0, 0, 1, false},
      {"size", R"({"scale":2,"width":320,"height":200})", 0, 0, 2, true},
  };
  // Frames are held to 0..600 and scale to 1..3, and a member of the wrong type counts as absent:
  // "scale":true gives 1. frame_count is the whole part of frames, so 2.5 gives 2.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Json j(c.script);
    UiAppScriptSettings s;
    ui_app_script_settings(j.root, "s.json", &s);
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(s.frame_count, c.frame_count);
    EXPECT_EQ(s.scale, c.scale);
    // NaN marks a width the script did not give, which keeps it apart from any number the script
    // could hold.
    EXPECT_EQ(!std::isnan(s.width), c.width);
  }
  EXPECT_EQ(ui_app_pixels(100.25, 2), 201);  // 200.5: halves away from zero
  // 100.2 * 2 is 200.4, which rounds down.
  EXPECT_EQ(ui_app_pixels(100.2, 2), 200);
  EXPECT_EQ(ui_app_pixels(99, 3), 297);
}

TEST(Script, OutputPathsAreTakenFromTheScriptsFolder) {
  static const struct {
    const char *script, *given, *want;
  } cases[] = {
      {"tests/a/s.json", "out.png", "tests/a/out.png"},
      {"tests/a/s.json", "sub/r.json", "tests/a/sub/r.json"},
      {"tests/a/s.json", "/tmp/r.json", "/tmp/r.json"},
      {"s.json", "r.json", "r.json"},
      {"/s.json", "r.json", "/r.json"},
  };
  // The script's path is kept up to its last slash and the given path is put behind it. An
  // absolute path, or a script without a folder, leaves the given path unchanged, and a script in
  // the root gets no second slash.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + c.given);
    char out[UI_APP_PATH_SIZE];
    ui_app_script_output(c.script, c.given, out);
    EXPECT_STREQ(out, c.want);
  }
  // A join of 1024 bytes or more is not made: the path is used as given.
  const std::string folder(1000, 'f');
  // 1000 + 1 + 30 = 1031 bytes, too long to join.
  const std::string given(30, 'g');
  char out[UI_APP_PATH_SIZE];
  ui_app_script_output((folder + "/s.json").c_str(), given.c_str(), out);
  EXPECT_EQ(std::string(out), given);
  const std::string fits(1022 - folder.size(), 'g');  // 1000 + "/" + 22 = 1023 bytes
  // The longest join that is still made: 1023 bytes and the terminator.
  ui_app_script_output((folder + "/s.json").c_str(), fits.c_str(), out);
  EXPECT_EQ(std::string(out), folder + "/" + fits);
}

TEST(Script, PressesAreRecognisedInOrder) {
  static const struct {
    const char *press;
    UiAppPressKind kind;
  } cases[] = {
      {R"({"frames":3,"type":"hi"})", UI_APP_PRESS_FRAMES},
      {R"({"frames":"3","type":"hi"})", UI_APP_PRESS_TYPE},
      {R"({"type":"hi","command":"commit.line"})", UI_APP_PRESS_TYPE},
      {R"({"command":"commit.line","event":"go"})", UI_APP_PRESS_COMMAND},
      {R"({"event":"go","key":"a"})", UI_APP_PRESS_EVENT},
      {R"({"key":"space","mods":"shift","hover":[1,2]})", UI_APP_PRESS_KEY},
      {R"({"hover":"button","drag":[0,0]})", UI_APP_PRESS_HOVER},
      {R"({"hover":[1,2]})", UI_APP_PRESS_HOVER},
      {R"({"drag":[0,0],"to":[1,1],"wheel":3})", UI_APP_PRESS_DRAG},
      {R"({"drag":"knob","to":"slot"})", UI_APP_PRESS_DRAG},
      {R"({"wheel":3,"x":1,"y":2})", UI_APP_PRESS_WHEEL},
      {R"({"x":1,"y":2})", UI_APP_PRESS_POINT},
      {R"({"x":10})", UI_APP_PRESS_POINT},
      {R"({"name":"button","nth":2})", UI_APP_PRESS_POINT},
      {R"({"hover":5})", UI_APP_PRESS_POINT},
  };
  // The members are tried in the order frames, type, command, event, key, hover, drag, wheel, and
  // most rows hold two neighbours to pin which one wins. A member of the wrong type is passed
  // over: "frames":"3" leaves the press to type. What matches none of them is a point, even
  // {"hover":5}.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.press);
    Json j(c.press);
    EXPECT_EQ(ui_app_press_kind(j.root), c.kind);
  }
}

TEST(Script, PressNumbers) {
  static const struct {
    const char *press;
    int frames, nth, steps;
  } cases[] = {
      {"{}", 0, 0, 8},
      {R"({"frames":2.9,"nth":1.7,"steps":4})", 2, 1, 4},
      {R"({"frames":1000,"nth":-2,"steps":500})", 600, -2, 120},
      {R"({"frames":-1,"nth":"1","steps":0})", 0, 0, 1},
  };
  // Fractions are cut, not rounded: 2.9 frames are 2. Frames are held to 0..600 and steps to
  // 1..120, with 8 steps when none are given, while nth keeps its sign and has 0 for a missing or
  // non-numeric value.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.press);
    Json j(c.press);
    EXPECT_EQ(ui_app_press_frames(j.root), c.frames);
    EXPECT_EQ(ui_app_press_nth(j.root), c.nth);
    EXPECT_EQ(ui_app_drag_steps(j.root), c.steps);
  }
  const double start[2] = {0, 0}, end[2] = {100, 0};
  static const double want[] = {25, 50, 75, 100};
  // Steps count from 1 because the start point is not one of them: step 1 of 4 is at 100 * 1 / 4 =
  // 25, and step 4 lands exactly on the end.
  for (int i = 1; i <= 4; i++) {
    double at[2];
    ui_app_drag_at(start, end, i, 4, at);
    EXPECT_EQ(at[0], want[i - 1]);
    EXPECT_EQ(at[1], 0);
  }
  // Modifiers are separate bits added together: 9 is 8 + 1 and 6 is 4 + 2. Plus signs and spaces
  // both separate names, case matters, and an unknown name or null adds nothing.
  EXPECT_EQ(ui_app_mods("command+shift"), 9u);
  EXPECT_EQ(ui_app_mods("control option"), 6u);
  EXPECT_EQ(ui_app_mods("Shift"), 0u);
  EXPECT_EQ(ui_app_mods(nullptr), 0u);
  // "space" is turned into the character itself; "return" goes through unchanged.
  EXPECT_STREQ(ui_app_key_name("space"), " ");
  EXPECT_STREQ(ui_app_key_name("return"), "return");
}

TEST(Script, StateValuesInTheReport) {
  cJSON *state = cJSON_CreateObject();
  QuorlValue v = {};
  v.type = QUORL_TYPE_BOOL;
  v.payload.boolean = 1;
  add_value(state, "b", &v);
  // Cleared between uses so that no payload or length of the previous type is left in the next
  // value.
  v = {};
  v.type = QUORL_TYPE_INT64;
  // As a double this would become 9007199254740992, so the report has to print the integer's own
  // digits.
  v.payload.int64 = 9007199254740993LL;  // 2^53 + 1: not a double
  add_value(state, "i", &v);
  v = {};
  v.type = QUORL_TYPE_NUMBER;
  v.payload.number = 2.5;
  add_value(state, "n", &v);
  v = {};
  v.type = QUORL_TYPE_STRING;
  v.payload.string = "h\"i\xc3\xa9xx";
  // h, the quote and i are three bytes and the e acute two. The "xx" behind them must not appear,
  // which shows that the length ends the string and not the terminator.
  v.length = 5;  // the bytes up to the e acute
  add_value(state, "s", &v);
  v = {};
  // A value still zeroed and a null pointer both come out as JSON null, so the member stays
  // visible in the report.
  add_value(state, "unread", &v);
  add_value(state, "none", nullptr);
  char *text = cJSON_PrintUnformatted(state);
  // Members appear in the order they were added, so reordering the calls above changes this text.
  EXPECT_STREQ(text, "{\"b\":true,\"i\":9007199254740993,\"n\":2.5,\"s\":\"h\\\"i\xc3\xa9\",\"unread\":null,\"none\":null}");
  cJSON_free(text);
  cJSON_Delete(state);
}

TEST(Script, FramesAreWrittenInStraightColour) {
  static const struct {
    uint8_t in[4], out[4];
  } cases[] = {
      {{64, 0, 0, 128}, {128, 0, 0, 128}},
      {{1, 2, 3, 0}, {1, 2, 3, 0}},          // alpha 0 kept as it is
      {{10, 20, 30, 255}, {10, 20, 30, 255}},
      {{1, 1, 0, 2}, {128, 128, 0, 2}},      // (255 + 1) / 2
      {{200, 3, 1, 100}, {255, 8, 3, 100}},  // over 255 is 255; 765+50 / 100 = 8
  };
  // Colour is divided by alpha with rounding to nearest: 64 at alpha 128 is (64 * 255 + 64) / 128
  // = 128.
  for (const auto &c : cases) {
    // The conversion works in place, so the constant row is copied first.
    uint8_t px[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    ui_app_straight(px, 1);
    // Compared as int so that a failure prints numbers instead of characters.
    EXPECT_EQ(std::vector<int>(px, px + 4), std::vector<int>(c.out, c.out + 4));
  }
}

TEST(Script, AFailedStartStillReports) {
  const std::string dir = uiapp::scratch();
  const std::string with = dir + "/with.json", without = dir + "/without.json";
  // The report path comes after 64 KiB: it must still be found.
  uiapp::write_file(with, R"({"pad":")" + std::string(70000, 'x') + R"(","report":"out/r.json"})");
  // The report's folder must exist beforehand: writing a report does not create it, as the last
  // case of this test shows.
  uiapp::shell("mkdir -p '" + dir + "/out'");
  ASSERT_EQ(failure_report(with, "E_UI_PACKAGE: manifest version must be 1"), 1);
  const char *want = "{\n\t\"errors\":\t[\"E_UI_PACKAGE: manifest version must be 1\"],\n\t\"started\":\tfalse\n}\n";
  EXPECT_EQ(uiapp::read_file(dir + "/out/r.json"), want);

  // No report path (or no readable script): the report goes to standard output.
  uiapp::write_file(without, R"({"presses":[]})");
  static const std::string scripts[] = {without, dir + "/missing.json"};
  for (const auto &s : scripts) {
    SCOPED_TRACE(s);
    ::testing::internal::CaptureStdout();
    // Printing to standard output counts as success too, also when the script is missing and null
    // is passed on.
    EXPECT_EQ(failure_report(s, "E_UI_PACKAGE: manifest version must be 1"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), want);
  }
  // A report path that cannot be written is a failure.
  uiapp::write_file(without, R"({"report":"no/such/folder/r.json"})");
  // With a path given there is no falling back to standard output that would count as success: the
  // result is 0.
  EXPECT_EQ(failure_report(without, "x"), 0);
  uiapp::shell("rm -rf '" + dir + "'");
}

}  // namespace
