/*
 * Works out the user's home, configuration folder and xdg-user-dirs folders from the environment,
 * falling back to fixed paths. user_special_dir builds on the other two and reads user-dirs.dirs
 * afresh on each call.
 */
#include "user_folders.h"

#include <cstdlib>
#include <sstream>

#include "host/core/regular_file.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

constexpr size_t kUserDirsFileLimit = 1 << 20;

}  // namespace

fs::path user_home_dir() {
  const char* home = std::getenv("HOME");
  return (home != nullptr && home[0] == '/') ? fs::path(home) : fs::path("/");
}

Result<fs::path> user_config_dir() {
  // A relative XDG_CONFIG_HOME is ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  // Unlike user_home_dir, this accepts any non-empty HOME, even a relative one.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return fs::path(home) / ".config";
  return make_error("unknown path: no home directory");
}

fs::path user_special_dir(const std::string& kind, const std::string& fallback) {
  const std::string home = user_home_dir().string();
  fs::path found = fs::path(home) / fallback;
  auto config = user_config_dir();
  if (!config) return found;
  // The user's own file, read as placed (a link followed), but never a FIFO
  // or a device, and never more than a few lines' worth.
  auto content = read_regular_file(*config / "user-dirs.dirs", kUserDirsFileLimit, LinkRule::Follow);
  if (!content) return found;
  const std::string wanted = "XDG_" + kind + "_DIR=\"";
  std::istringstream lines(*content);
  for (std::string text; std::getline(lines, text);) {
    // Every matching line is taken in turn, so the last valid one wins.
    if (text.rfind(wanted, 0) != 0) continue;
    auto end = text.rfind('"');
    // Skips a line whose only quote is the opening one, and an empty value.
    if (end == std::string::npos || end <= wanted.size()) continue;
    std::string value = text.substr(wanted.size(), end - wanted.size());
    // With HOME=/home/a, "$HOME/Downloads" becomes /home/a/Downloads.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') found = value;
  }
  return found;
}

}  // namespace pell
