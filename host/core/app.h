// The application: plugins in registration order, the command router, events,
// process-wide state and the exit path. Lives on the main thread; the methods
// marked thread-safe may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "app_config.h"
#include "channel.h"
#include "command.h"
#include "json.h"
#include "plugin.h"
#include "result.h"
#include "runtime.h"
#include "shell_backend.h"

namespace pell {

using NativeEventListener = std::function<void(const Json& payload)>;

class App {
 public:
  App(AppConfig config, std::vector<std::string> args, ShellBackend* shell);
  ~App();

  void register_plugin(std::unique_ptr<Plugin> plugin);
  Plugin* plugin(const std::string& name) const;
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  // Runs every set-up hook in order; the first failure stops and is returned,
  // prefixed with the plugin's name.
  Status build();
  // Creates a window and runs the window-created hooks in plugin order.
  Status create_window(const WindowOptions& options);
  // Runs the run-event hooks in plugin order.
  void run_event(RunEvent event);

  // A set-up hook that handed this launch over to a running instance calls this,
  // and so does one whose user chose not to go on (a missing data folder): the
  // build stops after it, and the process ends with code 0.
  void end_start_handed_over() { handed_over_ = true; }
  bool handed_over() const { return handed_over_; }

  // Checks the grant, then hands the call to its plugin. Every call is answered
  // exactly once. Main thread.
  void invoke(const CommandCall& call);

  // Sends an event to every page of every window (the sender's included) and to
  // native listeners. Thread-safe.
  void emit(const std::string& event, const Json& payload);
  // Sends an event to the page of one window. Thread-safe.
  void emit_to(const std::string& label, const std::string& event, const Json& payload);
  void listen(const std::string& event, NativeEventListener listener);

  // Reads a channel argument whose messages go to the caller's page.
  Result<EventChannel> channel_arg(const CommandCall& call, const std::string& key);

  // Asks the loop to exit with `code`: exit-requested and exit run-events, then
  // the shell quits. Thread-safe; only the first request counts.
  void exit(int code);
  // Exits with code 0 and asks the entry to start the program again once the
  // exit hooks have run (so the new process finds the guard released).
  void restart() {
    restart_requested_ = true;
    exit(0);
  }
  bool restart_requested() const { return restart_requested_; }

  // Process-wide state looked up by type. Thread-safe.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mu_);
    state_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mu_);
    auto it = state_.find(std::type_index(typeid(T)));
    if (it == state_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  const AppConfig& config() const { return config_; }
  const std::vector<std::string>& args() const { return args_; }
  ShellBackend& shell() { return *shell_; }
  Runtime& runtime();
  // The application config directory: $XDG_CONFIG_HOME (or ~/.config) joined
  // with the identifier. Not created here.
  Result<std::filesystem::path> app_data_dir() const;

 private:
  AppConfig config_;
  std::vector<std::string> args_;
  ShellBackend* shell_;
  std::vector<std::unique_ptr<Plugin>> plugins_;

  mutable std::mutex state_mu_;
  std::map<std::type_index, std::shared_ptr<void>> state_;  // guarded by state_mu_

  std::mutex listeners_mu_;
  std::multimap<std::string, NativeEventListener> listeners_;  // guarded by listeners_mu_

  std::once_flag runtime_once_;
  std::unique_ptr<Runtime> runtime_;
  std::atomic<bool> exiting_{false};
  bool handed_over_ = false;
  std::atomic<bool> restart_requested_{false};
};

// The script that delivers an event to a page's platform module.
std::string event_script(const std::string& event, const Json& payload);
// The script that delivers channel message `index` of channel `id`.
std::string channel_script(uint64_t id, uint64_t index, const Json& message);

}  // namespace pell
