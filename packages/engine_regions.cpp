// The regions family and the host's operations on the record.
#include "packages/engine_regions.h"

#include <cstring>

#include "flow/engine_functions.h"

namespace {

// Keeps a small list of distinct ids in declaration order, plus a copy of the last one pressed.
// The flow's callbacks and the host's functions work on the same record: ids must be declared
// before a press of them can be recorded, and a press stays readable until another replaces it or
// everything is forgotten. Scans and lookups take their bound from one clamped count.
constexpr size_t ID_MAX = ENGINE_REGIONS_ID_SIZE - 1;  // bytes of an id
static_assert(ENGINE_REGIONS_MAX <= 8, "the record holds eight ids");

EngineRegions *context(QuorlHostCall *call) { return static_cast<EngineRegions *>(quorl_host_user_data(call)); }

int regions_declare(QuorlHostCall *call) {
  QuorlString id = quorl_host_arg_string(call, 0);
  // The status carries the outcome: -1 and -2 become flow errors, while 1 covers a new id and a
  // repeat alike, so a flow may declare the same id again without harm.
  int status = engine_regions_declare(context(call), id.bytes ? id.bytes : "", id.length);
  if (status == -1) return quorl_host_error(call, "E_RANGE", "a region id is 1 to 63 bytes");
  if (status == -2) return quorl_host_error(call, "E_CAPACITY", "no free region");
  return quorl_host_return_bool(call, 1);
}

int regions_pressed(QuorlHostCall *call) {
  const char *pressed = context(call)->pressed;
  // The length is bounded by 63, so the read stays inside the array even when the host left no NUL
  // in it.
  return quorl_host_return_string(call, pressed, strnlen(pressed, ID_MAX));
}

const QuorlHostFunction ENTRIES[] = {
    {"regions.declare", "Declare a host region as live and pressable", 1, {"id"}, {QUORL_TYPE_STRING},
     QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES, regions_declare},
    {"regions.pressed", "Which declared region was pressed last", 0, {}, {}, QUORL_TYPE_STRING, QUORL_EFFECT_READS,
     regions_pressed},
};
static_assert(sizeof(ENTRIES) / sizeof(ENTRIES[0]) == ENGINE_REGIONS_FUNCTIONS, "one entry per function");

}  // namespace

size_t engine_regions_functions(EngineRegions *regions, QuorlHostFunction *out) {
  if (!regions || !out) return 0;
  return engine_functions_bind(out, ENTRIES, ENGINE_REGIONS_FUNCTIONS, regions);
}

int engine_regions_declare(EngineRegions *regions, const char *bytes, size_t length) {
  // A NUL inside is refused because stored ids are compared and returned as C strings, which would
  // end early at it.
  if (!regions || !bytes || length == 0 || length > ID_MAX || std::memchr(bytes, '\0', length)) return -1;
  int32_t count = engine_regions_count(regions);
  for (int32_t k = 0; k < count; k++) {
    // Lengths are compared first, so "ab" does not match a stored "abc".
    if (strnlen(regions->ids[k], ENGINE_REGIONS_ID_SIZE) == length && std::memcmp(regions->ids[k], bytes, length) == 0) return 1;
  }
  // Checked after the search, so a repeated id still succeeds when all eight places are taken.
  if (count >= ENGINE_REGIONS_MAX) return -2;
  std::memcpy(regions->ids[count], bytes, length);
  regions->ids[count][length] = '\0';
  regions->count = count + 1;
  return 1;
}

int32_t engine_regions_count(EngineRegions *regions) {
  if (!regions) return 0;
  // A host-filled count outside 0..8 is read as the nearest bound rather than indexing past ids.
  if (regions->count < 0) return 0;
  return regions->count > ENGINE_REGIONS_MAX ? ENGINE_REGIONS_MAX : regions->count;
}

const char *engine_regions_id(EngineRegions *regions, unsigned index) {
  // The null test comes first; the count is never negative, so the cast to unsigned cannot turn it
  // into a huge bound.
  if (!regions || index >= static_cast<unsigned>(engine_regions_count(regions))) return nullptr;
  return regions->ids[index];
}

int engine_regions_record(EngineRegions *regions, const char *id) {
  if (!regions || !id) return 0;
  int32_t count = engine_regions_count(regions);
  for (int32_t k = 0; k < count; k++) {
    if (std::strncmp(regions->ids[k], id, ENGINE_REGIONS_ID_SIZE) == 0) {
      // The id is copied rather than pointed to, so the caller's string need not outlive the call.
      std::memcpy(regions->pressed, regions->ids[k], ENGINE_REGIONS_ID_SIZE);
      regions->pressed[ID_MAX] = '\0';
      return 1;
    }
  }
  return 0;
}

void engine_regions_forget(EngineRegions *regions) {
  if (!regions) return;
  // Only the count and the first pressed byte are reset; old id bytes remain but lie beyond the
  // count, where no lookup reaches.
  regions->count = 0;
  regions->pressed[0] = '\0';
}
