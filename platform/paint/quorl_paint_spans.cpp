// The span loops for each processor level. The SSE2 set is the reference: the SSE4.1 and AVX2
// sets are the same arithmetic in wider or shorter instruction forms, built with target
// attributes so that one binary carries all three and picks by the processor it runs on.
//
// Sections: portable pixels; SSE2; SSE4.1; AVX2; choice.
#include "platform/paint/quorl_paint_spans.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Blends, remaps and fills runs of four-byte pixels, with one set of loops per processor level. A
// caller asks for the best level, fetches that level's table of function pointers and calls the
// loops through it. The vector loops take whole groups of four or eight pixels and hand the rest
// to a narrower loop or to the per-pixel helpers, so both must round and clamp alike or a span
// would change at its end. The loops keep no state between calls; everything arrives as arguments.
#define QUORL_SPAN_X86 1
#endif

namespace {

// ---- portable pixels ----------------------------------------------------------------------

// One pixel of the integer normal blend. The division by 255 is ((x + 128) + ((x + 128) >> 8)) >> 8,
// equal to the rounded quotient for every x up to 255 * 255.
inline void over_pixel(const uint8_t *t, uint8_t *d, int swap) {
  // Alpha is byte 3 in both channel orders, so it is read before any swap. The source is
  // premultiplied: its colour is added without being scaled.
  uint32_t ia = 255u - t[3];
  for (int k = 0; k < 4; k++) {
    // 2 - k exchanges bytes 0 and 2; bytes 1 and 3 stay in place.
    int sk = swap && k != 1 && k != 3 ? 2 - k : k;
    // With d = 200 and source alpha 128, x = 200 * 127 + 128 = 25528, and (25528 + 99) >> 8 = 100,
    // the rounded value of 25400 / 255.
    uint32_t x = d[k] * ia + 128;
    x = (x + (x >> 8)) >> 8;
    uint32_t v = t[sk] + x;
    // A source colour above its alpha can push the sum past 255; it is held there, as the
    // saturating packs of the vector loops do.
    d[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

// Finishes the pixels left over when the vector loops run out of full groups.
void over_tail(const uint8_t *src, uint8_t *dst, int32_t n, int swap) {
  for (int32_t i = 0; i < n; i++) over_pixel(src + i * 4, dst + i * 4, swap);
}

// Computes k + p m per channel in 16.16 fixed point. With k = m = 32768, p = 200 gives 100.5, cut
// to 100. Unsigned wrap lets a negative slope work as its two's complement: k = 255 << 16 and m =
// -65536 turn 10 into 245. Results must lie in 0..255, because the cast here keeps the low byte
// while the vector loops saturate.
inline void affine_pixel(const uint32_t *k, const uint32_t *m, uint8_t *p) {
  for (int c = 0; c < 4; c++) p[c] = static_cast<uint8_t>((k[c] + p[c] * m[c]) >> 16);
}

// One pixel of the coverage blend: the comparisons clamp as the processor's min and max do.
inline void mask_pixel(uint8_t a, const float (*pq)[8], uint8_t *p) {
  // Each coverage value has its own row: four offsets to add, then four factors for the
  // destination. All the coverage work is thus done when the table is built.
  const float *e = pq[a];
  for (int c = 0; c < 4; c++) {
    float v = e[c] + static_cast<float>(p[c]) / 255.0f * e[4 + c];
    // The order of the comparison matters: a NaN fails it and becomes 0, as with the processor's
    // max.
    v = v > 0.0f ? v : 0.0f;
    v = v < 1.0f ? v : 1.0f;
    // Adding 0.5 before the cut rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    p[c] = static_cast<uint8_t>(v * 255.0f + 0.5f);
  }
}

void mask_tail(const uint8_t *alpha, const float (*pq)[8], uint8_t *dst, int32_t n) {
  for (int32_t i = 0; i < n; i++) mask_pixel(alpha[i], pq, dst + i * 4);
}

#if defined(__clang__)
#define QUORL_NO_VECTORIZE  // clang keeps this loop scalar on its own
#else
#define QUORL_NO_VECTORIZE __attribute__((optimize("no-tree-vectorize")))
#endif

// Kept scalar at every level: vectorised, the lookups become slow gathers.
QUORL_NO_VECTORIZE void table_any(const uint8_t (*tab)[256], uint8_t *__restrict d, int32_t n) {
  // One table of 256 entries per byte position, so any byte is a valid index. __restrict promises
  // that the tables do not overlap the pixels being written.
  const uint8_t *__restrict t0 = tab[0], *__restrict t1 = tab[1], *__restrict t2 = tab[2], *__restrict t3 = tab[3];
  for (int32_t i = 0; i < n; i++) {
    uint8_t *p = d + i * 4;
    uint8_t b0 = t0[p[0]], b1 = t1[p[1]], b2 = t2[p[2]], b3 = t3[p[3]];
    p[0] = b0;
    p[1] = b1;
    p[2] = b2;
    p[3] = b3;
  }
}

#if !defined(__SSE2__)
// The plain loops stand in when the build has no SSE2, with the same signatures so that they fit
// the same table.
void over_plain(const uint8_t *src, uint8_t *dst, int32_t n, int swap) { over_tail(src, dst, n, swap); }

void affine_plain(const uint32_t k[4], const uint32_t m[4], uint8_t *dst, int32_t n) {
  for (int32_t i = 0; i < n; i++) affine_pixel(k, m, dst + i * 4);
}

void solid_plain(const uint8_t px[4], uint8_t *dst, int32_t n) {
  for (int32_t i = 0; i < n; i++) std::memcpy(dst + i * 4, px, 4);
}

void mask_plain(const uint8_t *alpha, const float (*pq)[8], uint8_t *dst, int32_t n) { mask_tail(alpha, pq, dst, n); }
#endif

#if defined(QUORL_SPAN_X86) && defined(__SSE2__)

// ---- SSE2 ---------------------------------------------------------------------------------

inline __m128i load4(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
// Loads and stores are the unaligned forms, so a span may start at any pixel of a row.
inline void store4(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// Bytes 0 and 2 of each pixel exchanged.
inline __m128i swap_rb_sse2(__m128i s) {
  // The mask keeps bytes 1 and 3. What remains has bytes 0 and 2 in separate halves of the word,
  // so turning it by 16 bits exchanges them: 0x00CC00AA becomes 0x00AA00CC.
  const __m128i ga = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  __m128i rb = _mm_andnot_si128(ga, s);
  rb = _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16));
  return _mm_or_si128(_mm_and_si128(s, ga), rb);
}

// S + (x + (x >> 8)) >> 8 with x = D (255 - A) + 128 on two pixels in 16-bit lanes, the shifts
// done as the high half of x 257 (equal for every x below 2^16); the sums stay below 2^9 and
// are packed back with saturation at 255.
inline __m128i over_lanes(__m128i s16, __m128i a16, __m128i d16) {
  // For a value in 0..255 the xor with 255 equals 255 - a. The largest x is 255 * 255 + 128 =
  // 65153, which still fits an unsigned 16-bit lane.
  __m128i x = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_xor_si128(a16, _mm_set1_epi16(255))), _mm_set1_epi16(128));
  // For x = 25528, 25528 * 257 >> 16 is 100, the same as the scalar steps give.
  return _mm_add_epi16(s16, _mm_mulhi_epu16(x, _mm_set1_epi16(257)));
}

void over_sse2(const uint8_t *src, uint8_t *dst, int32_t n, int swap) {
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = load4(src + i * 4);
    // Four zero source pixels leave the destination as it is, since d * 255 / 255 is d; skipping
    // saves the load and the store. Alpha alone would not do as a test, because colour with zero
    // alpha still adds.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) continue;
    if (swap) s = swap_rb_sse2(s);
    // Bits 3, 7, 11 and 15 of the mask are the alpha bytes. When all are 255 the destination
    // contributes nothing, so the source is stored directly, after the swap.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(s, ones)) & 0x8888) == 0x8888) {
      store4(dst + i * 4, s);
      continue;
    }
    __m128i d = load4(dst + i * 4);
    __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    // Copies lane 3, the alpha, over the four lanes of each pixel so that every channel is
    // multiplied by the same 255 - A.
    __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xFF), 0xFF);
    __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xFF), 0xFF);
    __m128i lo = over_lanes(slo, alo, _mm_unpacklo_epi8(d, zero));
    __m128i hi = over_lanes(shi, ahi, _mm_unpackhi_epi8(d, zero));
    store4(dst + i * 4, _mm_packus_epi16(lo, hi));
  }
  over_tail(src + i * 4, dst + i * 4, n - i, swap);
}

// The product d m split into 16-bit lanes: m = mh 2^16 + ml and k = kh 2^16 + kl give
// (k + d m) >> 16 = d mh + kh + hi16(d ml) + carry(lo16(d ml) + kl).
struct AffineLanes {
  __m128i ml, mh, kl, kh;
};

// Repeats the four channel values twice, to match two pixels in eight 16-bit lanes.
AffineLanes affine_lanes(const uint32_t *k, const uint32_t *m) {
  auto lanes = [](const uint32_t *v, int shift) {
    int16_t a[8];
    for (int j = 0; j < 8; j++) a[j] = static_cast<int16_t>((v[j & 3] >> shift) & 0xFFFF);
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
  };
  return {lanes(m, 0), lanes(m, 16), lanes(k, 0), lanes(k, 16)};
}

inline __m128i affine_eight(const AffineLanes &l, __m128i dv) {
  __m128i lo = _mm_mullo_epi16(dv, l.ml);
  __m128i hi = _mm_mulhi_epu16(dv, l.ml);
  // The two sums differ exactly when the addition overflows. For 0xC000 + 0x8000 the saturated sum
  // is 0xFFFF and the wrapped one 0x4000, so the comparison gives 0. A sum of exactly 0xFFFF has
  // no carry and compares equal.
  __m128i no_carry = _mm_cmpeq_epi16(_mm_adds_epu16(lo, l.kl), _mm_add_epi16(lo, l.kl));  // -1 or 0
  __m128i r = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(dv, l.mh), l.kh), hi);
  // Turns the comparison into the carry: -1 + 1 is 0 without overflow, 0 + 1 is 1 with it.
  return _mm_add_epi16(r, _mm_add_epi16(no_carry, _mm_set1_epi16(1)));
}

void affine_sse2(const uint32_t k[4], const uint32_t m[4], uint8_t *dst, int32_t n) {
  // The split is the same for the whole span, so it is done once, outside the loop.
  const AffineLanes l = affine_lanes(k, m);
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i b = load4(dst + i * 4);
    __m128i a0 = affine_eight(l, _mm_unpacklo_epi8(b, zero)), a1 = affine_eight(l, _mm_unpackhi_epi8(b, zero));
    store4(dst + i * 4, _mm_packus_epi16(a0, a1));
  }
  for (; i < n; i++) affine_pixel(k, m, dst + i * 4);
}

void solid_sse2(const uint8_t px[4], uint8_t *dst, int32_t n) {
  int32_t word;
  // Copying the bytes as a word keeps their memory order, so px must already be in the
  // destination's channel order.
  std::memcpy(&word, px, 4);
  const __m128i v = _mm_set1_epi32(word);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) store4(dst + i * 4, v);
  for (; i < n; i++) std::memcpy(dst + i * 4, px, 4);
}

// One pixel's four channels of the coverage blend, as 32-bit results (0..255).
inline __m128i mask_lanes(const float *e, __m128i d32) {
  const __m128 k255 = _mm_set1_ps(255.0f);
  __m128 d = _mm_div_ps(_mm_cvtepi32_ps(d32), k255);
  __m128 v = _mm_add_ps(_mm_loadu_ps(e), _mm_mul_ps(d, _mm_loadu_ps(e + 4)));
  // With v as the first operand, max returns 0 for a NaN, the same result as mask_pixel.
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  // The truncating conversion matches the scalar cast; the rounding conversion would round a
  // second time after the added 0.5.
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, k255), _mm_set1_ps(0.5f)));
}

void mask_sse2(const uint8_t *alpha, const float (*pq)[8], uint8_t *dst, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i b = load4(dst + i * 4);
    __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
    // Each pixel has its own coverage and so its own table row; the four channels of one pixel
    // fill a vector.
    __m128i r0 = mask_lanes(pq[alpha[i]], _mm_unpacklo_epi16(lo, zero));
    __m128i r1 = mask_lanes(pq[alpha[i + 1]], _mm_unpackhi_epi16(lo, zero));
    __m128i r2 = mask_lanes(pq[alpha[i + 2]], _mm_unpacklo_epi16(hi, zero));
    __m128i r3 = mask_lanes(pq[alpha[i + 3]], _mm_unpackhi_epi16(hi, zero));
    // The results are already in 0..255, so neither pack saturates; they only narrow 32 bits to 16
    // and then to 8, keeping pixel order.
    store4(dst + i * 4, _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3)));
  }
  mask_tail(alpha + i, pq, dst + i * 4, n - i);
}

// ---- SSE4.1 -------------------------------------------------------------------------------

#define QUORL_SSE41 __attribute__((target("sse4.1")))

// Byte shuffles: bytes 0 and 2 exchanged; each pixel's alpha as four 16-bit lanes, for the low
// and for the high two pixels.
#define QUORL_SWAP_RB 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15
// An index of -1 makes the shuffle write a zero byte, so each alpha comes out already widened to
// 16 bits.
#define QUORL_ALPHA_LO 3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1
#define QUORL_ALPHA_HI 11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1
// Selects the alpha byte of each pixel for the test of opaque sources.
#define QUORL_ALPHA_BYTES 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1

// Follows over_sse2 step by step; only the tests, the swap and the spreading of alpha use shorter
// instructions. A change to the arithmetic of one must be made in the other and in over_avx2.
QUORL_SSE41 void over_sse41(const uint8_t *src, uint8_t *dst, int32_t n, int swap) {
  const __m128i swap_rb = _mm_setr_epi8(QUORL_SWAP_RB);
  const __m128i alpha_lo = _mm_setr_epi8(QUORL_ALPHA_LO), alpha_hi = _mm_setr_epi8(QUORL_ALPHA_HI);
  const __m128i alpha = _mm_setr_epi8(QUORL_ALPHA_BYTES), zero = _mm_setzero_si128();
  const __m128i k255 = _mm_set1_epi16(255), k128 = _mm_set1_epi16(128), k257 = _mm_set1_epi16(257);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = load4(src + i * 4);
    if (_mm_testz_si128(s, s)) continue;
    if (swap) s = _mm_shuffle_epi8(s, swap_rb);
    // True when every bit set in the mask is also set in s, that is, when all four alphas are 255.
    if (_mm_testc_si128(s, alpha)) {
      store4(dst + i * 4, s);
      continue;
    }
    __m128i d = load4(dst + i * 4);
    __m128i lo = _mm_cvtepu8_epi16(d), hi = _mm_unpackhi_epi8(d, zero);
    // The swap leaves byte 3 alone, so alpha may be picked from the swapped source.
    __m128i ilo = _mm_xor_si128(_mm_shuffle_epi8(s, alpha_lo), k255);
    __m128i ihi = _mm_xor_si128(_mm_shuffle_epi8(s, alpha_hi), k255);
    lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(lo, ilo), k128), k257);
    hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(hi, ihi), k128), k257);
    lo = _mm_add_epi16(lo, _mm_cvtepu8_epi16(s));
    hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(s, zero));
    store4(dst + i * 4, _mm_packus_epi16(lo, hi));
  }
  over_tail(src + i * 4, dst + i * 4, n - i, swap);
}

// ---- AVX2 ---------------------------------------------------------------------------------

#define QUORL_AVX2 __attribute__((target("avx2")))

// The helpers carry the AVX2 target as well: without it the compiler could not use these types and
// instructions in a build for a lower level.
QUORL_AVX2 inline __m256i load8(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
QUORL_AVX2 inline void store8(uint8_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// As over_sse41, eight pixels at a time (the shuffles and packs work within each 16-byte half).
QUORL_AVX2 void over_avx2(const uint8_t *src, uint8_t *dst, int32_t n, int swap) {
  // Each pattern is given twice because the shuffle indexes within its own 16-byte half.
  const __m256i swap_rb = _mm256_setr_epi8(QUORL_SWAP_RB, QUORL_SWAP_RB);
  const __m256i alpha_lo = _mm256_setr_epi8(QUORL_ALPHA_LO, QUORL_ALPHA_LO);
  const __m256i alpha_hi = _mm256_setr_epi8(QUORL_ALPHA_HI, QUORL_ALPHA_HI);
  const __m256i alpha = _mm256_setr_epi8(QUORL_ALPHA_BYTES, QUORL_ALPHA_BYTES), zero = _mm256_setzero_si256();
  const __m256i k255 = _mm256_set1_epi16(255), k128 = _mm256_set1_epi16(128), k257 = _mm256_set1_epi16(257);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s = load8(src + i * 4);
    // The shortcuts need all eight pixels to agree; a mixed group takes the full blend, which
    // gives the same bytes.
    if (_mm256_testz_si256(s, s)) continue;
    if (swap) s = _mm256_shuffle_epi8(s, swap_rb);
    if (_mm256_testc_si256(s, alpha)) {
      store8(dst + i * 4, s);
      continue;
    }
    __m256i d = load8(dst + i * 4);
    // The unpack splits each half separately and the pack at the end joins each half separately,
    // so the pixels return to their places without a permute.
    __m256i lo = _mm256_unpacklo_epi8(d, zero), hi = _mm256_unpackhi_epi8(d, zero);
    __m256i ilo = _mm256_xor_si256(_mm256_shuffle_epi8(s, alpha_lo), k255);
    __m256i ihi = _mm256_xor_si256(_mm256_shuffle_epi8(s, alpha_hi), k255);
    lo = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(lo, ilo), k128), k257);
    hi = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(hi, ihi), k128), k257);
    lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(s, zero));
    hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(s, zero));
    store8(dst + i * 4, _mm256_packus_epi16(lo, hi));
  }
  over_tail(src + i * 4, dst + i * 4, n - i, swap);
}

// The lanes of AffineLanes widened to 256 bits, with the same values in both halves.
struct AffineLanes2 {
  __m256i ml, mh, kl, kh;
};

// The same carry method as affine_eight, on four pixels at once.
QUORL_AVX2 inline __m256i affine_sixteen(const AffineLanes2 &l, __m256i dv) {
  __m256i lo = _mm256_mullo_epi16(dv, l.ml);
  __m256i hi = _mm256_mulhi_epu16(dv, l.ml);
  __m256i no_carry = _mm256_cmpeq_epi16(_mm256_adds_epu16(lo, l.kl), _mm256_add_epi16(lo, l.kl));
  __m256i r = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(dv, l.mh), l.kh), hi);
  return _mm256_add_epi16(r, _mm256_add_epi16(no_carry, _mm256_set1_epi16(1)));
}

QUORL_AVX2 void affine_avx2(const uint32_t k[4], const uint32_t m[4], uint8_t *dst, int32_t n) {
  const AffineLanes h = affine_lanes(k, m);
  const AffineLanes2 l = {_mm256_broadcastsi128_si256(h.ml), _mm256_broadcastsi128_si256(h.mh),
                          _mm256_broadcastsi128_si256(h.kl), _mm256_broadcastsi128_si256(h.kh)};
  const __m256i zero = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i b = load8(dst + i * 4);
    __m256i a0 = affine_sixteen(l, _mm256_unpacklo_epi8(b, zero));
    __m256i a1 = affine_sixteen(l, _mm256_unpackhi_epi8(b, zero));
    store8(dst + i * 4, _mm256_packus_epi16(a0, a1));
  }
  // At most seven pixels remain; affine_sse2 takes four of them together if it can and the others
  // singly.
  affine_sse2(k, m, dst + i * 4, n - i);
}

QUORL_AVX2 void solid_avx2(const uint8_t px[4], uint8_t *dst, int32_t n) {
  int32_t word;
  std::memcpy(&word, px, 4);
  const __m256i v = _mm256_set1_epi32(word);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) store8(dst + i * 4, v);
  solid_sse2(px, dst + i * 4, n - i);
}

// As mask_sse2, two pixels a vector and eight a step: the packs work within each 16-byte half,
// so the packed pixels come out as 0, 2, 4, 6, 1, 3, 5, 7 and are put back in order.
QUORL_AVX2 inline __m256i mask_pair(const float (*pq)[8], const uint8_t *a, const uint8_t *d) {
  const __m256 k255 = _mm256_set1_ps(255.0f);
  const float *e0 = pq[a[0]], *e1 = pq[a[1]];
  // The first pixel's row goes in the low half and the second's in the high half, matching the
  // order in which the destination bytes are widened below.
  __m256 p = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(e0)), _mm_loadu_ps(e1), 1);
  __m256 q = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(e0 + 4)), _mm_loadu_ps(e1 + 4), 1);
  // Loads only the eight bytes of this pair, so the last pair of a span does not read past its
  // end.
  __m256i d32 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(d)));
  __m256 dv = _mm256_div_ps(_mm256_cvtepi32_ps(d32), k255);
  __m256 v = _mm256_add_ps(p, _mm256_mul_ps(dv, q));
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, k255), _mm256_set1_ps(0.5f)));
}

QUORL_AVX2 void mask_avx2(const uint8_t *alpha, const float (*pq)[8], uint8_t *dst, int32_t n) {
  // Entry j names the packed pixel that goes to place j: place 1 takes packed slot 4, which holds
  // pixel 1, and place 2 takes slot 1, which holds pixel 2.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint8_t *d = dst + i * 4;
    const uint8_t *a = alpha + i;
    // Each pair moves on two coverage bytes and eight destination bytes.
    __m256i r01 = mask_pair(pq, a, d), r23 = mask_pair(pq, a + 2, d + 8);
    __m256i r45 = mask_pair(pq, a + 4, d + 16), r67 = mask_pair(pq, a + 6, d + 24);
    __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(r01, r23), _mm256_packs_epi32(r45, r67));
    store8(d, _mm256_permutevar8x32_epi32(packed, order));
  }
  mask_sse2(alpha + i, pq, dst + i * 4, n - i);
}

#endif

// ---- choice -------------------------------------------------------------------------------

#if defined(QUORL_SPAN_X86) && defined(__SSE2__)
const QuorlSpanLoops kLoops[QUORL_SPAN_LEVELS] = {
    {QUORL_SPAN_SSE2, "sse2", over_sse2, affine_sse2, table_any, solid_sse2, mask_sse2},
    {QUORL_SPAN_SSE41, "sse4.1", over_sse41, affine_sse2, table_any, solid_sse2, mask_sse2},
    {QUORL_SPAN_AVX2, "avx2", over_avx2, affine_avx2, table_any, solid_avx2, mask_avx2},
};
#else
// The single portable entry answers to the SSE2 level, so callers choose a level the same way on
// every platform.
const QuorlSpanLoops kLoops[1] = {{QUORL_SPAN_SSE2, "portable", over_plain, affine_plain, table_any, solid_plain, mask_plain}};
#endif

}  // namespace

int quorl_span_level_supported(int level) {
#if defined(QUORL_SPAN_X86) && defined(__SSE2__)
  // SSE2 needs no test at run time, because this branch is compiled only when the whole build
  // already assumes it. An unknown level counts as unsupported.
  switch (level) {
    case QUORL_SPAN_SSE2: return 1;
    case QUORL_SPAN_SSE41: return __builtin_cpu_supports("sse4.1") ? 1 : 0;
    case QUORL_SPAN_AVX2: return __builtin_cpu_supports("avx2") ? 1 : 0;
    default: return 0;
  }
#else
  return level == QUORL_SPAN_SSE2;
#endif
}

int quorl_span_best_level() {
  // Tries the highest level first and stops at the first one the processor has; the lowest needs
  // no question.
  for (int level = QUORL_SPAN_LEVELS - 1; level > 0; level--)
    if (quorl_span_level_supported(level)) return level;
  return QUORL_SPAN_SSE2;
}

const QuorlSpanLoops *quorl_span_loops(int level) {
  // Returning null keeps a level the processor lacks from being run and a bad number from indexing
  // past the table, so callers that pass their own level must check the result.
  if (!quorl_span_level_supported(level)) return nullptr;
  // Indexed by the level itself, so the entries of kLoops must stay in the order of the level
  // constants.
  return &kLoops[level];
}
