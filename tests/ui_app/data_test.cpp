// Where ui_app keeps the package databases: each package in a folder of its own under
// QUORL_UI_APP_DATA, named from the package folder, so that two packages whose manifests are
// both "manifest.json" never share one database file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui_app/app_support.h"

namespace {

// Script-runs the counter package in folder with presses presses of its button.
uiapp::Result press(const std::string &dir, const std::string &folder, int presses) {
  std::string list;
  for (int i = 0; i < presses; i++) list += std::string(i ? "," : "") + R"({"x":91,"y":126})";
  uiapp::write_file(dir + "/presses.json", R"({"presses":[)" + list + "]}");
  return uiapp::run({folder + "/manifest.json", dir + "/presses.json"}, {{"QUORL_UI_APP_DATA", dir + "/data"}});
}

// The name of the folder that holds a database.
std::string folder_of(const std::string &database) {
  const std::string folder = database.substr(0, database.rfind('/'));
  return folder.substr(folder.rfind('/') + 1);
}

// Whether name is prefix, "-" and 16 lower-case hex digits.
bool named(const std::string &name, const std::string &prefix) {
  if (name.size() != prefix.size() + 17 || name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name[prefix.size()] != '-') return false;
  return name.find_first_not_of("0123456789abcdef", prefix.size() + 1) == std::string::npos;
}

TEST(PackageData, TwoPackagesKeepTwoDatabasesEachWithItsOwnState) {
  const std::string dir = uiapp::scratch();
  // The second folder's name is 121 bytes: "a" and 60 two-byte characters.
  std::string long_name = "a";
  for (int i = 0; i < 60; i++) long_name += "\xc3\xa9";
  const std::string one = dir + "/one", two = dir + "/" + long_name;
  const std::string counter = uiapp::source("examples/ui_app/counter");
  uiapp::shell("mkdir -p '" + dir + "/data' && cp -r '" + counter + "' '" + one + "' && cp -r '" + counter + "' '" +
               two + "'");

  uiapp::Result r = press(dir, one, 2);
  ASSERT_EQ(r.status, 0) << r.err;
  r = press(dir, two, 1);
  ASSERT_EQ(r.status, 0) << r.err;

  std::vector<std::string> found = uiapp::databases(dir + "/data");
  ASSERT_EQ(found.size(), 2u);
  // Sorted: "a..." before "one-...". The long name is cut to 99 bytes, before a character.
  std::string cut = "a";
  for (int i = 0; i < 49; i++) cut += "\xc3\xa9";
  EXPECT_TRUE(named(folder_of(found[0]), cut)) << folder_of(found[0]);
  EXPECT_TRUE(named(folder_of(found[1]), "one")) << folder_of(found[1]);
  EXPECT_EQ(uiapp::query(found[1], "SELECT count FROM tally"), "2");
  EXPECT_EQ(uiapp::query(found[0], "SELECT count FROM tally"), "1");

  // Run again, the first package finds its own database where it left it; the other is untouched.
  r = press(dir, one, 3);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(uiapp::databases(dir + "/data"), found);
  EXPECT_EQ(uiapp::query(found[1], "SELECT count FROM tally"), "3");
  EXPECT_EQ(uiapp::query(found[0], "SELECT count FROM tally"), "1");
}

TEST(PackageData, ADataFolderThatCannotBeMadeFailsTheStart) {
  const std::string dir = uiapp::scratch();
  uiapp::write_file(dir + "/data", "a file, not a folder");
  const uiapp::Result r = press(dir, uiapp::source("examples/ui_app/counter"), 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[ui_app] the package's data folder could not be made: " + dir + "/data/counter-"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("\"started\":\tfalse"), std::string::npos) << r.out;
}

}  // namespace
