/*
 * Moves a leftover SQLite write-ahead log into its database file, then restores a modification
 * time that reflects only real changes. settle_leftover_log stats the log and the file and hashes
 * the file, runs checkpoint_whole_log on a connection of its own, then compares the file's time
 * and hash with what it saw before. digest_of reads the file in 1 MiB pieces.
 */
#include "host/sql/leftover_log.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "host/core/regular_file.h"
#include "host/sql/query.h"
#include "host/sql/sqlite.h"

namespace pell {

namespace fs = std::filesystem;

namespace {

std::string system_error() { return std::strerror(errno); }

bool stat_of(const fs::path& path, struct stat* facts) { return ::stat(path.c_str(), facts) == 0; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// SHA-256 of the whole file; empty when it cannot be read.
std::vector<unsigned char> digest_of(const fs::path& path) {
  auto file = open_regular_file(path, LinkRule::Follow);  // never waits on a FIFO
  if (!file) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<char> piece(size_t{1} << 20);
  for (;;) {
    ssize_t n = ::read(file->get(), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), piece.data(), static_cast<size_t>(n));
  }
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &size);
  digest.resize(size);
  return digest;
}

}  // namespace

Status checkpoint_whole_log(const fs::path& file, std::chrono::milliseconds busy_timeout) {
  auto db = SqliteDb::open(file, false, 0);
  if (!db) return std::move(db).take_error();
  (*db)->set_busy_timeout(static_cast<int>(busy_timeout.count()));
  auto rows = select_query(**db, "PRAGMA wal_checkpoint(TRUNCATE)", {});
  if (!rows) return std::move(rows).take_error();
  // The checkpoint returns one row, and a nonzero busy column means another connection kept it
  // from finishing, so the log was not emptied.
  if (!rows->empty() && (*rows)[0].value("busy", Json(0)) != Json(0)) {
    return make_error("the write-ahead log is in use and could not be moved into the database file");
  }
  return {};
}

Status settle_leftover_log(const fs::path& file, std::chrono::milliseconds busy_timeout) {
  struct stat log_facts, before;
  if (!stat_of(fs::path(file.string() + "-wal"), &log_facts) || log_facts.st_size == 0) return {};
  if (!stat_of(file, &before)) return make_error(system_error());
  // An empty digest means the file could not be read; unchanged below is then false.
  std::vector<unsigned char> content_before = digest_of(file);

  if (Status moved = checkpoint_whole_log(file, busy_timeout); !moved) return moved;

  struct stat after;
  if (!stat_of(file, &after)) return make_error(system_error());
  // An unchanged modification time means the checkpoint wrote nothing into the file, so there is
  // no time to restore.
  if (same_time(after.st_mtim, before.st_mtim)) return {};
  // Same bytes as before: the log only rewrote pages the file already held, so the file keeps its
  // own time.
  bool unchanged = !content_before.empty() && digest_of(file) == content_before;
  timespec last_change = before.st_mtim;
  // Example: file time 1,700,000,000 and log time 1,700,000,600 with changed contents gives the
  // file the log's time; a log older than the file leaves the file's own.
  if (!unchanged && earlier(before.st_mtim, log_facts.st_mtim)) last_change = log_facts.st_mtim;
  // UTIME_OMIT leaves the access time alone; only the modification time is set.
  timespec times[2] = {{0, UTIME_OMIT}, last_change};
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return make_error(system_error());
  return {};
}

}  // namespace pell
