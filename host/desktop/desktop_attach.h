// `attach-to-desktop`: makes the windows "overview" and "mini" owned by the
// desktop window (EWMH _NET_WM_WINDOW_TYPE_DESKTOP), through WM_TRANSIENT_FOR,
// so a window manager keeps them with the desktop layer. Failures write one line
// on standard error and leave the window as it was. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/core/plugin.h"
#include "host/core/result.h"

namespace pell {

class App;

// Looks through the children of `root` (and one level below each, where a
// reparenting window manager put its frames) for windows of the desktop type;
// the last one found wins. std::nullopt when there is none.
Result<std::optional<uint64_t>> find_desktop_window(void* x_display, uint64_t root);

// Sets the desktop window under `root` (the screen's root when unset) as the
// owner of the X11 window `window`.
Status attach_to_desktop(void* x_display, uint64_t window, std::optional<uint64_t> root = std::nullopt);

// The window-created hook (acts on "overview" and "mini" only) keeps one
// connection to the X server, opened on first use.

std::unique_ptr<Plugin> make_attach_to_desktop_plugin();

}  // namespace pell
