// The real program on an empty home: the data directory is recorded and pell.db
// is created and migrated before the first window; a preload that fails ends
// the start with the failure report and no window of the program's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/core/json.h"
#include "host/sql/query.h"
#include "host/sql/sql_test_support.h"

namespace pell {
namespace {

using sql_testing::fresh_temp_dir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run_text(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The program started with its own home, runtime folder and output pipe.
struct Program {
  Program(const fs::path& binary, const fs::path& home) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
      ::setenv("GDK_BACKEND", "x11", 1);
      ::chdir(home.c_str());
      ::execl(binary.c_str(), "pell", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    reader = std::thread([this, fd = fds[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(mu);
        out.append(buffer, static_cast<size_t>(n));
      }
      ::close(fd);
    });
  }
  ~Program() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (reader.joinable()) reader.join();
  }
  std::string output() {
    std::lock_guard lock(mu);
    return out;
  }
  // The program's visible top-level windows (X window ids).
  std::vector<std::string> windows() {
    std::istringstream ids(run_text("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    std::vector<std::string> found;
    for (std::string id; ids >> id;) found.push_back(id);
    return found;
  }
  template <class Pred>
  bool wait_until(Pred pred, std::chrono::seconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  pid_t pid = -1;
  std::thread reader;
  std::mutex mu;
  std::string out;
};

struct StartupTest : ::testing::Test {
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    if (!fs::exists(PELL_BINARY)) GTEST_SKIP() << "the program is not built";
    root = fresh_temp_dir("startup");
    fs::create_directories(root / "home");
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }
  fs::path root;
};

Json read_json(const fs::path& path) {
  std::ifstream in(path);
  return Json::parse(in, nullptr, false);
}

TEST_F(StartupTest, DatabaseIsReadyBeforeTheFirstWindow) {
  // The program's own folder is the data directory of a first start: give it
  // one of its own (a hard link keeps /proc/self/exe there).
  fs::path bin_dir = root / "bin";
  fs::create_directories(bin_dir);
  std::error_code ec;
  fs::create_hard_link(PELL_BINARY, bin_dir / "pell", ec);
  if (ec) fs::copy_file(PELL_BINARY, bin_dir / "pell");

  Program pell(bin_dir / "pell", root / "home");
  ASSERT_GT(pell.pid, 0);
  ASSERT_TRUE(pell.wait_until([&] { return !pell.windows().empty(); })) << pell.output();

  // Checked at the first sight of a window: all of it was done before.
  Json settings = read_json(root / "home" / ".config" / "com.norvak.pell" / "settings.json");
  EXPECT_EQ(settings.value("dataDir", ""), bin_dir.string());
  auto db = SqliteDb::open(bin_dir / "pell.db", false);
  ASSERT_TRUE(db.ok()) << db.error();
  auto rows = select_query(**db, "SELECT count(*) AS n, min(success) AS ok FROM _schema_migrations", {});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->dump(), R"([{"n":11,"ok":1}])");
  rows = select_query(**db, "PRAGMA journal_mode", {});
  EXPECT_EQ(rows->dump(), R"([{"journal_mode":"wal"}])");
  EXPECT_NE(pell.output().find("[Init] data dir: \"" + bin_dir.string() + "\""), std::string::npos) << pell.output();
}

TEST_F(StartupTest, FailedPreloadReportsAndOpensNoWindow) {
  // The stored data directory is a file, so the database cannot be opened there.
  fs::path config = root / "home" / ".config" / "com.norvak.pell";
  fs::create_directories(config);
  std::ofstream(root / "not-a-folder") << "x";
  std::ofstream(config / "settings.json") << Json{{"dataDir", (root / "not-a-folder").string()}}.dump();

  Program pell(PELL_BINARY, root / "home");
  ASSERT_GT(pell.pid, 0);
  const std::string report =
      "Application error: failed to setup plugin `sql`: 数据目录不是文件夹：" + (root / "not-a-folder").string();
  ASSERT_TRUE(pell.wait_until([&] { return pell.output().find(report) != std::string::npos; })) << pell.output();
  // The report's message box is the only window, and it is a dialog.
  ASSERT_TRUE(pell.wait_until([&] { return !pell.windows().empty(); }, 20s));
  std::this_thread::sleep_for(300ms);
  for (const auto& id : pell.windows()) {
    std::string type = run_text("xprop -id " + id + " _NET_WM_WINDOW_TYPE");
    EXPECT_NE(type.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << type;
    // xprop prints the title's UTF-8 as octal escapes unless its locale is UTF-8,
    // and a fresh system may have no locale set at all.
    std::string name = run_text("LC_ALL=C.UTF-8 xprop -id " + id + " _NET_WM_NAME");
    EXPECT_NE(name.find("Pell 待办"), std::string::npos) << name;
  }
  EXPECT_FALSE(fs::exists(root / "not-a-folder" / "pell.db"));
}

}  // namespace
}  // namespace pell
