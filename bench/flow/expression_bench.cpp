// Expression evaluation against Lua 5.4 running the same expressions as precompiled functions
// with the same inputs: a 20-node int64 arithmetic and comparison expression over three inputs,
// and one that calls a trivial host function. Prints nanoseconds per evaluation and the ratios.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "flow/quorl_expression.h"
#include "flow/quorl_registry.h"
#include "flow/quorl_workspace.h"
#include "bench/flow/ratio_reporter.h"

namespace {

// and(lt(add(mul(a, 3), abs(sub(b, c))), 1000), ne(rem(add(a, b), 7), max(c, 2))): 20 nodes.
const char kArithmetic[] =
    "{\"version\":2,\"kind\":\"expression\",\"name\":\"bench.arith\",\"expression\":"
    "{\"call\":\"logic.and\",\"args\":["
    " {\"call\":\"compare.lt\",\"args\":["
    "  {\"call\":\"math.add\",\"args\":["
    "   {\"call\":\"math.mul\",\"args\":[{\"input\":\"a\"},{\"literal\":{\"type\":\"int64\",\"value\":\"3\"}}]},"
    "   {\"call\":\"math.abs\",\"args\":[{\"call\":\"math.sub\",\"args\":[{\"input\":\"b\"},{\"input\":\"c\"}]}]}]},"
    "  {\"literal\":{\"type\":\"int64\",\"value\":\"1000\"}}]},"
    " {\"call\":\"compare.ne\",\"args\":["
    "  {\"call\":\"math.rem\",\"args\":["
    "   {\"call\":\"math.add\",\"args\":[{\"input\":\"a\"},{\"input\":\"b\"}]},"
    "   {\"literal\":{\"type\":\"int64\",\"value\":\"7\"}}]},"
    "  {\"call\":\"math.max\",\"args\":[{\"input\":\"c\"},{\"literal\":{\"type\":\"int64\",\"value\":\"2\"}}]}]}]}}";

// The outer chunk runs once and returns the function to measure, with abs and max held as locals
// to spare global lookups. Lua's % floors, but a + b stays between 40 and 295 here, where floored
// and truncated remainders agree.
const char kLuaArithmetic[] =
    "local abs, max = math.abs, math.max\n"
    "return function(a, b, c) return (a * 3 + abs(b - c)) < 1000 and (a + b) % 7 ~= max(c, 2) end\n";

// add(host.twice(a), b): a trivial host function inside arithmetic.
const char kHost[] =
    "{\"version\":2,\"kind\":\"expression\",\"name\":\"bench.host\",\"expression\":"
    "{\"call\":\"math.add\",\"args\":[{\"call\":\"host.twice\",\"args\":[{\"input\":\"a\"}]},{\"input\":\"b\"}]}}";

// Takes c without using it, so run_lua can pass the same three arguments to both chunks. The
// global twice is read when the chunk runs, so it must be set before that.
const char kLuaHost[] = "local twice = twice\nreturn function(a, b, c) return twice(a) + b end\n";

// Evaluation receives values without names, so this order must match the inputs array in
// run_quorl.
const QuorlExpressionInput kInputs[] = {{"a", QUORL_TYPE_INT64}, {"b", QUORL_TYPE_INT64}, {"c", QUORL_TYPE_INT64}};

int host_twice(QuorlHostCall *call) { return quorl_host_return_int64(call, 2 * quorl_host_arg_int64(call, 0)); }

// The returned 1 is the number of results left on the Lua stack, not a success flag.
int lua_twice(lua_State *L) {
  lua_pushinteger(L, 2 * luaL_checkinteger(L, 1));
  return 1;
}

QuorlValue int_value(int64_t x) {
  QuorlValue v;
  std::memset(&v, 0, sizeof v);
  v.type = QUORL_TYPE_INT64;
  v.payload.int64 = x;
  return v;
}

QuorlHostRegistry *bench_registry() {
  QuorlHostFunction f;
  // Fields not set below, the effect among them, stay zero.
  std::memset(&f, 0, sizeof f);
  f.name = "host.twice";
  f.description = "twice its argument";
  f.parameter_count = 1;
  f.parameter_names[0] = "value";
  f.parameter_types[0] = QUORL_TYPE_INT64;
  f.result_type = QUORL_TYPE_INT64;
  f.callback = host_twice;
  char err[256];
  return quorl_host_registry_prepare(&f, 1, err);
}

void run_quorl(benchmark::State &state, const char *document) {
  char err[256];
  QuorlHostRegistry *registry = bench_registry();
  QuorlExpression *e = quorl_expression_compile_with_host(document, std::strlen(document), kInputs, 3, registry, err);
  // One workspace serves all evaluations, which keeps its creation out of the timing.
  QuorlExpressionWorkspace *ws = quorl_expression_workspace_create();
  if (!registry || !e || !ws) {
    state.SkipWithError(err);
    return;
  }
  QuorlValue inputs[3] = {int_value(17), int_value(40), int_value(25)};
  QuorlValue out;
  int64_t checksum = 0;
  for (auto _ : state) {
    // Steps a through 18, 19, ... 255, 0, so the input changes on each pass yet stays small. With
    // b = 40 and c = 25 the arithmetic case is true throughout: a * 3 + 15 is at most 780, and a
    // remainder by 7 never equals 25. Both sides of the "and" therefore matter on every pass.
    inputs[0].payload.int64 = (inputs[0].payload.int64 + 1) & 255;
    if (!quorl_expression_evaluate(e, inputs, 3, ws, &out, err)) {
      state.SkipWithError(err);
      // Leaves only the loop, so the workspace, expression and registry are still freed below.
      break;
    }
    // Keeping the low 32 bits makes each addend non-negative and below 2^32, so the signed sum
    // cannot overflow within 2^31 evaluations.
    checksum += out.payload.int64 & 0xFFFFFFFF;
  }
  benchmark::DoNotOptimize(checksum);
  // Released in reverse order of creation, the registry last because the expression was compiled
  // against it.
  quorl_expression_workspace_free(ws);
  quorl_expression_free(e);
  quorl_host_registry_free(registry);
}

void run_lua(benchmark::State &state, const char *chunk, int boolean_result) {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, lua_twice);
  lua_setglobal(L, "twice");
  if (luaL_loadstring(L, chunk) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    // The message belongs to the Lua state, so it is read before the state is closed.
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  // Pops the returned function and keeps it under an integer key, so each pass fetches it without
  // a lookup by name.
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  int64_t a = 17;
  int64_t checksum = 0;
  for (auto _ : state) {
    // The same sequence as in run_quorl, so both sides compute on equal inputs; for a = 18 the
    // host case gives 36 + 40 = 76.
    a = (a + 1) & 255;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, a);
    lua_pushinteger(L, 40);
    lua_pushinteger(L, 25);
    lua_call(L, 3, 1);
    // lua_tointeger gives 0 for a boolean, so the comparison result has to be read with
    // lua_toboolean.
    checksum += boolean_result ? lua_toboolean(L, -1) : static_cast<int64_t>(lua_tointeger(L, -1) & 0xFFFFFFFF);
    // The call replaced the function and its arguments with one result; without this pop the stack
    // would grow on each pass.
    lua_pop(L, 1);
  }
  benchmark::DoNotOptimize(checksum);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
  lua_close(L);
}

void BM_ArithmeticQuorl(benchmark::State &state) { run_quorl(state, kArithmetic); }
void BM_ArithmeticLua(benchmark::State &state) { run_lua(state, kLuaArithmetic, 1); }
void BM_HostCallQuorl(benchmark::State &state) { run_quorl(state, kHost); }
void BM_HostCallLua(benchmark::State &state) { run_lua(state, kLuaHost, 0); }

BENCHMARK(BM_ArithmeticQuorl);
BENCHMARK(BM_ArithmeticLua);
BENCHMARK(BM_HostCallQuorl);
BENCHMARK(BM_HostCallLua);

}  // namespace

int main(int argc, char **argv) {
  // The second and third fields repeat the names registered above, so renaming a benchmark means
  // changing it here too.
  static const RatioPair kPairs[] = {
      {"arithmetic, 20 nodes", "BM_ArithmeticQuorl", "BM_ArithmeticLua", "ours ns/eval", "Lua ns/eval"},
      {"host call", "BM_HostCallQuorl", "BM_HostCallLua", "ours ns/eval", "Lua ns/eval"},
  };
  int status = ratio_main(argc, argv, "expression", kPairs, sizeof kPairs / sizeof kPairs[0]);
  return status;
}
