// Replaces the program's executable with a new one, atomically: the new bytes go
// to a temporary file in the same folder, reach the disk, and are renamed over
// the old file, so a crash leaves the old program or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string_view>

#include "host/core/result.h"

namespace pell::updater {

// Fails, saying so, when the executable's folder cannot be written (a copy
// installed by the system's package manager); nothing is left behind.
Status check_replaceable(const std::filesystem::path& executable);

// Writes `bytes` in place of `executable`, keeping its permission bits.
Status replace_executable(const std::filesystem::path& executable, std::string_view bytes);

}  // namespace pell::updater
