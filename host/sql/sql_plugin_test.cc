#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "host/sql/query.h"
#include "host/sql/sql_test_support.h"

namespace pell {
namespace {

using sql_testing::fresh_temp_dir;
using sql_testing::SqlApp;
using sql_testing::text_of;
namespace fs = std::filesystem;

struct SqlPluginTest : ::testing::Test {
  void SetUp() override {
    dir = fresh_temp_dir("plugin");
    sql = std::make_unique<SqlApp>(dir);
    ASSERT_TRUE(sql->built.ok()) << sql->built.error();
  }
  void TearDown() override {
    // The app is destroyed first so that its connections close before the files under `dir` are
    // deleted.
    sql.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  std::unique_ptr<SqlApp> sql;
};

struct QueryCase {
  const char* query;
  const char* values;
  const char* answer;  // JSON text, or "error: " and the text's beginning
};

void expect_answer(const QueryCase& c, const Answer& got) {
  std::string text = text_of(got);
  std::string wanted = c.answer;
  // rfind at position 0 tests whether `wanted` starts with "error: ".
  if (wanted.rfind("error: ", 0) == 0) {
    EXPECT_EQ(text.substr(0, wanted.size()), wanted) << c.query;
  } else {
    // Parsing and dumping the expected literal makes the comparison ignore its spacing.
    EXPECT_EQ(text, Json::parse(wanted).dump()) << c.query;
  }
}

TEST_F(SqlPluginTest, BindingAndConversion) {
  // Numbered placeholders (?N and $N) index `values` from 1: a missing index binds null, extra
  // values are ignored, and each bare ? takes the next value across all statements of one text.
  // Only integer names are accepted. Numbers bind as real, so 5 comes back as 5.0 and
  // 9007199254740993 reaches the CAST as 9007199254740992. Booleans bind as the text "true" or
  // "false", and arrays or objects bind as compact JSON text with keys sorted at every depth.
  const QueryCase cases[] = {
      // placeholders
      {"SELECT $2", R"(["x"])", R"([{"$2":null}])"},
      {"SELECT ?2 AS a, ?1 AS b, ?2 AS c", R"(["x","y"])", R"([{"a":"y","b":"x","c":"y"}])"},
      {"SELECT ? AS a, ? AS b", R"(["x","y","ignored"])", R"([{"a":"x","b":"y"}])"},
      {"SELECT ? AS a; SELECT ? AS b", R"(["x","y"])", R"([{"a":"x"},{"b":"y"}])"},
      {"SELECT $1 AS a, $3 AS b, $2 AS c, $1 AS d", R"(["x","y"])", R"([{"a":"x","b":null,"c":null,"d":"x"}])"},
      {"SELECT $0 AS z, $1 AS a", R"(["x"])", R"([{"z":null,"a":null}])"},
      {"SELECT :x", R"([1])", "error: encountered unexpected or invalid data: unsupported SQL parameter format: :x"},
      {"SELECT @x", R"([1])", "error: encountered unexpected or invalid data: unsupported SQL parameter format: @x"},
      {"SELECT $abc", R"([1])",
       "error: encountered unexpected or invalid data: parameters with non-integer names are not currently "
       "supported: $abc"},
      // binding
      {"SELECT $1 AS v, typeof($1) AS t", R"([null])", R"([{"v":null,"t":"null"}])"},
      {"SELECT $1 AS v, typeof($1) AS t", R"(["待办"])", R"([{"v":"待办","t":"text"}])"},
      {"SELECT $1 AS v, typeof($1) AS t", R"([5])", R"([{"v":5.0,"t":"real"}])"},
      {"SELECT CAST($1 AS INTEGER) AS v", R"([9007199254740993])", R"([{"v":9007199254740992}])"},
      {"SELECT $1 AS v, $2 AS w", R"([true,false])", R"([{"v":"true","w":"false"}])"},
      {"SELECT $1 AS v", R"([{"b":1,"a":[true,null,{"d":2,"c":"x"}]}])",
       R"([{"v":"{\"a\":[true,null,{\"c\":\"x\",\"d\":2}],\"b\":1}"}])"},
      // conversion by storage class
      {"SELECT 5 AS i, 2.5 AS r, 'x' AS t, NULL AS n", "[]", R"([{"i":5,"r":2.5,"t":"x","n":null}])"},
      {"SELECT 9223372036854775807 AS i", "[]", R"([{"i":9223372036854775807}])"},
      {"SELECT 9e999", "[]", R"([{"9e999":null}])"},
      {"SELECT x'00FF' AS b", "[]", R"([{"b":[0,255]}])"},
      {"SELECT CAST(x'C328' AS TEXT) AS t", "[]", R"([{"t":null}])"},
      {"SELECT 1 AS a, 2 AS a", "[]", R"([{"a":2}])"},
      {"SELECT 1 AS a, 2 AS b, 3 AS a", "[]", R"([{"a":3,"b":2}])"},
      {"SELECT * FROM todos WHERE id = 'none'", "[]", "[]"},
      {"SELECT * FROM items", "[]", "error: error returned from database: (code: 1) no such table: items"},
  };
  // The results map blobs to byte arrays, and both an infinite real and text that is not valid
  // UTF-8 to null. With a repeated column name the last value wins while the key keeps its first
  // position: "1 AS a, 2 AS b, 3 AS a" gives {"a":3,"b":2}.
  for (const auto& c : cases) expect_answer(c, sql->select(c.query, Json::parse(c.values)));
}

TEST_F(SqlPluginTest, ColumnAffinityAndConstraints) {
  // An execute answer reads [rows affected, last insert id]. The 5 binds as the real 5.0 and is
  // stored as the integer 5 by the column's affinity, as the select on the next lines checks.
  EXPECT_EQ(text_of(sql->execute("INSERT INTO todos (id, title, date) VALUES ($1, $2, $3)", {"x", "old", 5})),
            "[1,1]");
  EXPECT_EQ(text_of(sql->execute("UPDATE todos SET title = $1 WHERE id = $2", {"a", "x"})), "[1,1]");
  EXPECT_EQ(text_of(sql->select("SELECT title, date, typeof(date) AS t FROM todos")),
            R"([{"title":"a","date":5,"t":"integer"}])");
  // The real 1500.0 bound into `settings.value` is read back as the text "1500.0".
  ASSERT_TRUE(sql->execute("INSERT INTO settings (key, value) VALUES ($1, $2)", {"k", 1500}).ok());
  EXPECT_EQ(text_of(sql->select("SELECT value FROM settings")), R"([{"value":"1500.0"}])");

  // true binds as the text "true", which fails the CHECK. The null bound on the last line passes,
  // because a CHECK that evaluates to NULL does not fail.
  const QueryCase refused[] = {
      {"UPDATE todos SET completed = $1", "[true]",
       "error: error returned from database: (code: 275) CHECK constraint failed: completed IN (0, 1)"},
      {"INSERT INTO todos (id) VALUES ($1)", R"(["x"])",
       "error: error returned from database: (code: 1555) UNIQUE constraint failed: todos.id"},
  };
  for (const auto& c : refused) expect_answer(c, sql->execute(c.query, Json::parse(c.values)));
  EXPECT_EQ(text_of(sql->execute("UPDATE todos SET completed = $1", {nullptr})), "[1,1]");
}

TEST_F(SqlPluginTest, SeveralStatementsInOneText) {
  // Changes sum over the statements; a SELECT or CREATE adds none of its own.
  EXPECT_EQ(text_of(sql->execute("INSERT INTO todos (id) VALUES (?); INSERT INTO todos (id) VALUES (?);"
                                 " SELECT * FROM todos; CREATE TABLE extra (x);",
                                 {"a", "b"})),
            "[2,2]");
  // A failing statement stops the text; the ones before it stay done.
  Answer failed = sql->execute("INSERT INTO todos (id) VALUES ('c'); INSERT INTO todos (id) VALUES ('a');"
                               " INSERT INTO todos (id) VALUES ('d')");
  ASSERT_FALSE(failed.ok());
  // 'c' was committed, 'a' failed as a duplicate, and 'd' never ran.
  EXPECT_EQ(text_of(sql->select("SELECT id FROM todos ORDER BY id")), R"([{"id":"a"},{"id":"b"},{"id":"c"}])");
  EXPECT_EQ(text_of(sql->execute("DELETE FROM todos")), "[3,3]");
  // A statement that changes no row reports 0 rows, while the last insert id is still 3.
  EXPECT_EQ(text_of(sql->execute("SELECT 1")), "[0,3]");
}

// A text that fails inside the transaction it began leaves none open on its
// connection: the writes after it reach the file (another connection sees
// them, so they outlive the process), and the console says so once.
TEST_F(SqlPluginTest, FailedTextLeavesNoTransactionOpen) {
  struct Case {
    const char* command;
    const char* text;
  };
  const Case cases[] = {
      {"execute", "BEGIN; INSERT INTO todos (id, title) VALUES ('lost', 'x'); SELEKT"},
      {"execute", "BEGIN; INSERT INTO todos (id, title) VALUES ('lost', 'x'); UPDATE todos SET completed = 'true'"},
      {"select", "BEGIN; SELECT 1; SELEKT"},
  };
  // A separate connection on the same file sees only committed data, so its counts show what
  // actually reached the file.
  auto other = SqliteDb::open(dir / "pell.db", false);
  ASSERT_TRUE(other.ok());
  int written = 0;
  for (const auto& c : cases) {
    // stderr is captured for each case, so each case must print the rollback line exactly once.
    testing::internal::CaptureStderr();
    Answer failed = sql->call(c.command, {{"db", "sqlite:pell.db"}, {"query", c.text}, {"values", Json::array()}});
    std::string console = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(failed.ok()) << c.text;
    const std::string line = "[SQL] rolled back the transaction that a failed statement left open on its connection\n";
    EXPECT_EQ(console, line) << c.text;
    // `written` grows across all cases, and every insert must be visible to `other`. A transaction
    // still open on any pooled connection would keep its inserts uncommitted and lower the count,
    // and `lost` stays 0 because each BEGIN's insert was rolled back.
    for (int i = 0; i < 20; ++i, ++written) {
      Answer put = sql->execute("INSERT INTO todos (id, title) VALUES ($1, 'w')", {"w" + std::to_string(written)});
      ASSERT_TRUE(put.ok()) << put.error();
    }
    auto seen = select_query(**other, "SELECT count(*) AS n, sum(id = 'lost') AS lost FROM todos", {});
    ASSERT_TRUE(seen.ok()) << seen.error();
    EXPECT_EQ(seen->dump(), Json::array({{{"n", written}, {"lost", 0}}}).dump()) << c.text;
  }
  // A failure outside any transaction has nothing to roll back and says nothing.
  testing::internal::CaptureStderr();
  // A text with no BEGIN fails without printing anything.
  EXPECT_FALSE(sql->execute("SELEKT").ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SqlPluginTest, ConnectionSettings) {
  EXPECT_EQ(text_of(sql->select("PRAGMA foreign_keys")), R"([{"foreign_keys":1}])");
  EXPECT_EQ(text_of(sql->select("PRAGMA journal_mode")), R"([{"journal_mode":"wal"}])");
  EXPECT_EQ(text_of(sql->select("PRAGMA busy_timeout")), R"([{"timeout":5000}])");
  // Foreign keys are enforced, not just reported.
  ASSERT_TRUE(sql->execute("CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE c (p REFERENCES p(id))").ok());
  EXPECT_EQ(text_of(sql->execute("INSERT INTO c VALUES (7)")),
            "error: error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

TEST_F(SqlPluginTest, ExistingFileKeepsItsJournalMode) {
  {
    // The inner scope closes this connection before the plugin loads the file.
    auto db = SqliteDb::open(dir / "old.db", true);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->exec("PRAGMA journal_mode = DELETE; CREATE TABLE t (x)").ok());
  }
  ASSERT_EQ(text_of(sql->call("load", {{"db", "sqlite:old.db"}, {"dir", dir.string()}})), R"("sqlite:old.db")");
  // The existing file keeps the DELETE journal mode, while the new file in a nested directory gets
  // WAL and its folders are created.
  EXPECT_EQ(text_of(sql->select("PRAGMA journal_mode", Json::array(), "sqlite:old.db")),
            R"([{"journal_mode":"delete"}])");
  ASSERT_EQ(text_of(sql->call("load", {{"db", "sqlite:new.db"}, {"dir", (dir / "a" / "b").string()}})),
            R"("sqlite:new.db")");
  EXPECT_EQ(text_of(sql->select("PRAGMA journal_mode", Json::array(), "sqlite:new.db")),
            R"([{"journal_mode":"wal"}])");
  EXPECT_TRUE(fs::exists(dir / "a" / "b" / "new.db"));
}

// The steps depend on one another in order: each relies on what the steps before it loaded or
// closed.
TEST_F(SqlPluginTest, LoadReloadClose) {
  const std::string other_dir = (dir / "other").string();
  struct Step {
    const char* command;
    Json args;
    std::string answer;
  };
  // The scheme must be exactly lowercase "sqlite:". "sub/x.db" fails to open, so the case expects
  // the file name's own subfolder not to be created. Closing with no db answers true and leaves
  // pell.db unloaded, and a reload that fails under a path whose parent is a file also leaves
  // pell.db unloaded.
  const std::vector<Step> steps = {
      {"execute", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", Json::array()}},
       "error: database sqlite:other.db not loaded"},
      {"load", {{"db", "mysql:x"}}, "error: invalid connection url: mysql:x"},
      {"load", {{"db", "SQLite:pell.db"}}, "error: invalid connection url: SQLite:pell.db"},
      {"load", {{"db", "pell.db"}}, "error: invalid connection url: pell.db"},
      {"load", {{"db", "sqlite:sub/x.db"}, {"dir", other_dir}},
       "error: error returned from database: (code: 14) unable to open database file"},
      {"load", {{"db", "sqlite:other.db"}, {"dir", other_dir}}, R"("sqlite:other.db")"},
      {"execute", {{"db", "sqlite:other.db"}, {"query", "CREATE TABLE t (x)"}, {"values", Json::array()}}, "[0,0]"},
      // Loading an open database keeps the pool in use.
      {"load", {{"db", "sqlite:other.db"}, {"dir", (dir / "elsewhere").string()}}, R"("sqlite:other.db")"},
      {"select", {{"db", "sqlite:other.db"}, {"query", "SELECT count(*) AS n FROM t"}, {"values", Json::array()}},
       R"([{"n":0}])"},
      {"close", {{"db", "sqlite:nope.db"}}, "error: database sqlite:nope.db not loaded"},
      {"close", {{"db", "sqlite:other.db"}}, "true"},
      {"close", {{"db", "sqlite:other.db"}}, "error: database sqlite:other.db not loaded"},
      // A reload whose connect fails leaves the database without a pool.
      {"reload", {{"db", "sqlite:pell.db"}, {"dir", (dir / "pell.db" / "x").string()}},
       "error: Couldn't create app config dir: Not a directory"},
      {"select", {{"db", "sqlite:pell.db"}, {"query", "SELECT 1"}, {"values", Json::array()}},
       "error: database sqlite:pell.db not loaded"},
      {"reload", {{"db", "sqlite:pell.db"}, {"dir", dir.string()}}, R"("sqlite:pell.db")"},
      {"select", {{"db", "sqlite:pell.db"}, {"query", "SELECT count(*) AS n FROM _schema_migrations"},
                  {"values", Json::array()}},
       R"([{"n":11}])"},
      {"close", Json::object(), "true"},
      {"execute", {{"db", "sqlite:pell.db"}, {"query", "SELECT 1"}, {"values", Json::array()}},
       "error: database sqlite:pell.db not loaded"},
      {"load", {{"db", "sqlite:pell.db"}, {"dir", dir.string()}}, R"("sqlite:pell.db")"},
      {"execute", {{"db", "sqlite:pell.db"}, {"query", "SELECT 1"}, {"values", Json::array()}}, "[0,0]"},
      {"execute", {{"db", "sqlite:pell.db"}, {"values", Json::array()}},
       "error: command execute missing required key query"},
      {"select", {{"db", "sqlite:pell.db"}, {"query", "SELECT 1"}, {"values", "x"}},
       "error: invalid args `values` for command `select`"},
  };
  for (const auto& s : steps) {
    std::string got = text_of(sql->call(s.command, s.args));
    if (s.answer.rfind("error: ", 0) == 0) {
      EXPECT_EQ(got.substr(0, s.answer.size()), s.answer) << s.command << " " << s.args.dump();
    } else {
      EXPECT_EQ(got, s.answer) << s.command << " " << s.args.dump();
    }
  }
}

TEST_F(SqlPluginTest, BaseDirectories) {
  // No dir: the application config directory, created on demand.
  fs::path config_home = dir / "config";
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  EXPECT_EQ(text_of(sql->call("load", {{"db", "sqlite:conf.db"}})), R"("sqlite:conf.db")");
  EXPECT_TRUE(fs::exists(config_home / "com.norvak.pell" / "conf.db"));
  ::unsetenv("XDG_CONFIG_HOME");

  // An empty dir: relative to the working folder.
  fs::path previous = fs::current_path();
  fs::create_directories(dir / "cwd");
  fs::current_path(dir / "cwd");
  Answer relative = sql->call("load", {{"db", "sqlite:rel.db"}, {"dir", ""}});
  // The working folder is restored before any expectation runs, so a failed check cannot leave it
  // changed.
  fs::current_path(previous);
  EXPECT_EQ(text_of(relative), R"("sqlite:rel.db")");
  EXPECT_TRUE(fs::exists(dir / "cwd" / "rel.db"));

  // An absolute file name replaces the base directory, which is created all the same.
  std::string absolute = "sqlite:" + (dir / "abs.db").string();
  EXPECT_EQ(text_of(sql->call("load", {{"db", absolute}, {"dir", (dir / "made").string()}})),
            Json(absolute).dump());
  EXPECT_TRUE(fs::exists(dir / "abs.db"));
  EXPECT_TRUE(fs::is_directory(dir / "made"));

  // A file that is not a database is refused and left as it was.
  const std::string junk(5000, 'x');
  std::ofstream(dir / "junk.db", std::ios::binary) << junk;
  EXPECT_EQ(text_of(sql->call("load", {{"db", "sqlite:junk.db"}, {"dir", dir.string()}})),
            "error: error returned from database: (code: 26) file is not a database");
  EXPECT_EQ(fs::file_size(dir / "junk.db"), junk.size());
  EXPECT_FALSE(fs::exists(dir / "junk.db-wal"));
}

// Every window's commands arrive on one thread, the program's main loop: a
// select that takes seconds must leave it at once, so that the calls sent
// after it, from its own window and from others, are answered while it runs.
TEST_F(SqlPluginTest, LongSelectHoldsBackNoOtherAnswer) {
  struct Call {
    const char* name;
    const char* window;
    const char* command;
    const char* query;
    const char* answer;
  };
  // A recursive count to 5,000,000 keeps this select running long enough for the later calls to
  // overtake it.
  const Call long_select = {"long", "main", "select",
                            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000000)"
                            " SELECT count(*) AS c FROM n",
                            R"([{"c":5000000}])"};
  const Call short_calls[] = {
      {"select from main", "main", "select", "SELECT 1 AS one", R"([{"one":1}])"},
      {"select from overview", "overview", "select", "SELECT 1 AS one", R"([{"one":1}])"},
      {"write from main", "main", "execute", "INSERT INTO todos (id, title) VALUES ('meanwhile', 'x')", "[1,1]"},
  };

  std::mutex mu;
  std::condition_variable answered;
  std::vector<std::pair<std::string, std::string>> finished;  // guarded by mu: name and answer, in order
  // The answer callback may run on a thread other than this one, so each answer is recorded under
  // `mu` and wakes the waiting thread.
  auto send = [&](const Call& c) {
    sql->app->invoke(CommandCall("sql", c.command, sql_testing::statement_args(c.query, Json::array()),
                                 {c.window, c.window, true}, [&, name = std::string(c.name)](Answer a) {
                                   std::lock_guard lock(mu);
                                   finished.emplace_back(name, text_of(a));
                                   answered.notify_all();
                                 }));
  };
  send(long_select);
  for (const auto& c : short_calls) send(c);
  std::unique_lock lock(mu);
  const size_t all = 1 + std::size(short_calls);
  // The wait is bounded, so a hung call fails the test instead of blocking it.
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::minutes(1), [&] { return finished.size() == all; }));

  std::map<std::string, std::string> answers(finished.begin(), finished.end());
  // The long select must have been answered last, which shows that the three calls sent after it
  // were not held back.
  EXPECT_EQ(finished.back().first, long_select.name);
  EXPECT_EQ(answers[long_select.name], long_select.answer);
  for (const auto& c : short_calls) EXPECT_EQ(answers[c.name], c.answer) << c.name;
  lock.unlock();
  EXPECT_EQ(text_of(sql->select("SELECT id FROM todos")), R"([{"id":"meanwhile"}])");
}

TEST_F(SqlPluginTest, OtherCommandsAreNotClaimed) {
  Plugin* plugin = sql->app->plugin("sql");
  ASSERT_NE(plugin, nullptr);
  // Names that differ only by case or by one letter are not claimed, even with empty arguments.
  for (const char* name : {"vacuum", "Execute", "selec", "closed"}) {
    CommandCall call("sql", name, Json::object(), {"main", "main", true}, [](Answer) {});
    EXPECT_FALSE(plugin->dispatch(*sql->app, call)) << name;
  }
}

TEST(SqlPluginStart, FailedPreloadsReportTheirText) {
  auto dir = fresh_temp_dir("start");
  {
    // A file from a later release.
    SqlApp first(dir);
    ASSERT_TRUE(first.built.ok());
    // A migration row with a version missing from the known list makes the next start in the same
    // directory fail.
    ASSERT_TRUE(first
                    .execute("INSERT INTO _schema_migrations (version, description, success, checksum, "
                             "execution_time) VALUES (12, 'later', 1, x'00', 5)")
                    .ok());
  }
  SqlApp second(dir);
  ASSERT_FALSE(second.built.ok());
  // The report names the file and says a newer version wrote it.
  EXPECT_EQ(second.built.error(),
            "failed to setup plugin `sql`: 数据库文件由更新版本的 Pell 待办写入，这个版本无法打开，请安装最新版本：" +
                (dir / "pell.db").string() +
                "\n(migration 12 was previously applied but is missing in the resolved migrations)");
  // The failed start registered no service.
  EXPECT_EQ(second.service(), nullptr);

  // A single string instead of a list is rejected while the config is decoded.
  SqlApp not_a_list(dir, {}, Json{{"preload", "sqlite:pell.db"}});
  ASSERT_FALSE(not_a_list.built.ok());
  EXPECT_NE(not_a_list.built.error().find("struct PluginConfig"), std::string::npos);

  fs::remove_all(dir);
  // The directory is emptied, so the next app starts from a new file.
  fs::create_directories(dir);
  SqlApp twice(dir, {}, Json{{"preload", {"sqlite:pell.db", "sqlite:pell.db"}}});
  ASSERT_TRUE(twice.built.ok()) << twice.built.error();
  // Preloading the same URL twice migrates once: the migrations table holds the same 11 rows as a
  // single preload.
  EXPECT_EQ(text_of(twice.select("SELECT count(*) AS n FROM _schema_migrations")), R"([{"n":11}])");

  SqlApp none(dir, {}, Json());
  // With null settings nothing is preloaded, so the default database is not loaded.
  ASSERT_TRUE(none.built.ok());
  EXPECT_EQ(text_of(none.select("SELECT 1")), "error: database sqlite:pell.db not loaded");
  fs::remove_all(dir);
}

TEST(SqlPluginStart, PendingListsRunOnceOnLaterLoads) {
  auto dir = fresh_temp_dir("pending");
  MigrationRegistry registry = {{"sqlite:pell.db", pell_migrations()},
                                {"sqlite:later.db", {{1, "t", "CREATE TABLE t (x); INSERT INTO nope VALUES (1);"}}}};
  // Only pell.db is preloaded, so later.db's migration list first runs on its first load.
  SqlApp sql(dir, {}, Json{{"preload", {"sqlite:pell.db"}}}, registry);
  ASSERT_TRUE(sql.built.ok());
  // The first load's migration fails and is rolled back; its list is gone with it.
  EXPECT_EQ(text_of(sql.call("load", {{"db", "sqlite:later.db"}, {"dir", dir.string()}})),
            "error: while executing migration 1: error returned from database: (code: 1) no such table: nope");
  EXPECT_EQ(text_of(sql.select("SELECT 1", Json::array(), "sqlite:later.db")),
            "error: database sqlite:later.db not loaded");
  // The second load succeeds without running migration 1 again: table `t` is absent and only
  // `_schema_migrations` is found.
  ASSERT_EQ(text_of(sql.call("load", {{"db", "sqlite:later.db"}, {"dir", dir.string()}})), R"("sqlite:later.db")");
  EXPECT_EQ(text_of(sql.select("SELECT name FROM sqlite_master WHERE name IN ('t', '_schema_migrations')",
                               Json::array(), "sqlite:later.db")),
            R"([{"name":"_schema_migrations"}])");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pell
