// `shell`: opens a web address with the desktop's default handler (xdg-open).
// Only http and https addresses are opened; anything else is refused, so a page
// can never start a program or open a local file through it.
// Command: open {path}. Child processes still running at exit are ended.
#pragma once

#include <memory>
#include <string>

#include "host/core/plugin.h"
#include "host/core/result.h"

namespace pell {

// Ok for an http or https address without control characters or spaces.
Status check_openable_url(const std::string& url);

std::unique_ptr<Plugin> make_shell_open_plugin(std::string opener = "xdg-open");

}  // namespace pell
