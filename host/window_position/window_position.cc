/*
 * Keeps the outer rectangle of the window "main" in a private JSON file under the application data
 * directory and puts it back when that window is created. The plugin's window-created hook runs
 * restore (read, parse, resize, then clamp the position onto the current monitor using the outer
 * size the shell reports after the resize), then shows the window unless the exact argument
 * "--autostart" was given, then registers a listener that rewrites the file on every move or
 * resize while the window is not minimised. Every step that fails simply stops that restore or
 * that save, with no error reported.
 */
#include "window_position.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "host/core/app.h"
#include "host/core/json.h"
#include "host/core/private_files.h"
#include "host/core/regular_file.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "window_position.json";
constexpr const char* kMainLabel = "main";
constexpr const char* kAutostartArg = "--autostart";
constexpr const char* kFields[] = {"x", "y", "width", "height"};
// Four numbers; anything longer is no file of ours.
constexpr size_t kWindowPositionFileLimit = 64 * 1024;

// Decides range by the JSON number kind: a float such as 1.5 or 1e2 is neither unsigned nor
// integer, so fits stays false and the field is refused.
template <class T>
Result<T> integer_field(const Json& value, const char* name) {
  using Limits = std::numeric_limits<T>;
  bool fits = false;
  if (value.is_number_unsigned()) {
    // An unsigned value only has an upper bound to check; for width, 4294967296 is one past
    // UINT32_MAX and is refused.
    fits = value.get<uint64_t>() <= static_cast<uint64_t>(Limits::max());
  } else if (value.is_number_integer()) {
    int64_t v = value.get<int64_t>();
    // Checked against both bounds of T: for uint32_t the lower bound is 0, so a width of -3 fails
    // here, and for int32_t, -2147483649 fails.
    fits = v >= static_cast<int64_t>(Limits::min()) && v <= static_cast<int64_t>(Limits::max());
  }
  if (!fits) return make_error(std::string("invalid value for `") + name + "`: " + value.dump());
  // Reading through int64_t is exact here, because a value that fits any 32-bit type also fits in
  // int64_t.
  return static_cast<T>(value.get<int64_t>());
}

// Expects the four values in x, y, width, height order and returns the first field's error, so a
// file with several bad fields reports only the earliest.
Result<WindowPosition> from_values(const Json* values[4]) {
  auto x = integer_field<int32_t>(*values[0], "x");
  if (!x) return std::move(x).take_error();
  auto y = integer_field<int32_t>(*values[1], "y");
  if (!y) return std::move(y).take_error();
  auto width = integer_field<uint32_t>(*values[2], "width");
  if (!width) return std::move(width).take_error();
  auto height = integer_field<uint32_t>(*values[3], "height");
  if (!height) return std::move(height).take_error();
  return WindowPosition{*x, *y, *width, *height};
}

bool has_autostart_arg(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == kAutostartArg) return true;
  }
  return false;
}

// Every step needs the one before it; the first failure ends the restore
// silently, as a missing or damaged file only means "no saved place".
void restore(App& app) {
  ShellBackend& shell = app.shell();
  auto path = window_position_path(app);
  if (!path) return;
  (void)make_private(*path);  // a file from before the user's files were kept private
  auto text = read_own_file(*path, kWindowPositionFileLimit);
  // An answer without text is treated like a missing file: no saved place.
  if (!text || !text->text) return;
  auto saved = parse_window_position(*text->text);
  if (!saved) return;
  // The tests compare this exact line on standard output; it is printed only once parsing has
  // succeeded.
  std::printf("pos: %s\n", window_position_debug(*saved).c_str());
  std::fflush(stdout);
  // The size is set before the outer size is read, so the clamp uses what the shell actually
  // applied; a saved 100 by 100 can come back as 448 by 600.
  if (!shell.set_size(kMainLabel, {saved->width, saved->height}).ok()) return;
  auto monitor = shell.current_monitor(kMainLabel);
  if (!monitor) return;
  // With no monitor, outer stays zero and is never read, since the clamp then keeps the saved
  // coordinates.
  PhysicalSize outer{};
  if (monitor->has_value()) {
    auto size = shell.outer_size(kMainLabel);
    if (!size) return;
    outer = *size;
  }
  (void)shell.set_position(kMainLabel, clamp_window_position(*saved, outer, *monitor));
}

// Each qualifying event writes at once; a failed save is skipped and the next
// event tries again.
void save_window_position(App& app, const WindowEvent& event) {
  // Focus and other events never touch the file.
  if (event.kind() != WindowEventKind::Moved && event.kind() != WindowEventKind::Resized) return;
  ShellBackend& shell = app.shell();
  auto minimized = shell.is_minimized(kMainLabel);
  // A failed query also skips the save; this keeps minimised coordinates such as -32000, -32000
  // out of the file.
  if (!minimized || *minimized) return;
  auto position = shell.outer_position(kMainLabel);
  if (!position) return;
  auto size = shell.outer_size(kMainLabel);
  if (!size) return;
  auto path = window_position_path(app);
  if (!path) return;
  (void)write_private_file(*path, window_position_json({position->x, position->y, size->width, size->height}));
}

class WindowPositionPlugin : public Plugin {
 public:
  WindowPositionPlugin() : Plugin("window-position") {}

  // Restore runs before show so the window first appears at its saved place; the listener holds a
  // reference to app.
  void window_created(App& app, const std::string& label) override {
    if (label != kMainLabel) return;
    restore(app);
    if (!has_autostart_arg(app.args())) (void)app.shell().show(kMainLabel);
    app.shell().on_window_event(kMainLabel, [&app](WindowEvent& event) { save_window_position(app, event); });
  }
};

}  // namespace

Result<WindowPosition> parse_window_position(std::string_view text) {
  // Counts the keys of the outermost object: a repeated key is an error, which
  // the parser itself would let the last one win.
  std::map<std::string, int> top_keys;
  // Only keys at depth 1 are counted, so the "x" twice inside a nested object such as "extra" does
  // not count as a repeat of the top-level "x".
  Json::parser_callback_t count_keys = [&top_keys](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1) ++top_keys[parsed.get<std::string>()];
    return true;
  };
  // With exceptions off, bad JSON and text after the value both yield a discarded value rather
  // than a throw.
  Json value = Json::parse(text.begin(), text.end(), count_keys, /*allow_exceptions=*/false);
  if (value.is_discarded()) return make_error("window position: not valid JSON");

  const Json* values[4] = {};
  if (value.is_array()) {
    // The array form must hold exactly four elements; three or five are refused before any element
    // is read.
    if (value.size() != 4) return make_error("window position: expected an array of 4 numbers");
    for (size_t i = 0; i < 4; ++i) values[i] = &value[i];
    return from_values(values);
  }
  if (!value.is_object()) return make_error("window position: expected an object or an array");
  // Keys other than the four are never looked at, so extra keys pass.
  for (size_t i = 0; i < 4; ++i) {
    auto count = top_keys.find(kFields[i]);
    if (count == top_keys.end()) return make_error(std::string("window position: missing field `") + kFields[i] + "`");
    if (count->second > 1) return make_error(std::string("window position: duplicate field `") + kFields[i] + "`");
    values[i] = &value.at(kFields[i]);
  }
  return from_values(values);
}

std::string window_position_json(const WindowPosition& p) {
  Json json;
  json["x"] = p.x;
  json["y"] = p.y;
  json["width"] = p.width;
  json["height"] = p.height;
  return json.dump();
}

std::string window_position_debug(const WindowPosition& p) {
  return "WindowPosition { x: " + std::to_string(p.x) + ", y: " + std::to_string(p.y) +
         ", width: " + std::to_string(p.width) + ", height: " + std::to_string(p.height) + " }";
}

PhysicalPosition clamp_window_position(const WindowPosition& saved, PhysicalSize outer,
                                       const std::optional<Monitor>& monitor) {
  if (!monitor) return {saved.x, saved.y};
  // Unsigned subtraction wraps; read back as signed it is the two's complement difference.
  auto max_x = static_cast<int32_t>(monitor->size.width - outer.width);
  auto max_y = static_cast<int32_t>(monitor->size.height - outer.height);
  // A negative saved coordinate becomes 0 before the minimum is taken, while a window wider than
  // the monitor can still be placed at a negative max, as in the -80 above.
  int32_t x = saved.x < 0 ? 0 : std::min(saved.x, max_x);
  int32_t y = saved.y < 0 ? 0 : std::min(saved.y, max_y);
  return {x, y};
}

Result<fs::path> window_position_path(const App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return std::move(dir).take_error();
  // The folders are created here so that both the restore and every save can rely on the directory
  // existing.
  Status made = create_private_folders(*dir);
  if (!made) return make_error("failed to create " + dir->string() + ": " + made.error());
  return *dir / kFileName;
}

std::unique_ptr<Plugin> make_window_position_plugin() { return std::make_unique<WindowPositionPlugin>(); }

}  // namespace pell
