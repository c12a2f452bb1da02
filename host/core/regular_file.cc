/*
 * Opens and reads files that must be regular files, within a byte limit, and moves aside a file
 * that cannot be read. open_regular_file returns an OpenFile that owns the descriptor, which the
 * destructor closes. read_regular_file builds on open_regular_file. read_own_file combines reading
 * with set_aside_damaged: a missing file becomes an empty result, and any other failure becomes a
 * rename plus the reason.
 */
#include "host/core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace pell {
namespace fs = std::filesystem;

namespace {

std::string system_text() { return std::strerror(errno); }

}  // namespace

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenFile> open_regular_file(const fs::path& path, LinkRule links) {
  // O_NONBLOCK: a FIFO with no writer opens at once instead of waiting for
  // one; it changes nothing for a regular file.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == LinkRule::Refuse ? O_NOFOLLOW : 0);
  // With LinkRule::Refuse, O_NOFOLLOW makes a link as the last path component fail with ELOOP,
  // which is reported as "a link, not a regular file".
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT) return make_error(system_text(), ErrorKind::NotFound);
    if (errno == ELOOP && links == LinkRule::Refuse) return make_error("a link, not a regular file");
    return make_error(system_text());
  }
  // The OpenFile is made before the checks, so every early return closes the descriptor.
  OpenFile file(fd);
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return make_error(system_text());
  if (S_ISDIR(facts.st_mode)) return make_error(std::strerror(EISDIR));
  if (!S_ISREG(facts.st_mode)) return make_error("not a regular file");
  // Reads of the file then wait for the disk as any read does.
  int status = ::fcntl(fd, F_GETFL);
  // A failure to clear O_NONBLOCK is ignored and the file is still returned.
  if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return file;
}

Result<std::string> read_regular_file(const fs::path& path, size_t limit, LinkRule links) {
  auto file = open_regular_file(path, links);
  if (!file) return std::move(file).take_error();
  const std::string too_long = "longer than " + std::to_string(limit) + " bytes";
  struct stat facts {};
  if (::fstat(file->get(), &facts) != 0) return make_error(system_text());
  if (static_cast<uint64_t>(facts.st_size) > limit) return make_error(too_long);
  // The size may grow while the file is read: the limit holds for what is read.
  std::string text(static_cast<size_t>(facts.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (got > limit) break;
      text.resize(std::min(limit + 1, text.size() * 2));
    }
    ssize_t n = ::read(file->get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_text());
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > limit) return make_error(too_long);
  text.resize(got);
  return text;
}

Result<fs::path> set_aside_damaged(const fs::path& path) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::string base = path.string() + ".damaged-" + stamp;
  for (int n = 1; n < 1000; ++n) {
    fs::path aside = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
    // RENAME_NOREPLACE fails with EEXIST rather than overwrite an earlier set-aside, so a second
    // failure within the same second gets the suffix "-2", and so on up to 999.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return make_error(system_text());
  }
  return make_error("no free name");
}

Result<OwnFileText> read_own_file(const fs::path& path, size_t limit) {
  auto text = read_regular_file(path, limit);
  if (text) return OwnFileText{std::move(text).value(), std::nullopt};
  // A missing file gives both fields empty, with no error.
  if (text.error_kind() == ErrorKind::NotFound) return OwnFileText{};
  auto aside = set_aside_damaged(path);
  // When the set-aside also fails, both reasons are joined with "; ".
  if (!aside) return make_error(text.error() + "; " + aside.error());
  return OwnFileText{std::nullopt, OwnFileText::SetAside{text.error(), *aside}};
}

}  // namespace pell
