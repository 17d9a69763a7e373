// SHA-256 (FIPS 180-4) over a caller-owned context, allocation-free. Keys the compiled-program
// cache and the scene's memos.
#pragma once

#include <cstddef>
#include <cstdint>

struct QuorlSha256 {
  uint32_t state[8];
  uint64_t bits;        // message length so far, in bits
  uint8_t block[64];
  uint64_t buffered;    // bytes waiting in block (0..63)
};

// Standard initial state, zero length, empty buffer.
void quorl_sha256_start(QuorlSha256 *ctx);
// Appends length bytes; data is not read when length is 0.
void quorl_sha256_add(QuorlSha256 *ctx, const void *data, size_t length);
// Pads, writes the 32-byte digest (big-endian state words). The context is spent afterwards.
void quorl_sha256_end(QuorlSha256 *ctx, uint8_t digest[32]);
// As end, then 64 lower-case hex digits and a NUL.
void quorl_sha256_end_hex(QuorlSha256 *ctx, char out[65]);
// One-shot digest of a byte string in hex.
void quorl_sha256_hex(const void *data, size_t length, char out[65]);
// Digest of a file read in 32768-byte pieces. 0 (out untouched) on a null path, open or read error.
int quorl_sha256_file(const char *path, char out[65]);
