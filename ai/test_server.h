// Test and benchmark helper: runs openai_test_server.py on 127.0.0.1 for the
// life of the process and scripts it. Blocking; any thread.
#pragma once

#include <string>

#include "host/core/json.h"

namespace pell::ai::testing {

class TestServer {
 public:
  // The one server of this process, started on first use.
  static TestServer& shared();

  int port() const { return port_; }
  // A key never used before in this process, for one test's requests.
  std::string fresh_key(const std::string& hint);
  // "http://127.0.0.1:<port>/<key>"
  std::string base_url(const std::string& key) const;
  // Requests under `key` take `responses` in turn (the last repeats).
  void script(const std::string& key, const Json& responses);
  // Every request received under `key`: [{method, path, headers, body}].
  Json requests(const std::string& key);

  ~TestServer();

 private:
  TestServer();
  Json http(const std::string& method, const std::string& path, const std::string& body);
  int pid_ = -1;
  int port_ = 0;
  int counter_ = 0;
};

}  // namespace pell::ai::testing
