// Flow runs against Lua 5.4 calling the equivalent precompiled function with lua_pcall: a counter
// press (read two int64 variables, compare, branch, add, set, call one host function) and a
// 64-pass repeat that sums its index, compiled and also loaded from its artifact. Each flow run
// is what an engine does per event: reset, write the kept variable, run, read it back. Prints
// nanoseconds per run and the ratios.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "flow/quorl_flow.h"
#include "flow/quorl_flow_artifact.h"
#include "flow/quorl_flow_runner.h"
#include "flow/quorl_registry.h"
#include "bench/flow/counter_flow.h"
#include "bench/flow/ratio_reporter.h"

namespace {

const char kLuaCounter[] =
    "count, limit, shown = 0, 1000, false\n"
    "local show = show\n"
    "return function()\n"
    "  if count < limit then count = count + 1 else count = 0 end\n"
    "  shown = show(count)\n"
    "end\n";

// repeat 64 with index i: sum = sum + i
const char kRepeat[] =
    R"({"version":2,"kind":"flow","name":"bench.repeat","variables":[)"
    R"({"name":"sum","type":"int64","initial":"0"},{"name":"i","type":"int64","initial":"0"}],"steps":[)"
    R"({"op":"repeat","times":64,"index":"i","steps":[)"
    R"({"op":"set","var":"sum","value":{"call":"math.add","args":[{"var":"sum"},{"var":"i"}]}}]}]})";

const char kLuaRepeat[] =
    "sum = 0\n"
    "return function()\n"
    "  local s = 0\n"
    "  for i = 0, 63 do s = s + i end\n"
    "  sum = s\n"
    "end\n";

QuorlHostRegistry *bench_registry() {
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
  char err[256];
  return quorl_host_registry_prepare(&f, 1, err);
}

// The program packed into an artifact and loaded back, as engines get programs from packages.
QuorlFlowProgram *reload(QuorlFlowProgram *program, QuorlHostRegistry *registry, char *err) {
  size_t size = 0;
  uint8_t *artifact = program ? quorl_flow_pack(program, &size, err) : nullptr;
  QuorlFlowProgram *loaded = artifact ? quorl_flow_load(artifact, size, registry, err) : nullptr;
  quorl_flow_pack_free(artifact);
  quorl_flow_program_free(program);
  return loaded;
}

// kept: index of the variable carried from one run to the next (reset restores the others).
// loaded: run the program as loaded from its artifact.
void run_flow(benchmark::State &state, const char *document, size_t kept, bool loaded = false) {
  char err[256] = "";
  QuorlHostRegistry *registry = bench_registry();
  QuorlFlowProgram *program = quorl_flow_compile(document, std::strlen(document), registry, err);
  if (loaded) program = reload(program, registry, err);
  QuorlFlowRunner *runner = program ? quorl_flow_runner_create(program, err) : nullptr;
  if (!registry || !runner) {
    state.SkipWithError(err);
    quorl_flow_program_free(program);
    quorl_host_registry_free(registry);
    return;
  }
  QuorlValue value;
  quorl_flow_read_at(runner, kept, &value, err);
  for (auto _ : state) {
    quorl_flow_reset(runner);
    quorl_flow_set_at(runner, kept, &value, err);
    if (quorl_flow_run(runner) != QUORL_FLOW_DONE) {
      state.SkipWithError(quorl_flow_error(runner));
      break;
    }
    quorl_flow_read_at(runner, kept, &value, err);
  }
  benchmark::DoNotOptimize(value.payload.int64);
  quorl_flow_runner_free(runner);
  quorl_flow_program_free(program);
  quorl_host_registry_free(registry);
}

void run_lua(benchmark::State &state, const char *chunk) {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, lua_show);
  lua_setglobal(L, "show");
  if (luaL_loadstring(L, chunk) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
  lua_close(L);
}

void BM_CounterFlow(benchmark::State &state) { run_flow(state, kCounter, 0); }
void BM_CounterLua(benchmark::State &state) { run_lua(state, kLuaCounter); }
void BM_Repeat64Flow(benchmark::State &state) { run_flow(state, kRepeat, 0); }
void BM_Repeat64Lua(benchmark::State &state) { run_lua(state, kLuaRepeat); }
void BM_Repeat64LoadedFlow(benchmark::State &state) { run_flow(state, kRepeat, 0, true); }

BENCHMARK(BM_CounterFlow);
BENCHMARK(BM_CounterLua);
BENCHMARK(BM_Repeat64Flow);
BENCHMARK(BM_Repeat64Lua);
BENCHMARK(BM_Repeat64LoadedFlow);

}  // namespace

int main(int argc, char **argv) {
  static const RatioPair kPairs[] = {
      {"counter press", "BM_CounterFlow", "BM_CounterLua", "ours ns/run", "Lua ns/run"},
      {"repeat of 64 passes", "BM_Repeat64Flow", "BM_Repeat64Lua", "ours ns/run", "Lua ns/run"},
      {"repeat, loaded artifact", "BM_Repeat64LoadedFlow", "BM_Repeat64Lua", "ours ns/run", "Lua ns/run"},
  };
  int status = ratio_main(argc, argv, "flow", kPairs, sizeof kPairs / sizeof kPairs[0]);
  benchmark::DoNotOptimize(g_shown_total);
  return status;
}
