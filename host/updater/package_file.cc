/*
 * Keeps a downloaded package in a temporary file with no name and later maps it for reading.
 * create tries O_TMPFILE in the temporary folder and falls back to a mkostemp file unlinked at
 * once. The caller writes through fd(), then contents() maps the file and caches map_ and size_;
 * the destructor unmaps them before closing the descriptor. The move constructor empties the
 * source so only one object releases them.
 */
#include "package_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace pell::updater {
namespace {

std::string system_text() { return std::strerror(errno); }

std::filesystem::path temporary_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  // When temp_directory_path reports an error, /tmp is used instead.
  return error ? std::filesystem::path("/tmp") : folder;
}

// A named file removed at once where the file system has no unnamed ones.
int create_and_unlink(const std::filesystem::path& folder) {
  std::string path = (folder / "pell-update-XXXXXX").string();
  int fd = mkostemp(path.data(), O_CLOEXEC);  // 0600, O_EXCL
  if (fd >= 0) ::unlink(path.c_str());
  return fd;
}

}  // namespace

Result<PackageFile> PackageFile::create() {
  std::filesystem::path folder = temporary_folder();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  // These errors mean the file system does not support O_TMPFILE. Any other failure is reported as
  // it is.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) fd = create_and_unlink(folder);
  if (fd < 0) return make_error("cannot create a temporary file in " + folder.string() + ": " + system_text());
  return PackageFile(fd);
}

PackageFile::PackageFile(PackageFile&& other) noexcept : fd_(other.fd_), map_(other.map_), size_(other.size_) {
  other.fd_ = -1;
  other.map_ = nullptr;
  other.size_ = 0;
}

PackageFile::~PackageFile() {
  if (map_ != nullptr) ::munmap(map_, size_);
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string_view> PackageFile::contents() {
  // Later calls return the first mapping, so bytes written after the first call are not seen.
  if (map_ != nullptr) return std::string_view(static_cast<const char*>(map_), size_);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return make_error("cannot read the downloaded package: " + system_text());
  // An empty file gives an empty view without mapping, since mmap refuses a zero length.
  if (info.st_size == 0) return std::string_view();
  void* map = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
  if (map == MAP_FAILED) return make_error("cannot read the downloaded package: " + system_text());
  map_ = map;
  size_ = static_cast<size_t>(info.st_size);
  return std::string_view(static_cast<const char*>(map_), size_);
}

}  // namespace pell::updater
