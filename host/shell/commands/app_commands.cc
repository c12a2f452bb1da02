// `app|*`: the program's names and version, and showing or hiding all windows.
#include "shell_commands.h"

#ifndef PELL_SHELL_VERSION
// Used when the build defines no shell version.
#define PELL_SHELL_VERSION "0.0.0"
#endif

namespace pell {
namespace {

// The package's short name.
constexpr const char* kPackageName = "pell";

class AppCommands : public Plugin {
 public:
  AppCommands() : Plugin("app") {}

  // Returns false only for commands it does not know. For the rest it answers the call and returns
  // true.
  bool dispatch(App& app, const CommandCall& call) override {
    const std::string& command = call.command();
    if (command == "version") {
      call.ok(app.config().version);
    } else if (command == "name") {
      call.ok(kPackageName);
    } else if (command == "identifier") {
      call.ok(app.config().identifier);
    } else if (command == "shell_version") {
      call.ok(PELL_SHELL_VERSION);
    } else if (command == "app_show" || command == "app_hide") {
      ShellBackend& shell = app.shell();
      // Stops at the first window that fails and answers with its error. Windows already handled
      // stay shown or hidden.
      for (const auto& label : shell.window_labels()) {
        Status done = command == "app_show" ? shell.show(label) : shell.hide(label);
        if (!done.ok()) return call.fail(done.error()), true;
      }
      call.ok(nullptr);
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_commands() { return std::make_unique<AppCommands>(); }

// Adds each of the shell's command plugins to app, one register_plugin call apiece, in this order.
void register_shell_command_plugins(App& app) {
  app.register_plugin(make_window_commands());
  app.register_plugin(make_webview_commands());
  app.register_plugin(make_event_commands());
  app.register_plugin(make_app_commands());
  app.register_plugin(make_console_commands());
}

}  // namespace pell
