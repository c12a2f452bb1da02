// The plugins of this program, registered in their fixed order.
#pragma once

#include "host/core/app.h"

namespace pell {

// Registers the sixteen plugins in order, then the shell's own command plugins
// (window, webview, event, app, ...), which bring no hooks.
void register_plugins(App& app);

}  // namespace pell
