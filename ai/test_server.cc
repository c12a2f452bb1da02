/*
 * Runs one Python test server for the whole test process and talks to it over HTTP. The first
 * shared() call starts the server with fork and exec and reads its port from the first line it
 * prints. At exit, the static's destructor terminates the server and reaps it. Tests keep apart by
 * key: fresh_key makes a new key, base_url puts it in the path, script queues responses for it and
 * requests reads back what was received under it.
 */
#include "test_server.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#ifndef PELL_SOURCE_DIR
#error "PELL_SOURCE_DIR must name the source tree"
#endif

namespace pell::ai::testing {

namespace {
// libcurl treats a return value other than size × count as an error and aborts the transfer.
size_t append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}
std::mutex counter_mu;
}  // namespace

TestServer& TestServer::shared() {
  static TestServer server;
  return server;
}

TestServer::TestServer() {
  // Our requests to 127.0.0.1 must never go through a proxy of the machine.
  setenv("no_proxy", "127.0.0.1", 1);
  setenv("NO_PROXY", "127.0.0.1", 1);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  // In the child, stdout becomes the pipe's write end before exec; _exit keeps a failed exec from
  // running the parent's exit handlers.
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl("/usr/bin/python3", "python3", PELL_SOURCE_DIR "/ai/openai_test_server.py", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Closing this end lets the read below see end of file if the child exits without printing.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  port_ = std::atoi(line.c_str());
  // atoi gives 0 for empty or non-numeric text, so any missing or bad port line throws here.
  if (port_ <= 0) throw std::runtime_error("the test server did not start");
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string TestServer::fresh_key(const std::string& hint) {
  std::lock_guard lock(counter_mu);
  // The counter goes up under the lock, so each key is unique in the process; for example, the
  // first call with "models" gives "models-1".
  return hint + "-" + std::to_string(++counter_);
}

std::string TestServer::base_url(const std::string& key) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + key;
}

Json TestServer::http(const std::string& method, const std::string& path, const std::string& body) {
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + path, answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // NOPROXY set to "*" bypasses proxies for this handle, whatever the environment says.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  }
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("test server: ") + curl_easy_strerror(rc));
  // The server's reply must be JSON; otherwise parse throws.
  return Json::parse(answer);
}

void TestServer::script(const std::string& key, const Json& responses) {
  http("POST", "/__script", Json{{"key", key}, {"responses", responses}}.dump());
}

Json TestServer::requests(const std::string& key) { return http("GET", "/__requests?key=" + key, ""); }

}  // namespace pell::ai::testing
