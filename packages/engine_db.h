// A package layer's SQLite database: opened on first use (a file, or memory without a path), a
// seed SQL text run once when the file is first made (into a temporary file renamed into place,
// so a failed seed leaves no file), named bindings (":name") bound to a statement's parameters and
// never spliced into SQL, and the rows of the last query kept for reading cell by cell. Flows
// reach it through the ten `db.*` host functions. Main thread only; no locks of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/quorl_value.h"

struct EngineDb;
struct EngineUi;

constexpr size_t ENGINE_DB_FUNCTIONS = 10;       // the db.* descriptors
constexpr int ENGINE_DB_MAX_ROWS = 1000;         // rows one query keeps; larger results page
constexpr int ENGINE_DB_MAX_COLUMNS = 32;        // columns one query keeps
constexpr size_t ENGINE_DB_NAME_MAX = 64;        // a kept column name or a binding name, bytes
constexpr int ENGINE_DB_MAX_BINDINGS = 16;       // values waiting for one statement
constexpr int ENGINE_DB_BUSY_MS = 200;           // wait for another process's lock, per call
constexpr int ENGINE_DB_FIRST_ROWS = 16;         // the kept cell array's first room, in rows

// A database over path (null or empty: in memory) with the seed SQL text (null or empty: none);
// both are copied and nothing is opened. Null when memory runs out.
EngineDb *engine_db_create(const char *path, const char *seed);

// Frees the kept rows and bindings, closes the connection and frees the record; null is ignored.
void engine_db_free(EngineDb *database);

// The scene db.rows makes rows in (not owned); a null database is ignored.
void engine_db_set_ui(EngineDb *database, EngineUi *ui);

// Keeps value for ":name" (one leading ':' is dropped) until the next statement; a string's bytes
// are copied. A name bound again is replaced in place. 0 with "E_DB: a binding needs a name", the
// name-length text, "E_DB: at most 16 bindings before a statement", "E_DB: no value" (no value or
// a type that is not a value type) or "E_DB: out of memory". Opens nothing.
int engine_db_bind(EngineDb *database, const char *name, const QuorlValue *value, char *err);

// Runs SQL: every statement of the text in turn without bindings (no enclosing transaction), the
// one statement with them; *changes (when given) is the rows inserted, updated or deleted. The
// waiting bindings are forgotten. 0 with an "E_DB: " message (open, seed, prepare, parameter and
// run failures).
int engine_db_exec(EngineDb *database, const char *sql, int64_t *changes, char *err);

// Runs one statement and keeps its rows (at most 1000, up to 32 columns), replacing the kept rows;
// *rows (when given) is how many were kept. The waiting bindings are forgotten. 0 with an "E_DB: "
// message, and then nothing is kept.
int engine_db_query(EngineDb *database, const char *sql, int *rows, char *err);

// The kept cell's text (NUL-terminated, owned by the database until the next query) at row (from
// 0) and the column of exactly that name; null with the row or column message. Opens nothing.
const char *engine_db_text(EngineDb *database, int64_t row, const char *column, char *err);

// Fills out with the ten db.* descriptors (user data: database) and returns 10; 0 for a null out.
size_t engine_db_functions(EngineDb *database, QuorlHostFunction *out);
