/*
 * Sorts storage failures into ErrorKind values from three sources: a SQLite result code, a system
 * error number, or a failure text that has lost its kind. The text reader looks for its markers in
 * a fixed order: the gone prefix, then the database error prefix followed by a decimal code, then
 * the pool's time-out text, then the system's texts. storage_failure_message gives a Chinese
 * message only for the four kinds the user can act on.
 */
#include "storage_failure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/sql/file_identity.h"
#include "host/sql/pool.h"
#include "host/sql/sqlite.h"

namespace pell {

namespace {

// SQLite's primary result codes.
constexpr int kBusy = 5, kLocked = 6, kReadOnly = 8, kCorrupt = 11, kFull = 13, kNotADatabase = 26;

}  // namespace

ErrorKind failure_kind_of_sqlite_code(int extended_code) {
  // Only the low byte counts, so an extended code falls under its primary code: 779 & 0xff is 11,
  // which gives Damaged.
  switch (extended_code & 0xff) {
    case kFull: return ErrorKind::DiskFull;
    case kBusy:
    case kLocked: return ErrorKind::Busy;
    case kReadOnly: return ErrorKind::ReadOnly;
    case kCorrupt: return ErrorKind::Damaged;
    case kNotADatabase: return ErrorKind::NotADatabase;
    default: return ErrorKind::Other;
  }
}

ErrorKind failure_kind_of_errno(int error_number) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT: return ErrorKind::DiskFull;
    case EROFS: return ErrorKind::ReadOnly;
    default: return ErrorKind::Other;
  }
}

ErrorKind failure_kind_of_text(const std::string& text) {
  if (text.find(kDatabaseGonePrefix) != std::string::npos) return ErrorKind::Gone;
  const std::string_view code_prefix = kDatabaseErrorPrefix;
  size_t code_at = text.find(code_prefix);
  // The code is read before any system text is searched for, so a database message that merely
  // quotes "No space left on device" is still judged by its code. A prefix with no digits after it
  // falls through to the later checks.
  if (code_at != std::string::npos) {
    const char* digits = text.c_str() + code_at + code_prefix.size();
    char* end = nullptr;
    long code = std::strtol(digits, &end, 10);
    if (end != digits) return failure_kind_of_sqlite_code(static_cast<int>(code));
  }
  if (text.find(kPoolTimedOut) != std::string::npos) return ErrorKind::Busy;
  // Only these three error numbers are searched for, each by the platform's own strerror text.
  for (int error_number : {ENOSPC, EDQUOT, EROFS}) {
    if (text.find(std::strerror(error_number)) != std::string::npos) return failure_kind_of_errno(error_number);
  }
  return ErrorKind::Other;
}

std::string storage_failure_message(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::DiskFull: return "数据文件夹所在的磁盘已满";
    case ErrorKind::Busy: return "数据库正被其他程序占用";
    case ErrorKind::ReadOnly: return "数据文件夹是只读的";
    case ErrorKind::Gone: return "数据文件夹已不存在";
    // NotADatabase, Damaged and Other get no message.
    default: return {};
  }
}

}  // namespace pell
