// Files that may hold the user's secrets (the WebDAV password lives in pell.db,
// window geometry and the data folder in settings.json) are this user's alone:
// created 0600 in folders created 0700, whatever the umask says.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "host/core/result.h"

namespace pell {

inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;

// Creates `dir` and every missing parent with mode 0700; folders that exist are
// left as they are. Error: the system's text (as every error here).
Status create_private_folders(const std::filesystem::path& dir);

// Takes the group's and others' rights off `path` when it is a regular file or
// a folder of this user (a link is not followed). A missing entry is no failure.
Status make_private(const std::filesystem::path& path);

// Replaces `path` with `text` through a durable file (durable_file.h), so a
// reader or a crash sees the old file or the new one, never a part, and the
// new one is this user's alone. The folder must exist. Error: the system's text.
Status write_private_file(const std::filesystem::path& path, const std::string& text);

}  // namespace pell
