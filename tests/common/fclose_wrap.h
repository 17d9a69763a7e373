// Wraps fclose for a test program: every stream closed through it is checked for close-on-exec
// first, so a test can tell whether the files a call opened and closed again would have been
// inherited by a program started meanwhile. Include it in exactly one file of a program.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>

#include <cstdio>

namespace fclose_wrap {
inline int closed = 0;     // streams closed through the wrapper
inline int inherited = 0;  // of them, those whose descriptor lacked close-on-exec
}  // namespace fclose_wrap

extern "C" int fclose(FILE *f) {
  using Real = int (*)(FILE *);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fclose"));
  if (f) {
    fclose_wrap::closed++;
    int flags = fcntl(fileno(f), F_GETFD);
    if (flags < 0 || !(flags & FD_CLOEXEC)) fclose_wrap::inherited++;
  }
  return real(f);
}
