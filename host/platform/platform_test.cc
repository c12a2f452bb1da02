// The display-free platform plugins through the real router: process exit,
// folders by kind, the autostart entry on disk, and which addresses open.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/platform/autostart_plugin.h"
#include "host/platform/path_plugin.h"
#include "host/platform/process_plugin.h"
#include "host/platform/shell_open_plugin.h"
#include "host/testing/test_host.h"
#include "host/testing/waiting.h"

namespace pell {
namespace {
namespace fs = std::filesystem;

// HOME is set in the constructor body, after the members, host and plugins included, are built;
// resolve_directory_kind reads the folders on each call, so later calls see the temp root. The
// opener script path is fixed here, but only the open test writes the script.
struct PlatformTest : ::testing::Test {
  PlatformTest() {
    setenv("HOME", root.c_str(), 1);
    host.add(make_process_plugin())
        .add(make_path_plugin())
        .add(make_autostart_plugin({"--autostart"}))
        .add(make_shell_open_plugin((root / "opener.sh").string()));
  }
  Answer call(const std::string& plugin, const std::string& command, Json args) {
    return host.call(plugin, command, std::move(args));
  }
  harness::TempHome home{"platform"};
  fs::path root = home.root();
  harness::TestHost host;
  HeadlessShell& shell = host.shell;
  App* app = host.app.get();
};

// exit answers at once and queues the quit; run_pending runs it, and the shell then holds the
// code.
TEST_F(PlatformTest, ExitRunsThroughTheLoopWithItsCode) {
  ASSERT_TRUE(call("process", "exit", Json{{"code", 1}}).ok());
  shell.run_pending();
  EXPECT_EQ(shell.quit_code, 1);
  EXPECT_FALSE(app->restart_requested());
}

TEST_F(PlatformTest, RestartExitsWithZeroAndAsksForANewStart) {
  ASSERT_TRUE(call("process", "restart", Json::object()).ok());
  shell.run_pending();
  EXPECT_EQ(shell.quit_code, 0);
  EXPECT_TRUE(app->restart_requested());
}

// The expectation puts the app's config folder directly at the temp root.
TEST_F(PlatformTest, DirectoriesByKind) {
  Answer config = call("path", "resolve_directory", Json{{"directory", "AppConfig"}});
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->get<std::string>(), (root / "com.norvak.pell").string());
  Answer below = call("path", "resolve_directory", Json{{"directory", "AppConfig"}, {"path", "a/./b"}});
  ASSERT_TRUE(below.ok());
  EXPECT_EQ(below->get<std::string>(), (root / "com.norvak.pell" / "a" / "b").string());
  // Three ways out: a leading "..", an absolute path, and "a/../../x", which normalises to "../x".
  for (const char* escape : {"../x", "/etc/passwd", "a/../../x"}) {
    EXPECT_FALSE(call("path", "resolve_directory", Json{{"directory", "AppConfig"}, {"path", escape}}).ok())
        << escape;
  }
  Answer unknown = call("path", "resolve_directory", Json{{"directory", "Nowhere"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown directory kind: Nowhere");
}

TEST_F(PlatformTest, PathArithmetic) {
  // Before normalising, the joined path is "a/b/../c/d.txt".
  EXPECT_EQ(*call("path", "join", Json{{"paths", {"a", "b/../c", "d.txt"}}}), "a/c/d.txt");
  EXPECT_EQ(*call("path", "basename", Json{{"path", "/x/y/pell.db"}, {"ext", ".db"}}), "pell");
  EXPECT_EQ(*call("path", "extname", Json{{"path", "/x/y/pell.db"}}), "db");
  EXPECT_EQ(*call("path", "dirname", Json{{"path", "/x/y/pell.db"}}), "/x/y");
  EXPECT_EQ(*call("path", "is_absolute", Json{{"path", "x/y"}}), false);
  // A string given where the paths array belongs is an argument error.
  EXPECT_FALSE(call("path", "join", Json{{"paths", "a"}}).ok());
}

// The entry lands under the same root, at root/autostart/pell.desktop.
TEST_F(PlatformTest, AutostartEntryCarriesTheLaunchArgument) {
  EXPECT_EQ(*call("autostart", "is_enabled", Json::object()), false);
  ASSERT_TRUE(call("autostart", "enable", Json::object()).ok());
  EXPECT_EQ(*call("autostart", "is_enabled", Json::object()), true);
  std::ifstream in(root / "autostart" / "pell.desktop");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\" \"--autostart\"\n"), std::string::npos) << text;
  ASSERT_TRUE(call("autostart", "disable", Json::object()).ok());
  EXPECT_EQ(*call("autostart", "is_enabled", Json::object()), false);
  EXPECT_TRUE(call("autostart", "disable", Json::object()).ok());  // already off is fine
}

TEST(AutostartEntry, QuotesAnExecutableWithSpecialCharacters) {
  std::string text = autostart_entry_text("/opt/my $app/pell", {"--autostart"});
  EXPECT_NE(text.find("Exec=\"/opt/my \\\\$app/pell\" \"--autostart\"\n"), std::string::npos) << text;
}

// Scheme case is ignored. Spaces, control characters, other schemes, bare paths and the empty
// string are refused.
TEST(OpenableUrls, OnlyWebAddresses) {
  for (const char* ok : {"https://example.com/a?b=c", "HTTP://example.com"}) {
    EXPECT_TRUE(check_openable_url(ok).ok()) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "https://a b",
                          "https://a\nb", "mailto:x@y", ""}) {
    EXPECT_FALSE(check_openable_url(bad).ok()) << bad;
  }
}

// The fake opener records its argument count and first argument. A "1|" record with $(id) left as
// text shows the address went through as one argv entry and no shell expanded it.
TEST_F(PlatformTest, OpenPassesTheAddressAsOneArgument) {
  fs::path record = root / "opened.txt";
  {
    std::ofstream script(root / "opener.sh");
    // Written whole, then renamed: the test sees no record half written.
    script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record.string() << ".part' && mv '"
           << record.string() << ".part' '" << record.string() << "'\n";
  }
  // owner_all makes the script executable so posix_spawnp can start it.
  fs::permissions(root / "opener.sh", fs::perms::owner_all);
  ASSERT_TRUE(call("shell", "open", Json{{"path", "https://example.com/?q=$(id)&x=1"}}).ok());
  // The opener runs asynchronously, so the test polls until the record appears.
  EXPECT_TRUE(harness::eventually([&] { return fs::exists(record); })) << "the opener never ran";
  std::ifstream in(record);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "1|https://example.com/?q=$(id)&x=1");
  // A file address is refused before anything is spawned.
  EXPECT_FALSE(call("shell", "open", Json{{"path", "file:///etc/passwd"}}).ok());
}

}  // namespace
}  // namespace pell
