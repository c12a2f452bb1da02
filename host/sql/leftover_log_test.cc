// A write-ahead log left by a program killed before it closed the database:
// moved into the file at the next open, with the file's modification time the
// time of its last change.
#include "host/sql/leftover_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/sql/query.h"
#include "host/sql/sqlite.h"
#include "host/testing/test_host.h"

namespace pell {
namespace {
namespace fs = std::filesystem;

constexpr time_t kFileTime = 1'700'000'000;  // the file's last write, long ago
constexpr time_t kLogTime = 1'700'000'600;   // the log's last commit, ten minutes later

void set_time(const fs::path& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}
time_t time_of(const fs::path& path) {
  struct stat facts {};
  EXPECT_EQ(::stat(path.c_str(), &facts), 0) << path;
  return facts.st_mtim.tv_sec;
}

void run(SqliteDb& db, const std::string& sql) { ASSERT_TRUE(db.exec(sql).ok()) << sql; }

// A program that commits `value` (and flushes its log into the file when
// asked) and is killed before it closes the database.
void commit_and_die(const fs::path& file, const std::string& value, bool flushed) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto db = SqliteDb::open(file, false, 0);
    if (!db || !(*db)->exec("INSERT INTO t VALUES ('" + value + "')").ok()) ::_exit(1);
    if (flushed && !(*db)->exec("PRAGMA wal_checkpoint(FULL)").ok()) ::_exit(1);
    ::_exit(0);  // no close: the log stays
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::vector<std::string> values_in(const fs::path& file) {
  auto db = SqliteDb::open(file, false, 0);
  EXPECT_TRUE(db.ok());
  auto rows = select_query(**db, "SELECT v FROM t ORDER BY v", {});
  EXPECT_TRUE(rows.ok());
  std::vector<std::string> out;
  for (const Json& row : *rows) out.push_back(row.value("v", ""));
  return out;
}

struct LeftoverCase {
  const char* name;
  bool log_left;  // killed with its log beside the file
  bool flushed;   // the log's pages had reached the file before the kill
  time_t expected_time;
};

class LeftoverLogTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverLogTest, MovesTheLogInAndKeepsTheTimeOfTheLastChange) {
  const LeftoverCase& c = GetParam();
  fs::path dir = harness::fresh_temp_dir("leftover-log");
  fs::path file = dir / "pell.db";
  {
    auto db = SqliteDb::open(file, true, 0);
    ASSERT_TRUE(db.ok());
    run(**db, "PRAGMA journal_mode = WAL");
    run(**db, "CREATE TABLE t (v TEXT)");
  }
  std::vector<std::string> expected_values;
  if (c.log_left) {
    commit_and_die(file, "typed", c.flushed);
    expected_values = {"typed"};
    ASSERT_GT(fs::file_size(dir / "pell.db-wal"), 0u);
    set_time(dir / "pell.db-wal", kLogTime);
  }
  set_time(file, kFileTime);

  ASSERT_TRUE(settle_leftover_log(file, std::chrono::milliseconds(5000)).ok());
  EXPECT_EQ(time_of(file), c.expected_time);
  EXPECT_TRUE(!fs::exists(dir / "pell.db-wal") || fs::file_size(dir / "pell.db-wal") == 0);
  // Opening and reading again writes nothing more.
  EXPECT_EQ(values_in(file), expected_values);
  EXPECT_EQ(time_of(file), c.expected_time);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverLogTest,
    ::testing::Values(LeftoverCase{"NoLog", false, false, kFileTime},
                      LeftoverCase{"LogOfPagesTheFileHolds", true, true, kFileTime},
                      LeftoverCase{"LogWithACommitTheFileLacks", true, false, kLogTime}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pell
