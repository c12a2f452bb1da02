#include "sync/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pell {

struct Md5::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

// OpenSSL's MD5 is always built in; a context that cannot be made means no
// memory, where the process cannot go on anyway.
Md5::Md5() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->ctx.get(), EVP_md5(), nullptr); }
Md5::~Md5() = default;

void Md5::update(const void* data, size_t size) { EVP_DigestUpdate(state_->ctx.get(), data, size); }

std::string Md5::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx.get(), digest, &length);
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

Result<std::string> md5_file_hex(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint for read-ahead; failure changes nothing
  Md5 md5;
  std::vector<char> piece(kFilePieceSize);
  for (;;) {
    ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string error = std::strerror(errno);
      ::close(fd);
      return make_error(error);
    }
    if (n == 0) break;
    md5.update(piece.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return md5.hex_digest();
}

}  // namespace pell
