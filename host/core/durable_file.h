// A file written whole before it takes its name. It is made under a random
// name in its target's folder (created exclusively, following no link, mode
// 0600 whatever the umask, close-on-exec), written, put on disk, renamed onto
// the target, and the folder's entry put on disk: a reader, a kill or a power
// cut sees the target's old file or the whole new one, and the target is
// always a new regular file of this user's, never a file someone planted.
// Not thread-safe; one owner writes it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace pell {

class DurableFile {
 public:
  // A new empty file in `folder` named `prefix`, twelve random characters and
  // `suffix`, open for reading and writing. Error: the system's text.
  static Result<DurableFile> create(const std::filesystem::path& folder, const std::string& prefix,
                                    const std::string& suffix = "");
  // The same beside `target`: "." + its name + "." + random + ".tmp".
  static Result<DurableFile> beside(const std::filesystem::path& target);

  DurableFile(DurableFile&& other) noexcept;
  DurableFile& operator=(DurableFile&&) = delete;
  DurableFile(const DurableFile&) = delete;
  // Closes the file and removes it unless it was committed.
  ~DurableFile();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Writes all of `content` at the current offset. Error: the system's text.
  Status write(std::string_view content);
  // Puts the content on disk. Error: the system's text.
  Status sync();
  // Puts the content on disk and renames the file onto `target`, then puts
  // the folder's entry on disk. Error: the system's text, and the target is
  // then unchanged; the folder's fsync failing is no error, as the whole new
  // file is in place either way.
  Status commit(const std::filesystem::path& target);

 private:
  DurableFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_;
  bool committed_ = false;
};

}  // namespace pell
