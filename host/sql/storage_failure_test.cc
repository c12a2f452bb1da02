// The kind of a failure to store: given where the failure arises (SQLite's
// code, the system's error number, a file gone from its folder), held to the
// table of cases the page's reader is checked against too, and read back out
// of the texts that reach the sync as text alone.
#include "host/sql/storage_failure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "host/core/json.h"
#include "host/sql/file_identity.h"
#include "host/sql/pool.h"
#include "host/sql/sqlite.h"

namespace pell {
namespace {

// The page's names of the kinds; a case without one is no storage failure.
const std::map<std::string, ErrorKind> kPageKinds = {
    {"disk-full", ErrorKind::DiskFull},
    {"in-use", ErrorKind::Busy},
    {"read-only", ErrorKind::ReadOnly},
    {"gone", ErrorKind::Gone},
};

Json shared_cases() {
  std::ifstream in(PELL_STORAGE_FAILURE_CASES);
  return Json::parse(in, nullptr, false)["cases"];
}

// The failure as the host makes it, for a case that says how.
std::optional<Error> made(const Json& c) {
  if (c.contains("sqlite")) return database_error(c["sqlite"][0].get<int>(), c["sqlite"][1].get<std::string>());
  if (c.contains("gone")) {
    const std::filesystem::path folder = c["gone"].get<std::string>();
    Status gone = check_still_at_path(folder / "pell.db", FileIdentity{});
    if (!gone.ok()) return std::move(gone).take_error();
  }
  return std::nullopt;
}

TEST(StorageFailure, TheHostGivesTheKindsOfTheSharedTable) {
  Json cases = shared_cases();
  ASSERT_TRUE(cases.is_array() && !cases.empty()) << PELL_STORAGE_FAILURE_CASES;
  for (const Json& c : cases) {
    const std::string text = c["text"].get<std::string>();
    SCOPED_TRACE(text);
    const bool storage = !c["kind"].is_null();
    const ErrorKind wanted = storage ? kPageKinds.at(c["kind"].get<std::string>()) : ErrorKind::Other;
    if (auto error = made(c)) {
      EXPECT_EQ(error->message, text);
      if (storage) {
        EXPECT_EQ(error->kind, wanted);
      }
      EXPECT_EQ(storage_failure_message(error->kind).empty(), !storage);
    }
    ErrorKind read = failure_kind_of_text(text);
    if (storage) {
      EXPECT_EQ(read, wanted);
    }
    EXPECT_EQ(storage_failure_message(read).empty(), !storage);
  }
}

TEST(StorageFailure, KindsOfTheFileItself) {
  EXPECT_EQ(database_error(26, "file is not a database").kind, ErrorKind::NotADatabase);
  EXPECT_EQ(database_error(11, "database disk image is malformed").kind, ErrorKind::Damaged);
  EXPECT_EQ(database_error(779, "database disk image is malformed").kind, ErrorKind::Damaged);  // CORRUPT_INDEX
  EXPECT_EQ(database_error(14, "unable to open database file").kind, ErrorKind::Other);
}

// What the sync's file steps give: the system's texts.
TEST(StorageFailure, SystemErrors) {
  const std::pair<int, ErrorKind> cases[] = {
      {ENOSPC, ErrorKind::DiskFull}, {EDQUOT, ErrorKind::DiskFull}, {EROFS, ErrorKind::ReadOnly},
      {EACCES, ErrorKind::Other},    {EIO, ErrorKind::Other},
  };
  for (const auto& [error_number, kind] : cases) {
    EXPECT_EQ(failure_kind_of_errno(error_number), kind) << std::strerror(error_number);
    EXPECT_EQ(failure_kind_of_text(std::string("md5 error: ") + std::strerror(error_number)), kind);
  }
  // A message that happens to read like another kind does not count: the code does.
  EXPECT_EQ(failure_kind_of_text(database_error_text(1, "near \"No space left on device\": syntax error")),
            ErrorKind::Other);
  EXPECT_EQ(failure_kind_of_text(""), ErrorKind::Other);
}

TEST(StorageFailureMessage, IsChineseForEachKind) {
  EXPECT_EQ(storage_failure_message(ErrorKind::DiskFull), "数据文件夹所在的磁盘已满");
  EXPECT_EQ(storage_failure_message(ErrorKind::Busy), "数据库正被其他程序占用");
  EXPECT_EQ(storage_failure_message(ErrorKind::ReadOnly), "数据文件夹是只读的");
  EXPECT_EQ(storage_failure_message(ErrorKind::Gone), "数据文件夹已不存在");
  EXPECT_EQ(storage_failure_message(ErrorKind::Other), "");
}

}  // namespace
}  // namespace pell
