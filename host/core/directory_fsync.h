// fsync of a directory: its entries (a file created or renamed in it) reach the
// disk, so a rename lasts through a power loss. Nothing to do with WebDAV sync.
#pragma once

#include <filesystem>

#include "host/core/result.h"

namespace pell {

// fsync of `directory` (the current one when empty); the error is the system's text.
Status fsync_directory(const std::filesystem::path& directory);

}  // namespace pell
