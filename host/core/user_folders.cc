#include "user_folders.h"

#include <cstdio>
#include <cstdlib>

namespace pell {
namespace fs = std::filesystem;

fs::path user_home_dir() {
  const char* home = std::getenv("HOME");
  return (home != nullptr && home[0] == '/') ? fs::path(home) : fs::path("/");
}

Result<fs::path> user_config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return fs::path(home) / ".config";
  return make_error("unknown path: no home directory");
}

fs::path user_special_dir(const std::string& kind, const std::string& fallback) {
  const std::string home = user_home_dir().string();
  fs::path found = fs::path(home) / fallback;
  auto config = user_config_dir();
  if (!config) return found;
  FILE* file = std::fopen((*config / "user-dirs.dirs").c_str(), "r");
  if (file == nullptr) return found;
  const std::string wanted = "XDG_" + kind + "_DIR=\"";
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    if (text.rfind(wanted, 0) != 0) continue;
    auto end = text.rfind('"');
    if (end == std::string::npos || end <= wanted.size()) continue;
    std::string value = text.substr(wanted.size(), end - wanted.size());
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') found = value;
  }
  std::fclose(file);
  return found;
}

}  // namespace pell
