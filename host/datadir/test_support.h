// Shared pieces of the data-directory tests: an app on a temporary home, file
// helpers, and running a check as a user who cannot bypass file permissions.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "host/core/app.h"
#include "host/core/headless_shell.h"
#include "host/datadir/data_dir_plugin.h"
#include "host/store/store.h"

namespace pell::testing_support {
namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Runs `body` in a child process; as root the child first becomes "nobody", so
// permission bits apply to it. Answers the child's exit code.
inline int run_unprivileged(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An app whose application config directory lies in a fresh temporary folder,
// with the `store` and `data-dir` plugins.
struct AppOnTempHome {
  explicit AppOnTempHome(const std::string& tag) {
    root = fs::temp_directory_path() / ("pell-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    setenv("XDG_CONFIG_HOME", (root / "home").c_str(), 1);
    config_dir = root / "home" / "com.norvak.pell";
    make_app();
  }
  ~AppOnTempHome() {
    app.reset();
    fs::remove_all(root);
  }
  void make_app() {
    app.reset();
    AppConfig config;
    config.identifier = "com.norvak.pell";
    app = std::make_unique<App>(config, std::vector<std::string>{"pell"}, &shell);
    app->register_plugin(make_store_plugin());
    app->register_plugin(make_data_dir_plugin());
  }
  Answer call(const std::string& plugin, const std::string& command, Json args) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    app->invoke(CommandCall(plugin, command, std::move(args), {"setting", "setting", true},
                            [&](Answer a) { promise.set_value(std::move(a)); }));
    return future.get();
  }

  fs::path root;
  fs::path config_dir;
  HeadlessShell shell;
  std::unique_ptr<App> app;
};

}  // namespace pell::testing_support
