/*
 * Writes a new executable beside the old one and renames it over the old one. check_replaceable
 * creates and removes a hidden temporary file in the folder to prove the folder is writable.
 * replace_executable creates the same kind of file and writes the bytes. It then copies the old
 * permission bits, flushes and closes the file, and renames it over the executable. Last, it
 * flushes the folder so the rename lasts. On any failure up to the rename, the temporary file is
 * unlinked and the executable is untouched.
 */
#include "self_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/core/directory_fsync.h"

namespace pell::updater {
namespace {

namespace fs = std::filesystem;

std::string system_text() { return std::strerror(errno); }

std::string not_writable(const fs::path& folder, const std::string& reason) {
  return "the program's folder " + folder.string() + " cannot be written (" + reason +
         "): update this copy with the system's package manager";
}

// A new hidden file beside the executable, opened for writing.
int create_temporary(const fs::path& executable, std::string& path) {
  // The file is kept in the same folder so the rename stays within one file system. "/opt/x/pell"
  // gives "/opt/x/.pell.update-XXXXXX", and mkostemp fills in the Xs.
  path = (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  return mkostemp(path.data(), O_CLOEXEC);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried. A zero-byte write counts as failure, so the loop cannot
    // spin.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// A rename into the executable's folder, made to last.
Status flush_folder(const fs::path& folder) {
  Status synced = fsync_directory(folder);
  if (!synced) return make_error("cannot flush " + folder.string() + ": " + synced.error());
  return {};
}

}  // namespace

Status check_replaceable(const fs::path& executable) {
  std::string path;
  int fd = create_temporary(executable, path);
  if (fd < 0) return make_error(not_writable(executable.parent_path(), system_text()));
  ::close(fd);
  ::unlink(path.c_str());
  return {};
}

Status replace_executable(const fs::path& executable, std::string_view bytes) {
  struct stat old_file {};
  // The old file is read first so its mode can be copied. If that read fails, nothing is created.
  if (::stat(executable.c_str(), &old_file) != 0) {
    return make_error("cannot read " + executable.string() + ": " + system_text());
  }
  std::string path;
  int fd = create_temporary(executable, path);
  if (fd < 0) return make_error(not_writable(executable.parent_path(), system_text()));
  std::string error;
  if (!write_all(fd, bytes)) {
    error = "cannot write " + path + ": " + system_text();
  } else if (::fchmod(fd, old_file.st_mode & 07777) != 0) {
    error = "cannot set the permissions of " + path + ": " + system_text();
  } else if (::fsync(fd) != 0) {
    error = "cannot flush " + path + ": " + system_text();
  }
  // The descriptor is closed on every path. A close error is reported only when nothing failed
  // before it.
  if (::close(fd) != 0 && error.empty()) error = "cannot write " + path + ": " + system_text();
  if (error.empty() && ::rename(path.c_str(), executable.c_str()) != 0) {
    error = "cannot replace " + executable.string() + ": " + system_text();
  }
  if (!error.empty()) {
    ::unlink(path.c_str());
    return make_error(error);
  }
  // By this point the rename has happened, so a failed folder flush is reported with the new file
  // already in place.
  return flush_folder(executable.parent_path());
}

}  // namespace pell::updater
