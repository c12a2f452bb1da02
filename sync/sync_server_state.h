// What this device knows of the server folder beyond its sync record, kept in
// the data directory's sync_server_state.json: the ETag pell.db had on the
// server when this device last synced (so a push can tell that the file there
// is still the one its record describes), and a record it uploaded without
// learning whether it arrived (so a later run that finds exactly that record
// takes it as its own). Missing or unreadable means nothing is known; the
// record files keep their own format. Thread-safe (no state of its own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/core/result.h"

namespace pell {

inline constexpr char kSyncServerStateFile[] = "sync_server_state.json";

struct SyncServerState {
  std::string record_md5;  // the record `etag` belongs to: it holds only while the local record has this md5
  std::string etag;        // pell.db's ETag on the server then; empty when unknown or not given
  // A push under way or cut short: the pell.db it uploaded (its size, and its
  // ETag once the server confirmed it) and the exact text of its record.
  uint64_t pending_size = 0;  // 0: none
  std::string pending_etag;
  std::string pending_record;
  // The folder lock of a push under way, noted as soon as it is taken: a run
  // killed holding it gives it back at its next run.
  std::string lock_token;
  // The tag of this device's push under way: a push killed on the way leaves
  // "pell.db.uploading-<tag>" (or the record's) on the server, which the
  // next push removes.
  std::string upload_tag;
  // Another device's lock that held off this device's pushes: its token and
  // when this device first met it (seconds since 1970), so that a lock that
  // outlives its own time-out is not waited on for ever.
  std::string foreign_lock_token;
  uint64_t foreign_lock_seen = 0;

  // After a sync that ended with the record `md5` beside a pell.db of `etag`.
  static SyncServerState synced(std::string md5, std::string etag) {
    SyncServerState state;
    state.record_md5 = std::move(md5);
    state.etag = std::move(etag);
    return state;
  }

  // The same, keeping what `before` still owes the server (a leftover upload
  // to remove) and knows of another device's lock: for a run that did not push.
  static SyncServerState synced_keeping(const SyncServerState& before, std::string md5, std::string etag) {
    SyncServerState state = synced(std::move(md5), std::move(etag));
    state.upload_tag = before.upload_tag;
    state.foreign_lock_token = before.foreign_lock_token;
    state.foreign_lock_seen = before.foreign_lock_seen;
    return state;
  }

  // The ETag of pell.db as this device last saw it with the record `md5`.
  std::string etag_for(const std::string& md5) const { return md5 == record_md5 ? etag : ""; }
  // Whether a pell.db on the server with these facts is the one this device's
  // last push uploaded: by its ETag on a server that gives ETags, else by its size.
  bool uploaded_here(std::optional<uint64_t> size, const std::string& server_etag) const {
    if (pending_size == 0) return false;
    if (!server_etag.empty()) return pending_etag == server_etag;
    return size && *size == pending_size;
  }
};

SyncServerState read_sync_server_state(const std::filesystem::path& data_dir);
// Replaces the file in one rename. Error: the system's text.
Status write_sync_server_state(const std::filesystem::path& data_dir, const SyncServerState& state);

}  // namespace pell
