// The transfers of a synchronisation: the remote and local `SyncMetadata`
// records, and whole-file uploads and downloads between the data directory and
// the server folder. Each operation builds, uses and drops its own client.
// Everything runs on the calling run's blocking-pool thread; console lines go to
// standard output.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "host/core/result.h"
#include "sync/sync_metadata.h"
#include "sync/sync_options.h"
#include "sync/webdav_client.h"

namespace pell {

class App;

// The text a run passes on for a failed request: Chinese for a wrong login, a
// missing file and an unreachable server; otherwise the error's own text, after
// printing "[Sync] remote error: <text>".
std::string remote_error_message(const WebDavError& error);

// Downloads the server's sync_metadata.json through a temporary file and parses
// it. A server without the file fails with "文件不存在".
Result<SyncMetadata> read_remote_sync_metadata(const SyncOptions& options);

// The local sync_metadata.json; any failure gives the empty record, silently.
SyncMetadata read_local_sync_metadata(App& app);

// Writes sync_metadata.json in compact form, creating or replacing it.
Status write_local_sync_metadata(App& app, const SyncMetadata& metadata);

// Uploads the local file as `remote_name`.
Status push_file(const std::filesystem::path& local_path, const std::string& remote_name, const SyncOptions& options);

// Copies a downloaded file over the local one; given the path to write in place.
using InPlaceWriter = std::function<Status(const std::filesystem::path& target)>;
// Runs the writer at a moment when nobody else uses the file (for the database:
// through the SQL service, with its pool closed). Empty: run it directly on the
// local path.
using FileReplacer = std::function<Status(const InPlaceWriter& write)>;

// Downloads `remote_name` completely into a temporary file first; only then is
// the local file truncated and written in place. A failed download leaves the
// local file exactly as it was.
Status pull_file(const std::string& remote_name, const std::filesystem::path& local_path, const SyncOptions& options,
                 const FileReplacer& replace = nullptr);

}  // namespace pell
