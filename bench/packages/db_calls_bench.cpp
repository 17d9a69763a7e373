// A flow's database calls as the flow makes them, through the db.* host functions, against SQLite
// called directly on the same 10,000-row table: 1,000 bound one-row UPDATEs (db.bind_int then
// db.exec; the peer prepares, binds, steps and finalises) and 1,000 ten-row pages made into a
// list instance's rows (db.bind_int then db.rows; the peer prepares, binds and copies the same
// cells, without a scene). One iteration is the 1,000 calls.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/flow/ratio_reporter.h"
#include "bench/packages/db_peer.h"
#include "packages/engine_db.h"
#include "tests/packages/quiet_backend.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_load.h"

namespace {

// Must equal the bound in kSeed's recursive query, which counts i from 1 up to 10000; the ids and
// page starts below are reduced by it to stay inside the table.
constexpr int TABLE_ROWS = 10000;
constexpr int CALLS = 1000;
const char *const kSeed =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, text TEXT, n INTEGER);"
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10000) "
    "INSERT INTO t SELECT i, 'note number ' || i, i FROM c;";
const char *const kUpdate = "UPDATE t SET n = n + 1 WHERE id = :id";
const char *const kPage = "SELECT id, text, n FROM t WHERE id > :from ORDER BY id LIMIT 10";
const char kList[] =
    R"({"version":1,"width":200,"height":400,"components":[)"
    R"({"type":"text","name":"item","x":0,"y":0,"width":200,"height":20,"text":"proto"},)"
    R"({"type":"text","name":"item.n","x":150,"y":0,"width":50,"height":20,"text":"0"}]})";

// Serves the one scene document from memory and returns null for other names. The caller gets its
// own malloc'd copy, since kList itself could not be freed; the length leaves out the terminating
// zero that is copied with it.
char *load_list(void *, const char *name, size_t *length) {
  if (std::strcmp(name, "list.json") != 0) return nullptr;
  char *bytes = static_cast<char *>(std::malloc(sizeof kList));
  std::memcpy(bytes, kList, sizeof kList);
  *length = sizeof kList - 1;
  return bytes;
}

// The db.* descriptors of one seeded database, called as the evaluator calls them.
struct Calls {
  EngineDb *db = nullptr;
  QuorlHostFunction functions[ENGINE_DB_FUNCTIONS];
  QuorlExpressionWorkspace *workspace = nullptr;

  Calls() {
    db = engine_db_create(nullptr, kSeed);
    engine_db_functions(db, functions);
    char err[QUORL_MESSAGE_SIZE];
    // Runs one statement before timing starts, so a database that cannot execute SQL stops the
    // process here and work left for a first statement is not measured.
    if (!engine_db_exec(db, "SELECT 1", nullptr, err)) std::abort();
  }
  ~Calls() { engine_db_free(db); }

  // The result points into functions, so it is valid as long as this object. The benchmarks look
  // names up before their loops, keeping the string search out of the timing; an unknown name
  // aborts.
  const QuorlHostFunction *find(const char *name) const {
    for (const QuorlHostFunction &f : functions) {
      if (std::strcmp(f.name, name) == 0) return &f;
    }
    std::abort();
  }

  // One call with the given arguments; 0 with the message.
  int run(const QuorlHostFunction *f, const QuorlValue *args, QuorlValue *out, char *err) {
    QuorlHostCall call;
    quorl_host_call_begin(&call, workspace, f, "/bench");
    // args must hold at least parameter_count values, as that many are read; a single value such
    // as &sql serves as an array of one.
    for (uint32_t i = 0; i < f->parameter_count; i++) call.arguments[i] = args[i];
    int status = f->callback(&call);
    return quorl_host_call_finish(&call, status, out, err);
  }
};

// Borrows s without copying it, so the text must outlive the value; the length excludes the
// terminating zero.
QuorlValue text_value(const char *s) {
  QuorlValue q = {};
  q.type = QUORL_TYPE_STRING;
  q.payload.string = s;
  q.length = std::strlen(s);
  return q;
}

void BM_ExecCallsOurs(benchmark::State &state) {
  Calls calls;
  const QuorlHostFunction *bind = calls.find("db.bind_int");
  const QuorlHostFunction *exec = calls.find("db.exec");
  QuorlValue sql = text_value(kUpdate), name = text_value("id");
  char err[QUORL_MESSAGE_SIZE];
  int64_t id = 0;
  for (auto _ : state) {
    for (int i = 0; i < CALLS; i++) {
      // The step 7919 shares no factor with 10000, so 10,000 updates reach every row once: ids run
      // 1, 7920, 5839 and so on.
      QuorlValue bind_args[2] = {name, int_value(id % TABLE_ROWS + 1)};
      QuorlValue out;
      // The bind must come first, as db.exec uses the value it left; out then holds the number of
      // changed rows, 1 for an existing id.
      if (!calls.run(bind, bind_args, &out, err) || !calls.run(exec, &sql, &out, err) || out.payload.int64 != 1) {
        state.SkipWithError(err);
        return;
      }
      id += 7919;
    }
  }
}

void BM_ExecCallsSqlite(benchmark::State &state) {
  sqlite3 *db = seeded_peer(kSeed);
  int64_t id = 0;
  for (auto _ : state) {
    for (int i = 0; i < CALLS; i++) {
      peer_update(db, kUpdate, id % TABLE_ROWS + 1);
      id += 7919;
    }
  }
  sqlite3_close(db);
}

void BM_RowsCallsOurs(benchmark::State &state) {
  EngineUiBackend table = quiet::backend();
  table.load = load_list;
  EngineUi *ui = engine_ui_create(&table);
  char err[QUORL_MESSAGE_SIZE];
  EngineUiHandle list = engine_ui_load(ui, "list.json", err);
  if (!list) {
    state.SkipWithError(err);
    engine_ui_free(ui);
    return;
  }
  {
    // This inner scope destroys the database before engine_ui_free below, so it never holds a
    // pointer to a freed scene.
    Calls calls;
    engine_db_set_ui(calls.db, ui);
    const QuorlHostFunction *bind = calls.find("db.bind_int");
    const QuorlHostFunction *rows = calls.find("db.rows");
    QuorlValue name = text_value("from");
    QuorlValue args[3] = {int_value(list), text_value("item"), text_value(kPage)};
    int64_t from = 0;
    for (auto _ : state) {
      for (int i = 0; i < CALLS; i++) {
        // The start stays at or below 9989, so even the last page, ids 9990 to 9999, has the ten
        // rows checked below.
        QuorlValue bind_args[2] = {name, int_value(from % (TABLE_ROWS - 10))};
        QuorlValue out;
        if (!calls.run(bind, bind_args, &out, err) || !calls.run(rows, args, &out, err) || out.payload.int64 != 10) {
          state.SkipWithError(err);
          break;
        }
        from += 7919;
      }
    }
  }
  engine_ui_free(ui);
}

// The peer reads the same ten rows' cells and copies their texts, as the rows need them.
void BM_RowsCallsSqlite(benchmark::State &state) {
  sqlite3 *db = seeded_peer(kSeed);
  std::vector<std::string> cells;
  int64_t from = 0;
  for (auto _ : state) {
    for (int i = 0; i < CALLS; i++) {
      cells.clear();
      sqlite3_stmt *s = nullptr;
      sqlite3_prepare_v2(db, kPage, -1, &s, nullptr);
      sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, ":from"), from % (TABLE_ROWS - 10));
      int columns = sqlite3_column_count(s);
      while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < columns; c++) {
          const unsigned char *t = sqlite3_column_text(s, c);
          // The text is fetched before its byte count, because sqlite3_column_text may convert an
          // integer cell and the count must be that of the converted text. A page gives 30
          // strings, which outlive the statement.
          cells.emplace_back(t ? reinterpret_cast<const char *>(t) : "", static_cast<size_t>(sqlite3_column_bytes(s, c)));
        }
      }
      sqlite3_finalize(s);
      benchmark::DoNotOptimize(cells.data());
      from += 7919;
    }
  }
  sqlite3_close(db);
}

BENCHMARK(BM_ExecCallsOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecCallsSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsCallsOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsCallsSqlite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // Names must match the registered functions, or Summary leaves the row out. The figures cover
  // 1,000 calls, so 1,000,000 ns means 1,000 ns for one bind and its statement.
  static const RatioPair kPairs[] = {
      {"1,000 db.bind_int + db.exec (one-row UPDATE)", "BM_ExecCallsOurs", "BM_ExecCallsSqlite", "db.* ns", "sqlite ns"},
      {"1,000 db.bind_int + db.rows (10-row page)", "BM_RowsCallsOurs", "BM_RowsCallsSqlite", "db.* ns", "sqlite ns"},
  };
  return ratio_main(argc, argv, "package database calls", kPairs, sizeof kPairs / sizeof kPairs[0]);
}
