/*
 * Moves whole files and the sync_metadata.json record between the local data directory and a
 * WebDAV server, and turns server errors into the texts and kinds a run decides on. Uploads go to
 * a tagged temporary name and are MOVEd onto the real name. Servers already in a process-wide set
 * of MOVE refusals get a direct PUT instead. Every upload ends with a look-up that checks the
 * server reports the uploaded length. Downloads stream into a temporary file while a second thread
 * hashes the same descriptor, joined before the result is judged.
 */
#include "sync/sync_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "host/datadir/data_dir.h"
#include "sync/hash_follower.h"
#include "sync/server_set.h"
#include "sync/sync_console.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

// Joined between the remote name and the tag, e.g. "pell.db" with tag "abc" gives
// "pell.db.uploading-abc".
constexpr char kUploadSuffix[] = ".uploading-";

// Reads errno, so each call site calls it right after the failing system call, before anything
// else can overwrite errno.
std::string system_error() { return std::strerror(errno); }

// Closes a descriptor at the end of a scope.
struct FdCloser {
  // A negative value means there is nothing to close.
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The answers of a server that does not take MOVE (or not in this form: a
// proxy that rewrites addresses answers 400 or 502 to the Destination).
bool refuses_move(const WebDavError& error) {
  // Any other status is treated as a real failure of this upload rather than a missing MOVE, so
  // push_file removes the temporary file and fails.
  switch (error.status) {
    case 400:
    case 403:
    case 405:
    case 501:
    case 502: return true;
    default: return false;
  }
}

// Base URLs of servers that refused MOVE.
ServerSet& move_refusals() {
  // A function-local static shared by every push in the process, so one noted refusal keeps every
  // later push to that base URL on the direct PUT path.
  static ServerSet refusals;
  return refusals;
}

// What the server now holds under `remote_name`, when that is `size` bytes;
// the reason when it is not, for the console.
Result<WebDavFileFacts> confirm_upload(WebDavClient& client, const std::string& remote_name, uint64_t size) {
  // Each outcome other than a reported length equal to `size` becomes an error text; e.g. 4096
  // bytes uploaded but 0 reported gives "the server holds 0 bytes as pell.db, 4096 were uploaded".
  auto found = look_up_file(client, remote_name);
  if (!found) return make_error("the server does not tell the length of " + remote_name + " (" + found.error() + ")");
  if (!*found) return make_error("the server has no file " + remote_name);
  const WebDavFileFacts& facts = **found;
  if (!facts.length) return make_error("the server does not tell the length of " + remote_name);
  if (*facts.length != size) {
    return make_error("the server holds " + std::to_string(*facts.length) + " bytes as " + remote_name + ", " +
                      std::to_string(size) + " were uploaded");
  }
  return facts;
}

}  // namespace

std::string remote_error_message(const WebDavError& error) {
  // Known kinds get fixed texts without logging, except HeadersTooLarge, which also logs the raw
  // text; every other kind falls through to the log line and its own text.
  switch (error.kind) {
    case WebDavError::Kind::AuthenticationFailed: return "用户名或密码错误";
    case WebDavError::Kind::NotFound: return "文件不存在";
    case WebDavError::Kind::Protocol: return "服务器地址错误或无法连接";
    case WebDavError::Kind::Locked: return kFolderBusyText;
    case WebDavError::Kind::TooLarge: return kRecordTooLargeText;
    case WebDavError::Kind::PreconditionFailed: return kWriteRefusedText;
    case WebDavError::Kind::HeadersTooLarge: sync_log("remote error: " + error.text()); return kHeadersTooLargeText;
    case WebDavError::Kind::Stopped: return kStoppedText;
    default: break;
  }
  sync_log("remote error: " + error.text());
  return error.text();
}

Error remote_error(const WebDavError& error) {
  // Only three kinds are carried over (e.g. Locked becomes Busy); every other failure is Other,
  // with the same message remote_error_message gives.
  ErrorKind kind = ErrorKind::Other;
  switch (error.kind) {
    case WebDavError::Kind::NotFound: kind = ErrorKind::NotFound; break;
    case WebDavError::Kind::Locked: kind = ErrorKind::Busy; break;
    case WebDavError::Kind::PreconditionFailed: kind = ErrorKind::Conflict; break;
    default: break;
  }
  return make_error(remote_error_message(error), kind);
}

std::string upload_name(const std::string& remote_name, const std::string& tag) {
  // An empty tag becomes "0", so "pell.db" with no tag uploads as "pell.db.uploading-0".
  return remote_name + kUploadSuffix + (tag.empty() ? "0" : tag);
}

Result<std::optional<WebDavFileFacts>> look_up_file(WebDavClient& client, const std::string& remote_name) {
  // 404 alone is "no such file": a 400 may be a server that does not understand the question.
  auto missing = [](const WebDavOutcome& failed) { return failed && failed->status == 404; };
  WebDavFileFacts facts;
  // A PROPFIND failure other than 404 is not final here: when it leaves no length, HEAD is tried
  // next.
  WebDavOutcome failed = client.propfind(remote_name, &facts);
  if (missing(failed)) return std::optional<WebDavFileFacts>();
  if (!facts.length) {
    // Some servers have no PROPFIND (nginx's own dav module), or leave the length out of it.
    WebDavOutcome head = client.head_length(remote_name, &facts.length);
    if (missing(head)) return std::optional<WebDavFileFacts>();
    // The PROPFIND error is returned only when HEAD failed too; if HEAD succeeded, the facts carry
    // its length, or none, which confirm_upload then reports.
    if (head && failed) return remote_error(*failed);
  }
  return std::optional<WebDavFileFacts>(std::move(facts));
}

Result<RemoteSyncMetadata> read_remote_sync_metadata(const SyncOptions& options) {
  auto client = sync_client_from_options(options);
  if (!client) return std::move(client).take_error();
  return read_remote_sync_metadata(**client);
}

Result<RemoteSyncMetadata> read_remote_sync_metadata(WebDavClient& client) {
  auto temp = TempFile::create_in_system_folder();
  if (!temp) {
    sync_log("new temp file error: " + temp.error());
    return std::move(temp).take_error();
  }
  // A second, read-only descriptor on the same path reads the body from offset 0 while the temp
  // file's own descriptor is written by the download; the closer releases it on every return.
  int reader = ::open((*temp)->path().c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) {
    std::string error = system_error();
    sync_log("reopen temp file error: " + error);
    return make_error(error);
  }
  FdCloser closer{reader};

  std::string etag;
  // The client stops at kSyncMetadataLimit with TooLarge and fills `etag` from the answer.
  if (WebDavOutcome failed = client.get(kSyncMetadataFile, (*temp)->fd(), nullptr, kSyncMetadataLimit, &etag)) {
    if (failed->kind == WebDavError::Kind::TooLarge) {
      sync_log("read temp file error: the answer is longer than " + std::to_string(kSyncMetadataLimit) + " bytes");
    }
    return remote_error(*failed);
  }
  std::string text;
  char piece[4096];
  // Reads to end of file, retrying reads interrupted by a signal.
  for (;;) {
    ssize_t n = ::read(reader, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string error = system_error();
      sync_log("read temp file error: " + error);
      return make_error(error);
    }
    if (n == 0) break;
    text.append(piece, static_cast<size_t>(n));
  }

  auto metadata = parse_sync_metadata(text);
  if (!metadata) {
    sync_log("parse temp file error: " + metadata.error());
    return std::move(metadata).take_error();
  }
  return RemoteSyncMetadata{*metadata, std::move(text), std::move(etag)};
}

// No path, an unreadable file and an unparsable text all give the default record, with no log
// line.
SyncMetadata read_local_sync_metadata(App& app) {
  auto path = data_file_path(app, kSyncMetadataFile);
  if (!path) return {};
  auto text = read_data_dir_file(*path, kSyncMetadataLimit);
  if (!text) return {};
  auto metadata = parse_sync_metadata(*text);
  return metadata ? *metadata : SyncMetadata{};
}

Status write_local_sync_metadata_text(App& app, const std::string& text) {
  auto path = data_file_path(app, kSyncMetadataFile);
  if (!path) return std::move(path).take_error();
  return write_file_atomically(*path, text);
}

Result<WebDavFileFacts> push_file(const fs::path& local_path, const std::string& remote_name,
                                  const SyncOptions& options, const UploadPlan& plan) {
  auto client = sync_client_from_options(options);
  if (!client) return std::move(client).take_error();
  (*client)->use_lock(plan.lock_token);

  int fd = ::open(local_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::string error = system_error();
    sync_log("open file error: " + error);
    return make_error(error);
  }
  FdCloser closer{fd};
  struct stat facts;
  if (::fstat(fd, &facts) != 0) {
    sync_log("read local file metadata error: " + system_error());
    return make_error("读取本地文件失败");
  }
  // Taken once from fstat; the same length is sent with each PUT and compared by confirm_upload.
  uint64_t size = static_cast<uint64_t>(facts.st_size);
  // The first field is the negation of plan.first; the ETag condition applies only without a lock
  // token, so a locked run replaces the file without an ETag check.
  MoveCondition condition{!plan.first, plan.lock_token.empty() ? plan.replaces_etag : ""};
  const std::string& server = (*client)->base_url();
  if (!move_refusals().known(server)) {
    std::string uploading = upload_name(remote_name, plan.upload_tag);
    if (WebDavOutcome failed = (*client)->put(uploading, fd, size)) return remote_error(*failed);
    // The MOVE carries the same condition the direct PUT below would, so both paths refuse the
    // same replacements.
    WebDavOutcome refused = (*client)->move(uploading, remote_name, condition);
    if (!refused) {
      // A success answer is not the file: a server may have put it somewhere else.
      auto moved = confirm_upload(**client, remote_name, size);
      if (moved) return moved;
      sync_log("the moved file is not on the server (" + moved.error() + "), so it is uploaded under its own name");
    } else if (!refuses_move(*refused)) {
      (void)(*client)->remove(uploading);  // best effort: ours alone, nobody else moves it
      return remote_error(*refused);
    } else if (move_refusals().note(server)) {
      sync_log("the server does not move files (" + refused->text() + "), so files are uploaded under their own names");
    }
    (void)(*client)->remove(uploading);  // best effort
    if (::lseek(fd, 0, SEEK_SET) < 0) return make_error(system_error());
  }
  if (WebDavOutcome failed = (*client)->put(remote_name, fd, size, condition)) return remote_error(*failed);
  auto confirmed = confirm_upload(**client, remote_name, size);
  if (!confirmed) {
    sync_log("upload check error: " + confirmed.error());
    // The caller sees only the fixed text; the reason goes to the log line above.
    return make_error(kUploadUnconfirmedText);
  }
  return confirmed;
}

Result<DownloadedFile> download_file(const std::string& remote_name, const fs::path& folder,
                                     const SyncOptions& options, uint64_t max_size) {
  auto client = sync_client_from_options(options);
  if (!client) return std::move(client).take_error();

  auto temp = TempFile::create_in_data_dir(folder, "pull");
  if (!temp) {
    sync_log("open file error: " + temp.error());
    return std::move(temp).take_error();
  }
  // Hashed on a thread of its own as the body arrives, so the check after
  // the download needs no second pass and the transfer never waits for it.
  int fd = (*temp)->fd();
  WriteProgress progress;
  // Starts as an error because the Result needs a value; the hasher thread overwrites it.
  Result<std::pair<uint64_t, std::string>> hashed = make_error("not hashed");
  // The thread captures fd, progress and hashed by reference, so it is joined before any of them
  // can go out of scope.
  std::thread hasher([&] { hashed = hash_following(fd, progress); });
  uint64_t received = 0;
  // Publishes the running total after each chunk the client writes, which is what the hasher
  // follows.
  auto observe = [&](const char*, size_t size) {
    received += size;
    progress.advance(received);
  };
  std::string etag;
  WebDavOutcome failed = (*client)->get(remote_name, fd, observe, max_size, &etag);
  // Runs on every outcome of the GET, before the join, so `hashed` and `received` are read only
  // after the thread has ended.
  progress.finish();
  hasher.join();
  // Checked before the general failure so an oversized body gets the size-specific text.
  if (failed && failed->kind == WebDavError::Kind::TooLarge) {
    sync_log("pull check error: more than " + std::to_string(max_size) + " bytes arrived, the record says " +
             std::to_string(max_size));
    return make_error(kDownloadSizeText);
  }
  if (failed) return remote_error(*failed);
  if (!hashed) {
    sync_log("md5 error: " + hashed.error());
    return make_error("计算MD5失败");
  }
  // The hashed count must equal the bytes received; e.g. 10000 received but 8192 hashed fails.
  if (hashed->first != received) {
    sync_log("md5 error: the download was hashed short");
    return make_error("计算MD5失败");
  }
  DownloadedFile download;
  // The temp file moves into the result here; on each earlier return it is still owned by `temp`
  // and dropped with it.
  download.file = std::move(*temp);
  download.size = received;
  download.md5 = hashed->second;
  download.etag = std::move(etag);
  return download;
}

}  // namespace pell
