// Zip write and read of 1,000 small files: ours beside the zip and unzip programs (timed as whole
// processes, start-up included).
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/quorl_zip.h"
#include "platform/files/quorl_zip_writer.h"

// Times a library and two command-line tools on one shared set of generated text files. The files
// are made on first use in a scratch folder, which also receives every archive and extracted copy,
// so one recursive delete at exit clears all of it. Write benchmarks build an archive from those
// files; read, test and extract benchmarks share a single archive written once by our writer, so
// both sides unpack the same bytes. Each benchmark fetches its paths before its loop, which keeps
// this set-up out of the timings.
extern char **environ;

namespace {

constexpr int FILES = 1000;

// remove() handles both files and empty folders, so one callback serves the whole tree; a nonzero
// result ends the walk early.
int remove_one(const char *p, const struct stat *, int, struct FTW *) { return remove(p); }

// A scratch folder with FILES small text files (1 to 4 KiB) in 10 subfolders.
struct Tree {
  std::string dir;
  std::vector<std::string> names;
  Tree() {
    char tmpl[] = "/tmp/quorl-zip-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    mkdir((dir + "/src").c_str(), 0755);
    for (int d = 0; d < 10; d++) mkdir((dir + "/src/d" + std::to_string(d)).c_str(), 0755);
    for (int i = 0; i < FILES; i++) {
      std::string name = "d" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".txt";
      std::string text;
      // Sizes vary but repeat from run to run: file 100 gets 1024 + 3700 % 3072 = 1652 bytes as
      // its minimum, and the loop below adds whole lines until that is reached, so the last line
      // can overshoot it.
      size_t size = 1024 + size_t(i * 37 % 3072);
      while (text.size() < size) text += "entry " + std::to_string(i) + " line " + std::to_string(text.size()) + "\n";
      FILE *f = fopen((dir + "/src/" + name).c_str(), "wb");
      if (!f) continue;
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
      // Reached only for files that could be opened, so the writer is never handed a name that was
      // not created.
      names.push_back(name);
    }
  }
  ~Tree() {
    // FTW_DEPTH visits contents before their folder, which must be empty to be removed; FTW_PHYS
    // keeps the walk from following links out of the tree. An empty dir means no folder was made.
    if (!dir.empty()) nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
  }
  std::string src() const { return dir + "/src"; }
};

const Tree &tree() {
  static Tree t;
  return t;
}

// Starts a program found through PATH and waits for it. Returns its exit code, or -1 if it could
// not be started or was ended by a signal. argv must hold at least the program name, and its
// strings must outlive the spawn because args only borrows their pointers.
int run(const std::vector<std::string> &argv, const std::string &cwd) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes folder in the child alone; this process keeps its own.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool write_ours(const std::string &archive) {
  char err[256];
  QuorlZipWriter *w = quorl_zip_create(archive.c_str(), 0, err);
  if (!w) return false;
  for (const std::string &name : tree().names)
    if (!quorl_zip_add_file(w, name.c_str(), (tree().src() + "/" + name).c_str(), 6, err)) {
      // A writer ends in exactly one of two ways: abandoned here after a failed add, or finished
      // below.
      quorl_zip_abandon(w);
      return false;
    }
  return quorl_zip_finish(w, err) == 1;
}

void BM_ZipWriteOurs(benchmark::State &state) {
  std::string archive = tree().dir + "/ours.zip";
  for (auto _ : state)
    if (!write_ours(archive)) state.SkipWithError("write failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * FILES);
}

void BM_ZipWriteZipTool(benchmark::State &state) {
  std::string archive = tree().dir + "/theirs.zip";
  for (auto _ : state) {
    // zip updates an archive that already exists, so without this later rounds would measure an
    // update, not a fresh write.
    unlink(archive.c_str());
    if (run({"zip", "-q", "-r", "-6", "-D", archive, "."}, tree().src()) != 0) state.SkipWithError("zip failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * FILES);
}

const std::string &archive_for_reading() {
  static std::string path = [] {
    std::string p = tree().dir + "/read.zip";
    write_ours(p);
    return p;
  }();
  return path;
}

void BM_ZipReadAllOurs(benchmark::State &state) {
  const std::string &archive = archive_for_reading();  // written before the timed loop
  char err[256];
  for (auto _ : state) {
    QuorlZip *z = quorl_zip_open(archive.c_str(), err);
    if (!z) {
      state.SkipWithError(err);
      break;
    }
    for (uint64_t i = 0; i < quorl_zip_count(z); i++) {
      uint64_t n;
      uint8_t *bytes = quorl_zip_read(z, i, 1 << 20, &n, err);
      benchmark::DoNotOptimize(bytes);
      // The caller owns each returned block; releasing it here keeps memory flat across all
      // entries and rounds.
      free(bytes);
    }
    quorl_zip_close(z);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * FILES);
}

void BM_ZipExtractOurs(benchmark::State &state) {
  const std::string &archive = archive_for_reading();  // written before the timed loop
  char err[256];
  std::string out = tree().dir + "/out-ours";
  for (auto _ : state) {
    QuorlZip *z = quorl_zip_open(archive.c_str(), err);
    if (!z || !quorl_zip_extract(z, out.c_str(), nullptr, nullptr, err)) state.SkipWithError(err);
    quorl_zip_close(z);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * FILES);
}

void BM_ZipExtractUnzipTool(benchmark::State &state) {
  const std::string &archive = archive_for_reading();  // written before the timed loop
  std::string out = tree().dir + "/out-theirs";
  for (auto _ : state)
    if (run({"unzip", "-q", "-o", archive, "-d", out}, tree().dir) != 0) state.SkipWithError("unzip failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * FILES);
}

void BM_ZipTestUnzipTool(benchmark::State &state) {
  const std::string &archive = archive_for_reading();  // written before the timed loop
  for (auto _ : state)
    if (run({"unzip", "-tqq", archive}, tree().dir) != 0) state.SkipWithError("unzip -t failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * FILES);
}

}  // namespace

// Wall-clock time is needed because the tools work in child processes, whose CPU time is not
// counted in this one's; ours use it too so the figures compare.
BENCHMARK(BM_ZipWriteOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipWriteZipTool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipReadAllOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipTestUnzipTool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipExtractOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipExtractUnzipTool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
