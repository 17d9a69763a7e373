// The package database: opening on first use (memory or a file), the seed run once and a failed
// seed leaving no file, statements with and without bindings, bound values never read as SQL, the
// kept rows and their limits, every refusal's text, committed rows surviving a killed process, and
// the db.* host functions run from flow documents.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <map>

#include "flow/engine.h"
#include "flow/quorl_registry.h"
#include "packages/engine_db.h"
#include "tests/packages/flow_host.h"
#include "tests/packages/quiet_backend.h"
#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_load.h"

// The scene checks documents through the resolver; a stand-in serves while it is not in the tree.
#if __has_include("tests/ui_scene/scene_fallback_resolver.h")
#include "tests/ui_scene/scene_fallback_resolver.h"
#endif

namespace {

namespace fs = std::filesystem;
using flowhost::failure;
using flowhost::i64;
using flowhost::invoke;
using flowhost::num;
using flowhost::str;

// Zeroing the struct first leaves the fields an integer has no use for, such as the length, at 0
// instead of stack garbage. The type tag must match the payload member that is set, since the tag
// is what says which member to read.
QuorlValue int_value(int64_t v) {
  QuorlValue q = {};
  q.type = QUORL_TYPE_INT64;
  q.payload.int64 = v;
  return q;
}

// Borrows the bytes of s, so the string has to outlive the value. A literal argument, as in
// Bind(d, "p3", text_value("three")), makes a temporary string that lasts until the end of that
// statement. The later query still reads "three", so the bind call must have taken its own copy.
QuorlValue text_value(const std::string &s) {
  QuorlValue q = {};
  q.type = QUORL_TYPE_STRING;
  q.payload.string = s.data();
  q.length = s.size();
  return q;
}

// A scratch folder per test (tests run in parallel processes), removed afterwards.
class Db : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              ("quorl_db_" + std::to_string(getpid()) + "_" + t->test_suite_name() + "_" + t->name());
    // A folder of the same name can remain from a run that died, because process ids are reused.
    // Clearing it first keeps an old app.sqlite from being opened as an existing database, which
    // would skip the seed and upset the checks on folder entries.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Connections are closed before their files are deleted. The error_code form of remove_all
    // below reports a failure instead of throwing out of the teardown.
    for (EngineDb *d : made_) engine_db_free(d);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Builds the path only and creates nothing. The string returned is a temporary, so
  // File().c_str() is good only until the end of the statement it stands in.
  std::string File(const char *name = "app.sqlite") const { return (folder_ / name).string(); }

  // A database freed with the fixture.
  EngineDb *Make(const char *path, const char *seed) {
    // The fixture owns the result. A test that frees a database itself must also take it out of
    // made_, or TearDown would free it a second time. EXPECT is used because ASSERT needs a void
    // function.
    EngineDb *d = engine_db_create(path, seed);
    EXPECT_NE(d, nullptr);
    made_.push_back(d);
    return d;
  }

  // Runs sql; the message, or "" on success (*changes when given).
  std::string Exec(EngineDb *d, const std::string &sql, int64_t *changes = nullptr) {
    // Success is decided by the return value and not by the buffer, so text left in err by a call
    // that succeeded would be ignored.
    char err[QUORL_MESSAGE_SIZE] = "";
    return engine_db_exec(d, sql.c_str(), changes, err) ? "" : err;
  }
  std::string Query(EngineDb *d, const std::string &sql, int *rows = nullptr) {
    char err[QUORL_MESSAGE_SIZE] = "";
    return engine_db_query(d, sql.c_str(), rows, err) ? "" : err;
  }
  std::string Bind(EngineDb *d, const char *name, const QuorlValue &v) {
    char err[QUORL_MESSAGE_SIZE] = "";
    return engine_db_bind(d, name, &v, err) ? "" : err;
  }
  // The kept cell's text, or "!" and the message.
  std::string Text(EngineDb *d, int64_t row, const char *column) {
    // The "!" keeps a refusal apart from a cell that holds no words: an empty cell gives "", while
    // a null pointer gives "!" followed by the reason.
    char err[QUORL_MESSAGE_SIZE] = "";
    const char *t = engine_db_text(d, row, column, err);
    return t ? t : std::string("!") + err;
  }

  // Directory order is unspecified and the names are not sorted, so the tests compare the result
  // only with an empty folder or with one file.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path folder_;
  std::vector<EngineDb *> made_;
};

// --- Opening and the seed ---------------------------------------------------------------------

TEST_F(Db, CreateCopiesItsTextsAndOpensNothing) {
  std::string path = File(), seed = "CREATE TABLE t(x)";
  EngineDb *d = Make(path.c_str(), seed.c_str());
  // Assigning a text of the same length overwrites the buffer in place, so a pointer kept to it
  // would now read only z's. The path would then no longer lead to app.sqlite, and the seed would
  // not be valid SQL.
  path.assign(path.size(), 'z');  // the database kept its own copies
  seed.assign(seed.size(), 'z');
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_EQ(Bind(d, "n", int_value(1)), "");  // binding and reading never open the database
  EXPECT_EQ(Text(d, 0, "x"), "!E_DB: row 0 of a query that kept 0 (db.query first; rows count from 0)");
  EXPECT_FALSE(fs::exists(File()));
  // The leftover binding is checked after the database is opened and seeded, so even this refused
  // call leaves the file behind. It also uses up the binding, which is why the INSERT below
  // succeeds with nothing waiting and finds table t.
  EXPECT_EQ(Exec(d, "SELECT 1"), "E_DB: :n was bound and the SQL has no :n");
  EXPECT_TRUE(fs::exists(File()));
  EXPECT_EQ(Exec(d, "INSERT INTO t VALUES(1)"), "");

  // Both calls must accept null and do nothing.
  engine_db_free(nullptr);
  engine_db_set_ui(nullptr, nullptr);
  EngineDb *empty = Make("", "");  // empty texts are none: memory, no seed
  EXPECT_EQ(Exec(empty, "INSERT INTO t VALUES(1)"), "E_DB: the SQL: no such table: t");
  EXPECT_TRUE(Entries().size() == 1);
}

TEST_F(Db, EachMemoryDatabaseIsItsOwnAndSeedsAtItsFirstUse) {
  const char *seed = "CREATE TABLE t(x); INSERT INTO t VALUES(7);";
  EngineDb *a = Make(nullptr, seed);
  EngineDb *b = Make(nullptr, seed);
  // Starting at -1 shows that the call really wrote a count, since 0 would be a believable answer.
  int64_t changes = -1;
  EXPECT_EQ(Exec(a, "INSERT INTO t VALUES(8)", &changes), "");
  EXPECT_EQ(changes, 1);  // the seed's own insert is not counted
  int rows = -1;
  EXPECT_EQ(Query(b, "SELECT x FROM t", &rows), "");
  EXPECT_EQ(rows, 1);  // b was seeded at its own first use and never saw a's row
  EXPECT_EQ(Query(a, "SELECT x FROM t ORDER BY x", &rows), "");
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(Text(a, 1, "x"), "8");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(Db, AFileIsSeededOnlyWhenItIsFirstMade) {
  std::string path = File();
  const char *seed = "CREATE TABLE t(x); INSERT INTO t VALUES('seeded');";
  EngineDb *first = Make(path.c_str(), seed);
  EXPECT_EQ(Exec(first, "INSERT INTO t VALUES('later')"), "");
  engine_db_free(first);
  // The pointer was freed by hand just above. Without this line TearDown would free it again.
  made_.clear();
  // Only the file itself is left: the seeding's temporary file was renamed into place.
  EXPECT_EQ(Entries(), std::vector<std::string>{"app.sqlite"});

  EngineDb *second = Make(path.c_str(), seed);  // running this seed again would fail: t exists
  int rows = 0;
  EXPECT_EQ(Query(second, "SELECT x FROM t ORDER BY rowid", &rows), "");
  ASSERT_EQ(rows, 2);
  EXPECT_EQ(Text(second, 0, "x"), "seeded");
  EXPECT_EQ(Text(second, 1, "x"), "later");

  EngineDb *no_seed = Make(File("other.sqlite").c_str(), nullptr);  // no seed: made empty
  EXPECT_EQ(Exec(no_seed, "CREATE TABLE u(y)"), "");
  EXPECT_TRUE(fs::exists(File("other.sqlite")));
}

TEST_F(Db, AFailedSeedLeavesNoFileAndFailsEveryLaterCall) {
  std::string path = File();
  // Two statements succeed before the third fails, so table t and one row exist when the seeding
  // stops. Those are what must not survive as a file, because an existing file is taken as already
  // seeded.
  EngineDb *d = Make(path.c_str(), "CREATE TABLE t(x); INSERT INTO t VALUES(1); INSERT INTO missing VALUES(2);");
  const std::string text = "E_DB: the seed SQL failed: no such table: missing";
  EXPECT_EQ(Exec(d, "SELECT 1"), text);
  EXPECT_TRUE(Entries().empty());  // neither the half-seeded file nor its temporary file
  // The failure is remembered by the database object: later calls, query or exec, repeat the same
  // text. Only a new object on the same path tries the seed again.
  EXPECT_EQ(Query(d, "SELECT 1"), text);
  EXPECT_EQ(Exec(d, "SELECT 1"), text);

  // The next start seeds afresh.
  EngineDb *again = Make(path.c_str(), "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
  int rows = 0;
  EXPECT_EQ(Query(again, "SELECT x FROM t", &rows), "");
  EXPECT_EQ(rows, 1);

  // The parenthesis is never closed, so the parser reaches the end of the text inside a statement.
  // The refusal repeats for a memory database just as it does for a file.
  EngineDb *memory = Make(nullptr, "CREATE TABLE broken(");
  EXPECT_EQ(Query(memory, "SELECT 1"), "E_DB: the seed SQL failed: incomplete input");
  EXPECT_EQ(Exec(memory, "SELECT 1"), "E_DB: the seed SQL failed: incomplete input");
}

TEST_F(Db, ASeedingLeftByAKilledRunIsReplaced) {
  // The name follows the pattern used while seeding: the path, then ".seed.", then the process id.
  // Taking this process's own id makes the stale file collide with the one the database is about
  // to write.
  std::string stale = File() + ".seed." + std::to_string(getpid());
  std::FILE *f = std::fopen(stale.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a database", f);  // seeding over it would fail
  std::fclose(f);
  EngineDb *d = Make(File().c_str(), "CREATE TABLE t(x);");
  EXPECT_EQ(Exec(d, "INSERT INTO t VALUES(1)"), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"app.sqlite"});
}

TEST_F(Db, ALockHeldElsewhereIsWaitedForThenReported) {
  EngineDb *d = Make(File().c_str(), "CREATE TABLE t(x);");
  // This first call creates and seeds the file, so the second connection below opens a finished
  // database and the later refusal can come only from the lock.
  ASSERT_EQ(Exec(d, "INSERT INTO t VALUES(1)"), "");
  sqlite3 *other = nullptr;
  ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
  // An exclusive transaction keeps other connections from writing until it ends. The refusal
  // starts with "running the SQL", meaning the statement was prepared and failed when it was
  // stepped.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(Exec(d, "INSERT INTO t VALUES(2)"), "E_DB: running the SQL: database is locked");
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The same object works again once the lock is gone. A locked statement is a passing failure,
  // unlike a failed open or seed, which sticks to the object.
  EXPECT_EQ(Exec(d, "INSERT INTO t VALUES(2)"), "");
}

TEST_F(Db, ASeedMayNotAttach) {
  // The ban on ATTACH already holds while the seed runs, so a seed cannot reach another database.
  // The refusal counts as a failed seed, and the folder stays empty as after any other seed error.
  EngineDb *d = Make(File().c_str(), "ATTACH ':memory:' AS other;");
  EXPECT_EQ(Exec(d, "SELECT 1"), "E_DB: the seed SQL failed: not authorized");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(Db, AnOpenThatFailsIsKept) {
  // SQLite creates a missing file but not a missing folder, so this path cannot be opened with or
  // without a seed.
  std::string path = (folder_ / "no_such_folder" / "app.sqlite").string();
  // The cast is needed because a bare nullptr and a string literal have different types, and the
  // list could not deduce one element type from them.
  for (const char *seed : {static_cast<const char *>(nullptr), "CREATE TABLE t(x)"}) {
    SCOPED_TRACE(seed ? "seeded" : "unseeded");
    EngineDb *d = Make(path.c_str(), seed);
    const std::string text = "E_DB: the database could not be opened: unable to open database file";
    EXPECT_EQ(Exec(d, "SELECT 1"), text);
    EXPECT_EQ(Query(d, "SELECT 1"), text);
  }
  EXPECT_FALSE(fs::exists(folder_ / "no_such_folder"));
}

TEST_F(Db, ACommittedRowOutlivesAKilledProcess) {
  std::string path = File();
  // The fork comes before any database exists in this test, so the child opens its own connection.
  // An SQLite connection must not be carried across a fork.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EngineDb *d = engine_db_create(path.c_str(), "CREATE TABLE t(x);");
    char err[QUORL_MESSAGE_SIZE];
    int ok = engine_db_exec(d, "INSERT INTO t VALUES('kept')", nullptr, err);
    // SIGKILL cannot be caught, so no destructor runs and nothing closes the database. If the
    // insert failed, the child leaves through _exit, which skips the fixture's teardown and so
    // spares the folder the parent still needs. The parent then sees a normal exit and its
    // WIFSIGNALED check fails.
    if (ok) raise(SIGKILL);  // dies with the connection still open
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The seed is the same as the child's. Had the file been lost and seeded again, the table would
  // be empty and the query would find 0 rows instead of 1.
  EngineDb *d = Make(path.c_str(), "CREATE TABLE t(x);");
  int rows = 0;
  EXPECT_EQ(Query(d, "SELECT x FROM t", &rows), "");
  ASSERT_EQ(rows, 1);
  EXPECT_EQ(Text(d, 0, "x"), "kept");
}

// --- Statements and bindings ------------------------------------------------------------------

TEST_F(Db, ExecRunsEveryStatementWithoutBindingsAndOneWithThem) {
  EngineDb *d = Make(nullptr, nullptr);
  const char *three = "CREATE TABLE t(x); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);";
  int64_t changes = -1;
  EXPECT_EQ(Exec(d, three, &changes), "");
  // The count covers the whole text: CREATE TABLE adds 0 and each INSERT adds 1, giving 2.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Exec(d, "UPDATE t SET x = x + 10", &changes), "");
  EXPECT_EQ(changes, 2);
  // Separators and a comment alone are accepted when nothing is bound, and count 0 changes. With a
  // binding waiting, or through a query, such a text is refused for having no statement.
  EXPECT_EQ(Exec(d, "  ;; -- nothing\n", &changes), "");
  EXPECT_EQ(changes, 0);

  EXPECT_EQ(Bind(d, "n", int_value(5)), "");
  EXPECT_EQ(Exec(d, "INSERT INTO t VALUES(:n); INSERT INTO t VALUES(:n);"),
            "E_DB: with bindings, or for a query, the SQL is one statement");
  // The binding went with the refused statement.
  EXPECT_EQ(Exec(d, "INSERT INTO t VALUES(:n)"),
            "E_DB: the SQL asks for :n and nothing was bound to it (db.bind_text and its kin)");

  // Without bindings, earlier statements stay done when a later one fails.
  EXPECT_EQ(Exec(d, "INSERT INTO t VALUES(3); INSERT INTO nope VALUES(4); INSERT INTO t VALUES(5);"),
            "E_DB: the SQL: no such table: nope");
  // The UPDATE left 11 and 12, and the failing text added 3 before it stopped, so the rows are 3,
  // 11 and 12. A fourth row would mean that a refused bound statement had inserted something or
  // that the INSERT of 5 had run.
  int rows = 0;
  EXPECT_EQ(Query(d, "SELECT x FROM t ORDER BY x", &rows), "");
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(Text(d, 0, "x"), "3");

  // A bound statement may end in separators only.
  EXPECT_EQ(Bind(d, "n", int_value(6)), "");
  // What follows the statement is only spaces, tabs, line ends and semicolons, so it does not
  // count as a second statement and the binding is accepted.
  EXPECT_EQ(Exec(d, "INSERT INTO t VALUES(:n) ; \n\t;\r", &changes), "");
  EXPECT_EQ(changes, 1);
}

TEST_F(Db, BoundValuesAreNeverReadAsSql) {
  EngineDb *d = Make(nullptr, "CREATE TABLE notes(body TEXT, n INTEGER, x REAL);");
  // Pasted into the SQL text, this would close the string and the VALUES list and then drop the
  // table. It goes through a binding twice, once to be stored and once to be compared in the WHERE
  // clause, and has to come back byte for byte.
  const std::string hostile = "x'); DROP TABLE notes; --\" ; SELECT '";
  EXPECT_EQ(Bind(d, ":body", text_value(hostile)), "");  // the leading ':' is dropped
  EXPECT_EQ(Bind(d, "n", int_value(-9)), "");
  QuorlValue real = {};
  real.type = QUORL_TYPE_NUMBER;
  real.payload.number = 2.5;
  EXPECT_EQ(Bind(d, "x", real), "");
  int64_t changes = 0;
  EXPECT_EQ(Exec(d, "INSERT INTO notes VALUES(:body, :n, :x)", &changes), "");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Bind(d, "body", text_value(hostile)), "");
  int rows = 0;
  // The typeof columns show that the kind of value survives the binding: -9 is stored as an
  // integer and 2.5 as a real, not as words that merely look like numbers.
  EXPECT_EQ(Query(d, "SELECT body, n, x, typeof(n) AS tn, typeof(x) AS tx FROM notes WHERE body = :body", &rows), "");
  ASSERT_EQ(rows, 1);
  EXPECT_EQ(Text(d, 0, "body"), hostile);
  EXPECT_EQ(Text(d, 0, "n"), "-9");
  EXPECT_EQ(Text(d, 0, "x"), "2.5");
  EXPECT_EQ(Text(d, 0, "tn"), "integer");
  EXPECT_EQ(Text(d, 0, "tx"), "real");
  // A count of 1 in the schema table shows that notes still exists, so the DROP inside the bound
  // words was not run.
  EXPECT_EQ(Query(d, "SELECT count(*) AS c FROM sqlite_master WHERE name = 'notes'"), "");
  EXPECT_EQ(Text(d, 0, "c"), "1");

  // SQLite has no boolean type, so a true flag arrives as the integer 1. The name :f appears twice
  // in the query and one binding serves both places.
  QuorlValue flag = {};
  flag.type = QUORL_TYPE_BOOL;
  flag.payload.boolean = 1;
  EXPECT_EQ(Bind(d, "f", flag), "");
  EXPECT_EQ(Query(d, "SELECT :f AS f, typeof(:f) AS t"), "");
  EXPECT_EQ(Text(d, 0, "f"), "1");
  EXPECT_EQ(Text(d, 0, "t"), "integer");
}

TEST_F(Db, BindingNamesRoomAndReplacement) {
  EngineDb *d = Make(nullptr, nullptr);
  const std::string name64(64, 'a'), name65(65, 'a');
  // The length is measured after one leading colon is dropped. A lone ":" leaves 0 characters and
  // gets the length message, while "" gets the message for a missing name. A colon with 64 letters
  // is 65 bytes long and still passes.
  static const struct {
    const char *label;
    std::string name;
    const char *message;
  } cases[] = {
      {"empty", "", "E_DB: a binding needs a name"},
      {"colon only", ":", "E_DB: a binding's name is 1 to 64 characters (written :name in the SQL)"},
      {"65 bytes", name65, "E_DB: a binding's name is 1 to 64 characters (written :name in the SQL)"},
      {"64 bytes", name64, ""},
      {"64 bytes after a colon", ":" + name64, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Bind(d, c.name.c_str(), int_value(1)), c.message);
  }
  char err[QUORL_MESSAGE_SIZE] = "";
  QuorlValue one = int_value(1);
  EXPECT_EQ(engine_db_bind(d, nullptr, &one, err), 0);
  EXPECT_STREQ(err, "E_DB: a binding needs a name");
  // A null database gives the same message as a null name. A null value and a type the binding
  // does not take share one message as well.
  EXPECT_EQ(engine_db_bind(nullptr, "n", &one, err), 0);
  EXPECT_STREQ(err, "E_DB: a binding needs a name");
  EXPECT_EQ(engine_db_bind(d, "n", nullptr, err), 0);
  EXPECT_STREQ(err, "E_DB: no value");
  QuorlValue odd = {};
  odd.type = 9;
  EXPECT_EQ(engine_db_bind(d, "n", &odd, err), 0);
  EXPECT_STREQ(err, "E_DB: no value");
  // The two accepted cases above name the same binding, so exactly one is waiting and the refused
  // attempts left nothing. This call reports it, with both copies of the 64-byte name uncut, and
  // clears it, so the loop below starts with all sixteen places free.
  EXPECT_EQ(Exec(d, "SELECT 1"), "E_DB: :" + name64 + " was bound and the SQL has no :" + name64);

  // Sixteen names wait; a seventeenth is refused, rebinding one of the sixteen replaces it.
  std::string select = "SELECT ";
  for (int k = 0; k < ENGINE_DB_MAX_BINDINGS; k++) {
    std::string name = std::string("p").append(std::to_string(k));
    EXPECT_EQ(Bind(d, name.c_str(), int_value(k)), "");
    select += k ? ", :" : ":";
    select += name + " AS " + name;
  }
  EXPECT_EQ(Bind(d, "p16", int_value(16)), "E_DB: at most 16 bindings before a statement");
  // Replacing works although all sixteen places are taken, and it may change the type: p3 turns
  // from the integer 3 into words. With a leading colon, ":p4" finds the entry made as "p4".
  EXPECT_EQ(Bind(d, "p3", text_value("three")), "");
  EXPECT_EQ(Bind(d, ":p4", text_value("four")), "");
  EXPECT_EQ(Query(d, select), "");
  EXPECT_EQ(Text(d, 0, "p2"), "2");
  EXPECT_EQ(Text(d, 0, "p3"), "three");
  EXPECT_EQ(Text(d, 0, "p4"), "four");
  EXPECT_EQ(Text(d, 0, "p15"), "15");
}

TEST_F(Db, EveryParameterAndEveryBindingMustMeet) {
  EngineDb *d = Make(nullptr, "CREATE TABLE t(a, b);");
  // Only the colon form meets a binding. With b bound, :b is met but $b is not, and ? or ?2 has no
  // usable name, so the message shows just "?". When several parameters are unmet the first is
  // named: "SELECT :a, :b" with only b bound reports :a.
  static const struct {
    const char *label;
    const char *bound;  // names bound before the statement, space-separated
    const char *sql;
    const char *message;
  } cases[] = {
      {"bound without its parameter", "n", "SELECT 1", "E_DB: :n was bound and the SQL has no :n"},
      {"first unbound parameter", "b", "SELECT :a, :b",
       "E_DB: the SQL asks for :a and nothing was bound to it (db.bind_text and its kin)"},
      {"nameless parameter", "b", "SELECT :b, ?",
       "E_DB: the SQL asks for ? and nothing was bound to it (db.bind_text and its kin)"},
      {"numbered parameter", "b", "SELECT ?2, :b",
       "E_DB: the SQL asks for ? and nothing was bound to it (db.bind_text and its kin)"},
      {"other prefix of the same name", "b", "SELECT :b, $b",
       "E_DB: the SQL asks for $b and nothing was bound to it (db.bind_text and its kin)"},
      {"parameter without bindings", "", "INSERT INTO t VALUES(:a, 1)",
       "E_DB: the SQL asks for :a and nothing was bound to it (db.bind_text and its kin)"},
      {"nameless without bindings", "", "SELECT 1; SELECT ?",
       "E_DB: the SQL asks for ? and nothing was bound to it (db.bind_text and its kin)"},
      {"no statement", "b", " -- only a comment", "E_DB: no statement in the SQL"},
      {"prepare error", "b", "SELEC :b", "E_DB: the SQL: near \"SELEC\": syntax error"},
      {"two statements", "b", "SELECT :b; SELECT 2", "E_DB: with bindings, or for a query, the SQL is one statement"},
      {"all met", "a b", "INSERT INTO t VALUES(:a, :b)", ""},
      {"one parameter used twice", "a", "INSERT INTO t VALUES(:a, :a)", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::string names = c.bound;
    size_t start = 0;
    // Splits the names at spaces. For "a b" the first pass binds "a" and moves start to 2, the
    // second finds no space, binds "b" and moves start to 4, past the end. An empty text binds
    // nothing.
    while (start < names.size()) {
      size_t end = names.find(' ', start);
      if (end == std::string::npos) end = names.size();
      EXPECT_EQ(Bind(d, names.substr(start, end - start).c_str(), int_value(4)), "");
      start = end + 1;
    }
    EXPECT_EQ(Exec(d, c.sql), c.message);
    // Whatever the outcome, nothing waits afterwards.
    EXPECT_EQ(Exec(d, "SELECT 1"), "");
  }
  EXPECT_EQ(Query(d, "SELECT a, b FROM t ORDER BY rowid"), "");
  // The last two cases are the INSERTs that succeed. Row 1 comes from the one that uses :a twice,
  // so its b column holds the 4 bound to a.
  EXPECT_EQ(Text(d, 1, "b"), "4");
}

TEST_F(Db, AttachAndDetachAreRefused) {
  EngineDb *d = Make(File().c_str(), nullptr);
  // The refusal carries the "the SQL" prefix, so it comes when the statement is prepared, before
  // it runs. That is why DETACH is refused without any database named other, and why no x.sqlite
  // appears in the folder.
  for (const char *sql : {"ATTACH ':memory:' AS other", "DETACH other", "ATTACH DATABASE 'x.sqlite' AS x"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Exec(d, sql), "E_DB: the SQL: not authorized");
    EXPECT_EQ(Query(d, sql), "E_DB: the SQL: not authorized");
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"app.sqlite"});
}

TEST_F(Db, NoSql) {
  // A null database and a null text share one message, also for reading a cell.
  EXPECT_EQ(Exec(nullptr, "SELECT 1"), "E_DB: no SQL");
  EXPECT_EQ(Query(nullptr, "SELECT 1"), "E_DB: no SQL");
  EngineDb *d = Make(nullptr, nullptr);
  char err[QUORL_MESSAGE_SIZE] = "";
  EXPECT_EQ(engine_db_exec(d, nullptr, nullptr, err), 0);
  EXPECT_STREQ(err, "E_DB: no SQL");
  EXPECT_EQ(engine_db_query(d, nullptr, nullptr, err), 0);
  EXPECT_STREQ(err, "E_DB: no SQL");
  EXPECT_EQ(engine_db_text(nullptr, 0, "x", err), nullptr);
  EXPECT_STREQ(err, "E_DB: no SQL");
  EXPECT_EQ(Query(d, "  "), "E_DB: no statement in the SQL");
  EXPECT_EQ(engine_db_exec(d, "SELECT 1", nullptr, nullptr), 1);  // buffers and outs are optional
  EXPECT_EQ(engine_db_query(d, "SELEC", nullptr, nullptr), 0);
}

// --- Kept rows --------------------------------------------------------------------------------

TEST_F(Db, AQueryKeepsAtMostAThousandRows) {
  EngineDb *d = Make(nullptr,
                     "CREATE TABLE t(n);"
                     "WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n < 1499) "
                     "INSERT INTO t SELECT n FROM c;");
  int rows = 0;
  // The seed counts from 0 to 1499, which makes 1500 rows. The query keeps the first 1000 and
  // still succeeds, so a count of 1000 is no error but may mean that more rows remain.
  EXPECT_EQ(Query(d, "SELECT n FROM t ORDER BY n", &rows), "");
  EXPECT_EQ(rows, 1000);
  EXPECT_EQ(Text(d, 999, "n"), "999");
  EXPECT_EQ(Text(d, 1000, "n"), "!E_DB: row 1000 of a query that kept 1000 (db.query first; rows count from 0)");
  EXPECT_EQ(Text(d, -1, "n"), "!E_DB: row -1 of a query that kept 1000 (db.query first; rows count from 0)");
  // Asking for the next page: n from 1000 to 1499 gives 500 rows. Row numbers start again at 0 for
  // each query, so the last row, 499, holds 1499.
  EXPECT_EQ(Query(d, "SELECT n FROM t WHERE n >= 1000 ORDER BY n LIMIT 1000 OFFSET 0", &rows), "");
  EXPECT_EQ(rows, 500);
  EXPECT_EQ(Text(d, 499, "n"), "1499");
  // A statement that returns no rows still replaces what was kept, so the 500 rows of the query
  // above are gone afterwards.
  EXPECT_EQ(Query(d, "UPDATE t SET n = n WHERE n < 3", &rows), "");  // runs, keeps nothing
  EXPECT_EQ(rows, 0);
  // A SELECT is allowed through exec; its rows are simply not kept.
  EXPECT_EQ(Exec(d, "SELECT count(*) FROM t WHERE n = 1"), "");
}

TEST_F(Db, ColumnsAreKeptByNameUpToThirtyTwo) {
  EngineDb *d = Make(nullptr, nullptr);
  // Builds a query whose column k holds the number k under the name c<k>, padded with x to the
  // given width. The width must leave room for "c" and the digits, or the cut would make names
  // equal: a width of 3 gives c0x and c31.
  auto select = [](int count, int width) {
    std::string s = "SELECT ";
    for (int k = 0; k < count; k++) {
      std::string name = std::string("c").append(std::to_string(k));
      name.resize(static_cast<size_t>(width), 'x');
      if (k) s += ", ";
      s += std::to_string(k) + " AS " + name;
    }
    return s;
  };
  EXPECT_EQ(Query(d, "SELECT 1 AS a, 2 AS b, 3 AS a, 4 AS B"), "");
  EXPECT_EQ(Text(d, 0, "a"), "1");  // the first of a name, compared exactly
  EXPECT_EQ(Text(d, 0, "B"), "4");
  // The list shows the columns as the query returned them, including the repeated a. The name
  // asked for is quoted too, cut to 40 bytes, as the next check shows.
  EXPECT_EQ(Text(d, 0, "zz"), "!E_DB: the query has no column \"zz\" (it has a, b, a, B)");
  EXPECT_EQ(Text(d, 0, std::string(50, 'q').c_str()),
            "!E_DB: the query has no column \"" + std::string(40, 'q') + "\" (it has a, b, a, B)");

  EXPECT_EQ(Query(d, select(32, 3)), "");
  EXPECT_EQ(Text(d, 0, "c31"), "31");
  // The list stops once it reaches 136 bytes, and never passes 159.
  EXPECT_EQ(Query(d, select(32, 30)), "");
  // Each name has 30 bytes and each further one adds 32 with its comma and space: 30, 62, 94, 126,
  // 158. At 126 the list is still under 136, so a fifth name goes in, and at 158 it stops.
  std::string thirty;
  for (int k = 0; k < 5; k++) {
    if (k) thirty += ", ";
    thirty += (std::string("c").append(std::to_string(k))).append(28, 'x');
  }
  EXPECT_EQ(Text(d, 0, "none"), "!E_DB: the query has no column \"none\" (it has " + thirty + ")");
  EXPECT_EQ(Query(d, select(32, 40)), "");
  // With 40-byte names the lengths are 40, 82, 124 and 166. At 124 a fourth name is still added,
  // but it passes the limit, so the text is cut to 159 bytes in the middle of that name.
  std::string forty;
  for (int k = 0; k < 4; k++) {
    if (k) forty += ", ";
    forty += (std::string("c").append(std::to_string(k))).append(38, 'x');
  }
  EXPECT_EQ(Text(d, 0, "none"), "!E_DB: the query has no column \"none\" (it has " + forty.substr(0, 159) + ")");
  // A name longer than 64 bytes is kept cut to 64.
  std::string long_name = std::string(70, 'y');
  EXPECT_EQ(Query(d, "SELECT 5 AS " + long_name), "");
  EXPECT_EQ(Text(d, 0, long_name.substr(0, 64).c_str()), "5");

  EXPECT_EQ(Query(d, select(33, 3)), "E_DB: a query keeps at most 32 columns");
  // The refused query left no rows, and the row is checked before the column, so the message
  // speaks of row 0 and not of a missing column.
  EXPECT_EQ(Text(d, 0, "c0"), "!E_DB: row 0 of a query that kept 0 (db.query first; rows count from 0)");
}

TEST_F(Db, AFailedQueryKeepsNothingAndAFailedExecKeepsTheRows) {
  EngineDb *d = Make(nullptr, "CREATE TABLE t(x UNIQUE); INSERT INTO t VALUES(1);");
  EXPECT_EQ(Query(d, "SELECT x FROM t"), "");
  EXPECT_EQ(Exec(d, "INSERT INTO t VALUES(1)"), "E_DB: running the SQL: UNIQUE constraint failed: t.x");
  // An exec does not touch the kept rows, whether it succeeds or fails, so the earlier query can
  // still be read.
  EXPECT_EQ(Text(d, 0, "x"), "1");
  EXPECT_EQ(Query(d, "SELECT x FROM nope"), "E_DB: the SQL: no such table: nope");
  EXPECT_EQ(Text(d, 0, "x"), "!E_DB: row 0 of a query that kept 0 (db.query first; rows count from 0)");
  EXPECT_EQ(Query(d, "SELECT x FROM t"), "");
  // This one prepares well and fails only when it is stepped, hence "running the query". A query
  // drops the old rows at either stage of failure, so a caller cannot mistake them for its result.
  EXPECT_EQ(Query(d, "INSERT INTO t VALUES(1) RETURNING x"), "E_DB: running the query: UNIQUE constraint failed: t.x");
  EXPECT_EQ(Text(d, 0, "x"), "!E_DB: row 0 of a query that kept 0 (db.query first; rows count from 0)");
}

// --- The host functions from flows --------------------------------------------------------------

class DbFlow : public Db {
 protected:
  void SetUp() override {
    Db::SetUp();
    db_ = Make(nullptr, "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT, score REAL, tag);");
    // The array is first given room for the most functions there can be, then cut to the number
    // actually written. The entries carry db_ as their user data, so they may be called only while
    // the fixture's database lives.
    functions_.resize(ENGINE_DB_FUNCTIONS);
    functions_.resize(engine_db_functions(db_, functions_.data()));
  }
  // Gives "" on success, or the failure text with its step and code. Kept rows and waiting
  // bindings belong to the database and not to a flow, so a later Run can read what an earlier one
  // queried.
  std::string Run(const std::vector<std::string> &steps) { return flow_.go(steps, functions_); }

  EngineDb *db_ = nullptr;
  std::vector<QuorlHostFunction> functions_;
  flowhost::Flow flow_;
};

TEST_F(DbFlow, DescriptorsAsDeclared) {
  // The effect tells what a call changes. A query is listed as a write: it replaces the kept rows,
  // and a bind call changes the waiting bindings, while db.text, db.int, db.number and db.last_id
  // are listed as reads. Shorter parameter lists leave the rest of the arrays empty, and only the
  // first count entries are compared.
  static const struct {
    const char *name, *description;
    uint32_t count;
    const char *p[3];
    uint32_t t[3];
    uint32_t result, effect;
  } cases[] = {
      {"db.exec",
       "Run SQL on the package's SQLite database (in memory unless the host keeps a file): CREATE, INSERT, UPDATE, "
       "DELETE; the rows changed. Values go in by name: db.bind_text(\"body\", words) then :body in the SQL (one "
       "statement when bound). No ATTACH",
       1, {"sql"}, {QUORL_TYPE_STRING}, QUORL_TYPE_INT64, QUORL_EFFECT_WRITES},
      {"db.query",
       "Run one SELECT and keep its rows (at most 1000; page with LIMIT/OFFSET) for db.text, db.int and db.number; "
       "how many",
       1, {"sql"}, {QUORL_TYPE_STRING}, QUORL_TYPE_INT64, QUORL_EFFECT_WRITES},
      {"db.text", "A kept row's column by name, as words (row 0 first; any column reads as words)", 2,
       {"row", "column"}, {QUORL_TYPE_INT64, QUORL_TYPE_STRING}, QUORL_TYPE_STRING, QUORL_EFFECT_READS},
      {"db.int", "A kept row's column by name, as a whole number", 2, {"row", "column"},
       {QUORL_TYPE_INT64, QUORL_TYPE_STRING}, QUORL_TYPE_INT64, QUORL_EFFECT_READS},
      {"db.number", "A kept row's column by name, as a number", 2, {"row", "column"},
       {QUORL_TYPE_INT64, QUORL_TYPE_STRING}, QUORL_TYPE_NUMBER, QUORL_EFFECT_READS},
      {"db.bind_text",
       "Words for :name in the next db.exec, db.query or db.rows (then forgotten): what a person typed never becomes "
       "SQL",
       2, {"name", "value"}, {QUORL_TYPE_STRING, QUORL_TYPE_STRING}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"db.bind_int", "A whole number for :name in the next db.exec, db.query or db.rows", 2, {"name", "value"},
       {QUORL_TYPE_STRING, QUORL_TYPE_INT64}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"db.bind_number", "A number for :name in the next db.exec, db.query or db.rows", 2, {"name", "value"},
       {QUORL_TYPE_STRING, QUORL_TYPE_NUMBER}, QUORL_TYPE_BOOL, QUORL_EFFECT_WRITES},
      {"db.last_id", "The rowid the last INSERT made: the new message's, the new note's", 0, {}, {},
       QUORL_TYPE_INT64, QUORL_EFFECT_READS},
      {"db.rows",
       "Make a SELECT's rows into the list `prefix` of an instance, as ui.rows does: column id is a row's id (else "
       "r1, r2...), text its words, every other column its part <id>.<column>, and columns part:fill (a palette "
       "token) and part:hidden (1) that part's colour and showing (:fill, :hidden the row's root); how many. "
       "Messages without a loop",
       3, {"handle", "prefix", "sql"}, {QUORL_TYPE_INT64, QUORL_TYPE_STRING, QUORL_TYPE_STRING}, QUORL_TYPE_INT64,
       QUORL_EFFECT_WRITES},
  };
  // A different number of functions must stop the test here, because the loop indexes both lists
  // with the same k.
  ASSERT_EQ(functions_.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); k++) {
    const auto &c = cases[k];
    const QuorlHostFunction &f = functions_[k];
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(f.name, c.name);
    EXPECT_STREQ(f.description, c.description);
    ASSERT_EQ(f.parameter_count, c.count);
    for (uint32_t p = 0; p < c.count; p++) {
      EXPECT_STREQ(f.parameter_names[p], c.p[p]);
      EXPECT_EQ(f.parameter_types[p], c.t[p]);
    }
    EXPECT_EQ(f.result_type, c.result);
    EXPECT_EQ(f.effect, c.effect);
    EXPECT_EQ(f.user_data, db_);
    for (const QuorlHostDomain &d : f.domains) EXPECT_EQ(d.measure, nullptr);
  }
  char err[QUORL_MESSAGE_SIZE] = "";
  // Checking the fields one by one does not show that the list works as a whole, so the registry
  // has to accept all the functions together. With no place to write to, as in the last check, the
  // answer is 0 functions.
  QuorlHostRegistry *r = quorl_host_registry_prepare(functions_.data(), functions_.size(), err);
  EXPECT_NE(r, nullptr) << err;
  quorl_host_registry_free(r);
  EXPECT_EQ(engine_db_functions(db_, nullptr), 0u);
}

TEST_F(DbFlow, WordsGoInByNameAndComeBackCellByCell) {
  const std::string words = "it's; DROP TABLE notes; -- \"quoted\"";
  // The exec uses up :body and :score, so only :id waits when the query runs. The table was empty,
  // so the new rowid is 1, and it travels through the flow variable i2 into the binding that finds
  // the row again.
  EXPECT_EQ(Run({invoke("db.bind_text", {str("body"), str(words)}, "b"),
                 invoke("db.bind_number", {str(":score"), num("2.9")}, "b2"),
                 invoke("db.exec", {str("INSERT INTO notes(body, score) VALUES(:body, :score)")}, "i"),
                 invoke("db.last_id", {}, "i2"),
                 invoke("db.bind_int", {str("id"), flowhost::var("i2")}, "b3"),
                 invoke("db.query", {str("SELECT id, body, score, -score AS negative, tag FROM notes WHERE id = :id")}),
                 invoke("db.text", {i64(0), str("body")}, "s"),
                 invoke("db.text", {i64(0), str("tag")}, "s2"),
                 invoke("db.number", {i64(0), str("score")}, "x")}),
            "");
  EXPECT_TRUE(flow_.b("b") && flow_.b("b2") && flow_.b("b3"));
  EXPECT_EQ(flow_.i("i"), 1);
  EXPECT_EQ(flow_.i("i2"), 1);
  EXPECT_EQ(flow_.s("s"), words);
  EXPECT_EQ(flow_.s("s2"), "");  // NULL reads as no words
  EXPECT_DOUBLE_EQ(flow_.x("x"), 2.9);

  // The score is 2.9, so db.int must give 2, and -2 for its negative; rounding down would have
  // given -3. The step that reads score writes to i after the query has put its row count there.
  EXPECT_EQ(Run({invoke("db.query", {str("SELECT score, -score AS negative, tag, '12abc' AS t, 1e300 AS big, "
                                         "-1e300 AS small FROM notes")}, "i"),
                 invoke("db.int", {i64(0), str("score")}, "i"),
                 invoke("db.int", {i64(0), str("negative")}, "i2")}),
            "");
  EXPECT_EQ(flow_.i("i"), 2);  // a real truncates toward zero
  EXPECT_EQ(flow_.i("i2"), -2);
  // NULL reads as 0 and '12abc' as its leading digits, 12. A real outside the 64-bit range stops
  // at the nearest end, so 1e300 becomes the largest integer and does not overflow.
  static const struct {
    const char *column;
    long long expected;
  } ints[] = {{"tag", 0}, {"t", 12}, {"big", INT64_MAX}, {"small", INT64_MIN}};
  for (const auto &c : ints) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(Run({invoke("db.int", {i64(0), str(c.column)}, "i")}), "");
    EXPECT_EQ(flow_.i("i"), c.expected);
  }
}

TEST_F(DbFlow, LongAndOddCells) {
  // hex writes two characters for each byte, so 2048 zero bytes make 4096 characters, exactly the
  // limit, and 2049 make 4098, just past it. The cell called words has no leading digits and so
  // reads as the number 0.
  EXPECT_EQ(Run({invoke("db.query", {str("SELECT hex(zeroblob(2048)) AS fits, hex(zeroblob(2049)) AS long, "
                                         "x'610062' AS nul, x'ff' AS bad, 'abc' AS words")}, "i"),
                 invoke("db.text", {i64(0), str("fits")}, "s"),
                 invoke("db.text", {i64(0), str("nul")}, "s2"),
                 invoke("db.number", {i64(0), str("words")}, "x")}),
            "");
  EXPECT_EQ(flow_.s("s"), std::string(4096, '0'));
  EXPECT_EQ(flow_.s("s2"), "a");  // the text up to its first NUL
  EXPECT_EQ(flow_.x("x"), 0.0);
  EXPECT_EQ(Run({invoke("db.text", {i64(0), str("long")}, "s")}),
            failure(0, "E_DB", "the cell is longer than a flow's 4096 bytes of words: select substr(column, 1, 4000)"));
  // The byte ff cannot occur in UTF-8. The database hands the cell over and the flow engine
  // refuses it, which is why the code is E_HOST_RESULT and not E_DB.
  EXPECT_EQ(Run({invoke("db.text", {i64(0), str("bad")}, "s")}),
            failure(0, "E_HOST_RESULT", "invalid or oversized UTF-8 string"));
}

TEST_F(DbFlow, FailuresCarryTheDatabaseMessage) {
  // The step is the index of the call that fails, counted from 0. A bind is accepted at step 0
  // even when its statement is refused at step 1. All cases share one database, which works
  // because a refused statement still clears its bindings.
  static const struct {
    const char *label;
    std::vector<std::string> steps;
    int step;
    const char *message;
  } cases[] = {
      {"prepare", {invoke("db.exec", {str("INSERT INTO nope VALUES(1)")})}, 0, "E_DB: the SQL: no such table: nope"},
      {"unbound", {invoke("db.query", {str("SELECT :a")})}, 0,
       "E_DB: the SQL asks for :a and nothing was bound to it (db.bind_text and its kin)"},
      {"bound twice over",
       {invoke("db.bind_int", {str("n"), i64(1)}), invoke("db.exec", {str("SELECT 1; SELECT 2")})}, 1,
       "E_DB: with bindings, or for a query, the SQL is one statement"},
      {"name", {invoke("db.bind_text", {str(""), str("v")})}, 0, "E_DB: a binding needs a name"},
      {"row", {invoke("db.query", {str("SELECT 1 AS a")}), invoke("db.int", {i64(1), str("a")}, "i")}, 1,
       "E_DB: row 1 of a query that kept 1 (db.query first; rows count from 0)"},
      {"column", {invoke("db.query", {str("SELECT 1 AS a")}), invoke("db.number", {i64(0), str("b")}, "x")}, 1,
       "E_DB: the query has no column \"b\" (it has a)"},
      {"attach", {invoke("db.exec", {str("ATTACH ':memory:' AS x")})}, 0, "E_DB: the SQL: not authorized"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Run(c.steps), failure(c.step, "E_DB", c.message));
  }
}

TEST_F(DbFlow, LastIdOpensAndSeeds) {
  EngineDb *seeded = Make(nullptr, "CREATE TABLE t(x); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);");
  std::vector<QuorlHostFunction> fs(ENGINE_DB_FUNCTIONS);
  fs.resize(engine_db_functions(seeded, fs.data()));
  // No statement has run on this database yet, so last_id itself must open and seed it. The seed's
  // two INSERTs count, giving 2. The fixture's own seed only creates a table, so the second check
  // gives 0.
  EXPECT_EQ(flow_.go({invoke("db.last_id", {}, "i")}, fs), "");
  EXPECT_EQ(flow_.i("i"), 2);
  EXPECT_EQ(Run({invoke("db.last_id", {}, "i")}), "");
  EXPECT_EQ(flow_.i("i"), 0);  // nothing inserted on this connection
}

// --- db.rows ----------------------------------------------------------------------------------

// A scene over documents held in memory; nothing is ever drawn.
char *load_document(void *context, const char *name, size_t *length) {
  // The context is the fixture's map from names to document texts. An unknown name gives null. The
  // bytes are a fresh malloc block, not a pointer into the map, with one extra byte for the
  // terminator that the length leaves out.
  auto *files = static_cast<std::map<std::string, std::string> *>(context);
  auto it = files->find(name);
  if (it == files->end()) return nullptr;
  char *bytes = static_cast<char *>(std::malloc(it->second.size() + 1));
  std::memcpy(bytes, it->second.c_str(), it->second.size() + 1);
  *length = it->second.size();
  return bytes;
}

// A list document: a heading, then the prototype "item" (root text, a title part and a badge).
const char kList[] =
    R"({"version":1,"width":200,"height":100,"components":[)"
    R"({"type":"text","name":"heading","x":0,"y":0,"width":200,"height":20,"text":"Notes"},)"
    R"({"type":"text","name":"item","x":0,"y":20,"width":200,"height":20,"text":"proto"},)"
    R"({"type":"text","name":"item.title","x":0,"y":20,"width":100,"height":20,"text":"title"},)"
    R"({"type":"text","name":"item.badge","x":100,"y":20,"width":50,"height":20,"text":"b"}]})";

class DbRows : public DbFlow {
 protected:
  void SetUp() override {
    // The base setup has to come first, since it makes the database that the scene is attached to
    // below. The document must also be in files_ before engine_ui_load asks for it by name.
    DbFlow::SetUp();
    files_["list.json"] = kList;
    // Starts from the quiet backend and replaces only the loader and its context, so documents
    // come from files_ and not from the disk.
    EngineUiBackend table = quiet::backend();
    table.context = &files_;
    table.load = load_document;
    ui_ = engine_ui_create(&table);
    ASSERT_NE(ui_, nullptr);
    char err[QUORL_MESSAGE_SIZE] = "";
    list_ = engine_ui_load(ui_, "list.json", err);
    ASSERT_NE(list_, 0) << err;
    engine_db_set_ui(db_, ui_);
    char e[QUORL_MESSAGE_SIZE];
    // The ids 4 and 9 differ from the row positions, so clones named by id cannot be confused with
    // r1 and r2. The NULL tag gives one row an empty cell.
    ASSERT_EQ(engine_db_exec(db_,
                             "INSERT INTO notes(id, body, score, tag) VALUES(4, 'four', 1.5, 'red'), "
                             "(9, 'nine', 2, NULL)",
                             nullptr, e),
              1)
        << e;
  }
  void TearDown() override {
    // The scene goes before the database, which still holds its pointer, so no db.rows may run
    // after this line.
    engine_ui_free(ui_);
    DbFlow::TearDown();
  }

  // name -> text of every component of the instance's document, in document order.
  std::vector<std::pair<std::string, std::string>> Components() {
    std::vector<std::pair<std::string, std::string>> out;
    // The resolved document comes back as JSON text that the test has to free. If it is null or
    // cannot be parsed, the loop has nothing to walk and the list is empty, which matches none of
    // the expected lists since each one has the heading. A component without a text gives "".
    char *text = engine_ui_resolved(ui_, list_);
    cJSON *doc = cJSON_Parse(text ? text : "");
    std::free(text);
    const cJSON *c = nullptr;
    cJSON_ArrayForEach(c, cJSON_GetObjectItemCaseSensitive(doc, "components")) {
      const cJSON *name = cJSON_GetObjectItemCaseSensitive(c, "name");
      const cJSON *words = cJSON_GetObjectItemCaseSensitive(c, "text");
      out.emplace_back(cJSON_IsString(name) ? name->valuestring : "?", cJSON_IsString(words) ? words->valuestring : "");
    }
    cJSON_Delete(doc);
    return out;
  }

  std::map<std::string, std::string> files_;
  EngineUi *ui_ = nullptr;
  EngineUiHandle list_ = 0;
};

using Parts = std::vector<std::pair<std::string, std::string>>;

TEST_F(DbRows, RowsAreNamedByTheirIdAndTheKeptQueryStays) {
  // The kept query has only a body column, and db.rows runs a different SELECT afterwards. Reading
  // row 1 as "nine" therefore shows that db.rows keeps its rows apart. The bind also shows that
  // :least is used up by db.rows.
  EXPECT_EQ(Run({invoke("db.query", {str("SELECT body FROM notes ORDER BY id")}),
                 invoke("db.bind_int", {str("least"), i64(1)}),
                 invoke("db.rows", {i64(list_), str("item"),
                                    str("SELECT id, body AS text, tag AS title FROM notes WHERE id >= :least ORDER BY id")},
                        "i"),
                 invoke("db.text", {i64(1), str("body")}, "s")}),
            "");
  EXPECT_EQ(flow_.i("i"), 2);
  EXPECT_EQ(flow_.s("s"), "nine");  // db.text still reads the earlier query
  // The id names the clone, text fills its root, and title fills the part of that name. A NULL tag
  // empties the title of row 9. No column names the badge, so it keeps the prototype's "b". The
  // prototype itself is no longer listed.
  EXPECT_EQ(Components(), (Parts{{"heading", "Notes"},
                                 {"4", "four"}, {"4.title", "red"}, {"4.badge", "b"},
                                 {"9", "nine"}, {"9.title", ""}, {"9.badge", "b"}}));

  // Without an id column the rows are r1, r2, ...; each call replaces the clones.
  EXPECT_EQ(Run({invoke("db.rows", {i64(list_), str("item"), str("SELECT 'x' AS title UNION ALL SELECT 'y'")}, "i")}),
            "");
  EXPECT_EQ(flow_.i("i"), 2);
  // The column name comes from the first SELECT of the union, so both rows fill title. There is no
  // text column, so the roots keep "proto", which shows that the prototype is still known after it
  // has left the document.
  EXPECT_EQ(Components(), (Parts{{"heading", "Notes"},
                                 {"r1", "proto"}, {"r1.title", "x"}, {"r1.badge", "b"},
                                 {"r2", "proto"}, {"r2.title", "y"}, {"r2.badge", "b"}}));

  // The last of a repeated id or text column counts; the earlier one is a pair like any other.
  EXPECT_EQ(Run({invoke("db.rows", {i64(list_), str("item"),
                                    str("SELECT 'a' AS id, 'first' AS text, 'b' AS id, 'second' AS text")}, "i")}),
            "");
  // The row is named b and reads "second". The earlier id and text columns would belong to parts
  // called id and text, which the prototype lacks, and they add nothing to the document.
  EXPECT_EQ(Components(), (Parts{{"heading", "Notes"}, {"b", "second"}, {"b.title", "title"}, {"b.badge", "b"}}));

  EXPECT_EQ(Run({invoke("db.rows", {i64(list_), str("item"), str("SELECT id FROM notes WHERE id > 100")}, "i")}), "");
  EXPECT_EQ(flow_.i("i"), 0);  // no rows: the clones go
  EXPECT_EQ(Components(), (Parts{{"heading", "Notes"}}));
}

TEST_F(DbRows, Refusals) {
  // These two steps surround the failing call: keep fills the kept rows beforehand, and read
  // checks them. The flow stops at step 1, so the read inside it is not reached and has to be run
  // again on its own.
  const std::string keep = invoke("db.query", {str("SELECT body FROM notes ORDER BY id")});
  const std::string read = invoke("db.text", {i64(0), str("body")}, "s");
  // The handle is given as a flag because the real one exists only after the setup, while this
  // table is static. Messages without "E_DB:" inside are about the scene, those with it are about
  // the SQL, and both reach the flow under the code E_DB.
  static const struct {
    const char *label;
    const char *prefix;
    const char *sql;
    int wrong_handle;
    std::string message;
  } cases[] = {
      {"no prototype", "missing", "SELECT id FROM notes", 0, "no prototype of that name in the document"},
      {"unknown instance", "item", "SELECT id FROM notes", 1, "unknown or released UI instance"},
      {"bad SQL", "item", "SELECT nope FROM notes", 0, "E_DB: the SQL: no such column: nope"},
      {"too many columns", "item",
       "SELECT 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33", 0,
       "E_DB: a query keeps at most 32 columns"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Run({keep, invoke("db.rows", {i64(c.wrong_handle ? list_ + 1000 : list_), str(c.prefix), str(c.sql)}), read}),
              failure(1, "E_DB", c.message));
    // The kept rows survive the failure.
    EXPECT_EQ(Run({read}), "");
    EXPECT_EQ(flow_.s("s"), "four");
  }
  // Component 0 is the heading. Finding the prototype still at position 1 shows that no failed
  // call removed it or put clones in its place.
  EXPECT_EQ(Components()[1].first, "item");  // nothing was made

  // With the scene taken away, db.rows is refused before it looks at the SQL. This is the one
  // refusal here that leaves the binding in place, and the following exec trips over it.
  engine_db_set_ui(db_, nullptr);
  EXPECT_EQ(Run({invoke("db.bind_int", {str("n"), i64(1)}),
                 invoke("db.rows", {i64(list_), str("item"), str("SELECT id FROM notes WHERE id = :n")})}),
            failure(1, "E_DB", "db.rows has no scene to make rows in"));
  // No SQL ran: the binding still waits for the next statement.
  EXPECT_EQ(Run({invoke("db.exec", {str("SELECT 1")})}), failure(0, "E_DB", "E_DB: :n was bound and the SQL has no :n"));
}

}  // namespace
