// The runtime policy: the strict reader as a table of documents, the byte checks, the file
// form, the loader's choice of file and its refusals, and the frame-wait and tick decisions.
#include "platform/quorl_runtime_config.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/quorl_message.h"
#include "tests/common/fclose_wrap.h"

namespace {

// The decoder turns this into power 1, render_fps 0, logic 1 and logic_hz 2.5. Its root brace sits
// at index 0, so insert(1, ...) in the table below puts one more key in front of the others
// without rebuilding the text.
const char *const GOOD =
    "{\"format\":\"quorl.runtime\",\"version\":1,\"power\":1,"
    "\"hidden\":{\"render_fps\":0,\"logic\":\"slow\",\"logic_hz\":2.5}}";

// Both arguments are pasted in as raw JSON, not quoted, so a caller can pass a number, true, [] or
// a whole object. Format and version stay correct, which leaves power and hidden as the only
// places for a fault.
std::string doc(const char *power, const char *hidden) {
  return std::string("{\"format\":\"quorl.runtime\",\"version\":1,\"power\":") + power + ",\"hidden\":" + hidden + "}";
}

// Rows with two faults pin the order of the checks, because one message is reported per document.
// Render_fps 61 with logic "fast" must name render_fps, and logic_hz 0.05 with "fast" must name
// logic_hz, so logic is judged last. An unknown key is likewise reported before a missing one.
// Reordering the decoder's checks changes the messages expected here.
TEST(RuntimeConfigDecode, DocumentsAsATable) {
  static const struct {
    const char *name;
    // A std::string carries its own length, so the row with a NUL byte after the document keeps
    // that byte. A plain C string would end there and the row would become the accepted document.
    std::string text;
    const char *message;  // null: accepted
  } cases[] = {
      {"good", GOOD, nullptr},
      {"keys in any order, white space after",
       "{\"hidden\":{\"logic_hz\":60,\"logic\":\"keep\",\"render_fps\":60},\"power\":0,\"version\":1,"
       "\"format\":\"quorl.runtime\"}  \n\t",
       nullptr},
      {"boundaries accepted", doc("1", "{\"render_fps\":0,\"logic\":\"pause\",\"logic_hz\":0.1}"), nullptr},
      {"extra key", std::string(GOOD).insert(1, "\"debug\":true,"), "E_RUNTIME_CONFIG: debug: unknown key"},
      {"root not an object", "[1,2]", "E_RUNTIME_CONFIG: root: object required"},
      {"duplicate key", std::string(GOOD).insert(1, "\"power\":1,"), "E_RUNTIME_CONFIG: power: duplicate key"},
      {"missing hidden", "{\"format\":\"quorl.runtime\",\"version\":1,\"power\":1}",
       "E_RUNTIME_CONFIG: hidden: missing"},
      {"missing format and hidden", "{\"version\":1,\"power\":1}", "E_RUNTIME_CONFIG: format: missing"},
      {"unknown key before a missing one", "{\"zz\":1}", "E_RUNTIME_CONFIG: zz: unknown key"},
      {"version 2",
       "{\"format\":\"quorl.runtime\",\"version\":2,\"power\":1,\"hidden\":{\"render_fps\":0,\"logic\":\"slow\","
       "\"logic_hz\":2.5}}",
       "E_RUNTIME_CONFIG: version: format quorl.runtime and version 1 required"},
      {"version as text",
       "{\"format\":\"quorl.runtime\",\"version\":\"1\",\"power\":1,\"hidden\":{}}",
       "E_RUNTIME_CONFIG: version: format quorl.runtime and version 1 required"},
      {"other format",
       "{\"format\":\"quorl.runtimes\",\"version\":1,\"power\":1,\"hidden\":{}}",
       "E_RUNTIME_CONFIG: version: format quorl.runtime and version 1 required"},
      {"power 2 before hidden is looked at", doc("2", "5"), "E_RUNTIME_CONFIG: power: 0 or 1 required"},
      {"power true", doc("true", "{}"), "E_RUNTIME_CONFIG: power: 0 or 1 required"},
      {"power 0.5", doc("0.5", "{}"), "E_RUNTIME_CONFIG: power: 0 or 1 required"},
      {"hidden not an object", doc("1", "[]"), "E_RUNTIME_CONFIG: hidden: object required"},
      {"hidden extra key", doc("1", "{\"render_fps\":1,\"logic\":\"keep\",\"logic_hz\":1,\"x\":0}"),
       "E_RUNTIME_CONFIG: x: unknown key"},
      {"hidden duplicate", doc("1", "{\"render_fps\":1,\"logic\":\"keep\",\"logic\":\"keep\",\"logic_hz\":1}"),
       "E_RUNTIME_CONFIG: logic: duplicate key"},
      {"hidden missing logic_hz", doc("1", "{\"render_fps\":1,\"logic\":\"keep\"}"),
       "E_RUNTIME_CONFIG: logic_hz: missing"},
      {"render_fps 61 and logic fast: render_fps first",
       doc("1", "{\"render_fps\":61,\"logic\":\"fast\",\"logic_hz\":1}"),
       "E_RUNTIME_CONFIG: hidden.render_fps: 0..60 required"},
      {"render_fps negative", doc("1", "{\"render_fps\":-0.001,\"logic\":\"keep\",\"logic_hz\":1}"),
       "E_RUNTIME_CONFIG: hidden.render_fps: 0..60 required"},
      {"render_fps as text", doc("1", "{\"render_fps\":\"1\",\"logic\":\"keep\",\"logic_hz\":1}"),
       "E_RUNTIME_CONFIG: hidden.render_fps: 0..60 required"},
      {"logic_hz 0.05 and logic fast: logic_hz first",
       doc("1", "{\"render_fps\":1,\"logic\":\"fast\",\"logic_hz\":0.05}"),
       "E_RUNTIME_CONFIG: hidden.logic_hz: .1..60 required"},
      {"logic_hz 60.5", doc("1", "{\"render_fps\":1,\"logic\":\"keep\",\"logic_hz\":60.5}"),
       "E_RUNTIME_CONFIG: hidden.logic_hz: .1..60 required"},
      {"logic fast", doc("1", "{\"render_fps\":1,\"logic\":\"fast\",\"logic_hz\":1}"),
       "E_RUNTIME_CONFIG: hidden.logic: pause, slow or keep required"},
      {"logic in capitals", doc("1", "{\"render_fps\":1,\"logic\":\"Keep\",\"logic_hz\":1}"),
       "E_RUNTIME_CONFIG: hidden.logic: pause, slow or keep required"},
      {"logic as a number", doc("1", "{\"render_fps\":1,\"logic\":2,\"logic_hz\":1}"),
       "E_RUNTIME_CONFIG: hidden.logic: pause, slow or keep required"},
      {"escaped NUL refused", doc("1", "{\"render_fps\":1,\"logic\":\"k\\u0000\",\"logic_hz\":1}"),
       "E_RUNTIME_CONFIG: JSON: escaped NUL is not supported"},
      {"escaped backslash before u0000 passes the NUL check",
       doc("1", "{\"render_fps\":1,\"logic\":\"\\\\u0000\",\"logic_hz\":1}"),
       "E_RUNTIME_CONFIG: hidden.logic: pause, slow or keep required"},
      {"trailing payload", std::string(GOOD) + " {}", "E_RUNTIME_CONFIG: JSON: invalid JSON or trailing payload"},
      {"not JSON", "{\"format\":", "E_RUNTIME_CONFIG: JSON: invalid JSON or trailing payload"},
      {"embedded NUL", std::string(GOOD) + std::string(1, '\0'),
       "E_RUNTIME_CONFIG: JSON: invalid byte length or embedded NUL"},
      {"4097 bytes", std::string(GOOD) + std::string(4097 - std::string(GOOD).size(), ' '),
       "E_RUNTIME_CONFIG: JSON: invalid byte length or embedded NUL"},
      {"exactly 4096 bytes", std::string(GOOD) + std::string(4096 - std::string(GOOD).size(), ' '), nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // 7 is no legal value for power (0 or 1) or logic (0 to 2), so a write made before a refusal
    // shows up in the checks below.
    QuorlRuntimeConfig out = {7, 7, 7, 7};
    // The old text must be gone in both outcomes: success leaves an empty string, failure leaves
    // the row's message.
    char err[QUORL_MESSAGE_SIZE] = "stale";
    // The length comes from size(), which the padded rows depend on: 4096 bytes is accepted, and
    // 4097 is refused for its length although the extra bytes are only spaces that JSON would
    // allow.
    int ok = quorl_runtime_config_decode(c.text.data(), c.text.size(), &out, err);
    if (!c.message) {
      EXPECT_EQ(ok, 1);
      EXPECT_STREQ(err, "");
      EXPECT_TRUE(quorl_runtime_config_valid(&out));
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(err, c.message);
      EXPECT_EQ(out.power, 7);  // untouched on failure
      EXPECT_EQ(out.logic, 7);
    }
  }
}

TEST(RuntimeConfigDecode, ValuesAndNullArguments) {
  QuorlRuntimeConfig out;
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_EQ(quorl_runtime_config_decode(GOOD, std::strlen(GOOD), &out, err), 1);
  EXPECT_EQ(out.power, 1);
  EXPECT_EQ(out.render_fps, 0);
  // The word "slow" is stored as 1. The records further down use 0 for pause and 2 for keep.
  EXPECT_EQ(out.logic, 1);
  EXPECT_EQ(out.logic_hz, 2.5);

  // A null text with a length and a real text of length 0 share the message used for oversized
  // input, so both are caught by the byte checks and not reported as bad JSON.
  EXPECT_EQ(quorl_runtime_config_decode(nullptr, 5, &out, err), 0);
  EXPECT_STREQ(err, "E_RUNTIME_CONFIG: JSON: invalid byte length or embedded NUL");
  EXPECT_EQ(quorl_runtime_config_decode(GOOD, 0, &out, err), 0);
  EXPECT_STREQ(err, "E_RUNTIME_CONFIG: JSON: invalid byte length or embedded NUL");
  // A missing output is refused even though the text is valid. The error text, by contrast, is
  // optional, as the null err call below shows.
  EXPECT_EQ(quorl_runtime_config_decode(GOOD, std::strlen(GOOD), nullptr, err), 0);
  EXPECT_STREQ(err, "E_RUNTIME_CONFIG: output: required");
  EXPECT_EQ(quorl_runtime_config_decode(GOOD, std::strlen(GOOD), &out, nullptr), 1);  // null err allowed
  // The parse entry takes a cJSON tree that is already built, and it answers a null tree as it
  // would a root of the wrong type.
  EXPECT_EQ(quorl_runtime_config_parse(nullptr, &out, err), 0);
  EXPECT_STREQ(err, "E_RUNTIME_CONFIG: root: object required");
}

TEST(RuntimeConfigRecord, DefaultsValidityAndFileForm) {
  QuorlRuntimeConfig d = quorl_runtime_config_default();
  EXPECT_EQ(d.power, 1);
  EXPECT_EQ(d.render_fps, 1);
  EXPECT_EQ(d.logic, 0);
  EXPECT_EQ(d.logic_hz, 1);

  // The initialisers run power, render_fps, logic, logic_hz. Each refused row breaks one field of
  // the defaults, so a wrong verdict points at one range check.
  static const struct {
    const char *name;
    QuorlRuntimeConfig c;
    int valid;
  } cases[] = {
      {"defaults", {1, 1, 0, 1}, 1},
      {"limits", {0, 60, 2, 0.1}, 1},
      {"power 2", {2, 1, 0, 1}, 0},
      {"power -1", {-1, 1, 0, 1}, 0},
      {"render_fps above 60", {1, 60.0001, 0, 1}, 0},
      {"render_fps NaN", {1, NAN, 0, 1}, 0},
      {"logic 3", {1, 1, 3, 1}, 0},
      {"logic -1", {1, 1, -1, 1}, 0},
      {"logic_hz below 0.1", {1, 1, 0, 0.0999}, 0},
      {"logic_hz infinite", {1, 1, 0, INFINITY}, 0},
  };
  // Every record goes through both the validity check and the JSON writer, so the two cannot drift
  // apart: a refused record must give no tree, and an accepted one must survive a trip through
  // text.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The NaN row guards the form of the range check. Comparisons such as x < 0 and x > 60 are
    // both false for NaN, so a check that only looks for values outside the range would accept it.
    EXPECT_EQ(quorl_runtime_config_valid(&c.c), c.valid);
    cJSON *json = quorl_runtime_config_json(&c.c);
    EXPECT_EQ(json != nullptr, c.valid != 0);
    if (json) {
      // The file form reads back as the same record.
      char *text = cJSON_PrintUnformatted(json);
      QuorlRuntimeConfig back = {};
      char err[QUORL_MESSAGE_SIZE];
      EXPECT_EQ(quorl_runtime_config_decode(text, std::strlen(text), &back, err), 1) << err;
      EXPECT_EQ(back.power, c.c.power);
      // Exact equality is meant: the printed number has to read back as the same double. That
      // matters for the limits row, whose logic_hz of 0.1 has no exact binary form.
      EXPECT_EQ(back.render_fps, c.c.render_fps);
      EXPECT_EQ(back.logic, c.c.logic);
      EXPECT_EQ(back.logic_hz, c.c.logic_hz);
      // The printed text and the tree are separate allocations that belong to the caller here, so
      // each needs its own release.
      cJSON_free(text);
      cJSON_Delete(json);
    }
  }
  EXPECT_EQ(quorl_runtime_config_valid(nullptr), 0);
  EXPECT_EQ(quorl_runtime_config_json(nullptr), nullptr);

  // Values that differ from the defaults in every field, compared as literal text. This fixes the
  // key order, the lack of white space and the number 2 being written without a fraction.
  QuorlRuntimeConfig slow = {0, 30, 1, 2};
  cJSON *json = quorl_runtime_config_json(&slow);
  char *text = cJSON_PrintUnformatted(json);
  EXPECT_STREQ(text,
               "{\"format\":\"quorl.runtime\",\"version\":1,\"power\":0,"
               "\"hidden\":{\"render_fps\":30,\"logic\":\"slow\",\"logic_hz\":2}}");
  cJSON_free(text);
  cJSON_Delete(json);
}

// Loading: each case writes its own files in a scratch folder and sets or clears the variable.
class RuntimeConfigLoad : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    // CTest runs each case as its own process in parallel: one folder per case and process.
    dir = std::string(QUORL_BINARY_DIR) + "/runtime_config_load_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid());
    // The old folder is removed first because a process id can come round again and leave files
    // from an earlier run. The subfolder "empty" has no runtime.json and serves the rows about a
    // folder without a policy.
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "/empty'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // A value inherited from the calling shell would win over the folder and change what the
    // loader picks, so each case starts with the variable unset.
    unsetenv("QUORL_RUNTIME_CONFIG");
  }
  void TearDown() override {
    unsetenv("QUORL_RUNTIME_CONFIG");
    // Access is restored before the removal because rm cannot empty a folder it may not write to
    // or search. The result is ignored: a failed clean-up does not fail the case.
    std::string cmd = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    std::system(cmd.c_str());
  }
  // Returns the full path even when the file could not be opened. The check is an EXPECT because a
  // failing ASSERT expands to a plain return, which does not compile in a function that returns a
  // string.
  std::string write(const char *name, const std::string &text) {
    std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return path;
  }
};

TEST_F(RuntimeConfigLoad, ChoiceOfFileAndRefusals) {
  std::string good_slow = GOOD;
  // Power 0 marks this policy: the defaults and every other accepted file here have power 1, so
  // out.power alone shows whether the folder's file was used.
  std::string folder_policy = doc("0", "{\"render_fps\":5,\"logic\":\"keep\",\"logic_hz\":1}");
  write("runtime.json", folder_policy);
  std::string named = write("named.json", good_slow);
  std::string big = write("big.json", std::string(GOOD) + std::string(4097 - std::strlen(GOOD), ' '));
  std::string exact = write("exact.json", std::string(GOOD) + std::string(4096 - std::strlen(GOOD), ' '));
  std::string bad = write("bad.json", doc("1", "{\"render_fps\":1,\"logic\":\"fast\",\"logic_hz\":1}"));
  std::string empty = write("empty.json", "");
  // 1101 characters, above the 1024-byte limit on paths. The loader must report the length instead
  // of cutting the path and trying some other file.
  std::string long_path = "/" + std::string(1100, 'p');
  std::string missing = dir + "/missing.json";

  static const struct {
    const char *name;
    int variable;          // 0 unset, 1 the path below, 2 the empty text
    const char *path_key;  // which path the variable names
    int folder;            // 0 none, 1 the scratch folder, 2 a folder without a policy
    int ok;
    const char *source;    // "path" for the file the policy came from
    int power;             // power of the policy in force
    const char *message;   // expected message (with <path> for the path), "" for none
  } cases[] = {
      {"no folder, no variable", 0, "", 0, 1, "defaults", 1, ""},
      {"folder without a policy: defaults", 0, "", 2, 1, "defaults", 1, ""},
      {"folder policy", 0, "", 1, 1, "folder", 0, ""},
      {"variable wins over the folder", 1, "named", 1, 1, "named", 1, ""},
      {"empty variable: the folder", 2, "", 1, 1, "folder", 0, ""},
      {"variable names a missing file", 1, "missing", 1, 0, "defaults", 1, "E_RUNTIME_CONFIG: <path>: cannot be read"},
      {"4097 bytes", 1, "big", 0, 0, "defaults", 1, "E_RUNTIME_CONFIG: <path>: larger than 4096 bytes"},
      {"exactly 4096 bytes", 1, "exact", 0, 1, "exact", 1, ""},
      {"bad policy keeps the defaults", 1, "bad", 1, 0, "defaults", 1,
       "E_RUNTIME_CONFIG: hidden.logic: pause, slow or keep required"},
      {"empty file", 1, "empty", 0, 0, "defaults", 1, "E_RUNTIME_CONFIG: JSON: invalid byte length or embedded NUL"},
      {"over-long variable path is an error", 1, "long", 1, 0, "defaults", 1,
       "E_RUNTIME_CONFIG: <cut>: path of 1024 bytes or more"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The table is static and holds only literals, while the real paths depend on the scratch
    // folder, so each row names its path by key and it is looked up here. An empty key gives an
    // empty path.
    std::string path = std::string(c.path_key) == "named"     ? named
                       : std::string(c.path_key) == "missing" ? missing
                       : std::string(c.path_key) == "big"     ? big
                       : std::string(c.path_key) == "exact"   ? exact
                       : std::string(c.path_key) == "bad"     ? bad
                       : std::string(c.path_key) == "empty"   ? empty
                       : std::string(c.path_key) == "long"    ? long_path
                                                              : std::string();
    if (c.variable == 1) setenv("QUORL_RUNTIME_CONFIG", path.c_str(), 1);
    if (c.variable == 2) setenv("QUORL_RUNTIME_CONFIG", "", 1);
    // The environment outlives a row, so a row without the variable has to clear what the row
    // before it may have set.
    if (c.variable == 0) unsetenv("QUORL_RUNTIME_CONFIG");
    std::string folder = c.folder == 1 ? dir : dir + "/empty";
    // Power 5 and logic 5 are out of range, so the validity check below also proves that the
    // loader wrote a usable policy in the rows it refuses. There the result is 0, but the defaults
    // are in force and the source says "defaults".
    QuorlRuntimeConfig out = {5, 5, 5, 5};
    char source[1024] = "stale";
    char err[QUORL_MESSAGE_SIZE] = "stale";
    int ok = quorl_runtime_config_load(c.folder ? folder.c_str() : nullptr, &out, source, sizeof source, err);
    EXPECT_EQ(ok, c.ok);
    std::string want_source = std::string(c.source) == "folder" ? dir + "/runtime.json"
                              : std::string(c.source) == "defaults" ? "defaults"
                                                                    : path;
    EXPECT_EQ(source, want_source);
    EXPECT_EQ(out.power, c.power);
    EXPECT_TRUE(quorl_runtime_config_valid(&out));
    std::string want = c.message;
    size_t at = want.find("<path>");
    if (at != std::string::npos) want.replace(at, 6, path);
    at = want.find("<cut>");
    // The message quotes only the first 200 characters of an over-long path. The 5 is the length
    // of "<cut>", as the 6 above is that of "<path>".
    if (at != std::string::npos) want.replace(at, 5, long_path.substr(0, 200));
    EXPECT_EQ(err, want);
  }
}

TEST_F(RuntimeConfigLoad, TheFileIsClosedOnExec) {
  // Read while a helper may be starting: its descriptor must not pass to that program.
  write("runtime.json", GOOD);
  // Taken after write(), which calls fclose itself, so the differences below cover the load alone.
  int closed = fclose_wrap::closed, inherited = fclose_wrap::inherited;
  QuorlRuntimeConfig out;
  ASSERT_EQ(quorl_runtime_config_load(dir.c_str(), &out, nullptr, 0, nullptr), 1);
  EXPECT_EQ(fclose_wrap::closed - closed, 1);
  EXPECT_EQ(fclose_wrap::inherited - inherited, 0);
}

TEST_F(RuntimeConfigLoad, SourceIsCutAndNullsAreAllowed) {
  std::string path = write("runtime.json", GOOD);
  QuorlRuntimeConfig out;
  char source[8];
  EXPECT_EQ(quorl_runtime_config_load(dir.c_str(), &out, source, sizeof source, nullptr), 1);
  // Eight bytes hold seven characters and the terminator. A short source buffer cuts the name but
  // does not make the load fail.
  EXPECT_EQ(std::string(source), path.substr(0, 7));
  EXPECT_EQ(quorl_runtime_config_load(dir.c_str(), &out, nullptr, 0, nullptr), 1);
  EXPECT_EQ(out.logic, 1);
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(quorl_runtime_config_load(dir.c_str(), nullptr, source, sizeof source, err), 0);
  EXPECT_STREQ(err, "E_RUNTIME_CONFIG: output: required");
}

TEST_F(RuntimeConfigLoad, UnreadableFolderFileIsAnError) {
  // A folder named runtime.json opens but cannot be read.
  std::string path = dir + "/runtime.json";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  QuorlRuntimeConfig dir_out;
  char dir_err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(quorl_runtime_config_load(dir.c_str(), &dir_out, nullptr, 0, dir_err), 0);
  EXPECT_EQ(std::string(dir_err), "E_RUNTIME_CONFIG: " + path + ": cannot be read");
  // The folder has to go before a regular file can be written under the same name for the second
  // half.
  ASSERT_EQ(rmdir(path.c_str()), 0);

  // Root can open a file of mode 0, so the refusal below would not happen. The folder half above
  // holds for root too and has already run.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  write("runtime.json", GOOD);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  QuorlRuntimeConfig out;
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(quorl_runtime_config_load(dir.c_str(), &out, nullptr, 0, err), 0);
  EXPECT_EQ(std::string(err), "E_RUNTIME_CONFIG: " + path + ": cannot be read");
  chmod(path.c_str(), 0644);
}

TEST(RuntimeDecisions, FrameWait) {
  static const struct {
    const char *name;
    QuorlRuntimeConfig c;
    int hidden;
    double last, now, wait;
  } cases[] = {
      {"visible", {1, 1, 0, 1}, 0, 10.0, 10.4, 0},
      {"power off", {0, 1, 0, 1}, 1, 10.0, 10.4, 0},
      {"hidden, within the period", {1, 1, 0, 1}, 1, 10.0, 10.4, 0.6},
      {"hidden, period passed", {1, 1, 0, 1}, 1, 10.0, 11.5, 0},
      {"hidden, exactly at the next frame", {1, 4, 0, 1}, 1, 10.0, 10.25, 0},
      {"hidden, frames held", {1, 0, 0, 1}, 1, 10.0, 99.0, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The wait is one period less the time since the last frame: at 1 fps, 1 - (10.4 - 10.0) =
    // 0.6. It does not go below 0 once the frame is due, and -1 stands for render_fps 0, where no
    // next frame exists. The tolerance is needed because 10.4 - 10.0 is not exactly 0.4 in binary.
    EXPECT_NEAR(quorl_runtime_frame_wait(&c.c, c.hidden, c.last, c.now), c.wait, 1e-9);
  }
  EXPECT_EQ(quorl_runtime_frame_wait(nullptr, 1, 0, 5), 0);
}

// With logic_hz 2 the period is 0.5 s, so after a tick at 10.0 the next is due at 10.5. At
// 10.4999995 the call is half a microsecond early and still runs; at 10.49 it is 10 ms early and
// holds. The slack keeps a timer that fires a hair early from losing a whole tick.
TEST(RuntimeDecisions, Tick) {
  static const struct {
    const char *name;
    QuorlRuntimeConfig c;
    int hidden;
    double now;
    int runs;
  } cases[] = {
      {"visible pause runs", {1, 1, 0, 1}, 0, 10.1, 1},
      {"power off runs", {0, 1, 0, 1}, 1, 10.1, 1},
      {"keep runs", {1, 1, 2, 1}, 1, 10.1, 1},
      {"pause holds", {1, 1, 0, 1}, 1, 50.0, 0},
      {"slow within slack runs", {1, 1, 1, 2}, 1, 10.4999995, 1},
      {"slow too early holds", {1, 1, 1, 2}, 1, 10.49, 0},
      {"slow after the period runs", {1, 1, 1, 2}, 1, 10.5, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    double last = 10.0;
    EXPECT_EQ(quorl_runtime_tick(&c.c, c.hidden, &last, c.now), c.runs);
    // The stored time is now, not last plus one period, so a late tick moves the schedule and is
    // not followed by a burst of catch-up ticks.
    EXPECT_EQ(last, c.runs ? c.now : 10.0);  // only a tick that runs is recorded
  }
  QuorlRuntimeConfig slow = {1, 1, 1, 2};
  EXPECT_EQ(quorl_runtime_tick(&slow, 1, nullptr, 10.0), 1);  // nothing stored to compare with
  double last = 3;
  // Without a policy nothing is held back, and the time is still recorded.
  EXPECT_EQ(quorl_runtime_tick(nullptr, 1, &last, 4), 1);
  EXPECT_EQ(last, 4);
}

}  // namespace
