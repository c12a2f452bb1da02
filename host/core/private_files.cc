#include "private_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "directory_fsync.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

std::string system_text() { return std::strerror(errno); }

std::string random_suffix() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<size_t>(n);
  }
  std::string text;
  for (unsigned char b : bytes) text += kAlphabet[b % (sizeof kAlphabet - 1)];
  return text;
}

}  // namespace

Status create_private_folders(const fs::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    errno = ENOTDIR;
    return make_error(system_text());
  }
  if (errno != ENOENT) return make_error(system_text());
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    Status made = create_private_folders(parent);
    if (!made) return made;
  }
  if (::mkdir(dir.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return make_error(system_text());
  return {};
}

Status make_private(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return make_error(system_text());
  }
  if (st.st_uid != ::geteuid() || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) return {};
  if ((st.st_mode & 077) == 0) return {};
  // fchmodat cannot refuse links on Linux; lstat above has ruled one out, and
  // O_NOFOLLOW makes sure the entry did not become one since.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0));
  if (fd < 0) {
    // A file we may not read (mode 000) can still be tightened by name.
    if (errno == EACCES && ::chmod(path.c_str(), st.st_mode & 0700) == 0) return {};
    return make_error(system_text());
  }
  int changed = ::fchmod(fd, st.st_mode & 0700);
  int saved = errno;
  ::close(fd);
  errno = saved;
  if (changed != 0) return make_error(system_text());
  return {};
}

Result<PrivateTemp> create_private_temp(const fs::path& target) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temp = target;
    temp.replace_filename("." + target.filename().string() + "." + random_suffix() + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) return PrivateTemp{fd, temp};
    if (errno != EEXIST) return make_error(system_text());
  }
  errno = EEXIST;
  return make_error(system_text());
}

Status write_private_file(const fs::path& path, const std::string& text) {
  auto temp = create_private_temp(path);
  if (!temp) return make_error(temp.error());
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    ssize_t n = ::write(temp->fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = false;
    else done += static_cast<size_t>(n);
  }
  written = written && ::fsync(temp->fd) == 0;
  std::string error = written ? "" : std::strerror(errno);
  if (::close(temp->fd) != 0 && written) {
    written = false;
    error = std::strerror(errno);
  }
  if (written && ::rename(temp->path.c_str(), path.c_str()) != 0) {
    written = false;
    error = std::strerror(errno);
  }
  if (!written) {
    ::unlink(temp->path.c_str());
    return make_error(error);
  }
  // Makes the rename itself durable; a failure here leaves a complete file anyway.
  (void)fsync_directory(path.parent_path());
  return {};
}

}  // namespace pell
