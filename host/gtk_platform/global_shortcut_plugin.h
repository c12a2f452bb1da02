// `global-shortcut`: process-wide shortcuts as X11 key grabs. They fire with no
// window focused; each press is sent on the registering page's channel as
// {"shortcut", "id", "state": "Pressed"} (key grabs report no releases).
// Registering an accelerator that is already registered replaces it.
//
// Commands: register / register_all {shortcuts: [text], handler: channel},
// unregister {shortcuts: [text]}, unregister_all, is_registered {shortcut}.
// Main thread; needs GTK initialised on an X11 display.
#pragma once

#include <memory>

#include "host/core/plugin.h"

namespace pell {
std::unique_ptr<Plugin> make_global_shortcut_plugin();
}
