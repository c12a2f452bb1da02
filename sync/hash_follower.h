// Hashing a file while another thread is still writing it: the writer tells
// how far it has got, the hasher reads up to there and waits for more. A
// transfer and its digest then take about as long as the transfer alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "host/core/result.h"

namespace pell {

// How far a writer has got, for a reader that follows it on another thread.
class WriteProgress {
 public:
  void advance(uint64_t written);
  void finish();
  // Waits until at least `want` bytes are written or the writing has ended:
  // the bytes written, and whether it has ended.
  std::pair<uint64_t, bool> wait_for(uint64_t want);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t written_ = 0;   // guarded by mu_
  uint64_t wanted_ = 0;    // guarded by mu_; what the reader waits for
  bool finished_ = false;  // guarded by mu_
};

// The MD5 of `fd` from its start, read as far as `progress` says it is
// written, until the writing has ended: the bytes hashed and their digest.
Result<std::pair<uint64_t, std::string>> hash_following(int fd, WriteProgress& progress);

}  // namespace pell
