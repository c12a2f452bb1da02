/*
 * Routes page commands to plugins and delivers events and channel messages to pages as scripts.
 * The constructor installs invoke as the shell's command router and the destructor removes it, so
 * the shell never calls into a destroyed App. build, create_window and run_event walk the plugins
 * in registration order. Script evaluation and quitting are handed to shell_->post, so emit,
 * emit_to, channel sends and exit may be called from other threads.
 */
#include "app.h"

#include "grants.h"
#include "user_folders.h"

namespace pell {

namespace {
// ASCII-only JSON is a valid script literal (no raw U+2028 or U+2029).
std::string script_literal(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }
}  // namespace

// The && guard makes the script do nothing on a page that has not loaded the IPC module.
std::string event_script(const std::string& event, const Json& payload) {
  return "window.__pellIpc&&window.__pellIpc.event(" + script_literal(event) + "," + script_literal(payload) + ");";
}

std::string channel_script(uint64_t id, uint64_t index, const Json& message) {
  return "window.__pellIpc&&window.__pellIpc.channel(" + std::to_string(id) + "," + std::to_string(index) + "," +
         script_literal(message) + ");";
}

App::App(AppConfig config, std::vector<std::string> args, ShellBackend* shell)
    : config_(std::move(config)), args_(std::move(args)), shell_(shell) {
  shell_->set_command_router([this](const CommandCall& call) { invoke(call); });
}

App::~App() { shell_->set_command_router(nullptr); }

void App::register_plugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

// A linear search; if two plugins share a name, the first registered wins.
Plugin* App::plugin(const std::string& name) const {
  for (const auto& p : plugins_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

Status App::build() {
  for (const auto& p : plugins_) {
    Status status = p->setup(*this);
    // Checked before the status: a plugin that hands over ends the build with success even if it
    // also reported an error, and later plugins are never set up.
    if (handed_over_) return {};
    if (!status.ok()) return make_error("failed to setup plugin `" + p->name() + "`: " + status.error());
  }
  return {};
}

Status App::create_window(const WindowOptions& options) {
  if (shell_->has_window(options.label)) {
    return make_error("a webview with label `" + options.label + "` already exists");
  }
  Status created = shell_->create_window(options);
  if (!created.ok()) return created;
  // The hooks run only after the shell has created the window; a duplicate label is refused before
  // the shell is asked.
  for (const auto& p : plugins_) p->window_created(*this, options.label);
  return {};
}

void App::run_event(RunEvent event) {
  for (const auto& p : plugins_) p->run_event(*this, event);
}

void App::invoke(const CommandCall& call) {
  // The grant is checked before the plugin lookup, so a denied call to an unknown plugin gets the
  // grant error, not "not found".
  Status allowed = check_grant(call.identifier(), call.caller().window_label, call.caller().local);
  if (!allowed.ok()) {
    call.fail(allowed.error());
    return;
  }
  Plugin* target = plugin(call.plugin());
  // An unknown plugin and a plugin whose dispatch returns false give the same text.
  if (target == nullptr || !target->dispatch(*this, call)) {
    call.fail("command " + call.command() + " not found");
  }
}

void App::emit(const std::string& event, const Json& payload) {
  std::string script = event_script(event, payload);
  // The script is built on the caller's thread and captured by copy. The window list is read only
  // when the task runs, so a window created after emit but before the task runs also gets the
  // event.
  shell_->post([this, script] {
    for (const auto& label : shell_->window_labels()) shell_->eval_script(label, script);
  });
  // Listeners are copied under the lock and called after it is released, so a listener can call
  // listen without deadlocking on the non-recursive mutex. They run on the emitting thread.
  std::vector<NativeEventListener> matching;
  {
    std::lock_guard lock(listeners_mu_);
    auto [begin, end] = listeners_.equal_range(event);
    for (auto it = begin; it != end; ++it) matching.push_back(it->second);
  }
  for (auto& listener : matching) listener(payload);
}

void App::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  std::string script = event_script(event, payload);
  shell_->post([this, label, script] {
    // The window may have closed between post and run.
    if (shell_->has_window(label)) shell_->eval_script(label, script);
  });
}

void App::listen(const std::string& event, NativeEventListener listener) {
  std::lock_guard lock(listeners_mu_);
  listeners_.emplace(event, std::move(listener));
}

Result<EventChannel> App::channel_arg(const CommandCall& call, const std::string& key) {
  std::string label = call.caller().window_label;
  // The sink copies the shell pointer and label rather than capturing this or the call, since it
  // may outlive both.
  ShellBackend* shell = shell_;
  return command_channel_arg(call, key, [shell, label](uint64_t id, uint64_t index, const Json& message) {
    std::string script = channel_script(id, index, message);
    shell->post([shell, label, script] {
      if (shell->has_window(label)) shell->eval_script(label, script);
    });
  });
}

void App::exit(int code) {
  // exchange returns the previous value, so only the first caller sees false and posts the exit.
  if (exiting_.exchange(true)) return;
  shell_->post([this, code] {
    run_event(RunEvent::ExitRequested);
    run_event(RunEvent::Exit);
    shell_->quit(code);
  });
}

Runtime& App::runtime() {
  // call_once makes the lazy creation safe when several threads ask at once.
  std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<Runtime>(); });
  return *runtime_;
}

Result<std::filesystem::path> App::app_data_dir() const {
  auto base = user_config_dir();
  if (!base) return base;
  return *base / config_.identifier;
}

}  // namespace pell
