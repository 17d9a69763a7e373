// The paragraph engine's shrink memo, seen by its tests: how often a layout that had to shrink
// was answered from the memo instead of stepping down through the breaker again.
#pragma once

#include <cstdint>

constexpr uint32_t QUORL_PARAGRAPH_MEMO_SLOTS = 8;

struct QuorlParagraphMemoStats {
  uint64_t hits;    // layouts answered from the memo
  uint64_t misses;  // layouts looked up and not found
  uint32_t entries; // entries held and still current
};

QuorlParagraphMemoStats quorl_paragraph_memo_stats(void);
