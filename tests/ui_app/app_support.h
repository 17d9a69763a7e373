// Runs the ui_app program as its users do: a child process with the fixture faces pinned
// (FONTCONFIG_FILE and QUORL_UI_APP_FACE), its output caught in files of a scratch folder named
// for the test and the process. Also reads files, package databases (the sqlite3 program) and
// the report and PNG a script run writes.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace uiapp {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Result {
  int status = -1;  // exit status; -1 when it did not exit by itself
  std::string out, err;
};

// A fresh scratch folder for the running test.
std::string scratch();
std::string source(const std::string &relative);  // a path under the source tree
std::string read_file(const std::string &path);    // "<missing>" when it cannot be read
void write_file(const std::string &path, const std::string &text);

// Runs ui_app with args and env (over the fixture settings) to its end.
Result run(const std::vector<std::string> &args, const Env &env = {});
// Starts ui_app in the background, its output going to out and err files; the process id.
pid_t start(const std::vector<std::string> &args, const Env &env, const std::string &out,
            const std::string &err);
// Ends a started process (SIGTERM, then SIGKILL after two seconds); its exit status or -1.
int finish(pid_t pid);
// Runs a shell command line; its standard output and exit status.
std::string shell(const std::string &command, int *status = nullptr);
// One value of a query on a database file, through the sqlite3 program ("" on failure).
std::string query(const std::string &database, const std::string &sql);
// The package databases ui_app made under a data folder (<data>/*/manifest.sqlite), sorted.
std::vector<std::string> databases(const std::string &data);
// The one package database under data; "" while there is none or when there are several.
std::string database(const std::string &data);
// The text with every occurrence of from replaced.
std::string replace(std::string text, const std::string &from, const std::string &to);

}  // namespace uiapp
