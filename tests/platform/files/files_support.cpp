// Scratch folders, whole-file helpers and peer-tool runs for the file-codec tests.
#include "files_support.h"

#include <fcntl.h>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// mkdtemp fills in the X's in place, so the template is copied into a writable, terminated buffer.
// If it fails, path stays empty and the destructor does nothing.
ScratchDir::ScratchDir() {
  std::string tmpl = std::string(QUORL_BINARY_DIR) + "/scratch-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  mkdir(QUORL_BINARY_DIR, 0755);
  if (mkdtemp(buf.data())) path = buf.data();
}

// Returning 0 keeps the walk going even when one entry cannot be removed.
static int remove_one(const char *p, const struct stat *, int, struct FTW *) {
  remove(p);
  return 0;
}

ScratchDir::~ScratchDir() {
  if (path.empty()) return;
  // Folders made unwritable by a test would stop the removal.
  nftw(path.c_str(), [](const char *p, const struct stat *st, int type, struct FTW *) {
    // FTW_DNR marks a folder that could not be read; opening it up here lets the second walk enter
    // it.
    if (type == FTW_D || type == FTW_DNR) chmod(p, 0755);
    (void)st;
    return 0;
  }, 16, FTW_PHYS);
  // FTW_DEPTH visits contents before their folder, which must be empty to be removed. FTW_PHYS
  // keeps the walk from following links out of the scratch folder.
  nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<uint8_t> slurp(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

bool spit(const std::string &path, const void *bytes, size_t length) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = length == 0 || std::fwrite(bytes, 1, length, f) == length;
  // Closes first, so the file is closed even after a short write, and a failed flush counts as
  // failure.
  return std::fclose(f) == 0 && ok;
}

bool spit(const std::string &path, const std::string &text) { return spit(path, text.data(), text.size()); }

bool exists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling link exists too.
  return lstat(path.c_str(), &st) == 0;
}

int temporaries(const ScratchDir &dir) {
  DIR *d = opendir(dir.path.c_str());
  if (!d) return -1;
  int n = 0;
  while (struct dirent *e = readdir(d)) n += std::strncmp(e->d_name, ".quorl-", 7) == 0;
  closedir(d);
  return n;
}

bool make_dirs(const std::string &path) {
  // For "a/b" this makes "a" at i = 1 and "a/b" at i = 3. Starting at 1 skips the empty prefix of
  // an absolute path.
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

int run_tool(const std::vector<std::string> &argv, const std::string &cwd, std::string *output) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipefd[1], 1);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    close(pipefd[0]);
    close(pipefd[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held this end open, its reads would never see the end of the output.
  close(pipefd[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(pipefd[0]);
  int status = 0;
  // Waits only after draining the pipe, since a child blocked on a full pipe would never exit.
  if (waitpid(pid, &status, 0) < 0) return -1;
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
