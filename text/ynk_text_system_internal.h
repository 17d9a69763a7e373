// The system text path's layout cache, seen by its tests and benchmarks.
#pragma once

#include <cstdint>

struct YNKSystemLayoutStats {
  uint64_t hits, misses;
  uint32_t slots;  // in use
};

// Turns the layout cache on (the default) or off; turning it off empties it.
void ynk_text_system_cache_enable(int enabled);
YNKSystemLayoutStats ynk_text_system_cache_stats(void);
