#include "host/core/durable_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/core/directory_fsync.h"
#include "host/core/private_files.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

std::string system_text() { return std::strerror(errno); }

std::string random_name_part() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // the exclusive creation below still refuses a taken name
    got += static_cast<size_t>(n);
  }
  std::string text;
  for (unsigned char b : bytes) text += kAlphabet[b % (sizeof kAlphabet - 1)];
  return text;
}

}  // namespace

Result<DurableFile> DurableFile::create(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path path = (folder.empty() ? fs::path(".") : folder) / (prefix + random_name_part() + suffix);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
      // The umask may have taken rights away, never added any; 0600 exactly.
      (void)::fchmod(fd, kPrivateFileMode);
      return DurableFile(std::move(path), fd);
    }
    if (errno != EEXIST) return make_error(system_text());
  }
  errno = EEXIST;
  return make_error(system_text());
}

Result<DurableFile> DurableFile::beside(const fs::path& target) {
  return create(target.parent_path(), "." + target.filename().string() + ".", ".tmp");
}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), committed_(other.committed_) {
  other.fd_ = -1;
  other.committed_ = true;
}

DurableFile::~DurableFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());  // one that cannot go now is a stray file, no harm
}

Status DurableFile::write(std::string_view content) {
  for (size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_text());
    if (n == 0) {
      errno = EIO;
      return make_error(system_text());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Status DurableFile::sync() {
  if (::fsync(fd_) != 0) return make_error(system_text());
  return {};
}

Status DurableFile::commit(const fs::path& target) {
  // On disk before the name points at it: a power cut must not leave a named
  // file with holes.
  if (Status synced = sync(); !synced) return synced;
  if (::rename(path_.c_str(), target.c_str()) != 0) return make_error(system_text());
  committed_ = true;
  (void)fsync_directory(target.parent_path());
  return {};
}

}  // namespace pell
