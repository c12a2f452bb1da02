// `process`: ends the program with a code, or restarts it. Answered at once on
// the main thread; the exit itself runs the exit hooks first.
#pragma once

#include <memory>

#include "host/core/plugin.h"

namespace pell {
std::unique_ptr<Plugin> make_process_plugin();
}
