// The GTK shell's loop: work posted from many threads runs on the main thread
// in each thread's order, and a quit before the loop runs ends it at once.
// Needs an X display (skipped without one).
#include "gtk_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace pell {
namespace {

std::unique_ptr<GtkShell> make_shell() {
  if (getenv("DISPLAY") == nullptr) return nullptr;
  auto shell = GtkShell::create(GtkShellOptions{});
  return shell ? std::move(shell).value() : nullptr;
}

TEST(GtkShellLoop, PostedWorkRunsOnTheMainThreadInOrder) {
  auto shell = make_shell();
  if (!shell) GTEST_SKIP() << "no X display";
  const auto main_thread = std::this_thread::get_id();
  constexpr int kThreads = 4, kEach = 500;
  std::map<int, std::vector<int>> seen;  // main thread only
  std::atomic<bool> off_main{false};
  int code = shell->run([&] {
    for (int t = 0; t < kThreads; ++t) {
      std::thread([&, t] {
        for (int i = 0; i < kEach; ++i) {
          shell->post([&, t, i] {
            if (std::this_thread::get_id() != main_thread) off_main = true;
            seen[t].push_back(i);
            size_t total = 0;
            for (const auto& [k, v] : seen) total += v.size();
            if (total == kThreads * kEach) shell->quit(7);
          });
        }
      }).detach();
    }
  });
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(off_main);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(GtkShellLoop, QuitBeforeRunEndsAtOnce) {
  auto shell = make_shell();
  if (!shell) GTEST_SKIP() << "no X display";
  shell->quit(3);
  EXPECT_EQ(shell->run(nullptr), 3);
}

TEST(GtkShellLoop, WindowsKeepTheirGeometryAndLimits) {
  auto shell = make_shell();
  if (!shell) GTEST_SKIP() << "no X display";
  WindowOptions options;
  options.label = "mask";
  options.width = 300;
  options.height = 184;
  options.x = 40;
  options.y = 60;
  options.visible = false;
  options.resizable = false;
  ASSERT_TRUE(shell->create_window(options).ok());
  EXPECT_FALSE(shell->create_window(options).ok()) << "duplicate label";
  EXPECT_EQ(*shell->outer_position("mask"), (PhysicalPosition{40, 60}));
  EXPECT_EQ(*shell->inner_size("mask"), (PhysicalSize{300, 184}));
  EXPECT_EQ(*shell->window_flag("mask", WindowFlag::Resizable), false);
  // A fixed-size window still takes a size set by the program.
  ASSERT_TRUE(shell->set_size("mask", {320, 200}).ok());
  EXPECT_EQ(*shell->inner_size("mask"), (PhysicalSize{320, 200}));
  EXPECT_EQ(*shell->is_visible("mask"), false);
  ASSERT_TRUE(shell->destroy("mask").ok());
  EXPECT_FALSE(shell->has_window("mask"));
  EXPECT_EQ(shell->is_visible("mask").error(), "window not found: mask");
}

}  // namespace
}  // namespace pell
