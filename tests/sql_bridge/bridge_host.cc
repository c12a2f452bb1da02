/*
 * Runs the program's App headlessly inside a private temporary folder for tests and records what
 * plugins send to pages. create() makes the folder, points HOME and XDG_CONFIG_HOME into it and
 * calls start(), which writes the settings file naming the data folder, builds the App with its
 * plugins and opens the window "main". invoke() hands a command to the App and keeps running the
 * shell's posted main-thread work until the answer arrives or the deadline passes. stop(), used by
 * reset() and the destructor, runs the exit events before dropping the App and then the shell.
 */
#include "bridge_host.h"

#include <stdlib.h>

#include <fstream>
#include <future>
#include <thread>

#include "host/config/app_context.h"
#include "host/datadir/data_dir.h"
#include "host/datadir/data_dir_plugin.h"
#include "host/shell/commands/shell_commands.h"
#include "host/sql/migrations.h"
#include "host/sql/sql_service.h"
#include "host/store/store.h"

namespace pell::bridge {

namespace fs = std::filesystem;

namespace {

// A script is recorded only when it starts with this prefix and ends with the suffix; every other
// script just runs.
constexpr std::string_view kScriptPrefix = "window.__pellIpc&&window.__pellIpc.";
constexpr std::string_view kScriptSuffix = ");";

fs::path home_of(const fs::path& root) { return root / "home"; }
fs::path data_of(const fs::path& root) { return root / "data"; }

}  // namespace

// The base shell still runs every script; recording comes after it, and a script of any other
// shape is ignored without error.
void RecordingShell::eval_script(const std::string& label, const std::string& script) {
  HeadlessShell::eval_script(label, script);
  // "window.__pellIpc&&window.__pellIpc.event(<json>,<json>);": the arguments
  // are JSON literals, so wrapped in brackets they read as one JSON array.
  std::string_view text(script);
  // rfind at position 0 tests for the prefix; the size check guarantees the prefix and suffix do
  // not overlap in a short script.
  if (text.rfind(kScriptPrefix, 0) != 0 || text.size() < kScriptPrefix.size() + kScriptSuffix.size()) return;
  text.remove_prefix(kScriptPrefix.size());
  size_t open = text.find('(');
  if (open == std::string_view::npos || !text.ends_with(kScriptSuffix)) return;
  std::string kind(text.substr(0, open));
  // Example: after the prefix, "event(\"x\",null);" gives open 5 and args "\"x\",null", which
  // parses below as the two-element array ["x",null].
  std::string args(text.substr(open + 1, text.size() - open - 1 - kScriptSuffix.size()));
  // Exceptions are off, so malformed arguments yield a discarded value instead of throwing.
  Json parsed = Json::parse("[" + args + "]", nullptr, false);
  if (parsed.is_discarded()) return;
  Json record;
  // Only these two shapes, with exactly these argument counts, are kept.
  if (kind == "event" && parsed.size() == 2) {
    record = {{"window", label}, {"event", parsed[0]}, {"payload", parsed[1]}};
  } else if (kind == "channel" && parsed.size() == 3) {
    record = {{"window", label}, {"channel", parsed[0]}, {"index", parsed[1]}, {"message", parsed[2]}};
  } else {
    return;
  }
  std::lock_guard lock(mu_);
  emitted_.push_back(std::move(record));
}

Json RecordingShell::take_emitted() {
  std::lock_guard lock(mu_);
  // Reassigning after the move leaves a real empty array rather than a moved-from value, so later
  // pushes and takes see an array.
  Json out = std::move(emitted_);
  emitted_ = Json::array();
  return out;
}

Result<std::unique_ptr<BridgeHost>> BridgeHost::create() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "pell-sql-bridge-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern now holds the created folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) return make_error("could not create a temporary folder under " + base.string());
  // The constructor is private, hence plain new; from here on the host owns the folder, and any
  // failure below removes it in the destructor.
  std::unique_ptr<BridgeHost> host(new BridgeHost(pattern));
  // The environment must point at the temporary home before start(), because the App resolves its
  // configuration folder from it.
  fs::path home = home_of(host->root_);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  Status started = host->start();
  if (!started.ok()) return make_error(started.error());  // the destructor removes the folder
  return host;
}

BridgeHost::~BridgeHost() {
  // The App is shut down and dropped before its folders are deleted; errors from remove_all are
  // ignored.
  stop();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

Status BridgeHost::start() {
  AppConfig config = generate_app_context();
  // The data directory is recorded beforehand, as after a first start, so the
  // real resolution picks it up instead of the executable's folder.
  fs::path config_dir = home_of(root_) / ".config" / config.identifier;
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  fs::create_directories(data_of(root_), ec);
  if (ec) return make_error("could not create " + config_dir.string() + ": " + ec.message());
  {
    // Scoped so the file is flushed and closed before the App is built and reads it.
    std::ofstream settings(config_dir / kSettingsStoreFile, std::ios::binary | std::ios::trunc);
    settings << Json{{kDataDirKey, data_of(root_).string()}}.dump();
    if (!settings) return make_error("could not write " + (config_dir / kSettingsStoreFile).string());
  }

  shell_ = std::make_unique<RecordingShell>();
  // The App gets a raw pointer to the shell, so shell_ must outlive app_; stop() keeps that order.
  app_ = std::make_unique<App>(config, std::vector<std::string>{"pell"}, shell_.get());
  app_->register_plugin(make_store_plugin());
  app_->register_plugin(make_sql_plugin({{"sqlite:pell.db", pell_migrations()}}));
  app_->register_plugin(make_data_dir_plugin());
  register_shell_command_plugins(*app_);  // event, window, webview, app: headless-ready
  Status built = app_->build();
  if (!built.ok()) return built;
  // One window, so that events have a page to go to and show up as emitted.
  WindowOptions main = config.windows.empty() ? WindowOptions{} : config.windows.front();
  main.label = "main";
  return app_->create_window(main);
}

void BridgeHost::stop() {
  // Does nothing when no App exists, so calling it twice, or from the destructor after stop(), is
  // harmless.
  if (!app_) return;
  app_->run_event(RunEvent::ExitRequested);
  app_->run_event(RunEvent::Exit);
  // Runs any work the exit hooks posted to the main thread before the App is destroyed.
  shell_->run_pending();
  app_.reset();
  shell_.reset();
}

Status BridgeHost::reset() {
  stop();
  std::error_code ec;
  fs::remove_all(home_of(root_), ec);
  // If removing home fails, data is left as is and the error returns with no App running.
  if (!ec) fs::remove_all(data_of(root_), ec);
  if (ec) return make_error("could not empty " + root_.string() + ": " + ec.message());
  return start();
}

Answer BridgeHost::invoke(const std::string& identifier, Json args, const std::string& window,
                          std::chrono::milliseconds timeout) {
  // Reached when a reset failed to start a new App.
  if (!app_) return make_error("the application is not running");
  auto parts = parse_command_identifier(identifier);
  if (!parts) return std::move(parts).take_error();
  // Shared so the callback, which can still fire after a timeout returns, keeps the promise alive.
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  app_->invoke(CommandCall(parts->first, parts->second, std::move(args), Caller{window, window, true},
                           [answer](Answer a) { answer->set_value(std::move(a)); }));
  // Answers come from other threads (runtime tasks, connection workers); work
  // posted to the main thread (events, window operations) runs here meanwhile.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    shell_->run_pending();
    // Waits 2 ms per turn; each turn first runs posted main-thread work, because the answer may
    // depend on it.
    if (future.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready) break;
    // Checked after the wait, so a call can run past its timeout by about one turn.
    if (std::chrono::steady_clock::now() > deadline) {
      return make_error("no answer from " + identifier + " within " + std::to_string(timeout.count()) + " ms");
    }
  }
  // One more pass runs work posted just before the answer, such as an emitted event's script.
  shell_->run_pending();
  return future.get();
}

}  // namespace pell::bridge
