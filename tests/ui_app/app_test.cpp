// ui_app as a black box: its command line and exit statuses, start failures and their
// messages and reports, the document check over the example packages, and both self-checks.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui_app/app_support.h"

namespace {

using uiapp::run;
using uiapp::source;

// Starts ui_app as a child process through run(), which returns once the program has ended, and
// judges it from outside: by exit status, the two captured streams and the files it leaves behind.
// Status 2 stands for a rejected command line, 1 for a failed start, script or check, and 0 for a
// pass. Packages that must be broken or altered are written or copied into the test's scratch
// folder, while the examples are run in place. The constant is relative to the source tree, so it
// has to go through source() before it reaches a command line or the shell.
const std::string kCounter = "examples/ui_app/counter/";

TEST(CommandLine, WrongArgumentsAndLongPaths) {
  // The name of 256 bytes is one past the limit that the 255-byte run below still passes. The
  // folder alone is 1024 bytes before the manifest's name is added.
  static const struct {
    const char *name;
    std::vector<std::string> args;
    const char *err;
  } cases[] = {
      {"none", {}, "usage: "},
      {"three", {"a/manifest.json", "s.json", "x", "y"}, "usage: "},
      {"long name", {"pkg/" + std::string(256, 'm')}, "[ui_app] path too long\n"},
      {"long folder", {std::string(1024, 'f') + "/manifest.json"}, "[ui_app] path too long\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const uiapp::Result r = run(c.args);
    EXPECT_EQ(r.status, 2);
    // rfind with position 0 tests for a prefix, so text may follow the expected start, as it does
    // after "usage: ".
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  const uiapp::Result usage = run({});
  // The program's own name comes before this part and depends on how it was started, so the tail
  // of the line is searched for.
  EXPECT_NE(usage.err.find(" manifest.json [script.json | --documents]\n"), std::string::npos) << usage.err;
  // 255 bytes of name is within the limit: the run then fails on the missing folder, not on length.
  const uiapp::Result fits = run({"/nonexistent/" + std::string(255, 'm'), "--documents"});
  // Status 1 instead of 2 shows that the arguments were accepted and the start itself failed.
  EXPECT_EQ(fits.status, 1);
  EXPECT_EQ(fits.err, "[ui_app] not a directory: /nonexistent\n");
}

TEST(StartFailure, ScriptRunsReportWhyTheyDidNotStart) {
  const std::string dir = uiapp::scratch();
  // The relative report path is taken from the script's folder, so the report lands in the scratch
  // folder whatever the working directory is.
  uiapp::write_file(dir + "/with.json", R"({"report":"r.json"})");
  uiapp::write_file(dir + "/without.json", R"({"frames":1})");
  // The layout is cJSON's formatted print, a tab after the colon, plus a final newline. The
  // message stands here without the "[ui_app] " that stderr puts before it.
  const std::string want = "{\n\t\"errors\":\t[\"not a directory: /nonexistent\"],\n\t\"started\":\tfalse\n}\n";

  uiapp::Result r = run({"/nonexistent/manifest.json", dir + "/with.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[ui_app] not a directory: /nonexistent\n");
  EXPECT_EQ(uiapp::read_file(dir + "/r.json"), want);
  // A report goes to one place: with a path given, standard output stays empty. The next run has
  // no path and prints the same bytes there.
  EXPECT_EQ(r.out, "");

  r = run({"/nonexistent/manifest.json", dir + "/without.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, want);

  // A manifest that refuses to open: the packages' message, in the report too.
  uiapp::write_file(dir + "/manifest.json", R"({"version":2,"width":10,"height":10,"script":"f.json"})");
  r = run({dir + "/manifest.json", dir + "/without.json"});
  EXPECT_EQ(r.status, 1);
  // The wording of the manifest error is left open here; the started member and the stderr prefix
  // are what this case pins.
  EXPECT_NE(r.out.find("\"started\":\tfalse"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[ui_app] "), std::string::npos);
}

TEST(Script, SettingsAfterTheFirst64KiBStillApply) {
  const std::string dir = uiapp::scratch();
  // 70,000 bytes of presses before the motion: a reader of the first 65,535 bytes misses it.
  std::string presses;
  while (presses.size() < 70000) presses += R"({"frames":0},)";
  // The presses in the loop end in commas, so a last one without a comma closes the array and
  // keeps the JSON valid. As "fast" is no accepted motion, the error below can appear only if the
  // end of the script was read.
  uiapp::write_file(dir + "/long.json", R"({"presses":[)" + presses + R"({"frames":0}],"motion":"fast"})");
  const uiapp::Result r = run({source(kCounter + "manifest.json"), dir + "/long.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\n\t\"errors\":\t[\"motion is full, reduce or off\"]\n}\n");
}

TEST(StartFailure, AWindowThatNeverRanExitsOne) {
  const std::string dir = uiapp::scratch();
  // A width of 0 lies just below the allowed 1..2048 points.
  uiapp::write_file(dir + "/manifest.json", R"({"version":1,"width":0,"height":10,"script":"f.json"})");
  const uiapp::Result r = run({dir + "/manifest.json"}, {{"QUORL_HOST_HEADLESS", "1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("[ui_app] "), r.err.find("[ui_app] E_UI_PACKAGE: manifest has no canvas of 1..2048 points\n"))
      << r.err;
  // The face is required: without it nothing starts.
  const uiapp::Result faceless =
      run({source(kCounter + "manifest.json")}, {{"QUORL_HOST_HEADLESS", "1"}, {"QUORL_UI_APP_FACE", dir + "/none.otf"}});
  EXPECT_EQ(faceless.status, 1);
  EXPECT_EQ(faceless.err.find("[ui_app] "), 0u) << faceless.err;
}

TEST(Documents, TheExamplePackagesRenderAtBothScales) {
  static const struct {
    const char *manifest, *line;
  } cases[] = {
      {"examples/ui_app/counter/manifest.json", "PASS documents: 2 checked at 1x and 2x, 0 refusals\n"},
      {"examples/ui_app/gallery/manifest.json", "PASS documents: 5 checked at 1x and 2x, 0 refusals\n"},
  };
  // The counts are part of the expected line: adding or removing a document in an example folder
  // means changing its row. A document counts once although it is rendered at two scales.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.manifest);
    const uiapp::Result r = run({source(c.manifest), "--documents"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
  }
}

TEST(Documents, ARefusalFailsTheCheck) {
  const std::string dir = uiapp::scratch();
  // 5000 points are 5000 pixels at 1x but 10000 at 2x, past the renderer's 8192 a side, so one
  // refusal is expected and not two.
  uiapp::write_file(dir + "/wide.json", R"({"version":1,"width":5000,"height":2,"components":[]})");
  // No manifest.json is written here: the check walks the folder named by the path and does not
  // need the manifest itself.
  const uiapp::Result r = run({dir + "/manifest.json", "--documents"});
  EXPECT_EQ(r.status, 1);
  // The first "at 2x" stands in the refusal line, so one past the next newline is the start of the
  // second line. The verdict must therefore follow directly after a single refusal.
  EXPECT_EQ(r.out.rfind("FAIL documents: 1 checked at 1x and 2x, 1 refusals\n"), r.out.find('\n', r.out.find("at 2x")) + 1)
      << r.out;
  EXPECT_EQ(r.out.find("refused wide.json at 2x: "), 0u) << r.out;
}

TEST(SelfCheck, TheCounterAndTheNotePass) {
  const std::string dir = uiapp::scratch();
  // The dump path must remain the last entry, because the unwritable case below replaces it
  // through back().
  const uiapp::Env env = {{"QUORL_EXAMPLE_CHECK", "1"}, {"QUORL_HOST_HEADLESS", "1"}, {"QUORL_DENSITY", "1"},
                          {"QUORL_EXAMPLE_DUMP", dir + "/frame.ppm"}};
  uiapp::Result r = run({source(kCounter + "manifest.json")}, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("PASS ui_app on ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(": manifest.json ran from its manifest, two presses counted in the flow, frame read back "
                       "(count ink "),
            std::string::npos)
      << r.out;
  // Read before the next run, which is given the same dump path.
  const std::string ppm = uiapp::read_file(dir + "/frame.ppm");
  EXPECT_EQ(ppm.rfind("P6\n320 180\n255\n", 0), 0u);
  // A binary PPM holds three bytes a pixel after its header: 320 * 180 * 3 = 172800, plus 15
  // header bytes, makes 172815.
  EXPECT_EQ(ppm.size(), std::string("P6\n320 180\n255\n").size() + 320 * 180 * 3);

  r = run({source(kCounter + "note.json")}, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "PASS ui_app: note.json - words typed through the window's input reached the field the flow made\n");

  // An unwritable dump changes nothing of the verdict.
  uiapp::Env unwritable = env;
  unwritable.back().second = dir + "/no/such/folder/frame.ppm";
  r = run({source(kCounter + "manifest.json")}, unwritable);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(SelfCheck, AWindowStateThatIsNoHandleFailsAtOnce) {
  const std::string dir = uiapp::scratch();
  // The trailing "." copies the contents of the counter folder, not the folder itself, so
  // manifest.json lies directly in the scratch folder.
  uiapp::shell("cp -r '" + source(kCounter) + "'. '" + dir + "/'");
  // The same package whose window instance lives in another variable: "window" stays 0.
  std::string flow = uiapp::read_file(dir + "/counter.flow.json");
  // The first two replacements move the uses of the variable to "spare"; the third declares
  // "spare" in front of "window", which keeps the rest of its old declaration. They match exact
  // spacing, so a reformatted counter.flow.json would pass through unchanged and this test would
  // fail.
  flow = uiapp::replace(flow, "\"store\": \"window\"", "\"store\": \"spare\"");
  flow = uiapp::replace(flow, "\"var\": \"window\"", "\"var\": \"spare\"");
  flow = uiapp::replace(flow, "\"name\": \"window\",",
                        "\"name\": \"spare\", \"type\": \"int64\", \"initial\": \"0\"},\n  {\"name\": \"window\",");
  uiapp::write_file(dir + "/counter.flow.json", flow);
  const uiapp::Result r =
      run({dir + "/manifest.json"}, {{"QUORL_EXAMPLE_CHECK", ""}, {"QUORL_HOST_HEADLESS", "1"}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "FAIL ui_app: the package's window is not in the scene\n");
}

}  // namespace
