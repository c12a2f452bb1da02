/*
 * Table-driven checks of to_key_grab_string. Good texts must give the exact grab string, which
 * covers the written modifier order, upper-casing of a lower-case letter, and "Ctrl++" as the plus
 * key. Bad texts must fail with the exact reason text.
 */
#include "host/gtk_platform/accelerator.h"

#include <gtest/gtest.h>

namespace pell {
namespace {

TEST(Accelerator, PageTextsBecomeKeyGrabStrings) {
  std::pair<const char*, const char*> cases[] = {
      {"Ctrl+Shift+K", "<Ctrl><Shift>K"}, {"Alt+Up", "<Alt>Up"},       {"Ctrl+F5", "<Ctrl>F5"},
      {"Cmd+Space", "<Super>space"},      {"Ctrl+Esc", "<Ctrl>Escape"}, {"Ctrl+Enter", "<Ctrl>Return"},
      {"Ctrl+Alt+k", "<Ctrl><Alt>K"},     {"Ctrl++", "<Ctrl>plus"},     {"Shift+Ctrl+1", "<Shift><Ctrl>1"},
      {"Ctrl+Tab", "<Ctrl>Tab"},          {"Ctrl+/", "<Ctrl>slash"},    {"F12", "F12"},
  };
  for (auto [text, grab] : cases) {
    auto result = to_key_grab_string(text);
    ASSERT_TRUE(result.ok()) << text << ": " << result.error();
    EXPECT_EQ(*result, grab) << text;
  }
}

// "Ctrl+" leaves an empty key part, and "F25" has the F-key shape but lies outside F1..F24.
TEST(Accelerator, BadTextsAreRefusedWithTheReason) {
  std::pair<const char*, const char*> cases[] = {
      {"", "empty shortcut"},
      {"Ctrl+", "unknown key `` in shortcut Ctrl+"},
      {"Hyper+K", "unknown modifier `Hyper` in shortcut Hyper+K"},
      {"Ctrl+F25", "unknown key `F25` in shortcut Ctrl+F25"},
      {"Ctrl+Banana", "unknown key `Banana` in shortcut Ctrl+Banana"},
  };
  for (auto [text, error] : cases) {
    auto result = to_key_grab_string(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), error);
  }
}

}  // namespace
}  // namespace pell
