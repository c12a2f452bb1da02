// Two devices against one real server folder (rclone; Apache mod_dav with
// locks and ETags, without locks, without ETags): a record that does not
// describe the server's pell.db, a pell.db without its record, a lock left
// behind by a device that died. The run meets the conflict or an error of its
// own, and nothing changes without a choice. (Pushes that overlap need
// devices in processes of their own: see the kill test.)
#include <gtest/gtest.h>

#include "sync/md5.h"
#include "sync/sync_folder_lock.h"
#include "sync/sync_metadata.h"
#include "sync/sync_options.h"
#include "sync/sync_test_support.h"
#include "sync/sync_transfer.h"
#include "sync/webdav_client.h"

namespace pell {
namespace {
using namespace sync_testing;

class SyncGuardTest : public ::testing::TestWithParam<DavServerKind> {
 protected:
  SyncGuardTest() : root_(home_.root()), server_(GetParam(), home_.root() / "server") {}

  std::unique_ptr<Device> device(const std::string& name) { return std::make_unique<Device>(root_, name); }
  // a pushed, b pulled: both in step with the server.
  std::pair<std::unique_ptr<Device>, std::unique_ptr<Device>> devices_in_step() {
    auto a = device("a");
    auto b = device("b");
    add_todo(*a, "a-0", "first");
    EXPECT_EQ(answer_text(a->sync(server_.options())), "push");
    EXPECT_EQ(answer_text(b->sync(server_.options("pull"))), "pull");
    return {std::move(a), std::move(b)};
  }
  // What the server folder holds now.
  struct Folder {
    std::string database;
    std::string record;
  };
  Folder folder() const {
    Folder f;
    if (fs::exists(server_.root() / "pell.db")) f.database = read_file(server_.root() / "pell.db");
    if (fs::exists(server_.root() / "sync_metadata.json")) f.record = read_file(server_.root() / "sync_metadata.json");
    return f;
  }
  // The server's record describes its pell.db.
  void expect_folder_agrees() const {
    auto record = parse_sync_metadata(read_file(server_.root() / "sync_metadata.json"));
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->md5, *md5_file_hex(server_.root() / "pell.db"));
    EXPECT_EQ(record->size, fs::file_size(server_.root() / "pell.db"));
  }
  harness::TempHome home_{"guard"};
  fs::path root_;
  RealDavServer server_;
};

// The record restored alone from a backup: it describes an older pell.db than
// the one beside it. A device in step with that old record must not push
// over the newer file.
TEST_P(SyncGuardTest, RecordThatDoesNotDescribeTheServersFileIsAConflict) {
  auto [a, b] = devices_in_step();
  const std::string old_record = read_file(server_.root() / "sync_metadata.json");
  // A change that makes the file longer, so that even a server without ETags shows it.
  ASSERT_TRUE(a->execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 40) "
                         "INSERT INTO todos (id, content, date) SELECT 'a-' || x, hex(randomblob(500)), 1 FROM n")
                  .ok());
  a->checkpoint();
  ASSERT_EQ(answer_text(a->sync(server_.options())), "push");
  write_file(server_.root() / "sync_metadata.json", old_record);
  const Folder before = folder();

  add_todo(*b, "b-1", "b's edit");
  RunResult run = run_captured(*b, server_.options());
  ASSERT_FALSE(run.answer.ok()) << run.out;
  EXPECT_EQ(run.answer.error().rfind("{\"kind\":\"SYNC_CONFLICT\"", 0), 0u) << run.answer.error();
  EXPECT_TRUE(run.has_line("[Sync] push conflict")) << run.out;
  EXPECT_EQ(folder().database, before.database);
  EXPECT_EQ(folder().record, before.record);
}

// The server holds pell.db but its record is gone: not an empty server.
TEST_P(SyncGuardTest, DatabaseWithoutItsRecordIsAConflictNotAnEmptyServer) {
  auto a = device("a");
  add_todo(*a, "a-1", "a's data");
  ASSERT_EQ(answer_text(a->sync(server_.options())), "push");
  fs::remove(server_.root() / "sync_metadata.json");
  const Folder before = folder();

  auto b = device("b");
  add_todo(*b, "b-1", "b's older data");
  RunResult run = run_captured(*b, server_.options());
  ASSERT_FALSE(run.answer.ok()) << run.out;
  EXPECT_EQ(run.answer.error().rfind("{\"kind\":\"SYNC_CONFLICT\"", 0), 0u) << run.answer.error();
  EXPECT_EQ(folder().database, before.database);
  EXPECT_FALSE(fs::exists(server_.root() / "sync_metadata.json"));
  // The user's choice settles it.
  EXPECT_EQ(answer_text(b->sync(server_.options("push"))), "push");
  expect_folder_agrees();
}

// The servers with locks.
class SyncLockTest : public SyncGuardTest {};

// A device died holding the folder's lock. While the lock lasts, a run waits a
// moment and then says that the folder is busy, changing nothing; once it has
// expired, the next run pushes.
TEST_P(SyncLockTest, LockLeftByADeadDeviceHoldsOffRunsUntilItExpires) {
  auto [a, b] = devices_in_step();
  add_todo(*b, "b-1", "b's edit");
  const Folder before = folder();
  auto client = sync_client_from_options(server_.options().get<SyncOptions>());
  ASSERT_TRUE(client.ok()) << client.error();
  std::string long_lock;
  ASSERT_FALSE((*client)->lock_folder("a dead device", 3600, &long_lock));
  ASSERT_FALSE(long_lock.empty());

  RunResult busy = run_captured(*b, server_.options());
  ASSERT_FALSE(busy.answer.ok()) << busy.out;
  // The holder as the server lists it; rclone lists no locks.
  const std::string holder = GetParam() == DavServerKind::Rclone ? "未知" : "a dead device";
  EXPECT_EQ(busy.answer.error().rfind(std::string(kFolderBusyStart) + "（锁的持有者：" + holder + "，自 ", 0), 0u)
      << busy.answer.error();
  EXPECT_EQ(folder().database, before.database);
  EXPECT_EQ(folder().record, before.record);
  ASSERT_FALSE((*client)->unlock_folder(long_lock));

  // A lock that expires within the run's patience: the run waits it out.
  std::string short_lock;
  ASSERT_FALSE((*client)->lock_folder("a dead device", 2, &short_lock));
  ASSERT_FALSE(short_lock.empty());
  RunResult after = run_captured(*b, server_.options());
  ASSERT_TRUE(after.answer.ok()) << after.answer.error() << after.out;
  EXPECT_EQ(after.answer.value(), "push");
  expect_folder_agrees();
  EXPECT_EQ(answer_text(a->sync(server_.options())), "pull");
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncGuardTest,
                         ::testing::Values(DavServerKind::Rclone, DavServerKind::Apache, DavServerKind::ApacheWithoutLocks,
                                           DavServerKind::ApacheWithoutETags),
                         dav_server_kind_name);
INSTANTIATE_TEST_SUITE_P(Servers, SyncLockTest, ::testing::Values(DavServerKind::Rclone, DavServerKind::Apache),
                         dav_server_kind_name);

}  // namespace
}  // namespace pell
