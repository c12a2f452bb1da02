// A real App for the page's tests: the configuration of the program, the
// store, sql and data-dir plugins and the shell's own command plugins (events,
// windows) from their own factories, a headless shell with one window "main",
// all on a temporary home that is removed again.
// Main thread only (the thread that created it), like the App it holds.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "host/core/app.h"
#include "host/core/headless_shell.h"
#include "host/core/json.h"

namespace pell::bridge {

// Records what the plugins send to pages, decoded back from the scripts the
// App hands the shell. Thread-safe.
class RecordingShell : public HeadlessShell {
 public:
  void eval_script(const std::string& label, const std::string& script) override;
  // [{"window", "event", "payload"} or {"window", "channel", "index", "message"}, ...]
  // in the order they were run; the record is emptied.
  Json take_emitted();

 private:
  std::mutex mu_;
  Json emitted_ = Json::array();  // guarded by mu_
};

class BridgeHost {
 public:
  // Creates the temporary home (HOME and XDG_CONFIG_HOME point into it; call
  // before any other thread exists), writes settings.json naming the data
  // directory, and builds the App. Error: the build's text.
  static Result<std::unique_ptr<BridgeHost>> create();
  ~BridgeHost();  // runs the exit hooks, then removes the temporary home

  // Calls a command through App::invoke, so the grants apply, as `window`
  // (local). Waits up to `timeout` for the answer, running posted work.
  Answer invoke(const std::string& identifier, Json args, const std::string& window,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

  Json take_emitted() { return shell_ ? shell_->take_emitted() : Json::array(); }

  // A clean start: the exit hooks close the pools, the home and data folders
  // are emptied, and a new App is built (so the migrations run again).
  Status reset();

  const std::filesystem::path& root() const { return root_; }

 private:
  explicit BridgeHost(std::filesystem::path root) : root_(std::move(root)) {}
  Status start();
  void stop();

  std::filesystem::path root_;
  std::unique_ptr<RecordingShell> shell_;
  std::unique_ptr<App> app_;
};

}  // namespace pell::bridge
