#include "sync/sync_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/datadir/data_dir.h"
#include "sync/sync_console.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

std::string system_error() { return std::strerror(errno); }

// A new file ".tmp" + six random characters in the system's temporary folder,
// removed (and closed) when this goes out of scope, whatever the outcome.
class TempFile {
 public:
  static Result<std::unique_ptr<TempFile>> create() {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) return make_error(ec.message());
    std::string name = (folder / ".tmpXXXXXX").string();
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return make_error(system_error());
    return std::unique_ptr<TempFile>(new TempFile(fs::path(name), fd));
  }
  ~TempFile() {
    ::close(fd_);
    std::error_code ignored;  // the folder is the system's; a leftover is harmless
    fs::remove(path_, ignored);
  }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }

 private:
  TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  fs::path path_;
  int fd_;
};

// Closes a descriptor at the end of a scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies the whole of `from` (read from its start) into the already opened `to`,
// in the kernel where the file systems allow it.
Status copy_content(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) < 0) return make_error(system_error());
  bool in_kernel = true;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n;
    if (in_kernel) {
      n = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        in_kernel = false;  // nothing was copied by the failed call; go on in user space
        buffer.resize(1 << 20);
        continue;
      }
    } else {
      n = ::read(from, buffer.data(), buffer.size());
      for (ssize_t done = 0; n > 0 && done < n;) {
        ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return make_error(system_error());
        done += w;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_error());
    if (n == 0) break;
  }
  // On disk before the database is reopened on it: a power cut after the
  // answer must not leave a torn mix of the old and the new file.
  if (::fdatasync(to) != 0) return make_error(system_error());
  return {};
}

Status write_whole_file(const fs::path& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(system_error());
  FdCloser closer{fd};
  for (size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_error());
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

std::string remote_error_message(const WebDavError& error) {
  switch (error.kind) {
    case WebDavError::Kind::AuthenticationFailed: return "用户名或密码错误";
    case WebDavError::Kind::NotFound: return "文件不存在";
    case WebDavError::Kind::Protocol: return "服务器地址错误或无法连接";
    default: break;
  }
  sync_log("remote error: " + error.text());
  return error.text();
}

Result<SyncMetadata> read_remote_sync_metadata(const SyncOptions& options) {
  auto client = sync_client_from_options(options);
  if (!client) return std::move(client).take_error();

  auto temp = TempFile::create();
  if (!temp) {
    sync_log("new temp file error: " + temp.error());
    return std::move(temp).take_error();
  }
  int reader = ::open((*temp)->path().c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) {
    std::string error = system_error();
    sync_log("reopen temp file error: " + error);
    return make_error(error);
  }
  FdCloser closer{reader};

  if (WebDavOutcome failed = (*client)->get(kSyncMetadataFile, (*temp)->fd())) {
    return make_error(remote_error_message(*failed));
  }
  std::string text;
  char piece[4096];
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
  client->reset();

  auto metadata = parse_sync_metadata(text);
  if (!metadata) sync_log("parse temp file error: " + metadata.error());
  return metadata;
}

SyncMetadata read_local_sync_metadata(App& app) {
  auto path = data_file_path(app, kSyncMetadataFile);
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto metadata = parse_sync_metadata(text.str());
  return metadata ? *metadata : SyncMetadata{};
}

Status write_local_sync_metadata(App& app, const SyncMetadata& metadata) {
  auto path = data_file_path(app, kSyncMetadataFile);
  if (!path) return std::move(path).take_error();
  return write_whole_file(*path, sync_metadata_to_json(metadata));
}

Status push_file(const fs::path& local_path, const std::string& remote_name, const SyncOptions& options) {
  auto client = sync_client_from_options(options);
  if (!client) return std::move(client).take_error();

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
  if (WebDavOutcome failed = (*client)->put(remote_name, fd, static_cast<uint64_t>(facts.st_size))) {
    return make_error(remote_error_message(*failed));
  }
  return {};
}

Status pull_file(const std::string& remote_name, const fs::path& local_path, const SyncOptions& options,
                 const FileReplacer& replace) {
  auto client = sync_client_from_options(options);
  if (!client) return std::move(client).take_error();

  auto temp = TempFile::create();
  if (!temp) {
    sync_log("open file error: " + temp.error());
    return std::move(temp).take_error();
  }
  if (WebDavOutcome failed = (*client)->get(remote_name, (*temp)->fd())) {
    return make_error(remote_error_message(*failed));
  }
  client->reset();

  // The download is complete: only now is the local file touched.
  InPlaceWriter write = [&](const fs::path& target) -> Status {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::string error = system_error();
      sync_log("open file error: " + error);
      return make_error(error);
    }
    FdCloser closer{fd};
    return copy_content((*temp)->fd(), fd);
  };
  return replace ? replace(write) : write(local_path);
}

}  // namespace pell
