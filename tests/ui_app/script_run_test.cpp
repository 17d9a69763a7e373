// Test scripts as the black-box format: each script of data/scripts is played by ui_app against a
// package, and its report (data/reports, exact text: members in order) and PNG (data/goldens,
// decoded pixels) must be what they were when last reviewed. QUORL_GOLDEN_UPDATE=1 rewrites both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files/quorl_png.h"
#include "tests/common/golden.h"
#include "tests/ui_app/app_support.h"

namespace {

struct Case {
  const char *script;    // data/scripts/<script>.json, also the report's and the golden's name
  const char *manifest;  // the package
  int status;            // 0 when the run passes
  bool png;              // the run writes a frame
};

const Case kCases[] = {
    {"counter_presses", "examples/ui_app/counter/manifest.json", 0, true},
    {"counter_kinds", "examples/ui_app/counter/manifest.json", 1, true},
    {"gallery_notes", "examples/ui_app/gallery/manifest.json", 0, true},
    {"motion_full", "examples/ui_app/counter/manifest.json", 0, false},
    {"bad_motion", "examples/ui_app/counter/manifest.json", 1, false},
    {"not_object", "examples/ui_app/counter/manifest.json", 1, false},
    // A package that fills its window takes the script's size; frames at 1.5 pixels a point.
    {"fill_size", "tests/ui_app/data/reload/fill.json", 0, true},
    // A one-second effect started by a press: under "full" the script's steps move it (running
    // after 30 frames, done after 60); under "off" it has landed before the press ends.
    {"pulse_full_running", "tests/ui_app/data/motion/manifest.json", 0, false},
    {"pulse_full_done", "tests/ui_app/data/motion/manifest.json", 0, false},
    {"pulse_off", "tests/ui_app/data/motion/manifest.json", 0, false},
};

bool updating() {
  const char *u = std::getenv("QUORL_GOLDEN_UPDATE");
  return u && std::strcmp(u, "1") == 0;
}

class ScriptRun : public ::testing::TestWithParam<Case> {};

TEST_P(ScriptRun, ReportAndFrameAreAsReviewed) {
  const Case &c = GetParam();
  const std::string dir = uiapp::scratch();
  const std::string script = dir + "/" + c.script + ".json";
  uiapp::write_file(script, uiapp::read_file(std::string(QUORL_TEST_DATA) + "/scripts/" + c.script + ".json"));
  const uiapp::Result r = uiapp::run({uiapp::source(c.manifest), script});
  EXPECT_EQ(r.status, c.status) << r.err;
  const std::string report = uiapp::replace(r.out, dir, "$SCRATCH");
  const std::string golden = std::string(QUORL_TEST_DATA) + "/reports/" + c.script + ".json";
  if (updating()) {
    uiapp::write_file(golden, report);
  } else {
    EXPECT_EQ(report, uiapp::read_file(golden)) << "stderr: " << r.err;
  }
  if (!c.png) return;
  QuorlPngImage png = {};
  char err[256] = "";
  ASSERT_TRUE(quorl_png_read((dir + "/frame.png").c_str(), &png, err)) << err;
  QuorlImage picture = {png.pixels, png.width, png.height, 4ull * png.width};
  EXPECT_TRUE(golden_match(c.script, picture));
  std::free(png.pixels);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &p) { return std::string(p.param.script); });

}  // namespace
