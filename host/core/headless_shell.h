// A shell without a display, for tests: windows are records, every operation is
// logged, posted work runs when the test calls run_pending().
#pragma once

#include <deque>
#include <map>
#include <mutex>

#include "shell_backend.h"

namespace pell {

class HeadlessShell : public ShellBackend {
 public:
  struct Window {
    WindowOptions options;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    PhysicalPosition position;
    PhysicalSize size;
    std::map<WindowFlag, bool> flags;
    std::vector<WindowEventListener> listeners;
    std::vector<std::string> scripts;  // every script run in its page
  };

  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  void post(std::function<void()> work) override;
  // Runs posted work until none is left; returns how many items ran.
  int run_pending();

  Status create_window(const WindowOptions& options) override;
  std::vector<std::string> window_labels() const override;
  bool has_window(const std::string& label) const override;
  Result<bool> is_visible(const std::string& label) override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Result<bool> is_minimized(const std::string& label) override;
  Status minimize(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Result<bool> is_focused(const std::string& label) override;
  Status set_focus(const std::string& label) override;
  Result<PhysicalSize> outer_size(const std::string& label) override;
  Result<PhysicalPosition> outer_position(const std::string& label) override;
  Status set_size(const std::string& label, PhysicalSize size) override;
  Status set_position(const std::string& label, PhysicalPosition position) override;
  Result<std::optional<Monitor>> current_monitor(const std::string& label) override;
  Result<double> scale_factor(const std::string& label) override;
  Result<uint64_t> native_handle(const std::string& label) override;
  Status close(const std::string& label) override;
  Status destroy(const std::string& label) override;
  void on_window_event(const std::string& label, WindowEventListener listener) override;
  Result<bool> window_flag(const std::string& label, WindowFlag flag) override;
  Status set_window_flag(const std::string& label, WindowFlag flag, bool on) override;
  Result<std::string> title(const std::string& label) override;
  std::vector<Monitor> available_monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<PhysicalPosition> cursor_position() override;
  Status start_dragging(const std::string& label) override;
  void eval_script(const std::string& label, const std::string& script) override;
  Status create_tray(TrayOptions options) override;
  Status set_tray_item_text(const std::string& id, const std::string& text) override;
  void message_box(const std::string& caption, const std::string& text) override;
  void notice_box(const std::string& caption, const std::string& text) override;
  int choice_box(const std::string& caption, const std::string& text,
                 const std::vector<std::string>& choices) override;

  // Delivers an event to a window's listeners, as the windowing system would.
  void fire(const std::string& label, WindowEvent& event);

  // Test controls and records.
  std::optional<Monitor> monitor = Monitor{"headless", {0, 0}, {1920, 1080}, 1.0};
  double scale = 1.0;
  PhysicalPosition cursor;
  std::vector<std::string> log;  // "show main", "set_position main 10 20", ...
  std::map<std::string, Window> windows;
  std::optional<TrayOptions> tray;
  std::map<std::string, std::string> tray_texts;
  std::vector<std::pair<std::string, std::string>> message_boxes;
  std::vector<std::pair<std::string, std::string>> notice_boxes;
  std::vector<std::pair<std::string, std::string>> choice_boxes;
  // Answers each choice box from its text; without it every box is closed (-1).
  std::function<int(const std::string& text)> choose;
  std::optional<int> quit_code;

 private:
  Window* find(const std::string& label);
  std::mutex posted_mu_;
  std::deque<std::function<void()>> posted_;  // guarded by posted_mu_
};

}  // namespace pell
