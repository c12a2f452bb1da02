// The `data-dir` commands through the real router on real folders: answers and
// texts, console lines, refusals when both folders are one, failed copies.
#include "host/datadir/data_dir_plugin.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/datadir/data_dir.h"
#include "host/datadir/test_support.h"

namespace pell {
namespace {
namespace fs = std::filesystem;
using namespace testing_support;

struct DataDirCommandTest : ::testing::Test, AppOnTempHome {
  DataDirCommandTest() : AppOnTempHome("datadir-cmd"), old_dir(root / "old") {
    write_file(old_dir / "pell.db", "database");
    write_file(old_dir / "sync_metadata.json", "{\"version\":1}");
  }
  Answer run(const std::string& command, Json args) { return call("data-dir", command, std::move(args)); }
  Answer change(const fs::path& to, std::optional<std::string> action = std::nullopt, fs::path from = {}) {
    Json args{{"oldPath", (from.empty() ? old_dir : from).string()}, {"newPath", to.string()}};
    if (action) args["action"] = *action;
    return run("change", args);
  }
  void use_data_dir(const std::string& text) {
    auto store = open_settings_store(*app);
    ASSERT_TRUE(store.ok());
    (*store)->set(kDataDirKey, text);
  }
  size_t entries(const fs::path& dir) {
    return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  }
  fs::path old_dir;
};

TEST_F(DataDirCommandTest, CheckAnswers) {
  fs::create_directories(root / "with-db" / "pell.db");  // a folder by that name counts
  fs::create_directories(root / "empty");
  EXPECT_EQ(*run("check", {{"newPath", (root / "with-db").string()}}), Json("existed"));
  EXPECT_EQ(*run("check", {{"newPath", (root / "missing").string()}}), Json("forbidden"));
  EXPECT_FALSE(fs::exists(root / "missing"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(*run("check", {{"newPath", (root / "empty").string()}}), Json("ok"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[DataDir] check " + (root / "empty").string() + "\n");
  EXPECT_TRUE(fs::is_empty(root / "empty"));
}

TEST_F(DataDirCommandTest, CheckOnAReadOnlyFolderIsForbiddenAndLeavesNoProbe) {
  fs::path read_only = root / "read-only";
  fs::create_directories(read_only);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
  int code = run_unprivileged([&] {
    // A fresh app: the parent's runtime threads do not exist in this process.
    AppOnTempHome::make_app();
    Answer answer = call("data-dir", "check", {{"newPath", read_only.string()}});
    return answer.ok() && *answer == Json("forbidden") ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(fs::is_empty(read_only));
}

// Someone who may write the target folder (a group folder, a removable disk)
// plants links and files where the move once wrote through predictable
// names: nothing is written through them, and the moved pell.db is a new
// regular file of ours, 0600, whatever mode the old one had.
TEST_F(DataDirCommandTest, PlantedEntriesInTheTargetAreNeverWrittenThrough) {
  const fs::path victim = root / "victim";
  const std::string pid = std::to_string(::getpid());
  struct Case {
    const char* name;
    const char* entry;  // planted in the target folder
    bool link;          // a link to the victim, else a file anyone may write
  };
  const Case cases[] = {
      {"a link at the probe's old name", ".permission_check.tmp", true},
      {"a link at the copy's old name", ".pell.db.PID.tmp", true},
      {"a 0666 file at the copy's old name", ".pell.db.PID.tmp", false},
      {"a link at the metadata copy's old name", ".sync_metadata.json.PID.tmp", true},
      {"a link as the target's pell.db", "pell.db", true},
      {"a 0666 file as the target's pell.db", "pell.db", false},
  };
  ::chmod((old_dir / "pell.db").c_str(), 0644);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = root / "target";
    fs::remove_all(target);
    fs::create_directories(target);
    write_file(victim, "precious");
    std::string entry = c.entry;
    if (auto at = entry.find("PID"); at != std::string::npos) entry.replace(at, 3, pid);
    if (c.link) {
      fs::create_symlink(victim, target / entry);
      // A log planted beside it would be read as the copy's own.
      if (entry == "pell.db") write_file(target / "pell.db-wal", "log");
    } else {
      write_file(target / entry, "planted");
      ::chmod((target / entry).c_str(), 0666);
    }
    const bool holds_database = entry == "pell.db";
    EXPECT_EQ(*run("check", {{"newPath", target.string()}}), Json(holds_database ? "existed" : "ok"));
    Answer moved = change(target, holds_database ? std::optional<std::string>("replace") : std::nullopt);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(read_file(victim), "precious");
    for (const char* name : {"pell.db", "sync_metadata.json"}) {
      struct stat info {};
      ASSERT_EQ(::lstat((target / name).c_str(), &info), 0) << name;
      EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
      EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
      EXPECT_EQ(info.st_uid, ::geteuid()) << name;
    }
    EXPECT_EQ(read_file(target / "pell.db"), "database");
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "pell.db-wal")));
  }
}

TEST_F(DataDirCommandTest, ChangeCopiesTheDataFiles) {
  fs::path target = root / "new" / "deeper";
  ::testing::internal::CaptureStdout();
  Answer moved = change(target, "some other text");  // looked at only when the target holds a database
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, Json(nullptr));
  EXPECT_EQ(printed, "[DataDir] change from " + old_dir.string() + " to " + target.string() + "\n");
  EXPECT_EQ(read_file(target / "pell.db"), "database");
  EXPECT_EQ(read_file(target / "sync_metadata.json"), "{\"version\":1}");
  EXPECT_EQ(entries(target), 2u);  // no temporary files left
  EXPECT_EQ(read_file(old_dir / "pell.db"), "database");
  // The folders the move makes are the user's alone.
  for (const fs::path& made : {root / "new", target}) {
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }

  fs::remove(old_dir / "sync_metadata.json");
  fs::path second = root / "second";
  ASSERT_TRUE(change(second).ok());
  EXPECT_EQ(entries(second), 1u);
}

TEST_F(DataDirCommandTest, ChangeIntoAFolderThatHoldsADatabase) {
  struct Case {
    std::optional<std::string> action;
    std::optional<std::string> error;
    std::string target_after;
  };
  const Case cases[] = {
      {std::nullopt, "The target directory already contains a data file.", "theirs"},
      {"skip", std::nullopt, "theirs"},
      {"Skip", "Invalid action option.", "theirs"},
      {"replace", std::nullopt, "database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.value_or("(none)"));
    fs::path target = root / "target";
    fs::remove_all(target);
    write_file(target / "pell.db", "theirs");
    Answer answer = change(target, c.action);
    if (c.error) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), *c.error);
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(*answer, Json(nullptr));
    }
    EXPECT_EQ(read_file(target / "pell.db"), c.target_after);
  }
}

// A database in write-ahead-log mode holding one row `value` in table t.
// `crash`: the writer ends without closing, as a killed program would, so
// the row stays in the log beside the file.
void make_database(const fs::path& file, const std::string& value, bool crash) {
  fs::create_directories(file.parent_path());
  auto write = [&] {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return 1;
    std::string sql = "PRAGMA journal_mode=WAL; CREATE TABLE t(v TEXT); INSERT INTO t VALUES('" + value + "');";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
    if (crash) ::_exit(0);
    return sqlite3_close(db) == SQLITE_OK ? 0 : 1;
  };
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(write());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The rows of t as SQLite reads them (log included), or the failure text.
std::string rows_of(const fs::path& file) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "SELECT v FROM t ORDER BY rowid",
        [](void* text, int, char** values, char**) {
          *static_cast<std::string*>(text) += std::string(values[0] ? values[0] : "NULL") + ";";
          return 0;
        },
        &out, nullptr);
    if (sqlite3_errcode(db) != SQLITE_OK && sqlite3_errcode(db) != SQLITE_DONE) out = sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  return out;
}

TEST_F(DataDirCommandTest, ChangeLeavesNoLogOfTheTargetBesideTheCopy) {
  fs::path source = root / "source";
  make_database(source / "pell.db", "ours", false);
  ASSERT_FALSE(fs::exists(source / "pell.db-wal"));

  // The target's database was left by a killed program: its row is in its log.
  fs::path target = root / "target";
  make_database(target / "pell.db", "theirs", true);
  ASSERT_TRUE(fs::exists(target / "pell.db-wal"));
  ASSERT_EQ(rows_of(target / "pell.db"), "theirs;");
  // A reader that still holds the replaced file sees it whole: the copy is a
  // new file renamed into place, not the old one written over.
  fs::create_directories(root / "held");
  fs::create_hard_link(target / "pell.db", root / "held" / "pell.db");

  Answer replaced = change(target, "replace", source);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_FALSE(fs::exists(target / "pell.db-wal"));
  EXPECT_FALSE(fs::exists(target / "pell.db-shm"));
  EXPECT_EQ(entries(target), 1u);  // (a reader of the file below makes its own side files)
  EXPECT_EQ(rows_of(target / "pell.db"), "ours;");
  EXPECT_EQ(rows_of(root / "held" / "pell.db"), "theirs;");  // its log was written into it first

  // A log without its database (the file was deleted, its log stayed).
  fs::path orphan = root / "orphan";
  make_database(orphan / "pell.db", "gone", true);
  fs::remove(orphan / "pell.db");
  ASSERT_TRUE(change(orphan, std::nullopt, source).ok());
  EXPECT_EQ(entries(orphan), 1u);
  EXPECT_EQ(rows_of(orphan / "pell.db"), "ours;");

  // skip keeps the target's database with its own log.
  fs::path kept = root / "kept";
  make_database(kept / "pell.db", "theirs", true);
  ASSERT_TRUE(change(kept, "skip", source).ok());
  EXPECT_TRUE(fs::exists(kept / "pell.db-wal"));
  EXPECT_EQ(rows_of(kept / "pell.db"), "theirs;");
}

TEST_F(DataDirCommandTest, ChangeRefusesTheSameFolderHoweverWritten) {
  fs::create_directories(root / "sub");
  fs::create_symlink(old_dir, root / "link");
  fs::create_directories(root / "hard");
  fs::create_hard_link(old_dir / "pell.db", root / "hard" / "pell.db");
  const std::string same[] = {
      old_dir.string(),
      old_dir.string() + "/",
      old_dir.string() + "//",
      (root / "." / "old").string(),
      (root / "sub" / ".." / "old").string(),
      (root / "link").string(),
      (root / "link").string() + "/",
      (root / "hard").string(),
  };
  for (const auto& target : same) {
    for (std::optional<std::string> action : {std::optional<std::string>(), std::optional<std::string>("replace"),
                                              std::optional<std::string>("skip")}) {
      SCOPED_TRACE(target + " " + action.value_or("(none)"));
      Answer answer = change(target, action);
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), kSameFolderError);
    }
  }
  EXPECT_EQ(read_file(old_dir / "pell.db"), "database");
  EXPECT_EQ(read_file(old_dir / "sync_metadata.json"), "{\"version\":1}");
  EXPECT_EQ(entries(old_dir), 2u);
}

TEST_F(DataDirCommandTest, FailedChangesLeaveBothFoldersIntact) {
  // The target folder cannot be made: a file stands in its way.
  write_file(root / "plain-file", "x");
  Answer blocked = change(root / "plain-file" / "data");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Error creating directory: Not a directory");

  // The database cannot be read: the target's own database survives the
  // failed replacement, and the old folder is untouched.
  fs::path broken = root / "broken";
  fs::create_directories(broken / "pell.db");
  write_file(broken / "sync_metadata.json", "{\"version\":1}");
  fs::path target = root / "target";
  write_file(target / "pell.db", "theirs");
  Answer failed = change(target, "replace", broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Error copying file: Is a directory");
  EXPECT_EQ(read_file(target / "pell.db"), "theirs");
  EXPECT_EQ(entries(target), 1u);
  EXPECT_TRUE(fs::is_directory(broken / "pell.db"));
  EXPECT_EQ(entries(broken), 2u);

  // No database in the old folder at all.
  fs::path empty_old = root / "empty-old";
  fs::create_directories(empty_old);
  Answer missing = change(root / "elsewhere", std::nullopt, empty_old);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Error copying file: No such file or directory");
}

TEST_F(DataDirCommandTest, CleanRemovesTheDataFiles) {
  use_data_dir((root / "new").string());
  ::testing::internal::CaptureStdout();
  Answer cleaned = run("clean", {{"oldPath", old_dir.string()}});
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(cleaned.ok()) << cleaned.error();
  EXPECT_EQ(*cleaned, Json(nullptr));
  EXPECT_EQ(printed, "[DataDir] clean " + old_dir.string() + "\n");
  EXPECT_TRUE(fs::is_directory(old_dir));
  EXPECT_TRUE(fs::is_empty(old_dir));

  // pell.db already gone: a failure, and the metadata stays.
  write_file(old_dir / "sync_metadata.json", "{}");
  Answer gone = run("clean", {{"oldPath", old_dir.string()}});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "Error removing file: No such file or directory");
  EXPECT_TRUE(fs::exists(old_dir / "sync_metadata.json"));

  // Only the metadata missing: fine.
  fs::remove(old_dir / "sync_metadata.json");
  write_file(old_dir / "pell.db", "database");
  EXPECT_TRUE(run("clean", {{"oldPath", old_dir.string()}}).ok());
  EXPECT_FALSE(fs::exists(old_dir / "pell.db"));
}

TEST_F(DataDirCommandTest, CleanRefusesTheFolderInUse) {
  fs::create_symlink(old_dir, root / "link");
  for (const std::string& in_use : {old_dir.string(), old_dir.string() + "/", (root / "link").string()}) {
    use_data_dir(in_use);
    for (const std::string& cleaned : {old_dir.string(), old_dir.string() + "/./", (root / "link/").string()}) {
      SCOPED_TRACE(in_use + " / " + cleaned);
      Answer answer = run("clean", {{"oldPath", cleaned}});
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), kCleanInUseError);
    }
  }
  EXPECT_EQ(read_file(old_dir / "pell.db"), "database");
  EXPECT_TRUE(fs::exists(old_dir / "sync_metadata.json"));
}

TEST_F(DataDirCommandTest, ArgumentsAreCheckedFirst) {
  ::testing::internal::CaptureStdout();
  Answer missing = run("check", Json::object());
  Answer wrong = run("change", {{"oldPath", "a"}, {"newPath", "b"}, {"action", 3}});
  Answer no_old = run("clean", {{"newPath", "x"}});
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command check missing required key newPath");
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().find("invalid args `action` for command `change`"), std::string::npos);
  EXPECT_FALSE(no_old.ok());
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(call("data-dir", "move", Json::object()).ok());
}

TEST(SameFolder, Cases) {
  fs::path here = fs::current_path();
  EXPECT_TRUE(same_folder("", "."));
  EXPECT_TRUE(same_folder(here, "."));
  EXPECT_TRUE(same_folder("/no/such/dir", "/no/such/dir/"));
  EXPECT_TRUE(same_folder("/no/such/dir", "/no/./such/x/../dir"));
  EXPECT_FALSE(same_folder("/no/such/dir", "/no/such/dir2"));
  EXPECT_FALSE(same_folder("/no/such/dir", "/no/such"));
}

}  // namespace
}  // namespace pell
