// The transfers of a synchronisation: the remote and local `SyncMetadata`
// records, and whole-file uploads and downloads between the data directory and
// the server folder. Each operation builds, uses and drops its own client.
// Everything runs on the calling run's blocking-pool thread; console lines go to
// standard output.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/core/result.h"
#include "sync/sync_metadata.h"
#include "sync/sync_options.h"
#include "sync/sync_temp_file.h"
#include "sync/webdav_client.h"

namespace pell {

class App;

// The text a run passes on for a failed request: Chinese for a wrong login, a
// missing file and an unreachable server; otherwise the error's own text, after
// printing "[Sync] remote error: <text>".
std::string remote_error_message(const WebDavError& error);

// The server's record and the exact text it was read from.
struct RemoteSyncMetadata {
  SyncMetadata record;
  std::string text;
};

// Downloads the server's sync_metadata.json through a temporary file and parses
// it. A server without the file fails with "文件不存在".
Result<RemoteSyncMetadata> read_remote_sync_metadata(const SyncOptions& options);
// The same with a client already made from the options.
Result<RemoteSyncMetadata> read_remote_sync_metadata(WebDavClient& client);

// The local sync_metadata.json; any failure gives the empty record, silently.
SyncMetadata read_local_sync_metadata(App& app);

// Replaces sync_metadata.json with `text` in one rename, so that a crash
// leaves the old record or the new one.
Status write_local_sync_metadata_text(App& app, const std::string& text);

// Uploads the local file as `remote_name` so that the server never holds a
// part of it under that name: to `remote_name` + ".uploading" first, then a
// MOVE onto the name. A server that refuses MOVE gets the file under its name
// directly (said once per server on the console, and not tried again there).
// Succeeds only once the server reports the uploaded length under the name
// (PROPFIND's getcontentlength, else a HEAD's Content-Length):
// a MOVE answered with success that leaves no such file there is followed by
// the direct upload, and an upload that still cannot be confirmed fails with
// "无法确认文件已上传到服务器" ("[Sync] upload check error: " says why).
Status push_file(const std::filesystem::path& local_path, const std::string& remote_name, const SyncOptions& options);

// A completed download in a temporary file, with the length and the MD5 of
// exactly the bytes that arrived.
struct DownloadedFile {
  std::unique_ptr<TempFile> file;
  uint64_t size = 0;
  std::string md5;
};

// Downloads `remote_name` completely into a new temporary file in `folder`
// (tag "pull"); the file is removed again on failure.
Result<DownloadedFile> download_file(const std::string& remote_name, const std::filesystem::path& folder,
                                     const SyncOptions& options);

}  // namespace pell
