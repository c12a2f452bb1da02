// Two launches in one process (a flock conflicts between two opens of the same
// file, as between processes): the hand-over, the start without a live
// endpoint, the release at exit, the private folder and the peer check.
#include "single_instance.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "host/core/app.h"
#include "host/core/headless_shell.h"
#include "host/testing/test_host.h"
#include "host/testing/waiting.h"

namespace pell {
namespace {
namespace fs = std::filesystem;

// Runs several App launches inside one process, each with its own HeadlessShell, against a fresh
// folder that XDG_RUNTIME_DIR points to, so the lock file and socket of every test land there.
// Launch builds an App with the single-instance plugin and a callback that records each hand-over
// before passing it on to on_second_instance. wait_for pumps the first launch's posted main-thread
// work, which is the only place that callback runs. The launch order matters: the first must
// finish building, and so hold the guard and listen, before the second builds.
TEST(HandoverMessage, JoinsAndSplitsAtBars) {
  EXPECT_EQ(handover_message("/home/u", {"/usr/bin/pell", "--x", "a b"}), "/home/u|/usr/bin/pell|--x|a b");
  // A bar is a separator wherever it appears: "/w||x|" keeps the empty pieces as arguments "",
  // "x", "", and text without a bar is all working directory with no arguments.
  struct Case {
    std::string text;
    std::string cwd;
    std::vector<std::string> args;
  } cases[] = {
      {"/w|/usr/bin/pell|--autostart", "/w", {"/usr/bin/pell", "--autostart"}},
      {std::string("/w|/usr/bin/pell\0", 16), "/w", {"/usr/bin/pell"}},
      {"/w", "/w", {}},
      {"/w||x|", "/w", {"", "x", ""}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    std::string cwd;
    std::vector<std::string> args;
    parse_handover_message(c.text, &cwd, &args);
    EXPECT_EQ(cwd, c.cwd) << c.text;
    EXPECT_EQ(args, c.args) << c.text;
  }
}

struct Launch {
  // The identifier is fixed so every launch derives the same lock and socket names; build() is
  // where the guard is taken or the hand-over sent, so status and handed_over() are settled when
  // the constructor returns.
  explicit Launch(std::vector<std::string> args) {
    AppConfig config;
    config.identifier = "com.norvak.pell";
    app = std::make_unique<App>(config, std::move(args), &shell);
    // received is written only from posted main-thread work, which runs inside wait_for on this
    // thread, so it needs no lock.
    app->register_plugin(make_single_instance_plugin(
        [this](App& a, const std::vector<std::string>& args, const std::string& cwd) {
          received.emplace_back(cwd, args);
          on_second_instance(a, args, cwd);
        }));
    status = app->build();
  }
  // Runs the main thread's posted work until `n` hand-overs arrived or `limit` passed.
  bool wait_for(size_t n, std::chrono::milliseconds limit = harness::kWaitLimit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (received.size() < n && std::chrono::steady_clock::now() < deadline) {
      // The hand-over arrives on the receiving thread; it only shows up in received once
      // run_pending executes its posted callback.
      shell.run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return received.size() >= n;
  }
  HeadlessShell shell;
  std::unique_ptr<App> app;
  Status status;
  std::vector<std::pair<std::string, std::vector<std::string>>> received;
};

struct SingleInstanceTest : ::testing::Test {
  SingleInstanceTest() {
    dir = harness::fresh_temp_dir("si");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~SingleInstanceTest() override {
    fs::remove_all(dir);
    unsetenv("XDG_RUNTIME_DIR");
  }
  fs::path socket_path() const { return dir / "com.norvak.pell-sic.com.norvak.pell-siw"; }
  fs::path lock_path() const { return dir / "com.norvak.pell-sim.lock"; }
  // A second open's non-blocking flock fails while any other open holds it, even in this process;
  // a missing lock file counts as free.
  bool lock_is_held() const {
    int fd = ::open(lock_path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
  }
  static void add_main(Launch& launch, bool visible, bool minimized) {
    // The first generated window, which the tests then read back as "main".
    WindowOptions main = generate_app_context().windows.at(0);
    main.visible = visible;
    ASSERT_TRUE(launch.app->create_window(main).ok());
    if (minimized) {
      ASSERT_TRUE(launch.shell.minimize("main").ok());
    }
  }
  fs::path dir;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverAndBringsMainBackWithoutFocus) {
  Launch first({"/usr/bin/pell"});
  ASSERT_TRUE(first.status.ok());
  EXPECT_FALSE(first.app->handed_over());
  // Hidden and minimised, so the hand-over has to both show and restore it.
  add_main(first, false, true);
  EXPECT_TRUE(fs::exists(socket_path()));

  // The bar inside "x|y" is not escaped, so the first instance receives it as two arguments, "x"
  // and "y".
  Launch second({"/usr/bin/pell", "--flag", "x|y"});
  ASSERT_TRUE(second.status.ok());
  EXPECT_TRUE(second.app->handed_over());
  ASSERT_TRUE(first.wait_for(1));
  // Both launches share this process's working directory, which is what gets sent.
  EXPECT_EQ(first.received[0].first, fs::current_path().string());
  EXPECT_EQ(first.received[0].second, (std::vector<std::string>{"/usr/bin/pell", "--flag", "x", "y"}));
  EXPECT_TRUE(first.shell.windows["main"].visible);
  EXPECT_FALSE(first.shell.windows["main"].minimized);
  EXPECT_FALSE(first.shell.windows["main"].focused);
  for (const auto& entry : first.shell.log) EXPECT_NE(entry, "focus main");

  // A visible, restored main window is left as it is.
  size_t mark = first.shell.log.size();
  Launch third({"/usr/bin/pell"});
  EXPECT_TRUE(third.app->handed_over());
  ASSERT_TRUE(first.wait_for(2));
  // No new shell log entry: nothing was shown, restored or focused.
  EXPECT_EQ(first.shell.log.size(), mark);
}

// No window exists at all, and the hand-over must still arrive without failing.
TEST_F(SingleInstanceTest, HandOverWithoutMainIsHarmless) {
  Launch first({"pell"});
  Launch second({"pell"});
  EXPECT_TRUE(second.app->handed_over());
  EXPECT_TRUE(first.wait_for(1));
}

TEST_F(SingleInstanceTest, GuardWithoutEndpointMeansAFullStartHoldingNothing) {
  Launch first({"pell"});
  // The guard stays held while the endpoint disappears, as when the socket file is deleted under a
  // running instance.
  ASSERT_TRUE(fs::remove(socket_path()));
  auto started = std::chrono::steady_clock::now();
  Launch second({"pell"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "retry is bounded";
  ASSERT_TRUE(second.status.ok());
  EXPECT_FALSE(second.app->handed_over());
  // The second launch did not bind a socket of its own at the shared path.
  EXPECT_FALSE(fs::exists(socket_path())) << "opened no endpoint of its own";
  // The second launch never held the guard, so its exit must leave the first one's lock in place.
  second.app->run_event(RunEvent::Exit);
  EXPECT_TRUE(lock_is_held()) << "the first instance still holds the guard";
}

TEST_F(SingleInstanceTest, ExitReleasesTheGuardAndTheEndpoint) {
  {
    Launch first({"pell"});
    EXPECT_TRUE(lock_is_held());
    // The Exit event alone, with the App still alive, drops the flock and deletes the socket.
    first.app->run_event(RunEvent::Exit);
    EXPECT_FALSE(lock_is_held());
    EXPECT_FALSE(fs::exists(socket_path()));
  }
  Launch again({"pell"});
  EXPECT_FALSE(again.app->handed_over());
  EXPECT_TRUE(lock_is_held());
}

TEST_F(SingleInstanceTest, StaleSocketFileOfADeadInstanceIsReplaced) {
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path().c_str());
  // Binding creates the socket file, and closing leaves it with no listener, like the file of a
  // dead instance.
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(stale);  // the file stays, nobody listens
  // The lock is free, so this launch takes it and replaces the stale file with a listening
  // endpoint.
  Launch first({"pell"});
  EXPECT_FALSE(first.app->handed_over());
  Launch second({"pell"});
  EXPECT_TRUE(second.app->handed_over());
  EXPECT_TRUE(first.wait_for(1));
}

// `folder` is this user's alone and holds a working guard: a second launch hands over.
void expect_guard_in_private_folder(const fs::path& folder) {
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // Only the owner may read, write or enter.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  Launch first({"pell"});
  Launch second({"pell"});
  EXPECT_TRUE(second.app->handed_over());
  EXPECT_TRUE(first.wait_for(1));
}

TEST_F(SingleInstanceTest, WithoutRuntimeDirAPrivateFolderIsUsed) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir.c_str(), 1);
  auto folder = single_instance_dir();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, dir / ("pell-" + std::to_string(::geteuid())));
  expect_guard_in_private_folder(*folder);
  // Our own folder that others can enter is tightened and used.
  ::chmod(folder->c_str(), 0755);
  auto again = single_instance_dir();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *folder);
  expect_guard_in_private_folder(*folder);
  unsetenv("TMPDIR");
}

TEST_F(SingleInstanceTest, AFolderOfAnotherUserIsReplacedByOneBelowHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir.c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  fs::path taken = dir / ("pell-" + std::to_string(::geteuid()));
  ASSERT_EQ(::mkdir(taken.c_str(), 0777), 0);
  // Owned by uid 65534, so the folder at the expected temp path belongs to another user.
  ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
  auto folder = single_instance_dir();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, dir / "cache" / "pell-instance");
  expect_guard_in_private_folder(*folder);
  // Nothing was created inside the other user's folder.
  EXPECT_FALSE(fs::exists(taken / "com.norvak.pell-sim.lock"));
  unsetenv("XDG_CACHE_HOME");
  unsetenv("TMPDIR");
}

TEST_F(SingleInstanceTest, HandOverFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Launch first({"pell"});
  add_main(first, false, false);
  ::chmod(dir.c_str(), 0755);
  ::chmod(socket_path().c_str(), 0777);  // let the other user reach the socket itself
  // The child drops to uid 65534, connects and sends a hand-over; exit code 2 means setuid failed,
  // 3 means the connect failed, so a 0 proves the socket itself was reachable.
  pid_t child = ::fork();
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path().c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    const char text[] = "/|pell";
    (void)!::write(fd, text, sizeof text - 1);
    ::shutdown(fd, SHUT_WR);
    char byte;
    // Reads until EOF, which comes only when the first instance closes the connection.
    while (::read(fd, &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Waiting three seconds brings no callback, and main stays hidden.
  EXPECT_FALSE(first.wait_for(1, std::chrono::seconds(3)));  // none comes
  EXPECT_FALSE(first.shell.windows["main"].visible);
}

}  // namespace
}  // namespace pell
