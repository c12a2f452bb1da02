// The application configuration, fixed when the program is built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json.h"
#include "window_types.h"

namespace pell {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode;
};

struct AppConfig {
  std::string identifier;    // "com.norvak.pell"
  std::string product_name;  // "Pell 待办"
  std::string version;
  std::vector<WindowOptions> windows;  // created when the loop is ready
  std::vector<uint8_t> icon_rgba;      // default window icon
  int icon_width = 0;
  int icon_height = 0;
  Json sql_settings;  // {"preload": [...]}
  UpdaterSettings updater;
};

}  // namespace pell
