// Temporary files of a synchronisation. Those in the data directory carry one
// prefix, so that a run can remove what a run killed halfway left behind; a
// file that is moved into place (the downloaded database, the next
// sync_metadata.json) replaces its target in one rename, never in pieces.
// Not thread-safe; each run owns its files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace pell {

// Names of the data directory's temporary files start with this.
inline constexpr char kDataDirTempPrefix[] = ".pell-sync-";

class TempFile {
 public:
  // A new empty file in `folder` named `prefix` followed by six random
  // characters, open for reading and writing. Error: the system's text.
  static Result<std::unique_ptr<TempFile>> create(const std::filesystem::path& folder, const std::string& prefix);
  // ".tmp" and six random characters in the system's temporary folder.
  static Result<std::unique_ptr<TempFile>> create_in_system_folder();
  // ".pell-sync-" + tag + "-" and six random characters in the data directory.
  static Result<std::unique_ptr<TempFile>> create_in_data_dir(const std::filesystem::path& data_dir,
                                                              const std::string& tag);
  // Closes the file and removes it, unless it was moved into place.
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Writes all of `content` at the current offset. Error: the system's text.
  Status write(std::string_view content);
  // Puts the content on disk. Error: the system's text.
  Status flush();
  // Puts the content on disk, renames the file onto `target` and puts the
  // folder's entry on disk: after a crash the target is the old file or the
  // whole new one. Error: the system's text; the target is then unchanged.
  Status move_onto(const std::filesystem::path& target);

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_;
  bool moved_ = false;
};

// Removes the files of `data_dir` whose names start with kDataDirTempPrefix.
void remove_leftover_temp_files(const std::filesystem::path& data_dir);

// Replaces `target` with `content` through a temporary file beside it.
Status write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace pell
