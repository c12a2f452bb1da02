// The configuration: equal values on every build, the main window's record and
// the icon.
#include <gtest/gtest.h>

#include "host/config/app_context.h"

namespace pell {
namespace {

// Two separate builds are compared to show the icon and settings are deterministic; 4096 is 32 *
// 32 * 4 RGBA bytes.
TEST(AppContext, BuildsEqualValuesEveryTime) {
  AppConfig a = generate_app_context(), b = generate_app_context();
  EXPECT_EQ(a.icon_rgba, b.icon_rgba);
  EXPECT_EQ(a.sql_settings, b.sql_settings);
  EXPECT_EQ(a.identifier, "com.norvak.pell");
  EXPECT_EQ(a.version, "0.2.0");
  EXPECT_EQ(a.icon_rgba.size(), 4096u);
  // Compares the serialized text, so the array form of the preload list is checked too, not just
  // an equal value.
  EXPECT_EQ(a.sql_settings.dump(), R"({"preload":["sqlite:pell.db"]})");
}

TEST(AppContext, MainWindowRecord) {
  AppConfig config = generate_app_context();
  // ASSERT stops the test here, so windows[0] is never read from an empty list.
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowOptions& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Pell 待办");
  EXPECT_EQ(main.width, 448);
  EXPECT_EQ(main.height, 600);
  EXPECT_EQ(main.min_width, 448);
  EXPECT_EQ(main.min_height, 600);
  // main_window_record never sets max_width, so it keeps the empty default.
  EXPECT_FALSE(main.max_width.has_value());
  EXPECT_TRUE(main.center);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.transparent);
  EXPECT_FALSE(main.shadow);
  EXPECT_TRUE(main.always_on_top);
  EXPECT_FALSE(main.skip_taskbar);
}

}  // namespace
}  // namespace pell
