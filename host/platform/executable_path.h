// The path of the running program's executable file.
#pragma once

#include <filesystem>

#include "host/core/result.h"

namespace pell {

// The path the program was started from. When that file has been replaced
// since (an installed update), this still names the path, which now holds the
// new program.
Result<std::filesystem::path> running_executable_path();

}  // namespace pell
