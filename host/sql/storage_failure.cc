#include "storage_failure.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/sql/pool.h"

namespace pell {

namespace {

constexpr std::string_view kCodePrefix = "error returned from database: (code: ";
constexpr std::string_view kGoneMarker = "the database file is gone from its folder: ";

// SQLite's primary result codes (the low byte of an extended code).
constexpr int kBusy = 5, kLocked = 6, kReadOnly = 8, kFull = 13;

StorageFailure of_code(int extended) {
  switch (extended & 0xff) {
    case kFull: return StorageFailure::DiskFull;
    case kBusy:
    case kLocked: return StorageFailure::InUse;
    case kReadOnly: return StorageFailure::ReadOnly;
    default: return StorageFailure::Other;
  }
}

bool mentions(const std::string& text, int error_number) {
  return text.find(std::strerror(error_number)) != std::string::npos;
}

}  // namespace

StorageFailure storage_failure_of(const std::string& text) {
  if (text.find(kGoneMarker) != std::string::npos) return StorageFailure::Gone;
  size_t code_at = text.find(kCodePrefix);
  if (code_at != std::string::npos) {
    const char* digits = text.c_str() + code_at + kCodePrefix.size();
    char* end = nullptr;
    long code = std::strtol(digits, &end, 10);
    if (end != digits) return of_code(static_cast<int>(code));
  }
  if (text.find(kPoolTimedOut) != std::string::npos) return StorageFailure::InUse;
  if (mentions(text, ENOSPC) || mentions(text, EDQUOT)) return StorageFailure::DiskFull;
  if (mentions(text, EROFS)) return StorageFailure::ReadOnly;
  return StorageFailure::Other;
}

std::string storage_failure_message(StorageFailure kind) {
  switch (kind) {
    case StorageFailure::DiskFull: return "数据文件夹所在的磁盘已满";
    case StorageFailure::InUse: return "数据库正被其他程序占用";
    case StorageFailure::ReadOnly: return "数据文件夹是只读的";
    case StorageFailure::Gone: return "数据文件夹已不存在";
    case StorageFailure::Other: break;
  }
  return {};
}

}  // namespace pell
