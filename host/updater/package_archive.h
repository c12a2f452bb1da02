// The Linux update package: a gzip-compressed tar archive that holds the new
// `pell` executable (at its top, "pell" or "./pell"); other entries are ignored.
#pragma once

#include <string>
#include <string_view>

#include "host/core/result.h"

namespace pell::updater {

constexpr const char* kPackagedExecutable = "pell";

// The bytes of the archive's `pell` file; fails with the reason when the data is
// not a gzip-compressed tar archive or holds no such regular file.
Result<std::string> extract_executable(std::string_view tar_gz);

}  // namespace pell::updater
