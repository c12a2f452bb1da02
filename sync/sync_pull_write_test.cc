// A pull that meets a write: the page stores something while the server's
// database is on its way down (a slow link), or in the moment between the
// run's decision and the first byte. The download must not take the place of
// what was just stored: the run answers a conflict, pell.db keeps the write,
// and the local record stays as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sync/sync_test_support.h"

namespace pell {
namespace {
using namespace sync_testing;

constexpr const char* kUser = "dav-user";
constexpr const char* kPassword = "dav-pass";
constexpr int kBodyBytesPerSecond = 200'000;  // the seeded database takes about 3 s

Json options(const std::string& url, std::optional<std::string> force = std::nullopt) {
  Json o{{"protocol", "webdav"}, {"url", url}, {"username", kUser}, {"password", kPassword}};
  if (force) o["force"] = *force;
  return o;
}

size_t downloads_so_far(const FaultServer& server) {
  size_t n = 0;
  for (const auto& line : server.request_lines()) n += line == "GET /pell.db";
  return n;
}

std::string rows_of(Device& device, const std::string& query) {
  Answer rows = device.select(query);
  return rows.ok() ? rows.value().dump() : rows.error();
}

constexpr const char* kMarks = "SELECT id FROM todos WHERE id LIKE 'mark-%' ORDER BY id";

struct Case {
  const char* what;
  Json rule;               // for the second download of pell.db (the one under test)
  const char* write;       // the page's text, or null for no write
  int write_after_ms = 0;  // counted from the moment the server sees the request
  const char* kept = nullptr;           // a query that shows the write
  const char* kept_rows = nullptr;      // its rows once the write is kept
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class SyncPullWriteTest : public ::testing::TestWithParam<Case> {
 protected:
  harness::TempHome home_{"pull-write"};
};

TEST_P(SyncPullWriteTest, WriteDuringAPullIsKeptAndAnswersAConflict) {
  const Case& c = GetParam();
  fs::path root = home_.root();
  fs::create_directories(root / "server-log");
  Json rule = c.rule;
  rule["every"] = 2;  // the first download (device a's first pull) goes at full speed
  FaultServer server({{"GET /pell.db", rule}}, root / "server-log", root / "files");
  Device a(root, "a"), b(root, "b");

  // b fills the server; a takes it; b changes and pushes again: a, unchanged
  // since, decides to pull.
  ASSERT_TRUE(b.execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
                        "INSERT INTO todos (id, content, date) SELECT 'row' || x, hex(randomblob(1000)), 20260101 FROM n")
                  .ok());
  ASSERT_TRUE(b.execute("INSERT INTO todos (id, content, date) VALUES ('mark-1', 'first', 20260101)").ok());
  b.checkpoint();
  ASSERT_EQ(b.sync(options(server.url())).value(), "push");
  a.checkpoint();
  ASSERT_EQ(a.sync(options(server.url(), "pull")).value(), "pull");
  ASSERT_TRUE(b.execute("INSERT INTO todos (id, content, date) VALUES ('mark-2', 'second', 20260101)").ok());
  b.checkpoint();
  ASSERT_EQ(b.sync(options(server.url())).value(), "push");
  const std::string record_before = read_file(a.metadata());

  std::atomic<bool> run_ended{false};
  std::atomic<bool> written_before_the_end{false};
  size_t downloads_before = downloads_so_far(server);
  std::thread page([&] {
    if (!c.write) return;
    while (downloads_so_far(server) == downloads_before && !run_ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.write_after_ms));
    Answer stored = a.execute(c.write);
    EXPECT_TRUE(stored.ok()) << stored.error();
    written_before_the_end = !run_ended;
  });
  a.checkpoint();  // what the page does before a run
  RunResult run = run_captured(a, options(server.url()));
  run_ended = true;
  page.join();

  if (!c.write) {
    ASSERT_TRUE(run.answer.ok()) << run.answer.error() << run.out;
    EXPECT_EQ(run.answer.value(), "pull");
    EXPECT_EQ(rows_of(a, kMarks), R"([{"id":"mark-1"},{"id":"mark-2"}])");
    return;
  }
  ASSERT_TRUE(written_before_the_end) << "the write came too late to test anything\n" << run.out;
  // The write is in the database, nothing of the download is, and the local
  // record is the one from before.
  EXPECT_EQ(rows_of(a, c.kept), c.kept_rows);
  EXPECT_EQ(rows_of(a, kMarks), c.kept == std::string(kMarks) ? c.kept_rows : R"([{"id":"mark-1"}])");
  EXPECT_EQ(read_file(a.metadata()), record_before);

  ASSERT_TRUE(is_conflict(run.answer)) << (run.answer.ok() ? run.answer.value().dump() : run.answer.error()) << run.out;
  EXPECT_TRUE(run.has_line("[Sync] pull discarded: the database was written after the run decided")) << run.out;
  EXPECT_TRUE(run.has_line("[Sync] push conflict")) << run.out;
  EXPECT_FALSE(run.has_line("[Sync] pull succeed")) << run.out;
  Json conflict = Json::parse(run.answer.error());
  // The dialog shows the local file as it is now, written since the last sync.
  EXPECT_NE(conflict["data"]["local_metadata"]["md5"], conflict["data"]["local_sync_metadata"]["md5"]);
  for (const auto& entry : fs::directory_iterator(a.data_dir)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".pell-sync-", 0), std::string::npos) << entry.path();
  }
  // The next run meets the conflict again instead of skipping over it; the
  // user keeps the local version, and the server gets the write.
  a.checkpoint();
  EXPECT_TRUE(is_conflict(a.sync(options(server.url()))));
  a.checkpoint();
  ASSERT_EQ(a.sync(options(server.url(), "push")).value(), "push");
  b.checkpoint();
  ASSERT_EQ(b.sync(options(server.url(), "pull")).value(), "pull");
  EXPECT_EQ(rows_of(b, c.kept), c.kept_rows);
}

constexpr const char* kInsert = "INSERT INTO todos (id, content, date) VALUES ('mark-write', 'typed', 20260101)";
// The settings window's save: one transaction text.
constexpr const char* kSettingsSave =
    "BEGIN IMMEDIATE; DELETE FROM settings WHERE key LIKE 'x' || '%'; "
    "INSERT OR REPLACE INTO settings (key, value, updated_date) VALUES ('sync.interval', '300', 1); COMMIT";
constexpr const char* kInterval = "SELECT value FROM settings WHERE key = 'sync.interval'";
constexpr const char* kMarksWithWrite = R"([{"id":"mark-1"},{"id":"mark-write"}])";

INSTANTIATE_TEST_SUITE_P(
    Writes, SyncPullWriteTest,
    ::testing::Values(Case{"NoWrite", {{"rate", kBodyBytesPerSecond}}, nullptr},
                      Case{"InsertWhileTheBodyArrives", {{"rate", kBodyBytesPerSecond}}, kInsert, 1000, kMarks,
                           kMarksWithWrite},
                      Case{"SettingsSaveWhileTheBodyArrives", {{"rate", kBodyBytesPerSecond}}, kSettingsSave, 1000,
                           kInterval, R"([{"value":"300"}])"},
                      Case{"InsertBeforeTheFirstByte", {{"delay", 2.0}}, kInsert, 0, kMarks, kMarksWithWrite}),
    [](const auto& info) { return std::string(info.param.what); });

// A new computer with no to-do of its own takes the server's version without
// a question; a to-do typed while that version is on its way down is its own
// all the same, so the download does not replace it and the user is asked.
TEST(SyncNewComputerWrite, ToDoTypedDuringTheFirstPullIsKept) {
  harness::TempHome home("new-computer-write");
  fs::path root = home.root();
  fs::create_directories(root / "server-log");
  FaultServer server({{"GET /pell.db", {{"rate", kBodyBytesPerSecond}}}}, root / "server-log", root / "files");
  Device a(root, "a"), b(root, "b");
  ASSERT_TRUE(b.execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
                        "INSERT INTO todos (id, content, date) SELECT 'row' || x, hex(randomblob(1000)), 20260101 FROM n")
                  .ok());
  b.checkpoint();
  ASSERT_EQ(b.sync(options(server.url())).value(), "push");

  std::atomic<bool> run_ended{false};
  std::atomic<bool> written_before_the_end{false};
  std::thread page([&] {
    while (downloads_so_far(server) == 0 && !run_ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Answer stored = a.execute(kInsert);
    EXPECT_TRUE(stored.ok()) << stored.error();
    written_before_the_end = !run_ended;
  });
  a.checkpoint();
  RunResult run = run_captured(a, options(server.url()));
  run_ended = true;
  page.join();

  ASSERT_TRUE(written_before_the_end) << "the write came too late to test anything\n" << run.out;
  EXPECT_TRUE(run.has_line("[Sync] pull started")) << run.out;
  EXPECT_TRUE(is_conflict(run.answer)) << run.out;
  EXPECT_EQ(rows_of(a, "SELECT id FROM todos"), R"([{"id":"mark-write"}])");
  EXPECT_FALSE(fs::exists(a.metadata()));
}

}  // namespace
}  // namespace pell
