// Making a rename last through a power loss: the folder's entries go to disk.
#pragma once

#include <filesystem>

#include "host/core/result.h"

namespace pell {

// fsync of `folder` (the current folder when empty); the error is the system's text.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace pell
