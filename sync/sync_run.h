// One synchronisation of the database file with the server folder: read both
// records, hash pell.db, decide, transfer. Runs on a blocking-pool thread.
//
// Runs are kept apart by one process-wide lock held for the whole run, so two
// windows never read and rewrite pell.db and sync_metadata.json at once; a
// second run waits for the first.
#pragma once

#include <optional>
#include <string>

#include "host/core/result.h"
#include "sync/sync_metadata.h"
#include "sync/sync_options.h"

namespace pell {

class App;

enum class SyncDecision { Skip, Pull, Push, PushConflict, PullConflict };

// The decision table. `remote` is the server's record (empty when it has none),
// `record` the local one, `local_md5` the digest of pell.db now, `file_time` its
// last-write time in seconds, `force` the option's value when the key is present,
// `holds_todos` whether pell.db holds any to-do. A device that never synced and
// holds no to-do (a new computer joining the server) takes the server's
// version: its file has nothing a conflict could keep.
SyncDecision decide_sync(const SyncMetadata& remote, const SyncMetadata& record, const std::string& local_md5,
                         uint64_t file_time, const std::optional<std::string>& force, bool holds_todos);

// The failure text of a conflict: compact JSON {"kind":"SYNC_CONFLICT",
// "message":"版本冲突","data":{"remote_sync_metadata":...,
// "local_sync_metadata":...,"local_metadata":...}}, non-ASCII as is.
std::string sync_conflict_text(const SyncMetadata& remote, const SyncMetadata& record, const SyncMetadata& local);

// Answers "skip", "pull" or "push", or fails with the error text (a conflict's
// text is the JSON above). A push sends a copy of pell.db taken while no
// statement runs; a pull replaces pell.db only with a download that matches
// the server's record and passes SQLite's check, in one rename through the
// SQL service, so no open connection sees the file change under it.
Result<std::string> run_sync(App& app, const SyncOptions& options);

}  // namespace pell
