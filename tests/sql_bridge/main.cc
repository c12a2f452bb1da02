// pell_sql_bridge: the real store, sql, data-dir and shell command plugins behind an HTTP
// server on 127.0.0.1, so that the page's tests run their statements on the real
// SQL service. Prints "listening <port>" once it answers; ends on SIGTERM,
// SIGINT or the death of its parent, removing its temporary home.
//
//   pell_sql_bridge [--port N]
//   PELL_SQL_BRIDGE_TOKEN  the run's token; without it one is made and printed
//                          as "token <hex>" before the "listening" line
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <string>

#include "bridge_host.h"
#include "server.h"

namespace {

using namespace pell::bridge;

std::string make_token() {
  std::random_device random;  // /dev/urandom
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token.push_back(kHex[random() & 15]);
  return token;
}

bool valid_token(const std::string& token) {
  if (token.size() < 16) return false;
  for (char c : token) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

int listen_on(uint16_t port, uint16_t* bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *bound = ntohs(addr.sin_port);
  return fd;
}

void serve_connection(int fd, BridgeHost& host, const std::string& token) {
  // A client that stalls must not hold the bridge forever.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  auto request = read_request(fd);
  HttpResponse response;
  if (!request) {
    const std::string& error = request.error();  // "<status> <text>"
    response.status = std::atoi(error.c_str());
    response.body = pell::Json(error.substr(error.find(' ') + 1)).dump();
  } else {
    try {
      response = handle_request(host, token, *request);
    } catch (const std::exception& e) {  // a fault of ours: answer it, keep serving
      response = {500, pell::Json(std::string("the bridge failed: ") + e.what()).dump(-1, ' ', false, pell::Json::error_handler_t::replace)};
    }
  }
  write_response(fd, response);
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
      return 2;
    }
  }
  std::string token;
  bool print_token = false;
  if (const char* given = std::getenv("PELL_SQL_BRIDGE_TOKEN"); given != nullptr && given[0] != '\0') {
    token = given;
    if (!valid_token(token)) {
      std::fprintf(stderr, "PELL_SQL_BRIDGE_TOKEN must be 16 or more letters, digits, '-' or '_'\n");
      return 2;
    }
  } else {
    token = make_token();
    print_token = true;
  }

  // Signals are read from a descriptor; blocked before any thread starts so
  // that every thread inherits the mask and none of them is interrupted.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) return 0;  // the parent is already gone
  int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);

  auto host = BridgeHost::create();
  if (!host) {
    std::fprintf(stderr, "pell_sql_bridge: %s\n", host.error().c_str());
    return 1;
  }
  uint16_t bound = 0;
  int listen_fd = listen_on(port, &bound);
  if (listen_fd < 0) {
    std::fprintf(stderr, "pell_sql_bridge: cannot listen on 127.0.0.1:%u: %s\n", port, std::strerror(errno));
    return 1;
  }
  if (print_token) std::printf("token %s\n", token.c_str());
  std::printf("listening %u\n", bound);
  std::fflush(stdout);

  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve_connection(fd, **host, token);
    ::close(fd);
  }
  ::close(listen_fd);
  host.value().reset();  // exit hooks, then the temporary home goes
  return 0;
}
