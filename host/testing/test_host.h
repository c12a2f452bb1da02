// The host as the tests run it: the program's own configuration, the headless
// shell, the plugins a test names, and calls answered as a page would see them.
// Beside it, temporary folders and whole-file reads and writes.
// Everything here runs on the test's thread (the app's main thread).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/config/app_context.h"
#include "host/core/app.h"
#include "host/core/headless_shell.h"

namespace pell::harness {
namespace fs = std::filesystem;

// A new, empty folder under the system's temporary folder, named after `tag`,
// the process and a counter, so tests running side by side never share one.
// Left in place: what a failed test wrote can be looked at.
fs::path fresh_temp_dir(const std::string& tag);

// The whole file; empty when it cannot be read.
std::string read_file(const fs::path& path);
// Replaces the file with `text`, creating its parent folders.
void write_file(const fs::path& path, const std::string& text);

// The answer as text: the JSON value, or "error: " and the failure text.
std::string text_of(const Answer& answer);

// Points $XDG_CONFIG_HOME at a fresh temporary folder for its lifetime, so the
// application config directory (settings.json, window_position.json) is the
// test's own. Removes the folder and restores the variable at the end.
class TempHome {
 public:
  explicit TempHome(const std::string& tag);
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // The folder that stands in for the user's configuration folder.
  const fs::path& root() const { return root_; }
  // The application config directory of the program's identifier.
  fs::path config_dir() const { return root_ / kIdentifier; }

 private:
  fs::path root_;
  std::string previous_;
  bool had_previous_ = false;
};

// An app on the headless shell. The configuration is the program's own unless
// the test gives one (usually the program's with one value changed).
struct TestHost {
  explicit TestHost(AppConfig config = generate_app_context(), std::vector<std::string> args = {"pell"});
  // After a build, the exit run-event, as at the program's end: pools close,
  // stores are saved.
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  TestHost& add(std::unique_ptr<Plugin> plugin);
  // Runs the set-up hooks (App::build).
  Status build();
  // Creates the window "main" from the configuration's record, with the hooks.
  Status open_main_window();
  // Invokes `plugin|command` from the page of `window` and waits for the answer;
  // one that has not come within a minute gives "no answer to plugin|command".
  Answer call(const std::string& plugin, const std::string& command, Json args, const std::string& window = "main");

  HeadlessShell shell;
  std::unique_ptr<App> app;

 private:
  bool built_ = false;
};

}  // namespace pell::harness
