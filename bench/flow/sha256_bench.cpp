// SHA-256 throughput: our digest of a 64 MiB file, in process, beside coreutils' sha256sum run as
// a whole process on the same file, then their ratio. The file is this process's own scratch file.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/flow/ratio_reporter.h"
#include "flow/quorl_sha256.h"

// Measures how fast a file is hashed in two ways, and how fast a block already in memory is. Both
// file benchmarks take their path from one helper, which writes the file on its first call and has
// it deleted at normal exit, so the writing stays outside the timed loops. main pairs the two file
// results by wall-clock time; the in-memory result appears just in the console report.
extern char **environ;

namespace {

constexpr size_t kFileBytes = 64u << 20;

char g_path[64];  // a plain buffer: still there when the exit handler removes the file

void remove_bench_file() { unlink(g_path); }

const std::string &bench_file() {
  static std::string path = [] {
    std::snprintf(g_path, sizeof g_path, "/tmp/quorl_sha256_bench_%ld.bin", static_cast<long>(getpid()));
    FILE *f = std::fopen(g_path, "wb");
    if (f) std::atexit(remove_bench_file);
    std::vector<unsigned char> chunk(1 << 20);
    // The term i * 131 alone repeats every 256 bytes; the shift changes the pattern every 512, so
    // byte 0 is 0 while byte 512 is 1.
    for (size_t i = 0; i < chunk.size(); i++) chunk[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    for (size_t done = 0; f && done < kFileBytes; done += chunk.size()) std::fwrite(chunk.data(), 1, chunk.size(), f);
    if (f) std::fclose(f);
    return std::string(g_path);
  }();
  return path;
}

void BM_Sha256File(benchmark::State &state) {
  const std::string &path = bench_file();
  char out[65];
  for (auto _ : state) {
    if (!quorl_sha256_file(path.c_str(), out)) state.SkipWithError("cannot read the file");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

void BM_Sha256sumProcess(benchmark::State &state) {
  const std::string &path = bench_file();
  for (auto _ : state) {
    pid_t pid;
    char *argv[] = {const_cast<char *>("sha256sum"), const_cast<char *>(path.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's digest goes to /dev/null, or it would be mixed into the benchmark report.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "sha256sum", &fa, nullptr, argv, environ) != 0) {
      state.SkipWithError("sha256sum not found");
      posix_spawn_file_actions_destroy(&fa);
      break;
    }
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // Waiting inside the loop times the child from start to exit and also reaps it, so no zombies
    // pile up.
    waitpid(pid, &status, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

void BM_Sha256Memory(benchmark::State &state) {
  std::vector<unsigned char> bytes(1 << 20, 0x5a);
  char out[65];
  for (auto _ : state) {
    quorl_sha256_hex(bytes.data(), bytes.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}

}  // namespace

// Real time is needed because the child's CPU time is not counted as this process's; it also adds
// /real_time to the names, which kPairs must repeat.
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256sumProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256Memory)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  static const RatioPair kPairs[] = {
      {"64 MiB file", "BM_Sha256File/real_time", "BM_Sha256sumProcess/real_time", "quorl ns", "sha256sum ns"},
  };
  return ratio_main(argc, argv, "SHA-256", kPairs, sizeof kPairs / sizeof kPairs[0]);
}
