/*
 * Opens the directory read-only, fsyncs it and closes it, returning the system's error text on
 * failure.
 */
#include "host/core/directory_fsync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pell {

Status fsync_directory(const std::filesystem::path& directory) {
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  int rc = ::fsync(fd);
  // The error text is taken before close, which may change errno.
  std::string error = rc != 0 ? std::strerror(errno) : "";
  ::close(fd);
  if (rc != 0) return make_error(error);
  return {};
}

}  // namespace pell
