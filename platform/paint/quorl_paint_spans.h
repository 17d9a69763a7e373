// The CPU painter's innermost span loops, one set for each processor level: SSE2 (every x86-64
// processor; portable code elsewhere), SSE4.1 and AVX2. Every set computes the same bytes; the
// painter takes the best set the processor runs and the tests hold each set to the SSE2 one.
#pragma once

#include <cstdint>

enum QuorlSpanLevel {
  QUORL_SPAN_SSE2 = 0,
  QUORL_SPAN_SSE41 = 1,
  QUORL_SPAN_AVX2 = 2,
  QUORL_SPAN_LEVELS = 3,
};

struct QuorlSpanLoops {
  int level;
  const char *name;
  // The integer normal blend of n source pixels over n target pixels, byte 3 the alpha in both:
  // S + (D (255 - A) + 127) / 255, at most 255. SWAP 1 when the orders differ in bytes 0 and 2.
  // Runs of clear source pixels (all four bytes 0) leave the target as it is; runs of opaque
  // ones (alpha 255) are copied.
  void (*over)(const uint8_t *src, uint8_t *dst, int32_t n, int swap);
  // Each target byte d of channel i (its offset in the pixel) becomes (k[i] + d m[i]) >> 16;
  // k[i] + 255 m[i] must stay below 2^24, so that every result is a byte.
  void (*affine)(const uint32_t k[4], const uint32_t m[4], uint8_t *dst, int32_t n);
  // Each target byte of channel i through tab[i].
  void (*table)(const uint8_t (*tab)[256], uint8_t *dst, int32_t n);
  // n copies of one pixel.
  void (*solid)(const uint8_t px[4], uint8_t *dst, int32_t n);
  // A coverage byte a per target pixel: each target byte d of channel i (its offset in the
  // pixel) becomes the byte of P + (d / 255) Q, with P = pq[a][i] and Q = pq[a][4 + i], in
  // float: the sum held within 0..1, times 255, plus 0.5, truncated.
  void (*mask)(const uint8_t *alpha, const float (*pq)[8], uint8_t *dst, int32_t n);
};

// 1 when this processor runs the level's loops.
int quorl_span_level_supported(int level);

// The highest level this processor runs.
int quorl_span_best_level();

// The loops of a level; null when the level is unknown or this processor does not run it.
const QuorlSpanLoops *quorl_span_loops(int level);
