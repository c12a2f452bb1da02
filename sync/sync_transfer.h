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
// missing file, an unreachable server, a folder another device holds, a
// refused conditional write and an oversized record; otherwise the error's own text, after printing
// "[Sync] remote error: <text>".
std::string remote_error_message(const WebDavError& error);
// The same as an error whose kind says what the decisions need to know: a
// missing file, another client's lock, a conditional write that found a
// different file.
Error remote_error(const WebDavError& error);

// Texts of their own for what the server answered.
inline constexpr char kFolderBusyText[] = "云端同步文件夹正被另一台设备使用，请稍后再试";
// How every text of a folder held by another device begins; the lock's text
// names the holder and since when: "…使用（锁的持有者：X，自 2026-01-02 10:00 起），请稍后再试".
inline constexpr char kFolderBusyStart[] = "云端同步文件夹正被另一台设备使用";
inline constexpr char kRecordTooLargeText[] = "云端同步记录文件过大，不是有效的同步记录";
// An upload the server answered with success but does not show.
inline constexpr char kUploadUnconfirmedText[] = "无法确认文件已上传到服务器";
// A conditional write the server refused (412): its own answer, for when no
// other device's write explains it.
inline constexpr char kWriteRefusedText[] = "服务器拒绝了写入（HTTP 412 Precondition Failed）";
inline constexpr char kHeadersTooLargeText[] = "服务器的应答头过长，不是有效的WebDAV应答";
inline constexpr char kStoppedText[] = "程序正在退出，同步已停止";
inline constexpr char kLockLostText[] = "推送期间云端文件夹的锁已过期，无法确认同步结果，请再同步一次";
inline constexpr char kDownloadSizeText[] = "下载的数据库文件大小与同步记录不符";

// The most a sync_metadata.json answer may hold: a record is a few dozen bytes.
inline constexpr uint64_t kSyncMetadataLimit = 64 * 1024;

// The server's record, the exact text it was read from, and the ETag it came
// with (empty when the server gives none).
struct RemoteSyncMetadata {
  SyncMetadata record;
  std::string text;
  std::string etag;
};

// Downloads the server's sync_metadata.json through a temporary file and parses
// it. A server without the file fails with "文件不存在" (kind NotFound); an
// answer longer than kSyncMetadataLimit is refused as soon as that shows.
Result<RemoteSyncMetadata> read_remote_sync_metadata(const SyncOptions& options);
// The same with a client already made from the options.
Result<RemoteSyncMetadata> read_remote_sync_metadata(WebDavClient& client);

// The local sync_metadata.json; any failure gives the empty record, silently.
SyncMetadata read_local_sync_metadata(App& app);

// Replaces sync_metadata.json with `text` in one rename, so that a crash
// leaves the old record or the new one.
Status write_local_sync_metadata_text(App& app, const std::string& text);

// What the server tells of `remote_name` (PROPFIND, else HEAD for servers
// without it); nothing when the server has no such file.
Result<std::optional<WebDavFileFacts>> look_up_file(WebDavClient& client, const std::string& remote_name);

// The name a run with `tag` uploads `remote_name` under before it moves it onto the name.
std::string upload_name(const std::string& remote_name, const std::string& tag);

// How an upload may replace the file on the server.
struct UploadPlan {
  std::string lock_token;      // the run's lock of the folder, shown with every write; may be empty
  std::string upload_tag;      // the run's own: the upload goes to `remote_name` + ".uploading-" + tag
  bool first = false;          // the server had no such file: fail rather than replace one that came since
  std::string replaces_etag;   // without a lock: replace only this version of the file (when not empty)
};

// Uploads the local file as `remote_name` so that the server never holds a
// part of it under that name: to the plan's temporary name first, then a MOVE
// onto the name. A server that refuses MOVE gets the file under its name
// directly (said once per server on the console, and not tried again there).
// Succeeds only once the server reports the uploaded length under the name
// (PROPFIND's getcontentlength, else a HEAD's Content-Length), with what the
// server tells of the file then: a MOVE answered with success that leaves no
// such file there is followed by the direct upload, and an upload that still
// cannot be confirmed fails with "无法确认文件已上传到服务器" ("[Sync] upload
// check error: " says why). A write refused because the file is no longer the
// one the plan names fails with kind Conflict; one refused for another
// client's lock with kind Busy.
Result<WebDavFileFacts> push_file(const std::filesystem::path& local_path, const std::string& remote_name,
                                  const SyncOptions& options, const UploadPlan& plan = {});

// A completed download in a temporary file, with the length and the MD5 of
// exactly the bytes that arrived.
struct DownloadedFile {
  std::unique_ptr<TempFile> file;
  uint64_t size = 0;
  std::string md5;
  std::string etag;  // the answer's, empty when the server gives none
};

// Downloads `remote_name` completely into a new temporary file in `folder`
// (tag "pull"); the file is removed again on failure. A body longer than
// `max_size` (the size its record names) stops as soon as it passes it, with
// kDownloadSizeText.
Result<DownloadedFile> download_file(const std::string& remote_name, const std::filesystem::path& folder,
                                     const SyncOptions& options, uint64_t max_size = UINT64_MAX);

}  // namespace pell
