#include "sync/sync_run.h"

#include <chrono>
#include <future>
#include <mutex>
#include <random>

#include "host/core/app.h"
#include "host/datadir/data_dir.h"
#include "sync/sync_console.h"
#include "sync/sync_database.h"
#include "sync/sync_device_id.h"
#include "sync/sync_folder_lock.h"
#include "sync/sync_server_state.h"
#include "sync/sync_stop.h"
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

// A tag of this run's own for its temporary names on the server: two devices
// that upload at once never write into one file.
std::string run_tag() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  std::string tag;
  for (int i = 0; i < 10; ++i) tag += kDigits[random() % 36];
  return tag;
}

// The record and the database file on the server, read again under the lock.
struct ServerNow {
  std::optional<RemoteSyncMetadata> record;  // absent: the server has none
  std::optional<WebDavFileFacts> database;   // absent: the server has no pell.db
};

Result<ServerNow> read_server_now(const SyncOptions& options) {
  auto client = sync_client_from_options(options);
  if (!client) return std::move(client).take_error();
  ServerNow now;
  auto record = read_remote_sync_metadata(**client);
  if (record) {
    now.record = std::move(*record);
  } else if (record.error_kind() != ErrorKind::NotFound) {
    return std::move(record).take_error();
  }
  auto database = look_up_file(**client, kDatabaseFile);
  if (!database) return std::move(database).take_error();
  now.database = std::move(*database);
  return now;
}

// Whether the server's pell.db is the file its record describes, as far as the
// server tells: the record's size, and the ETag this device saw with that
// record when it knows one. Why not, for the console; empty when it is.
std::string database_mismatch(const ServerNow& now, const SyncServerState& state) {
  // A pell.db this device's own last push left there, its record cut short,
  // holds nothing this device lacks.
  if (now.database && state.uploaded_here(now.database->length, now.database->etag)) return "";
  if (!now.record) return now.database ? "the server holds pell.db without a record" : "";
  const SyncMetadata& record = now.record->record;
  if (!now.database) return "the server's record describes a pell.db that is not there";
  if (now.database->length && *now.database->length != record.size) {
    return "the server's pell.db holds " + std::to_string(*now.database->length) + " bytes, its record says " +
           std::to_string(record.size);
  }
  std::string seen = state.etag_for(record.md5);
  if (!seen.empty() && !now.database->etag.empty() && seen != now.database->etag) {
    return "the server's pell.db is not the file this device last synced (ETag " + now.database->etag + ", was " +
           seen + ")";
  }
  return "";
}

bool same_record(const std::optional<RemoteSyncMetadata>& a, const std::optional<RemoteSyncMetadata>& b) {
  return a.has_value() == b.has_value() && (!a || a->text == b->text);
}

// As far as the server tells: the same ETag where both are known, the same
// length where both are known.
bool same_database(const std::optional<WebDavFileFacts>& a, const std::optional<WebDavFileFacts>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (!a->etag.empty() && !b->etag.empty() && a->etag != b->etag) return false;
  return !a->length || !b->length || *a->length == *b->length;
}

// The server after it refused a write as conditional on a file that changed,
// and whether another device's write is what changed it: a record or a pell.db
// there other than the ones this run saw. A server or a proxy on the way may
// refuse of its own accord (a 412 where the If header did not survive the
// way), and that is a failure, not a choice to put to the user.
struct Refusal {
  bool another_device = false;
  SyncMetadata remote_now;  // the server's record now, for the conflict
};

Result<Refusal> why_refused(const SyncOptions& options, const std::optional<RemoteSyncMetadata>& record_seen,
                            const std::optional<WebDavFileFacts>& database_seen) {
  auto now = read_server_now(options);
  if (!now) return std::move(now).take_error();
  Refusal refusal;
  refusal.remote_now = now->record ? now->record->record : SyncMetadata{};
  refusal.another_device = !same_record(now->record, record_seen) || !same_database(now->database, database_seen);
  return refusal;
}

// The server's record as the version the user could choose to take: empty
// when the pell.db there is missing or not of the record's length (another
// device's upload cut short), since a download is checked against the record
// and could not complete.
SyncMetadata version_to_take(const ServerNow& now) {
  if (!now.record || !now.database) return {};
  const SyncMetadata& record = now.record->record;
  if (now.database->length && *now.database->length != record.size) return {};
  return record;
}

// This device among the others, in the locks it takes. Without a kept id a
// run's own name serves: its locks are then left to expire by themselves.
std::string device_id(App& app) {
  auto id = sync_device_id(app);
  if (id) return *id;
  sync_log("device id error: " + id.error());
  return run_tag();
}

// A conflict, after its console line ("push conflict" or "pull conflict").
Error conflict_failure(const char* line, const SyncMetadata& remote, const SyncMetadata& record,
                       const SyncMetadata& local) {
  sync_log(line);
  return make_error(sync_conflict_text(remote, record, local), ErrorKind::Conflict);
}

// Both sides hold the same file: the server's record becomes this device's,
// with the ETag of the server's pell.db when that is the file the record
// describes. Without it a device whose file became the server's by the same
// edits (two computers postponing at midnight) keeps its older record, and its
// next edit reads as a conflict. A record that cannot be written only leaves
// the older one, as before.
void take_server_record(const fs::path& metadata_path, const RemoteSyncMetadata& remote,
                        const std::optional<WebDavFileFacts>& database) {
  if (Status written = write_file_atomically(metadata_path, remote.text); !written) {
    sync_log("record error: " + written.error());
    return;
  }
  bool described = database && (!database->length || *database->length == remote.record.size);
  (void)write_sync_server_state(metadata_path.parent_path(),
                                SyncServerState::synced(remote.record.md5, described ? database->etag : ""));
  sync_log("the local file is the server's, so the server's record is this device's");
}

// What the server tells of its pell.db; nothing when it cannot tell.
std::optional<WebDavFileFacts> server_database(const SyncOptions& options) {
  auto client = sync_client_from_options(options);
  if (!client) return std::nullopt;
  auto database = look_up_file(**client, kDatabaseFile);
  if (!database) return std::nullopt;
  return *database;
}

// What a push knows from the run.
struct PushBasis {
  const DatabaseSnapshot& snapshot;
  const RemoteSyncMetadata& remote;  // the record the decision read; empty when the server had none
  bool remote_exists;
  const SyncMetadata& record;  // the local record
  const SyncMetadata& local;   // the local file's description
  bool forced;
  std::string device;  // this device's id
  fs::path data_dir;
  const fs::path& metadata_path;
};

Result<std::string> push_conflict(const SyncMetadata& remote, const PushBasis& basis, const std::string& why) {
  sync_log("push check error: " + why);
  return conflict_failure("push conflict", remote, basis.record, basis.local);
}

// Pushes pell.db and then its record so that no other device's push can
// interleave unseen: under the folder's lock where the server has locks, after
// confirming that the server still holds what the decision read (and, unless
// forced, that its pell.db is the file its record describes), with writes
// conditional on the files the run saw, and a read-back of both at the end.
// Whatever another device did in between, the run answers the conflict, never
// success.
Result<std::string> push(const SyncOptions& options, const PushBasis& basis) {
  sync_log("push started");
  SyncServerState state = read_sync_server_state(basis.data_dir);
  auto lock = FolderLock::take(options, basis.device, state);
  if (!lock) {
    (void)write_sync_server_state(basis.data_dir, state);  // what it learnt of another device's lock
    sync_log("push file error: " + lock.error());
    return std::move(lock).take_error();
  }
  state.lock_token = (*lock)->token();
  // What a push of this device killed on the way left under its upload names.
  if (!state.upload_tag.empty() &&
      (*lock)->remove_files({upload_name(kDatabaseFile, state.upload_tag), upload_name(kSyncMetadataFile, state.upload_tag)})) {
    state.upload_tag.clear();
  }
  (void)write_sync_server_state(basis.data_dir, state);
  auto now = read_server_now(options);
  if (!now) {
    sync_log("push file error: " + now.error());
    return std::move(now).take_error();
  }
  SyncMetadata remote_now = now->record ? now->record->record : SyncMetadata{};
  if (now->record.has_value() != basis.remote_exists || (now->record && now->record->text != basis.remote.text)) {
    if (now->record && now->record->record.md5 == basis.snapshot.md5) {
      // Another device pushed exactly this file: both sides agree now.
      take_server_record(basis.metadata_path, *now->record, now->database);
      sync_log("skipped");
      return std::string("skip");
    }
    return push_conflict(remote_now, basis, "another device pushed since this run read the server's record");
  }
  if (!basis.forced) {
    if (std::string why = database_mismatch(*now, state); !why.empty()) {
      return push_conflict(version_to_take(*now), basis, why);
    }
  }

  // Noted before the upload: should the run end before its record is up, the
  // next run knows the pell.db there as this device's own.
  std::string tag = run_tag();
  state.pending_size = basis.snapshot.size;
  state.pending_etag.clear();
  state.pending_record.clear();
  if (state.upload_tag.empty()) state.upload_tag = tag;  // one owed removal at a time: the older one goes first
  if (Status noted = write_sync_server_state(basis.data_dir, state); !noted) return make_error(noted.error());
  (*lock)->keep_alive();
  UploadPlan database_plan{(*lock)->token(), tag, !now->database, now->database ? now->database->etag : ""};
  auto pushed = push_file(basis.snapshot.file->path(), kDatabaseFile, options, database_plan);
  if (!pushed) {
    if (pushed.error_kind() == ErrorKind::Conflict) {
      auto refusal = why_refused(options, now->record, now->database);
      if (refusal && refusal->another_device) {
        return push_conflict(refusal->remote_now, basis, "another device replaced pell.db during the upload");
      }
    }
    sync_log("push file error: " + pushed.error());
    return make_error(pushed.error());
  }
  auto time_now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  if (time_now.count() < 0) return make_error("系统时间早于1970年");

  SyncMetadata uploaded;
  // From the local counter alone, so a device that is behind lowers the
  // server's version; held at the top instead of wrapping to 0 (which would
  // read as "server empty").
  uploaded.version = basis.record.version == UINT32_MAX ? basis.record.version : basis.record.version + 1;
  uploaded.timestamp = static_cast<uint64_t>(time_now.count());
  // The bytes that went up, not pell.db now: pages may have written since.
  uploaded.size = basis.snapshot.size;
  uploaded.md5 = basis.snapshot.md5;
  std::string uploaded_text = sync_metadata_to_json(uploaded);
  // The local record changes only once the server holds it: a push that fails
  // on the way leaves this device's record as it was, so the next run pushes
  // again instead of meeting a conflict; should the record have arrived all
  // the same, the next run finds it here and takes it as its own.
  auto next_record = TempFile::create_in_data_dir(basis.metadata_path.parent_path(), "metadata");
  if (!next_record) return std::move(next_record).take_error();
  if (Status written = (*next_record)->write(uploaded_text); !written) return make_error(written.error());
  state.pending_etag = pushed->etag;
  state.pending_record = uploaded_text;
  if (Status kept = write_sync_server_state(basis.data_dir, state); !kept) return make_error(kept.error());

  (*lock)->keep_alive();
  UploadPlan record_plan{(*lock)->token(), tag, !now->record, now->record ? now->record->etag : ""};
  auto record_pushed = push_file((*next_record)->path(), kSyncMetadataFile, options, record_plan);
  if (!record_pushed) {
    if (record_pushed.error_kind() == ErrorKind::Conflict) {
      auto refusal = why_refused(options, now->record, std::optional<WebDavFileFacts>(*pushed));
      if (refusal && refusal->another_device) {
        return push_conflict(refusal->remote_now, basis, "another device replaced the record during the upload");
      }
    }
    sync_log("push sync metadata file error: " + record_pushed.error());
    return make_error(record_pushed.error());
  }

  // Read back: the record there is this run's, and pell.db beside it the file
  // this run uploaded.
  auto after = read_server_now(options);
  if (!after) {
    sync_log("push sync metadata file error: " + after.error());
    return std::move(after).take_error();
  }
  SyncMetadata remote_after = after->record ? after->record->record : SyncMetadata{};
  if (!after->record || after->record->text != uploaded_text) {
    if (same_record(after->record, now->record)) {
      // Still the record from before: the upload did not take, and no other device wrote.
      sync_log("upload check error: the server still holds the record from before the push");
      return make_error(kUploadUnconfirmedText);
    }
    return push_conflict(remote_after, basis, "the server's record is not the one this run uploaded");
  }
  if (!after->database || (after->database->length && *after->database->length != uploaded.size) ||
      (!pushed->etag.empty() && !after->database->etag.empty() && pushed->etag != after->database->etag)) {
    return push_conflict(remote_after, basis, "the server's pell.db is not the file this run uploaded");
  }

  // The read-back shows the server's files; that no other device wrote in
  // between holds only while the lock did.
  if (!(*lock)->still_held()) {
    sync_log("push check error: the folder's lock ran out during the push");
    return make_error(kLockLostText);
  }
  if (Status kept = (*next_record)->move_onto(basis.metadata_path); !kept) return make_error(kept.error());
  (void)write_sync_server_state(basis.data_dir, SyncServerState::synced(uploaded.md5, pushed->etag));  // an unknown ETag only skips a check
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
  std::string etag;
  auto pulled = [&]() -> Status {
    auto download = download_file(kDatabaseFile, database.parent_path(), options, basis.remote.record.size);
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
    etag = download->etag;
    return {};
  }();
  if (!pulled) {
    sync_log("pull file error: " + pulled.error());
    return make_error(naming_full_disk(pulled.error(), pulled.error()));
  }
  if (installed == Installed::WrittenSince) {
    // Both sides have changed now: the user chooses, as in any conflict.
    sync_log("pull discarded: the database was written after the run decided");
    return conflict_failure("push conflict", basis.remote.record, basis.record,
                            describe_local_again(app, database, basis.local));
  }
  // The record the installed file was checked against, as the server wrote
  // it: fetching it again could bring a newer record than the file.
  if (Status written = write_local_sync_metadata_text(app, basis.remote.text); !written) {
    sync_log("pull sync metadata file error: " + written.error());
    return make_error(naming_full_disk(written.error(), written.error()));
  }
  (void)write_sync_server_state(database.parent_path(),
                                SyncServerState::synced_keeping(read_sync_server_state(database.parent_path()),
                                                                basis.remote.record.md5, etag));
  sync_log("pull succeed");
  return std::string("pull");
}

// A record this device uploaded without learning that it arrived is its own
// when the server holds exactly that text: the push went through.
SyncMetadata adopt_pending_record(App& app, const fs::path& data_dir, const RemoteSyncMetadata& remote,
                                  const SyncMetadata& record) {
  SyncServerState state = read_sync_server_state(data_dir);
  if (state.pending_record.empty() || state.pending_record != remote.text) return record;
  if (Status written = write_local_sync_metadata_text(app, remote.text); !written) {
    sync_log("record error: " + written.error());
    return record;
  }
  sync_log("the server holds the record this device uploaded last, so it is this device's record");
  (void)write_sync_server_state(data_dir, SyncServerState::synced_keeping(state, remote.record.md5, state.pending_etag));
  return remote.record;
}

}  // namespace

SyncDecision decide_sync(const SyncMetadata& remote, const SyncMetadata& record, const std::string& local_md5,
                         uint64_t file_time, const std::optional<std::string>& force, bool holds_todos) {
  if (remote.md5 == local_md5) return SyncDecision::Skip;
  std::string effective = force ? *force : (remote.version == 0 ? "push" : "");
  if (record.md5 != local_md5) {
    if (effective == "pull") return SyncDecision::Pull;
    if (record.md5 == remote.md5) return SyncDecision::Push;
    if (effective == "push") return SyncDecision::Push;
    // Asking would offer to replace the other computers' data with a file that
    // holds none of the user's own.
    if (record.md5.empty() && !holds_todos) return SyncDecision::Pull;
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
  auto quit = app.state<SyncQuit>();
  RunStopScope stop(quit ? quit->flag : nullptr);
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
  bool remote_exists = remote_result.ok();
  if (remote_result) {
    remote = std::move(*remote_result);
  } else {
    sync_log("read temp file error: " + remote_result.error());
    if (remote_result.error_kind() != ErrorKind::NotFound) return std::move(remote_result).take_error();
  }
  SyncMetadata record = read_local_sync_metadata(app);
  if (!database) return std::move(database).take_error();
  if (!snapshot.snapshot) {
    sync_log(snapshot.failure.line);
    return make_error(naming_full_disk(snapshot.failure.line, snapshot.failure.message));
  }
  fs::path data_dir = database->parent_path();
  if (remote_exists) record = adopt_pending_record(app, data_dir, remote, record);
  SyncMetadata local{0, snapshot.snapshot->modified, snapshot.snapshot->size, snapshot.snapshot->md5};

  sync_log("remote sync version: " + std::to_string(remote.record.version) +
           " timestamp: " + std::to_string(remote.record.timestamp) + " md5: " + remote.record.md5 +
           ", local sync version: " + std::to_string(record.version) + " timestamp: " +
           std::to_string(record.timestamp) + " md5: " + record.md5 + ", local timestamp: " +
           std::to_string(local.timestamp) + " md5: " + local.md5);

  std::optional<std::string> force;
  if (auto it = options.find("force"); it != options.end()) force = it->second;
  // Read only where it decides: for a device that never synced.
  bool holds_todos = !record.md5.empty() || snapshot_holds_todos(*snapshot.snapshot);
  SyncDecision decision = decide_sync(remote.record, record, local.md5, local.timestamp, force, holds_todos);
  auto metadata_path = data_file_path(app, kSyncMetadataFile);
  if (decision == SyncDecision::Skip) {  // equal digests: nothing moves, whatever `force` says
    if (metadata_path && record != remote.record) take_server_record(*metadata_path, remote, server_database(options));
    sync_log("skipped");
    return std::string("skip");
  }
  if (!metadata_path) return std::move(metadata_path).take_error();

  switch (decision) {
    case SyncDecision::Push:
      return push(options, {*snapshot.snapshot, remote, remote_exists, record, local, force && *force == "push",
                            device_id(app), data_dir, *metadata_path});
    case SyncDecision::Pull: return pull(app, *database, options, {remote, record, *snapshot.snapshot, local});
    case SyncDecision::PushConflict: return conflict_failure("push conflict", remote.record, record, local);
    case SyncDecision::PullConflict: return conflict_failure("pull conflict", remote.record, record, local);
    case SyncDecision::Skip: break;
  }
  return make_error("unknown sync decision");
}

}  // namespace pell
