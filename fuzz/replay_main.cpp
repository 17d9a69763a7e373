// Replays a fuzz target over the files of a corpus folder (and any files named directly) without
// libFuzzer, so ordinary test builds, the sanitizer build among them, run every seed.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static int replay_file(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
    return 0;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
  return 1;
}

int main(int argc, char **argv) {
  int count = 0;
  // The empty input is always replayed: every target must survive it.
  LLVMFuzzerTestOneInput(nullptr, 0);
  for (int i = 1; i < argc; i++) {
    struct stat st;
    if (stat(argv[i], &st) != 0) continue;  // a target without seeds yet replays the empty input only
    if (S_ISDIR(st.st_mode)) {
      DIR *d = opendir(argv[i]);
      if (!d) continue;
      std::vector<std::string> names;
      while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        names.push_back(std::string(argv[i]) + "/" + e->d_name);
      }
      closedir(d);
      for (const std::string &p : names) count += replay_file(p);
    } else {
      count += replay_file(argv[i]);
    }
  }
  std::printf("replayed %d inputs\n", count);
  return 0;
}
