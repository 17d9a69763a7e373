// The counter flow every flow benchmark measures: what a counter package does per press, with
// its host function on our side and on Lua's.
#pragma once

#include <lua.hpp>

#include <cstdint>

#include "flow/quorl_value.h"

// if count < limit then count = count + 1 else count = 0; shown = counter.show(count)
inline constexpr char kCounter[] =
    R"({"version":2,"kind":"flow","name":"bench.counter","variables":[)"
    R"({"name":"count","type":"int64","initial":"0"},{"name":"limit","type":"int64","initial":"1000"},)"
    R"({"name":"shown","type":"bool","initial":false}],"steps":[)"
    R"({"op":"if","condition":{"call":"compare.lt","args":[{"var":"count"},{"var":"limit"}]},)"
    R"("then":[{"op":"set","var":"count","value":{"call":"math.add","args":[{"var":"count"},{"literal":{"type":"int64","value":"1"}}]}}],)"
    R"("else":[{"op":"set","var":"count","value":{"literal":{"type":"int64","value":"0"}}}]},)"
    R"({"op":"invoke","call":"counter.show","args":[{"var":"count"}],"store":"shown"}]})";

inline int64_t g_shown_total = 0;  // what the host function saw, so the call cannot be dropped

// counter.show(count) -> bool, as a host function and as a Lua function.
inline int host_show(QuorlHostCall *call) {
  g_shown_total += quorl_host_arg_int64(call, 0);
  return quorl_host_return_bool(call, 1);
}

inline int lua_show(lua_State *L) {
  g_shown_total += luaL_checkinteger(L, 1);
  lua_pushboolean(L, 1);
  return 1;
}
