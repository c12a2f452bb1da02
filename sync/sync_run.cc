#include "sync/sync_run.h"

#include <chrono>
#include <future>
#include <mutex>

#include "host/core/app.h"
#include "host/datadir/data_dir.h"
#include "sync/sync_console.h"
#include "sync/sync_database.h"
#include "sync/sync_transfer.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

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

Result<std::string> push(const DatabaseSnapshot& snapshot, const SyncOptions& options,
                         const SyncMetadata& record, const fs::path& metadata_path) {
  sync_log("push started");
  if (Status pushed = push_file(snapshot.file->path(), kDatabaseFile, options); !pushed) {
    sync_log("push file error: " + pushed.error());
    return make_error(pushed.error());
  }
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  if (now.count() < 0) return make_error("系统时间早于1970年");

  SyncMetadata uploaded;
  // From the local counter alone, so a device that is behind lowers the
  // server's version; held at the top instead of wrapping to 0 (which would
  // read as "server empty").
  uploaded.version = record.version == UINT32_MAX ? record.version : record.version + 1;
  uploaded.timestamp = static_cast<uint64_t>(now.count());
  // The bytes that went up, not pell.db now: pages may have written since.
  uploaded.size = snapshot.size;
  uploaded.md5 = snapshot.md5;
  // The local record changes only once the server holds it: a push that fails
  // on the way leaves this device's record as it was, so the next run pushes
  // again instead of meeting a conflict.
  auto next_record = TempFile::create_in_data_dir(metadata_path.parent_path(), "metadata");
  if (!next_record) return std::move(next_record).take_error();
  if (Status written = (*next_record)->write(sync_metadata_to_json(uploaded)); !written) {
    return make_error(written.error());
  }
  if (Status pushed = push_file((*next_record)->path(), kSyncMetadataFile, options); !pushed) {
    sync_log("push sync metadata file error: " + pushed.error());
    return make_error(pushed.error());
  }
  if (Status kept = (*next_record)->move_onto(metadata_path); !kept) return make_error(kept.error());
  sync_log("push succeed");
  return std::string("push");
}

// The local file as it is now, for a conflict met after the decision; the
// decision's description when it cannot be read again.
SyncMetadata describe_local_again(App& app, const fs::path& database, const SyncMetadata& at_decision) {
  SnapshotOutcome again = take_database_snapshot(app, database);
  if (!again.snapshot) return at_decision;
  return {0, again.snapshot->modified, again.snapshot->size, again.snapshot->md5};
}

// What the run knew when it decided to pull.
struct PullBasis {
  const RemoteSyncMetadata& remote;
  const SyncMetadata& record;
  const DatabaseSnapshot& snapshot;
  const SyncMetadata& local;
};

Result<std::string> pull(App& app, const fs::path& database, const SyncOptions& options, const PullBasis& basis) {
  sync_log("pull started");
  Installed installed = Installed::Replaced;
  auto pulled = [&]() -> Status {
    auto download = download_file(kDatabaseFile, database.parent_path(), options);
    if (!download) return std::move(download).take_error();
    // Only a file that is what the server's record describes, and a sound
    // database, may take the place of the local one. Its flush to disk, which
    // the rename needs, runs while SQLite reads it for the check.
    TempFile* file = download->file.get();
    auto flushing = std::async(std::launch::async, [file] { return file->flush(); });
    Status checked = check_downloaded_database(*download, basis.remote.record);
    Status flushed = flushing.get();
    if (!checked) return checked;
    if (!flushed) return flushed;
    auto done = install_database(app, *download, database, basis.snapshot.writes_seen);
    if (!done) return std::move(done).take_error();
    installed = *done;
    return {};
  }();
  if (!pulled) {
    sync_log("pull file error: " + pulled.error());
    return make_error(naming_full_disk(pulled.error(), pulled.error()));
  }
  if (installed == Installed::WrittenSince) {
    // Both sides have changed now: the user chooses, as in any conflict.
    sync_log("pull discarded: the database was written after the run decided");
    sync_log("push conflict");
    return make_error(
        sync_conflict_text(basis.remote.record, basis.record, describe_local_again(app, database, basis.local)));
  }
  // The record the installed file was checked against, as the server wrote
  // it: fetching it again could bring a newer record than the file.
  if (Status written = write_local_sync_metadata_text(app, basis.remote.text); !written) {
    sync_log("pull sync metadata file error: " + written.error());
    return make_error(naming_full_disk(written.error(), written.error()));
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

  auto client = sync_client_from_options(options);
  if (!client) {
    sync_log("read temp file error: " + client.error());
    return std::move(client).take_error();
  }
  auto database = data_file_path(app, kDatabaseFile);
  if (database) remove_leftover_temp_files(database->parent_path());  // of a run that was killed

  // The server's record arrives while pell.db is copied and hashed.
  auto remote_read = std::async(std::launch::async, [&client] { return read_remote_sync_metadata(**client); });
  SnapshotOutcome snapshot;
  if (database) snapshot = take_database_snapshot(app, *database);
  auto remote_result = remote_read.get();
  client->reset();

  RemoteSyncMetadata remote;
  if (remote_result) {
    remote = std::move(*remote_result);
  } else {
    sync_log("read temp file error: " + remote_result.error());
    if (remote_result.error() != "文件不存在") return std::move(remote_result).take_error();
  }
  SyncMetadata record = read_local_sync_metadata(app);
  if (!database) return std::move(database).take_error();
  if (!snapshot.snapshot) {
    sync_log(snapshot.failure.line);
    return make_error(naming_full_disk(snapshot.failure.line, snapshot.failure.message));
  }
  SyncMetadata local{0, snapshot.snapshot->modified, snapshot.snapshot->size, snapshot.snapshot->md5};

  sync_log("remote sync version: " + std::to_string(remote.record.version) +
           " timestamp: " + std::to_string(remote.record.timestamp) + " md5: " + remote.record.md5 +
           ", local sync version: " + std::to_string(record.version) + " timestamp: " +
           std::to_string(record.timestamp) + " md5: " + record.md5 + ", local timestamp: " +
           std::to_string(local.timestamp) + " md5: " + local.md5);

  std::optional<std::string> force;
  if (auto it = options.find("force"); it != options.end()) force = it->second;
  SyncDecision decision = decide_sync(remote.record, record, local.md5, local.timestamp, force);
  if (decision == SyncDecision::Skip) {  // equal digests: nothing moves, whatever `force` says
    sync_log("skipped");
    return std::string("skip");
  }
  auto metadata_path = data_file_path(app, kSyncMetadataFile);
  if (!metadata_path) return std::move(metadata_path).take_error();

  switch (decision) {
    case SyncDecision::Push: return push(*snapshot.snapshot, options, record, *metadata_path);
    case SyncDecision::Pull: return pull(app, *database, options, {remote, record, *snapshot.snapshot, local});
    case SyncDecision::PushConflict:
      sync_log("push conflict");
      return make_error(sync_conflict_text(remote.record, record, local));
    case SyncDecision::PullConflict:
      sync_log("pull conflict");
      return make_error(sync_conflict_text(remote.record, record, local));
    case SyncDecision::Skip: break;
  }
  return make_error("unknown sync decision");
}

}  // namespace pell
