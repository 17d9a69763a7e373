// SHA-256 compression, padding and the file helper. Whole blocks go through one of two
// compressions chosen once from the processor: the x86 SHA instructions where the processor has
// them, else the portable rounds. Both give the standard's digest.
#include "flow/quorl_sha256.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "flow/quorl_sha256_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QUORL_SHA256_X86 1
#endif

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr size_t kFilePiece = 32768;  // read size of quorl_sha256_file

// n must stay within 1..31: a count of 0 would shift left by 32, which is undefined for a 32-bit
// value. The callers pass constants from 2 to 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one 64-byte block into state. The result is added to the incoming state rather than
// replacing it, so blocks must be passed in message order.
void compress_one(uint32_t state[8], const uint8_t *p) {
  uint32_t w[64];
  // Words are read big-endian byte by byte, whatever the host's byte order or p's alignment: bytes
  // 61 62 63 80 give 0x61626380.
  for (int i = 0; i < 16; i++)
    w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 |
           (uint32_t)p[4 * i + 3];
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; i++) {
    uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

using Compress = void (*)(uint32_t state[8], const uint8_t *p, size_t blocks);

// Zero blocks leave state unchanged. p must hold blocks * 64 readable bytes.
void compress_portable(uint32_t state[8], const uint8_t *p, size_t blocks) {
  for (; blocks > 0; blocks--, p += 64) compress_one(state, p);
}

#if defined(QUORL_SHA256_X86)
// The rounds with SHA-NI: the state held as the lanes ABEF and CDGH, each sha256rnds2 doing two
// rounds, the schedule four words at a time by sha256msg1 / sha256msg2.
__attribute__((target("sha,sse4.1"))) void compress_sha_ni(uint32_t state[8], const uint8_t *p, size_t blocks) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);  // big-endian words
  // Lane names here run from the highest lane to the lowest. Loading state puts A in the lowest
  // lane, so both halves are reordered into the ABEF and CDGH pairs that sha256rnds2 expects.
  __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0xB1);  // CDAB
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)), 0x1B);  // EFGH
  __m128i s0 = _mm_alignr_epi8(t, s1, 8);  // ABEF
  s1 = _mm_blend_epi16(s1, t, 0xF0);       // CDGH
  for (; blocks > 0; blocks--, p += 64) {
    const __m128i save0 = s0, save1 = s1;
    __m128i w[4];
    // Each pass does four rounds. w is a ring of the last 16 schedule words, four per entry, and
    // w[i & 3] is the oldest entry, overwritten once its successor is computed.
    for (int i = 0; i < 16; i++) {
      __m128i m;
      if (i < 4) {
        m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)), swap);
      } else {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time.
        __m128i x = _mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]);
        // Supplies W[t-7]. At i = 4 the new words are W16..W19; w[2] holds W8..W11 and w[3] holds
        // W12..W15, so shifting the pair by one word gives W9..W12.
        x = _mm_add_epi32(x, _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4));
        m = _mm_sha256msg2_epu32(x, w[(i + 3) & 3]);
      }
      w[i & 3] = m;
      __m128i k = _mm_add_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kRound + 4 * i)));
      // sha256rnds2 returns the new ABEF, and the old ABEF serves as the next CDGH. The two
      // variables therefore swap roles after the first call and swap back after the second, so
      // their order must not change. Each call uses the low two lanes of k, hence the shuffle
      // bringing the upper two down.
      s1 = _mm_sha256rnds2_epu32(s1, s0, k);
      s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(k, 0x0E));
    }
    s0 = _mm_add_epi32(s0, save0);
    s1 = _mm_add_epi32(s1, save1);
  }
  // Undoes the lane reordering, so state leaves in plain A..H order and either compression can
  // take the next block.
  t = _mm_shuffle_epi32(s0, 0x1B);         // FEBA
  s1 = _mm_shuffle_epi32(s1, 0xB1);        // DCHG
  s0 = _mm_blend_epi16(t, s1, 0xF0);       // DCBA
  s1 = _mm_alignr_epi8(s1, t, 8);          // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), s1);
}

// SSE4.1 and SSSE3 are checked too, because the compression uses their blend, byte shuffle and
// align instructions besides the SHA ones.
int cpu_has_sha_ni() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
  return (b & (1u << 29)) != 0;  // SHA
}
#else
int cpu_has_sha_ni() { return 0; }
// Lets the selection code build on other processors; with the check above returning 0, it is not
// selected.
void compress_sha_ni(uint32_t state[8], const uint8_t *p, size_t blocks) { compress_portable(state, p, blocks); }
#endif

// The processor is probed once, on first use, by the static's initialization. Relaxed order is
// enough because the pointer publishes no other data, and both compressions keep the same state
// layout, so a switch between two blocks of a message is harmless.
std::atomic<Compress> &compress_fn() {
  static std::atomic<Compress> fn{cpu_has_sha_ni() ? compress_sha_ni : compress_portable};
  return fn;
}

inline void compress(uint32_t state[8], const uint8_t *p, size_t blocks) {
  compress_fn().load(std::memory_order_relaxed)(state, p, blocks);
}

void to_hex(const uint8_t digest[32], char out[65]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; i++) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[64] = 0;
}

}  // namespace

// block is left unset: buffered says how many of its bytes count, and it starts at 0.
void quorl_sha256_start(QuorlSha256 *ctx) {
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(ctx->state, kInit, sizeof kInit);
  ctx->bits = 0;
  ctx->buffered = 0;
}

// Between calls buffered stays within 0..63. With 10 bytes buffered, adding 150 takes 54 to
// complete the block, compresses 64 straight from data and buffers the last 32. data may be null
// when length is 0.
void quorl_sha256_add(QuorlSha256 *ctx, const void *data, size_t length) {
  if (length == 0) return;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  ctx->bits += static_cast<uint64_t>(length) * 8;
  if (ctx->buffered) {
    size_t take = 64 - ctx->buffered;
    if (take > length) take = length;
    std::memcpy(ctx->block + ctx->buffered, p, take);
    ctx->buffered += take;
    p += take;
    length -= take;
    if (ctx->buffered < 64) return;
    compress(ctx->state, ctx->block, 1);
    ctx->buffered = 0;
  }
  if (length >= 64) {
    compress(ctx->state, p, length / 64);
    p += length / 64 * 64;
    length %= 64;
  }
  if (length) {
    std::memcpy(ctx->block, p, length);
    ctx->buffered = length;
  }
}

// Consumes the context: padding goes through state, so quorl_sha256_start must run before it
// hashes another message.
void quorl_sha256_end(QuorlSha256 *ctx, uint8_t digest[32]) {
  uint64_t bits = ctx->bits;
  size_t n = ctx->buffered;
  ctx->block[n++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes buffered the 0x80 makes n 56 and everything
  // fits; with 56 it makes 57, so this block is zero-filled and the length goes into another.
  if (n > 56) {
    std::memset(ctx->block + n, 0, 64 - n);
    compress(ctx->state, ctx->block, 1);
    n = 0;
  }
  std::memset(ctx->block + n, 0, 56 - n);
  // The bit count is stored big-endian: a 3-byte message has 24 bits, so block[63] is 24 and the
  // seven bytes before it are 0.
  for (int i = 0; i < 8; i++) ctx->block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  compress(ctx->state, ctx->block, 1);
  for (int i = 0; i < 8; i++) {
    digest[4 * i] = static_cast<uint8_t>(ctx->state[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(ctx->state[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(ctx->state[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(ctx->state[i]);
  }
  ctx->buffered = 0;
}

void quorl_sha256_end_hex(QuorlSha256 *ctx, char out[65]) {
  uint8_t digest[32];
  quorl_sha256_end(ctx, digest);
  to_hex(digest, out);
}

void quorl_sha256_hex(const void *data, size_t length, char out[65]) {
  QuorlSha256 ctx;
  quorl_sha256_start(&ctx);
  quorl_sha256_add(&ctx, data, length);
  quorl_sha256_end_hex(&ctx, out);
}

// Returns 1 with the hex digest, or 0 with out untouched when path is null or opening or reading
// fails. An empty file gives the digest of no bytes.
int quorl_sha256_file(const char *path, char out[65]) {
  if (!path) return 0;
  FILE *f = std::fopen(path, "rbe");  // close-on-exec: the descriptor never leaks into a child
  if (!f) return 0;
  QuorlSha256 ctx;
  quorl_sha256_start(&ctx);
  static_assert(kFilePiece <= 65536, "the read piece lives on the stack");
  uint8_t piece[kFilePiece];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) quorl_sha256_add(&ctx, piece, n);
  // fread returns 0 both at the end and on an error, so the flag tells them apart; it must be read
  // before fclose ends the stream.
  int failed = std::ferror(f);
  std::fclose(f);
  if (failed) return 0;
  quorl_sha256_end_hex(&ctx, out);
  return 1;
}

int quorl_sha256_instructions_available() { return cpu_has_sha_ni(); }

// Switches the compression for the whole process. Returns 0 and keeps the current choice when the
// instructions are asked for but missing; choosing the portable rounds always succeeds.
int quorl_sha256_use_instructions(int on) {
  if (on && !cpu_has_sha_ni()) return 0;
  compress_fn().store(on ? compress_sha_ni : compress_portable, std::memory_order_relaxed);
  return 1;
}
