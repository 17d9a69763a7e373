// The package database over SQLite's public interface. Every SQLite call is made on a connection
// that `ready` opened with attaching refused (limit 0 and an authorizer) and a 200 ms busy wait.
// Values from flows reach SQL only as bound parameters. Messages go to the caller's 256-byte
// buffer; the host callbacks pass them on under the code "E_DB".
#include "packages/engine_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/quorl_checked.h"
#include "common/quorl_message.h"
#include "flow/engine_functions.h"
#include "ui_scene/engine_ui_rows.h"

namespace {

// One column of one kept row, as SQLite reported it.
struct Cell {
  int32_t storage;  // SQLite storage class: 1 integer, 2 real, 3 text, 4 blob, 5 null
  int64_t integer;  // SQLite's int64 conversion
  double real;      // SQLite's double conversion
  char *text;       // owned copy of the text bytes and a NUL; "" for NULL; null only in unused room
};

// The rows of the last query; cells are row after row, `columns` cells each.
struct Kept {
  Cell *cells;     // owned; room_rows * max(columns, 1) cells, zeroed beyond what is stored
  int32_t rows;    // 0..ENGINE_DB_MAX_ROWS
  int32_t columns; // 0..ENGINE_DB_MAX_COLUMNS
  int32_t room_rows;
  char names[ENGINE_DB_MAX_COLUMNS][ENGINE_DB_NAME_MAX + 1];  // result order, cut to 64 bytes
};

// A value waiting for ":name" in the next statement.
struct Binding {
  char name[ENGINE_DB_NAME_MAX + 1];  // without the leading ':'
  QuorlValue value;                   // a string value points at text
  char *text;                         // owned copy of a string's bytes and a NUL, else null
};

}  // namespace

struct EngineDb {
  char *path;                // owned; null: in memory
  char *seed;                // owned; null: no seed
  sqlite3 *connection;       // null until opened, and after a failed open or seed
  uint32_t failed;           // opening or seeding failed; never cleared
  char failure[QUORL_MESSAGE_SIZE];  // that failure's text, repeated to later callers
  EngineUi *ui;              // not owned; the scene db.rows makes rows in
  Kept kept;
  Binding bindings[ENGINE_DB_MAX_BINDINGS];  // in the order first made
  int32_t binding_count;
};

namespace {

constexpr int ACTION_ATTACH = SQLITE_ATTACH;  // the two actions the authorizer denies
constexpr int ACTION_DETACH = SQLITE_DETACH;
static_assert(ACTION_ATTACH == 24 && ACTION_DETACH == 25, "SQLite's attach and detach action codes");
static_assert(ENGINE_DB_MAX_ROWS <= INT32_MAX / ENGINE_DB_MAX_COLUMNS, "a kept cell index fits int32");

constexpr size_t CELL_TEXT_MAX = QUORL_VALUE_STRING_MAX;  // longest text db.text hands a flow
constexpr size_t MISSING_NAME_MAX = 40;    // bytes of the asked column name in its message
constexpr size_t COLUMN_LIST_MAX = 159;    // bytes of the kept names listed in that message
constexpr size_t COLUMN_LIST_FULL = 136;   // no name is added to the list once it is this long
constexpr const char *SEPARATORS = " \t\n\r;";  // what may follow a query's or bound statement

char *copy_text(const char *text) {
  if (!text || !text[0]) return nullptr;
  size_t n = std::strlen(text);
  char *copy = static_cast<char *>(std::malloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

// Denies attaching and detaching databases; allows everything else.
int guard(void *, int action, const char *, const char *, const char *, const char *) {
  return action == ACTION_ATTACH || action == ACTION_DETACH ? SQLITE_DENY : SQLITE_OK;
}

const char *sqlite_message(sqlite3 *connection) { return connection ? sqlite3_errmsg(connection) : "no database"; }

// --- Opening ------------------------------------------------------------------------------------

// Opens file read-write (made when missing) with attaching refused and the busy wait; 0 with the
// open message and nothing left open.
int open_at(const char *file, sqlite3 **out, char *err) {
  sqlite3 *handle = nullptr;
  int rc = sqlite3_open_v2(file, &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    quorl_message_cut(err, "E_DB: the database could not be opened: %s",
                      handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    sqlite3_close(handle);
    return 0;
  }
  sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(handle, guard, nullptr);
  sqlite3_busy_timeout(handle, ENGINE_DB_BUSY_MS);
  *out = handle;
  return 1;
}

// Runs every statement of the seed; 0 with the seed message.
int run_seed(sqlite3 *connection, const char *seed, char *err) {
  char *message = nullptr;
  if (sqlite3_exec(connection, seed, nullptr, nullptr, &message) == SQLITE_OK) return 1;
  quorl_message_cut(err, "E_DB: the seed SQL failed: %s", message && message[0] ? message : "unknown");
  sqlite3_free(message);
  return 0;
}

// Removes a database file and the journal files SQLite may leave beside it.
void remove_database_files(const char *file) {
  static const char *const suffixes[] = {"", "-journal", "-wal", "-shm"};
  size_t n = std::strlen(file);
  char *name = static_cast<char *>(std::malloc(n + 16));
  if (!name) return;
  for (const char *suffix : suffixes) {
    std::snprintf(name, n + 16, "%s%s", file, suffix);
    unlink(name);
  }
  std::free(name);
}

// Flushes a file (or a folder) to the disk; 0 with errno set when it cannot.
int sync_path(const char *file, int flags) {
  int fd = open(file, O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return 0;
  int ok = fsync(fd) == 0;
  int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

// Syncs the folder that holds file, so a rename into it lasts.
void sync_folder_of(const char *file) {
  const char *slash = std::strrchr(file, '/');
  if (!slash) {
    sync_path(".", O_DIRECTORY);
    return;
  }
  size_t n = slash == file ? 1 : static_cast<size_t>(slash - file);
  char *folder = static_cast<char *>(std::malloc(n + 1));
  if (!folder) return;
  std::memcpy(folder, file, n);
  folder[n] = '\0';
  sync_path(folder, O_DIRECTORY);
  std::free(folder);
}

// Makes the database file from the seed: seeds a temporary file beside it, closes and syncs it,
// renames it into place and opens the final path. A seed that fails leaves no file behind.
int seed_file(EngineDb *db, sqlite3 **out, char *err) {
  size_t n = std::strlen(db->path);
  size_t room = n + 32;
  char *temporary = static_cast<char *>(std::malloc(room));
  if (!temporary) return quorl_message_cut(err, "E_DB: out of memory");
  std::snprintf(temporary, room, "%s.seed.%ld", db->path, static_cast<long>(getpid()));
  remove_database_files(temporary);  // left by a run that was killed while seeding
  sqlite3 *handle = nullptr;
  int ok = open_at(temporary, &handle, err);
  if (ok && !run_seed(handle, db->seed, err)) ok = 0;
  if (handle && sqlite3_close(handle) != SQLITE_OK && ok) {
    ok = quorl_message_cut(err, "E_DB: the seed SQL failed: %s", sqlite3_errmsg(handle));
    sqlite3_close_v2(handle);
  }
  if (ok && (!sync_path(temporary, 0) || rename(temporary, db->path) != 0)) {
    ok = quorl_message_cut(err, "E_DB: the database could not be opened: %s", std::strerror(errno));
  }
  if (!ok) {
    remove_database_files(temporary);
    std::free(temporary);
    return 0;
  }
  std::free(temporary);
  sync_folder_of(db->path);
  return open_at(db->path, out, err);
}

// Makes sure the connection is open: opens it at the first call, runs the seed when the database
// is new, and repeats an earlier failure's text to every later caller.
int ready(EngineDb *db, char *err) {
  if (db->connection) return 1;
  if (db->failed) return quorl_message_cut(err, "%s", db->failure);
  sqlite3 *handle = nullptr;
  char text[QUORL_MESSAGE_SIZE] = "";
  int ok;
  if (!db->path) {
    ok = open_at(":memory:", &handle, text);
    if (ok && db->seed && !run_seed(handle, db->seed, text)) {
      sqlite3_close(handle);
      handle = nullptr;
      ok = 0;
    }
  } else if (!db->seed || access(db->path, F_OK) == 0) {
    // Any entry at the path counts as made: a file that cannot be read is reported by the open,
    // never seeded over.
    ok = open_at(db->path, &handle, text);
  } else {
    ok = seed_file(db, &handle, text);
  }
  if (!ok) {
    db->failed = 1;
    std::memcpy(db->failure, text, sizeof text);
    return quorl_message_cut(err, "%s", text);
  }
  db->connection = handle;
  return 1;
}

// --- Bindings and statements --------------------------------------------------------------------

void forget_bindings(EngineDb *db) {
  for (int32_t i = 0; i < db->binding_count; i++) {
    std::free(db->bindings[i].text);
    db->bindings[i] = Binding{};
  }
  db->binding_count = 0;
}

// Binds every waiting value to its ":name" parameter; 0 with the message.
int bind_waiting(EngineDb *db, sqlite3_stmt *statement, int *indexes, char *err) {
  for (int32_t i = 0; i < db->binding_count; i++) {
    const Binding &b = db->bindings[i];
    char parameter[ENGINE_DB_NAME_MAX + 2];
    std::snprintf(parameter, sizeof parameter, ":%s", b.name);
    int index = sqlite3_bind_parameter_index(statement, parameter);
    if (index == 0) return quorl_message_cut(err, "E_DB: :%s was bound and the SQL has no :%s", b.name, b.name);
    int rc;
    switch (b.value.type) {
      case QUORL_TYPE_BOOL: rc = sqlite3_bind_int64(statement, index, b.value.payload.boolean ? 1 : 0); break;
      case QUORL_TYPE_INT64: rc = sqlite3_bind_int64(statement, index, b.value.payload.int64); break;
      case QUORL_TYPE_NUMBER: rc = sqlite3_bind_double(statement, index, b.value.payload.number); break;
      default:
        rc = sqlite3_bind_text64(statement, index, b.text ? b.text : "", b.value.length, SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
    }
    if (rc != SQLITE_OK) return quorl_message_cut(err, "E_DB: %s: %s", "binding", sqlite3_errmsg(db->connection));
    indexes[i] = index;
  }
  return 1;
}

// The message for a parameter nothing was bound to.
int unbound(sqlite3_stmt *statement, int parameter, char *err) {
  const char *name = sqlite3_bind_parameter_name(statement, parameter);
  return quorl_message_cut(err, "E_DB: the SQL asks for %s and nothing was bound to it (db.bind_text and its kin)",
                           name ? name : "?");
}

// Prepares the one statement of sql with the waiting bindings bound, then forgets them whatever
// the outcome. 1 and *out; 0 with the message and nothing left prepared.
int prepared(EngineDb *db, const char *sql, sqlite3_stmt **out, char *err) {
  sqlite3_stmt *statement = nullptr;
  const char *tail = nullptr;
  int indexes[ENGINE_DB_MAX_BINDINGS] = {};
  int ok = 0;
  if (sqlite3_prepare_v2(db->connection, sql, -1, &statement, &tail) != SQLITE_OK) {
    quorl_message_cut(err, "E_DB: %s: %s", "the SQL", sqlite_message(db->connection));
  } else if (!statement) {
    quorl_message_cut(err, "E_DB: no statement in the SQL");
  } else if (tail && tail[std::strspn(tail, SEPARATORS)] != '\0') {
    quorl_message_cut(err, "E_DB: with bindings, or for a query, the SQL is one statement");
  } else if (bind_waiting(db, statement, indexes, err)) {
    // A parameter counts as bound only when a waiting value went to it by its ":name".
    int count = sqlite3_bind_parameter_count(statement);
    ok = 1;
    for (int p = 1; p <= count && ok; p++) {
      bool bound = false;
      for (int32_t i = 0; i < db->binding_count && !bound; i++) bound = indexes[i] == p;
      if (!bound) ok = unbound(statement, p, err);
    }
  }
  forget_bindings(db);
  if (!ok) {
    sqlite3_finalize(statement);
    statement = nullptr;
  }
  *out = statement;
  return ok;
}

// Steps a statement until it gives no more rows; 0 with the "running" message.
int run_through(EngineDb *db, sqlite3_stmt *statement, const char *what, char *err) {
  int rc;
  do rc = sqlite3_step(statement);
  while (rc == SQLITE_ROW);
  if (rc == SQLITE_DONE) return 1;
  return quorl_message_cut(err, "E_DB: %s: %s", what, sqlite3_errmsg(db->connection));
}

// Runs each statement of the text in turn; none may ask for a parameter.
int run_each(EngineDb *db, const char *sql, char *err) {
  const char *next = sql;
  for (;;) {
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db->connection, next, -1, &statement, &tail) != SQLITE_OK) {
      return quorl_message_cut(err, "E_DB: %s: %s", "the SQL", sqlite_message(db->connection));
    }
    if (!statement) return 1;  // the rest holds no statement
    int ok = sqlite3_bind_parameter_count(statement) > 0 ? unbound(statement, 1, err)
                                                          : run_through(db, statement, "running the SQL", err);
    sqlite3_finalize(statement);
    if (!ok) return 0;
    if (!tail || tail == next) return 1;
    next = tail;
  }
}

// --- Kept rows ----------------------------------------------------------------------------------

void forget_kept(Kept *kept) {
  if (kept->cells) {
    size_t total = static_cast<size_t>(kept->room_rows) * static_cast<size_t>(kept->columns > 0 ? kept->columns : 1);
    for (size_t i = 0; i < total; i++) std::free(kept->cells[i].text);
    std::free(kept->cells);
  }
  *kept = Kept{};
}

// Room for one more row; 0 when memory runs out.
int grow(Kept *kept) {
  if (kept->rows < kept->room_rows) return 1;
  int32_t room = kept->room_rows ? kept->room_rows * 2 : ENGINE_DB_FIRST_ROWS;
  if (room > ENGINE_DB_MAX_ROWS) room = ENGINE_DB_MAX_ROWS;
  size_t per_row = static_cast<size_t>(kept->columns > 0 ? kept->columns : 1);
  uint64_t bytes = 0;
  if (!quorl_size_mul(static_cast<uint64_t>(room) * per_row, sizeof(Cell), &bytes)) return 0;
  Cell *cells = static_cast<Cell *>(std::realloc(kept->cells, bytes));
  if (!cells) return 0;
  size_t old = static_cast<size_t>(kept->room_rows) * per_row;
  std::memset(cells + old, 0, (static_cast<size_t>(room) * per_row - old) * sizeof(Cell));
  kept->cells = cells;
  kept->room_rows = room;
  return 1;
}

// Stores the statement's current row; 0 when memory runs out.
int keep_row(Kept *kept, sqlite3_stmt *statement) {
  if (!grow(kept)) return 0;
  Cell *row = kept->cells + static_cast<size_t>(kept->rows) * static_cast<size_t>(kept->columns);
  for (int32_t c = 0; c < kept->columns; c++) {
    Cell &cell = row[c];
    cell.storage = sqlite3_column_type(statement, c);
    cell.integer = sqlite3_column_int64(statement, c);
    cell.real = sqlite3_column_double(statement, c);
    const unsigned char *text = sqlite3_column_text(statement, c);
    size_t bytes = text ? static_cast<size_t>(sqlite3_column_bytes(statement, c)) : 0;
    cell.text = static_cast<char *>(std::malloc(bytes + 1));
    if (!cell.text) return 0;
    if (bytes) std::memcpy(cell.text, text, bytes);
    cell.text[bytes] = '\0';
  }
  kept->rows++;
  return 1;
}

// The kept cell at row and the first column of exactly that name; null with the message.
const Cell *cell_at(const EngineDb *db, int64_t row, const char *column, char *err) {
  if (!db) {
    quorl_message_cut(err, "E_DB: no SQL");
    return nullptr;
  }
  const Kept &k = db->kept;
  if (row < 0 || row >= k.rows) {
    quorl_message_cut(err, "E_DB: row %lld of a query that kept %d (db.query first; rows count from 0)",
                      static_cast<long long>(row), static_cast<int>(k.rows));
    return nullptr;
  }
  for (int32_t c = 0; column && c < k.columns; c++) {
    if (std::strcmp(k.names[c], column) == 0) {
      return &k.cells[static_cast<size_t>(row) * static_cast<size_t>(k.columns) + static_cast<size_t>(c)];
    }
  }
  char list[COLUMN_LIST_MAX + 1] = "";
  size_t used = 0;
  for (int32_t c = 0; c < k.columns && used < COLUMN_LIST_FULL; c++) {
    int n = std::snprintf(list + used, sizeof list - used, "%s%s", c ? ", " : "", k.names[c]);
    used = n < 0 ? used : used + static_cast<size_t>(n);
    if (used > COLUMN_LIST_MAX) used = COLUMN_LIST_MAX;
  }
  used = quorl_utf8_cut(list, used, COLUMN_LIST_MAX);
  list[used] = '\0';
  const char *asked = column ? column : "";
  size_t asked_length = quorl_utf8_cut(asked, std::strlen(asked), MISSING_NAME_MAX);
  quorl_message_cut(err, "E_DB: the query has no column \"%.*s\" (it has %s)", static_cast<int>(asked_length), asked,
                    list);
  return nullptr;
}

// --- Host functions -----------------------------------------------------------------------------

EngineDb *db_of(QuorlHostCall *call) { return static_cast<EngineDb *>(quorl_host_user_data(call)); }

int fail(QuorlHostCall *call, const char *message) { return quorl_host_error(call, "E_DB", message); }

// The string argument at index as NUL-terminated text ("" when empty); null once any error of the
// call is recorded (the callback then returns 0).
const char *text_arg(QuorlHostCall *call, size_t index) {
  QuorlString s = quorl_host_arg_string(call, index);
  if (s.bytes) return s.bytes;
  return quorl_host_argument(call, index) ? "" : nullptr;
}

int host_exec(QuorlHostCall *call) {
  const char *sql = text_arg(call, 0);
  if (!sql) return 0;
  char err[QUORL_MESSAGE_SIZE];
  int64_t changes = 0;
  if (!engine_db_exec(db_of(call), sql, &changes, err)) return fail(call, err);
  return quorl_host_return_int64(call, changes);
}

int host_query(QuorlHostCall *call) {
  const char *sql = text_arg(call, 0);
  if (!sql) return 0;
  char err[QUORL_MESSAGE_SIZE];
  int rows = 0;
  if (!engine_db_query(db_of(call), sql, &rows, err)) return fail(call, err);
  return quorl_host_return_int64(call, rows);
}

// The cell a reader names by its row and column arguments; null after recording the error.
const Cell *host_cell(QuorlHostCall *call) {
  int64_t row = quorl_host_arg_int64(call, 0);
  const char *column = text_arg(call, 1);
  if (!column) return nullptr;
  char err[QUORL_MESSAGE_SIZE];
  const Cell *cell = cell_at(db_of(call), row, column, err);
  if (!cell) fail(call, err);
  return cell;
}

int host_text(QuorlHostCall *call) {
  const Cell *cell = host_cell(call);
  if (!cell) return 0;
  size_t n = std::strlen(cell->text);
  if (n > CELL_TEXT_MAX) {
    return fail(call, "the cell is longer than a flow's 4096 bytes of words: select substr(column, 1, 4000)");
  }
  return quorl_host_return_string(call, cell->text, n);
}

// A real's truncation toward zero, held within int64.
int64_t whole(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

int host_int(QuorlHostCall *call) {
  const Cell *cell = host_cell(call);
  if (!cell) return 0;
  return quorl_host_return_int64(call, cell->storage == SQLITE_FLOAT ? whole(cell->real) : cell->integer);
}

int host_number(QuorlHostCall *call) {
  const Cell *cell = host_cell(call);
  if (!cell) return 0;
  return quorl_host_return_number(call, cell->real);
}

// The three bind functions: the declared type of argument 1 is the binding's type.
int host_bind(QuorlHostCall *call) {
  const char *name = text_arg(call, 0);
  if (!name) return 0;
  const QuorlValue *value = quorl_host_argument(call, 1);
  if (!value) return fail(call, "E_DB: no value");
  char err[QUORL_MESSAGE_SIZE];
  if (!engine_db_bind(db_of(call), name, value, err)) return fail(call, err);
  return quorl_host_return_bool(call, 1);
}

int host_last_id(QuorlHostCall *call) {
  EngineDb *db = db_of(call);
  char err[QUORL_MESSAGE_SIZE];
  if (!db) return fail(call, "E_DB: no SQL");
  if (!ready(db, err)) return fail(call, err);
  return quorl_host_return_int64(call, sqlite3_last_insert_rowid(db->connection));
}

// The last column of exactly that name, or -1.
int32_t column_named(const Kept &k, const char *name) {
  int32_t found = -1;
  for (int32_t c = 0; c < k.columns; c++) {
    if (std::strcmp(k.names[c], name) == 0) found = c;
  }
  return found;
}

// Hands the kept rows to the scene: the "id" column names each row (else r1, r2, ...), the "text"
// column gives its words and every other column becomes a (name, text) pair. 1 and *made; 0 with
// the message.
int make_rows(EngineDb *db, EngineUiHandle handle, const char *prefix, int64_t *made, char *err) {
  const Kept &k = db->kept;
  int32_t id = column_named(k, "id");
  int32_t text = column_named(k, "text");
  int32_t others = k.columns - (id >= 0) - (text >= 0 && text != id);
  size_t rows = static_cast<size_t>(k.rows > 0 ? k.rows : 1);
  size_t per_row = others > 0 ? 2 * static_cast<size_t>(others) + 1 : 0;
  EngineUiRow *list = static_cast<EngineUiRow *>(std::calloc(rows, sizeof(EngineUiRow)));
  const char **pairs = per_row ? static_cast<const char **>(std::calloc(rows * per_row, sizeof(char *))) : nullptr;
  char(*names)[16] = id < 0 ? static_cast<char(*)[16]>(std::calloc(rows, sizeof *names)) : nullptr;
  if (!list || (per_row && !pairs) || (id < 0 && !names)) {
    std::free(list);
    std::free(pairs);
    std::free(names);
    return quorl_message_cut(err, "out of memory");
  }
  for (int32_t r = 0; r < k.rows; r++) {
    const Cell *row = k.cells + static_cast<size_t>(r) * static_cast<size_t>(k.columns);
    EngineUiRow &out = list[r];
    if (id >= 0) {
      out.name = row[id].text;
    } else {
      std::snprintf(names[r], sizeof names[r], "r%d", static_cast<int>(r + 1));
      out.name = names[r];
    }
    out.text = text >= 0 ? row[text].text : nullptr;
    if (per_row) {
      const char **p = pairs + static_cast<size_t>(r) * per_row;
      out.pairs = p;
      for (int32_t c = 0; c < k.columns; c++) {
        if (c == id || c == text) continue;
        *p++ = k.names[c];
        *p++ = row[c].text;
      }
      *p = nullptr;
    }
  }
  err[0] = '\0';
  int ok = engine_ui_rows(db->ui, handle, prefix, list, static_cast<int>(k.rows), err);
  std::free(list);
  std::free(pairs);
  std::free(names);
  if (!ok) return err[0] ? 0 : quorl_message_cut(err, "the rows could not be made (is the prototype there?)");
  *made = k.rows;
  return 1;
}

// db.rows: the kept query is set aside and put back unchanged whatever the outcome.
int host_rows(QuorlHostCall *call) {
  EngineDb *db = db_of(call);
  int64_t handle = quorl_host_arg_int64(call, 0);
  const char *prefix = text_arg(call, 1);
  const char *sql = text_arg(call, 2);
  if (!prefix || !sql) return 0;
  if (!db || !db->ui) return fail(call, "db.rows has no scene to make rows in");
  Kept aside = db->kept;
  db->kept = Kept{};
  char err[QUORL_MESSAGE_SIZE];
  int64_t made = 0;
  int ok = engine_db_query(db, sql, nullptr, err) && make_rows(db, handle, prefix, &made, err);
  forget_kept(&db->kept);
  db->kept = aside;
  return ok ? quorl_host_return_int64(call, made) : fail(call, err);
}

// Each entry is a whole descriptor but for its context, which engine_db_functions fills in.
using Descriptor = QuorlHostFunction;

constexpr uint32_t S = QUORL_TYPE_STRING, I = QUORL_TYPE_INT64, N = QUORL_TYPE_NUMBER, B = QUORL_TYPE_BOOL;

const Descriptor DESCRIPTORS[] = {
    {"db.exec",
     "Run SQL on the package's SQLite database (in memory unless the host keeps a file): CREATE, INSERT, UPDATE, "
     "DELETE; the rows changed. Values go in by name: db.bind_text(\"body\", words) then :body in the SQL (one "
     "statement when bound). No ATTACH",
     1, {"sql"}, {S}, I, QUORL_EFFECT_WRITES, host_exec},
    {"db.query",
     "Run one SELECT and keep its rows (at most 1000; page with LIMIT/OFFSET) for db.text, db.int and db.number; "
     "how many",
     1, {"sql"}, {S}, I, QUORL_EFFECT_WRITES, host_query},
    {"db.text", "A kept row's column by name, as words (row 0 first; any column reads as words)", 2,
     {"row", "column"}, {I, S}, S, QUORL_EFFECT_READS, host_text},
    {"db.int", "A kept row's column by name, as a whole number", 2, {"row", "column"}, {I, S}, I,
     QUORL_EFFECT_READS, host_int},
    {"db.number", "A kept row's column by name, as a number", 2, {"row", "column"}, {I, S}, N, QUORL_EFFECT_READS,
     host_number},
    {"db.bind_text",
     "Words for :name in the next db.exec, db.query or db.rows (then forgotten): what a person typed never becomes "
     "SQL",
     2, {"name", "value"}, {S, S}, B, QUORL_EFFECT_WRITES, host_bind},
    {"db.bind_int", "A whole number for :name in the next db.exec, db.query or db.rows", 2, {"name", "value"},
     {S, I}, B, QUORL_EFFECT_WRITES, host_bind},
    {"db.bind_number", "A number for :name in the next db.exec, db.query or db.rows", 2, {"name", "value"}, {S, N},
     B, QUORL_EFFECT_WRITES, host_bind},
    {"db.last_id", "The rowid the last INSERT made: the new message's, the new note's", 0, {}, {}, I,
     QUORL_EFFECT_READS, host_last_id},
    {"db.rows",
     "Make a SELECT's rows into the list `prefix` of an instance, as ui.rows does: column id is a row's id (else "
     "r1, r2...), text its words, every other column its part <id>.<column>, and columns part:fill (a palette "
     "token) and part:hidden (1) that part's colour and showing (:fill, :hidden the row's root); how many. "
     "Messages without a loop",
     3, {"handle", "prefix", "sql"}, {I, S, S}, I, QUORL_EFFECT_WRITES, host_rows},
};
static_assert(sizeof DESCRIPTORS / sizeof DESCRIPTORS[0] == ENGINE_DB_FUNCTIONS, "the ten db.* functions");

}  // namespace

// --- Public functions ---------------------------------------------------------------------------

EngineDb *engine_db_create(const char *path, const char *seed) {
  EngineDb *db = static_cast<EngineDb *>(std::calloc(1, sizeof(EngineDb)));
  if (!db) return nullptr;
  db->path = copy_text(path);
  db->seed = copy_text(seed);
  if ((path && path[0] && !db->path) || (seed && seed[0] && !db->seed)) {
    engine_db_free(db);
    return nullptr;
  }
  return db;
}

void engine_db_free(EngineDb *database) {
  if (!database) return;
  forget_kept(&database->kept);
  forget_bindings(database);
  sqlite3_close_v2(database->connection);
  std::free(database->path);
  std::free(database->seed);
  std::free(database);
}

void engine_db_set_ui(EngineDb *database, EngineUi *ui) {
  if (database) database->ui = ui;
}

int engine_db_bind(EngineDb *database, const char *name, const QuorlValue *value, char *err) {
  EngineDb *db = database;
  if (!db || !name || !name[0]) return quorl_message_cut(err, "E_DB: a binding needs a name");
  if (name[0] == ':') name++;
  size_t n = strnlen(name, ENGINE_DB_NAME_MAX + 1);
  if (n == 0 || n > ENGINE_DB_NAME_MAX) {
    return quorl_message_cut(err, "E_DB: a binding's name is 1 to 64 characters (written :name in the SQL)");
  }
  if (!value || value->type < QUORL_TYPE_BOOL || value->type > QUORL_TYPE_NUMBER ||
      (value->type == QUORL_TYPE_STRING && !value->payload.string && value->length)) {
    return quorl_message_cut(err, "E_DB: no value");
  }
  int32_t slot = 0;
  while (slot < db->binding_count && std::strcmp(db->bindings[slot].name, name) != 0) slot++;
  if (slot == db->binding_count && slot == ENGINE_DB_MAX_BINDINGS) {
    return quorl_message_cut(err, "E_DB: at most 16 bindings before a statement");
  }
  char *text = nullptr;
  if (value->type == QUORL_TYPE_STRING) {
    uint64_t room = 0;
    if (!quorl_size_add(value->length, 1, &room) || room > SIZE_MAX ||
        !(text = static_cast<char *>(std::malloc(static_cast<size_t>(room))))) {
      return quorl_message_cut(err, "E_DB: out of memory");
    }
    if (value->length) std::memcpy(text, value->payload.string, static_cast<size_t>(value->length));
    text[value->length] = '\0';
  }
  Binding &b = db->bindings[slot];
  if (slot == db->binding_count) {
    b = Binding{};
    std::memcpy(b.name, name, n + 1);
    db->binding_count++;
  } else {
    std::free(b.text);
  }
  b.value = *value;
  b.text = text;
  if (text) b.value.payload.string = text;
  return 1;
}

int engine_db_exec(EngineDb *database, const char *sql, int64_t *changes, char *err) {
  EngineDb *db = database;
  if (!db || !sql) return quorl_message_cut(err, "E_DB: no SQL");
  if (!ready(db, err)) return 0;
  sqlite3_int64 before = sqlite3_total_changes64(db->connection);
  int ok;
  if (db->binding_count == 0) {
    ok = run_each(db, sql, err);
  } else {
    sqlite3_stmt *statement = nullptr;
    ok = prepared(db, sql, &statement, err) && run_through(db, statement, "running the SQL", err);
    sqlite3_finalize(statement);
  }
  if (ok && changes) *changes = sqlite3_total_changes64(db->connection) - before;
  return ok;
}

int engine_db_query(EngineDb *database, const char *sql, int *rows, char *err) {
  EngineDb *db = database;
  if (!db || !sql) return quorl_message_cut(err, "E_DB: no SQL");
  if (!ready(db, err)) return 0;
  Kept &k = db->kept;
  forget_kept(&k);
  sqlite3_stmt *statement = nullptr;
  if (!prepared(db, sql, &statement, err)) return 0;
  int columns = sqlite3_column_count(statement);
  int ok = 1;
  if (columns > ENGINE_DB_MAX_COLUMNS) ok = quorl_message_cut(err, "E_DB: a query keeps at most 32 columns");
  for (int c = 0; ok && c < columns; c++) {
    const char *name = sqlite3_column_name(statement, c);
    if (!name) {
      ok = quorl_message_cut(err, "E_DB: out of memory");
      break;
    }
    size_t n = quorl_utf8_cut(name, strnlen(name, ENGINE_DB_NAME_MAX + 1), ENGINE_DB_NAME_MAX);
    std::memcpy(k.names[c], name, n);
    k.names[c][n] = '\0';
  }
  if (ok) k.columns = columns;
  while (ok && k.rows < ENGINE_DB_MAX_ROWS) {
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      ok = quorl_message_cut(err, "E_DB: %s: %s", "running the query", sqlite3_errmsg(db->connection));
    } else if (!keep_row(&k, statement)) {
      ok = quorl_message_cut(err, "E_DB: out of memory");
    }
  }
  sqlite3_finalize(statement);
  if (!ok) {
    forget_kept(&k);
    return 0;
  }
  if (rows) *rows = k.rows;
  return 1;
}

const char *engine_db_text(EngineDb *database, int64_t row, const char *column, char *err) {
  const Cell *cell = cell_at(database, row, column, err);
  return cell ? cell->text : nullptr;
}

size_t engine_db_functions(EngineDb *database, QuorlHostFunction *out) {
  if (!out) return 0;
  return engine_functions_bind(out, DESCRIPTORS, ENGINE_DB_FUNCTIONS, database);
}
