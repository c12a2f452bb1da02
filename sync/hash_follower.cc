/*
 * Lets one thread hash a file while another writes it. The writer reports its running total
 * through advance and calls finish at the end; the hasher asks wait_for for one more piece, reads
 * what is written with pread, and returns once finishing is seen and every reported byte is
 * hashed.
 */
#include "sync/hash_follower.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "sync/md5.h"

namespace pell {

void WriteProgress::advance(uint64_t written) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    written_ = written;
    // wanted_ holds the reader's target, so small advances wake nobody until that target is met.
    wake = written_ >= wanted_;
  }
  // Writers advance in small steps (a network body comes in pieces of a few
  // kilobytes); the reader is woken only once a whole piece is there.
  if (wake) cv_.notify_all();
}

void WriteProgress::finish() {
  {
    std::lock_guard lock(mu_);
    finished_ = true;
  }
  cv_.notify_all();
}

std::pair<uint64_t, bool> WriteProgress::wait_for(uint64_t want) {
  std::unique_lock lock(mu_);
  wanted_ = want;
  cv_.wait(lock, [&] { return written_ >= want || finished_; });
  return {written_, finished_};
}

Result<std::pair<uint64_t, std::string>> hash_following(int fd, WriteProgress& progress) {
  Md5 md5;
  std::vector<char> piece(kFilePieceSize);
  uint64_t at = 0;
  for (;;) {
    // With 1 MiB pieces, the first wait lasts until 1048576 bytes are written or the writer ends.
    auto [written, finished] = progress.wait_for(at + piece.size());
    while (at < written) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), written - at));
      ssize_t n = ::pread(fd, piece.data(), want, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_error(std::strerror(errno));
      if (n == 0) return make_error("the file is shorter than its writer said");
      md5.update(piece.data(), static_cast<size_t>(n));
      at += static_cast<uint64_t>(n);
    }
    if (finished) return std::pair{at, md5.hex_digest()};
  }
}

}  // namespace pell
