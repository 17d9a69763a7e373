// The compiled-program cache: a linear search of 32-byte keys, least recently used replacement by
// a use clock. The key covers everything that decides the compiled program, and whether an event
// list was given: a null list means no event check, while a given empty list refuses every flow
// that waits for an event, so the two must not share a program.
#include "flow/engine_cache.h"

#include <cstdlib>
#include <cstring>

#include "common/quorl_message.h"
#include "flow/engine_internal.h"
#include "flow/quorl_sha256.h"

namespace {

void add_u32(QuorlSha256 *sha, uint32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  quorl_sha256_add(sha, bytes, sizeof bytes);
}

void add_u64(QuorlSha256 *sha, uint64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  quorl_sha256_add(sha, bytes, sizeof bytes);
}

void add_double(QuorlSha256 *sha, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  add_u64(sha, bits);
}

// The text and its NUL; a null text as one NUL byte.
void add_text(QuorlSha256 *sha, const char *text) {
  const char *t = text ? text : "";
  quorl_sha256_add(sha, t, std::strlen(t) + 1);
}

// The key of a checked config: source, each function's contract in list order, then whether an
// event list is given, the event count and the names.
void cache_key(const EngineConfig *config, uint8_t key[32]) {
  QuorlSha256 sha;
  quorl_sha256_start(&sha);
  add_u64(&sha, config->source_length);
  quorl_sha256_add(&sha, config->source, static_cast<size_t>(config->source_length));
  for (uint64_t i = 0; i < config->function_count; i++) {
    const QuorlHostFunction &f = config->functions[i];
    add_text(&sha, f.name);
    add_u32(&sha, f.parameter_count);
    add_u32(&sha, f.result_type);
    add_u32(&sha, f.effect);
    for (uint32_t p = 0; p < f.parameter_count && p < QUORL_HOST_MAX_ARGS; p++) {
      add_u32(&sha, f.parameter_types[p]);
      add_text(&sha, f.parameter_names[p]);
      add_text(&sha, f.domains[p].measure);
      add_double(&sha, f.domains[p].low);
      add_double(&sha, f.domains[p].high);
    }
  }
  const uint8_t given = config->events ? 1 : 0;
  quorl_sha256_add(&sha, &given, 1);
  add_u64(&sha, config->event_count);
  if (config->events) {
    for (uint64_t i = 0; i < config->event_count; i++) add_text(&sha, config->events[i]);
  }
  quorl_sha256_end(&sha, key);
}

}  // namespace

EngineProgramCache *engine_program_cache_create(size_t capacity) {
  if (capacity < 1 || capacity > ENGINE_PROGRAM_CACHE_MAX) return nullptr;
  EngineProgramCache *cache =
      static_cast<EngineProgramCache *>(std::calloc(1, sizeof(EngineProgramCache)));
  if (!cache) return nullptr;
  cache->entries =
      static_cast<EngineProgramCacheEntry *>(std::calloc(capacity, sizeof(EngineProgramCacheEntry)));
  if (!cache->entries) {
    std::free(cache);
    return nullptr;
  }
  cache->capacity = capacity;
  return cache;
}

void engine_program_cache_free(EngineProgramCache *cache) {
  if (!cache) return;
  for (uint64_t i = 0; i < cache->count; i++) engine_program_free(cache->entries[i].program);
  std::free(cache->entries);
  std::free(cache);
}

uint64_t engine_program_cache_compiled(const EngineProgramCache *cache) {
  return cache ? cache->compiled : 0;
}

EngineProgram *engine_program_cache_get(EngineProgramCache *cache, const EngineConfig *config,
                                        char *err) {
  if (err) err[0] = '\0';
  if (!cache || !config || !config->source || config->source_length == 0 ||
      (!config->functions && config->function_count > 0)) {
    quorl_message_plain(err, QUORL_MESSAGE_SIZE, "E_CONFIG: a cache and a config");
    return nullptr;
  }
  uint8_t key[32];
  cache_key(config, key);
  for (uint64_t i = 0; i < cache->count; i++) {
    EngineProgramCacheEntry &e = cache->entries[i];
    if (std::memcmp(e.key, key, sizeof key) == 0) {
      e.stamp = ++cache->clock;
      return e.program;
    }
  }
  EngineProgram *program = engine_program_open(config, nullptr, 0, err);
  if (!program) return nullptr;
  cache->compiled++;
  uint64_t slot = cache->count;
  if (slot == cache->capacity) {
    slot = 0;
    for (uint64_t i = 1; i < cache->count; i++) {
      if (cache->entries[i].stamp < cache->entries[slot].stamp) slot = i;
    }
    engine_program_free(cache->entries[slot].program);
  } else {
    cache->count++;
  }
  EngineProgramCacheEntry &e = cache->entries[slot];
  e.program = program;
  std::memcpy(e.key, key, sizeof key);
  e.stamp = ++cache->clock;
  return program;
}
