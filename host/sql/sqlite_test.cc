/*
 * Checks the wrapper against the SQLite library it is built with: the version and compile options,
 * failure texts that carry the extended code, and a text of several statements prepared one by one
 * as it runs. Each test works in its own temporary directory and removes it at the end.
 */
#include "host/sql/sqlite.h"

#include <gtest/gtest.h>

#include <set>

#include "host/sql/sql_test_support.h"

namespace pell {
namespace {

using sql_testing::fresh_temp_dir;

std::unique_ptr<SqliteDb> open_db(const std::filesystem::path& path) {
  // Opens with creation, so the test's file need not exist beforehand.
  auto db = SqliteDb::open(path, true);
  EXPECT_TRUE(db.ok()) << db.error();
  return std::move(*db);
}

std::vector<std::string> column_texts(SqliteDb& db, const std::string& sql) {
  std::vector<std::string> out;
  PreparedScript script(db.raw(), sql);
  auto stmt = script.statement(0);
  EXPECT_TRUE(stmt.ok());
  while (*(*stmt)->step()) out.emplace_back((*stmt)->column_text(0));
  return out;
}

TEST(Sqlite, VersionAndCompileOptions) {
  auto dir = fresh_temp_dir("version");
  auto db = open_db(dir / "v.db");
  EXPECT_EQ(column_texts(*db, "SELECT sqlite_version()"), std::vector<std::string>{"3.46.0"});

  auto options = column_texts(*db, "PRAGMA compile_options");
  std::set<std::string> got(options.begin(), options.end());
  // Each option must appear exactly as SQLite lists it, without the "SQLITE_" prefix.
  for (const char* wanted : {"THREADSAFE=1", "USE_URI", "ENABLE_FTS3", "ENABLE_FTS4", "ENABLE_FTS5", "ENABLE_RTREE",
                             "ENABLE_STAT4", "DEFAULT_PAGE_SIZE=4096", "DEFAULT_CACHE_SIZE=-2000"}) {
    EXPECT_TRUE(got.count(wanted)) << wanted;
  }
  // The features work, not just the flags.
  ASSERT_TRUE(db->exec("CREATE VIRTUAL TABLE f USING fts5(body); CREATE VIRTUAL TABLE r USING rtree(id, x0, x1);"
                       "SELECT json_extract('{\"a\":1}', '$.a')")
                  .ok());
  // A new database takes the compiled default page size, and the negative cache_size reads back
  // unchanged, a size in kibibytes rather than pages.
  EXPECT_EQ(column_texts(*db, "PRAGMA page_size"), std::vector<std::string>{"4096"});
  EXPECT_EQ(column_texts(*db, "PRAGMA cache_size"), std::vector<std::string>{"-2000"});
  std::filesystem::remove_all(dir);
}

TEST(Sqlite, FailureTextCarriesTheExtendedCode) {
  auto dir = fresh_temp_dir("errors");
  auto db = open_db(dir / "e.db");
  Status failed = db->exec("SELECT * FROM items");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "error returned from database: (code: 1) no such table: items");

  ASSERT_TRUE(db->exec("CREATE TABLE t (id TEXT PRIMARY KEY); INSERT INTO t VALUES ('a')").ok());
  failed = db->exec("INSERT INTO t VALUES ('a')");
  ASSERT_FALSE(failed.ok());
  // Extended codes are on, so the constraint failure shows its extended code rather than the
  // primary one.
  EXPECT_EQ(failed.error(), "error returned from database: (code: 1555) UNIQUE constraint failed: t.id");

  // Opening without creation refuses a missing file.
  auto missing = SqliteDb::open(dir / "missing.db", false);
  ASSERT_FALSE(missing.ok());
  // Without creation, a missing file fails with code 14 and no file is left behind.
  EXPECT_EQ(missing.error(), "error returned from database: (code: 14) unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
  std::filesystem::remove_all(dir);
}

TEST(Sqlite, ScriptStatementsArePreparedAsTheyAreReached) {
  auto dir = fresh_temp_dir("script");
  auto db = open_db(dir / "s.db");
  // The INSERT names a table that only the statement before it creates.
  ASSERT_TRUE(db->exec("CREATE TABLE a (x); INSERT INTO a VALUES (1); -- trailing comment\n  ").ok());
  EXPECT_EQ(column_texts(*db, "SELECT x FROM a"), std::vector<std::string>{"1"});
  // Both counters reflect the INSERT, the last statement that changed a row; the trailing comment
  // prepared no statement.
  EXPECT_EQ(db->changes(), 1);
  EXPECT_EQ(db->last_insert_rowid(), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pell
