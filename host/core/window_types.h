// Window records and geometry shared by the core and every shell backend.
// Sizes in a WindowOptions are logical pixels; every query and action on a live
// window uses physical pixels (logical x scale factor).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pell {

struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // path within the embedded assets, or an absolute URL
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;  // logical position; ignored when `center`
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  std::optional<std::string> parent;  // label of the owner window
};

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

enum class WindowEventKind { CloseRequested, Destroyed, Moved, Resized, Focused, Blurred, ScaleChanged };

// One event of a window. A close-request listener may cancel the close.
class WindowEvent {
 public:
  WindowEvent(WindowEventKind kind, std::string label) : kind_(kind), label_(std::move(label)) {}
  WindowEventKind kind() const { return kind_; }
  const std::string& label() const { return label_; }
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

  PhysicalPosition position;  // Moved
  PhysicalSize size;          // Resized
  double scale_factor = 1.0;  // ScaleChanged

 private:
  WindowEventKind kind_;
  std::string label_;
  bool close_prevented_ = false;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

}  // namespace pell
