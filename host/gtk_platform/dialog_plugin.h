// `dialog`: file and message dialogs, modal over the calling window, answered
// when the user closes them (the main loop keeps running meanwhile).
//
// Commands: open {options: {directory?, multiple?, defaultPath?, title?}} -> a
// path, a list of paths (multiple), or null when cancelled; save {options:
// {defaultPath?, title?}} -> a path or null; message {message, title?} -> null;
// ask / confirm {message, title?} -> true or false.
// Main thread; needs GTK.
#pragma once

#include <memory>

#include "host/core/plugin.h"

namespace pell {
std::unique_ptr<Plugin> make_dialog_plugin();
}
