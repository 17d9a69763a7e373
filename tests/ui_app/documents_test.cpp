// The document check over folders built for each case: which files count, how deep the walk
// goes, hidden names, and refusals at one scale or both.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "examples/ui_app/ui_app_documents.h"
#include "examples/ui_app/ui_app_internal.h"
#include "platform/files/quorl_assets.h"
#include "tests/ui_app/app_support.h"

namespace {

const char *kPanel = R"({"version":1,"width":40,"height":20,"components":[{"type":"panel","x":0,"y":0,"width":40,)"
                     R"("height":20,"radius":4,"style":{"version":1,"preset":"plain","top":[0,0,1,1],"bottom":[0,0,1,1]}}]})";
// 5000 points wide: 5000 pixels at 1x, over the renderer's 8192 a side at 2x.
const char *kWide = R"({"version":1,"width":5000,"height":2,"components":[]})";
// A panel without its style: refused at both scales.
const char *kBroken = R"({"version":1,"width":4,"height":4,"components":[{"type":"panel","x":0,"y":0,"width":4,)"
                      R"("height":4,"radius":0}]})";

class DocumentCheck : public ::testing::Test {
 protected:
  std::string root;
  void SetUp() override {
    root = uiapp::scratch();
    app = UiApp{};
    std::snprintf(app.folder, sizeof app.folder, "%s", root.c_str());
    app.assets = quorl_assets_create();
    ASSERT_TRUE(quorl_assets_add_root(app.assets, root.c_str()));
  }
  void TearDown() override {
    quorl_assets_free(app.assets);
    app = UiApp{};
    std::system(("rm -rf '" + root + "'").c_str());
  }
  void write(const std::string &rel, const std::string &text) {
    std::string path = root;
    size_t start = 0;
    for (size_t slash; (slash = rel.find('/', start)) != std::string::npos; start = slash + 1) {
      path = root + "/" + rel.substr(0, slash);
      mkdir(path.c_str(), 0755);
    }
    FILE *f = std::fopen((root + "/" + rel).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // The check's output lines and its verdict.
  std::string run(int *passed) {
    ::testing::internal::CaptureStdout();
    *passed = ui_app_check_documents();
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(DocumentCheck, CountsOnlyVisibleJsonDocumentsWithComponents) {
  write("a.json", kPanel);
  write(".hidden.json", kBroken);          // hidden: never read
  write("panel.txt", kBroken);             // not .json
  write("b.json", kPanel);                 // six bytes, ends in .json: considered
  write(".json", kBroken);                 // hidden (and five bytes)
  write("list.json", R"({"items":[]})");   // no components: skipped silently
  write("bad.json", "{not json");          // does not parse: skipped silently
  write("empty.json", "");                 // 0 bytes: not read
  write(".secret/c.json", kBroken);        // hidden folder: not entered
  int passed = 0;
  EXPECT_EQ(run(&passed), "PASS documents: 2 checked at 1x and 2x, 0 refusals\n");
  EXPECT_EQ(passed, 1);
}

TEST_F(DocumentCheck, WalksFourFoldersBelowThePackageAndNoDeeper) {
  write("one/two/three/four/deep.json", kBroken);        // four below: visited
  write("one/two/three/four/five/deeper.json", kBroken);  // five below: not visited
  int passed = 1;
  EXPECT_EQ(run(&passed),
            "refused one/two/three/four/deep.json at 1x: Component 0 (unnamed): needs a \"style\", a text-art design\n"
            "refused one/two/three/four/deep.json at 2x: Component 0 (unnamed): needs a \"style\", a text-art design\n"
            "FAIL documents: 1 checked at 1x and 2x, 2 refusals\n");
  EXPECT_EQ(passed, 0);
}

TEST_F(DocumentCheck, ARefusalAtTwoTimesOnlyCountsOnce) {
  write("wide.json", kWide);
  int passed = 1;
  const std::string out = run(&passed);
  EXPECT_EQ(out.find("refused wide.json at 1x"), std::string::npos) << out;
  EXPECT_EQ(out.find("refused wide.json at 2x: "), 0u) << out;
  EXPECT_NE(out.find("\nFAIL documents: 1 checked at 1x and 2x, 1 refusals\n"), std::string::npos) << out;
  EXPECT_EQ(passed, 0);
}

TEST_F(DocumentCheck, EmptyFolderPassesAndMissingFolderFails) {
  int passed = 0;
  EXPECT_EQ(run(&passed), "PASS documents: 0 checked at 1x and 2x, 0 refusals\n");
  EXPECT_EQ(passed, 1);
  std::snprintf(app.folder, sizeof app.folder, "%s/nowhere", root.c_str());
  EXPECT_EQ(run(&passed), "FAIL documents: no folder " + root + "/nowhere\n");
  EXPECT_EQ(passed, 0);
}

}  // namespace
