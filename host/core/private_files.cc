#include "private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "durable_file.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

std::string system_text() { return std::strerror(errno); }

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

Status write_private_file(const fs::path& path, const std::string& text) {
  auto file = DurableFile::beside(path);
  if (!file) return std::move(file).take_error();
  if (Status written = file->write(text); !written) return written;
  return file->commit(path);
}

}  // namespace pell
