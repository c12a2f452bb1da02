// pell.db during a synchronisation: the copy an upload sends, and the check
// and installation of a downloaded database. Where the SQL service holds the
// file, both go through it, so that no statement runs while pell.db is read
// or replaced. Runs on the run's blocking-pool thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/core/result.h"
#include "sync/sync_metadata.h"
#include "sync/sync_temp_file.h"
#include "sync/sync_transfer.h"

namespace pell {

class App;

// A consistent copy of pell.db in the data directory, with the facts of
// exactly the bytes copied.
struct DatabaseSnapshot {
  std::unique_ptr<TempFile> file;
  uint64_t size = 0;
  std::string md5;
  uint64_t modified = 0;  // pell.db's last-write time, whole seconds since 1970
  // The SQL service's count of committed writes when the copy was taken, when
  // the service holds the file: a later count tells that the copy is behind.
  std::optional<uint64_t> writes_seen;
};

// Whether the copy holds any to-do: a row of `todos`, `todo_repeat_items` or
// `draft_todos`. Read from the copy, so it speaks of exactly the bytes the run
// hashed. A copy that cannot be read counts as holding some: such a device is
// asked, never overwritten.
bool snapshot_holds_todos(const DatabaseSnapshot& snapshot);

// A failure of the snapshot: the console line (without "[Sync] ") and the
// run's failure text, kept apart so the run prints the line in its turn.
struct SnapshotFailure {
  std::string line;
  std::string message;
};

struct SnapshotOutcome {
  std::optional<DatabaseSnapshot> snapshot;
  SnapshotFailure failure;  // when there is no snapshot
};

// Copies pell.db (`database`) into a temporary file of the data directory
// while the SQL service holds it still, its write-ahead log moved into it
// first, hashing the bytes as they are copied. A file that cannot be read
// fails with "计算MD5失败"; one whose facts cannot be read with "读取本地文件失败".
SnapshotOutcome take_database_snapshot(App& app, const std::filesystem::path& database);

// A run that failed for want of space in the data folder says so, whatever
// step met it (the copy, the checkpoint, the download beside pell.db): the
// user can free space, and "计算MD5失败" would not tell them. Any other
// `cause` keeps `message`.
std::string naming_full_disk(const std::string& cause, std::string message);

// Whether a download may replace pell.db: its length and MD5 against the
// server's record, then SQLite's quick_check on a read-only open. A failure
// prints "[Sync] pull check error: <why>" and answers the run's text.
Status check_downloaded_database(const DownloadedFile& download, const SyncMetadata& record);

// What install_database did.
enum class Installed { Replaced, WrittenSince };

// Replaces pell.db (`database`) by the checked download in one rename, with
// pell.db-wal and pell.db-shm gone first; through the SQL service when it holds
// the file (its pool closed around the rename and opened again after), and
// then only while it has committed no write since `writes_seen` (the
// snapshot's count): a download would wipe out what was written, so it is
// left alone (WrittenSince) and pell.db stays as it is.
Result<Installed> install_database(App& app, DownloadedFile& download, const std::filesystem::path& database,
                                   std::optional<uint64_t> writes_seen);

}  // namespace pell
