// The tray's handlers on a headless shell: what each click and menu choice
// does to the windows, the menu texts, the events and the exit.
#include "tray_plugin.h"

#include <gtest/gtest.h>

#include "host/core/app.h"
#include "host/core/headless_shell.h"

namespace pell {
namespace {

// A shell whose hide fails, to prove the close is cancelled regardless.
struct StubbornShell : HeadlessShell {
  // Every hide fails with an error; the rest of the headless behaviour is inherited.
  Status hide(const std::string& label) override { return make_error("cannot hide " + label); }
};

struct TrayTest : ::testing::Test {
  // shell refers into the backend that owned holds, so owned must be declared first; the default
  // argument lets StubbornTrayTest pass in its own shell.
  explicit TrayTest(std::unique_ptr<HeadlessShell> backend = std::make_unique<HeadlessShell>())
      : owned(std::move(backend)), shell(*owned) {
    config.identifier = "com.norvak.pell";
    config.icon_width = 32;
    config.icon_height = 32;
    // 32*32*4 = 4096 bytes, matching the width-times-height-times-4 size that tray_setup requires.
    config.icon_rgba.assign(32 * 32 * 4, 0xff);
    app = std::make_unique<App>(config, std::vector<std::string>{"pell"}, &shell);
    // The plugin is registered here but set up only by build(), so each test decides when the tray
    // exists.
    app->register_plugin(make_tray_plugin());
  }
  void make_window(const std::string& label, bool visible) {
    WindowOptions options;
    options.label = label;
    options.visible = visible;
    // Windows are created through the app, so the plugin's window_created hook installs the close
    // handler on each one.
    ASSERT_TRUE(app->create_window(options).ok());
  }
  // Calls the handler that tray_setup passed to the shell, as the icon itself would.
  void click(MouseButton button, ButtonState state) { shell.tray->on_click(button, state); }
  // The log from `mark` on.
  std::vector<std::string> log_since(size_t mark) { return {shell.log.begin() + mark, shell.log.end()}; }

  std::unique_ptr<HeadlessShell> owned;
  HeadlessShell& shell;
  AppConfig config;
  std::unique_ptr<App> app;
};

// All five menu entries, including the separator with empty id and text, must reach the shell in
// order.
TEST_F(TrayTest, SetupBuildsTheIconAndMenu) {
  ASSERT_TRUE(app->build().ok());
  ASSERT_TRUE(shell.tray.has_value());
  EXPECT_EQ(shell.tray->tooltip, "Pell 待办");
  EXPECT_EQ(shell.tray->icon_width, 32);
  EXPECT_EQ(shell.tray->icon_height, 32);
  ASSERT_NE(shell.tray->icon_rgba, nullptr);
  std::vector<std::pair<std::string, std::string>> menu;
  for (const auto& entry : shell.tray->menu) menu.emplace_back(entry.id, entry.text);
  std::vector<std::pair<std::string, std::string>> want = {{"toggle-mini-window", "开启浮窗"},
                                                           {"show-overview-window", "查看总览"},
                                                           {"setting", "设置"},
                                                           {"", ""},
                                                           {"quit", "退出"}};
  EXPECT_EQ(menu, want);
}

TEST_F(TrayTest, SetupFailsWithoutADefaultIcon) {
  config.icon_rgba.clear();
  // A second App is built from the config with its icon cleared; the fixture's own app is never
  // built in this test.
  App bare(config, {"pell"}, &shell);
  bare.register_plugin(make_tray_plugin());
  Status built = bare.build();
  ASSERT_FALSE(built.ok());
  // The app prefixes the plugin's error with the plugin's name.
  EXPECT_EQ(built.error(), "failed to setup plugin `system-tray`: no default window icon in the configuration");
  EXPECT_FALSE(shell.tray.has_value());
}

TEST_F(TrayTest, LeftClickBringsMainForwardOnReleaseOnly) {
  ASSERT_TRUE(app->build().ok());
  // The window is created hidden and then minimised, so a left release must show, unminimise and
  // focus it, in that order.
  make_window("main", false);
  ASSERT_TRUE(shell.minimize("main").ok());
  size_t mark = shell.log.size();
  click(MouseButton::Left, ButtonState::Down);
  click(MouseButton::Middle, ButtonState::Up);
  click(MouseButton::Middle, ButtonState::Down);
  // Presses and middle-button events are all ignored.
  EXPECT_TRUE(log_since(mark).empty());

  click(MouseButton::Left, ButtonState::Up);
  EXPECT_EQ(log_since(mark), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  mark = shell.log.size();
  click(MouseButton::Left, ButtonState::Up);
  EXPECT_TRUE(log_since(mark).empty()) << "visible, restored and focused: nothing to do";
}

TEST_F(TrayTest, LeftClickWithoutMainDoesNothing) {
  ASSERT_TRUE(app->build().ok());
  size_t mark = shell.log.size();
  // Without a main window show_and_unminimize stops at has_window, so nothing is logged.
  click(MouseButton::Left, ButtonState::Up);
  EXPECT_TRUE(log_since(mark).empty());
}

TEST_F(TrayTest, RightClickRetitlesAfterTheMiniWindow) {
  ASSERT_TRUE(app->build().ok());
  make_window("main", true);
  // A stale text proves that a right release rewrites the item even when no mini window exists.
  shell.tray_texts["toggle-mini-window"] = "stale";
  click(MouseButton::Right, ButtonState::Up);
  EXPECT_EQ(shell.tray_texts["toggle-mini-window"], "开启浮窗") << "no mini window";

  make_window("mini", true);
  click(MouseButton::Right, ButtonState::Down);
  EXPECT_EQ(shell.tray_texts["toggle-mini-window"], "开启浮窗") << "pressing alone changes nothing";
  click(MouseButton::Right, ButtonState::Up);
  EXPECT_EQ(shell.tray_texts["toggle-mini-window"], "关闭浮窗");

  // Hiding keeps the window, so has_window stays true and the visibility query picks the open
  // text.
  ASSERT_TRUE(shell.hide("mini").ok());
  click(MouseButton::Right, ButtonState::Up);
  EXPECT_EQ(shell.tray_texts["toggle-mini-window"], "开启浮窗") << "hidden but not destroyed";
}

TEST_F(TrayTest, MenuItemsGoToEveryPageAndQuitExitsWithZero) {
  ASSERT_TRUE(app->build().ok());
  make_window("main", true);
  make_window("overview", false);
  std::vector<std::string> native;
  // A native listener receives the same event, with its empty-string payload dumped as JSON.
  app->listen("show-overview-window", [&](const Json& payload) { native.push_back(payload.dump()); });

  shell.tray->on_menu("show-overview-window");
  shell.run_pending();
  std::string script = event_script("show-overview-window", Json(""));
  // The hidden overview gets the script too: the event goes to every page, not just to main.
  EXPECT_EQ(shell.windows["main"].scripts, std::vector<std::string>{script});
  EXPECT_EQ(shell.windows["overview"].scripts, std::vector<std::string>{script});
  EXPECT_EQ(native, std::vector<std::string>{"\"\""});
  EXPECT_FALSE(shell.quit_code.has_value());

  // No quit-claimed has been sent, so quit exits with code 0 even while main is open.
  shell.tray->on_menu("quit");
  shell.run_pending();
  EXPECT_EQ(shell.quit_code, 0);
}

TEST_F(TrayTest, QuitClaimedByTheMainPageIsSentToThePages) {
  ASSERT_TRUE(app->build().ok());
  make_window("main", true);
  // The claim arrives as an ordinary event, which the plugin's listener turns into quit_claimed.
  app->emit("quit-claimed", Json(nullptr));
  shell.run_pending();
  shell.tray->on_menu("quit");
  shell.run_pending();
  EXPECT_EQ(shell.windows["main"].scripts.back(), event_script("quit", Json("")));
  EXPECT_FALSE(shell.quit_code.has_value()) << "the main page ends the program";

  // Without the main window the claim goes with it.
  ASSERT_TRUE(shell.destroy("main").ok());
  shell.tray->on_menu("quit");
  shell.run_pending();
  EXPECT_EQ(shell.quit_code, 0);
}

TEST_F(TrayTest, MenuEventNeedsMainButQuitDoesNot) {
  ASSERT_TRUE(app->build().ok());
  make_window("overview", true);
  // Only overview exists, so setting is dropped instead of emitted.
  shell.tray->on_menu("setting");
  shell.run_pending();
  EXPECT_TRUE(shell.windows["overview"].scripts.empty());
  shell.tray->on_menu("quit");
  shell.run_pending();
  EXPECT_EQ(shell.quit_code, 0);
}

TEST_F(TrayTest, CloseRequestHidesEveryWindowAndKeepsIt) {
  ASSERT_TRUE(app->build().ok());
  for (const char* label : {"main", "mini", "some-later-window"}) {
    make_window(label, true);
    // The plugin hides the window and cancels the close, so each label is still a window but no
    // longer visible.
    ASSERT_TRUE(shell.close(label).ok());
    ASSERT_TRUE(shell.has_window(label)) << label;
    EXPECT_FALSE(shell.windows[label].visible) << label;
  }
  ASSERT_TRUE(shell.destroy("mini").ok());
  EXPECT_FALSE(shell.has_window("mini")) << "the page's destroy still removes it";
}

struct StubbornTrayTest : TrayTest {
  StubbornTrayTest() : TrayTest(std::make_unique<StubbornShell>()) {}
};

// No build here: only the close handling is exercised, not the tray.
TEST_F(StubbornTrayTest, CloseIsCancelledEvenWhenHidingFails) {
  make_window("main", true);
  ASSERT_TRUE(shell.close("main").ok());
  ASSERT_TRUE(shell.has_window("main"));
  // Hiding failed, so the window is still visible, yet the close was still prevented.
  EXPECT_TRUE(shell.windows["main"].visible);
}

}  // namespace
}  // namespace pell
