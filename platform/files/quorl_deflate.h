// One-shot deflate and inflate over zlib: a whole buffer in, a new heap buffer out. Formats are
// zlib (RFC 1950), gzip (RFC 1952) and raw deflate (RFC 1951). Messages begin "deflate: " or
// "inflate: ".
#pragma once

#include <cstdint>

constexpr int QUORL_DEFLATE_ZLIB = 1;
constexpr int QUORL_DEFLATE_GZIP = 2;
constexpr int QUORL_DEFLATE_RAW = 3;
constexpr int QUORL_DEFLATE_AUTO = 4;  // inflate only: zlib or gzip, told apart by the header

constexpr uint64_t QUORL_DEFLATE_MAX_INPUT = 4294967295ull;     // one zlib call's input counter
constexpr uint64_t QUORL_INFLATE_DEFAULT_CAP = 268435456ull;    // cap 0: 256 MiB of output

// Compresses bytes[0..length) as kind (1 zlib, 2 gzip, 3 raw) at level -1 (zlib's default) or
// 0..9 into a new malloc'd buffer *out of *out_length bytes. *out and *out_length are reset first.
// Returns 0 with a "deflate: ..." message in err (256 bytes, may be null) on failure.
int quorl_deflate(const uint8_t *bytes, uint64_t length, int kind, int level, uint8_t **out,
                  uint64_t *out_length, char *err);

// Expands bytes[0..length) as kind (1 zlib, 2 gzip, 3 raw, 4 zlib-or-gzip) into a new malloc'd
// buffer holding *out_length bytes and one NUL after them (not counted). At most cap bytes of
// output (0: 256 MiB). Input after the end of the stream is ignored. Returns 0 with an
// "inflate: ..." message on failure; *out and *out_length are reset first.
int quorl_inflate(const uint8_t *bytes, uint64_t length, int kind, uint64_t cap, uint8_t **out,
                  uint64_t *out_length, char *err);
