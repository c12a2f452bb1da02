// Shared pieces of the data-directory tests: a host on a temporary home, and
// running a check as a user who cannot bypass file permissions.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "host/datadir/data_dir_plugin.h"
#include "host/store/store.h"
#include "host/testing/test_host.h"

namespace pell::testing_support {
namespace fs = std::filesystem;
using harness::read_file;
using harness::write_file;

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

// A host whose application config directory lies in a fresh temporary folder,
// with the `store` and `data-dir` plugins; calls come from the settings window.
struct AppOnTempHome {
  explicit AppOnTempHome(const std::string& tag) : home(tag), root(home.root()), config_dir(home.config_dir()) {
    // Readable by "nobody", for run_unprivileged.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    make_app();
  }
  // A new host, as after a restart: a fresh process-wide store.
  void make_app() {
    host.reset();
    host = std::make_unique<harness::TestHost>();
    host->add(make_store_plugin()).add(make_data_dir_plugin());
    app = host->app.get();
  }
  Answer call(const std::string& plugin, const std::string& command, Json args) {
    return host->call(plugin, command, std::move(args), "setting");
  }

  harness::TempHome home;
  fs::path root;
  fs::path config_dir;
  std::unique_ptr<harness::TestHost> host;
  App* app = nullptr;
};

}  // namespace pell::testing_support
