// A set of servers (their base URLs) that showed a way of their own, kept
// for the life of the process so that later clients need not find it out
// again. Thread-safe.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace pell {

class ServerSet {
 public:
  bool known(const std::string& base_url) {
    std::lock_guard lock(mu_);
    return servers_.count(base_url) > 0;
  }
  // True the first time for this server.
  bool note(const std::string& base_url) {
    std::lock_guard lock(mu_);
    return servers_.insert(base_url).second;
  }

 private:
  std::mutex mu_;
  std::set<std::string> servers_;  // guarded by mu_
};

}  // namespace pell
