// Bringing a window back to view, as the tray's left click and a second launch
// both do. Main thread.
#pragma once

#include <string>

#include "host/core/shell_backend.h"

namespace pell {

// Shows the window if hidden, then restores it if minimised; each query comes
// before its action. False when the window is missing or a step failed (the
// rest is then skipped). Never focuses.
bool show_and_unminimize(ShellBackend& shell, const std::string& label);

}  // namespace pell
