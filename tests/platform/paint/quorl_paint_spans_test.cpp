// The span loops of every processor level this machine runs, against the arithmetic they stand
// for and against the SSE2 loops: every source and alpha byte pair, runs of clear and opaque
// pixels, and lengths around the vector widths with the bytes beyond the run left alone.
#include "platform/paint/quorl_paint_spans.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<const QuorlSpanLoops *> levels() {
  std::vector<const QuorlSpanLoops *> out;
  for (int level = 0; level < QUORL_SPAN_LEVELS; level++)
    if (const QuorlSpanLoops *l = quorl_span_loops(level)) out.push_back(l);
  return out;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (uint8_t &b : out) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  return out;
}

// S + D (255 - A) / 255 rounded to the nearest (never a tie: the remainder is not 127.5), at most 255.
uint8_t over_rule(uint8_t s, uint8_t d, uint8_t a) {
  unsigned v = s + (2u * d * (255u - a) + 255u) / 510u;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Per-coverage-byte blends: P and Q of each channel between 0 and 1.25, so that some sums are
// held at 1; a few exact 0, 1 and 1 - a / 255 entries as the painter's blends make.
std::vector<float> mask_table() {
  std::vector<float> pq(256 * 8);
  uint32_t seed = 77;
  for (size_t i = 0; i < pq.size(); i++) {
    seed = seed * 1664525u + 1013904223u;
    pq[i] = static_cast<float>(seed >> 8) / 16777216.0f * 1.25f;
  }
  for (int a = 0; a < 256; a += 3) {
    pq[a * 8 + 0] = 0.0f;
    pq[a * 8 + 3] = static_cast<float>(a) / 255.0f;
    pq[a * 8 + 4] = 1.0f;
    pq[a * 8 + 7] = 1.0f - static_cast<float>(a) / 255.0f;
  }
  return pq;
}

const float (*as_pq(const std::vector<float> &v))[8] { return reinterpret_cast<const float(*)[8]>(v.data()); }

TEST(PaintSpans, LevelsOnThisMachine) {
  ASSERT_EQ(quorl_span_level_supported(QUORL_SPAN_SSE2), 1);
  EXPECT_EQ(quorl_span_level_supported(quorl_span_best_level()), 1);
  EXPECT_EQ(quorl_span_loops(QUORL_SPAN_LEVELS), nullptr);
  EXPECT_EQ(quorl_span_loops(-1), nullptr);
  for (const QuorlSpanLoops *l : levels()) EXPECT_EQ(quorl_span_loops(l->level), l);
}

// Source pixels: every (byte, alpha) pair, the byte above the alpha too (a source that is not
// premultiplied saturates), between runs of eight clear and eight opaque pixels.
std::vector<uint8_t> over_sources() {
  std::vector<uint8_t> src;
  auto push = [&](uint8_t r, uint8_t g, uint8_t b, uint8_t a) { src.insert(src.end(), {r, g, b, a}); };
  for (int a = 0; a < 256; a++) {
    for (int s = 0; s < 256; s++) push(static_cast<uint8_t>(s), static_cast<uint8_t>(255 - s), static_cast<uint8_t>(s ^ 0x5a), static_cast<uint8_t>(a));
    for (int i = 0; i < 8; i++) push(0, 0, 0, 0);
    for (int i = 0; i < 8; i++) push(static_cast<uint8_t>(a), static_cast<uint8_t>(i * 30), 7, 255);
    push(0, 0, 0, 0);  // shifts the runs against the vector widths from one alpha to the next
  }
  return src;
}

TEST(PaintSpans, OverIsTheRoundedBlendAtEveryLevel) {
  const std::vector<uint8_t> src = over_sources();
  const std::vector<uint8_t> dst0 = noise(src.size(), 3);
  const int32_t n = static_cast<int32_t>(src.size() / 4);
  for (const QuorlSpanLoops *l : levels()) {
    SCOPED_TRACE(l->name);
    for (int swap : {0, 1}) {
      SCOPED_TRACE(swap ? "swapped orders" : "same order");
      std::vector<uint8_t> dst = dst0;
      l->over(src.data(), dst.data(), n, swap);
      size_t bad = 0, first = 0;
      for (int32_t i = 0; i < n; i++) {
        const uint8_t *s = &src[i * 4];
        for (int k = 0; k < 4; k++) {
          int sk = swap && (k == 0 || k == 2) ? 2 - k : k;
          uint8_t want = over_rule(s[sk], dst0[i * 4 + k], s[3]);
          if (dst[i * 4 + k] != want && bad++ == 0) first = static_cast<size_t>(i) * 4 + k;
        }
      }
      EXPECT_EQ(bad, 0u) << "first at pixel " << first / 4 << " channel " << first % 4;
    }
  }
}

// Short runs at every offset against the SSE2 loops, for all five loops: the bytes before and
// after the run are not written.
TEST(PaintSpans, ShortRunsMatchTheSse2Loops) {
  const QuorlSpanLoops *ref = quorl_span_loops(QUORL_SPAN_SSE2);
  const std::vector<uint8_t> src = over_sources();
  const std::vector<uint8_t> dst0 = noise(4 * 64, 11);
  uint8_t tab[4][256];
  const std::vector<uint8_t> t = noise(sizeof tab, 5);
  std::memcpy(tab, t.data(), sizeof tab);
  // (k + d m) >> 16 within a byte: slopes of 0, below 1, 1, above 1, and the largest.
  const uint32_t m[4] = {0, 40000, 65536, 65793};
  const uint32_t k[4] = {200u << 16, 3000000, 65535, 0};
  const uint8_t px[4] = {9, 80, 160, 250};
  const std::vector<float> pq = mask_table();
  const std::vector<uint8_t> alpha = noise(64, 13);
  for (const QuorlSpanLoops *l : levels()) {
    SCOPED_TRACE(l->name);
    for (int32_t n = 0; n <= 40; n++)
      for (int32_t at = 0; at < 4; at++) {
        SCOPED_TRACE(testing::Message() << "run of " << n << " at " << at);
        const uint8_t *s = src.data() + (static_cast<size_t>(n) * 97 % 60000) * 4;  // varied sources
        for (int op = 0; op < 6; op++) {
          SCOPED_TRACE(op);
          std::vector<uint8_t> a = dst0, b = dst0;
          auto run = [&](const QuorlSpanLoops *loops, uint8_t *d) {
            switch (op) {
              case 0: loops->over(s, d + at * 4, n, 0); break;
              case 1: loops->over(s, d + at * 4, n, 1); break;
              case 2: loops->affine(k, m, d + at * 4, n); break;
              case 3: loops->table(tab, d + at * 4, n); break;
              case 4: loops->mask(alpha.data() + at, as_pq(pq), d + at * 4, n); break;
              default: loops->solid(px, d + at * 4, n); break;
            }
          };
          run(ref, a.data());
          run(l, b.data());
          EXPECT_EQ(a, b);
          EXPECT_EQ(std::memcmp(b.data(), dst0.data(), at * 4), 0);
          EXPECT_EQ(std::memcmp(b.data() + (at + n) * 4, dst0.data() + (at + n) * 4, dst0.size() - (at + n) * 4), 0);
        }
      }
  }
}

// Every coverage byte against every target byte, in each channel.
TEST(PaintSpans, MaskIsItsFloatBlendAtEveryLevel) {
  const std::vector<float> pq = mask_table();
  std::vector<uint8_t> alpha, dst0;
  for (int a = 0; a < 256; a++)
    for (int d = 0; d < 256; d++) {
      alpha.push_back(static_cast<uint8_t>(a));
      for (int k = 0; k < 4; k++) dst0.push_back(static_cast<uint8_t>(d + k * 67));
    }
  const int32_t n = static_cast<int32_t>(alpha.size());
  for (const QuorlSpanLoops *l : levels()) {
    SCOPED_TRACE(l->name);
    std::vector<uint8_t> dst = dst0;
    l->mask(alpha.data(), as_pq(pq), dst.data(), n);
    size_t bad = 0, first = 0;
    for (int32_t i = 0; i < n; i++)
      for (int k = 0; k < 4; k++) {
        const float *e = &pq[alpha[i] * 8];
        float v = e[k] + static_cast<float>(dst0[i * 4 + k]) / 255.0f * e[4 + k];
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        uint8_t want = static_cast<uint8_t>(v * 255.0f + 0.5f);
        if (dst[i * 4 + k] != want && bad++ == 0) first = static_cast<size_t>(i) * 4 + k;
      }
    EXPECT_EQ(bad, 0u) << "first at pixel " << first / 4 << " channel " << first % 4;
  }
}

TEST(PaintSpans, AffineTableAndSolidAreTheirFormulas) {
  const uint32_t m[4] = {1, 255, 32768, 65535};
  const uint32_t k[4] = {(1u << 24) - 256, 1u << 23, 123456, 65535};
  uint8_t tab[4][256];
  const std::vector<uint8_t> t = noise(sizeof tab, 9);
  std::memcpy(tab, t.data(), sizeof tab);
  std::vector<uint8_t> dst0(256 * 4 + 12);
  for (size_t i = 0; i < dst0.size(); i++) dst0[i] = static_cast<uint8_t>(i / 4 + i % 4 * 61);
  const int32_t n = static_cast<int32_t>(dst0.size() / 4);
  const uint8_t px[4] = {1, 2, 3, 4};
  for (const QuorlSpanLoops *l : levels()) {
    SCOPED_TRACE(l->name);
    std::vector<uint8_t> a = dst0, b = dst0, c = dst0;
    l->affine(k, m, a.data(), n);
    l->table(tab, b.data(), n);
    l->solid(px, c.data(), n);
    for (size_t i = 0; i < dst0.size(); i++) {
      SCOPED_TRACE(i);
      ASSERT_EQ(a[i], (k[i % 4] + dst0[i] * m[i % 4]) >> 16);
      ASSERT_EQ(b[i], tab[i % 4][dst0[i]]);
      ASSERT_EQ(c[i], px[i % 4]);
    }
  }
}

}  // namespace
