// kill -9 at random moments of a data-directory move while to-dos are being
// written (pell_data_dir_device): the next start opens the folder that holds
// the latest write answered, every earlier one with it, and the database is
// sound. Once with the page's own steps after `change`, once with a page that
// never takes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "host/datadir/data_dir.h"
#include "host/testing/test_host.h"

namespace pell {
namespace {
namespace fs = std::filesystem;

constexpr int kRounds = 12;  // kills of each kind, at least
// Of them, kills after `change`, where a start could go wrong: the rounds go on
// until that many came, for at most kMostRounds.
constexpr int kAfterChangeWanted = kRounds / 3;
constexpr int kMostRounds = 80;
constexpr int kLatestKillMs = 600;  // after the move began, at first
constexpr int kWidestKillMs = 20'000;

// Runs the device with `args`; stdout into the answered string, the rest of
// its output into `log`. With `kill_after`, kills it that long after "ready".
std::string run_device(const std::vector<std::string>& args, const fs::path& log,
                       std::optional<std::chrono::microseconds> kill_after = std::nullopt) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "";
  pid_t pid = ::fork();
  if (pid == 0) {
    int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out[1], 1);
    ::dup2(log_fd, 2);
    std::vector<std::string> argv{PELL_DATA_DIR_DEVICE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char c;
  if (kill_after) {
    while (text.find("ready\n") == std::string::npos && ::read(out[0], &c, 1) == 1) text += c;
    std::this_thread::sleep_for(*kill_after);
    ::kill(pid, SIGKILL);
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return text;
}

std::string value_of(const std::string& out, const std::string& key) {
  size_t at = out.find(key + ": ");
  if (at == std::string::npos) return "";
  size_t start = at + key.size() + 2;
  return out.substr(start, out.find('\n', start) - start);
}

// The highest N of the "wrote N" lines, and whether "changed" came.
std::pair<int, bool> progress_of(const fs::path& file) {
  std::string text = harness::read_file(file);
  int latest = 0;
  for (size_t at = text.find("wrote "); at != std::string::npos; at = text.find("wrote ", at + 1)) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line cut by the kill
    latest = std::max(latest, std::stoi(text.substr(at + 6, end - at - 6)));
  }
  return {latest, text.find("changed\n") != std::string::npos};
}

TEST(DataDirKillTest, NextStartOpensTheFolderWithTheLatestWrite) {
  std::mt19937 random(std::random_device{}());
  for (const char* page : {"none", "page"}) {
    int after_change = 0;
    int latest_kill_us = kLatestKillMs * 1000;
    int round = 0;
    for (; round < kMostRounds && (round < kRounds || after_change < kAfterChangeWanted); ++round) {
      SCOPED_TRACE(std::string("page steps: ") + page + ", round " + std::to_string(round));
      harness::TempHome home("datadir-kill");
      const fs::path old_dir = home.root() / "old";
      const fs::path new_dir = home.root() / "new" / "folder";
      fs::create_directories(old_dir);  // a recorded folder is never made unasked
      harness::write_file(home.config_dir() / kSettingsStoreFile, Json{{kDataDirKey, old_dir.string()}}.dump());
      const fs::path progress = home.root() / "progress.txt";
      const fs::path log = home.root() / "device.log";

      auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, latest_kill_us)(random));
      run_device({"move", new_dir.string(), page, progress.string()}, log, delay);
      auto [latest, changed] = progress_of(progress);
      after_change += changed;
      // A busy machine reaches `change` later: the kills spread wider until enough come after it.
      if (!changed && after_change < kAfterChangeWanted) {
        latest_kill_us = std::min(latest_kill_us + latest_kill_us / 4, kWidestKillMs * 1000);
      }

      std::string out = run_device({"check"}, log);
      ASSERT_FALSE(value_of(out, "dir").empty()) << harness::read_file(log);
      EXPECT_EQ(value_of(out, "integrity"), "ok");
      EXPECT_GE(std::stoll(value_of(out, "latest")), latest)
          << "killed " << delay.count() << " us after ready, " << (changed ? "after" : "before")
          << " the change; the start opened " << value_of(out, "dir");
      EXPECT_EQ(value_of(out, "count"), value_of(out, "latest"));  // no write lost on the way either
    }
    // Kills come from the start of the move on; enough of them after `change`.
    EXPECT_GE(after_change, kRounds / 3) << page << ", in " << round << " rounds";
  }
}

}  // namespace
}  // namespace pell
