// The desktop shell on GTK 3 + WebKitGTK (X11): one web context for all
// windows, related web views sharing a web process, the `pell://localhost`
// scheme that serves the embedded page and carries the command transport, and
// `pell://ai`, which serves the AI window's chat page and nothing else.
//
// Threads: construct, use and destroy on the main thread; only post() may be
// called from any thread.
#pragma once

#include <filesystem>
#include <memory>

#include "assets.h"
#include "host/core/shell_backend.h"

namespace pell {

struct GtkShellOptions {
  const AssetTable* assets = nullptr;  // embedded_assets() when null
  // The AI window's chat page on pell://ai; embedded_ai_page_assets() when null.
  const AssetTable* ai_page_assets = nullptr;
  bool automation = false;             // WebKitWebDriver may drive the windows
  std::filesystem::path data_dir;      // the web views' storage (local storage); empty keeps nothing
  std::filesystem::path cache_dir;
  std::vector<uint8_t> icon_rgba;  // default window icon, 4 bytes a pixel
  int icon_width = 0;
  int icon_height = 0;
};

class GtkShell : public ShellBackend {
 public:
  // Initialises GTK; fails when no display can be opened.
  static Result<std::unique_ptr<GtkShell>> create(GtkShellOptions options);
  ~GtkShell() override;

  void set_command_router(std::function<void(const CommandCall&)> router) override;
  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  void post(std::function<void()> work) override;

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
  Result<PhysicalSize> inner_size(const std::string& label) override;
  Result<PhysicalPosition> inner_position(const std::string& label) override;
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
  Status toggle_devtools(const std::string& label) override;
  Result<std::string> theme(const std::string& label) override;

  void eval_script(const std::string& label, const std::string& script) override;
  Status create_tray(TrayOptions options) override;
  Status set_tray_item_text(const std::string& id, const std::string& text) override;
  void message_box(const std::string& caption, const std::string& text) override;
  void notice_box(const std::string& caption, const std::string& text) override;
  int choice_box(const std::string& caption, const std::string& text,
                 const std::vector<std::string>& choices) override;

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pell
