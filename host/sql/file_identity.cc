/*
 * Tells whether a path still names the database file a connection opened, by comparing device and
 * inode from stat, and builds the failure text that names the folder.
 */
#include "file_identity.h"

#include <sys/stat.h>

#include "host/sql/sqlite.h"

namespace pell {

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
  struct stat facts;
  if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
  return FileIdentity{facts.st_dev, facts.st_ino};
}

Status check_still_at_path(const std::filesystem::path& path, const FileIdentity& opened) {
  std::optional<FileIdentity> now = identity_at(path);
  if (now && *now == opened) return {};
  // absolute comes first, so a relative "pell.db" yields the working directory as its folder
  // rather than an empty path.
  std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
  return make_error(database_gone_text(folder), ErrorKind::Gone);
}

std::string database_gone_text(const std::filesystem::path& folder) {
  return database_io_error_text(kDatabaseGonePrefix + folder.string());
}

}  // namespace pell
