// Fuzz target: the zip reader over an arbitrary archive held in an anonymous memory file: open,
// list, read every entry under a cap, and apply the name rule to every name.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/platform/files/memory_file.h"
#include "platform/files/quorl_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char path[64];
  int fd = fuzz_memory_file("zip-fuzz", data, size, path);
  if (fd < 0) return 0;
  char err[256];
  QuorlZip *zip = quorl_zip_open(path, err);
  if (zip) {
    for (uint64_t i = 0; i < quorl_zip_count(zip) && i < 4096; i++) {
      const QuorlZipEntry *e = quorl_zip_entry(zip, i);
      char safe[4096];
      if (quorl_zip_safe_path(e->name, safe, sizeof safe) && (safe[0] == '/' || std::strstr(safe, "//")))
        std::abort();  // the rule's output is always relative and clean
      uint64_t length = 0;
      uint8_t *bytes = quorl_zip_read(zip, i, 1 << 20, &length, err);
      if (bytes && !e->folder && length != e->size) std::abort();  // folders read as empty
      std::free(bytes);
    }
    quorl_zip_close(zip);
  }
  close(fd);
  return 0;
}
