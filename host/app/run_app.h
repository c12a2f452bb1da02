// The host's entry: registers the plugins, builds the configuration on a thread
// with an 8 MiB stack, builds the app and runs the loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/shell_backend.h"

namespace pell {

// Returns the process exit code: the loop's code, 0 after a handed-over launch
// or a reported start-up failure, 101 when the configuration cannot be built.
int run_app(ShellBackend& shell, std::vector<std::string> args);

}  // namespace pell
