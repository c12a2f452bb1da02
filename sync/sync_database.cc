#include "sync/sync_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "host/core/app.h"
#include "host/core/regular_file.h"
#include "host/datadir/data_dir.h"
#include "host/sql/query.h"
#include "host/sql/sql_service.h"
#include "host/sql/sqlite.h"
#include "host/sql/storage_failure.h"
#include "sync/hash_follower.h"
#include "sync/sync_console.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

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

// Copies all of `from` into `to` from their current offsets, in the kernel
// where the file system allows it, telling `progress` as it goes. The bytes
// copied; the error text is the system's.
Result<uint64_t> copy_content(int from, int to, WriteProgress& progress) {
  constexpr size_t kStep = size_t{8} << 20;  // small enough for the hash to follow closely
  uint64_t total = 0;
  bool in_kernel = true;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n;
    if (in_kernel) {
      n = ::copy_file_range(from, nullptr, to, nullptr, kStep, 0);
      if (n < 0 && total == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        in_kernel = false;  // the failed call copied nothing; go on in user space
        buffer.resize(kFilePieceSize);
        continue;
      }
    } else {
      n = ::read(from, buffer.data(), buffer.size());
      for (ssize_t done = 0; n > 0 && done < n;) {
        ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return make_error(system_error());
        done += w;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_error());
    if (n == 0) return total;
    total += static_cast<uint64_t>(n);
    progress.advance(total);
  }
}

// Copies the database file into `to`: its facts, or the snapshot's failure.
struct Copied {
  uint64_t size = 0;
  uint64_t modified = 0;
  std::optional<SnapshotFailure> failure;
};

Copied copy_database(const fs::path& from, int to, WriteProgress& progress) {
  // A FIFO or a device at the name is refused, never waited on.
  auto file = open_regular_file(from, LinkRule::Follow);
  if (!file) return {0, 0, SnapshotFailure{"md5 error: " + file.error(), "计算MD5失败"}};
  int fd = file->get();
  struct stat facts;
  if (::fstat(fd, &facts) != 0) {
    return {0, 0, SnapshotFailure{"read local file metadata error: " + system_error(), "读取本地文件失败"}};
  }
  if (facts.st_mtim.tv_sec < 0) {
    return {0, 0,
            SnapshotFailure{"read local file metadata error: the last-write time lies before 1970", "读取本地文件失败"}};
  }
  auto size = copy_content(fd, to, progress);
  if (!size) return {0, 0, SnapshotFailure{"md5 error: " + size.error(), "计算MD5失败"}};
  return {*size, static_cast<uint64_t>(facts.st_mtim.tv_sec), std::nullopt};
}

Status check_failed(const std::string& why, const char* message) {
  sync_log("pull check error: " + why);
  return make_error(message);
}

}  // namespace

SnapshotOutcome take_database_snapshot(App& app, const fs::path& database) {
  auto temp = TempFile::create_in_data_dir(database.parent_path(), "push");
  if (!temp) return {std::nullopt, {"new temp file error: " + temp.error(), temp.error()}};
  int copy_fd = (*temp)->fd();

  // The copy is short and held under the lock; the digest, the long part,
  // follows it on a thread of its own and goes on after the lock is released.
  WriteProgress progress;
  Result<std::pair<uint64_t, std::string>> hashed = make_error("not hashed");
  std::thread hasher([&] { hashed = hash_following(copy_fd, progress); });
  Copied copied;
  std::optional<uint64_t> writes_seen;
  auto sql = service_holding(app, database);
  auto copy = [&](const fs::path& file) -> Status {
    if (sql) writes_seen = sql->committed_writes(kDatabaseUrl);  // held still: exactly the copied state
    copied = copy_database(file, copy_fd, progress);
    progress.finish();
    return {};
  };
  Status held;
  if (sql) {
    held = sql->read_database_file(kDatabaseUrl, copy);
  } else {
    held = copy(database);
  }
  progress.finish();  // also when the service failed before the copy began
  hasher.join();

  if (!held) return {std::nullopt, {"md5 error: " + held.error(), "计算MD5失败"}};
  if (copied.failure) return {std::nullopt, *copied.failure};
  if (!hashed) return {std::nullopt, {"md5 error: " + hashed.error(), "计算MD5失败"}};
  if (hashed->first != copied.size) {
    return {std::nullopt, {"md5 error: the copy changed while it was hashed", "计算MD5失败"}};
  }
  DatabaseSnapshot snapshot;
  snapshot.size = copied.size;
  snapshot.md5 = hashed->second;
  snapshot.modified = copied.modified;
  snapshot.writes_seen = writes_seen;
  snapshot.file = std::move(*temp);
  return {std::move(snapshot), {}};
}

bool snapshot_holds_todos(const DatabaseSnapshot& snapshot) {
  auto db = SqliteDb::open_immutable(snapshot.file->path());
  if (!db) return true;
  auto rows = select_query(**db,
                           "SELECT EXISTS (SELECT 1 FROM todos) OR EXISTS (SELECT 1 FROM todo_repeat_items) "
                           "OR EXISTS (SELECT 1 FROM draft_todos) AS held",
                           {});
  if (!rows || rows->size() != 1) return true;
  return (*rows)[0].value("held", 1) != 0;
}

std::string naming_full_disk(const std::string& cause, std::string message) {
  if (failure_kind_of_text(cause) != ErrorKind::DiskFull) return message;
  return storage_failure_message(ErrorKind::DiskFull) + "，请释放磁盘空间后再同步";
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

Result<Installed> install_database(App& app, DownloadedFile& download, const fs::path& database,
                                   std::optional<uint64_t> writes_seen) {
  auto move_into_place = [&](const fs::path& target) { return download.file->move_onto(target); };
  if (auto sql = service_holding(app, database)) {
    // Opened on this file only after the decision: what it wrote is unknown.
    if (!writes_seen) return Installed::WrittenSince;
    auto replaced = sql->replace_database_file_unless_written(kDatabaseUrl, *writes_seen, move_into_place);
    if (!replaced) return std::move(replaced).take_error();
    return *replaced ? Installed::Replaced : Installed::WrittenSince;
  }
  // Nobody has the file open; a log left beside it would be read as the new file's.
  std::error_code ignored;
  fs::remove(fs::path(database.string() + "-wal"), ignored);
  fs::remove(fs::path(database.string() + "-shm"), ignored);
  if (Status moved = move_into_place(database); !moved) return make_error(moved.error());
  return Installed::Replaced;
}

}  // namespace pell
