#include "executable_path.h"

#include <string>
#include <system_error>

namespace pell {

Result<std::filesystem::path> running_executable_path() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return make_error("cannot find the program's executable: " + ec.message());
  // The kernel marks a file that was renamed over while running.
  constexpr std::string_view kReplaced = " (deleted)";
  if (path.ends_with(kReplaced)) path.erase(path.size() - kReplaced.size());
  return std::filesystem::path(path);
}

}  // namespace pell
