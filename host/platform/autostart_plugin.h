// `autostart`: start with the desktop session through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/pell.desktop) whose command carries the launch
// arguments (["--autostart"]). Commands: enable, disable, is_enabled.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/core/plugin.h"
#include "host/core/result.h"

namespace pell {

// The entry's text for an executable and its launch arguments.
std::string autostart_entry_text(const std::string& executable, const std::vector<std::string>& args);
// Where the entry lives.
Result<std::filesystem::path> autostart_entry_path();

std::unique_ptr<Plugin> make_autostart_plugin(std::vector<std::string> launch_args);

}  // namespace pell
