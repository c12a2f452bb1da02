/*
 * Supports the tests with temporary folders, whole-file reads and writes, and a TempHome that
 * swaps XDG_CONFIG_HOME for its lifetime. TestHost owns an App wired to its own headless shell and
 * registers the plugins a test adds. call turns the app's asynchronous invoke into a blocking
 * answer through a promise, bounded by a one-minute wait. The exit run-event is sent on
 * destruction only after build was called.
 */
#include "test_host.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

namespace pell::harness {

namespace {

// Only a hung call waits this long; it then fails its test instead of the whole run.
constexpr std::chrono::seconds kAnswerWait{60};

}  // namespace

fs::path fresh_temp_dir(const std::string& tag) {
  // The atomic counter keeps names apart within one process. The pid keeps them apart across
  // processes, and remove_all clears a folder left by an earlier process with the same pid.
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("pell-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the whole text is on disk when
  // write_file returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string text_of(const Answer& answer) { return answer.ok() ? answer.value().dump() : "error: " + answer.error(); }

// The earlier value is remembered only if the variable was set, so the destructor can tell "unset"
// from "set" and restore exactly that.
TempHome::TempHome(const std::string& tag) : root_(fresh_temp_dir(tag)) {
  if (const char* value = std::getenv("XDG_CONFIG_HOME")) {
    previous_ = value;
    had_previous_ = true;
  }
  ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
}

TempHome::~TempHome() {
  if (had_previous_) {
    ::setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  std::error_code ec;
  fs::remove_all(root_, ec);  // a test that made a folder unreadable may leave some behind
}

TestHost::TestHost(AppConfig config, std::vector<std::string> args)
    : app(std::make_unique<App>(std::move(config), std::move(args), &shell)) {}

TestHost::~TestHost() {
  if (built_) app->run_event(RunEvent::Exit);
}

TestHost& TestHost::add(std::unique_ptr<Plugin> plugin) {
  app->register_plugin(std::move(plugin));
  return *this;
}

Status TestHost::build() {
  built_ = true;
  return app->build();
}

Status TestHost::open_main_window() {
  for (const WindowOptions& window : app->config().windows) {
    if (window.label == "main") return app->create_window(window);
  }
  return make_error("the configuration has no window \"main\"");
}

Answer TestHost::call(const std::string& plugin, const std::string& command, Json args, const std::string& window) {
  // Shared: an answer that comes after the wait has been given up finds its promise alive.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  app->invoke(CommandCall(plugin, command, std::move(args), {window, window, true},
                          [promise](Answer a) { promise->set_value(std::move(a)); }));
  // On timeout the caller gets an error rather than blocking. The callback still holds its own
  // reference to the promise, so a late answer has somewhere to go.
  if (answer.wait_for(kAnswerWait) != std::future_status::ready) {
    return make_error("no answer to " + plugin + "|" + command);
  }
  return answer.get();
}

}  // namespace pell::harness
