// MD5 digests (RFC 1321) as 32 lower-case hexadecimal digits: of bytes fed
// piece by piece, and of a whole file. Thread-safe (no shared state).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "host/core/result.h"

namespace pell {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(const void* data, size_t size);
  // The digest of everything fed so far; call once.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Pieces in which files are read for hashing and copying: large, so that the
// digest runs as fast as the tools do.
inline constexpr size_t kFilePieceSize = size_t{1} << 20;

// The MD5 digest of a file's content. The error text is the system's.
Result<std::string> md5_file_hex(const std::filesystem::path& path);

}  // namespace pell
