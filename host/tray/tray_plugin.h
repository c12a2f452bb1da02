// `system-tray`: the notification-area icon with its five-entry menu, and
// hide-instead-of-close for every window. The icon itself belongs to the shell
// (ShellBackend::create_tray); this plugin decides what clicks and menu choices
// do. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "host/core/plugin.h"
#include "host/core/result.h"
#include "host/core/window_types.h"

namespace pell {

class App;

// Builds the icon and its menu from the configuration's default window icon;
// fails when there is no icon or the shell cannot build the tray.
Status tray_setup(App& app);
// Left button up: bring "main" to the front (show, unminimise, focus). Right
// button up: retitle the first item after the state of "mini". Everything else
// is ignored.
void tray_icon_clicked(App& app, MouseButton button, ButtonState state);
// Each id is sent to every page as an event of that name with an empty string
// as payload, while the main window exists. "quit" is sent so only once the main
// page has claimed it (the event "quit-claimed"): that page then ends the
// program, or asks first; otherwise "quit" exits with code 0.
void tray_menu_selected(App& app, const std::string& id);
// Makes a close request hide the window and keeps the window.
void tray_window_created(App& app, const std::string& label);

std::unique_ptr<Plugin> make_tray_plugin();

}  // namespace pell
