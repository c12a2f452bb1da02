// The kind of a failure to store, read from the texts that SQLite, the pool
// and the system give, and the user's message for each kind.
#include "host/sql/storage_failure.h"

#include <gtest/gtest.h>

#include "host/sql/file_identity.h"
#include "host/sql/pool.h"
#include "host/sql/sqlite.h"

namespace pell {
namespace {

struct FailureCase {
  std::string text;
  StorageFailure kind;
};

class StorageFailureOf : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StorageFailureOf, ReadsTheKind) { EXPECT_EQ(storage_failure_of(GetParam().text), GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(
    Texts, StorageFailureOf,
    ::testing::Values(
        FailureCase{database_error_text(13, "database or disk is full"), StorageFailure::DiskFull},
        FailureCase{database_error_text(5, "database is locked"), StorageFailure::InUse},
        FailureCase{database_error_text(517, "database is locked"), StorageFailure::InUse},  // BUSY_SNAPSHOT
        FailureCase{database_error_text(6, "database table is locked"), StorageFailure::InUse},
        FailureCase{database_error_text(8, "attempt to write a readonly database"), StorageFailure::ReadOnly},
        FailureCase{database_error_text(1032, "attempt to write a readonly database"), StorageFailure::ReadOnly},
        FailureCase{database_error_text(19, "CHECK constraint failed: completed"), StorageFailure::Other},
        FailureCase{database_error_text(1, "no such table: items"), StorageFailure::Other},
        // A message that happens to read like another kind does not count: the code does.
        FailureCase{database_error_text(1, "near \"No space left on device\": syntax error"), StorageFailure::Other},
        FailureCase{kPoolTimedOut, StorageFailure::InUse},
        FailureCase{kPoolClosed, StorageFailure::Other},
        FailureCase{database_gone_text("/media/usb/pell"), StorageFailure::Gone},
        FailureCase{"md5 error: No space left on device", StorageFailure::DiskFull},
        FailureCase{"Error copying file: Read-only file system", StorageFailure::ReadOnly},
        FailureCase{"Error copying file: Disk quota exceeded", StorageFailure::DiskFull},
        FailureCase{"database sqlite:pell.db not loaded", StorageFailure::Other},
        FailureCase{"", StorageFailure::Other}));

TEST(StorageFailureMessage, IsChineseForEachKind) {
  EXPECT_EQ(storage_failure_message(StorageFailure::DiskFull), "数据文件夹所在的磁盘已满");
  EXPECT_EQ(storage_failure_message(StorageFailure::InUse), "数据库正被其他程序占用");
  EXPECT_EQ(storage_failure_message(StorageFailure::ReadOnly), "数据文件夹是只读的");
  EXPECT_EQ(storage_failure_message(StorageFailure::Gone), "数据文件夹已不存在");
  EXPECT_EQ(storage_failure_message(StorageFailure::Other), "");
}

}  // namespace
}  // namespace pell
