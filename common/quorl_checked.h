// Overflow-checked size arithmetic and the FNV-1a hash steps shared by every subsystem.
// Outside input (files, documents, artifacts, archives) is sized with these, once, where it enters.
#pragma once

#include <cstddef>
#include <cstdint>

// a + b into *out; 0 on overflow (then *out is untouched).
inline int quorl_size_add(uint64_t a, uint64_t b, uint64_t *out) {
  uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return 0;
  *out = r;
  return 1;
}

// a * b into *out; 0 on overflow.
inline int quorl_size_mul(uint64_t a, uint64_t b, uint64_t *out) {
  uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return 0;
  *out = r;
  return 1;
}

constexpr uint32_t QUORL_FNV32_BASIS = 0x811c9dc5u;
constexpr uint32_t QUORL_FNV32_PRIME = 0x01000193u;
// The 64-bit step of change stamps, glyph and paragraph keys and the UI host's caches.
constexpr uint64_t QUORL_FNV64_BASIS = 0x14650fb0739d0383ull;
constexpr uint64_t QUORL_FNV64_PRIME = 0x100000001b3ull;

inline uint32_t quorl_fnv32(uint32_t h, const void *data, size_t n) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * QUORL_FNV32_PRIME;
  return h;
}

inline uint64_t quorl_fnv64(uint64_t h, const void *data, size_t n) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * QUORL_FNV64_PRIME;
  return h;
}
