// The shell's own command plugins: `window`, `webview`, `event`, `app` and `console`. They
// work through ShellBackend only, so they run the same on GTK and headless.
// Their dispatchers run on the main thread and answer before returning.
#pragma once

#include <memory>

#include "host/core/app.h"

namespace pell {

std::unique_ptr<Plugin> make_window_commands();
std::unique_ptr<Plugin> make_webview_commands();
std::unique_ptr<Plugin> make_event_commands();
std::unique_ptr<Plugin> make_app_commands();
std::unique_ptr<Plugin> make_console_commands();

// Registers the five plugins above; they bring no hooks, so their place after
// the program's plugins changes no hook order.
void register_shell_command_plugins(App& app);

}  // namespace pell
