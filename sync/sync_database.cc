#include "sync/sync_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/core/app.h"
#include "host/sql/query.h"
#include "host/sql/sql_service.h"
#include "host/sql/sqlite.h"
#include "sync/sync_console.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

constexpr char kDatabaseUrl[] = "sqlite:pell.db";

std::string system_error() { return std::strerror(errno); }

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

// The SQL service when it has `database` open; null otherwise (no service, or
// a database still open in a former data directory, which is not this file).
std::shared_ptr<SqlService> service_holding(App& app, const fs::path& database) {
  auto sql = app.state<SqlService>();
  if (!sql) return nullptr;
  auto open_file = sql->database_file(kDatabaseUrl);
  if (!open_file || !same_file(*open_file, database)) return nullptr;
  return sql;
}

// Copies `from` into `to`, hashing exactly the bytes written.
SnapshotOutcome copy_hashing(const fs::path& from, std::unique_ptr<TempFile> to) {
  int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {std::nullopt, {"md5 error: " + system_error(), "计算MD5失败"}};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint for read-ahead; failure changes nothing

  struct stat facts;
  if (::fstat(fd, &facts) != 0) {
    return {std::nullopt, {"read local file metadata error: " + system_error(), "读取本地文件失败"}};
  }
  if (facts.st_mtim.tv_sec < 0) {
    return {std::nullopt, {"read local file metadata error: the last-write time lies before 1970", "读取本地文件失败"}};
  }
  DatabaseSnapshot snapshot;
  snapshot.modified = static_cast<uint64_t>(facts.st_mtim.tv_sec);
  Md5 md5;
  std::vector<char> piece(kFilePieceSize);
  for (;;) {
    ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {std::nullopt, {"md5 error: " + system_error(), "计算MD5失败"}};
    if (n == 0) break;
    md5.update(piece.data(), static_cast<size_t>(n));
    if (Status written = to->write({piece.data(), static_cast<size_t>(n)}); !written) {
      return {std::nullopt, {"new temp file error: " + written.error(), written.error()}};
    }
    snapshot.size += static_cast<uint64_t>(n);
  }
  snapshot.md5 = md5.hex_digest();
  snapshot.file = std::move(to);
  return {std::move(snapshot), {}};
}

Status check_failed(const std::string& why, const char* message) {
  sync_log("pull check error: " + why);
  return make_error(message);
}

}  // namespace

SnapshotOutcome take_database_snapshot(App& app, const fs::path& database) {
  auto temp = TempFile::create_in_data_dir(database.parent_path(), "push");
  if (!temp) return {std::nullopt, {"new temp file error: " + temp.error(), temp.error()}};
  auto sql = service_holding(app, database);
  if (!sql) return copy_hashing(database, std::move(*temp));

  SnapshotOutcome outcome;
  Status held = sql->read_database_file(kDatabaseUrl, [&](const fs::path& file) -> Status {
    outcome = copy_hashing(file, std::move(*temp));
    return {};
  });
  if (!held) return {std::nullopt, {"md5 error: " + held.error(), "计算MD5失败"}};
  return outcome;
}

Status check_downloaded_database(const DownloadedFile& download, const SyncMetadata& record) {
  if (download.size != record.size) {
    return check_failed(std::to_string(download.size) + " bytes arrived, the record says " +
                            std::to_string(record.size),
                        "下载的数据库文件大小与同步记录不符");
  }
  if (download.md5 != record.md5) {
    return check_failed("the file's md5 is " + download.md5 + ", the record says " + record.md5,
                        "下载的数据库文件MD5与同步记录不符");
  }
  auto db = SqliteDb::open_immutable(download.file->path());
  if (!db) return check_failed(db.error(), "下载的数据库文件已损坏");
  auto rows = select_query(**db, "PRAGMA quick_check", {});
  if (!rows) return check_failed(rows.error(), "下载的数据库文件已损坏");
  if (rows->size() != 1 || (*rows)[0].value("quick_check", Json()) != "ok") {
    return check_failed("quick_check: " + rows->dump(), "下载的数据库文件已损坏");
  }
  return {};
}

Status install_database(App& app, DownloadedFile& download, const fs::path& database) {
  auto move_into_place = [&](const fs::path& target) { return download.file->move_onto(target); };
  if (auto sql = service_holding(app, database)) return sql->replace_database_file(kDatabaseUrl, move_into_place);
  // Nobody has the file open; a log left beside it would be read as the new file's.
  std::error_code ignored;
  fs::remove(fs::path(database.string() + "-wal"), ignored);
  fs::remove(fs::path(database.string() + "-shm"), ignored);
  return move_into_place(database);
}

}  // namespace pell
