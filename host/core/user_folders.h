// The user's folders as the XDG rules name them, worked out in one place: the
// configuration folder (settings, autostart entries) and the folders of
// xdg-user-dirs (the download folder, the desktop ...). Read afresh on every
// call (the environment and user-dirs.dirs may change). Any thread.
#pragma once

#include <filesystem>
#include <string>

#include "host/core/result.h"

namespace pell {

// $HOME when it is an absolute path, else "/".
std::filesystem::path user_home_dir();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. Error: no home.
Result<std::filesystem::path> user_config_dir();

// The folder of an xdg-user-dirs kind ("DOWNLOAD", "DESKTOP", "DOCUMENTS" ...)
// as user-dirs.dirs in the configuration folder names it ("$HOME/..." or an
// absolute path), else `fallback` below home.
std::filesystem::path user_special_dir(const std::string& kind, const std::string& fallback);

}  // namespace pell
