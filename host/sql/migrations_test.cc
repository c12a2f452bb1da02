/*
 * Tests run_migrations against a fresh pell.db in its own temporary directory for each test. They
 * cover the byte-exact list, a full install with its bookkeeping rows, an upgrade from a prefix of
 * the list, refusals that must leave the bookkeeping table untouched, and the dropping of Down
 * entries. The fixture helpers read results through select_query as Json, so comparisons are made
 * on Json arrays of row objects.
 */
#include "host/sql/migrations.h"

#include <gtest/gtest.h>

#include "host/sql/query.h"
#include "host/sql/sql_test_support.h"
#include "host/sql/sqlite.h"

namespace pell {
namespace {

using sql_testing::fresh_temp_dir;
namespace fs = std::filesystem;

// Lowercase hex, two digits per byte, high nibble first; used to compare checksums with SQLite's
// hex() output.
std::string hex(const std::vector<unsigned char>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

struct MigrationsTest : ::testing::Test {
  void SetUp() override {
    dir = fresh_temp_dir("migrations");
    // Opened with the create flag set, so each test starts from a new, empty file.
    auto opened = SqliteDb::open(dir / "pell.db", true);
    ASSERT_TRUE(opened.ok()) << opened.error();
    db = std::move(*opened);
  }
  void TearDown() override {
    // The database is closed before its directory is removed, since the directory holds the open
    // file.
    db.reset();
    fs::remove_all(dir);
  }
  Json rows(const std::string& sql) {
    auto got = select_query(*db, sql, {});
    EXPECT_TRUE(got.ok()) << got.error();
    // A failed query is already recorded by EXPECT_TRUE; returning an empty Json lets the caller's
    // comparison fail rather than read a missing value.
    return got.ok() ? *got : Json();
  }
  std::vector<SchemaMigration> first(size_t count) {
    // A prefix copy of the real list, as a file from an earlier release would have seen it; count
    // must not exceed 11.
    return {pell_migrations().begin(), pell_migrations().begin() + count};
  }
  Json versions() { return rows("SELECT version FROM _schema_migrations ORDER BY version"); }
  Json column_names(const std::string& table) {
    Json names = Json::array();
    for (const auto& row : rows("PRAGMA table_info(" + table + ")")) names.push_back(row["name"]);
    return names;
  }

  fs::path dir;
  std::unique_ptr<SqliteDb> db;
};

TEST_F(MigrationsTest, ListIsByteExact) {
  const auto& list = pell_migrations();
  ASSERT_EQ(list.size(), 11u);
  // The expected byte length of each version's SQL text. Any change to a text, or to the joining
  // done by lines(), changes a length and the checksum stored in existing files.
  const size_t lengths[] = {114, 79, 48, 42, 40, 246, 261, 83, 168, 107, 184};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].version, static_cast<int64_t>(i + 1));
    EXPECT_EQ(list[i].sql.size(), lengths[i]) << "version " << list[i].version;
    EXPECT_EQ(list[i].kind, MigrationKind::Up);
  }
  // Bytes 41 to 57 of version 6 are the separator: its first statement is 41 characters long,
  // followed by one line feed and 16 spaces.
  EXPECT_EQ(list[5].sql.substr(41, 17), "\n                ");
  EXPECT_EQ(list[6].description, "create_todo_repeat_item_table");
  // One full digest pins the SHA-384 computation itself, not just the text lengths.
  EXPECT_EQ(hex(migration_checksum(list[1].sql)),
            "5ca4baa6bb61a372792facf1c2c43141a8311846cf3a33980ec65981ddb071c11661660c42d248e0e6033aa86269c460");
}

TEST_F(MigrationsTest, NewFileGetsEveryTableAndRow) {
  ASSERT_TRUE(run_migrations(pell_migrations(), *db).ok());
  EXPECT_EQ(column_names("todos"),
            Json::parse(R"(["id","title","completed","date","sort_order","content","color","repeat","repeat_days",
                "repeat_start_date","repeat_end_date","postpone_auto","time","parent_id"])"));
  EXPECT_EQ(column_names("todo_repeat_items"),
            Json::parse(R"(["id","todo_id","title","completed","date","sort_order","content","color","deleted",
                "time","parent_id"])"));
  EXPECT_EQ(column_names("draft_todos"),
            Json::parse(R"(["id","title","completed","sort_order","content","color","parent_id"])"));
  EXPECT_EQ(column_names("settings"), Json::parse(R"(["key","value","updated_date"])"));

  // installed_on comes from the column default, and SQLite's hex() gives uppercase digits, hence
  // the lowercase conversion below.
  Json recorded = rows("SELECT version, description, success, hex(checksum) AS sum, execution_time, "
                       "installed_on FROM _schema_migrations ORDER BY version");
  ASSERT_EQ(recorded.size(), 11u);
  for (size_t i = 0; i < 11; ++i) {
    const auto& m = pell_migrations()[i];
    EXPECT_EQ(recorded[i]["version"], m.version);
    EXPECT_EQ(recorded[i]["description"], m.description);
    EXPECT_EQ(recorded[i]["success"], 1);
    std::string sum = recorded[i]["sum"];
    std::transform(sum.begin(), sum.end(), sum.begin(), ::tolower);
    EXPECT_EQ(sum, hex(migration_checksum(m.sql)));
    EXPECT_GE(recorded[i]["execution_time"].get<int64_t>(), 0);
    EXPECT_EQ(recorded[i]["installed_on"].get<std::string>().size(), 19u);  // YYYY-MM-DD HH:MM:SS
  }

  // A second run applies and writes nothing.
  int64_t changes_before = db->total_changes();
  ASSERT_TRUE(run_migrations(pell_migrations(), *db).ok());
  // total_changes counts rows inserted, updated or deleted on this connection, so an unchanged
  // count shows the second run neither applied a migration nor rewrote execution_time.
  EXPECT_EQ(db->total_changes(), changes_before);
  EXPECT_EQ(rows("SELECT version, execution_time FROM _schema_migrations ORDER BY version").size(), 11u);
}

TEST_F(MigrationsTest, FileOfAnEarlierReleaseGetsTheRest) {
  // Eight versions stand in for a file from an earlier release, so the full list must add only 9
  // to 11.
  ASSERT_TRUE(run_migrations(first(8), *db).ok());
  EXPECT_EQ(versions().size(), 8u);
  ASSERT_TRUE(run_migrations(pell_migrations(), *db).ok());
  EXPECT_EQ(versions(), Json::parse(R"([{"version":1},{"version":2},{"version":3},{"version":4},{"version":5},
      {"version":6},{"version":7},{"version":8},{"version":9},{"version":10},{"version":11}])"));
  EXPECT_EQ(column_names("draft_todos").back(), "parent_id");
}

TEST_F(MigrationsTest, RefusedFilesKeepTheirState) {
  struct Case {
    const char* name;
    std::function<void(MigrationsTest&)> prepare;
    std::function<std::vector<SchemaMigration>(MigrationsTest&)> list;
    std::string error;
  };
  auto full = [](MigrationsTest&) { return pell_migrations(); };
  const std::vector<Case> cases = {
      {"a later release's version",
       [](MigrationsTest& t) {
         ASSERT_TRUE(run_migrations(pell_migrations(), *t.db).ok());
         ASSERT_TRUE(t.db->exec("INSERT INTO _schema_migrations (version, description, success, checksum, "
                                "execution_time) VALUES (12, 'later', 1, x'00', 5)")
                         .ok());
       },
       full, "migration 12 was previously applied but is missing in the resolved migrations"},
      {"a changed text, first in list order",
       [](MigrationsTest& t) { ASSERT_TRUE(run_migrations(pell_migrations(), *t.db).ok()); },
       [](MigrationsTest&) {
         auto list = pell_migrations();
         // Versions 4 and 7 are both changed, and 4's description too. The error names 4 because
         // checks follow list order, and it concerns the text, not the description.
         list[3].sql += " ";
         list[6].sql += " ";
         list[3].description = "renamed";
         return list;
       },
       "migration 4 was previously applied but has been modified"},
      {"a half-applied row",
       [](MigrationsTest& t) {
         ASSERT_TRUE(run_migrations(pell_migrations(), *t.db).ok());
         // Two rows are marked unsuccessful; the lowest, 5, is the one reported.
         ASSERT_TRUE(t.db->exec("UPDATE _schema_migrations SET success = 0 WHERE version IN (7, 5)").ok());
       },
       [](MigrationsTest&) {
         auto list = pell_migrations();
         list[0].sql += " ";  // checksums are not compared before this check
         return list;
       },
       "migration 5 is partially applied; fix and remove row from `_schema_migrations` table"},
      {"a column already there",
       [](MigrationsTest& t) {
         ASSERT_TRUE(run_migrations(t.first(2), *t.db).ok());
         // Adding the column by hand makes migration 3 fail inside its transaction. The rollback
         // keeps row 3 out of the bookkeeping table, and the error carries the database's own
         // message after the version context.
         ASSERT_TRUE(t.db->exec("ALTER TABLE todos ADD COLUMN sort_order INTEGER").ok());
       },
       full,
       "while executing migration 3: error returned from database: (code: 1) duplicate column name: sort_order"},
  };
  // TearDown and SetUp are called by hand so each case starts from a new file. The bookkeeping
  // rows read before the failing run must equal those read after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.prepare(*this);
    Json before = rows("SELECT version, success, hex(checksum) AS c, execution_time FROM _schema_migrations");
    Status ran = run_migrations(c.list(*this), *db);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), c.error);
    EXPECT_EQ(rows("SELECT version, success, hex(checksum) AS c, execution_time FROM _schema_migrations"), before);
  }
}

TEST_F(MigrationsTest, DownMigrationsAreDropped) {
  std::vector<SchemaMigration> list = first(1);
  list.push_back({2, "drop", "DROP TABLE todos;", MigrationKind::Down});
  ASSERT_TRUE(run_migrations(list, *db).ok());
  EXPECT_EQ(versions(), Json::parse(R"([{"version":1}])"));
  EXPECT_EQ(column_names("todos").size(), 4u);
}

}  // namespace
}  // namespace pell
