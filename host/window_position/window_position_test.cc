// The position file's reader and writer, the clamp onto the creating monitor,
// and the plugin on a headless shell with a real file in a temp directory.
#include "window_position.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/core/app.h"
#include "host/core/headless_shell.h"
#include "host/testing/test_host.h"

namespace pell {
namespace {
namespace fs = std::filesystem;

// Key order is free, nested and extra keys are ignored, surrounding whitespace is allowed, and the
// array form takes both extremes of each type.
TEST(WindowPositionFile, AcceptedForms) {
  struct Case {
    const char* text;
    WindowPosition want;
  } cases[] = {
      {R"({"x":100,"y":80,"width":448,"height":600})", {100, 80, 448, 600}},
      {R"({"height":600,"width":448,"y":80,"x":100})", {100, 80, 448, 600}},
      {R"({"x":1,"extra":{"x":9,"x":10},"y":2,"width":3,"height":4,"more":[1]})", {1, 2, 3, 4}},
      {" \n\t{ \"x\" : -50 , \"y\" : 30 , \"width\" : 448 , \"height\" : 600 } \r\n ", {-50, 30, 448, 600}},
      {"[100, 80, 448, 600]", {100, 80, 448, 600}},
      {"[-2147483648,2147483647,0,4294967295]", {INT32_MIN, INT32_MAX, 0, UINT32_MAX}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_window_position(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.want) << c.text;
  }
}

// Out-of-range values, non-integer forms and trailing or missing text are all refused.
TEST(WindowPositionFile, RejectedForms) {
  const char* cases[] = {
      "",
      "null",
      "42",
      "\"x\"",
      R"({"x":1,"y":2,"width":-3,"height":4})",                // negative width
      R"({"x":1,"y":2,"width":3})",                            // missing key
      R"({"x":1,"y":2,"width":3,"height":4} x)",               // text after the object
      R"({"x":1,"y":2,"width":3,"height":4}{})",               // a second value
      R"({"x":1,"x":1,"y":2,"width":3,"height":4})",           // key twice
      R"({"x":1.5,"y":2,"width":3,"height":4})",               // not an integer
      R"({"x":1e2,"y":2,"width":3,"height":4})",               // exponent form is a float
      R"({"x":2147483648,"y":2,"width":3,"height":4})",        // beyond signed 32-bit
      R"({"x":1,"y":-2147483649,"width":3,"height":4})",       // below signed 32-bit
      R"({"x":1,"y":2,"width":4294967296,"height":4})",        // beyond unsigned 32-bit
      R"({"x":"1","y":2,"width":3,"height":4})",               // text for a number
      R"({"x":null,"y":2,"width":3,"height":4})",
      "[1,2,3]",
      "[1,2,3,4,5]",
      "[1,2,-3,4]",
      R"({"x":1,"y":2,"width":3,"height":4)",                  // cut short
  };
  for (const char* text : cases) EXPECT_FALSE(parse_window_position(text).ok()) << text;
}

TEST(WindowPositionFile, WriterIsCompactAndReadsBack) {
  WindowPosition p{100, 80, 448, 600};
  EXPECT_EQ(window_position_json(p), R"({"x":100,"y":80,"width":448,"height":600})");
  EXPECT_EQ(window_position_debug(p), "WindowPosition { x: 100, y: 80, width: 448, height: 600 }");
  // The extremes of both signed and unsigned fields survive writing and reading back unchanged.
  WindowPosition extreme{INT32_MIN, -1, UINT32_MAX, 0};
  auto back = parse_window_position(window_position_json(extreme));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, extreme);
}

// The monitor's origin is ignored: the second monitor at 1920 still clamps against 0 .. 1920 -
// width.
TEST(WindowPositionClamp, Table) {
  Monitor full_hd{"m", {0, 0}, {1920, 1080}, 1.0};
  Monitor right_of_first{"m2", {1920, 0}, {1920, 1080}, 1.0};
  struct Case {
    const char* what;
    WindowPosition saved;
    PhysicalSize outer;
    std::optional<Monitor> monitor;
    PhysicalPosition want;
  } cases[] = {
      {"negative x becomes 0", {-50, 30, 448, 600}, {448, 600}, full_hd, {0, 30}},
      {"beyond the edges", {3000, 2000, 448, 600}, {448, 600}, full_hd, {1472, 480}},
      {"from a second monitor", {2500, 100, 448, 600}, {448, 600}, full_hd, {1472, 100}},
      {"monitor origin not added", {100, 100, 448, 600}, {448, 600}, right_of_first, {100, 100}},
      {"inside stays", {10, 20, 448, 600}, {448, 600}, full_hd, {10, 20}},
      {"exactly at the edge", {1472, 480, 448, 600}, {448, 600}, full_hd, {1472, 480}},
      {"window wider than monitor", {10, 10, 2000, 600}, {2000, 600}, full_hd, {-80, 10}},
      {"negative with a wide window", {-10, 10, 2000, 600}, {2000, 600}, full_hd, {0, 10}},
      {"difference wraps", {INT32_MAX, 5, 0, 0}, {3000000000u, 600}, full_hd, {1294969216, 5}},
      {"no monitor: unclamped", {-50, 99999, 448, 600}, {448, 600}, std::nullopt, {-50, 99999}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_window_position(c.saved, c.outer, c.monitor), c.want) << c.what;
  }
}

struct WindowPositionPluginTest : ::testing::Test {
  // Starts an app with `args` that creates "main" from the program's record
  // (hidden, centred), and returns what was printed on standard output meanwhile.
  std::string start(std::vector<std::string> args = {"pell"}) {
    // The program's own configuration provides "main" as its first window, hidden and centred.
    AppConfig config = generate_app_context();
    WindowOptions main = config.windows.at(0);
    app = std::make_unique<App>(std::move(config), std::move(args), shell.get());
    app->register_plugin(make_window_position_plugin());
    // Stdout is captured only around create_window, where the restore prints its "pos:" line.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(app->create_window(main).ok());
    return testing::internal::GetCapturedStdout();
  }
  void write_file(const std::string& text) { harness::write_file(file, text); }
  std::string read_file() { return harness::read_file(file); }
  void move_main(PhysicalPosition to) {
    ASSERT_TRUE(shell->set_position("main", to).ok());
    WindowEvent moved(WindowEventKind::Moved, "main");
    moved.position = to;
    shell->fire("main", moved);
  }

  harness::TempHome home{"winpos"};
  fs::path file = home.config_dir() / "window_position.json";
  // app holds the shell's raw pointer; app is declared after the shell so it is destroyed first,
  // and tests reset app before replacing the shell.
  std::unique_ptr<HeadlessShell> shell = std::make_unique<HeadlessShell>();
  std::unique_ptr<App> app;
};

TEST_F(WindowPositionPluginTest, RestoresClampedAndShows) {
  write_file(R"({"x":3000,"y":2000,"width":500,"height":700})");
  EXPECT_EQ(start(), "pos: WindowPosition { x: 3000, y: 2000, width: 500, height: 700 }\n");
  EXPECT_EQ(shell->windows["main"].size, (PhysicalSize{500, 700}));
  // 1920 - 500 = 1420 and 1080 - 700 = 380.
  EXPECT_EQ(shell->windows["main"].position, (PhysicalPosition{1420, 380}));
  EXPECT_TRUE(shell->windows["main"].visible);
}

TEST_F(WindowPositionPluginTest, SizeBelowTheMinimumIsClampedWithTheRealOuterSize) {
  write_file(R"({"x":3000,"y":-5,"width":100,"height":100})");
  start();
  // The saved 100 by 100 comes back as 448 by 600, so the clamp uses 1920 - 448 = 1472, and y -5
  // becomes 0.
  EXPECT_EQ(shell->windows["main"].size, (PhysicalSize{448, 600}));
  EXPECT_EQ(shell->windows["main"].position, (PhysicalPosition{1472, 0}));
}

TEST_F(WindowPositionPluginTest, BadOrMissingFileLeavesTheWindowCentredAndShown) {
  // The null entry stands for no file at all; each case starts a fresh shell and app.
  for (const char* text : std::initializer_list<const char*>{R"({"x":1,"y":2,"width":-3,"height":4})", R"({"x":1,"y":2,"width":3})",
                           R"({"x":1,"y":2,"width":3,"height":4} trailing)", nullptr}) {
    SCOPED_TRACE(text ? text : "no file");
    fs::remove(file);
    if (text) write_file(text);
    app.reset();
    shell = std::make_unique<HeadlessShell>();
    // Nothing is printed because the "pos:" line only follows a successful parse.
    EXPECT_EQ(start(), "");
    // The centred place: (1920 - 448) / 2 = 736 and (1080 - 600) / 2 = 240.
    EXPECT_EQ(shell->windows["main"].position, (PhysicalPosition{736, 240}));
    EXPECT_EQ(shell->windows["main"].size, (PhysicalSize{448, 600}));
    EXPECT_TRUE(shell->windows["main"].visible);
  }
}

TEST_F(WindowPositionPluginTest, NoMonitorMeansUnclamped) {
  // Dropping the shell's monitor makes the restore take the no-monitor path.
  shell->monitor.reset();
  write_file(R"({"x":-50,"y":30,"width":448,"height":600})");
  start();
  EXPECT_EQ(shell->windows["main"].position, (PhysicalPosition{-50, 30}));
}

TEST_F(WindowPositionPluginTest, AutostartArgumentMustMatchExactly) {
  struct Case {
    std::vector<std::string> args;
    bool shown;
  } cases[] = {
      {{"pell", "--autostart"}, false},
      {{"pell", "--flag", "--autostart"}, false},
      {{"pell", "--Autostart"}, true},
      {{"pell", "--autostart=1"}, true},
      {{"pell", " --autostart"}, true},
      {{"pell"}, true},
  };
  write_file(R"({"x":10,"y":20,"width":448,"height":600})");
  for (const auto& c : cases) {
    app.reset();
    shell = std::make_unique<HeadlessShell>();
    start(c.args);
    EXPECT_EQ(shell->windows["main"].visible, c.shown) << c.args.back();
    // The saved place is applied whether or not the window is shown.
    EXPECT_EQ(shell->windows["main"].position, (PhysicalPosition{10, 20})) << "restored either way";
  }
}

TEST_F(WindowPositionPluginTest, SavesEveryMoveAndResizeButNotWhileMinimised) {
  start();
  for (int i = 1; i <= 10; ++i) {
    move_main({i * 10, i * 5});
    // Each move writes at once, so the file always matches the last move.
    EXPECT_EQ(read_file(), "{\"x\":" + std::to_string(i * 10) + ",\"y\":" + std::to_string(i * 5) +
                               ",\"width\":448,\"height\":600}");
  }
  ASSERT_TRUE(shell->set_size("main", {800, 900}).ok());
  WindowEvent resized(WindowEventKind::Resized, "main");
  shell->fire("main", resized);
  // The resize keeps the position of the last move, i = 10, which is 100, 50.
  EXPECT_EQ(read_file(), R"({"x":100,"y":50,"width":800,"height":900})");

  ASSERT_TRUE(shell->minimize("main").ok());
  // While minimised the move is not saved.
  move_main({-32000, -32000});
  EXPECT_EQ(read_file(), R"({"x":100,"y":50,"width":800,"height":900})");
  ASSERT_TRUE(shell->unminimize("main").ok());
  move_main({100, 50});
  // The move after unminimising goes back to 100, 50, so the expected file text stays the same.
  EXPECT_EQ(read_file(), R"({"x":100,"y":50,"width":800,"height":900})");

  WindowEvent focused(WindowEventKind::Focused, "main");
  // The file is removed first so that any write caused by the focus event would show.
  fs::remove(file);
  shell->fire("main", focused);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(WindowPositionPluginTest, TheFileIsTheUsersAlone) {
  // With umask 022, files would default to 0644 and folders to 0755, so 0600 and 0700 show the
  // plugin sets the modes itself.
  mode_t former = ::umask(022);
  auto mode = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
  };
  // Removing the directory makes the plugin create it on this start.
  fs::remove_all(home.config_dir());
  start();
  move_main({10, 20});
  EXPECT_EQ(mode(home.config_dir()), 0700u);
  EXPECT_EQ(mode(file), 0600u);
  // One from before is tightened at the next start.
  ::chmod(file.c_str(), 0644);
  app.reset();
  shell = std::make_unique<HeadlessShell>();
  start();
  EXPECT_EQ(mode(file), 0600u);
  ::umask(former);
}

TEST_F(WindowPositionPluginTest, OtherWindowsAreLeftAlone) {
  start();
  WindowOptions overview;
  overview.label = "overview";
  overview.visible = false;
  ASSERT_TRUE(app->create_window(overview).ok());
  EXPECT_FALSE(shell->windows["overview"].visible);
  // No listener is attached to other windows, and a move of theirs never writes the file.
  EXPECT_TRUE(shell->windows["overview"].listeners.empty());
  WindowEvent moved(WindowEventKind::Moved, "overview");
  shell->fire("overview", moved);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace pell
