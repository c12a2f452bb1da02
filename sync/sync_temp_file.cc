#include "sync/sync_temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/core/directory_fsync.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

std::string system_error() { return std::strerror(errno); }

}  // namespace

Result<std::unique_ptr<TempFile>> TempFile::create(const fs::path& folder, const std::string& prefix) {
  std::string name = (folder / (prefix + "XXXXXX")).string();
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return make_error(system_error());
  return std::unique_ptr<TempFile>(new TempFile(fs::path(name), fd));
}

Result<std::unique_ptr<TempFile>> TempFile::create_in_system_folder() {
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (ec) return make_error(ec.message());
  return create(folder, ".tmp");
}

Result<std::unique_ptr<TempFile>> TempFile::create_in_data_dir(const fs::path& data_dir, const std::string& tag) {
  return create(data_dir, kDataDirTempPrefix + tag + "-");
}

TempFile::~TempFile() {
  ::close(fd_);
  if (moved_) return;
  std::error_code ignored;  // a file that cannot be removed now goes at the next run
  fs::remove(path_, ignored);
}

Status TempFile::write(std::string_view content) {
  for (size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_error());
    done += static_cast<size_t>(n);
  }
  return {};
}

Status TempFile::flush() {
  if (::fdatasync(fd_) != 0) return make_error(system_error());
  return {};
}

Status TempFile::move_onto(const fs::path& target) {
  // On disk before the name points at it: a power cut must not leave a named
  // file with holes.
  if (Status flushed = flush(); !flushed) return flushed;
  if (::rename(path_.c_str(), target.c_str()) != 0) return make_error(system_error());
  moved_ = true;
  return fsync_directory(target.parent_path());
}

void remove_leftover_temp_files(const fs::path& data_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(kDataDirTempPrefix, 0) != 0) continue;
    std::error_code ignored;  // tried again at the next run
    fs::remove(it->path(), ignored);
  }
}

Status write_file_atomically(const fs::path& target, std::string_view content) {
  auto temp = TempFile::create_in_data_dir(target.parent_path(), target.filename().string());
  if (!temp) return std::move(temp).take_error();
  if (Status written = (*temp)->write(content); !written) return written;
  return (*temp)->move_onto(target);
}

}  // namespace pell
