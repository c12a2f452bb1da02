// SqlService::move_database_file on the real service: the database goes on in
// the copy, or, when the copy cannot be had or opened, stays on its own file
// and usable. The service's count of committed writes, and the swap of the
// file that only happens while nothing was written since a count.
#include <gtest/gtest.h>

#include <fstream>

#include "host/sql/query.h"
#include "host/sql/sql_test_support.h"

namespace pell {
namespace {

using sql_testing::fresh_temp_dir;
using sql_testing::SqlApp;
using sql_testing::text_of;
namespace fs = std::filesystem;

// The database URL the fixture's plugin migrates and loads; every call here names it except the
// one meant to reach a database that is not loaded.
constexpr char kUrl[] = "sqlite:pell.db";

// Copies `from` over `to`, replacing a file already there, and turns a filesystem failure into an
// error carrying the system's text; tests hand it to the service as the copy step.
Status copy_database(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return make_error(ec.message());
  return {};
}

// Each test gets its own temporary root: the service's database lives in "a" holding the one row
// ('1', 'first'), and "b" exists empty as the target of a move.
struct MoveDatabaseFileTest : ::testing::Test {
  void SetUp() override {
    root = fresh_temp_dir("move-db");
    sql = std::make_unique<SqlApp>(root / "a");
    // A failed build stops SetUp here, so no test body runs against a service that was never
    // built.
    ASSERT_TRUE(sql->built.ok()) << sql->built.error();
    ASSERT_TRUE(sql->execute("INSERT INTO todos (id, title) VALUES ('1', 'first')").ok());
    fs::create_directories(root / "b");
  }
  void TearDown() override {
    // The host goes first so its connections close before the directory holding their files is
    // removed.
    sql.reset();
    fs::remove_all(root);
  }
  fs::path old_file() const { return root / "a" / "pell.db"; }
  fs::path new_file() const { return root / "b" / "pell.db"; }
  std::string titles() { return text_of(sql->select("SELECT title FROM todos ORDER BY id")); }

  fs::path root;
  std::unique_ptr<SqlApp> sql;
};

TEST_F(MoveDatabaseFileTest, TheServiceGoesOnInTheCopy) {
  // The row sits in the log; the copy of the file alone has it all the same.
  ASSERT_TRUE(fs::exists(fs::path(old_file().string() + "-wal")));
  // The callback copies whatever file the service passes, so the new file holds exactly what the
  // service had in its own file at that moment.
  Result<bool> moved = sql->service()->move_database_file(
      kUrl, old_file(), new_file(), [&](const fs::path& file) { return copy_database(file, new_file()); });
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_TRUE(*moved);
  EXPECT_EQ(sql->service()->database_file(kUrl), new_file());

  ASSERT_TRUE(sql->execute("INSERT INTO todos (id, title) VALUES ('2', 'second')").ok());
  EXPECT_EQ(titles(), R"([{"title":"first"},{"title":"second"}])");
  // An immutable open reads no "-wal" file: finding 'first' here shows the row reached the old
  // main file before the copy, and the absence of 'second' shows the later write went only to the
  // new file.
  auto old_db = SqliteDb::open_immutable(old_file());
  ASSERT_TRUE(old_db.ok()) << old_db.error();
  EXPECT_EQ(text_of(select_query(**old_db, "SELECT title FROM todos", {})), R"([{"title":"first"}])");
}

// None of these three calls concerns the service's open file for a loaded URL, so each returns
// false without an error and without calling the copy.
TEST_F(MoveDatabaseFileTest, ANotOpenFileIsLeftToTheCaller) {
  fs::path elsewhere = root / "c" / "pell.db";
  fs::create_directories(elsewhere.parent_path());
  ASSERT_TRUE(copy_database(old_file(), elsewhere).ok());
  bool called = false;
  auto copy = [&](const fs::path&) -> Status {
    called = true;
    return {};
  };
  // A separate copy of the database and a path that does not exist: neither is the file the
  // service has open for kUrl.
  for (const fs::path& from : {elsewhere, root / "missing" / "pell.db"}) {
    SCOPED_TRACE(from.string());
    Result<bool> moved = sql->service()->move_database_file(kUrl, from, new_file(), copy);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_FALSE(*moved);
  }
  // A URL with no loaded database is answered the same way.
  Result<bool> not_loaded = sql->service()->move_database_file("sqlite:other.db", old_file(), new_file(), copy);
  ASSERT_TRUE(not_loaded.ok()) << not_loaded.error();
  EXPECT_FALSE(*not_loaded);
  EXPECT_FALSE(called);
  EXPECT_EQ(sql->service()->database_file(kUrl), old_file());
}

// Each way a copy can go wrong comes back as an error whose text holds the cause, while the
// service keeps reading and writing its old file.
TEST_F(MoveDatabaseFileTest, ACopyThatFailsOrDoesNotOpenLeavesTheOldFileInUse) {
  struct Case {
    const char* name;
    std::function<Status(const fs::path&)> copy;
    const char* error;
  };
  const Case cases[] = {
      {"copy fails", [](const fs::path&) -> Status { return make_error("disk full"); }, "disk full"},
      {"copy is no database",
       [&](const fs::path&) -> Status {
         std::ofstream(new_file()) << "not a database, but long enough to be read as one's first page";
         return {};
       },
       "file is not a database"},
      {"copy missing", [](const fs::path&) -> Status { return {}; }, "unable to open database file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier case left, so the file written by "copy is no database" cannot be
    // found by the "copy missing" case.
    fs::remove(new_file());
    Result<bool> moved = sql->service()->move_database_file(kUrl, old_file(), new_file(), c.copy);
    ASSERT_FALSE(moved.ok());
    EXPECT_NE(moved.error().find(c.error), std::string::npos) << moved.error();
    EXPECT_EQ(sql->service()->database_file(kUrl), old_file());
    EXPECT_EQ(titles(), R"([{"title":"first"}])");
  }
  // A write after all three failures lands and reads back, so the connection on the old file is
  // still writable.
  ASSERT_TRUE(sql->execute("INSERT INTO todos (id, title) VALUES ('2', 'second')").ok());
  EXPECT_EQ(titles(), R"([{"title":"first"},{"title":"second"}])");
}

// The same database, for the count of committed writes and the swap it guards.
using CommittedWritesTest = MoveDatabaseFileTest;

// Every text that commits a write adds one, whichever command sends it; what
// only reads, flushes the log or rolls back adds nothing. The count goes on
// across a reload.
TEST_F(CommittedWritesTest, EveryCommittedWriteCounts) {
  // `added` is how much the service's count must grow after the query is sent through `command`.
  struct Case {
    const char* name;
    const char* command;
    const char* query;
    uint64_t added;
  };
  const Case cases[] = {
      {"an insert", "execute", "INSERT INTO todos (id, title) VALUES ('2', 'x')", 1},
      {"a transaction text of several statements", "execute",
       "BEGIN IMMEDIATE; INSERT INTO settings (key, value, updated_date) VALUES ('a', '1', 1); "
       "INSERT OR REPLACE INTO settings (key, value, updated_date) VALUES ('b', '2', 1); COMMIT",
       1},
      {"a write sent as a select", "select", "UPDATE todos SET title = 'y' WHERE id = '2' RETURNING id", 1},
      {"a text that fails halfway and is rolled back", "execute",
       "BEGIN; INSERT INTO todos (id, title) VALUES ('3', 'z'); INSERT INTO nowhere VALUES (1)", 0},
      {"a select", "select", "SELECT * FROM todos", 0},
      {"the flush before a sync", "execute", "PRAGMA wal_checkpoint(FULL)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t before = sql->service()->committed_writes(kUrl);
    (void)sql->call(c.command, sql_testing::statement_args(c.query, Json::array()));
    EXPECT_EQ(sql->service()->committed_writes(kUrl), before + c.added);
  }
  uint64_t before_reload = sql->service()->committed_writes(kUrl);
  // `reload` reopens the database from "a"; the insert after it must add one to the count held
  // before, not restart it from zero.
  ASSERT_TRUE(sql->call("reload", {{"db", kUrl}, {"dir", (root / "a").string()}}).ok());
  ASSERT_TRUE(sql->execute("INSERT INTO todos (id, title) VALUES ('4', 'after')").ok());
  EXPECT_EQ(sql->service()->committed_writes(kUrl), before_reload + 1);
}

TEST_F(CommittedWritesTest, ReplaceUnlessWrittenLeavesTheFileWhenSomethingWasWritten) {
  auto replace_with_copy_of_b = [&](const fs::path& file) { return copy_database(new_file(), file); };
  // Moves the log into the main file and empties it, so the file copied next holds every committed
  // row.
  ASSERT_TRUE(sql->execute("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  ASSERT_TRUE(copy_database(old_file(), new_file()).ok());
  {
    // Another connection, scoped so it closes before any swap, gives the copy in "b" different
    // content: only the row ('9', 'other').
    auto other = SqliteDb::open(new_file(), false);
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_TRUE((*other)->exec("DELETE FROM todos; INSERT INTO todos (id, title) VALUES ('9', 'other')").ok());
  }
  // A count taken before a write: the insert below moves the service past it, so the guarded swap
  // is refused without an error and the rows stay.
  uint64_t seen = sql->service()->committed_writes(kUrl);
  ASSERT_TRUE(sql->execute("INSERT INTO todos (id, title) VALUES ('2', 'second')").ok());
  Result<bool> refused = sql->service()->replace_database_file_unless_written(kUrl, seen, replace_with_copy_of_b);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_FALSE(*refused);
  EXPECT_EQ(titles(), R"([{"title":"first"},{"title":"second"}])");

  // Given the current count, nothing was written since, so the file is swapped and reads now see
  // only the other copy's row.
  Result<bool> replaced = sql->service()->replace_database_file_unless_written(
      kUrl, sql->service()->committed_writes(kUrl), replace_with_copy_of_b);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_TRUE(*replaced);
  EXPECT_EQ(titles(), R"([{"title":"other"}])");
}

}  // namespace
}  // namespace pell
