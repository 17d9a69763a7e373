// The child-process helpers of the ui_app tests.
#include "tests/ui_app/app_support.h"

#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Runs ui_app as a child process under a controlled environment and supplies the file, shell and
// database helpers used around such a run. Both launchers go through spawn, which takes its
// environment from child_env and sends output to files. The blocking one waits, reaps the child
// and returns its status with both outputs; start returns a pid that the caller must hand to
// finish, or the child is neither stopped nor reaped.
extern char **environ;

namespace uiapp {

namespace {

const char *const kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The child's environment: the parent's without the variables that steer ui_app, then the
// fixture faces, then env; a name given later replaces the same name given earlier.
std::vector<std::string> child_env(const Env &env) {
  static const char *const dropped[] = {"QUORL_UI_APP_DATA",  "QUORL_EXAMPLE_CHECK", "QUORL_EXAMPLE_DUMP",
                                        "QUORL_UI_MOTION",    "QUORL_HOST_HEADLESS", "QUORL_UI_APP_FACE",
                                        "QUORL_ENGINE_FONTS", "FONTCONFIG_FILE",     "QUORL_DENSITY"};
  Env all;
  for (char **e = environ; *e; e++) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    bool keep = true;
    // Compares the whole name before the equals sign, so a longer variable that merely begins with
    // a dropped name is kept.
    for (const char *d : dropped) keep = keep && entry.compare(0, eq, d) != 0;
    if (keep) all.push_back({entry.substr(0, eq), entry.substr(eq + 1)});
  }
  Env given = {{"FONTCONFIG_FILE", std::string(QUORL_TEST_DATA) + "/fonts.conf"},
               {"QUORL_UI_APP_FACE", kFace},
               {"QUORL_ENGINE_FONTS", std::string(QUORL_TEST_DATA) + "/fonts"}};
  // The caller's variables go last, so they win over the fixture faces in the loop below.
  given.insert(given.end(), env.begin(), env.end());
  for (const auto &kv : given) {
    // Replacing in place keeps one entry per name; with duplicates, which value the child sees
    // would depend on how it searches.
    bool replaced = false;
    for (auto &have : all) {
      if (have.first == kv.first) {
        have.second = kv.second;
        replaced = true;
      }
    }
    if (!replaced) all.push_back(kv);
  }
  std::vector<std::string> out;
  for (const auto &kv : all) out.push_back(kv.first + "=" + kv.second);
  return out;
}

pid_t spawn(const std::vector<std::string> &args, const Env &env, const std::string &out, const std::string &err) {
  // All strings and pointer arrays are built before fork, leaving the child only plain system
  // calls up to execve. The vectors hold pointers into envs, args and program, which must stay
  // unchanged until then.
  std::vector<std::string> envs = child_env(env);
  std::vector<char *> argv, envp;
  std::string program = QUORL_UI_APP;
  argv.push_back(program.data());
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (auto &e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers inherited from the test process. A status of
    // 126 means an output file did not open, 127 that execve failed.
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// A child ended by a signal has no exit code and gives -1.
int exit_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

}  // namespace

std::string scratch() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = std::string(QUORL_BINARY_DIR) + "/scratch_" + info->test_suite_name() + "_" + info->name() +
                    "_" + std::to_string(getpid());
  // Emptied as well as created, so a second call in the same test wipes what the first one left
  // there.
  shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
  return dir;
}

std::string source(const std::string &relative) { return std::string(QUORL_SOURCE_ROOT) + "/" + relative; }

std::string read_file(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  // The marker lets a test tell an absent file from an empty one.
  if (!f) return "<missing>";
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

void write_file(const std::string &path, const std::string &text) {
  // Written beside and renamed, so a running ui_app never reads half a file.
  const std::string part = path + ".writing";
  FILE *f = std::fopen(part.c_str(), "wb");
  // A failed assertion returns from this function only; the calling test goes on unless it checks
  // for the failure.
  ASSERT_NE(f, nullptr) << part;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  ASSERT_EQ(std::rename(part.c_str(), path.c_str()), 0) << path;
}

Result run(const std::vector<std::string> &args, const Env &env) {
  static int serial = 0;
  // The pid separates parallel test processes and the serial number separates runs within one
  // process.
  const std::string base = std::string(QUORL_BINARY_DIR) + "/run_" + std::to_string(getpid()) + "_" +
                           std::to_string(serial++);
  const pid_t pid = spawn(args, env, base + ".out", base + ".err");
  Result r;
  // A run that hangs is ended after a minute and counts as not exiting (-1).
  int raw = 0;
  for (int i = 0; pid > 0 && i < 6000; i++) {
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      r.status = exit_status(raw);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid > 0 && r.status == -1 && waitpid(pid, &raw, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
  }
  // Read once the child is gone, so the files hold all it wrote. If fork failed they were never
  // created and both read as "<missing>".
  r.out = read_file(base + ".out");
  r.err = read_file(base + ".err");
  unlink((base + ".out").c_str());
  unlink((base + ".err").c_str());
  return r;
}

pid_t start(const std::vector<std::string> &args, const Env &env, const std::string &out, const std::string &err) {
  return spawn(args, env, out, err);
}

int finish(pid_t pid) {
  // A pid of 0 or -1 would make kill signal a whole group of processes, so a failed start stops
  // here.
  if (pid <= 0) return -1;
  int raw = 0;
  kill(pid, SIGTERM);
  // Allows 200 waits of 10 ms, about two seconds, for a clean exit before SIGKILL; a forced end
  // returns -1.
  for (int i = 0; i < 200; i++) {
    if (waitpid(pid, &raw, WNOHANG) == pid) return exit_status(raw);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &raw, 0);
  return -1;
}

std::string shell(const std::string &command, int *status) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  // Reads to the end before pclose, since a command with much output would otherwise block on a
  // full pipe or die writing to a closed one.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int raw = pclose(p);
  if (status) *status = exit_status(raw);
  return out;
}

std::string query(const std::string &database, const std::string &sql) {
  // The SQL sits inside double quotes in a shell command, so its own literals need single quotes.
  // The timeout waits up to two seconds on a lock held by a running ui_app. Error text is
  // discarded, so a failed query looks like one without rows.
  std::string out = shell("sqlite3 -readonly -cmd '.timeout 2000' '" + database + "' \"" + sql + "\" 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<std::string> databases(const std::string &data) {
  std::vector<std::string> found;
  glob_t g = {};
  if (glob((data + "/*/manifest.sqlite").c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; i++) found.push_back(g.gl_pathv[i]);
  }
  globfree(&g);
  return found;
}

std::string database(const std::string &data) {
  const std::vector<std::string> found = databases(data);
  // Several matches give an empty string just as none does, so a test never picks one by chance.
  return found.size() == 1 ? found[0] : "";
}

std::string replace(std::string text, const std::string &from, const std::string &to) {
  // Stepping past the inserted text keeps a replacement containing the pattern from being matched
  // again: "a" to "aa" turns "aba" into "aabaa" and stops. The pattern must not be empty, as it
  // would match at every position without end.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

}  // namespace uiapp
