// Zip extraction of an arbitrary archive into a scratch folder, under tight and loose limits and
// with a progress callback that stops part way. Whatever the names, links, sizes and damage,
// nothing may appear beside the target folder, nothing but folders and regular files inside it,
// and a successful extraction's counts keep within the archive and the limits. Nothing may crash,
// leak or abort.
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/platform/files/memory_file.h"
#include "platform/files/quorl_zip.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

uint64_t g_files, g_bytes, g_others, g_top;  // what a walk found
std::string g_target;

int count(const char *path, const struct stat *st, int kind, struct FTW *) {
  if (g_target.compare(0, std::string::npos, path, g_target.size()) != 0 ||
      (path[g_target.size()] != 0 && path[g_target.size()] != '/')) {
    g_top++;  // something beside the target
    return 0;
  }
  if (kind == FTW_F && S_ISREG(st->st_mode)) {
    g_files++;
    g_bytes += uint64_t(st->st_size);
  } else if (kind != FTW_D && kind != FTW_DP) {
    g_others++;
  }
  return 0;
}

int remove_one(const char *path, const struct stat *, int, struct FTW *walk) {
  if (walk->level > 0) remove(path);
  return 0;
}

int g_calls, g_stop_after;
int progress(void *, uint64_t written, uint64_t total) {
  check(written <= total);
  return ++g_calls != g_stop_after;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string scratch = [] {
    char tmpl[] = "/tmp/quorl-zip-extract-fuzz-XXXXXX";
    check(mkdtemp(tmpl) != nullptr);
    return std::string(tmpl);
  }();
  char path[64];
  int fd = fuzz_memory_file("zip-extract-fuzz", data, size, path);
  if (fd < 0) return 0;
  char err[256];
  QuorlZip *zip = quorl_zip_open(path, err);
  if (!zip) {
    close(fd);
    return 0;
  }
  g_target = scratch + "/out";
  static const struct {
    uint64_t max_bytes, max_entries;
    int stop_after;  // the progress call that answers 0; 0 never
  } runs[] = {{4u << 20, 256, 0}, {1000, 3, 0}, {4u << 20, 256, 2}};
  for (const auto &run : runs) {
    QuorlZipLimits limits = {run.max_bytes, run.max_entries, progress, nullptr};
    g_calls = 0;
    g_stop_after = run.stop_after;
    QuorlZipStats stats = {};
    err[0] = 0;
    int ok = quorl_zip_extract(zip, g_target.c_str(), &limits, &stats, err);
    check(ok || err[0] != 0);
    g_files = g_bytes = g_others = g_top = 0;
    nftw(scratch.c_str(), count, 16, FTW_PHYS);
    check(g_top == 1);     // the scratch folder itself, and nothing beside the target in it
    check(g_others == 0);  // no link, device or pipe was written
    if (ok) {
      check(stats.files + stats.folders + stats.skipped <= quorl_zip_count(zip));
      check(stats.bytes <= run.max_bytes && quorl_zip_count(zip) <= run.max_entries);
      check(g_bytes <= stats.bytes);  // duplicate names overwrite: never more on disk than written
    }
    nftw(scratch.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
  }
  quorl_zip_close(zip);
  close(fd);
  return 0;
}
