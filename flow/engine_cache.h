// The compiled-program cache: up to 256 EngineProgram records keyed by a SHA-256 digest of what
// decides the compiled result (source, every function's contract, the event list), with least
// recently used replacement. A program compiled once is shared by every host whose functions have
// the same contracts; each binds its own callbacks when it creates an instance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/engine.h"

constexpr size_t ENGINE_PROGRAM_CACHE_MAX = 256;  // a linear key search stays cheap

struct EngineProgramCache;

// A cache of capacity entries; null for a capacity outside 1..256 or no memory.
EngineProgramCache *engine_program_cache_create(size_t capacity);

// Frees every cached program and the cache; instances made from them stay valid. Null ignored.
void engine_program_cache_free(EngineProgramCache *cache);

// Compilations made so far (successful misses); 0 for null.
uint64_t engine_program_cache_compiled(const EngineProgramCache *cache);

// The program compiled for config, from the cache or compiled now (replacing the least recently
// used entry when full). The cache owns it: never free it, and use it before the next call to the
// same cache. Null with "E_CONFIG: a cache and a config" or engine_program_open's message; a
// failed compilation leaves the cache unchanged.
EngineProgram *engine_program_cache_get(EngineProgramCache *cache, const EngineConfig *config,
                                        char *err);
