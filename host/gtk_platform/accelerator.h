// Turns the page's accelerator texts ("Ctrl+Shift+K", "Alt+Up", "Cmd+F5") into
// the key strings of X11 key grabs ("<Ctrl><Shift>K", "<Alt>Up", "<Super>F5").
#pragma once

#include <string>

#include "host/core/result.h"

namespace pell {

Result<std::string> to_key_grab_string(const std::string& accelerator);

}  // namespace pell
