#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/core/console.h"
#include "host/core/app.h"
#include "host/core/private_files.h"
#include "host/tray/bring_back.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMainLabel = "main";
// A second start may come while the first is between taking the guard and
// listening: try a little while before taking the endpoint for gone.
constexpr int kConnectAttempts = 10;
constexpr auto kConnectPause = std::chrono::milliseconds(50);
// Neither side waits longer than this on the other.
constexpr int kIoTimeoutSeconds = 2;
// Far above any real command line; a longer text is dropped.
constexpr size_t kMaxMessageBytes = 1 << 20;

void log_line(const std::string& text) {
  stderr_line("single instance: " + text);
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

void set_io_timeout(int fd) {
  timeval tv{kIoTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof addr.sun_path) return make_error("socket path too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Connects to a running instance's endpoint, retrying briefly; -1 when none answers.
int connect_endpoint(const sockaddr_un& addr) {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN) return -1;
    std::this_thread::sleep_for(kConnectPause);
  }
  return -1;
}

// Sends the hand-over and waits (bounded) until the running instance has read
// it and hung up, so this launch ends only after the message arrived.
bool hand_over(const sockaddr_un& addr, const std::string& message) {
  int fd = connect_endpoint(addr);
  if (fd < 0) return false;
  set_io_timeout(fd);
  bool sent = write_all(fd, message);
  if (sent) {
    ::shutdown(fd, SHUT_WR);
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
  }
  ::close(fd);
  return sent;
}

class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback on_second)
      : Plugin("single-instance"), on_second_(std::move(on_second)) {}
  ~SingleInstancePlugin() override { release(); }

  Status setup(App& app) override {
    // The guard is a convenience: without it the program still works, so a
    // failure here is logged and the start goes on.
    auto dir = single_instance_dir();
    if (!dir) {
      log_line(dir.error());
      return {};
    }
    const std::string& id = app.config().identifier;
    fs::path lock_path = *dir / (id + "-sim.lock");
    socket_path_ = *dir / (id + "-sic." + id + "-siw");
    auto addr = socket_address(socket_path_);
    if (!addr) {
      log_line(addr.error());
      return {};
    }
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) {
      log_line(errno_text("cannot open " + lock_path.string()));
      return {};
    }
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      open_endpoint(app, *addr);
      return {};
    }
    int flock_errno = errno;
    ::close(lock_fd_);
    lock_fd_ = -1;
    if (flock_errno != EWOULDBLOCK) {
      log_line(std::string("cannot lock ") + lock_path.string() + ": " + std::strerror(flock_errno));
      return {};
    }
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (hand_over(*addr, handover_message(cwd.string(), app.args()))) app.end_start_handed_over();
    // Otherwise the running instance is starting or ending: a full start that
    // holds no guard and opens no endpoint.
    return {};
  }

  void run_event(App& app, RunEvent event) override {
    (void)app;
    if (event == RunEvent::Exit) release();
  }

 private:
  void open_endpoint(App& app, const sockaddr_un& addr) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      log_line(errno_text("socket"));
      return;
    }
    // We hold the guard, so a socket file left here is a dead instance's.
    ::unlink(socket_path_.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
      log_line(errno_text("cannot listen on " + socket_path_.string()));
      ::close(fd);
      return;
    }
    listen_fd_ = fd;
    receiver_ = std::thread([this, &app] { receive_loop(app); });
  }

  // Receiver thread: one hand-over at a time; each is read with a time-out and
  // its callback runs on the main thread.
  void receive_loop(App& app) {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      std::string message;
      bool ok = read_handover(conn, &message);
      ::close(conn);
      if (!ok) continue;
      auto args = std::make_shared<std::vector<std::string>>();
      auto cwd = std::make_shared<std::string>();
      parse_handover_message(std::move(message), cwd.get(), args.get());
      SecondInstanceCallback callback = on_second_;
      app.shell().post([&app, callback, args, cwd] {
        if (callback) callback(app, *args, *cwd);
      });
    }
  }

  static bool read_handover(int conn, std::string* message) {
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
      log_line("refused a hand-over from another user");
      return false;
    }
    set_io_timeout(conn);
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
      if (n == 0) return true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;  // time-out or error: the sender gave up
      message->append(buffer, static_cast<size_t>(n));
      if (message->size() > kMaxMessageBytes) return false;
    }
  }

  void release() {
    if (receiver_.joinable()) {
      char byte = 1;
      (void)!::write(wake_[1], &byte, 1);
      receiver_.join();
    }
    if (listen_fd_ >= 0) {
      ::close(listen_fd_);
      listen_fd_ = -1;
      ::unlink(socket_path_.c_str());
    }
    for (int& fd : wake_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    if (lock_fd_ >= 0) {
      ::flock(lock_fd_, LOCK_UN);
      ::close(lock_fd_);
      lock_fd_ = -1;
    }
  }

  SecondInstanceCallback on_second_;
  fs::path socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread receiver_;
};

}  // namespace

namespace {

// `dir` as a folder that only this user can enter: created 0700 when missing,
// tightened when it is ours, refused when it is not a folder or another user's.
Result<fs::path> private_folder(const fs::path& dir) {
  Status made = create_private_folders(dir);
  if (!made) return make_error("cannot create " + dir.string() + ": " + made.error());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return make_error(errno_text("cannot inspect " + dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return make_error(dir.string() + " is not a folder of this user");
  Status tightened = make_private(dir);
  if (!tightened) return make_error("cannot make " + dir.string() + " private: " + tightened.error());
  return dir;
}

}  // namespace

Result<fs::path> single_instance_dir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return fs::path(runtime);
  }
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  auto shared = private_folder(temp / ("pell-" + std::to_string(::geteuid())));
  if (shared) return shared;
  // Someone else took the name in the shared temp folder: a folder below this
  // user's home serves instead, so the guard still holds.
  log_line(shared.error());
  fs::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    cache = fs::path(home) / ".cache";
  } else {
    return shared;
  }
  return private_folder(cache / "pell-instance");
}

std::string handover_message(const std::string& cwd, const std::vector<std::string>& args) {
  std::string text = cwd;
  for (const auto& arg : args) text += "|" + arg;
  return text;
}

void parse_handover_message(std::string text, std::string* cwd, std::vector<std::string>* args) {
  if (!text.empty() && text.back() == '\0') text.pop_back();
  args->clear();
  size_t bar = text.find('|');
  *cwd = text.substr(0, bar);
  while (bar != std::string::npos) {
    size_t next = text.find('|', bar + 1);
    args->push_back(text.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1));
    bar = next;
  }
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd) {
  (void)args;
  (void)cwd;
  (void)show_and_unminimize(app.shell(), kMainLabel);
}

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback on_second) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second));
}

}  // namespace pell
