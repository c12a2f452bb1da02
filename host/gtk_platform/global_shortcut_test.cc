// Global shortcuts on a real X display: a key press from another client reaches
// the page's channel; unregistering stops it. Skipped without a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>

#include "host/core/app.h"
#include "host/config/app_context.h"
#include "host/core/headless_shell.h"
#include "host/gtk_platform/global_shortcut_plugin.h"

namespace pell {
namespace {

// Skips when GTK cannot open a display. Otherwise it builds a real App with only this plugin on a
// headless shell and creates the first configured window, whose sent scripts are counted
// afterwards.
class GlobalShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display";
    app_ = std::make_unique<App>(generate_app_context(), std::vector<std::string>{}, &shell_);
    app_->register_plugin(make_global_shortcut_plugin());
    ASSERT_TRUE(app_->build().ok());
    ASSERT_TRUE(app_->create_window(app_->config().windows.at(0)).ok());
  }

  // Expects the answer to arrive before invoke returns. If none comes, the EXPECT fails and an
  // error answer is returned so the test can go on.
  Answer call(const std::string& command, Json args) {
    std::optional<Answer> answer;
    app_->invoke(CommandCall("global-shortcut", command, std::move(args), {"main", "main", true},
                             [&](Answer a) { answer.emplace(std::move(a)); }));
    EXPECT_TRUE(answer.has_value());
    return answer ? std::move(*answer) : Answer(make_error("no answer"));
  }

  // Presses keys from another X client, then pumps the loop for a while.
  size_t press_and_count(const char* keys) {
    // --clearmodifiers keeps modifiers already held on the display from mixing into the pressed
    // keys.
    std::string command = std::string("xdotool key --clearmodifiers ") + keys;
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Pumps for 800 ms: each pass drains ready GLib events without blocking, then runs the shell's
    // queued work, so the grab's callback and the script it sends both get through.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < until) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      shell_.run_pending();
    }
    // The count covers every script sent during the test, not just this press.
    return shell_.windows["main"].scripts.size();
  }

  HeadlessShell shell_;
  std::unique_ptr<App> app_;
};

TEST_F(GlobalShortcutTest, PressReachesTheChannelUntilUnregistered) {
  // The handler text names channel 3, which the sent script must mention.
  ASSERT_TRUE(call("register", Json{{"shortcuts", {"Ctrl+Alt+K"}}, {"handler", "__CHANNEL__:3"}}).ok());
  EXPECT_EQ(*call("is_registered", Json{{"shortcut", "Ctrl+Alt+K"}}), true);
  ASSERT_EQ(press_and_count("ctrl+alt+k"), 1u);
  const std::string& script = shell_.windows["main"].scripts[0];
  EXPECT_NE(script.find("channel(3,0,"), std::string::npos) << script;
  EXPECT_NE(script.find("\"state\":\"Pressed\""), std::string::npos) << script;
  EXPECT_NE(script.find("\"shortcut\":\"Ctrl+Alt+K\""), std::string::npos) << script;

  ASSERT_TRUE(call("unregister", Json{{"shortcuts", {"Ctrl+Alt+K"}}}).ok());
  EXPECT_EQ(*call("is_registered", Json{{"shortcut", "Ctrl+Alt+K"}}), false);
  // Still 1: after unregistering, the press adds no script.
  EXPECT_EQ(press_and_count("ctrl+alt+k"), 1u);
}

TEST_F(GlobalShortcutTest, LastRegistrationWins) {
  ASSERT_TRUE(call("register", Json{{"shortcuts", {"Ctrl+Alt+J"}}, {"handler", "__CHANNEL__:1"}}).ok());
  // Re-registering replaces the first binding. The single script, sent to channel 2, shows the
  // first grab did not also fire.
  ASSERT_TRUE(call("register", Json{{"shortcuts", {"Ctrl+Alt+J"}}, {"handler", "__CHANNEL__:2"}}).ok());
  ASSERT_EQ(press_and_count("ctrl+alt+j"), 1u);
  EXPECT_NE(shell_.windows["main"].scripts[0].find("channel(2,0,"), std::string::npos);
  ASSERT_TRUE(call("unregister_all", Json::object()).ok());
  EXPECT_EQ(press_and_count("ctrl+alt+j"), 1u);
}

TEST_F(GlobalShortcutTest, ShortcutsWithShiftFire) {
  ASSERT_TRUE(call("register", Json{{"shortcuts", {"Ctrl+Shift+K", "Cmd+Shift+7"}}, {"handler", "__CHANNEL__:4"}}).ok());
  // Counts add up across presses (0, 1, 2): Ctrl+K alone must not fire Ctrl+Shift+K, and both
  // shifted shortcuts must fire.
  EXPECT_EQ(press_and_count("ctrl+k"), 0u);
  EXPECT_EQ(press_and_count("ctrl+shift+k"), 1u);
  EXPECT_EQ(press_and_count("super+shift+7"), 2u);
}

TEST_F(GlobalShortcutTest, BadShortcutsAreErrors) {
  Answer bad = call("register", Json{{"shortcuts", {"Ctrl+Banana"}}, {"handler", "__CHANNEL__:1"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unknown key `Banana` in shortcut Ctrl+Banana");
  // Without a handler the channel argument fails, so the call fails.
  EXPECT_FALSE(call("register", Json{{"shortcuts", {"Ctrl+K"}}}).ok());  // no handler
}

}  // namespace
}  // namespace pell
