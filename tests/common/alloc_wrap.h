// Wraps glibc's malloc family for a test program: counts allocation calls, live blocks and live
// bytes with their peak, and can make one chosen allocation fail. Include it in exactly one file of a program, since it
// defines malloc, calloc, realloc and free. Under AddressSanitizer, which brings its own
// allocator, nothing is wrapped and QUORL_TEST_WRAPS_MALLOC is 0: tests then skip themselves.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QUORL_TEST_WRAPS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORL_TEST_WRAPS_MALLOC 0
#endif
#endif
#ifndef QUORL_TEST_WRAPS_MALLOC
#define QUORL_TEST_WRAPS_MALLOC 1
#endif

namespace alloc_wrap {
inline long calls = 0;       // malloc, calloc and realloc calls so far
inline long live = 0;        // blocks allocated and not yet freed
inline long countdown = -1;  // the allocation that fails: 1 is the next one; -1 none
inline bool failed = false;  // the armed allocation has failed
inline long long bytes = 0;  // usable bytes of the live blocks
inline long long peak = 0;   // the most bytes live at once; set it to bytes to start a measure

[[maybe_unused]] inline void gained(size_t n) {
  bytes += static_cast<long long>(n);
  if (bytes > peak) peak = bytes;
}

// Counts the call; true when this is the armed allocation, which then fails.
[[maybe_unused]] inline bool fail_now() {
  calls++;
  if (countdown < 0) return false;
  if (--countdown > 0) return false;
  countdown = -1;
  failed = true;
  return true;
}
}  // namespace alloc_wrap

#if QUORL_TEST_WRAPS_MALLOC
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);

void *malloc(size_t size) {
  if (alloc_wrap::fail_now()) return nullptr;
  void *p = __libc_malloc(size);
  if (p) alloc_wrap::live++, alloc_wrap::gained(malloc_usable_size(p));
  return p;
}
void *calloc(size_t count, size_t size) {
  if (alloc_wrap::fail_now()) return nullptr;
  void *p = __libc_calloc(count, size);
  if (p) alloc_wrap::live++, alloc_wrap::gained(malloc_usable_size(p));
  return p;
}
void *realloc(void *p, size_t size) {
  if (alloc_wrap::fail_now()) return nullptr;
  size_t old = p ? malloc_usable_size(p) : 0;
  void *r = __libc_realloc(p, size);
  if (!p && r) alloc_wrap::live++;
  if (r || size == 0) alloc_wrap::bytes -= static_cast<long long>(old);
  if (r) alloc_wrap::gained(malloc_usable_size(r));
  return r;
}
void free(void *p) {
  if (p) alloc_wrap::live--, alloc_wrap::bytes -= static_cast<long long>(malloc_usable_size(p));
  __libc_free(p);
}
}
#endif
