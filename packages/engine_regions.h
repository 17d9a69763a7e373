// The regions family: a flow declares up to eight host regions as live and pressable with
// `regions.declare` and reads which was pressed last with `regions.pressed`; the host records
// presses and forgets the ids when it rebuilds its regions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

constexpr size_t ENGINE_REGIONS_FUNCTIONS = 2;  // regions.declare, regions.pressed
constexpr int32_t ENGINE_REGIONS_MAX = 8;       // ids declared at once
constexpr size_t ENGINE_REGIONS_ID_SIZE = 64;   // an id: 1..63 bytes and a NUL

struct EngineRegions {
  char ids[ENGINE_REGIONS_MAX][ENGINE_REGIONS_ID_SIZE];  // the first count declared ids
  int32_t count;                                         // 0..8
  char pressed[ENGINE_REGIONS_ID_SIZE];                  // the last pressed id, "" when none
};

// Fills out[0..2) with the regions descriptors, the record as their user data: 2; 0 when either
// argument is null.
size_t engine_regions_functions(EngineRegions *regions, QuorlHostFunction *out);

// Declares the id bytes[0..length): 1 when declared now or already; -1 for a null record or
// bytes, a length outside 1..63 or a NUL inside; -2 when 8 ids are declared already.
int engine_regions_declare(EngineRegions *regions, const char *bytes, size_t length);

// The number of declared ids (0 for null).
int32_t engine_regions_count(EngineRegions *regions);

// The index-th declared id, or null when index >= count or the record is null.
const char *engine_regions_id(EngineRegions *regions, unsigned index);

// Records a press of id: 1 and it becomes the pressed id when it is declared; else 0 with the
// pressed id unchanged (also for null arguments).
int engine_regions_record(EngineRegions *regions, const char *id);

// Forgets every id and the pressed one; null is ignored.
void engine_regions_forget(EngineRegions *regions);
