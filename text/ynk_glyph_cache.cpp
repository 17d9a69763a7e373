// The glyph-mask cache: an entry array of slots with a free list and an LRU list (indices, so
// the array may move), an open-addressing index of u32 cells, and the byte budget.
#include "text/ynk_glyph_cache.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"

namespace {

constexpr uint32_t kFirstSlots = 256;       // entry array at first, then doubling
constexpr uint32_t kFirstIndex = 512;       // index cells at first, a power of two
// Zero, so that the calloc in index_upkeep already gives an empty index; cells therefore hold slot
// + 1, and slot 0 is stored as 1.
constexpr uint32_t kCellEmpty = 0;
constexpr uint32_t kCellTomb = 0xFFFFFFFEu;
static_assert(YNK_GLYPH_SLOTS_MAX + 1 < kCellTomb, "slot + 1 must never read as a tombstone");

struct Slot {
  uint64_t key;
  YNKGlyphEntry value;
  uint64_t size;   // width x height x channels
  int used;
  int32_t prev;    // LRU neighbour towards the head, -1 none; free-list link when unused
  // On an unused slot this is the next free index, -1 at the end of the free list. A slot is on
  // the LRU list or the free list, not on both, so the one field serves both.
  int32_t next;    // towards the tail
};

// live and entries rise and fall together, one cell per used slot, and bytes is the sum of the
// used slots' size fields. Code that adds or drops an entry must update all of them along with the
// LRU list.
struct Cache {
  uint64_t budget = YNK_GLYPH_BUDGET_DEFAULT;
  int budget_set = 0;
  Slot *slots = nullptr;
  uint32_t capacity = 0;
  int32_t free_head = -1;
  uint32_t *cells = nullptr;
  uint32_t cell_count = 0;   // power of two, or 0 before the first store
  uint32_t live = 0, tombs = 0;
  int32_t head = -1, tail = -1;  // most and least recently used
  uint32_t entries = 0;
  uint64_t bytes = 0;
  uint64_t hits = 0, misses = 0, evictions = 0, downscales = 0, refused = 0;
};

Cache cache;  // the process-wide table

// Folds high key bits into the low ones before masking, which is why n must be a power of two.
// With n = 512 the cell comes from key bits 0-8, 29-37 and 47-55.
uint32_t first_cell(uint64_t k, uint32_t n) { return (uint32_t)((k ^ (k >> 29) ^ (k >> 47)) & (n - 1)); }

// The cell holding key, or -1.
int64_t find_cell(uint64_t key) {
  if (cache.cell_count == 0) return -1;
  uint32_t n = cache.cell_count, at = first_cell(key, n);
  for (uint32_t probe = 0; probe < n; probe++, at = (at + 1) & (n - 1)) {
    uint32_t c = cache.cells[at];
    // An empty cell ends the search because a store would have used it; a tombstone does not,
    // since the key may have been placed beyond it.
    if (c == kCellEmpty) return -1;
    // The tombstone test must come first: c - 1 would otherwise index far past the slot array.
    if (c != kCellTomb && cache.slots[c - 1].key == key) return at;
  }
  return -1;
}

void lru_unlink(int32_t s) {
  Slot &e = cache.slots[s];
  if (e.prev >= 0) cache.slots[e.prev].next = e.next; else cache.head = e.next;
  if (e.next >= 0) cache.slots[e.next].prev = e.prev; else cache.tail = e.prev;
  e.prev = e.next = -1;
}

// Expects a slot that is on no list, so a used one goes through lru_unlink first.
void lru_push_head(int32_t s) {
  Slot &e = cache.slots[s];
  e.prev = -1;
  e.next = cache.head;
  if (cache.head >= 0) cache.slots[cache.head].prev = s;
  cache.head = s;
  if (cache.tail < 0) cache.tail = s;
}

// cell must be the one holding s. It becomes a tombstone, not empty, so keys that probed past it
// can still be found. Unlinking and the byte count need the slot's fields, so both come before the
// memset.
void drop_slot(int32_t s, uint32_t cell) {
  cache.cells[cell] = kCellTomb;
  cache.live--;
  cache.tombs++;
  lru_unlink(s);
  Slot &e = cache.slots[s];
  std::free(e.value.pixels);
  cache.bytes -= e.size;
  cache.entries--;
  std::memset(&e, 0, sizeof e);
  e.prev = -1;
  e.next = cache.free_head;
  cache.free_head = s;
}

void drop_by_slot(int32_t s) {
  int64_t cell = find_cell(cache.slots[s].key);
  if (cell >= 0) drop_slot(s, (uint32_t)cell);
}

// Callers check that tail is not -1 first. Only drops made for the budget count as evictions;
// replacing or forgetting an entry does not.
void evict_tail() {
  cache.evictions++;
  drop_by_slot(cache.tail);
}

void free_all() {
  for (uint32_t i = 0; i < cache.capacity; i++)
    if (cache.slots[i].used) std::free(cache.slots[i].value.pixels);
  std::free(cache.slots);
  std::free(cache.cells);
  cache.slots = nullptr;
  cache.cells = nullptr;
  cache.capacity = cache.cell_count = cache.live = cache.tombs = cache.entries = 0;
  cache.free_head = cache.head = cache.tail = -1;
  cache.bytes = 0;
}

// Rebuilds the index when live + tombstones pass 70%, at a size where live stays at most 50%.
int index_upkeep() {
  uint64_t n = cache.cell_count;
  // Counts the entry about to be stored. With 512 cells, 357 live and dead cells together still
  // pass, and 358 cause a rebuild.
  if (n != 0 && ((uint64_t)cache.live + cache.tombs) * 10 + 10 <= n * 7) return 1;
  // The size grows only if live entries need it: 200 live and 158 tombstones rebuild at 512 just
  // to shed the tombstones, while 358 live go to 1024.
  uint64_t size = n == 0 ? kFirstIndex : n;
  while (size * 5 < (uint64_t)cache.live * 10 + 10) size *= 2;
  uint32_t *cells = static_cast<uint32_t *>(std::calloc(size, sizeof(uint32_t)));
  if (cells == nullptr) return 0;
  // Refills from the slots, not the old cells, so tombstones vanish. Keys are unique, so the first
  // empty cell will do without comparing.
  for (uint32_t i = 0; i < cache.capacity; i++) {
    if (!cache.slots[i].used) continue;
    uint32_t at = first_cell(cache.slots[i].key, (uint32_t)size);
    while (cells[at] != kCellEmpty) at = (at + 1) & (uint32_t)(size - 1);
    cells[at] = i + 1;
  }
  std::free(cache.cells);
  cache.cells = cells;
  cache.cell_count = (uint32_t)size;
  cache.tombs = 0;
  return 1;
}

int grow_slots() {
  uint32_t want = cache.capacity == 0 ? kFirstSlots : cache.capacity * 2;
  if (want > YNK_GLYPH_SLOTS_MAX) return 0;
  // May move the array, which ends the life of entry pointers handed out earlier. On failure the
  // old array and its entries stay as they were.
  Slot *slots = static_cast<Slot *>(std::realloc(cache.slots, sizeof(Slot) * want));
  if (slots == nullptr) return 0;
  std::memset(slots + cache.capacity, 0, sizeof(Slot) * (want - cache.capacity));
  // New slots join the free list in order.
  for (uint32_t i = want; i-- > cache.capacity;) {
    slots[i].prev = -1;
    slots[i].next = cache.free_head;
    cache.free_head = (int32_t)i;
  }
  cache.slots = slots;
  cache.capacity = want;
  return 1;
}

}  // namespace

// Null bytes leave the hash unchanged. Pass one call's result as the next call's start to chain
// several fields into one key.
uint64_t ynk_glyph_key(uint64_t start, const void *bytes, size_t length) {
  if (bytes == nullptr) return start;
  return quorl_fnv64(start, bytes, length);
}

const YNKGlyphEntry *ynk_glyph_cache_get(uint64_t key) {
  int64_t cell = find_cell(key);
  if (cell < 0) {
    cache.misses++;
    return nullptr;
  }
  int32_t s = (int32_t)cache.cells[cell] - 1;
  cache.hits++;
  lru_unlink(s);
  lru_push_head(s);
  return &cache.slots[s].value;
}

const YNKGlyphEntry *ynk_glyph_cache_put(uint64_t key, const YNKGlyphEntry *given) {
  uint64_t size = 0, wh;
  // A copy first: the dropping and growing below may touch the memory given points into.
  YNKGlyphEntry copy = given != nullptr ? *given : YNKGlyphEntry{};
  const YNKGlyphEntry *value = given != nullptr ? &copy : nullptr;
  // Refusing here leaves an existing entry under key in place. With the default budget the limit
  // is 2,097,152 bytes: a 724 x 724 RGBA picture fits, 725 x 725 does not.
  if (cache.budget == 0 || value == nullptr || value->pixels == nullptr ||
      !quorl_size_mul(value->width, value->height, &wh) || !quorl_size_mul(wh, value->channels, &size) ||
      size == 0 || size > cache.budget / 4) {
    cache.refused++;
    return nullptr;
  }
  int64_t old = find_cell(key);
  // Dropped before the eviction loop so that its bytes do not push out other entries.
  if (old >= 0) drop_slot((int32_t)cache.cells[old] - 1, (uint32_t)old);
  while (cache.tail >= 0 && cache.bytes + size > cache.budget) evict_tail();
  // index_upkeep runs before the probe below because it guarantees an empty cell to stop at.
  if (!index_upkeep() || (cache.free_head < 0 && !grow_slots())) {
    cache.refused++;
    return nullptr;
  }
  int32_t s = cache.free_head;
  Slot &e = cache.slots[s];
  // Must be read before lru_push_head overwrites next with the LRU link.
  cache.free_head = e.next;
  e.key = key;
  e.value = *value;
  e.size = size;
  e.used = 1;
  // The first tombstone on the key's probe path before an empty cell, else that empty cell.
  uint32_t n = cache.cell_count, at = first_cell(key, n);
  int64_t tomb = -1;
  for (uint32_t probe = 0; probe < n; probe++, at = (at + 1) & (n - 1)) {
    if (cache.cells[at] == kCellTomb) {
      if (tomb < 0) tomb = at;
    } else if (cache.cells[at] == kCellEmpty) {
      break;
    }
  }
  if (tomb >= 0) {
    at = (uint32_t)tomb;
    cache.tombs--;
  }
  cache.cells[at] = (uint32_t)s + 1;
  cache.live++;
  lru_push_head(s);
  cache.entries++;
  cache.bytes += size;
  return &e.value;
}

// Compares addresses without dereferencing the face. Dropping does not move the array, so the scan
// can go on.
void ynk_glyph_cache_forget(const YNKFreetypeFont *face) {
  for (uint32_t i = 0; i < cache.capacity; i++)
    if (cache.slots[i].used && cache.slots[i].value.face == face) drop_by_slot((int32_t)i);
}

void ynk_glyph_cache_clear(void) { free_all(); }

void ynk_glyph_cache_configure(uint64_t budget) {
  cache.budget = budget;
  cache.budget_set = 1;
  if (budget == 0) {
    free_all();
    return;
  }
  while (cache.tail >= 0 && cache.bytes > budget) evict_tail();
}

uint64_t ynk_glyph_cache_budget(void) { return cache.budget_set ? cache.budget : YNK_GLYPH_BUDGET_DEFAULT; }

YNKGlyphStats ynk_glyph_cache_stats(void) {
  YNKGlyphStats s;
  s.entries = cache.entries;
  s.bytes = cache.bytes;
  s.budget = ynk_glyph_cache_budget();
  s.hits = cache.hits;
  s.misses = cache.misses;
  s.evictions = cache.evictions;
  s.downscales = cache.downscales;
  s.refused = cache.refused;
  return s;
}

// Size 17 gives 18, so the caller would scale by 17/18; 130 gives 130. The small tolerance keeps a
// rounding error just above a rung from choosing the next one.
double ynk_glyph_ladder(double size) {
  static const double rungs[YNK_GLYPH_LADDER_RUNGS] = {8,  9,  10, 11, 12, 13, 14, 15, 16, 18,
                                                       20, 22, 24, 26, 28, 30, 32, 36, 40, 44,
                                                       48, 52, 56, 64, 72, 80, 88, 96, 112, 128};
  for (double r : rungs)
    if (r + 0.000000001 >= size) return r;
  return size;
}

// The scale test is written as a negation so that NaN fails too.
int ynk_glyph_mask_scaled(const YNKGlyphEntry *mask, YNKGlyphEntry *out, double a) {
  if (mask == nullptr || out == nullptr || mask->channels != 1 || !(a > 0 && a <= 1)) return 0;
  cache.downscales++;
  if (mask->pixels == nullptr || mask->width == 0 || mask->height == 0) return 0;
  uint32_t w = (uint32_t)std::fmax(std::ceil(a * mask->width), 1);
  uint32_t h = (uint32_t)std::fmax(std::ceil(a * mask->height), 1);
  uint8_t *px = static_cast<uint8_t *>(std::malloc((size_t)w * h));
  if (px == nullptr) return 0;
  for (uint32_t y = 0; y < h; y++) {
    double y0 = y / a, y1 = std::fmin((y + 1) / a, (double)mask->height);
    for (uint32_t x = 0; x < w; x++) {
      // The source columns under output column x, cut at the mask's edge. For width 10 and a =
      // 0.75 there are 8 columns, and the last covers 9.33 to 10 instead of 10.67.
      double x0 = x / a, x1 = std::fmin((x + 1) / a, (double)mask->width);
      double sum = 0, area = 0;
      for (uint32_t sy = (uint32_t)y0; sy < mask->height && sy < y1; sy++) {
        double hy = std::fmin(y1, sy + 1.0) - std::fmax(y0, (double)sy);
        if (hy <= 0) continue;
        for (uint32_t sx = (uint32_t)x0; sx < mask->width && sx < x1; sx++) {
          double wx = std::fmin(x1, sx + 1.0) - std::fmax(x0, (double)sx);
          if (wx <= 0) continue;
          // Each source pixel weighs as much as its overlap with the box: in that example column 1
          // spans 1.33 to 2.67 and takes 0.67 each of pixels 1 and 2.
          sum += wx * hy * mask->pixels[(size_t)sy * mask->width + sx];
          area += wx * hy;
        }
      }
      // Dividing by the area really covered keeps the cut-off last row and column from fading.
      double v = area > 0 ? std::round(sum / area) : 0;
      px[(size_t)y * w + x] = (uint8_t)std::fmin(std::fmax(v, 0), 255);
    }
  }
  *out = *mask;
  // Replaces the pointer just copied from mask, so out owns its own buffer and the source pixels
  // stay with their owner. The copied metrics are not scaled.
  out->pixels = px;
  out->width = w;
  out->height = h;
  out->bearing_x = (int32_t)std::lround(a * mask->bearing_x);
  out->bearing_y = (int32_t)std::lround(a * mask->bearing_y);
  return 1;
}
