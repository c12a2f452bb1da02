#include "tray_plugin.h"

#include <atomic>

#include "bring_back.h"
#include "host/core/app.h"

namespace pell {

namespace {

constexpr const char* kTooltip = "Pell 待办";
constexpr const char* kToggleMini = "toggle-mini-window";
constexpr const char* kOpenMiniText = "开启浮窗";
constexpr const char* kCloseMiniText = "关闭浮窗";
constexpr const char* kQuit = "quit";
constexpr const char* kMainLabel = "main";
constexpr const char* kMiniLabel = "mini";
// The main page sends this once it listens for "quit": from then on it decides
// a quit (it may hold changes not stored yet and ask first).
constexpr const char* kQuitClaimed = "quit-claimed";

// Whether the main page has claimed the quit; one program has one tray.
std::atomic<bool> quit_claimed{false};

std::vector<TrayMenuEntry> tray_menu() {
  return {
      {kToggleMini, kOpenMiniText},
      {"show-overview-window", "查看总览"},
      {"setting", "设置"},
      {"", ""},  // separator
      {kQuit, "退出"},
  };
}

// Each query comes before its action; any failure ends the handler.
void bring_main_forward(ShellBackend& shell) {
  if (!show_and_unminimize(shell, kMainLabel)) return;
  auto focused = shell.is_focused(kMainLabel);
  if (!focused) return;
  if (!*focused) (void)shell.set_focus(kMainLabel);
}

void retitle_mini_item(ShellBackend& shell) {
  std::string text = kOpenMiniText;
  if (shell.has_window(kMiniLabel)) {
    auto visible = shell.is_visible(kMiniLabel);
    if (!visible) return;
    if (*visible) text = kCloseMiniText;
  }
  (void)shell.set_tray_item_text(kToggleMini, text);
}

class TrayPlugin : public Plugin {
 public:
  TrayPlugin() : Plugin("system-tray") {}
  Status setup(App& app) override { return tray_setup(app); }
  void window_created(App& app, const std::string& label) override { tray_window_created(app, label); }
};

}  // namespace

Status tray_setup(App& app) {
  quit_claimed = false;
  app.listen(kQuitClaimed, [](const Json&) { quit_claimed = true; });
  const AppConfig& config = app.config();
  if (config.icon_rgba.empty() || config.icon_width <= 0 || config.icon_height <= 0 ||
      config.icon_rgba.size() != static_cast<size_t>(config.icon_width) * config.icon_height * 4) {
    return make_error("no default window icon in the configuration");
  }
  TrayOptions options;
  options.menu = tray_menu();
  options.tooltip = kTooltip;
  options.icon_rgba = config.icon_rgba.data();
  options.icon_width = config.icon_width;
  options.icon_height = config.icon_height;
  options.on_click = [&app](MouseButton button, ButtonState state) { tray_icon_clicked(app, button, state); };
  options.on_menu = [&app](const std::string& id) { tray_menu_selected(app, id); };
  return app.shell().create_tray(std::move(options));
}

void tray_icon_clicked(App& app, MouseButton button, ButtonState state) {
  if (state != ButtonState::Up) return;
  if (button == MouseButton::Left) bring_main_forward(app.shell());
  if (button == MouseButton::Right) retitle_mini_item(app.shell());
}

void tray_menu_selected(App& app, const std::string& id) {
  bool main = app.shell().has_window(kMainLabel);
  // Without a main page that took the quit up (none, or one still loading)
  // there is nobody to ask.
  if (id == kQuit && !(main && quit_claimed)) {
    app.exit(0);
    return;
  }
  if (main) app.emit(id, Json(""));
}

void tray_window_created(App& app, const std::string& label) {
  ShellBackend& shell = app.shell();
  shell.on_window_event(label, [&shell, label](WindowEvent& event) {
    if (event.kind() != WindowEventKind::CloseRequested) return;
    // The close is cancelled even when hiding fails: a window is only ever
    // removed by the page's destroy command.
    (void)shell.hide(label);
    event.prevent_close();
  });
}

std::unique_ptr<Plugin> make_tray_plugin() { return std::make_unique<TrayPlugin>(); }

}  // namespace pell
