// Which file a path names (device and inode), so that a connection can tell
// that the file it has open is no longer the one at its path: the folder was
// removed or renamed, or the drive it was on was unmounted. Writes into such a
// file reach no file that anyone will open again.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/core/result.h"

namespace pell {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (links followed), or nothing when there
// is no file there or it cannot be examined.
std::optional<FileIdentity> identity_at(const std::filesystem::path& path);

// Success while `path` still names the file `opened`; otherwise the database
// failure text that names the folder the file was in (database_gone_text).
Status check_still_at_path(const std::filesystem::path& path, const FileIdentity& opened);

// "error communicating with database: the database file is gone from its
// folder: " + the folder. The page names that folder to the user.
inline constexpr char kDatabaseGonePrefix[] = "the database file is gone from its folder: ";
std::string database_gone_text(const std::filesystem::path& folder);

}  // namespace pell
