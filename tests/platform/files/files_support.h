// Helpers shared by the file-codec tests: scratch folders under the build tree, whole-file reads
// and writes, and running the peer tools (zip, unzip) without a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh folder made with mkdtemp under QUORL_BINARY_DIR, removed with everything in it.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

std::vector<uint8_t> slurp(const std::string &path);  // empty when it cannot be read
bool spit(const std::string &path, const void *bytes, size_t length);
bool spit(const std::string &path, const std::string &text);
bool exists(const std::string &path);
// How many of the writers' temporary files (".quorl-...") lie in dir; -1 when it cannot be read.
int temporaries(const ScratchDir &dir);
// Makes every folder of path (like mkdir -p).
bool make_dirs(const std::string &path);
// Runs argv[0] with the arguments in folder cwd (empty: current), standard output captured into
// *output when given; returns the exit status, -1 when it could not run.
int run_tool(const std::vector<std::string> &argv, const std::string &cwd, std::string *output);
