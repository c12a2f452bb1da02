/*
 * Opens web addresses with an external opener program. check_openable_url admits only http or
 * https addresses without spaces or control characters. The plugin then spawns the opener with the
 * address as its single argument, records the child's pid, and reaps the child on a blocking-work
 * thread. On the exit event, children still recorded get SIGTERM; mu_ guards the pid set shared by
 * dispatch, the reapers and run_event.
 */
#include "shell_open_plugin.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "host/core/app.h"

extern char** environ;

namespace pell {

Status check_openable_url(const std::string& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  bool web = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
  if (!web) return make_error("only http and https addresses can be opened");
  // Bytes at or below 0x20 cover the space and every C0 control; bytes of 0x80 and above pass.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return make_error("the address holds a space or control character");
  }
  return {};
}

namespace {

class ShellOpenPlugin : public Plugin {
 public:
  explicit ShellOpenPlugin(std::string opener) : Plugin("shell"), opener_(std::move(opener)) {}

  bool dispatch(App& app, const CommandCall& call) override {
    if (call.command() != "open") return false;
    auto path = command_arg<std::string>(call, "path");
    if (!path) {
      call.fail(path.error());
      return true;
    }
    Status allowed = check_openable_url(*path);
    if (!allowed.ok()) {
      call.fail(allowed.error());
      return true;
    }
    // argv, never a shell line: the address stays one argument.
    std::vector<char*> argv = {opener_.data(), path->data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH for a bare opener name and returns the error number rather than
    // setting errno.
    int rc = posix_spawnp(&pid, opener_.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
      call.fail("failed to open " + *path + ": " + std::strerror(rc));
      return true;
    }
    {
      std::lock_guard lock(mu_);
      children_.insert(pid);
    }
    app.runtime().spawn_blocking([this, pid] {
      int status = 0;
      waitpid(pid, &status, 0);
      std::lock_guard lock(mu_);
      children_.erase(pid);
    });
    call.ok(nullptr);
    return true;
  }

  void run_event(App&, RunEvent event) override {
    if (event != RunEvent::Exit) return;
    std::lock_guard lock(mu_);
    for (pid_t pid : children_) kill(pid, SIGTERM);
  }

 private:
  std::string opener_;
  std::mutex mu_;
  std::set<pid_t> children_;  // guarded by mu_
};

}  // namespace

std::unique_ptr<Plugin> make_shell_open_plugin(std::string opener) {
  return std::make_unique<ShellOpenPlugin>(std::move(opener));
}

}  // namespace pell
