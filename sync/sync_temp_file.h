// Temporary files of a synchronisation, durable files (host/core/durable_file.h)
// under the run's own names. Those in the data directory carry one prefix, so
// that a run can remove what a run killed halfway left behind; a file that is
// moved into place (the downloaded database, the next sync_metadata.json)
// replaces its target in one rename, never in pieces.
// Not thread-safe; each run owns its files.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/durable_file.h"
#include "host/core/result.h"

namespace pell {

// Names of the data directory's temporary files start with this.
inline constexpr char kDataDirTempPrefix[] = ".pell-sync-";

class TempFile {
 public:
  // A new empty file in `folder` named `prefix` followed by random
  // characters, open for reading and writing, mode 0600. Error: the system's text.
  static Result<std::unique_ptr<TempFile>> create(const std::filesystem::path& folder, const std::string& prefix);
  // ".tmp" and random characters in the system's temporary folder.
  static Result<std::unique_ptr<TempFile>> create_in_system_folder();
  // ".pell-sync-" + tag + "-" and random characters in the data directory.
  static Result<std::unique_ptr<TempFile>> create_in_data_dir(const std::filesystem::path& data_dir,
                                                              const std::string& tag);
  // The file goes with the object unless it was moved into place.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return file_.fd(); }
  const std::filesystem::path& path() const { return file_.path(); }

  // Writes all of `content` at the current offset. Error: the system's text.
  Status write(std::string_view content) { return file_.write(content); }
  // Puts the content on disk. Error: the system's text.
  Status flush() { return file_.sync(); }
  // Puts the content on disk, renames the file onto `target` and puts the
  // folder's entry on disk: after a crash the target is the old file or the
  // whole new one. Error: the system's text; the target is then unchanged.
  Status move_onto(const std::filesystem::path& target) { return file_.commit(target); }

 private:
  explicit TempFile(DurableFile file) : file_(std::move(file)) {}
  DurableFile file_;
};

// Removes the files of `data_dir` whose names start with kDataDirTempPrefix.
void remove_leftover_temp_files(const std::filesystem::path& data_dir);

// Replaces `target` with `content` through a temporary file beside it.
Status write_file_atomically(const std::filesystem::path& target, std::string_view content);

// The text of one of the run's own files in the data directory (the sync
// record, sync_server_state.json), none when there is none. One that is no
// regular file (a link, a FIFO: never waited on), longer than `limit` or
// unreadable is set aside as "<name>.damaged-<time>", said on the console,
// and counts as absent, as it does when it cannot even be set aside.
std::optional<std::string> read_data_dir_file(const std::filesystem::path& path, size_t limit);

}  // namespace pell
