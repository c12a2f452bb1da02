// `window-position`: remembers the outer rectangle of the window "main" in
// window_position.json (application config directory) and restores it at
// start; also the place where "main" is first shown, unless the program was
// started with "--autostart". Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/plugin.h"
#include "host/core/result.h"
#include "host/core/window_types.h"

namespace pell {

class App;

// The outer rectangle of a window in physical pixels (screen coordinates).
struct WindowPosition {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const WindowPosition&) const = default;
};

// The file's reader: an object with the four keys in any order, each exactly
// once (other keys ignored), or an array [x, y, width, height]; integers in
// range only; nothing but whitespace after the value.
Result<WindowPosition> parse_window_position(std::string_view text);
// Compact JSON, keys in field order: {"x":100,"y":80,"width":448,"height":600}
std::string window_position_json(const WindowPosition& position);
// The console form: WindowPosition { x: 100, y: 80, width: 448, height: 600 }
std::string window_position_debug(const WindowPosition& position);

// Where a saved rectangle goes on the creating monitor: x and y kept within 0 ..
// monitor size - window size (signed 32-bit, differences wrapping), a negative
// coordinate becoming 0. The monitor's own origin is not added. Without a
// monitor the saved coordinates stand.
PhysicalPosition clamp_window_position(const WindowPosition& saved, PhysicalSize outer,
                                       const std::optional<Monitor>& monitor);

// window_position.json in the application config directory, which is created
// with its parents when missing.
Result<std::filesystem::path> window_position_path(const App& app);

std::unique_ptr<Plugin> make_window_position_plugin();

}  // namespace pell
