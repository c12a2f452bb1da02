// Test parts for the synchronisation: a real WebDAV server (rclone), the
// fault-injecting server of our own, and a "device": an app with the `sql` and
// `sync-data` plugins on a data directory of its own, without a display.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "host/core/app.h"
#include "host/core/headless_shell.h"
#include "host/datadir/data_dir.h"
#include "host/sql/migrations.h"
#include "host/sql/sql_service.h"
#include "sync/local_port.h"
#include "sync/sync_plugin.h"

namespace pell::sync_testing {
namespace fs = std::filesystem;

inline fs::path fresh_temp_dir(const std::string& tag) {
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("pell-sync-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A child process that is stopped (SIGTERM) and reaped when this goes away.
class Child {
 public:
  // Runs argv with stdout into `out_pipe` (when given) and stderr into `log`.
  Child(std::vector<std::string> argv, const fs::path& log, int* out_read_end = nullptr) {
    int out[2] = {-1, -1};
    if (out_read_end) EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out_read_end ? out[1] : log_fd, 1);
      ::dup2(log_fd, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    if (out_read_end) {
      ::close(out[1]);
      *out_read_end = out[0];
    }
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// `rclone serve webdav` on a free port of 127.0.0.1, serving `root`.
class RcloneServer {
 public:
  static constexpr const char* kUser = "sync-user";
  static constexpr const char* kPassword = "p@ss wörd";

  explicit RcloneServer(fs::path root) : root_(std::move(root)), port_(free_port()) {
    fs::create_directories(root_);
    child_ = std::make_unique<Child>(
        std::vector<std::string>{"rclone", "serve", "webdav", root_.string(), "--addr",
                                 "127.0.0.1:" + std::to_string(port_), "--user", kUser, "--pass", kPassword,
                                 "--dir-cache-time", "0s", "--poll-interval", "0"},
        root_.parent_path() / "rclone.log");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!port_accepts(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(port_accepts(port_)) << "rclone did not start";
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  int port_;
  std::unique_ptr<Child> child_;
};

// The fault-injecting server (fault_webdav_server.py) with the given rules;
// given a folder, it serves that folder where no rule applies.
class FaultServer {
 public:
  FaultServer(const Json& rules, const fs::path& dir, const std::optional<fs::path>& folder = std::nullopt)
      : log_(dir / "requests.jsonl") {
    int out = -1;
    std::string script = std::string(PELL_SOURCE_DIR) + "/sync/fault_webdav_server.py";
    std::vector<std::string> argv{"/usr/bin/python3", script, rules.dump(), log_.string()};
    if (folder) {
      fs::create_directories(*folder);
      argv.push_back(folder->string());
    }
    child_ = std::make_unique<Child>(std::move(argv), dir / "fault.log", &out);
    char buf[16] = {};
    ssize_t n = ::read(out, buf, sizeof buf - 1);
    ::close(out);
    EXPECT_GT(n, 0) << "fault server did not start";
    port_ = std::atoi(buf);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "METHOD /path" of every request so far, in order.
  std::vector<std::string> request_lines() const {
    std::vector<std::string> out;
    for (const Json& r : requests()) out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
  }
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }

 private:
  fs::path log_;
  int port_ = 0;
  std::unique_ptr<Child> child_;
};

// One device: its own config directory (settings.json with `dataDir`), data
// directory with a migrated pell.db, and the two plugins.
class Device {
 public:
  Device(const fs::path& root, const std::string& name) : data_dir(root / name / "data") {
    fs::create_directories(data_dir);
    AppConfig config;
    config.identifier = "pell-sync-test-" + name;  // its own settings.json under XDG_CONFIG_HOME
    config.sql_settings = Json{{"preload", {"sqlite:pell.db"}}};
    app = std::make_unique<App>(config, std::vector<std::string>{"pell"}, &shell);
    auto store = open_settings_store(*app);
    EXPECT_TRUE(store.ok());
    (*store)->set(kDataDirKey, data_dir.string());
    SqlPluginOptions options;
    fs::path fixed = data_dir;
    options.data_dir = [fixed](App&) -> Result<fs::path> { return fixed; };
    app->register_plugin(make_sql_plugin({{"sqlite:pell.db", pell_migrations()}}, options));
    app->register_plugin(make_sync_data_plugin());
    Status built = app->build();
    EXPECT_TRUE(built.ok()) << built.error();
  }
  ~Device() { app->run_event(RunEvent::Exit); }

  Answer call(const std::string& plugin, const std::string& command, Json args) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    app->invoke(CommandCall(plugin, command, std::move(args), {"main", "main", true},
                            [&promise](Answer a) { promise.set_value(std::move(a)); }));
    return future.get();
  }
  Answer sync(Json options) { return call("sync-data", "start_sync", Json{{"options", std::move(options)}}); }
  // What the page does before a run: flush the write-ahead log into pell.db.
  void checkpoint() { ASSERT_TRUE(execute("PRAGMA wal_checkpoint(FULL)").ok()); }
  Answer execute(const std::string& query, Json values = Json::array()) {
    return call("sql", "execute", {{"db", "sqlite:pell.db"}, {"query", query}, {"values", std::move(values)}});
  }
  Answer select(const std::string& query, Json values = Json::array()) {
    return call("sql", "select", {{"db", "sqlite:pell.db"}, {"query", query}, {"values", std::move(values)}});
  }
  fs::path database() const { return data_dir / "pell.db"; }
  fs::path metadata() const { return data_dir / "sync_metadata.json"; }

  fs::path data_dir;
  HeadlessShell shell;
  std::unique_ptr<App> app;
};

// A run's answer with the console lines it printed on standard output.
struct RunResult {
  Answer answer;
  std::string out;
  std::string err;
  bool has_line(const std::string& line) const { return out.find(line + "\n") != std::string::npos; }
};

inline RunResult run_captured(Device& device, Json options) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Answer answer = device.sync(std::move(options));
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {std::move(answer), std::move(out), std::move(err)};
}

}  // namespace pell::sync_testing
