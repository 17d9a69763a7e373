// What the package database benchmarks share: an int64 value for a bound parameter, and the peer
// side of SQLite called directly: a seeded in-memory database and one bound UPDATE, prepared
// afresh each time as the package database does.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

#include "flow/quorl_value.h"

inline QuorlValue int_value(int64_t v) {
  QuorlValue q = {};
  q.type = QUORL_TYPE_INT64;
  q.payload.int64 = v;
  return q;
}

// An in-memory database holding what seed makes; aborts when SQLite refuses it.
inline sqlite3 *seeded_peer(const char *seed) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db, seed, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::abort();
  }
  return db;
}

// update (with one parameter ":id") run for row id: prepared, bound, stepped and finalised.
inline void peer_update(sqlite3 *db, const char *update, int64_t id) {
  sqlite3_stmt *s = nullptr;
  sqlite3_prepare_v2(db, update, -1, &s, nullptr);
  sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, ":id"), id);
  while (sqlite3_step(s) == SQLITE_ROW) {
  }
  sqlite3_finalize(s);
  benchmark::DoNotOptimize(sqlite3_changes(db));
}
