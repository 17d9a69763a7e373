// The engine's per-event path against Lua 5.4 doing the same through its C API: a counter press
// with the kept count handed in as an input, the run, and the count read back. Also a cache hit
// (one SHA-256 pass over source and contracts) beside the compilation it saves. Prints
// nanoseconds per event and the ratios.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "flow/engine.h"
#include "flow/engine_cache.h"
#include "bench/flow/counter_flow.h"
#include "bench/flow/ratio_reporter.h"

namespace {

// The same press as a chunk whose globals are the variables; limit and shown start afresh on
// every event as the flow's do.
const char kLuaCounter[] =
    "local show = show\n"
    "return function()\n"
    "  limit, shown = 1000, false\n"
    "  if count < limit then count = count + 1 else count = 0 end\n"
    "  shown = show(count)\n"
    "end\n";

QuorlHostFunction show_function() {
  QuorlHostFunction f;
  std::memset(&f, 0, sizeof f);
  f.name = "counter.show";
  f.description = "shows the count";
  f.parameter_count = 1;
  f.parameter_names[0] = "count";
  f.parameter_types[0] = QUORL_TYPE_INT64;
  f.result_type = QUORL_TYPE_BOOL;
  f.effect = QUORL_EFFECT_WRITES;
  f.callback = host_show;
  return f;
}

EngineConfig counter_config(const QuorlHostFunction *show) {
  EngineConfig config = {};
  config.source = kCounter;
  config.source_length = std::strlen(kCounter);
  config.functions = show;
  config.function_count = 1;
  return config;
}

void BM_CounterEngine(benchmark::State &state) {
  const QuorlHostFunction show = show_function();
  const EngineConfig config = counter_config(&show);
  char err[256] = "";
  EngineInstance *instance = engine_init(&config, err);
  if (!instance) {
    state.SkipWithError(err);
    return;
  }
  EngineInput input = {"count", {QUORL_TYPE_INT64, {}, 0}};
  QuorlValue count = input.value;
  for (auto _ : state) {
    input.value = count;
    if (!engine_dispatch(instance, &input, 1, err) || !engine_read(instance, "count", &count, err)) {
      state.SkipWithError(err);
      break;
    }
  }
  benchmark::DoNotOptimize(count.payload.int64);
  engine_shutdown(instance);
}

void BM_CounterLua(benchmark::State &state) {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, lua_show);
  lua_setglobal(L, "show");
  if (luaL_loadstring(L, kLuaCounter) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_Integer count = 0;
  for (auto _ : state) {
    lua_pushinteger(L, count);
    lua_setglobal(L, "count");
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_getglobal(L, "count");
    count = lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  benchmark::DoNotOptimize(count);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
  lua_close(L);
}

void BM_CacheHit(benchmark::State &state) {
  const QuorlHostFunction show = show_function();
  const EngineConfig config = counter_config(&show);
  char err[256] = "";
  EngineProgramCache *cache = engine_program_cache_create(16);
  for (auto _ : state) {
    EngineProgram *program = engine_program_cache_get(cache, &config, err);
    if (!program) {
      state.SkipWithError(err);
      break;
    }
    benchmark::DoNotOptimize(program);
  }
  engine_program_cache_free(cache);
}

void BM_Compile(benchmark::State &state) {
  const QuorlHostFunction show = show_function();
  const EngineConfig config = counter_config(&show);
  char err[256] = "";
  for (auto _ : state) {
    EngineProgram *program = engine_program_compile(&config, err);
    if (!program) {
      state.SkipWithError(err);
      break;
    }
    engine_program_free(program);
  }
}

BENCHMARK(BM_CounterEngine);
BENCHMARK(BM_CounterLua);
BENCHMARK(BM_CacheHit);
BENCHMARK(BM_Compile);

}  // namespace

int main(int argc, char **argv) {
  static const RatioPair kPairs[] = {
      {"counter event", "BM_CounterEngine", "BM_CounterLua", "engine ns", "Lua ns"},
      {"counter program", "BM_CacheHit", "BM_Compile", "cache hit ns", "compile ns"},
  };
  int status = ratio_main(argc, argv, "engine", kPairs, sizeof kPairs / sizeof kPairs[0]);
  benchmark::DoNotOptimize(g_shown_total);
  return status;
}
