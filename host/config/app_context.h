// The application configuration of this program (identifier, window "main",
// icon, plugin settings, version, updater).
#pragma once

#include "host/core/app_config.h"

namespace pell {

inline constexpr const char* kIdentifier = "com.norvak.pell";
inline constexpr const char* kProductName = "Pell 待办";

// Builds the whole configuration; equal values on every call.
AppConfig generate_app_context();

// The 32 x 32 RGBA default icon (4,096 bytes).
std::vector<uint8_t> default_icon_rgba();

}  // namespace pell
