// The package database against SQLite called directly on the same 10,000-row table: a bound
// UPDATE of one row (what db.bind_int and db.exec do) and a bound 100-row page kept with its texts
// (db.query). Both sides prepare each statement afresh, as the database caches none; the
// difference is the database's parameter checks and its copy of every kept cell.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/flow/ratio_reporter.h"
#include "bench/packages/db_peer.h"
#include "packages/engine_db.h"

namespace {

constexpr int TABLE_ROWS = 10000;
const char *const kSeed =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT, n INTEGER);"
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10000) "
    "INSERT INTO t SELECT i, 'note number ' || i, i FROM c;";
const char *const kUpdate = "UPDATE t SET n = n + 1 WHERE id = :id";
const char *const kPage = "SELECT id, body, n FROM t WHERE id > :from ORDER BY id LIMIT 100";

EngineDb *seeded() {
  EngineDb *db = engine_db_create(nullptr, kSeed);
  char err[QUORL_MESSAGE_SIZE];
  if (!engine_db_exec(db, "SELECT 1", nullptr, err)) std::abort();
  return db;
}

void BM_ExecOurs(benchmark::State &state) {
  EngineDb *db = seeded();
  char err[QUORL_MESSAGE_SIZE];
  int64_t id = 0;
  for (auto _ : state) {
    QuorlValue v = int_value(id % TABLE_ROWS + 1);
    int64_t changes = 0;
    if (!engine_db_bind(db, "id", &v, err) || !engine_db_exec(db, kUpdate, &changes, err) || changes != 1) {
      state.SkipWithError(err);
      break;
    }
    id += 7919;
  }
  engine_db_free(db);
}

void BM_ExecSqlite(benchmark::State &state) {
  sqlite3 *db = seeded_peer(kSeed);
  int64_t id = 0;
  for (auto _ : state) {
    peer_update(db, kUpdate, id % TABLE_ROWS + 1);
    id += 7919;
  }
  sqlite3_close(db);
}

void BM_QueryOurs(benchmark::State &state) {
  EngineDb *db = seeded();
  char err[QUORL_MESSAGE_SIZE];
  int64_t from = 0;
  for (auto _ : state) {
    QuorlValue v = int_value(from % (TABLE_ROWS - 100));
    int rows = 0;
    if (!engine_db_bind(db, "from", &v, err) || !engine_db_query(db, kPage, &rows, err) || rows != 100) {
      state.SkipWithError(err);
      break;
    }
    benchmark::DoNotOptimize(engine_db_text(db, 99, "body", err));
    from += 7919;
  }
  engine_db_free(db);
}

// The peer keeps the same page: each cell's class, numbers and a copy of its text.
struct PeerCell {
  int type;
  int64_t integer;
  double real;
  char *text;
};

void BM_QuerySqlite(benchmark::State &state) {
  sqlite3 *db = seeded_peer(kSeed);
  std::vector<PeerCell> cells;
  int64_t from = 0;
  for (auto _ : state) {
    for (PeerCell &c : cells) std::free(c.text);
    cells.clear();
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, kPage, -1, &s, nullptr);
    sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, ":from"), from % (TABLE_ROWS - 100));
    int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < columns; c++) {
        PeerCell cell = {sqlite3_column_type(s, c), sqlite3_column_int64(s, c), sqlite3_column_double(s, c), nullptr};
        const unsigned char *t = sqlite3_column_text(s, c);
        size_t n = t ? static_cast<size_t>(sqlite3_column_bytes(s, c)) : 0;
        cell.text = static_cast<char *>(std::malloc(n + 1));
        if (n) std::memcpy(cell.text, t, n);
        cell.text[n] = '\0';
        cells.push_back(cell);
      }
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(cells.back().text);
    from += 7919;
  }
  for (PeerCell &c : cells) std::free(c.text);
  sqlite3_close(db);
}

BENCHMARK(BM_ExecOurs);
BENCHMARK(BM_ExecSqlite);
BENCHMARK(BM_QueryOurs);
BENCHMARK(BM_QuerySqlite);

}  // namespace

int main(int argc, char **argv) {
  static const RatioPair kPairs[] = {
      {"bound update of one row", "BM_ExecOurs", "BM_ExecSqlite", "db ns", "sqlite ns"},
      {"bound 100-row page kept", "BM_QueryOurs", "BM_QuerySqlite", "db ns", "sqlite ns"},
  };
  return ratio_main(argc, argv, "package database", kPairs, sizeof kPairs / sizeof kPairs[0]);
}
