// The desktop shell as the core sees it: windows by label, page scripts, the
// tray, the main loop. One implementation drives GTK and WebKit; tests use the
// headless one that records operations.
//
// Threads: every method runs on the main thread, except post(), which any
// thread may call to run work there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "json.h"
#include "result.h"
#include "window_types.h"

namespace pell {

using WindowEventListener = std::function<void(WindowEvent&)>;

// Window attributes that the window commands query and change.
enum class WindowFlag {
  Maximized,
  Fullscreen,
  Decorated,
  Resizable,
  Maximizable,
  Minimizable,
  Closable,
  AlwaysOnTop,
  AlwaysOnBottom,
  SkipTaskbar,
  IgnoreCursorEvents,
};

struct TrayMenuEntry {
  std::string id;    // empty for a separator
  std::string text;  // empty for a separator
};

struct TrayOptions {
  std::vector<TrayMenuEntry> menu;
  std::string tooltip;
  const uint8_t* icon_rgba = nullptr;  // 32 x 32, 4 bytes a pixel
  int icon_width = 0;
  int icon_height = 0;
  std::function<void(MouseButton, ButtonState)> on_click;  // never opens the menu itself
  std::function<void(const std::string& id)> on_menu;
};

class ShellBackend {
 public:
  virtual ~ShellBackend() = default;

  // The app's command router. A shell with pages hands it every command call
  // from a page, on the main thread; an empty router means no app is left.
  virtual void set_command_router(std::function<void(const CommandCall&)> router) { (void)router; }

  // Main loop. run() returns the exit code given to quit().
  virtual int run(std::function<void()> on_ready) = 0;
  virtual void quit(int code) = 0;
  // Thread-safe: runs `work` on the main thread, in posting order.
  virtual void post(std::function<void()> work) = 0;

  // Windows.
  virtual Status create_window(const WindowOptions& options) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual Result<bool> is_visible(const std::string& label) = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Result<bool> is_minimized(const std::string& label) = 0;
  virtual Status minimize(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Result<bool> is_focused(const std::string& label) = 0;
  virtual Status set_focus(const std::string& label) = 0;
  virtual Result<PhysicalSize> outer_size(const std::string& label) = 0;
  virtual Result<PhysicalPosition> outer_position(const std::string& label) = 0;
  virtual Status set_size(const std::string& label, PhysicalSize size) = 0;
  virtual Status set_position(const std::string& label, PhysicalPosition position) = 0;
  virtual Result<std::optional<Monitor>> current_monitor(const std::string& label) = 0;
  virtual Result<double> scale_factor(const std::string& label) = 0;
  // The X11 window id on X11.
  virtual Result<uint64_t> native_handle(const std::string& label) = 0;
  // Asks the window to close: listeners see CloseRequested and may cancel.
  virtual Status close(const std::string& label) = 0;
  // Removes the window and its page, without asking.
  virtual Status destroy(const std::string& label) = 0;
  virtual void on_window_event(const std::string& label, WindowEventListener listener) = 0;

  // Further queries and actions of the window commands. A backend answers
  // "not supported" for what its windowing system cannot do, as these defaults do.
  virtual Result<bool> window_flag(const std::string& label, WindowFlag flag) {
    (void)label, (void)flag;
    return make_error("not supported");
  }
  virtual Status set_window_flag(const std::string& label, WindowFlag flag, bool on) {
    (void)label, (void)flag, (void)on;
    return make_error("not supported");
  }
  virtual Result<std::string> title(const std::string& label) {
    (void)label;
    return make_error("not supported");
  }
  // The client area, without the frame.
  virtual Result<PhysicalSize> inner_size(const std::string& label) { return outer_size(label); }
  virtual Result<PhysicalPosition> inner_position(const std::string& label) { return outer_position(label); }
  virtual std::vector<Monitor> available_monitors() { return {}; }
  virtual std::optional<Monitor> primary_monitor() { return std::nullopt; }
  virtual Result<PhysicalPosition> cursor_position() { return make_error("not supported"); }
  // Starts a move of the window by the pointer (a page-drawn title bar).
  virtual Status start_dragging(const std::string& label) {
    (void)label;
    return make_error("not supported");
  }
  // Opens the web inspector of the window's web view, or closes it when open.
  virtual Status toggle_devtools(const std::string& label) {
    (void)label;
    return make_error("not supported");
  }
  // "light" or "dark".
  virtual Result<std::string> theme(const std::string& label) {
    (void)label;
    return std::string("light");
  }

  // Runs a script in the page of the window `label` (no answer).
  virtual void eval_script(const std::string& label, const std::string& script) = 0;

  // The tray icon; lives until the process ends.
  virtual Status create_tray(TrayOptions options) = 0;
  virtual Status set_tray_item_text(const std::string& id, const std::string& text) = 0;

  // A modal message box with an OK button (start-up failure report).
  virtual void message_box(const std::string& caption, const std::string& text) = 0;
  // A message box with an OK button that does not wait: it is shown (at the
  // latest when the loop runs) and stays until the user closes it.
  virtual void notice_box(const std::string& caption, const std::string& text) = 0;
  // A modal box with one button per choice ("_" before a letter marks its
  // key, pressed with Alt); the first choice is the default. Answers the index
  // of the chosen button, or -1 when the box was closed without a choice.
  virtual int choice_box(const std::string& caption, const std::string& text,
                         const std::vector<std::string>& choices) = 0;
};

}  // namespace pell
