#include "sync/sync_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "host/core/app.h"
#include "host/datadir/data_dir.h"
#include "host/sql/sql_service.h"
#include "sync/sync_console.h"
#include "sync/sync_transfer.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

constexpr char kDatabaseUrl[] = "sqlite:pell.db";
// A server record with a higher version counts as newer than the unchanged
// local file when it was pushed at most this long before the file's last write.
constexpr uint64_t kNewerSlackSeconds = 60;

// Guards a whole run: the two local files belong to one run at a time.
std::mutex& run_mutex() {
  static std::mutex mu;
  return mu;
}

// A password typed into the address itself ("https://user:secret@host/") is
// shown as "***", like the password option is never shown.
std::string without_url_password(const std::string& url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return url;
  size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

// The options as "{"key": "value", ...}" in escaped form, without the password.
std::string printable_options(const SyncOptions& options) {
  std::string out = "{";
  for (const auto& [key, value] : options) {
    if (key == "password") continue;
    if (out.size() > 1) out += ", ";
    out +=
        escaped_path(fs::path(key)) + ": " + escaped_path(fs::path(key == "url" ? without_url_password(value) : value));
  }
  return out + "}";
}

struct FileFacts {
  uint64_t size = 0;
  uint64_t modified = 0;  // whole seconds since 1970
};

// The length and last-write time of `path`; logs and answers "读取本地文件失败".
Result<FileFacts> read_file_facts(const fs::path& path) {
  struct stat facts;
  if (::stat(path.c_str(), &facts) != 0) {
    sync_log(std::string("read local file metadata error: ") + std::strerror(errno));
    return make_error("读取本地文件失败");
  }
  if (facts.st_mtim.tv_sec < 0) {
    sync_log("read local file metadata error: the last-write time lies before 1970");
    return make_error("读取本地文件失败");
  }
  return FileFacts{static_cast<uint64_t>(facts.st_size), static_cast<uint64_t>(facts.st_mtim.tv_sec)};
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

// Writing pell.db under open connections would corrupt it (their caches and the
// old write-ahead log describe the old file), so when the SQL service holds the
// database, the service closes the pool around the write and drops the stale
// -wal and -shm files.
FileReplacer database_replacer(App& app, const fs::path& database) {
  auto sql = app.state<SqlService>();
  if (!sql) return nullptr;
  auto open_file = sql->database_file(kDatabaseUrl);
  // A database still open in a former data directory does not hold this file.
  if (open_file && !same_file(*open_file, database)) return nullptr;
  return [sql](const InPlaceWriter& write) { return sql->replace_database_file(kDatabaseUrl, write); };
}

Result<std::string> push(App& app, const fs::path& database, const SyncOptions& options, const SyncMetadata& record,
                         const std::string& local_md5, const fs::path& metadata_path) {
  sync_log("push started");
  if (Status pushed = push_file(database, kDatabaseFile, options); !pushed) {
    sync_log("push file error: " + pushed.error());
    return make_error(pushed.error());
  }
  auto facts = read_file_facts(database);
  if (!facts) return std::move(facts).take_error();
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  if (now.count() < 0) return make_error("系统时间早于1970年");

  SyncMetadata uploaded;
  // From the local counter alone, so a device that is behind lowers the
  // server's version; held at the top instead of wrapping to 0 (which would
  // read as "server empty").
  uploaded.version = record.version == UINT32_MAX ? record.version : record.version + 1;
  uploaded.timestamp = static_cast<uint64_t>(now.count());
  uploaded.size = facts->size;
  uploaded.md5 = local_md5;
  if (Status written = write_local_sync_metadata(app, uploaded); !written) return make_error(written.error());
  if (Status pushed = push_file(metadata_path, kSyncMetadataFile, options); !pushed) {
    sync_log("push sync metadata file error: " + pushed.error());
    return make_error(pushed.error());
  }
  sync_log("push succeed");
  return std::string("push");
}

Result<std::string> pull(App& app, const fs::path& database, const SyncOptions& options,
                         const fs::path& metadata_path) {
  sync_log("pull started");
  if (Status pulled = pull_file(kDatabaseFile, database, options, database_replacer(app, database)); !pulled) {
    sync_log("pull file error: " + pulled.error());
    return make_error(pulled.error());
  }
  if (Status pulled = pull_file(kSyncMetadataFile, metadata_path, options); !pulled) {
    sync_log("pull sync metadata file error: " + pulled.error());
    return make_error(pulled.error());
  }
  sync_log("pull succeed");
  return std::string("pull");
}

}  // namespace

SyncDecision decide_sync(const SyncMetadata& remote, const SyncMetadata& record, const std::string& local_md5,
                         uint64_t file_time, const std::optional<std::string>& force) {
  if (remote.md5 == local_md5) return SyncDecision::Skip;
  std::string effective = force ? *force : (remote.version == 0 ? "push" : "");
  if (record.md5 != local_md5) {
    if (effective == "pull") return SyncDecision::Pull;
    if (record.md5 == remote.md5) return SyncDecision::Push;
    if (effective == "push") return SyncDecision::Push;
    return SyncDecision::PushConflict;
  }
  if (effective == "push") return SyncDecision::Push;
  uint64_t pushed_by =
      remote.timestamp > UINT64_MAX - kNewerSlackSeconds ? UINT64_MAX : remote.timestamp + kNewerSlackSeconds;
  if (remote.version > record.version && pushed_by > file_time) return SyncDecision::Pull;
  if (effective == "pull") return SyncDecision::Pull;
  return SyncDecision::PullConflict;
}

std::string sync_conflict_text(const SyncMetadata& remote, const SyncMetadata& record, const SyncMetadata& local) {
  Json data = Json::object();
  data["remote_sync_metadata"] = sync_metadata_value(remote);
  data["local_sync_metadata"] = sync_metadata_value(record);
  data["local_metadata"] = sync_metadata_value(local);
  Json conflict = Json::object();
  conflict["kind"] = "SYNC_CONFLICT";
  conflict["message"] = "版本冲突";
  conflict["data"] = std::move(data);
  return conflict.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> run_sync(App& app, const SyncOptions& options) {
  std::lock_guard run_lock(run_mutex());
  sync_log("started, options: " + printable_options(options));

  SyncMetadata remote;
  if (auto read = read_remote_sync_metadata(options); read) {
    remote = *read;
  } else {
    sync_log("read temp file error: " + read.error());
    if (read.error() != "文件不存在") return std::move(read).take_error();
  }
  SyncMetadata record = read_local_sync_metadata(app);

  auto database = data_file_path(app, kDatabaseFile);
  if (!database) return std::move(database).take_error();
  auto local_md5 = md5_file_hex(*database);
  if (!local_md5) {
    sync_log("md5 error: " + local_md5.error());
    return make_error("计算MD5失败");
  }
  auto facts = read_file_facts(*database);
  if (!facts) return std::move(facts).take_error();
  SyncMetadata local{0, facts->modified, facts->size, *local_md5};

  sync_log("remote sync version: " + std::to_string(remote.version) +
           " timestamp: " + std::to_string(remote.timestamp) + " md5: " + remote.md5 + ", local sync version: " +
           std::to_string(record.version) + " timestamp: " + std::to_string(record.timestamp) + " md5: " + record.md5 +
           ", local timestamp: " + std::to_string(local.timestamp) + " md5: " + local.md5);

  std::optional<std::string> force;
  if (auto it = options.find("force"); it != options.end()) force = it->second;
  SyncDecision decision = decide_sync(remote, record, local.md5, local.timestamp, force);
  if (decision == SyncDecision::Skip) {  // equal digests: nothing moves, whatever `force` says
    sync_log("skipped");
    return std::string("skip");
  }
  auto metadata_path = data_file_path(app, kSyncMetadataFile);
  if (!metadata_path) return std::move(metadata_path).take_error();

  switch (decision) {
    case SyncDecision::Push: return push(app, *database, options, record, local.md5, *metadata_path);
    case SyncDecision::Pull: return pull(app, *database, options, *metadata_path);
    case SyncDecision::PushConflict:
      sync_log("push conflict");
      return make_error(sync_conflict_text(remote, record, local));
    case SyncDecision::PullConflict:
      sync_log("pull conflict");
      return make_error(sync_conflict_text(remote, record, local));
    case SyncDecision::Skip: break;
  }
  return make_error("unknown sync decision");
}

}  // namespace pell
