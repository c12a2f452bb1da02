// What the start says to the user about the data folder, settings.json and
// pell.db (Chinese, each naming the file or folder), and the choices it offers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/store/store.h"

namespace pell {

// The file in the data folder that a running copy holds locked.
inline constexpr char kDataDirLockFile[] = ".pell.lock";

// The buttons of the box about a recorded data folder that is not there.
inline constexpr int kMissingFolderRetry = 0;
inline constexpr int kMissingFolderCreate = 1;
const std::vector<std::string>& missing_folder_choices();
std::string missing_folder_text(const std::filesystem::path& dir);

std::string folder_in_use_text(const std::filesystem::path& dir);
// The lock file `lock` of `dir` cannot be taken, for `reason` (the system's text).
std::string folder_lock_unusable_text(const std::filesystem::path& dir, const std::filesystem::path& lock,
                                      const std::string& reason);
std::string folder_not_created_text(const std::filesystem::path& dir, const std::string& system_text);
std::string folder_not_reachable_text(const std::filesystem::path& dir, const std::string& system_text);
std::string folder_not_a_folder_text(const std::filesystem::path& dir);

std::string settings_recovered_text(const StoreRecovery& recovery);

// The start-up failure of opening `database` put in the user's terms: which
// file, and by the failure's kind whether it is no database, damaged or
// written by a newer version of the program; the engine's own text follows.
std::string database_start_failure(const std::filesystem::path& database, const Error& error);

}  // namespace pell
