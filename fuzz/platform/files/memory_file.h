// The fuzz input held in an anonymous memory file, for the readers that open a file by path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

// A new memory file called name holding data (as much of it as would write), its path
// /proc/self/fd/N in path; the descriptor, which the caller closes, or -1 when none is had.
inline int fuzz_memory_file(const char *name, const uint8_t *data, size_t size, char (&path)[64]) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return -1;
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return fd;
}
