// Test parts for the synchronisation: real WebDAV servers (rclone, davserver3,
// Apache mod_dav), the fault-injecting server of our own, and a "device": an
// app with the `sql` and `sync-data` plugins on a data directory of its own,
// without a display.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "host/testing/test_host.h"
#include "sync/local_port.h"
#include "sync/sync_device.h"

namespace pell::sync_testing {
namespace fs = std::filesystem;

using harness::fresh_temp_dir;
using harness::read_file;
using harness::write_file;

// A child process that is stopped (SIGTERM) and reaped when this goes away.
class Child {
 public:
  // Runs argv with stdout into a pipe whose read end goes to `out_read_end`
  // (when given; else into `log`), stderr into `log`, and stdin from a pipe
  // whose write end goes to `in_write_end` (when given). The write end kept
  // here is closed on exec, so no other child holds it open and the end of
  // the input reaches this one.
  Child(std::vector<std::string> argv, const fs::path& log, int* out_read_end = nullptr,
        int* in_write_end = nullptr) {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (out_read_end) {
      EXPECT_EQ(::pipe(out), 0);
    }
    if (in_write_end) {
      EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out_read_end ? out[1] : log_fd, 1);
      ::dup2(log_fd, 2);
      if (in_write_end) ::dup2(in[0], 0);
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
    if (in_write_end) {
      ::close(in[0]);
      *in_write_end = in[1];
    }
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // SIGKILL, as a crash or the task manager would, and reaped.
  void kill_hard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits up to `limit` for the end: the exit code (-1 when a signal ended
  // it), or nothing when it still runs.
  std::optional<int> wait_for(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Waits for the end; the exit code, or -1 when a signal ended it.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  int port() const { return port_; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  int port_;
  std::unique_ptr<Child> child_;
};

// python3-webdav's `davserver3` on a free port of 127.0.0.1, serving `root`:
// a server that takes a "//" in a request path for its own host's file system.
class PyWebDavServer {
 public:
  static constexpr const char* kUser = "dav-user";
  static constexpr const char* kPassword = "dav-pass";

  explicit PyWebDavServer(fs::path root) : root_(std::move(root)), port_(free_port()) {
    fs::create_directories(root_);
    // -J: no LOCK, which the sync never sends; -M: no content sniffing.
    child_ = std::make_unique<Child>(
        std::vector<std::string>{"davserver3", "-D", root_.string(), "-H", "127.0.0.1", "-P", std::to_string(port_),
                                 "-u", kUser, "-p", kPassword, "-J", "-M"},
        root_.parent_path() / ("davserver3-" + std::to_string(port_) + ".log"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!port_accepts(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(port_accepts(port_)) << "davserver3 did not start";
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  int port_;
  std::unique_ptr<Child> child_;
};

// Starts a helper that prints the port it bound as its first output; the port.
inline int start_port_printer(std::vector<std::string> argv, const fs::path& log, std::unique_ptr<Child>& child) {
  int out = -1;
  child = std::make_unique<Child>(std::move(argv), log, &out);
  char buf[16] = {};
  ssize_t n = ::read(out, buf, sizeof buf - 1);
  ::close(out);
  EXPECT_GT(n, 0) << "the helper did not start: " << log;
  return std::atoi(buf);
}

// The fault-injecting server (fault_webdav_server.py) with the given rules;
// given a folder, it serves that folder where no rule applies.
class FaultServer {
 public:
  FaultServer(const Json& rules, const fs::path& dir, const std::optional<fs::path>& folder = std::nullopt)
      : log_(dir / "requests.jsonl") {
    std::string script = std::string(PELL_SOURCE_DIR) + "/sync/fault_webdav_server.py";
    std::vector<std::string> argv{"/usr/bin/python3", script, rules.dump(), log_.string()};
    if (folder) {
      fs::create_directories(*folder);
      argv.push_back(folder->string());
    }
    port_ = start_port_printer(std::move(argv), dir / "fault.log", child_);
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

// What a WebDAV server of the tests offers.
struct DavFeatures {
  bool locks = true;  // class 2: LOCK and UNLOCK
  bool etags = true;
};

// Apache httpd with mod_dav (apache_dav_server.py) serving `root` on a free
// port of 127.0.0.1: class-2 locks and ETags unless switched off.
class ApacheDavServer {
 public:
  static constexpr const char* kUser = "apache-user";
  static constexpr const char* kPassword = "p@ss wörd";

  explicit ApacheDavServer(fs::path root, DavFeatures features = DavFeatures()) : root_(std::move(root)) {
    fs::create_directories(root_);
    std::string script = std::string(PELL_SOURCE_DIR) + "/sync/apache_dav_server.py";
    std::vector<std::string> argv{"/usr/bin/python3", script, root_.string(), kUser, kPassword};
    if (!features.locks) argv.push_back("--no-locks");
    if (!features.etags) argv.push_back("--no-etags");
    port_ = start_port_printer(std::move(argv), root_.parent_path() / "apache.log", child_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  int port_ = 0;
  std::unique_ptr<Child> child_;
};

// Which real WebDAV server a test runs against.
enum class DavServerKind { Rclone, Apache, ApacheWithoutLocks, ApacheWithoutETags };

inline std::string dav_server_kind_name(const ::testing::TestParamInfo<DavServerKind>& info) {
  switch (info.param) {
    case DavServerKind::Rclone: return "Rclone";
    case DavServerKind::Apache: return "Apache";
    case DavServerKind::ApacheWithoutLocks: return "ApacheWithoutLocks";
    case DavServerKind::ApacheWithoutETags: return "ApacheWithoutETags";
  }
  return "unknown";
}

// One of the real servers, whichever `kind` names, serving `root`.
class RealDavServer {
 public:
  RealDavServer(DavServerKind kind, const fs::path& root) : root_(root) {
    if (kind == DavServerKind::Rclone) {
      rclone_ = std::make_unique<RcloneServer>(root);
      url_ = rclone_->url();
      port_ = rclone_->port();
      user_ = RcloneServer::kUser;
      password_ = RcloneServer::kPassword;
    } else {
      apache_ = std::make_unique<ApacheDavServer>(
          root, DavFeatures{kind != DavServerKind::ApacheWithoutLocks, kind != DavServerKind::ApacheWithoutETags});
      url_ = apache_->url();
      port_ = apache_->port();
      user_ = ApacheDavServer::kUser;
      password_ = ApacheDavServer::kPassword;
    }
  }
  // The options of a run against `url` (the server's, or a relay's in front of it).
  Json options_at(const std::string& url, std::optional<std::string> force = std::nullopt) const {
    Json o{{"protocol", "webdav"}, {"url", url}, {"username", user_}, {"password", password_}};
    if (force) o["force"] = *force;
    return o;
  }
  Json options(std::optional<std::string> force = std::nullopt) const { return options_at(url_, std::move(force)); }
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  std::unique_ptr<RcloneServer> rclone_;
  std::unique_ptr<ApacheDavServer> apache_;
  std::string url_, user_, password_;
  int port_ = 0;
};

// throttle_relay.py in front of a local port: a slow link; with a cut chance,
// one that drops that share of its connections within `cut_within` bytes.
class ThrottledLink {
 public:
  ThrottledLink(int target_port, double bytes_per_second, const fs::path& dir, double cut_chance = 0,
                int64_t cut_within = 0, uint32_t seed = 0) {
    std::string script = std::string(PELL_SOURCE_DIR) + "/sync/throttle_relay.py";
    port_ = start_port_printer({"/usr/bin/python3", script, std::to_string(target_port),
                                std::to_string(static_cast<int64_t>(bytes_per_second)), std::to_string(cut_chance),
                                std::to_string(cut_within), std::to_string(seed)},
                               dir / "relay.log", child_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = 0;
  std::unique_ptr<Child> child_;
};

// One device: its own config directory (settings.json with `dataDir`), data
// directory with a migrated pell.db, and the two plugins.
class Device : public SyncDevice {
 public:
  Device(const fs::path& root, const std::string& name)
      : SyncDevice(root / name / "data", "pell-sync-test-" + name) {
    EXPECT_TRUE(built.ok()) << built.error();
  }
  // What the page does before a run: flush the write-ahead log into pell.db.
  void checkpoint() { ASSERT_TRUE(execute("PRAGMA wal_checkpoint(FULL)").ok()); }
};

// Adds a to-do row and flushes it into pell.db, as the page does before a run.
inline void add_todo(Device& device, const std::string& id, const std::string& content) {
  Answer a = device.execute("INSERT INTO todos (id, content, date) VALUES ($1, $2, 20240101)", Json{id, content});
  ASSERT_TRUE(a.ok()) << a.error();
  device.checkpoint();
}

// A run's answer text, or its failure text.
// The ids of the device's to-dos, in order.
inline std::vector<std::string> todo_ids(Device& device) {
  Answer rows = device.select("SELECT id FROM todos ORDER BY id");
  EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error());
  std::vector<std::string> ids;
  if (rows.ok()) {
    for (const auto& row : rows.value()) ids.push_back(row["id"].get<std::string>());
  }
  return ids;
}

inline std::string answer_text(const Answer& a) { return a.ok() ? a.value().get<std::string>() : a.error(); }

// Whether a run failed with the conflict's text.
inline bool is_conflict(const Answer& answer) {
  return !answer.ok() && answer.error().rfind("{\"kind\":\"SYNC_CONFLICT\"", 0) == 0;
}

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
