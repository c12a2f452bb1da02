// `change` on the data directory the SQL service has open, as the settings
// window runs it while the other windows keep writing: no to-do that the
// service reported as written may stay behind in the old folder, and
// settings.json names the folder the service works in.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "host/datadir/data_dir.h"
#include "host/datadir/data_dir_plugin.h"
#include "host/sql/query.h"
#include "host/sql/sqlite.h"
#include "host/sql/sql_test_support.h"
#include "host/store/store.h"
#include "host/testing/test_host.h"

namespace pell {
namespace {
namespace fs = std::filesystem;

// The rows of `query` on a database file, through a connection of its own
// (its log included); the failure text when the file does not open.
Result<Json> rows_on(const fs::path& file, const std::string& query) {
  auto db = SqliteDb::open(file, false);
  if (!db) return std::move(db).take_error();
  return select_query(**db, query, {});
}

std::set<std::string> todo_ids(const fs::path& file) {
  std::set<std::string> ids;
  auto rows = rows_on(file, "SELECT id FROM todos");
  if (rows) for (const Json& row : *rows) ids.insert(row.at("id").get<std::string>());
  return ids;
}

std::string integrity_of(const fs::path& file) {
  auto rows = rows_on(file, "PRAGMA integrity_check");
  if (!rows) return rows.error();
  return rows->empty() ? "" : rows->front().at("integrity_check").get<std::string>();
}

// The program's plugins for this flow: settings store, the SQL service on
// folder `old_dir`, the data-directory commands.
struct OpenDataDirMoveTest : ::testing::Test {
  OpenDataDirMoveTest()
      : home("datadir-move"), old_dir(home.root() / "old"), new_dir(home.root() / "new" / "deeper") {
    host.add(make_store_plugin()).add(sql_testing::sql_plugin_on(old_dir)).add(make_data_dir_plugin());
    built = host.build();
  }
  Answer sql(const std::string& command, Json args, const std::string& window = "main") {
    return host.call("sql", command, std::move(args), window);
  }
  Answer insert(const std::string& id, const std::string& window) {
    return sql("execute", sql_testing::statement_args("INSERT INTO todos (id, title) VALUES ($1, $2)",
                                                      Json::array({id, "todo " + id})),
               window);
  }
  Answer change(Json args) { return host.call("data-dir", "change", std::move(args), "setting"); }
  // `dataDir` as settings.json on disk holds it, and as the store holds it.
  std::pair<std::string, std::string> recorded_data_dir() {
    auto on_disk = Json::parse(harness::read_file(home.config_dir() / kSettingsStoreFile), nullptr, false);
    auto store = open_settings_store(*host.app);
    std::optional<SortedJson> held = store ? (*store)->get(kDataDirKey) : std::nullopt;
    return {on_disk.is_object() ? on_disk.value(kDataDirKey, "") : "", held ? held->get<std::string>() : ""};
  }
  void record_old_folder() {
    auto store = open_settings_store(*host.app);
    ASSERT_TRUE(store.ok());
    (*store)->set(kDataDirKey, old_dir.string());
    ASSERT_TRUE((*store)->save().ok());
  }
  Answer move() { return change({{"oldPath", old_dir.string()}, {"newPath", new_dir.string()}}); }
  std::optional<fs::path> open_file() { return host.app->state<SqlService>()->database_file("sqlite:pell.db"); }

  harness::TempHome home;
  fs::path old_dir;
  fs::path new_dir;
  harness::TestHost host;
  Status built;
};

TEST_F(OpenDataDirMoveTest, WritesFromOtherWindowsDuringTheMoveAllReachTheNewFolder) {
  ASSERT_TRUE(built.ok()) << built.error();
  record_old_folder();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(insert("before-" + std::to_string(i), "main").ok());

  // The other windows write on, before, during and after the move, each
  // keeping the ids the service answered as written.
  const char* windows[] = {"mini", "draft", "overview"};
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::atomic<bool> failed{false};
  std::vector<std::vector<std::string>> committed(std::size(windows));
  std::vector<std::string> failures(std::size(windows));
  std::vector<std::thread> writers;
  for (size_t w = 0; w < std::size(windows); ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; !stop; ++i) {
        std::string id = std::string(windows[w]) + "-" + std::to_string(i);
        Answer done = insert(id, windows[w]);
        if (!done.ok()) {
          failures[w] = done.error();
          failed = true;
          return;
        }
        committed[w].push_back(id);
        ++written;
      }
    });
  }
  auto wait_for_writes = [&](int count) {
    while (written < count && !failed) std::this_thread::yield();
  };
  wait_for_writes(100);

  // As the page does: the log flushed, then the files copied.
  ASSERT_TRUE(sql("execute", sql_testing::statement_args("PRAGMA wal_checkpoint(FULL)", Json::array()), "setting")
                  .ok());
  Answer moved = move();
  int at_answer = written;
  wait_for_writes(at_answer + 100);  // the writers go on after the answer, before the page's reload
  stop = true;
  for (auto& writer : writers) writer.join();
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, Json(nullptr));
  for (const auto& failure : failures) EXPECT_EQ(failure, "");

  std::set<std::string> in_new = todo_ids(new_dir / kDatabaseFile);
  std::set<std::string> in_old = todo_ids(old_dir / kDatabaseFile);
  size_t lost = 0;
  for (const auto& ids : committed) {
    for (const auto& id : ids) lost += in_new.count(id) == 0;
  }
  EXPECT_EQ(lost, 0u) << "of " << written << " writes answered as done";
  size_t old_only = 0;
  for (const auto& id : in_old) old_only += in_new.count(id) == 0;
  EXPECT_EQ(old_only, 0u);
  EXPECT_EQ(in_new.count("before-49"), 1u);
  EXPECT_EQ(open_file(), new_dir / kDatabaseFile);
  // Recorded by the move itself: a start after a kill here opens the new folder.
  EXPECT_EQ(recorded_data_dir(), std::make_pair(new_dir.string(), new_dir.string()));

  // The page then reloads the new folder: the same file, every row there.
  Answer reloaded = sql("reload", {{"db", "sqlite:pell.db"}, {"dir", new_dir.string()}}, "setting");
  ASSERT_TRUE(reloaded.ok()) << reloaded.error();
  Answer counted = sql("select", sql_testing::statement_args("SELECT count(*) AS n FROM todos", Json::array()));
  ASSERT_TRUE(counted.ok()) << counted.error();
  EXPECT_EQ((*counted)[0]["n"], Json(in_new.size()));
  EXPECT_EQ(integrity_of(new_dir / kDatabaseFile), "ok");

  // And the page's way back, when that reload fails: the old folder opens as the copy left it.
  Answer back = sql("reload", {{"db", "sqlite:pell.db"}, {"dir", old_dir.string()}}, "setting");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(open_file(), old_dir / kDatabaseFile);
  EXPECT_TRUE(insert("after-return", "main").ok());
}

// A copy that fails, or that does not open, leaves the service on the old
// folder, taking writes there.
TEST_F(OpenDataDirMoveTest, AFailedMoveLeavesTheServiceOnTheOldFolder) {
  ASSERT_TRUE(built.ok()) << built.error();
  record_old_folder();
  ASSERT_TRUE(insert("kept", "main").ok());
  // The target's index cannot be cleared out of the copy's way.
  harness::write_file(new_dir / kDatabaseFile, "theirs");
  fs::create_directories(new_dir / "pell.db-shm");
  // The file system takes this path; SQLite opens no path longer than 512 bytes.
  fs::path deep = home.root() / std::string(200, 'd') / std::string(200, 'd') / std::string(200, 'd');
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"oldPath", old_dir.string()}, {"newPath", new_dir.string()}, {"action", "replace"}},
       "Error copying file: Is a directory"},
      {{{"oldPath", old_dir.string()}, {"newPath", deep.string()}},
       "Error opening the copied database: error returned from database: (code: 14) unable to open database file"},
  };
  std::set<std::string> expected{"kept"};
  for (const Case& c : cases) {
    Answer moved = change(c.args);
    ASSERT_FALSE(moved.ok()) << c.args.dump();
    EXPECT_EQ(moved.error(), c.error);
    EXPECT_EQ(open_file(), old_dir / kDatabaseFile);
    EXPECT_EQ(recorded_data_dir(), std::make_pair(old_dir.string(), old_dir.string()));
    std::string id = "after " + c.error;
    ASSERT_TRUE(insert(id, "mini").ok());
    expected.insert(id);
    EXPECT_EQ(todo_ids(old_dir / kDatabaseFile), expected);
  }
  EXPECT_EQ(harness::read_file(new_dir / kDatabaseFile), "theirs");

  // settings.json cannot be written (a folder stands in its place): the copy
  // opened, but the service stays where the file says it is.
  fs::path elsewhere = home.root() / "elsewhere";
  fs::path settings = home.config_dir() / kSettingsStoreFile;
  std::string recorded = harness::read_file(settings);
  fs::remove(settings);
  fs::create_directories(settings / "in-the-way");
  Answer unrecorded = change({{"oldPath", old_dir.string()}, {"newPath", elsewhere.string()}});
  fs::remove_all(settings);
  harness::write_file(settings, recorded);
  ASSERT_FALSE(unrecorded.ok());
  EXPECT_EQ(unrecorded.error().rfind("Error recording the data directory: failed to write store file ", 0), 0u)
      << unrecorded.error();
  EXPECT_EQ(open_file(), old_dir / kDatabaseFile);
  EXPECT_EQ(recorded_data_dir(), std::make_pair(old_dir.string(), old_dir.string()));
  ASSERT_TRUE(insert("after the unrecorded move", "mini").ok());
  expected.insert("after the unrecorded move");
  EXPECT_EQ(todo_ids(old_dir / kDatabaseFile), expected);
}

TEST_F(OpenDataDirMoveTest, OnlyTheOpenDatabaseMovesTheService) {
  ASSERT_TRUE(built.ok()) << built.error();
  record_old_folder();
  ASSERT_TRUE(insert("open", "main").ok());
  // "skip" into a folder with a database: nothing copied, nothing switched.
  harness::write_file(new_dir / kDatabaseFile, "theirs");
  Answer skipped = change({{"oldPath", old_dir.string()}, {"newPath", new_dir.string()}, {"action", "skip"}});
  ASSERT_TRUE(skipped.ok()) << skipped.error();
  EXPECT_EQ(harness::read_file(new_dir / kDatabaseFile), "theirs");
  EXPECT_EQ(open_file(), old_dir / kDatabaseFile);

  // A folder the service does not have open is copied as it is.
  fs::path other = home.root() / "other";
  harness::write_file(other / kDatabaseFile, "not open");
  fs::path elsewhere = home.root() / "elsewhere";
  Answer copied = change({{"oldPath", other.string()}, {"newPath", elsewhere.string()}});
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_EQ(harness::read_file(elsewhere / kDatabaseFile), "not open");
  EXPECT_EQ(open_file(), old_dir / kDatabaseFile);
  EXPECT_EQ(todo_ids(old_dir / kDatabaseFile), std::set<std::string>{"open"});
  // Neither moved the database in use, so neither names a new one.
  EXPECT_EQ(recorded_data_dir(), std::make_pair(old_dir.string(), old_dir.string()));
}

}  // namespace
}  // namespace pell
